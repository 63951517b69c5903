/*
 * Implements pfPipeWindow, an updatable object that ties a pfWindow record to a pipe, its channels
 * and a request protocol between the application and the drawing side. Setters change the window
 * record and queue an update code, and pf_applyUpdate copies the matching fields into the other
 * buffer copies. When cull or draw is forked and the caller is the application process, open,
 * close and closeGL become requests stamped with the pipe's frame; pf_updateOpenStatus carries
 * them out and records the frame it finished in. On the way back, pf_fillUpstreamBuffer copies the
 * window record and state words into the shared upstream record under that record's lock, and
 * pf_updateWindow merges them on the application side and then refreshes the X window ids and
 * geometry. The upstream record, openStatus and requestDone are shared by every copy and freed
 * when the copy count reaches 0.
 */
#include "pwin.h"

#include "arena.h"
#include "arenas.h"
#include "buffer.h"
#include "channel.h"
#include "lock.h"
#include "notify.h"
#include "pfframe.h"
#include "pipe.h"
#include "process.h"
#include "procstate.h"
#include "stagecells.h"
#include "type.h"
#include "window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <new>
#include <unistd.h>

// The process's connection when it has one (window library).
Display *_pfCurWSConnectionIfAny(void);

pfType *pfPipeWindow::classType;

namespace {
// Allocates one int from pfStruct memory and constructs it with v. It returns null if the
// allocation fails, which is why openStatus and requestDone are checked before use.
int *sharedInt(int v)
{
    void *mem = pfStruct::malloc(sizeof(int));
    return mem ? new (mem) int(v) : nullptr;
}

pfWindow *newWindow(void)
{
    return new (_pfSharedArena) pfWindow;
}

// The atoms are interned once per process.
Atom wmProtocols, wmDelete;
} // namespace

// The default configuration function, which opens the window. Both constructors install it, and
// nb_setConfigFunc restores it when given null.
void _pfDefaultPWinConfig(pfPipeWindow *pw)
{
    if (pw)
        pw->pf_openWin();
}

// Registers the type once, after pfUpdatable and pfWindow, because the new type names
// pfWindow::classType as its parent. Later calls return at once.
void pfPipeWindow::init(void)
{
    if (classType)
        return;
    pfUpdatable::init();
    pfWindow::init();
    classType = new pfType(pfWindow::classType, "pfPipeWindow");
}

pfPipeWindow *pfPipeWindow::create(pfPipe *pipe)
{
    if (!pipe) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfNewPWin() NULL pfPipe*.");
        return nullptr;
    }
    return new pfPipeWindow(pipe);
}

// The public constructor builds the object in the current buffer and enters it in that buffer's
// copy list with the add flag set.
pfPipeWindow::pfPipeWindow(pfPipe *pipe) : pfPipeWindow(_pfCurrentBuffer, pipe)
{
    if (_pfCurrentBuffer)
        _pfCurrentBuffer->pf_updateList(&_pfCurrentBuffer->copyList, this, 1);
}

// Fields start empty: pipe index and pipe id -1, size -1, request 0 with requestFrame -1.
// pf_construct then fills them from the window record and the pipe.
pfPipeWindow::pfPipeWindow(pfBuffer *buf, pfPipe *pipe)
    : pfUpdatable(buf), pipeIndex(-1), winType(0), share(0), changes(0), width(-1), height(-1), mpMode(0),
      openStatus(nullptr), requestDone(nullptr), request(0), requestFrame(-1), open(0), xWindow(0),
      watchedWindow(0), window(nullptr), pipeId(-1), chans(1), attached(nullptr), attachedWin(nullptr),
      upstream(nullptr), configFunc(_pfDefaultPWinConfig), stamp(0)
{
    type = classType;
    pf_construct(pipe);
}

void pfPipeWindow::pf_construct(pfPipe *pipe)
{
    // Width, height and window type start from the new window record's own values.
    window = newWindow();
    if (window) {
        width = window->width;
        height = window->height;
        winType = window->getWinType();
    }
    if (!pipe)
        return;
    pipeId = pipe->getId();
    // Set from the pipe's place in the pipe list, which no call would.
    if (_pfPipeList)
        for (int i = 0; i < _pfPipeList->count; i++) {
            pfPipe *p = _pfPipeList->array[i];
            // A later match overwrites an earlier one, so the last list entry with this id gives
            // the index.
            if (p && p->getId() == pipeId)
                pipeIndex = i;
        }
    // Only a pipe with a screen of 0 or more passes it on; a negative screen leaves the window's
    // screen as it is.
    if (window && pipe->getScreen() >= 0)
        window->setScreen(pipe->getScreen());
    // The multiprocess mode is captured here. deferred() and the upstream exchange read this
    // stored value, not the current setting.
    mpMode = pfGetMultiprocess();
    // The upstream record is made once and shared by every copy of this window. It gets its own
    // lock and window record, unused slots set to -1 and a copy count of 1, which the cloning
    // constructor raises and the destructor lowers.
    void *mem = pfStruct::malloc(sizeof(pfPWinUpstream));
    if (mem) {
        upstream = new (mem) pfPWinUpstream{};
        upstream->lock = plNewLock(_pfSemaArena);
        upstream->window = newWindow();
        for (int &u : upstream->unused)
            u = -1;
        upstream->copies = 1;
    }
    // These status cells are shared by all copies. The window starts closed and requestDone starts
    // at -1, so any request stamped with frame 0 or later is pending.
    openStatus = sharedInt(PFPWIN_CLOSED);
    requestDone = sharedInt(-1);
    pipe->pf_addPWin(this);
}

// Buffer clone. It shares openStatus, requestDone, upstream and configFunc with other, takes a
// fresh window record, and copies other's window state through pf_copyPRParams with the full mask
// (-1).
pfPipeWindow::pfPipeWindow(const pfPipeWindow *other, pfBuffer *buf)
    : pfUpdatable(other, buf), pipeIndex(other->pipeIndex), winType(0), share(other->share),
      changes(other->changes), width(-1), height(-1), mpMode(other->mpMode), openStatus(other->openStatus),
      requestDone(other->requestDone), request(other->request), requestFrame(other->requestFrame), open(0),
      xWindow(0), watchedWindow(0), window(newWindow()), pipeId(other->pipeId), chans(1), attached(nullptr),
      attachedWin(nullptr), upstream(other->upstream), configFunc(other->configFunc), stamp(other->stamp)
{
    type = classType;
    chans = other->chans;
    // The count is changed atomically because copies in other buffers share this record and change
    // the same count.
    if (upstream)
        __atomic_add_fetch(&upstream->copies, 1, __ATOMIC_ACQ_REL);
    pf_copyPRParams(other, -1);
}

pfPipeWindow::~pfPipeWindow()
{
    if (window)
        pfMemory::checkDelete(window);
    window = nullptr;
    // The shared parts go with the last copy.
    if (upstream && __atomic_sub_fetch(&upstream->copies, 1, __ATOMIC_ACQ_REL) == 0) {
        if (upstream->window)
            pfMemory::checkDelete(upstream->window);
        plFreeLock(_pfSemaArena, upstream->lock);
        pfStruct::free(upstream);
        pfStruct::free(openStatus);
        pfStruct::free(requestDone);
    }
}

// Returns 0 while references remain. Otherwise it hands the object to pf_deferDestroy and returns
// 1.
int pfPipeWindow::checkDelete(void)
{
    if (getRef() > 0)
        return 0;
    pf_deferDestroy(false);
    return 1;
}

pfUpdatable *pfPipeWindow::pf_bufferClone(pfBuffer *buf)
{
    return new pfPipeWindow(this, buf);
}

int pfPipeWindow::pf_updateBufferList(pfBuffer *buf, int add)
{
    // A null buffer gives 0 and touches no list.
    return buf ? buf->pf_updateList(&buf->copyList, this, add) : 0;
}

void pfPipeWindow::pf_copy(const pfUpdatable *s)
{
    // A full copy from another buffer's copy: the request fields and shared pointers are copied,
    // then pf_mpCopy with force 1 copies the window state whatever the stamps say.
    const pfPipeWindow *o = static_cast<const pfPipeWindow *>(s);
    if (o == this)
        return;
    changes = o->changes;
    pipeId = o->pipeId;
    chans = o->chans;
    configFunc = o->configFunc;
    upstream = o->upstream;
    request = o->request;
    requestFrame = o->requestFrame;
    mpMode = o->mpMode;
    pf_mpCopy(o, 1);
}

void pfPipeWindow::pf_applyUpdate(const pfUpdatable *s, int code)
{
    // Applies one update code, and each code carries only its own fields. UpdRequest moves
    // configFunc, request and requestFrame together so a request never arrives without its stamp.
    // UpdWindow forces the window state across. Unknown codes go to the base class.
    const pfPipeWindow *o = static_cast<const pfPipeWindow *>(s);
    if (o == this)
        return;
    switch (code) {
    case UpdChans:
        chans = o->chans;
        break;
    case UpdRequest:
        configFunc = o->configFunc;
        request = o->request;
        requestFrame = o->requestFrame;
        break;
    case UpdChanges:
        changes = o->changes;
        break;
    case UpdWindow:
        pf_mpCopy(o, 1);
        changes = o->changes;
        break;
    default:
        pfUpdatable::pf_applyUpdate(o, code);
    }
}

// ------------------------------------------------------------------ helpers

pfPipe *pfPipeWindow::pipeCopy(void) const
{
    // Looks up the pipe's copy in the current buffer first, then in the application buffer. A
    // window without a pipe (pipeId < 0) has none.
    if (pipeId < 0)
        return nullptr;
    pfUpdatable *p = _pfCurrentBuffer ? _pfCurrentBuffer->pf_getCopy(pipeId) : nullptr;
    if (!p && _pfAppBuffer)
        p = _pfAppBuffer->pf_getCopy(pipeId);
    return static_cast<pfPipe *>(p);
}

int pfPipeWindow::pipeFrame(void) const
{
    // The frame number of the pipe copy, or 0 when there is none. It stamps requests and upstream
    // records.
    pfPipe *p = pipeCopy();
    return p ? p->pf_getFrameCount() : 0;
}

bool pfPipeWindow::deferred(void) const
{
    // True only in the application process when cull or draw is forked; there, window operations
    // become requests. For example, mode 6 has both fork bits and defers, while mode 0 has neither
    // and acts at once.
    return _pfSelfPid() == _pfAppPID && (mpMode & (PFMP_FORK_CULL | PFMP_FORK_DRAW));
}

void pfPipeWindow::recalcChans(void)
{
    // Empty slots are skipped, and each channel recomputes its frustum for the new size.
    for (int i = 0; i < chans.count; i++)
        if (pfChannel *c = chans.get(i))
            c->pf_calcFrust();
}

void pfPipeWindow::getSize(int *w, int *h) const
{
    if (w)
        *w = width;
    if (h)
        *h = height;
}

int pfPipeWindow::isOpen(void) const
{
    return window && window->isOpen() ? 1 : 0;
}

// ----------------------------------------------------------------- settings

void pfPipeWindow::nb_setName(const char *n)
{
    window->setName(n);
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::nb_setMode(int m, int v)
{
    window->setMode(m, v);
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::nb_setWinType(unsigned int t)
{
    // Only bits 0x200 and 0x10000 of the requested type are kept in winType. Bit 0x200 decides
    // whether X calls are made. Bit 0x10000 makes pf_openWin have the pipe's first window attach
    // this one.
    winType |= t & (0x200 | 0x10000);
    window->setWinType(t);
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::nb_setAspect(int x, int y)
{
    window->setAspect(x, y);
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::nb_setOriginSize(int x, int y, int w, int h)
{
    int ox, oy, ow, oh;
    window->getOrigin(&ox, &oy);
    window->getSize(&ow, &oh);
    // Nothing happens when neither size nor origin changes. Only a size change stores width and
    // height, and only when both are positive are the channel frusta recomputed; for example, 0 x
    // 480 is stored but recomputes nothing.
    bool sizeChanged = w != ow || h != oh;
    if (!sizeChanged && x == ox && y == oy)
        return;
    if (sizeChanged) {
        width = w;
        height = h;
    }
    window->setOriginSize(x, y, w, h);
    if (sizeChanged && w > 0 && h > 0)
        recalcChans();
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::nb_setOrigin(int x, int y)
{
    int ox, oy;
    window->getOrigin(&ox, &oy);
    if (x == ox && y == oy)
        return;
    window->setOrigin(x, y);
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::nb_setSize(int w, int h)
{
    int ow, oh;
    window->getSize(&ow, &oh);
    // The same rules as nb_setOriginSize apply: an unchanged size is ignored, and a size with a
    // dimension of 0 or less is stored without recomputing channels.
    if (w == ow && h == oh)
        return;
    width = w;
    height = h;
    window->setSize(w, h);
    if (w > 0 && h > 0)
        recalcChans();
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::nb_setFullScreen(void)
{
    window->setFullScreen();
    // The full-screen size is read back from the record. Bit 0x100 asks pf_updateWindow to re-read
    // origin and size from the server once the window is open.
    window->getSize(&width, &height);
    changes |= 0x100;
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::nb_setOverlayWin(pfWindow *w)
{
    window->setOverlayWin(w);
    // Only change bit 8 is recorded here. That bit lies within 0xff, so the state words go
    // upstream and pf_updateWindow queues UpdWindow.
    changes |= 8;
}

void pfPipeWindow::nb_setStatsWin(pfWindow *w)
{
    window->setStatsWin(w);
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::nb_setScreen(int s)
{
    window->setScreen(s);
}

void pfPipeWindow::nb_setShare(unsigned int mask)
{
    share = mask;
    window->setShare(mask);
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::nb_setWSWindow(Display *dpy, Window w)
{
    window->setWSWindow(dpy, w);
    xWindow = w;
    // Change bit 1 makes pf_initWindowIds re-read the X window id and start watching the new
    // window.
    changes |= 1;
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::nb_setWSDrawable(Display *dpy, Window w)
{
    window->setWSDrawable(dpy, w);
    changes |= 2;
}

void pfPipeWindow::nb_setFBConfigData(void *data)
{
    window->setFBConfigData(static_cast<const int *>(data));
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::nb_setFBConfigAttrs(int *attrs)
{
    window->setFBConfigAttrs(attrs);
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::nb_setFBConfig(XVisualInfo *vis)
{
    window->setFBConfig(vis);
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::nb_setIndex(int i)
{
    window->setIndex(i);
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::nb_setGLCxt(GLXContext gc)
{
    window->setGLCxt(gc);
    changes |= 4;
}

void pfPipeWindow::nb_setWinList(pfList *list)
{
    window->setWinList(list);
}

XVisualInfo *pfPipeWindow::nb_chooseFBConfig(Display *dpy, int scr, int *attrs)
{
    XVisualInfo *v = window->chooseFBConfig(dpy, scr, attrs);
    pf_addUpdate(UpdWindow);
    return v;
}

int pfPipeWindow::nb_attach(pfWindow *w)
{
    pf_attach(w);
    return 0;
}

void pfPipeWindow::nb_setConfigFunc(pfPWinFuncType fn)
{
    // The function travels with the request fields under UpdRequest, so a pending configure
    // request and its function reach other copies together.
    configFunc = fn ? fn : _pfDefaultPWinConfig;
    pf_addUpdate(UpdRequest);
}

void pfPipeWindow::pf_attach(pfWindow *w)
{
    // A plain pfWindow is used as it is. Anything else is taken as a pipe window, mapped to its
    // copy in the current buffer, and that copy's window record is attached. Bit 0x10000 is set in
    // every case, even for null.
    attached = w;
    if (w && w->getType() == pfWindow::classType) {
        attachedWin = w;
    } else if (w) {
        pfUpdatable *copy = _pfCurrentBuffer ? _pfCurrentBuffer->pf_indexUpdatable(reinterpret_cast<pfUpdatable *>(w))
                                             : reinterpret_cast<pfUpdatable *>(w);
        attachedWin = copy ? static_cast<pfPipeWindow *>(copy)->window : nullptr;
    } else {
        attachedWin = nullptr;
    }
    winType |= 0x10000;
    if (attachedWin)
        window->attach(attachedWin);
}

// ----------------------------------------------------------------- requests

int pfPipeWindow::pf_request(int code)
{
    // Repeating the pending request does nothing and returns 0. Otherwise the request is stamped
    // with the pipe's current frame; for example, a request stamped at frame 12 runs while
    // requestDone holds 11 or less. An open also calls pf_initScreenApp on the pipe copy.
    if (code == request)
        return 0;
    request = code;
    requestFrame = pipeFrame();
    if (code == PFPWIN_REQ_OPEN)
        if (pfPipe *p = pipeCopy())
            p->pf_initScreenApp();
    pf_addUpdate(UpdRequest);
    return 1;
}

void pfPipeWindow::nb_config(void)
{
    pf_request(PFPWIN_REQ_CONFIG);
}

void pfPipeWindow::nb_open(void)
{
    if (deferred())
        pf_request(PFPWIN_REQ_OPEN);
    else
        pf_openWin();
}

void pfPipeWindow::nb_close(void)
{
    // The application copy forgets the window before the close, so it stops watching it and reads
    // it as closed at once, whether the close is deferred or immediate.
    pf_closeEvent();
    if (deferred())
        pf_request(PFPWIN_REQ_CLOSE);
    else
        pf_closeWin();
}

void pfPipeWindow::nb_closeGL(void)
{
    if (deferred())
        pf_request(PFPWIN_REQ_CLOSEGL);
    else
        pf_closeWinGL();
}

// ----------------------------------------------------------------- channels

pfPipe *pfPipeWindow::nb_getPipe(void) const
{
    if (pipeId < 0)
        return nullptr;
    // Unlike pipeCopy, this searches the application buffer first and the current buffer second.
    pfUpdatable *p = _pfAppBuffer ? _pfAppBuffer->pf_getCopy(pipeId) : nullptr;
    if (!p && _pfCurrentBuffer)
        p = _pfCurrentBuffer->pf_getCopy(pipeId);
    return static_cast<pfPipe *>(p);
}

pfChannel *pfPipeWindow::nb_getChan(int i) const
{
    if (i < 0 || i >= chans.count) {
        // An out-of-range index warns with the valid range and returns null; three channels give
        // the range 0,2.
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetPipeWinChan() index %ld out of range %ld,%ld.\n", static_cast<long>(i),
                 0L, static_cast<long>(chans.count - 1));
        return nullptr;
    }
    return chans.get(i);
}

int pfPipeWindow::pf_getChanRef(int i) const
{
    // Returns the stored entry, or 0 when out of range, without the warning nb_getChan gives.
    return (i >= 0 && i < chans.count) ? chans.array[i] : 0;
}

int pfPipeWindow::nb_getChanIndex(pfChannel *chan) const
{
    // The channel is mapped to its copy in the current buffer before the search. A null channel
    // gives -1.
    pfUpdatable *c = (chan && _pfCurrentBuffer) ? _pfCurrentBuffer->pf_indexUpdatable(chan) : chan;
    return c ? chans.search(static_cast<pfChannel *>(c)) : -1;
}

namespace {
pfChannel *chanCopy(pfChannel *chan)
{
    // Maps a channel to its copy in the current buffer, or returns it unchanged when there is no
    // current buffer.
    if (!chan)
        return nullptr;
    pfUpdatable *c = _pfCurrentBuffer ? _pfCurrentBuffer->pf_indexUpdatable(chan) : chan;
    return static_cast<pfChannel *>(c);
}
} // namespace

void pfPipeWindow::pf_addChan(pfChannel *c)
{
    // Refuses, with a warning, a channel whose pipe differs from this window's. Otherwise it
    // appends the channel and queues UpdChans.
    if (c->getPipeId() != pipeId) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfAddPipeWinChan - pfPipes of pfPipeWin and pfChannel do not match.");
        return;
    }
    chans.append(c);
    pf_addUpdate(UpdChans);
}

void pfPipeWindow::nb_addChan(pfChannel *chan)
{
    pfChannel *c = chanCopy(chan);
    if (!c)
        return;
    if (c->getPipeId() != pipeId) {
        // Checked first, so a refused channel stays where it was.
        pf_addChan(c);
        return;
    }
    // The channel is pointed at this window before it joins the list.
    c->pf_setPWin(this);
    pf_addChan(c);
}

void pfPipeWindow::nb_insertChan(int i, pfChannel *chan)
{
    pfChannel *c = chanCopy(chan);
    if (!c)
        return;
    if (c->getPipeId() != pipeId) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfAddPWinChan() pfPipes of pfPipeWin and pfChannel do not match.");
        return;
    }
    c->pf_setPWin(this);
    // A channel already in the list stays where it is, but UpdChans is still queued. For example,
    // index 5 with three channels appends at position 3.
    if (chans.search(c) < 0) {
        // Beyond the end is taken as the end.
        if (i < 0 || i >= chans.count)
            chans.append(c);
        else
            chans.insert(i, c);
    }
    pf_addUpdate(UpdChans);
}

void pfPipeWindow::pf_dropChan(pfChannel *c)
{
    if (chans.remove(c))
        pf_addUpdate(UpdChans);
}

int pfPipeWindow::nb_removeChan(pfChannel *chan)
{
    // The channel is detached and UpdChans is queued even if it was not in the list. The return
    // value is what chans.remove reports, or 0 for a null channel.
    pfChannel *c = chanCopy(chan);
    if (c)
        c->pf_setPWin(nullptr);
    int r = c ? chans.remove(c) : 0;
    pf_addUpdate(UpdChans);
    return r;
}

int pfPipeWindow::nb_moveChan(int i, pfChannel *chan)
{
    pfChannel *c = chanCopy(chan);
    if (!c)
        return -1;
    if (c->getPipeId() != pipeId) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfAddPWinChan() pfPipes of pfPipeWin and pfChannel do not match.");
        return -1;
    }
    // A negative result means nothing moved, so no update is queued.
    int r = chans.move(i, c);
    if (r >= 0)
        pf_addUpdate(UpdChans);
    return r;
}

// ---------------------------------------------------------------- draw side

void pfPipeWindow::pf_updateOpenStatus(void)
{
    // Runs a request only while requestDone is behind requestFrame. After it runs, request returns
    // to 0 and requestDone takes the pipe frame, so it runs once. Before any request, both hold -1
    // and nothing runs. Unknown codes, including 0, change neither.
    if (!requestDone || *requestDone >= requestFrame)
        return;
    switch (request) {
    case PFPWIN_REQ_OPEN:
        pf_openWin();
        break;
    case PFPWIN_REQ_CONFIG:
        pf_callConfigFunc();
        break;
    case PFPWIN_REQ_CLOSE:
        pf_closeWin();
        break;
    case PFPWIN_REQ_CLOSEGL:
        pf_closeWinGL();
        break;
    default:
        return;
    }
    request = 0;
    int f = pipeFrame();
    *requestDone = f < 0 ? 0 : f;
}

void pfPipeWindow::pf_callConfigFunc(void)
{
    if (!configFunc)
        return;
    // The window is selected before the function runs when it is open. Afterwards, a window with
    // bit 0x200 flushes X, preferring this process's own connection.
    if (window->isOpen())
        window->select();
    configFunc(this);
    if (winType & 0x200) {
        Display *dpy = _pfCurWSConnectionIfAny();
        if (!dpy)
            dpy = pfGetCurWSConnection();
        if (dpy)
            XFlush(dpy);
    }
    // Every state bit is marked so the state words go upstream.
    changes |= 0xff;
}

void pfPipeWindow::pf_openWin(void)
{
    // An open window is left alone. With two or more pipes and no screen on either the pipe or the
    // window, the pipe takes its id as its screen (pipe 1 opens on screen 1), and the window
    // inherits the pipe's screen.
    if (getOpenStatus() == PFPWIN_OPEN)
        return;
    pfPipe *p = pipeCopy();
    pfPipeWindow *first = p ? p->getPWin(0) : nullptr;
    if (p && p->getScreen() < 0 && window->getScreen() < 0 && pfGetMultipipe() >= 2)
        p->nb_setScreen(p->getId());
    if (p && p->getScreen() >= 0 && window->getScreen() < 0)
        window->setScreen(p->getScreen());
    // A window with type bit 0x10000 that is not the pipe's first is attached by that first
    // window.
    if (first && first != this && (winType & 0x10000))
        first->pf_attach(reinterpret_cast<pfWindow *>(this));
    window->open();
    open = window->isOpen() ? 1 : 0;
    // Graphics are initialised only when the window actually opened.
    if (open)
        pfInitGfx();
    if (p)
        p->pf_addOpenPWin(this);
    if (openStatus)
        *openStatus = PFPWIN_OPEN;
    // Type, X window id and size are read back from the opened record, and every state bit is
    // marked for the upstream exchange.
    winType = window->getWinType();
    xWindow = window->getWSWindow();
    window->getSize(&width, &height);
    changes |= 0xff;
}

void pfPipeWindow::pf_closeWin(void)
{
    if (getOpenStatus() == PFPWIN_CLOSED)
        return;
    window->close();
    open = 0;
    // A size of -1 marks a closed window, as in the constructor.
    width = height = -1;
    if (openStatus)
        *openStatus = PFPWIN_CLOSED;
    changes |= 0xff;
}

void pfPipeWindow::pf_closeWinGL(void)
{
    // A closed or GL-closed window is left as it is. Closing GL changes neither the open flag nor
    // the size.
    int s = getOpenStatus();
    if (s == PFPWIN_CLOSED || s == PFPWIN_GLCLOSED)
        return;
    window->closeGL();
    if (openStatus)
        *openStatus = PFPWIN_GLCLOSED;
    changes |= 0xff;
}

void pfPipeWindow::pf_copyPRParams(const pfPipeWindow *o, int mask)
{
    // Mask -1 copies every state field and the whole record. Any other mask copies fields by bit:
    // 4 the X window, 4 or 8 the watched window, 0x40 the type, 0x80 share, 0x100 the attachment,
    // 0x800 the size from the source record. It then passes the mask to pr_copyModified, clearing
    // this record's modified bits before and the source's after.
    if (mask == -1) {
        xWindow = o->xWindow;
        winType = o->winType;
        share = o->share;
        attached = o->attached;
        attachedWin = o->attachedWin;
        open = o->open;
        watchedWindow = o->watchedWindow;
        width = o->width;
        height = o->height;
        if (window && o->window)
            window->copy(o->window);
        return;
    }
    uint32_t m = static_cast<uint32_t>(mask);
    window->modified = 0;
    if (m & 4)
        xWindow = o->xWindow;
    if (m & 0xc)
        watchedWindow = o->watchedWindow;
    if (m & 0x40)
        winType = o->winType;
    if (m & 0x80)
        share = o->share;
    if (m & 0x100) {
        attached = o->attached;
        attachedWin = o->attachedWin;
    }
    if (m & 0x800)
        o->window->getSize(&width, &height);
    window->pr_copyModified(o->window, m);
    o->window->modified = 0;
}

void pfPipeWindow::pf_mpCopy(const pfPipeWindow *o, int force)
{
    // Unless forced, a copy with a non-zero stamp no older than the source's keeps its state:
    // stamps 7 against 5 skip, and 0 against anything copies. After the full copy, this record
    // keeps the source's modified bits.
    if (!force && stamp != 0 && stamp >= o->stamp)
        return;
    stamp = o->stamp;
    setUserData(o->getUserData());
    pf_copyPRParams(o, -1);
    if (window && o->window)
        window->modified = o->window->modified;
}

void pfPipeWindow::pf_mpDrawCopy(const pfPipeWindow *o)
{
    // An unstamped copy or a newer source gives a full copy. Otherwise only the fields named by
    // the source record's modified bits are taken, and pf_copyPRParams clears those bits. User
    // data is always copied.
    if (stamp == 0 || stamp < o->stamp) {
        stamp = o->stamp;
        setUserData(o->getUserData());
        pf_copyPRParams(o, -1);
    } else {
        setUserData(o->getUserData());
        pf_copyPRParams(o, static_cast<int>(o->window->modified));
    }
}

void pfPipeWindow::pf_fillUpstreamBuffer(void)
{
    open = window->isOpen() ? 1 : 0;
    // Works only with cull or draw forked and a shared record. If the lock is not taken, nothing
    // is sent and the changes stay for the next call.
    if (!(mpMode & (PFMP_FORK_CULL | PFMP_FORK_DRAW)) || !upstream)
        return;
    if (!_pfSetLock(upstream->lock))
        return;
    if (window->modified) {
        // Modified fields travel with the pipe frame as their stamp, and their bits are ORed into
        // the record's bits before being cleared here.
        stamp = upstream->stamp = pipeFrame();
        uint32_t m = window->modified;
        upstream->window->copy(window);
        upstream->window->modified |= m;
        window->modified = 0;
    }
    // The state words travel whenever they changed, with or without
    // window fields: a close changes no field but must be seen.
    if (changes & 0xff) {
        upstream->type = winType;
        upstream->share = share;
        upstream->attached = attached;
        upstream->attachedWin = attachedWin;
        upstream->open = open;
    }
    // The draw side may fill several frames before the application takes
    // the record: changes not yet taken add up instead of being lost.
    uint32_t pending = upstream->changes >= 0 ? static_cast<uint32_t>(upstream->changes) : 0u;
    // A record already taken (-1) counts as 0. For example, an untaken 0x100 plus a new 0x01 gives
    // 0x101.
    upstream->changes = static_cast<int32_t>(pending | changes);
    _pfUnsetLock(upstream->lock);
    changes = 0;
}

// --------------------------------------------------------- application side

void pfPipeWindow::pf_updateWindow(void)
{
    uint32_t m = 0;
    // A waiting record (changes of 0 or more) is merged under the lock and then marked taken with
    // -1.
    if ((mpMode & (PFMP_FORK_CULL | PFMP_FORK_DRAW)) && upstream && _pfSetLock(upstream->lock)) {
        // A report made before the drawing process carried out a close
        // asked for here still shows the window open: its window record
        // and state words are passed over (the close itself is reported
        // with a stamp at or after the request's frame).
        const bool beforeClose = request == PFPWIN_REQ_CLOSE && upstream->stamp < requestFrame;
        if (upstream->changes >= 0 && beforeClose) {
            changes |= static_cast<uint32_t>(upstream->changes);
            upstream->changes = -1;
        } else if (upstream->changes >= 0) {
            uint32_t c = static_cast<uint32_t>(upstream->changes);
            changes |= c;
            m = upstream->window->modified;
            // The record's state words are news only when the record says
            // so; a window the application saw destroyed must not be taken
            // back from a report made before the draw side closed it.
            if (c & 0xff) {
                winType = upstream->type;
                share = upstream->share;
                attached = upstream->attached;
                attachedWin = upstream->attachedWin;
                open = upstream->open;
            }
            if (m)
                upstream->window->modified = 0;
            // A newer upstream stamp brings the whole record across; otherwise only its modified
            // fields come.
            if (stamp < upstream->stamp) {
                window->copy(upstream->window);
                stamp = upstream->stamp;
            } else if (m) {
                window->pr_copyModified(upstream->window, m);
                upstream->window->modified = 0;
            }
            upstream->changes = -1;
            // This copy's record then carries exactly the bits taken from upstream, or 0 when
            // there were none.
            window->modified = m;
        }
        _pfUnsetLock(upstream->lock);
    }
    // Bits within 0xff queue UpdWindow even for a closed window. Only an open window goes on to
    // refresh its X ids (0xff) and its origin and size (0x100).
    if (changes & 0xff)
        pf_addUpdate(UpdWindow);
    if (!open)
        return;
    if (changes & 0xff)
        pf_initWindowIds();
    if (changes & 0x100)
        pf_updateWindowOriginSize();
    // Modified bits left on the record restamp this copy with the pipe frame.
    if (window->modified)
        stamp = pipeFrame();
}

void pfPipeWindow::pf_closeEvent(void)
{
    // Clearing the watched window makes pf_initWindowIds treat the next X window as new and watch
    // it afresh.
    watchedWindow = 0;
    xWindow = 0;
    width = height = -1;
    open = 0;
    changes |= 0xff;
    // This copy's window record reads closed too: every copy refreshed
    // from it (the cull and draw copies of the forked modes, the one
    // buffer of the overlapped mode) would otherwise take the window back
    // as open after the drawing process has closed it. Only the status
    // changes; the drawing process closes the window itself.
    if (window)
        window->mode &= ~static_cast<uint32_t>(PFWIN_STATUS_OPEN | PFWIN_STATUS_GLCLOSED);
}

void pfPipeWindow::pf_initWindowIds(void)
{
    // Acts only with change bit 1, an X window and type bit 0x200. Without a connection it reports
    // a fatal error and leaves the bits set. A new X window replaces the watched one: the old one
    // is unmapped, and the new one is given the delete-window protocol and structure events, then
    // mapped.
    if (changes & 1)
        xWindow = window->getWSWindow();
    if (!xWindow || !(winType & 0x200) || !(changes & 1))
        return;
    Display *dpy = _pfCurWSConnectionIfAny();
    if (!dpy) {
        pfNotify(PFNFY_FATAL, PFNFY_RESOURCE, "Pipe %d can't open App display\n", getId());
        return;
    }
    if (xWindow != watchedWindow) {
        if (watchedWindow)
            XUnmapWindow(dpy, watchedWindow);
        watchedWindow = xWindow;
        // A fresh server with no window manager may not know the atoms
        // yet, so they are made when missing.
        if (!wmDelete) {
            wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
            wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        }
        XSetWMProtocols(dpy, watchedWindow, &wmDelete, 1);
        XSelectInput(dpy, watchedWindow, StructureNotifyMask);
        XMapWindow(dpy, watchedWindow);
        XFlush(dpy);
    }
    // The state bits are cleared and 0x100 is set so that the origin and size are re-read; for
    // example, 0x1 becomes 0x100.
    changes = (changes & ~0xffu) | 0x100;
    pf_addUpdate(UpdWindow);
}

void pfPipeWindow::pf_updateWindowOriginSize(void)
{
    Display *dpy = _pfCurWSConnectionIfAny();
    if (watchedWindow && dpy) {
        // Geometry comes from the X window when size tracking is on, otherwise from the selected
        // drawable, falling back to the X window. Bit 0x100 is cleared even when no geometry was
        // read.
        Window target = window->getMode(PFWIN_MODE_TRACK_SIZE) ? xWindow : window->getSelect()->getWSDrawable();
        if (!target)
            target = xWindow;
        Window root;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, bw = 0, depth = 0;
        if (XGetGeometry(dpy, target, &root, &x, &y, &w, &h, &bw, &depth))
            pf_matchWinOriginSize(x, y, static_cast<int>(w), static_cast<int>(h));
    }
    changes &= ~0x100u;
}

void pfPipeWindow::pf_matchWinOriginSize(int x, int y, int w, int h)
{
    int ow, oh, ox, oy;
    window->getSize(&ow, &oh);
    window->getOrigin(&ox, &oy);
    // A pending 0x100, or a size that differs from the record or from width and height, stores the
    // new size and recomputes channels if it is positive. With a record of 640x480 and a server
    // size of 800x600, the size is stored, the frusta are recomputed, the record is matched and
    // UpdWindow is queued. A move of the origin alone also matches the record but leaves the
    // channels as they are.
    bool changed = (changes & 0x100) || w != ow || h != oh;
    if (changed || w != width || h != height) {
        width = w;
        height = h;
        changed = true;
        if (w > 0 && h > 0)
            recalcChans();
    }
    if (x != ox || y != oy)
        changed = true;
    if (changed) {
        window->pr_matchOriginSize(x, y, w, h);
        pf_addUpdate(UpdWindow);
    }
}
