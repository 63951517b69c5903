/*
 * Tests for colour tables, which give a colour an index either automatically (index -1) or at an
 * index the caller names. The table helper sets name, type and size and then calls update(); the
 * size in force at that call is the one later inserts are bounded by. Automatic insertion fills
 * entries from 0 and stops one short of the size, warning when full, while a named index can still
 * reach the last entry. The table type decides whether duplicates are kept, refused or matched to
 * an existing entry. The remaining tests cover copying, printing, assignment across classes and a
 * table defined in the ADF.
 */
#include <gtest/gtest.h>

#include "kerntest.h"
#include "ksenv.h"
#include "scene.h"
#include "prctab.h"

using kerntest::captureStdout;
using kerntest::occurrences;

namespace {

// The size is set before update(), so it bounds what update() builds; setting it later changes
// only the stored property.
ksColorTable *table(const char *name, int type, int size)
{
    ksColorTable *t = ksNewCTab();
    t->setName(name);
    t->setProp(KSCTAB_TYPE, type);
    t->setProp(KSCTAB_SIZE, size);
    t->update();
    return t;
}

TEST(ColorTable, AutomaticInsertionStopsBeforeTheLastEntry)
{
    ksColorTable *t = table("four", KSCTAB_DIRECT, 4);
    // Worked: with size 4, automatic inserts return 0, 1 and 2, and the fourth returns -1 with a
    // warning, leaving entry 3 free.
    EXPECT_EQ(ksCTabColor(t, -1, 1, 0, 0, 1), 0);
    EXPECT_EQ(ksCTabColor(t, -1, 1, 0, 0, 1), 1); // type 0 keeps copies
    EXPECT_EQ(ksCTabColor(t, -1, 0, 1, 0, 1), 2);
    int r = 0;
    std::string out = captureStdout([&] { r = ksCTabColor(t, -1, 0, 0, 1, 1); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(out, kerntest::warn("ksCTabColor: No more space in color table: \"four\""));
    // The last entry is reached by its index.
    EXPECT_EQ(ksCTabColor(t, 3, 0.5f, 0.5f, 0.5f, 1), 1);
    EXPECT_EQ(ksCTabColor(t, 4, 0.5f, 0.5f, 0.5f, 1), 0);
    float c[4];
    EXPECT_NE(ksGetCTabColor(t, 3, &c[0], &c[1], &c[2], &c[3]), 0);
    EXPECT_EQ(c[0], 0.5f);
    // Writing entry 3 by index leaves the element count at the 3 automatic inserts.
    EXPECT_EQ(t->getProp(KSCTAB_NUM_ELEMENTS), 3.0f);
    // c[0] is preset to 9 so the check shows that a failed read zeroes its outputs instead of
    // leaving them.
    for (int bad : {4, -1}) {
        c[0] = 9;
        EXPECT_EQ(ksGetCTabColor(t, bad, &c[0], &c[1], &c[2], &c[3]), 0);
        EXPECT_EQ(c[0], 0.0f);
        EXPECT_EQ(c[3], 0.0f);
    }
    ksDelete(t);
}

TEST(ColorTable, TypesDecideWhatIsStored)
{
    ksColorTable *t = table("nocopies", KSCTAB_DIRECT_NO_COPIES, 16);
    // The same RGBA matches entry 0; a different alpha counts as a new colour at 1, which gives 2
    // elements.
    EXPECT_EQ(t->addColor(-1, 1, 0, 0, 1), 0);
    EXPECT_EQ(t->addColor(-1, 1, 0, 0, 1), 0);
    EXPECT_EQ(t->addColor(-1, 1, 0, 0, 0.5f), 1);
    EXPECT_EQ(t->getProp(KSCTAB_NUM_ELEMENTS), 2.0f);
    const float red[4] = {1, 0, 0, 1};
    EXPECT_EQ(t->findColor(red), 0);

    ksColorTable *lin = table("linear", KSCTAB_LINEAR_RGB, 16);
    // A linear RGB table refuses both an automatic and a named insert and counts nothing.
    EXPECT_EQ(lin->addColor(-1, 1, 0, 0, 1), -1);
    EXPECT_EQ(lin->addColor(2, 1, 0, 0, 1), -1);
    EXPECT_EQ(lin->getProp(KSCTAB_NUM_ELEMENTS), 0.0f);

    ksColorTable *odd = table("odd", 7, 16);
    // Type 7 is none of the known types, so the add warns and returns -1.
    std::string out = captureStdout([&] { EXPECT_EQ(odd->addColor(-1, 1, 0, 0, 1), -1); });
    EXPECT_EQ(out, kerntest::warn("ksCTabColor: Unknown type for color table: \"odd\""));

    // No toolkit table yet: nothing is read or counted.
    ksColorTable *none = ksNewCTab();
    captureStdout([&] { EXPECT_EQ(none->addColor(-1, 1, 0, 0, 1), -1); });
    EXPECT_EQ(none->findColor(red), -1);
    EXPECT_EQ(none->getProp(KSCTAB_NUM_ELEMENTS), 0.0f);
    for (ksColorTable *x : {t, lin, odd, none})
        ksDelete(x);
}

TEST(ColorTable, SizeAfterTheTableExistsBoundsNothing)
{
    ksColorTable *t = table("grown", KSCTAB_DIRECT, 3);
    t->setProp(KSCTAB_SIZE, 256);
    EXPECT_EQ(t->getProp(KSCTAB_SIZE), 256.0f);
    // The toolkit table keeps its 3 entries, so only indices 0 and 1 can be filled automatically
    // and the third insert fails.
    EXPECT_EQ(pfGetCtabSize(t->getPf()), 3);
    EXPECT_EQ(t->addColor(-1, 1, 1, 1, 1), 0);
    EXPECT_EQ(t->addColor(-1, 1, 1, 1, 1), 1);
    captureStdout([&] { EXPECT_EQ(t->addColor(-1, 1, 1, 1, 1), -1); });
    ksDelete(t);
}

TEST(ColorTable, CopyPrintAndAssignment)
{
    ksColorTable *t = table("src", KSCTAB_DIRECT, 8);
    t->addColor(-1, 0.25f, 0.5f, 0.75f, 1);
    t->setBase(0.1f, 0.2f, 0.3f, 0.4f);
    // The copy gets its own toolkit table of the source's size, with the source's entries and base
    // colour.
    ksColorTable *c = ksNewCTabCopy(t);
    EXPECT_EQ(c->getProp(KSCTAB_SIZE), 8.0f);
    ASSERT_NE(c->getPf(), nullptr);
    EXPECT_EQ(pfGetCtabSize(c->getPf()), 8);
    EXPECT_EQ(c->getProp(KSCTAB_NUM_ELEMENTS), 1.0f);
    float r, g, b, a;
    c->getColor(0, &r, &g, &b, &a);
    EXPECT_EQ(g, 0.5f);
    std::string out = captureStdout([&] { c->printBody(); });
    EXPECT_EQ(out, "\tSize: 8\tType: Direct Insert\n"
                   "\tBase Color  : (r,g,b,a)=(0.1, 0.2, 0.3, 0.4)\n"
                   "\tExtent Color: (r,g,b,a)=(1, 1, 1, 1)\n"
                   "\tScale Color : (r,g,b,a)=(1, 1, 1, 1)\n"
                   "\tCurrent Number of elements: 1\n");
    ksScene *s = ksNewScene();
    // Assigning a scene to a colour table through base-class references only prints a warning.
    out = captureStdout([&] { static_cast<ksCommon &>(*c) = static_cast<const ksCommon &>(*s); });
    EXPECT_EQ(out, kerntest::warn("Can't set a color table = scene"));
    ksDelete(s);
    ksDelete(c);
    ksDelete(t);
}

TEST(ColorTable, DefinedInTheAdf)
{
    kstest::TextFile adf("colortable \"adfctab\" { type 0; size 64; }\n");
    ASSERT_EQ(ksAddScanFile(adf.path()), 0);
    ASSERT_EQ(ksDoScan(nullptr), 0);
    ksCloseScan();
    ksColorTable *t = ksFindCTab("adfctab");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getProp(KSCTAB_TYPE), 0.0f);
    EXPECT_EQ(t->getProp(KSCTAB_SIZE), 64.0f);
    // configureAll returns one count per table; only after it does the table read from the ADF
    // have a toolkit table of 64 entries.
    EXPECT_EQ(ksColorTable::configureAll(), ksGetNumCTab());
    EXPECT_EQ(pfGetCtabSize(t->getPf()), 64);
    ksDelete(t);
}

} // namespace
