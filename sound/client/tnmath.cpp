// Sine and cosine together, in single precision, the same bits on every
// run whatever rounding mode the caller left set.
#include "tnlocal.h"

#include <cfenv>
#include <cmath>
#include <cstring>

namespace {
float bits(uint32_t u)
{
    float f;
    memcpy(&f, &u, sizeof f);
    return f;
}

const float kDegToRad = bits(0x3C8EFA35);
const float kInvPi = bits(0x3EA2F983);
const float kPi = bits(0x40490FDB);
const float kHalfPi = bits(0x3FC90FDB);
const float kC1 = bits(0xBE2AAAA4);
const float kC2 = bits(0x3C08873E);
const float kC3 = bits(0xB94FB222);
const float kC4 = bits(0x362E9C5B);

float poly(float t)
{
    const float t2 = t * t;
    return t + t * t2 * (kC1 + t2 * (kC2 + t2 * (kC3 + t2 * kC4)));
}
} // namespace

void _tnGetSinCos(float degrees, float *sine, float *cosine)
{
    // Forces round-to-nearest so lrintf and the arithmetic give the same bits whatever mode the
    // caller set; the saved mode is put back before the results are stored.
    const int mode = fegetround();
    fesetround(FE_TONEAREST);
    const float x = degrees * kDegToRad;
    const long n = lrintf(x * kInvPi);
    // r is x less n times kPi; an odd n flips the sign of both results.
    float r = x - static_cast<float>(n) * kPi;
    const bool odd = (n & 1) != 0;
    if (odd)
        r = -r;
    const float s = poly(r);
    // The cosine reuses the same polynomial at kHalfPi minus |r|.
    float c = poly(kHalfPi - fabsf(r));
    if (odd)
        c = -c;
    fesetround(mode);
    // Either pointer may be null.
    if (sine)
        *sine = s;
    if (cosine)
        *cosine = c;
}
