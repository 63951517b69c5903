// Conversion between the framework's database frame (x east, y north, z up
// from the database origin, degrees) and DIS's geocentric frame (metres,
// radians), through the east-north-up frame at the origin. The rotation is
// single precision on the local offset only; geocentric coordinates stay
// double.
#include "dismain.h"

#include "dis.h"

#include "ksbase.h"
#include "ksdbm.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kDegToRad = M_PI / 180.0;
constexpr double kRadToDeg = 180.0 / M_PI;

// One conversion through the frame m: `in` less `less` (when given) as a
// single-precision row vector times the upper 3x3 of m; a position then
// gets m's offset in double, and `plus` (when given) after it. In
// pass-through `in` is the answer.
void throughFrame(bool passThrough, const float m[4][4], const double in[3], const double *less, bool position,
                  const double *plus, double out[3])
{
    if (passThrough) {
        for (int i = 0; i < 3; i++)
            out[i] = in[i];
        return;
    }
    float v[3];
    for (int i = 0; i < 3; i++)
        v[i] = static_cast<float>(less ? in[i] - less[i] : in[i]);
    for (int j = 0; j < 3; j++) {
        const float t = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j];
        if (!position)
            out[j] = t;
        else if (plus)
            out[j] = plus[j] + (static_cast<double>(t) + static_cast<double>(m[3][j]));
        else
            out[j] = static_cast<double>(t) + static_cast<double>(m[3][j]);
    }
}

// The rotation from DIS's geocentric axes to the local north-east-down
// frame at a geocentric point (rows north, east, down). The frame's up is
// the radius, not the ellipsoid normal: the database frame is the earth
// model's, whose up is the radius, and orientations taken against the
// normal were 0.19 degrees off in pitch at 50 degrees latitude against the
// positions. With up along the radius the frame follows from x, y, z by
// division alone: cos and sin of the latitude are rho / r and z / r, of the
// longitude x / rho and y / rho. It is the library's topographic rotation
// (DtLatLon_to_Dis2Topo) at the point's geocentric latitude and longitude,
// without the geodetic conversion, the arc tangents and the sines and
// cosines that would only give the same ratios back. On the polar axis the
// longitude is taken as 0, as the geodetic conversion takes it.
void dis2TopoAt(const double p[3], double r[3][3])
{
    double rho = std::sqrt(p[0] * p[0] + p[1] * p[1]);
    double len = std::sqrt(rho * rho + p[2] * p[2]);
    // Squares that overflow or vanish: the slower, scaled way.
    if (!(len > 1e-150 && len < 1e150)) {
        rho = std::hypot(p[0], p[1]);
        len = std::hypot(rho, p[2]);
    }
    double cosLon = 1.0, sinLon = 0.0, cosLat, sinLat;
    if (rho > 0.0) {
        cosLon = p[0] / rho;
        sinLon = p[1] / rho;
        cosLat = rho / len;
        sinLat = p[2] / len;
    } else {
        // On the axis: a pole, or the earth's centre (latitude 0 there).
        cosLat = p[2] == 0.0 ? 1.0 : 0.0;
        sinLat = p[2] > 0.0 ? 1.0 : p[2] < 0.0 ? -1.0 : 0.0;
    }
    r[0][0] = -sinLat * cosLon;
    r[0][1] = -sinLat * sinLon;
    r[0][2] = cosLat;
    r[1][0] = -sinLon;
    r[1][1] = cosLon;
    r[1][2] = 0.0;
    r[2][0] = -cosLat * cosLon;
    r[2][1] = -cosLat * sinLon;
    r[2][2] = -sinLat;
}

double wrap360(double a)
{
    while (a < 0.0)
        a += 360.0;
    while (a >= 360.0)
        a -= 360.0;
    return a;
}

} // namespace

void disMain::computeMatrices()
{
    if (!configured)
        return;
    orvexAvail = ksFindModAvail("ORVEX");
    frameGeneration = frameGeneration % 0x7fffffffu + 1;
    memset(dbToDis, 0, sizeof dbToDis);
    for (int i = 0; i < 4; i++)
        dbToDis[i][i] = 1.0f;
    if (passThrough()) {
        origin[0] = origin[1] = origin[2] = 0.0;
        memcpy(disToDb, dbToDis, sizeof disToDb);
        return;
    }
    ksDbm *dbm = ksGetDbm(0);
    if (dbm) {
        // The frame is the ellipsoid's whatever shape the database has, and
        // it is the earth model's own: its local frame is radial, so that
        // database coordinates made through the earth model come back to
        // the geocentric points they were made from.
        const float shape = ksGetProp(dbm, KSDBM_SHAPE);
        ksProp(dbm, KSDBM_SHAPE, KSDBM_ELLIPTICAL);
        // The earth model adds its origin to the point itself.
        float m[16];
        if (ksGetDbmENUMat(dbm, 0.0, 0.0, 0.0, m) == 0)
            memcpy(dbToDis, m, sizeof dbToDis);
        ksProp(dbm, KSDBM_SHAPE, shape);
    }
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            disToDb[i][j] = dbToDis[j][i];
}

void disMain::getDisVec(const double in[3], double out[3]) const
{
    throughFrame(passThrough(), dbToDis, in, nullptr, false, nullptr, out);
}

void disMain::getDisPos(const double in[3], double out[3]) const
{
    throughFrame(passThrough(), dbToDis, in, nullptr, true, origin, out);
}

void disMain::getKestraVec(const double in[3], double out[3]) const
{
    throughFrame(passThrough(), disToDb, in, nullptr, false, nullptr, out);
}

void disMain::getKestraPos(const double in[3], double out[3]) const
{
    throughFrame(passThrough(), disToDb, in, origin, true, nullptr, out);
}

void disMain::getDisPos(const double in[6], double out[3], DtTaitBryan *orientation) const
{
    getDisPos(in, out);
    DtTaitBryan local;
    local.psi = -in[3] * kDegToRad;
    local.theta = in[4] * kDegToRad;
    local.phi = in[5] * kDegToRad;
    double toTopo[3][3], r[3][3];
    dis2TopoAt(out, toTopo);
    DtDcmTranspose(toTopo, r);
    DtEuler2Euler(&local, r, orientation);
}

void disMain::getKestraPos(const double in[6], double out[3], DtTaitBryan *orientation) const
{
    getKestraPos(in, out);
    DtTaitBryan dis;
    dis.psi = in[3] * kDegToRad;
    dis.theta = in[4] * kDegToRad;
    dis.phi = in[5] * kDegToRad;
    double r[3][3];
    dis2TopoAt(in, r);
    DtEuler2Euler(&dis, r, orientation);
}

void disMain::getKestraPos(const double in[3], const double rotation[3][3], double out[6]) const
{
    getKestraPos(in, out);
    double r[3][3], b[3][3];
    dis2TopoAt(in, r);
    DtDcmDcmMul(r, rotation, b);
    DtTaitBryan a;
    DtBody2Ref_to_Euler(b, &a);
    out[3] = wrap360(-a.psi * kRadToDeg);
    out[4] = wrap360(a.theta * kRadToDeg);
    out[5] = wrap360(a.phi * kRadToDeg);
}
