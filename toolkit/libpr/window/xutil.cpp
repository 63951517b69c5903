// Small X utilities of the window code: window-manager border hints,
// mapping a window and waiting for it, colormaps for GL visuals and the
// colour cells of an overlay.
#include "notify.h"
#include "winlocal.h"

#include <X11/Xatom.h>
#include <X11/Xmu/StdCmap.h>
#include <algorithm>
#include <ctime>
#include <poll.h>
#include <vector>

namespace {
// Atoms belong to a server; a process talks to one, but keep the
// connection with the atom so a second display never gets a wrong one.
thread_local Display *motifDpy;
thread_local Atom motifAtom;

Atom motifHintsAtom(Display *dpy)
{
    if (motifDpy != dpy) {
        motifAtom = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
        motifDpy = dpy;
    }
    return motifAtom;
}

Bool isMapNotifyFor(Display *, XEvent *ev, XPointer arg)
{
    return ev->type == MapNotify && ev->xmap.window == *reinterpret_cast<Window *>(arg);
}

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// How long a window manager may take to map a window it intercepted.
constexpr double kMapWait = 10.0;
} // namespace

void setMotifBorder(Display *dpy, Window win, int on)
{
    if (!dpy || !win)
        return;
    Atom hints = motifHintsAtom(dpy);
    // Format-32 properties travel through Xlib as arrays of long.
    long words[4] = {0, 0, 0, 0};
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, win, hints, 0, 4, False, hints, &actualType, &actualFormat, &count, &after,
                           &data) == Success &&
        data && actualFormat == 32) {
        const long *got = reinterpret_cast<const long *>(data);
        for (unsigned long i = 0; i < count && i < 4; i++)
            words[i] = got[i];
    }
    if (data)
        XFree(data);
    words[0] |= 0x2;
    words[2] = on ? 1 : 0;
    XChangeProperty(dpy, win, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char *>(words), 4);
}

// A window that is already mapped sends no MapNotify, and a window that
// another client made reports none to this connection until it asks for
// structure events; either would leave a plain wait blocked for good.
void mapWinAndWait(Display *dpy, Window win, int skipIfMapped)
{
    (void)skipIfMapped;
    if (!dpy || !win)
        return;
    XWindowAttributes wa;
    if (!XGetWindowAttributes(dpy, win, &wa))
        return;
    if (wa.map_state != IsUnmapped)
        return;
    long mask = wa.your_event_mask;
    bool added = !(mask & StructureNotifyMask);
    if (added)
        XSelectInput(dpy, win, mask | StructureNotifyMask);
    XMapWindow(dpy, win);
    double deadline = now() + kMapWait;
    XEvent ev;
    while (!XCheckIfEvent(dpy, &ev, isMapNotifyFor, reinterpret_cast<XPointer>(&win))) {
        double left = deadline - now();
        if (left <= 0) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "mapWinAndWait - window 0x%lx was not mapped.",
                     static_cast<unsigned long>(win));
            break;
        }
        pollfd pfd = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&pfd, 1, static_cast<int>(std::min(left, 0.1) * 1000.0) + 1);
    }
    if (added)
        XSelectInput(dpy, win, mask);
}

Colormap getVisualColormap(Display *dpy, XVisualInfo *vi)
{
    Window root = RootWindow(dpy, vi->screen);
    if (vi->c_class == TrueColor &&
        XmuLookupStandardColormap(dpy, vi->screen, vi->visualid, static_cast<unsigned>(vi->depth),
                                  XA_RGB_DEFAULT_MAP, False, True)) {
        XStandardColormap *maps = nullptr;
        int count = 0;
        if (XGetRGBColormaps(dpy, root, &maps, &count, XA_RGB_DEFAULT_MAP)) {
            Colormap found = None;
            for (int i = 0; i < count; i++)
                if (maps[i].visualid == vi->visualid) {
                    found = maps[i].colormap;
                    break;
                }
            XFree(maps);
            if (found != None)
                return found;
        }
    }
    return XCreateColormap(dpy, root, vi->visual, AllocNone);
}

// Only a writable colormap has cells to claim: asking a read-only one is an
// X error. The claim never needs more cells than the visual has.
void allocOverlayColorCells(Display *dpy, Window win)
{
    XWindowAttributes wa;
    if (!dpy || !XGetWindowAttributes(dpy, win, &wa) || wa.colormap == None || !wa.visual)
        return;
    int cls = wa.visual->c_class;
    if (cls != PseudoColor && cls != GrayScale)
        return;
    if (wa.depth <= 0 || wa.depth > 16)
        return;
    unsigned int n = std::min(1u << wa.depth, static_cast<unsigned int>(std::max(wa.visual->map_entries, 1)));
    std::vector<unsigned long> pixels(n);
    if (!XAllocColorCells(dpy, wa.colormap, True, nullptr, 0, pixels.data(), n) && n > 1)
        XAllocColorCells(dpy, wa.colormap, True, nullptr, 0, pixels.data(), n - 1);
}
