// The single-mode calls: clear, shade model, face culling, alpha test and
// the feature enables, applied at once and recorded into display lists.
#include "prstate.h"

#include "dlcommands.h"
#include "dlist.h"
#include "gfxtype.h"
#include "glquery.h"
#include "pftest.h"
#include "prmem.h"
#include "stateglob.h"
#include "statetest.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using pftest::geti;
using pftest::getf;
using pftest::HookGuard;
using pftest::dlCommands;

using Strings = std::vector<std::string>;

// Stand-ins for objects whose classes come later: the state code only
// passes their addresses to the hooks.
pfMaterial *const kFront = reinterpret_cast<pfMaterial *>(uintptr_t{0x10});
// kBack is the only material that the mtlHasColorMode hook in the lighting test reports as having
// a colour mode.
pfMaterial *const kBack = reinterpret_cast<pfMaterial *>(uintptr_t{0x20});
// A non-null fog object lets the fog enable reach GL; the enables test sets the field to null
// later to show the case where fog is enabled in the state only.
pfFog *const kFog = reinterpret_cast<pfFog *>(uintptr_t{0x30});
// The texGenCoords hook answers 0x3 for this pointer and 0 for any other, and the enables test
// expects GL_TEXTURE_GEN_S and T on with R and Q off.
pfTexGen *const kTexGen = reinterpret_cast<pfTexGen *>(uintptr_t{0x40});

// Draws a quad over the middle of the window, counter-clockwise (front
// facing) or clockwise, in the given colour.
void quad(bool ccw, float r, float g, float b, float a)
{
    // Both matrices are reset to identity so the ±0.5 corners are used as clip coordinates
    // unchanged, whatever an earlier test or a played list left on the stacks.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    // Winding decides the face: under GL's default counter-clockwise front face, the first branch
    // is front facing and the second back facing, which the cull test relies on.
    if (ccw) {
        glVertex2f(-0.5f, -0.5f);
        glVertex2f(0.5f, -0.5f);
        glVertex2f(0.5f, 0.5f);
        glVertex2f(-0.5f, 0.5f);
    } else {
        glVertex2f(-0.5f, -0.5f);
        glVertex2f(-0.5f, 0.5f);
        glVertex2f(0.5f, 0.5f);
        glVertex2f(0.5f, -0.5f);
    }
    glEnd();
}

// The helpers read one sample at (16, 16): colour from the window, and depth and stencil through
// glReadPixels into a one-element buffer.
class Modes : public pftest::GLStateTest {
protected:
    std::array<uint8_t, 4> middle() { return win->pixel(16, 16); }
    float depth()
    {
        // -1 lies outside GL's [0, 1] depth range, so a read that writes nothing cannot pass for a
        // real depth.
        float d = -1;
        glReadPixels(16, 16, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        return d;
    }
    int stencil()
    {
        GLubyte s = 0;
        glReadPixels(16, 16, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &s);
        return s;
    }
};

// Worked numbers from the table: blue (0.25, 0.5, 0.75) becomes 64, 128, 191 and the 0.2 grey
// becomes 51; 0x1 with no colour gives black; 0x5 ends at the 0.25 clear depth, 0x6 at 1.0; only
// 0x8 and 0xb zero the stencil.
TEST_F(Modes, ClearClearsTheBuffersItsFlagsName)
{
    const pfVec4 blue(0.25f, 0.5f, 0.75f, 1.0f);
    struct Case {
        int flags;
        const pfVec4 *color;
        std::array<int, 3> rgb; // -1: left as it was (51, 51, 51)
        float depth;            // the depth afterwards
        int stencil;
    };
    // Before each case: colour 0.2 grey, depth 0.5, stencil 7, and a clear
    // depth of 0.25 that only a clear without flag 0x2 uses.
    const Case cases[] = {
        {0x3, &blue, {64, 128, 191}, 1.0f, 7},
        {0x1, nullptr, {0, 0, 0}, 0.5f, 7},
        {0x5, &blue, {51, 51, 51}, 0.25f, 7},
        {0x6, &blue, {51, 51, 51}, 1.0f, 7},
        {0x8, &blue, {51, 51, 51}, 0.5f, 0},
        {0xb, &blue, {64, 128, 191}, 1.0f, 0},
    };
    for (const auto &c : cases) {
        // Each case starts from a known frame of grey, depth 0.5 and stencil 7, so any buffer that
        // pfClear leaves alone keeps a recognisable value.
        glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
        glClearDepth(0.5);
        glClearStencil(7);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // This is set after the reset clear, so only a pfClear that relies on GL's own clear depth
        // can produce 0.25; cases without depth clearing keep the 0.5.
        glClearDepth(0.25);
        pfClear(c.flags, c.color);
        auto px = middle();
        // A tolerance of 1 absorbs rounding, for example 0.25 * 255 = 63.75 read back as 64.
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(px[static_cast<size_t>(i)], c.rgb[static_cast<size_t>(i)], 1) << c.flags << " channel " << i;
        EXPECT_NEAR(depth(), c.depth, 1e-4) << c.flags;
        EXPECT_EQ(stencil(), c.stencil) << c.flags;
    }
}

TEST_F(Modes, LightingBringsColourMaterialAndAColourClearKeepsIt)
{
    HookGuard guard;
    // It is static so the capture-less hook lambdas can reach it, and it is cleared because a
    // static outlives a single run of the test.
    static std::vector<pfMaterial *> set;
    set.clear();
    _pfStateHook.mtlHasColorMode = [](pfMaterial *m) { return m == kBack ? 1 : 0; };
    _pfStateHook.mtlColorMaterial = [](pfMaterial *m) {
        set.push_back(m);
        glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    };
    pfGeoState *g = pfCurGState;
    g->frontMtl = kFront;
    g->backMtl = kBack;

    // Enabling lighting also turns on GL_NORMALIZE and colour material, and calls the
    // colour-material hook for the front material and then the back one.
    pfEnable(PFENABLE_LIGHTING);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_EQ(g->enColorMaterial, 1);
    EXPECT_EQ(set, (std::vector<pfMaterial *>{kFront, kBack}));

    // A colour clear applies colour material again: the call list gains a second front/back pair,
    // colour material stays on, and the pixel becomes opaque black.
    pfClear(0x1, nullptr);
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_EQ(g->enColorMaterial, 1);
    EXPECT_EQ(set, (std::vector<pfMaterial *>{kFront, kBack, kFront, kBack}));
    EXPECT_EQ(middle(), (std::array<uint8_t, 4>{0, 0, 0, 255}));

    // frontColorMode is set by hand to show that disabling lighting zeroes it, together with
    // enColorMaterial.
    g->frontColorMode = GL_DIFFUSE;
    pfDisable(PFENABLE_LIGHTING);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_EQ(g->enColorMaterial, 0);
    EXPECT_EQ(g->frontColorMode, 0);

    // Without a material that asks for it, lighting leaves colour material off.
    g->backMtl = nullptr;
    pfEnable(PFENABLE_LIGHTING);
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    g->frontMtl = nullptr;
}

// DRAWFLAT is set first to show that pfShadeModel(GL_FLAT) clears it and sets OWNFLAT, that
// GL_SMOOTH clears OWNFLAT again, and that the shade-model mask bit is set.
TEST_F(Modes, ShadeModelRemembersWhatTheStateSetItself)
{
    pfGeoState *g = pfCurGState;
    g->flags |= PFSTATE_FLAG_DRAWFLAT;
    pfShadeModel(GL_FLAT);
    EXPECT_EQ(geti(GL_SHADE_MODEL), GL_FLAT);
    EXPECT_EQ(pfGetShadeModel(), GL_FLAT);
    EXPECT_EQ(g->flags & (PFSTATE_FLAG_DRAWFLAT | PFSTATE_FLAG_OWNFLAT), PFSTATE_FLAG_OWNFLAT);
    pfShadeModel(GL_SMOOTH);
    EXPECT_EQ(geti(GL_SHADE_MODEL), GL_SMOOTH);
    EXPECT_EQ(g->flags & PFSTATE_FLAG_OWNFLAT, 0);
    EXPECT_TRUE(g->mask & PFSTATE_SHADEMODEL);
}

TEST_F(Modes, CullFaceTurnsCullingOnOnceAndOffAtZero)
{
    pfCullFace(GL_BACK);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(geti(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(pfGetCullFace(), GL_BACK);

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clockwise white quad is culled and leaves the red channel at 0; the counter-clockwise
    // one then fills it to 255.
    quad(false, 1, 1, 1, 1);
    EXPECT_EQ(middle()[0], 0);
    quad(true, 1, 1, 1, 1);
    EXPECT_EQ(middle()[0], 255);

    // The same mode again sends nothing.
    glDisable(GL_CULL_FACE);
    // GL culling was turned off behind the state's back, so culling still being off shows that the
    // repeat was skipped by comparing with the state's own record.
    pfCullFace(GL_BACK);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    glEnable(GL_CULL_FACE);

    pfCullFace(GL_FRONT);
    EXPECT_EQ(geti(GL_CULL_FACE_MODE), GL_FRONT);
    // Zero means no culling: GL_CULL_FACE goes off and the getter reports 0.
    pfCullFace(0);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(pfGetCullFace(), 0);
}

TEST_F(Modes, AlphaTestPassesOnlyWhatTheFunctionAccepts)
{
    pfAlphaFunc(0.5f, GL_GREATER);
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(geti(GL_ALPHA_TEST_FUNC), GL_GREATER);
    EXPECT_FLOAT_EQ(getf(GL_ALPHA_TEST_REF), 0.5f);
    float ref = 0;
    int func = 0;
    pfGetAlphaFunc(&ref, &func);
    // The getter reports the reference on a 0 to 255 scale, 0.5 * 255 = 127.5, while GL holds 0.5.
    EXPECT_FLOAT_EQ(ref, 127.5f);
    EXPECT_EQ(func, GL_GREATER);

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Alpha 0.4 fails GREATER 0.5 and leaves black; 0.6 passes and paints white.
    quad(true, 1, 1, 1, 0.4f);
    EXPECT_EQ(middle()[0], 0);
    quad(true, 1, 1, 1, 0.6f);
    EXPECT_EQ(middle()[0], 255);

    pfAlphaFunc(0.25f, GL_GREATER);
    EXPECT_FLOAT_EQ(getf(GL_ALPHA_TEST_REF), 0.25f);
    // GL_ALWAYS turns the alpha test off but still stores the function in GL.
    pfAlphaFunc(0.25f, GL_ALWAYS);
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(geti(GL_ALPHA_TEST_FUNC), GL_ALWAYS);
}

TEST_F(Modes, AlphaTestIsFrozenByItsOwnOverridesOnly)
{
    // An override on an unrelated element, the front material, does not stop the alpha call.
    pfOverride(PFSTATE_FRONTMTL, 1);
    pfAlphaFunc(0.5f, GL_LESS);
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(geti(GL_ALPHA_TEST_FUNC), GL_LESS);
    // Either alpha bit on its own freezes both the function and the reference at LESS and 0.5.
    for (uint32_t bit : {uint32_t{PFSTATE_ALPHAFUNC}, uint32_t{PFSTATE_ALPHAREF}}) {
        pfOverride(bit, 1);
        pfAlphaFunc(0.75f, GL_GREATER);
        EXPECT_EQ(geti(GL_ALPHA_TEST_FUNC), GL_LESS) << bit;
        EXPECT_FLOAT_EQ(getf(GL_ALPHA_TEST_REF), 0.5f) << bit;
        pfOverride(bit, 0);
    }
}

TEST(AlphaFunc, WithoutAReferenceCompareOnlyZeroAlphaIsRejected)
{
    // Under this gfx type, GREATER at any reference and GEQUAL above zero go to GL as NOTEQUAL 0,
    // GEQUAL 0 and LESS pass through, and the getter still returns the requested function with the
    // reference times 255.
    struct Case {
        float ref;
        int func;
        int glFunc;
        float glRef;
    };
    const Case cases[] = {
        {0.5f, GL_GREATER, GL_NOTEQUAL, 0.0f},
        {0.0f, GL_GREATER, GL_NOTEQUAL, 0.0f},
        {0.5f, GL_GEQUAL, GL_NOTEQUAL, 0.0f},
        {0.0f, GL_GEQUAL, GL_GEQUAL, 0.0f},
        {0.5f, GL_LESS, GL_LESS, 0.5f},
    };
    // The lambda reports through its exit code: 1 for no window, the case's step number 2 to 6 for
    // a mismatch, 10 for a wrong Z range, and 0 when everything matches.
    int status = pftest::runInChild([&cases] {
        pftest::GLWindow win(16, 16);
        if (!win.ok())
            _exit(1);
        pfGfxType(PFGFXTYPE_ZRANGE_GUARD);
        new pfState;
        int step = 2;
        for (const auto &c : cases) {
            // A first call with a different function and reference makes each case's call a
            // change, so it cannot be skipped as a repeat.
            pfAlphaFunc(0.9f, GL_EQUAL);
            pfAlphaFunc(c.ref, c.func);
            float ref = -1;
            int func = 0;
            pfGetAlphaFunc(&ref, &func);
            if (geti(GL_ALPHA_TEST_FUNC) != c.glFunc || getf(GL_ALPHA_TEST_REF) != c.glRef || func != c.func ||
                ref != c.ref * 255.0f)
                _exit(step);
            step++;
        }
        int znear = 0, zfar = 0;
        _pfGetZRange(&znear, &zfar);
        _exit(znear == 255 && zfar == -254 ? 0 : 10);
    });
    EXPECT_EQ(status, 0);
    int znear = -1, zfar = -1;
    // After the lambda, the caller's Z range still reads 0 and 1, untouched by the gfx type set
    // inside it.
    _pfGetZRange(&znear, &zfar);
    EXPECT_EQ(znear, 0);
    EXPECT_EQ(zfar, 1);
}

TEST_F(Modes, EnablesSetTheirByteSelectorBitAndFeature)
{
    HookGuard guard;
    static std::vector<std::string> calls;
    calls.clear();
    // The calls are recorded as strings so each case can list exactly which hooks fire on enable
    // and on disable.
    _pfStateHook.setWFDrawMode = [](int on) { calls.push_back("wireframe " + std::to_string(on)); };
    _pfStateHook.selectDrawFuncs = [] { calls.push_back("select"); };
    _pfStateHook.texGenCoords = [](pfTexGen *t) { return t == kTexGen ? 0x3 : 0; };
    pfGeoState *g = pfCurGState;
    g->fog = kFog;
    g->texGen = kTexGen;

    // selector is what restoreSel holds while only this feature is on: lighting 0x2, texture 0x1,
    // fog 0x40, colour table 0x4, highlighting 0x8, texgen 0x20, light-point state 0x10, wireframe
    // none.
    struct Case {
        int token;
        std::vector<GLenum> caps;
        int selector;
        Strings onCalls, offCalls;
    };
    const Case cases[] = {
        {PFENABLE_LIGHTING, {GL_LIGHTING}, 0x2, {}, {}},
        {PFENABLE_TEXTURE, {GL_TEXTURE_2D}, 0x1, {}, {}},
        {PFENABLE_FOG, {GL_FOG}, 0x40, {}, {}},
        {PFENABLE_WIREFRAME, {}, 0, {"wireframe 1"}, {"wireframe 0"}},
        {PFENABLE_COLORTABLE, {}, 0x4, {"select"}, {"select"}},
        {PFENABLE_HIGHLIGHTING, {}, 0x8, {"select"}, {"select"}},
        {PFENABLE_TEXGEN, {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T}, 0x20, {}, {}},
        {PFENABLE_LPOINTSTATE, {}, 0x10, {}, {}},
    };
    for (const auto &c : cases) {
        calls.clear();
        pfEnable(c.token);
        // The repeated enable must not call a hook again, since each case expects at most one
        // entry.
        pfEnable(c.token);
        EXPECT_EQ(pfGetEnable(c.token), 1) << c.token;
        // Each case's disable returns restoreSel to 0, so the next case sees only its own bit.
        EXPECT_EQ(g->restoreSel, c.selector) << c.token;
        for (GLenum cap : c.caps)
            EXPECT_TRUE(glIsEnabled(cap)) << c.token << " " << cap;
        EXPECT_EQ(calls, c.onCalls) << c.token;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_R) || glIsEnabled(GL_TEXTURE_GEN_Q));

        calls.clear();
        pfDisable(c.token);
        pfDisable(c.token);
        EXPECT_EQ(pfGetEnable(c.token), 0) << c.token;
        EXPECT_EQ(g->restoreSel, 0) << c.token;
        for (GLenum cap : c.caps)
            EXPECT_FALSE(glIsEnabled(cap)) << c.token << " " << cap;
        EXPECT_EQ(calls, c.offCalls) << c.token;
    }

    // Fog without a fog object: enabled in the state, not in GL.
    g->fog = nullptr;
    pfEnable(PFENABLE_FOG);
    EXPECT_EQ(pfGetEnable(PFENABLE_FOG), 1);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    g->texGen = nullptr;

    pftest::NotifyCapture cap;
    // Unknown tokens change nothing, the getter answers -1, and outside recording no notice is
    // raised.
    for (int token : {1, 10, -3}) {
        pfEnable(token);
        pfDisable(token);
        EXPECT_EQ(pfGetEnable(token), -1) << token;
    }
    EXPECT_EQ(cap.count(), 0u);
}

TEST_F(Modes, RecordingSkipsWhatTheListAlreadyHolds)
{
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    pfShadeModel(GL_FLAT);
    pfShadeModel(GL_FLAT);
    pfCullFace(GL_BACK);
    pfCullFace(GL_BACK);
    // The first alpha call records AFUNC followed by the flag bits 0x40000 and 0x20; the repeat
    // records nothing; changing only the function records 0x40000 before AFUNC, and changing only
    // the reference records 0x20 before AFUNC.
    pfAlphaFunc(0.5f, GL_GREATER);
    pfAlphaFunc(0.5f, GL_GREATER);
    pfAlphaFunc(0.5f, GL_LESS);
    pfAlphaFunc(0.25f, GL_LESS);
    // The second enable records nothing, and the disable records DISABLE with no ORFLAG after it.
    pfEnable(PFENABLE_FOG);
    pfEnable(PFENABLE_FOG);
    pfDisable(PFENABLE_FOG);
    // A null colour is recorded as opaque black.
    pfClear(0x3, nullptr);
    {
        pftest::NotifyCapture cap;
        // Unknown tokens raise a notice while recording but write nothing to the list.
        int before = dl->getWriteCount();
        pfEnable(10);
        pfDisable(1);
        EXPECT_EQ(cap.texts(), (Strings{"pfEnable() Unknown token 10\n", "pfDisable() Unknown token 1\n"}));
        EXPECT_EQ(dl->getWriteCount(), before);
    }
    pfDispList::close();
    EXPECT_EQ(dlCommands(dl), (Strings{
                                "SHADEMODEL: 7424",
                                "ORFLAG: 0x8000",
                                "CULLFACE: 1029",
                                "ORFLAG: 0x200",
                                "AFUNC: ref=0.500000 func=516",
                                "ORFLAG: 0x40000",
                                "ORFLAG: 0x20",
                                "ORFLAG: 0x40000",
                                "AFUNC: ref=0.500000 func=513",
                                "ORFLAG: 0x20",
                                "AFUNC: ref=0.250000 func=513",
                                "ENABLE: 4",
                                "ORFLAG: 0x40",
                                "DISABLE: 4",
                                "CLEAR: dest=0x3 clr: 0.000000 0.000000 0.000000 1.000000,",
                            }));
    pfFree(dl);
}

TEST_F(Modes, RecordedModesActOnlyWhenPlayed)
{
    const pfVec4 grey(0.5f, 0.5f, 0.5f, 1.0f);
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    pfClear(0x3, &grey);
    pfShadeModel(GL_FLAT);
    pfCullFace(GL_FRONT);
    pfAlphaFunc(0.5f, GL_GREATER);
    pfEnable(PFENABLE_TEXTURE);
    pfEnable(PFENABLE_LIGHTING);
    pfDisable(PFENABLE_LIGHTING);
    pfDispList::close();

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Recording left GL untouched: shading is still smooth, culling, alpha test and texture are
    // off, and the pixel stays black.
    EXPECT_EQ(geti(GL_SHADE_MODEL), GL_SMOOTH);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE) || glIsEnabled(GL_ALPHA_TEST) || glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(pfGetShadeModel(), GL_SMOOTH);
    EXPECT_EQ(middle()[0], 0);

    // Playing applies each recorded mode in order: lighting ends off because its disable came
    // last, restoreSel keeps only the texture bit, and grey 0.5 reads back as about 128.
    dl->draw();
    EXPECT_NEAR(middle()[0], 128, 1);
    EXPECT_EQ(geti(GL_SHADE_MODEL), GL_FLAT);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(geti(GL_CULL_FACE_MODE), GL_FRONT);
    EXPECT_EQ(geti(GL_ALPHA_TEST_FUNC), GL_GREATER);
    EXPECT_FLOAT_EQ(getf(GL_ALPHA_TEST_REF), 0.5f);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(pfGetEnable(PFENABLE_TEXTURE), 1);
    EXPECT_EQ(pfCurGState->restoreSel, PFRESTORE_TEXTURE);
    pfFree(dl);
}

TEST_F(Modes, APlayedOrFlagMarksTheElementUnlessFrozen)
{
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    pfCullFace(GL_BACK);
    pfCullFace(GL_BACK);
    pfDispList::close();
    // Play only the ORFLAG, as a list recorded elsewhere would.
    pfDLPlayer orflag = pfDispList::pr_getPlayer(DL_ORFLAG);
    DLElt word;
    word.raw = 0;
    word.u = PFSTATE_CULLFACE;

    // The save mask holds cull face and fog, to show which bit the player moves and which it
    // leaves.
    pfSaveGState->mask = PFSTATE_CULLFACE | PFSTATE_FOG;
    pfOverride(PFSTATE_CULLFACE, 1);
    // With cull face overridden, the player still returns 1 but changes neither mask.
    EXPECT_EQ(orflag(&word), 1);
    EXPECT_EQ(pfCurGState->mask, 0u);
    EXPECT_EQ(pfSaveGState->mask, uint32_t{PFSTATE_CULLFACE | PFSTATE_FOG});
    pfOverride(PFSTATE_CULLFACE, 0);
    // Without the override, the bit goes into the current mask and is cleared from the save mask,
    // leaving fog there.
    EXPECT_EQ(orflag(&word), 1);
    EXPECT_EQ(pfCurGState->mask, uint32_t{PFSTATE_CULLFACE});
    EXPECT_EQ(pfSaveGState->mask, uint32_t{PFSTATE_FOG});
    // This is reset so the hand-set save mask does not affect the draw below.
    pfSaveGState->mask = 0;

    EXPECT_EQ(dlCommands(dl), (Strings{"CULLFACE: 1029", "ORFLAG: 0x200"}));
    // Drawing the list sets the same mask bit and turns culling on in GL.
    dl->draw();
    EXPECT_EQ(pfCurGState->mask, uint32_t{PFSTATE_CULLFACE});
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    pfFree(dl);
}

} // namespace
