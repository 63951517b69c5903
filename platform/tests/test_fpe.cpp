// Floating-point traps as a handler sees them: what each faulting
// instruction is said to be, and the handler's answer as the instruction's
// result, for the encodings a compiler emits (legacy SSE and VEX, register
// and memory operands, every addressing form). Instructions the trap does
// not decode fall back to the IEEE default result.
#include "fpe.h"
#include "pftest.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <immintrin.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// What the last trap handed over, and what the handler answers with.
struct Seen {
    // Handler calls since the last Trapping reset; the checks expect 1 per trapping instruction, 2
    // in the x87 child and 100 in the repeat test.
    int calls;
    // Copied by value inside the handler, so it can still be checked after trapping has been
    // turned off.
    plFpeException e;
};
Seen seen;
// When false the handler returns 0 without writing a result, which the fallback test uses to see
// the processor's own default result kept.
bool supply = true;

// A replacement no instruction would produce from these operands.
constexpr uint64_t kAnswerDouble = 0x4045000000000000ull; // 42.0
// The handler writes a single answer into the low four bytes followed by a zero word, yet the
// expected results put kLaneMark above it: the bits above the single keep the destination's own
// lane 1.
constexpr uint32_t kAnswerSingle = 0x42280000u;           // 42.0f

// Handler given to plFpeTrapOn. It records the description and, when supply is set, writes 8 bytes
// into result and returns 1. Size 1 selects the double answer; any other size gets the single
// answer in the low four bytes.
int answer(const plFpeException *e, void *result)
{
    seen.calls++;
    seen.e = *e;
    if (!supply)
        return 0;
    if (e->size == 1) {
        memcpy(result, &kAnswerDouble, 8);
    } else {
        const uint32_t words[2] = {kAnswerSingle, 0};
        memcpy(result, words, 8);
    }
    return 1;
}

// Calls of the second callback given to plFpeTrapOn. Every test that reads it expects 0, so none
// of these traps, not even 100 in a row at one instruction, may reach it.
int loops;
void onLoop()
{
    loops++;
}

// Trapping for the test's scope, the handler's record cleared.
struct Trapping {
    // Clears the record, the supply choice and the loop count before trapping starts, so each case
    // sees only its own traps. A nonzero return from plFpeTrapOn is recorded as a failure, not an
    // abort.
    explicit Trapping(bool give = true)
    {
        seen = Seen{};
        supply = give;
        loops = 0;
        EXPECT_EQ(plFpeTrapOn(answer, onLoop), 0);
    }
    // Turning trapping off at the end of the scope keeps the gtest checks that follow from running
    // with traps enabled.
    ~Trapping() { plFpeTrapOff(); }
};

// Raw IEEE bits, copied with memcpy, so registers can be built and results compared bit for bit; a
// NaN would never compare equal as a float.
uint64_t bitsOf(double v)
{
    uint64_t b;
    memcpy(&b, &v, 8);
    return b;
}

uint32_t bitsOf(float v)
{
    uint32_t b;
    memcpy(&b, &v, 4);
    return b;
}

// The 128 bits of an xmm register as two words, low first.
struct Lanes {
    // lo is bytes 0–7 of the register, the scalar lane, since memcpy keeps the x86 little-endian
    // order.
    uint64_t lo, hi;
    bool operator==(const Lanes &o) const { return lo == o.lo && hi == o.hi; }
};

Lanes lanesOf(__m128d v)
{
    Lanes l;
    memcpy(&l, &v, 16);
    return l;
}

__m128d withLanes(uint64_t lo, uint64_t hi)
{
    __m128d v;
    const Lanes l{lo, hi};
    memcpy(&v, &l, 16);
    return v;
}

// Every destination's high 64 bits. A scalar instruction must leave them as they are, so finding
// them intact shows the answer went only into the low lane.
constexpr uint64_t kUpper = 0x1122334455667788ull; // the untouched half
constexpr uint64_t kLaneMark = 0xCAFEF00D00000000ull; // the untouched lane 1 of a single

const double inf = __builtin_inf();
const float finf = __builtin_inff();

// One trapping instruction. run executes it with trapping on and returns the destination register,
// want is the description the handler must receive, and result is the exact 128 bits expected
// afterwards.
struct Case {
    const char *name;
    std::function<Lanes()> run;
    plFpeException want;
    Lanes result;
};

// The destination starts as `lo`, kUpper; register forms divide by the
// register `b`, memory forms read it where the form says.
std::vector<Case> cases()
{
    const uint64_t single = kLaneMark; // a single keeps lane 1 of its low half
    std::vector<Case> c;
    // dd puts a double in the low lane; ss puts a float in the lowest 32 bits with kLaneMark above
    // it. Both put kUpper in the high half.
    auto dd = [](double a) { return withLanes(bitsOf(a), kUpper); };
    auto ss = [](float a) { return withLanes(kLaneMark | bitsOf(a), kUpper); };

    // Register operands, legacy encoding.
    c.push_back({"divsd 0/0", [=] {
                     // The description fields are, in order: kind, undecoded, reason, size and
                     // negative. Size 1 marks a double, as answer() reads it.
                     __m128d d = dd(0.0), s = dd(0.0);
                     asm volatile("divsd %1, %0" : "+x"(d) : "x"(s) : "memory");
                     return lanesOf(d);
                 },
                 {PL_FPE_INVALID, 0, PL_FPE_ZERO_OVER_ZERO, 1, 0}, {kAnswerDouble, kUpper}});
    c.push_back({"divss -1/0", [=] {
                     __m128d d = ss(-1.0f), s = ss(0.0f);
                     asm volatile("divss %1, %0" : "+x"(d) : "x"(s) : "memory");
                     return lanesOf(d);
                 },
                 {PL_FPE_DIVZERO, 0, 0, 0, 1}, {single | kAnswerSingle, kUpper}});
    c.push_back({"divss inf/inf", [=] {
                     __m128d d = ss(finf), s = ss(-finf);
                     asm volatile("divss %1, %0" : "+x"(d) : "x"(s) : "memory");
                     return lanesOf(d);
                 },
                 {PL_FPE_INVALID, 0, PL_FPE_INF_OVER_INF, 0, 1}, {single | kAnswerSingle, kUpper}});
    c.push_back({"subsd inf-inf", [=] {
                     __m128d d = dd(inf), s = dd(inf);
                     asm volatile("subsd %1, %0" : "+x"(d) : "x"(s) : "memory");
                     return lanesOf(d);
                 },
                 {PL_FPE_INVALID, 0, PL_FPE_INF_MINUS_INF, 1, 0}, {kAnswerDouble, kUpper}});
    c.push_back({"addss inf+-inf", [=] {
                     __m128d d = ss(-finf), s = ss(finf);
                     asm volatile("addss %1, %0" : "+x"(d) : "x"(s) : "memory");
                     return lanesOf(d);
                 },
                 {PL_FPE_INVALID, 0, PL_FPE_INF_MINUS_INF, 0, 1}, {single | kAnswerSingle, kUpper}});
    // xmm9 and xmm12 need REX register bits, so the decoder must read register numbers above 7.
    // The operands are copied in and the result copied out, with both registers declared
    // clobbered.
    c.push_back({"mulss 0*inf on xmm9, xmm12", [=] {
                     __m128d d = ss(0.0f), s = ss(finf);
                     asm volatile("movaps %0, %%xmm9\n\tmovaps %1, %%xmm12\n\t"
                                  "mulss %%xmm12, %%xmm9\n\tmovaps %%xmm9, %0"
                                  : "+x"(d)
                                  : "x"(s)
                                  : "xmm9", "xmm12");
                     return lanesOf(d);
                 },
                 {PL_FPE_INVALID, 0, PL_FPE_ZERO_TIMES_INF, 0, 0}, {single | kAnswerSingle, kUpper}});
    // The destination starts at 5.0 and the root is taken of the source, so the old destination
    // value must be replaced, not used as an operand.
    c.push_back({"sqrtsd -1", [=] {
                     __m128d d = dd(5.0), s = dd(-1.0);
                     asm volatile("sqrtsd %1, %0" : "+x"(d) : "x"(s) : "memory");
                     return lanesOf(d);
                 },
                 {PL_FPE_INVALID, 0, 0, 1, 1}, {kAnswerDouble, kUpper}});
    // -3e38 × 10 = -3e39, beyond the largest float (about 3.4e38), so the product overflows.
    c.push_back({"mulss overflow", [=] {
                     __m128d d = ss(-3e38f), s = ss(10.0f);
                     asm volatile("mulss %1, %0" : "+x"(d) : "x"(s) : "memory");
                     return lanesOf(d);
                 },
                 {PL_FPE_OVERFLOW, 0, 0, 0, 1}, {single | kAnswerSingle, kUpper}});
    // 1.7e308 + 1.7e308 = 3.4e308, beyond the largest double (about 1.8e308).
    c.push_back({"addsd overflow", [=] {
                     __m128d d = dd(1.7e308), s = dd(1.7e308);
                     asm volatile("addsd %1, %0" : "+x"(d) : "x"(s) : "memory");
                     return lanesOf(d);
                 },
                 {PL_FPE_OVERFLOW, 0, 0, 1, 0}, {kAnswerDouble, kUpper}});
    // -1e-300 × 1e-300 = -1e-600, far below the smallest double, so the result underflows.
    c.push_back({"mulsd underflow", [=] {
                     __m128d d = dd(-1e-300), s = dd(1e-300);
                     asm volatile("mulsd %1, %0" : "+x"(d) : "x"(s) : "memory");
                     return lanesOf(d);
                 },
                 {PL_FPE_UNDERFLOW, 0, 0, 1, 1}, {kAnswerDouble, kUpper}});
    // -1e300 cannot be held by a float. The destination is a single, so size is 0 and the bits
    // above it in the low half keep kLaneMark.
    c.push_back({"cvtsd2ss overflow", [=] {
                     __m128d d = ss(1.0f), s = dd(-1e300);
                     asm volatile("cvtsd2ss %1, %0" : "+x"(d) : "x"(s) : "memory");
                     return lanesOf(d);
                 },
                 {PL_FPE_OVERFLOW, 0, 0, 0, 1}, {single | kAnswerSingle, kUpper}});
    // The source is read as a float and the destination is written as a double, so size is 1 and
    // all of the low half is replaced.
    c.push_back({"cvtss2sd signalling NaN", [=] {
                     __m128d d = dd(1.0), s = withLanes(0x7FA00000u, 0);
                     asm volatile("cvtss2sd %1, %0" : "+x"(d) : "x"(s) : "memory");
                     return lanesOf(d);
                 },
                 {PL_FPE_INVALID, 0, 0, 1, 0}, {kAnswerDouble, kUpper}});

    // Memory operands: every way of forming the address.
    static double dZero = 0.0;
    // 64 floats, so every memory form below stays inside the array: 8 + 3×4 = 20 bytes reads
    // fZero[5], and 0x80 = 128 bytes reads fZero[32].
    static float fZero[64] = {};
    c.push_back({"divsd rip-relative", [=] {
                     __m128d d = dd(-2.0);
                     asm volatile("divsd %1, %0" : "+x"(d) : "m"(dZero) : "memory");
                     return lanesOf(d);
                 },
                 {PL_FPE_DIVZERO, 0, 0, 1, 1}, {kAnswerDouble, kUpper}});
    // Address = 8 + r13 + r12×4 with r12 = 3. Both registers need REX extension bits in the SIB
    // decode.
    c.push_back({"divss base+index*4+disp8 on r13, r12", [=] {
                     __m128d d = ss(0.0f);
                     asm volatile("mov %1, %%r13\n\tmov $3, %%r12\n\t"
                                  "divss 8(%%r13,%%r12,4), %0"
                                  : "+x"(d)
                                  : "r"(fZero)
                                  : "r12", "r13");
                     return lanesOf(d);
                 },
                 {PL_FPE_INVALID, 0, PL_FPE_ZERO_OVER_ZERO, 0, 0}, {single | kAnswerSingle, kUpper}});
    // 0x80 does not fit a signed 8-bit displacement, so the encoding carries a 32-bit one. xmm8 as
    // destination needs REX.R.
    c.push_back({"divss base+disp32 into xmm8", [=] {
                     __m128d d = ss(1.0f);
                     asm volatile("movaps %0, %%xmm8\n\tdivss 0x80(%1), %%xmm8\n\tmovaps %%xmm8, %0"
                                  : "+x"(d)
                                  : "r"(fZero)
                                  : "xmm8");
                     return lanesOf(d);
                 },
                 {PL_FPE_DIVZERO, 0, 0, 0, 0}, {single | kAnswerSingle, kUpper}});
    // With no base, the address is index×8 alone, so the index is dZero's address divided by 8. An
    // unaligned dZero cannot be reached exactly; the case then returns zero lanes without
    // trapping, which fails its checks.
    c.push_back({"mulsd index*8 without base", [=] {
                     __m128d d = dd(inf);
                     const uintptr_t eighth = reinterpret_cast<uintptr_t>(&dZero) / 8;
                     if (reinterpret_cast<uintptr_t>(&dZero) % 8)
                         return Lanes{};
                     asm volatile("mulsd 0(,%1,8), %0" : "+x"(d) : "r"(eighth) : "memory");
                     return lanesOf(d);
                 },
                 {PL_FPE_INVALID, 0, PL_FPE_ZERO_TIMES_INF, 1, 0}, {kAnswerDouble, kUpper}});
    c.push_back({"divsd rsp-based with a segment prefix", [=] {
                     // With rsp as base the encoding needs a SIB byte. The ds prefix in front of
                     // the opcode must be skipped by the decoder. The divisor is the zero just
                     // stored, so the case is 0/0.
                     __m128d d = dd(0.0);
                     // Below the red zone, which the compiler may be using.
                     asm volatile("sub $256, %%rsp\n\tmovq $0, (%%rsp)\n\t"
                                  "ds divsd (%%rsp), %0\n\tadd $256, %%rsp"
                                  : "+x"(d)
                                  :
                                  : "memory");
                     return lanesOf(d);
                 },
                 {PL_FPE_INVALID, 0, PL_FPE_ZERO_OVER_ZERO, 1, 0}, {kAnswerDouble, kUpper}});
    // On x86-64 Linux the word at fs:0 holds the thread pointer itself. The variable is therefore
    // reached as an offset from fs, and the decoder must add the fs base to find the operand.
    c.push_back({"sqrtss from thread-local storage through fs", [=] {
                     static thread_local float tlsMinusOne = -1.0f;
                     uintptr_t fsBase;
                     asm("mov %%fs:0, %0" : "=r"(fsBase));
                     const uintptr_t offset = reinterpret_cast<uintptr_t>(&tlsMinusOne) - fsBase;
                     __m128d d = ss(3.0f);
                     asm volatile("sqrtss %%fs:(%1), %0" : "+x"(d) : "r"(offset) : "memory");
                     return lanesOf(d);
                 },
                 {PL_FPE_INVALID, 0, 0, 0, 1}, {single | kAnswerSingle, kUpper}});
    return c;
}

// Checks each of the five fields separately, so a failure names the field that differs.
void expectDescription(const plFpeException &got, const plFpeException &want)
{
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.undecoded, want.undecoded);
    EXPECT_EQ(got.reason, want.reason);
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.negative, want.negative);
}

TEST(FloatingPointTrapDecoding, TheHandlersAnswerIsTheInstructionsResult)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        Lanes got;
        {
            // The inner scope ends trapping before the checks run; seen stays readable because it
            // is a global.
            Trapping on;
            got = c.run();
        }
        EXPECT_EQ(seen.calls, 1);
        expectDescription(seen.e, c.want);
        EXPECT_EQ(got.lo, c.result.lo) << std::hex << got.lo;
        EXPECT_EQ(got.hi, c.result.hi) << std::hex << got.hi;
    }
}

// MAP_32BIT puts the page below 4 GB. %k1 names the 32-bit register, so the instruction carries an
// address-size prefix and only the low 32 bits form the address (page + 4, float 1).
TEST(FloatingPointTrapDecoding, AddressSizePrefixReadsTheLowFourGigabytes)
{
    void *page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    static_cast<float *>(page)[1] = 0.0f;
    const uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page));
    // The upper half of the register is garbage the address size drops.
    const uint64_t reg = 0xDEAD000000000000ull | low;
    // 7 / 0 divides by zero. Lane 1 of the low half is kLaneMark, which the answer must leave in
    // place.
    __m128d d = withLanes(kLaneMark | bitsOf(7.0f), kUpper);
    {
        Trapping on;
        asm volatile("divss 4(%k1), %0" : "+x"(d) : "r"(reg) : "memory");
    }
    munmap(page, 4096);
    EXPECT_EQ(seen.calls, 1);
    expectDescription(seen.e, {PL_FPE_DIVZERO, 0, 0, 0, 0});
    EXPECT_EQ(lanesOf(d), (Lanes{kLaneMark | kAnswerSingle, kUpper}));
}

// VEX forms take the rest of the low 128 bits from their first source and
// clear the destination above them (set to all ones first).
TEST(FloatingPointTrapDecoding, VexFormsKeepTheirFirstSourceAndClearTheUpperHalves)
{
    // The cases read the upper ymm half with vextracti128, which is an AVX2 instruction.
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2";
    // low is the xmm result; upper0 and upper1 are bits 128–255 of the same ymm register, which
    // must be zero afterwards.
    struct Out {
        __m128d low;
        uint64_t upper0, upper1;
    };
    static float zeros[4] = {};
    static double huge = 1e300;
    // src1 is the VEX first source, which supplies the destination's bits above the scalar; low is
    // the expected low 64 bits of the result.
    struct {
        const char *name;
        Lanes src1;
        Out (*run)(__m128d);
        plFpeException want;
        uint64_t low;
    } vex[] = {
        {"vdivsd reg, 2-byte VEX", {0, kUpper},
         [](__m128d src1) {
             Out o;
             __m128d zero = withLanes(0, 0);
             // vpcmpeqd sets every bit of ymm2 first, so a cleared upper half is visible. The
             // destination differs from the first source (xmm3), so kUpper can only come from the
             // source. vzeroupper ends the block so later SSE code runs without the AVX transition
             // cost.
             asm volatile("vpcmpeqd %%ymm2, %%ymm2, %%ymm2\n\t"
                          "vmovapd %3, %%xmm3\n\t"
                          "vdivsd %4, %%xmm3, %%xmm2\n\t"
                          "vmovapd %%xmm2, %0\n\t"
                          "vextracti128 $1, %%ymm2, %%xmm4\n\t"
                          "vmovq %%xmm4, %1\n\t"
                          "vpextrq $1, %%xmm4, %2\n\t"
                          "vzeroupper"
                          : "=x"(o.low), "=r"(o.upper0), "=r"(o.upper1)
                          : "x"(src1), "x"(zero)
                          : "xmm2", "xmm3", "xmm4", "memory");
             return o;
         },
         {PL_FPE_INVALID, 0, PL_FPE_ZERO_OVER_ZERO, 1, 0}, kAnswerDouble},
        {"vdivss memory through r12, 3-byte VEX, into xmm10", {kLaneMark | bitsOf(-1.0f), kUpper},
         [](__m128d src1) {
             Out o;
             // A destination above xmm7 with a memory base in r12 needs the 3-byte VEX form.
             // 4(r12) reads zeros[1], and -1/0 divides by zero.
             asm volatile("vpcmpeqd %%ymm10, %%ymm10, %%ymm10\n\t"
                          "mov %4, %%r12\n\t"
                          "vdivss 4(%%r12), %3, %%xmm10\n\t"
                          "vmovapd %%xmm10, %0\n\t"
                          "vextracti128 $1, %%ymm10, %%xmm4\n\t"
                          "vmovq %%xmm4, %1\n\t"
                          "vpextrq $1, %%xmm4, %2\n\t"
                          "vzeroupper"
                          : "=x"(o.low), "=r"(o.upper0), "=r"(o.upper1)
                          : "x"(src1), "r"(zeros)
                          : "xmm10", "xmm4", "r12", "memory");
             return o;
         },
         {PL_FPE_DIVZERO, 0, 0, 0, 1}, kLaneMark | kAnswerSingle},
        {"vsqrtsd reg", {bitsOf(9.0), kUpper},
         [](__m128d src1) {
             Out o;
             // src1 holds 9.0 but the root is taken of -4.0, the second source; 9.0 survives only
             // as the untouched part of src1.
             __m128d minus = withLanes(bitsOf(-4.0), 0);
             asm volatile("vpcmpeqd %%ymm5, %%ymm5, %%ymm5\n\t"
                          "vsqrtsd %4, %3, %%xmm5\n\t"
                          "vmovapd %%xmm5, %0\n\t"
                          "vextracti128 $1, %%ymm5, %%xmm4\n\t"
                          "vmovq %%xmm4, %1\n\t"
                          "vpextrq $1, %%xmm4, %2\n\t"
                          "vzeroupper"
                          : "=x"(o.low), "=r"(o.upper0), "=r"(o.upper1)
                          : "x"(src1), "x"(minus)
                          : "xmm5", "xmm4", "memory");
             return o;
         },
         {PL_FPE_INVALID, 0, 0, 1, 1}, kAnswerDouble},
        {"vcvtsd2ss rip-relative", {kLaneMark | bitsOf(2.0f), kUpper},
         [](__m128d src1) {
             Out o;
             // huge (1e300) is a rip-relative memory operand and overflows when converted to a
             // float. The result's lane 1 comes from src1, which is why the expected low word is
             // kLaneMark with the answer.
             asm volatile("vpcmpeqd %%ymm6, %%ymm6, %%ymm6\n\t"
                          "vcvtsd2ss %4, %3, %%xmm6\n\t"
                          "vmovapd %%xmm6, %0\n\t"
                          "vextracti128 $1, %%ymm6, %%xmm4\n\t"
                          "vmovq %%xmm4, %1\n\t"
                          "vpextrq $1, %%xmm4, %2\n\t"
                          "vzeroupper"
                          : "=x"(o.low), "=r"(o.upper0), "=r"(o.upper1)
                          : "x"(src1), "m"(huge)
                          : "xmm6", "xmm4", "memory");
             return o;
         },
         {PL_FPE_OVERFLOW, 0, 0, 0, 0}, kLaneMark | kAnswerSingle},
    };
    for (auto &v : vex) {
        SCOPED_TRACE(v.name);
        Out o;
        {
            Trapping on;
            o = v.run(withLanes(v.src1.lo, v.src1.hi));
        }
        EXPECT_EQ(seen.calls, 1);
        expectDescription(seen.e, v.want);
        // The high lane must equal src1's kUpper, and bits 128–255 (checked below) must be zero
        // although the register started as all ones.
        EXPECT_EQ(lanesOf(o.low), (Lanes{v.low, kUpper}));
        EXPECT_EQ(o.upper0, 0u);
        EXPECT_EQ(o.upper1, 0u);
    }
}

TEST(FloatingPointTrapDecoding, VexClearsTheAvx512UpperHalfToo)
{
    if (!__builtin_cpu_supports("avx512f"))
        GTEST_SKIP() << "no AVX-512";
    // All 512 bits of zmm7, stored as eight 64-bit words, low first.
    uint64_t zmm[8];
    {
        Trapping on;
        __m128d zero = withLanes(0, 0);
        // vpternlogd with immediate 0xff sets all 512 bits to one. A 0/0 vdivsd then writes xmm7
        // and must zero bits 128–511 as well. vmovdqu64 stores the whole register.
        asm volatile("vpternlogd $0xff, %%zmm7, %%zmm7, %%zmm7\n\t"
                     "vdivsd %1, %1, %%xmm7\n\t"
                     "vmovdqu64 %%zmm7, %0\n\t"
                     "vzeroupper"
                     : "=m"(zmm)
                     : "x"(zero)
                     : "xmm7", "memory");
    }
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(zmm[0], kAnswerDouble);
    EXPECT_EQ(zmm[1], 0u); // zero's own upper half
    for (int i = 2; i < 8; i++)
        EXPECT_EQ(zmm[i], 0u) << i;
}

// What is not decoded, or not answered, keeps the IEEE default result and
// the program goes on.
TEST(FloatingPointTrapDecoding, UndecodedOrUnansweredFallsBackToTheDefaultResult)
{
    // The description for instructions the decoder does not take apart: kind set, undecoded 1,
    // reason 0.
    const plFpeException kindOnly = {PL_FPE_INVALID, 1, 0, 1, 0};
    {
        // Packed: every lane gets the processor's default NaN.
        __m128 d = _mm_set1_ps(0.0f), s = _mm_set1_ps(0.0f);
        {
            Trapping on;
            // Packed divides are among the undecoded forms, so no answer is written even though
            // the handler would supply one.
            asm volatile("divps %1, %0" : "+x"(d) : "x"(s) : "memory");
        }
        EXPECT_EQ(seen.calls, 1);
        expectDescription(seen.e, kindOnly);
        uint32_t lanes[4];
        memcpy(lanes, &d, 16);
        for (uint32_t l : lanes)
            EXPECT_EQ(l, 0xFFC00000u);
    }
    {
        // A conversion to an integer: the integer indefinite.
        __m128d s = withLanes(0x7FF8000000000000ull, 0);
        int64_t r = 0;
        {
            Trapping on;
            // A truncating conversion of a NaN to a 64-bit integer: the destination is a general
            // register, not xmm.
            asm volatile("cvttsd2si %1, %0" : "=r"(r) : "x"(s) : "memory");
        }
        EXPECT_EQ(seen.calls, 1);
        expectDescription(seen.e, kindOnly);
        EXPECT_EQ(static_cast<uint64_t>(r), 0x8000000000000000ull);
    }
    {
        // An ordered compare with a NaN: unordered.
        __m128d a = withLanes(0x7FF8000000000000ull, 0), b = withLanes(0, 0);
        unsigned char unordered = 0;
        {
            Trapping on;
            // comisd, unlike ucomisd, raises invalid for a quiet NaN. setp then captures the
            // parity flag, which an unordered result sets.
            asm volatile("comisd %2, %1\n\tsetp %0" : "=r"(unordered) : "x"(a), "x"(b) : "cc", "memory");
        }
        EXPECT_EQ(seen.calls, 1);
        expectDescription(seen.e, kindOnly);
        EXPECT_EQ(unordered, 1);
    }
    {
        // Decoded, but the handler gives no answer.
        __m128d d = withLanes(0, kUpper), s = withLanes(0, 0);
        {
            // The handler gives no answer here, so the processor's default 0/0 NaN must reach the
            // register while kUpper stays.
            Trapping on(false);
            asm volatile("divsd %1, %0" : "+x"(d) : "x"(s) : "memory");
        }
        EXPECT_EQ(seen.calls, 1);
        expectDescription(seen.e, {PL_FPE_INVALID, 0, PL_FPE_ZERO_OVER_ZERO, 1, 0});
        EXPECT_EQ(lanesOf(d), (Lanes{0xFFF8000000000000ull, kUpper}));
        // Unanswered underflows flush to zero.
        __m128d t = withLanes(bitsOf(1e-300), 0);
        {
            Trapping on(false);
            asm volatile("mulsd %0, %0" : "+x"(t) : : "memory");
        }
        EXPECT_EQ(lanesOf(t).lo, 0u);
    }
    // Over every trap in this test, none reached the loop callback.
    EXPECT_EQ(loops, 0);
}

// The x87 unit traps one instruction late, when the faulting one is gone:
// named by its kind, then its traps are masked in that thread and the
// program goes on instead of faulting at the same place for ever. The SSE
// traps stay on.
volatile long double x87Zero = 0.0L;

TEST(FloatingPointTrapDecoding, AnX87ExceptionIsNamedAndTheProgramGoesOn)
{
    // The test runs in a forked child because the x87 trap masks x87 exceptions in its thread,
    // which would change the test process for later tests.
    const int pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Trapping on;
        // long double arithmetic goes through the x87 unit; the volatile zero keeps the compiler
        // from folding the division.
        volatile long double q = 1.0L / x87Zero;
        (void)q;
        std::atomic_signal_fence(std::memory_order_seq_cst); // the handler has run
        const bool named = seen.calls == 1 && seen.e.kind == PL_FPE_DIVZERO && seen.e.undecoded == 1;
        q = 1.0L / x87Zero; // masked now: no second report
        __m128d d = withLanes(bitsOf(1.0), 0), s = withLanes(0, 0);
        // SSE traps must still be on after the x87 masking: 1/0 traps again and is answered with
        // 42.0, making the count 2.
        asm volatile("divsd %1, %0" : "+x"(d) : "x"(s) : "memory");
        if (!named || seen.calls != 2 || lanesOf(d).lo != kAnswerDouble)
            fprintf(stderr, "named %d (kind %d), calls %d, result %llx\n", named, seen.e.kind, seen.calls,
                    static_cast<unsigned long long>(lanesOf(d).lo));
        // _exit reports the result by exit status and skips the exit handlers and gtest teardown
        // inherited from the parent.
        _exit(named && seen.calls == 2 && lanesOf(d).lo == kAnswerDouble ? 0 : 1);
    }
    EXPECT_EQ(pftest::waitBounded(pid, 20), 0);
}

// A handler answered many times in a row at the same instruction: each is
// a separate trap, not a loop.
TEST(FloatingPointTrapDecoding, RepeatedTrapsAtOneInstructionAreNotALoop)
{
    Trapping on;
    // volatile stops the compiler from folding the divisor, so each iteration runs a real 1/0.
    volatile double zero = 0.0;
    double sum = 0;
    for (int i = 0; i < 100; i++) {
        __m128d d = withLanes(bitsOf(1.0), 0), s = withLanes(bitsOf(static_cast<double>(zero)), 0);
        // Each iteration traps and is answered with 42.0, so 100 iterations give 100 calls and a
        // sum of 100 × 42 = 4200.
        asm volatile("divsd %1, %0" : "+x"(d) : "x"(s) : "memory");
        double r;
        memcpy(&r, &d, 8);
        sum += r;
    }
    EXPECT_EQ(seen.calls, 100);
    EXPECT_EQ(sum, 4200.0);
    EXPECT_EQ(loops, 0);
    // Trapping must still be on after 100 consecutive traps at one instruction.
    EXPECT_TRUE(plFpeTrapping());
}

} // namespace
