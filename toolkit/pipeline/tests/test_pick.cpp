// Picking through a channel: nearest and sorted hits, the point in the
// viewport, prepared subtrees, the cylinder, reuse of the result array,
// hits under transforms, and picks of two processes at once.
#include <gtest/gtest.h>

#include "arenas.h"
#include "hit.h"
#include "isector.h"
#include "node.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "pftest.h"
#include "pick.h"
#include "prgeoset.h"
#include "prmem.h"
#include "stagetest.h"

#include <atomic>
#include <cmath>
#include <sched.h>
#include <unistd.h>

namespace {

// A square in the plane y = cy around x = cx, z = cz. The centre is kept
// off the diagonal the two triangles share, so a ray through it meets one
// triangle, not both.
pfGeoSet *quad(float cx, float cy, float cz = 0.0f, float h = 1.0f)
{
    pfGeoSet *g = pfNewGSet(_pfSharedArena);
    auto *v = static_cast<pfVec3 *>(pfMalloc(6 * sizeof(pfVec3), _pfSharedArena));
    const float x = cx + 0.3f;
    v[0].set(x - h, cy, cz - h);
    v[1].set(x + h, cy, cz - h);
    v[2].set(x + h, cy, cz + h);
    v[3].set(x - h, cy, cz - h);
    v[4].set(x + h, cy, cz + h);
    v[5].set(x - h, cy, cz + h);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, 2);
    return g;
}

void *geode(float cx, float cy, float cz = 0.0f)
{
    void *n = pfNewGeode();
    pfAddGSet(n, quad(cx, cy, cz));
    return n;
}

constexpr int Prims = PFSEG_PRIMS;
constexpr int All = PFPK_M_ALL | PFSEG_PRIMS;

struct Pick : ::testing::Test {
    pfChannel *c = pfNewChan(pftest::newPipe());
    void *scene = pfNewScene();

    void *add(void *node)
    {
        pfAddChild(scene, node);
        return node;
    }
    void show(bool prepared = true)
    {
        if (prepared)
            pfNodePickSetup(scene);
        pfChanScene(c, scene);
    }
};

TEST_F(Pick, NearestOrEveryHitSortedByDistance)
{
    add(geode(0, 20));
    add(geode(0, 10));
    show();
    struct Case {
        int mode;
        int count;
        float firstY, secondY;
    } cases[] = {
        {All, 2, 10, 20},
        {Prims, 1, 10, -1},
    };
    for (const Case &k : cases) {
        pfHit **hits = nullptr;
        ASSERT_EQ(pfChanPick(c, k.mode, 0.5f, 0.5f, 0.0f, &hits), k.count) << std::hex << k.mode;
        ASSERT_NE(hits, nullptr);
        EXPECT_NEAR(hits[0]->point[1], k.firstY, 1e-3f);
        EXPECT_NEAR(hits[0]->point[0], 0.0f, 1e-3f) << "along the line of sight";
        if (k.count > 1) {
            EXPECT_NEAR(hits[1]->point[1], k.secondY, 1e-3f);
        }
    }
}

TEST_F(Pick, OnlyPreparedSubtreesAreHit)
{
    void *g = add(geode(0, 10));
    // A subtree whose intersection mask lacks the pick bit.
    pfNodeTravMask(g, PFTRAV_ISECT, 0x1, PFTRAV_SELF, PF_SET);
    show(false);
    for (int mode : {All, Prims}) {
        pfHit **hits = reinterpret_cast<pfHit **>(&hits);
        EXPECT_EQ(pfChanPick(c, mode, 0.5f, 0.5f, 0.0f, &hits), 0);
        EXPECT_EQ(hits, nullptr);
    }
    pfNodePickSetup(scene);
    EXPECT_EQ(pfGetNodeTravMask(g, PFTRAV_ISECT), 0x80000001u);
    pfHit **hits = nullptr;
    EXPECT_EQ(pfChanPick(c, All, 0.5f, 0.5f, 0.0f, &hits), 1);
}

TEST_F(Pick, TheEdgeOfAWideViewPicksFortyFiveDegreesToTheRight)
{
    add(geode(0, 10));  // on the axis
    add(geode(10, 10)); // 45 degrees to the right
    show();
    pfChanFOV(c, 90.0f, 90.0f);
    pfHit **hits = nullptr;
    ASSERT_EQ(pfChanPick(c, All, 1.0f, 0.5f, 0.0f, &hits), 1);
    EXPECT_NEAR(hits[0]->point[0], 10.0f, 1e-3f);
    EXPECT_NEAR(hits[0]->point[1], 10.0f, 1e-3f);
    // The top edge, 45 degrees up.
    add(geode(0, 10, 10));
    ASSERT_EQ(pfChanPick(c, All, 0.5f, 1.0f, 0.0f, &hits), 1);
    EXPECT_NEAR(hits[0]->point[2], 10.0f, 1e-3f);
    // Turning the view turns the pick: a heading of -45 looks at the quad
    // on the right through the middle of the viewport.
    pfVec3 at(0, 0, 0), hpr(-45, 0, 0);
    pfChanView(c, at, hpr);
    ASSERT_EQ(pfChanPick(c, All, 0.5f, 0.5f, 0.0f, &hits), 1);
    EXPECT_NEAR(hits[0]->point[0], 10.0f, 1e-3f);
}

int seenMode = -1;
float seenRadius = -1.0f;
int noteIsector(pfTraverser *trav, void *)
{
    auto *is = static_cast<pfIsector *>(trav);
    seenMode = is->mode;
    seenRadius = is->curCylinder() ? is->curCylinder()->radius : 0.0f;
    return PFTRAV_CONT;
}

TEST_F(Pick, ARadiusAddsTheCylinder)
{
    add(geode(0, 10));
    show();
    pfNodeTravFuncs(scene, PFTRAV_ISECT, noteIsector, nullptr);
    pfHit **hits = nullptr;
    pfChanPick(c, Prims, 0.5f, 0.5f, 0.0f, &hits);
    EXPECT_EQ(seenMode & PFPK_M_CYLINDER, 0);
    EXPECT_EQ(seenRadius, 0.0f);
    pfChanPick(c, Prims, 0.5f, 0.5f, 2.0f, &hits);
    EXPECT_EQ(seenMode & PFPK_M_CYLINDER, PFPK_M_CYLINDER);
    EXPECT_EQ(seenRadius, 2.0f);
}

TEST_F(Pick, APickReusesTheResultArrayOfTheLastOne)
{
    add(geode(0, 10));
    add(geode(0, 20));
    show();
    pfHit **first = nullptr, **second = nullptr;
    ASSERT_EQ(pfChanPick(c, All, 0.5f, 0.5f, 0.0f, &first), 2);
    pfHit *hit0 = first[0];
    ASSERT_EQ(pfChanPick(c, All, 0.5f, 0.5f, 0.0f, &second), 2);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second[0], hit0) << "the pool is reused from the start";
    ASSERT_EQ(pfChanPick(c, Prims, 0.5f, 0.5f, 0.0f, &second), 1);
    EXPECT_EQ(first, second);
}

// A hit's point is in the coordinates of the geometry it hit; the sort
// compares world distances.
TEST_F(Pick, HitsUnderATransformSortByTheirWorldDistance)
{
    void *dcs = pfNewDCS();
    pfDCSTrans(dcs, 0.0f, 20.0f, 0.0f);
    pfAddChild(dcs, geode(0, 0)); // world y = 20, local y = 0
    add(dcs);
    add(geode(0, 10));
    show();
    pfHit **hits = nullptr;
    ASSERT_EQ(pfChanPick(c, All, 0.5f, 0.5f, 0.0f, &hits), 2);
    EXPECT_NEAR(hits[0]->point[1], 10.0f, 1e-3f);
    EXPECT_FALSE(hits[0]->flags & PFHF_XFORM);
    EXPECT_TRUE(hits[1]->flags & PFHF_XFORM);
}

TEST(PickList, EqualDistancesPutTheLatestFirstAndAPointlessHitWarns)
{
    ASSERT_TRUE(_pfPickBegin());
    pfPickList list{};
    list.viewer.set(0, 0, 0);
    pfHit h;
    auto add = [&](float y, uint32_t flags, int tag) {
        h.flags = PFHF_VALID | flags;
        h.point.set(0, y, 0);
        h.triIndex = tag;
        return insertSortedHit(&list, &h);
    };
    add(5, PFHF_POINT, 1);
    add(3, PFHF_POINT, 2);
    add(5, PFHF_POINT, 3);
    add(9, PFHF_POINT, 4);
    pftest::NotifyCapture cap;
    EXPECT_EQ(add(7, 0, 5), 5);
    EXPECT_TRUE(cap.contains("insertSortedHit: no point for pick"));
    pfHit **out = copyPickList(&list);
    ASSERT_NE(out, nullptr);
    std::vector<int> order;
    for (int i = 0; i < 5; i++)
        order.push_back(out[i]->triIndex);
    EXPECT_EQ(order, (std::vector<int>{5, 2, 3, 1, 4}));
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(copyPickList(nullptr), nullptr);
    EXPECT_TRUE(cap.contains("copyPickList: Error - nil pick list"));
}

TEST(PickFlat, NullChannelsAndNodesAreRefused)
{
    pftest::NotifyCapture cap;
    pfHit **hits = nullptr;
    EXPECT_EQ(pfChanPick(nullptr, 0, 0.5f, 0.5f, 0.0f, &hits), -1);
    EXPECT_TRUE(cap.contains("pfChanPick() NULL pfChannel*."));
    EXPECT_EQ(pfChanNodeIsectSegs(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(cap.contains("pfChanNodeIsectSegs() NULL pfChannel*."));
    pfNodePickSetup(nullptr);
    EXPECT_TRUE(cap.contains("pfNodePickSetup() NULL pfNode*."));
}

// Each process picks into storage of its own; the list of storages is
// shared by processes forked after it was made and grows under one lock.
TEST_F(Pick, PicksOfSeveralProcessesAtOnceKeepTheirOwnResults)
{
    add(geode(0, 10));
    add(geode(0, 20));
    add(geode(10, 10));
    show();
    pfChanFOV(c, 90.0f, 90.0f);
    pfHit **hits = nullptr;
    ASSERT_EQ(pfChanPick(c, All, 0.5f, 0.5f, 0.0f, &hits), 2); // the list exists before the forks

    auto *go = new (pfMalloc(sizeof(std::atomic<int>), _pfSharedArena)) std::atomic<int>(0);
    constexpr int Kids = 4;
    pid_t kids[Kids];
    for (int k = 0; k < Kids; k++) {
        fflush(nullptr);
        kids[k] = fork();
        if (kids[k] == 0) {
            while (!go->load())
                sched_yield();
            // Odd children pick the two quads ahead, even ones the one to
            // the right; each checks its answer after letting the others run.
            const bool ahead = k & 1;
            for (int i = 0; i < 300; i++) {
                pfHit **mine = nullptr;
                const int n = pfChanPick(c, All, ahead ? 0.5f : 1.0f, 0.5f, 0.0f, &mine);
                sched_yield();
                if (n != (ahead ? 2 : 1) || !mine)
                    _exit(1);
                if (std::fabs(mine[0]->point[0] - (ahead ? 0.0f : 10.0f)) > 1e-3f)
                    _exit(2);
                if (ahead && std::fabs(mine[1]->point[1] - 20.0f) > 1e-3f)
                    _exit(3);
            }
            _exit(0);
        }
        ASSERT_GT(kids[k], 0);
    }
    go->store(1);
    for (int k = 0; k < Kids; k++)
        EXPECT_EQ(pftest::waitBounded(kids[k], 120), 0) << "child " << k;
    // The parent's own results are untouched.
    EXPECT_NEAR(hits[1]->point[1], 20.0f, 1e-3f);
}

} // namespace
