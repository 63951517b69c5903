/*
 * Reads the machine's monotonic clock and returns it as nanoseconds, as microseconds, or as whole
 * seconds plus microseconds. plStartMark stamps a named moment with that clock on standard error,
 * but only when an environment variable enables it.
 */
#include "monoclock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

uint64_t plMonotonicNs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, tv_sec 2 and tv_nsec 500 give 2000000500.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t plMonotonicUs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void plMonotonicSecUsec(int32_t *sec, int32_t *usec)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds since boot fit 32 bits for 68 years of uptime.
    *sec = static_cast<int32_t>(ts.tv_sec);
    *usec = static_cast<int32_t>(ts.tv_nsec / 1000);
}

void plStartMark(const char *what)
{
    // The static is set on the first call only, so changing the variable later has no effect.
    static const bool marking = getenv("PL_START_MARKS") != nullptr;
    if (!marking)
        return;
    char line[128];
    // snprintf returns the length it needed, which can exceed 128 for a long name; the write below
    // is capped at the 127 characters actually stored.
    const int n = snprintf(line, sizeof line, "start-mark %s %llu\n", what,
                           static_cast<unsigned long long>(plMonotonicNs()));
    // One write: the line does not interleave with other processes' output.
    if (n > 0 && write(2, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1) < 0)
        return;
}
