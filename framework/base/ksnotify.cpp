// The framework's levelled messages on standard output.
#include "ksbase.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
int notifyLevel = 1;
void (*fatalHook)(int);

const char *const levelWords[] = {"", "fatal", "warn ", "note ", "info ", "debug", "sys  "};
} // namespace

int ksNotify(int level, int errnoFlag, const char *format, ...)
{
    const int savedErrno = errno;
    if (level <= notifyLevel) {
        // Longer messages are cut rather than written past the buffer.
        char msg[512];
        va_list ap;
        va_start(ap, format);
        vsnprintf(msg, sizeof msg, format ? format : "", ap);
        va_end(ap);
        const char *word = (level >= 0 && level <= 6) ? levelWords[level] : "";
        if (errnoFlag == 1)
            printf("=> %s %s ( %s )\n", word, msg, strerror(savedErrno));
        else
            printf("=> %s %s\n", word, msg);
        // Forked processes share the output; a line must not sit in a
        // buffer that a later fork copies.
        fflush(stdout);
    }
    if (level == KS_NFY_FATAL && fatalHook)
        fatalHook(-1);
    errno = savedErrno;
    return 0;
}

int ksNotifyLevel(int level)
{
    if (level > KS_NFY_DEBUG)
        level = KS_NFY_DEBUG;
    if (level < KS_NFY_FATAL)
        level = KS_NFY_FATAL;
    notifyLevel = level;
    return 0;
}

int ksGetNotifyLevel(void)
{
    return notifyLevel;
}

void ksFatalUserExit(void (*fn)(int))
{
    fatalHook = fn;
}

int _ksInitNotify(void)
{
    return 0;
}
