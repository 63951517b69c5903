#include "arena.h"
#include "lock.h"
#include "prbase.h"
#include "pftest.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Arena creation happens once per process; each case starts over in a
// forked child that first lets go of the arenas it inherited.
int freshChild(const std::function<bool()> &fn)
{
    return pftest::runInChild([&] {
        pfFreeArenas();
        _exit(fn() ? 0 : 1);
    });
}

TEST(Arenas, QueriesBeforeCreationWarn)
{
    EXPECT_EQ(freshChild([] {
                  pftest::NotifyCapture cap;
                  bool ok = pfGetSemaArena() == nullptr && pfGetSharedArena() == nullptr &&
                            pfGetSharedArenaSize() == 0;
                  return ok && cap.texts() == std::vector<std::string>{
                                                  "pfGetSemaArena() Must call pfInit or pfInitArenas first.",
                                                  "pfGetSharedArena() Must call pfInit or pfInitArenas first.",
                                                  "pfGetSharedArena() Must call pfInit or pfInitArenas first.",
                                              };
              }),
              0);
}

TEST(Arenas, AnonymousArenaLeavesNoFiles)
{
    pftest::TempDir tmp;
    EXPECT_EQ(freshChild([&] {
                  pftest::ScopedEnv noDir("PFTMPDIR", nullptr);
                  pftest::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
                  pftest::NotifyCapture cap;
                  bool ok = pfInitArenas() == 0 && pfGetSharedArena() && pfGetSemaArena();
                  ok = ok && cap.contains("pfInitArenas() Allocated 262144KB");
                  ok = ok && pfInitArenas() == -1; // a second call does nothing
                  ok = ok && pfGetSharedArenaSize() == 268435456u;
                  return ok;
              }),
              0);
    EXPECT_TRUE(tmp.entries().empty());
}

TEST(Arenas, FileBackedArenaOfARequestedSize)
{
    pftest::TempDir tmp;
    EXPECT_EQ(freshChild([&] {
                  pftest::ScopedEnv dir("PFTMPDIR", tmp.path().c_str());
                  pftest::NotifyCapture cap;
                  pfSharedArenaSize(1 << 20);
                  bool ok = pfInitArenas() == 0;
                  ok = ok && cap.texts() == std::vector<std::string>{"pfInitArenas() Allocated 1024KB"};
                  ok = ok && pfGetSharedArenaSize() == (1u << 20);
                  // The names are gone while the memory stays usable.
                  ok = ok && tmp.entries().empty();
                  auto *arena = static_cast<plArena *>(pfGetSharedArena());
                  void *p = plArenaAlloc(arena, 100000);
                  ok = ok && p && plArenaContains(arena, p);
                  return ok;
              }),
              0);
    EXPECT_TRUE(tmp.entries().empty());
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(Arenas, SizeIsHalvedUntilAMappingSucceeds)
{
    EXPECT_EQ(freshChild([] {
                  // Leave room for well under 256 MB more address space.
                  struct rlimit rl;
                  getrlimit(RLIMIT_AS, &rl);
                  FILE *f = fopen("/proc/self/statm", "r");
                  unsigned long pages = 0;
                  if (!f || fscanf(f, "%lu", &pages) != 1)
                      return false;
                  fclose(f);
                  rl.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (100ul << 20);
                  setrlimit(RLIMIT_AS, &rl);
                  pftest::NotifyCapture cap;
                  bool ok = pfInitArenas() == 0;
                  size_t got = pfGetSharedArenaSize();
                  return ok && got == (64u << 20) &&
                         cap.texts() == std::vector<std::string>{"pfInitArenas() Allocated 65536KB"};
              }),
              0);
}
#endif

TEST(Arenas, SharedMemoryHasOneAddressInEveryProcess)
{
    auto *slot = static_cast<volatile int *>(pfMalloc(sizeof(int) * 4, pfGetSharedArena()));
    ASSERT_NE(slot, nullptr);
    slot[0] = 0;
    void *where = const_cast<int *>(slot);
    EXPECT_EQ(pftest::runInChild([slot] { slot[0] = 4321; }), 0);
    EXPECT_EQ(slot[0], 4321);
    EXPECT_EQ(pfGetMemory(where), static_cast<char *>(where) - 32);
    pfFree(where);
}

TEST(Arenas, LockHoldsUnderContentionFromManyProcesses)
{
    plLock *lock = plNewLock(static_cast<plArena *>(pfGetSemaArena()));
    ASSERT_NE(lock, nullptr);
    auto *counter = static_cast<volatile long *>(pfMalloc(sizeof(long), pfGetSharedArena()));
    *counter = 0;
    const int procs = 8, rounds = 100000;
    pid_t pids[procs];
    for (int p = 0; p < procs; p++) {
        pids[p] = fork();
        if (pids[p] == 0) {
            for (int i = 0; i < rounds; i++) {
                _pfSetLock(lock);
                *counter = *counter + 1;
                _pfUnsetLock(lock);
            }
            _exit(0);
        }
    }
    for (pid_t p : pids)
        waitpid(p, nullptr, 0);
    EXPECT_EQ(*counter, static_cast<long>(procs) * rounds);
    EXPECT_FALSE(plLockHeld(lock));
    pfFree(const_cast<long *>(counter));
    plFreeLock(static_cast<plArena *>(pfGetSemaArena()), lock);
}

TEST(Arenas, AProcessThatDiesHoldingTheAllocatorIsReportedNotWaitedFor)
{
    std::string err = pftest::captureStderr([] {
        int status = pftest::runInChild([] {
            auto *arena = static_cast<plArena *>(pfGetSharedArena());
            pid_t holder = fork();
            if (holder == 0) {
                plLockAcquire(plArenaLock(arena));
                _exit(0); // killed in the middle of an allocation
            }
            waitpid(holder, nullptr, 0);
            pfMalloc(64, arena); // fatal: ends this child
            _exit(0);
        });
        EXPECT_NE(status, 0);
    });
    EXPECT_NE(err.find("which has died"), std::string::npos) << err;
}

TEST(Arenas, SharedArenaCanBeSetOnlyOnce)
{
    pftest::NotifyCapture cap;
    void *before = pfGetSharedArena();
    pfSharedArena(reinterpret_cast<void *>(0x1000));
    EXPECT_EQ(pfGetSharedArena(), before);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"pfSharedArena() Arena already set\n"});
    pfTmpDir("/some/where");
    EXPECT_STREQ(pfGetTmpDir(), "/some/where");
    pfTmpDir(nullptr);
    EXPECT_EQ(pfGetTmpDir(), nullptr);
}

} // namespace
