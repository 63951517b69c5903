// Floating-point exception handlers: the messages and replacements of the
// handler itself, and trapping switched on and off in a live process.
#include <gtest/gtest.h>

#include "ksdlist.h"

#include "configtest.h"
#include "fpconfig.h"
#include "fpe.h"
#include "ksbase.h"
#include "kshooks.h"
#include "kskernel.h"
#include "kstest.h"
#include "pftest.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <string>

namespace {

// Sets the framework's notify level for the scope.
struct NotifyLevel {
    // The member initializer runs before the constructor body, so saved holds the level that was
    // in force before this scope changed it.
    int saved = ksGetNotifyLevel();
    explicit NotifyLevel(int level) { ksNotifyLevel(level); }
    ~NotifyLevel() { ksNotifyLevel(saved); }
};

// Trapping never outlives a test.
struct TrapsOff {
    // Trapping is turned off in the destructor, so it ends even when a failed ASSERT returns from
    // the test early.
    ~TrapsOff() { _ksDisableFPEs(); }
};

// What ksNotify prints for a text at a level: the handler's lines must be
// exactly these.
std::string notifyLine(int level, const char *text)
{
    // The expected text is made by ksNotify itself, so the handler must print through the same
    // prefix and formatting.
    return pftest::captureStdout([&] { ksNotify(level, 0, "%s", text); });
}

// Holds the text the handler printed and the 8 bytes it left in its result buffer.
struct Handled {
    std::string out;
    uint64_t bits;
};

// The buffer is filled with 0xAB first, so any byte the handler does not write shows up as 0xAB in
// the result. The fields of the description are given in this order: kind, invalidOnly, reason,
// size, sign.
Handled handle(int kind, int invalidOnly, int reason, int size, int sign)
{
    const ksFPEDesc desc = {kind, invalidOnly, reason, size, sign};
    unsigned char result[8];
    memset(result, 0xAB, sizeof result);
    Handled h{};
    h.out = pftest::captureStdout([&] { _ksHandleFPE(desc, result); });
    memcpy(&h.bits, result, 8);
    return h;
}

// Kinds 1 to 4 are underflow, overflow, division by zero and the invalid cases. Size 0 picks float
// and size 1 picks double, while sign picks negative infinity. An underflow gives 0 and an invalid
// case gives the same NaN, whatever the sign. Reason 9, or invalidOnly set, gives the generic
// invalid message. Size 2 or kind 7 prints at level 3 and leaves the result untouched.
TEST(FloatingPointHandler, NamesEachExceptionAndWritesItsReplacement)
{
    NotifyLevel level(KS_NFY_INFO);
    // Single precision: the float's bits, then a zero word.
    const uint64_t kept = 0xABABABABABABABABull;
    struct Case {
        int kind, invalidOnly, reason, size, sign;
        const char *text;
        int level;
        uint64_t bits;
    } cases[] = {
        {1, 0, 0, 0, 0, "Floating Point underflow", 4, 0x0},
        {1, 0, 0, 1, 1, "Floating Point underflow", 4, 0x0},
        {2, 0, 0, 0, 0, "Floating Point overflow", 4, 0x7F800000ull},
        {2, 0, 0, 0, 1, "Floating Point overflow", 4, 0xFF800000ull},
        {2, 0, 0, 1, 0, "Floating Point overflow", 4, 0x7FF0000000000000ull},
        {3, 0, 0, 1, 1, "Floating Point division by zero", 4, 0xFFF0000000000000ull},
        {3, 0, 0, 0, 1, "Floating Point division by zero", 4, 0xFF800000ull},
        {4, 0, 1, 0, 0, "Floating Point infinity minus infinity", 4, 0xFFC00000ull},
        {4, 0, 2, 1, 0, "Floating Point zero times infinity", 4, 0xFFF8000000000000ull},
        {4, 0, 3, 1, 0, "Floating Point zero over zero", 4, 0xFFF8000000000000ull},
        {4, 0, 4, 0, 1, "Floating Point infinity over infinity", 4, 0xFFC00000ull},
        {4, 0, 9, 0, 0, "Invalid Floating Point operation", 4, 0xFFC00000ull},
        {4, 1, 3, 1, 0, "Invalid Floating Point operation", 4, 0xFFF8000000000000ull},
        {4, 0, 3, 2, 0, "Unknown size math exception\n", 3, kept},
        {7, 0, 0, 1, 0, "Unknown type math exception\n", 3, kept},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.reason << " size " << c.size << " sign " << c.sign);
        const Handled h = handle(c.kind, c.invalidOnly, c.reason, c.size, c.sign);
        EXPECT_EQ(h.out, notifyLine(c.level, c.text));
        EXPECT_EQ(h.bits, c.bits) << std::hex << h.bits;
    }
    // The replacements are the values they stand for.
    float f;
    double d;
    // Checks that the float pattern expected above really is negative infinity, and that a double
    // division by zero with sign 0 gives positive infinity.
    uint32_t w = 0xFF800000u;
    memcpy(&f, &w, 4);
    EXPECT_EQ(f, -std::numeric_limits<float>::infinity());
    const uint64_t dbits = handle(3, 0, 0, 1, 0).bits;
    memcpy(&d, &dbits, 8);
    EXPECT_EQ(d, std::numeric_limits<double>::infinity());
}

// At the note level, the level-4 message for division by zero is dropped, while the level-3
// unknown-type message is still printed. That message carries its own newline, so the output ends
// with two newlines. At the warning level, both messages are dropped.
TEST(FloatingPointHandler, MessagesFollowTheNotifyLevel)
{
    {
        NotifyLevel level(KS_NFY_NOTE);
        EXPECT_EQ(handle(3, 0, 0, 0, 0).out, "");
        EXPECT_EQ(handle(9, 0, 0, 0, 0).out, "=> note  Unknown type math exception\n\n");
    }
    NotifyLevel level(KS_NFY_WARN);
    EXPECT_EQ(handle(9, 0, 0, 0, 0).out, "");
}

// Division by a zero the compiler cannot see.
volatile float zero = 0.0f;
volatile float tiny = 1e-30f;

// With every exception enabled, each trap prints one info line and the program goes on with the
// replacement value. tiny × tiny is 1e-60, which is below the float range, so it underflows to 0.
TEST(FloatingPointTraps, DivisionByZeroIsNamedAndGivesInfinity)
{
    NotifyLevel level(KS_NFY_INFO);
    TrapsOff off;
    EXPECT_EQ(pftest::captureStdout([] { _ksEnableAllFPEs(); }), "=> note  All floating point exceptions turned on\n");
    EXPECT_TRUE(plFpeTrapping());
    float r = 0.0f;
    std::string out = pftest::captureStdout([&] { r = 1.0f / zero; });
    EXPECT_EQ(out, "=> info  Floating Point division by zero\n");
    EXPECT_EQ(r, std::numeric_limits<float>::infinity());
    out = pftest::captureStdout([&] { r = -1.0f / zero; });
    EXPECT_EQ(out, "=> info  Floating Point division by zero\n");
    EXPECT_EQ(r, -std::numeric_limits<float>::infinity());
    out = pftest::captureStdout([&] { r = zero / zero; });
    EXPECT_EQ(out, "=> info  Floating Point zero over zero\n");
    EXPECT_TRUE(std::isnan(r));
    out = pftest::captureStdout([&] { r = tiny * tiny; });
    EXPECT_EQ(out, "=> info  Floating Point underflow\n");
    EXPECT_EQ(r, 0.0f);

    // Once trapping is off, the same operations print nothing.
    _ksDisableFPEs();
    EXPECT_FALSE(plFpeTrapping());
    out = pftest::captureStdout([&] {
        r = 1.0f / zero;
        r = zero / zero;
    });
    EXPECT_EQ(out, "");
}

// Operands in memory the compiler cannot see through.
volatile double dZero = 0.0, dOne = 1.0, dInf = std::numeric_limits<double>::infinity(), dHuge = 1e300,
                dTiny = 1e-300;
volatile float fOne = 1.0f, fInf = std::numeric_limits<float>::infinity(), fHuge = 3e38f, fTiny = 1e-30f;

// Returns the raw bits of a double.
uint64_t bitsOf(double v)
{
    uint64_t b;
    memcpy(&b, &v, 8);
    return b;
}

// Returns the raw bits of a float, zero-extended into 64 bits, so they compare directly with the
// handler's float results, whose upper word is 0.
uint64_t bitsOf(float v)
{
    uint32_t b;
    memcpy(&b, &v, 4);
    return b;
}

// Each trapping operation, as the program sees it: the line it prints and
// the bits it gets, which are the handler's table (an underflow gives +0
// whatever the sign of the product). The square roots go straight to the
// instruction, without the library call that would set errno.
TEST(FloatingPointTraps, EachOperationIsNamedAndGetsTheHandlersReplacement)
{
    // The lambdas capture nothing, so each one can be stored as a plain function pointer in the
    // table.
    NotifyLevel level(KS_NFY_INFO);
    TrapsOff off;
    pftest::captureStdout([] { _ksEnableAllFPEs(); });
    const uint64_t dNaN = 0xFFF8000000000000ull, fNaN = 0xFFC00000ull;
    const uint64_t dPosInf = 0x7FF0000000000000ull, dNegInf = 0xFFF0000000000000ull;
    const uint64_t fPosInf = 0x7F800000ull, fNegInf = 0xFF800000ull;
    struct Case {
        const char *name;
        uint64_t (*op)();
        const char *text;
        uint64_t bits;
    } cases[] = {
        {"0/0 double", [] { return bitsOf(dZero / dZero); }, "Floating Point zero over zero", dNaN},
        {"0/0 float", [] { return bitsOf(float(dZero) / float(dZero)); }, "Floating Point zero over zero", fNaN},
        {"inf-inf double", [] { return bitsOf(dInf - dInf); }, "Floating Point infinity minus infinity", dNaN},
        {"inf+-inf float", [] { return bitsOf(fInf + -fInf); }, "Floating Point infinity minus infinity", fNaN},
        {"inf*0 double", [] { return bitsOf(dInf * dZero); }, "Floating Point zero times infinity", dNaN},
        {"0*inf float", [] { return bitsOf(float(dZero) * fInf); }, "Floating Point zero times infinity", fNaN},
        {"inf/inf double", [] { return bitsOf(dInf / -dInf); }, "Floating Point infinity over infinity", dNaN},
        {"sqrt(-1) double", [] { return bitsOf(_mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(-dOne)))); }, "Invalid Floating Point operation", dNaN},
        {"sqrt(-1) float", [] { return bitsOf(_mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(-fOne)))); }, "Invalid Floating Point operation", fNaN},
        {"1/0 double", [] { return bitsOf(dOne / dZero); }, "Floating Point division by zero", dPosInf},
        {"-1/0 double", [] { return bitsOf(-dOne / dZero); }, "Floating Point division by zero", dNegInf},
        {"-1/0 float", [] { return bitsOf(-fOne / float(dZero)); }, "Floating Point division by zero", fNegInf},
        {"overflow double", [] { return bitsOf(dHuge * -dHuge); }, "Floating Point overflow", dNegInf},
        {"overflow float", [] { return bitsOf(fHuge * fHuge); }, "Floating Point overflow", fPosInf},
        {"narrowing overflow", [] { return bitsOf(float(-dHuge)); }, "Floating Point overflow", fNegInf},
        {"underflow double", [] { return bitsOf(dTiny * -dTiny); }, "Floating Point underflow", 0},
        {"underflow float", [] { return bitsOf(fTiny * -fTiny); }, "Floating Point underflow", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // bits starts at 1, so a case that expects 0 passes only if the operation really returned
        // 0.
        uint64_t bits = 1;
        const std::string out = pftest::captureStdout([&] { bits = c.op(); });
        EXPECT_EQ(out, "=> info  " + std::string(c.text) + "\n");
        EXPECT_EQ(bits, c.bits) << std::hex << bits;
    }
    // What the trap cannot take apart (here four lanes at once) is named by
    // its kind and keeps the processor's own result.
    float lanes[4] = {1, 1, 1, 1};
    const std::string out = pftest::captureStdout([&] {
        __m128 z = _mm_set1_ps(float(dZero));
        asm volatile("divps %0, %0" : "+x"(z) : : "memory");
        _mm_storeu_ps(lanes, z);
    });
    EXPECT_EQ(out, "=> info  Invalid Floating Point operation\n");
    for (float l : lanes)
        EXPECT_EQ(bitsOf(l), 0xFFC00000u);
}

// _ksEnableFPEs leaves underflow untrapped. tiny × tiny quietly gives 0 with no message, while
// division by zero is still trapped and named.
TEST(FloatingPointTraps, WithoutUnderflowsOnlyTheOthersAreNamed)
{
    NotifyLevel level(KS_NFY_INFO);
    TrapsOff off;
    EXPECT_EQ(pftest::captureStdout([] { _ksEnableFPEs(); }), "=> note  Floating point exceptions turned on\n");
    float r = 1.0f;
    std::string out = pftest::captureStdout([&] { r = tiny * tiny; });
    EXPECT_EQ(out, "");
    EXPECT_EQ(r, 0.0f);
    out = pftest::captureStdout([&] { r = 1.0f / zero; });
    EXPECT_EQ(out, "=> info  Floating Point division by zero\n");
}

// The toolkit's trapping is switched on first. After the framework enables its own handler, a trap
// is named only by the framework, and nothing reaches the toolkit's notify capture. Disabling ends
// trapping for both, and the toolkit setting is put back at the end.
TEST(FloatingPointTraps, FrameworkHandlerReplacesTheToolkitsAndOffEndsBoth)
{
    NotifyLevel level(KS_NFY_INFO);
    TrapsOff off;
    pfFPConfig(PFFP_TRAP_FPES, 1.0f);
    pftest::captureStdout([] { _ksEnableAllFPEs(); });
    pftest::NotifyCapture toolkit;
    float r = 0.0f;
    const std::string out = pftest::captureStdout([&] { r = 1.0f / zero; });
    EXPECT_EQ(out, "=> info  Floating Point division by zero\n");
    EXPECT_EQ(toolkit.count(), 0u);
    _ksDisableFPEs();
    EXPECT_FALSE(plFpeTrapping());
    pfFPConfig(PFFP_TRAP_FPES, 0.0f);
}

// A handler loop, reported here with null arguments, prints a note and turns trapping off.
TEST(FloatingPointTraps, HandlerLoopTurnsTrappingOff)
{
    NotifyLevel level(KS_NFY_NOTE);
    TrapsOff off;
    pftest::captureStdout([] { _ksEnableAllFPEs(); });
    ASSERT_TRUE(plFpeTrapping());
    const std::string out = pftest::captureStdout([] { _ksHandleFPELoop(nullptr, nullptr); });
    EXPECT_EQ(out, notifyLine(KS_NFY_NOTE, "Floating Point exception caused handler loop, turning off FPE handling\n"));
    EXPECT_FALSE(plFpeTrapping());
}

// The system's floating-point flag, from the definition and as property
// 2004, switches the traps through the kernel once the layer is registered.
void systemFlag()
{
    _ksRegisterDlist();
    ksSystem *sys = _ksInitKernel();
    ASSERT_NE(sys, nullptr);
    kstest::TextFile adf("system { graphics 0; mpmode 1; fperror 1; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    // The level is set directly, without a NotifyLevel guard, because this runs in a program of
    // its own.
    ksNotifyLevel(KS_NFY_INFO);
    TrapsOff off;
    std::string out = pftest::captureStdout([] { ksConfigSys(); });
    EXPECT_NE(out.find("=> note  All floating point exceptions turned on\n"), std::string::npos) << out;
    float r = 0.0f;
    out = pftest::captureStdout([&] { r = 1.0f / zero; });
    EXPECT_EQ(out, "=> info  Floating Point division by zero\n");
    EXPECT_EQ(r, std::numeric_limits<float>::infinity());
    out = pftest::captureStdout([&] { r = tiny * tiny; });
    EXPECT_EQ(out, "=> info  Floating Point underflow\n");

    ksProp(sys, KS_SYS_FPERROR, 0.0f);
    EXPECT_FALSE(plFpeTrapping());
    EXPECT_EQ(pftest::captureStdout([&] { r = 1.0f / zero; }), "");
    ksProp(sys, KS_SYS_FPERROR, 1.0f);
    EXPECT_TRUE(plFpeTrapping());
    EXPECT_EQ(pftest::captureStdout([&] { r = -1.0f / zero; }), "=> info  Floating Point division by zero\n");
    EXPECT_EQ(r, -std::numeric_limits<float>::infinity());
}

// Running in a fresh program keeps the kernel start-up and the trap state from carrying over into
// other tests.
TEST(FloatingPointTraps, TheSystemsFlagSwitchesThem)
{
    EXPECT_TRUE(pftest::inFreshProgram(systemFlag));
}

} // namespace
