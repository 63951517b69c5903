// The game's window as a player sees it, for the whole-program tests, on an
// X server of the test's own (testing/xscreen.h): the overlay's
// coordinates and what is left of the game's processes.
#ifndef ZARVO_TESTS_SCREEN_H
#define ZARVO_TESTS_SCREEN_H

#include "pftest.h"
#include "tndtest.h"
#include "xscreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace gametest {

using xscreen::PrivateDisplay;
using xscreen::Shot;
using xscreen::WindowReader;

// The overlay's coordinates (the selection screen's boxes and the
// cockpit's panel) on a window that the cockpit channel covers: x from 0
// at the left to 1 at the right, y from -c at the bottom to a - c at the
// top, a the cockpit channel's vertical over horizontal field of view
// (the data set's 34.515877 / 45) and c = (a - 1) / 2.
struct Overlay {
    double a = 34.515877019 / 45.0;
    double c = (a - 1.0) * 0.5;
    int width, height;
    Overlay(int w, int h) : width(w), height(h) {}
    int px(double x) const { return static_cast<int>(std::lround(x * (width - 1))); }
    int py(double y) const { return static_cast<int>(std::lround((1.0 - (y + c) / a) * (height - 1))); }
    // The same place in the script player's [-1, 1] over the whole window.
    float sx(double x) const { return static_cast<float>(x * 2.0 - 1.0); }
    float sy(double y) const { return static_cast<float>((y + c) / a * 2.0 - 1.0); }
};

// Whether the outline of the box (x0..x1, y0..y1, overlay coordinates)
// is drawn in (r, g, b): its left and right edges at their middle height
// and its top and bottom edges at their middle, within 2 pixels.
inline bool outlined(const Shot &s, const Overlay &o, double x0, double x1, double y0, double y1, int r, int g, int b)
{
    const int ym = o.py((y0 + y1) * 0.5), xm = o.px((x0 + x1) * 0.5);
    return s.near(o.px(x0), ym, 2, r, g, b) && s.near(o.px(x1), ym, 2, r, g, b) && s.near(xm, o.py(y0), 2, r, g, b) &&
           s.near(xm, o.py(y1), 2, r, g, b);
}

// No process of the game is left but the sound server and the test's X
// servers (the game's orphans come to the test, the subreaper).
inline bool noneLeftBut(const std::vector<pid_t> &xservers, double seconds = 20)
{
    const double end = pftest::secondsNow() + seconds;
    for (;;) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        bool left = false;
        for (pid_t p : tndtest::childrenOf(getpid()))
            if (std::find(xservers.begin(), xservers.end(), p) == xservers.end() &&
                tndtest::readFile("/proc/" + std::to_string(p) + "/comm").compare(0, 3, "tnd") != 0)
                left = true;
        if (!left)
            return true;
        if (pftest::secondsNow() > end)
            return false;
        pftest::napMs(20);
    }
}

} // namespace gametest

#endif
