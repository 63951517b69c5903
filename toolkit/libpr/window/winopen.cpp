// Opening, selecting and closing windows: the X windows, colormaps and GLX
// contexts, sharing GL objects with the share group, making a window
// current in the calling process, windows without a port, and overlay and
// statistics windows made on demand.
#include "list.h"
#include "notify.h"
#include "state.h"
#include "window.h"
#include "winlocal.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

// Mesa's software renderer mallocs and frees buffers of megabytes every
// frame; with glibc's defaults they are mapped, or trimmed off the top of
// the heap, and given back to the kernel each time, and faulted in page by
// page again the next frame, which costs more than the drawing. A process
// about to make a GL context is a drawing process: from here on it keeps
// what it frees. Set at every context made, since the process may have
// been given other settings since the last.
void _pfKeepDrawHeap(void)
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // The largest threshold glibc accepts on a 64-bit machine.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

// Mesa's shader disk cache gives its worker threads every processor of
// the machine, whatever the drawing process was given; a drawing process
// confined to some of them makes no such threads. Mesa reads the setting
// when the context is made; one the user set stays.
void _pfKeepDrawThreadsInSet(void)
{
    cpu_set_t given;
    CPU_ZERO(&given);
    if (sched_getaffinity(0, sizeof given, &given) != 0)
        return;
    if (CPU_COUNT(&given) < sysconf(_SC_NPROCESSORS_ONLN))
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
}

void pfWindow::destroyContext(Display *dpy)
{
    if (!context)
        return;
    // The other members of the group still draw with a shared context.
    if ((share & PFWIN_SHARE_GLCXT) && shareGroup && shareGroup->getNum() >= 2)
        return;
    if (glXGetCurrentContext() == context) {
        // The software renderer must not be left with work for a context
        // that is going away.
        glFinish();
        glXMakeCurrent(dpy, None, nullptr);
    }
    glXDestroyContext(dpy, context);
    context = nullptr;
}

void pfWindow::open(void)
{
    if (winType & PFWIN_TYPE_NOPORT) {
        openNoPort(true);
        return;
    }
    pfWindow *w = selected ? selected : this;

    pfWindow *first = nullptr;
    if (w->shareGroup && w->shareGroup->getNum() > 0)
        first = static_cast<pfWindow *>(w->shareGroup->get(0));
    if (first && first != this)
        pr_applyShare(first);
    GLXContext shareList = (first && (share & PFWIN_SHARE_GLOBJS)) ? first->context : nullptr;

    Display *dpy = _pfCurWSConnectionIfAny();
    if (!dpy)
        dpy = pfOpenScreen(w->screen, 1);
    if (!dpy)
        return;
    if (w->screen < 0)
        w->screen = DefaultScreen(dpy);
    else if (w->screen >= ScreenCount(dpy))
        w->screen = ScreenCount(dpy) - 1;
    w->screenW = DisplayWidth(dpy, w->screen);
    w->screenH = DisplayHeight(dpy, w->screen);

    if (mode & PFWIN_STATUS_FULLSCREEN)
        setFullScreen();

    XWindowAttributes da;
    bool haveDA = false;
    if (w->drawable) {
        XFlush(dpy);
        haveDA = XGetWindowAttributes(dpy, w->drawable, &da) != 0;
    }

    int cw = 1, ch = 1;
    bool readBack = false;
    XWindowAttributes xa;
    if (w->width > 0 && w->height > 0) {
        cw = w->width;
        ch = w->height;
    } else if (w->drawable && haveDA) {
        cw = w->width = da.width;
        ch = w->height = da.height;
    } else if (w->xWindow && (w->mode & PFWIN_MODE_TRACK_SIZE) && XGetWindowAttributes(dpy, w->xWindow, &xa)) {
        cw = w->width = xa.width;
        ch = w->height = xa.height;
        w->originX = w->originY = 0;
    } else {
        readBack = true;
    }

    // The visual comes first: a window that cannot have one must leave
    // nothing behind on the screen.
    if (!w->drawable && !w->visual) {
        w->chooseFBConfig(dpy, w->screen, nullptr);
        if (!w->visual) {
            pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "pfWindow::open - null visual for \"%s\". returning...", w->name);
            return;
        }
    }

    if (w->xWindow) {
        mapWinAndWait(dpy, w->xWindow, 1);
    } else {
        int y = (w->mode & PFWIN_MODE_LOWER_LEFT) ? w->screenH - w->originY - ch : w->originY;
        bool noBorder = (w->mode & PFWIN_MODE_NO_BORDER) || w->width == w->screenW || w->height == w->screenH;
        XSetWindowAttributes swa = {};
        swa.background_pixel = 0;
        swa.border_pixel = 0;
        swa.event_mask = ExposureMask | StructureNotifyMask;
        Window xw = XCreateWindow(dpy, RootWindow(dpy, w->screen), w->originX, y, static_cast<unsigned>(cw),
                                  static_cast<unsigned>(ch), 0, CopyFromParent, InputOutput, CopyFromParent,
                                  CWBackPixel | CWBorderPixel | CWEventMask, &swa);
        if (XSizeHints *hints = XAllocSizeHints()) {
            hints->flags = 0;
            if (w->width > 0 && w->height > 0) {
                hints->flags |= USSize | PSize;
                hints->width = w->width;
                hints->height = w->height;
            }
            if (w->originX >= 0 && w->originY >= 0) {
                hints->flags |= USPosition | PPosition;
                hints->x = w->originX;
                hints->y = y;
            }
            if (w->aspectX > 0 && w->aspectY > 0) {
                hints->flags |= PAspect;
                hints->min_aspect.x = hints->max_aspect.x = w->aspectX;
                hints->min_aspect.y = hints->max_aspect.y = w->aspectY;
            }
            XSetWMNormalHints(dpy, xw, hints);
            XFree(hints);
        }
        if (noBorder)
            setMotifBorder(dpy, xw, 0);
        XStoreName(dpy, xw, w->name);
        w->xWindow = xw;
        mapWinAndWait(dpy, xw, 0);
        modified |= PFWIN_MOD_WSWINDOW;
    }

    VisualID drawVisual = 0;
    int drawScreen = w->screen;
    bool adopted = w->drawable != 0;
    if (adopted) {
        if (haveDA) {
            drawVisual = XVisualIDFromVisual(da.visual);
            drawScreen = XScreenNumberOfScreen(da.screen);
            if (da.map_state == IsUnmapped)
                mapWinAndWait(dpy, w->drawable, 0);
        }
        XRaiseWindow(dpy, w->drawable);
        raiseOverlayDrawable(dpy, w);
        if (!w->visual && haveDA) {
            XVisualInfo templ = {};
            templ.visualid = drawVisual;
            templ.screen = drawScreen;
            int n = 0;
            w->visual = XGetVisualInfo(dpy, VisualIDMask | VisualScreenMask, &templ, &n);
        }
    } else {
        XSetWindowAttributes swa = {};
        swa.background_pixel = 0;
        swa.border_pixel = 0;
        swa.event_mask = ExposureMask | StructureNotifyMask;
        swa.colormap = getVisualColormap(dpy, w->visual);
        Window d = XCreateWindow(dpy, w->xWindow, 0, 0, static_cast<unsigned>(cw), static_cast<unsigned>(ch), 0,
                                 w->visual->depth, InputOutput, w->visual->visual,
                                 CWBackPixel | CWBorderPixel | CWEventMask | CWColormap, &swa);
        XStoreName(dpy, d, w->name);
        w->drawable = d;
        if (w->winType & PFWIN_TYPE_OVERLAY)
            allocOverlayColorCells(dpy, d);
        drawVisual = w->visual->visualid;
        mapWinAndWait(dpy, d, 0);
        modified |= PFWIN_MOD_DRAWABLE;
    }

    if (w->winType & PFWIN_TYPE_OVERLAY)
        XSetWMColormapWindows(dpy, w->xWindow, &w->drawable, 1);

    VisualID contextVisual = 0;
    if (w->visual)
        contextVisual = w->visual->visualid;
    else
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfWindow::open() - no X VisualInfo.");

    if (w->mode & PFWIN_MODE_WM_DELETE) {
        Atom del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(dpy, w->xWindow, &del, 1);
    }

    bool created = false;
    if (!w->context && w->visual) {
        _pfKeepDrawHeap();
        _pfKeepDrawThreadsInSet();
        w->context = glXCreateContext(dpy, w->visual, shareList, True);
        created = w->context != nullptr;
        modified |= PFWIN_MOD_CONTEXT;
    }

    if (adopted) {
        if (drawVisual != contextVisual)
            pfNotify(PFNFY_WARN, PFNFY_USAGE,
                     "pfWindow::open() - visual of provided gfx window 0x%x doesn't match context 0x%x.",
                     static_cast<unsigned>(drawVisual), static_cast<unsigned>(contextVisual));
        if (drawScreen != w->screen)
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfWindow::open() - screen* of gfx X win doesn't match context.");
    }

    if (readBack)
        w->pr_updateOriginSize();

    if ((w->mode & PFWIN_MODE_OVERLAY) && !w->overlayWin)
        w->pr_makeOverlay();
    pfWindow *o = w->overlayWin;
    if (o && o != w) {
        o->modified |= 0xc66;
        o->winType |= (w->winType & PFWIN_TYPE_X) | PFWIN_TYPE_OVERLAY;
        o->screen = w->screen;
        if (!o->xWindow)
            o->xWindow = w->xWindow;
        if (!o->attrs)
            o->setFBConfigAttrs(_pfFBConfigOverlay);
        if ((w->mode & PFWIN_MODE_TRACK_SIZE) && (o->mode & PFWIN_MODE_TRACK_SIZE))
            o->pr_matchOriginSize(w->originX, w->originY, w->width, w->height);
        if (!o->isOpen())
            o->open();
    }

    // A window whose context cannot be made current stays closed, and keeps
    // no context that later calls would trip over.
    if (!w->context || !glXMakeCurrent(dpy, w->drawable, w->context)) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfWindow::open() - Can't make current on context for %s.", w->name);
        if (created) {
            glXDestroyContext(dpy, w->context);
            w->context = nullptr;
        }
        return;
    }

    mode = (mode & ~PFWIN_STATUS_GLCLOSED) | PFWIN_STATUS_OPEN;
    w->mode = (w->mode & ~PFWIN_STATUS_GLCLOSED) | PFWIN_STATUS_OPEN;

    if (!w->state) {
        w->state = new (getArena()) pfState;
        if (first && first != w && (w->share & PFWIN_SHARE_GLOBJS) && first->state && w->state)
            first->state->attach(w->state);
        modified |= PFWIN_MOD_STATE;
    }
    if (gfx)
        gfx->gfxType = -1;
    w->select();
    if (w != this && !xWindow)
        xWindow = w->xWindow;
    modified |= 0x40e12;
}

pfWindow *pfWindow::selectTarget(void)
{
    switch (index) {
    case PFWIN_INDEX_OVERLAY:
        if (!overlayWin)
            pr_makeOverlay();
        return overlayWin;
    case PFWIN_INDEX_STATS:
        if (!statsWin)
            pr_makeStats();
        return statsWin;
    default:
        return getSelect();
    }
}

// Called every frame by the drawing process: when the window is already
// current it costs one comparison.
pfWindow *pfWindow::select(void)
{
    pfWindow *target = selectTarget();
    if (target != selected) {
        selected = target;
        modified |= PFWIN_MOD_SELECT;
    }
    if (selected && pfGetCurWin() == selected)
        return selected;
    Display *dpy = pfGetCurWSConnection();
    if (!selected || !dpy)
        return nullptr;
    if (!isOpen() || !selected->isOpen())
        open();
    // A window that could not be made current is not selected: drawing
    // would go to whatever context happens to be current.
    if (!target->pr_select())
        return nullptr;
    if (target->state)
        target->state->select();
    if ((target->mode & PFWIN_STATUS_REAPPLY) ||
        (target != this && (target->originX != originX || target->originY != originY || target->width != width ||
                            target->height != height))) {
        int oldW = target->width, oldH = target->height;
        target->originX = originX;
        target->originY = originY;
        target->width = width;
        target->height = height;
        target->pr_applyOriginSize(dpy, oldW, oldH);
        target->mode &= ~PFWIN_STATUS_REAPPLY;
    }
    if (target->gfx) {
        if (target->gfx->gfxType == -1)
            _pfGetGfxMachInfo(dpy, screen, target->gfx);
        else
            _pfGfxMachInfo(target->gfx);
    }
    return target;
}

int pfWindow::pr_select(void)
{
    pfWindow *s = selected;
    if (!s)
        return 0;
    if (pfGetCurWin() == s)
        return 1;
    Display *dpy = pfGetCurWSConnection();
    if (!dpy || !s->context || !s->drawable || !glXMakeCurrent(dpy, s->drawable, s->context)) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfWindow::select() could not make current on window");
        return 0;
    }
    _pfSetCurWin(s);
    return 1;
}

void pfWindow::close(void)
{
    pfWindow *s = selected ? selected : this;
    if (Display *dpy = pfGetCurWSConnection()) {
        s->destroyContext(dpy);
        if (!(s->winType & PFWIN_TYPE_NOPORT)) {
            if (s->xWindow)
                XUnmapWindow(dpy, s->xWindow);
            if (s->drawable)
                XUnmapWindow(dpy, s->drawable);
            XFlush(dpy);
        }
    }
    if (winList && winList->getNum() > 0) {
        for (int i = 0; i < winList->getNum(); i++) {
            void *m = winList->get(i);
            if (pfMemory::isOfType(m, classType))
                static_cast<pfWindow *>(m)->mode &= ~PFWIN_STATUS_OPEN;
        }
    } else {
        mode &= ~(PFWIN_STATUS_OPEN | PFWIN_STATUS_GLCLOSED);
    }
    pfWindow *cur = pfGetCurWin();
    if (cur == this || cur == s)
        _pfSetCurWin(nullptr);
    modified |= 0x40210;
}

void pfWindow::closeGL(void)
{
    if (!isOpen())
        return;
    mode = (mode & ~PFWIN_STATUS_OPEN) | PFWIN_STATUS_GLCLOSED;
    pfWindow *s = selected ? selected : this;
    if (Display *dpy = pfGetCurWSConnection()) {
        s->destroyContext(dpy);
        if (s->drawable)
            XUnmapWindow(dpy, s->drawable);
        XFlush(dpy);
    }
    // Its context is gone, so the next select must make a new one current.
    pfWindow *cur = pfGetCurWin();
    if (cur == this || cur == s)
        _pfSetCurWin(nullptr);
    modified |= 0x40210;
}

void pfWindow::swapBuffers(void)
{
    pfWindow *s = selected ? selected : this;
    Display *dpy = pfGetCurWSConnection();
    if (dpy && s->drawable)
        glXSwapBuffers(dpy, s->drawable);
}

// ------------------------------------------------------ windows without a port

void pfWindow::openNoPort(bool fillGfx)
{
    Display *dpy = _pfCurWSConnectionIfAny();
    if (!dpy)
        dpy = pfOpenScreen(screen, 1);
    if (!dpy)
        return;
    if (screen < 0 || screen >= ScreenCount(dpy))
        screen = DefaultScreen(dpy);
    screenW = DisplayWidth(dpy, screen);
    screenH = DisplayHeight(dpy, screen);
    originX = originY = 0;
    width = height = 1;
    if (!visual) {
        // An empty list would ask for colour index, which Mesa does not have.
        int rgba[] = {GLX_RGBA, None};
        visual = glXChooseVisual(dpy, screen, rgba);
    }
    if (!visual) {
        pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "pfWindow::openNewNoPort() - null visual.");
        return;
    }
    if (!xWindow) {
        XSetWindowAttributes swa = {};
        swa.border_pixel = 0;
        swa.colormap = getVisualColormap(dpy, visual);
        xWindow = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, 1, 1, 0, visual->depth, InputOutput,
                                visual->visual, CWBorderPixel | CWColormap, &swa);
        drawable = xWindow;
    }
    bool created = false;
    if (!context) {
        _pfKeepDrawHeap();
        _pfKeepDrawThreadsInSet();
        context = glXCreateContext(dpy, visual, nullptr, True);
        created = context != nullptr;
    }
    if (!context || !glXMakeCurrent(dpy, drawable, context)) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfWindow::openNewNoPort() Can't make context for %s.", name);
        if (created) {
            glXDestroyContext(dpy, context);
            context = nullptr;
        }
        return;
    }
    mode = (mode & ~PFWIN_STATUS_GLCLOSED) | 0x11a;
    _pfSetCurWin(this);
    if (fillGfx && gfx)
        _pfGetGfxMachInfo(dpy, screen, gfx);
}

namespace {
pfWindow *newNoPort(const char *name, int screen, bool fillGfx, void (*openIt)(pfWindow *, bool))
{
    pfWindow *w = new (nullptr) pfWindow;
    if (!w)
        return nullptr;
    w->setName(name);
    w->setScreen(screen);
    w->setWinType(PFWIN_TYPE_NOPORT);
    openIt(w, fillGfx);
    return w;
}
} // namespace

pfWindow *pfWindow::openNewNoPort(const char *n, int s)
{
    return newNoPort(n, s, true, [](pfWindow *w, bool fill) { w->openNoPort(fill); });
}

pfWindow *pfWindow::pr_openNewNoPortNoGfxType(const char *n, int s)
{
    return newNoPort(n, s, false, [](pfWindow *w, bool fill) { w->openNoPort(fill); });
}

// ------------------------------------------- overlay and statistics windows

pfWindow *pfWindow::newCompanion(const char *kind, uint32_t typeBit, Display *dpy)
{
    pfWindow *w = new (getArena()) pfWindow;
    if (!w)
        return nullptr;
    char n[sizeof name + 16];
    snprintf(n, sizeof n, "%s - %s", name, kind);
    w->setName(n);
    w->setWinType(winType | typeBit);
    w->setWSWindow(dpy, xWindow);
    return w;
}

void pfWindow::pr_makeOverlay(void)
{
    pfWindow *o = newCompanion("Overlay", PFWIN_TYPE_OVERLAY, pfGetCurWSConnection());
    if (!o)
        return;
    o->setShare(PFWIN_SHARE_GLOBJS);
    swapRef(overlayWin, o);
    attach(o);
    modified |= PFWIN_MOD_OVERLAY;
}

void pfWindow::pr_makeStats(void)
{
    modified |= PFWIN_MOD_STATS;
    int need = _pfStatsStencilRequest();
    int have = 0;
    Display *dpy = pfGetCurWSConnection();
    if (visual && dpy && glXGetConfig(dpy, visual, GLX_STENCIL_SIZE, &have) != 0)
        have = 0;
    if (have >= need) {
        // Its own statistics window; a window holds no reference on
        // itself, so nothing more is taken.
        swapRef(statsWin, this);
        return;
    }
    pfWindow *s = newCompanion("Stats", PFWIN_TYPE_STATS, dpy);
    if (!s)
        return;
    swapRef(statsWin, s);
    share = PFWIN_SHARE_OVERLAY_WIN | PFWIN_SHARE_GLOBJS | PFWIN_SHARE_MODE;
    attach(s);
}
