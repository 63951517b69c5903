/*
 * Tests the toolkit's block allocator and the object and type records built on it. Covered are
 * allocation sizes and arenas, telling block pointers from others, reference counting and its
 * clamp, compare, copy and realloc, a second mapped arena, exact counts under forked children,
 * pfObject user data with the copy, delete and print hooks, and the type table with its fast bits
 * and limits. Blocks are inspected through pfGetMemory, pfGetMallocSize and pfGetMallocArena, and
 * notices through NotifyCapture. Tests that exhaust the type table or need PFMEMDEBUG set run in
 * child processes, so their effects stay out of this one.
 */
#include "arena.h"
#include "memory.h"
#include "pr.h"
#include "pftest.h"
#include "type.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_memory {

namespace {

// The shared arena as void *, the form pfGetMallocArena returns, so the two can be compared
// directly.
void *shared() { return _pfSharedArena; }

TEST(MemoryBlock, AllocationSizesAndArenas)
{
    pftest::NotifyCapture cap;
    // A zero-size pfMalloc returns null without a notice, while pfCalloc(0, 4) below still returns
    // a block of size 0.
    EXPECT_EQ(pfMalloc(0, shared()), nullptr);
    EXPECT_EQ(cap.count(), 0u);

    struct Case {
        void *data;
        size_t size;
        void *arena;
    };
    // pfStrdup's recorded size of 6 includes the terminator of "hello"; pfCalloc(3, 5) records 15
    // bytes.
    Case cases[] = {
        {pfMalloc(100, nullptr), 100, nullptr},
        {pfMalloc(1 << 20, nullptr), 1 << 20, nullptr}, // too large for the heap region: malloc's
        {pfMalloc(100, shared()), 100, shared()},
        {pfCalloc(0, 4, shared()), 0, shared()},
        {pfCalloc(3, 5, nullptr), 15, nullptr},
        {pfStrdup("hello", shared()), 6, shared()},
    };
    for (const auto &c : cases) {
        ASSERT_NE(c.data, nullptr);
        // Every block is 16-byte aligned, records its exact size and arena (null for the heap),
        // starts with a count of 0 and is typed pfMemory.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.data) % 16, 0u);
        EXPECT_EQ(pfGetMallocSize(c.data), c.size);
        EXPECT_EQ(pfGetMallocArena(c.data), c.arena);
        EXPECT_EQ(pfGetRef(c.data), 0);
        EXPECT_STREQ(pfGetTypeName(c.data), "pfMemory");
    }
    EXPECT_STREQ(static_cast<char *>(cases[5].data), "hello");
    // The literal's 14 written zeros plus its terminator cover all 15 bytes, so this checks that
    // pfCalloc zeroed them.
    EXPECT_EQ(memcmp(cases[4].data, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 15), 0);
    EXPECT_EQ(pfStrdup(nullptr, shared()), nullptr);
    for (const auto &c : cases)
        pfFree(c.data);
    EXPECT_EQ(cap.count(), 0u);
}

TEST(MemoryBlock, PointersThatAreNotBlocksAreRefused)
{
    pftest::NotifyCapture cap;
    int local = 0;
    void *plain = malloc(64); // heap memory that is not a block
    char *inArena = static_cast<char *>(pfMalloc(64, shared()));
    char *inHeap = static_cast<char *>(pfMalloc(64, nullptr));

    // Only the exact data start of a live block is recognised; offsets of 1 or 8 bytes into one,
    // and memory that is not a block, give null.
    EXPECT_EQ(pfGetMemory(nullptr), nullptr);
    EXPECT_EQ(pfGetMemory("a string literal"), nullptr);
    EXPECT_EQ(pfGetMemory(&local), nullptr);
    EXPECT_EQ(pfGetMemory(plain), nullptr);
    EXPECT_EQ(pfGetMemory(inArena + 8), nullptr);
    EXPECT_EQ(pfGetMemory(inArena + 1), nullptr);
    // In both the arena and the heap, the header returned by pfGetMemory sits 32 bytes before the
    // data pointer.
    EXPECT_EQ(pfGetMemory(inArena), static_cast<void *>(inArena - 32));
    EXPECT_EQ(pfGetMemory(inHeap + 8), nullptr);
    EXPECT_EQ(pfGetMemory(inHeap), static_cast<void *>(inHeap - 32));

    // Freeing non-block pointers only reports and does nothing else.
    pfFree(const_cast<char *>("literal"));
    pfFree(&local);
    EXPECT_EQ(pfGetMallocSize(nullptr), 0u);
    EXPECT_EQ(pfGetMallocSize(plain), 0u);
    EXPECT_EQ(pfGetMallocArena(nullptr), nullptr);
    EXPECT_EQ(pfRef(plain), 0);
    EXPECT_EQ(pfRealloc(plain, 10), nullptr);
    EXPECT_EQ(pfRealloc(nullptr, 10), nullptr);
    // Seven notices in call order; pfRef(plain) is refused without one here, which the PFMEMDEBUG
    // test below relies on.
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{
                               "pfMemory::free() can't free() non-pfMemory data",
                               "pfMemory::free() can't free() non-pfMemory data",
                               "pfMemory::getMallocSize() NULL data",
                               "pfMemory::getMallocSize() can't get size from non-pfMemory data",
                               "pfMemory::getMallocArena() NULL data",
                               "pfMemory::realloc() can't realloc from non-pfMemory data",
                               "pfMemory::realloc() can't realloc from NULL data",
                           }));
    // Index 2 is the null getMallocSize notice, with a resource code; index 6 is the null realloc
    // notice, only at debug severity.
    EXPECT_EQ(cap.messages()[2].code, PFNFY_RESOURCE);
    EXPECT_EQ(cap.messages()[6].severity, PFNFY_DEBUG);
    free(plain);
    pfFree(inArena);
    pfFree(inHeap);
    // A freed block is no longer recognised.
    EXPECT_EQ(pfGetMemory(inArena), nullptr);
    EXPECT_EQ(pfGetMemory(inHeap), nullptr);
}

TEST(MemoryBlock, ReferenceCountClampsAtTheTopAndStopsAtZero)
{
    void *d = pfMalloc(8, shared());
    pftest::NotifyCapture cap;
    // 16777215 is 2^24 - 1, the largest count kept; the next pfRef is refused with 0 and the count
    // stays there.
    for (int i = 0; i < 16777215; i++)
        pfRef(d);
    EXPECT_EQ(pfGetRef(d), 16777215);
    EXPECT_EQ(cap.count(), 0u);
    EXPECT_EQ(pfRef(d), 0);
    EXPECT_EQ(pfGetRef(d), 16777215);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"pfMemory::ref() Reference count has wrapped! Clamping to 16777215\n"});
    // The count never spills into the arena index.
    EXPECT_EQ(pfGetMallocArena(d), shared());

    void *e = pfMalloc(8, shared());
    cap.clear();
    // Unref at zero returns 0, leaves the count at 0 and only raises a notice.
    EXPECT_EQ(pfUnref(e), 0);
    EXPECT_EQ(pfGetRef(e), 0);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_NOTICE);
    EXPECT_EQ(cap.messages()[0].text, "pfMemory::unref() Attempt to unreference memory with 0 reference count.");
    // pfRef returns 1 when it counted and 0 when it refused, not the new count, which is why the
    // second call below also returns 1.
    EXPECT_EQ(pfRef(e), 1);
    EXPECT_EQ(pfGetRef(e), 1);

    // unrefDelete deletes exactly when the last holder lets go.
    EXPECT_EQ(pfRef(e), 1);
    // With a count of 2 the first call only decrements and returns 0; the second drops the last
    // reference, frees the block and returns 1.
    EXPECT_EQ(prUnrefDelete(e), 0);
    EXPECT_EQ(prUnrefDelete(e), 1);
    EXPECT_EQ(pfGetMemory(e), nullptr);
    pfFree(d);
}

TEST(MemoryBlock, CompareAndCopyData)
{
    auto blk = [](const char *s, size_t n) {
        void *d = pfMalloc(n, _pfSharedArena);
        memcpy(d, s, n);
        return d;
    };
    void *abc = blk("abc", 3), *abd = blk("abd", 3), *ab = blk("ab", 2);
    int local = 0;
    // Blocks compare by bytes with -1 or 1; "ab" against "abc" gives 0, so only the common length
    // is compared, and a non-block argument gives -9999.
    EXPECT_EQ(pfCompare(abc, abd), -1);
    EXPECT_EQ(pfCompare(abd, abc), 1);
    EXPECT_EQ(pfCompare(ab, abc), 0);
    EXPECT_EQ(pfCompare(abc, abc), 0);
    EXPECT_EQ(pfCompare(abc, &local), -9999);

    // Equal-sized blocks copy and return 1; a 2-byte destination for 3 bytes is refused with 0.
    EXPECT_EQ(prCopy(abc, abd), 1);
    EXPECT_EQ(memcmp(abc, "abd", 3), 0);
    EXPECT_EQ(prCopy(ab, abc), 0); // destination too small
    pftest::NotifyCapture cap;
    EXPECT_EQ(prCopy(&local, abc), 0);
    ASSERT_EQ(cap.count(), 1u); // the destination check always reports
    // The notice text starts with the class, method and the pointer as "0x".
    EXPECT_EQ(cap.messages()[0].text.rfind("pfMemory::copy() 0x", 0), 0u);
    for (void *p : {abc, abd, ab})
        pfFree(p);
}

TEST(MemoryBlock, ReallocKeepsCountArenaAndData)
{
    // Runs once with the heap (null arena) and once with the shared arena.
    for (void *arena : {static_cast<void *>(nullptr), shared()}) {
        char *d = static_cast<char *>(pfMalloc(4, arena));
        memcpy(d, "wxyz", 4);
        pfRef(d);
        pfRef(d);
        // Growing to 64 bytes keeps the data, the count of 2 and the arena; shrinking to 2 keeps
        // only the first two bytes.
        char *r = static_cast<char *>(pfRealloc(d, 64));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(memcmp(r, "wxyz", 4), 0);
        EXPECT_EQ(pfGetMallocSize(r), 64u);
        EXPECT_EQ(pfGetRef(r), 2);
        EXPECT_EQ(pfGetMallocArena(r), arena);
        char *s = static_cast<char *>(pfRealloc(r, 2));
        EXPECT_EQ(memcmp(s, "wx", 2), 0);
        pfFree(s);
    }
}

TEST(MemoryBlock, ASecondArenaIsRecordedAndFreedInto)
{
    size_t size = 1 << 20;
    // Maps a 1 MiB region and builds an arena in it, then checks that an allocation lowers its
    // free bytes and pfFree restores exactly the previous amount.
    void *region = plMapRegion(nullptr, size, nullptr);
    ASSERT_NE(region, nullptr);
    plArena *a = plArenaCreate(region, size);
    size_t before = plArenaBytesFree(a);
    void *d = pfMalloc(1000, a);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(pfGetMallocArena(d), static_cast<void *>(a));
    EXPECT_LT(plArenaBytesFree(a), before);
    pfFree(d);
    EXPECT_EQ(plArenaBytesFree(a), before);
    // Recorded arenas stay for the life of the program: no unmapping.
}

TEST(MemoryBlock, ChildrenReferenceASharedBlockExactly)
{
    void *d = pfMalloc(16, shared());
    // Each child refs every round and unrefs on odd rounds, a net 10000, so six children must
    // leave 60000. The block is in the shared arena, so every child updates the same header, and
    // an exact total shows that no concurrent update was lost.
    const int children = 6, rounds = 20000;
    pid_t pids[children];
    for (int c = 0; c < children; c++) {
        pids[c] = fork();
        if (pids[c] == 0) {
            for (int i = 0; i < rounds; i++) {
                pfRef(d);
                if (i % 2)
                    pfUnref(d);
            }
            // _exit leaves the child without running the test framework's exit handlers.
            _exit(0);
        }
    }
    for (pid_t p : pids) {
        int st = 0;
        waitpid(p, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    EXPECT_EQ(pfGetRef(d), children * rounds / 2);
    pfFree(d);
}

// ----------------------------------------------------------------- objects

TEST(Object, TypesUserDataAndCopy)
{
    // Plain new places an object in the shared arena and new (nullptr) places it in the heap,
    // whose arena reads as null.
    pfObject *a = new pfObject;
    pfObject *b = new (nullptr) pfObject;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pfGetArena(a), shared());
    EXPECT_EQ(pfGetArena(b), nullptr);
    EXPECT_EQ(pfGetMemory(a), static_cast<void *>(a));
    EXPECT_STREQ(pfGetTypeName(a), "pfObject");
    EXPECT_TRUE(pfIsOfType(a, pfGetObjectClassType()));
    EXPECT_TRUE(pfIsOfType(a, pfGetMemoryClassType()));
    EXPECT_TRUE(pfIsExactType(a, pfGetObjectClassType()));
    EXPECT_FALSE(pfIsExactType(a, pfGetMemoryClassType()));
    // A plain pfObject reports a GL handle of -1.
    EXPECT_EQ(pfGetGLHandle(a), -1);

    void *ud = pfMalloc(4, shared());
    // User data that is a block gets a reference taken, so its count goes from 0 to 1.
    EXPECT_EQ(pfUserData(a, ud), 1);
    EXPECT_EQ(pfGetRef(ud), 1);
    EXPECT_EQ(pfGetUserData(a), ud);
    int notBlock = 0;
    EXPECT_EQ(pfUserData(b, &notBlock), 0); // stored, but no reference to take
    EXPECT_EQ(pfGetUserData(b), &notBlock);

    // Copy takes the source's user data and its reference.
    EXPECT_EQ(prCopy(b, a), 1);
    EXPECT_EQ(pfGetUserData(b), ud);
    EXPECT_EQ(pfGetRef(ud), 2);
    // After the copy, a and b compare equal.
    EXPECT_EQ(pfCompare(a, b), 0);

    // With a copy hook installed, the hook alone decides.
    static int hookCalls;
    // Captureless lambda; the counter is static so the lambda needs no capture. The hook replaces
    // the default copy, so c's user data stays null.
    pfCopyFunc([](void *, void *) { hookCalls++; });
    pfObject *c = new pfObject;
    EXPECT_EQ(prCopy(c, a), 1);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(pfGetUserData(c), nullptr);
    pfCopyFunc(nullptr);

    // Deleting the last holder of the user data deletes it too.
    EXPECT_EQ(prDelete(b), 1);
    // Deleting b released one of the two references held on ud.
    EXPECT_EQ(pfGetRef(ud), 1);
    EXPECT_EQ(prDelete(a), 1);
    // a was the last holder, so deleting it freed ud.
    EXPECT_EQ(pfGetMemory(ud), nullptr);
    prDelete(c);
}

TEST(Object, DestroyingAReferencedObjectWarnsAndFrees)
{
    pfObject *o = new pfObject;
    pfRef(o);
    pfRef(o);
    // prDelete refuses with 0 while references remain; pfFree then destroys the object anyway,
    // with one warning.
    EXPECT_EQ(prDelete(o), 0); // still held
    pftest::NotifyCapture cap;
    pfFree(o);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].text.rfind("pfObject::~pfObject() destroying object (0x", 0), 0u);
    EXPECT_NE(cap.messages()[0].text.find(")  with non-zero ref count"), std::string::npos);
    EXPECT_EQ(pfGetMemory(o), nullptr);
}

TEST(Object, DeleteHookSeesTheUserDataReleasedAfterIt)
{
    // Static so the captureless delete hook can record into it.
    static std::vector<void *> seen;
    pfObject *a = new pfObject, *b = new pfObject;
    void *ud = pfMalloc(4, shared());
    pfUserData(a, ud);
    pfUserData(b, ud);
    pfDeleteFunc([](void *obj) { seen.push_back(pfGetUserData(obj)); });
    EXPECT_EQ(prDelete(a), 1);
    EXPECT_EQ(pfGetRef(ud), 1); // b still holds it
    EXPECT_EQ(prDelete(b), 1);
    pfDeleteFunc(nullptr);
    // The hook saw ud both times, so it runs before the object's user data is released.
    EXPECT_EQ(seen, (std::vector<void *>{ud, ud}));
    EXPECT_EQ(pfGetMemory(ud), nullptr); // its last holder deleted it
}

TEST(Object, PrintWritesTypeAndUserData)
{
    pfObject *o = new pfObject;
    static int printHook;
    // The hook records whether its prefix is empty; pfPrint was given a null prefix, so an empty
    // string reaches the hook in its place.
    pfPrintFunc([](void *, unsigned, unsigned, const char *prefix, FILE *) { printHook = prefix[0] == '\0'; });
    std::string out = pftest::captureStderr([o] { pfPrint(o, 0, 0, nullptr); });
    pfPrintFunc(nullptr);
    EXPECT_EQ(printHook, 1);
    EXPECT_EQ(out.rfind("pfObject:\t0x", 0), 0u);
    // Null user data is printed as 0x0.
    EXPECT_NE(out.find("\n\tuserData: \t0x0\n"), std::string::npos);
    prDelete(o);
}

TEST(Object, DifferentTypesCompareByTableIndex)
{
    pfObject *o = new pfObject;
    void *d = pfMalloc(4, shared());
    pftest::NotifyCapture cap;
    // The type mismatch is reported both by compare and by copy, which returns 0.
    EXPECT_EQ(pfCompare(o, d), 0 - 1); // pfMemory's index minus pfObject's
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"pfObject::compare() - pfMemory is not a pfObject\n"});
    cap.clear();
    EXPECT_EQ(prCopy(o, d), 0);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"pfObject::copy() - pfMemory is not a pfObject"});
    prDelete(o);
    pfFree(d);
}

TEST(MemoryProbe, DebugFlagReportsRefusals)
{
    // Runs only when started as a probe by runSelf below.
    if (!pftest::inProbe())
        GTEST_SKIP() << "runs only as a probe";
    pftest::NotifyCapture cap;
    int local = 0;
    // A non-block ref and a null getUserData are both silent unless PFMEMDEBUG is set; each
    // captured text is printed in brackets for the parent to search.
    pfRef(&local);
    pfGetUserData(nullptr);
    for (auto &t : cap.texts())
        printf("[%s]\n", t.c_str());
}

TEST(MemoryBlock, RefusalsAreReportedOnlyUnderPFMEMDEBUG)
{
    // Runs the probe in a fresh process with PFMEMDEBUG=1 and reads its output.
    auto on = pftest::runSelf("MemoryProbe.*", {{"PFMEMDEBUG", "1"}});
    EXPECT_NE(on.out.find("[pfMemory::ref() 0x"), std::string::npos) << on.out;
    EXPECT_NE(on.out.find(" is not a pfMemory*.]"), std::string::npos);
    EXPECT_NE(on.out.find("[pfObject::getUserData() NULL pfObject*]"), std::string::npos);

    pftest::NotifyCapture cap;
    int local = 0;
    // Silence is checked only when this process itself runs without PFMEMDEBUG.
    if (!getenv("PFMEMDEBUG")) {
        pfRef(&local);
        EXPECT_EQ(cap.count(), 0u);
    }
}

// ------------------------------------------------------------------ types

TEST(Type, RootRecordsAndFastBits)
{
    // pfMemory has index 0 and bit 1; pfObject has index 1, bit 2 and mask 3, its own bit plus its
    // parent's. depth counts ancestors.
    pfType *mem = pfGetMemoryClassType();
    pfType *obj = pfGetObjectClassType();
    EXPECT_STREQ(mem->name, "pfMemory");
    EXPECT_EQ(mem->index, 0);
    EXPECT_EQ(mem->fastBit, 1u);
    EXPECT_EQ(mem->depth, 0);
    EXPECT_EQ(mem->ancestors, nullptr);
    EXPECT_EQ(obj->index, 1);
    EXPECT_EQ(obj->fastBit, 2u);
    EXPECT_EQ(obj->fastMask, 3u);
    EXPECT_EQ(obj->depth, 1);
    EXPECT_EQ(obj->ancestors[0], mem);
    EXPECT_EQ(obj->parent, mem);
    // The table lives where every process sees it.
    EXPECT_TRUE(plArenaContains(_pfSharedArena, mem));
}

TEST(Type, AncestorWalkForClassesWithoutAFastBit)
{
    // A small family: slow under pfObject, slowChild under slow, fast
    // under pfObject with a bit of its own.
    static pfType *slow = new pfType(pfGetObjectClassType(), "testSlow");
    // The third argument asks for a fast bit; without it fastBit stays 0 and the parent's mask of
    // 3 is inherited.
    static pfType *fast = new pfType(pfGetObjectClassType(), "testFast", 1);
    static pfType *slowChild = new pfType(slow, "testSlowChild");
    ASSERT_NE(slowChild, nullptr);
    EXPECT_EQ(slow->fastBit, 0u);
    EXPECT_EQ(slow->fastMask, 3u);
    EXPECT_NE(fast->fastBit, 0u);
    // The ancestors list runs from the root down to the direct parent.
    ASSERT_EQ(slowChild->depth, 3);
    EXPECT_EQ(slowChild->ancestors[0], pfGetMemoryClassType());
    EXPECT_EQ(slowChild->ancestors[1], pfGetObjectClassType());
    EXPECT_EQ(slowChild->ancestors[2], slow);

    // pr_isAncestor counts a type as its own ancestor, but not a sibling or a descendant.
    EXPECT_TRUE(slowChild->pr_isAncestor(slow));
    EXPECT_TRUE(slowChild->pr_isAncestor(slowChild));
    EXPECT_TRUE(slowChild->pr_isAncestor(pfGetObjectClassType()));
    EXPECT_FALSE(slowChild->pr_isAncestor(fast));
    EXPECT_FALSE(slow->pr_isAncestor(slowChild));

    // Block type tests go through the fast mask or the walk as fits.
    pfObject *o = new pfObject;
    // A pfObject block is neither of the new types, whether it is tested through the mask or by
    // the walk.
    EXPECT_FALSE(pfIsOfType(o, slow));
    EXPECT_FALSE(pfIsOfType(o, fast));
    prDelete(o);
}

TEST(Type, LimitsAfterStartUp)
{
    // Calling prInit again registers no further types.
    int before = pfType::getNumTypes();
    prInit();
    EXPECT_EQ(pfType::getNumTypes(), before);

    pftest::NotifyCapture cap;
    // Once any type exists the maximum stays at 256; the change is refused with a notice.
    pfType::setMaxTypes(512);
    EXPECT_EQ(pfType::getMaxTypes(), 256);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"Cannot change maximum number of types after a type has been created"});
}

TEST(Type, FastBitsRunOutAfterThirtyTwo)
{
    // Runs in a child so the 40 extra types never reach this process's table. The requests go
    // beyond the fast bits, and the last type gets fastBit 0, the inherited mask 3 and an
    // internal-code notice.
    int status = pftest::runInChild([] {
        pftest::NotifyCapture cap;
        pfType *last = nullptr;
        for (int i = 0; i < 40; i++)
            last = new pfType(pfGetObjectClassType(), "many", 1);
        bool ok = last->fastBit == 0 && last->fastMask == 3u &&
                  cap.contains("Out of bits for fast class handling for type many") &&
                  cap.messages().back().code == PFNFY_INTERNAL;
        _exit(ok ? 0 : 1);
    });
    EXPECT_EQ(status, 0);
}

TEST(Type, AFullTableRefusesInsteadOfOverflowing)
{
    int status = pftest::runInChild([] {
        pfNotifyHandler(nullptr);
        pfType *t = nullptr;
        // Creates types until new returns null, at most 300 times; the table stops at 256 entries
        // and the next new yields null.
        for (int i = 0; i < 300 && (t = new pfType(pfGetObjectClassType(), "filler")); i++) {
        }
        _exit(t == nullptr && pfType::getNumTypes() == 256 ? 0 : 1);
    });
    EXPECT_EQ(status, 0);
}

} // namespace

} // namespace test_memory
