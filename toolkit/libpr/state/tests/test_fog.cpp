// Fog objects: settings, densities, compare and copy, and fog in GL: the
// compiled list, the enable, the stack, display lists and fogged pixels.
#include "prstate.h"

#include "dlcommands.h"
#include "dlist.h"
#include "glquery.h"
#include "gltrace.h"
#include "list.h"
#include "pftest.h"
#include "prmem.h"
#include "stateglob.h"
#include "statetest.h"
#include "type.h"

#include <GL/gl.h>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace test_fog {

namespace {

using pftest::getf;

using Strings = std::vector<std::string>;

// Fogs made by a test, freed when it ends.
struct FogDeleter {
    // pfFree releases the fog, so every fog a test makes is gone when its FogPtr leaves scope,
    // even when an ASSERT ends the test early.
    void operator()(pfFog *f) const { pfFree(f); }
};
using FogPtr = std::unique_ptr<pfFog, FogDeleter>;

FogPtr newFog()
{
    // The one argument to pfNewFog is nullptr; the result is owned by the FogPtr and freed through
    // FogDeleter.
    return FogPtr(pfNewFog(nullptr));
}

FogPtr linearFog(float onset, float opaque, float r, float g, float b)
{
    // Each setter below that changes a value steps the fog's changeCount, as
    // SettersCountOnlyRealChangesAndKeepTheSpan checks.
    FogPtr f = newFog();
    pfFogType(f.get(), GL_LINEAR);
    pfFogRange(f.get(), onset, opaque);
    pfFogColor(f.get(), r, g, b);
    return f;
}

std::array<GLfloat, 4> fogColor()
{
    // The four floats include alpha, which ApplyPutsEachTypeIntoGL expects to read back as 1.0
    // after an apply.
    return pftest::getf4(GL_FOG_COLOR);
}

int glFogCalls(const pftest::GLTrace &t)
{
    // Adds up the three fog entry points the trace can see; RecordedFogActsOnlyWhenPlayed needs
    // the sum to be zero while a list is being recorded.
    return t.count("glFogf") + t.count("glFogfv") + t.count("glFogi");
}

// The record lines a list prints; a fog's address is left out.
Strings commands(pfDispList *dl)
{
    Strings out;
    for (const std::string &s : pftest::dlCommands(dl))
        out.push_back(s.rfind("APPLYFOG", 0) == 0 ? "APPLYFOG" : s);
    return out;
}

// --------------------------------------------------------------- settings

TEST(Fog, NewFogHasTheDocumentedSettings)
{
    FogPtr f = newFog();
    // The second fog is only there to show that two fogs get different ids.
    FogPtr other = newFog();
    EXPECT_EQ(pfGetFogType(f.get()), PFFOG_VTX_EXP2);
    // Outputs start at -1 so a getter that wrote nothing would fail the checks below.
    float on = -1, op = -1, onOff = -1, opOff = -1, r = -1, g = -1, b = -1;
    pfGetFogRange(f.get(), &on, &op);
    pfGetFogOffsets(f.get(), &onOff, &opOff);
    pfGetFogColor(f.get(), &r, &g, &b);
    EXPECT_EQ(on, 0.0f);
    EXPECT_EQ(op, 25000.0f);
    EXPECT_EQ(onOff, 0.0f);
    EXPECT_EQ(opOff, 0.0f);
    EXPECT_EQ(r, 0.8f);
    EXPECT_EQ(g, 0.8f);
    EXPECT_EQ(b, 0.8f);

    int n = 0;
    // Twelve slots, the most points a ramp keeps (see RampIsCheckedAndCutToTwelvePoints).
    float ranges[12] = {}, dens[12] = {}, bias = -1;
    pfGetFogRamp(f.get(), &n, ranges, dens, &bias);
    ASSERT_EQ(n, 4);
    const float third = 1.0f / 3.0f, twoThirds = 2.0f / 3.0f;
    // Both arrays default to the same four evenly spaced points: 0, 1/3, 2/3 and 1.
    for (const float *a : {ranges, dens}) {
        EXPECT_EQ(a[0], 0.0f);
        EXPECT_EQ(a[1], third);
        EXPECT_EQ(a[2], twoThirds);
        EXPECT_EQ(a[3], 1.0f);
    }
    EXPECT_EQ(bias, 0.0f);

    // Built for the squared exponential: clear at onset, e^-5.5 at the end.
    EXPECT_EQ(f->densityTable[0], 1.0f);
    // Entry 4095 is the far end of the table; for the squared exponential it holds exp(-5.5 * 1 *
    // 1).
    EXPECT_EQ(f->densityTable[4095], static_cast<float>(std::exp(-5.5)));
    EXPECT_EQ(f->effOnset, 0.0f);
    EXPECT_EQ(f->effOpaque, 25000.0f);
    EXPECT_GT(f->changeCount, 1);

    // Handles start at 2048; CompiledOncePerChangeInEachStateAndCalledOtherwise subtracts 2048
    // from the id to find the fog's list name.
    EXPECT_GE(f->getGLHandle(), 2048);
    EXPECT_EQ(pfGetGLHandle(f.get()), f->id);
    EXPECT_NE(other->id, f->id);
    EXPECT_STREQ(pfGetFogClassType()->getName(), "pfFog");
    EXPECT_EQ(pfGetFogClassType()->getParent(), pfObject::classType);
    EXPECT_EQ(pfGetFogClassType()->fastBit, 0u);
    EXPECT_STREQ(pfGetTypeName(f.get()), "pfFog");
}

TEST(Fog, TypeRequestsAreCheckedAndTheSplineBecomesExp2)
{
    FogPtr f = newFog();
    struct Case {
        int request;
        int type;                      // read back afterwards
        Strings messages;
        std::vector<std::array<int, 2>> severityCode;
        int counterStep;               // -1: not checked
        float tableMid;                // entry 2047 afterwards
    };
    // Entry 2047 sits at t = 2047/4095 ≈ 0.49988, so exp2Mid = exp(-5.5 * t²) ≈ 0.253, expMid =
    // exp(-5.5 * t) ≈ 0.064 and the linear entry is 1 - t ≈ 0.50012.
    const float t = 2047.0f / 4095.0f;
    const float exp2Mid = static_cast<float>(std::exp(static_cast<double>(-5.5f * (t * t))));
    const float expMid = static_cast<float>(std::exp(static_cast<double>(-5.5f * t)));
    // The cases run in order on one fog, so each starts from the type the last one left. A refused
    // request keeps that type: 0x2600 after GL_LINEAR stays GL_LINEAR. Asking again for the
    // current type, PFFOG_VTX_EXP2, counts no change.
    const Case cases[] = {
        {PFFOG_PIX_SPLINE, PFFOG_VTX_EXP2,
         {"pfFogType - OpenGL version doesn't have PFFOG_PIX_SPLINE implemented.Using PFFOG_VTX_EXP2."},
         {{2, 5}}, -1, exp2Mid},
        {PFFOG_VTX_EXP2, PFFOG_VTX_EXP2, {}, {}, 0, exp2Mid},
        {5, PFFOG_VTX_EXP2, {"pfFog::setType() Invalid type 5."}, {{2, 1}}, 0, exp2Mid},
        {GL_LINEAR, GL_LINEAR, {}, {}, 1, 1.0f - t},
        {0x2600, GL_LINEAR, {"pfFog::setType() Invalid type 9728."}, {{2, 1}}, 0, 1.0f - t},
        {GL_EXP, GL_EXP, {}, {}, 1, expMid},
    };
    for (const auto &c : cases) {
        int before = f->changeCount;
        // A fresh capture for each case, so the texts compared are only the ones this request
        // raised.
        pftest::NotifyCapture cap;
        pfFogType(f.get(), c.request);
        EXPECT_EQ(pfGetFogType(f.get()), c.type) << c.request;
        EXPECT_EQ(cap.texts(), c.messages) << c.request;
        // Bounded by both sizes, so a missing message fails the texts check above instead of
        // reading past the captured list.
        for (size_t i = 0; i < c.severityCode.size() && i < cap.count(); i++) {
            EXPECT_EQ(cap.messages()[i].severity, c.severityCode[i][0]) << c.request;
            EXPECT_EQ(cap.messages()[i].code, c.severityCode[i][1]) << c.request;
        }
        if (c.counterStep >= 0) {
            EXPECT_EQ(f->changeCount - before, c.counterStep) << c.request;
        }
        // The middle entry shows whether the table was rebuilt for the new type; after a refused
        // request it still holds the old type's value.
        EXPECT_FLOAT_EQ(f->densityTable[2047], c.tableMid) << c.request;
    }
}

TEST(Fog, DensityIsReadFromTheTableBetweenTheEffectiveRanges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Density is read from entry floor(fraction * 4095). At 50 of 0..100 the fraction is 0.5,
    // giving entry 2047, and the linear table stores 1 - t there, so the density is 2047/4095. At
    // 25 this gives 1023.75 → entry 1023.
    const double mid = 2047.0 / 4095.0;
    struct Case {
        int type;
        float onset, opaque, onsetOff, opaqueOff;
        float range;
        double expected; // NaN: anything in [0, 1]
    };
    const Case cases[] = {
        {GL_LINEAR, 0, 100, 0, 0, 0.0f, 0.0},
        {GL_LINEAR, 0, 100, 0, 0, -5.0f, 0.0},
        {GL_LINEAR, 0, 100, 0, 0, 100.0f, 1.0},
        {GL_LINEAR, 0, 100, 0, 0, 150.0f, 1.0},
        {GL_LINEAR, 0, 100, 0, 0, 50.0f, mid},
        {GL_LINEAR, 0, 100, 0, 0, 25.0f, 1023.0 / 4095.0},
        {PFFOG_VTX_EXP2, 0, 100, 0, 0, 50.0f, 1.0 - std::exp(-5.5 * mid * mid)},
        {GL_EXP, 0, 100, 0, 0, 50.0f, 1.0 - std::exp(-5.5 * mid)},
        // Offsets move the whole ramp.
        {GL_LINEAR, 0, 100, 10, 10, 60.0f, mid},
        {GL_LINEAR, 0, 100, 10, 10, 10.0f, 0.0},
        {GL_LINEAR, 0, 100, 10, 10, 110.0f, 1.0},
        // No span: clear before, opaque from there on.
        {GL_LINEAR, 50, 50, 0, 0, 49.9f, 0.0},
        {GL_LINEAR, 50, 50, 0, 0, 50.0f, 1.0},
        // Unusable input still reads inside the table.
        {GL_LINEAR, 0, 100, 0, 0, std::numeric_limits<float>::quiet_NaN(), nan},
        {GL_LINEAR, -inf, inf, 0, 0, 5.0f, nan},
    };
    // Each case gets a new fog, so no setting carries over between cases.
    for (const auto &c : cases) {
        FogPtr f = newFog();
        pfFogType(f.get(), c.type);
        pfFogRange(f.get(), c.onset, c.opaque);
        pfFogOffsets(f.get(), c.onsetOff, c.opaqueOff);
        float d = pfGetFogDensity(f.get(), c.range);
        // For NaN or infinite input only the range [0, 1] is required, not a value.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(d >= 0.0f && d <= 1.0f) << c.range << " " << d;
        } else {
            EXPECT_NEAR(d, c.expected, 1e-6) << c.type << " " << c.onset << ".." << c.opaque << " +" << c.onsetOff
                                              << " at " << c.range;
        }
    }
}

TEST(Fog, SettersCountOnlyRealChangesAndKeepTheSpan)
{
    FogPtr f = newFog();
    int start = f->changeCount;
    // Repeating the same range counts once; only a real change steps the counter.
    pfFogRange(f.get(), 10.0f, 90.0f);
    pfFogRange(f.get(), 10.0f, 90.0f);
    EXPECT_EQ(f->changeCount, start + 1);
    pfFogOffsets(f.get(), 5.0f, -10.0f);
    pfFogOffsets(f.get(), 5.0f, -10.0f);
    EXPECT_EQ(f->changeCount, start + 2);
    pfFogColor(f.get(), 0.1f, 0.2f, 0.3f);
    pfFogColor(f.get(), 0.1f, 0.2f, 0.3f);
    EXPECT_EQ(f->changeCount, start + 3);
    pfFogColor(f.get(), 0.1f, 0.2f, 0.4f);
    EXPECT_EQ(f->changeCount, start + 4);

    // Offsets shift each end: 10 + 5 = 15 and 90 - 10 = 80, so the span is 65 and invSpan is 1/65.
    EXPECT_EQ(f->effOnset, 15.0f);
    EXPECT_EQ(f->effOpaque, 80.0f);
    EXPECT_EQ(f->invSpan, 1.0f / 65.0f);
    // A getter fills what it is given and leaves the rest.
    float on = -1, b = -1;
    // A null output pointer is skipped; the outputs that were passed are still filled.
    pfGetFogRange(f.get(), &on, nullptr);
    pfGetFogColor(f.get(), nullptr, nullptr, &b);
    EXPECT_EQ(on, 10.0f);
    EXPECT_EQ(b, 0.4f);
}

TEST(Fog, RampIsCheckedAndCutToTwelvePoints)
{
    FogPtr f = newFog();
    float ranges[13], dens[13];
    // Source points are ranges 0, 10 … 120 and densities 0, 0.05 … 0.6.
    for (int i = 0; i < 13; i++) {
        ranges[i] = 10.0f * static_cast<float>(i);
        dens[i] = 0.05f * static_cast<float>(i);
    }
    struct Case {
        int count;
        const float *ranges, *dens;
        std::string message;
        int keptCount; // the ramp afterwards: this many points of ranges/dens
        float bias;
    };
    // The cases share one fog. Thirteen points warn but keep the first twelve and the bias. A
    // count of 0 or -2, or a null array, warns and leaves that ramp in place, so keptCount stays
    // 12 until two valid points replace it.
    const Case cases[] = {
        {13, ranges, dens, "pfFog::setRamp() Too many points.", 12, 0.5f},
        {0, ranges, dens, "pfFog::setRamp() No points specified.", 12, 0.5f},
        {-2, ranges, dens, "pfFog::setRamp() No points specified.", 12, 0.5f},
        {3, nullptr, dens, "pfFog::setRamp() Null arguments.", 12, 0.5f},
        {3, ranges, nullptr, "pfFog::setRamp() Null arguments.", 12, 0.5f},
        {2, ranges, dens, "", 2, 0.5f},
    };
    for (const auto &c : cases) {
        int before = f->changeCount;
        pftest::NotifyCapture cap;
        pfFogRamp(f.get(), c.count, c.ranges, c.dens, 0.5f);
        EXPECT_EQ(cap.texts(), c.message.empty() ? Strings{} : Strings{c.message}) << c.count;
        // A change is counted when there is no message, or when the ramp was cut to twelve points
        // rather than refused.
        EXPECT_EQ(f->changeCount - before, c.message.empty() || c.count > 12 ? 1 : 0) << c.count;
        int n = 0;
        float outR[12] = {}, outD[12] = {}, bias = -1;
        pfGetFogRamp(f.get(), &n, outR, outD, &bias);
        ASSERT_EQ(n, c.keptCount) << c.count;
        for (int i = 0; i < n; i++) {
            // The kept points must be the first n of the source arrays, in order.
            EXPECT_EQ(outR[i], ranges[i]) << c.count << " " << i;
            EXPECT_EQ(outD[i], dens[i]) << c.count << " " << i;
        }
        EXPECT_EQ(bias, c.bias);
    }
}

TEST(Fog, NullFogIsRefusedWithANeutralResult)
{
    float a = 7, b = 7, c = 7, d = 7;
    int n = 7;
    struct Case {
        const char *fn;
        std::function<void()> call;
    };
    // Every entry point must raise exactly one message, "<name>() NULL pfFog*.", with severity 2
    // and code 1. The two getters that return a value give the neutral -1 for the type and 0 for
    // the density.
    const Case cases[] = {
        {"pfFogType", [] { pfFogType(nullptr, GL_LINEAR); }},
        {"pfGetFogType", [] { EXPECT_EQ(pfGetFogType(nullptr), -1); }},
        {"pfFogRange", [] { pfFogRange(nullptr, 1, 2); }},
        {"pfGetFogRange", [&] { pfGetFogRange(nullptr, &a, &b); }},
        {"pfFogOffsets", [] { pfFogOffsets(nullptr, 1, 2); }},
        {"pfGetFogOffsets", [&] { pfGetFogOffsets(nullptr, &a, &b); }},
        {"pfFogRamp", [&] { pfFogRamp(nullptr, 1, &a, &b, 0); }},
        {"pfGetFogRamp", [&] { pfGetFogRamp(nullptr, &n, &a, &b, &c); }},
        {"pfFogColor", [] { pfFogColor(nullptr, 1, 0, 0); }},
        {"pfGetFogColor", [&] { pfGetFogColor(nullptr, &a, &b, &c); }},
        {"pfGetFogDensity", [] { EXPECT_EQ(pfGetFogDensity(nullptr, 50), 0.0f); }},
        {"pfApplyFog", [] { pfApplyFog(nullptr); }},
    };
    for (const auto &k : cases) {
        pftest::NotifyCapture cap;
        k.call();
        ASSERT_EQ(cap.count(), 1u) << k.fn;
        EXPECT_EQ(cap.messages()[0].text, std::string(k.fn) + "() NULL pfFog*.");
        EXPECT_EQ(cap.messages()[0].severity, 2) << k.fn;
        EXPECT_EQ(cap.messages()[0].code, 1) << k.fn;
    }
    // Getters given a null fog leave their outputs at 7.
    EXPECT_TRUE(a == 7 && b == 7 && c == 7 && d == 7 && n == 7);
}

TEST(Fog, CopyTakesEverythingButTheIdAndCompareOrdersByTypeFirst)
{
    FogPtr src = linearFog(20, 300, 0.1f, 0.2f, 0.3f);
    pfFogOffsets(src.get(), 1, 2);
    const float pts[2] = {5, 6};
    pfFogRamp(src.get(), 2, pts, pts, 0.25f);
    FogPtr dst = newFog();
    int id = dst->id;
    int counter = dst->changeCount;
    EXPECT_NE(pfCompare(dst.get(), src.get()), 0);

    // copy returns 1, keeps dst's own id and steps the counter once, so dst will compile again.
    EXPECT_EQ(dst->copy(src.get()), 1);
    EXPECT_EQ(dst->id, id);
    EXPECT_EQ(dst->changeCount, counter + 1);
    EXPECT_EQ(pfCompare(dst.get(), src.get()), 0);
    EXPECT_EQ(pfGetFogType(dst.get()), GL_LINEAR);
    // The copy brings the offsets too: onset 20 + offset 1 gives 21.
    EXPECT_EQ(dst->effOnset, 21.0f);
    EXPECT_EQ(dst->invSpan, src->invSpan);
    // Sample ranges cover clear, mid-ramp, just short of the effective opaque end (302), and
    // beyond it.
    for (float r : {0.0f, 30.0f, 150.0f, 301.9f, 400.0f})
        EXPECT_EQ(pfGetFogDensity(dst.get(), r), pfGetFogDensity(src.get(), r)) << r;
    // An equal source changes nothing, so nothing needs compiling again.
    EXPECT_EQ(dst->copy(src.get()), 1);
    EXPECT_EQ(dst->changeCount, counter + 1);

    struct Case {
        std::function<void(pfFog *)> change;
        int sign; // of compare(changed, src)
    };
    const float lower[2] = {5, 5.5f};
    // Color is compared red first: raising green gives +1, but lowering red gives -1 even though
    // green and blue rise. A lower opaque end, fewer ramp points or lower ramp densities give -1;
    // a higher onset offset gives +1.
    const Case cases[] = {
        {[](pfFog *f) { pfFogColor(f, 0.1f, 0.25f, 0.3f); }, 1},
        {[](pfFog *f) { pfFogColor(f, 0.0f, 0.9f, 0.9f); }, -1},
        {[](pfFog *f) { pfFogRange(f, 20, 299); }, -1},
        {[](pfFog *f) { pfFogOffsets(f, 1.5f, 2); }, 1},
        {[&](pfFog *f) { pfFogRamp(f, 2, pts, lower, 0.25f); }, -1},
        {[&](pfFog *f) { pfFogRamp(f, 1, pts, pts, 0.25f); }, -1},
        // The type decides before anything after it.
        {[](pfFog *f) {
             // GL_EXP is a smaller GL enum than GL_LINEAR, so this comes out -1 even though the
             // white color alone would compare higher.
             pfFogType(f, GL_EXP);
             pfFogColor(f, 1, 1, 1);
         },
         -1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        FogPtr f = newFog();
        // Every case starts from a new exact copy of src, so only its own change differs.
        f->copy(src.get());
        cases[i].change(f.get());
        int r = f->compare(src.get());
        // (r > 0) - (r < 0) turns r into -1, 0 or 1; the reverse compare below must give the
        // opposite sign.
        EXPECT_EQ((r > 0) - (r < 0), cases[i].sign) << i;
        r = src->compare(f.get());
        EXPECT_EQ((r > 0) - (r < 0), -cases[i].sign) << i;
    }
}

TEST(Fog, PrintNamesTheFog)
{
    FogPtr f = newFog();
    // print writes "pfFog: 0x…" to stderr after the third argument as a prefix and returns 1; a
    // null prefix prints none.
    std::string text = pftest::captureStderr([&] { EXPECT_EQ(f->print(0, 0, "  ", nullptr), 1); });
    EXPECT_TRUE(std::regex_match(text, std::regex("  pfFog: 0x[0-9a-f]+\n"))) << text;
    text = pftest::captureStderr([&] { f->print(0, 0, nullptr, nullptr); });
    EXPECT_TRUE(std::regex_match(text, std::regex("pfFog: 0x[0-9a-f]+\n"))) << text;
}

// --------------------------------------------------------------- in GL

// A window with a pfState of its own, current for the test.
class FogGL : public pftest::GLStateTest {
protected:

    // A white quad filling the view at eye distance `dist`.
    std::array<uint8_t, 4> drawQuad(float dist)
    {
        // A black clear makes any drawn pixel come from the quad alone.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // With near 1 the view is 45° each way, so at depth dist it spans ±dist; a quad of ±2·dist
        // is sure to cover the sampled pixel.
        glFrustum(-1, 1, -1, 1, 1, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor4f(1, 1, 1, 1);
        const float s = 2 * dist;
        glBegin(GL_QUADS);
        glVertex3f(-s, -s, -dist);
        glVertex3f(s, -s, -dist);
        glVertex3f(s, s, -dist);
        glVertex3f(-s, s, -dist);
        glEnd();
        return win->pixel(16, 16);
    }
};

// What GL's fog equation makes of a white fragment at `dist`, 0-255.
std::array<double, 3> fogged(int type, float start, float end, float density, const float *fogRGB, float dist)
{
    // GL mixes by f: the result is f × fragment + (1 - f) × fog color, with a white fragment.
    // Example: linear 0..100 at 50 gives f = 0.5, so red fog yields (255, 127.5, 127.5).
    double f;
    switch (type) {
    case GL_LINEAR: f = (end - dist) / static_cast<double>(end - start); break;
    // With density 0.01 at 50: GL_EXP gives e^-0.5 ≈ 0.607 and the squared form gives e^-0.25 ≈
    // 0.779.
    case GL_EXP: f = std::exp(-density * static_cast<double>(dist)); break;
    default: f = std::exp(-std::pow(density * static_cast<double>(dist), 2.0)); break;
    }
    // Clamped to [0, 1], as GL clamps the fog factor.
    f = std::min(1.0, std::max(0.0, f));
    std::array<double, 3> out{};
    for (int i = 0; i < 3; i++)
        out[static_cast<size_t>(i)] = 255.0 * (f + (1.0 - f) * fogRGB[i]);
    return out;
}

TEST_F(FogGL, ApplyPutsEachTypeIntoGL)
{
    struct Case {
        int type;
        float onset, opaque, onsetOff, opaqueOff;
        float rgb[3];
    };
    const Case cases[] = {
        {GL_LINEAR, 0, 100, 10, 10, {1, 0, 0}},
        {GL_LINEAR, 30, 60, -5, 0, {0.25f, 0.5f, 0.75f}},
        {GL_EXP, 0, 200, 0, 50, {0, 1, 0}},
        {PFFOG_VTX_EXP2, 0, 400, 0, 0, {0, 0, 1}},
    };
    for (const auto &c : cases) {
        FogPtr f = newFog();
        pfFogType(f.get(), c.type);
        pfFogRange(f.get(), c.onset, c.opaque);
        pfFogOffsets(f.get(), c.onsetOff, c.opaqueOff);
        pfFogColor(f.get(), c.rgb[0], c.rgb[1], c.rgb[2]);
        pfApplyFog(f.get());
        EXPECT_EQ(pfGetCurFog(), f.get());
        GLint mode = 0;
        // The mode read back is compared with the fog's type itself, PFFOG_VTX_EXP2 included.
        glGetIntegerv(GL_FOG_MODE, &mode);
        EXPECT_EQ(mode, c.type);
        if (c.type == GL_LINEAR) {
            EXPECT_EQ(getf(GL_FOG_START), c.onset + c.onsetOff);
            EXPECT_EQ(getf(GL_FOG_END), c.opaque + c.opaqueOff);
        } else {
            // Non-linear types get density 1/(opaque + opaqueOff), e.g. 1/(200 + 50) = 0.004 for
            // the GL_EXP case.
            EXPECT_FLOAT_EQ(getf(GL_FOG_DENSITY), 1.0f / (c.opaque + c.opaqueOff));
        }
        EXPECT_EQ(fogColor(), (std::array<GLfloat, 4>{c.rgb[0], c.rgb[1], c.rgb[2], 1.0f}));
        // The enable byte is off: fog is set up, not switched on.
        EXPECT_FALSE(glIsEnabled(GL_FOG));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // Nothing current may outlive its fog.
        pfCurGState->fog = nullptr;
    }
}

TEST_F(FogGL, CompiledOncePerChangeInEachStateAndCalledOtherwise)
{
    // Both fogs are linear with different ends, so GL_FOG_START and GL_FOG_END show which one is
    // in GL.
    FogPtr a = linearFog(0, 100, 1, 0, 0);
    FogPtr b = linearFog(5, 55, 0, 1, 0);
    pftest::GLTrace trace;

    // The first apply in this state compiles one list and calls none.
    pfApplyFog(a.get());
    EXPECT_EQ(trace.count("glNewList"), 1);
    EXPECT_EQ(trace.count("glEndList"), 1);
    EXPECT_EQ(trace.count("glCallList"), 0);
    auto nameOf = [](const pfFog *f) {
        // The state's name table is indexed by id - 2048 and holds the GL list name in a
        // pointer-sized slot.
        return reinterpret_cast<uintptr_t>(pfCurGLNames->dlNames->get(f->id - 2048));
    };
    uintptr_t nameA = nameOf(a.get());
    EXPECT_NE(nameA, 0u);
    EXPECT_TRUE(glIsList(static_cast<GLuint>(nameA)));

    trace.clear();
    // Applying the fog that is already current makes no GL call at all.
    pfApplyFog(a.get());
    EXPECT_EQ(trace.calls(), Strings{}) << "the current fog again";

    pfApplyFog(b.get());
    EXPECT_EQ(getf(GL_FOG_END), 55.0f);
    trace.clear();
    pfApplyFog(a.get());
    // Returning to a fog that is already compiled is a single glCallList.
    EXPECT_EQ(trace.calls(), Strings{"glCallList"});
    EXPECT_EQ(getf(GL_FOG_START), 0.0f);
    EXPECT_EQ(getf(GL_FOG_END), 100.0f);

    // A change is compiled once, into the same list.
    pfFogRange(a.get(), 0, 80);
    trace.clear();
    // The changed fog is compiled once into its old name; the applies of b and then a after it are
    // the two calls.
    pfApplyFog(a.get());
    pfApplyFog(b.get());
    pfApplyFog(a.get());
    EXPECT_EQ(trace.count("glNewList"), 1);
    EXPECT_EQ(trace.count("glCallList"), 2);
    EXPECT_EQ(nameOf(a.get()), nameA);
    EXPECT_EQ(getf(GL_FOG_END), 80.0f);

    // Another pfState compiles its own version.
    auto *other = new pfState;
    trace.clear();
    pfApplyFog(a.get());
    EXPECT_EQ(trace.count("glNewList"), 1);
    EXPECT_EQ(trace.count("glCallList"), 0);
    delete other;
    state->select();
    trace.clear();
    pfApplyFog(b.get());
    // b was compiled in the fixture's state before, so it is only called.
    EXPECT_EQ(trace.calls(), Strings{"glCallList"});
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FogGL, WithoutAListNameTheFogStillReachesGL)
{
    FogPtr a = linearFog(0, 100, 1, 0, 0);
    FogPtr b = linearFog(5, 55, 0, 1, 0);
    pftest::GLTrace trace;
    _pfGLNameSpace *names = pfCurGLNames;
    // With no name table no list can be made, yet the apply must still set GL fog.
    pfCurGLNames = nullptr; // no list names to be had
    pfApplyFog(a.get());
    pfCurGLNames = names;
    EXPECT_EQ(trace.count("glNewList"), 0);
    EXPECT_EQ(getf(GL_FOG_END), 100.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    pfApplyFog(b.get());
    trace.clear();
    pfApplyFog(a.get());
    EXPECT_EQ(getf(GL_FOG_END), 100.0f);
    EXPECT_EQ(trace.count("glCallList"), 0);
    // Once names are back, the next apply of a compiles it rather than calling a list it never
    // got.
    EXPECT_EQ(trace.count("glNewList"), 1) << "compiled once a name can be had";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FogGL, GLFogFollowsTheEnableOnceThereIsAFog)
{
    FogPtr a = linearFog(0, 100, 1, 0, 0);
    FogPtr b = linearFog(5, 55, 0, 1, 0);
    pfEnable(PFENABLE_FOG);
    // Enabling with no fog applied leaves GL fog off.
    EXPECT_FALSE(glIsEnabled(GL_FOG)) << "no fog to draw with yet";
    pfApplyFog(a.get());
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    pfDisable(PFENABLE_FOG);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    pfApplyFog(b.get());
    // An apply while disabled sets the fog but doesn't switch it on; enabling afterwards does,
    // with b's settings.
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    pfEnable(PFENABLE_FOG);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_EQ(getf(GL_FOG_END), 55.0f);
    pfDisable(PFENABLE_FOG);
}

TEST_F(FogGL, OverrideAndStackKeepTheOuterFog)
{
    FogPtr a = linearFog(0, 100, 1, 0, 0);
    FogPtr b = linearFog(5, 55, 0, 1, 0);
    pfApplyFog(a.get());
    {
        pftest::GLTrace trace;
        // Under an override the apply is dropped: no GL calls, and a stays current.
        pfOverride(PFSTATE_FOG, 1);
        pfApplyFog(b.get());
        pfOverride(PFSTATE_FOG, 0);
        EXPECT_EQ(trace.calls(), (Strings{})) << "frozen";
        EXPECT_EQ(pfGetCurFog(), a.get());
    }

    pfPushState();
    pfApplyFog(b.get());
    EXPECT_EQ(getf(GL_FOG_END), 55.0f);
    pftest::GLTrace trace;
    // The pop restores a with one glCallList from its compiled list, without compiling again.
    pfPopState();
    EXPECT_EQ(pfGetCurFog(), a.get());
    EXPECT_EQ(getf(GL_FOG_END), 100.0f);
    EXPECT_EQ(trace.count("glCallList"), 1);
    EXPECT_EQ(trace.count("glNewList"), 0);
}

TEST_F(FogGL, FoggedQuadShowsTheFogEquation)
{
    const float red[3] = {1, 0, 0};
    FogPtr f = linearFog(0, 100, red[0], red[1], red[2]);
    pfEnable(PFENABLE_FOG);
    for (int type : {GL_LINEAR, GL_EXP, GL_EXP2}) {
        pfFogType(f.get(), type);
        pfApplyFog(f.get());
        auto px = drawQuad(50);
        // The density is 1/100, matching 1/(opaque + offset) from ApplyPutsEachTypeIntoGL; 3 steps
        // of 255 are allowed.
        auto want = fogged(type, 0, 100, 1.0f / 100, red, 50);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(px[static_cast<size_t>(i)], want[static_cast<size_t>(i)], 3) << type << " channel " << i;
    }
    pfDisable(PFENABLE_FOG);
    // With fog disabled the white quad's green is back at full 255.
    EXPECT_EQ(drawQuad(50)[1], 255);
}

TEST_F(FogGL, RecordedFogActsOnlyWhenPlayed)
{
    const float red[3] = {1, 0, 0};
    FogPtr a = linearFog(0, 100, red[0], red[1], red[2]);
    FogPtr b = linearFog(5, 55, 0, 1, 0);
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    {
        pftest::GLTrace trace;
        // While the list is open, enable and applies are recorded, not sent to GL.
        dl->open();
        pfEnable(PFENABLE_FOG);
        pfApplyFog(a.get());
        pfApplyFog(a.get());
        pfApplyFog(b.get());
        pfApplyFog(a.get());
        pfDispList::close();
        EXPECT_EQ(glFogCalls(trace) + trace.count("glNewList") + trace.count("glEnable"), 0);
    }
    // Five records for the enable and four applies; the second, repeated apply of a is recorded as
    // ORFLAG rather than another APPLYFOG.
    EXPECT_EQ(commands(dl), (Strings{"ENABLE: 4", "APPLYFOG", "ORFLAG: 0x2000", "APPLYFOG", "APPLYFOG"}));
    // Recording leaves no current fog, GL fog off and the quad unfogged.
    EXPECT_EQ(pfGetCurFog(), nullptr);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_EQ(drawQuad(50)[1], 255);

    dl->draw();
    // Playing the list applies each record in order, so a is current at the end and fog is on.
    EXPECT_EQ(pfGetCurFog(), a.get());
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    auto px = drawQuad(50);
    // The density argument is ignored for GL_LINEAR; only 0..100 at 50 matters, giving f = 0.5.
    auto want = fogged(GL_LINEAR, 0, 100, 0, red, 50);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(px[static_cast<size_t>(i)], want[static_cast<size_t>(i)], 3) << i;
    pfDisable(PFENABLE_FOG);
    pfFree(dl);
}

} // namespace

} // namespace test_fog
