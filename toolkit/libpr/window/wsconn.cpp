// Window-system connections: the process's own X connection and current
// window, connections for other screens, screen sizes, the X error handler
// and the first GL state of a new context.
#include "notify.h"
#include "proc.h"
#include "prmath.h"
#include "prxform.h"
#include "window.h"
#include "winlocal.h"

#include <GL/gl.h>
#include <atomic>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
// An Xlib connection and a GLX current context belong to one thread, so the
// slots are per thread, which is per process for forked stages and gives a
// share-group thread its own. The pid stamp makes a forked child, which
// inherits a copy of the forking thread's slots, find them unset: it never
// uses its parent's connection or window.
thread_local pid_t connPid;
thread_local Display *conn;
thread_local pid_t winPid;
thread_local pfWindow *curWin;

// Local display 0 stands in for the default display only when DISPLAY
// names none: one that names a display which does not answer is reported,
// not swapped for another display, where the user may not be.
bool displayNamed()
{
    const char *env = getenv("DISPLAY");
    return env && *env;
}

std::atomic<unsigned long> xErrors;
bool handlerInstalled;

// The last windows and drawables the server called gone.
constexpr unsigned kGone = 16;
std::atomic<unsigned long> goneIds[kGone];
std::atomic<unsigned> goneNext;

int onXError(Display *dpy, XErrorEvent *e)
{
    char text[160] = "";
    XGetErrorText(dpy, e->error_code, text, sizeof text);
    xErrors.fetch_add(1, std::memory_order_relaxed);
    if ((e->error_code == BadWindow || e->error_code == BadDrawable) && e->resourceid)
        goneIds[goneNext.fetch_add(1, std::memory_order_relaxed) % kGone].store(e->resourceid,
                                                                               std::memory_order_relaxed);
    pfNotify(PFNFY_WARN, PFNFY_SYSERR, "X error: %s (request %d.%d, resource 0x%lx).", text, e->request_code,
             e->minor_code, static_cast<unsigned long>(e->resourceid));
    return 0;
}

// The display name of `dpy` with its screen suffix replaced: the host and
// display part stay those the process really uses.
std::string screenName(Display *dpy, int screen)
{
    std::string name = DisplayString(dpy);
    size_t colon = name.rfind(':');
    if (colon == std::string::npos) {
        name = ":0";
    } else {
        size_t dot = name.find('.', colon);
        if (dot != std::string::npos)
            name.resize(dot);
    }
    return name + "." + std::to_string(screen);
}
} // namespace

void _pfInstallXErrorHandler(void)
{
    if (handlerInstalled)
        return;
    handlerInstalled = true;
    XSetErrorHandler(onXError);
}

unsigned long _pfXErrorCount(void)
{
    return xErrors.load(std::memory_order_relaxed);
}

void _pfXReadAnswers(Display *dpy)
{
    if (dpy)
        XEventsQueued(dpy, QueuedAfterReading);
}

bool _pfXDrawableGone(unsigned long id)
{
    if (!id)
        return false;
    for (const auto &gone : goneIds)
        if (gone.load(std::memory_order_relaxed) == id)
            return true;
    return false;
}

void pfSelectWSConnection(Display *dpy)
{
    _pfInstallXErrorHandler();
    conn = dpy;
    connPid = getpid();
}

Display *_pfCurWSConnectionIfAny(void)
{
    return connPid == plSelfPid() ? conn : nullptr;
}

Display *pfOpenWSConnection(const char *name, int select)
{
    bool unnamed = !name || !*name;
    Display *dpy = XOpenDisplay(unnamed ? nullptr : name);
    if (!dpy && unnamed && !displayNamed())
        dpy = XOpenDisplay(":0");
    if (!dpy) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfOpenWSConnection - failed to open display \"%s\" for pid %d.",
                 name ? name : "", static_cast<int>(getpid()));
        return nullptr;
    }
    _pfInstallXErrorHandler();
    pfNotify(7, PFNFY_PRINT, "pfOpenWSConnection - opening display %s for pid %d.", DisplayString(dpy),
             static_cast<int>(getpid()));
    if (select)
        pfSelectWSConnection(dpy);
    return dpy;
}

int pfCheckWSConnection(const char *name, const char **tried)
{
    static std::string last;
    const bool unnamed = !name || !*name;
    const char *env = getenv("DISPLAY");
    last = !unnamed ? name : env && *env ? env : ":0";
    Display *dpy = XOpenDisplay(unnamed ? nullptr : name);
    if (!dpy && unnamed && !displayNamed()) {
        last = ":0";
        dpy = XOpenDisplay(":0");
    }
    if (tried)
        *tried = last.c_str();
    if (!dpy)
        return 0;
    XCloseDisplay(dpy);
    return 1;
}

Display *pfGetCurWSConnection(void)
{
    if (Display *dpy = _pfCurWSConnectionIfAny())
        return dpy;
    pfOpenWSConnection(nullptr, 1);
    return _pfCurWSConnectionIfAny();
}

Display *pfOpenScreen(int screen, int select)
{
    if (screen < 0)
        return select ? pfGetCurWSConnection() : pfOpenWSConnection(nullptr, 0);

    Display *dpy = _pfCurWSConnectionIfAny();
    bool openedHere = false;
    if (!dpy) {
        dpy = pfOpenWSConnection(nullptr, 0);
        if (!dpy) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfOpenScreen - failed to open screen %d for pid %d.", screen,
                     static_cast<int>(getpid()));
            return nullptr;
        }
        openedHere = true;
    }
    // A connection opened here for a selecting caller must become the
    // process's, or the next call opens yet another.
    auto keep = [&]() {
        if (openedHere)
            pfSelectWSConnection(dpy);
        return dpy;
    };
    if (select && screen == DefaultScreen(dpy))
        return keep();
    int last = ScreenCount(dpy) - 1;
    if (screen > last) {
        pfNotify(PFNFY_INFO, PFNFY_RESOURCE, "pfOpenScreen - screen %d too high - using max screen %d", screen,
                 last);
        screen = last;
        if (select && screen == DefaultScreen(dpy))
            return keep();
    }
    std::string name = screenName(dpy, screen);
    if (openedHere)
        XCloseDisplay(dpy);
    return pfOpenWSConnection(name.c_str(), select);
}

void pfGetScreenSize(int screen, int *width, int *height)
{
    Display *dpy = pfGetCurWSConnection();
    int w = 0, h = 0;
    if (dpy) {
        if (screen < 0)
            screen = DefaultScreen(dpy);
        // Xlib's screen array ends at the count.
        int last = ScreenCount(dpy) - 1;
        if (screen > last) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetScreenSize - screen %d too high - using max screen %d", screen,
                     last);
            screen = last;
        }
        w = DisplayWidth(dpy, screen);
        h = DisplayHeight(dpy, screen);
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

pfWindow *pfGetCurWin(void)
{
    if (winPid == getpid())
        return curWin;
    winPid = getpid();
    curWin = nullptr;
    return nullptr;
}

void _pfSetCurWin(pfWindow *win)
{
    winPid = getpid();
    curWin = win;
}

void prInitGfx(void)
{
    if (!_pfCurWSConnectionIfAny())
        pfGetCurWSConnection();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_SCISSOR_TEST);
    if (_pfGetTexType() & PFTEXTYPE_HW)
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    pfMatrix ident;
    ident.makeIdent();
    pfLoadMatrix(ident);
}

int _pfMSConfig(void)
{
    return 0;
}
