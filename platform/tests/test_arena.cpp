#include "arena.h"
#include "lock.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
