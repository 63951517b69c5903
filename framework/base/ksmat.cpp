// 3-vectors and 4x4 matrices in float and double: row vectors, row-major,
// translation in row 3, Euler matrix Ry(roll) x Rx(pitch) x Rz(heading).
#include "ksbase.h"
#include "ksmathconst.h"

#include <cmath>
#include <cstring>

// Smallest magnitude of w that xformPt divides by; a smaller w, of either sign, is replaced by it.
// The planar transforms use their own 1e-20 instead.
float _ksEta = 1e-20f;

namespace {
// The row vector (x, y, z, 1) times m, divided by w when w is not 1. Example: identity with m[11]
// = 1 and m[15] = 0 makes w = z, so (2, 4, 2) becomes (1, 2, 1). The inputs are read first, so dst
// may be src.
template <typename T> void xformPt(T *dst, const T *src, const T *m)
{
    const T x = src[0], y = src[1], z = src[2];
    T d[3];
    for (int j = 0; j < 3; j++)
        d[j] = x * m[j] + y * m[4 + j] + z * m[8 + j] + m[12 + j];
    T w = x * m[3] + y * m[7] + z * m[11] + m[15];
    if (w != 1) {
        const T eta = static_cast<T>(_ksEta);
        // A tiny w of either sign divides as +eta: the point goes far
        // away instead of to infinity or through the eye.
        if (-eta < w && w < eta)
            w = eta;
        const T r = 1 / w;
        for (T &v : d)
            v *= r;
    }
    dst[0] = d[0];
    dst[1] = d[1];
    dst[2] = d[2];
}

// Direction only: row 3 (translation) and column 3 are not used, and there is no divide.
template <typename T> void xformVec(T *dst, const T *src, const T *m)
{
    const T x = src[0], y = src[1], z = src[2];
    for (int j = 0; j < 3; j++)
        dst[j] = x * m[j] + y * m[4 + j] + z * m[8 + j];
}

// dst = a x b through a temporary, so dst may be a or b; with row vectors, a acts first.
template <typename T> void mult(T *dst, const T *a, const T *b)
{
    T t[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            t[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + a[4 * i + 3] * b[12 + j];
    memcpy(dst, t, sizeof t);
}

// m = m x b in place: row i of the product needs only row i of m, which is saved before it is
// written.
template <typename T> void postMult(T *m, const T *b)
{
    for (int i = 0; i < 4; i++) {
        const T r[4] = {m[4 * i], m[4 * i + 1], m[4 * i + 2], m[4 * i + 3]};
        for (int j = 0; j < 4; j++)
            m[4 * i + j] = r[0] * b[j] + r[1] * b[4 + j] + r[2] * b[8 + j] + r[3] * b[12 + j];
    }
}

// m = a x m in place, column by column, each column of m saved first.
template <typename T> void preMult(T *m, const T *a)
{
    for (int j = 0; j < 4; j++) {
        const T c[4] = {m[j], m[4 + j], m[8 + j], m[12 + j]};
        for (int i = 0; i < 4; i++)
            m[4 * i + j] = a[4 * i] * c[0] + a[4 * i + 1] * c[1] + a[4 * i + 2] * c[2] + a[4 * i + 3] * c[3];
    }
}

// Indexes 0, 5, 10 and 15 are the diagonal.
template <typename T> void ident(T *m)
{
    for (int i = 0; i < 16; i++)
        m[i] = (i % 5 == 0) ? 1 : 0;
}

// Exact zeros skip the library, so the Euler matrix of (0, 0, 0) is the
// identity to the bit.
void sinCos(float deg, float *s, float *c)
{
    if (deg == 0.0f) {
        *s = 0.0f;
        *c = 1.0f;
    } else {
        ksGetSinCos(deg, s, c);
    }
}

// The sines are always taken in float, so the double form is no finer. Example: h = 90 (sine 1,
// cosine 0) with p = r = 0 gives m[1] = 1 and m[4] = -1, taking the x axis to y and y to -x.
template <typename T> void euler(T *m, float h, float p, float r)
{
    float shf, chf, spf, cpf, srf, crf;
    sinCos(h, &shf, &chf);
    sinCos(p, &spf, &cpf);
    sinCos(r, &srf, &crf);
    const T sh = shf, ch = chf, sp = spf, cp = cpf, sr = srf, cr = crf;
    const T srsp = sr * sp, crsp = cr * sp;
    m[0] = cr * ch - srsp * sh;
    m[1] = cr * sh + srsp * ch;
    m[2] = -sr * cp;
    m[3] = 0;
    m[4] = -cp * sh;
    m[5] = cp * ch;
    m[6] = sp;
    m[7] = 0;
    m[8] = sr * ch + crsp * sh;
    m[9] = sr * sh - crsp * ch;
    m[10] = cr * cp;
    m[11] = 0;
    m[12] = 0;
    m[13] = 0;
    m[14] = 0;
    m[15] = 1;
}

// Rotation about the unit axis (x, y, z) by the angle of sine s and cosine c; the axis must
// already be normalized. For the z axis it reduces to m[0] = m[5] = c, m[1] = s, m[4] = -s, the
// same as the heading matrix.
template <typename T> void axisRot(T *m, T x, T y, T z, T s, T c)
{
    const T t = 1 - c;
    m[0] = t * x * x + c;
    m[1] = t * x * y + s * z;
    m[2] = t * x * z - s * y;
    m[3] = 0;
    m[4] = t * y * x - s * z;
    m[5] = t * y * y + c;
    m[6] = t * y * z + s * x;
    m[7] = 0;
    m[8] = t * z * x + s * y;
    m[9] = t * z * y - s * x;
    m[10] = t * z * z + c;
    m[11] = 0;
    m[12] = 0;
    m[13] = 0;
    m[14] = 0;
    m[15] = 1;
}

template <typename T> T dot(const T *a, const T *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Exact comparison of all sixteen elements; a NaN element makes a matrix unequal even to itself.
template <typename T> int equal(const T *a, const T *b)
{
    for (int i = 0; i < 16; i++)
        if (!(a[i] == b[i]))
            return 0;
    return 1;
}

template <typename T> void add(T *dst, const T *a, const T *b)
{
    for (int i = 0; i < 16; i++)
        dst[i] = a[i] + b[i];
}

template <typename T> void sub(T *dst, const T *a, const T *b)
{
    for (int i = 0; i < 16; i++)
        dst[i] = a[i] - b[i];
}

// Row 3 of dst becomes (x, y, z, 1) x m, which is m with the translation acting before it; rows 0
// to 2 of dst are not written.
template <typename T> void trans(T *dst, T x, T y, T z, const T *m)
{
    T r[4];
    for (int j = 0; j < 4; j++)
        r[j] = x * m[j] + y * m[4 + j] + z * m[8 + j] + m[12 + j];
    memcpy(dst + 12, r, sizeof r);
}

// Row i is multiplied by the i-th factor, giving diag(x, y, z, 1) x m, so the scale acts before m.
// Row 3 is copied only when dst is a different array.
template <typename T> void scale(T *dst, T x, T y, T z, const T *m)
{
    const T s[3] = {x, y, z};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++)
            dst[4 * i + j] = m[4 * i + j] * s[i];
    if (dst != m)
        memcpy(dst + 12, m + 12, 4 * sizeof(T));
}

template <typename T> void makeTrans(T *m, T x, T y, T z)
{
    ident(m);
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

template <typename T> void makeScale(T *m, T x, T y, T z)
{
    ident(m);
    m[0] = x;
    m[5] = y;
    m[10] = z;
}
} // namespace

void _ksXformPt3(float dst[3], const float src[3], const float m[16]) { xformPt(dst, src, m); }
void _ksXformPt3D(double dst[3], const double src[3], const double m[16]) { xformPt(dst, src, m); }
void _ksXformVec3(float dst[3], const float src[3], const float m[16]) { xformVec(dst, src, m); }
void _ksXformVec3D(double dst[3], const double src[3], const double m[16]) { xformVec(dst, src, m); }
float _ksGetDotVec(const float a[3], const float b[3]) { return dot(a, b); }
double _ksGetDotVecD(const double a[3], const double b[3]) { return dot(a, b); }

// memmove, so the two arrays may overlap.
void _ksCopyMat(float dst[16], const float src[16]) { memmove(dst, src, 16 * sizeof(float)); }
void _ksCopyMatD(double dst[16], const double src[16]) { memmove(dst, src, 16 * sizeof(double)); }
int _ksEqualMat(const float a[16], const float b[16]) { return equal(a, b); }
int _ksEqualMatD(const double a[16], const double b[16]) { return equal(a, b); }

void _ksMultMat(float dst[16], const float a[16], const float b[16]) { mult(dst, a, b); }
void _ksMultMatD(double dst[16], const double a[16], const double b[16]) { mult(dst, a, b); }
void _ksAddMat(float dst[16], const float a[16], const float b[16]) { add(dst, a, b); }
void _ksAddMatD(double dst[16], const double a[16], const double b[16]) { add(dst, a, b); }
void _ksSubMat(float dst[16], const float a[16], const float b[16]) { sub(dst, a, b); }
void _ksSubMatD(double dst[16], const double a[16], const double b[16]) { sub(dst, a, b); }

void _ksPostMultMat(float m[16], const float b[16]) { postMult(m, b); }
void _ksPostMultMatD(double m[16], const double b[16]) { postMult(m, b); }
void _ksPreMultMat(float m[16], const float a[16]) { preMult(m, a); }
void _ksPreMultMatD(double m[16], const double a[16]) { preMult(m, a); }
void _ksTransMat(float dst[16], float x, float y, float z, const float m[16]) { trans(dst, x, y, z, m); }
void _ksTransMatD(double dst[16], double x, double y, double z, const double m[16]) { trans(dst, x, y, z, m); }
void _ksScaleMat(float dst[16], float x, float y, float z, const float m[16]) { scale(dst, x, y, z, m); }
void _ksScaleMatD(double dst[16], double x, double y, double z, const double m[16]) { scale(dst, x, y, z, m); }

// dst = R x m, the rotation acting before m; mult's temporary lets dst be m.
void _ksRotMat(float dst[16], float degrees, float x, float y, float z, const float m[16])
{
    float r[16];
    _ksMakeRotMat(r, degrees, x, y, z);
    mult(dst, r, m);
}

// The angle and axis arrive as float, so the double matrix carries float precision.
void _ksRotMatD(double dst[16], float degrees, float x, float y, float z, const double m[16])
{
    double r[16];
    _ksMakeRotMatD(r, degrees, x, y, z);
    mult(dst, r, m);
}

void _ksMakeIdentMat(float m[16]) { ident(m); }
void _ksMakeIdentMatD(double m[16]) { ident(m); }
void _ksMakeEulerMat(float m[16], float h, float p, float r) { euler(m, h, p, r); }
void _ksMakeEulerMatD(double m[16], float h, float p, float r) { euler(m, h, p, r); }
void _ksMakeTransMat(float m[16], float x, float y, float z) { makeTrans(m, x, y, z); }
void _ksMakeTransMatD(double m[16], double x, double y, double z) { makeTrans(m, x, y, z); }
void _ksMakeScaleMat(float m[16], float x, float y, float z) { makeScale(m, x, y, z); }
void _ksMakeScaleMatD(double m[16], double x, double y, double z) { makeScale(m, x, y, z); }

void _ksMakeRotMat(float m[16], float degrees, float x, float y, float z)
{
    // The squared length also catches overflow: a component of 1e20 squares past the float range
    // to infinity, and such an axis gives the identity, as does a NaN one.
    const float sq = x * x + y * y + z * z;
    // An axis of no length names no rotation.
    if (sq == 0.0f || !std::isfinite(sq)) {
        ident(m);
        return;
    }
    // Normalized here because axisRot expects a unit axis.
    const float inv = 1.0f / sqrtf(sq);
    float s, c;
    ksGetSinCos(degrees, &s, &c);
    axisRot<float>(m, x * inv, y * inv, z * inv, s, c);
}

void _ksMakeRotMatD(double m[16], float degrees, float x, float y, float z)
{
    const float sq = x * x + y * y + z * z;
    if (sq == 0.0f || !std::isfinite(sq)) {
        ident(m);
        return;
    }
    // The length is taken in double, but the unit axis is rounded back to float before the
    // rotation is built.
    const double inv = 1.0 / sqrt(static_cast<double>(sq));
    const float xs = static_cast<float>(x * inv), ys = static_cast<float>(y * inv), zs = static_cast<float>(z * inv);
    float s, c;
    ksGetSinCos(degrees, &s, &c);
    axisRot<double>(m, xs, ys, zs, s, c);
}

// Heading from where row 1 (the y axis) points; pitch and roll are read
// after taking off exactly that heading, so the Euler matrix of the result
// gives the rotation back even at the poles.
void _ksGetMatVec(const float m[16], float xyz[3], float hpr[3])
{
    // Translation is read straight from row 3. Example: for the Euler matrix of heading 90, row 1
    // is (-1, 0, 0) and atan2(-1, 0) is -90 degrees, so h = 90; turning row 1 back by 90 gives (0,
    // 1, 0), so p = 0, and row 0 comes back as (1, 0, 0), so r = 0.
    float u[3] = {m[4], m[5], m[6]};
    const float h = static_cast<float>(-(static_cast<double>(atan2f(u[0], u[1])) * KS_RAD_TO_DEG));
    float e[16], w[3], v[3];
    _ksMakeEulerMat(e, -h, 0.0f, 0.0f);
    xformVec(w, u, e);
    const float p = static_cast<float>(static_cast<double>(atan2f(w[2], w[1])) * KS_RAD_TO_DEG);
    const float row0[3] = {m[0], m[1], m[2]};
    xformVec(w, row0, e);
    _ksMakeEulerMat(e, 0.0f, -p, 0.0f);
    xformVec(v, w, e);
    const float r = static_cast<float>(-(static_cast<double>(atan2f(v[2], v[0])) * KS_RAD_TO_DEG));
    xyz[0] = m[12];
    xyz[1] = m[13];
    xyz[2] = m[14];
    hpr[0] = h;
    hpr[1] = p;
    hpr[2] = r;
}

void _ksGetMatVecD(const double m[16], double xyz[3], double hpr[3])
{
    double u[3] = {m[4], m[5], m[6]};
    const double h = -(atan2(u[0], u[1]) * KS_RAD_TO_DEG);
    double e[16], w[3], v[3];
    // The heading is narrowed to float to build the matrix that takes it off, so pitch and roll
    // come out at float precision.
    _ksMakeEulerMatD(e, static_cast<float>(-h), 0.0f, 0.0f);
    xformVec(w, u, e);
    const double p = atan2(w[2], w[1]) * KS_RAD_TO_DEG;
    const double row0[3] = {m[0], m[1], m[2]};
    xformVec(w, row0, e);
    _ksMakeEulerMatD(e, 0.0f, static_cast<float>(-p), 0.0f);
    xformVec(v, w, e);
    const double r = -(atan2(v[2], v[0]) * KS_RAD_TO_DEG);
    xyz[0] = m[12];
    xyz[1] = m[13];
    xyz[2] = m[14];
    hpr[0] = h;
    hpr[1] = p;
    hpr[2] = r;
}
