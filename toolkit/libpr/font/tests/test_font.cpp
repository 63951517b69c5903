// Fonts: loading by name from the search path, normalising character sets,
// and the conversions of mesh, outline, extruded and textured glyphs.
#include "fonttest.h"

#include "font.h"
#include "fontconv.h"
#include "geoset.h"
#include "geostate.h"
#include "material.h"
#include "memory.h"
#include "notify.h"
#include "statetok.h"
#include "texture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_font {

using namespace fonttest;

namespace {

// Deleter for fonts read from memory, so each one is freed with freeobjfnt even when an ASSERT
// leaves the test early.
struct FontFree {
    void operator()(_64objfnt *f) const { freeobjfnt(f); }
};
using FontPtr = std::unique_ptr<_64objfnt, FontFree>;

// Lays the characters out with objFontBytes (scale 1000 by default) and parses them from memory
// under the name "test". A refused buffer gives a null FontPtr, which callers check with
// ASSERT_TRUE before use.
FontPtr fontOf(int16_t type, int16_t first, const std::vector<Char> &chars)
{
    const std::vector<uint8_t> b = objFontBytes(type, first, chars);
    return FontPtr(_readobjfntbuf(b.data(), b.size(), "test", nullptr));
}

// Releases through pfMemory::unrefDelete, which pairs with the ref taken in hold.
struct GSetFree {
    void operator()(pfGeoSet *g) const { pfMemory::unrefDelete(g); }
};
using GSetPtr = std::unique_ptr<pfGeoSet, GSetFree>;

// Takes a reference so that unrefDelete at scope end frees the geoset. A null result passes
// through unchanged, so ASSERT_TRUE(g) can report a conversion that built nothing.
GSetPtr hold(pfGeoSet *g)
{
    if (g)
        g->ref();
    return GSetPtr(g);
}

// Copies the primitive lengths into a vector, so a whole strip layout is checked with one
// EXPECT_EQ.
std::vector<int> lengthsOf(const pfGeoSet *g)
{
    return std::vector<int>(g->getPrimLengths(), g->getPrimLengths() + g->getNumPrims());
}

// Returns only the attribute list and ignores the index array. The cast is always to pfVec3, so
// the texture-coordinate check reinterprets the result as pfVec2.
const pfVec3 *listOf(const pfGeoSet *g, int attr)
{
    void *list;
    unsigned short *index;
    g->getAttrLists(attr, &list, &index);
    return static_cast<const pfVec3 *>(list);
}

// Total vertices the primitives use, e.g. lengths {4, 4} give 8.
int vertsOf(const pfGeoSet *g)
{
    int n = 0;
    for (int l : lengthsOf(g))
        n += l;
    return n;
}

// Glyph-plane coordinates (x, z) of the first n vertices, y checked to be h.
std::vector<std::array<float, 2>> planeOf(const pfGeoSet *g, int from, int n, float h)
{
    const pfVec3 *c = listOf(g, PFGS_COORD3);
    std::vector<std::array<float, 2>> out;
    // Reads vertices from `from` to from + n - 1, so planeOf(g, 4, 5, h) covers vertices 4 to 8.
    for (int i = from; i < from + n; i++) {
        // Every glyph vertex is expected to lie in the plane y = h; the index is streamed so a
        // failure names the vertex.
        EXPECT_EQ(c[i][1], h) << i;
        out.push_back({c[i][0], c[i][2]});
    }
    return out;
}

using Plane = std::vector<std::array<float, 2>>;

// Each test gets its own temporary directory, and PFPATH points there while the test runs, so
// pfFont::load finds only the fonts the test writes.
class FontFiles : public ::testing::Test {
protected:
    // Built in SetUp rather than as a member initialiser because it needs dir.path().
    void SetUp() override { path = std::make_unique<pftest::ScopedEnv>("PFPATH", dir.path().c_str()); }
    // The file name's extension decides which set load fills: .mf meshes go to the flat set, .of
    // outlines to the outline set, as the tests below show.
    void write(const std::string &file, int16_t type, const std::vector<Char> &chars, int16_t first = 'A')
    {
        ASSERT_TRUE(writeFile(dir.path() + "/" + file, objFontBytes(type, first, chars)));
    }
    // Allocated with a null arena and referenced once, so each test releases it with unrefDelete.
    pfFont *newFont()
    {
        pfFont *f = new (nullptr) pfFont;
        f->ref();
        return f;
    }
    pftest::TempDir dir;
    std::unique_ptr<pftest::ScopedEnv> path;
};

} // namespace

TEST(FontMesh, StripsFollowTheMeshRules)
{
    struct Case {
        const char *what;
        Tokens prog;
        std::vector<int> lengths;
        Plane verts;
        std::string out;
    };
    // Traced from the first case: input vertices 1, 2, 3, 4 come out as 1, 3, 2, 3, 4, so the
    // second and third swap and the third is repeated, giving a strip of five. The swap cases show
    // what happens when a swap comes before the third vertex.
    const std::vector<Case> cases = {
        {"strip of four", {1, 4, 1, 1, 2, 2, 3, 3, 4, 4, 4}, {5}, {{1, 1}, {3, 3}, {2, 2}, {3, 3}, {4, 4}}, ""},
        {"swap after the third",
         {1, 3, 1, 1, 2, 2, 3, 3, 2, 1, 4, 4, 5},
         {4},
         {{1, 1}, {3, 3}, {2, 2}, {4, 4}},
         ""},
        // The vertex after a strip's third is there even when the strip
        // ends with it.
        {"two strips",
         {1, 3, 1, 1, 2, 2, 3, 3, 3, 3, 5, 5, 6, 6, 7, 7, 4},
         {4, 4},
         {{1, 1}, {3, 3}, {2, 2}, {3, 3}, {5, 5}, {7, 7}, {6, 6}, {7, 7}},
         ""},
        // A swap before a strip's third vertex: reported, and nothing is
        // written past what was counted.
        {"swap at the second", {1, 2, 1, 1, 2, 2, 2, 2, 3, 3, 4, 4, 4}, {5}, {{1, 1}, {2, 2}, {1, 1}, {3, 3}, {4, 4}},
         "can't handle this 2\n"},
        {"swap at the first",
         {1, 1, 1, 1, 2, 3, 2, 2, 3, 3, 4, 4, 4},
         {5},
         {{1, 1}, {3, 3}, {2, 2}, {3, 3}, {4, 4}},
         "can't handle this 1\n"},
        {"no end op", {1, 3, 1, 1, 2, 2, 3, 3}, {4}, {{1, 1}, {3, 3}, {2, 2}, {3, 3}}, ""},
    };
    for (const Case &c : cases) {
        // A one-character font at 'A' with zero advance, so only the program matters.
        FontPtr f = fontOf(TM_TYPE, 'A', {{0, 0, c.prog}});
        ASSERT_TRUE(f);
        GSetPtr g;
        // Standard output is captured because the converter reports unhandled swaps there ("can't
        // handle this N"), while undefined ops go to standard error.
        const std::string out = captureStdout([&] { g = hold(meshToGSet(f.get(), 'A')); });
        ASSERT_TRUE(g) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_EQ(g->getPrimType(), PFGS_TRISTRIPS);
        EXPECT_EQ(lengthsOf(g.get()), c.lengths) << c.what;
        // Flat glyphs lie in y = 0, with the font's x and y carried in x and z.
        EXPECT_EQ(planeOf(g.get(), 0, vertsOf(g.get()), 0.0f), c.verts) << c.what;
        // One normal serves the whole set and points along -y.
        EXPECT_EQ(g->getAttrBind(PFGS_NORMAL3), PFGS_OVERALL);
        EXPECT_EQ(listOf(g.get(), PFGS_NORMAL3)[0][1], -1.0f);
    }
    // No geoset: outside the font, no program, a program without vertices,
    // an undefined op.
    FontPtr f = fontOf(TM_TYPE, 'A', {{0, 0, {}}, {0, 0, {4}}, {0, 0, {1, 1, 1, 1, 9}}});
    // 'Z' lies outside the font's range of 'A' to 'C'.
    EXPECT_EQ(meshToGSet(f.get(), 'Z'), nullptr);
    // 'A' has an empty program and 'B' has a program with no vertices; neither builds a geoset.
    // 'C' holds the undefined op.
    EXPECT_EQ(meshToGSet(f.get(), 'A'), nullptr);
    EXPECT_EQ(meshToGSet(f.get(), 'B'), nullptr);
    std::string err = pftest::captureStderr([&] { EXPECT_EQ(meshToGSet(f.get(), 'C'), nullptr); });
    EXPECT_EQ(err, "bad TM op\n");
}

TEST(FontOutline, LoopsBecomeClosedLineStrips)
{
    // 'A' holds two loops: a square of four vertices and a triangle of three.
    FontPtr f = fontOf(PO_TYPE, 'A', {{0, 0, {1, 4, 0, 0, 4, 0, 4, 4, 0, 4, 2, 3, 1, 1, 2, 1, 1, 2, 3}},
                                      {0, 0, {1, 3, 0, 0, 4, 0, 4, 4, 4}},
                                      {0, 0, {1, 3, 0, 0, 4, 0, 4, 4, 5}}});
    GSetPtr g = hold(outlineToGSet(f.get(), 'A'));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->getPrimType(), PFGS_LINESTRIPS);
    // Each loop of n vertices becomes a strip of n + 1, because its first vertex is repeated to
    // close it: 4 + 1 = 5 and 3 + 1 = 4.
    EXPECT_EQ(lengthsOf(g.get()), (std::vector<int>{5, 4}));
    // Vertex 4 repeats vertex 0, and vertex 8 repeats vertex 5.
    EXPECT_EQ(planeOf(g.get(), 0, 9, 0.0f),
              (Plane{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 1}, {2, 1}, {1, 2}, {1, 1}}));
    // A loop ended by `ret` is never closed and draws nothing.
    EXPECT_EQ(outlineToGSet(f.get(), 'B'), nullptr);
    std::string err = pftest::captureStderr([&] { EXPECT_EQ(outlineToGSet(f.get(), 'C'), nullptr); });
    EXPECT_EQ(err, "bad LOOP op\n");
}

TEST(FontExtrude, FacesAndWallsOfASquare)
{
    // Both mesh characters are the same square. The outline font gives 'A' a square and 'B' a
    // twelve-sided loop.
    FontPtr mesh = fontOf(TM_TYPE, 'A', {{0, 0, rectMesh(0, 0, 4, 4)}, {0, 0, rectMesh(0, 0, 4, 4)}});
    Tokens twelve = {PO_BGNLOOP, 12};
    for (int i = 0; i < 12; i++) {
        // Twelve points at 30-degree steps on a circle of radius 1000, rounded to whole font
        // units.
        twelve.push_back(static_cast<int16_t>(std::lround(1000 * std::cos(i * M_PI / 6))));
        twelve.push_back(static_cast<int16_t>(std::lround(1000 * std::sin(i * M_PI / 6))));
    }
    twelve.push_back(PO_RETENDLOOP);
    FontPtr outline = fontOf(PO_TYPE, 'A', {{0, 0, rectLoop(0, 0, 4, 4)}, {0, 0, twelve}});
    GSetPtr g = hold(extrudeToGSet(mesh.get(), outline.get(), 'A'));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->getAttrBind(PFGS_NORMAL3), PFGS_PER_VERTEX);
    // Back face without the mesh rules' reordering, front face with them,
    // then one wall strip per side of the square.
    EXPECT_EQ(lengthsOf(g.get()), (std::vector<int>{4, 5, 4, 4, 4, 4}));
    // The back face sits at y = +kExtrudeDepth in the mesh's own order. The front face sits at
    // -kExtrudeDepth and goes through the strip reordering, hence five vertices.
    EXPECT_EQ(planeOf(g.get(), 0, 4, kExtrudeDepth), (Plane{{0, 0}, {4, 0}, {0, 4}, {4, 4}}));
    EXPECT_EQ(planeOf(g.get(), 4, 5, -kExtrudeDepth), (Plane{{0, 0}, {0, 4}, {4, 0}, {0, 4}, {4, 4}}));
    const pfVec3 *n = listOf(g.get(), PFGS_NORMAL3);
    const pfVec3 *c = listOf(g.get(), PFGS_COORD3);
    // Face normals point away from each face: +y at the back and -y at the front.
    EXPECT_EQ(n[0][1], 1.0f);
    EXPECT_EQ(n[4][1], -1.0f);
    // Walls: pairs (front, back) along each side, each with that side's
    // outward normal.
    const std::vector<std::array<float, 3>> sideNormal = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
    const Plane sideFrom = {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, sideTo = {{4, 0}, {4, 4}, {0, 4}, {0, 0}};
    for (int s = 0; s < 4; s++) {
        // Walls start after the 4 + 5 face vertices, and each side takes four. Example: side 1
        // runs from (4, 0) to (4, 4) with normal +x, using vertices 13 to 16.
        const int base = 9 + 4 * s;
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ((std::array<float, 3>{n[base + k][0], n[base + k][1], n[base + k][2]}), sideNormal[s]);
            // Even k is the front (-depth) and odd k the back (+depth). k 0 and 1 sit at the
            // side's start, and k 2 and 3 at its end.
            EXPECT_EQ(c[base + k][1], k % 2 ? kExtrudeDepth : -kExtrudeDepth);
            const auto &p = k < 2 ? sideFrom[s] : sideTo[s];
            EXPECT_EQ((std::array<float, 2>{c[base + k][0], c[base + k][2]}), p) << s << " " << k;
        }
    }

    // Corners of 30 degrees: one band around the loop, 2n + 2 vertices,
    // with normals that point outwards.
    GSetPtr round = hold(extrudeToGSet(mesh.get(), outline.get(), 'B'));
    ASSERT_TRUE(round);
    std::vector<int> len = lengthsOf(round.get());
    // The three primitives are the back face, the front face and the band.
    ASSERT_EQ(len.size(), 3u);
    EXPECT_EQ(len[2], 26);
    const pfVec3 *rc = listOf(round.get(), PFGS_COORD3), *rn = listOf(round.get(), PFGS_NORMAL3);
    for (int i = 9; i < 9 + 26; i++) {
        // The dot product of a point at radius about 1000 with a unit outward normal is near 1000.
        // A value above 900 therefore shows each normal points outward.
        const float out = rc[i][0] * rn[i][0] + rc[i][2] * rn[i][2];
        EXPECT_GT(out, 900.0f) << i;
        EXPECT_NEAR(rn[i][0] * rn[i][0] + rn[i][2] * rn[i][2], 1.0f, 1e-5f) << i;
    }
}

TEST(FontExtrude, ShortLoopsAndMissingPrograms)
{
    FontPtr mesh = fontOf(TM_TYPE, 'A', {{0, 0, rectMesh(0, 0, 4, 4)}, {0, 0, rectMesh(0, 0, 4, 4)}, {0, 0, {}}});
    // 'A' holds a loop of two vertices and a loop of one, both too short to wall. 'B' has no
    // outline program, and 'C' reuses the square.
    FontPtr outline = fontOf(PO_TYPE, 'A', {{0, 0, {1, 2, 0, 0, 4, 0, 2, 1, 1, 1, 3}},
                                            {0, 0, {}},
                                            {0, 0, rectLoop(0, 0, 4, 4)}});
    // Loops of fewer than three vertices get no walls, and no NaN normals.
    GSetPtr g = hold(extrudeToGSet(mesh.get(), outline.get(), 'A'));
    ASSERT_TRUE(g);
    EXPECT_EQ(lengthsOf(g.get()), (std::vector<int>{4, 5}));
    for (int i = 0; i < 9; i++)
        EXPECT_TRUE(std::isfinite(listOf(g.get(), PFGS_NORMAL3)[i][1]));
    // 'B' lacks an outline program and 'C' lacks a mesh program. Either missing program yields no
    // geoset, even though the other exists.
    EXPECT_EQ(extrudeToGSet(mesh.get(), outline.get(), 'B'), nullptr);
    EXPECT_EQ(extrudeToGSet(mesh.get(), outline.get(), 'C'), nullptr);
    // An undefined op in the outline is reported with the same "bad TM op" message as a mesh.
    FontPtr bad = fontOf(PO_TYPE, 'A', {{0, 0, {1, 3, 0, 0, 4, 0, 4, 4, 6}}});
    std::string err = pftest::captureStderr([&] { EXPECT_EQ(extrudeToGSet(mesh.get(), bad.get(), 'A'), nullptr); });
    EXPECT_EQ(err, "bad TM op\n");
}

TEST_F(FontFiles, NormalisesToAUnitBox)
{
    // x 0 to 1000, y -200 to 800: scale 1/1000.
    write("N.mf", TM_TYPE, {{500, 0, rectMesh(0, -200, 1000, 800)}, {250, 10, {}}});
    pfFont *f = newFont();
    f->load("N");
    ASSERT_NE(f->flatSet, nullptr);
    EXPECT_EQ(f->outlineSet, nullptr);
    EXPECT_EQ(f->extrudedSet, nullptr);
    EXPECT_EQ(f->texturedSet, nullptr);
    const _pfCharSet *s = f->flatSet;
    EXPECT_EQ(s->type, PFSTRING_GLYPHS_FLAT);
    EXPECT_EQ(s->nchars, 2);
    // Advances are scaled with the glyphs: (500, 0) becomes (0.5, 0) and (250, 10) becomes (0.25,
    // 0.01).
    EXPECT_FLOAT_EQ(s->scale, 0.001f);
    EXPECT_FLOAT_EQ(s->bound.min[0], 0.0f);
    EXPECT_FLOAT_EQ(s->bound.max[0], 1.0f);
    // The font's y range of -200 to 800 lands in z.
    EXPECT_FLOAT_EQ(s->bound.min[2], -0.2f);
    EXPECT_FLOAT_EQ(s->bound.max[2], 0.8f);
    EXPECT_FLOAT_EQ(s->spacing[0][0], 0.5f);
    EXPECT_FLOAT_EQ(s->spacing[0][1], 0.0f);
    EXPECT_FLOAT_EQ(s->spacing[1][0], 0.25f);
    EXPECT_FLOAT_EQ(s->spacing[1][1], 0.01f);
    // Four mesh vertices plus the one the strip reordering adds.
    EXPECT_EQ(s->vcounts[0], 5);
    // A character without a program has no geoset but keeps its advance.
    EXPECT_EQ(s->gsets[1], nullptr);
    // Every glyph geoset draws with the font's own geostate.
    EXPECT_EQ(s->gsets[0]->getGState(), f->gstate);
    _pfBox box;
    s->gsets[0]->getBound(&box);
    EXPECT_FLOAT_EQ(box.max[0], 1.0f);
    // The index counts from the font's first code, 'A'. Codes before it or past its last give -1.
    EXPECT_EQ(charSetIndex(s, 'A'), 0);
    EXPECT_EQ(charSetIndex(s, 'B'), 1);
    EXPECT_EQ(charSetIndex(s, 'C'), -1);
    EXPECT_EQ(charSetIndex(s, '@'), -1);
    pfMemory::unrefDelete(f);
}

TEST_F(FontFiles, OutlineOnlyAndMissingFonts)
{
    write("O.of", PO_TYPE, {{500, 0, rectLoop(0, 0, 10, 20)}});
    pfFont *f = newFont();
    f->load("O");
    EXPECT_EQ(f->flatSet, nullptr);
    ASSERT_NE(f->outlineSet, nullptr);
    EXPECT_EQ(f->extrudedSet, nullptr);
    _pfBox box;
    // Asking for an absent set leaves an empty box, with min above max.
    f->getBBox(PFSTRING_GLYPHS_FLAT, &box);
    EXPECT_GT(box.min[0], box.max[0]);
    f->getBBox(PFSTRING_GLYPHS_OUTLINE, &box);
    // The outline is 20 units high, so it is scaled by 1/20 and its top reaches z = 1.
    EXPECT_FLOAT_EQ(box.max[2], 1.0f);
    box.min[0] = 42.0f;
    // An unknown glyph type leaves the caller's box untouched.
    f->getBBox(24, &box);
    EXPECT_EQ(box.min[0], 42.0f);

    pftest::NotifyCapture notes;
    pfFont *none = newFont();
    none->load("Nowhere");
    ASSERT_EQ(notes.count(), 1u);
    EXPECT_EQ(notes.messages()[0].severity, PFNFY_WARN);
    EXPECT_EQ(notes.messages()[0].code, PFNFY_RESOURCE);
    EXPECT_EQ(notes.messages()[0].text, "pfLoadFont() Could not find Nowhere.mf, Nowhere.of, or Nowhere.bw");
    // A font whose load failed has no set of any type.
    for (int t = PFSTRING_GLYPHS_FLAT; t <= PFSTRING_GLYPHS_TEXTURED; t++)
        EXPECT_EQ(none->getCharSet(t), nullptr);

    // A file that is found but refused counts as absent; a name too long
    // for the search is refused with a warning.
    ASSERT_TRUE(writeFile(dir.path() + "/Bad.mf", {1, 2, 3, 4}));
    notes.clear();
    // The reader's own complaint about the refused bytes goes to standard error and is discarded;
    // only the notification is checked.
    pftest::captureStderr([&] { none->load("Bad"); });
    ASSERT_EQ(notes.count(), 1u);
    EXPECT_EQ(notes.messages()[0].text, "pfLoadFont() Could not find Bad.mf, Bad.of, or Bad.bw");
    notes.clear();
    // A 300-character name is refused before any search, with one warning.
    none->load(std::string(300, 'x').c_str());
    ASSERT_EQ(notes.count(), 1u);
    EXPECT_NE(notes.messages()[0].text.find("too long"), std::string::npos);
    pfMemory::unrefDelete(none);
    pfMemory::unrefDelete(f);
}

TEST_F(FontFiles, SetsWithoutExtentStayUnscaled)
{
    // Nothing to measure: no glyph at all, or glyphs that are one point.
    write("E.mf", TM_TYPE, {{300, 0, {}}, {200, 0, {4}}});
    // A rectangle collapsed to the point (5, 5): glyphs exist but have zero extent.
    write("P.mf", TM_TYPE, {{300, 0, rectMesh(5, 5, 5, 5)}});
    pfFont *f = newFont();
    f->load("E");
    ASSERT_NE(f->flatSet, nullptr);
    // With no extent, scale stays 1, so the advance stays in raw font units.
    EXPECT_EQ(f->flatSet->scale, 1.0f);
    EXPECT_EQ(f->flatSet->spacing[0][0], 300.0f);
    EXPECT_GT(f->flatSet->bound.min[0], f->flatSet->bound.max[0]);
    f->load("P");
    EXPECT_EQ(f->flatSet->scale, 1.0f);
    const pfVec3 *c = listOf(f->flatSet->gsets[0], PFGS_COORD3);
    EXPECT_EQ(c[0][0], 5.0f);
    // A zero extent must not lead to a division that leaves the bound infinite or NaN.
    EXPECT_TRUE(std::isfinite(f->flatSet->bound.max[0]));
    pfMemory::unrefDelete(f);
}

TEST_F(FontFiles, AllFourSetsAndReloading)
{
    write("F.mf", TM_TYPE, {{500, 0, rectMesh(0, 0, 1000, 500)}});
    write("F.of", PO_TYPE, {{500, 0, rectLoop(0, 0, 1000, 500)}});
    // Sixteen rows of a 16 x 16 texture with every sample at 200, then two rows that carry the
    // header stream one byte per sample. The stream needs 10 + 14 = 24 bytes, which fits in 32
    // samples.
    ASSERT_TRUE(writeTexFont(dir.path() + "/F.bw", 16, 18, 'A', 'A', 1.0f, 1, {{10, 2, 3, 11, 7, 2, 3}},
                             [](int, int) -> uint16_t { return 200; }));
    pfFont *f = newFont();
    f->load("F");
    for (int t = PFSTRING_GLYPHS_FLAT; t <= PFSTRING_GLYPHS_TEXTURED; t++)
        ASSERT_NE(f->getCharSet(t), nullptr) << t;

    // The extruded glyph keeps its depth while x and z are scaled.
    const _pfCharSet *ex = f->extrudedSet;
    // x and z are normalised to the glyph's 1000-unit width, but the depth along y keeps
    // ±kExtrudeDepth.
    EXPECT_FLOAT_EQ(ex->bound.max[0], 1.0f);
    EXPECT_FLOAT_EQ(ex->bound.max[2], 0.5f);
    EXPECT_FLOAT_EQ(ex->bound.min[1], -kExtrudeDepth);
    EXPECT_FLOAT_EQ(ex->bound.max[1], kExtrudeDepth);
    const pfVec3 *c = listOf(ex->gsets[0], PFGS_COORD3);
    EXPECT_EQ(c[0][1], kExtrudeDepth);
    EXPECT_EQ(c[4][1], -kExtrudeDepth);
    // Vertex 3 of the back face is the corner at x = 1000 font units, scaled to 1.
    EXPECT_FLOAT_EQ(c[3][0], 1.0f);

    // The textured quad: x 0 to 10 and y 0 to 5 font units, scaled by 1/10.
    const _pfCharSet *tx = f->texturedSet;
    EXPECT_FLOAT_EQ(tx->scale, 0.1f);
    EXPECT_FLOAT_EQ(tx->spacing[0][0], 1.0f);
    pfGeoSet *q = tx->gsets[0];
    EXPECT_EQ(lengthsOf(q), (std::vector<int>{4}));
    EXPECT_EQ(planeOf(q, 0, 4, 0.0f), (Plane{{0, 0}, {1, 0}, {0, 0.5f}, {1, 0.5f}}));
    const auto *st = reinterpret_cast<const pfVec2 *>(listOf(q, PFGS_TEXCOORD2));
    // Texture coordinates are in units of the 16-texel width.
    EXPECT_FLOAT_EQ(st[3][0], 12.0f / 16);
    EXPECT_FLOAT_EQ(st[3][1], 8.0f / 16);
    uint32_t *image;
    int comp, w, h, d;
    tx->texture->getImage(&image, &comp, &w, &h, &d);
    EXPECT_EQ(comp, 2);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    // The first texel's two bytes are the file's sample, 200, followed by 255.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(image)[0], 200);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(image)[1], 255);

    // Loading again builds new sets; the ones they replace stay usable for
    // whoever laid text out with them, until the font goes.
    _pfCharSet *old = f->flatSet;
    f->load("F");
    EXPECT_NE(f->flatSet, old);
    EXPECT_EQ(f->flatSet->replaced, old);
    EXPECT_EQ(old->gsets[0]->getNumPrims(), 1);
    pfMemory::unrefDelete(f);
}

TEST(FontObject, CompareCopyAndPrint)
{
    pfFont *a = new (nullptr) pfFont, *b = new (nullptr) pfFont;
    EXPECT_EQ(a->compare(a), 0);
    // Distinct fonts order consistently: a before b is the negation of b before a.
    EXPECT_NE(a->compare(b), 0);
    EXPECT_EQ(a->compare(b), -b->compare(a));
    pftest::NotifyCapture notes;
    // Copy does nothing, returns 0 and raises one notification.
    EXPECT_EQ(a->copy(b), 0);
    ASSERT_EQ(notes.count(), 1u);
    EXPECT_EQ(notes.messages()[0].text, "pfFont::copy() - unimplemented");
    // With a null file, print writes "pfFont: 0x" and the object's address in hex to standard
    // error, then returns 1.
    std::string err = pftest::captureStderr([&] { EXPECT_EQ(a->print(0, 0, nullptr, nullptr), 1); });
    EXPECT_EQ(err.rfind("pfFont: 0x", 0), 0u);
    EXPECT_EQ(err, "pfFont: 0x" + [&] {
        char buf[32];
        snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(a)));
        return std::string(buf);
    }() + "\n");
    // The material of a new font.
    const pfMaterial *m = static_cast<const pfMaterial *>(a->gstate->getAttr(PFSTATE_FRONTMTL));
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->diffuse[0], 0.4f);
    EXPECT_FLOAT_EQ(m->specular[1], 1.0f);
    EXPECT_FLOAT_EQ(m->shininess, 32.0f);
    // These fonts were never referenced, so they are deleted directly and not through unrefDelete.
    delete a;
    delete b;
}

TEST(FontDefault, TheGeneratedFontHasEveryPrintableCharacter)
{
    // The build's own font, found on the search path the test program
    // starts with.
    pfFont *f = new (nullptr) pfFont;
    // Found through the PFPATH that the test environment sets to PF_FONT_DIR before start-up.
    f->load("Mistr");
    for (int t = PFSTRING_GLYPHS_FLAT; t <= PFSTRING_GLYPHS_TEXTURED; t++)
        ASSERT_NE(f->getCharSet(t), nullptr) << t;
    for (int t = PFSTRING_GLYPHS_FLAT; t <= PFSTRING_GLYPHS_TEXTURED; t++) {
        const _pfCharSet *s = f->getCharSet(t);
        // Every printable character from 33 to 126 has a glyph. The space has no glyph but does
        // have a positive advance.
        for (int code = 33; code <= 126; code++)
            EXPECT_NE(s->gsets[charSetIndex(s, code)], nullptr) << t << " " << code;
        EXPECT_EQ(s->gsets[charSetIndex(s, ' ')], nullptr);
        EXPECT_GT(s->spacing[charSetIndex(s, ' ')][0], 0.0f);
        // Glyphs 900 units high (descender to cap height), 500 wide.
        EXPECT_NEAR(s->bound.max[2] - s->bound.min[2], 1.0f, 1e-5f) << t;
        EXPECT_NEAR(s->bound.max[0] - s->bound.min[0], 500.0f / 900, 1e-5f) << t;
    }
    // Every extruded wall normal is a unit vector in the glyph plane.
    const _pfCharSet *ex = f->extrudedSet;
    for (int code = 33; code <= 126; code++) {
        const pfGeoSet *g = ex->gsets[charSetIndex(ex, code)];
        const pfVec3 *n = listOf(g, PFGS_NORMAL3);
        // vcounts gives how many vertices the glyph's geoset holds, so each normal is checked.
        for (int i = 0; i < ex->vcounts[charSetIndex(ex, code)]; i++)
            ASSERT_NEAR(n[i].length(), 1.0f, 1e-5f) << static_cast<char>(code) << " " << i;
    }
    delete f;
}

TEST(FontDefault, TheGeneratedOutlinesEncloseTheMeshes)
{
    // For every glyph of the build's font, the outline loops (outer loops
    // anticlockwise, holes clockwise) enclose exactly the area the mesh
    // rectangles cover.
    FontPtr mesh(readobjfnt((std::string(PF_FONT_DIR) + "/Mistr.mf").c_str(), nullptr));
    FontPtr outline(readobjfnt((std::string(PF_FONT_DIR) + "/Mistr.of").c_str(), nullptr));
    ASSERT_TRUE(mesh && outline);
    for (int code = 32; code <= 126; code++) {
        const chardesc *m = getchardesc(mesh.get(), code), *o = getchardesc(outline.get(), code);
        ASSERT_TRUE(m && o) << code;
        double meshArea = 0, loopArea = 0;
        // datalen is in bytes, so datalen / 2 counts tokens. Each rectangle takes ten tokens here:
        // v skips the op and the count, and v[0..1] and v[6..7] are opposite corners in rectMesh's
        // order. The area is |x1 - x0| * |y1 - y0|.
        for (int i = 0; i + 10 <= m->datalen / 2; i += 10) {
            const int16_t *v = m->data + i + 2;
            meshArea += std::fabs(static_cast<double>(v[6] - v[0]) * (v[7] - v[1]));
        }
        // Walks consecutive loops while each starts with a begin op. The shoelace sum is positive
        // for anticlockwise loops and negative for clockwise holes, so holes subtract.
        for (int i = 0; o->data && i < o->datalen / 2 && (o->data[i] == PO_BGNLOOP || o->data[i] == PO_ENDBGNLOOP);) {
            const int n = o->data[i + 1];
            const int16_t *v = o->data + i + 2;
            for (int k = 0; k < n; k++) {
                const int16_t *a = v + 2 * k, *b = v + 2 * ((k + 1) % n);
                loopArea += 0.5 * (static_cast<double>(a[0]) * b[1] - static_cast<double>(b[0]) * a[1]);
            }
            // Skips the op, the count and the 2n coordinates.
            i += 2 + 2 * n;
        }
        // Integer coordinates make both sums exact in double, so exact equality is expected.
        EXPECT_EQ(loopArea, meshArea) << static_cast<char>(code);
        // Only the space has no mesh program.
        EXPECT_EQ(m->data == nullptr, code == ' ') << code;
    }
}

} // namespace test_font
