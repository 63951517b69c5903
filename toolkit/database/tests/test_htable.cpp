// Hash tables, shared-vertex indexing of triangle sets and random numbers.
#include <gtest/gtest.h>

#include "dbtest.h"
#include "pfutil.h"

#include <climits>
#include <cstring>

using namespace dbtest;

namespace {

// Builds a zeroed entry with only the data pointer and id set; pfuEnterHash fills in the key,
// which later tests read back from the same entry.
pfuHashEntry entry(void *data, int id = 0)
{
    pfuHashEntry e{};
    e.id = id;
    e.data = data;
    return e;
}

// Each case pairs a requested size with the expected bucket count: anything up to 3, negatives
// included, gives 3; 4 gives 7, the largest prime below 8; 65521 is already the largest prime
// below 65536, so one more moves up to 131071.
TEST(HashTable, BucketCountsAreTheLargestPrimesBelowPowersOfTwo)
{
    const struct {
        int n, size;
    } cases[] = {{0, 3}, {3, 3}, {4, 7}, {100, 127}, {65521, 65521}, {65522, 131071}, {INT_MAX, 2147483647},
                 {-5, 3}};
    for (const auto &c : cases)
        EXPECT_EQ(pfuCalcHashSize(c.n), c.size) << c.n;
}

TEST(HashTable, KeysShiftByANibbleAndFoldTheTopBits)
{
    // Each step shifts the key left four bits and adds the next byte, e.g. 0x41 << 4 = 0x410, plus
    // 0x42 gives 0x452.
    const struct {
        std::vector<unsigned char> bytes;
        unsigned key;
    } cases[] = {
        {{0x41}, 0x41u},
        {{0x41, 0x42}, 0x452u},
        // The eighth byte pushes 0x1 into the top nibble, which is folded
        // back in 24 places down and stays set.
        {{0x1, 0, 0, 0, 0, 0, 0, 0}, 0x10000010u},
    };
    for (const auto &c : cases) {
        // The key length is the case's byte count, so every byte of the case takes part in the
        // hash.
        pfuHTable *t = pfuNewHTable(4, static_cast<int>(c.bytes.size()), nullptr);
        std::vector<unsigned char> data = c.bytes;
        pfuHashEntry e = entry(data.data());
        // A null return means the entry was new; the call also writes the computed key into e.
        EXPECT_EQ(pfuEnterHash(t, &e), nullptr);
        EXPECT_EQ(e.key, c.key);
        pfuDelHTable(t);
    }
}

TEST(HashTable, EnteringAnEqualKeyReturnsTheStoredEntry)
{
    // Twelve-byte keys: the three floats of each array are compared as raw bytes.
    pfuHTable *t = pfuNewHTable(7, 12, nullptr);
    float a[3] = {1, 2, 3}, b[3] = {1, 2, 3};
    pfuHashEntry ea = entry(a, 10), eb = entry(b, 20);
    EXPECT_EQ(pfuEnterHash(t, &ea), nullptr);
    // Equal contents at a different address count as the same key, so the stored entry (id 10)
    // comes back and nothing is added.
    pfuHashEntry *same = pfuEnterHash(t, &eb);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->id, 10);
    EXPECT_EQ(t->numEntries, 1);
    EXPECT_EQ(pfuFindHash(t, &eb), 1);
    // The stored data is the table's own copy.
    a[0] = 9;
    EXPECT_EQ(static_cast<float *>(same->data)[0], 1.0f);
    pfuDelHTable(t);
}

// Keys whose length is not whole 32-bit words are equal only when every
// byte is.
TEST(HashTable, TrailingBytesOfAKeyDecideEquality)
{
    // Six bytes are one whole word plus two trailing bytes, and both trailing pairs add the same
    // amount to the hash: (1 << 4) + 0 = 16 and (0 << 4) + 16 = 16.
    pfuHTable *t = pfuNewHTable(7, 6, nullptr);
    unsigned char a[6] = {0, 0, 0, 0, 1, 0}, b[6] = {0, 0, 0, 0, 0, 16};
    pfuHashEntry ea = entry(a, 1), eb = entry(b, 2);
    EXPECT_EQ(pfuEnterHash(t, &ea), nullptr);
    EXPECT_EQ(pfuEnterHash(t, &eb), nullptr);
    // The keys collide, so only the byte comparison can keep the two entries apart.
    EXPECT_EQ(ea.key, eb.key);
    EXPECT_EQ(t->numEntries, 2);
    pfuDelHTable(t);

    // The same collision with no whole word at all, only trailing bytes.
    t = pfuNewHTable(7, 2, nullptr);
    unsigned char c[2] = {1, 0}, d[2] = {0, 16};
    pfuHashEntry ec = entry(c), ed = entry(d);
    pfuEnterHash(t, &ec);
    EXPECT_EQ(pfuEnterHash(t, &ed), nullptr);
    EXPECT_EQ(t->numEntries, 2);
    pfuDelHTable(t);
}

// Three keys in one bucket of a three-bucket table (0, 3 and 6 modulo 3).
TEST(HashTable, RemovingTheFirstOfThreeCollidingEntriesKeepsTheOthers)
{
    // A requested size of 0 gives the three-bucket table that the assertion below relies on.
    pfuHTable *t = pfuNewHTable(0, 4, nullptr);
    ASSERT_EQ(t->numBuckets, 3);
    int32_t k[3] = {0x300, 0x600, 0x900};
    pfuHashEntry e[3] = {entry(&k[0], 0), entry(&k[1], 1), entry(&k[2], 2)};
    for (auto &x : e)
        EXPECT_EQ(pfuEnterHash(t, &x), nullptr);
    // These assertions check the premise that all three keys share one bucket; without it the
    // removal below would not test chaining.
    ASSERT_EQ(e[0].key % 3, e[1].key % 3);
    ASSERT_EQ(e[0].key % 3, e[2].key % 3);

    // Removal returns 1 when the entry was present and 0 when it was not, as the second removal
    // below shows.
    EXPECT_EQ(pfuRemoveHash(t, &e[0]), 1);
    EXPECT_EQ(pfuFindHash(t, &e[0]), 0);
    EXPECT_EQ(pfuFindHash(t, &e[1]), 1);
    EXPECT_EQ(pfuFindHash(t, &e[2]), 1);
    ASSERT_EQ(t->numEntries, 2);
    // The list holds exactly the two that remain, each knowing its place.
    std::vector<int> ids;
    for (int i = 0; i < t->numEntries; i++) {
        // Removal compacts the list, so each remaining entry's listIndex must match its new slot.
        EXPECT_EQ(t->list[i]->listIndex, i);
        ids.push_back(t->list[i]->id);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{1, 2}));
    EXPECT_EQ(pfuRemoveHash(t, &e[0]), 0);
    // Entering again finds the others still chained.
    EXPECT_NE(pfuEnterHash(t, &e[2]), nullptr);
    pfuDelHTable(t);
}

TEST(HashTable, ResetReusesTheChainedBlocks)
{
    pfuHTable *t = pfuNewHTable(0, 4, nullptr);
    int32_t k[3] = {0x300, 0x600, 0x900};
    for (auto &x : k) {
        pfuHashEntry e = entry(&x);
        pfuEnterHash(t, &e);
    }
    std::vector<pfuHashBlock *> blocks;
    // All three keys chain in bucket 0; the block addresses are recorded to compare after the
    // reset.
    for (pfuHashBlock *b = t->buckets[0]; b; b = b->next)
        blocks.push_back(b);
    ASSERT_EQ(blocks.size(), 3u);
    // Reset empties the table but keeps the blocks, so re-entering the same keys in the same order
    // must rebuild the identical chain.
    pfuResetHTable(t);
    EXPECT_EQ(t->numEntries, 0);
    for (auto &x : k) {
        pfuHashEntry e = entry(&x);
        EXPECT_EQ(pfuEnterHash(t, &e), nullptr);
    }
    std::vector<pfuHashBlock *> again;
    for (pfuHashBlock *b = t->buckets[0]; b; b = b->next)
        again.push_back(b);
    EXPECT_EQ(again, blocks);
    pfuDelHTable(t);
}

TEST(HashTable, TheEntryListGrowsPastTheBucketCount)
{
    // Three buckets hold 100 entries through chaining; the entry list grows well beyond the bucket
    // count.
    pfuHTable *t = pfuNewHTable(0, 4, nullptr);
    for (int32_t i = 0; i < 100; i++) {
        // Every entry points at the same loop variable, but the table copies the key bytes, so
        // each value of i is a distinct key.
        pfuHashEntry e = entry(&i, i);
        ASSERT_EQ(pfuEnterHash(t, &e), nullptr);
    }
    ASSERT_EQ(t->numEntries, 100);
    // The list keeps insertion order, so slot i holds id i.
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(t->list[i]->id, i);
    pfuDelHTable(t);
}

// ------------------------------------------------------------ pfuHashGSetVerts

pfGeoSet *twoTrisSharingAnEdge()
{
    // The second triangle starts with the shared edge: (1, 2), (1, 0), (0, 1).
    std::vector<pfVec3> c = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Six corners, two triangles; corners 3 and 4 repeat the coordinates of corners 1 and 2.
    pfGeoSet *g = trisSet(c);
    std::vector<pfVec3> n(6, pfVec3(0, 0, 1));
    // Every normal is the same, so only the coordinates decide which corners merge.
    pfGSetAttr(g, PFGS_NORMAL3, PFGS_PER_VERTEX, heapList(n), nullptr);
    std::vector<pfVec4> col = {{1, 0, 0, 1}, {0, 1, 0, 1}};
    // One colour per triangle, not per corner, so colours take no part in merging.
    pfGSetAttr(g, PFGS_COLOR4, PFGS_PER_PRIM, heapList(col), nullptr);
    return g;
}

TEST(HashGSetVerts, SharedCornersBecomeOneVertex)
{
    pfGeoSet *g = twoTrisSharingAnEdge();
    const std::vector<Tri> before = triangles(g);
    ASSERT_EQ(pfuHashGSetVerts(g), 1);

    void *coords, *normals, *colors;
    uint16_t *ci, *ni, *coli;
    pfGetGSetAttrLists(g, PFGS_COORD3, &coords, &ci);
    pfGetGSetAttrLists(g, PFGS_NORMAL3, &normals, &ni);
    pfGetGSetAttrLists(g, PFGS_COLOR4, &colors, &coli);
    ASSERT_NE(ci, nullptr);
    // Six corners become four distinct vertices, so both attribute arrays are reallocated at four
    // entries.
    EXPECT_EQ(pfGetMallocSize(coords), 4 * sizeof(pfVec3));
    EXPECT_EQ(pfGetMallocSize(normals), 4 * sizeof(pfVec3));
    EXPECT_EQ(std::vector<uint16_t>(ci, ci + 6), (std::vector<uint16_t>{0, 1, 2, 1, 2, 3}));
    // Normals share the coordinates' index list rather than getting a copy.
    EXPECT_EQ(ni, ci);
    // Per-primitive colours keep their values, now through an index list.
    EXPECT_EQ(pfGetGSetAttrBind(g, PFGS_COLOR4), PFGS_PER_PRIM);
    ASSERT_NE(coli, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(coli, coli + 2), (std::vector<uint16_t>{0, 1}));
    const std::vector<Tri> after = triangles(g);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); i++)
        EXPECT_EQ(after[i].p, before[i].p);
    // Already shared: nothing more to do.
    EXPECT_EQ(pfuHashGSetVerts(g), 1);
    void *again;
    uint16_t *ci2;
    pfGetGSetAttrLists(g, PFGS_COORD3, &again, &ci2);
    EXPECT_EQ(ci2, ci);
    prDelete(g);
}

TEST(HashGSetVerts, VerticesDifferingInAnyPerVertexAttributeStayApart)
{
    pfGeoSet *g = twoTrisSharingAnEdge();
    void *normals;
    uint16_t *ni;
    pfGetGSetAttrLists(g, PFGS_NORMAL3, &normals, &ni);
    // Corner 3 now differs from corner 1 in its normal, so it becomes vertex 3; corner 4 still
    // matches vertex 2, and corner 5 becomes vertex 4.
    static_cast<pfVec3 *>(normals)[3].set(0, 0, -1); // corner 1 of triangle 2
    ASSERT_EQ(pfuHashGSetVerts(g), 1);
    void *coords;
    uint16_t *ci;
    pfGetGSetAttrLists(g, PFGS_COORD3, &coords, &ci);
    EXPECT_EQ(pfGetMallocSize(coords), 5 * sizeof(pfVec3));
    EXPECT_EQ(std::vector<uint16_t>(ci, ci + 6), (std::vector<uint16_t>{0, 1, 2, 3, 2, 4}));
    prDelete(g);
}

TEST(HashGSetVerts, OnlyTriangleSetsAreIndexed)
{
    pfGeoSet *g = trisSet({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // The set is turned into quads, which the indexer declines: it returns 0 and adds no index
    // list.
    pfGSetPrimType(g, PFGS_QUADS);
    pfGSetNumPrims(g, 1);
    void *before;
    uint16_t *idx;
    pfGetGSetAttrLists(g, PFGS_COORD3, &before, &idx);
    EXPECT_EQ(pfuHashGSetVerts(g), 0);
    void *after;
    pfGetGSetAttrLists(g, PFGS_COORD3, &after, &idx);
    EXPECT_EQ(after, before);
    EXPECT_EQ(idx, nullptr);
    prDelete(g);
}

// A grid of n x n squares as independent triangles: (n + 1)^2 vertices.
pfGeoSet *gridTris(int n)
{
    std::vector<pfVec3> c;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            // Each square becomes two triangles that share its diagonal from (x0, y0) to (x1, y1).
            const float x0 = x, y0 = y, x1 = x + 1, y1 = y + 1;
            c.insert(c.end(), {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y0, 0}, {x1, y1, 0}, {x0, y1, 0}});
        }
    return trisSet(c);
}

// More corners than a 16-bit list can count are fine as long as the
// distinct vertices fit.
TEST(HashGSetVerts, ManyTrianglesOverFewVertices)
{
    pfGeoSet *g = gridTris(120); // 28800 triangles, 86400 corners, 14641 vertices
    ASSERT_EQ(pfuHashGSetVerts(g), 1);
    void *coords;
    uint16_t *ci;
    pfGetGSetAttrLists(g, PFGS_COORD3, &coords, &ci);
    // 121 × 121 = 14641 distinct grid points, within what 16-bit indices can address.
    EXPECT_EQ(pfGetMallocSize(coords), 121u * 121u * sizeof(pfVec3));
    const pfVec3 *v = static_cast<const pfVec3 *>(coords);
    // The last triangle's corners, read through the new list.
    const size_t last = 3 * (120 * 120 * 2 - 1);
    EXPECT_EQ(v3(v[ci[last]].vec), (V3{119, 119, 0}));
    EXPECT_EQ(v3(v[ci[last + 1]].vec), (V3{120, 120, 0}));
    EXPECT_EQ(v3(v[ci[last + 2]].vec), (V3{119, 120, 0}));
    prDelete(g);
}

// Too many distinct vertices for 16-bit indices: the set stays as it was.
TEST(HashGSetVerts, TooManyVerticesLeavesTheSetAlone)
{
    std::vector<pfVec3> c;
    // 22000 triangles with three distinct points each make 66000 vertices, more than 65536 indices
    // can reach.
    for (int i = 0; i < 22000; i++)
        c.insert(c.end(), {{float(i), 0, 0}, {float(i), 1, 0}, {float(i), 2, 0}});
    pfGeoSet *g = trisSet(c);
    void *before;
    uint16_t *idx;
    pfGetGSetAttrLists(g, PFGS_COORD3, &before, &idx);
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfuHashGSetVerts(g), 0);
    EXPECT_TRUE(cap.contains("pfuHashGSetVerts: Too many vertices."));
    void *after;
    pfGetGSetAttrLists(g, PFGS_COORD3, &after, &idx);
    EXPECT_EQ(after, before);
    EXPECT_EQ(idx, nullptr);
    // Corner 65999 is the last triangle's top point, so the full coordinate array survived
    // untouched.
    EXPECT_EQ(static_cast<pfVec3 *>(after)[65999][0], 21999.0f);
    prDelete(g);
}

// ------------------------------------------------------------ random numbers

TEST(Random, ASeedRepeatsTheSequence)
{
    // Reseeding with the same value must replay both the long and the colour draws.
    pfuRandomize(7);
    const long a = pfuRandomLong();
    pfVec4 c1;
    pfuRandomColor(&c1, 0.5f, 1.0f);
    pfuRandomize(7);
    EXPECT_EQ(pfuRandomLong(), a);
    pfVec4 c2;
    pfuRandomColor(&c2, 0.5f, 1.0f);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(c1[k], c2[k]);
    // Alpha is 1 whatever the range; only red, green and blue fall in [0.5, 1].
    EXPECT_EQ(c1[3], 1.0f);
    for (int k = 0; k < 3; k++) {
        EXPECT_GE(c1[k], 0.5f);
        EXPECT_LE(c1[k], 1.0f);
    }
    for (int i = 0; i < 1000; i++) {
        const long v = pfuRandomLong();
        // Values lie in [0, 2^31).
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 1L << 31);
    }
    // The test only requires that a null colour pointer is accepted and the call returns.
    pfuRandomColor(nullptr, 0, 1);
}

TEST(Random, FloatsAreTheLowSixteenBitsOverTheirRange)
{
    pfuRandomize(3);
    const long r = pfuRandomLong();
    pfuRandomize(3);
    // After reseeding, the first float comes from the same draw as r, scaled to [0, 1] by dividing
    // its low 16 bits by 65535.
    EXPECT_EQ(pfuRandomFloat(), static_cast<float>(r & 0xffff) / 65535.0f);
}

} // namespace
