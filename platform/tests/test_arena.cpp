#include "arena.h"
#include "lock.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <atomic>
#include <set>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_arena {

namespace {

struct Region {
    size_t size;
    void *base;
    plArena *arena;
    explicit Region(size_t s) : size(s), base(plMapRegion(nullptr, s, nullptr)), arena(plArenaCreate(base, s)) {}
    ~Region() { plUnmapRegion(base, size); }
};

TEST(PlatformArena, AllocationsAreAlignedDisjointAndReusable)
{
    Region r(1 << 20);
    ASSERT_NE(r.arena, nullptr);
    size_t empty = plArenaBytesFree(r.arena);
    std::vector<char *> blocks;
    for (size_t n : {1, 15, 16, 17, 100, 4096, 3, 0})
        blocks.push_back(static_cast<char *>(plArenaAlloc(r.arena, n)));
    for (size_t i = 0; i < blocks.size(); i++) {
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % 16, 0u);
        EXPECT_TRUE(plArenaContains(r.arena, blocks[i]));
        memset(blocks[i], static_cast<int>(i), plArenaUsable(r.arena, blocks[i]));
    }
    // Writing each block to its full usable size disturbed no other.
    for (size_t i = 0; i < blocks.size(); i++)
        for (size_t k = 0; k < plArenaUsable(r.arena, blocks[i]); k++)
            ASSERT_EQ(blocks[i][k], static_cast<char>(i));
    // Freed in an odd order, the pieces merge back into one.
    for (size_t i : {3, 0, 7, 1, 5, 2, 6, 4})
        plArenaFree(r.arena, blocks[i]);
    EXPECT_EQ(plArenaBytesFree(r.arena), empty);
    EXPECT_NE(plArenaAlloc(r.arena, empty), nullptr);
}

TEST(PlatformArena, HolesAreReusedBeforeTheUnusedEnd)
{
    Region r(1 << 20);
    ASSERT_NE(r.arena, nullptr);
    // A hole, then an allocation too big for it: the split puts the
    // unused end ahead of the hole in the free list.
    void *hole = plArenaAlloc(r.arena, 2000);
    void *keep = plArenaAlloc(r.arena, 2000);
    plArenaFree(r.arena, hole);
    void *big = plArenaAlloc(r.arena, 8000);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(big, hole);
    // What fits the hole goes there, not into pages nobody touched yet.
    void *small = plArenaAlloc(r.arena, 1500);
    EXPECT_EQ(small, hole);
    plArenaFree(r.arena, small);
    plArenaFree(r.arena, big);
    plArenaFree(r.arena, keep);
    EXPECT_EQ(plArenaCheck(r.arena, r.size, nullptr, nullptr), 1);
}

TEST(PlatformArena, ExhaustionAndForeignPointers)
{
    Region r(64 * 1024);
    EXPECT_EQ(plArenaAlloc(r.arena, 1 << 20), nullptr);
    std::vector<void *> all;
    while (void *p = plArenaAlloc(r.arena, 1000))
        all.push_back(p);
    EXPECT_GT(all.size(), 50u);
    size_t before = plArenaBytesFree(r.arena);
    int local = 0;
    plArenaFree(r.arena, &local);   // not ours: ignored
    plArenaFree(r.arena, all[0]);
    plArenaFree(r.arena, all[0]);   // twice: ignored
    EXPECT_EQ(plArenaBytesFree(r.arena), before + plArenaUsable(r.arena, all[0]));
    EXPECT_EQ(plArenaCreate(r.base, 16), nullptr);
}

TEST(PlatformArena, ProcessesAllocateConcurrentlyWithoutOverlap)
{
    Region r(8 << 20);
    const int procs = 4, each = 2000;
    auto *out = static_cast<uintptr_t *>(plArenaAlloc(r.arena, sizeof(uintptr_t) * procs * each));
    std::vector<pid_t> pids;
    for (int p = 0; p < procs; p++) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < each; i++) {
                void *a = plArenaAlloc(r.arena, 48);
                void *b = plArenaAlloc(r.arena, 16);
                plArenaFree(r.arena, b);
                out[p * each + i] = reinterpret_cast<uintptr_t>(a);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
    std::set<uintptr_t> seen(out, out + procs * each);
    EXPECT_EQ(seen.size(), static_cast<size_t>(procs * each));
    EXPECT_EQ(seen.count(0), 0u);
}

// ---- thread caches

TEST(PlatformArenaCache, AFreedSmallBlockComesBackToItsThreadAndASecondFreeIsRefused)
{
    Region r(1 << 20);
    ASSERT_EQ(plArenaEnableCache(r.arena), 1);
    void *a = plArenaAlloc(r.arena, 100);
    plArenaFree(r.arena, a);
    plArenaFree(r.arena, a); // already cached: ignored
    void *b = plArenaAlloc(r.arena, 100);
    void *c = plArenaAlloc(r.arena, 100);
    EXPECT_EQ(b, a);
    EXPECT_NE(c, a); // a block freed twice would be handed out twice
    plArenaFree(r.arena, b);
    plArenaFree(r.arena, c);
    plArenaForgetCache(r.arena);
}

// What a forked child or a thread leaves in its cache when it ends goes back
// to the allocator; a child never takes blocks from its parent's cache,
// which the parent goes on using.
TEST(PlatformArenaCache, CachesOfChildrenAndThreadsThatEndedComeBack)
{
    Region r(4 << 20);
    ASSERT_EQ(plArenaEnableCache(r.arena), 1);
    const size_t empty = plArenaBytesFree(r.arena);
    void *mine = plArenaAlloc(r.arena, 64);
    plArenaFree(r.arena, mine); // in this thread's cache
    auto *childGot = static_cast<void **>(plArenaAlloc(r.arena, 4096));
    auto churn = [&r] {
        std::vector<void *> blocks;
        for (int i = 0; i < 500; i++)
            blocks.push_back(plArenaAlloc(r.arena, 16 + static_cast<size_t>(i % 40) * 16));
        for (void *p : blocks)
            plArenaFree(r.arena, p);
    };
    pid_t pid = fork();
    if (pid == 0) {
        *childGot = plArenaAlloc(r.arena, 64);
        churn();
        plArenaFree(r.arena, *childGot);
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_NE(*childGot, mine);
    EXPECT_EQ(plArenaAlloc(r.arena, 64), mine);
    plArenaFree(r.arena, mine);
    std::thread t(churn);
    t.join();
    plArenaFree(r.arena, childGot);
    EXPECT_EQ(plArenaBytesFree(r.arena), empty);
}

// Threads of several processes allocating and freeing at once through
// their caches are never handed the same block: each fills its blocks
// with its own mark and finds them intact before it frees them.
TEST(PlatformArenaCache, ThreadsOfSeveralProcessesNeverShareABlock)
{
    Region r(16 << 20);
    ASSERT_EQ(plArenaEnableCache(r.arena), 1);
    auto work = [&r](int mark) {
        int bad = 0;
        std::vector<std::pair<unsigned char *, size_t>> held;
        for (int round = 0; round < 300; round++) {
            for (int i = 0; i < 20; i++) {
                const size_t n = 8 + static_cast<size_t>((round * 7 + i * 13) % 64) * 16;
                auto *p = static_cast<unsigned char *>(plArenaAlloc(r.arena, n));
                if (!p)
                    return 1;
                memset(p, mark, n);
                held.emplace_back(p, n);
            }
            // Free all but a few, in another order than they came.
            while (held.size() > 5) {
                const size_t k = (held.size() * 7) % held.size();
                for (size_t j = 0; j < held[k].second; j++)
                    bad += held[k].first[j] != mark;
                plArenaFree(r.arena, held[k].first);
                held.erase(held.begin() + static_cast<long>(k));
            }
        }
        for (auto &h : held)
            plArenaFree(r.arena, h.first);
        return bad ? 1 : 0;
    };
    std::vector<pid_t> pids;
    for (int p = 0; p < 3; p++) {
        pid_t pid = fork();
        if (pid == 0) {
            std::atomic<int> failed{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < 3; t++)
                threads.emplace_back([&, t] { failed += work(1 + p * 3 + t); });
            for (auto &t : threads)
                t.join();
            _exit(failed.load());
        }
        pids.push_back(pid);
    }
    int failed = work(100);
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    EXPECT_EQ(failed, 0);
}

// A region another program left behind is trusted only when its thread
// caches hang together: a table outside the region or a stack naming a
// block that is not cached would send the next allocation anywhere.
TEST(PlatformArenaCache, CheckTrustsOnlyCachesThatHangTogether)
{
    Region r(1 << 20);
    ASSERT_EQ(plArenaEnableCache(r.arena), 1);
    void *kept = plArenaAlloc(r.arena, 100);
    void *cached = plArenaAlloc(r.arena, 100);
    plArenaFree(r.arena, cached);
    EXPECT_EQ(plArenaCheck(r.arena, r.size, nullptr, nullptr), 1);

    auto *tag = reinterpret_cast<uint64_t *>(static_cast<char *>(cached) - 16);
    const uint64_t bits = *tag;
    *tag = bits & ~uint64_t{2}; // the stack names a block no longer marked cached
    EXPECT_EQ(plArenaCheck(r.arena, r.size, nullptr, nullptr), 0);
    *tag = bits;

    auto *tableAt = reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(r.arena) + 52);
    const uint32_t table = *tableAt;
    for (uint32_t wrong : {uint32_t{0}, uint32_t{0xfffff000}, table + 64})
    {
        *tableAt = wrong;
        EXPECT_EQ(plArenaCheck(r.arena, r.size, nullptr, nullptr), 0) << wrong;
    }
    *tableAt = table;
    EXPECT_EQ(plArenaCheck(r.arena, r.size, nullptr, nullptr), 1);
    plArenaFree(r.arena, kept);
    plArenaForgetCache(r.arena);
}

TEST(PlatformSema, CountsAcrossProcesses)
{
    Region r(64 * 1024);
    plSema *s = plNewSema(r.arena, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(plSemaTryP(s), 0);
    pid_t pid = fork();
    if (pid == 0) {
        plSemaV(s);
        plSemaV(s);
        _exit(0);
    }
    plSemaP(s);
    plSemaP(s);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(plSemaValue(s), 0);
    plFreeSema(r.arena, s);
}

} // namespace

namespace {
plLock *deadLock;
pid_t deadHolder;
void recordDeadHolder(plLock *lock, pid_t holder)
{
    deadLock = lock;
    deadHolder = holder;
}
} // namespace

TEST(PlatformLock, WaiterGivesUpOnAHolderThatDied)
{
    Region r(1 << 16);
    plLock *lock = plNewLock(r.arena);
    ASSERT_NE(lock, nullptr);
    pid_t child = fork();
    if (child == 0) {
        plLockAcquire(lock);
        _exit(0); // dies holding it
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(plLockHolder(lock), child);

    plDeadHolderFunc old = plLockGetDeadHolderHandler();
    plLockSetDeadHolderHandler(recordDeadHolder);
    EXPECT_EQ(plLockAcquire(lock), 0);
    plLockSetDeadHolderHandler(old);
    EXPECT_EQ(deadLock, lock);
    EXPECT_EQ(deadHolder, child);
    // The arena's own allocator refuses rather than hang or run unlocked.
    plLockSetDeadHolderHandler(recordDeadHolder);
    pid_t holder = fork();
    if (holder == 0) {
        plLockAcquire(plArenaLock(r.arena));
        _exit(0); // killed in the middle of an allocation
    }
    waitpid(holder, &status, 0);
    EXPECT_EQ(plArenaAlloc(r.arena, 64), nullptr);
    EXPECT_EQ(deadHolder, holder);
    plLockSetDeadHolderHandler(old);
}

TEST(PlatformLock, HolderIsTheThreadIdAndIsRenewedAfterFork)
{
    Region r(1 << 16);
    plLock *lock = plNewLock(r.arena);
    ASSERT_EQ(plLockTry(lock, 1), 1);
    EXPECT_EQ(plLockHolder(lock), getpid()); // the main thread
    plLockRelease(lock);
    pid_t child = fork();
    if (child == 0) {
        // A cached id from before the fork would name the parent.
        plLockTry(lock, 1);
        _exit(plLockHolder(lock) == getpid() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace test_arena
