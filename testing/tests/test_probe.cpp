// A test that runs another in a copy of the program must fail when the
// copy checked nothing: a renamed probe or one that skipped itself.
#include "pftest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

TEST(ProbeCopy, Passes)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "run by ProbeGuard";
    EXPECT_EQ(1 + 1, 2);
}

TEST(ProbeCopy, SkipsItself)
{
    GTEST_SKIP() << "checks nothing, in a copy or not";
}

TEST(ProbeCopy, EndsTheProgram)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "run by ProbeGuard";
    fflush(stdout);
    _exit(0);
}

TEST(ProbeCopy, Fails)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "run by ProbeGuard";
    ADD_FAILURE() << "meant to fail in the copy";
}

TEST(ProbeGuard, StatusSaysWhetherTheCopyRanAndPassedATest)
{
    struct Case {
        const char *filter;
        bool ok;
        int passed;
    };
    const Case cases[] = {
        {"ProbeCopy.Passes", true, 1},
        {"ProbeCopy.EndsTheProgram", true, 1},
        {"ProbeCopy.NoSuchTest", false, 0},
        {"ProbeCopy.SkipsItself", false, 0},
        {"ProbeCopy.Fails", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        const pftest::ProbeResult r = pftest::runSelf(c.filter, {});
        EXPECT_EQ(r.status == 0, c.ok) << r.status << "\n" << r.out << r.err;
        EXPECT_EQ(r.passed, c.passed);
    }
    EXPECT_EQ(pftest::runSelf("ProbeCopy.NoSuchTest", {}).status, pftest::kNoTestRan);
}

TEST(ProbeGuard, ReadsThePassedCount)
{
    EXPECT_EQ(pftest::testsPassed(""), 0);
    EXPECT_EQ(pftest::testsPassed("[  PASSED  ] 0 tests.\n"), 0);
    EXPECT_EQ(pftest::testsPassed("[  PASSED  ] 1 test.\n"), 1);
    EXPECT_EQ(pftest::testsPassed("[ RUN      ] a\n[  PASSED  ] 12 tests.\n[  SKIPPED ] 1 test"), 12);
    // Ended by the code under test inside the test: it ran.
    EXPECT_EQ(pftest::testsPassed("[ RUN      ] Exit.Probe\nbye\n"), 1);
    EXPECT_EQ(pftest::testsPassed("[ RUN      ] A.Probe\n[  SKIPPED ] A.Probe (0 ms)\n"), 0);
}

} // namespace
