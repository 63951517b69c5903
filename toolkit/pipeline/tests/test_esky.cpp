// Earth/sky background: the visibility choice, settings and refusals,
// replay into other buffers, the dump line, and the clear and tent drawn
// into a real window.
#include <gtest/gtest.h>

#include "esky.h"
#include "fog.h"
#include "geoset.h"
#include "pfclasses.h"
#include "prfog.h"
#include "gfxtype.h"
#include "pfpipeline.h"
#include "pfpwin.h"
#include "pftest.h"
#include "pipetest.h"
#include "stagetest.h"
#include "state.h"
#include "transp.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace test_esky {

namespace {

// ------------------------------------------------------------ visibility

pfESkyVisInput clouds5000to6000(void)
{
    // Builds a cloud layer from 5000 to 6000 with a transition zone 1000 thick on each side (4000
    // to 5000 below, 6000 to 7000 above), so a given eye height inside a zone turns into a simple
    // fraction of that zone in the cases below.
    pfESkyVisInput in;
    in.flags = PFES_FLAG_CLOUDS | PFES_FLAG_UPPER_TZONE | PFES_FLAG_LOWER_TZONE;
    in.cloudBot = 5000.0f;
    in.cloudTop = 6000.0f;
    in.tzoneBot = 4000.0f;
    in.tzoneTop = 7000.0f;
    in.cloudColor.set(0.8f, 0.8f, 0.8f);
    return in;
}

TEST(EarthSkyVisibility, StateAndFogByEyeHeight)
{
    // G is added to copies of a base input, so each case that has general fog differs from its
    // partner in that one flag only.
    const uint32_t G = PFES_FLAG_GENERAL_FOG;
    struct Case {
        const char *what;
        pfESkyVisInput in;
        float z;
        int state, fog;
        float opaque;     // transition fog, when the state sets it
        float grndOffset; // ground fog, state 16
    };
    // The default input has only the two zone flags and no cloud flag, so the visibility choice
    // depends on the fogs alone.
    pfESkyVisInput defaults;
    defaults.flags = PFES_FLAG_UPPER_TZONE | PFES_FLAG_LOWER_TZONE;
    pfESkyVisInput defaultsGeneral = defaults;
    defaultsGeneral.flags |= G;
    defaultsGeneral.generalOpaque = 3000.0f;
    pfESkyVisInput grnd = defaults;
    grnd.flags |= PFES_FLAG_GRND_FOG;
    grnd.grndOpaque = 500.0f;
    pfESkyVisInput grndGeneral = grnd;
    grndGeneral.flags |= G;
    grndGeneral.generalOpaque = 2000.0f;
    pfESkyVisInput cl = clouds5000to6000();
    pfESkyVisInput clNoUpper = cl;
    clNoUpper.flags &= ~static_cast<uint32_t>(PFES_FLAG_UPPER_TZONE);
    pfESkyVisInput clNoUpperGeneral = clNoUpper;
    clNoUpperGeneral.flags |= G;
    // The cloud bottom moved down onto the zone's bottom after the zone was
    // set: the zone has no height, yet its flag stays.
    pfESkyVisInput flat = cl;
    flat.tzoneBot = 5000.0f;

    // Each row gives the input, the eye height, then the expected state and fog kind, followed by
    // the transition opaque distance and the ground offset. The last two are checked only where
    // the state uses them.
    const Case cases[] = {
        {"no cloud layer, no fog", defaults, 100.0f, 0, PFES_FOG_KEEP, 0, 0},
        {"no cloud layer, general fog", defaultsGeneral, 100.0f, 64, PFES_FOG_GENERAL, 0, 0},
        {"ground fog at the ground", grnd, 0.0f, 16, PFES_FOG_GROUND, 0, 0.0f},
        {"ground fog at 900", grnd, 900.0f, 16, PFES_FOG_GROUND, 0, 0.6f * (1000000.0f - 500.0f)},
        {"ground fog at 900, general fog", grndGeneral, 900.0f, 16, PFES_FOG_GROUND, 0, 0.6f * 1500.0f},
        {"above the ground fog", grnd, 1000.0f, 0, PFES_FOG_KEEP, 0, 0},
        {"in the clouds", cl, 5500.0f, 1, PFES_FOG_TRANSITION, 100.0f, 0},
        {"lower zone, half way", cl, 4500.0f, 4, PFES_FOG_TRANSITION, 1000000.0f + 0.5f * (100.0f - 1000000.0f), 0},
        {"upper zone, half way", cl, 6500.0f, 2, PFES_FOG_TRANSITION, 100.0f + 0.5f * (1000000.0f - 100.0f), 0},
        {"above the upper zone", cl, 8000.0f, 128, PFES_FOG_NONE, 0, 0},
        {"below the lower zone", cl, 1000.0f, 0, PFES_FOG_KEEP, 0, 0},
        {"above the clouds, no upper zone", clNoUpper, 6001.0f, 128, PFES_FOG_NONE, 0, 0},
        {"above the clouds, general fog", clNoUpperGeneral, 6001.0f, 128, PFES_FOG_GENERAL, 0, 0},
        {"zone without height", flat, 5000.0f, 4, PFES_FOG_TRANSITION, 100.0f, 0},
    };
    // Every case must give a finite opaque distance, whatever its state, so no division by a
    // zero-height zone can escape.
    for (const Case &k : cases) {
        const pfESkyVis v = _pfESkyVisibility(k.in, k.z);
        EXPECT_EQ(v.state, k.state) << k.what;
        EXPECT_EQ(v.fog, k.fog) << k.what;
        EXPECT_TRUE(std::isfinite(v.opaque)) << k.what;
        // The opaque value is compared only for transition fog. For the other fog kinds it is not
        // part of the contract, and the test checks only that it is finite.
        if (k.fog == PFES_FOG_TRANSITION) {
            EXPECT_NEAR(v.opaque, k.opaque, 1.0f) << k.what;
        }
        // At 900 with a ground opaque of 500 and no general fog, the expected offset is 0.6 *
        // (1000000 - 500) = 599700. With general fog at 2000, the 1000000 becomes 1500, giving
        // 900. With the eye at 0, the offset is 0.
        if (k.state == 16) {
            EXPECT_NEAR(v.grndOffset, k.grndOffset, 1.0f) << k.what;
        }
    }
}

TEST(EarthSkyVisibility, TransitionColourBlendsTowardTheGeneralFog)
{
    // The cloud colour is grey 0.8 and the general fog is pure blue, so each colour channel shows
    // how much of each fog went into the blend.
    pfESkyVisInput in = clouds5000to6000();
    in.flags |= PFES_FLAG_GENERAL_FOG;
    in.generalOpaque = 3000.0f;
    in.generalColor.set(0.0f, 0.0f, 1.0f);
    // A quarter of the way up the lower zone: mostly the general fog.
    pfESkyVis v = _pfESkyVisibility(in, 4250.0f);
    // 4250 is a quarter of the way from 4000 to 5000. The opaque distance is 3000 + 0.25 * (100 -
    // 3000) = 2275. Red is 0.25 * 0.8 = 0.2, and blue is 0.2 + 0.75 * 1 = 0.95.
    EXPECT_EQ(v.state, 4);
    EXPECT_NEAR(v.opaque, 3000.0f + 0.25f * (100.0f - 3000.0f), 0.01f);
    EXPECT_NEAR(v.color[0], 0.2f, 1e-5f);
    EXPECT_NEAR(v.color[2], 0.2f + 0.75f, 1e-5f);
    // A quarter of the way up the upper zone: mostly the cloud.
    v = _pfESkyVisibility(in, 6250.0f);
    // 6250 is a quarter of the way from 6000 to 7000, measured up from the cloud top. The opaque
    // distance is 100 + 0.25 * 2900 = 825. Red is 0.75 * 0.8 = 0.6, and blue is 0.6 + 0.25 = 0.85.
    EXPECT_EQ(v.state, 2);
    EXPECT_NEAR(v.opaque, 100.0f + 0.25f * (3000.0f - 100.0f), 0.01f);
    EXPECT_NEAR(v.color[0], 0.6f, 1e-5f);
    EXPECT_NEAR(v.color[2], 0.6f + 0.25f, 1e-5f);
}

// ------------------------------------------------------------- settings

struct EarthSkyTest : ::testing::Test {
    // Each test gets a fresh object. A test that deletes it itself must set es to null so TearDown
    // skips the second delete.
    pfEarthSky *es = new pfEarthSky;
    // Nothing is left for the next test's deletion counts.
    void TearDown() override
    {
        if (es)
            pfDelete(es);
        // sweepAll runs after the delete, so the deletion is processed before the next test starts
        // counting.
        pftest::sweepAll();
    }
};

TEST_F(EarthSkyTest, NewObjectDefaults)
{
    ASSERT_NE(es, nullptr);
    EXPECT_EQ(es->getType(), pfEarthSky::getClassType());
    // These are the raw default mode numbers. RefusalsChangeNothing compares against the same
    // values after its bad calls.
    EXPECT_EQ(es->nb_getMode(PFES_BUFFER_CLEAR), 302);
    EXPECT_EQ(es->nb_getMode(PFES_SKY_COLORING), 306);
    // 0x6 is the default flag word. The flag test below starts from it and traces each bit change.
    EXPECT_EQ(es->getFlags(), 0x6u);
    EXPECT_EQ(es->nb_getAttr(PFES_HORIZ_ANGLE), 10.0f);
    EXPECT_EQ(es->nb_getAttr(PFES_TZONE_BOT), 15000.0f);
    float r, g, b, a;
    es->nb_getColor(PFES_SKY_BOT, &r, &g, &b, &a);
    EXPECT_EQ(g, 0.4f);
    EXPECT_EQ(b, 0.7f);
    es->nb_getColor(PFES_CLEAR, &r, &g, &b, &a);
    EXPECT_EQ(r + g + b, 0.0f);
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(es->nb_getFog(PFES_GRND), nullptr);
    ASSERT_NE(es->pf_getTransitionFog(), nullptr);
    EXPECT_EQ(es->pf_getTransitionFog()->getFogType(), PFFOG_VTX_EXP2);
    ASSERT_NE(es->pf_getGSet(0), nullptr);
    // Reading gset 2 shows the tent's geosets exist as soon as the object is made, before any
    // drawing.
    EXPECT_EQ(es->pf_getGSet(2)->getNumPrims(), 2);
}

TEST_F(EarthSkyTest, FlagsAreJudgedOnlyWhenTheirAttributeIsSet)
{
    // A cloud top of 30000 is above the default zone bottom of 15000, and setting it adds the 0x1
    // bit: 0x6 becomes 0x7.
    es->nb_setAttr(PFES_CLOUD_TOP, 30000.0f);
    EXPECT_EQ(es->getFlags(), 0x7u);
    // 25000 is now below the cloud top, but the zone's flag stays until
    // its own attribute is set again.
    es->nb_setAttr(PFES_TZONE_TOP, 26000.0f);
    // The new zone top of 26000 lies below the 30000 cloud top, so setting it clears 0x2, leaving
    // 0x5.
    EXPECT_EQ(es->getFlags(), 0x5u);
    es->nb_setAttr(PFES_CLOUD_BOT, 30000.0f);
    // The cloud bottom now equals the cloud top at 30000, so the layer has no height and 0x1 is
    // cleared, leaving 0x4.
    EXPECT_EQ(es->getFlags(), 0x4u);

    pfFog *f = new (_pfSharedArena) pfFog;
    es->nb_setFog(PFES_GRND, f);
    es->nb_setFog(PFES_GENERAL, f);
    // Setting the ground fog adds 0x10 and setting the general fog adds 0x40. Because the same fog
    // fills both slots, it is referenced twice.
    EXPECT_EQ(es->getFlags(), 0x54u);
    EXPECT_EQ(f->getRef(), 2);
    es->nb_setFog(PFES_GRND, nullptr);
    // Clearing the ground slot drops only 0x10 and one reference. The general slot still holds the
    // fog, so its count is 1 and not 0.
    EXPECT_EQ(es->getFlags(), 0x44u);
    EXPECT_EQ(f->getRef(), 1);
    es->nb_setFog(PFES_GENERAL, nullptr);
    // The general slot is cleared first, so the delete meets a fog with no references.
    pfDelete(f);
}

TEST_F(EarthSkyTest, RefusalsChangeNothing)
{
    struct Case {
        const char *text;
        // Each call is wrapped in a lambda, so getters and setters can share one table. Checks
        // inside a lambda also confirm the failure value each getter returns.
        std::function<void(pfEarthSky *)> call;
    } cases[] = {
        {"pfESkyMode() Bad value 307 for mode 305", [](pfEarthSky *e) { e->nb_setMode(305, 307); }},
        {"pfESkyMode() Bad value 999 for mode 300", [](pfEarthSky *e) { e->nb_setMode(300, 999); }},
        {"pfESkyMode() Bad mode 999", [](pfEarthSky *e) { e->nb_setMode(999, 301); }},
        {"pfESkyMode() Bad mode 998", [](pfEarthSky *e) { EXPECT_EQ(e->nb_getMode(998), -1); }},
        {"pfESkyAttr() Bad attribute 400.", [](pfEarthSky *e) { e->nb_setAttr(400, 5.0f); }},
        {"pfESkyAttr() Bad attribute 314.", [](pfEarthSky *e) { EXPECT_EQ(e->nb_getAttr(314), -1.0f); }},
        {"pfESkyColor() Bad color type 355.", [](pfEarthSky *e) { e->nb_setColor(355, 1, 1, 1, 1); }},
        {"pfESkyColor() Bad color type 0.",
         [](pfEarthSky *e) {
             // r is preset to 7 so the test can show that a refused getter leaves its outputs
             // untouched and does not write through the null pointers.
             float r = 7;
             e->nb_getColor(0, &r, nullptr, nullptr, nullptr);
             EXPECT_EQ(r, 7.0f);
         }},
        {"pfESkyFog() Bad fog type (382)\n", [](pfEarthSky *e) { e->nb_setFog(382, nullptr); }},
        {"pfESkyFog() Bad fog type (1)\n", [](pfEarthSky *e) { EXPECT_EQ(e->nb_getFog(1), nullptr); }},
    };
    // A new capture is made per case, so each refusal must raise exactly one usage warning of its
    // own.
    for (const Case &k : cases) {
        pftest::NotifyCapture cap;
        k.call(es);
        ASSERT_EQ(cap.count(), 1u) << k.text;
        EXPECT_EQ(cap.messages()[0].text, k.text);
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    }
    // After all ten refusals, the modes and flags still match the fresh object's defaults.
    EXPECT_EQ(es->nb_getMode(PFES_BUFFER_CLEAR), 302);
    EXPECT_EQ(es->nb_getMode(PFES_SKY_COLORING), 306);
    EXPECT_EQ(es->getFlags(), 0x6u);
    // 306 is accepted for the sky colouring.
    pftest::NotifyCapture cap;
    es->nb_setMode(PFES_SKY_COLORING, PFES_SKY_CLOUDS);
    EXPECT_EQ(cap.count(), 0u);
}

TEST_F(EarthSkyTest, ChangesReachTheDownstreamCopy)
{
    // The first hand-off creates the downstream copy. Without it, pf_getCopy would have nothing to
    // return for this id.
    pftest::handOff();
    auto *copy = static_cast<pfEarthSky *>(pftest::downstream()->pf_getCopy(es->getId()));
    ASSERT_NE(copy, nullptr);
    // Each copy draws its own tent and fogs: two drawing processes never
    // write the same arrays.
    EXPECT_NE(copy->pf_getVerts(), es->pf_getVerts());
    EXPECT_NE(copy->pf_getGSet(0), es->pf_getGSet(0));
    EXPECT_NE(copy->pf_getTransitionFog(), es->pf_getTransitionFog());

    pfFog *fog = new (_pfSharedArena) pfFog;
    es->nb_setColor(PFES_CLEAR, 0, 0, 1, 1);
    es->nb_setColor(PFES_HORIZ, 0.1f, 0.2f, 0.3f, 1);
    es->nb_setMode(PFES_BUFFER_CLEAR, PFES_SKY_GRND);
    es->nb_setAttr(PFES_GRND_HT, 12.0f);
    es->nb_setFog(PFES_GENERAL, fog);
    // All five changes travel in a single hand-off. Each is then read back from the copy, not from
    // the application's object.
    pftest::handOff();
    float r, g, b, a;
    copy->nb_getColor(PFES_CLEAR, &r, &g, &b, &a);
    EXPECT_EQ(b, 1.0f);
    copy->nb_getColor(PFES_HORIZ, &r, &g, &b, &a);
    EXPECT_EQ(g, 0.2f);
    EXPECT_EQ(copy->nb_getMode(PFES_BUFFER_CLEAR), PFES_SKY_GRND);
    EXPECT_EQ(copy->nb_getAttr(PFES_GRND_HT), 12.0f);
    EXPECT_EQ(copy->nb_getFog(PFES_GENERAL), fog);
    // The fog works in the copy too: its flag came with it.
    EXPECT_EQ(copy->getFlags() & 0x40u, 0x40u);
    // Each copy holds its own reference.
    EXPECT_EQ(fog->getRef(), 2);
    es->nb_setFog(PFES_GENERAL, nullptr);
    // After the general slot is cleared, a further hand-off is needed before the copy lets go.
    // Only then does the count fall to 0.
    pftest::handOff();
    EXPECT_EQ(fog->getRef(), 0);
    pfDelete(fog);
}

// The fogs a copy adjusts for its eye are its own: the application's
// ground fog keeps its offsets, whatever height a drawing process is at.
TEST_F(EarthSkyTest, AdjustedFogsBelongToTheCopy)
{
    pfFog *grnd = new (_pfSharedArena) pfFog;
    grnd->setRange(0.0f, 500.0f);
    es->nb_setFog(PFES_GRND, grnd);
    // At 900 with a ground fog present, the state is 16, as in the table above. The working fog is
    // a separate object from grnd.
    es->pf_adjustVisibility(900.0f);
    EXPECT_EQ(es->getVisibility(), 16);
    pfFog *active = es->getActiveFog();
    ASSERT_NE(active, nullptr);
    EXPECT_NE(active, grnd);
    float onset, opaque;
    active->getOffsets(&onset, &opaque);
    EXPECT_EQ(onset, 0.0f);
    // 599700 is the same 0.6 * (1000000 - 500) as in the table, stored on the copy's fog while
    // grnd's own opaque offset stays at 0.
    EXPECT_NEAR(opaque, 599700.0f, 1.0f);
    active->getRange(nullptr, &opaque);
    EXPECT_EQ(opaque, 500.0f);
    grnd->getOffsets(&onset, &opaque);
    EXPECT_EQ(opaque, 0.0f);
    // A later change of the application's fog reaches the working copy.
    grnd->setRange(0.0f, 800.0f);
    // The range change to 800 is picked up at the next adjustment. At eye height 0, the offset
    // drops back to 0 as in the "ground fog at the ground" case.
    es->pf_adjustVisibility(0.0f);
    active->getRange(nullptr, &opaque);
    EXPECT_EQ(opaque, 800.0f);
    active->getOffsets(nullptr, &opaque);
    EXPECT_EQ(opaque, 0.0f);

    // In the clouds: the transition fog, range (0, 100), the cloud colour.
    es->nb_setFog(PFES_GRND, nullptr);
    es->nb_setAttr(PFES_CLOUD_BOT, 5000.0f);
    es->nb_setAttr(PFES_CLOUD_TOP, 6000.0f);
    es->nb_setColor(PFES_CLOUD_BOT, 0.5f, 0.6f, 0.7f, 1.0f);
    // Ground fog is cleared, and the eye at 5500 is inside the 5000 to 6000 layer, so the state is
    // 1. The active fog must be the transition fog itself.
    es->pf_adjustVisibility(5500.0f);
    EXPECT_EQ(es->getVisibility(), 1);
    ASSERT_EQ(es->getActiveFog(), es->pf_getTransitionFog());
    es->getActiveFog()->getRange(&onset, &opaque);
    EXPECT_EQ(onset, 0.0f);
    EXPECT_EQ(opaque, 100.0f);
    float r, g, b;
    es->getActiveFog()->getColor(&r, &g, &b);
    EXPECT_EQ(g, 0.6f);
    pfDelete(grnd);
}

TEST_F(EarthSkyTest, DeletionReleasesEveryCopyAndItsFogReferences)
{
    pfFog *fog = new (_pfSharedArena) pfFog;
    // This extra reference keeps the fog's count above zero while the object and its copy release
    // theirs, so the count can still be read after the sweep.
    fog->ref();
    es->nb_setFog(PFES_GENERAL, fog);
    pftest::handOff();
    const int id = es->getId();
    auto *copy = static_cast<pfEarthSky *>(pftest::downstream()->pf_getCopy(id));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->nb_getFog(PFES_GENERAL), fog);
    const int held = fog->getRef();
    // pfDelete returns 1 here. es is set to null at once so TearDown does not delete it again.
    EXPECT_EQ(pfDelete(es), 1);
    es = nullptr;
    pftest::sweepAll();
    EXPECT_EQ(pftest::downstream()->pf_getCopy(id), nullptr);
    // The sweep removes the copy from both the downstream buffer and the application buffer.
    EXPECT_EQ(_pfAppBuffer->pf_getCopy(id), nullptr);
    // The application's and the downstream copy's references are gone.
    EXPECT_EQ(fog->getRef(), held - 2);
    fog->unref();
    pfDelete(fog);
}

TEST_F(EarthSkyTest, WholeCopyLeavesReferenceCountAndUserDataAlone)
{
    pfEarthSky *other = new pfEarthSky;
    // Two references and user data are set on the source, so the checks below can show pf_copy
    // brings over the colour but neither of these.
    es->ref();
    es->ref();
    int data = 0;
    int *block = static_cast<int *>(pfMemory::malloc(sizeof data, _pfSharedArena));
    es->pfObject::setUserData(block);
    es->nb_setColor(PFES_CLEAR, 1, 0, 0, 1);
    other->pf_copy(es);
    float r = 0;
    other->nb_getColor(PFES_CLEAR, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(other->getRef(), 0);
    EXPECT_EQ(other->getUserData(), nullptr);
    // The whole copy still gets its own vertex array, as the downstream copy does.
    EXPECT_NE(other->pf_getVerts(), es->pf_getVerts());
    // User data and references are cleared before the deletes, so neither object is still held
    // when freed.
    es->pfObject::setUserData(nullptr);
    es->unref();
    es->unref();
    pfDelete(other);
    pfDelete(block);
}

TEST_F(EarthSkyTest, WriteLine)
{
    struct Case {
        int indent;
        std::string line;
    } cases[] = {
        {0, "\t0:EarthSky\n"},
        {3, "\t\t3:EarthSky\n"},
        // Beyond what a fixed tab buffer could hold.
        {400, std::string(201, '\t') + "400:EarthSky\n"},
    };
    for (const Case &k : cases) {
        char *buf = nullptr;
        size_t len = 0;
        // open_memstream gathers the output in memory. buf and len are valid only after fclose,
        // and buf is freed with free.
        FILE *f = open_memstream(&buf, &len);
        ASSERT_EQ(es->pf_write(f, k.indent, 0, 0), 0);
        fclose(f);
        EXPECT_EQ(std::string(buf, len), k.line) << k.indent;
        free(buf);
    }
}

TEST_F(EarthSkyTest, RegisteredInTheClassTable)
{
    // The class table gives the type its place under pfUpdatable.
    EXPECT_TRUE(es->isOfType(pfUpdatable::getClassType()));
    EXPECT_EQ(_pfClassTypeNamed("pfEarthSky"), pfEarthSky::getClassType());
    ASSERT_NE(_pfEarthSkyClearHook, nullptr);
}

// ------------------------------------------------------------- drawing

constexpr int W = 64, H = 64;

struct EarthSkyDraw : ::testing::Test {
    // The members are made in this order because the channel and window need the pipe. SetUp then
    // attaches the channel to the window and the earth/sky to the channel.
    pfPipe *pipe = pftest::newPipe();
    pfChannel *c = pfNewChan(pipe);
    pfPipeWindow *pw = pfNewPWin(pipe);
    pfEarthSky *es = new pfEarthSky;
    void SetUp() override
    {
        pfAddChan(pw, c);
        pfPWinSize(pw, W, H);
        pfChanESky(c, es);
    }
    void TearDown() override
    {
        // The channel lets go of the earth/sky before it is deleted, so the delete is not left
        // with a channel still pointing at it.
        pfChanESky(c, nullptr);
        pfDelete(es);
        pftest::sweepAll();
    }
};

bool near(const std::array<uint8_t, 4> &p, int r, int g, int b)
{
    // A tolerance of 2 per 0 to 255 channel allows for rounding when float colours are written to
    // an 8-bit buffer.
    return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
}

int report(const char *what, const std::array<uint8_t, 4> &p, bool ok)
{
    // On a failed check, the pixel is printed from the child, since only the failure count comes
    // back through the exit status.
    if (!ok)
        fprintf(stderr, "%s: (%d, %d, %d)\n", what, p[0], p[1], p[2]);
    return ok ? 0 : 1;
}

// Runs body in a forked child with a window and a pfState; the status is
// the number of failed checks.
int drawInChild(const std::function<int(pftest::GLWindow &)> &body)
{
    // The body runs in a child process, so the GL window and any state the draw leaves behind end
    // with that process.
    return pftest::runInChild([&] {
        pftest::GLWindow win(W, H);
        if (!win.ok())
            _exit(100);
        pfState *state = new pfState;
        const int bad = body(win);
        delete state;
        // The count is capped at 100 to fit an exit status. A child that cannot open a window also
        // exits with 100, so the two cannot be told apart.
        _exit(bad > 100 ? 100 : bad);
    });
}

void paint(float r, float g, float b)
{
    glClearColor(r, g, b, 1);
    // Each check first fills both buffers with a known colour, so a pixel that survives shows the
    // earth/sky did not clear it.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

TEST_F(EarthSkyDraw, ClearModes)
{
    int status = drawInChild([&](pftest::GLWindow &win) {
        int bad = 0;
        // A new object clears colour and depth to black.
        paint(1, 1, 1);
        c->pf_applyView();
        bad += report("302 black", win.pixel(10, 10), near(win.pixel(10, 10), 0, 0, 0));
        float depth = 0;
        glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        // A fresh object also clears depth to 1.0, the far value.
        bad += depth != 1.0f;

        es->nb_setColor(PFES_CLEAR, 0, 0, 1, 1);
        paint(1, 0, 0);
        c->pf_applyView();
        bad += report("302 blue", win.pixel(10, 10), near(win.pixel(10, 10), 0, 0, 255));

        // Depth only: what was drawn stays.
        es->nb_setMode(PFES_BUFFER_CLEAR, PFES_FAST);
        paint(1, 0, 0);
        c->pf_applyView();
        // With the fast mode, the red paint survives pf_applyView.
        bad += report("301 keeps", win.pixel(10, 10), near(win.pixel(10, 10), 255, 0, 0));
        return bad;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(EarthSkyDraw, OwnDrawCallbackClearsThroughTheEarthSky)
{
    es->nb_setColor(PFES_CLEAR, 0, 0, 1, 1);
    // An empty draw callback replaces the default draw, so pf_applyView leaves the red paint
    // alone. Only the explicit pfClearChan paints the blue clear colour.
    pfChanTravFunc(c, PFTRAV_DRAW, [](pfChannel *, void *) {});
    int status = drawInChild([&](pftest::GLWindow &win) {
        int bad = 0;
        paint(1, 0, 0);
        c->pf_applyView();
        bad += report("not cleared", win.pixel(10, 10), near(win.pixel(10, 10), 255, 0, 0));
        pfClearChan(c);
        bad += report("callback's clear", win.pixel(10, 10), near(win.pixel(10, 10), 0, 0, 255));
        return bad;
    });
    EXPECT_EQ(status, 0);
}

bool sky(const std::array<uint8_t, 4> &p)
{
    // Between 350 (0, 0, 0.44) and 351 (0, 0.4, 0.7).
    return p[0] == 0 && p[2] > 120;
}

bool ground(const std::array<uint8_t, 4> &p)
{
    // Between 354 (0.5, 0.3, 0) and 353 (0.4, 0.2, 0).
    return p[2] == 0 && p[0] > p[1] && p[1] > 0;
}

TEST_F(EarthSkyDraw, SkyAndGroundSplitAtTheHorizon)
{
    // The eye sits 100 above the ground at heading 0. The top rows should show sky and the bottom
    // rows ground.
    pfChanView(c, pfVec3(0, 0, 100), pfVec3(0, 0, 0));
    es->nb_setMode(PFES_BUFFER_CLEAR, PFES_SKY_GRND);
    int status = drawInChild([&](pftest::GLWindow &win) {
        int bad = 0;
        paint(1, 1, 1);
        c->pf_applyView();
        bad += report("304 sky", win.pixel(W / 2, H - 3), sky(win.pixel(W / 2, H - 3)));
        bad += report("304 ground", win.pixel(W / 2, 2), ground(win.pixel(W / 2, 2)));
        // Turning the heading does not turn the tent.
        pfChanView(c, pfVec3(0, 0, 100), pfVec3(90, 0, 0));
        paint(1, 1, 1);
        c->pf_applyView();
        bad += report("304 turned sky", win.pixel(W / 2, H - 3), sky(win.pixel(W / 2, H - 3)));
        bad += report("304 turned ground", win.pixel(W / 2, 2), ground(win.pixel(W / 2, 2)));
        // No fog set, no cloud layer: fog is off.
        bad += glIsEnabled(GL_FOG) != GL_FALSE;
        return bad;
    });
    EXPECT_EQ(status, 0);
}

// Mode 307 draws no ground: below the band only the clear shows, so the
// colour buffer is cleared on a multisampled window as well.
TEST_F(EarthSkyDraw, SkyClearClearsColourWithMultisampling)
{
    pfChanView(c, pfVec3(0, 0, 100), pfVec3(0, 0, 0));
    es->nb_setMode(PFES_BUFFER_CLEAR, PFES_SKY_CLEAR);
    es->nb_setColor(PFES_CLEAR, 0, 0, 1, 1);
    int status = drawInChild([&](pftest::GLWindow &win) {
        int bad = 0;
        // Multisampling is switched on inside the child, where the window exists. The check on
        // _pfGetMultisample confirms it took effect before the draw.
        pfGfxType(_pfGetGfxType() | PFGFXTYPE_MULTISAMPLE);
        glEnable(GL_MULTISAMPLE);
        bad += _pfGetMultisample() != 1;
        paint(1, 0, 0);
        c->pf_applyView();
        bad += report("307 sky", win.pixel(W / 2, H - 3), sky(win.pixel(W / 2, H - 3)));
        // The bottom pixel must be the blue clear colour, not the red paint, so the colour buffer
        // was cleared.
        bad += report("307 below the band", win.pixel(W / 2, 2), near(win.pixel(W / 2, 2), 0, 0, 255));
        return bad;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(EarthSkyDraw, GeneralFogIsEnabledWithoutACloudLayer)
{
    pfFog *fog = new (_pfSharedArena) pfFog;
    es->nb_setFog(PFES_GENERAL, fog);
    int status = drawInChild([&](pftest::GLWindow &) {
        int bad = 0;
        pfClearChan(c);
        // With no cloud layer, the general fog alone gives state 64, as in the table, and the
        // application's fog itself becomes the active fog.
        bad += es->getVisibility() != 64 || es->getActiveFog() != fog;
        bad += glIsEnabled(GL_FOG) != GL_TRUE;
        // Once the fog is removed inside the child, the next clear turns GL fog off again.
        es->nb_setFog(PFES_GENERAL, nullptr);
        pfClearChan(c);
        bad += glIsEnabled(GL_FOG) != GL_FALSE;
        return bad;
    });
    EXPECT_EQ(status, 0);
    // The child changed only its own memory, so the parent must also clear the slot before
    // deleting the fog.
    es->nb_setFog(PFES_GENERAL, nullptr);
    pfDelete(fog);
}

} // namespace

} // namespace test_esky
