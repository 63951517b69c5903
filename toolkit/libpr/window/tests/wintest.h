// Helpers of the window tests: windows opened for a test and taken down
// after it, the front-buffer pixels the X server holds, and X window
// properties. Include after gtest: X defines None as a macro.
#ifndef PF_WINTEST_H
#define PF_WINTEST_H

#include "list.h"
#include "notify.h"
#include "window.h"
#include "winlocal.h"

#include <GL/gl.h>
#include <X11/Xatom.h>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace pftest {

// A pfWindow in the heap, set up by `setup` and opened; closed, its X
// windows destroyed and the object deleted at the end of the scope.
class TestWin {
public:
    explicit TestWin(const std::function<void(pfWindow *)> &setup = nullptr, bool open = true)
        : win_(pfNewWin(nullptr))
    {
        if (setup)
            setup(win_);
        if (open) {
            win_->open();
            keepPixels(win_);
        }
    }
    TestWin(int x, int y, int w, int h) : TestWin([=](pfWindow *win) { win->setOriginSize(x, y, w, h); }) {}
    ~TestWin() { destroy(win_); }
    TestWin(const TestWin &) = delete;
    TestWin &operator=(const TestWin &) = delete;

    pfWindow *operator->() const { return win_; }
    pfWindow *get() const { return win_; }

    // Test programs run side by side on one server, and their windows may
    // overlap: the server keeps what a window hides so that its pixels
    // can be read back whatever lies on top.
    static void keepPixels(pfWindow *w)
    {
        if (!w->drawable)
            return;
        XSetWindowAttributes swa = {};
        swa.backing_store = Always;
        XChangeWindowAttributes(pfGetCurWSConnection(), w->drawable, CWBackingStore, &swa);
    }

    static void destroy(pfWindow *w)
    {
        if (!w)
            return;
        Display *dpy = pfGetCurWSConnection();
        if (w->isOpen()) {
            glFinish();
            w->close();
        }
        // The drawable, a child, goes with it.
        if (w->xWindow)
            XDestroyWindow(dpy, w->xWindow);
        XSync(dpy, False);
        pfMemory::checkDelete(w);
    }

private:
    pfWindow *win_;
};

// The X server's copy of a window's pixels (what a swap put on screen), as
// RGB, row 0 at the top.
struct XPixels {
    int width = 0, height = 0;
    std::vector<std::array<uint8_t, 3>> rgb;
    std::array<uint8_t, 3> at(int x, int y) const { return rgb[static_cast<size_t>(y * width + x)]; }
};

inline int maskShift(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        s++;
    }
    return s;
}

inline XPixels readXPixels(Display *dpy, Window win)
{
    XPixels p;
    XSync(dpy, False);
    XWindowAttributes wa;
    if (!XGetWindowAttributes(dpy, win, &wa))
        return p;
    XImage *img = XGetImage(dpy, win, 0, 0, static_cast<unsigned>(wa.width), static_cast<unsigned>(wa.height),
                            AllPlanes, ZPixmap);
    if (!img)
        return p;
    p.width = wa.width;
    p.height = wa.height;
    for (int y = 0; y < wa.height; y++)
        for (int x = 0; x < wa.width; x++) {
            unsigned long px = XGetPixel(img, x, y);
            p.rgb.push_back({static_cast<uint8_t>((px & img->red_mask) >> maskShift(img->red_mask)),
                             static_cast<uint8_t>((px & img->green_mask) >> maskShift(img->green_mask)),
                             static_cast<uint8_t>((px & img->blue_mask) >> maskShift(img->blue_mask))});
        }
    XDestroyImage(img);
    return p;
}

// The four words of a window's _MOTIF_WM_HINTS property; empty without it.
inline std::vector<long> motifHints(Display *dpy, Window win)
{
    Atom a = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    std::vector<long> words;
    if (XGetWindowProperty(dpy, win, a, 0, 8, False, AnyPropertyType, &type, &format, &n, &after, &data) ==
            Success &&
        data && format == 32)
        words.assign(reinterpret_cast<long *>(data), reinterpret_cast<long *>(data) + n);
    if (data)
        XFree(data);
    return words;
}

// The X server's answer for a top-level window's position and size.
struct XGeom {
    int x, y, w, h;
};
inline XGeom xGeometry(Display *dpy, Window win)
{
    XSync(dpy, False);
    Window root;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, b = 0, d = 0;
    XGetGeometry(dpy, win, &root, &x, &y, &w, &h, &b, &d);
    return {x, y, static_cast<int>(w), static_cast<int>(h)};
}

} // namespace pftest

#endif
