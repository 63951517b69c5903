// Multiprocess mode: the forked imaging process takes each frame's updates
// through the hand-over, and the application reads the copies it made
// through the attach buffer in the shared arena.
#include "faketnd.h"
#include "ksmemblock.h"
#include "tnimage.h"
#include "tnpkt.h"
#include "tnsound.h"
#include "tntest.h"
#include "tndtest.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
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

// The same at a time of its own (emitters move on only when time does).
void frameAt(double t)
{
    ASSERT_TRUE(waitIdle());
    tnFrame(t);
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

// What the imaging process gave the one heard emitter, read in the half of
// each pass that runs beside the application (the channel's outputs are
// written by the imaging process alone). The sound at step k stands at
// (k, 10 + k, 2k) from the listener, so an output that mixes two steps
// shows. In the shared arena.
struct Heard {
    s_tnChan *chan;
    void *emit;
    std::atomic<int> armed;   // the next pass waits in its second half
    std::atomic<int> waiting; // until `released` is set
    std::atomic<int> released;
    std::atomic<int> timedOut;
    std::atomic<int> passes;
    std::atomic<int> torn;
    std::atomic<int> backwards;
    std::atomic<int> lastStep;
};
Heard *heard;

void watchHeard(int phase)
{
    if (phase != 2 || !heard->emit)
        return;
    for (const s_tnChanEmitOut &o : heard->chan->outs) {
        if (o.emit != heard->emit)
            continue;
        const float k = o.pos[0];
        if (o.pos[1] != 10 + k || o.pos[2] != 2 * k)
            heard->torn++;
        if (static_cast<int>(k) < heard->lastStep.load())
            heard->backwards++;
        heard->lastStep = static_cast<int>(k);
        heard->passes++;
    }
    if (heard->armed.exchange(0)) {
        heard->waiting = 1;
        // Bounded, so that a pass that is never let go cannot hang the test.
        for (int i = 0; i < 10000 && !heard->released.load(); i++) {
            struct timespec ts = {0, 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
        if (!heard->released.load())
            heard->timedOut = 1;
        heard->waiting = 0;
    }
}

// One looping sound heard through a channel of one voice, with nothing
// between it and the output position (no models), imaged by a forked
// imaging process that reports what it gave the sound.
s_tnSound *heardScene(const tndtest::FakeTnd &fake)
{
    _tnResetTND();
    tntest::initSys();
    EXPECT_EQ(tntest::scan("system { tnmpmode 1; }\n"
                           "tnEngine e { tndhost \"" +
                           fake.address() +
                           "\"; index 1; indexValue 0; }\n"
                           "tnChannel c { model 1; voices 1; engine e; }\n"
                           "tnSound mover { wave w; spl 90; }\n"
                           "scene s { sound mover; }\n"
                           "observer o { scene s; tnChannel c; modelflags 0; }\n"),
              0);
    void *w = tnFindWav("w");
    tnProp(w, 1, 1000);
    tnProp(w, 4, 1);
    s_tnSound *s = tnFindSnd("mover");
    heard = static_cast<Heard *>(_tnCalloc(sizeof(Heard)));
    new (heard) Heard{};
    heard->chan = static_cast<s_tnChan *>(tnFindChan("c"));
    _tnSetImagingHook(watchHeard);
    EXPECT_EQ(tnConfigSys(), 0);
    EXPECT_GT(_tnImagingPid(), 0);
    // The sound has its emitter once configured; the imaging process reads
    // it only in passes that frames start from now on.
    heard->emit = s ? s->emit : nullptr;
    tnProp(s, TN_SND_ACTIVE, 1);
    return s;
}

void moveTo(s_tnSound *s, int k)
{
    const float xyz[3] = {static_cast<float>(k), 10.0f + k, 2.0f * k};
    const float hpr[3] = {0, 0, 0};
    tnXYZHPR(s, xyz, hpr);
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

TEST(Imaging, TheFrameReturnsWhileThePassGivesVoicesAndWhatItHandedOverIsImaged)
{
    child([] {
        tndtest::FakeTnd fake;
        fake.setLogging(false);
        s_tnSound *s = heardScene(fake);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(heard->emit, nullptr);
        for (int k = 1; k <= 3; k++) {
            moveTo(s, k);
            frameAt(k);
        }
        ASSERT_TRUE(waitIdle());
        ASSERT_EQ(heard->lastStep.load(), 3);
        // This frame's pass stops in its second half until let go.
        heard->armed = 1;
        moveTo(s, 4);
        tnFrame(4);
        ASSERT_TRUE(tndtest::eventually([] { return heard->waiting.load() == 1; }))
            << "the application's frame returned only after the pass";
        // A whole frame more, with its updates, while the pass still waits.
        moveTo(s, 5);
        tnFrame(5);
        EXPECT_EQ(heard->waiting.load(), 1);
        EXPECT_EQ(tnGetSys()->imagingIdle.load(), 0);
        heard->released = 1;
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(heard->timedOut.load(), 0);
        // The pass that waited gave the updates of the frame that started it.
        EXPECT_EQ(heard->lastStep.load(), 4);
        // The next hand-over carries what was recorded while it waited.
        moveTo(s, 6);
        frameAt(6);
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(heard->lastStep.load(), 6);
        EXPECT_EQ(heard->torn.load(), 0);
        tnExit();
    });
}

TEST(Imaging, NoUpdateIsLostTornOrReorderedAcrossManyFrames)
{
    child([] {
        tndtest::FakeTnd fake;
        fake.setLogging(false);
        s_tnSound *s = heardScene(fake);
        ASSERT_NE(s, nullptr);
        constexpr int kSteps = 400;
        // The application never waits for a pass: frames that find one
        // under way hand nothing over and their updates wait.
        for (int k = 1; k < kSteps; k++) {
            moveTo(s, k);
            tnFrame(k);
        }
        moveTo(s, kSteps);
        frameAt(kSteps);
        ASSERT_TRUE(waitIdle());
        EXPECT_GT(heard->passes.load(), 1);
        EXPECT_EQ(heard->torn.load(), 0);
        EXPECT_EQ(heard->backwards.load(), 0);
        // The last update before the last frame call is what was imaged.
        EXPECT_EQ(heard->lastStep.load(), kSteps);
        tnExit();
    });
}
