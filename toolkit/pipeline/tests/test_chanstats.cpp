// A channel's own LOD state and frame statistics, the stages' statistics
// steps and the pipeline's answers to the statistics layer.
#include <gtest/gtest.h>

#include "chanstats.h"
#include "culler.h"
#include "fstats.h"
#include "lod.h"
#include "lodstate.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "pftest.h"
#include "pipetest.h"
#include "prmem.h"
#include "stagetest.h"

#include <cstring>

namespace test_chanstats {

namespace {

struct ChanStats : ::testing::Test {
    pfPipe *pipe = pftest::newPipe();
    pfChannel *c = pfNewChan(pipe);
};

// An LOD 50 units ahead of the eye: level 0 up to 100, level 1 to 400.
void *lodAhead(void)
{
    void *lod = pfNewLOD();
    pfLODRange(lod, 0, 0.0f);
    pfLODRange(lod, 1, 100.0f);
    pfLODRange(lod, 2, 400.0f);
    pfLODCenter(lod, pfVec3(0.0f, 50.0f, 0.0f));
    return lod;
}

TEST_F(ChanStats, TheChannelsLODStateScalesTheEvaluationInEveryBuffer)
{
    void *lod = lodAhead();
    pftest::handOff();
    EXPECT_EQ(pfEvaluateLOD(lod, c, nullptr), 0.0f);

    // Scale 9 on the squared distance: three times as far.
    auto *far = new pfLODState;
    far->nb_setAttr(1, 9.0f);
    pfChanLODState(c, far);
    EXPECT_EQ(pfEvaluateLOD(lod, c, nullptr), 1.0f);
    pftest::inBuffer(pftest::downstream(), [&] { EXPECT_EQ(pfEvaluateLOD(lod, c, nullptr), 0.0f) << "not handed off"; });
    pftest::handOff();
    pftest::inBuffer(pftest::downstream(), [&] { EXPECT_EQ(pfEvaluateLOD(lod, c, nullptr), 1.0f); });

    // The state was copied, not taken: changing the given one later does
    // nothing to the channel's.
    far->nb_setAttr(1, 1.0f);
    EXPECT_EQ(pfEvaluateLOD(lod, c, nullptr), 1.0f);
    auto *out = new pfLODState;
    pfGetChanLODState(c, out);
    EXPECT_EQ(out->nb_getAttr(1), 9.0f);

    pftest::NotifyCapture cap;
    pfChanLODState(c, nullptr);
    EXPECT_TRUE(cap.contains("pfChanLODState() NULL pfLODState*."));
    EXPECT_EQ(pfEvaluateLOD(lod, c, nullptr), 1.0f);
}

TEST_F(ChanStats, EveryChannelHasItsOwnFrameStatistics)
{
    pfFrameStats *fs = pfGetChanFStats(c);
    ASSERT_NE(fs, nullptr);
    EXPECT_TRUE(pfIsOfType(fs, pfGetFStatsClassType()));
    // Every mode bit of the time and spare classes is on.
    EXPECT_EQ(pfGetFStatsClassMode(fs, PFFSTATS_CLASS_TIMES) & _pfFStatsModeMask[4], _pfFStatsModeMask[4]);
    EXPECT_EQ(pfGetFStatsClassMode(fs, PFFSTATS_CLASS_SPARE) & _pfFStatsModeMask[5], _pfFStatsModeMask[5]);
    EXPECT_EQ(pfGetFStatsAttr(fs, PFFSTATS_AVG_SECS), 2.0f);
    EXPECT_EQ(fs->pf_getParentChannel(), c->getId());
    EXPECT_NE(pfGetChanFStats(pfNewChan(pipe)), fs) << "one each";
    EXPECT_EQ(pfGetChanFStats(nullptr), nullptr);

    // Each buffer has a copy under the same id, and the channel's copy
    // there names it.
    pftest::handOff();
    pftest::inBuffer(pftest::downstream(), [&] {
        auto *mine = static_cast<pfChannel *>(pftest::downstream()->pf_getCopy(c->getId()));
        ASSERT_NE(mine, nullptr);
        pfFrameStats *copy = mine->pf_getStats();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, fs);
        EXPECT_EQ(copy->getId(), fs->getId());
        EXPECT_EQ(copy->nb_getAttr(PFFSTATS_AVG_SECS), 2.0f);
    });
}

template <class T>
T read(pfFrameStats *fs, int token)
{
    T v{};
    EXPECT_EQ(pfQueryFStats(fs, PFFSTATS_BUF_CUR | token, &v, sizeof v), static_cast<int>(sizeof v)) << token;
    return v;
}

// The stages' steps reach the statistics: stage times and cull counts
// appear in the frame being collected, and the culler starts counting
// again from zero.
TEST_F(ChanStats, TheStagesStepsFillTheStatistics)
{
    pfFrameStats *fs = pfGetChanFStats(c);
    pfFStatsClass(fs, PFFSTATS_TIMES | PFFSTATS_CULL, PFSTATS_ON);
    pfCuller *cu = c->getCuller();
    ASSERT_NE(cu, nullptr);

    _pfChanStatsFrameUpdate(c, 1.0, 1.0, 1.25, 0);
    _pfChanStatsSyncStamp(c, 7, 1.5);
    _pfChanStatsStartCull(c);
    cu->nodeStats[PFFSTATS_R_TESTED] = 5.0f;
    cu->nodeStats[PFFSTATS_R_ACCEPT] = 3.0f;
    cu->gsetStats[PFFSTATS_R_REJECT] = 2.0f;
    _pfChanStatsUpdateCull(c, cu, 2.0, 2.0, 2.0, 2.5);
    _pfChanStatsStartDraw(c);
    _pfChanStatsUpdateDraw(c, nullptr, 3.0, 3.0, 3.75, 3.0, 3.75);

    struct Times {
        float v[5];
    } t = read<Times>(fs, PFFSTATSVAL_STAGETIMES);
    EXPECT_FLOAT_EQ(t.v[PFFSTATS_S_APP], 0.25f);
    EXPECT_FLOAT_EQ(t.v[PFFSTATS_S_CULL], 0.5f);
    EXPECT_FLOAT_EQ(t.v[PFFSTATS_S_DRAW], 0.75f);
    struct Four {
        float v[4];
    } nodes = read<Four>(fs, PFFSTATSVAL_CULL_NODES), gsets = read<Four>(fs, PFFSTATSVAL_CULL_GSETS);
    EXPECT_EQ(nodes.v[0], 5.0f);
    EXPECT_EQ(nodes.v[1], 3.0f);
    EXPECT_EQ(gsets.v[2], 2.0f);
    EXPECT_EQ(cu->nodeStats[PFFSTATS_R_ACCEPT], 0.0f);
    EXPECT_EQ(cu->gsetStats[PFFSTATS_R_REJECT], 0.0f);
    EXPECT_EQ(fs->frameNum, 7);

    // The draw side's statistics travel in the upstream record.
    c->pf_fillUpstreamBuffer();
    pfChanUpBuffer *up = c->pf_getStatsUpBuffer();
    ASSERT_NE(up, nullptr);
    EXPECT_FLOAT_EQ(up->data.times[PFFSTATS_S_DRAW], 0.75f);
}

// With the cull in the draw the scene is culled inside pfDraw: its counts
// go to the frame drawn, not to the next frame's cull step.
TEST_F(ChanStats, ACullInTheDrawCountsIntoTheFrameDrawn)
{
    pfFrameStats *fs = pfGetChanFStats(c);
    pfFStatsClass(fs, PFFSTATS_TIMES | PFFSTATS_DB, PFSTATS_ON);
    pfCuller *cu = c->getCuller();
    const int saved = _pfCullInDraw;
    _pfCullInDraw = 1;
    _pfChanStatsFrameUpdate(c, 1.0, 1.0, 1.0, 0);
    _pfChanStatsStartCull(c);
    _pfChanStatsUpdateCull(c, cu, 1.0, 1.0, 1.0, 1.1);
    _pfChanStatsStartDraw(c);
    cu->stats[1][PFFSTATS_N_GEODES] = 2.0f; // what pfDraw's cull saw
    _pfChanStatsUpdateDraw(c, nullptr, 1.2, 1.2, 1.3, 1.2, 1.3);
    _pfCullInDraw = saved;
    pfFStatsValNode vis = read<pfFStatsValNode>(fs, PFFSTATSVAL_VISIBLE);
    EXPECT_EQ(vis.v[PFFSTATS_N_GEODES], 2.0f);
    EXPECT_EQ(vis.v[PFFSTATS_N_TOTAL], 2.0f);
    EXPECT_EQ(cu->stats[1][PFFSTATS_N_GEODES], 0.0f) << "taken once";
}

TEST_F(ChanStats, AChannelWithoutStatisticsIsLeftAlone)
{
    c->statsId = -1;
    pfCuller *cu = c->getCuller();
    cu->nodeStats[0] = 4.0f;
    _pfChanStatsFrameUpdate(c, 1.0, 1.0, 1.0, 0);
    _pfChanStatsStartCull(c);
    _pfChanStatsUpdateCull(c, cu, 1.0, 1.0, 1.0, 1.0);
    _pfChanStatsStartDraw(c);
    _pfChanStatsUpdateDraw(c, nullptr, 1.0, 1.0, 1.0, 1.0, 1.0);
    EXPECT_EQ(cu->nodeStats[0], 4.0f);
    _pfChanStatsUpdateDraw(nullptr, nullptr, 1.0, 1.0, 1.0, 1.0, 1.0);
    cu->nodeStats[0] = 0.0f;
}

int displays = 0;
pfChannel *displayed = nullptr;
void countDisplay(pfChannel *ch)
{
    displays++;
    displayed = ch;
}

TEST_F(ChanStats, TheDisplayIsDrawnOnlyInTheFrameItWasAskedFor)
{
    displays = 0;
    _pfDrawChanStatsHook = countDisplay;
    pipe->pf_setFrameCount(4);
    _pfChanStatsUpdateDraw(c, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(displays, 0);
    pfDrawChanStats(c);
    _pfChanStatsUpdateDraw(c, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(displays, 1);
    EXPECT_EQ(displayed, c);
    pipe->pf_setFrameCount(5);
    _pfChanStatsUpdateDraw(c, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(displays, 1);
    _pfDrawChanStatsHook = nullptr;

    // Through the statistics object: the channel shows that object.
    pfFrameStats *other = pfNewFStats();
    pfDrawFStats(other, c);
    EXPECT_EQ(c->pf_getDrawnStats(), other);
    EXPECT_EQ(c->statsFrame, 5);
    // Without a statistics object to show: the warning, nothing drawn.
    c->pf_drawStats(nullptr);
    pftest::NotifyCapture cap;
    _pfChanStatsUpdateDraw(c, nullptr, 0.0, 0.0, 0.0, 0.0, 0.0);
    EXPECT_TRUE(cap.contains("pfChannel::pf_updateDrawStats - NULL stats."));
}

TEST_F(ChanStats, ThePipelineAnswersTheStatisticsHooks)
{
    ASSERT_NE(_pfFStatsHooks.channelById, nullptr);
    EXPECT_EQ(_pfFStatsHooks.channelById(c->getId()), c);
    EXPECT_EQ(_pfFStatsHooks.channelById(pipe->getId()), nullptr) << "a pipe is not a channel";
    EXPECT_EQ(_pfFStatsHooks.channelById(-1), nullptr);

    pfChanViewport(c, 0.25f, 0.75f, 0.0f, 0.5f);
    pfFStatsChanView v{};
    ASSERT_EQ(_pfFStatsHooks.channelView(c, &v), 1);
    EXPECT_EQ(v.vpLeft, 0.25f);
    EXPECT_EQ(v.vpTop, 0.5f);
    EXPECT_GT(v.winWidth, 0) << "no window: the screen's size";
    EXPECT_EQ(v.drawTravMode, 1);
    EXPECT_EQ(v.loadLow, 0.6f);
    EXPECT_EQ(v.loadHigh, 0.8f);
    EXPECT_EQ(v.stats, pfGetChanFStats(c));
    EXPECT_EQ(v.stress, c->pf_getStressHistory());
    EXPECT_EQ(_pfFStatsHooks.channelView(pipe, &v), 0);

    EXPECT_EQ(_pfFStatsHooks.multiprocess(), 0) << "nothing forked here";
    void *lp = pfNewLPoint(3);
    EXPECT_EQ(_pfFStatsHooks.lpointPoints(lp), 3);
    EXPECT_EQ(_pfFStatsHooks.lpointPoints(c), 0);
}

} // namespace

namespace {

// The channel's own LOD state and statistics go with it, through the
// deletion sweeps, in every buffer.
TEST(ChanStatsLife, TheOwnPartsGoWithTheChannel)
{
    pfChannel *c = pfNewChan(pftest::newPipe());
    pftest::handOff();
    const int lodId = c->lodState->getId();
    const int statsId = c->ownStatsId;
    ASSERT_GE(lodId, 0);
    ASSERT_GE(statsId, 0);
    ASSERT_NE(pftest::downstream()->pf_getCopy(statsId), nullptr);
    EXPECT_EQ(pfDelete(c), 1);
    pftest::sweepAll();
    pftest::sweepAll();
    for (pfBuffer *b : {_pfAppBuffer, pftest::downstream()}) {
        EXPECT_EQ(b->pf_getCopy(lodId), nullptr);
        EXPECT_EQ(b->pf_getCopy(statsId), nullptr);
    }
}

} // namespace

} // namespace test_chanstats
