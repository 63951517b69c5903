/*
 * Tests the degree-based scalar helpers and the 4x4 and planar matrix routines, in float and
 * double, mostly against independent results. eulerRef builds the heading-pitch-roll matrix in
 * double from elementary rotations, and products are checked against _ksMultMat. Matrices are 16
 * floats or doubles used with row vectors (v times m), so translation sits in elements 12 to 14.
 * expectNear compares element by element and names the failing index. Several checks pin down that
 * the double routines use single-precision sines, cosines and pi.
 */
#include "ksbase.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using Mat = float[16];
using MatD = double[16];

// pi / 180 in double.
constexpr double kD2R = 0.017453292519943295;

// The Euler matrix built independently: Ry(r) x Rx(p) x Rz(h) from the
// elementary rotations, in double.
void eulerRef(double *m, double h, double p, double r)
{
    // Row-vector form: x times Rz(90) is y.
    auto rz = [](double *a, double d) {
        double s = sin(d * kD2R), c = cos(d * kD2R);
        double t[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::copy(t, t + 16, a);
    };
    auto rx = [](double *a, double d) {
        double s = sin(d * kD2R), c = cos(d * kD2R);
        double t[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
        std::copy(t, t + 16, a);
    };
    auto ry = [](double *a, double d) {
        double s = sin(d * kD2R), c = cos(d * kD2R);
        double t[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
        std::copy(t, t + 16, a);
    };
    double a[16], b[16], c[16], ab[16];
    // The product is Ry(r) times Rx(p) times Rz(h). With row vectors, a point is rolled first,
    // then pitched, then turned by heading.
    ry(a, r);
    rx(b, p);
    rz(c, h);
    // Plain 4x4 product: element (i, j) sums row i of the left matrix times column j of the right.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            ab[4 * i + j] = 0;
            for (int k = 0; k < 4; k++)
                ab[4 * i + j] += a[4 * i + k] * b[4 * k + j];
        }
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            m[4 * i + j] = 0;
            for (int k = 0; k < 4; k++)
                m[4 * i + j] += ab[4 * i + k] * c[4 * k + j];
        }
}

// n limits the check to the first n elements, e.g. a 4-element row.
template <typename A, typename B> void expectNear(const A *a, const B *b, double tol, int n = 16)
{
    for (int i = 0; i < n; i++)
        EXPECT_NEAR(static_cast<double>(a[i]), static_cast<double>(b[i]), tol) << "element " << i;
}

template <typename A> void expectNear(const A *a, std::initializer_list<double> b, double tol)
{
    expectNear(a, b.begin(), tol, static_cast<int>(b.size()));
}

// ------------------------------------------------------------- scalars

TEST(KsScalar, ArcTangent)
{
    // Results are in degrees, with the y argument first: (0, -1) is 180 and (1, 0) is 90; (0, 0)
    // gives 0.
    EXPECT_EQ(ksGetAtan2(0, 0), 0.0f);
    EXPECT_EQ(ksGetAtan2D(0, 0), 0.0);
    EXPECT_EQ(ksGetAtan2(0, -1), 180.0f);
    EXPECT_EQ(ksGetAtan2(1, 0), 90.0f);
    EXPECT_EQ(ksGetAtan2(-1, 0), -90.0f);
    // The double member carries the single-precision pi.
    EXPECT_EQ(ksGetAtan2D(0, -1), 3.1415927410125732 * 57.29577951308232);
}

TEST(KsScalar, ApproximateRanges)
{
    // The expected values fit the larger magnitude plus a third of the smaller: (3, 4) gives 5,
    // and (2, 2) gives 2.667 rather than the true 2.83. The double's 4.99999999 fits a third
    // written as 0.33333333.
    EXPECT_EQ(ksGet2DRng(3, 4), 5.0f);
    EXPECT_EQ(ksGet2DRng(-3, -4), 5.0f);
    EXPECT_EQ(ksGet2DRng(4, 3), 5.0f);
    EXPECT_EQ(ksGet2DRngD(3, 4), 4.99999999);
    EXPECT_EQ(ksGet2DRng(2, 2), 2.6666667f);
    EXPECT_DOUBLE_EQ(ksGet2DRngD(2, 2), 2.66666666);
    EXPECT_EQ(ksGet3DRng(3, 4, 0), 5.0f);
    EXPECT_EQ(ksGet3DRng(0, 0, -7), 7.0f);
    EXPECT_EQ(ksGet3DRngD(0, 0, -7), 7.0);
}

TEST(KsScalar, TrigonometryInDegrees)
{
    // 9 shows whether the outputs were written at all.
    float s = 9, c = 9;
    ksGetSinCos(0, &s, &c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    ksGetSinCos(90, &s, &c);
    EXPECT_EQ(s, 1.0f);
    // Cosine of 90 degrees in float is about -4.37e-8, not 0.
    EXPECT_NEAR(c, -4.37e-8, 1e-9);
    EXPECT_NEAR(ksGetTan(45), 1.0f, 1e-6);
    EXPECT_NEAR(ksGetTanD(45), 1.0, 1e-15);
    EXPECT_EQ(ksGetSqrt(4), 2.0f);
    // The double square root equals the float result widened.
    EXPECT_EQ(ksGetSqrtD(2), 1.4142135381698608);
}

// --------------------------------------------------------- 4x4 matrices

TEST(KsMatrix, EulerMatrix)
{
    Mat m, id;
    _ksMakeEulerMat(m, 0, 0, 0);
    _ksMakeIdentMat(id);
    EXPECT_EQ(_ksEqualMat(m, id), 1);
    // Heading 90 turns x to y and y to -x.
    _ksMakeEulerMat(m, 90, 0, 0);
    float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, out[3];
    _ksXformVec3(out, x, m);
    expectNear(out, {0, 1, 0}, 1e-7);
    _ksXformVec3(out, y, m);
    expectNear(out, {-1, 0, 0}, 1e-7);
    for (auto [h, p, r] : {std::array<float, 3>{30, 20, 10}, {-45, 60, 170}, {200, -80, -30}}) {
        SCOPED_TRACE(testing::Message() << h << " " << p << " " << r);
        double ref[16];
        eulerRef(ref, h, p, r);
        _ksMakeEulerMat(m, h, p, r);
        expectNear(m, ref, 2e-7);
        MatD md;
        _ksMakeEulerMatD(md, h, p, r);
        // Double output is held to the float tolerance because its sines come from single
        // precision.
        expectNear(md, ref, 2e-7); // single-precision sines
    }
    // The double member uses the single-precision sine and cosine.
    MatD md;
    _ksMakeEulerMatD(md, 30, 0, 0);
    float s, c;
    ksGetSinCos(30, &s, &c);
    // With heading only, elements 0 and 1 are exactly the float cosine and sine.
    EXPECT_EQ(md[0], static_cast<double>(c));
    EXPECT_EQ(md[1], static_cast<double>(s));
}

TEST(KsMatrix, AxisRotation)
{
    Mat m, e;
    const float a = 33;
    struct {
        float x, y, z, h, p, r;
    } axes[] = {{0, 0, 1, a, 0, 0}, {2, 0, 0, 0, a, 0}, {0, 0.5f, 0, 0, 0, a}};
    for (auto &ax : axes) {
        _ksMakeRotMat(m, a, ax.x, ax.y, ax.z);
        _ksMakeEulerMat(e, ax.h, ax.p, ax.r);
        expectNear(m, e, 1e-7);
        MatD md;
        _ksMakeRotMatD(md, a, ax.x, ax.y, ax.z);
        expectNear(md, e, 1e-7);
    }
    // An axis of no length gives the identity, not a matrix of NaNs.
    Mat id;
    _ksMakeIdentMat(id);
    _ksMakeRotMat(m, 45, 0, 0, 0);
    EXPECT_EQ(_ksEqualMat(m, id), 1);
    MatD md, idd;
    _ksMakeRotMatD(md, 45, 0, 0, 0);
    _ksMakeIdentMatD(idd);
    EXPECT_EQ(_ksEqualMatD(md, idd), 1);
    // Pre-rotation: R x m.
    Mat t, rt, want, r;
    _ksMakeTransMat(t, 1, 2, 3);
    // _ksRotMat writes R times the source matrix, equal to building R and multiplying it in front.
    _ksRotMat(rt, 90, 0, 0, 1, t);
    _ksMakeRotMat(r, 90, 0, 0, 1);
    _ksMultMat(want, r, t);
    EXPECT_EQ(_ksEqualMat(rt, want), 1);
}

TEST(KsMatrix, Decomposition)
{
    Mat m;
    float xyz[3], hpr[3];
    _ksMakeEulerMat(m, 30, 20, 10);
    // The translation goes into row 3 and comes back exactly, which is why the tolerance is 0.
    m[12] = 1;
    m[13] = 2;
    m[14] = 3;
    _ksGetMatVec(m, xyz, hpr);
    expectNear(xyz, {1, 2, 3}, 0);
    expectNear(hpr, {30, 20, 10}, 1e-4);
    MatD md;
    _ksMakeEulerMatD(md, 30, 20, 10);
    double xyzd[3], hprd[3];
    _ksGetMatVecD(md, xyzd, hprd);
    expectNear(hprd, {30, 20, 10}, 1e-4);

    // Pitch 120 comes back as the equal triple with pitch 60 and heading and roll of ±180.
    _ksMakeEulerMat(m, 0, 120, 0);
    _ksGetMatVec(m, xyz, hpr);
    EXPECT_NEAR(hpr[1], 60, 1e-4);
    EXPECT_NEAR(std::fabs(hpr[0]), 180, 1e-4);
    EXPECT_NEAR(std::fabs(hpr[2]), 180, 1e-4);

    _ksMakeEulerMat(m, 200, 0, 0);
    _ksGetMatVec(m, xyz, hpr);
    // Heading 200 comes back as -160.
    EXPECT_NEAR(hpr[0], -160, 1e-4);

    // At the pole the angles come back as some triple that rebuilds the matrix.
    _ksMakeEulerMat(m, 30, 90, 0);
    _ksGetMatVec(m, xyz, hpr);
    EXPECT_NEAR(hpr[1], 90, 1e-4);
    Mat back;
    _ksMakeEulerMat(back, hpr[0], hpr[1], hpr[2]);
    expectNear(back, m, 2e-7);
}

TEST(KsMatrix, PointTransformDividesByW)
{
    Mat m;
    _ksMakeTransMat(m, 1, 2, 3);
    float p[3] = {1, 1, 1}, out[3];
    _ksXformPt3(out, p, m);
    // (1, 1, 1) moved by (1, 2, 3); the output may alias the input.
    expectNear(out, {2, 3, 4}, 0);
    // In place.
    _ksXformPt3(p, p, m);
    expectNear(p, {2, 3, 4}, 0);
    struct {
        float w;
        float scale;
    } cases[] = {{2, 0.5f}, {0, 1e20f}, {-1e-30f, 1e20f}};
    for (auto c : cases) {
        SCOPED_TRACE(c.w);
        _ksMakeIdentMat(m);
        m[15] = c.w;
        float q[3] = {1, 2, 4};
        _ksXformPt3(out, q, m);
        // The tolerance scales with the size of the expected values.
        expectNear(out, {c.scale, 2 * c.scale, 4 * c.scale}, 1e-6 * c.scale);
        MatD md;
        _ksMakeIdentMatD(md);
        md[15] = c.w;
        double qd[3] = {1, 2, 4}, outd[3];
        _ksXformPt3D(outd, qd, md);
        expectNear(outd, {c.scale, 2.0 * c.scale, 4.0 * c.scale}, 1e-6 * c.scale);
    }
}

TEST(KsMatrix, ProductsAndElementOperations)
{
    Mat a, b, sep, dst;
    _ksMakeEulerMat(a, 10, 20, 30);
    a[12] = 4;
    _ksMakeEulerMat(b, -50, 5, 15);
    b[13] = -2;
    _ksMultMat(sep, a, b);
    _ksCopyMat(dst, a);
    // The output may alias either input and still equals the product into a separate matrix.
    // PostMult gives dst times b, and PreMult gives a times dst.
    _ksMultMat(dst, dst, b);
    EXPECT_EQ(_ksEqualMat(dst, sep), 1);
    _ksCopyMat(dst, b);
    _ksMultMat(dst, a, dst);
    EXPECT_EQ(_ksEqualMat(dst, sep), 1);
    _ksCopyMat(dst, a);
    _ksPostMultMat(dst, b);
    EXPECT_EQ(_ksEqualMat(dst, sep), 1);
    _ksCopyMat(dst, b);
    _ksPreMultMat(dst, a);
    EXPECT_EQ(_ksEqualMat(dst, sep), 1);
    // Row 3 only.
    Mat t;
    for (float &v : t)
        v = 7;
    // Only row 3 is written, with row 3 of translate(1, 2, 3) times a; rows 0 to 2 keep their 7s.
    _ksTransMat(t, 1, 2, 3, a);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(t[i], 7.0f);
    Mat tm, want;
    _ksMakeTransMat(tm, 1, 2, 3);
    _ksMultMat(want, tm, a);
    expectNear(t + 12, want + 12, 1e-6, 4);
    // Scale rows.
    _ksScaleMat(dst, 2, 3, 4, a);
    for (int j = 0; j < 4; j++) {
        EXPECT_EQ(dst[j], a[j] * 2);
        EXPECT_EQ(dst[4 + j], a[4 + j] * 3);
        EXPECT_EQ(dst[8 + j], a[8 + j] * 4);
        EXPECT_EQ(dst[12 + j], a[12 + j]);
    }
    _ksAddMat(dst, a, b);
    _ksSubMat(dst, dst, b);
    expectNear(dst, a, 1e-6);
    Mat n;
    _ksCopyMat(n, a);
    n[5] = NAN;
    // A NaN element makes a matrix unequal even to itself.
    EXPECT_EQ(_ksEqualMat(n, n), 0);
    float u[3] = {1, 2, 3}, v[3] = {4, -5, 6};
    // 4 - 10 + 18 = 12.
    EXPECT_EQ(_ksGetDotVec(u, v), 12.0f);
    Mat s;
    _ksMakeScaleMat(s, 2, 3, 4);
    // The diagonal is 2, 3, 4, 1, whose product is 24.
    EXPECT_EQ(s[0] * s[5] * s[10] * s[15], 24.0f);
}

// ------------------------------------------------------ planar matrices

TEST(KsPlanar, RotationTranslationAndHeading)
{
    Mat m;
    float xy[2], h;
    _ksMakeRotMat2(m, 30);
    _ksGetMatVec2(m, xy, &h);
    EXPECT_NEAR(h, 30, 1e-5);
    EXPECT_EQ(xy[0], 0.0f);
    EXPECT_EQ(xy[1], 0.0f);
    Mat post;
    _ksCopyMat2(post, m);
    // Post-translation sets the translation to (5, 6) as given.
    _ksPostTransMat2(post, 5, 6);
    _ksGetMatVec2(post, xy, &h);
    EXPECT_NEAR(xy[0], 5, 1e-6);
    EXPECT_NEAR(xy[1], 6, 1e-6);
    Mat pre;
    _ksCopyMat2(pre, m);
    // Pre-translation turns (5, 6) by the 30-degree rotation first, giving (5c - 6s, 5s + 6c).
    _ksPreTransMat2(pre, 5, 6);
    _ksGetMatVec2(pre, xy, &h);
    const double c = cos(30 * kD2R), s = sin(30 * kD2R);
    EXPECT_NEAR(xy[0], 5 * c - 6 * s, 1e-5);
    EXPECT_NEAR(xy[1], 5 * s + 6 * c, 1e-5);
    MatD md;
    _ksMakeRotMatD2(md, 30);
    _ksPreTransMatD2(md, 5, 6);
    double xyd[2], hd;
    _ksGetMatVecD2(md, xyd, &hd);
    EXPECT_NEAR(xyd[0], 5 * c - 6 * s, 1e-6);
    EXPECT_NEAR(hd, 30, 1e-5);
}

TEST(KsPlanar, PointsAndVectors)
{
    Mat m;
    _ksMakeTransMat2(m, 3, 4);
    _ksPostRotMat2(m, 90);
    float p[2] = {1, 0}, out[2];
    // The point (1, 0) is moved by (3, 4) to (4, 4), then turned 90 degrees to (-4, 4).
    _ksXformPt2(out, p, m);
    // (1, 0) + (3, 4), then turned by 90 degrees.
    EXPECT_NEAR(out[0], -4, 1e-6);
    EXPECT_NEAR(out[1], 4, 1e-6);
    // Vectors ignore translation, so (1, 0) only turns, to (0, 1).
    _ksXformVec2(out, p, m);
    EXPECT_NEAR(out[0], 0, 1e-6);
    EXPECT_NEAR(out[1], 1, 1e-6);
    _ksMakeIdentMat2(m);
    // With w = 0, a planar point is scaled by 1e20, as in 3D.
    m[15] = 0;
    _ksXformPt2(out, p, m);
    EXPECT_EQ(out[0], 1e20f);
    float a[2] = {1, 2}, b[2] = {3, 4};
    // 1 * 3 + 2 * 4 = 11.
    EXPECT_EQ(_ksGetDotVec2(a, b), 11.0f);
}

TEST(KsPlanar, ZRowAndColumn)
{
    Mat id, m;
    _ksMakeIdentMat2(id);
    // Equal x and y scales also scale z (m[10] becomes 2); unequal ones leave z at 1.
    _ksScaleMat2(m, 2, 2, id);
    EXPECT_EQ(m[10], 2.0f);
    _ksScaleMat2(m, 2, 3, id);
    EXPECT_EQ(m[10], 1.0f);
    // Equality looks at the nine planar elements only.
    Mat a, b;
    _ksMakeRotMat2(a, 20);
    _ksCopyMat2(b, a);
    // The planar nine are the rows and columns 0, 1 and 3. Elements 2, 9 and 10 lie outside them,
    // and element 3 lies inside.
    b[2] = 5;
    b[9] = 6;
    b[10] = 7;
    EXPECT_EQ(_ksEqualMat2(a, b), 1);
    b[3] = 1;
    EXPECT_EQ(_ksEqualMat2(a, b), 0);
    // Sums leave dst's z row and column as they were.
    Mat d;
    for (float &v : d)
        v = 9;
    _ksAddMat2(d, a, a);
    // The z row (8 to 11) and z column (2, 6, 10, 14) of dst keep their 9s.
    for (int i : {2, 6, 8, 9, 10, 11, 14})
        EXPECT_EQ(d[i], 9.0f) << i;
    EXPECT_EQ(d[0], 2 * a[0]);
    // The double product is the full 4x4 product.
    MatD x, y, p2, p4;
    // Full matrices with no planar structure, so any missed term would show.
    for (int i = 0; i < 16; i++) {
        x[i] = i + 1;
        y[i] = 16 - i;
    }
    _ksMultMatD2(p2, x, y);
    _ksMultMatD(p4, x, y);
    EXPECT_EQ(_ksEqualMatD(p2, p4), 1);
    // The float product of planar matrices is planar and leaves z alone.
    Mat r, t, rt;
    _ksMakeRotMat2(r, 40);
    _ksMakeTransMat2(t, 1, 2);
    _ksMultMat2(rt, r, t);
    Mat full;
    _ksMultMat(full, r, t);
    EXPECT_EQ(_ksEqualMat(rt, full), 1);
    // The output may alias an input: r times t written back into r still equals the full product.
    _ksMultMat2(r, r, t);
    EXPECT_EQ(_ksEqualMat(r, full), 1);
}

} // namespace
