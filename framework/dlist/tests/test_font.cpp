// The stroke font: its glyph table, its measures, and the strokes it draws.
#include "font.h"
#include "ksdlist.h"

#include "pftest.h"

#include <GL/gl.h>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Puts the cursor back as a new process has it.
struct FontReset {
    // Every test that uses this guard starts and ends with the cursor at the origin and a size of
    // 1 by 1. Without the destructor, a test that calls ksFontSize(2, 2) would leave every later
    // length and height doubled.
    FontReset()
    {
        ksFontPos(0, 0, 0);
        ksFontSize(1, 1);
    }
    ~FontReset()
    {
        ksFontPos(0, 0, 0);
        ksFontSize(1, 1);
    }
};

// Gives the expected advance of a character in grid units by finding the first row whose string
// contains it, so 'm' gives 30 and ' ' gives 21. A character in no row gives -1, which no glyph's
// advance can equal.
int advanceOf(char c)
{
    const struct {
        int advance;
        const char *chars;
    } table[] = {
        {8, "'Iil"},     {10, "!,.:;`j"},      {12, "ft"},         {13, "r"},      {14, "()"},
        {16, "*JTvy"},   {17, "Lksxz"},        {18, "?AFVYce"},    {19, "Eabdghnopqu"},
        {20, "$0123456789SXZ"}, {21, " #%BCDGKPR"}, {22, "/HNOQUw"}, {24, "MW"}, {26, "&+-=_"}, {30, "m"},
    };
    // Each character is listed in only one row, so the order of the rows does not change any
    // result.
    for (const auto &t : table)
        if (std::string(t.chars).find(c) != std::string::npos)
            return t.advance;
    return -1;
}

using Strips = std::vector<std::vector<std::pair<int, int>>>;

// The strips of a glyph back on their grid.
Strips gridStrips(const ksGlyph *g)
{
    // Undoes the font's scaling by multiplying x by 24 and y by 21 and rounding to the nearest
    // integer. For example, a stored x of 4/24 comes back as grid column 4, so the test cases
    // below can be written as whole grid points.
    Strips out;
    for (int s = 0; s < g->numStrips; s++) {
        out.emplace_back();
        for (int v = 0; v < g->strips[s].count; v++) {
            const float *p = g->strips[s].verts + 2 * v;
            out.back().push_back({static_cast<int>(std::lround(p[0] * 24)), static_cast<int>(std::lround(p[1] * 21))});
        }
    }
    return out;
}

// The codes with no glyph are 0 to 31, those above 122, and the eight punctuation characters in
// none. That leaves 122 - 32 + 1 - 8 = 83 glyphs, which the check at the end expects.
TEST(StrokeFont, EveryGlyphHasItsAdvanceAndStaysOnTheGrid)
{
    const std::string none = "\"<>@[\\]^";
    int glyphs = 0;
    for (int code = 0; code < 256; code++) {
        SCOPED_TRACE(code);
        const ksGlyph *g = _ksFontGlyph(code);
        if (code < 32 || code > 122 || none.find(static_cast<char>(code)) != std::string::npos) {
            EXPECT_EQ(g, nullptr);
            continue;
        }
        ASSERT_NE(g, nullptr);
        glyphs++;
        EXPECT_EQ(g->advance, advanceOf(static_cast<char>(code)));
        // Space is the only glyph with no strips: it only moves the cursor.
        EXPECT_EQ(g->numStrips == 0, code == ' ');
        for (int s = 0; s < g->numStrips; s++) {
            EXPECT_GE(g->strips[s].count, 2);
            EXPECT_LE(g->strips[s].count, 34);
            for (int v = 0; v < g->strips[s].count; v++) {
                const float x = g->strips[s].verts[2 * v] * 24, y = g->strips[s].verts[2 * v + 1] * 21;
                // Each vertex must sit within 1e-4 of a grid point. x must lie between 0 and 26,
                // and y between -7 and 25, so descenders and tall marks such as those of '#' fit
                // in this range.
                EXPECT_NEAR(x, std::round(x), 1e-4f);
                EXPECT_NEAR(y, std::round(y), 1e-4f);
                EXPECT_GE(x, -1e-4f);
                EXPECT_LE(x, 26.0001f);
                EXPECT_GE(y, -7.0001f);
                EXPECT_LE(y, 25.0001f);
            }
        }
    }
    EXPECT_EQ(glyphs, 83);
}

// The strips are compared exactly, in order and direction, so reversing a stroke or reordering
// strips also fails the test.
TEST(StrokeFont, TellingGlyphsHaveTheirStrokes)
{
    const struct {
        char c;
        Strips strips;
    } cases[] = {
        {'I', {{{4, 21}, {4, 0}}}},
        {'L', {{{4, 21}, {4, 0}}, {{4, 0}, {16, 0}}}},
        {'A', {{{9, 21}, {1, 0}}, {{9, 21}, {17, 0}}, {{4, 7}, {14, 7}}}},
        {'H', {{{4, 21}, {4, 0}}, {{18, 21}, {18, 0}}, {{4, 11}, {18, 11}}}},
        {'1', {{{6, 17}, {8, 18}, {11, 21}, {11, 0}}}},
        {'4', {{{13, 21}, {3, 7}, {18, 7}}, {{13, 21}, {13, 0}}}},
        {'-', {{{4, 9}, {22, 9}}}},
        {'+', {{{13, 18}, {13, 0}}, {{4, 9}, {22, 9}}}},
        {'=', {{{4, 12}, {22, 12}}, {{4, 6}, {22, 6}}}},
        {'.', {{{5, 2}, {4, 1}, {5, 0}, {6, 1}, {5, 2}}}},
        {'!', {{{5, 21}, {5, 7}}, {{5, 2}, {4, 1}, {5, 0}, {6, 1}, {5, 2}}}},
        {'#', {{{11, 25}, {4, -7}}, {{17, 25}, {10, -7}}, {{4, 12}, {18, 12}}, {{3, 6}, {17, 6}}}},
        {'*', {{{8, 15}, {8, 3}}, {{3, 12}, {13, 6}}, {{13, 12}, {3, 6}}}},
        {'_', {{{16, 14}, {19, 11}, {22, 9}, {19, 7}, {16, 4}}, {{4, 9}, {22, 9}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(gridStrips(_ksFontGlyph(c.c)), c.strips);
    }
}

// "AB" measures (18 + 21) / 24 = 1.625. Characters without a glyph add nothing, so "<>@<" and ""
// both give 0. "I\xe9I" gives 8 + 8 = 16 over 24, because the middle code is skipped.
TEST(StrokeFont, LengthsAndHeightFollowTheAdvancesAndScales)
{
    FontReset reset;
    EXPECT_FLOAT_EQ(ksGetFontLength("AB"), 1.625f);
    EXPECT_FLOAT_EQ(ksGetFontLength(" "), 21.0f / 24.0f);
    EXPECT_EQ(ksGetFontLength("<>@<"), 0.0f);
    EXPECT_EQ(ksGetFontLength(""), 0.0f);
    // Codes above 127 have no glyph, whatever the sign of char.
    EXPECT_EQ(ksGetFontLength("\xc3\xa9\xff"), 0.0f);
    EXPECT_FLOAT_EQ(ksGetFontLength("I\xe9I"), 16.0f / 24.0f);
    // At a size of 2 by 2, 'm' measures 30 / 24 × 2 = 2.5, and the height is 2 × 32 / 21, which is
    // about 3.047618.
    ksFontSize(2.0f, 2.0f);
    EXPECT_FLOAT_EQ(ksGetFontLength("m"), 2.5f);
    EXPECT_FLOAT_EQ(ksGetFontHeight(), 3.047618f);
    float w, h, x, y, z;
    ksGetFontSize(w, h);
    EXPECT_EQ(w, 2.0f);
    EXPECT_EQ(h, 2.0f);
    // The position is stored and read back as given, with no rounding and no scaling.
    ksFontPos(1, 2, 3);
    ksGetFontPos(x, y, z);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.0f);
    EXPECT_EQ(z, 3.0f);
}

// A 200 x 300 window showing x 9.5 to 11.5 and y 19.5 to 22.5: 100 pixels
// a unit across and up.
class FontPixels : public ::testing::Test {
protected:
    // The ortho box spans 2 units over 200 pixels and 3 units over 300 pixels, so one unit is 100
    // pixels both ways. Depth testing and line smoothing are off, so a stroke lights only hard
    // pixels of full brightness. Each test starts at (10, 20) with a width of 1 and a height of
    // 1.7.
    void SetUp() override
    {
        win = std::make_unique<pftest::GLWindow>(200, 300);
        ASSERT_TRUE(win->ok()) << win->error();
        glViewport(0, 0, 200, 300);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(9.5, 11.5, 19.5, 22.5, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LINE_SMOOTH);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 1, 1);
        ksFontPos(10, 20, 0);
        ksFontSize(1, 1.7f);
    }

    // The lit pixels, bottom-left origin.
    std::vector<std::pair<int, int>> lit()
    {
        // glFinish makes sure the drawing has finished before the pixels are read back.
        glFinish();
        std::vector<uint8_t> px = win->region(0, 0, 200, 300);
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < 300; y++)
            for (int x = 0; x < 200; x++)
                if (px[4 * (y * 200 + x)] > 128)
                    out.push_back({x, y});
        return out;
    }

    // Maps a coordinate to its pixel index by truncating. For example, x = 10 + 4/24 gives
    // (0.6667) × 100, which is column 66.
    static int column(float x) { return static_cast<int>((x - 9.5f) * 100); }
    static int row(float y) { return static_cast<int>((y - 19.5f) * 100); }

    FontReset reset;
    std::unique_ptr<pftest::GLWindow> win;
};

// The stroke of 'I' is at grid column 4. Its 21 grid units must fill the rows from y 20.612 to
// 21.612, which are rows 111 to 211, with a tolerance of 2 pixels at the edges and no gaps inside.
TEST_F(FontPixels, CapitalIIsOneUprightStrokeAboveTheBaseline)
{
    ksDrawFont("I");
    const auto on = lit();
    ASSERT_FALSE(on.empty());
    const int x = column(10 + 4.0f / 24), bottom = row(20.612f), top = row(21.612f);
    std::vector<bool> rows(300);
    for (auto [px, py] : on) {
        EXPECT_LE(std::abs(px - x), 2) << px << "," << py;
        EXPECT_GE(py, bottom - 2) << px << "," << py;
        EXPECT_LE(py, top + 2) << px << "," << py;
        rows[py] = true;
    }
    for (int y = bottom + 2; y <= top - 2; y++)
        EXPECT_TRUE(rows[y]) << "gap at row " << y;
    float cx, cy, cz;
    ksGetFontPos(cx, cy, cz);
    // Drawing moves the cursor right by the glyph's advance (8/24 at width 1) and leaves y
    // unchanged.
    EXPECT_FLOAT_EQ(cx, 10 + 8.0f / 24);
    EXPECT_EQ(cy, 20.0f);
}

TEST_F(FontPixels, DashIsLevelAndDotIsSmall)
{
    ksDrawFont("-");
    auto on = lit();
    ASSERT_FALSE(on.empty());
    // The dash is drawn 9 grid rows above the baseline and runs from grid column 4 to column 22,
    // the same as its strip.
    const int y = row(20.612f + 9.0f / 21);
    int left = 200, right = 0;
    for (auto [px, py] : on) {
        EXPECT_LE(std::abs(py - y), 2) << px << "," << py;
        left = std::min(left, px);
        right = std::max(right, px);
    }
    EXPECT_NEAR(left, column(10 + 4.0f / 24), 2);
    EXPECT_NEAR(right, column(10 + 22.0f / 24), 2);

    glClear(GL_COLOR_BUFFER_BIT);
    // The position must be reset, because drawing the dash moved the cursor right.
    ksFontPos(10, 20, 0);
    ksDrawFont(".");
    on = lit();
    ASSERT_FALSE(on.empty());
    // The dot is a small diamond centred on grid point (5, 1). One grid unit is about 4 pixels
    // across and about 5 pixels up, so a box of 6 by 7 pixels holds it.
    const int cx = column(10 + 5.0f / 24), cy = row(20.612f + 1.0f / 21);
    for (auto [px, py] : on) {
        EXPECT_LE(std::abs(px - cx), 6) << px << "," << py;
        EXPECT_LE(std::abs(py - cy), 7) << px << "," << py;
    }
}

// None of these codes has a glyph, including 0x80, which is above 127. Nothing is lit, and the
// cursor does not move, because a skipped character has no advance.
TEST_F(FontPixels, CharactersWithoutGlyphsDrawNothing)
{
    ksDrawFont("<>@\"[\\]^\x80");
    EXPECT_TRUE(lit().empty());
    float x, y, z;
    ksGetFontPos(x, y, z);
    EXPECT_EQ(x, 10.0f);
}

} // namespace
