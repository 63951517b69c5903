// Small process services: liveness of a peer process and the back-off of
// a busy wait. Liveness is asked through process handles (pidfd), so the
// waits that look at a peer now and then read nothing from /proc.
#ifndef PL_PROC_H
#define PL_PROC_H

#include <sys/types.h>

// 1 while the process exists and has not ended: a zombie counts as ended,
// and so does a process whose threads are all gone though its first
// thread has ended before them (a killed process with threads shows as a
// zombie a little before it can be reaped; it counts as ended only from
// then on). `pid` may also be a thread of a process (a lock holder): 1
// while that thread runs. Reads nothing from /proc where the system has
// process handles.
int plProcessAlive(pid_t pid);

// A handle on a process that becomes ready once the process has ended,
// every thread of it (the moment its parent can reap it), whichever
// process holds it: a process need not be the parent to watch another.
// -1 when there is none: errno ESRCH when the process is gone already,
// anything else when the system gives no handles (then only
// plProcessAlive can tell). Closed on exec; a forked child inherits it.
int plProcessHandle(pid_t pid);

// 1 when the process behind `handle` has ended, 0 while it runs; -1 on a
// bad handle. Does not block.
int plProcessHandleEnded(int handle);

// Looks at `n` handles at once (one system call): ended[i] = 1 for each
// whose process has ended, else 0 (-1 handles give 0). The number ended.
int plEndedProcesses(const int *handles, int n, unsigned char *ended);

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

// The calling process's pid, asked of the system once per process (a
// forked child asks again): cheap enough for a frame loop.
pid_t plSelfPid(void);

// Every process that binds itself (the database and X input processes to
// processor 0; the intersection, application, cull and draw processes and
// the sound client's imaging process to the ADF's processors) goes through
// this: sched_setaffinity alone would take a process started under taskset
// onto processors it was never given.
// Binds the calling process to one processor of those it was given: the
// set it was allowed to run on at its first binding (a taskset or a
// container's share, inherited from whoever started it), so no binding ever
// takes it outside that set. `cpu` itself when the set holds it, else the
// set's member at position `cpu` counted round the set; a set of one
// processor stays as it is. The processor now bound to, or -1 (errno set)
// for a negative `cpu` or a refused binding.
int plBindProcessor(int cpu);

// Forks a process that belongs to the caller: it receives SIGHUP when the
// process that forked it ends (and ends too unless it handles SIGHUP), and
// it ends at once if that has already happened before it could ask.
// Standard streams are flushed first so the child inherits no pending
// output. The result is fork's.
// The child's death signal is SIGHUP; plExitChild flushes its own output
// before _exit, so no inherited exit handler or destructor runs.
pid_t plForkChild(void);

// Ends a forked child without running the exit handlers and static
// destructors it inherited from its parent, which belong to the parent's
// resources (temporary files, arenas, connections). Its own buffered output
// is flushed first.
[[noreturn]] void plExitChild(int status);

#endif
