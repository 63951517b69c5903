// Transparency, decals, antialiasing, the sample mask and the graphics
// overrides: the methods requests resolve to, what each method puts into
// GL, and the same calls recorded and played.
#include "prstate.h"

#include "dlcommands.h"
#include "dlist.h"
#include "gfxtype.h"
#include "glquery.h"
#include "notify.h"
#include "pftest.h"
#include "prmem.h"
#include "stateglob.h"
#include "statetest.h"
#include "transp.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using pftest::dlCommands;
using pftest::geti;
using pftest::getf;
using pftest::GfxTypeAs;
using pftest::on;

using Strings = std::vector<std::string>;

// PFTR_NO_OCCLUDE is checked through the GL depth write mask that this reads.
bool depthWrites()
{
    GLboolean b = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &b);
    return b == GL_TRUE;
}

// A quad in normalised device coordinates at depth z.
void quad(float x0, float y0, float x1, float y1, float z, float r, float g, float b, float a)
{
    // Identity in both matrices makes the vertices land in normalised device coordinates, whatever
    // matrices earlier state left behind.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, z);
    glVertex3f(x1, y0, z);
    glVertex3f(x1, y1, z);
    glVertex3f(x0, y1, z);
    glEnd();
}

// Each test starts with GL_MULTISAMPLE off. mesa holds the detected graphics type, so GfxTypeAs
// can add or remove single bits relative to it.
class Transp : public pftest::GLStateTest {
protected:
    void SetUp() override
    {
        GLStateTest::SetUp();
        // Nothing further runs once the base fixture has failed fatally.
        if (HasFatalFailure())
            return;
        mesa = _pfGetGfxType();
        glDisable(GL_MULTISAMPLE);
    }
    int mesa = 0; // the detected graphics type
};

// ------------------------------------------------------------ resolution

TEST_F(Transp, TransparencyResolution)
{
    // Rows give the requested type, whether multisampling is present, the override, and the method
    // chosen. Type 1 resolves to 5 with multisampling and 4 without. Override 11 without
    // multisampling gives 0 even for type 1. Override 12 gives 4 even where multisampling exists.
    struct Case {
        int type, ms, override, method;
    } cases[] = {
        {0, 1, 0, 0},   {0, 1, 12, 0},  {0, 0, 11, 0},  {1, 1, 0, 5},  {2, 1, 0, 5},  {5, 1, 0, 5},
        {3, 1, 0, 4},   {4, 1, 0, 4},   {6, 1, 0, 6},   {1, 0, 0, 4},  {6, 0, 0, 4},  {7, 0, 0, 4},
        {1, 0, 11, 0},  {6, 0, 11, 0},  {6, 1, 11, 6},  {3, 1, 11, 5}, {1, 1, 12, 4}, {6, 1, 12, 4},
        {5, 0, 12, 4},
    };
    pftest::NotifyCapture cap;
    for (const Case &c : cases)
        EXPECT_EQ(_pfResolveTransp(c.type, c.ms, c.override), c.method)
            << c.type << " ms " << c.ms << " override " << c.override;
    EXPECT_EQ(cap.count(), 0u);
    // Type 7 resolves to 4 in both cases, but only with multisampling does it draw a notice. The
    // count check above covers the silent row.
    EXPECT_EQ(_pfResolveTransp(7, 1, 0), 4);
    EXPECT_EQ(cap.texts(), Strings{"pfTransparency() Unknown tranparency type 7"});
}

TEST_F(Transp, DecalResolution)
{
    struct Case {
        // Each mode resolves one way with polygon-offset hardware and another without, e.g. mode 2
        // gives 11 or 10. A stencil override then maps 7 to 6 and 11 to 10, an offset override
        // maps 6 to 7 and 10 to 11, and every other result passes through unchanged.
        int mode, withOffset, withoutOffset;
    } cases[] = {
        {0, 0, 0},   {2, 11, 10}, {3, 7, 6},   {4, 7, 6},   {7, 7, 6},   {8, 11, 10},
        {11, 11, 10}, {5, 6, 6},  {6, 6, 6},   {9, 10, 10}, {10, 10, 10}, {1, 1, 1},
        {12, 12, 12}, {15, 15, 15},
    };
    for (int offset : {1, 0}) {
        // The polygon offset bit is added to or removed from the detected type, so each pass sees
        // the one difference.
        GfxTypeAs as(offset ? (mesa | PFGFXTYPE_POLYGON_OFFSET) : (mesa & ~PFGFXTYPE_POLYGON_OFFSET));
        for (const Case &c : cases) {
            int want = offset ? c.withOffset : c.withoutOffset;
            EXPECT_EQ(_pfResolveDecal(c.mode, 0), want) << c.mode << " offset " << offset;
            bool known = want == 6 || want == 7 || want == 10 || want == 11;
            int stencil = want == 7 ? 6 : want == 11 ? 10 : want;
            int shifted = want == 6 ? 7 : want == 10 ? 11 : want;
            EXPECT_EQ(_pfResolveDecal(c.mode, PFGL_STENCIL_DECAL), known ? stencil : want) << c.mode;
            EXPECT_EQ(_pfResolveDecal(c.mode, PFGL_OFFSET_DECAL), known ? shifted : want) << c.mode;
        }
    }
    // A layer over a stencilled base is stencilled too.
    pfDecal(PFDECAL_BASE_STENCIL);
    EXPECT_EQ(_pfResolveDecal(PFDECAL_LAYER, 0), PFDECAL_LAYER_STENCIL);
}

// ------------------------------------------------------------ transparency

TEST_F(Transp, BlendedTransparencyDrawsHalfWayAndStopsDepthWrites)
{
    // Blending is the method only without sample buffers. Half-alpha white over black gives about
    // 128 in red and blue, with 2 allowed for rounding.
    ASSERT_FALSE(mesa & PFGFXTYPE_MULTISAMPLE) << "the window has no sample buffers";
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    pfTransparency(PFTR_ON);
    EXPECT_EQ(pfGetTransparency(), 1);
    EXPECT_TRUE(on(GL_BLEND));
    EXPECT_EQ(geti(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(geti(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    quad(-1, -1, 1, 1, 0, 1, 1, 1, 0.5f);
    auto p = win->pixel(16, 16);
    EXPECT_NEAR(p[0], 128, 2);
    EXPECT_NEAR(p[2], 128, 2);

    EXPECT_TRUE(depthWrites());
    // NO_OCCLUDE turns depth writes off. Given alone, it keeps them off but drops blending, and
    // the getter reports the flag by itself.
    pfTransparency(PFTR_ON | PFTR_NO_OCCLUDE);
    EXPECT_FALSE(depthWrites());
    EXPECT_EQ(pfGetTransparency(), 1 | PFTR_NO_OCCLUDE);
    pfTransparency(PFTR_NO_OCCLUDE);
    EXPECT_FALSE(on(GL_BLEND));
    EXPECT_EQ(pfGetTransparency(), PFTR_NO_OCCLUDE);
    pfTransparency(PFTR_OFF);
    EXPECT_TRUE(depthWrites());
    EXPECT_EQ(pfGetTransparency(), 0);
}

// Every pair of methods, each reached from the one before: GL must show
// exactly the new method's switches, whatever the previous one left.
TEST_F(Transp, MultisampleTransparencyMethods)
{
    GfxTypeAs as(mesa | PFGFXTYPE_MULTISAMPLE);
    // The step names count methods as in the resolution rows. PFTR_ON with multisampling is 5
    // (alpha to coverage and to one), the high-quality and blend requests are 4 (blending), and
    // the alpha-mask request is 6 (coverage without alpha to one).
    _pfMultisample();
    ASSERT_TRUE(on(GL_MULTISAMPLE));
    ASSERT_EQ(_pfGetMultisample(), 1);
    struct Want {
        bool blend, coverage, one;
    };
    auto expect = [](Want w, const char *step) {
        EXPECT_EQ(on(GL_BLEND), w.blend) << step;
        EXPECT_EQ(on(GL_SAMPLE_ALPHA_TO_COVERAGE), w.coverage) << step;
        EXPECT_EQ(on(GL_SAMPLE_ALPHA_TO_ONE), w.one) << step;
    };
    const Want off{false, false, false}, blend{true, false, false}, msAlpha{false, true, true},
        msMask{false, true, false};
    const struct {
        int request;
        Want w;
        const char *step;
    } steps[] = {
        {PFTR_ON, msAlpha, "on"},       {PFTR_HIGH_QUALITY, blend, "5 to 4"}, {PFTR_MS_ALPHA_MASK, msMask, "4 to 6"},
        {PFTR_FAST, msAlpha, "6 to 5"}, {PFTR_MS_ALPHA_MASK, msMask, "5 to 6"}, {PFTR_BLEND_ALPHA, blend, "6 to 4"},
        {PFTR_MS_ALPHA, msAlpha, "4 to 5"}, {PFTR_OFF, off, "5 to 0"},     {PFTR_MS_ALPHA_MASK, msMask, "0 to 6"},
        {PFTR_OFF, off, "6 to 0"},
    };
    for (const auto &s : steps) {
        pfTransparency(s.request);
        expect(s.w, s.step);
    }

    // The multisample override keeps multisample methods; the blending one
    // blends everything.
    pfGLOverride(PFGL_TRANSPARENCY, PFGL_MSAMPLE_TRANSPARENCY);
    pfTransparency(PFTR_BLEND_ALPHA);
    expect(msAlpha, "override 11");
    pfGLOverride(PFGL_TRANSPARENCY, PFGL_BLEND_TRANSPARENCY);
    pfTransparency(PFTR_MS_ALPHA_MASK);
    expect(blend, "override 12");
    pfTransparency(PFTR_OFF);
    // With GL multisampling off, the multisample override resolves PFTR_ON to no method at all,
    // and the getter reports 0.
    glDisable(GL_MULTISAMPLE);
    pfGLOverride(PFGL_TRANSPARENCY, PFGL_MSAMPLE_TRANSPARENCY);
    pfTransparency(PFTR_ON);
    expect(off, "override 11 without multisampling");
    EXPECT_EQ(pfGetTransparency(), 0);
}

// ------------------------------------------------------------ decals

TEST_F(Transp, OffsetDecalsMoveLayersForward)
{
    ASSERT_TRUE(mesa & PFGFXTYPE_POLYGON_OFFSET);
    // 2^depth bits - 1. For 24 bits that is 16777215, so layer 1's units come to about -2013.
    const float steps = static_cast<float>((1u << geti(GL_DEPTH_BITS)) - 1u);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    pfDecal(PFDECAL_BASE);
    EXPECT_EQ(pfGetDecal(), PFDECAL_BASE_DISPLACE);
    EXPECT_FALSE(on(GL_POLYGON_OFFSET_FILL) || on(GL_STENCIL_TEST));
    quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.2f, 1, 0, 0, 1);
    // The layer number sits above PFDECAL_LAYER_SHIFT, so layer 1 reads back as 0x100. It gets
    // factor -0.2 and units -1.2e-4 times the depth steps, and layer 3 gets factor -0.4.
    pfDecal(PFDECAL_LAYER | (1 << PFDECAL_LAYER_SHIFT));
    EXPECT_EQ(pfGetDecal(), PFDECAL_LAYER_DISPLACE | 0x100);
    EXPECT_TRUE(on(GL_POLYGON_OFFSET_FILL));
    EXPECT_FLOAT_EQ(getf(GL_POLYGON_OFFSET_FACTOR), -0.2f);
    EXPECT_NEAR(getf(GL_POLYGON_OFFSET_UNITS), -1.2e-4f * steps, std::fabs(1.2e-4f * steps) * 1e-5f);
    // Coplanar with the base, yet it wins the depth test.
    quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.2f, 0, 1, 0, 1);
    auto p = win->pixel(16, 16);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 255);

    pfDecal(PFDECAL_LAYER | (3 << PFDECAL_LAYER_SHIFT));
    EXPECT_FLOAT_EQ(getf(GL_POLYGON_OFFSET_FACTOR), -0.4f);
    pfDecal(PFDECAL_OFF);
    EXPECT_FALSE(on(GL_POLYGON_OFFSET_FILL));
    EXPECT_EQ(pfGetDecal(), 0);
    glDisable(GL_DEPTH_TEST);
}

TEST_F(Transp, StencilDecalsDrawLayersOnlyOverTheirBase)
{
    ASSERT_GE(geti(GL_STENCIL_BITS), 1);
    pfGLOverride(PFGL_DECAL, PFGL_STENCIL_DECAL);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearColor(0, 0, 0, 1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    // The stencil base writes 1 wherever its fragments pass the depth test and leaves the depth
    // function at the LEQUAL set above.
    pfDecal(PFDECAL_BASE);
    EXPECT_EQ(pfGetDecal(), PFDECAL_BASE_STENCIL);
    EXPECT_TRUE(on(GL_STENCIL_TEST));
    EXPECT_EQ(geti(GL_STENCIL_FUNC), GL_ALWAYS);
    EXPECT_EQ(geti(GL_STENCIL_REF), 1);
    EXPECT_EQ(geti(GL_STENCIL_VALUE_MASK) & 0xff, 1);
    EXPECT_EQ(geti(GL_STENCIL_FAIL), GL_ZERO);
    EXPECT_EQ(geti(GL_STENCIL_PASS_DEPTH_FAIL), GL_ZERO);
    EXPECT_EQ(geti(GL_STENCIL_PASS_DEPTH_PASS), GL_REPLACE);
    EXPECT_EQ(geti(GL_DEPTH_FUNC), GL_LEQUAL);
    quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.2f, 1, 0, 0, 1);

    // Layer 2 reads back as 0x200. It draws only where the stencil equals 1, and depth ALWAYS lets
    // it pass behind the base.
    pfDecal(PFDECAL_LAYER | (2 << PFDECAL_LAYER_SHIFT));
    EXPECT_EQ(pfGetDecal(), PFDECAL_LAYER_STENCIL | 0x200);
    EXPECT_EQ(geti(GL_STENCIL_FUNC), GL_EQUAL);
    EXPECT_EQ(geti(GL_STENCIL_PASS_DEPTH_PASS), GL_KEEP);
    EXPECT_EQ(geti(GL_DEPTH_FUNC), GL_ALWAYS);
    EXPECT_FALSE(on(GL_POLYGON_OFFSET_FILL));
    // The layer covers the whole window, behind the base even; it shows
    // exactly where the base was drawn.
    quad(-1, -1, 1, 1, 0.9f, 0, 1, 0, 1);
    auto mid = win->pixel(16, 16);
    auto corner = win->pixel(2, 2);
    EXPECT_EQ(mid[0], 0);
    EXPECT_EQ(mid[1], 255);
    // The pixel near the corner lies outside the base quad, so the layer left it black.
    EXPECT_EQ(corner[1], 0);

    pfDecal(PFDECAL_OFF);
    EXPECT_FALSE(on(GL_STENCIL_TEST));
    // Turning decals off puts back the depth function the base found, GL_LEQUAL.
    EXPECT_EQ(geti(GL_DEPTH_FUNC), GL_LEQUAL);

    // Without the override: a layer after a stencil base stays stencilled,
    // and an offset layer leaves the stencil methods behind.
    pfGLOverride(PFGL_DECAL, 0);
    pfDecal(PFDECAL_BASE_STENCIL);
    pfDecal(PFDECAL_LAYER);
    EXPECT_EQ(pfGetDecal(), PFDECAL_LAYER_STENCIL);
    pfDecal(PFDECAL_LAYER_DISPLACE);
    EXPECT_FALSE(on(GL_STENCIL_TEST));
    EXPECT_TRUE(on(GL_POLYGON_OFFSET_FILL));
    pfDecal(PFDECAL_BASE_STENCIL);
    EXPECT_FALSE(on(GL_POLYGON_OFFSET_FILL));
    EXPECT_TRUE(on(GL_STENCIL_TEST));
    pfDecal(PFDECAL_OFF);
    glDisable(GL_DEPTH_TEST);
}

// An unknown method is reported and leaves the record naming what GL has.
TEST_F(Transp, UnknownDecalIsNotStored)
{
    pfGLOverride(PFGL_DECAL, PFGL_STENCIL_DECAL);
    pfDecal(PFDECAL_BASE);
    pftest::NotifyCapture cap;
    // Tokens 1 and 13 are rejected with a warning each, and both GL and the record keep the
    // stencil base.
    pfDecal(1);
    pfDecal(13);
    EXPECT_EQ(cap.texts(), (Strings{"pfDecal() unknown decal token 1\n", "pfDecal() unknown decal token 13\n"}));
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
    EXPECT_EQ(pfGetDecal(), PFDECAL_BASE_STENCIL);
    EXPECT_TRUE(on(GL_STENCIL_TEST));
    pfDecal(PFDECAL_OFF);
    EXPECT_FALSE(on(GL_STENCIL_TEST));
}

// ------------------------------------------------------------ antialiasing

TEST_F(Transp, AntialiasingByBlendingOrMultisampling)
{
    // Without multisample hardware, PFAA_ON resolves to blending with nicest line and point
    // smoothing hints.
    ASSERT_FALSE(mesa & PFGFXTYPE_MULTISAMPLE);
    pfAntialias(PFAA_ON);
    EXPECT_EQ(pfGetAntialias(), 1);
    EXPECT_EQ(pfCurGState->antialias, PFAA_BLEND);
    EXPECT_TRUE(on(GL_BLEND));
    EXPECT_EQ(geti(GL_LINE_SMOOTH_HINT), GL_NICEST);
    EXPECT_EQ(geti(GL_POINT_SMOOTH_HINT), GL_NICEST);
    // Transparency going off keeps the blending antialiasing needs, and
    // antialiasing going off keeps the blending transparency needs.
    pfTransparency(PFTR_BLEND_ALPHA);
    pfTransparency(PFTR_OFF);
    EXPECT_TRUE(on(GL_BLEND));
    pfTransparency(PFTR_BLEND_ALPHA);
    pfAntialias(PFAA_OFF);
    EXPECT_EQ(pfGetAntialias(), 0);
    EXPECT_TRUE(on(GL_BLEND));
    EXPECT_EQ(geti(GL_LINE_SMOOTH_HINT), GL_FASTEST);
    pfTransparency(PFTR_OFF);
    EXPECT_FALSE(on(GL_BLEND));

    // With the multisample bit, PFAA_ON resolves to multisampling without blending. Modes 3 and 4
    // also turn GL_MULTISAMPLE on, and PFAA_OFF turns it off.
    GfxTypeAs as(mesa | PFGFXTYPE_MULTISAMPLE);
    pfAntialias(PFAA_ON);
    EXPECT_EQ(pfCurGState->antialias, PFAA_MULTISAMPLE);
    EXPECT_TRUE(on(GL_MULTISAMPLE));
    EXPECT_FALSE(on(GL_BLEND));
    for (int mode : {3, 4}) {
        pfAntialias(mode);
        EXPECT_TRUE(on(GL_MULTISAMPLE)) << mode;
        pfAntialias(PFAA_OFF);
        EXPECT_FALSE(on(GL_MULTISAMPLE)) << mode;
    }
    // Switching methods undoes the previous one.
    pfAntialias(PFAA_BLEND);
    pfAntialias(PFAA_MULTISAMPLE);
    EXPECT_FALSE(on(GL_BLEND));
    EXPECT_TRUE(on(GL_MULTISAMPLE));
    pfAntialias(PFAA_BLEND);
    EXPECT_FALSE(on(GL_MULTISAMPLE));
    EXPECT_TRUE(on(GL_BLEND));
    pfAntialias(PFAA_OFF);
    EXPECT_FALSE(on(GL_BLEND));
}

TEST_F(Transp, SampleMask)
{
    // Without multisample hardware the mask is not applied. Once the bit is present, a negative
    // value turns coverage on, inverted, with its magnitude, so -0.5 gives an inverted 0.5.
    __pfMSMask(0.5f);
    EXPECT_FALSE(on(GL_SAMPLE_COVERAGE)) << "only where multisampling exists";

    GfxTypeAs as(mesa | PFGFXTYPE_MULTISAMPLE);
    GLboolean invert = GL_FALSE;
    __pfMSMask(-0.5f);
    EXPECT_TRUE(on(GL_SAMPLE_COVERAGE));
    EXPECT_FLOAT_EQ(getf(GL_SAMPLE_COVERAGE_VALUE), 0.5f);
    glGetBooleanv(GL_SAMPLE_COVERAGE_INVERT, &invert);
    EXPECT_EQ(invert, GL_TRUE);
    _pfMSMask(0.25f);
    EXPECT_FLOAT_EQ(getf(GL_SAMPLE_COVERAGE_VALUE), 0.25f);
    glGetBooleanv(GL_SAMPLE_COVERAGE_INVERT, &invert);
    EXPECT_EQ(invert, GL_FALSE);
    // 1.0 turns coverage off, while -1.0 turns it on again. The last call leaves it off for later
    // tests.
    __pfMSMask(1.0f);
    EXPECT_FALSE(on(GL_SAMPLE_COVERAGE));
    __pfMSMask(-1.0f);
    EXPECT_TRUE(on(GL_SAMPLE_COVERAGE));
    __pfMSMask(1.0f);
}

// ------------------------------------------------------------ overrides

TEST_F(Transp, GraphicsOverrides)
{
    pftest::NotifyCapture cap;
    // The value is truncated: 21.7 is stored as 21.
    pfGLOverride(PFGL_DECAL, 21.7f);
    EXPECT_EQ(pfGetGLOverride(PFGL_DECAL), 21.0f);
    EXPECT_EQ(state->decalOverride, 21);
    // The rejected values 23, 13, NaN and 1e20 leave the stored overrides as they were. 1e20 is
    // printed as the float's full decimal value. Selectors 5 and 7 are refused, and the getter
    // returns -1.
    pfGLOverride(PFGL_DECAL, 23.0f);
    pfGLOverride(PFGL_TRANSPARENCY, 13.0f);
    pfGLOverride(PFGL_TRANSPARENCY, NAN);
    pfGLOverride(PFGL_TRANSPARENCY, 1e20f);
    pfGLOverride(5, 0.0f);
    EXPECT_EQ(pfGetGLOverride(7), -1.0f);
    EXPECT_EQ(cap.texts(),
              (Strings{"pfGLOverride() Bad value 23.000000 for PFGL_DECAL",
                       "pfGLOverride() Bad value 13.000000 for PFGL_TRANSPARENCY",
                       "pfGLOverride() Bad value nan for PFGL_TRANSPARENCY",
                       "pfGLOverride() Bad value 100000002004087734272.000000 for PFGL_TRANSPARENCY",
                       "pfGLOverride() Bad mode value 5. Only PFGL_TRANSPARENCY and PFGL_DECAL currently supported",
                       "pfGetGLOverride() Bad mode value 7. Only PFGL_TRANSPARENCY and PFGL_DECAL currently supported"}));
    EXPECT_EQ(pfGetGLOverride(PFGL_DECAL), 21.0f);
    EXPECT_EQ(pfGetGLOverride(PFGL_TRANSPARENCY), 0.0f);
    pfGLOverride(PFGL_TRANSPARENCY, 12.0f);
    // Storing the override changes no GL state; it only affects later requests.
    EXPECT_EQ(state->transpOverride, 12);
    // Nothing is applied until the next request.
    EXPECT_FALSE(on(GL_BLEND));
}

// ------------------------------------------------------------ state rules

TEST_F(Transp, ElementRulesOfTheImmediateCalls)
{
    // An immediate call outside a geostate marks its element in the current geostate mask.
    pfTransparency(PFTR_ON);
    EXPECT_TRUE(pfCurGState->mask & PFSTATE_TRANSPARENCY);

    // While pfOverride holds decal and antialias, requests for them are ignored: the getters stay
    // 0 and no stencil test starts.
    pfOverride(PFSTATE_DECAL | PFSTATE_ANTIALIAS, 1);
    pfDecal(PFDECAL_BASE_STENCIL);
    pfAntialias(PFAA_BLEND);
    EXPECT_EQ(pfGetDecal(), 0);
    EXPECT_EQ(pfGetAntialias(), 0);
    EXPECT_FALSE(on(GL_STENCIL_TEST));
    pfOverride(PFSTATE_DECAL | PFSTATE_ANTIALIAS, 0);

    // Inside a geostate apply the element is noted for the geostate, not
    // marked at the level.
    pfCurGState->mask = 0;
    pfCurModVec = 0;
    pfInGStateFlag = 1;
    pfDecal(PFDECAL_BASE_STENCIL);
    pfInGStateFlag = 0;
    EXPECT_EQ(pfCurModVec, static_cast<uint32_t>(PFSTATE_DECAL));
    EXPECT_FALSE(pfCurGState->mask & PFSTATE_DECAL);
    EXPECT_TRUE(on(GL_STENCIL_TEST));
    pfCurModVec = 0;
    pfDecal(PFDECAL_OFF);
    pfTransparency(PFTR_OFF);
}

// Forcing the state re-sends what the record holds, whatever GL has now.
TEST_F(Transp, ForcedStateRestoresTheMethods)
{
    pfTransparency(PFTR_ON | PFTR_NO_OCCLUDE);
    pfGLOverride(PFGL_DECAL, PFGL_STENCIL_DECAL);
    pfDecal(PFDECAL_LAYER);
    pfAntialias(PFAA_BLEND);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
    // Every switch was changed behind the state's back, and forcing puts each one back to what the
    // record holds for the stencil layer, blending with no occlusion, and antialiasing.
    _pfForceState();
    EXPECT_TRUE(on(GL_BLEND));
    EXPECT_FALSE(depthWrites());
    EXPECT_TRUE(on(GL_STENCIL_TEST));
    EXPECT_EQ(geti(GL_STENCIL_FUNC), GL_EQUAL);
    EXPECT_EQ(geti(GL_DEPTH_FUNC), GL_ALWAYS);
    EXPECT_FALSE(on(GL_POLYGON_OFFSET_FILL));
    EXPECT_EQ(geti(GL_LINE_SMOOTH_HINT), GL_NICEST);
    EXPECT_EQ(pfGetDecal(), PFDECAL_LAYER_STENCIL);

    pfAntialias(PFAA_OFF);
    pfTransparency(PFTR_OFF);
    pfDecal(PFDECAL_OFF);
    glDisable(GL_BLEND); // behind the state's back again
    // With everything off, forcing must also undo, leaving depth writes on and the depth function
    // LEQUAL.
    _pfForceState();
    EXPECT_FALSE(on(GL_BLEND));
    EXPECT_TRUE(depthWrites());
    EXPECT_FALSE(on(GL_STENCIL_TEST));
    EXPECT_EQ(geti(GL_DEPTH_FUNC), GL_LEQUAL);
}

// ------------------------------------------------------------ recording

TEST_F(Transp, RecordedCallsActWhenPlayed)
{
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    // While the list is open, calls are recorded and GL is left alone. A request identical to the
    // previous one records a short ORFLAG entry instead of repeating the command. A decal with
    // PFDECAL_FORCE is recorded in full, and both mask calls are recorded.
    dl->open();
    pfGLOverride(PFGL_DECAL, 21.0f);
    pfTransparency(PFTR_ON | PFTR_NO_OCCLUDE);
    pfTransparency(PFTR_ON | PFTR_NO_OCCLUDE);
    pfDecal(PFDECAL_BASE);
    pfDecal(PFDECAL_BASE);
    pfDecal(PFDECAL_BASE | PFDECAL_FORCE);
    pfAntialias(PFAA_BLEND);
    pfAntialias(PFAA_BLEND);
    _pfMSMask(0.5f);
    _pfMSMask(0.5f);
    pfGLOverride(PFGL_TRANSPARENCY, 12.0f);
    pfDecal(PFDECAL_BASE);
    pfDispList::close();

    EXPECT_EQ(dlCommands(dl), (Strings{"GLOVERRIDE: 20 = 1101529088", "TRANSP: 257", "ORFLAG: 0x10", "DECAL: 3",
                                     "ORFLAG: 0x4000", "DECAL: 32771", "AA: 5", "ORFLAG: 0x100", "MSMASK: 0",
                                     "MSMASK: 0", "GLOVERRIDE: 10 = 1094713344", "ORFLAG: 0x4000"}));
    // Recording applied nothing: blending and stencil stay off, and the decal override still reads
    // 0.
    EXPECT_FALSE(on(GL_BLEND) || on(GL_STENCIL_TEST));
    EXPECT_TRUE(depthWrites());
    EXPECT_EQ(pfGetGLOverride(PFGL_DECAL), 0.0f);

    // Playing sets both overrides before the decal request, so the base resolves to a stencil
    // base.
    dl->draw();
    EXPECT_EQ(pfGetGLOverride(PFGL_DECAL), 21.0f);
    EXPECT_EQ(pfGetGLOverride(PFGL_TRANSPARENCY), 12.0f);
    EXPECT_TRUE(on(GL_BLEND));
    EXPECT_FALSE(depthWrites());
    EXPECT_EQ(pfGetTransparency(), 1 | PFTR_NO_OCCLUDE);
    EXPECT_EQ(pfGetDecal(), PFDECAL_BASE_STENCIL);
    EXPECT_TRUE(on(GL_STENCIL_TEST));
    EXPECT_EQ(pfCurGState->antialias, PFAA_BLEND);
    EXPECT_EQ(geti(GL_LINE_SMOOTH_HINT), GL_NICEST);

    pfAntialias(PFAA_OFF);
    pfTransparency(PFTR_OFF);
    pfDecal(PFDECAL_OFF);
    pfFree(dl);
}

} // namespace
