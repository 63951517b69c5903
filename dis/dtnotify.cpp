/*
 * Formats messages printf-style and hands the text to one replaceable writer. DtNotifyLevel
 * decides which message functions print, and the fatal ones end the process after printing.
 */
#include "dtnotify.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int DtNotifyLevel = 2;
int DtNetDebugOn = 0;
int DtSmoothDebugOn = 0;
int DtSmoothZDebugOn = 0;
int DtOutboundThresholdDebugOn = 0;

namespace {

void defaultWriter(int stream, const char *text, size_t n)
{
    FILE *f = stream == DtStderr ? stderr : stdout;
    // Standard output is left buffered; only standard error is flushed after each write.
    fwrite(text, 1, n, f);
    // Messages and dumps interleave on a terminal as they were made.
    if (stream == DtStderr)
        fflush(f);
}

DtWriterFcn writer = defaultWriter;

void vprint(int stream, const char *format, va_list ap)
{
    char local[1024];
    va_list again;
    // The first vsnprintf uses up ap, so a copy is kept for a second pass.
    va_copy(again, ap);
    int n = vsnprintf(local, sizeof local, format, ap);
    // A formatting error writes nothing.
    if (n < 0) {
        va_end(again);
        return;
    }
    // vsnprintf answers the full length: a 1500-character message gives 1500, does not fit in
    // 1024, and is formatted again into a string of 1501 bytes.
    if (static_cast<size_t>(n) < sizeof local) {
        writer(stream, local, static_cast<size_t>(n));
    } else {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        vsnprintf(&big[0], big.size(), format, again);
        // The writer gets exactly n bytes, without the terminating null.
        writer(stream, big.data(), static_cast<size_t>(n));
    }
    va_end(again);
}

void write(int stream, const char *text) { writer(stream, text, strlen(text)); }

} // namespace

DtWriterFcn DtSetWriter(DtWriterFcn w)
{
    DtWriterFcn old = writer;
    writer = w ? w : defaultWriter;
    return old;
}

void DtPrintf(int stream, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vprint(stream, format, ap);
    va_end(ap);
}

void DtAbort()
{
    fflush(stdout);
    fflush(stderr);
    exit(-1);
}

void DtFatalError(const char *format, ...)
{
    if (DtNotifyLevel >= 0) {
        // The prefix, the message and the newline reach the writer as three separate calls.
        write(DtStderr, "**FATAL ERROR**: ");
        va_list ap;
        va_start(ap, format);
        vprint(DtStderr, format, ap);
        va_end(ap);
        write(DtStderr, "\n");
    }
    DtAbort();
}

void DtFatalPerror(const char *format, ...)
{
    // errno is saved before any output, since writing can change it.
    int err = errno;
    if (DtNotifyLevel >= 0) {
        write(DtStderr, "**FATAL ERROR**: ");
        va_list ap;
        va_start(ap, format);
        vprint(DtStderr, format, ap);
        va_end(ap);
        DtPrintf(DtStderr, ": %s\n", strerror(err));
    }
    DtAbort();
}

void DtWarnPerror(const char *format, ...)
{
    int err = errno;
    if (DtNotifyLevel < 1)
        return;
    va_list ap;
    va_start(ap, format);
    vprint(DtStderr, format, ap);
    va_end(ap);
    DtPrintf(DtStderr, ": %s\n", strerror(err));
}

void DtWarn(const char *format, ...)
{
    if (DtNotifyLevel < 1)
        return;
    va_list ap;
    va_start(ap, format);
    vprint(DtStderr, format, ap);
    va_end(ap);
}

void DtInfo(const char *format, ...)
{
    if (DtNotifyLevel < 2)
        return;
    va_list ap;
    va_start(ap, format);
    vprint(DtStdout, format, ap);
    va_end(ap);
}
