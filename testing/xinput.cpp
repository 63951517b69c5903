/*
 * Lets input tests send synthetic input to an X display one at a time, and inspect processes
 * through /proc. The XInput constructor installs a process-wide X error handler, then blocks until
 * it can bind an abstract Unix socket named after DISPLAY. It then opens the display and keeps the
 * connection only if XTEST is there. Each input method ends in XSync, so the server has taken the
 * request before the call returns. The destructor hands the keyboard focus back and closes the
 * socket, which frees the name for the next holder. The free functions read /proc/<pid>/stat to
 * find children and group members, and build a text description of a stuck process.
 */
#include "xinput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <cstddef>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pftest {

// Uses the monotonic clock so that bounded waits do not move when the wall clock is set; for
// example, 5 s and 250000000 ns give 5.25.
double secondsNow(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// All of `ms` goes into tv_nsec with tv_sec at 0, and nanosleep needs tv_nsec below one second, so
// `ms` must stay below 1000; the callers here nap 10 or 20 ms.
void napMs(int ms)
{
    struct timespec ts = {0, ms * 1000L * 1000L};
    nanosleep(&ts, nullptr);
}

namespace {
// Whatever XSetErrorHandler returned when onXError was installed, so that errors other than the
// three tolerated codes still reach it.
XErrorHandler earlierHandler = nullptr;

int onXError(Display *dpy, XErrorEvent *e)
{
    // These codes are taken to mean that the window has gone; returning 0 counts the error as
    // handled, so Xlib does not end the program.
    if (e->error_code == BadWindow || e->error_code == BadDrawable || e->error_code == BadMatch)
        return 0;
    return earlierHandler ? earlierHandler(dpy, e) : 0;
}
} // namespace

void tolerateGoneWindows()
{
    static std::once_flag once;
    // call_once installs the handler once per process, although both XInput and WindowReader call
    // this; a second install would set earlierHandler to onXError itself and recurse forever.
    std::call_once(once, [] { earlierHandler = XSetErrorHandler(onXError); });
}

XInput::XInput()
{
    tolerateGoneWindows();
    // The lock is a name in the abstract socket namespace: one process
    // at a time can bind it, and it goes with the socket, leaving nothing
    // behind.
    const char *display = getenv("DISPLAY");
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The memset leaves sun_path[0] at zero, which puts the name in Linux's abstract namespace;
    // the display name is appended, so each display (":1", ":2") gets its own lock, and an unset
    // DISPLAY uses the bare prefix.
    snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "pftest-xinput-%s", display ? display : "");
    // The length covers the leading zero byte and the name but no terminator, because abstract
    // names are compared byte for byte over exactly this length; with ":1" that is 1 + 14 + 2
    // bytes after sun_path's offset.
    const socklen_t len =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + strlen(addr.sun_path + 1));
    // SOCK_CLOEXEC keeps programs the test execs from inheriting the socket; otherwise they could
    // hold the name after this process gives it up.
    lockFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind fails while another process holds the name, so this retries every 20 ms with no
    // deadline; if socket() failed, the loop is skipped and no lock is held.
    while (lockFd_ >= 0 && bind(lockFd_, reinterpret_cast<sockaddr *>(&addr), len) < 0)
        napMs(20);
    // Opened only after the lock is held, and from the same DISPLAY the lock was named after.
    dpy_ = XOpenDisplay(nullptr);
    int ev, er, major, minor;
    // Every fake key, motion and button call needs XTEST, so without it the connection is dropped
    // and ok() reports false.
    if (dpy_ && !XTestQueryExtension(dpy_, &ev, &er, &major, &minor)) {
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
    }
}

XInput::~XInput()
{
    if (dpy_) {
        // Give the focus back to wherever the pointer is.
        XSetInputFocus(dpy_, PointerRoot, RevertToPointerRoot, CurrentTime);
        // Flushes the focus request before the connection closes.
        XSync(dpy_, False);
        XCloseDisplay(dpy_);
    }
    if (lockFd_ >= 0)
        close(lockFd_); // gives the name up
}

// all_event_masks is the union of every client's selections on the window; the do-while checks at
// least once even when `seconds` is 0, and a window that is gone keeps failing (its error is
// swallowed) until the deadline.
bool XInput::waitSelected(unsigned long win, long mask, double seconds)
{
    const double end = secondsNow() + seconds;
    do {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy_, win, &a) && (a.all_event_masks & mask) == mask)
            return true;
        napMs(10);
    } while (secondsNow() < end);
    return false;
}

void XInput::focus(unsigned long win)
{
    // Raised before the focus is set, and synced so that the focus is in place before any key is
    // faked.
    XRaiseWindow(dpy_, win);
    XSetInputFocus(dpy_, win, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
}

void XInput::keyDown(unsigned long keysym)
{
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, keysym), True, CurrentTime);
    XSync(dpy_, False);
}

void XInput::keyUp(unsigned long keysym)
{
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, keysym), False, CurrentTime);
    XSync(dpy_, False);
}

void XInput::key(unsigned long keysym)
{
    // A full key stroke: press, then release, each synced by its own call.
    keyDown(keysym);
    keyUp(keysym);
}

bool XInput::pointerTo(unsigned long win, int x, int y)
{
    // Up to 50 tries, 20 ms apart (about one second), re-raising the window each time in case
    // another window was stacked over it.
    for (int tries = 0; tries < 50; tries++) {
        XRaiseWindow(dpy_, win);
        int rx = 0, ry = 0;
        Window child = 0;
        // XTEST motion is absolute on the screen, so the window point is first translated to root
        // coordinates.
        XTranslateCoordinates(dpy_, win, DefaultRootWindow(dpy_), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rx, ry, CurrentTime);
        XSync(dpy_, False);
        // On the root window another program's window may lie at the
        // place: the pointer being there is enough.
        if (win == DefaultRootWindow(dpy_)) {
            Window root, inner;
            int px, py, wx, wy;
            unsigned mask;
            if (XQueryPointer(dpy_, win, &root, &inner, &px, &py, &wx, &wy, &mask) && px == rx && py == ry)
                return true;
            napMs(20);
            continue;
        }
        // The window under the pointer, down to the deepest child: ours, or
        // a window inside ours.
        Window root, under = DefaultRootWindow(dpy_), inner = 0;
        int wx, wy;
        unsigned mask;
        bool inside = false;
        while (XQueryPointer(dpy_, under, &root, &inner, &rx, &ry, &wx, &wy, &mask) && inner) {
            if (inner == win)
                inside = true;
            under = inner;
        }
        if (inside || under == win)
            return true;
        napMs(20);
    }
    return false;
}

void XInput::button(int b, bool down)
{
    // `b` is the X pointer button number, for example 1 for the first button.
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(b), down ? True : False, CurrentTime);
    XSync(dpy_, False);
}

void XInput::deleteWindow(unsigned long win, long mask)
{
    // Built the way a window manager builds it: format 32, the WM_DELETE_WINDOW atom in the first
    // long and a timestamp in the second.
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With propagate False, only clients that select `mask` on `win` get the event; under the X
    // protocol an empty mask sends it to the window's creator.
    XSendEvent(dpy_, win, False, mask, &ev);
    XSync(dpy_, False);
}

void XInput::expose(unsigned long win)
{
    // The window's current size gives the exposed area; x, y and count stay 0 from the memset, and
    // a count of 0 means no more exposures follow.
    XWindowAttributes a;
    XGetWindowAttributes(dpy_, win, &a);
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xexpose.type = Expose;
    ev.xexpose.window = win;
    ev.xexpose.width = a.width;
    ev.xexpose.height = a.height;
    XSendEvent(dpy_, win, False, ExposureMask, &ev);
    XSync(dpy_, False);
}

// Depth first: each child comes before its own descendants, so A with children B and C, where B
// has child D, gives B, D, C; zombies are left out by childrenOf.
std::vector<pid_t> descendants(pid_t pid)
{
    std::vector<pid_t> all;
    for (pid_t c : childrenOf(pid)) {
        all.push_back(c);
        for (pid_t d : descendants(c))
            all.push_back(d);
    }
    return all;
}

namespace {
// The live processes whose parent (field 0) or process group (field 1) is
// `id`.
std::vector<pid_t> processesWhere(int field, pid_t id)
{
    std::vector<pid_t> found;
    DIR *d = opendir("/proc");
    if (!d)
        return found;
    while (dirent *e = readdir(d)) {
        char *end = nullptr;
        // Only names that are all digits and positive are process directories; the end check
        // rejects entries such as "self".
        long p = strtol(e->d_name, &end, 10);
        if (!end || *end || p <= 0)
            continue;
        char path[64];
        snprintf(path, sizeof path, "/proc/%ld/stat", p);
        FILE *f = fopen(path, "r");
        if (!f)
            continue;
        char buf[512];
        // At most 511 bytes are read and then terminated, which is enough to reach the pgrp field.
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        buf[n] = '\0';
        // pid (comm) state ppid pgrp ...; comm may hold blanks and parentheses.
        const char *close = strrchr(buf, ')');
        // Fields are read after the last ')', so a comm such as "a) b" cannot shift them; ids[0]
        // is ppid and ids[1] is pgrp, chosen by `field`.
        char state;
        int ids[2];
        // Zombies are skipped, so a process that has exited but has not been reaped does not count
        // as live.
        if (close && sscanf(close + 1, " %c %d %d", &state, &ids[0], &ids[1]) == 3 && ids[field] == id &&
            state != 'Z')
            found.push_back(static_cast<pid_t>(p));
    }
    closedir(d);
    return found;
}
} // namespace

std::vector<pid_t> childrenOf(pid_t pid)
{
    return processesWhere(0, pid);
}

std::vector<pid_t> groupMembers(pid_t pgid)
{
    return processesWhere(1, pgid);
}

namespace {
std::string readProc(pid_t pid, const char *what)
{
    // A missing process or an unreadable file gives an empty string, since the failed stream
    // yields no characters.
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + what);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

std::string describeProcess(pid_t pid)
{
    const std::string stat = readProc(pid, "stat");
    // An empty stat means the /proc entry is gone.
    if (stat.empty())
        return "process " + std::to_string(pid) + " is gone";
    // pid (comm) state ppid ...; comm may hold blanks and parentheses.
    const size_t after = stat.rfind(')');
    if (after == std::string::npos)
        return "process " + std::to_string(pid) + ": " + stat;
    // Keeps "pid (comm) S": everything up to the last ')', then the space and the one-letter
    // state; "42 (sleep) S 1 …" gives "42 (sleep) S".
    std::string out = "process " + stat.substr(0, after + 3);
    int ppid = 0;
    // %*c skips the state, so ppid is the next field.
    sscanf(stat.c_str() + after + 1, " %*c %d", &ppid);
    out += " parent " + std::to_string(ppid) + ", waits in " + readProc(pid, "wchan") + "\n";
    std::istringstream status(readProc(pid, "status"));
    // Keeps the pending, blocked, ignored and caught signal lines (Sig…) and the shared pending
    // set (ShdPnd).
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 3, "Sig") == 0 || line.compare(0, 3, "Shd") == 0)
            out += line + "\n";
    // The kernel stack is empty when the system does not let this process read it.
    return out + readProc(pid, "stack");
}

} // namespace pftest
