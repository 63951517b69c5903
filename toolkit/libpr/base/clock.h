// The toolkit clock: one high-resolution time in seconds for every process
// of the program and for other programs that attach to its data pool. The
// counter is CLOCK_MONOTONIC in 32-bit microseconds; readings carry their
// whole periods, so the time never falls back across a wrap. The wrap
// process watches its parent's pid, not PR_SET_PDEATHSIG.
#ifndef PF_CLOCK_H
#define PF_CLOCK_H

#include <cstddef>
#include <cstdint>

// Clock modes: where the wrap handler runs.
enum {
    PFCLOCK_APPTIMER = 1, // a timer in the process that starts the clock
    PFCLOCK_FORKED = 2,   // a small process of its own (the default)
    PFCLOCK_NOWRAP = 3    // none
};

// Clock types kept in the clock block.
enum {
    PFCLOCK_CYCLE = 1,     // free-running counter
    PFCLOCK_TIMEOFDAY = 2, // seconds and microseconds, no counter
    PFCLOCK_HPC = 3        // high-precision counter of an I/O board
};

// Starts the clock at `time` seconds, or restarts it there. The result is
// the process running the wrap handler, 0 when none runs, -1 when an
// existing clock could not be used.
int pfInitClock(double time);
double pfGetTime(void);
void pfClockMode(int mode);
int pfGetClockMode(void);
void pfClockName(const char *name);
const char *pfGetClockName(void);
void pfWrapClock(void);

// The clock block: block 666 of the clock's data pool. Every program that
// maps the pool reads it, so its layout is fixed. A reader takes no lock:
// it reads the active half, whose sequence word is odd while a writer is
// changing that half.
struct _pfClockHalf {
    uint32_t counter; // counter at the base (time of day: microseconds)
    union {
        int32_t seconds;  // time of day: seconds of the base
        uint32_t periods; // counters: whole counter periods of the base reading
    };
    double time; // time in seconds at the base
};

struct _pfClockBlock {
    int32_t type;
    uint32_t mask;      // 2^bits - 1
    double tick;        // seconds per counter tick
    int32_t wrapPid;    // 0 before a wrap handler runs, -1 after a failed attach
    uint32_t seq0;      // sequence of half 0
    _pfClockHalf half[2];
    int32_t active;     // 0 or 1
    uint32_t seq1;      // sequence of half 1
};
static_assert(offsetof(_pfClockBlock, mask) == 4, "clock block layout");
static_assert(offsetof(_pfClockBlock, tick) == 8, "clock block layout");
static_assert(offsetof(_pfClockBlock, wrapPid) == 16, "clock block layout");
static_assert(offsetof(_pfClockBlock, seq0) == 20, "clock block layout");
static_assert(offsetof(_pfClockBlock, half) == 24, "clock block layout");
static_assert(sizeof(_pfClockHalf) == 16, "clock block layout");
static_assert(offsetof(_pfClockBlock, active) == 56, "clock block layout");
static_assert(offsetof(_pfClockBlock, seq1) == 60, "clock block layout");
static_assert(sizeof(_pfClockBlock) == 64, "clock block layout");

constexpr int _pfClockBlockId = 666;

// Replaces the cycle counter of this process for the clock it starts or
// attaches to next: `read` gives a counter `bits` wide that advances once
// per `secondsPerTick`. What a reading holds above those bits counts the
// counter's whole periods; a counter that cannot tell gives only its `bits`
// and relies on the wrap handler. A null `read` restores the machine's
// counter.
void _pfClockCounter(uint64_t (*read)(void), int bits, double secondsPerTick);

#endif
