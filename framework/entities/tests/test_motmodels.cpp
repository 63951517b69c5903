// The built-in motion models as functions of a motion, the mouse and the
// time.
#include <gtest/gtest.h>

#include "dbm.h"
#include "kerntest.h"
#include "motion.h"
#include "prmath.h"

#include <cmath>
#include <vector>

using kerntest::captureStdout;

namespace {

// Mouse state copied field by field into each callback struct.
struct Mouse {
    float x = 0, y = 0;
    int l = 0, m = 0, r = 0;
};

class Models : public ::testing::Test {
protected:
    void SetUp() override { mot = ksNewMot(); }
    void TearDown() override
    {
        ksDelete(mot);
        // flat_db is a class-wide static that the sphere test sets to 0; each test ends with it
        // back at 1.
        ksMotion::flat_db = 1;
    }
    int call(ksMotionFunc fn, int reason, double t, const Mouse &ms = Mouse())
    {
        // Fields in the struct's order: reason, mouse x and y, the three buttons, the time, the
        // motion and a null last field.
        s_ksMotionCallbackStruct cb = {reason, ms.x, ms.y, ms.l, ms.m, ms.r, t, mot, nullptr};
        return fn(&cb);
    }
    std::vector<float> pos()
    {
        float v[6];
        mot->getPos(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        return std::vector<float>(v, v + 6);
    }
    // Sets the init position and the current position alike, so a reset starts from this point.
    void start(float x, float y, float z, float h, float p, float r)
    {
        ksPosition at;
        at.set(x, y, z, h, p, r);
        mot->setInitPos(&at);
        mot->setPos(x, y, z, h, p, r);
    }
    ksMotion *mot = nullptr;
};

void expectNear(const std::vector<float> &got, const std::vector<float> &want, float tol = 1e-4f)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], want[i], tol) << "value " << i;
}

TEST_F(Models, SpinOrbitsItsPivot)
{
    start(10, 20, 5, 90, 0, 0);
    // With heading 90, reset puts the pivot at (0, 20), 10 units from the start, and with no mouse
    // input the first update keeps x, y and heading and brings z to 0.
    call(ksMotion::spinCallback, KSMOT_RESET, 0.0);
    EXPECT_FLOAT_EQ(mot->st.pivot[0], 0.0f);
    EXPECT_FLOAT_EQ(mot->st.pivot[1], 20.0f);
    call(ksMotion::spinCallback, KSMOT_UPDATE, 0.1);
    expectNear(pos(), {10, 20, 0, 90, 0, 0});
}

TEST_F(Models, SpinPitchStopsShortOfVertical)
{
    for (float dir : {-1.0f, 1.0f}) {
        start(0, 0, 0, 0, 0, 0);
        call(ksMotion::spinCallback, KSMOT_RESET, 0.0);
        Mouse ms;
        ms.l = 1;
        // The first update with the button down anchors the drag at y 0. A y offset of +1 or -1
        // then moves the pitch on each update until it stops at 89.9 degrees, stored with the
        // opposite sign to the position's pitch.
        call(ksMotion::spinCallback, KSMOT_UPDATE, 0.0, ms); // anchor
        ms.y = dir;
        for (int i = 1; i <= 100; i++)
            call(ksMotion::spinCallback, KSMOT_UPDATE, i * 0.1, ms);
        EXPECT_FLOAT_EQ(mot->st.spinPitch, -89.9f * dir);
        EXPECT_NEAR(pos()[4], 89.9f * dir, 1e-4);
        // The height stays on the orbit of the radius.
        EXPECT_NEAR(std::fabs(pos()[2]), 10.0f * std::sin(89.9 * M_PI / 180.0), 1e-3);
    }
}

TEST_F(Models, SpinMiddleDragZooms)
{
    start(0, 0, 0, 0, 0, 0);
    call(ksMotion::spinCallback, KSMOT_RESET, 0.0);
    Mouse ms;
    ms.m = 1;
    call(ksMotion::spinCallback, KSMOT_UPDATE, 0.0, ms);
    ms.y = 0.5f; // above where the button went down: closer
    for (int i = 1; i <= 200; i++)
        call(ksMotion::spinCallback, KSMOT_UPDATE, i * 0.1, ms);
    // A middle drag upward shrinks the distance, which stops at 0.01. Releasing the button zeroes
    // zoomRate and leaves the distance where it was.
    EXPECT_FLOAT_EQ(mot->st.spinDist, 0.01f);
    ms.m = 0;
    const float d = mot->st.spinDist;
    call(ksMotion::spinCallback, KSMOT_UPDATE, 30.0, ms);
    EXPECT_EQ(mot->st.zoomRate, 0.0f);
    EXPECT_EQ(mot->st.spinDist, d);
}

TEST_F(Models, DriveBrakesIntoReverseAndStops)
{
    start(0, 0, 0, 0, 0, 0);
    call(ksMotion::driveCallback, KSMOT_INIT, 0.0);
    Mouse ms;
    ms.r = 1;
    call(ksMotion::driveCallback, KSMOT_UPDATE, 0.5, ms);
    // Braking from rest at 0.5 s gives a speed of -0.5, and the car moves 0.5 backward along y.
    EXPECT_FLOAT_EQ(mot->st.driveSpeed, -0.5f);
    expectNear(pos(), {0, -0.5f, 0, 0, 0, 0});
    // Steering turns by speed x wheel per update.
    ms.r = 0;
    ms.x = 1;
    call(ksMotion::driveCallback, KSMOT_UPDATE, 1.0, ms);
    EXPECT_NEAR(pos()[3], 0.5f, 1e-5);
    ms = Mouse();
    ms.m = 1;
    call(ksMotion::driveCallback, KSMOT_UPDATE, 1.5, ms);
    // The middle button stops the car outright.
    EXPECT_EQ(mot->st.driveSpeed, 0.0f);
}

TEST_F(Models, UFOTurnsAtFixedRates)
{
    struct Case {
        int l, m;
        float dh, moved;
    } cases[] = {{0, 0, 40 * 0.033f, 0}, {0, 1, 5 * 40 * 0.033f, 0}, {1, 1, 40 * 0.033f, 5 * 30 * 0.033f}};
    for (const Case &c : cases) {
        start(0, 0, 0, 100, 0, 0);
        call(ksMotion::UFOCallback, KSMOT_RESET, 0.0);
        Mouse ms;
        ms.x = 1;
        ms.l = c.l;
        ms.m = c.m;
        // The step is the same whatever time passed.
        call(ksMotion::UFOCallback, KSMOT_UPDATE, 10.0, ms);
        std::vector<float> p = pos();
        EXPECT_NEAR(p[3], 100 - c.dh, 1e-4) << c.l << c.m;
        EXPECT_NEAR(std::hypot(p[0], p[1]), c.moved, 1e-4);
    }
}

TEST_F(Models, WarpFollowsTheMouseOverItsRegion)
{
    start(0, 0, 100, 0, 0, 0);
    // The region runs from -100 to 300 on x and from -50 to 50 on y, so mouse -1 maps to the low
    // corner (-100, -50) and mouse 0 to the centre (100, 0).
    mot->setProp(KSMOT_XMIN, -100);
    mot->setProp(KSMOT_XMAX, 300);
    mot->setProp(KSMOT_YMIN, -50);
    mot->setProp(KSMOT_YMAX, 50);
    call(ksMotion::warpCallback, KSMOT_RESET, 0.0);
    Mouse ms;
    ms.x = ms.y = -1;
    ms.l = 1;
    call(ksMotion::warpCallback, KSMOT_UPDATE, 0.5, ms);
    // Left lowers z from 100 to 70; right and middle together raise it to 220.
    expectNear(pos(), {-100, -50, 70, 0, 0, 0});
    ms.x = ms.y = 0;
    ms.l = 0;
    ms.r = ms.m = 1;
    call(ksMotion::warpCallback, KSMOT_UPDATE, 1.0, ms);
    expectNear(pos(), {100, 0, 220, 0, 0, 0});
}

TEST_F(Models, FlySpeedLimits)
{
    start(0, 0, 0, 0, 0, 0);
    call(ksMotion::flyCallback, KSMOT_INIT, 0.0);
    // Init sets the speed to 30. Holding left raises it to the cap of 1000, and holding right
    // lowers it to the floor of 1.
    EXPECT_EQ(mot->st.flySpeed, 30.0f);
    Mouse ms;
    ms.l = 1;
    for (int i = 1; i <= 2000; i++)
        call(ksMotion::flyCallback, KSMOT_UPDATE, i * 0.01, ms);
    EXPECT_EQ(mot->st.flySpeed, 1000.0f);
    ms.l = 0;
    ms.r = 1;
    for (int i = 1; i <= 2000; i++)
        call(ksMotion::flyCallback, KSMOT_UPDATE, 20 + i * 0.01, ms);
    EXPECT_EQ(mot->st.flySpeed, 1.0f);
    // The middle button freezes the aircraft.
    const std::vector<float> before = pos();
    ms.r = 0;
    ms.m = 1;
    call(ksMotion::flyCallback, KSMOT_UPDATE, 50.0, ms);
    EXPECT_EQ(pos(), before);
    // The middle button keeps the position but still records the time, so the next step's interval
    // starts from 50.
    EXPECT_EQ(mot->lastTime, 50.0);
}

TEST_F(Models, InvalidEventsAndMissingMotion)
{
    const ksMotionFunc fns[] = {ksMotion::spinCallback, ksMotion::driveCallback, ksMotion::UFOCallback,
                                ksMotion::warpCallback, ksMotion::flyCallback};
    const char *names[] = {"Spin", "Drive", "UFO", "Warp", "FLY"};
    for (int i = 0; i < 5; i++) {
        // Reason 9 is not a known event: each model returns -1 and names itself in the message; a
        // null motion gets -1 as well.
        std::string out = captureStdout([&] { EXPECT_EQ(call(fns[i], 9, 0.0), -1); });
        EXPECT_NE(out.find(std::string(names[i]) + " Model: Invalid Callback event"), std::string::npos) << out;
        s_ksMotionCallbackStruct cb = {KSMOT_UPDATE, 0, 0, 0, 0, 0, 0.0, nullptr, nullptr};
        out = captureStdout([&] { EXPECT_EQ(fns[i](&cb), -1); });
        EXPECT_NE(out.find(std::string(names[i]) + " Model: Null ksMotion"), std::string::npos) << out;
    }
}

// Level flight over a round earth stays level in the local frame.
TEST_F(Models, FlyStaysLevelOverASphere)
{
    ksDbm *dbm = nullptr;
    captureStdout([&] { dbm = ksNewDbm(); });
    ASSERT_NE(dbm, nullptr);
    ksProp(dbm, KSDBM_SHAPE, KSDBM_SPHERICAL);
    ksDbmEllipsoid(dbm, 1000, -1, -1);
    ksMotion::flat_db = 0;
    double x, y, z;
    // A point at latitude 30, longitude 20 and elevation 10 on a sphere of radius 1000, with
    // flat_db 0 so the fly model follows the curved earth.
    dbm->LLEtoXYZ(30, 20, 10, &x, &y, &z);
    ksPosition at;
    at.set(x, y, z, 0.0, 0.0, 0.0);
    mot->setInitPos(&at);
    call(ksMotion::flyCallback, KSMOT_INIT, 0.0);
    call(ksMotion::flyCallback, KSMOT_RESET, 0.0);
    for (int i = 1; i <= 100; i++)
        call(ksMotion::flyCallback, KSMOT_UPDATE, i * 0.03);
    double px, py, pz, h, p, r;
    mot->posValue().get(&px, &py, &pz, &h, &p, &r);
    pfMatrix att;
    pfMakeEulerMat(att, static_cast<float>(h), static_cast<float>(p), static_cast<float>(r));
    float up[3];
    dbm->getUpVec(px, py, pz, up);
    // Rows 1 and 0 of the attitude matrix are the forward and side axes; a dot product of near
    // zero with local up means no pitch and no roll.
    const float fwdUp = att.mat[1][0] * up[0] + att.mat[1][1] * up[1] + att.mat[1][2] * up[2];
    const float sideUp = att.mat[0][0] * up[0] + att.mat[0][1] * up[1] + att.mat[0][2] * up[2];
    // The attitude is the one of the point before the last step of 1.5
    // over a radius of 1010: off by that angle at most.
    EXPECT_NEAR(fwdUp, 0.0f, 2e-3) << "pitch against local up";
    EXPECT_NEAR(sideUp, 0.0f, 2e-3) << "roll against local up";
    double lat, lng, elev;
    dbm->XYZtoLLE(px, py, pz, &lat, &lng, &elev);
    EXPECT_GT(lat, 30.0); // flew north
    ksDelete(dbm);
}

} // namespace
