// Windows before configuration: the ADF paragraph, properties, printing,
// the event and key queues, and the graphics helpers.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "prtex.h"
#include "window.h"

#include <GL/gl.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <string>
#include <vector>

using kerntest::captureStdout;
using kerntest::warn;

namespace {

// Scans an ADF text; the windows it made are deleted with the object.
class Adf {
public:
    // before_ is the window count before the scan, so made and win cover only the windows this
    // scan created.
    explicit Adf(const std::string &text) : before_(ksGetNumWin()), file_(text)
    {
        // Adds the file, scans it and closes the scan, keeping ksDoScan's result.
        ksAddScanFile(file_.path());
        result_ = ksDoScan(nullptr);
        ksCloseScan();
    }
    ~Adf()
    {
        // Deletes from the highest index down, so that each ksGetWin(count - 1) still names an
        // existing window until the count is back to before_.
        while (ksGetNumWin() > before_)
            ksDelete(ksGetWin(ksGetNumWin() - 1));
    }
    int result() const { return result_; }
    // i counts from 0 over this scan's windows.
    ksWindow *win(int i) const { return ksGetWin(before_ + i); }
    int made() const { return ksGetNumWin() - before_; }

private:
    int before_;
    kstest::TextFile file_;
    int result_ = 0;
};

TEST(Window, DefinedFromTheAdf)
{
    Adf adf("window \"main\" {\n"
            "  winsize 0 639 0 479;\n"
            "  label \"Zarvo\";\n"
            "  intro \"intro.rgb\";\n"
            "  wintype 1; border 0; screen 0; input 0; async 1;\n"
            "  cbits 12; zbits 16; samples 4; stencil 8; stereo 1; bufmode 1; aa 0;\n"
            "  iocpu 3; iopri 4; drawcpu 1; drawpri 2; cullcpu 5; cullpri 6;\n"
            "}\n"
            "window \"second\" { }\n");
    ASSERT_EQ(adf.result(), 0);
    ASSERT_EQ(adf.made(), 2);
    ksWindow *w = ksFindWin("main");
    ASSERT_EQ(w, adf.win(0));
    EXPECT_EQ(ksFindWin("second"), adf.win(1));
    // Edges are inclusive, so winsize 0 639 gives a width of 639 - 0 + 1 = 640.
    EXPECT_EQ(w->getWidth(), 640);
    EXPECT_EQ(w->getHeight(), 480);
    int l, r, b, t;
    ksGetWinSize(w, &l, &r, &b, &t);
    EXPECT_EQ(std::vector<int>({l, r, b, t}), std::vector<int>({0, 639, 0, 479}));
    EXPECT_STREQ(w->getLabel(), "Zarvo");
    EXPECT_STREQ(w->getIntro(), "intro.rgb");
    const struct {
        int token;
        float value;
    } props[] = {{KS_WIN_TYPE, 1},    {KS_WIN_BORDER, 0},  {KS_WIN_INPUT, 0},   {KS_WIN_ASYNC, 1},
                 {KS_WIN_CBITS, 12},  {KS_WIN_ZBITS, 16},  {KS_WIN_SAMPLES, 4}, {KS_WIN_STENCIL, 8},
                 {KS_WIN_STEREO, 1},  {KS_WIN_BUFMODE, 1}, {KS_WIN_AA, 0},      {KS_WIN_IOCPU, 3},
                 {KS_WIN_IOPRI, 4},   {KS_WIN_DRAWCPU, 1}, {KS_WIN_DRAWPRI, 2}, {KS_WIN_CULLCPU, 5},
                 {KS_WIN_CULLPRI, 6}, {KS_WIN_2016, 1},    {KS_WIN_2018, 2},    {KS_WIN_INWIN, 1}};
    for (const auto &p : props)
        EXPECT_EQ(ksGetProp(w, p.token), p.value) << p.token;
    EXPECT_EQ(w->getChangeMask(), 0u) << "the ADF sets no change bits";

    // The defaults of a window the ADF only names.
    ksWindow *d = adf.win(1);
    // A window the ADF only names gets border 1, zbits 24, drawcpu -1 and a width of 0.
    EXPECT_EQ(ksGetProp(d, KS_WIN_BORDER), 1.0f);
    EXPECT_EQ(ksGetProp(d, KS_WIN_ZBITS), 24.0f);
    EXPECT_EQ(ksGetProp(d, KS_WIN_DRAWCPU), -1.0f);
    EXPECT_EQ(d->getWidth(), 0);
}

TEST(Window, LongLabelsAreCutAndTerminated)
{
    const std::string longText(300, 'L');
    Adf adf("window \"w\" { label \"" + longText + "\"; }\n");
    ksWindow *w = adf.win(0);
    ASSERT_NE(w, nullptr);
    // Labels longer than 255 characters are cut to 255, both from the ADF and through ksWinLabel,
    // and a short label replaces the whole old one.
    EXPECT_EQ(strlen(w->getLabel()), 255u);
    ksWinLabel(w, longText.c_str());
    EXPECT_EQ(strlen(w->getLabel()), 255u);
    ksWinLabel(w, "ab");
    EXPECT_STREQ(w->getLabel(), "ab");
}

TEST(Window, PropertiesSetChangeBitsAndPlacementFlags)
{
    ksWindow *w = ksNewWin();
    const struct {
        int token;
        float value;
        float stored;
        unsigned change;
    } cases[] = {
        {KS_WIN_SAMPLES, 4.9f, 4, 0x8}, {KS_WIN_AA, 1, 1, 0x1c},    {KS_WIN_CBITS, 8, 8, 0x2},
        {KS_WIN_ZBITS, 24, 24, 0x4},    {KS_WIN_STENCIL, 1, 1, 0x10}, {KS_WIN_BUFMODE, 1, 1, 0x20},
        {KS_WIN_STEREO, 1, 1, 0x40},    {KS_WIN_2018, 3, 3, 0x80},    {KS_WIN_SCREEN, -2.7f, -2, 0},
        {KS_WIN_TYPE, 1, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.token);
        w->update(); // clears the change mask
        EXPECT_EQ(ksProp(w, c.token, c.value), 0);
        EXPECT_EQ(ksGetProp(w, c.token), c.stored);
        EXPECT_EQ(w->getChangeMask(), c.change);
    }
    // Property 2019 is read-only: the pointer-in-window word.
    EXPECT_EQ(ksProp(w, KS_WIN_INWIN, 0), 0);
    EXPECT_EQ(ksGetProp(w, KS_WIN_INWIN), 1.0f);
    EXPECT_EQ(ksProp(w, KS_WIN_DRAWCPU, 1e30f), 0) << "held at the int range";
    // 1e30 is held at the int maximum 2147483647, which has no exact float and reads back as
    // 2147483648.
    EXPECT_EQ(ksGetProp(w, KS_WIN_DRAWCPU), 2147483648.0f);

    const std::string out = captureStdout([&] {
        // Unknown tokens are refused with -3 by the setter and KS_NO_VALUE by the getter, and each
        // call prints its own warning.
        EXPECT_EQ(ksProp(w, 2021, 1), -3);
        EXPECT_EQ(ksGetProp(w, 1999), KS_NO_VALUE);
    });
    EXPECT_EQ(out, warn("ksWinProp: Unknown property: \"2021\"") + warn("ksGetWinProp: Unknown property: \"1999\""));

    ksWinSize(w, 1, 2, 3, 4);
    // INWIN and DRAWCPU raised no bit here, so ksWinSize's 0x100 is the whole mask.
    EXPECT_EQ(w->getChangeMask(), 0x100u);
    ksDelete(w);
}

TEST(Window, PrintBody)
{
    Adf adf("window \"printed\" { winsize 10 109 20 119; label \"L\"; intro \"I\"; wintype 1; border 0;"
            " drawcpu 2; async 1; iocpu 3; }\n");
    ksWindow *w = adf.win(0);
    ASSERT_NE(w, nullptr);
    const std::vector<std::string> got = kerntest::lines(captureStdout([&] { ksPrint(w); }));
    const std::vector<std::string> want = {
        "\tLabel : L",
        "\tIntro : I",
        "\tType  : GLX",
        "\tBorder: OFF",
        "\tScreen: 0",
        "\tEdges : left = 10,  right = 109,  bottom = 20,  top = 119",
        "\tBuffering -- double",
        "\t--Cull Info--",
        "\t\t cullcpu = -1    cullpri = -1    cullpid = -1",
        "\t--Draw Info--",
        "\t\t drawcpu = 2    drawpri = -1    drawpid = -1",
        "\t--Async Info--",
        "\t\t iocpu = 3    iopri = -1    iopid = -1",
        "\tInput to this window is enabled.",
        "\tStereo is disabled.",
        "\tColor bits - 8",
        "\tZbuffer bits - 24",
        "\tMultisample size - 8",
        "\tStencil bits - 0",
        "\tAntialiasing - ON",
        "\tUser Data: 0x0",
        "}",
        "",
    };
    // Header lines come before the compared tail, so the output must be longer than want.
    ASSERT_GT(got.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<long>(want.size()), got.end()), want);
    // The header ends in the window's address, so only its prefix is checked.
    EXPECT_EQ(got[0].rfind("Printing window: \"printed\": 0x", 0), 0u);
}

TEST(Window, AdfHandlerRefusesWhatItDoesNotKnow)
{
    u_ksArgval args[4] = {};
    // The argument value the handler would apply.
    args[0].i = 3;
    std::string out;
    {
        // While this window exists, the handler has a window and refuses only the unknown token;
        // the Adf destructor deletes the window at the closing brace.
        Adf adf("window \"x\" { }\n");
        out = captureStdout([&] { EXPECT_EQ(ksWindow::defineAdf(12345, 1, args, nullptr), -1); });
    }
    EXPECT_EQ(out, warn("ksDefineWindow: internal definition error [12345]"));
    // Once the window defined last is gone, a keyword has nothing to act on.
    out = captureStdout([&] { EXPECT_EQ(ksWindow::defineAdf(KS_WIN_SCREEN, 1, args, nullptr), -1); });
    EXPECT_EQ(out, warn("ksDefineWindow: no window is being defined [2000]"));
}

TEST(Window, GLXRecordOnlyForOpenGLXWindows)
{
    ksWindow *w = ksNewWin();
    // rec is filled with 77 beforehand to show that a refused call leaves it unchanged.
    ksGLXWin rec = {nullptr, 77, {1, 2}};
    EXPECT_EQ(ksGetGLXWin(w, &rec), -1);
    EXPECT_EQ(rec.window, 77u) << "left as it was";
    ksProp(w, KS_WIN_TYPE, 1);
    EXPECT_EQ(ksGetGLXWin(w, &rec), -1) << "no X window yet";
    // Given a null display, the call prints a warning and the window stays closed.
    const std::string out = captureStdout([&] { ksGLXWinParent(w, nullptr, 5); });
    EXPECT_EQ(out, warn("ksGLXWinParent: NULL display supplied to window"));
    EXPECT_EQ(w->isOpen(), 0);
    ksProp(w, KS_WIN_TYPE, 0);
    // With type 0, isOpen reports 1 without any X window.
    EXPECT_EQ(w->isOpen(), 1) << "a GL window counts as open";
    ksDelete(w);
}

TEST(Window, QueuesAreRingsReadNewestFirst)
{
    ksWindow *w = ksNewWin();
    for (int k : {1, 2, 3})
        ksPushWinKey(w, k);
    // Keys are read newest first, and an empty queue gives 0.
    EXPECT_EQ(std::vector<int>({ksGetWinKey(w), ksGetWinKey(w), ksGetWinKey(w), ksGetWinKey(w)}),
              std::vector<int>({3, 2, 1, 0}));
    for (int e = 1; e <= 40; e++)
        ksPushWinEvent(w, e);
    std::vector<int> got;
    for (int i = 0; i < 33; i++)
        got.push_back(ksGetWinEvent(w));
    // The ring keeps the 32 newest events, so after 40 pushes the reads give 40 down to 9 and then
    // 0, and events 1 to 8 are lost.
    std::vector<int> want;
    for (int e = 40; e > 8; e--)
        want.push_back(e);
    want.push_back(0);
    EXPECT_EQ(got, want);
    ksDelete(w);
}

TEST(Window, ExitKeyThroughInputOnly)
{
    // In a fresh program: the exit request stays with the shared system.
    EXPECT_TRUE(pftest::inFreshProgram([] {
        ksSystem *sys = kerntest::startFramework();
        ksWindow *w = ksNewWin();
        ksExitKey(KS_KEY_ESCAPE);
        // Pushing the exit key straight onto the queue does not request an exit.
        ksPushWinKey(w, KS_KEY_ESCAPE);
        EXPECT_EQ(sys->getExitRequested(), 0);
        w->addKey(KS_KEY_F1);
        EXPECT_EQ(sys->getExitRequested(), 0);
        // Only addKey with the exit key requests the exit, and it still queues the key.
        w->addKey(KS_KEY_ESCAPE);
        EXPECT_EQ(sys->getExitRequested(), 1);
        EXPECT_EQ(ksGetWinKey(w), KS_KEY_ESCAPE) << "and queued";
    }));
}

TEST(Window, WindowsAreFoundAsToolkitUserData)
{
    // The window kept as user data of a toolkit object: the toolkit's
    // block recogniser leaves the framework block alone.
    ksWindow *w = ksNewWin();
    pfTexture *g = pfNewTex(pfGetSharedArena());
    // NotifyCapture counts toolkit notices, so a count of 0 shows that storing the window as user
    // data raised none.
    pftest::NotifyCapture cap;
    pfUserData(g, w);
    EXPECT_EQ(pfGetUserData(g), w);
    EXPECT_EQ(cap.count(), 0u);
    EXPECT_EQ(ksGetType(w), KS_WINDOW_CLASS);
    pfUserData(g, nullptr);
    pfDelete(g);
    ksDelete(w);
}

TEST(Window, GraphicsDescriptorQueries)
{
    pftest::KeepContext keep;
    pftest::GLWindow glw(32, 32);
    ASSERT_TRUE(glw.ok()) << glw.error();
    GLint bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    // The getgdesc checks below run only when the context has a 24-bit depth buffer.
    ASSERT_EQ(bits, 24);
    EXPECT_EQ(getgdesc(5), 16777215);
    EXPECT_EQ(getgdesc(7), 1);
    EXPECT_EQ(getgdesc(84), 0);
    EXPECT_EQ(getgdesc(85), 0);
}

TEST(Window, NoDecorationHints)
{
    Display *dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    Atom motif = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    // Hints start with flags 0x1, functions 0x4 and decorations 0x7e; afterwards the flags have
    // gained the decorations bit 0x2, the decorations are 0 and the functions are unchanged.
    long start[4] = {0x1, 0x4, 0x7e, 0};
    XChangeProperty(dpy, win, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char *>(start), 4);
    noXWindowDecoration(dpy, win);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    // Format-32 properties come back from Xlib as an array of long, hence the cast below.
    ASSERT_EQ(XGetWindowProperty(dpy, win, motif, 0, 4, False, motif, &type, &format, &n, &after, &data), Success);
    ASSERT_EQ(n, 4u);
    const long *h = reinterpret_cast<const long *>(data);
    EXPECT_EQ(h[0], 0x3);
    EXPECT_EQ(h[1], 0x4);
    EXPECT_EQ(h[2], 0);
    XFree(data);
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
}

} // namespace
