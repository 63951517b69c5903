// Locks and semaphores that work between forked processes, living in
// memory every process shares (the semaphore arena).
//
// - A semaphore keeps the number of processes blocked in plSemaP beside its
//   sem_t (POSIX reports no waiters): plSemaTest answers the free count, or
//   minus the waiters when there is none, which is how a rendezvous (the
//   database buffer merge) sees its partner arrive. plSemaP goes on waiting
//   after a signal; plSemaP/plSemaV return 0 or -1 with errno.
// - plLock is one 4-byte word (the arena record and the pool files keep
//   their layout): the holder's thread id (plThreadId(), cached per thread
//   and renewed after fork), a sleepers flag and a dead-holder mark above
//   it. Taken by one compare-and-swap, released by a plain store while
//   nobody sleeps: as cheap as a spin lock.
// - Waiters barge: one spins, then yields, and takes the lock whenever it
//   finds it free, so under contention the lock goes to a running process
//   (handing over at every release made a convoy when processes outnumbered
//   processors). A waiter that has spent about a millisecond trying (its own
//   time, not time spent waiting for a processor) sleeps in the kernel (a
//   shared futex); from then on every release hands the lock to the
//   sleepers, and only the one woken may take it, however long it takes to
//   be scheduled: a waiter beside a thread that takes the lock in a tight
//   loop gets it within that bound, at that thread's next release once it
//   sleeps. plLockTry never takes a lock handed to the sleepers.
// - A dead holder: a sleeper looks at the holder every slice (10 ms); the
//   first to find it gone marks the word with its id and wakes every
//   sleeper, and every acquire that sees the mark reports it: the
//   dead-holder handler runs and the acquire returns 0 without the lock. The
//   toolkit's handler (pfInitArenas) reports "Shared lock 0x... is held by
//   process N, which has died" as fatal; the platform's default writes to
//   stderr and ends the process.
// - A waiter holds nothing until it returns: a signal whose handler ends the
//   process (a stage told to end by pfExit) ends it without the lock. A
//   stage told to end while it holds locks puts the end off until it lets go
//   of the last (plLockDeferUntilFree, plLocksHeld), so the application's
//   threads still allocating on the way out find no dead holder. A fork
//   leaves the shared locks as they are.
#ifndef PL_LOCK_H
#define PL_LOCK_H

#include <atomic>
#include <cstdint>
#include <semaphore.h>
#include <sys/types.h>

// One atomic word holding the thread id of its holder (0 when free) and two
// flags above it, so that a waiter can tell when the holder has died instead
// of waiting for ever. Four bytes in memory every process that uses it maps.
struct plLock {
    std::atomic<uint32_t> word;
};

void plLockInit(plLock *lock);
// Conditional acquire: spins up to `spins` times; 1 when taken, 0 when not.
// It never sleeps, and never takes a lock handed to the sleepers.
int plLockTry(plLock *lock, int spins);
// Blocking acquire: spins and yields, taking the lock when it is free, and
// after about a millisecond of that sleeps until a release hands it over;
// a lone sleeper gets it at the holder's next release, however soon the
// holder wants it again. (It wakes every 10 ms to look at the holder: a
// release in that moment, or while it then waits for a processor, finds
// nobody asleep and leaves the lock free.) When the holder has died
// (before or while this caller waits), the dead-holder handler runs and
// the call returns 0 without the lock. Returns 1 once the lock is taken.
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
