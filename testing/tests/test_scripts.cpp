// The scripts a newcomer runs, as real processes: whatever ends them, they
// leave nothing in the temporary folder and no process behind.
#include "pftest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Polls `done` for up to `seconds`.
template <typename F>
bool eventually(F done, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

off_t sizeOf(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

} // namespace

// Ctrl-C reaches the whole foreground group (the script, its command and
// the private server); TERM and HUP come the same way from a closing
// terminal or a job control. The server is stopped, its folder removed,
// and the script ends by the signal.
TEST(Scripts, AnInterruptedWithXvfbLeavesNothing)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        pftest::TempDir tmp, out;
        const std::string mark = out.path() + "/display";
        const std::string command = "echo $DISPLAY > '" + mark + "'; exec sleep 60";
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setpgid(0, 0);
            for (int s : {SIGINT, SIGTERM, SIGHUP})
                signal(s, SIG_DFL);
            unsetenv("DISPLAY");
            setenv("TMPDIR", tmp.path().c_str(), 1);
            execl("/bin/sh", "sh", PF_SCRIPTS "/with-xvfb", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        setpgid(pid, pid);
        // The command runs on the private display: the server's folder is
        // there.
        ASSERT_TRUE(eventually([&] { return sizeOf(mark) > 1; }));
        EXPECT_EQ(tmp.entries().size(), 1u);
        ASSERT_EQ(kill(-pid, sig), 0);
        EXPECT_EQ(pftest::waitBounded(pid, 30), 128 + sig);
        EXPECT_EQ(tmp.entries(), std::vector<std::string>{});
        // Nothing of the group is left, the server included.
        const bool gone = eventually([&] { return kill(-pid, 0) != 0 && errno == ESRCH; }, 10);
        EXPECT_TRUE(gone);
        if (!gone)
            kill(-pid, SIGKILL);
    }
}
