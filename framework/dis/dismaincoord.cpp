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

// The local frame's latitude at a geocentric point: the radius's, not the
// ellipsoid normal's. The database frame is the earth model's, whose up is
// the radius; orientations taken against the normal were 0.19 degrees off
// in pitch at 50 degrees latitude against the positions.
void frameAt(const double geoc[3], DtGeodeticCoord &g)
{
    DtGeocToGeod(geoc, g);
    g.latitude = std::atan2(geoc[2], std::hypot(geoc[0], geoc[1]));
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
    DtGeodeticCoord geod;
    frameAt(out, geod);
    double r[3][3];
    DtLatLon_to_Topo2Dis(geod, r);
    DtEuler2Euler(&local, r, orientation);
}

void disMain::getKestraPos(const double in[6], double out[3], DtTaitBryan *orientation) const
{
    getKestraPos(in, out);
    DtTaitBryan dis;
    dis.psi = in[3] * kDegToRad;
    dis.theta = in[4] * kDegToRad;
    dis.phi = in[5] * kDegToRad;
    DtGeodeticCoord geod;
    frameAt(in, geod);
    double r[3][3];
    DtLatLon_to_Dis2Topo(geod, r);
    DtEuler2Euler(&dis, r, orientation);
}

void disMain::getKestraPos(const double in[3], const double rotation[3][3], double out[6]) const
{
    getKestraPos(in, out);
    DtGeodeticCoord geod;
    frameAt(in, geod);
    double r[3][3], b[3][3];
    DtLatLon_to_Dis2Topo(geod, r);
    DtDcmDcmMul(r, rotation, b);
    DtTaitBryan a;
    DtBody2Ref_to_Euler(b, &a);
    out[3] = wrap360(-a.psi * kRadToDeg);
    out[4] = wrap360(a.theta * kRadToDeg);
    out[5] = wrap360(a.phi * kRadToDeg);
}
