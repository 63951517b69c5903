#include "fpe.h"

#include <asm/prctl.h>
#include <cfenv>
#include <cpuid.h>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {
constexpr int kExcepts = FE_UNDERFLOW | FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;
// MXCSR: status flags in bits 0-5, masks in bits 7-12, flush-to-zero bit 15.
constexpr uint32_t kMxcsrMasks = (0x01u | 0x04u | 0x08u | 0x10u) << 7; // IM ZM OM UM
constexpr uint32_t kMxcsrFlags = 0x3f;
constexpr uint32_t kMxcsrTrapped = 0x01u | 0x04u | 0x08u | 0x10u; // IE ZE OE UE
constexpr uint32_t kMxcsrFZ = 1u << 15;
constexpr unsigned long kTrapFlag = 1ul << 8;
// The x87 unit: its control word's masks (IM ZM OM UM) and, in its status
// word, the exception flags, stack fault, summary and busy bits.
constexpr int kX87Error = 16; // the trap number of an x87 exception
constexpr uint16_t kX87Masks = 0x01 | 0x04 | 0x08 | 0x10;
constexpr uint16_t kX87Pending = 0x00FF | 0x8000;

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

// ------------------------------------------------ the faulting instruction
//
// Only the scalar SSE and VEX forms whose result is one float or double in
// an xmm register are decoded: add, sub, mul, div, sqrt and the conversions
// between single and double. Their result can be placed where the
// instruction would have put it. Everything else (packed forms, compares,
// min/max, conversions to integers, x87) keeps the masked re-run.

enum Op { OpAdd, OpSub, OpMul, OpDiv, OpSqrt, OpCvt };

struct Decoded {
    Op op;
    bool srcDouble, dstDouble;
    bool vex;
    int dst;        // xmm register the result goes to
    int src1;       // VEX: the register the rest of the destination comes from
    uint64_t a, b;  // first and second operand (b alone for sqrt and cvt)
    unsigned len;   // bytes, so the program goes on after the instruction
};

// Where the XSAVE image keeps the upper halves of ymm0-15 and zmm0-15 (0
// when the processor has no such state); read once when trapping starts.
uint32_t ymmHiOffset, zmmHiOffset;

void findUpperStates()
{
    unsigned a, b, c, d;
    if (__get_cpuid_count(0xD, 2, &a, &b, &c, &d) && a == 256)
        ymmHiOffset = b;
    if (__get_cpuid_count(0xD, 6, &a, &b, &c, &d) && a == 512)
        zmmHiOffset = b;
}

// The instruction's bytes and memory operand are read where the program
// read them; the sanitizer has no say over what the program itself used.
__attribute__((no_sanitize_address)) void load(uintptr_t addr, void *out, size_t n)
{
    const volatile unsigned char *p = reinterpret_cast<const volatile unsigned char *>(addr);
    auto *o = static_cast<unsigned char *>(out);
    for (size_t i = 0; i < n; i++)
        o[i] = p[i];
}

// Bytes of one instruction, never more than the architecture allows.
struct Cursor {
    uintptr_t at;
    unsigned n = 0;
    bool over = false;
    uint8_t next()
    {
        if (n >= 15) {
            over = true;
            return 0;
        }
        uint8_t b;
        load(at + n++, &b, 1);
        return b;
    }
};

// General registers in encoding order, as the signal context stores them.
constexpr int kGregs[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                            REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};

uint64_t greg(const ucontext_t *uc, int n)
{
    return static_cast<uint64_t>(uc->uc_mcontext.gregs[kGregs[n]]);
}

uint64_t xmmLow(const ucontext_t *uc, int n, bool dbl)
{
    const uint32_t *e = uc->uc_mcontext.fpregs->_xmm[n].element;
    return dbl ? (uint64_t(e[1]) << 32 | e[0]) : e[0];
}

uint64_t segmentBase(int which)
{
    unsigned long base = 0;
    if (syscall(SYS_arch_prctl, which, &base) != 0)
        return 0;
    return base;
}

bool decode(const ucontext_t *uc, Decoded &d)
{
    Cursor c{static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP])};
    bool f2 = false, f3 = false, addr32 = false;
    int segment = 0;
    uint8_t rex = 0, b;
    for (;;) {
        b = c.next();
        if (c.over)
            return false;
        if (b == 0x66 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x26) {
        } else if (b == 0xF2 || b == 0xF3) {
            f2 = b == 0xF2;
            f3 = b == 0xF3;
        } else if (b == 0x64) {
            segment = ARCH_GET_FS;
        } else if (b == 0x65) {
            segment = ARCH_GET_GS;
        } else if (b == 0x67) {
            addr32 = true;
        } else if ((b & 0xF0) == 0x40) {
            rex = b; // counts only right before the opcode
            continue;
        } else {
            break;
        }
        rex = 0;
    }

    int r, x, bb, vvvv = 0;
    bool dbl;
    if (b == 0x0F) {
        if (!f2 && !f3)
            return false;
        dbl = f2;
        r = rex & 4 ? 8 : 0;
        x = rex & 2 ? 8 : 0;
        bb = rex & 1 ? 8 : 0;
        d.vex = false;
    } else if (b == 0xC4 || b == 0xC5) {
        // In 64-bit mode these are always VEX; its register bits are inverted.
        const uint8_t v1 = c.next();
        int map = 1, pp;
        r = v1 & 0x80 ? 0 : 8;
        if (b == 0xC5) {
            x = bb = 0;
            vvvv = (~unsigned(v1) >> 3) & 15;
            pp = v1 & 3;
        } else {
            x = v1 & 0x40 ? 0 : 8;
            bb = v1 & 0x20 ? 0 : 8;
            map = v1 & 0x1F;
            const uint8_t v2 = c.next();
            vvvv = (~unsigned(v2) >> 3) & 15;
            pp = v2 & 3;
        }
        if (map != 1 || pp < 2)
            return false;
        dbl = pp == 3;
        d.vex = true;
    } else {
        return false;
    }

    switch (c.next()) {
    case 0x58: d.op = OpAdd; break;
    case 0x59: d.op = OpMul; break;
    case 0x5C: d.op = OpSub; break;
    case 0x5E: d.op = OpDiv; break;
    case 0x51: d.op = OpSqrt; break;
    case 0x5A: d.op = OpCvt; break;
    default: return false;
    }
    d.srcDouble = dbl;
    d.dstDouble = d.op == OpCvt ? !dbl : dbl;

    const uint8_t modrm = c.next();
    const int mod = modrm >> 6, rm = modrm & 7;
    d.dst = ((modrm >> 3) & 7) | r;
    d.src1 = d.vex ? vvvv : d.dst;
    if (mod == 3) {
        d.b = xmmLow(uc, rm | bb, dbl);
    } else {
        uint64_t ea = 0;
        bool ripRelative = false, disp32 = mod == 2;
        if (rm == 4) {
            const uint8_t sib = c.next();
            const int index = ((sib >> 3) & 7) | x, base = sib & 7;
            if (index != 4)
                ea += greg(uc, index) << (sib >> 6);
            if (base == 5 && mod == 0)
                disp32 = true;
            else
                ea += greg(uc, base | bb);
        } else if (rm == 5 && mod == 0) {
            ripRelative = disp32 = true;
        } else {
            ea += greg(uc, rm | bb);
        }
        if (mod == 1) {
            ea += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(c.next())));
        } else if (disp32) {
            uint32_t v = 0;
            for (int i = 0; i < 4; i++)
                v |= uint32_t(c.next()) << (8 * i);
            ea += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
        }
        if (c.over)
            return false;
        if (ripRelative)
            ea += static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]) + c.n;
        if (addr32)
            ea &= 0xFFFFFFFFu;
        if (segment)
            ea += segmentBase(segment);
        d.b = 0;
        load(static_cast<uintptr_t>(ea), &d.b, dbl ? 8 : 4);
    }
    if (c.over)
        return false;
    d.a = d.op == OpSqrt || d.op == OpCvt ? 0 : xmmLow(uc, d.src1, dbl);
    d.len = c.n;
    return true;
}

// What the operands say about the exception: the reason of an invalid
// operation and the sign of the exact result.
struct Bits {
    uint64_t mag;
    bool neg, nan, snan, inf, zero;
};

Bits classify(uint64_t v, bool dbl, bool daz)
{
    const int mant = dbl ? 52 : 23, exp = dbl ? 11 : 8;
    const uint64_t fracMask = (uint64_t(1) << mant) - 1;
    const uint64_t expMask = ((uint64_t(1) << exp) - 1) << mant;
    Bits b;
    b.neg = v >> (mant + exp) & 1;
    b.mag = v & (expMask | fracMask);
    const bool allOnes = (b.mag & expMask) == expMask;
    b.nan = allOnes && (b.mag & fracMask);
    b.snan = b.nan && !(b.mag >> (mant - 1) & 1);
    b.inf = allOnes && !(b.mag & fracMask);
    // With denormals taken as zero the processor saw a zero.
    b.zero = b.mag == 0 || (daz && !(b.mag & expMask));
    return b;
}

void describe(const Decoded &d, uint32_t mxcsr, plFpeException &e)
{
    const bool daz = mxcsr & (1u << 6);
    const Bits a = classify(d.a, d.srcDouble, daz);
    Bits b = classify(d.b, d.srcDouble, daz);
    e.undecoded = 0;
    e.size = d.dstDouble ? 1 : 0;
    e.reason = PL_FPE_OTHER;
    switch (d.op) {
    case OpSub:
    case OpAdd:
        if (d.op == OpSub)
            b.neg = !b.neg;
        if (a.inf && b.inf && a.neg != b.neg && !a.snan && !b.snan)
            e.reason = PL_FPE_INF_MINUS_INF;
        e.negative = a.mag >= b.mag ? a.neg : b.neg;
        break;
    case OpMul:
        if ((a.zero && b.inf) || (a.inf && b.zero))
            e.reason = PL_FPE_ZERO_TIMES_INF;
        e.negative = a.neg != b.neg;
        break;
    case OpDiv:
        if (a.zero && b.zero)
            e.reason = PL_FPE_ZERO_OVER_ZERO;
        else if (a.inf && b.inf)
            e.reason = PL_FPE_INF_OVER_INF;
        e.negative = a.neg != b.neg;
        break;
    case OpSqrt:
    case OpCvt:
        e.negative = b.neg;
        break;
    }
}

// Puts the result where the instruction would have: the low element of the
// destination; a VEX form takes the rest of the low 128 bits from its first
// source and clears everything above them.
void place(ucontext_t *uc, const Decoded &d, const unsigned char *result)
{
    auto *fp = uc->uc_mcontext.fpregs;
    uint32_t lanes[4];
    memcpy(lanes, fp->_xmm[d.src1].element, sizeof lanes);
    memcpy(lanes, result, d.dstDouble ? 8 : 4);
    memcpy(fp->_xmm[d.dst].element, lanes, sizeof lanes);
    if (!d.vex)
        return;
    // The XSAVE image behind the legacy area: the kernel marks it in the
    // area's software bytes (offset 464: magic, size, features, image size)
    // and lists the components it holds in the header at 512. A component
    // not held is all zero already.
    auto *base = reinterpret_cast<unsigned char *>(fp);
    uint32_t magic, imageSize;
    uint64_t features, held;
    memcpy(&magic, base + 464, 4);
    if (magic != 0x46505853u)
        return;
    memcpy(&features, base + 464 + 8, 8);
    memcpy(&imageSize, base + 464 + 16, 4);
    memcpy(&held, base + 512, 8);
    const struct {
        int component;
        uint32_t offset, bytes;
    } uppers[] = {{2, ymmHiOffset, 16}, {6, zmmHiOffset, 32}};
    for (const auto &u : uppers) {
        const uint64_t bit = uint64_t(1) << u.component;
        if (u.offset && (features & bit) && (held & bit) && u.offset + (d.dst + 1) * u.bytes <= imageSize)
            memset(base + u.offset + d.dst * u.bytes, 0, u.bytes);
    }
}

// ------------------------------------------------ the signal handlers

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
    if (uc->uc_mcontext.gregs[REG_TRAPNO] == kX87Error) {
        // The x87 unit reports an exception at its next instruction, with
        // the one that raised it already left behind: there is nothing to
        // run again. It is named by its kind, the unit's traps are masked
        // for this thread and the pending exception dropped, so the program
        // goes on with what the unit holds instead of faulting for ever.
        if (trapping && userHandler) {
            const plFpeException e = {kind, 1, PL_FPE_OTHER, 1, 0};
            unsigned char unused[8];
            userHandler(&e, unused);
        }
        uc->uc_mcontext.fpregs->cwd |= kX87Masks;
        uc->uc_mcontext.fpregs->swd &= static_cast<uint16_t>(~kX87Pending);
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

    plFpeException e = {kind, 1, PL_FPE_OTHER, 1, 0};
    Decoded d;
    const bool decoded = decode(uc, d);
    if (decoded)
        describe(d, mx, e);
    unsigned char result[8] = {};
    const int replaced = userHandler ? userHandler(&e, result) : 0;
    if (decoded && replaced) {
        // The handler's answer is the instruction's result: the program
        // goes on after it with the traps as they were.
        place(uc, d, result);
        uc->uc_mcontext.gregs[REG_RIP] += d.len;
        mx &= ~kMxcsrTrapped;
        stepping = 0;
        return;
    }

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
        findUpperStates();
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
