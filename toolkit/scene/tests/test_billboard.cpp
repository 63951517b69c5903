// Billboards: positions and their growth, the bound that ignores y, the
// refusals, node-level intersection only, flattening, what the other
// processes see, and a billboard that faces an eye beside it (Xvfb).
#include "billboard.h"
#include "geoset.h"
#include "nodedraw.h"
#include "pfscene.h"
#include "sprite.h"

#include <gtest/gtest.h>
#include <cmath>
#include <string>

namespace {

using pftest::N;

bool same(const pfVec3 &a, const pfVec3 &b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

pfBillboard *B(void *bb)
{
    return static_cast<pfBillboard *>(bb);
}

// Two triangles spanning the box (x0, y0, z0)-(x1, y1, z1).
pfGeoSet *boxGSet(float x0, float y0, float z0, float x1, float y1, float z1)
{
    pfGeoSet *g = pfNewGSet(_pfSharedArena);
    auto *v = static_cast<pfVec3 *>(pfMalloc(3 * sizeof(pfVec3), _pfSharedArena));
    v[0].set(x0, y0, z0);
    v[1].set(x1, y1, z0);
    v[2].set(x1, y1, z1);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, 1);
    return g;
}

TEST(Billboard, PositionsGrowByDoubling)
{
    void *bb = pfNewBboard();
    EXPECT_EQ(B(bb)->pf_getPosCapacity(), 1);
    pfBboardPos(bb, 5, pfVec3(1, 2, 3));
    EXPECT_EQ(B(bb)->pf_getPosCapacity(), 8);
    pfVec3 p;
    for (int i = 1; i <= 4; i++) {
        pfGetBboardPos(bb, i, p);
        EXPECT_TRUE(same(p, pfVec3(0, 0, 0))) << i;
    }
    pfGetBboardPos(bb, 5, p);
    EXPECT_TRUE(same(p, pfVec3(1, 2, 3)));

    pftest::NotifyCapture cap;
    p.set(9, 9, 9);
    pfGetBboardPos(bb, 8, p);
    EXPECT_TRUE(same(p, pfVec3(0, 0, 0)));
    pfBboardPos(bb, -1, pfVec3(1, 1, 1));
    EXPECT_EQ(B(bb)->pf_getPosCapacity(), 8);
    ASSERT_EQ(cap.count(), 2u);
    EXPECT_EQ(cap.texts()[0], "pfGetBboardPos() position 8 out of range [0, 8) \n");
    EXPECT_EQ(cap.texts()[1], "pfBboardPos() position -1 out of range [0, 8) \n");
    // A geoset beyond every set position is drawn at the origin.
    EXPECT_TRUE(same(B(bb)->pf_posOf(20), pfVec3(0, 0, 0)));
}

TEST(Billboard, ModesAndTheirRefusals)
{
    void *bb = pfNewBboard();
    EXPECT_EQ(pfGetBboardMode(bb, PFBB_ROT), PFSPRITEROT_AXIAL);
    pfVec3 axis;
    pfGetBboardAxis(bb, axis);
    EXPECT_TRUE(same(axis, pfVec3(0, 0, 1)));
    struct Case {
        int mode, value;
        const char *message; // null: accepted
    } cases[] = {
        {PFBB_ROT, PFSPRITEROT_POINTEYE, nullptr},
        {PFBB_ROT, 20, nullptr},
        {PFBB_ROT, 3, "pfBboardMode() unknown value 3 for PFBB_ROT"},
        {1, 0, "pfBboardMode() unknown mode: 1"},
    };
    for (const Case &c : cases) {
        pfBboardMode(bb, PFBB_ROT, PFSPRITEROT_AXIAL);
        pftest::NotifyCapture cap;
        pfBboardMode(bb, c.mode, c.value);
        if (c.message) {
            ASSERT_EQ(cap.count(), 1u) << c.message;
            EXPECT_EQ(cap.texts()[0], c.message);
            EXPECT_EQ(pfGetBboardMode(bb, PFBB_ROT), PFSPRITEROT_AXIAL);
        } else {
            EXPECT_EQ(cap.count(), 0u);
            EXPECT_EQ(pfGetBboardMode(bb, PFBB_ROT), c.value);
        }
    }
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfGetBboardMode(bb, 2), -1);
    EXPECT_EQ(cap.texts()[0], "pfGetBboardMode() unknown mode: 2");
}

TEST(Billboard, TheBoundIgnoresY)
{
    void *bb = pfNewBboard();
    pfAddGSet(bb, boxGSet(-1, -5, 0, 1, 5, 2));
    pfBboardPos(bb, 0, pfVec3(10, 0, 0));
    _pfSphere s;
    pfGetNodeBSphere(bb, &s);
    // The cube (8, -2, -2)-(12, 2, 2).
    EXPECT_NEAR(s.center[0], 10.0f, 1e-4f);
    EXPECT_NEAR(s.center[1], 0.0f, 1e-4f);
    EXPECT_NEAR(s.center[2], 0.0f, 1e-4f);
    EXPECT_NEAR(s.radius, std::sqrt(12.0f), 1e-3f);
    // Moving the position moves the bound.
    pfBboardPos(bb, 0, pfVec3(0, 0, 0));
    pfGetNodeBSphere(bb, &s);
    EXPECT_NEAR(s.center[0], 0.0f, 1e-4f);
}

// Only the node's bound takes part: the geosets never give hits.
TEST(Billboard, IntersectionStopsAtTheNode)
{
    _pfSegSet set = pftest::segSet({pftest::segment(0, -5, 0, 0, 1, 0, 10)});
    pfHit **hits[32] = {};
    void *geode = pftest::geodeWith(pftest::makeQuad());
    ASSERT_EQ(pfNodeIsectSegs(geode, &set, hits), 1) << "the control: the quad itself is hit";
    void *bb = pfNewBboard();
    pfAddGSet(bb, pftest::makeQuad());
    void *root = pfNewGroup();
    pfAddChild(root, bb);
    pfHit **none[32] = {};
    EXPECT_EQ(pfNodeIsectSegs(root, &set, none), 0);
}

// Flattening scales the geometry uniformly without turning it and moves
// the positions by the whole matrix.
TEST(Billboard, FlattenScalesAndMoves)
{
    void *root = pfNewGroup();
    pfMatrix m;
    m.makeScale(2, 2, 2);
    pfMatrix rot;
    rot.makeRot(90, 0, 0, 1);
    m.postMult(rot);
    void *scs = pfNewSCS(m);
    void *bb = pfNewBboard();
    pfAddChild(root, scs);
    pfAddChild(scs, bb);
    pfAddGSet(bb, boxGSet(-1, 0, 0, 1, 0, 1));
    pfBboardPos(bb, 0, pfVec3(1, 0, 0));
    pfFlatten(root, 0);
    pfVec3 p;
    pfGetBboardPos(bb, 0, p);
    EXPECT_NEAR(p[0], 0.0f, 1e-5f);
    EXPECT_NEAR(p[1], 2.0f, 1e-5f);
    EXPECT_NEAR(p[2], 0.0f, 1e-5f);
    void *list = nullptr;
    unsigned short *index = nullptr;
    pfGetGSet(bb, 0)->getAttrLists(PFGS_COORD3, &list, &index);
    const auto *v = static_cast<const pfVec3 *>(list);
    EXPECT_TRUE(same(v[0], pfVec3(-2, 0, 0)));
    EXPECT_TRUE(same(v[2], pfVec3(2, 0, 2)));
}

// Positions travel with the buffer update; the sprite is one object, so
// the axis changes everywhere at once.
TEST(Billboard, CopiesShareTheSpriteAndCopyPositions)
{
    void *bb = pfNewBboard();
    pfAddGSet(bb, pftest::makeQuad());
    pfAddGSet(bb, pftest::makeQuad());
    pftest::cleanForFrame(bb);
    pftest::handOff();
    auto *copy = pftest::copyOf<pfBillboard>(bb);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->pf_getSprite(), B(bb)->pf_getSprite());
    EXPECT_GE(copy->pf_getPosCapacity(), 2) << "sized to the geosets";
    pfBboardPos(bb, 1, pfVec3(4, 5, 6));
    EXPECT_TRUE(same(copy->pf_posOf(1), pfVec3(0, 0, 0))) << "not before the hand-off";
    pfBboardAxis(bb, pfVec3(1, 0, 0));
    pfVec3 axis;
    copy->nb_getAxis(axis);
    EXPECT_TRUE(same(axis, pfVec3(1, 0, 0)));
    pftest::handOff();
    EXPECT_TRUE(same(copy->pf_posOf(1), pfVec3(4, 5, 6)));
}

// A quad modelled facing -Y, placed at (0, 10, 0) and seen from (10, 10, 0)
// looking along -X: a plain geode shows its edge, the billboard its face.
TEST(Billboard, FacesAnEyeBesideIt)
{
    pfMatrix at;
    at.makeEuler(90.0f, 0.0f, 0.0f);
    pfMatrix move;
    move.makeTrans(10.0f, 10.0f, 0.0f);
    at.postMult(move);
    void *bb = pfNewBboard();
    pfAddGSet(bb, pftest::makeQuad(0.0f, 0.0f, 2.0f));
    pfBboardPos(bb, 0, pfVec3(0, 10, 0));
    void *plain = pftest::geodeWith(pftest::makeQuad(0.0f, 10.0f, 2.0f));
    struct Case {
        void *node;
        bool red;
    } cases[] = {{plain, false}, {bb, true}};
    for (const Case &c : cases) {
        EXPECT_EQ(pftest::drawInChild([&](pftest::GLWindow &win) {
                      pftest::EyeView v(&at);
                      v.load();
                      pfCuller culler;
                      v.cull(culler, c.node);
                      return pftest::expectPixel(win, 128, 128, c.red ? pftest::red : pftest::black, "the middle");
                  }),
                  0)
            << (c.red ? "billboard" : "plain geode");
    }
}

} // namespace
