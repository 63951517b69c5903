// The player's aircraft on the fixture world: damage and score, the ends
// of a flight, a missing part, and what it publishes over DIS on the
// loopback network, read by the DIS library's remote-entity table.
#include "flighttest.h"

#include "dis.h"
#include "disoutbentity.h"
#include "ksdis.h"
#include "tndtest.h"

#include <cmath>
#include <sched.h>
#include <unistd.h>

namespace test_airplane {

namespace {

using flightworld::Frame;
using flightworld::newPlane;
using flightworld::step;
using flighttest::flying;
using flighttest::inWorld;

TEST(AirPlane, HitsAddDamageWithinLimitsAndNotWhenDead)
{
    inWorld([] {
        ksAirPlane *plane = newPlane(0x11);
        ksPlaneParameters &p = *plane->planeParams;
        struct Case {
            int points, kind, total;
            float damage;
        } cases[] = {{-20, -1, 0, 0.0f}, {5, 1, 5, 0.2f},  {-20, -1, 0, 0.0f},
                     {24, 0, 24, 0.96f}, {1, 1, 25, 1.0f}, {30, 1, 55, 1.0f}};
        for (const Case &c : cases) {
            plane->hit(c.points, c.kind);
            EXPECT_EQ(p.damagePoints, c.total) << c.points;
            EXPECT_FLOAT_EQ(p.damage, c.damage) << c.points;
        }
        plane->dead = 1;
        plane->hit(-20, -1);
        plane->hit(10, 1);
        EXPECT_EQ(p.damagePoints, 55);
    });
}

TEST(AirPlane, ScoreCountsNothingOnceOrTwiceByLevel)
{
    inWorld([] {
        ksAirPlane *plane = newPlane(0x11);
        for (int level : {0, 1, 2}) {
            gApp->selection.level = level;
            plane->score = 100;
            plane->addScore(30);
            EXPECT_EQ(plane->score, 100 + 30 * level) << level;
        }
    });
}

TEST(AirPlane, ADiveOnTheGroundExplodesAtOnce)
{
    inWorld([] {
        ksAirPlane *plane = newPlane(0x11);
        plane->diveAndExplode();
        EXPECT_EQ(plane->planeParams->flightState, KS_PLANE_CRASHED);
        EXPECT_EQ(plane->dead, 1);
        // Reset brings it back to the start, whole.
        plane->reset();
        plane->resetMotionModel(nullptr);
        EXPECT_EQ(plane->planeParams->flightState, KS_PLANE_GROUND);
        EXPECT_EQ(plane->dead, 0);
        EXPECT_EQ(plane->planeParams->fuel, 1.0f);
        EXPECT_EQ(plane->planeParams->rounds, gApp->planes[0].rounds);
    });
}

TEST(AirPlane, AModelWithoutItsTailplaneEndsTheProgram)
{
    std::string out;
    flighttest::Run run;
    run.data.dropParts = {"FokkerDCS/tailh"};
    run.out = &out;
    run.status = 255;
    inWorld([] { newPlane(0x11); }, run);
    EXPECT_NE(out.find("Cannot find tailh object."), std::string::npos) << out;
}

// The angle of the rotation from one orientation to another, degrees.
double angleBetween(const double a[3][3], const double b[3][3])
{
    double trace = 0;
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            trace += a[k][i] * b[k][i];
    const double c = std::max(-1.0, std::min(1.0, (trace - 1.0) / 2.0));
    return std::acos(c) * 180.0 / M_PI;
}

// What the aircraft published, heard on the loopback DIS port by the
// remote-entity table, in the child; the verdicts go back through the
// child's status.
struct Heard {
    double time;
    double dcm[3][3];
    DtDirectedRotRate rate;
    DtDeadReckonTypes algorithm;
};

double gameTime(void *)
{
    return gApp->now;
}

// Each PDU's rates must carry its orientation towards the next PDU's, in
// a steady banked turn, a pull-up and a roll alike. The PDUs also carry
// the type of the Fokker D VII, the first 7 characters of a 10-character
// host name and the power-plant bit.
TEST(AirPlane, PublishesItsTypeMarkingAndRatesThatTurnItTheWayItTurns)
{
    struct Motion {
        const char *what;
        float roll, mx, my;
    } motions[] = {{"a banked turn", 40, 0, 0}, {"a pull-up", 0, 0, -0.3f}, {"a roll", 0, 0.3f, 0}};
    for (const Motion &m : motions) {
        SCOPED_TRACE(m.what);
        flighttest::Run run;
        run.disPort = plFreeLocalPort();
        run.before = [] {
            // A host name of 10 characters, in a name space of this child's.
            if (unshare(CLONE_NEWUTS) != 0 || sethostname("zarvohost1", 10) != 0)
                fprintf(stderr, "cannot set a host name here\n");
        };
        const int port = run.disPort;
        inWorld(
            [port, m] {
                char host[64] = {};
                gethostname(host, sizeof host - 1);
                const bool named = std::string(host) == "zarvohost1";
                ksAddFunc(ksGetDIS(), KSDIS_TIME_FUNC, reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(gameTime)),
                          nullptr);
                ksProp(ksGetDIS(), KSDIS_ROT_THRES, 1.0f);
                // The aircraft's own reckoning follows a steady motion well:
                // a tight translation threshold has it heard often enough
                // to judge the rates of many PDUs.
                ksProp(ksGetDIS(), KSDIS_TRANS_THRES, 0.02f);
                ksProp(ksGetDIS(), KSDIS_STATE, static_cast<float>(KSDIS_SEND));
                ksAirPlane *plane = newPlane(0x11, flightworld::kRunway, 1);
                // The framework does not run the motion: the test does,
                // frame by frame.
                ksProp(plane->motion, KSMOT_STATE, 0.0f);
                flying(plane, -2000, -3000, 1000, 30, 0, m.roll, 0.8f);
                Frame f;
                f.mx = m.mx;
                f.my = m.my;
                auto frame = [&] {
                    step(plane, f);
                    ksSyncFrame();
                    ksFrame();
                };
                // Heard from the first PDU in flight on.
                for (int i = 0; i < 5; i++)
                    frame();
                DtExerciseConn conn(port, 1, 99, 99);
                DtRva table(&conn, 0);
                std::vector<Heard> heard;
                for (int i = 0; i < 150; i++) {
                    frame();
                    conn.drainInput(0.05, 100);
                    DtDraEntity *e = table.first();
                    if (e && (heard.empty() || memcmp(heard.back().dcm, e->pduDcm, sizeof e->pduDcm) != 0)) {
                        Heard h;
                        h.time = gApp->now;
                        DtDcmCopy(e->pduDcm, h.dcm);
                        h.rate = e->rotRate;
                        h.algorithm = e->drAlgorithm;
                        heard.push_back(h);
                    }
                }
                ASSERT_NE(table.first(), nullptr) << "nothing heard on port " << port;
                const DtEntityStatePdu &pdu = table.first()->lastPdu;
                EXPECT_STREQ(pdu.entityType().string(), DtEntityType(1, 2, 0, 0, 0, 0, 1).string());
                if (named) {
                    EXPECT_STREQ(pdu.markingText(), "zarvoho");
                }
                EXPECT_EQ(pdu.appearance() & 0x400018u, 0x400000u);

                ASSERT_GE(heard.size(), 10u) << m.what;
                EXPECT_GT(angleBetween(heard.front().dcm, heard.back().dcm), 20.0) << m.what;
                int towards = 0;
                for (size_t i = 0; i + 1 < heard.size(); i++) {
                    double reckoned[3][3];
                    DtDeadReckonOrientation(heard[i + 1].time - heard[i].time, heard[i].algorithm, heard[i].dcm,
                                            heard[i].rate, reckoned);
                    towards += angleBetween(reckoned, heard[i + 1].dcm) < angleBetween(heard[i].dcm, heard[i + 1].dcm);
                }
                // Wraps of an angle and the rates' hold rule may cost a PDU
                // or two; turning the wrong way costs them all.
                EXPECT_GE(towards, 0.9 * (heard.size() - 1)) << m.what << ": " << towards << " of " << heard.size() - 1;
                // The station closes its exercise, as the game does leaving play.
                ksProp(ksGetDIS(), KSDIS_STATE, static_cast<float>(KSDIS_OFF));
            },
            run);
    }
}

// The velocity an aircraft publishes is the one it moves at: its position's
// change per second, within 1 %, level, turning and pulling up, at 20, 30
// and 60 frames a second.
TEST(AirPlane, PublishesTheVelocityItMovesAt)
{
    flighttest::Run run;
    run.disPort = plFreeLocalPort();
    inWorld(
        [] {
            ksProp(ksGetDIS(), KSDIS_STATE, static_cast<float>(KSDIS_SEND));
            struct Motion {
                const char *what;
                float roll, my;
            } motions[] = {{"level", 0, 0}, {"a banked turn", 40, 0}, {"a pull-up", 0, -0.3f}};
            for (float fps : {20.0f, 30.0f, 60.0f}) {
                flightworld::frameRate(fps);
                for (const Motion &m : motions) {
                    ksAirPlane *plane = newPlane(0x11, flightworld::kRunway, 1);
                    ksProp(plane->motion, KSMOT_STATE, 0.0f);
                    flying(plane, -2000, -3000, 1000, 30, 0, m.roll, 0.6f);
                    Frame f;
                    f.my = m.my;
                    for (int i = 0; i < fps / 2; i++)
                        step(plane, f);
                    for (int i = 0; i < fps; i++) {
                        const std::vector<float> before = flighttest::where(plane);
                        step(plane, f);
                        const std::vector<float> after = flighttest::where(plane);
                        double v[3], moved[3];
                        ASSERT_EQ(ksGetDISVelocity(plane->model, &v[0], &v[1], &v[2]), 0);
                        for (int k = 0; k < 3; k++)
                            moved[k] = (static_cast<double>(after[k]) - before[k]) * fps;
                        const double speed = std::hypot(moved[0], moved[1], moved[2]);
                        ASSERT_GT(speed, 10.0) << m.what;
                        ASSERT_LT(std::hypot(v[0] - moved[0], v[1] - moved[1], v[2] - moved[2]), 0.01 * speed)
                            << m.what << " at " << fps << " frames a second, frame " << i << ": published "
                            << std::hypot(v[0], v[1], v[2]) << " m/s, moved at " << speed;
                    }
                }
            }
            ksProp(ksGetDIS(), KSDIS_STATE, static_cast<float>(KSDIS_OFF));
        },
        run);
}

// Straight and level at a constant throttle, 60 frames a second: the
// aircraft is heard at most 5 times a second, and a receiver's reckoning
// of it stays within the translation threshold (1 m) of where it is.
TEST(AirPlane, StraightLevelFlightIsHeardAtMostFiveTimesASecond)
{
    flighttest::Run run;
    run.disPort = plFreeLocalPort();
    const int port = run.disPort;
    inWorld(
        [port] {
            ksAddFunc(ksGetDIS(), KSDIS_TIME_FUNC, reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(gameTime)),
                      nullptr);
            ksProp(ksGetDIS(), KSDIS_STATE, static_cast<float>(KSDIS_SEND));
            flightworld::frameRate(60.0f);
            ksAirPlane *plane = newPlane(0x11, flightworld::kRunway, 1);
            ksProp(plane->motion, KSMOT_STATE, 0.0f);
            flying(plane, -2000, -3000, 1000, 30, 0, 0, 0.6f);
            auto frame = [&] {
                step(plane);
                ksSyncFrame();
                ksFrame();
            };
            for (int i = 0; i < 60; i++)
                frame();
            DtExerciseConn conn(port, 1, 99, 99);
            DtRva table(&conn, 0);
            const DtOutbound *truth = disOutbEntity::findOutbEntityObject(plane->model)->publisher;
            ASSERT_NE(truth, nullptr);
            const double first = gApp->now;
            int heard = 0;
            double worst = 0.0, heardAt = -1.0;
            // Compared where the publisher judged it: after its tick, before
            // the frame moves the model on.
            for (int i = 0; i < 600; i++) {
                step(plane);
                ksSyncFrame();
                conn.drainInput(0.05, 100);
                if (DtDraEntity *e = table.first()) {
                    if (e->lastUpdateTime != heardAt) {
                        heardAt = e->lastUpdateTime;
                        heard++;
                    }
                    e->deadReckon(gApp->now);
                    worst = std::max(worst, std::sqrt(DtDistSqr(e->drPosition, truth->location)));
                }
                ksFrame();
            }
            const double seconds = gApp->now - first;
            ASSERT_NE(table.first(), nullptr) << "nothing heard on port " << port;
            EXPECT_EQ(plane->planeParams->flightState, KS_PLANE_FLYING);
            EXPECT_NEAR(flighttest::where(plane)[2], 1000.0f, 20.0f) << "level";
            EXPECT_LE(heard, 5.0 * seconds) << "in " << seconds << " s";
            EXPECT_LE(worst, 1.0 + 1e-6);
            ksProp(ksGetDIS(), KSDIS_STATE, static_cast<float>(KSDIS_OFF));
        },
        run);
}

} // namespace

} // namespace test_airplane
