// Object fonts drawn at the pen, measured and printed, and the font name
// table.
#include "fonttest.h"

#include "gltrace.h"
#include "memory.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_objfntdraw {

using namespace fonttest;

namespace {

struct FontFree {
    void operator()(_64objfnt *f) const { freeobjfnt(f); }
};
using FontPtr = std::unique_ptr<_64objfnt, FontFree>;

// Builds file bytes for the characters and parses them. The scale defaults to 100.
FontPtr fontOf(int16_t type, int16_t first, const std::vector<Char> &chars, int16_t scale = 100)
{
    const std::vector<uint8_t> b = objFontBytes(type, first, chars, scale);
    return FontPtr(_readobjfntbuf(b.data(), b.size(), "test", nullptr));
}

// The window, cleared, one unit per pixel, with the pen, size and point
// mode back at their start.
class Draw : public ::testing::Test {
protected:
    // The pen, size and point mode persist across calls, so every test starts with the pen at 0,0,
    // size 1 and point mode 0.
    void SetUp() override
    {
        GLTest &g = GLTest::get();
        ASSERT_TRUE(g.ok()) << g.win.error();
        g.reset();
        win = &g.win;
        fontmoveto(0, 0);
        fontsetsize(1.0f);
        fntpointmode(0);
    }
    // Clears the current font so it does not keep referring to a font the test has already freed.
    void TearDown() override
    {
        glFinish();
        fontptr(nullptr);
        fntpointmode(0);
    }
    pftest::GLWindow *win = nullptr;
};

// In the column-major modelview matrix, elements 12 and 13 are the x and y translation. This is
// where drawing a character leaves its advance.
std::array<float, 2> modelviewTranslation()
{
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    return {m[12], m[13]};
}

} // namespace

TEST(ObjFontPrint, CharactersAndPrograms)
{
    FontPtr po = fontOf(PO_TYPE, 'A', {{60, 0, {1, 2, 0, 0, 10, 0, 2, 1, 5, 5, 3}}});
    std::string out = captureStdout([&] { EXPECT_EQ(printobjchar(po.get(), 'A'), 1); });
    EXPECT_EQ(out, "Charname: \"A\"  code is 65\n"
                   "Advance 60 0\n"
                   "Bbox 0 0 to 10 5\n"
                   "Data 11 tokens\n\n"
                   "bgnloop\n"
                   "\tvert 0 0\n"
                   "\tvert 10 0\n"
                   "endbgnloop\n\n"
                   "\tvert 5 5\n"
                   "retendloop\n\n");

    // Code 127 has no name, so the printout reads NULL instead of a quoted name.
    FontPtr sp = fontOf(SP_TYPE, 127, {{7, 1, {1, 0, 0, 2, 4, 0, 3, 1, 1, 2, 2, 3, 3, 4, 5}}});
    out = captureStdout([&] { EXPECT_EQ(printobjchar(sp.get(), 127), 1); });
    EXPECT_EQ(out, "Charname: NULL code is 127\n"
                   "Advance 7 1\n"
                   "Bbox 0 0 to 4 3\n"
                   "Data 15 tokens\n\n"
                   "beginloop\n"
                   "    moveto 0 0\n"
                   "    lineto 4 0\n"
                   "    curveto 1 1 2 2 3 3\n"
                   "endloop\n"
                   "endloop\n"
                   "ret\n\n");

    FontPtr tm = fontOf(TM_TYPE, 'A', {{5, 0, rectMesh(0, 0, 1, 1)}}, 77);
    std::string err;
    // For a meshed font, the header and each character's metrics are printed, but not the program;
    // the printer reports that on stderr instead.
    out = captureStdout([&] { err = pftest::captureStderr([&] { EXPECT_EQ(printobjfnt(tm.get()), 1); }); });
    EXPECT_EQ(out, "Object font type is 1\nFirst char is 65\nLast char is 65\nNum chars is 1\nFnt scale is 77\n\n"
                   "Charname: \"A\"  code is 65\nAdvance 5 0\nBbox 0 0 to 1 1\nData 11 tokens\n\n");
    EXPECT_EQ(err, "printobjchar: can't print meshed fonts yet\n");
    // A code outside the font returns 0 and prints nothing.
    out = captureStdout([&] { EXPECT_EQ(printobjchar(tm.get(), 'B'), 0); });
    EXPECT_EQ(out, "");
}

TEST_F(Draw, CharacterWithoutProgramStillAdvances)
{
    FontPtr f = fontOf(TM_TYPE, 'A', {{60, 0, rectMesh(0, 0, 10, 10)}, {25, 3, {}}});
    // 'B' has no program, yet drawing it still translates by its advance, 25 and 3.
    EXPECT_EQ(drawobjchar(f.get(), 'B'), 1);
    EXPECT_EQ(modelviewTranslation(), (std::array<float, 2>{25, 3}));
    EXPECT_EQ(drawobjchar(f.get(), 'Z'), 0);
    EXPECT_EQ(drawobjcharbbox(f.get(), 'A'), 1);
    EXPECT_EQ(drawobjcharbbox(f.get(), 'Z'), 0);
    // drawobjcharbbox leaves the translation as it found it, still 25,3.
    EXPECT_EQ(modelviewTranslation(), (std::array<float, 2>{25, 3}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Draw, ShowDrawsMeshGlyphsAtThePen)
{
    // A 100-unit square in a font of scale 100, shown at size 10: squares
    // of 10 pixels every 15 pixels.
    FontPtr f = fontOf(TM_TYPE, 'A', {{150, 0, rectMesh(0, 0, 100, 100)}});
    fontptr(f.get());
    fontsetsize(10.0f);
    fontmoveto(20, 20);
    // The result counts the characters drawn. 'x' is skipped, so the result is 2 and the pen moves
    // 2 * 15 = 30.
    EXPECT_EQ(fontshow("AxA"), 2);
    float x, y;
    _fontgetpen(&x, &y);
    EXPECT_FLOAT_EQ(x, 20 + 30);
    EXPECT_FLOAT_EQ(y, 20);
    // The first square covers x 20 to 30 and the second 35 to 45. Pixel 32 lies in the gap, and y
    // 32 lies above both squares.
    EXPECT_TRUE(lit(win->pixel(25, 25)));
    EXPECT_FALSE(lit(win->pixel(32, 25)));
    EXPECT_TRUE(lit(win->pixel(40, 25)));
    EXPECT_FALSE(lit(win->pixel(25, 32)));
    EXPECT_EQ(modelviewTranslation(), (std::array<float, 2>{0, 0}));

    // An empty string moves nothing; centring moves the pen back by half
    // the width first, so it ends half the width to the right.
    EXPECT_EQ(fontshow(""), 0);
    _fontgetpen(&x, &y);
    EXPECT_FLOAT_EQ(x, 50);
    // The pen starts at 50, goes back half of the width 30 to 35, and ends at 65.
    EXPECT_EQ(fontcentershow("AA"), 2);
    _fontgetpen(&x, &y);
    EXPECT_FLOAT_EQ(x, 50 + 15);
    EXPECT_FLOAT_EQ(fontstringwidth("AA"), 30);
    // bboxshow also moves the pen by the width: 65 + 30 = 95.
    EXPECT_EQ(bboxshow("AA"), 2);
    _fontgetpen(&x, &y);
    EXPECT_FLOAT_EQ(x, 95);
}

TEST_F(Draw, NoCurrentFontIsReportedNotFollowed)
{
    fontptr(nullptr);
    int shown = -1;
    float width = -1;
    std::string err = pftest::captureStderr([&] {
        width = fontstringwidth("A");
        shown = fontshow("A");
    });
    EXPECT_EQ(width, 0.0f);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(err, "fontstringwidth: no current font\nfontshow: no current font\n");
}

TEST_F(Draw, OutlinePointsInTheirColours)
{
    // One loop: its first vertex dark blue, the next red.
    FontPtr f = fontOf(PO_TYPE, 'A', {{0, 0, {1, 2, 20, 20, 40, 20, 3}}});
    fntpointmode(4);
    drawobjchar(f.get(), 'A');
    const auto blue = win->pixel(21, 21), red = win->pixel(41, 21);
    EXPECT_EQ(blue[0], 0);
    EXPECT_NEAR(blue[2], 128, 2);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[2], 0);
    // Squares of side 4 centred on the vertex.
    EXPECT_TRUE(lit(win->pixel(18, 18)));
    // A side-4 square centred on 20,20 covers 18 to 21, so pixels 17 and 22 stay dark.
    EXPECT_FALSE(lit(win->pixel(17, 20)));
    EXPECT_FALSE(lit(win->pixel(22, 20)));

    // Mode 1 plots the vertices as glVertex2i points with no squares. Mode 0 passes the program's
    // vertices straight through as glVertex2sv.
    fntpointmode(1);
    pftest::GLTrace trace;
    drawobjchar(f.get(), 'A');
    EXPECT_EQ(trace.count("glVertex2i"), 2);
    EXPECT_EQ(trace.count("glRectf"), 0);
    fntpointmode(0);
    trace.clear();
    drawobjchar(f.get(), 'A');
    EXPECT_EQ(trace.count("glVertex2sv"), 2);
    EXPECT_EQ(trace.count("glVertex2i"), 0);
}

TEST_F(Draw, CurvesFlattenWithinTheTolerance)
{
    FontPtr f = fontOf(SP_TYPE, 'A', {{0, 0, {1, 0, 0, 3, 10, 0, 20, 0, 30, 0, 5}},
                                      {0, 0, {1, 0, 0, 3, 0, 100, 100, 100, 100, 0, 5}}});
    pftest::GLTrace trace;
    drawobjchar(f.get(), 'A');
    // The first curve's control points lie on its chord, so one glVertex2fv is enough.
    EXPECT_EQ(trace.count("glVertex2fv"), 1);
    EXPECT_EQ(trace.count("glBegin"), 1);
    EXPECT_EQ(trace.count("glEnd"), 1);
    trace.clear();
    drawobjchar(f.get(), 'B');
    // The curve's middle lies 75 units off its chord; each split leaves a
    // quarter of that (18.75, 4.7, then 1.2, within 2): three levels of
    // halves, eight pieces.
    EXPECT_EQ(trace.count("glVertex2fv"), 8);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Draw, UndefinedOpsCloseWhatTheyOpened)
{
    struct Case {
        int16_t type;
        Tokens prog;
        std::string err, out;
    };
    const std::vector<Case> cases = {
        {TM_TYPE, {1, 3, 0, 0, 10, 0, 0, 10, 9}, "tmesh_draw: bad TM op\n", ""},
        {TM_TYPE, {1, 3, 0, 0, 10, 0, 0, 10, 2, 1, 10, 10, 4},
         "", "swap\ntmesh_draw - swaptmesh not implemented.\n"},
        {PO_TYPE, {1, 3, 0, 0, 10, 0, 0, 10, 0}, "poly_draw: bad PO op\n", ""},
        // Ended by `ret` with its loop still open.
        {PO_TYPE, {1, 3, 0, 0, 10, 0, 0, 10, 4}, "", ""},
        {SP_TYPE, {1, 0, 0, 2, 10, 0, 8}, "spline_draw: bad SP op\n", ""},
        {SP_TYPE, {1, 0, 0, 2, 10, 0}, "", ""},
        {7, {1, 0, 0}, "drawobjchar: bad obj font type\n", ""},
    };
    for (const Case &c : cases) {
        FontPtr f;
        // The reader's messages while the font is built are kept out of the case's expected
        // stderr.
        pftest::captureStderr([&] { f = fontOf(c.type, 'A', {{12, 0, c.prog}}); });
        ASSERT_TRUE(f);
        // Each case's translation is measured from identity, so after drawing it must equal the
        // advance 12.
        glLoadIdentity();
        std::string err, out;
        out = captureStdout([&] { err = pftest::captureStderr([&] { EXPECT_EQ(drawobjchar(f.get(), 'A'), 1); }); });
        EXPECT_EQ(err, c.err) << c.type;
        EXPECT_EQ(out, c.out) << c.type;
        // No glBegin is left open: the query works and finds no error.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.type;
        EXPECT_EQ(modelviewTranslation(), (std::array<float, 2>{12, 0})) << c.type;
    }
}

TEST(ObjFontNames, TableOfFortyInInsertionOrder)
{
    pftest::TempDir dir;
    const std::vector<uint8_t> bytes = objFontBytes(TM_TYPE, 'A', {{600, 0, {}}});
    std::vector<std::string> names;
    // Forty files fill the table, the 41st is refused, and the 42nd shows that a freed slot can be
    // used again.
    for (int i = 0; i < 42; i++) {
        names.push_back(dir.path() + "/f" + std::to_string(i) + ".mf");
        ASSERT_TRUE(writeFile(names.back(), bytes));
    }
    for (int i = 0; i < 40; i++)
        ASSERT_NE(fontname(names[i].c_str()), nullptr) << i;
    EXPECT_EQ(_fontnumnames(), 40);
    // A name already in the table comes back without a new entry.
    _64objfnt *third = fontname(names[2].c_str());
    EXPECT_EQ(_fontcurrent(), third);
    std::string err = pftest::captureStderr([&] { EXPECT_EQ(fontname(names[40].c_str()), nullptr); });
    EXPECT_EQ(err, "fontname: too many fonts\n");
    EXPECT_EQ(_fontcurrent(), third);

    // Purging the current font makes the first remaining one current; the
    // others keep their order and a new name fits again.
    fontpurge(names[2].c_str());
    EXPECT_EQ(_fontnumnames(), 39);
    // names[0] is already in the table, so looking it up again adds no entry and the count stays
    // 39.
    EXPECT_EQ(_fontcurrent(), fontname(names[0].c_str()));
    EXPECT_EQ(_fontnumnames(), 39);
    EXPECT_STREQ(_fontnameat(1), names[1].c_str());
    EXPECT_STREQ(_fontnameat(2), names[3].c_str());
    EXPECT_STREQ(_fontnameat(38), names[39].c_str());
    EXPECT_NE(fontname(names[41].c_str()), nullptr);
    EXPECT_STREQ(_fontnameat(39), names[41].c_str());

    while (_fontnumnames() > 0)
        fontpurge(std::string(_fontnameat(_fontnumnames() - 1)).c_str());
    EXPECT_EQ(_fontcurrent(), nullptr);

    // A missing file first fails in the reader, and then fontname reports it under its own name.
    err = pftest::captureStderr([&] {
        fontpurge("nothing");
        EXPECT_EQ(fontname((dir.path() + "/none.mf").c_str()), nullptr);
    });
    EXPECT_EQ(err, "fontfree: couldn't find font nothing to delete!\nreadobjfnt: can't open input file " + dir.path() +
                       "/none.mf\nfontname: can't find font " + dir.path() + "/none.mf\n");
    EXPECT_EQ(_fontnumnames(), 0);
}

} // namespace test_objfntdraw
