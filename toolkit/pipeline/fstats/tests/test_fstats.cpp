// Frame-statistics data, buffers, classes and modes.
#include "fstatstest.h"
#include "pftest.h"

#include <gtest/gtest.h>

using pftest::FStats;
using pftest::NotifyCapture;
using pftest::Pipeline;

TEST(FrameStatsObject, ANewObjectCollectsStageTimesAndHistoryOnly)
{
    Pipeline pipe;
    FStats fs;
    ASSERT_TRUE(fs.s);
    // A fresh object enables and opens only TIMES, with both TIMES modes (stage times and history,
    // 0x1000000 | 0x2000000 = 0x3000000) enabled and opened; DB keeps its requested modes 0x30000
    // (VIS and EVAL) while its enabled modes stay 0 because the class is off.
    EXPECT_STREQ(fs->getTypeName(), "pfFrameStats");
    EXPECT_EQ(fs->classMask, PFFSTATS_TIMES);
    EXPECT_EQ(fs->nb_getClass(0xffffff), PFFSTATS_TIMES);
    EXPECT_EQ(fs->nb_getOpen(0xffffff), PFFSTATS_TIMES);
    EXPECT_EQ(fs->nb_getClassMode(PFFSTATS_CLASS_TIMES), 0x3000000u);
    EXPECT_EQ(fs->eModes[PFFSTATS_CLASS_TIMES], 0x3000000u);
    EXPECT_EQ(fs->oModes[PFFSTATS_CLASS_TIMES], 0x3000000u);
    EXPECT_EQ(fs->nb_getClassMode(PFFSTATS_CLASS_DB), 0x30000u);
    EXPECT_EQ(fs->eModes[PFFSTATS_CLASS_DB], 0u);
    // The defaults: six history frames, and averaging by a two-second period, with frame-count
    // averaging at 0.
    EXPECT_EQ(fs->nb_getAttr(PFFSTATS_HIST_FRAMES), 6.0f);
    EXPECT_EQ(fs->nb_getAttr(PFFSTATS_AVG_SECS), 2.0f);
    EXPECT_EQ(fs->nb_getAttr(PFFSTATS_AVG_FRAMES), 0.0f);
    // Every ring cursor starts at -1, the value a clear of TIMES also puts back.
    for (int c : fs->cursor)
        EXPECT_EQ(c, -1);
    const pfFrameStatsData &avg = fs->bufs[pfFrameStats::BufAvg];
    // The average buffer is zero up to its pfStats pointer, which is left out because it is set.
    EXPECT_TRUE(pftest::allZero(&avg, offsetof(pfFrameStatsData, stats)));
    // Each buffer before BufHandOff owns its own pfStats record.
    for (int b = 0; b < pfFrameStats::BufHandOff; b++)
        EXPECT_NE(fs->bufs[b].stats, nullptr) << b;
    // The hand-off buffer counts only when the cull overlaps the draw.
    EXPECT_EQ(fs->bufs[pfFrameStats::BufHandOff].stats, nullptr);
    // The new object is in the application buffer's copy list; search answers -1 for an object it
    // does not hold.
    EXPECT_NE(_pfAppBuffer->copyList.search(fs.s), -1);
}

TEST(FrameStatsObject, AccumulateAndAverageFollowTheirCountsPerStage)
{
    Pipeline pipe;
    FStats fs;
    pfFrameStatsData src{}, cum{}, avg{};
    src.counts[PFFSTATS_S_DRAW] = 1;
    src.counts[PFFSTATS_S_APP] = 1;
    src.times[PFFSTATS_S_DRAW] = 0.01f;
    src.misses[PFFSTATS_S_DRAW] = 1;
    src.times[PFFSTATS_S_ISECT] = 0.5f;
    src.misses[PFFSTATS_S_ISECT] = 1;
    src.nodes[0].v[3] = 2;
    // A frame without intersection work adds nothing to the ISECT sums.
    cum.times[PFFSTATS_S_ISECT] = 0.25f;
    cum.counts[PFFSTATS_S_ISECT] = 1;
    // The source has no ISECT count, so its ISECT time and miss are skipped even though they are
    // non-zero. DRAW has a count, so its time adds (0 + 0.01), and DB in the mask lets the node
    // counts add.
    cum.accumulate(&src, PFFSTATS_TIMES | PFFSTATS_DB, fs->eModes);
    EXPECT_EQ(cum.times[PFFSTATS_S_ISECT], 0.25f);
    EXPECT_EQ(cum.misses[PFFSTATS_S_ISECT], 0.0f);
    EXPECT_EQ(cum.counts[PFFSTATS_S_ISECT], 1.0f);
    EXPECT_EQ(cum.times[PFFSTATS_S_DRAW], 0.01f);
    EXPECT_EQ(cum.nodes[0].v[3], 2.0f);

    pfFrameStatsData c{};
    c.counts[PFFSTATS_S_CULL] = 4;
    c.counts[PFFSTATS_S_DRAW] = 2;
    c.counts[PFFSTATS_S_APP] = 5;
    c.counts[PFFSTATS_S_ISECT] = 0;
    c.times[PFFSTATS_S_TOTAL] = 0.2f;
    c.times[PFFSTATS_S_DRAW] = 0.1f;
    c.times[PFFSTATS_S_APP] = 0.5f;
    c.times[PFFSTATS_S_CULL] = 0.4f;
    c.times[PFFSTATS_S_ISECT] = 9.0f;
    c.misses[PFFSTATS_S_APP] = 3;
    c.misses[PFFSTATS_S_ISECT] = 2;
    c.nodes[PFFSTATS_NODE_VISIBLE].v[4] = 8;
    c.cull[PFFSTATS_C_SORTED] = 12;
    avg.times[PFFSTATS_S_ISECT] = 7.0f;
    // Each field is divided by the count of the stage that fills it. Here: visible nodes 8/4
    // (CULL) = 2, sorted 12/4 = 3, total 0.2/2 (DRAW) = 0.1, DRAW 0.1/2 = 0.05, APP 0.5/5 = 0.1,
    // CULL 0.4/4 = 0.1. ISECT has count 0, so its time becomes 0, replacing both the 9 in the
    // cumulative buffer and the 7 already in the average. Misses and counts are carried over
    // unchanged.
    avg.average(&c, PFFSTATS_TIMES | PFFSTATS_DB | PFFSTATS_CULL, fs->eModes, 0);
    struct {
        const char *what;
        float got, want;
    } rows[] = {
        {"nodes by the CULL count", avg.nodes[PFFSTATS_NODE_VISIBLE].v[4], 2.0f},
        {"cull results by the CULL count", avg.cull[PFFSTATS_C_SORTED], 3.0f},
        {"total by the DRAW count", avg.times[PFFSTATS_S_TOTAL], 0.1f},
        {"DRAW by the DRAW count", avg.times[PFFSTATS_S_DRAW], 0.05f},
        {"APP by its own count", avg.times[PFFSTATS_S_APP], 0.1f},
        {"CULL by its own count", avg.times[PFFSTATS_S_CULL], 0.1f},
        {"no ISECT frames: no ISECT time", avg.times[PFFSTATS_S_ISECT], 0.0f},
        {"no ISECT frames: no ISECT misses", avg.misses[PFFSTATS_S_ISECT], 0.0f},
        {"misses are sums", avg.misses[PFFSTATS_S_APP], 3.0f},
        {"counts are sums", avg.counts[PFFSTATS_S_APP], 5.0f},
    };
    for (const auto &r : rows)
        EXPECT_FLOAT_EQ(r.got, r.want) << r.what;
}

TEST(FrameStatsObject, ClearingTimesEmptiesTheHistoryAndTheSelectedBuffersOnly)
{
    Pipeline pipe;
    FStats fs;
    fs->cursor[pfFrameStats::RingApp] = 2;
    fs->appRing[2].t[0] = 5.0;
    fs->cur().times[PFFSTATS_S_DRAW] = 0.5f;
    fs->cur().nodes[0].v[1] = 3;
    // Without a buffer select, clearing TIMES empties the history rings and resets their cursors.
    // The frame buffers and the attributes are left as they were.
    fs->nb_clear(PFFSTATS_TIMES);
    EXPECT_EQ(fs->cursor[pfFrameStats::RingApp], -1);
    EXPECT_EQ(fs->appRing[2].t[0], 0.0);
    EXPECT_EQ(fs->cur().times[PFFSTATS_S_DRAW], 0.5f);
    EXPECT_EQ(fs->nb_getAttr(PFFSTATS_HIST_FRAMES), 6.0f);
    // With CUR selected, only the TIMES fields of the current buffer are zeroed. The node counts
    // belong to DB and survive.
    fs->nb_clear(PFFSTATS_TIMES | PFFSTATS_BUF_CUR);
    EXPECT_EQ(fs->cur().times[PFFSTATS_S_DRAW], 0.0f);
    EXPECT_EQ(fs->cur().nodes[0].v[1], 3.0f);
}

TEST(FrameStatsObject, AccumulateAverageAndCopyRefuseWhatNamesNoBuffer)
{
    Pipeline pipe;
    FStats a, b;
    b->cur().counts[PFFSTATS_S_DRAW] = 1;
    b->cur().times[PFFSTATS_S_DRAW] = 0.5f;
    NotifyCapture cap;
    // A null source is reported with a notice and changes nothing.
    a->nb_accumulate(nullptr, 0);
    EXPECT_TRUE(cap.contains("pfAccumulateStats - NULL cur pfStats."));
    cap.clear();
    // 0x30000000 selects both CUR and AVG, so the call is refused and the cumulative buffer keeps
    // 0.
    a->nb_accumulate(b, 0x30000000u | PFFSTATS_TIMES);
    EXPECT_TRUE(cap.contains("pfAccumulateStats(pfFrameStats*, pfFrameStats*) - Must select one of CUR, CUM, AVG, or "
                             "PREV for src pfFrameStats. Default(=0) is CUR."));
    EXPECT_EQ(a->bufs[pfFrameStats::BufCum].times[PFFSTATS_S_DRAW], 0.0f);
    // No buffer bits means CUR: b's current DRAW time of 0.5 adds into a's cumulative buffer.
    a->nb_accumulate(b, PFFSTATS_TIMES); // 0 is CUR
    EXPECT_EQ(a->bufs[pfFrameStats::BufCum].times[PFFSTATS_S_DRAW], 0.5f);
    cap.clear();
    a->nb_average(nullptr, 0, 0);
    EXPECT_TRUE(cap.contains("pfAverageStats - NULL cum pfStats."));
    // The cumulative buffer holds DRAW 0.5 with a DRAW count of 1, so the average is 0.5 / 1 =
    // 0.5.
    a->nb_average(a, PFFSTATS_TIMES, 0); // 0 is CUM
    EXPECT_EQ(a->bufs[pfFrameStats::BufAvg].times[PFFSTATS_S_DRAW], 0.5f);

    // A copy between selects that are not exactly one buffer each is
    // refused, not made into an unknown place.
    for (unsigned sel : {0u, 0x30000000u, 0xf0000000u}) {
        cap.clear();
        // A refused copy returns 0 and gives one notice, so the two calls of each pass leave two
        // notices.
        EXPECT_EQ(a->pf_copy(b, sel, PFFSTATS_BUF_CUR, PFFSTATS_TIMES), 0) << sel;
        EXPECT_EQ(a->pf_copy(b, PFFSTATS_BUF_PREV, sel, PFFSTATS_TIMES), 0) << sel;
        EXPECT_EQ(cap.count(), 2u) << sel;
    }
    // None of the refused copies wrote into PREV.
    EXPECT_EQ(a->bufs[pfFrameStats::BufPrev].times[PFFSTATS_S_DRAW], 0.0f);
    cap.clear();
    a->nb_copy(nullptr, PFFSTATS_BUF_PREV, PFFSTATS_BUF_CUR, PFFSTATS_TIMES);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"pfCopyFStats - NULL src pfFrameStats."});
    // The first select names a's buffer and the second names b's: b's current DRAW time 0.5 lands
    // in a's PREV.
    a->nb_copy(b, PFFSTATS_BUF_PREV, PFFSTATS_BUF_CUR, PFFSTATS_TIMES);
    EXPECT_EQ(a->bufs[pfFrameStats::BufPrev].times[PFFSTATS_S_DRAW], 0.5f);
}

TEST(FrameStatsObject, CopiesFollowTheApplicationThroughUpdates)
{
    Pipeline pipe;
    FStats fs;
    // The first hand-off makes the downstream copy, a separate object that already carries the
    // enabled class mask.
    pftest::handOff();
    pfFrameStats *copy = pftest::downstreamCopy(fs);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, fs.s);
    EXPECT_EQ(copy->classMask, PFFSTATS_TIMES);

    fs->nb_setAttr(PFFSTATS_AVG_FRAMES, 10);
    fs->nb_setClass(PFFSTATS_DB, PFSTATS_ON);
    fs->cur().frame = 7;
    fs->cursor[pfFrameStats::RingApp] = 0;
    fs->appRing[0].frame = 7;
    // A clear with no class bits clears nothing, yet marks the frame data as changed, so the
    // current buffer and the ring both travel.
    fs->nb_clear(0); // a frame-data change
    pftest::handOff();
    // After the hand-off the copy has the frame-count attribute, the enabled DB class with its
    // default modes, the frame number and the ring record.
    EXPECT_EQ(copy->avgFrames, 10);
    EXPECT_EQ(copy->classMask, PFFSTATS_TIMES | PFFSTATS_DB);
    EXPECT_EQ(copy->eModes[PFFSTATS_CLASS_DB], 0x30000u);
    EXPECT_EQ(copy->cur().frame, 7);
    EXPECT_EQ(copy->appRing[0].frame, 7);

    // Without history in the copy's enabled modes no ring travels.
    fs->nb_setClassMode(PFFSTATS_CLASS_TIMES, PFFSTATS_TIMES_HIST, PFSTATS_OFF);
    pftest::handOff();
    // Only the stage-times mode (0x1000000) is left enabled in the copy.
    EXPECT_EQ(copy->eModes[PFFSTATS_CLASS_TIMES], 0x1000000u);
    fs->appRing[0].frame = 9;
    fs->nb_clear(0);
    pftest::handOff();
    // The application's ring now says 9, but the copy keeps 7.
    EXPECT_EQ(copy->appRing[0].frame, 7);
}

TEST(FrameStatsClasses, SetClassAndModesFollowTheirRules)
{
    Pipeline pipe;
    FStats fs;
    NotifyCapture cap;
    // DEFAULT keeps exactly TIMES of the mask.
    fs->nb_setClass(PFFSTATS_DB | PFFSTATS_CULL, PFSTATS_ON);
    // DEFAULT turns DB off and TIMES on, and leaves CULL as it was. The return value is the new
    // class mask.
    EXPECT_EQ(fs->nb_setClass(PFFSTATS_DB | PFFSTATS_TIMES, PFSTATS_DEFAULT), PFFSTATS_TIMES | PFFSTATS_CULL);
    // An unknown value returns 0 and leaves a notice.
    EXPECT_EQ(fs->nb_setClass(0, 4), 0u);
    EXPECT_TRUE(cap.contains("pfFrameStats::nb_setClass() - bad val 4."));
    // The graphics-pipe classes never enable.
    const unsigned before = fs->classMask;
    EXPECT_EQ(fs->nb_setClass(PFFSTATS_GFXPIPE, PFSTATS_ON), before);
    // The base pfStats graphics-pipe class is ignored here as well.
    EXPECT_EQ(fs->nb_setClass(PFSTATS_GFXPIPE, PFSTATS_ON), before);
    // SET replaces the whole mask, which leaves only TIMES.
    EXPECT_EQ(fs->nb_setClass(PFFSTATS_TIMES, PFSTATS_SET), PFFSTATS_TIMES);

    struct {
        int index;
        unsigned mask;
        int val;
        unsigned result, mode;
    } rows[] = {
        {101, 0x10000, PFSTATS_OFF, 0x20000, 0x20000},
        {101, 0xffffffff, PFSTATS_SET, 0x30000, 0x30000},
        {101, 0x10000, PFSTATS_OFF, 0x20000, 0x20000},
        {101, 0x10000, PFSTATS_DEFAULT, 0x30000, 0x30000},
        {103, 0xffffffff, PFSTATS_OFF, 0, 0},
        {103, 0xffffffff, PFSTATS_ON, 0x800000, 0x800000},
    };
    // Each row returns the new mode mask and leaves it readable. For DB: OFF on VIS leaves EVAL
    // (0x20000); SET with all bits keeps only DB's own bits (0x30000); DEFAULT on VIS turns it
    // back on. For CULL, ON with all bits keeps only TRAV (0x800000).
    for (const auto &r : rows) {
        EXPECT_EQ(fs->nb_setClassMode(r.index, r.mask, r.val), r.result) << r.index << " " << r.val;
        EXPECT_EQ(fs->nb_getClassMode(r.index), r.mode) << r.index << " " << r.val;
    }
    cap.clear();
    // Class 50, value 7 and a read of class 0 each give one notice in that order, and each returns
    // 0.
    EXPECT_EQ(fs->nb_setClassMode(50, 1, PFSTATS_ON), 0u);
    EXPECT_EQ(fs->nb_setClassMode(101, 1, 7), 0u);
    EXPECT_EQ(fs->nb_getClassMode(0), 0u);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfFrameStats::nb_setClassMode() - bad class 50.",
                                                    "pfFrameStats::nb_setClassMode() - bad val 7.",
                                                    "pfFrameStats::nb_getClassMode() - bad mode 0."}));
    // The refused calls left DB's modes unchanged.
    EXPECT_EQ(fs->nb_getClassMode(101), 0x30000u);
}

TEST(FrameStatsClasses, TheWholeSetAnswersWithItsSetValueAndMarksOpenClassesForClearing)
{
    Pipeline pipe;
    FStats fs;
    fs->nb_setClassMode(PFFSTATS_CLASS_TIMES, 0xffffffff, PFSTATS_OFF);
    fs->nb_setClassMode(PFFSTATS_CLASS_DB, 0xffffffff, PFSTATS_OFF);
    fs->pendingClear = 0;
    // The whole-set index applies to every class. Its result is a code rather than a mask: 2 for
    // DEFAULT, 1 for ON and SET, 0 for OFF. DEFAULT restores each class's requested modes.
    EXPECT_EQ(fs->nb_setClassMode(PFFSTATS_CLASSES, 0xffffffff, PFSTATS_DEFAULT), 2u);
    EXPECT_EQ(fs->pendingClear, 0xffffffffu); // TIMES was open
    EXPECT_EQ(fs->modes[PFFSTATS_CLASS_TIMES], 0x3000000u);
    EXPECT_EQ(fs->modes[PFFSTATS_CLASS_DB], 0x30000u);
    // TIMES is open, so its opened modes come back with the defaults.
    EXPECT_EQ(fs->oModes[PFFSTATS_CLASS_TIMES], 0x3000000u);
    EXPECT_EQ(fs->nb_setClassMode(PFFSTATS_CLASSES, 0xffffffff, PFSTATS_ON), 1u);
    EXPECT_EQ(fs->nb_setClassMode(PFFSTATS_CLASSES, 0xffffffff, PFSTATS_SET), 1u);
    EXPECT_EQ(fs->nb_setClassMode(PFFSTATS_CLASSES, 0xffffffff, PFSTATS_OFF), 0u);
}

TEST(FrameStatsClasses, AttributesAndTheirRefusals)
{
    Pipeline pipe;
    FStats fs;
    NotifyCapture cap;
    struct {
        int token;
        float val;
        const char *msg;
        float hist;
    } rows[] = {
        {4000, 12.0f, "pfFrameStats::nb_setAttr() - 12.000000 too large for hist frames. using max of 10.\n", 10},
        {4000, 4.7f, nullptr, 4},
        {4000, 0.0f, "pfFrameStats::nb_setAttr() - bad val of 0.000000 for num hist frames - ignoring.\n", 4},
        {4000, 0.5f, "pfFrameStats::nb_setAttr() - bad val of 0.500000 for num hist frames - ignoring.\n", 4},
        {77, 1.0f, "pfFrameStats::nb_setAttr() - unknown pfFrameStats attribute 77", 4},
        {1, 5.0f, nullptr, 4},
    };
    for (const auto &r : rows) {
        cap.clear();
        // The first ring cursor is set to 3 before each attribute call.
        fs->cursor[0] = 3;
        fs->nb_setAttr(r.token, r.val);
        if (r.msg)
            EXPECT_EQ(cap.texts(), std::vector<std::string>{r.msg}) << r.val;
        else
            EXPECT_EQ(cap.count(), 0u) << r.val;
        // 12 is clamped to the history maximum of 10. 4.7 becomes 4 with no notice. 0 and 0.5 are
        // ignored with a notice. Token 77 is reported as unknown, and token 1 is ignored without a
        // notice.
        EXPECT_EQ(fs->nb_getAttr(PFFSTATS_HIST_FRAMES), r.hist) << r.val;
    }
    fs->nb_setAttr(PFFSTATS_AVG_FRAMES, 30.9f);
    // Frame-count averaging drops the fraction (30.9 becomes 30) and zeroes the seconds period.
    EXPECT_EQ(fs->nb_getAttr(PFFSTATS_AVG_FRAMES), 30.0f);
    EXPECT_EQ(fs->nb_getAttr(PFFSTATS_AVG_SECS), 0.0f);
    fs->nb_setAttr(PFFSTATS_AVG_SECS, 1.5f);
    // Setting seconds zeroes the frame count, so only one averaging period is active at a time.
    EXPECT_EQ(fs->nb_getAttr(PFFSTATS_AVG_FRAMES), 0.0f);
    // An unknown attribute reads 0.
    EXPECT_EQ(fs->nb_getAttr(1), 0.0f);
}

TEST(FrameStatsClasses, OnlyAFreeObjectOpensAndOnlyRenderingClasses)
{
    Pipeline pipe;
    FStats fs;
    fs->nb_setClass(PFFSTATS_DB | PFSTATS_RENDER, PFSTATS_ON);
    // DB is enabled but nb_open leaves it shut. The answer is the open mask, still TIMES.
    EXPECT_EQ(fs->nb_open(PFFSTATS_DB), PFFSTATS_TIMES);
    EXPECT_EQ(fs->nb_getOpen(PFFSTATS_DB), 0u);
    // Opening the render class makes the object's own pfStats the current one, and closing it
    // clears that again.
    EXPECT_EQ(fs->nb_open(PFSTATS_RENDER) & PFSTATS_RENDER, static_cast<unsigned>(PFSTATS_RENDER));
    EXPECT_EQ(pfGetCurStats(), fs->curStats());
    fs->pf_close(PFSTATS_RENDER);
    EXPECT_EQ(pfGetCurStats(), nullptr);

    Pipeline::chanId = 5;
    // The hook maps id 5 to a channel, so the object now has a parent.
    fs->pf_setParentChannel(5);
    NotifyCapture cap;
    // A parented object refuses to open: it returns 0, gives a notice and sets no current stats.
    EXPECT_EQ(fs->nb_open(PFSTATS_RENDER), 0u);
    EXPECT_TRUE(cap.contains("pfFrameStats::nb_open() - can't do open on a parented pfFrameStats*."));
    EXPECT_EQ(pfGetCurStats(), nullptr);
    // Mode changes of a channel's object are carried by the channel too.
    fs->nb_setClassMode(PFFSTATS_CLASS_DB, PFFSTATS_DB_VIS, PFSTATS_OFF);
    // One mode change caused one send of the settings through channelStatsChanged.
    EXPECT_EQ(Pipeline::chanUpdates, 1);
}

TEST(FrameStatsClasses, DisablingAnOpenClassClosesItAndMarksItsDataForClearing)
{
    Pipeline pipe;
    FStats fs;
    fs->pendingClear = 0;
    // Turning an open class off clears its class, open, enabled and opened bits, and marks its
    // data for clearing. The requested modes stay at 0x3000000, ready for the class to be enabled
    // again.
    fs->nb_setClass(PFFSTATS_TIMES, PFSTATS_OFF);
    EXPECT_EQ(fs->classMask, 0u);
    EXPECT_EQ(fs->openMask, 0u);
    EXPECT_EQ(fs->pendingClear, PFFSTATS_TIMES);
    EXPECT_EQ(fs->eModes[PFFSTATS_CLASS_TIMES], 0u);
    EXPECT_EQ(fs->oModes[PFFSTATS_CLASS_TIMES], 0u);
    EXPECT_EQ(fs->modes[PFFSTATS_CLASS_TIMES], 0x3000000u);
}

TEST(FrameStatsObject, ResetClosesEverythingAndKeepsClassesAndModes)
{
    Pipeline pipe;
    FStats fs;
    fs->nb_setAttr(PFFSTATS_AVG_FRAMES, 4);
    fs->cur().times[PFFSTATS_S_APP] = 1.0f;
    fs->bufs[pfFrameStats::BufAvg].counts[0] = 3;
    // A reset closes every class and zeroes the buffers. It keeps the classes and requested modes,
    // and puts the averaging attribute back to two seconds.
    fs->nb_reset();
    EXPECT_EQ(fs->openMask, 0u);
    EXPECT_EQ(fs->classMask, PFFSTATS_TIMES);
    EXPECT_EQ(fs->modes[PFFSTATS_CLASS_TIMES], 0x3000000u);
    EXPECT_EQ(fs->oModes[PFFSTATS_CLASS_TIMES], 0u);
    EXPECT_EQ(fs->nb_getAttr(PFFSTATS_AVG_SECS), 2.0f);
    EXPECT_EQ(fs->cur().times[PFFSTATS_S_APP], 0.0f);
    EXPECT_EQ(fs->bufs[pfFrameStats::BufAvg].counts[0], 0.0f);
}

TEST(FrameStatsObject, DrawingIsAskedOfTheChannelWithTheCallersCopy)
{
    Pipeline pipe;
    FStats fs;
    pftest::handOff();
    pfFrameStats *copy = pftest::downstreamCopy(fs);
    int chan = 0;
    // With the downstream buffer current, the hook receives that buffer's copy rather than the
    // application's object.
    pftest::inBuffer(pftest::downstreamBuffer(), [&] { fs->nb_draw(&chan); });
    EXPECT_EQ(Pipeline::drawChan, &chan);
    EXPECT_EQ(Pipeline::drawStats, copy);
    Pipeline::drawChan = nullptr;
    // A null channel never reaches the hook.
    fs->nb_draw(nullptr);
    EXPECT_EQ(Pipeline::drawChan, nullptr);
}
