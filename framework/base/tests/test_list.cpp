/*
 * Tests the framework's lists. ksList is an array list; the tests cover doubling growth, slots
 * that only appear with the first item, a single item held without an array, ordered and unordered
 * removal, insert and set bounds, virtual sort, printing, assignment and changes seen after a
 * fork. They also cover the owning ksAllocList and ksStrList, the ring-linked ksLList, and string
 * helpers. Items are fake pointers from E(n) = n*16 that are never dereferenced, and E({...}) maps
 * 0 to nullptr for empty slots. ListPtr frees lists through ksDelList. Many checks compare
 * ksGetAllocBytes before and after a step to see what it allocated or freed.
 */
#include "CAllocList.h"
#include "CCallbackList.h"
#include "CStrList.h"
#include "ksbase.h"
#include "kslist.h"
#include "ksmemblock.h"
#include "kstest.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_list {

namespace {

using kstest::captureStdout;

// Items the list never dereferences: small numbers do.
void *E(int n) { return reinterpret_cast<void *>(static_cast<uintptr_t>(n) * 16); }

// Reads through ksGetNum and ksGet, so it sees the list the way callers do.
std::vector<void *> items(const ksList *l)
{
    std::vector<void *> v;
    for (int i = 0; i < ksGetNum(l); i++)
        v.push_back(ksGet(l, i));
    return v;
}

// Expected contents: 0 stands for an empty (nullptr) slot, any other n for E(n).
std::vector<void *> E(std::initializer_list<int> ns)
{
    std::vector<void *> v;
    for (int n : ns)
        v.push_back(n ? E(n) : nullptr);
    return v;
}

struct ListDel {
    void operator()(ksList *l) const { ksDelList(l); }
};
using ListPtr = std::unique_ptr<ksList, ListDel>;

// The defaults give capacity 1 and unordered removal.
ListPtr listOf(std::initializer_list<int> ns, int capacity = 1, int keepOrder = 0)
{
    ListPtr l(ksNewList(capacity));
    ksListOrder(l.get(), keepOrder);
    for (int n : ns)
        ksAdd(l.get(), E(n));
    return l;
}

TEST(KsList, LivesInTheSharedArenaAndGrowsByDoubling)
{
    ListPtr l = listOf({1, 2}, 2);
    // A non-null block header shows the list was allocated as an arena block.
    EXPECT_NE(_ksBlockHeader(l.get()), nullptr);
    EXPECT_EQ(l->getClassId(), KS_LIST_CLASS);
    EXPECT_EQ(l->getCapacity(), 2);
    ksAdd(l.get(), E(3));
    // The third item doubles capacity from 2 to 4.
    EXPECT_EQ(l->getCapacity(), 4);
    EXPECT_EQ(items(l.get()), E({1, 2, 3}));
    // A list asked for no room still gets one slot and grows from it.
    ListPtr none = listOf({1, 2, 3}, 0);
    // Capacity 0 starts at one slot, then grows 1 to 2 to 4 over three adds.
    EXPECT_EQ(none->getCapacity(), 4);
    EXPECT_EQ(items(none.get()), E({1, 2, 3}));
}

// Objects make many lists that stay empty: a list's slots come with its
// first item, and every way of putting one in makes them.
TEST(KsList, SlotsComeWithTheFirstItem)
{
    const int before = ksGetAllocBytes();
    ListPtr empty(ksNewList(1000));
    // An empty list of capacity 1000 must cost less than 1000 eight-byte slots.
    EXPECT_LT(ksGetAllocBytes() - before, 1000 * 8);
    EXPECT_EQ(empty->getCapacity(), 1000);
    EXPECT_EQ(items(empty.get()), E({}));
    EXPECT_EQ(empty->getIndex(E(1)), -1);
    EXPECT_EQ(empty->remove(E(1)), -3);
    // reset and sort succeed with 0 on a list that has no slots yet.
    EXPECT_EQ(empty->reset(), 0);
    EXPECT_EQ(empty->sort(), 0);

    ListPtr set(ksNewList(4));
    // Setting index 2 on an empty list fills indexes 0 and 1 with nullptr and makes the count 3.
    EXPECT_EQ(set->set(2, E(3)), 0);
    EXPECT_EQ(items(set.get()), E({0, 0, 3}));
    ListPtr inserted(ksNewList(4));
    EXPECT_EQ(inserted->insert(0, E(5)), 0);
    EXPECT_EQ(items(inserted.get()), E({5}));
    // Assigned from a list with items, and from one without.
    ListPtr copy(ksNewList(2));
    *copy = *set;
    EXPECT_EQ(items(copy.get()), E({0, 0, 3}));
    ListPtr none(ksNewList(2));
    *copy = *none;
    EXPECT_EQ(items(copy.get()), E({}));
    EXPECT_EQ(copy->add(E(7)), 0);
    EXPECT_EQ(items(copy.get()), E({7}));
}

// Most lists of a framework object hold one item (an object's scene, a
// callback, a node's owner): it sits in the list's own record, and the
// array comes with the second, whichever way each is put in.
TEST(KsList, AFirstItemNeedsNoArray)
{
    struct Case {
        const char *how;
        int (*put)(ksList *, void *, int at);
    } cases[] = {
        {"add", [](ksList *l, void *item, int) { return l->add(item); }},
        {"insert", [](ksList *l, void *item, int at) { return l->insert(at, item); }},
        {"set", [](ksList *l, void *item, int at) { return l->set(at, item); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        for (const int capacity : {1, 2, 10}) {
            SCOPED_TRACE(capacity);
            if (capacity < 2 && std::string(c.how) == "set")
                continue; // a second item set needs room for it
            ListPtr l(ksNewList(capacity));
            l->setKeepOrder(1);
            const int before = ksGetAllocBytes();
            ASSERT_EQ(c.put(l.get(), E(5), 0), 0);
            // The first item, put in any way, allocates nothing.
            EXPECT_EQ(ksGetAllocBytes(), before);
            EXPECT_EQ(items(l.get()), E({5}));
            EXPECT_EQ(l->getIndex(E(5)), 0);
            // Taken out and put back, still without an array.
            EXPECT_EQ(l->remove(E(5)), 0);
            EXPECT_EQ(items(l.get()), E({}));
            EXPECT_EQ(l->getIndex(E(5)), -1);
            ASSERT_EQ(c.put(l.get(), E(5), 0), 0);
            EXPECT_EQ(ksGetAllocBytes(), before);
            // The second item makes the array, with the first in it.
            ASSERT_EQ(c.put(l.get(), E(6), 1), 0);
            // The second item allocates the array, which holds both items.
            EXPECT_GT(ksGetAllocBytes(), before);
            EXPECT_GE(l->getCapacity(), 2);
            EXPECT_EQ(items(l.get()), E({5, 6}));
            ksAdd(l.get(), E(7));
            EXPECT_EQ(items(l.get()), E({5, 6, 7}));
            // keepOrder is on, so removing index 0 leaves 6, 7 in order.
            EXPECT_EQ(l->remove(0), 0);
            EXPECT_EQ(items(l.get()), E({6, 7}));
            ksReset(l.get());
            EXPECT_EQ(items(l.get()), E({}));
        }
    }
    // A list of one item assigned to and from others.
    ListPtr one = listOf({4}, 2);
    ListPtr three = listOf({1, 2, 3}, 2);
    ListPtr copy(ksNewList(2));
    // Copying a one-item list allocates nothing either.
    const int before = ksGetAllocBytes();
    *copy = *one;
    EXPECT_EQ(ksGetAllocBytes(), before);
    EXPECT_EQ(items(copy.get()), E({4}));
    *one = *three;
    EXPECT_EQ(items(one.get()), E({1, 2, 3}));
    *copy = *listOf({}, 2);
    EXPECT_EQ(items(copy.get()), E({}));
    // The one item of an owning list is still its to free, and a
    // callback list of one record still calls it.
    const int owning = ksGetAllocBytes();
    // A string list of one item frees its string on delete, so the byte count returns to `owning`.
    auto *strs = new ksStrList(4);
    strs->add("only");
    EXPECT_EQ(strs->contains("only"), 0);
    delete strs;
    EXPECT_EQ(ksGetAllocBytes(), owning);
    // A callback list with one record still makes the call and leaves no allocation behind.
    auto *calls = new ksCallbackList(1);
    int called = 0;
    calls->add([](void *, void *data) { ++*static_cast<int *>(data); }, &called);
    calls->callAll(nullptr);
    EXPECT_EQ(called, 1);
    delete calls;
    EXPECT_EQ(ksGetAllocBytes(), owning);
}

TEST(KsList, RemoveKeepsOrderOnlyWhenAsked)
{
    struct Case {
        int keepOrder;
        std::vector<void *> after;
    } cases[] = {{1, E({2, 3})}, {0, E({3, 2})}};
    for (const Case &c : cases) {
        ListPtr l = listOf({1, 2, 3}, 4, c.keepOrder);
        EXPECT_EQ(l->remove(0), 0);
        EXPECT_EQ(items(l.get()), c.after) << c.keepOrder;
    }
}

TEST(KsList, InsertWithinOrAtTheEnd)
{
    struct Case {
        int pos;
        int result;
        std::vector<void *> after;
        const char *out;
    } cases[] = {
        {0, 0, E({9, 1, 2}), ""},
        {1, 0, E({1, 9, 2}), ""},
        {2, 0, E({1, 2, 9}), ""},
        {3, -3, E({1, 2}), "=> warn  Can't insert at pos 3 when list is only 2 long\n\n"},
        {-1, -3, E({1, 2}), "=> warn  Can't insert at pos -1 when list is only 2 long\n\n"},
    };
    // Level 2 makes the warnings print so they can be captured; level 1 is restored after the
    // loop.
    ksNotifyLevel(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pos);
        ListPtr l = listOf({1, 2}, 2, 1);
        int r = 0;
        EXPECT_EQ(captureStdout([&] { r = ksInsert(l.get(), c.pos, E(9)); }), c.out);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(items(l.get()), c.after);
    }
    ksNotifyLevel(1);
}

TEST(KsList, SetBeyondTheCountLeavesEmptyItemsBetween)
{
    ListPtr l = listOf({}, 8);
    // Stale values in the slots, as an earlier list's removals leave them.
    for (int i = 1; i <= 8; i++)
        ksAdd(l.get(), E(i));
    ksReset(l.get());
    ksAdd(l.get(), E(7));
    ksRemove(l.get(), E(7));
    // Setting past the count must write nullptr into indexes 0 to 4 rather than expose the stale
    // values. An index equal to the capacity (8) or negative gives -3, and the count stays 6.
    EXPECT_EQ(ksSet(l.get(), 5, E(9)), 0);
    EXPECT_EQ(items(l.get()), E({0, 0, 0, 0, 0, 9}));
    EXPECT_EQ(ksSet(l.get(), 8, E(9)), -3);
    EXPECT_EQ(ksSet(l.get(), -1, E(9)), -3);
    EXPECT_EQ(ksGetNum(l.get()), 6);
}

TEST(KsList, LookupsAndRemovalsOfMissingItems)
{
    ListPtr l = listOf({1, 2, 3}, 4);
    EXPECT_EQ(ksGetListIndex(l.get(), E(3)), 2);
    EXPECT_EQ(ksGetListIndex(l.get(), E(8)), -1);
    // Missing items and out-of-range indexes give -3 on removal and nullptr on ksGet, and the list
    // is left unchanged.
    EXPECT_EQ(ksRemove(l.get(), E(8)), -3);
    EXPECT_EQ(l->remove(3), -3);
    EXPECT_EQ(l->remove(-1), -3);
    EXPECT_EQ(ksGet(l.get(), 3), nullptr);
    EXPECT_EQ(ksGet(l.get(), -1), nullptr);
    EXPECT_EQ(items(l.get()), E({1, 2, 3}));
}

struct Descending : ksList {
    Descending() : ksList(4) {}
    // Larger pointers sort first; sort calls this override.
    int compare(void *a, void *b) override { return a < b ? 1 : (a > b ? -1 : 0); }
};

TEST(KsList, SortUsesTheVirtualComparison)
{
    ListPtr base = listOf({3, 1, 2}, 4);
    base->sort();
    // The base comparison leaves {3, 1, 2} in its order.
    EXPECT_EQ(items(base.get()), E({3, 1, 2}));
    ListPtr d(new Descending);
    for (int n : {3, 1, 4, 1, 5})
        d->add(E(n));
    d->sort();
    // Duplicates are kept and end up next to each other.
    EXPECT_EQ(items(d.get()), E({5, 4, 3, 1, 1}));
}

TEST(KsList, PrintAndAssignment)
{
    ListPtr a = listOf({1, 2}, 2, 1);
    ksNotifyLevel(3);
    // At level 3 print writes a header with the list's address, then one line per item; E(1) and
    // E(2) print as 0x10 and 0x20.
    std::string out = captureStdout([&] { a->print(3); });
    char head[80];
    snprintf(head, sizeof head, "=> note  ksList 0x%lx has 2 item(s)",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(a.get())));
    EXPECT_EQ(kstest::lines(out), (std::vector<std::string>{head, "=> note      0 = 0x10", "=> note      1 = 0x20"}));
    ksNotifyLevel(1);
    ListPtr b = listOf({7}, 1);
    *b = *a;
    EXPECT_EQ(items(b.get()), E({1, 2}));
    // Assignment copies the keepOrder setting along with the items; self-assignment leaves both
    // unchanged.
    EXPECT_EQ(ksGetListOrder(b.get()), 1);
    *b = *b;
    EXPECT_EQ(items(b.get()), E({1, 2}));
}

TEST(KsList, ChangesAreSeenByAForkedProcess)
{
    ListPtr l = listOf({}, 1);
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t pid = fork();
    // The child waits for a byte, so it reads the list only after the parent's adds. Exit 0 means
    // it saw {1, 2, 3}, 1 a mismatch, 2 a failed read.
    if (pid == 0) {
        char c;
        if (read(toChild[0], &c, 1) != 1)
            _exit(2);
        // The parent added after the fork, growing the array twice.
        _exit(items(l.get()) == E({1, 2, 3}) ? 0 : 1);
    }
    for (int n : {1, 2, 3})
        ksAdd(l.get(), E(n));
    char c = 'x';
    ASSERT_EQ(write(toChild[1], &c, 1), 1);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        close(fd);
}

// ------------------------------------------------------- owning lists

void *block(const char *text)
{
    // Allocated in the shared arena, so an owning list may free it; the copy includes the NUL.
    auto *p = static_cast<char *>(ksMalloc(strlen(text) + 1, ksGetSharedArena()));
    strcpy(p, text);
    return p;
}

TEST(KsAllocList, FreesItsItemsAndNothingElse)
{
    const int before = ksGetAllocBytes();
    auto *l = new ksAllocList(2);
    void *a = block("a"), *b = block("bb");
    l->add(a);
    l->add(b);
    void *mine = block("not in the list");
    const int withMine = ksGetAllocBytes();
    // Removing something the list does not hold leaves it to its owner.
    EXPECT_EQ(l->remove(mine), -3);
    // The 15-character text plus NUL gives 16 bytes. Refusing to remove it with -3 leaves it
    // allocated.
    EXPECT_EQ(ksGetMallSize(mine), 16u);
    EXPECT_EQ(ksGetAllocBytes(), withMine);
    EXPECT_EQ(l->remove(a), 0);
    // Removing "a" frees its 2 bytes, which shows the list frees what it removes.
    EXPECT_EQ(ksGetAllocBytes(), withMine - 2);
    delete l;
    ksFree(mine);
    EXPECT_EQ(ksGetAllocBytes(), before);
}

TEST(KsAllocList, AssignmentCopiesDeeply)
{
    auto *src = new ksAllocList(1);
    src->add(block("one"));
    char notBlock[] = "plain";
    src->add(notBlock);
    src->add(block("three"));
    src->setKeepOrder(1);
    auto *dst = new ksAllocList(1);
    dst->add(block("old"));
    ksNotifyLevel(2);
    // The stack string has no arena size, so it can't be copied. The assignment warns and leaves
    // nullptr in that slot, while the block items get fresh copies.
    std::string out = captureStdout([&] { *dst = *src; });
    EXPECT_EQ(out, "=> warn  ksAllocList::=: can't get the size of element[1]\n");
    ASSERT_EQ(dst->getNum(), 3);
    EXPECT_STREQ(static_cast<char *>((*dst)[0]), "one");
    EXPECT_NE((*dst)[0], (*src)[0]);
    EXPECT_EQ((*dst)[1], nullptr);
    EXPECT_STREQ(static_cast<char *>((*dst)[2]), "three");
    EXPECT_EQ(dst->getKeepOrder(), 1);
    // Assigning a list to itself leaves its items alone.
    void *first = (*dst)[0];
    // Self-assignment prints nothing and keeps the same block.
    EXPECT_EQ(captureStdout([&] { *dst = *dst; }), "");
    EXPECT_EQ((*dst)[0], first);
    EXPECT_STREQ(static_cast<char *>(first), "one");
    ksNotifyLevel(1);
    // The qualified call skips ksAllocList's own remove.
    src->ksList::remove(1); // the plain item is not the list's to free
    delete src;
    // The capture swallows any output from deleting a list with a nullptr slot.
    captureStdout([&] { delete dst; });
}

TEST(KsStrList, CopiesContainsAndPrint)
{
    auto *l = new ksStrList(2);
    char word[] = "alpha";
    l->add(word);
    l->add("beta");
    word[0] = 'X';
    // The list holds its own copy, so changing `word` later leaves "alpha".
    EXPECT_STREQ(l->get(0), "alpha");
    EXPECT_EQ(l->contains("beta"), 0);
    // contains returns 0 when the string is found and -1 when not; the match is case-sensitive.
    EXPECT_EQ(l->contains("Beta"), -1);
    EXPECT_EQ(l->get(2), nullptr);
    std::string out = captureStdout([&] { l->print(stdout); });
    EXPECT_EQ(out, "{\n\t\"alpha\"\n\t\"beta\"\n}\n");
    delete l;
}

// ------------------------------------------------------- linked lists

TEST(KsLList, RingOrderAndNeighbours)
{
    // Elements belong to the caller, here on the stack. Flag 1 appends and 0 prepends, so a, b, c
    // give the order c, a, b.
    ksLList *l = ksNewLList(nullptr);
    ksLListEl a{}, b{}, c{};
    ksAddLListEl(l, &a, 1, E(1));
    ksAddLListEl(l, &b, 1, E(2));
    ksAddLListEl(l, &c, 0, E(3));
    EXPECT_EQ(ksGetNumLListEl(l), 3);
    std::vector<ksLListEl *> forward;
    // nullptr starts a walk at the first element (next) or the last (prev). A walk ends with
    // nullptr at the far end, even though the links form a ring.
    for (ksLListEl *e = ksGetNextLListEl(l, nullptr); e; e = ksGetNextLListEl(l, e))
        forward.push_back(e);
    EXPECT_EQ(forward, (std::vector<ksLListEl *>{&c, &a, &b}));
    std::vector<ksLListEl *> back;
    for (ksLListEl *e = ksGetPrevLListEl(l, nullptr); e; e = ksGetPrevLListEl(l, e))
        back.push_back(e);
    EXPECT_EQ(back, (std::vector<ksLListEl *>{&b, &a, &c}));
    EXPECT_EQ(ksGetNextLListEl(l, &b), nullptr);
    EXPECT_EQ(ksGetPrevLListEl(l, &c), nullptr);
    EXPECT_EQ(ksSearchLListEl(l, E(2)), &b);
    EXPECT_EQ(ksSearchLListEl(l, E(9)), nullptr);
    EXPECT_EQ(ksGetLListElData(&a), E(1));
    // The ring: the last element's next is the first.
    EXPECT_EQ(b.next, &c);
    EXPECT_EQ(c.prev, &b);
    // Unlinking a joins c and b and clears a's own link.
    EXPECT_EQ(ksRemLListEl(l, &a), 0);
    EXPECT_EQ(c.next, &b);
    EXPECT_EQ(a.next, nullptr);
    EXPECT_EQ(ksDelLList(l), 0);
}

TEST(KsLList, RemovalRefusals)
{
    ksLList *l = ksNewLList(nullptr);
    ksLList *other = ksNewLList(nullptr);
    ksLListEl a{}, x{}, y{};
    ksAddLListEl(l, &a, 1, E(1));
    ksAddLListEl(other, &x, 1, E(2));
    ksAddLListEl(other, &y, 1, E(3));
    // An element of another list is not unlinked through this one.
    EXPECT_EQ(ksRemLListEl(l, &x), -1);
    EXPECT_EQ(ksGetNumLListEl(other), 2);
    EXPECT_EQ(ksGetNumLListEl(l), 1);
    EXPECT_EQ(ksRemLListEl(l, nullptr), -1);
    EXPECT_EQ(ksRemLListEl(l, &a), 0);
    EXPECT_EQ(ksGetNumLListEl(l), 0);
    EXPECT_EQ(ksGetNextLListEl(l, nullptr), nullptr);
    EXPECT_EQ(ksRemLListEl(l, &a), -1);
    ksNotifyLevel(2);
    // Deleting a null list warns at level 2 and returns -3.
    EXPECT_EQ(captureStdout([] { EXPECT_EQ(ksDelLList(nullptr), -3); }), "=> warn  ksDelLList : bad input list\n");
    ksNotifyLevel(1);
    ksDelLList(l);
    ksDelLList(other);
}

TEST(KsLList, FuncWalksUntilAResult)
{
    ksLList *l = ksNewLList(nullptr);
    ksLListEl el[3] = {};
    for (int i = 0; i < 3; i++)
        ksAddLListEl(l, &el[i], 1, E(i + 1));
    struct Walk {
        std::vector<void *> seen;
    } w;
    auto fn = [](void *data, void *user) {
        auto *wk = static_cast<Walk *>(user);
        wk->seen.push_back(data);
        return wk->seen.size() == 2 ? 7 : 0;
    };
    // Direction 0 walks forward and 1 backward. The walk stops at the first nonzero result from fn
    // and returns it, after two visits here. Direction 2 visits nothing and returns 0.
    EXPECT_EQ(ksLListFunc(l, 0, fn, &w), 7);
    EXPECT_EQ(w.seen, E({1, 2}));
    w.seen.clear();
    EXPECT_EQ(ksLListFunc(l, 1, fn, &w), 7);
    EXPECT_EQ(w.seen, E({3, 2}));
    w.seen.clear();
    EXPECT_EQ(ksLListFunc(l, 2, fn, &w), 0);
    EXPECT_TRUE(w.seen.empty());
    ksDelLList(l);
}

// ------------------------------------------------------------- strings

TEST(KsString, HashCompareAndQuotes)
{
    // The expected values fit the sum of each byte times its index: "ab" gives 98 * 1, "abc" gives
    // 98 + 99 * 2 = 296, and a one-byte string gives 0.
    EXPECT_EQ(ksHashString(""), 0u);
    EXPECT_EQ(ksHashString("z"), 0u);
    EXPECT_EQ(ksHashString("ab"), 98u);
    EXPECT_EQ(ksHashString("abc"), 296u);
    EXPECT_EQ(ksHashString("\xff\xff"), 255u); // bytes count as unsigned
    struct {
        const char *a, *b;
        int eq;
    } cmp[] = {{"On", "oN", 1}, {"on", "one", 0}, {"one", "on", 0}, {"", "", 1}, {"a1", "A1", 1}, {"ab", "ac", 0}};
    // STREQ returns 1 for strings equal apart from case; a prefix alone does not count.
    for (auto &c : cmp)
        EXPECT_EQ(STREQ(c.a, c.b), c.eq) << c.a << " " << c.b;
    EXPECT_EQ(ksHasQuote("a\"b"), 1);
    EXPECT_EQ(ksHasQuote("ab"), 0);
    // Empty, null and whitespace-containing strings need quotes.
    EXPECT_EQ(ksNeedsQuotes(""), 1);
    EXPECT_EQ(ksNeedsQuotes(nullptr), 1);
    EXPECT_EQ(ksNeedsQuotes("word"), 0);
    EXPECT_EQ(ksNeedsQuotes("two words"), 1);
    EXPECT_EQ(ksNeedsQuotes("tab\there"), 1);
    // ksHasQuotes needs an opening quote, a closing quote and something between them.
    EXPECT_EQ(ksHasQuotes("\"a\""), 1);
    EXPECT_EQ(ksHasQuotes("\"\""), 0);
    EXPECT_EQ(ksHasQuotes("\"a"), 0);
    EXPECT_EQ(ksHasQuotes(nullptr), 0);
    char q[] = "\"a\"";
    EXPECT_STREQ(ksRemoveQuotes(q), "a");
    char two[] = "\"\"";
    // Empty quotes give nullptr and leave the buffer unchanged.
    EXPECT_EQ(ksRemoveQuotes(two), nullptr);
    EXPECT_STREQ(two, "\"\"");
    char up[] = "Mixed case 1";
    EXPECT_STREQ(ksToUpper(up), "MIXED CASE 1");
}

} // namespace

} // namespace test_list
