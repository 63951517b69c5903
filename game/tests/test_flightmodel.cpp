// The player's flight model on the fixture world, frame by frame through
// its motion callback, with explicit mouse, buttons, time and frame time,
// in one process so that both isectors answer in the frame they run.
#include "flighttest.h"

#include "ksdis.h"

#include <cmath>
#include <malloc.h>
#include <type_traits>

namespace test_flightmodel {

// What reached the controller's collision rule, in the child that flies.
struct CollisionLog {
    // Each call that reaches the wrapper below adds to calls. object and cls are overwritten on
    // every call, so they hold the arguments of the latest one. firstAt stays -1 until the first
    // call, which sets it to gApp->now.
    int calls = 0;
    ksObject *object = nullptr;
    unsigned cls = 0;
    double firstAt = -1;
};
// The only log. The wrapper below writes it, and the obstacle test reads all four fields.
CollisionLog collisions;

} // namespace test_flightmodel

// The controller's collision rule, recorded on its way (the test program
// is linked with --wrap for it). The linker wraps a mangled name: should
// the rule's signature change, this stops the build instead of leaving the
// rule unwrapped and the log empty.
static_assert(std::is_same_v<decltype(&zarvo::collision), void (zarvo::*)(ksObject *, unsigned)>,
              "game/CMakeLists.txt wraps _ZN5zarvo9collisionEP8ksObjectj");
// Under the linker's --wrap, this symbol resolves to the controller's own rule. The object comes
// first as self because a member function takes its object as a hidden first argument.
extern "C" void __real__ZN5zarvo9collisionEP8ksObjectj(zarvo *self, ksObject *obj, unsigned cls);
// Under --wrap, every call to the mangled rule is linked here instead, so the log sees each
// collision the controller is given.
extern "C" void __wrap__ZN5zarvo9collisionEP8ksObjectj(zarvo *self, ksObject *obj, unsigned cls)
{
    test_flightmodel::CollisionLog &log = test_flightmodel::collisions;
    // The old count is compared before the increment, so only the call that finds it at 0 stamps
    // firstAt. Later calls only count.
    if (log.calls++ == 0)
        log.firstAt = gApp->now;
    log.object = obj;
    log.cls = cls;
    // The real rule still runs after logging, so the flight behaves as it would unwrapped.
    __real__ZN5zarvo9collisionEP8ksObjectj(self, obj, cls);
}

namespace test_flightmodel {

namespace {

using flightworld::Frame;
using flightworld::kGround;
using flightworld::newPlane;
using flightworld::step;
using flighttest::flying;
using flighttest::inWorld;
using flighttest::place;
using flighttest::where;

// The standing height of the type coded 0x11: its location is this far above the ground's height
// while it is on the ground.
constexpr float kFokkerGear = 1.65f;

TEST(FlightModel, StandsOnTheGroundAtItsStart)
{
    inWorld([] {
        // A tail-dragger sits nose-up by its rest pitch on the ground's
        // height, not on the height above it; the Fe2b level.
        ksAirPlane *plane = newPlane(0x11);
        // where gives the location and attitude as one vector. The tests read index 2 as height
        // and index 4 as pitch.
        std::vector<float> at = where(plane);
        EXPECT_NEAR(at[2], kGround + kFokkerGear, 1e-3);
        EXPECT_NEAR(at[4], 15.0f, 1e-3);
        EXPECT_EQ(plane->planeParams->flightState, KS_PLANE_GROUND);
        step(plane);
        at = where(plane);
        EXPECT_NEAR(at[2], kGround + kFokkerGear, 1e-3);
        // After one frame on the ground the pitch is no longer the bare 15 degrees but 15 × 0.33 ×
        // 3 = 14.85.
        EXPECT_NEAR(at[4], 15.0f * 0.33f * 3.0f, 1e-3);
        plane = newPlane(0x100);
        at = where(plane);
        EXPECT_NEAR(at[2], kGround + 1.1f, 1e-3);
        EXPECT_NEAR(at[4], 0.0f, 1e-3);
    });
}

// KSMOT_INIT takes a plane set flying at 800 m back to standing at its start, and it records the
// callback's time. A reason with no case returns 0 as well, but only prints the warning and leaves
// the location alone.
TEST(FlightModel, InitPlacesTheAircraftAndAnUnknownReasonIsWarnedOf)
{
    inWorld([] {
        ksAirPlane *plane = newPlane(0x11);
        // The arguments are x, y, height, then heading, pitch and roll in degrees, then the speed
        // factor.
        flying(plane, 0, -3000, 800, 0, 0, 0, 0.5f);
        s_ksMotionCallbackStruct cb = {};
        cb.motion = plane->motion;
        cb.time = 12.5;
        cb.reason = KSMOT_INIT;
        EXPECT_EQ(ksAirPlane::motionModelCb(&cb), 0);
        EXPECT_NEAR(where(plane)[2], kGround + kFokkerGear, 1e-3);
        EXPECT_EQ(plane->planeParams->flightState, KS_PLANE_GROUND);
        EXPECT_EQ(plane->planeParams->time, 12.5);
        cb.reason = 9;
        const std::string out = pftest::captureStdout([&] { EXPECT_EQ(ksAirPlane::motionModelCb(&cb), 0); });
        EXPECT_NE(out.find("My Motion Model: Invalid Callback event"), std::string::npos) << out;
        EXPECT_NEAR(where(plane)[2], kGround + kFokkerGear, 1e-3);
    });
}

TEST(FlightModel, ThrottleMovesThreeHundredthsAFrameWithinZeroToOneAndIsZeroInTheDive)
{
    inWorld([] {
        ksAirPlane *plane = newPlane(0x11);
        ksPlaneParameters &p = *plane->planeParams;
        Frame f;
        f.left = 1;
        for (int i = 1; i <= 40; i++) {
            step(plane, f);
            // With the left button held, the throttle after frame i is min(1, 0.03·i): frame 33
            // gives 0.99, and frame 34 would give 1.02, which is clamped to 1.
            ASSERT_NEAR(p.throttle, std::min(1.0f, 0.03f * i), 1e-5) << "frame " << i;
        }
        // The left button wins over the right.
        f.right = 1;
        step(plane, f);
        EXPECT_EQ(p.throttle, 1.0f);
        f.left = 0;
        // The right button alone takes 0.03 a frame off and floors at 0, again by frame 34.
        for (int i = 1; i <= 40; i++) {
            step(plane, f);
            ASSERT_NEAR(p.throttle, std::max(0.0f, 1.0f - 0.03f * i), 1e-5) << "frame " << i;
        }
        flying(plane, 0, -3000, 1500, 0, 0, 0, 0.8f);
        // Once the state is diving, one frame zeroes the throttle even with the left button still
        // held.
        p.flightState = KS_PLANE_DIVING;
        f = Frame();
        f.left = 1;
        step(plane, f);
        EXPECT_EQ(p.throttle, 0.0f);
    });
}

TEST(FlightModel, FuelBurnsByLevelAndRunsOutOnce)
{
    inWorld([] {
        float burnt[3];
        // Each level gets a fresh plane that climbs under full throttle for 100 frames. burnt is
        // what left its tank, out of a full 1.
        for (int level = 0; level < 3; level++) {
            gApp->selection.level = level;
            ksAirPlane *plane = newPlane(0x11);
            Frame f;
            f.left = 1;
            for (int i = 0; i < 100; i++)
                step(plane, f);
            burnt[level] = 1.0f - plane->planeParams->fuel;
        }
        EXPECT_EQ(burnt[0], 0.0f);
        EXPECT_GT(burnt[1], 0.0f);
        EXPECT_NEAR(burnt[2], 2.0f * burnt[1], 1e-5f);

        ksAirPlane *plane = newPlane(0x11);
        ksPlaneParameters &p = *plane->planeParams;
        // Bit 0x400000 of the plane's DIS appearance is set while the engine has fuel.
        EXPECT_EQ(ksGetDISAppearance(plane->model, 0x400000), 0x400000);
        Frame f;
        f.left = 1;
        for (int i = 0; i < 10; i++)
            step(plane, f);
        // Ten frames of full throttle first, so that the plane is running when the tank empties.
        p.fuel = 1e-6f; // gone in the next frame
        // The fuel message is only printed at debug level. The level is put back to warnings after
        // the capture.
        ksNotifyLevel(KS_NFY_DEBUG);
        const std::string out = pftest::captureStdout([&] {
            for (int i = 0; i < 20; i++) {
                step(plane, f);
                // With the tank empty, a held left button no longer raises the throttle in any of
                // the 20 frames.
                ASSERT_EQ(p.throttle, 0.0f) << "frame " << i;
            }
        });
        ksNotifyLevel(KS_NFY_WARN);
        EXPECT_LE(p.fuel, 0.0f);
        size_t n = 0;
        // The message is counted over all 20 frames. It must appear once, not once a frame.
        for (size_t at = out.find("Out of fuel."); at != std::string::npos; at = out.find("Out of fuel.", at + 1))
            n++;
        EXPECT_EQ(n, 1u) << out;
        EXPECT_EQ(ksGetDISAppearance(plane->model, 0x400000), 0) << "the power plant is off";
    });
}

TEST(FlightModel, SpeedFactorStepsAreSmallAndNeverAboveOne)
{
    inWorld([] {
        ksAirPlane *plane = newPlane(0x11);
        ksPlaneParameters &p = *plane->planeParams;
        // Full throttle from standing, then the throttle cut in flight,
        // then a dive whose thrust grows without bound.
        Frame f;
        f.left = 1;
        f.my = -0.1f;
        float last = p.speedFactor;
        // The check ends early if the plane dies. last carries over between calls, so the step
        // limit also holds across each change of situation.
        auto check = [&](int frames, const Frame &fr) {
            for (int i = 0; i < frames && !plane->dead; i++) {
                step(plane, fr);
                ASSERT_LE(std::fabs(p.speedFactor - last), 0.007f + 1e-6f) << "frame " << i;
                ASSERT_LE(p.speedFactor, 1.0f);
                last = p.speedFactor;
            }
        };
        check(600, f);
        EXPECT_GT(p.speedFactor, 0.5f);
        // The plane is moved into the air at 1500 m with the nose 30 degrees down, keeping its
        // current speed factor so that the next step is measured from it.
        flying(plane, -2000, -3000, 1500, 0, -30, 0, p.speedFactor);
        check(200, Frame());
        p.flightState = KS_PLANE_DIVING;
        check(2000, Frame());
        EXPECT_EQ(p.speedFactor, 1.0f) << "the dive's thrust pushes it to its cap";
    });
}

// Full throttle with the pointer 5 % below the centre: every type leaves
// level ground at 20, 30 and 60 frames a second.
TEST(FlightModel, EveryTypeTakesOffAtEveryFrameRate)
{
    inWorld([] {
        for (const flightworld::PlaneType &t : flightworld::kPlaneTypes) {
            for (float fps : {20.0f, 30.0f, 60.0f}) {
                flightworld::frameRate(fps);
                ksAirPlane *plane = newPlane(t.code);
                ksPlaneParameters &p = *plane->planeParams;
                Frame f;
                f.left = 1;
                f.my = -0.1f;
                // Each run gets 120 s of game time to leave the ground: 2400, 3600 and 7200 frames
                // at 20, 30 and 60 fps.
                const int frames = static_cast<int>(fps * 120);
                int i = 0;
                while (i < frames && p.flightState == KS_PLANE_GROUND) {
                    step(plane, f);
                    i++;
                }
                EXPECT_EQ(p.flightState, KS_PLANE_FLYING) << t.name << " at " << fps << " fps";
                // And it climbs away.
                for (int k = 0; k < fps * 10; k++)
                    step(plane, f);
                EXPECT_EQ(p.flightState, KS_PLANE_FLYING) << t.name << " at " << fps << " fps";
                // After a further 10 s of frames, the plane must still be flying and at least 20 m
                // above the ground.
                EXPECT_GT(where(plane)[2], kGround + 20.0f) << t.name << " at " << fps << " fps";
            }
        }
    });
}

TEST(FlightModel, SlowFlightStallsAndOnlyANoseDownDiveRecovers)
{
    inWorld([] {
        ksAirPlane *plane = newPlane(0x11);
        ksPlaneParameters &p = *plane->planeParams;
        // At speed factor 0.15 in level flight, one frame is enough to stall, and the stall fixes
        // the vertical velocity at -4.
        flying(plane, 0, -3000, 800, 0, 0, 0, 0.15f);
        step(plane);
        EXPECT_EQ(p.flightState, KS_PLANE_STALLED);
        EXPECT_EQ(p.velocity[2], -4.0f);
        // Level or 40 degrees nose down it stays stalled; 50 degrees down
        // it flies again.
        struct Case {
            float pitch;
            int state;
        } cases[] = {{0, KS_PLANE_STALLED}, {-40, KS_PLANE_STALLED}, {-50, KS_PLANE_FLYING}};
        for (const Case &c : cases) {
            // place resets only the attitude at the same spot. The state is forced back to stalled
            // so each pitch is judged on its own frame.
            place(plane, 0, -3000, 800, 0, c.pitch, 0);
            p.flightState = KS_PLANE_STALLED;
            step(plane);
            EXPECT_EQ(p.flightState, c.state) << c.pitch;
        }
    });
}

TEST(FlightModel, ADiveToDestructionExplodesOnlyBelowTheGround)
{
    inWorld([] {
        ksAirPlane *plane = newPlane(0x11);
        ksPlaneParameters &p = *plane->planeParams;
        flying(plane, -2000, -3000, 300, 0, 0, 0, 0.8f);
        p.flightState = KS_PLANE_DIVING;
        // The scream height is set 80 m above the ground so the dive passes it before impact.
        plane->screamHeight = kGround + 80;
        int frames = 0;
        float lowest = 1e9f;
        // The loop is bounded at 3000 frames. While the plane is alive its pitch never goes below
        // -30 degrees, and its lowest height is tracked.
        while (!plane->dead && frames < 3000) {
            step(plane);
            frames++;
            if (!plane->dead) {
                lowest = std::min(lowest, where(plane)[2]);
                ASSERT_GE(where(plane)[4], -30.0f - 1e-3f);
            }
        }
        EXPECT_EQ(plane->dead, 1);
        EXPECT_EQ(p.flightState, KS_PLANE_CRASHED);
        EXPECT_GE(lowest, kGround) << "it explodes in the frame it is first below the ground";
        // The final position is below the ground while every live frame was at or above it, so the
        // crash happens in the first frame below the ground.
        EXPECT_LT(p.position[2], kGround);
        EXPECT_GT(plane->diveThrust, 0.0f);
    });
}

// Positions go through the one scratch position and every vector is a
// local: frames in the air and on the ground take no memory, from the
// framework's arenas or the heap.
TEST(FlightModel, FlyingAllocatesNothing)
{
    inWorld([] {
        ksAirPlane *plane = newPlane(0x11);
        Frame f;
        f.left = 1;
        f.my = -0.1f;
        f.mx = 0.2f;
        auto frames = [&] {
            for (int i = 0; i < 300; i++)
                step(plane, f);
        };
        // The first 300 frames take off and settle. Only the second 300 are measured, against both
        // the framework's allocation count and malloc's in-use bytes (mallinfo2().uordblks).
        frames();
        const int bytes = ksGetAllocBytes();
        const size_t heap = mallinfo2().uordblks;
        frames();
        EXPECT_EQ(ksGetAllocBytes(), bytes);
        EXPECT_EQ(mallinfo2().uordblks, heap);
        EXPECT_NE(plane->planeParams->flightState, KS_PLANE_GROUND) << "the frames were flown";
    });
}

TEST(FlightModel, TouchDownLandsSinksOrExplodes)
{
    inWorld([] {
        struct Case {
            const char *what;
            float x, y, pitch, roll;
            int state, dead;
        } cases[] = {
            {"gentle on the ground", -2000, -3000, 0, 0, KS_PLANE_GROUND, 0},
            {"banked 45 degrees", -2000, -3000, 0, 45, KS_PLANE_CRASHED, 1},
            {"descending at 35 degrees", -2000, -3000, -35, 0, KS_PLANE_CRASHED, 1},
            {"on the pool", 1200, 0, 0, 0, KS_PLANE_SUNK, 0},
        };
        for (const Case &c : cases) {
            ksAirPlane *plane = newPlane(0x11);
            ksPlaneParameters &p = *plane->planeParams;
            // Only the pool case has a positive x, so it alone is measured against the pool's
            // height.
            const float ground = c.x > 0 ? flightworld::kPoolZ : kGround;
            // Each plane starts 0.05 m above its standing height with speed factor 0.7. Setting
            // groundHeight makes the next frame count as touching down.
            flying(plane, c.x, c.y, ground + kFokkerGear + 0.05f, 0, c.pitch, c.roll, 0.7f);
            plane->groundHeight = ground + kFokkerGear;
            step(plane);
            EXPECT_EQ(p.flightState, c.state) << c.what;
            EXPECT_EQ(plane->dead, c.dead) << c.what;
            // A dead plane's location is not checked. The survivors must end exactly at their
            // standing height.
            if (!c.dead) {
                EXPECT_NEAR(where(plane)[2], ground + kFokkerGear, 1e-3) << c.what;
            }
        }
    });
}

TEST(FlightModel, NoGroundBelowSixHundredMetresIsACrashAtZero)
{
    inWorld([] {
        ksAirPlane *plane = newPlane(0x11);
        // At (2200, 2200) and 300 m, one frame puts the height to 0 and the state to crashed.
        flying(plane, 2200, 2200, 300, 0, 0, 0, 0.8f);
        step(plane);
        EXPECT_EQ(where(plane)[2], 0.0f);
        EXPECT_EQ(plane->planeParams->flightState, KS_PLANE_CRASHED);
    });
}

TEST(FlightModel, TheWorldEndsAtFortyFourHundredAndTwoThousandUp)
{
    inWorld([] {
        ksAirPlane *plane = newPlane(0x11);
        flying(plane, 4500, -4500, 2100, 0, 0, 0, 0.8f);
        step(plane);
        std::vector<float> at = where(plane);
        // x and y are clamped to ±4400 and the height to 2000 in the same frame.
        EXPECT_EQ(at[0], 4400.0f);
        EXPECT_EQ(at[1], -4400.0f);
        EXPECT_EQ(at[2], 2000.0f);
        // Starting just inside the corner and climbing at heading 45 and pitch 20 for 60 frames
        // still ends on the clamped values.
        flying(plane, -4399, 4399, 1990, 45, 20, 0, 1.0f);
        for (int i = 0; i < 60; i++)
            step(plane);
        at = where(plane);
        EXPECT_EQ(at[0], -4400.0f);
        EXPECT_EQ(at[1], 4400.0f);
        EXPECT_EQ(at[2], 2000.0f);
    });
}

TEST(FlightModel, ObstaclesCountOnlyAfterTheFirstTenSeconds)
{
    inWorld([] {
        // Standing 6 m before the wall, facing it.
        const float at[6] = {0, flightworld::kWallY - 6, kGround, 0, 0, 0};
        // This overload of newPlane takes an explicit starting location and attitude.
        ksAirPlane *plane = newPlane(0x11, at);
        const double start = gApp->now;
        // Frames run until 9.9 s of game time have passed, with no collision reported even though
        // the wall is only 6 m ahead.
        while (gApp->now < start + 9.9)
            step(plane);
        EXPECT_EQ(collisions.calls, 0);
        while (gApp->now < start + 10.2)
            step(plane);
        EXPECT_GT(collisions.calls, 0);
        // The first report comes after the 10 s mark, and it names the wall object and its class.
        EXPECT_GT(collisions.firstAt, start + 10.0);
        EXPECT_EQ(collisions.object, ksFindObj("Wall"));
        EXPECT_EQ(collisions.cls, static_cast<unsigned>(flightworld::kWallClass));
        EXPECT_EQ(plane->started, 1);
    });
}

} // namespace

} // namespace test_flightmodel
