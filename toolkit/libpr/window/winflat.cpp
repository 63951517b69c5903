// The flat functions of pfWindow: each checks its window first; a null one
// is a usage warning naming the function, and the function's null answer.
#include "stateobj.h"
#include "window.h"

namespace {
// Forwards the calling flat function's name and the class name to pr_haveObject; a false answer
// makes every function below return its null answer or do nothing.
bool have(const pfWindow *win, const char *fn)
{
    return pr_haveObject(win, fn, "pfWindow");
}
} // namespace

// Calls `member` on the window, or answers `none` for a null window.
#define PF_WIN_CALL(none, call)                                                                                        \
    do {                                                                                                               \
        if (!have(win, __func__))                                                                                      \
            return none;                                                                                               \
        return win->call;                                                                                              \
    } while (0)

// The form for functions with nothing to return: a null window costs only the check. Inside a
// macro, __func__ still names the enclosing flat function, so a warning names, for example,
// pfWinSize rather than this helper.
#define PF_WIN_DO(call)                                                                                                \
    do {                                                                                                               \
        if (have(win, __func__))                                                                                       \
            win->call;                                                                                                 \
    } while (0)

// Builds the window through the placement form of new with `arena`; there is no window yet, so
// nothing is checked here.
pfWindow *pfNewWin(void *arena)
{
    return new (arena) pfWindow;
}

pfType *pfGetWinClassType(void)
{
    return pfWindow::classType;
}

// A static maker: there is no window argument, so the null check does not apply.
pfWindow *pfOpenNewNoPortWin(const char *name, int screen)
{
    return pfWindow::openNewNoPort(name, screen);
}

void pfWinName(pfWindow *win, const char *name) { PF_WIN_DO(setName(name)); }
const char *pfGetWinName(const pfWindow *win) { PF_WIN_CALL(nullptr, getName()); }
void pfWinMode(pfWindow *win, int mode, int val) { PF_WIN_DO(setMode(mode, val)); }
// A null window answers -1.
int pfGetWinMode(const pfWindow *win, int mode) { PF_WIN_CALL(-1, getMode(mode)); }
void pfWinType(pfWindow *win, unsigned int type) { PF_WIN_DO(setWinType(type)); }
// The null answer is all bits set, e.g. 0xffffffff for a 32-bit unsigned; pfGetWinShare below can
// never return that from a real window, because getShare masks with 0xffff.
unsigned int pfGetWinType(const pfWindow *win) { PF_WIN_CALL(static_cast<unsigned int>(-1), getWinType()); }
void pfWinAspect(pfWindow *win, int x, int y) { PF_WIN_DO(setAspect(x, y)); }
// For a null window the out-parameters are left untouched, so a caller that may pass null should
// preset them.
void pfGetWinAspect(const pfWindow *win, int *x, int *y) { PF_WIN_DO(getAspect(x, y)); }
void pfWinOriginSize(pfWindow *win, int xo, int yo, int xs, int ys) { PF_WIN_DO(setOriginSize(xo, yo, xs, ys)); }
void pfWinOrigin(pfWindow *win, int xo, int yo) { PF_WIN_DO(setOrigin(xo, yo)); }
void pfGetWinOrigin(const pfWindow *win, int *xo, int *yo) { PF_WIN_DO(getOrigin(xo, yo)); }
void pfWinSize(pfWindow *win, int xs, int ys) { PF_WIN_DO(setSize(xs, ys)); }
void pfGetWinSize(const pfWindow *win, int *xs, int *ys) { PF_WIN_DO(getSize(xs, ys)); }
void pfWinFullScreen(pfWindow *win) { PF_WIN_DO(setFullScreen()); }
// Takes a non-const window because getCurOriginSize first reads the geometry back from X into the
// stored fields.
void pfGetCurWinOriginSize(pfWindow *win, int *xo, int *yo, int *xs, int *ys)
{
    PF_WIN_DO(getCurOriginSize(xo, yo, xs, ys));
}
void pfGetCurScreenWinOriginSize(pfWindow *win, int *xo, int *yo, int *xs, int *ys)
{
    PF_WIN_DO(getCurScreenOriginSize(xo, yo, xs, ys));
}
void pfWinOverlayWin(pfWindow *win, pfWindow *ow) { PF_WIN_DO(setOverlayWin(ow)); }
pfWindow *pfGetWinOverlayWin(const pfWindow *win) { PF_WIN_CALL(nullptr, getOverlayWin()); }
void pfWinStatsWin(pfWindow *win, pfWindow *sw) { PF_WIN_DO(setStatsWin(sw)); }
pfWindow *pfGetWinStatsWin(const pfWindow *win) { PF_WIN_CALL(nullptr, getStatsWin()); }
void pfWinScreen(pfWindow *win, int screen) { PF_WIN_DO(setScreen(screen)); }
int pfGetWinScreen(const pfWindow *win) { PF_WIN_CALL(-1, getScreen()); }
void pfWinShare(pfWindow *win, unsigned int mode) { PF_WIN_DO(setShare(mode)); }
unsigned int pfGetWinShare(const pfWindow *win) { PF_WIN_CALL(static_cast<unsigned int>(-1), getShare()); }
void pfWinWSWindow(pfWindow *win, Display *dpy, Window wsWin) { PF_WIN_DO(setWSWindow(dpy, wsWin)); }
// 0 is the null X window id.
Window pfGetWinWSWindow(const pfWindow *win) { PF_WIN_CALL(0, getWSWindow()); }
void pfWinWSDrawable(pfWindow *win, Display *dpy, Window wsDraw) { PF_WIN_DO(setWSDrawable(dpy, wsDraw)); }
Window pfGetWinWSDrawable(const pfWindow *win) { PF_WIN_CALL(0, getWSDrawable()); }
void pfWinFBConfigData(pfWindow *win, int *data) { PF_WIN_DO(setFBConfigData(data)); }
int *pfGetWinFBConfigData(pfWindow *win) { PF_WIN_CALL(nullptr, getFBConfigData()); }
void pfWinFBConfigAttrs(pfWindow *win, int *attrs) { PF_WIN_DO(setFBConfigAttrs(attrs)); }
// Null, not a pointer-shaped -1 that a caller would free or read.
int *pfGetWinFBConfigAttrs(pfWindow *win) { PF_WIN_CALL(nullptr, getFBConfigAttrs()); }
void pfWinFBConfig(pfWindow *win, pfFBConfig *vis) { PF_WIN_DO(setFBConfig(vis)); }
pfFBConfig *pfGetWinFBConfig(const pfWindow *win) { PF_WIN_CALL(nullptr, getFBConfig()); }
void pfWinIndex(pfWindow *win, int index) { PF_WIN_DO(setIndex(index)); }
int pfGetWinIndex(const pfWindow *win) { PF_WIN_CALL(-1, getIndex()); }
// getSelect is not const, so this flat function takes a non-const window, unlike the other
// getters.
pfWindow *pfGetWinSelect(pfWindow *win) { PF_WIN_CALL(nullptr, getSelect()); }
void pfWinGLCxt(pfWindow *win, pfGLContext gc) { PF_WIN_DO(setGLCxt(gc)); }
pfGLContext pfGetWinGLCxt(const pfWindow *win) { PF_WIN_CALL(nullptr, getGLCxt()); }
void pfWinList(pfWindow *win, pfList *wl) { PF_WIN_DO(setWinList(wl)); }
pfList *pfGetWinList(const pfWindow *win) { PF_WIN_CALL(nullptr, getWinList()); }
pfState *pfGetCurWinState(const pfWindow *win) { PF_WIN_CALL(nullptr, getCurState()); }
// -1 marks a null window.
int pfAttachWin(pfWindow *win, pfWindow *w1) { PF_WIN_CALL(-1, attach(w1)); }
// Null here can mean either a null window or a make-current that failed.
pfWindow *pfSelectWin(pfWindow *win) { PF_WIN_CALL(nullptr, select()); }
pfFBConfig *pfChooseWinFBConfig(pfWindow *win, Display *dpy, int screen, int *attrs)
{
    PF_WIN_CALL(nullptr, chooseFBConfig(dpy, screen, attrs));
}
// A null window answers -1, which is nonzero; only 1 means the window is open.
int pfIsWinOpen(const pfWindow *win) { PF_WIN_CALL(-1, isOpen()); }
int pfQueryWin(pfWindow *win, int which, int *dst) { PF_WIN_CALL(-1, query(which, dst)); }
int pfMQueryWin(pfWindow *win, int *which, int *dst) { PF_WIN_CALL(-1, mQuery(which, dst)); }
// Opening, closing and swapping a null window only warn.
void pfOpenWin(pfWindow *win) { PF_WIN_DO(open()); }
void pfCloseWin(pfWindow *win) { PF_WIN_DO(close()); }
void pfCloseWinGL(pfWindow *win) { PF_WIN_DO(closeGL()); }
void pfSwapWinBuffers(pfWindow *win) { PF_WIN_DO(swapBuffers()); }
