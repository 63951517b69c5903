// Segment intersection below a node: hits, clipping, discriminators,
// callbacks, transforms and paths.
#include "geode.h"
#include "group.h"
#include "hit.h"
#include "isector.h"
#include "list.h"
#include "notify.h"
#include "pfscene.h"
#include "pftest.h"
#include "scenetest.h"
#include "traverser.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_isect {

namespace {

using pftest::N;

using pftest::segment;
using pftest::segSet;

const pfHit *hitOf(pfHit **hits[], int i)
{
    return hits[i] ? hits[i][0] : nullptr;
}

const _pfSeg up = segment(0.0f, -5.0f, 0.0f, 0.0f, 1.0f, 0.0f, 10.0f);

TEST(Isect, ASegmentMeetsTheQuadWhereItCrossesIt)
{
    void *geode = pftest::geodeWith(pftest::makeQuad());
    pfNodeName(geode, "isect-quad");
    _pfSegSet set = segSet({up});
    pfHit **hits[32] = {};
    EXPECT_EQ(pfNodeIsectSegs(geode, &set, hits), 1);
    const pfHit *h = hitOf(hits, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->flags & PFHF_VALID);
    EXPECT_NEAR(h->point[0], 0.0f, 1e-5f);
    EXPECT_NEAR(h->point[1], 0.0f, 1e-5f);
    EXPECT_EQ(static_cast<void *>(h->node), geode);
    EXPECT_STREQ(h->nodeName, "isect-quad");
    EXPECT_FALSE(h->flags & PFHF_XFORM);
    EXPECT_EQ(hits[1], nullptr) << "nothing past the highest active segment is touched";
}

TEST(Isect, EmptyMasksAndMissesGiveNothing)
{
    void *geode = pftest::geodeWith(pftest::makeQuad());
    _pfSegSet set = segSet({up});
    set.activeMask = 0;
    pfHit **hits[32] = {};
    EXPECT_EQ(pfNodeIsectSegs(geode, &set, hits), 0);

    // Two segments, one passing beside the quad: one result, and the
    // other's record says no hit.
    set = segSet({segment(5.0f, -5.0f, 0.0f, 0.0f, 1.0f, 0.0f, 10.0f), up});
    EXPECT_EQ(pfNodeIsectSegs(geode, &set, hits), 1);
    ASSERT_NE(hitOf(hits, 0), nullptr);
    EXPECT_EQ(hitOf(hits, 0)->flags, 0u);
    EXPECT_TRUE(hitOf(hits, 1)->flags & PFHF_VALID);

    // A node whose mask shares nothing with the set's is skipped.
    set = segSet({up});
    set.isectMask = 0x2;
    pfNodeTravMask(geode, PFTRAV_ISECT, 0x1, PFTRAV_SELF, PF_SET);
    EXPECT_EQ(pfNodeIsectSegs(geode, &set, hits), 0);
    // A segment too short to have a direction never hits.
    set = segSet({segment(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1e-21f)});
    pfNodeTravMask(geode, PFTRAV_ISECT, 0xffffffffu, PFTRAV_SELF, PF_SET);
    EXPECT_EQ(pfNodeIsectSegs(geode, &set, hits), 0);
}

// Hits on the leaves' bounding spheres instead of their geometry; the
// quad's sphere has radius sqrt(2) about the origin.
TEST(Isect, SphereHitsReportEntryAndExitPoints)
{
    void *geode = pftest::geodeWith(pftest::makeQuad());
    const float r = std::sqrt(2.0f);
    struct Case {
        const char *what;
        _pfSeg seg;
        int mode;
        int hit;
        float y;
    } cases[] = {
        {"from outside: the entry", up, 0x100, 1, -r},
        {"starting inside: only the exit", segment(0, 0, 0, 0, 1, 0, 10), 0x100, 1, r},
        {"no entries", up, 0x100 | 0x10, 1, r},
        {"no entries nor exits", up, 0x100 | 0x10 | 0x8, 0, 0},
    };
    for (const Case &c : cases) {
        _pfSegSet set = segSet({c.seg}, c.mode);
        pfHit **hits[32];
        EXPECT_EQ(pfNodeIsectSegs(geode, &set, hits), c.hit) << c.what;
        if (c.hit) {
            EXPECT_NEAR(hitOf(hits, 0)->point[1], c.y, 1e-5f) << c.what;
        }
    }
    // Normals point out of the sphere.
    _pfSegSet set = segSet({up}, 0x100 | PFSEG_NORMALS);
    pfHit **hits[32];
    pfNodeIsectSegs(geode, &set, hits);
    EXPECT_TRUE(hitOf(hits, 0)->flags & PFHF_NORMAL);
    EXPECT_NEAR(hitOf(hits, 0)->normal[1], -1.0f, 1e-5f);
}

int answer;
int discCalls;
int discriminate(pfHit *)
{
    discCalls++;
    return answer;
}

// Later hits can only be nearer: each accepted hit clips its segment, also
// across the geosets of one geode, whatever their order.
TEST(Isect, DiscriminatorsIgnoreOrClipAtAHit)
{
    for (int farFirst = 0; farFirst < 2; farFirst++) {
        void *geode = pfNewGeode();
        pfGeoSet *nearQuad = pftest::makeQuad(0.0f, 0.0f), *farQuad = pftest::makeQuad(0.0f, 2.0f);
        pfAddGSet(geode, farFirst ? farQuad : nearQuad);
        pfAddGSet(geode, farFirst ? nearQuad : farQuad);
        struct Case {
            const char *what;
            int disc; // -1: no discriminator
            int hit;
            float y;
        } cases[] = {
            {"without a discriminator: the nearest", -1, 1, 0.0f},
            {"clipping the end: the nearest", PFSEG_CUT_END, 1, 0.0f},
            {"ignoring every hit", PFSEG_REJECT, 0, 0.0f},
            {"clipping the start: the far side", PFSEG_CUT_START, 1, 2.0f},
        };
        for (const Case &c : cases) {
            _pfSegSet set = segSet({up});
            if (c.disc >= 0) {
                answer = c.disc;
                set.discriminator = discriminate;
            }
            pfHit **hits[32];
            EXPECT_EQ(pfNodeIsectSegs(geode, &set, hits), c.hit) << c.what << farFirst;
            if (c.hit) {
                EXPECT_NEAR(hitOf(hits, 0)->point[1], c.y, 1e-5f) << c.what << farFirst;
            }
        }
    }
}

std::vector<std::string> visits;
int preAnswer;
int isectPre(pfTraverser *trav, void *)
{
    visits.push_back(std::string(N(trav->node)->getName()) + ":" + std::to_string(pfGetTravIndex(trav)));
    return N(trav->node)->getName()[0] == 'b' ? preAnswer : PFTRAV_CONT;
}

TEST(Isect, PreFunctionsPruneOrEndTheIntersection)
{
    void *root = pfNewGroup(), *a = pftest::geodeWith(pftest::makeQuad(0.0f, 0.0f)),
         *b = pftest::geodeWith(pftest::makeQuad(0.0f, 1.0f)), *c = pftest::geodeWith(pftest::makeQuad(0.0f, 2.0f));
    pfNodeName(root, "root");
    pfNodeName(a, "a");
    pfNodeName(b, "b");
    pfNodeName(c, "c");
    for (void *n : {a, b, c})
        pfAddChild(root, n);
    for (void *n : {root, a, b, c})
        pfNodeTravFuncs(n, PFTRAV_ISECT, isectPre, nullptr);
    // A segment from above, so the geodes are met in the order c, b, a but
    // visited a, b, c: what ends the walk decides the result.
    const _pfSeg down = segment(0.0f, 5.0f, 0.0f, 0.0f, -1.0f, 0.0f, 10.0f);
    struct Case {
        int answer;
        float y;
        std::vector<std::string> visited;
    } cases[] = {
        {PFTRAV_CONT, 2.0f, {"root:-1", "a:0", "b:1", "c:2"}},
        {PFTRAV_PRUNE, 2.0f, {"root:-1", "a:0", "b:1", "c:2"}},
        {PFTRAV_TERM, 0.0f, {"root:-1", "a:0", "b:1"}},
    };
    for (const Case &k : cases) {
        visits.clear();
        preAnswer = k.answer;
        _pfSegSet set = segSet({down});
        pfHit **hits[32];
        EXPECT_EQ(pfNodeIsectSegs(root, &set, hits), 1) << k.answer;
        EXPECT_NEAR(hitOf(hits, 0)->point[1], k.y, 1e-5f) << k.answer;
        EXPECT_EQ(visits, k.visited) << k.answer;
    }
}

std::vector<std::string> discOrder;
int recordDisc(pfHit *hit)
{
    discOrder.push_back(hit->nodeName ? hit->nodeName : "?");
    return 0; // go on, no clipping: every hit is seen
}

// A transform carries the segments into its coordinates, and its children
// are visited from the last to the first.
TEST(Isect, TransformsCarryTheSegmentsAndVisitChildrenInReverse)
{
    void *dcs = pfNewDCS();
    void *a = pftest::geodeWith(pftest::makeQuad(0.0f, 0.0f)), *b = pftest::geodeWith(pftest::makeQuad(0.0f, 1.0f));
    pfNodeName(a, "first");
    pfNodeName(b, "second");
    pfAddChild(dcs, a);
    pfAddChild(dcs, b);
    pfDCSTrans(dcs, 0.0f, 3.0f, 0.0f);
    pfDCSScale(dcs, 2.0f);
    _pfSegSet set = segSet({up}, PFSEG_PRIMS | 0x200);
    pfHit **hits[32];
    EXPECT_EQ(pfNodeIsectSegs(dcs, &set, hits), 1);
    const pfHit *h = hitOf(hits, 0);
    // In the geode's coordinates: world y = 3 + 2·local y; the nearest is
    // the quad at local y 0 (world 3).
    EXPECT_NEAR(h->point[1], 0.0f, 1e-5f);
    EXPECT_TRUE(h->flags & PFHF_XFORM);
    pfVec3 world;
    pfXformPt3(world, h->point, h->xform);
    EXPECT_NEAR(world[1], 3.0f, 1e-5f);
    ASSERT_NE(h->path, nullptr);
    ASSERT_EQ(h->path->getNum(), 2);
    EXPECT_EQ(h->path->get(0), dcs);
    EXPECT_EQ(h->path->get(1), a);

    discOrder.clear();
    // Off the quads' diagonals, so each quad gives one triangle hit.
    set = segSet({segment(0.3f, -5.0f, 0.6f, 0.0f, 1.0f, 0.0f, 10.0f)});
    set.discriminator = recordDisc;
    pfNodeIsectSegs(dcs, &set, hits);
    EXPECT_EQ(discOrder, (std::vector<std::string>{"second", "first"}));
    discOrder.clear();
    void *group = pfNewGroup();
    pfAddChild(group, a);
    pfAddChild(group, b);
    pfNodeIsectSegs(group, &set, hits);
    EXPECT_EQ(discOrder, (std::vector<std::string>{"first", "second"}));
}

TEST(Isect, AMatrixArgumentEqualsSegmentsCarriedByHand)
{
    void *geode = pftest::geodeWith(pftest::makeQuad());
    pfMatrix place;
    place.makeRot(30.0f, 0.0f, 0.0f, 1.0f);
    place.postTrans(place, 1.0f, 2.0f, 0.0f);
    const _pfSeg seg = segment(0.5f, -5.0f, 0.2f, 0.1f, 1.0f, 0.0f, 20.0f);
    _pfSegSet set = segSet({seg});
    pfHit **hits[32];
    ASSERT_EQ(N(geode)->pf_isect(&set, hits, nullptr, &place), 1);
    pfVec3 viaMatrix = hitOf(hits, 0)->point;

    pfMatrix inv;
    inv.invertAff(place);
    _pfSeg carried = seg;
    pfXformPt3(carried.pos, seg.pos, inv);
    pfXformVec3(carried.dir, seg.dir, inv);
    carried.length = seg.length * pfNormalizeVec3(carried.dir);
    set = segSet({carried});
    ASSERT_EQ(pfNodeIsectSegs(geode, &set, hits), 1);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(hitOf(hits, 0)->point[k], viaMatrix[k], 1e-4f) << k;
}

// Past the stacks' depth the intersection stops instead of going on with
// stacks out of step.
TEST(Isect, AHierarchyDeeperThanTheStacksStops)
{
    void *top = pfNewGroup(), *at = top;
    for (int i = 0; i < 300; i++) {
        void *g = pfNewGroup();
        pfAddChild(at, g);
        at = g;
    }
    pfAddChild(at, pftest::geodeWith(pftest::makeQuad()));
    _pfSegSet set = segSet({up});
    pfHit **hits[32];
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfNodeIsectSegs(top, &set, hits), 0);
    EXPECT_TRUE(cap.contains("pfIsector:: active stack overflow.  Hierarchy deeper than 256"));
    EXPECT_FALSE(cap.contains("pfIsector:: emtpy active stack.  Hierarchy deeper than 256"));
}

} // namespace

} // namespace test_isect
