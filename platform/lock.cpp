#include "lock.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

int plLockDefaultSpin = 600;

void plLockInit(plLock *lock)
{
    lock->word.store(0, std::memory_order_relaxed);
}

static inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

int plLockTry(plLock *lock, int spins)
{
    if (spins < 1)
        spins = 1;
    for (int i = 0; i < spins; i++) {
        // Read first so waiters spin on a shared cache line, not on writes.
        if (lock->word.load(std::memory_order_relaxed) == 0) {
            uint32_t expected = 0;
            if (lock->word.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
                return 1;
        }
        cpuRelax();
    }
    return 0;
}

void plLockAcquire(plLock *lock)
{
    while (!plLockTry(lock, plLockDefaultSpin))
        sched_yield();
}

void plLockRelease(plLock *lock)
{
    lock->word.store(0, std::memory_order_release);
}

int plLockHeld(const plLock *lock)
{
    return lock->word.load(std::memory_order_relaxed) != 0;
}

void plNapTick(void)
{
    struct timespec ts = {0, 10 * 1000 * 1000};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

int plSemaInit(plSema *s, unsigned value)
{
    return sem_init(&s->sem, 1, value);
}

void plSemaDestroy(plSema *s)
{
    sem_destroy(&s->sem);
}

void plSemaP(plSema *s)
{
    while (sem_wait(&s->sem) == -1 && errno == EINTR) {
    }
}

int plSemaTryP(plSema *s)
{
    return sem_trywait(&s->sem) == 0 ? 1 : 0;
}

void plSemaV(plSema *s)
{
    sem_post(&s->sem);
}

int plSemaValue(plSema *s)
{
    int v = 0;
    sem_getvalue(&s->sem, &v);
    return v;
}
