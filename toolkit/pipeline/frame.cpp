// The application's frame: pfSync waits for the frame boundary, pfFrame
// hands the frame's changes to the stages and starts the next one; the
// phase, the video and frame rates, overload and the frame's time stamp.
#include "arena.h"
#include "arenas.h"
#include "buffer.h"
#include "channel.h"
#include "chanstats.h"
#include "clock.h"
#include "cyclebuf.h"
#include "gfxtype.h"
#include "lock.h"
#include "monoclock.h"
#include "notify.h"
#include "pfpipeline.h"
#include "pipe.h"
#include "proc.h"
#include "procstate.h"
#include "pwin.h"
#include "rastext.h"
#include "scene.h"
#include "sequence.h"
#include "stagecells.h"
#include "stages.h"
#include "window.h"

#include <X11/Xlib.h>
#include <ctime>
#include <vector>

Display *_pfCurWSConnectionIfAny(void);

namespace {
// Application-process state of the frame.
int syncDone;
int appFrameDone;
int firstFrame = 1;
int vclockReady;
double frameTimeStamp;
double lastFrameEnd;
double lastTimerSync;
int curCycleSlot;
// The phase this frame was paced by: read once, at its pfSync, and handed
// to the stages with the frame, so that the application's wait and theirs
// agree frame by frame. A pfPhase between pfSync and pfFrame takes effect
// with the next frame.
int framePhase = 2;
pfChannel *curAppChan;
float requestedRate;
pfWindow *appVClockWin;

// Cycle-slot reference counts (shared arena) and their lock.
int *cycleRefs;
int numCycleSlots;
plLock *cycleLock;

bool multiprocess(void)
{
    return _pfForkedCull() || _pfForkedDraw();
}

int stageMode(void)
{
    return _pfGetStageMode() & 6;
}

int numPipes(void)
{
    return _pfPipeList ? _pfPipeList->count : 0;
}

pfPipe *pipeAt(int p)
{
    return (p >= 0 && p < numPipes()) ? _pfPipeList->array[p] : nullptr;
}

template <class F>
void forEachChan(F fn)
{
    for (int p = 0; p < numPipes(); p++)
        if (pfPipe *pipe = pipeAt(p))
            for (int c = 0; c < pipe->getNumChans(); c++)
                if (pfChannel *ch = pipe->getChan(c))
                    fn(pipe, ch);
}

int fieldsPerFrame(void)
{
    return _pfCells ? _pfCells->fieldsPerFrame[0] : 2;
}

double fieldRate(void)
{
    return _pfCells ? _pfCells->fieldRate : -1.0;
}

int phaseCell(void)
{
    return _pfCells ? _pfCells->phase : 2;
}

bool videoSync(void)
{
    return (_pfGetGfxType() & 0x1) != 0;
}

// ---- the graphics description of the processes that draw nothing

int drawsElsewhere(void)
{
    return _pfConfiged && _pfCells && multiprocess() && !(pfGetStage() & PFPROC_DRAW);
}

int gfxState(void)
{
    return _pfCells ? __atomic_load_n(&_pfCells->gfxState, __ATOMIC_ACQUIRE) : 2;
}

// Waits for the drawing process, which detects as soon as it starts, until
// it has, has found no context, or has ended.
int fetchGfxWords(_pfGfxTypeInfo *out)
{
    const double giveUp = pfGetTime() + 60.0;
    for (int step = 0;; step++) {
        const int state = gfxState();
        if (state == 1) {
            *out = _pfCells->gfxWords;
            return 1;
        }
        if (state == 2)
            return 0;
        if (plPeerCheckDue(step) && (_pfEndedStage(-1, PFPROC_DRAW) || pfGetTime() > giveUp))
            return 0;
        plBackoff(step);
    }
}

// The first process to detect hands its words on; a process that found no
// context says so unless another has detected.
void publishGfxWords(const _pfGfxTypeInfo *words)
{
    if (!_pfCells)
        return;
    int *state = &_pfCells->gfxState;
    if (!words) {
        int none = 0;
        __atomic_compare_exchange_n(state, &none, 2, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED);
        return;
    }
    for (int seen : {0, 2}) {
        int expected = seen;
        if (__atomic_compare_exchange_n(state, &expected, 3, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
            _pfCells->gfxWords = *words;
            __atomic_store_n(state, 1, __ATOMIC_RELEASE);
            return;
        }
    }
}

[[maybe_unused]] const bool gfxShareHooked = [] {
    _pfGfxTypeShareHook = {drawsElsewhere, fetchGfxWords, publishGfxWords};
    return true;
}();

void measureVideoRate(void);

// Whether this process has the graphics type without waiting for the
// drawing process.
bool gfxTypeAtHand(void)
{
    return _pfCurGfxType.gfxType >= 0 || !drawsElsewhere() || gfxState() != 0;
}

// The application's video clock window, on the default screen; only
// hardware with video sync has a clock to read.
void openAppVClock(void)
{
    if (!videoSync() || appVClockWin)
        return;
    appVClockWin = pfWindow::openNewNoPort("App VClock", -1);
    measureVideoRate();
}

// Pipes in the order the frame goes round them: the active member of each
// hyperpipe group, then every pipe after the groups.
std::vector<int> framePipes(bool groupsTurn)
{
    std::vector<int> order;
    int first = 0;
    for (int g = 0; g < _pfNumHyperGroups(); g++) {
        int n = _pfHyperGroupSize(g);
        pfPipe *head = pipeAt(first);
        int turn = (head && groupsTurn) ? head->pf_getHyperTurn() : 0;
        order.push_back(first + (turn > 0 ? turn : 0));
        first += n;
    }
    for (int p = first; p < numPipes(); p++)
        order.push_back(p);
    return order;
}

void setFieldsPerFrame(int n, int remainder)
{
    if (!_pfCells)
        return;
    _pfCells->fieldsPerFrame[0] = n;
    _pfCells->fieldsPerFrame[1] = remainder;
    for (int p = 0; p < numPipes(); p++)
        if (pfPipe *pipe = pipeAt(p))
            pipe->pf_setFieldsPerFrame(n);
}

// Naps while the time is before `t`, each nap to that absolute time on
// the monotonic clock pfGetTime counts on, so no nap rounds the frame up.
void sleepUntil(double t)
{
    for (;;) {
        const double now = pfGetTime();
        if (now >= t)
            return;
        const uint64_t at = plMonotonicNs() + static_cast<uint64_t>((t - now) * 1e9);
        struct timespec ts;
        ts.tv_sec = static_cast<time_t>(at / 1000000000u);
        ts.tv_nsec = static_cast<long>(at % 1000000000u);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    }
}

void waitSeconds(double s)
{
    double t0 = pfGetTime();
    while (pfGetTime() - t0 < s)
        plNapTick();
}

void updateSequences(double t)
{
    pfBuffer *b = _pfCurrentBuffer;
    if (!b || !b->sequenceList)
        return;
    _pfSetLock(b->classListLock);
    for (int i = 0; i < b->sequenceList->count; i++) {
        auto *seq = static_cast<pfSequence *>(b->sequenceList->get(i));
        if (seq && seq->pf_isClocked())
            seq->pf_doFrame(t);
    }
    _pfUnsetLock(b->classListLock);
}

void cleanScenes(void)
{
    pfBuffer *b = _pfCurrentBuffer;
    if (!b || !b->sceneList)
        return;
    _pfSetLock(b->classListLock);
    for (int i = 0; i < b->sceneList->count; i++)
        if (auto *scene = static_cast<pfScene *>(b->sceneList->get(i))) {
            scene->pf_cleanLSources(b->lsourceList);
            scene->nb_clean(0x7100);
        }
    _pfUnsetLock(b->classListLock);
}

int numSequences(void)
{
    pfBuffer *b = _pfAppBuffer;
    return (b && b->sequenceList) ? b->sequenceList->count : 0;
}

void measureVideoRate(void)
{
    if (!videoSync()) {
        if (_pfCells)
            _pfCells->fieldRate = -1.0;
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "No hardware support for VSYNC, frame sync may vary.");
        return;
    }
    if (fieldRate() < 0.0) {
        int c = pfGetVClock();
        waitSeconds(0.03);
        if (pfGetVClock() == c) {
            pfInitVClock();
            waitSeconds(0.03);
            if (pfGetVClock() == c)
                pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "VClock won't start.");
            _pfCells->fieldRate = -1.0;
            return;
        }
        int b = 0;
        if (pfVClockSync(1, 0) >= 0) {
            b = pfGetVClock();
            double t0 = pfGetTime();
            while (pfGetTime() - t0 < 1.0)
                pfVClockSync(1, 0);
            _pfCells->fieldRate = static_cast<double>(pfGetVClock() - b - 1);
        }
        if (b == 0 && fieldRate() == -1.0) {
            _pfCells->fieldRate = 60.0;
            pfNotify(PFNFY_WARN, PFNFY_PRINT, "No VClock.  Assuming %dHz video rate", 60);
        } else {
            pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "Using %dHz video rate", static_cast<int>(fieldRate()));
        }
    }
    if (requestedRate != 0.0f)
        pfFrameRate(requestedRate);
}

void checkAppVClock(void)
{
    if (vclockReady)
        return;
    if (!videoSync()) {
        if (_pfCells)
            _pfCells->fieldRate = -1.0;
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "No hardware support for VSYNC, frame sync may vary.");
        vclockReady = 1;
        return;
    }
    pfPipe *p0 = pipeAt(0);
    if (!p0 || p0->getScreen() < 0)
        return;
    // Configuration left it to here when the drawing process had not yet
    // told the graphics type.
    if (!appVClockWin)
        openAppVClock();
    bool reopened = false;
    if (appVClockWin && appVClockWin->getScreen() != p0->getScreen()) {
        appVClockWin->close();
        pfMemory::checkDelete(appVClockWin);
        appVClockWin = pfWindow::openNewNoPort("AppVClock", p0->getScreen());
        reopened = true;
    }
    if (!appVClockWin)
        return;
    appVClockWin->select();
    if (fieldRate() < 0.0 || reopened)
        measureVideoRate();
    vclockReady = 1;
}

// The application's pass over its X events: moves and resizes make the
// window read its geometry again; a destroyed window is closed for every
// copy, so no process goes on drawing into it.
void processXEvents(void)
{
    Display *dpy = _pfCurWSConnectionIfAny();
    if (!dpy)
        return;
    while (XEventsQueued(dpy, QueuedAfterReading)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type != ConfigureNotify && ev.type != GravityNotify && ev.type != DestroyNotify)
            continue;
        Window w = ev.xany.window;
        pfPipeWindow *hit = nullptr;
        for (int p = 0; !hit && p < numPipes(); p++) {
            pfPipe *pipe = pipeAt(p);
            for (int i = 0; pipe && i < pipe->getNumPWins(); i++) {
                pfPipeWindow *pw = pipe->getPWin(i);
                if (pw && w && pw->getWSWindow() == w) {
                    hit = pw;
                    break;
                }
            }
        }
        if (!hit)
            continue;
        if (ev.type == DestroyNotify) {
            hit->nb_close();
        } else {
            hit->pf_markMoved();
            XEvent more;
            while (XCheckWindowEvent(dpy, w, StructureNotifyMask, &more))
                ;
        }
    }
    for (int p = 0; p < numPipes(); p++)
        if (pfPipe *pipe = pipeAt(p))
            for (int i = 0; i < pipe->getNumPWins(); i++)
                if (pfPipeWindow *pw = pipe->getPWin(i))
                    pw->pf_updateWindow();
}

// Gives every pipe's application copy the phase, recorded for the next
// hand-off only where it differs.
void setPipesPhase(int phase)
{
    for (int p = 0; p < numPipes(); p++)
        if (pfPipe *pipe = pipeAt(p))
            if (pipe->pf_getPhase() != phase)
                pipe->pf_setPhase(phase);
}

void waitFrameBoundary(void)
{
    const int phase = framePhase;
    if (phase <= 1) {
        int fpf = fieldsPerFrame() > 0 ? fieldsPerFrame() : 1;
        if (videoSync()) {
            int target = _pfCells ? _pfCells->fieldsPerFrame[1] : 0;
            for (int n = 0; n < 100000; n++) {
                int c = pfVClockSync(1, 0);
                if (c < 0 || ((c % fpf) + fpf) % fpf == target)
                    break;
            }
            return;
        }
        // Without a measured rate there is no period: no wait, and the
        // next period counts from where the frame is.
        const double period = fieldRate() > 0.0 ? fpf / fieldRate() : 0.0;
        const double next = _pfNextFrameBoundary(lastTimerSync, period, pfGetTime());
        sleepUntil(next);
        lastTimerSync = next;
        return;
    }
    if (!multiprocess() || !_pfPipeSemas)
        return;
    for (int p : framePipes(true))
        _pfWaitStage(_pfPipeSemas[p].frameSlot, p, PFPROC_CULL | PFPROC_DRAW);
}

void makeDefaultPWin(pfPipe *pipe)
{
    pfPipeWindow *pw = pfPipeWindow::create(pipe);
    if (!pw)
        return;
    pw->nb_setName("DARI Dazovezer");
    if (pipe->getScreen() >= 0)
        pw->nb_setScreen(pipe->getScreen());
    pw->nb_setFullScreen();
    pw->nb_config();
    for (int c = 0; c < pipe->getNumChans(); c++)
        if (pfChannel *ch = pipe->getChan(c))
            pw->nb_addChan(ch);
}

// The stage configuration functions that run in the application.
void runAppStageFuncs(int frame)
{
    for (int i = 0; i < _pfNumStageSlots; i++) {
        pfStageSlot &s = _pfStageSlots[i];
        if (!s.inApp || s.frame < 0 || s.frame > frame)
            continue;
        if (!(s.withPipe ? reinterpret_cast<void *>(s.pipeFunc) : reinterpret_cast<void *>(s.func)))
            continue;
        _pfSetLock(_pfGlobalLock);
        s.frame = -1;
        _pfUnsetLock(_pfGlobalLock);
        if (s.withPipe)
            s.pipeFunc(pipeAt(s.pipe));
        else
            s.func(s.pipe, static_cast<unsigned>(s.stages));
    }
}
} // namespace

// ------------------------------------------------------------ cycle slots

void _pfMakeCycleSlots(int n)
{
    numCycleSlots = n > 0 ? n : 1;
    cycleRefs = static_cast<int *>(pfStruct::malloc(sizeof(int) * static_cast<size_t>(numCycleSlots)));
    for (int i = 0; cycleRefs && i < numCycleSlots; i++)
        cycleRefs[i] = 0;
    cycleLock = plNewLock(_pfSemaArena);
    curCycleSlot = 0;
    // The ISECT process gives its reference back after its function.
    _pfUnrefCycleSlotHook = _pfUnrefCycleSlot;
}

void _pfRefCycleSlot(int slot)
{
    if (!cycleRefs || slot < 0 || slot >= numCycleSlots)
        return;
    _pfSetLock(cycleLock);
    cycleRefs[slot]++;
    _pfUnsetLock(cycleLock);
}

void _pfUnrefCycleSlot(int slot)
{
    if (!cycleRefs || slot < 0 || slot >= numCycleSlots)
        return;
    _pfSetLock(cycleLock);
    cycleRefs[slot]--;
    _pfUnsetLock(cycleLock);
}

int _pfGetCycleSlotRef(int slot)
{
    return (cycleRefs && slot >= 0 && slot < numCycleSlots) ? cycleRefs[slot] : 0;
}

int _pfChooseCycleSlot(int *counts, int n, int cur)
{
    if (n < 2)
        return cur;
    for (int k = 1; k <= n; k++) {
        int i = (cur + k) % n;
        if (counts[i] < 0)
            counts[i] = 0;
        if (counts[i] == 0)
            return i;
    }
    return (cur + 1) % n;
}

// ------------------------------------------------------------ pacing

double _pfNextFrameBoundary(double last, double period, double now)
{
    // No period: no wait. A clock set back (pfInitClock) counts from where
    // the frame is rather than waiting for the old time.
    if (!(period > 0.0) || now < last)
        return now;
    // Overran: no wait, and the next period counts from here. Holding a
    // late frame to the next whole period would step a busy machine at the
    // rate divided by a whole number.
    const double next = last + period;
    return next < now ? now : next;
}

double _pfLastTimerSync(void)
{
    return lastTimerSync;
}

// ------------------------------------------------------------ the frame

void pfAppFrame(void)
{
    appFrameDone = 1;
    updateSequences(frameTimeStamp);
    cleanScenes();
    forEachChan([](pfPipe *, pfChannel *ch) {
        curAppChan = ch;
        ch->pf_callAppFunc();
    });
    curAppChan = nullptr;
}

int pfApp(void)
{
    if (curAppChan)
        curAppChan->pf_app();
    return 0;
}

int pfSync(void)
{
    _pfCheckChildExit();
    if (!vclockReady && _pfOSRelease > 5.2)
        checkAppVClock();
    syncDone = 1;
    if (_pfAppBuffer) {
        _pfAppBuffer->pf_prepareNewUpdatables(0);
        _pfAppBuffer->pf_mergeBuffers();
    }
    double t1 = pfGetTime();
    if (!appFrameDone)
        pfAppFrame();
    cleanScenes();
    appFrameDone = 0;
    double t2 = pfGetTime();
    processXEvents();
    int sequences = numSequences();
    forEachChan([&](pfPipe *, pfChannel *ch) {
        ch->pf_updateAppStats();
        _pfChanStatsFrameUpdate(ch, lastFrameEnd, t1, t2, sequences);
    });
    framePhase = phaseCell();
    waitFrameBoundary();
    double t3 = pfGetTime();
    int frame = pfGetFrameCount();
    forEachChan([&](pfPipe *, pfChannel *ch) { _pfChanStatsSyncStamp(ch, frame, t3); });
    return frame;
}

int pfFrame(void)
{
    if (!_pfConfiged || !_pfPipeList || !_pfFrameCount) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFrame() Must call after pfConfig.");
        return -1;
    }
    _pfCheckChildExit();
    int mode = stageMode();
    int videoCount = (mode == 0 && !firstFrame && fieldRate() > 0.0) ? pfGetVClock() : 0;
    if (!syncDone)
        pfSync();
    syncDone = 0;
    double frameStart = pfGetTime();
    cleanScenes();

    if (firstFrame) {
        for (int p = 0; p < numPipes(); p++) {
            pfPipe *pipe = pipeAt(p);
            if (pipe && pipe->getNumPWins() == 0)
                makeDefaultPWin(pipe);
            if (multiprocess() && _pfPipeSemas) {
                _pfSemaV(_pfPipeSemas[p].firstGo);
                _pfWaitStage(_pfPipeSemas[p].firstDone, p, PFPROC_CULL | PFPROC_DRAW);
            }
        }
        firstFrame = 0;
        if (!vclockReady)
            checkAppVClock();
    }

    int frame = *_pfFrameCount;
    // The stages take the phase this frame was paced by; a change made
    // since its pfSync goes with the next one.
    setPipesPhase(framePhase);
    _pfAppBuffer->cycleIndex = curCycleSlot;
    _pfAppBuffer->pf_prepareNewUpdatables(0);
    forEachChan([&](pfPipe *, pfChannel *ch) { ch->pf_computeLODMult(frame); });
    runAppStageFuncs(frame);

    // The pipes whose CULL takes this frame.
    std::vector<int> handOff;
    if (_pfForkedCull() && _pfPipeSemas) {
        int first = 0;
        for (int g = 0; g < _pfNumHyperGroups(); g++) {
            pfPipe *head = pipeAt(first);
            int turn = head ? head->pf_getHyperTurn() : 0;
            if (pfPipe *active = pipeAt(first + (turn > 0 ? turn : 0))) {
                _pfCurrentPipe = active;
                for (int c = 0; c < active->getNumChans(); c++)
                    if (pfChannel *ch = active->getChan(c))
                        ch->pf_setParentPipe(active);
            }
            first += _pfHyperGroupSize(g);
        }
        int phase = framePhase;
        int overload = _pfCells ? _pfCells->appOverload : 0;
        for (int p : framePipes(true))
            if (phase >= 2 || (_pfCullIdle && _pfCullIdle[p]) || overload == 2) {
                handOff.push_back(p);
                _pfRefCycleSlot(curCycleSlot);
            }
    }

    double stageStart = pfGetTime();
    int isect = _pfStartProc(PFPROC_ISECT);
    int dbase = _pfStartProc(PFPROC_DBASE);
    for (int p : handOff)
        _pfSemaV(_pfPipeSemas[p].cullGo);
    if (isect) {
        _pfRefCycleSlot(curCycleSlot);
        _pfSyncProc(PFPROC_ISECT);
    }
    if (dbase)
        _pfSyncProc(PFPROC_DBASE);
    for (int p : handOff)
        _pfWaitStage(_pfPipeSemas[p].cullTook, p, PFPROC_CULL);
    if (!isect)
        _pfInlineProc(PFPROC_ISECT);
    if (!dbase)
        _pfInlineProc(PFPROC_DBASE);

    int isectPrev = -1;
    double isectStart = 0.0, isectEnd = 0.0;
    _pfGetIsectRecord(&isectPrev, &isectStart, &isectEnd);
    forEachChan([&](pfPipe *, pfChannel *ch) {
        _pfChanStatsFrameTimes(ch, frameStart, stageStart, isectPrev, isectStart, isectEnd);
    });

    if (mode == PFMP_APPCULL_DRAW) {
        _pfRefCycleSlot(curCycleSlot);
        _pfCullToDraw();
    } else if (mode == PFMP_APPCULLDRAW) {
        _pfAppCullDraw(videoCount);
    }

    // The frame is handed over: the pipes take a pending change now.
    setPipesPhase(phaseCell());

    pfCycleBuffer::frame();
    if (numCycleSlots >= 2 && cycleRefs) {
        _pfSetLock(cycleLock);
        curCycleSlot = _pfChooseCycleSlot(cycleRefs, numCycleSlots, curCycleSlot);
        _pfUnsetLock(cycleLock);
    }
    pfCycleBuffer::setCurIndex(curCycleSlot);

    lastFrameEnd = pfGetTime();
    *_pfFrameCount = frame + 1;
    for (int p = 0; p < numPipes(); p++)
        if (pfPipe *pipe = pipeAt(p)) {
            pipe->pf_setFrameCount(frame + 1);
            pipe->pf_updatePipe();
        }
    pfFrameTimeStamp(pfGetTime());
    return frame;
}

// ------------------------------------------------------ phase and rates

void pfPhase(int phase)
{
    if (phase < 0 || phase > 3) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfPhase() Bad phase value %ld.", static_cast<long>(phase));
        return;
    }
    if (!_pfCells)
        return;
    // No frame slot is released here: a slot is taken by the application
    // for each frame it paces in phase 2 or 3 and given back by the draw
    // side for that very frame, so the counts hold across any change.
    _pfCells->phase = phase;
    setPipesPhase(phase);
}

int pfGetPhase(void)
{
    if (_pfCurrentPipe)
        return _pfCurrentPipe->pf_getPhase();
    return phaseCell();
}

void pfVideoRate(float rate)
{
    // A rate of 0 would make the timer's frame boundary lie forever ahead.
    if (!(rate > 0.0f)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfVideoRate() Rate must be > 0");
        return;
    }
    if (!_pfCells)
        return;
    _pfCells->fieldRate = rate;
    setFieldsPerFrame(fieldsPerFrame(), _pfCells->fieldsPerFrame[1]);
}

float pfGetVideoRate(void)
{
    if (fieldRate() < 0.0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 videoSync() ? "pfGetVideoRate() Field rate is unknown until graphics window is opened."
                             : "pfGetVideoRate() Field rate is unknown without VSYNC hardware.");
        return -1.0f;
    }
    return static_cast<float>(fieldRate());
}

float pfFrameRate(float rate)
{
    double field = fieldRate();
    if (field < 0.0) {
        requestedRate = rate;
        return -1.0f;
    }
    double r = rate;
    if (!(r <= field && r >= 1.0 / field))
        r = field;
    int n = static_cast<int>(field / r + 0.5);
    if (n < 1)
        n = 1;
    setFieldsPerFrame(n, 0);
    return static_cast<float>(field / n);
}

float pfGetFrameRate(void)
{
    if (fieldRate() < 0.0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfGetFrameRate() Actual frame rate is unknown until after graphics window is opened.");
        return -1.0f;
    }
    return static_cast<float>(fieldRate() / (fieldsPerFrame() > 0 ? fieldsPerFrame() : 1));
}

int pfFieldRate(int n)
{
    if (!_pfConfiged) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFieldRate() Must call after pfConfig.");
        return -1;
    }
    if (n <= 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFieldRate() Fields must be > 0");
        return -1;
    }
    setFieldsPerFrame(n, 0);
    return 1;
}

int pfGetFieldRate(void)
{
    return fieldsPerFrame();
}

void pfOverload(int process, int value)
{
    if (!_pfCells)
        return;
    if (process == PFPROC_APP)
        _pfCells->appOverload = value;
    else if (process == PFPROC_CULL)
        _pfCells->cullOverload = value != 0;
    else
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfOverload() Unknown process %d", process);
}

int pfGetOverloadResult(int process)
{
    if (process != PFPROC_APP && process != PFPROC_CULL)
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetOverloadResult() Unknown process %d", process);
    return 0;
}

void pfFrameTimeStamp(double t)
{
    frameTimeStamp = t;
}

double pfGetFrameTimeStamp(void)
{
    return frameTimeStamp;
}

int _pfIsVClockInited(void)
{
    return vclockReady;
}

// At configuration the type is known only if the application detected it
// itself or the drawing process was quick; else the first pfSync opens the
// window.
void _pfOpenAppVClock(void)
{
    if (gfxTypeAtHand())
        openAppVClock();
}
