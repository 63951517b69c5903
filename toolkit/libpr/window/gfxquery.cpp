// Feature and system queries, and the temporary window without a port that
// gives detection and the queries a context when the process has none.
#include "notify.h"
#include "window.h"
#include "winlocal.h"

#include <algorithm>
#include <sched.h>
#include <unistd.h>

// GLX current display, drawables, context and current pfWindow, saved when a temporary window
// opens and put back when it closes.
struct _pfTempWin {
    pfWindow *win;
    Display *prevDpy;
    GLXDrawable prevDraw;
    GLXDrawable prevRead;
    GLXContext prevCtx;
    pfWindow *prevWin;
};

// Saves the current state before opening the window. detect picks between the opener that detects
// the gfx type and the one that does not. When no window opens, this returns null, deleting any
// window object first.
_pfTempWin *_pfOpenTempWin(int detect)
{
    auto *t = new _pfTempWin{};
    t->prevDpy = glXGetCurrentDisplay();
    t->prevDraw = glXGetCurrentDrawable();
    t->prevRead = glXGetCurrentReadDrawable();
    t->prevCtx = glXGetCurrentContext();
    t->prevWin = pfGetCurWin();
    t->win = detect ? pfWindow::openNewNoPort("_pfGetGfxType", -1)
                    : pfWindow::pr_openNewNoPortNoGfxType("_pfGetGfxType", -1);
    if (!t->win || !t->win->isOpen()) {
        if (t->win)
            t->win->checkDelete();
        delete t;
        return nullptr;
    }
    return t;
}

// Ignores null, so callers can pass whatever tempIfNeeded returned. The X window id is read before
// close, and the window is then destroyed here, when a connection still exists.
void _pfCloseTempWin(_pfTempWin *t)
{
    if (!t)
        return;
    Window x = t->win->xWindow;
    t->win->close();
    // Nobody else knows this X window; it goes with the query.
    if (Display *dpy = _pfCurWSConnectionIfAny())
        if (x)
            XDestroyWindow(dpy, x);
    t->win->checkDelete();
    // The previous context is made current again only if one existed. The previous window is
    // restored only if none is current now.
    if (t->prevCtx)
        glXMakeContextCurrent(t->prevDpy, t->prevDraw, t->prevRead, t->prevCtx);
    if (!pfGetCurWin())
        _pfSetCurWin(t->prevWin);
    delete t;
}

namespace {
int gfxType()
{
    int g = _pfCurGfxType.gfxType;
    return g >= 0 ? g : _pfGetGfxType();
}

// The current window's extension mask; one still unread reads as the
// description in force, not as every bit set.
int windowExt()
{
    pfWindow *w = pfGetCurWin();
    if (!w)
        return 0;
    int e = w->pr_getGLExt();
    if (e == -1) {
        gfxType();
        e = _pfCurGfxType.glExt;
    }
    return e;
}

// Writes the answer of feature query `which`; false when it writes none.
bool featureAnswer(int which, int *answer)
{
    auto fast = [](bool on) { return on ? 3 : 0; };
    switch (which) {
    case 1:
        *answer = fast(gfxType() & PFGFXTYPE_VSYNC);
        return true;
    case 2:
    case 9:
    case 100:
    case 101:
    case 102:
    case 103:
    case 1000:
        *answer = 0;
        return true;
    case 3:
    case 4:
    case 12:
        *answer = fast(gfxType() & PFGFXTYPE_SWAP_CONTROL);
        return true;
    case 5:
    case 20:
        *answer = (windowExt() & PFGLEXT_ABGR) ? 1 : 0;
        return true;
    case 10:
    case 11:
        *answer = fast(gfxType() & PFGFXTYPE_MULTISAMPLE);
        return true;
    case 30:
        *answer = fast(gfxType() & PFGFXTYPE_POLYGON_OFFSET);
        return true;
    case 31:
        *answer = fast(gfxType() & 0x800);
        return true;
    case 32:
        *answer = fast(gfxType() & 0x1000);
        return true;
    case 40:
        *answer = fast(gfxType() & 0x10);
        return true;
    case 50:
        *answer = 3;
        return true;
    case 51:
        *answer = fast(gfxType() & PFGFXTYPE_ALPHA_REF);
        return true;
    case 60:
        *answer = (windowExt() & PFGLEXT_BLEND_COLOR) ? 1 : 0;
        return true;
    case 61:
        *answer = (windowExt() & PFGLEXT_BLEND_SUBTRACT) ? 1 : 0;
        return true;
    case 62:
        *answer = (windowExt() & PFGLEXT_BLEND_MINMAX) ? 1 : 0;
        return true;
    case 70:
        *answer = (_pfGetTexType() & PFTEXTYPE_HW) ? 3 : 1;
        return true;
    case 74:
    case 75: {
        int x = _pfGetTexType();
        *answer = !(x & PFTEXTYPE_DETAIL) ? 0 : ((x & PFTEXTYPE_HW) ? 3 : 1);
        return true;
    }
    case 76:
        *answer = (windowExt() & PFGLEXT_TEXTURE3D) ? 1 : 0;
        return true;
    case 1001:
    case 1002:
        *answer = 1;
        return true;
    case 73:
    case 77:
    case 78:
    case 79:
        pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "pfQueryFeature - query %d not implemented.", which);
        return false;
    default:
        pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "pfQueryFeature - unknown query %d.", which);
        return false;
    }
}

// A visual meets the condition when attr is nonzero if nonZero is set, and zero if not.
struct Condition {
    int attr;
    bool nonZero;
};

// A failed query clears ok and returns 0. Success never sets ok back, so one failure on a visual
// holds for all its later queries.
int visualConfig(Display *dpy, XVisualInfo *vi, int attr, bool *ok)
{
    int v = 0;
    if (glXGetConfig(dpy, vi, attr, &v) != 0) {
        *ok = false;
        return 0;
    }
    return v;
}

// The largest value of `attr` among the TrueColor GL visuals of the default
// screen that meet `conds` (and are multisample ones when asked).
int largest(Display *dpy, int attr, std::initializer_list<Condition> conds, bool multisample)
{
    XVisualInfo templ = {};
    templ.screen = DefaultScreen(dpy);
    templ.c_class = TrueColor;
    int n = 0;
    XVisualInfo *vis = XGetVisualInfo(dpy, VisualScreenMask | VisualClassMask, &templ, &n);
    int best = 0;
    for (int i = 0; i < n; i++) {
        bool ok = true;
        if (!visualConfig(dpy, &vis[i], GLX_USE_GL, &ok) || !ok)
            continue;
        if (multisample && (visualConfig(dpy, &vis[i], GLX_LEVEL, &ok) != 0 ||
                            visualConfig(dpy, &vis[i], PF_FB_SAMPLES, &ok) < 1))
            continue;
        bool meets = true;
        for (const Condition &c : conds)
            if ((visualConfig(dpy, &vis[i], c.attr, &ok) != 0) != c.nonZero)
                meets = false;
        int v = visualConfig(dpy, &vis[i], attr, &ok);
        if (meets && ok)
            best = std::max(best, v);
    }
    if (vis)
        XFree(vis);
    return best;
}

// Counts the processors this process may run on, or the online count when the affinity call fails.
int availableProcessors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

// Display-dependent queries answer 0 without a connection rather than failing. For example, 42 is
// the largest red size among level-0 double-buffered visuals. Only 57, 58 and unknown numbers
// return false.
bool sysAnswer(int which, int *answer)
{
    Display *dpy = pfGetCurWSConnection();
    auto fb = [&](int attr, std::initializer_list<Condition> conds, bool ms) {
        return dpy ? largest(dpy, attr, conds, ms) : 0;
    };
    switch (which) {
    case 35:
        *answer = 1;
        return true;
    case 37:
        *answer = static_cast<int>(sysconf(_SC_NPROCESSORS_CONF));
        return true;
    case 59:
        *answer = availableProcessors();
        return true;
    case 38:
        *answer = dpy ? ScreenCount(dpy) : 0;
        return true;
    case 39:
        *answer = dpy ? DisplayWidth(dpy, DefaultScreen(dpy)) : 0;
        return true;
    case 40:
        *answer = dpy ? DisplayHeight(dpy, DefaultScreen(dpy)) : 0;
        return true;
    case 41:
        *answer = fb(GLX_RED_SIZE, {{GLX_LEVEL, false}, {GLX_DOUBLEBUFFER, false}}, false);
        return true;
    case 42:
        *answer = fb(GLX_RED_SIZE, {{GLX_LEVEL, false}, {GLX_DOUBLEBUFFER, true}}, false);
        return true;
    case 43:
        *answer = fb(GLX_BUFFER_SIZE, {{GLX_RGBA, false}, {GLX_DOUBLEBUFFER, false}}, false);
        return true;
    case 44:
        *answer = fb(GLX_BUFFER_SIZE, {{GLX_RGBA, false}, {GLX_DOUBLEBUFFER, true}}, false);
        return true;
    case 45:
        *answer = fb(GLX_BUFFER_SIZE, {{GLX_RGBA, false}, {GLX_LEVEL, true}}, false);
        return true;
    case 47:
        *answer = fb(GLX_BUFFER_SIZE, {{GLX_RGBA, false}, {GLX_DOUBLEBUFFER, true}, {GLX_LEVEL, true}}, false);
        return true;
    case 49:
        *answer = fb(GLX_DEPTH_SIZE, {}, false);
        return true;
    case 50:
    case 51:
    case 53:
        *answer = fb(PF_FB_SAMPLES, {}, true);
        return true;
    case 52:
        *answer = fb(GLX_STENCIL_SIZE, {}, false);
        return true;
    case 54:
        *answer = fb(GLX_DEPTH_SIZE, {}, true);
        return true;
    case 55:
        *answer = fb(GLX_STENCIL_SIZE, {}, true);
        return true;
    case 56:
        *answer = 8;
        return true;
    case 57:
    case 58:
        pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "pfQuerySys - query %d not implemented.", which);
        return false;
    default:
        pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "pfQuerySys - unknown query %d.", which);
        return false;
    }
}

// A temporary window when the process has neither a window nor a context.
_pfTempWin *tempIfNeeded(int detect)
{
    if (pfGetCurWin() || glXGetCurrentContext())
        return nullptr;
    return _pfOpenTempWin(detect);
}
} // namespace

// Always returns sizeof(int), even when the feature is unanswered and dst is left alone.
int pfQueryFeature(int which, int *dst)
{
    _pfTempWin *t = tempIfNeeded(0);
    int answer = 0;
    if (featureAnswer(which, &answer) && dst)
        *dst = answer;
    _pfCloseTempWin(t);
    return static_cast<int>(sizeof(int));
}

// dst[i] belongs to which[i], so an unanswered feature leaves its word unwritten. The list ends at
// 0, and the return counts every token in it.
int pfMQueryFeature(int *which, int *dst)
{
    if (!which)
        return 0;
    _pfTempWin *t = tempIfNeeded(1);
    int total = 0;
    for (int i = 0; which[i]; i++) {
        int answer = 0;
        if (featureAnswer(which[i], &answer) && dst)
            dst[i] = answer;
        total += static_cast<int>(sizeof(int));
    }
    _pfCloseTempWin(t);
    return total;
}

// Returns 0 when the query has no answer, and then writes nothing.
int pfQuerySys(int which, int *dst)
{
    _pfTempWin *t = tempIfNeeded(0);
    int answer = 0;
    bool wrote = sysAnswer(which, &answer);
    if (wrote && dst)
        *dst = answer;
    _pfCloseTempWin(t);
    return wrote ? static_cast<int>(sizeof(int)) : 0;
}

// An unanswered token reports nothing, so the next answer takes its word.
int pfMQuerySys(int *which, int *dst)
{
    if (!which)
        return 0;
    _pfTempWin *t = tempIfNeeded(1);
    int total = 0;
    int *out = dst;
    for (int i = 0; which[i]; i++) {
        int answer = 0;
        if (sysAnswer(which[i], &answer)) {
            if (out)
                *out++ = answer;
            total += static_cast<int>(sizeof(int));
        }
    }
    _pfCloseTempWin(t);
    return total;
}
