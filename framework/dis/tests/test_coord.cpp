// The database frame against DIS's geocentric frame: against PROJ's cct
// (Debian proj-bin), and the orientation round trips. The earth model's
// local frame is radial (up along the radius, not the ellipsoid's normal),
// so PROJ's topocentric step takes the origin (50N 3E, height 0 on WGS84,
// as cs2cs gives it) on a sphere, where the normal is the radius.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "dis.h"
#include "ksdbm.h"
#include "pftest.h"

#include "distest_cct.h"

#include <cmath>
#include <fstream>
#include <sstream>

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
