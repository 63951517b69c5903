// The system object, its life cycle and the frame statistics.
#include "ksbase.h"
#include "tnimage.h"
#include "tnsound.h"
#include "tntest.h"

#include <cmath>
#include <thread>

using tntest::captureStdout;
using tntest::child;

// Checks the call order the library enforces. Configuring before init is refused, and init may be
// called twice. Defining before configuring works, but after configuring, both defining and
// configuring again are refused.
TEST(System, StatesAndTheirOrder)
{
    child([] {
        tntest::Messages m;
        EXPECT_EQ(tnConfigSys(), -1);
        EXPECT_TRUE(m.has("tnConfigSys: Called out of order"));
        EXPECT_EQ(tnDefineSys("/nonexistent"), -1);
        ASSERT_EQ(tnInitSys(), 0);
        // A second tnInitSys also returns 0.
        EXPECT_EQ(tnInitSys(), 0);
        // The library's state object is made, selected and basic.
        ASSERT_NE(tnGetCurState(), nullptr);
        EXPECT_EQ(tnGetNumState(), 1);
        for (int e = 1; e <= 6; e++)
            EXPECT_EQ(tnGetEnable(e), 0);
        // Cleared so the checks below see only messages from later calls.
        m.clear();
        EXPECT_EQ(tnDefineSys("/nonexistent"), -1);
        EXPECT_TRUE(m.has("tnDefineSys: Can't access file [/nonexistent]\n"));
        tntest::Adf adf("tnSound one { }\n");
        EXPECT_EQ(tnDefineSys(adf.path()), 0);
        EXPECT_NE(tnFindSnd("one"), nullptr);
        ASSERT_EQ(tnConfigSys(), 0);
        // Configuring succeeds with no engine in the ADF; the lack of one is only reported.
        EXPECT_TRUE(m.has("TN: No engine defined for mapping."));
        m.clear();
        EXPECT_EQ(tnConfigSys(), -1);
        EXPECT_TRUE(m.has("tnConfigSys: Called out of order"));
        EXPECT_EQ(tnDefineSys(adf.path()), -1);
        EXPECT_TRUE(m.has("tnDefineSys: Called out of order"));
        // Nothing happens once the library has exited.
        tnExit();
        // Timing is on and a frame is run, yet the frame count stays 0.
        tnProp(tnGetSys(), TN_SYS_TIMING, 1);
        tnFrame(1.0);
        EXPECT_EQ(tnGetProp(tnGetSys(), TN_SYS_FRAMES), 0.0f);
    });
}

// The rows run in order, so an expected value can depend on the row before. MPMODE 2 reads 0
// before 1 is set and 1 after it, so 2 leaves the mode as it was. IMGPRI reads -1 until an
// in-range value such as 30 is set. TIMING, RESET_TIMES and the unknown token 42 read -1.
TEST(System, Properties)
{
    child([] {
        tntest::initSys();
        s_tnSystem *s = tnGetSys();
        const struct {
            int token;
            float value;
            float expect;
        } table[] = {
            {TN_SYS_IMGPRI, 25, -1},  {TN_SYS_IMGPRI, 300, -1}, {TN_SYS_IMGPRI, 30, 30},
            {TN_SYS_IMGPRI, 254, 254}, {TN_SYS_MPMODE, 0.9f, 0}, {TN_SYS_MPMODE, 2, 0},
            {TN_SYS_MPMODE, 1, 1},    {TN_SYS_MPMODE, 2, 1},    {TN_SYS_IMGCPU, -7, -7},
            {TN_SYS_SYNCIMG, 1, 1},   {TN_SYS_SYNCIMG, 3, 1},   {TN_SYS_TIMING, 2, -1},
            {TN_SYS_RESET_TIMES, 0, -1}, {42, 1, -1},
        };
        for (const auto &row : table) {
            tnProp(s, row.token, row.value);
            EXPECT_EQ(tnGetProp(s, row.token), row.expect) << row.token << " = " << row.value;
        }
        // The table left multiprocess mode on; it is set back to 0 before frames run.
        tnProp(s, TN_SYS_MPMODE, 0);
        // Timing off: every duration reads 0, however many frames ran.
        for (int i = 0; i < 3; i++)
            tnFrame(i);
        // Tokens 1000 to 1003 are the four durations.
        for (int token = TN_SYS_LAST_FRAME; token <= TN_SYS_TOTAL_IMAGE; token++)
            EXPECT_EQ(tnGetProp(s, token), 0.0f) << token;
        // Frames and images are still counted with timing off.
        EXPECT_EQ(tnGetProp(s, TN_SYS_FRAMES), 3.0f);
        EXPECT_EQ(tnGetProp(s, TN_SYS_IMAGES), 3.0f);
        tnProp(s, TN_SYS_RESET_TIMES, 0);
        EXPECT_EQ(tnGetProp(s, TN_SYS_FRAMES), 0.0f);
    });
}

TEST(System, ScanKeywordsAndPrint)
{
    child([] {
        tntest::initSys();
        tntest::Messages m;
        ASSERT_EQ(tntest::scan("system { tnnotify verbose; tnmpmode on; imgcpu 1; imgpri 40; }\n"), 0);
        EXPECT_TRUE(m.has("Unknown notification level: verbose"));
        // After the unknown word "verbose" the level reads 1; "warn" below gives 2, TN_WARN.
        EXPECT_EQ(tnGetNotifyLevel(), 1);
        EXPECT_EQ(captureStdout([] { tnPrint(tnGetSys()); }), "\n"
                                                                "  System : \n"
                                                                "  Multiprocess Mode        : ON\n"
                                                                "  Imaging Process CPU      : 1\n"
                                                                "  Imaging Process Priority : 40\n"
                                                                "  Sync Imaging Process     : NO\n");
        ASSERT_EQ(tntest::scan("system { tnnotify warn; }\n"), 0);
        EXPECT_EQ(tnGetNotifyLevel(), 2);
    });
}

namespace {
// The time the fake clock returns; each test changes it only inside its own forked child.
double fakeNow;
double fakeClock()
{
    return fakeNow;
}
} // namespace

TEST(Stats, WindowsOfTheAccumulation)
{
    child([] {
        tntest::initSys();
        s_tnSystem *s = tnGetSys();
        tnProp(s, TN_SYS_TIMING, 1);
        _tnSetGetTime(fakeClock);
        s_tnStats *st = _tnGetStats();
        // Each frame lasts 1 ms until frame 1000, then 3 ms.
        auto frame = [&](double ms) {
            // Each frame starts 1 s after the last, and its duration is passed directly as start
            // to start + ms / 1000.
            fakeNow += 1.0;
            const double start = fakeNow;
            _tnFrameTimeStats(start, start + ms / 1000.0);
        };
        for (int i = 0; i < 1000; i++)
            frame(1.0);
        // After exactly 1000 frames vavg is still 0. Frame 1001 sets it to that frame's own 3 ms,
        // not to a mean that includes the earlier 1 ms frames.
        EXPECT_EQ(st->vavg.dur[TN_ST_FRAME], 0.0);
        EXPECT_NEAR(st->avg.dur[TN_ST_FRAME], 0.001, 1e-9);
        frame(3.0);
        EXPECT_NEAR(st->vavg.dur[TN_ST_FRAME], 0.003, 1e-9);
        EXPECT_NEAR(st->max.dur[TN_ST_FRAME], 0.003, 1e-9);
        auto hasRow = [](const std::string &row) {
            // Prints the whole table on each call and searches it for the row.
            return captureStdout([] { _tnPrintStats(stdout); }).find(row) != std::string::npos;
        };
        for (int i = 1001; i < 5000; i++)
            frame(3.0);
        EXPECT_FALSE(hasRow(" vavg:"));
        frame(5.0); // frame 5001: 2 ms from vavg
        // The 5 ms frame is the first to raise count3, to 1. The std row then shows 5 - 3 = 2 ms.
        EXPECT_EQ(st->count3, 1);
        EXPECT_TRUE(hasRow(" vavg:   3.000"));
        EXPECT_TRUE(hasRow("  var:   0.004")); // (0.002 s)^2 x 1000, as the table shows it
        EXPECT_TRUE(hasRow("  std:   2.000"));
        EXPECT_TRUE(hasRow("TNSTATS: (in msecs), number frames = 5001\n"));
    });
}

TEST(Stats, FramesAreTimedWhenTimingIsOn)
{
    child([] {
        tntest::initSys();
        s_tnSystem *s = tnGetSys();
        tnProp(s, TN_SYS_TIMING, 1);
        _tnSetGetTime(fakeClock);
        // The clock never moves, so every measured duration, and the printed averages, are 0.
        fakeNow = 10.0;
        tnFrame(0);
        EXPECT_EQ(tnGetProp(s, TN_SYS_FRAMES), 1.0f);
        EXPECT_EQ(tnGetProp(s, TN_SYS_IMAGES), 1.0f);
        const std::string line = captureStdout([] { _tnPrintTimerStats(); });
        EXPECT_EQ(line, "STATS: frm (last, avg): 0.000000, 0.000000  img (last, avg): 0.000000, 0.000000\n");
        // The first calls reset the totals: nothing is divided by 0.
        EXPECT_EQ(tnGetProp(s, TN_SYS_FRAMES), 0.0f);
        EXPECT_EQ(captureStdout([] { _tnPrintTimerStats(); }),
                  "STATS: frm (last, avg): 0.000000, 0.000000  img (last, avg): 0.000000, 0.000000\n");
    });
}

TEST(Clock, CountsSecondsFromItsStart)
{
    child([] {
        tntest::initSys();
        // A real 100 ms sleep is used. The 0.099 floor allows for rounding, and the 30 s ceiling
        // only rejects absurd readings.
        const double a = tnGetClockSecs();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double b = tnGetClockSecs();
        EXPECT_GE(b - a, 0.099);
        EXPECT_LT(b - a, 30.0);
        EXPECT_GE(a, 0.0);
    });
}
