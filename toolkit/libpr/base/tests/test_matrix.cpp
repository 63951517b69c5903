/*
 * Tests the toolkit's vector and 4x4 matrix routines against references written here in double
 * precision. It covers vector arithmetic and normalization, point and vector transforms, building
 * matrices from Euler angles and axes, classification, products, the several inverses, rotations
 * between vectors, and coordinate round trips. Matrices act on row vectors: a point is multiplied
 * on the left and translation sits in row 3, so naiveMult(a, b) applies a first, then b. Helpers
 * from pftest build identity, rotation, scale and translation matrices and compare within a
 * tolerance. The inverse tests add the decomposition-based inverse, a relative determinant to pick
 * out nearly singular matrices, and a residual check scaled by both matrices' norms.
 */
#include "prbase.h"
#include "mathexpect.h"
#include "pftest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using pftest::ident;
using pftest::matNear;
using pftest::rot;
using pftest::scale;
using pftest::trans;
using pftest::vecNear;

// Reference product in double, written out independently of the library.
pfMatrix naiveMult(const pfMatrix &a, const pfMatrix &b)
{
    pfMatrix r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            // Summing in double keeps the reference's own rounding well below that of the
            // single-precision results it checks.
            double s = 0.0;
            for (int k = 0; k < 4; k++)
                s += static_cast<double>(a[i][k]) * b[k][j];
            r[i][j] = static_cast<float>(s);
        }
    return r;
}

// Determinant of the upper-left 3x3, expanded along row 0. It tells a rotation (+1) from a mirror
// (-1).
float det3(const pfMatrix &m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) - m[0][1] * (m[1][0] * m[2][2] - m[2][0] * m[1][2]) +
           m[0][2] * (m[1][0] * m[2][1] - m[2][0] * m[1][1]);
}

// ---------------------------------------------------------------- vectors

TEST(MathVec, ArithmeticAndAliasing)
{
    pfVec3 a(1, 2, 3), b(4, -5, 6), d;
    pfAddVec3(d, a, b);
    EXPECT_TRUE(pfEqualVec3(d, pfVec3(5, -3, 9)));
    pfSubVec3(d, a, b);
    EXPECT_TRUE(pfEqualVec3(d, pfVec3(-3, 7, -3)));
    pfScaleVec3(d, 2, a);
    EXPECT_TRUE(pfEqualVec3(d, pfVec3(2, 4, 6)));
    // a + 2b = (1 + 8, 2 - 10, 3 + 12) = (9, -8, 15).
    pfAddScaledVec3(d, a, 2, b);
    EXPECT_TRUE(pfEqualVec3(d, pfVec3(9, -8, 15)));
    // 2a - b = (2 - 4, 4 + 5, 6 - 6) = (-2, 9, 0).
    pfCombineVec3(d, 2, a, -1, b);
    EXPECT_TRUE(pfEqualVec3(d, pfVec3(-2, 9, 0)));
    // 4 - 10 + 18 = 12; the distance to (2, 3, 6) is sqrt(4 + 9 + 36) = 7; the length of (1, 1, 1,
    // 1) is sqrt 4 = 2.
    EXPECT_EQ(pfDotVec3(a, b), 12.0f);
    EXPECT_EQ(pfSqrDistancePt3(a, b), 9.0f + 49.0f + 9.0f);
    EXPECT_EQ(pfDistancePt3(pfVec3(0, 0, 0), pfVec3(2, 3, 6)), 7.0f);
    EXPECT_EQ(pfLengthVec4(pfVec4(1, 1, 1, 1)), 2.0f);

    // The destination may be an operand: the cross product reads all of
    // both before it writes.
    pfCrossVec3(a, a, b);
    EXPECT_TRUE(pfEqualVec3(a, pfVec3(2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4)));
    pfVec3 x(1, 0, 0), y(0, 1, 0);
    // Here the destination is the second operand; x × y must still come out as z.
    pfCrossVec3(y, x, y);
    EXPECT_TRUE(pfEqualVec3(y, pfVec3(0, 0, 1)));

    pfVec2 v2(1, 2);
    // v2 is both destination and first operand: (1, 2) + 3·(1, 1) = (4, 5).
    v2.addScaled(v2, 3, pfVec2(1, 1));
    EXPECT_TRUE(pfEqualVec2(v2, pfVec2(4, 5)));
}

TEST(MathVec, Normalize)
{
    pfVec2 v2(3, 4);
    // The returned value is the length before scaling: sqrt(9 + 16) = 5.
    EXPECT_EQ(pfNormalizeVec2(v2), 5.0f);
    EXPECT_TRUE(pfAlmostEqualVec2(v2, pfVec2(0.6f, 0.8f), 1e-7f));

    pfVec4 v4(2, 2, 2, 2);
    // The length of (2, 2, 2, 2) is sqrt 16 = 4, so each component becomes 0.5.
    EXPECT_EQ(v4.normalize(), 4.0f);
    EXPECT_TRUE(pfEqualVec4(v4, pfVec4(0.5f, 0.5f, 0.5f, 0.5f)));

    pfVec3 zero(0, 0, 0);
    // A zero vector stays zero and reports length 0.
    EXPECT_EQ(pfNormalizeVec3(zero), 0.0f);
    EXPECT_TRUE(pfEqualVec3(zero, pfVec3(0, 0, 0)));

    // Too short to have a direction: left as it is, its length returned.
    pfVec3 tiny(1e-16f, 0, 0);
    float len = pfNormalizeVec3(tiny);
    EXPECT_NEAR(len, 1e-16f, 1e-22f);
    EXPECT_EQ(tiny[0], 1e-16f);
}

TEST(MathVec, NegateFlipsSignBits)
{
    pfVec3 v(0, 1, -2), n;
    // Negating +0 gives -0, which compares equal to 0, so the sign bit is checked directly.
    pfNegateVec3(n, v);
    EXPECT_TRUE(std::signbit(n[0]));
    EXPECT_EQ(n[1], -1.0f);
    EXPECT_EQ(n[2], 2.0f);
}

TEST(MathVec, EqualityRules)
{
    // Equality is by value: +0 and -0 are equal, and a NaN makes a vector unequal even to itself.
    EXPECT_TRUE(pfEqualVec3(pfVec3(0, 0, 0), pfVec3(-0.0f, 0, 0)));
    pfVec3 withNaN(NAN, 0, 0);
    EXPECT_FALSE(pfEqualVec3(withNaN, withNaN));
    // A difference exactly equal to the tolerance is accepted from either side, and one just past
    // it is rejected.
    EXPECT_TRUE(pfAlmostEqualVec2(pfVec2(1, 1), pfVec2(1.5f, 1), 0.5f));
    EXPECT_TRUE(pfAlmostEqualVec2(pfVec2(2, 1), pfVec2(1.5f, 1), 0.5f));
    EXPECT_FALSE(pfAlmostEqualVec2(pfVec2(1, 1), pfVec2(1.5001f, 1), 0.5f));
    // The Vec4 comparison includes w: a difference of 0.2 there exceeds 0.1.
    EXPECT_FALSE(pfAlmostEqualVec4(pfVec4(0, 0, 0, 1), pfVec4(0, 0, 0, 1.2f), 0.1f));
}

TEST(MathVec, NewUsesTheToolkitAllocator)
{
    // Allocates and frees a single vector and an array of matrices through new and delete.
    pfVec3 *v = new pfVec3(1, 2, 3);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ((*v)[2], 3.0f);
    delete v;
    pfMatrix *m = new pfMatrix[2];
    ASSERT_NE(m, nullptr);
    m[1].makeIdent();
    delete[] m;
}

// ---------------------------------------------------------------- transforms

TEST(MathMatrix, PointAndVectorTransforms)
{
    // A 90-degree turn about z, then a translation: (1, 2, 3) turns to (-2, 1, 3) and moves to (8,
    // 21, 33).
    pfMatrix m = naiveMult(rot(90, 0, 0, 1), trans(10, 20, 30));
    pfVec3 p(1, 2, 3);
    pfXformPt3(p, p, m); // in place
    EXPECT_TRUE(vecNear(p, 10 - 2, 20 + 1, 33, 1e-5f));
    pfVec3 v(1, 2, 3);
    // A vector times the matrix ignores the translation and keeps only the turn.
    EXPECT_TRUE(vecNear(v * m, -2, 1, 3, 1e-6f));
    pfVec4 h(1, 2, 3, 0.5f), hr;
    // With w 0.5 the vector takes half the translation: (-2, 1, 3) + 0.5·(10, 20, 30) = (3, 11,
    // 18), and w stays 0.5.
    pfXformVec4(hr, h, m);
    EXPECT_NEAR(hr[0], -2 + 5, 1e-5f);
    EXPECT_NEAR(hr[1], 1 + 10, 1e-5f);
    EXPECT_NEAR(hr[2], 3 + 15, 1e-5f);
    EXPECT_EQ(hr[3], 0.5f);

    pfVec3 r;
    // Row 3 holds the translation. Column 3 is then set and read back separately.
    pfGetMatRowVec3(m, 3, r);
    EXPECT_TRUE(pfEqualVec3(r, pfVec3(10, 20, 30)));
    pfSetMatColVec3(m, 3, pfVec3(7, 8, 9));
    pfGetMatColVec3(m, 3, r);
    EXPECT_TRUE(pfEqualVec3(r, pfVec3(7, 8, 9)));
}

TEST(MathMatrix, HomogeneousDivide)
{
    pfMatrix m = trans(2, 4, 6);
    pfVec3 p(0, 0, 0), d;

    m[3][3] = 1.000001f; // within pfEpsilon of 1: no divide
    pfFullXformPt3(d, p, m);
    EXPECT_TRUE(pfEqualVec3(d, pfVec3(2, 4, 6)));

    // With w = 2 the translated point (2, 4, 6) is halved.
    m[3][3] = 2.0f;
    pfFullXformPt3(d, p, m);
    EXPECT_TRUE(pfEqualVec3(d, pfVec3(1, 2, 3)));

    // w = 0 and a tiny negative w both divide by +pfEta.
    for (float w : {0.0f, -1e-20f}) {
        m[3][3] = w;
        pfFullXformPt3(d, p, m);
        // Both cases give about +2e15, so a tiny negative w does not flip the sign of the result.
        EXPECT_NEAR(d[0], 2e15f, 2e15f * 1e-6f) << w;
    }

    // The point may be the destination; w comes from the original point.
    pfMatrix proj = trans(1, 1, 1);
    // proj translates by (1, 1, 1) and sets w = z. For q = (2, 4, 2), w is 2 and (3, 5, 3)/2 =
    // (1.5, 2.5, 1.5).
    proj[2][3] = 1.0f;
    proj[3][3] = 0.0f;
    pfVec3 q(2, 4, 2);
    pfFullXformPt3(q, q, proj);
    EXPECT_TRUE(pfEqualVec3(q, pfVec3(1.5f, 2.5f, 1.5f)));
}

// ---------------------------------------------------------------- building

TEST(MathMatrix, EulerAnglesTurnTheAxes)
{
    // Heading turns about z, pitch about x and roll about y. Each case gives where one unit axis
    // goes; for example, heading 90 takes x to y.
    struct Case {
        float h, p, r;
        pfVec3 from, to;
    } cases[] = {
        {90, 0, 0, {1, 0, 0}, {0, 1, 0}},
        {0, 90, 0, {0, 1, 0}, {0, 0, 1}},
        {0, 0, 90, {0, 0, 1}, {1, 0, 0}},
        {-90, 0, 0, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case &c : cases) {
        pfMatrix m;
        m.makeEuler(c.h, c.p, c.r);
        pfVec3 out;
        pfXformVec3(out, c.from, m);
        EXPECT_TRUE(vecNear(out, c.to[0], c.to[1], c.to[2], 1e-6f)) << c.h << " " << c.p << " " << c.r;
    }
    pfMatrix m;
    m.makeEuler(0, 0, 0);
    EXPECT_TRUE(pfEqualMat(m, ident()));
}

TEST(MathMatrix, EulerIsRollThenPitchThenHeading)
{
    const float angles[][3] = {{30, 20, 10}, {-120, 45, 170}, {200, -80, -33}};
    for (const auto &a : angles) {
        pfMatrix m;
        m.makeEuler(a[0], a[1], a[2]);
        // In row-vector order, the product applies roll about y first, then pitch about x, then
        // heading about z.
        pfMatrix expect = naiveMult(naiveMult(rot(a[2], 0, 1, 0), rot(a[1], 1, 0, 0)), rot(a[0], 0, 0, 1));
        EXPECT_TRUE(matNear(m, expect, 2e-6f)) << a[0] << " " << a[1] << " " << a[2];
    }
}

TEST(MathMatrix, AxisRotation)
{
    for (float a : {30.0f, -75.0f, 160.0f}) {
        pfMatrix e;
        e.makeEuler(0, a, 0);
        EXPECT_TRUE(matNear(rot(a, 1, 0, 0), e, 1e-6f));
        e.makeEuler(a, 0, 0);
        EXPECT_TRUE(matNear(rot(a, 0, 0, 1), e, 1e-6f));
        e.makeEuler(0, 0, a);
        EXPECT_TRUE(matNear(rot(a, 0, 1, 0), e, 1e-6f));
        // Only the axis direction matters, not its length.
        EXPECT_TRUE(matNear(rot(a, 0, 0, 2), rot(a, 0, 0, 1), 1e-6f));
    }
    // Any axis: the rotation leaves the axis alone and is orthonormal.
    pfMatrix m = rot(70, 1, 2, 3);
    pfVec3 axis(1, 2, 3), out;
    pfXformVec3(out, axis, m);
    EXPECT_TRUE(vecNear(out, 1, 2, 3, 1e-5f));
    // m times its transpose is the identity, so m is orthonormal.
    EXPECT_TRUE(matNear(naiveMult(m, [&] {
                            pfMatrix t;
                            t.transpose(m);
                            return t;
                        }()),
                        ident(), 1e-6f));

    // An axis of squared length within (0.9996, 1.001) is scaled by the
    // first-order factor 1.5 - 0.5q instead of 1/sqrt(q).
    float x = 1.00025f, q = x * x;
    pfMatrix n = rot(90, x, 0, 0);
    // The exact comparison holds only if the approximate factor, not a square root, is the one
    // applied.
    EXPECT_EQ(n[1][2], x * (1.5f - 0.5f * q));

    // No axis, no turn.
    EXPECT_TRUE(pfEqualMat(rot(45, 0, 0, 0), ident()));
}

TEST(MathMatrix, Classification)
{
    // wscale changes only [3][3]. persp puts -1 in [2][3], so w depends on z. mirroredRot negates
    // column 0 of a rotation. shear gives x an extra half of y.
    pfMatrix wscale = ident();
    wscale[3][3] = 2.0f;
    pfMatrix persp = ident();
    persp[2][3] = -1.0f;
    persp[3][3] = 0.0f;
    pfMatrix mirroredRot = rot(30, 0, 0, 1);
    for (int i = 0; i < 3; i++)
        mirroredRot[i][0] = -mirroredRot[i][0];
    pfMatrix shear = ident();
    shear[1][0] = 0.5f;

    // Identity is 0, and an uneven scale counts as skew too. An odd number of axis flips is a
    // reflection, an even number a rotation. A perspective column sets both project and w-scale,
    // and a shear reads as rotation, scale and skew. A turn of 1e-4 degrees is classed as
    // identity.
    struct Case {
        const char *name;
        pfMatrix m;
        int type;
    } cases[] = {
        {"identity", ident(), 0},
        {"translate", trans(1, 2, 3), PFMTYPE_TRANSLATE},
        {"uniform scale", scale(2, 2, 2), PFMTYPE_SCALE},
        {"uneven scale", scale(1, 2, 1), PFMTYPE_SCALE | PFMTYPE_SKEW},
        {"mirror", scale(-1, 1, 1), PFMTYPE_REFLECT},
        {"two flips", scale(-1, -1, 1), PFMTYPE_ROTATE},
        {"three flips", scale(-1, -1, -1), PFMTYPE_REFLECT},
        {"rotation", rot(30, 0, 0, 1), PFMTYPE_ROTATE},
        {"w scale", wscale, PFMTYPE_WSCALE},
        {"perspective", persp, PFMTYPE_PROJECT | PFMTYPE_WSCALE},
        {"mirrored rotation", mirroredRot, PFMTYPE_ROTATE | PFMTYPE_REFLECT},
        {"shear", shear, PFMTYPE_ROTATE | PFMTYPE_SCALE | PFMTYPE_SKEW},
        {"tiny noise", rot(1e-4f, 1, 1, 1), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pfGetMatType(c.m), c.type) << c.name;
}

// ---------------------------------------------------------------- products

TEST(MathMatrix, ProductsWithAnyAliasing)
{
    // b gains a translation row through [3][0]. p has a nonzero column 3 and w 2, so products with
    // it are not affine.
    pfMatrix a = naiveMult(rot(30, 1, 2, 3), trans(1, -2, 3));
    pfMatrix b = naiveMult(scale(2, 3, 4), rot(-50, 0, 1, 1));
    b[3][0] = 5;
    pfMatrix p = ident(); // projective: takes the full product
    p[0][3] = 0.25f;
    p[3][3] = 2.0f;

    const pfMatrix *ops[][2] = {{&a, &b}, {&b, &a}, {&a, &p}, {&p, &b}};
    for (auto &o : ops) {
        const pfMatrix &l = *o[0], &r = *o[1];
        pfMatrix expect = naiveMult(l, r);
        pfMatrix d;
        pfMultMat(d, l, r);
        EXPECT_TRUE(matNear(d, expect, 1e-5f));
        // Covers the destination as the right operand, then as the left, then postMult (m·r),
        // preMult (l·m) and operator*. All must match the reference.
        pfMatrix m = r;
        pfMultMat(m, l, m);
        EXPECT_TRUE(matNear(m, expect, 1e-5f));
        m = l;
        pfMultMat(m, m, r);
        EXPECT_TRUE(matNear(m, expect, 1e-5f));
        m = l;
        m.postMult(r);
        EXPECT_TRUE(matNear(m, expect, 1e-5f));
        m = r;
        m.preMult(l);
        EXPECT_TRUE(matNear(m, expect, 1e-5f));
        EXPECT_TRUE(matNear(l * r, expect, 1e-5f));
    }

    // Squaring in place.
    pfMatrix sq = a;
    pfMultMat(sq, sq, sq);
    EXPECT_TRUE(matNear(sq, naiveMult(a, a), 1e-5f));
    sq = p;
    sq.postMult(sq);
    EXPECT_TRUE(matNear(sq, naiveMult(p, p), 1e-6f));

    // Affine operands give column 3 exactly (0, 0, 0, 1).
    pfMatrix d;
    pfMultMat(d, a, b);
    EXPECT_TRUE(d[0][3] == 0.0f && d[1][3] == 0.0f && d[2][3] == 0.0f && d[3][3] == 1.0f);
    // The zeros must be +0, not -0.
    EXPECT_FALSE(std::signbit(d[0][3]) || std::signbit(d[1][3]) || std::signbit(d[2][3]));
}

TEST(MathMatrix, PreAndPostOperations)
{
    pfMatrix m = naiveMult(rot(40, 1, 1, 0), trans(3, 4, 5));
    m[1][3] = 0.5f; // make column 3 matter

    // Pre operations put the built matrix on the left of m and post operations on the right. Each
    // case is also run with destination and source the same.
    struct Case {
        const char *name;
        void (*op)(pfMatrix &dst, const pfMatrix &m);
        pfMatrix left, right; // expected = left·m·right
    } cases[] = {
        {"preTrans", [](pfMatrix &d, const pfMatrix &s) { pfPreTransMat(d, 1, 2, 3, s); }, trans(1, 2, 3), ident()},
        {"postTrans", [](pfMatrix &d, const pfMatrix &s) { pfPostTransMat(d, s, 1, 2, 3); }, ident(), trans(1, 2, 3)},
        {"preRot", [](pfMatrix &d, const pfMatrix &s) { pfPreRotMat(d, 25, 0, 1, 0, s); }, rot(25, 0, 1, 0), ident()},
        {"postRot", [](pfMatrix &d, const pfMatrix &s) { pfPostRotMat(d, s, 25, 0, 1, 0); }, ident(), rot(25, 0, 1, 0)},
        {"preScale", [](pfMatrix &d, const pfMatrix &s) { pfPreScaleMat(d, 2, 3, 4, s); }, scale(2, 3, 4), ident()},
        {"postScale", [](pfMatrix &d, const pfMatrix &s) { pfPostScaleMat(d, s, 2, 3, 4); }, ident(), scale(2, 3, 4)},
    };
    for (const Case &c : cases) {
        pfMatrix expect = naiveMult(naiveMult(c.left, m), c.right);
        pfMatrix d;
        c.op(d, m);
        EXPECT_TRUE(matNear(d, expect, 1e-5f)) << c.name;
        d = m;
        c.op(d, d);
        EXPECT_TRUE(matNear(d, expect, 1e-5f)) << c.name << " in place";
    }
}

// ---------------------------------------------------------------- inverses

TEST(MathMatrix, InversesAgreeWithEachOther)
{
    pfMatrix rigid = naiveMult(rot(33, 1, -2, 0.5f), trans(100, -20, 3));
    pfMatrix scaled = naiveMult(naiveMult(scale(3, 3, 3), rot(-70, 0, 1, 0)), trans(-5, 6, 7));
    pfMatrix mirrored = naiveMult(naiveMult(scale(-2, 2, 2), rot(10, 1, 0, 0)), trans(1, 1, 1));
    pfMatrix general = naiveMult(naiveMult(scale(1, 4, 0.5f), rot(20, 1, 1, 1)), trans(9, 8, 7));
    general[1][0] = 0.7f;
    pfMatrix project = naiveMult(rigid, ident());
    project[0][3] = 0.2f;
    project[2][3] = -1.0f;
    project[3][3] = 3.0f;

    // ortho marks rotations with uniform scale or a mirror, orthoN rotations alone, and affine a
    // column 3 of (0, 0, 0, 1). Each shortcut inverse is checked only on the matrices it applies
    // to.
    struct Case {
        const char *name;
        pfMatrix m;
        bool ortho, orthoN, affine;
    } cases[] = {
        {"rigid", rigid, true, true, true},
        {"uniformly scaled", scaled, true, false, true},
        {"mirrored", mirrored, true, false, true},
        {"general affine", general, false, false, true},
        {"projective", project, false, false, false},
    };
    for (const Case &c : cases) {
        pfMatrix full;
        ASSERT_EQ(pfInvertFullMat(full, c.m), 1) << c.name;
        // The full inverse is checked by its product with the original rather than against a
        // stored answer.
        EXPECT_TRUE(matNear(naiveMult(c.m, full), ident(), 2e-5f)) << c.name;
        pfMatrix inv;
        if (c.affine) {
            pfInvertAffMat(inv, c.m);
            EXPECT_TRUE(matNear(inv, full, 2e-5f)) << c.name << " affine";
            // Column 3 is (0, 0, 0, 1) to the bit, whatever the sign of the
            // determinant.
            const float col3[4] = {inv[0][3], inv[1][3], inv[2][3], inv[3][3]}, want[4] = {0, 0, 0, 1};
            EXPECT_EQ(std::memcmp(col3, want, sizeof want), 0) << c.name;
        }
        if (c.ortho) {
            pfInvertOrthoMat(inv, c.m);
            EXPECT_TRUE(matNear(inv, full, 2e-5f)) << c.name << " ortho";
        }
        if (c.orthoN) {
            pfInvertOrthoNMat(inv, c.m);
            EXPECT_TRUE(matNear(inv, full, 2e-5f)) << c.name << " orthoN";
        }
        // The orthogonal inverses in place give the same bits, column 3
        // (0, 0, 0, 1) exactly.
        for (bool n : {false, true}) {
            if (!(n ? c.orthoN : c.ortho))
                continue;
            pfMatrix apart, self = c.m;
            n ? pfInvertOrthoNMat(apart, c.m) : pfInvertOrthoMat(apart, c.m);
            n ? pfInvertOrthoNMat(self, self) : pfInvertOrthoMat(self, self);
            EXPECT_EQ(std::memcmp(&apart, &self, sizeof self), 0) << c.name << (n ? " orthoN" : " ortho") << " in place";
            const float col3[4] = {self[0][3], self[1][3], self[2][3], self[3][3]}, want[4] = {0, 0, 0, 1};
            EXPECT_EQ(std::memcmp(col3, want, sizeof want), 0) << c.name;
        }
        // In place.
        pfMatrix self = c.m;
        ASSERT_EQ(self.invertFull(self), 1);
        // Zero tolerance: the in-place full inverse must match the separate one exactly.
        EXPECT_TRUE(matNear(self, full, 0.0f)) << c.name;
    }

    pfMatrix inv;
    // The ortho inverse handles a uniform scale of 2, giving 0.5.
    pfInvertOrthoMat(inv, scale(2, 2, 2));
    EXPECT_TRUE(matNear(inv, scale(0.5f, 0.5f, 0.5f), 1e-7f));
    // pfInvertIdentMat ignores its source and gives the identity.
    pfInvertIdentMat(inv, general);
    EXPECT_TRUE(pfEqualMat(inv, ident()));
    // Transpose swaps [i][j] with [j][i].
    pfTransposeMat(inv, general);
    EXPECT_EQ(inv[0][1], general[1][0]);
    EXPECT_EQ(inv[3][0], general[0][3]);
}

// The defined inverse: the pivoted decomposition and back substitution,
// column by column, written out here from the two exported routines.
int inverseByDecomposition(pfMatrix &inv, const pfMatrix &m)
{
    pfMatrix lu = m;
    int index[4];
    // A failed decomposition gives the identity and 0, which is what pfInvertFullMat must give for
    // a singular matrix.
    if (!_pfLUDecompMat(lu, index)) {
        inv.makeIdent();
        return 0;
    }
    // Solving for the unit vector e_j gives column j of the inverse.
    for (int j = 0; j < 4; j++) {
        float col[4] = {0, 0, 0, 0};
        col[j] = 1;
        _pfLUBackSubMat(lu, index, col);
        for (int i = 0; i < 4; i++)
            inv[i][j] = col[i];
    }
    return 1;
}

// |det| over the sum of the magnitudes of its 24 terms, in double: how
// close the rows come to depending on each other, at the scale of the
// elements.
double relativeDet(const pfMatrix &m)
{
    int p[4] = {0, 1, 2, 3};
    double det = 0, sum = 0;
    // Walks all 24 permutations from the identity in lexicographic order. The parity is the number
    // of inversions modulo 2.
    do {
        int odd = 0;
        for (int i = 0; i < 4; i++)
            for (int j = i + 1; j < 4; j++)
                odd ^= p[i] > p[j];
        double t = 1;
        for (int i = 0; i < 4; i++)
            t *= m[i][p[i]];
        det += odd ? -t : t;
        sum += std::fabs(t);
    } while (std::next_permutation(p, p + 4));
    // The ratio is 1 when one term carries the whole determinant and near 0 when the terms cancel.
    return std::fabs(det) / sum;
}

// m·inv is the identity to within tol of |m|·|inv| (largest row sums).
::testing::AssertionResult nearInverse(const pfMatrix &m, const pfMatrix &inv, double tol)
{
    // Infinity norms: the largest absolute row sum of each matrix.
    double nm = 0, ni = 0;
    for (int i = 0; i < 4; i++) {
        double a = 0, b = 0;
        for (int k = 0; k < 4; k++) {
            a += std::fabs(m[i][k]);
            b += std::fabs(inv[i][k]);
        }
        nm = std::max(nm, a);
        ni = std::max(ni, b);
    }
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double s = 0;
            for (int k = 0; k < 4; k++)
                s += static_cast<double>(m[i][k]) * inv[k][j];
            // Written as a negated comparison so that a NaN residual fails too.
            if (!(std::fabs(s - (i == j)) <= tol * nm * ni))
                return ::testing::AssertionFailure() << "element [" << i << "][" << j << "] " << s;
        }
    return ::testing::AssertionSuccess();
}

TEST(MathMatrix, FullInverseOfSingularAndSmallMatrices)
{
    pfMatrix zero;
    std::memset(&zero, 0, sizeof zero);
    // d starts as a translation, so its replacement by the identity on failure can be seen.
    pfMatrix d = trans(1, 2, 3);
    EXPECT_EQ(pfInvertFullMat(d, zero), 0);
    EXPECT_TRUE(pfEqualMat(d, ident()));

    // Flattening onto the plane y = 0 along (1, 1, 0): every row is
    // non-zero but column 1 is empty.
    pfMatrix flatten = ident();
    flatten[1][0] = -1.0f;
    flatten[1][1] = 0.0f;
    EXPECT_EQ(pfInvertFullMat(d, flatten), 0);
    EXPECT_TRUE(pfEqualMat(d, ident()));

    // Small is not singular.
    EXPECT_EQ(pfInvertFullMat(d, scale(1e-6f, 1e-6f, 1e-6f)), 1);
    // The inverse's entries are 1e6, so a tolerance of 1 is about one part in a million.
    EXPECT_TRUE(matNear(d, scale(1e6f, 1e6f, 1e6f), 1.0f));
    pfMatrix m = naiveMult(scale(1e-7f, 2e-7f, 1e-7f), trans(1e-6f, 0, 5));
    ASSERT_EQ(pfInvertFullMat(d, m), 1);
    EXPECT_TRUE(matNear(naiveMult(m, d), ident(), 1e-5f));
    // Elements near 2^-34, whose products of four fall below the normal
    // floats, still invert accurately.
    pfMatrix tiny(3, 1, -2, 1, 0.5f, 4, 1, -1, -1, 2, 5, 0.25f, 2, -1, 1, 3);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            tiny[i][j] *= 0x1p-34f;
    ASSERT_EQ(pfInvertFullMat(d, tiny), 1);
    EXPECT_TRUE(nearInverse(tiny, d, 1e-6));
}

// Whether a matrix is singular is the decomposition's verdict: rows that
// depend on each other, however the rounding falls, are reported exactly
// when the decomposition finds no pivot, and the nearly singular matrices
// come out as the decomposition computes them, to the bit.
TEST(MathMatrix, FullInverseDefersToTheDecompositionNearSingular)
{
    // A fixed seed keeps the 3000 cases the same on every run.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-2, 2);
    int singular = 0, near = 0;
    for (int i = 0; i < 3000; i++) {
        pfMatrix m;
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                m[r][c] = i % 3 == 0 ? std::round(u(rng)) : u(rng);
        // One row a combination of two others, or one column a multiple of
        // another, computed in single precision.
        float a = u(rng), b = i % 4 == 0 ? 0.0f : u(rng);
        int r0 = i % 4, r1 = (i + 1) % 4, r2 = (i + 2) % 4;
        // Odd cases replace row r0 by a·row r1 + b·row r2. Even cases replace column r0 by
        // a·column r1.
        for (int c = 0; c < 4; c++) {
            if (i % 2)
                m[r0][c] = a * m[r1][c] + b * m[r2][c];
            else
                m[c][r0] = a * m[c][r1];
        }
        if (i % 5 == 0)
            m[r0][i % 4] += 1e-5f; // nearly dependent only
        pfMatrix want, got = trans(1, 2, 3);
        int expect = inverseByDecomposition(want, m);
        // The singular verdict must agree with the decomposition in every case.
        ASSERT_EQ(pfInvertFullMat(got, m), expect) << "case " << i;
        singular += !expect;
        // Singular matrices, or those with a relative determinant below 2^-12, must equal the
        // decomposition's result bit for bit. The rest need only a small residual.
        if (!expect || relativeDet(m) < 0x1p-12) {
            near += expect;
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "case " << i;
        } else {
            EXPECT_TRUE(nearInverse(m, got, 1e-5)) << "case " << i;
        }
    }
    // Lower bounds on the counts show the generator really produced many singular and many nearly
    // singular cases.
    EXPECT_GT(singular, 500);
    EXPECT_GT(near, 100);
}

// Elements from 2^-68 to 2^66: elimination in single precision cancels a
// column of this matrix to nothing and would call it singular, but its
// determinant is -1/4 and its inverse has exact single-precision values.
TEST(MathMatrix, FullInverseOfAMatrixOfVeryDifferentScales)
{
    const float big = 0x1p66f, small = 0x1p-68f;
    pfMatrix m(0.25f, 0, -small, 0, big, -1, -1, 0, -1, -1, 1, 0, -2, 0, -1, 1);
    pfMatrix inv;
    ASSERT_EQ(pfInvertFullMat(inv, m), 1);
    // Worked out by hand: det = -1/4; the rows of the inverse.
    const float x = 4 * small, k = 4 * big;
    pfMatrix expect(8, -x, x, 0, k, -1, 0, 0, k, -1, 1, 0, k, -1, 1, 1);
    EXPECT_TRUE(matNear(inv, expect, 0.0f));
}

TEST(MathMatrix, SingularShortcutInversesReportAndGoOn)
{
    // scale(0, 2, 3) then a translation by (1, 1, 1): column 0 of the upper 3x3 is all zero.
    pfMatrix m = naiveMult(scale(0, 2, 3), trans(1, 1, 1));
    pfMatrix d;
    {
        pftest::NotifyCapture cap;
        // The affine inverse reports the singular matrix but still writes a result.
        pfInvertAffMat(d, m);
        ASSERT_EQ(cap.count(), 1u);
        EXPECT_EQ(cap.messages()[0].text, "No inverse: singular matrix\n");
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    }
    // The adjugate of diag(0, 2, 3) with det taken as 1.
    pfMatrix expect = scale(6, 0, 0);
    // Row 3 is minus the translation times the adjugate: -(1, 1, 1)·diag(6, 0, 0) = (-6, 0, 0).
    expect[3][0] = -6.0f;
    EXPECT_TRUE(matNear(d, expect, 0.0f));

    pftest::NotifyCapture cap;
    // The ortho inverse reports a shorter message.
    pfInvertOrthoMat(d, m);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"singular matrix\n"});
}

// ---------------------------------------------------------------- vector onto vector

TEST(MathMatrix, RotationOntoAVector)
{
    pfMatrix m;
    pfVec3 x(1, 0, 0), y(0, 1, 0), out;
    // x onto y is a 90-degree turn about z.
    pfMakeVecRotVecMat(m, x, y);
    EXPECT_TRUE(matNear(m, rot(90, 0, 0, 1), 1e-6f));

    // The same vector gives the identity.
    pfMakeVecRotVecMat(m, y, y);
    EXPECT_TRUE(pfEqualMat(m, ident()));

    // Opposite vectors: a half turn, not a mirror.
    for (pfVec3 from : {pfVec3(0, 0, -1), pfVec3(1, 0, 0), pfVec3(0.6f, 0, 0.8f)}) {
        pfVec3 to;
        pfNegateVec3(to, from);
        pfMakeVecRotVecMat(m, from, to);
        pfXformVec3(out, from, m);
        EXPECT_TRUE(vecNear(out, to[0], to[1], to[2], 1e-6f));
        EXPECT_NEAR(det3(m), 1.0f, 1e-6f);
        pfMatrix t;
        t.transpose(m);
        EXPECT_TRUE(matNear(naiveMult(m, t), ident(), 1e-6f));
    }

    // The lengths don't matter: (2, 0, 0) onto (0, 3, 0) is the same 90-degree turn.
    pfMakeRotOntoMat(m, pfVec3(2, 0, 0), pfVec3(0, 3, 0));
    EXPECT_TRUE(matNear(m, rot(90, 0, 0, 1), 1e-6f));
    // (1, 2, 2) has length 3, so its unit vector must map to the unit vector of (-2, 0, 1), which
    // is (-2, 0, 1)/sqrt 5.
    pfMakeRotOntoMat(m, pfVec3(1, 2, 2), pfVec3(-2, 0, 1));
    pfXformVec3(out, pfVec3(1.0f / 3, 2.0f / 3, 2.0f / 3), m);
    EXPECT_TRUE(vecNear(out, -2 / std::sqrt(5.0f), 0, 1 / std::sqrt(5.0f), 1e-6f));
    // A zero source gives the identity.
    pfMakeRotOntoMat(m, pfVec3(0, 0, 0), y);
    EXPECT_TRUE(pfEqualMat(m, ident()));
}

// ---------------------------------------------------------------- coordinates

TEST(MathMatrix, CoordinateRoundTrip)
{
    _pfCoord zero = {{0, 0, 0}, {0, 0, 0}};
    pfMatrix m;
    // Zero position and zero angles give the identity.
    pfMakeCoordMat(m, zero);
    EXPECT_TRUE(pfEqualMat(m, ident()));

    // The grid keeps pitch short of ±90, where heading and roll could not be told apart.
    for (float h = -170; h <= 180; h += 35)
        for (float p = -85; p < 90; p += 17)
            for (float r = -175; r <= 180; r += 45) {
                _pfCoord c = {{1.5f, -2.25f, 1000.0f}, {h, p, r}}, back;
                pfMakeCoordMat(m, c);
                pfGetOrthoMatCoord(m, back);
                EXPECT_TRUE(pfEqualVec3(back.xyz, c.xyz));
                // The position must come back exactly and the angles to within 2e-3 degrees.
                EXPECT_TRUE(vecNear(back.hpr, h, p, r, 2e-3f)) << h << " " << p << " " << r;

                // A uniform scale does not change the angles.
                pfMatrix s;
                s.preScale(4, 4, 4, m);
                pfGetOrthoMatCoord(s, back);
                EXPECT_TRUE(vecNear(back.hpr, h, p, r, 2e-3f)) << h << " " << p << " " << r << " scaled";
            }
}

TEST(MathMatrix, CoordinateAtStraightUpOrDown)
{
    // At pitch ±90, heading and roll turn about the same axis. The extraction puts heading at 0,
    // and the matrix rebuilt from what it returns must match the original.
    for (float p : {90.0f, -90.0f})
        for (float h : {0.0f, 30.0f, -120.0f}) {
            _pfCoord c = {{0, 0, 0}, {h, p, 10}}, back;
            pfMatrix m, again;
            pfMakeCoordMat(m, c);
            pfGetOrthoMatCoord(m, back);
            EXPECT_EQ(back.hpr[0], 0.0f);
            EXPECT_NEAR(back.hpr[1], p, 1e-3f);
            pfMakeCoordMat(again, back);
            EXPECT_TRUE(matNear(again, m, 1e-5f)) << p << " " << h;
        }
}

} // namespace
