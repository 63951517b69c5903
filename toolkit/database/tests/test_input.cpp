// Input collection by the X input process: a configured toolkit opens a
// window in its draw process and starts input there; the test sends key,
// pointer and window-manager events to the window and reads what the
// application process gets.
#include <gtest/gtest.h>

#include "configtest.h"
#include "pfutil.h"
#include "xinput.h"
#include "xscreen.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct Cells {
    int handlerCalls;
    int handlerTypes[64];
};
Cells *cells;

void openWithInput(pfPipeWindow *pw)
{
    pfOpenPWin(pw);
    pfuInitInput(pw, PFUINPUT_X);
}

void handler(Display *, XEvent *ev, pfuDeviceEvent *dev)
{
    if (cells->handlerCalls < 64)
        cells->handlerTypes[cells->handlerCalls] = ev->type;
    cells->handlerCalls++;
    (void)dev;
}

double now(void)
{
    return pftest::secondsNow();
}

void nap(void)
{
    pftest::napMs(10);
}

// What the application has read since the last clear: device events and
// characters of every batch.
struct Collected {
    std::vector<std::pair<int, int>> devs;
    std::string chars;
    bool has(int dev, int val = -1) const
    {
        return std::any_of(devs.begin(), devs.end(),
                           [&](const std::pair<int, int> &d) { return d.first == dev && (val < 0 || d.second == val); });
    }
};

pfuEventStream stream;

// Reads batches until `done` holds, for at most 20 seconds.
bool readUntil(Collected &c, const std::function<bool(const Collected &)> &done)
{
    const double end = now() + 20.0;
    while (now() < end) {
        pfuGetEvents(&stream);
        for (int i = 0; i < stream.numDevs; i++)
            c.devs.emplace_back(stream.devQ[i], stream.devVal[i]);
        if (stream.numDevs > 0)
            for (int i = 0; i < stream.numKeys; i++)
                c.chars += static_cast<char>(stream.keyQ[i]);
        if (done(c))
            return true;
        nap();
    }
    return false;
}

bool mouseUntil(pfuMouse &m, const std::function<bool(const pfuMouse &)> &done)
{
    const double end = now() + 20.0;
    while (now() < end) {
        pfuGetMouse(&m);
        if (done(m))
            return true;
        nap();
    }
    return false;
}

pfuEventQueue *queue()
{
    return static_cast<pfuEventQueue *>(pfuFindUtilDPData(PFU_EVENTQ_ID));
}

// Waits until the input process has stamped a batch after `frame`.
bool batchAfter(int frame)
{
    const double end = now() + 20.0;
    while (now() < end) {
        if (pfuGetEventQFrame(queue()) != frame)
            return true;
        nap();
    }
    return false;
}

std::string show(const Collected &c)
{
    std::string s = "devices:";
    for (const auto &d : c.devs)
        s += " " + std::to_string(d.first) + "=" + std::to_string(d.second);
    return s + " chars: " + c.chars;
}

// In a fresh program with a forked draw process.
void collectedByTheXInputProcess()
{
    pftest::XInput x;
    ASSERT_TRUE(x.ok()) << "no XTEST on the display";
    // A window manager makes these; without one the test does.
    XInternAtom(x.display(), "WM_PROTOCOLS", False);
    XInternAtom(x.display(), "WM_DELETE_WINDOW", False);
    // The pool goes before the stages fork, as the framework does.
    pftest::configure(cells, PFMP_APPCULL_DRAW, [] { pfuInitUtil(); });
    // The pointer away from where the window opens.
    ASSERT_TRUE(x.pointerTo(DefaultRootWindow(x.display()), 1, 1));
    pfPipeWindow *pw = pfNewPWin(pfGetPipe(0));
    pfPWinOriginSize(pw, 300, 200, kWidth, kHeight);
    pfPWinConfigFunc(pw, openWithInput);
    pfConfigPWin(pw);
    ASSERT_TRUE(pftest::stepUntil(2000, [&] { return pfGetPWinWSWindow(pw) != 0; }));
    const Window win = pfGetPWinWSWindow(pw);
    ASSERT_TRUE(x.waitSelected(win, KeyPressMask | ButtonPressMask | PointerMotionMask, 20.0));

    // Before it has moved, the record gives where the pointer stands, not
    // the window's corner.
    {
        Window root, child;
        int rx, ry, wx, wy;
        unsigned state;
        ASSERT_TRUE(XQueryPointer(x.display(), win, &root, &child, &rx, &ry, &wx, &wy, &state));
        pfuMouse m;
        EXPECT_TRUE(mouseUntil(m, [&](const pfuMouse &m) { return m.posX == wx && m.posY == kHeight - wy; }))
            << m.posX << " " << m.posY << " for " << wx << " " << kHeight - wy;
    }
    x.focus(win);

    // Keys: a character, a function key, the arrows.
    Collected c;
    x.key(XK_a);
    x.key(XK_F1);
    for (KeySym k : {XK_Left, XK_Down, XK_Right, XK_Up})
        x.key(k);
    ASSERT_TRUE(readUntil(c, [](const Collected &c) { return c.has(PFUDEV_UPARROWKEY); }));
    EXPECT_TRUE(c.has(PFUDEV_KEYBD));
    EXPECT_EQ(c.chars, "a");
    EXPECT_TRUE(c.has(PFUDEV_F1KEY, 1));
    const int arrows[] = {PFUDEV_LEFTARROWKEY, PFUDEV_DOWNARROWKEY, PFUDEV_RIGHTARROWKEY, PFUDEV_UPARROWKEY};
    const KeySym syms[] = {XK_Left, XK_Down, XK_Right, XK_Up};
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(c.has(arrows[i], XKeysymToKeycode(x.display(), syms[i]))) << arrows[i];

    // Read again at once: no new batch, nothing.
    pfuGetEvents(&stream);
    EXPECT_EQ(stream.numDevs, 0);

    // The window manager's close request and an exposure.
    c = Collected();
    x.deleteWindow(win, KeyPressMask);
    x.expose(win);
    ASSERT_TRUE(readUntil(c, [](const Collected &c) { return c.has(PFUDEV_REDRAW) && c.has(PFUDEV_WINQUIT); }))
        << show(c);
    EXPECT_TRUE(c.has(PFUDEV_WINQUIT, 1));

    // A visibility event another client sends carries whatever it likes in
    // its window field: it is a redraw like any other, never followed.
    c = Collected();
    XEvent vis;
    memset(&vis, 0, sizeof vis);
    vis.xvisibility.type = VisibilityNotify;
    vis.xvisibility.window = 0x12345678;
    XSendEvent(x.display(), win, False, VisibilityChangeMask, &vis);
    XSync(x.display(), False);
    ASSERT_TRUE(readUntil(c, [](const Collected &c) { return c.has(PFUDEV_REDRAW); })) << show(c);

    // Two batches before a read come together; the next batch after
    // a read starts afresh.
    int f = pfuGetEventQFrame(queue());
    x.key(XK_x);
    ASSERT_TRUE(batchAfter(f));
    f = pfuGetEventQFrame(queue());
    x.key(XK_y);
    ASSERT_TRUE(batchAfter(f));
    c = Collected();
    ASSERT_TRUE(readUntil(c, [](const Collected &c) { return c.chars.find('y') != std::string::npos; }));
    EXPECT_EQ(c.chars, "xy");
    c = Collected();
    x.key(XK_z);
    ASSERT_TRUE(readUntil(c, [](const Collected &c) { return !c.chars.empty(); }));
    EXPECT_EQ(c.chars, "z");

    // The shift keys' flags, and a button press counted from the
    // bottom of the window.
    pfuMouse m;
    x.keyDown(XK_Shift_L);
    ASSERT_TRUE(mouseUntil(m, [](const pfuMouse &m) { return (m.flags & 0x30) == 0x30; }));
    x.keyUp(XK_Shift_L);
    ASSERT_TRUE(mouseUntil(m, [](const pfuMouse &m) { return (m.flags & 0x30) == 0; }));
    ASSERT_TRUE(x.pointerTo(win, 100, 10));
    x.button(1, true);
    ASSERT_TRUE(mouseUntil(m, [](const pfuMouse &m) { return (m.flags & PFUDEV_MOUSE_LEFT_DOWN) != 0; }));
    EXPECT_EQ(m.clickPosX, 100);
    EXPECT_EQ(m.clickPosY, kHeight - 10);
    EXPECT_EQ(m.winSizeX, kWidth);
    EXPECT_EQ(m.winSizeY, kHeight);
    EXPECT_EQ(m.inWin, 1);
    x.button(1, false);
    ASSERT_TRUE(mouseUntil(m, [](const pfuMouse &m) { return (m.flags & PFUDEV_MOUSE_LEFT_DOWN) == 0; }));
    EXPECT_EQ(m.presses[PFUDEV_PRESS_LEFT], 1);

    // Presses are counted per button, also when the release follows
    // before anyone reads the record. (The window raised again first: on
    // the shared display another test's window may have opened over it.)
    ASSERT_TRUE(x.pointerTo(win, 100, 10));
    for (int b : {3, 1, 3}) {
        x.button(b, true);
        x.button(b, false);
    }
    const int buttons = PFUDEV_MOUSE_LEFT_DOWN | PFUDEV_MOUSE_MIDDLE_DOWN | PFUDEV_MOUSE_RIGHT_DOWN;
    ASSERT_TRUE(mouseUntil(
        m, [&](const pfuMouse &m) { return m.presses[PFUDEV_PRESS_RIGHT] == 2 && (m.flags & buttons) == 0; }));
    EXPECT_EQ(m.presses[PFUDEV_PRESS_LEFT], 2);
    EXPECT_EQ(m.presses[PFUDEV_PRESS_MIDDLE], 0);

    // A handler for key events sees each once, and they add nothing.
    pfuInputHandler(handler, KeyPressMask);
    f = pfuGetEventQFrame(queue());
    x.key(XK_q);
    const double end = now() + 20.0;
    while (cells->handlerCalls < 2 && now() < end)
        nap();
    ASSERT_TRUE(batchAfter(f));
    EXPECT_EQ(cells->handlerCalls, 2);
    EXPECT_EQ(cells->handlerTypes[0], KeyPress);
    EXPECT_EQ(cells->handlerTypes[1], KeyRelease);
    c = Collected();
    readUntil(c, [](const Collected &) { return true; });
    EXPECT_FALSE(c.has(PFUDEV_KEYBD));
    pfuInputHandler(nullptr, 0);

    // The input process ends after the next event once asked.
    const std::vector<pid_t> kids = pftest::childrenOf(pfGetPID(0, PFPROC_DRAW));
    ASSERT_EQ(kids.size(), 1u);
    pfuExitInput();
    x.key(XK_a);
    const double gone = now() + 20.0;
    while (pftest::alive(kids[0]) && pftest::childrenOf(pfGetPID(0, PFPROC_DRAW)).size() == 1 &&
           now() < gone)
        nap();
    EXPECT_TRUE(pftest::childrenOf(pfGetPID(0, PFPROC_DRAW)).empty());
}

// On an X server of its own: on the shared one another program's window or
// pointer may take a click meant for this window.
TEST(Input, CollectedByTheXInputProcess)
{
    xscreen::PrivateDisplay xs;
    ASSERT_TRUE(xs.ok()) << "Xvfb did not start";
    xs.use();
    pftest::TempDir dir;
    EXPECT_TRUE(pftest::inFreshProgram(collectedByTheXInputProcess, {{"PFTMPDIR", dir.path()}}));
}

TEST(Input, MouseToChannel)
{
    EXPECT_TRUE(pftest::inFreshProgram([] {
        pftest::configure(cells, PFMP_APPCULLDRAW);
        pfChannel *lone = pfNewChan(pfGetPipe(0));
        pfuMouse m;
        memset(&m, 0, sizeof m);
        // A channel without a window has no size: no coordinates.
        EXPECT_EQ(pfuMapMouseToChan(&m, lone), 0);

        pfPipeWindow *pw = pftest::openWindow(kWidth, kHeight);
        pfChannel *chan = pfNewChan(pfGetPipe(0));
        pfAddChan(pw, chan);
        int w = 0, h = 0;
        ASSERT_TRUE(pftest::stepUntil(2000, [&] {
            pfGetChanSize(chan, &w, &h);
            return w > 0;
        }));
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
        const struct {
            int x, y;
            float cx, cy;
            int inside;
        } cases[] = {{320, 240, 0.0f, 0.0f, 1}, {0, 240, -1.0f, 0.0f, 1}, {640, 480, 1.0f, 1.0f, 1},
                     {700, 240, 1.1875f, 0.0f, 0}, {320, -10, 0.0f, -250.0f / 240.0f, 0}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.x);
            m.posX = c.x;
            m.posY = c.y;
            EXPECT_EQ(pfuMapMouseToChan(&m, chan), c.inside);
            EXPECT_FLOAT_EQ(m.xchan, c.cx);
            EXPECT_FLOAT_EQ(m.ychan, c.cy);
        }
    }));
}

} // namespace
