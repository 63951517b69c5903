// Floating-point exception trapping: the processor's traps plus a SIGFPE
// handler that reports each exception and lets the program go on.
#ifndef PL_FPE_H
#define PL_FPE_H

enum {
    PL_FPE_UNDERFLOW = 1,
    PL_FPE_OVERFLOW = 2,
    PL_FPE_DIVZERO = 3,
    PL_FPE_INVALID = 4
};

typedef void (*plFpeHandler)(int kind);
typedef void (*plFpeLoopHandler)(void);

// Enables traps on underflow, overflow, division by zero and invalid
// operations in the calling thread; threads it starts afterwards inherit
// them. Each trap, in whichever thread, calls `handler` with the kind; the
// faulting instruction is then run once more with that trap masked, so it
// produces the IEEE default result (zero for an underflow), and trapping
// resumes with the next instruction. `loop` is called if a trap repeats at
// the same instruction without progress. Returns 0, -1 on failure.
int plFpeTrapOn(plFpeHandler handler, plFpeLoopHandler loop);
// Masks the traps in the calling thread and stops reporting. A thread that
// still has them enabled is masked quietly at its next trap.
void plFpeTrapOff(void);
// 1 while trapping is on for the process.
int plFpeTrapping(void);
// Masks the traps in the calling thread only. Threads the toolkit starts
// for its own work call it first, so they never trap whatever the thread
// that started them had enabled.
void plFpeMaskThread(void);

#endif
