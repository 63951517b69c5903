// A framework program from start to end: the project's own ADF (one
// window split between two channels of different colours, a graphics-state
// set, an empty scene, an observer) shown frame after frame in one process
// and in three, until the exit key ends it with every process gone; the
// order of the frame loop's steps.
#include <gtest/gtest.h>

#include "kerntest.h"

#include "channel.h"
#include "kshooks.h"
#include "pfpwin.h"
#include "xinput.h"

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_framework {

using kerntest::captureStdout;

namespace {

// What the framework program reports, in memory its parent shares.
struct Cells {
    unsigned long window;
    int latency;
    int autoBufs;
    int bufCount;
    int draws[2];   // channel draws seen by the post-draw check
    int wrong[2];   // draws whose centre was not the channel's colour
    int got[2][3];  // the last wrong colour
    int ready;
};
Cells *cells;

// The ADF's clear colours as bytes.
const int kColour[2][3] = {{204, 26, 26}, {26, 51, 204}};

// In the draw process, after each channel is drawn: its viewport's centre
// in the back buffer (the window is 640 by 480).
void checkCentre(void *chan, void *data)
{
    const int i = static_cast<int>(reinterpret_cast<intptr_t>(data));
    unsigned char p[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(i == 0 ? 160 : 480, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    bool right = true;
    for (int k = 0; k < 3; k++)
        right = right && p[k] >= kColour[i][k] - 1 && p[k] <= kColour[i][k] + 1;
    if (!right) {
        cells->wrong[i]++;
        for (int k = 0; k < 3; k++)
            cells->got[i][k] = p[k];
    }
    cells->draws[i]++;
    (void)chan;
}

// The framework program itself, in a child of the test: it ends through
// the exit key (status 0), or after a minute without one.
[[noreturn]] void runFramework(int mpmode)
{
    ksSystem *sys = _ksInitKernel();
    if (!sys)
        _exit(10);
    ksNotifyLevel(KS_NFY_WARN);
    if (ksDefineSys(KS_DEMO_ADF) != 0)
        _exit(11);
    ksProp(sys, KS_SYS_MPMODE, static_cast<float>(mpmode));
    ksAddFunc(ksFindChan("left"), KS_CHAN_POSTDRAW_FUNC, checkCentre, reinterpret_cast<void *>(0));
    ksAddFunc(ksFindChan("right"), KS_CHAN_POSTDRAW_FUNC, checkCentre, reinterpret_cast<void *>(1));
    ksConfigSys();
    cells->latency = sys->getLatency();
    cells->autoBufs = ksCommon::gIo->getAutoBufCount();
    cells->bufCount = ksGetMPBufInfo(KS_MPBUF_COUNT);
    ksWindow *win = ksFindWin("main");
    const double end = ksGetTime() + 60.0;
    while (ksGetTime() < end) {
        ksSyncFrame();
        ksFrame();
        if (!cells->ready && win->isOpen()) {
            cells->window = pfGetPWinWSWindow(win->getPipeWindow());
            cells->ready = cells->window != 0;
        }
    }
    ksExit(12);
    _exit(13);
}

bool waitFor(double seconds, const std::function<bool()> &done)
{
    const double end = pftest::secondsNow() + seconds;
    while (!done()) {
        if (pftest::secondsNow() > end)
            return false;
        pftest::napMs(10);
    }
    return true;
}

// Every process the program started ends with it.
void expectAllEnded(const std::vector<pid_t> &processes)
{
    for (pid_t p : processes)
        EXPECT_TRUE(waitFor(20, [p] { return !pftest::alive(p); }))
            << "outlived the program: " << pftest::describeProcess(p);
}

void twoHalvesUntilTheExitKey()
{
    const int mpmode = atoi(getenv("KS_MPMODE"));
    pftest::TempDir dir;
    setenv("PFTMPDIR", dir.path().c_str(), 1);
    void *shared = mmap(nullptr, sizeof(Cells), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    cells = new (shared) Cells{};
    pftest::XInput x;
    ASSERT_TRUE(x.ok()) << "no XTEST on the display";

    fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        runFramework(mpmode);

    ASSERT_TRUE(waitFor(60, [] { return cells->ready != 0; })) << "the window never opened";
    // Frame after frame: well past the first frames, every draw of both
    // channels shows its own colour.
    ASSERT_TRUE(waitFor(60, [] { return cells->draws[0] >= 40 && cells->draws[1] >= 40; }));
    EXPECT_EQ(cells->wrong[0], 0) << cells->got[0][0] << " " << cells->got[0][1] << " " << cells->got[0][2];
    EXPECT_EQ(cells->wrong[1], 0) << cells->got[1][0] << " " << cells->got[1][1] << " " << cells->got[1][2];
    const int bits = mpmode == KSSYS_MP_SINGLE ? 0 : 6;
    EXPECT_EQ(cells->latency, ksSystem::latencyOf(bits));
    EXPECT_EQ(cells->autoBufs, cells->latency);
    EXPECT_EQ(cells->bufCount, bits ? 4 : 1);

    const std::vector<pid_t> processes = pftest::descendants(child);
    EXPECT_GE(processes.size(), bits ? 3u : 1u) << "stages, the X input process and the clock";
    const Window xwin = cells->window;
    ASSERT_TRUE(x.waitSelected(xwin, KeyPressMask, 120.0));
    x.focus(xwin);
    x.key(XK_Escape);
    EXPECT_EQ(pftest::waitBounded(child, 60), 0);
    expectAllEnded(processes);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << "shared files left behind";
    munmap(shared, sizeof(Cells));
}

TEST(Framework, TwoHalvesInOneAndThreeProcessesUntilTheExitKey)
{
    for (int mode : {KSSYS_MP_SINGLE, KSSYS_MP_APP_CULL_DRAW}) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(pftest::inFreshProgram(twoHalvesUntilTheExitKey, {{"KS_MPMODE", std::to_string(mode)}}));
    }
}

// Ctrl-C, a terminal hanging up or a plain kill: the program ends with
// every process, and nothing of it stays in the temporary folder.
void interruptedLeavesNothing()
{
    const int sig = atoi(getenv("KS_SIGNAL"));
    pftest::TempDir dir;
    setenv("PFTMPDIR", dir.path().c_str(), 1);
    setenv("TMPDIR", dir.path().c_str(), 1);
    void *shared = mmap(nullptr, sizeof(Cells), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    cells = new (shared) Cells{};

    fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As a terminal starts it: a suite run in the background (or under
        // nohup) hands its programs these signals ignored, and a program
        // rightly keeps them so.
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            signal(s, SIG_DFL);
        runFramework(KSSYS_MP_APP_CULL_DRAW);
    }

    ASSERT_TRUE(waitFor(60, [] { return cells->ready != 0 && cells->draws[0] >= 5; })) << "the window never drew";
    const std::vector<pid_t> processes = pftest::descendants(child);
    ASSERT_FALSE(dir.entries().empty()) << "the program's pool is where the test looks";
    ASSERT_EQ(kill(child, sig), 0);
    EXPECT_NE(pftest::waitBounded(child, 60), -1);
    expectAllEnded(processes);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << "shared files left behind";
    munmap(shared, sizeof(Cells));
}

TEST(Framework, AnInterruptedProgramLeavesNothingBehind)
{
    if (pftest::inProbe()) {
        interruptedLeavesNothing();
        return;
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        EXPECT_TRUE(pftest::inFreshProgram(interruptedLeavesNothing, {{"KS_SIGNAL", std::to_string(sig)}}));
    }
}

// ------------------------------------------- ksExit in every process mode

// What the program of the exit case reports, in memory its parent shares
// (and every process the program forks).
struct ExitCells {
    int draws;
    int callbacks;
    int callbackPid;
    int exitFunctions;
};
ExitCells *exitCells;

void countDraw(void *, void *)
{
    exitCells->draws++;
}

void exitCallback(void *, void *)
{
    __atomic_add_fetch(&exitCells->callbacks, 1, __ATOMIC_SEQ_CST);
    exitCells->callbackPid = static_cast<int>(getpid());
}

int exitFunction(int)
{
    __atomic_add_fetch(&exitCells->exitFunctions, 1, __ATOMIC_SEQ_CST);
    return 0;
}

// The program: the project's ADF in the given process mode, frames until
// the draw side has drawn a few, then ksExit(0).
[[noreturn]] void runUntilExit(int mpmode)
{
    ksSystem *sys = _ksInitKernel();
    if (!sys)
        _exit(10);
    ksNotifyLevel(KS_NFY_WARN);
    if (ksDefineSys(KS_DEMO_ADF) != 0)
        _exit(11);
    ksProp(sys, KS_SYS_MPMODE, static_cast<float>(mpmode));
    ksAddFunc(ksFindChan("left"), KS_CHAN_POSTDRAW_FUNC, countDraw, nullptr);
    ksAddFunc(sys, KS_EXIT_FUNC, exitCallback, nullptr);
    ksUserExit(exitFunction);
    ksConfigSys();
    const double end = ksGetTime() + 60.0;
    while (exitCells->draws < 3 && ksGetTime() < end) {
        ksSyncFrame();
        ksFrame();
    }
    ksExit(0);
    _exit(13);
}

// ksExit(0) runs the exit function and callbacks once, in the application
// process, and the program ends with 0 and with every process gone: the
// stages that remain while others are ended never take that for a death
// (which, through the framework's notify handler, ran the callbacks again
// in the drawing process).
void exitsOnce()
{
    const int mpmode = atoi(getenv("KS_MPMODE"));
    pftest::TempDir dir;
    setenv("PFTMPDIR", dir.path().c_str(), 1);
    void *shared = mmap(nullptr, sizeof(ExitCells), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    // With the cull and draw apart, each program several times: whether
    // the drawing process looks at the cull process while the program
    // ends varies from run to run.
    const int runs = mpmode == KSSYS_MP_APP_CULL_DRAW || mpmode == KSSYS_MP_OVERLAP ? 3 : 1;
    for (int run = 0; run < runs; run++) {
        exitCells = new (shared) ExitCells{};
        fflush(stdout);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            runUntilExit(mpmode);
        ASSERT_TRUE(waitFor(60, [] { return exitCells->draws >= 3; })) << "nothing drawn";
        const std::vector<pid_t> processes = pftest::descendants(child);
        EXPECT_EQ(pftest::waitBounded(child, 60), 0);
        expectAllEnded(processes);
        EXPECT_EQ(exitCells->exitFunctions, 1);
        EXPECT_EQ(exitCells->callbacks, 1);
        EXPECT_EQ(exitCells->callbackPid, static_cast<int>(child)) << "not in the application";
        EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << "shared files left behind";
    }
    munmap(shared, sizeof(ExitCells));
}

TEST(Framework, ExitRunsItsCallbacksOnceInEveryProcessMode)
{
    if (pftest::inProbe()) {
        exitsOnce();
        return;
    }
    for (int mode : {KSSYS_MP_SINGLE, KSSYS_MP_APPCULL_DRAW, KSSYS_MP_DLIST_DRAW, KSSYS_MP_APP_CULLDRAW,
                     KSSYS_MP_APP_CULL_DRAW, KSSYS_MP_OVERLAP}) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(pftest::inFreshProgram(exitsOnce, {{"KS_MPMODE", std::to_string(mode)}}));
    }
}

// ---------------------------------------------------- the loop's order

std::vector<std::string> steps;
void step(void *, void *data)
{
    steps.push_back(static_cast<const char *>(data));
}
void motions(void)
{
    steps.push_back("motions");
}
void objects(void)
{
    steps.push_back("objects");
}
void earth(void)
{
    steps.push_back("earth model");
}

void loopOrder()
{
    ksLayerClassHooks m{}, o{}, d{};
    m.updateAll = motions;
    o.updateAll = objects;
    d.updateAll = earth;
    _ksLayerClass(KS_LAYER_MOTION, &m);
    _ksLayerClass(KS_LAYER_OBJECT, &o);
    _ksLayerClass(KS_LAYER_DBM, &d);
    ksSystem *sys = _ksInitKernel();
    ASSERT_NE(sys, nullptr);
    kstest::TextFile adf("system { graphics 0; mpmode 1; }\nchannel \"only\" { window \"nowhere\"; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    ksNotifyLevel(KS_NFY_INFO);
    const std::string out = captureStdout([] { ksConfigSys(); });
    EXPECT_NE(out.find("=> info  0 Rendering pipelines defined\n"), std::string::npos) << out;
    EXPECT_NE(out.find("=> info  Software pipeline latency: 1 frames\n"), std::string::npos) << out;
    EXPECT_NE(out.find(kerntest::warn("ksConfigChans: Invalid window \"nowhere\" for channel \"only\"") +
                       kerntest::note("ksConfigChan: No channels configured")),
              std::string::npos)
        << out;
    EXPECT_EQ(sys->getPipeCount(), 0);
    EXPECT_EQ(sys->getState(), 1);
    static char a[] = "pre-sync", b[] = "post-sync", c[] = "pre-frame", e[] = "post-frame";
    ksAddFunc(sys, KS_PRESYNC_FUNC, step, a);
    ksAddFunc(sys, KS_POSTSYNC_FUNC, step, b);
    ksAddFunc(sys, KS_PREFRAME_FUNC, step, c);
    ksAddFunc(sys, KS_POSTFRAME_FUNC, step, e);
    ksSyncFrame();
    const double t0 = ksGetTime();
    ksFrame();
    EXPECT_EQ(steps, (std::vector<std::string>{"pre-sync", "post-sync", "pre-frame", "motions", "objects",
                                               "earth model", "post-frame"}));
    // The first delta is the whole clock, the next the time between frames.
    EXPECT_GE(ksGetDeltaFrameTime(), t0 - 1e-6);
    ksSyncFrame();
    ksFrame();
    EXPECT_LT(ksGetDeltaFrameTime(), 10.0);
    EXPECT_GT(ksGetDeltaFrameTime(), 0.0);
    EXPECT_GE(ksGetFrameTime(), t0);
}

TEST(Framework, SyncAndFrameRunTheirStepsInOrder)
{
    EXPECT_TRUE(pftest::inFreshProgram(loopOrder));
}

// The system of programs that only load and show models: no callback
// lists, no graphics, one process; its frames run quietly.
void minimalSystem()
{
    _ksInitKernelMin();
    ksSystem *sys = ksGetSys();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(ksGetProp(sys, KS_SYS_GRAPHICS), 0.0f);
    EXPECT_EQ(sys->getPipeCount(), 1);
    EXPECT_EQ(ksAddFunc(sys, KS_PRESYNC_FUNC, step, nullptr), -4);
    ksNotifyLevel(KS_NFY_WARN);
    const std::string out = captureStdout([&] {
        EXPECT_EQ(_ksConfigMinSys(), 0);
        for (int i = 0; i < 3; i++) {
            ksSyncFrame();
            ksFrame();
        }
    });
    EXPECT_EQ(sys->getState(), 1);
    EXPECT_EQ(out.find("_ksUpdateMPBuf"), std::string::npos) << out;
}

TEST(Framework, MinimalSystem)
{
    EXPECT_TRUE(pftest::inFreshProgram(minimalSystem));
}

} // namespace

} // namespace test_framework
