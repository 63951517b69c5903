// What the stages record, misses, averages, node counts and queries,
// driven with injected time stamps as the pipeline would call them.
#include "fstatstest.h"
#include "geode.h"
#include "geoset.h"
#include "group.h"
#include "dcs.h"
#include "pfclasses.h"
#include "pftest.h"

#include <gtest/gtest.h>
#include <unistd.h>

using pftest::FStats;
using pftest::NotifyCapture;
using pftest::Pipeline;

namespace {
// One field of a 60 Hz video clock, in seconds.
constexpr double kP = 1.0 / 60.0;

// One single-process frame: sync, frame call, cull and draw of one
// channel. The draw starts at the frame boundary `b` and lasts `draw`.
struct Driver {
    pfFrameStats *fs;
    double prevEnd = 0.0;
    int frame = 0;
    // Each pf_updateCullStats zeroes these counts after adding them, so one record can serve every
    // frame.
    pfFStatsCullCounts counts{};

    // The calls follow the order of a single-process frame: the sync stamps fall 3, 2 and 1 ms
    // before b, the hand-off at b, then the cull and the draw after it.
    void frameAt(double b, double draw = 0.005, double cull = 0.002)
    {
        frame++;
        fs->pf_frameUpdate(prevEnd, b - 0.003, b - 0.002, 0, nullptr);
        fs->pf_syncStamp(frame, b - 0.001);
        fs->pf_frameTimes(b - 0.0005, b, 0, 0.0, 0.0);
        fs->pf_startCullStats();
        fs->pf_updateCullStats(b, b, b, b + cull, &counts);
        fs->pf_startDraw();
        fs->pf_updateDraw(nullptr, b, b + cull, b + cull + draw, b + cull, b + cull + draw);
        // This boundary becomes the previous-frame end of the next call.
        prevEnd = b;
    }
};

// Read-only access to one of the object's buffers.
const pfFrameStatsData &buf(pfFrameStats *fs, int b)
{
    return fs->bufs[b];
}
} // namespace

TEST(FrameStatsCollection, AveragingByFramesReplacesTheAverageEveryPeriod)
{
    Pipeline pipe;
    Pipeline::video = 60.0f;
    FStats fs;
    fs->nb_setAttr(PFFSTATS_AVG_FRAMES, 10);
    Driver d{fs};
    // Ten frames are not yet enough, because each frame update takes the frame before it. The
    // average is still generation 0.
    for (int i = 1; i <= 10; i++)
        d.frameAt(i * kP);
    EXPECT_EQ(buf(fs, pfFrameStats::BufAvg).avgGen, 0);
    d.frameAt(11 * kP); // takes frame 10, the tenth of the period
    const pfFrameStatsData &avg = buf(fs, pfFrameStats::BufAvg);
    // The new generation holds 10 frames. The DRAW time averages to the 0.005 of each frame, the
    // count stays a sum of 10, and the cumulative buffer starts over.
    EXPECT_EQ(avg.avgGen, 1);
    EXPECT_EQ(avg.nframes, 10);
    EXPECT_FLOAT_EQ(avg.times[PFFSTATS_S_DRAW], 0.005f);
    EXPECT_FLOAT_EQ(avg.counts[PFFSTATS_S_DRAW], 10.0f);
    EXPECT_EQ(buf(fs, pfFrameStats::BufCum).nframes, 0);
    for (int i = 12; i <= 21; i++)
        d.frameAt(i * kP);
    // Ten more frames complete the second period.
    EXPECT_EQ(avg.avgGen, 2);
}

TEST(FrameStatsCollection, AveragingBySecondsCountsTheFramesOfThePeriod)
{
    Pipeline pipe;
    Pipeline::video = 30.0f;
    FStats fs;
    Driver d{fs};
    int gens = 0;
    for (int i = 1; i <= 200; i++) {
        // The default two-second period at 1/30 s per frame holds about 60 frames. 200 frames span
        // about 6.7 s, enough for three periods. The range 59 to 61 allows for where a period's
        // edge falls.
        d.frameAt(i / 30.0);
        if (buf(fs, pfFrameStats::BufAvg).avgGen != gens) {
            gens = buf(fs, pfFrameStats::BufAvg).avgGen;
            EXPECT_GE(buf(fs, pfFrameStats::BufAvg).nframes, 59);
            EXPECT_LE(buf(fs, pfFrameStats::BufAvg).nframes, 61);
        }
    }
    EXPECT_EQ(gens, 3);
}

TEST(FrameStatsCollection, DrawMissesAreOnePerFrameWhileAppAndCullMissesAddUp)
{
    Pipeline pipe;
    Pipeline::video = 60.0f;
    FStats fs;
    Driver d{fs};
    d.frameAt(kP);
    const double b = 2 * kP;
    // With video at 60 Hz and one field per frame, the period is 1/60 s.
    fs->pf_frameUpdate(kP, b, b, 0, nullptr);
    pfFrameStatsData &c = fs->cur();
    ASSERT_FLOAT_EQ(c.period, static_cast<float>(kP));
    // Two channels in the same frame: each APP and CULL stage of 0.02 s runs over the period and
    // adds one miss. DRAW, at 0.03 s, is counted once for the frame.
    for (int chan = 0; chan < 2; chan++) {
        fs->pf_frameTimes(b, b + 0.02, 0, 0, 0);
        fs->pf_startCullStats();
        fs->pf_updateCullStats(b, b, b, b + 0.02, &d.counts);
        fs->pf_startDraw();
        fs->pf_updateDraw(nullptr, b, b, b + 0.03, b, b + 0.03);
    }
    EXPECT_EQ(c.misses[PFFSTATS_S_APP], 2.0f);
    EXPECT_EQ(c.misses[PFFSTATS_S_CULL], 2.0f);
    EXPECT_EQ(c.misses[PFFSTATS_S_DRAW], 1.0f);
}

TEST(FrameStatsCollection, TheTotalMissAllowsFourMillisecondsOfSlack)
{
    struct {
        double late;
        float misses;
    } rows[] = {{0.003, 0.0f}, {0.005, 1.0f}};
    for (const auto &r : rows) {
        Pipeline pipe;
        Pipeline::video = 60.0f;
        FStats fs;
        // The frame ends `late` past one period after its boundary.
        const double b = 2 * kP, e = b + kP + r.late;
        fs->pf_frameUpdate(b, b, b, 0, nullptr);
        fs->pf_updateDraw(nullptr, b, b, e, b, e);
        // This frame update takes the drawn frame into the cumulative buffer.
        fs->pf_frameUpdate(e, e, e, 0, nullptr);
        EXPECT_EQ(buf(fs, pfFrameStats::BufCum).misses[PFFSTATS_S_TOTAL], r.misses) << r.late;
    }
}

TEST(FrameStatsCollection, WithoutAVideoRateNothingMisses)
{
    Pipeline pipe;
    FStats fs;
    Driver d{fs};
    for (int i = 1; i <= 3; i++)
        d.frameAt(i * 0.5, 0.4, 0.3);
    const pfFrameStatsData &cum = buf(fs, pfFrameStats::BufCum);
    EXPECT_EQ(cum.nframes, 2);
    for (float m : cum.misses)
        EXPECT_EQ(m, 0.0f);
    EXPECT_EQ(fs->cur().period, 0.0f);
}

TEST(FrameStatsCollection, TheSingleModelKeepsTheLastFrameInPrev)
{
    Pipeline pipe;
    FStats fs;
    Driver d{fs};
    d.frameAt(1.0, 0.007);
    d.frameAt(2.0, 0.007);
    // After two driver frames, the current buffer reports frame 1.
    const int drawn = fs->cur().frame;
    EXPECT_EQ(drawn, 1);
    // The next frame update moves the current buffer into PREV and starts a new, empty current
    // buffer.
    fs->pf_frameUpdate(2.0, 3.0, 3.0, 0, nullptr);
    const pfFrameStatsData &prev = buf(fs, pfFrameStats::BufPrev);
    EXPECT_EQ(prev.frame, drawn);
    EXPECT_FLOAT_EQ(prev.times[PFFSTATS_S_DRAW], 0.007f);
    EXPECT_EQ(fs->cur().times[PFFSTATS_S_DRAW], 0.0f);
}

TEST(FrameStatsCollection, FrameCallTimesAndTheIntersectionStage)
{
    Pipeline pipe;
    for (int forked : {0, 1}) {
        // The ISECT bit puts the intersections in a process of their own.
        Pipeline::mp = forked ? static_cast<int>(PFFSTATS_MP_ISECT) : 0;
        FStats fs;
        fs->pf_frameUpdate(1.0, 1.1, 1.2, 0, nullptr);
        fs->pf_syncStamp(4, 1.5);
        // A frame-call start of 0 stands for the hand-off time.
        fs->pf_frameTimes(0.0, 1.75, 3, 1.25, 1.5);
        const pfFStatsAppRec &a = fs->appRing[fs->cursor[pfFrameStats::RingApp]];
        EXPECT_EQ(a.t[4], 1.75);
        EXPECT_EQ(a.t[5], 1.75);
        const pfFrameStatsData &c = fs->cur();
        // The intersections run from 1.25 to 1.5 for frame 3, which gives 0.25 s.
        EXPECT_FLOAT_EQ(c.times[PFFSTATS_S_ISECT], 0.25f);
        EXPECT_EQ(c.counts[PFFSTATS_S_ISECT], 1.0f);
        // APP: the sync work (0.2) and the frame call after the sync (0.25),
        // plus the intersections when they run in the APP process.
        EXPECT_FLOAT_EQ(c.times[PFFSTATS_S_APP], forked ? 0.45f : 0.7f) << forked;
        // The same intersection frame is not counted twice.
        fs->pf_frameTimes(0.0, 1.75, 3, 1.25, 1.5);
        EXPECT_EQ(c.counts[PFFSTATS_S_ISECT], 1.0f);
        // The latest intersection record carries frame 3.
        EXPECT_EQ(fs->isectRing[fs->cursor[pfFrameStats::RingIsect]].frame, 3);
    }
}

TEST(FrameStatsCollection, TheCullAddsItsCountsAndTotalsEachRecord)
{
    Pipeline pipe;
    FStats fs;
    fs->nb_setClass(PFFSTATS_DB | PFFSTATS_CULL, PFSTATS_ON);
    fs->pf_frameUpdate(1.0, 1.0, 1.0, 0, nullptr);
    pfFStatsCullCounts c{};
    c.visible.v[PFFSTATS_N_GROUPS] = 3;
    c.visible.v[PFFSTATS_N_GEODES] = 4;
    c.visible.v[PFFSTATS_N_TOTAL] = 99; // recomputed
    c.evaluated.v[PFFSTATS_N_LODS] = 2;
    c.traversed.v[PFFSTATS_N_DCS] = 5;
    const float nodes[7] = {0, 9, 1, 1, 4, 2, 3};
    for (int k = 0; k < 7; k++)
        c.nodes[k] = c.gsets[k] = nodes[k];
    c.sorted = 6;
    fs->pf_startCullStats();
    fs->pf_updateCullStats(1.0, 1.0, 1.0, 1.01, &c);
    const pfFrameStatsData &d = fs->cur();
    // The visible total is recomputed from the slots (3 groups + 4 geodes = 7), ignoring the 99
    // that was passed in.
    EXPECT_EQ(d.nodes[PFFSTATS_NODE_VISIBLE].v[PFFSTATS_N_TOTAL], 7.0f);
    // The evaluated counts go into the CULL-evaluated record.
    EXPECT_EQ(d.nodes[PFFSTATS_NODE_EVAL_CULL].v[PFFSTATS_N_TOTAL], 2.0f);
    EXPECT_EQ(d.cullTrav.v[PFFSTATS_N_DCS], 5.0f);
    // The node total comes out as 9, though the counts held 0 there. This equals the tested count,
    // and also accepted + rejected + non-trivial (4 + 2 + 3).
    EXPECT_EQ(d.cull[PFFSTATS_C_NODES + PFFSTATS_R_TOTAL], 9.0f);
    EXPECT_EQ(d.cull[PFFSTATS_C_GSETS + PFFSTATS_R_TOTAL], 9.0f);
    EXPECT_EQ(d.cull[PFFSTATS_C_SORTED], 6.0f);
    // The counts are zeroed after they are taken.
    EXPECT_TRUE(pftest::allZero(&c, sizeof c));
    // The cull leaves DB and CULL enabled but not opened.
    EXPECT_EQ(fs->nb_getOpen(PFFSTATS_DB | PFFSTATS_CULL), 0u);
}

namespace {
// A group or geode standing for a node class not built yet: its type
// record is the class table's.
struct AsGroup : pfGroup {
    // The node is a group, but its type record is the class table's entry for that name.
    explicit AsGroup(const char *name) { type = _pfClassTypeNamed(name); }
};
struct AsGeode : pfGeode {
    explicit AsGeode(const char *name) { type = _pfClassTypeNamed(name); }
};
} // namespace

TEST(FrameStatsNodes, EachNodeCountsByItsType)
{
    Pipeline pipe;
    FStats fs;
    auto *bb = new AsGeode("pfBillboard");
    for (int i = 0; i < 3; i++)
        bb->nb_addGSet(new pfGeoSet);
    struct {
        const char *what;
        void *node;
        std::vector<int> slots; // besides the total
    } rows[] = {
        {"group", new pfGroup, {PFFSTATS_N_GROUPS}},
        {"geode", new pfGeode, {PFFSTATS_N_GEODES}},
        {"scene", new AsGroup("pfScene"), {}},
        {"LOD", new AsGroup("pfLOD"), {PFFSTATS_N_LODS, PFFSTATS_N_GROUPS}},
        {"DCS", new pfDCS, {PFFSTATS_N_DCS, PFFSTATS_N_GROUPS}},
        {"SCS", new pfSCS(pfMatrix()), {PFFSTATS_N_SCS, PFFSTATS_N_GROUPS}},
        {"switch", new AsGroup("pfSwitch"), {PFFSTATS_N_SWITCHES, PFFSTATS_N_GROUPS}},
        {"sequence", new AsGroup("pfSequence"), {PFFSTATS_N_SEQUENCES, PFFSTATS_N_GROUPS}},
        {"layer", new AsGroup("pfLayer"), {PFFSTATS_N_LAYERS, PFFSTATS_N_GROUPS}},
        {"partition", new AsGroup("pfPartition"), {PFFSTATS_N_PARTITIONS, PFFSTATS_N_GROUPS}},
        {"billboard", bb, {PFFSTATS_N_BBOARDS, PFFSTATS_N_BBGSETS, PFFSTATS_N_BBGSETS, PFFSTATS_N_BBGSETS}},
        {"light source", new AsGeode("pfLightSource"), {PFFSTATS_N_LSOURCES}},
    };
    // Every node adds 1 to the total, plus 1 for each slot in its list. Group subclasses also
    // count as groups, and a scene counts only in the total.
    for (const auto &r : rows) {
        pfFStatsValNode rec{};
        pfFStatsValNode want{};
        want.v[PFFSTATS_N_TOTAL] = 1;
        for (int s : r.slots)
            want.v[s] += 1;
        pfFrameStats::pf_doNodeCount(&rec, r.node);
        for (int k = 0; k < PFFSTATS_N_NUM; k++)
            EXPECT_EQ(rec.v[k], want.v[k]) << r.what << " slot " << k;
    }
    // Light points count their points by direction.
    _pfFStatsHooks.lpointPoints = [](void *) { return 7; };
    _pfFStatsHooks.lpointDirMode = [](void *) { return 2; };
    pfFStatsValNode lp{};
    pfFrameStats::pf_doNodeCount(&lp, new AsGeode("pfLightPoint"));
    EXPECT_EQ(lp.v[PFFSTATS_N_LPNODES], 1.0f);
    // Direction mode 2 lands at offset 3 in both the node and the point slots. The points add 7,
    // and the node does not count as a geode.
    EXPECT_EQ(lp.v[PFFSTATS_N_LPNODES + 3], 1.0f);
    EXPECT_EQ(lp.v[PFFSTATS_N_LPOINTS], 7.0f);
    EXPECT_EQ(lp.v[PFFSTATS_N_LPOINTS + 3], 7.0f);
    EXPECT_EQ(lp.v[PFFSTATS_N_GEODES], 0.0f);

    NotifyCapture cap;
    pfFStatsValNode none{};
    pfFrameStats::pf_doNodeCount(&none, new AsGeode("pfText"));
    // An unknown type counts nothing and leaves one notice.
    EXPECT_TRUE(pftest::allZero(&none, sizeof none));
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].text.rfind("pfFrameStats::nb_countNode() - unknown or unimplemented type 0x", 0), 0u);
}

TEST(FrameStatsNodes, OneCallCountsOneNodeIntoItsClassRecord)
{
    Pipeline pipe;
    FStats fs;
    auto *g = new pfGroup;
    // Both database modes together still count the node once.
    fs->nb_countNode(PFFSTATS_CLASS_DB, PFFSTATS_DB_VIS | PFFSTATS_DB_EVAL, g);
    EXPECT_EQ(fs->cur().nodes[PFFSTATS_NODE_VISIBLE].v[PFFSTATS_N_GROUPS], 1.0f);
    EXPECT_EQ(fs->cur().nodes[PFFSTATS_NODE_VISIBLE].v[PFFSTATS_N_TOTAL], 1.0f);
    fs->nb_countNode(PFFSTATS_CLASS_DB, PFFSTATS_DB_EVAL, g);
    // EVAL alone leaves the visible record untouched.
    EXPECT_EQ(fs->cur().nodes[PFFSTATS_NODE_VISIBLE].v[PFFSTATS_N_TOTAL], 1.0f);
    fs->nb_countNode(PFFSTATS_CLASS_CULL, PFFSTATS_CULL_TRAV, g);
    // The CULL class with TRAV counts into the cull-traversal record.
    EXPECT_EQ(fs->cur().cullTrav.v[PFFSTATS_N_GROUPS], 1.0f);
    NotifyCapture cap;
    // The graphics-pipe class has no node records, so the call only leaves a notice.
    fs->nb_countNode(PFFSTATS_CLASS_GFXPIPE, 0xffffffff, g);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"pfFrameStats::nb_countNode() - no node counts for class 102\n"});
}
