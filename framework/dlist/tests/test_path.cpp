// Paths: building chains of segments, rounding corners, following them and
// reading segment files.
#include "pathtest.h"

#include "clock.h"
#include "kstest.h"
#include "pftest.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

#include "configtest.h"
#include <regex>
#include <string>

using namespace pathtest;

namespace {

// Compares each of the three components within tol, naming the one that fails.
void expectNear(const V3 &got, const V3 &want, float tol = 1e-4f)
{
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

TEST(Path, FollowsALineAtItsSpeedAndStopsAtItsEnd)
{
    // One unit along a 10-unit line toward +y lands at (0, 1, 0) with heading, pitch and roll all
    // 0.
    Owned p(ksNewPath());
    line(p, {0, 0, 0}, {0, 10, 0});
    Step s = follow(p, 1.0f);
    EXPECT_FLOAT_EQ(s.result, 1.0f);
    expectNear(s.pos, {0, 1, 0});
    expectNear(s.hpr, {0, 0, 0});

    Owned q(ksNewPath());
    line(q, {0, 0, 0}, {0, 10, 0});
    follow(q, 4.0f);
    follow(q, 4.0f);
    s = follow(q, 4.0f);
    // The whole last step counts although only half of it was left.
    EXPECT_FLOAT_EQ(s.result, 12.0f);
    expectNear(s.pos, {0, 10, 0});
    // Reaching the end sets the speed to 0; later calls move nothing and keep returning the 12
    // counted so far, and the record's own position stays at the end.
    EXPECT_EQ(ksGetPathSpeed(q), 0.0f);
    EXPECT_FLOAT_EQ(follow(q, 4.0f).result, 12.0f);
    EXPECT_FLOAT_EQ(ksGetPathDistance(q), 12.0f);
    expectNear(V3{q->pos[0], q->pos[1], q->pos[2]}, {0, 10, 0});
}

TEST(Path, HeadingAndPitchFaceAlongTheLineAndTurnRoundGoingBack)
{
    const float r = std::sqrt(0.5f);
    // A line toward +x heads -90 and one toward -x heads 90, so heading grows turning toward -x;
    // climbing at 45 degrees pitches 45.
    struct Case {
        V3 end;
        float heading, pitch;
    } cases[] = {
        {{10, 0, 0}, -90, 0},
        {{-10, 0, 0}, 90, 0},
        {{0, -10, 0}, 180, 0},
        {{0, 10 * r, 10 * r}, 0, 45},
        {{10 * r, 0, -10 * r}, -90, -45},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.end[0] << " " << c.end[1] << " " << c.end[2]);
        Owned p(ksNewPath());
        line(p, {0, 0, 0}, c.end);
        Step s = follow(p, 4.0f);
        EXPECT_NEAR(std::fabs(s.hpr[0]), std::fabs(c.heading), 1e-3f); // 180 and -180 are one heading
        EXPECT_NEAR(s.hpr[1], c.pitch, 1e-3f);
        EXPECT_EQ(s.hpr[2], 0.0f);
        // Backward: the same line, facing the other way.
        s = follow(p, -1.0f);
        // remainder wraps the difference into [-180, 180], so a back heading of 90 for a forward
        // -90 checks as 90 - (-90) - 180 = 0.
        EXPECT_NEAR(std::remainder(s.hpr[0] - c.heading - 180.0f, 360.0f), 0.0f, 1e-3f);
        EXPECT_NEAR(s.hpr[1], -c.pitch, 1e-3f);
    }
}

TEST(Path, GoingBackPastTheHeadStops)
{
    // From 3, one unit back gives 2; five more would pass the head, so the follower stops there
    // with speed 0, yet the result counts all three steps: 3 - 1 - 5 = -3.
    Owned p(ksNewPath());
    line(p, {0, 0, 0}, {0, 10, 0});
    follow(p, 3.0f);
    Step s = follow(p, -1.0f);
    expectNear(s.pos, {0, 2, 0});
    s = follow(p, -5.0f);
    expectNear(s.pos, {0, 0, 0});
    EXPECT_EQ(ksGetPathSpeed(p), 0.0f);
    EXPECT_FLOAT_EQ(s.result, 3.0f - 1.0f - 5.0f);
}

TEST(Path, SpeedSegmentRampsTheSpeedOncePerCall)
{
    Owned p(ksNewPath());
    // A speed segment aiming at 5 with rate 1: each call raises the speed by 1 and moves by it, so
    // steps travel 1, 2, 3, 4 and then 5, reaching 25 after seven calls.
    ksAddSpeed(p, 5.0f, 1.0f);
    line(p, {0, 0, 0}, {0, 100, 0});
    const float speeds[] = {1, 2, 3, 4, 5, 5, 5};
    float travelled = 0.0f;
    for (float want : speeds) {
        Step s = follow(p, 1.0f);
        EXPECT_EQ(ksGetPathSpeed(p), want);
        travelled += want;
        EXPECT_FLOAT_EQ(s.result, travelled);
        expectNear(s.pos, {0, travelled, 0});
    }
}

// A clock that the test moves by hand: whole milliseconds.
uint64_t fakeTicks;
// The counter moves one tick per read only while fakeTicking is set; otherwise time changes only
// when the test adds to fakeTicks.
bool fakeTicking;
uint64_t fakeCounter(void)
{
    if (fakeTicking)
        fakeTicks++;
    return fakeTicks;
}

TEST(Path, DelaySegmentPausesForItsSecondsOfToolkitTime)
{
    // A program whose toolkit clock is the test's own, started on the
    // hand-driven counter.
    EXPECT_TRUE(pftest::inFreshProgram([] {
                  startWithoutSystem();
                  // Ticks of 1e-3 seconds match the whole milliseconds held in fakeTicks.
                  _pfClockCounter(fakeCounter, 32, 1e-3);
                  pfClockMode(PFCLOCK_NOWRAP);
                  // Ticking only while the clock starts lets pfInitClock see the counter move,
                  // then freezes it so that wait alone advances time.
                  fakeTicking = true;
                  pfInitClock(0.0);
                  fakeTicking = false;
                  // Adds the seconds as whole milliseconds, rounded to nearest.
                  auto wait = [](double seconds) { fakeTicks += static_cast<uint64_t>(seconds * 1000.0 + 0.5); };

                  Owned p(ksNewPath());
                  ksAddDelay(p, 2.0f);
                  line(p, {0, 0, 0}, {0, 100, 0});
                  Step s = follow(p, 1.0f); // passes the delay: held at the line's start
                  expectNear(s.pos, {0, 0, 0});
                  // One second into the two-second delay the follower is still held.
                  wait(1.0);
                  expectNear(follow(p, 1.0f).pos, {0, 0, 0});
                  wait(1.0);
                  // The call that sees the pause end still does not move.
                  expectNear(follow(p, 1.0f).pos, {0, 0, 0});
                  expectNear(follow(p, 1.0f).pos, {0, 1, 0});
              }));
}

TEST(Path, DelayWithoutARunningClockDoesNotPause)
{
    EXPECT_TRUE(pftest::inFreshProgram([] {
        startWithoutSystem();
        // A negative time means no clock is running, and the delay is passed over at once.
        ASSERT_LT(pfGetTime(), 0.0);
        Owned p(ksNewPath());
        ksAddDelay(p, 2.0f);
        line(p, {0, 0, 0}, {0, 100, 0});
        expectNear(follow(p, 1.0f).pos, {0, 1, 0});
        expectNear(follow(p, 1.0f).pos, {0, 2, 0});
    }));
}

TEST(Path, ArcRunsFromItsStartAngleAroundItsCentre)
{
    Owned p(ksNewPath());
    // Radius 10 from 0 to 90 degrees gives a length of 10 * pi / 2 = 15.707963. Angle 0 lies on
    // +y, so a zero step sits at (0, 10, 0) and the arc runs toward -x; half its length is 45
    // degrees on, at (-7.07, 7.07, 0).
    arc(p, {0, 0, 0}, 10.0f, 0.0f, 90.0f);
    ASSERT_EQ(p->head->type, KS_PATH_ARC);
    EXPECT_NEAR(p->head->length, 15.707963f, 1e-5f);
    Step s = follow(p, 0.0f);
    expectNear(s.pos, {0, 10, 0});
    EXPECT_NEAR(s.hpr[0], 90.0f, 3.0f); // setting off toward -x
    s = follow(p, 15.707963f / 2);
    expectNear(s.pos, {-10 * std::sqrt(0.5f), 10 * std::sqrt(0.5f), 0});
    EXPECT_NEAR(s.hpr[0], 135.0f, 3.0f);
    // A step longer than what is left stops at the arc's end, 90 degrees on at (-10, 0, 0).
    s = follow(p, 20.0f);
    expectNear(s.pos, {-10, 0, 0});
}

TEST(Path, FilletBecomesAnArcBetweenTheTwoLines)
{
    Owned p(ksNewPath());
    line(p, {0, 0, 0}, {0, 10, 0});
    // A radius-2 fillet at the right-angle corner (0, 10, 0): the first line is cut to end at (0,
    // 8, 0), the second starts at (2, 10, 0), both 8 long, and the arc between them is centred at
    // (2, 8, 0) with length 2 * pi / 2 = pi.
    ksAddFillet(p, 2.0f);
    EXPECT_EQ(line(p, {0, 10, 0}, {10, 10, 0}), 0);
    std::vector<ksPathSeg *> seg = segments(p);
    ASSERT_EQ(seg.size(), 3u);
    const ksPathSeg *a = seg[0], *f = seg[1], *b = seg[2];
    expectNear({a->end[0], a->end[1], a->end[2]}, {0, 8, 0});
    expectNear({b->start[0], b->start[1], b->start[2]}, {2, 10, 0});
    EXPECT_FLOAT_EQ(a->length, 8.0f);
    EXPECT_FLOAT_EQ(b->length, 8.0f);
    ASSERT_EQ(f->type, KS_PATH_ARC);
    expectNear({f->centre[0], f->centre[1], f->centre[2]}, {2, 8, 0});
    EXPECT_NEAR(std::fabs(f->sweep), 90.0f, 1e-3f);
    EXPECT_NEAR(f->length, 3.1415927f, 1e-5f);
    // The lines keep the headings of their whole length.
    EXPECT_NEAR(a->hpr[0], 0.0f, 1e-4f);
    EXPECT_NEAR(b->hpr[0], -90.0f, 1e-4f);

    // The follower comes round the corner on the circle and leaves it
    // along the second line.
    follow(p, 8.0f);
    // Four quarter steps stay on the radius-2 circle about (2, 8), and the last ends at the second
    // line's start.
    for (int i = 1; i <= 4; i++) {
        Step s = follow(p, f->length / 4);
        EXPECT_NEAR(std::hypot(s.pos[0] - 2.0f, s.pos[1] - 8.0f), 2.0f, 1e-4f);
        EXPECT_NEAR(s.pos[2], 0.0f, 1e-5f);
        if (i == 4)
            expectNear(s.pos, {2, 10, 0});
    }
    // Four more along the second line from (2, 10, 0) reach (6, 10, 0), heading -90 toward +x.
    Step s = follow(p, 4.0f);
    expectNear(s.pos, {6, 10, 0});
    EXPECT_NEAR(s.hpr[0], -90.0f, 1e-3f);
}

TEST(Path, FilletThatDoesNotFitStaysAndIsReportedWhenRestedOn)
{
    auto corner = [](ksPath *p) {
        line(p, {0, 0, 0}, {0, 10, 0});
        ksAddFillet(p, 20.0f);
        return line(p, {0, 10, 0}, {10, 10, 0});
    };
    Owned p(ksNewPath());
    EXPECT_EQ(corner(p), -1);
    std::vector<ksPathSeg *> seg = segments(p);
    ASSERT_EQ(seg.size(), 3u);
    EXPECT_EQ(seg[1]->type, KS_PATH_FILLET);
    expectNear({seg[0]->end[0], seg[0]->end[1], seg[0]->end[2]}, {0, 10, 0});
    expectNear({seg[2]->start[0], seg[2]->start[1], seg[2]->start[2]}, {0, 10, 0});

    // A step ending exactly at the first line's end rests on the fillet.
    Step s{};
    s.pos = {7, 7, 7};
    // A step of exactly 10 ends on the fillet: an error is printed, 0 is returned and the output
    // position is left untouched.
    std::string err = pftest::captureStderr([&] { s.result = ksFollowPath(p, 10.0f, s.pos.data(), s.hpr.data()); });
    EXPECT_EQ(err, "ERROR: encountered fillet segment in path\n");
    EXPECT_EQ(s.result, 0.0f);
    expectNear(s.pos, {7, 7, 7});

    // A longer step passes over it.
    Owned q(ksNewPath());
    corner(q);
    // A step of 11 runs 1 past the corner onto the second line, to (1, 10, 0), with nothing
    // printed.
    err = pftest::captureStderr([&] { s = follow(q, 11.0f); });
    EXPECT_EQ(err, "");
    expectNear(s.pos, {1, 10, 0});

    // Lines that do not meet leave the fillet alone too.
    Owned r(ksNewPath());
    line(r, {0, 0, 0}, {0, 10, 0});
    ksAddFillet(r, 2.0f);
    // The second line starts half a unit from where the first ends, so the corner is not joined
    // and -1 is returned.
    EXPECT_EQ(line(r, {0, 10.5f, 0}, {10, 10, 0}), -1);
    EXPECT_EQ(segments(r)[1]->type, KS_PATH_FILLET);
}

TEST(Path, StraightCornerWhoseCosineRoundsBelowMinusOneStillResolves)
{
    // Collinear lines whose unit vectors' dot product comes out just
    // below -1 in single precision.
    const V3 A{-1, 9, -4}, B{0, 10, 0}, C{2, 12, 8};
    // B - A is (1, 1, 4) and C - B is (2, 2, 8), the same direction, so the lines run straight on
    // and the exact dot product of the two unit vectors is -1.
    pfVec3 u1(A[0] - B[0], A[1] - B[1], A[2] - B[2]), u2(C[0] - B[0], C[1] - B[1], C[2] - B[2]);
    pfNormalizeVec3(u1);
    pfNormalizeVec3(u2);
    ASSERT_LT(pfDotVec3(u1, u2), -1.0f);

    Owned p(ksNewPath());
    line(p, A, B);
    ksAddFillet(p, 2.0f);
    // The fillet still becomes an arc, and twenty unit steps across the corner give finite
    // positions.
    EXPECT_EQ(line(p, B, C), 0);
    EXPECT_EQ(segments(p)[1]->type, KS_PATH_ARC);
    for (int i = 0; i < 20; i++) {
        Step s = follow(p, 1.0f);
        for (float v : s.pos)
            ASSERT_TRUE(std::isfinite(v)) << "step " << i;
    }
}

TEST(Path, CopyFollowsTheSameCourseAsItsSource)
{
    // A corner in a tilted plane: the fillet's arc is placed out of the
    // horizontal.
    Owned p(ksNewPath());
    // Speed, line, fillet, line, arc and delay make six segments, the fillet becoming an arc at
    // the tilted corner.
    ksAddSpeed(p, 3.0f, 0.5f);
    line(p, {0, 0, 0}, {0, 10, 5});
    ksAddFillet(p, 3.0f);
    line(p, {0, 10, 5}, {10, 12, 9});
    arc(p, {10, 20, 9}, 8.0f, 180.0f, -90.0f);
    ksAddDelay(p, 0.0f);
    ASSERT_EQ(segments(p)[2]->type, KS_PATH_ARC);
    Owned c(ksCopyPath(p));
    ASSERT_NE(c.p, nullptr);
    ASSERT_EQ(segments(c).size(), 6u);
    // Forty steps of 0.25 through each record, compared after every step: results exactly,
    // positions and angles within tolerance.
    for (int i = 0; i < 40; i++) {
        Step a = follow(p, 0.25f), b = follow(c, 0.25f);
        EXPECT_EQ(a.result, b.result);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(a.pos[k], b.pos[k], 1e-4f) << "step " << i;
            EXPECT_NEAR(a.hpr[k], b.hpr[k], 1e-3f) << "step " << i;
        }
    }
}

TEST(Path, SharedRecordsKeepTheirOwnProgressOnOneChain)
{
    Owned p(ksNewPath());
    line(p, {0, 0, 0}, {0, 10, 0});
    // A shared record walks the same segment chain from its own position: s reaches 3 and then 4,
    // while p, moved separately, is at 1.
    Owned s(ksSharePath(p), false);
    expectNear(follow(s, 3.0f).pos, {0, 3, 0});
    expectNear(follow(p, 1.0f).pos, {0, 1, 0});
    expectNear(follow(s, 1.0f).pos, {0, 4, 0});

    // Either record appends at the chain's real end.
    line(s, {0, 10, 0}, {10, 10, 0});
    line(p, {10, 10, 0}, {10, 0, 0});
    // The third segment starts where the second, added through s, ends, at x = 10, and links back
    // to it.
    std::vector<ksPathSeg *> seg = segments(p);
    ASSERT_EQ(seg.size(), 3u);
    EXPECT_EQ(seg[1]->start[1], 10.0f);
    EXPECT_EQ(seg[2]->start[0], 10.0f);
    EXPECT_EQ(seg[2]->prev, seg[1]);
}

TEST(Path, ClosedPathGoesRoundAndRefusesMoreSegments)
{
    Owned p(ksNewPath());
    line(p, {0, 0, 0}, {0, 10, 0});
    line(p, {0, 10, 0}, {10, 10, 0});
    line(p, {10, 10, 0}, {10, 0, 0});
    line(p, {10, 0, 0}, {0, 0, 0});
    // A square of four 10-unit lines makes a ring 40 long; closing returns the path itself.
    EXPECT_EQ(ksClosePath(p), p.p);
    EXPECT_EQ(ksClosePath(p), p.p); // closing again changes nothing
    ASSERT_EQ(segments(p).size(), 4u);

    // Every kind of addition returns -1 and prints one error line, and the ring keeps its four
    // segments.
    std::string err = pftest::captureStderr([&] {
        const float c[3] = {0, 0, 0}, angles[2] = {0, 90};
        EXPECT_EQ(line(p, {0, 0, 0}, {1, 1, 1}), -1);
        EXPECT_EQ(ksAddArc(p, c, 1.0f, angles), -1);
        EXPECT_EQ(ksAddFillet(p, 1.0f), -1);
        EXPECT_EQ(ksAddSpeed(p, 1.0f, 1.0f), -1);
        EXPECT_EQ(ksAddDelay(p, 1.0f), -1);
    });
    std::string refusals;
    for (int i = 0; i < 5; i++)
        refusals += "ERROR: cannot add to a closed path\n";
    EXPECT_EQ(err, refusals);
    EXPECT_EQ(segments(p).size(), 4u);

    // 45 along a ring of 40: a lap and 5 more.
    expectNear(follow(p, 45.0f).pos, {0, 5, 0});
    // From 5 along the first line, 10 back passes the head at (0, 0, 0) onto the last line and
    // stops 5 short of its end, at (5, 0, 0); the total is 45 - 10 = 35.
    expectNear(follow(p, -10.0f).pos, {5, 0, 0});
    // A step of countless laps ends at once, where its remainder says.
    Step s = follow(p, 4e6f + 2.0f);
    // Taken modulo 40, the result agrees with 35 + 4e6 + 2, and the position stays finite.
    EXPECT_NEAR(std::fmod(s.result, 40.0f), std::fmod(35.0f + 4e6f + 2.0f, 40.0f), 1e-3f);
    for (float v : s.pos)
        EXPECT_TRUE(std::isfinite(v));
    // A step of 1e30 must return as well.
    follow(p, 1e30f);

    // The copy of a ring is a ring of the same segments.
    Owned c(ksCopyPath(p));
    EXPECT_EQ(segments(c).size(), 4u);
    // The copy's head links back to the copy's own fourth segment, closing its ring.
    EXPECT_EQ(c->head->prev, segments(c)[3]);
}

TEST(Path, RingWithNoLengthCannotBeWalked)
{
    Owned p(ksNewPath());
    ksAddSpeed(p, 2.0f, 1.0f);
    // Speed and delay add no length, so this closed ring is 0 long: a step leaves the given
    // position untouched, forward or back.
    ksAddDelay(p, 0.0f);
    ksClosePath(p);
    Step s{};
    s.pos = {1, 2, 3};
    s.result = ksFollowPath(p, 1.0f, s.pos.data(), s.hpr.data());
    expectNear(s.pos, {1, 2, 3});
    follow(p, -1.0f);
}

TEST(Path, ClosingAnEmptyPathChangesNothing)
{
    Owned p(ksNewPath());
    // An empty path closes to itself but stays open: it has no head and still accepts a line.
    EXPECT_EQ(ksClosePath(p), p.p);
    EXPECT_EQ(p->head, nullptr);
    EXPECT_EQ(line(p, {0, 0, 0}, {0, 1, 0}), 0);
    Step s{};
    Owned q(ksNewPath());
    // Following a path with no segments returns 0.
    EXPECT_EQ(ksFollowPath(q, 1.0f, s.pos.data(), s.hpr.data()), 0.0f);
}

// Addresses change from run to run; the rest of the print is fixed.
std::string maskAddresses(const std::string &text)
{
    // Any run of lowercase hex digits after 0x becomes ADDR.
    return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "ADDR");
}

TEST(Path, PrintShowsTheRecordAndEachSegmentOnce)
{
    // A fillet of 20 followed by an arc, not a line, stays as it is and prints only its radius;
    // the closed ring prints each segment once rather than going round again.
    Owned p(ksNewPath());
    ksAddSpeed(p, 5.0f, 0.5f);
    line(p, {0, 0, 0}, {0, 10, 0});
    ksAddFillet(p, 20.0f);
    arc(p, {1, 2, 3}, 4.0f, 0.0f, 90.0f);
    ksAddDelay(p, 2.5f);
    ksClosePath(p);
    const std::string out = pftest::captureStdout([&] { EXPECT_EQ(ksPrintPath(p), 0); });
    // The record prints speed 1, position 0 and delay 0 ahead of its segments, each block after a
    // blank line; the arc's length is 4 * pi / 2 = 6.28319.
    EXPECT_EQ(maskAddresses(out), "          head = ADDR\n"
                                  "          here = ADDR\n"
                                  "         speed = 1\n"
                                  "      position = 0\n"
                                  "         delay = 0\n"
                                  "\n"
                                  "       desired = 5\n"
                                  "          rate = 0.5\n"
                                  "\n"
                                  "    line start = 0 0 0\n"
                                  "    line final = 0 10 0\n"
                                  "        length = 10\n"
                                  "\n"
                                  "        radius = 20\n"
                                  "\n"
                                  "    arc center = 1 2 3\n"
                                  "    arc radius = 4\n"
                                  "    arc angles = 0 90\n"
                                  "        length = 6.28319\n"
                                  "\n"
                                  "         delay = 2.5\n");
    // One "0x" before each address.
    EXPECT_EQ(out.find("0x0x"), std::string::npos);
}

} // namespace
