// 4x4 float matrices for row vectors: building, products, inverses,
// classification, transforms of points, and the conversion to and from a
// position with heading, pitch and roll.
#include "prmath.h"

#include "fpconfig.h"
#include "notify.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>
#include <emmintrin.h>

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

// The products and inverses work on whole rows in SSE registers (every
// x86-64 processor has them). Each element is still the single-precision
// sum of the same products in the same order as the element-by-element
// formulas, so the results are the same bits; what changes is that a
// result row is written once, with one store, and never read back. Rows
// written element by element and then read as a whole, which the
// optimiser arranges for the plain loops at -O3, stall every time the
// processor cannot forward the small stores into the wide load.

inline __m128 row(const pfMatrix &m, int i) { return _mm_loadu_ps(m.mat[i]); }
inline void putRow(pfMatrix &m, int i, __m128 v) { _mm_storeu_ps(m.mat[i], v); }

// Lanes of one register rearranged: the integer form takes a separate
// destination, which spares the copy the two-operand float form needs.
template <int imm> inline __m128 perm(__m128 v)
{
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), imm));
}
template <int k> inline __m128 splat(__m128 v) { return perm<_MM_SHUFFLE(k, k, k, k)>(v); }

inline __m128 maskXYZ(void) { return _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)); }
inline __m128 unitW(void) { return _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f); }

// Column 3 forced to +0 (rows 0-2 of an affine result) or to 1 (row 3).
inline __m128 zeroW(__m128 v) { return _mm_and_ps(v, maskXYZ()); }
inline __m128 oneW(__m128 v) { return _mm_or_ps(zeroW(v), unitW()); }

// a0·b0 + a1·b1 + a2·b2, summed left to right, for the rows b0..b2.
inline __m128 times3(__m128 a, __m128 b0, __m128 b1, __m128 b2)
{
    __m128 r = _mm_add_ps(_mm_mul_ps(splat<0>(a), b0), _mm_mul_ps(splat<1>(a), b1));
    return _mm_add_ps(r, _mm_mul_ps(splat<2>(a), b2));
}

// r = a·b. All of b is in registers before anything is written, and row i
// of a is read before row i of r is written, so r may be a, b or both.
void multInto(pfMatrix &r, const pfMatrix &a, const pfMatrix &b)
{
    __m128 b0 = row(b, 0), b1 = row(b, 1), b2 = row(b, 2), b3 = row(b, 3);
    if (isAffine(a) && isAffine(b)) {
        putRow(r, 0, zeroW(times3(row(a, 0), b0, b1, b2)));
        putRow(r, 1, zeroW(times3(row(a, 1), b0, b1, b2)));
        putRow(r, 2, zeroW(times3(row(a, 2), b0, b1, b2)));
        putRow(r, 3, oneW(_mm_add_ps(times3(row(a, 3), b0, b1, b2), b3)));
        return;
    }
    auto full = [&](__m128 ai) { return _mm_add_ps(times3(ai, b0, b1, b2), _mm_mul_ps(splat<3>(ai), b3)); };
    putRow(r, 0, full(row(a, 0)));
    putRow(r, 1, full(row(a, 1)));
    putRow(r, 2, full(row(a, 2)));
    putRow(r, 3, full(row(a, 3)));
}

// The x, y, z lanes of a × b (lane 3 is meaningless).
inline __m128 cross(__m128 a, __m128 b)
{
    const int yzx = _MM_SHUFFLE(3, 0, 2, 1), zxy = _MM_SHUFFLE(3, 1, 0, 2);
    return _mm_sub_ps(_mm_mul_ps(perm<yzx>(a), perm<zxy>(b)),
                      _mm_mul_ps(perm<zxy>(a), perm<yzx>(b)));
}

float det3(const pfMatrix &m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) -
           m[0][1] * (m[1][0] * m[2][2] - m[2][0] * m[1][2]) +
           m[0][2] * (m[1][0] * m[2][1] - m[2][0] * m[1][1]);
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

void pfMatrix::postMult(const pfMatrix &m) { multInto(*this, *this, m); }

void pfMatrix::preMult(const pfMatrix &m) { multInto(*this, m, *this); }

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

namespace {

// The inverse as the adjugate over the determinant, both built from the
// twelve 2x2 minors of rows 0-1 and rows 2-3 (Laplace's expansion), written
// to dst only when it is trustworthy: when the determinant is clearly not
// zero next to the rounding its 24 terms can carry (at least 2^-10 of the
// sum of their magnitudes, where the rounding stays below 2^-20 of it), and
// every element came out finite. Returns whether it wrote dst. A singular
// matrix (a zero row, rows or columns that depend on each other) has a
// determinant within that rounding, so it never passes; nor do the badly
// conditioned ones, which pivoting inverts more accurately, nor matrices
// so small that 1/det overflows.
bool cofactorInverse(pfMatrix &dst, const pfMatrix &m)
{
    const __m128 abs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 r0 = row(m, 0), r1 = row(m, 1), r2 = row(m, 2), r3 = row(m, 3);

    // Minors of the column pairs (0,1), (0,2), (0,3), (1,2) of rows 0-1 (s)
    // and rows 2-3 (c), then (1,3) and (2,3) of both; beside each, the sum
    // of the magnitudes of its two products.
    const int lo = _MM_SHUFFLE(1, 0, 0, 0), hi = _MM_SHUFFLE(2, 3, 2, 1);
    __m128 p = _mm_mul_ps(perm<lo>(r0), perm<hi>(r1));
    __m128 q = _mm_mul_ps(perm<lo>(r1), perm<hi>(r0));
    __m128 s = _mm_sub_ps(p, q), sa = _mm_add_ps(_mm_and_ps(p, abs), _mm_and_ps(q, abs));
    p = _mm_mul_ps(perm<lo>(r2), perm<hi>(r3));
    q = _mm_mul_ps(perm<lo>(r3), perm<hi>(r2));
    __m128 c = _mm_sub_ps(p, q), ca = _mm_add_ps(_mm_and_ps(p, abs), _mm_and_ps(q, abs));
    const int in12 = _MM_SHUFFLE(2, 1, 2, 1), in33 = _MM_SHUFFLE(3, 3, 3, 3);
    p = _mm_mul_ps(_mm_shuffle_ps(r0, r2, in12), _mm_shuffle_ps(r1, r3, in33));
    q = _mm_mul_ps(_mm_shuffle_ps(r1, r3, in12), _mm_shuffle_ps(r0, r2, in33));
    __m128 v = _mm_sub_ps(p, q), va = _mm_add_ps(_mm_and_ps(p, abs), _mm_and_ps(q, abs));
    // s = (s0, s1, s2, s3), c = (c0, c1, c2, c3), v = (s4, s5, c4, c5).

    // det = s0·c5 − s1·c4 + s2·c3 + s3·c2 − s4·c1 + s5·c0 and the bound, the
    // same sum of the magnitudes: four terms of each in d and da, the last
    // two of both in e.
    const int c5432 = _MM_SHUFFLE(2, 3, 2, 3);
    __m128 d = _mm_xor_ps(_mm_mul_ps(s, _mm_shuffle_ps(v, c, c5432)), _mm_set_ps(0.0f, 0.0f, -0.0f, 0.0f));
    __m128 da = _mm_mul_ps(sa, _mm_shuffle_ps(va, ca, c5432));
    __m128 e = _mm_mul_ps(_mm_movelh_ps(v, va), _mm_shuffle_ps(c, ca, _MM_SHUFFLE(0, 1, 0, 1)));
    e = _mm_xor_ps(e, _mm_set_ps(0.0f, 0.0f, 0.0f, -0.0f));
    // (d0 + d2 + e0, d1 + d3 + e1, the same of da and e2, e3), then pairs.
    __m128 halves = _mm_add_ps(_mm_add_ps(_mm_movelh_ps(d, da), _mm_movehl_ps(da, d)), e);
    __m128 sums = _mm_add_ps(halves, perm<_MM_SHUFFLE(2, 3, 0, 1)>(halves));
    float det = _mm_cvtss_f32(sums), bound = _mm_cvtss_f32(_mm_movehl_ps(sums, sums));
    if (!(std::fabs(det) >= 0x1p-10f * bound))
        return false;

    // The adjugate row by row: with W, X, Y, Z columns 0-3 of rows 1, 0,
    // 3, 2 and Kk = (ck, ck, sk, sk), row 0 is σ(X·K5 − Y·K4 + Z·K3), row 1
    // −σ(W·K5 − Y·K2 + Z·K1), row 2 σ(W·K4 − X·K2 + Z·K0) and row 3
    // −σ(W·K3 − X·K1 + Y·K0), where σ negates lanes 1 and 3.
    __m128 t0 = _mm_unpacklo_ps(r1, r0), t1 = _mm_unpackhi_ps(r1, r0);
    __m128 t2 = _mm_unpacklo_ps(r3, r2), t3 = _mm_unpackhi_ps(r3, r2);
    __m128 w = _mm_movelh_ps(t0, t2), x = _mm_movehl_ps(t2, t0);
    __m128 y = _mm_movelh_ps(t1, t3), z = _mm_movehl_ps(t3, t1);
    __m128 k0 = _mm_shuffle_ps(c, s, _MM_SHUFFLE(0, 0, 0, 0)), k1 = _mm_shuffle_ps(c, s, _MM_SHUFFLE(1, 1, 1, 1));
    __m128 k2 = _mm_shuffle_ps(c, s, _MM_SHUFFLE(2, 2, 2, 2)), k3 = _mm_shuffle_ps(c, s, _MM_SHUFFLE(3, 3, 3, 3));
    __m128 k4 = perm<_MM_SHUFFLE(0, 0, 2, 2)>(v), k5 = perm<_MM_SHUFFLE(1, 1, 3, 3)>(v);
    auto terms = [](__m128 a, __m128 ka, __m128 b, __m128 kb, __m128 c, __m128 kc) {
        return _mm_add_ps(_mm_sub_ps(_mm_mul_ps(a, ka), _mm_mul_ps(b, kb)), _mm_mul_ps(c, kc));
    };
    __m128 k = _mm_set1_ps(1.0f / det);
    __m128 kOdd = _mm_xor_ps(k, _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f));
    __m128 kEven = _mm_xor_ps(k, _mm_set_ps(0.0f, -0.0f, 0.0f, -0.0f));
    __m128 i0 = _mm_mul_ps(terms(x, k5, y, k4, z, k3), kOdd);
    __m128 i1 = _mm_mul_ps(terms(w, k5, y, k2, z, k1), kEven);
    __m128 i2 = _mm_mul_ps(terms(w, k4, x, k2, z, k0), kOdd);
    __m128 i3 = _mm_mul_ps(terms(w, k3, x, k1, y, k0), kEven);

    // An adjugate can overflow where the inverse does not (huge elements
    // beside tiny ones), and so can a large bound's terms: x − x is 0 for
    // every finite x, NaN otherwise.
    __m128 all = _mm_add_ps(_mm_add_ps(i0, i1), _mm_add_ps(i2, i3));
    if (_mm_movemask_ps(_mm_cmpunord_ps(_mm_sub_ps(all, all), all)))
        return false;

    putRow(dst, 0, i0);
    putRow(dst, 1, i1);
    putRow(dst, 2, i2);
    putRow(dst, 3, i3);
    return true;
}

// The same elimination as _pfLUDecompMat followed by _pfLUBackSubMat on
// the four columns of the identity, with the same pivots and the same sums
// in the same order, so the same bits; but each row operation is done on
// whole rows at once, and on the identity's rows beside them (which is the
// forward pass of the back substitution).
[[gnu::noinline]] int luInverse(pfMatrix &dst, const pfMatrix &m)
{
    __m128 a[4], b[4];
    for (int i = 0; i < 4; i++)
        a[i] = row(m, i);
    b[0] = _mm_set_ps(0.0f, 0.0f, 0.0f, 1.0f);
    b[1] = _mm_set_ps(0.0f, 0.0f, 1.0f, 0.0f);
    b[2] = _mm_set_ps(0.0f, 1.0f, 0.0f, 0.0f);
    b[3] = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);

    // Each row's largest magnitude, by columns: transposing the magnitudes
    // puts column j of every row in one register. A NaN drops out of the
    // maximum as it does out of the element-by-element search.
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 c0 = _mm_andnot_ps(sign, a[0]), c1 = _mm_andnot_ps(sign, a[1]);
    __m128 c2 = _mm_andnot_ps(sign, a[2]), c3 = _mm_andnot_ps(sign, a[3]);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    __m128 big = _mm_max_ps(c3, _mm_max_ps(c2, _mm_max_ps(c1, _mm_max_ps(c0, _mm_setzero_ps()))));
    if (_mm_movemask_ps(_mm_cmpgt_ps(big, _mm_setzero_ps())) != 0xf) {
        dst.makeIdent();
        return 0;
    }
    float scale[4];
    _mm_storeu_ps(scale, _mm_div_ps(_mm_set1_ps(1.0f), big));

    for (int j = 0; j < 4; j++) {
        // Partial pivoting on the scaled magnitudes; later rows win ties.
        float best = 0.0f;
        int p = j;
        for (int i = j; i < 4; i++) {
            float cand = scale[i] * std::fabs(a[i][j]);
            if (cand >= best) {
                best = cand;
                p = i;
            }
        }
        if (p != j) {
            std::swap(a[p], a[j]);
            std::swap(b[p], b[j]);
            scale[p] = scale[j];
        }
        float pivot = a[j][j];
        if (pivot == 0.0f) {
            dst.makeIdent();
            return 0;
        }
        if (j == 3)
            break;
        // Only the columns right of the pivot take part: the others hold
        // what the decomposition no longer needs, and computing on them
        // could raise floating-point exceptions the plain form never does.
        const __m128 right[3] = {_mm_castsi128_ps(_mm_set_epi32(-1, -1, -1, 0)),
                                 _mm_castsi128_ps(_mm_set_epi32(-1, -1, 0, 0)),
                                 _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0))};
        __m128 u = _mm_and_ps(a[j], right[j]);
        float inv = 1.0f / pivot;
        for (int i = j + 1; i < 4; i++) {
            __m128 l = _mm_set1_ps(a[i][j] * inv);
            a[i] = _mm_sub_ps(a[i], _mm_mul_ps(l, u));
            b[i] = _mm_sub_ps(b[i], _mm_mul_ps(l, b[j]));
        }
    }

    // Back substitution, all four columns at once: row i of the solution
    // is row i of the inverse.
    __m128 x3 = _mm_div_ps(b[3], splat<3>(a[3]));
    __m128 x2 = _mm_div_ps(_mm_sub_ps(b[2], _mm_mul_ps(splat<3>(a[2]), x3)), splat<2>(a[2]));
    __m128 s1 = _mm_sub_ps(b[1], _mm_mul_ps(splat<2>(a[1]), x2));
    __m128 x1 = _mm_div_ps(_mm_sub_ps(s1, _mm_mul_ps(splat<3>(a[1]), x3)), splat<1>(a[1]));
    __m128 s0 = _mm_sub_ps(b[0], _mm_mul_ps(splat<1>(a[0]), x1));
    s0 = _mm_sub_ps(s0, _mm_mul_ps(splat<2>(a[0]), x2));
    __m128 x0 = _mm_div_ps(_mm_sub_ps(s0, _mm_mul_ps(splat<3>(a[0]), x3)), splat<0>(a[0]));
    putRow(dst, 0, x0);
    putRow(dst, 1, x1);
    putRow(dst, 2, x2);
    putRow(dst, 3, x3);
    return 1;
}

} // namespace

// Most matrices take the cofactor form, which is short and branch-free;
// those it cannot vouch for are decomposed with pivoting, which also
// decides whether the matrix is singular. (Elimination in single precision
// can cancel a column of a matrix whose elements span a vast range to
// exactly zero although the matrix is far from singular; such a matrix
// passes the cofactor test and is inverted rather than called singular.)
int pfMatrix::invertFull(const pfMatrix &m) { return cofactorInverse(*this, m) ? 1 : luInverse(*this, m); }

namespace {

// The rows of the adjugate of the 3x3 part of m are cross products of its
// columns; the determinant is expanded along row 0 as det3 does. Column 3
// of m is not read: the lanes that would hold it are zero, so they cannot
// raise floating-point exceptions either.
inline float adjugate3(const pfMatrix &m, __m128 adj[3])
{
    __m128 m0 = zeroW(row(m, 0)), m1 = row(m, 1), m2 = row(m, 2), zero = _mm_setzero_ps();
    __m128 t0 = _mm_unpacklo_ps(m0, m1), t1 = _mm_unpacklo_ps(m2, zero);
    __m128 t2 = _mm_unpackhi_ps(m0, m1), t3 = _mm_unpackhi_ps(m2, zero);
    __m128 col0 = _mm_movelh_ps(t0, t1), col1 = _mm_movehl_ps(t1, t0), col2 = _mm_movelh_ps(t2, t3);
    adj[0] = cross(col1, col2);
    adj[1] = cross(col2, col0);
    adj[2] = cross(col0, col1);
    __m128 lead = _mm_movelh_ps(_mm_unpacklo_ps(adj[0], adj[1]), adj[2]); // adj[0..2][0]
    __m128 p = _mm_mul_ps(m0, lead);
    return (p[0] + p[1]) + p[2];
}

// dst = the adjugate times k, with the translation row that undoes m's.
// Column 3 comes out as (0, 0, 0, 1) without masking: lane 3 of the
// adjugate is +0 and is multiplied by +0, and −0 − x is exactly −x while
// 1 − (±0) is 1.
inline void affineInverse(pfMatrix &dst, const pfMatrix &m, const __m128 adj[3], float k)
{
    __m128 kk = zeroW(_mm_set1_ps(k));
    __m128 r0 = _mm_mul_ps(adj[0], kk), r1 = _mm_mul_ps(adj[1], kk), r2 = _mm_mul_ps(adj[2], kk);
    __m128 r3 = _mm_sub_ps(_mm_set_ps(1.0f, -0.0f, -0.0f, -0.0f), times3(row(m, 3), r0, r1, r2));
    putRow(dst, 0, r0);
    putRow(dst, 1, r1);
    putRow(dst, 2, r2);
    putRow(dst, 3, r3);
}

// The upper 3x3 of m transposed, each row's fourth lane 0.
inline void transposed3(const pfMatrix &m, __m128 t[3])
{
    __m128 a0 = row(m, 0), a1 = row(m, 1), a2 = row(m, 2), a3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    t[0] = a0;
    t[1] = a1;
    t[2] = a2;
}

// Kept out of the common path, which then needs no stack frame.
[[gnu::noinline, gnu::cold]] void singularAffineInverse(pfMatrix &dst, const pfMatrix &m)
{
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "No inverse: singular matrix\n");
    __m128 adj[3];
    adjugate3(m, adj);
    affineInverse(dst, m, adj, 1.0f);
}

} // namespace

void pfMatrix::invertAff(const pfMatrix &m)
{
    __m128 adj[3];
    float det = adjugate3(m, adj);
    if (std::fabs(det) < pfEta) // below(det, pfEta) in one comparison
        singularAffineInverse(*this, m);
    else
        affineInverse(*this, m, adj, 1.0f / det);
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
    __m128 t[3];
    transposed3(m, t);
    affineInverse(*this, m, t, k);
}

void pfMatrix::invertOrthoN(const pfMatrix &m)
{
    // The transpose is built in registers and written a whole row at a
    // time: filled element by element and then read back by rows, it stalled
    // each row's load behind the small stores.
    __m128 t[3];
    transposed3(m, t);
    const __m128 r3 = oneW(_mm_sub_ps(_mm_set1_ps(-0.0f), times3(row(m, 3), t[0], t[1], t[2])));
    putRow(*this, 0, t[0]);
    putRow(*this, 1, t[1]);
    putRow(*this, 2, t[2]);
    putRow(*this, 3, r3);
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

// prmath.h defines the transforms inline; referring to each here keeps an
// ordinary copy of it in the library for callers that link by name.
[[gnu::used]] static const auto keepInlineCopies =
    std::make_tuple(&pfXformPt3, &pfXformVec3, &pfXformVec4,
                    static_cast<pfVec3 (*)(const pfVec3 &, const pfMatrix &)>(&operator*),
                    static_cast<pfVec4 (*)(const pfVec4 &, const pfMatrix &)>(&operator*));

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

void pfMultMat(pfMatrix &dst, const pfMatrix &a, const pfMatrix &b) { multInto(dst, a, b); }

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
