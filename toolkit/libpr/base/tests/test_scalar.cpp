/*
 * Tests the toolkit's float square root and its degree and radian trig against the C library. It
 * checks exact roots, an error of at most one unit in the last place across sampled bit patterns,
 * signed zero, infinity and negative inputs. It also checks that pfSinCos gives the same results
 * under the caller's rounding mode and leaves no floating-point flags set. The helpers turn floats
 * into their raw bits so results can be compared bit for bit and by ulp distance.
 */
#include "prbase.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

uint32_t bitsOf(float f)
{
    // Copying the bytes with memcpy, rather than casting the pointer, keeps the reinterpretation
    // well defined.
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float floatOf(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

int64_t ulpDistance(float a, float b)
{
    // For two positive finite floats the gap between their bit patterns counts the representable
    // floats between them; widening to int64 before subtracting keeps it from wrapping. For
    // example, 1.0f and the next float up are 1 apart.
    return std::llabs(static_cast<int64_t>(bitsOf(a)) - static_cast<int64_t>(bitsOf(b)));
}

TEST(MathSqrt, ExactRootsAndDenormals)
{
    struct Case {
        float x, root;
    } cases[] = {
        {4.0f, 2.0f}, {9.0f, 3.0f}, {2.0f, 1.4142135f}, {0.25f, 0.5f}, {1.0f, 1.0f}, {1152921504606846976.0f, 1073741824.0f}, {1.0f / 64.0f, 0.125f},
    };
    // EXPECT_EQ demands bit-exact roots; for instance 2^60 must give exactly 2^30.
    for (const Case &c : cases)
        EXPECT_EQ(pfSqrt(c.x), c.root) << c.x;
    // Positive denormals have ordinary roots.
    for (float x : {1e-40f, floatOf(1), floatOf(0x007fffff)})
        EXPECT_LE(ulpDistance(pfSqrt(x), std::sqrt(x)), 1) << x;
}

TEST(MathSqrt, WithinOneUlpAcrossEveryExponent)
{
    // Every 61st bit pattern of the positive finite floats: all exponents,
    // all table entries, denormals included.
    int64_t worst = 0;
    // A step of 61 visits about 35 million patterns, and because 61 is odd the low mantissa bits
    // change from one sample to the next.
    for (uint32_t b = 1; b < 0x7f800000u; b += 61) {
        float x = floatOf(b);
        worst = std::max(worst, ulpDistance(pfSqrt(x), std::sqrt(x)));
    }
    EXPECT_LE(worst, 1);
}

TEST(MathSqrt, SpecialValues)
{
    // Compared by bits because 0.0f == -0.0f, so only the bits show that the sign of zero is kept.
    EXPECT_EQ(bitsOf(pfSqrt(0.0f)), 0u);
    EXPECT_EQ(bitsOf(pfSqrt(-0.0f)), 0x80000000u);
    EXPECT_EQ(pfSqrt(INFINITY), INFINITY);
    // Every negative input, including a negative denormal and minus infinity, must produce this
    // one fixed bit pattern.
    for (float x : {-1.0f, -1e-40f, -INFINITY})
        EXPECT_EQ(bitsOf(pfSqrt(x)), 0x7f800001u) << x;
    // This input pattern must come back unchanged.
    EXPECT_EQ(bitsOf(pfSqrt(floatOf(0x7fc00123u))), 0x7fc00123u);
}

TEST(MathSinCos, KnownAngles)
{
    struct Case {
        float deg, s, c;
    } cases[] = {
        {0.0f, 0.0f, 1.0f},    {90.0f, 1.0f, 0.0f},          {180.0f, 0.0f, -1.0f},
        {-30.0f, -0.5f, 0.8660254f}, {720.0f, 0.0f, 1.0f},   {270.0f, -1.0f, 0.0f},
        {45.0f, 0.70710678f, 0.70710678f}, {-135.0f, -0.70710678f, -0.70710678f},
    };
    for (const Case &c : cases) {
        float s, co;
        pfSinCos(c.deg, &s, &co);
        EXPECT_NEAR(s, c.s, 1e-6f) << c.deg;
        EXPECT_NEAR(co, c.c, 1e-6f) << c.deg;
    }
}

TEST(MathSinCos, FullTurnWithinOneMillionth)
{
    double worst = 0.0;
    // 720,001 angles from -360 to 360 in 0.001-degree steps. The reference is taken in long double
    // from the float degree value itself, so rounding in i * 0.001f does not count as error.
    for (int i = -360000; i <= 360000; i++) {
        float deg = static_cast<float>(i) * 0.001f;
        float s, c;
        pfSinCos(deg, &s, &c);
        long double r = static_cast<long double>(deg) * 3.14159265358979323846L / 180.0L;
        worst = std::max(worst, static_cast<double>(std::fabs(s - std::sin(r))));
        worst = std::max(worst, static_cast<double>(std::fabs(c - std::cos(r))));
    }
    EXPECT_LT(worst, 1e-6);
}

TEST(MathSinCos, CallerRoundingModeAndFlagsSurvive)
{
    const int n = 2000;
    std::vector<float> deg(n), nearS(n), nearC(n);
    for (int i = 0; i < n; i++) {
        deg[i] = i * 0.37f - 370.0f;
        pfSinCos(deg[i], &nearS[i], &nearC[i]);
    }

    // The results under round-toward-zero must match, bit for bit, those already computed under
    // the default mode; ASSERT stops the test if the mode cannot be set.
    ASSERT_EQ(fesetround(FE_TOWARDZERO), 0);
    feclearexcept(FE_ALL_EXCEPT);
    bool same = true;
    for (int i = 0; i < n; i++) {
        float s, c;
        pfSinCos(deg[i], &s, &c);
        same = same && bitsOf(s) == bitsOf(nearS[i]) && bitsOf(c) == bitsOf(nearC[i]);
    }
    // The mode is read before it is restored, which shows pfSinCos left it alone; it is restored
    // at once so later tests run in the default mode whatever the outcome.
    int mode = fegetround();
    fesetround(FE_TONEAREST);

    EXPECT_TRUE(same) << "the computation must round to nearest";
    EXPECT_EQ(mode, FE_TOWARDZERO);
    // The flags raised inside do not reach the caller.
    feclearexcept(FE_ALL_EXCEPT);
    float s, c;
    pfSinCos(37.3f, &s, &c);
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
    pfSinCosd(0.3f, &s, &c);
    EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
}

TEST(MathSinCos, RadiansInDouble)
{
    float s, c;
    // pfSinCosd takes radians; here pi/6 is rounded to float before the call.
    pfSinCosd(static_cast<float>(M_PI / 6.0), &s, &c);
    EXPECT_NEAR(s, 0.5f, 1e-7f);
    EXPECT_NEAR(c, 0.8660254f, 1e-7f);
    pfSinCosd(static_cast<float>(-M_PI), &s, &c);
    EXPECT_NEAR(s, 0.0f, 1e-7f);
    EXPECT_NEAR(c, -1.0f, 1e-7f);
}

TEST(MathTrig, DegreeWrappers)
{
    EXPECT_FLOAT_EQ(pfArcTan2(1.0f, 1.0f), 45.0f);
    // The result of 135 shows the argument order is y then x and that results cover all four
    // quadrants, in degrees.
    EXPECT_FLOAT_EQ(pfArcTan2(1.0f, -1.0f), 135.0f);
    EXPECT_FLOAT_EQ(pfArcTan2(-1.0f, 0.0f), -90.0f);
    EXPECT_FLOAT_EQ(pfArcCos(-1.0f), 180.0f);
    EXPECT_FLOAT_EQ(pfArcSin(0.5f), 30.0f);
    // An input outside [-1, 1] yields NaN rather than being clamped.
    EXPECT_TRUE(std::isnan(pfArcSin(1.0001f)));
    EXPECT_NEAR(pfTan(45.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(pfTan(-60.0f), -1.7320508f, 1e-5f);
}

} // namespace
