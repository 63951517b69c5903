/*
 * Converts between geodetic latitude, longitude and height (in radians) and geocentric x, y, z on
 * one file-wide ellipsoid, and builds the offset and rotation to a local topographic frame.
 * initialize_ellipsoid fills the derived constants. The DtGeodToGeoc and DtGeocToGeod wrappers
 * call initWGS84 on first use, but the lower-level conversions read the constants as they stand.
 * Geocentric to geodetic finds the nearest ellipsoid point by Newton's method.
 */
#include "dtgeodetic.h"

#include "dtnotify.h"

#include <cmath>
#include <limits>

// Only initWGS84 raises this count, so a wrapper called after a direct initialize_ellipsoid call
// replaces that ellipsoid with initWGS84's.
int wgs84InitCount = 0;

namespace {

struct Ellipsoid {
    // Derived once per initialize_ellipsoid: b = (1 - f)a, e2 = (2 - f)f, and oneMinusF2 = (1 -
    // f)², which equals 1 - e2.
    double a = 0, a2 = 0, f = 0, b = 0, b2 = 0, a2OverB = 0, e2 = 0, oneMinusF2 = 0;
} ell;

// Newton's method settles in a handful of steps for any point a station
// could report; the cap only stops a point it cannot settle on.
const int kMaxIterations = 50;

} // namespace

void initialize_ellipsoid(double a, double f)
{
    ell.a = a;
    ell.a2 = a * a;
    ell.f = f;
    ell.b = (1 - f) * a;
    ell.b2 = ell.b * ell.b;
    ell.a2OverB = ell.a2 / ell.b;
    ell.e2 = (2 - f) * f;
    ell.oneMinusF2 = (1 - f) * (1 - f);
}

void initWGS84()
{
    initialize_ellipsoid(6378137.0, 0.0033528106647474805);
    wgs84InitCount++;
}

void geodetic_to_geocentric(double lat, double lon, double h, double *x, double *y, double *z)
{
    double s = sin(lat);
    double n = ell.a / sqrt(1 - ell.e2 * s * s);
    *x = cos(lon) * cos(lat) * (n + h);
    *y = sin(lon) * cos(lat) * (n + h);
    *z = (n * ell.oneMinusF2 + h) * s;
}

void geocentric_to_geodetic(double x, double y, double z, double *lat, double *lon, double *h)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        *lat = *lon = *h = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const double a = ell.a, b = ell.b, a2 = ell.a2, b2 = ell.b2;
    bool onAxis = false;
    if (x != 0) {
        *lon = atan2(y, x);
    } else if (y > 0) {
        *lon = M_PI / 2;
    } else if (y < 0) {
        *lon = -M_PI / 2;
    } else {
        onAxis = true;
        if (z > 0)
            *lat = M_PI / 2;
        else if (z < 0)
            *lat = -M_PI / 2;
        else
            DtPrintf(DtStdout, "both latitude and h are undefined when X = Y = Z = 0\n");
        DtPrintf(DtStdout, "longitude is undefined when X = Y = 0\n");
        // Callers convert every frame and read all three outputs: give them
        // defined values rather than whatever the variables held.
        *lon = 0;
        // At the centre no nearest point is sought: h is set to -b, the distance to a pole.
        if (z == 0) {
            *lat = 0;
            *h = -b;
            return;
        }
    }

    // The foot point (pe, ze) = (p·a2/(a2 + 2t), z·b2/(b2 + 2t)) is the candidate nearest point in
    // the plane through the z axis, and t starts from a closed-form estimate.
    double p2 = x * x + y * y, p = sqrt(p2), z2 = z * z;
    double d = a2 * z2 + b2 * p2;
    double t = 0.5 * (sqrt(d) - a * b) * (a * b * d) / (a2 * a2 * z2 + b2 * b2 * p2);
    double pe = p / (2 * t / a2 + 1), ze = z / (2 * t / b2 + 1);
    double dist = sqrt((p - pe) * (p - pe) + (z - ze) * (z - ze));
    for (int i = 0; i < kMaxIterations; i++) {
        double prev = dist;
        double aa = 2 * t / a + a, bb = 2 * t / b + b;
        // fn is pe²/a2 + ze²/b2 - 1, which is zero when the foot point lies on the ellipse, and df
        // is its derivative in t, so each pass is one Newton step.
        double fn = p2 / (aa * aa) + z2 / (bb * bb) - 1;
        double df = -4 * p2 / (a * aa * aa * aa) - 4 * z2 / (b * bb * bb * bb);
        t -= fn / df;
        pe = p / (2 * t / a2 + 1);
        ze = z / (2 * t / b2 + 1);
        dist = sqrt((p - pe) * (p - pe) + (z - ze) * (z - ze));
        // Stops once the distance changes by no more than 0.5 units of a, so h is settled only to
        // about that.
        if (fabs(dist - prev) <= 0.5)
            break;
    }
    *h = p2 + z2 < pe * pe + ze * ze ? -dist : dist;
    if (onAxis)
        return;
    // On the ellipse the root equals |ze|/b, so l = atan(a2·|ze|/(b2·pe)), the latitude of the
    // normal at the foot point. Its sign comes from z.
    double l = atan(sqrt(fabs(1 - pe * pe / a2)) * ell.a2OverB / pe);
    *lat = z < 0 ? -l : l;
}

void DtGeodToGeoc(const DtGeodeticCoord &g, double *xyz)
{
    if (wgs84InitCount == 0)
        initWGS84();
    geodetic_to_geocentric(g.latitude, g.longitude, g.height, &xyz[0], &xyz[1], &xyz[2]);
}

void DtGeocToGeod(const double *xyz, DtGeodeticCoord &g)
{
    if (wgs84InitCount == 0)
        initWGS84();
    geocentric_to_geodetic(xyz[0], xyz[1], xyz[2], &g.latitude, &g.longitude, &g.height);
}

void DtLatLon_to_Topo2Dis(const DtGeodeticCoord &g, double m[3][3])
{
    DtTaitBryan tb;
    tb.psi = g.longitude;
    tb.theta = -g.latitude;
    tb.phi = 0;
    double m1[3][3];
    DtEuler_to_Body2Ref(&tb, m1);
    static const double k[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    DtDcmDcmMul(m1, k, m);
}

void DtLatLon_to_Dis2Topo(const DtGeodeticCoord &g, double m[3][3])
{
    DtLatLon_to_Topo2Dis(g, m);
    DtDcmTranspose(m, m);
}

void DtDis2TopoTransform(double latitude, double longitude, DtCoordTransform *xform)
{
    DtGeodeticCoord g;
    g.latitude = latitude;
    g.longitude = longitude;
    g.height = 0;
    double o[3], r[3][3];
    DtGeodToGeoc(g, o);
    DtLatLon_to_Dis2Topo(g, r);
    xform->setOffset(o);
    xform->setRotation(r);
}

void geo_to_rad(double degrees, double minutes, double seconds, double *radians)
{
    *radians = (degrees + (minutes / 60 + seconds / 3600)) * M_PI / 180;
}

void rad_to_geo(double radians, double *degrees, double *minutes, double *seconds)
{
    // Works on the magnitude. For example, 0.5 rad is 28.648 degrees, giving 28 degrees; then
    // 0.648 × 60 = 38.87, giving 38 minutes; then 0.87 × 60 ≈ 52.4 seconds.
    double d = fabs(radians) * 180 / M_PI;
    *degrees = floor(d);
    double r = (d - *degrees) * 60;
    *minutes = floor(r);
    *seconds = (r - *minutes) * 60;
}
