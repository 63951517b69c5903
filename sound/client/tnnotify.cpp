// Levelled messages on standard output.
#include "tnlocal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
int notifyLevel = TN_FATAL;
tnNotifyHookFunc hook;

const char *const levelWords[] = {"", "fatal", "warn ", "note ", "info ", "debug"};
} // namespace

void tnNotify(int level, int errnoFlag, const char *format, ...)
{
    const int savedErrno = errno;
    if (level > notifyLevel && !hook)
        return;
    // Longer messages are cut rather than written past the buffer.
    char msg[1024] = "";
    if (format) {
        va_list ap;
        va_start(ap, format);
        vsnprintf(msg, sizeof msg, format, ap);
        va_end(ap);
    }
    if (hook)
        hook(level, msg);
    if (level <= notifyLevel) {
        const char *word = (level >= 0 && level <= TN_DEBUG) ? levelWords[level] : "";
        if (errnoFlag == 1)
            printf("=> %s %s ( %s )\n", word, msg, strerror(savedErrno));
        else
            printf("=> %s %s\n", word, msg);
        // The imaging process shares the stream; no line may wait in a
        // buffer that a fork copies.
        fflush(stdout);
    }
    errno = savedErrno;
}

void tnNotifyLevel(int level)
{
    notifyLevel = level < TN_FATAL ? TN_FATAL : (level > TN_DEBUG ? TN_DEBUG : level);
}

int tnGetNotifyLevel(void)
{
    return notifyLevel;
}

void _tnSetNotifyHook(tnNotifyHookFunc fn)
{
    hook = fn;
}
