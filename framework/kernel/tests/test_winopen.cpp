// Windows on a configured toolkit: a window defined in an ADF opens in the
// draw process, measures itself and shows its intro page; its input comes
// from the X input process through the window's queues and the I/O map.
// Each case runs in a fresh copy of the program.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "pfutil.h"
#include "rgbimage.h"
#include "xinput.h"
#include "xscreen.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <vector>

namespace test_winopen {

namespace {
// Swaps made by this process (the draw process counts its own).
int swaps;
} // namespace

// In front of GLX's own: counts the swaps of the process.
extern "C" void glXSwapBuffers(Display *dpy, GLXDrawable drawable)
{
    using Fn = void (*)(Display *, GLXDrawable);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    swaps++;
    real(dpy, drawable);
}

namespace {

constexpr int kW = 640, kH = 480;

using RGB = std::array<int, 3>;

// Texels may be stored with fewer bits than the image had.
::testing::AssertionResult near(const RGB &got, const RGB &want)
{
    for (size_t i = 0; i < 3; i++)
        if (got[i] < want[i] - 8 || got[i] > want[i] + 8)
            return ::testing::AssertionFailure()
                   << "(" << got[0] << ", " << got[1] << ", " << got[2] << ") is not near (" << want[0] << ", "
                   << want[1] << ", " << want[2] << ")";
    return ::testing::AssertionSuccess();
}

// What the draw process saw, in the shared arena.
struct Cells {
    int introCalls;
    void *introData;
    int edges[4];
    RGB page[6];       // the ADF's page: centre, corners in and out
    int swapsFlag1;    // swaps of a page drawn into both buffers
    int swapsFlag0;    // and into the back buffer
    int swapsMissing;  // and of a missing file
    RGB big[2];        // a page larger than the window: two corners
    RGB quad[4];       // the quadrant page: lower left, lower right, upper left, upper right
    RGB afterMissing;  // the centre after the missing file
    RGB cleared;       // the centre of a window without intro
    int done;
};
Cells *cells;
std::string dataDir;

double now(void)
{
    return pftest::secondsNow();
}

void nap(void)
{
    pftest::napMs(10);
}

RGB backPixel(int x, int y)
{
    unsigned char p[4] = {0, 0, 0, 0};
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

void writeImage(const std::string &path, int w, int h, const std::function<RGB(int, int)> &colour)
{
    plImage *img = plImageCreate(path.c_str(), PL_IMAGE_VERBATIM, 1, 3, w, h, 3);
    ASSERT_NE(img, nullptr) << plImageError();
    std::vector<uint16_t> row(static_cast<size_t>(w));
    for (int z = 0; z < 3; z++)
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++)
                row[static_cast<size_t>(x)] = static_cast<uint16_t>(colour(x, y)[static_cast<size_t>(z)]);
            plImagePutRow(img, row.data(), y, z);
        }
    ASSERT_EQ(plImageClose(img), 0);
}

const RGB kRed = {200, 40, 40}, kGreen = {30, 180, 60}, kBlue = {20, 40, 220}, kWhite = {255, 255, 255},
          kBlack = {0, 0, 0};

void makeImages(const std::string &dir)
{
    writeImage(dir + "/page.rgb", 256, 192, [](int, int) { return kRed; });
    writeImage(dir + "/big.rgb", 512, 384, [](int, int) { return kGreen; });
    // Row 0 is the bottom row.
    writeImage(dir + "/quad.rgb", 64, 48, [](int x, int y) {
        return y < 24 ? (x < 32 ? kRed : kGreen) : (x < 32 ? kBlue : kWhite);
    });
}

// The intro callback, in the draw process, right after the ADF's page.
void checkIntro(ksWindow *win, void *data)
{
    cells->introCalls++;
    cells->introData = data;
    ksGetWinSize(win, &cells->edges[0], &cells->edges[1], &cells->edges[2], &cells->edges[3]);
    // 256 x 192 at 1.5 times: 384 x 288 from (128, 96) to (512, 384).
    const int at[6][2] = {{320, 240}, {128, 96}, {511, 383}, {127, 240}, {320, 95}, {512, 384}};
    for (int i = 0; i < 6; i++)
        cells->page[i] = backPixel(at[i][0], at[i][1]);

    int before = swaps;
    _ksDrawIntro(win, (dataDir + "/big.rgb").c_str(), 0, 0);
    cells->swapsFlag0 = swaps - before;
    cells->big[0] = backPixel(0, 0);
    cells->big[1] = backPixel(kW - 1, kH - 1);

    before = swaps;
    _ksDrawIntro(win, (dataDir + "/quad.rgb").c_str(), 1, 0);
    cells->swapsFlag1 = swaps - before;
    // 64 x 48 at 1.5 times: 96 x 72 from (272, 204) to (368, 276).
    const int q[4][2] = {{280, 210}, {360, 210}, {280, 270}, {360, 270}};
    for (int i = 0; i < 4; i++)
        cells->quad[i] = backPixel(q[i][0], q[i][1]);

    before = swaps;
    _ksDrawIntro(win, (dataDir + "/missing.rgb").c_str(), 1, 0);
    cells->swapsMissing = swaps - before;
    cells->afterMissing = backPixel(320, 240);
    cells->done = 1;
}

// Configures the toolkit and the kernel's classes as the system's
// configuration does, for one window.
void configure(int mode)
{
    pfMultiprocess(mode);
    pfMultipipe(1);
    ASSERT_EQ(pfConfig(), 1);
    ksCommon::gIo->setAutoBuf(2);
    ksIOMap::configureAll();
    ksWindow::configureAll();
}

bool framesUntil(const std::function<bool()> &done)
{
    const double end = now() + 30.0;
    while (now() < end) {
        pfFrame();
        if (done())
            return true;
        nap();
    }
    return false;
}

// The X window's edges on the screen, measured here, with the origin at
// the screen's lower left as computeSize flips them.
std::array<int, 4> screenEdges(Display *dpy, Window win)
{
    XWindowAttributes a;
    XGetWindowAttributes(dpy, win, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    const int h = DisplayHeight(dpy, DefaultScreen(dpy));
    return {x, x + a.width - 1, h - (y + a.height - 1), h - y};
}

void windowFromAdfShowsItsIntro()
{
    pftest::TempDir dir;
    dataDir = dir.path();
    makeImages(dataDir);
    kerntest::startFramework();
    cells = static_cast<Cells *>(ksCalloc(sizeof(Cells), ksGetSharedArena()));
    kstest::TextFile adf("window \"main\" {\n  winsize 200 839 100 579;\n  wintype 1;\n  input 0;\n  intro \"" + dataDir +
                         "/page.rgb\";\n}\n");
    ksAddScanFile(adf.path());
    ASSERT_EQ(ksDoScan(nullptr), 0);
    ksCloseScan();
    ksWindow *win = ksFindWin("main");
    ASSERT_NE(win, nullptr);
    ksWinIntro(win, checkIntro, cells);
    configure(PFMP_APPCULL_DRAW);

    EXPECT_EQ(win->getStateFlags() & 1u, 1u);
    EXPECT_EQ(pfGetPipeSwapFunc(win->getPipe()), ksWindow::swapFunc);
    EXPECT_EQ(ksWindow::find(win->getPipeWindow()), win);
    ASSERT_TRUE(framesUntil([] { return cells->done != 0; }));
    ASSERT_TRUE(framesUntil([&] { return win->isOpen() != 0; }));

    // Opened in the draw process, not here.
    EXPECT_NE(pfGetPID(0, PFPROC_DRAW), getpid());
    EXPECT_EQ(cells->introCalls, 1);
    EXPECT_EQ(cells->introData, cells);
    const RGB page[6] = {kRed, kRed, kRed, kBlack, kBlack, kBlack};
    for (int i = 0; i < 6; i++)
        EXPECT_TRUE(near(cells->page[i], page[i])) << i;
    EXPECT_EQ(cells->swapsFlag0, 1);
    EXPECT_TRUE(near(cells->big[0], kGreen));
    EXPECT_TRUE(near(cells->big[1], kGreen));
    EXPECT_EQ(cells->swapsFlag1, 2);
    EXPECT_TRUE(near(cells->quad[0], kRed));
    EXPECT_TRUE(near(cells->quad[1], kGreen));
    EXPECT_TRUE(near(cells->quad[2], kBlue));
    EXPECT_TRUE(near(cells->quad[3], kWhite));
    EXPECT_EQ(cells->swapsMissing, 0);
    EXPECT_TRUE(near(cells->afterMissing, kWhite)) << "a missing file draws nothing";

    // The edges the draw process measured, against the X server's answer
    // here (through this process's own connection).
    Display *dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    const Window xwin = pfGetPWinWSWindow(win->getPipeWindow());
    ASSERT_NE(xwin, 0u);
    const std::array<int, 4> want = screenEdges(dpy, xwin);
    const std::array<int, 4> measured = {cells->edges[0], cells->edges[1], cells->edges[2], cells->edges[3]};
    EXPECT_EQ(measured, want);
    ksGLXWin rec;
    ASSERT_EQ(ksGetGLXWin(win, &rec), 0);
    EXPECT_EQ(rec.window, xwin);

    // A size change measured again here: the pixel counts.
    ksWinSize(win, 0, 0, 0, 0);
    win->update();
    EXPECT_EQ(win->getChangeMask(), 0u);
    EXPECT_EQ(win->getWidth(), kW);
    EXPECT_EQ(win->getHeight(), kH);
    int l, r, b, t;
    ksGetWinSize(win, &l, &r, &b, &t);
    const std::array<int, 4> again = {l, r, b, t};
    EXPECT_EQ(again, want);
    EXPECT_EQ(ksGetWinEvent(win), KS_WIN_EVENT_RESIZED);
    XCloseDisplay(dpy);
}

TEST(WinOpen, WindowFromAdfShowsItsIntro)
{
    EXPECT_TRUE(pftest::inFreshProgram(windowFromAdfShowsItsIntro));
}

// A GL-type window (no GLX record) measures itself from its pipe window's
// X window like a GLX one; before it is measured its mouse is not
// normalised.
void glWindowMeasuresItself()
{
    kerntest::startFramework();
    kstest::TextFile adf("window \"gl\" { winsize 100 419 60 299; wintype 0; }\n");
    ksAddScanFile(adf.path());
    ASSERT_EQ(ksDoScan(nullptr), 0);
    ksCloseScan();
    ksWindow *win = ksFindWin("gl");
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->isOpen(), 1) << "a GL window counts as open at once";
    configure(PFMP_APPCULLDRAW);
    ASSERT_TRUE(framesUntil([&] { return pfGetPWinWSWindow(win->getPipeWindow()) != 0; }));
    ksGLXWin rec;
    EXPECT_EQ(ksGetGLXWin(win, &rec), -1);
    Display *dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    int l, r, b, t;
    ksGetWinSize(win, &l, &r, &b, &t);
    const std::array<int, 4> measured = {l, r, b, t};
    EXPECT_EQ(measured, screenEdges(dpy, pfGetPWinWSWindow(win->getPipeWindow())));
    XCloseDisplay(dpy);
    EXPECT_EQ(ksGetWinEvent(win), KS_WIN_EVENT_RESIZED);
}

TEST(WinOpen, GLWindowMeasuresItself)
{
    EXPECT_TRUE(pftest::inFreshProgram(glWindowMeasuresItself));
}

void unmeasuredMouse()
{
    kerntest::startFramework();
    ksWindow *win = ksNewWin();
    ksCommon::gIo->configure();
    float *nx = static_cast<float *>(ksGetIODev("MouseNXscreen", KS_IOBUF_APP));
    ASSERT_NE(nx, nullptr);
    *nx = 0.25f;
    win->getMouseInput();
    EXPECT_EQ(*nx, 0.25f) << "no extent to normalise by";
    EXPECT_EQ(*static_cast<int *>(ksGetIODev("MouseXscreen", KS_IOBUF_APP)), 0);
    ksMouse m;
    ksGetMouse(&m);
    EXPECT_EQ(m.event, 2);
}

TEST(WinOpen, UnmeasuredWindowLeavesTheNormalisedMouse)
{
    EXPECT_TRUE(pftest::inFreshProgram(unmeasuredMouse));
}

// ------------------------------------------------------------------ input

void checkCleared(ksWindow *, void *)
{
    cells->introCalls++;
    cells->cleared = backPixel(320, 240);
    cells->done = 1;
}

// One frame of the system's loop as far as windows go.
void syncInput(ksWindow *win)
{
    pfFrame();
    if (win->isOpen()) {
        win->getInput();
        win->getMouseInput();
    }
}

// Steps frames until the window queue gives `want` (read newest first),
// collecting everything it gave.
bool keysUntil(ksWindow *win, std::vector<int> &got, const std::function<bool(const std::vector<int> &)> &done,
               bool events = false)
{
    const double end = now() + 30.0;
    while (now() < end) {
        syncInput(win);
        for (int k; (k = events ? ksGetWinEvent(win) : ksGetWinKey(win)) != 0;)
            got.push_back(k);
        if (done(got))
            return true;
        nap();
    }
    return false;
}

pfuEventQueue *inputQueue()
{
    return static_cast<pfuEventQueue *>(pfuFindUtilDPData(PFU_EVENTQ_ID));
}

void windowInputFromTheXInputProcess()
{
    pftest::XInput x;
    ASSERT_TRUE(x.ok()) << "no XTEST on the display";
    XInternAtom(x.display(), "WM_PROTOCOLS", False);
    XInternAtom(x.display(), "WM_DELETE_WINDOW", False);
    ksSystem *sys = kerntest::startFramework();
    cells = static_cast<Cells *>(ksCalloc(sizeof(Cells), ksGetSharedArena()));
    kstest::TextFile adf("window \"input\" { winsize 300 939 150 629; wintype 1; }\n");
    ksAddScanFile(adf.path());
    ASSERT_EQ(ksDoScan(nullptr), 0);
    ksCloseScan();
    ksWindow *win = ksFindWin("input");
    ASSERT_NE(win, nullptr);
    ksWinIntro(win, checkCleared, nullptr);
    configure(PFMP_APPCULL_DRAW);
    ASSERT_TRUE(framesUntil([&] { return win->isOpen() && cells->done; }));
    EXPECT_EQ(cells->introCalls, 1);
    EXPECT_EQ(cells->cleared, kBlack);

    const Window xwin = pfGetPWinWSWindow(win->getPipeWindow());
    ASSERT_TRUE(x.waitSelected(xwin, KeyPressMask | ButtonPressMask | PointerMotionMask, 120.0));
    x.focus(xwin);

    // F1 and the arrows.
    std::vector<int> got;
    x.key(XK_F1);
    x.key(XK_Up);
    // Both in the queue before the first read, so one read gives them
    // newest first whenever the input process gets to them.
    {
        const double end = now() + 20.0;
        const pfuEventStream *s = inputQueue()->curStream;
        while ((s->devCount[PFUDEV_F1KEY] == 0 || s->devCount[PFUDEV_UPARROWKEY] == 0) && now() < end)
            nap();
    }
    ASSERT_TRUE(keysUntil(win, got, [](const std::vector<int> &g) { return g.size() >= 2; }));
    EXPECT_EQ(got, std::vector<int>({KS_KEY_UP, KS_KEY_F1}));

    // "a a b" in one read: each character code once, in order.
    x.key(XK_a);
    x.key(XK_a);
    x.key(XK_b);
    const double end = now() + 20.0;
    while (inputQueue()->curStream->numKeys < 3 && now() < end)
        nap();
    win->getInput();
    EXPECT_EQ(ksGetWinKey(win), 'b');
    EXPECT_EQ(ksGetWinKey(win), 'a');
    EXPECT_EQ(ksGetWinKey(win), 0);

    // The exit key asks for the exit, and is queued.
    ksExitKey(KS_KEY_ESCAPE);
    EXPECT_EQ(sys->getExitRequested(), 0);
    x.key(XK_Escape);
    got.clear();
    ASSERT_TRUE(keysUntil(win, got, [](const std::vector<int> &g) { return !g.empty(); }));
    EXPECT_EQ(got, std::vector<int>({KS_KEY_ESCAPE}));
    EXPECT_EQ(sys->getExitRequested(), 1);

    // The window manager's close request: key 10.
    got.clear();
    x.deleteWindow(xwin, KeyPressMask);
    ASSERT_TRUE(keysUntil(win, got, [](const std::vector<int> &g) { return !g.empty(); }));
    EXPECT_EQ(got, std::vector<int>({KS_KEY_QUIT}));

    // An exposure measures the window here and gives event 12 twice (a
    // visibility change of the window on the way counts as one more).
    while (ksGetWinEvent(win)) {
    }
    got.clear();
    x.expose(xwin);
    ASSERT_TRUE(keysUntil(win, got, [](const std::vector<int> &g) { return g.size() >= 2; }, true));
    EXPECT_EQ(got.size() % 2, 0u);
    for (int e : got)
        EXPECT_EQ(e, KS_WIN_EVENT_RESIZED);
    const std::array<int, 4> edges = screenEdges(x.display(), xwin);
    int l, r, b, t;
    ksGetWinSize(win, &l, &r, &b, &t);
    const std::array<int, 4> measured = {l, r, b, t};
    EXPECT_EQ(measured, edges);

    // The pointer at the window's left and right edges.
    ksMouse m;
    for (int px : {0, r - l}) {
        SCOPED_TRACE(px);
        ASSERT_TRUE(x.pointerTo(xwin, px, 100));
        const double stop = now() + 20.0;
        do {
            syncInput(win);
            ksGetMouse(&m);
        } while ((m.x != px || m.y != kH - 100) && now() < stop);
        EXPECT_EQ(m.x, px);
        EXPECT_EQ(m.y, kH - 100);
        EXPECT_FLOAT_EQ(m.nx, px == 0 ? -1.0f : 1.0f);
        EXPECT_EQ(*static_cast<int *>(ksGetIODev("MouseXscreen", KS_IOBUF_APP)), px);
    }
    EXPECT_EQ(m.event % 2, 0) << "two counts a read";

    // The left button held for three frames.
    ASSERT_TRUE(x.pointerTo(xwin, 50, 50));
    x.button(1, true);
    pfuMouse pm;
    const double held = now() + 20.0;
    do {
        pfuGetMouse(&pm);
        nap();
    } while (!(pm.flags & PFUDEV_MOUSE_LEFT_DOWN) && now() < held);
    ksGetMouse(&m);
    const int before = m.leftEvents;
    for (int i = 0; i < 3; i++)
        win->getMouseInput();
    ksGetMouse(&m);
    EXPECT_EQ(m.leftEvents - before, 3);
    EXPECT_EQ(m.left, 4);
    x.button(1, false);

    // Clicks of the left and middle buttons between two reads, and the
    // pointer moved on after them: the toolkit's record shows no button
    // down by then, yet the next read gives both down, counts each once and
    // places them where they were made; the read after gives them up, and
    // the pointer where it is.
    const int buttons = PFUDEV_MOUSE_LEFT_DOWN | PFUDEV_MOUSE_MIDDLE_DOWN | PFUDEV_MOUSE_RIGHT_DOWN;
    const double up = now() + 20.0;
    do {
        pfuGetMouse(&pm);
        nap();
    } while ((pm.flags & buttons) && now() < up);
    win->getMouseInput();
    ksGetMouse(&m);
    ASSERT_EQ(m.left, 0);
    const pfuMouse pressed = pm;
    // The window raised again first: on the shared display another test's
    // window may have opened over it since.
    ASSERT_TRUE(x.pointerTo(xwin, 50, 50));
    x.button(1, true);
    x.button(1, false);
    x.button(2, true);
    x.button(2, false);
    ASSERT_TRUE(x.pointerTo(xwin, 150, 120));
    const double clicked = now() + 20.0;
    do {
        pfuGetMouse(&pm);
        nap();
    } while ((pm.presses[PFUDEV_PRESS_MIDDLE] == pressed.presses[PFUDEV_PRESS_MIDDLE] || (pm.flags & buttons) ||
              pm.posX != 150) &&
             now() < clicked);
    ASSERT_EQ(pm.flags & buttons, 0);
    ASSERT_EQ(pm.posX, 150);
    const ksMouse last = m;
    win->getMouseInput();
    ksGetMouse(&m);
    EXPECT_EQ(m.left, 4);
    EXPECT_EQ(m.middle, 2);
    EXPECT_EQ(m.x, 50);
    EXPECT_EQ(m.y, pm.winSizeY - 50);
    EXPECT_EQ(m.right, 0);
    EXPECT_EQ(m.leftEvents - last.leftEvents, 1);
    EXPECT_EQ(m.middleEvents - last.middleEvents, 1);
    EXPECT_EQ(m.rightEvents, last.rightEvents);
    win->getMouseInput();
    ksGetMouse(&m);
    EXPECT_EQ(m.left, 0);
    EXPECT_EQ(m.middle, 0);
    EXPECT_EQ(m.x, 150);
    EXPECT_EQ(m.y, pm.winSizeY - 120);
    EXPECT_EQ(m.leftEvents - last.leftEvents, 1);
    EXPECT_EQ(m.middleEvents - last.middleEvents, 1);

    // The X input process ends with its parent, the draw process.
    const pid_t draw = pfGetPID(0, PFPROC_DRAW);
    const std::vector<pid_t> kids = pftest::childrenOf(draw);
    ASSERT_EQ(kids.size(), 1u);
    signal(SIGCHLD, SIG_DFL);
    kill(draw, SIGKILL);
    const double gone = now() + 20.0;
    while (pftest::alive(kids[0]) && now() < gone)
        nap();
    EXPECT_FALSE(pftest::alive(kids[0]));
}

// On an X server of its own: on the shared one another program's window or
// pointer may take a click meant for this window.
TEST(WinOpen, WindowInputFromTheXInputProcess)
{
    xscreen::PrivateDisplay xs;
    ASSERT_TRUE(xs.ok()) << "Xvfb did not start";
    xs.use();
    EXPECT_TRUE(pftest::inFreshProgram(windowInputFromTheXInputProcess));
}

} // namespace

} // namespace test_winopen
