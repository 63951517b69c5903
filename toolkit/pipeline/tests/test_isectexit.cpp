// The intersection and database stages, the end of the process model, and
// the object services asynchronous deletion, copy and id. Configured cases
// run in a fresh copy of this program each (PFTEST_BARE), with real stage
// processes; pfExit ends that copy.
#include <gtest/gtest.h>

#include "arenas.h"
#include "buffer.h"
#include "channel.h"
#include "clock.h"
#include "configtest.h"
#include "frustum.h"
#include "geomtest.h"
#include "hit.h"
#include "arena.h"
#include "lock.h"
#include "lodstate.h"
#include "node.h"
#include "memory.h"
#include "pfpipeline.h"
#include "pfpwin.h"
#include "pfscene.h"
#include "pftest.h"
#include "pipe.h"
#include "prmem.h"
#include "procstate.h"
#include "stagecells.h"
#include "stagetest.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_isectexit {

namespace {

// The application's frame: the one place the frame call is made.
void frame(void)
{
    pfFrame();
}

using pftest::inFreshProgram;
using pftest::printedPids;

// A probe that is expected to end the program itself: its output.
pftest::ProbeResult runEndingProbe(const char *probe)
{
    return pftest::runSelf(probe, {{"PFTEST_BARE", "1"}});
}

bool gone(pid_t pid)
{
    return kill(pid, 0) == -1 && errno == ESRCH;
}

// What the stage processes report back, in the shared arena.
struct Cells {
    int runs;
    int pid;
    int seen;
    void *block;
    int hold;
    float hitY;
    int hits;
    int drawCalls;
    int refused;
    int notRefused;
    int dbaseRuns;
    int dbaseSeen;
    int dbasePid;
    int tagged[8];
    int counted[8];
    plLock *lock;
    int lockHeld;
};
Cells *cells;

void configure(int mode)
{
    pftest::configure(cells, mode);
}

// Waits (boundedly) until a forked stage waits for its next frame.
bool waitIdle(const pfStageSemas &s)
{
    for (int i = 0; i < 20000; i++) {
        if (__atomic_load_n(s.idle, __ATOMIC_ACQUIRE) == 1)
            return true;
        usleep(1000);
    }
    return false;
}

// One frame that the forked ISECT stage runs whole.
void isectFrame(void)
{
    ASSERT_TRUE(waitIdle(_pfIsectSemas));
    frame();
    ASSERT_TRUE(waitIdle(_pfIsectSemas));
}

void recordData(void *data)
{
    cells->runs++;
    cells->pid = getpid();
    cells->block = data;
    cells->seen = data ? *static_cast<int *>(data) : -1;
}

// ------------------------------------------------------------ ISECT

TEST(IsectStage, DataBlocksRoundUpAndKeepTheirContents)
{
    EXPECT_TRUE(inFreshProgram([] {
        {
            pftest::NotifyCapture cap;
            EXPECT_EQ(pfAllocIsectData(8), nullptr);
            EXPECT_TRUE(cap.contains("pfAllocIsectData() Must call after pfInit."));
        }
        ASSERT_EQ(pfInit(), 1);
        using Alloc = void *(*)(int);
        using Get = void *(*)(void);
        struct Case {
            Alloc alloc;
            Get get;
        } cases[] = {{pfAllocIsectData, pfGetIsectData}, {pfAllocDBaseData, pfGetDBaseData}};
        for (const Case &k : cases) {
            EXPECT_EQ(k.get(), nullptr);
            auto *a = static_cast<char *>(k.alloc(10));
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(pfMemory::getMemory(a)->getSize(), 12u);
            EXPECT_EQ(pfGetSharedArena(), pfMemory::getMallocArena(a));
            memset(a, 0x5a, 12);
            // Sizes that round the same keep the block and what it holds.
            for (int size : {10, 12, 9}) {
                EXPECT_EQ(k.alloc(size), a) << size;
                EXPECT_EQ(a[11], 0x5a) << size;
            }
            auto *b = static_cast<char *>(k.alloc(13));
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(pfMemory::getMemory(b)->getSize(), 16u);
            EXPECT_EQ(k.get(), b);
            EXPECT_EQ(k.alloc(0), nullptr);
            EXPECT_EQ(k.get(), nullptr);
        }
    }));
}

TEST(IsectStage, ForkedFunctionTakesPassedDataAtTheNextFrame)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW | PFMP_FORK_ISECT);
        pfIsectFunc(recordData);
        EXPECT_EQ(pfGetIsectFunc(), &recordData);
        auto *d = static_cast<int *>(pfAllocIsectData(sizeof(int)));
        *d = 1;
        pfPassIsectData();
        isectFrame();
        EXPECT_EQ(cells->runs, 1);
        EXPECT_EQ(cells->seen, 1);
        EXPECT_EQ(cells->pid, pfGetPID(-1, PFPROC_ISECT));
        EXPECT_NE(cells->pid, getpid());
        EXPECT_NE(cells->block, static_cast<void *>(d)) << "the stage works on its own copy";

        // Not passed: the stage keeps the data it received last.
        *d = 2;
        isectFrame();
        EXPECT_EQ(cells->runs, 2);
        EXPECT_EQ(cells->seen, 1);
        pfPassIsectData();
        isectFrame();
        EXPECT_EQ(cells->seen, 2);

        // The application's record of the stage: the frame it had finished
        // and when its function last ran.
        int started = pfGetFrameCount();
        isectFrame();
        int prev = -1;
        double start = 0, end = 0;
        _pfGetIsectRecord(&prev, &start, &end);
        EXPECT_EQ(prev, started - 1);
        EXPECT_GT(start, 0.0);
        EXPECT_LE(start, end);
        EXPECT_EQ(_pfConsumerFrames[1], prev);
    }));
}

// Shoots a segment up the y axis from y = -5 through the scene in the
// data block and records the world y of the nearest hit.
void shootUp(void *data)
{
    void *root = *static_cast<void **>(data);
    _pfSegSet set = pftest::segSet({pftest::segment(0.2f, -5, 0.3f, 0, 1, 0, 20)});
    pfHit **hits[32] = {};
    cells->hits = pfNodeIsectSegs(root, &set, hits);
    const pfHit *h = hits[0] ? hits[0][0] : nullptr;
    cells->hitY = -100;
    if (h && (h->flags & PFHF_VALID)) {
        pfVec3 world = h->point;
        if (h->flags & PFHF_XFORM)
            pfXformPt3(world, h->point, h->xform);
        cells->hitY = world[1];
    }
    cells->runs++;
}

TEST(IsectStage, SeesTheTransformTheApplicationSetBeforeTheFrame)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW | PFMP_FORK_ISECT);
        void *root = pfNewGroup(), *dcs = pfNewDCS();
        pfAddChild(root, dcs);
        pfAddChild(dcs, pftest::geodeWith(pftest::makeQuad()));
        pfIsectFunc(shootUp);
        *static_cast<void **>(pfAllocIsectData(sizeof(void *))) = root;
        pfPassIsectData();
        for (float y : {3.0f, 2.0f, -1.5f}) {
            pfDCSTrans(dcs, 0, y, 0);
            // What the application's frame does to its scenes first.
            static_cast<pfNode *>(root)->nb_clean(PFN_DIRTY_BELOW | PFN_DIRTY_XFORM | PFN_DIRTY_PARENTS |
                                                  PFN_DIRTY_APP);
            isectFrame();
            EXPECT_EQ(cells->hits, 1) << y;
            EXPECT_NEAR(cells->hitY, y, 1e-4f);
        }
    }));
}

// ISECT: the frame number the application put into the transform, and
// the frame count the stage reads once the application has gone on to
// its next frame.
void tagFrame(void *data)
{
    void *dcs = *static_cast<void **>(data);
    pfMatrix m;
    pfGetDCSMat(dcs, m);
    const int tagged = static_cast<int>(m[3][0]);
    pfPipe *appPipe = _pfPipeList->array[0];
    for (int i = 0; i < 5000 && appPipe->pf_getFrameCount() <= tagged; i++)
        usleep(1000);
    cells->tagged[cells->runs % 8] = tagged;
    cells->counted[cells->runs % 8] = pfGetFrameCount();
    cells->runs++;
}

TEST(IsectStage, FrameCountIsTheFrameOfTheDataTaken)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW | PFMP_FORK_ISECT);
        // In a scene, which the frame cleans: the transform goes on then.
        void *dcs = pfNewDCS();
        pfAddChild(pfNewScene(), dcs);
        pfIsectFunc(tagFrame);
        *static_cast<void **>(pfAllocIsectData(sizeof(void *))) = dcs;
        pfPassIsectData();
        for (int k = 0; k < 4; k++) {
            pfDCSTrans(dcs, static_cast<float>(pfGetFrameCount()), 0, 0);
            isectFrame();
        }
        ASSERT_EQ(cells->runs, 4);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(cells->counted[k], cells->tagged[k]) << "run " << k;
    }));
}

TEST(IsectStage, UnforkedRunsInTheApplicationOnlyWithAFunction)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW);
        EXPECT_EQ(pfGetPID(-1, PFPROC_ISECT), getpid()) << "the application carries the stage";
        auto *d = static_cast<int *>(pfAllocIsectData(sizeof(int)));
        *d = 5;
        for (int i = 0; i < 2; i++)
            frame();
        int prev = -1;
        double start = -1, end = -1;
        _pfGetIsectRecord(&prev, &start, &end);
        EXPECT_EQ(cells->runs, 0);
        EXPECT_EQ(prev, 0);
        EXPECT_EQ(start, 0.0);
        EXPECT_EQ(end, 0.0);

        pfIsectFunc(recordData);
        int f = pfGetFrameCount();
        frame();
        EXPECT_EQ(cells->runs, 1);
        EXPECT_EQ(cells->pid, getpid());
        EXPECT_EQ(cells->block, static_cast<void *>(d)) << "inside the application: its own block";
        EXPECT_EQ(cells->seen, 5);
        _pfGetIsectRecord(&prev, &start, &end);
        EXPECT_EQ(prev, f);
        EXPECT_GT(start, 0.0);
        EXPECT_LE(start, end);
    }));
}

// ------------------------------------------------------------ DBASE

// Runs while the test lets it: holds the ISECT stage on its frame.
void holdIsect(void *)
{
    cells->runs++;
    for (int i = 0; i < 20000 && __atomic_load_n(&cells->hold, __ATOMIC_ACQUIRE); i++)
        usleep(1000);
}

// A node deleted in frame f stays in every buffer while one consumer (here
// the ISECT stage, held on an earlier frame) may still read it; once every
// watermark has passed f, one sweep clears the entry's bits and the next
// destroys the copies.
TEST(DBaseStage, DeletionWaitsForEveryConsumer)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW | PFMP_FORK_ISECT); // DBASE runs in the application
        ASSERT_EQ(_pfNumConsumers, 2);
        pfIsectFunc(holdIsect);
        void *node = pfNewGroup();
        const int id = pfGetId(node);
        isectFrame();
        isectFrame();
        auto copies = [id] {
            int n = (_pfAppBuffer->pf_getCopy(id) != nullptr);
            for (int i = 0; i < 2; i++)
                n += _pfDownstreamBuffer(i)->pf_getCopy(id) != nullptr;
            return n;
        };
        ASSERT_EQ(copies(), 3);

        __atomic_store_n(&cells->hold, 1, __ATOMIC_RELEASE);
        int runs = cells->runs;
        frame(); // the ISECT stage takes this frame and stays on it
        for (int i = 0; i < 20000 && cells->runs == runs; i++)
            usleep(1000);
        const int f = pfGetFrameCount();
        EXPECT_EQ(pfDelete(node), 1);
        for (int i = 0; i < 4; i++) {
            frame();
            EXPECT_LE(_pfConsumerFrames[1], f);
            EXPECT_EQ(copies(), 3) << "frame " << i;
        }
        EXPECT_GT(_pfConsumerFrames[0], f) << "the pipe has passed f long since";

        __atomic_store_n(&cells->hold, 0, __ATOMIC_RELEASE);
        bool passed = false;
        for (int i = 0; i < 5 && !passed; i++) {
            ASSERT_TRUE(waitIdle(_pfIsectSemas));
            frame();
            passed = _pfConsumerFrames[1] > f;
            EXPECT_EQ(copies(), 3) << "the first sweep past the watermarks only clears the bits";
        }
        ASSERT_TRUE(passed);
        frame();
        EXPECT_EQ(copies(), 0);
    }));
}

void dbaseWork(void *data)
{
    cells->dbaseRuns++;
    cells->dbasePid = getpid();
    cells->dbaseSeen = data ? *static_cast<int *>(data) : -1;
    pfDBase();
}

// Started on one processor that is not the first (as under taskset), the
// database process binds itself within that set: it stays where it was.
TEST(DBaseStage, ForkedStageStaysOnTheProcessorsTheProgramWasGiven)
{
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    int given = -1;
    for (int c = 1; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &mine))
            given = c;
    if (given < 0)
        GTEST_SKIP() << "needs a processor other than the first";
    EXPECT_TRUE(inFreshProgram([given] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(given, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        configure(PFMP_APP_CULL_DRAW | PFMP_FORK_DBASE);
        const pid_t dbase = pfGetPID(-1, PFPROC_DBASE);
        ASSERT_GT(dbase, 0);
        // Bound once it has started its loop.
        frame();
        ASSERT_TRUE(waitIdle(_pfDBaseSemas));
        cpu_set_t cpus;
        ASSERT_EQ(sched_getaffinity(dbase, sizeof cpus, &cpus), 0);
        EXPECT_EQ(CPU_COUNT(&cpus), 1);
        EXPECT_TRUE(CPU_ISSET(given, &cpus));
    }));
}

TEST(DBaseStage, ForkedStageCarriesOutAsynchronousDeletion)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW | PFMP_FORK_DBASE);
        const pid_t dbase = pfGetPID(-1, PFPROC_DBASE);
        ASSERT_GT(dbase, 0);
        cpu_set_t mine;
        ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
        if (CPU_ISSET(0, &mine)) {
            // Bound to processor 0 once it has started its loop.
            frame();
            ASSERT_TRUE(waitIdle(_pfDBaseSemas));
            cpu_set_t cpus;
            ASSERT_EQ(sched_getaffinity(dbase, sizeof cpus, &cpus), 0);
            EXPECT_EQ(CPU_COUNT(&cpus), 1);
            EXPECT_TRUE(CPU_ISSET(0, &cpus));
        }

        pfDBaseFunc(dbaseWork);
        *static_cast<int *>(pfAllocDBaseData(sizeof(int))) = 9;
        pfPassDBaseData();
        void *node = pfNewGroup();
        const int id = pfGetId(node);
        frame();
        ASSERT_NE(_pfAppBuffer->pf_getCopy(id), nullptr);
        EXPECT_EQ(pfAsyncDelete(node), 1);
        bool destroyed = false;
        for (int i = 0; i < 12 && !destroyed; i++) {
            ASSERT_TRUE(waitIdle(_pfDBaseSemas));
            frame();
            ASSERT_TRUE(waitIdle(_pfDBaseSemas));
            destroyed = _pfAppBuffer->pf_getCopy(id) == nullptr;
        }
        EXPECT_TRUE(destroyed);
        EXPECT_GT(cells->dbaseRuns, 0);
        EXPECT_EQ(cells->dbasePid, dbase);
        EXPECT_EQ(cells->dbaseSeen, 9);
    }));
}

// ------------------------------------------------------------ exit

void sayExit(void)
{
    printf("exit handler in %d\n", static_cast<int>(getpid()));
}

TEST(Exit, ProbeExits)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "run by Exit.LeavesNoStageProcess";
    // Inherited by every stage process, run by the application alone.
    atexit(sayExit);
    configure(PFMP_APP_CULL_DRAW | PFMP_FORK_ISECT | PFMP_FORK_DBASE);
    frame();
    pftest::printStagePids();
    printf("stage pid %d\n", static_cast<int>(pfGetPID(-1, PFPROC_CLOCK)));
    pfExit();
    printf("pfExit returned\n");
}

TEST(Exit, LeavesNoStageProcess)
{
    if (pftest::inProbe())
        return;
    auto r = runEndingProbe("Exit.ProbeExits");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("pfExit returned"), std::string::npos);
    std::vector<pid_t> pids = printedPids(r.out);
    ASSERT_EQ(pids.size(), 5u) << r.out << r.err;
    EXPECT_GT(pids[4], 0) << "the clock's own process";
    // pfExit waited for each, the clock's too: none is left, not even as
    // a zombie.
    for (pid_t p : pids)
        EXPECT_TRUE(gone(p)) << p;
    size_t handlers = 0;
    for (size_t at = r.out.find("exit handler in "); at != std::string::npos;
         at = r.out.find("exit handler in ", at + 1))
        handlers++;
    EXPECT_EQ(handlers, 1u) << r.out;
}

TEST(Exit, ProbeLosesItsDraw)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "run by Exit.ADeadStageEndsTheApplication";
    configure(PFMP_APP_CULL_DRAW | PFMP_FORK_DBASE);
    frame();
    printf("stage pid %d\n", static_cast<int>(pfGetPID(0, PFPROC_DRAW)));
    printf("stage pid %d\n", static_cast<int>(pfGetPID(0, PFPROC_CULL)));
    printf("stage pid %d\n", static_cast<int>(pfGetPID(-1, PFPROC_DBASE)));
    fflush(stdout);
    kill(pfGetPID(0, PFPROC_DRAW), SIGKILL);
    for (int i = 0; i < 100; i++)
        frame();
    printf("still running\n");
}

TEST(Exit, ADeadStageEndsTheApplication)
{
    if (pftest::inProbe())
        return;
    auto r = runEndingProbe("Exit.ProbeLosesItsDraw");
    std::vector<pid_t> pids = printedPids(r.out);
    ASSERT_EQ(pids.size(), 3u) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("still running"), std::string::npos);
    const std::string notice =
        "Caught SIGCHLD. Exiting due to death of child with pid " + std::to_string(pids[0]) + ".\n";
    EXPECT_NE(r.err.find(notice), std::string::npos) << r.err;
    for (pid_t p : pids)
        EXPECT_TRUE(gone(p)) << p;
}

// A notify handler of the application's own that returns, as the
// framework's does; installed before the stages fork, so theirs too.
void noteAndReturn(pfNotifyData *d)
{
    if (d->severity <= PFNFY_NOTICE)
        fprintf(stderr, "handled in %d: %s\n", static_cast<int>(getpid()), d->message);
}

// Three cull processes on the pipe, the second killed while frames run:
// the process that waits for it stops there (it never goes on to use what
// the dead process left half done) and the program ends in order, with the
// built-in notify handler or with one that returns.
TEST(Exit, ProbeLosesAnExtraCull)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "run by Exit.ADeadExtraCullProcessEndsTheProgram";
    const bool own = getenv("OWN_HANDLER") != nullptr;
    pftest::configure(cells, pftest::stageMode(), [own] {
        if (own)
            pfNotifyHandler(noteAndReturn);
        EXPECT_EQ(pfMultithread(0, PFPROC_CULL, 3), 1);
    });
    pftest::openWindow(64, 64);
    // Free running, the application never waits for the culling process,
    // which stops at the dead one: it learns of the death from that process.
    if (getenv("FREE_RUN"))
        pfPhase(0);
    void *scene = pfNewScene();
    for (int i = 0; i < 20; i++)
        pfAddChild(scene, pftest::geodeWith(pftest::makeQuad(static_cast<float>(i % 5) - 2.0f, 10.0f, 0.4f)));
    for (int c = 0; c < 3; c++)
        pfChanScene(pfNewChan(pfGetPipe(0)), scene);
    for (int f = 0; f < 5; f++)
        frame();
    for (unsigned st : {0x2u, 0x4u, 0x102u, 0x202u})
        printf("stage pid %d\n", static_cast<int>(pfGetPID(0, st)));
    printf("stage pid %d\n", static_cast<int>(pfGetPID(-1, PFPROC_CLOCK)));
    fflush(stdout);
    kill(pfGetPID(0, 0x100 | PFPROC_CULL), SIGKILL);
    const double start = pfGetTime();
    while (pfGetTime() - start < 10.0)
        frame();
    printf("still running\n");
}

TEST(Exit, ADeadExtraCullProcessEndsTheProgram)
{
    if (pftest::inProbe())
        return;
    struct Run {
        int mode;
        bool own, freeRun;
    };
    for (const Run &run : {Run{PFMP_APP_CULLDRAW, true, false}, Run{PFMP_APP_CULLDRAW, false, false},
                           Run{PFMP_APP_CULL_DRAW, true, false}, Run{PFMP_APP_CULL_DRAW, false, false},
                           Run{PFMP_APP_CULL_DRAW, false, true}}) {
        const int mode = run.mode;
        const bool own = run.own;
        SCOPED_TRACE(std::to_string(mode) + (own ? " own handler" : " built-in handler") +
                     (run.freeRun ? ", free running" : ""));
        pftest::Env env{{"PFTEST_BARE", "1"}, {"STAGE_MODE", std::to_string(mode)}};
        if (own)
            env.emplace_back("OWN_HANDLER", "1");
        if (run.freeRun)
            env.emplace_back("FREE_RUN", "1");
        auto r = pftest::runSelf("Exit.ProbeLosesAnExtraCull", env);
        std::vector<pid_t> pids = printedPids(r.out);
        ASSERT_EQ(pids.size(), 5u) << r.out << r.err;
        EXPECT_EQ(r.out.find("still running"), std::string::npos) << r.err;
        // The process that waits on the dead one stops there; the
        // application, which watches every process of the program
        // (this one is not its child), ends it: the notice naming the
        // dead one, and the ordinary exit.
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string notice =
            "Caught SIGCHLD. Exiting due to death of child with pid " + std::to_string(pids[2]) + ".\n";
        EXPECT_NE(r.err.find(notice), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("has died"), std::string::npos) << r.err;
        // Every process of the program is gone, the extra cull
        // processes (the cull process's own children) too.
        for (pid_t p : pids)
            EXPECT_TRUE(gone(p)) << p << r.err;
    }
}

// ------------------------------------------------- stages that end

// The notify handler of a program whose own handler returns (as the
// framework's does): it shows the notices as they are, the fatal ones
// marked so the test finds them.
void markFatal(pfNotifyData *d)
{
    if (d->severity == PFNFY_FATAL)
        fprintf(stderr, "fatal in %d: %s\n", static_cast<int>(getpid()), d->message);
    else if (d->severity <= PFNFY_NOTICE)
        fputs(d->message, stderr);
}

void drawAndCount(pfChannel *chan, void *)
{
    pfClearChan(chan);
    pfDraw();
    __atomic_add_fetch(&cells->drawCalls, 1, __ATOMIC_SEQ_CST);
}

// Every process of the program but the application, then the clock's.
void printEveryPid(void)
{
    for (int i = 1; i < *_pfNumProcs; i++)
        printf("stage pid %d\n", static_cast<int>(_pfProcTable[i].pid));
    printf("stage pid %d\n", static_cast<int>(pfGetPID(-1, PFPROC_CLOCK)));
    fflush(stdout);
}

// A program that draws into a window on `chans` channels in `mode`, with
// ISECT and DBASE forked, until the draw side has drawn a few frames (and
// every extra cull process has entered the table).
void runningProgram(int mode, int cullProcs, int chans)
{
    atexit(sayExit);
    pftest::configure(cells, mode | PFMP_FORK_ISECT | PFMP_FORK_DBASE, [cullProcs] {
        if (getenv("OWN_HANDLER"))
            pfNotifyHandler(markFatal);
        if (cullProcs) {
            EXPECT_EQ(pfMultithread(0, PFPROC_CULL, cullProcs), 1);
        }
    });
    pftest::openWindow(64, 64);
    void *scene = pfNewScene();
    for (int i = 0; i < 20; i++)
        pfAddChild(scene, pftest::geodeWith(pftest::makeQuad(static_cast<float>(i % 5) - 2.0f, 10.0f, 0.4f)));
    for (int c = 0; c < chans; c++) {
        pfChannel *chan = pfNewChan(pfGetPipe(0));
        pfChanScene(chan, scene);
        pfChanTravFunc(chan, PFTRAV_DRAW, drawAndCount);
    }
    const double start = pfGetTime();
    auto ready = [cullProcs, chans] {
        for (int t = 1; t < cullProcs; t++)
            if (pfGetPID(0, (static_cast<unsigned>(t) << 8) | PFPROC_CULL) <= 0)
                return false;
        return __atomic_load_n(&cells->drawCalls, __ATOMIC_SEQ_CST) >= chans;
    };
    while (!ready() && pfGetTime() - start < 30.0)
        frame();
}

// What a probe that ended its program left: every process it printed is
// gone (an orphaned extra cull process is reaped by whoever adopts it, a
// moment later), and nothing in its temporary folder.
void expectNothingLeft(const pftest::ProbeResult &r, const pftest::TempDir &dir)
{
    for (pid_t p : printedPids(r.out)) {
        if (p <= 0)
            continue;
        bool went = false;
        for (int i = 0; i < 500 && !went; i++) {
            went = gone(p);
            if (!went)
                usleep(10000);
        }
        EXPECT_TRUE(went) << p << r.err;
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << "left in the temporary folder";
}

size_t countOf(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST(Exit, ProbeEndsInOrder)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "run by Exit.AnOrderlyEndIsNoDeathInEveryMode";
    const int mode = pftest::stageMode();
    const int cullProcs = (mode & PFMP_CULLoDRAW) ? 0 : 3;
    runningProgram(mode, cullProcs, 3);
    printEveryPid();
    pfExit();
    printf("pfExit returned\n");
}

// pfExit ends the stages while others still wait for them: none of those
// takes that for a death (no fatal notice in any process, though the
// program's own handler returns, as the framework's does), and the program
// ends with 0, its exit handlers run once, nothing left behind.
TEST(Exit, AnOrderlyEndIsNoDeathInEveryMode)
{
    if (pftest::inProbe())
        return;
    for (int mode : pftest::allStageModes())
        for (int run = 0; run < ((mode & PFMP_APP_CULL_DRAW) == PFMP_APP_CULL_DRAW ? 2 : 1); run++) {
            SCOPED_TRACE(mode);
            pftest::TempDir dir;
            auto r = pftest::runSelf("Exit.ProbeEndsInOrder", {{"PFTEST_BARE", "1"},
                                                               {"STAGE_MODE", std::to_string(mode)},
                                                               {"OWN_HANDLER", "1"},
                                                               {"PFTMPDIR", dir.path()}});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.find("pfExit returned"), std::string::npos);
            EXPECT_EQ(r.err.find("fatal in "), std::string::npos) << r.err;
            EXPECT_EQ(countOf(r.out, "exit handler in "), 1u) << r.out;
            expectNothingLeft(r, dir);
        }
}

// The stage processes a program may lose: the kind of process, the mode,
// its stage word, and how many processes cull the pipe.
struct KillCase {
    const char *what;
    int mode;
    unsigned stage;
    int cullProcs;
};
const KillCase kKillCases[] = {
    {"cull", PFMP_APP_CULL_DRAW, PFPROC_CULL, 0},
    {"draw", PFMP_APP_CULL_DRAW, PFPROC_DRAW, 0},
    {"draw beside the culling application", PFMP_APPCULL_DRAW, PFPROC_DRAW, 0},
    {"cull and draw", PFMP_APP_CULLDRAW, PFPROC_CULL | PFPROC_DRAW, 0},
    {"draw of the overlapped mode", PFMP_APP_CULL_DRAW | PFMP_CULLoDRAW, PFPROC_DRAW, 0},
    {"cull of the overlapped mode", PFMP_APP_CULL_DRAW | PFMP_CULLoDRAW, PFPROC_CULL, 0},
    {"intersection", PFMP_APP_CULL_DRAW, PFPROC_ISECT, 0},
    {"database", PFMP_APP_CULL_DRAW, PFPROC_DBASE, 0},
    {"extra cull of the cull process", PFMP_APP_CULL_DRAW, 0x102, 3},
    {"extra cull of the cull and draw process", PFMP_APP_CULLDRAW, 0x202, 3},
    {"extra cull of the application", PFMP_APPCULL_DRAW, 0x102, 3},
};

TEST(Exit, ProbeLosesAStage)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "run by Exit.AKilledStageEndsTheProgramInOrder";
    const KillCase &k = kKillCases[atoi(getenv("KILL_CASE"))];
    runningProgram(k.mode, k.cullProcs, k.cullProcs ? k.cullProcs : 1);
    printEveryPid();
    const bool perPipe = (k.stage & (PFPROC_CULL | PFPROC_DRAW)) != 0;
    const pid_t victim = pfGetPID(perPipe ? 0 : -1, k.stage);
    printf("killed %d\n", static_cast<int>(victim));
    fflush(stdout);
    kill(victim, SIGKILL);
    const double start = pfGetTime();
    while (pfGetTime() - start < 20.0)
        frame();
    printf("still running\n");
}

// A stage process killed while the program runs, any kind of it, with its
// threads (the drawing processes have the GL driver's) or without, the
// application's child or not (an extra cull process is its cull process's
// child): the program ends with the death's notice, naming it, and the
// ordinary exit (0), with the built-in notify handler or one that
// returns, and nothing is left. PFTEST_KILL_ROUNDS sets the kills per kind
// (by default one, with the built-in handler for every other kind and the
// other kinds' own handler).
TEST(Exit, AKilledStageEndsTheProgramInOrder)
{
    if (pftest::inProbe())
        return;
    const char *env = getenv("PFTEST_KILL_ROUNDS");
    const int rounds = env ? atoi(env) : 1;
    for (size_t c = 0; c < sizeof kKillCases / sizeof kKillCases[0]; c++)
        for (int round = 0; round < rounds; round++) {
            const bool own = (round + static_cast<int>(c)) % 2 == 1;
            SCOPED_TRACE(std::string(kKillCases[c].what) + (own ? ", own handler" : ", built-in handler") +
                         ", round " + std::to_string(round));
            pftest::TempDir dir;
            pftest::Env envs{{"PFTEST_BARE", "1"}, {"KILL_CASE", std::to_string(c)}, {"PFTMPDIR", dir.path()}};
            if (own)
                envs.emplace_back("OWN_HANDLER", "1");
            auto r = pftest::runSelf("Exit.ProbeLosesAStage", envs);
            int victim = 0;
            const size_t at = r.out.find("killed ");
            ASSERT_NE(at, std::string::npos) << r.out << r.err;
            victim = atoi(r.out.c_str() + at + 7);
            ASSERT_GT(victim, 0) << r.out;
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.find("still running"), std::string::npos);
            const std::string notice =
                "Caught SIGCHLD. Exiting due to death of child with pid " + std::to_string(victim) + ".\n";
            EXPECT_EQ(countOf(r.err, notice), 1u) << r.err;
            EXPECT_EQ(r.err.find("fatal in "), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("has died"), std::string::npos) << r.err;
            EXPECT_EQ(countOf(r.out, "exit handler in "), 1u) << r.out;
            expectNothingLeft(r, dir);
        }
}

// DRAW: takes the lock and keeps it.
void holdLock(pfChannel *, void *)
{
    if (!cells->lockHeld && _pfSetLock(cells->lock))
        cells->lockHeld = 1;
}

// A process dies holding a shared lock that the application then wants:
// the drawing process, or (OTHER_HOLDER) a child the application forked
// for itself. Either way the program ends rather than go on without the
// lock, whatever the notify handler does.
TEST(Exit, ProbeWantsALockHeldByTheDead)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "run by Exit.ALockHeldByADeadProcessEndsTheProgram";
    const bool own = getenv("OWN_HANDLER") != nullptr;
    pftest::configure(cells, PFMP_APP_CULL_DRAW, [own] {
        if (own)
            pfNotifyHandler(noteAndReturn);
    });
    cells->lock = plNewLock(_pfSemaArena);
    pftest::openWindow(32, 32);
    pid_t holder;
    if (getenv("OTHER_HOLDER")) {
        holder = fork();
        if (holder == 0) {
            _pfSetLock(cells->lock);
            cells->lockHeld = 1;
            for (;;)
                pause();
        }
        ASSERT_TRUE(pftest::stepUntil(400, [] { return cells->lockHeld == 1; }));
    } else {
        pfChanTravFunc(pfNewChan(pfGetPipe(0)), PFTRAV_DRAW, holdLock);
        ASSERT_TRUE(pftest::stepUntil(400, [] { return cells->lockHeld == 1; }));
        holder = pfGetPID(0, PFPROC_DRAW);
    }
    pftest::printStagePids();
    printf("holder %d\n", static_cast<int>(holder));
    fflush(stdout);
    kill(holder, SIGKILL);
    if (_pfSetLock(cells->lock))
        printf("took the lock\n");
    printf("went on\n");
}

// A stage process that dies holding the lock has died: the notice of its
// death and the ordinary exit, as for any stage's death. Another process:
// the notice of the lock, and the end with 255.
TEST(Exit, ALockHeldByADeadProcessEndsTheProgram)
{
    if (pftest::inProbe())
        return;
    for (bool stage : {true, false})
        for (bool own : {true, false}) {
            SCOPED_TRACE(std::string(stage ? "the draw" : "another child") +
                         (own ? ", own handler" : ", built-in handler"));
            pftest::Env env{{"PFTEST_BARE", "1"}};
            if (own)
                env.emplace_back("OWN_HANDLER", "1");
            if (!stage)
                env.emplace_back("OTHER_HOLDER", "1");
            auto r = pftest::runSelf("Exit.ProbeWantsALockHeldByTheDead", env);
            std::vector<pid_t> pids = printedPids(r.out);
            ASSERT_EQ(pids.size(), 4u) << r.out << r.err;
            const size_t at = r.out.find("holder ");
            ASSERT_NE(at, std::string::npos) << r.out;
            const std::string holder = std::to_string(atoi(r.out.c_str() + at + 7));
            EXPECT_EQ(r.out.find("went on"), std::string::npos) << r.out << r.err;
            if (stage) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_NE(r.err.find("Caught SIGCHLD. Exiting due to death of child with pid " + holder + ".\n"),
                          std::string::npos)
                    << r.err;
                EXPECT_EQ(r.err.find("which has died"), std::string::npos) << r.err;
            } else {
                EXPECT_EQ(r.status, 255) << r.err;
                EXPECT_NE(r.err.find("Shared lock 0x"), std::string::npos) << r.err;
                EXPECT_NE(r.err.find("is held by process " + holder + ", which has died"), std::string::npos)
                    << r.err;
            }
            for (pid_t p : pids) {
                if (p > 0) {
                    EXPECT_TRUE(gone(p)) << p << r.err;
                }
            }
        }
}

// DRAW: dies holding the shared arena's lock, as a stage killed in the
// middle of an allocation does.
void dieHoldingTheArenasLock(pfChannel *, void *)
{
    plLockAcquire(plArenaLock(static_cast<plArena *>(pfGetSharedArena())));
    raise(SIGKILL);
}

// Application threads allocating in the shared arena without a pause: most
// blocks are larger than a thread cache keeps, so nearly every call takes
// the arena's lock.
[[noreturn]] void allocateForEver(unsigned seed)
{
    void *kept[16] = {};
    for (;;) {
        seed = seed * 1103515245u + 12345u;
        const unsigned k = (seed >> 8) % 16;
        if (kept[k])
            pfFree(kept[k]);
        kept[k] = pfMalloc(16 + (seed >> 16) % 3000, pfGetSharedArena());
        __atomic_add_fetch(&cells->runs, 1, __ATOMIC_RELAXED);
    }
}

TEST(Exit, ProbeAllocatesWhileTheDrawDiesHoldingTheArenasLock)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "run by Exit.AStageDeadHoldingTheArenasLockIsNoFullArena";
    configure(PFMP_APP_CULL_DRAW);
    pftest::printStagePids();
    for (unsigned t = 0; t < 6; t++)
        std::thread(allocateForEver, 7919u * (t + 1)).detach();
    pftest::openWindow(32, 32);
    pfChanTravFunc(pfNewChan(pfGetPipe(0)), PFTRAV_DRAW, dieHoldingTheArenasLock);
    const double start = pfGetTime();
    while (pfGetTime() - start < 60.0)
        frame();
    printf("still running\n");
}

// A stage process dies holding the shared arena's lock while the
// application's threads allocate there: the program ends on the stage's
// death, and no allocation that finds the lock left by the dead says that
// the arena is full.
TEST(Exit, AStageDeadHoldingTheArenasLockIsNoFullArena)
{
    if (pftest::inProbe())
        return;
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        auto r = pftest::runSelf("Exit.ProbeAllocatesWhileTheDrawDiesHoldingTheArenasLock", {{"PFTEST_BARE", "1"}});
        std::vector<pid_t> pids = printedPids(r.out);
        ASSERT_EQ(pids.size(), 4u) << r.out << r.err;
        EXPECT_EQ(r.out.find("still running"), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("Exiting due to death of child with pid " + std::to_string(pids[1]) + "."),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("filesystem bigger"), std::string::npos) << r.err;
        // An allocation that failed says why.
        for (size_t at = r.err.find("Unable to allocate"); at != std::string::npos;
             at = r.err.find("Unable to allocate", at + 1)) {
            const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
            EXPECT_NE(line.find("is held by process " + std::to_string(pids[1]) + ", which has died"),
                      std::string::npos)
                << line;
        }
        for (pid_t p : pids)
            if (p > 0) {
                EXPECT_TRUE(gone(p)) << p;
            }
    }
}

TEST(Exit, TheApplicationsOwnChildrenAreItsOwn)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW);
        frame();
        pid_t pid = fork();
        if (pid == 0)
            _exit(4);
        ASSERT_GT(pid, 0);
        // Ended (and signalled) but not reaped yet.
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
        for (int i = 0; i < 3; i++)
            frame();
        // The handler left the child for this process's own wait.
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 4);
        EXPECT_NE(kill(pfGetPID(0, PFPROC_DRAW), 0), -1);
    }));
}

void exitFromDraw(pfChannel *, void *)
{
    pftest::NotifyCapture cap;
    pfExit();
    char text[128];
    snprintf(text, sizeof text, "pfExit() Must call from APP process whose pid is %d\n",
             static_cast<int>(pfGetPID(0, PFPROC_APP)));
    if (cap.count() == 1 && cap.texts()[0] == text && cap.messages()[0].severity == PFNFY_WARN)
        cells->refused++;
    else
        cells->notRefused++;
    cells->drawCalls++;
}

TEST(Exit, RefusedOutsideTheApplication)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW);
        pftest::openWindow(32, 32);
        pfChannel *c = pfNewChan(pfGetPipe(0));
        pfChanTravFunc(c, PFTRAV_DRAW, exitFromDraw);
        ASSERT_TRUE(pftest::stepUntil(8, [] { return cells->drawCalls > 0; }));
        // How far the draw side lags behind the frames varies with the load.
        const int calls = cells->drawCalls;
        EXPECT_TRUE(pftest::stepUntil(8, [calls] { return cells->drawCalls >= calls + 2; }))
            << "the draw process goes on";
        // Each call is counted refused or not before it is counted at all.
        EXPECT_EQ(cells->notRefused, 0);
        EXPECT_GE(cells->refused, calls + 2);
    }));
}

// ------------------------------------------------------ object services

pfVec3 staticVec;

TEST(ObjectServices, AsyncDeleteRefusals)
{
    const int queued = _pfAsyncDeleteList->count;
    {
        pftest::NotifyCapture cap;
        EXPECT_EQ(pfAsyncDelete(&staticVec), -1);
        EXPECT_EQ(cap.count(), 0u);
        EXPECT_EQ(pfAsyncDelete(nullptr), -1);
        ASSERT_EQ(cap.count(), 1u);
        EXPECT_EQ(cap.texts()[0], "pfAsyncDelete() NULL pointer.");
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_DEBUG);
    }
    std::vector<int> heap(8);
    {
        pftest::NotifyCapture cap;
        EXPECT_EQ(pfAsyncDelete(&heap[4]), -1);
        ASSERT_EQ(cap.count(), 1u);
        EXPECT_NE(cap.texts()[0].find("Unknown type."), std::string::npos);
    }
    EXPECT_EQ(_pfAsyncDeleteList->count, queued);
    void *block = pfMalloc(16, _pfSharedArena);
    EXPECT_EQ(pfAsyncDelete(block), 1);
    EXPECT_EQ(_pfAsyncDeleteList->count, queued + 1);
    pfDBase(); // handed to the pending list and queued for the sweep
    EXPECT_EQ(_pfAsyncDeleteList->count, 0);
}

TEST(ObjectServices, CopyAndItsCrossTypePairs)
{
    void *g1 = pfNewGroup(), *g2 = pfNewGroup();
    auto *f1 = new pfFrustum, *f2 = new pfFrustum;
    auto *ptope = new pfPolytope;
    std::vector<int> heap(8);
    struct Case {
        void *dst;
        const void *src;
        int result;
        const char *notice; // null: none
    } cases[] = {
        {nullptr, nullptr, 1, nullptr},
        {g1, g1, 1, nullptr},
        {nullptr, g1, -1, "pfCopy() NULL destination memory."},
        {g1, nullptr, -1, "pfCopy() NULL source memory."},
        {&staticVec, f1, -1, nullptr},
        {g1, g2, -1, "pfCopy() Cannot copy type pfGroup to pfGroup\n"},
        {f1, &heap[4], -1, "pfCopy() Cannot copy type (null) to pfFrustum\n"},
        {ptope, g1, -1, "pfCopy() Cannot copy type pfGroup to pfPolytope\n"},
    };
    for (const Case &k : cases) {
        pftest::NotifyCapture cap;
        EXPECT_EQ(pfCopy(k.dst, k.src), k.result) << (k.notice ? k.notice : "");
        if (k.notice) {
            ASSERT_EQ(cap.count(), 1u) << k.notice;
            EXPECT_EQ(cap.texts()[0], k.notice);
        } else {
            EXPECT_EQ(cap.count(), 0u) << k.result;
        }
    }

    // Objects that are not multibuffered: their own copy.
    f2->makeSimple(30);
    f2->setNearFar(3, 300);
    EXPECT_EQ(pfCopy(f1, f2), 1);
    EXPECT_EQ(f1->nearDist, 3.0f);
    EXPECT_EQ(f1->farDist, 300.0f);

    // A channel onto a frustum: the channel's view frustum.
    pfChannel *chan = pfNewChan(pftest::newPipe());
    pfChanNearFar(chan, 2, 500);
    pfChanFOV(chan, 60, 40);
    EXPECT_EQ(pfCopy(f1, chan), 1);
    EXPECT_FLOAT_EQ(f1->nearDist, 2.0f);
    EXPECT_FLOAT_EQ(f1->farDist, 500.0f);
    float h, v;
    pfGetChanFOV(chan, &h, &v);
    EXPECT_FLOAT_EQ(f1->hFov, h);
    EXPECT_FLOAT_EQ(f1->vFov, v);
    {
        pftest::NotifyCapture cap;
        EXPECT_EQ(pfCopy(ptope, chan), -1) << "only onto an exact pfFrustum";
        EXPECT_TRUE(cap.contains("pfCopy() Cannot copy type pfChannel to pfPolytope\n"));
    }

    // One LOD state onto another: the attributes and the name.
    auto *a = new pfLODState, *b = new pfLODState;
    a->nb_setAttr(0, 7.5f);
    a->nb_setName("copied-state");
    EXPECT_EQ(pfCopy(b, a), 1);
    EXPECT_EQ(b->nb_getAttr(0), 7.5f);
    EXPECT_STREQ(b->getName(), "copied-state");
}

TEST(ObjectServices, IdOfAMultibufferedObject)
{
    void *g = pfNewGroup();
    EXPECT_GE(pfGetId(g), 128);
    EXPECT_EQ(pfGetId(g), static_cast<pfUpdatable *>(g)->getId());
    EXPECT_EQ(pfGetId(nullptr), -1);
    auto *fr = new pfFrustum;
    EXPECT_EQ(pfGetId(fr), -1);
    std::vector<int> heap(8);
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfGetId(&heap[4]), -1);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_NE(cap.texts()[0].find("pfGetId() 0x"), std::string::npos);
    EXPECT_NE(cap.texts()[0].find(" Unknown type."), std::string::npos);
}

} // namespace

} // namespace test_isectexit
