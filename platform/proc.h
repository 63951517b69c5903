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

#endif
