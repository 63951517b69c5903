// Every input kept for the segment-file harness goes through its body
// again, and so does the demo's course, which is one of its seeds.
#include "fuzzreplay.h"
#include "path_file_fuzz.h"
#include "pathtest.h"
#include "configtest.h"
#include "pftest.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using namespace pathtest;

namespace {

const std::string kHarbour = std::string(KS_DEMO_DATA) + "/harbour.seg";

void replayOne(const std::string &file, const std::vector<uint8_t> &bytes)
{
    int r = 0;
    const std::string err =
        pftest::captureStderr([&] { pftest::captureStdout([&] { r = pathFileFuzzOne(bytes.data(), bytes.size()); }); });
    EXPECT_EQ(r, 0);
    // A seed is a file read without a complaint.
    if (pftest::isSeed(file) || file == kHarbour) {
        EXPECT_EQ(err, "");
    }
}

TEST(PathFuzzCorpus, Replays)
{
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/path_file", replayOne);
    SCOPED_TRACE(kHarbour);
    replayOne(kHarbour, pftest::fileBytes(kHarbour));
}

void harbourCourse()
{
    startWithoutSystem();
    Owned p(ksNewPath());
    ASSERT_EQ(ksAddFile(p, kHarbour.c_str()), 0);
    const std::vector<ksPathSeg *> seg = segments(p);
    ASSERT_EQ(seg.size(), 8u);
    EXPECT_EQ(p->head->prev, seg.back()); // closed
    EXPECT_EQ(seg[2]->type, KS_PATH_ARC);  // the fillet, solved
    float lap = 0.0f;
    for (const ksPathSeg *s : seg)
        lap += s->length;
    // Three laps at a tenth of a second a frame: the launch stays in the
    // harbour and never stops for good.
    float last = 0.0f;
    for (int frame = 0; frame < 100000 && ksGetPathDistance(p) < 3 * lap; frame++) {
        Step s = follow(p, 0.1f);
        ASSERT_GE(s.result, last);
        last = s.result;
        EXPECT_GE(s.pos[0], -1.0f);
        EXPECT_LE(s.pos[0], 501.0f);
        EXPECT_GE(s.pos[1], -1.0f);
        EXPECT_LE(s.pos[1], 401.0f);
    }
    EXPECT_GE(ksGetPathDistance(p), 3 * lap);
    EXPECT_GT(ksGetPathSpeed(p), 0.0f);
}

// Without a toolkit clock the course's pauses take no time.
TEST(PathFuzzCorpus, HarbourCourseGoesRoundAndRound)
{
    EXPECT_TRUE(pftest::inFreshProgram(harbourCourse));
}

} // namespace
