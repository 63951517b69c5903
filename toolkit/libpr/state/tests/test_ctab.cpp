// Colour tables: the colours, the current table of the process (record slot
// and pfCurCtab), recording, copying, comparing and deletion.
#include "prstate.h"

#include "dlcommands.h"
#include "dlist.h"
#include "notify.h"
#include "pftest.h"
#include "prmem.h"
#include "stateglob.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace test_ctab {

namespace {

using Strings = std::vector<std::string>;

// The opcodes of a list's records, with the argument only where it is not
// an address.
Strings commands(pfDispList *dl)
{
    Strings out;
    for (std::string s : pftest::dlCommands(dl)) {
        if (s.rfind("APPLYCTAB", 0) == 0)
            s = "APPLYCTAB";
        out.push_back(s);
    }
    return out;
}

bool sameColor(const pfVec4 &a, const pfVec4 &b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

pfVec4 shade(int i)
{
    return pfVec4(static_cast<float>(i) / 256.0f, 0.5f, 1.0f - static_cast<float>(i) / 512.0f, 1.0f);
}

void fill(pfColortable *t)
{
    for (int i = 0; i < t->getSize(); i++)
        t->setColor(i, shade(i));
}

class Colortable : public ::testing::Test {
protected:
    void SetUp() override { state = new pfState; }
    void TearDown() override
    {
        pfDispList::close();
        delete state;
    }
    pfState *state = nullptr;
};

TEST(CtabFlat, SizesZeroFilledColoursAndNullTables)
{
    pfColortable *byDefault = new pfColortable;
    pfColortable *flat = pfNewCtab(256, nullptr);
    pfColortable *small = pfNewCtab(16, nullptr);
    ASSERT_TRUE(byDefault && flat && small);
    EXPECT_EQ(pfGetCtabSize(byDefault), 256);
    EXPECT_EQ(pfGetCtabSize(flat), 256);
    EXPECT_EQ(pfGetCtabSize(small), 16);
    EXPECT_EQ(pfGetCtabClassType(), pfColortable::classType);
    EXPECT_TRUE(flat->isOfType(pfGetCtabClassType()));
    EXPECT_EQ(pfMemory::getArena(flat), nullptr);
    EXPECT_EQ(pfMemory::getArena(pfGetCtabColors(flat)), nullptr);
    const pfVec4 zero(0, 0, 0, 0);
    for (int i = 0; i < 256; i++) {
        pfVec4 c(9, 9, 9, 9);
        ASSERT_EQ(pfGetCtabColor(byDefault, i, c), 1);
        ASSERT_TRUE(sameColor(c, zero)) << i;
    }
    // A negative size makes a table without colours, not a wild allocation.
    pfColortable *none = pfNewCtab(-5, nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(pfGetCtabSize(none), 0);
    EXPECT_EQ(pfCtabColor(none, 0, zero), 0);

    pfVec4 c(0, 0, 0, 0);
    struct Case {
        std::function<long()> call;
        long result;
        const char *text;
    };
    const Case cases[] = {
        {[] { return long{pfGetCtabSize(nullptr)}; }, -1, "pfGetCtabSize() NULL pfColortable*."},
        {[&] { return long{pfCtabColor(nullptr, 0, zero)}; }, 0, "pfCtabColor() NULL pfColortable*."},
        {[&] { return long{pfGetCtabColor(nullptr, 0, c)}; }, 0, "pfGetCtabColor() NULL pfColortable*."},
        {[] { return pfGetCtabColors(nullptr) ? 1L : 0L; }, 0, "pfGetCtabColors() NULL pfColortable*."},
        {[] { pfApplyCtab(nullptr); return 0L; }, 0, "pfApplyCtab() NULL pfColortable*."},
    };
    for (const auto &k : cases) {
        pftest::NotifyCapture cap;
        EXPECT_EQ(k.call(), k.result) << k.text;
        ASSERT_EQ(cap.count(), 1u) << k.text;
        EXPECT_EQ(cap.messages()[0].text, k.text);
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    }
    delete byDefault;
    delete flat;
    delete small;
    delete none;
}

TEST(CtabFlat, IndexOutsideTheTableChangesNothing)
{
    pfColortable *t = pfNewCtab(16, nullptr);
    const pfVec4 red(1, 0, 0, 1), blue(0, 0, 1, 1);
    struct Case {
        int index;
        int result;
    };
    const Case cases[] = {{-1, 0}, {0, 1}, {15, 1}, {16, 0}, {1 << 30, 0}};
    for (const auto &k : cases) {
        fill(t);
        EXPECT_EQ(pfCtabColor(t, k.index, red), k.result) << k.index;
        for (int i = 0; i < 16; i++)
            EXPECT_TRUE(sameColor(pfGetCtabColors(t)[i], i == k.index ? red : shade(i))) << k.index << " " << i;
        pfVec4 got = blue;
        EXPECT_EQ(pfGetCtabColor(t, k.index, got), k.result) << k.index;
        EXPECT_TRUE(sameColor(got, k.result ? red : blue)) << k.index;
    }
    // The array is the table's own: writes through it are the table's colours.
    pfGetCtabColors(t)[3] = blue;
    pfVec4 got;
    pfGetCtabColor(t, 3, got);
    EXPECT_TRUE(sameColor(got, blue));
    delete t;
}

TEST_F(Colortable, ApplyMakesTheTableCurrentWithoutGL)
{
    pfColortable *a = pfNewCtab(8, nullptr);
    pfColortable *b = pfNewCtab(4, nullptr);
    EXPECT_EQ(pfGetCurCtab(), nullptr);

    pfApplyCtab(a);
    EXPECT_EQ(pfGetCurCtab(), a);
    EXPECT_EQ(pfCurCtab, a->getColors());
    EXPECT_EQ(_pfCurCtabSize, 8);
    EXPECT_EQ(pfCurGState->mask, uint32_t{PFSTATE_COLORTABLE});

    // Frozen: neither the record nor the array drawing reads moves.
    pfOverride(PFSTATE_COLORTABLE, 1);
    pfApplyCtab(b);
    EXPECT_EQ(pfGetCurCtab(), a);
    EXPECT_EQ(pfCurCtab, a->getColors());
    pfOverride(PFSTATE_COLORTABLE, 0);

    // The stack puts the lower level's table back through the state's hook.
    pfPushState();
    pfApplyCtab(b);
    EXPECT_EQ(pfCurCtab, b->getColors());
    EXPECT_EQ(_pfCurCtabSize, 4);
    pfPopState();
    EXPECT_EQ(pfGetCurCtab(), a);
    EXPECT_EQ(pfCurCtab, a->getColors());
    EXPECT_EQ(_pfCurCtabSize, 8);

    // Another context's record may hold the table while pfCurCtab, which
    // belongs to the process, holds another: applying brings them together.
    pfState *other = new pfState;
    pfApplyCtab(b);
    state->select();
    EXPECT_EQ(pfGetCurCtab(), a);
    EXPECT_EQ(pfCurCtab, b->getColors());
    pfApplyCtab(a);
    EXPECT_EQ(pfCurCtab, a->getColors());
    delete other;
    delete a;
    delete b;
}

TEST_F(Colortable, RecordedOnceAndAppliedOnlyWhenPlayed)
{
    pfColortable *a = pfNewCtab(8, nullptr);
    pfColortable *b = pfNewCtab(8, nullptr);
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    pfApplyCtab(a);
    pfApplyCtab(a);
    pfApplyCtab(b);
    pfApplyCtab(a);
    pfDispList::close();
    EXPECT_EQ(commands(dl), (Strings{"APPLYCTAB", "ORFLAG: 0x800", "APPLYCTAB", "APPLYCTAB"}));
    EXPECT_EQ(pfGetCurCtab(), nullptr);
    EXPECT_EQ(pfCurCtab, nullptr);

    dl->draw();
    EXPECT_EQ(pfGetCurCtab(), a);
    EXPECT_EQ(pfCurCtab, a->getColors());
    EXPECT_EQ(pfCurGState->mask, uint32_t{PFSTATE_COLORTABLE});
    pfFree(dl);
    delete a;
    delete b;
}

TEST_F(Colortable, DeletingATableLeavesItNowhereThisProcessLooks)
{
    pfColortable *a = pfNewCtab(8, nullptr);
    pfColortable *b = pfNewCtab(8, nullptr);
    pfApplyCtab(a);
    pfPushState();
    pfApplyCtab(b);
    // Kept saved while a geostate's table was in force.
    pfSaveGState->colortable = a;

    delete b;
    EXPECT_EQ(pfGetCurCtab(), nullptr);
    EXPECT_EQ(pfCurCtab, nullptr);
    EXPECT_EQ(_pfCurCtabSize, 0);

    // A table still held by a lower level and a save record goes too, so
    // that the pop finds nothing to re-apply rather than freed memory.
    delete a;
    EXPECT_EQ(pfSaveGState->colortable, nullptr);
    pfPopState();
    EXPECT_EQ(pfGetCurCtab(), nullptr);

    // A list being recorded no longer counts the table as recorded, so a
    // later table at the same address is recorded in full.
    pfColortable *c = pfNewCtab(8, nullptr);
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    pfApplyCtab(c);
    delete c;
    EXPECT_EQ(dl->validMask & PFSTATE_COLORTABLE, 0u);
    EXPECT_EQ(dl->shadowGState.colortable, nullptr);
    pfDispList::close();
    pfFree(dl);
}

TEST_F(Colortable, CopyTakesSizeAndColoursAndKeepsDrawingOnLiveMemory)
{
    pfColortable *big = pfNewCtab(256, nullptr);
    pfColortable *small = pfNewCtab(16, nullptr);
    fill(small);
    pfVec4 *bigArray = big->getColors();

    EXPECT_EQ(big->copy(small), 1);
    EXPECT_EQ(pfGetCtabSize(big), 16);
    EXPECT_EQ(big->getColors(), bigArray); // room enough: kept
    EXPECT_EQ(big->compare(small), 0);
    for (int i = 0; i < 16; i++)
        EXPECT_TRUE(sameColor(big->getColors()[i], shade(i))) << i;

    pfColortable *grow = pfNewCtab(4, nullptr);
    pfColortable *src = pfNewCtab(64, nullptr);
    fill(src);
    EXPECT_EQ(grow->copy(src), 1);
    EXPECT_EQ(pfGetCtabSize(grow), 64);
    EXPECT_EQ(grow->compare(src), 0);
    EXPECT_EQ(pfMemory::getRef(grow->getColors()), 1);

    // Copying onto itself changes nothing.
    EXPECT_EQ(src->copy(src), 1);
    EXPECT_EQ(pfGetCtabSize(src), 64);
    EXPECT_TRUE(sameColor(src->getColors()[63], shade(63)));

    // The current table grows into a new array and shrinks in place:
    // drawing follows both.
    pfColortable *cur = pfNewCtab(4, nullptr);
    pfApplyCtab(cur);
    EXPECT_EQ(cur->copy(src), 1);
    EXPECT_EQ(pfCurCtab, cur->getColors());
    EXPECT_EQ(_pfCurCtabSize, 64);
    EXPECT_EQ(cur->copy(small), 1);
    EXPECT_EQ(pfCurCtab, cur->getColors());
    EXPECT_EQ(_pfCurCtabSize, 16);

    delete big;
    delete small;
    delete grow;
    delete src;
    delete cur;
}

TEST(CtabCompare, SizeFirstThenComponentsInOrder)
{
    struct Case {
        int sizeA, sizeB;
        int index, component; // where a's colour differs (-1: nowhere)
        float delta;          // a's component minus b's
        int result;
    };
    const Case cases[] = {
        {4, 8, -1, 0, 0.0f, -1},
        {8, 4, -1, 0, 0.0f, 1},
        {8, 8, -1, 0, 0.0f, 0},
        {8, 8, 5, 1, 0.25f, 1},
        {8, 8, 0, 3, -0.25f, -1},
        {8, 8, 7, 0, -0.5f, -1},
    };
    for (const auto &k : cases) {
        pfColortable *a = pfNewCtab(k.sizeA, nullptr);
        pfColortable *b = pfNewCtab(k.sizeB, nullptr);
        fill(a);
        fill(b);
        if (k.sizeA < k.sizeB) // the smaller table has the larger colours
            for (int i = 0; i < k.sizeA; i++)
                a->setColor(i, pfVec4(1, 1, 1, 1));
        if (k.index >= 0)
            a->getColors()[k.index][k.component] += k.delta;
        EXPECT_EQ(a->compare(b), k.result) << k.sizeA << " " << k.index;
        EXPECT_EQ(b->compare(a), -k.result) << k.sizeA << " " << k.index;
        delete a;
        delete b;
    }
    // The first difference decides, not the largest.
    pfColortable *a = pfNewCtab(4, nullptr);
    pfColortable *b = pfNewCtab(4, nullptr);
    a->setColor(1, pfVec4(0, 0, 0, 0.1f));
    b->setColor(1, pfVec4(0, 0, 0, 0.2f));
    a->setColor(2, pfVec4(1, 0, 0, 0));
    EXPECT_EQ(a->compare(b), -1);
    delete a;
    delete b;
}

TEST(CtabPrint, NamesTheTableAndSucceeds)
{
    pfColortable *t = pfNewCtab(2, nullptr);
    for (const char *prefix : {"  ", static_cast<const char *>(nullptr)}) {
        FILE *f = tmpfile();
        EXPECT_EQ(t->print(0, 0, prefix, f), 1);
        rewind(f);
        char line[128] = {};
        ASSERT_TRUE(fgets(line, sizeof line, f));
        EXPECT_TRUE(std::regex_match(line, std::regex(std::string(prefix ? prefix : "") +
                                                      "pfColortable: 0x[0-9a-f]+\n")))
            << line;
        fclose(f);
    }
    delete t;
}

} // namespace

} // namespace test_ctab
