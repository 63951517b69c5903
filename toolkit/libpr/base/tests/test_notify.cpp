/*
 * Tests the notification layer: the built-in stderr handler's prefix layout, level filtering and
 * clamping, fatal exit, message truncation, the tie between level 6 and floating-point trapping,
 * and the PFNFYLEVEL environment override. Most cases go through printed(), which installs the
 * default handler at a chosen level, captures stderr and then puts back the previous handler and
 * level, so the process-wide notify state does not leak between tests. Tests that may end the
 * process run in a child through pftest::runInChild. Tests that must see the first use of the
 * environment start the binary again through pftest::runSelf.
 */
#include "prbase.h"
#include "pftest.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

// Every call of the floating-point configuration, wherever it comes from:
// the test program is linked with pfFPConfig wrapped, so that a test can
// count calls whose effect a second call would hide.
static std::vector<std::pair<int, float>> fpConfigCalls;
extern "C" void __real__Z10pfFPConfigif(int which, float value);
// Records the call and then forwards it to the real function, so fpConfigCalls lists every
// configuration even when a later call restores the earlier value. Nothing here clears the vector,
// so a test must clear it before it counts.
extern "C" void __wrap__Z10pfFPConfigif(int which, float value)
{
    fpConfigCalls.emplace_back(which, value);
    __real__Z10pfFPConfigif(which, value);
}

namespace {

// Right-pads to 31 characters, the field width of the default handler's prefix. "PF" gains 29
// spaces, and a prefix of 31 or more characters comes back unchanged.
std::string pad31(const std::string &prefix)
{
    return prefix + std::string(prefix.size() < 31 ? 31 - prefix.size() : 0, ' ');
}

// Runs `fn` at a known level with the built-in handler and returns stderr.
std::string printed(int level, void (*fn)())
{
    pfNotifyFuncType old = pfGetNotifyHandler();
    int oldLevel = pfGetNotifyLevel();
    pfNotifyHandler(pfDefaultNotifyHandler);
    pfNotifyLevel(level);
    std::string out = pftest::captureStderr(fn);
    pfNotifyLevel(oldLevel);
    pfNotifyHandler(old);
    return out;
}

TEST(Notify, DefaultHandlerPrefixesArePaddedTo31Columns)
{
    struct Case {
        void (*fn)();
        std::string expected;
    };
    // Each case sets errno itself, because the handler prints a nonzero errno in parentheses after
    // the code word. Codes 0 and 11 print as Unknown and code -1 leaves only "PF". A text that
    // already ends in a newline gets no second one, and a null format prints an empty line.
    const Case cases[] = {
        {[] { errno = 0; pfNotify(2, 1, "abc"); }, pad31("PF Warning/Usage:") + "abc\n"},
        {[] { errno = 2; pfNotify(2, 1, "abc"); }, pad31("PF Warning/Usage(2):") + "abc\n"},
        {[] { errno = 0; pfNotify(2, -1, "x"); }, pad31("PF") + "x\n"},
        {[] { errno = 0; pfNotify(2, 0, "x"); }, pad31("PF Warning/Unknown:") + "x\n"},
        {[] { errno = 0; pfNotify(2, 11, "x"); }, pad31("PF Warning/Unknown:") + "x\n"},
        {[] { errno = 0; pfNotify(3, 5, "x"); }, pad31("PF Notice:") + "x\n"},
        {[] { errno = 0; pfNotify(5, 10, "x"); }, pad31("PF Debug/FP Underflow:") + "x\n"},
        {[] { errno = 0; pfNotify(2, 1, "ends\n"); }, pad31("PF Warning/Usage:") + "ends\n"},
        {[] { errno = 0; pfNotify(2, 1, nullptr); }, pad31("PF Warning/Usage:") + "\n"},
        {[] { errno = 0; pfNotify(2, 1, "%s=%d", "n", 7); }, pad31("PF Warning/Usage:") + "n=7\n"},
        // A prefix longer than the field is not cut.
        {[] { errno = 0; pfNotify(6, 8, "x"); }, "PF FP Debug/FP Divide by 0:    x\n"},
    };
    // Level 6 lets every severity in the table through the filter.
    for (const auto &c : cases)
        EXPECT_EQ(printed(6, c.fn), c.expected);
}

TEST(Notify, ErrorNumberIsClearedAfterEachMessage)
{
    // errno 2 shows only on the first message: the handler resets errno to 0 after printing, as
    // the second prefix and the final check confirm.
    std::string out = printed(3, [] {
        errno = 2;
        pfNotify(2, 1, "first");
        pfNotify(2, 1, "second");
    });
    EXPECT_EQ(out, pad31("PF Warning/Usage(2):") + "first\n" + pad31("PF Warning/Usage:") + "second\n");
    EXPECT_EQ(errno, 0);
}

TEST(Notify, LevelFiltersBySeverity)
{
    // At level 2 only severities numbered 2 or lower print, so notice (3) and debug (5) are
    // dropped while print (0) passes.
    std::string out = printed(2, [] {
        errno = 0;
        pfNotify(3, 1, "notice");
        pfNotify(2, 1, "warning");
        pfNotify(0, 1, "print");
        pfNotify(5, 1, "debug");
    });
    EXPECT_EQ(out, pad31("PF Warning/Usage:") + "warning\n" + pad31("PF Print/Usage:") + "print\n");
}

TEST(Notify, LevelIsClampedAndUnknownSeveritiesPrintSafely)
{
    int old = pfGetNotifyLevel();
    // Levels are clamped to 1..6: 0 reads back as 1 and 42 as 6.
    pfNotifyLevel(0);
    EXPECT_EQ(pfGetNotifyLevel(), 1);
    pfNotifyLevel(42);
    EXPECT_EQ(pfGetNotifyLevel(), 6);
    pfNotifyLevel(old);
    // Severity -3 has no name of its own and prints with the word Unknown.
    EXPECT_EQ(printed(5, [] { errno = 0; pfNotify(-3, 1, "odd"); }), pad31("PF Unknown/Usage:") + "odd\n");
}

TEST(Notify, FatalEndsTheProgramWithStatus255)
{
    // Severity 1 with the default handler ends the process, so it runs in a child and the exit
    // status 255 is checked.
    int status = pftest::runInChild([] {
        pfNotifyHandler(pfDefaultNotifyHandler);
        pftest::captureStderr([] { pfNotify(1, 2, "going down"); });
    });
    EXPECT_EQ(status, 255);
}

TEST(Notify, WithoutAHandlerFatalReturns)
{
    // With no handler the fatal message is dropped and pfNotify returns, so reaching _exit(7) is
    // what proves the return.
    int status = pftest::runInChild([] {
        pfNotifyHandler(nullptr);
        pfNotify(1, 2, "dropped");
        _exit(7);
    });
    EXPECT_EQ(status, 7);
}

TEST(Notify, HandlerReceivesSeverityCodeAndFormattedText)
{
    // cap records each message handed to the handler while it exists, with the text already
    // formatted printf-style.
    pftest::NotifyCapture cap;
    pfNotify(4, 3, "%d-%s", 12, "x");
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].severity, 4);
    EXPECT_EQ(cap.messages()[0].code, 3);
    EXPECT_EQ(cap.messages()[0].text, "12-x");
}

TEST(Notify, LongMessagesAreTruncatedNotOverflowed)
{
    pftest::NotifyCapture cap;
    // Ten thousand characters arrive cut to 4095, one less than 4096, and nothing overruns.
    std::string big(10000, 'q');
    pfNotify(2, 1, "%s", big.c_str());
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].text, std::string(4095, 'q'));
}

TEST(Notify, LevelSixSwitchesFloatingPointTrappingOnAndOff)
{
    // Runs in a child because trapping changes process-wide floating-point state. Entering level 6
    // turns trapping on with one call, dropping below 6 turns it off with one call, and staying at
    // 6 or moving between lower levels makes no call. Exit codes 1 to 4 name the failing step.
    int status = pftest::runInChild([] {
        using Calls = std::vector<std::pair<int, float>>;
        const Calls on = {{PFFP_TRAP_FPES, 1.0f}};
        const Calls onOff = {{PFFP_TRAP_FPES, 1.0f}, {PFFP_TRAP_FPES, 0.0f}};
        fpConfigCalls.clear();
        pfNotifyLevel(6);
        if (pfGetFPConfig(PFFP_TRAP_FPES) != 1.0f || fpConfigCalls != on)
            _exit(1);
        // Already at 6: trapping is not configured again.
        pfNotifyLevel(6);
        if (fpConfigCalls != on)
            _exit(2);
        pfNotifyLevel(5);
        if (pfGetFPConfig(PFFP_TRAP_FPES) != 0.0f || fpConfigCalls != onOff)
            _exit(3);
        pfNotifyLevel(4);
        if (fpConfigCalls != onOff)
            _exit(4);
    });
    EXPECT_EQ(status, 0);
}

// Runs in a separate process started with PFNFYLEVEL set: the environment is
// read once per process, at the first message or level call.
TEST(NotifyProbe, EnvironmentLevel)
{
    // Skipped in a normal run; runSelf starts the binary again naming this test, and there
    // pftest::inProbe() is true.
    if (!pftest::inProbe())
        GTEST_SKIP() << "runs only as a probe";
    printf("level=%d\n", pfGetNotifyLevel());
    // Once the environment has set the level, a program request for level 1 leaves it unchanged,
    // which the "after=" line shows.
    pfNotifyLevel(1);
    printf("after=%d\n", pfGetNotifyLevel());
}

TEST(Notify, EnvironmentVariableWinsOverTheProgram)
{
    struct Case {
        const char *value;
        int level;
        bool noticeShown;
        const char *word;
    };
    // A hex prefix is accepted ("0x5" gives 5), and values are clamped as program-set levels are
    // (9 gives 6, 0 gives 1). The announcing notice has Notice severity, so it prints only when
    // the resulting level is at least 3, which is why the "0" case shows none.
    const Case cases[] = {
        {"4", 4, true, "Info"},
        {"0x5", 5, true, "Debug"},
        {"9", 6, true, "FP Debug"},
        {"0", 1, false, "Fatal"},
    };
    for (const auto &c : cases) {
        auto r = pftest::runSelf("NotifyProbe.EnvironmentLevel", {{"PFNFYLEVEL", c.value}});
        EXPECT_EQ(r.status, 0) << c.value;
        EXPECT_NE(r.out.find("level=" + std::to_string(c.level) + "\n"), std::string::npos) << c.value;
        EXPECT_NE(r.out.find("after=" + std::to_string(c.level) + "\n"), std::string::npos) << c.value;
        // For "4" the expected line reads "level Info (4) set by environment variable PFNFYLEVEL"
        // after the padded prefix.
        std::string notice = pad31("PF Notice:") + "level " + c.word + " (" + std::to_string(c.level) +
                             ") set by environment variable PFNFYLEVEL\n";
        EXPECT_EQ(r.err.find(notice) != std::string::npos, c.noticeShown) << c.value << "\n" << r.err;
    }
}

} // namespace
