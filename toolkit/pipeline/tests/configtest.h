// Cases that initialise and configure the toolkit with real stage
// processes. Initialisation and configuration happen once per process, so
// each such case runs in a fresh copy of the test program (PFTEST_BARE: no
// toolkit start-up of its own), and reports what its stage processes saw
// through a block of cells in the shared arena.
#ifndef PF_CONFIGTEST_H
#define PF_CONFIGTEST_H

#include "memory.h"
#include "pfframe.h"
#include "pfpipeline.h"
#include "pfpwin.h"
#include "pftest.h"
#include "procstate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pftest {

using Env = std::vector<std::pair<std::string, std::string>>;

// In the fresh copy: runs `fn`, true when nothing failed. Otherwise runs
// the current test in a fresh copy with `env` added, true when it passed.
inline bool inFreshProgram(const std::function<void()> &fn, Env env = {})
{
    if (inProbe()) {
        fn();
        return !::testing::Test::HasFailure();
    }
    const auto *t = ::testing::UnitTest::GetInstance()->current_test_info();
    env.emplace_back("PFTEST_BARE", "1");
    auto r = runSelf(std::string(t->test_suite_name()) + "." + t->name(), env);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.status == 0;
}

// The stage mode a case run by inEveryStageMode is in.
inline int stageMode(void)
{
    const char *m = getenv("STAGE_MODE");
    return m ? atoi(m) : PFMP_APP_CULL_DRAW;
}

// Every stage mode: one process, CULL+DRAW, DRAW, CULL and DRAW, and the
// cull overlapped with the draw.
inline std::vector<int> allStageModes(void)
{
    return {PFMP_APPCULLDRAW, PFMP_APP_CULLDRAW, PFMP_APPCULL_DRAW, PFMP_APP_CULL_DRAW,
            PFMP_APP_CULL_DRAW | PFMP_CULLoDRAW};
}

// Runs `body` in a fresh copy of the program for each of `modes`, with
// STAGE_MODE set to it; in the copy, the body itself.
inline void inEveryStageMode(const std::function<void()> &body, const std::vector<int> &modes)
{
    if (inProbe()) {
        body();
        return;
    }
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(inFreshProgram(body, {{"STAGE_MODE", std::to_string(mode)}}));
    }
}

// pfInit, the stage mode, `cells` made zeroed in the shared arena (so
// every stage process forked by pfConfig reaches it), `beforeConfig` for
// what must be set before the stages fork, then pfConfig.
template <class Cells>
void configure(Cells *&cells, int mode, const std::function<void()> &beforeConfig = {})
{
    ASSERT_EQ(pfInit(), 1);
    pfMultiprocess(mode);
    cells = static_cast<Cells *>(pfStruct::malloc(sizeof(Cells)));
    ASSERT_NE(cells, nullptr);
    memset(static_cast<void *>(cells), 0, sizeof *cells);
    if (beforeConfig)
        beforeConfig();
    ASSERT_EQ(pfConfig(), 1);
}

// A window of w by h on pipe 0, asked to open (it opens in the drawing
// process at a later frame).
inline pfPipeWindow *openWindow(int w, int h)
{
    pfPipeWindow *pw = pfNewPWin(pfGetPipe(0));
    pfPWinOriginSize(pw, 0, 0, w, h);
    pfOpenPWin(pw);
    return pw;
}

// Steps frames until `done` holds: `frames` of them, and on past that for
// up to 30 s, since what a stage process or the X server has to show (an
// opened or destroyed window, a draw) can lag any number of frames on a
// loaded machine.
template <class F>
bool stepUntil(int frames, F done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; i < frames || std::chrono::steady_clock::now() < end; i++) {
        pfFrame();
        if (done())
            return true;
    }
    return false;
}

// For probes that end the program: one line per stage process, the CULL
// and DRAW of pipe 0, then ISECT and DBASE, read back by printedPids.
inline void printStagePids(void)
{
    for (unsigned st : {PFPROC_CULL, PFPROC_DRAW})
        printf("stage pid %d\n", static_cast<int>(pfGetPID(0, st)));
    for (unsigned st : {PFPROC_ISECT, PFPROC_DBASE})
        printf("stage pid %d\n", static_cast<int>(pfGetPID(-1, st)));
    fflush(stdout);
}

inline std::vector<pid_t> printedPids(const std::string &out)
{
    std::istringstream in(out);
    std::vector<pid_t> pids;
    std::string line;
    while (std::getline(in, line)) {
        int pid;
        if (sscanf(line.c_str(), "stage pid %d", &pid) == 1)
            pids.push_back(pid);
    }
    return pids;
}

inline bool alive(pid_t pid)
{
    return pid > 0 && kill(pid, 0) == 0;
}

} // namespace pftest

#endif
