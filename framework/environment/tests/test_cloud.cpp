// Cloud layers: their properties through the effect, configuration with
// and without a texture, the "envfx" paragraph of a cloud, and the zones
// of the eye's height that set the channel fog, the layer fog, the
// environment's colours, the skirt and the display lists.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "cloud.h"
#include "envchan.h"
#include "envfx.h"
#include "patchmap.h"
#include "pftest.h"

#include "channel.h"
#include "dlist.h"
#include "kshooks.h"
#include "observ.h"
#include "scene.h"

#include "prtex.h"
#include "prtexenv.h"
#include "rgbimage.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace test_cloud {

using kerntest::captureStdout;
using kerntest::occurrences;
using kerntest::warn;

namespace {

// Makes a named effect and types it as a cloud, which gives it its layer; the notices of that step
// are swallowed.
ksEnvfx *cloudFx(const char *name = "deck")
{
    ksEnvfx *fx = ksNewEnvfx();
    fx->setName(name);
    captureStdout([&] { fx->setProp(KSENVFX_TYPE, 1.0f); });
    return fx;
}

// The exact text an info notice prints, for comparing with captured output.
std::string info(const std::string &text)
{
    return "=> info  " + text + "\n";
}

// An absent file reads as an empty string.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Cloud, PropertiesReachTheLayerThroughTheEffect)
{
    pftest::ScopedEnv path("PFPATH", KSENV_DATA_DIR);
    ksEnvfx *fx = cloudFx();
    ksCloud *cl = fx->getCloud();
    ASSERT_NE(cl, nullptr);
    EXPECT_STREQ(cl->getName(), "deck");
    EXPECT_TRUE(cl->isConfigured()) << "typing through the property configures at once";

    struct Case {
        int token;
        float set, want;
    };
    // Integer properties truncate: a draw of 1.9 reads 1 and a texture type of 2.5 reads 2.
    const Case cases[] = {
        {KSCLOUD_TOP, 6000, 6000},        {KSCLOUD_TOP_TRANS, 300, 300}, {KSCLOUD_BOTTOM, 2500, 2500},
        {KSCLOUD_BOTTOM_TRANS, 200, 200}, {KSCLOUD_TILE_S, 8, 8},        {KSCLOUD_TILE_T, 4, 4},
        {KSCLOUD_DRAW, 1.9f, 1},          {KSCLOUD_SKIRT_MIN_Z, -7, -7}, {KSCLOUD_TEX_TYPE, 2.5f, 2},
        {KSCLOUD_SCUD, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(ksProp(fx, c.token, c.set), 0);
        EXPECT_EQ(cl->getProp(c.token), c.want);
        // The effect reads back what the layer knows, but not 2006-2008.
        const bool readable = c.token <= KSCLOUD_TILE_T || c.token == KSCLOUD_SCUD;
        std::string out;
        const float got = [&] {
            float v = 0;
            out = captureStdout([&] { v = fx->getProp(c.token); });
            return v;
        }();
        EXPECT_EQ(got, readable ? c.want : KS_NO_VALUE);
        EXPECT_EQ(out.empty(), readable) << out;
    }
    // Thickness follows top and bottom; scud switches the map to distance
    // with a step of its own.
    std::string out = captureStdout([&] { cl->printBody(); });
    // 6000 top minus 2500 bottom.
    EXPECT_NE(out.find("\tThickness : 3500\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tScud      : On\n\tGeometry  : 0x1\n\tSkirt Z   : -7\n"), std::string::npos) << out;
    EXPECT_EQ(cl->getPatchmap()->getProp(KSPATCH_USE_DISTANCE), 1.0f);
    EXPECT_EQ(cl->getPatchmap()->getProp(KSPATCH_INCREMENT), 1.0f);
    // Texture type 2 is modulate.
    EXPECT_EQ(pfGetTEnvMode(cl->getTexEnv()), PFTE_MODULATE);

    // An unknown texture type warns yet returns 0, and leaves the texture environment at blend.
    out = captureStdout([&] { EXPECT_EQ(cl->setProp(KSCLOUD_TEX_TYPE, 7.0f), 0); });
    EXPECT_EQ(out, warn("ksProp: unknown texure type: 7."));
    EXPECT_EQ(pfGetTEnvMode(cl->getTexEnv()), PFTE_BLEND);
    out = captureStdout([&] { EXPECT_EQ(cl->setProp(2010, 1.0f), -3); });
    EXPECT_EQ(out, warn("Bad cloud property: 2010"));
    out = captureStdout([&] { EXPECT_EQ(fx->setProp(2010, 1.0f), 0) << "the effect ignores the layer's answer"; });
    EXPECT_EQ(out, warn("Bad cloud property: 2010"));
    out = captureStdout([&] { EXPECT_EQ(cl->getProp(2010), KS_NO_VALUE); });
    EXPECT_EQ(out, "");

    // Assignment from another class changes nothing.
    out = captureStdout([&] { *static_cast<ksCommon *>(cl) = *static_cast<ksCommon *>(fx); });
    EXPECT_EQ(out, warn("Can't set a cloud = environmental effect"));

    // A copy of the effect has its own layer with the settings, and its
    // own scud map.
    ksEnvfx *copy = nullptr;
    captureStdout([&] { copy = ksNewEnvfxCopy(fx); });
    ksCloud *cc = copy->getCloud();
    ASSERT_NE(cc, nullptr);
    EXPECT_NE(cc, cl);
    EXPECT_EQ(cc->getProp(KSCLOUD_BOTTOM), 2500.0f);
    EXPECT_EQ(cc->getProp(KSCLOUD_SCUD), 1.0f);
    EXPECT_NE(cc->getPatchmap(), cl->getPatchmap());
    ksDelete(copy);
    ksDelete(fx);
}

TEST(Cloud, ConfigurationFindsTheTextureOrLeavesTheLayerBare)
{
    // Relies on every earlier test deleting its effects; with no layers, configuring fails with
    // -1.
    ASSERT_EQ(ksCloud::getNum(), 0) << "every layer belongs to an effect a test deleted";
    // Raised to info so the configuration notices reach standard output.
    kerntest::NotifyLevel level(KS_NFY_INFO);
    std::string out = captureStdout([] { EXPECT_EQ(ksCloud::configureAll(), -1); });
    EXPECT_EQ(out, info("ksConfigCloud: No cloud layers defined"));

    pftest::TempDir dir;
    // The default name is found on the search path by its last component.
    pftest::ScopedEnv path("PFPATH", (dir.path() + ":" + KSENV_DATA_DIR).c_str());
    auto *found = new ksCloud(nullptr);
    found->setName("found");
    auto *bare = new ksCloud(nullptr);
    bare->setName("bare");
    // An empty name: no texture, no deck, no skirt, yet the layer counts as configured.
    bare->setTexture("");
    auto *missing = new ksCloud(nullptr);
    missing->setName("missing");
    missing->setTexture("nowhere.int");
    pftest::NotifyCapture toolkit;
    // Layers configure in creation order, which fixes the order of the notices below.
    out = captureStdout([] { EXPECT_EQ(ksCloud::configureAll(), 0); });
    EXPECT_EQ(out, info("Configuring Cloud Model \"found\"") +
                       info("_ksConfigClouds:loading cloud texture \"" + std::string(kDefaultCldTexName) + "\"") +
                       info("Configuring Cloud Model \"bare\"") +
                       warn("ksConfigCloud: Cloud texture not found for \"bare\"") +
                       info("Configuring Cloud Model \"missing\"") +
                       info("_ksConfigClouds:loading cloud texture \"nowhere.int\""));
    EXPECT_TRUE(toolkit.contains("pfTexture::loadFile: could not find image file nowhere.int\n"));

    uint32_t *image = nullptr;
    int comp = 0, s = 0, t = 0, r = 0;
    // The default texture loads as 128 × 128 with one component.
    pfGetTexImage(found->getTexture(), &image, &comp, &s, &t, &r);
    EXPECT_NE(image, nullptr);
    EXPECT_EQ(comp, 1);
    EXPECT_EQ(s, 128);
    EXPECT_EQ(t, 128);
    EXPECT_NE(found->getDeck(), nullptr);
    EXPECT_EQ(missing->getTexture() != nullptr && missing->getDeck() != nullptr, true)
        << "a texture that cannot be read leaves the deck untextured, not missing";
    EXPECT_EQ(bare->getTexture(), nullptr);
    EXPECT_EQ(bare->getDeck(), nullptr);
    EXPECT_EQ(bare->getSkirt(), nullptr);
    EXPECT_TRUE(bare->isConfigured());

    // A layer without geometry still gets its lists, with no sets in them.
    ksChannel *chan = ksNewChan();
    for (ksCloud *c : {found, bare}) {
        ksCloudChan *rec = c->add(chan);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(c->getChanData(chan), rec);
        EXPECT_EQ(c->getChanFog(chan), rec->fog);
        // The main list holds 16 elements; the deck and skirt lists hold one set each only when
        // the layer has geometry.
        EXPECT_EQ(rec->main->getNumElem(), 16);
        const bool geometry = c == found;
        EXPECT_EQ(rec->deck->getNumElem(), geometry ? 1 : 0);
        EXPECT_EQ(rec->skirt->getNumElem(), geometry ? 1 : 0);
        int type = 0;
        rec->main->getElem(rec->gstateElem, &type);
        EXPECT_EQ(type, KSDL_GEOSTATE);
        // A list state of 0 disables the main list.
        EXPECT_EQ(c->setDListState(chan, 0), 0);
        EXPECT_EQ(rec->main->getProp(KSDL_ENABLED), 0.0f);
    }
    // A channel the layer was never given has no record and so no fog.
    EXPECT_EQ(found->getChanFog(ksNewChan()), nullptr);

    // Configured once; a second run is refused.
    out = captureStdout([] { EXPECT_EQ(ksCloud::configureAll(), -1); });
    EXPECT_EQ(out, warn("ksConfigCloud: Cloud simulation not initialized"));

    // A new name on a configured layer loads at once; the same name does
    // nothing.
    out = captureStdout([&] { found->setTexture(kDefaultCldTexName); });
    EXPECT_EQ(out, "");
    out = captureStdout([&] { found->setTexture("clouds2.int"); });
    EXPECT_EQ(out, info("_ksConfigClouds:loading cloud texture \"clouds2.int\""));
    for (ksCloud *c : {found, bare, missing})
        ksDelete(c);
    ksDelete(chan);
}

TEST(Cloud, ShippedTextureIsTheOneTheBuildWrites)
{
    // The texture the build writes must match the shipped demo copy byte for byte; an empty read
    // means the file is absent.
    const std::string built = readFile(std::string(KSENV_DATA_DIR) + "/clouds2.int");
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(built == readFile(std::string(KS_DEMO_DATA) + "/clouds2.int"));
    plImage *img = plImageOpen((std::string(KSENV_DATA_DIR) + "/clouds2.int").c_str());
    ASSERT_NE(img, nullptr) << plImageError();
    EXPECT_EQ(plImageZSize(img), 1);
    EXPECT_EQ(plImageStorage(img), PL_IMAGE_RLE);
    // A noise pattern: many grey levels, dark and light.
    EXPECT_LT(plImagePixMin(img), 100u);
    EXPECT_GT(plImagePixMax(img), 160u);
    plImageClose(img);
}

TEST(Cloud, ParagraphRecordIsAppliedWhole)
{
    pftest::ScopedEnv path("PFPATH", KSENV_DATA_DIR);
    kstest::TextFile adf("envfx \"full\" { type 1; cldtexname \"clouds2.int\"; clddrw 3; cldtile 8 4;\n"
                         "  cldtop 900; cldbot 700; cldtoptran 50; cldbottran 60; cldscud on; skirtminz -9; }\n"
                         "envfx \"sparse\" { type 1; cldtop 900; }\n");
    captureStdout([&] {
        ASSERT_EQ(ksAddScanFile(adf.path()), 0);
        ASSERT_EQ(ksDoScan(nullptr), 0);
        ksCloseScan();
    });
    ksEnvfx *full = ksFindEnvfx("full");
    ksEnvfx *sparse = ksFindEnvfx("sparse");
    ASSERT_TRUE(full && sparse);
    ASSERT_TRUE(full->getCloud() && sparse->getCloud()) << "the type line makes the layer";
    // Scanning makes the layer but leaves its configuration to an explicit call.
    EXPECT_FALSE(full->getCloud()->isConfigured()) << "configured later, with the other layers";
    // A channel that meets the layer before its configuration gets the
    // deck once there is one.
    ksChannel *chan = ksNewChan();
    // A channel added before configuration starts with an empty deck list.
    ksCloudChan *early = full->getCloud()->add(chan);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->deck->getNumElem(), 0);
    std::string out;
    {
        // Warnings only, so the single notice left is the missing texture of the second effect.
        kerntest::NotifyLevel level(KS_NFY_WARN);
        out = captureStdout([&] {
            for (ksEnvfx *fx : {full, sparse}) {
                fx->configure();
                fx->getCloud()->configure();
            }
        });
    }
    EXPECT_EQ(out, warn("ksConfigCloud: Cloud texture not found for \"sparse\""));
    struct Case {
        int token;
        float full, sparse;
    };
    // Each setting absent from the sparse paragraph reads 0.
    for (const Case &c : {Case{KSCLOUD_TOP, 900, 900}, Case{KSCLOUD_BOTTOM, 700, 0}, Case{KSCLOUD_TOP_TRANS, 50, 0},
                          Case{KSCLOUD_BOTTOM_TRANS, 60, 0}, Case{KSCLOUD_TILE_S, 8, 0}, Case{KSCLOUD_TILE_T, 4, 0},
                          Case{KSCLOUD_DRAW, 3, 0}, Case{KSCLOUD_SCUD, 1, 0}, Case{KSCLOUD_SKIRT_MIN_Z, -9, 0}}) {
        EXPECT_EQ(full->getCloud()->getProp(c.token), c.full) << c.token;
        EXPECT_EQ(sparse->getCloud()->getProp(c.token), c.sparse) << c.token;
    }
    EXPECT_STREQ(full->getCloud()->getTexName(), "clouds2.int");
    EXPECT_NE(full->getCloud()->getDeck(), nullptr);
    // The deck is built at the bottom with the tile scales.
    EXPECT_EQ(full->getCloud()->getCoords()[2], 700.0f);
    EXPECT_EQ(sparse->getCloud()->getDeck(), nullptr);
    // The early channel's deck and skirt lists were filled once configuration built the geometry.
    EXPECT_EQ(early->deck->getNumElem(), 1);
    EXPECT_EQ(early->skirt->getNumElem(), 1);
    out = captureStdout([&] { full->printBody(); });
    EXPECT_NE(out.find("\tType  : cloud\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tTex Name  : \"clouds2.int\"\n\tTile scale: (8, 4)\n"), std::string::npos) << out;
    ksDelete(full);
    ksDelete(sparse);
    ksDelete(chan);
    // Deleting the effect also removes its layer from lookup by name.
    EXPECT_EQ(ksCloud::find("full"), nullptr) << "the effect takes its layer with it";
}

// An environment with one channel (far clip 10000) and an observer.
struct Scene : envtest::ChanScene {
    Scene()
    {
        ksEnvColor(env, KSENV_SKY, 0.0f, 1.0f, 0.0f);
        chan->setNearFar(1.0f, 10000.0f);
        join();
    }
    // The reset colour becomes the layer fog's colour; the time of day is set to 1 after adding.
    ksEnvfx *addCloud(const char *name, float r, float g, float b)
    {
        ksEnvfx *fx = cloudFx(name);
        fx->setResetColor(r, g, b);
        ksAddEnvEnvfx(env, fx);
        env->setTOD(1.0f);
        return fx;
    }
};

void expectRgb(const float got[3], const float want[3], const char *what)
{
    // Per-component tolerance of 1e-5.
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " component " << i;
}

TEST(Cloud, ZonesOfTheEyeHeightSetTheFogs)
{
    pftest::ScopedEnv path("PFPATH", KSENV_DATA_DIR);
    Scene s;
    ksEnvfx *fx = s.addCloud("deck", 1.0f, 0.0f, 0.0f);
    ksCloud *cl = fx->getCloud();
    ksCloudChan *rec = cl->getChanData(s.chan);
    ASSERT_NE(rec, nullptr) << "joining an environment makes the records of its channels";
    ksFog *lfog = rec->fog;
    const float red[3] = {1, 0, 0}, blue[3] = {0, 0, 1}, green[3] = {0, 1, 0};
    // Halfway blends: the eye at 2750 is midway through the 2500–3000 bottom transition.
    const float mid[3] = {0.5f, 0, 0.5f};    // halfway from red to the visibility colour
    const float upper[3] = {0.5f, 0.5f, 0}; // halfway from red to the sky

    struct Case {
        float z;
        char zone; // '-': on a boundary, no zone
        float chanFar, chanNear;
        const float *chanColor, *sky, *vis;
        int inCloud, trans;
        float skirtZ;
    };
    // Defaults: bottom 3000, top 5000, transitions 500.
    const Case cases[] = {
        {2000, 'a', 5000, 1, blue, green, blue, 0, 0, -100000},
        {2750, 'b', 2500, 10, mid, mid, mid, 0, 1, -100000},
        {4000, 'd', 11, 1, red, red, red, 1, 1, 104000},
        {5250, 'c', 2500, 1, upper, upper, upper, 1, 1, 105250},
        {6000, 'e', 5000, 1, green, green, green, 1, 0, 106000},
        {2500, '-', 5000, 1, blue, green, blue, 0, 0, -100000},
        {3000, '-', 5000, 1, blue, green, blue, 0, 0, -100000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.z);
        s.eyeAt(100, 200, c.z);
        EXPECT_FLOAT_EQ(s.fog->getProp(KSFOG_FAR), c.chanFar);
        EXPECT_FLOAT_EQ(s.fog->getProp(KSFOG_NEAR), c.chanNear);
        float got[3];
        s.fog->getColor(got);
        expectRgb(got, c.chanColor, "channel fog");
        s.env->getColor(KSENV_SKY, got);
        expectRgb(got, c.sky, "sky");
        s.env->getColor(KSENV_VIS, got);
        expectRgb(got, c.vis, "visibility");
        EXPECT_EQ(cl->getInCloud(), c.inCloud);
        EXPECT_EQ(ksCloud::trans, c.trans);
        // The skirt ring: the channel's far clip around the eye.
        const float *ring = cl->getCoords() + 12;
        // The ring spans the far clip on each side of the eye: x from 100 − 10000, y up to 200 +
        // 10000.
        EXPECT_FLOAT_EQ(ring[0], 100 - 10000.0f);
        EXPECT_FLOAT_EQ(ring[4], 200 + 10000.0f);
        EXPECT_FLOAT_EQ(ring[2], c.skirtZ);
        // The layer fog scales by twice the channel fog's far over the clip.
        const float scale = c.chanFar * 2.0f / 10000.0f;
        EXPECT_FLOAT_EQ(lfog->getProp(KSFOG_NEAR), 5.0f * scale);
        EXPECT_FLOAT_EQ(lfog->getProp(KSFOG_FAR), 50000.0f * scale);
        // The layer fog colour is checked only in zones a and d.
        if (c.zone == 'd' || c.zone == 'a') {
            lfog->getColor(got);
            expectRgb(got, c.zone == 'd' ? red : blue, "layer fog");
        }
    }
    // Inside, with a far clip of 10000, the layer fog runs 0.011 to 110.
    s.eyeAt(0, 0, 4000);
    EXPECT_FLOAT_EQ(lfog->getProp(KSFOG_NEAR), 0.011f);
    EXPECT_FLOAT_EQ(lfog->getProp(KSFOG_FAR), 110.0f);
    EXPECT_EQ(cl->getSkirtColor()[0], 1.0f);
    EXPECT_EQ(cl->getCoords()[2], 3000.0f) << "the deck stays at its bottom";

    // The lists follow the draw flags and the channel's clear mode.
    struct Lists {
        int flags, clear;
        float deck, skirt;
    };
    // In these cases bit 1 of the flags alone enables the deck; bit 2 enables the skirt only with
    // clear types 0 and 4, not 2 or 3.
    for (const Lists &l : {Lists{3, 3, 1, 0}, Lists{3, 0, 1, 1}, Lists{1, 0, 1, 0}, Lists{2, 4, 0, 1},
                           Lists{2, 2, 0, 0}, Lists{0, 0, 0, 0}}) {
        SCOPED_TRACE(l.flags * 10 + l.clear);
        cl->setProp(KSCLOUD_DRAW, static_cast<float>(l.flags));
        s.chan->setProp(KS_CHAN_CLEAR_TYPE, static_cast<float>(l.clear));
        s.eyeAt(0, 0, 2000);
        EXPECT_EQ(rec->deck->getProp(KSDL_ENABLED), l.deck);
        EXPECT_EQ(rec->skirt->getProp(KSDL_ENABLED), l.skirt);
    }

    // Switching the effect off switches its lists off on every channel
    // the environment has seen, and the blending skips it.
    fx->setProp(KSENVFX_STATE, 0.0f);
    EXPECT_EQ(rec->main->getProp(KSDL_ENABLED), 0.0f);
    s.eyeAt(0, 0, 4000);
    // The eye is inside the layer, yet the channel fog keeps the open-air far of 5000.
    EXPECT_FLOAT_EQ(s.fog->getProp(KSFOG_FAR), 5000.0f);
    // With its only layer off, the cloud update returns 0.
    EXPECT_EQ(s.env->updateClouds(s.chan, s.obs, s.fog), 0);
    ksDelete(fx);
}

TEST(Cloud, FirstLayerClaimsTheChannelAndRecoloursTheOthers)
{
    pftest::ScopedEnv path("PFPATH", KSENV_DATA_DIR);
    ASSERT_EQ(ksCloud::getNum(), 0) << "every layer belongs to an effect a test deleted";
    Scene s;
    // A layer of another environment on the same channel, first in the
    // class's list of layers.
    ksEnv *other = ksNewEnv();
    ksEnvfx *elsewhere = cloudFx("elsewhere");
    ksAddEnvEnvfx(other, elsewhere);
    ksCloud *el = elsewhere->getCloud();
    el->add(s.chan);
    ksEnvfx *low = s.addCloud("low", 1.0f, 0.0f, 0.0f);
    ksEnvfx *high = s.addCloud("high", 0.0f, 1.0f, 1.0f);
    high->setProp(KSCLOUD_BOTTOM, 3500.0f);
    ksFog *highFog = high->getCloud()->getChanFog(s.chan);
    ksFog *elFog = el->getChanFog(s.chan);
    ASSERT_TRUE(highFog && elFog);
    const float before = highFog->getProp(KSFOG_FAR);
    float elBefore[3];
    elFog->getColor(elBefore);

    // Inside both: the first in the environment's order wins.
    s.eyeAt(0, 0, 4000);
    float c[3];
    s.fog->getColor(c);
    EXPECT_EQ(c[0], 1.0f);
    // Still 1 as the constructor left it, since the high layer was never updated.
    EXPECT_EQ(high->getCloud()->getInCloud(), 1) << "untouched since its construction";
    EXPECT_EQ(highFog->getProp(KSFOG_FAR), before) << "the second layer was not updated";
    highFog->getColor(c);
    EXPECT_EQ(c[0], 1.0f) << "but its fog took the first layer's sky colour";
    EXPECT_EQ(c[1], 0.0f);
    float el3[3];
    elFog->getColor(el3);
    // The other environment's layer keeps its colour.
    expectRgb(el3, elBefore, "another environment's layer");

    // Below the first and inside the second: the second claims it.
    low->setProp(KSCLOUD_BOTTOM, 4500.0f);
    s.eyeAt(0, 0, 3800);
    s.fog->getColor(c);
    EXPECT_EQ(c[1], 1.0f);
    EXPECT_EQ(c[0], 0.0f);
    ksDelete(elsewhere);
    ksDelete(other);
    ksDelete(low);
    ksDelete(high);
}

// A round earth for the layer: shape 1, heights as z, and an
// east-north-up frame turned a quarter turn about z.
class RoundEarth : public ksCommon {
public:
    RoundEarth() : ksCommon(KS_DBM_CLASS, nullptr) {}
    float getProp(int token) override { return token == KS_DBM_SHAPE ? 1.0f : 0.0f; }
};

TEST(Cloud, RoundEarthTurnsTheDeckFromItsFirstCorners)
{
    pftest::ScopedEnv path("PFPATH", KSENV_DATA_DIR);
    // Static so that the capture-free hook lambdas can reach it.
    static RoundEarth *earth;
    earth = new RoundEarth;
    const ksLoaderHooks saved = _ksGetLoaderHooks();
    ksLoaderHooks hooks = saved;
    // Hooks: this earth, height equal to z, and a quarter turn about z for the local frame.
    hooks.earthModel = [] { return static_cast<ksCommon *>(earth); };
    hooks.mslOfXYZ = [](ksCommon *, double, double, double z) { return z; };
    hooks.enuMat = [](ksCommon *, double, double, double, float m[16]) {
        const float quarter[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        memcpy(m, quarter, sizeof quarter);
        return 0;
    };
    // Installed for the scene below and swapped back for the saved hooks afterwards.
    _ksLoaderHooks(&hooks);
    {
        Scene s;
        ksScene *scene = ksNewScene();
        ksPosition origin;
        scene->setGCSPos(&origin);
        s.obs->setScene(scene);
        ksEnvfx *fx = s.addCloud("deck", 1, 1, 1);
        ksCloud *cl = fx->getCloud();
        for (int frame = 0; frame < 100; frame++)
            s.eyeAt(0, 0, 2000);
        // The round earth clears the flat-database flag.
        EXPECT_EQ(ksCloud::flat_db, 0);
        // Corner 0 (-200000, -200000) turned once: (200000, -200000).
        EXPECT_FLOAT_EQ(cl->getCoords()[0], 200000.0f);
        EXPECT_FLOAT_EQ(cl->getCoords()[1], -200000.0f);
        EXPECT_FLOAT_EQ(cl->getCoords()[2], 3000.0f);
        ksDelete(fx);
        s.obs->setScene(nullptr);
        // The scene's destructor reports the colour-table name it never had.
        captureStdout([&] { ksDelete(scene); });
    }
    _ksLoaderHooks(&saved);
    // Set back to 1 so that later tests run on a flat database again.
    ksCloud::flat_db = 1;
    ksDelete(earth);
}

} // namespace

} // namespace test_cloud
