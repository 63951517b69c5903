/*
 * Manages each graphics pipe as a buffered updatable. Every setter changes a field and records an
 * update code; pf_applyUpdate copies only that code's fields into another buffer's copy, while
 * pf_copy copies all of them. Copies made by the clone constructor share the semaphores, the
 * hyperTurn counter and the upstream record with their source. The draw side writes screen size
 * and swap time into upstream under its lock, and pf_updatePipe reads them back into the copy it
 * runs on. Each frame pf_syncDraw runs a semaphore barrier with the locked pipes, a video-clock
 * wait for the phase, a GLX swap-interval change, and then the swap.
 */
#include "pipe.h"

#include "arena.h"
#include "arenas.h"
#include "buffer.h"
#include "channel.h"
#include "clock.h"
#include "gfxtype.h"
#include "lock.h"
#include "notify.h"
#include "process.h"
#include "rastext.h"
#include "stagecells.h"
#include "pwin.h"
#include "type.h"
#include "window.h"

#include <GL/glx.h>
#include <cerrno>
#include <cstring>
#include <new>

// Null until init makes the type.
pfType *pfPipe::classType;

namespace {
plSema *newSema(void *arena)
{
    // Starts at count 0, so the first take blocks until some pipe posts. Failing to create it is
    // fatal.
    plSema *s = plNewSema(static_cast<plArena *>(arena), 0);
    if (!s) {
        pfNotify(PFNFY_FATAL, PFNFY_INTERNAL, "usnewsema() errno = %d", errno);
        _pfFatalEnd();
    }
    return s;
}

void semaV(plSema *s)
{
    _pfSemaV(s);
}

void semaP(plSema *s)
{
    _pfSemaP(s);
}

// The barrier over partner pipes: post ours once per partner, then take
// one from each partner's.
void barrier(pfPipe *self, const pfPipeList &partners, bool cull)
{
    // The pipe posts its own semaphore once for each partner, then takes once from each partner's,
    // so no pipe passes until every partner has posted. With pipes A and B locked, A posts once
    // and then waits on B's semaphore.
    for (int i = 0; i < partners.count; i++)
        semaV(cull ? self->cullSema : self->drawSema);
    for (int i = 0; i < partners.count; i++) {
        pfPipe *p = partners.get(i);
        if (p)
            semaP(cull ? p->cullSema : p->drawSema);
    }
}

float rateFor(int fields)
{
    // The field rate divided by fields per frame, so 60 fields a second over 2 fields gives 30.
    // Before the field rate is known the result is negative, and a count of 0 or less divides by
    // 1.
    double field = _pfFieldRate ? *_pfFieldRate : -1.0;
    return static_cast<float>(field / (fields > 0 ? fields : 1));
}

// The interval this process set last.
int lastInterval;
} // namespace

void pfPipe::init(void)
{
    // Runs once; the parent type is made first so the pipe's type can be created under it.
    if (classType)
        return;
    pfUpdatable::init();
    classType = new pfType(pfUpdatable::classType, "pfPipe");
}

// A new pipe makes its own pair of semaphores and an upstream record whose lock comes from
// semaArena. Its phase comes from _pfPhase, or 2 without it. It joins the current buffer's copy
// list so other buffers get a copy.
pfPipe::pfPipe(pfBuffer *buf, void *semaArena)
    : pfUpdatable(buf), screen(-1), pwins(1), chans(1), hyperIndex(-1), hyperMask(0), hyperGroup(1),
      hyperTurn(nullptr), locked(1), cullSema(newSema(semaArena)), drawSema(newSema(semaArena)), width(-1),
      height(-1), frameRate(rateFor(2)), fieldsPerFrame(2), fieldOffset(0), phase(_pfPhase ? *_pfPhase : 2),
      swapFunc(nullptr), swapTime(0.0), frameCount(0), upstream(nullptr)
{
    type = classType;
    void *mem = pfStruct::malloc(sizeof(pfPipeUpstream));
    if (mem) {
        upstream = new (mem) pfPipeUpstream;
        upstream->lock = plNewLock(static_cast<plArena *>(semaArena));
        upstream->screen = -1;
        upstream->width = upstream->height = -1;
        upstream->swapTime.store(0.0);
    }
    if (_pfCurrentBuffer)
        _pfCurrentBuffer->pf_updateList(&_pfCurrentBuffer->copyList, this, 1);
}

// Shares the semaphores, hyperTurn and upstream with the source. Width and height start at -1, and
// locked and hyperGroup start empty.
pfPipe::pfPipe(const pfPipe *src, pfBuffer *buf)
    : pfUpdatable(src, buf), screen(src->screen), pwins(1), chans(1), hyperIndex(src->hyperIndex),
      hyperMask(src->hyperMask), hyperGroup(1), hyperTurn(src->hyperTurn), locked(1), cullSema(src->cullSema),
      drawSema(src->drawSema), width(-1), height(-1), frameRate(src->frameRate),
      fieldsPerFrame(src->fieldsPerFrame), fieldOffset(src->fieldOffset), phase(src->phase),
      swapFunc(src->swapFunc), swapTime(src->swapTime), frameCount(src->frameCount), upstream(src->upstream)
{
    type = classType;
    pwins = src->pwins;
}

pfPipe::~pfPipe() = default;

pfUpdatable *pfPipe::pf_bufferClone(pfBuffer *buf)
{
    return new pfPipe(this, buf);
}

int pfPipe::pf_updateBufferList(pfBuffer *buf, int add)
{
    return buf ? buf->pf_updateList(&buf->copyList, this, add) : 0;
}

// Copies every setting, but swapTime and the shared pointers hyperTurn and upstream are left as
// they are.
void pfPipe::pf_copy(const pfUpdatable *s)
{
    const pfPipe *src = static_cast<const pfPipe *>(s);
    if (src == this)
        return;
    phase = src->phase;
    swapFunc = src->swapFunc;
    cullSema = src->cullSema;
    drawSema = src->drawSema;
    frameRate = src->frameRate;
    fieldsPerFrame = src->fieldsPerFrame;
    fieldOffset = src->fieldOffset;
    frameCount = src->frameCount;
    hyperIndex = src->hyperIndex;
    hyperMask = src->hyperMask;
    width = src->width;
    height = src->height;
    screen = src->screen;
    chans = src->chans;
    locked = src->locked;
    hyperGroup = src->hyperGroup;
    pwins = src->pwins;
}

void pfPipe::pf_applyUpdate(const pfUpdatable *s, int code)
{
    const pfPipe *src = static_cast<const pfPipe *>(s);
    if (src == this)
        return;
    // Each code carries only its own group of fields; UpdScreen also brings swapFunc and
    // hyperMask. Codes not listed here go to pfUpdatable.
    switch (code) {
    case UpdPhase:
        phase = src->phase;
        break;
    case UpdScreen:
        screen = src->screen;
        width = src->width;
        height = src->height;
        swapFunc = src->swapFunc;
        hyperMask = src->hyperMask;
        break;
    case UpdFields:
        frameRate = src->frameRate;
        fieldsPerFrame = src->fieldsPerFrame;
        fieldOffset = src->fieldOffset;
        break;
    case UpdChans:
        chans = src->chans;
        break;
    case UpdLocked:
        locked = src->locked;
        break;
    case UpdFrame:
        frameCount = src->frameCount;
        break;
    case UpdHyper:
        hyperIndex = src->hyperIndex;
        hyperGroup = src->hyperGroup;
        break;
    case UpdPWins:
        pwins = src->pwins;
        break;
    default:
        pfUpdatable::pf_applyUpdate(src, code);
    }
}

// ---------------------------------------------------------------- settings

void pfPipe::nb_setSwapFunc(pfPipeSwapFuncType fn)
{
    // The swap function travels with the screen update.
    swapFunc = fn;
    pf_addUpdate(UpdScreen);
}

void pfPipe::nb_setScreen(int s)
{
    // Negative screens are ignored, and an equal value still records an update.
    if (s < 0)
        return;
    screen = s;
    pf_addUpdate(UpdScreen);
}

void pfPipe::getSize(int *w, int *h) const
{
    if (w)
        *w = width;
    if (h)
        *h = height;
}

void pfPipe::pf_setPhase(int p)
{
    phase = p;
    pf_addUpdate(UpdPhase);
}

void pfPipe::pf_setFieldsPerFrame(int n)
{
    // A hyperpipe member counts fields over the whole group. With n = 2, pf_numHyperMembers() = 3
    // and hyperIndex 1, fieldsPerFrame is 6 and fieldOffset is 2.
    if (hyperIndex < 0) {
        fieldsPerFrame = n;
        fieldOffset = 0;
    } else {
        fieldOffset = n * hyperIndex;
        fieldsPerFrame = n * pf_numHyperMembers();
    }
    frameRate = rateFor(fieldsPerFrame);
    pf_addUpdate(UpdFields);
}

void pfPipe::pf_setFrameCount(int n)
{
    frameCount = n;
    pf_addUpdate(UpdFrame);
}

// -------------------------------------------------------- windows, channels

int pfPipe::pf_addPWin(pfPipeWindow *pw)
{
    // A window already listed returns its index without recording an update.
    int i = pwins.search(pw);
    if (i >= 0)
        return i;
    pwins.append(pw);
    pf_addUpdate(UpdPWins);
    return pwins.count - 1;
}

int pfPipe::pf_movePWin(int i, pfPipeWindow *pw)
{
    int r = pwins.move(i, pw);
    if (r >= 0)
        pf_addUpdate(UpdPWins);
    return r;
}

int pfPipe::nb_movePWin(int i, pfPipeWindow *pw)
{
    // Moves the current buffer's copy of the window, or the window as given when there is no
    // current buffer.
    pfUpdatable *copy = (pw && _pfCurrentBuffer) ? _pfCurrentBuffer->pf_indexUpdatable(pw) : pw;
    if (!copy)
        return -1;
    return pf_movePWin(i, static_cast<pfPipeWindow *>(copy));
}

pfPipeWindow *pfPipe::getPWin(int i) const
{
    return (i >= 0 && i < pwins.count) ? pwins.get(i) : nullptr;
}

unsigned int pfPipe::pf_getPWinShare(int i) const
{
    pfPipeWindow *pw = getPWin(i);
    return pw ? pw->getShare() : 0;
}

void pfPipe::pf_addChan(pfChannel *chan)
{
    // Null or already listed channels are ignored. A new one is also added to every other member
    // of the hyper group, and each of them records its own update.
    if (!chan || chans.search(chan) >= 0)
        return;
    chans.append(chan);
    for (int i = 0; i < hyperGroup.count; i++) {
        pfPipe *m = hyperGroup.get(i);
        if (m && m != this && m->chans.search(chan) < 0) {
            m->chans.append(chan);
            m->pf_addUpdate(UpdChans);
        }
    }
    pf_addUpdate(UpdChans);
}

int pfPipe::pf_removeChan(pfChannel *chan)
{
    // Records an update even when the removal fails, and returns what remove returned.
    int r = chans.remove(chan);
    pf_addUpdate(UpdChans);
    return r;
}

pfChannel *pfPipe::getChan(int i) const
{
    return (i >= 0 && i < chans.count) ? chans.get(i) : nullptr;
}

// Rebuilds the list from scratch. For each channel that shares swapbuffers, it adds the pipe of
// every channel in that channel's share group once, leaving out this pipe by pointer or id.
// Hyperpipe members skip every channel, so their list stays empty.
void pfPipe::pf_computeLockedPipes(void)
{
    locked.setNum(0);
    for (int i = 0; i < chans.count; i++) {
        pfChannel *c = chans.get(i);
        if (!c || hyperIndex >= 0 || !(c->getShare() & PFCHAN_SWAPBUFFERS))
            continue;
        const pfChannelList &group = c->pf_getShareGroup();
        for (int j = 0; j < group.count; j++) {
            pfChannel *o = group.get(j);
            pfPipe *p = o ? o->getPipe() : nullptr;
            if (p && p != this && p->getId() != getId() && locked.search(p) < 0)
                locked.append(p);
        }
    }
    pf_addUpdate(UpdLocked);
}

// ------------------------------------------------------------ screen set-up

pfPipe *pfPipe::appCopy(void)
{
    // Finds the app buffer's copy with the same id, or this pipe when there is none.
    pfUpdatable *a = _pfAppBuffer ? _pfAppBuffer->pf_getCopy(getId()) : nullptr;
    return a ? static_cast<pfPipe *>(a) : this;
}

void pfPipe::pf_initScreenApp(void)
{
    // A size that is already known ends it. When no screen can be found, height stays -1 and a
    // later call tries again.
    if (height >= 0)
        return;
    pfPipeWindow *first = getPWin(0);
    if (screen < 0 && first && first->getWindow() && first->getWindow()->getScreen() >= 0)
        screen = first->getWindow()->getScreen();
    if (screen < 0)
        return;
    pfGetScreenSize(screen, &width, &height);
    pf_addUpdate(UpdScreen);
}

void pfPipe::pf_addOpenPWin(pfPipeWindow *)
{
    pf_initScreenDraw();
}

void pfPipe::pf_initScreenDraw(void)
{
    pfPipeWindow *first = getPWin(0);
    if (screen < 0 && first && first->getWindow() && first->getWindow()->getScreen() >= 0)
        nb_setScreen(first->getWindow()->getScreen());
    if (screen < 0)
        return;
    // The size goes straight into the app copy and, under the upstream lock, into upstream; if the
    // lock cannot be set, upstream is left alone.
    pfGetScreenSize(screen, &width, &height);
    pfPipe *app = appCopy();
    if (app != this) {
        app->screen = screen;
        app->width = width;
        app->height = height;
    }
    if (upstream && _pfSetLock(upstream->lock)) {
        upstream->width = width;
        upstream->height = height;
        upstream->screen = screen;
        _pfUnsetLock(upstream->lock);
    }
}

void pfPipe::pf_updatePipe(void)
{
    // Upstream's screen is taken once and then set back to -1; the swap time is read on every
    // call.
    if (!upstream || !_pfSetLock(upstream->lock))
        return;
    if (upstream->screen >= 0) {
        width = upstream->width;
        height = upstream->height;
        screen = -1; // nb_setScreen records the change even when equal
        nb_setScreen(upstream->screen);
        upstream->screen = -1;
    }
    swapTime = upstream->swapTime.load();
    _pfUnsetLock(upstream->lock);
}

// --------------------------------------------------------- synchronisation

void pfPipe::pf_syncCull(void)
{
    barrier(this, locked, true);
}

namespace {
// Adapters with the void* signature that _pfSwapWait takes, so that another clock and nap can be
// passed in their place.
struct LiveClock {
    static int clock(void *) { return pfGetVClock(); }
    static void nap(void *) { _pfNap(0.004); }
};
} // namespace

int _pfSwapWait(const pfSwapPacing &p, int start, int (*clock)(void *), void (*nap)(void *), void *ctx)
{
    // A start of 0 means no wait and an interval of 0. f() reads fieldsPerFrame at each use and
    // never gives less than 1.
    if (start == 0)
        return 0;
    const int *F = &p.fieldsPerFrame;
    auto f = [&] { return *F > 0 ? *F : 1; };
    int interval = 0;
    switch (p.phase) {
    case 0:
        if (p.video) {
            if (!p.inGroup) {
                int v = clock(ctx);
                // Naps while fewer than f fields have passed and the field, shifted by
                // fieldOffset, is not the last field of a frame; the double modulo keeps negatives
                // in 0..f-1. With f=2, offset 0 and start 100, it naps at 100 and stops at 101.
                while (v - start < f() && ((v - p.fieldOffset) % f() + f()) % f() != f() - 1) {
                    nap(ctx);
                    v = clock(ctx);
                }
            } else {
                // Group members nap only while the field count since start, modulo f, is f-2.
                while (((clock(ctx) - start) % f()) == f() - 2)
                    nap(ctx);
            }
        }
        interval = 0;
        break;
    case 1:
        if (p.video) {
            if (!p.inGroup) {
                // Waits until the clock modulo f is f-1, then asks for an interval of f.
                while ((clock(ctx) % f()) != f() - 1)
                    nap(ctx);
            } else {
                while (((clock(ctx) - start) % f()) == f() - 2)
                    nap(ctx);
            }
        }
        interval = f();
        break;
    case 3:
        if (p.video) {
            if (!p.inGroup) {
                // Waits until f-1 fields have passed since start. Without video no phase waits at
                // all, and phases other than 0, 1 and 3 give 0.
                while (clock(ctx) - start < f() - 1)
                    nap(ctx);
            } else {
                while (((clock(ctx) - start) % f()) == f() - 2)
                    nap(ctx);
            }
        }
        interval = f();
        break;
    default:
        interval = 0;
    }
    return interval;
}

int _pfSetSwapInterval(int interval)
{
    Display *dpy = glXGetCurrentDisplay();
    GLXDrawable draw = glXGetCurrentDrawable();
    // Gives -1 with no current display or drawable, and when no listed extension gives an entry
    // point.
    if (!dpy || !draw)
        return -1;
    // Only entry points whose extension the server names are called.
    const char *ext = glXQueryExtensionsString(dpy, DefaultScreen(dpy));
    // A plain substring test on the extension string.
    auto named = [ext](const char *name) { return ext && strstr(ext, name) != nullptr; };
    auto proc = [](const char *name) { return glXGetProcAddress(reinterpret_cast<const GLubyte *>(name)); };
    if (named("GLX_MESA_swap_control")) {
        typedef int (*Fn)(unsigned);
        if (auto fn = reinterpret_cast<Fn>(proc("glXSwapIntervalMESA")))
            return fn(static_cast<unsigned>(interval)) == 0 ? 0 : -1;
    }
    if (named("GLX_EXT_swap_control")) {
        typedef void (*Fn)(Display *, GLXDrawable, int);
        if (auto fn = reinterpret_cast<Fn>(proc("glXSwapIntervalEXT"))) {
            // This entry point returns nothing, so success is assumed.
            fn(dpy, draw, interval);
            return 0;
        }
    }
    // The oldest call refuses 0 (GLX_BAD_VALUE): it takes intervals of 1
    // and more.
    if (interval > 0 && named(PF_GLX_TAGGED_SWAP_CONTROL)) {
        typedef int (*Fn)(int);
        if (auto fn = reinterpret_cast<Fn>(proc(PF_GLX_TAGGED_SWAP_INTERVAL)))
            return fn(interval) == 0 ? 0 : -1;
    }
    return -1;
}

double pfPipe::pf_syncDraw(int startCount, int onlyDraws)
{
    barrier(this, locked, false);
    // Bit 0 of the graphics type sets the pacing's video flag.
    int video = (_pfGetGfxType() & 0x1) != 0;
    pfSwapPacing pacing{phase, fieldsPerFrame, fieldOffset, hyperIndex >= 0, video};
    int interval = _pfSwapWait(pacing, startCount, LiveClock::clock, LiveClock::nap, nullptr);
    // Hyperpipe members never ask for interval 0.
    if (hyperIndex >= 0 && interval == 0)
        interval = 1;
    // The interval is changed only when it differs from this process's last one, when a context is
    // current, and when there is no video pacing or the pipe is a hyperpipe member.
    if (interval != lastInterval && (!video || hyperIndex >= 0) && glXGetCurrentContext()) {
        lastInterval = interval;
        _pfSetSwapInterval(interval);
    }
    const double swapStart = pfGetTime();
    pf_swapBuffers();
    pf_fillUpstreamBuffer();
    if (onlyDraws && glXGetCurrentContext())
        glNormal3f(0.0f, 1.0f, 0.0f);
    // pf_swapBuffers stamps swapTime after swapping, so this is how long the swap took.
    return swapTime - swapStart;
}

void pfPipe::pf_swapBuffers(void)
{
    // When this is the only window and pfGetMultipipe() gives 1, the window is not selected again
    // before each swap.
    bool single = pwins.count == 1 && pfGetMultipipe() == 1;
    for (int i = 0; i < pwins.count; i++) {
        pfPipeWindow *pw = pwins.get(i);
        if (!pw || pw->getOpenStatus() != PFPWIN_OPEN || !pw->getWindow())
            continue;
        pfWindow *w = pw->getWindow();
        if (swapFunc) {
            w->select();
            swapFunc(appCopy());
        } else {
            if (!single)
                w->pr_select();
            w->swapBuffers();
        }
    }
    // Stamped once after every window has swapped, and stored atomically in upstream for the
    // copies that share it.
    swapTime = pfGetTime();
    if (upstream)
        upstream->swapTime.store(swapTime);
}

void pfPipe::pf_fillUpstreamBuffer(void)
{
    for (int i = 0; i < pwins.count; i++)
        if (pfPipeWindow *pw = pwins.get(i))
            pw->pf_fillUpstreamBuffer();
}

void pfPipe::nb_initVClock(pfPipePList &pipes)
{
    // The same barrier on draw semaphores over the whole list, so pfInitVClock starts only once
    // every pipe has arrived.
    for (int i = 0; i < pipes.count; i++)
        semaV(drawSema);
    for (int i = 0; i < pipes.count; i++)
        if (pipes.array[i])
            semaP(pipes.array[i]->drawSema);
    pfInitVClock();
}

// --------------------------------------------------------------- hyperpipes

void pfPipe::pf_hyperize(pfPipePList *pipes, int first, int n)
{
    // An invalid range is ignored. The list's first member makes the shared turn counter at 0 and
    // gives it to the others, so the others need not make one.
    if (!pipes || first < 0 || n < 1 || first + n > pipes->count)
        return;
    if (pipes->array[first] == this) {
        void *mem = pfStruct::malloc(sizeof(int));
        if (mem) {
            hyperTurn = new (mem) int(0);
            for (int i = first + 1; i < first + n; i++)
                if (pfPipe *m = pipes->array[i])
                    m->hyperTurn = hyperTurn;
        }
    }
    // hyperIndex is the pipe's position within the range, and hyperGroup holds only the other
    // members.
    hyperGroup.setNum(0);
    for (int i = first; i < first + n; i++) {
        pfPipe *m = pipes->array[i];
        if (m == this)
            hyperIndex = i - first;
        else if (m)
            hyperGroup.append(m);
    }
    pf_addUpdate(UpdHyper);
}

void pfPipe::pf_calcHyper(void)
{
    if (hyperIndex < 0)
        return;
    // The barrier lets every member set its screen before each one checks that the next member's
    // screen is higher.
    barrier(this, hyperGroup, false);
    for (int i = 0; i < hyperGroup.count; i++) {
        pfPipe *m = hyperGroup.get(i);
        if (m && m->hyperIndex == hyperIndex + 1 && m->screen <= screen)
            pfNotify(PFNFY_FATAL, PFNFY_USAGE,
                     "pfInitPipe() Hyperpipes must be opened on screens in increasing order\n. pipe%d, "
                     "screen%d >= pipe%d, screen%d",
                     getId(), screen, m->getId(), m->screen);
    }
    // With graphics type bit 0x100 the mask is fixed at 3.
    if (_pfGetGfxType() & 0x100) {
        hyperMask = 3;
        return;
    }
    // The screen bits cover screens 0 to 2; a member elsewhere cannot be
    // described, so it is refused instead of read past the table.
    auto bit = [this](int s) -> unsigned {
        if (s < 0 || s > 2) {
            pfNotify(PFNFY_FATAL, PFNFY_USAGE, "pfInitPipe() Hyperpipe pipe%d on screen %d: screens 0 to 2 only",
                     getId(), s);
            return 0;
        }
        return 0x10000u << s;
    };
    // One bit for each member's screen from 0x10000 up, plus 0x2: members on screens 0 and 1 give
    // 0x30002.
    hyperMask = bit(screen) | 0x2;
    for (int i = 0; i < hyperGroup.count; i++)
        if (pfPipe *m = hyperGroup.get(i))
            hyperMask |= bit(m->screen);
}

void pfPipe::pf_nextHyperTurn(void)
{
    // Moves the counter shared by the group, wrapping at the member count.
    if (hyperTurn)
        *hyperTurn = (*hyperTurn + 1) % pf_numHyperMembers();
}

pfPipe *pfPipe::pf_getPrevHyper(void) const
{
    if (hyperGroup.count == 0)
        return nullptr;
    int n = pf_numHyperMembers();
    // Wraps below 0: index 0 in a group of 3 gives 2.
    int want = ((hyperIndex - 1) % n + n) % n;
    for (int i = 0; i < hyperGroup.count; i++) {
        pfPipe *m = hyperGroup.get(i);
        if (m && m->hyperIndex == want)
            return m;
    }
    return nullptr;
}
