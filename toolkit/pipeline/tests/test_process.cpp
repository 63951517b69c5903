// The process model with real stage processes. Initialisation and
// configuration happen once per process, so every case runs in a fresh
// copy of this program (PFTEST_BARE: no toolkit start-up of its own).
#include <gtest/gtest.h>

#include "arenas.h"
#include "channel.h"
#include "clock.h"
#include "configtest.h"
#include "pfpipeline.h"
#include "pfpwin.h"
#include "pftest.h"
#include "pipe.h"
#include "procstate.h"
#include "pwin.h"
#include "prwindow.h"
#include "rastext.h"

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace test_process {

namespace {

using pftest::alive;
using pftest::inEveryStageMode;
using pftest::inFreshProgram;
using pftest::stageMode;
using pftest::stepUntil;

// The parent process of `pid`, from its /proc status line.
pid_t parentOf(pid_t pid)
{
    // The stat file's fields are whitespace-separated, and the fourth is the parent pid, so the
    // pid, name and state are read and thrown away first. If the file cannot be read, the
    // extraction fails and the function returns the initial 0.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, comm, state;
    // Starts at 0 so that a process that has already gone yields 0, which never equals getpid() in
    // the parent checks.
    pid_t ppid = 0;
    stat >> pidText >> comm >> state >> ppid;
    return ppid;
}

// What the stage processes report back, in the shared arena.
struct Cells {
    // Counts the runs of countDrawConfig, so a config function that runs twice or never shows
    // here.
    int configRuns;
    // Holds the pid of whichever process last ran countDrawConfig or recordDrawer, to compare with
    // the pid the stage table gives.
    int configPid;
    // Usually counts draw callbacks, but readData overwrites it with the channel's passed int, so
    // there it holds a value, not a count.
    int drawCalls;
    // Holds GL_VIEWPORT as x, y, width, height in window pixels.
    int viewport[4];
    // Holds four RGBA samples: paintQuad writes rows 0 and 1 (left and right halves), and
    // checkClear writes row 2.
    unsigned char pixels[4][4];
    // Holds the draw channel's clearCount as it stood when checkClear began.
    int clears;
    int pwinConfigs;
    // Holds the depth read back after pfClearChan; the clearing test expects 1.0.
    float depth;
    // A value of 0 means no raster font has been made yet.
    int fontBase;
    // Counts pixels in drawText's 40x20 sample whose red byte is over 128.
    int litPixels;
    // statsDraws counts calls to the statistics hook, and statsFrame holds the frame count at the
    // last call.
    int statsDraws;
    int statsFrame;
    // cullSaw is the int seen through the cull callback's data, and cullCalls counts every cull
    // callback.
    int cullSaw;
    int cullCalls;
    // The channel that askStatsWhileDrawing asks statistics for, set by the application before any
    // frame.
    pfChannel *statsChan;
};
// Handed to pftest::configure together with the mode. The tests read these cells after callbacks
// ran in forked stage processes, so the memory must be seen by all of them.
Cells *cells;

// Declared ahead because ChannelViewportsInTheWindow installs it as a cull callback before its
// definition.
void cullData(pfChannel *, void *data);

void configure(int mode)
{
    // Every test goes through this wrapper so the shared cells are set up the same way in each
    // stage mode.
    pftest::configure(cells, mode);
}

TEST(Process, DefaultModeFromProcessorsAndPipes)
{
    // Rows are CPU count, pipe count, expected default mode. One CPU keeps everything in one
    // process (0). 8 CPUs with 2 pipes and 5 CPUs with 2 pipes both expect 6, written as 4+2 in
    // the last row.
    struct Case {
        int cpus, pipes, mode;
    } cases[] = {{1, 1, 0}, {2, 1, 4}, {2, 2, 2}, {3, 1, 6}, {8, 2, 6}, {5, 2, 4 + 2}};
    for (const Case &k : cases)
        EXPECT_EQ(_pfDefaultStageMode(k.cpus, k.pipes), k.mode) << k.cpus << " cpus, " << k.pipes << " pipes";
}

TEST(Process, SettingsBeforeConfiguration)
{
    // inFreshProgram runs the lambda in a new copy of the program and reports whether it passed.
    // Initialisation can happen only once per process.
    EXPECT_TRUE(inFreshProgram([] {
        EXPECT_EQ(pfInit(), 1);
        {
            pftest::NotifyCapture cap;
            // A second pfInit without pfExit is refused with -1 and leaves exactly the quoted
            // notice.
            EXPECT_EQ(pfInit(), -1);
            EXPECT_TRUE(cap.contains("pfInit() Already initialized. Must call pfExit() before reinitialization."));
        }
        // In each row, result is what pfMultiprocess returns and get is what pfGetMultiprocess
        // should read afterwards; -1 marks a refused mode. For 0x10002 the call succeeds with a
        // notice, yet the getter reads 2. 0x21 is refused with a notice quoting 0x20.
        struct Case {
            int mode, result, get;
            const char *notice;
        } cases[] = {
            {0x10002, 1, 2, "pfMultiprocess() Draw process must be forked for PFMP_CULLoDRAW."},
            {0x21, -1, -1, "pfMultiprocess() Bad multiprocessing mode 0x20."},
            {0, 1, 0, nullptr},
            {0x20000, 1, 0x20000, nullptr},
            {0x1000E, 1, 0x1000E, nullptr},
        };
        for (const Case &k : cases) {
            pftest::NotifyCapture cap;
            EXPECT_EQ(pfMultiprocess(k.mode), k.result) << std::hex << k.mode;
            // For a refused mode the public getter is not consulted; the internal stage mode
            // itself must read -1.
            if (k.get != -1) {
                EXPECT_EQ(pfGetMultiprocess(), k.get) << std::hex << k.mode;
            } else {
                EXPECT_EQ(_pfGetStageMode(), -1);
            }
            // The count must be exact, so rows without a notice must leave the capture empty.
            EXPECT_EQ(cap.count(), k.notice ? 1u : 0u) << std::hex << k.mode;
            if (k.notice) {
                EXPECT_TRUE(cap.contains(k.notice)) << std::hex << k.mode;
            }
        }
        {
            pftest::NotifyCapture cap;
            EXPECT_EQ(pfHyperpipe(2), 1);
            // Asking for fewer pipes than the hyperpipes already requested returns 0 and raises
            // the pipe count to 2, as the getter then shows.
            EXPECT_EQ(pfMultipipe(1), 0);
            EXPECT_TRUE(cap.contains("pfMultipipe() Specified number of pipes, 1, is less than the total number of "
                                     "hyperpipes, 2. Defaulting to 2 pipes"));
            EXPECT_EQ(pfGetMultipipe(), 2);
        }
        {
            // Past the limits of the tables: refused, nothing written.
            pftest::NotifyCapture cap;
            // Index 32 is refused. The DRAW stage is refused for any index, with its own notice.
            EXPECT_EQ(pfMultithread(32, PFPROC_CULL, 2), -1);
            EXPECT_EQ(pfMultithread(0, PFPROC_DRAW, 2), -1);
            EXPECT_TRUE(cap.contains("pfMultithread() Cannot multithread the DRAW."));
            // One hyperpipe group was made earlier, so these 31 fill the table to 32. The next
            // request returns 0 and the group count stays at 32.
            for (int i = 1; i < 32; i++)
                EXPECT_EQ(pfHyperpipe(2), 1);
            EXPECT_EQ(pfHyperpipe(2), 0);
            EXPECT_EQ(_pfNumHyperGroups(), 32);
            // Index 3 lies inside the table, unlike 32, so the setting is stored and read back as
            // 2.
            EXPECT_EQ(pfMultithread(3, PFPROC_CULL, 2), 1);
            EXPECT_EQ(pfGetMultithread(3, PFPROC_CULL), 2);
        }
        {
            pftest::NotifyCapture cap;
            // Before pfConfig only the application stage has a process, namely this one. Stage
            // queries return -1 with a notice, and no pipe or channel can be had yet.
            EXPECT_EQ(pfGetPID(0, PFPROC_APP), getpid());
            EXPECT_EQ(pfGetPID(0, PFPROC_CULL), -1);
            EXPECT_TRUE(cap.contains("pfGetPID() Must call after pfConfig."));
            EXPECT_EQ(pfGetPipe(0), nullptr);
            EXPECT_EQ(pfNewChan(nullptr), nullptr);
        }
    }));
}

TEST(Process, ForkedStagesAndProcessTable)
{
    EXPECT_TRUE(inFreshProgram([] {
        // Forks cull and draw for the pipe, plus isect and dbase, which belong to no pipe and so
        // are looked up with pipe -1.
        configure(PFMP_APP_CULL_DRAW | PFMP_FORK_ISECT | PFMP_FORK_DBASE);
        pid_t cull = pfGetPID(0, PFPROC_CULL), draw = pfGetPID(0, PFPROC_DRAW);
        pid_t isect = pfGetPID(-1, PFPROC_ISECT), dbase = pfGetPID(-1, PFPROC_DBASE);
        // A set of five pids has size 5 only if the four stage processes and this one are all
        // different.
        std::set<pid_t> pids{cull, draw, isect, dbase, getpid()};
        EXPECT_EQ(pids.size(), 5u);
        for (pid_t p : {cull, draw, isect, dbase})
            EXPECT_TRUE(alive(p)) << p;
        EXPECT_EQ(pfGetPID(0, PFPROC_APP), getpid());
        struct Case {
            pid_t pid;
            int stage, pipe;
        } cases[] = {{cull, PFPROC_CULL, 0}, {draw, PFPROC_DRAW, 0}, {isect, PFPROC_ISECT, -1},
                     {dbase, PFPROC_DBASE, -1}, {getpid(), PFPROC_APP, 0}, {0, PFPROC_APP, 0}};
        for (const Case &k : cases) {
            // Pre-set to 99 so that a pfGetStage that never writes the pipe is caught.
            int pipe = 99;
            EXPECT_EQ(pfGetStage(k.pid, &pipe), k.stage) << k.pid;
            EXPECT_EQ(pipe, k.pipe) << k.pid;
        }
        // Each stage process is a child of this one.
        for (pid_t p : {cull, draw, isect, dbase})
            EXPECT_EQ(parentOf(p), getpid()) << p;
        // Frames run through every stage.
        pfFrame();
        pfFrame();
        // Two frames give a frame count of 2.
        EXPECT_EQ(pfGetFrameCount(), 2);
        {
            pftest::NotifyCapture cap;
            // Once configured, both the mode change and a second pfConfig are refused, each with
            // one notice.
            EXPECT_EQ(pfMultiprocess(0), -1);
            EXPECT_EQ(pfConfig(), -1);
            EXPECT_EQ(cap.count(), 2u);
        }
    }));
}

TEST(Process, CullDrawProcessAnswersBothStages)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULLDRAW);
        // Asking with both stage bits finds the single process that runs cull and draw.
        pid_t cd = pfGetPID(0, PFPROC_CULL | PFPROC_DRAW);
        EXPECT_TRUE(alive(cd));
        EXPECT_NE(cd, getpid());
        EXPECT_EQ(pfGetPID(0, PFPROC_CULL), cd);
        EXPECT_EQ(pfGetPID(0, PFPROC_DRAW), cd);
        EXPECT_EQ(pfGetStage(cd, nullptr), PFPROC_CULL | PFPROC_DRAW);
        // Nothing else is forked: this process keeps the other stages.
        EXPECT_EQ(pfGetStage(0, nullptr), PFPROC_APP | PFPROC_ISECT | PFPROC_DBASE);
    }));
}

TEST(Process, ExtraCullProcessesOfAPipe)
{
    inEveryStageMode(
        [] {
            const int mode = stageMode();
            // The extra lambda asks for three cull processes on pipe 0 and expects the request to
            // be accepted.
            pftest::configure(cells, mode, [] { EXPECT_EQ(pfMultithread(0, PFPROC_CULL, 3), 1); });
            pfFrame(); // the cull process has forked its own by now
            // When cull is not forked, the application process is the cull stage and so forks the
            // extra processes itself.
            pid_t culler = mode & PFMP_FORK_CULL ? pfGetPID(0, PFPROC_CULL) : getpid();
            std::set<pid_t> seen{culler};
            for (unsigned t = 1; t < 3; t++) {
                // Extra processes are addressed by their thread index in bits 8 and up, OR'd with
                // the stage bit. For example, t = 1 gives 0x100 | PFPROC_CULL, and pfGetStage
                // hands back the same combined value.
                pid_t pid = pfGetPID(0, (t << 8) | PFPROC_CULL);
                EXPECT_TRUE(alive(pid)) << t;
                seen.insert(pid);
                int pipe = -1;
                EXPECT_EQ(pfGetStage(pid, &pipe), static_cast<int>((t << 8) | PFPROC_CULL));
                EXPECT_EQ(pipe, 0);
                EXPECT_EQ(parentOf(pid), culler) << t;
            }
            // The culler plus two extras: three distinct pids.
            EXPECT_EQ(seen.size(), 3u);
            if (mode & PFMP_FORK_CULL) {
                // The cull process registers its extra processes itself, so
                // their entries may come before its own: the one-bit lookup
                // still finds the cull process.
                const int n = *_pfNumProcs;
                pfProcEntry *t = _pfProcTable;
                // Only the cull process's own entry has stages exactly PFPROC_CULL, because the
                // extras carry thread bits.
                auto own = std::find_if(t, t + n, [](const pfProcEntry &e) { return e.stages == PFPROC_CULL; });
                ASSERT_NE(own, t + n);
                // Moves that entry to the end of the live table, behind the extras, and shifts the
                // rest down by one, so the lookup must skip the extras to find it.
                std::rotate(own, own + 1, t + n);
                EXPECT_EQ(pfGetPID(0, PFPROC_CULL), culler);
            }
        },
        {PFMP_APP_CULL_DRAW, PFMP_APPCULL_DRAW});
}

TEST(Process, MultipipeRefusesMode4)
{
    EXPECT_TRUE(inFreshProgram([] {
        ASSERT_EQ(pfInit(), 1);
        pfMultipipe(2);
        // Mode 4 is accepted at this point. The refusal and the fallback come only from pfConfig,
        // as the captured notice shows.
        pfMultiprocess(PFMP_APPCULL_DRAW);
        pftest::NotifyCapture cap;
        ASSERT_EQ(pfConfig(), 1);
        EXPECT_TRUE(cap.contains("pfConfig() Multiprocess mode 4 not allowed in multipipe mode. Defaulting to "
                                 "PFMP_APP_CULL_DRAW."));
        // Both bits 2 and 4 set means cull and draw are forked separately.
        EXPECT_EQ(pfGetMultiprocess() & 6, 6);
        // Each of the two pipes gets its own live cull and draw processes and a pipe object; there
        // is no third pipe.
        for (int p = 0; p < 2; p++) {
            EXPECT_TRUE(alive(pfGetPID(p, PFPROC_CULL))) << p;
            EXPECT_TRUE(alive(pfGetPID(p, PFPROC_DRAW))) << p;
            EXPECT_NE(pfGetPipe(p), nullptr);
        }
        EXPECT_EQ(pfGetPipe(2), nullptr);
        pfFrame();
    }));
}

void countDrawConfig(int, unsigned int)
{
    // Counting in the shared cells lets the application see how many times, and in which process,
    // the draw stage ran this.
    cells->configRuns++;
    cells->configPid = getpid();
}

TEST(Process, StageConfigFunctionRunsOnceInItsProcess)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW);
        pfStageConfigFunc(0, PFPROC_DRAW, countDrawConfig);
        EXPECT_EQ(pfGetStageConfigFunc(0, PFPROC_DRAW), &countDrawConfig);
        // The first request returns 1. A second one while the first is still pending returns 0.
        EXPECT_EQ(pfConfigStage(0, PFPROC_DRAW), 1);
        EXPECT_EQ(pfConfigStage(0, PFPROC_DRAW), 0);
        // A request over several slots, one of them pending, marks none.
        EXPECT_EQ(pfConfigStage(0, PFPROC_CULL | PFPROC_DRAW), 0);
        // A frame of -1 shows the slot was left unmarked by the refused request.
        EXPECT_EQ(_pfStageSlots[3].frame, -1); // the cull slot
        // Three frames give the draw process time to run the pending config function exactly once.
        for (int i = 0; i < 3; i++)
            pfFrame();
        EXPECT_EQ(cells->configRuns, 1);
        EXPECT_EQ(cells->configPid, pfGetPID(0, PFPROC_DRAW));
    }));
}

// The exit of the configuring process takes every stage process with it
// and leaves no arena file behind.
TEST(Process, ProbeConfiguresAndExits)
{
    // Runs only as the probe started by ChildrenGoWithTheApplication.
    if (!pftest::inProbe())
        GTEST_SKIP() << "run by Process.ChildrenGoWithTheApplication";
    configure(PFMP_APP_CULL_DRAW | PFMP_FORK_ISECT | PFMP_FORK_DBASE);
    pfFrame();
    pftest::printStagePids();
    // exit ends the process here while the stage processes are still running; the parent test then
    // checks they die.
    exit(0);
}

TEST(Process, ChildrenGoWithTheApplication)
{
    // Inside the probe this test does nothing, so only the outer run checks.
    if (pftest::inProbe())
        return;
    // PFTMPDIR and TMPDIR both point at this directory, so any file the probe leaves behind shows
    // up in its entries.
    pftest::TempDir tmp;
    auto r = pftest::runSelf("Process.ProbeConfiguresAndExits",
                             {{"PFTEST_BARE", "1"}, {"PFTMPDIR", tmp.path()}, {"TMPDIR", tmp.path()}});
    // These are the stage pids the probe printed before exiting.
    std::vector<pid_t> pids = pftest::printedPids(r.out);
    ASSERT_EQ(pids.size(), 4u) << r.out << r.err;
    for (pid_t p : pids) {
        // Orphans are ended by their parent-death signal; wait for that.
        int tries = 0;
        // Polls every 5 ms, up to 2000 times, which is about 10 seconds.
        while (alive(p) && tries++ < 2000)
            usleep(5000);
        EXPECT_FALSE(alive(p)) << p;
    }
    EXPECT_TRUE(tmp.entries().empty());
}

// ---------------------------------------------------------------- windows

TEST(Process, PipeWindowOpensInTheDrawProcess)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW);
        pfPipe *pipe = pfGetPipe(0);
        pfPipeWindow *pw = pfNewPWin(pipe);
        ASSERT_NE(pw, nullptr);
        // Sets a 256x256 window at the origin, which the X attributes check below.
        pfPWinOriginSize(pw, 0, 0, 256, 256);
        pfChannel *chan = pfNewChan(pipe);
        // A channel made after the window attaches to the pipe's existing window.
        EXPECT_EQ(pfGetChanPWin(chan), pw);
        pfOpenPWin(pw);
        // Right after the open request the application sees neither an open window nor an X
        // window; these appear only once the drawing side has opened it, within 8 frames.
        EXPECT_EQ(pfIsPWinOpen(pw), 0);
        EXPECT_EQ(pfGetPWinWSWindow(pw), 0ul);
        ASSERT_TRUE(stepUntil(8, [&] { return pfGetPWinWSWindow(pw) != 0; }));
        // A separate X connection looks at the window from outside the toolkit.
        Display *dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        XWindowAttributes wa;
        ASSERT_NE(XGetWindowAttributes(dpy, pfGetPWinWSWindow(pw), &wa), 0);
        EXPECT_EQ(wa.map_state, IsViewable);
        EXPECT_EQ(wa.width, 256);
        EXPECT_EQ(wa.height, 256);
        EXPECT_EQ(pfIsPWinOpen(pw), 1);
        pfFrame();
        EXPECT_EQ(pfGetPipeScreen(pipe), 0);
        int w, h;
        pfGetPipeSize(pipe, &w, &h);
        // The pipe's size is that of the whole screen 0, not that of the window.
        EXPECT_EQ(w, DisplayWidth(dpy, 0));
        EXPECT_EQ(h, DisplayHeight(dpy, 0));

        // A resize from outside reaches the window and its channels.
        float before;
        // Only the FOV value returned through the third argument is compared.
        pfGetChanFOV(chan, nullptr, &before);
        XResizeWindow(dpy, pfGetPWinWSWindow(pw), 256, 128);
        // XSync makes sure the server has handled the resize before frames are stepped.
        XSync(dpy, False);
        ASSERT_TRUE(stepUntil(8, [&] {
            int ww, hh;
            pfGetPWinSize(pw, &ww, &hh);
            return hh == 128;
        }));
        float after;
        pfGetChanFOV(chan, nullptr, &after);
        // Halving the window height to 128 must reduce the FOV value read through the third
        // argument, so the new size has reached the channel.
        EXPECT_LT(after, before);
        XCloseDisplay(dpy);
    }));
}

// A private X server with two screens, for the screens of two pipes.
class TwoScreenServer {
public:
    TwoScreenServer()
    {
        // Xvfb is given the write end of this pipe through -displayfd, writes its display number
        // there, and ends it with a newline.
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            // Starts two screens of 320x240 and 400x300, both 24-bit, with GLX and no TCP
            // listener.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-screen", "1",
                   "400x300x24", "+extension", "GLX", "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
            // _exit is used if exec fails, so the child ends without running the test program's
            // exit handlers.
            _exit(127);
        }
        // The parent closes its copy of the write end, so the read loop sees end of file if Xvfb
        // dies without writing.
        close(fds[1]);
        std::string text;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            text += c;
        close(fds[0]);
        // With no number read, display_ stays empty and the test using this server skips.
        if (text.empty())
            return;
        // Only a server that answers with its two screens is used.
        std::string name = ":" + std::to_string(atoi(text.c_str()));
        if (Display *dpy = XOpenDisplay(name.c_str())) {
            if (ScreenCount(dpy) == 2)
                display_ = name;
            XCloseDisplay(dpy);
        }
    }
    ~TwoScreenServer()
    {
        // pid_ stays -1 if the pipe could not be made; a failed fork also leaves -1, so no kill is
        // sent.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            pftest::waitBounded(pid_, 10);
        }
    }
    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(Process, PipeWithoutScreenOpensOnTheScreenOfItsNumber)
{
    // Runs either directly inside a probe or in a fresh program pointed at the private server.
    auto body = [] {
        ASSERT_EQ(pfInit(), 1);
        pfMultipipe(2);
        pfMultiprocess(PFMP_APP_CULL_DRAW);
        ASSERT_EQ(pfConfig(), 1);
        // The window goes on pipe 1, and the pipe is given no screen of its own.
        pfPipeWindow *pw = pfNewPWin(pfGetPipe(1));
        pfPWinOriginSize(pw, 0, 0, 64, 64);
        pfOpenPWin(pw);
        ASSERT_TRUE(stepUntil(8, [&] { return pfGetPWinWSWindow(pw) != 0; }));
        EXPECT_EQ(pfGetPipeScreen(pfGetPipe(1)), 1);
        int w, h;
        pfGetPipeSize(pfGetPipe(1), &w, &h);
        // Both values match Xvfb's second screen of 400x300.
        EXPECT_EQ(w, 400);
        EXPECT_EQ(h, 300);
        Display *dpy = XOpenDisplay(nullptr);
        XWindowAttributes wa;
        ASSERT_NE(XGetWindowAttributes(dpy, pfGetPWinWSWindow(pw), &wa), 0);
        EXPECT_EQ(XScreenNumberOfScreen(wa.screen), 1);
        XCloseDisplay(dpy);
    };
    if (pftest::inProbe()) {
        body();
        return;
    }
    TwoScreenServer server;
    if (server.display().empty())
        GTEST_SKIP() << "no second X server";
    // DISPLAY names the private server only for the fresh program; this process keeps its own.
    EXPECT_TRUE(inFreshProgram(body, {{"DISPLAY", server.display()}}));
}

void countPWinConfig(pfPipeWindow *pw)
{
    cells->pwinConfigs++;
    // The test's wait for the window to read open depends on this call opening it.
    pw->pf_openWin();
}

TEST(Process, ConfigureRequestRunsOnce)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW);
        pfPipeWindow *pw = pfNewPWin(pfGetPipe(0));
        pfPWinOriginSize(pw, 0, 0, 64, 64);
        pfPWinConfigFunc(pw, countPWinConfig);
        // Two configure requests before any frame: the function must run only once.
        pfConfigPWin(pw);
        pfConfigPWin(pw);
        EXPECT_TRUE(stepUntil(8, [&] { return pfIsPWinOpen(pw) == 1; }));
        for (int i = 0; i < 3; i++)
            pfFrame();
        EXPECT_EQ(cells->pwinConfigs, 1);
        EXPECT_EQ(pfIsPWinOpen(pw), 1);
    }));
}

// A window another X client destroys reads closed in every mode, the
// cull overlapped with the draw included, and stays closed; the drawing
// process goes on (no swap into the destroyed drawable ends it).
TEST(Process, DestroyedWindowIsClosedForEveryCopy)
{
    inEveryStageMode(
        [] {
            configure(stageMode());
            pfPipeWindow *pw = pfNewPWin(pfGetPipe(0));
            pfPWinOriginSize(pw, 0, 0, 64, 64);
            pfOpenPWin(pw);
            pfNewChan(pfGetPipe(0));
            // Some stage modes lag further behind, so up to 50 frames are allowed for the window
            // to appear.
            ASSERT_TRUE(stepUntil(50, [&] { return pfIsPWinOpen(pw) == 1 && pfGetPWinWSWindow(pw) != 0; }));
            Display *dpy = XOpenDisplay(nullptr);
            ASSERT_NE(dpy, nullptr);
            // Another client destroys the window, so the toolkit can learn of it only from the
            // server.
            XDestroyWindow(dpy, pfGetPWinWSWindow(pw));
            XSync(dpy, False);
            XCloseDisplay(dpy);
            // First the application must see the window as not open, then its status must reach
            // PFPWIN_CLOSED, and its X window must read 0.
            EXPECT_TRUE(stepUntil(50, [&] { return pfIsPWinOpen(pw) == 0; })) << "still reported open";
            EXPECT_TRUE(stepUntil(50, [&] { return pw->getOpenStatus() == PFPWIN_CLOSED; }));
            EXPECT_EQ(pfGetPWinWSWindow(pw), 0ul);
            // Later frames bring no report of the window being open back.
            for (int i = 0; i < 5; i++)
                pfFrame();
            EXPECT_EQ(pfIsPWinOpen(pw), 0);
            EXPECT_EQ(pfGetPWinWSWindow(pw), 0ul);
            // In the single-process mode this process draws, so there is no separate draw process
            // to check.
            if (stageMode() != PFMP_APPCULLDRAW) {
                EXPECT_TRUE(alive(pfGetPID(0, PFPROC_DRAW)));
            }
        },
        pftest::allStageModes());
}

// ---------------------------------------------------------- channel drawing

void readViewport(pfChannel *, void *)
{
    glGetIntegerv(GL_VIEWPORT, cells->viewport);
    cells->drawCalls++;
}

void paintQuad(pfChannel *chan, void *)
{
    // The channel with window index 0 paints red, and every other one paints green.
    float r = pfGetChanPWinIndex(chan) == 0 ? 1.0f : 0.0f;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Depth test and lighting are turned off so the rectangle keeps its flat colour.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glColor3f(r, 1.0f - r, 0.0f);
    // With identity matrices, this rectangle covers the whole channel viewport.
    glRectf(-1, -1, 1, 1);
    cells->drawCalls++;
    if (pfGetChanPWinIndex(chan) == 1) {
        // The second channel samples both halves of the 400x200 window: x 100 falls in the left
        // channel and x 300 in the right.
        glReadPixels(100, 50, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, cells->pixels[0]);
        glReadPixels(300, 50, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, cells->pixels[1]);
    }
}

// Open once this returns.
pfPipeWindow *openWindow(int w, int h)
{
    pfPipeWindow *pw = pftest::openWindow(w, h);
    // Up to 8 frames are stepped until the drawing side has made the X window.
    EXPECT_TRUE(stepUntil(8, [&] { return pfGetPWinWSWindow(pw) != 0; }));
    return pw;
}

TEST(Process, ChannelViewportsInTheWindow)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW);
        openWindow(400, 200);
        pfChannel *a = pfNewChan(pfGetPipe(0));
        // Against the 400x200 window this gives x = 0.25 × 400 = 100, width 0.5 × 400 = 200 and
        // the full height 200, hence {100, 0, 200, 200}.
        pfChanViewport(a, 0.25f, 0.75f, 0.0f, 1.0f);
        pfChanTravFunc(a, PFTRAV_DRAW, readViewport);
        // The draw side is a frame or two behind.
        EXPECT_TRUE(stepUntil(8, [] { return cells->viewport[2] == 200; }));
        EXPECT_GT(cells->drawCalls, 0);
        EXPECT_EQ(std::vector<int>(cells->viewport, cells->viewport + 4), (std::vector<int>{100, 0, 200, 200}));

        // Two channels side by side, each filling its own viewport.
        pfChannel *b = pfNewChan(pfGetPipe(0));
        pfChanShare(a, pfGetChanShare(a) & ~0x4000u);
        pfChanShare(b, pfGetChanShare(b) & ~0x4000u);
        pfChanViewport(a, 0.0f, 0.5f, 0.0f, 1.0f);
        pfChanViewport(b, 0.5f, 1.0f, 0.0f, 1.0f);
        pfChanTravFunc(a, PFTRAV_DRAW, paintQuad);
        pfChanTravFunc(b, PFTRAV_DRAW, paintQuad);
        EXPECT_TRUE(stepUntil(8, [] { return cells->pixels[0][0] == 255 && cells->pixels[1][1] == 255; }));
        EXPECT_EQ(cells->pixels[0][0], 255); // left: red
        EXPECT_EQ(cells->pixels[0][1], 0);
        EXPECT_EQ(cells->pixels[1][0], 0); // right: green
        EXPECT_EQ(cells->pixels[1][1], 255);

        // A DRAW mode of 0 leaves the channel out: neither culled nor drawn.
        pfChanTravFunc(a, PFTRAV_CULL, cullData);
        pfChanTravMode(a, PFTRAV_DRAW, 0);
        pfChanTravMode(b, PFTRAV_DRAW, 0);
        // Frames culled before the change may still be drawn.
        for (int i = 0; i < 4; i++)
            pfFrame();
        // The count is taken only after frames already in flight have drained; the two frames
        // after it must add no draws and no culls.
        int calls = cells->drawCalls;
        pfFrame();
        pfFrame();
        EXPECT_EQ(cells->drawCalls, calls);
        EXPECT_EQ(cells->cullCalls, 0);
    }));
}

void checkClear(pfChannel *chan, void *)
{
    // A channel with its own callback is not cleared for it.
    pfChannel *own = _pfDrawChannel;
    // clearCount is read before this callback clears anything, so it shows only clears made for
    // the channel before its own callback ran.
    cells->clears = own->clearCount;
    // The framebuffer is filled white first, so the black, opaque pixel and the 1.0 depth expected
    // later come from pfClearChan itself.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    pfClearChan(chan);
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, cells->pixels[2]);
    float depth = 0;
    glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    cells->depth = depth;
    cells->drawCalls++;
    // Resets the count so the next frame's reading starts from zero.
    own->clearCount = 0; // so the next frame counts the view set-up's clears only
}

void drawText(pfChannel *, void *)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The orthographic projection maps one unit to one pixel of the 200x100 window, so the text
    // lands at pixel 20, 20.
    glOrtho(0, 200, 0, 100, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glColor3f(1, 1, 1);
    _pfDrawStringPos("###", 20, 20, 0);
    unsigned char px[40 * 20 * 4];
    // Samples a 40x20 block starting at y = 18, a little below the text origin, and counts pixels
    // with a bright red byte.
    glReadPixels(20, 18, 40, 20, GL_RGBA, GL_UNSIGNED_BYTE, px);
    int lit = 0;
    for (int i = 0; i < 40 * 20; i++)
        lit += px[4 * i] > 128;
    cells->litPixels = lit;
    // A nonzero base shows the raster font was built on this first use.
    cells->fontBase = _pfGetRasterFontBase();
}

void recordDrawer(pfChannel *, void *)
{
    // The pid shows which process ran the draw callback.
    cells->configPid = getpid();
    glGetIntegerv(GL_VIEWPORT, cells->viewport);
    cells->drawCalls++;
}

// In every stage mode the process that draws the pipe opens the window
// with its own connection and context and draws the channel.
TEST(Process, EveryStageModeDrawsInItsDrawingProcess)
{
    inEveryStageMode(
        [] {
            const int mode = stageMode();
            configure(mode);
            openWindow(128, 64);
            pfChannel *c = pfNewChan(pfGetPipe(0));
            // On the 128x64 window the right half and bottom half give x 64, y 0, width 64, height
            // 32.
            pfChanViewport(c, 0.5f, 1.0f, 0.0f, 0.5f);
            pfChanTravFunc(c, PFTRAV_DRAW, recordDrawer);
            ASSERT_TRUE(stepUntil(8, [] { return cells->drawCalls > 0; }));
            // With everything in one process, this process draws; in any other mode the draw
            // process does.
            pid_t drawer = mode == PFMP_APPCULLDRAW ? getpid() : pfGetPID(0, PFPROC_DRAW);
            EXPECT_EQ(cells->configPid, drawer);
            EXPECT_EQ(std::vector<int>(cells->viewport, cells->viewport + 4), (std::vector<int>{64, 0, 64, 32}));
        },
        {PFMP_APPCULLDRAW, PFMP_APP_CULLDRAW, PFMP_APPCULL_DRAW, PFMP_APP_CULL_DRAW});
}

void readData(pfChannel *, void *data)
{
    // Copies the passed int into drawCalls, so a value of 7 there means the data reached the draw
    // process.
    if (data)
        cells->drawCalls = *static_cast<int *>(data);
}

void cullData(pfChannel *, void *data)
{
    cells->cullCalls++;
    if (data)
        cells->cullSaw = *static_cast<int *>(data);
}

TEST(Process, PassedChannelDataReachesTheCullAndDrawProcesses)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW);
        openWindow(32, 32);
        pfChannel *c = pfNewChan(pfGetPipe(0));
        pfChanTravFunc(c, PFTRAV_DRAW, readData);
        pfChanTravFunc(c, PFTRAV_CULL, cullData);
        // Room for one int is allocated as the channel's data, then 7 is written and passed.
        auto *d = static_cast<int *>(pfAllocChanData(c, sizeof(int)));
        *d = 7;
        pfPassChanData(c);
        EXPECT_TRUE(stepUntil(8, [] { return cells->drawCalls == 7; }));
        EXPECT_EQ(cells->cullSaw, 7);
        // Changed but not passed: the later stages keep their own bytes.
        *d = 8;
        pfFrame();
        pfFrame();
        // Without a new pass the draw side still reads 7, even though the application now holds 8.
        EXPECT_EQ(cells->drawCalls, 7);
        pfPassChanData(c);
        EXPECT_TRUE(stepUntil(8, [] { return cells->drawCalls == 8; }));
    }));
}

void countStatsDraw(pfChannel *)
{
    cells->statsDraws++;
    // The frame count records which frame the statistics display was drawn in.
    cells->statsFrame = pfGetFrameCount();
}

TEST(Process, StatisticsAreDrawnInTheRequestedFrameOnly)
{
    EXPECT_TRUE(inFreshProgram([] {
        // The hook is installed before configure, so the forked processes have it too.
        _pfDrawChanStatsHook = countStatsDraw;
        configure(PFMP_APP_CULL_DRAW);
        openWindow(32, 32);
        pfChannel *c = pfNewChan(pfGetPipe(0));
        pfFrame();
        // The request is made for this frame count; exactly one display must follow, and it must
        // be in that frame.
        int requested = pfGetFrameCount();
        pfDrawChanStats(c);
        EXPECT_TRUE(stepUntil(8, [] { return cells->statsDraws > 0; }));
        for (int i = 0; i < 3; i++)
            pfFrame();
        EXPECT_EQ(cells->statsDraws, 1);
        EXPECT_EQ(cells->statsFrame, requested);
    }));
}

TEST(Process, ClearingAndRasterText)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW);
        openWindow(200, 100);
        pfChannel *c = pfNewChan(pfGetPipe(0));
        pfChanTravFunc(c, PFTRAV_DRAW, checkClear);
        // Waiting for more than one draw means the clear count read is from a frame after
        // checkClear's reset.
        EXPECT_TRUE(stepUntil(8, [] { return cells->drawCalls > 1; }));
        EXPECT_EQ(cells->clears, 0);
        EXPECT_EQ(cells->pixels[2][0], 0);
        EXPECT_EQ(cells->pixels[2][3], 255);
        EXPECT_EQ(cells->depth, 1.0f);

        // The font is made on first use; the server's courier may be
        // missing, and then a font it has stands in.
        pfChanTravFunc(c, PFTRAV_DRAW, drawText);
        EXPECT_TRUE(stepUntil(8, [] { return cells->litPixels > 10; }));
        EXPECT_NE(cells->fontBase, 0);
        EXPECT_GT(cells->litPixels, 10);
        EXPECT_TRUE(alive(pfGetPID(0, PFPROC_DRAW)));
    }));
}

void recordFontBase(pfChannel *, void *)
{
    cells->fontBase = _pfGetRasterFontBase();
    cells->drawCalls++;
}

// A window that draws no raster text never loads the X server's font, so a
// server without it gives no warning; the first text makes it, and only
// then is a missing font worth a warning.
TEST(Process, TheRasterFontWaitsForTheFirstText)
{
    EXPECT_TRUE(inFreshProgram([] {
        // The capture starts before configure, so any font notice raised while the window opens is
        // caught.
        pftest::NotifyCapture cap;
        configure(PFMP_APPCULLDRAW);
        openWindow(200, 100);
        pfChannel *c = pfNewChan(pfGetPipe(0));
        pfChanTravFunc(c, PFTRAV_DRAW, recordFontBase);
        ASSERT_TRUE(stepUntil(8, [] { return cells->drawCalls > 1; }));
        // A base of 0 after several frames shows no font was made while no text was drawn.
        EXPECT_EQ(cells->fontBase, 0);
        for (const std::string &t : cap.texts())
            EXPECT_EQ(t.find("_pfMakeRasterFont"), std::string::npos) << t;

        Display *dpy = pfGetCurWSConnection();
        ASSERT_NE(dpy, nullptr);
        // Checks whether the server has the courier font; a warning is expected only if this
        // returns null.
        XFontStruct *courier = XLoadQueryFont(dpy, "-*-courier-bold-r-normal--12-*-*-*-m-70-iso8859-1");
        if (courier)
            XFreeFont(dpy, courier);
        pfChanTravFunc(c, PFTRAV_DRAW, drawText);
        EXPECT_TRUE(stepUntil(8, [] { return cells->litPixels > 10; }));
        EXPECT_NE(cells->fontBase, 0);
        bool warned = false;
        for (const std::string &t : cap.texts())
            warned = warned || t.find("_pfMakeRasterFont - couldn't find font") != std::string::npos;
        EXPECT_EQ(warned, courier == nullptr);
    }));
}

void askStatsWhileDrawing(pfChannel *, void *)
{
    // As the framework's draw callback does: the application's channel,
    // asked from the draw process for the frame it draws.
    pfDrawChanStats(cells->statsChan);
    cells->drawCalls++;
}

// Asked for inside a forked draw process, the display shows in every frame
// that process draws, however far the application runs ahead of it.
TEST(Process, StatisticsAskedForWhileDrawingAreDrawn)
{
    inEveryStageMode(
        [] {
            _pfDrawChanStatsHook = countStatsDraw;
            configure(stageMode());
            openWindow(32, 32);
            pfChannel *c = pfNewChan(pfGetPipe(0));
            cells->statsChan = c;
            pfChanTravFunc(c, PFTRAV_DRAW, askStatsWhileDrawing);
            // Up to 16 frames are allowed for 12 draw callbacks, so the application may run ahead
            // of the drawing side.
            ASSERT_TRUE(stepUntil(16, [] { return cells->drawCalls >= 12; }));
            // The frame being drawn may not have reached its display yet.
            const int draws = cells->drawCalls, shown = cells->statsDraws;
            // One display may be missing, for the frame still being drawn.
            EXPECT_GE(shown, draws - 1) << shown << " displays in " << draws << " frames";
        },
        {PFMP_APPCULLDRAW, PFMP_APP_CULLDRAW, PFMP_APP_CULL_DRAW});
}

TEST(Process, SpinningNapLastsTheRequestedTime)
{
    // PFSPINCOUNT set to 5 reaches the fresh program through its environment.
    EXPECT_TRUE(inFreshProgram(
        [] {
            ASSERT_EQ(pfInit(), 1);
            double t = pfGetTime();
            // A 4 ms nap, measured with the toolkit's own clock, must last at least 0.004 seconds.
            _pfNap(0.004);
            EXPECT_GE(pfGetTime() - t, 0.004);
        },
        {{"PFSPINCOUNT", "5"}}));
}

} // namespace

} // namespace test_process
