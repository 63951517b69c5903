#include "prbase.h"
#include "mathexpect.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using pftest::ident;
using pftest::matNear;
using pftest::rot;

::testing::AssertionResult quatNear(const pfQuat &a, const pfQuat &b, float tol)
{
    for (int i = 0; i < 4; i++)
        if (!(std::fabs(a[i] - b[i]) <= tol))
            return ::testing::AssertionFailure() << "(" << a[0] << ", " << a[1] << ", " << a[2] << ", " << a[3]
                                                 << ") vs (" << b[0] << ", " << b[1] << ", " << b[2] << ", "
                                                 << b[3] << ")";
    return ::testing::AssertionSuccess();
}

// The rotation by deg about a unit axis, from the definition.
pfQuat rotQuat(double deg, double x, double y, double z)
{
    double h = deg * M_PI / 360.0;
    return pfQuat(static_cast<float>(x * std::sin(h)), static_cast<float>(y * std::sin(h)),
                  static_cast<float>(z * std::sin(h)), static_cast<float>(std::cos(h)));
}

TEST(MathQuat, Algebra)
{
    pfQuat q(1, 2, 3, 4), d;
    EXPECT_EQ(pfLengthQuat(pfQuat(1, 2, 2, 4)), 25.0f);
    pfConjQuat(d, q);
    EXPECT_TRUE(pfEqualQuat(d, pfQuat(-1, -2, -3, 4)));
    pfNegateQuat(d, d);
    EXPECT_TRUE(pfEqualQuat(d, pfQuat(1, 2, 3, -4)));
    pfAddQuatScalar(d, q, 1);
    EXPECT_TRUE(pfEqualQuat(d, pfQuat(1, 2, 3, 5)));
    pfSubQuatScalar(d, q, 1);
    EXPECT_TRUE(pfEqualQuat(d, pfQuat(1, 2, 3, 3)));
    pfMultQuatScalar(d, q, 2);
    EXPECT_TRUE(pfEqualQuat(d, pfQuat(2, 4, 6, 8)));
    pfDivQuatScalar(d, q, 2);
    EXPECT_TRUE(pfEqualQuat(d, pfQuat(0.5f, 1, 1.5f, 2)));

    // Hamilton's rules: i·j = k, j·i = -k, i·i = -1; the identity is neutral.
    struct Case {
        pfQuat a, b, ab;
    } products[] = {
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
        {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 0}},
        {{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, -1}},
        {{0, 0, 0, 1}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {{1, 2, 3, 4}, {5, 6, 7, 8}, {24, 48, 48, -6}},
    };
    for (const Case &c : products) {
        pfMultQuat(d, c.a, c.b);
        EXPECT_TRUE(pfEqualQuat(d, c.ab));
    }
    // In place.
    d = pfQuat(1, 2, 3, 4);
    pfMultQuat(d, d, pfQuat(5, 6, 7, 8));
    EXPECT_TRUE(pfEqualQuat(d, pfQuat(24, 48, 48, -6)));

    pfInvertQuat(d, pfQuat(0, 0, 0, 2));
    EXPECT_TRUE(pfEqualQuat(d, pfQuat(0, 0, 0, 0.5f)));
    pfInvertQuat(d, pfQuat(0, 0, 0, 0.001f));
    EXPECT_TRUE(pfEqualQuat(d, pfQuat(0, 0, 0, 0)));
    pfDivQuat(d, q, q);
    EXPECT_TRUE(quatNear(d, pfQuat(0, 0, 0, 1), 1e-6f));

    EXPECT_TRUE(pfAlmostEqualQuat(q, pfQuat(1.5f, 2, 3, 4), 0.5f));
    EXPECT_FALSE(pfAlmostEqualQuat(q, pfQuat(1, 2, 3, 4.6f), 0.5f));
}

TEST(MathQuat, DivisionByATinyScalarLeavesTheDestination)
{
    pfQuat d(9, 9, 9, 9);
    pfDivQuatScalar(d, pfQuat(1, 2, 3, 4), 1e-6f);
    EXPECT_TRUE(pfEqualQuat(d, pfQuat(9, 9, 9, 9)));
    pfDivQuatScalar(d, pfQuat(1, 2, 3, 4), -1e-5f);
    EXPECT_TRUE(quatNear(d, pfQuat(-1e5f, -2e5f, -3e5f, -4e5f), 1.0f));
}

TEST(MathQuat, AxisAndAngle)
{
    pfQuat q;
    pfMakeRotQuat(q, 90, 0, 0, 2);
    EXPECT_TRUE(quatNear(q, pfQuat(0, 0, 0.70710678f, 0.70710678f), 1e-7f));
    float deg, x, y, z;
    pfGetQuatRot(q, &deg, &x, &y, &z);
    EXPECT_NEAR(deg, 90.0f, 1e-4f);
    EXPECT_NEAR(z, 1.0f, 1e-7f);

    pfMakeRotQuat(q, -140, 1, 2, 2);
    EXPECT_TRUE(quatNear(q, rotQuat(-140, 1.0 / 3, 2.0 / 3, 2.0 / 3), 1e-6f));

    pfGetQuatRot(pfQuat(0, 0, 0, 1), &deg, &x, &y, &z);
    EXPECT_EQ(deg, 0.0f);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 1.0f);

    // A w just past 1 from rounding still has an angle.
    pfGetQuatRot(pfQuat(1e-4f, 0, 0, 1.0000001f), &deg, &x, &y, &z);
    EXPECT_EQ(deg, 0.0f);
    EXPECT_FLOAT_EQ(x, 1.0f);

    // No axis: no turn.
    pfMakeRotQuat(q, 30, 0, 0, 0);
    EXPECT_TRUE(pfEqualQuat(q, pfQuat(0, 0, 0, 1)));
}

TEST(MathQuat, MatrixConversion)
{
    pfMatrix m;
    pfMakeQuatMat(m, pfQuat(0, 0, 0, 1));
    EXPECT_TRUE(pfEqualMat(m, ident()));
    pfMakeQuatMat(m, pfQuat(0, 0, 0, 0));
    EXPECT_TRUE(pfEqualMat(m, ident()));

    const float rots[][4] = {{30, 0, 0, 1}, {-75, 1, 2, 3}, {180, 1, 0, 0}, {180, 0, 1, 1}, {179, 1, -1, 0.5f}, {5, 0, 1, 0}};
    for (const auto &r : rots) {
        // The quaternion's matrix turns the other way from makeRot.
        pfQuat q;
        pfMakeRotQuat(q, r[0], r[1], r[2], r[3]);
        pfMakeQuatMat(m, q);
        EXPECT_TRUE(matNear(m, rot(-r[0], r[1], r[2], r[3]), 2e-6f)) << r[0];

        // And back: the same rotation, as q or -q.
        pfQuat back;
        pfGetOrthoMatQuat(m, back);
        if (pfDotVec4(back, q) < 0)
            pfNegateQuat(back, back);
        EXPECT_TRUE(quatNear(back, q, 2e-6f)) << r[0];
        EXPECT_NEAR(pfLengthQuat(back), 1.0f, 1e-6f);
    }

    // A half turn has trace -1 and a w of 0.
    pfQuat half;
    pfGetOrthoMatQuat(rot(180, 0, 0, 1), half);
    EXPECT_NEAR(half[3], 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(half[2]), 1.0f, 1e-6f);

    // Products compose as the matrices do.
    pfQuat a = rotQuat(40, 0, 0.6, 0.8), b = rotQuat(-110, 1, 0, 0), ab;
    pfMultQuat(ab, a, b);
    pfMatrix ma, mb, mab, prod;
    pfMakeQuatMat(ma, a);
    pfMakeQuatMat(mb, b);
    pfMakeQuatMat(mab, ab);
    pfMultMat(prod, ma, mb);
    EXPECT_TRUE(matNear(mab, prod, 2e-6f));
}

TEST(MathQuat, Slerp)
{
    pfQuat q1 = rotQuat(0, 0, 0, 1), q2 = rotQuat(90, 0, 0, 1), d;
    pfSlerpQuat(d, 0, q1, q2);
    EXPECT_TRUE(quatNear(d, q1, 1e-7f));
    pfSlerpQuat(d, 1, q1, q2);
    EXPECT_TRUE(quatNear(d, q2, 1e-7f));
    for (float t : {0.25f, 0.5f, 0.9f}) {
        pfSlerpQuat(d, t, q1, q2);
        EXPECT_TRUE(quatNear(d, rotQuat(90.0 * t, 0, 0, 1), 1e-6f)) << t;
    }
    // The arc as given, not the shorter one.
    pfQuat far = rotQuat(300, 0, 0, 1);
    pfSlerpQuat(d, 0.5f, q1, far);
    EXPECT_TRUE(quatNear(d, rotQuat(150, 0, 0, 1), 1e-6f));

    q1 = rotQuat(70, 1, 2, 2);
    for (float t : {0.0f, 0.3f, 1.0f}) {
        pfSlerpQuat(d, t, q1, q1);
        EXPECT_TRUE(quatNear(d, q1, 1e-6f)) << t;
    }

    // Opposite: through the quaternion perpendicular to q2.
    pfQuat neg;
    pfNegateQuat(neg, q1);
    pfSlerpQuat(d, 0, q1, neg);
    EXPECT_TRUE(quatNear(d, q1, 1e-6f));
    pfSlerpQuat(d, 0.5f, q1, neg);
    EXPECT_TRUE(quatNear(d, pfQuat(-neg[1], neg[0], -neg[3], neg[2]), 1e-6f));
    pfSlerpQuat(d, 1, q1, neg);
    EXPECT_TRUE(quatNear(d, neg, 1e-6f));
}

TEST(MathQuat, SquadAndMeanTangent)
{
    pfQuat q1 = rotQuat(10, 0, 0, 1), q2 = rotQuat(80, 0, 1, 0);
    pfQuat a = rotQuat(33, 1, 0, 0), b = rotQuat(-60, 0, 0.6, 0.8), d;
    pfSquadQuat(d, 0, q1, q2, a, b);
    EXPECT_TRUE(quatNear(d, q1, 1e-6f));
    pfSquadQuat(d, 1, q1, q2, a, b);
    EXPECT_TRUE(quatNear(d, q2, 1e-6f));

    pfQuat q = rotQuat(50, 1, 2, 2);
    pfQuatMeanTangent(d, q, q, q);
    EXPECT_TRUE(quatNear(d, q, 1e-6f));

    // Evenly spaced rotations about one axis: the tangent point is the
    // middle one itself.
    pfQuatMeanTangent(d, rotQuat(10, 0, 0, 1), rotQuat(40, 0, 0, 1), rotQuat(70, 0, 0, 1));
    EXPECT_TRUE(quatNear(d, rotQuat(40, 0, 0, 1), 1e-6f));
    // About one axis with angles a, b, c the tangent point turns by
    // b - (a + c - 2b)/4.
    pfQuatMeanTangent(d, rotQuat(10, 0, 0, 1), rotQuat(40, 0, 0, 1), rotQuat(100, 0, 0, 1));
    EXPECT_TRUE(quatNear(d, rotQuat(32.5, 0, 0, 1), 1e-6f));
}

TEST(MathQuat, ExpAndLog)
{
    // log of a rotation by θ is (θ/2)·axis with θ in radians.
    pfQuat q = rotQuat(120, 0, 0.6, 0.8), l, e;
    pfLogQuat(l, q);
    const float half = static_cast<float>(M_PI / 3.0);
    EXPECT_TRUE(quatNear(l, pfQuat(0, 0.6f * half, 0.8f * half, 0), 1e-6f));
    pfExpQuat(e, l);
    EXPECT_TRUE(quatNear(e, q, 1e-6f));

    // Near the identity the angle is the length of the vector part.
    pfLogQuat(l, pfQuat(0, 0, 1e-6f, 1));
    EXPECT_NEAR(l[2], 1e-6f, 1e-12f);
    EXPECT_EQ(l[3], 0.0f);
    pfExpQuat(e, pfQuat(0, 0, 0, 5));
    EXPECT_TRUE(pfEqualQuat(e, pfQuat(0, 0, 0, 1)));
}

} // namespace
