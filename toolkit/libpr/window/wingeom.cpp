// Window geometry: origin and size carried to the X server, the lower-left
// origin convention, the window-manager frame of screen-wide windows,
// reading the geometry back, and adopting an X window or drawable.
#include "notify.h"
#include "window.h"
#include "winlocal.h"

namespace {
// Falls back to the default screen when `screen` is out of range, e.g. -1 for an unset screen, or
// 3 on a two-screen display.
Window rootOf(Display *dpy, int screen)
{
    return RootWindow(dpy, screen >= 0 && screen < ScreenCount(dpy) ? screen : DefaultScreen(dpy));
}
} // namespace

// The X server's top-left y of a window at origin y with height h.
int pfWindow::xTop(int y, int h) const
{
    // Lower-left y counts from the screen's bottom edge to the window's bottom edge. Example:
    // screenH 1024, y 100, h 200 gives an X top of 1024 - 100 - 200 = 724.
    return (mode & PFWIN_MODE_LOWER_LEFT) ? screenH - y - h : y;
}

// Windows as wide or as high as their screen go without a frame; leaving
// such a size asks for the frame again.
void pfWindow::applyBorder(Display *dpy, int oldW, int oldH)
{
    if (mode & PFWIN_MODE_NO_BORDER)
        return;
    // With screenW 1280, a resize to width 1280 drops the frame, and a later resize from 1280 to
    // 640 asks for it back; a resize between two smaller sizes leaves the frame as it is.
    if (width == screenW || height == screenH)
        setMotifBorder(dpy, xWindow, 0);
    else if (oldW == screenW || oldH == screenH)
        setMotifBorder(dpy, xWindow, 1);
}

void pfWindow::setOriginSize(int xo, int yo, int xs, int ys)
{
    // Refused before anything is stored, so a bad size never reaches X or the modified mask.
    if (xs < 1 || ys < 1) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfWindow::setOriginSize() - Bad window size [%d, %d]", xs, ys);
        return;
    }
    // An unchanged geometry sends nothing to X, sets no modified bits and keeps the full-screen
    // status.
    if (xo == originX && yo == originY && xs == width && ys == height)
        return;
    // The old size lets applyBorder tell whether the window is leaving a screen-wide size.
    int oldW = width, oldH = height;
    originX = xo;
    originY = yo;
    width = xs;
    height = ys;
    pr_applyOriginSize(nullptr, oldW, oldH);
    pfWindow *s = selected;
    // Only X-type windows hand their geometry to a distinct selected window, and only when that
    // window has any mode or status bit set; it is applied on X only while this window has a
    // screen.
    if ((winType & PFWIN_TYPE_X) && s && s != this && s->mode != 0) {
        int sw = s->width, sh = s->height;
        s->originX = xo;
        s->originY = yo;
        s->width = xs;
        s->height = ys;
        if (screen >= 0)
            s->pr_applyOriginSize(nullptr, sw, sh);
    }
    // An explicit geometry ends full-screen status; PFWIN_MOD_MODE carries that change to the
    // drawing copy.
    mode &= ~PFWIN_STATUS_FULLSCREEN;
    modified |= PFWIN_MOD_MODE | PFWIN_MOD_ORIGIN | PFWIN_MOD_SIZE;
}

namespace {

// Stores a new origin or size (the field pair `a`, `b`), applies it with
// `apply`, and hands it on to the selected window when that one tracks
// this one's size.
void setGeometryPair(pfWindow *w, int pfWindow::*a, int pfWindow::*b, int va, int vb,
                     void (pfWindow::*apply)(void), uint32_t what)
{
    // No change means no X requests and no modified bits.
    if (va == w->*a && vb == w->*b)
        return;
    w->*a = va;
    w->*b = vb;
    (w->*apply)();
    pfWindow *s = w->selected;
    // Unlike setOriginSize, the hand-on depends on the selected window's TRACK_SIZE bit, not on
    // this window's type.
    if (s && s != w && (s->mode & PFWIN_MODE_TRACK_SIZE)) {
        s->*a = va;
        s->*b = vb;
        if (w->screen >= 0)
            (s->*apply)();
    }
    w->mode &= ~PFWIN_STATUS_FULLSCREEN;
    w->modified |= PFWIN_MOD_MODE | what;
}

} // namespace

void pfWindow::setOrigin(int xo, int yo)
{
    setGeometryPair(this, &pfWindow::originX, &pfWindow::originY, xo, yo, &pfWindow::pr_applyOrigin,
                    PFWIN_MOD_ORIGIN);
}

// A size below 1 is refused like setOriginSize refuses it: stored, it would
// travel to the drawing process's copy and reach X as a bad value there.
void pfWindow::setSize(int xs, int ys)
{
    if (xs < 1 || ys < 1) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfWindow::setSize() - Bad window size [%d, %d]", xs, ys);
        return;
    }
    setGeometryPair(this, &pfWindow::width, &pfWindow::height, xs, ys, &pfWindow::pr_applySize, PFWIN_MOD_SIZE);
}

void pfWindow::setFullScreen(void)
{
    // Without a screen or a connection, only the status bit changes and the geometry stays as it
    // was.
    if (screen >= 0)
        if (Display *dpy = pfGetCurWSConnection()) {
            screenW = DisplayWidth(dpy, screen);
            screenH = DisplayHeight(dpy, screen);
            setOriginSize(0, 0, screenW, screenH);
        }
    // Must follow setOriginSize, which clears this bit.
    mode |= PFWIN_STATUS_FULLSCREEN;
    modified |= PFWIN_MOD_MODE;
}

void pfWindow::getOrigin(int *xo, int *yo) const
{
    if (xo)
        *xo = originX;
    if (yo)
        *yo = originY;
}

void pfWindow::getSize(int *xs, int *ys) const
{
    if (xs)
        *xs = width;
    if (ys)
        *ys = height;
}

void pfWindow::pr_applyOriginSize(Display *dpy, int oldW, int oldH)
{
    // With no X window or a bad size, the values are only marked for hand-over.
    if (xWindow && width >= 1 && height >= 1) {
        if (!dpy)
            dpy = pfGetCurWSConnection();
        if (dpy) {
            // The top y is computed from the new height before the border changes.
            int y = xTop(originY, height);
            applyBorder(dpy, oldW, oldH);
            XMoveResizeWindow(dpy, xWindow, originX, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
            // A separate drawable is kept at (0, 0) and follows the new size only when TRACK_SIZE
            // is set.
            if (drawable && drawable != xWindow && (mode & PFWIN_MODE_TRACK_SIZE))
                XMoveResizeWindow(dpy, drawable, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
            // The overlay gets this window's stored origin, in its own convention, and recurses
            // only when it also tracks size.
            if ((mode & PFWIN_MODE_OVERLAY) && overlayWin && overlayWin != this &&
                (overlayWin->mode & PFWIN_MODE_TRACK_SIZE))
                overlayWin->pr_matchOriginSize(originX, originY, width, height);
            // Sends the requests now instead of leaving them buffered.
            XFlush(dpy);
        }
    }
    modified |= PFWIN_MOD_ORIGIN | PFWIN_MOD_SIZE;
}

void pfWindow::pr_applyOrigin(void)
{
    if (xWindow)
        if (Display *dpy = pfGetCurWSConnection()) {
            XMoveWindow(dpy, xWindow, originX, xTop(originY, height));
            if ((mode & PFWIN_MODE_OVERLAY) && overlayWin && overlayWin != this &&
                (overlayWin->mode & PFWIN_MODE_TRACK_SIZE))
                overlayWin->pr_matchOriginSize(originX, originY, width, height);
            XFlush(dpy);
            // Windows whose index is not PFWIN_INDEX_SELF get the reapply status bit.
            if (index != PFWIN_INDEX_SELF)
                mode |= PFWIN_STATUS_REAPPLY;
        }
    modified |= PFWIN_MOD_ORIGIN;
}

// The new size keeps the window's bottom edge where it was under the
// lower-left convention. The window's screen position comes from its own
// corner (0, 0): that is where it sits on the root window.
void pfWindow::pr_applySize(void)
{
    Display *dpy = xWindow ? pfGetCurWSConnection() : nullptr;
    if (dpy && width >= 1 && height >= 1) {
        Window root, child;
        int x = 0, y = 0;
        unsigned int w = 0, h = 0, border = 0, depth = 0;
        // The old size comes from X because width and height already hold the new values.
        if (XGetGeometry(dpy, xWindow, &root, &x, &y, &w, &h, &border, &depth)) {
            int oldW = static_cast<int>(w), oldH = static_cast<int>(h);
            originX = x;
            int moveY = y;
            // Example: screenH 1024, root y sy 600, old height 200 gives originY 224; a new height
            // of 300 moves the top to 500, so the bottom stays at 800.
            if (mode & PFWIN_MODE_LOWER_LEFT) {
                int sx = 0, sy = 0;
                XTranslateCoordinates(dpy, xWindow, rootOf(dpy, screen), 0, 0, &sx, &sy, &child);
                originY = screenH - sy - oldH;
                moveY = sy + oldH - height;
            } else {
                // In the top-left convention the origin is X's y relative to the parent.
                originY = y;
            }
            applyBorder(dpy, oldW, oldH);
            XMoveResizeWindow(dpy, xWindow, originX, moveY, static_cast<unsigned>(width),
                              static_cast<unsigned>(height));
            // Only the drawable's size changes here; its position is left alone.
            if (drawable && drawable != xWindow && (mode & PFWIN_MODE_TRACK_SIZE))
                XResizeWindow(dpy, drawable, static_cast<unsigned>(width), static_cast<unsigned>(height));
            if ((mode & PFWIN_MODE_OVERLAY) && overlayWin && overlayWin != this &&
                (overlayWin->mode & PFWIN_MODE_TRACK_SIZE))
                overlayWin->pr_matchOriginSize(originX, originY, width, height);
            XFlush(dpy);
            if (index != PFWIN_INDEX_SELF)
                mode |= PFWIN_STATUS_REAPPLY;
        }
    }
    modified |= PFWIN_MOD_SIZE;
}

// The pipeline's drawing copy follows the application copy here; a size
// below 1 never reaches X.
void pfWindow::pr_matchOriginSize(int xo, int yo, int xs, int ys)
{
    if (xs < 1 || ys < 1) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfWindow::pr_matchOriginSize() - Bad window size [%d, %d]", xs, ys);
        return;
    }
    // An unchanged geometry stops the recursion through overlay windows.
    if (xo == originX && yo == originY && xs == width && ys == height)
        return;
    originX = xo;
    originY = yo;
    width = xs;
    height = ys;
    // Windows that are not X-type only store the new values.
    if (winType & PFWIN_TYPE_X) {
        pfWindow *s = selected;
        if ((mode & PFWIN_MODE_TRACK_SIZE) && s && s->drawable && s->drawable != xWindow &&
            (s->mode & PFWIN_MODE_TRACK_SIZE))
            if (Display *dpy = pfGetCurWSConnection()) {
                s->originX = xo;
                s->originY = yo;
                s->width = xs;
                s->height = ys;
                // Only the selected window's drawable moves, to (0, 0); its X window does not.
                XMoveResizeWindow(dpy, s->drawable, 0, 0, static_cast<unsigned>(xs), static_cast<unsigned>(ys));
                XFlush(dpy);
                if (index != PFWIN_INDEX_SELF)
                    mode |= PFWIN_STATUS_REAPPLY;
            }
        // overlayWin != this keeps a window from matching itself.
        if ((mode & PFWIN_MODE_OVERLAY) && overlayWin && overlayWin != this &&
            (overlayWin->mode & PFWIN_MODE_TRACK_SIZE))
            overlayWin->pr_matchOriginSize(xo, yo, xs, ys);
    }
    modified |= PFWIN_MOD_ORIGIN | PFWIN_MOD_SIZE;
}

void pfWindow::pr_updateOriginSize(void)
{
    Display *dpy = xWindow ? pfGetCurWSConnection() : nullptr;
    if (!dpy)
        return;
    Window root;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    // If either the connection or the query fails, the stored geometry stays as it is.
    if (!XGetGeometry(dpy, xWindow, &root, &x, &y, &w, &h, &border, &depth))
        return;
    originX = x;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    // Example: screenH 1024, X y 724, height 200 gives originY 100.
    originY = (mode & PFWIN_MODE_LOWER_LEFT) ? screenH - y - height : y;
}

void pfWindow::getCurOriginSize(int *xo, int *yo, int *xs, int *ys)
{
    // Reading the geometry back overwrites the stored origin and size as a side effect.
    pr_updateOriginSize();
    getOrigin(xo, yo);
    getSize(xs, ys);
}

void pfWindow::getCurScreenOriginSize(int *xo, int *yo, int *xs, int *ys)
{
    pr_updateOriginSize();
    int x = originX, y = originY;
    Display *dpy = xWindow ? pfGetCurWSConnection() : nullptr;
    // Translating to the root gives a position on the screen rather than one relative to the
    // parent; a failed translation keeps the read-back origin.
    if ((winType & PFWIN_TYPE_X) && dpy) {
        int sx = 0, sy = 0;
        Window child;
        if (XTranslateCoordinates(dpy, xWindow, rootOf(dpy, screen), 0, 0, &sx, &sy, &child)) {
            x = sx;
            y = (mode & PFWIN_MODE_LOWER_LEFT) ? screenH - sy - height : sy;
        }
    }
    if (xo)
        *xo = x;
    if (yo)
        *yo = y;
    getSize(xs, ys);
}

// Ignores the display and answers the stored screen height.
int pfWindow::pr_getParentHeight(Display *) const
{
    return screenH;
}

void pfWindow::setWSWindow(Display *dpy, Window wsWin)
{
    // Adopting the same window again does nothing, not even set a modified bit.
    if (wsWin == xWindow)
        return;
    if (isOpen()) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfWindow::setWSWindow() - cannot change WSWindow of open pfWindow.");
        return;
    }
    // Stored before any X query, so a window that cannot be queried is still adopted, without
    // screen data.
    xWindow = wsWin;
    if (!dpy)
        dpy = pfGetCurWSConnection();
    XWindowAttributes wa;
    if (wsWin && wsWin != drawable && dpy && XGetWindowAttributes(dpy, wsWin, &wa)) {
        int s = XScreenNumberOfScreen(wa.screen);
        // When a drawable on another screen is already set, the stored screen is kept and only a
        // warning is given; screenW and screenH then come from the stored screen.
        if (screen >= 0 && s != screen && drawable)
            pfNotify(PFNFY_WARN, PFNFY_SYSERR, "prWinWSWindow() - screen of %d wsWin doesn't match existing screen %d.",
                     s, screen);
        else
            screen = s;
        screenW = DisplayWidth(dpy, screen);
        screenH = DisplayHeight(dpy, screen);
        // The stored origin keeps its own convention; only the request to X
        // is in X's.
        if (width >= 1 && height >= 1 && (mode & PFWIN_MODE_TRACK_SIZE))
            XMoveResizeWindow(dpy, wsWin, originX, xTop(originY, height), static_cast<unsigned>(width),
                              static_cast<unsigned>(height));
        else
            pr_updateOriginSize();
    }
    // Windows in a share group pass the new window on to the group.
    if (inGroup())
        pr_updateShareGroup(share);
    modified |= PFWIN_MOD_WSWINDOW;
}

void pfWindow::setWSDrawable(Display *dpy, Window wsDraw)
{
    if (wsDraw == drawable)
        return;
    if (isOpen()) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfWindow::setsetWSDrawable() - cannot change WSDrawableof open pfWindow.");
        return;
    }
    // As with setWSWindow, the drawable is stored even when X cannot describe it.
    drawable = wsDraw;
    if (!dpy)
        dpy = pfGetCurWSConnection();
    XWindowAttributes wa;
    if (wsDraw && wsDraw != xWindow && dpy && XGetWindowAttributes(dpy, wsDraw, &wa)) {
        int s = XScreenNumberOfScreen(wa.screen);
        if (screen >= 0 && s != screen && xWindow)
            pfNotify(PFNFY_WARN, PFNFY_SYSERR,
                     "pfWindow::setWSDrawable() - screen of %d wsWin doesn'tmatch existing screen %d.", s, screen);
        else
            screen = s;
        screenW = DisplayWidth(dpy, screen);
        screenH = DisplayHeight(dpy, screen);
        // The drawable is sized to the window at (0, 0) only under TRACK_SIZE; otherwise nothing
        // is read back, unlike in setWSWindow.
        if (width >= 1 && height >= 1 && (mode & PFWIN_MODE_TRACK_SIZE))
            XMoveResizeWindow(dpy, wsDraw, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    if (inGroup())
        pr_updateShareGroup(share);
    modified |= PFWIN_MOD_DRAWABLE;
}
