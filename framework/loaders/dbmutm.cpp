// The database manager's local coordinate system (east, north and up axes
// at the origin of its set-up) and UTM grid (transverse Mercator on the
// chosen ellipsoid, relative to the grid origin point), and the
// conversions between them, earth-centred coordinates and latitude,
// longitude and elevation, computed on a copy of the model's parameters.
#include "dbm.h"

#include <cmath>

namespace {
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
// Added to eastings, and to northings south of the grid origin, when the grid has a false origin.
constexpr double kFalseEasting = 500000.0;
constexpr double kFalseNorthing = 10000000.0;

// Lets the conversions skip formatting their debug reports unless the notify level reaches debug.
bool debugOn()
{
    return ksGetNotifyLevel() >= KS_NFY_DEBUG;
}

void report(const char *lead, const char *tail, double a, double b, double c)
{
    ksNotify(KS_NFY_DEBUG, 0, "%s< %lf, %lf, %lf > %s.", lead, a, b, c, tail);
}
} // namespace

// ------------------------------------------------------------- set-up

void ksDbm::initLCS(int kind)
{
    // The system takes the model origin as it is now; later origin changes leave the frame where
    // it is until initLCS or initUTM runs again.
    localReady = 1;
    localKind = kind;
    lcsOrigin[0] = par.origin[0];
    lcsOrigin[1] = par.origin[1];
    lcsOrigin[2] = par.origin[2];
    computeMatrices();
}

// The frame read by getGeocPos and getLCSPos; initLCS and initUTM must set lcsOrigin before
// calling it.
void ksDbm::computeMatrices()
{
    // Elliptical, so up is radial even on a flat model; the frame is the
    // one at the system's origin as an earth-centred point.
    ksDbmParams p = par;
    p.shape = KSDBM_ELLIPTICAL;
    p.origin[0] = p.origin[1] = p.origin[2] = 0.0;
    getENUMat(p, lcsOrigin[0], lcsOrigin[1], lcsOrigin[2], localFrame);
    // The inverse is the transpose because the rows are orthonormal and the translation is zero.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            inverseFrame[4 * i + j] = localFrame[4 * j + i];
}

// Without a local system the grid defaults to Clarke 1866 axes. Leaves localReady as it was, yet
// resets lcsOrigin and the frame like initLCS.
void ksDbm::initUTM(double lat, double lng, int falseOrigin)
{
    ksNotify(KS_NFY_DEBUG, 0, "UTM Origin at lat,lon= < %lf, %lf >.", lat, lng);
    gridReady = 1;
    if (!localReady)
        localKind = KSDBM_CLARKE1866;
    const ksDbmParams axes = localParams(localKind);
    initKestraUTM(axes.major, axes.minor, lat, lng);
    // The grid origin and false origin are cleared first, so LLtoUTM returns the raw projected
    // point; with them restored, the origin maps to (0, 0), or to (500000, 0) with a false origin.
    grid.falseOrigin = 0;
    grid.E0 = 0.0;
    grid.N0 = 0.0;
    double e0, n0;
    LLtoUTM(lat, lng, &e0, &n0);
    grid.E0 = e0;
    grid.N0 = n0;
    grid.falseOrigin = falseOrigin;
    lcsOrigin[0] = par.origin[0];
    lcsOrigin[1] = par.origin[1];
    lcsOrigin[2] = par.origin[2];
    computeMatrices();
}

// The latitude argument is ignored and phi0 is always 0, so M0 is 0. Example: lng 10 gives q = 1
// and meridian 9; lng -10 gives q = -1 and meridian -9.
void ksDbm::initKestraUTM(double a, double b, double, double lng)
{
    grid.phi0 = 0.0;
    // The middle of the longitude's 6-degree zone; a negative multiple of
    // 6 takes the zone to its west.
    const double q = std::trunc(lng / 6.0);
    const double meridian = lng < 0.0 ? 6.0 * q - 3.0 : 6.0 * q + 3.0;
    ksNotify(KS_NFY_DEBUG, 0, "UTM: Using central meridian at <%lf>.", meridian);
    grid.lambda0 = meridian * kDegToRad;
    grid.a = a;
    grid.b = b;
    grid.k0 = 0.9996;
    // The first eccentricity squared comes from the axes, not from the model's stored
    // eccentricity.
    grid.e2 = 1.0 - (b / a) * (b / a);
    grid.e4 = grid.e2 * grid.e2;
    grid.e6 = grid.e4 * grid.e2;
    // The second eccentricity squared, e2 / (1 - e2), used in the C and C1 terms.
    grid.ep2 = grid.e2 / (1.0 - grid.e2);
    grid.M0 = getDistanceAlongMeridian(grid.phi0);
}

// ---------------------------------------------------------- primitives

void ksDbm::getGeocPos(double x, double y, double z, double out[3]) const
{
    // The rotation runs in float, so the offset from the origin keeps about seven significant
    // digits; the origin itself is added in double.
    const float v[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    const float *f = localFrame;
    for (int j = 0; j < 3; j++) {
        // The row vector times the frame gives x * east + y * north + z * up, so local x points
        // east.
        const float r = v[0] * f[j] + v[1] * f[4 + j] + v[2] * f[8 + j];
        out[j] = static_cast<double>(r) + lcsOrigin[j];
    }
}

void ksDbm::getLCSPos(const double in[3], double *x, double *y, double *z) const
{
    // The origin is subtracted in double before narrowing, so only the small offset is rounded to
    // float.
    const float d[3] = {static_cast<float>(in[0] - lcsOrigin[0]), static_cast<float>(in[1] - lcsOrigin[1]),
                        static_cast<float>(in[2] - lcsOrigin[2])};
    const float *f = inverseFrame;
    float r[3];
    // The transpose projects the offset onto the east, north and up rows, giving local x, y and z.
    for (int j = 0; j < 3; j++)
        r[j] = d[0] * f[j] + d[1] * f[4 + j] + d[2] * f[8 + j];
    *x = r[0];
    *y = r[1];
    *z = r[2];
}

// The meridian arc series truncated after the e6 terms; it is exactly 0 at phi 0.
double ksDbm::getDistanceAlongMeridian(double phi) const
{
    const ksDbmGrid &g = grid;
    return g.a * ((1.0 - g.e2 / 4.0 - 3.0 * g.e4 / 64.0 - 5.0 * g.e6 / 256.0) * phi -
                  (3.0 * g.e2 / 8.0 + 3.0 * g.e4 / 32.0 + 45.0 * g.e6 / 1024.0) * sin(2.0 * phi) +
                  (15.0 * g.e4 / 256.0 + 45.0 * g.e6 / 1024.0) * sin(4.0 * phi) -
                  (35.0 * g.e6 / 3072.0) * sin(6.0 * phi));
}

void ksDbm::LLtoUTM(double lat, double lng, double *easting, double *northing) const
{
    const ksDbmGrid &g = grid;
    const double phi = lat * kDegToRad, lambda = lng * kDegToRad;
    const double s = sin(phi), c = cos(phi), t = tan(phi);
    const double n = g.a / sqrt(1.0 - g.e2 * s * s);
    const double T = t * t;
    const double C = g.ep2 * c * c;
    // Longitude is measured from the zone's central meridian, and the series grows less accurate
    // as A grows.
    const double A = c * (lambda - g.lambda0);
    const double M = getDistanceAlongMeridian(phi);
    const double A2 = A * A, A3 = A2 * A, A4 = A3 * A, A5 = A4 * A, A6 = A5 * A;

    double e = g.k0 * n * (A + (1.0 - T + C) * A3 / 6.0 + (5.0 - 18.0 * T + T * T + 72.0 * C - 58.0 * g.ep2) * A5 / 120.0) -
               g.E0;
    if (g.falseOrigin)
        e += kFalseEasting;
    double north = g.k0 * (M - g.M0 + n * t * (A2 / 2.0 + (5.0 - T + 9.0 * C + 4.0 * C * C) * A4 / 24.0 +
                                             (61.0 - 58.0 * T + T * T + 600.0 * C - 330.0 * g.ep2) * A6 / 720.0));
    // The false northing is added only to points south of the grid origin.
    if (g.falseOrigin && north < g.N0)
        north += kFalseNorthing;
    *easting = e;
    *northing = north - g.N0;
}

void ksDbm::UTMtoLL(double easting, double northing, double *lat, double *lng) const
{
    const ksDbmGrid &g = grid;
    double x = easting + g.E0;
    if (g.falseOrigin)
        x -= kFalseEasting;
    double y = northing + g.N0;
    // Northings above 5,000,000 are taken as southern ones that carry the false northing.
    if (g.falseOrigin && northing > 5000000.0)
        y -= kFalseNorthing;

    // The meridian distance gives the footpoint latitude: mu first, then phi1 from the e1 series.
    const double M = g.M0 + y / g.k0;
    const double mu = M / (g.a * (1.0 - g.e2 / 4.0 - 3.0 * g.e4 / 64.0 - 5.0 * g.e6 / 256.0));
    const double r = sqrt(1.0 - g.e2);
    const double e1 = (1.0 - r) / (1.0 + r);
    const double e1_2 = e1 * e1, e1_3 = e1_2 * e1, e1_4 = e1_3 * e1;
    const double phi1 = mu + (3.0 * e1 / 2.0 - 27.0 * e1_3 / 32.0) * sin(2.0 * mu) +
                        (21.0 * e1_2 / 16.0 - 55.0 * e1_4 / 32.0) * sin(4.0 * mu) +
                        (151.0 * e1_3 / 96.0) * sin(6.0 * mu) + (1097.0 * e1_4 / 512.0) * sin(8.0 * mu);

    const double s = sin(phi1), c = cos(phi1), t = tan(phi1);
    const double C1 = g.ep2 * c * c;
    const double T1 = t * t;
    const double w = 1.0 - g.e2 * s * s;
    const double N1 = g.a / sqrt(w);
    // R1 is the meridian radius of curvature at the footpoint latitude.
    const double R1 = g.a * (1.0 - g.e2) / (w * sqrt(w));
    const double D = x / (N1 * g.k0);
    const double D2 = D * D, D3 = D2 * D, D4 = D3 * D, D5 = D4 * D, D6 = D5 * D;

    const double phi = phi1 - (N1 * t / R1) *
                                  (D2 / 2.0 - (5.0 + 3.0 * T1 + 10.0 * C1 - 4.0 * C1 * C1 - 9.0 * g.ep2) * D4 / 24.0 +
                                   (61.0 + 90.0 * T1 + 298.0 * C1 + 45.0 * T1 * T1 - 252.0 * g.ep2 - 3.0 * C1 * C1) *
                                       D6 / 720.0);
    const double lambda = g.lambda0 + (D - (1.0 + 2.0 * T1 + C1) * D3 / 6.0 +
                                       (5.0 - 2.0 * C1 + 28.0 * T1 - 3.0 * C1 * C1 + 8.0 * g.ep2 + 24.0 * T1 * T1) *
                                           D5 / 120.0) /
                                          c;
    *lat = phi * kRadToDeg;
    *lng = lambda * kRadToDeg;
}

// ----------------------------------------------------- local conversions

int ksDbm::geodeticKind() const
{
    return localKind == KSDBM_CLARKE1866_WGS84 ? KSDBM_WGS84 : localKind;
}

void ksDbm::LCStoGeoc(double x, double y, double z, double *gx, double *gy, double *gz) const
{
    // Before initLCS every local conversion hands its input back unchanged.
    if (!localReady) {
        *gx = x;
        *gy = y;
        *gz = z;
        return;
    }
    double g[3];
    getGeocPos(x, y, z, g);
    *gx = g[0];
    *gy = g[1];
    *gz = g[2];
    if (debugOn()) {
        report("Converted ", "XYZ", x, y, z);
        report("       to ", "GEOC", g[0], g[1], g[2]);
    }
}

void ksDbm::geoctoLCS(double gx, double gy, double gz, double *x, double *y, double *z) const
{
    if (!localReady) {
        *x = gx;
        *y = gy;
        *z = gz;
        return;
    }
    const double g[3] = {gx, gy, gz};
    getLCSPos(g, x, y, z);
    if (debugOn()) {
        report("Converted ", "GEOC", gx, gy, gz);
        report("       to ", "XYZ", *x, *y, *z);
    }
}

void ksDbm::LCStoLLE(double x, double y, double z, double *lat, double *lng, double *elev) const
{
    if (!localReady) {
        *lat = x;
        *lng = y;
        *elev = z;
        return;
    }
    double g[3];
    getGeocPos(x, y, z, g);
    // The frame yields an earth-centred point, converted on the local copy whose origin is 0, so
    // the model's own origin plays no part.
    XYZtoLLE(localParams(geodeticKind()), g[0], g[1], g[2], lat, lng, elev);
    if (debugOn()) {
        report("Converted ", "XYZ", x, y, z);
        report("       to ", "GEOC", g[0], g[1], g[2]);
        report("       to ", "LLE", *lat, *lng, *elev);
    }
}

void ksDbm::LLEtoLCS(double lat, double lng, double elev, double *x, double *y, double *z) const
{
    if (!localReady) {
        *x = lat;
        *y = lng;
        *z = elev;
        return;
    }
    double g[3];
    LLEtoXYZ(localParams(geodeticKind()), lat, lng, elev, &g[0], &g[1], &g[2]);
    getLCSPos(g, x, y, z);
    if (debugOn()) {
        report("Converted ", "LLE", lat, lng, elev);
        report("       to ", "GEOC", g[0], g[1], g[2]);
        report("       to ", "XYZ", *x, *y, *z);
    }
}

// ------------------------------------------------------ grid conversions

void ksDbm::LLEtoUTM(double lat, double lng, double elev, double *e, double *n, double *h) const
{
    // Before initUTM the grid conversions pass their input through; elevation always passes
    // through unchanged.
    if (!gridReady) {
        *e = lat;
        *n = lng;
        *h = elev;
        return;
    }
    LLtoUTM(lat, lng, e, n);
    *h = elev;
}

void ksDbm::UTMtoLLE(double e, double n, double elev, double *lat, double *lng, double *h) const
{
    if (!gridReady) {
        *lat = e;
        *lng = n;
        *h = elev;
        return;
    }
    UTMtoLL(e, n, lat, lng);
    *h = elev;
}

void ksDbm::LCStoUTM(double x, double y, double z, double *e, double *n, double *elev) const
{
    if (!gridReady) {
        *e = x;
        *n = y;
        *elev = z;
        return;
    }
    double g[3], lat, lng;
    getGeocPos(x, y, z, g);
    // The elevation from the geodetic step becomes the output height; only latitude and longitude
    // enter the projection.
    XYZtoLLE(localParams(geodeticKind()), g[0], g[1], g[2], &lat, &lng, elev);
    LLtoUTM(lat, lng, e, n);
}

void ksDbm::UTMtoLCS(double e, double n, double elev, double *x, double *y, double *z) const
{
    if (!gridReady) {
        *x = e;
        *y = n;
        *z = elev;
        return;
    }
    double lat, lng, g[3];
    UTMtoLL(e, n, &lat, &lng);
    // Grid to latitude and longitude, then earth-centred coordinates on the local copy, then local
    // axes, the reverse of LCStoUTM.
    LLEtoXYZ(localParams(geodeticKind()), lat, lng, elev, &g[0], &g[1], &g[2]);
    getLCSPos(g, x, y, z);
}
