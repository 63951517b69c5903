// Degree trigonometry and cheap approximate ranges. The mixed precision is
// deliberate: single-precision library calls, conversions in double.
#include "ksbase.h"
#include "ksmathconst.h"

#include <cmath>

int ksGetSinCos(float degrees, float *sine, float *cosine)
{
    // The degrees are scaled to radians in double and only then narrowed to float for sinf and
    // cosf; the result is always 0.
    const float r = static_cast<float>(static_cast<double>(degrees) * KS_DEG_TO_RAD);
    *sine = sinf(r);
    *cosine = cosf(r);
    return 0;
}

float ksGetTan(float degrees)
{
    return tanf(static_cast<float>(static_cast<double>(degrees) * KS_DEG_TO_RAD));
}

double ksGetTanD(double degrees)
{
    return tan(degrees * KS_DEG_TO_RAD);
}

float ksGetAtan2(float y, float x)
{
    // Both inputs zero return 0 directly, so signed zeros never give ±180.
    if (y == 0.0f && x == 0.0f)
        return 0.0f;
    return static_cast<float>(static_cast<double>(atan2f(y, x)) * KS_RAD_TO_DEG);
}

double ksGetAtan2D(double y, double x)
{
    if (y == 0.0 && x == 0.0)
        return 0.0;
    // The inputs are narrowed to float and passed to atan2f, so only the degree conversion is done
    // in double.
    return static_cast<double>(atan2f(static_cast<float>(y), static_cast<float>(x))) * KS_RAD_TO_DEG;
}

float ksGetSqrt(float v)
{
    return sqrtf(v);
}

double ksGetSqrtD(double v)
{
    // The root is taken in single precision through ksGetSqrt, then widened.
    return static_cast<double>(ksGetSqrt(static_cast<float>(v)));
}

namespace {
constexpr double kFold = 0.33333333;

template <typename T> T magnitude(T v)
{
    return v < 0 ? -v : v;
}
} // namespace

float ksGet2DRng(float dx, float dy)
{
    const double a = magnitude(dx), b = magnitude(dy);
    // The range is the larger magnitude plus a third of the smaller: dx 3, dy 4 gives 4 + 3 ×
    // 0.33333333 ≈ 5.0, here the exact hypotenuse; dx 1, dy 1 gives about 1.333 against √2 ≈
    // 1.414.
    return static_cast<float>(b < a ? a + b * kFold : b + a * kFold);
}

double ksGet2DRngD(double dx, double dy)
{
    const double a = magnitude(dx), b = magnitude(dy);
    return b < a ? a + b * kFold : b + a * kFold;
}

float ksGet3DRng(float dx, float dy, float dz)
{
    // The third axis is folded in against the 2D result: (3, 4, 12) gives about 5, then 12 + 5/3 ≈
    // 13.67, against an exact 13.
    return ksGet2DRng(ksGet2DRng(dx, dy), dz);
}

double ksGet3DRngD(double dx, double dy, double dz)
{
    return ksGet2DRngD(ksGet2DRngD(dx, dy), dz);
}

int _ksInitMath(void)
{
    return 0;
}
