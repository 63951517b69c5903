// Quaternion algebra, conversion to and from rotations, and spherical
// interpolation. Below the fixed threshold kSmall a length or scalar is
// treated as zero.
#include "prmath.h"

#include <cmath>

namespace {

const float kSmall = 1e-5f;

inline float clamp1(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

// Weights in double: for small angles sin((1-t)θ)/sin θ loses its digits in
// float.
void slerp(pfQuat &dst, float t, const pfQuat &q1, const pfQuat &q2)
{
    double c = static_cast<double>(q1[0] * q2[0] + q1[1] * q2[1] + q1[2] * q2[2] + q1[3] * q2[3]);
    const double small = static_cast<double>(kSmall);
    float k1, k2;
    if (1.0 + c >= small) {
        if (1.0 - c >= small) {
            double theta = std::acos(c);
            double inv = 1.0 / std::sin(theta);
            k1 = static_cast<float>(std::sin((1.0 - t) * theta) * inv);
            k2 = static_cast<float>(std::sin(t * theta) * inv);
        } else {
            k1 = 1.0f - t;
            k2 = t;
        }
        pfCombineVec4(dst, k1, q1, k2, q2);
        return;
    }
    // Almost opposite: the arc through q2 is undefined, so the path runs
    // through a quaternion perpendicular to q2 instead.
    const double pi = 3.141592653589793;
    pfQuat p(-q2[1], q2[0], -q2[3], q2[2]);
    k1 = static_cast<float>(std::sin((0.5 - t) * pi));
    k2 = static_cast<float>(std::sin(t * pi));
    pfCombineVec4(dst, k1, q1, k2, p);
}

} // namespace

void pfSetQuat(pfQuat &dst, float x, float y, float z, float w) { pfSetVec4(dst, x, y, z, w); }

void pfGetQuat(const pfQuat &q, float *x, float *y, float *z, float *w)
{
    *x = q[0];
    *y = q[1];
    *z = q[2];
    *w = q[3];
}

void pfCopyQuat(pfQuat &dst, const pfQuat &q) { dst = q; }
void pfNegateQuat(pfQuat &dst, const pfQuat &q) { pfNegateVec4(dst, q); }

void pfConjQuat(pfQuat &dst, const pfQuat &q) { dst.set(-q[0], -q[1], -q[2], q[3]); }

float pfLengthQuat(const pfQuat &q) { return q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]; }

void pfAddQuat(pfQuat &dst, const pfQuat &a, const pfQuat &b) { pfAddVec4(dst, a, b); }
void pfSubQuat(pfQuat &dst, const pfQuat &a, const pfQuat &b) { pfSubVec4(dst, a, b); }
void pfAddQuatScalar(pfQuat &dst, const pfQuat &q, float s) { dst.set(q[0], q[1], q[2], q[3] + s); }
void pfSubQuatScalar(pfQuat &dst, const pfQuat &q, float s) { dst.set(q[0], q[1], q[2], q[3] - s); }

void pfMultQuat(pfQuat &dst, const pfQuat &a, const pfQuat &b)
{
    float x1 = a[0], y1 = a[1], z1 = a[2], w1 = a[3];
    float x2 = b[0], y2 = b[1], z2 = b[2], w2 = b[3];
    dst[0] = w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2;
    dst[1] = w1 * y2 + y1 * w2 + z1 * x2 - x1 * z2;
    dst[2] = w1 * z2 + z1 * w2 + x1 * y2 - y1 * x2;
    dst[3] = w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2;
}

void pfMultQuatScalar(pfQuat &dst, const pfQuat &q, float s) { pfScaleVec4(dst, s, q); }

// A divisor this small has no useful quotient; the destination keeps what
// it held rather than receive infinities.
void pfDivQuatScalar(pfQuat &dst, const pfQuat &q, float s)
{
    if (s < kSmall && s > -kSmall)
        return;
    dst.set(q[0] / s, q[1] / s, q[2] / s, q[3] / s);
}

void pfInvertQuat(pfQuat &dst, const pfQuat &q)
{
    float n = pfLengthQuat(q);
    if (n < kSmall) {
        dst.set(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    float k = 1.0f / n;
    dst.set(-q[0] * k, -q[1] * k, -q[2] * k, q[3] * k);
}

void pfDivQuat(pfQuat &dst, const pfQuat &a, const pfQuat &b)
{
    pfQuat inv;
    pfInvertQuat(inv, b);
    pfMultQuat(dst, a, inv);
}

void pfExpQuat(pfQuat &dst, const pfQuat &q)
{
    float a = pfSqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    float scale = 1.0f;
    if (a >= kSmall)
        scale = static_cast<float>(std::sin(static_cast<double>(a)) / a);
    dst.set(q[0] * scale, q[1] * scale, q[2] * scale, static_cast<float>(std::cos(static_cast<double>(a))));
}

// Near the identity the angle equals the length of the vector part to first
// order, so the vector part passes through unscaled.
void pfLogQuat(pfQuat &dst, const pfQuat &q)
{
    float len = pfSqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    float scale = 1.0f;
    if (len >= kSmall) {
        double angle = std::atan2(static_cast<double>(len), static_cast<double>(q[3]));
        scale = static_cast<float>(angle) / len;
    }
    dst.set(q[0] * scale, q[1] * scale, q[2] * scale, 0.0f);
}

int pfEqualQuat(const pfQuat &a, const pfQuat &b) { return pfEqualVec4(a, b); }
int pfAlmostEqualQuat(const pfQuat &a, const pfQuat &b, float tol) { return pfAlmostEqualVec4(a, b, tol); }

void pfMakeRotQuat(pfQuat &dst, float degrees, float x, float y, float z)
{
    float len = pfSqrt(x * x + y * y + z * z);
    if (len == 0.0f) {
        // No axis: no turn, rather than a quaternion of NaNs.
        dst.set(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    float s, c;
    pfSinCos(0.5f * degrees, &s, &c);
    dst.set(x * s / len, y * s / len, z * s / len, c);
}

void pfGetQuatRot(const pfQuat &q, float *degrees, float *x, float *y, float *z)
{
    float len = pfSqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    if (len >= kSmall) {
        // Rounding can push w of a unit quaternion just past ±1, where the
        // arc cosine has no value.
        *degrees = 2.0f * pfArcCos(clamp1(q[3]));
        float k = 1.0f / len;
        *x = q[0] * k;
        *y = q[1] * k;
        *z = q[2] * k;
    } else {
        *degrees = 0.0f;
        *x = 0.0f;
        *y = 0.0f;
        *z = 1.0f;
    }
}

void pfGetOrthoMatQuat(const pfMatrix &m, pfQuat &dst)
{
    float tr = m[0][0] + m[1][1] + m[2][2];
    pfQuat q;
    if (tr > 0.0f) {
        float s = pfSqrt(tr + 1.0f);
        q[3] = 0.5f * s;
        s = 0.5f / s;
        q[0] = (m[2][1] - m[1][2]) * s;
        q[1] = (m[0][2] - m[2][0]) * s;
        q[2] = (m[1][0] - m[0][1]) * s;
    } else {
        static const int next[3] = {1, 2, 0};
        int i = 0;
        if (m[0][0] < m[1][1])
            i = 1;
        if (m[i][i] < m[2][2])
            i = 2;
        int j = next[i], k = next[j];
        float s = pfSqrt(m[i][i] - (m[j][j] + m[k][k]) + 1.0f);
        q[i] = 0.5f * s;
        s = 0.5f / s;
        q[3] = (m[k][j] - m[j][k]) * s;
        q[j] = (m[i][j] + m[j][i]) * s;
        q[k] = (m[i][k] + m[k][i]) * s;
    }
    q.normalize();
    dst = q;
}

void pfMakeQuatMat(pfMatrix &m, const pfQuat &q)
{
    float x = q[0], y = q[1], z = q[2], w = q[3];
    float n = x * x + y * y + z * z + w * w;
    // For a (near) zero quaternion k = n keeps every product negligible,
    // which leaves the identity.
    float k = n >= kSmall ? 2.0f / n : n;
    float xx = k * x * x, yy = k * y * y, zz = k * z * z;
    float xy = k * x * y, xz = k * x * z, yz = k * y * z;
    float wx = k * w * x, wy = k * w * y, wz = k * w * z;
    m[0][0] = 1.0f - (yy + zz);
    m[0][1] = xy - wz;
    m[0][2] = xz + wy;
    m[0][3] = 0.0f;
    m[1][0] = xy + wz;
    m[1][1] = 1.0f - (xx + zz);
    m[1][2] = yz - wx;
    m[1][3] = 0.0f;
    m[2][0] = xz - wy;
    m[2][1] = yz + wx;
    m[2][2] = 1.0f - (xx + yy);
    m[2][3] = 0.0f;
    m[3][0] = 0.0f;
    m[3][1] = 0.0f;
    m[3][2] = 0.0f;
    m[3][3] = 1.0f;
}

void pfSlerpQuat(pfQuat &dst, float t, const pfQuat &q1, const pfQuat &q2) { slerp(dst, t, q1, q2); }

void pfSquadQuat(pfQuat &dst, float t, const pfQuat &q1, const pfQuat &q2, const pfQuat &a, const pfQuat &b)
{
    float h = 2.0f * t * (1.0f - t);
    pfQuat s1, s2;
    slerp(s1, t, q1, q2);
    slerp(s2, t, a, b);
    slerp(dst, h, s1, s2);
}

void pfQuatMeanTangent(pfQuat &dst, const pfQuat &q1, const pfQuat &q2, const pfQuat &q3)
{
    pfQuat r, p, m, e;
    pfInvertQuat(r, q2);
    pfMultQuat(p, r, q3);
    pfLogQuat(p, p);
    pfMultQuat(m, r, q1);
    pfLogQuat(m, m);
    pfAddQuat(e, p, m);
    pfScaleVec4(e, -0.25f, e);
    pfExpQuat(e, e);
    pfMultQuat(dst, q2, e);
}
