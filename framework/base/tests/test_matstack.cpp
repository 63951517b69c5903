/*
 * Tests the framework's 4x4 and planar 3x3 matrix stacks by checking each stack operation against
 * the stand-alone matrix functions it should equal. Each fixture makes a fresh stack per test and
 * deletes it afterwards. Every operation acts on the top matrix, s->mats[s->depth], which
 * ksLoadMat and ksLoadMat2 set and ksGetMat and ksGetMat2 read back. Push copies the top up one
 * level, and depth 0 is the bottom, which may not be popped. Warnings go to stdout and are
 * compared verbatim, so a test raises the notify level to 2 and it is put back to 1.
 */
#include "ksbase.h"
#include "kstest.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using kstest::captureStdout;
using Mat = float[16];

// Compares the first n floats within tol and names the failing index. An n below 16 lets a test
// check only the rotation part or a short vector.
void expectNear(const float *a, const float *b, double tol, int n = 16)
{
    for (int i = 0; i < n; i++)
        EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

// Bitwise comparison of all 16 floats, stricter than ==: it tells 0 from -0. It is used where the
// result must be an exact copy rather than a recomputation.
bool sameBits(const float *a, const float *b)
{
    return memcmp(a, b, 16 * sizeof(float)) == 0;
}

class KsMatStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        s = ksNewMatStack();
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override
    {
        ksDelMatStack(s);
        // Tests raise the level to 2 to see warnings, so this resets it for the tests that follow.
        ksNotifyLevel(1);
    }
    s_ksMatStack *s = nullptr;
};

TEST_F(KsMatStack, PopAtTheBottomIsRefused)
{
    ksNotifyLevel(2);
    // Depth 0 holds the matrix the stack must always keep, so the pop returns -4 and prints a
    // warning naming the function.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksPopMatStack(s), -4); }),
              "=> warn  ksPopMatStack : stack depth too shallow\n");
    Mat m, id;
    ksGetMat(s, m);
    ksIdentMat(id);
    EXPECT_TRUE(sameBits(m, id));
    EXPECT_EQ(ksPushMatStack(s), 0);
    EXPECT_EQ(ksPopMatStack(s), 0);
    EXPECT_EQ(s->depth, 0);
}

TEST_F(KsMatStack, GrowsBySixteenKeepingEveryLevel)
{
    for (int i = 0; i < 16; i++) {
        Mat m;
        _ksMakeTransMat(m, static_cast<float>(i), 0, 0);
        ksLoadMat(s, m);
        ASSERT_EQ(ksPushMatStack(s), 0);
        Mat top;
        ksGetMat(s, top);
        EXPECT_TRUE(sameBits(top, m)) << i;
        // Levels 0 to depth are all stored. At i = 15 the push reaches depth 16, which needs a
        // 17th slot, so capacity goes from 16 to 32; every earlier push fits in 16.
        EXPECT_EQ(s->capacity, i < 15 ? 16 : 32) << i;
    }
    EXPECT_EQ(s->depth, 16);
    for (int i = 15; i >= 0; i--) {
        ASSERT_EQ(ksPopMatStack(s), 0);
        Mat top;
        ksGetMat(s, top);
        // Popping back from depth 16 leaves level i on top, and its x translation (element 12) is
        // the i it was loaded with.
        EXPECT_EQ(top[12], static_cast<float>(i));
    }
}

TEST_F(KsMatStack, TopOperations)
{
    Mat base, m, got, want, r;
    _ksMakeEulerMat(base, 10, 20, 30);
    base[12] = 1;
    base[13] = -2;
    _ksMakeEulerMat(m, -40, 5, 60);
    m[14] = 3;

    ksLoadMat(s, base);
    // ksMultMat pre-multiplies: the new top is m times the old top.
    ksMultMat(s, m);
    ksGetMat(s, got);
    _ksMultMat(want, m, base);
    EXPECT_TRUE(sameBits(got, want));

    ksLoadMat(s, base);
    // ksInvMultMat multiplies the other way round, giving the old top times m.
    ksInvMultMat(s, m);
    ksGetMat(s, got);
    _ksMultMat(want, base, m);
    EXPECT_TRUE(sameBits(got, want));

    ksLoadMat(s, base);
    // Translation, scaling and rotation each equal pre-multiplying the top by the matching made
    // matrix, within 1e-6.
    ksTransMat(s, 4, 5, 6);
    ksGetMat(s, got);
    _ksMakeTransMat(r, 4, 5, 6);
    _ksMultMat(want, r, base);
    expectNear(got, want, 1e-6);

    ksLoadMat(s, base);
    ksScaleMat(s, 2, 3, 4);
    ksGetMat(s, got);
    _ksMakeScaleMat(r, 2, 3, 4);
    _ksMultMat(want, r, base);
    expectNear(got, want, 1e-6);

    struct {
        char axis;
        float h, p, r;
    } axes[] = {{'x', 0, 35, 0}, {'y', 0, 0, 35}, {'z', 35, 0, 0}};
    for (auto &ax : axes) {
        SCOPED_TRACE(ax.axis);
        ksLoadMat(s, base);
        EXPECT_EQ(ksRotMat(s, 35, ax.axis), 0);
        ksGetMat(s, got);
        _ksMakeEulerMat(r, ax.h, ax.p, ax.r);
        _ksMultMat(want, r, base);
        expectNear(got, want, 1e-6);
    }
    ksLoadMat(s, base);
    float *block = s->mats[s->depth];
    // A zero angle leaves the same block on top with unchanged bits, and an unknown axis letter
    // returns -3 without touching the top.
    EXPECT_EQ(ksRotMat(s, 0, 'x'), 0);
    EXPECT_EQ(s->mats[s->depth], block);
    EXPECT_TRUE(sameBits(block, base));
    EXPECT_EQ(ksRotMat(s, 10, 'q'), -3);
    EXPECT_TRUE(sameBits(s->mats[s->depth], base));

    float v[4] = {1, 2, 3, 1}, out[4];
    // With w = 1 the first three outputs equal the point (1, 2, 3) transformed by the top, and w
    // stays 1.
    ksPassMat(s, out, v);
    float p[3] = {1, 2, 3}, pt[3];
    _ksXformPt3(pt, p, base);
    expectNear(out, pt, 1e-6, 3);
    EXPECT_FLOAT_EQ(out[3], 1);
}

TEST_F(KsMatStack, RigidInverse)
{
    Mat m, inv, prod, id, before;
    _ksMakeEulerMat(m, 25, -35, 50);
    m[12] = 10;
    m[13] = -20;
    m[14] = 30;
    // At this point the stack is at depth 1 with a translation by 7 on top. The checks below show
    // that ksInvertMat works only on its arguments and leaves both depth and top as they were.
    ksPushMatStack(s);
    _ksMakeTransMat(before, 7, 7, 7);
    ksLoadMat(s, before);
    EXPECT_EQ(ksInvertMat(s, inv, m), 0);
    _ksMultMat(prod, m, inv);
    ksIdentMat(id);
    expectNear(prod, id, 1e-5);
    EXPECT_EQ(s->depth, 1);
    Mat top;
    ksGetMat(s, top);
    EXPECT_TRUE(sameBits(top, before));
}

TEST_F(KsMatStack, MatrixToVectorsAndBack)
{
    Mat m;
    float x = 1, y = 2, z = 3, h = 30, p = 20, r = 10;
    // Mode 1 builds a matrix from position and angles: the first 12 elements equal
    // _ksMakeEulerMat(h, p, r), element 12 holds x and element 15 is 1.
    EXPECT_EQ(ksConvMatVec(s, 1, m, &x, &y, &z, &h, &p, &r), 0);
    Mat e;
    _ksMakeEulerMat(e, 30, 20, 10);
    expectNear(m, e, 1e-6, 12);
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(m[15], 1.0f);
    float o[6];
    EXPECT_EQ(ksConvMatVec(s, 0, m, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]), 0);
    const float want[6] = {1, 2, 3, 30, 20, 10};
    expectNear(o, want, 1e-4, 6);
    EXPECT_EQ(s->depth, 0);
    // A y axis with no x or y part: the heading is 0, not whatever atan2 makes of it.
    Mat up;
    ksIdentMat(up);
    up[4] = 0;
    up[5] = 0;
    up[6] = 1;
    up[8] = 0;
    up[9] = -1;
    up[10] = 0;
    EXPECT_EQ(ksConvMatVec(s, 0, up, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]), 0);
    EXPECT_EQ(o[3], 0.0f);
    // A missing output writes nothing.
    float keep = 42;
    // With a null heading pointer the call returns -3 before writing any output, so keep stays 42.
    EXPECT_EQ(ksConvMatVec(s, 0, m, &keep, &o[1], &o[2], nullptr, &o[4], &o[5]), -3);
    EXPECT_EQ(keep, 42.0f);
}

TEST(KsMatStackFree, InterpolationAndNormalisation)
{
    Mat a, b, d;
    _ksMakeScaleMat(a, 2, 2, 2);
    _ksMakeEulerMat(b, 90, 0, 0);
    b[12] = 10;
    // ksInterpMat blends from a at t0 to b at t1 and then normalises the rotation rows. That is
    // why a's uniform scale of 2 is gone and the result at t = 1 is the identity.
    ksInterpMat(a, b, d, 1.0, 3.0, 1.0);
    Mat id;
    ksIdentMat(id);
    expectNear(d, id, 1e-7);
    ksInterpMat(a, b, d, 1.0, 3.0, 3.0);
    expectNear(d, b, 1e-7);
    ksInterpMat(a, b, d, 1.0, 3.0, 2.0);
    // At the midpoint t = 2 the x translation is halfway from 0 to 10, and the first row still has
    // unit length.
    EXPECT_FLOAT_EQ(d[12], 5.0f);
    const float len0 = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    EXPECT_NEAR(len0, 1.0f, 1e-6);
    // A row of no length is left as it is.
    Mat z;
    ksIdentMat(z);
    z[0] = 0;
    ksNormMat(z);
    EXPECT_EQ(z[0], 0.0f);
    EXPECT_FALSE(std::isnan(z[1]));
}

// ------------------------------------------------------------ 3x3 stack

class KsMatStack2 : public ::testing::Test {
protected:
    void SetUp() override { s = ksNewMatStack2(); }
    void TearDown() override { ksDelMatStack2(s); }
    s_ksMatStack *s = nullptr;
};

TEST_F(KsMatStack2, RotationsAroundATranslation)
{
    Mat t;
    _ksMakeTransMat2(t, 1, 0);
    ksLoadMat2(s, t);
    // Post-rotation turns the existing offset as well, so the translation (1, 0) becomes (0, 1).
    ksPostRotMat2(s, 90);
    EXPECT_NEAR(ksGetMStackTop2(s)[12], 0, 1e-6);
    EXPECT_NEAR(ksGetMStackTop2(s)[13], 1, 1e-6);
    ksLoadMat2(s, t);
    // Pre-rotation turns only the axes, so the translation stays exactly (1, 0).
    ksRotMat2(s, 90);
    EXPECT_EQ(ksGetMStackTop2(s)[12], 1.0f);
    EXPECT_EQ(ksGetMStackTop2(s)[13], 0.0f);
    float *top = ksGetMStackTop2(s);
    ksRotMat2(s, 0);
    EXPECT_EQ(ksGetMStackTop2(s), top);
}

TEST_F(KsMatStack2, OperationsMatchThePlanarPrimitives)
{
    Mat base, m, got, want;
    _ksMakeRotMat2(base, 25);
    base[12] = 3;
    base[13] = -1;
    base[10] = 5; // z elements come along from the old top
    _ksMakeRotMat2(m, -70);
    m[12] = 2;

    ksLoadMat2(s, base);
    // ksMultMat2 pre-multiplies like _ksPreMultMat2, and element 10 of the old top survives
    // untouched.
    ksMultMat2(s, m);
    _ksCopyMat2(want, base);
    _ksPreMultMat2(want, m);
    ksGetMat2(s, got);
    expectNear(got, want, 1e-6);
    EXPECT_EQ(got[10], 5.0f);

    ksLoadMat2(s, base);
    ksInvMultMat2(s, m);
    _ksCopyMat2(want, base);
    _ksPostMultMat2(want, m);
    ksGetMat2(s, got);
    expectNear(got, want, 1e-6);

    struct Op {
        const char *name;
        void (*stack)(s_ksMatStack *);
        void (*prim)(float *);
    } ops[] = {
        {"trans", [](s_ksMatStack *st) { ksTransMat2(st, 4, 5); }, [](float *w) { _ksPreTransMat2(w, 4, 5); }},
        {"post trans", [](s_ksMatStack *st) { ksPostTransMat2(st, 4, 5); },
         [](float *w) { _ksPostTransMat2(w, 4, 5); }},
        {"scale", [](s_ksMatStack *st) { ksScaleMat2(st, 2, 3); }, [](float *w) { _ksPreScaleMat2(w, 2, 3); }},
        {"post scale", [](s_ksMatStack *st) { ksPostScaleMat2(st, 2, 3); },
         [](float *w) { _ksPostScaleMat2(w, 2, 3); }},
        {"rot", [](s_ksMatStack *st) { ksRotMat2(st, 33); }, [](float *w) { _ksPreRotMat2(w, 33); }},
        {"post rot", [](s_ksMatStack *st) { ksPostRotMat2(st, 33); }, [](float *w) { _ksPostRotMat2(w, 33); }},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        ksLoadMat2(s, base);
        op.stack(s);
        ksGetMat2(s, got);
        _ksCopyMat2(want, base);
        op.prim(want);
        expectNear(got, want, 1e-5);
        EXPECT_EQ(got[10], 5.0f);
    }
    ksLoadMat2(s, base);
    float v[4] = {1, 2, 99, 1}, out[3], pt[2];
    // The z input 99 is ignored: only x and y pass through the planar transform, and out[2] comes
    // out 1.
    ksPassMat2(s, out, v);
    _ksXformPt2(pt, v, base);
    expectNear(out, pt, 1e-6, 2);
    EXPECT_EQ(out[2], 1.0f);
}

TEST_F(KsMatStack2, InverseResetAndConversion)
{
    Mat m, inv, prod;
    _ksMakeRotMat2(m, 40);
    m[12] = 5;
    m[13] = -3;
    EXPECT_EQ(ksInvertMat2(s, inv, m), 0);
    // Only the planar elements of the product are compared with the identity.
    EXPECT_EQ(inv[15], 1.0f);
    _ksMultMat2(prod, m, inv);
    Mat id;
    _ksMakeIdentMat2(id);
    for (int i : {0, 1, 3, 4, 5, 7, 12, 13, 15})
        EXPECT_NEAR(prod[i], id[i], 1e-6) << i;
    EXPECT_EQ(s->depth, 0);

    Mat bottom;
    _ksMakeTransMat2(bottom, 8, 9);
    ksLoadMat2(s, bottom);
    ksPushMatStack2(s);
    ksPushMatStack2(s);
    ksRotMat2(s, 10);
    // Reset goes from depth 2 straight to 0 and discards the rotated top, leaving the bottom
    // translation (8, 9) intact bit for bit.
    ksResetMStack2(s);
    EXPECT_EQ(s->depth, 0);
    EXPECT_TRUE(sameBits(ksGetMStackTop2(s), bottom));

    float x = 3, y = 4, h = 30;
    // Mode 1 writes x, y and heading into m, and mode 0 reads them back: position exactly, heading
    // within 1e-5.
    EXPECT_EQ(ksConvMat3x3Vec(s, 1, m, &x, &y, &h), 0);
    float ox, oy, oh;
    EXPECT_EQ(ksConvMat3x3Vec(s, 0, m, &ox, &oy, &oh), 0);
    EXPECT_EQ(ox, 3.0f);
    EXPECT_EQ(oy, 4.0f);
    EXPECT_NEAR(oh, 30, 1e-5);
    EXPECT_EQ(ksConvMat3x3Vec(s, 0, m, &ox, nullptr, &oh), -3);
    ksNotifyLevel(2);
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksPopMatStack2(s), -4); }),
              "=> warn  ksPopMatStack2 : stack depth too shallow\n");
    ksNotifyLevel(1);
}

} // namespace
