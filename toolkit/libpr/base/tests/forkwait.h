// Forked children that may hang: the test waits a bounded time and fails
// instead of hanging with them.
//
// - runInChildBounded(fn, seconds) forks, waits at most that long and kills a
//   child that hangs (-1), so a test of what a fork inherits fails instead of
//   hanging.
#ifndef PF_TEST_FORKWAIT_H
#define PF_TEST_FORKWAIT_H

#include <cerrno>
#include <csignal>
#include <ctime>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace pftest {

// Runs `fn` in a forked child, which exits 0 when it returns. The result is
// the child's exit status, 128 + signal when it was killed, or -1 when it
// had not ended after `seconds` (it is killed then).
inline int runInChildBounded(const std::function<void()> &fn, int seconds = 30)
{
    pid_t pid = fork();
    if (pid == 0) {
        fn();
        _exit(0);
    }
    if (pid < 0)
        return -2;
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r == -1 && errno != EINTR)
            return -2;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= seconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        struct timespec nap = {0, 2 * 1000 * 1000};
        nanosleep(&nap, nullptr);
    }
}

} // namespace pftest

#endif
