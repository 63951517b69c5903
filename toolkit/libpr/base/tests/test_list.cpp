/*
 * Exercises the pfList pointer container through its flat functions and a few members: array
 * growth, edits, combining, caller-supplied fixed arrays, element reference counting, arenas,
 * copying, printing and reports on a null list. Helpers turn small integers into fake pointers and
 * read a list back as a vector. They also wrap each list in a unique_ptr whose deleter calls
 * prDelete, so every case frees its list. Most tests are tables of cases run in a loop, each on a
 * fresh list. Each case has a pftest::NotifyCapture that records the notifications the list
 * raises, so a case can assert both the resulting contents and exactly which warnings (text,
 * severity, code) appeared.
 */
#include "arena.h"
#include "list.h"
#include "prbase.h"
#include "pftest.h"
#include "type.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test_list {

namespace {

// Returns the toolkit's shared arena. The child-process test depends on a list allocated here
// being seen by the parent after the child grows it.
void *shared() { return _pfSharedArena; }

// Element values: the list never dereferences them, so small numbers do.
void *E(int n) { return reinterpret_cast<void *>(static_cast<uintptr_t>(n) * 16); }

// Turns small integers into the element values E builds, so expected contents can be written as
// elts({1, 2, 3}).
std::vector<void *> elts(std::initializer_list<int> ns)
{
    std::vector<void *> v;
    for (int n : ns)
        v.push_back(E(n));
    return v;
}

// Reads only slots 0 to count-1 through pfGet, so slots past the count, which the list keeps, are
// left out; tests that care about those read them with pfGet directly.
std::vector<void *> contents(const pfList *l)
{
    std::vector<void *> v;
    for (int i = 0; i < pfGetNum(l); i++)
        v.push_back(pfGet(l, i));
    return v;
}

using ListPtr = std::unique_ptr<pfList, void (*)(pfList *)>;

// The deleter is a captureless lambda converted to a plain function pointer, which is the deleter
// type ListPtr names.
ListPtr own(pfList *l)
{
    return ListPtr(l, [](pfList *p) { prDelete(p); });
}

// Makes a list with element size 4 and the given initial room, in the given arena (null for the
// default), then appends each value with pfAdd. The capacity therefore follows the growth rule:
// with room 1, five elements leave an array of 8.
ListPtr listOf(std::initializer_list<int> ns, int room = 1, void *arena = nullptr)
{
    ListPtr l = own(pfNewList(4, room, arena));
    for (int n : ns)
        pfAdd(l.get(), E(n));
    return l;
}

// Used for messages that end in an address the test can't predict, so only the fixed prefix is
// compared.
bool startsWith(const std::string &s, const std::string &head) { return s.compare(0, head.size(), head) == 0; }

// Each case starts from a default-constructed list. With 33 adds, the array doubles 1, 2, 4, 8,
// 16, 32 and then 64, and every element must still be in order after each reallocation.
TEST(ListGrowth, AddDoublesFromOne)
{
    // Capacity after n adds to a list made with room for one: the smallest
    // power of two not below n.
    struct Case {
        int adds, capacity;
    } cases[] = {{1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {33, 64}};
    for (const auto &c : cases) {
        ListPtr l = own(new pfList);
        // The one-slot start is the base the doubling counts from; a list with no array starts
        // differently (next test).
        ASSERT_EQ(pfGetListArrayLen(l.get()), 1);
        for (int i = 0; i < c.adds; i++)
            pfAdd(l.get(), E(i + 1));
        EXPECT_EQ(pfGetListArrayLen(l.get()), c.capacity) << c.adds << " adds";
        ASSERT_EQ(pfGetNum(l.get()), c.adds);
        for (int i = 0; i < c.adds; i++)
            EXPECT_EQ(pfGet(l.get(), i), E(i + 1));
    }
}

TEST(ListGrowth, AListWithNoRoomStartsFromOneSlot)
{
    // Each case runs one operation on a list made with room 0 and gives the expected array length,
    // the count, and the single slot that must hold E(7).
    struct Case {
        const char *what;
        std::function<void(pfList *)> op;
        int capacity, count;
        int index; // where the element must be, or -1
    } cases[] = {
        {"add", [](pfList *l) { pfAdd(l, E(7)); }, 1, 1, 0},
        {"insert", [](pfList *l) { pfInsert(l, 0, E(7)); }, 1, 1, 0},
        {"set", [](pfList *l) { pfSet(l, 2, E(7)); }, 4, 3, 2},
        {"setNum", [](pfList *l) { pfNum(l, 3); }, 4, 3, -1},
        {"setNum 0", [](pfList *l) { pfNum(l, 0); }, 0, 0, -1},
    };
    // Set at index 2 needs three slots, so the array goes from nothing to 4 and the count to 3.
    // setNum 3 grows the same way but leaves all slots null. setNum 0 allocates nothing at all.
    for (const auto &c : cases) {
        pftest::NotifyCapture cap;
        ListPtr l = own(pfNewList(4, 0, nullptr));
        ASSERT_EQ(pfGetListArrayLen(l.get()), 0);
        c.op(l.get());
        EXPECT_EQ(pfGetListArrayLen(l.get()), c.capacity) << c.what;
        EXPECT_EQ(pfGetNum(l.get()), c.count) << c.what;
        // Walks the whole new array rather than the counted part, so it also checks that slots
        // made by growth start out null.
        for (int i = 0; i < c.capacity; i++)
            EXPECT_EQ(pfGet(l.get(), i), i == c.index ? E(7) : nullptr) << c.what << " slot " << i;
        // Growing from an empty array is normal use, not an error, so no case may raise a
        // notification.
        EXPECT_EQ(cap.count(), 0u) << c.what;
    }
}

TEST(ListGrowth, CountAndSlotsBeyondIt)
{
    ListPtr l = listOf({1});
    // Raising the count from 1 to 5 grows the array to the next power of two, 8, and the four new
    // counted slots read as null.
    pfNum(l.get(), 5);
    EXPECT_EQ(pfGetListArrayLen(l.get()), 8);
    EXPECT_EQ(contents(l.get()), std::vector<void *>({E(1), nullptr, nullptr, nullptr, nullptr}));

    // Shrinking only lowers the count; set past the count raises it and
    // leaves the slots in between as they were.
    for (int i = 0; i < 5; i++)
        pfSet(l.get(), i, E(i + 1));
    pfNum(l.get(), 2);
    // With the count at 2, setting index 6 makes the count 7. Slots 2 to 4 still hold E(3) to E(5)
    // from before the shrink, and slot 5 was never written, so it is null.
    pfSet(l.get(), 6, E(9));
    EXPECT_EQ(pfGetNum(l.get()), 7);
    EXPECT_EQ(contents(l.get()), std::vector<void *>({E(1), E(2), E(3), E(4), E(5), nullptr, E(9)}));
    // Slot 7 lies inside the array of 8 but past the count of 7; it reads null only because
    // nothing has been stored there yet.
    EXPECT_EQ(pfGet(l.get(), 7), nullptr);
    // Setting index 7 raises the count to 8, and pfNum then lowers it back to 7, so the read below
    // is past the count again.
    pfSet(l.get(), 7, E(8));
    pfNum(l.get(), 7);
    EXPECT_EQ(pfGet(l.get(), 7), E(8)) << "a slot in the array but past the count still reads";
    // Index 8 is beyond the array of 8 and index -1 is negative; both reads give null.
    EXPECT_EQ(pfGet(l.get(), 8), nullptr);
    EXPECT_EQ(pfGet(l.get(), -1), nullptr);

    // Removal leaves the old last element in the slot it vacated.
    pfRemove(l.get(), E(1));
    // Removing E(1) shifts the rest down and drops the count from 7 to 6. Slot 6 still holds E(9).
    EXPECT_EQ(pfGet(l.get(), 6), E(9));
}

TEST(ListGrowth, SetArrayLenGivesExactCapacity)
{
    ListPtr l = listOf({1, 2, 3, 4, 5});
    // The length is exactly 12, not rounded to a power of two, and the seven new slots are null.
    pfListArrayLen(l.get(), 12);
    EXPECT_EQ(pfGetListArrayLen(l.get()), 12);
    EXPECT_EQ(contents(l.get()), elts({1, 2, 3, 4, 5}));
    for (int i = 5; i < 12; i++)
        EXPECT_EQ(pfGet(l.get(), i), nullptr);

    // Shrinking the array below the count of 5 cuts the count to 3 as well.
    pfListArrayLen(l.get(), 3);
    EXPECT_EQ(pfGetListArrayLen(l.get()), 3);
    EXPECT_EQ(contents(l.get()), elts({1, 2, 3}));

    // Length 0 drops every element. The next add then grows from nothing to a single slot, as for
    // a list made with no room.
    pfListArrayLen(l.get(), 0);
    EXPECT_EQ(pfGetNum(l.get()), 0);
    pfAdd(l.get(), E(4));
    EXPECT_EQ(pfGetListArrayLen(l.get()), 1);
    EXPECT_EQ(contents(l.get()), elts({4}));
}

TEST(ListEdit, OperationsOnElements)
{
    // Each case fills a fresh list from start, runs op, and compares the return value and the
    // contents afterwards. Operations that return nothing report 0.
    struct Case {
        const char *what;
        std::vector<void *> start;
        std::function<int(pfList *)> op;
        int result;
        std::vector<void *> after;
    } cases[] = {
        {"search", elts({1, 2, 3, 4, 5}), [](pfList *l) { return pfSearch(l, E(3)); }, 2, elts({1, 2, 3, 4, 5})},
        {"search first of equals", elts({1, 2, 1, 2}), [](pfList *l) { return pfSearch(l, E(2)); }, 1,
         elts({1, 2, 1, 2})},
        {"search absent", elts({1, 2}), [](pfList *l) { return pfSearch(l, E(9)); }, -1, elts({1, 2})},
        {"search empty", {}, [](pfList *l) { return pfSearch(l, nullptr); }, -1, {}},
        {"remove keeps order", elts({1, 2, 3, 4, 5}), [](pfList *l) { return pfRemove(l, E(2)); }, 1,
         elts({1, 3, 4, 5})},
        {"remove first of equals", elts({1, 2, 1}), [](pfList *l) { return pfRemove(l, E(1)); }, 0, elts({2, 1})},
        {"remove absent", elts({1, 2}), [](pfList *l) { return pfRemove(l, E(9)); }, -1, elts({1, 2})},
        {"fastRemove fills the hole", elts({1, 2, 3, 4, 5}), [](pfList *l) { return pfFastRemove(l, E(2)); }, 1,
         elts({1, 5, 3, 4})},
        {"fastRemove last", elts({1, 2, 3}), [](pfList *l) { return pfFastRemove(l, E(3)); }, 2, elts({1, 2})},
        {"fastRemove absent", elts({1}), [](pfList *l) { return pfFastRemove(l, E(9)); }, -1, elts({1})},
        {"replace", elts({1, 2, 1}), [](pfList *l) { return pfReplace(l, E(1), E(7)); }, 0, elts({7, 2, 1})},
        {"replace absent", elts({1}), [](pfList *l) { return pfReplace(l, E(9), E(7)); }, -1, elts({1})},
        {"insert front", elts({1, 2, 3}), [](pfList *l) { pfInsert(l, 0, E(9)); return 0; }, 0, elts({9, 1, 2, 3})},
        {"insert middle", elts({1, 2, 3}), [](pfList *l) { pfInsert(l, 2, E(9)); return 0; }, 0, elts({1, 2, 9, 3})},
        {"insert at count appends", elts({1, 2, 3}), [](pfList *l) { pfInsert(l, 3, E(9)); return 0; }, 0,
         elts({1, 2, 3, 9})},
        {"removeIndex first", elts({1, 2, 3}), [](pfList *l) { pfRemoveIndex(l, 0); return 0; }, 0, elts({2, 3})},
        {"removeIndex last", elts({1, 2, 3}), [](pfList *l) { pfRemoveIndex(l, 2); return 0; }, 0, elts({1, 2})},
        {"move forward", elts({1, 2, 3, 4, 5}), [](pfList *l) { return pfMove(l, 3, E(2)); }, 3,
         elts({1, 3, 4, 2, 5})},
        {"move last to front", elts({1, 2, 3, 4, 5}), [](pfList *l) { return pfMove(l, 0, E(5)); }, 0,
         elts({5, 1, 2, 3, 4})},
        {"move first to last", elts({1, 2, 3, 4, 5}), [](pfList *l) { return pfMove(l, 4, E(1)); }, 4,
         elts({2, 3, 4, 5, 1})},
        {"move in place", elts({1, 2, 3}), [](pfList *l) { return pfMove(l, 1, E(2)); }, 1, elts({1, 2, 3})},
    };
    // search, remove, fastRemove, replace and move return the index where the element was found,
    // or -1 with nothing changed when it is absent. They act on the first equal element only.
    // fastRemove fills the hole with the last element instead of shifting, so removing 2 from 1..5
    // gives 1, 5, 3, 4. move takes the target index first and the element second.
    for (const auto &c : cases) {
        pftest::NotifyCapture cap;
        ListPtr l = own(pfNewList(4, 1, nullptr));
        for (void *e : c.start)
            pfAdd(l.get(), e);
        EXPECT_EQ(c.op(l.get()), c.result) << c.what;
        EXPECT_EQ(contents(l.get()), c.after) << c.what;
        // Absent elements in search, remove, fastRemove and replace are answered with -1 silently,
        // unlike move, which reports (next test).
        EXPECT_EQ(cap.count(), 0u) << c.what;
    }
}

TEST(ListEdit, BadIndicesAndCountsAreRefused)
{
    // Each case is a refused call. It must raise exactly one notification with the given text,
    // severity and code, return the given result, and leave the five elements and the capacity as
    // they were.
    struct Case {
        const char *what;
        std::function<int(pfList *)> op;
        int result;
        int severity, code;
        const char *text;
    } cases[] = {
        {"insert past count", [](pfList *l) { pfInsert(l, 6, E(9)); return 0; }, 0, PFNFY_WARN, PFNFY_USAGE,
         "pfList::insert() can't insert before element 6 in a list of 5 elements"},
        {"insert negative", [](pfList *l) { pfInsert(l, -1, E(9)); return 0; }, 0, PFNFY_WARN, PFNFY_USAGE,
         "pfList::insert() negative index -1."},
        {"removeIndex at count", [](pfList *l) { pfRemoveIndex(l, 5); return 0; }, 0, PFNFY_WARN, PFNFY_RESOURCE,
         "pfList::removeIndex()  index of 5 is beyond max of 4."},
        {"removeIndex negative", [](pfList *l) { pfRemoveIndex(l, -2); return 0; }, 0, PFNFY_WARN, PFNFY_USAGE,
         "pfList::removeIndex() negative index -2."},
        {"move past count", [](pfList *l) { return pfMove(l, 5, E(1)); }, -1, PFNFY_WARN, PFNFY_RESOURCE,
         "pfList::move() - index of 5 is beyond max of 4"},
        {"move negative", [](pfList *l) { return pfMove(l, -1, E(1)); }, -1, PFNFY_WARN, PFNFY_USAGE,
         "pfList::move() negative index -1."},
        {"move absent", [](pfList *l) { return pfMove(l, 1, E(9)); }, -1, PFNFY_DEBUG, PFNFY_RESOURCE,
         "pfList::move() - can't find elt 0x90 in list"},
        {"set negative", [](pfList *l) { pfSet(l, -1, E(9)); return 0; }, 0, PFNFY_WARN, PFNFY_USAGE,
         "pfList::set() negative index -1."},
        {"setNum negative", [](pfList *l) { pfNum(l, -1); return 0; }, 0, PFNFY_WARN, PFNFY_USAGE,
         "pfList::setNum() length -1 out of bounds."},
        {"setNum beyond any array", [](pfList *l) { pfNum(l, INT_MAX); return 0; }, 0, PFNFY_WARN,
         PFNFY_RESOURCE, "pfList::setNum()  List grown out of bounds\n"},
        {"set beyond any array", [](pfList *l) { pfSet(l, INT_MAX, E(9)); return 0; }, 0, PFNFY_WARN,
         PFNFY_RESOURCE, "pfList::setNum()  List grown out of bounds\n"},
        {"setArrayLen beyond any array", [](pfList *l) { pfListArrayLen(l, INT_MAX); return 0; }, 0, PFNFY_WARN,
         PFNFY_USAGE, "pfList::setArrayLen() length 2147483647 out of bounds."},
        {"setArrayLen negative", [](pfList *l) { pfListArrayLen(l, -4); return 0; }, 0, PFNFY_WARN, PFNFY_USAGE,
         "pfList::setArrayLen() length -4 out of bounds."},
    };
    // Insert before index 5 (the count) is allowed, but 6 is refused. removeIndex at 5 is refused
    // against a maximum of 4. An absent element in move is only a debug report; 0x90 in its text
    // is E(9) = 9 × 16 = 144. Both set and setNum at INT_MAX fail inside setNum as a resource
    // problem, while setArrayLen at INT_MAX is a usage error.
    for (const auto &c : cases) {
        ListPtr l = listOf({1, 2, 3, 4, 5});
        // The capacity is read before the call so that any growth during a refused call shows up
        // as a change.
        int capacity = pfGetListArrayLen(l.get());
        pftest::NotifyCapture cap;
        EXPECT_EQ(c.op(l.get()), c.result) << c.what;
        ASSERT_EQ(cap.count(), 1u) << c.what;
        EXPECT_EQ(cap.messages()[0].text, c.text) << c.what;
        EXPECT_EQ(cap.messages()[0].severity, c.severity) << c.what;
        EXPECT_EQ(cap.messages()[0].code, c.code) << c.what;
        EXPECT_EQ(contents(l.get()), elts({1, 2, 3, 4, 5})) << c.what;
        EXPECT_EQ(pfGetListArrayLen(l.get()), capacity) << c.what;
    }
}

TEST(ListCombine, ConcatenatesWhicheverListsCoincide)
{
    ListPtr a = listOf({1, 2});
    ListPtr b = listOf({3, 4, 5});
    ListPtr d = listOf({9});

    // d is overwritten, not appended to: its old E(9) is gone. It becomes a followed by b, and
    // five elements take an array of 8. Both sources are left unchanged.
    pfCombineLists(d.get(), a.get(), b.get());
    EXPECT_EQ(contents(d.get()), elts({1, 2, 3, 4, 5}));
    EXPECT_EQ(pfGetListArrayLen(d.get()), 8);
    EXPECT_EQ(contents(a.get()), elts({1, 2}));
    EXPECT_EQ(contents(b.get()), elts({3, 4, 5}));

    // Both sources may be the same list.
    pfCombineLists(d.get(), a.get(), a.get());
    EXPECT_EQ(contents(d.get()), elts({1, 2, 1, 2}));

    // The destination may also be the second source. b still ends with its old three elements
    // after a's two.
    pfCombineLists(b.get(), a.get(), b.get());
    EXPECT_EQ(contents(b.get()), elts({1, 2, 3, 4, 5}));

    // The destination may be the first source: a's own 1, 2 followed by d's 1, 2, 1, 2.
    pfCombineLists(a.get(), a.get(), d.get());
    EXPECT_EQ(contents(a.get()), elts({1, 2, 1, 2, 1, 2}));

    ListPtr self = listOf({1, 2, 3});
    // All three arguments the same list doubles it, and six elements take an array of 8.
    pfCombineLists(self.get(), self.get(), self.get());
    EXPECT_EQ(contents(self.get()), elts({1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(pfGetListArrayLen(self.get()), 8);

    ListPtr empty = own(pfNewList(4, 0, nullptr));
    pfCombineLists(empty.get(), empty.get(), empty.get());
    EXPECT_EQ(pfGetNum(empty.get()), 0);

    pftest::NotifyCapture cap;
    // A null source is reported once, and d keeps the contents it had.
    pfCombineLists(d.get(), a.get(), nullptr);
    EXPECT_EQ(cap.texts(), std::vector<std::string>({"pfList::combine() NULL pfList*."}));
    EXPECT_EQ(contents(d.get()), elts({1, 2, 1, 2}));
}

TEST(ListFixed, WorksOnTheOwnersArrayAndNeverPastIt)
{
    pftest::NotifyCapture cap;
    // Although built with room 10, the list starts with no array and length 0, as the assertions
    // check.
    ListPtr l = own(new pfList(4, 10, nullptr));
    EXPECT_EQ(pfGetListArrayLen(l.get()), 0);
    EXPECT_EQ(pfGetListArray(l.get()), nullptr);

    void *store[5] = {E(20), E(21), E(22), E(23), E(99)}; // the last slot is not the list's
    // Attaching an array of 4 sets the count to 0 but does not clear the slots: slot 3 still reads
    // the caller's E(23).
    l->setFixedArray(store, 4);
    EXPECT_EQ(pfGetNum(l.get()), 0);
    EXPECT_EQ(pfGetListArrayLen(l.get()), 4);
    EXPECT_EQ(pfGetListArray(l.get()), store);
    EXPECT_EQ(pfGet(l.get(), 3), E(23));

    // Four adds fill the caller's array exactly and raise nothing.
    for (int i = 1; i <= 4; i++)
        pfAdd(l.get(), E(i));
    EXPECT_EQ(cap.count(), 0u);

    // A fifth add and an insert would both need growth. Each is refused with one warning that
    // includes the list's address, which is why only the prefix is compared.
    pfAdd(l.get(), E(5));
    pfInsert(l.get(), 0, E(6));
    ASSERT_EQ(cap.count(), 2u);
    for (const auto &m : cap.messages()) {
        EXPECT_TRUE(startsWith(m.text, "pfList() Attempt to grow fixed-size list 0x")) << m.text;
        EXPECT_EQ(m.text.back(), '\n');
        EXPECT_EQ(m.severity, PFNFY_WARN);
        EXPECT_EQ(m.code, PFNFY_USAGE);
    }
    cap.clear();
    // Set at index 4 needs a count of 5, so it goes through setNum's check and is refused, as is
    // setNum 6. store[4], past the caller's four slots, is never written.
    pfSet(l.get(), 4, E(7));
    pfNum(l.get(), 6);
    EXPECT_EQ(cap.texts(), std::vector<std::string>({"pfList::setNum()  5 exceeds fixed-size list length.\n",
                                                     "pfList::setNum()  6 exceeds fixed-size list length.\n"}));
    EXPECT_EQ(contents(l.get()), elts({1, 2, 3, 4}));
    EXPECT_EQ(store[4], E(99));

    cap.clear();
    // setArrayLen on a fixed list keeps the length at 4 and raises nothing; the capture holds only
    // the combine report below.
    pfListArrayLen(l.get(), 10);
    EXPECT_EQ(pfGetListArrayLen(l.get()), 4);
    pfNum(l.get(), 2);
    EXPECT_EQ(contents(l.get()), elts({1, 2}));

    ListPtr big = listOf({1, 2, 3});
    ListPtr two = listOf({4, 5});
    // Three plus two elements would need 5 slots in an array of 4. The combine is refused and the
    // destination keeps 1, 2.
    pfCombineLists(l.get(), big.get(), two.get());
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_TRUE(startsWith(cap.texts()[0], "pfList::combine() Attempt to grow fixed-size list 0x"));
    EXPECT_EQ(contents(l.get()), elts({1, 2}));
    cap.clear();
    ListPtr none = listOf({});
    // Three plus zero elements fit in 4, so this combine succeeds.
    pfCombineLists(l.get(), big.get(), none.get());
    EXPECT_EQ(contents(l.get()), elts({1, 2, 3}));

    // Reset sets the count to 0 and nulls each of the caller's four slots, but keeps the array
    // attached at length 4.
    pfResetList(l.get());
    EXPECT_EQ(pfGetNum(l.get()), 0);
    EXPECT_EQ(pfGetListArrayLen(l.get()), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(store[i], nullptr);
    EXPECT_EQ(store[4], E(99));

    // Destroying the list leaves the owner's array alone (freeing it would
    // be refused with a report).
    l.reset();
    EXPECT_EQ(cap.count(), 0u);
}

TEST(ListFixed, AttachingAnArrayToAGrowableList)
{
    pftest::NotifyCapture cap;
    // Room 4 with three elements keeps an array of 4 that the list allocated itself.
    ListPtr l = listOf({1, 2, 3}, 4);
    void **ownArray = pfGetListArray(l.get());
    void *store[2] = {};
    l->setFixedArray(store, 2);
    EXPECT_EQ(pfGetMemory(ownArray), nullptr) << "the list's own array is given back";
    EXPECT_EQ(pfGetNum(l.get()), 2) << "the count may not reach past the owner's array";
    EXPECT_EQ(pfGetListArray(l.get()), store);
    // The add would need a third slot in a fixed array of 2, so it is refused with one report.
    pfAdd(l.get(), E(9));
    EXPECT_EQ(cap.count(), 1u);
    EXPECT_EQ(store[0], nullptr) << "the owner's array is not filled from the old one";

    cap.clear();
    // A null array and a negative length are each refused with a report, and the array attached
    // earlier stays in place.
    l->setFixedArray(nullptr, 3);
    l->setFixedArray(store, -1);
    EXPECT_EQ(cap.texts(), std::vector<std::string>({"pfList::setFixedArray() NULL array of 3 elements.",
                                                     "pfList::setFixedArray() length -1 out of bounds."}));
    EXPECT_EQ(pfGetListArray(l.get()), store);
    EXPECT_EQ(pfGetListArrayLen(l.get()), 2);
}

TEST(ListObject, TypeElementSizeAndArenas)
{
    // The class type must exist, be named pfList, derive from the object type and have a nonzero
    // fastBit.
    pfType *t = pfGetListClassType();
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->getName(), "pfList");
    EXPECT_EQ(t->getParent(), pfGetObjectClassType());
    EXPECT_NE(t->fastBit, 0u);

    // Runs once with the shared arena and once with null, the default.
    for (void *arena : {shared(), static_cast<void *>(nullptr)}) {
        ListPtr l = own(pfNewList(4, 2, arena));
        ASSERT_NE(l, nullptr);
        EXPECT_STREQ(pfGetTypeName(l.get()), "pfList");
        EXPECT_TRUE(pfIsOfType(l.get(), pfGetObjectClassType()));
        EXPECT_EQ(pfGetArena(l.get()), arena);
        // Nine adds from room 2 grow the array 2, 4, 8, 16, so its block holds 16 pointers and
        // comes from the same arena as the list.
        for (int i = 0; i < 9; i++)
            pfAdd(l.get(), E(i));
        EXPECT_EQ(pfGetMallocArena(pfGetListArray(l.get())), arena) << "the array follows its list";
        EXPECT_EQ(pfGetMallocSize(pfGetListArray(l.get())), 16 * sizeof(void *));
    }

    // Callers name a pointer by its old size, 4; the list reports the size
    // of the slots it really has.
    struct Case {
        int size;
        bool accepted;
    } cases[] = {{4, true}, {static_cast<int>(sizeof(void *)), true}, {2, false}, {16, false}, {0, false}};
    // Sizes other than 4 and the native pointer size get one resource warning. The list is still
    // made, uses native-size slots, and takes adds in its arena.
    for (const auto &c : cases) {
        pftest::NotifyCapture cap;
        ListPtr l = own(pfNewList(c.size, 3, shared()));
        EXPECT_EQ(pfGetListEltSize(l.get()), static_cast<int>(sizeof(void *))) << c.size;
        if (c.accepted) {
            EXPECT_EQ(cap.count(), 0u) << c.size;
            EXPECT_EQ(pfGetListArrayLen(l.get()), 3);
        } else {
            ASSERT_EQ(cap.count(), 1u) << c.size;
            EXPECT_EQ(cap.messages()[0].text, "pfList Element sizes!= 4 not yet supported.");
            EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
            EXPECT_EQ(cap.messages()[0].code, PFNFY_RESOURCE);
        }
        pfAdd(l.get(), E(1));
        pfAdd(l.get(), E(2));
        EXPECT_EQ(contents(l.get()), elts({1, 2})) << c.size;
        EXPECT_EQ(pfGetMallocArena(pfGetListArray(l.get())), shared()) << c.size;
    }

    pftest::NotifyCapture cap;
    // A negative room is reported and leaves the list with no array.
    ListPtr neg = own(pfNewList(4, -3, nullptr));
    EXPECT_EQ(cap.texts(), std::vector<std::string>({"pfList::pfList() length -3 out of bounds."}));
    EXPECT_EQ(pfGetListArrayLen(neg.get()), 0);
}

TEST(ListObject, ElementsAreNeitherReferencedNorFreed)
{
    // A 16-byte block from the default heap, starting with reference count 0.
    void *block = pfMalloc(16, nullptr);
    {
        ListPtr l = listOf({});
        pfAdd(l.get(), block);
        // The block is listed at slots 0 and 3, and its count stays 0, since this list does not
        // reference its elements.
        pfSet(l.get(), 3, block);
        EXPECT_EQ(pfGetRef(block), 0);
        // Remove finds the first occurrence, at index 0; the copy at slot 3 is still listed when
        // the list is deleted.
        EXPECT_EQ(pfRemove(l.get(), block), 0);
    }
    EXPECT_EQ(pfGetMemory(block), static_cast<pfMemory *>(block) - 1) << "still a live block";
    EXPECT_EQ(pfGetRef(block), 0);
    pfFree(block);
}

// A list with referenced elements holds one reference per block in its
// array and lets go of it when the slot is overwritten or emptied; a block
// only the list held goes with it.
TEST(ListObject, ReferencedElementsLiveAsLongAsTheyAreListed)
{
    void *keep[3];
    for (void *&b : keep) {
        b = pfMalloc(16, nullptr);
        pfRef(b); // the test's own hold, so every block survives to be counted
    }
    // Each entry is a block's reference count minus the test's own hold, so it is the number of
    // holds the list keeps.
    auto refs = [&keep] {
        std::vector<int> r;
        for (void *b : keep)
            r.push_back(pfGetRef(b) - 1);
        return r;
    };
    {
        ListPtr l = listOf({});
        pfAdd(l.get(), keep[0]); // added before: not held
        l->setRefElements(1);    // now held
        EXPECT_EQ(refs(), (std::vector<int>{1, 0, 0}));
        // keep[1] is appended at slot 1, and keep[2] is inserted at 0, shifting the rest. Setting
        // index 5 to keep[1] extends the count to 6 with null slots between. That gives holds 1,
        // 2, 1.
        pfAdd(l.get(), keep[1]);
        pfInsert(l.get(), 0, keep[2]);
        pfSet(l.get(), 5, keep[1]);
        EXPECT_EQ(refs(), (std::vector<int>{1, 2, 1}));
        pfSet(l.get(), 5, keep[1]); // the same block again: no change
        // Replace changes only the first match, keep[2] at slot 0, into keep[0]: keep[2] is
        // released and keep[0] gains a second hold.
        pfReplace(l.get(), keep[2], keep[0]);
        EXPECT_EQ(refs(), (std::vector<int>{2, 2, 0}));
        // The first keep[1] is at index 2. Removing it shifts the last copy down to index 4 and
        // releases one hold.
        EXPECT_EQ(pfRemove(l.get(), keep[1]), 2);
        EXPECT_EQ(refs(), (std::vector<int>{2, 1, 0}));
        // Combined with itself, each listed block is held twice as often.
        pfCombineLists(l.get(), l.get(), l.get());
        EXPECT_EQ(contents(l.get()), (std::vector<void *>{keep[0], keep[0], nullptr, nullptr, keep[1],
                                                           keep[0], keep[0], nullptr, nullptr, keep[1]}));
        EXPECT_EQ(refs(), (std::vector<int>{4, 2, 0}));
        // Slots past a lowered count keep their blocks; reset lets go of all.
        pfNum(l.get(), 1);
        EXPECT_EQ(refs(), (std::vector<int>{4, 2, 0}));
        pfResetList(l.get());
        EXPECT_EQ(refs(), (std::vector<int>{0, 0, 0}));
        // Added after the reset, keep[2] is held once more and must be released when the list is
        // deleted at the end of the scope.
        pfAdd(l.get(), keep[2]);
    }
    EXPECT_EQ(refs(), (std::vector<int>{0, 0, 0})) << "the list let go when it was deleted";

    // A block that only the list held is deleted with its slot.
    void *only = pfMalloc(16, nullptr);
    {
        ListPtr l = listOf({});
        l->setRefElements(1);
        pfAdd(l.get(), only);
        // The list's hold is the only one on this block.
        EXPECT_EQ(pfGetRef(only), 1);
    }
    EXPECT_EQ(pfGetMemory(only), nullptr);
    // The test drops its own hold before freeing each block.
    for (void *b : keep) {
        pfUnref(b);
        pfFree(b);
    }
}

TEST(ListObject, ASharedListGrownInAChildIsSeenByTheParent)
{
    ListPtr l = own(pfNewList(4, 1, shared()));
    pfList *raw = l.get();
    // The child appends 100 elements through the raw pointer, growing the array from one slot to
    // 128. The parent reads all 100 back after a zero status.
    int status = pftest::runInChild([raw] {
        for (int i = 0; i < 100; i++)
            pfAdd(raw, E(i + 1));
    });
    ASSERT_EQ(status, 0);
    ASSERT_EQ(pfGetNum(raw), 100);
    EXPECT_EQ(pfGetListArrayLen(raw), 128);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(pfGet(raw, i), E(i + 1));
}

TEST(ListObject, CompareTellsListsApartByAddress)
{
    ListPtr a = listOf({1, 2});
    ListPtr b = listOf({1, 2});
    // pfCompare orders lists by address alone: equal contents still compare unequal, and a list
    // equals only itself.
    int expect = reinterpret_cast<uintptr_t>(a.get()) < reinterpret_cast<uintptr_t>(b.get()) ? -1 : 1;
    EXPECT_EQ(pfCompare(a.get(), b.get()), expect);
    EXPECT_EQ(pfCompare(b.get(), a.get()), -expect);
    EXPECT_EQ(pfCompare(a.get(), a.get()), 0);
}

TEST(ListObject, CopyTakesTheSourcesElements)
{
    ListPtr src = listOf({1, 2, 3}); // capacity 4

    // A growable list too small takes an array as large as the source's,
    // in its own arena.
    ListPtr small = listOf({9}, 2, shared());
    // Room 2 is below the source's count of 3. The copy reallocates to the source's array length
    // of 4, in the destination's shared arena, and returns 1.
    EXPECT_EQ(prCopy(small.get(), src.get()), 1);
    EXPECT_EQ(contents(small.get()), elts({1, 2, 3}));
    EXPECT_EQ(pfGetListArrayLen(small.get()), 4);
    EXPECT_EQ(pfGet(small.get(), 3), nullptr);
    EXPECT_EQ(pfGetMallocArena(pfGetListArray(small.get())), shared());

    // Room 3 fits the three elements exactly, so the destination keeps its array of 3 rather than
    // taking the source's 4.
    ListPtr exact = listOf({9}, 3);
    EXPECT_EQ(prCopy(exact.get(), src.get()), 1);
    EXPECT_EQ(contents(exact.get()), elts({1, 2, 3}));
    EXPECT_EQ(pfGetListArrayLen(exact.get()), 3);

    // A large enough one keeps its array; slots past the new count keep
    // their old values.
    ListPtr large = listOf({9, 9, 9, 9, 8});
    // Five adds gave an array of 8. Copying three elements overwrites slots 0 to 2, and slot 4
    // still holds E(8).
    EXPECT_EQ(prCopy(large.get(), src.get()), 1);
    EXPECT_EQ(contents(large.get()), elts({1, 2, 3}));
    EXPECT_EQ(pfGetListArrayLen(large.get()), 8);
    EXPECT_EQ(pfGet(large.get(), 4), E(8));

    // A fixed-size list takes a copy only of a list with its array length.
    void *store4[4] = {};
    void *store3[3] = {};
    ListPtr f4 = own(new pfList(4, 0, nullptr));
    ListPtr f3 = own(new pfList(4, 0, nullptr));
    f4->setFixedArray(store4, 4);
    f3->setFixedArray(store3, 3);
    // f4's length of 4 matches the source's array length, so the copy goes into store4 and the
    // list stays fixed.
    EXPECT_EQ(prCopy(f4.get(), src.get()), 1);
    EXPECT_EQ(pfGetListArray(f4.get()), store4);
    EXPECT_EQ(contents(f4.get()), elts({1, 2, 3}));
    pftest::NotifyCapture cap;
    // After the copy the count is 3, so the first add fills slot 3 and the second is refused.
    pfAdd(f4.get(), E(4));
    pfAdd(f4.get(), E(5));
    EXPECT_EQ(cap.count(), 1u) << "still fixed-size after the copy";
    // f3's length of 3 differs from the source's 4. The copy returns 0 and leaves f3 empty,
    // although three elements would fit.
    EXPECT_EQ(prCopy(f3.get(), src.get()), 0);
    EXPECT_EQ(pfGetNum(f3.get()), 0);

    // Copying a list onto itself succeeds and changes nothing.
    EXPECT_EQ(prCopy(src.get(), src.get()), 1);
    EXPECT_EQ(contents(src.get()), elts({1, 2, 3}));
}

TEST(ListObject, PrintShowsCountSizeAndElements)
{
    ListPtr l = listOf({1, 2});
    // Print writes to stderr. With flag 0 it gives one header line with the prefix, address, count
    // and element size. With 0x20 it adds one indented line per element with the value in hex, so
    // E(1) and E(2) print as 0x10 and 0x20.
    std::string brief = pftest::captureStderr([&] { l->print(0, 0, "> ", nullptr); });
    std::string full = pftest::captureStderr([&] { l->print(0x20, 0, "> ", nullptr); });
    std::string head = "> pfList: 0x[0-9a-f]+ 2 elts of " + std::to_string(sizeof(void *)) + " bytes\n";
    EXPECT_TRUE(std::regex_match(brief, std::regex(head))) << brief;
    EXPECT_TRUE(std::regex_match(full, std::regex(head + ">       elt 0: 0x10\n>       elt 1: 0x20\n"))) << full;
}

TEST(ListNull, EveryFlatFunctionReportsANullList)
{
    // other gives pfCombineLists real sources, so only the null destination is at fault, and other
    // must come through unchanged.
    ListPtr other = listOf({1});
    pfList *o = other.get();
    // Each flat function called on a null list must return its failure value and raise one usage
    // warning whose text is the function's own name followed by the null-list phrase. Counts,
    // sizes and indices return -1; pointers and calls that return nothing give 0.
    struct Case {
        const char *name;
        std::function<intptr_t()> call;
        intptr_t result;
    } cases[] = {
        {"pfGetListEltSize", [] { return intptr_t(pfGetListEltSize(nullptr)); }, -1},
        {"pfGetListArray", [] { return reinterpret_cast<intptr_t>(pfGetListArray(nullptr)); }, 0},
        {"pfListArrayLen", [] { pfListArrayLen(nullptr, 4); return intptr_t(0); }, 0},
        {"pfGetListArrayLen", [] { return intptr_t(pfGetListArrayLen(nullptr)); }, -1},
        {"pfNum", [] { pfNum(nullptr, 4); return intptr_t(0); }, 0},
        {"pfGetNum", [] { return intptr_t(pfGetNum(nullptr)); }, -1},
        {"pfSet", [] { pfSet(nullptr, 0, E(1)); return intptr_t(0); }, 0},
        {"pfGet", [] { return reinterpret_cast<intptr_t>(pfGet(nullptr, 0)); }, 0},
        {"pfResetList", [] { pfResetList(nullptr); return intptr_t(0); }, 0},
        {"pfCombineLists", [o] { pfCombineLists(nullptr, o, o); return intptr_t(0); }, 0},
        {"pfAdd", [] { pfAdd(nullptr, E(1)); return intptr_t(0); }, 0},
        {"pfInsert", [] { pfInsert(nullptr, 0, E(1)); return intptr_t(0); }, 0},
        {"pfSearch", [] { return intptr_t(pfSearch(nullptr, E(1))); }, -1},
        {"pfRemove", [] { return intptr_t(pfRemove(nullptr, E(1))); }, -1},
        {"pfRemoveIndex", [] { pfRemoveIndex(nullptr, 0); return intptr_t(0); }, 0},
        {"pfMove", [] { return intptr_t(pfMove(nullptr, 0, E(1))); }, -1},
        {"pfFastRemove", [] { return intptr_t(pfFastRemove(nullptr, E(1))); }, -1},
        {"pfReplace", [] { return intptr_t(pfReplace(nullptr, E(1), E(2))); }, -1},
    };
    for (const auto &c : cases) {
        pftest::NotifyCapture cap;
        EXPECT_EQ(c.call(), c.result) << c.name;
        ASSERT_EQ(cap.count(), 1u) << c.name;
        EXPECT_EQ(cap.messages()[0].text, std::string(c.name) + "() NULL pfList*.");
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    }
    EXPECT_EQ(contents(o), elts({1}));
}

} // namespace

} // namespace test_list
