// Time stamps, clock-time records and the clocks, on a fake clock.
#include "dis.h"
#include "distest.h"
#include "endian.h"
#include "pftest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

namespace test_time {

namespace {

double fakeSeconds = 1000.0;
int fakeResult = 0;

// Clock source shaped like clock_gettime: splits fakeSeconds into whole seconds and rounded
// nanoseconds, so 1000.25 gives 1000 s and 250000000 ns. On failure it sets errno so the caller
// has a reason to print.
int fakeClock(clockid_t, struct timespec *ts)
{
    if (fakeResult) {
        errno = EINVAL;
        return fakeResult;
    }
    ts->tv_sec = static_cast<time_t>(fakeSeconds);
    ts->tv_nsec = static_cast<long>(std::round((fakeSeconds - ts->tv_sec) * 1e9));
    return 0;
}

// Installs fakeClock for one test and restores the previous source on destruction. It must be
// built before DtTimeInit so initialization reads the fake time.
struct FakeClock {
    DtClockFcn saved;
    FakeClock()
    {
        fakeSeconds = 1000.0;
        fakeResult = 0;
        saved = DtSetClockSource(fakeClock);
    }
    ~FakeClock() { DtSetClockSource(saved); }
};

} // namespace

TEST(Time, StampsKeepTheFractionOfTheHour)
{
    // Each stamp holds the fraction of the hour in its upper 31 bits and the absolute flag in bit
    // 0. For example, 5400 s is 1.5 h, fraction 0.5, giving 0x80000000 plus bit 0.
    struct Case {
        double seconds;
        int absolute;
        unsigned long stamp;
    } cases[] = {
        {0, 0, 0},
        {0, 1, 1},
        {1800, 0, 0x80000000ul},
        {5400, 1, 0x80000001ul},
        {18900, 0, 0x40000000ul},
        {900, 0, 0x40000000ul},
        {3600, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.stamp, DtMakeTimeStamp(c.seconds, c.absolute)) << c.seconds;
    EXPECT_LE(DtMakeTimeStamp(3599.9999999, 1), 0xfffffffful);
    // The absolute bit is ignored on the way back: 0x80000000 is half an hour, 1800 s.
    EXPECT_EQ(1800.0, DtTimeStampSeconds(0x80000001u));
}

TEST(Time, ClockTimeRecordsRoundTrip)
{
    DtNetClockTime clock;
    // Hour 2 plus half an hour gives 2*3600 + 1800 = 9000 s.
    plPutBE32(clock.bytes, 2);
    plPutBE32(clock.bytes + 4, 0x80000000u);
    EXPECT_EQ(9000.0, DtClockTime2AbsTime(&clock));
    DtNetClockTime back;
    DtAbsTime2ClockTime(9000.0, &back);
    EXPECT_EQ(0, memcmp(clock.bytes, back.bytes, 8));
}

TEST(Time, SimulationTimeMessageRepeatsUntilTheFirstSet)
{
    FakeClock fake;
    DtTimeInit();
    distest::Output out;
    DtIsSimTimeSet();
    DtIsSimTimeSet();
    const std::string msg = "\a\nUser error: DtSetSimTime was never called.\nWhen using zivize2.0.6 "
                            "or later, you must call DtSetSimTime once per frame\n";
    EXPECT_EQ(msg + msg, out.err());
    fakeSeconds += 0.25;
    DtSetSimTime(42);
    out.clear();
    DtIsSimTimeSet();
    EXPECT_EQ("", out.err());
    EXPECT_EQ(42.0, DtGetSimTime());
    // The approximate value is taken at DtSetSimTime. It stays 0.25 after the clock moves 1.5 s
    // more, while the exact one rereads the clock and gives 1.75.
    EXPECT_DOUBLE_EQ(0.25, DtGetApproximateElapsedRealTime());
    fakeSeconds += 1.5;
    EXPECT_DOUBLE_EQ(0.25, DtGetApproximateElapsedRealTime());
    EXPECT_DOUBLE_EQ(1.75, DtGetElapsedRealTime());
}

TEST(Time, ScaledRealTimeRunsAtItsScale)
{
    FakeClock fake;
    DtTimeInit();
    DtSetTimeScale(2.0);
    double a = DtGetScaledRealTime();
    fakeSeconds += 1.0;
    double b = DtGetScaledRealTime();
    EXPECT_DOUBLE_EQ(2.0, b - a);
    DtSetScaledRealTime(100.0);
    fakeSeconds += 0.5;
    // Setting scaled time rebases it: 100 plus 0.5 real seconds at scale 2 gives 101.
    EXPECT_DOUBLE_EQ(101.0, DtGetScaledRealTime());
    // Restores the shared scale so later tests see unscaled time.
    DtSetTimeScale(1.0);
}

TEST(Time, AFailingClockIsFatal)
{
    std::string err = pftest::captureStderr([] {
        // Runs in a child because the failure ends the process, which exits with status 255.
        // Nothing is restored there.
        int status = pftest::runInChild([] {
            DtSetClockSource(fakeClock);
            fakeResult = -1;
            DtTimeInit();
        });
        EXPECT_EQ(255, status);
    });
    EXPECT_EQ(0u, err.find("**FATAL ERROR**: Can't gettimeofday: "));
}

} // namespace test_time
