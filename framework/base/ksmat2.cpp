// Planar transforms kept in the x, y and w rows and columns (0, 1, 3) of
// sixteen-element storage; row 2 and column 2, the z axis, are never read.
#include "ksbase.h"
#include "ksmathconst.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {
constexpr int P[3] = {0, 1, 3}; // the planar rows and columns

// Element at row i, column j of row-major storage.
template <typename T> T &at(T *m, int i, int j) { return m[4 * i + j]; }
template <typename T> T at(const T *m, int i, int j) { return m[4 * i + j]; }

// (x, y, 1) times the planar rows, divided by w when w is not 1, with the eta fixed here rather
// than read from _ksEta. Example: identity with m[3] = 1 and m[15] = 0 makes w = x, so (4, 6)
// becomes (1, 1.5).
template <typename T> void xformPt2(T *dst, const T *src, const T *m)
{
    const T x = src[0], y = src[1];
    dst[0] = x * m[0] + y * m[4] + m[12];
    dst[1] = x * m[1] + y * m[5] + m[13];
    T w = x * m[3] + y * m[7] + m[15];
    if (w != 1) {
        const T eta = static_cast<T>(1e-20f);
        if (-eta < w && w < eta)
            w = eta;
        const T r = 1 / w;
        dst[0] *= r;
        dst[1] *= r;
    }
}

// No translation and no divide; x and y are read first, so dst may be src.
template <typename T> void xformVec2(T *dst, const T *src, const T *m)
{
    const T x = src[0], y = src[1];
    dst[0] = x * m[0] + y * m[4];
    dst[1] = x * m[1] + y * m[5];
}

// Element (i, j) of a x b summed over the planar indexes only, so z takes no part.
template <typename T> T planarTerm(const T *a, int i, const T *b, int j)
{
    return at(a, i, 0) * at(b, 0, j) + at(a, i, 1) * at(b, 1, j) + at(a, i, 3) * at(b, 3, j);
}

// In place, each planar row read whole before it is written.
template <typename T> void postMultRows(T *m, const T *b, bool withRow2)
{
    // Rows 0, 1 and 3 come first, and row 2 is reached only when withRow2 is set; in every row
    // only columns 0, 1 and 3 change.
    const int rows[4] = {0, 1, 3, 2};
    for (int k = 0; k < (withRow2 ? 4 : 3); k++) {
        const int i = rows[k];
        const T r[4] = {at(m, i, 0), at(m, i, 1), at(m, i, 2), at(m, i, 3)};
        for (int j : P)
            at(m, i, j) = r[0] * at(b, 0, j) + r[1] * at(b, 1, j) + r[3] * at(b, 3, j);
    }
}

template <typename T> void preMultCols(T *m, const T *a)
{
    // m = a x m over the planar rows and columns; row 2 and column 2 keep their values.
    for (int j : P) {
        const T c[4] = {at(m, 0, j), at(m, 1, j), at(m, 2, j), at(m, 3, j)};
        for (int i : P)
            at(m, i, j) = at(a, i, 0) * c[0] + at(a, i, 1) * c[1] + at(a, i, 3) * c[3];
    }
}

template <typename T> void addSub(T *dst, const T *a, const T *b, bool add)
{
    // Only the nine planar elements of dst are written; the rest keep what dst held.
    for (int i : P)
        for (int j : P)
            at(dst, i, j) = add ? at(a, i, j) + at(b, i, j) : at(a, i, j) - at(b, i, j);
}

template <typename T> void transMat2(T *dst, T x, T y, const T *m)
{
    // Row 3 of dst becomes (x, y, 1) x m in the planar columns, the translation acting before m.
    T r[3];
    for (int k = 0; k < 3; k++)
        r[k] = x * at(m, 0, P[k]) + y * at(m, 1, P[k]) + at(m, 3, P[k]);
    for (int k = 0; k < 3; k++)
        at(dst, 3, P[k]) = r[k];
}

template <typename T> void scaleMat2(T *dst, T x, T y, const T *m)
{
    for (int j = 0; j < 4; j++) {
        at(dst, 0, j) = at(m, 0, j) * x;
        at(dst, 1, j) = at(m, 1, j) * y;
        // Row 2 is scaled only by a uniform scale: x = y = 2 doubles it, while x = 2, y = 3 leaves
        // it as it was. Row 3 is copied unchanged.
        at(dst, 2, j) = x == y ? at(m, 2, j) * x : at(m, 2, j);
        at(dst, 3, j) = at(m, 3, j);
    }
}

// m times, in place, the planar matrix `make` fills: that matrix applied
// first (preBy) or last (postBy). The double form keeps row 2 in step.
template <typename T, typename Make> void preBy(T *m, Make make)
{
    // The operand is built in its own array, since the multiply writes m while reading it.
    T r[16];
    make(r);
    preMultCols(m, static_cast<const T *>(r));
}

template <typename T, typename Make> void postBy(T *m, Make make)
{
    T r[16];
    make(r);
    // Only the double form passes true, carrying row 2 through the product.
    postMultRows(m, static_cast<const T *>(r), std::is_same<T, double>::value);
}

template <typename T> int equal2(const T *a, const T *b)
{
    // Only the nine planar elements are compared, so matrices that differ in the z row or column
    // count as equal.
    for (int i : P)
        for (int j : P)
            if (!(at(a, i, j) == at(b, i, j)))
                return 0;
    return 1;
}

template <typename T> void ident2(T *m)
{
    for (int i = 0; i < 16; i++)
        m[i] = (i % 5 == 0) ? 1 : 0;
}

// Sine and cosine are always float. Positive degrees turn x toward y: at 90, row 0 becomes (0, 1).
template <typename T> void rot2(T *m, float degrees)
{
    float s, c;
    ksGetSinCos(degrees, &s, &c);
    ident2(m);
    m[0] = c;
    m[1] = s;
    m[4] = -s;
    m[5] = c;
}

template <typename T> void trans2(T *m, T x, T y)
{
    ident2(m);
    m[12] = x;
    m[13] = y;
}

template <typename T> void scale2(T *m, T x, T y)
{
    ident2(m);
    m[0] = x;
    m[5] = y;
}
} // namespace

void _ksXformPt2(float dst[2], const float src[2], const float m[16]) { xformPt2(dst, src, m); }
void _ksXformPtD2(double dst[2], const double src[2], const double m[16]) { xformPt2(dst, src, m); }
void _ksXformVec2(float dst[2], const float src[2], const float m[16]) { xformVec2(dst, src, m); }
void _ksXformVecD2(double dst[2], const double src[2], const double m[16]) { xformVec2(dst, src, m); }

void _ksGetMatVec2(const float m[16], float xy[2], float *heading)
{
    // The heading is the angle of row 1, as in the 3D form: for a rotation of 30 degrees row 1 is
    // (-0.5, 0.866), atan2 gives -30, so the heading is 30.
    xy[0] = m[12];
    xy[1] = m[13];
    *heading = static_cast<float>(-(static_cast<double>(atan2f(m[4], m[5])) * KS_RAD_TO_DEG));
}

void _ksGetMatVecD2(const double m[16], double xy[2], double *heading)
{
    xy[0] = m[12];
    xy[1] = m[13];
    *heading = -(atan2(m[4], m[5]) * KS_RAD_TO_DEG);
}

float _ksGetDotVec2(const float a[2], const float b[2]) { return a[0] * b[0] + a[1] * b[1]; }
double _ksGetDotVecD2(const double a[2], const double b[2]) { return a[0] * b[0] + a[1] * b[1]; }
void _ksCopyMat2(float dst[16], const float src[16]) { memmove(dst, src, 16 * sizeof(float)); }
void _ksCopyMatD2(double dst[16], const double src[16]) { memmove(dst, src, 16 * sizeof(double)); }

int _ksEqualMat2(const float a[16], const float b[16]) { return equal2(a, b); }
int _ksEqualMatD2(const double a[16], const double b[16]) { return equal2(a, b); }

void _ksMultMat2(float dst[16], const float a[16], const float b[16])
{
    // Only the nine planar elements are products; the z row and column
    // are the identity's, so the result is a 4x4 matrix that leaves z alone.
    float t[16];
    // Starting from the identity makes the z row and column come out as the identity's, and the
    // temporary lets dst be a or b.
    ident2(t);
    for (int i : P)
        for (int j : P)
            at(t, i, j) = planarTerm(a, i, b, j);
    memcpy(dst, t, sizeof t);
}

void _ksMultMatD2(double dst[16], const double a[16], const double b[16])
{
    // The double form is the full 4x4 product, z row and column included, unlike the float form.
    _ksMultMatD(dst, a, b);
}

void _ksAddMat2(float dst[16], const float a[16], const float b[16]) { addSub(dst, a, b, true); }
void _ksAddMatD2(double dst[16], const double a[16], const double b[16]) { addSub(dst, a, b, true); }
void _ksSubMat2(float dst[16], const float a[16], const float b[16]) { addSub(dst, a, b, false); }
void _ksSubMatD2(double dst[16], const double a[16], const double b[16]) { addSub(dst, a, b, false); }
// The float form leaves row 2 alone; the double form also carries it through b.
void _ksPostMultMat2(float m[16], const float b[16]) { postMultRows(m, b, false); }
void _ksPostMultMatD2(double m[16], const double b[16]) { postMultRows(m, b, true); }
void _ksPreMultMat2(float m[16], const float a[16]) { preMultCols(m, a); }
void _ksPreMultMatD2(double m[16], const double a[16]) { preMultCols(m, a); }
void _ksTransMat2(float dst[16], float x, float y, const float m[16]) { transMat2(dst, x, y, m); }
void _ksTransMatD2(double dst[16], double x, double y, const double m[16]) { transMat2(dst, x, y, m); }
void _ksScaleMat2(float dst[16], float x, float y, const float m[16]) { scaleMat2(dst, x, y, m); }
void _ksScaleMatD2(double dst[16], double x, double y, const double m[16]) { scaleMat2(dst, x, y, m); }

// Pre forms give m = op x m, the operation acting before m; post forms give m = m x op, acting
// after it.
void _ksPreRotMat2(float m[16], float degrees) { preBy(m, [&](float *r) { rot2(r, degrees); }); }
void _ksPreRotMatD2(double m[16], double degrees)
{
    // The angle is narrowed to float before the rotation is built.
    preBy(m, [&](double *r) { rot2(r, static_cast<float>(degrees)); });
}
void _ksPostRotMat2(float m[16], float degrees) { postBy(m, [&](float *r) { rot2(r, degrees); }); }
void _ksPostRotMatD2(double m[16], double degrees)
{
    postBy(m, [&](double *r) { rot2(r, static_cast<float>(degrees)); });
}
void _ksPreScaleMat2(float m[16], float x, float y) { preBy(m, [&](float *r) { scale2(r, x, y); }); }
void _ksPreScaleMatD2(double m[16], double x, double y) { preBy(m, [&](double *r) { scale2(r, x, y); }); }
void _ksPostScaleMat2(float m[16], float x, float y) { postBy(m, [&](float *r) { scale2(r, x, y); }); }
void _ksPostScaleMatD2(double m[16], double x, double y) { postBy(m, [&](double *r) { scale2(r, x, y); }); }
void _ksPreTransMat2(float m[16], float x, float y) { preBy(m, [&](float *r) { trans2(r, x, y); }); }
void _ksPreTransMatD2(double m[16], double x, double y) { preBy(m, [&](double *r) { trans2(r, x, y); }); }
void _ksPostTransMat2(float m[16], float x, float y) { postBy(m, [&](float *r) { trans2(r, x, y); }); }
void _ksPostTransMatD2(double m[16], double x, double y) { postBy(m, [&](double *r) { trans2(r, x, y); }); }

void _ksMakeIdentMat2(float m[16]) { ident2(m); }
void _ksMakeIdentMatD2(double m[16]) { ident2(m); }
void _ksMakeRotMat2(float m[16], float degrees) { rot2(m, degrees); }
void _ksMakeRotMatD2(double m[16], float degrees) { rot2(m, degrees); }
void _ksMakeTransMat2(float m[16], float x, float y) { trans2(m, x, y); }
void _ksMakeTransMatD2(double m[16], double x, double y) { trans2(m, x, y); }
void _ksMakeScaleMat2(float m[16], float x, float y) { scale2(m, x, y); }
void _ksMakeScaleMatD2(double m[16], double x, double y) { scale2(m, x, y); }
