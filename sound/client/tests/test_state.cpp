// Sound states, istates, sos objects and environments, with the imaging
// switches recorded through the test hook.
#include "tnimage.h"
#include "tntest.h"

#include <utility>
#include <vector>

using tntest::child;

namespace {
std::vector<std::pair<int, float>> switched;

void record(int element, float value)
{
    switched.emplace_back(element, value);
}

void *istate(std::initializer_list<std::pair<int, int>> modes)
{
    void *i = tnNewIState();
    for (const auto &m : modes)
        tnIStateMode(i, m.first, m.second);
    return i;
}
} // namespace

TEST(State, BasicStateAndElementNumbers)
{
    child([] {
        tntest::initSys();
        for (int e = 1; e <= 6; e++)
            EXPECT_EQ(tnGetEnable(e), 0);
        EXPECT_EQ(tnGetEnable(7), -1);
        EXPECT_EQ(tnGetEnable(0), -1);
        _tnSetSwitchHook(record);
        tnEnable(2);
        tnEnable(2); // unchanged: no call
        EXPECT_EQ(switched, (std::vector<std::pair<int, float>>{{2, 1.0f}}));
        // Overridden, the element stays as it is.
        tnOverride(2, 1);
        tnDisable(2);
        EXPECT_EQ(tnGetEnable(2), 1);
        tnOverride(2, 0);
        tnDisable(2);
        EXPECT_EQ(tnGetEnable(2), 0);
    });
}

TEST(State, IStatesAreUndoneLazily)
{
    child([] {
        tntest::initSys();
        _tnSetSwitchHook(record);
        void *doppler = istate({{8, 1}});
        void *delay = istate({{4, 1}});
        tnApplyIState(doppler);
        EXPECT_EQ(tnGetEnable(4), 1);
        tnApplyIState(delay);
        // Doppler is back at the level's value; delay at the istate's.
        EXPECT_EQ(tnGetEnable(4), 0);
        EXPECT_EQ(tnGetEnable(3), 1);
        EXPECT_EQ(tnGetCurIState(), delay);
        // An istate that does not set delay inherits the saved value.
        EXPECT_EQ(tnGetIStateMode(doppler, 4), 0);
        EXPECT_EQ(tnGetIStateMode(delay, 4), 1);
        tnFlushState();
        EXPECT_EQ(tnGetEnable(3), 0);
        EXPECT_EQ(switched, (std::vector<std::pair<int, float>>{{4, 1.0f}, {3, 1.0f}, {4, 0.0f}, {3, 0.0f}}));
        // An element set explicitly after an apply keeps its value.
        tnApplyIState(doppler);
        tnEnable(4);
        tnApplyIState(delay);
        EXPECT_EQ(tnGetEnable(4), 1);
        // The sos attribute travels the same way.
        void *fast = tnNewSos();
        tnProp(fast, 1, 343.0f);
        void *withSos = tnNewIState();
        tnIStateAttr(withSos, 64, fast);
        tnApplyIState(withSos);
        EXPECT_EQ(tnGetCurSos(), fast);
        EXPECT_EQ(tnGetIStateAttr(withSos, 64), fast);
        EXPECT_EQ(tnGetIStateAttr(withSos, 3), nullptr);
    });
}

TEST(State, PushAndPop)
{
    child([] {
        tntest::initSys();
        _tnSetSwitchHook(record);
        tnPushState();
        tnEnable(1);
        tnPopState();
        EXPECT_EQ(tnGetEnable(1), 0);
        EXPECT_EQ(switched, (std::vector<std::pair<int, float>>{{1, 1.0f}, {1, 0.0f}}));
        auto *state = static_cast<s_tnState *>(tnGetCurState());
        for (int i = 0; i < 40; i++)
            tnPushState();
        EXPECT_EQ(state->depth, 31);
        for (int i = 0; i < 40; i++)
            tnPopState();
        EXPECT_EQ(state->depth, 0);
        // An override made below a push holds above it too.
        tnOverride(1, 1);
        tnPushState();
        tnEnable(1);
        EXPECT_EQ(tnGetEnable(1), 0);
        tnPopState();
        tnOverride(1, 0);
    });
}

TEST(State, SosAndEnvironmentSpeeds)
{
    child([] {
        tntest::initSys();
        ASSERT_EQ(tntest::scan("env air { sos 0.5; }\nenv water { sos 1480; }\n"), 0);
        void *air = tnFindEnv("air");
        ASSERT_NE(air, nullptr);
        EXPECT_EQ(tnGetProp(air, 1), 330.0f);
        EXPECT_EQ(tnGetProp(tnFindEnv("water"), 1), 1480.0f);
        EXPECT_EQ(tnGetProp(air, 2), -1.0f);
        void *sos = tnNewSos();
        tnProp(sos, 1, 0.5f);
        EXPECT_EQ(tnGetProp(sos, 1), 330.0f);
        tnProp(sos, 1, 343.0f);
        EXPECT_EQ(tnGetProp(sos, 1), 343.0f);
        EXPECT_EQ(tntest::captureStdout([air] { tnPrint(air); }),
                  "\n  Environment : air\n  Speed of Sound in Database Units :  330.0\n");
    });
}

TEST(State, EnvironmentUpdatesReachTheImagingSide)
{
    child([] {
        tntest::initSys();
        tnProp(tnGetSys(), TN_SYS_MPMODE, 1);
        void *env = tnNewEnv();
        s_tnBuffer *app = _tnAppBuffer();
        const int before = app->updates->count;
        tnProp(env, 1, 500.0f);
        tnProp(env, 1, 500.0f); // the same value again records nothing
        EXPECT_EQ(app->updates->count, before + 1);
    });
}
