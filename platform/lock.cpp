#include "lock.h"

#include "proc.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <initializer_list>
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

// The word is the kernel's priority-inheritance futex word: the holder's
// thread id, and two bits the kernel sets. A waiter that has tried long
// enough queues in the kernel (FUTEX_LOCK_PI); a release that finds waiters
// gives the lock to the first of them in the same step (FUTEX_UNLOCK_PI),
// so a thread that takes the lock again at once finds it held and waits
// behind them: a queued waiter is passed over by nobody, however long it
// takes to be scheduled. Waiters of one priority are served in the order
// they came; the kernel keeps the queue, so a waiter that dies leaves it by
// itself.
constexpr uint32_t kWaiters = FUTEX_WAITERS;
// Set by the kernel when it passes the lock on from a holder that died
// (and by a waiter that finds the holder gone): from then on the word
// names the dead holder and every acquire reports it.
constexpr uint32_t kOwnerDied = FUTEX_OWNER_DIED;
constexpr uint32_t kTidMask = FUTEX_TID_MASK;

// How long a waiter stays in the kernel's queue before it looks at the word
// again: a lock whose holder died while others waited is marked by the first
// of them, and the rest learn of it at their next look; a signal that came
// meanwhile is handled then; and a release that missed the waiter (see
// letGo) costs it no more than this. A look that finds the lock still held
// queues again.
constexpr long kQueueSliceNs = 10L * 1000 * 1000;

// How long a waiter tries (spinning, then yielding, taking the lock whenever
// it finds it free) before it queues. Only time spent trying counts, each
// look at most kTryCapNs however long the scheduler kept the waiter away: a
// process that merely waited for a processor has not been passed over, and
// were it to queue, every later release would wait for it to be scheduled
// (the convoy of a lock that queued every waiter at once, when processes
// outnumber processors).
constexpr long kStarvedNs = 1000L * 1000;
constexpr long kTryCapNs = 20L * 1000;
// Spins before the first yield.
constexpr int kSpins = 200;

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

// Cleared when the system has no priority-inheritance futexes: the lock
// then waits as it did before, spinning and napping.
std::atomic<bool> kernelQueue{true};

inline uint32_t *futexWord(plLock *lock)
{
    return reinterpret_cast<uint32_t *>(&lock->word);
}

long futexLockPi(plLock *lock)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += kQueueSliceNs;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    // Not FUTEX_PRIVATE_FLAG: the lock is shared between processes.
    return syscall(SYS_futex, futexWord(lock), FUTEX_LOCK_PI, 0, &until, nullptr, 0);
}

long futexUnlockPi(plLock *lock)
{
    return syscall(SYS_futex, futexWord(lock), FUTEX_UNLOCK_PI, 0, nullptr, nullptr, 0);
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

int reportDeadHolder(plLock *lock, pid_t holder)
{
    // A process that is ending kills its threads one by one, and the
    // kernel passes a lock from each to the next: a thread still running
    // meanwhile sees a holder that died in its own process. It has been
    // killed too and ends at its next system call, before any report.
    sched_yield();
    deadHolder.load()(lock, holder);
    return 0;
}

// Whether thread `tid` ends within a while. The kernel passes a lock on
// from a holder that died while that holder is still on its way out, so
// the holder a waiter queued behind is given time to be gone; one that is
// still there after it let go of the lock normally, and the one that died
// came after it.
bool endsSoon(pid_t tid)
{
    if (tid <= 0)
        return false;
    for (int i = 0; i < 2000; i++) {
        if (!plProcessAlive(tid))
            return true;
        struct timespec ts = {0, 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    return false;
}

// The signals a waiter holds off while it waits in the kernel: all that
// come from outside. Those a fault raises are left alone (the process
// cannot go on past them, and floating-point traps have handlers).
void asyncSignals(sigset_t *set)
{
    sigfillset(set);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
        sigdelset(set, sig);
}

// Whether a signal of `held` that the thread did not block itself
// (`before`) is pending.
bool signalCame(const sigset_t &held, const sigset_t &before)
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (int sig = 1; sig < NSIG; sig++)
        if (sigismember(&pending, sig) == 1 && sigismember(&held, sig) == 1 && sigismember(&before, sig) == 0)
            return true;
    return false;
}

// The wait of a system without the kernel's queue: spins, yields, naps, and
// now and then checks that the holder still exists.
int acquireByPolling(plLock *lock)
{
    for (int step = 0;; step++) {
        if (plLockTry(lock, plLockDefaultSpin))
            return 1;
        const uint32_t w = lock->word.load(std::memory_order_relaxed);
        if (w & kOwnerDied)
            return reportDeadHolder(lock, static_cast<pid_t>(w & kTidMask));
        if (plPeerCheckDue(step)) {
            pid_t holder = plLockHolder(lock);
            if (holder && !plProcessAlive(holder)) {
                // Another waiter may have seen the same and moved on; only
                // a word still naming the dead holder is reported.
                if (plLockHolder(lock) == holder)
                    return reportDeadHolder(lock, holder);
            }
        }
        plBackoff(step);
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
    const uint32_t me = myId();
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

namespace {
[[gnu::noinline]] int acquireSlow(plLock *lock, uint32_t me)
{
    uint32_t w;
    // First the waiter barges, as any other thread may: it takes the lock
    // whenever it finds it free, so under contention the lock goes to a
    // running process rather than waiting for a queued one to be scheduled,
    // and the thread that just let go may take it again at once. Once it
    // has tried for kStarvedNs it queues, and from then on every release
    // hands the lock on to the queue.
    TryClock clock;
    for (int step = 0;; step++) {
        w = lock->word.load(std::memory_order_relaxed);
        if (w == 0) {
            if (lock->word.compare_exchange_weak(w, me, std::memory_order_acquire, std::memory_order_relaxed))
                return taken();
            continue;
        }
        // A marked dead holder is reported below at once.
        if (w & kOwnerDied)
            break;
        if (step < kSpins)
            cpuRelax();
        else if (clock.starved())
            break;
        else
            sched_yield();
    }
    for (int step = 0;; step++) {
        if (!kernelQueue.load(std::memory_order_relaxed))
            return acquireByPolling(lock);
        w = lock->word.load(std::memory_order_acquire);
        if (w == 0) {
            if (lock->word.compare_exchange_weak(w, me, std::memory_order_acquire, std::memory_order_relaxed))
                return taken();
            continue;
        }
        if (w & kOwnerDied) {
            // Either marked already, or passed on by the kernel to a waiter
            // that has yet to mark it (and names itself meanwhile).
            const pid_t named = static_cast<pid_t>(w & kTidMask);
            if (named == static_cast<pid_t>(me) || !plProcessAlive(named))
                return reportDeadHolder(lock, named);
            plBackoff(300 + step);
            continue;
        }
        const pid_t seen = static_cast<pid_t>(w & kTidMask);
        if (seen == static_cast<pid_t>(me)) {
            // Held by this very thread: it waits for ever, as it always did,
            // without asking the kernel (which would refuse).
            plBackoff(300 + step);
            continue;
        }
        // The lock may be this thread's by the time the kernel lets it go,
        // while a signal waits for it: a handler that ends the process (a
        // stage process told to end) would end it holding the lock, and
        // whoever wants the lock next would find a dead holder. So signals
        // wait until the wait is over; one that came meanwhile is handled
        // with the lock given back, and the wait begins again.
        sigset_t held, before;
        asyncSignals(&held);
        pthread_sigmask(SIG_BLOCK, &held, &before);
        const long r = futexLockPi(lock);
        const int err = errno;
        if (r == 0) {
            w = lock->word.load(std::memory_order_relaxed);
            if (w & kOwnerDied) {
                // Passed on by the kernel from a holder that died holding
                // it: what it guarded may be half changed. The word goes on
                // naming the dead holder (the one this waiter queued behind,
                // when that is the one gone), for every later acquire to
                // report; waiters still queued see it at their next look.
                const pid_t dead = endsSoon(seen) ? seen : 0;
                lock->word.store(kOwnerDied | static_cast<uint32_t>(dead), std::memory_order_release);
                pthread_sigmask(SIG_SETMASK, &before, nullptr);
                return reportDeadHolder(lock, dead);
            }
            taken();
            const bool signalled = signalCame(held, before);
            if (signalled)
                plLockRelease(lock);
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            if (!signalled)
                return 1;
            continue;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        switch (err) {
        case ETIMEDOUT:
        case EINTR:
        case EAGAIN:
            break;
        case ESRCH: {
            // The holder had ended before this waiter could queue behind
            // it. Another waiter may have seen the same and moved on; only a
            // word still naming the dead holder is reported, and marked so
            // that the waiters after this one need not ask the kernel.
            uint32_t now = lock->word.load(std::memory_order_relaxed);
            if ((now & kTidMask) == static_cast<uint32_t>(seen)) {
                lock->word.compare_exchange_strong(now, kOwnerDied | static_cast<uint32_t>(seen));
                return reportDeadHolder(lock, seen);
            }
            break;
        }
        case ENOSYS:
            kernelQueue.store(false, std::memory_order_relaxed);
            break;
        default:
            // The word and the kernel's record of the lock disagree (it was
            // written directly, say by a release from another thread): the
            // wait goes on by looking, and the holder is checked as before.
            if (plPeerCheckDue(300 + step) && !plProcessAlive(seen) && plLockHolder(lock) == seen)
                return reportDeadHolder(lock, seen);
            plBackoff(300 + step);
            break;
        }
    }
}

[[gnu::noinline]] void letGoSlow(plLock *lock, uint32_t me)
{
    uint32_t w = me;
    if (lock->word.compare_exchange_strong(w, 0, std::memory_order_release, std::memory_order_relaxed))
        return;
    // Waiters queued: the kernel gives the lock to the first of them.
    if ((w & (kTidMask | kOwnerDied)) == me && futexUnlockPi(lock) == 0)
        return;
    // Not this thread's (a forked child letting go of what its parent's
    // thread took before the fork, a lock whose holder died): cleared, as
    // it always was.
    lock->word.store(0, std::memory_order_release);
}

inline void letGo(plLock *lock)
{
    // A plain store while nobody queues: as cheap as a spin lock's release.
    // A waiter that queues between the look and the store (the kernel marks
    // the word) has its mark overwritten, and waits in the queue until its
    // slice runs out.
    const uint32_t me = myId();
    if (lock->word.load(std::memory_order_relaxed) == me)
        lock->word.store(0, std::memory_order_release);
    else
        letGoSlow(lock, me);
}
} // namespace

int plLockAcquire(plLock *lock)
{
    const uint32_t me = myId();
    uint32_t w = 0;
    if (lock->word.compare_exchange_strong(w, me, std::memory_order_acquire, std::memory_order_relaxed))
        return taken();
    return acquireSlow(lock, me);
}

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
    return static_cast<pid_t>(lock->word.load(std::memory_order_relaxed) & kTidMask);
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
