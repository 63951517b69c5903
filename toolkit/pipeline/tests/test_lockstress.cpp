// Application threads that allocate in the shared arena without a pause
// while pfConfig forks the stages, the stages run their first frames, and
// pfExit ends the program. Every stage process needs the arena's lock and
// others that such a thread keeps taking; each must get its turn however
// busy the threads and however loaded the machine. Each round is a fresh
// copy of this program (PFTEST_BARE) with a watchdog: a round that hangs
// ends with SIGALRM instead of hanging the suite.
#include <gtest/gtest.h>

#include "arenas.h"
#include "channel.h"
#include "configtest.h"
#include "pfpipeline.h"
#include "pftest.h"
#include "prmem.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <unistd.h>

namespace test_lockstress {

namespace {

struct Cells {
    std::atomic<int> drawn;
    std::atomic<long> allocations;
};
Cells *cells;

// Blocks of 16 bytes to 3 kB, freed in another order than made: most are
// larger than a thread cache keeps, so nearly every call takes the arena's
// lock.
[[noreturn]] void allocateForEver(unsigned seed)
{
    void *kept[16] = {};
    void *arena = pfGetSharedArena();
    for (unsigned i = 0;; i++) {
        seed = seed * 1103515245u + 12345u;
        const unsigned k = (seed >> 8) % 16;
        if (kept[k])
            pfFree(kept[k]);
        kept[k] = pfMalloc(16 + (seed >> 16) % 3000, arena);
        if ((i & 1023) == 0)
            cells->allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

void countDraw(pfChannel *, void *)
{
    cells->drawn.fetch_add(1);
}

constexpr int kThreads = 6;
constexpr int kWatchdogSeconds = 120;

// The modes of the rounds: one process, the overlapped cull and draw, the
// drawing process alone, cull and draw apart, and with the database stage.
const int kModes[] = {PFMP_APPCULLDRAW, PFMP_APP_CULL_DRAW | PFMP_CULLoDRAW, PFMP_APPCULL_DRAW, PFMP_APP_CULL_DRAW,
                      PFMP_APP_CULL_DRAW | PFMP_FORK_DBASE};

} // namespace

TEST(LockStress, ProbeConfiguresAndEndsBesideBusyThreads)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "run by LockStress.StagesAndTheEndGetTheirTurnBesideAllocatingThreads";
    alarm(kWatchdogSeconds);
    ASSERT_EQ(pfInit(), 1);
    pfMultiprocess(pftest::stageMode());
    cells = static_cast<Cells *>(pfStruct::malloc(sizeof(Cells)));
    ASSERT_NE(cells, nullptr);
    new (cells) Cells{};
    for (int t = 0; t < kThreads; t++)
        std::thread(allocateForEver, 7919u * static_cast<unsigned>(t + 1)).detach();
    // The threads are at work before the stages fork.
    while (cells->allocations.load() < kThreads)
        sched_yield();
    ASSERT_EQ(pfConfig(), 1);
    printf("configured\n");
    printf("pids app %d cull %d draw %d dbase %d clock %d\n", getpid(), pfGetPID(0, PFPROC_CULL), pfGetPID(0, PFPROC_DRAW),
           pfGetPID(-1, PFPROC_DBASE), pfGetPID(-1, PFPROC_CLOCK));
    pftest::openWindow(32, 32);
    pfChanTravFunc(pfNewChan(pfGetPipe(0)), PFTRAV_DRAW, countDraw);
    ASSERT_TRUE(pftest::stepUntil(3, [] { return cells->drawn.load() >= 2; }));
    printf("drawn\n");
    fflush(stdout);
    pfExit();
}

// The round count is LOCK_STRESS_ROUNDS a mode (default 2), for runs by
// hand under load: on one processor (taskset) and beside processor hogs.
TEST(LockStress, StagesAndTheEndGetTheirTurnBesideAllocatingThreads)
{
    if (pftest::inProbe())
        return;
    // The probes fork while threads work without pause; under the
    // sanitizers the child may stop on the sanitizer's own locks, which a
    // thread of the parent held at the fork: that is not the lock tested.
    if (pftest::sanitized())
        GTEST_SKIP() << "not under the sanitizers";
    const char *env = getenv("LOCK_STRESS_ROUNDS");
    const int rounds = env ? atoi(env) : 2;
    int failed = 0;
    for (int round = 0; round < rounds; round++)
        for (int mode : kModes) {
            auto r = pftest::runSelf("LockStress.ProbeConfiguresAndEndsBesideBusyThreads",
                                     {{"PFTEST_BARE", "1"}, {"STAGE_MODE", std::to_string(mode)}});
            const bool ok = r.status == 0 && r.out.find("drawn\n") != std::string::npos;
            EXPECT_TRUE(ok) << "round " << round << ", mode 0x" << std::hex << mode << std::dec << ": status "
                            << r.status << (r.status == 128 + SIGALRM ? " (hung)" : "") << "\n"
                            << r.out << r.err;
            failed += ok ? 0 : 1;
            if (failed > 3)
                return;
        }
    printf("%d rounds of %zu modes\n", rounds, sizeof kModes / sizeof kModes[0]);
}

} // namespace test_lockstress
