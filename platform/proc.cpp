#include "proc.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace {
#ifndef PIDFD_THREAD
#define PIDFD_THREAD O_EXCL
#endif

int pidfdOpen(pid_t pid, unsigned flags)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, flags));
#else
    (void)pid;
    (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

// The state letter of /proc/PID/stat, for systems without process handles.
int aliveByProc(pid_t pid)
{
    if (kill(pid, 0) == -1 && errno != EPERM)
        return 0;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE *f = fopen(path, "r");
    if (!f)
        return 0;
    char buf[512];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    // The state letter follows the command name, which is in parentheses
    // and may itself contain them.
    const char *close = strrchr(buf, ')');
    if (!close || close[1] != ' ')
        return 1;
    char state = close[2];
    return state != 'Z' && state != 'X';
}
} // namespace

int plProcessHandle(pid_t pid)
{
    if (pid <= 0) {
        errno = ESRCH;
        return -1;
    }
    return pidfdOpen(pid, 0);
}

int plProcessHandleEnded(int handle)
{
    if (handle < 0)
        return -1;
    struct pollfd p = {handle, POLLIN, 0};
    int r;
    while ((r = poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    if (r < 0 || (p.revents & POLLNVAL))
        return -1;
    return (p.revents & (POLLIN | POLLHUP)) ? 1 : 0;
}

int plEndedProcesses(const int *handles, int n, unsigned char *ended)
{
    struct pollfd fixed[64];
    std::vector<struct pollfd> more;
    struct pollfd *p = fixed;
    if (n > 64) {
        more.resize(static_cast<size_t>(n));
        p = more.data();
    }
    for (int i = 0; i < n; i++) {
        p[i] = {handles[i], POLLIN, 0};
        ended[i] = 0;
    }
    int r;
    while ((r = poll(p, static_cast<nfds_t>(n), 0)) < 0 && errno == EINTR) {
    }
    int count = 0;
    for (int i = 0; r > 0 && i < n; i++)
        if (handles[i] >= 0 && (p[i].revents & (POLLIN | POLLHUP))) {
            ended[i] = 1;
            count++;
        }
    return count;
}

int plProcessAlive(pid_t pid)
{
    if (pid <= 0)
        return 0;
    int fd = pidfdOpen(pid, 0);
    // Not the first thread of a process: a thread of one (a lock holder).
    if (fd < 0 && errno == EINVAL)
        fd = pidfdOpen(pid, PIDFD_THREAD);
    if (fd >= 0) {
        const int ended = plProcessHandleEnded(fd);
        close(fd);
        return ended == 0;
    }
    if (errno == ESRCH)
        return 0;
    return aliveByProc(pid);
}

void plBackoff(int step)
{
    if (step < 64) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    } else if (step < 256) {
        sched_yield();
    } else {
        struct timespec ts = {0, 50 * 1000};
        nanosleep(&ts, nullptr);
    }
}

namespace {
pid_t selfPid;
[[maybe_unused]] const int selfPidForkHandler = pthread_atfork(nullptr, nullptr, [] { selfPid = 0; });
} // namespace

pid_t plSelfPid(void)
{
    if (!selfPid)
        selfPid = getpid();
    return selfPid;
}

int plBindProcessor(int cpu)
{
    if (cpu < 0) {
        errno = EINVAL;
        return -1;
    }
    // Read once per process: a forked child starts from what it inherited,
    // and a later binding chooses again from the first set, not from the
    // one processor an earlier binding left.
    static pid_t readBy = 0;
    static cpu_set_t given;
    if (readBy != plSelfPid()) {
        CPU_ZERO(&given);
        if (sched_getaffinity(0, sizeof given, &given) != 0)
            return -1;
        readBy = plSelfPid();
    }
    const int n = CPU_COUNT(&given);
    if (n == 0) {
        errno = EINVAL;
        return -1;
    }
    int chosen = -1;
    if (cpu < CPU_SETSIZE && CPU_ISSET(cpu, &given)) {
        chosen = cpu;
    } else {
        for (int c = 0, k = cpu % n; c < CPU_SETSIZE; c++)
            if (CPU_ISSET(c, &given) && k-- == 0) {
                chosen = c;
                break;
            }
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(chosen, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0)
        return -1;
    return chosen;
}

pid_t plForkChild(void)
{
    fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGHUP);
        // The parent may have ended between the fork and the request, which
        // then never fires.
        if (getppid() != parent)
            _exit(0);
    }
    return pid;
}

void plExitChild(int status)
{
    fflush(nullptr);
    _exit(status);
}
