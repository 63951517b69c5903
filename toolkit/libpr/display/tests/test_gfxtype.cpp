// Graphics type detection happens once per process, so each case runs in a
// fresh copy of this program (a probe) with its own environment.
#include "gfxtype.h"
#include "pftest.h"

#include <gtest/gtest.h>
// After gtest: X defines None as a macro.
#include <GL/gl.h>
#include <GL/glx.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void expectProbePasses(const std::string &test, const std::vector<std::pair<std::string, std::string>> &env)
{
    auto r = pftest::runSelf("GfxTypeProbe." + test, env);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// What this GL offers, asked of GL directly.
struct Offered {
    bool gl11;
    bool sampleBuffers;
};

Offered offered()
{
    Offered o{};
    int major = 0, minor = 0;
    sscanf(reinterpret_cast<const char *>(glGetString(GL_VERSION)), "%d.%d", &major, &minor);
    o.gl11 = major > 1 || minor >= 1;
    GLint buffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers);
    o.sampleBuffers = buffers > 0;
    return o;
}

TEST(GfxTypeProbe, DetectsFromTheRunningGL)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "runs as a probe";
    // Without a context of its own the process borrows one for the time of
    // the detection and is left without one again.
    int g = _pfGetGfxType();
    EXPECT_EQ(_pfCurGfxType.gfxType, g);
    EXPECT_EQ(glXGetCurrentContext(), nullptr);

    pftest::GLWindow win(8, 8);
    ASSERT_TRUE(win.ok()) << win.error();
    Offered o = offered();
    ASSERT_TRUE(o.gl11);
    EXPECT_EQ(_pfGetGfxType(), g);
    EXPECT_TRUE(g & PFGFXTYPE_ALPHA_REF);
    EXPECT_TRUE(g & PFGFXTYPE_POLYGON_OFFSET);
    EXPECT_EQ((g & PFGFXTYPE_MULTISAMPLE) != 0, o.sampleBuffers);
    EXPECT_FALSE(g & PFGFXTYPE_ABGR);
    EXPECT_FALSE(g & PFGFXTYPE_ZRANGE_GUARD);
    EXPECT_FALSE(g & PFGFXTYPE_TEX_IMMEDIATE);
    int x = _pfGetTexType();
    EXPECT_EQ(x & (PFTEXTYPE_EXT_TEXTURE | PFTEXTYPE_OBJECT | 0x20 | PFTEXTYPE_SUBTEXTURE),
              PFTEXTYPE_EXT_TEXTURE | PFTEXTYPE_OBJECT | 0x20 | PFTEXTYPE_SUBTEXTURE);
    EXPECT_FALSE(x & PFTEXTYPE_HW);
    EXPECT_FALSE(x & 0x40);
    EXPECT_EQ(_pfGetLocalHwType(), 0);

    // Forced words win, now and over any later detection.
    pfGfxType(0x44);
    EXPECT_EQ(_pfCurGfxType.gfxType, 0x44);
    EXPECT_EQ(_pfGetGfxType(), 0x44);
    EXPECT_EQ(_pfGetTexType(), x);
}

TEST(GfxTypeProbe, ForcingBeforeDetectionLeavesTheOtherWordDetected)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "runs as a probe";
    pfGfxType(PFGFXTYPE_MULTISAMPLE);
    EXPECT_EQ(_pfGetGfxType(), PFGFXTYPE_MULTISAMPLE);
    pftest::GLWindow win(8, 8);
    ASSERT_TRUE(win.ok()) << win.error();
    EXPECT_TRUE(_pfGetTexType() & PFTEXTYPE_OBJECT);
    EXPECT_EQ(_pfGetGfxType(), PFGFXTYPE_MULTISAMPLE);
}

TEST(GfxTypeProbe, EnvironmentReplacesTheGraphicsMask)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "runs as a probe";
    pftest::NotifyCapture cap;
    pftest::GLWindow win(8, 8);
    ASSERT_TRUE(win.ok()) << win.error();
    EXPECT_EQ(_pfGetGfxType(), 0x1);
    EXPECT_TRUE(cap.contains("Environment variable PFGFXTYPE overriding to 0x1\n"));
    EXPECT_TRUE(_pfGetTexType() & PFTEXTYPE_OBJECT);
}

TEST(GfxTypeProbe, MachineTypeFromTheEnvironment)
{
    if (!pftest::inProbe())
        GTEST_SKIP() << "runs as a probe";
    pftest::GLWindow win(8, 8);
    ASSERT_TRUE(win.ok()) << win.error();
    // IMPACT: no polygon offset whatever GL says, its own texture bits.
    EXPECT_EQ(_pfGetGfxType(), 0x1820);
    EXPECT_EQ(_pfGetTexType(), 0x6041 | PFTEXTYPE_EXT_TEXTURE | PFTEXTYPE_OBJECT | 0x20 | PFTEXTYPE_SUBTEXTURE);
    EXPECT_EQ(_pfCurGfxType.machType, PFMACH_IMPACT);
}

TEST(GfxType, DetectionPerProcess)
{
    expectProbePasses("DetectsFromTheRunningGL", {});
    expectProbePasses("ForcingBeforeDetectionLeavesTheOtherWordDetected", {});
    expectProbePasses("EnvironmentReplacesTheGraphicsMask", {{"PFGFXTYPE", "0x1"}});
    expectProbePasses("MachineTypeFromTheEnvironment", {{"PFMACHTYPE", "IMPACT"}});
}

TEST(GfxType, MachineNames)
{
    struct Case {
        const char *name;
        int code;
    } cases[] = {
        {"RE", PFMACH_RE},        {"VGXT", PFMACH_VGXT}, {"VGX", PFMACH_VGX},      {"GR2", PFMACH_GR},
        {"GU1", PFMACH_GR},       {"NEWPORT", PFMACH_NEWPORT}, {"NEON", PFMACH_NEWPORT},
        {"IMPACT", PFMACH_IMPACT}, {"IMPAC", 0},         {"llvmpipe", 0},          {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_pfParseMachType(c.name), c.code) << c.name;
    EXPECT_EQ(_pfParseMachType(nullptr), 0);
}

} // namespace
