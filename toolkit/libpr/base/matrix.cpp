// 4x4 float matrices for row vectors: building, products, inverses,
// classification, transforms of points, and the conversion to and from a
// position with heading, pitch and roll.
#include "prmath.h"

#include "fpconfig.h"
#include "notify.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

inline uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// -t < x < t
inline bool below(float x, float t) { return -t < x && x < t; }
// t < x or t < -x
inline bool beyond(float x, float t) { return t < x || t < -x; }

// The factor that scales a vector of squared length q to unit length. Close
// to 1 the first-order expansion of 1/sqrt(q) is good enough and spares
// the square root; most vectors handed to the matrix code are already unit.
inline float nearUnitRecip(float q)
{
    if (0.9996f < q && q < 1.001f)
        return 1.5f - 0.5f * q;
    return 1.0f / pfSqrt(q);
}

// Scales v to unit length unless it is the zero vector, which has no
// direction to keep and would turn into NaNs.
inline void nearUnitScale(pfVec3 &v)
{
    float q = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (q == 0.0f)
        return;
    float k = nearUnitRecip(q);
    v[0] *= k;
    v[1] *= k;
    v[2] *= k;
}

inline void setRow(pfMatrix &m, int i, float a, float b, float c, float d)
{
    m[i][0] = a;
    m[i][1] = b;
    m[i][2] = c;
    m[i][3] = d;
}

// The rotation table about the unit axis (x, y, z) with sine s and cosine c.
void axisRot(pfMatrix &m, float x, float y, float z, float s, float c)
{
    float t = 1.0f - c;
    setRow(m, 0, t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0.0f);
    setRow(m, 1, t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0.0f);
    setRow(m, 2, t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0.0f);
    setRow(m, 3, 0.0f, 0.0f, 0.0f, 1.0f);
}

void euler(pfMatrix &m, float sh, float ch, float sp, float cp, float sr, float cr)
{
    float srsp = sr * sp, crsp = cr * sp;
    setRow(m, 0, cr * ch - srsp * sh, cr * sh + srsp * ch, -sr * cp, 0.0f);
    setRow(m, 1, -cp * sh, cp * ch, sp, 0.0f);
    setRow(m, 2, sr * ch + crsp * sh, sr * sh - crsp * ch, cr * cp, 0.0f);
    setRow(m, 3, 0.0f, 0.0f, 0.0f, 1.0f);
}

// Column 3 exactly (0, 0, 0, 1): -0 does not count, so a matrix that merely
// looks affine after arithmetic takes the full product.
inline bool isAffine(const pfMatrix &m)
{
    return (bitsOf(m[0][3]) | bitsOf(m[1][3]) | bitsOf(m[2][3])) == 0 && m[3][3] == 1.0f;
}

// r = a·b; r must be neither operand, which lets the compiler keep the
// operands in registers while it writes r.
void multInto(pfMatrix &__restrict r, const pfMatrix &a, const pfMatrix &b)
{
    if (isAffine(a) && isAffine(b)) {
        for (int i = 0; i < 3; i++) {
            r[i][0] = a[i][0] * b[0][0] + a[i][1] * b[1][0] + a[i][2] * b[2][0];
            r[i][1] = a[i][0] * b[0][1] + a[i][1] * b[1][1] + a[i][2] * b[2][1];
            r[i][2] = a[i][0] * b[0][2] + a[i][1] * b[1][2] + a[i][2] * b[2][2];
            r[i][3] = 0.0f;
        }
        r[3][0] = a[3][0] * b[0][0] + a[3][1] * b[1][0] + a[3][2] * b[2][0] + b[3][0];
        r[3][1] = a[3][0] * b[0][1] + a[3][1] * b[1][1] + a[3][2] * b[2][1] + b[3][1];
        r[3][2] = a[3][0] * b[0][2] + a[3][1] * b[1][2] + a[3][2] * b[2][2] + b[3][2];
        r[3][3] = 1.0f;
        return;
    }
    for (int i = 0; i < 4; i++) {
        r[i][0] = a[i][0] * b[0][0] + a[i][1] * b[1][0] + a[i][2] * b[2][0] + a[i][3] * b[3][0];
        r[i][1] = a[i][0] * b[0][1] + a[i][1] * b[1][1] + a[i][2] * b[2][1] + a[i][3] * b[3][1];
        r[i][2] = a[i][0] * b[0][2] + a[i][1] * b[1][2] + a[i][2] * b[2][2] + a[i][3] * b[3][2];
        r[i][3] = a[i][0] * b[0][3] + a[i][1] * b[1][3] + a[i][2] * b[2][3] + a[i][3] * b[3][3];
    }
}

float det3(const pfMatrix &m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) -
           m[0][1] * (m[1][0] * m[2][2] - m[2][0] * m[1][2]) +
           m[0][2] * (m[1][0] * m[2][1] - m[2][0] * m[1][1]);
}

// Row 3 of the inverse of an affine matrix whose 3x3 inverse is already in
// r, and column 3.
void affineTail(pfMatrix &r, const pfMatrix &m)
{
    float tx = m[3][0], ty = m[3][1], tz = m[3][2];
    for (int j = 0; j < 3; j++)
        r[3][j] = -(tx * r[0][j] + ty * r[1][j] + tz * r[2][j]);
    r[0][3] = r[1][3] = r[2][3] = 0.0f;
    r[3][3] = 1.0f;
}

inline float clamp1(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

} // namespace

// ---------------------------------------------------------------- construction

pfMatrix::pfMatrix(float a00, float a01, float a02, float a03,
                   float a10, float a11, float a12, float a13,
                   float a20, float a21, float a22, float a23,
                   float a30, float a31, float a32, float a33)
    : mat{{a00, a01, a02, a03}, {a10, a11, a12, a13}, {a20, a21, a22, a23}, {a30, a31, a32, a33}}
{
}

void pfMatrix::makeIdent(void)
{
    setRow(*this, 0, 1.0f, 0.0f, 0.0f, 0.0f);
    setRow(*this, 1, 0.0f, 1.0f, 0.0f, 0.0f);
    setRow(*this, 2, 0.0f, 0.0f, 1.0f, 0.0f);
    setRow(*this, 3, 0.0f, 0.0f, 0.0f, 1.0f);
}

void pfMatrix::makeTrans(float x, float y, float z)
{
    makeIdent();
    mat[3][0] = x;
    mat[3][1] = y;
    mat[3][2] = z;
}

void pfMatrix::makeScale(float x, float y, float z)
{
    setRow(*this, 0, x, 0.0f, 0.0f, 0.0f);
    setRow(*this, 1, 0.0f, y, 0.0f, 0.0f);
    setRow(*this, 2, 0.0f, 0.0f, z, 0.0f);
    setRow(*this, 3, 0.0f, 0.0f, 0.0f, 1.0f);
}

void pfMatrix::makeEuler(float h, float p, float r)
{
    float sh = 0.0f, ch = 1.0f, sp = 0.0f, cp = 1.0f, sr = 0.0f, cr = 1.0f;
    if (h != 0.0f)
        pfSinCos(h, &sh, &ch);
    if (p != 0.0f)
        pfSinCos(p, &sp, &cp);
    if (r != 0.0f)
        pfSinCos(r, &sr, &cr);
    euler(*this, sh, ch, sp, cp, sr, cr);
}

void pfMatrix::makeRot(float degrees, float x, float y, float z)
{
    float q = x * x + y * y + z * z;
    if (q == 0.0f) {
        // No axis, no turn: the table would otherwise scale by the cosine
        // or fill the matrix with NaNs.
        makeIdent();
        return;
    }
    float k = nearUnitRecip(q);
    float s, c;
    pfSinCos(degrees, &s, &c);
    axisRot(*this, x * k, y * k, z * k, s, c);
}

int pfMatrix::almostEqual(const pfMatrix &m, float tol) const
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (!(m[i][j] - tol <= mat[i][j] && mat[i][j] <= m[i][j] + tol))
                return 0;
    return 1;
}

int pfMatrix::getMatType(void) const
{
    const pfMatrix &m = *this;
    const float e = pfEpsilon;
    int type = 0;

    if (beyond(m[0][1], e) || beyond(m[0][2], e) || beyond(m[1][0], e) ||
        beyond(m[1][2], e) || beyond(m[2][0], e) || beyond(m[2][1], e)) {
        type |= PFMTYPE_ROTATE;
    } else {
        int neg = (m[0][0] < 0.0f) + (m[1][1] < 0.0f) + (m[2][2] < 0.0f);
        if (neg == 2)
            type |= PFMTYPE_ROTATE; // two flips make a half turn
        else if (neg == 1 || neg == 3)
            type |= PFMTYPE_REFLECT;
    }

    for (int i = 0; i < 3; i++) {
        if (beyond(m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2] - 1.0f, e)) {
            type |= PFMTYPE_SCALE;
            break;
        }
    }

    float c00 = m[0][0] * m[0][0] + m[1][0] * m[1][0] + m[2][0] * m[2][0];
    for (int i = 0; i < 3 && !(type & PFMTYPE_SKEW); i++) {
        for (int j = 0; j <= i; j++) {
            float d = m[0][i] * m[0][j] + m[1][i] * m[1][j] + m[2][i] * m[2][j];
            if (i == j)
                d -= c00;
            if (beyond(d, e)) {
                type |= PFMTYPE_SKEW;
                break;
            }
        }
    }

    if (beyond(m[3][0], e) || beyond(m[3][1], e) || beyond(m[3][2], e))
        type |= PFMTYPE_TRANSLATE;
    if (beyond(m[3][3] - 1.0f, e))
        type |= PFMTYPE_WSCALE;
    if (beyond(m[0][3], e) || beyond(m[1][3], e) || beyond(m[2][3], e))
        type |= PFMTYPE_PROJECT;

    if (!(type & PFMTYPE_REFLECT)) {
        float prod = det3(m) * m[3][3];
        if (static_cast<double>(prod) < 0.0)
            type |= PFMTYPE_REFLECT;
    }
    return type;
}

// ---------------------------------------------------------------- products

// The in-place forms compute into a temporary: the operand may then be the
// matrix itself (squaring) without reading half-written elements.
void pfMatrix::postMult(const pfMatrix &m)
{
    pfMatrix r;
    multInto(r, *this, m);
    *this = r;
}

void pfMatrix::preMult(const pfMatrix &m)
{
    pfMatrix r;
    multInto(r, m, *this);
    *this = r;
}

pfMatrix pfMatrix::operator*(const pfMatrix &m) const
{
    pfMatrix r;
    multInto(r, *this, m);
    return r;
}

void pfMatrix::preTrans(float x, float y, float z, const pfMatrix &m)
{
    float r3[4];
    for (int j = 0; j < 4; j++)
        r3[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + m[3][j];
    if (&m != this)
        std::memcpy(mat, m.mat, 3 * sizeof mat[0]);
    std::memcpy(mat[3], r3, sizeof r3);
}

void pfMatrix::postTrans(const pfMatrix &m, float x, float y, float z)
{
    for (int i = 0; i < 4; i++) {
        float w = m[i][3];
        mat[i][0] = m[i][0] + x * w;
        mat[i][1] = m[i][1] + y * w;
        mat[i][2] = m[i][2] + z * w;
        mat[i][3] = w;
    }
}

void pfMatrix::preRot(float degrees, float x, float y, float z, const pfMatrix &m)
{
    pfMatrix r;
    r.makeRot(degrees, x, y, z);
    *this = r * m;
}

void pfMatrix::postRot(const pfMatrix &m, float degrees, float x, float y, float z)
{
    pfMatrix r;
    r.makeRot(degrees, x, y, z);
    *this = m * r;
}

void pfMatrix::preScale(float x, float y, float z, const pfMatrix &m)
{
    const float s[3] = {x, y, z};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++)
            mat[i][j] = s[i] * m[i][j];
    for (int j = 0; j < 4; j++)
        mat[3][j] = m[3][j];
}

void pfMatrix::postScale(const pfMatrix &m, float x, float y, float z)
{
    for (int i = 0; i < 4; i++) {
        mat[i][0] = m[i][0] * x;
        mat[i][1] = m[i][1] * y;
        mat[i][2] = m[i][2] * z;
        mat[i][3] = m[i][3];
    }
}

// ---------------------------------------------------------------- inverses

// Crout's method with implicit row scaling and partial pivoting. A matrix
// is singular only when a row is all zeros or no row is left to pivot a
// column on; a row's size says nothing by itself (a uniform scale of 1e-6
// inverts as well as any), and a pivot that cancelled to exactly zero
// would otherwise be patched and give an answer of about 1e20 reported as
// success.
int _pfLUDecompMat(pfMatrix &a, int index[4])
{
    float scale[4];
    for (int i = 0; i < 4; i++) {
        float big = 0.0f;
        for (int j = 0; j < 4; j++) {
            float v = std::fabs(a[i][j]);
            if (v > big)
                big = v;
        }
        if (!(big > 0.0f)) {
            a.makeIdent();
            return 0;
        }
        scale[i] = 1.0f / big;
    }

    for (int j = 0; j < 4; j++) {
        for (int i = 0; i < j; i++) {
            float sum = a[i][j];
            for (int k = 0; k < i; k++)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        float best = 0.0f;
        int p = j;
        for (int i = j; i < 4; i++) {
            float sum = a[i][j];
            for (int k = 0; k < j; k++)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            float cand = scale[i] * std::fabs(sum);
            if (cand >= best) { // later rows win ties
                best = cand;
                p = i;
            }
        }
        if (p != j) {
            for (int k = 0; k < 4; k++) {
                float t = a[p][k];
                a[p][k] = a[j][k];
                a[j][k] = t;
            }
            scale[p] = scale[j];
        }
        index[j] = p;
        if (a[j][j] == 0.0f) {
            a.makeIdent();
            return 0;
        }
        if (j < 3) {
            float inv = 1.0f / a[j][j];
            for (int i = j + 1; i < 4; i++)
                a[i][j] *= inv;
        }
    }
    return 1;
}

void _pfLUBackSubMat(const pfMatrix &a, const int index[4], float b[4])
{
    int first = -1;
    for (int i = 0; i < 4; i++) {
        int ip = index[i];
        float sum = b[ip];
        b[ip] = b[i];
        if (first >= 0) {
            for (int j = first; j < i; j++)
                sum -= a[i][j] * b[j];
        } else if (sum != 0.0f) {
            first = i;
        }
        b[i] = sum;
    }
    for (int i = 3; i >= 0; i--) {
        float sum = b[i];
        for (int j = i + 1; j < 4; j++)
            sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}

int pfMatrix::invertFull(const pfMatrix &m)
{
    pfMatrix lu = m;
    int index[4];
    if (!_pfLUDecompMat(lu, index)) {
        makeIdent();
        return 0;
    }
    for (int j = 0; j < 4; j++) {
        float col[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        col[j] = 1.0f;
        _pfLUBackSubMat(lu, index, col);
        for (int i = 0; i < 4; i++)
            mat[i][j] = col[i];
    }
    return 1;
}

void pfMatrix::invertAff(const pfMatrix &m)
{
    float det = det3(m);
    if (below(det, pfEta)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "No inverse: singular matrix\n");
        det = 1.0f;
    }
    float k = 1.0f / det;
    pfMatrix r;
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * k;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * k;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * k;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    affineTail(r, m);
    *this = r;
}

void pfMatrix::invertOrtho(const pfMatrix &m)
{
    float det = det3(m);
    if (below(det, pfEta)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "singular matrix\n");
        det = 1.0f;
    }
    // For a rotation scaled by s, det = s^3 and the inverse is the
    // transpose over s^2. The cube root keeps its sign, so a mirroring
    // (negative det) inverts too, where det^(-2/3) has no real value.
    float s = std::cbrt(det);
    float k = 1.0f / (s * s);
    pfMatrix r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r[i][j] = k * m[j][i];
    affineTail(r, m);
    *this = r;
}

void pfMatrix::invertOrthoN(const pfMatrix &m)
{
    pfMatrix r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r[i][j] = m[j][i];
    affineTail(r, m);
    *this = r;
}

void pfMatrix::invertIdent(const pfMatrix &) { makeIdent(); }

void pfMatrix::transpose(const pfMatrix &m)
{
    for (int i = 0; i < 4; i++) {
        mat[i][i] = m[i][i];
        for (int j = i + 1; j < 4; j++) {
            float a = m[i][j], b = m[j][i];
            mat[i][j] = b;
            mat[j][i] = a;
        }
    }
}

// ---------------------------------------------------------------- vectors and matrices

void pfXformPt3(pfVec3 &dst, const pfVec3 &p, const pfMatrix &m)
{
    float x = p[0], y = p[1], z = p[2];
    dst[0] = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
    dst[1] = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
    dst[2] = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
}

void pfXformVec3(pfVec3 &dst, const pfVec3 &v, const pfMatrix &m)
{
    float x = v[0], y = v[1], z = v[2];
    dst[0] = x * m[0][0] + y * m[1][0] + z * m[2][0];
    dst[1] = x * m[0][1] + y * m[1][1] + z * m[2][1];
    dst[2] = x * m[0][2] + y * m[1][2] + z * m[2][2];
}

void pfXformVec4(pfVec4 &dst, const pfVec4 &v, const pfMatrix &m)
{
    float x = v[0], y = v[1], z = v[2], w = v[3];
    dst[0] = x * m[0][0] + y * m[1][0] + z * m[2][0] + w * m[3][0];
    dst[1] = x * m[0][1] + y * m[1][1] + z * m[2][1] + w * m[3][1];
    dst[2] = x * m[0][2] + y * m[1][2] + z * m[2][2] + w * m[3][2];
    dst[3] = x * m[0][3] + y * m[1][3] + z * m[2][3] + w * m[3][3];
}

pfVec3 operator*(const pfVec3 &v, const pfMatrix &m)
{
    pfVec3 r;
    pfXformVec3(r, v, m);
    return r;
}

pfVec4 operator*(const pfVec4 &v, const pfMatrix &m)
{
    pfVec4 r;
    pfXformVec4(r, v, m);
    return r;
}

void pfFullXformPt3(pfVec3 &dst, const pfVec3 &p, const pfMatrix &m)
{
    float w = p[0] * m[0][3] + p[1] * m[1][3] + p[2] * m[2][3] + m[3][3];
    pfXformPt3(dst, p, m);
    if (beyond(w - 1.0f, pfEpsilon)) {
        if (below(w, pfEta))
            w = pfEta;
        float k = 1.0f / w;
        dst[0] *= k;
        dst[1] *= k;
        dst[2] *= k;
    }
}

void pfGetMatRowVec3(const pfMatrix &m, int r, pfVec3 &dst) { dst.set(m[r][0], m[r][1], m[r][2]); }

void pfSetMatRowVec3(pfMatrix &m, int r, const pfVec3 &v)
{
    m[r][0] = v[0];
    m[r][1] = v[1];
    m[r][2] = v[2];
}

void pfGetMatColVec3(const pfMatrix &m, int c, pfVec3 &dst) { dst.set(m[0][c], m[1][c], m[2][c]); }

void pfSetMatColVec3(pfMatrix &m, int c, const pfVec3 &v)
{
    m[0][c] = v[0];
    m[1][c] = v[1];
    m[2][c] = v[2];
}

// ---------------------------------------------------------------- flat functions

void pfCopyMat(pfMatrix &dst, const pfMatrix &m) { dst = m; }

int pfEqualMat(const pfMatrix &a, const pfMatrix &b)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (!(a[i][j] == b[i][j]))
                return 0;
    return 1;
}

void pfAddMat(pfMatrix &dst, const pfMatrix &a, const pfMatrix &b)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            dst[i][j] = a[i][j] + b[i][j];
}

void pfSubMat(pfMatrix &dst, const pfMatrix &a, const pfMatrix &b)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            dst[i][j] = a[i][j] - b[i][j];
}

void pfMultMat(pfMatrix &dst, const pfMatrix &a, const pfMatrix &b)
{
    if (&dst == &a || &dst == &b) {
        pfMatrix r;
        multInto(r, a, b);
        dst = r;
    } else {
        multInto(dst, a, b);
    }
}

void pfMakeVecRotVecMat(pfMatrix &m, const pfVec3 &from, const pfVec3 &to)
{
    float c = pfDotVec3(from, to);
    pfVec3 a;
    pfCrossVec3(a, from, to);
    float s = pfSqrt(pfDotVec3(a, a));
    if (below(s, pfEta)) {
        if (!(c < 0.0f)) {
            m.makeIdent();
            return;
        }
        // Opposite vectors: a half turn about any axis across `from`. The
        // point reflection would also map from onto to, but it mirrors
        // whatever it is applied to.
        float ax = std::fabs(from[0]), ay = std::fabs(from[1]), az = std::fabs(from[2]);
        pfVec3 e(0.0f, 0.0f, 0.0f);
        e[(ax <= ay && ax <= az) ? 0 : (ay <= az ? 1 : 2)] = 1.0f;
        pfCrossVec3(a, from, e);
        pfNormalizeVec3(a);
        axisRot(m, a[0], a[1], a[2], 0.0f, -1.0f);
        return;
    }
    float k = 1.0f / s;
    axisRot(m, a[0] * k, a[1] * k, a[2] * k, s, c);
}

void pfMakeRotOntoMat(pfMatrix &m, const pfVec3 &from, const pfVec3 &to)
{
    pfVec3 f = from, t = to;
    nearUnitScale(f);
    nearUnitScale(t);
    pfMakeVecRotVecMat(m, f, t);
}

void pfMakeCoordMat(pfMatrix &m, const _pfCoord &coord)
{
    float sh = 0.0f, ch = 1.0f, sp = 0.0f, cp = 1.0f, sr = 0.0f, cr = 1.0f;
    if (!below(coord.hpr[0], pfEta))
        pfSinCos(coord.hpr[0], &sh, &ch);
    if (!below(coord.hpr[1], pfEta))
        pfSinCos(coord.hpr[1], &sp, &cp);
    if (!below(coord.hpr[2], pfEta))
        pfSinCos(coord.hpr[2], &sr, &cr);
    float x = coord.xyz[0], y = coord.xyz[1], z = coord.xyz[2];
    euler(m, sh, ch, sp, cp, sr, cr);
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
}

void pfGetOrthoMatCoord(const pfMatrix &m, _pfCoord &coord)
{
    coord.xyz.set(m[3][0], m[3][1], m[3][2]);

    float q = m[0][0] * m[0][0] + m[0][1] * m[0][1] + m[0][2] * m[0][2];
    float k = q == 0.0f ? 1.0f : nearUnitRecip(q);
    pfMatrix t;
    t.preScale(k, k, k, m);

    float pitch = pfArcSin(clamp1(t[1][2]));
    float sp, cp;
    pfSinCos(pitch, &sp, &cp);
    float heading, roll;
    if (!below(cp, 0.0005f)) {
        float f = 1.0f / cp;
        float a = clamp1(-t[0][2] * f), b = clamp1(t[2][2] * f);
        float c = clamp1(-t[1][0] * f), d = clamp1(t[1][1] * f);
        if ((a != 0.0f || b != 0.0f) && (c != 0.0f || d != 0.0f)) {
            coord.hpr.set(pfArcTan2(c, d), pitch, pfArcTan2(a, b));
            return;
        }
    }
    // Pitch at ±90 degrees: heading and roll turn about the same axis, so
    // the heading is taken as 0 and the roll carries the whole turn. With
    // heading 0 the Euler table has cos(roll) in [0][0] and sin(roll) in
    // [2][0] whichever way the pitch points.
    heading = 0.0f;
    roll = pfArcTan2(clamp1(t[2][0]), clamp1(t[0][0]));
    coord.hpr.set(heading, pitch, roll);
}

int pfGetMatType(const pfMatrix &m) { return m.getMatType(); }
void pfMakeIdentMat(pfMatrix &m) { m.makeIdent(); }
void pfMakeEulerMat(pfMatrix &m, float h, float p, float r) { m.makeEuler(h, p, r); }
void pfMakeRotMat(pfMatrix &m, float degrees, float x, float y, float z) { m.makeRot(degrees, x, y, z); }
void pfMakeTransMat(pfMatrix &m, float x, float y, float z) { m.makeTrans(x, y, z); }
void pfMakeScaleMat(pfMatrix &m, float x, float y, float z) { m.makeScale(x, y, z); }
int pfAlmostEqualMat(const pfMatrix &a, const pfMatrix &b, float tol) { return a.almostEqual(b, tol); }
void pfPostMultMat(pfMatrix &dst, const pfMatrix &m) { dst.postMult(m); }
void pfPreMultMat(pfMatrix &dst, const pfMatrix &m) { dst.preMult(m); }
void pfPreTransMat(pfMatrix &dst, float x, float y, float z, const pfMatrix &m) { dst.preTrans(x, y, z, m); }
void pfPostTransMat(pfMatrix &dst, const pfMatrix &m, float x, float y, float z) { dst.postTrans(m, x, y, z); }
void pfPreRotMat(pfMatrix &dst, float degrees, float x, float y, float z, const pfMatrix &m)
{
    dst.preRot(degrees, x, y, z, m);
}
void pfPostRotMat(pfMatrix &dst, const pfMatrix &m, float degrees, float x, float y, float z)
{
    dst.postRot(m, degrees, x, y, z);
}
void pfPreScaleMat(pfMatrix &dst, float x, float y, float z, const pfMatrix &m) { dst.preScale(x, y, z, m); }
void pfPostScaleMat(pfMatrix &dst, const pfMatrix &m, float x, float y, float z) { dst.postScale(m, x, y, z); }
int pfInvertFullMat(pfMatrix &dst, const pfMatrix &m) { return dst.invertFull(m); }
void pfInvertAffMat(pfMatrix &dst, const pfMatrix &m) { dst.invertAff(m); }
void pfInvertOrthoMat(pfMatrix &dst, const pfMatrix &m) { dst.invertOrtho(m); }
void pfInvertOrthoNMat(pfMatrix &dst, const pfMatrix &m) { dst.invertOrthoN(m); }
void pfInvertIdentMat(pfMatrix &dst, const pfMatrix &m) { dst.invertIdent(m); }
void pfTransposeMat(pfMatrix &dst, const pfMatrix &m) { dst.transpose(m); }
