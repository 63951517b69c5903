// The flat functions of frame statistics.
#include "flatnull.h"
#include "fstatstest.h"
#include "pfpipeline.h"
#include "pftest.h"
#include "prmem.h"

#include <gtest/gtest.h>

namespace {
// One null-object case per flat function, built from the PF_FSTATS_FLAT list.
const pftest::FlatNullCase fstatsCases[] = {PF_FSTATS_FLAT(PF_FLAT_NULLCASE)};
}

TEST(FStatsFlat, EveryFunctionAnswersANullObject)
{
    for (const auto &c : fstatsCases) {
        // A fresh capture per case, so each function must notify exactly once, as "<name>() NULL
        // <class>*.", and must still return true.
        pftest::NotifyCapture cap;
        EXPECT_TRUE(c.call()) << c.name;
        ASSERT_EQ(cap.count(), 1u) << c.name;
        EXPECT_EQ(cap.messages()[0].text, std::string(c.name) + "() NULL " + c.cls + "*.");
    }
}

TEST(FStatsFlat, ClassesModesAndAttributesRoundTrip)
{
    pftest::Pipeline pipe;
    pfFrameStats *fs = pfNewFStats();
    ASSERT_NE(fs, nullptr);
    // The new object must report the frame-statistics class type.
    EXPECT_EQ(pfGetType(fs), pfGetFStatsClassType());
    pfFStatsClass(fs, PFFSTATS_DB, 1);
    EXPECT_EQ(pfGetFStatsClass(fs, PFFSTATS_DB), static_cast<unsigned>(PFFSTATS_DB));
    pfFStatsClassMode(fs, PFFSTATS_CLASS_DB, PFFSTATS_DB_VIS, 1);
    EXPECT_EQ(pfGetFStatsClassMode(fs, PFFSTATS_CLASS_DB) & PFFSTATS_DB_VIS, static_cast<unsigned>(PFFSTATS_DB_VIS));
    pfFStatsAttr(fs, PFFSTATS_HIST_FRAMES, 3.0f);
    // A float attribute of 3.0 comes back exactly.
    EXPECT_EQ(pfGetFStatsAttr(fs, PFFSTATS_HIST_FRAMES), 3.0f);
    pfDelete(fs);
}

// pfCopy of frame statistics onto plain statistics takes the current
// statistics record; onto anything else it is refused.
TEST(FStatsFlat, CopyOntoStatisticsTakesTheCurrentRecord)
{
    pftest::Pipeline pipe;
    pfFrameStats *fs = pfNewFStats();
    ASSERT_NE(fs, nullptr);
    // The values are placed in the source's current statistics record, which pfCopy is expected to
    // carry onto the plain pfStats.
    fs->curStats()->vals.st.gstateApplies = 17.0f;
    fs->curStats()->vals.fill[0] = 5.0f;
    auto *st = new pfStats;
    EXPECT_EQ(pfCopy(st, fs), 1);
    EXPECT_EQ(st->vals.st.gstateApplies, 17.0f);
    EXPECT_EQ(st->vals.fill[0], 5.0f);
    pftest::NotifyCapture cap;
    // The reverse copy returns -1 and leaves a notice naming both types.
    EXPECT_EQ(pfCopy(fs, st), -1);
    EXPECT_TRUE(cap.contains("pfCopy() Cannot copy type pfStats to pfFrameStats\n"));
    pfDelete(st);
    pfDelete(fs);
}
