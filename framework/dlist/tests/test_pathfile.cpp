// Segment files: what each line adds, and the message a bad line gets.
#include "pathtest.h"

#include "pftest.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

using namespace pathtest;

namespace {

// A segment file in a folder of its own, found by its bare name through
// PFPATH as a program would find it.
struct SegFile {
    // dir is declared before path, so it is built first and its folder exists when the constructor
    // reads dir.path(); on destruction PFPATH is restored before the folder goes.
    pftest::TempDir dir;
    pftest::ScopedEnv path{"PFPATH", nullptr};
    // The constructor's initializer replaces path's default member initializer, so PFPATH names
    // the folder for as long as the SegFile lives.
    explicit SegFile(const std::string &text) : path("PFPATH", dir.path().c_str())
    {
        // The unnamed ofstream is destroyed at the end of this statement, which flushes and closes
        // the file before ksAddFile opens it.
        std::ofstream(dir.path() + "/course.seg") << text;
    }
};

// result is ksAddFile's return value, err is everything it wrote to stderr, and types lists the
// path's segment types in list order.
struct Read {
    int result;
    std::string err;
    std::vector<int> types;
};

// The file and the PFPATH setting last only for this call; the segments stay in p, which the
// caller owns.
Read readFile(const std::string &text, ksPath *p)
{
    SegFile f(text);
    // Value-initializing sets result to 0 before the capture assigns it.
    Read r{};
    r.err = pftest::captureStderr([&] { r.result = ksAddFile(p, "course.seg"); });
    for (ksPathSeg *s : segments(p))
        r.types.push_back(s->type);
    return r;
}

TEST(SegmentFile, EachLineAddsItsSegmentOrIsReported)
{
    // The numbers sit between two runs of 400 spaces, so the line is over 800 characters long and
    // must still parse as one line segment.
    const std::string longLine = "line" + std::string(400, ' ') + "0 0 0 0 5 0" + std::string(400, ' ') + "\n";
    // Each case gives the file text, the exact stderr expected, and the segment types in order. A
    // "fillet" between two lines adds an arc, a bad line adds nothing, and "close" adds no segment
    // of its own.
    struct Case {
        const char *name;
        std::string text;
        std::string err;
        std::vector<int> types;
    } cases[] = {
        {"comment after the numbers", "line 0 0 0 1 1 1 # c\n", "", {KS_PATH_LINE}},
        {"every keyword",
         "speed 5 1\nline 0 0 0 0 10 0\nfillet 2\nline 0 10 0 10 10 0\narc 10 20 0 10 180 -90\ndelay 2\n",
         "",
         {KS_PATH_SPEED, KS_PATH_LINE, KS_PATH_ARC, KS_PATH_LINE, KS_PATH_ARC, KS_PATH_DELAY}},
        {"extra numbers ignored", "speed 1 2 3 4 five\n", "", {KS_PATH_SPEED}},
        {"blank and comment lines", "\n   \t\n# all comment\n\r\nline 0 0 0 0 1 0\r\n", "", {KS_PATH_LINE}},
        {"a line longer than any buffer", longLine, "", {KS_PATH_LINE}},
        {"last line without newline", "delay 3", "", {KS_PATH_DELAY}},
        {"three numbers", "line 0 0 0\n", "ERROR: bad line definition in segment file\n", {}},
        {"short arc", "arc 0 0 0 10 0\n", "ERROR: bad arc definition in segment file\n", {}},
        {"fillet without radius", "fillet\n", "ERROR: bad fillet definition in segment file\n", {}},
        {"speed without rate", "speed 4\n", "ERROR: bad speed definition in segment file\n", {}},
        {"delay without seconds", "delay # 2\n", "ERROR: bad delay definition in segment file\n", {}},
        {"word among the numbers", "line 0 0 x 1 1 1\n", "ERROR: bad line definition in segment file\n", {}},
        {"infinity", "line 0 0 0 1 inf 1\n", "ERROR: bad line definition in segment file\n", {}},
        {"not a number", "fillet nan\n", "ERROR: bad fillet definition in segment file\n", {}},
        {"beyond float range", "delay 1e39\n", "ERROR: bad delay definition in segment file\n", {}},
        {"capital keyword", "Line 0 0 0 1 1 1\n", "ERROR: unknown keyword in segment file (Line)\n", {}},
        {"reading goes on after a bad line", "bend 1\nline 0 0 0 0 1 0\n",
         "ERROR: unknown keyword in segment file (bend)\n", {KS_PATH_LINE}},
        {"segments after close", "line 0 0 0 0 1 0\nclose\nline 0 1 0 0 2 0\nspeed 1 1\nclose\n",
         "ERROR: cannot add to a closed path\nERROR: cannot add to a closed path\n", {KS_PATH_LINE}},
    };
    // Every case expects 0, even when lines are reported, so a bad line is reported without
    // failing the whole file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Owned p(ksNewPath());
        Read r = readFile(c.text, p);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.types, c.types);
    }
}

TEST(SegmentFile, ValuesReachTheirSegments)
{
    Owned p(ksNewPath());
    // The line runs from (1,2,3) to (4,6,3): dx 3, dy 4, so its length is 5. Four lines give three
    // segments, because "close" adds none.
    Read r = readFile("line 1 2 3 4 6 3 # right then\nspeed 7.5 -0.25\narc 1 2 3 4 30 -45\nclose\n", p);
    // ASSERT stops the test before s is indexed if fewer than three segments were read.
    ASSERT_EQ(r.types.size(), 3u);
    EXPECT_EQ(r.err, "");
    const std::vector<ksPathSeg *> s = segments(p);
    EXPECT_EQ(s[0]->start[0], 1.0f);
    EXPECT_EQ(s[0]->end[1], 6.0f);
    EXPECT_EQ(s[0]->length, 5.0f);
    EXPECT_EQ(s[1]->desired, 7.5f);
    EXPECT_EQ(s[1]->rate, -0.25f);
    EXPECT_EQ(s[2]->centre[2], 3.0f);
    EXPECT_EQ(s[2]->radius, 4.0f);
    EXPECT_EQ(s[2]->startAngle, 30.0f);
    EXPECT_EQ(s[2]->sweep, -45.0f);
    EXPECT_EQ(p->head->prev, s[2]); // "close" made a ring
}

TEST(SegmentFile, MissingFileIsReported)
{
    Owned p(ksNewPath());
    pftest::TempDir dir;
    pftest::ScopedEnv path("PFPATH", dir.path().c_str());
    int result = 0;
    // The folder on PFPATH is empty, so the name cannot be resolved.
    const std::string err = pftest::captureStderr([&] { result = ksAddFile(p, "nowhere.seg"); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err, "ERROR: unable to find file \"nowhere.seg\"\n");
    // A file that cannot be found leaves the path with no segments.
    EXPECT_EQ(p->head, nullptr);
}

} // namespace
