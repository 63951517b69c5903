// Locks and semaphores that work between forked processes, living in
// memory every process shares (the semaphore arena).
#ifndef PL_LOCK_H
#define PL_LOCK_H

#include <atomic>
#include <cstdint>
#include <semaphore.h>
#include <sys/types.h>

// A lock whose waiters queue in the kernel and are served in turn: one
// atomic word holding the thread id of its holder (0 when free) and the
// kernel's two flag bits above it (the priority-inheritance futex word), so
// that a waiter can tell when the holder has died instead of waiting for
// ever. Four bytes in memory every process that uses it maps.
struct plLock {
    std::atomic<uint32_t> word;
};

void plLockInit(plLock *lock);
// Conditional acquire: spins up to `spins` times; 1 when taken, 0 when not.
// It never queues, and never takes the lock past queued waiters.
int plLockTry(plLock *lock, int spins);
// Blocking acquire: spins while nobody waits, then queues; the lock comes
// at the latest at the holder's next release after this caller queued,
// however soon the holder wants it again. When the holder has died (before
// or while this caller waits), the dead-holder handler runs and the call
// returns 0 without the lock. Returns 1 once the lock is taken.
int plLockAcquire(plLock *lock);
void plLockRelease(plLock *lock);
// The number of shared locks the calling thread has taken and not yet
// released.
int plLocksHeld(void);
// For a signal handler that would end the process while the interrupted
// thread holds shared locks (leaving a dead holder to every other process):
// runs fn(arg) in that thread instead once it lets go of the last of them.
// Async-signal-safe.
void plLockDeferUntilFree(void (*fn)(int), int arg);
int plLockHeld(const plLock *lock);
// Thread id of the holder, 0 when free.
pid_t plLockHolder(const plLock *lock);

// Called when a waiter finds that the holder of `lock` has ended. The
// default writes a line to stderr and ends the process: whatever the dead
// holder protected may be half changed. The toolkit installs one that
// reports through its notification channel.
typedef void (*plDeadHolderFunc)(plLock *lock, pid_t holder);
void plLockSetDeadHolderHandler(plDeadHolderFunc fn);
plDeadHolderFunc plLockGetDeadHolderHandler(void);

// Default spin count of a conditional acquire.
extern int plLockDefaultSpin;

// Sleeps one scheduler tick (10 ms).
void plNapTick(void);

// The calling thread's id, cached per thread and renewed after fork.
pid_t plThreadId(void);

// Process-shared counting semaphore. A POSIX semaphore never reports its
// waiters (its value stays 0 while processes block on it), so the number
// of processes blocked in plSemaP is kept beside it: plSemaTest answers
// below 0 while someone waits, which is how a rendezvous learns that its
// partner has arrived.
struct plSema {
    sem_t sem;
    std::atomic<int> waiters;
};

int plSemaInit(plSema *s, unsigned value);
void plSemaDestroy(plSema *s);
// Takes one count, blocking while none is free; a signal that interrupts
// the wait does not end it. 0, or -1 with errno set when the semaphore
// itself fails.
int plSemaP(plSema *s);
int plSemaTryP(plSema *s);
// Takes one count, blocking at most `ns` nanoseconds (on the monotonic
// clock) while none is free: 1 when taken, 0 when the time ran out, -1
// with errno set when the semaphore itself fails. A waiter that must
// notice a dead partner blocks in slices of this instead of polling.
int plSemaTimedP(plSema *s, long ns);
// Gives one count back, waking one waiter. 0, or -1 with errno set.
int plSemaV(plSema *s);
// The free count; never below 0.
int plSemaValue(plSema *s);
// The free count, or minus the number of processes waiting when there is
// none.
int plSemaTest(plSema *s);

#endif
