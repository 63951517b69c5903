// The toolkit's own square root and sine/cosine, and degree wrappers round
// the library's trigonometry.
#include "prmath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#define PF_MXCSR 1
#else
#include <cfenv>
#endif

namespace {

// Seed corrections in units of the root's last place, indexed by the lowest
// exponent bit and the top four mantissa bits: how far the linear seed lies
// above the true root in each sixteenth of [2, 4) (0-15) and [1, 2) (16-31).
const uint32_t SqrtSeedTable[32] = {
    668792, 571024, 483424, 405176, 335560, 273968, 219824, 172648,
    131992, 97464, 68704, 45392, 27224, 13936, 5288, 1040,
    0, 9632, 24496, 45968, 73544, 106784, 145296, 188736,
    236784, 289160, 345616, 405920, 469864, 537264, 607936, 681720};

inline uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

inline float floatOf(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Positive normal x only.
inline float sqrtNormal(float x)
{
    uint32_t b = bitsOf(x);
    float y0 = floatOf((b >> 1) + 0x1fc00000u - SqrtSeedTable[(b >> 19) & 31]);
    // Each Newton sum is halved by lowering its exponent; the first also
    // drops 48 units in the last place, which centres the error of the seed.
    float y1 = floatOf(bitsOf(y0 + x / y0) - 0x00800030u);
    return floatOf(bitsOf(y1 + x / y1) - 0x00800000u);
}

const float kDegToRad = 0.017453292f;
const float kInvPi = 0.31830987f;
const float kPi = 3.1415927f;
const float kHalfPi = 1.5707964f;
const float kA = 2.6019031e-6f, kB = -1.9807418e-4f, kC = 8.3330255e-3f, kD = -0.16666657f;

const double kInvPiD = 0.3183098861837907;
const double kPiD = 3.141592653589793;
const double kHalfPiD = 1.5707963267948966;
const double kAD = 2.601903036e-6, kBD = -1.980741872e-4, kCD = 8.333025139e-3, kDD = -0.1666665668;

} // namespace

float pfSqrt(float x)
{
    uint32_t b = bitsOf(x);
    if (static_cast<int32_t>(b) >> 23 <= 0) {
        if ((b & 0x7fffffffu) == 0)
            return x; // keeps the sign of -0
        if (static_cast<int32_t>(b) > 0) {
            // A positive denormal: an even power of two brings it into the
            // normal range, and half that power takes the root back exactly.
            return sqrtNormal(x * 16777216.0f) * (1.0f / 4096.0f);
        }
        return floatOf(0x7f800001u);
    }
    if ((b >> 23) == 255)
        return x; // +inf or a positive NaN
    return sqrtNormal(x);
}

// The reduction must round to nearest whatever mode the caller runs in, and
// the caller must get its mode and exception flags back untouched. The
// values pass through the mode-switching asm statements so that the
// compiler cannot move the arithmetic out from between them.
void pfSinCos(float degrees, float *s, float *c)
{
    float x = degrees;
#ifdef PF_MXCSR
    unsigned saved, nearest;
    __asm__ volatile("stmxcsr %0" : "=m"(saved));
    nearest = saved & ~0x6000u;
    __asm__ volatile("ldmxcsr %1" : "+x"(x) : "m"(nearest));
#else
    fenv_t saved;
    fegetenv(&saved);
    fesetround(FE_TONEAREST);
#endif
    x = x * kDegToRad;
    int n = static_cast<int>(std::lrintf(x * kInvPi));
    x = x - static_cast<float>(n) * kPi;
    if (n & 1)
        x = -x;
    float z = x * x;
    float sine = x + x * z * (kD + z * (kC + z * (kB + z * kA)));
    float y = kHalfPi - std::fabs(x);
    float w = y * y;
    float cosine = y + y * w * (kD + w * (kC + w * (kB + w * kA)));
    if (n & 1)
        cosine = -cosine;
#ifdef PF_MXCSR
    __asm__ volatile("ldmxcsr %2" : "+x"(sine), "+x"(cosine) : "m"(saved));
#else
    fesetenv(&saved);
#endif
    *s = sine;
    *c = cosine;
}

void pfSinCosd(float radians, float *s, float *c)
{
    double x = radians;
#ifdef PF_MXCSR
    unsigned saved, nearest;
    __asm__ volatile("stmxcsr %0" : "=m"(saved));
    nearest = saved & ~0x6000u;
    __asm__ volatile("ldmxcsr %1" : "+x"(x) : "m"(nearest));
#else
    fenv_t saved;
    fegetenv(&saved);
    fesetround(FE_TONEAREST);
#endif
    long n = std::lrint(x * kInvPiD);
    x = x - static_cast<double>(n) * kPiD;
    if (n & 1)
        x = -x;
    double z = x * x;
    double sine = x + x * z * (kDD + z * (kCD + z * (kBD + z * kAD)));
    double y = kHalfPiD - std::fabs(x);
    double w = y * y;
    double cosine = y + y * w * (kDD + w * (kCD + w * (kBD + w * kAD)));
    if (n & 1)
        cosine = -cosine;
    float fs = static_cast<float>(sine), fc = static_cast<float>(cosine);
#ifdef PF_MXCSR
    __asm__ volatile("ldmxcsr %2" : "+x"(fs), "+x"(fc) : "m"(saved));
#else
    fesetenv(&saved);
#endif
    *s = fs;
    *c = fc;
}

float pfTan(float degrees)
{
    return std::tan(degrees * kPi / 180.0f);
}

float pfArcTan2(float y, float x)
{
    return std::atan2(y, x) * 180.0f / kPi;
}

float pfArcSin(float x)
{
    return std::asin(x) * 180.0f / kPi;
}

float pfArcCos(float x)
{
    return std::acos(x) * 180.0f / kPi;
}
