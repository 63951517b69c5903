// A player's hands for the tests: a list of steps, each at a time from the
// start, played into the game's window through XTEST (pftest::XInput), so
// that every event passes through the window's input collector as a
// person's would. A step places the pointer at (x, y) in [-1, 1] across
// the main channel's viewport (x to the right, y upwards), sets the three
// buttons, and may press one key.
#ifndef ZARVO_TESTS_INPUTSCRIPT_H
#define ZARVO_TESTS_INPUTSCRIPT_H

#include "pftest.h"
#include "xinput.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <functional>
#include <vector>

namespace gametest {

struct InputStep {
    double at;     // seconds from the start of the script
    float x, y;    // pointer, [-1, 1] of the main viewport
    bool left, middle, right;
    unsigned long key = 0; // a keysym pressed and released after the rest, or 0
};

class InputScript {
public:
    // `viewport`: the main channel's left, right, bottom, top in the window.
    InputScript(pftest::XInput &x, unsigned long window, const float viewport[4] = nullptr) : x_(x), win_(window)
    {
        if (viewport)
            for (int i = 0; i < 4; i++)
                vp_[i] = viewport[i];
        XWindowAttributes attr;
        if (x_.ok() && XGetWindowAttributes(x_.display(), win_, &attr)) {
            width_ = attr.width;
            height_ = attr.height;
        }
    }
    ~InputScript() { release(); }
    InputScript(const InputScript &) = delete;
    InputScript &operator=(const InputScript &) = delete;

    // Plays the steps in order, each no earlier than its time; between
    // steps `until` is asked (every 10 ms) whether to stop early. False
    // when the pointer could not be placed or `until` stopped the script.
    bool play(const std::vector<InputStep> &steps, const std::function<bool()> &until = nullptr)
    {
        const double start = pftest::secondsNow();
        for (const InputStep &s : steps) {
            while (pftest::secondsNow() - start < s.at) {
                if (until && until())
                    return false;
                pftest::napMs(10);
            }
            if (!pointer(s.x, s.y))
                return false;
            setButton(1, s.left);
            setButton(2, s.middle);
            setButton(3, s.right);
            if (s.key)
                x_.key(s.key);
        }
        return true;
    }

    // Window pixel (origin top left) of a viewport point.
    void pixel(float x, float y, int *px, int *py) const
    {
        const float fx = vp_[0] + (vp_[1] - vp_[0]) * (x + 1.0f) * 0.5f;
        const float fy = vp_[2] + (vp_[3] - vp_[2]) * (y + 1.0f) * 0.5f;
        *px = static_cast<int>(fx * (width_ - 1) + 0.5f);
        *py = static_cast<int>((1.0f - fy) * (height_ - 1) + 0.5f);
    }

    bool pointer(float x, float y)
    {
        int px, py;
        pixel(x, y, &px, &py);
        return x_.pointerTo(win_, px, py);
    }

    // Holds `button` with the pointer at (x, y) until `done` answers true,
    // for at most `seconds`. The tests of a run share one X server, and a
    // window another test maps over the game's takes the events at that
    // place: every few seconds the game's window is raised again and the
    // button pressed anew, so a press that went astray is made again. The
    // button is let go at the end. True once `done` answers true.
    bool holdUntil(int button, float x, float y, double seconds, const std::function<bool()> &done)
    {
        const double end = pftest::secondsNow() + seconds;
        while (pftest::secondsNow() < end) {
            x_.focus(win_);
            if (pointer(x, y)) {
                setButton(button, true);
                const double again = std::min(end, pftest::secondsNow() + 5.0);
                while (pftest::secondsNow() < again) {
                    if (done()) {
                        setButton(button, false);
                        return true;
                    }
                    pftest::napMs(10);
                }
                setButton(button, false);
            } else {
                pftest::napMs(100);
            }
        }
        return done();
    }

    // Lets go of every button still held.
    void release()
    {
        for (int b = 1; b <= 3; b++)
            setButton(b, false);
    }

    int width() const { return width_; }
    int height() const { return height_; }

private:
    void setButton(int b, bool down)
    {
        if (held_[b] != down) {
            x_.button(b, down);
            held_[b] = down;
        }
    }

    pftest::XInput &x_;
    unsigned long win_;
    float vp_[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    int width_ = 1, height_ = 1;
    bool held_[4] = {};
};

} // namespace gametest

#endif
