// Framebuffer configurations: attribute lists, the visual choosers on the
// running Mesa, and the X utilities of the window code.
#include <gtest/gtest.h>
// After gtest: X defines None as a macro.
#include "pftest.h"
#include "wintest.h"

#include <dlfcn.h>
#include <vector>

namespace {
// Set by a test to make this server look like one without multisample
// visuals: every list asking for samples finds nothing.
bool noMultisampleVisuals;

// Words of a token with its value.
int words(int token)
{
    // Only the four boolean tokens GLX_USE_GL, GLX_RGBA, GLX_DOUBLEBUFFER and GLX_STEREO stand
    // alone. Every other token is counted as a token with one value word, so walking {GLX_RGBA,
    // GLX_DEPTH_SIZE, 24, 0} visits indexes 0, 1 and then 3, where it stops.
    return (token == GLX_USE_GL || token == GLX_RGBA || token == GLX_DOUBLEBUFFER || token == GLX_STEREO) ? 1 : 2;
}

// Steps token by token, so a value word that happens to equal GLX_SAMPLES is never taken for the
// token. A null list, or a GLX_SAMPLES 0 pair like the one the plain built-in list carries, does
// not count as asking for samples.
bool asksForSamples(const int *list)
{
    for (int i = 0; list && list[i]; i += words(list[i]))
        if (list[i] == GLX_SAMPLES && list[i + 1] > 0)
            return true;
    return false;
}
} // namespace

// In front of the GL library's chooser.
extern "C" XVisualInfo *glXChooseVisual(Display *dpy, int screen, int *list)
{
    // Resolved once, with RTLD_NEXT, to the next definition after this one. This definition stands
    // in front of every glXChooseVisual call in the test program, the toolkit's chooser included,
    // so the lookup reaches the GL library's own.
    static auto real = reinterpret_cast<XVisualInfo *(*)(Display *, int, int *)>(dlsym(RTLD_NEXT, "glXChooseVisual"));
    // Refuses only while a test has set the flag; every other call goes straight through with the
    // same arguments.
    if (noMultisampleVisuals && asksForSamples(list))
        return nullptr;
    return real(dpy, screen, list);
}

namespace {

// The words of a list up to its terminating token.
std::vector<int> listOf(const int *l)
{
    // Copies whole token groups and leaves out the terminator and anything after it, so lists
    // compare by content. `l` must be non-null and 0-terminated.
    std::vector<int> v;
    for (int i = 0; l[i]; i += words(l[i]))
        v.insert(v.end(), l + i, l + i + words(l[i]));
    return v;
}

int config(XVisualInfo *vi, int attr)
{
    int v = -1;
    glXGetConfig(pfGetCurWSConnection(), vi, attr, &v);
    return v;
}

// Saves the graphics type mask, forces `mask` for one scope, and restores the saved mask in the
// destructor. The mask is therefore restored even when an ASSERT leaves the test early.
struct GfxTypeForced {
    explicit GfxTypeForced(int mask) : saved_(_pfGetGfxType()) { pfGfxType(mask); }
    ~GfxTypeForced() { pfGfxType(saved_); }
    int saved_;
};

TEST(FBConfigAttrs, ValidatedCopy)
{
    struct Case {
        const char *what;
        std::vector<int> src;
        std::vector<int> copied;
        const char *warning;
    };
    // 300 one-word tokens: only 255 fit, because the terminator takes the 256th word.
    std::vector<int> ones(300, GLX_RGBA);
    std::vector<int> pairs;
    // 128 pairs make 256 words. 127 pairs fill words 0 to 253. The 128th pair would take words 254
    // and 255 and leave no room for the terminator, so it is dropped whole.
    for (int i = 0; i < 128; i++)
        pairs.insert(pairs.end(), {GLX_DEPTH_SIZE, i});
    // 127 pairs plus one single-word token make 255 words, which with the terminator fill the
    // 256-word buffer exactly, so no warning is expected.
    std::vector<int> fitting(pairs.begin(), pairs.begin() + 254);
    fitting.push_back(GLX_DOUBLEBUFFER);
    const Case cases[] = {
        {"unknown token ends the copy", {GLX_RGBA, GLX_DOUBLEBUFFER, 99, GLX_DEPTH_SIZE, 8},
         {GLX_RGBA, GLX_DOUBLEBUFFER}, "GetFBConfig: unknown token 2 = 0x63."},
        {"one-word tokens past the limit", ones, std::vector<int>(255, GLX_RGBA),
         "pfWindow::copyFBConfigAttrs - source buffer greater than max size 256."},
        {"a pair that would straddle the limit", pairs, std::vector<int>(pairs.begin(), pairs.begin() + 254),
         "pfWindow::copyFBConfigAttrs - source buffer greater than max size 256."},
        {"exactly 255 words", fitting, fitting, nullptr},
        {"samples tokens take a value", {GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, 4}, {GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, 4},
         nullptr},
    };
    for (const Case &c : cases) {
        std::vector<int> src = c.src;
        // The cases are written without a terminator, and the copy needs one.
        src.push_back(0);
        int dst[PF_MAX_FBCONFIG_ATTRS + 1];
        // A sentinel in the 257th word shows whether the copy ever wrote past the 256 words it may
        // use.
        for (int &w : dst)
            w = 0x5a5a;
        pftest::NotifyCapture cap;
        copyFBConfigAttrs(dst, src.data());
        EXPECT_EQ(listOf(dst), c.copied) << c.what;
        EXPECT_EQ(dst[PF_MAX_FBCONFIG_ATTRS], 0x5a5a) << c.what;
        if (c.warning) {
            EXPECT_EQ(cap.texts(), std::vector<std::string>{c.warning}) << c.what;
        } else {
            EXPECT_EQ(cap.count(), 0u) << c.what;
        }
    }
}

// In each lookup only token positions count. A one-word token is found at its own index. An absent
// token, or a null list, yields null.
TEST(FBConfigAttrs, FindWalksTokensNotValues)
{
    // GLX_DEPTH_SIZE is 12: the value word of the first pair must not match.
    int list[PF_MAX_FBCONFIG_ATTRS] = {GLX_BUFFER_SIZE, GLX_DEPTH_SIZE, GLX_DEPTH_SIZE, 24, GLX_RGBA, 0};
    int *p = findFBConfigAttr(list, GLX_DEPTH_SIZE);
    ASSERT_EQ(p, &list[2]);
    EXPECT_EQ(p[1], 24);
    EXPECT_EQ(findFBConfigAttr(list, GLX_RGBA), &list[4]);
    EXPECT_EQ(findFBConfigAttr(list, GLX_STENCIL_SIZE), nullptr);
    EXPECT_EQ(findFBConfigAttr(nullptr, GLX_RGBA), nullptr);
}

TEST(FBConfigAttrs, SetChangesOrAppendsWithinTheBuffer)
{
    int list[PF_MAX_FBCONFIG_ATTRS] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, GLX_STENCIL_SIZE, 4, 0};
    setFBConfigAttr(list, GLX_STENCIL_SIZE, 8);
    EXPECT_EQ(listOf(list), (std::vector<int>{GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, GLX_STENCIL_SIZE, 8}));
    setFBConfigAttr(list, GLX_ALPHA_SIZE, 1);
    EXPECT_EQ(listOf(list), (std::vector<int>{GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, GLX_STENCIL_SIZE, 8,
                                              GLX_ALPHA_SIZE, 1}));

    // 253 words leave room for one pair and the terminator; 254 do not.
    for (int words : {253, 254}) {
        // Zero-filled, so with 254 tokens word 254 is already the terminator, and it stays 0 only
        // if nothing is appended.
        int full[PF_MAX_FBCONFIG_ATTRS + 1] = {};
        for (int i = 0; i < words; i++)
            full[i] = GLX_RGBA;
        full[PF_MAX_FBCONFIG_ATTRS] = 0x5a5a;
        pftest::NotifyCapture cap;
        setFBConfigAttr(full, GLX_STENCIL_SIZE, 1);
        EXPECT_EQ(full[PF_MAX_FBCONFIG_ATTRS], 0x5a5a);
        // With 253 words the pair goes into words 253 and 254, and the terminator lands in word
        // 255, the last word of the buffer.
        if (words == 253) {
            EXPECT_EQ(full[253], GLX_STENCIL_SIZE);
            EXPECT_EQ(full[254], 1);
            EXPECT_EQ(full[255], 0);
            EXPECT_EQ(cap.count(), 0u);
        } else {
            // The warning names the refused token in hex.
            EXPECT_EQ(full[254], 0);
            EXPECT_EQ(cap.texts(), std::vector<std::string>{
                                       "pfWindow::setFBConfigAttr - no room for token 0xd in attribute list of max "
                                       "size 256."});
        }
    }
}

TEST(FBConfigChooser, BuiltInListsGiveDepthAndStencil)
{
    // Clearing the multisample bit makes the chooser use the plain built-in list. `used` receives
    // a copy of the list that matched, allocated without an arena.
    GfxTypeForced plain(_pfGetGfxType() & ~PFGFXTYPE_MULTISAMPLE);
    int *used = nullptr;
    XVisualInfo *vi = pfChooseFBConfigData(&used, nullptr, -1, nullptr, nullptr);
    ASSERT_NE(vi, nullptr);
    EXPECT_GE(config(vi, GLX_DEPTH_SIZE), 16);
    EXPECT_GE(config(vi, GLX_STENCIL_SIZE), 4);
    EXPECT_EQ(config(vi, GLX_RGBA), 1);
    EXPECT_EQ(config(vi, GLX_DOUBLEBUFFER), 1);
    ASSERT_NE(used, nullptr);
    // The plain list, with this GLX's sample-count token.
    EXPECT_EQ(listOf(used), (std::vector<int>{GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, GLX_STENCIL_SIZE, 4,
                                              GLX_RED_SIZE, 1, GLX_SAMPLES, 0}));
    // The copied list and the visual are freed separately, each with its own allocator.
    pfMemory::free(used);
    XFree(vi);
}

TEST(FBConfigChooser, MultisampleHardwareGetsSamples)
{
    // With the multisample bit set, the built-in lists ask for samples, and the visual must have
    // at least 4 of them.
    GfxTypeForced ms(_pfGetGfxType() | PFGFXTYPE_MULTISAMPLE);
    XVisualInfo *vi = pfChooseFBConfig(nullptr, -1, nullptr);
    ASSERT_NE(vi, nullptr);
    // This server has 4-sample visuals but no 8-sample ones.
    EXPECT_GE(config(vi, GLX_SAMPLES), 4);
    EXPECT_GE(config(vi, GLX_STENCIL_SIZE), 1);
    XFree(vi);
}

TEST(FBConfigChooser, MultisampleBitWithoutMultisampleVisualsStillFindsOne)
{
    GfxTypeForced ms(_pfGetGfxType() | PFGFXTYPE_MULTISAMPLE);
    // The override makes every list that asks for samples come back empty. The chooser is expected
    // to warn about pixel depth and then fall back to a list without samples rather than fail.
    noMultisampleVisuals = true;
    pftest::NotifyCapture cap;
    XVisualInfo *vi = pfChooseFBConfig(nullptr, -1, nullptr);
    // Cleared before the assertions, so a failing ASSERT cannot leave the flag set for the tests
    // that follow.
    noMultisampleVisuals = false;
    ASSERT_NE(vi, nullptr);
    EXPECT_GE(config(vi, GLX_DEPTH_SIZE), 16);
    EXPECT_TRUE(cap.contains("pfChooseFBConfig(pfWindow*) - not enough pixel depth for Multisample"));
    EXPECT_FALSE(cap.contains("pfChooseFBConfig(pfWindow*) - failed to find visual."));
    XFree(vi);
}

TEST(FBConfigChooser, CallersListIsCopiedAndMustBeMet)
{
    ASSERT_NE(pfGetCurWSConnection(), nullptr);
    pftest::NotifyCapture cap;
    // Overlay planes do not exist on Mesa.
    int overlay[] = {GLX_LEVEL, 1, GLX_BUFFER_SIZE, 2, 0};
    EXPECT_EQ(pfChooseFBConfig(nullptr, -1, overlay), nullptr);
    EXPECT_EQ(cap.texts(),
              std::vector<std::string>{"pfChooseFBConfig: failed to make configuration matching specified attributes"});

    // The copy stops at the unknown token: what comes before it is chosen.
    cap.clear();
    // The unknown token sits at word index 3, because GLX_RGBA takes one word and the depth pair
    // takes two. Only GLX_RGBA and the depth pair are used.
    int list[] = {GLX_RGBA, GLX_DEPTH_SIZE, 24, 0x7777, 5, 0};
    XVisualInfo *vi = pfChooseFBConfig(nullptr, -1, list);
    ASSERT_NE(vi, nullptr);
    EXPECT_GE(config(vi, GLX_DEPTH_SIZE), 24);
    EXPECT_TRUE(cap.contains("GetFBConfig: unknown token 3 = 0x7777."));
    XFree(vi);
}

TEST(FBConfigChooser, StatisticsWindowsGetTheStencilTheyNeed)
{
    // The hook reports that statistics need 8 stencil bits. It is reset before the assertions for
    // the same reason as the sample flag above.
    _pfStatsStencilHook = [] { return 8; };
    pftest::NotifyCapture cap;
    XVisualInfo *vi = chooseStatsFBConfig(pfGetCurWSConnection(), 0, nullptr);
    _pfStatsStencilHook = nullptr;
    ASSERT_NE(vi, nullptr);
    EXPECT_GE(config(vi, GLX_STENCIL_SIZE), 8);
    EXPECT_TRUE(cap.contains("pfChooseFBConfig(pfWindow*) - Have 8 bits of stencil."));
    XFree(vi);
}

// --------------------------------------------------------------- X utilities

Window plainWindow(Display *dpy)
{
    // A 20×20 unmapped child of the root with no border. The caller destroys it.
    return XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 20, 20, 0, 0, 0);
}

TEST(XUtil, MotifBorderWritesFourLongWords)
{
    Display *dpy = pfGetCurWSConnection();
    Window w = plainWindow(dpy);
    // A property that another program wrote: five words, functions set.
    Atom a = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    // Flags 0x1 with functions 0x5, followed by decorations and further words.
    long five[5] = {0x1, 0x5, 0x1, 0, 0};
    XChangeProperty(dpy, w, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char *>(five), 5);

    // The result keeps the existing flags and functions words, adds flag 0x2, and writes the
    // border as the decorations word, four words in all. A window without the property gets only
    // flag 0x2.
    setMotifBorder(dpy, w, 0);
    EXPECT_EQ(pftest::motifHints(dpy, w), (std::vector<long>{0x3, 0x5, 0, 0}));
    setMotifBorder(dpy, w, 1);
    EXPECT_EQ(pftest::motifHints(dpy, w), (std::vector<long>{0x3, 0x5, 1, 0}));

    Window fresh = plainWindow(dpy);
    setMotifBorder(dpy, fresh, 0);
    EXPECT_EQ(pftest::motifHints(dpy, fresh), (std::vector<long>{0x2, 0, 0, 0}));
    XDestroyWindow(dpy, w);
    XDestroyWindow(dpy, fresh);
    // Flushes the destroys, so any X error they cause is reported inside this test.
    XSync(dpy, False);
}

TEST(XUtil, MapAndWaitOnAWindowOfAnotherClient)
{
    Display *dpy = pfGetCurWSConnection();
    // Another client's window: this connection asked for no events on it.
    Display *other = XOpenDisplay(DisplayString(dpy));
    ASSERT_NE(other, nullptr);
    Window w = plainWindow(other);
    // The window must exist on the server before `dpy` uses its id.
    XSync(other, False);

    mapWinAndWait(dpy, w, 0);
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(dpy, w, &wa));
    EXPECT_EQ(wa.map_state, IsViewable);
    // The event selection of this connection is what it was.
    EXPECT_EQ(wa.your_event_mask, 0);
    // Already mapped: nothing to wait for, whichever way it is asked.
    mapWinAndWait(dpy, w, 0);
    mapWinAndWait(dpy, w, 1);
    XDestroyWindow(other, w);
    XCloseDisplay(other);
}

TEST(XUtil, ColormapsAndColourCellsOnTrueColor)
{
    Display *dpy = pfGetCurWSConnection();
    XVisualInfo *vi = pfChooseFBConfig(dpy, -1, nullptr);
    ASSERT_NE(vi, nullptr);
    ASSERT_EQ(vi->c_class, TrueColor);
    // Compared after an XSync below, so any X error raised by the colormap or the colour-cell
    // calls has already been counted.
    unsigned long before = _pfXErrorCount();
    Colormap cmap = getVisualColormap(dpy, vi);
    EXPECT_NE(cmap, static_cast<Colormap>(None));
    XSetWindowAttributes swa = {};
    swa.colormap = cmap;
    swa.border_pixel = 0;
    Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 8, 8, 0, vi->depth, InputOutput, vi->visual,
                             CWColormap | CWBorderPixel, &swa);
    // A read-only colormap has no cells to claim: nothing is asked of X.
    allocOverlayColorCells(dpy, w);
    XSync(dpy, False);
    EXPECT_EQ(_pfXErrorCount(), before);
    XDestroyWindow(dpy, w);
    XFree(vi);
}

} // namespace
