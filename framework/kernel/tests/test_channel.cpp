// Channels before configuration: settings and their change bits, the
// field-of-view calculation, the "channel" paragraph, properties, copying
// and callbacks; graphics-state sets: properties, the drawing state they
// put in force and what their deletion clears.
#include <gtest/gtest.h>

#include "kerntest.h"

#include "channel.h"
#include "gfx.h"
#include "observ.h"
#include "prstate.h"
#include "state.h"
#include "stateglob.h"

#include <GL/gl.h>

#include <string>

namespace test_channel {

using kerntest::captureStdout;
using kerntest::warn;

namespace {

// A fresh channel starts with all four change bits set, clear type 3, a 45 degree horizontal field
// with the vertical one left to be derived (-1, calculation 2), near 1 and far 10000. It also
// becomes the channel being defined.
TEST(Channel, NewChannelDefaults)
{
    ksChannel *c = ksNewChan();
    EXPECT_EQ(ksGetType(c), KS_CHANNEL_CLASS);
    EXPECT_EQ(ksChannel::defining(), c);
    EXPECT_EQ(c->getChangeMask(), 0xfu);
    EXPECT_EQ(c->getClearType(), 3);
    float r, g, b, h, v, l, rt, bt, t, n, f;
    ksGetChanClrColor(c, &r, &g, &b);
    EXPECT_FLOAT_EQ(r, 0.3f);
    EXPECT_FLOAT_EQ(g, 0.5f);
    EXPECT_FLOAT_EQ(b, 1.0f);
    ksGetChanFOV(c, &h, &v);
    EXPECT_EQ(h, 45.0f);
    EXPECT_EQ(v, -1.0f);
    EXPECT_EQ(c->getFOVCalc(), 2);
    ksGetChanViewport(c, &l, &rt, &bt, &t);
    // The viewport edges are checked only through their sum, which must come to 2.
    EXPECT_EQ(l + rt + bt + t, 2.0f);
    ksGetChanNearFar(c, &n, &f);
    EXPECT_EQ(n, 1.0f);
    EXPECT_EQ(f, 10000.0f);
    EXPECT_EQ(ksGetProp(c, KS_CHAN_CULL_MODE), 15.0f);
    ksDelete(c);
}

// Each pass sets the frustum type to 0, gives a field of view, and expects the simple type
// afterwards. Horizontal 60 with vertical 0 derives the vertical angle (2), vertical alone derives
// the horizontal (1), both given derive nothing (0), and both negative falls back to 2.
TEST(Channel, FieldOfViewDecidesWhichAngleIsDerived)
{
    ksChannel *c = ksNewChan();
    const struct {
        float h, v;
        int calc;
    } cases[] = {{60, 0, 2}, {0, 45, 1}, {60, 45, 0}, {-1, -1, 2}};
    for (const auto &k : cases) {
        ksProp(c, KS_CHAN_FRUST_TYPE, 0.0f);
        ksChanFOV(c, k.h, k.v);
        EXPECT_EQ(c->getFOVCalc(), k.calc) << k.h << " " << k.v;
        EXPECT_EQ(c->getFrustType(), KS_CHAN_SIMPLE);
    }
    // This call runs on the last case's -1 -1 field and its result is never read; the angles
    // checked below come from the second call.
    c->computeObliqueAngles();
    float l, r, b, t;
    ksChanFOV(c, 60, 0);
    c->computeObliqueAngles();
    // With horizontal 60 and vertical 0, each side gets half the angle, -30 and 30, and the bottom
    // takes the same half angle because no vertical one was given.
    ksGetChanFrust(c, &l, &r, &b, &t);
    EXPECT_EQ(l, -30.0f);
    EXPECT_EQ(r, 30.0f);
    EXPECT_EQ(b, -30.0f) << "no vertical angle: the horizontal one";
    ksDelete(c);
}

// One file holds two paragraphs. The scan is closed before the channels are looked up by name.
TEST(Channel, ParagraphSetsTheChannelBeingDefined)
{
    kstest::TextFile adf("channel \"one\" {\n viewport 0.25 0.75 0 0.5;\n nearfar 2 200;\n clear 1 1 0 0;\n"
                         " clearclr 1 0 0;\n window \"main\";\n gfx \"set\";\n skew 1 2 3 10 0 0;\n"
                         " cullmode 7;\n frust -10 10 -5 5;\n}\n"
                         "channel \"two\" {\n clear 0 1 1 0;\n ortho -1 1 -2 2;\n fov 30 20;\n}\n");
    ASSERT_EQ(ksAddScanFile(adf.path()), 0);
    ASSERT_EQ(ksDoScan(nullptr), 0);
    ksCloseScan();
    ksChannel *one = ksFindChan("one"), *two = ksFindChan("two");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    float l, r, b, t, n, f, red, g, bl;
    ksGetChanViewport(one, &l, &r, &b, &t);
    EXPECT_EQ(l, 0.25f);
    EXPECT_EQ(r, 0.75f);
    EXPECT_EQ(t, 0.5f);
    ksGetChanNearFar(one, &n, &f);
    // Near and far come to 202 from nearfar 2 200, and clearclr 1 0 0 sums to 1.
    EXPECT_EQ(n + f, 202.0f);
    EXPECT_EQ(one->getClearType(), 3) << "colour and depth";
    ksGetChanClrColor(one, &red, &g, &bl);
    EXPECT_EQ(red + g + bl, 1.0f);
    EXPECT_STREQ(one->getWinName(), "main");
    EXPECT_STREQ(one->getGfxName(), "set");
    EXPECT_EQ(ksGetProp(one, KS_CHAN_CULL_MODE), 7.0f);
    EXPECT_EQ(one->getFrustType(), KS_CHAN_OBLIQUE);
    ksPosition skew;
    ksGetChanSkew(one, &skew);
    float x, y, z, h, p, ro;
    skew.get(&x, &y, &z, &h, &p, &ro);
    EXPECT_EQ(x + y + z, 6.0f);
    EXPECT_EQ(h, 10.0f);
    EXPECT_EQ(one->getChangeMask() & (ksChannel::ChangeSkew | ksChannel::ChangeGfx | ksChannel::ChangeViewport),
              0x32u);
    // In "two" the ortho line comes before fov, so the frustum ends simple. Clear 0 1 1 0 gives
    // type 6, which the test reads as clearing nothing.
    EXPECT_EQ(two->getClearType(), 6) << "colour and stencil: clears nothing";
    EXPECT_EQ(two->getFrustType(), KS_CHAN_SIMPLE) << "the last line wins";
    ksDelete(one);
    ksDelete(two);
}

// Statistics modes 6 and -1 are refused with -3 and leave mode 0. Mode 2 reports a fixed mask,
// while mode 5 reports the user's own mask, which is 0 until KS_CHAN_STATS_MASK is set.
TEST(Channel, Properties)
{
    ksChannel *c = ksNewChan();
    EXPECT_EQ(ksProp(c, KS_CHAN_STATS_MODE, 6.0f), -3);
    EXPECT_EQ(ksProp(c, KS_CHAN_STATS_MODE, -1.0f), -3);
    EXPECT_EQ(ksGetProp(c, KS_CHAN_STATS_MODE), 0.0f);
    EXPECT_EQ(ksProp(c, KS_CHAN_STATS_MODE, 2.0f), 0);
    EXPECT_EQ(ksGetProp(c, KS_CHAN_STATS_MASK), static_cast<float>(0xd0001));
    EXPECT_EQ(ksProp(c, KS_CHAN_STATS_MODE, 5.0f), 0);
    EXPECT_EQ(ksGetProp(c, KS_CHAN_STATS_MASK), 0.0f) << "the user's mask, 0 until set";
    ksProp(c, KS_CHAN_STATS_MASK, 96.0f);
    EXPECT_EQ(ksGetProp(c, KS_CHAN_STATS_MASK), 96.0f);
    ksProp(c, KS_CHAN_CLEAR_ALPHA, 0.5f);
    EXPECT_EQ(ksGetProp(c, KS_CHAN_CLEAR_ALPHA), 0.5f);
    ksProp(c, KS_CHAN_RENDER, 0.0f);
    EXPECT_EQ(c->getRendering(), 0);
    ksProp(c, KS_CHAN_ENABLE, 0.0f);
    EXPECT_EQ(ksGetProp(c, KS_CHAN_ENABLE), 0.0f);
    // Unknown property 2008 returns -3 on set and KS_NO_VALUE on get, each with its own warning
    // line, captured from stdout.
    const std::string out = captureStdout([&] {
        EXPECT_EQ(ksProp(c, 2008, 1.0f), -3);
        EXPECT_EQ(ksGetProp(c, 2008), KS_NO_VALUE);
    });
    EXPECT_EQ(out, warn("setProp: Invalid property: 2008") + warn("ksGetChanProp: Invalid property: 2008"));
    ksDelete(c);
}

// Counts calls of countCall. The copy test registers it but runs no frame, so it is not called
// there.
int calls;
void countCall(void *, void *)
{
    calls++;
}

// A copy takes the source's viewport, clear colour, clear type and name, and carries the frustum
// change bit. With no window it has no toolkit channel.
TEST(Channel, CopyTakesSettingsNotNamesOrCallbacks)
{
    ksChannel *src = ksNewChan();
    src->setName("src");
    ksChanViewport(src, 0.1f, 0.2f, 0.3f, 0.4f);
    ksChanClrColor(src, 0.0f, 1.0f, 0.0f);
    ksProp(src, KS_CHAN_CLEAR_TYPE, 7.0f);
    ksAddFunc(src, KS_CHAN_PREDRAW_FUNC, countCall, nullptr);
    ksChannel *copy = ksNewChanCopy(src);
    EXPECT_STREQ(copy->getName(), "src") << "a copy starts with its source's name";
    copy->setName("copy");
    float l, r, b, t, red, g, bl;
    ksGetChanViewport(copy, &l, &r, &b, &t);
    EXPECT_FLOAT_EQ(l + r + b + t, 1.0f);
    ksGetChanClrColor(copy, &red, &g, &bl);
    EXPECT_EQ(g, 1.0f);
    EXPECT_EQ(copy->getClearType(), 7);
    EXPECT_NE(copy->getChangeMask() & ksChannel::ChangeFrustum, 0u);
    EXPECT_EQ(copy->getPf(), nullptr) << "no window: not configured";
    EXPECT_STREQ(src->getName(), "src");

    ksObserver *obs = ksNewObserv();
    // Assigning an observer to a channel through the ksCommon base only prints a warning.
    const std::string out = captureStdout([&] { *static_cast<ksCommon *>(copy) = *obs; });
    EXPECT_EQ(out, warn("Can't set a channel = observer"));
    ksDelete(obs);
    // Removing the pre-draw callback from the source returns 0, so it was still registered there
    // after the copy.
    EXPECT_EQ(ksDelFunc(src, KS_CHAN_PREDRAW_FUNC, countCall, nullptr), 0);
    ksDelete(src);
    ksDelete(copy);
}

// ---------------------------------------------------------- graphics sets

TEST(Gfx, PropertiesAndParagraph)
{
    // Eleven consecutive property tokens from KS_GFX_TEXTURE are read back against want, with
    // faderange 50 at offset 7 and lodscale 2.5 at offset 8.
    kstest::TextFile adf("gfx \"g\" { texture 1; lighting 0; fog 0; transparency 0; zbuffer 0; fade 1;\n"
                         " faderange 50; lodscale 2.5; backface 1; frontface 0; }\n");
    ASSERT_EQ(ksAddScanFile(adf.path()), 0);
    ASSERT_EQ(ksDoScan(nullptr), 0);
    ksCloseScan();
    ksGfx *g = ksFindGfx("g");
    ASSERT_NE(g, nullptr);
    const float want[11] = {1, 0, 0, 0, 0, 0, 1, 50, 2.5f, 1, 0};
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(ksGetProp(g, KS_GFX_TEXTURE + i), want[i]) << i;
    // Token 504 is accepted with 0. Unknown 2011 returns -1 on set, unlike the channel's -3, and
    // KS_NO_VALUE on get.
    EXPECT_EQ(ksProp(g, 504, 3.0f), 0);
    std::string out = captureStdout([&] {
        EXPECT_EQ(ksProp(g, 2011, 1.0f), -1);
        EXPECT_EQ(ksGetProp(g, 2011), KS_NO_VALUE);
    });
    EXPECT_EQ(out, warn("ksGfxProp: Unknown property: 2011") + warn("ksGetGfxProp: Unknown Property: 2011"));
    // The copy keeps lodscale 2.5, and assigning a channel to it through ksCommon is refused with
    // a warning.
    ksGfx *copy = ksNewGfxCopy(g);
    EXPECT_EQ(ksGetProp(copy, KS_GFX_LOD_SCALE), 2.5f);
    ksChannel *chan = ksNewChan();
    out = captureStdout([&] { *static_cast<ksCommon *>(copy) = *chan; });
    EXPECT_EQ(out, warn("Can't set a graphics effect = channel"));
    ksDelete(chan);
    ksDelete(copy);
    ksDelete(g);
}

// The drawing state a set puts in force in the draw process, read back
// from the toolkit state and OpenGL.
TEST(Gfx, DrawHalfSetsAndLocksTheSwitches)
{
    // KeepContext and a 32 by 32 GL window give a current context. The toolkit's current state and
    // geometry state pointers are saved here and restored at the end, because select() makes the
    // new pfState current.
    pftest::KeepContext keep;
    pftest::GLWindow w(32, 32);
    ASSERT_TRUE(w.ok()) << w.error();
    // A graphics state of this context's own, as a drawing process has.
    pfState *const before = pfCurState;
    pfGeoState *const cur = pfCurGState, *const save = pfSaveGState;
    auto *state = new pfState;
    state->select();
    ksChannel *c = ksNewChan();
    ksGfx *g = ksNewGfx();
    // Each updateGfx is preceded by pfOverride over the full mask with value 0, so the override
    // bits read afterwards are only those updateGfx set.
    pfOverride(0xffffffffu, 0);
    g->updateGfx(c, 0);
    // The default: lighting and fog on and free, texturing off and locked,
    // transparency free, depth test on, back faces culled.
    EXPECT_TRUE(pfGetEnable(PFENABLE_LIGHTING));
    EXPECT_TRUE(pfGetEnable(PFENABLE_FOG));
    EXPECT_FALSE(pfGetEnable(PFENABLE_TEXTURE));
    const uint32_t locked = pfGetOverride();
    EXPECT_EQ(locked & 0xcu, 0xcu);
    EXPECT_EQ(locked & (0x3u | 0x2040u | 0x10u | 0x200u), 0u);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(pfGetCullFace(), GL_BACK);

    // Front 1 with back 1 culls nothing and sets override bit 0x200. Back only culls front faces,
    // and neither culls both; these two cases leave 0x200 clear.
    const struct {
        int front, back, cull;
        bool faceLocked;
    } faces[] = {{1, 1, 0, true}, {0, 1, GL_FRONT, false}, {0, 0, GL_FRONT_AND_BACK, false}};
    for (const auto &f : faces) {
        ksProp(g, KS_GFX_FRONTFACE, static_cast<float>(f.front));
        ksProp(g, KS_GFX_BACKFACE, static_cast<float>(f.back));
        pfOverride(0xffffffffu, 0);
        g->updateGfx(c, 0);
        EXPECT_EQ(pfGetCullFace(), f.cull) << f.front << f.back;
        EXPECT_EQ((pfGetOverride() & 0x200u) != 0, f.faceLocked) << f.front << f.back;
    }
    // With lighting and the z-buffer off, lighting and the depth test are disabled and both bits
    // of 0x3 are set.
    ksProp(g, KS_GFX_LIGHTING, 0.0f);
    ksProp(g, KS_GFX_ZBUFFER, 0.0f);
    pfOverride(0xffffffffu, 0);
    g->updateGfx(c, 0);
    EXPECT_FALSE(pfGetEnable(PFENABLE_LIGHTING));
    EXPECT_EQ(pfGetOverride() & 0x3u, 0x3u);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    // The overrides are cleared again before the objects go, so the bits set here do not remain in
    // the toolkit's state.
    pfOverride(0xffffffffu, 0);
    ksDelete(g);
    ksDelete(c);
    pfCurState = before;
    pfCurGState = cur;
    pfSaveGState = save;
}

// One set is held in three places: by the channel, by the channel's pass record and by the
// observer. Deleting the set must null each of them.
TEST(Gfx, DeletionClearsEveryHolder)
{
    ksGfx *g = ksNewGfx();
    ksChannel *c = ksNewChan();
    ksObserver *o = ksNewObserv();
    ksChanPassData rec{};
    rec.gfx = g;
    c->setPassData(&rec);
    ksChanGfx(c, g);
    ksObservGfx(o, g);
    // A null set is refused with -1 and a warning, and the observer keeps its set.
    const std::string out = captureStdout([&] { EXPECT_EQ(ksObservGfx(o, nullptr), -1); });
    EXPECT_EQ(out, warn("SetGfx: NULL gfx"));
    EXPECT_EQ(ksGetObservGfx(o), g);
    ksDelete(g);
    EXPECT_EQ(ksGetChanGfx(c), nullptr);
    EXPECT_EQ(rec.gfx, nullptr);
    EXPECT_EQ(ksGetObservGfx(o), nullptr);
    // The pass record is a stack local, so it is detached before the channel is deleted.
    c->setPassData(nullptr);
    ksDelete(o);
    ksDelete(c);
}

} // namespace

} // namespace test_channel
