// The graphics description with windows: detection from the running Mesa
// through a temporary window, the feature switches and queries, the system
// queries and the video clock. What a process fixes once runs in a fresh
// copy of this program (a probe).
#include <gtest/gtest.h>
// After gtest: X defines None as a macro.
#include "pftest.h"
#include "wintest.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Runs this test program again with only the named GfxDescProbe test and the extra environment.
// Exit status 0 means the probe passed, and its output is shown when it did not.
void expectProbePasses(const std::string &test, const std::vector<std::pair<std::string, std::string>> &env = {})
{
    auto r = pftest::runSelf("GfxDescProbe." + test, env);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// Probes change a description that a process fixes only once. They therefore run only inside a
// fresh copy started by expectProbePasses and are skipped in the ordinary run.
#define PROBE_ONLY()                                                                                                   \
    do {                                                                                                               \
        if (!pftest::inProbe()) {                                                                                      \
            GTEST_SKIP() << "runs as a probe";                                                                         \
        }                                                                                                              \
    } while (0)

// Whether the default screen has a GL visual with samples.
bool multisampleVisualExists(Display *dpy)
{
    // Looks at every visual of the default screen. glXGetConfig returns 0 only for a GL-capable
    // visual, so other visuals are passed over, and one visual with a sample count of 1 or more is
    // enough.
    XVisualInfo templ = {};
    templ.screen = DefaultScreen(dpy);
    int n = 0;
    XVisualInfo *vis = XGetVisualInfo(dpy, VisualScreenMask, &templ, &n);
    bool found = false;
    for (int i = 0; i < n; i++) {
        int samples = 0;
        if (glXGetConfig(dpy, &vis[i], GLX_SAMPLES, &samples) == 0 && samples >= 1)
            found = true;
    }
    if (vis)
        XFree(vis);
    return found;
}

bool hasWord(const char *all, const char *word)
{
    // Padding both strings with spaces makes only whole words match: "GLX_A" is not found in
    // "GLX_AB". A null list has no words.
    std::string s = std::string(" ") + (all ? all : "") + " ";
    return s.find(std::string(" ") + word + " ") != std::string::npos;
}

TEST(GfxDescProbe, DetectsFromTheRunningMesa)
{
    PROBE_ONLY();
    // No window and no context: one is borrowed for the detection and the
    // process is left as it was.
    int g = _pfGetGfxType();
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    EXPECT_EQ(pfGetCurWin(), nullptr);
    int e = _pfCurGfxType.glExt;

    pftest::TestWin win(0, 0, 8, 8);
    ASSERT_TRUE(win->isOpen());
    Display *dpy = pfGetCurWSConnection();
    const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    const char *glx = glXQueryExtensionsString(dpy, DefaultScreen(dpy));
    EXPECT_EQ(_pfCurGfxType.machType, _pfParseMachType(renderer)) << renderer;
    EXPECT_EQ((e & PFGLEXT_MULTISAMPLE) != 0, multisampleVisualExists(dpy));
    bool swap = hasWord(glx, PF_GLX_TAGGED_SWAP_CONTROL) || hasWord(glx, "GLX_MESA_swap_control") ||
                hasWord(glx, "GLX_EXT_swap_control");
    EXPECT_EQ((e & PFGLEXT_SWAP_CONTROL) != 0, swap);
    EXPECT_EQ((g & PFGFXTYPE_SWAP_CONTROL) != 0, swap);
    // Video sync counts only when the counter really answers.
    if (!hasWord(glx, PF_GLX_VIDEO_SYNC)) {
        EXPECT_FALSE(e & PFGLEXT_VIDEO_SYNC);
    }
    EXPECT_EQ((g & PFGFXTYPE_VSYNC) != 0, (e & PFGLEXT_VIDEO_SYNC) != 0);
    EXPECT_TRUE(e & PFGLEXT_POLYGON_OFFSET);
    EXPECT_TRUE(g & PFGFXTYPE_POLYGON_OFFSET);
    // No version is taken from this GL, so the version stays 0.
    EXPECT_EQ(_pfCurGfxType.version, 0.0f);
    // The window's own description is the one in force.
    EXPECT_EQ(win->gfx->gfxType, _pfCurGfxType.gfxType);
    EXPECT_EQ(win->gfx->glExt, e);
}

TEST(GfxDescProbe, MachineRowOfRE)
{
    PROBE_ONLY();
    pftest::TestWin win(0, 0, 8, 8);
    ASSERT_TRUE(win->isOpen());
    int e = _pfCurGfxType.glExt;
    int g = _pfGetGfxType();
    EXPECT_EQ(_pfCurGfxType.machType, PFMACH_RE);
    // These bits are the ones the forced machine type sets in the graphics type mask.
    EXPECT_EQ(g & 0x10001820, 0x10001820);
    EXPECT_EQ((g & PFGFXTYPE_MULTISAMPLE) != 0, (e & PFGLEXT_MULTISAMPLE) != 0);
    // A GL without an IRIX release counts as an early one.
    EXPECT_EQ(_pfGetTexType() & 0x1441, 0x1441);
}

TEST(GfxDesc, DetectionPerProcess)
{
    // Each probe gets a process of its own. The second one forces the machine type through
    // PFMACHTYPE.
    expectProbePasses("DetectsFromTheRunningMesa");
    expectProbePasses("MachineRowOfRE", {{"PFMACHTYPE", "RE"}});
}

TEST(GfxDescProbe, FeaturesAndOverridesReachTheCurrentWindow)
{
    PROBE_ONLY();
    pftest::TestWin win(0, 0, 8, 8);
    ASSERT_TRUE(win->isOpen());
    ASSERT_EQ(pfGetCurWin(), win.get());
    int g = _pfGetGfxType();
    int x = _pfGetTexType();

    // Cleared so that the bit set afterwards shows it was pfFeature that marked the window
    // changed.
    win->modified = 0;
    pfFeature(4, 1);
    EXPECT_EQ(_pfCurGfxType.gfxType, g | PFGFXTYPE_MULTISAMPLE);
    EXPECT_EQ(win->gfx->gfxType, g | PFGFXTYPE_MULTISAMPLE);
    EXPECT_TRUE(win->modified & PFWIN_MOD_GFXWORD);
    pfFeature(7, 0);
    EXPECT_FALSE(_pfGetGfxType() & PFGFXTYPE_POLYGON_OFFSET);
    pfFeature(36, 1);
    EXPECT_EQ(_pfGetTexType(), x | 0x4c);
    EXPECT_EQ(win->gfx->texType, x | 0x4c);
    pfFeature(1, PFMACH_GR);
    EXPECT_EQ(_pfCurGfxType.machType, PFMACH_GR);
    EXPECT_EQ(win->gfx->machType, PFMACH_GR);
    pfLocalHwType(PFLOCALHW_HPC33);
    EXPECT_EQ(win->gfx->localHwType, PFLOCALHW_HPC33);
    pfMachType(PFMACH_VGX);
    EXPECT_EQ(win->gfx->machType, PFMACH_VGX);
    pftest::NotifyCapture cap;
    pfFeature(77, 1);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"pfSetFeature - unknown feature 77."});
    // Selecting the window again installs its description.
    _pfCurGfxType.gfxType = 0;
    pftest::TestWin other(10, 0, 8, 8);
    pfSelectWin(win.get());
    EXPECT_EQ(_pfCurGfxType.gfxType, (g | PFGFXTYPE_MULTISAMPLE) & ~PFGFXTYPE_POLYGON_OFFSET);
}

TEST(GfxDescProbe, QueriesWithoutAWindowBorrowOne)
{
    PROBE_ONLY();
    // -7 marks words that no query wrote.
    int out[3] = {-7, -7, -7};
    EXPECT_EQ(pfQueryFeature(50, &out[0]), 4);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    EXPECT_EQ(pfGetCurWin(), nullptr);
    EXPECT_EQ(pfQuerySys(38, &out[1]), 4);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(glXGetCurrentContext(), nullptr);

    // The borrowed window never read its extensions: its unread mask is
    // not taken for every bit set; the description in force answers.
    _pfGetGfxType();
    _pfCurGfxType.glExt = 0;
    EXPECT_EQ(pfQueryFeature(5, &out[2]), 4);
    EXPECT_EQ(out[2], 0);
}

TEST(GfxDescProbe, VideoClockWithoutVideoSync)
{
    PROBE_ONLY();
    pftest::TestWin win(0, 0, 8, 8);
    ASSERT_TRUE(win->isOpen());
    // Where the server has video sync, only a real clock value is checked.
    if (_pfGetGfxType() & PFGFXTYPE_VSYNC) {
        EXPECT_GE(pfGetVClock(), 0);
        return;
    }
    pftest::NotifyCapture cap;
    // Warned once per process; the wait warns every time.
    EXPECT_EQ(pfGetVClock(), -1);
    EXPECT_EQ(pfGetVClock(), -1);
    EXPECT_EQ(pfVClockSync(1, 0), -1);
    EXPECT_EQ(pfVClockSync(1, 0), -1);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfGetVClock() not supported for this context.\n",
                                                     "pfVClockSync() not supported for this context.\n",
                                                     "pfVClockSync() not supported for this context.\n"}));

    // Forced on where the server has no video sync: the arguments are
    // checked, and the missing extension is an error, not a crash.
    pfGfxType(_pfGetGfxType() | PFGFXTYPE_VSYNC);
    cap.clear();
    EXPECT_EQ(pfVClockSync(0, 0), -1);
    EXPECT_EQ(pfVClockSync(2, 2), -1);
    EXPECT_EQ(pfVClockSync(2, -1), -1);
    EXPECT_EQ(pfGetVClock(), -1);
    EXPECT_EQ(pfVClockSync(2, 1), -1);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfVClockSync() Bad rate value 0.\n",
                                                     "pfVClockSync() Bad offset value 2.\n",
                                                     "pfVClockSync() Bad offset value -1.\n",
                                                     "pfGetVClock: failed with GLX error 0x3.",
                                                     "pfVClockSync: failed with GLX error 0x3."}));
}

TEST(GfxDesc, FeaturesQueriesAndClockPerProcess)
{
    expectProbePasses("FeaturesAndOverridesReachTheCurrentWindow");
    expectProbePasses("QueriesWithoutAWindowBorrowOne");
    expectProbePasses("VideoClockWithoutVideoSync");
}

// pfQueryFeature reports 4 bytes even for a query that is not implemented or unknown, and it
// leaves `dst` as it was.
TEST(GfxDesc, FeatureQueries)
{
    pftest::TestWin win(0, 0, 8, 8);
    ASSERT_TRUE(win->isOpen());
    int g = _pfGetGfxType();
    int out[4] = {-7, -7, -7, -7};
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfQueryFeature(30, &out[0]), 4);
    EXPECT_EQ(out[0], (g & PFGFXTYPE_POLYGON_OFFSET) ? 3 : 0);
    EXPECT_EQ(pfQueryFeature(73, &out[1]), 4);
    EXPECT_EQ(out[1], -7);
    EXPECT_EQ(pfQueryFeature(4242, &out[1]), 4);
    EXPECT_EQ(out[1], -7);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfQueryFeature - query 73 not implemented.",
                                                     "pfQueryFeature - unknown query 4242."}));
    // A list answers word by word, an unanswered word left as it was.
    int which[] = {50, 73, 1001, 0};
    EXPECT_EQ(pfMQueryFeature(which, out), 12);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], -7);
    EXPECT_EQ(out[2], 1);
}

TEST(GfxDesc, SystemQueries)
{
    pftest::TestWin win(0, 0, 8, 8);
    ASSERT_TRUE(win->isOpen());
    Display *dpy = pfGetCurWSConnection();
    struct Case {
        int token;
        int answer;
    } cases[] = {
        {35, 1},
        {37, static_cast<int>(sysconf(_SC_NPROCESSORS_CONF))},
        {38, ScreenCount(dpy)},
        {39, DisplayWidth(dpy, DefaultScreen(dpy))},
        {40, DisplayHeight(dpy, DefaultScreen(dpy))},
        // Mesa has no colour-index or overlay visuals.
        {43, 0},
        {44, 0},
        {45, 0},
        {47, 0},
        {56, 8},
    };
    for (const Case &c : cases) {
        int v = -7;
        EXPECT_EQ(pfQuerySys(c.token, &v), 4) << c.token;
        EXPECT_EQ(v, c.answer) << c.token;
    }
    int v = -7;
    pfQuerySys(42, &v);
    EXPECT_EQ(v, 8);
    pfQuerySys(49, &v);
    EXPECT_GE(v, 24);
    pfQuerySys(52, &v);
    EXPECT_GE(v, 8);
    pfQuerySys(50, &v);
    EXPECT_EQ(v >= 1, multisampleVisualExists(dpy));
    pfQuerySys(59, &v);
    EXPECT_GE(v, 1);
    EXPECT_LE(v, static_cast<int>(sysconf(_SC_NPROCESSORS_CONF)));

    pftest::NotifyCapture cap;
    v = -7;
    // Unlike pfQueryFeature, pfQuerySys reports 0 bytes for a query it does not answer.
    EXPECT_EQ(pfQuerySys(57, &v), 0);
    EXPECT_EQ(pfQuerySys(46, &v), 0);
    EXPECT_EQ(v, -7);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfQuerySys - query 57 not implemented.",
                                                     "pfQuerySys - unknown query 46."}));
    // An unanswered token takes no word.
    int which[] = {35, 57, 56, 0};
    int out[3] = {-7, -7, -7};
    EXPECT_EQ(pfMQuerySys(which, out), 8);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 8);
    EXPECT_EQ(out[2], -7);
}

TEST(GfxDesc, ExtensionWordsCompareWhole)
{
    // A 300-character word must not stop the scan before the word that follows it.
    std::string longWord(300, 'G');
    struct Case {
        std::string str;
        int glx;
        int bits;
    } cases[] = {
        {"GL_EXT_abgr GL_EXT_texture3D", 0, PFGLEXT_ABGR | PFGLEXT_TEXTURE3D},
        {"GL_EXT_texture_object", 0, PFGLEXT_TEXTURE_OBJECT},
        {"GL_EXT_texture", 0, PFGLEXT_TEXTURE},
        {"GL_EXT_textur GL_EXT_abgrX", 0, 0},
        {longWord + " GL_EXT_blend_minmax", 0, PFGLEXT_BLEND_MINMAX},
        {PF_GLX_VIDEO_SYNC " GLX_MESA_swap_control GLX_ARB_multisample", 1,
         PFGLEXT_VIDEO_SYNC | PFGLEXT_SWAP_CONTROL | PFGLEXT_MULTISAMPLE},
        {PF_GLX_VIDEO_SYNC, 0, 0},
        {"", 1, 0},
    };
    // Words are matched whole: "GL_EXT_textur" and "GL_EXT_abgrX" match nothing. The `glx` flag
    // chooses which names count, so the GLX video-sync word read with flag 0 gives no bits. Empty
    // and null strings give 0.
    for (const Case &c : cases)
        EXPECT_EQ(_pfExtensionWordBits(c.str.c_str(), c.glx), c.bits) << c.str;
    EXPECT_EQ(_pfExtensionWordBits(nullptr, 0), 0);
}

} // namespace

#undef PROBE_ONLY
