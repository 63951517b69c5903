// Buckets, node building and the scene geostate.
#include "bldrtest.h"

using namespace bldrtest;
using pftest::NotifyCapture;

namespace {

using Build = Bldr;

// Buckets are chosen by geostate contents, not by pointer. A copy of the default state held in
// another object falls into the first bucket, so four triangles under two distinct states give two
// buckets, with the first one current again.
TEST_F(Build, EqualGeostatesShareABucket)
{
    addTri(0);
    addTri(1);
    pfdBldrStateMode(PFSTATE_CULLFACE, 2);
    addTri(2);
    pfGeoState *again = pfNewGState(nullptr);
    prCopy(again, b->defaultGState); // another object, the first state's contents
    pfdBldrGState(again);
    addTri(3);
    EXPECT_EQ(buckets(b), 2);
    EXPECT_EQ(b->curBldr, pfGet(b->bucketBldrs, 0));
    prDelete(again);
}

// Each selected name gets its own bucket. pfdBuildNode builds only that name's buckets, into a
// geode carrying the name, and frees them while the other name's bucket stays.
TEST_F(Build, ANameChangeMakesABucketAndBuildNodeReturnsItsGeode)
{
    static const char kA[] = "a", kB[] = "b";
    pfdSelectBldrName(const_cast<char *>(kA));
    addTri(0);
    pfdSelectBldrName(const_cast<char *>(kB));
    addTri(1);
    EXPECT_EQ(buckets(b), 2);
    pfNode *n = pfdBuildNode(const_cast<char *>(kA));
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(pfIsOfType(n, pfGetGeodeClassType()));
    EXPECT_STREQ(pfGetNodeName(n), "a");
    EXPECT_EQ(buckets(b), 1); // freed on build
    pfDelete(n);
}

// One bucket builds to a geode, and two build to a group with one child per bucket. A build frees
// every bucket, so building again with nothing pending gives null.
TEST_F(Build, BuildGivesAGeodeOrAGroupAndFreesTheBuckets)
{
    addTri();
    pfNode *n = pfdBuild();
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(pfIsOfType(n, pfGetGeodeClassType()));
    EXPECT_EQ(buckets(b), 0);
    pfDelete(n);
    EXPECT_EQ(pfdBuild(), nullptr);

    addTri(0);
    pfdBldrStateMode(PFSTATE_CULLFACE, 2);
    addTri(1);
    n = pfdBuild();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(pfGetType(n), pfGetGroupClassType());
    EXPECT_EQ(pfGetNumChildren(n), 2);
    pfDelete(n);
}

// Three cull values under one name give three buckets, and all of them are gathered into one node
// with three children.
TEST_F(Build, EveryBucketOfANameIsBuiltOnce)
{
    static const char kA[] = "a";
    pfdSelectBldrName(const_cast<char *>(kA));
    for (int i = 0; i < 3; i++) {
        pfdBldrStateMode(PFSTATE_CULLFACE, i);
        addTri(static_cast<float>(i));
    }
    ASSERT_EQ(buckets(b), 3);
    pfNode *n = pfdBuildNode(const_cast<char *>(kA));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(pfGetNumChildren(n), 3);
    EXPECT_EQ(buckets(b), 0);
    pfDelete(n);
}

// With drop-normals on and lighting off, each built geoset loses its normals. The drop is reported
// once per geoset, so the message count must equal the geoset count.
TEST_F(Build, NormalsOfUnlitGeosetsAreDroppedOncePerGeoset)
{
    pfdBldrMode(PFD_BLDR_DROP_NORMALS_UNLIT, 1);
    pfdBldrStateMode(PFSTATE_ENLIGHTING, 0);
    addTri(0, true);
    NotifyCapture cap;
    pfNode *n = pfdBuild();
    ASSERT_NE(n, nullptr);
    std::vector<pfGeoSet *> sets = gsetsBelow(n);
    ASSERT_FALSE(sets.empty());
    size_t said = 0;
    for (const std::string &t : cap.texts())
        said += t == "Auto Disabling normals because of lighting is off";
    EXPECT_EQ(said, sets.size());
    for (pfGeoSet *g : sets)
        EXPECT_EQ(pfGetGSetAttrBind(g, PFGS_NORMAL3), PFGS_OFF);
    pfDelete(n);
}

// Cull face is set so the built geostate differs from the default; the first geoset under the
// built node is inspected.
TEST_F(Build, BuiltGeostatesInheritWhatEqualsTheReference)
{
    pfdBldrStateMode(PFSTATE_CULLFACE, 2);
    addTri();
    pfNode *n = pfdBuild();
    ASSERT_NE(n, nullptr);
    pfGeoState *g = pfGetGSetGState(gsetsBelow(n).at(0));
    ASSERT_NE(g, nullptr);
    // The reference is empty: modes left at 0 are inherited, set ones kept.
    EXPECT_TRUE(pfGetGStateInherit(g) & PFSTATE_ENFOG);
    EXPECT_FALSE(pfGetGStateInherit(g) & PFSTATE_CULLFACE);
    EXPECT_FALSE(pfGetGStateInherit(g) & PFSTATE_FRONTMTL);
    pfDelete(n);
}

// The optimized scene geostate holds one reference. Resetting the geometry releases it, so after
// the test's own pfRef the count falls back to 1, and pfUnrefDelete then frees it.
TEST_F(Build, AGeometryResetLetsGoOfTheSceneGeostate)
{
    addTri();
    pfGeoState *scene = pfdOptimizeAllBldrGStates();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(pfGetRef(scene), 1);
    pfRef(scene);
    pfdResetBldrGeometry();
    EXPECT_EQ(pfGetRef(scene), 1);
    pfUnrefDelete(scene);
}

// One case: the cull values of the input geostates and the value the scene geostate is expected to
// pick.
struct Popular {
    std::vector<int> cullFaces;
    int expected;
};

TEST(SceneGState, MostPopularValues)
{
    // In {1, 2, 2, 1} the values 1 and 2 tie at two each and the test expects 1; in {2, 3, 3} 3
    // wins on count. A null list gives no scene geostate.
    const Popular cases[] = {{{1, 2, 2, 1}, 1}, {{2, 3, 3}, 3}};
    for (const Popular &c : cases) {
        pfList *l = pfNewList(4, 4, nullptr);
        for (int v : c.cullFaces) {
            pfGeoState *g = pfNewGState(nullptr);
            pfGStateMode(g, PFSTATE_CULLFACE, v);
            pfAdd(l, g);
        }
        pfGeoState *scene = pfdMakeSceneGState(l, nullptr);
        EXPECT_EQ(pfGetGStateMode(scene, PFSTATE_CULLFACE), c.expected);
        for (int i = 0; i < pfGetNum(l); i++)
            prDelete(pfGet(l, i));
        prDelete(l);
        prDelete(scene);
    }
    EXPECT_EQ(pfdMakeSceneGState(nullptr, nullptr), nullptr);
}

// Geostates whose front material is the scene's own get its inherit bit, and the one with a
// different material does not.
TEST(SceneGState, FrontMaterialOfTheSceneIsInherited)
{
    pfMaterial *shared = mtl(1, 1, 1), *own = mtl(1, 0, 0);
    pfGeoState *scene = pfNewGState(nullptr);
    pfGStateAttr(scene, PFSTATE_FRONTMTL, shared);
    pfList *l = pfNewList(4, 3, nullptr);
    pfMaterial *mats[] = {shared, own, shared};
    for (pfMaterial *m : mats) {
        pfGeoState *g = pfNewGState(nullptr);
        pfGStateAttr(g, PFSTATE_FRONTMTL, m);
        pfAdd(l, g);
    }
    pfdOptimizeGStateList(l, scene);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ((pfGetGStateInherit(static_cast<pfGeoState *>(pfGet(l, i))) & PFSTATE_FRONTMTL) != 0, mats[i] == shared)
            << i;
    for (int i = 0; i < 3; i++)
        prDelete(pfGet(l, i));
    prDelete(l);
    prDelete(scene);
}

// Two separate eight-slot light arrays with the same first light count as one value. The scene's
// array therefore starts with that light, and the second geostate inherits its lights.
TEST(SceneGState, LightArraysCountByTheirLights)
{
    pfLight *lt = pfNewLight(pfGetSharedArena());
    pfList *l = pfNewList(4, 2, nullptr);
    for (int i = 0; i < 2; i++) {
        void *lights[8] = {lt};
        pfGeoState *g = pfNewGState(nullptr);
        pfGStateAttr(g, PFSTATE_LIGHTS, lights);
        pfAdd(l, g);
    }
    pfGeoState *scene = pfdMakeSceneGState(l, nullptr);
    auto **got = static_cast<void **>(pfGetGStateAttr(scene, PFSTATE_LIGHTS));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got[0], lt);
    pfdOptimizeGStateList(l, scene);
    EXPECT_TRUE(pfGetGStateInherit(static_cast<pfGeoState *>(pfGet(l, 1))) & PFSTATE_LIGHTS);
    for (int i = 0; i < 2; i++)
        prDelete(pfGet(l, i));
    prDelete(l);
    prDelete(scene);
}

} // namespace
