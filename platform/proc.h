// Small process services: liveness of a peer process and the back-off of
// a busy wait.
#ifndef PL_PROC_H
#define PL_PROC_H

#include <sys/types.h>

// 1 while the process exists and has not ended (a zombie counts as ended).
int plProcessAlive(pid_t pid);

// One step of a busy wait: spins while `step` is small, then yields the
// processor, then naps briefly, so a waiter never starves the process it
// waits for on a machine with few processors.
void plBackoff(int step);

// Whether step `step` of such a wait should check that the process it waits
// for still exists: once the wait has begun to nap, then now and then.
// Every wait on another process (locks, ring display lists) uses this, so
// they give up on a dead peer alike.
inline bool plPeerCheckDue(int step)
{
    return step == 300 || (step > 300 && step % 2048 == 0);
}

// Forks a process that belongs to the caller: it receives SIGHUP when the
// process that forked it ends (and ends too unless it handles SIGHUP), and
// it ends at once if that has already happened before it could ask.
// Standard streams are flushed first so the child inherits no pending
// output. The result is fork's.
pid_t plForkChild(void);

// Ends a forked child without running the exit handlers and static
// destructors it inherited from its parent, which belong to the parent's
// resources (temporary files, arenas, connections). Its own buffered output
// is flushed first.
[[noreturn]] void plExitChild(int status);

#endif
