// Lights: the position vector and the position, the spot direction, the
// colours and their scaling, properties and copies; what update hands to
// OpenGL, and which lights a channel's context keeps on.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "ksenv.h"
#include "misctest.h"

#include "channel.h"
#include "prlight.h"

#include <GL/gl.h>

#include <cmath>
#include <string>
#include <vector>

using kerntest::captureStdout;

namespace {

struct Vec3 {
    float x, y, z;
};

// Sets the type through the float property interface; the default type is KSLIGHT_SUN.
ksLight *newLight(int type)
{
    ksLight *l = ksNewLight();
    l->setProp(KSLIGHT_TYPE, static_cast<float>(type));
    return l;
}

TEST(Light, PositionVectorAndPosition)
{
    struct Case {
        int type;
        Vec3 given;      // azimuth, elevation, range
        Vec3 stored;     // what getPosVec gives back
        Vec3 position;   // what the positioned base holds
    };
    // Negative azimuths gain whole turns (-90 becomes 270, -720 becomes 0), while 400 stays 400. A
    // negative range is stored as positive. Sun, infinite and moon lights store range 1. The
    // position is (-sin az·cos el, cos az·cos el, sin el)·range. For example, {-90, 30, 50} gives
    // x = 50·cos 30 ≈ 43.30127 and z = 50·sin 30 = 25.
    const Case cases[] = {
        {KSLIGHT_LOCAL, {-90, 30, 50}, {270, 30, 50}, {43.30127f, 0, 25}},
        {KSLIGHT_LOCAL, {0, 0, -7}, {0, 0, 7}, {0, 7, 0}},
        {KSLIGHT_SPOT, {90, 0, 2}, {90, 0, 2}, {-2, 0, 0}},
        {KSLIGHT_SUN, {45, 45, 7}, {45, 45, 1}, {-0.5f, 0.5f, 0.70710678f}},
        {KSLIGHT_INFINITE, {-720, 90, 9}, {0, 90, 1}, {0, 0, 1}},
        {KSLIGHT_MOON, {400, -90, 3}, {400, -90, 1}, {0, 0, -1}},
    };
    for (const Case &c : cases) {
        // Labels each failure with the case's type.
        SCOPED_TRACE(c.type);
        ksLight *l = newLight(c.type);
        ksLightVec(l, c.given.x, c.given.y, c.given.z);
        Vec3 v{}, p{};
        ksGetLightVec(l, &v.x, &v.y, &v.z);
        l->getPos(&p.x, &p.y, &p.z);
        EXPECT_NEAR(v.x, c.stored.x, 1e-4f);
        EXPECT_NEAR(v.y, c.stored.y, 1e-4f);
        EXPECT_NEAR(v.z, c.stored.z, 1e-4f);
        EXPECT_NEAR(p.x, c.position.x, 1e-4f);
        EXPECT_NEAR(p.y, c.position.y, 1e-4f);
        EXPECT_NEAR(p.z, c.position.z, 1e-4f);
        ksDelete(l);
    }
}

TEST(Light, VectorDerivedFromThePositionUntilOneIsStored)
{
    // A new light reports straight up at range 1000, read from its default position.
    ksLight *l = ksNewLight();
    Vec3 v{};
    ksGetLightVec(l, &v.x, &v.y, &v.z);
    EXPECT_FLOAT_EQ(v.x, 0);
    EXPECT_FLOAT_EQ(v.y, 90);
    EXPECT_FLOAT_EQ(v.z, 1000);

    // Derived, not stored: printing it leaves the next position in charge.
    l->setPos(0.0f, 10.0f, 0.0f);
    // The output is thrown away; printing must not store the derived vector, as the next reads
    // show.
    captureStdout([&] { l->print(); });
    l->setPos(-10.0f, 0.0f, 0.0f);
    ksGetLightVec(l, &v.x, &v.y, &v.z);
    // Position (-10, 0, 0) gives azimuth 90, elevation 0 and range 10, matching x = -sin az·range.
    EXPECT_NEAR(v.x, 90, 1e-4f);
    EXPECT_NEAR(v.y, 0, 1e-4f);
    EXPECT_NEAR(v.z, 10, 1e-4f);

    // Once stored, a direct position no longer changes what is reported.
    l->setProp(KSLIGHT_TYPE, KSLIGHT_LOCAL);
    ksLightVec(l, 180, 0, 5);
    l->setPos(1.0f, 2.0f, 3.0f);
    ksGetLightVec(l, &v.x, &v.y, &v.z);
    EXPECT_FLOAT_EQ(v.x, 180);
    EXPECT_FLOAT_EQ(v.z, 5);
    ksDelete(l);
}

TEST(Light, SpotDirection)
{
    ksLight *l = newLight(KSLIGHT_SPOT);
    struct Case {
        float heading, pitch;
        Vec3 dir;
    };
    // Heading 0 and pitch 0 point down -z. Pitch 90 lies along x at heading 0 and along y at
    // heading 90. Pitch 180 points up.
    for (const Case &c : {Case{0, 0, {0, 0, -1}}, Case{0, 90, {1, 0, 0}}, Case{90, 90, {0, 1, 0}},
                          Case{0, 180, {0, 0, 1}}}) {
        ksSpotLightOrient(l, c.heading, c.pitch);
        Vec3 d{};
        ksGetSpotLightDirVec(l, &d.x, &d.y, &d.z);
        EXPECT_NEAR(d.x, c.dir.x, 1e-5f) << c.heading << " " << c.pitch;
        EXPECT_NEAR(d.y, c.dir.y, 1e-5f) << c.heading << " " << c.pitch;
        EXPECT_NEAR(d.z, c.dir.z, 1e-5f) << c.heading << " " << c.pitch;
    }
    // A vector is kept as given; heading and pitch follow the convention
    // of the angles (z = -cos pitch).
    struct VecCase {
        Vec3 v;
        float heading, pitch;
    };
    // For example, {1, 0, -1} gives pitch 45 and {0, -2, 0} gives heading -90. The vector is kept
    // unnormalised, so z = 5 reads back as 5.
    for (const VecCase &c : {VecCase{{0, 0, 5}, 0, 180}, VecCase{{0, 0, -1}, 0, 0}, VecCase{{0, -2, 0}, -90, 90},
                             VecCase{{1, 1, 0}, 45, 90}, VecCase{{1, 0, -1}, 0, 45}}) {
        ksSpotLightDirVec(l, c.v.x, c.v.y, c.v.z);
        float h, p;
        Vec3 d{};
        ksGetSpotLightOrient(l, &h, &p);
        ksGetSpotLightDirVec(l, &d.x, &d.y, &d.z);
        EXPECT_NEAR(h, c.heading, 1e-3f);
        EXPECT_NEAR(p, c.pitch, 1e-3f);
        EXPECT_EQ(d.z, c.v.z);
    }
    ksDelete(l);
}

TEST(Light, ColoursPropertiesAndCopies)
{
    ksLight *l = ksNewLight();
    // The default type is sun.
    EXPECT_EQ(l->getProp(KSLIGHT_TYPE), KSLIGHT_SUN);
    ksLightColor(l, KSLIGHT_AMBIENT, 0.2f, 0.4f, 0.6f);
    ksLightColor(l, KSLIGHT_DIFFUSE, 1, 0.5f, 0);
    // The first factor scales the ambient colour and the second the diffuse: 0.4·0.5 = 0.2 and
    // 1·0.25 = 0.25.
    l->scale(0.5f, 0.25f);
    Vec3 a{}, d{};
    ksGetLightColor(l, KSLIGHT_AMBIENT, &a.x, &a.y, &a.z);
    ksGetLightColor(l, KSLIGHT_DIFFUSE, &d.x, &d.y, &d.z);
    EXPECT_FLOAT_EQ(a.y, 0.2f);
    EXPECT_FLOAT_EQ(d.x, 0.25f);
    // The diffuse y is back to 0.5, so scaling applies to the stored base colours.
    l->scale(1, 1); // from the base colours, not the scaled ones
    ksGetLightColor(l, KSLIGHT_DIFFUSE, &d.x, &d.y, &d.z);
    EXPECT_FLOAT_EQ(d.y, 0.5f);

    std::string out = captureStdout([&] { ksLightColor(l, 2, 9, 9, 9); });
    EXPECT_EQ(out, kerntest::warn("SetColor: Bad type: \"2\""));
    out = captureStdout([&] {
        EXPECT_EQ(l->setProp(2008, 1), -1);
        EXPECT_EQ(l->getProp(2008), KS_NO_VALUE);
    });
    // The setter and the getter both warn with the same text, hence two occurrences.
    EXPECT_EQ(kerntest::occurrences(out, "ksLightProp: Unknown attribute: 2008"), 2);

    // Each property from spot intensity to quadratic attenuation gets its own value t/1000, so the
    // copy comparison below can tell them apart.
    for (int t = KSLIGHT_SPOT_INTENSITY; t <= KSLIGHT_ATTEN_QUADRATIC; t++)
        l->setProp(t, static_cast<float>(t) / 1000.0f);
    l->setProp(KSLIGHT_TWOSIDE, 1);
    l->setName("orig");
    // A light was applied in a channel; its copy never was.
    auto *chan = reinterpret_cast<ksChannel *>(&a);
    l->chanUpdate(chan);
    EXPECT_TRUE(l->appliedIn(chan));
    // Unlike a fog copy, a light copy keeps the name, the properties and the base colours, but not
    // the record of channels it was applied in.
    ksLight *c = ksNewLightCopy(l);
    EXPECT_FALSE(c->appliedIn(chan));
    EXPECT_STREQ(c->getName(), "orig");
    for (int t = KSLIGHT_TYPE; t <= KSLIGHT_ATTEN_QUADRATIC; t++)
        EXPECT_EQ(c->getProp(t), l->getProp(t)) << t;
    ksGetLightColor(c, KSLIGHT_DIFFUSE, &d.x, &d.y, &d.z);
    EXPECT_FLOAT_EQ(d.y, 0.5f);
    EXPECT_EQ(ksFindLight("orig"), l);

    ksColorTable *other = ksNewCTab();
    // Assigning a colour table to a light through the base type is refused with a warning.
    out = captureStdout([&] { *static_cast<ksCommon *>(c) = *other; });
    EXPECT_EQ(out, kerntest::warn("Can't set a light = color table"));
    for (ksCommon *o : std::initializer_list<ksCommon *>{c, l, other})
        ksDelete(o);
}

// ------------------------------------------------------------ OpenGL

struct LightState {
    float pos[4];
    float diffuse[4];
    float ambient[4];
    float cutoff;
    float modelAmbient[4];
    GLboolean on;
};

// Reads light i of the current OpenGL context, together with the global model ambient, which does
// not depend on i.
LightState readLight(int i)
{
    LightState s{};
    const GLenum l = static_cast<GLenum>(GL_LIGHT0 + i);
    glGetLightfv(l, GL_POSITION, s.pos);
    glGetLightfv(l, GL_DIFFUSE, s.diffuse);
    glGetLightfv(l, GL_AMBIENT, s.ambient);
    glGetLightfv(l, GL_SPOT_CUTOFF, &s.cutoff);
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, s.modelAmbient);
    s.on = glIsEnabled(l);
    return s;
}

// Failures counted in the drawing child.
int failures;
// Counts and prints failures; the child's lambda returns the count as the test's result.
void check(bool ok, const char *what)
{
    if (!ok) {
        failures++;
        fprintf(stderr, "failed: %s\n", what);
    }
}

TEST(LightGL, UpdateSendsWhatTheTypeSays)
{
    // Made here so the child and this process agree; drawn in the child.
    ksLight *local = newLight(KSLIGHT_LOCAL);
    ksLightVec(local, 0, 0, 10);
    ksLightColor(local, KSLIGHT_DIFFUSE, 0.5f, 0.25f, 1);
    ksLightColor(local, KSLIGHT_AMBIENT, 0.1f, 0.2f, 0.3f);
    ksLight *sun = ksNewLight();
    ksLightColor(sun, KSLIGHT_AMBIENT, 0.3f, 0.3f, 0.3f);
    ksLight *off = ksNewLight();
    off->setProp(KSLIGHT_STATE, 0);
    const int r = misctest::drawInChild([&](pftest::GLWindow &) {
        failures = 0;
        // With an identity modelview, the GL_POSITION read back equals the position the light
        // sent.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        local->update();
        LightState s = readLight(0);
        check(s.on, "local on");
        // Vector (0, 0, 10) places the light at (0, 10, 0); w = 1 marks a point light.
        check(s.pos[3] == 1.0f && std::fabs(s.pos[1] - 10.0f) < 1e-4f, "local position is a point");
        check(s.diffuse[0] == 0.5f && s.diffuse[2] == 1.0f, "local diffuse");
        check(s.ambient[1] == 0.2f, "local ambient");
        // 180 is OpenGL's cutoff for a light with no cone.
        check(s.cutoff == 180.0f, "a local light has no cone");
        check(s.modelAmbient[2] == 0.3f, "the model ambient is the light's");
        sun->update();
        // The second light updated takes slot 1; the sun is a direction (w = 0) at its default z
        // of 1000.
        s = readLight(1);
        check(s.on, "sun on");
        check(s.pos[3] == 0.0f && s.pos[2] == 1000.0f, "a sun is a direction");
        s = readLight(0);
        // The model ambient is global, so reading it through slot 0 shows the sun's 0.3 replacing
        // the local light's value.
        check(s.modelAmbient[0] == 0.3f, "the last light applied sets the model ambient");
        off->update();
        check(!pfIsLightOn(ksGetPfLight(off)), "a disabled light stays off");
        check(pfIsLightOn(ksGetPfLight(sun)), "others stay on");
        return failures;
    });
    EXPECT_EQ(r, 0);
    for (ksLight *l : {local, sun, off})
        ksDelete(l);
}

TEST(LightGL, AChannelKeepsOnlyTheLightsItsEnvironmentAppliesNow)
{
    ksLight *a = ksNewLight();
    ksLight *b = ksNewLight();
    ksLight *c = ksNewLight();
    auto *chan = reinterpret_cast<ksChannel *>(&a);
    const int r = misctest::drawInChild([&](pftest::GLWindow &) {
        failures = 0;
        // Applied by one environment, then by another holding only c: a
        // light applied there before goes off all the same.
        ksLight *first[2] = {a, b};
        // The channel's environment now applies a and b, so their channel updates leave both on.
        _ksLightsApplying(chan, first, 2);
        a->chanUpdate(chan);
        b->chanUpdate(chan);
        check(pfIsLightOn(ksGetPfLight(a)) && pfIsLightOn(ksGetPfLight(b)), "both on");
        check(!pfIsLightOn(ksGetPfLight(c)), "c never applied");
        ksLight *second[1] = {c};
        // The environment applying in chan now holds only c, so c's channel update turns a and b
        // off.
        _ksLightsApplying(chan, second, 1);
        c->chanUpdate(chan);
        check(!pfIsLightOn(ksGetPfLight(a)) && !pfIsLightOn(ksGetPfLight(b)), "the old lights went off");
        check(pfIsLightOn(ksGetPfLight(c)), "c on");
        // Without an environment applying, lights never applied there go
        // off and the others keep their state.
        _ksLightsApplying(nullptr, nullptr, 0);
        a->update();
        auto *other = reinterpret_cast<ksChannel *>(&b);
        ksLight::disable(other);
        check(!pfIsLightOn(ksGetPfLight(a)) && !pfIsLightOn(ksGetPfLight(c)), "never applied in the other");
        a->update();
        ksLight::disable(chan);
        check(pfIsLightOn(ksGetPfLight(a)), "a was applied in chan");
        return failures;
    });
    EXPECT_EQ(r, 0);
    for (ksLight *l : {a, b, c})
        ksDelete(l);
}

TEST(LightGL, AtMostEightLightsInAChannel)
{
    ksEnv *e = ksNewEnv();
    std::vector<ksLight *> all;
    for (int i = 0; i < 10; i++) {
        all.push_back(ksNewLight());
        ksAddEnvLight(e, all.back());
    }
    // Light 3 is disabled, so 9 of the 10 count and the limit of 8 leaves exactly one surplus.
    all[3]->setProp(KSLIGHT_STATE, 0); // counts for nothing
    ksChannel *a = ksNewChan();
    ksChannel *b = ksNewChan();
    a->setName("left");
    b->setName("right");
    const int r = misctest::drawInChild([&](pftest::GLWindow &) {
        failures = 0;
        const std::string out = captureStdout([&] {
            // The second draw in "left" adds no warning: each channel warns once.
            e->drawUpdate(a);
            e->drawUpdate(a);
            e->drawUpdate(b);
        });
        check(kerntest::occurrences(out, "more than 8 lights for channel \"left\"") == 1, "one warning for left");
        check(kerntest::occurrences(out, "more than 8 lights for channel \"right\"") == 1, "one warning for right");
        int on = 0;
        for (ksLight *l : all)
            on += pfIsLightOn(ksGetPfLight(l)) ? 1 : 0;
        check(on == 8, "eight on");
        check(!pfIsLightOn(ksGetPfLight(all[9])), "the surplus one is off");
        check(!pfIsLightOn(ksGetPfLight(all[3])), "the disabled one is off");
        return failures;
    });
    EXPECT_EQ(r, 0);
    for (ksLight *l : all)
        ksDelete(l);
    // The environment's fog is deleted separately from the environment.
    ksDelete(ksGetEnvFog(e));
    ksDelete(e);
    ksDelete(a);
    ksDelete(b);
}

} // namespace
