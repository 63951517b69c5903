// Window geometry, checked against the X server's own answers (no window
// manager runs under the test server, so top-level windows sit on the root).
#include <gtest/gtest.h>
// After gtest: X defines None as a macro.
#include "pftest.h"
#include "wintest.h"

namespace {

struct Screen {
    int w, h;
};
Screen screenSize()
{
    Screen s{};
    pfGetScreenSize(-1, &s.w, &s.h);
    return s;
}

TEST(WindowGeometry, LowerLeftOriginCountsFromTheBottomOfTheScreen)
{
    Screen s = screenSize();
    Display *dpy = pfGetCurWSConnection();
    pftest::TestWin win(0, 0, 200, 100);
    ASSERT_TRUE(win->isOpen());
    pftest::XGeom g = pftest::xGeometry(dpy, win->xWindow);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, s.h - 100);
    EXPECT_EQ(g.w, 200);
    EXPECT_EQ(g.h, 100);
    int v[4];
    win->getCurOriginSize(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{0, 0, 200, 100}));

    // An open window carries new values to X at once, its drawable too.
    win->setOriginSize(30, 40, 120, 80);
    g = pftest::xGeometry(dpy, win->xWindow);
    EXPECT_EQ(g.x, 30);
    EXPECT_EQ(g.y, s.h - 40 - 80);
    EXPECT_EQ(g.w, 120);
    EXPECT_EQ(g.h, 80);
    pftest::XGeom d = pftest::xGeometry(dpy, win->drawable);
    EXPECT_EQ(d.w, 120);
    EXPECT_EQ(d.h, 80);
    win->getCurScreenOriginSize(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{30, 40, 120, 80}));

    win->setOrigin(5, 6);
    g = pftest::xGeometry(dpy, win->xWindow);
    EXPECT_EQ(g.x, 5);
    EXPECT_EQ(g.y, s.h - 6 - 80);
}

TEST(WindowGeometry, NewSizeKeepsTheBottomEdge)
{
    Screen s = screenSize();
    Display *dpy = pfGetCurWSConnection();
    pftest::TestWin win(10, 50, 200, 100);
    ASSERT_TRUE(win->isOpen());
    win->setSize(300, 200);
    pftest::XGeom g = pftest::xGeometry(dpy, win->xWindow);
    EXPECT_EQ(g.x, 10);
    EXPECT_EQ(g.y + g.h, s.h - 50);
    EXPECT_EQ(g.w, 300);
    EXPECT_EQ(g.h, 200);
    int x, y, w, h;
    win->getCurOriginSize(&x, &y, &w, &h);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(w, 300);
}

TEST(WindowGeometry, ScreenWideWindowsLoseTheirFrame)
{
    Screen s = screenSize();
    Display *dpy = pfGetCurWSConnection();
    pftest::TestWin win(0, 0, 640, 480);
    ASSERT_TRUE(win->isOpen());
    EXPECT_TRUE(pftest::motifHints(dpy, win->xWindow).empty());
    win->setSize(s.w, 480);
    EXPECT_EQ(pftest::motifHints(dpy, win->xWindow), (std::vector<long>{0x2, 0, 0, 0}));
    win->setSize(640, 480);
    EXPECT_EQ(pftest::motifHints(dpy, win->xWindow), (std::vector<long>{0x2, 0, 1, 0}));

    // Made without a frame, and the rule leaves it so.
    pftest::TestWin bare([](pfWindow *w) {
        w->setOriginSize(0, 0, 640, 480);
        w->setMode(PFWIN_NO_BORDER, 1);
    });
    ASSERT_TRUE(bare->isOpen());
    std::vector<long> frameless{0x2, 0, 0, 0};
    EXPECT_EQ(pftest::motifHints(dpy, bare->xWindow), frameless);
    bare->setSize(s.w, 480);
    bare->setSize(640, 480);
    EXPECT_EQ(pftest::motifHints(dpy, bare->xWindow), frameless);
}

TEST(WindowGeometry, SizesBelowOneAreRefused)
{
    pftest::TestWin win(0, 0, 64, 48);
    ASSERT_TRUE(win->isOpen());
    win->modified = 0;
    pftest::NotifyCapture cap;
    win->setOriginSize(0, 0, 0, 10);
    win->setSize(0, 10);
    // The drawing copy's match refuses them too; nothing reaches X.
    win->pr_matchOriginSize(0, 0, 10, -1);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfWindow::setOriginSize() - Bad window size [0, 10]",
                                                     "pfWindow::setSize() - Bad window size [0, 10]",
                                                     "pfWindow::pr_matchOriginSize() - Bad window size [10, -1]"}));
    int w, h;
    win->getSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(win->modified, 0u);
}

TEST(WindowGeometry, FullScreen)
{
    Screen s = screenSize();
    Display *dpy = pfGetCurWSConnection();
    {
        // Before the screen is known only the wish is recorded; a size
        // given later cancels it.
        pftest::TestWin win(nullptr, false);
        win->setFullScreen();
        EXPECT_TRUE(win->mode & PFWIN_STATUS_FULLSCREEN);
        EXPECT_EQ(win->width, -1);
        win->setSize(10, 10);
        EXPECT_FALSE(win->mode & PFWIN_STATUS_FULLSCREEN);
    }
    // Opened full screen, it takes the screen's size and has no frame.
    pftest::TestWin win([](pfWindow *w) { w->setFullScreen(); });
    ASSERT_TRUE(win->isOpen());
    pftest::XGeom g = pftest::xGeometry(dpy, win->xWindow);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.w, s.w);
    EXPECT_EQ(g.h, s.h);
    EXPECT_EQ(pftest::motifHints(dpy, win->xWindow), (std::vector<long>{0x2, 0, 0, 0}));
    EXPECT_TRUE(win->mode & PFWIN_STATUS_FULLSCREEN);
}

TEST(WindowGeometry, AdoptedWindowsAndDrawables)
{
    Display *dpy = pfGetCurWSConnection();
    pftest::TestWin win(0, 0, 32, 32);
    ASSERT_TRUE(win->isOpen());
    pftest::NotifyCapture cap;
    // The same X window again is no change, even on an open window.
    win->setWSWindow(nullptr, win->xWindow);
    win->setWSDrawable(nullptr, win->drawable);
    EXPECT_EQ(cap.count(), 0u);
    win->setWSWindow(nullptr, 0x1234);
    win->setWSDrawable(nullptr, 0x1234);
    EXPECT_EQ(cap.texts(),
              (std::vector<std::string>{"pfWindow::setWSWindow() - cannot change WSWindow of open pfWindow.",
                                        "pfWindow::setsetWSDrawable() - cannot change WSDrawableof open pfWindow."}));

    // A window of another client, adopted without a size, lends its size.
    Display *other = XOpenDisplay(DisplayString(dpy));
    ASSERT_NE(other, nullptr);
    Window xw = XCreateSimpleWindow(other, DefaultRootWindow(other), 20, 30, 120, 90, 0, 0, 0);
    XSync(other, False);
    pftest::TestWin adopted([&](pfWindow *w) { w->setWSWindow(nullptr, xw); }, false);
    EXPECT_EQ(adopted->screen, 0);
    EXPECT_EQ(adopted->width, 120);
    EXPECT_EQ(adopted->height, 90);
    // Opening maps it (this connection never asked for its events) and
    // draws into a drawable inside it.
    adopted->open();
    ASSERT_TRUE(adopted->isOpen());
    pftest::TestWin::keepPixels(adopted.get());
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(dpy, xw, &wa));
    EXPECT_EQ(wa.map_state, IsViewable);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    adopted->swapBuffers();
    glFinish();
    pftest::XPixels px = pftest::readXPixels(dpy, adopted->drawable);
    ASSERT_EQ(px.width, 120);
    EXPECT_EQ(px.at(60, 45), (std::array<uint8_t, 3>{0, 0, 255}));
    adopted->close();
    adopted->xWindow = 0;

    // Adopted with a size of its own, the X window is moved to it, the
    // origin turned into X's convention for the request only.
    int sw, sh;
    pfGetScreenSize(-1, &sw, &sh);
    Window xw2 = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 10, 10, 0, 0, 0);
    XSync(other, False);
    pftest::TestWin sized(
        [&](pfWindow *w) {
            w->setOriginSize(10, 20, 50, 40);
            w->setWSWindow(nullptr, xw2);
        },
        false);
    pftest::XGeom g = pftest::xGeometry(dpy, xw2);
    EXPECT_EQ(g.x, 10);
    EXPECT_EQ(g.y, sh - 20 - 40);
    EXPECT_EQ(g.w, 50);
    EXPECT_EQ(g.h, 40);
    EXPECT_EQ(sized->originY, 20);
    sized->xWindow = 0;
    XCloseDisplay(other);
    XSync(dpy, False);
}

} // namespace
