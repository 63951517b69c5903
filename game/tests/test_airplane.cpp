// The player's aircraft on the fixture world: damage and score, the ends
// of a flight, a missing part, and what it publishes over DIS on the
// loopback network, read by the DIS library's remote-entity table.
#include "flighttest.h"

#include "dis.h"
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
                ksProp(ksGetDIS(), KSDIS_STATE, static_cast<float>(KSDIS_SEND));
                // Receivers rotate an entity between PDUs only with a
                // rotating algorithm.
                ksDISDeadReckonType(ksFindObj("FokkerDCS"), DtDrDrmRpw);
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

} // namespace

} // namespace test_airplane
