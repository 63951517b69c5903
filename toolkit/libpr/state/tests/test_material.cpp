// Materials: setters and their change counting, the flat calls, and what
// applying a material puts into GL (read back with glGet and in pixels).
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
using Mtl = std::unique_ptr<pfMaterial>;
using Color = std::array<float, 4>;

// Wraps pfNewMtl, called with a null argument, in a unique_ptr so each test or case gets a fresh
// material that the default deleter removes at scope end. Every "before" value in these tests is
// measured from such a fresh material.
Mtl newMtl(void)
{
    return Mtl(pfNewMtl(nullptr));
}

// Copies the four components of a pfVec4 into a std::array so EXPECT_EQ can compare and print a
// whole colour at once, with exact float equality.
Color color(const pfVec4 &v)
{
    return {v[0], v[1], v[2], v[3]};
}

// Reads one material parameter of one face back from GL. The array starts zeroed, so for a
// one-value parameter such as GL_SHININESS only element 0 is meaningful and the rest stay 0.
Color glMaterial(GLenum face, GLenum pname)
{
    Color c{};
    glGetMaterialfv(face, pname, c.data());
    return c;
}

// The current vertex colour is where a material's tracked colour lands when colour material is on,
// so tracked values are read here instead of with glGetMaterialfv.
Color glColorNow(void)
{
    return pftest::getf4(GL_CURRENT_COLOR);
}

// What GL must hold for a face after `m` was applied to it with colour
// material tracking `mode`: tracked values come from the colour the material
// sends, the rest from the material; specular counts only with shininess.
struct Expected {
    // One RGBA value for each of the four colour parameters that expectFaceHolds reads back from
    // GL.
    Color ambient, diffuse, specular, emission;
    // Compared exactly with element 0 of the GL_SHININESS readback, and never tracked.
    float shininess;
};

// A parameter that `mode` tracks takes the colour from pr_colorFor(mode), and every other
// parameter takes the material's own field. For example, PFMTL_CMODE_AD sets ambient and diffuse
// both to the tracked colour while emission stays m->emission. With mode 0 nothing is tracked.
Expected expectedFor(const pfMaterial *m, int mode)
{
    // Used only for parameters that the mode tracks.
    Color tracked = color(m->pr_colorFor(mode));
    auto pick = [&](bool isTracked, const pfVec4 &own) { return isTracked ? tracked : color(own); };
    Expected e;
    e.ambient = pick(mode == PFMTL_CMODE_AMBIENT || mode == PFMTL_CMODE_AD, m->ambient);
    e.diffuse = pick(mode == PFMTL_CMODE_DIFFUSE || mode == PFMTL_CMODE_AD, m->diffuse);
    // Specular is chosen in three ways. It is the tracked colour in specular mode, the material's
    // own specular when shininess is nonzero, and otherwise opaque black. A material with white
    // specular but shininess 0 is therefore expected to leave black specular in GL.
    e.specular = mode == PFMTL_CMODE_SPECULAR ? tracked
                 : m->shininess != 0.0f       ? color(m->specular)
                                              : Color{0, 0, 0, 1};
    e.emission = pick(mode == PFMTL_CMODE_EMISSION, m->emission);
    e.shininess = m->shininess;
    return e;
}

// Checks that GL holds material `m` for `face` with colour material in
// `mode`. GL implementations may fold the current colour into tracked values
// only when they draw, so those are checked as the tracking itself.
void expectFaceHolds(GLenum face, const pfMaterial *m, int mode, const char *what)
{
    // Labels any failure below with the caller's description, since several calls check the same
    // material.
    SCOPED_TRACE(what);
    Expected e = expectedFor(m, mode);
    // GL tracks a face only when GL_COLOR_MATERIAL is enabled and the tracked face is this face or
    // GL_FRONT_AND_BACK. With face GL_BACK and a tracked face of GL_FRONT, tracks is false.
    GLint cmFace = geti(GL_COLOR_MATERIAL_FACE);
    bool tracks = glIsEnabled(GL_COLOR_MATERIAL) && (cmFace == GL_FRONT_AND_BACK || cmFace == GLint(face));
    // Mode 0 requires that this face is not tracked, and any nonzero mode requires that it is.
    EXPECT_EQ(tracks, mode != 0);
    if (mode) {
        // Compares the GL parameter enum with the mode directly, so each PFMTL_CMODE_* value must
        // equal the GL enum that glGet reports for it.
        EXPECT_EQ(geti(GL_COLOR_MATERIAL_PARAMETER), mode);
        EXPECT_EQ(glColorNow(), color(m->pr_colorFor(mode)));
    }
    // References into e, which outlives the table, so each entry's expected colour is read in
    // place.
    const struct {
        GLenum pname;
        int cmode;
        const Color &want;
    } values[] = {
        {GL_AMBIENT, PFMTL_CMODE_AMBIENT, e.ambient},
        {GL_DIFFUSE, PFMTL_CMODE_DIFFUSE, e.diffuse},
        {GL_SPECULAR, PFMTL_CMODE_SPECULAR, e.specular},
        {GL_EMISSION, PFMTL_CMODE_EMISSION, e.emission},
    };
    for (const auto &v : values) {
        // AD tracks both ambient and diffuse. The <= test picks those two entries, which relies on
        // the ambient and diffuse mode values ordering below specular and emission.
        bool tracked = mode == v.cmode || (mode == PFMTL_CMODE_AD && v.cmode <= PFMTL_CMODE_DIFFUSE);
        if (!tracked) {
            // Only untracked parameters are compared with glGetMaterialfv. Tracked ones were
            // checked through the current colour above.
            EXPECT_EQ(glMaterial(face, v.pname), v.want) << "parameter 0x" << std::hex << v.pname;
        }
    }
    // Shininess is checked whatever the mode, because colour material never drives it.
    EXPECT_EQ(glMaterial(face, GL_SHININESS)[0], e.shininess);
}

// ------------------------------------------------------------ the object

TEST(MaterialData, NewMaterialHasItsDefaultsAndColourMaterialOn)
{
    Mtl m = newMtl();
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->isOfType(pfGetMtlClassType()));
    // The GL handle is expected to be at least 2048.
    EXPECT_GE(m->getGLHandle(), 2048);
    EXPECT_EQ(pfGetMtlSide(m.get()), GL_FRONT);
    // Both faces default to tracking ambient and diffuse, queried here with GL_FRONT and
    // PFMTL_BACK as side tokens.
    EXPECT_EQ(pfGetMtlColorMode(m.get(), GL_FRONT), PFMTL_CMODE_AD);
    EXPECT_EQ(pfGetMtlColorMode(m.get(), PFMTL_BACK), PFMTL_CMODE_AD);
    EXPECT_EQ(pfGetMtlAlpha(m.get()), 1.0f);
    EXPECT_EQ(pfGetMtlShininess(m.get()), 0.0f);
    // GL's own default material colours, which lets NewMaterialReplacesWhatGLHeld compare a fresh
    // material with what GL would hold.
    EXPECT_EQ(color(m->ambient), (Color{0.2f, 0.2f, 0.2f, 1}));
    EXPECT_EQ(color(m->diffuse), (Color{0.8f, 0.8f, 0.8f, 1}));
    EXPECT_EQ(color(m->emission), (Color{0, 0, 0, 1}));
    EXPECT_EQ(color(m->specular), (Color{0, 0, 0, 1}));
    // The lighting colour is in place from the start, so applying a new
    // material drives its ambient and diffuse through colour material.
    EXPECT_EQ(color(m->lmColor), color(m->diffuse));
    // Only the colour-material bit is set. FLAG_SHINY is absent because shininess starts at 0.
    EXPECT_EQ(m->flags, pfMaterial::FLAG_COLORMATERIAL);
    // A new material starts with a change count of 1, so later tests measure deltas from the count
    // they read.
    EXPECT_EQ(m->changeCount, 1);
}

TEST(MaterialData, SettersChangeCountAndDeriveTheLightingColour)
{
    // `prepare` runs before the baseline count is read, so only the changes made by `act` are
    // counted. `messages` must match the captured notify texts exactly and in order, and `check`
    // is optional.
    struct Case {
        const char *what;
        std::function<void(pfMaterial *)> prepare; // not counted
        std::function<void(pfMaterial *)> act;
        int counted;
        Strings messages;
        std::function<void(const pfMaterial *)> check;
    };
    auto none = [](pfMaterial *) {};
    const Case cases[] = {
        {"diffuse red", none, [](pfMaterial *m) { pfMtlColor(m, PFMTL_DIFFUSE, 1, 0, 0); }, 1, {},
         [](const pfMaterial *m) {
             // In the default AD mode a new diffuse becomes the lighting colour, with alpha filled
             // in as 1.
             EXPECT_EQ(color(m->lmColor), (Color{1, 0, 0, 1}));
             EXPECT_TRUE(m->flags & pfMaterial::FLAG_COLORMATERIAL);
         }},
        {"same diffuse again", none, [](pfMaterial *m) { pfMtlColor(m, PFMTL_DIFFUSE, 0.8f, 0.8f, 0.8f); }, 0, {},
         nullptr},
        {"ambient tracked in ambient mode",
         [](pfMaterial *m) { pfMtlColorMode(m, GL_FRONT, PFMTL_CMODE_AMBIENT); },
         [](pfMaterial *m) { pfMtlColor(m, PFMTL_AMBIENT, 0, 0, 1); }, 1, {},
         [](const pfMaterial *m) { EXPECT_EQ(color(m->lmColor), (Color{0, 0, 1, 1})); }},
        {"shininess above 128", none, [](pfMaterial *m) { pfMtlShininess(m, 200); }, 1,
         {"pfMaterial::setShininess() - shininess of 200.000000 too high. Using max of 128."},
         [](const pfMaterial *m) {
             // Values above 128 are clamped to 128, with the info message listed in this case.
             EXPECT_EQ(m->shininess, 128.0f);
             // Any nonzero shininess sets FLAG_SHINY, and shininess 0 clears it in the next case.
             EXPECT_TRUE(m->flags & pfMaterial::FLAG_SHINY);
         }},
        {"shininess back to 0", [](pfMaterial *m) { pfMtlShininess(m, 10); },
         [](pfMaterial *m) { pfMtlShininess(m, 0); }, 1, {},
         [](const pfMaterial *m) { EXPECT_FALSE(m->flags & pfMaterial::FLAG_SHINY); }},
        {"back mode only", none, [](pfMaterial *m) { pfMtlColorMode(m, PFMTL_BACK, PFMTL_CMODE_EMISSION); }, 1, {},
         [](const pfMaterial *m) {
             // Setting only the back mode leaves the front mode at its default.
             EXPECT_EQ(m->frontColorMode, PFMTL_CMODE_AD);
             EXPECT_EQ(m->backColorMode, PFMTL_CMODE_EMISSION);
             EXPECT_EQ(color(m->lmColor), color(m->diffuse)); // the side is the front
         }},
        {"both modes already set", none, [](pfMaterial *m) { pfMtlColorMode(m, PFMTL_BOTH, PFMTL_CMODE_AD); }, 0, {},
         nullptr},
        {"both modes off", none, [](pfMaterial *m) { pfMtlColorMode(m, PFMTL_BOTH, 0); }, 1, {},
         [](const pfMaterial *m) { EXPECT_EQ(m->flags, 0u); }},
        {"back side follows the back mode",
         [](pfMaterial *m) {
             // The back mode is set to emission and emission is made green. Choosing the back side
             // in `act` then makes lmColor follow the back mode's tracked colour, which is green.
             pfMtlColorMode(m, PFMTL_BACK, PFMTL_CMODE_EMISSION);
             pfMtlColor(m, PFMTL_EMISSION, 0, 1, 0);
         },
         [](pfMaterial *m) { pfMtlSide(m, PFMTL_BACK); }, 1, {},
         [](const pfMaterial *m) { EXPECT_EQ(color(m->lmColor), (Color{0, 1, 0, 1})); }},
        {"alpha reaches every colour", none, [](pfMaterial *m) { pfMtlAlpha(m, 0.5f); }, 1, {},
         [](const pfMaterial *m) {
             // Alpha is written into the fourth component of all five colour vectors, including
             // the derived lighting colour.
             for (const pfVec4 *c : {&m->ambient, &m->diffuse, &m->emission, &m->specular, &m->lmColor})
                 EXPECT_EQ((*c)[3], 0.5f);
         }},
        {"unknown side", none, [](pfMaterial *m) { pfMtlSide(m, 5); }, 0,
         {"pfMaterial::setSide() Unknown side token 5\n"},
         [](const pfMaterial *m) { EXPECT_EQ(m->side, GL_FRONT); }},
        {"unknown colour still counts", none, [](pfMaterial *m) { pfMtlColor(m, 0x1234, 1, 1, 1); }, 1,
         {"pfMaterial::setColor() Unknown color token 4660\n"}, nullptr},
        {"unknown colour-mode side", none, [](pfMaterial *m) { pfMtlColorMode(m, 7, 0); }, 0,
         {"pfMaterial::setColorMode() Unknown side token 7\n"},
         [](const pfMaterial *m) { EXPECT_EQ(m->frontColorMode, PFMTL_CMODE_AD); }},
    };
    // Each case gets its own material, so cases never see one another's edits.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Mtl m = newMtl();
        c.prepare(m.get());
        int before = m->changeCount;
        pftest::NotifyCapture cap;
        c.act(m.get());
        // A delta of 0 marks a call that changed nothing or was rejected. Re-setting the default
        // 0.8 grey diffuse is one example, and an unknown side token is another.
        EXPECT_EQ(m->changeCount - before, c.counted);
        // Some messages end in a newline and some do not, and the comparison is exact.
        EXPECT_EQ(cap.texts(), c.messages);
        // Only the shininess clamp notice may carry PFNFY_INFO severity, and every other captured
        // message must have some other severity.
        for (const auto &msg : cap.messages())
            EXPECT_EQ(msg.severity == PFNFY_INFO, msg.text.find("shininess") != std::string::npos);
        if (c.check)
            c.check(m.get());
    }
}

TEST(MaterialData, GettersAndBadTokens)
{
    Mtl m = newMtl();
    pfMtlColor(m.get(), PFMTL_SPECULAR, 0.1f, 0.2f, 0.3f);
    float r = -1, g = -1, b = -1;
    pfGetMtlColor(m.get(), PFMTL_SPECULAR, &r, &g, &b);
    // The fourth component is padded with 0 so the three outputs compare as one Color.
    EXPECT_EQ((Color{r, g, b, 0}), (Color{0.1f, 0.2f, 0.3f, 0}));
    // Output pointers that are null are skipped, so only the red component is fetched here.
    pfGetMtlColor(m.get(), PFMTL_AMBIENT, &r, nullptr, nullptr); // unwanted parts may be null
    EXPECT_EQ(r, 0.2f);

    pftest::NotifyCapture cap;
    r = g = b = -1;
    // An unknown colour token leaves every output untouched at its -1 sentinel.
    pfGetMtlColor(m.get(), 0x1203, &r, &g, &b);
    EXPECT_EQ((Color{r, g, b, 0}), (Color{-1, -1, -1, 0}));
    // PFMTL_BOTH is not a side that the colour-mode getter accepts, so it returns -1.
    EXPECT_EQ(pfGetMtlColorMode(m.get(), PFMTL_BOTH), -1);
    EXPECT_EQ(pfGetCurMtl(PFMTL_BOTH), nullptr);
    // Exactly two notices appear for three bad calls, so the colour-mode getter returns -1 for
    // PFMTL_BOTH without emitting a message.
    EXPECT_EQ(cap.texts(), (Strings{"pfMaterial::getColor() Unknown color token 4611\n",
                                    "pfGetCurMtl() Unknown side token 1032\n"}));
}

TEST(MaterialData, NullMaterialIsReportedByEveryFlatCall)
{
    struct Case {
        const char *message;
        // Setters have no result to check, so their lambdas simply return true after the call.
        std::function<bool()> call; // true when the neutral result came back
    };
    // Shared by reference with the getter case, which needs somewhere to write its three outputs.
    float f;
    const Case cases[] = {
        {"pfMtlSide() NULL pfMaterial*.", [] { pfMtlSide(nullptr, GL_FRONT); return true; }},
        {"pfGetMtlSide() NULL pfMaterial*.", [] { return pfGetMtlSide(nullptr) == -1; }},
        {"pfMtlAlpha() NULL pfMaterial*.", [] { pfMtlAlpha(nullptr, 1); return true; }},
        {"pfGetMtlAlpha() NULL pfMaterial*.", [] { return pfGetMtlAlpha(nullptr) == 0.0f; }},
        {"pfMtlShininess() NULL pfMaterial*.", [] { pfMtlShininess(nullptr, 1); return true; }},
        {"pfGetMtlShininess() NULL pfMaterial*.", [] { return pfGetMtlShininess(nullptr) == 0.0f; }},
        {"pfMtlColor() NULL pfMaterial*.", [] { pfMtlColor(nullptr, PFMTL_DIFFUSE, 1, 1, 1); return true; }},
        {"pfGetMtlColor() NULL pfMaterial*.",
         [&f] {
             f = -1;
             pfGetMtlColor(nullptr, PFMTL_DIFFUSE, &f, &f, &f);
             // True only if the getter left the -1 sentinel unchanged.
             return f == -1;
         }},
        {"pfMtlColorMode() NULL pfMaterial*.", [] { pfMtlColorMode(nullptr, GL_FRONT, 0); return true; }},
        {"pfGetMtlColorMode() NULL pfMaterial*.", [] { return pfGetMtlColorMode(nullptr, GL_FRONT) == -1; }},
        {"pfApplyMtl() NULL pfMaterial*.", [] { pfApplyMtl(nullptr); return true; }},
    };
    // Every flat call given a null material must emit exactly one warning with usage code and this
    // exact text, without the trailing newline that the token messages carry.
    for (const Case &c : cases) {
        pftest::NotifyCapture cap;
        EXPECT_TRUE(c.call()) << c.message;
        // ASSERT ends this iteration before messages()[0] is read from an empty capture.
        ASSERT_EQ(cap.count(), 1u) << c.message;
        EXPECT_EQ(cap.messages()[0].text, c.message);
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    }
}

TEST(MaterialData, CompareSeesEveryColourAndCopyTakesThem)
{
    Mtl a = newMtl(), b = newMtl();
    // Two fresh materials compare equal.
    EXPECT_EQ(a->compare(b.get()), 0);
    // Specular and emission are not tracked in the default mode, but GL
    // shows them all the same.
    pfMtlColor(b.get(), PFMTL_SPECULAR, 1, 1, 1);
    // The comparison is ordered, so the sign flips when the operands swap.
    EXPECT_LT(a->compare(b.get()), 0);
    EXPECT_GT(b->compare(a.get()), 0);
    // These add shininess, a back mode and flag changes on top of the specular difference, so copy
    // has more than colours to carry.
    pfMtlShininess(b.get(), 5);
    pfMtlColorMode(b.get(), PFMTL_BACK, PFMTL_CMODE_EMISSION);

    int before = a->changeCount;
    // Copy returns 1 and bumps the change count once, even though several fields differ.
    EXPECT_EQ(a->copy(b.get()), 1);
    EXPECT_EQ(a->compare(b.get()), 0);
    EXPECT_EQ(color(a->specular), (Color{1, 1, 1, 1}));
    EXPECT_EQ(a->backColorMode, PFMTL_CMODE_EMISSION);
    EXPECT_EQ(a->flags, b->flags);
    EXPECT_EQ(a->changeCount, before + 1);
    // The id is not part of what copy takes.
    EXPECT_NE(a->id, b->id);
    // Equal materials are not copied again.
    EXPECT_EQ(a->copy(b.get()), 1);
    // No further change is counted.
    EXPECT_EQ(a->changeCount, before + 1);

    // Output goes to stderr. Only the indented prefix is checked with a starts-with test, because
    // the printed address varies.
    std::string out = pftest::captureStderr([&] { a->print(0, 0, "  ", nullptr); });
    EXPECT_EQ(out.rfind("  pfMaterial: 0x", 0), 0u) << out;
}

// ------------------------------------------------------------------- GL

using MaterialGL = pftest::GLStateTest;

TEST_F(MaterialGL, NewMaterialReplacesWhatGLHeld)
{
    // Another material left blue in GL.
    Mtl old = newMtl();
    // The old material leaves colour material off and puts blue ambient and diffuse straight into
    // GL.
    pfMtlColorMode(old.get(), PFMTL_BOTH, 0);
    pfMtlColor(old.get(), PFMTL_AMBIENT, 0, 0, 1);
    pfMtlColor(old.get(), PFMTL_DIFFUSE, 0, 0, 1);
    pfApplyMtl(old.get());
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));

    Mtl m = newMtl();
    // The new material must re-enable tracking and overwrite what the old material left behind.
    pfApplyMtl(m.get());
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_EQ(geti(GL_COLOR_MATERIAL_PARAMETER), GL_AMBIENT_AND_DIFFUSE);
    EXPECT_EQ(geti(GL_COLOR_MATERIAL_FACE), GL_FRONT);
    // The tracked colour arrives as the current colour, here the default 0.8 grey diffuse.
    EXPECT_EQ(glColorNow(), color(m->diffuse));
    expectFaceHolds(GL_FRONT, m.get(), PFMTL_CMODE_AD, "new material");
    EXPECT_EQ(pfGetCurMtl(GL_FRONT), m.get());
    // The global state records the front mode and marks the front material in its mask.
    EXPECT_EQ(pfCurGState->frontColorMode, PFMTL_CMODE_AD);
    EXPECT_EQ(pfCurGState->mask & PFSTATE_FRONTMTL, uint32_t{PFSTATE_FRONTMTL});
}

TEST_F(MaterialGL, SecondMaterialSendsOnlyWhatDiffers)
{
    // Each count gives how many calls of that GL function applying b makes right after a was
    // applied.
    struct Case {
        const char *what;
        std::function<void(pfMaterial *)> a, b;
        int materialfv, materialf, colorMaterial, colorCalls;
    };
    // Turns off tracking on both faces, so every colour has to go through glMaterialfv.
    auto off = [](pfMaterial *m) { pfMtlColorMode(m, PFMTL_BOTH, 0); };
    // The table covers these cases. A differing diffuse without tracking costs one glMaterialfv,
    // and equal values cost nothing. A tracking b sends its colour once even when only specular
    // differs, because specular without shininess stays black in GL. Ending the tracking sends
    // ambient and diffuse. Moving from emission to ambient tracking calls glColorMaterial once and
    // restores b's own emission with one glMaterialfv.
    const Case cases[] = {
        {"diffuse differs, no colour material", off,
         [&](pfMaterial *m) {
             off(m);
             pfMtlColor(m, PFMTL_DIFFUSE, 0.5f, 0, 0);
         },
         1, 0, 0, 0},
        {"equal values", off, off, 0, 0, 0, 0},
        {"diffuse differs, tracked", [](pfMaterial *) {},
         [](pfMaterial *m) { pfMtlColor(m, PFMTL_DIFFUSE, 0.5f, 0, 0); }, 0, 0, 0, 1},
        {"specular differs without shininess", [](pfMaterial *) {},
         [](pfMaterial *m) { pfMtlColor(m, PFMTL_SPECULAR, 1, 1, 1); }, 0, 0, 0, 1},
        {"shininess differs", [](pfMaterial *) {},
         [](pfMaterial *m) {
             // Specular only reaches GL when shininess is nonzero, so both are set and both are
             // sent.
             pfMtlColor(m, PFMTL_SPECULAR, 0.5f, 0.5f, 0.5f);
             pfMtlShininess(m, 20);
         },
         1, 1, 0, 1},
        {"tracking ends: ambient and diffuse go out", [](pfMaterial *) {}, off, 2, 0, 0, 0},
        {"tracked colour changes", [](pfMaterial *m) { pfMtlColorMode(m, GL_FRONT, PFMTL_CMODE_EMISSION); },
         [](pfMaterial *m) { pfMtlColorMode(m, GL_FRONT, PFMTL_CMODE_AMBIENT); }, 1, 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Mtl a = newMtl(), b = newMtl();
        c.a(a.get());
        c.b(b.get());
        pfApplyMtl(a.get());
        // Tracing starts after a is applied, so only b's calls are counted.
        pftest::GLTrace trace;
        pfApplyMtl(b.get());
        EXPECT_EQ(trace.count("glMaterialfv"), c.materialfv);
        EXPECT_EQ(trace.count("glMaterialf"), c.materialf);
        EXPECT_EQ(trace.count("glColorMaterial"), c.colorMaterial);
        EXPECT_EQ(trace.count("glColor4fv"), c.colorCalls);
        expectFaceHolds(GL_FRONT, b.get(), b->frontColorMode, "after b");
        trace.clear();
        // Re-applying the current, unedited material must make no GL calls at all.
        pfApplyMtl(b.get());
        EXPECT_EQ(trace.calls(), Strings{}) << "a current material sends nothing";
    }
}

TEST_F(MaterialGL, EditedMaterialsAreSentAgain)
{
    Mtl a = newMtl(), b = newMtl();
    // Neither material tracks, so every colour goes through glMaterialfv.
    pfMtlColorMode(a.get(), PFMTL_BOTH, 0);
    pfMtlColorMode(b.get(), PFMTL_BOTH, 0);

    // The current material, edited.
    pfApplyMtl(a.get());
    // Editing the current material raises its change count. The second apply of the same pointer
    // must then send the new specular and shininess.
    pfMtlColor(a.get(), PFMTL_SPECULAR, 0.5f, 0.5f, 0.5f);
    pfMtlShininess(a.get(), 10);
    pfApplyMtl(a.get());
    expectFaceHolds(GL_FRONT, a.get(), 0, "current material edited");

    // The material in force, edited after it was sent, is no guide to what
    // GL holds.
    pfMtlColor(a.get(), PFMTL_DIFFUSE, 0, 1, 0);
    // GL still holds a's old grey diffuse, although a's fields now say green. Applying b must
    // therefore send green even though it equals what a currently holds.
    pfMtlColor(b.get(), PFMTL_DIFFUSE, 0, 1, 0);
    pfApplyMtl(b.get());
    expectFaceHolds(GL_FRONT, b.get(), 0, "previous material edited");
}

TEST_F(MaterialGL, FacesAndLocks)
{
    // Makes an untracked material with its own diffuse colour on the given side.
    auto solid = [](float r, float g, float b, int side) {
        Mtl m = newMtl();
        pfMtlColorMode(m.get(), PFMTL_BOTH, 0);
        pfMtlColor(m.get(), PFMTL_DIFFUSE, r, g, b);
        pfMtlSide(m.get(), side);
        return m;
    };
    Mtl front = solid(1, 0, 0, GL_FRONT), back = solid(0, 1, 0, PFMTL_BACK), both = solid(0, 0, 1, PFMTL_BOTH);

    // A two-sided material is written to both faces and recorded as current for each.
    pfApplyMtl(both.get());
    expectFaceHolds(GL_FRONT, both.get(), 0, "both: front");
    expectFaceHolds(GL_BACK, both.get(), 0, "both: back");
    EXPECT_EQ(pfGetCurMtl(GL_FRONT), both.get());
    EXPECT_EQ(pfGetCurMtl(PFMTL_BACK), both.get());

    // Two-sided over a back that holds another material: the back is sent
    // even though the front already holds it.
    pfApplyMtl(back.get());
    expectFaceHolds(GL_BACK, back.get(), 0, "back");
    pfApplyMtl(both.get());
    expectFaceHolds(GL_BACK, both.get(), 0, "both again: back");

    // A locked face keeps its material, in GL and in the record.
    pfApplyMtl(front.get());
    // Locks the front material, so applying back and then both changes only the back face.
    pfOverride(PFSTATE_FRONTMTL, 1);
    pfApplyMtl(back.get());
    pfApplyMtl(both.get());
    expectFaceHolds(GL_FRONT, front.get(), 0, "locked front");
    expectFaceHolds(GL_BACK, both.get(), 0, "free back");
    EXPECT_EQ(pfGetCurMtl(GL_FRONT), front.get());
    EXPECT_EQ(pfGetCurMtl(PFMTL_BACK), both.get());
    // Releases the lock.
    pfOverride(PFSTATE_FRONTMTL, 0);
}

TEST_F(MaterialGL, ColourMaterialFollowsTheFaceGLTracks)
{
    // These materials keep the default AD tracking, so their diffuse colour reaches GL as the
    // current colour.
    auto tinted = [](float r, float g, float b, int side) {
        Mtl m = newMtl();
        pfMtlColor(m.get(), PFMTL_DIFFUSE, r, g, b);
        pfMtlSide(m.get(), side);
        return m;
    };
    Mtl front = tinted(1, 0, 0, GL_FRONT), back = tinted(0, 1, 0, PFMTL_BACK);

    pfApplyMtl(front.get());
    pfApplyMtl(back.get());
    // Both track ambient and diffuse: GL tracks the two faces together.
    EXPECT_EQ(geti(GL_COLOR_MATERIAL_FACE), GL_FRONT_AND_BACK);
    EXPECT_EQ(pfCurGState->frontColorMode, PFMTL_CMODE_AD);
    EXPECT_EQ(pfCurGState->backColorMode, PFMTL_CMODE_AD);
    // GL tracks one face or both in one mode: a back material tracking
    // another colour takes it from the front...
    Mtl glow = tinted(0, 0, 1, PFMTL_BACK);
    pfMtlColorMode(glow.get(), PFMTL_BACK, PFMTL_CMODE_EMISSION);
    pfApplyMtl(glow.get());
    EXPECT_EQ(geti(GL_COLOR_MATERIAL_FACE), GL_BACK);
    // The front's mode in the record drops to 0 because GL now tracks only the back.
    EXPECT_EQ(pfCurGState->frontColorMode, 0);
    EXPECT_EQ(pfCurGState->backColorMode, PFMTL_CMODE_EMISSION);
    // ... so the front material, though current, goes out again.
    pfApplyMtl(front.get());
    EXPECT_EQ(geti(GL_COLOR_MATERIAL_FACE), GL_FRONT);
    EXPECT_EQ(glColorNow(), (Color{1, 0, 0, 1}));

    // A back material without colour material leaves the front tracking.
    Mtl plain = newMtl();
    pfMtlColorMode(plain.get(), PFMTL_BOTH, 0);
    pfMtlSide(plain.get(), PFMTL_BACK);
    // With colour material off for the back, GL keeps tracking only the front instead of disabling
    // tracking.
    pfApplyMtl(plain.get());
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_EQ(geti(GL_COLOR_MATERIAL_FACE), GL_FRONT);
    expectFaceHolds(GL_BACK, plain.get(), 0, "plain back");

    // A front-side material applied to the back uses its back mode, the
    // front's own: both faces track.
    Mtl frontOnly = newMtl();
    pfMtlColorMode(frontOnly.get(), GL_FRONT, 0);
    // Calling pr_apply directly bypasses the side the material declares and applies it to the
    // back.
    frontOnly->pr_apply(PFMTL_BACK);
    EXPECT_EQ(geti(GL_COLOR_MATERIAL_FACE), GL_FRONT_AND_BACK);
    EXPECT_EQ(geti(GL_COLOR_MATERIAL_PARAMETER), GL_AMBIENT_AND_DIFFUSE);
    // The change of tracked face and mode must not raise a GL error.
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}

TEST_F(MaterialGL, StateCallsPutMaterialsBack)
{
    Mtl a = newMtl(), b = newMtl();
    pfMtlColorMode(a.get(), PFMTL_BOTH, 0);
    pfMtlColor(a.get(), PFMTL_DIFFUSE, 0.25f, 0.5f, 0.75f);
    pfMtlColor(b.get(), PFMTL_DIFFUSE, 1, 0, 0);
    pfApplyMtl(a.get());

    pfPushState();
    // The push and pop bracket b's apply, so the pop must restore a in the record and in GL, with
    // colour material disabled again.
    pfApplyMtl(b.get());
    pfPopState();
    EXPECT_EQ(pfGetCurMtl(GL_FRONT), a.get());
    expectFaceHolds(GL_FRONT, a.get(), 0, "after pop");
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));

    // Loading the state sends the material whatever GL holds.
    const float junk[4] = {0, 1, 0, 1};
    // Changes GL's diffuse directly, so the library's record no longer matches what GL holds.
    glMaterialfv(GL_FRONT, GL_DIFFUSE, junk);
    state->load();
    expectFaceHolds(GL_FRONT, a.get(), 0, "after load");

    // Lighting switched back on re-establishes colour material.
    pfApplyMtl(b.get());
    pfEnable(PFENABLE_LIGHTING);
    pfDisable(PFENABLE_LIGHTING);
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    // Overwrites the current colour while lighting is off, so the test can see the colour being
    // sent again when lighting returns.
    glColor4f(0, 0, 0, 1);
    pfEnable(PFENABLE_LIGHTING);
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_EQ(geti(GL_COLOR_MATERIAL_FACE), GL_FRONT);
    // Re-enabling lighting re-sends b's red as the current colour.
    EXPECT_EQ(glColorNow(), (Color{1, 0, 0, 1}));
}

TEST_F(MaterialGL, RecordedMaterialsActWhenPlayed)
{
    Mtl a = newMtl(), both = newMtl();
    pfMtlColor(a.get(), PFMTL_DIFFUSE, 1, 0, 0);
    pfMtlColorMode(both.get(), PFMTL_BOTH, 0);
    pfMtlSide(both.get(), PFMTL_BOTH);

    // A flat display list with a capacity argument of 256.
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    // While the list is open, applies are recorded instead of executed, so no GL calls are made
    // and the current material stays unset.
    dl->open();
    {
        pftest::GLTrace trace;
        pfApplyMtl(a.get());
        pfApplyMtl(a.get());
        pfApplyMtl(both.get());
        EXPECT_EQ(trace.calls(), Strings{});
    }
    pfDispList::close();
    // Only two APPLYFRONTMTL commands appear, one for a and one for the two-sided material. The
    // repeated apply of a adds no front apply of its own, and the two-sided material adds one
    // command per face.
    EXPECT_EQ(pftest::dlCommandNames(dl), (Strings{"APPLYFRONTMTL", "ORFLAG", "APPLYFRONTMTL", "APPLYBACKMTL"}));
    EXPECT_EQ(pfGetCurMtl(GL_FRONT), nullptr);

    // Playing the list performs the applies and updates the current material for both faces.
    dl->draw();
    EXPECT_EQ(pfGetCurMtl(GL_FRONT), both.get());
    EXPECT_EQ(pfGetCurMtl(PFMTL_BACK), both.get());
    expectFaceHolds(GL_BACK, both.get(), 0, "played back");
    pfFree(dl);
}

// What a quad facing the viewer shows under light 0 (at infinity along +z,
// white diffuse and specular, no ambient) with the light-model ambient
// `lm`: emission + ambient * lm + diffuse (n.l = 1) + specular (n.h = 1).
Color litColor(const Expected &e, const Color &lm)
{
    Color c{};
    for (int i = 0; i < 3; i++) {
        // Each channel adds emission, ambient scaled by the light-model ambient, full diffuse and
        // full specular. For "every colour of its own", red is 0.1 + 0.2 × 0.5 + 0.5 = 0.7.
        // Specular without shininess counts as black, so that case gives 0.2.
        float v = e.emission[i] + e.ambient[i] * lm[i] + e.diffuse[i] + e.specular[i];
        // Clamped at 1, as GL clamps lit colours.
        c[i] = std::fmin(v, 1.0f);
    }
    // Alpha comes from the diffuse alpha.
    c[3] = e.diffuse[3];
    return c;
}

TEST_F(MaterialGL, LitQuadShowsTheLightingEquation)
{
    struct Case {
        const char *what;
        std::function<void(pfMaterial *)> setup;
        Color lmAmbient;
    };
    const Case cases[] = {
        {"tracked diffuse", [](pfMaterial *m) { pfMtlColor(m, PFMTL_DIFFUSE, 0.5f, 0, 0); }, {0, 0, 0, 1}},
        {"every colour of its own",
         [](pfMaterial *m) {
             pfMtlColorMode(m, PFMTL_BOTH, 0);
             pfMtlColor(m, PFMTL_AMBIENT, 0.2f, 0.4f, 0.6f);
             pfMtlColor(m, PFMTL_DIFFUSE, 0.5f, 0.25f, 0);
             pfMtlColor(m, PFMTL_EMISSION, 0.1f, 0, 0);
         },
         {0.5f, 0.5f, 0.5f, 1}},
        {"specular with shininess",
         [](pfMaterial *m) {
             pfMtlColorMode(m, PFMTL_BOTH, 0);
             pfMtlColor(m, PFMTL_AMBIENT, 0, 0, 0);
             pfMtlColor(m, PFMTL_DIFFUSE, 0.2f, 0.2f, 0.2f);
             pfMtlColor(m, PFMTL_SPECULAR, 0.3f, 0.3f, 0.3f);
             pfMtlShininess(m, 10);
         },
         {0, 0, 0, 1}},
        {"specular without shininess",
         [](pfMaterial *m) {
             pfMtlColorMode(m, PFMTL_BOTH, 0);
             pfMtlColor(m, PFMTL_AMBIENT, 0, 0, 0);
             pfMtlColor(m, PFMTL_DIFFUSE, 0.2f, 0.2f, 0.2f);
             pfMtlColor(m, PFMTL_SPECULAR, 0.3f, 0.3f, 0.3f);
         },
         {0, 0, 0, 1}},
    };
    // One light is shared by every case.
    std::unique_ptr<pfLight> light(pfNewLight(nullptr));
    // The global state names the last ones applied: they live to the end.
    std::vector<Mtl> mtls;
    // Kept alive for the same reason as the materials.
    std::vector<std::unique_ptr<pfLightModel>> models;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mtls.push_back(newMtl());
        pfMaterial *m = mtls.back().get();
        c.setup(m);
        models.emplace_back(pfNewLModel(nullptr));
        pfLightModel *lm = models.back().get();
        // Only the RGB components of the case's ambient are passed to the light model.
        pfLModelAmbient(lm, c.lmAmbient[0], c.lmAmbient[1], c.lmAmbient[2]);

        // Identity matrices make the quad cover the middle half of the window. The clear gives a
        // black background around it.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The light model, the light and the material are all in place before lighting is enabled
        // and the quad is drawn.
        pfApplyLModel(lm);
        pfLightOn(light.get());
        pfApplyMtl(m);
        pfEnable(PFENABLE_LIGHTING);
        glBegin(GL_QUADS);
        // The normal points toward the light along +z, so n·l and n·h are both 1 and shininess
        // does not scale specular.
        glNormal3f(0, 0, 1);
        glVertex2f(-0.5f, -0.5f);
        glVertex2f(0.5f, -0.5f);
        glVertex2f(0.5f, 0.5f);
        glVertex2f(-0.5f, 0.5f);
        glEnd();
        pfDisable(PFENABLE_LIGHTING);

        // The expected colour is derived from the material's front mode, the same way
        // expectFaceHolds derives it.
        Color want = litColor(expectedFor(m, m->frontColorMode), c.lmAmbient);
        auto px = win->pixel(16, 16);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(px[i], want[i] * 255.0f, 2.0) << "channel " << i;
        // A pixel near the corner lies outside the quad and must keep the black clear colour.
        EXPECT_EQ(win->pixel(2, 2)[0], 0) << "outside the quad";
    }
}

} // namespace
