// Spatial partitions: the attributes and the cost search's cell size, the
// grid walk against a plain group (random segments over a terrain),
// geosets tested once per segment, transforms and sequences intersected
// whole, degenerate geometry, other processes' copies.
#include "geoset.h"
#include "hit.h"
#include "partition.h"
#include "pfscene.h"
#include "pftest.h"
#include "scenetest.h"
#include "sequence.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using pftest::N;

pfPartition *P(void *p)
{
    return static_cast<pfPartition *>(p);
}

// A quad in the plane z = h over [x0, x1] x [y0, y1], facing up.
pfGeoSet *flatQuad(float x0, float y0, float x1, float y1, float h)
{
    pfGeoSet *g = pfNewGSet(_pfSharedArena);
    auto *v = static_cast<pfVec3 *>(pfMalloc(6 * sizeof(pfVec3), _pfSharedArena));
    v[0].set(x0, y0, h);
    v[1].set(x1, y0, h);
    v[2].set(x1, y1, h);
    v[3].set(x0, y0, h);
    v[4].set(x1, y1, h);
    v[5].set(x0, y1, h);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, 2);
    return g;
}

// A terrain of n x n unit quads at varying heights, one geoset each.
void *terrain(int n)
{
    void *geode = pfNewGeode();
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            pfAddGSet(geode, flatQuad(static_cast<float>(i), static_cast<float>(j), static_cast<float>(i + 1),
                                      static_cast<float>(j + 1), 0.25f * static_cast<float>((i * 7 + j * 3) % 5)));
    return geode;
}

_pfSegSet oneSeg(const pfVec3 &from, const pfVec3 &to, int mode = PFSEG_PRIMS)
{
    _pfSegSet set;
    memset(static_cast<void *>(&set), 0, sizeof set);
    set.mode = mode;
    set.isectMask = 0xffffffffu;
    set.activeMask = 1;
    pfVec3 d;
    pfSubVec3(d, to, from);
    set.segs[0].length = pfLengthVec3(d);
    pfNormalizeVec3(d);
    set.segs[0].pos = from;
    set.segs[0].dir = d;
    return set;
}

struct Hit {
    int count;
    pfVec3 point;
    pfGeoSet *gset;
    pfMatrix xform;
};

Hit isect(void *node, const _pfSegSet &s)
{
    _pfSegSet set = s;
    pfHit **hits[32] = {};
    Hit h{pfNodeIsectSegs(node, &set, hits), pfVec3(0, 0, 0), nullptr, pfMatrix()};
    h.xform.makeIdent();
    if (h.count > 0 && hits[0]) {
        h.point = hits[0][0]->point;
        h.gset = hits[0][0]->gset;
        if (hits[0][0]->flags & PFHF_XFORM)
            h.xform = hits[0][0]->xform;
    }
    return h;
}

TEST(Partition, Attributes)
{
    void *p = pfNewPart();
    for (int a : {1, 2, 3})
        EXPECT_EQ(pfGetPartAttr(p, a), 0.0f);
    EXPECT_EQ(pfGetPartAttr(p, 4), -1.0f);
    EXPECT_EQ(pfGetPartType(p), 0);
    pfPartAttr(p, 3, 2.0f);
    pfPartAttr(p, 9, 2.0f);
    EXPECT_EQ(pfGetPartAttr(p, 3), 2.0f);
    pfAddChild(p, terrain(4));
    pfBuildPart(p, 2);
    EXPECT_EQ(pfGetPartAttr(p, 3), 0.5f) << "the build resets the exponent";
}

// Equal smallest and largest sizes leave one size to choose; each axis
// still aligns its grid to the geometry.
TEST(Partition, AFixedCellSize)
{
    void *p = pfNewPart();
    pfAddChild(p, terrain(8));
    pfPartAttr(p, 1, 2.0f);
    pfPartAttr(p, 2, 2.0f);
    pfBuildPart(p, 2);
    const _pfPartGrid *g = P(p)->pf_getGrid();
    ASSERT_NE(g, nullptr);
    for (int a = 0; a < 2; a++) {
        EXPECT_EQ(g->size[a], 2.0f) << a;
        EXPECT_LE(g->origin[a], 0.0f) << a;
        EXPECT_GE(g->origin[a] + 2.0f * static_cast<float>(g->count[a]), 8.0f) << a;
        EXPECT_EQ(g->origin[a], floorf(g->origin[a])) << "aligned to the quads' edges";
    }
    EXPECT_EQ(g->numPairs, 64);
}

// Random segments over a terrain give the same hits through the grid, with
// the grid bypassed and through a plain group.
TEST(Partition, TheGridWalkFindsWhatAGroupFinds)
{
    void *geode = terrain(12);
    void *part = pfNewPart(), *group = pfNewGroup();
    pfAddChild(part, geode);
    pfAddChild(group, geode);
    pfBuildPart(part, 2);
    const _pfPartGrid *g = P(part)->pf_getGrid();
    ASSERT_NE(g, nullptr);
    ASSERT_GT(g->count[0], 1);
    uint32_t seed = 12345;
    auto rnd = [&seed](float lo, float hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * static_cast<float>((seed >> 8) & 0xffff) / 65535.0f;
    };
    int hits = 0;
    for (int k = 0; k < 300; k++) {
        const pfVec3 from(rnd(-3, 15), rnd(-3, 15), rnd(0.5f, 3));
        const pfVec3 to(rnd(-3, 15), rnd(-3, 15), rnd(-2, 0.5f));
        const _pfSegSet s = oneSeg(from, to);
        const Hit a = isect(part, s);
        const Hit b = isect(part, oneSeg(from, to, PFSEG_PRIMS | PFPART_ISECT_BYPASS));
        const Hit c = isect(group, s);
        ASSERT_EQ(a.count, c.count) << "segment " << k;
        ASSERT_EQ(b.count, c.count) << "segment " << k;
        if (c.count) {
            hits++;
            EXPECT_EQ(a.gset, c.gset) << "segment " << k;
            EXPECT_EQ(b.gset, c.gset) << "segment " << k;
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(a.point[i], c.point[i], 1e-4f) << "segment " << k;
        }
    }
    EXPECT_GT(hits, 50) << "the segments must reach the terrain";
    // Straight down: one cell, the one under the foot.
    const Hit down = isect(part, oneSeg(pfVec3(3.5f, 4.5f, 5), pfVec3(3.5f, 4.5f, -5)));
    const Hit want = isect(group, oneSeg(pfVec3(3.5f, 4.5f, 5), pfVec3(3.5f, 4.5f, -5)));
    ASSERT_EQ(down.count, 1);
    EXPECT_EQ(down.gset, want.gset);
}

int tests;
int countTests(pfTraverser *, void *)
{
    tests++;
    return PFTRAV_CONT;
}

// A geoset filed in three cells along a segment is tried once.
TEST(Partition, AGeosetIsTriedOncePerSegment)
{
    void *ground = terrain(10);
    void *strip = pfNewGeode();
    pfAddGSet(strip, flatQuad(2.1f, 0.2f, 4.9f, 0.8f, 2.0f));
    void *p = pfNewPart();
    pfAddChild(p, ground);
    pfAddChild(p, strip);
    pfPartAttr(p, 1, 1.0f);
    pfPartAttr(p, 2, 1.0f);
    pfBuildPart(p, 2);
    pfNodeTravFuncs(strip, PFTRAV_ISECT, countTests, nullptr);
    tests = 0;
    // Along x through the strip's three cells, crossing it at x = 3.5.
    const Hit h = isect(p, oneSeg(pfVec3(0, 0.5f, 4), pfVec3(7, 0.5f, 0)));
    EXPECT_EQ(tests, 1);
    ASSERT_EQ(h.count, 1);
    EXPECT_EQ(h.gset, pfGetGSet(strip, 0));
}

// Transforms and sequences are kept aside and intersected whole: their
// geometry is found with their own transform, or only as shown.
TEST(Partition, SpecialNodesAreIntersectedWhole)
{
    void *p = pfNewPart();
    pfAddChild(p, terrain(6));
    void *dcs = pfNewDCS();
    pfDCSTrans(dcs, 0, 0, 3);
    void *lifted = pftest::geodeWith(flatQuad(1, 1, 2, 2, 0));
    pfAddChild(dcs, lifted);
    pfAddChild(p, dcs);
    void *seq = pfNewSeq();
    void *shown = pftest::geodeWith(flatQuad(4, 4, 5, 5, 4));
    void *hidden = pftest::geodeWith(flatQuad(4, 1, 5, 2, 4));
    pfAddChild(seq, hidden);
    pfAddChild(seq, shown);
    pfSeqInterval(seq, PFSEQ_CYCLE, 1, 1);
    pfSeqMode(seq, PFSEQ_START);
    pfAddChild(p, seq);
    static_cast<pfSequence *>(seq)->pf_doFrame(1.0);
    pfBuildPart(p, 2);
    ASSERT_EQ(P(p)->pf_getGrid()->numSpecial, 2);

    Hit h = isect(p, oneSeg(pfVec3(1.5f, 1.5f, 10), pfVec3(1.5f, 1.5f, -10)));
    ASSERT_EQ(h.count, 1);
    EXPECT_EQ(h.gset, pfGetGSet(lifted, 0)) << "the transformed quad, above the terrain";
    EXPECT_EQ(h.xform[3][2], 3.0f);
    h = isect(p, oneSeg(pfVec3(4.5f, 4.5f, 10), pfVec3(4.5f, 4.5f, -10)));
    EXPECT_EQ(h.gset, pfGetGSet(shown, 0));
    h = isect(p, oneSeg(pfVec3(4.5f, 1.5f, 10), pfVec3(4.5f, 1.5f, -10)));
    EXPECT_NE(h.gset, pfGetGSet(hidden, 0)) << "the sequence's hidden child";
}

// Geometry with no extent to divide (all in one plane across x) gives no
// grid; the partition then intersects as a group.
TEST(Partition, DegenerateGeometryFallsBackToTheGroup)
{
    // A wall in the plane x = 0: nothing to divide along x.
    pfGeoSet *wall = pfNewGSet(_pfSharedArena);
    auto *v = static_cast<pfVec3 *>(pfMalloc(3 * sizeof(pfVec3), _pfSharedArena));
    v[0].set(0, -1, -1);
    v[1].set(0, 1, -1);
    v[2].set(0, 0, 1);
    pfGSetAttr(wall, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    pfGSetPrimType(wall, PFGS_TRIS);
    pfGSetNumPrims(wall, 1);
    void *p = pfNewPart();
    pfAddChild(p, pftest::geodeWith(wall));
    pfBuildPart(p, 2);
    const _pfPartGrid *g = P(p)->pf_getGrid();
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->empty());
    const Hit h = isect(p, oneSeg(pfVec3(-5, 0, 0), pfVec3(5, 0, 0)));
    EXPECT_EQ(h.count, 1);
    EXPECT_EQ(h.gset, wall);
}

TEST(Partition, TwoBuildsAreIndependent)
{
    void *a = pfNewPart(), *b = pfNewPart();
    pfAddChild(a, terrain(4));
    void *far = pfNewGeode();
    pfAddGSet(far, flatQuad(100, 100, 110, 110, 0));
    pfAddGSet(far, flatQuad(110, 100, 120, 110, 0));
    pfAddChild(b, far);
    pfBuildPart(a, 2);
    const _pfPartGrid ga = *P(a)->pf_getGrid();
    pfBuildPart(b, 2);
    pfBuildPart(a, 2);
    const _pfPartGrid *again = P(a)->pf_getGrid();
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(again->origin[k], ga.origin[k]);
        EXPECT_EQ(again->size[k], ga.size[k]);
        EXPECT_GE(P(b)->pf_getGrid()->origin[k], 99.0f);
    }
}

// Another process's copy holds the same grid, cells and special nodes;
// a geode that has gone since the build is skipped.
TEST(Partition, CopiesCarryTheGrid)
{
    void *p = pfNewPart();
    void *geode = terrain(6);
    pfAddChild(p, geode);
    pfBuildPart(p, 2);
    pftest::cleanForFrame(p);
    pftest::handOff();
    auto *copy = pftest::copyOf<pfPartition>(p);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->pf_getGrid(), P(p)->pf_getGrid());
    pfBuffer *saved = _pfCurrentBuffer;
    _pfCurrentBuffer = pftest::downstream();
    const Hit h = isect(p, oneSeg(pfVec3(2.5f, 2.5f, 5), pfVec3(2.5f, 2.5f, -5)));
    _pfCurrentBuffer = saved;
    EXPECT_EQ(h.count, 1);
    // A rebuild reaches the copy at the next hand-off.
    pfPartAttr(p, 1, 3.0f);
    pfPartAttr(p, 2, 3.0f);
    pfBuildPart(p, 2);
    EXPECT_NE(copy->pf_getGrid(), P(p)->pf_getGrid());
    pftest::handOff();
    EXPECT_EQ(copy->pf_getGrid(), P(p)->pf_getGrid());

    pfRemoveChild(p, geode);
    pftest::handOff();
    pftest::sweepAll();
    const Hit gone = isect(p, oneSeg(pfVec3(2.5f, 2.5f, 5), pfVec3(2.5f, 2.5f, -5)));
    EXPECT_EQ(gone.count, 0);
}

} // namespace
