// Dead reckoning of positions, orientations and articulated parts.
#include "dis.h"
#include "distest.h"

#include <gtest/gtest.h>

#include <cmath>

// Each row gives the velocity and position reckoned after dt. Algorithms 2 and 3 move by v*dt and
// ignore acceleration: y goes 0+2*2 = 4 in the first row and 1+2*2 = 5 in the second. Algorithms 4
// and 5 add a*dt²/2, so 10*3 + 2*9/2 = 39, or 44 from 5, with velocity 10+2*3 = 16. Algorithms 0,
// 1, 12 and 7 leave both unchanged, and only 7 prints a message.
TEST(DeadReckon, PositionByAlgorithm)
{
    struct Case {
        int algorithm;
        double dt;
        double p[3], v[3], a[3];
        double wantV[3], wantP[3];
        bool message;
    } cases[] = {
        {2, 2, {0, 0, 0}, {1, 2, 3}, {9, 9, 9}, {1, 2, 3}, {2, 4, 6}, false},
        {3, 2, {1, 1, 1}, {1, 2, 3}, {9, 9, 9}, {1, 2, 3}, {3, 5, 7}, false},
        {5, 3, {0, 0, 0}, {10, 0, 0}, {2, 0, 0}, {16, 0, 0}, {39, 0, 0}, false},
        {4, 3, {5, 0, 0}, {10, 0, 0}, {2, 0, 0}, {16, 0, 0}, {44, 0, 0}, false},
        {1, 5, {1, 2, 3}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 2, 3}, false},
        {0, 5, {1, 2, 3}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 2, 3}, false},
        {12, 5, {1, 2, 3}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 2, 3}, false},
        {7, 5, {1, 2, 3}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 2, 3}, true},
    };
    for (const Case &c : cases) {
        double v[3], p[3];
        // Reset before each case, so the message for algorithm 7 is not held back by a report made
        // earlier.
        DtResetBodyAxisReports();
        distest::Output out;
        DtDeadReckonPosition(c.dt, static_cast<DtDeadReckonTypes>(c.algorithm), c.p, c.v, c.a, v, p);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(c.wantV[i], v[i]) << c.algorithm;
            EXPECT_EQ(c.wantP[i], p[i]) << c.algorithm;
        }
        EXPECT_EQ(c.message ? "DtDeadReckonPosition: DR wrt body not implemented\n" : "", out.out());
        double va, pa;
        // The one-axis form must agree with the x column of each row.
        DtDeadReckonAxis(c.dt, static_cast<DtDeadReckonTypes>(c.algorithm), c.p[0], c.v[0], c.a[0],
                         &va, &pa);
        EXPECT_EQ(c.wantP[0], pa);
        EXPECT_EQ(c.wantV[0], va);
    }
}

// Fifty frames of algorithms 0 to 9 through both functions give 8 lines in all, four of them from
// DtDeadReckonAxis.
TEST(DeadReckon, BodyAxisAlgorithmsAreNamedOncePerAlgorithm)
{
    // A remote entity announcing a body-axis algorithm is reckoned every
    // frame; its report must not repeat every frame.
    DtResetBodyAxisReports();
    distest::Output out;
    const double z[3] = {0, 0, 0};
    double v[3], p[3], va, pa;
    for (int frame = 0; frame < 50; frame++)
        for (int alg = 0; alg <= 9; alg++) {
            DtDeadReckonPosition(0.1, static_cast<DtDeadReckonTypes>(alg), z, z, z, v, p);
            DtDeadReckonAxis(0.1, static_cast<DtDeadReckonTypes>(alg), 0, 0, 0, &va, &pa);
        }
    EXPECT_EQ(8, distest::lines(out.out())) << out.out();
    EXPECT_EQ(4u, [&] {
        size_t n = 0;
        for (size_t at = 0; (at = out.out().find("DtDeadReckonAxis:", at)) != std::string::npos; at++)
            n++;
        return n;
    }());
    out.clear();
    // After a reset the same algorithm is named again.
    DtResetBodyAxisReports();
    DtDeadReckonPosition(0.1, DtDrDrmFvb, z, z, z, v, p);
    EXPECT_EQ("DtDeadReckonPosition: DR wrt body not implemented\n", out.out());
}

// Starting at psi 0.2 with a yaw rate of 0.5 for 2 s, rotational algorithms end at 0.2 + 0.5*2 =
// 1.2 and the others keep 0.2.
TEST(DeadReckon, OrientationRotatesOnlyForRotationalAlgorithms)
{
    double init[3][3], out[3][3];
    DtTaitBryan tb;
    tb.psi = 0.2;
    DtTbToMat(&tb, init);
    const double w[3] = {0, 0, 0.5};
    DtDirectedRotRate rate = DtDirectRotRate(w);
    for (int alg = 0; alg <= 9; alg++) {
        DtDeadReckonOrientation(2, static_cast<DtDeadReckonTypes>(alg), init, rate, out);
        DtTaitBryan got;
        DtBody2Ref_to_Euler(out, &got);
        double want = DtIsRotational(static_cast<DtDeadReckonTypes>(alg)) ? 1.2 : 0.2;
        EXPECT_NEAR(want, got.psi, 1e-12) << alg;
    }
    // A zero step returns the starting matrix unchanged.
    DtDeadReckonOrientation(0, DtDrDrmRvw, init, rate, out);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(init[i][j], out[i][j], 1e-15);
}

TEST(DeadReckon, ArticulatedValuesMoveAtTheirRate)
{
    DtArtPartSpec descs[2] = {};
    descs[0].partType = 4096;
    descs[0].params[0] = 11;
    descs[0].params[1] = 12;
    DtEntityStatePdu pdu(descs, nullptr);
    pdu.setArtParamVal(4096, 11, 0.5f, -1);
    pdu.setArtParamVal(4096, 12, 0.1f, -1);
    EXPECT_NEAR(0.7f, DtGetEstimatedParamValue(&pdu, 4096, 11, 2), 1e-6);
    EXPECT_NEAR(0.1f, DtGetEstimatedParamValue(&pdu, 4096, 12, 2), 1e-7);
    EXPECT_EQ(0.0f, DtGetEstimatedParamValue(&pdu, 4128, 11, 2));
}
