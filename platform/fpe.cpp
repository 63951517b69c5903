#include "fpe.h"

#include <cfenv>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ucontext.h>

namespace {
constexpr int kExcepts = FE_UNDERFLOW | FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;
// MXCSR: status flags in bits 0-5, masks in bits 7-12, flush-to-zero bit 15.
constexpr uint32_t kMxcsrMasks = (0x01u | 0x04u | 0x08u | 0x10u) << 7; // IM ZM OM UM
constexpr uint32_t kMxcsrFlags = 0x3f;
constexpr uint32_t kMxcsrFZ = 1u << 15;
constexpr unsigned long kTrapFlag = 1ul << 8;

// The switch and the handlers are the process's; the re-run of a faulting
// instruction is the faulting thread's own business, so two threads that
// trap at once never take each other's step for theirs.
plFpeHandler userHandler;
plFpeLoopHandler loopHandler;
volatile sig_atomic_t trapping;
bool installed;
struct sigaction oldFpe, oldTrap;

// Read in the signal handlers: static TLS, so no allocation on first use.
#define PL_THREAD_STATE static thread_local __attribute__((tls_model("initial-exec")))
PL_THREAD_STATE volatile sig_atomic_t stepping; // a faulting instruction is being re-run
PL_THREAD_STATE uint32_t savedFZ;               // the thread's flush-to-zero bit
PL_THREAD_STATE uintptr_t lastTrapPc;
PL_THREAD_STATE int repeats;
#undef PL_THREAD_STATE

int kindOf(int siCode)
{
    switch (siCode) {
    case FPE_FLTUND: return PL_FPE_UNDERFLOW;
    case FPE_FLTOVF: return PL_FPE_OVERFLOW;
    case FPE_FLTDIV: return PL_FPE_DIVZERO;
    case FPE_FLTINV: return PL_FPE_INVALID;
    default: return 0;
    }
}

// Gives a signal to whoever had it before us. Without a handler of theirs
// the default action is restored, so the instruction faults again on return
// and ends the program as it would have without trapping.
void passOn(int sig, siginfo_t *info, void *ctx, const struct sigaction &old)
{
    if ((old.sa_flags & SA_SIGINFO) && old.sa_sigaction) {
        old.sa_sigaction(sig, info, ctx);
    } else if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
        old.sa_handler(sig);
    } else if (sig == SIGFPE) {
        signal(SIGFPE, SIG_DFL);
    }
}

bool hadHandler(const struct sigaction &old)
{
    return (old.sa_flags & SA_SIGINFO) ? old.sa_sigaction != nullptr
                                       : old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN;
}

void onFpe(int sig, siginfo_t *info, void *ctx)
{
    auto *uc = static_cast<ucontext_t *>(ctx);
    const int kind = kindOf(info->si_code);
    // An integer division has no masked form to run again.
    if (!kind || !uc->uc_mcontext.fpregs) {
        passOn(sig, info, ctx, oldFpe);
        return;
    }
    uint32_t &mx = uc->uc_mcontext.fpregs->mxcsr;
    if (!trapping) {
        // A thread that inherited the traps before they were switched off:
        // it stops trapping and gets the IEEE result.
        mx = (mx | kMxcsrMasks) & ~kMxcsrFlags;
        return;
    }

    uintptr_t pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    repeats = (pc == lastTrapPc && stepping) ? repeats + 1 : 0;
    lastTrapPc = pc;

    if (userHandler)
        userHandler(kind);

    if (repeats > 2) {
        // No progress: give up trapping for good rather than spin here.
        mx = (mx | kMxcsrMasks) & ~kMxcsrFlags;
        stepping = 0;
        trapping = 0;
        if (loopHandler)
            loopHandler();
        return;
    }
    // Re-run the instruction with traps masked (flushing underflows to the
    // zero the toolkit promises), then single-step back here to re-arm.
    savedFZ = mx & kMxcsrFZ;
    mx = (mx | kMxcsrMasks) & ~kMxcsrFlags;
    if (kind == PL_FPE_UNDERFLOW)
        mx |= kMxcsrFZ;
    stepping = 1;
    uc->uc_mcontext.gregs[REG_EFL] |= kTrapFlag;
}

void onTrap(int sig, siginfo_t *info, void *ctx)
{
    auto *uc = static_cast<ucontext_t *>(ctx);
    if (!stepping) {
        // Not ours: hand it to whoever had SIGTRAP before.
        if (hadHandler(oldTrap))
            passOn(sig, info, ctx, oldTrap);
        return;
    }
    stepping = 0;
    uc->uc_mcontext.gregs[REG_EFL] &= ~kTrapFlag;
    if (!uc->uc_mcontext.fpregs)
        return;
    uint32_t &mx = uc->uc_mcontext.fpregs->mxcsr;
    mx = (mx & ~kMxcsrFZ) | savedFZ;
    mx &= ~kMxcsrFlags;
    if (trapping)
        mx &= ~kMxcsrMasks;
}
} // namespace

int plFpeTrapOn(plFpeHandler handler, plFpeLoopHandler loop)
{
    userHandler = handler;
    loopHandler = loop;
    // The handlers stay for the life of the process once installed: a
    // thread may still have the traps enabled after trapping is switched
    // off, and must not meet the default action then.
    if (!installed) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = onFpe;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        if (sigaction(SIGFPE, &sa, &oldFpe) == -1)
            return -1;
        sa.sa_sigaction = onTrap;
        if (sigaction(SIGTRAP, &sa, &oldTrap) == -1) {
            sigaction(SIGFPE, &oldFpe, nullptr);
            return -1;
        }
        installed = true;
    }
    repeats = 0;
    lastTrapPc = 0;
    trapping = 1;
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(kExcepts);
    return 0;
}

void plFpeTrapOff(void)
{
    trapping = 0;
    fedisableexcept(kExcepts);
    feclearexcept(FE_ALL_EXCEPT);
}

int plFpeTrapping(void)
{
    return trapping;
}

void plFpeMaskThread(void)
{
    fedisableexcept(kExcepts);
}
