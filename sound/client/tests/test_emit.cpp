// Emitters: their life cycle, the imaging steps as pure computations, and
// the sound volumes behind the delay model.
#include "tnimage.h"
#include "tntest.h"

#include <cfloat>
#include <cmath>
#include <cstring>

using tntest::child;

namespace {
// An emitter whose last recorded position is `at`, with every switch off
// and the ear at the origin facing +y with SPL range 40-140.
s_tnEmit *placed(float x, float y, float z)
{
    auto *e = static_cast<s_tnEmit *>(tnNewEmit());
    e->lastXyz[0] = x;
    e->lastXyz[1] = y;
    e->lastXyz[2] = z;
    for (auto fn : {_tnAbsorption, _tnAttenuation, _tnDelay, _tnDoppler, _tnPriority, _tnWcMap})
        fn(0);
    const float zero[3] = {0, 0, 0};
    _tnEarXYZHPR(zero, zero);
    _tnEarVel(zero);
    _tnSplMinMax(40, 140);
    _tnSpeedOfSound(330);
    return e;
}

tnEmitImage image(s_tnEmit *e, int *ok = nullptr)
{
    tnEmitImage img = {};
    const int r = _tnImageEmitSteps(e, &img);
    if (ok)
        *ok = r;
    return img;
}
} // namespace

TEST(EmitImaging, PropagationSteps)
{
    child([] {
        tntest::initSys();
        // Absorption: 80 dB heard 1000 units away.
        s_tnEmit *e = placed(0, 1000, 0);
        _tnAbsorption(1);
        tnEmitImage img = image(e);
        EXPECT_NEAR(img.cutoff, 4980.0f, 5.0f);
        EXPECT_NEAR(img.spl, 79.2f, 1e-3);
        // Attenuation, both models.
        const struct {
            int model;
            float distance, spl;
        } rows[] = {{0, 10, 60}, {0, 1, 80}, {0, 0.5f, 80}, {1, 500, 20}, {1, 1000, 0}, {1, 2000, 0}};
        for (const auto &r : rows) {
            e = placed(0, r.distance, 0);
            tnProp(e, 100, static_cast<float>(r.model));
            _tnAttenuation(1);
            _tnSplMinMax(-10, 140);
            EXPECT_NEAR(image(e).spl, r.spl, 1e-3) << r.model << " at " << r.distance;
        }
        // The level within the SPL range: 60 dB in 40-140 is 0.2.
        e = placed(0, 10, 0);
        _tnAttenuation(1);
        EXPECT_NEAR(image(e).level, 0.2f, 1e-6);
        // Positions relative to the ear, mapped into the unit cube.
        _tnAttenuation(0);
        _tnWcMap(1);
        const struct {
            float ahead, y;
        } maps[] = {{5, 0.5f}, {100, 1.0f}};
        for (const auto &m : maps) {
            e = placed(0, m.ahead, 0);
            _tnWcMap(1);
            img = image(e);
            EXPECT_FLOAT_EQ(img.pos[0], 0.0f);
            EXPECT_FLOAT_EQ(img.pos[1], m.y);
        }
        // The ear turned by heading 90 hears a source at -x ahead.
        e = placed(-5, 0, 0);
        const float zero[3] = {0, 0, 0}, turned[3] = {90, 0, 0};
        _tnEarXYZHPR(zero, turned);
        img = image(e);
        EXPECT_NEAR(img.pos[1], 5.0f, 1e-5);
    });
}

TEST(EmitImaging, DopplerPriorityAndGuards)
{
    child([] {
        tntest::initSys();
        // Approaching at 33 units/s with c = 330: 330 / 297.
        s_tnEmit *e = placed(0, 100, 0);
        const float towards[3] = {0, -33, 0};
        tnEmitVel(e, towards);
        _tnDoppler(1);
        EXPECT_NEAR(image(e).pbend, 330.0f / 297.0f, 1e-5);
        // At the speed of sound the factor has no bound: held at 10.
        const float sonic[3] = {0, -330, 0};
        tnEmitVel(e, sonic);
        EXPECT_EQ(image(e).pbend, 1.0f); // zero denominator: factor 1
        const float near[3] = {0, -329.9f, 0};
        tnEmitVel(e, near);
        EXPECT_EQ(image(e).pbend, 10.0f);
        // Keys: truncated L, or L + 1000 with priority.
        e = placed(0, 1, 0);
        tnProp(e, 1, 0.0f);
        _tnSplMinMax(-20, 140);
        _tnAttenuation(1);
        tnProp(e, 100, 1);
        e->spl = 0; // L stays 0 x (999/1000)^2 ...
        EXPECT_EQ(image(e).key, 0);
        _tnPriority(1);
        EXPECT_EQ(image(e).key, 1000);
        // A zero-width SPL range, and absorption at distance 0, stay finite.
        e = placed(0, 0, 0);
        _tnAbsorption(1);
        _tnSplMinMax(80, 80);
        int ok = 0;
        tnEmitImage img = image(e, &ok);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(img.level, 1.0f);
        EXPECT_EQ(img.cutoff, 22050.0f);
        // A position that is not a number gives no output, and one warning.
        e = placed(NAN, 0, 0);
        tntest::Messages m;
        image(e, &ok);
        EXPECT_EQ(ok, 0);
        image(e, &ok);
        EXPECT_EQ(m.warnings().size(), 1u);
    });
}

TEST(EmitImaging, LifeCycle)
{
    child([] {
        tntest::initSys();
        void *wave = tnNewWav();
        tnProp(wave, 1, 44100); // one second at 44100
        auto *e = static_cast<s_tnEmit *>(tnNewEmit());
        tnEmitWav(e, wave);
        const float at[3] = {1, 2, 3};
        tnEmitXYZ(e, at);
        tnTrigEmit(e);
        tnUpdateEmits(10.0);
        EXPECT_EQ(e->flags & (TN_EF_ACTIVE | TN_EF_ON | TN_EF_TRIGGERED), TN_EF_ACTIVE | TN_EF_ON | TN_EF_TRIGGERED);
        float v[3];
        tnGetEmitVel(e, v);
        EXPECT_EQ(v[0], 0.0f); // the first active update
        const float moved[3] = {3, 2, 3};
        tnEmitXYZ(e, moved);
        tnUpdateEmits(10.5);
        tnGetEmitVel(e, v);
        EXPECT_FLOAT_EQ(v[0], 4.0f);
        EXPECT_EQ(e->flags & TN_EF_TRIGGERED, 0);
        tnUpdateEmits(11.5); // the wave has ended: the tail begins
        EXPECT_EQ(e->flags & (TN_EF_ACTIVE | TN_EF_ON), TN_EF_ON);
        tnUpdateEmits(16.4);
        EXPECT_NE(e->flags & TN_EF_ON, 0);
        tnUpdateEmits(16.5);
        EXPECT_EQ(e->flags & TN_EF_ON, 0);
        // A looping wave never ends by itself.
        tnProp(wave, 4, 1);
        tnTrigEmit(e);
        tnUpdateEmits(20);
        tnUpdateEmits(1000);
        EXPECT_NE(e->flags & TN_EF_ACTIVE, 0);
        tnRelEmit(e);
        tnUpdateEmits(1001);
        EXPECT_EQ(e->flags & TN_EF_ACTIVE, 0);
        // Properties out of range are ignored.
        tnProp(e, 2, 11.0f);
        tnProp(e, 3, 30000.0f);
        tnProp(e, 1, -1.0f);
        EXPECT_EQ(tnGetProp(e, 2), 1.0f);
        EXPECT_EQ(tnGetProp(e, 3), 22050.0f);
        EXPECT_EQ(tnGetProp(e, 1), 80.0f);
    });
}

TEST(SoundVolume, StandingEmitterHeardOneSecondLateUntilOneSecondAfter)
{
    child([] {
        tntest::initSys();
        s_tnSndVol *vol = _tnNewSndVol();
        const float src[3] = {0, 0, 0}, ear[3] = {330, 0, 0};
        float d, v[3];
        _tnUpdSndVol(vol, src, 0.0);
        EXPECT_EQ(_tnISectSndVol(vol, ear, 5.0, 330, &d, v), 0); // one position: never
        for (int ms = 100; ms <= 2000; ms += 100)
            _tnUpdSndVol(vol, src, ms / 1000.0);
        EXPECT_EQ(vol->count, 2);
        const struct {
            double t;
            int heard;
        } rows[] = {{0.9, 0}, {1.0, 1}, {2.0, 1}, {2.9, 1}, {3.0, 1}, {3.1, 0}};
        for (const auto &r : rows)
            EXPECT_EQ(_tnISectSndVol(vol, ear, r.t, 330, &d, v), r.heard) << r.t;
        EXPECT_EQ(_tnISectSndVol(vol, ear, 2.0, 330, &d, v), 1);
        EXPECT_FLOAT_EQ(d, 330.0f);
        EXPECT_EQ(_tnDelSndVol(vol), 0);
        EXPECT_EQ(_tnDelSndVol(vol), -1);
    });
}

TEST(SoundVolume, MovingEmitterKeepsTenFixedPositionsAndFindsWhereItsSoundLeft)
{
    child([] {
        tntest::initSys();
        s_tnSndVol *vol = _tnNewSndVol();
        const float ear[3] = {0, 330, 0};
        int countAt1100 = 0, countAt1200 = 0;
        // Along x at 10 units/s, recorded every 0.1 s for 20 s.
        for (int ms = 0; ms <= 20000; ms += 100) {
            const float p[3] = {ms / 100.0f, 0, 0};
            _tnUpdSndVol(vol, p, ms / 1000.0);
            if (ms == 1100)
                countAt1100 = vol->count;
            if (ms == 1200)
                countAt1200 = vol->count;
            ASSERT_LE(vol->count, 10);
        }
        EXPECT_EQ(countAt1100, 2);
        EXPECT_EQ(countAt1200, 3);
        EXPECT_EQ(vol->count, 10);
        // The point found left when its sphere reaches the ear now.
        float d, v[3];
        const double t = 20.0;
        ASSERT_EQ(_tnISectSndVol(vol, ear, t, 330, &d, v), 1);
        const float x = ear[0] - v[0];
        EXPECT_NEAR(ear[1] - v[1], 0.0f, 1e-3);
        const double te = x / 10.0;
        EXPECT_NEAR(d, 330.0 * (t - te), 0.01 * d);
        EXPECT_LT(te, t - 0.9);
    });
}
