// The start marks a benchmark reads from a program's standard error: one
// line a mark, on the machine's monotonic clock, only when asked for. Each
// case runs in a forked child, as the environment is read once a process.
#include "monoclock.h"

#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a child writes on standard error when it marks "first" and
// "second", with or without PL_START_MARKS; the clock read just before and
// just after, in the parent's terms.
struct Marked {
    std::string text;
    uint64_t before = 0, after = 0;
};

Marked markInChild(bool asked)
{
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    Marked m;
    m.before = plMonotonicNs();
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], 2);
        if (asked)
            setenv("PL_START_MARKS", "1", 1);
        else
            unsetenv("PL_START_MARKS");
        plStartMark("first");
        plStartMark("second");
        _exit(0);
    }
    close(out[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        m.text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    m.after = plMonotonicNs();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return m;
}

TEST(StartMark, OneLineAMarkOnTheMonotonicClockWhenAsked)
{
    const Marked m = markInChild(true);
    const std::string names[] = {"first", "second"};
    size_t at = 0;
    uint64_t last = m.before;
    for (const std::string &name : names) {
        const std::string head = "start-mark " + name + " ";
        ASSERT_EQ(m.text.compare(at, head.size(), head), 0) << m.text;
        size_t end = m.text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << m.text;
        const uint64_t ns = strtoull(m.text.c_str() + at + head.size(), nullptr, 10);
        EXPECT_GE(ns, last) << "a mark before the one it follows, or off the parent's clock";
        EXPECT_LE(ns, m.after);
        last = ns;
        at = end + 1;
    }
    EXPECT_EQ(at, m.text.size()) << m.text;
}

TEST(StartMark, NothingWithoutTheEnvironmentVariable)
{
    EXPECT_EQ(markInChild(false).text, "");
}

} // namespace
