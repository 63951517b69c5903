// Locks and semaphores that work between forked processes, living in
// memory every process shares (the semaphore arena).
//
// - A semaphore keeps the number of processes blocked in plSemaP beside its
//   sem_t (POSIX reports no waiters): plSemaTest answers the free count, or
//   minus the waiters when there is none, which is how a rendezvous (the
//   database buffer merge) sees its partner arrive. plSemaP goes on waiting
//   after a signal; plSemaP/plSemaV return 0 or -1 with errno.
// - One lock API everywhere: plLock is the kernel's priority-inheritance
//   futex word (shared, never FUTEX_PRIVATE_FLAG: locks live in memory
//   several processes map): the holder's thread id in the low 30 bits
//   (plThreadId(), cached per thread and renewed after fork), FUTEX_WAITERS
//   and FUTEX_OWNER_DIED above it; plLockHolder masks them off. Still 4
//   bytes, so the arena record and the pool files keep their layout.
// - Taking: one compare-and-swap 0 -> id. plLockAcquire (and _pfSetLock,
//   which is the same) then spins while nobody queues, then queues in the
//   kernel (FUTEX_LOCK_PI). A release that finds waiters hands the lock to
//   the first of them in the same step (FUTEX_UNLOCK_PI), so a thread that
//   takes the lock again at once finds it held and queues behind them: a
//   waiter's turn comes at the holder's next release, however busy the
//   holder. A spin lock with back-off let a thread taking it in a tight loop
//   starve a forked stage waiting for it on a loaded machine, which hung
//   pfConfig, the first frames and pfExit. Waiters of one priority are served
//   in order; the kernel keeps the queue, so a waiter that dies leaves it by
//   itself. plLockTry never queues and never passes a queue.
// - The price: the release is a compare-and-swap (it must see waiters
//   atomically) instead of a plain store, so an uncontended take and release
//   costs about twice what the spin lock's did, as much as a process-shared
//   pthread mutex; under contention every hand-off waits for the waiter it
//   was given to be scheduled (docs/MEASUREMENTS.md, "Locks").
// - A holder that died: a waiter that queues behind a holder that has ended
//   is told so by the kernel (ESRCH); one already queued when the holder dies
//   is given the lock with FUTEX_OWNER_DIED and marks the word
//   (FUTEX_OWNER_DIED | the dead holder's id, 0 when the one it queued behind
//   let go normally and a later holder died), and every acquire that sees the
//   mark, the queued ones at their next look (the queue wait comes back every
//   100 ms), reports it: the dead-holder handler runs and the acquire returns
//   0 without the lock; callers that cannot go on without it return at once.
//   A thread that sees a holder of its own process die while the process
//   ends (its threads are killed one by one) is killed before it reports.
//   The toolkit's handler (installed by pfInitArenas) reports "Shared lock
//   0x... is held by process N, which has died" as fatal; the platform's
//   default writes to stderr and ends the process.
// - Signals from outside wait while a waiter is in the kernel's queue: the
//   kernel may hand it the lock just before a signal whose handler ends the
//   process (a stage told to end by pfExit). A signal that came meanwhile is
//   handled with the lock handed back, and the wait begins again.
// - Each thread counts the shared locks it holds (plLocksHeld). A stage
//   process told to end (_pfChildExit, SIGHUP from pfExit) while it holds
//   one puts the end off until it lets go of the last (plLockDeferUntilFree):
//   ended in the middle of an allocation, it left the arena's lock to a dead
//   holder, and the application's threads still allocating on the way out
//   failed. A stage that does not let go within pfExit's wait is killed as
//   before. Any other process killed inside its critical section is still a
//   dead holder.
// - A fork leaves the shared locks as they are: a child that needs one held
//   by a thread of its parent waits for that thread, and gets the lock at
//   that thread's next release however often the thread takes it.
// - Without priority-inheritance futexes (ENOSYS) the lock spins, yields and
//   naps (plBackoff) and checks the holder at the steps plPeerCheckDue names,
//   as every other wait on another process (ring display lists, data pools)
//   does.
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
