// Frame pacing and the frame phase with real stage processes: the timer
// holds the frames to the requested rate and lets late ones go at once, and
// the phase can change while frames run without losing the lock between
// the application and the drawing process. Each configured case runs in a fresh copy of
// this program (PFTEST_BARE).
#include <gtest/gtest.h>

#include "clock.h"
#include "configtest.h"
#include "pfpipeline.h"
#include "pfpwin.h"
#include "pfscene.h"
#include "pftest.h"
#include "stages.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

namespace test_pacing {

namespace {

using pftest::inEveryStageMode;
using pftest::inFreshProgram;
using pftest::openWindow;
using pftest::stageMode;
using pftest::stepUntil;

constexpr int kFrames = 512;

// What the drawing process reports, in the shared arena.
struct Cells {
    int draws;
    int lastDrawFrame;
    int drawn[kFrames]; // how often each frame number was drawn
};
Cells *cells;

void noteDrawn(pfChannel *, void *)
{
    pfDraw();
    const int f = pfGetFrameCount();
    if (f >= 0 && f < kFrames)
        cells->drawn[f]++;
    cells->lastDrawFrame = f;
    cells->draws++;
}

// A small window with one channel drawing an empty scene, in the stage
// mode of the run; steps until the drawing process has drawn.
void drawnScene(void)
{
    pftest::configure(cells, stageMode(), [] { cells->lastDrawFrame = -1; });
    openWindow(32, 32);
    pfChannel *c = pfNewChan(pfGetPipe(0));
    pfChanScene(c, pfNewScene());
    pfChanTravFunc(c, PFTRAV_DRAW, noteDrawn);
    ASSERT_TRUE(stepUntil(400, [] { return cells->draws > 0; }));
}

// ------------------------------------------------------------ frame rate

TEST(Pacing, TimerBoundaryIsOnePeriodOnOrNow)
{
    struct Case {
        double last, period, now, next;
    } cases[] = {
        {1.0, 0.25, 1.1, 1.25},  // early: waits for the boundary
        {1.0, 0.25, 1.25, 1.25}, // on it: no wait
        {1.0, 0.25, 1.3, 1.3},   // overran: no wait, not held to 1.5
        {1.0, 0.25, 2.0, 2.0},   // overran onto a point of the old grid
        {1.0, 0.25, 2.01, 2.01}, // several periods late: still no wait
        {1.0, 0.25, 0.5, 0.5},   // a clock set back: no wait
        {1.0, 0.0, 1.7, 1.7},    // no rate: no wait
        {1.0, -1.0, 1.7, 1.7},
    };
    for (const Case &k : cases)
        EXPECT_DOUBLE_EQ(_pfNextFrameBoundary(k.last, k.period, k.now), k.next)
            << k.last << " " << k.period << " " << k.now;
}

// Phase 0 with a timer, every third frame made late by a sleep of one and
// a half periods: a sync is never early and never within a period of the
// last; a frame that comes in time is paced to exactly one period after
// the last boundary, so the requested rate is kept while the frames keep
// up; a late one is not held to a later point of the grid but goes at
// once, its boundary the time it came. What the machine's load delays only
// makes more frames late, which the same rules cover.
void pacesAtMostTheRate(float rate)
{
    drawnScene();
    pfVideoRate(60.0f);
    ASSERT_FLOAT_EQ(pfFrameRate(rate), rate);
    pfPhase(0);
    pfFrame();
    const double period = 1.0 / rate;
    struct Sync {
        double before, boundary, woke;
    };
    std::vector<Sync> syncs;
    for (int f = 0; f < 60; f++) {
        if (f % 3 == 2)
            usleep(static_cast<useconds_t>(1.5 * period * 1e6));
        const double before = pfGetTime();
        pfSync();
        syncs.push_back({before, _pfLastTimerSync(), pfGetTime()});
        pfFrame();
    }
    for (size_t i = 1; i < syncs.size(); i++) {
        const Sync &s = syncs[i];
        const double last = syncs[i - 1].boundary;
        EXPECT_GE(s.boundary - last, period - 1e-9) << "sync " << i << " within a period of the last";
        EXPECT_GE(s.woke, s.boundary - 2e-6) << "sync " << i << " returned early";
        // In time: one period on; else the time the sync found.
        if (s.boundary != last + period) {
            EXPECT_GT(s.boundary, last + period) << "sync " << i;
            EXPECT_GE(s.boundary, s.before) << "sync " << i;
            EXPECT_LE(s.boundary, s.woke) << "sync " << i;
        }
        if (i % 3 == 2) {
            const double k = (s.boundary - last) / period;
            EXPECT_GT(std::fabs(k - std::round(k)), 1e-6) << "late sync " << i << " held to the grid";
        }
    }
}

TEST(Pacing, TimerHoldsSixtyFramesASecondAndRunsFreeBelow)
{
    inEveryStageMode([] { pacesAtMostTheRate(60.0f); }, {PFMP_APPCULLDRAW, PFMP_APP_CULL_DRAW});
}

TEST(Pacing, TimerHoldsThirtyFramesASecondAndRunsFreeBelow)
{
    inEveryStageMode([] { pacesAtMostTheRate(30.0f); }, {PFMP_APPCULLDRAW, PFMP_APP_CULL_DRAW});
}

// ------------------------------------------------------------ phase

// Sixteen switches between phases 0 and 2 while frames run, half of them
// made between pfSync and pfFrame (they take effect at the next frame).
// In phase 2 the application is never more than one frame ahead of what
// the drawing process has taken (so its draw callback has finished the
// frame before), and every frame of a phase-2 stretch but its last (which
// the next phase-0 frame may overtake) is drawn exactly once; no frame is
// ever drawn twice.
void phaseSwitches(void)
{
    drawnScene();
    std::vector<int> phaseOf(kFrames, -1);
    int inForce = pfGetPhase();
    ASSERT_EQ(inForce, 2);
    int stretchStart = pfGetFrameCount();
    std::vector<std::pair<int, int>> phaseTwoStretches; // first, last frame
    for (int s = 0; s < 16; s++) {
        const int next = s % 2 ? 2 : 0;
        const bool midFrame = (s / 2) % 2 == 1;
        for (int k = 0; k < 10; k++) {
            if (k == 0 && !midFrame) {
                pfPhase(next);
                inForce = next;
            }
            const int f = pfSync();
            ASSERT_LT(f, kFrames);
            if (f > 0 && phaseOf[f - 1] != inForce) {
                if (phaseOf[f - 1] == 2)
                    phaseTwoStretches.push_back({stretchStart, f - 1});
                stretchStart = f;
            }
            phaseOf[f] = inForce;
            if (inForce == 2 && f >= stretchStart + 2) {
                EXPECT_GE(cells->lastDrawFrame, f - 2) << "application frame " << f << " ran ahead";
            }
            if (k == 0 && midFrame)
                pfPhase(next);
            pfFrame();
            if (k == 0 && midFrame)
                inForce = next;
        }
    }
    phaseTwoStretches.push_back({stretchStart, pfGetFrameCount() - 1});
    ASSERT_GE(phaseTwoStretches.size(), 8u);
    const int lastChecked = phaseTwoStretches.back().second - 1;
    for (int i = 0; i < 2000 && cells->lastDrawFrame < lastChecked; i++)
        usleep(1000);
    for (int f = 0; f < kFrames; f++)
        EXPECT_LE(cells->drawn[f], 1) << "frame " << f << " drawn more than once";
    for (const auto &st : phaseTwoStretches)
        for (int f = st.first; f < st.second; f++)
            EXPECT_EQ(cells->drawn[f], 1) << "phase-2 frame " << f << " of " << st.first << ".." << st.second;
}

TEST(Pacing, PhaseSwitchesKeepTheFrameLock)
{
    inEveryStageMode(phaseSwitches, {PFMP_APP_CULLDRAW, PFMP_APPCULL_DRAW, PFMP_APP_CULL_DRAW,
                                     PFMP_APP_CULL_DRAW | PFMP_CULLoDRAW});
}

} // namespace

} // namespace test_pacing
