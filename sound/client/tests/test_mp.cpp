// Multiprocess mode: the forked imaging process takes each frame's updates
// through the hand-over, and the application reads the copies it made
// through the attach buffer in the shared arena.
#include "ksmemblock.h"
#include "tnsound.h"
#include "tntest.h"
#include "tndtest.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using tntest::captureStdout;
using tntest::child;

namespace {
// Configures the library in multiprocess mode: the imaging process runs.
void startImaging()
{
    tntest::initSys();
    tnProp(tnGetSys(), TN_SYS_MPMODE, 1);
    ASSERT_EQ(tnConfigSys(), 0);
    ASSERT_GT(_tnImagingPid(), 0);
}

// Waits (bounded) until the imaging process has finished its pass.
bool waitIdle()
{
    return tndtest::eventually([] { return tnGetSys()->imagingIdle.load() == 1; });
}

// One frame that hands over for certain.
void frame()
{
    ASSERT_TRUE(waitIdle());
    tnFrame(0);
}

void *copyOf(void *object)
{
    return _tnGet(_tnAttachBuffer()->index, _tnGetID(object));
}

// The imaging process stops after each pass until the application lets it go.
int gate[2] = {-1, -1};
void gatedPass(int phase)
{
    char c;
    if (phase == 1)
        while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
        }
}
void openGate(int passes)
{
    for (int i = 0; i < passes; i++)
        (void)!write(gate[1], "g", 1);
}

// Counts of the pass that walks the sound list, in the shared arena.
struct Walk {
    std::atomic<int> passes;
    std::atomic<int> bad;
    std::atomic<int> seen;
};
Walk *walk;
void walkSounds(int phase)
{
    if (phase != 0)
        return;
    for (int i = 0; i < tnGetNumSnd(); i++) {
        auto *s = static_cast<s_tnCommon *>(static_cast<void *>(tnGetSnd(i)));
        if (!s || !_ksBlockHeader(s) || s->type != TN_CLASS_SND)
            walk->bad++;
        else
            walk->seen++;
    }
    walk->passes++;
}

pid_t failedFork()
{
    errno = EAGAIN;
    return -1;
}
int failingFork()
{
    return failedFork();
}
} // namespace

TEST(Imaging, ASoundMadeInAFrameHasItsCopyAfterThatHandOver)
{
    child([] {
        startImaging();
        frame();
        s_tnSound *s = tnNewSnd();
        tnName(s, "late");
        ASSERT_NE(s->common.buffer, nullptr);
        EXPECT_EQ(copyOf(s), nullptr);
        frame();
        auto *copy = static_cast<s_tnSound *>(copyOf(s));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, s);
        EXPECT_EQ(copy->common.type, TN_CLASS_SND);
        EXPECT_STREQ(copy->common.name, "late");
        EXPECT_EQ(tnGetProp(copy, TN_SND_SPL), 80.0f);
        tnExit();
    });
}

TEST(Imaging, ABusyPassIsNotWaitedForAndTheNextHandOverCarriesBothFrames)
{
    child([] {
        ASSERT_EQ(pipe(gate), 0);
        _tnSetImagingHook(gatedPass);
        startImaging();
        frame(); // the pass now waits at its end
        s_tnSound *first = tnNewSnd();
        tnFrame(0); // finds the pass busy
        EXPECT_EQ(tnGetSys()->imagingIdle.load(), 0);
        s_tnSound *second = tnNewSnd();
        EXPECT_EQ(copyOf(first), nullptr);
        openGate(1);
        frame();
        EXPECT_NE(copyOf(first), nullptr);
        EXPECT_NE(copyOf(second), nullptr);
        openGate(100);
        tnExit();
    });
}

TEST(Imaging, ADeleteTakesTheCopyInTheNextFrameAndTheObjectInTheOneAfter)
{
    child([] {
        startImaging();
        s_tnSound *s = tnNewSnd();
        frame(); // N-1: the copy is made
        ASSERT_NE(copyOf(s), nullptr);
        const int id = _tnGetID(s);
        tnDelete(s); // frame N records it
        frame(); // N+1
        EXPECT_EQ(_tnGet(_tnAttachBuffer()->index, id), nullptr);
        EXPECT_EQ(tnGetNumSnd(), 1);
        frame(); // N+2
        EXPECT_EQ(tnGetNumSnd(), 0);
        EXPECT_EQ(_tnGet(_tnAppBuffer()->index, id), nullptr);
        tnExit();
    });
}

TEST(Imaging, ExitEndsTheImagingProcessAndReapsIt)
{
    child([] {
        tnNotifyLevel(TN_DEBUG);
        pid_t pid = -1;
        // The imaging process writes to the stream it inherited: one capture
        // covers its whole life.
        const std::string log = captureStdout([&] {
            startImaging();
            frame();
            pid = _tnImagingPid();
            tnExit();
        });
        EXPECT_NE(log.find("TN: Started MP Imaging Process."), std::string::npos);
        // It ended by itself (it says so), not by the kill that follows a
        // process that does not answer.
        EXPECT_NE(log.find("TN: MP Imaging Process ended."), std::string::npos);
        EXPECT_EQ(_tnImagingPid(), -1);
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    });
}

TEST(Imaging, AParentKilledWithoutExitTakesItsImagingProcessWithIt)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t app = fork();
    if (app == 0) {
        close(fds[0]);
        if (tnInitSys() != 0)
            _exit(1);
        tnProp(tnGetSys(), TN_SYS_MPMODE, 1);
        tnConfigSys();
        const int pid = _tnImagingPid();
        (void)!write(fds[1], &pid, sizeof pid);
        for (;;)
            pause();
    }
    close(fds[1]);
    int imaging = -1;
    ASSERT_EQ(read(fds[0], &imaging, sizeof imaging), static_cast<ssize_t>(sizeof imaging));
    close(fds[0]);
    ASSERT_GT(imaging, 0);
    EXPECT_TRUE(tndtest::alive(imaging));
    kill(app, SIGKILL);
    waitpid(app, nullptr, 0);
    EXPECT_TRUE(tndtest::eventually([&] { return !tndtest::alive(imaging); }));
    waitpid(imaging, nullptr, WNOHANG); // when this process adopted it
}

TEST(Imaging, AFailedForkImagesInline)
{
    child([] {
        _tnSetForkFunc(failingFork);
        tntest::initSys();
        tnProp(tnGetSys(), TN_SYS_MPMODE, 1);
        tntest::Messages m;
        ASSERT_EQ(tnConfigSys(), 0);
        EXPECT_TRUE(m.has("TN: Fork of MP imaging process failed."));
        EXPECT_EQ(tnGetProp(tnGetSys(), TN_SYS_MPMODE), 0.0f);
        tnFrame(0);
        tnFrame(0);
        EXPECT_EQ(tnGetProp(tnGetSys(), TN_SYS_IMAGES), 2.0f);
        // Deletes happen at once from now on.
        s_tnSound *s = tnNewSnd();
        tnDelete(s);
        EXPECT_EQ(tnGetNumSnd(), 0);
    });
}

TEST(Imaging, ThePassNeverMeetsABadEntryWhileSoundsComeAndGo)
{
    child([] {
        tntest::initSys();
        walk = static_cast<Walk *>(_tnCalloc(sizeof(Walk)));
        new (walk) Walk{};
        _tnSetImagingHook(walkSounds);
        tnProp(tnGetSys(), TN_SYS_MPMODE, 1);
        ASSERT_EQ(tnConfigSys(), 0);
        std::vector<s_tnSound *> live;
        for (int i = 0; i < 1000; i++) {
            live.push_back(tnNewSnd());
            tnMakeSnd(live.back());
            if (live.size() > 8) {
                tnDelete(live.front());
                live.erase(live.begin());
            }
            tnFrame(i);
        }
        ASSERT_TRUE(waitIdle());
        tnExit();
        EXPECT_EQ(walk->bad.load(), 0);
        EXPECT_GT(walk->passes.load(), 0);
        EXPECT_GT(walk->seen.load(), 0);
    });
}
