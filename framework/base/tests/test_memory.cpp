/*
 * Tests the framework allocator. It serves blocks from the heap or a shared arena behind a header
 * that records size, reference count, a magic number and the arena's index, and it keeps a running
 * byte total read by ksGetAllocBytes. Most tests run against both arenas and check the header and
 * the total after malloc, calloc, realloc, recalloc and free. Others check the warnings printed
 * for pointers that are not live blocks. Forked children show that shared blocks and the total are
 * seen by both processes. The set-up probes need a process with no arenas yet, so SetUpProbes
 * reruns the binary with KSTEST_BARE set, and each probe skips otherwise.
 */
#include "arena.h"
#include "ksbase.h"
#include "ksmemblock.h"
#include "kstest.h"
#include "pftest.h"
#include "prmem.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using kstest::captureStdout;

// Memory blocks come from the heap (0) or the shared arena handed in.
struct ArenaCase {
    const char *name;
    void *(*arena)();
};
// The shared arena is fetched when each case is called, not when the table is built.
const ArenaCase kArenas[] = {
    {"heap", [] { return static_cast<void *>(nullptr); }},
    {"shared", [] { return ksGetSharedArena(); }},
};

TEST(KsMemory, SizeZeroGivesNullAndCountsNothing)
{
    for (const ArenaCase &a : kArenas) {
        SCOPED_TRACE(a.name);
        const int before = ksGetAllocBytes();
        // A zero size allocates nothing in either arena, so the total must not move.
        EXPECT_EQ(ksMalloc(0, a.arena()), nullptr);
        EXPECT_EQ(ksCalloc(0, a.arena()), nullptr);
        EXPECT_EQ(ksGetAllocBytes(), before);
    }
}

TEST(KsMemory, BlockSizeAndByteTotalFollowMallocAndFree)
{
    for (const ArenaCase &a : kArenas) {
        SCOPED_TRACE(a.name);
        const int before = ksGetAllocBytes();
        auto *p = static_cast<char *>(ksMalloc(37, a.arena()));
        ASSERT_NE(p, nullptr);
        // The returned pointer is 16-byte aligned, and the header's total of 53 is 16 more than
        // the 37 bytes asked for. ksGetAllocBytes counts only the 37.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(ksGetMallSize(p), 37u);
        EXPECT_EQ(ksGetAllocBytes(), before + 37);
        ksBlockHeader *h = _ksBlockHeader(p);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->total, 53u);
        EXPECT_EQ(h->refCount.load(), 1);
        EXPECT_EQ(h->magic, 40579u);
        // The header's arena index maps back to the arena passed in, with 0 standing for the heap.
        EXPECT_EQ(_ksArenaOfIndex(static_cast<int>(h->arena)), a.arena());
        memset(p, 0x5a, 37);
        ksFree(p);
        EXPECT_EQ(ksGetAllocBytes(), before);
    }
}

TEST(KsMemory, CallocZeroFills)
{
    for (const ArenaCase &a : kArenas) {
        SCOPED_TRACE(a.name);
        // Dirty the memory the next block is likely to get.
        void *d = ksMalloc(64, a.arena());
        memset(d, 0xff, 64);
        ksFree(d);
        auto *p = static_cast<unsigned char *>(ksCalloc(64, a.arena()));
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 64; i++)
            ASSERT_EQ(p[i], 0) << i;
        ksFree(p);
    }
}

TEST(KsMemory, RaisedCountSurvivesOneFree)
{
    for (const ArenaCase &a : kArenas) {
        SCOPED_TRACE(a.name);
        const int before = ksGetAllocBytes();
        void *p = ksMalloc(24, a.arena());
        // Raising the count to 2 stands for a second holder. The first ksFree then only drops the
        // count, so the header, the size and the 24 counted bytes all remain until the second
        // free.
        _ksBlockHeader(p)->refCount.fetch_add(1);
        ksFree(p);
        ASSERT_NE(_ksBlockHeader(p), nullptr);
        EXPECT_EQ(ksGetMallSize(p), 24u);
        EXPECT_EQ(ksGetAllocBytes(), before + 24);
        ksFree(p);
        EXPECT_EQ(ksGetAllocBytes(), before);
    }
}

TEST(KsMemory, FreeRefusesWhatIsNotABlock)
{
    void *heap = malloc(64);
    void *shared = ksMalloc(64, ksGetSharedArena());
    // Null gets its own warning. A plain malloc pointer, a pointer 16 bytes into a live block and
    // a stack address all fail the magic check, and none of them is freed.
    struct Case {
        const char *name;
        void *ptr;
        const char *line;
    } cases[] = {
        {"null", nullptr, "=> warn  ksFree : can't free Null\n"},
        {"plain heap", heap, "=> warn  ksFree: Bad magic in header\n"},
        {"inside a block", static_cast<char *>(shared) + 16, "=> warn  ksFree: Bad magic in header\n"},
        {"stack", &cases, "=> warn  ksFree: Bad magic in header\n"},
    };
    ksNotifyLevel(2);
    const int before = ksGetAllocBytes();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(captureStdout([&] { ksFree(c.ptr); }), c.line);
    }
    EXPECT_EQ(ksGetAllocBytes(), before);
    EXPECT_EQ(ksGetMallSize(shared), 64u);
    ksNotifyLevel(1);
    free(heap);
    ksFree(shared);
}

TEST(KsMemory, SecondFreeOfAReleasedBlockIsRefused)
{
    for (const ArenaCase &a : kArenas) {
        SCOPED_TRACE(a.name);
        void *p = ksMalloc(32, a.arena());
        ksFree(p);
        const int before = ksGetAllocBytes();
        ksNotifyLevel(2);
        // A released block no longer passes the magic check, so a second free is refused and the
        // total stays put.
        EXPECT_EQ(captureStdout([&] { ksFree(p); }), "=> warn  ksFree: Bad magic in header\n");
        ksNotifyLevel(1);
        EXPECT_EQ(ksGetAllocBytes(), before);
    }
}

TEST(KsMemory, ToolkitBlocksAndPlainHeapHaveNoFrameworkSize)
{
    void *tk = pfMalloc(40, ksGetSharedArena());
    ASSERT_NE(tk, nullptr);
    void *heap = malloc(40);
    ksNotifyLevel(2);
    // A toolkit block is recognised: the call returns 0 and warns with the block's address in hex.
    // A plain heap pointer also returns 0, but with no output.
    std::string out = captureStdout([&] { EXPECT_EQ(ksGetMallSize(tk), 0u); });
    char expect[160];
    snprintf(expect, sizeof expect,
             "=> warn  ksGetMallSize: can't process pfMalloc ptr [0x%lx]. Use pfGetMallocSize()\n",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(tk)));
    EXPECT_EQ(out, expect);
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksGetMallSize(heap), 0u); }), "");
    // ksFree refuses the toolkit block, which is why pfGetMallocSize still reports 40 afterwards.
    EXPECT_EQ(captureStdout([&] { ksFree(tk); }), "=> warn  ksFree: Bad magic in header\n");
    ksNotifyLevel(1);
    EXPECT_EQ(pfGetMallocSize(tk), 40u);
    // And the toolkit does not take a framework block for one of its own.
    void *fw = ksMalloc(40, ksGetSharedArena());
    EXPECT_EQ(pfGetMemory(fw), nullptr);
    ksFree(fw);
    pfFree(tk);
    free(heap);
}

TEST(KsMemory, ReallocKeepsContentsArenaAndCount)
{
    for (const ArenaCase &a : kArenas) {
        SCOPED_TRACE(a.name);
        auto *p = static_cast<char *>(ksMalloc(10, a.arena()));
        memcpy(p, "0123456789", 10);
        const int before = ksGetAllocBytes();
        auto *q = static_cast<char *>(ksRealloc(p, 5000));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(memcmp(q, "0123456789", 10), 0);
        EXPECT_EQ(ksGetMallSize(q), 5000u);
        // Growing from 10 to 5000 bytes adds 4990 to the total. The block stays in its arena, and
        // for the shared case it lies inside the arena's range.
        EXPECT_EQ(ksGetAllocBytes(), before + 4990);
        EXPECT_EQ(_ksArenaOfIndex(static_cast<int>(_ksBlockHeader(q)->arena)), a.arena());
        if (a.arena()) {
            EXPECT_TRUE(plArenaContains(static_cast<plArena *>(a.arena()), q));
        }
        q = static_cast<char *>(ksRealloc(q, 4));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(memcmp(q, "0123", 4), 0);
        // Shrinking to 4 keeps the first four bytes and moves the total to before + 4 - 10, that
        // is before - 6.
        EXPECT_EQ(ksGetAllocBytes(), before - 6);
        ksFree(q);
    }
}

TEST(KsMemory, ReallocToZeroLeavesTheBlockUsable)
{
    auto *p = static_cast<char *>(ksMalloc(8, ksGetSharedArena()));
    memcpy(p, "abcdefg", 8);
    // A new size of zero returns null and leaves the 8-byte block and its contents as they were,
    // so p is still owned and freed below.
    EXPECT_EQ(ksRealloc(p, 0), nullptr);
    EXPECT_EQ(ksRecalloc(p, 0), nullptr);
    EXPECT_STREQ(p, "abcdefg");
    EXPECT_EQ(ksGetMallSize(p), 8u);
    ksFree(p);
}

TEST(KsMemory, RecallocZeroesWhatGrew)
{
    for (const ArenaCase &a : kArenas) {
        SCOPED_TRACE(a.name);
        // A neighbour full of ones, so that a grown block in place would show them.
        auto *p = static_cast<unsigned char *>(ksMalloc(10, a.arena()));
        for (int i = 0; i < 10; i++)
            p[i] = static_cast<unsigned char>(i + 1);
        auto *q = static_cast<unsigned char *>(ksRecalloc(p, 20));
        ASSERT_NE(q, nullptr);
        for (int i = 0; i < 10; i++)
            EXPECT_EQ(q[i], i + 1);
        for (int i = 10; i < 20; i++)
            EXPECT_EQ(q[i], 0) << i;
        ksFree(q);
    }
}

TEST(KsMemory, ReallocRefusals)
{
    void *heap = malloc(16);
    ksNotifyLevel(2);
    // errno is set first because the fatal message includes the text for the current errno, and
    // ENOENT makes that text fixed.
    errno = ENOENT;
    std::string out = captureStdout([&] { EXPECT_EQ(ksRealloc(nullptr, 8), nullptr); });
    EXPECT_EQ(out, "=> fatal ksRealloc : Tried to Realloc NULL pointer ( No such file or directory )\n");
    errno = ENOENT;
    out = captureStdout([&] { EXPECT_EQ(ksRecalloc(nullptr, 8), nullptr); });
    EXPECT_EQ(out, "=> fatal ksRealloc : Tried to Recalloc NULL pointer ( No such file or directory )\n");
    // A plain heap pointer fails the magic check, and each warning carries its own function's
    // name.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksRealloc(heap, 8), nullptr); }),
              "=> warn  ksRealloc: Bad magic in header\n");
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksRecalloc(heap, 8), nullptr); }),
              "=> warn  ksRecalloc: Bad magic in header\n");
    ksNotifyLevel(1);
    free(heap);
}

TEST(KsMemory, ReallocRefusesToMoveASharedBlock)
{
    // Another holder would be left pointing at the freed block.
    auto *p = static_cast<char *>(ksMalloc(16, ksGetSharedArena()));
    strcpy(p, "held twice");
    _ksBlockHeader(p)->refCount.fetch_add(1);
    const int before = ksGetAllocBytes();
    ksNotifyLevel(2);
    // With two holders, realloc returns null and changes nothing. Each holder then frees once.
    std::string out = captureStdout([&] { EXPECT_EQ(ksRealloc(p, 4096), nullptr); });
    ksNotifyLevel(1);
    EXPECT_NE(out.find("holders"), std::string::npos) << out;
    EXPECT_STREQ(p, "held twice");
    EXPECT_EQ(ksGetMallSize(p), 16u);
    EXPECT_EQ(ksGetAllocBytes(), before);
    ksFree(p);
    ksFree(p);
}

TEST(KsMemory, ChildAllocationIsSeenByTheParentWithTheSharedTotal)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int before = ksGetAllocBytes();
    pid_t pid = fork();
    if (pid == 0) {
        // The child passes the raw address through the pipe. The parent can use it directly
        // because the shared arena keeps the same address in both processes after fork.
        auto *p = static_cast<char *>(ksMalloc(100, ksGetSharedArena()));
        strcpy(p, "made by the child");
        ssize_t w = write(fds[1], &p, sizeof p);
        _exit(w == sizeof p ? 0 : 1);
    }
    char *p = nullptr;
    ASSERT_EQ(read(fds[0], &p, sizeof p), static_cast<ssize_t>(sizeof p));
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_STREQ(p, "made by the child");
    EXPECT_EQ(ksGetMallSize(p), 100u);
    // The parent's total rose by the child's 100 bytes, so the total lives in memory both
    // processes share.
    EXPECT_EQ(ksGetAllocBytes(), before + 100);
    ksFree(p);
    EXPECT_EQ(ksGetAllocBytes(), before);
}

TEST(KsMemory, TwoProcessesLettingGoAtOnceReleaseEachBlockOnce)
{
    constexpr int kBlocks = 3000;
    // The pointer table and the start flag are in the shared arena, so both processes read the
    // same table and spin on the same flag.
    auto **blocks = static_cast<void **>(ksMalloc(kBlocks * sizeof(void *), ksGetSharedArena()));
    auto *go = static_cast<std::atomic<int> *>(ksCalloc(sizeof(std::atomic<int>), ksGetSharedArena()));
    const int before = ksGetAllocBytes();
    for (int i = 0; i < kBlocks; i++) {
        blocks[i] = ksMalloc(8, ksGetSharedArena());
        // Every block gets a second holder, so each process's free takes one count and only the
        // later free releases the block. 3000 blocks of 8 bytes add 24000 bytes to the total.
        _ksBlockHeader(blocks[i])->refCount.fetch_add(1);
    }
    EXPECT_EQ(ksGetAllocBytes(), before + 8 * kBlocks);
    auto letGo = [&] {
        // Each side signals its arrival and spins until both have, so the two loops of frees
        // overlap.
        go->fetch_add(1);
        while (go->load() < 2) {
        }
        for (int i = 0; i < kBlocks; i++)
            ksFree(blocks[i]);
    };
    pid_t pid = fork();
    if (pid == 0) {
        letGo();
        _exit(0);
    }
    letGo();
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    // Every block released exactly once: a lost decrement would leave its
    // bytes counted, a doubled release would count them off twice.
    EXPECT_EQ(ksGetAllocBytes(), before);
    ksFree(go);
    ksFree(blocks);
}

// ---------------------------------------------------- the memory set-up

// These run in a fresh process (KSTEST_BARE) that has no arenas yet.
std::vector<long> triedSizes;

// Installed through _ksMakeArenaHook, it records each size asked for and fails, so triedSizes
// shows the set-up's retries.
void *failingArena(const char *, long size, void *)
{
    triedSizes.push_back(size);
    return nullptr;
}

TEST(KsMemoryProbe, HandedInZeroArenasUseTheHeap)
{
    // Probes do nothing unless SetUpProbes runs them in a bare process.
    if (!kstest::bare())
        GTEST_SKIP() << "probe";
    ksNotifyLevel(4);
    // Two null arenas make _ksInitMem fall back to the heap: both getters return null and blocks
    // carry arena index 0.
    ksArenas(nullptr, nullptr);
    EXPECT_EQ(captureStdout([] { _ksInitMem(); }), "=> info  ksInitMem: Using heap for mallocs\n");
    EXPECT_EQ(ksGetSharedArena(), nullptr);
    EXPECT_EQ(ksGetSemaArena(), nullptr);
    void *p = ksMalloc(8, ksGetSharedArena());
    EXPECT_EQ(_ksBlockHeader(p)->arena, 0u);
    ksFree(p);
}

TEST(KsMemoryProbe, FailingArenaHalvesOnceThenGivesUp)
{
    if (!kstest::bare())
        GTEST_SKIP() << "probe";
    ksNotifyLevel(4);
    ksSharedArenaSize(100000);
    _ksMakeArenaHook(failingArena);
    std::string out = captureStdout([] { _ksInitMem(); });
    // The set-up asks for the configured 100000 bytes, retries once with half, then falls back to
    // the heap with one fatal line and one info line.
    EXPECT_EQ(triedSizes, (std::vector<long>{100000, 50000}));
    std::vector<std::string> ls = kstest::lines(out);
    ASSERT_EQ(ls.size(), 2u) << out;
    EXPECT_EQ(ls[0].rfind("=> fatal ksInitMem : can't create shared memory arena ( ", 0), 0u) << ls[0];
    EXPECT_EQ(ls[1], "=> info  ksInitMem: Using heap for mallocs");
    // The semaphore arena was made all the same.
    EXPECT_NE(ksGetSemaArena(), nullptr);
    EXPECT_EQ(ksGetSharedArena(), nullptr);
}

TEST(KsMemoryProbe, CreatedArenaIsSharedWithForkedChildren)
{
    if (!kstest::bare())
        GTEST_SKIP() << "probe";
    ksNotifyLevel(5);
    ksSharedArenaSize(1 << 20);
    // At level 5 the size is reported in Kb: 1 << 20 bytes is 1024 Kb.
    EXPECT_EQ(captureStdout([] { _ksInitMem(); }), "=> debug ksInitMem : arena memory created with 1024 Kb\n");
    ASSERT_NE(ksGetSharedArena(), nullptr);
    ASSERT_NE(ksGetSemaArena(), nullptr);
    EXPECT_EQ(ksGetSharedArenaSize(), 1 << 20);
    // The slot is in the shared arena, so the child's write to it reaches the parent.
    auto *slot = static_cast<char **>(ksCalloc(sizeof(char *), ksGetSharedArena()));
    const int before = ksGetAllocBytes();
    EXPECT_EQ(kstest::inChild([&] {
                  *slot = static_cast<char *>(ksMalloc(50, ksGetSharedArena()));
                  strcpy(*slot, "child");
              }),
              0);
    ASSERT_NE(*slot, nullptr);
    EXPECT_STREQ(*slot, "child");
    EXPECT_EQ(ksGetAllocBytes(), before + 50);
    ksFree(*slot);
    EXPECT_EQ(ksGetAllocBytes(), before);
}

TEST(KsMemoryProbe, SemaphoreFileHasANameOfItsOwn)
{
    if (!kstest::bare())
        GTEST_SKIP() << "probe";
    // Another program's file under the template's own name must be left
    // alone: two programs starting together never share one file.
    const std::string dir = getenv("TMPDIR");
    // The directory takes the semaphore file template's exact name, with XXXXXX left unfilled.
    const std::string other = dir + "/ks_semap.XXXXXX";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    ksSharedArenaSize(1 << 20);
    captureStdout([] { _ksInitMem(); });
    EXPECT_NE(ksGetSemaArena(), nullptr);
    struct stat st;
    EXPECT_EQ(stat(other.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(KsMemory, SetUpProbes)
{
    // Skipped in the bare child so that the rerun does not launch the probes again.
    if (kstest::bare())
        GTEST_SKIP() << "runs the probes";
    for (const char *probe : {"KsMemoryProbe.HandedInZeroArenasUseTheHeap",
                              "KsMemoryProbe.FailingArenaHalvesOnceThenGivesUp",
                              "KsMemoryProbe.CreatedArenaIsSharedWithForkedChildren"}) {
        // Each probe runs in a fresh process of this binary with KSTEST_BARE=1, so _ksInitMem runs
        // with no arenas made yet.
        pftest::ProbeResult r = pftest::runSelf(probe, {{"KSTEST_BARE", "1"}});
        EXPECT_EQ(r.status, 0) << probe << "\n" << r.out << r.err;
    }
    pftest::TempDir tmp;
    pftest::ProbeResult r = pftest::runSelf("KsMemoryProbe.SemaphoreFileHasANameOfItsOwn",
                                            {{"KSTEST_BARE", "1"}, {"TMPDIR", tmp.path()}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

} // namespace
