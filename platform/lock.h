// Locks and semaphores that work between forked processes, living in
// memory every process shares (the semaphore arena).
#ifndef PL_LOCK_H
#define PL_LOCK_H

#include <atomic>
#include <cstdint>
#include <semaphore.h>

// A spin-then-yield lock: one atomic word, 0 free, 1 held.
struct plLock {
    std::atomic<uint32_t> word;
};

void plLockInit(plLock *lock);
// Conditional acquire: spins up to `spins` times; 1 when taken, 0 when not.
int plLockTry(plLock *lock, int spins);
// Blocking acquire: spins, then yields the processor between attempts.
void plLockAcquire(plLock *lock);
void plLockRelease(plLock *lock);
int plLockHeld(const plLock *lock);

// Default spin count of a conditional acquire.
extern int plLockDefaultSpin;

// Sleeps one scheduler tick (10 ms): what a lock waiter does once spinning
// has not helped.
void plNapTick(void);

// Process-shared counting semaphore.
struct plSema {
    sem_t sem;
};

int plSemaInit(plSema *s, unsigned value);
void plSemaDestroy(plSema *s);
void plSemaP(plSema *s);
int plSemaTryP(plSema *s);
void plSemaV(plSema *s);
int plSemaValue(plSema *s);

#endif
