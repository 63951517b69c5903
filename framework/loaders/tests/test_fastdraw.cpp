// A tree and its reloaded copy draw the same pixels: 256 x 256, black
// clear colour, fog and lighting off.
#include <gtest/gtest.h>

#include "fastdraw.h"
#include "fasttest.h"
#include "loadtest.h"
#include "pftest.h"
#include "process.h"
#include "state.h"

namespace {

// Fixture shared by the draw test: the suite's settings are set up once before any test runs, and
// each test gets its own `dir`, which holds the fast file it writes.
class FastDrawTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(fasttest::configureOnce()); }
    // A fresh temporary folder per test, so `draw.fst` from one run never meets another.
    pftest::TempDir dir;
};

// A coloured fan of triangles, a strip, points and a quad textured with a
// 3 x 3 three-component image (rows padded to 4 bytes).
pfNode *scene()
{
    // Two triangles from six vertices on the left side (x from -3 to -1), each in its own colour.
    pfGeoSet *tris = pfNewGSet(_pfSharedArena);
    pfGSetPrimType(tris, PFGS_TRIS);
    pfGSetNumPrims(tris, 2);
    pfGSetAttr(tris, PFGS_COORD3, PFGS_PER_VERTEX,
               fasttest::floats({-3, -3, 0, -1, -3, 0, -2, -1, 0, -3, 1, 0, -1, 1, 0, -2, 3, 0}), nullptr);
    // Per-primitive colour takes one RGBA entry per triangle, so two entries: the first red, the
    // second green.
    pfGSetAttr(tris, PFGS_COLOR4, PFGS_PER_PRIM, fasttest::floats({1, 0, 0, 1, 0, 1, 0, 1}), nullptr);

    pfGeoSet *strip = pfNewGSet(_pfSharedArena);
    pfGSetPrimType(strip, PFGS_TRISTRIPS);
    pfGSetNumPrims(strip, 1);
    // One strip of 4 vertices makes 2 triangles, on x 0 to 1, y -3 to -1.
    pfGSetPrimLengths(strip, fasttest::lengths({4}));
    pfGSetAttr(strip, PFGS_COORD3, PFGS_PER_VERTEX, fasttest::floats({0, -3, 0, 1, -3, 0, 0, -1, 0, 1, -1, 0}),
               nullptr);
    // Per-vertex colour needs one RGBA entry for each of the strip's four vertices.
    pfGSetAttr(strip, PFGS_COLOR4, PFGS_PER_VERTEX,
               fasttest::floats({1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1}), nullptr);

    pfGeoSet *points = pfNewGSet(_pfSharedArena);
    pfGSetPrimType(points, PFGS_POINTS);
    pfGSetNumPrims(points, 3);
    // Three points spaced 0.5 apart along y = -3, given a size of 4.0 so they cover more than
    // single pixels.
    pfGSetPntSize(points, 4.0f);
    pfGSetAttr(points, PFGS_COORD3, PFGS_PER_VERTEX, fasttest::floats({2, -3, 0, 2.5f, -3, 0, 3, -3, 0}), nullptr);
    // Overall binding: one RGBA entry colours all three points.
    pfGSetAttr(points, PFGS_COLOR4, PFGS_OVERALL, fasttest::floats({1, 1, 1, 1}), nullptr);

    pfGeoSet *quad = pfNewGSet(_pfSharedArena);
    pfGSetPrimType(quad, PFGS_QUADS);
    pfGSetNumPrims(quad, 1);
    // Quad on x and y 0 to 3, with texture coordinates running from 0 to 1 so the whole 3 x 3
    // texture spans it.
    pfGSetAttr(quad, PFGS_COORD3, PFGS_PER_VERTEX, fasttest::floats({0, 0, 0, 3, 0, 0, 3, 3, 0, 0, 3, 0}), nullptr);
    pfGSetAttr(quad, PFGS_TEXCOORD2, PFGS_PER_VERTEX, fasttest::floats({0, 0, 1, 0, 1, 1, 0, 1}), nullptr);
    pfGSetAttr(quad, PFGS_COLOR4, PFGS_OVERALL, fasttest::floats({1, 1, 1, 1}), nullptr);
    pfTexture *tex = pfNewTex(_pfSharedArena);
    // 36 bytes: three rows of 3 texels at 3 bytes each, 9 bytes padded to 12, times 3 rows.
    auto *img = static_cast<uint8_t *>(pfMalloc(36, _pfSharedArena));
    // Each byte gets a different value from this formula, so neighbouring texels differ in colour
    // and a texel drawn in the wrong place would show.
    for (int i = 0; i < 36; i++)
        img[i] = static_cast<uint8_t>((i * 53) & 0xff);
    // Three components and a 3 x 3 x 1 size; the byte buffer is cast to the word pointer this call
    // takes.
    pfTexImage(tex, reinterpret_cast<uint32_t *>(img), 3, 3, 3, 1);
    // Point filtering for both minification and magnification keeps each texel's colour unblended.
    pfTexFilter(tex, PFTEX_MINFILTER, PFTEX_POINT);
    pfTexFilter(tex, PFTEX_MAGFILTER, PFTEX_POINT);
    // Only the quad gets a geostate, so texturing is enabled for it and for no other geoset.
    pfGeoState *gs = pfNewGState(_pfSharedArena);
    pfGStateMode(gs, PFSTATE_ENTEXTURE, 1);
    pfGStateAttr(gs, PFSTATE_TEXTURE, tex);
    pfGStateAttr(gs, PFSTATE_TEXENV, pfNewTEnv(_pfSharedArena));
    pfGSetGState(quad, gs);

    // All four geosets go into one geode under a group, and the group is the root both writer and
    // loader see.
    pfGeode *geode = pfNewGeode();
    for (pfGeoSet *g : {tris, strip, points, quad})
        pfAddGSet(geode, g);
    pfGroup *root = pfNewGroup();
    pfAddChild(root, geode);
    return root;
}

TEST_F(FastDrawTest, ReloadedTreeDrawsTheSame)
{
    pftest::GLWindow win(256, 256);
    // With no GL window there is nothing to compare, so the test is skipped rather than failed.
    if (!win.ok())
        GTEST_SKIP() << win.error();
    win.makeCurrent();
    // A state is made and selected before drawing, and it is deleted at the end of the test.
    pfState *state = new pfState;
    state->select();
    pfNode *tree = scene();
    const std::string file = dir.path() + "/draw.fst";
    pfNode *back = nullptr;
    // Writer and loader print to stdout; capturing keeps that out of the test log.
    loadtest::captureStdout([&] {
        ksWriteFast(tree, file.c_str());
        back = ksLoadFast(file.c_str());
    });
    ASSERT_NE(back, nullptr);
    // Both trees are drawn in the same window with the same settings, so any pixel difference
    // comes from the trees.
    const std::vector<uint8_t> a = fasttest::render(win, tree), b = fasttest::render(win, back);
    EXPECT_EQ(fasttest::describe(back), fasttest::describe(tree));
    // More than 1000 lit pixels shows the scene really drew; two blank images would otherwise
    // match.
    EXPECT_GT(fasttest::litPixels(a), 1000u);
    // An empty string means no pixel differs between the two images.
    EXPECT_EQ(fasttest::firstDifference(a, b), "");
    delete state;
}

} // namespace
