#include "arena.h"
#include "lock.h"
#include "prbase.h"
#include "prstate.h"
#include "memory.h"
#include "pftest.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Arenas are made once per process, before the class start-up. Each case
// runs in a fresh copy of this test program that skipped the start-up (a
// process that started the toolkit cannot make arenas again); `fn` runs
// there and its answer decides the case.
bool inFreshProgram(const std::function<bool()> &fn)
{
    if (pftest::inProbe())
        return fn();
    const auto *t = ::testing::UnitTest::GetInstance()->current_test_info();
    auto r = pftest::runSelf(std::string(t->test_suite_name()) + "." + t->name(), {{"PFTEST_BARE", "1"}});
    return r.status == 0;
}

TEST(Arenas, QueriesBeforeCreationWarn)
{
    EXPECT_TRUE(inFreshProgram([] {
        pftest::NotifyCapture cap;
        bool ok = pfGetSemaArena() == nullptr && pfGetSharedArena() == nullptr && pfGetSharedArenaSize() == 0;
        return ok && cap.texts() == std::vector<std::string>{
                                        "pfGetSemaArena() Must call pfInit or pfInitArenas first.",
                                        "pfGetSharedArena() Must call pfInit or pfInitArenas first.",
                                        "pfGetSharedArena() Must call pfInit or pfInitArenas first.",
                                    };
    }));
}

TEST(Arenas, AnonymousArenaLeavesNoFiles)
{
    EXPECT_TRUE(inFreshProgram([] {
        pftest::TempDir tmp;
        pftest::ScopedEnv noDir("PFTMPDIR", nullptr);
        pftest::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
        pftest::NotifyCapture cap;
        bool ok = pfInitArenas() == 0 && pfGetSharedArena() && pfGetSemaArena();
        ok = ok && cap.contains("pfInitArenas() Allocated 262144KB");
        ok = ok && pfInitArenas() == -1; // a second call does nothing
        ok = ok && pfGetSharedArenaSize() == 268435456u;
        ok = ok && tmp.entries().empty();
        // Nothing was started in them, so they can be made again.
        ok = ok && pfFreeArenas() == 1 && pfInitArenas() == 0 && pfGetSharedArena();
        return ok;
    }));
}

TEST(Arenas, FileBackedArenaOfARequestedSize)
{
    EXPECT_TRUE(inFreshProgram([] {
        pftest::TempDir tmp;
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
        return ok && p && plArenaContains(arena, p);
    }));
}

TEST(Arenas, AnUnusableSemaphoreFileNameIsReported)
{
    EXPECT_TRUE(inFreshProgram([] {
        pftest::ScopedEnv noDir("PFTMPDIR", nullptr);
        pftest::ScopedEnv tmpdir("TMPDIR", "/nonexistent-pf-dir");
        pftest::NotifyCapture cap;
        bool ok = pfInitArenas() == -1 && cap.count() == 1;
        const auto &m = cap.messages()[0];
        return ok && m.severity == PFNFY_FATAL && m.code == PFNFY_SYSERR &&
               m.text == "pfInitArenas() mktemp failed for /nonexistent-pf-dir/pfSemaFile.XXXXXX";
    }));
}

TEST(Arenas, TheArenaLandsAtTheRequestedAddressOrNowhere)
{
    EXPECT_TRUE(inFreshProgram([] {
        const size_t size = 1 << 20;
        pfSharedArenaSize(size);
        void *taken = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A free address: the bottom of a much larger hole, since mappings
        // made meanwhile (the semaphore arena first) fill holes from the top.
        const size_t hole = 16 * size;
        void *freeAddr = mmap(nullptr, hole, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        munmap(freeAddr, hole);
        // An address that is in use: refused, and said so.
        pfSharedArenaBase(taken);
        bool ok;
        {
            pftest::NotifyCapture cap;
            ok = pfInitArenas() == -1 && _pfSharedArena == nullptr && cap.count() == 2;
            ok = ok && cap.texts()[0].rfind("pfInitArenas() Could not map the shared arena at 0x", 0) == 0 &&
                 cap.texts()[1] == "pfInitArenas() Could not create shared arena of 1024 KB";
        }
        // A free one is used as asked.
        pfFreeArenas();
        pfSharedArenaBase(freeAddr);
        ok = ok && pfInitArenas() == 0 && pfGetSharedArenaBase() == freeAddr &&
             plArenaBase(static_cast<plArena *>(pfGetSharedArena())) == freeAddr;
        return ok;
    }));
}

TEST(Arenas, SizeIsHalvedUntilAMappingSucceeds)
{
    if (pftest::sanitized())
        GTEST_SKIP() << "the sanitizer's shadow takes the address space the limit leaves";
    EXPECT_TRUE(inFreshProgram([] {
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
    }));
}

// Every type record, lock and id counter the start-up made lives in the
// arenas; once they are released, this process keeps only what needs none
// of them.
TEST(Arenas, FreeingThemEndsTheToolkitInThisProcess)
{
    int status = pftest::runInChild([] {
        pfInitState(pfGetSemaArena()); // notification and reference locks
        pfObject *heapObj = new (nullptr) pfObject;
        bool ok = pfFreeArenas() == 1;
        std::string err = pftest::captureStderr([] { pfNotify(PFNFY_WARN, PFNFY_USAGE, "still heard"); });
        ok = ok && err.find("still heard") != std::string::npos;
        // Its type record was in the shared arena.
        ok = ok && pfGetMemory(heapObj) == nullptr && pfIsOfType(heapObj, pfGetObjectClassType()) == 0;
        pftest::NotifyCapture cap;
        ok = ok && pfInitArenas() == -1 &&
             cap.texts() == std::vector<std::string>{"pfInitArenas() The toolkit started in arenas that pfFreeArenas "
                                                     "released; new arenas need a new process"};
        _exit(ok ? 0 : 1);
    });
    EXPECT_EQ(status, 0);
}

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
            // An arena of the child's own: the program's shared arena must
            // not be left locked for the tests after this one.
            const size_t size = 1 << 20;
            plArena *arena = plArenaCreate(plMapRegion(nullptr, size, nullptr), size);
            pid_t holder = fork();
            if (holder == 0) {
                plLockAcquire(plArenaLock(arena));
                _exit(0); // killed in the middle of an allocation
            }
            waitpid(holder, nullptr, 0);
            plArenaAlloc(arena, 64); // fatal: ends this child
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
