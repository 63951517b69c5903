// The highlight passes, each run on a set loaded into the highlight's
// scratch set the way the highlighted draw path loads it, and checked in
// pixels: plain, stippled, lit and textured fills, outlines with their
// patterns and colours, points, normals and the bounding box.
#include "geoset.h"

#include "dlcommands.h"
#include "dlist.h"
#include "gltrace.h"

#include "prstate.h"
#include "pftest.h"
#include "arenas.h"
#include "prmem.h"
#include "stateglob.h"

#include <GL/gl.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_hldraw {

namespace {

constexpr int kSize = 64;
using RGB = std::array<int, 3>;
const RGB kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

// What the highlighted draw loads into the scratch set before the passes
// run: the geometry and flags, never the colours; normals when lighting is
// on or normals are drawn, texture coordinates for a texture fill.
void loadScratch(pfHighlight *hl, const pfGeoSet *g)
{
    const bool lit = pfCurGState && pfCurGState->enLighting;
    g->pr_loadHlightScratch(lit || (hl->getMode() & PFHLMODE_NORMALS), hl->getMode() & PFHLMODE_FILLTEXTURE);
}

class HlightDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        keep = std::make_unique<pftest::KeepContext>();
        win = std::make_unique<pftest::GLWindow>(kSize, kSize);
        ASSERT_TRUE(win->ok()) << win->error();
        state = new pfState;
        state->select();
        ortho(0, kSize);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glPointSize(1.0f);
        glLineWidth(1.0f);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        pfGeoSet::pr_selectDrawFuncs();

        hl = pfNewHlight(nullptr);
        ASSERT_NE(hl, nullptr);
        pfHlightColor(hl, PFHLSELECT_FORE, 0, 1, 0);
        pfHlightColor(hl, PFHLSELECT_BACK, 0, 0, 1);
        square(8.5f, 56.5f, 0.0f);
    }
    void TearDown() override
    {
        glFinish();
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        delete hl;
        pfMemory::checkDelete(g);
        delete state;
        win.reset();
        keep.reset();
    }
    void ortho(float lo, float hi)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(lo, hi, lo, hi, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // Two red triangles filling the square [lo, hi] at height z; triangle
    // 0 starts at (lo, lo), triangle 1 at (hi, hi).
    void square(float lo, float hi, float z)
    {
        coords = {{lo, lo, z}, {hi, lo, z}, {lo, hi, z}, {hi, hi, z}, {lo, hi, z}, {hi, lo, z}};
        red = {1, 0, 0, 1};
        if (!g)
            g = pfNewGSet(nullptr);
        pfGSetPrimType(g, PFGS_TRIS);
        pfGSetNumPrims(g, 2);
        pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, coords.data(), nullptr);
        pfGSetAttr(g, PFGS_COLOR4, PFGS_OVERALL, red.data(), nullptr);
    }
    void drawSet() { pfDrawGSet(g); }
    RGB rgb(int x, int y)
    {
        auto p = win->pixel(x, y);
        return {p[0], p[1], p[2]};
    }

    std::unique_ptr<pftest::KeepContext> keep;
    std::unique_ptr<pftest::GLWindow> win;
    pfState *state = nullptr;
    pfHighlight *hl = nullptr;
    pfGeoSet *g = nullptr;
    std::vector<pfVec3> coords, norms;
    std::vector<uint16_t> idx;
    std::vector<float> red;
};

TEST_F(HlightDraw, ASetIsDrawnWithItsOwnHighlightUnlessTheCurrentIsOverridden)
{
    pfHighlight *current = pfNewHlight(nullptr);
    pfApplyHlight(current);
    EXPECT_EQ(pfHighlight::pr_resolveHlight(g), current);
    pfGSetHlight(g, hl);
    EXPECT_EQ(pfHighlight::pr_resolveHlight(g), hl);
    pfOverride(PFSTATE_HIGHLIGHT, 1);
    EXPECT_EQ(pfHighlight::pr_resolveHlight(g), current);
    pfOverride(PFSTATE_HIGHLIGHT, 0);
    pfGSetHlight(g, nullptr);
    delete current;
}

TEST_F(HlightDraw, PlainFillCoversTheSetInTheForegroundColour)
{
    drawSet();
    loadScratch(hl, g);
    hl->pr_hlFill();
    EXPECT_EQ(rgb(20, 20), kGreen);
    EXPECT_EQ(rgb(50, 45), kGreen);
    EXPECT_EQ(rgb(4, 4), kBlack);
}

// The foreground pattern's rows 2, 6, ... hold 0x07E007E0: pixels 5-10 and
// 21-26 of every 32 from the left. Two patterns draw the background solid
// first; one pattern leaves the set showing between.
TEST_F(HlightDraw, StippleFillsLayTheForegroundPatternInWindowPixels)
{
    struct Case {
        uint32_t mode;
        RGB between;
    };
    const Case cases[] = {{PFHLMODE_FILL | PFHLMODE_FILLSTIPPLE2, kBlue}, {PFHLMODE_FILL | PFHLMODE_FILLSTIPPLE, kRed}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        glClear(GL_COLOR_BUFFER_BIT);
        pfHlightMode(hl, c.mode);
        drawSet();
        loadScratch(hl, g);
        hl->pr_hlPat();
        for (int y = 12; y < 16; y++)
            for (int x = 32; x < 64 - 8; x++) {
                const int bit = x % 32;
                const bool on = y % 4 == 2 && ((bit >= 5 && bit <= 10) || (bit >= 21 && bit <= 26));
                ASSERT_EQ(rgb(x, y), on ? kGreen : c.between) << x << ", " << y;
            }
        EXPECT_FALSE(glIsEnabled(GL_POLYGON_STIPPLE));
    }
}

// Outline pixels counted along 32 pixels of the bottom edge (two whole
// periods of a 16-bit pattern, whatever its phase), drawn through the
// wireframe rows as the highlighted draw has them drawn.
TEST_F(HlightDraw, OutlinesTakeTheirColoursAndPatternsFromTheMode)
{
    struct Case {
        uint32_t mode;
        int green, blue; // the rest stays black
    };
    const Case cases[] = {
        {PFHLMODE_LINES, 32, 0},
        {PFHLMODE_LINES | PFHLMODE_LINESREVERSE, 0, 32},
        // 0x0FF0: 8 of 16 pixels.
        {PFHLMODE_LINES | PFHLMODE_LINESTIPPLE, 16, 0},
        // 0x1081 under it shows where 0x0FF0 is off: pixels 0 and 12.
        {PFHLMODE_LINES | PFHLMODE_LINESTIPPLE2, 16, 4},
        {PFHLMODE_LINES | PFHLMODE_LINESTIPPLE2 | PFHLMODE_LINESREVERSE, 4, 16},
    };
    loadScratch(hl, g);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        glClear(GL_COLOR_BUFFER_BIT);
        pfHlightMode(hl, c.mode);
        pfEnable(PFENABLE_WIREFRAME);
        hl->pr_hlLines();
        pfDisable(PFENABLE_WIREFRAME);
        int green = 0, blue = 0, other = 0;
        for (int x = 16; x < 48; x++) {
            const RGB p = rgb(x, 8);
            green += p == kGreen;
            blue += p == kBlue;
            other += p != kGreen && p != kBlue && p != kBlack;
        }
        EXPECT_EQ(green, c.green);
        EXPECT_EQ(blue, c.blue);
        EXPECT_EQ(other, 0);
        EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
    }
}

// A vertex at (8.5, 8.5) as a point: 3 pixels across at the highlight's
// size, 5 at the set's when the highlight has none.
TEST_F(HlightDraw, PointsMarkTheVerticesAndPutPolygonModeAndSizeBack)
{
    struct Case {
        uint32_t mode;
        float hlSize, setSize;
        int half; // pixels on each side of the vertex's pixel
        RGB color;
    };
    const Case cases[] = {
        {PFHLMODE_POINTS, 3, 0, 1, kGreen},
        {PFHLMODE_POINTS, 0, 5, 2, kGreen},
        {PFHLMODE_POINTS | PFHLMODE_MARKSREVERSE, 3, 5, 1, kBlue},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        glClear(GL_COLOR_BUFFER_BIT);
        pfHlightMode(hl, c.mode);
        pfHlightPntSize(hl, c.hlSize);
        pfGSetPntSize(g, c.setSize);
        loadScratch(hl, g);
        hl->pr_hlPoints();
        EXPECT_EQ(rgb(8, 8), c.color);
        EXPECT_EQ(rgb(8 + c.half, 8 - c.half), c.color);
        EXPECT_EQ(rgb(8 + c.half + 1, 8), kBlack);
        EXPECT_EQ(rgb(30, 30), kBlack); // no fill
        EXPECT_EQ(rgb(56, 56), c.color);
        GLint mode[2] = {0, 0};
        glGetIntegerv(GL_POLYGON_MODE, mode);
        EXPECT_EQ(mode[0], GL_FILL);
        GLfloat size = 0;
        glGetFloatv(GL_POINT_SIZE, &size);
        EXPECT_EQ(size, 1.0f);
    }
}

// The set spans 48 in x and y: normals are drawn 0.2 x 48 = 9.6 long, as
// stored (a normal of length 2 twice that).
TEST_F(HlightDraw, NormalsAreLinesFromTheirVerticesByBinding)
{
    struct Case {
        const char *name;
        int bind;
        std::vector<pfVec3> normals;
        bool indexed;
        std::vector<std::array<int, 2>> lit, dark;
    };
    const Case cases[] = {
        // Per vertex: +x from each of the six vertices (bottom left and
        // top right are vertices twice).
        {"per vertex", PFGS_PER_VERTEX, std::vector<pfVec3>(6, pfVec3(1, 0, 0)), false,
         {{12, 8}, {16, 56}, {16, 8}}, {{20, 8}, {12, 30}}},
        // Per primitive: from each triangle's first vertex only.
        {"per primitive", PFGS_PER_PRIM, {pfVec3(0, 1, 0), pfVec3(0, -1, 0)}, false,
         {{8, 16}, {56, 48}}, {{8, 20}, {56, 12}, {12, 8}}},
        {"overall, not normalised", PFGS_OVERALL, {pfVec3(2, 0, 0)}, false, {{24, 8}}, {{30, 8}, {60, 56}}},
        // Indexed: the lines start where the coordinate index points.
        {"indexed per vertex", PFGS_PER_VERTEX, std::vector<pfVec3>(6, pfVec3(0, 1, 0)), true,
         {{56, 14}, {8, 14}}, {{30, 14}}},
    };
    pfHlightMode(hl, PFHLMODE_NORMALS);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        glClear(GL_COLOR_BUFFER_BIT);
        norms = c.normals;
        if (c.indexed) {
            // Only the first triangle, its corners read through the index.
            idx = {1, 0, 2, 1, 0, 2};
            pfGSetNumPrims(g, 1);
            pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, coords.data(), idx.data());
            pfGSetAttr(g, PFGS_COLOR4, PFGS_OFF, nullptr, nullptr);
            pfGSetAttr(g, PFGS_NORMAL3, c.bind, norms.data(), idx.data());
        } else {
            pfGSetNumPrims(g, 2);
            pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, coords.data(), nullptr);
            pfGSetAttr(g, PFGS_COLOR4, PFGS_OFF, nullptr, nullptr);
            pfGSetAttr(g, PFGS_NORMAL3, c.bind, norms.data(), nullptr);
        }
        loadScratch(hl, g);
        hl->pr_hlNormals();
        for (const auto &p : c.lit)
            EXPECT_EQ(rgb(p[0], p[1]), kGreen) << p[0] << ", " << p[1];
        for (const auto &p : c.dark)
            EXPECT_EQ(rgb(p[0], p[1]), kBlack) << p[0] << ", " << p[1];
    }
    // Without normals nothing is drawn.
    glClear(GL_COLOR_BUFFER_BIT);
    pfGSetAttr(g, PFGS_NORMAL3, PFGS_OFF, nullptr, nullptr);
    loadScratch(hl, g);
    hl->pr_hlNormals();
    EXPECT_EQ(rgb(12, 8), kBlack);
}

TEST_F(HlightDraw, BoundingBoxIsFilledOrOutlinedInTheMarksColour)
{
    struct Case {
        uint32_t mode;
        RGB inside;
        bool outlined;
    };
    const Case cases[] = {
        {PFHLMODE_BBOX, kBlack, false},
        {PFHLMODE_BBOX | PFHLMODE_LINES, kBlack, true},
        {PFHLMODE_BBOX | PFHLMODE_FILL, kGreen, false},
        {PFHLMODE_BBOX | PFHLMODE_FILL | PFHLMODE_MARKSREVERSE, kBlue, false},
    };
    // Only the lower triangle: its box is still the whole square.
    pfGSetNumPrims(g, 1);
    loadScratch(hl, g);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        glClear(GL_COLOR_BUFFER_BIT);
        pfHlightMode(hl, c.mode);
        hl->pr_hlBBox();
        EXPECT_EQ(rgb(44, 44), c.inside); // beyond the triangle, inside its box
        EXPECT_EQ(rgb(4, 30), kBlack);
        if (c.outlined) {
            EXPECT_EQ(rgb(8, 30), kGreen);
            EXPECT_EQ(rgb(30, 56), kGreen);
            EXPECT_EQ(rgb(56, 30), kGreen);
        }
    }
}

// Lit without any light, the fill shows only what its material emits: the
// foreground colour when the geometry's own material glows, else nothing.
TEST_F(HlightDraw, LitFillGlowsOnlyWhereTheSetsMaterialDoes)
{
    norms = std::vector<pfVec3>(6, pfVec3(0, 0, 1));
    pfGSetAttr(g, PFGS_NORMAL3, PFGS_PER_VERTEX, norms.data(), nullptr);
    const GLfloat none[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    for (int i = 0; i < 8; i++)
        glDisable(static_cast<GLenum>(GL_LIGHT0 + i));
    pfMaterial *glowing = pfNewMtl(nullptr);
    pfMtlColor(glowing, PFMTL_EMISSION, 0.5f, 0.5f, 0.5f);
    pfMaterial *dull = pfNewMtl(nullptr);
    pfEnable(PFENABLE_LIGHTING);
    for (pfMaterial *m : {glowing, dull}) {
        glClear(GL_COLOR_BUFFER_BIT);
        m->pr_apply(GL_FRONT);
        loadScratch(hl, g);
        hl->pr_hlFill();
        EXPECT_EQ(rgb(30, 30), m == glowing ? kGreen : kBlack);
    }
    ASSERT_NE(hl->mtl, nullptr);
    EXPECT_EQ(pfGetCurMtl(GL_FRONT), hl->mtl);
    pfDisable(PFENABLE_LIGHTING);
    delete glowing;
    delete dull;
}

// The default texture seen through object-linear planes s = 10x + 0.5,
// t = 10z + 0.5 at z = 0.0125 (its row 2: opaque in column 0 only). Over
// 0.1 units the window shows one repeat, 16 pixels a texel: columns 2, 3,
// 0, 1 from the left. Only the opaque texel passes the alpha test, in the
// foreground colour; the set shows elsewhere.
TEST_F(HlightDraw, TextureFillShowsTheOpaqueTexelsInTheForegroundColour)
{
    ortho(0.0f, 0.1f);
    square(0.0f, 0.1f, 0.0125f);
    pfHlightMode(hl, PFHLMODE_FILL | PFHLMODE_FILLTEXTURE);
    drawSet();
    loadScratch(hl, g);
    hl->pr_hlTex();
    // Pixels next to texel centres: a linear filter mixes in at most 3% of
    // a neighbour.
    for (int y : {8, 40})
        for (int x : {7, 8, 23, 24, 39, 40, 55, 56}) {
            const RGB p = rgb(x, y);
            const RGB want = x == 39 || x == 40 ? kGreen : kRed;
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(p[k], want[k], 12) << x << ", " << y;
        }

    // Made once, held by the highlight.
    ASSERT_NE(hl->tex, nullptr);
    ASSERT_NE(hl->tenv, nullptr);
    EXPECT_EQ(pfGetRef(hl->tex), 1);
    EXPECT_EQ(pfGetRef(hl->tenv), 1);
    EXPECT_EQ(pfGetTEnvMode(hl->tenv), PFTE_BLEND);
    // Everything the pass switched is back, in GL and in the record.
    const pfGeoState *gs = pfCurGState;
    EXPECT_EQ(gs->alphaFunc, GL_ALWAYS);
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(gs->enTexture, 0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(gs->enTexGen, 0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
    EXPECT_EQ(gs->texGen, nullptr);

    // With texture generation already on, the default planes stay loaded
    // and the record no longer claims a texgen GL does not hold.
    pfTexGen *tg = pfNewTGen(nullptr);
    pfTGenMode(tg, 0, GL_OBJECT_PLANE);
    pfApplyTGen(tg);
    pfEnable(PFENABLE_TEXGEN);
    hl->pr_hlTex();
    EXPECT_EQ(pfCurGState->enTexGen, 1);
    EXPECT_EQ(pfCurGState->texGen, nullptr);
    GLfloat plane[4] = {};
    glGetTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
    EXPECT_EQ(plane[0], 10.0f);
    pfDisable(PFENABLE_TEXGEN);
    delete tg;
}

// ------------------------------------------------------ highlighted sets

// The red square with its own highlight. A plain fill replaces the set's
// own drawing; an outline is drawn over it.
TEST_F(HlightDraw, AHighlightedSetIsDrawnInItsHighlightsStyle)
{
    struct Case {
        uint32_t mode;
        RGB inside, edge;
    };
    const Case cases[] = {
        {PFHLMODE_FILL, kGreen, kGreen},
        {PFHLMODE_LINES, kRed, kGreen},
        {PFHLMODE_FILL | PFHLMODE_LINES | PFHLMODE_LINESREVERSE, kGreen, kBlue},
    };
    pfGSetHlight(g, hl);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        glClear(GL_COLOR_BUFFER_BIT);
        pfHlightMode(hl, c.mode);
        drawSet();
        EXPECT_EQ(rgb(30, 20), c.inside);
        EXPECT_EQ(rgb(32, 8), c.edge);
        EXPECT_EQ(rgb(4, 4), kBlack);
    }
    // Highlighting enabled in the state: the set takes the current one.
    pfGSetHlight(g, nullptr);
    pfHlightMode(hl, PFHLMODE_FILL);
    pfApplyHlight(hl);
    pfEnable(PFENABLE_HIGHLIGHTING);
    glClear(GL_COLOR_BUFFER_BIT);
    drawSet();
    EXPECT_EQ(rgb(30, 20), kGreen);
    pfDisable(PFENABLE_HIGHLIGHTING);
    glClear(GL_COLOR_BUFFER_BIT);
    drawSet();
    EXPECT_EQ(rgb(30, 20), kRed);
}

// What the highlighted draw switches for its passes and puts back.
TEST_F(HlightDraw, TheHighlightSwitchesStateForItsPassesAndPutsItBack)
{
    pfGSetHlight(g, hl);
    pfGeoState *gs = pfCurGState;
    auto drawTraced = [&](std::vector<std::string> &calls, std::vector<uintptr_t> &args) {
        pftest::GLTrace trace;
        drawSet();
        calls = trace.calls();
        args = trace.args();
    };
    std::vector<std::string> calls;
    std::vector<uintptr_t> args;
    auto began = [&](GLenum mode) {
        for (size_t i = 0; i < calls.size(); i++)
            if (calls[i] == "glBegin" && args[i] == mode)
                return true;
        return false;
    };

    // Outlines go through the wireframe rows: on for them, off after; left
    // on when they were on.
    pfHlightMode(hl, PFHLMODE_LINES);
    for (bool wasOn : {false, true}) {
        SCOPED_TRACE(wasOn ? "wireframe on" : "wireframe off");
        if (wasOn)
            pfEnable(PFENABLE_WIREFRAME);
        drawTraced(calls, args);
        EXPECT_TRUE(began(GL_LINE_LOOP));
        EXPECT_EQ(gs->enWireframe, wasOn ? 1 : 0);
        pfDisable(PFENABLE_WIREFRAME);
    }

    // Below full alpha: transparency for the highlight only, unless it was
    // on already.
    pfHlightMode(hl, PFHLMODE_FILL);
    pfHlightAlpha(hl, 0.5f);
    drawTraced(calls, args);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glEnable"), 1);
    EXPECT_EQ(gs->transparency, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    pfTransparency(PFTR_ON);
    const uint16_t on = gs->transparency;
    drawTraced(calls, args);
    EXPECT_EQ(gs->transparency, on);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    pfTransparency(PFTR_OFF);
    pfHlightAlpha(hl, 1.0f);

    // Texturing is off for the fill and the outlines, on again at the end;
    // lighting goes off after the fill for outlines and comes back.
    pfHlightMode(hl, PFHLMODE_FILL | PFHLMODE_LINES);
    pfEnable(PFENABLE_TEXTURE);
    pfEnable(PFENABLE_LIGHTING);
    drawTraced(calls, args);
    const auto firstBegin = std::find(calls.begin(), calls.end(), "glBegin") - calls.begin();
    const auto textureOff = std::find(calls.begin(), calls.end(), "glDisable") - calls.begin();
    EXPECT_LT(textureOff, firstBegin);
    EXPECT_EQ(gs->enTexture, 1);
    EXPECT_EQ(gs->enLighting, 1);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    pfDisable(PFENABLE_TEXTURE);
    pfDisable(PFENABLE_LIGHTING);
    pfGSetHlight(g, nullptr);
}

// With highlighting enabled and its enable overridden, the scratch set
// would take the highlight path again for ever: the override is lifted
// while the highlight draws and is in place again afterwards.
TEST_F(HlightDraw, AnOverriddenHighlightingEnableStillEndsTheHighlight)
{
    pfHlightMode(hl, PFHLMODE_FILL);
    pfApplyHlight(hl);
    pfEnable(PFENABLE_HIGHLIGHTING);
    pfOverride(PFSTATE_ENHIGHLIGHTING, 1);
    drawSet();
    EXPECT_EQ(rgb(30, 20), kGreen);
    EXPECT_TRUE(pfCurGState->overrideMask & PFSTATE_ENHIGHLIGHTING);
    EXPECT_EQ(pfCurGState->enHighlighting, 1);
    pfOverride(PFSTATE_ENHIGHLIGHTING, 0);
    pfDisable(PFENABLE_HIGHLIGHTING);
}

// The scratch set takes what the highlighted set really has: no compiled
// mode (it has no GL list), the set's own normal binding, and no lists of
// its own afterwards, so the set's arrays keep their one holder.
TEST_F(HlightDraw, TheScratchSetBorrowsOnlyWhatTheSetHas)
{
    auto *coordBlock = static_cast<pfVec3 *>(pfMalloc(6 * sizeof(pfVec3), nullptr));
    for (int i = 0; i < 6; i++)
        coordBlock[i] = coords[static_cast<size_t>(i)];
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, coordBlock, nullptr);
    pfGSetHlight(g, hl);
    pfHlightMode(hl, PFHLMODE_FILL | PFHLMODE_NORMALS);
    pfEnable(PFENABLE_LIGHTING);
    struct Case {
        const char *name;
        bool compiled;
        int normalBind; // -1: no normals at all
    };
    const Case cases[] = {
        {"compiled", true, PFGS_PER_VERTEX},
        {"normals per primitive", false, PFGS_PER_PRIM},
        {"normals overall", false, PFGS_OVERALL},
        {"no normals", false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly as many normals as the binding reads, in blocks of their own.
        const int n = c.normalBind == PFGS_PER_VERTEX ? 6 : c.normalBind == PFGS_PER_PRIM ? 2 : 1;
        auto *normals = static_cast<pfVec3 *>(pfMalloc(static_cast<size_t>(n) * sizeof(pfVec3), nullptr));
        for (int i = 0; i < n; i++)
            normals[i] = pfVec3(0, 0, 1);
        if (c.normalBind >= 0)
            pfGSetAttr(g, PFGS_NORMAL3, c.normalBind, normals, nullptr);
        else
            pfGSetAttr(g, PFGS_NORMAL3, PFGS_OFF, nullptr, nullptr);
        pfGSetDrawMode(g, PFGS_DRAW_COMPILED, c.compiled);
        glClear(GL_COLOR_BUFFER_BIT);
        pftest::NotifyCapture cap;
        pftest::GLTrace trace;
        drawSet();
        EXPECT_EQ(cap.count(), 0u);
        EXPECT_EQ(trace.count("glNewList"), 0);
        EXPECT_EQ(trace.count("glCallList"), 0);
        EXPECT_NE(rgb(30, 20), kBlack); // the fill
        const pfGeoSet *s = _pfHlightScratch();
        EXPECT_EQ(s->coordList, nullptr);
        EXPECT_EQ(s->normalList, nullptr);
        EXPECT_EQ(pfGetRef(coordBlock), 1);
        pfGSetAttr(g, PFGS_NORMAL3, PFGS_OFF, nullptr, nullptr);
        pfFree(normals);
    }
    pfDisable(PFENABLE_LIGHTING);
    pfGSetDrawMode(g, PFGS_DRAW_COMPILED, 0);
    pfGSetHlight(g, nullptr);
    // The highlight goes; the set's coordinates stay the set's.
    delete hl;
    hl = pfNewHlight(nullptr);
    EXPECT_EQ(pfGetRef(coordBlock), 1);
    EXPECT_EQ(coordBlock[1][0], coords[1][0]);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, coords.data(), nullptr);
}

// Every process (and every thread standing in for one) loads a scratch set
// of its own: another's highlighted draw does not rewrite it.
TEST_F(HlightDraw, EachProcessAndThreadHasItsOwnScratchSet)
{
    pfGeoSet *mine = g->pr_loadHlightScratch(false, false);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(pfGetArena(mine), nullptr); // private memory
    pfGeoSet *other = pfNewGSet(pfGetSharedArena());
    std::vector<pfVec3> far(3, pfVec3(100, 100, 0));
    pfGSetNumPrims(other, 1);
    pfGSetAttr(other, PFGS_COORD3, PFGS_PER_VERTEX, far.data(), nullptr);

    EXPECT_EQ(pftest::runInChild([&] {
                  pfGeoSet *s = other->pr_loadHlightScratch(false, false);
                  _exit(s && s->coordList == far.data() ? 0 : 1);
              }),
              0);
    const pfGeoSet *seen = nullptr;
    std::thread([&] { seen = other->pr_loadHlightScratch(false, false); }).join();
    EXPECT_NE(seen, mine);
    EXPECT_EQ(mine->coordList, coords.data());
    EXPECT_EQ(mine->numPrims, 2);
    pfMemory::checkDelete(other);
}

// With a display list open, only the record goes in; played, it draws the
// highlight alone. Without a highlight in force there is a warning.
TEST_F(HlightDraw, DrawingTheHighlightAloneRecordsOrDrawsOnlyTheHighlight)
{
    pfGSetHlight(g, hl);
    pfHlightMode(hl, PFHLMODE_LINES);
    auto *dl = new (nullptr) pfDispList(PFDL_FLAT, 64);
    dl->open();
    {
        pftest::GLTrace trace;
        pfDrawHlightedGSet(g);
        EXPECT_TRUE(trace.calls().empty());
    }
    pfDispList::close();
    EXPECT_EQ(pftest::dlCommandNames(dl), std::vector<std::string>{"DRAW_HL_GSET"});
    EXPECT_EQ(pfCurGState->enWireframe, 0);
    dl->draw();
    EXPECT_EQ(rgb(32, 8), kGreen);  // the outline
    EXPECT_EQ(rgb(30, 20), kBlack); // and not the set
    pfMemory::checkDelete(dl);

    pfGSetHlight(g, nullptr);
    pfApplyHlight(nullptr);
    pftest::NotifyCapture cap;
    pfDrawHlightedGSet(g);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.texts()[0], "pfGeoSet::pr_drawHlighted() Current pfHighlight is NULL.\n");
    EXPECT_EQ(cap.messages()[0].severity, 2);
}

} // namespace

} // namespace test_hldraw
