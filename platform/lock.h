// Locks and semaphores that work between forked processes, living in
// memory every process shares (the semaphore arena).
//
// - A semaphore keeps the number of processes blocked in plSemaP beside its
//   sem_t (POSIX reports no waiters): plSemaTest answers the free count, or
//   minus the waiters when there is none, which is how a rendezvous (the
//   database buffer merge) sees its partner arrive. plSemaP goes on waiting
//   after a signal; plSemaP/plSemaV return 0 or -1 with errno.
// - One lock API everywhere: plLock is an atomic word holding the holder's
//   thread id (0 free; plThreadId() is cached per thread and renewed after
//   fork); plLockTry(lock, spins), plLockAcquire, plLockRelease,
//   plLockHolder. plLockAcquire (and _pfSetLock, which is the same) spins,
//   yields, then naps (plBackoff), and at the steps plPeerCheckDue names
//   checks that the holder still exists. A holder that died is handed to the
//   dead-holder handler and the acquire returns 0 without the lock; callers
//   that cannot go on without it return at once. The toolkit's handler
//   (installed by pfInitArenas) reports "Shared lock 0x... is held by process
//   N, which has died" as fatal; the platform's default writes to stderr and
//   ends the process. Every wait on another process (locks, ring display
//   lists, data pools) uses plBackoff and plPeerCheckDue, so they all give up
//   on a dead peer alike.
#ifndef PL_LOCK_H
#define PL_LOCK_H

#include <atomic>
#include <cstdint>
#include <semaphore.h>
#include <sys/types.h>

// A spin-then-yield lock: one atomic word holding the thread id of its
// holder (0 when free), so that a waiter can tell when the holder has died
// instead of waiting for ever.
struct plLock {
    std::atomic<uint32_t> word;
};

void plLockInit(plLock *lock);
// Conditional acquire: spins up to `spins` times; 1 when taken, 0 when not.
int plLockTry(plLock *lock, int spins);
// Blocking acquire: spins, then yields, then naps between attempts. Now
// and then it checks that the holder still exists; when it does not, the
// dead-holder handler runs and the call returns 0 without the lock.
// Returns 1 once the lock is taken.
int plLockAcquire(plLock *lock);
void plLockRelease(plLock *lock);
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

// Holds a lock for a scope, released on every way out. A null lock, or one
// whose holder died (plLockAcquire answered 0), is not taken and so not
// released.
class plLockHold {
public:
    explicit plLockHold(plLock *l) : lock_(l && plLockAcquire(l) ? l : nullptr) {}
    explicit plLockHold(plLock &l) : plLockHold(&l) {}
    ~plLockHold()
    {
        if (lock_)
            plLockRelease(lock_);
    }
    plLockHold(const plLockHold &) = delete;
    plLockHold &operator=(const plLockHold &) = delete;

private:
    plLock *lock_;
};

#endif
