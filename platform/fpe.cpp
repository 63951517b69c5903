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

plFpeHandler userHandler;
plFpeLoopHandler loopHandler;
volatile sig_atomic_t trapping;
volatile sig_atomic_t stepping;   // a faulting instruction is being re-run
uint32_t savedFZ;                 // the caller's flush-to-zero bit
uintptr_t lastTrapPc;
int repeats;
struct sigaction oldFpe, oldTrap;

int kindOf(int siCode)
{
    switch (siCode) {
    case FPE_FLTUND: return PL_FPE_UNDERFLOW;
    case FPE_FLTOVF: return PL_FPE_OVERFLOW;
    case FPE_FLTDIV:
    case FPE_INTDIV: return PL_FPE_DIVZERO;
    case FPE_FLTINV: return PL_FPE_INVALID;
    default: return 0;
    }
}

void onFpe(int, siginfo_t *info, void *ctx)
{
    auto *uc = static_cast<ucontext_t *>(ctx);
    if (!uc->uc_mcontext.fpregs)
        return;
    uintptr_t pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    repeats = (pc == lastTrapPc && stepping) ? repeats + 1 : 0;
    lastTrapPc = pc;

    int kind = kindOf(info->si_code);
    if (userHandler && kind)
        userHandler(kind);

    uint32_t &mx = uc->uc_mcontext.fpregs->mxcsr;
    if (repeats > 2) {
        // No progress: give up trapping for good rather than spin here.
        mx = (mx | kMxcsrMasks) & ~kMxcsrFlags;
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
        if (oldTrap.sa_flags & SA_SIGINFO) {
            if (oldTrap.sa_sigaction)
                oldTrap.sa_sigaction(sig, info, ctx);
        } else if (oldTrap.sa_handler != SIG_DFL && oldTrap.sa_handler != SIG_IGN) {
            oldTrap.sa_handler(sig);
        }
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
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = onFpe;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGFPE, &sa, trapping ? nullptr : &oldFpe) == -1)
        return -1;
    sa.sa_sigaction = onTrap;
    if (sigaction(SIGTRAP, &sa, trapping ? nullptr : &oldTrap) == -1)
        return -1;
    repeats = 0;
    lastTrapPc = 0;
    trapping = 1;
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(kExcepts);
    return 0;
}

void plFpeTrapOff(void)
{
    fedisableexcept(kExcepts);
    feclearexcept(FE_ALL_EXCEPT);
    if (trapping) {
        sigaction(SIGFPE, &oldFpe, nullptr);
        sigaction(SIGTRAP, &oldTrap, nullptr);
    }
    trapping = 0;
}

int plFpeTrapping(void)
{
    return trapping;
}
