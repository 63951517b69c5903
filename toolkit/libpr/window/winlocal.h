// What the files of the window library share: the per-process slots, the X
// error handler, framebuffer attribute lists and the choosers, and the
// small X utilities of the window code.
#ifndef PF_WINLOCAL_H
#define PF_WINLOCAL_H

#include "prwindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// ------------------------------------------------------ per-process slots
// Records the window whose context this process made current (null: none).
void _pfSetCurWin(pfWindow *win);
// The process's connection when it has selected one; never opens one.
Display *_pfCurWSConnectionIfAny(void);

// Heap settings of a drawing process, made before each GL context: large
// freed blocks stay in the process instead of going back to the kernel.
void _pfKeepDrawHeap(void);
// Made before each GL context too: no thread of the GL library outside the
// processors the drawing process was given.
void _pfKeepDrawThreadsInSet(void);

// -------------------------------------------------------------- X errors
// Replaces Xlib's default error handler (which ends the program) with one
// that reports each error through pfNotify and counts it. Idempotent.
void _pfInstallXErrorHandler(void);
// Errors reported so far in this process; callers that must know whether a
// request failed XSync and compare.
unsigned long _pfXErrorCount(void);
// Reads, without waiting, what the server has answered so far on `dpy`,
// so that its errors reach the handler: the error for a swap into a window
// another client destroyed is then seen before the next frame draws there.
void _pfXReadAnswers(Display *dpy);
// Whether the server has said that window or drawable `id` is gone
// (BadWindow, BadDrawable).
bool _pfXDrawableGone(unsigned long id);

// ------------------------------------------------- framebuffer configurations
// The sample-count token of this GLX (GLX_SAMPLES); GLX_SAMPLE_BUFFERS is
// the extension's other token.
enum { PF_FB_SAMPLES = GLX_SAMPLES, PF_FB_SAMPLE_BUFFERS = GLX_SAMPLE_BUFFERS };

// Validated copy: unknown tokens end it with a warning, and it stops before
// a token whose words would not fit in 255 words; `dst` is terminated.
void copyFBConfigAttrs(int *dst, const int *src);
void copyFBConfigData(int *dst, const int *src);
// The position of `token` among the tokens of `list` (value words are
// stepped over), or null.
int *findFBConfigAttr(int *list, int token);
// Sets the value of `token`, appending the pair when it is missing; refuses
// with a warning when the pair does not fit in 255 words.
void setFBConfigAttr(int *list, int token, int value);
XVisualInfo *chooseDefaultFBConfig(Display *dpy, int screen, const int *attrs, int *used);
XVisualInfo *chooseStatsFBConfig(Display *dpy, int screen, const int *attrs);

// The built-in lists.
extern const int _pfFBConfigOverlay[];

// The stencil bits that depth-complexity statistics ask for; filled in by
// the statistics layer (none until then).
extern int (*_pfStatsStencilHook)(void);
int _pfStatsStencilRequest(void);

// ---------------------------------------------------------- X utilities
void setMotifBorder(Display *dpy, Window win, int on);
// Maps `win` and returns once the server has mapped it; at once when it
// already is, whatever `skipIfMapped` says (no MapNotify would come).
void mapWinAndWait(Display *dpy, Window win, int skipIfMapped);
Colormap getVisualColormap(Display *dpy, XVisualInfo *vi);
void allocOverlayColorCells(Display *dpy, Window win);

// ------------------------------------------ temporary windows for queries
// Opens a window without a port named "_pfGetGfxType" (its description
// filled when `detect`) and makes its context current, noting what was
// current; null when none could be opened.
struct _pfTempWin;
_pfTempWin *_pfOpenTempWin(int detect);
// Closes and deletes it and makes the previous context and window current
// again.
void _pfCloseTempWin(_pfTempWin *temp);

#endif
