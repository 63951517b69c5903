// Text strings: layout, alignment, bounds, flattening, display-list
// recording, and drawing in all four glyph forms, checked in pixels.
#include "fonttest.h"

#include "dlcommands.h"
#include "dlist.h"
#include "font.h"
#include "geoset.h"
#include "geostate.h"
#include "gltrace.h"
#include "list.h"
#include "pfstring.h"
#include "prstate.h"
#include "statetok.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

using namespace fonttest;

namespace {

using Positions = std::vector<std::array<float, 2>>;

// Fonts made once for the whole program, in a directory that outlives the
// tests.
struct Fonts {
    // Constructed before the constructor body runs, so the body can write every font file into it
    // before any font is loaded.
    pftest::TempDir dir;
    pfFont *layout = nullptr;  // ' ' and 'A'..'D', glyphs 1 high
    pfFont *nospace = nullptr; // 'A' and 'B' only
    pfFont *square = nullptr;  // 'A': a unit square advancing 1.5, in all four forms

    // A function-local static: the fonts are built on the first call and then shared by every test
    // in the program, including the fork test, which reloads Sq from this same directory.
    static Fonts &get()
    {
        static Fonts f;
        return f;
    }

private:
    Fonts()
    {
        // One entry per code from 32 (' ') to 68 ('D'), 37 in all, indexed by code minus 32; the
        // codes between space and 'A' keep default entries.
        std::vector<Char> lay(68 - 32 + 1);
        // The space has an advance of 250 and no mesh; the layout test's listed advances show 250
        // turning into 0.25 and 600 into 0.6.
        lay[0] = {250, 0, {}};
        lay['A' - 32] = {600, 0, rectMesh(0, 0, 500, 1000)};
        lay['B' - 32] = {500, 0, rectMesh(0, 0, 400, 1000)};
        lay['C' - 32] = {400, 0, rectMesh(0, 0, 300, 1000)};
        lay['D' - 32] = {300, 0, rectMesh(0, 0, 200, 1000)};
        // The third argument is the first code, so entry 0 of lay is the space.
        writeFile(dir.path() + "/Lay.mf", objFontBytes(TM_TYPE, 32, lay));
        // Starts at 'A' and has no space entry; the "tab without a space" case depends on that.
        writeFile(dir.path() + "/NoSp.mf", objFontBytes(TM_TYPE, 'A', {lay['A' - 32], lay['B' - 32]}));
        // Sq is written in mesh (.mf) and outline-loop (.of) form; the .bw texture image follows.
        // The draw tests then find flat, outline, extruded and textured sets for this one name.
        writeFile(dir.path() + "/Sq.mf", objFontBytes(TM_TYPE, 'A', {{1500, 0, rectMesh(0, 0, 1000, 1000)}}));
        writeFile(dir.path() + "/Sq.of", objFontBytes(PO_TYPE, 'A', {{1500, 0, rectLoop(0, 0, 1000, 1000)}}));
        // An 8 x 8 glyph whose left half is inked.
        writeTexFont(dir.path() + "/Sq.bw", 16, 18, 'A', 'A', 0.008f, 1, {{1500, 0, 0, 7, 7, 0, 0}},
                     [](int x, int y) -> uint16_t { return x < 4 && y < 8 ? 255 : 0; });
        // load is given the base name without an extension.
        layout = load("Lay");
        nospace = load("NoSp");
        square = load("Sq");
    }
    pfFont *load(const char *name)
    {
        // new (nullptr) passes a null arena, unlike the plain new the fork test uses for its
        // objects in the shared arena.
        pfFont *f = new (nullptr) pfFont;
        // The reference is never released: these fonts live as long as the program.
        f->ref();
        f->load((dir.path() + "/" + name).c_str());
        return f;
    }
};

// A null text leaves the string empty, so callers can set alignment and stride before any
// characters are laid out.
pfString *newString(pfFont *font, const char *text, int glyphs = PFSTRING_GLYPHS_FLAT)
{
    auto *s = new (nullptr) pfString;
    s->ref();
    s->setMode(PFSTRING_GLYPHS, glyphs);
    s->setFont(font);
    s->setString(text);
    return s;
}

// Releases the reference that newString took.
struct StringFree {
    void operator()(pfString *s) const { pfMemory::unrefDelete(s); }
};
using StringPtr = std::unique_ptr<pfString, StringFree>;

// The count comes from chars, so characters that were dropped from the layout, such as spaces or
// codes outside the font, get no entry.
Positions positionsOf(const pfString *s)
{
    Positions out;
    for (int i = 0; i < s->chars->getNum(); i++)
        out.push_back({s->positions[i][0], s->positions[i][1]});
    return out;
}

// The sizes are asserted first, so a mismatch returns before anything is indexed; each coordinate
// may differ by up to 1e-5.
void expectPositions(const pfString *s, const Positions &want, const char *what)
{
    const Positions got = positionsOf(s);
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_NEAR(got[i][0], want[i][0], 1e-5f) << what << " " << i;
        EXPECT_NEAR(got[i][1], want[i][1], 1e-5f) << what << " " << i;
    }
}

} // namespace

TEST(StringLayout, AdvancesLinesTabsAndAlignment)
{
    Fonts &f = Fonts::get();
    // Every case lays out with the flat set, so the test cannot run without it.
    ASSERT_NE(f.layout->flatSet, nullptr);
    struct Case {
        const char *what;
        pfFont *font;
        const char *text;
        float sx, sy;
        int align;
        Positions want;
    };
    // Advances after normalisation: A 0.6, B 0.5, C 0.4, D 0.3, space
    // 0.25; glyph widths A 0.5, B 0.4, C 0.3, D 0.2; set height 1, width 0.5.
    const std::vector<Case> cases = {
        {"advances", f.layout, "AB", 1, 0, PFSTRING_ALIGN_LEFT, {{0, 0}, {0.6f, 0}}},
        {"stride x", f.layout, "AB", 2, 0, PFSTRING_ALIGN_LEFT, {{0, 0}, {1.2f, 0}}},
        {"stride y", f.layout, "AB", 1, 0.5f, PFSTRING_ALIGN_LEFT, {{0, 0}, {0.6f, 0.5f}}},
        {"newline", f.layout, "A\nB", 1, 0, PFSTRING_ALIGN_LEFT, {{0, 0}, {0, -1}}},
        {"vertical newline", f.layout, "A\nB", 0, -1, PFSTRING_ALIGN_LEFT, {{0, 0}, {0.5f, 0}}},
        {"tab", f.layout, "A\tB", 1, 0, PFSTRING_ALIGN_LEFT, {{0, 0}, {1.6f, 0}}},
        {"tab without a space", f.nospace, "A\tB", 1, 0, PFSTRING_ALIGN_LEFT, {{0, 0}, {0.6f, 0}}},
        {"space takes no place", f.layout, "A B", 1, 0, PFSTRING_ALIGN_LEFT, {{0, 0}, {0.85f, 0}}},
        {"outside the font", f.layout, "AzB", 1, 0, PFSTRING_ALIGN_LEFT, {{0, 0}, {0.6f, 0}}},
        // Lines AB (extent 1.0) and ABCD (extent 0.6 + 0.5 + 0.4 + 0.2 = 1.7).
        {"centred", f.layout, "AB\nABCD", 1, 0, PFSTRING_ALIGN_CENTER,
         {{-0.5f, 0}, {0.1f, 0}, {-0.85f, -1}, {-0.25f, -1}, {0.25f, -1}, {0.65f, -1}}},
        {"right", f.layout, "AB\nABCD", 1, 0, PFSTRING_ALIGN_RIGHT,
         {{-1, 0}, {-0.4f, 0}, {-1.7f, -1}, {-1.1f, -1}, {-0.6f, -1}, {-0.2f, -1}}},
        // Vertical lines align along z by their height: A and B span z -1
        // to 1.
        {"vertical centred", f.layout, "AB", 0, -1, PFSTRING_ALIGN_CENTER, {{0, -1}, {0, -2}}},
    };
    // Worked traces: "tab" puts B at 0.6 + 1.0 = 1.6, but with nospace the tab adds nothing and B
    // stays at 0.6; "centred" shifts each line left by half its extent, so AB's 1.0 gives -0.5 and
    // 0.6 - 0.5 = 0.1.
    for (const Case &c : cases) {
        // Created with no text, so the case's alignment and stride are in place before the text is
        // set last.
        StringPtr s(newString(c.font, nullptr));
        s->setMode(PFSTRING_ALIGN, c.align);
        s->setStrideScale(c.sx, c.sy);
        s->setString(c.text);
        expectPositions(s.get(), c.want, c.what);
    }
}

TEST(StringLayout, ModesAndDirectionlessStride)
{
    StringPtr s(newString(Fonts::get().layout, "AB"));
    // Both values are out of range and are ignored, leaving the default left alignment.
    s->setMode(PFSTRING_ALIGN, 13);
    s->setMode(PFSTRING_ALIGN, 21);
    s->setMode(PFSTRING_GLYPHS, 24);
    // 7 is not a mode token; getMode on an unknown token, as below, returns -1.
    s->setMode(7, 10);
    EXPECT_EQ(s->getMode(PFSTRING_ALIGN), PFSTRING_ALIGN_LEFT);
    EXPECT_EQ(s->getMode(PFSTRING_GLYPHS), PFSTRING_GLYPHS_FLAT);
    EXPECT_EQ(s->getMode(5), -1);
    // A stride of (0, 0) has no direction: the old one stays, and the
    // layout stays finite.
    s->setStrideScale(0, 0);
    // (1, 0) is the direction the string had before the zero stride.
    EXPECT_EQ(s->strideDir[0], 1.0f);
    EXPECT_EQ(s->strideDir[1], 0.0f);
    // Newline and tab are included because both move the pen by the stride, which is now zero in
    // length.
    s->setString("A\nB\tA");
    for (const auto &p : positionsOf(s.get()))
        EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
    // A glyph type the font has no set of leaves the string without one.
    s->setMode(PFSTRING_GLYPHS, PFSTRING_GLYPHS_OUTLINE);
    EXPECT_EQ(s->charSet, nullptr);
    // A null font is ignored and the previous font stays.
    s->setFont(nullptr);
    EXPECT_EQ(s->font, Fonts::get().layout);
}

TEST(StringLayout, EmptySetKeepsTheLayoutFinite)
{
    pftest::TempDir dir;
    // The only glyph has an advance of 300 and an empty mesh.
    ASSERT_TRUE(writeFile(dir.path() + "/E.mf", objFontBytes(TM_TYPE, 'A', {{300, 0, {}}})));
    // No reference is taken, so the font is deleted directly at the end.
    pfFont *font = new (nullptr) pfFont;
    font->load((dir.path() + "/E").c_str());
    ASSERT_NE(font->flatSet, nullptr);
    StringPtr s(newString(font, "AAA\nA"));
    // None of the five characters, the newline included, is kept.
    EXPECT_EQ(s->chars->getNum(), 0);
    s->setStrideScale(0, -1);
    s->setString("A\nA");
    // min greater than max is how an empty box reads.
    EXPECT_GT(s->bbox.min[0], s->bbox.max[0]);
    // The string is released first because it still points at the font.
    s.reset();
    delete font;
}

TEST(StringBound, TextMatrixAndClearing)
{
    StringPtr s(newString(Fonts::get().layout, "AB"));
    _pfBox box;
    // For AB: A at 0 and B at 0.6 with width 0.4 give x 0..1; the glyph height gives z 0..1, since
    // glyphs lie in the x-z plane.
    s->getBBox(&box);
    EXPECT_FLOAT_EQ(box.min[0], 0.0f);
    EXPECT_FLOAT_EQ(box.max[0], 1.0f);
    EXPECT_FLOAT_EQ(box.min[2], 0.0f);
    EXPECT_FLOAT_EQ(box.max[2], 1.0f);

    pfMatrix m;
    // The translation shifts the box by (10, 20, 30), so z's top of 1 becomes 31 and y's flat 0
    // becomes 20.
    m.makeTrans(10, 20, 30);
    s->setMat(&m);
    s->getBBox(&box);
    EXPECT_FLOAT_EQ(box.min[0], 10.0f);
    EXPECT_FLOAT_EQ(box.max[1], 20.0f);
    EXPECT_FLOAT_EQ(box.max[2], 31.0f);
    s->setMat(nullptr);
    s->getBBox(&box);
    EXPECT_FLOAT_EQ(box.min[0], 0.0f);

    // getBBox(null) recomputes what a direct change made stale.
    s->positions[1][0] = 5.0f;
    s->getBBox(&box);
    EXPECT_FLOAT_EQ(box.max[0], 1.0f);
    s->getBBox(nullptr);
    s->getBBox(&box);
    // The moved B now starts at 5 and is 0.4 wide, giving 5.4.
    EXPECT_FLOAT_EQ(box.max[0], 5.4f);

    // A null text empties the string but keeps its glyph mode.
    s->setString(nullptr);
    EXPECT_EQ(s->chars->getNum(), 0);
    s->getBBox(&box);
    EXPECT_GT(box.min[0], box.max[0]);
    EXPECT_EQ(s->getMode(PFSTRING_GLYPHS), PFSTRING_GLYPHS_FLAT);
}

TEST(StringObject, DefaultFontCompareAndPrint)
{
    // Neither string is given a font, so both take the default.
    pfString *a = new (nullptr) pfString, *b = new (nullptr) pfString;
    // The first string loaded the default font: the build's own, found on
    // the search path the test program starts with.
    ASSERT_NE(pfString::defaultFont, nullptr);
    EXPECT_EQ(a->font, pfString::defaultFont);
    EXPECT_NE(pfString::defaultFont->flatSet, nullptr);
    EXPECT_EQ(a->charSet, nullptr);
    EXPECT_EQ(a->strFlags, PFSTRING_FLAG_NOTEXT);
    EXPECT_EQ(a->color[3], 1.0f);
    EXPECT_EQ(a->compare(a), 0);
    // a and b have equal settings, yet only a string compared with itself gives 0.
    EXPECT_NE(a->compare(b), 0);
    pftest::NotifyCapture notes;
    EXPECT_EQ(a->copy(b), 0);
    ASSERT_EQ(notes.count(), 1u);
    EXPECT_EQ(notes.messages()[0].text, "pfString::copy() - unimplemented");
    std::string err = pftest::captureStderr([&] { a->print(0, 0, "> ", nullptr); });
    // rfind(prefix, 0) == 0 checks that the output starts with the prefix.
    EXPECT_EQ(err.rfind("> pfString: 0x", 0), 0u);
    // These were never referenced, so they are deleted directly.
    delete a;
    delete b;
}

TEST(StringObject, DefaultFontNamedByPFFONT)
{
    // True only in the child that runSelf starts; there the first string loads the default font
    // named by PFFONT, and Mine has two entries.
    if (pftest::inProbe()) {
        pfString s;
        ASSERT_NE(pfString::defaultFont, nullptr);
        ASSERT_NE(pfString::defaultFont->flatSet, nullptr);
        EXPECT_EQ(pfString::defaultFont->flatSet->nchars, 2);
        return;
    }
    pftest::TempDir dir;
    // The second entry has no mesh but still counts in nchars.
    ASSERT_TRUE(writeFile(dir.path() + "/Mine.mf",
                          objFontBytes(TM_TYPE, 'A', {{600, 0, rectMesh(0, 0, 5, 5)}, {600, 0, {}}})));
    // Runs this same test again in a fresh process with PFFONT set, where no string has yet loaded
    // pfString::defaultFont.
    pftest::ProbeResult r =
        pftest::runSelf("StringObject.DefaultFontNamedByPFFONT", {{"PFFONT", (dir.path() + "/Mine").c_str()}});
    // The child's output is printed when its status is not 0.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

namespace {

// Pixel tests: the glyph plane turned onto the screen (a rotation of -90
// degrees about x puts z up), 16 pixels to the unit, origin at `x`, 8.
class StringDraw : public ::testing::Test {
protected:
    // Lighting and texturing are switched off so an untextured glyph draws as flat lit pixels.
    void SetUp() override
    {
        GLTest &g = GLTest::get();
        ASSERT_TRUE(g.ok()) << g.win.error();
        g.reset();
        pfDisable(PFENABLE_LIGHTING);
        pfDisable(PFENABLE_TEXTURE);
        win = &g.win;
        place(8);
    }
    void TearDown() override
    {
        // Closes any list a failing test left open, so the next test draws to the screen.
        pfDispList::close();
        glFinish();
    }
    // Rotating -90 degrees about x turns glyph z into screen y, so glyph point (gx, gz) lands on
    // pixel (x + 16 gx, 8 + 16 gz); the unit square at gx 0..1 covers pixels 8..24 by 8..24,
    // centred on (16, 16).
    static void place(float x)
    {
        glLoadIdentity();
        glTranslatef(x, 8, 0);
        glScalef(16, 16, 16);
        glRotatef(-90, 1, 0, 0);
    }
    bool litAt(int x, int y) { return lit(win->pixel(x, y)); }
    // Any pixel of columns x0..x1 on row y lit.
    bool litAcross(int x0, int x1, int y)
    {
        // Checks a run of columns so an edge is found even if it rasterises a pixel to either
        // side.
        for (int x = x0; x <= x1; x++)
            if (litAt(x, y))
                return true;
        return false;
    }
    pftest::GLWindow *win = nullptr;
};

} // namespace

TEST_F(StringDraw, NoCharacterSetIsReported)
{
    // A plain pfString has the default font but no character set.
    auto *s = new (nullptr) pfString;
    pftest::NotifyCapture notes;
    pftest::GLTrace trace;
    s->draw();
    ASSERT_EQ(notes.count(), 1u);
    EXPECT_EQ(notes.messages()[0].text.rfind("pfString::draw() No valid font for pfString 0x", 0), 0u);
    // No matrix push shows that draw returned before touching the matrix stack.
    EXPECT_EQ(trace.count("glPushMatrix"), 0);
    _pfBox box;
    s->getBBox(&box);
    EXPECT_GT(box.min[0], box.max[0]);
    delete s;
}

TEST_F(StringDraw, FlatGlyphsAtTheirAdvances)
{
    StringPtr s(newString(Fonts::get().square, "AA"));
    s->draw();
    // Squares 8..24 and 32..48, the gap between them background.
    EXPECT_TRUE(litAt(16, 16));
    // The second square starts at 8 + 16 x 1.5 = 32, so pixel 28 lies in the 8-pixel gap.
    EXPECT_FALSE(litAt(28, 16));
    EXPECT_TRUE(litAt(40, 16));
    // The squares' top edge is at 24.
    EXPECT_FALSE(litAt(16, 28));
    EXPECT_FALSE(litAt(52, 16));
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // m[12] is the x translation in OpenGL's column-major layout; it is still 8, so draw pops
    // whatever it pushes.
    EXPECT_FLOAT_EQ(m[12], 8.0f); // the string's matrix pushes are undone
}

TEST_F(StringDraw, CentredGlyphs)
{
    // Alignment is set before the text, so the first layout is already centred.
    StringPtr s(newString(Fonts::get().square, nullptr));
    s->setMode(PFSTRING_ALIGN, PFSTRING_ALIGN_CENTER);
    s->setString("AA");
    // The origin moves to 32 so the centred line has room on both sides: -1.25 x 16 + 32 = 12 to
    // 28, and 36 to 52.
    place(32);
    s->draw();
    // The line spans 2.5 units: -1.25..-0.25 and 0.25..1.25 around 32.
    EXPECT_TRUE(litAt(20, 16));
    EXPECT_FALSE(litAt(31, 16));
    EXPECT_FALSE(litAt(33, 16));
    EXPECT_TRUE(litAt(44, 16));
    EXPECT_FALSE(litAt(10, 16));
    EXPECT_FALSE(litAt(54, 16));
}

TEST_F(StringDraw, OutlineGlyphs)
{
    StringPtr s(newString(Fonts::get().square, "AA", PFSTRING_GLYPHS_OUTLINE));
    ASSERT_NE(s->charSet, nullptr);
    s->draw();
    // The left edge of the first square sits at 8 and its right edge at 24, while its centre at 16
    // stays dark.
    EXPECT_TRUE(litAcross(7, 9, 16));
    EXPECT_TRUE(litAcross(23, 25, 16));
    EXPECT_FALSE(litAt(16, 16));
    EXPECT_TRUE(litAcross(31, 33, 16));
    EXPECT_FALSE(litAt(28, 16));
    EXPECT_FALSE(litAt(40, 16));
}

TEST_F(StringDraw, ExtrudedGlyphs)
{
    StringPtr s(newString(Fonts::get().square, "AA", PFSTRING_GLYPHS_EXTRUDED));
    ASSERT_NE(s->charSet, nullptr);
    s->draw();
    // The extruded square faces the viewer, so its filled front covers the centre.
    EXPECT_TRUE(litAt(16, 16));
    EXPECT_FALSE(litAt(28, 16));
    EXPECT_TRUE(litAt(40, 16));
}

TEST_F(StringDraw, TexturedGlyphs)
{
    StringPtr s(newString(Fonts::get().square, "AA", PFSTRING_GLYPHS_TEXTURED));
    ASSERT_NE(s->charSet, nullptr);
    // Enabled only around this draw, since SetUp turns texturing off for every other test.
    pfEnable(PFENABLE_TEXTURE);
    s->draw();
    pfDisable(PFENABLE_TEXTURE);
    // Each quad shows its glyph: the left half inked, the right half dark.
    EXPECT_TRUE(litAt(10, 16));
    EXPECT_FALSE(litAt(22, 16));
    EXPECT_TRUE(litAt(34, 16));
    EXPECT_FALSE(litAt(46, 16));
    EXPECT_FALSE(litAt(28, 16));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StringDraw, RecordedIntoADisplayList)
{
    StringPtr s(newString(Fonts::get().square, "AA"));
    // A flat list with room for 256.
    pfDispList *dl = new (nullptr) pfDispList(PFDL_FLAT, 256);
    dl->open();
    // With a list open, draw records one DRAWSTRING command instead of drawing.
    s->draw();
    pfDispList::close();
    EXPECT_EQ(pftest::dlCommandNames(dl), (std::vector<std::string>{"DRAWSTRING"}));
    EXPECT_EQ(dl->getWriteCount(), 1);
    // Nothing has reached the screen until the list is played.
    EXPECT_FALSE(litAt(16, 16));
    dl->draw();
    EXPECT_TRUE(litAt(16, 16));
    EXPECT_TRUE(litAt(40, 16));
    delete dl;
}

TEST_F(StringDraw, FlattenedStringsFollowTheirText)
{
    StringPtr s(newString(Fonts::get().square, "AA"));
    // Merges the laid-out glyphs into one geoset, flatGSet, and sets the flattened flag.
    s->flatten();
    ASSERT_NE(s->flatGSet, nullptr);
    EXPECT_EQ(s->strFlags & PFSTRING_FLAG_FLATTENED, PFSTRING_FLAG_FLATTENED);
    _pfBox box, flat;
    s->getBBox(&box);
    s->flatGSet->getBound(&flat);
    EXPECT_EQ(pfCompareBoxes(&box, &flat), 0);
    // The second square's advance of 1.5 plus its width of 1 gives 2.5.
    EXPECT_FLOAT_EQ(box.max[0], 2.5f);
    {
        pftest::GLTrace trace;
        s->draw();
        // The merged set draws without a matrix push per glyph.
        EXPECT_EQ(trace.count("glPushMatrix"), 0);
    }
    EXPECT_TRUE(litAt(16, 16));
    EXPECT_TRUE(litAt(40, 16));

    // New text is merged again: the old text no longer draws.
    s->setString("A");
    ASSERT_NE(s->flatGSet, nullptr);
    s->getBBox(&box);
    EXPECT_FLOAT_EQ(box.max[0], 1.0f);
    // The window is reset and placed again, as in SetUp, so only the new drawing is tested.
    GLTest::get().reset();
    place(8);
    s->draw();
    EXPECT_TRUE(litAt(16, 16));
    EXPECT_FALSE(litAt(40, 16));

    // With a matrix the merged set carries it.
    pfMatrix m;
    // Shifted by 1.5, the single square moves to pixels 32..48.
    m.makeTrans(1.5f, 0, 0);
    s->setMat(&m);
    s->getBBox(&box);
    EXPECT_FLOAT_EQ(box.min[0], 1.5f);
    GLTest::get().reset();
    place(8);
    s->draw();
    EXPECT_FALSE(litAt(16, 16));
    EXPECT_TRUE(litAt(40, 16));

    // Without a character set nothing is merged and nothing stale stays.
    s->charSet = nullptr;
    s->flatten();
    EXPECT_EQ(s->flatGSet, nullptr);
    EXPECT_EQ(s->strFlags & PFSTRING_FLAG_FLATTENED, 0);
}

namespace {
// Shared by the test and the geostate callback; the writer thread sets started and done, and
// doneDuringDraw records what done was while the draw was still running.
struct DrawRace {
    pfString *s;
    std::thread writer;
    std::atomic<bool> started{false}, done{false};
    bool doneDuringDraw = true;
};

// Set as the geostate's first function, so it runs inside s->draw().
int relayoutDuringDraw(pfGeoState *, void *data)
{
    auto *r = static_cast<DrawRace *>(data);
    // Only the first call starts the writer; any later call returns at once.
    if (r->writer.joinable())
        return 0;
    // The writer lays out the string that is being drawn at that moment.
    r->writer = std::thread([r] {
        r->started = true;
        r->s->setString("AAAAAAAAAAAAAAAA");
        r->done = true;
    });
    // Waits until the writer is really running before timing it.
    while (!r->started)
        sched_yield();
    // Plenty of time for an unhindered layout to finish; it must not.
    for (int i = 0; i < 2000 && !r->done; i++)
        sched_yield();
    // The test expects false: setString must wait until the draw in progress ends.
    r->doneDuringDraw = r->done;
    return 0;
}
} // namespace

TEST_F(StringDraw, LayoutWaitsForADrawInProgress)
{
    StringPtr s(newString(Fonts::get().square, "A"));
    DrawRace race;
    race.s = s.get();
    pfGeoState *gs = new (nullptr) pfGeoState;
    // Only the first function is given, with race as its data.
    gs->setFuncs(relayoutDuringDraw, nullptr, &race);
    // Assigned directly so the draw applies this geostate and calls the callback.
    s->gstate = gs;
    s->draw();
    ASSERT_TRUE(race.writer.joinable());
    // The draw has returned, so the writer's layout can finish; joining waits for it.
    race.writer.join();
    EXPECT_FALSE(race.doneDuringDraw);
    EXPECT_TRUE(race.done);
    // The 16 characters the writer set.
    EXPECT_EQ(s->chars->getNum(), 16);
    // Detached before deletion because the string still points at the geostate.
    s->gstate = nullptr;
    delete gs;
}

TEST(StringProcesses, DrawnByAnotherProcessAsLaidOutLast)
{
    // Font, string and list in the shared arena; the string is laid out
    // again after the fork, and the drawing process plays the list it
    // inherited and draws the new text.
    Fonts &fonts = Fonts::get();
    // Plain new puts these objects in the shared arena, unlike new (nullptr) elsewhere.
    pfFont *font = new pfFont;
    font->load((fonts.dir.path() + "/Sq").c_str());
    ASSERT_NE(font->flatSet, nullptr);
    pfString *s = new pfString;
    s->setFont(font);
    s->setMode(PFSTRING_GLYPHS, PFSTRING_GLYPHS_FLAT);
    s->setString("A");
    pfDispList *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    // Records DRAWSTRING for the one-character string before the fork.
    s->draw();
    pfDispList::close();
    // Allocated by pfMemory::calloc, like the objects above, so both processes see it; it starts
    // at 0.
    auto *go = static_cast<std::atomic<int> *>(pfMemory::calloc(1, sizeof(std::atomic<int>)));
    ASSERT_NE(go, nullptr);

    // Flushed before forking, so buffered output is not written twice.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child waits until the parent has set "AA".
        while (go->load() == 0)
            sched_yield();
        int status = 1;
        {
            // The child builds its own window, state and projection before playing the inherited
            // list.
            pftest::GLWindow win(GLTest::kSize, GLTest::kSize);
            if (win.ok()) {
                pfState *state = new pfState;
                state->select();
                glMatrixMode(GL_PROJECTION);
                glLoadIdentity();
                glOrtho(0, GLTest::kSize, 0, GLTest::kSize, -100, 100);
                glMatrixMode(GL_MODELVIEW);
                glLoadIdentity();
                glTranslatef(8, 8, 0);
                glScalef(16, 16, 16);
                glRotatef(-90, 1, 0, 0);
                pfDisable(PFENABLE_LIGHTING);
                glClearColor(0, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                dl->draw();
                glFinish();
                // 0 needs both squares lit and the gap dark; 2 means the picture was wrong, and 1
                // that no window opened.
                status = lit(win.pixel(16, 16)) && lit(win.pixel(40, 16)) && !lit(win.pixel(28, 16)) ? 0 : 2;
            }
        }
        // _exit leaves without running the test framework's exit handlers in the child.
        _exit(status);
    }
    // The layout changes after the fork, before the child is told to draw.
    s->setString("AA");
    go->store(1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child that crashed has no exit status to check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    pfMemory::free(go);
    delete dl;
    delete s;
    delete font;
}
