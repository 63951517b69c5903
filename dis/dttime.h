// The library's clocks: the simulation time the application sets, the
// elapsed and scaled real times (monotonic, counted from DtTimeInit), the
// wall-clock time of DIS time stamps, and the time-stamp encoding.
#ifndef DT_TIME_H
#define DT_TIME_H

#include <cstdint>
#include <ctime>

// DIS clock-time record: i32 whole hours, u32 time past the hour in the
// time-stamp form (bit 0 written 0).
struct DtNetClockTime {
    uint8_t bytes[8];
};

// Every clock reading goes through one source, which tests replace with a
// fake clock. It answers like clock_gettime: 0, or -1 with errno set.
typedef int (*DtClockFcn)(clockid_t clock, struct timespec *now);
// Installs a source and returns the one it replaces; null restores
// clock_gettime.
DtClockFcn DtSetClockSource(DtClockFcn source);

void DtTimeInit();
void DtSetSimTime(double seconds);
double DtGetSimTime();
void DtIsSimTimeSet();
double DtGetApproximateElapsedRealTime();
double DtGetElapsedRealTime();
double DtTimeNow();
double DtAbsRealTime();
double DtGetTimeScale();
void DtSetTimeScale(double scale);
double DtGetScaledRealTime();
// The scaled clock reads `value` now and runs on from here at its scale.
void DtSetScaledRealTime(double value);

// Only the time within the hour survives: bits 31-1 the fraction of the
// hour times 2^31, bit 0 the absolute flag. Always within 32 bits.
// Negative or non-finite times are folded into the hour, not converted
// blindly.
unsigned long DtMakeTimeStamp(double seconds, int absolute);
unsigned long DtTimeStampNow();
// Seconds past the hour of a time stamp.
double DtTimeStampSeconds(uint32_t stamp);
double DtClockTime2AbsTime(const DtNetClockTime *clock);
void DtAbsTime2ClockTime(double seconds, DtNetClockTime *clock);

#endif
