// Geodetic conversions of the database manager: latitude, longitude and
// elevation to database coordinates and back for each shape, the radius
// and the height above sea level under a point, and the local up, east,
// north directions and attitudes.
#include "dbm.h"

#include "kspos.h"
#include "prmath.h"

#include <cmath>
#include <cstring>

namespace {
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
// The fixed WGS84 routines keep the square of the eccentricity the model
// stores for kind 201 (0.08181919), not the standard's slightly larger one.
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.0066943798522561;
// Equals 1 - kE2; it scales the prime-vertical radius for z in the forward step, and its square
// root times kA gives the minor axis that the WGS84 inverse uses on the polar axis.
constexpr double kOneLessE2 = 0.9933056201477439;
// On the polar axis when both horizontal components are below this.
constexpr double kPolar = 1.1920928955078125e-07;

// On the polar axis the sign of z picks the pole; the earth's centre itself, z exactly 0, gets
// latitude 0.
double polarLatitude(double z)
{
    return z < 0.0 ? -90.0 : (z > 0.0 ? 90.0 : 0.0);
}

// Degrees in, earth-centred metres out: n is the prime-vertical radius of curvature at the
// latitude. Example: lat 0, lng 0, elev 0 gives s = 0, n = a, so (a, 0, 0); at lat 90, z = (1 -
// e2) * a / sqrt(1 - e2) = a * sqrt(1 - e2), the minor axis.
void forward(double lat, double lng, double elev, double e2, double oneLessE2, double a, double *x, double *y,
             double *z)
{
    const double phi = lat * kDegToRad, lambda = lng * kDegToRad;
    const double s = sin(phi);
    const double n = a / sqrt(1.0 - e2 * s * s);
    *x = (n + elev) * cos(phi) * cos(lambda);
    *y = (n + elev) * cos(phi) * sin(lambda);
    *z = (oneLessE2 * n + elev) * s;
}

// Inverse of forward by fixed-point iteration on tan(phi) = (z + e2 n sin phi) / p, starting from
// the geocentric latitude; steps 0 returns that geocentric latitude, with the height measured
// against n at it.
void inverse(double x, double y, double z, int steps, double e2, double a, double b, double *lat, double *lng,
             double *elev)
{
    // Near the axis atan2(y, x) has no meaning and p / cos(phi) divides by almost zero, so
    // longitude is set to 0 and elevation is measured from the minor axis b.
    if (fabs(x) < kPolar && fabs(y) < kPolar) {
        *lng = 0.0;
        *lat = polarLatitude(z);
        *elev = fabs(z) - b;
        return;
    }
    *lng = atan2(y, x) * kRadToDeg;
    const double p = sqrt(x * x + y * y);
    double phi = atan2(z, p);
    for (int i = 0; i < steps; i++) {
        const double s = sin(phi);
        const double n = a / sqrt(1.0 - e2 * s * s);
        // Each pass recomputes n at the previous estimate, so more steps move phi closer to the
        // geodetic latitude.
        phi = atan((z + e2 * n * s) / p);
    }
    *lat = phi * kRadToDeg;
    const double s = sin(phi);
    // n is taken again at the final latitude, so the elevation matches the latitude that is
    // returned rather than the one before the last step.
    const double n = a / sqrt(1.0 - e2 * s * s);
    *elev = p / cos(phi) - n;
}

void setVec(float v[3], float x, float y, float z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// A zero vector is left as it is instead of dividing by zero.
void normalize(float v[3])
{
    const float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0f) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

// The components go into temporaries first, so out may be the same array as a or b.
void cross(float out[3], const float a[3], const float b[3])
{
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    setVec(out, x, y, z);
}

bool roundShape(int shape)
{
    return shape == KSDBM_SPHERICAL || shape == KSDBM_ELLIPTICAL || shape == KSDBM_TOPOGRAPHIC;
}

// Up is the direction from the earth's centre (origin added back), not the ellipsoid normal, even
// on an elliptical model. Flat models get +Z, and so does a point at the very centre. An unknown
// shape returns -1 and leaves up unwritten.
int upVec(const ksDbmParams &m, double x, double y, double z, float up[3])
{
    if (m.shape == KSDBM_FLAT) {
        setVec(up, 0.0f, 0.0f, 1.0f);
        return 0;
    }
    if (!roundShape(m.shape))
        return -1;
    const double gx = x + m.origin[0], gy = y + m.origin[1], gz = z + m.origin[2];
    const double len = sqrt(gx * gx + gy * gy + gz * gz);
    if (len > 0.0)
        setVec(up, static_cast<float>(gx / len), static_cast<float>(gy / len), static_cast<float>(gz / len));
    else
        setVec(up, 0.0f, 0.0f, 1.0f);
    return 0;
}

// East = pole x up and north = up x east. Example at lat 0, lng 0: up (1,0,0), east = (0,0,1) x
// (1,0,0) = (0,1,0), north = (1,0,0) x (0,1,0) = (0,0,1).
int enuVec(const ksDbmParams &m, double x, double y, double z, float east[3], float north[3], float up[3])
{
    if (m.shape == KSDBM_FLAT) {
        setVec(east, 1.0f, 0.0f, 0.0f);
        setVec(north, 0.0f, 1.0f, 0.0f);
        setVec(up, 0.0f, 0.0f, 1.0f);
        return 0;
    }
    if (!roundShape(m.shape))
        return -1;
    upVec(m, x, y, z, up);
    const float pole[3] = {0.0f, 0.0f, 1.0f};
    cross(east, pole, up);
    // Only an exactly vertical float up vector makes the cross product exactly zero; a point
    // merely close to the axis takes the normal branch.
    if (east[0] == 0.0f && east[1] == 0.0f && east[2] == 0.0f) {
        // On the polar axis east is +X, and -X below the equator's plane.
        setVec(east, up[2] >= 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f);
    } else {
        normalize(east);
    }
    // Up and east are unit and perpendicular, so north is nearly unit already; normalizing removes
    // float drift.
    cross(north, up, east);
    normalize(north);
    return 0;
}

void identity(float m[16])
{
    // Indices 0, 5, 10 and 15 are the diagonal of the row-major 4x4.
    for (int i = 0; i < 16; i++)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Heading, pitch and roll rotations applied before the east-north-up frame
// (a local attitude made a database one) or before its transpose (the
// other way); the angles of the product.
void attitude(const float frame[16], bool transpose, float h, float p, float r, float hpr[3])
{
    // Copying the transpose swaps the frame for its inverse, since its rows are orthonormal and
    // the translation is zero.
    pfMatrix m;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            m.mat[i][j] = transpose ? frame[4 * j + i] : frame[4 * i + j];
    // Each call pre-multiplies, so the matrix ends as R(roll) R(pitch) R(heading) frame, in
    // degrees about Z, X and Y in turn.
    pfPreRotMat(m, h, 0.0f, 0.0f, 1.0f, m);
    pfPreRotMat(m, p, 1.0f, 0.0f, 0.0f, m);
    pfPreRotMat(m, r, 0.0f, 1.0f, 0.0f, m);
    float flat[16], xyz[3];
    memcpy(flat, m.mat, sizeof flat);
    // Only the angles of the decomposition are kept; the translation output goes unused.
    _ksGetMatVec(flat, xyz, hpr);
}
} // namespace

// --------------------------------------------------- fixed and general

void ksDbm::WGS84toXYZ(double lat, double lng, double elev, double *x, double *y, double *z)
{
    // Always the fixed WGS84 constants, whatever ellipsoid the model holds.
    forward(lat, lng, elev, kE2, kOneLessE2, kA, x, y, z);
}

void ksDbm::XYZtoWGS84(double x, double y, double z, int steps, double *lat, double *lng, double *elev)
{
    // The minor axis is derived as a * sqrt(1 - e2), so it agrees with the forward step's polar
    // radius.
    inverse(x, y, z, steps, kE2, kA, sqrt(kOneLessE2) * kA, lat, lng, elev);
}

void ksDbm::geodetictoXYZ(double lat, double lng, double elev, double ecc, double major, double *x, double *y,
                          double *z)
{
    // Eccentricity 0 makes e2 0 and the ellipsoid a sphere of radius major.
    const double e2 = ecc * ecc;
    forward(lat, lng, elev, e2, 1.0 - e2, major, x, y, z);
}

void ksDbm::XYZtoGeodetic(double x, double y, double z, int steps, double ecc, double major, double *lat,
                          double *lng, double *elev)
{
    const double e2 = ecc * ecc;
    inverse(x, y, z, steps, e2, major, major * sqrt(1.0 - e2), lat, lng, elev);
}

// ---------------------------------------------------------- by shape

void ksDbm::LLEtoXYZ(const ksDbmParams &m, double lat, double lng, double elev, double *x, double *y, double *z)
{
    // If the shape or ellipsoid is not recognised these stay 0 after the warning, so the result is
    // the negated origin.
    double gx = 0.0, gy = 0.0, gz = 0.0;
    switch (m.shape) {
    // A flat model still converts through WGS84 to earth-centred coordinates before the origin is
    // taken off.
    case KSDBM_FLAT: WGS84toXYZ(lat, lng, elev, &gx, &gy, &gz); break;
    case KSDBM_SPHERICAL: {
        const double phi = lat * kDegToRad, lambda = lng * kDegToRad;
        // On a sphere elevation simply adds to the radius; lat 90 gives gz = radius + elev.
        const double r = m.radius + elev;
        gx = r * cos(phi) * cos(lambda);
        gy = r * cos(phi) * sin(lambda);
        gz = r * sin(phi);
        break;
    }
    case KSDBM_ELLIPTICAL:
        switch (m.ellipsoid) {
        case KSDBM_WGS84:
        // The Clarke-on-WGS84 kind converts with WGS84 axes; user and Clarke ellipsoids use the
        // eccentricity and major axis stored in m.
        case KSDBM_CLARKE1866_WGS84: WGS84toXYZ(lat, lng, elev, &gx, &gy, &gz); break;
        case KSDBM_USER_ELLIPSOID:
        case KSDBM_CLARKE1866: geodetictoXYZ(lat, lng, elev, m.eccentricity, m.major, &gx, &gy, &gz); break;
        default: ksNotify(KS_NFY_WARN, 0, "LLEtoXYZ:  Invalid Ellipsoid %d", m.ellipsoid); break;
        }
        break;
    default: ksNotify(KS_NFY_WARN, 0, "LLEtoXYZ:  Invalid Shape %d", m.shape); break;
    }
    *x = gx - m.origin[0];
    *y = gy - m.origin[1];
    *z = gz - m.origin[2];
}

void ksDbm::XYZtoLLE(const ksDbmParams &m, double x, double y, double z, double *lat, double *lng, double *elev)
{
    // Input is relative to the model's origin, so the origin is added back before any conversion.
    const double gx = x + m.origin[0], gy = y + m.origin[1], gz = z + m.origin[2];
    *lat = *lng = *elev = 0.0;
    switch (m.shape) {
    case KSDBM_FLAT: XYZtoWGS84(gx, gy, gz, m.iterations, lat, lng, elev); break;
    case KSDBM_SPHERICAL: {
        // On a sphere geocentric and geodetic latitude agree, so no iteration is needed.
        const double p = sqrt(gx * gx + gy * gy);
        *elev = sqrt(gx * gx + gy * gy + gz * gz) - m.radius;
        if (gx == 0.0 && gy == 0.0) {
            *lng = 0.0;
            *lat = polarLatitude(gz);
        } else {
            *lng = atan2(gy, gx) * kRadToDeg;
            *lat = atan2(gz, p) * kRadToDeg;
        }
        break;
    }
    case KSDBM_ELLIPTICAL:
        switch (m.ellipsoid) {
        case KSDBM_WGS84:
        case KSDBM_CLARKE1866_WGS84: XYZtoWGS84(gx, gy, gz, m.iterations, lat, lng, elev); break;
        case KSDBM_USER_ELLIPSOID:
        case KSDBM_CLARKE1866:
            XYZtoGeodetic(gx, gy, gz, m.iterations, m.eccentricity, m.major, lat, lng, elev);
            break;
        default: ksNotify(KS_NFY_WARN, 0, "XYZtoLLE:  Invalid Ellipsoid %d", m.ellipsoid); break;
        }
        break;
    default: ksNotify(KS_NFY_WARN, 0, "XYZtoLLE:  Invalid Shape %d", m.shape); break;
    }
}

// East, north and up go into the first three floats of rows 0, 1 and 2 with zero translation; a
// flat model keeps the identity, and an unknown shape returns -1 with the identity still written.
int ksDbm::getENUMat(const ksDbmParams &m, double x, double y, double z, float out[16])
{
    identity(out);
    if (m.shape == KSDBM_FLAT)
        return 0;
    float east[3], north[3], up[3];
    if (enuVec(m, x, y, z, east, north, up) != 0)
        return -1;
    memcpy(out, east, sizeof east);
    memcpy(out + 4, north, sizeof north);
    memcpy(out + 8, up, sizeof up);
    return 0;
}

void ksDbm::LLEtoXYZ(double lat, double lng, double elev, double *x, double *y, double *z) const
{
    LLEtoXYZ(par, lat, lng, elev, x, y, z);
}

void ksDbm::XYZtoLLE(double x, double y, double z, double *lat, double *lng, double *elev) const
{
    XYZtoLLE(par, x, y, z, lat, lng, elev);
}

// On an elliptical model the point is projected to sea level through its latitude and longitude at
// elevation 0, and the distance of that surface point from the earth's centre is returned.
double ksDbm::getRadius(double x, double y, double z) const
{
    switch (par.shape) {
    case KSDBM_FLAT: return 0.0;
    case KSDBM_SPHERICAL: return par.radius;
    case KSDBM_ELLIPTICAL: {
        // Any ellipsoid value from KSDBM_WGS84 through KSDBM_CLARKE1866_WGS84 passes this range
        // test.
        if (par.ellipsoid < KSDBM_WGS84 || par.ellipsoid > KSDBM_CLARKE1866_WGS84) {
            ksNotify(KS_NFY_WARN, 0, "ksGetksDbmRadius:  Invalid Ellipsoid %d", par.ellipsoid);
            return 0.0;
        }
        double lat, lng, elev, sx, sy, sz;
        XYZtoLLE(x, y, z, &lat, &lng, &elev);
        LLEtoXYZ(lat, lng, 0.0, &sx, &sy, &sz);
        // LLEtoXYZ returns origin-relative coordinates; the origin is added back so the length is
        // measured from the earth's centre.
        sx += par.origin[0];
        sy += par.origin[1];
        sz += par.origin[2];
        return sqrt(sx * sx + sy * sy + sz * sz);
    }
    default: ksNotify(KS_NFY_WARN, 0, "ksGetksDbmRadius:  Invalid Shape %d", par.shape); return 0.0;
    }
}

// On a flat model the height is the earth-centred z; on round ones it is the radial distance above
// the radius under the point, which can differ from the geodetic elevation XYZtoLLE gives.
double ksDbm::getMSLOfXYZ(double x, double y, double z) const
{
    const double r = getRadius(x, y, z);
    const double gx = x + par.origin[0], gy = y + par.origin[1], gz = z + par.origin[2];
    switch (par.shape) {
    case KSDBM_FLAT: return gz;
    case KSDBM_SPHERICAL:
    case KSDBM_ELLIPTICAL: return sqrt(gx * gx + gy * gy + gz * gz) - r;
    default: ksNotify(KS_NFY_WARN, 0, "ksGetksDbmXYZElev:  Invalid Database Shape model %d", par.shape); return 0.0;
    }
}

// ------------------------------------------------------- local frames

int ksDbm::getXYZVec(double, double, double, float xAxis[3], float yAxis[3], float zAxis[3]) const
{
    // The axes are the same at every position; only an unknown shape fails.
    if (par.shape != KSDBM_FLAT && !roundShape(par.shape))
        return -1;
    setVec(xAxis, 1.0f, 0.0f, 0.0f);
    setVec(yAxis, 0.0f, 1.0f, 0.0f);
    setVec(zAxis, 0.0f, 0.0f, 1.0f);
    return 0;
}

int ksDbm::getUpVec(double x, double y, double z, float up[3]) const
{
    return upVec(par, x, y, z, up);
}

int ksDbm::getENUVec(double x, double y, double z, float east[3], float north[3], float up[3]) const
{
    return enuVec(par, x, y, z, east, north, up);
}

int ksDbm::getENUMat(double x, double y, double z, float m[16]) const
{
    return getENUMat(par, x, y, z, m);
}

// Turns an attitude given in the local east-north-up frame at the point into a database attitude;
// the position is stored unchanged.
void ksDbm::setENUPosVec(ksPosition *pos, float x, float y, float z, float h, float p, float r) const
{
    float frame[16], hpr[3];
    getENUMat(x, y, z, frame);
    attitude(frame, false, h, p, r, hpr);
    pos->set(x, y, z, hpr[0], hpr[1], hpr[2]);
}

void ksDbm::setENUPosVec(ksPosition *pos, double x, double y, double z, double h, double p, double r) const
{
    float frame[16], hpr[3];
    getENUMat(x, y, z, frame);
    // Angles are narrowed to float for the rotation, so the double overload keeps double precision
    // only in the position.
    attitude(frame, false, static_cast<float>(h), static_cast<float>(p), static_cast<float>(r), hpr);
    pos->set(x, y, z, hpr[0], hpr[1], hpr[2]);
}

void ksDbm::getENUPosVec(const ksPosition *pos, float *x, float *y, float *z, float *h, float *p, float *r) const
{
    // get fills the position and the database attitude; the transposed frame then turns that
    // attitude into the local one at the same point.
    pos->get(x, y, z, h, p, r);
    float frame[16], hpr[3];
    getENUMat(*x, *y, *z, frame);
    attitude(frame, true, *h, *p, *r, hpr);
    *h = hpr[0];
    *p = hpr[1];
    *r = hpr[2];
}

void ksDbm::getENUPosVec(const ksPosition *pos, double *x, double *y, double *z, double *h, double *p,
                         double *r) const
{
    pos->get(x, y, z, h, p, r);
    float frame[16], hpr[3];
    getENUMat(*x, *y, *z, frame);
    attitude(frame, true, static_cast<float>(*h), static_cast<float>(*p), static_cast<float>(*r), hpr);
    *h = hpr[0];
    *p = hpr[1];
    *r = hpr[2];
}
