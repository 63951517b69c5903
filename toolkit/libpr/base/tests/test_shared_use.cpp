// What several threads or processes do to the same blocks at once: holders
// releasing together, and forks taken while another thread is inside the
// toolkit.
#include "arena.h"
#include "memory.h"
#include "prbase.h"
#include "pftest.h"

#include "xinput.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <ctime>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Objects that several holders let go of at once. Each object starts with
// one reference per holder; the holders meet before each object and then
// all release it at the same moment. The delete hook counts destructions in
// shared memory.
struct ReleaseRun {
    std::atomic<int> destroyed;
    std::atomic<int> arrived;
    int holders;
    int count;
    pfObject **objs;
};
ReleaseRun *run;

void newRun(int holders, int count)
{
    run = static_cast<ReleaseRun *>(pfCalloc(1, sizeof(ReleaseRun), _pfSharedArena));
    run->holders = holders;
    run->count = count;
    run->objs = static_cast<pfObject **>(pfMalloc(sizeof(pfObject *) * static_cast<size_t>(count), _pfSharedArena));
    for (int i = 0; i < count; i++) {
        run->objs[i] = new pfObject;
        for (int h = 0; h < holders; h++)
            pfRef(run->objs[i]);
    }
    pfDeleteFunc([](void *) { run->destroyed.fetch_add(1); });
}

// Until every holder has arrived at object `i`: a spin, where holders
// running side by side meet, then a sleep in the kernel until the last
// to arrive wakes them all together. (Waiting by yielding gave the
// processor away to every busy program around: beside 16 CPU hogs four
// holders got through 11,000 objects in two minutes.)
void meet(int i)
{
    const int all = (i + 1) * run->holders;
    int *word = reinterpret_cast<int *>(&run->arrived);
    if (run->arrived.fetch_add(1) + 1 == all) {
        syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
        return;
    }
    for (int spin = 0;; spin++) {
        const int seen = run->arrived.load();
        if (seen >= all)
            return;
        if (spin > 2000) {
            // Not the private kind: the holders may be processes. The
            // time-out only bounds a wake that came between look and wait.
            struct timespec slice = {0, 10 * 1000 * 1000};
            syscall(SYS_futex, word, FUTEX_WAIT, seen, &slice, nullptr, 0);
        }
    }
}

// One holder, releasing through the flat call or through the member.
void releaseAll(int holder)
{
    for (int i = 0; i < run->count; i++) {
        meet(i);
        if (holder % 2)
            prUnrefDelete(run->objs[i]);
        else
            run->objs[i]->unrefDelete();
    }
}

TEST(SharedRelease, HoldersReleasingTogetherInThreadsDestroyOnce)
{
    // In a child, so that a double destruction cannot take the test
    // program down with it.
    int status = pftest::runInChild([] {
        // Two threads on two processors meet far more often than more
        // threads sharing a busy machine.
        newRun(4, 25000);
        std::vector<std::thread> threads;
        for (int h = 0; h < run->holders; h++)
            threads.emplace_back(releaseAll, h);
        for (auto &t : threads)
            t.join();
        _exit(run->destroyed.load() == run->count ? 0 : 2);
    });
    EXPECT_EQ(status, 0);
}

TEST(SharedRelease, HoldersReleasingTogetherInProcessesDestroyOnce)
{
    size_t before = plArenaBytesFree(_pfSharedArena);
    newRun(4, 20000);
    std::vector<pid_t> pids(static_cast<size_t>(run->holders));
    for (int h = 0; h < run->holders; h++) {
        pids[h] = fork();
        if (pids[h] == 0) {
            releaseAll(h);
            _exit(0);
        }
    }
    // One deadline for all: a holder that hangs holds the others at the
    // next meeting, and each of them would be waited for in turn.
    const double end = pftest::secondsNow() + 300.0;
    for (pid_t p : pids)
        EXPECT_EQ(pftest::waitBounded(p, std::max(1, static_cast<int>(end - pftest::secondsNow()))), 0);
    pfDeleteFunc(nullptr);
    EXPECT_EQ(run->destroyed.load(), run->count);
    pfFree(run->objs);
    pfFree(run);
    // Every object went back to the arena exactly once.
    EXPECT_EQ(plArenaBytesFree(_pfSharedArena), before);
}

// A forked child has only the thread that forked. Whatever lock another
// thread held at that moment must be free in the child, or the child hangs
// the first time it needs it.
TEST(Fork, AChildStartsWithTheToolkitLocksFree)
{
    int status = pftest::runInChild([] {
        pfObject *sharedObj = new pfObject;
        std::atomic<bool> stop{false};
        // Heap blocks come from the process's own region (its lock) and,
        // when large, from malloc and the registry of heap blocks.
        std::thread heapUser([&] {
            while (!stop.load()) {
                void *p = pfMalloc(24, nullptr);
                pfRef(p);
                prUnrefDelete(p);
            }
        });
        // Notifications and type queries from another thread as well.
        std::thread notifier([&] {
            while (!stop.load())
                pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "busy %s", pfGetTypeName(sharedObj));
        });
        int hung = 0, failed = 0;
        for (int i = 0; i < 100 && !hung; i++) {
            pid_t pid = fork();
            if (pid == 0) {
                bool ok = pfRef(sharedObj) == 1 && pfUnref(sharedObj) == 1;
                void *h = pfMalloc(8, nullptr);
                ok = ok && pfGetRef(h) == 0 && pfGetMallocArena(h) == nullptr;
                pfFree(h);
                _exit(ok ? 0 : 1);
            }
            int st = pftest::waitBounded(pid, 20);
            hung += st == -1;
            failed += st != 0 && st != -1;
        }
        stop = true;
        heapUser.join();
        notifier.join();
        prDelete(sharedObj);
        if (hung || failed)
            fprintf(stderr, "%d children hung, %d failed\n", hung, failed);
        _exit(hung || failed ? 1 : 0);
    });
    EXPECT_EQ(status, 0);
}

} // namespace
