// A drawing process's records reach the application process, which
// queries them, through the channel's upstream record in the shared arena.
#include "fstatstest.h"
#include "pftest.h"

#include <gtest/gtest.h>
#include <unistd.h>

using pftest::at;
using pftest::FStats;
using pftest::Pipeline;

TEST(FrameStatsProcesses, AForkedDrawHandsItsFrameBackToTheApplication)
{
    Pipeline pipe;
    Pipeline::mp = PFFSTATS_MP_DRAW;
    Pipeline::video = 60.0f;
    FStats fs;
    ASSERT_EQ(fs->mpBits, PFFSTATS_MP_DRAW | PFFSTATS_MP_CULL_DL);
    pfChanUpBuffer *up = pfNewChanUpBuffer(nullptr);
    ASSERT_NE(up, nullptr);
    pftest::handOff();

    // The application's frame 8 (frame numbers come from the sync step).
    fs->pf_syncStamp(8, 0.9);
    fs->pf_frameUpdate(0.8, 0.95, 0.97, 0, up);
    fs->pf_frameTimes(0.98, 1.0, 0, 0.0, 0.0);
    EXPECT_EQ(fs->cur().frame, 8);
    pftest::handOff();

    const int status = pftest::runInChild([&] {
        _pfSetStage(PFPROC_DRAW);
        _pfCurrentBuffer = pftest::downstreamBuffer();
        pfFrameStats *copy = pftest::downstreamCopy(fs);
        if (!copy || copy == fs.s || copy->cur().frame != 8)
            _exit(2);
        copy->pf_startDraw();
        copy->pf_updateDraw(nullptr, 1.0, 1.0, 1.0125, 1.0, 1.0125);
        copy->pf_fillUpstreamBuffer(up);
        _exit(0);
    });
    ASSERT_EQ(status, 0);
    // Nothing of the draw reached the application's copy directly.
    EXPECT_EQ(fs->cur().times[PFFSTATS_S_DRAW], 0.0f);
    EXPECT_EQ(fs->cursor[pfFrameStats::RingDraw], -1);

    fs->pf_syncStamp(9, 1.01);
    fs->pf_frameUpdate(1.0, 1.02, 1.03, 0, up);
    EXPECT_EQ(up->data.frame, -1); // taken
    int n = 0;
    auto draw = pftest::query(fs, static_cast<int>(PFFSTATS_BUF_PREV | 1003140u), 4, &n);
    ASSERT_EQ(n, 4);
    EXPECT_FLOAT_EQ(at<float>(draw, 0), 0.0125f);
    auto frame = pftest::query(fs, static_cast<int>(PFFSTATS_BUF_PREV | PFFSTATSVAL_FRAME), 4, &n);
    EXPECT_EQ(at<float>(frame, 0), 8.0f);
    auto hist = pftest::query(fs, PFFSTATSVAL_HIST_DRAW, 480, &n);
    EXPECT_EQ(at<int32_t>(hist, 0), 8);
    EXPECT_EQ(at<double>(hist, 8), 1.0);
    EXPECT_EQ(at<double>(hist, 16), 1.0125);
    // The complete frame was added up; APP's own values stayed in CUR.
    EXPECT_EQ(fs->bufs[pfFrameStats::BufCum].nframes, 1);
    EXPECT_FLOAT_EQ(fs->bufs[pfFrameStats::BufCum].times[PFFSTATS_S_DRAW], 0.0125f);
    EXPECT_EQ(fs->lastBoundary, 1.0);

    // No new frame from the draw: nothing changes in PREV.
    fs->bufs[pfFrameStats::BufPrev].times[PFFSTATS_S_DRAW] = 7.0f;
    fs->pf_frameUpdate(1.03, 1.04, 1.05, 0, up);
    EXPECT_EQ(fs->bufs[pfFrameStats::BufPrev].times[PFFSTATS_S_DRAW], 7.0f);
    pfDeleteChanUpBuffer(up);
}

TEST(FrameStatsProcesses, ACullOverlappedWithTheDrawReachesTheDrawThroughTheHandOffBuffer)
{
    Pipeline pipe;
    Pipeline::mp = PFFSTATS_MP_CULL | PFFSTATS_MP_DRAW | PFFSTATS_MP_CULLoDRAW;
    FStats fs;
    ASSERT_NE(fs->bufs[pfFrameStats::BufHandOff].stats, nullptr);
    fs->nb_setClass(PFFSTATS_DB, PFSTATS_ON);
    pftest::handOff();
    pfFrameStats *draw = pftest::downstreamCopy(fs);
    ASSERT_NE(draw, nullptr);

    // The cull side (here the application's copy) culls frame 3.
    fs->cur().frame = 3;
    fs->pf_startCullStats();
    pfFStatsCullCounts counts{};
    counts.visible.v[PFFSTATS_N_GEODES] = 3;
    fs->pf_updateCullStats(2.0, 2.001, 2.002, 2.01, &counts);
    EXPECT_EQ(fs->bufs[pfFrameStats::BufHandOff].nodes[PFFSTATS_NODE_VISIBLE].v[PFFSTATS_N_TOTAL], 3.0f);
    // What the cull side collects next does not reach the draw side.
    fs->cur().nodes[PFFSTATS_NODE_VISIBLE].v[PFFSTATS_N_TOTAL] = 99.0f;
    draw->pf_copy(fs);
    EXPECT_EQ(draw->cur().nodes[PFFSTATS_NODE_VISIBLE].v[PFFSTATS_N_TOTAL], 3.0f);
    EXPECT_EQ(draw->cur().frame, 3);

    // With the cull forked the upstream record carries both rings back.
    pfChanUpBuffer *up = pfNewChanUpBuffer(nullptr);
    const int status = pftest::runInChild([&] {
        draw->cursor[pfFrameStats::RingCull] = 0;
        draw->cullRing[0] = {3, {2.0, 2.001, 2.002, 2.01}};
        draw->pf_startDraw();
        draw->pf_updateDraw(nullptr, 2.02, 2.02, 2.03, 2.02, 2.03);
        draw->pf_fillUpstreamBuffer(up);
        _exit(0);
    });
    ASSERT_EQ(status, 0);
    fs->pf_frameUpdate(2.0, 2.04, 2.05, 0, up);
    EXPECT_EQ(fs->cursor[pfFrameStats::RingCull], 0);
    EXPECT_EQ(fs->cullRing[0].t[3], 2.01);
    EXPECT_EQ(fs->cursor[pfFrameStats::RingDraw], 0);
    EXPECT_EQ(fs->drawRing[0].t[1], 2.03);
    EXPECT_EQ(fs->bufs[pfFrameStats::BufPrev].nodes[PFFSTATS_NODE_VISIBLE].v[PFFSTATS_N_TOTAL], 3.0f);
    pfDeleteChanUpBuffer(up);
}

// The application culls for a forked DRAW: each frame's cull goes down with
// its draw buffer, so the next frame starts its counts again, and only a
// frame the draw side handed up is added into the sums.
TEST(FrameStatsProcesses, TheApplicationsOwnCullForAForkedDrawCountsEachFrameOnce)
{
    Pipeline pipe;
    Pipeline::mp = PFFSTATS_MP_DRAW;
    FStats fs;
    fs->nb_setClass(PFFSTATS_DB, PFSTATS_ON);
    pfChanUpBuffer *up = pfNewChanUpBuffer(nullptr);
    ASSERT_NE(up, nullptr);
    pfFStatsCullCounts c{};
    for (int f = 1; f <= 3; f++) {
        fs->pf_frameUpdate(f, f, f, 0, up); // no drawn frame came back
        fs->pf_startCullStats();
        c.visible.v[PFFSTATS_N_GEODES] = 1.0f;
        fs->pf_updateCullStats(f, f, f, f + 0.001, &c);
        EXPECT_EQ(fs->cur().nodes[PFFSTATS_NODE_VISIBLE].v[PFFSTATS_N_GEODES], 1.0f) << f;
        EXPECT_EQ(fs->cur().counts[PFFSTATS_S_CULL], 1.0f) << f;
    }
    EXPECT_EQ(fs->bufs[pfFrameStats::BufCum].nframes, 0) << "nothing came back, nothing is complete";
    pfDeleteChanUpBuffer(up);
}
