// Input collection: a forked X input process folds X events on a pipe
// window into the shared mouse record and an event stream in the utility
// data pool. The GL drawable is a child window, so exposures and
// WM_DELETE_WINDOW go to the draw process, not here.
#include "pfulocal.h"

#include "notify.h"
#include "pfpwin.h"
#include "prdpool.h"
#include "prwindow.h"

#include "proc.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {
// This process's record, found on its first input call.
pfuDeviceInput *devInput;

// The words one process writes and another reads without a lock.
template <class T> T loadWord(const T *p)
{
    // GCC atomic builtins. The release store orders everything written before it ahead of the
    // acquire load that sees it in the other process.
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <class T> void storeWord(T *p, T v)
{
    __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

// ------------------------------------------------ the X input process

struct InputProcess {
    // The input process's own display connection, opened in runInputProcess.
    Display *dpy = nullptr;
    // These atoms are None (0) when the server has not interned them, and ClientMessage then
    // matches nothing.
    Atom wmProtocols = 0;
    Atom wmDelete = 0;
    long mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                ExposureMask | VisibilityChangeMask | FocusChangeMask; // 0x21804F
    // Set by most events and cleared by collectBatch once the pointer is judged inside the window.
    int pointerChanged = 1;
    pfuEventStream local; // the batch being collected
};

// Points at the static state of runInputProcess, so it is set only in the input process.
InputProcess *proc;

// A device event of the batch; the stream has room for PFUDEV_MAX.
void appendDevice(pfuEventStream &s, int dev, int val)
{
    // A full batch or an out-of-range device drops the event silently. devCount tallies
    // appearances per device.
    if (s.numDevs >= PFUDEV_MAX || dev < 0 || dev >= PFUDEV_MAX)
        return;
    s.devQ[s.numDevs] = dev;
    s.devVal[s.numDevs] = val;
    s.devCount[dev]++;
    s.numDevs++;
}

// A device a user handler reported goes into the queue's stream directly.
void appendHandlerDevice(const pfuDeviceEvent &ev)
{
    // Writes into the queue's current stream under the pool lock, not into the local batch, so the
    // device lands ahead of that batch's appended events. An out-of-range device is still queued
    // but not counted.
    pfuEventQueue *q = devInput->queue;
    if (!q || pfDPoolLock(q) <= 0)
        return;
    pfuEventStream *s = q->curStream;
    if (s && s->numDevs >= 0 && s->numDevs < PFUDEV_MAX) {
        s->devQ[s->numDevs] = ev.dev;
        s->devVal[s->numDevs] = ev.val;
        s->numDevs++;
        if (ev.dev >= 0 && ev.dev < PFUDEV_MAX)
            s->devCount[ev.dev]++;
        else
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfuCollectInput - user device %d higher than max %d", ev.dev,
                     PFUDEV_MAX);
    }
    pfDPoolUnlock(q);
}

void callHandler(pfuEventHandlerFuncType handler, XEvent *ev)
{
    // A device of 0 after the call means the handler reported nothing.
    pfuDeviceEvent dev = {0, 0};
    handler(proc->dpy, ev, &dev);
    if (dev.dev)
        appendHandlerDevice(dev);
}

// All modifier bits are cleared first, then rebuilt from the X state, so a modifier released
// outside the window does not stay set. Mod1 or Mod2 each count as Alt.
void refreshModifiers(pfuMouse &m, unsigned state)
{
    m.flags &= ~PFUDEV_MOD_MASK;
    if (state & ShiftMask)
        m.flags |= PFUDEV_MOD_SHIFT;
    if (state & LockMask)
        m.flags |= PFUDEV_MOD_CAPS_LOCK | PFUDEV_MOD_CTRL;
    if (state & ControlMask)
        m.flags |= PFUDEV_MOD_CTRL;
    if (state & (Mod1Mask | Mod2Mask))
        m.flags |= PFUDEV_MOD_ALT;
}

// The modifier bits of a modifier key, 0 for any other key.
int modifierBits(KeySym sym)
{
    // Each modifier key gives the generic bit plus its side bit, and a release clears both
    // together.
    switch (sym) {
    case XK_Shift_L: return PFUDEV_MOD_SHIFT | PFUDEV_MOD_LEFT_SHIFT;
    case XK_Shift_R: return PFUDEV_MOD_SHIFT | PFUDEV_MOD_RIGHT_SHIFT;
    case XK_Control_L: return PFUDEV_MOD_CTRL | PFUDEV_MOD_LEFT_CTRL;
    case XK_Control_R: return PFUDEV_MOD_CTRL | PFUDEV_MOD_RIGHT_CTRL;
    case XK_Alt_L: return PFUDEV_MOD_ALT | PFUDEV_MOD_LEFT_ALT;
    case XK_Alt_R: return PFUDEV_MOD_ALT | PFUDEV_MOD_RIGHT_ALT;
    default: return 0;
    }
}

// Single-character keys go to the character queue, with at most one keyboard device per batch. F1
// to F12 map to consecutive device codes from PFUDEV_F1KEY, so F3 gives PFUDEV_F1KEY + 2. Arrow
// keys carry the keycode as their value. Modifiers only set flags.
void keyPress(XKeyEvent *ev, pfuMouse &m, pfuEventStream &s)
{
    char buf[10];
    KeySym sym = NoSymbol;
    const int n = XLookupString(ev, buf, sizeof buf, &sym, nullptr);
    if (n == 1) {
        const int c = static_cast<unsigned char>(buf[0]);
        // Codes past the per-character table (Latin-1 keys) are not
        // counted anywhere, so they are not collected; a batch keeps one
        // place free in its character list.
        if (c >= PFUDEV_CHAR_CODES || s.numKeys >= PFUDEV_MAX_CHARS - 1)
            return;
        if (s.devCount[PFUDEV_KEYBD] == 0)
            appendDevice(s, PFUDEV_KEYBD, 1);
        s.keyQ[s.numKeys++] = c;
        s.keyCount[c]++;
        return;
    }
    if (sym >= XK_F1 && sym <= XK_F12) {
        appendDevice(s, PFUDEV_F1KEY + static_cast<int>(sym - XK_F1), 1);
        return;
    }
    switch (sym) {
    case XK_Left: appendDevice(s, PFUDEV_LEFTARROWKEY, static_cast<int>(ev->keycode)); return;
    case XK_Down: appendDevice(s, PFUDEV_DOWNARROWKEY, static_cast<int>(ev->keycode)); return;
    case XK_Right: appendDevice(s, PFUDEV_RIGHTARROWKEY, static_cast<int>(ev->keycode)); return;
    case XK_Up: appendDevice(s, PFUDEV_UPARROWKEY, static_cast<int>(ev->keycode)); return;
    default: break;
    }
    if (int bits = modifierBits(sym)) {
        m.flags |= bits;
        s.buttonFlags |= bits;
    }
}

int buttonBit(unsigned button)
{
    switch (button) {
    case Button1: return PFUDEV_MOUSE_LEFT_DOWN;
    case Button2: return PFUDEV_MOUSE_MIDDLE_DOWN;
    case Button3: return PFUDEV_MOUSE_RIGHT_DOWN;
    default: return 0;
    }
}

// When the handler's mask holds an event's bit, the handler gets that event instead of the default
// handling. Positions flip y to a bottom-left origin. For example, a window height of 480 and an X
// y of 10 give posY 470.
void handleEvent(XEvent *ev, pfuMouse &m, pfuEventStream &s, pfuEventHandlerFuncType handler, int handlerMask)
{
    InputProcess &p = *proc;
    auto takes = [&](long bit) { return handler && (handlerMask & bit); };
    switch (ev->type) {
    case KeyPress:
        p.pointerChanged = 1;
        if (takes(KeyPressMask))
            callHandler(handler, ev);
        else
            keyPress(&ev->xkey, m, s);
        break;
    case KeyRelease: {
        p.pointerChanged = 1;
        if (takes(KeyPressMask)) {
            callHandler(handler, ev);
            break;
        }
        char buf[10];
        KeySym sym = NoSymbol;
        XLookupString(&ev->xkey, buf, sizeof buf, &sym, nullptr);
        if (int bits = modifierBits(sym)) {
            m.flags &= ~bits;
            s.buttonFlags &= ~bits;
        }
        // A non-modifier release reaches the handler here even when its mask lacks KeyPressMask.
        if (handler)
            callHandler(handler, ev);
        break;
    }
    case ButtonPress:
        m.clickPosX = m.posX = ev->xbutton.x;
        m.clickPosY = m.posY = m.winSizeY - ev->xbutton.y;
        m.inWin = 1;
        m.flags |= buttonBit(ev->xbutton.button);
        if (ev->xbutton.button >= Button1 && ev->xbutton.button <= Button3)
            m.presses[ev->xbutton.button - Button1]++;
        refreshModifiers(m, ev->xbutton.state);
        if (takes(ButtonPressMask))
            callHandler(handler, ev);
        p.pointerChanged = 1;
        break;
    case ButtonRelease:
        m.flags &= ~buttonBit(ev->xbutton.button);
        refreshModifiers(m, ev->xbutton.state);
        if (takes(ButtonPressMask))
            callHandler(handler, ev);
        break;
    case MotionNotify:
        if (takes(PointerMotionMask)) {
            callHandler(handler, ev);
        } else {
            m.posX = ev->xmotion.x;
            m.posY = m.winSizeY - ev->xmotion.y;
            if (m.flags)
                refreshModifiers(m, ev->xmotion.state);
            m.inWin = 1;
        }
        p.pointerChanged = 1;
        break;
    case Expose:
        if (takes(ExposureMask)) {
            callHandler(handler, ev);
        } else {
            XEvent more;
            // Already-queued exposures are drained, so a burst of them yields a single redraw
            // device.
            while (XCheckMaskEvent(p.dpy, ExposureMask, &more)) {
            }
            appendDevice(s, PFUDEV_REDRAW, 1);
        }
        p.pointerChanged = 1;
        break;
    case VisibilityNotify:
        // A visibility event sent by some client is not taken as an
        // instruction: its window field would be followed as a pointer,
        // and any client may send one.
        if (takes(ExposureMask))
            callHandler(handler, ev);
        else
            appendDevice(s, PFUDEV_REDRAW, 1);
        p.pointerChanged = 1;
        break;
    case ConfigureNotify:
        if (takes(StructureNotifyMask))
            callHandler(handler, ev);
        else
            appendDevice(s, PFUDEV_REDRAW, 1);
        // The size is recorded even when the handler takes the event, because later y flips depend
        // on it.
        m.winSizeX = ev->xconfigure.width;
        m.winSizeY = ev->xconfigure.height;
        p.pointerChanged = 1;
        break;
    case DestroyNotify:
        if (takes(StructureNotifyMask))
            callHandler(handler, ev);
        else
            appendDevice(s, PFUDEV_WINQUIT, 1);
        break;
    case FocusIn:
    case FocusOut:
        m.inWin = ev->type == FocusIn ? 1 : 0;
        if (takes(FocusChangeMask))
            callHandler(handler, ev);
        break;
    case ClientMessage:
        // Only the window manager's delete request becomes a quit. Other client messages are
        // ignored.
        if (p.wmProtocols && p.wmDelete && ev->xclient.message_type == p.wmProtocols &&
            static_cast<Atom>(ev->xclient.data.l[0]) == p.wmDelete)
            appendDevice(s, PFUDEV_WINQUIT, 1);
        break;
    default:
        if (handler)
            callHandler(handler, ev);
        break;
    }
}

// Works on a copy of the mouse record, so the pool lock is not held while X events are processed.
// The copy is written back before the queue is touched.
void collectBatch(void)
{
    InputProcess &p = *proc;
    pfuDeviceInput *di = devInput;
    const int handlerMask = loadWord(&di->handlerMask);
    const pfuEventHandlerFuncType handler = loadWord(&di->handler);

    pfuMouse m;
    if (pfDPoolLock(di->mouse) <= 0)
        return;
    m = *di->mouse;
    pfDPoolUnlock(di->mouse);
    pfuEventStream &s = p.local;
    pfuResetEventStream(&s);
    pfGetPWinSize(di->pwin, &m.winSizeX, &m.winSizeY);

    while (XEventsQueued(p.dpy, QueuedAlready) > 0) {
        XEvent ev;
        XNextEvent(p.dpy, &ev);
        // A mask of -1 hands every event to the handler, with no default processing.
        if (handlerMask == -1 && handler)
            callHandler(handler, &ev);
        else
            handleEvent(&ev, m, s, handler, handlerMask);
    }

    // With no button held, the pointer counts as in the window. With a button held, it counts only
    // when the press began inside the window's bounds.
    if (m.inWin || p.pointerChanged) {
        const int buttons = PFUDEV_MOUSE_LEFT_DOWN | PFUDEV_MOUSE_MIDDLE_DOWN | PFUDEV_MOUSE_RIGHT_DOWN;
        if (!(m.flags & buttons)) {
            m.inWin = 1;
            p.pointerChanged = 0;
        } else if (m.clickPosX < 0 || m.clickPosX > m.winSizeX || m.clickPosY < 0 || m.clickPosY > m.winSizeY) {
            m.inWin = 0;
        } else {
            m.inWin = 1;
            p.pointerChanged = 0;
        }
    }

    if (pfDPoolLock(di->mouse) > 0) {
        *di->mouse = m;
        pfDPoolUnlock(di->mouse);
    }

    // A reader sets the events-read flag under the queue's lock when it
    // has copied; starting afresh, appending and stamping under the same
    // lock means no batch is cleared unseen and none is read twice.
    pfuEventQueue *q = di->queue;
    if (pfDPoolLock(q) <= 0)
        return;
    if (di->eventsRead) {
        pfuResetEventStream(q->curStream);
        di->eventsRead = 0;
    }
    if (s.numDevs > 0)
        _pfuAppendLocked(q, &s);
    // The frame advances on every batch, even an empty one, so readers compare stamps rather than
    // device counts.
    pfuIncEventQFrame(q);
    pfDPoolUnlock(q);
}

// Until the pointer first moves over the window, the record gives where
// it stands now rather than the window's corner. Nothing is known of a
// pointer on another screen.
void seedPointer(Window win)
{
    Window root, child;
    int rootX, rootY, x, y;
    unsigned int state;
    if (!XQueryPointer(proc->dpy, win, &root, &child, &rootX, &rootY, &x, &y, &state))
        return;
    int width = 0, height = 0;
    pfGetPWinSize(devInput->pwin, &width, &height);
    pfuMouse *m = devInput->mouse;
    if (!m || pfDPoolLock(m) <= 0)
        return;
    m->posX = x;
    m->posY = height - y;
    pfDPoolUnlock(m);
}

// Resumes with the remaining time when a signal interrupts the sleep.
void nap20ms(void)
{
    struct timespec ts = {0, 20 * 1000 * 1000};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

// Waits for the draw process to create the window, publishes it, opens its own connection, selects
// input, maps the window and seeds the pointer. XPeekEvent blocks until an event arrives, so the
// exit flag is seen only after some event wakes the loop. Each collectBatch then drains everything
// queued.
[[noreturn]] void runInputProcess(void)
{
    // Ends with the process that forked it (plForkChild asked for SIGHUP).
    signal(SIGHUP, SIG_DFL);
    // Processor 0 of those the game was given.
    const int cpu = plBindProcessor(0);
    if (cpu >= 0)
        pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "X input process %d running on processor %d", static_cast<int>(getpid()), cpu);

    static InputProcess state;
    proc = &state;
    memset(&state.local, 0, sizeof state.local);

    InitpfuDeviceInputPool();
    pfuDeviceInput *di = devInput;
    if (!di)
        plExitChild(1);
    Window win;
    // Polls every 20 ms until the pipe window has an X window.
    while (!(win = pfGetPWinWSWindow(loadWord(&di->pwin))))
        nap20ms();
    storeWord(&di->xWindow, static_cast<unsigned long>(win));

    // A connection of this process's own: the draw process's is no use here.
    char name[256];
    Display *cur = pfGetCurWSConnection();
    const char *curName = cur ? DisplayString(cur) : nullptr;
    if (curName && curName[0])
        snprintf(name, sizeof name, "%s", curName);
    else
        snprintf(name, sizeof name, ":%d", pfGetPipeScreen(di->pipe));
    state.dpy = pfOpenWSConnection(name, 0);
    if (!state.dpy) {
        pfNotify(PFNFY_FATAL, PFNFY_RESOURCE, "openXInput() Can't open display %s", name);
        plExitChild(1);
    }
    XSync(state.dpy, False);
    // With only_if_exists True, a missing atom comes back as None rather than being created.
    state.wmProtocols = XInternAtom(state.dpy, "WM_PROTOCOLS", True);
    state.wmDelete = XInternAtom(state.dpy, "WM_DELETE_WINDOW", True);
    if (state.wmDelete)
        XSetWMProtocols(state.dpy, win, &state.wmDelete, 1);
    XSelectInput(state.dpy, win, state.mask);
    XMapWindow(state.dpy, win);
    XSync(state.dpy, False);
    seedPointer(win);
    pfNotify(PFNFY_INFO, PFNFY_PRINT, "Asynchronous X Input Display opened on Display %s", name);

    while (!loadWord(&di->exitFlag)) {
        XEvent ev;
        XPeekEvent(state.dpy, &ev);
        collectBatch();
    }
    plExitChild(0);
}
} // namespace

// Clears the cached record, so the next input call finds it again in the pool.
void _pfuForgetInput(void)
{
    devInput = nullptr;
}

// devInput is set only after all three records are found, so a failed lookup is retried on the
// next call.
void InitpfuDeviceInputPool(void)
{
    if (devInput)
        return;
    pfDataPool *pool = pfuGetUtilDPool();
    auto *di = static_cast<pfuDeviceInput *>(pool ? pfDPoolFind(pool, PFU_DEVICE_INPUT_ID) : nullptr);
    if (!di) {
        pfNotify(PFNFY_FATAL, PFNFY_SYSERR, "InitpfuDeviceInputPool - didn't find pfuDeviceInput  in Util Data Pool.");
        return;
    }
    di->mouse = static_cast<pfuMouse *>(pfDPoolFind(pool, PFU_MOUSE_ID));
    if (!di->mouse) {
        pfNotify(PFNFY_FATAL, PFNFY_SYSERR, "InitpfuDeviceInputPool - didn't find pfuMouse struct.");
        return;
    }
    di->queue = pfuNewEventQ(pool, PFU_EVENTQ_ID);
    if (!di->queue) {
        pfNotify(PFNFY_FATAL, PFNFY_SYSERR, "InitpfuDeviceInputPool - didn't find pfuEventQueue struct.");
        return;
    }
    devInput = di;
}

// In X mode the child never returns from runInputProcess. Only the parent reaches the unlock, and
// it carries on as before. GL mode just records the mode.
void pfuInitInput(pfPipeWindow *pw, int mode)
{
    if (devInput) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfuInitInput() Input already initialized. Returning...");
        return;
    }
    if (!pw) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfuInitInput() Null pfPipeWindow.");
        return;
    }
    InitpfuDeviceInputPool();
    pfuDeviceInput *di = devInput;
    if (!di || pfDPoolLock(di) <= 0)
        return;
    storeWord(&di->pwin, pw);
    di->pipe = pfGetPWinPipe(pw);
    storeWord(&di->xWindow, static_cast<unsigned long>(pfGetPWinWSWindow(pw)));
    di->reserved = -1;
    switch (mode) {
    case PFUINPUT_X: {
        di->mode = PFUINPUT_X;
        pid_t pid = plForkChild();
        if (pid < 0)
            pfNotify(PFNFY_FATAL, PFNFY_SYSERR, "pfuInitInput() Fork failed.");
        else if (pid == 0)
            runInputProcess();
        break;
    }
    case PFUINPUT_GL: di->mode = PFUINPUT_GL; break;
    default: pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfuInitInput() Unknown mode %d", mode); break;
    }
    pfDPoolUnlock(di);
}

void pfuInputHandler(pfuEventHandlerFuncType handler, int mask)
{
    InitpfuDeviceInputPool();
    if (!devInput)
        return;
    // The input process loads both words at the start of each batch, so a change takes effect on
    // the next batch.
    storeWord(&devInput->handlerMask, mask);
    storeWord(&devInput->handler, handler);
}

void pfuExitInput(void)
{
    // The input process sees the flag only after the next X event wakes it.
    if (devInput)
        storeWord(&devInput->exitFlag, 1);
}

// Collection happens in the input process; this call only warns when running in GL mode.
void pfuCollectInput(void)
{
    InitpfuDeviceInputPool();
    if (devInput && devInput->mode == PFUINPUT_GL)
        pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "pfuCollectInput: running OpenGL - must use X input.");
}

void pfuGetMouse(pfuMouse *mouse)
{
    InitpfuDeviceInputPool();
    if (!mouse || !devInput || !devInput->mouse)
        return;
    if (pfDPoolLock(devInput->mouse) <= 0)
        return;
    *mouse = *devInput->mouse;
    pfDPoolUnlock(devInput->mouse);
}

// A caller stamp at or above the queue's frame, both nonzero, means that batch was already read,
// so only numDevs is zeroed. For example, stamps 7 and 7 give nothing, while queue frame 8 copies
// the stream and stamps it 8. eventsRead then lets the next batch clear the stream.
void pfuGetEvents(pfuEventStream *events)
{
    InitpfuDeviceInputPool();
    if (!events || !devInput || !devInput->queue)
        return;
    pfuEventQueue *q = devInput->queue;
    if (pfDPoolLock(q) <= 0)
        return;
    const int qFrame = pfuGetEventQFrame(q);
    const int mine = events->frameStamp;
    if (mine >= qFrame && mine != 0 && qFrame != 0) {
        events->numDevs = 0;
    } else if (q->curStream) {
        // What pfuGetEventQEvents copies, under the lock this read already
        // holds, so that the flag goes up together with the copy.
        *events = *q->curStream;
        events->frameStamp = qFrame;
        devInput->eventsRead = 1;
    }
    pfDPoolUnlock(q);
}

// Maps the pointer to -1 to 1 across the channel. For example, with origin (0,0), size 640 by 480
// and pointer (480,360), cx is 320 and cy 240, so xchan = 2 * 160 / 640 = 0.5 and ychan = 0.5, and
// the result is 1. Outside the channel the result is 0, though xchan and ychan are still written.
int pfuMapMouseToChan(pfuMouse *mouse, pfChannel *chan)
{
    if (!mouse || !chan)
        return 0;
    int x0 = 0, y0 = 0, w = 0, h = 0;
    pfGetChanOrigin(chan, &x0, &y0);
    pfGetChanSize(chan, &w, &h);
    // A channel of no size has no coordinates.
    if (w <= 0 || h <= 0)
        return 0;
    const int cx = static_cast<int>(static_cast<float>(x0) + static_cast<float>(w) / 2.0f);
    const int cy = static_cast<int>(static_cast<float>(y0) + static_cast<float>(h) / 2.0f);
    mouse->xchan = 2.0f * static_cast<float>(mouse->posX - cx) / static_cast<float>(w);
    mouse->ychan = 2.0f * static_cast<float>(mouse->posY - cy) / static_cast<float>(h);
    return mouse->xchan >= -1.0f && mouse->xchan <= 1.0f && mouse->ychan >= -1.0f && mouse->ychan <= 1.0f;
}
