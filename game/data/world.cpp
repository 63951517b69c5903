// The world's shape: the ground's heights, the track's route, the places
// of the bridge sections and bunkers along it, and the ships' courses. The
// terrain model, the segment files, the map texture and the checker all
// take their numbers from here.
#include "world.h"
#include "terrain_gen.h"
#include "zarvodata.h"

#include <algorithm>
#include <cmath>

namespace zw {

namespace {

constexpr double kPi = 3.14159265358979323846;
double rad(double deg) { return deg * kPi / 180; }
double deg(double r) { return r * 180 / kPi; }

double smooth(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// The track's rectangle and corner radius, and its start on the bottom
// straight.
constexpr double kRx0 = -400, kRx1 = 2600, kRy0 = -1600, kRy1 = 800, kCorner = 250;
constexpr double kStartX = -100;

// Ground within this distance of the track is level at the track's height;
// it blends into the land around over the next kFlatBlend.
constexpr double kTrackFlat = 130, kFlatBlend = 300;

struct Hill {
    double x, y, height, spread;
};
constexpr Hill kHills[] = {{3300, 3000, 500, 700},   {-3600, 3900, 400, 600}, {3300, -3500, 350, 600},
                           {1000, 3900, 250, 500},   {-3700, -2200, 300, 500}, {1100, -400, 150, 350},
                           {-3600, 900, 260, 500}};

// How far inside (negative) or outside an ellipse a point lies, as a
// multiple of its radii: 1 on its rim.
double ellipseMeasure(const Ellipse &e, double x, double y)
{
    const double u = (x - e.cx) / e.rx, v = (y - e.cy) / e.ry;
    return std::sqrt(u * u + v * v);
}

// The shore: the ground rises from the bottom through the water's level at
// the rim and reaches the plain well outside.
double shore(double m)
{
    return m <= 0.8 ? kWaterDepth : kWaterDepth + (kWaterLevel - kWaterDepth) / 0.2 * (m - 0.8);
}

} // namespace

double distanceToTrack(double x, double y)
{
    const double ix0 = kRx0 + kCorner, ix1 = kRx1 - kCorner, iy0 = kRy0 + kCorner, iy1 = kRy1 - kCorner;
    const double qx = std::clamp(x, ix0, ix1), qy = std::clamp(y, iy0, iy1);
    if (qx != x || qy != y)
        return std::fabs(std::hypot(x - qx, y - qy) - kCorner);
    return kCorner + std::min({x - ix0, ix1 - x, y - iy0, iy1 - y});
}

namespace {

// A level pad: a rectangle in a frame turned to `heading` round (x, y),
// from `back` behind to `ahead` ahead and `half` either side; blends into
// the land over `blend`.
struct Pad {
    double x, y, heading, back, ahead, half, height, blend;
};

double padWeight(const Pad &p, double x, double y)
{
    double dx, dy;
    headingVector(p.heading, &dx, &dy);
    const double rx = x - p.x, ry = y - p.y;
    const double along = rx * dx + ry * dy, side = rx * dy - ry * dx;
    const double oa = std::max({-p.back - along, along - p.ahead, 0.0});
    const double os = std::max(std::fabs(side) - p.half, 0.0);
    return smooth(std::hypot(oa, os) / p.blend);
}

const Pad &germanPad()
{
    static const Pad p = {kGermanStart.x, kGermanStart.y, kGermanStart.heading, kRunwayBehind + 200,
                          kRunwayAhead + 200,  160,           kGermanStart.ground - kRunwaySink, 300};
    return p;
}
const Pad &alliedPad()
{
    static const Pad p = {kAlliedStart.x, kAlliedStart.y, kAlliedStart.heading, kRunwayBehind + 200,
                          kRunwayAhead + 200,  160,           kAlliedStart.ground - kRunwaySink, 300};
    return p;
}
// The plain round the valley's cut, so that its rim meets the height field
// at kPlain.
const Pad &valleyPad()
{
    static const Pad p = {(kValleyX0 + kValleyX1) / 2, kValleyY0 - kGridCell, 0, 0,
                          kValleyY1 - kValleyY0 + 2 * kGridCell, (kValleyX1 - kValleyX0) / 2 + kGridCell, kPlain, 300};
    return p;
}

// The valley's floor across the gorge: level over the middle, walls up to
// the rim at the cut's edges.
constexpr double kFloorX0 = 2350, kFloorX1 = 2850;

// The y at which the track reaches distance d on the bridge's straight.
double bridgeY(double d)
{
    double p[3], h;
    trackPoint(d, p, &h);
    return p[1];
}

double valleyHeight(double x, double y)
{
    const BridgeSection *in = nullptr;
    for (const BridgeSection &b : kBridges)
        if (y >= bridgeY(b.gapStart) && y < bridgeY(b.gapEnd))
            in = &b;
    if (!in)
        return kPlain;
    const double f = in->crashHeight;
    if (x < kFloorX0)
        return kPlain + (f - kPlain) * (x - kValleyX0) / (kFloorX0 - kValleyX0);
    if (x > kFloorX1)
        return f + (kPlain - f) * (x - kFloorX1) / (kValleyX1 - kFloorX1);
    return f;
}

// One piece of the route: a line from a to b, or an arc.
struct Piece {
    bool arc;
    double a[2], b[2];                     // line
    double c[2], r, startAngle, sweep;     // arc, the path's angle convention
    double length;
};

std::vector<Piece> makeRoute()
{
    std::vector<Piece> v;
    auto line = [&](double ax, double ay, double bx, double by) {
        Piece p{};
        p.a[0] = ax, p.a[1] = ay, p.b[0] = bx, p.b[1] = by;
        p.length = std::hypot(bx - ax, by - ay);
        v.push_back(p);
    };
    auto arc = [&](double cx, double cy, double start) {
        Piece p{};
        p.arc = true;
        p.c[0] = cx, p.c[1] = cy, p.r = kCorner, p.startAngle = start, p.sweep = 90;
        p.length = rad(90) * kCorner;
        v.push_back(p);
    };
    const double R = kCorner;
    line(kStartX, kRy0, kRx1 - R, kRy0);
    arc(kRx1 - R, kRy0 + R, 180);
    line(kRx1, kRy0 + R, kRx1, kRy1 - R);
    arc(kRx1 - R, kRy1 - R, -90);
    line(kRx1 - R, kRy1, kRx0 + R, kRy1);
    arc(kRx0 + R, kRy1 - R, 0);
    line(kRx0, kRy1 - R, kRx0, kRy0 + R);
    arc(kRx0 + R, kRy0 + R, 90);
    line(kRx0 + R, kRy0, kStartX, kRy0);
    return v;
}

const std::vector<Piece> &route()
{
    static const std::vector<Piece> r = makeRoute();
    return r;
}

void arcPoint(const double c[2], double r, double a, double out[2])
{
    out[0] = c[0] - r * std::sin(rad(a));
    out[1] = c[1] + r * std::cos(rad(a));
}

} // namespace

void headingVector(double heading, double *dx, double *dy)
{
    *dx = -std::sin(rad(heading));
    *dy = std::cos(rad(heading));
}

void gantryCentre(double *x, double *y)
{
    double dx, dy;
    headingVector(kGermanStart.heading, &dx, &dy);
    *x = kGermanStart.x + kGantryAhead * dx;
    *y = kGermanStart.y + kGantryAhead * dy;
}

double trackLap()
{
    double s = 0;
    for (const Piece &p : route())
        s += p.length;
    return s;
}

void trackPoint(double d, double xyz[3], double *heading)
{
    const double lap = trackLap();
    d = std::fmod(d, lap);
    if (d < 0)
        d += lap;
    const std::vector<Piece> &r = route();
    for (size_t i = 0; i < r.size(); i++) {
        const Piece &p = r[i];
        if (d > p.length && i + 1 < r.size()) {
            d -= p.length;
            continue;
        }
        const double f = std::min(d / p.length, 1.0);
        if (!p.arc) {
            xyz[0] = p.a[0] + (p.b[0] - p.a[0]) * f;
            xyz[1] = p.a[1] + (p.b[1] - p.a[1]) * f;
            *heading = -deg(std::atan2(p.b[0] - p.a[0], p.b[1] - p.a[1]));
        } else {
            const double a = p.startAngle + p.sweep * f;
            arcPoint(p.c, p.r, a, xyz);
            // Anticlockwise: the direction is the radius turned a quarter.
            *heading = a + 90;
        }
        xyz[2] = kTrackLevel;
        return;
    }
}

double bridgeHalfLength(int i)
{
    return (kBridges[i].gapEnd - kBridges[i].gapStart) / 2;
}

Placement bridgePlacement(int i)
{
    double p[3], h;
    trackPoint((kBridges[i].gapStart + kBridges[i].gapEnd) / 2, p, &h);
    return {p[0], p[1], kTrackLevel, h, 0, 0};
}

Placement bunkerPlacement(int i)
{
    double p[3], h;
    trackPoint(kBunkers[i].trackDistance, p, &h);
    double dx, dy;
    headingVector(h, &dx, &dy);
    // Outside the ring, which the train keeps on its left.
    return {p[0] + dy * kBunkerOffset, p[1] - dx * kBunkerOffset, kTrackLevel, h + 90, 0, 0};
}

double shipPathLength(const ShipPath &p)
{
    return p.length > 0 ? 2 * p.length + 2 * kPi * p.radius : 2 * kPi * p.radius;
}

void shipPathPoint(const ShipPath &p, double d, double xy[2])
{
    const double total = shipPathLength(p);
    d = std::fmod(d, total);
    if (d < 0)
        d += total;
    const double c[2] = {p.cx, p.cy};
    if (p.length <= 0) {
        arcPoint(c, p.radius, deg(d / p.radius), xy);
        return;
    }
    // Clockwise: east along the top, down the east end, west along the
    // bottom, up the west end.
    const double half = p.length / 2, turn = kPi * p.radius;
    if (d < p.length) {
        xy[0] = p.cx - half + d, xy[1] = p.cy + p.radius;
        return;
    }
    d -= p.length;
    if (d < turn) {
        const double e[2] = {p.cx + half, p.cy};
        arcPoint(e, p.radius, -deg(d / p.radius), xy);
        return;
    }
    d -= turn;
    if (d < p.length) {
        xy[0] = p.cx + half - d, xy[1] = p.cy - p.radius;
        return;
    }
    d -= p.length;
    const double w[2] = {p.cx - half, p.cy};
    arcPoint(w, p.radius, 180 - deg(d / p.radius), xy);
}

bool onWater(double x, double y)
{
    return ellipseMeasure(kBay, x, y) < 1 || ellipseMeasure(kLake, x, y) < 1;
}

bool inValley(double x, double y)
{
    return x > kValleyX0 && x < kValleyX1 && y > kValleyY0 && y < kValleyY1;
}

double designHeight(double x, double y)
{
    if (inValley(x, y))
        return valleyHeight(x, y);
    double h = kPlain + 6 * std::sin(x / 530) * std::sin(y / 410) + 4 * std::cos((x + y) / 770);
    for (const Hill &k : kHills) {
        const double r = std::hypot(x - k.x, y - k.y) / k.spread;
        h += k.height * std::exp(-r * r);
    }
    h = std::min({h, shore(ellipseMeasure(kBay, x, y)), shore(ellipseMeasure(kLake, x, y))});
    const double wt = smooth((distanceToTrack(x, y) - kTrackFlat) / kFlatBlend);
    h = kTrackLevel + (h - kTrackLevel) * wt;
    for (const Pad *p : {&valleyPad(), &germanPad(), &alliedPad()})
        h = p->height + (h - p->height) * padWeight(*p, x, y);
    return h;
}

double gridHeight(int i, int j)
{
    return designHeight(-kTerrainHalf + i * kGridCell, -kTerrainHalf + j * kGridCell);
}

double groundHeight(double x, double y)
{
    if (inValley(x, y))
        return valleyHeight(x, y);
    const double u0 = (std::clamp(x, -kTerrainHalf, kTerrainHalf) + kTerrainHalf) / kGridCell;
    const double v0 = (std::clamp(y, -kTerrainHalf, kTerrainHalf) + kTerrainHalf) / kGridCell;
    const int i = std::min(static_cast<int>(u0), kGridCells - 1), j = std::min(static_cast<int>(v0), kGridCells - 1);
    const double u = u0 - i, v = v0 - j;
    const double h00 = gridHeight(i, j), h10 = gridHeight(i + 1, j), h11 = gridHeight(i + 1, j + 1),
                 h01 = gridHeight(i, j + 1);
    // Each cell is cut along its diagonal from (i, j) to (i + 1, j + 1).
    if (u >= v)
        return h00 + u * (h10 - h00) + v * (h11 - h10);
    return h00 + v * (h01 - h00) + u * (h11 - h01);
}

void routeForFile(std::vector<RouteLine> *out)
{
    for (const Piece &p : route()) {
        RouteLine l{};
        l.arc = p.arc;
        for (int k = 0; k < 2; k++) {
            l.a[k] = p.a[k], l.b[k] = p.b[k], l.c[k] = p.c[k];
        }
        l.r = p.r, l.startAngle = p.startAngle, l.sweep = p.sweep;
        out->push_back(l);
    }
}

double valleyFloorX0() { return kFloorX0; }
double valleyFloorX1() { return kFloorX1; }
double bridgeYAt(double d) { return bridgeY(d); }

} // namespace zw

bool zdGenWorld(zdSink &out, const zdOptions &opt)
{
    return zw::writeTerrain(out, opt) && zw::writeBridges(out, opt) && zw::writeBunkers(out, opt) &&
           zw::writePaths(out, opt) && zw::writeMapTexture(out) && out.failed().empty();
}
