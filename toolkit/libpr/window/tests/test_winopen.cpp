// Opening, selecting and closing windows on the test server: what X holds
// after a swap, contexts made, shared, kept and replaced, windows without a
// port, overlay and statistics windows, and a forked process's own window.
#include <gtest/gtest.h>
// After gtest: X defines None as a macro.
#include "glquery.h"
#include "pftest.h"
#include "prstate.h"
#include "wintest.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

namespace {
// Set by a test: every make-current with a context fails, as it does when
// a drawable and a context do not fit together.
bool failMakeCurrent;
} // namespace

// In front of the GL library's.
extern "C" Bool glXMakeCurrent(Display *dpy, GLXDrawable drawable, GLXContext ctx)
{
    static auto real = reinterpret_cast<Bool (*)(Display *, GLXDrawable, GLXContext)>(dlsym(RTLD_NEXT, "glXMakeCurrent"));
    if (failMakeCurrent && ctx)
        return False;
    return real(dpy, drawable, ctx);
}

namespace {

using RGB = std::array<uint8_t, 3>;

bool allPixels(const pftest::XPixels &px, RGB c)
{
    if (px.rgb.empty())
        return false;
    for (const RGB &p : px.rgb)
        if (p != c)
            return false;
    return true;
}

void clearTo(float r, float g, float b)
{
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

TEST(WindowOpen, OpensClearsSwapsAndCloses)
{
    int sw, sh;
    pfGetScreenSize(-1, &sw, &sh);
    Display *dpy = pfGetCurWSConnection();
    pftest::TestWin win([](pfWindow *w) {
        w->setName("red");
        w->setOriginSize(100, 200, 200, 100);
    });
    ASSERT_TRUE(pfIsWinOpen(win.get()));
    EXPECT_EQ(pfGetCurWin(), win.get());
    EXPECT_EQ(glXGetCurrentContext(), win->context);
    EXPECT_NE(win->getCurState(), nullptr);
    EXPECT_EQ(pfGetCurState(), win->getCurState());
    // The graphics description was read from the new context.
    EXPECT_NE(win->gfx->gfxType, -1);
    pftest::XGeom g = pftest::xGeometry(dpy, win->xWindow);
    EXPECT_EQ(g.x, 100);
    EXPECT_EQ(g.y, sh - 200 - 100);
    EXPECT_EQ(g.w, 200);
    EXPECT_EQ(g.h, 100);

    clearTo(1, 0, 0);
    pfSwapWinBuffers(win.get());
    glFinish();
    pftest::XPixels px = pftest::readXPixels(dpy, win->drawable);
    EXPECT_EQ(px.width, 200);
    EXPECT_EQ(px.height, 100);
    EXPECT_TRUE(allPixels(px, {255, 0, 0}));

    pfCloseWin(win.get());
    EXPECT_EQ(pfIsWinOpen(win.get()), 0);
    EXPECT_EQ(pfGetCurWin(), nullptr);
    EXPECT_EQ(win->context, nullptr);
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(dpy, win->xWindow, &wa));
    EXPECT_EQ(wa.map_state, IsUnmapped);
}

TEST(WindowOpen, WithoutASizeItIsOnePixelAndReadsItsGeometryBack)
{
    int sw, sh;
    pfGetScreenSize(-1, &sw, &sh);
    pftest::TestWin win;
    ASSERT_TRUE(win->isOpen());
    // What X says, in the window's own lower-left convention.
    pftest::XGeom g = pftest::xGeometry(pfGetCurWSConnection(), win->xWindow);
    EXPECT_EQ(g.w, 1);
    EXPECT_EQ(g.h, 1);
    EXPECT_EQ(win->width, 1);
    EXPECT_EQ(win->height, 1);
    EXPECT_EQ(win->originX, g.x);
    EXPECT_EQ(win->originY, sh - g.y - 1);
    clearTo(0, 1, 0);
    std::array<uint8_t, 4> p{};
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    EXPECT_EQ(p, (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST(WindowOpen, ScreenWideWindowIsMadeWithoutAFrame)
{
    int sw, sh;
    pfGetScreenSize(-1, &sw, &sh);
    pftest::TestWin win(0, 0, sw, 64);
    ASSERT_TRUE(win->isOpen());
    EXPECT_EQ(pftest::motifHints(pfGetCurWSConnection(), win->xWindow), (std::vector<long>{0x2, 0, 0, 0}));
}

TEST(WindowOpen, SelectingTheCurrentWindowAsksNothingOfXOrGLX)
{
    Display *dpy = pfGetCurWSConnection();
    pftest::TestWin a(0, 0, 16, 16), b(20, 0, 16, 16);
    ASSERT_TRUE(a->isOpen() && b->isOpen());
    EXPECT_EQ(pfSelectWin(a.get()), a.get());
    EXPECT_EQ(glXGetCurrentContext(), a->context);
    unsigned long request = NextRequest(dpy);
    EXPECT_EQ(pfSelectWin(a.get()), a.get());
    EXPECT_EQ(NextRequest(dpy), request);
    EXPECT_EQ(glXGetCurrentContext(), a->context);
    EXPECT_EQ(pfSelectWin(b.get()), b.get());
    EXPECT_EQ(glXGetCurrentContext(), b->context);
    EXPECT_EQ(pfGetCurState(), b->getCurState());
}

TEST(WindowOpen, SharedContextOutlivesTheCloseOfOneMember)
{
    Display *dpy = pfGetCurWSConnection();
    pftest::TestWin a([](pfWindow *w) {
        w->setOriginSize(0, 0, 24, 24);
        w->setShare(PFWIN_SHARE_GLCXT);
    });
    pftest::TestWin b([&](pfWindow *w) {
        w->setOriginSize(30, 0, 24, 24);
        a->attach(w);
    });
    ASSERT_TRUE(a->isOpen() && b->isOpen());
    GLXContext shared = a->context;
    EXPECT_EQ(b->context, shared);

    a->close();
    EXPECT_EQ(a->context, shared);
    ASSERT_EQ(pfSelectWin(b.get()), b.get());
    clearTo(0, 0, 1);
    b->swapBuffers();
    glFinish();
    EXPECT_TRUE(allPixels(pftest::readXPixels(dpy, b->drawable), {0, 0, 255}));
    b->close();
    // The last one to go takes the context with it; nothing is left to
    // destroy twice.
    a->context = nullptr;
}

TEST(WindowOpen, GLCloseThenSelectMakesANewContext)
{
    Display *dpy = pfGetCurWSConnection();
    pftest::TestWin win(0, 0, 20, 20);
    ASSERT_TRUE(win->isOpen());
    glClearColor(0, 1, 0, 1);
    pfCloseWinGL(win.get());
    EXPECT_FALSE(win->isOpen());
    EXPECT_TRUE(win->mode & PFWIN_STATUS_GLCLOSED);
    EXPECT_EQ(win->context, nullptr);
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(dpy, win->xWindow, &wa));
    EXPECT_EQ(wa.map_state, IsViewable);
    ASSERT_TRUE(XGetWindowAttributes(dpy, win->drawable, &wa));
    EXPECT_EQ(wa.map_state, IsUnmapped);
    // Closing GL again changes nothing.
    pfCloseWinGL(win.get());

    ASSERT_EQ(pfSelectWin(win.get()), win.get());
    EXPECT_TRUE(win->isOpen());
    EXPECT_FALSE(win->mode & PFWIN_STATUS_GLCLOSED);
    ASSERT_NE(win->context, nullptr);
    // A fresh context: the clear colour set in the old one is gone.
    EXPECT_EQ(pftest::getf4(GL_COLOR_CLEAR_VALUE), (std::array<GLfloat, 4>{0, 0, 0, 0}));
    clearTo(1, 0, 1);
    win->swapBuffers();
    glFinish();
    EXPECT_TRUE(allPixels(pftest::readXPixels(dpy, win->drawable), {255, 0, 255}));
}

TEST(WindowOpen, GLObjectsAreSharedOnlyWhenTheShareMaskSaysSo)
{
    pftest::TestWin a([](pfWindow *w) {
        w->setOriginSize(0, 0, 8, 8);
        w->setShare(PFWIN_SHARE_GLOBJS);
    });
    ASSERT_TRUE(a->isOpen());
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_TRUE(glIsTexture(tex));

    pftest::TestWin shared([&](pfWindow *w) {
        w->setOriginSize(10, 0, 8, 8);
        a->attach(w);
    });
    pftest::TestWin apart(20, 0, 8, 8);
    ASSERT_TRUE(shared->isOpen() && apart->isOpen());
    ASSERT_EQ(pfSelectWin(shared.get()), shared.get());
    EXPECT_TRUE(glIsTexture(tex));
    // The toolkit's GL names are shared with the objects.
    EXPECT_EQ(shared->getCurState()->names, a->getCurState()->names);
    ASSERT_EQ(pfSelectWin(apart.get()), apart.get());
    EXPECT_FALSE(glIsTexture(tex));
    EXPECT_NE(apart->getCurState()->names, a->getCurState()->names);
    pfSelectWin(a.get());
    glDeleteTextures(1, &tex);
}

TEST(WindowOpen, StatisticsWindowIsTheWindowItselfWhenItHasTheStencil)
{
    pftest::TestWin win([](pfWindow *w) {
        w->setName("main");
        w->setOriginSize(0, 0, 8, 8);
    });
    ASSERT_TRUE(win->isOpen());
    int stencil = 0;
    ASSERT_EQ(pfQueryWin(win.get(), PFQWIN_STENCIL_BITS, &stencil), 4);
    ASSERT_GE(stencil, 8);

    _pfStatsStencilHook = [] { return 8; };
    win->pr_makeStats();
    EXPECT_EQ(win->getStatsWin(), win.get());
    EXPECT_EQ(win->getRef(), 0);

    _pfStatsStencilHook = [] { return 16; };
    win->statsWin = nullptr;
    win->pr_makeStats();
    _pfStatsStencilHook = nullptr;
    pfWindow *stats = win->getStatsWin();
    ASSERT_NE(stats, nullptr);
    ASSERT_NE(stats, win.get());
    EXPECT_STREQ(stats->getName(), "main - Stats");
    EXPECT_EQ(stats->getWinType(), static_cast<unsigned>(PFWIN_TYPE_X | PFWIN_TYPE_STATS));
    EXPECT_EQ(stats->xWindow, win->xWindow);
    EXPECT_EQ(win->share, 0x1202u);
    EXPECT_EQ(stats->shareGroup, win->shareGroup);
}

TEST(WindowOpen, QueriesReadTheVisual)
{
    pftest::TestWin win(0, 0, 8, 8);
    ASSERT_TRUE(win->isOpen());
    int depth = 0, stencil = 0;
    glXGetConfig(pfGetCurWSConnection(), win->visual, GLX_DEPTH_SIZE, &depth);
    glXGetConfig(pfGetCurWSConnection(), win->visual, GLX_STENCIL_SIZE, &stencil);
    int which[] = {PFQWIN_DEPTH_BITS, PFQWIN_UNSUPPORTED, PFQWIN_STENCIL_BITS, 0};
    int out[3] = {-1, -1, -1};
    EXPECT_EQ(pfMQueryWin(win.get(), which, out), 12);
    EXPECT_EQ(out[0], depth);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], stencil);
    EXPECT_GE(depth, 16);
}

TEST(WindowOpen, OverlayWindowsFailCleanlyOnMesa)
{
    Display *dpy = pfGetCurWSConnection();
    pftest::NotifyCapture cap;
    pftest::TestWin win([](pfWindow *w) {
        w->setName("Main");
        w->setOriginSize(0, 0, 16, 16);
        w->setMode(PFWIN_OVERLAY, 1);
    });
    // No overlay planes: the overlay window stays closed, the window opens.
    ASSERT_TRUE(win->isOpen());
    pfWindow *ov = win->getOverlayWin();
    ASSERT_NE(ov, nullptr);
    EXPECT_STREQ(ov->getName(), "Main - Overlay");
    EXPECT_FALSE(ov->isOpen());
    EXPECT_EQ(ov->context, nullptr);
    EXPECT_TRUE(cap.contains("pfWindow::chooseFBConfig - failed to get visual for overlay window."));
    EXPECT_TRUE(cap.contains("pfWindow::open - null visual for \"Main - Overlay\". returning..."));
    EXPECT_EQ(pfGetCurWin(), win.get());
    clearTo(1, 1, 0);
    win->swapBuffers();
    glFinish();
    EXPECT_TRUE(allPixels(pftest::readXPixels(dpy, win->drawable), {255, 255, 0}));

    // Selecting the overlay finds nothing to make current.
    win->setIndex(PFWIN_INDEX_OVERLAY);
    EXPECT_EQ(win->select(), nullptr);
    EXPECT_EQ(pfGetCurWin(), win.get());
    win->setIndex(PFWIN_INDEX_SELF);
    // Its X window is the main window's, gone with it.
    ov->xWindow = 0;
}

TEST(WindowOpen, NoVisualMeansNothingIsMade)
{
    pftest::NotifyCapture cap;
    int overlayOnly[] = {GLX_LEVEL, 1, 0};
    pftest::TestWin win([&](pfWindow *w) {
        w->setName("none");
        w->setFBConfigAttrs(overlayOnly);
    });
    EXPECT_FALSE(win->isOpen());
    EXPECT_EQ(win->xWindow, 0u);
    EXPECT_EQ(win->drawable, 0u);
    EXPECT_TRUE(cap.contains("pfWindow::open - null visual for \"none\". returning..."));
}

TEST(WindowOpen, FailedMakeCurrentLeavesTheWindowClosed)
{
    pftest::TestWin other(0, 0, 8, 8);
    ASSERT_TRUE(other->isOpen());
    pftest::NotifyCapture cap;
    failMakeCurrent = true;
    pftest::TestWin win([&](pfWindow *w) {
        w->setName("stuck");
        w->setOriginSize(10, 0, 8, 8);
    });
    failMakeCurrent = false;
    EXPECT_FALSE(win->isOpen());
    // No context is kept that later calls would trip over.
    EXPECT_EQ(win->context, nullptr);
    EXPECT_TRUE(cap.contains("pfWindow::open() - Can't make current on context for stuck."));

    // Selecting it fails every time it is tried, and the process's current
    // window stays the one that really is current.
    EXPECT_EQ(pfSelectWin(other.get()), other.get());
    cap.clear();
    failMakeCurrent = true;
    EXPECT_EQ(pfSelectWin(win.get()), nullptr);
    EXPECT_EQ(pfSelectWin(win.get()), nullptr);
    failMakeCurrent = false;
    EXPECT_EQ(pfGetCurWin(), other.get());
    EXPECT_EQ(glXGetCurrentContext(), other->context);
    int failures = 0;
    for (const auto &t : cap.texts())
        failures += t == "pfWindow::open() - Can't make current on context for stuck.";
    EXPECT_EQ(failures, 2);
    // Once it can be made current, it is.
    EXPECT_EQ(pfSelectWin(win.get()), win.get());
    EXPECT_EQ(glXGetCurrentContext(), win->context);
}

TEST(WindowOpen, FailedSelectIsNotRecorded)
{
    pftest::TestWin a(0, 0, 8, 8), b(10, 0, 8, 8);
    ASSERT_TRUE(a->isOpen() && b->isOpen());
    ASSERT_EQ(pfGetCurWin(), b.get());
    pftest::NotifyCapture cap;
    failMakeCurrent = true;
    EXPECT_EQ(pfSelectWin(a.get()), nullptr);
    EXPECT_EQ(pfGetCurWin(), b.get());
    // Not taken for current: the next select tries again.
    EXPECT_EQ(pfSelectWin(a.get()), nullptr);
    failMakeCurrent = false;
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfWindow::select() could not make current on window",
                                                     "pfWindow::select() could not make current on window"}));
    EXPECT_EQ(pfSelectWin(a.get()), a.get());
    EXPECT_EQ(glXGetCurrentContext(), a->context);
}

TEST(WindowOpen, WindowListMemberSelectedByIndex)
{
    Display *dpy = pfGetCurWSConnection();
    int sw, sh;
    pfGetScreenSize(-1, &sw, &sh);
    // The members outlive the window that selects them.
    pftest::TestWin m0(nullptr, false), m1(nullptr, false), main(nullptr, false);
    main->setOriginSize(10, 10, 64, 48);
    pfList *list = new (nullptr) pfList(4, 2);
    list->add(m0.get());
    list->add(m1.get());
    main->setWinList(list);
    main->setIndex(1);
    EXPECT_EQ(pfSelectWin(main.get()), m1.get());
    EXPECT_EQ(pfGetCurWin(), m1.get());
    EXPECT_TRUE(m1->isOpen());
    // The member takes the window's origin and size.
    pftest::XGeom g = pftest::xGeometry(dpy, m1->xWindow);
    EXPECT_EQ(g.x, 10);
    EXPECT_EQ(g.y, sh - 10 - 48);
    EXPECT_EQ(g.w, 64);
    EXPECT_EQ(g.h, 48);
    // The window took the member's X window, which goes with the member.
    EXPECT_EQ(main->xWindow, m1->xWindow);
    main->xWindow = 0;
}

TEST(WindowOpen, WindowWithoutAPort)
{
    Display *dpy = pfGetCurWSConnection();
    pfWindow *np = pfOpenNewNoPortWin("np", -1);
    ASSERT_NE(np, nullptr);
    EXPECT_TRUE(np->isOpen());
    EXPECT_EQ(np->mode & 0x11au, 0x11au);
    EXPECT_EQ(np->xWindow, np->drawable);
    EXPECT_EQ(np->width, 1);
    EXPECT_EQ(pfGetCurWin(), np);
    EXPECT_EQ(glXGetCurrentContext(), np->context);
    EXPECT_NE(np->gfx->glExt, -1);
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(dpy, np->xWindow, &wa));
    EXPECT_EQ(wa.map_state, IsUnmapped);
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    pftest::TestWin::destroy(np);
    EXPECT_EQ(pfGetCurWin(), nullptr);
}

TEST(WindowOpen, ForkedProcessOpensAndDrawsItsOwnWindow)
{
    Display *dpy = pfGetCurWSConnection();
    pftest::TestWin win(0, 0, 24, 24);
    ASSERT_TRUE(win->isOpen());
    int status = pftest::runInChild([] {
        if (pfGetCurWin())
            _exit(1);
        Display *own = pfGetCurWSConnection();
        pfWindow *w = pfNewWin(nullptr);
        w->setOriginSize(40, 0, 24, 24);
        w->open();
        if (!w->isOpen() || pfGetCurWin() != w)
            _exit(2);
        pftest::TestWin::keepPixels(w);
        clearTo(0, 1, 0);
        w->swapBuffers();
        glFinish();
        if (!allPixels(pftest::readXPixels(own, w->drawable), {0, 255, 0}))
            _exit(3);
        // The child leaves without tearing down; its connection goes with it.
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pfGetCurWin(), win.get());
    clearTo(0, 0, 1);
    win->swapBuffers();
    glFinish();
    EXPECT_TRUE(allPixels(pftest::readXPixels(dpy, win->drawable), {0, 0, 255}));
}

// The software renderer frees frame-sized buffers every frame: a process
// that makes a GL context keeps such blocks in its heap rather than giving
// them back to the kernel, whatever its heap was told before.
TEST(WindowOpen, AProcessThatMakesAContextKeepsLargeFreedBlocks)
{
    if (pftest::sanitized())
        GTEST_SKIP() << "the sanitizer's allocator keeps no glibc heap";
    int status = pftest::runInChild([] {
        // glibc's own defaults: an 8 MB block would be mapped by itself.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        pfWindow *w = pfNewWin(nullptr);
        w->setOriginSize(0, 0, 16, 16);
        w->open();
        if (!w->isOpen())
            _exit(1);
        const size_t big = 8u << 20;
        void *p = malloc(big);
        if (!p)
            _exit(2);
        memset(p, 1, big);
        const struct mallinfo2 before = mallinfo2();
        free(p);
        const struct mallinfo2 after = mallinfo2();
        if (before.hblkhd >= big) // mapped on its own, unmapped by the free
            _exit(3);
        if (after.arena < before.arena) // trimmed off the heap
            _exit(4);
        glFinish();
    });
    EXPECT_EQ(status, 0);
}

} // namespace
