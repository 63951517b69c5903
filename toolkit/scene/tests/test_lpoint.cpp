// Light points: the owned points geoset and its states, the settings and
// their refusals, the references the buffer copies hold, the written form,
// and three points drawn in front of the eye (Xvfb).
#include "geoset.h"
#include "lpoint.h"
#include "lpstate.h"
#include "nodedraw.h"
#include "pfscene.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using pftest::N;

// Casts a handle from pfNewLPoint to the node class, to reach its state and buffer copies.
pfLightPoint *LP(void *lp)
{
    return static_cast<pfLightPoint *>(lp);
}

void *quietLPoint(int n)
{
    // The capture takes the obsolete-type warning that every construction emits, so it is not
    // seen.
    pftest::NotifyCapture cap;
    return pfNewLPoint(n);
}

TEST(LightPoint, ConstructionWarnsAndKeepsOnePointAtLeast)
{
    for (int n : {0, -3, 1, 4}) {
        pftest::NotifyCapture cap;
        void *lp = pfNewLPoint(n);
        ASSERT_EQ(cap.count(), 1u);
        EXPECT_EQ(cap.texts()[0], "pfLightPoint is an obsolete node type. See the pfLPointState man page instead.\n");
        // A count below 1 is raised to one point; any other count is kept.
        EXPECT_EQ(pfGetNumLPoints(lp), n < 1 ? 1 : n);
        pfVec4 c;
        pfGetLPointColor(lp, n < 1 ? 0 : n - 1, c);
        // All four channels are 1, so their sum is 4.
        EXPECT_EQ(c[0] + c[1] + c[2] + c[3], 4.0f) << "colours start white";
    }
    void *lp = quietLPoint(2);
    pfLPointState *s = LP(lp)->pf_getLPState();
    // The owned state starts with fog on, shape off and a fog scale of 0.25.
    EXPECT_EQ(s->getMode(PFLPMODE_FOG), 1);
    EXPECT_EQ(s->getMode(PFLPMODE_SHAPE), 0);
    EXPECT_FLOAT_EQ(s->getVal(PFLPVAL_FOGSCALE), 0.25f);
    EXPECT_EQ(pfGetLPointGSet(lp)->getPrimType(), PFGS_POINTS);
}

TEST(LightPoint, SettingsAndRefusals)
{
    void *lp = quietLPoint(3);
    // Index -1 sets the colour of every point.
    pfLPointColor(lp, -1, pfVec4(0.5f, 0.25f, 0, 1));
    pfVec4 c;
    for (int i : {-1, 0, 2}) {
        pfGetLPointColor(lp, i, c);
        EXPECT_EQ(c[1], 0.25f) << i;
    }
    pfLPointFogScale(lp, 2, 5);
    // For a scale of 5 the state keeps 1/5 = 0.2, and both values read back as 5.
    EXPECT_FLOAT_EQ(LP(lp)->pf_getLPState()->getVal(PFLPVAL_FOGSCALE), 0.2f);
    float onset, opaque;
    pfGetLPointFogScale(lp, &onset, &opaque);
    EXPECT_FLOAT_EQ(onset, 5.0f);
    EXPECT_FLOAT_EQ(opaque, 5.0f);
    pfLPointSize(lp, 4);
    EXPECT_EQ(pfGetLPointSize(lp), 4.0f);

    struct Bad {
        std::function<void()> call;
        const char *message;
    } bad[] = {
        {[lp] { pfLPointPos(lp, 3, pfVec3(1, 1, 1)); }, "pfLPointPos() Bad index 3"},
        {[lp] { pfLPointPos(lp, -1, pfVec3(1, 1, 1)); }, "pfLPointPos() Bad index -1"},
        {[lp] {
             // On a bad index the getter leaves its output alone.
             pfVec3 p(7, 7, 7);
             pfGetLPointPos(lp, 3, p);
             EXPECT_EQ(p[0], 7.0f) << "left unchanged";
         },
         "pfGetLPointPos() Bad index 3"},
        {[lp] { pfLPointColor(lp, 3, pfVec4(1, 1, 1, 1)); }, "pfLPointColor() Bad index 3"},
        {[lp] {
             pfVec4 out;
             pfGetLPointColor(lp, 5, out);
         },
         "pfGetLPointColor() Bad index 5"},
    };
    // Each bad call must notify exactly once, with the text given.
    for (const Bad &b : bad) {
        pftest::NotifyCapture cap;
        b.call();
        ASSERT_EQ(cap.count(), 1u) << b.message;
        EXPECT_EQ(cap.texts()[0], b.message);
    }
}

TEST(LightPoint, ShapesAndDirections)
{
    void *lp = quietLPoint(1);
    struct Case {
        int kind;
        int dirMode; // after the call, from a unidirectional start
    } cases[] = {{PFLP_OMNIDIRECTIONAL, 0}, {PFLP_UNIDIRECTIONAL, 1}, {PFLP_BIDIRECTIONAL, 2}, {7, 1}};
    for (const Case &c : cases) {
        // Each case starts from a unidirectional point, which shows that the unknown kind 7 leaves
        // mode 1 in place.
        pfLPointShape(lp, PFLP_UNIDIRECTIONAL, 1, 1, 1);
        pfLPointShape(lp, c.kind, -30, 20, 0.5f);
        int kind;
        float h, v, f;
        pfGetLPointShape(lp, &kind, &h, &v, &f);
        EXPECT_EQ(kind, c.dirMode) << c.kind;
        EXPECT_EQ(h, 30.0f) << "lobe angles are kept as magnitudes";
        EXPECT_EQ(v, 20.0f);
        EXPECT_EQ(f, 0.5f);
    }
    // The direction is the rotated +Y axis.
    pfLPointRot(lp, 90, 0, 0);
    void *list = nullptr;
    unsigned short *index = nullptr;
    // The direction is read as the first normal of the owned geoset.
    pfGetLPointGSet(lp)->getAttrLists(PFGS_NORMAL3, &list, &index);
    const auto *n = static_cast<const pfVec3 *>(list);
    pfMatrix m;
    m.makeEuler(90, 0, 0);
    // It is compared with row 1 of the same Euler rotation.
    EXPECT_NEAR((*n)[0], m[1][0], 1e-6f);
    EXPECT_NEAR((*n)[1], m[1][1], 1e-6f);
    float a, e, r;
    pfGetLPointRot(lp, &a, &e, &r);
    EXPECT_EQ(a, 90.0f);
    // A bidirectional point is written with its own name.
    pfLPointShape(lp, PFLP_BIDIRECTIONAL, 10, 10, 1);
    const std::string text = pftest::printed(lp);
    EXPECT_NE(text.find("Num Points: 1, Size: "), std::string::npos) << text;
    EXPECT_NE(text.find("Shape: dir=PFLP_BIDIRECTIONAL henv=10.000000 venv=10.000000 falloff=1.000000"),
              std::string::npos)
        << text;
}

TEST(LightPoint, BoundFlattenAndIntersection)
{
    void *lp = quietLPoint(2);
    pfLPointPos(lp, 0, pfVec3(-1, 0, 0));
    pfLPointPos(lp, 1, pfVec3(3, 0, 0));
    _pfSphere s;
    pfGetNodeBSphere(lp, &s);
    // Points at x = -1 and x = 3 give a centre of 1 and a radius of 2.
    EXPECT_NEAR(s.center[0], 1.0f, 1e-5f);
    EXPECT_NEAR(s.radius, 2.0f, 1e-4f);

    pfMatrix m;
    m.makeTrans(0, 5, 0);
    void *root = pfNewGroup(), *scs = pfNewSCS(m);
    pfAddChild(root, scs);
    pfAddChild(scs, lp);
    // Flattening moves the points themselves, so point 1 at (3, 0, 0) ends at y = 5.
    pfFlatten(root, 0);
    pfVec3 p;
    pfGetLPointPos(lp, 1, p);
    EXPECT_EQ(p[1], 5.0f);

    _pfSegSet set = pftest::segSet({pftest::segment(3, 5, -5, 0, 0, 1, 10)});
    pfHit **hits[32] = {};
    // The segment runs through point 1 at (3, 5, 0) and still hits nothing.
    EXPECT_EQ(pfNodeIsectSegs(root, &set, hits), 0) << "points are never hit";
}

// Every copy holds one reference on the shared objects; the last one to go
// releases them, once.
TEST(LightPoint, CopiesShareTheOwnedObjects)
{
    void *lp = quietLPoint(2);
    pfGeoSet *g = pfGetLPointGSet(lp);
    // The extra reference keeps the geoset alive after the node is deleted, so its count can be
    // read at the end.
    pfMemory::ref(g);
    const int alone = pfMemory::getRef(g);
    pftest::cleanForFrame(lp);
    pftest::handOff();
    auto *copy = pftest::copyOf<pfLightPoint>(lp);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->nb_getGSet(), g);
    EXPECT_EQ(copy->pf_getLPState(), LP(lp)->pf_getLPState());
    // The copy shares the geoset and the state, and adds one reference to the geoset.
    EXPECT_EQ(pfMemory::getRef(g), alone + 1);
    // Positions are seen at once; the rotation after the hand-off.
    pfLPointPos(lp, 1, pfVec3(1, 2, 3));
    pfVec3 p;
    // Positions live in the shared geoset, so the copy sees them before any hand-off.
    copy->nb_getPos(1, p);
    EXPECT_EQ(p[2], 3.0f);
    pfLPointRot(lp, 10, 0, 0);
    float a;
    // The rotation is held by the copy itself and changes only at the next hand-off.
    copy->nb_getRot(&a, nullptr, nullptr);
    EXPECT_EQ(a, 0.0f);
    pftest::handOff();
    copy->nb_getRot(&a, nullptr, nullptr);
    EXPECT_EQ(a, 10.0f);

    pfDelete(lp);
    pftest::handOff();
    pftest::sweepAll();
    // With the copy, the count was alone + 1. Both nodes dropping their references leaves alone +
    // 1 - 2 = alone - 1.
    EXPECT_EQ(pfMemory::getRef(g), alone - 1) << "both copies let go";
    // Drops the test's own reference, and with it the geoset.
    pfMemory::unrefDelete(g);
}

// Three points of size 5 in front of the eye light their pixels.
TEST(LightPoint, PointsDrawWhereTheyProject)
{
    void *lp = quietLPoint(3);
    pfLPointSize(lp, 5);
    // Three points 2 units apart along x, all coloured green.
    const float xs[3] = {-2, 0, 2};
    for (int i = 0; i < 3; i++)
        pfLPointPos(lp, i, pfVec3(xs[i], 0, 0));
    pfLPointColor(lp, -1, pfVec4(0, 1, 0, 1));
    // The lambda counts failed pixel checks, and the test expects none.
    EXPECT_EQ(pftest::drawInChild([&](pftest::GLWindow &win) {
                  pftest::EyeView v;
                  v.load();
                  pfCuller culler;
                  v.cull(culler, lp);
                  // A pixel counts as lit when its green channel is above 100.
                  auto lit = [](const std::array<uint8_t, 4> &p) { return p[1] > 100; };
                  // At 31 pixels a unit, x = -2, 0 and 2 land at pixels 66, 128 and 190.
                  int f = 0;
                  // One unit at the origin is about 31 pixels.
                  for (int x : {128 - 62, 128, 128 + 62})
                      f += pftest::expectPixel(win, x, 128, lit, "a light point");
                  // Pixel 97 lies halfway between the first two points, where the background must
                  // stay black.
                  f += pftest::expectPixel(win, 128 - 31, 128, pftest::black, "between two points");
                  return f;
              }),
              0);
}

} // namespace
