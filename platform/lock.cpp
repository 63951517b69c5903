#include "lock.h"

#include "proc.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

int plLockDefaultSpin = 600;

namespace {
// Bumped in every forked child, so a thread id cached before the fork is
// fetched again: the child's only thread has a new id.
std::atomic<unsigned> forkGeneration{1};
// Reached without a call (the library may be built position-independent,
// whose default is a call for each): the take and the release read them.
#define PL_LOCK_TLS thread_local __attribute__((tls_model("initial-exec")))
PL_LOCK_TLS unsigned cachedGeneration;
PL_LOCK_TLS pid_t cachedTid;
pthread_once_t atforkOnce = PTHREAD_ONCE_INIT;

void bumpGeneration()
{
    forkGeneration.fetch_add(1, std::memory_order_relaxed);
}

void installAtfork()
{
    pthread_atfork(nullptr, nullptr, bumpGeneration);
}

void defaultDeadHolder(plLock *lock, pid_t holder)
{
    fprintf(stderr, "shared lock 0x%lx is held by thread %d, which has ended\n",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(lock)), static_cast<int>(holder));
    fflush(stderr);
    _exit(1);
}

std::atomic<plDeadHolderFunc> deadHolder{defaultDeadHolder};

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The word: the holder's thread id (kernel thread ids stay below 2^22), or
// kHandedOn while a release has passed the lock to the sleepers, and two
// flags above it.
constexpr uint32_t kTidMask = 0x3fffffffu;
// Some waiter may sleep in the kernel: its release hands the lock on.
constexpr uint32_t kSleepers = 0x80000000u;
// Marked by the waiter that found the holder dead: from then on the word
// names the dead holder and every acquire reports it.
constexpr uint32_t kOwnerDied = 0x40000000u;
// Held by nobody yet: reserved for the sleeper the release woke, which takes
// it as its own (or, should it never come, a sleeper that finds it so a
// slice later). No thread id is this large.
constexpr uint32_t kHandedOn = kTidMask;

// How long a waiter tries (spinning, then yielding) before it sleeps and
// has the lock handed to it. Only time the waiter spent trying counts, each
// look at most kTryCapNs however long the scheduler kept it away: a process
// that merely waited for a processor has not been passed over, and were it
// to sleep, every later release would wait for it to be scheduled (the
// convoy of a lock that handed over at every release, when processes
// outnumber processors).
constexpr long kStarvedNs = 1000L * 1000;
constexpr long kTryCapNs = 20L * 1000;
// Spins before the first yield.
constexpr int kSpins = 200;
// How long a sleeper sleeps before it looks at the word again: it checks
// then that the holder still exists, and a wake-up that a release lost (the
// release is a plain store, see letGo) costs it no more than this.
constexpr long kSleepSliceNs = 10L * 1000 * 1000;

// The shared locks this thread has taken and not let go of, and what to run
// once it lets go of the last (an end that a signal asked for meanwhile).
PL_LOCK_TLS int heldHere;
PL_LOCK_TLS void (*volatile whenFree)(int);
PL_LOCK_TLS volatile int whenFreeArg;

inline int taken(void)
{
    heldHere++;
    return 1;
}

inline uint32_t *futexWord(plLock *lock)
{
    return reinterpret_cast<uint32_t *>(&lock->word);
}

// Not FUTEX_PRIVATE_FLAG: the lock is shared between processes.
long futexWait(plLock *lock, uint32_t expected)
{
    struct timespec slice = {0, kSleepSliceNs};
    return syscall(SYS_futex, futexWord(lock), FUTEX_WAIT, expected, &slice, nullptr, 0);
}

long futexWake(plLock *lock, int n)
{
    return syscall(SYS_futex, futexWord(lock), FUTEX_WAKE, n, nullptr, nullptr, 0);
}

int reportDeadHolder(plLock *lock, pid_t holder)
{
    // A process that is ending kills its threads one by one: a thread still
    // running meanwhile may see a holder that died in its own process. It
    // has been killed too and ends at its next system call, before any
    // report.
    sched_yield();
    deadHolder.load()(lock, holder);
    return 0;
}

long nowNs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000L + ts.tv_nsec;
}

// A waiter's time spent trying: the time between two of its looks, each at
// most kTryCapNs.
struct TryClock {
    long last = nowNs();
    long tried = 0;
    bool starved(void)
    {
        const long now = nowNs();
        tried += now - last < kTryCapNs ? now - last : kTryCapNs;
        last = now;
        return tried >= kStarvedNs;
    }
};

// The holder `tid` has ended: the word is marked as left by it (while it
// still names it), every sleeper is woken to see the mark, and it is
// reported. 1 when the word had moved on meanwhile.
int holderDied(plLock *lock, pid_t tid)
{
    uint32_t w = lock->word.load(std::memory_order_relaxed);
    do {
        if ((w & kOwnerDied) || (w & kTidMask) != static_cast<uint32_t>(tid))
            return 1;
    } while (!lock->word.compare_exchange_weak(w, kOwnerDied | static_cast<uint32_t>(tid)));
    if (w & kSleepers)
        futexWake(lock, INT32_MAX);
    return reportDeadHolder(lock, tid);
}

[[gnu::noinline]] int acquireSlow(plLock *lock, uint32_t me)
{
    // Until it has tried for kStarvedNs, a waiter takes the lock whenever it
    // finds it free, as any other thread may: the thread that just let go
    // may take it again at once, and under contention the lock goes to
    // whoever is running rather than waiting for a sleeper to be scheduled.
    // Then it sleeps, and from then on every release hands the lock to the
    // sleepers: the first of them (the kernel wakes them in the order they
    // came) takes it, however long it takes to be scheduled, and nobody
    // else may. Its turn comes at the latest at the releases of those that
    // slept before it, however busy the others.
    TryClock clock;
    bool starved = false, slept = false, woken = false, handedBefore = false;
    for (int step = 0;; step++) {
        uint32_t w = lock->word.load(std::memory_order_relaxed);
        if (w == 0) {
            // One that has slept takes it with the sleepers' mark, so that
            // its release wakes whoever still sleeps.
            if (lock->word.compare_exchange_weak(w, slept ? me | kSleepers : me, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
                return taken();
            continue;
        }
        if (w & kOwnerDied)
            return reportDeadHolder(lock, static_cast<pid_t>(w & kTidMask));
        const uint32_t tid = w & kTidMask;
        if (tid == kHandedOn && woken) {
            if (lock->word.compare_exchange_weak(w, me | (w & kSleepers), std::memory_order_acquire,
                                                 std::memory_order_relaxed))
                return taken();
            continue;
        }
        if (!starved) {
            if (step < kSpins)
                cpuRelax();
            else if ((starved = clock.starved()) == false)
                sched_yield();
            continue;
        }
        if (!(w & kSleepers)) {
            if (!lock->word.compare_exchange_weak(w, w | kSleepers, std::memory_order_relaxed))
                continue;
            w |= kSleepers;
        }
        const long r = futexWait(lock, w);
        slept = true;
        woken = r == 0;
        if (r == 0 || errno == EAGAIN || errno == EINTR) {
            handedBefore = false;
            continue;
        }
        // The slice ran out (or the kernel refused the wait: it goes on as
        // a nap).
        if (errno != ETIMEDOUT) {
            struct timespec nap = {0, kSleepSliceNs / 10};
            nanosleep(&nap, nullptr);
        }
        const uint32_t now = lock->word.load(std::memory_order_relaxed);
        if ((now & kTidMask) == kHandedOn) {
            // Handed on at two looks a slice apart: the sleeper it was
            // woken for never took it (killed first), so this one does.
            woken = handedBefore;
            handedBefore = true;
            continue;
        }
        handedBefore = false;
        // The holder is looked at. Held by this very thread, it waits for
        // ever, as it always did.
        if (tid != kHandedOn && tid != me && !plProcessAlive(static_cast<pid_t>(tid)) &&
            holderDied(lock, static_cast<pid_t>(tid)) == 0)
            return 0;
    }
}
} // namespace

namespace {
[[gnu::noinline]] pid_t renewThreadId(unsigned gen)
{
    pthread_once(&atforkOnce, installAtfork);
    cachedTid = static_cast<pid_t>(syscall(SYS_gettid));
    cachedGeneration = gen;
    return cachedTid;
}

inline uint32_t myId(void)
{
    const unsigned gen = forkGeneration.load(std::memory_order_relaxed);
    return static_cast<uint32_t>(cachedGeneration == gen ? cachedTid : renewThreadId(gen));
}
} // namespace

pid_t plThreadId(void)
{
    return static_cast<pid_t>(myId());
}

void plLockInit(plLock *lock)
{
    lock->word.store(0, std::memory_order_relaxed);
}

int plLockTry(plLock *lock, int spins)
{
    if (spins < 1)
        spins = 1;
    const uint32_t me = static_cast<uint32_t>(plThreadId());
    for (int i = 0; i < spins; i++) {
        // Read first so waiters spin on a shared cache line, not on writes.
        if (lock->word.load(std::memory_order_relaxed) == 0) {
            uint32_t expected = 0;
            if (lock->word.compare_exchange_weak(expected, me, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
                return taken();
        }
        cpuRelax();
    }
    return 0;
}

int plLockAcquire(plLock *lock)
{
    const uint32_t me = myId();
    uint32_t w = 0;
    if (lock->word.compare_exchange_strong(w, me, std::memory_order_acquire, std::memory_order_relaxed))
        return taken();
    return acquireSlow(lock, me);
}

namespace {
[[gnu::noinline]] void letGoSlow(plLock *lock, uint32_t me)
{
    uint32_t w = lock->word.load(std::memory_order_relaxed);
    for (;;) {
        if ((w & (kTidMask | kOwnerDied)) != me) {
            // Not this thread's (a forked child letting go of what its
            // parent's thread took before the fork, a lock whose holder
            // died): cleared, as it always was, and the sleepers look again.
            const uint32_t old = lock->word.exchange(0, std::memory_order_release);
            if (old & kSleepers)
                futexWake(lock, INT32_MAX);
            return;
        }
        if (!(w & kSleepers)) {
            if (lock->word.compare_exchange_weak(w, 0, std::memory_order_release, std::memory_order_relaxed))
                return;
            continue;
        }
        // Sleepers: the lock is theirs, and the first of them is woken to
        // take it. When none was asleep after all, it is free again (unless
        // a waiter that slept took it meanwhile).
        if (!lock->word.compare_exchange_weak(w, kHandedOn | kSleepers, std::memory_order_release,
                                              std::memory_order_relaxed))
            continue;
        if (futexWake(lock, 1) == 0) {
            // A waiter that went to sleep meanwhile is woken to find it free.
            uint32_t handed = kHandedOn | kSleepers;
            if (lock->word.compare_exchange_strong(handed, 0, std::memory_order_release, std::memory_order_relaxed))
                futexWake(lock, 1);
        }
        return;
    }
}

inline void letGo(plLock *lock)
{
    // A plain store when nobody sleeps: as cheap as a spin lock's release.
    // A waiter that marks itself asleep between the look and the store has
    // its mark overwritten: its wait in the kernel then finds the word
    // changed, or, when this thread was preempted between the two, it
    // sleeps until its slice runs out.
    const uint32_t me = myId();
    if (lock->word.load(std::memory_order_relaxed) == me)
        lock->word.store(0, std::memory_order_release);
    else
        letGoSlow(lock, me);
}
} // namespace

void plLockRelease(plLock *lock)
{
    letGo(lock);
    if (heldHere > 0 && --heldHere == 0 && whenFree) {
        void (*fn)(int) = whenFree;
        whenFree = nullptr;
        fn(whenFreeArg);
    }
}

int plLocksHeld(void)
{
    return heldHere;
}

void plLockDeferUntilFree(void (*fn)(int), int arg)
{
    whenFreeArg = arg;
    whenFree = fn;
}

int plLockHeld(const plLock *lock)
{
    return lock->word.load(std::memory_order_relaxed) != 0;
}

pid_t plLockHolder(const plLock *lock)
{
    const uint32_t tid = lock->word.load(std::memory_order_relaxed) & kTidMask;
    return tid == kHandedOn ? 0 : static_cast<pid_t>(tid);
}

void plLockSetDeadHolderHandler(plDeadHolderFunc fn)
{
    deadHolder.store(fn ? fn : defaultDeadHolder);
}

plDeadHolderFunc plLockGetDeadHolderHandler(void)
{
    return deadHolder.load();
}

void plNapTick(void)
{
    struct timespec ts = {0, 10 * 1000 * 1000};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

int plSemaInit(plSema *s, unsigned value)
{
    s->waiters.store(0, std::memory_order_relaxed);
    return sem_init(&s->sem, 1, value);
}

void plSemaDestroy(plSema *s)
{
    sem_destroy(&s->sem);
}

int plSemaP(plSema *s)
{
    if (sem_trywait(&s->sem) == 0)
        return 0;
    // Counted before blocking, so a partner that tests the semaphore sees
    // this process as waiting from now until it has its count.
    s->waiters.fetch_add(1, std::memory_order_acq_rel);
    int r;
    while ((r = sem_wait(&s->sem)) == -1 && errno == EINTR) {
    }
    const int saved = errno;
    s->waiters.fetch_sub(1, std::memory_order_acq_rel);
    errno = saved;
    return r == 0 ? 0 : -1;
}

int plSemaTimedP(plSema *s, long ns)
{
    if (sem_trywait(&s->sem) == 0)
        return 1;
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ns / 1000000000L;
    until.tv_nsec += ns % 1000000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    s->waiters.fetch_add(1, std::memory_order_acq_rel);
    int r;
    while ((r = sem_clockwait(&s->sem, CLOCK_MONOTONIC, &until)) == -1 && errno == EINTR) {
    }
    const int saved = errno;
    s->waiters.fetch_sub(1, std::memory_order_acq_rel);
    if (r == 0)
        return 1;
    errno = saved;
    return saved == ETIMEDOUT ? 0 : -1;
}

int plSemaTryP(plSema *s)
{
    return sem_trywait(&s->sem) == 0 ? 1 : 0;
}

int plSemaV(plSema *s)
{
    return sem_post(&s->sem) == 0 ? 0 : -1;
}

int plSemaValue(plSema *s)
{
    int v = 0;
    sem_getvalue(&s->sem, &v);
    return v < 0 ? 0 : v;
}

int plSemaTest(plSema *s)
{
    const int v = plSemaValue(s);
    if (v > 0)
        return v;
    return -s->waiters.load(std::memory_order_acquire);
}
