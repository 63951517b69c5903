// The printed report, compared with text written out by hand.
#include "fstatstest.h"
#include "pftest.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using pftest::FStats;
using pftest::Pipeline;

namespace {
// An asterisk, 78 dashes and an asterisk: 80 characters framing every report.
const std::string kRule = "*" + std::string(78, '-') + "*\n";

// Prints into an open_memstream buffer; fclose must come before buf and len are read, and the
// buffer is freed once it has been copied.
std::string report(pfFrameStats *fs, unsigned which, const char *prefix = "")
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    fs->print(which, 0, prefix, f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}
} // namespace

// A zero selector still prints the current-frame heading and its frame number, inside the rules.
TEST(FrameStatsReport, NoSelectorPrintsTheCurrentFrameHeadingOnly)
{
    Pipeline pipe;
    FStats fs;
    EXPECT_EQ(report(fs, 0), kRule + "***\n*** Current Frame Stats: \n*** ---------------------\nFrame = 0\n" + kRule +
                                 "\n");
}

// All buffers print in the order average, previous, current, cumulative, and the prefix starts
// every line, including both rules.
TEST(FrameStatsReport, BuffersPrintInTheirOrderWithTheirHeadings)
{
    Pipeline pipe;
    FStats fs;
    fs->bufs[pfFrameStats::BufAvg].nframes = 60;
    fs->bufs[pfFrameStats::BufPrev].frame = 11;
    fs->cur().frame = 12;
    fs->bufs[pfFrameStats::BufCum].nframes = 5;
    const std::string want = ">" + kRule + ">***\n*** Average Frame Stats: \n*** ---------------------\n" +
                             ">Num Frames: 60, update period: 2.000000 secs\n" +
                             ">***\n*** Previous Frame Stats: \n*** ---------------------\n>Frame = 11\n" +
                             ">***\n*** Current Frame Stats: \n*** ---------------------\n>Frame = 12\n" +
                             ">***\n*** Cummulative Frame Stats: \n*** ---------------------\n>Num Frames: 5\n" + ">" +
                             kRule + "\n";
    EXPECT_EQ(report(fs, PFFSTATS_BUF_MASK, ">"), want);
}

// The misses are total 4, app 1, cull 2 and draw 3; stages that share a process are summed, for
// example with only DRAW forked app+cull = 1 + 2 = 3, and with nothing forked a combined
// app+cull+draw = 6 line follows.
TEST(FrameStatsReport, TimesShowTheAverageMissesUnderEveryBuffer)
{
    Pipeline pipe;
    struct {
        int mp;
        const char *lines;
    } rows[] = {
        {0, "Frames=30 Misses: total=4 app=1 cull=2 draw=3\nFrames=30 Misses: total=4 app+cull+draw=6\n"},
        {PFFSTATS_MP_CULL, "Frames=30 Misses: total=4 app=1 cull+draw=5\n"},
        {PFFSTATS_MP_DRAW, "Frames=30 Misses: total=4 app+cull=3 draw=3\n"},
        {PFFSTATS_MP_CULL | PFFSTATS_MP_DRAW, "Frames=30 Misses: total=4 app=1 cull=2 draw=3\n"},
    };
    for (const auto &r : rows) {
        Pipeline::mp = r.mp;
        // FStats is built inside the loop, after Pipeline::mp is set, so each object takes that
        // row's process layout.
        FStats fs;
        pfFrameStatsData &avg = fs->bufs[pfFrameStats::BufAvg];
        avg.nframes = 30;
        const float misses[5] = {4, 1, 2, 3, 0};
        for (int k = 0; k < 5; k++)
            avg.misses[k] = misses[k];
        pfFrameStatsData &cum = fs->bufs[pfFrameStats::BufCum];
        cum.nframes = 7;
        // 0.0125 s of draw time prints as draw=12.5 msecs.
        cum.times[PFFSTATS_S_DRAW] = 0.0125f;
        const float counts[5] = {7, 8, 7, 7, 0};
        for (int k = 0; k < 5; k++)
            cum.counts[k] = counts[k];
        const std::string want =
            kRule + "***\n*** Cummulative Frame Stats: \n*** ---------------------\nNum Frames: 7\n" +
            "Frame times (msecs):\n\ttotal=0.0 app=0.0 cull=0.0 draw=12.5 isect=0.0\n" +
            "Frame counts: total=7 app=8 cull=7 draw=7 isect=0\n" + r.lines + kRule + "\n";
        EXPECT_EQ(report(fs, PFFSTATS_BUF_CUM | PFFSTATS_TIMES), want) << r.mp;
    }
}

TEST(FrameStatsReport, AMissWithoutAStageToBlameIsMarkedWithAQuestionMark)
{
    Pipeline pipe;
    FStats fs;
    // Status 1 inserts a "?" marker, with the prefix around it, after the total; status 3 does
    // not.
    for (int status : {1, 3}) {
        fs->cur().missStatus = status;
        const std::string s = report(fs, PFFSTATS_TIMES, "#");
        const std::string line = status == 1 ? "#Frame counts: total=0#?# app=0 cull=0 draw=0 isect=0\n"
                                             : "#Frame counts: total=0# app=0 cull=0 draw=0 isect=0\n";
        EXPECT_NE(s.find(line), std::string::npos) << status << "\n" << s;
    }
}

TEST(FrameStatsReport, NodeAndCullLinesCarryTheirValues)
{
    Pipeline pipe;
    FStats fs;
    pfFrameStatsData &c = fs->cur();
    c.nodes[PFFSTATS_NODE_VISIBLE].v[PFFSTATS_N_TOTAL] = 9;
    c.nodes[PFFSTATS_NODE_VISIBLE].v[PFFSTATS_N_LSOURCES] = 2;
    c.cullTrav.v[PFFSTATS_N_DCS] = 4;
    c.cull[PFFSTATS_C_GSETS + PFFSTATS_R_REJECT] = 3;
    c.cull[PFFSTATS_C_SORTED] = 6;
    const std::string s = report(fs, PFFSTATS_DB | PFFSTATS_CULL);
    const char *lines[] = {
        "Database Stats:\n\tVisible nodes=9 groups=0 geodes=0 bboards=0\n\t\tswitches=0 LODs=0 (fade=0)\n\t\tSCSs=0 "
        "DCSs=0\n\t\tlayers=0 sequences=0 lsources=2\n\tEvaluated App nodes=0",
        "\tEvaluated Cull nodes=0",
        "Cull Hierarchy Stats:\n\tCull traversed nodes=0 groups=0 geodes=0 bboards=0\n\t\tswitches=0 LODs=0 "
        "(fade=0)\n\t\tSCSs=0 DCSs=4\n",
        "Cull Result Stats:\n\tNodes: total traversed=0 test=0 accept=0 reject=0 non-trivial=0\n"
        "\tGSets: total=0 test=0 accept=0 reject=3 non-trivial=0 sorted=6\n",
    };
    for (const char *l : lines)
        EXPECT_NE(s.find(l), std::string::npos) << l << "\n---\n" << s;
}

TEST(FrameStatsReport, ANullFileWritesToStandardError)
{
    Pipeline pipe;
    FStats fs;
    // With a null file, pf_write sends the same report to standard error.
    const std::string err = pftest::captureStderr([&] { fs->pf_write(0, 0, nullptr); });
    EXPECT_EQ(err, kRule + "***\n*** Current Frame Stats: \n*** ---------------------\nFrame = 0\n" + kRule + "\n");
}
