// The database frame against DIS's geocentric frame: against PROJ's cct
// (Debian proj-bin), the orientation round trips, and the local frame at
// an entity against the one the geodetic conversion gives. The earth model's
// local frame is radial (up along the radius, not the ellipsoid's normal),
// so PROJ's topocentric step takes the origin (50N 3E, height 0 on WGS84,
// as cs2cs gives it) on a sphere, where the normal is the radius.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "dis.h"
#include "ksdbm.h"
#include "pftest.h"

#include "distest_cct.h"

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using distestm::FreshModule;
using distests::cct;

// East, north, up offsets and what `cct -d 4 -I <kCctArgs>` prints for
// them (PROJ 9.1.1).
struct Offset {
    double e, n, u;
    double x, y, z;
};
const Offset kOffsets[] = {
    {0, 0, 0, 4102234.4062, 214988.9953, 4862789.0377},
    {1000, 0, 0, 4102182.0703, 215987.6249, 4862789.0377},
    {0, 1000, 0, 4101471.5401, 214949.0152, 4863434.3569},
    {0, 0, 1000, 4102878.8410, 215022.7687, 4863552.9508},
    {7000, -5000, 300, 4105875.7157, 222189.4347, 4859791.6157},
    {-9000, 6000, -50, 4098096.0113, 205759.7601, 4866622.7571},
};

// The module configured over an elliptical earth model at 50N 3E.
struct Frame : FreshModule {
    explicit Frame(int shape = KSDBM_ELLIPTICAL)
    {
        ksDbm *dbm = model.get();
        double x, y, z;
        ksDbmLLEtoXYZ(dbm, 50.0, 3.0, 0.0, &x, &y, &z);
        ksDbmOrigin(dbm, x, y, z);
        ksProp(dbm, KSDBM_SHAPE, static_cast<float>(shape));
        gDis->configureDis();
    }
    loadtest::Model model;
};

TEST(DisCoord, OriginIsExactBothWays)
{
    Frame f;
    const double zero[3] = {0, 0, 0};
    double dis[3], back[3];
    gDis->getDisPos(zero, dis);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(dis[i], gDis->origin[i]);
    gDis->getKestraPos(gDis->origin, back);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(back[i], 0.0);
}

TEST(DisCoord, AgreesWithProjsTopocentricFrame)
{
    Frame f;
    for (const Offset &o : kOffsets) {
        SCOPED_TRACE(testing::Message() << o.e << " " << o.n << " " << o.u);
        const double db[3] = {o.e, o.n, o.u};
        const double geo[3] = {o.x, o.y, o.z};
        double dis[3], back[3];
        gDis->getDisPos(db, dis);
        gDis->getKestraPos(geo, back);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(dis[i], geo[i], 0.01);
            EXPECT_NEAR(back[i], db[i], 0.01);
        }
        // Vectors turn by the same frame, without the origin.
        double vec[3], vback[3];
        gDis->getDisVec(db, vec);
        gDis->getKestraVec(vec, vback);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(vec[i], geo[i] - kOffsets[0].x * (i == 0) - kOffsets[0].y * (i == 1) -
                                    kOffsets[0].z * (i == 2),
                        0.01);
            EXPECT_NEAR(vback[i], db[i], 0.01);
        }
    }
}

// The table is what this PROJ prints, both ways.
TEST(DisCoord, TableIsWhatCctPrints)
{
    if (system("cct > /dev/null 2>&1 < /dev/null") == 127 * 256)
        GTEST_SKIP() << "cct (proj-bin) is not installed";
    std::vector<std::vector<double>> enu, geo;
    for (const Offset &o : kOffsets) {
        enu.push_back({o.e, o.n, o.u});
        geo.push_back({o.x, o.y, o.z});
    }
    const auto toGeo = cct(true, enu);
    const auto toEnu = cct(false, geo);
    ASSERT_EQ(toGeo.size(), enu.size());
    ASSERT_EQ(toEnu.size(), geo.size());
    for (size_t i = 0; i < enu.size(); i++) {
        SCOPED_TRACE(i);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(toGeo[i][k], geo[i][k], 1e-4);
            EXPECT_NEAR(toEnu[i][k], enu[i][k], 1e-3);
        }
    }
}

TEST(DisCoord, FlatModelGetsAnEllipticalFrameAndStaysFlat)
{
    Frame flat(KSDBM_FLAT);
    EXPECT_EQ(ksGetProp(flat.model.get(), KSDBM_SHAPE), KSDBM_FLAT);
    const double db[3] = {1000, 0, 0};
    double dis[3];
    gDis->getDisPos(db, dis);
    EXPECT_NEAR(dis[0], kOffsets[1].x, 0.01);
    EXPECT_NEAR(dis[1], kOffsets[1].y, 0.01);
    EXPECT_NEAR(dis[2], kOffsets[1].z, 0.01);
}

TEST(DisCoord, PassThroughCopies)
{
    FreshModule m;
    loadtest::Model model;
    double x, y, z;
    ksDbmLLEtoXYZ(model.get(), 50.0, 3.0, 0.0, &x, &y, &z);
    ksDbmOrigin(model.get(), x, y, z);
    gDis->useOrvex = 1;
    gDis->configureDis();
    EXPECT_EQ(gDis->origin[0], 0.0);
    const double p[3] = {4102234.5, 214989.25, 4862789.125};
    double out[3];
    gDis->getDisPos(p, out);
    EXPECT_EQ(out[0], p[0]);
    gDis->getKestraPos(p, out);
    EXPECT_EQ(out[2], p[2]);
    gDis->getDisVec(p, out);
    EXPECT_EQ(out[1], p[1]);
}

TEST(DisCoord, OrientationRoundTrips)
{
    Frame f;
    struct Case {
        double h, p, r;
        double eh, ep, er; // what the matrix form gives back
    };
    const Case cases[] = {{90, 0, 0, 90, 0, 0},   {0, -10, 0, 0, 350, 0},     {270, 20, -30, 270, 20, 330},
                          {45, 5, 10, 45, 5, 10}, {-90, 0, 0, 270, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " " << c.p << " " << c.r);
        const double in[6] = {7000, -5000, 300, c.h, c.p, c.r};
        double dis[3];
        DtTaitBryan o;
        gDis->getDisPos(in, dis, &o);
        // Back to the topographic frame: psi is minus the heading.
        const double din[6] = {dis[0], dis[1], dis[2], o.psi * 180 / M_PI, o.theta * 180 / M_PI,
                               o.phi * 180 / M_PI};
        double pos[3];
        DtTaitBryan topo;
        gDis->getKestraPos(din, pos, &topo);
        const double twoPi = 2 * M_PI;
        EXPECT_NEAR(std::remainder(topo.psi + c.h * M_PI / 180, twoPi), 0.0, 1e-6);
        EXPECT_NEAR(std::remainder(topo.theta - c.p * M_PI / 180, twoPi), 0.0, 1e-6);
        EXPECT_NEAR(std::remainder(topo.phi - c.r * M_PI / 180, twoPi), 0.0, 1e-6);
        EXPECT_NEAR(pos[0], 7000, 0.01);
        // The matrix form gives the angles back in [0, 360).
        double body[3][3], out[6];
        DtEuler_to_Body2Ref(&o, body);
        gDis->getKestraPos(dis, body, out);
        for (int i = 3; i < 6; i++) {
            EXPECT_GE(out[i], 0.0);
            EXPECT_LT(out[i], 360.0);
        }
        // Equal modulo a turn: a hair below 0 reads as a hair below 360.
        EXPECT_NEAR(std::remainder(out[3] - c.eh, 360.0), 0.0, 1e-4);
        EXPECT_NEAR(std::remainder(out[4] - c.ep, 360.0), 0.0, 1e-4);
        EXPECT_NEAR(std::remainder(out[5] - c.er, 360.0), 0.0, 1e-4);
        EXPECT_NEAR(out[1], -5000, 0.01);
    }
    // Heading 90 is psi -90 degrees in the topographic frame.
    const double in[6] = {0, 0, 0, 90, 0, 0};
    double dis[3];
    DtTaitBryan o, topo;
    gDis->getDisPos(in, dis, &o);
    const double din[6] = {dis[0], dis[1], dis[2], o.psi * 180 / M_PI, o.theta * 180 / M_PI, o.phi * 180 / M_PI};
    double pos[3];
    gDis->getKestraPos(din, pos, &topo);
    EXPECT_NEAR(topo.psi * 180 / M_PI, -90.0, 1e-6);
}

} // namespace

namespace {

// The flat functions write the converted pose back into the position they
// read, angles in degrees both ways, so one after the other gives the pose
// back.
TEST(DisCoord, FlatPositionsTurnInDegrees)
{
    Frame f;
    ksPosition *p = gDis->scratchPos;
    const double pose[6] = {7000, -5000, 300, 30, 10, 5};
    ksPosVecD(p, pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]);
    ASSERT_EQ(ksGetDISPos(p), 0);
    double dis[3];
    DtTaitBryan o;
    gDis->getDisPos(pose, dis, &o);
    double got[6];
    ksGetPosVecD(p, &got[0], &got[1], &got[2], &got[3], &got[4], &got[5]);
    const double expectDis[6] = {dis[0], dis[1], dis[2], o.psi * 180 / M_PI, o.theta * 180 / M_PI,
                                 o.phi * 180 / M_PI};
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(got[i], expectDis[i], i < 3 ? 1e-6 : 1e-9) << i;

    ASSERT_EQ(ksGetLCSPos(p), 0);
    ksGetPosVecD(p, &got[0], &got[1], &got[2], &got[3], &got[4], &got[5]);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(got[i], pose[i], 0.01) << i;
    for (int i = 3; i < 6; i++)
        EXPECT_NEAR(std::remainder(got[i] - pose[i], 360.0), 0.0, 1e-4) << i;
}

} // namespace

namespace {

using distestm::captureStdout;

// The local frame at an entity, built the long way: the geodetic
// conversion for the longitude, the latitude of the radius, and the
// library's topographic rotation from the angles.
void fullDis2Topo(const double p[3], double r[3][3])
{
    DtGeodeticCoord g;
    DtGeocToGeod(p, g);
    g.latitude = std::atan2(p[2], std::hypot(p[0], p[1]));
    DtLatLon_to_Dis2Topo(g, r);
}

void expectSameRotation(const double a[3][3], const double b[3][3], double tolerance)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(a[i][j], b[i][j], tolerance) << i << "," << j;
}

// Angles in degrees equal modulo a turn.
void expectSameAngle(double a, double b, double tolerance)
{
    EXPECT_NEAR(std::remainder(a - b, 360.0), 0.0, tolerance) << a << " against " << b;
}

const double kRad = M_PI / 180;

// The conversions of orientations over the earth: the frame made from x, y
// and z against the frame made through the geodetic conversion, at the
// poles (on the axis, where the conversion has no longitude), the equator,
// the dateline, far above and below the surface, the earth's centre and
// the demos' origin; and nothing printed on the way.
TEST(DisCoord, LocalFrameEverywhereAsTheGeodeticConversionGivesIt)
{
    Frame f;
    const double b = 6378137.0 * (1 - 0.0033528106647474805);
    struct Place {
        const char *name;
        double lat, lon, h; // degrees, metres; used when `xyz` is not given
        bool exact;
        double xyz[3];
    };
    const Place places[] = {
        {"demo origin", 50, 3, 0, false, {}},
        {"10 km up at the demo origin", 50, 3, 10000, false, {}},
        {"north pole", 0, 0, 0, true, {0, 0, b}},
        {"above the south pole", 0, 0, 0, true, {0, 0, -b - 30000}},
        {"by the north pole", 89.9999, 45, 500, false, {}},
        {"equator, prime meridian", 0, 0, 0, true, {6378137.0, 0, 0}},
        {"equator, 90 east", 0, 0, 0, true, {0, 6378137.0, 0}},
        {"equator, 90 west", 0, 0, 2000, false, {}},
        {"dateline", 0, 0, 0, true, {-6378137.0, 0, 0}},
        {"dateline, south of it", 0, 0, 0, true, {-6378137.0, -0.0, -1000}},
        {"just west of the dateline", -33, -179.9999, 100, false, {}},
        {"just east of the dateline", 64, 179.9999, 100, false, {}},
        {"low orbit", -51.6, 120, 400000, false, {}},
        {"geostationary", 0, -75, 35786000, false, {}},
        {"deep below", -20, -60, -5000000, false, {}},
        {"earth's centre", 0, 0, 0, true, {0, 0, 0}},
    };
    const DtTaitBryan turns[] = {{0, 0, 0},          {0.3, 0.2, 0.1},     {-2.5, -1.2, 3.0},
                                 {1.0, M_PI / 2, 0.5}, {1.0, -M_PI / 2, 0.5}, {M_PI, 0, -M_PI}};
    struct Result {
        double matrixForm[6];
        double disPos[3];
        DtTaitBryan toDis, toTopo;
    };
    std::vector<std::array<double, 3>> points;
    for (const Place &p : places) {
        std::array<double, 3> xyz{p.xyz[0], p.xyz[1], p.xyz[2]};
        if (!p.exact) {
            DtGeodeticCoord g;
            g.latitude = p.lat * kRad;
            g.longitude = p.lon * kRad;
            g.height = p.h;
            DtGeodToGeoc(g, xyz.data());
        }
        points.push_back(xyz);
    }
    std::vector<Result> results(points.size() * std::size(turns));
    const std::string printed = captureStdout([&] {
        for (size_t i = 0; i < points.size(); i++)
            for (size_t k = 0; k < std::size(turns); k++) {
                Result &r = results[i * std::size(turns) + k];
                double body[3][3];
                DtEuler_to_Body2Ref(&turns[k], body);
                gDis->getKestraPos(points[i].data(), body, r.matrixForm);
                // The same turns as heading, pitch, roll at the database
                // point of the entity, and as DIS angles there.
                double db[3];
                gDis->getKestraPos(points[i].data(), db);
                const double pose[6] = {db[0], db[1], db[2], turns[k].psi / kRad, turns[k].theta / kRad,
                                        turns[k].phi / kRad};
                gDis->getDisPos(pose, r.disPos, &r.toDis);
                const double dis[6] = {points[i][0], points[i][1], points[i][2], pose[3], pose[4], pose[5]};
                double ignored[3];
                gDis->getKestraPos(dis, ignored, &r.toTopo);
            }
    });
    EXPECT_EQ(printed, "") << "converting orientations prints nothing, on the axis neither";

    for (size_t i = 0; i < points.size(); i++) {
        for (size_t k = 0; k < std::size(turns); k++) {
            SCOPED_TRACE(testing::Message() << places[i].name << ", turn " << k);
            const Result &r = results[i * std::size(turns) + k];
            // Matrix form: the body's rotation into the local frame, from
            // the angles it gave, against the one made the long way.
            double body[3][3], toTopo[3][3], want[3][3], got[3][3];
            DtEuler_to_Body2Ref(&turns[k], body);
            fullDis2Topo(points[i].data(), toTopo);
            DtDcmDcmMul(toTopo, body, want);
            // Angles taken from a matrix lose up to the square root of
            // the rounding (arc cosines near 0), and near straight up or
            // down, where heading and roll mix, the rounding over the
            // square of the pitch's cosine: both ways alike.
            const bool upright = std::sqrt(1 - want[2][0] * want[2][0]) > 1e-3;
            const DtTaitBryan a{-r.matrixForm[3] * kRad, r.matrixForm[4] * kRad, r.matrixForm[5] * kRad};
            DtEuler_to_Body2Ref(&a, got);
            expectSameRotation(got, want, upright ? 1e-7 : 1e-4);
            DtTaitBryan wantAngles;
            DtBody2Ref_to_Euler(want, &wantAngles);
            if (upright) {
                expectSameAngle(r.matrixForm[3], -wantAngles.psi / kRad, 1e-5);
                expectSameAngle(r.matrixForm[4], wantAngles.theta / kRad, 1e-5);
                expectSameAngle(r.matrixForm[5], wantAngles.phi / kRad, 1e-5);
            }
            for (int c = 3; c < 6; c++) {
                EXPECT_GE(r.matrixForm[c], 0.0);
                EXPECT_LT(r.matrixForm[c], 360.0);
            }
            // Database to DIS: the frame at the DIS position given.
            double fromTopo[3][3], topoBody[3][3];
            fullDis2Topo(r.disPos, toTopo);
            DtDcmTranspose(toTopo, fromTopo);
            const DtTaitBryan local{-turns[k].psi, turns[k].theta, turns[k].phi};
            DtEuler_to_Body2Ref(&local, topoBody);
            DtDcmDcmMul(fromTopo, topoBody, want);
            DtEuler_to_Body2Ref(&r.toDis, got);
            expectSameRotation(got, want, std::sqrt(1 - want[2][0] * want[2][0]) > 1e-3 ? 1e-7 : 1e-4);
            // DIS angles to topographic ones at the entity.
            fullDis2Topo(points[i].data(), toTopo);
            DtDcmDcmMul(toTopo, body, want);
            DtEuler_to_Body2Ref(&r.toTopo, got);
            expectSameRotation(got, want, upright ? 1e-7 : 1e-4);
        }
    }
}

} // namespace
