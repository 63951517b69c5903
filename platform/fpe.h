// Floating-point exception trapping: the processor's traps plus a SIGFPE
// handler that reports each exception and lets the program go on. Traps
// belong to each thread (its MXCSR), the switch and handlers to the
// process; the instruction decoding and re-run live in fpe.cpp.
#ifndef PL_FPE_H
#define PL_FPE_H

enum {
    PL_FPE_UNDERFLOW = 1,
    PL_FPE_OVERFLOW = 2,
    PL_FPE_DIVZERO = 3,
    PL_FPE_INVALID = 4
};

// Why an operation was invalid, when its operands tell.
enum {
    PL_FPE_OTHER = 0,
    PL_FPE_INF_MINUS_INF = 1,
    PL_FPE_ZERO_TIMES_INF = 2,
    PL_FPE_ZERO_OVER_ZERO = 3,
    PL_FPE_INF_OVER_INF = 4
};

// One trapped exception as the faulting instruction shows it.
typedef struct plFpeException {
    int kind;      // PL_FPE_UNDERFLOW .. PL_FPE_INVALID
    int undecoded; // 1: the instruction is not one the trap decodes; only
                   // the kind is known (reason 0, size 1, negative 0) and
                   // no replacement can be placed
    int reason;    // for an invalid operation: PL_FPE_INF_MINUS_INF ..
    int size;      // the result's precision: 0 single, 1 double
    int negative;  // 1 when the exact result is negative (overflow,
                   // division by zero)
} plFpeException;

// The handler names the exception and may supply the result: 8 bytes at
// `result`, the float's bits followed by a zero word for single precision
// or the double's bits, in the processor's own byte order. It returns 1
// when it wrote a replacement, 0 to let the instruction give its IEEE
// default result.
typedef int (*plFpeHandler)(const plFpeException *e, void *result);
typedef void (*plFpeLoopHandler)(void);

// Enables traps on underflow, overflow, division by zero and invalid
// operations in the calling thread; threads it starts afterwards inherit
// them. Each trap, in whichever thread, calls `handler` with what the
// faulting instruction shows. For the scalar SSE and AVX arithmetic,
// square root and precision conversions (single and double, register or
// memory operands) the handler's replacement becomes the instruction's
// result and the program goes on after it. Any other faulting instruction,
// or a handler that supplies nothing, is run once more with that trap
// masked, so it produces the IEEE default result (zero for an underflow);
// trapping resumes with the next instruction. An x87 exception is only
// named: the x87 traps of that thread are masked from then on. `loop` is
// called if a trap repeats at the same instruction without progress.
// Returns 0, -1 on failure.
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
