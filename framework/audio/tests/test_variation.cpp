// Parameter variation: the fade values motion gives (a table of blocks as
// the setters store them), the keyword's mode index, and the random drift.
#include "audtest.h"

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace audtest;

namespace {

// A block as setSPLVar stores it.
audVariation block(int mode, int flags, std::array<float, 3> mn, std::array<float, 3> mx)
{
    // Flag 512 sets local and 256 sets absolute, kept as the bit values, not 1.
    audVariation v{};
    v.mode = mode;
    v.local = flags & 512;
    v.absolute = flags & 256;
    for (int i = 0; i < 3; i++) {
        v.minimum[i] = mn[i];
        v.maximum[i] = mx[i];
    }
    // Modes 4 and 16 are compared with squared speed and acceleration, so their first bounds are
    // squared: a maximum of 100 becomes 10000.
    if (mode == 4 || mode == 16) {
        v.minimum[0] *= v.minimum[0];
        v.maximum[0] *= v.maximum[0];
    }
    for (int i = 0; i < 3; i++) {
        // Scale is 1/(maximum-minimum) per axis, taken in double, and 0 when the bounds are equal,
        // as with 7 and 7.
        const double d = static_cast<double>(v.maximum[i]) - v.minimum[i];
        v.scale[i] = std::fabs(d) > 0.0 ? static_cast<float>(1.0 / d) : 0.0f;
    }
    return v;
}

// Local velocity is the negated velocity and acceleration is twice the velocity, so moving(0,
// {0,0,2}) has z acceleration 4, which gives 0.4 against a maximum of 10.
audCalcs moving(float speed, std::array<float, 3> vel, float accelSq = 0.0f)
{
    audCalcs c{};
    c.speedSq = speed * speed;
    c.accelSq = accelSq;
    for (int i = 0; i < 3; i++) {
        c.vel[i] = vel[i];
        c.localVel[i] = -vel[i];
        c.accel[i] = 2 * vel[i];
    }
    return c;
}

void settersStoreWhatTheFadeReads()
{
    startProgram("system { audioEnabled 1; }\n"
                 "tnSound a { wave w; splVariation 1 0 0 0 0 0 100 0 0 0 0; pbendVariation 6 1 1 0 0 0 1 1 1 0 0;"
                 " lopassVariation 2 1 1 0 0 0 10 0 0 0 0; }\n");
    kstest::captureStdout([] { configure(); });
    audSound *a = audSound::findSound("a");
    ASSERT_NE(a, nullptr);
    // Keyword index 1 gives mode 4, index 2 gives mode 8, and index 6 gives 0; the two values
    // after the index set local and absolute.
    EXPECT_EQ(a->var[0].mode, 4);
    // A maximum of 100 is stored as 10000, so the scale is 1e-4.
    EXPECT_FLOAT_EQ(a->var[0].maximum[0], 10000.0f); // stored squared
    EXPECT_FLOAT_EQ(a->var[0].scale[0], 1e-4f);
    EXPECT_EQ(a->var[1].mode, 0); // index 6 is off
    EXPECT_EQ(a->var[2].mode, 8);
    EXPECT_EQ(a->var[2].local, 512);
    EXPECT_EQ(a->var[2].absolute, 256);
    float mn[3] = {0, 0, 0}, mx[3] = {0, 0, 50};
    // A direct call replaces the mode and flags: local is cleared, absolute stays set, and a z
    // range of 50 gives a scale of 0.02.
    ksSndLoPassVar(a->snd(), 32 | KSAUDIO_VAR_ABSOLUTE, mn, mx, 0, 0);
    EXPECT_EQ(a->var[2].mode, 32);
    EXPECT_EQ(a->var[2].local, 0);
    EXPECT_EQ(a->var[2].absolute, 256);
    EXPECT_FLOAT_EQ(a->var[2].scale[2], 0.02f);

    // A sound on a moving entity takes its place and its fade at once.
    ksObject *obj = ksNewObj();
    ksAddSnd(obj, a->snd());
    ASSERT_EQ(ksGetNumSnds(obj), 1);
    // The new object is still, so the speed fade is 0 as soon as the sound is attached.
    EXPECT_FLOAT_EQ(tnGetProp(a->snd(), TN_SND_SPL_FADE), 0.0f); // still
}

void randomDriftRepeatsWithItsSeed()
{
    startProgram("system { audioEnabled 1; }\n"
                 "tnSound a { wave w; pbendVariation 5 0 0 0 0 0 0 0 0 0.5 0.1; }\n"
                 "tnSound b { wave w; lopassVariation 5 0 0 0 0 0 0 0 0 0.5 0.0; }\n");
    kstest::captureStdout([] { configure(); });
    s_tnSound *a = tnFindSnd("a"), *b = tnFindSnd("b");
    tnProp(a, TN_SND_PBEND_FADE, 0.5f);
    tnProp(b, TN_SND_LOPASS_FADE, 0.5f);
    // Each run clears nextChange so the first sweep draws a change, resets a's fade to 0.5, and
    // then steps the fake clock by 0.25 s for 20 sweeps.
    auto run = [&] {
        std::vector<float> seen;
        audSound::findSound(a)->var[1].nextChange = 0.0f;
        audSound::findSound(b)->var[2].nextChange = 0.0f;
        tnProp(a, TN_SND_PBEND_FADE, 0.5f);
        for (int i = 0; i < 20; i++) {
            fakeNow() = i * 0.25;
            gAudio->updateAudio();
            seen.push_back(tnGetProp(a, TN_SND_PBEND_FADE));
            // b's final keyword value is 0, so its fade never moves from 0.5.
            EXPECT_FLOAT_EQ(tnGetProp(b, TN_SND_LOPASS_FADE), 0.5f); // amplitude 0
        }
        return seen;
    };
    // Reseeding with 7 before each run must reproduce the same 20 fades.
    srand48(7);
    std::vector<float> first = run();
    srand48(7);
    EXPECT_EQ(run(), first);
    int changes = 0;
    for (size_t i = 1; i < first.size(); i++) {
        // a's final value, 0.1, bounds each step (1e-6 allows float slack), the fade stays in
        // [0,1], and it must change at least once.
        EXPECT_LE(std::fabs(first[i] - first[i - 1]), 0.1f + 1e-6f);
        EXPECT_GE(first[i], 0.0f);
        EXPECT_LE(first[i], 1.0f);
        changes += first[i] != first[i - 1];
    }
    EXPECT_GT(changes, 0);
}
} // namespace

TEST(AudioVariation, FadeFromMotion)
{
    // Worked cases: a speed of 50 gives 2500*1e-4=0.25, and 150 gives 2.25, clamped to 1. Velocity
    // averages the axes with a nonzero range, so x 5/10 and y 10/10 give 0.75. A negative x clamps
    // to 0 unless the absolute flag is set. NaN speed gives 1.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char *what;
        audVariation v;
        audCalcs c;
        float want;
    } cases[] = {
        {"speed, half the maximum", block(4, 0, {0, 0, 0}, {100, 0, 0}), moving(50, {0, 0, 0}), 0.25f},
        {"speed above the maximum", block(4, 0, {0, 0, 0}, {100, 0, 0}), moving(150, {0, 0, 0}), 1.0f},
        {"speed below the minimum", block(4, 0, {10, 0, 0}, {100, 0, 0}), moving(5, {0, 0, 0}), 0.0f},
        {"speed, minimum = maximum", block(4, 0, {7, 0, 0}, {7, 0, 0}), moving(0, {0, 0, 0}), 1.0f},
        {"velocity, every minimum = maximum", block(8, 0, {1, 2, 3}, {1, 2, 3}), moving(0, {5, 5, 5}), 0.0f},
        {"velocity, x only", block(8, 0, {0, 0, 0}, {10, 0, 0}), moving(0, {5, 99, 99}), 0.5f},
        {"velocity, x and y", block(8, 0, {0, 0, 0}, {10, 10, 0}), moving(0, {5, 10, 99}), 0.75f},
        {"velocity, negative x", block(8, 0, {0, 0, 0}, {10, 0, 0}), moving(0, {-5, 0, 0}), 0.0f},
        {"velocity, negative x absolute", block(8, 256, {0, 0, 0}, {10, 0, 0}), moving(0, {-5, 0, 0}), 0.5f},
        {"velocity in the entity's frame", block(8, 512, {0, 0, 0}, {10, 0, 0}), moving(0, {-4, 0, 0}), 0.4f},
        {"acceleration size", block(16, 0, {0, 0, 0}, {10, 0, 0}), moving(0, {0, 0, 0}, 25), 0.25f},
        {"acceleration", block(32, 0, {0, 0, 0}, {0, 0, 10}), moving(0, {0, 0, 2}), 0.4f},
        {"not a number", block(4, 0, {0, 0, 0}, {100, 0, 0}), moving(nan, {0, 0, 0}), 1.0f},
    };
    for (const auto &k : cases) {
        float fade = -1.0f;
        ASSERT_TRUE(audVariationFade(k.v, k.c, &fade)) << k.what;
        EXPECT_FLOAT_EQ(fade, k.want) << k.what;
    }
    float fade = -1.0f;
    // Modes 0 and 64 yield no fade, return false and leave the output at -1.
    EXPECT_FALSE(audVariationFade(block(0, 0, {0, 0, 0}, {1, 1, 1}), moving(1, {1, 1, 1}), &fade));
    EXPECT_FALSE(audVariationFade(block(64, 0, {0, 0, 0}, {1, 1, 1}), moving(1, {1, 1, 1}), &fade));
    EXPECT_EQ(fade, -1.0f);
}

TEST(AudioVariation, SettersStoreWhatTheFadeReads)
{
    // Runs in a fresh program, so the module is configured from scratch.
    EXPECT_TRUE(inFreshProgram(settersStoreWhatTheFadeReads));
}

TEST(AudioVariation, RandomDriftRepeatsWithItsSeed)
{
    EXPECT_TRUE(inFreshProgram(randomDriftRepeatsWithItsSeed));
}
