#include "proc.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

int plProcessAlive(pid_t pid)
{
    if (pid <= 0)
        return 0;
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
