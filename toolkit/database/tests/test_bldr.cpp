// The builder record: current state with stack and saved states, modes,
// the default geostate and the template objects.
#include "bldrtest.h"

#include "prfog.h"
#include "prtex.h"

using namespace bldrtest;
using pftest::NotifyCapture;

namespace {

using BldrState = Bldr;

// Push, change, pop must restore an equal geostate. The pop also raises modesChanged,
// gstateChanged and statesChanged, so the next triangle looks up its bucket again.
TEST_F(BldrState, PushChangesPopRestoresTheGeostateAndRaisesTheFlags)
{
    addTri(); // clears the flags
    pfGeoState *before = pfNewGState(nullptr);
    prCopy(before, pfdGetBldrGState());
    pfdPushBldrState();
    // A cull mode, an enable and an attribute change together, so the pop has to restore each
    // kind.
    pfdBldrStateMode(PFSTATE_CULLFACE, 2);
    pfdBldrStateMode(PFSTATE_ENFOG, 1);
    pfdBldrStateAttr(PFSTATE_BACKMTL, mtl(1, 0, 0));
    EXPECT_NE(pfCompare(before, pfdGetBldrGState()), 0);
    addTri();
    pfdPopBldrState();
    EXPECT_EQ(pfCompare(before, pfdGetBldrGState()), 0);
    EXPECT_TRUE(b->modesChanged && b->gstateChanged && b->statesChanged);
    addTri();
    // The next triangle selects its bucket again, under the first geostate
    // (the popped extra-state list is a new one, so the bucket is new).
    ASSERT_EQ(buckets(b), 3);
    EXPECT_EQ(pfGet(b->bucketGStates, 2), pfGet(b->bucketGStates, 0));

    // A second pop finds the stack empty and reports it instead of passing silently.
    NotifyCapture cap;
    pfdPopBldrState();
    EXPECT_TRUE(cap.contains("Builder: Attempt to pop empty state stack"));
    prDelete(before);
}

// Save keeps the current state under a name and reset returns to the default geostate. Loading a
// name that was never saved yields the default, not the state current at the time.
TEST_F(BldrState, SavedStatesLoadAndANameNeverSavedLoadsTheDefault)
{
    static const char kFog[] = "fog", kNever[] = "never";
    pfdBldrStateMode(PFSTATE_ENFOG, 1);
    pfdSaveBldrState(const_cast<char *>(kFog));
    pfdResetBldrState();
    EXPECT_EQ(pfCompare(pfdGetBldrGState(), b->defaultGState), 0);
    pfdLoadBldrState(const_cast<char *>(kFog));
    EXPECT_EQ(pfGetGStateMode(pfdGetBldrGState(), PFSTATE_ENFOG), 1);
    pfdLoadBldrState(const_cast<char *>(kNever));
    EXPECT_EQ(pfCompare(pfdGetBldrGState(), b->defaultGState), 0);
}

// With texture checking on, a texture with no image and nothing to load turns texturing off, and
// one with an image turns it on. With material lighting on, a null front material turns lighting
// off and a real one turns it on.
TEST_F(BldrState, TextureCheckAndMaterialLightingModes)
{
    pfdBldrMode(PFD_BLDR_CHECK_TEXTURE, 1);
    pfdBldrMode(PFD_BLDR_MTL_LIGHTING, 1);
    pfTexture *bogus = pfNewTex(pfGetSharedArena());
    pfTexFormat(bogus, 0xF00, 1); // no image, no name, nothing to load
    NotifyCapture cap;
    pfdBldrStateAttr(PFSTATE_TEXTURE, bogus);
    EXPECT_TRUE(cap.contains("Auto Disabling Texture because of bogus texture"));
    EXPECT_EQ(pfGetGStateMode(pfdGetBldrGState(), PFSTATE_ENTEXTURE), 0);

    // A 2 by 2 image of four components with every bit set.
    static uint32_t image[4] = {~0u, ~0u, ~0u, ~0u};
    pfTexture *good = pfNewTex(pfGetSharedArena());
    pfTexImage(good, image, 4, 2, 2, 1);
    cap.clear();
    pfdBldrStateAttr(PFSTATE_TEXTURE, good);
    EXPECT_FALSE(cap.contains("Auto Disabling Texture because of bogus texture"));
    EXPECT_EQ(pfGetGStateMode(pfdGetBldrGState(), PFSTATE_ENTEXTURE), 1);

    pfdBldrStateAttr(PFSTATE_FRONTMTL, nullptr);
    EXPECT_EQ(pfGetGStateMode(pfdGetBldrGState(), PFSTATE_ENLIGHTING), 0);
    pfdBldrStateAttr(PFSTATE_FRONTMTL, mtl(0, 1, 0));
    EXPECT_EQ(pfGetGStateMode(pfdGetBldrGState(), PFSTATE_ENLIGHTING), 1);
}

// With the default share mask, equal materials collapse to the first one's representative. A zero
// mask gives a private copy that is neither the caller's object nor the shared one. Later edits to
// the caller's object do not reach that copy.
TEST_F(BldrState, ShareMaskDecidesBetweenSharedAndPrivateObjects)
{
    pfMaterial *a = mtl(1, 0, 0), *c = mtl(1, 0, 0);
    pfdBldrStateAttr(PFSTATE_FRONTMTL, a);
    void *first = pfdGetBldrStateAttr(PFSTATE_FRONTMTL);
    pfdBldrStateAttr(PFSTATE_FRONTMTL, c);
    EXPECT_EQ(pfdGetBldrStateAttr(PFSTATE_FRONTMTL), first); // equal objects share one

    pfdBldrMode(PFD_BLDR_SHARE_MASK, 0);
    pfdBldrStateAttr(PFSTATE_FRONTMTL, a);
    void *priv = pfdGetBldrStateAttr(PFSTATE_FRONTMTL);
    EXPECT_NE(priv, a);
    EXPECT_NE(priv, first);
    pfMtlColor(a, PFLT_DIFFUSE, 0, 0, 1); // the caller's object changes
    float r, g, bl;
    pfGetMtlColor(static_cast<pfMaterial *>(priv), PFLT_DIFFUSE, &r, &g, &bl);
    EXPECT_EQ(r, 1.0f);
}

// All builders hold one default geostate object, so a mode set through the current builder shows
// in another. Default lighting 0 turns off both lighting and texturing in it.
TEST_F(BldrState, DefaultLightingModeReachesEveryBuilder)
{
    pfdBldr *other = pfdNewBldr();
    pfdBldrMode(PFD_BLDR_DEFAULT_LIGHTING, 0);
    EXPECT_EQ(pfGetGStateMode(other->defaultGState, PFSTATE_ENLIGHTING), 0);
    EXPECT_EQ(pfGetGStateMode(other->defaultGState, PFSTATE_ENTEXTURE), 0);
    EXPECT_EQ(other->defaultGState, b->defaultGState);
    pfdBldrMode(PFD_BLDR_DEFAULT_LIGHTING, 1);
    EXPECT_EQ(pfGetGStateMode(other->defaultGState, PFSTATE_ENLIGHTING), 1);
    pfdDelBldr(other);
}

// Pairs of mode number and default value, checked on a fresh builder.
TEST_F(BldrState, ModeDefaultsAndNames)
{
    static const int expected[][2] = {{0, 1}, {6, 1}, {8, 2}, {10, 1000}, {11, 4}, {12, 10},
                                      {13, -1}, {14, 1}, {15, 1}, {17, 1}, {18, 9999}, {22, 0}};
    for (const auto &m : expected)
        EXPECT_EQ(pfdGetBldrMode(m[0]), m[1]) << "mode " << m[0];
    // The same name pointer selected twice is added once, while equal text under another pointer
    // is added again, so names are told apart by pointer. An unknown state value index gives 0.
    static const char a[] = "n", c[] = "n";
    int before = pfGetNum(b->selectedNames);
    pfdSelectBldrName(const_cast<char *>(a));
    pfdSelectBldrName(const_cast<char *>(a));
    pfdSelectBldrName(const_cast<char *>(c)); // equal text, another pointer
    EXPECT_EQ(pfGetNum(b->selectedNames), before + 2);
    EXPECT_EQ(pfdGetBldrStateVal(-5), 0.0f);
}

// Each builder holds one template per class and gives the same one on repeated calls. Reset copies
// the template back into an object. After pfdMakeDefaultObject(red), resetting any material makes
// it red.
TEST_F(BldrState, TemplatesArePerBuilderAndResetToTheirDefaults)
{
    void *t1 = pfdGetTemplateObject(pfGetMtlClassType());
    EXPECT_EQ(pfdGetTemplateObject(pfGetMtlClassType()), t1);
    pfMtlColor(static_cast<pfMaterial *>(t1), PFLT_DIFFUSE, 0, 0, 1);
    pfdResetObject(t1);
    EXPECT_EQ(pfCompare(t1, pfNewMtl(nullptr)), 0);

    pfMaterial *red = mtl(1, 0, 0);
    pfdMakeDefaultObject(red);
    pfMaterial *any = mtl(0, 1, 0);
    pfdResetObject(any);
    float r, g, bl;
    pfGetMtlColor(any, PFLT_DIFFUSE, &r, &g, &bl);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 0.0f);

    // Another builder has templates of its own. Deleting the current builder leaves no builder
    // current.
    pfdBldr *other = pfdNewBldr();
    pfdSelectBldr(other);
    EXPECT_NE(pfdGetTemplateObject(pfGetMtlClassType()), t1);
    pfdDelBldr(other);
    EXPECT_EQ(pfdGetCurBldr(), nullptr); // a deleted builder is never current
    pfdSelectBldr(b);

    // Lists have no template. pfdNewObject still makes one, but asking for the template warns
    // once, and resetting a list warns twice.
    void *list = pfdNewObject(pfGetListClassType());
    EXPECT_NE(list, nullptr);
    NotifyCapture cap;
    EXPECT_EQ(pfdGetTemplateObject(pfGetListClassType()), nullptr);
    EXPECT_EQ(cap.count(), 1u);
    EXPECT_NE(cap.texts()[0].find("pfdGetTemplateObject: does not support object of type 0x"), std::string::npos);
    cap.clear();
    pfdResetObject(list);
    EXPECT_EQ(cap.count(), 2u);
}

// With no current builder, a template request makes a new builder and makes it current.
TEST(BldrCurrent, TemplateCallsWithoutABuilderMakeOne)
{
    pfdExitBldr();
    EXPECT_NE(pfdGetTemplateObject(pfGetFogClassType()), nullptr);
    pfdBldr *made = pfdGetCurBldr();
    ASSERT_NE(made, nullptr);
    pfdDelBldr(made);
    EXPECT_EQ(pfdGetCurBldr(), nullptr);
}

} // namespace
