// Floating-point exception trapping: the processor's traps plus a SIGFPE
// handler that reports each exception and lets the program go on.
//
// - feenableexcept plus a SIGFPE handler. The handler takes the kind from
//   si_code and decodes the faulting instruction from the signal context: the
//   scalar SSE and VEX (AVX) forms of add, sub, mul, div, sqrt and the
//   single/double conversions (cvtss2sd, cvtsd2ss), in single and double
//   precision, with a register or memory operand (REX, ModRM, SIB, disp8 and
//   disp32, RIP-relative, the 0x67 address-size prefix, FS/GS overrides
//   through arch_prctl). From the operands it fills plFpeException: kind,
//   undecoded 0, the reason of an invalid operation (infinity minus infinity
//   for add/sub of opposite infinities, zero times infinity, zero over zero,
//   infinity over infinity; 0 for anything else, a signalling NaN or a
//   negative square root; with DAZ on a denormal counts as zero), the
//   result's size (0 single, 1 double: a conversion's destination decides)
//   and the sign of the exact result (xor of the signs for mul/div, the
//   larger operand's for add/sub, the source's for sqrt/cvt).
// - The handler (plFpeHandler) writes its replacement into an 8-byte slot (a
//   float's bits and a zero word, or a double's, native byte order) and
//   returns 1. The platform then stores it in the destination xmm of the
//   saved context as the instruction would (the low element; a legacy form
//   keeps the rest of the register, a VEX form takes the rest of the low 128
//   bits from its first source and clears the destination's YMM and ZMM upper
//   halves in the signal frame's XSAVE image, at the offsets CPUID leaf 0xD
//   gives), clears the trapped flags and advances RIP past the instruction.
//   No re-run, no single step.
// - Fallback: an instruction that is not decoded (packed
//   forms, compares, min/max, conversions to integers, FMA, EVEX) is
//   described as {kind, undecoded 1, reason 0, size 1, sign 0}, the handler
//   is called for its message and its replacement is dropped; so is a decoded
//   one whose handler returns 0. The platform masks the traps in the saved
//   MXCSR (and sets flush-to-zero for an underflow), and sets the trap flag
//   so the faulting instruction runs once more with the IEEE default result;
//   the SIGTRAP that follows restores the caller's MXCSR and re-arms the
//   traps.
// - The x87 unit traps at its next instruction, when the faulting one is
//   already behind (trap number 16 in the context): it cannot be run again.
//   The handler is called with the undecoded description, then the x87 traps
//   are masked in that thread's saved control word and the pending exception
//   dropped; the program goes on with what the unit holds (the faulting x87
//   operation's result is not the IEEE default), and later x87 exceptions of
//   that thread are not reported (otherwise it would fault at the same
//   place for ever).
// - This processor's default NaN, the IEEE result of an invalid operation and
//   what "the processor's default NaN" of a replacement table means here:
//   0xFFF8000000000000 in double precision, 0xFFC00000 in single (quiet NaNs,
//   so later arithmetic on them does not trap again). The patterns
//   0x7FF7FFFF FFFFFFFF and 0x7FBFFFFF are signalling NaNs on x86 and are not
//   used.
// - Traps are a property of each thread (its MXCSR); the switch and the
//   handlers belong to the process. Switching on enables the traps in the
//   calling thread; threads it starts afterwards, and processes it forks,
//   inherit them. The re-run state (stepping flag, saved flush-to-zero, last
//   trapping instruction, repeat count) is per thread, so any number of
//   threads may trap at once. Switching off masks the calling thread only;
//   the handlers stay installed for the life of the process, and a thread
//   that still has the traps enabled is masked quietly at its next trap.
//   Integer division faults are never ours: they go to the SIGFPE handler
//   installed before ours (the sanitizers' in their builds) or to the default
//   action.
// - Rule for later layers: every thread the toolkit starts for its own
//   service work calls plFpeMaskThread() first (the pfFile manager does), so
//   it never traps because of the thread that started it. Threads that stand
//   in for a pipeline process (share groups) keep what they inherit, as a
//   forked process does.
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
