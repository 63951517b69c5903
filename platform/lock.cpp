#include "lock.h"

#include "proc.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

int plLockDefaultSpin = 600;

namespace {
// Bumped in every forked child, so a thread id cached before the fork is
// fetched again: the child's only thread has a new id.
std::atomic<unsigned> forkGeneration{1};
thread_local unsigned cachedGeneration;
thread_local pid_t cachedTid;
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
} // namespace

pid_t plThreadId(void)
{
    unsigned gen = forkGeneration.load(std::memory_order_relaxed);
    if (cachedGeneration != gen) {
        pthread_once(&atforkOnce, installAtfork);
        cachedTid = static_cast<pid_t>(syscall(SYS_gettid));
        cachedGeneration = gen;
    }
    return cachedTid;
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
                return 1;
        }
        cpuRelax();
    }
    return 0;
}

int plLockAcquire(plLock *lock)
{
    for (int step = 0;; step++) {
        if (plLockTry(lock, plLockDefaultSpin))
            return 1;
        if (plPeerCheckDue(step)) {
            pid_t holder = plLockHolder(lock);
            if (holder && !plProcessAlive(holder)) {
                // Another waiter may have seen the same and moved on; only
                // a word still naming the dead holder is reported.
                if (plLockHolder(lock) == holder) {
                    deadHolder.load()(lock, holder);
                    return 0;
                }
            }
        }
        plBackoff(step);
    }
}

void plLockRelease(plLock *lock)
{
    lock->word.store(0, std::memory_order_release);
}

int plLockHeld(const plLock *lock)
{
    return lock->word.load(std::memory_order_relaxed) != 0;
}

pid_t plLockHolder(const plLock *lock)
{
    return static_cast<pid_t>(lock->word.load(std::memory_order_relaxed));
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
