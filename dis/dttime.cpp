/*
 * Keeps the library's clocks in file-level state that every call shares. DtTimeInit must come
 * first: it sets the monotonic start that elapsed time counts from and resets the scaled clock.
 * The simulation time is only what the application last set, and each set also snapshots the
 * elapsed real time. Time stamps keep only the fraction of the hour; clock-time records add the
 * signed whole hours.
 */
#include "dttime.h"

#include "dtnotify.h"
#include "endian.h"

#include <cmath>

namespace {

// Every reading goes through this pointer, which DtSetClockSource replaces.
DtClockFcn source = clock_gettime;

double simTime = 0;
int setCount = 0;
double approxElapsed = 0;
struct timespec start = {0, 0};
double timeScale = 1.0;
struct timespec scaledRef = {0, 0};
double scaledValue = 0;

const double kTwo31 = 2147483648.0;

struct timespec checkedNow(clockid_t clock)
{
    struct timespec ts = {0, 0};
    // Any answer other than 0 ends the process.
    int r = source(clock, &ts);
    if (r == -1)
        DtFatalPerror("Can't gettimeofday");
    if (r != 0)
        DtFatalPerror("Unknown return from gettimeofday");
    return ts;
}

double since(const struct timespec &now, const struct timespec &then)
{
    return static_cast<double>(now.tv_sec - then.tv_sec) + (now.tv_nsec - then.tv_nsec) * 1e-9;
}

// The fraction of the hour in [0, 1): negative and non-finite times have
// no place in a stamp, so they are folded rather than converted blindly.
double hourFraction(double seconds, double *wholeHours)
{
    if (!std::isfinite(seconds)) {
        *wholeHours = 0;
        return 0;
    }
    double hours = seconds * (1.0 / 3600.0);
    double whole = std::trunc(hours);
    double frac = hours - whole;
    // Example: −900 s gives hours −0.25, which becomes frac 0.75 with whole −1, that is 45 minutes
    // into the previous hour.
    if (frac < 0) {
        frac += 1.0;
        whole -= 1.0;
        // Adding 1 to a tiny negative fraction can round up to exactly 1.0, which is out of range.
        if (frac >= 1.0)
            frac = 0;
    }
    *wholeHours = whole;
    return frac;
}

uint32_t hourUnits(double frac)
{
    // A frac in [0, 1) gives 0 to 2^31 − 1, so the shift in the callers fits in 32 bits. Example:
    // 0.5 gives 1073741824.
    return static_cast<uint32_t>(frac * kTwo31);
}

} // namespace

DtClockFcn DtSetClockSource(DtClockFcn s)
{
    DtClockFcn old = source;
    source = s ? s : clock_gettime;
    return old;
}

void DtTimeInit()
{
    start = checkedNow(CLOCK_MONOTONIC);
    scaledRef = start;
    scaledValue = 0;
    DtSetSimTime(0);
    // setCount is reset after the set above, so DtIsSimTimeSet still complains until the
    // application sets a time itself.
    setCount = 0;
}

void DtSetSimTime(double seconds)
{
    setCount++;
    simTime = seconds;
    approxElapsed = DtGetElapsedRealTime();
}

double DtGetSimTime()
{
    return simTime;
}

void DtIsSimTimeSet()
{
    if (setCount == 0)
        DtPrintf(DtStderr, "\a\nUser error: DtSetSimTime was never called.\nWhen using "
                           "zivize2.0.6 or later, you must call DtSetSimTime once per frame\n");
}

double DtGetApproximateElapsedRealTime()
{
    return approxElapsed;
}

double DtGetElapsedRealTime()
{
    return since(checkedNow(CLOCK_MONOTONIC), start);
}

double DtTimeNow()
{
    return DtGetElapsedRealTime();
}

double DtAbsRealTime()
{
    struct timespec ts = {0, 0};
    source(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double DtGetTimeScale()
{
    return timeScale;
}

void DtSetTimeScale(double scale)
{
    timeScale = scale;
}

double DtGetScaledRealTime()
{
    struct timespec now = checkedNow(CLOCK_MONOTONIC);
    // Elapsed time is scaled from the last reading, so a new scale applies from that reading on.
    // Example: 3 s at scale 2 adds 6.
    scaledValue += since(now, scaledRef) * timeScale;
    scaledRef = now;
    return scaledValue;
}

void DtSetScaledRealTime(double value)
{
    scaledRef = checkedNow(CLOCK_MONOTONIC);
    scaledValue = value;
}

unsigned long DtMakeTimeStamp(double seconds, int absolute)
{
    double whole;
    uint32_t units = hourUnits(hourFraction(seconds, &whole));
    // Example: 1800 s gives frac 0.5, units 1073741824, and a stamp of 2147483648 or'ed with the
    // absolute flag.
    return static_cast<uint32_t>(units << 1) | static_cast<uint32_t>(absolute & 1);
}

unsigned long DtTimeStampNow()
{
    return DtMakeTimeStamp(DtAbsRealTime(), 0);
}

double DtTimeStampSeconds(uint32_t stamp)
{
    // The inverse of the encoding: stamp 2147483648 shifts to 1073741824, which is 1800 s.
    return (stamp >> 1) * (3600.0 / kTwo31);
}

double DtClockTime2AbsTime(const DtNetClockTime *clock)
{
    // The hours are read signed, so times before the epoch come back negative.
    int32_t hour = static_cast<int32_t>(plGetBE32(clock->bytes));
    uint32_t past = plGetBE32(clock->bytes + 4);
    return (hour + (past >> 1) / kTwo31) * 3600.0;
}

void DtAbsTime2ClockTime(double seconds, DtNetClockTime *clock)
{
    double whole;
    double frac = hourFraction(seconds, &whole);
    // A number of hours that does not fit in 32 signed bits is written as 0.
    if (whole > 2147483647.0 || whole < -2147483648.0)
        whole = 0;
    plPutBE32(clock->bytes, static_cast<uint32_t>(static_cast<int32_t>(whole)));
    plPutBE32(clock->bytes + 4, hourUnits(frac) << 1);
}
