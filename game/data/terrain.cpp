// The "Terrain" model: the height field with the valley cut out and
// modelled on its own, water, the two airfields with their runways,
// hangars, windsocks and the gantry, villages, the castle, trees,
// waterfalls and flags. Every feature the game classes or animates is a
// named part; the ground itself carries the object's class.
#include "terrain_gen.h"
#include "zarvodata.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zw {

namespace {

// A fixed sequence of numbers in [0, 1): the layout must not change from
// run to run.
struct Lcg {
    uint64_t s;
    double next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

int groundColour(double h, int alt)
{
    if (h < 3)
        return C_SAND;
    if (h > 420)
        return C_SNOW;
    if (h > 220)
        return C_ROCK;
    return alt ? C_GRASS2 : C_GRASS;
}

class Builder {
public:
    Builder(Model &m, const zdOptions &o) : m(m), opt(o) {}

    // A named part, or null when the test asks to leave it out.
    Node *part(Node *parent, Node::Kind k, const std::string &name, uint32_t flags = 0)
    {
        if (opt.drops("Terrain", name))
            return nullptr;
        return parent->add(k, name, flags);
    }

    void ground(Node *g);
    void water(Node *root, const char *name, const Ellipse &e);
    void airfield(Node *root, const Start &s, int hangar, int crates, int flag, bool gantry);
    void gantry(Node *root, const Frame &rw);
    void hangar(Node *root, const std::string &name, const Frame &f);
    void windsock(Node *root, Node *props, const Frame &f);
    void flag(Node *root, Node *props, const std::string &name, double x, double y, double z);
    void crates(Node *root, const std::string &name, const Frame &f);
    void artillery(Node *root, const std::string &name, double x, double y, double heading);
    void house(Node *root, const std::string &name, double x, double y, double heading, double w, double d);
    void castle(Node *root, Node *props, int firstFlag);
    void footbridge(Node *root);
    void trees(Node *root, const std::string &name, double x, double y, uint64_t seed);
    void falls(Node *root);

    Model &m;
    const zdOptions &opt;
};

void Builder::ground(Node *g)
{
    // The height field in tiles of 10 x 10 cells, each its own object so
    // that drawing can cull them.
    constexpr int kTile = 10;
    const Frame world;
    for (int tj = 0; tj < kGridCells; tj += kTile)
        for (int ti = 0; ti < kGridCells; ti += kTile) {
            Node *obj = g->add(Node::OBJECT);
            int idx[kTile + 1][kTile + 1];
            for (int j = 0; j <= kTile; j++)
                for (int i = 0; i <= kTile; i++)
                    idx[j][i] = m.vertex(-kTerrainHalf + (ti + i) * kGridCell, -kTerrainHalf + (tj + j) * kGridCell,
                                         gridHeight(ti + i, tj + j));
            for (int j = 0; j < kTile; j++)
                for (int i = 0; i < kTile; i++) {
                    const double cx = -kTerrainHalf + (ti + i + 0.5) * kGridCell;
                    const double cy = -kTerrainHalf + (tj + j + 0.5) * kGridCell;
                    if (inValley(cx, cy))
                        continue;
                    const int a = idx[j][i], b = idx[j][i + 1], c = idx[j + 1][i + 1], d = idx[j + 1][i];
                    const double h1 = (m.verts[a].z + m.verts[b].z + m.verts[c].z) / 3;
                    const double h2 = (m.verts[a].z + m.verts[c].z + m.verts[d].z) / 3;
                    const int alt = ((ti + i) / 3 + (tj + j) / 3) % 2;
                    m.face(obj, groundColour(h1, alt), {a, b, c});
                    m.face(obj, groundColour(h2, alt), {a, c, d});
                }
            if (obj->faces.empty())
                g->kids.pop_back();
        }

    // Beyond the edge, where no aircraft may fly, the land goes on to past
    // the main channel's far distance seen from the edge: a ring of long
    // faces from the field's border out to a square kBeyond across, at the
    // plain's height there, one object per side. Each border vertex is
    // carried straight out from the centre, so the ring closes at the
    // corners.
    const double out = kBeyond / kTerrainHalf;
    for (int side = 0; side < 4; side++) {
        Node *obj = g->add(Node::OBJECT);
        auto border = [side](int k, int *i, int *j) {
            const int ks[4][2] = {{k, 0}, {kGridCells, k}, {kGridCells - k, kGridCells}, {0, kGridCells - k}};
            *i = ks[side][0];
            *j = ks[side][1];
        };
        for (int k = 0; k < kGridCells; k++) {
            int i0, j0, i1, j1;
            border(k, &i0, &j0);
            border(k + 1, &i1, &j1);
            const double x0 = -kTerrainHalf + i0 * kGridCell, y0 = -kTerrainHalf + j0 * kGridCell;
            const double x1 = -kTerrainHalf + i1 * kGridCell, y1 = -kTerrainHalf + j1 * kGridCell;
            const int a = m.vertex(x0, y0, gridHeight(i0, j0)), b = m.vertex(x1, y1, gridHeight(i1, j1));
            const int c = m.vertex(x1 * out, y1 * out, kPlain), d = m.vertex(x0 * out, y0 * out, kPlain);
            // Turned to face up: the border runs anticlockwise.
            m.face(obj, C_GRASS, {a, c, b});
            m.face(obj, C_GRASS, {a, d, c});
        }
    }

    // The valley: rows across the gorge from its south rim to its north
    // rim, a pair of rows at each cliff or step between two floors.
    Node *valley = g->add(Node::OBJECT);
    const double xs[4] = {kValleyX0, valleyFloorX0(), valleyFloorX1(), kValleyX1};
    struct Row {
        double y, floor;
    };
    std::vector<Row> rows = {{kValleyY0, kPlain}};
    for (int i = 7; i >= 0; i--) {
        const BridgeSection &b = kBridges[i];
        const double y0 = bridgeYAt(b.gapStart), y1 = bridgeYAt(b.gapEnd);
        rows.push_back({y0, i == 7 ? kPlain : kBridges[i + 1].crashHeight});
        rows.push_back({y0, b.crashHeight});
        if (i == 0) {
            rows.push_back({y1, b.crashHeight});
            rows.push_back({y1, kPlain});
        }
    }
    rows.push_back({kValleyY1, kPlain});
    std::vector<std::array<int, 4>> ids;
    for (const Row &r : rows) {
        std::array<int, 4> v;
        for (int k = 0; k < 4; k++)
            v[k] = m.vertex(xs[k], r.y, k == 0 || k == 3 ? kPlain : r.floor);
        ids.push_back(v);
    }
    auto same = [&](int a, int b) {
        const fltw::Vtx &p = m.verts[a], &q = m.verts[b];
        return p.x == q.x && p.y == q.y && p.z == q.z;
    };
    for (size_t r = 0; r + 1 < rows.size(); r++)
        for (int k = 0; k < 3; k++) {
            const int a = ids[r][k], b = ids[r][k + 1], c = ids[r + 1][k + 1], d = ids[r + 1][k];
            const int colour = k == 1 ? C_EARTH : C_CLIFF;
            // A step's wall is a triangle where the rim's corner is shared.
            std::vector<int> f;
            for (int v : {a, b, c, d})
                if (f.empty() || !same(f.back(), v))
                    f.push_back(v);
            if (f.size() > 1 && same(f.front(), f.back()))
                f.pop_back();
            if (f.size() >= 3)
                m.face(valley, colour, f);
        }

    // Runways at the starts' ground heights; the field round them lies a
    // little lower, so that the strip shows without fighting the ground.
    for (const Start *s : {&kGermanStart, &kAlliedStart}) {
        Node *strip = g->add(Node::OBJECT);
        const Frame f{s->x, s->y, s->ground, s->heading};
        const double c[4][3] = {{-kRunwayHalfWidth, -kRunwayBehind, 0},
                                {kRunwayHalfWidth, -kRunwayBehind, 0},
                                {kRunwayHalfWidth, kRunwayAhead, 0},
                                {-kRunwayHalfWidth, kRunwayAhead, 0}};
        m.quad(strip, f, c, C_RUNWAY);
    }

    // The track bed: a dark strip along the route, but over the valley,
    // where the bridge carries it.
    Node *bed = g->add(Node::OBJECT);
    const double lap = trackLap(), step = 50, half = 2.5, z = kTrackLevel + 0.3;
    const double skip0 = kBridges[7].gapStart, skip1 = kBridges[0].gapEnd;
    for (double d = 0; d < lap - 1e-9; d += step) {
        const double e = std::min(d + step, lap);
        if (e > skip0 && d < skip1)
            continue;
        double p[3], q[3], hp, hq;
        trackPoint(d, p, &hp);
        trackPoint(e, q, &hq);
        double dx, dy, ex, ey;
        headingVector(hp, &dx, &dy);
        headingVector(hq, &ex, &ey);
        m.face(bed, C_TRACK,
               {m.vertex(p[0] + dy * half, p[1] - dx * half, z), m.vertex(q[0] + ey * half, q[1] - ex * half, z),
                m.vertex(q[0] - ey * half, q[1] + ex * half, z), m.vertex(p[0] - dy * half, p[1] + dx * half, z)});
    }
}

void Builder::water(Node *root, const char *name, const Ellipse &e)
{
    Node *p = part(root, Node::GROUP, name);
    if (!p)
        return;
    Node *obj = p->add(Node::OBJECT);
    constexpr int kSides = 48;
    const int centre = m.vertex(e.cx, e.cy, kWaterLevel);
    std::vector<int> rim;
    for (int i = 0; i < kSides; i++) {
        const double a = 2 * M_PI * i / kSides;
        rim.push_back(m.vertex(e.cx + e.rx * std::cos(a), e.cy + e.ry * std::sin(a), kWaterLevel));
    }
    for (int i = 0; i < kSides; i++)
        m.face(obj, C_WATER, {centre, rim[i], rim[(i + 1) % kSides]});
}

void Builder::gantry(Node *root, const Frame &rw)
{
    Node *t = part(root, Node::GROUP, "tower01");
    if (!t)
        return;
    Node *undam, *dam;
    damageSwitch(t, &undam, &dam);
    const double y = kGantryAhead, w = kGantryHalfSpan;
    for (double x : {-w, w}) {
        m.box(undam, rw, x - 1.5, y - 1.5, -1, x + 1.5, y + 1.5, kGantryBarHigh, C_GANTRY);
        m.box(dam, rw, x - 1.5, y - 1.5, -1, x + 1.5, y + 1.5, kGantryBarLow * 0.6, C_GANTRY_DAM);
    }
    m.box(undam, rw, -w - 3, y - 1.5, kGantryBarLow, w + 3, y + 1.5, kGantryBarHigh, C_GANTRY);
    // Broken: the bar's halves down on the ground beside the runway.
    m.box(dam, rw, -w - 25, y - 2, -1, -w - 3, y + 2, 3, C_GANTRY_DAM);
    m.box(dam, rw, w + 3, y - 2, -1, w + 25, y + 2, 3, C_GANTRY_DAM);
}

void Builder::hangar(Node *root, const std::string &name, const Frame &f)
{
    Node *h = part(root, Node::GROUP, name);
    if (!h)
        return;
    Node *shed = h->add(Node::OBJECT);
    m.box(shed, f, -15, 29, -1, 15, 30, 10, C_HANGAR);
    m.box(shed, f, -15, 0, -1, -14, 30, 10, C_HANGAR);
    m.box(shed, f, 14, 0, -1, 15, 30, 10, C_HANGAR);
    m.box(shed, f, -15, 0, -1, -7, 1, 10, C_HANGAR);
    m.box(shed, f, 7, 0, -1, 15, 1, 10, C_HANGAR);
    m.box(shed, f, -7, 0, 8, 7, 1, 10, C_HANGAR);
    m.roof(shed, f, -15, 0, 15, 30, 10, 14, C_ROOF);
    // The doors slide along the front: the left one toward +x, the right
    // one toward -x of their common frame.
    for (const char *door : {"ldoor", "rdoor"}) {
        Node *d = part(h, Node::DOF, door);
        if (!d)
            continue;
        f.apply(0, 0, 0, d->dofOrigin);
        f.apply(1, 0, 0, d->dofX);
        f.apply(0, 1, 0, d->dofXY);
        const double x0 = door[0] == 'l' ? 0 : -7;
        m.box(d->add(Node::OBJECT), f, x0, -0.8, 0, x0 + 7, -0.3, 8, C_DOOR);
    }
}

void Builder::windsock(Node *root, Node *props, const Frame &f)
{
    m.box(props, f, -0.2, -0.2, -1, 0.2, 0.2, 8, C_POLE);
    Node *s = part(root, Node::SEQUENCE, "windsck", 0x20000000u);
    if (!s)
        return;
    // Frames: the sock swung from one side to the other.
    for (int k = 0; k < 4; k++) {
        Frame g = f;
        g.heading += -40 + 27 * k;
        Node *frame = s->add(Node::OBJECT);
        const double c[4][3] = {{0, 0, 7.2}, {0, 0, 8}, {4, 0, 7.7}, {4, 0, 7.4}};
        m.quad(frame, g, c, C_SOCK);
    }
}

void Builder::flag(Node *root, Node *props, const std::string &name, double x, double y, double z)
{
    const Frame f{x, y, z, 0};
    m.box(props, f, -0.2, -0.2, -1, 0.2, 0.2, 12, C_POLE);
    Node *s = part(root, Node::SEQUENCE, name, 0x40000000u);
    if (!s)
        return;
    // Frames: the cloth in two panels, its fold moving along it.
    for (int k = 0; k < 4; k++) {
        Node *frame = s->add(Node::OBJECT);
        const double bend = 0.8 * std::sin(k * M_PI / 2);
        const double a[4][3] = {{0.2, 0, 9}, {2.5, bend, 9}, {2.5, bend, 12}, {0.2, 0, 12}};
        const double b[4][3] = {{2.5, bend, 9}, {5, 0, 9}, {5, 0, 12}, {2.5, bend, 12}};
        m.quad(frame, f, a, C_FLAG1);
        m.quad(frame, f, b, C_FLAG2);
    }
}

void Builder::crates(Node *root, const std::string &name, const Frame &f)
{
    Node *c = part(root, Node::GROUP, name);
    if (!c)
        return;
    Node *undam, *dam;
    damageSwitch(c, &undam, &dam);
    m.box(undam, f, 0, 0, -1, 3, 3, 2, C_CRATE);
    m.box(undam, f, 3.5, 0, -1, 6.5, 3, 2, C_CRATE);
    m.box(undam, f, 1.5, 0, 2, 4.5, 3, 5, C_CRATE);
    m.box(dam, f, -1, -1, -1, 7.5, 4, 0.6, C_CRATE_DAM);
}

void Builder::artillery(Node *root, const std::string &name, double x, double y, double heading)
{
    Node *a = part(root, Node::GROUP, name);
    if (!a)
        return;
    Node *undam, *dam;
    damageSwitch(a, &undam, &dam);
    const Frame f{x, y, groundHeight(x, y), heading};
    m.box(undam, f, -1.5, -2, -1, 1.5, 2, 1.5, C_GUN);
    m.box(undam, f, -0.3, 1, 1.5, 0.3, 6, 2.1, C_GUN);
    m.box(dam, f, -2, -2.5, -1, 2, 2.5, 0.7, C_GUN_DAM);
}

void Builder::house(Node *root, const std::string &name, double x, double y, double heading, double w, double d)
{
    Node *h = part(root, Node::GROUP, name);
    if (!h)
        return;
    Node *undam, *dam;
    damageSwitch(h, &undam, &dam);
    const Frame f{x, y, groundHeight(x, y), heading};
    m.box(undam, f, -w, -d, -2, w, d, 6, C_WALL);
    m.roof(undam, f, -w, -d, w, d, 6, 9, C_ROOF);
    m.box(dam, f, -w, -d, -2, w, d, 2, C_RUIN);
}

void Builder::airfield(Node *root, const Start &s, int hangarNo, int cratesNo, int flagNo, bool withGantry)
{
    Node *props = root->add(Node::GROUP, "props");
    const Frame rw{s.x, s.y, s.ground, s.heading};
    if (withGantry)
        gantry(root, rw);
    // The hangar beside the runway, its doors toward it.
    Frame hf = rw;
    double p[3];
    rw.apply(-75, 60, 0, p);
    hf.x = p[0], hf.y = p[1], hf.heading = s.heading + 90;
    hangar(root, "hangar0" + std::to_string(hangarNo), hf);
    rw.apply(60, 10, 0, p);
    windsock(root, props, Frame{p[0], p[1], s.ground, 0});
    for (int k = 0; k < 2; k++) {
        rw.apply(-70, -60 + 300 * k, 0, p);
        crates(root, "crates0" + std::to_string(cratesNo + k), Frame{p[0], p[1], s.ground, s.heading});
    }
    for (int k = 0; k < 2; k++) {
        rw.apply(55, -40 + 200 * k, 0, p);
        flag(root, props, "flag0" + std::to_string(flagNo + k), p[0], p[1], s.ground);
    }
}

void Builder::castle(Node *root, Node *props, int firstFlag)
{
    constexpr double cx = 1100, cy = -400;
    Node *c = part(root, Node::GROUP, "castle");
    const double z = groundHeight(cx, cy);
    const Frame f{cx, cy, z, 20};
    if (c) {
        Node *obj = c->add(Node::OBJECT);
        m.box(obj, f, -10, -10, -4, 10, 10, 25, C_CASTLE);
        for (int i = 0; i < 4; i++) {
            const double sx = i % 2 ? 1 : -1, sy = i / 2 ? 1 : -1;
            m.box(obj, f, sx * 25 - 4, sy * 25 - 4, -6, sx * 25 + 4, sy * 25 + 4, 22, C_CASTLE);
            // The curtain wall from this tower to the next one round.
            if (i % 2 == 0)
                m.box(obj, f, -21, sy * 25 - 1.5, -6, 21, sy * 25 + 1.5, 12, C_CASTLE);
            else
                m.box(obj, f, sx * 25 - 1.5, -21, -6, sx * 25 + 1.5, 21, 12, C_CASTLE);
        }
    }
    for (int i = 0; i < 4; i++) {
        double p[3];
        f.apply(i % 2 ? 25 : -25, i / 2 ? 25 : -25, 0, p);
        flag(root, props, "flag0" + std::to_string(firstFlag + i), p[0], p[1], z + 22);
    }
}

void Builder::footbridge(Node *root)
{
    Node *b = part(root, Node::GROUP, "fbridge");
    if (!b)
        return;
    Node *obj = b->add(Node::OBJECT);
    const Frame f;
    constexpr double x = 2800;
    const double y0 = bridgeYAt(kBridges[7].gapStart) - 8, y1 = bridgeYAt(kBridges[0].gapEnd) + 8;
    m.box(obj, f, x - 2, y0, kPlain - 1, x + 2, y1, kPlain, C_FBRIDGE);
    for (int i = 1; i < 4; i++) {
        const double y = y0 + (y1 - y0) * i / 4;
        m.box(obj, f, x - 0.8, y - 0.8, groundHeight(x, y) - 1, x + 0.8, y + 0.8, kPlain - 1, C_FBRIDGE);
    }
}

void Builder::trees(Node *root, const std::string &name, double x, double y, uint64_t seed)
{
    Node *t = part(root, Node::GROUP, name);
    if (!t)
        return;
    Node *obj = t->add(Node::OBJECT);
    Lcg r{seed};
    for (int i = 0; i < 14; i++) {
        const double a = r.next() * 2 * M_PI, d = 20 + r.next() * 130, h = 9 + r.next() * 8;
        const double px = x + d * std::cos(a), py = y + d * std::sin(a);
        if (onWater(px, py) || inValley(px, py))
            continue;
        m.pyramid(obj, Frame(), px, py, groundHeight(px, py) - 1, 2.5, h, C_LEAVES);
    }
}

void Builder::falls(Node *root)
{
    // Down each cliff and step of the valley, from its higher floor to its
    // lower one: two lines of falls either side of the bridge.
    struct Step {
        double y, high, low, side; // side: +1 when the lower floor is at greater y
    };
    std::vector<Step> steps;
    steps.push_back({bridgeYAt(kBridges[7].gapStart), kPlain, kBridges[7].crashHeight, 1});
    for (int i = 7; i > 0; i--) {
        const double y = bridgeYAt(kBridges[i].gapEnd), a = kBridges[i].crashHeight, b = kBridges[i - 1].crashHeight;
        steps.push_back({y, std::max(a, b), std::min(a, b), b < a ? 1.0 : -1.0});
    }
    steps.push_back({bridgeYAt(kBridges[0].gapEnd), kPlain, kBridges[0].crashHeight, -1});
    int n = 1;
    for (double x : {2450.0, 2750.0})
        for (const Step &s : steps) {
            if (n > 12)
                return;
            Node *seq = part(root, Node::SEQUENCE, "falls0" + std::to_string(n++), 0x40000000u);
            if (!seq)
                continue;
            for (int k = 0; k < 3; k++) {
                const double y = s.y + s.side * (0.5 + 0.2 * k);
                const double c[4][3] = {{x - 10, y, s.low}, {x + 10, y, s.low}, {x + 10, y, s.high}, {x - 10, y, s.high}};
                m.quad(seq->add(Node::OBJECT), Frame(), c, C_FALLS1 + k);
            }
        }
}

} // namespace

bool writeTerrain(zdSink &out, const zdOptions &opt)
{
    Model m;
    Builder b(m, opt);
    Node *root = &m.root;
    b.ground(root->add(Node::GROUP, "ground"));
    b.water(root, "water01", kBay);
    b.water(root, "water02", kLake);
    b.airfield(root, kGermanStart, 1, 1, 1, true);
    b.airfield(root, kAlliedStart, 2, 3, 3, false);
    Node *props = root->add(Node::GROUP, "props");
    b.castle(root, props, 5);
    // The rest of the flags at the villages.
    b.flag(root, props, "flag09", 3200, 330, groundHeight(3200, 330));
    b.flag(root, props, "flag010", 1720, 2720, groundHeight(1720, 2720));
    // Two villages: the German one east of the track, the allied one
    // north-east of the allied field.
    const double village[10][5] = {{3150, 250, 10, 5, 4},  {3190, 300, 35, 4, 6},  {3250, 260, -15, 6, 4},
                                   {3230, 360, 5, 5, 5},   {3130, 340, 60, 4, 4},  {1650, 2650, 135, 5, 4},
                                   {1700, 2700, 120, 4, 6}, {1760, 2660, 150, 6, 4}, {1720, 2760, 100, 5, 5},
                                   {1640, 2740, 170, 4, 4}};
    for (int i = 0; i < 10; i++)
        b.house(root, "house" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1), village[i][0],
                village[i][1], village[i][2], village[i][3], village[i][4]);
    // Guns along the German side and at the front.
    const double guns[6][3] = {{3550, -1150, 200}, {3600, -1300, 200}, {2750, -1200, 90},
                               {2800, 600, 90},    {400, -2000, 180},  {-800, -1100, 120}};
    for (int i = 0; i < 6; i++)
        b.artillery(root, "artil0" + std::to_string(i + 1), guns[i][0], guns[i][1], guns[i][2]);
    b.footbridge(root);
    const double woods[12][2] = {{-1500, 1500}, {-2800, 1900}, {-3300, -1400}, {600, -800},  {1800, -900},
                                 {2000, 1800},  {3000, 1500},  {3800, 800},    {200, 3000},  {-1000, 3300},
                                 {2000, -2600}, {3700, -2600}};
    for (int i = 0; i < 12; i++)
        b.trees(root, "trees" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1), woods[i][0], woods[i][1],
                1000 + i);
    b.falls(root);
    if (m.triangles > kTerrainMaxTriangles)
        return out.fail("models/Terrain.flt");
    return out.write("models/Terrain.flt", m.write());
}

} // namespace zw
