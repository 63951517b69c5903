// Lights and the light model: parameters, the GL lights handed out per
// pfState, compiled lists and their being specified again after matrix changes,
// recording, and lit pixels.
#include "prstate.h"

#include "dlcommands.h"
#include "dlist.h"
#include "glquery.h"
#include "gltrace.h"
#include "list.h"
#include "notify.h"
#include "pftest.h"
#include "prmem.h"
#include "stateglob.h"
#include "statetest.h"

#include <GL/gl.h>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using pftest::geti;

using Strings = std::vector<std::string>;
using Lt = std::unique_ptr<pfLight>;
using LModel = std::unique_ptr<pfLightModel>;
using Color = std::array<float, 4>;

// A fresh light whose diffuse colour is set when it is created. It is empty when pfNewLight fails,
// so callers test it or assert on it.
Lt newLight(float r = 1, float g = 1, float b = 1)
{
    Lt lt(pfNewLight(nullptr));
    if (lt)
        pfLightColor(lt.get(), PFLT_DIFFUSE, r, g, b);
    return lt;
}

// Reads one GL light parameter. Single-valued parameters fill only c[0], and the rest stay zero.
Color glLight(GLenum light, GLenum pname)
{
    Color c{};
    glGetLightfv(light, pname, c.data());
    return c;
}

// A copy of the current pfState's on-lights, indexed by GL light number. Empty entries are
// nullptr.
std::array<pfLight *, 8> globalLights(void)
{
    std::array<pfLight *, 8> a{};
    for (int i = 0; i < 8; i++)
        a[i] = pfCurGState->lights[i];
    return a;
}

// The per-name-space record of which light last owned each GL light. A light keeps its slot after
// it is turned off.
std::array<pfLight *, 8> nameSlots(void)
{
    std::array<pfLight *, 8> a{};
    for (int i = 0; i < 8; i++)
        a[i] = pfCurGLNames->lightSlots[i];
    return a;
}

// True when the current state's local-lighting flag is set by a local light or a local-viewer
// light model.
bool localLighting(void)
{
    return (pfCurGState->flags & PFSTATE_FLAG_LOCALLIGHT) != 0;
}

// ------------------------------------------------------------ the objects

TEST(LightData, LightParametersAndTheirCounter)
{
    // A new light starts with black ambient, the position (0, 0, 1, 0), a spot exponent of 0, a
    // cutoff of 180 (no spot) and changeCount 1.
    Lt lt(pfNewLight(nullptr));
    ASSERT_TRUE(lt);
    EXPECT_TRUE(lt->isOfType(pfGetLightClassType()));
    EXPECT_GE(lt->getGLHandle(), 2048);
    float v[4];
    pfGetLightColor(lt.get(), PFLT_AMBIENT, &v[0], &v[1], &v[2]);
    EXPECT_EQ((Color{v[0], v[1], v[2], 0}), (Color{0, 0, 0, 0}));
    pfGetLightPos(lt.get(), &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ((Color{v[0], v[1], v[2], v[3]}), (Color{0, 0, 1, 0}));
    pfGetSpotLightCone(lt.get(), &v[0], &v[1]);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 180.0f);
    EXPECT_EQ(lt->changeCount, 1);

    struct Case {
        const char *what;
        std::function<void()> set;
        std::function<Color()> get;
        Color want;
        Strings messages;
    };
    pfLight *l = lt.get();
    // Each setter raises changeCount by exactly one, even when it only warns about a bad token.
    // The obsolete ambient calls print info notes, and other messages are warnings.
    const Case cases[] = {
        {"diffuse", [l] { pfLightColor(l, PFLT_DIFFUSE, 0.1f, 0.2f, 0.3f); },
         [l] { Color c{}; pfGetLightColor(l, PFLT_DIFFUSE, &c[0], &c[1], &c[2]); return c; }, {0.1f, 0.2f, 0.3f, 0}, {}},
        {"specular", [l] { pfLightColor(l, PFLT_SPECULAR, 0.4f, 0.5f, 0.6f); },
         [l] { Color c{}; pfGetLightColor(l, PFLT_SPECULAR, &c[0], &c[1], &c[2]); return c; }, {0.4f, 0.5f, 0.6f, 0}, {}},
        {"position", [l] { pfLightPos(l, 1, 2, 3, 1); },
         [l] { Color c{}; pfGetLightPos(l, &c[0], &c[1], &c[2], &c[3]); return c; }, {1, 2, 3, 1}, {}},
        {"attenuation", [l] { pfLightAtten(l, 1, 0.5f, 0.25f); },
         [l] { Color c{}; pfGetLightAtten(l, &c[0], &c[1], &c[2]); return c; }, {1, 0.5f, 0.25f, 0}, {}},
        {"spot direction", [l] { pfSpotLightDir(l, 0, -1, 0); },
         [l] { Color c{}; pfGetSpotLightDir(l, &c[0], &c[1], &c[2]); return c; }, {0, -1, 0, 0}, {}},
        {"spot cone", [l] { pfSpotLightCone(l, 2, 45); },
         [l] { Color c{}; pfGetSpotLightCone(l, &c[0], &c[1]); return c; }, {2, 45, 0, 0}, {}},
        {"unknown colour still counts", [l] { pfLightColor(l, 0x1600, 1, 1, 1); },
         [l] { Color c{}; pfGetLightColor(l, PFLT_DIFFUSE, &c[0], &c[1], &c[2]); return c; }, {0.1f, 0.2f, 0.3f, 0},
         {"pfLightColor() Unknown color token 5632.\n"}},
        {"obsolete ambient", [l] { pfLightAmbient(l, 0.7f, 0.8f, 0.9f); },
         [l] { Color c{}; pfGetLightAmbient(l, &c[0], &c[1], &c[2]); return c; }, {0.7f, 0.8f, 0.9f, 0},
         {"pfLightAmbient() is obsolete -- use pfLightColor(lt, PFLT_AMBIENT, r, g, b)",
          "pfGetLightAmbient() is obsolete -- use pfGetLightColor(lt, PFLT_AMBIENT, r, g, b)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int before = lt->changeCount;
        pftest::NotifyCapture cap;
        c.set();
        EXPECT_EQ(lt->changeCount, before + 1);
        EXPECT_EQ(c.get(), c.want);
        EXPECT_EQ(cap.texts(), c.messages);
        for (const auto &m : cap.messages())
            EXPECT_EQ(m.severity, m.text.find("obsolete") != std::string::npos ? PFNFY_INFO : PFNFY_WARN);
    }

    // A getter given an unknown token writes nothing, so the -1 survives, and it warns with the
    // token's number.
    pftest::NotifyCapture cap;
    v[0] = -1;
    pfGetLightColor(l, 0x1600, &v[0], &v[0], &v[0]);
    EXPECT_EQ(v[0], -1.0f);
    EXPECT_EQ(cap.texts(), Strings{"pfGetLightColor() Unknown color token 5632.\n"});
}

TEST(LightData, LightModelParameters)
{
    LModel lm(pfNewLModel(nullptr));
    ASSERT_TRUE(lm);
    EXPECT_TRUE(lm->isOfType(pfGetLModelClassType()));
    EXPECT_EQ(pfGetLModelLocal(lm.get()), 0);
    EXPECT_EQ(pfGetLModelTwoSide(lm.get()), 0);
    float v[3];
    pfGetLModelAmbient(lm.get(), &v[0], &v[1], &v[2]);
    EXPECT_EQ((Color{v[0], v[1], v[2], 0}), (Color{0.2f, 0.2f, 0.2f, 0}));
    pfGetLModelAtten(lm.get(), &v[0], &v[1], &v[2]);
    EXPECT_EQ((Color{v[0], v[1], v[2], 0}), (Color{1, 0, 0, 0}));

    pfLModelLocal(lm.get(), 1);
    pfLModelTwoSide(lm.get(), 1);
    pfLModelAmbient(lm.get(), 0.1f, 0.2f, 0.3f);
    pfLModelAtten(lm.get(), 2, 3, 4);
    // The model starts at 1, and each of the four setters adds one.
    EXPECT_EQ(lm->changeCount, 5);
    EXPECT_EQ(pfGetLModelLocal(lm.get()), 1);
    EXPECT_EQ(pfGetLModelTwoSide(lm.get()), 1);
    pfGetLModelAtten(lm.get(), &v[0], &v[1], &v[2]);
    EXPECT_EQ((Color{v[0], v[1], v[2], 0}), (Color{2, 3, 4, 0}));

    // Copies carry every parameter and count as a change; equal ones are
    // left alone.
    LModel other(pfNewLModel(nullptr));
    EXPECT_NE(other->compare(lm.get()), 0);
    // A copy that changes the model returns 1 and raises the counter from 1 to 2. Copying an equal
    // model also returns 1 but leaves the counter alone.
    EXPECT_EQ(other->copy(lm.get()), 1);
    EXPECT_EQ(other->compare(lm.get()), 0);
    EXPECT_EQ(other->changeCount, 2);
    EXPECT_EQ(other->copy(lm.get()), 1);
    EXPECT_EQ(other->changeCount, 2);

    Lt a(pfNewLight(nullptr)), b(pfNewLight(nullptr));
    pfSpotLightCone(b.get(), 0, 90);
    // Only b's cone differs, and b compares below a. After a copies b, a's counter goes from 1 to
    // 2.
    EXPECT_LT(b->compare(a.get()), 0);
    EXPECT_EQ(a->copy(b.get()), 1);
    EXPECT_EQ(a->compare(b.get()), 0);
    EXPECT_EQ(a->changeCount, 2);

    // The light prints with no prefix. The model's line starts with "> ", so it follows a newline
    // in the combined stderr.
    std::string out = pftest::captureStderr([&] {
        a->print(0, 0, nullptr, nullptr);
        lm->print(0, 0, "> ", nullptr);
    });
    EXPECT_EQ(out.rfind("pfLight: 0x", 0), 0u) << out;
    EXPECT_NE(out.find("\n> pfLightModel: 0x"), std::string::npos) << out;
}

TEST(LightData, NullObjectsAreReportedByEveryFlatCall)
{
    struct Case {
        const char *message;
        std::function<bool()> call; // true when the neutral result came back
    };
    // Wraps a call that returns nothing so that success means "the call came back". Getters that
    // return a value must give -1 instead.
    auto done = [](std::function<void()> f) { return [f] { f(); return true; }; };
    float x = -1;
    const Case cases[] = {
        {"pfLightColor() NULL pfLight*.", done([] { pfLightColor(nullptr, PFLT_DIFFUSE, 1, 1, 1); })},
        {"pfGetLightColor() NULL pfLight*.", done([&x] { pfGetLightColor(nullptr, PFLT_DIFFUSE, &x, &x, &x); })},
        {"pfLightAmbient() NULL pfLight*.", done([] { pfLightAmbient(nullptr, 1, 1, 1); })},
        {"pfGetLightAmbient() NULL pfLight*.", done([&x] { pfGetLightAmbient(nullptr, &x, &x, &x); })},
        {"pfLightPos() NULL pfLight*.", done([] { pfLightPos(nullptr, 0, 0, 1, 0); })},
        {"pfGetLightPos() NULL pfLight*.", done([&x] { pfGetLightPos(nullptr, &x, &x, &x, &x); })},
        {"pfLightAtten() NULL pfLight*.", done([] { pfLightAtten(nullptr, 1, 0, 0); })},
        {"pfGetLightAtten() NULL pfLight*.", done([&x] { pfGetLightAtten(nullptr, &x, &x, &x); })},
        {"pfSpotLightDir() NULL pfLight*.", done([] { pfSpotLightDir(nullptr, 0, 0, -1); })},
        {"pfGetSpotLightDir() NULL pfLight*.", done([&x] { pfGetSpotLightDir(nullptr, &x, &x, &x); })},
        {"pfSpotLightCone() NULL pfLight*.", done([] { pfSpotLightCone(nullptr, 0, 180); })},
        {"pfGetSpotLightCone() NULL pfLight*.", done([&x] { pfGetSpotLightCone(nullptr, &x, &x); })},
        {"pfLightOn() NULL pfLight*.", done([] { pfLightOn(nullptr); })},
        {"pfLightOff() NULL pfLight*.", done([] { pfLightOff(nullptr); })},
        {"pfIsLightOn() NULL pfLight*.", [] { return pfIsLightOn(nullptr) == -1; }},
        {"pfLModelLocal() NULL pfLightModel*.", done([] { pfLModelLocal(nullptr, 1); })},
        {"pfGetLModelLocal() NULL pfLightModel*.", [] { return pfGetLModelLocal(nullptr) == -1; }},
        {"pfLModelTwoSide() NULL pfLightModel*.", done([] { pfLModelTwoSide(nullptr, 1); })},
        {"pfGetLModelTwoSide() NULL pfLightModel*.", [] { return pfGetLModelTwoSide(nullptr) == -1; }},
        {"pfLModelAmbient() NULL pfLightModel*.", done([] { pfLModelAmbient(nullptr, 1, 1, 1); })},
        {"pfGetLModelAmbient() NULL pfLightModel*.", done([&x] { pfGetLModelAmbient(nullptr, &x, &x, &x); })},
        {"pfLModelAtten() NULL pfLightModel*.", done([] { pfLModelAtten(nullptr, 1, 0, 0); })},
        {"pfGetLModelAtten() NULL pfLightModel*.", done([&x] { pfGetLModelAtten(nullptr, &x, &x, &x); })},
        {"pfApplyLModel() NULL pfLightModel*.", done([] { pfApplyLModel(nullptr); })},
    };
    for (const Case &c : cases) {
        pftest::NotifyCapture cap;
        EXPECT_TRUE(c.call()) << c.message;
        ASSERT_EQ(cap.count(), 1u) << c.message;
        EXPECT_EQ(cap.messages()[0].text, c.message);
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    }
    // None of the null-object getters wrote to x.
    EXPECT_EQ(x, -1.0f);
}

// ------------------------------------------------------------------- GL

class LightGL : public pftest::GLStateTest {
protected:
    // Identity matrices make GL store light positions exactly as set, since GL transforms them
    // when they are specified.
    void SetUp() override
    {
        GLStateTest::SetUp();
        if (HasFatalFailure())
            return;
        identityMatrices();
    }
};

TEST_F(LightGL, FirstLightTakesLightZeroAndKeepsItsList)
{
    Lt a = newLight(0.5f, 0.25f, 1);
    pfLightColor(a.get(), PFLT_SPECULAR, 0.1f, 0.2f, 0.3f);
    pfLightPos(a.get(), 1, 2, 3, 1);
    pfSpotLightDir(a.get(), 0, -1, 0);
    pfSpotLightCone(a.get(), 4, 30);
    pfLightAtten(a.get(), 2, 0.5f, 0.25f);

    int counter = a->changeCount;
    pftest::GLTrace trace;
    // Turning on the first light compiles its list for GL light 0 once and calls that list. The
    // three-component colours read back from GL with alpha 1.
    pfLightOn(a.get());
    // Its list is made for GL light 0, so it counts as a change.
    EXPECT_EQ(a->changeCount, counter + 1);
    EXPECT_EQ(trace.count("glNewList"), 1);
    EXPECT_EQ(trace.count("glCallList"), 1);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_EQ(glLight(GL_LIGHT0, GL_AMBIENT), (Color{0, 0, 0, 1}));
    EXPECT_EQ(glLight(GL_LIGHT0, GL_DIFFUSE), (Color{0.5f, 0.25f, 1, 1}));
    EXPECT_EQ(glLight(GL_LIGHT0, GL_SPECULAR), (Color{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(glLight(GL_LIGHT0, GL_POSITION), (Color{1, 2, 3, 1}));
    Color spot = glLight(GL_LIGHT0, GL_SPOT_DIRECTION);
    EXPECT_EQ((Color{spot[0], spot[1], spot[2], 0}), (Color{0, -1, 0, 0}));
    EXPECT_EQ(glLight(GL_LIGHT0, GL_SPOT_EXPONENT)[0], 4.0f);
    EXPECT_EQ(glLight(GL_LIGHT0, GL_SPOT_CUTOFF)[0], 30.0f);
    EXPECT_EQ(glLight(GL_LIGHT0, GL_CONSTANT_ATTENUATION)[0], 2.0f);
    EXPECT_EQ(glLight(GL_LIGHT0, GL_LINEAR_ATTENUATION)[0], 0.5f);
    EXPECT_EQ(glLight(GL_LIGHT0, GL_QUADRATIC_ATTENUATION)[0], 0.25f);
    EXPECT_EQ(pfIsLightOn(a.get()), 1);
    EXPECT_EQ(globalLights()[0], a.get());
    EXPECT_EQ(pfCurGState->mask & PFSTATE_LIGHTS, uint32_t{PFSTATE_LIGHTS});

    // Off disables GL light 0 and clears the state entry. The name slot still names a, so turning
    // a on again reuses its list: one glCallList, no glNewList and no change to the counter.
    pfLightOff(a.get());
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    EXPECT_EQ(pfIsLightOn(a.get()), 0);
    EXPECT_EQ(globalLights()[0], nullptr);
    EXPECT_EQ(nameSlots()[0], a.get());

    trace.clear();
    pfLightOn(a.get());
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_EQ(trace.count("glNewList"), 0);
    EXPECT_EQ(trace.count("glCallList"), 1);
    EXPECT_EQ(a->changeCount, counter + 1);
}

// With all 8 GL lights in use, the ninth is refused with a resource warning. No GL call is made
// and neither light table changes. Only the ninth light's counter goes up, by one.
TEST_F(LightGL, NinthLightIsRefusedAndChangesNothing)
{
    std::vector<Lt> lights;
    for (int i = 0; i < 9; i++)
        lights.push_back(newLight(i / 8.0f, 0, 0));
    for (int i = 0; i < 8; i++)
        pfLightOn(lights[i].get());
    for (int i = 0; i < 8; i++) {
        EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + i)) << i;
        EXPECT_EQ(glLight(GL_LIGHT0 + i, GL_DIFFUSE)[0], i / 8.0f) << i;
    }
    auto array = globalLights();
    auto slots = nameSlots();
    std::vector<int> counters;
    for (const Lt &l : lights)
        counters.push_back(l->changeCount);

    pftest::NotifyCapture cap;
    pftest::GLTrace trace;
    pfLightOn(lights[8].get());
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].text, "pfLight::on() Too many lights active\n");
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
    EXPECT_EQ(cap.messages()[0].code, PFNFY_RESOURCE);
    EXPECT_EQ(trace.calls(), Strings{});
    EXPECT_EQ(globalLights(), array);
    EXPECT_EQ(nameSlots(), slots);
    EXPECT_EQ(pfIsLightOn(lights[8].get()), 0);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(lights[i]->changeCount, counters[i] + (i == 8)) << i;
}

TEST_F(LightGL, ApplyingAnArrayTurnsOffOnlyTheLightsThatLeave)
{
    Lt a = newLight(1, 0, 0), b = newLight(0, 1, 0), c = newLight(0, 0, 1);
    pfLight *bc[8] = {b.get(), c.get()};
    // A light's place in the array does not choose its GL light.
    pfLight::apply(bc);
    EXPECT_EQ(globalLights()[0], b.get());
    EXPECT_EQ(globalLights()[1], c.get());

    pftest::GLTrace trace;
    pfLight *ab[8] = {nullptr, nullptr, a.get(), nullptr, nullptr, nullptr, nullptr, b.get()};
    // b already holds GL light 0 and keeps it. c leaves and is turned off, and a takes the first
    // free GL light, 1. Only a needs compiling.
    pfLight::apply(ab);
    EXPECT_EQ(pfIsLightOn(c.get()), 0);
    EXPECT_EQ(globalLights()[0], b.get());
    EXPECT_EQ(globalLights()[1], a.get()); // the first free GL light
    EXPECT_EQ(glLight(GL_LIGHT0, GL_DIFFUSE), (Color{0, 1, 0, 1}));
    EXPECT_EQ(glLight(GL_LIGHT1, GL_DIFFUSE), (Color{1, 0, 0, 1}));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0) && glIsEnabled(GL_LIGHT1));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT2));
    EXPECT_EQ(trace.count("glNewList"), 1) << "only the newcomer is compiled";

    pfLight *cur[8] = {};
    // This returns how many lights are on, filled in GL light order.
    EXPECT_EQ(pfGetCurLights(cur), 2);
    EXPECT_EQ(cur[0], b.get());
    EXPECT_EQ(cur[1], a.get());

    pftest::NotifyCapture cap;
    pfLight::apply(nullptr);
    EXPECT_EQ(cap.texts(), Strings{"pfLight::apply() Null pfLight array."});
}

TEST_F(LightGL, MatrixChangesRespecifyLightsThatAreOn)
{
    struct Case {
        const char *what;
        Color pos;
        std::function<void()> move;
        Color eye; // where GL must hold the light afterwards
    };
    // The light is specified again through its list, so GL transforms the stored position by the
    // current matrix. Translating by (1, 2, 3) moves the origin there, and this rotation turns (0,
    // 0, 1, 0) into (0, -1, 0, 0).
    const Case cases[] = {
        {"local light, translated", {0, 0, 0, 1}, [] { pfTranslate(1, 2, 3); }, {1, 2, 3, 1}},
        {"infinite light, rotated", {0, 0, 1, 0}, [] { pfRotate(0, 90); }, {0, -1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        glLoadIdentity();
        Lt lt = newLight();
        pfLightPos(lt.get(), c.pos[0], c.pos[1], c.pos[2], c.pos[3]);
        pfLightOn(lt.get());
        c.move();
        pftest::GLTrace trace;
        pfLightOn(lt.get());
        EXPECT_EQ(trace.count("glCallList"), 1);
        EXPECT_EQ(trace.count("glNewList"), 0);
        Color p = glLight(GL_LIGHT0, GL_POSITION);
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(p[i], c.eye[i], 1e-6) << i;
        trace.clear();
        // With no matrix change since the last specification, turning the light on again sends
        // nothing.
        pfLightOn(lt.get());
        EXPECT_EQ(trace.count("glCallList"), 0) << "no matrix change since";
        pfLightOff(lt.get());
    }
}

TEST_F(LightGL, LocalLightingFlagFollowsLightsAndModel)
{
    // far keeps the default w = 0 position, and near has w = 1. The flag is set while near is on
    // or while the local-viewer model is applied.
    Lt far = newLight(), near = newLight();
    pfLightPos(near.get(), 0, 0, 5, 1);
    LModel plain(pfNewLModel(nullptr)), viewer(pfNewLModel(nullptr));
    pfLModelLocal(viewer.get(), 1);

    pfLightOn(far.get());
    EXPECT_FALSE(localLighting());
    pfLightOn(near.get());
    EXPECT_TRUE(localLighting());
    pfLightOff(near.get());
    EXPECT_FALSE(localLighting());
    pfApplyLModel(viewer.get());
    EXPECT_TRUE(localLighting());
    pfApplyLModel(plain.get());
    EXPECT_FALSE(localLighting());
}

TEST_F(LightGL, EachPfStateHasItsOwnLightsOn)
{
    Lt a = newLight(), b = newLight();
    pfLightOn(a.get());
    // Lights that are on are kept per pfState. The new state starts with none, and what happens
    // there does not touch state's record.
    pfState *other = new pfState; // becomes current
    EXPECT_EQ(pfIsLightOn(a.get()), 0);
    pfLight *cur[8] = {};
    EXPECT_EQ(pfGetCurLights(cur), 0);
    pfLightOn(a.get());
    EXPECT_EQ(pfIsLightOn(a.get()), 1);
    pfLightOff(a.get());

    state->select();
    EXPECT_EQ(pfIsLightOn(a.get()), 1);
    EXPECT_EQ(globalLights()[0], a.get());
    // On and off are compared as this pfState sees them.
    EXPECT_GT(a->compare(b.get()), 0);
    delete other;
}

TEST_F(LightGL, LightModelTakesEffectWhenAppliedAndWhenEdited)
{
    LModel lm(pfNewLModel(nullptr)), other(pfNewLModel(nullptr));
    pfLModelAmbient(lm.get(), 0.1f, 0.2f, 0.3f);
    pfLModelTwoSide(lm.get(), 1);
    pfLModelLocal(lm.get(), 1);

    pfApplyLModel(lm.get());
    EXPECT_EQ(pftest::getf4(GL_LIGHT_MODEL_AMBIENT), (Color{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(geti(GL_LIGHT_MODEL_TWO_SIDE), 1);
    EXPECT_EQ(geti(GL_LIGHT_MODEL_LOCAL_VIEWER), 1);
    EXPECT_EQ(pfGetCurLModel(), lm.get());

    pftest::GLTrace trace;
    // Re-applying the model that is in force and unchanged emits no list work.
    pfApplyLModel(lm.get());
    EXPECT_EQ(trace.count("glCallList") + trace.count("glNewList"), 0) << "in force and unchanged";

    pfLModelTwoSide(lm.get(), 0);
    // An edit to the model in force is sent when the model is applied again.
    pfApplyLModel(lm.get());
    EXPECT_EQ(geti(GL_LIGHT_MODEL_TWO_SIDE), 0) << "edited while in force";

    // While the light model is overridden, applying another model changes neither the current
    // model nor GL.
    pfOverride(PFSTATE_LIGHTMODEL, 1);
    pfApplyLModel(other.get());
    EXPECT_EQ(pfGetCurLModel(), lm.get());
    EXPECT_EQ(pftest::getf4(GL_LIGHT_MODEL_AMBIENT), (Color{0.1f, 0.2f, 0.3f, 1}));
    pfOverride(PFSTATE_LIGHTMODEL, 0);

    // The colour sent along keeps what colour material tracks.
    std::unique_ptr<pfMaterial> glow(pfNewMtl(nullptr));
    pfMtlColorMode(glow.get(), PFMTL_BOTH, PFMTL_CMODE_EMISSION);
    pfMtlColor(glow.get(), PFMTL_EMISSION, 0, 0.5f, 0);
    // With emission tracking the current colour, applying a model must leave GL_CURRENT_COLOR at
    // the material's (0, 0.5, 0).
    pfApplyMtl(glow.get());
    pfApplyLModel(other.get());
    EXPECT_EQ(pftest::getf4(GL_CURRENT_COLOR), (Color{0, 0.5f, 0, 1}));
}

TEST_F(LightGL, StateCallsPutLightsBack)
{
    Lt a = newLight(1, 0, 0), b = newLight(0, 1, 0);
    LModel lm1(pfNewLModel(nullptr)), lm2(pfNewLModel(nullptr));
    pfLModelAmbient(lm2.get(), 0, 0, 0);
    pfLightOn(a.get());
    pfApplyLModel(lm1.get());

    pfPushState();
    pfLight *justB[8] = {b.get()};
    pfLight::apply(justB);
    pfApplyLModel(lm2.get());
    // Popping restores a and the first model. a may come back on either GL light, so the test
    // finds where it is, and the other light must be off. The default ambient is 0.2.
    pfPopState();
    EXPECT_EQ(pfIsLightOn(a.get()), 1);
    EXPECT_EQ(pfIsLightOn(b.get()), 0);
    int at = globalLights()[0] == a.get() ? 0 : 1;
    EXPECT_EQ(globalLights()[at], a.get());
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + at));
    EXPECT_EQ(glLight(GL_LIGHT0 + at, GL_DIFFUSE), (Color{1, 0, 0, 1}));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + 1 - at));
    EXPECT_EQ(pftest::getf4(GL_LIGHT_MODEL_AMBIENT), (Color{0.2f, 0.2f, 0.2f, 1}));

    // Loading the state compiles and sends everything again.
    glDisable(GL_LIGHT0 + at);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, std::array<float, 4>{1, 1, 1, 1}.data());
    pftest::GLTrace trace;
    state->load();
    EXPECT_EQ(trace.count("glNewList"), 2);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + at));
    EXPECT_EQ(pftest::getf4(GL_LIGHT_MODEL_AMBIENT), (Color{0.2f, 0.2f, 0.2f, 1}));
}

TEST_F(LightGL, WithoutListNamesLightsGoStraightToGL)
{
    Lt a = newLight(0, 0, 1);
    pfList *names = state->names->dlNames;
    // With no display list names, the light is sent straight to GL without any list.
    state->names->dlNames = nullptr;
    pftest::GLTrace trace;
    pfLightOn(a.get());
    EXPECT_EQ(trace.count("glNewList") + trace.count("glCallList"), 0);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_EQ(glLight(GL_LIGHT0, GL_DIFFUSE), (Color{0, 0, 1, 1}));

    // Still uncompiled, so the next use makes its list.
    state->names->dlNames = names;
    trace.clear();
    pfLightOff(a.get());
    pfLightOn(a.get());
    EXPECT_EQ(trace.count("glNewList"), 1);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
}

TEST_F(LightGL, RecordedLightCallsActWhenPlayed)
{
    Lt a = newLight(1, 0, 0), b = newLight(0, 1, 0), c = newLight(0, 0, 1);
    LModel lm(pfNewLModel(nullptr));
    pfLModelAmbient(lm.get(), 0.5f, 0.5f, 0.5f);

    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    pfLight *array[8] = {b.get()};
    {
        pftest::GLTrace trace;
        // While recording, these calls only append commands: no GL is issued and the current state
        // does not change. The second apply of the same model records ORFLAG instead of another
        // APPLYLM.
        pfLightOn(a.get());
        pfLight::apply(array);
        pfApplyLModel(lm.get());
        pfApplyLModel(lm.get());
        pfLightOff(c.get());
        EXPECT_EQ(trace.calls(), Strings{});
    }
    // Changing the caller's array after apply does not affect what was recorded.
    array[0] = c.get(); // the list holds its own copy
    pfDispList::close();
    EXPECT_EQ(pftest::dlCommandNames(dl), (Strings{"LIGHTON", "APPLYLIGHTS", "APPLYLM", "ORFLAG", "LIGHTOFF"}));
    EXPECT_EQ(pfIsLightOn(a.get()), 0);
    EXPECT_EQ(pfGetCurLModel(), nullptr);

    // Playing it turns a on, then applies {b}, which turns a off and puts b on GL light 0. Turning
    // c off changes nothing, and the model is applied.
    dl->draw();
    EXPECT_EQ(pfIsLightOn(a.get()), 0);
    EXPECT_EQ(pfIsLightOn(b.get()), 1);
    EXPECT_EQ(pfIsLightOn(c.get()), 0);
    EXPECT_EQ(glLight(GL_LIGHT0, GL_DIFFUSE), (Color{0, 1, 0, 1}));
    EXPECT_EQ(pfGetCurLModel(), lm.get());
    EXPECT_EQ(pftest::getf4(GL_LIGHT_MODEL_AMBIENT), (Color{0.5f, 0.5f, 0.5f, 1}));
    pfFree(dl);
}

// A white quad facing the viewer, lit per vertex by one white local light
// at (0, 0, 1) with attenuation 1 / (1 + d): at each corner (+-0.5, +-0.5, 0)
// the light is d = sqrt(1.5) away and n.l = 1 / d.
TEST_F(LightGL, LitQuadUnderALocalLight)
{
    // With d ≈ 1.2247, attenuation is 1 / 2.2247 ≈ 0.4495 and n.l ≈ 0.8165, so each channel is
    // about 0.367, or about 93.6 of 255. All corners get the same value, so the sampled pixel does
    // too.
    const float d = std::sqrt(1.5f);
    const float want = 1.0f / (d * (1.0f + d));
    for (bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recorded" : "immediate");
        // Each pass gets its own pfState, so the recorded pass does not inherit lights from the
        // immediate one.
        pfState *s = new pfState;
        Lt lt = newLight();
        pfLightPos(lt.get(), 0, 0, 1, 1);
        pfLightAtten(lt.get(), 1, 1, 0);
        LModel lm(pfNewLModel(nullptr));
        pfLModelAmbient(lm.get(), 0, 0, 0);
        std::unique_ptr<pfMaterial> white(pfNewMtl(nullptr));
        // Colour mode 0 keeps the current colour from replacing material colours. Black material
        // and model ambient leave only the diffuse term.
        pfMtlColorMode(white.get(), PFMTL_BOTH, 0);
        pfMtlColor(white.get(), PFMTL_AMBIENT, 0, 0, 0);
        pfMtlColor(white.get(), PFMTL_DIFFUSE, 1, 1, 1);

        pfDispList *dl = recorded ? new pfDispList(PFDL_FLAT, 256) : nullptr;
        if (dl)
            dl->open();
        pfApplyLModel(lm.get());
        pfLightOn(lt.get());
        pfApplyMtl(white.get());
        pfEnable(PFENABLE_LIGHTING);
        if (dl) {
            pfDispList::close();
            // Recording left GL lighting off. It takes effect only when the list is drawn.
            EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
            dl->draw();
        }

        // The light was specified under the identity matrix from SetUp, and the quad is drawn
        // under identity too, so its corners sit where the worked figure assumes.
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBegin(GL_QUADS);
        glNormal3f(0, 0, 1);
        glVertex2f(-0.5f, -0.5f);
        glVertex2f(0.5f, -0.5f);
        glVertex2f(0.5f, 0.5f);
        glVertex2f(-0.5f, 0.5f);
        glEnd();
        auto px = win->pixel(16, 16);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(px[i], want * 255.0f, 2.0) << "channel " << i;
        // Lighting is turned off and the light released before the pass's pfState is deleted.
        pfDisable(PFENABLE_LIGHTING);
        pfLightOff(lt.get());
        if (dl)
            pfFree(dl);
        delete s;
    }
}

} // namespace
