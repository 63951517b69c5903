/*
 * Exercises the toolkit-tree helpers one by one: tree copying, sizing and copying memory blocks,
 * LOD ranges from bounds, tree cleaning, type codes, deferred deletion and bounding spheres.
 * Objects are built with the misctest helpers (geode, group, tris, unitTri), passed to the
 * function under test, and checked through the toolkit's own getters. Deletion is watched by
 * DeleteSpy, which swaps the toolkit's delete callback for recordDelete while it lives.
 * sweepToolkit then forces the toolkit's deferred deletes to run, so a test can tell whether an
 * object was really handed to pfDelete.
 */
#include <gtest/gtest.h>

#include "kerntest.h"
#include "kslist.h"
#include "misctest.h"
#include "procstate.h"

#include <cmath>
#include <cstdlib>
#include <set>

using namespace misctest;
using kerntest::captureStdout;
using kerntest::occurrences;

namespace {

// Every toolkit object deleted while one is alive.
std::set<void *> *deleted;
// recordDelete is installed as the toolkit's delete callback and records only while a DeleteSpy
// points deleted at its set.
void recordDelete(void *obj)
{
    if (deleted)
        deleted->insert(obj);
}
// DeleteSpy shares the one global pointer, so only one should be alive at a time; the destructor
// puts back whatever callback was there before.
struct DeleteSpy {
    std::set<void *> seen;
    pfDeleteFuncType old;
    DeleteSpy() : old(pfGetDeleteFunc())
    {
        deleted = &seen;
        pfDeleteFunc(recordDelete);
    }
    ~DeleteSpy()
    {
        pfDeleteFunc(old);
        deleted = nullptr;
    }
};

// The toolkit's own deferred deletion, as if every stage had moved on.
void sweepToolkit()
{
    // Setting every consumer's frame one past the current frame count makes anything queued now
    // look finished to every stage, so pfDBase can delete it.
    for (int i = 0; i < _pfNumConsumers; i++)
        _pfConsumerFrames[i] = pfGetFrameCount() + 1;
    pfDBase();
    pfDBase();
}

pfGeoSet *setOf(void *geode, int i)
{
    return pfGetGSet(geode, i);
}

TEST(TreeCopy, SharedArraysStayShared)
{
    // All three sets share one coordinate array. The copy gives them one new array, still shared,
    // holding the same 9 floats (three vertices of x, y, z).
    void *coords = unitTri();
    pfGeode *src = geode({tris(coords, 1), tris(coords, 1), tris(coords, 1)});
    pfNode *a = _ksCopyPfTree(reinterpret_cast<pfNode *>(src));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(pfGetNumGSets(a), 3);
    void *c0 = coordsOf(setOf(a, 0));
    EXPECT_NE(c0, coords);
    EXPECT_EQ(coordsOf(setOf(a, 1)), c0);
    EXPECT_EQ(coordsOf(setOf(a, 2)), c0);
    EXPECT_EQ(memcmp(c0, coords, 9 * sizeof(float)), 0);

    // A second tree copy shares nothing with the first.
    pfNode *b = _ksCopyPfTree(reinterpret_cast<pfNode *>(src));
    EXPECT_NE(coordsOf(setOf(b, 0)), c0);
    // Without emptying the bookkeeping a copy reuses the last one's arrays.
    pfNode *c = _ksCopyPf(reinterpret_cast<pfNode *>(src));
    // c's sets point at the arrays that belong to b, so b and c share storage until both are
    // deleted.
    EXPECT_EQ(coordsOf(setOf(c, 0)), coordsOf(setOf(b, 0)));
    for (pfNode *n : {a, b, c})
        pfDelete(n);
    pfDelete(src);
}

TEST(TreeCopy, GeoStatesSharedByRuns)
{
    struct Case {
        int pattern[3];
        int expected;
    };
    // Each pattern says which of the two states each set uses. {0,1,0} gives 3 distinct copied
    // states and {0,0,1} gives 2, so only neighbouring sets with the same state share a copy.
    for (const Case &k : {Case{{0, 1, 0}, 3}, Case{{0, 0, 1}, 2}}) {
        pfGeoState *states[2] = {pfNewGState(pfGetSharedArena()), pfNewGState(pfGetSharedArena())};
        pfGeode *src = pfNewGeode();
        for (int p : k.pattern) {
            pfGeoSet *g = tris(unitTri(), 1);
            pfGSetGState(g, states[p]);
            pfAddGSet(src, g);
        }
        pfNode *copy = _ksCopyPfTree(reinterpret_cast<pfNode *>(src));
        std::set<pfGeoState *> seen;
        for (int i = 0; i < 3; i++) {
            pfGeoState *gs = pfGetGSetGState(setOf(copy, i));
            // No copied set keeps either original state.
            EXPECT_NE(gs, states[0]);
            EXPECT_NE(gs, states[1]);
            seen.insert(gs);
        }
        EXPECT_EQ(static_cast<int>(seen.size()), k.expected);
        pfDelete(copy);
        pfDelete(src);
    }
}

TEST(TreeCopy, GroupClassesKeepTheirSettings)
{
    pfSequence *seq = pfNewSeq();
    pfLOD *lod = pfNewLOD();
    // Sequence times go 0.5 to 3.5, and LOD ranges 0, 10, 20 and 30; index 4 then gets a fifth
    // range of 99, so the LOD has five ranges for its four children.
    for (int i = 0; i < 4; i++) {
        pfAddChild(seq, geode({tris(unitTri(), 1)}));
        pfSeqTime(seq, i, 0.5 + i);
        pfAddChild(lod, geode({tris(unitTri(), 1)}));
        pfLODRange(lod, i, 10.0f * i);
    }
    pfLODRange(lod, 4, 99.0f);
    pfLODCenter(lod, pfVec3(1, 2, 3));
    pfDCS *dcs = pfNewDCS();
    pfDCSTrans(dcs, 4, 5, 6);
    pfAddChild(dcs, seq);
    pfAddChild(dcs, lod);
    pfNodeName(dcs, "turret");

    pfNode *copy = _ksCopyPfTree(reinterpret_cast<pfNode *>(dcs));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(pfGetNodeName(copy), "turret");
    pfMatrix m;
    pfGetDCSMat(copy, m);
    // The DCS translation (4,5,6) is held in the matrix's row 3.
    EXPECT_EQ(m[3][0], 4.0f);
    EXPECT_EQ(m[3][2], 6.0f);
    pfNode *cseq = pfGetChild(copy, 0);
    pfNode *clod = pfGetChild(copy, 1);
    EXPECT_EQ(pfGetNumChildren(cseq), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(pfGetSeqTime(cseq, i), 0.5 + i);
    EXPECT_EQ(pfGetLODNumRanges(clod), 5);
    EXPECT_EQ(pfGetLODRange(clod, 4), 99.0f);
    pfVec3 c;
    pfGetLODCenter(clod, c);
    EXPECT_EQ(c[1], 2.0f);
    pfDelete(copy);
    pfDelete(dcs);
}

TEST(TreeCopy, UnknownClassesAndSetsWithoutCoordinates)
{
    pfGeoSet *bare = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(bare, PFGS_TRIS);
    pfGSetNumPrims(bare, 1);
    pfGeode *g = geode({bare, tris(unitTri(), 1)});
    pfNode *copy = _ksCopyPfTree(reinterpret_cast<pfNode *>(g));
    // The set without coordinates is dropped, so only the triangle set is copied.
    EXPECT_EQ(pfGetNumGSets(copy), 1);
    // An array of neither allocator is refused with a warning, not read.
    float onStack[9] = {};
    pfGeoSet *foreign = pfNewGSet(pfGetSharedArena());
    pfGSetAttr(foreign, PFGS_COORD3, PFGS_PER_VERTEX, onStack, nullptr);
    pfGeoSet *dup = nullptr;
    std::string out = captureStdout([&] { dup = _ksDupGSet(foreign); });
    EXPECT_EQ(dup, nullptr);
    EXPECT_EQ(occurrences(out, "ksCopy (ksObject): bad memory copy (v)"), 1) << out;
    // The attribute is switched off before deletion so pfDelete is not handed the stack array.
    pfGSetAttr(foreign, PFGS_COORD3, PFGS_OFF, nullptr, nullptr);
    pfDelete(foreign);
    pfDelete(copy);
    pfDelete(g);
}

// _ksGetMallSize and _ksCopyMem accept blocks from either allocator. The copy of a pfMalloc block
// stays in the shared arena and keeps its size.
TEST(MemoryBlocks, SizeAndCopyOfEitherAllocator)
{
    void *ks = ksMalloc(40, ksGetSharedArena());
    void *pf = pfMalloc(24, pfGetSharedArena());
    memset(ks, 7, 40);
    memset(pf, 9, 24);
    EXPECT_EQ(_ksGetMallSize(ks), 40u);
    EXPECT_EQ(_ksGetMallSize(pf), 24u);
    void *ks2 = ksCopyMem(ks);
    void *pf2 = _ksCopyMem(pf);
    ASSERT_TRUE(ks2 && pf2);
    EXPECT_EQ(_ksGetMallSize(ks2), 40u);
    EXPECT_EQ(pfGetMallocSize(pf2), 24u);
    EXPECT_EQ(pfGetMallocArena(pf2), pfGetSharedArena());
    EXPECT_EQ(memcmp(ks2, ks, 40), 0);
    EXPECT_EQ(memcmp(pf2, pf, 24), 0);

    void *heap = malloc(64);
    // size and copy start at values the calls cannot return, so the expectations prove that both
    // calls wrote their results.
    size_t size = 1;
    void *copy = heap;
    std::string out = captureStdout([&] {
        size = _ksGetMallSize(heap);
        copy = _ksCopyMem(heap);
    });
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(copy, nullptr);
    // A plain malloc block gets size 0 and no copy, and each of the two calls prints one warning.
    EXPECT_EQ(occurrences(out, "=> warn"), 2) << out;
    free(heap);
    ksFree(ks);
    ksFree(ks2);
    pfFree(pf);
    pfFree(pf2);
}

TEST(LevelOfDetail, RangesFromTheBound)
{
    // base is the sphere's radius of 10 over tan 45°, about 10.
    const float base = 10.0f / tanf(45.0f * 3.1415927f / 180.0f);
    struct Case {
        int children;
        int option;
        std::vector<float> ranges;
        int messages;
    };
    // Twelve children give thirteen ranges: 0, then 5·base to 50·base for k = 1 to 10, then
    // 50·base again, then 20000000.
    std::vector<float> twelve = {0};
    for (int k = 0; k < 10; k++)
        twelve.push_back(5.0f * (k + 1) * base);
    twelve.push_back(50.0f * base);
    twelve.push_back(20000000.0f);
    // Option 12 is refused with one message and option 0 is used, so its ranges match those of the
    // first case.
    for (const Case &k : {Case{3, 0, {0, 5 * base, 10 * base, 20000000.0f}, 0}, Case{12, 0, twelve, 0},
                          Case{3, 12, {0, 5 * base, 10 * base, 20000000.0f}, 1}}) {
        pfLOD *lod = pfNewLOD();
        for (int i = 0; i < k.children; i++)
            pfAddChild(lod, pfNewGroup());
        _pfSphere s = {pfVec3(1, 2, 3), 10.0f};
        pfNodeBSphere(lod, &s, PFBOUND_STATIC);
        pfGroup *top = group({lod});
        // The notify level is raised to info so that the bad-option message is printed and can be
        // counted.
        kerntest::NotifyLevel level(KS_NFY_INFO);
        std::string out = captureStdout([&] { _ksSetLODs(reinterpret_cast<pfNode *>(top), k.option); });
        EXPECT_EQ(occurrences(out, "ksSetLOD: Bad option: 12. Using 0"), k.messages) << out;
        ASSERT_EQ(pfGetLODNumRanges(lod), static_cast<int>(k.ranges.size()));
        for (size_t i = 0; i < k.ranges.size(); i++)
            EXPECT_EQ(pfGetLODRange(lod, static_cast<int>(i)), k.ranges[i]) << i;
        pfVec3 c;
        pfGetLODCenter(lod, c);
        EXPECT_EQ(c[2], 3.0f);
        pfDelete(top);
    }
}

TEST(Cleaning, CollapsesNeedlessGroups)
{
    // G1 -> G2 -> geode: G2 goes, the geode comes back for G1's place.
    pfGeode *leaf = geode({tris(unitTri(), 1)});
    pfGroup *g2 = group({leaf});
    pfGroup *g1 = group({g2});
    int count = 0;
    pfNode *r = nullptr;
    captureStdout([&] { r = _ksCleanTree(reinterpret_cast<pfNode *>(g1), &count); });
    EXPECT_EQ(r, reinterpret_cast<pfNode *>(leaf));
    // count is the number of groups removed, here only G2.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(pfGetChild(g1, 0), reinterpret_cast<pfNode *>(leaf));
    pfDelete(g1);

    pfGroup *named = group({}, "empty");
    pfGroup *unnamed = group({});
    count = 0;
    // An empty group that has a name is kept as it is, while an unnamed empty group cleans to
    // nullptr.
    EXPECT_EQ(_ksCleanTree(reinterpret_cast<pfNode *>(named), &count), reinterpret_cast<pfNode *>(named));
    EXPECT_EQ(_ksCleanTree(reinterpret_cast<pfNode *>(unnamed), &count), nullptr);
    pfDelete(named);
    pfDelete(unnamed);
}

TEST(Cleaning, IdentitySCSLeavesAMarker)
{
    pfMatrix id;
    id.makeIdent();
    pfGeode *leaf = geode({tris(unitTri(), 1)});
    pfSCS *scs = pfNewSCS(id);
    pfAddChild(scs, leaf);
    int count = 0;
    // The identity SCS is replaced by its child, and the child's owner list gets one marker with
    // code KSPART_SCS.
    pfNode *r = _ksCleanTree(reinterpret_cast<pfNode *>(scs), &count);
    EXPECT_EQ(r, reinterpret_cast<pfNode *>(leaf));
    ksList *list = _ksOwnerList(r);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getNum(), 1);
    EXPECT_EQ(ksGetType((*list)[0]), KS_DLIST_MARKER_CLASS);
    EXPECT_EQ(static_cast<ksMarker *>((*list)[0])->code, KSPART_SCS);

    pfGeode *leaf2 = geode({tris(unitTri(), 1)});
    pfSCS *named = pfNewSCS(id);
    pfAddChild(named, leaf2);
    pfNodeName(named, "hull");
    // A named identity SCS becomes a plain group that keeps its child.
    r = _ksCleanTree(reinterpret_cast<pfNode *>(named), &count);
    EXPECT_EQ(_ksPf2KsType(r), KSPART_GROUP);
    EXPECT_EQ(pfGetChild(r, 0), reinterpret_cast<pfNode *>(leaf2));

    // A toolkit program's own user data is no owner list.
    pfUserData(leaf2, pfMalloc(32, pfGetSharedArena()));
    EXPECT_EQ(_ksOwnerList(reinterpret_cast<pfNode *>(leaf2)), nullptr);
    pfDelete(r);
    pfDelete(named);
    pfDelete(scs);
}

TEST(Cleaning, EmptyGeodesKeptUnderSwitches)
{
    pfGeode *empty = pfNewGeode();
    pfSwitch *sw = pfNewSwitch();
    pfGroup *g = group({empty});
    pfAddChild(sw, empty);
    pfGroup *top = group({g, sw});
    // Cleaning removes the empty geode from the plain group but keeps it under the switch, so the
    // geode goes from two parents to one.
    _ksCleanGeodes(reinterpret_cast<pfNode *>(top), nullptr);
    EXPECT_EQ(pfGetNumChildren(g), 0);
    EXPECT_EQ(pfGetNumChildren(sw), 1);
    EXPECT_EQ(pfGetNumParents(empty), 1);
    pfDelete(top);
}

TEST(TypeCodes, ToAndFromToolkitClasses)
{
    for (int code = KSPART_GROUP; code <= KSPART_BILLBOARD; code++)
        EXPECT_NE(_ksKs2PfType(code), nullptr) << code;
    // Codes 599 and 610 map to no toolkit class.
    EXPECT_EQ(_ksKs2PfType(610), nullptr);
    EXPECT_EQ(_ksKs2PfType(599), nullptr);
    pfScene *scene = pfNewScene();
    // A scene has no type code and gives -1.
    EXPECT_EQ(_ksPf2KsType(reinterpret_cast<pfNode *>(scene)), -1);
    pfDCS *dcs = pfNewDCS();
    EXPECT_EQ(_ksPf2KsType(reinterpret_cast<pfNode *>(dcs)), KSPART_DCS);
    pfDelete(scene);
    pfDelete(dcs);
}

TEST(DeferredDeletion, SeventhPassDeletes)
{
    DeleteSpy spy;
    _ksPfMiscDeletePass();
    pfGroup *g = group({geode({tris(unitTri(), 1)})});
    _ksDelPfGeom(g, 1);
    // A null node with 0 queues nothing, so exactly one deletion stays pending.
    _ksDelPfGeom(nullptr, 0);
    EXPECT_EQ(_ksPfMiscPending(), 1);
    // During six passes, each followed by the toolkit's own sweep, the group stays pending and is
    // never handed to pfDelete.
    for (int pass = 1; pass <= 6; pass++) {
        _ksPfMiscDeletePass();
        sweepToolkit();
        EXPECT_EQ(spy.seen.count(g), 0u) << pass;
        EXPECT_EQ(_ksPfMiscPending(), 1) << pass;
    }
    // The seventh pass empties the queue, and the sweep after it performs the toolkit delete that
    // the spy records.
    _ksPfMiscDeletePass();
    EXPECT_EQ(_ksPfMiscPending(), 0);
    sweepToolkit();
    EXPECT_EQ(spy.seen.count(g), 1u);
}

TEST(BoundingSpheres, AroundGeometryBoxes)
{
    pfGeode *a = geode({tris(floats({0, 0, 0, 2, 0, 0, 0, 2, 0}), 1)});
    pfGroup *g = group({a, pfNewGeode()});
    _pfBox box;
    // The triangle's box runs from (0,0,0) to (2,2,0), and the empty geode adds nothing to it.
    _ksSetBSpheres(reinterpret_cast<pfNode *>(g), &box);
    EXPECT_EQ(box.max[0], 2.0f);
    _pfSphere s;
    EXPECT_EQ(pfGetNodeBSphere(g, &s), PFBOUND_STATIC);
    // The sphere is centred on the box, (1,1,0), and its radius is half of the diagonal √8, which
    // is √2.
    EXPECT_EQ(s.center[0], 1.0f);
    EXPECT_FLOAT_EQ(s.radius, sqrtf(2.0f));
    pfDelete(g);
}

} // namespace
