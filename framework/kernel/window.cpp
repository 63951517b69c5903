// Windows: definition, configuration onto toolkit pipes and pipe windows,
// opening and measuring in the draw process, properties and printing.
#include "window.h"

#include "system.h"

#include "arena.h"
#include "arenas.h"
#include "lock.h"
#include "pfpwin.h"
#include "prmem.h"
#include "prwindow.h"
#include "prxform.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>

// Hooks the channel code can fill in; each one is checked for null before it is called, so a
// program without channels still measures its windows.
ksWinChannelHooks _ksWinChannelHooks;

namespace {
// Made by initClass before the toolkit forks.
ksList *windows;
// The window the ADF paragraph being read defines.
ksWindow *defining;

// The window token equals the class id, so the class line and its keywords come through one
// handler; tokens 550 to 552 are the keywords that defineAdf handles before its integer switch.
enum { kTokWindow = KS_WINDOW_CLASS, kTokWinSize = 550, kTokLabel = 551, kTokIntro = 552 };
enum { kPipeWindowBorderless = 517, kPipeWindowOverlayMode = 4 };

// Zero when no count hook is installed; computeSize stores this as projRefresh.
int channelCount(void)
{
    return _ksWinChannelHooks.count ? _ksWinChannelHooks.count() : 0;
}

struct Keyword {
    const char *word;
    int token;
};
// Every keyword here is registered with one integer argument, and each token must also have a
// field in defineAdf's second switch, or an ADF line using it is reported as an internal
// definition error.
const Keyword intKeywords[] = {
    {"screen", KS_WIN_SCREEN}, {"wintype", KS_WIN_TYPE},   {"border", KS_WIN_BORDER},     {"input", KS_WIN_INPUT},
    {"async", KS_WIN_ASYNC},   {"cbits", KS_WIN_CBITS},    {"zbits", KS_WIN_ZBITS},       {"samples", KS_WIN_SAMPLES},
    {"stencil", KS_WIN_STENCIL}, {"stereo", KS_WIN_STEREO}, {"bufmode", KS_WIN_BUFMODE}, {"aa", KS_WIN_AA},
    {"iocpu", KS_WIN_IOCPU},   {"iopri", KS_WIN_IOPRI},    {"drawcpu", KS_WIN_DRAWCPU},   {"drawpri", KS_WIN_DRAWPRI},
    {"cullcpu", KS_WIN_CULLCPU}, {"cullpri", KS_WIN_CULLPRI},
};
} // namespace

// ---------------------------------------------------------------- class

namespace {
// Made on first use, from either initClass or the constructor, so windows can be listed in
// whichever order these run.
ksList *windowList()
{
    if (!windows)
        windows = new ksList(3);
    return windows;
}
} // namespace

// The list is made before the ADF keywords are registered, so any window a scan defines has a list
// to join.
int ksWindow::initClass()
{
    if (!windowList())
        ksNotify(KS_NFY_FATAL, 0, "ksInitWindows: Can't create pipe list");
    installAdf();
    initInput();
    return 0;
}

// Edges of -1 mark a window not yet defined or measured; width and height stay 0 until a winsize
// line or update sets them.
ksWindow::ksWindow()
    : ksCommon(KS_WINDOW_CLASS, nullptr), stateFlags(0), changeMask(0), screen(0), pipe(nullptr), pwin(nullptr),
      display(nullptr), glxWin(nullptr), parent(0), introFunc(nullptr), introData(nullptr), type(KS_WIN_GL),
      border(1), left(-1), right(-1), bottom(-1), top(-1), width(0), height(0), projRefresh(1), stereoEye(1),
      stereoEyeOffset(0.0f), cullFlags(0), cullCPU(-1), cullPri(-1), cullPid(-1), drawFlags(0), drawCPU(-1),
      drawPri(-1), drawPid(-1), ioCPU(-1), ioPri(-1), ioPid(-1), cbits(8), zbits(24), samples(8), stencil(0),
      bufMode(0), stereo(0), stereoActive(0), prop2018(2), aa(1), input(1), prop2016(1), async(0), mouseX(0),
      mouseY(0), mouseRight(0), mouseMiddle(0), mouseLeft(0), inWin(1), queueLock(nullptr), opened(0), pressesSeen{0, 0, 0}
{
    // Zeroing the event and key queues leaves them empty, so the first read of a new window gives
    // nothing.
    memset(&events, 0, sizeof events);
    memset(&eventQ, 0, sizeof eventQ);
    memset(&keyQ, 0, sizeof keyQ);
    memset(label, 0, sizeof label);
    memset(intro, 0, sizeof intro);
    // The framework's semaphore arena: the toolkit's, in a framework
    // program.
    if (void *sema = ksGetSemaArena())
        queueLock = plNewLock(static_cast<plArena *>(sema));
    // A window made without the class's start-up still joins a list, so
    // it can be found and let go of.
    if (ksList *list = windowList())
        list->add(this);
}

// Keeping order on removal shifts later windows down by one index, which changes the pipe index
// configureAll would give them.
ksWindow::~ksWindow()
{
    if (windows) {
        const int i = windows->getIndex(this);
        if (i >= 0) {
            windows->setKeepOrder(1);
            windows->remove(i);
        }
    }
    // A window deleted in the middle of its ADF paragraph must not receive the paragraph's
    // remaining keywords.
    if (defining == this)
        defining = nullptr;
    // The lock is returned only if a semaphore arena is still there to take it.
    if (queueLock)
        if (void *sema = ksGetSemaArena())
            plFreeLock(static_cast<plArena *>(sema), queueLock);
    queueLock = nullptr;
}

ksWindow *ksWindow::get(int i)
{
    return listAt<ksWindow>(windows, i);
}

int ksWindow::getNum()
{
    return listNum(windows);
}

ksWindow *ksWindow::find(const char *name)
{
    return static_cast<ksWindow *>(ksCommon::find(windows, name));
}

namespace {
// The toolkit object's user data when it is one of the windows.
ksWindow *windowOfUserData(void *data)
{
    // The user data is compared with each listed window rather than cast, so a pipe whose user
    // data is not a window gives null; a null pointer stops the loop at once.
    for (int i = 0; data && i < ksWindow::getNum(); i++)
        if (ksWindow::get(i) == data)
            return ksWindow::get(i);
    return nullptr;
}
} // namespace

ksWindow *ksWindow::find(pfPipeWindow *pw)
{
    return pw ? windowOfUserData(pfGetUserData(pw)) : nullptr;
}

ksWindow *ksWindow::find(pfPipe *p)
{
    return p ? windowOfUserData(pfGetUserData(p)) : nullptr;
}

// -1 both when no list exists and when this window is not in it.
int ksWindow::getIndex() const
{
    return windows ? windows->getIndex(this) : -1;
}

// ------------------------------------------------------------- settings

void ksWindow::setLabel(const char *text)
{
    _ksCopyName(label, text, LabelSize);
}

// Stores the requested edges and sets bit 0x100, which update reads; width and height are left as
// they were.
void ksWindow::setSize(int l, int r, int b, int t)
{
    left = l;
    right = r;
    bottom = b;
    top = t;
    changeMask |= 0x100;
}

void ksWindow::getSize(int *l, int *r, int *b, int *t) const
{
    if (l)
        *l = left;
    if (r)
        *r = right;
    if (b)
        *b = bottom;
    if (t)
        *t = top;
}

// A null display is refused outright, but a null parent is still stored, with only a warning.
void ksWindow::setGLXParent(Display *dpy, unsigned long par)
{
    if (!dpy) {
        ksNotify(KS_NFY_WARN, 0, "ksGLXWinParent: NULL display supplied to window");
        return;
    }
    if (par)
        ksNotify(KS_NFY_INFO, 0, "ksGLXWinParent: Parent supplied to window");
    else
        ksNotify(KS_NFY_WARN, 0, "ksGLXWinParent: NULL parent supplied to window");
    parent = par;
    display = dpy;
}

// -1 for a GL-type window, for a GLX window before open has made its record, and for a null out;
// otherwise the shared record is copied out.
int ksWindow::getGLXWin(ksGLXWin *out) const
{
    if (type != KS_WIN_GLX || !glxWin || !out)
        return -1;
    *out = *glxWin;
    return 0;
}

void ksWindow::setIntro(ksIntroFunc fn, void *data)
{
    introFunc = fn;
    introData = data;
}

// Colour, depth, multisample, stencil, buffering, stereo and 2018 changes each set their own
// changeMask bit; aa sets 0x1c, the depth, sample and stencil bits together. CPU settings set flag
// 0x2 and priorities 0x1. KS_WIN_INWIN is accepted but stores nothing; unknown tokens return -3.
int ksWindow::setProp(int token, float value)
{
    const int v = _ksPropInt(value);
    switch (token) {
    case KS_WIN_SCREEN: screen = v; break;
    case KS_WIN_IOCPU: ioCPU = v; break;
    case KS_WIN_IOPRI: ioPri = v; break;
    case KS_WIN_CULLCPU: cullCPU = v; cullFlags |= 0x2; break;
    case KS_WIN_CULLPRI: cullPri = v; cullFlags |= 0x1; break;
    case KS_WIN_DRAWCPU: drawCPU = v; drawFlags |= 0x2; break;
    case KS_WIN_DRAWPRI: drawPri = v; drawFlags |= 0x1; break;
    case KS_WIN_CBITS: cbits = v; changeMask |= 0x2; break;
    case KS_WIN_ZBITS: zbits = v; changeMask |= 0x4; break;
    case KS_WIN_SAMPLES: samples = v; changeMask |= 0x8; break;
    case KS_WIN_STENCIL: stencil = v; changeMask |= 0x10; break;
    case KS_WIN_BUFMODE: bufMode = v; changeMask |= 0x20; break;
    case KS_WIN_STEREO: stereo = v; changeMask |= 0x40; break;
    case KS_WIN_TYPE: type = v; break;
    case KS_WIN_BORDER: border = v; break;
    case KS_WIN_INPUT: input = v; break;
    case KS_WIN_2016: prop2016 = v; break;
    case KS_WIN_ASYNC: async = v; break;
    case KS_WIN_2018: prop2018 = v; changeMask |= 0x80; break;
    case KS_WIN_INWIN: break;
    case KS_WIN_AA: aa = v; changeMask |= 0x1c; break;
    default: ksNotify(KS_NFY_WARN, 0, "ksWinProp: Unknown property: \"%d\"", token); return -3;
    }
    return 0;
}

// Unknown tokens give KS_NO_VALUE; unlike setProp, KS_WIN_INWIN returns the stored inWin value.
float ksWindow::getProp(int token)
{
    int v;
    switch (token) {
    case KS_WIN_SCREEN: v = screen; break;
    case KS_WIN_IOCPU: v = ioCPU; break;
    case KS_WIN_IOPRI: v = ioPri; break;
    case KS_WIN_CULLCPU: v = cullCPU; break;
    case KS_WIN_CULLPRI: v = cullPri; break;
    case KS_WIN_DRAWCPU: v = drawCPU; break;
    case KS_WIN_DRAWPRI: v = drawPri; break;
    case KS_WIN_CBITS: v = cbits; break;
    case KS_WIN_ZBITS: v = zbits; break;
    case KS_WIN_SAMPLES: v = samples; break;
    case KS_WIN_STENCIL: v = stencil; break;
    case KS_WIN_BUFMODE: v = bufMode; break;
    case KS_WIN_STEREO: v = stereo; break;
    case KS_WIN_TYPE: v = type; break;
    case KS_WIN_BORDER: v = border; break;
    case KS_WIN_INPUT: v = input; break;
    case KS_WIN_2016: v = prop2016; break;
    case KS_WIN_ASYNC: v = async; break;
    case KS_WIN_2018: v = prop2018; break;
    case KS_WIN_INWIN: v = inWin; break;
    case KS_WIN_AA: v = aa; break;
    default: ksNotify(KS_NFY_WARN, 0, "ksGetWinProp: Unknown property: \"%d\"", token); return KS_NO_VALUE;
    }
    return static_cast<float>(v);
}

// ------------------------------------------------------------------ ADF

int ksWindow::installAdf()
{
    // Registered once: a second class start-up would give every keyword
    // line two handler calls.
    if (_ksGetScanKeywordClass("window", "winsize"))
        return 0;
    // The class line takes one string, the window's name; the paragraph's keywords then go to the
    // window it creates.
    ksAddScanClass("window", kTokWindow, defineAdf, 1, KS_ARG_STRING);
    ksAddScanKeyword("window", kTokWinSize, "winsize", defineAdf, 4, KS_ARG_INT, KS_ARG_INT, KS_ARG_INT, KS_ARG_INT);
    ksAddScanKeyword("window", kTokLabel, "label", defineAdf, 1, KS_ARG_STRING);
    ksAddScanKeyword("window", kTokIntro, "intro", defineAdf, 1, KS_ARG_STRING);
    for (const Keyword &k : intKeywords)
        ksAddScanKeyword("window", k.token, k.word, defineAdf, 1, KS_ARG_INT);
    return 0;
}

// The class token creates a window and makes it current; every later keyword writes to that window
// until the next class line. A keyword arriving with no current window returns -1.
int ksWindow::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    if (token == kTokWindow) {
        ksWindow *w = ksNewWin();
        if (!w) {
            ksNotify(KS_NFY_WARN, 0, "ksDefineWindow: Can't make window");
            return -2;
        }
        defining = w;
        if (argc >= 1 && args[0].s)
            w->setName(args[0].s);
        return 0;
    }
    ksWindow *w = defining;
    if (!w) {
        ksNotify(KS_NFY_WARN, 0, "ksDefineWindow: no window is being defined [%d]", token);
        return -1;
    }
    switch (token) {
    // For example, winsize 200 839 100 579 gives a width of 840 - 200 = 640 and a height of 580 -
    // 100 = 480.
    case kTokWinSize:
        if (argc < 4)
            return -3;
        w->left = args[0].i;
        w->right = args[1].i;
        w->bottom = args[2].i;
        w->top = args[3].i;
        // In 64 bits: the edges come from outside.
        w->width = static_cast<int32_t>(static_cast<int64_t>(w->right) - w->left + 1);
        w->height = static_cast<int32_t>(static_cast<int64_t>(w->top) - w->bottom + 1);
        return 0;
    // Label and intro are both cut to LabelSize by the copy; a missing argument stores an empty
    // string.
    case kTokLabel: _ksCopyName(w->label, argc >= 1 ? args[0].s : "", LabelSize); return 0;
    case kTokIntro: _ksCopyName(w->intro, argc >= 1 ? args[0].s : "", LabelSize); return 0;
    default: break;
    }
    // These tokens write the field directly, without the flags or changeMask bits setProp sets;
    // configureAll derives the cull and draw flags later from the stored values.
    int32_t *field = nullptr;
    switch (token) {
    case KS_WIN_SCREEN: field = &w->screen; break;
    case KS_WIN_IOCPU: field = &w->ioCPU; break;
    case KS_WIN_IOPRI: field = &w->ioPri; break;
    case KS_WIN_CULLCPU: field = &w->cullCPU; break;
    case KS_WIN_CULLPRI: field = &w->cullPri; break;
    case KS_WIN_DRAWCPU: field = &w->drawCPU; break;
    case KS_WIN_DRAWPRI: field = &w->drawPri; break;
    case KS_WIN_CBITS: field = &w->cbits; break;
    case KS_WIN_ZBITS: field = &w->zbits; break;
    case KS_WIN_SAMPLES: field = &w->samples; break;
    case KS_WIN_STENCIL: field = &w->stencil; break;
    case KS_WIN_BUFMODE: field = &w->bufMode; break;
    case KS_WIN_STEREO: field = &w->stereo; break;
    case KS_WIN_TYPE: field = &w->type; break;
    case KS_WIN_BORDER: field = &w->border; break;
    case KS_WIN_INPUT: field = &w->input; break;
    case KS_WIN_ASYNC: field = &w->async; break;
    case KS_WIN_AA: field = &w->aa; break;
    default: ksNotify(KS_NFY_WARN, 0, "ksDefineWindow: internal definition error [%d]", token); return -1;
    }
    // With no argument the field is left unchanged, yet the line still counts as handled.
    if (argc >= 1)
        *field = args[0].i;
    return 0;
}

// -------------------------------------------------------- configuration

int ksWindow::configureAll()
{
    // Window i takes toolkit pipe i. A window skipped for a nonzero screen in a Kestra app leaves
    // its pipe index unused, so the windows after it keep their own indices.
    for (int i = 0; i < getNum(); i++) {
        ksWindow *w = get(i);
        if (gSystem && gSystem->getKestraApp() && w->screen > 0) {
            ksNotify(KS_NFY_WARN, 0, "ksConfigWindows: Only screen 0 supported in Kestra App");
            ksNotify(KS_NFY_WARN, 0, "Window \"%s\" not configured", w->getName() ? w->getName() : "");
            continue;
        }
        pfPipe *p = pfGetPipe(i);
        w->pipe = p;
        if (!p) {
            ksNotify(KS_NFY_WARN, 0, "ksConfigWindows: Can't open pipe: \"%d\"", i);
            continue;
        }
        // The window is the user data of both its pipe and its pipe window; find(pipe) and
        // find(pipeWindow) depend on this.
        pfUserData(p, w);
        if (w->cullCPU >= 0)
            w->cullFlags |= 0x2;
        if (w->cullPri >= 0)
            w->cullFlags |= 0x1;
        if (w->drawCPU >= 0)
            w->drawFlags |= 0x2;
        if (w->drawPri >= 0)
            w->drawFlags |= 0x1;
        ksNotify(KS_NFY_INFO, 0, "Configuring Window \"%s\"", w->getName() ? w->getName() : "");
        // Bit 0x1 of stateFlags marks a window that received a pipe and was configured.
        w->stateFlags |= 0x1;

        pfPipeWindow *pw = pfNewPWin(p);
        w->pwin = pw;
        if (!pw) {
            ksNotify(KS_NFY_WARN, 0, "ksConfigWindows: Can't make pipe window for \"%d\"", i);
            continue;
        }
        // The title the window manager shows: the ADF's label, else the
        // program's own name.
        pfPWinName(pw, w->label[0] ? w->label : program_invocation_short_name);
        pfUserData(pw, w);
        if (w->border == 0)
            pfPWinType(pw, kPipeWindowBorderless);
        pfPWinMode(pw, kPipeWindowOverlayMode, 0);
        ksNotify(KS_NFY_NOTE, 0, "Created pipe window");
        // The open function must be chosen before pfConfigPWin, which has the draw process call it
        // at the next frame.
        pfPWinConfigFunc(pw, w->type == KS_WIN_GLX ? openXWin : openWin);
        pfConfigPWin(pw);
        // Places the pipe window using the ADF's left and bottom edges and the width and height
        // defineAdf derived from them.
        pfPWinOriginSize(pw, w->left, w->bottom, w->width, w->height);
        pfPipeSwapFunc(p, swapFunc);
    }
    // The draw process runs the pipe windows' configuration at this frame.
    pfFrame();
    return 0;
}

// With more than one window, each window's screen is taken from its pipe's id; a single window
// keeps the screen given in its ADF.
void ksWindow::initPipeFunc(int p, unsigned)
{
    if (getNum() > 1)
        if (ksWindow *w = get(p))
            w->screen = pfGetId(pfGetPipe(p));
}

// -------------------------------------------------- opening (draw process)

void ksWindow::open(pfPipeWindow *pw, bool glx)
{
    // Runs as the pipe window's configuration function in the draw process; a pipe window whose
    // user data is not a window is left unopened.
    ksWindow *w = find(pw);
    if (!w)
        return;
    pfPWinScreen(pw, w->screen);
    pfOpenPWin(pw);
    pfPWinIndex(pw, PFWIN_INDEX_SELF);
    if (glx) {
        w->display = pfGetCurWSConnection();
        // The record lives in the shared arena, so other processes can read it through getGLXWin;
        // it is allocated once and refilled on each later open.
        if (!w->glxWin)
            w->glxWin = static_cast<ksGLXWin *>(pfCalloc(1, sizeof(ksGLXWin), pfGetSharedArena()));
        if (w->glxWin) {
            w->glxWin->display = w->display;
            w->glxWin->window = pfGetPWinWSWindow(pw);
        }
    } else {
        pfSelectPWin(pw);
    }
    w->initGfx();
}

void ksWindow::openXWin(pfPipeWindow *pw)
{
    open(pw, true);
}

void ksWindow::openWin(pfPipeWindow *pw)
{
    open(pw, false);
}

// Order matters: the I/O map comes before measuring, and measuring comes before the intro, so the
// intro callback can already read the window's edges with ksGetWinSize.
int ksWindow::initGfx()
{
    if (input == 1)
        setupIOMap();
    // The ADF's aa value is overwritten with the toolkit's antialias setting here.
    aa = pfGetAntialias();
    computeSize();
    if (input != 0)
        pfuInitInput(pwin, getProp(KS_WIN_TYPE) == 0.0f ? PFUINPUT_GL : PFUINPUT_X);
    if (intro[0]) {
        _ksDrawIntro(this, intro, 1, 0);
    } else {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearDepth(1.0);
        glDrawBuffer(GL_FRONT_AND_BACK);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawBuffer(GL_BACK);
    }
    // The user's intro callback runs after the ADF's page is drawn, and runs once per open.
    if (introFunc)
        introFunc(this, introData);
    if (stereo && stereoActive) {
        stereoEye = 1;
        stereoEyeOffset = 0.0f;
    }
    return 0;
}

// When there is no X window or its attributes cannot be read, nothing changes and no resize event
// is queued.
void ksWindow::computeSize()
{
    // The pipe window's X window, through this process's own connection:
    // the draw process's connection is good in that process only, and a
    // window of either type has its X window there.
    Window xwin = pwin ? pfGetPWinWSWindow(pwin) : 0;
    Display *dpy = xwin ? pfGetCurWSConnection() : nullptr;
    if (!dpy)
        return;
    const int h = DisplayHeight(dpy, DefaultScreen(dpy));
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, xwin, &a))
        return;
    int l = a.x, r = a.x + a.width - 1, b = a.y, t = a.y + a.height - 1;
    // Adds the offset of every ancestor below the root, so a window placed inside a window-manager
    // frame is still measured in root coordinates.
    for (Window w = xwin;;) {
        Window root = 0, par = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &root, &par, &children, &n))
            break;
        if (children)
            XFree(children);
        if (!par || par == root)
            break;
        XWindowAttributes pa;
        if (!XGetWindowAttributes(dpy, par, &pa))
            break;
        l += pa.x;
        r += pa.x;
        b += pa.y;
        t += pa.y;
        w = par;
    }
    // X counts y downward, so the edges are flipped: on a screen 1080 high, a window at y 100 with
    // height 480 gives t 579, bottom 1080 - 579 = 501 and top 1080 - 100 = 980.
    left = l;
    right = r;
    bottom = h - t;
    top = h - b;
    projRefresh = channelCount();
    addEvent(KS_WIN_EVENT_RESIZED);
    if (_ksWinChannelHooks.windowMeasured)
        _ksWinChannelHooks.windowMeasured(this);
}

// For a GLX window with a pending size change, the edges setSize stored are replaced by what the X
// server reports, so ksWinSize(win, 0, 0, 0, 0) followed by update gives the real edges.
int ksWindow::update()
{
    if ((changeMask & 0x100) && type == KS_WIN_GLX) {
        computeSize();
        // Pixel counts, as the ADF's edges give them.
        width = right - left + 1;
        height = top - bottom + 1;
    }
    // Cleared for every window, so change bits on a GL-type window are dropped without any action.
    changeMask = 0;
    return 0;
}

void ksWindow::swapFunc(pfPipe *p)
{
    // Only pipes whose user data is a window get swapped here; the flush comes before the swap of
    // the current drawable.
    if (!find(p))
        return;
    glFlush();
    glXSwapBuffers(pfGetCurWSConnection(), glXGetCurrentDrawable());
}

// A GL-type window counts as open at once. A GLX window becomes open when its pipe window first
// has an X window, and stays open after that.
int ksWindow::isOpen()
{
    if (type == KS_WIN_GL)
        return 1;
    if (!opened && pwin && pfGetPWinWSWindow(pwin))
        opened = 1;
    return opened;
}

// ------------------------------------------------------------- printing

void ksWindow::printBody()
{
    ksCommon::printBody();
    printf("\tLabel : %s\n", label);
    printf("\tIntro : %s\n", intro);
    // Any nonzero type prints as GLX, and any nonzero bufMode prints as single buffering.
    printf("\tType  : %s\n", type ? "GLX" : "GL");
    printf("\tBorder: %s\n", border ? "ON" : "OFF");
    printf("\tScreen: %d\n", screen);
    printf("\tEdges : left = %d,  right = %d,  bottom = %d,  top = %d\n", left, right, bottom, top);
    printf("\tBuffering -- %s\n", bufMode ? "single" : "double");
    printf("\t--Cull Info--\n");
    printf("\t\t cullcpu = %d    cullpri = %d    cullpid = %d\n", cullCPU, cullPri, cullPid);
    printf("\t--Draw Info--\n");
    printf("\t\t drawcpu = %d    drawpri = %d    drawpid = %d\n", drawCPU, drawPri, drawPid);
    printf("\t--Async Info--\n");
    if (async)
        printf("\t\t iocpu = %d    iopri = %d    iopid = %d\n", ioCPU, ioPri, ioPid);
    else
        printf("\t\t input is synchronous\n");
    printf("\tInput to this window is %s.\n", input ? "enabled" : "disabled");
    printf("\tStereo is %s.\n", stereo ? "enabled" : "disabled");
    printf("\tColor bits - %d\n", cbits);
    printf("\tZbuffer bits - %d\n", zbits);
    printf("\tMultisample size - %d\n", samples);
    printf("\tStencil bits - %d\n", stencil);
    printf("\tAntialiasing - %s\n", aa ? "ON" : "OFF");
}

// ------------------------------------------------------ graphics helpers

int getgdesc(int query)
{
    // Depth queries return the largest depth value, 2^bits - 1: 24 bits gives 16777215. Queries
    // 84, 88 and 89 return 0, and any other unlisted query returns 1.
    switch (query) {
    case 5: {
        GLint bits = 0;
        glGetIntegerv(GL_DEPTH_BITS, &bits);
        // 2^bits - 1, held at the int's largest value.
        if (bits >= 31)
            return INT_MAX;
        return bits <= 0 ? 0 : static_cast<int>((1u << bits) - 1u);
    }
    case 85: return glIsEnabled(0x806F) ? 1 : 0;
    case 84:
    case 88:
    case 89: return 0;
    default: return 1;
    }
}

void noXWindowDecoration(Display *dpy, unsigned long window)
{
    if (!dpy || !window)
        return;
    static Atom motifHints;
    if (!motifHints)
        motifHints = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    // Fields of any existing hints that were read are kept; only the decorations entry is cleared
    // and its flag bit set.
    long hints[4] = {0, 0, 0, 0};
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, window, motifHints, 0, 4, False, motifHints, &type, &format, &items, &after, &data) ==
            Success &&
        data) {
        if (format == 32)
            memcpy(hints, data, (items < 4 ? items : 4) * sizeof(long));
        XFree(data);
    }
    hints[2] = 0;
    hints[0] |= 0x2;
    XChangeProperty(dpy, window, motifHints, motifHints, 32, PropModeReplace, reinterpret_cast<unsigned char *>(hints),
                    4);
}

// ------------------------------------------------------------------ flat

ksWindow *ksNewWin(void)
{
    // The new window joins the list in its constructor, so ksGetNumWin counts it at once.
    return new ksWindow;
}

ksWindow *ksGetWin(int i)
{
    return ksWindow::get(i);
}

int ksGetNumWin(void)
{
    return ksWindow::getNum();
}

ksWindow *ksFindWin(const char *name)
{
    return ksWindow::find(name);
}

// Each flat wrapper ignores a null window; the getters leave their outputs untouched in that case,
// and ksGetGLXWin returns -1.
void ksWinLabel(ksWindow *win, const char *text)
{
    if (win)
        win->setLabel(text);
}

void ksWinSize(ksWindow *win, int l, int r, int b, int t)
{
    if (win)
        win->setSize(l, r, b, t);
}

void ksGetWinSize(ksWindow *win, int *l, int *r, int *b, int *t)
{
    if (win)
        win->getSize(l, r, b, t);
}

void ksGLXWinParent(ksWindow *win, Display *dpy, unsigned long par)
{
    if (win)
        win->setGLXParent(dpy, par);
}

int ksGetGLXWin(ksWindow *win, ksGLXWin *out)
{
    return win ? win->getGLXWin(out) : -1;
}

void ksWinIntro(ksWindow *win, ksIntroFunc fn, void *data)
{
    if (win)
        win->setIntro(fn, data);
}
