// Window-system connections: per-process slots, screens, screen sizes, the
// X error handler and the first GL state of a context.
#include <gtest/gtest.h>
// After gtest: X defines None as a macro.
#include "glquery.h"
#include "pftest.h"
#include "wintest.h"

#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The host and display part of a display name, without the screen suffix.
std::string displayPart(const char *name)
{
    std::string s = name;
    size_t colon = s.rfind(':');
    size_t dot = colon == std::string::npos ? std::string::npos : s.find('.', colon);
    if (dot != std::string::npos)
        s.resize(dot);
    return s;
}

TEST(WSConnection, ForkedChildFindsNeitherConnectionNorWindowOfItsParent)
{
    Display *parent = pfGetCurWSConnection();
    ASSERT_NE(parent, nullptr);
    pftest::TestWin win(10, 10, 40, 30);
    ASSERT_TRUE(win->isOpen());
    ASSERT_EQ(pfGetCurWin(), win.get());
    const std::string parentName = DisplayString(parent);

    int status = pftest::runInChild([&] {
        if (pfGetCurWin() != nullptr)
            _exit(1);
        Display *own = pfGetCurWSConnection();
        if (!own || own == parent)
            _exit(2);
        if (displayPart(DisplayString(own)) != displayPart(parentName.c_str()))
            _exit(3);
        // The child's own connection works; the parent's was never used.
        XSync(own, False);
        if (pfGetCurWSConnection() != own)
            _exit(4);
    });
    EXPECT_EQ(status, 0);

    // The parent's connection and window are untouched and still work.
    EXPECT_EQ(pfGetCurWSConnection(), parent);
    EXPECT_EQ(pfGetCurWin(), win.get());
    unsigned long before = _pfXErrorCount();
    XSync(parent, False);
    EXPECT_EQ(_pfXErrorCount(), before);
}

TEST(WSConnection, AThreadStandingForAProcessHasItsOwnSlots)
{
    ASSERT_NE(pfGetCurWSConnection(), nullptr);
    Display *seen = reinterpret_cast<Display *>(1);
    pfWindow *win = reinterpret_cast<pfWindow *>(1);
    std::thread t([&] {
        seen = _pfCurWSConnectionIfAny();
        win = pfGetCurWin();
    });
    t.join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(win, nullptr);
}

TEST(WSConnection, ScreensOpenOnTheDisplayInUse)
{
    Display *cur = pfGetCurWSConnection();
    ASSERT_NE(cur, nullptr);
    ASSERT_EQ(ScreenCount(cur), 1);

    // The screen's connection keeps the host and display part of the one
    // the process uses, whatever its form (here the explicit local
    // transport), and changes only the screen. A thread has its own slots.
    std::string inUse = "unix" + displayPart(DisplayString(cur)).substr(displayPart(DisplayString(cur)).rfind(':'));
    std::string opened;
    int screen = -1;
    std::thread t([&] {
        Display *own = pfOpenWSConnection(inUse.c_str(), 1);
        if (!own)
            return;
        if (Display *s0 = pfOpenScreen(0, 0)) {
            opened = DisplayString(s0);
            screen = DefaultScreen(s0);
            XCloseDisplay(s0);
        }
        XCloseDisplay(own);
    });
    t.join();
    EXPECT_EQ(opened, inUse + ".0");
    EXPECT_EQ(screen, 0);
    EXPECT_EQ(pfGetCurWSConnection(), cur);

    // A screen past the last one is the last one; selecting it gives the
    // connection already selected.
    {
        pftest::NotifyCapture cap;
        EXPECT_EQ(pfOpenScreen(5, 1), cur);
        EXPECT_TRUE(cap.contains("pfOpenScreen - screen 5 too high - using max screen 0"));
    }

    // The default screen without select: a fresh connection every time.
    Display *a = pfOpenScreen(-1, 0);
    Display *b = pfOpenScreen(-1, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a, cur);
    XCloseDisplay(a);
    XCloseDisplay(b);
    EXPECT_EQ(pfOpenScreen(-1, 1), cur);
}

TEST(WSConnection, ScreenSizeChecksTheScreenNumber)
{
    Display *cur = pfGetCurWSConnection();
    int w = 0, h = 0;
    pfGetScreenSize(-1, &w, &h);
    EXPECT_EQ(w, DisplayWidth(cur, 0));
    EXPECT_EQ(h, DisplayHeight(cur, 0));

    // Past Xlib's screen array: warned and clamped, not read.
    pftest::NotifyCapture cap;
    w = h = 0;
    pfGetScreenSize(7, &w, &h);
    EXPECT_EQ(w, DisplayWidth(cur, 0));
    EXPECT_EQ(h, DisplayHeight(cur, 0));
    EXPECT_TRUE(cap.contains("pfGetScreenSize - screen 7 too high - using max screen 0"));
}

TEST(WSConnection, FailedOpenIsReportedAndLeavesTheSlotAlone)
{
    Display *cur = pfGetCurWSConnection();
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfOpenWSConnection(":9999", 1), nullptr);
    EXPECT_TRUE(cap.contains("pfOpenWSConnection - failed to open display \":9999\" for pid " +
                             std::to_string(getpid()) + "."));
    EXPECT_EQ(pfGetCurWSConnection(), cur);
}

// A DISPLAY that names a display nobody answers at is a failure: the
// default connection does not go to local display 0 instead, and the check
// names the display it tried, without a notice.
TEST(WSConnection, ANamedDisplayThatDoesNotAnswerIsNotSwappedForDisplayZero)
{
    const char *real = getenv("DISPLAY");
    ASSERT_NE(real, nullptr);
    const std::string answering = real;
    const char *tried = nullptr;
    EXPECT_EQ(pfCheckWSConnection(nullptr, &tried), 1);
    EXPECT_EQ(std::string(tried), answering);
    std::string absent = ":1999";
    for (int n = 1999; n > 1000 && access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0; n--)
        absent = ":" + std::to_string(n - 1);
    pftest::ScopedEnv env("DISPLAY", absent.c_str());
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfCheckWSConnection(nullptr, &tried), 0);
    EXPECT_EQ(std::string(tried), absent);
    EXPECT_EQ(cap.count(), 0u);
    EXPECT_EQ(pfOpenWSConnection(nullptr, 0), nullptr);
    EXPECT_TRUE(cap.contains("pfOpenWSConnection - failed to open display \"\" for pid " +
                             std::to_string(getpid()) + "."));
}

TEST(WSConnection, XErrorsAreReportedAndTheProgramGoesOn)
{
    Display *dpy = pfGetCurWSConnection();
    pftest::NotifyCapture cap;
    unsigned long before = _pfXErrorCount();
    // No such window: BadWindow, which Xlib's own handler answers by exiting.
    XMapWindow(dpy, 0x7ffffff);
    XSync(dpy, False);
    EXPECT_EQ(_pfXErrorCount(), before + 1);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
    EXPECT_EQ(cap.messages()[0].code, PFNFY_SYSERR);
    EXPECT_NE(cap.messages()[0].text.find("X error: BadWindow"), std::string::npos) << cap.messages()[0].text;
}

TEST(WSConnection, FirstGLStateOfANewContext)
{
    pftest::TestWin win(0, 0, 16, 16);
    ASSERT_TRUE(win->isOpen());
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDepthFunc(GL_ALWAYS);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1.0f, 2.0f, 3.0f);
    prInitGfx();
    EXPECT_TRUE(pftest::on(GL_DEPTH_TEST));
    EXPECT_TRUE(pftest::on(GL_SCISSOR_TEST));
    EXPECT_EQ(pftest::geti(GL_DEPTH_FUNC), GL_LEQUAL);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    EXPECT_EQ(_pfMSConfig(), 0);
}

} // namespace
