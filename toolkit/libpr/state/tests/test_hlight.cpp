// Highlights: defaults, the styles derived from the mode, the settings and
// their refusals, geostates by pointer and by index, making a highlight
// current (at once and recorded), which highlight a set is drawn with,
// copying, comparing and deletion. The passes are tested with the geometry
// sets they draw (toolkit/libpr/geoset/tests/test_hldraw.cpp).
#include "prstate.h"

#include "dlcommands.h"
#include "dlist.h"
#include "list.h"
#include "notify.h"
#include "pftest.h"
#include "prmem.h"
#include "stateglob.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_hlight {

namespace {

using Strings = std::vector<std::string>;

// The opcodes of a list's records, without their arguments. Records the
// printer has no format for come out by number.
Strings commands(pfDispList *dl)
{
    return pftest::dlCommandNames(dl, true);
}

class Hlight : public ::testing::Test {
protected:
    // Each test gets a pfState of its own.
    void SetUp() override { state = new pfState; }
    void TearDown() override
    {
        // Closes a list a failed assertion may have left open while recording, and clears the
        // table pointer a test may have set directly, before the state is deleted.
        pfDispList::close();
        pfCurGStateTable = nullptr;
        delete state;
    }
    pfState *state = nullptr;
};

TEST(HlightData, NewHighlightHasTheDocumentedStyle)
{
    pfHighlight *hl = pfNewHlight(nullptr);
    ASSERT_NE(hl, nullptr);
    EXPECT_EQ(hl->getType(), pfGetHlightClassType());
    EXPECT_EQ(pfGetHlightMode(hl), PFHLMODE_FILL);
    EXPECT_EQ(hl->fillStyle, 0);
    EXPECT_EQ(hl->lineStyle, 0);
    // Both colours start white; the alpha, shared by both, starts at 1.
    for (int which : {PFHLSELECT_FORE, PFHLSELECT_BACK}) {
        float r = 0, g = 0, b = 0;
        pfGetHlightColor(hl, which, &r, &g, &b);
        EXPECT_EQ(r, 1.0f);
        EXPECT_EQ(g, 1.0f);
        EXPECT_EQ(b, 1.0f);
    }
    EXPECT_EQ(pfGetHlightAlpha(hl), 1.0f);
    EXPECT_EQ(pfGetHlightPntSize(hl), 3.0f);
    EXPECT_EQ(pfGetHlightLineWidth(hl), 2.0f);
    EXPECT_EQ(pfGetHlightNormalScale(hl), 1.0f);
    EXPECT_EQ(pfGetHlightLinePat(hl, PFHLSELECT_FORE), 0x0FF0);
    EXPECT_EQ(pfGetHlightLinePat(hl, PFHLSELECT_BACK), 0x1081);
    uint32_t fg[32], bg[32];
    pfGetHlightFillPat(hl, PFHLSELECT_FORE, fg);
    pfGetHlightFillPat(hl, PFHLSELECT_BACK, bg);
    // Each default pattern has one non-zero row in every four: foreground rows 2, 6, 10 and on,
    // background rows 3, 7, 11 and on.
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(fg[i], i % 4 == 2 ? 0x07E007E0u : 0u) << "row " << i;
        EXPECT_EQ(bg[i], i % 4 == 3 ? 0x18181818u : 0u) << "row " << i;
    }
    // A fresh highlight names no geostate, has index -1 and holds no texture, texture environment
    // or texgen.
    EXPECT_EQ(pfGetHlightGState(hl), nullptr);
    EXPECT_EQ(pfGetHlightGStateIndex(hl), -1);
    EXPECT_EQ(pfGetHlightTex(hl), nullptr);
    EXPECT_EQ(pfGetHlightTEnv(hl), nullptr);
    EXPECT_EQ(pfGetHlightTGen(hl), nullptr);
    delete hl;
}

// Fill style, line style and which colour each of the line, line
// background and marks colours is, by mode.
struct DerivedCase {
    // One mode, the fill and line style numbers it yields and, for each colour role, 'f' or 'b'
    // for the colour that role points at.
    uint32_t mode;
    int fill, line;
    char lineColor, lineBg, marks; // 'f' foreground, 'b' background
};

TEST(HlightData, ModeDerivesStylesAndColourRoles)
{
    // FILLTEXTURE with FILLSTIPPLE gives the same fill style as FILLSTIPPLE2, LINES or LINESTIPPLE
    // alone gives line style 1, LINESREVERSE swaps the line and line background colours, and
    // MARKSREVERSE moves only the marks to the background colour.
    const DerivedCase cases[] = {
        {PFHLMODE_FILL, 0, 0, 'f', 'b', 'f'},
        {PFHLMODE_FILL | PFHLMODE_FILLSTIPPLE, 1, 0, 'f', 'b', 'f'},
        {PFHLMODE_FILL | PFHLMODE_FILLSTIPPLE2, 2, 0, 'f', 'b', 'f'},
        {PFHLMODE_FILL | PFHLMODE_FILLTEXTURE | PFHLMODE_FILLSTIPPLE, 2, 0, 'f', 'b', 'f'},
        {PFHLMODE_LINES, 1, 1, 'f', 'b', 'f'},
        {PFHLMODE_LINES | PFHLMODE_LINESREVERSE, 1, 1, 'b', 'f', 'f'},
        {PFHLMODE_LINESTIPPLE, 1, 1, 'f', 'b', 'f'},
        {PFHLMODE_LINES | PFHLMODE_LINESTIPPLE | PFHLMODE_LINESTIPPLE2, 1, 2, 'f', 'b', 'f'},
        {PFHLMODE_POINTS | PFHLMODE_MARKSREVERSE, 1, 0, 'f', 'b', 'b'},
        // Reversed marks give a fill no pass of its own; the set itself
        // must then still be drawn.
        {PFHLMODE_FILL | PFHLMODE_MARKSREVERSE, 1, 0, 'f', 'b', 'b'},
        {PFHLMODE_FILL | PFHLMODE_MARKSREVERSE | PFHLMODE_FILLSTIPPLE, 1, 0, 'f', 'b', 'b'},
    };
    pfHighlight *hl = pfNewHlight(nullptr);
    // The colour roles are pointers to fgColor or bgColor, so comparing addresses tells which
    // colour a role uses; '?' means neither.
    auto role = [hl](const pfVec4 *c) { return c == &hl->fgColor ? 'f' : c == &hl->bgColor ? 'b' : '?'; };
    for (const auto &c : cases) {
        // One highlight serves every case; each mode replaces the last wholly, since the read-back
        // equals the case's mode exactly.
        pfHlightMode(hl, c.mode);
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode);
        EXPECT_EQ(pfGetHlightMode(hl), static_cast<int>(c.mode));
        EXPECT_EQ(hl->fillStyle, c.fill);
        EXPECT_EQ(hl->lineStyle, c.line);
        EXPECT_EQ(role(hl->lineColor), c.lineColor);
        EXPECT_EQ(role(hl->lineBgColor), c.lineBg);
        EXPECT_EQ(role(hl->marksColor), c.marks);
    }
    delete hl;
}

TEST(HlightData, ModeKeepsTheIndexFlagAndRefusesAnEmptyMask)
{
    pfHighlight *hl = pfNewHlight(nullptr);
    pftest::NotifyCapture cap;
    // Mode 0 is refused with a debug-level notice, and the mode stays at the default
    // PFHLMODE_FILL.
    pfHlightMode(hl, 0);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_DEBUG);
    EXPECT_EQ(cap.messages()[0].text, "pfHighLight::setMode() - mode 0x0 is not supported");
    EXPECT_EQ(pfGetHlightMode(hl), PFHLMODE_FILL);

    // The mode neither sets nor clears the geostate-index flag.
    pfHlightMode(hl, 0x1FFFF);
    // Of 0x1FFFF only the low twelve bits are kept, so the mode cannot set the index flag 0x10000.
    EXPECT_EQ(pfGetHlightMode(hl), 0xFFF);
    // Setting an index turns on 0x10000, which the following setMode keeps.
    pfHlightGStateIndex(hl, 3);
    pfHlightMode(hl, PFHLMODE_LINES);
    EXPECT_EQ(pfGetHlightMode(hl), PFHLMODE_LINES | 0x10000);
    EXPECT_EQ(pfGetHlightGStateIndex(hl), 3);
    delete hl;
}

TEST(HlightData, SelectorsPickColoursAndPatternsAndIgnoreOthers)
{
    pfHighlight *hl = pfNewHlight(nullptr);
    // Selector 3 is ignored: the checks below find the foreground and background values it would
    // have replaced unchanged.
    pfHlightColor(hl, PFHLSELECT_FORE, 0.1f, 0.2f, 0.3f);
    pfHlightColor(hl, PFHLSELECT_BACK, 0.4f, 0.5f, 0.6f);
    pfHlightColor(hl, 3, 0.7f, 0.8f, 0.9f);
    pfHlightAlpha(hl, 0.25f);
    EXPECT_EQ(hl->fgColor[0], 0.1f);
    EXPECT_EQ(hl->fgColor[2], 0.3f);
    EXPECT_EQ(hl->bgColor[1], 0.5f);
    // Alpha belongs to both colours; setting a colour leaves it.
    EXPECT_EQ(hl->fgColor[3], 0.25f);
    EXPECT_EQ(hl->bgColor[3], 0.25f);
    pfHlightColor(hl, PFHLSELECT_FORE, 0.1f, 0.2f, 0.3f);
    EXPECT_EQ(hl->fgColor[3], 0.25f);

    float r = -1, g = -1, b = -1;
    // An unknown selector leaves the outputs untouched, so the -1 values survive.
    pfGetHlightColor(hl, 0, &r, &g, &b);
    EXPECT_EQ(r, -1.0f);
    EXPECT_EQ(b, -1.0f);

    uint32_t rows[32], got[32];
    // Each row is 0x80000001 shifted right by i modulo 31, unlike the default pattern, so a
    // partial or misplaced copy fails the comparison below.
    for (int i = 0; i < 32; i++)
        rows[i] = 0x80000001u >> (i % 31);
    pfHlightFillPat(hl, PFHLSELECT_BACK, rows);
    // Selector 7 is ignored on set; the 0xDEADBEEF fill shows that the get with selector 0 writes
    // nothing.
    pfHlightFillPat(hl, 7, rows);
    for (auto &w : got)
        w = 0xDEADBEEF;
    pfGetHlightFillPat(hl, 0, got);
    EXPECT_EQ(got[5], 0xDEADBEEFu);
    pfGetHlightFillPat(hl, PFHLSELECT_BACK, got);
    EXPECT_EQ(std::vector<uint32_t>(got, got + 32), std::vector<uint32_t>(rows, rows + 32));
    // Setting the background pattern leaves the foreground default in place.
    pfGetHlightFillPat(hl, PFHLSELECT_FORE, got);
    EXPECT_EQ(got[2], 0x07E007E0u);

    pfHlightLinePat(hl, PFHLSELECT_BACK, 0xAAAA);
    // Selector 0 names neither pattern, so 0x5555 lands in neither, as the two reads below show.
    pfHlightLinePat(hl, 0, 0x5555);
    // The capture starts after the setters, so only the getters' messages count: none for valid
    // selectors and one warning for 3, which returns 0.
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfGetHlightLinePat(hl, PFHLSELECT_BACK), 0xAAAA);
    EXPECT_EQ(pfGetHlightLinePat(hl, PFHLSELECT_FORE), 0x0FF0);
    EXPECT_EQ(cap.count(), 0u);
    EXPECT_EQ(pfGetHlightLinePat(hl, 3), 0);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
    EXPECT_EQ(cap.messages()[0].text, "pfGetLinePat - bad select token 3");
    delete hl;
}

TEST(HlightData, EveryFlatCallRefusesANullHighlightByName)
{
    // Each call in the table is made on a null highlight; neutral checks what it returns then, -1
    // for mode and index, 0 for the floats and the line pattern, null for pointers, and true for
    // calls with no result.
    pfHighlight *const n = nullptr;
    float f = 0;
    uint32_t pat[32];
    struct Case {
        const char *fn;
        std::function<bool()> neutral;
    };
    const Case cases[] = {
        {"pfHlightMode", [&] { pfHlightMode(n, 1); return true; }},
        {"pfGetHlightMode", [&] { return pfGetHlightMode(n) == -1; }},
        {"pfHlightGState", [&] { pfHlightGState(n, nullptr); return true; }},
        {"pfGetHlightGState", [&] { return pfGetHlightGState(n) == nullptr; }},
        {"pfHlightGStateIndex", [&] { pfHlightGStateIndex(n, 1); return true; }},
        {"pfGetHlightGStateIndex", [&] { return pfGetHlightGStateIndex(n) == -1; }},
        {"pfHlightColor", [&] { pfHlightColor(n, 1, 0, 0, 0); return true; }},
        {"pfGetHlightColor", [&] { pfGetHlightColor(n, 1, &f, &f, &f); return true; }},
        {"pfHlightAlpha", [&] { pfHlightAlpha(n, 1); return true; }},
        {"pfGetHlightAlpha", [&] { return pfGetHlightAlpha(n) == 0.0f; }},
        {"pfHlightNormalScale", [&] { pfHlightNormalScale(n, 1); return true; }},
        {"pfGetHlightNormalScale", [&] { return pfGetHlightNormalScale(n) == 0.0f; }},
        {"pfHlightLineWidth", [&] { pfHlightLineWidth(n, 1); return true; }},
        {"pfGetHlightLineWidth", [&] { return pfGetHlightLineWidth(n) == 0.0f; }},
        {"pfHlightPntSize", [&] { pfHlightPntSize(n, 1); return true; }},
        {"pfGetHlightPntSize", [&] { return pfGetHlightPntSize(n) == 0.0f; }},
        {"pfHlightLinePat", [&] { pfHlightLinePat(n, 1, 1); return true; }},
        {"pfGetHlightLinePat", [&] { return pfGetHlightLinePat(n, 1) == 0; }},
        {"pfHlightFillPat", [&] { pfHlightFillPat(n, 1, pat); return true; }},
        {"pfGetHlightFillPat", [&] { pfGetHlightFillPat(n, 1, pat); return true; }},
        {"pfHlightTex", [&] { pfHlightTex(n, nullptr); return true; }},
        {"pfGetHlightTex", [&] { return pfGetHlightTex(n) == nullptr; }},
        {"pfHlightTEnv", [&] { pfHlightTEnv(n, nullptr); return true; }},
        {"pfGetHlightTEnv", [&] { return pfGetHlightTEnv(n) == nullptr; }},
        {"pfHlightTGen", [&] { pfHlightTGen(n, nullptr); return true; }},
        {"pfGetHlightTGen", [&] { return pfGetHlightTGen(n) == nullptr; }},
        {"pfApplyHlight", [&] { pfApplyHlight(n); return true; }},
    };
    for (const auto &c : cases) {
        // Each call must raise exactly one usage warning whose text is the call's name followed by
        // "() NULL pfHighlight*.".
        pftest::NotifyCapture cap;
        EXPECT_TRUE(c.neutral()) << c.fn;
        ASSERT_EQ(cap.count(), 1u) << c.fn;
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
        EXPECT_EQ(cap.messages()[0].text, std::string(c.fn) + "() NULL pfHighlight*.");
    }
}

// ------------------------------------------------------------ geostates

TEST_F(Hlight, GeostateByPointerIsHeldAndByIndexIsLookedUpWhereDrawingLooks)
{
    pfHighlight *hl = pfNewHlight(nullptr);
    pfGeoState *a = pfNewGState(nullptr);
    pfGeoState *b = pfNewGState(nullptr);
    // Holding a geostate by pointer takes a reference on it; replacing it releases the old one.
    pfHlightGState(hl, a);
    EXPECT_EQ(pfGetHlightGState(hl), a);
    EXPECT_EQ(pfGetRef(a), 1);
    pfHlightGState(hl, b);
    EXPECT_EQ(pfGetRef(a), 0);
    EXPECT_EQ(pfGetRef(b), 1);
    // An index in place of the pointer: the pointer is held no longer.
    pfHlightGStateIndex(hl, 1);
    EXPECT_EQ(pfGetRef(b), 0);
    EXPECT_EQ(pfGetHlightGStateIndex(hl), 1);

    // Both tables hold the same geostates in opposite order, so index 1 tells which table a lookup
    // used: a from recorded, b from current.
    auto *current = new pfList(4, 2);
    current->add(a);
    current->add(b);
    auto *recorded = new pfList(4, 2);
    recorded->add(b);
    recorded->add(a);
    EXPECT_EQ(pfGetHlightGState(hl), nullptr); // no table in force
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    // While recording, the list's table counts, even when it has none.
    pfCurGStateTable = current;
    EXPECT_EQ(pfGetHlightGState(hl), nullptr);
    // Once the recording list has a table of its own, index 1 finds a there.
    dl->gstateTable = recorded;
    EXPECT_EQ(pfGetHlightGState(hl), a);
    pfDispList::close();
    // After the close the lookup goes back to the current table, where index 1 is b.
    EXPECT_EQ(pfGetHlightGState(hl), b);
    pfHlightGStateIndex(hl, 2);
    EXPECT_EQ(pfGetHlightGState(hl), nullptr); // outside the table

    // Index -1 drops the index and clears the 0x10000 mode flag.
    pfHlightGStateIndex(hl, -1);
    EXPECT_EQ(pfGetHlightGStateIndex(hl), -1);
    EXPECT_EQ(pfGetHlightGState(hl), nullptr);
    EXPECT_EQ(pfGetHlightMode(hl) & 0x10000, 0);

    // The test takes its own reference, so once the highlight lets go the count is back to 1.
    pfHlightGState(hl, a);
    pfRef(a);
    delete hl; // lets go of the geostate it holds
    EXPECT_EQ(pfGetRef(a), 1);
    pfUnref(a);
    delete dl;
    delete current;
    delete recorded;
    // The geostates are freed last, after the lists that hold them and with no references left.
    delete a;
    delete b;
}

// ------------------------------------------------------------ applying

TEST_F(Hlight, ApplyMakesCurrentUnlessOverriddenAndCountsAsGeostateChange)
{
    pfHighlight *a = pfNewHlight(nullptr);
    pfHighlight *b = pfNewHlight(nullptr);
    EXPECT_EQ(pfGetCurHlight(), nullptr);
    pfApplyHlight(a);
    EXPECT_EQ(pfGetCurHlight(), a);
    // Making a highlight current outside a geostate marks PFSTATE_HIGHLIGHT in the current state's
    // mask.
    EXPECT_EQ(pfCurGState->mask & PFSTATE_HIGHLIGHT, uint32_t{PFSTATE_HIGHLIGHT});

    // With the highlight overridden, applying B leaves A current.
    pfOverride(PFSTATE_HIGHLIGHT, 1);
    pfApplyHlight(b);
    EXPECT_EQ(pfGetCurHlight(), a);
    pfOverride(PFSTATE_HIGHLIGHT, 0);

    // Inside a geostate's apply the element is noted as the geostate's.
    pfCurGState->mask = 0;
    pfInGStateFlag = 1;
    pfCurModVec = 0;
    b->pr_apply();
    pfInGStateFlag = 0;
    EXPECT_EQ(pfGetCurHlight(), b);
    EXPECT_EQ(pfCurModVec, uint32_t{PFSTATE_HIGHLIGHT});
    EXPECT_EQ(pfCurGState->mask & PFSTATE_HIGHLIGHT, 0u);
    // pfCurModVec is a global, so it is cleared again before the test ends.
    pfCurModVec = 0;

    delete a;
    delete b;
}

TEST_F(Hlight, RecordedOnceAndCurrentOnlyWhenPlayed)
{
    pfHighlight *a = pfNewHlight(nullptr);
    pfHighlight *b = pfNewHlight(nullptr);
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    // The repeated A records ORFLAG in place of a second APPLYHL; B, a change, records APPLYHL
    // again.
    pfApplyHlight(a);
    pfApplyHlight(a);
    pfApplyHlight(b);
    pfDispList::close();
    EXPECT_EQ(commands(dl), (Strings{"APPLYHL", "ORFLAG", "APPLYHL"}));
    // Recording leaves no current highlight; only playing the list makes B current.
    EXPECT_EQ(pfGetCurHlight(), nullptr);
    dl->draw();
    EXPECT_EQ(pfGetCurHlight(), b);
    delete dl;
    delete a;
    delete b;
}

// (override, set's own highlight, current highlight) -> the one drawn with.
TEST_F(Hlight, ResolveTakesTheSetsOwnUnlessTheCurrentIsOverridden)
{
    pfHighlight *own = pfNewHlight(nullptr);
    pfHighlight *cur = pfNewHlight(nullptr);
    struct Case {
        bool overridden;
        pfHighlight *own, *cur, *want;
    };
    // The set's own highlight wins whenever it exists and the current one is not overridden; with
    // the override the current one wins even when it is null, as in the case with own set and no
    // current highlight.
    const Case cases[] = {
        {false, own, cur, own},    {false, nullptr, cur, cur},     {false, nullptr, nullptr, nullptr},
        {true, own, cur, cur},     {true, own, nullptr, nullptr},  {false, own, nullptr, own},
    };
    for (const auto &c : cases) {
        // Each case writes the current highlight and override mask directly; both are reset after
        // the loop.
        pfCurGState->highlight = c.cur;
        pfCurGState->overrideMask = c.overridden ? PFSTATE_HIGHLIGHT : 0;
        EXPECT_EQ(pfHighlight::pr_resolveOwn(c.own), c.want)
            << c.overridden << " " << (c.own != nullptr) << " " << (c.cur != nullptr);
    }
    pfCurGState->overrideMask = 0;
    pfCurGState->highlight = nullptr;
    delete own;
    delete cur;
}

// ------------------------------------------------------------ the object

TEST_F(Hlight, CopyTakesTheStyleAndSharesScratchAndTextureButKeepsOwnGeostate)
{
    pfHighlight *src = pfNewHlight(nullptr);
    pfHighlight *dst = pfNewHlight(nullptr);
    pfTexture *tex = pfNewTex(nullptr);
    pfTexEnv *env = pfNewTEnv(nullptr);
    pfGeoState *gs = pfNewGState(nullptr);
    // src gets every style field plus a texture and environment; dst gets an index first, to show
    // the index survives the copy.
    pfHlightMode(src, PFHLMODE_LINES | PFHLMODE_LINESREVERSE | PFHLMODE_LINESTIPPLE2);
    pfHlightColor(src, PFHLSELECT_FORE, 0.5f, 0.0f, 0.0f);
    pfHlightAlpha(src, 0.5f);
    pfHlightPntSize(src, 7.0f);
    pfHlightLineWidth(src, 4.0f);
    pfHlightNormalScale(src, 9.0f);
    pfHlightLinePat(src, PFHLSELECT_FORE, 0x00FF);
    uint32_t rows[32] = {1, 2, 3};
    pfHlightFillPat(src, PFHLSELECT_FORE, rows);
    pfHlightTex(src, tex);
    pfHlightTEnv(src, env);
    pfHlightGStateIndex(dst, 4);

    // copy returns 1 and keeps dst's index flag 0x10000 alongside src's mode bits.
    EXPECT_EQ(dst->copy(src), 1);
    EXPECT_EQ(pfGetHlightMode(dst), PFHLMODE_LINES | PFHLMODE_LINESREVERSE | PFHLMODE_LINESTIPPLE2 | 0x10000);
    EXPECT_EQ(dst->lineStyle, 2);
    // The role pointers are rebuilt for dst, so with LINESREVERSE the line colour is dst's own
    // background.
    EXPECT_EQ(dst->lineColor, &dst->bgColor); // its own colours, not the source's
    EXPECT_EQ(dst->fgColor[0], 0.5f);
    EXPECT_EQ(pfGetHlightAlpha(dst), 0.5f);
    EXPECT_EQ(pfGetHlightPntSize(dst), 7.0f);
    EXPECT_EQ(pfGetHlightLineWidth(dst), 4.0f);
    // The normal scale is not taken from src: dst keeps 1.0.
    EXPECT_EQ(pfGetHlightNormalScale(dst), 1.0f);
    EXPECT_EQ(pfGetHlightLinePat(dst, PFHLSELECT_FORE), 0x00FF);
    EXPECT_EQ(dst->fgFillPat[2], 3u);
    EXPECT_EQ(pfGetHlightGStateIndex(dst), 4);
    EXPECT_EQ(pfGetHlightTex(dst), tex);
    EXPECT_EQ(pfGetHlightTEnv(dst), env);
    // Texture and environment are shared, not copied: each now has one reference from each
    // highlight.
    EXPECT_EQ(pfGetRef(tex), 2);
    EXPECT_EQ(pfGetRef(env), 2);

    // Distinct highlights never compare equal, whatever they hold.
    EXPECT_EQ(pfCompare(dst, dst), 0);
    EXPECT_NE(pfCompare(dst, src), 0);
    EXPECT_EQ(pfCompare(dst, src), -pfCompare(src, dst));

    // src now holds gs; with the test's own reference, deleting src leaves gs at 1, and tex at 1
    // from dst.
    pfHlightGState(src, gs);
    pfRef(gs);
    delete src;
    EXPECT_EQ(pfGetRef(tex), 1);
    EXPECT_EQ(pfGetRef(gs), 1);
    pfUnref(gs);
    delete dst;
    delete gs;
}

TEST_F(Hlight, PrintNamesTheHighlightAndDeletingItLeavesNoCurrentHighlight)
{
    pfHighlight *hl = pfNewHlight(nullptr);
    FILE *f = tmpfile();
    // print returns 1; only its first line is read, for the indent, the type name, the address
    // prefix and the trailing " \n".
    EXPECT_EQ(hl->print(0, 0, "  ", f), 1);
    rewind(f);
    char line[128] = {};
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    fclose(f);
    EXPECT_EQ(std::string(line).rfind("  pfHighlight: 0x", 0), 0u) << line;
    EXPECT_EQ(std::string(line).substr(std::string(line).size() - 2), " \n");

    // The highlight is current and also saved by the push; after it is deleted and the state
    // popped, the current highlight is still null, not the deleted one.
    pfApplyHlight(hl);
    pfPushState();
    delete hl;
    EXPECT_EQ(pfGetCurHlight(), nullptr);
    pfPopState();
    EXPECT_EQ(pfGetCurHlight(), nullptr);
}

} // namespace

} // namespace test_hlight
