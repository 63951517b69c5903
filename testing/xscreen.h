// A program's window as a person sees it, for the tests that run whole
// programs: an X server of the test's own (Xvfb, 1280 x 1024 x 24, with GLX
// and the X test extension), so that no other test's window covers the
// program's or takes its pointer, and the window's pixels read back from
// the screen.
#ifndef TESTING_XSCREEN_H
#define TESTING_XSCREEN_H

#include "pftest.h"
#include "xinput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace xscreen {

// An Xvfb of the test's own, named in DISPLAY while `use`d (so that what
// the test forks, and its XInput, reach it); the DISPLAY found before is
// put back by the destructor.
class PrivateDisplay {
public:
    PrivateDisplay()
    {
        const char *old = getenv("DISPLAY");
        had_ = old != nullptr;
        if (old)
            old_ = old;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "+extension", "GLX",
                   "+extension", "XTEST", "+bs", "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        const double end = pftest::secondsNow() + 30.0;
        while (pid_ > 0 && pftest::secondsNow() < end) {
            pollfd p = {fds[0], POLLIN, 200};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty())
            name_ = ":" + number;
    }
    ~PrivateDisplay()
    {
        restore();
        // Still this test's child (a test's clean-up may have ended and
        // reaped it already: then the number is no longer ours).
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGTERM);
            pftest::waitBounded(pid_, 10);
        }
    }
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string &name() const { return name_; }
    pid_t pid() const { return pid_; }
    void use() const { setenv("DISPLAY", name_.c_str(), 1); }
    void restore() const
    {
        if (had_)
            setenv("DISPLAY", old_.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

private:
    pid_t pid_ = -1;
    std::string name_, old_;
    bool had_ = false;
};

// A window's pixels, top row first.
struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    const unsigned char *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    bool is(int x, int y, int r, int g, int b, int tolerance = 0) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return false;
        const unsigned char *c = at(x, y);
        return std::abs(c[0] - r) <= tolerance && std::abs(c[1] - g) <= tolerance && std::abs(c[2] - b) <= tolerance;
    }
    // Pixels in the rectangle [x0, x1) x [y0, y1) that `pick` takes.
    int count(int x0, int y0, int x1, int y1, const std::function<bool(const unsigned char *)> &pick) const
    {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(height, y1); y++)
            for (int x = std::max(0, x0); x < std::min(width, x1); x++)
                n += pick(at(x, y));
        return n;
    }
    // Whether a pixel of exactly (r, g, b) lies within `d` of (x, y).
    bool near(int x, int y, int d, int r, int g, int b) const
    {
        for (int yy = y - d; yy <= y + d; yy++)
            for (int xx = x - d; xx <= x + d; xx++)
                if (is(xx, yy, r, g, b))
                    return true;
        return false;
    }
};

// Reads windows of the display named in DISPLAY when it was made.
class WindowReader {
public:
    WindowReader() : dpy_(XOpenDisplay(nullptr)) { pftest::tolerateGoneWindows(); }
    ~WindowReader()
    {
        if (dpy_)
            XCloseDisplay(dpy_);
    }
    WindowReader(const WindowReader &) = delete;
    WindowReader &operator=(const WindowReader &) = delete;

    bool ok() const { return dpy_ != nullptr; }

    // What the screen shows where the window is (the GL drawable is a
    // child of the toolkit's window: the screen has both). False when
    // the window is gone.
    bool grab(unsigned long window, Shot *shot)
    {
        XWindowAttributes a;
        int x = 0, y = 0;
        Window child;
        if (!dpy_ || !XGetWindowAttributes(dpy_, window, &a) ||
            !XTranslateCoordinates(dpy_, window, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child))
            return false;
        XImage *img = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(a.width),
                                static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (!img)
            return false;
        shot->width = a.width;
        shot->height = a.height;
        shot->rgb.resize(static_cast<size_t>(a.width) * a.height * 3);
        const int rs = __builtin_ctzl(img->red_mask), gs = __builtin_ctzl(img->green_mask),
                  bs = __builtin_ctzl(img->blue_mask);
        unsigned char *o = shot->rgb.data();
        for (int yy = 0; yy < a.height; yy++)
            for (int xx = 0; xx < a.width; xx++) {
                const unsigned long p = XGetPixel(img, xx, yy);
                *o++ = static_cast<unsigned char>((p & img->red_mask) >> rs);
                *o++ = static_cast<unsigned char>((p & img->green_mask) >> gs);
                *o++ = static_cast<unsigned char>((p & img->blue_mask) >> bs);
            }
        XDestroyImage(img);
        return true;
    }

private:
    Display *dpy_;
};

// The first mapped top-level window of the display named in DISPLAY that
// is `width` wide (any width when 0), 0 when there is none: on a display of
// the test's own, the program's window.
inline unsigned long mappedWindow(int width = 0)
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return 0;
    Window root = DefaultRootWindow(d), r, parent, *kids = nullptr;
    unsigned n = 0;
    unsigned long found = 0;
    if (XQueryTree(d, root, &r, &parent, &kids, &n))
        for (unsigned i = 0; i < n && !found; i++) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable && (width == 0 || a.width == width))
                found = kids[i];
        }
    if (kids)
        XFree(kids);
    XCloseDisplay(d);
    return found;
}

} // namespace xscreen

#endif
