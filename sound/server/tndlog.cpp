/*
 * Formats one log line and sends it either to a test hook or to syslog, plus the file named by
 * TND_LOG if it is set and not empty. Error lines also go to stderr while tndEchoErrors is set.
 * tndInfo writes to stderr only when verbose. Every exit path restores errno.
 */
#include "tndlog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int tndVerbose = 0;
int tndEchoErrors = 0;

static tndLogHookFunc gHook = nullptr;

void tndOpenLog(int beforeDaemon)
{
    // Closing first lets a later call, after the daemon step, drop LOG_PERROR.
    closelog();
    openlog("tnd", beforeDaemon ? (LOG_PID | LOG_PERROR) : LOG_PID, LOG_USER);
}

void tndSetLogHook(tndLogHookFunc fn)
{
    gHook = fn;
}

void tndLog(int priority, const char *fmt, ...)
{
    const int saved = errno;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    // Restored just before formatting so that a "%m" in fmt names the caller's errno.
    errno = saved;
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);

    if (tndEchoErrors && priority <= LOG_ERR) {
        fprintf(stderr, "ERROR tnd: %s\n", text);
        fflush(stderr);
    }
    // The hook takes the place of syslog and the file, but the stderr echo above still runs.
    if (gHook) {
        gHook(priority, text);
        errno = saved;
        return;
    }
    syslog(priority, "%s", text);
    if (const char *path = getenv("TND_LOG")) {
        if (*path) {
            // Opened per line: the daemon step closes every descriptor, and
            // one write per line keeps lines of several processes whole.
            int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) {
                char line[1100];
                int n = snprintf(line, sizeof line, "tnd[%d]: %s\n", static_cast<int>(getpid()), text);
                // snprintf returns the untruncated length, so an over-long line is clamped to 1099
                // bytes and loses its newline.
                if (n > static_cast<int>(sizeof line) - 1)
                    n = static_cast<int>(sizeof line) - 1;
                (void)!write(fd, line, static_cast<size_t>(n));
                close(fd);
            }
        }
    }
    errno = saved;
}

void tndInfo(const char *fmt, ...)
{
    if (!tndVerbose)
        return;
    const int saved = errno;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    fputs(text, stderr);
    fflush(stderr);
    errno = saved;
}
