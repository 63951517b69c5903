// Input sent to a window as the X server's own (the XTEST extension) or as
// another client's events, for the tests of input collection. Every test
// program of a run shares one X server and its pointer and keyboard focus,
// so an XInput holds a lock (on the display's lock file) while it lives:
// the tests that send input take turns.
#ifndef PF_XINPUT_H
#define PF_XINPUT_H

#include <string>
#include <sys/types.h>
#include <vector>

typedef struct _XDisplay Display;

namespace pftest {

// A window the test drives or reads may go at any moment (its program
// quits or dies): requests on it then fail, and the test says so, instead
// of Xlib's default handler ending the whole test program. Other X errors
// still reach the handler that was there before.
void tolerateGoneWindows();

class XInput {
public:
    XInput();
    ~XInput();
    XInput(const XInput &) = delete;
    XInput &operator=(const XInput &) = delete;

    bool ok() const { return dpy_ != nullptr; }
    Display *display() const { return dpy_; }

    // True once some client selects every bit of `mask` on the window,
    // waiting at most `seconds`.
    bool waitSelected(unsigned long win, long mask, double seconds);
    // Raises the window and gives it the keyboard focus.
    void focus(unsigned long win);
    // A press and a release of the key of `keysym`; or only one of them.
    void key(unsigned long keysym);
    void keyDown(unsigned long keysym);
    void keyUp(unsigned long keysym);
    // Moves the pointer to window pixel (x, y) (origin top left); false
    // when another window covers that place (after a few tries).
    bool pointerTo(unsigned long win, int x, int y);
    void button(int button, bool down);
    // A WM_PROTOCOLS WM_DELETE_WINDOW message, as a window manager sends
    // it, delivered to the clients that select `mask` on the window.
    void deleteWindow(unsigned long win, long mask);
    // An exposure of the whole window, sent to the clients that select
    // exposures on it. (A toolkit window's GL drawable is a child covering
    // it: the server's own exposures go to the child.)
    void expose(unsigned long win);

private:
    Display *dpy_ = nullptr;
    int lockFd_ = -1;
};

// The processes whose parent is `pid`.
std::vector<pid_t> childrenOf(pid_t pid);
// The processes of process group `pgid`.
std::vector<pid_t> groupMembers(pid_t pgid);
// Its children, theirs, and so on, each before its own.
std::vector<pid_t> descendants(pid_t pid);
// What a process that should have ended is doing, for a failure message:
// its name, state, parent, what it waits in, its signal masks and the
// kernel stack where the system shows it.
std::string describeProcess(pid_t pid);

// For the bounded waits of input tests: the monotonic clock in seconds,
// and a nap of `ms` milliseconds.
double secondsNow(void);
void napMs(int ms);

} // namespace pftest

#endif
