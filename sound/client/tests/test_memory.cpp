// Notification, memory, the two lists, the file search path and the
// combined sine and cosine.
#include "tntest.h"

#include "arena.h"
#include "ksmemblock.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using tntest::captureStdout;
using tntest::child;

TEST(Notify, FormatLevelFilterAndClamp)
{
    child([] {
                  // Level 2 lets through messages of level 2 and below. The level-3 message prints
                  // nothing, and the level-2 one prints with the "warn" tag.
                  tnNotifyLevel(2);
                  EXPECT_EQ(captureStdout([] { tnNotify(3, 0, "a"); }), "");
                  EXPECT_EQ(captureStdout([] { tnNotify(2, 0, "b"); }), "=> warn  b\n");
                  // A second argument of 1 appends the text for the current errno in parentheses,
                  // so errno is set just before the call.
                  errno = ENOENT;
                  EXPECT_EQ(captureStdout([] { tnNotify(1, 1, "x %d", 7); }),
                            "=> fatal x 7 ( No such file or directory )\n");
                  tnNotifyLevel(0);
                  // Levels are clamped to the range 1 to 5: 0 reads back as 1 and 9 as 5.
                  EXPECT_EQ(tnGetNotifyLevel(), 1);
                  tnNotifyLevel(9);
                  EXPECT_EQ(tnGetNotifyLevel(), 5);
              });
}

TEST(Memory, BlocksCountTheirBytesAndRefuseWhatIsNotABlock)
{
    child([] {
                  tntest::Messages m;
                  // Asking for zero bytes gives null and logs nothing.
                  EXPECT_EQ(_tnMalloc(0), nullptr);
                  EXPECT_TRUE(m.texts().empty());
                  _tnFree(nullptr);
                  EXPECT_TRUE(m.has("_tnFree : can't free NULL"));
                  int notABlock[8] = {};
                  // Index 4 of an int array sits 16 bytes in, the header size used further down,
                  // so the header read before it stays inside the zeroed array and its magic
                  // cannot match.
                  _tnFree(&notABlock[4]);
                  EXPECT_TRUE(m.has("_tnFree: Bad magic in header"));

                  // The count is compared against this starting value, since earlier allocations
                  // may already be counted.
                  const int before = _tnGetAllocBytes();
                  auto *p = static_cast<uint8_t *>(_tnMalloc(100));
                  ASSERT_NE(p, nullptr);
                  memset(p, 7, 100);
                  EXPECT_EQ(_tnGetAllocBytes(), before + 100);
                  // Growing from 100 to 300 bytes keeps the first 100 bytes (all 7) and zeroes the
                  // 200 new ones, and the count follows the new size.
                  p = static_cast<uint8_t *>(_tnRecalloc(p, 300));
                  ASSERT_NE(p, nullptr);
                  EXPECT_EQ(p[99], 7);
                  EXPECT_EQ(p[100], 0);
                  EXPECT_EQ(p[299], 0);
                  EXPECT_EQ(_tnGetAllocBytes(), before + 300);
                  // A resize to 0 gives null here, yet p is still a block: the free below brings
                  // the count back to where it started.
                  EXPECT_EQ(_tnRealloc(p, 0), nullptr);
                  _tnFree(p);
                  EXPECT_EQ(_tnGetAllocBytes(), before);
                  EXPECT_EQ(_tnRealloc(nullptr, 10), nullptr);
                  EXPECT_TRUE(m.has("_tnRealloc : NULL input pointer"));
              });
}

namespace {
// A map function that refuses any request above 4 MiB with ENOMEM, so memory setup must cut its
// request down until this accepts it.
void *mapUpTo4MB(const char *path, size_t size)
{
    if (size > 4u * 1024 * 1024) {
        errno = ENOMEM;
        return nullptr;
    }
    return plMapRegion(path, size, nullptr);
}
} // namespace

TEST(Memory, OwnArenaHalvesUntilItMapsAndLeavesNoFile)
{
    // The directory lives outside the child so the check after child() can see what the arenas
    // left in it.
    pftest::TempDir dir;
    child([&] {
                  // PFTMPDIR points at the temporary directory, which the check after child()
                  // later finds empty.
                  setenv("PFTMPDIR", dir.path().c_str(), 1);
                  // The map function must be installed before _tnInitMem, which maps the arenas.
                  _tnSetMapFunc(mapUpTo4MB);
                  tntest::Messages m;
                  ASSERT_EQ(_tnInitMem(), 0);
                  // 4096 Kb is the first size mapUpTo4MB accepts after halving, as larger requests
                  // fail with ENOMEM.
                  EXPECT_TRUE(m.has("_tnInitMem : arena memory created with 4096 Kb"));
                  EXPECT_EQ(_tnGetSharedArenaSize(), 4 * 1024 * 1024);
                  ASSERT_NE(_tnGetSemaArena(), nullptr);
                  // Blocks now come from the shared arena.
                  void *p = _tnMalloc(64);
                  EXPECT_TRUE(plArenaContains(static_cast<plArena *>(_tnGetSharedArena()), p));
                  _tnFree(p);
              });
    // The semaphore arena's file is removed once mapped.
    EXPECT_TRUE(dir.entries().empty());
}

TEST(Memory, ReferenceCountsAndByteCountAreSharedAcrossAFork)
{
    child([] {
                  ASSERT_EQ(_tnInitMem(), 0);
                  // After _tnInitMem this block comes from the shared arena, so the header that
                  // holds its reference count is visible to a forked process.
                  void *p = _tnMalloc(48);
                  // A second holder, released in another process.
                  ksBlockHeader *h = reinterpret_cast<ksBlockHeader *>(static_cast<char *>(p) - 16);
                  // Raising the count to 2 means the free in the other process only drops a
                  // reference.
                  h->refCount.fetch_add(1);
                  const int before = _tnGetAllocBytes();
                  EXPECT_EQ(pftest::runInChild([p] { _tnFree(p); }), 0);
                  EXPECT_EQ(h->refCount.load(), 1);
                  // The byte count is unchanged because the block is still held.
                  EXPECT_EQ(_tnGetAllocBytes(), before);
                  _tnFree(p);
                  EXPECT_EQ(_tnGetAllocBytes(), before - 48);
              });
}

TEST(List, InsertSetAndRemoveKeepTheOrder)
{
    child([] {
                  // Capacity 1, so the following adds must grow the list.
                  s_tnList *l = _tnNewList(1);
                  auto item = [](intptr_t v) { return reinterpret_cast<void *>(v); };
                  EXPECT_EQ(_tnAdd(l, item(1)), 0);
                  EXPECT_EQ(_tnInsert(l, 1, item(3)), 1); // at the count: appends
                  EXPECT_EQ(_tnInsert(l, 3, item(9)), -1); // beyond it: nothing
                  EXPECT_EQ(_tnInsert(l, 1, item(2)), 1);
                  EXPECT_EQ(l->count, 3);
                  // Setting index 6 on a list of 3 raises the count to 7 and leaves indices 3 to 5
                  // null.
                  EXPECT_EQ(_tnSet(l, 6, item(7)), 6);
                  EXPECT_EQ(l->count, 7);
                  EXPECT_EQ(_tnGet(l, 4), nullptr);
                  // [1, 2, 3, -, -, -, 7] becomes [1, 3, ...], and the later items shift down by
                  // one.
                  EXPECT_EQ(_tnRemove(l, item(2)), 1);
                  EXPECT_EQ(_tnGet(l, 1), item(3));
                  // The fast removal fills the hole at index 0 with the last item, 7, instead of
                  // shifting.
                  EXPECT_EQ(_tnFastRemove(l, item(1)), 0);
                  EXPECT_EQ(_tnGet(l, 0), item(7));
                  EXPECT_EQ(_tnRemove(l, item(42)), -1);
                  // Growing the count to 100 leaves the new entries null.
                  EXPECT_EQ(_tnSetNum(l, 100), 100);
                  EXPECT_EQ(_tnGet(l, 99), nullptr);
                  EXPECT_EQ(_tnSet(l, -1, item(1)), -1);
                  _tnDelList(l);
              });
}

TEST(List, AListThatCannotGrowRefusesTheItem)
{
    child([] {
                  // A small arena that fills up.
                  void *region = plMapRegion(nullptr, 65536, nullptr);
                  plArena *a = plArenaCreate(region, 65536);
                  _tnArenas(a, nullptr);
                  s_tnList *l = _tnNewList(16);
                  ASSERT_NE(l, nullptr);
                  int added = 0;
                  // Out-of-memory messages go to the captured stream and not into the test output.
                  captureStdout([&] {
                      while (_tnAdd(l, reinterpret_cast<void *>(static_cast<intptr_t>(added + 1))) >= 0)
                          added++;
                  });
                  EXPECT_GT(added, 16);
                  // The failed add leaves the count at the number that succeeded.
                  EXPECT_EQ(l->count, added);
                  EXPECT_LE(static_cast<size_t>(l->capacity) * sizeof(void *), 65536u);
                  // Every item that went in is still in place after all the growing.
                  for (int i = 0; i < added; i++)
                      ASSERT_EQ(_tnGet(l, i), reinterpret_cast<void *>(static_cast<intptr_t>(i + 1)));
              });
}

TEST(SortedList, KeepsTheHighestKeysAndEarlierArrivals)
{
    child([] {
                  int e5 = 5, e3 = 3, e4 = 4, e3b = 3, e5b = 5;
                  // Capacity 2, with the highest keys kept. Each add gives back the element it
                  // pushed out or refused, or null when all fit.
                  s_tnSList *l = _tnNewSList(2);
                  EXPECT_EQ(_tnAddSListEl(l, &e5, 5), nullptr);
                  EXPECT_EQ(_tnAddSListEl(l, &e3, 3), nullptr);
                  // [5, 3] plus 4: the 3 is dropped, leaving [5, 4].
                  EXPECT_EQ(_tnAddSListEl(l, &e4, 4), &e3);   // drops the lowest
                  EXPECT_EQ(_tnAddSListEl(l, &e3b, 3), &e3b); // not taken
                  // An equal key goes after the earlier one, [5, 5b], and the 4 falls out.
                  EXPECT_EQ(_tnAddSListEl(l, &e5b, 5), &e4);  // after the old 5
                  EXPECT_EQ(_tnGetSListEl(l, 0), &e5);
                  EXPECT_EQ(_tnGetSListEl(l, 1), &e5b);
                  // Index 2 is past the two held entries.
                  EXPECT_EQ(_tnGetSListKey(l, 2), -1);
                  EXPECT_EQ(_tnRemSListEl(l, &e5), 0);
                  EXPECT_EQ(_tnGetNumSListEl(l), 1);
                  // With capacity 0 every element is refused and handed back.
                  s_tnSList *none = _tnNewSList(0);
                  EXPECT_EQ(_tnAddSListEl(none, &e5, 5), &e5);
              });
}

TEST(SinCos, AgreesWithLibm)
{
    // -1000 and 271.5 take the angle outside one turn, and 90, -180 and 0 hit the axes exactly.
    for (float deg : {90.0f, -180.0f, 0.0f, 45.0f, 30.0f, 271.5f, -1000.0f}) {
        SCOPED_TRACE(deg);
        float s, c;
        _tnGetSinCos(deg, &s, &c);
        const double r = deg * M_PI / 180.0;
        EXPECT_NEAR(s, std::sin(r), 1e-6);
        EXPECT_NEAR(c, std::cos(r), 1e-6);
    }
}

TEST(FilePath, SearchesFoldersWithOneSlashBeforeTheName)
{
    pftest::TempDir a, b;
    // The file exists only in b, written before the child starts.
    std::ofstream(b.path() + "/w.aiff") << "x";
    child([&] {
                  char found[PATH_MAX];
                  tnAddFilePath(a.path().c_str());
                  // a is searched first and lacks the file. b is given with a trailing slash, and
                  // the result still has a single slash before the name.
                  tnAddFilePath((b.path() + "/").c_str());
                  ASSERT_EQ(tnFindFile("w.aiff", found, R_OK), 0);
                  EXPECT_EQ(std::string(found), b.path() + "/w.aiff");
                  tnResetFilePath();
                  tnAddFilePath(b.path().c_str());
                  ASSERT_EQ(tnFindFile("w.aiff", found, R_OK), 0);
                  EXPECT_EQ(std::string(found), b.path() + "/w.aiff");
                  // The bare name, unless paths-only is set.
                  const std::string full = b.path() + "/w.aiff";
                  tnResetFilePath();
                  // With no paths, the name is tried as given.
                  EXPECT_EQ(tnFindFile(full.c_str(), found, R_OK), 0);
                  EXPECT_EQ(tnFilePathsOnly(1), 0);
                  EXPECT_EQ(tnFindFile(full.c_str(), found, R_OK), -1);
                  // A candidate that does not fit is skipped, not cut.
                  tnAddFilePath(std::string(PATH_MAX, 'd').c_str());
                  tnAddFilePath(b.path().c_str());
                  EXPECT_EQ(tnFindFile("w.aiff", found, R_OK), 0);
                  EXPECT_EQ(std::string(found), b.path() + "/w.aiff");
              });
}
