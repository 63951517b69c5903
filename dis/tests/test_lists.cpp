// Linked lists and hash lists.
#include "dis.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Walks the list both ways and checks it is one consistent chain.
std::vector<void *> walk(const DtList &list)
{
    std::vector<void *> fwd;
    const DtListItem *last = nullptr;
    // The 1000-item cap ends a walk round a cyclic chain; each prev link, the tail and the count
    // are checked against the forward walk.
    for (DtListItem *i = list.getHead(); i && fwd.size() <= 1000; i = i->next) {
        EXPECT_EQ(last, i->prev);
        fwd.push_back(i->data);
        last = i;
    }
    EXPECT_EQ(last, list.getTail());
    EXPECT_EQ(static_cast<int>(fwd.size()), list.getCount());
    return fwd;
}

} // namespace

TEST(List, AddRemoveAndLookup)
{
    int a, b, c;
    DtList list;
    // The list starts empty, so the first item goes in with no position; c after a and then b
    // after a gives a, b, c.
    DtListItem *ia = list.addAfter(&a, nullptr);
    list.addAfter(&c, ia);
    list.addAfter(&b, ia);
    EXPECT_EQ((std::vector<void *>{&a, &b, &c}), walk(list));
    EXPECT_EQ(&b, list.remove(list.itemLookup(&b)));
    // Removing a null item returns null; after b is removed, looking it up gives null.
    EXPECT_EQ(nullptr, list.remove(nullptr));
    EXPECT_EQ(nullptr, list.itemLookup(&b));
    EXPECT_EQ((std::vector<void *>{&a, &c}), walk(list));
}

TEST(Hashlist, CollidingKeysAreFoundAndRemovedApart)
{
    int five, other;
    // With 256 buckets, keys 5 and 261 differ by exactly 256 and are expected to share one bucket,
    // which then holds 2 items.
    DtHashlist h(256);
    h.addAfter(5, &five, static_cast<DtHashlistItem *>(h.getTail()));
    h.addAfter(261, &other, static_cast<DtHashlistItem *>(h.getTail()));
    EXPECT_EQ(2, h.bucketCount(h.itemLookup(261)));
    EXPECT_EQ(&five, h.find(5));
    EXPECT_EQ(&other, h.find(261));
    EXPECT_EQ(nullptr, h.lookup(6));
    // Removing an absent key returns null and leaves the count at 2.
    EXPECT_EQ(nullptr, h.remove(6));
    EXPECT_EQ(2, h.getCount());
    EXPECT_EQ(&other, h.remove(261));
    EXPECT_EQ(&five, h.find(5));
    EXPECT_EQ(1, h.getCount());
}

TEST(Hashlist, ReAddingAKeyReplacesItsDataAndMovesItToTheNewPlace)
{
    int a, b, c;
    DtHashlist h(16);
    // Added after the tail, which is the item itself: it stays one item.
    h.addAfter(7, &a, static_cast<DtHashlistItem *>(h.getTail()));
    h.addAfter(7, &b, static_cast<DtHashlistItem *>(h.getTail()));
    EXPECT_EQ(1, h.getCount());
    EXPECT_EQ(&b, h.find(7));
    EXPECT_EQ((std::vector<void *>{&b}), walk(h));

    h.addAfter(8, &c, static_cast<DtHashlistItem *>(h.getTail()));
    // Re-adding key 7 after the tail (key 8) moves it there, so the order becomes c, a.
    h.addAfter(7, &a, static_cast<DtHashlistItem *>(h.getTail()));
    EXPECT_EQ((std::vector<void *>{&c, &a}), walk(h));
}

TEST(Hashlist, ResizingKeepsEveryItemAndPointerKeysKeepTheirHighBits)
{
    std::vector<int> data(100);
    DtHashlist h(256);
    for (int i = 0; i < 100; i++)
        h.addAfter(static_cast<DtHashKey>(i * 7), &data[i], static_cast<DtHashlistItem *>(h.getTail()));
    // Shrinking to 16 buckets must still find all 100 keys, 0 to 693 in steps of 7.
    h.changeSize(16);
    EXPECT_EQ(16u, h.getNumBuckets());
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(&data[i], h.lookup(static_cast<DtHashKey>(i * 7))) << i;

    // Keys that differ only above bit 31, as pointers can.
    DtHashKey low = 0x1000, high = (static_cast<DtHashKey>(1) << 40) | 0x1000;
    h.addAfter(low, &data[0], nullptr);
    // The two keys would be equal if cut to 32 bits, yet each must still find its own data.
    h.addAfter(high, &data[1], nullptr);
    EXPECT_EQ(&data[0], h.find(low));
    EXPECT_EQ(&data[1], h.find(high));
    // Destroying the list leaves the data alone (they live in the vector).
}
