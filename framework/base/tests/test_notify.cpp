/*
 * Checks what the notify routine prints to stdout and the process-wide settings it keeps. These
 * cover which message levels pass the current level, how that level is clamped, when the errno
 * text is added, when the fatal hook runs and where long messages are cut.
 */
#include "ksbase.h"
#include "kstest.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace {

using kstest::captureStdout;

class KsNotify : public ::testing::Test {
protected:
    // The notify level and the fatal hook are global, so each test puts back level 1 and no hook,
    // and a later test does not inherit them.
    void TearDown() override
    {
        ksNotifyLevel(1);
        ksFatalUserExit(nullptr);
    }
};

TEST_F(KsNotify, LevelAdmitsMessagesAtOrBelowIt)
{
    struct Case {
        int setting, level;
        const char *out;
    } cases[] = {
        {1, 2, ""},
        {2, 2, "=> warn  hello\n"},
        {5, 2, "=> warn  hello\n"},
        {1, 0, "=>  hello\n"},
        {5, 0, "=>  hello\n"},
        {1, 1, "=> fatal hello\n"},
        {3, 3, "=> note  hello\n"},
        {4, 4, "=> info  hello\n"},
        {5, 5, "=> debug hello\n"},
        {4, 5, ""},
        {5, 6, ""},
    };
    // Level 0 is printed even at setting 1. Level 6 is dropped at setting 5, the highest setting
    // the clamp allows.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << "/" << c.level);
        ksNotifyLevel(c.setting);
        EXPECT_EQ(captureStdout([&] { ksNotify(c.level, 0, "%s", "hello"); }), c.out);
    }
}

TEST_F(KsNotify, LevelIsClampedToOneToFive)
{
    for (auto [set, got] : {std::pair{9, 5}, {5, 5}, {3, 3}, {1, 1}, {0, 1}, {-3, 1}}) {
        ksNotifyLevel(set);
        EXPECT_EQ(ksGetNotifyLevel(), got) << set;
    }
}

TEST_F(KsNotify, OnlyErrnoFlagOneAddsTheSystemText)
{
    // The second argument picks the errno text: 1 appends the ENOENT message inside " ( … )",
    // while 0 and 2 leave it off.
    errno = ENOENT;
    EXPECT_EQ(captureStdout([] { ksNotify(1, 1, "open %s", "x"); }), "=> fatal open x ( No such file or directory )\n");
    errno = ENOENT;
    EXPECT_EQ(captureStdout([] { ksNotify(1, 2, "open %s", "x"); }), "=> fatal open x\n");
    errno = ENOENT;
    EXPECT_EQ(captureStdout([] { ksNotify(1, 0, "open %s", "x"); }), "=> fatal open x\n");
}

int hookCalls;
int hookArg;

TEST_F(KsNotify, FatalCallsTheHookWithMinusOne)
{
    // hookCalls is global and is zeroed first. The fatal sent before any hook is set must not
    // count.
    hookCalls = 0;
    captureStdout([] { ksNotify(1, 0, "no hook"); });
    ksFatalUserExit([](int v) {
        hookCalls++;
        hookArg = v;
    });
    std::string out = captureStdout([] { ksNotify(1, 0, "with hook"); });
    EXPECT_EQ(out, "=> fatal with hook\n");
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(hookArg, -1);
    // A level 2 warning does not call the hook, so the count stays at 1.
    captureStdout([] { ksNotify(2, 0, "a warning"); });
    EXPECT_EQ(hookCalls, 1);
}

// 2000 characters go in and 511 come out. The "=>  " prefix and the newline are added outside that
// limit.
TEST_F(KsNotify, LongMessagesAreCutAt511Characters)
{
    const std::string longText(2000, 'x');
    std::string out = captureStdout([&] { ksNotify(0, 0, "%s", longText.c_str()); });
    EXPECT_EQ(out, "=>  " + std::string(511, 'x') + "\n");
}

} // namespace
