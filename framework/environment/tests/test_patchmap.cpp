// Cloud scud: the density formula of each phase, the clamps, the phase
// cycle along the travelled distance and its once-per-frame advance.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "patchmap.h"
#include "procstate.h"

#include <cstdlib>

namespace {

// Moves the toolkit's frame counter, so that the map may advance again.
void nextFrame()
{
    ASSERT_NE(_pfFrameCount, nullptr);
    ++*_pfFrameCount;
}

TEST(Patchmap, DensityByPhase)
{
    ksPatchmap m;
    EXPECT_FLOAT_EQ(m.GetDensity(0.3f), 0.3f) << "scud off";
    m.setProp(KSPATCH_SCUD, 1);
    m.setProp(KSPATCH_ACTIVE, 1);
    // Not advanced yet: no phase length, so the base value, never 0 / 0.
    EXPECT_FLOAT_EQ(m.GetDensity(0.3f), 0.3f);
    m.setProp(KSPATCH_TARGET, 0.8f);
    struct Case {
        int phase;
        float want;
    };
    for (const Case &c : {Case{KSPATCH_CLEAR, 0.2f}, Case{KSPATCH_RISING, 0.35f}, Case{KSPATCH_HOLDING, 0.8f},
                          Case{KSPATCH_FALLING, 0.65f}}) {
        m.setPhase(c.phase, 100.0f, 25.0f);
        EXPECT_FLOAT_EQ(m.GetDensity(0.2f), c.want) << c.phase;
    }
    m.setPhase(7, 100.0f, 25.0f);
    kerntest::NotifyLevel level(KS_NFY_WARN);
    const std::string out = kerntest::captureStdout([&] { EXPECT_FLOAT_EQ(m.GetDensity(0.2f), 0.2f); });
    EXPECT_NE(out.find("GetPatchmapDensity: Unknown vis 7"), std::string::npos) << out;
}

TEST(Patchmap, PropertiesClampAndRefuseUnknownSelectors)
{
    ksPatchmap m;
    struct Case {
        float given, stored;
    };
    for (const Case &c : {Case{1.5f, 1.0f}, Case{-0.2f, 0.0f}, Case{0.4f, 0.4f}}) {
        m.setProp(KSPATCH_TARGET, c.given);
        EXPECT_FLOAT_EQ(m.getProp(KSPATCH_TARGET), c.stored) << c.given;
    }
    EXPECT_FLOAT_EQ(m.getProp(KSPATCH_USE_DISTANCE), 1.0f);
    kerntest::NotifyLevel level(KS_NFY_WARN);
    const std::string out = kerntest::captureStdout([&] {
        m.setProp(5, 1.0f);
        EXPECT_EQ(m.getProp(5), KS_NO_VALUE);
    });
    EXPECT_NE(out.find("ksProp: Unknown Patchmap attribute 5"), std::string::npos) << out;
    EXPECT_NE(out.find("ksGetProp: Unknown Patchmap property 5"), std::string::npos) << out;
}

TEST(Patchmap, ScudSwitchedOnAgainStartsFromTheBaseValue)
{
    ksPatchmap m;
    m.setProp(KSPATCH_SCUD, 1);
    m.setProp(KSPATCH_ACTIVE, 1);
    m.setProp(KSPATCH_INCREMENT, 1000.0f);
    nextFrame();
    m.updatePatchmap(0.0f, 0, 0, 0);
    m.setProp(KSPATCH_TARGET, 0.9f);
    m.setPhase(KSPATCH_HOLDING, 100.0f, 10.0f);
    m.setProp(KSPATCH_SCUD, 0);
    m.setProp(KSPATCH_SCUD, 1);
    EXPECT_EQ(m.getPhase(), KSPATCH_FALLING);
    EXPECT_FLOAT_EQ(m.GetDensity(0.3f), 0.3f);
    nextFrame();
    m.updatePatchmap(0.0f, 0, 0, 0);
    EXPECT_EQ(m.getPhase(), KSPATCH_CLEAR);
}

TEST(Patchmap, PhasesCycleAlongTheTravelAtMostOncePerFrame)
{
    srand48(7);
    ksPatchmap m;
    m.setProp(KSPATCH_SCUD, 1);
    m.setProp(KSPATCH_ACTIVE, 1);

    // An eye at rest without increment moves nothing.
    nextFrame();
    m.updatePatchmap(0.0f, 0, 0, 0);
    EXPECT_EQ(m.getPhase(), KSPATCH_FALLING);
    EXPECT_FLOAT_EQ(m.getTravelled(), 0.0f);

    // Each long step ends the phase: 3 -> 0 -> 1 -> 2 -> 3 -> 0, with the
    // length drawn from the phase's own range and a target of 0.5 or more.
    const int want[] = {KSPATCH_CLEAR, KSPATCH_RISING, KSPATCH_HOLDING, KSPATCH_FALLING, KSPATCH_CLEAR, KSPATCH_RISING};
    double x = 0;
    for (int p : want) {
        nextFrame();
        x += 400.0;
        m.updatePatchmap(0.0f, x, 0, 0);
        ASSERT_EQ(m.getPhase(), p);
        EXPECT_FLOAT_EQ(m.getTravelled(), 0.0f);
        const bool ramp = p == KSPATCH_RISING || p == KSPATCH_FALLING;
        EXPECT_GE(m.getPhaseLength(), ramp ? 50.0f : 150.0f);
        EXPECT_LT(m.getPhaseLength(), ramp ? 125.0f : 300.0f);
        if (p == KSPATCH_RISING) {
            EXPECT_GE(m.getProp(KSPATCH_TARGET), 0.5f);
        }
    }

    // A second call in the same frame does nothing, even far away.
    const float before = m.getTravelled();
    m.updatePatchmap(0.0f, x + 10.0, 0, 0);
    m.updatePatchmap(0.0f, x + 10000.0, 0, 0);
    EXPECT_FLOAT_EQ(m.getTravelled(), before);
    EXPECT_EQ(m.getPhase(), KSPATCH_RISING);

    // The increment alone advances an eye at rest.
    m.setProp(KSPATCH_INCREMENT, 1.0f);
    nextFrame();
    m.updatePatchmap(0.0f, x, 0, 0);
    EXPECT_FLOAT_EQ(m.getTravelled(), 1.0f);
}

TEST(Patchmap, EveryMapJoinsAndLeavesTheClassList)
{
    const int before = ksPatchmap::instances ? ksPatchmap::instances->getNum() : 0;
    {
        ksPatchmap a, b;
        EXPECT_EQ(ksPatchmap::instances->getNum(), before + 2);
    }
    EXPECT_EQ(ksPatchmap::instances->getNum(), before);
}

} // namespace
