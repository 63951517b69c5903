#include "clock.h"

#include "dpool.h"
#include "lock.h"
#include "monoclock.h"
#include "notify.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/time.h>
#include <unistd.h>

namespace {
// Per process. A forked process inherits the clock with its mapping.
_pfClockBlock *clockBlock;
uint64_t (*counterRead)(void);
pfDataPool *clockPool;
plLock *clockLock;
int clockMode = PFCLOCK_FORKED;
char clockName[256];

uint64_t (*testRead)(void);
int testBits;
double testTick;

struct Counter {
    uint64_t (*read)(void);
    int bits;
    double tick;
};

// Microseconds of the monotonic clock, read alike by every process on the
// machine. The clock block keeps the low 32 bits as its counter, which
// wraps every 2^32 microseconds (71.6 minutes); the bits above count the
// wraps, so no wrap is ever lost, whether or not a wrap handler runs.
uint64_t cycleCounter(void)
{
    return plMonotonicUs();
}

uint32_t maskOf(int bits)
{
    return bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
}

int bitsOf(uint32_t mask)
{
    return __builtin_popcount(mask);
}

// Confirms that a counter runs: it must change within 10000 readings.
bool counterRuns(const char *name, unsigned address, const Counter &c)
{
    uint64_t first = c.read();
    volatile uint32_t delay = 12345;
    for (int i = 0; i < 10000; i++) {
        delay = delay * 1103515245u + 12345u;
        if (c.read() != first) {
            pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "Using %s clock (%d bits at 0x%x)", name, c.bits, address);
            return true;
        }
    }
    pfNotify(PFNFY_WARN, PFNFY_PRINT, "Mapped %s clock at 0x%x, but appears inactive", name, address);
    return false;
}

bool cycleCounterOf(Counter *c)
{
    if (testRead)
        *c = Counter{testRead, testBits, testTick};
    else
        *c = Counter{cycleCounter, 32, 1e-6};
    return counterRuns("CYCLECNTR", 0, *c);
}

// Linux offers no I/O-board counter.
bool hpcOf(Counter *)
{
    return false;
}

uint32_t *seqOf(_pfClockBlock *b, int h)
{
    return h ? &b->seq1 : &b->seq0;
}

// Rewrites one half; its sequence word is odd meanwhile, so readers retry.
// `seconds` is the time of day's seconds or a counter's periods.
void writeHalf(_pfClockBlock *b, int h, uint32_t counter, int32_t seconds, double time)
{
    uint32_t *seq = seqOf(b, h);
    uint32_t s = __atomic_load_n(seq, __ATOMIC_RELAXED);
    __atomic_store_n(seq, s + 1, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __atomic_store_n(&b->half[h].counter, counter, __ATOMIC_RELAXED);
    __atomic_store_n(&b->half[h].seconds, seconds, __ATOMIC_RELAXED);
    __atomic_store(&b->half[h].time, &time, __ATOMIC_RELAXED);
    __atomic_store_n(seq, s + 2, __ATOMIC_RELEASE);
}

void activate(_pfClockBlock *b, int h)
{
    __atomic_store_n(&b->active, h, __ATOMIC_RELEASE);
}

// A counter reading split as a half stores it: the bits of the mask, and
// the periods above them.
void split(const _pfClockBlock *b, uint64_t reading, uint32_t *counter, int32_t *periods)
{
    *counter = static_cast<uint32_t>(reading) & b->mask;
    *periods = static_cast<int32_t>(static_cast<uint32_t>(reading >> bitsOf(b->mask)));
}

// Ticks from a half's base to `reading`. A counter that counts its periods
// never reads below its base; one that cannot has wrapped when it does.
uint64_t ticksSince(const _pfClockBlock *b, uint32_t baseCounter, int32_t basePeriods, uint64_t reading)
{
    uint64_t base = (static_cast<uint64_t>(static_cast<uint32_t>(basePeriods)) << bitsOf(b->mask)) | baseCounter;
    uint64_t ticks = reading - base;
    if (reading < base)
        ticks += static_cast<uint64_t>(b->mask) + 1;
    return ticks;
}

// The counter now (time of day: microseconds in `counter`, seconds in `sec`).
void sample(const _pfClockBlock *b, uint32_t *counter, int32_t *sec)
{
    if (b->type == PFCLOCK_TIMEOFDAY) {
        int32_t usec;
        plMonotonicSecUsec(sec, &usec);
        *counter = static_cast<uint32_t>(usec);
    } else {
        split(b, counterRead(), counter, sec);
    }
}

class AlarmHold {
public:
    explicit AlarmHold(bool hold) : held_(hold)
    {
        if (held_) {
            sigset_t s;
            sigemptyset(&s);
            sigaddset(&s, SIGALRM);
            pthread_sigmask(SIG_BLOCK, &s, &old_);
        }
    }
    ~AlarmHold()
    {
        if (held_)
            pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    bool held_;
    sigset_t old_;
};

void lockBlock()
{
    if (clockLock)
        plLockAcquire(clockLock);
}

void unlockBlock()
{
    if (clockLock)
        plLockRelease(clockLock);
}

void onAlarm(int)
{
    int e = errno;
    pfWrapClock();
    errno = e;
}

void startTimer(double interval)
{
    struct sigaction sa;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sa.sa_handler = SIG_IGN;
    sigaction(SIGALRM, &sa, nullptr);
    // Restart interrupted system calls: in mode 1 the alarm lands in the
    // application.
    sa.sa_handler = onAlarm;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &sa, nullptr);
    struct itimerval it;
    it.it_interval.tv_sec = static_cast<time_t>(interval);
    it.it_interval.tv_usec = static_cast<suseconds_t>((interval - static_cast<double>(it.it_interval.tv_sec)) * 1e6);
    if (it.it_interval.tv_sec == 0 && it.it_interval.tv_usec == 0)
        it.it_interval.tv_usec = 1;
    it.it_value = it.it_interval;
    setitimer(ITIMER_REAL, &it, nullptr);
}

// The wrap process: lives on the mapping it inherited, so it needs no
// name to find the pool, and ends with the process that started it. It
// watches that process's id after every timer tick rather than asking for
// a signal at its death: that signal follows the thread that forked, and a
// clock started from a thread that later ends would lose its wrap process.
[[noreturn]] void wrapProcess(pid_t parent, double interval)
{
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &s, nullptr);
    startTimer(interval);
    for (;;) {
        if (getppid() != parent)
            _exit(0);
        pause();
    }
}

void startWrap(_pfClockBlock *b)
{
    double interval = 0.5 * (static_cast<double>(b->mask) + 1.0) * b->tick;
    if (interval > 1.0)
        interval = 1.0;
    pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "Clock is %d bits with %.2fns resolution.", bitsOf(b->mask), b->tick * 1e9);
    pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "Clock wrap handler runs every %.5f seconds.", interval);
    if (clockMode == PFCLOCK_NOWRAP)
        return;
    if (clockMode == PFCLOCK_FORKED) {
        pid_t parent = getpid();
        fflush(nullptr);
        pid_t pid = fork();
        if (pid < 0) {
            pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfInitClock: could not fork the clock wrap process");
            return;
        }
        if (pid == 0) {
            b->wrapPid = static_cast<int32_t>(getpid());
            wrapProcess(parent, interval);
        }
        // Stored here too, so the caller's result never misses it.
        b->wrapPid = static_cast<int32_t>(pid);
        return;
    }
    b->wrapPid = static_cast<int32_t>(getpid());
    startTimer(interval);
}

[[noreturn]] void fatal(const char *message)
{
    pfNotify(PFNFY_FATAL, PFNFY_RESOURCE, "%s", message);
    exit(-1);
}

int attachClock(pfDataPool *pool, _pfClockBlock *b)
{
    Counter c{nullptr, 0, 0.0};
    bool ok = true;
    if (b->type == PFCLOCK_CYCLE)
        ok = cycleCounterOf(&c);
    else if (b->type == PFCLOCK_HPC)
        ok = hpcOf(&c);
    else if (b->type != PFCLOCK_TIMEOFDAY)
        ok = false;
    if (!ok) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "Couldn't map clock (type %d) after attach to %s", b->type, clockName);
        b->wrapPid = -1;
        pfMemory::checkDelete(pool);
        return -1;
    }
    clockPool = pool;
    counterRead = c.read;
    clockLock = _pfDPoolBlockLock(b);
    clockBlock = b;
    return b->wrapPid;
}

int restartClock(double time)
{
    _pfClockBlock *b = clockBlock;
    AlarmHold hold(b->wrapPid == static_cast<int32_t>(getpid()));
    lockBlock();
    uint32_t counter;
    int32_t sec;
    sample(b, &counter, &sec);
    int h = 1 - (__atomic_load_n(&b->active, __ATOMIC_RELAXED) & 1);
    writeHalf(b, h, counter, sec, time);
    activate(b, h);
    writeHalf(b, 1 - h, counter, sec, time);
    unlockBlock();
    return b->wrapPid;
}
} // namespace

int pfInitClock(double time)
{
    if (clockBlock)
        return restartClock(time);

    bool generated = false;
    if (!clockName[0]) {
        snprintf(clockName, sizeof clockName, "pfClock.%d", static_cast<int>(getpid()));
        generated = true;
    }

    if (pfDataPool *pool = pfDataPool::attach(clockName)) {
        auto *b = static_cast<_pfClockBlock *>(pool->find(_pfClockBlockId));
        if (!b) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfInitClock: could not find clock in datapool named %s", clockName);
            pfMemory::checkDelete(pool);
            return -1;
        }
        return attachClock(pool, b);
    }

    if (generated)
        _pfRemoveLeftoverPools("pfClock.");
    pfDataPool *pool = pfDataPool::create(sizeof(_pfClockBlock), clockName);
    if (!pool)
        fatal("pfInitClock: can't create datapool for pfGetTime()");
    // Another program may have made the same clock meanwhile.
    if (auto *b = static_cast<_pfClockBlock *>(pool->find(_pfClockBlockId)))
        return attachClock(pool, b);
    auto *b = static_cast<_pfClockBlock *>(pool->alloc(sizeof(_pfClockBlock), _pfClockBlockId));
    if (!b)
        fatal("pfInitClock: can't allocate datapool for pfGetTime()");
    b->wrapPid = 0;
    clockPool = pool;
    clockLock = _pfDPoolBlockLock(b);

    Counter c{nullptr, 0, 0.0};
    lockBlock();
    int type = cycleCounterOf(&c) ? PFCLOCK_CYCLE : hpcOf(&c) ? PFCLOCK_HPC : PFCLOCK_TIMEOFDAY;
    if (type != PFCLOCK_TIMEOFDAY) {
        b->type = type;
        b->mask = maskOf(c.bits);
        b->tick = c.tick;
        counterRead = c.read;
    } else {
        b->type = PFCLOCK_TIMEOFDAY;
        b->mask = 0;
        b->tick = 1e-6;
        pfNotify(PFNFY_WARN, PFNFY_PRINT, "Using gettimeofday() clock");
    }
    uint32_t counter;
    int32_t sec;
    sample(b, &counter, &sec);
    writeHalf(b, 0, counter, sec, time);
    writeHalf(b, 1, counter, sec, time);
    activate(b, 0);
    unlockBlock();
    clockBlock = b;

    if (b->type != PFCLOCK_TIMEOFDAY)
        startWrap(b);
    // A clock nobody named is this program's own: keep others out.
    if (generated)
        pool->release();
    return b->wrapPid;
}

double pfGetTime(void)
{
    _pfClockBlock *b = clockBlock;
    if (!b)
        return -1.0;
    const bool tod = b->type == PFCLOCK_TIMEOFDAY;
    for (int spins = 0;; spins++) {
        int h = __atomic_load_n(&b->active, __ATOMIC_ACQUIRE) & 1;
        uint32_t *seq = seqOf(b, h);
        uint32_t s1 = __atomic_load_n(seq, __ATOMIC_ACQUIRE);
        // A writer that died mid-update must not hang every reader.
        if ((s1 & 1) && spins < 100000)
            continue;
        uint32_t base = __atomic_load_n(&b->half[h].counter, __ATOMIC_RELAXED);
        int32_t baseSec = __atomic_load_n(&b->half[h].seconds, __ATOMIC_RELAXED);
        double t;
        __atomic_load(&b->half[h].time, &t, __ATOMIC_RELAXED);
        // The counter is read inside the window: a reader held up for a
        // whole counter period sees its half rewritten and starts over.
        double now;
        if (tod) {
            int32_t sec, usec;
            plMonotonicSecUsec(&sec, &usec);
            now = t + static_cast<double>(sec - baseSec) + 1e-6 * static_cast<double>(usec - static_cast<int32_t>(base));
        } else {
            uint64_t ticks = ticksSince(b, base, baseSec, counterRead());
            now = t + static_cast<double>(ticks) * b->tick;
        }
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (__atomic_load_n(seq, __ATOMIC_RELAXED) == s1)
            return now;
    }
}

void pfWrapClock(void)
{
    _pfClockBlock *b = clockBlock;
    if (!b || b->type == PFCLOCK_TIMEOFDAY || !counterRead)
        return;
    AlarmHold hold(true);
    lockBlock();
    const uint64_t reading = counterRead();
    // Advance from the active half, set one interval ago. The inactive
    // half's own base is two intervals old: with the interval at half the
    // period that is a whole period, and a timer running late would lose
    // one.
    int cur = __atomic_load_n(&b->active, __ATOMIC_RELAXED) & 1;
    const _pfClockHalf &from = b->half[cur];
    uint32_t counter;
    int32_t periods;
    split(b, reading, &counter, &periods);
    if (periods != 0) {
        // The reading counts its own periods: the active base stays good
        // for ever. Keeping it, rather than rounding a new base time, keeps
        // every reading on one line.
        writeHalf(b, 1 - cur, from.counter, from.seconds, from.time);
    } else {
        uint64_t ticks = ticksSince(b, from.counter, from.seconds, reading);
        writeHalf(b, 1 - cur, counter, 0, from.time + static_cast<double>(ticks) * b->tick);
    }
    activate(b, 1 - cur);
    unlockBlock();
}

void pfClockMode(int mode)
{
    // 0 asks for the default.
    clockMode = mode == 0 ? PFCLOCK_FORKED : mode;
}

int pfGetClockMode(void)
{
    return clockMode;
}

void pfClockName(const char *name)
{
    if (name)
        snprintf(clockName, sizeof clockName, "%s", name);
}

const char *pfGetClockName(void)
{
    return clockName;
}

void _pfClockCounter(uint64_t (*read)(void), int bits, double secondsPerTick)
{
    bool ok = read && bits >= 1 && bits <= 32 && secondsPerTick > 0.0;
    testRead = ok ? read : nullptr;
    testBits = ok ? bits : 0;
    testTick = ok ? secondsPerTick : 0.0;
}
