// Dead-reckoned remote entities and position smoothing, on the fake clock.
#include "dis.h"
#include "distest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using distest::FakeClock;

// Smoothing is switched on for an entity by this override returning 1; tests that build
// SmoothEntity check the smoothed track.
class SmoothEntity : public DtDraEntity {
public:
    using DtDraEntity::DtDraEntity;
    int DtSmoothEntityPosition() override { return 1; }
};

// Entity-state PDU for entity 1:2:3 at p with velocity v; the acceleration is set only when one is
// given.
DtEntityStatePdu pduAt(const double *p, const double *v, DtDeadReckonTypes alg = DtDrDrmFpw,
                       const double *a = nullptr)
{
    DtEntityStatePdu pdu = distest::entityState(DtEntityIdentifier(1, 2, 3), p, v, alg);
    if (a)
        pdu.setAcceleration(a);
    return pdu;
}

// Straight-line distance between two points.
double gap(const double *a, const double *b) { return std::sqrt(DtDistSqr(a, b)); }

} // namespace

// smoothTime is -2.0 before any PDU is processed. Each later PDU, 1 s after the one before,
// averages the new gap with the old estimate: 2.0, then (2.0+1)/2 = 1.5, then (1.5+1)/2 = 1.25.
TEST(DraEntity, IntervalEstimateAveragesTheGapsBetweenPdus)
{
    FakeClock clock;
    const double p[3] = {0, 0, 0};
    DtEntityStatePdu pdu = pduAt(p, p);
    clock.frame(1000);
    DtDraEntity e(nullptr, &pdu);
    EXPECT_EQ(-2.0, e.smoothTime);
    for (double want : {2.0, 1.5, 1.25}) {
        e.processEntityState(&pdu);
        EXPECT_EQ(want, e.smoothTime);
        clock.frame(clock.now() + 1.0);
    }
}

// From x = 100, moving at 10 for 0.5 s gives 105. Accelerating at 2 on z for 2 s gives 2*2²/2 = 4,
// with velocity 4. A static entity stays put and reports zero velocity although its PDU carries
// 10.
TEST(DraEntity, ReckonsFromTheLastPduByItsAlgorithm)
{
    FakeClock clock;
    struct Case {
        DtDeadReckonTypes alg;
        double v[3], a[3], dt;
        double wantP[3], wantV[3];
    } cases[] = {
        {DtDrDrmFpw, {10, 0, 0}, {0, 0, 0}, 0.5, {105, 0, 0}, {10, 0, 0}},
        {DtDrDrmRvw, {0, 0, 0}, {0, 0, 2}, 2.0, {100, 0, 4}, {0, 0, 4}},
        {DtDrStatic, {10, 0, 0}, {0, 0, 0}, 3.0, {100, 0, 0}, {0, 0, 0}},
    };
    const double p[3] = {100, 0, 0};
    for (const Case &c : cases) {
        clock.frame(1000);
        DtEntityStatePdu pdu = pduAt(p, c.v, c.alg, c.a);
        DtDraEntity e(nullptr, &pdu);
        e.processEntityState(&pdu);
        // Reckoning twice to the same time gives the same state: it always
        // starts from the PDU.
        for (int again = 0; again < 2; again++) {
            e.deadReckon(1000 + c.dt);
            for (int i = 0; i < 3; i++) {
                EXPECT_DOUBLE_EQ(c.wantP[i], e.drPosition[i]) << c.alg << " axis " << i;
                EXPECT_DOUBLE_EQ(c.wantV[i], e.drVelocity[i]) << c.alg << " axis " << i;
            }
        }
    }
}

// A PDU with a rotational algorithm, yaw rate 0.5, speed 10, and part parameter 11 at 0.5 with
// rate 0.1.
TEST(DraEntity, OrientationAndPartsMoveOnlyWhenTimeHasPassed)
{
    FakeClock clock;
    DtArtPartSpec parts[2] = {};
    parts[0].partType = 4096;
    parts[0].params[0] = 11;
    parts[0].params[1] = 12;
    DtEntityStatePdu pdu(DtEntityIdentifier(1, 2, 3), DtEntityType(), DtEntityType(), DtDrDrmRpw,
                         0, parts);
    pdu.setArtParamVal(4096, 11, 0.5f, -1);
    pdu.setArtParamVal(4096, 12, 0.1f, -1);
    const double w[3] = {0, 0, 0.5}, v[3] = {10, 0, 0};
    pdu.setRotationalVelocity(w);
    pdu.setVelocity(v);
    clock.frame(1000);
    DtDraEntity e(nullptr, &pdu);
    e.processEntityState(&pdu);
    float value = 0;
    // At the PDU's own time the parameter is as sent and the orientation is the unrotated
    // identity.
    e.deadReckon(1000);
    ASSERT_TRUE(e.getArtParamVal(4096, 11, &value));
    EXPECT_EQ(0.5f, value);
    EXPECT_EQ(1.0, e.drDcm[0][0]);

    // After 2 s the parameter is 0.5+0.1*2 = 0.7, yaw is 0.5*2 = 1.0, and x is 10*2 = 20 from a
    // zero location.
    e.deadReckon(1002);
    e.getArtParamVal(4096, 11, &value);
    EXPECT_NEAR(0.7f, value, 1e-6);
    DtTaitBryan got;
    DtBody2Ref_to_Euler(e.drDcm, &got);
    EXPECT_NEAR(1.0, got.psi, 1e-12);
    EXPECT_DOUBLE_EQ(20.0, e.drPosition[0]);

    // Back at the PDU's own time nothing is touched, not even the position.
    e.deadReckon(1000);
    DtBody2Ref_to_Euler(e.drDcm, &got);
    EXPECT_NEAR(1.0, got.psi, 1e-12);
    EXPECT_DOUBLE_EQ(20.0, e.drPosition[0]);
}

// The moved layout puts 4128 first, adds 4160, which the entity does not know, and lists 4096
// without parameter 12.
TEST(DraEntity, PartsMoveOnFromEachPduWhereverItsRecordsLie)
{
    // The entity's parts come from its first PDU; a later one may lay its
    // records out otherwise (another part first, a part the entity does
    // not know, a rate left out), and the next goes back. Every frame each
    // parameter must be what the PDU in force gives it.
    FakeClock clock;
    const DtArtPartSpec first[] = {{4096, 0, {11, 12, 13, 14}}, {4128, 4096, {11, 12}}, {0, 0, {}}};
    const DtArtPartSpec moved[] = {
        {4128, 0, {12, 11}}, {4160, 0, {11}}, {4096, 0, {14, 13, 11}}, {0, 0, {}}};
    // Record i gets base + 0.25*i, so each PDU carries values unlike the one before.
    auto pduOf = [](const DtArtPartSpec *layout, float base) {
        DtEntityStatePdu pdu(DtEntityIdentifier(1, 2, 3), DtEntityType(), DtEntityType(),
                             DtDrDrmFpw, 0, layout);
        for (int i = 0; i < pdu.numArtParams(); i++)
            pdu.setArtParamVal(i, base + 0.25f * i, -1);
        return pdu;
    };
    clock.frame(1000);
    DtEntityStatePdu opening = pduOf(first, 1);
    DtDraEntity e(nullptr, &opening);
    struct Step {
        const DtArtPartSpec *layout;
        float base;
        const char *warning;
    } steps[] = {{first, 1, ""},
                 {moved, 5, "from 1:2:3: not expecting type 4096 with param 12\n"},
                 {first, 9, ""}};
    for (const Step &step : steps) {
        DtEntityStatePdu pdu = pduOf(step.layout, step.base);
        distest::Output out;
        e.processEntityState(&pdu);
        // Only the moved layout warns, naming the parameter of 4096 it leaves out. An empty
        // warning string is found in any text.
        EXPECT_NE(std::string::npos, out.err().find(step.warning)) << out.err();
        for (double dt : {0.5, 1.5}) {
            // At 0.5 s and 1.5 s past the PDU's time, every valid parameter of every part must
            // equal the estimate from lastPdu over that span.
            e.deadReckon(clock.now() + dt);
            for (int n = 1; n <= e.numParts; n++) {
                DtArtPart *part = e.getArtPartFromPartNum(n);
                for (int p = part->firstValidParamType(); p; p = part->nextValidParamType(p)) {
                    float v = -1;
                    ASSERT_TRUE(part->getVal(p, &v));
                    EXPECT_EQ(DtGetEstimatedParamValue(&e.lastPdu, part->partType, p, dt), v)
                        << "part " << part->partType << " param " << p << " base " << step.base;
                }
            }
        }
        // One second passes between PDUs.
        clock.frame(clock.now() + 1);
    }
}

TEST(DraEntity, SmoothedAxesMeetTheNewTrackAfterOneInterval)
{
    // The second PDU comes 1 s after the first, so the interval estimate
    // is 1.5 s. Every axis, whatever its case, must then lie on the new
    // PDU's track: at its intercept after 1.5 s, and along it afterwards.
    struct Case {
        const char *name;
        double p2[3], v2[3];
    } cases[] = {
        {"the same track", {110, 20, -5}, {10, 20, -5}},
        {"same velocity, shifted", {130, 5, -2}, {10, 20, -5}},
        {"new velocity", {115, 30, 0}, {-4, 25, 3}},
    };
    const double p1[3] = {100, 0, 0}, v1[3] = {10, 20, -5};
    for (const Case &c : cases) {
        FakeClock clock;
        clock.frame(1000);
        DtEntityStatePdu first = pduAt(p1, v1);
        SmoothEntity e(nullptr, &first);
        e.processEntityState(&first);
        e.deadReckon(1000);
        clock.frame(1001);
        DtEntityStatePdu second = pduAt(c.p2, c.v2);
        e.processEntityState(&second);
        e.deadReckon(1001);
        // The two stage times on axis 0 add up to the interval estimate of 1.5 s.
        EXPECT_EQ(1.5, e.stageTime1[0] + e.stageTime2[0]) << c.name;

        const double T = 1.5;
        for (double after : {T, T + 2.0}) {
            e.deadReckon(1001 + after);
            double onTrack[3];
            for (int i = 0; i < 3; i++)
                onTrack[i] = c.p2[i] + c.v2[i] * T + c.v2[i] * (after - T);
            EXPECT_LT(gap(onTrack, e.drPosition), 1e-6) << c.name << " after " << after;
            EXPECT_LT(gap(c.v2, e.drVelocity), 1e-3) << c.name << " after " << after;
        }
        // Only "the same track" starts with t; for that case both stage times must be equal on
        // every axis.
        if (c.name[0] == 't') {
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(e.stageTime1[i], e.stageTime2[i]);
        }
    }
}

// A single step of 4 s, longer than the 1.5 s interval, must pass through both stages. It must end
// on the second PDU's track at (15+5*4, 3+1*4, 0) = (35, 7, 0).
TEST(DraEntity, OneLongStepPassesBothStagesOntoTheNewTrack)
{
    FakeClock clock;
    const double p1[3] = {0, 0, 0}, v1[3] = {10, 0, 0};
    const double p2[3] = {15, 3, 0}, v2[3] = {5, 1, 0};
    clock.frame(1000);
    DtEntityStatePdu first = pduAt(p1, v1);
    SmoothEntity e(nullptr, &first);
    e.processEntityState(&first);
    e.deadReckon(1000);
    clock.frame(1001);
    DtEntityStatePdu second = pduAt(p2, v2);
    e.processEntityState(&second);
    e.deadReckon(1001);
    // The debug flag is global. It is set only around this step and cleared at once, so other
    // tests print nothing.
    DtSmoothZDebugOn = 1;
    distest::Output out;
    e.deadReckon(1001 + 4.0);
    DtSmoothZDebugOn = 0;
    EXPECT_NE(std::string::npos, out.out().find("Overshot stage 1:"));
    EXPECT_NE(std::string::npos, out.out().find("Overshot stage 2:"));
    // Axis 0 is left in stage 2.
    EXPECT_EQ(2, e.stage[0]);
    const double want[3] = {15 + 5 * 4.0, 3 + 1 * 4.0, 0};
    EXPECT_LT(gap(want, e.drPosition), 1e-6);
}

TEST(DraEntity, PdusCloserThanAFrameStillSmoothToFiniteValues)
{
    // Many PDUs within one frame drive the interval estimate towards 0;
    // the smoothing keeps its floor instead of dividing by it.
    FakeClock clock;
    const double p[3] = {0, 0, 0}, v[3] = {10, 0, 0}, p2[3] = {50, 0, 0}, v2[3] = {0, 7, 0};
    clock.frame(1000);
    DtEntityStatePdu first = pduAt(p, v);
    SmoothEntity e(nullptr, &first);
    e.processEntityState(&first);
    e.deadReckon(1000);
    clock.frame(1001);
    DtEntityStatePdu second = pduAt(p2, v2);
    // The repeats come with no time between them and drive the estimate below 1e-6.
    for (int i = 0; i < 40; i++)
        e.processEntityState(&second);
    EXPECT_LT(e.smoothTime, 1e-6);
    for (double t : {1001.0, 1001.1, 1001.3, 1002.0}) {
        e.deadReckon(t);
        for (int i = 0; i < 3; i++) {
            EXPECT_TRUE(std::isfinite(e.drPosition[i])) << t;
            EXPECT_TRUE(std::isfinite(e.drAcceleration[i])) << t;
        }
    }
    // The stages take the floor DtMinSmoothTime rather than the near-zero estimate.
    EXPECT_DOUBLE_EQ(DtMinSmoothTime, e.stageTime1[0] + e.stageTime2[0]);
    // One second past the second PDU, moving at 7 in y from (50, 0, 0).
    const double want[3] = {50, 7 * 1.0, 0};
    EXPECT_LT(gap(want, e.drPosition), 1e-6);
}
