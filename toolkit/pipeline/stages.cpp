// The cull and draw stages of a pipe: the per-channel cull, the hand-off
// of a culled frame to the draw side through the draw buffers (or one
// buffer and ring lists), the loops of the CULL, DRAW, CULL+DRAW and extra
// cull processes, and the application's own share in modes 0 and 4.
#include "stages.h"

#include "arena.h"
#include "arenas.h"
#include "buffer.h"
#include "channel.h"
#include "chanstats.h"
#include "clock.h"
#include "culler.h"
#include "cyclebuf.h"
#include "dlist.h"
#include "gfxtype.h"
#include "lock.h"
#include "notify.h"
#include "pfpipeline.h"
#include "pipe.h"
#include "procstate.h"
#include "prstate.h"
#include "pwin.h"
#include "stagecells.h"
#include "window.h"
#include "winlocal.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <new>
#include <sched.h>
#include <unordered_map>
#include <vector>

int _pfLastSwapVCount = -1;

namespace {
// Per pipe, made before the pipe's processes are forked (each keeps its
// copy of the pointers).
std::vector<pfDrawBuffers *> drawBufs;
std::vector<pfCullThreads *> cullThreads;

// This process's times of taking its last frame (forked CULL).
double cullTakeStart, cullTakeEnd;

// The done semaphore of each culler this process hands to its extra cull
// processes; made on first use in the semaphore arena.
std::unordered_map<pfCuller *, plSema *> doneSemas;

template <class T>
T *grown(std::vector<T *> &v, int i)
{
    if (i < 0)
        return nullptr;
    if (static_cast<size_t>(i) >= v.size())
        v.resize(static_cast<size_t>(i) + 1, nullptr);
    return v[static_cast<size_t>(i)];
}

int pipeIndex(void)
{
    return _pfCurrentPipeIndex;
}

bool videoClock(void)
{
    return glXGetCurrentContext() && _pfFieldRate && *_pfFieldRate > 0.0 && (_pfGetGfxType() & 0x1);
}

plSema *doneSemaOf(pfCuller *c)
{
    auto it = doneSemas.find(c);
    if (it != doneSemas.end())
        return it->second;
    plSema *s = _pfNewSema(0);
    doneSemas[c] = s;
    return s;
}

// Ring lists are played while they are recorded: a list that received
// nothing this frame (a cull callback that left pfCull out, a bin not used)
// gets its end marker, or the draw side would wait on it for ever.
void endUnrecorded(pfChannel *dc)
{
    auto end = [](pfDispList *dl) {
        if (dl && dl->getWriteCount() == 0) {
            dl->open();
            pfDispList::addCmd(PFDL_END_OF_FRAME);
            pfDispList::close();
        }
    };
    end(dc->pf_getSceneDList());
    for (int i = 0; i < dc->binDLists->count; i++)
        end(static_cast<pfDispList *>(dc->binDLists->array[i]));
}

// The culler's channel is culled into its draw channel's lists.
void cullChannel(pfCuller *culler, plSema *done, int slot)
{
    pfChannel *chan = culler->chan;
    pfChannel *drawChan = culler->drawChan;
    _pfCallStageConfigFunc(pipeIndex(), (static_cast<unsigned>(slot + 1) << 8) | PFPROC_CULL);
    double t0 = pfGetTime();
    if (chan && drawChan && chan->nb_getTravMode(PFTRAV_DRAW) != 0) {
        _pfChanStatsStartCull(chan);
        if (!_pfRingFlag) {
            drawChan->pf_initDLists();
            drawChan->pf_resetDLists();
        }
        if (pfDispList *main = drawChan->pf_getMainDList())
            main->open();
        chan->pf_callCullFunc();
        drawChan->pf_disableLSources();
        if (pfGetCurDList()) {
            pfDispList::addCmd(PFDL_END_OF_FRAME);
            pfDispList::close();
        }
        if (_pfRingFlag)
            endUnrecorded(drawChan);
        if (_pfForkedCull())
            _pfChanStatsUpdateCull(chan, culler, cullTakeStart, cullTakeEnd, t0, pfGetTime());
        else
            _pfChanStatsUpdateCull(chan, culler, t0, t0, t0, pfGetTime());
    }
    if (done)
        _pfSemaV(done);
}

void dispatchCull(pfChannel *chan, pfChannel *drawChan)
{
    pfCuller *culler = chan ? chan->getCuller() : nullptr;
    if (!culler)
        return;
    _pfCurCuller = culler;
    culler->setChans(chan, drawChan);
    pfCullThreads *ct = _pfGetCullThreads(pipeIndex());
    plSema *done = nullptr;
    if (ct && ct->n > 0) {
        done = doneSemaOf(culler);
        for (int i = 0; i < ct->n; i++)
            if (ct->idle[i]) {
                ct->idle[i] = 0;
                ct->work[i] = pfCullWork{culler, done};
                _pfSemaV(ct->go[i]);
                return;
            }
    }
    cullChannel(culler, done, -1);
}

// Waits until channel i of `chans` is culled, when extra cull processes
// may be culling it (each channel's done semaphore is taken once a frame).
void waitCulled(const std::vector<pfChannel *> &chans, std::vector<bool> &waited, size_t i)
{
    pfCullThreads *ct = _pfGetCullThreads(pipeIndex());
    if (!ct || ct->n <= 0 || i >= chans.size() || waited[i] || !chans[i] || !chans[i]->getCuller())
        return;
    waited[i] = true;
    _pfWaitStage(doneSemaOf(chans[i]->getCuller()), pipeIndex(), PFPROC_CULL);
}

void waitCulled(const std::vector<pfChannel *> &chans, std::vector<bool> &waited)
{
    for (size_t i = 0; i < chans.size(); i++)
        waitCulled(chans, waited, i);
}

std::vector<pfChannel *> channelsOf(pfPipe *pipe)
{
    std::vector<pfChannel *> v;
    for (int c = 0; pipe && c < pipe->getNumChans(); c++)
        v.push_back(pipe->getChan(c));
    return v;
}

void drawChannel(pfChannel *chan)
{
    if (!chan || chan->nb_getTravMode(PFTRAV_DRAW) == 0)
        return;
    _pfChanStatsStartDraw(chan);
    chan->pf_applyView();
    pfFlushState();
    pfDispList *main = chan->pf_getMainDList();
    int stop = main ? main->draw() : PFDL_END_OF_LIST;
    chan->pf_callDrawFunc();
    if (main && stop == PFDL_RETURN)
        main->draw();
}

// The pipe's last channel drawn, whose statistics record waits for the
// swap: a software renderer does most of the frame's work in the finish
// and the swap, and the draw time without them tells nothing of it.
struct LastDrawn {
    pfChannel *chan = nullptr;
    pfChannel *cullSide = nullptr;
    double swapTime = 0.0, t0 = 0.0, t1 = 0.0, frameStart = 0.0;
    bool fill = false;
};

struct DrawPass {
    pfPipe *pipe;
    pfBuffer *prevBuf;  // the draw buffer drawn last (DRAW process)
    bool cullDraw;      // culled in this process this frame (modes 0, 2)
    bool fill;          // channel records go upstream
    double frameStart;
    LastDrawn last;
};

// After the swap: the last channel's draw time takes in the swap's own
// time (not the pacing wait before it, which is no drawing).
void recordLastDrawn(const LastDrawn &l, double swapSecs)
{
    if (!l.chan)
        return;
    const double end = l.t1 + (swapSecs > 0.0 ? swapSecs : 0.0);
    _pfChanStatsRecordDraw(l.chan, l.cullSide, l.swapTime, l.t0, end, l.frameStart, l.t1);
    if (l.fill)
        l.chan->pf_fillUpstreamBuffer();
}

// Every open window of the pipe and its channels.
void drawWindows(DrawPass &d, const std::vector<pfChannel *> &chans, std::vector<bool> &waited)
{
    pfPipe *pipe = d.pipe;
    pfChannel *lastChan = pipe->getNumChans() > 0 ? pipe->getChan(pipe->getNumChans() - 1) : nullptr;
    double swapTime = pipe->upstream ? pipe->upstream->swapTime.load() : pipe->pf_getSwapTime();
    _pfXReadAnswers(_pfCurWSConnectionIfAny());
    for (int i = 0; i < pipe->getNumPWins(); i++) {
        pfPipeWindow *pw = pipe->getPWin(i);
        if (!pw)
            continue;
        if (d.prevBuf && !_pfRingFlag)
            if (auto *o = static_cast<pfPipeWindow *>(d.prevBuf->pf_getCopy(pw->getId())))
                if (o != pw)
                    pw->pf_mpDrawCopy(o);
        pw->pf_updateOpenStatus();
        if (pw->getOpenStatus() != PFPWIN_OPEN || !pw->getWindow())
            continue;
        // A window another client destroyed is left alone until the
        // application, told of it, closes it: the software renderer has
        // read freed memory drawing a frame into a drawable that is gone.
        if (_pfXDrawableGone(pw->getWindow()->getWSDrawable()) || _pfXDrawableGone(pw->getWindow()->getWSWindow()))
            continue;
        // A window whose opening failed (no display answered) has no
        // graphics context to draw into: its channels are skipped, not
        // drawn into whatever context happens to be current, or none.
        if (!pw->getWindow()->select())
            continue;
        for (int c = 0; c < pw->getNumChans(); c++) {
            pfChannel *ch = pw->chans.get(c);
            if (!ch)
                continue;
            // Only this channel's cull needs to be done before it draws.
            for (size_t k = 0; d.cullDraw && k < chans.size(); k++)
                if (chans[k] == ch)
                    waitCulled(chans, waited, k);
            double t0 = pfGetTime();
            drawChannel(ch);
            if (ch == lastChan)
                glFinish();
            double t1 = pfGetTime();
            pfChannel *cullSide = nullptr;
            if (d.prevBuf && !_pfRingFlag)
                cullSide = static_cast<pfChannel *>(d.prevBuf->pf_getCopy(ch->getId()));
            ch->pf_computeLoad(d.cullDraw ? t1 - d.frameStart : t1 - t0);
            if (ch == lastChan) {
                _pfChanStatsShowDraw(ch);
                d.last = LastDrawn{ch, cullSide, swapTime, t0, t1, d.frameStart, d.fill};
                continue;
            }
            _pfChanStatsUpdateDraw(ch, cullSide, swapTime, t0, t1, d.frameStart, t1);
            if (d.fill)
                ch->pf_fillUpstreamBuffer();
        }
    }
}

// The processes that draw nothing take the graphics type from here, and
// the application may be waiting for it before its first frame: it is
// detected as soon as the process starts, whatever the frames do.
void detectGfxType(void)
{
    (void)_pfGetGfxType();
}

void drawProcStart(int p)
{
    detectGfxType();
    _pfSemaP(_pfPipeSemas[p].firstGo);
    _pfCallStageConfigFunc(p, PFPROC_DRAW);
    _pfSemaV(_pfPipeSemas[p].firstDone);
    if (pfPipe *app = (_pfPipeList && p < _pfPipeList->count) ? _pfPipeList->array[p] : nullptr)
        app->pf_calcHyper();
    if (_pfOSRelease <= 5.2 && _pfCurrentPipe && _pfPipeList)
        _pfCurrentPipe->nb_initVClock(*_pfPipeList);
}

void cullTakeFrame(int p)
{
    _pfSemaP(_pfPipeSemas[p].cullGo);
    if (_pfCullIdle)
        _pfCullIdle[p] = 0;
    cullTakeStart = pfGetTime();
    pfPipe *pipe = _pfOwnPipe(p);
    int hyper = pipe && pipe->getHyperId() >= 0;
    if (hyper)
        for (pfChannel *ch : channelsOf(pipe))
            if (ch)
                ch->pf_setParentPipe(pipe);
    _pfCurrentBuffer->pf_propagateUpdates(nullptr, hyper);
    _pfCurrentPipe = _pfOwnPipe(p);
    if (hyper && _pfCurrentPipe)
        _pfCurrentPipe->pf_nextHyperTurn();
    cullTakeEnd = pfGetTime();
    _pfSemaV(_pfPipeSemas[p].cullTook);
}

bool isPWin(pfUpdatable *u)
{
    return pfPipeWindow::classType && u->isOfType(pfPipeWindow::classType);
}

// A draw-side window copy newer than the culling side's keeps its window:
// the culling side learns of an opened window only a frame or two later.
void copyPWin(pfPipeWindow *t, const pfPipeWindow *s)
{
    pfWindow *w = t->getWindow();
    if (!(w && w->isOpen() && s->stamp <= t->stamp && s->xWindow != t->xWindow)) {
        t->pf_copy(s);
        return;
    }
    t->changes = s->changes;
    t->pipeId = s->pipeId;
    t->chans = s->chans;
    t->configFunc = s->configFunc;
    t->upstream = s->upstream;
    t->request = s->request;
    t->requestFrame = s->requestFrame;
    t->mpMode = s->mpMode;
}
} // namespace

// ------------------------------------------------------------ copy lists

void _pfProcessCopyList(pfBuffer *src, pfBuffer *dst, int mode)
{
    if (!src || !dst)
        return;
    for (int i = 0; i < src->copyList.count; i++) {
        int id = src->copyList.array[i];
        pfUpdatable *s = src->pf_getCopy(id);
        pfUpdatable *t = dst->pf_getCopy(id);
        if (mode == 0) {
            if (t)
                continue;
            if (!s) {
                pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "processCopyList() NULL srcUp\n");
                continue;
            }
            // The copy goes into the target buffer itself; the culling
            // process's own buffer, which may not make objects, stays out.
            pfBuffer *saved = _pfCurrentBuffer;
            _pfCurrentBuffer = nullptr;
            s->pf_bufferClone(dst);
            _pfCurrentBuffer = saved;
        } else if (s && t && s != t) {
            if (isPWin(t))
                copyPWin(static_cast<pfPipeWindow *>(t), static_cast<const pfPipeWindow *>(s));
            else
                t->pf_copy(s);
        }
    }
}

// ------------------------------------------------------------ draw buffers

pfDrawBuffers *_pfMakeDrawBuffers(int pipe, int withLocks)
{
    void *mem = pfStruct::malloc(sizeof(pfDrawBuffers));
    if (!mem || pipe < 0)
        return nullptr;
    auto *db = new (mem) pfDrawBuffers{};
    db->n = _pfRingFlag ? 1 : 3;
    db->lastCulled = 0;
    db->beingDrawn = -1;
    db->lock = plNewLock(_pfSemaArena);
    for (int i = 0; i < db->n; i++) {
        pfDrawBufRec &r = db->recs[i];
        r.buf = new pfBuffer(nullptr, 0, 0, 0);
        // A record starts as drawn: it holds no cycle-slot reference.
        r.drawn = 1;
        r.frame = -1;
        r.lock = withLocks ? plNewLock(_pfSemaArena) : nullptr;
        for (int q = 0; _pfPipeList && q < _pfPipeList->count; q++)
            if (pfPipe *pp = _pfPipeList->array[q])
                pp->pf_bufferClone(r.buf);
    }
    grown(drawBufs, pipe);
    drawBufs[static_cast<size_t>(pipe)] = db;
    return db;
}

pfDrawBuffers *_pfGetDrawBuffers(int pipe)
{
    return (pipe >= 0 && static_cast<size_t>(pipe) < drawBufs.size()) ? drawBufs[static_cast<size_t>(pipe)] : nullptr;
}

int _pfTakeDrawBuffer(int pipe)
{
    pfDrawBuffers *db = _pfGetDrawBuffers(pipe);
    if (!db)
        return -1;
    _pfSetLock(db->lock);
    int idx = db->lastCulled;
    db->recs[idx].drawn = 1;
    db->beingDrawn = idx;
    _pfUnsetLock(db->lock);
    pfBuffer *buf = db->recs[idx].buf;
    _pfCurrentBuffer = buf;
    pfPipe *app = (_pfPipeList && pipe < _pfPipeList->count) ? _pfPipeList->array[pipe] : nullptr;
    if (app)
        if (pfUpdatable *u = buf->pf_getCopy(app->getId()))
            _pfCurrentPipe = static_cast<pfPipe *>(u);
    return idx;
}

// -------------------------------------------------------- extra culls

void _pfMakeCullThreads(int pipe, int n)
{
    if (pipe < 0 || n <= 0)
        return;
    void *mem = pfStruct::malloc(sizeof(pfCullThreads));
    if (!mem)
        return;
    auto *ct = new (mem) pfCullThreads{};
    ct->n = n;
    ct->go = static_cast<plSema **>(pfStruct::malloc(sizeof(plSema *) * static_cast<size_t>(n)));
    ct->idle = static_cast<int32_t *>(pfStruct::malloc(sizeof(int32_t) * static_cast<size_t>(n)));
    ct->work = static_cast<pfCullWork *>(pfStruct::malloc(sizeof(pfCullWork) * static_cast<size_t>(n)));
    for (int i = 0; i < n; i++) {
        ct->go[i] = _pfNewSema(0);
        ct->idle[i] = 1;
        ct->work[i] = pfCullWork{nullptr, nullptr};
    }
    grown(cullThreads, pipe);
    cullThreads[static_cast<size_t>(pipe)] = ct;
}

pfCullThreads *_pfGetCullThreads(int pipe)
{
    return (pipe >= 0 && static_cast<size_t>(pipe) < cullThreads.size()) ? cullThreads[static_cast<size_t>(pipe)]
                                                                          : nullptr;
}

void _pfCullThreadLoop(int pipe, int i)
{
    pfCullThreads *ct = _pfGetCullThreads(pipe);
    if (!ct || i < 0 || i >= ct->n)
        return;
    for (;;) {
        _pfSemaP(ct->go[i]);
        if (_pfCurrentBuffer)
            pfCycleBuffer::setCurIndex(_pfCurrentBuffer->cycleIndex);
        pfCullWork w = ct->work[i];
        if (w.culler) {
            _pfCurCuller = w.culler;
            cullChannel(w.culler, w.done, i);
        }
        ct->idle[i] = 1;
    }
}

// ------------------------------------------------------------ the stages

void _pfCullToDraw(void)
{
    int p = pipeIndex();
    pfDrawBuffers *db = _pfGetDrawBuffers(p);
    pfPipe *pipe = _pfCurrentPipe;
    pfBuffer *cur = _pfCurrentBuffer;
    if (!db || !pipe || !cur)
        return;
    int next = 0;
    if (!_pfRingFlag) {
        _pfSetLock(db->lock);
        next = (db->lastCulled + 1) % db->n;
        if (next == db->beingDrawn)
            next = (db->lastCulled + 2) % db->n;
        pfDrawBufRec &r = db->recs[next];
        // A frame that was never drawn gives its cycle slot back.
        if (!r.drawn)
            _pfUnrefCycleSlot(r.buf->cycleIndex);
        r.drawn = 0;
        r.frame = pipe->pf_getFrameCount();
    }
    pfDrawBufRec &r = db->recs[next];
    r.buf->cycleIndex = cur->cycleIndex;
    pfCycleBuffer::setCurIndex(r.buf->cycleIndex);
    _pfProcessCopyList(cur, r.buf, 0);
    std::vector<pfChannel *> chans = channelsOf(pipe);
    if (_pfRingFlag) {
        for (pfChannel *ch : chans)
            if (ch)
                if (auto *dc = static_cast<pfChannel *>(r.buf->pf_getCopy(ch->getId()))) {
                    dc->pf_initDLists();
                    dc->pf_resetDLists();
                }
        _pfProcessCopyList(cur, r.buf, 1);
        _pfSemaV(_pfPipeSemas[p].ringStart);
    } else {
        _pfUnsetLock(db->lock);
    }
    for (pfChannel *ch : chans)
        if (ch)
            dispatchCull(ch, static_cast<pfChannel *>(r.buf->pf_getCopy(ch->getId())));
    std::vector<bool> waited(chans.size(), false);
    waitCulled(chans, waited);
    if (_pfRingFlag) {
        _pfWaitStage(_pfPipeSemas[p].ringDrawn, p, PFPROC_DRAW);
        return;
    }
    if (pipe->getHyperId() >= 0)
        while (!db->recs[db->lastCulled].drawn)
            sched_yield();
    _pfProcessCopyList(cur, r.buf, 1);
    // The phase is this frame's own (its pipe copy), the one the
    // application paced the frame by. A frame after one in phase 2 or 3
    // releases the draw side too, which may be waiting for it.
    const int phase = pipe->pf_getPhase();
    const bool ready = phase >= 2 || db->lastPhase >= 2;
    db->readyCount += ready ? 1 : 0;
    db->slotCount += phase >= 2 ? 1 : 0;
    db->lastPhase = phase;
    r.readySeq = db->readyCount;
    r.slotSeq = db->slotCount;
    _pfSetLock(db->lock);
    db->lastCulled = next;
    _pfUnsetLock(db->lock);
    if (ready)
        _pfSemaV(_pfPipeSemas[p].drawReady);
}

void _pfCullLoop(int p)
{
    for (;;) {
        cullTakeFrame(p);
        _pfCullToDraw();
        if (_pfCurrentPipe)
            _pfCurrentPipe->pf_syncCull();
        if (_pfCullIdle)
            _pfCullIdle[p] = 1;
    }
}

void _pfDrawLoop(int p)
{
    pfDrawBuffers *db = _pfGetDrawBuffers(p);
    if (!db)
        return;
    _pfCurrentBuffer = db->recs[0].buf;
    if (pfPipe *app = _pfPipeList->array[p])
        if (pfUpdatable *u = _pfCurrentBuffer->pf_getCopy(app->getId()))
            _pfCurrentPipe = static_cast<pfPipe *>(u);
    drawProcStart(p);
    if (!_pfRingFlag)
        while (_pfTakeDrawBuffer(p) == 0)
            plNapTick();
    int lastIdx = -1;
    pfBuffer *prevBuf = nullptr;
    // The draw-buffer-ready releases taken and the frame slots given back,
    // against the culling side's counts carried by each record.
    int readyTaken = 0, slotsGiven = 0;
    for (;;) {
        // The phase of the frame drawn last, from its own pipe copy: the
        // culling side releases draw-buffer-ready for the frame after it
        // whatever that frame's phase, so waiting on it never outlasts a
        // change to phase 0 or 1.
        int phase = _pfCurrentPipe ? _pfCurrentPipe->pf_getPhase() : 2;
        bool video = videoClock();
        int idx = 0;
        if (_pfRingFlag) {
            _pfWaitStage(_pfPipeSemas[p].ringStart, p, PFPROC_CULL);
        } else if (phase < 2) {
            idx = _pfTakeDrawBuffer(p);
            while (idx == lastIdx) {
                if (video && _pfCurrentPipe)
                    pfVClockSync(_pfCurrentPipe->pf_getFieldsPerFrame(), 0);
                else
                    plNapTick();
                idx = _pfTakeDrawBuffer(p);
            }
        } else {
            _pfWaitStage(_pfPipeSemas[p].drawReady, p, PFPROC_CULL);
            readyTaken++;
            idx = _pfTakeDrawBuffer(p);
        }
        pfPipe *pipe = _pfCurrentPipe;
        if (_pfRingFlag) {
            // Every frame is drawn, each paced by its own phase.
            if (pipe && pipe->pf_getPhase() >= 2)
                _pfSemaV(_pfPipeSemas[p].frameSlot);
        } else {
            // Every frame culled up to the one taken is settled now, drawn
            // or passed over: its release is taken (the culling side makes
            // it just after the record appears) and, if it held one of the
            // application's frame slots, that slot is given back.
            const pfDrawBufRec &r = db->recs[idx];
            for (; readyTaken < r.readySeq; readyTaken++)
                _pfWaitStage(_pfPipeSemas[p].drawReady, p, PFPROC_CULL);
            for (; slotsGiven < r.slotSeq; slotsGiven++)
                _pfSemaV(_pfPipeSemas[p].frameSlot);
        }
        pfCycleBuffer::setCurIndex(_pfCurrentBuffer->cycleIndex);
        _pfCallStageConfigFunc(p, PFPROC_DRAW);
        int videoCount = video ? pfGetVClock() : 0;
        DrawPass d{pipe, prevBuf, false, true, pfGetTime(), {}};
        if (pipe) {
            std::vector<bool> none;
            drawWindows(d, {}, none);
        }
        _pfUnrefCycleSlot(_pfCurrentBuffer->cycleIndex);
        _pfSetWatermark(p);
        if (pipe)
            recordLastDrawn(d.last, pipe->pf_syncDraw(videoCount, 1));
        // With one (ring) buffer the CULL refreshes the pipe, its windows
        // and channels in it for the next frame once released: not before
        // the watermark, the swap and the upstream records have read them.
        if (_pfRingFlag)
            _pfSemaV(_pfPipeSemas[p].ringDrawn);
        lastIdx = idx;
        prevBuf = _pfCurrentBuffer;
    }
}

void _pfCullDrawLoop(int p)
{
    detectGfxType();
    _pfCallStageConfigFunc(p, PFPROC_CULL);
    drawProcStart(p);
    for (;;) {
        cullTakeFrame(p);
        pfPipe *pipe = _pfCurrentPipe;
        pfCycleBuffer::setCurIndex(_pfCurrentBuffer->cycleIndex);
        double t = pfGetTime();
        std::vector<pfChannel *> chans = channelsOf(pipe);
        for (pfChannel *ch : chans)
            if (ch)
                dispatchCull(ch, ch);
        _pfCallStageConfigFunc(p, PFPROC_DRAW);
        int videoCount = videoClock() ? pfGetVClock() : 0;
        std::vector<bool> waited(chans.size(), false);
        DrawPass d{pipe, nullptr, true, true, t, {}};
        if (pipe)
            drawWindows(d, chans, waited);
        waitCulled(chans, waited);
        _pfSetWatermark(p);
        if (pipe)
            recordLastDrawn(d.last, pipe->pf_syncDraw(videoCount, 0));
        _pfUnrefCycleSlot(_pfCurrentBuffer->cycleIndex);
        if (_pfCullIdle)
            _pfCullIdle[p] = 1;
        if (pipe && pipe->pf_getPhase() >= 2)
            _pfSemaV(_pfPipeSemas[p].frameSlot);
    }
}

void _pfAppCullDraw(int videoCount)
{
    pfPipe *pipe = _pfCurrentPipe;
    if (!pipe)
        return;
    double t = pfGetTime();
    std::vector<pfChannel *> chans = channelsOf(pipe);
    for (pfChannel *ch : chans)
        if (ch)
            dispatchCull(ch, ch);
    std::vector<bool> waited(chans.size(), false);
    DrawPass d{pipe, nullptr, true, false, t, {}};
    drawWindows(d, chans, waited);
    waitCulled(chans, waited);
    double swapSecs = 0.0;
    if (glXGetCurrentContext()) {
        swapSecs = pipe->pf_syncDraw(videoCount == _pfLastSwapVCount ? videoCount + 1 : videoCount, 0);
        _pfLastSwapVCount = (_pfGetGfxType() & 0x1) ? pfGetVClock() : 0;
    }
    recordLastDrawn(d.last, swapSecs);
    _pfSetWatermark(pipeIndex());
}

void _pfDrawChannelNow(pfChannel *chan)
{
    drawChannel(chan);
}

// The default draw callback hands on to pfDraw (the cull library installs
// the cull one).
namespace {
struct DefaultDrawCallback {
    DefaultDrawCallback() { _pfDrawHook = [](pfChannel *, void *) { pfDraw(); }; }
} defaultDrawCallback;
} // namespace
