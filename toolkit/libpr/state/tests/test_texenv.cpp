// Texture environments and texture-coordinate generation: settings, what
// an apply sends to GL (only what GL does not hold yet), what GL then does
// to pixels, and the same applies recorded and played.
#include "prstate.h"

#include "dlcommands.h"
#include "dlist.h"
#include "glquery.h"
#include "gltrace.h"
#include "notify.h"
#include "pftest.h"
#include "prmem.h"
#include "stateglob.h"
#include "statetest.h"

#include <GL/gl.h>
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace test_texenv {

namespace {

using pftest::on;

using Strings = std::vector<std::string>;
using Vec4 = std::array<GLfloat, 4>;

// Lets unique_ptr release library objects through pfFree.
struct Deleter {
    void operator()(pfMemory *m) const { pfFree(m); }
};
using TEnvPtr = std::unique_ptr<pfTexEnv, Deleter>;
using TGenPtr = std::unique_ptr<pfTexGen, Deleter>;

TEnvPtr newEnv(int mode)
{
    TEnvPtr e(pfNewTEnv(nullptr));
    pfTEnvMode(e.get(), mode);
    return e;
}

TEnvPtr blendEnv(float r, float g, float b, float a)
{
    TEnvPtr e = newEnv(PFTE_BLEND);
    pfTEnvBlendColor(e.get(), r, g, b, a);
    return e;
}

TGenPtr newGen()
{
    return TGenPtr(pfNewTGen(nullptr));
}

// Reads the mode from GL itself, not from the state's records.
GLint envMode()
{
    GLint m = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &m);
    return m;
}

Vec4 envColor()
{
    Vec4 c{};
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c.data());
    return c;
}

GLint genMode(GLenum coord)
{
    GLint m = 0;
    glGetTexGeniv(coord, GL_TEXTURE_GEN_MODE, &m);
    return m;
}

// Reads the plane `which` (object or eye) for a coordinate straight from GL.
Vec4 genPlane(GLenum coord, GLenum which)
{
    Vec4 p{};
    glGetTexGenfv(coord, which, p.data());
    return p;
}

// The record names a list holds; object addresses are left out.
Strings commands(pfDispList *dl)
{
    Strings out;
    for (std::string s : pftest::dlCommands(dl)) {
        // An APPLY record is cut at its colon, so "APPLYTEV: ..." becomes "APPLYTEV".
        if (s.rfind("APPLY", 0) == 0)
            s = s.substr(0, s.find(':'));
        out.push_back(s);
    }
    return out;
}

// A window with a pfState of its own, current for the test, with the
// model-view and projection matrices at identity.
class TexEnvGL : public pftest::GLStateTest {
protected:
    void SetUp() override
    {
        GLStateTest::SetUp();
        // Without the base setup there may be no context, so the matrices are left alone.
        if (HasFatalFailure())
            return;
        identityMatrices();
    }

    // A quad over the whole window, lit by `color`, without texture
    // coordinates of its own.
    void drawQuad(const Vec4 &color)
    {
        // Clearing to black means any colour read back came from the quad.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4fv(color.data());
        glBegin(GL_QUADS);
        glVertex2f(-1, -1);
        glVertex2f(1, -1);
        glVertex2f(1, 1);
        glVertex2f(-1, 1);
        glEnd();
    }
};

// Same fixture as TexEnvGL; only the test group name differs.
class TexGenGL : public TexEnvGL {
};

// ------------------------------------------------------------- settings

TEST(TexEnv, SettingsAndTheirChangeCounts)
{
    TEnvPtr e(pfNewTEnv(nullptr));
    // Defaults: GL_MODULATE, component 0 and a white blend colour.
    EXPECT_EQ(pfGetTEnvMode(e.get()), GL_MODULATE);
    EXPECT_EQ(pfGetTEnvComponent(e.get()), 0);
    float c[4] = {0, 0, 0, 0};
    pfGetTEnvBlendColor(e.get(), &c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ(std::vector<float>(c, c + 4), (std::vector<float>{1, 1, 1, 1}));
    // Each environment gets its own id.
    EXPECT_NE(e->id, TEnvPtr(pfNewTEnv(nullptr))->id);

    int n = e->changeCount;
    pfTEnvMode(e.get(), GL_MODULATE);
    pfTEnvComponent(e.get(), 0);
    EXPECT_EQ(e->changeCount, n) << "equal values change nothing";
    pfTEnvMode(e.get(), PFTE_DECAL);
    pfTEnvComponent(e.get(), 3);
    pfTEnvBlendColor(e.get(), 1, 1, 1, 1);
    // The count goes up 3: the mode, the component and the blend colour. The colour counts even
    // though it equals the white default.
    EXPECT_EQ(e->changeCount, n + 3) << "the blend colour counts even when equal";
    EXPECT_EQ(pfGetTEnvComponent(e.get()), 3);
    c[0] = c[3] = 0;
    // Null pointers skip their channels: only red and alpha are read, 1 + 1 = 2.
    pfGetTEnvBlendColor(e.get(), &c[0], nullptr, nullptr, &c[3]);
    EXPECT_EQ(c[0] + c[3], 2.0f);
}

TEST(TexGen, SettingsAndBadCoordinates)
{
    TGenPtr t = newGen();
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(pfGetTGenMode(t.get(), i), 0);
        float p[4];
        pfGetTGenPlane(t.get(), i, &p[0], &p[1], &p[2], &p[3]);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(p[k], k == i ? 1.0f : 0.0f) << i << " " << k;
    }
    int n = t->changeCount;
    float a;
    pfGetTGenPlane(t.get(), 2, &a, nullptr, nullptr, nullptr);
    EXPECT_EQ(t->changeCount, n) << "reading counts nothing";
    pfTGenMode(t.get(), 1, GL_SPHERE_MAP);
    pfTGenMode(t.get(), 1, GL_SPHERE_MAP);
    pfTGenPlane(t.get(), 0, 1, 0, 0, 0);
    // The count goes up 3: both mode calls (the second one repeats the first) and the plane.
    EXPECT_EQ(t->changeCount, n + 3) << "every setting counts";

    pftest::NotifyCapture cap;
    // Coordinates outside 0 to 3 get a usage warning and change nothing. The getters return -1 or
    // leave their outputs alone.
    pfTGenMode(t.get(), 4, GL_OBJECT_PLANE);
    EXPECT_EQ(pfGetTGenMode(t.get(), -1), -1);
    pfTGenPlane(t.get(), 7, 9, 9, 9, 9);
    a = 5;
    pfGetTGenPlane(t.get(), -2, &a, &a, &a, &a);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(t->changeCount, n + 3);
    EXPECT_EQ(cap.texts(), (Strings{"pfTexGen::setMode() Bad texture coordinate 4. Must be in range 0-3.",
                                    "pfTexGen::getMode() Bad texture coordinate -1. Must be in range 0-3.",
                                    "pfTexGen::setPlane() Bad texture coordinate 7. Must be in range 0-3.",
                                    "pfTexGen::getPlane() Bad texture coordinate -2. Must be in range 0-3."}));
    for (const auto &m : cap.messages())
        EXPECT_TRUE(m.severity == PFNFY_WARN && m.code == PFNFY_USAGE) << m.text;
}

TEST(TexEnv, NullObjectsAreRefusedByName)
{
    pftest::NotifyCapture cap;
    float f = 0;
    // Each call names itself in its warning, and the getters return -1.
    pfTEnvMode(nullptr, 1);
    EXPECT_EQ(pfGetTEnvMode(nullptr), -1);
    pfTEnvComponent(nullptr, 1);
    EXPECT_EQ(pfGetTEnvComponent(nullptr), -1);
    pfTEnvBlendColor(nullptr, 0, 0, 0, 0);
    pfGetTEnvBlendColor(nullptr, &f, &f, &f, &f);
    pfApplyTEnv(nullptr);
    pfTGenMode(nullptr, 0, 0);
    EXPECT_EQ(pfGetTGenMode(nullptr, 0), -1);
    pfTGenPlane(nullptr, 0, 0, 0, 0, 0);
    pfGetTGenPlane(nullptr, 0, &f, &f, &f, &f);
    pfApplyTGen(nullptr);
    EXPECT_EQ(cap.texts(),
              (Strings{"pfTEnvMode() NULL pfTexEnv*.", "pfGetTEnvMode() NULL pfTexEnv*.",
                       "pfTEnvComponent() NULL pfTexEnv*.", "pfGetTEnvComponent() NULL pfTexEnv*.",
                       "pfTEnvBlendColor() NULL pfTexEnv*.", "pfGetTEnvBlendColor() NULL pfTexEnv*.",
                       "pfApplyTEnv() NULL pfTexEnv*.", "pfTGenMode() NULL pfTexGen*.",
                       "pfGetTGenMode() NULL pfTexGen*.", "pfTGenPlane() NULL pfTexGen*.",
                       "pfGetTGenPlane() NULL pfTexGen*.", "pfApplyTGen() NULL pfTexGen*."}));
}

TEST(TexEnv, CompareCopyAndPrint)
{
    // The colour decides only between blend environments.
    struct Case {
        int modeA;
        float colorA;
        int compA;
        int modeB;
        float colorB;
        int compB;
        int want;
    } cases[] = {
        {PFTE_DECAL, 0, 0, PFTE_MODULATE, 0, 0, 1}, {PFTE_MODULATE, 0.2f, 0, PFTE_MODULATE, 0.9f, 0, 0},
        {PFTE_BLEND, 0.2f, 0, PFTE_BLEND, 0.9f, 0, -1}, {PFTE_BLEND, 0.9f, 0, PFTE_BLEND, 0.2f, 5, 1},
        {PFTE_MODULATE, 0.2f, 5, PFTE_MODULATE, 0.9f, 2, 1},
    };
    for (const Case &c : cases) {
        TEnvPtr a = newEnv(c.modeA), b = newEnv(c.modeB);
        pfTEnvBlendColor(a.get(), 0, c.colorA, 0, 1);
        pfTEnvBlendColor(b.get(), 0, c.colorB, 0, 1);
        pfTEnvComponent(a.get(), c.compA);
        pfTEnvComponent(b.get(), c.compB);
        EXPECT_EQ(a->compare(b.get()), c.want) << c.modeA << " " << c.colorA << " " << c.compA;
        // Swapping the operands negates the result.
        EXPECT_EQ(b->compare(a.get()), -c.want);
    }

    TEnvPtr a = newEnv(PFTE_MODULATE), b = blendEnv(0.1f, 0.2f, 0.3f, 0.4f);
    pfTEnvComponent(b.get(), 2);
    int n = a->changeCount;
    // The copy returns 1 and raises the count once. Copying an equal environment again leaves the
    // count alone.
    EXPECT_EQ(a->copy(b.get()), 1);
    EXPECT_EQ(a->changeCount, n + 1);
    EXPECT_EQ(a->compare(b.get()), 0);
    EXPECT_EQ(a->mode, PFTE_BLEND);
    EXPECT_EQ(a->component, 2);
    EXPECT_EQ(a->blendColor[2], 0.3f);
    EXPECT_EQ(a->copy(b.get()), 1);
    EXPECT_EQ(a->changeCount, n + 1) << "copying an equal environment changes nothing";

    TGenPtr g = newGen(), h = newGen();
    EXPECT_EQ(g->compare(h.get()), 0);
    pfTGenPlane(h.get(), 3, 0, 0, 0, 2);
    // Plane 3 differs only in its last value, 0 against 2, so g sorts first.
    EXPECT_EQ(g->compare(h.get()), -1);
    pfTGenMode(g.get(), 3, GL_SPHERE_MAP);
    // A sphere map on coordinate 3 against mode 0 outweighs the plane difference.
    EXPECT_EQ(g->compare(h.get()), 1) << "a mode decides before its plane";
    n = g->changeCount;
    EXPECT_EQ(g->copy(h.get()), 1);
    EXPECT_EQ(g->compare(h.get()), 0);
    EXPECT_EQ(g->changeCount, n + 1);

    std::string out = pftest::captureStderr([&] { EXPECT_EQ(a->print(0, 0, nullptr, nullptr), 1); });
    // With a null prefix, the output starts at the type name.
    EXPECT_EQ(out.rfind("pfTexEnv: 0x", 0), 0u) << out;
    out = pftest::captureStderr([&] { EXPECT_EQ(g->print(0, 0, "  ", nullptr), 1); });
    EXPECT_EQ(out.rfind("  pfTexGen: 0x", 0), 0u) << out;
}

// ------------------------------------------------------- texture environments

TEST_F(TexEnvGL, EnvironmentsSendOnlyWhatGLLacks)
{
    TEnvPtr modA = newEnv(PFTE_MODULATE), modB = newEnv(PFTE_MODULATE);
    TEnvPtr blend1 = blendEnv(0.2f, 0.4f, 0.6f, 0.8f), blend2 = blendEnv(0.2f, 0.4f, 0.6f, 0.8f);
    TEnvPtr decal = newEnv(PFTE_DECAL);
    // GL is set to decal directly, so the first apply cannot rely on what GL holds.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    struct Step {
        pfTexEnv *env;
        Strings calls;
        GLint mode;
    } steps[] = {
        // Nothing in force yet: GL may hold anything.
        {modA.get(), {"glTexEnvf"}, GL_MODULATE},
        {modB.get(), {}, GL_MODULATE},
        {blend1.get(), {"glTexEnvf", "glTexEnvfv"}, GL_BLEND},
        {blend2.get(), {}, GL_BLEND},
        {decal.get(), {"glTexEnvf"}, GL_DECAL},
        // GL kept the colour through the decal environment.
        {blend1.get(), {"glTexEnvf"}, GL_BLEND},
        {blend1.get(), {}, GL_BLEND},
    };
    int i = 0;
    for (const Step &s : steps) {
        pftest::GLTrace trace;
        pfApplyTEnv(s.env);
        // The trace names each GL call made during one apply.
        EXPECT_EQ(trace.calls(), s.calls) << "step " << i;
        EXPECT_EQ(envMode(), s.mode) << "step " << i;
        // Each apply makes its environment the current one, even when nothing is sent.
        EXPECT_EQ(pfGetCurTEnv(), s.env) << "step " << i++;
    }
    EXPECT_EQ(envColor(), (Vec4{0.2f, 0.4f, 0.6f, 0.8f}));

    // The environment in force, edited: only what changed goes out.
    pftest::GLTrace trace;
    pfTEnvBlendColor(blend1.get(), 0.2f, 0.4f, 0.6f, 0.8f);
    pfApplyTEnv(blend1.get());
    EXPECT_EQ(trace.calls(), Strings{}) << "same colour, new count";
    pfTEnvBlendColor(blend1.get(), 0.5f, 0.4f, 0.6f, 0.8f);
    pfApplyTEnv(blend1.get());
    EXPECT_EQ(trace.calls(), Strings{"glTexEnvfv"});
    EXPECT_EQ(envColor(), (Vec4{0.5f, 0.4f, 0.6f, 0.8f}));
    trace.clear();
    pfTEnvMode(blend1.get(), PFTE_ALPHA);
    pfApplyTEnv(blend1.get());
    EXPECT_EQ(trace.calls(), Strings{"glTexEnvf"});
    // PFTE_ALPHA reaches GL as GL_REPLACE.
    EXPECT_EQ(envMode(), GL_REPLACE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// GL holds what was sent, not what the object in force holds now: an
// environment edited after it was applied must not hide a difference.
TEST_F(TexEnvGL, EnvironmentEditedAfterApplyIsNotTakenForGL)
{
    TEnvPtr a = newEnv(PFTE_MODULATE), b = newEnv(PFTE_DECAL);
    pfApplyTEnv(a.get());
    // The applied environment is edited after the apply. The apply of b must still send decal,
    // because GL holds modulate.
    pfTEnvMode(a.get(), PFTE_DECAL);
    pfApplyTEnv(b.get());
    EXPECT_EQ(envMode(), GL_DECAL);

    TEnvPtr c = blendEnv(0, 0, 1, 1), d = blendEnv(1, 0, 0, 1);
    pfApplyTEnv(c.get());
    // The same holds for the blend colour: GL holds blue, not the red that c now holds.
    pfTEnvBlendColor(c.get(), 1, 0, 0, 1);
    pfApplyTEnv(d.get());
    EXPECT_EQ(envColor(), (Vec4{1, 0, 0, 1}));
}

TEST_F(TexEnvGL, EnvironmentModesColourTexels)
{
    // One texel (0.8, 0.4, 0.2, 0.5) under the fragment colour
    // (0.5, 1, 0.25, 1), blend colour (0, 0.5, 1, 1).
    const GLubyte texel[4] = {204, 102, 51, 128};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    const float t[4] = {0.8f, 0.4f, 0.2f, 128 / 255.0f}, f[4] = {0.5f, 1, 0.25f, 1}, k[3] = {0, 0.5f, 1};
    struct Case {
        int mode;
        std::array<float, 4> want;
    } cases[] = {
        {PFTE_MODULATE, {f[0] * t[0], f[1] * t[1], f[2] * t[2], t[3]}},
        {PFTE_DECAL, {f[0] * (1 - t[3]) + t[0] * t[3], f[1] * (1 - t[3]) + t[1] * t[3], f[2] * (1 - t[3]) + t[2] * t[3], 1}},
        {PFTE_BLEND, {f[0] * (1 - t[0]) + k[0] * t[0], f[1] * (1 - t[1]) + k[1] * t[1], f[2] * (1 - t[2]) + k[2] * t[2], t[3]}},
        {PFTE_ALPHA, {t[0], t[1], t[2], t[3]}},
    };
    for (const Case &c : cases) {
        TEnvPtr e = newEnv(c.mode);
        // Every case gets the same blend colour, but only the blend case uses it.
        pfTEnvBlendColor(e.get(), k[0], k[1], k[2], 1);
        pfApplyTEnv(e.get());
        drawQuad({f[0], f[1], f[2], f[3]});
        auto p = win->pixel(16, 16);
        // Only red, green and blue are checked, to within 2 of 255.
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(p[static_cast<size_t>(i)], c.want[static_cast<size_t>(i)] * 255.0f, 2.0f)
                << "mode 0x" << std::hex << c.mode << std::dec << " component " << i;
    }
    glDisable(GL_TEXTURE_2D);
}

// ------------------------------------------- texture-coordinate generation

TEST_F(TexGenGL, EyePlanesInEyeCoordinatesShareOneIdentityMatrix)
{
    TGenPtr g = newGen();
    pfTGenMode(g.get(), 0, 0x23FF);
    pfTGenMode(g.get(), 1, 0x23FF);
    pfTGenPlane(g.get(), 0, 1, 2, 3, 4);
    pfTGenPlane(g.get(), 1, 0, 1, 0, 0.5f);
    // A translation is in force, so a plane sent under it would come out changed.
    glTranslatef(5, 6, 7);
    GLint depth = 0, after = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    {
        pftest::GLTrace trace;
        pfApplyTGen(g.get());
        // The identity matrix is loaded once for both coordinates, and the matrix push and pop
        // bracket the plane and mode calls.
        EXPECT_EQ(trace.calls(), (Strings{"glPushMatrix", "glLoadMatrixf", "glTexGenfv", "glTexGeni", "glTexGenfv",
                                          "glTexGeni", "glPopMatrix"}));
    }
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
    // The model-view stack depth is unchanged after the apply.
    EXPECT_EQ(after, depth);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[12], 5.0f) << "the caller's matrix is back";
    // Not transformed by the translation in force.
    EXPECT_EQ(genPlane(GL_S, GL_EYE_PLANE), (Vec4{1, 2, 3, 4}));
    EXPECT_EQ(genPlane(GL_T, GL_EYE_PLANE), (Vec4{0, 1, 0, 0.5f}));
    EXPECT_EQ(genMode(GL_S), GL_EYE_LINEAR);
    EXPECT_EQ(genMode(GL_T), GL_EYE_LINEAR);
    // The apply records the texgen on the current level.
    EXPECT_EQ(pfCurGState->texGen, g.get());

    pftest::GLTrace trace;
    pfApplyTGen(g.get());
    EXPECT_EQ(trace.calls(), Strings{}) << "the texgen in force, unchanged";
}

TEST_F(TexGenGL, TexGenSendsOnlyWhatGLLacks)
{
    TGenPtr a = newGen(), b = newGen();
    for (pfTexGen *t : {a.get(), b.get()}) {
        pfTGenMode(t, 0, GL_OBJECT_PLANE);
        pfTGenPlane(t, 0, 0.5f, 0, 0, 0.5f);
        pfTGenMode(t, 1, GL_SPHERE_MAP);
        pfTGenMode(t, 2, GL_EYE_PLANE);
        pfTGenPlane(t, 2, 1, 0, 0, 0);
    }
    // b differs from a only by coordinate 3.
    pfTGenMode(b.get(), 3, 0x23FF);
    pfTGenPlane(b.get(), 3, 0, 0, 0, 2);
    pfApplyTGen(a.get());
    glTranslatef(2, 0, 0);
    {
        // Only the eye plane in model-view coordinates (always: the matrix
        // may have moved) and the new coordinate.
        pftest::GLTrace trace;
        pfApplyTGen(b.get());
        EXPECT_EQ(trace.calls(), (Strings{"glTexGenfv", "glPushMatrix", "glLoadMatrixf", "glTexGenfv", "glTexGeni",
                                          "glPopMatrix"}));
    }
    // GL moved the plane into eye coordinates: x_eye - 2 = 0.
    EXPECT_EQ(genPlane(GL_R, GL_EYE_PLANE), (Vec4{1, 0, 0, -2}));
    // Coordinate 3's plane was sent under the identity matrix, so it stays (0, 0, 0, 2).
    EXPECT_EQ(genPlane(GL_Q, GL_EYE_PLANE), (Vec4{0, 0, 0, 2}));
    EXPECT_EQ(genPlane(GL_S, GL_OBJECT_PLANE), (Vec4{0.5f, 0, 0, 0.5f}));
    EXPECT_EQ(genMode(GL_S), GL_OBJECT_LINEAR);
    EXPECT_EQ(genMode(GL_T), GL_SPHERE_MAP);
    EXPECT_EQ(genMode(GL_R), GL_EYE_LINEAR);
    EXPECT_EQ(genMode(GL_Q), GL_EYE_LINEAR);

    // An object plane edited after it went to GL is no proof of what GL holds.
    pfTGenPlane(b.get(), 0, 0, 3, 0, 0);
    TGenPtr c = newGen();
    pfTGenMode(c.get(), 0, GL_OBJECT_PLANE);
    pfTGenPlane(c.get(), 0, 0, 3, 0, 0);
    pfApplyTGen(c.get());
    EXPECT_EQ(genPlane(GL_S, GL_OBJECT_PLANE), (Vec4{0, 3, 0, 0}));

    // Editing the texgen in force sends the change.
    pfTGenPlane(c.get(), 0, 0, 0, 4, 0);
    pftest::GLTrace trace;
    pfApplyTGen(c.get());
    // Only the changed plane goes out; the mode is not sent again.
    EXPECT_EQ(trace.calls(), Strings{"glTexGenfv"});
    EXPECT_EQ(genPlane(GL_S, GL_OBJECT_PLANE), (Vec4{0, 0, 4, 0}));
}

TEST_F(TexGenGL, TexGenEnablesFollowTheGeneratedCoordinates)
{
    const GLenum gens[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    auto enabled = [&] {
        std::vector<bool> v;
        for (GLenum g : gens)
            v.push_back(on(g));
        return v;
    };
    TGenPtr all = newGen(), st = newGen();
    for (int i = 0; i < 4; i++)
        pfTGenMode(all.get(), i, GL_SPHERE_MAP);
    pfTGenMode(st.get(), 0, GL_OBJECT_PLANE);
    pfTGenMode(st.get(), 1, 0x1234); // unknown: generated, not specified

    pfApplyTGen(all.get());
    // Applying a texgen alone does not turn on generation.
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false})) << "generation is off";
    pfEnable(PFENABLE_TEXGEN);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true}));
    pfApplyTGen(st.get());
    // The generate enables follow the coordinates the current texgen generates, here s and t.
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, false}));
    pfDisable(PFENABLE_TEXGEN);
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false}));
    pfEnable(PFENABLE_TEXGEN);
    // Turning generation on again brings back only s and t, the coordinates of the texgen in
    // force.
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, false}));
    pfDisable(PFENABLE_TEXGEN);
}

TEST_F(TexGenGL, ObjectLinearGenerationMapsTheQuad)
{
    // Two texels, black then white; s = x / 2 + 1 / 2 across the window.
    const GLubyte texels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    // The alpha mode is GL's replace, so a pixel shows the texel and not the red quad colour.
    TEnvPtr env = newEnv(PFTE_ALPHA);
    pfApplyTEnv(env.get());
    TGenPtr g = newGen();
    pfTGenMode(g.get(), 0, GL_OBJECT_PLANE);
    pfTGenPlane(g.get(), 0, 0.5f, 0, 0, 0.5f);
    pfEnable(PFENABLE_TEXGEN);
    pfApplyTGen(g.get());
    // A fixed s of 0.25 would sample black everywhere, so the white right half shows the generated
    // s is used.
    glTexCoord2f(0.25f, 0.25f);
    drawQuad({1, 0, 0, 1});
    EXPECT_EQ(win->pixel(4, 16)[0], 0);
    EXPECT_EQ(win->pixel(12, 5)[0], 0);
    EXPECT_EQ(win->pixel(20, 16)[0], 255);
    EXPECT_EQ(win->pixel(28, 27)[0], 255);
    pfDisable(PFENABLE_TEXGEN);
    glDisable(GL_TEXTURE_2D);
}

// ------------------------------------------------------ the state stack

TEST_F(TexGenGL, StackAndForcedStatePutObjectsBack)
{
    TEnvPtr mod = newEnv(PFTE_MODULATE), blend = blendEnv(0, 1, 0, 1);
    TGenPtr obj = newGen(), sphere = newGen();
    pfTGenMode(obj.get(), 0, GL_OBJECT_PLANE);
    pfTGenPlane(obj.get(), 0, 0, 0, 7, 0);
    pfTGenMode(sphere.get(), 0, GL_SPHERE_MAP);
    pfApplyTEnv(mod.get());
    pfApplyTGen(obj.get());
    pfPushState();
    pfApplyTEnv(blend.get());
    pfApplyTGen(sphere.get());
    EXPECT_EQ(envMode(), GL_BLEND);
    EXPECT_EQ(genMode(GL_S), GL_SPHERE_MAP);
    // The pop puts back both the environment and the texgen, in GL and in the state's records.
    pfPopState();
    EXPECT_EQ(envMode(), GL_MODULATE);
    EXPECT_EQ(genMode(GL_S), GL_OBJECT_LINEAR);
    EXPECT_EQ(pfGetCurTEnv(), mod.get());
    EXPECT_EQ(pfCurGState->texGen, obj.get());

    // Behind the objects' backs; loading the state sends everything again.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    const GLfloat junk[4] = {9, 9, 9, 9};
    glTexGenfv(GL_S, GL_OBJECT_PLANE, junk);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    // The load sends the current environment and texgen again, overwriting what was changed in GL
    // directly.
    state->load();
    EXPECT_EQ(envMode(), GL_MODULATE);
    EXPECT_EQ(genMode(GL_S), GL_OBJECT_LINEAR);
    EXPECT_EQ(genPlane(GL_S, GL_OBJECT_PLANE), (Vec4{0, 0, 7, 0}));

    // Overridden elements stay as they are.
    pfOverride(PFSTATE_TEXENV | PFSTATE_TEXGEN, 1);
    pfApplyTEnv(blend.get());
    pfApplyTGen(sphere.get());
    EXPECT_EQ(envMode(), GL_MODULATE);
    EXPECT_EQ(genMode(GL_S), GL_OBJECT_LINEAR);
    EXPECT_EQ(pfGetCurTEnv(), mod.get());
    pfOverride(PFSTATE_TEXENV | PFSTATE_TEXGEN, 0);
}

// ------------------------------------------------------------ recording

TEST_F(TexEnvGL, RecordedAppliesActWhenPlayed)
{
    TEnvPtr env = blendEnv(0.25f, 0.5f, 0.75f, 1);
    TGenPtr gen = newGen();
    pfTGenMode(gen.get(), 2, GL_OBJECT_PLANE);
    pfTGenPlane(gen.get(), 2, 1, 2, 3, 4);
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    pfApplyTEnv(env.get());
    pfApplyTEnv(env.get());
    pfApplyTGen(gen.get());
    pfApplyTGen(gen.get());
    pfDispList::close();
    // Each repeated apply is recorded as an ORFLAG record rather than a second apply.
    EXPECT_EQ(commands(dl), (Strings{"APPLYTEV", "ORFLAG: 0x80", "APPLYTGEN", "ORFLAG: 0x2000000"}));
    EXPECT_EQ(pfGetCurTEnv(), nullptr) << "recording applies nothing";
    EXPECT_EQ(envMode(), GL_MODULATE);

    // Playing the list applies the environment and the texgen, and makes the environment current.
    dl->draw();
    EXPECT_EQ(pfGetCurTEnv(), env.get());
    EXPECT_EQ(envMode(), GL_BLEND);
    EXPECT_EQ(envColor(), (Vec4{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(genMode(GL_R), GL_OBJECT_LINEAR);
    EXPECT_EQ(genPlane(GL_R, GL_OBJECT_PLANE), (Vec4{1, 2, 3, 4}));
    pfFree(dl);
}

} // namespace

} // namespace test_texenv
