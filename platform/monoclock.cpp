#include "monoclock.h"

#include <ctime>

uint64_t plMonotonicNs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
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
