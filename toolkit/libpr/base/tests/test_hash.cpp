/*
 * Tests pfHashTable's three ways of filing records. enter, find and remove work by key: each key
 * goes to its remainder bucket, and every entered value is also listed in values. The same calls
 * can take a match function that tells records of one key apart. The group calls add and merge
 * place records by bucket index, or by a mixed key with one second probe, and here leave values
 * empty. Several tests also follow usedBuckets, whose first numUsed entries name the non-empty
 * buckets, through enter, remove, reset and _emptyBucket. Misuse is checked through the warnings a
 * NotifyCapture collects.
 */
#include "hash.h"

#include "arena.h"
#include "arenas.h"
#include "notify.h"
#include "pftest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Match functions: equal pointers, or anything at all.
int samePtr(void *a, void *b)
{
    return a == b;
}
int always(void *, void *)
{
    return 1;
}
int never(void *, void *)
{
    return 0;
}

// Position of the given bucket within usedBuckets, or -1 when it is not listed; the tests use it
// to see that a bucket joins the list when it first fills.
int usedIndex(const pfHashTable &t, int bucket)
{
    for (int i = 0; i < t.numUsed; i++)
        if (t.usedBuckets[i] == &t.buckets[bucket])
            return i;
    return -1;
}

TEST(HashTableKeyed, KeysGoToTheirRemainderBucket)
{
    struct Case {
        int32_t key;
        int bucket; // unsigned key mod 577
    };
    // Negative keys are read as unsigned: -1 is 2^32 - 1, and 2^32 leaves 287 over 577, so it
    // lands in bucket 286; -600 lands in 287 - 600 + 577 = 264.
    const Case cases[] = {{600, 23}, {0, 0}, {576, 576}, {-1, 286}, {-600, 264}};
    for (const Case &c : cases) {
        // A fresh default-built table for each case, so each case sees exactly one record and 577
        // buckets.
        pfHashTable t;
        ASSERT_EQ(t.numBuckets, 577);
        int v;
        EXPECT_EQ(t.enter(c.key, &v), 1) << c.key;
        EXPECT_EQ(t.buckets[c.bucket].count, 1) << c.key;
        EXPECT_EQ(t.numUsed, 1);
        EXPECT_EQ(usedIndex(t, c.bucket), 0) << c.key;
        void *out = nullptr;
        EXPECT_EQ(t.find(c.key, &out), 1) << c.key;
        EXPECT_EQ(out, &v);
        EXPECT_EQ(t.remove(c.key), 1) << c.key;
        EXPECT_EQ(t.buckets[c.bucket].count, 0);
        EXPECT_EQ(t.numUsed, 0);
        EXPECT_EQ(t.find(c.key, &out), 0);
    }
}

TEST(HashTableKeyed, OneRecordPerKey)
{
    // With 7 buckets, keys 3, 10 and 17 all fall in bucket 3, so the checks below must tell keys
    // apart inside one bucket.
    pfHashTable t(7);
    int a, b, c;
    EXPECT_EQ(t.enter(3, &a), 1);
    // A second enter of a key already present is refused with 0 and adds neither a record nor a
    // value.
    EXPECT_EQ(t.enter(3, &b), 0);
    EXPECT_EQ(t.enter(10, &c), 1); // same bucket, other key
    EXPECT_EQ(t.buckets[3].count, 2);
    EXPECT_EQ(t.numUsed, 1);
    EXPECT_EQ(t.values.count, 2);
    void *out;
    EXPECT_EQ(t.find(3, &out), 1);
    EXPECT_EQ(out, &a);
    EXPECT_EQ(t.find(10, &out), 1);
    EXPECT_EQ(out, &c);
    EXPECT_EQ(t.find(17, &out), 0);
    EXPECT_EQ(t.remove(17), 0);

    // Removal keeps the entered values in step with the records.
    EXPECT_EQ(t.remove(3), 1);
    EXPECT_EQ(t.values.count, 1);
    // The value of the surviving record is now first in values, with no gap left where &a was.
    EXPECT_EQ(t.values.array[0], &c);
    EXPECT_EQ(t.find(10, &out), 1);
    EXPECT_EQ(t.numUsed, 1);
}

TEST(HashTableKeyed, BadBucketCountsGetTheDefault)
{
    // Zero and negative counts both give 577 buckets, so key 600 still lands in bucket 23.
    for (int n : {0, -5}) {
        pfHashTable t(n);
        EXPECT_EQ(t.numBuckets, 577);
        EXPECT_EQ(t.enter(600, nullptr), 1);
        EXPECT_EQ(t.buckets[23].count, 1);
    }
}

TEST(HashTableKeyed, TableLivesInTheSharedArena)
{
    ASSERT_NE(_pfSharedArena, nullptr);
    // The table made with new, and each of its arrays, must lie inside _pfSharedArena.
    auto *t = new pfHashTable(5);
    ASSERT_NE(t, nullptr);
    for (const void *p : {static_cast<const void *>(t), static_cast<const void *>(t->buckets),
                          static_cast<const void *>(t->usedBuckets), static_cast<const void *>(t->buckets[4].array),
                          static_cast<const void *>(t->values.array)})
        EXPECT_TRUE(plArenaContains(_pfSharedArena, p));
    delete t;
}

TEST(HashTableMatch, RecordsOfOneKeyToldApartByTheFunction)
{
    pfHashTable t(11);
    int a, b;
    // A match function that always says no makes enter treat the key as new, so two records of key
    // 5 sit side by side; samePtr then finds &b and refuses the third.
    EXPECT_EQ(t.enter(5, never, &a), 1);
    EXPECT_EQ(t.enter(5, never, &b), 1); // rejected every existing record
    EXPECT_EQ(t.enter(5, samePtr, &b), 0);
    EXPECT_EQ(t.buckets[5].count, 2);
    EXPECT_EQ(t.values.count, 2);

    struct Case {
        pfHashMatchFuncType fn;
        void *data;
        int find, unique;
        void *value; // what find and a successful findUnique give
    };
    // find gives the first record the function accepts; in these rows findUnique succeeds only
    // when exactly one is accepted. always accepts both, so find yields &a while findUnique fails;
    // a null function accepts nothing.
    const Case cases[] = {
        {samePtr, &b, 1, 1, &b},
        {samePtr, &a, 1, 1, &a},
        {always, nullptr, 1, 0, &a},
        {never, nullptr, 0, 0, nullptr},
        {nullptr, &a, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        void *out = nullptr;
        EXPECT_EQ(t.find(5, c.fn, c.data, &out), c.find);
        EXPECT_EQ(out, c.value);
        out = nullptr;
        EXPECT_EQ(t.findUnique(5, c.fn, c.data, &out), c.unique);
        if (c.unique) {
            EXPECT_EQ(out, c.value);
        }
    }
    void *out = nullptr;
    // A failed findUnique still writes its output.
    t.findUnique(5, always, nullptr, &out);
    EXPECT_EQ(out, &b); // the second match
    EXPECT_EQ(t.find(16, always, nullptr, &out), 0);

    // A null match function neither enters nor removes.
    EXPECT_EQ(t.enter(5, nullptr, &a), 0);
    EXPECT_EQ(t.remove(5, nullptr, &a), 0);
    EXPECT_EQ(t.remove(5, samePtr, &a), 1);
    EXPECT_EQ(t.find(5, always, nullptr, &out), 1);
    EXPECT_EQ(out, &b);
    EXPECT_EQ(t.remove(5, samePtr, &a), 0);
    EXPECT_EQ(t.remove(5, samePtr, &b), 1);
    EXPECT_EQ(t.numUsed, 0);
    EXPECT_EQ(t.values.count, 0);
}

TEST(HashTableGroup, MergeMixesTheKeyWithOneSecondProbe)
{
    // 0x01020304 mixes to 0x05010607: bucket 236, else 496.
    const int32_t key = 0x01020304;
    int v1, v2, v3;
    pfHashTable t;
    // An empty first candidate bucket takes the record.
    t.merge(key, &v1);
    EXPECT_EQ(t.buckets[236].count, 1);
    t.merge(key, &v2); // first record has the same key
    EXPECT_EQ(t.buckets[236].count, 2);
    t.add(236, &v3);
    EXPECT_EQ(t.buckets[236].count, 3);
    EXPECT_EQ(t.values.count, 0);

    pfHashTable u;
    u.add(236, &v3); // another key holds the first candidate
    // Bucket 236 is taken by a record that was not merged under this key, so merge moves on to the
    // second probe, 496, which joins the used list.
    u.merge(key, &v1);
    EXPECT_EQ(u.buckets[236].count, 1);
    EXPECT_EQ(u.buckets[496].count, 1);
    EXPECT_EQ(u.buckets[496].array[0].value, &v1);
    EXPECT_EQ(u.numUsed, 2);
    u.add(496, &v2); // the second candidate takes it whatever it holds
    u.merge(key, &v2);
    EXPECT_EQ(u.buckets[496].count, 3);

    pfHashTable z;
    // Key 0 starts in bucket 0. After add appends there, merge of key 0 still goes to bucket 0, as
    // that bucket's first record has key 0.
    z.merge(0, &v1);
    z.add(0, &v2);
    z.merge(0, &v3);
    EXPECT_EQ(z.buckets[0].count, 3);
    EXPECT_EQ(z.numUsed, 1);
}

TEST(HashTableGroup, MergeWithinARange)
{
    // 0x05010607 mod 5 is 4, and so is the second probe's.
    const int32_t key = 0x01020304;
    int v;
    pfHashTable t(20);
    // The range starts at bucket 10 and is 5 long, so the offset 4 gives bucket 14.
    t.merge(key, 10, 5, &v);
    EXPECT_EQ(t.buckets[14].count, 1);
    t.add(14, &v);
    t.merge(key, 10, 5, &v);
    EXPECT_EQ(t.buckets[14].count, 3);
}

TEST(HashTableGroup, OutOfRangeBucketsAreRefused)
{
    pftest::NotifyCapture cap;
    pfHashTable t(20);
    int v;
    // Each of these five calls is refused with a usage warning and files nothing: 20 and -1 lie
    // outside 0..19, 16..20 runs past the end, a start of -1 is negative and a count of 0 is
    // empty.
    t.add(20, &v);
    t.add(-1, &v);
    t.merge(1, 16, 5, &v);
    t.merge(1, -1, 5, &v);
    t.merge(1, 0, 0, &v);
    EXPECT_EQ(t.numUsed, 0);
    ASSERT_EQ(cap.count(), 5u);
    for (const auto &m : cap.messages()) {
        EXPECT_EQ(m.severity, PFNFY_WARN);
        EXPECT_EQ(m.code, PFNFY_USAGE);
    }
    // 15..19 is the last range of 5 that fits in 20 buckets.
    t.merge(1, 15, 5, &v);
    EXPECT_EQ(t.numUsed, 1);
}

TEST(HashTableGroup, FindSeesGroupedRecordsOnlyInTheirKeyBucket)
{
    pfHashTable t;
    int v;
    // In 577 buckets, key 42 also falls in bucket 42, so find by key reaches the record that add
    // placed there.
    t.add(42, &v);
    void *out = nullptr;
    EXPECT_EQ(t.find(42, &out), 1);
    EXPECT_EQ(out, &v);
    // 0x01020304 mod 577 is not 236, where merge put it.
    t.merge(0x01020304, &v);
    EXPECT_EQ(t.find(0x01020304, &out), 0);
}

TEST(HashTableGroup, ResetEmptiesAndKeepsGrownArrays)
{
    pfHashTable t(3);
    int v[6];
    for (int i = 0; i < 6; i++)
        t.enter(i * 3 + 1, &v[i]); // all in bucket 1
    t.add(2, &v[0]);
    pfHashBucket *b = &t.buckets[1];
    // Six records in one bucket have grown its array to capacity 8.
    ASSERT_EQ(b->capacity, 8);
    pfHashElt *array = b->array;
    EXPECT_EQ(t.numUsed, 2);

    {
        pftest::NotifyCapture cap;
        // reset on a table with records raises no warning.
        t.reset();
        EXPECT_EQ(cap.count(), 0u);
    }
    EXPECT_EQ(t.numUsed, 0);
    EXPECT_EQ(t.values.count, 0);
    EXPECT_EQ(b->count, 0);
    EXPECT_EQ(t.buckets[2].count, 0);
    EXPECT_EQ(t.enter(1, &v[1]), 1);
    // After reset the grown array is used again, not replaced.
    EXPECT_EQ(b->array, array);
    EXPECT_EQ(b->capacity, 8);
    EXPECT_EQ(t.numUsed, 1);
    EXPECT_EQ(usedIndex(t, 1), 0);

    pftest::NotifyCapture cap;
    // reset on a table that was never filled also stays silent.
    pfHashTable empty(3);
    empty.reset();
    EXPECT_EQ(empty.numUsed, 0);
    EXPECT_EQ(cap.count(), 0u);
}

TEST(HashTableGroup, UsedBucketsTrackRemovals)
{
    pfHashTable t(10);
    for (int k = 0; k < 5; k++)
        t.enter(k, nullptr);
    EXPECT_EQ(t.numUsed, 5);
    t.remove(1);
    t.remove(3);
    ASSERT_EQ(t.numUsed, 3);
    std::vector<int> used;
    // The bucket indices are sorted first, so the test does not depend on the order of
    // usedBuckets.
    for (int i = 0; i < t.numUsed; i++)
        used.push_back(static_cast<int>(t.usedBuckets[i] - t.buckets));
    std::sort(used.begin(), used.end());
    EXPECT_EQ(used, (std::vector<int>{0, 2, 4}));

    pftest::NotifyCapture cap;
    // Bucket 7 is not on the used list, so emptying it warns with an internal code and leaves the
    // list as it was.
    t._emptyBucket(&t.buckets[7]);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
    EXPECT_EQ(cap.messages()[0].code, PFNFY_INTERNAL);
    EXPECT_EQ(cap.messages()[0].text, "Could not find empty bucket\n");
    EXPECT_EQ(t.numUsed, 3);
}

} // namespace
