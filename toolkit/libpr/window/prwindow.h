// Windows: every drawing process's own X connection, the toolkit's X/GLX
// window (`pfWindow`) with its geometry, sharing, opening and selection,
// framebuffer configurations (an X visual is a pfFBConfig, a GLX context a
// pfGLContext), and the feature and system queries that need a window.
#ifndef PF_PRWINDOW_H
#define PF_PRWINDOW_H

#include "gfxtype.h"

#include <GL/glx.h>

class pfList;
class pfState;
class pfType;
class pfWindow;

typedef XVisualInfo pfFBConfig;
typedef GLXContext pfGLContext;

// Window types.
enum {
    PFWIN_TYPE_NOPORT = 0x100,
    PFWIN_TYPE_X = 0x200,
    PFWIN_TYPE_OVERLAY = 0x400,
    PFWIN_TYPE_STATS = 0x800
};

// Modes of pfWinMode.
enum {
    PFWIN_TRACK_SIZE = 1,
    PFWIN_WM_DELETE = 2,
    PFWIN_ORIGIN_LOWER_LEFT = 3,
    PFWIN_OVERLAY = 4,
    PFWIN_NO_BORDER = 5
};

// What a window takes from its share group.
enum {
    PFWIN_SHARE_TYPE = 0x1,
    PFWIN_SHARE_MODE = 0x2,
    PFWIN_SHARE_WSWINDOW = 0x10,
    PFWIN_SHARE_WSDRAWABLE = 0x20,
    PFWIN_SHARE_GLDRAWABLE = 0x40,
    PFWIN_SHARE_GLCXT = 0x80,
    PFWIN_SHARE_GLOBJS = 0x200,
    PFWIN_SHARE_OVERLAY_WIN = 0x1000,
    PFWIN_SHARE_STATS_WIN = 0x2000
};

// Which window an index selects; 0 and above select a window-list member.
enum {
    PFWIN_INDEX_SELF = -1,
    PFWIN_INDEX_OVERLAY = -2,
    PFWIN_INDEX_STATS = -3
};

// Window queries; each answer is one int.
enum {
    PFQWIN_CI_BLUE_BITS = 1,
    PFQWIN_CI_BUFFER_BITS = 9,
    PFQWIN_DEPTH_BITS = 10,
    PFQWIN_SAMPLES = 11,
    PFQWIN_STENCIL_BITS = 12,
    PFQWIN_UNSUPPORTED = 13
};

// ---------------------------------------------------- connections, screens
// Each process (and each thread standing for one) has its own connection
// and current window; a forked child finds neither and opens its own.
void pfSelectWSConnection(Display *dpy);
// A new connection to `name` (null or empty: the default display, or
// ":0" when DISPLAY is unset or empty); selected for the process when
// `select` is non-zero. Null on failure.
Display *pfOpenWSConnection(const char *name, int select);
// The process's connection, opened and selected on first use.
Display *pfGetCurWSConnection(void);
// Whether the display `name` (null or empty: the default display, as
// pfOpenWSConnection tries it) can be reached, without a
// notice: a connection is opened and closed again at once, so a process
// about to fork holds none. `*tried` (when given) gets the name of the last
// display tried, valid until the next call.
int pfCheckWSConnection(const char *name, const char **tried);
// A connection whose default screen is `screen` (negative: the default
// screen) on the display the process uses.
Display *pfOpenScreen(int screen, int select);
void pfGetScreenSize(int screen, int *width, int *height);
pfWindow *pfGetCurWin(void);
// The first GL state of the context that is current.
void prInitGfx(void);
int _pfMSConfig(void);

// ------------------------------------------------- framebuffer configurations
// Attribute lists are 0-terminated GLX lists in 256-word buffers.
enum { PF_MAX_FBCONFIG_ATTRS = 256 };
// A null connection means the process's, a negative screen its default, a
// null list the built-in lists.
pfFBConfig *pfChooseFBConfig(Display *dpy, int screen, int *attrs);
// As above; when `data` is given it receives a new 256-word list (in
// `arena`) holding the list that produced the visual.
pfFBConfig *pfChooseFBConfigData(int **data, Display *dpy, int screen, int *attrs, void *arena);

// ------------------------------------------------------------- pfWindow
pfWindow *pfNewWin(void *arena);
pfType *pfGetWinClassType(void);
pfWindow *pfOpenNewNoPortWin(const char *name, int screen);

void pfWinName(pfWindow *win, const char *name);
const char *pfGetWinName(const pfWindow *win);
void pfWinMode(pfWindow *win, int mode, int val);
int pfGetWinMode(const pfWindow *win, int mode);
void pfWinType(pfWindow *win, unsigned int type);
unsigned int pfGetWinType(const pfWindow *win);
void pfWinAspect(pfWindow *win, int x, int y);
void pfGetWinAspect(const pfWindow *win, int *x, int *y);
void pfWinOriginSize(pfWindow *win, int xo, int yo, int xs, int ys);
void pfWinOrigin(pfWindow *win, int xo, int yo);
void pfGetWinOrigin(const pfWindow *win, int *xo, int *yo);
void pfWinSize(pfWindow *win, int xs, int ys);
void pfGetWinSize(const pfWindow *win, int *xs, int *ys);
void pfWinFullScreen(pfWindow *win);
void pfGetCurWinOriginSize(pfWindow *win, int *xo, int *yo, int *xs, int *ys);
void pfGetCurScreenWinOriginSize(pfWindow *win, int *xo, int *yo, int *xs, int *ys);
void pfWinOverlayWin(pfWindow *win, pfWindow *ow);
pfWindow *pfGetWinOverlayWin(const pfWindow *win);
void pfWinStatsWin(pfWindow *win, pfWindow *sw);
pfWindow *pfGetWinStatsWin(const pfWindow *win);
void pfWinScreen(pfWindow *win, int screen);
int pfGetWinScreen(const pfWindow *win);
void pfWinShare(pfWindow *win, unsigned int mode);
unsigned int pfGetWinShare(const pfWindow *win);
void pfWinWSWindow(pfWindow *win, Display *dpy, Window wsWin);
Window pfGetWinWSWindow(const pfWindow *win);
void pfWinWSDrawable(pfWindow *win, Display *dpy, Window wsDraw);
Window pfGetWinWSDrawable(const pfWindow *win);
void pfWinFBConfigData(pfWindow *win, int *data);
int *pfGetWinFBConfigData(pfWindow *win);
void pfWinFBConfigAttrs(pfWindow *win, int *attrs);
int *pfGetWinFBConfigAttrs(pfWindow *win);
void pfWinFBConfig(pfWindow *win, pfFBConfig *vis);
pfFBConfig *pfGetWinFBConfig(const pfWindow *win);
void pfWinIndex(pfWindow *win, int index);
int pfGetWinIndex(const pfWindow *win);
pfWindow *pfGetWinSelect(pfWindow *win);
void pfWinGLCxt(pfWindow *win, pfGLContext gc);
pfGLContext pfGetWinGLCxt(const pfWindow *win);
void pfWinList(pfWindow *win, pfList *wl);
pfList *pfGetWinList(const pfWindow *win);
pfState *pfGetCurWinState(const pfWindow *win);
int pfAttachWin(pfWindow *win, pfWindow *w1);
pfWindow *pfSelectWin(pfWindow *win);
pfFBConfig *pfChooseWinFBConfig(pfWindow *win, Display *dpy, int screen, int *attrs);
int pfIsWinOpen(const pfWindow *win);
int pfQueryWin(pfWindow *win, int which, int *dst);
int pfMQueryWin(pfWindow *win, int *which, int *dst);
void pfOpenWin(pfWindow *win);
void pfCloseWin(pfWindow *win);
void pfCloseWinGL(pfWindow *win);
void pfSwapWinBuffers(pfWindow *win);

// ------------------------------------------------- feature and system queries
// Answers go to `dst`; the result is the number of bytes reported. Without
// a current window or context a temporary window without a port is opened
// for the answer and closed after it.
int pfQueryFeature(int which, int *dst);
int pfMQueryFeature(int *which, int *dst);
int pfQuerySys(int which, int *dst);
int pfMQuerySys(int *which, int *dst);

#endif
