// Shares of state objects and the scene-wide sharing walk.
#include "bldrtest.h"

#include "prtex.h"

using namespace bldrtest;
using pftest::NotifyCapture;

namespace {

// Makes a texture in the shared arena with an optional name and a chosen minification filter, so
// tests can vary name and drawing settings separately.
pfTexture *tex(const char *name, int minFilter = PFTEX_POINT)
{
    pfTexture *t = pfNewTex(pfGetSharedArena());
    if (name)
        pfTexName(t, name);
    pfTexFilter(t, PFTEX_MINFILTER, minFilter);
    return t;
}

TEST(Share, EqualObjectsHaveOneRepresentative)
{
    pfdShare *s = pfdNewShare();
    pfMaterial *a = mtl(1, 0, 0), *b = mtl(1, 0, 0), *c = mtl(0, 1, 0);
    // The representative is a new object, not a itself; an equal material b maps to the same
    // representative and a different one gets its own.
    void *rep = pfdNewSharedObject(s, a);
    ASSERT_NE(rep, nullptr);
    EXPECT_NE(rep, a);
    EXPECT_EQ(pfdNewSharedObject(s, b), rep);
    EXPECT_NE(pfdNewSharedObject(s, c), rep);
    // Adding the representative again returns 0, and the count stays at two materials plus the
    // light model, three in all.
    EXPECT_EQ(pfdAddSharedObject(s, rep), 0);
    pfdAddSharedObject(s, pfNewLModel(pfGetSharedArena()));
    EXPECT_EQ(pfdCountShare(s), 3);
    {
        NotifyCapture cap;
        pfdPrintShare(s);
        // Printing lists one line per object type that has entries.
        EXPECT_EQ(cap.texts(), (std::vector<std::string>{"    Light Models:        1", "    Materials:           2"}));
    }
    NotifyCapture cap;
    pfList *list = pfNewList(4, 1, nullptr);
    // A list is not a type that can be shared, so the call returns null and logs a message.
    EXPECT_EQ(pfdNewSharedObject(s, list), nullptr);
    prDelete(list);
    EXPECT_TRUE(cap.contains("pfuGetSharedList() unknown object type"));
    EXPECT_EQ(pfdFindSharedObject(nullptr, a), nullptr);
    EXPECT_TRUE(cap.contains("pfdFindSharedObject() NULL pfdShare argument"));
    pfdDelShare(s, 1);
}

TEST(Share, TexturesMatchByNameAndDrawingSettings)
{
    pfdShare *s = pfdNewShare();
    pfTexture *a = tex("sky.rgb");
    pfdAddSharedObject(s, a);
    // A texture with the same name and filter finds the one added, a.
    EXPECT_EQ(pfdFindSharedObject(s, tex("sky.rgb")), a);
    // One file drawn two ways is two textures.
    EXPECT_EQ(pfdFindSharedObject(s, tex("sky.rgb", PFTEX_BILINEAR)), nullptr);
    EXPECT_EQ(pfdFindSharedObject(s, tex("ground.rgb")), nullptr);
    pfTexture *unnamed = tex(nullptr);
    pfdAddSharedObject(s, unnamed);
    // Unnamed textures never match one another, even with equal settings.
    EXPECT_EQ(pfdFindSharedObject(s, tex(nullptr)), nullptr);
    {
        NotifyCapture cap;
        pfdNewSharedObject(s, tex(nullptr));
        EXPECT_TRUE(cap.contains("pfdNewSharedObject() Null texture image and name - could not load texture"));
    }
    NotifyCapture cap;
    // A named texture whose file cannot be loaded is reported by path.
    pfdNewSharedObject(s, tex("/nonexistent/file.rgb"));
    EXPECT_TRUE(cap.contains("pfdNewSharedObject() Could not load texture: /nonexistent/file.rgb"));
    pfdDelShare(s, 0);
    NotifyCapture empty;
    pfdShare *e = pfdNewShare();
    pfdPrintShare(e);
    // An empty share prints a single None line.
    EXPECT_EQ(empty.texts(), std::vector<std::string>{"    None"});
    pfdDelShare(e, 0);
}

// A geode of one geoset per geostate.
void *geodeOf(const std::vector<pfGeoState *> &gstates)
{
    void *geode = pfNewGeode();
    for (pfGeoState *g : gstates) {
        pfGeoSet *gs = stripSet({3});
        pfGSetGState(gs, g);
        pfAddGSet(geode, gs);
    }
    return geode;
}

TEST(MakeShared, DuplicatesCollapseAndAreDeleted)
{
    void *arena = pfGetSharedArena();
    pfGeoState *g1 = pfNewGState(arena), *g2 = pfNewGState(arena), *g3 = pfNewGState(arena);
    pfMaterial *m1 = mtl(1, 0, 0), *m2 = mtl(1, 0, 0);
    pfGStateAttr(g1, PFSTATE_FRONTMTL, m1);
    pfGStateAttr(g2, PFSTATE_FRONTMTL, m2);
    pfGStateMode(g2, PFSTATE_CULLFACE, 1); // g2 differs but for its material
    pfGStateAttr(g3, PFSTATE_FRONTMTL, mtl(1, 0, 0));
    pfGStateInherit(g3, PFSTATE_FRONTMTL); // inherited: left alone
    void *keep = pfGetGStateAttr(g3, PFSTATE_FRONTMTL);
    void *root = pfNewGroup();
    pfAddChild(root, geodeOf({g1, g2, g3}));
    NotifyCapture cap;
    pfdMakeShared(root);
    EXPECT_EQ(pfGetGStateAttr(g1, PFSTATE_FRONTMTL), m1);
    // g2's equal material is replaced by m1, the first one met, while g3's inherited material
    // keeps its own object.
    EXPECT_EQ(pfGetGStateAttr(g2, PFSTATE_FRONTMTL), m1);
    EXPECT_EQ(pfGetGStateAttr(g3, PFSTATE_FRONTMTL), keep);
    EXPECT_TRUE(cap.contains("  Redundant state objects:"));
    EXPECT_TRUE(cap.contains("    Materials:           1"));
    // The summary reports one object deleted, shown as 20.00% of the objects counted.
    EXPECT_TRUE(cap.contains("    Deleted objects:     1 ( 20.00%)"));
    pfDelete(root);
}

TEST(MakeShared, OneDuplicateLightIsReplacedInItsArray)
{
    void *arena = pfGetSharedArena();
    pfLight *a = pfNewLight(arena), *b = pfNewLight(arena), *c = pfNewLight(arena);
    pfLightColor(c, PFLT_DIFFUSE, 0, 0, 1);
    pfGeoState *g1 = pfNewGState(arena), *g2 = pfNewGState(arena);
    // a and b keep their default settings and so are equal; c differs in diffuse colour. Each
    // array is null-terminated.
    void *l1[8] = {a}, *l2[8] = {c, b};
    pfGStateAttr(g1, PFSTATE_LIGHTS, l1);
    pfGStateAttr(g2, PFSTATE_LIGHTS, l2);
    void *root = geodeOf({g1, g2});
    pfdMakeShared(root);
    auto **got = static_cast<void **>(pfGetGStateAttr(g2, PFSTATE_LIGHTS));
    // Only b is replaced, in place at index 1, by a; c and the terminator stay where they were.
    EXPECT_EQ(got[0], c);
    EXPECT_EQ(got[1], a);
    EXPECT_EQ(got[2], nullptr);
    pfDelete(root);
}

TEST(MakeShared, EmptyAndNullScenes)
{
    void *root = pfNewGroup();
    {
        NotifyCapture cap;
        // An empty scene prints None for two sections and an elapsed time, but no optimisation or
        // input-object lines.
        pfdMakeSharedScene(root, 1);
        int none = 0;
        bool time = false;
        for (const std::string &t : cap.texts()) {
            none += t == "    None";
            time = time || t.rfind("    Elapsed time:        ", 0) == 0;
            EXPECT_EQ(t.find("Optimized"), std::string::npos);
            EXPECT_EQ(t.find("Input objects"), std::string::npos);
        }
        EXPECT_EQ(none, 2);
        EXPECT_TRUE(time);
    }
    NotifyCapture cap;
    // A null root is refused with a message.
    pfdMakeShared(nullptr);
    EXPECT_TRUE(cap.contains("pfdMakeShared: NULL pfNode"));
    pfDelete(root);
}

} // namespace
