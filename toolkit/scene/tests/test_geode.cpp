// Geometry leaves: the geoset list, bounds, masks, flattening and the
// geoset intersection.
#include "geode.h"
#include "geoset.h"
#include "hit.h"
#include "isector.h"
#include "notify.h"
#include "pfscene.h"
#include "pftest.h"
#include "scenetest.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using pftest::N;

// Collects a geode's geosets in list order, one pfGetGSet call per index below pfGetNumGSets, so a
// test can compare the whole list, duplicates included, against one vector.
std::vector<pfGeoSet *> gsetsOf(void *geode)
{
    std::vector<pfGeoSet *> v;
    for (int i = 0; i < pfGetNumGSets(geode); i++)
        v.push_back(pfGetGSet(geode, i));
    return v;
}

TEST(Geode, TheGeosetListHoldsReferences)
{
    void *geode = pfNewGeode();
    pfGeoSet *a = pftest::makeQuad(), *b = pftest::makeQuad(3.0f);
    // Captures notifications from here on, so the six refused calls below can be matched to their
    // messages in order; each returns -1 and leaves the list empty.
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfAddGSet(geode, nullptr), -1);
    EXPECT_EQ(pfInsertGSet(geode, 0, nullptr), -1);
    EXPECT_EQ(pfReplaceGSet(geode, nullptr, a), -1);
    EXPECT_EQ(pfReplaceGSet(geode, a, nullptr), -1);
    EXPECT_EQ(pfRemoveGSet(geode, nullptr), -1);
    // On an empty list index 1 is past the count 0, so it is refused; index 0 equals the count
    // and, below, appends.
    EXPECT_EQ(pfInsertGSet(geode, 1, a), -1);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfAddGSet(): Bad pfGeoSet.\n", "pfInsertGSet(): Bad pfGeoSet.\n",
                                                     "pfReplaceGSet() Bad old pfGeoSet 0x0.",
                                                     "pfReplaceGSet() Bad new pfGeoSet 0x0.",
                                                     "pfRemoveGSet(): Bad pfGeoSet.\n", "pfInsertGSet: Bad index 1."}));
    EXPECT_EQ(pfInsertGSet(geode, 0, a), 1); // at the count: appended
    EXPECT_EQ(pfAddGSet(geode, b), 1);
    // A geoset already in the list is stored again, so a fills two slots and its reference count
    // is 2, one per slot.
    EXPECT_EQ(pfAddGSet(geode, a), 1);
    EXPECT_EQ(gsetsOf(geode), (std::vector<pfGeoSet *>{a, b, a}));
    EXPECT_EQ(pfGetRef(a), 2);
    // Replacing a geoset by itself never lets its count reach 0.
    EXPECT_EQ(pfReplaceGSet(geode, b, b), 1);
    EXPECT_EQ(pfGetRef(b), 1);
    // Only the first occurrence of a is taken out: {a, b, a} becomes {b, a}.
    EXPECT_EQ(pfRemoveGSet(geode, a), 1);
    EXPECT_EQ(gsetsOf(geode), (std::vector<pfGeoSet *>{b, a}));
    // A geoset that is not in the list is no error: the call just returns 0.
    EXPECT_EQ(pfRemoveGSet(geode, pftest::makeQuad()), 0);
    // Dropping the last reference deletes nothing.
    EXPECT_EQ(pfRemoveGSet(geode, b), 1);
    EXPECT_EQ(pfGetRef(b), 0);
    EXPECT_NE(pfGetMemory(b), nullptr);
    // Past the count there is nothing to hand out.
    EXPECT_EQ(pfGetGSet(geode, 1), nullptr);
    EXPECT_EQ(pfGetGSet(geode, -1), nullptr);
}

TEST(Geode, TheBoundIsTheSphereAroundTheGeosetsBoxes)
{
    void *geode = pfNewGeode();
    _pfSphere s;
    pfGetNodeBSphere(geode, &s);
    // A geode without geosets reports a negative radius, which marks its bound as empty.
    EXPECT_LT(s.radius, 0.0f);
    pfAddGSet(geode, pftest::makeQuad(-2.0f));
    pfAddGSet(geode, pftest::makeQuad(2.0f));
    pfGetNodeBSphere(geode, &s);
    // The box is x in [-3, 3], y 0, z in [-1, 1].
    EXPECT_NEAR(s.center[0], 0.0f, 1e-5f);
    // Worked: the sphere centred in that box reaches its corner at sqrt(3·3 + 0 + 1·1) = sqrt(10),
    // about 3.162.
    EXPECT_NEAR(s.radius, std::sqrt(10.0f), 1e-4f);
    _pfSphere fixed = s;
    // A static bound is frozen: the quad added at x 20 would widen the box, yet the radius stays
    // sqrt(10).
    pfNodeBSphere(geode, &fixed, PFBOUND_STATIC);
    pfAddGSet(geode, pftest::makeQuad(20.0f));
    pfGetNodeBSphere(geode, &s);
    EXPECT_NEAR(s.radius, std::sqrt(10.0f), 1e-4f);
}

TEST(Geode, TheIntersectionMaskCanComeFromTheGeosets)
{
    void *geode = pfNewGeode();
    pfGeoSet *a = pftest::makeQuad(), *b = pftest::makeQuad();
    pfAddGSet(geode, a);
    pfAddGSet(geode, b);
    pfGSetIsectMask(a, 0x3, PFTRAV_SET_MASK, PF_SET);
    pfGSetIsectMask(b, 0x6, PFTRAV_SET_MASK, PF_SET);
    struct Case {
        int op;
        unsigned want;
    } cases[] = {{PF_SET, 0x6}, {PF_OR, 0x7}, {PF_AND, 0x2}};
    for (const Case &c : cases) {
        // With PFTRAV_SELF | 0x40 the passed mask 0 is ignored and the geosets' masks 0x3 and 0x6
        // are combined by op: PF_SET leaves the last one, 0x6, PF_OR gives 0x7 and PF_AND gives
        // 0x2.
        pfNodeTravMask(geode, PFTRAV_ISECT, 0, PFTRAV_SELF | 0x40, c.op);
        EXPECT_EQ(pfGetNodeTravMask(geode, PFTRAV_ISECT), c.want) << c.op;
    }
    // Set below: the geosets take the mask too.
    pfNodeTravMask(geode, PFTRAV_ISECT, 0x8, PFTRAV_SELF | PFTRAV_DESCEND, PF_SET);
    EXPECT_EQ(a->getIsectMask(), 0x8u);
    EXPECT_EQ(pfGetNodeTravMask(geode, PFTRAV_ISECT), 0x8u);
}

TEST(Geode, FlatteningUnderTwoParentsTransformsACopy)
{
    pfGeoSet *quad = pftest::makeQuad();
    void *leaf = pftest::geodeWith(quad);
    pfMatrix m;
    m.makeTrans(0.0f, 0.0f, 7.0f);
    void *scs = pfNewSCS(m), *other = pfNewGroup();
    pfAddChild(scs, leaf);
    pfAddChild(other, leaf);
    // Flattening folds the SCS's z translation of 7 into the geometry below it; because leaf also
    // sits under other, the SCS gets a copy of leaf, and leaf keeps only the other parent.
    EXPECT_EQ(pfFlatten(scs, 0), 0);
    void *moved = pfGetChild(scs, 0);
    ASSERT_NE(moved, leaf);
    EXPECT_EQ(pfGetNumParents(leaf), 1);
    pfGeoSet *copy = pfGetGSet(moved, 0);
    EXPECT_NE(copy, quad) << "the shared geoset is copied before it is changed";
    void *coords = nullptr;
    unsigned short *index = nullptr;
    quad->getAttrLists(PFGS_COORD3, &coords, &index);
    // The original quad's first corner stays at z -1, while the copy's moves by 7 to 6, and its
    // box top from 1 to 8.
    EXPECT_EQ(static_cast<pfVec3 *>(coords)[0][2], -1.0f);
    copy->getAttrLists(PFGS_COORD3, &coords, &index);
    EXPECT_EQ(static_cast<pfVec3 *>(coords)[0][2], 6.0f);
    _pfBox box;
    pfGetGSetBBox(copy, &box);
    EXPECT_EQ(box.max[2], 8.0f);
    // Without a transform nothing changes.
    void *plain = pftest::geodeWith(pftest::makeQuad());
    EXPECT_EQ(pfFlatten(plain, 0), 0);
    _pfSphere s;
    pfGetNodeBSphere(plain, &s);
    EXPECT_NEAR(s.center[2], 0.0f, 1e-6f);
}

_pfSegSet upSet(void)
{
    // One segment from (0.3, -5, 0.6) along +y for 10 units, off the quad's diagonals so a quad
    // gives one triangle hit, crossing y 0 after 5 units.
    return pftest::segSet({pftest::segment(0.3f, -5.0f, 0.6f, 0.0f, 1.0f, 0.0f, 10.0f)});
}

int ignoreAll(pfHit *)
{
    // Rejects every hit it is shown, so no hit is ever kept.
    return PFSEG_REJECT;
}

TEST(Geode, IgnoredHitsLeaveTheRecordsAndSegmentsAlone)
{
    void *geode = pftest::geodeWith(pftest::makeQuad());
    _pfSegSet set = upSet();
    set.discriminator = ignoreAll;
    pfHit **hits[32];
    EXPECT_EQ(pfNodeIsectSegs(geode, &set, hits), 0);
    // The rejected hit leaves the segment's record with flags 0 and the segment unclipped at
    // length 10.
    EXPECT_EQ(hits[0][0]->flags, 0u);
    EXPECT_EQ(set.segs[0].length, 10.0f);
    void *empty = pfNewGeode();
    set = upSet();
    // A geode with no geosets gives no hits either.
    EXPECT_EQ(pfNodeIsectSegs(empty, &set, hits), 0);
}

// A partition intersects single geosets of a geode; their hits must land in
// the isector's records as a whole-geode intersection's do.
class FirstSetOnly : public pfGeode {
public:
    // Intersects only geoset 0 through pf_isect, so any hit reported must come from that geoset
    // alone.
    int nb_intersect(pfIsector *isector) override { return pf_isect(isector, 0, getGSet(0)); }
};

TEST(Geode, ASingleGeosetsHitsReachTheResults)
{
    auto *g = new FirstSetOnly;
    pfAddGSet(g, pftest::makeQuad(0.0f, 1.0f));
    // Geoset 0 is the quad at y 1 and geoset 1 the one at y 0; the segment from y -5 would meet y
    // 0 first, so a hit at y 1 shows that only geoset 0 was tried.
    pfAddGSet(g, pftest::makeQuad(0.0f, 0.0f));
    pfNodeName(g, "first-set");
    _pfSegSet set = upSet();
    void *user = &set;
    // The set's userData must come back on the hit through getUserData, along with the geode's
    // name.
    set.userData = user;
    pfHit **hits[32];
    EXPECT_EQ(pfNodeIsectSegs(g, &set, hits), 1);
    const pfHit *h = hits[0][0];
    EXPECT_NEAR(h->point[1], 1.0f, 1e-5f) << "only the first geoset was asked";
    EXPECT_STREQ(h->nodeName, "first-set");
    EXPECT_EQ(h->getUserData(), user);
}

TEST(Geode, WritingListsTheGeosets)
{
    void *geode = pftest::geodeWith(pftest::makeQuad());
    const std::string s = pftest::printed(geode);
    // Each geoset prints itself, with the prefix, between two tagged lines.
    EXPECT_NE(s.find("    Num pfGeoSets: 1\n  [1:0]\n      "), std::string::npos) << s;
    EXPECT_NE(s.find("\n  [1:0]\n[0:0]} pfGeode"), std::string::npos) << s;
}

} // namespace
