// Environments without drawing: the time of day and what it derives,
// colours, properties, lights and effects resolved at configuration, the
// channel fogs of attached channels, copies and the "env" paragraph.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "ksenv.h"

#include "CStrList.h"
#include "channel.h"
#include "kshooks.h"

#include <cmath>

namespace test_env {

using kerntest::captureStdout;

namespace {

struct Rgb {
    float r, g, b;
};

// Preset to -1 so that a component the lookup leaves unwritten stays visible.
Rgb colorOf(ksEnv *e, int kind)
{
    Rgb c{-1, -1, -1};
    ksGetEnvColor(e, kind, &c.r, &c.g, &c.b);
    return c;
}

// An earth model of a given shape, through the loader hooks.
class Earth : public ksCommon {
public:
    // getProp answers KS_DBM_SHAPE with the shape it was built with and 0 for every other token.
    explicit Earth(int s) : ksCommon(KS_DBM_CLASS, nullptr), shape(s) {}
    float getProp(int token) override { return token == KS_DBM_SHAPE ? static_cast<float>(shape) : 0.0f; }
    int shape;
};
// Set to a stack object in each loop pass, so earthModel hands out a pointer that is only valid
// during that pass.
Earth *earth;
// Loader hook that gives the environment its earth model.
ksCommon *earthModel()
{
    return earth;
}

TEST(Env, TimeOfDayScalesColoursAndPlacesSunAndMoon)
{
    ksEnv *e = ksNewEnv();
    ksEnvColor(e, KSENV_SKY, 0.4f, 0.8f, 1.0f);
    ksLight *sun = ksNewLight();
    ksLightVec(sun, 120, 10, 1);
    ksLight *moon = ksNewLight();
    moon->setProp(KSLIGHT_TYPE, KSLIGHT_MOON);
    ksLight *lamp = ksNewLight();
    lamp->setProp(KSLIGHT_TYPE, KSLIGHT_LOCAL);
    ksLightVec(lamp, 10, 20, 30);
    for (ksLight *l : {sun, moon, lamp})
        ksAddEnvLight(e, l);

    struct Case {
        float given, stored;
    };
    // The stored time of day is clamped: 0 and -3 become 0.001, 7 becomes 1, and 0.5 is kept.
    for (const Case &c : {Case{0, 0.001f}, Case{-3, 0.001f}, Case{7, 1}, Case{0.5f, 0.5f}}) {
        e->setProp(KSENV_TOD, c.given);
        EXPECT_FLOAT_EQ(e->getProp(KSENV_TOD), c.stored) << c.given;
    }

    // The saved hooks are put back after the loop so later tests see the loader as it was.
    ksLoaderHooks saved = _ksGetLoaderHooks();
    for (int shape : {0, 1, 3}) {
        SCOPED_TRACE(shape);
        Earth model(shape);
        earth = &model;
        ksLoaderHooks h = saved;
        // With no earth model, setTOD(0.5) puts both sun and moon at elevation 30; with shapes 1
        // and 3 it keeps the elevations set by ksLightVec.
        h.earthModel = shape == 0 ? nullptr : earthModel; // none: a flat earth
        _ksLoaderHooks(&h);
        // Set again each pass because the previous pass's setTOD may have moved both lights.
        ksLightVec(sun, 120, 10, 1);
        ksLightVec(moon, 0, 90, 1);
        // The same time of day twice gives the same values.
        for (int twice = 0; twice < 2; twice++)
            e->setTOD(0.5f);
        const Rgb sky = colorOf(e, KSENV_SKY);
        EXPECT_FLOAT_EQ(sky.g, 0.4f);
        float az, el, rng;
        ksGetLightVec(sun, &az, &el, &rng);
        EXPECT_FLOAT_EQ(az, 120);
        EXPECT_NEAR(el, shape == 0 ? 30.0f : 10.0f, 1e-4f);
        EXPECT_FLOAT_EQ(rng, 1);
        ksGetLightVec(moon, &az, &el, &rng);
        EXPECT_NEAR(el, shape == 0 ? 30.0f : 90.0f, 1e-4f);
        Rgb d{};
        ksGetLightColor(sun, KSLIGHT_DIFFUSE, &d.r, &d.g, &d.b);
        // At time of day 0.5 the sun's diffuse is 0.5 and its ambient 0.2, half the base 0.4 that
        // full daylight restores.
        EXPECT_FLOAT_EQ(d.r, 0.5f);
        ksGetLightColor(sun, KSLIGHT_AMBIENT, &d.r, &d.g, &d.b);
        EXPECT_FLOAT_EQ(d.r, 0.2f);
        ksGetLightColor(lamp, KSLIGHT_DIFFUSE, &d.r, &d.g, &d.b);
        // A local light is left alone by the time of day: its diffuse stays 1 and its elevation
        // 20.
        EXPECT_FLOAT_EQ(d.r, 1.0f) << "a local light keeps its colours";
        ksGetLightVec(lamp, &az, &el, &rng);
        EXPECT_FLOAT_EQ(el, 20);
    }
    _ksLoaderHooks(&saved);
    // The base colours stay: full daylight gives them back.
    e->setTOD(1);
    EXPECT_FLOAT_EQ(colorOf(e, KSENV_SKY).g, 0.8f);
    Rgb d{};
    ksGetLightColor(sun, KSLIGHT_AMBIENT, &d.r, &d.g, &d.b);
    EXPECT_FLOAT_EQ(d.r, 0.4f);
    for (ksCommon *o : std::initializer_list<ksCommon *>{e, sun, moon, lamp})
        ksDelete(o);
}

TEST(Env, ColoursAndProperties)
{
    ksEnv *e = ksNewEnv();
    const Rgb sky = colorOf(e, KSENV_SKY);
    // A new environment's default sky colour.
    EXPECT_FLOAT_EQ(sky.r, 0.45f);
    EXPECT_FLOAT_EQ(sky.g, 0.78f);
    EXPECT_FLOAT_EQ(sky.b, 1.0f);
    ksEnvColor(e, KSENV_VIS, 1, 0, 0);
    float rgba[4];
    // The reset colour follows the sky, not the visibility colour just set to red, and its alpha
    // is 1.
    e->getResetColor(rgba);
    EXPECT_FLOAT_EQ(rgba[0], 0.45f) << "the reset colour is the sky's";
    EXPECT_FLOAT_EQ(rgba[3], 1.0f);

    Rgb c{7, 7, 7};
    std::string out = captureStdout([&] {
        // Colour kind 2 is unknown: both calls print a note and c keeps its preset 7.
        ksEnvColor(e, 2, 0, 0, 0);
        ksGetEnvColor(e, 2, &c.r, &c.g, &c.b);
    });
    EXPECT_EQ(out, kerntest::note("ksEnvColor: Unknown color type: 2") +
                       kerntest::note("ksGetEnvColor: Unknown color type: 2"));
    EXPECT_EQ(c.r, 7) << "nothing written";

    // Visibility range and the fog model reach the environment's fog.
    ksFog *fog = ksGetEnvFog(e);
    ASSERT_NE(fog, nullptr);
    EXPECT_STREQ(fog->getName(), "envfog");
    EXPECT_EQ(fog->getProp(KSFOG_TYPE), KSFOG_PIXEL);
    EXPECT_EQ(fog->getProp(KSFOG_FUNCTION), KSFOG_EXP2);
    EXPECT_EQ(fog->getProp(KSFOG_NEAR), 1.0f);
    EXPECT_EQ(fog->getProp(KSFOG_FAR), 20000.0f);
    const struct {
        int env, fog;
        float v;
    } props[] = {{KSENV_NEAR, KSFOG_NEAR, 5},
                 {KSENV_FAR, KSFOG_FAR, 500},
                 {KSENV_FOG_TYPE, KSFOG_TYPE, 0},
                 {KSENV_FOG_FUNCTION, KSFOG_FUNCTION, 1}};
    // Each environment property is forwarded to the matching fog property, and the set returns 0.
    for (const auto &p : props) {
        EXPECT_EQ(e->setProp(p.env, p.v), 0);
        EXPECT_EQ(e->getProp(p.env), p.v);
        EXPECT_EQ(fog->getProp(p.fog), p.v);
    }
    // Any nonzero state is stored as 1.
    e->setProp(KSENV_STATE, 0.2f);
    EXPECT_EQ(e->getProp(KSENV_STATE), 1.0f);
    e->setProp(KSENV_STATE, 0);
    EXPECT_EQ(e->getEnabled(), 0);
    out = captureStdout([&] {
        // An unknown property returns -3 on set and KS_NO_VALUE on get, each with a note.
        EXPECT_EQ(e->setProp(2006, 1), -3);
        EXPECT_EQ(e->getProp(2006), KS_NO_VALUE);
    });
    EXPECT_EQ(out, kerntest::note("ksEnvProp: Unknown property: 2006") +
                       kerntest::note("ksGetEnvProp: Unknown property: 2006"));
    // With no lights added, every index, valid-looking or not, gives null.
    for (int bad : {-1, 0, 1})
        EXPECT_EQ(e->getLight(bad), nullptr);
    EXPECT_EQ(ksRemEnvLight(e, nullptr), -3);
    ksDelete(e);
    // The environment's fog is deleted on its own; deleting the environment leaves it in place.
    ksDelete(fog);
}

TEST(Env, ChannelsKeepTheirFogAndCountAttachments)
{
    ksEnv *e = ksNewEnv();
    e->setName("valley");
    ksFog *envFog = ksGetEnvFog(e);
    envFog->setRampVal(0, 10, 0.5f);
    ksChannel *a = ksNewChan();
    ksChannel *b = ksNewChan();
    const int before = ksGetNumFog();
    // Two adds and one remove leave channel a attached once, and each channel gets a single
    // channel fog, so the fog count rises by 2, not 3.
    e->add(a);
    e->add(a);
    e->add(b);
    e->remove(a);
    EXPECT_EQ(e->getNumAttached(a), 1);
    EXPECT_EQ(e->getNumAttached(b), 1);
    EXPECT_EQ(ksGetNumFog(), before + 2) << "one channel fog per channel";
    ksFog *fa = e->getChanFog(a);
    ASSERT_NE(fa, nullptr);
    // The channel fog takes the environment's name and copies the environment fog, ramp included,
    // at the first attach.
    EXPECT_STREQ(fa->getName(), "valley");
    EXPECT_EQ(ksGetFogNumRamp(fa), 1) << "copied at the first attach";
    // Type and function stay as copied; range and colour follow.
    e->setProp(KSENV_FOG_FUNCTION, KSFOG_LINEAR);
    e->setProp(KSENV_FAR, 300);
    ksEnvColor(e, KSENV_VIS, 0, 1, 0);
    // appUpdate carries range and visibility colour to the channel fog, but not the function,
    // which stays EXP2.
    e->appUpdate(a, nullptr);
    EXPECT_EQ(fa->getProp(KSFOG_FUNCTION), KSFOG_EXP2);
    EXPECT_EQ(fa->getProp(KSFOG_FAR), 300.0f);
    Rgb c{};
    ksGetFogColor(fa, &c.r, &c.g, &c.b);
    EXPECT_EQ(c.g, 1.0f);
    // A channel seen first by the update is attached by it.
    ksChannel *late = ksNewChan();
    // An unattached channel passed to appUpdate gets attached, with a count of 1.
    e->appUpdate(late, nullptr);
    EXPECT_EQ(e->getNumAttached(late), 1);
    // The channel fogs go with the environment; its own fog stays.
    ksDelete(e);
    EXPECT_EQ(ksGetNumFog(), before);
    EXPECT_GE(ksGetNumFog(), 1);
    ksDelete(envFog);
    for (ksChannel *c : {a, b, late})
        ksDelete(c);
}

TEST(Env, ConfigurationResolvesNamesOnce)
{
    ksLight *sun = ksNewLight();
    sun->setName("noon");
    // "day" names three lights, one of which does not exist, and an effect "haze" that is never
    // defined; its tod is 2.5.
    kstest::TextFile adf("light \"noon2\" { type 1; posvec -90 30 50; ambient 0.1 0.2 0.3; attn 1 0.5 0.25;\n"
                         "  spotcone 2 30; twoside on; state 1; }\n"
                         "env \"day\" { lightsrc \"noon\"; lightsrc \"noon2\"; lightsrc \"nowhere\";\n"
                         "  envfxname \"haze\"; skycolor 0.2 0.4 0.6; viscolor 1 0 0; visrng 2 200;\n"
                         "  fogstate on; vistype 0; visfunc 0; rampval 10 0.1; rampval 20 0.2; tod 2.5; }\n"
                         "env \"night\" { state off; }\n");
    ASSERT_EQ(ksAddScanFile(adf.path()), 0);
    ASSERT_EQ(ksDoScan(nullptr), 0);
    ksCloseScan();
    ksEnv *day = ksFindEnv("day");
    ksEnv *night = ksFindEnv("night");
    ksLight *noon2 = ksFindLight("noon2");
    ASSERT_NE(day, nullptr);
    ASSERT_NE(night, nullptr);
    ASSERT_NE(noon2, nullptr);
    // The time of day is kept at 2.5 until configure clamps it to 1.
    EXPECT_FLOAT_EQ(day->getTOD(), 2.5f) << "stored as read";
    EXPECT_EQ(night->getEnabled(), 0);
    EXPECT_EQ(noon2->getType(), KSLIGHT_LOCAL);
    EXPECT_EQ(noon2->getProp(KSLIGHT_ATTEN_LINEAR), 0.5f);
    EXPECT_EQ(noon2->getProp(KSLIGHT_SPOT_SPREAD), 30.0f);
    EXPECT_EQ(noon2->getProp(KSLIGHT_TWOSIDE), 1.0f);
    float x, y, z;
    noon2->getPos(&x, &y, &z);
    // Range 50 at elevation 30 gives 50 · cos 30° = 43.30127, all of it on x.
    EXPECT_NEAR(x, 43.30127f, 1e-4f);
    ksFog *fog = ksGetEnvFog(day);
    EXPECT_EQ(fog->getProp(KSFOG_STATE), 1.0f);
    EXPECT_EQ(fog->getProp(KSFOG_TYPE), 0.0f);
    EXPECT_EQ(ksGetFogNumRamp(fog), 2);
    EXPECT_EQ(day->getProp(KSENV_FAR), 200.0f);
    // visrng sets the environment's far value to 200, while the environment's fog keeps its 20000.
    EXPECT_EQ(fog->getProp(KSFOG_FAR), 20000.0f) << "visrng leaves the fog alone";

    std::string out;
    {
        // Info level lets the "Adding" and "Configuring" messages into the captured output.
        kerntest::NotifyLevel level(KS_NFY_INFO);
        out = captureStdout([&] {
            // Configuring twice repeats every warning and message (2 of each), yet each light is
            // added once: noon, made by ksNewLight and found by name, and noon2.
            day->configure();
            day->configure();
            night->configure();
        });
    }
    EXPECT_FLOAT_EQ(day->getTOD(), 1.0f);
    EXPECT_FLOAT_EQ(colorOf(day, KSENV_SKY).g, 0.4f);
    ASSERT_EQ(ksGetEnvNumLight(day), 2) << "each light once";
    // A light added by hand stays through another configuration.
    ksLight *extra = ksNewLight();
    // A light added by hand goes to index 0 and survives reconfiguration; once deleted it leaves
    // the list, so noon is back at 0.
    ksAddEnvLight(day, extra);
    captureStdout([&] { day->configure(); });
    ASSERT_EQ(ksGetEnvNumLight(day), 3);
    EXPECT_EQ(ksGetEnvLight(day, 0), extra);
    ksDelete(extra);
    EXPECT_EQ(ksGetEnvLight(day, 0), sun);
    EXPECT_EQ(ksGetEnvLight(day, 1), noon2);
    EXPECT_EQ(kerntest::occurrences(
                  out, "ksConfigEnv: Can't find light source descriptor \"nowhere\" for Env \"day\""),
              2);
    EXPECT_EQ(kerntest::occurrences(out, "ksConfigEnv: Can't find env fx descriptor \"haze\" for Env \"day\""), 2);
    EXPECT_EQ(kerntest::occurrences(out, "Adding \"noon\" light source descriptor to environment"), 2);
    EXPECT_NE(out.find("ksConfigEnv: No light model defined for env: \"night\""), std::string::npos);
    EXPECT_NE(out.find("Configuring environment \"day\" "), std::string::npos);
    // Night names no lights, so configure gives it one default sun light, and configuring again
    // adds no second one.
    ASSERT_EQ(ksGetEnvNumLight(night), 1);
    ksLight *dflt = ksGetEnvLight(night, 0);
    EXPECT_STREQ(dflt->getName(), "_lghtdefault");
    EXPECT_EQ(dflt->getType(), KSLIGHT_SUN);
    captureStdout([&] { night->configure(); });
    EXPECT_EQ(ksGetEnvNumLight(night), 1) << "one default light";

    // A copy lists the same lights and takes the fog's settings into its
    // own fog; a deleted light leaves every environment.
    ksEnv *copy = ksNewEnvCopy(day);
    EXPECT_STREQ(copy->getName(), "day");
    EXPECT_EQ(ksGetEnvNumLight(copy), 2);
    EXPECT_NE(ksGetEnvFog(copy), fog);
    EXPECT_EQ(ksGetFogNumRamp(ksGetEnvFog(copy)), 2);
    EXPECT_EQ(copy->getProp(KSENV_FAR), 200.0f);
    // Deleting a light removes it from the original and from the copy alike.
    ksDelete(noon2);
    EXPECT_EQ(ksGetEnvNumLight(day), 1);
    EXPECT_EQ(ksGetEnvNumLight(copy), 1);
    // Assigning a light to an environment only prints a warning.
    out = captureStdout([&] { *static_cast<ksCommon *>(copy) = *sun; });
    EXPECT_EQ(out, kerntest::warn("Can't set a environment = light"));

    // What a printout shows, without the addresses.
    out = captureStdout([&] { day->print(); });
    // Only the text before each address is matched, since the "0x" values differ from run to run.
    EXPECT_NE(out.find("\tTime of Day Scaler        :  1 \n "), std::string::npos) << out;
    EXPECT_NE(out.find("\tFog Model Name            :  \"envfog\": 0x"), std::string::npos) << out;
    EXPECT_NE(out.find("\t  Light Source Name       :  \"noon\": 0x"), std::string::npos) << out;
    for (ksCommon *o : std::initializer_list<ksCommon *>{ksGetEnvFog(copy), copy, fog, day, night, dflt, sun})
        ksDelete(o);
}

// Stand-in effects: a type and colours the environment reads and writes
// through the effect hooks.
struct Fx : ksCommon {
    // top and skirt start at zero so that writes through the hooks show.
    Fx(int t, float r) : ksCommon(KS_ENVFX_CLASS, nullptr), type(t), reset{r, r, r, 1}, color{r, r, r, 1} {}
    int type;
    float reset[4], color[4], top[4] = {}, skirt[4] = {};
};

TEST(Env, EffectsThroughTheirHooks)
{
    // The effect hooks are replaced for this test and restored at its end.
    const ksEnvfxHooks saved = _ksGetEnvfxHooks();
    ksEnvfxHooks h{};
    h.type = [](ksCommon *fx) { return static_cast<Fx *>(fx)->type; };
    h.getResetColor = [](ksCommon *fx, float c[4]) { std::copy_n(static_cast<Fx *>(fx)->reset, 4, c); };
    h.getColor = [](ksCommon *fx, float c[4]) { std::copy_n(static_cast<Fx *>(fx)->color, 4, c); };
    h.setColor = [](ksCommon *fx, const float c[4]) { std::copy_n(c, 4, static_cast<Fx *>(fx)->color); };
    h.setTopColor = [](ksCommon *fx, const float c[4]) { std::copy_n(c, 4, static_cast<Fx *>(fx)->top); };
    h.setSkirtColor = [](ksCommon *fx, const float c[4]) { std::copy_n(c, 4, static_cast<Fx *>(fx)->skirt); };
    _ksEnvfxHooks(&h);
    ksEnv *e = ksNewEnv();
    Fx cloud(KSENVFX_CLOUD, 0.8f), ground(KSENVFX_GROUNDFOG, 0.6f), ground2(KSENVFX_GROUNDFOG, 0.4f),
        storm(KSENVFX_STORM, 0.2f);
    // Adding duplicates counts all 6 entries, but only one cloud; both storm entries count, and
    // the later ground fog is the one applied.
    for (Fx *fx : {&cloud, &cloud, &ground, &ground2, &storm, &storm})
        ksAddEnvEnvfx(e, fx);
    EXPECT_EQ(ksGetEnvNumEnvfx(e), 6);
    EXPECT_EQ(e->getNumCloud(), 1);
    EXPECT_EQ(e->getNumStorm(), 2);
    EXPECT_EQ(e->getGroundFog(), &ground2) << "the later ground fog is applied";
    EXPECT_EQ(e->getCloud(1), nullptr);

    // At time of day 0.5 the colours come from the reset colour: cloud 0.8 × 0.5 = 0.4, storm 0.2
    // × 0.5 = 0.1, applied ground fog 0.4 × 0.5 = 0.2, and the unapplied one keeps 0.6.
    for (int twice = 0; twice < 2; twice++)
        e->setTOD(0.5f);
    EXPECT_FLOAT_EQ(cloud.top[0], 0.4f) << "from the reset colour, not compounded";
    EXPECT_FLOAT_EQ(cloud.top[3], 1.0f);
    EXPECT_FLOAT_EQ(cloud.skirt[1], 0.39f);
    EXPECT_FLOAT_EQ(cloud.color[0], 0.4f);
    EXPECT_FLOAT_EQ(ground2.color[0], 0.2f);
    EXPECT_FLOAT_EQ(ground.color[0], 0.6f) << "no longer applied";
    EXPECT_FLOAT_EQ(storm.color[0], 0.1f);

    // Removing the applied ground fog leaves none applied rather than going back to the earlier
    // one; removing it again returns -3.
    EXPECT_EQ(ksRemEnvEnvfx(e, &ground2), 0);
    EXPECT_EQ(e->getGroundFog(), nullptr);
    EXPECT_EQ(ksRemEnvEnvfx(e, &ground2), -3);
    // One removal of the cloud drops the cloud count to 0 and the total from 5 to 4.
    EXPECT_EQ(ksRemEnvEnvfx(e, &cloud), 0);
    EXPECT_EQ(e->getNumCloud(), 0);
    EXPECT_EQ(ksGetEnvNumEnvfx(e), 4);
    // The environment's fog is deleted by hand, as in the tests above.
    ksDelete(ksGetEnvFog(e));
    ksDelete(e);
    _ksEnvfxHooks(&saved);
}

} // namespace

} // namespace test_env
