// The library's matrices and square root.
#include "tnimage.h"
#include "tntest.h"

#include <cmath>
#include <cstring>

TEST(SoundMath, HeadingNinetyTurnsForwardToMinusX)
{
    tnMat m;
    const float xyz[3] = {0, 0, 0}, hpr[3] = {90, 0, 0};
    _tnVec2Mat(m, xyz, hpr, 1.0f);
    // The forward axis as a row vector: row 1 of the matrix.
    const float p[3] = {0, 1, 0};
    float out[3];
    for (int j = 0; j < 3; j++)
        out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j];
    EXPECT_NEAR(out[0], -1.0f, 1e-6);
    EXPECT_NEAR(out[1], 0.0f, 1e-6);
    EXPECT_NEAR(out[2], 0.0f, 1e-6);
    // Column-vector use expresses a world vector in the turned axes: -x
    // lies ahead.
    const float w[4] = {-1, 0, 0, 1};
    float r[4];
    _tnXformVec4(r, w, m);
    EXPECT_NEAR(r[0], 0.0f, 1e-6);
    EXPECT_NEAR(r[1], 1.0f, 1e-6);
}

TEST(SoundMath, MatrixToVectorGivesBackPositionAndAngles)
{
    for (float s : {0.5f, 1.0f, 3.0f})
        for (float h = -170; h <= 180; h += 35)
            for (float p = -85; p < 90; p += 34)
                for (float r = -175; r <= 180; r += 50) {
                    const float xyz[3] = {h, -p, 7.5f}, hpr[3] = {h, p, r};
                    tnMat m;
                    _tnVec2Mat(m, xyz, hpr, s);
                    float bx[3], bh[3];
                    _tnMat2Vec(m, bx, bh);
                    for (int i = 0; i < 3; i++) {
                        EXPECT_EQ(bx[i], xyz[i]);
                        // Angles compared on the circle.
                        const float diff = std::remainder(bh[i] - hpr[i], 360.0f);
                        EXPECT_NEAR(diff, 0.0f, 0.05f) << "s " << s << " hpr " << h << " " << p << " " << r;
                    }
                }
}

TEST(SoundMath, ProductsAndTranslations)
{
    const float t[3] = {1, 2, 3}, hpr[3] = {30, 10, -20};
    tnMat a, b, full, fast;
    _tnVec2Mat(a, t, hpr, 2.0f);
    _tnVec2Mat(b, hpr, t, 1.0f);
    _tnMultMat(fast, a, b);
    // The same product through the general path.
    tnMat a2;
    _tnCopyMat(a2, a);
    a2[0][3] = 1e-30f;
    _tnMultMat(full, a2, b);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(fast[i][j], full[i][j], 1e-4);
    // T(x, y, z) x m moves the origin along m's axes.
    tnMat moved;
    _tnTransMat(moved, 1, 0, 0, a);
    for (int j = 0; j < 3; j++)
        EXPECT_FLOAT_EQ(moved[3][j], a[3][j] + a[0][j]);
    tnMat scaled;
    _tnScaleMat(scaled, 2, 3, 4, a);
    EXPECT_FLOAT_EQ(scaled[1][1], 3 * a[1][1]);
    EXPECT_FLOAT_EQ(scaled[3][2], a[3][2]);
}

TEST(SoundMath, SquareRoots)
{
    for (float (*fn)(float) : {_tnGetSqrt, _tnTableSqrt}) {
        EXPECT_EQ(fn(0.0f), 0.0f);
        EXPECT_TRUE(std::signbit(fn(-0.0f)));
        EXPECT_TRUE(std::isnan(fn(-1.0f)));
        EXPECT_TRUE(std::isnan(fn(-INFINITY)));
        EXPECT_EQ(fn(INFINITY), INFINITY);
        EXPECT_NEAR(fn(4.0f), 2.0f, 4e-7f);
    }
    EXPECT_TRUE(std::isnan(_tnTableSqrt(1e-42f))); // a denormal
    // The table within a few units in the last place of sqrtf over many
    // magnitudes.
    for (float x = 1e-30f; x < 1e30f; x *= 1.37f) {
        const float want = sqrtf(x), got = _tnTableSqrt(x);
        EXPECT_LE(std::fabs(got - want), 4 * std::nextafter(want, INFINITY) - 4 * want) << x;
    }
}
