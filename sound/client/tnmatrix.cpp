// The library's own 4x4 matrices and square root: single precision, row
// vectors with the translation in the last row, angles in degrees. They
// run for every node of the clean pass and several times per emitter and
// channel, so they allocate nothing.
#include "tnimage.h"

#include <cmath>
#include <cstring>

namespace {
void sinCos(float degrees, float *s, float *c)
{
    // An angle of exactly 0 needs no table.
    if (degrees == 0.0f) {
        *s = 0.0f;
        *c = 1.0f;
        return;
    }
    _tnGetSinCos(degrees, s, c);
}

float clamp1(float v)
{
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

bool affine(const tnMat m)
{
    return m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f;
}

uint32_t bitsOf(float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

float floatOf(uint32_t u)
{
    float f;
    memcpy(&f, &u, sizeof f);
    return f;
}

// Corrections of the first estimate, indexed by the lowest exponent bit
// and the four highest fraction bits.
const uint32_t kSqrtTable[32] = {668792, 571024, 483424, 405176, 335560, 273968, 219824, 172648,
                                 131992, 97464,  68704,  45392,  27224,  13936,  5288,   1040,
                                 0,      9632,   24496,  45968,  73544,  106784, 145296, 188736,
                                 236784, 289160, 345616, 405920, 469864, 537264, 607936, 681720};
} // namespace

void _tnIdentMat(tnMat m)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            m[i][j] = i == j ? 1.0f : 0.0f;
}

void _tnCopyMat(tnMat dst, const tnMat src)
{
    memmove(dst, src, sizeof(tnMat));
}

void _tnVec2Mat(tnMat m, const float xyz[3], const float hpr[3], float s)
{
    float sh, ch, sp, cp, sr, cr;
    sinCos(hpr[0], &sh, &ch);
    sinCos(hpr[1], &sp, &cp);
    sinCos(hpr[2], &sr, &cr);
    m[0][0] = (cr * ch - sr * sp * sh) * s;
    m[0][1] = (cr * sh + sr * sp * ch) * s;
    m[0][2] = (-sr * cp) * s;
    m[0][3] = 0.0f;
    m[1][0] = (-cp * sh) * s;
    m[1][1] = (cp * ch) * s;
    m[1][2] = sp * s;
    m[1][3] = 0.0f;
    m[2][0] = (sr * ch + cr * sp * sh) * s;
    m[2][1] = (sr * sh - cr * sp * ch) * s;
    m[2][2] = (cr * cp) * s;
    m[2][3] = 0.0f;
    m[3][0] = xyz[0];
    m[3][1] = xyz[1];
    m[3][2] = xyz[2];
    m[3][3] = 1.0f;
}

void _tnMultMat(tnMat out, const tnMat a, const tnMat b)
{
    tnMat r;
    if (affine(a) && affine(b)) {
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        for (int j = 0; j < 3; j++)
            r[3][j] = a[3][0] * b[0][j] + a[3][1] * b[1][j] + a[3][2] * b[2][j] + b[3][j];
        r[0][3] = r[1][3] = r[2][3] = 0.0f;
        r[3][3] = 1.0f;
    } else {
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    }
    _tnCopyMat(out, r);
}

void _tnTransMat(tnMat out, float x, float y, float z, const tnMat m)
{
    tnMat r;
    _tnCopyMat(r, m);
    for (int j = 0; j < 4; j++)
        r[3][j] = m[3][j] + x * m[0][j] + y * m[1][j] + z * m[2][j];
    _tnCopyMat(out, r);
}

void _tnScaleMat(tnMat out, float sx, float sy, float sz, const tnMat m)
{
    const float s[3] = {sx, sy, sz};
    tnMat r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++)
            r[i][j] = m[i][j] * s[i];
    for (int j = 0; j < 4; j++)
        r[3][j] = m[3][j];
    _tnCopyMat(out, r);
}

void _tnXformVec4(float out[4], const float v[4], const tnMat m)
{
    float r[4];
    for (int i = 0; i < 4; i++)
        r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2] + m[i][3] * v[3];
    memcpy(out, r, sizeof r);
}

void _tnMat2Vec(const tnMat m, float xyz[3], float hpr[3])
{
    xyz[0] = m[3][0];
    xyz[1] = m[3][1];
    xyz[2] = m[3][2];
    const float q = m[0][0] * m[0][0] + m[0][1] * m[0][1] + m[0][2] * m[0][2];
    const float s = (q > 0.9996f && q < 1.001f) ? 0.5f * q + 0.5f : sqrtf(q);
    tnMat n;
    const float inv = 1.0f / s;
    _tnScaleMat(n, inv, inv, inv, m);
    const float toDeg = 180.0f / 3.1415927f;
    const float p = asinf(clamp1(n[1][2]));
    float sp, cp;
    _tnGetSinCos(p * toDeg, &sp, &cp);
    float h, r;
    if (fabsf(cp) < 1e-20f) {
        h = 0.0f;
        r = atan2f(clamp1(-n[2][1]), clamp1(n[0][1]));
    } else {
        r = atan2f(clamp1(-n[0][2] / cp), clamp1(n[2][2] / cp));
        h = atan2f(clamp1(-n[1][0] / cp), clamp1(n[1][1] / cp));
    }
    hpr[0] = h * toDeg;
    hpr[1] = p * toDeg;
    hpr[2] = r * toDeg;
}

void _tnRot2InvMat(tnMat m, const float hpr[3])
{
    // A rotation's inverse is its transpose.
    tnMat r;
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    _tnVec2Mat(r, zero, hpr, 1.0f);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[i][j] = r[j][i];
    m[0][3] = m[1][3] = m[2][3] = 0.0f;
    m[3][0] = m[3][1] = m[3][2] = 0.0f;
    m[3][3] = 1.0f;
}

// The C library's square root is correctly rounded and, on the
// processors this runs on, a single instruction: the benchmark finds it
// well ahead of the table, so imaging uses it.
float _tnGetSqrt(float x)
{
    return sqrtf(x);
}

float _tnTableSqrt(float x)
{
    const uint32_t b = bitsOf(x);
    if ((b & 0x7fffffffu) == 0)
        return x;
    if (b & 0x80000000u)
        return floatOf(0x7f800001u);
    const uint32_t exponent = b & 0x7f800000u;
    if (exponent == 0x7f800000u)
        return x; // positive infinity and NaNs without the sign bit
    if (exponent == 0)
        return floatOf(0x7f800001u); // denormals
    float y = floatOf((b >> 1) + 0x1fc00000u - kSqrtTable[(b >> 19) & 0x1f]);
    y = floatOf(bitsOf(y + x / y) - 0x00800030u);
    y = floatOf(bitsOf(y + x / y) - 0x00800000u);
    return y;
}
