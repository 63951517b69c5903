/*
 * Tests the typed lists pfIntList, pfFloatList, pfVoidList and the record list pfHashBucket
 * through their public count, capacity and array fields. It covers how capacity grows under
 * insert, set, setNum, setSize and append, and how insert, remove, orderedRemove, move and search
 * edit the elements. It also covers swapping and assignment, and allocation from the shared arena.
 * Notifications are caught with NotifyCapture so their severity, code and text can be checked.
 */
#include "typedlist.h"

#include "arena.h"
#include "arenas.h"
#include "notify.h"
#include "pftest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>
#include <vector>

namespace {

std::vector<int> contents(const pfIntList &l)
{
    // Copies only the live elements in [0, count); slots past count are left out.
    return std::vector<int>(l.array, l.array + l.count);
}

void fill(pfIntList &l, std::initializer_list<int> v)
{
    // Each value is inserted at count, so every append goes through insert's growth.
    for (int x : v)
        l.insert(l.count, x);
}

TEST(TypedListGrowth, CapacityAndCountFollowEachOperation)
{
    struct Case {
        const char *what;
        int capacity;
        void (*op)(pfIntList &);
        int wantCapacity, wantCount;
    };
    // Each case starts from a fresh list of the given capacity. Growth doubles: set(5, 9) needs
    // six slots, so capacity goes 2 to 4 to 8. setNum(4) at capacity 4 already grows to 8. A
    // capacity of 0 grows to 4. Negative counts and indices leave both fields untouched.
    const Case cases[] = {
        {"third append doubles", 2, [](pfIntList &l) { fill(l, {1, 2, 3}); }, 4, 3},
        {"setNum at capacity grows past it", 4, [](pfIntList &l) { l.setNum(4); }, 8, 4},
        {"setNum below capacity", 4, [](pfIntList &l) { l.setNum(3); }, 4, 3},
        {"set far beyond grows by doubling", 2, [](pfIntList &l) { l.set(5, 9); }, 8, 6},
        {"setSize leaves the count", 2, [](pfIntList &l) { l.setSize(5); }, 8, 0},
        {"setSize within capacity", 8, [](pfIntList &l) { l.setSize(8); }, 8, 0},
        {"capacity 0 still takes elements", 0, [](pfIntList &l) { l.set(3, 1); }, 4, 4},
        {"negative count refused", 4, [](pfIntList &l) { l.setNum(-1); }, 4, 0},
        {"negative set index refused", 4, [](pfIntList &l) { l.set(-1, 5); }, 4, 0},
    };
    for (const Case &c : cases) {
        pfIntList l(c.capacity);
        c.op(l);
        EXPECT_EQ(l.capacity, c.wantCapacity) << c.what;
        EXPECT_EQ(l.count, c.wantCount) << c.what;
    }
}

TEST(TypedListGrowth, SetBeyondCountReturnsEmptyAndLeavesGapEmpty)
{
    pfIntList l(2);
    // set returns the old value, which is 0 for a slot never written; it also fills the gap up to
    // the index with zeros.
    EXPECT_EQ(l.set(5, 42), 0);
    EXPECT_EQ(contents(l), (std::vector<int>{0, 0, 0, 0, 0, 42}));
    EXPECT_EQ(l.set(5, 7), 42);
}

TEST(TypedListGrowth, GrowingKeepsSlotsBeyondTheCount)
{
    // Removal does not clear slots, and growth copies the whole old array.
    pfIntList l(4);
    // set(3, 33) makes the count 4 and setNum(1) drops it back, but slot 3 keeps 33. setSize(8)
    // then carries over all four old slots and zero-fills the new ones.
    l.set(3, 33);
    l.setNum(1);
    l.setSize(8);
    ASSERT_EQ(l.capacity, 8);
    EXPECT_EQ(l.array[3], 33);
    for (int i = 4; i < 8; i++)
        EXPECT_EQ(l.array[i], 0) << i;
}

TEST(TypedListGrowth, AppendingAListTakesExactlyTheRoomNeeded)
{
    pfIntList a(4), b(2);
    fill(a, {1, 2, 3});
    fill(b, {4, 5, 6});
    // Appending sizes the list to exactly 3 + 3 = 6 rather than doubling 4 to 8. A list appended
    // to itself still reads its own first count elements, whether or not it had to grow.
    a.append(b);
    EXPECT_EQ(a.capacity, 6);
    EXPECT_EQ(contents(a), (std::vector<int>{1, 2, 3, 4, 5, 6}));

    pfIntList c(8);
    fill(c, {1, 2});
    c.append(c);
    EXPECT_EQ(c.capacity, 8);
    EXPECT_EQ(contents(c), (std::vector<int>{1, 2, 1, 2}));
    pfIntList d(2);
    fill(d, {7, 8});
    d.append(d);
    EXPECT_EQ(d.capacity, 4);
    EXPECT_EQ(contents(d), (std::vector<int>{7, 8, 7, 8}));
}

TEST(TypedListGrowth, DoublingPastTheLargestCountReportsAndStops)
{
    pftest::NotifyCapture cap;
    pfIntList l(1);
    int32_t realCapacity = l.capacity;
    // A faked capacity of 2^30 makes the next doubling pass INT32_MAX. The list must report a
    // fatal resource error and keep its capacity, which is set back to the real value before the
    // list goes out of scope.
    l.capacity = 0x40000000; // as if grown that far; only slot 0 is real
    l.setSize(INT32_MAX);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_FATAL);
    EXPECT_EQ(cap.messages()[0].code, PFNFY_RESOURCE);
    EXPECT_EQ(cap.messages()[0].text, "List grown out of bounds\n");
    EXPECT_EQ(l.capacity, 0x40000000);
    l.capacity = realCapacity;
}

TEST(TypedListEdit, InsertRemoveAndOrder)
{
    pfIntList l(4);
    fill(l, {10, 20, 30, 20, 40});
    // Inserting is allowed at index 0 and at count, and elements from the insert point onward
    // shift up.
    l.insert(0, 5);
    l.insert(l.count, 50);
    l.insert(3, 25);
    EXPECT_EQ(contents(l), (std::vector<int>{5, 10, 20, 25, 30, 20, 40, 50}));

    // Out-of-range places change nothing.
    l.insert(l.count + 1, 99);
    l.insert(-1, 99);
    l.removeIndex(l.count);
    l.removeIndex(-1);
    EXPECT_EQ(contents(l), (std::vector<int>{5, 10, 20, 25, 30, 20, 40, 50}));

    // Unordered removal: the first match goes, the last element takes its slot.
    EXPECT_EQ(l.remove(20), 1);
    EXPECT_EQ(contents(l), (std::vector<int>{5, 10, 50, 25, 30, 20, 40}));
    EXPECT_EQ(l.remove(99), 0);
    l.removeIndex(0);
    EXPECT_EQ(contents(l), (std::vector<int>{40, 10, 50, 25, 30, 20}));
    // orderedRemove shifts the later elements down instead, keeping their order.
    EXPECT_EQ(l.orderedRemove(50), 1);
    EXPECT_EQ(contents(l), (std::vector<int>{40, 10, 25, 30, 20}));
    EXPECT_EQ(l.orderedRemove(50), 0);
    // search gives the index of the first match, or -1 if there is none.
    EXPECT_EQ(l.search(30), 3);
    EXPECT_EQ(l.search(50), -1);
}

TEST(TypedListEdit, MoveShiftsTheElementsBetween)
{
    struct Case {
        int to, elt, result;
        std::vector<int> after;
    };
    // move(to, elt) finds elt and puts it at index to, shifting the elements in between. It
    // returns to, or -1 if elt is absent or to is negative, and in none of these cases does it
    // notify.
    const Case cases[] = {
        {3, 1, 3, {0, 2, 3, 1, 4}}, // forward
        {0, 3, 0, {3, 0, 1, 2, 4}}, // backward
        {2, 2, 2, {0, 1, 2, 3, 4}}, // already there
        {2, 9, -1, {0, 1, 2, 3, 4}}, // absent
        {-1, 3, -1, {0, 1, 2, 3, 4}}, // negative place
    };
    for (const Case &c : cases) {
        pftest::NotifyCapture cap;
        pfIntList l(8);
        fill(l, {0, 1, 2, 3, 4});
        EXPECT_EQ(l.move(c.to, c.elt), c.result) << c.to << " " << c.elt;
        EXPECT_EQ(contents(l), c.after) << c.to << " " << c.elt;
        EXPECT_EQ(cap.count(), 0u);
    }
}

TEST(TypedListEdit, MoveBeyondTheCountWarns)
{
    pftest::NotifyCapture cap;
    pfIntList l(8);
    fill(l, {0, 1, 2});
    // A target equal to the count is past the last index, 2, so the list warns and stays
    // unchanged.
    EXPECT_EQ(l.move(3, 1), -1);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
    EXPECT_EQ(cap.messages()[0].code, PFNFY_RESOURCE);
    EXPECT_EQ(cap.messages()[0].text, "pfList::move() - index of 3 is beyond max of 2");
    EXPECT_EQ(contents(l), (std::vector<int>{0, 1, 2}));
}

TEST(TypedListEdit, SwapAndAssign)
{
    pfIntList a(2), b(16);
    fill(a, {1, 2, 3});
    fill(b, {9});
    // swap trades buffers rather than copying them, so b ends up owning a's old array.
    int *aArray = a.array;
    a.swap(b);
    EXPECT_EQ(contents(a), (std::vector<int>{9}));
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(contents(b), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(b.array, aArray);

    pfIntList c(2);
    // Assignment gives c its own array; its capacity of 2 doubles once to hold 3 elements.
    c = b;
    EXPECT_EQ(contents(c), (std::vector<int>{1, 2, 3}));
    EXPECT_NE(c.array, b.array);
    EXPECT_EQ(c.capacity, 4);
}

TEST(TypedListEdit, FloatListComparesAsFloats)
{
    pfFloatList l(4);
    l.insert(0, 1.5f);
    l.insert(1, 0.0f);
    l.insert(2, NAN);
    // search compares with float ==, so -0.0 finds 0.0, and NaN matches nothing, not even the NaN
    // stored in the list.
    EXPECT_EQ(l.search(-0.0f), 1);
    EXPECT_EQ(l.search(NAN), -1);
    EXPECT_EQ(l.remove(NAN), 0);
    EXPECT_FLOAT_EQ(l.set(0, 2.0f), 1.5f);
}

TEST(TypedListEdit, ListsLiveInTheSharedArena)
{
    ASSERT_NE(_pfSharedArena, nullptr);
    // Heap new places both the list object and its array in the shared arena, while placement new
    // builds the list in caller-provided storage and needs an explicit destructor call.
    auto *l = new pfVoidList(4);
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(plArenaContains(_pfSharedArena, l));
    EXPECT_TRUE(plArenaContains(_pfSharedArena, l->array));
    int x;
    l->set(0, &x);
    EXPECT_EQ(l->array[0], &x);
    delete l;

    alignas(pfVoidList) unsigned char room[sizeof(pfVoidList)];
    auto *in = new (room) pfVoidList(2);
    EXPECT_EQ(static_cast<void *>(in), static_cast<void *>(room));
    in->~pfVoidList();
}

// ----------------------------------------------------------- record lists

TEST(TypedListRecords, SearchNeedsKeyAndValue)
{
    int a, b;
    // A default bucket has capacity 1 and slot 0 preset to key -1 with a null value. search
    // matches a record only when both key and value are equal.
    pfHashBucket bk;
    EXPECT_EQ(bk.capacity, 1);
    EXPECT_EQ(bk.array[0].key, -1);
    EXPECT_EQ(bk.array[0].value, nullptr);
    bk.insert(0, {7, &a});
    bk.insert(1, {8, &b});
    EXPECT_EQ(bk.search({7, &a}), 0);
    EXPECT_EQ(bk.search({7, &b}), -1);
    EXPECT_EQ(bk.search({8, &b}), 1);
}

TEST(TypedListRecords, OrderedRemoveTakesAnIndex)
{
    int v[4];
    pfHashBucket bk;
    for (int i = 0; i < 4; i++)
        bk.insert(i, {i, &v[i]});
    // On record lists orderedRemove takes an index, not a value; an out-of-range index returns 0
    // and leaves the count alone.
    EXPECT_EQ(bk.orderedRemove(-1), 0);
    EXPECT_EQ(bk.orderedRemove(4), 0);
    EXPECT_EQ(bk.count, 4);
    EXPECT_EQ(bk.orderedRemove(1), 1);
    ASSERT_EQ(bk.count, 3);
    EXPECT_EQ(bk.array[0].key, 0);
    EXPECT_EQ(bk.array[1].key, 2);
    EXPECT_EQ(bk.array[2].key, 3);
    EXPECT_EQ(bk.array[1].value, &v[2]);
}

TEST(TypedListRecords, MoveWarnsUnderItsOwnName)
{
    pftest::NotifyCapture cap;
    pfHashBucket bk;
    bk.insert(0, {1, nullptr});
    EXPECT_EQ(bk.move(1, {1, nullptr}), -1);
    // The warning names SList, not pfList; with one element the largest valid index is 0.
    EXPECT_TRUE(cap.contains("SList::move() - index of 1 is beyond max of 0"));
}

TEST(TypedListRecords, AssignmentCopiesRecordByRecord)
{
    int v[5];
    pfHashBucket src, dst;
    for (int i = 0; i < 5; i++)
        src.insert(i, {i * 10, &v[i]});
    dst = src;
    EXPECT_EQ(dst.count, 5);
    EXPECT_EQ(dst.capacity, 8); // 1 doubled until five fit
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(dst.array[i].key, i * 10);
        EXPECT_EQ(dst.array[i].value, &v[i]);
    }
    // Assigning a list to itself leaves its records intact.
    dst = dst;
    EXPECT_EQ(dst.count, 5);
    EXPECT_EQ(dst.array[4].key, 40);
}

} // namespace
