// The system object and the library's life: initialise, define, configure,
// one frame per call (inline or through the forked imaging process), exit.
#include "tnlocal.h"
#include "tnpkt.h"

#include "arena.h"
#include "ksbase.h"
#include "lock.h"
#include "proc.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <ctime>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Runs the library's life in steps counted by sysState: tnInitSys sets it to 1, tnDefineSys to 2
// and tnConfigSys to 3, after which each tnFrame call makes one frame. A frame updates scenes,
// players, observers, sounds and emitters under the imaging lock, then images the channels either
// inline or through a forked imaging process. The hand-over uses two semaphores: startSema wakes
// the child, and takenSema tells the application the child has read its objects. The child then
// finishes the voice half of the pass alone. tnExit sets the stop flag, wakes the child and reaps
// it.
int sysState;
s_tnSystem *sys;
s_tnBuffer *appBuffer;
s_tnBuffer *attachBuffer;
int frameMark = 1;

// Per process: set in the imaging process only.
int inImaging;
// The application's view of its imaging process.
pid_t imagingPid = -1;
// Depth of this process's hold on the imaging lock.
int lockDepth;

// The fork used until _tnSetForkFunc installs another; tnConfigSys treats 0 as the child, a
// negative result as failure and anything else as the child's pid.
int defaultFork(void)
{
    return plForkChild();
}
tnForkFunc forkFunc = defaultFork;
tnImagingHookFunc imagingHook;

// Lower numbers mean higher priority; _tnSysProp accepts only values from kPrioMax to kPrioMin.
constexpr int kPrioMax = 30;  // highest
constexpr int kPrioMin = 254; // lowest

double now()
{
    // Reads 0 whenever timing is off, so every timing statistic stays zero until TN_SYS_TIMING is
    // set to 1.
    return _tnGetTime();
}

// Runs one timed step of the frame. Steps follow one another, so the
// reading that ends one starts the next: `t` is the last reading.
template <class F>
void timed(double &t, void (*statsFn)(double, double), F step)
{
    step();
    const double end = now();
    statsFn(t, end);
    t = end;
}

const tnClassDef *engineClass()
{
    return _tnClassOf(TN_CLASS_ENG);
}

// Engine 0 made current, optionally every voice released, then finished
// and flushed: the first step after configuration and the last at exit.
void engineZero(bool release)
{
    void *eng = _tnClassGet(TN_CLASS_ENG, 0);
    const tnClassDef *d = engineClass();
    if (!eng || !d)
        return;
    if (d->makeCur)
        d->makeCur(eng);
    if (release && d->numVoices) {
        const int n = d->numVoices(eng);
        for (int v = 0; v < n; v++)
            tnVRelease(v);
    }
    tnEPFinish();
    tnEPFlush();
}

// Changed engine settings and the channels' half (or whole) of the pass.
void imageChannels(int part)
{
    // The engine update runs on the read half and on a whole pass but not on the voice half, so
    // engine settings change once per pass whether imaging is inline or forked.
    if (part != TN_IMG_VOICES)
        if (const tnClassDef *e = engineClass(); e && e->update)
            e->update(0.0);
    if (const tnClassDef *c = _tnClassOf(TN_CLASS_CHAN); c && c->image)
        c->image(part);
}

void bindImaging()
{
    // -1 leaves the imaging process on whatever CPU the system picks.
    if (sys->imgCpu == -1) {
        tnNotify(TN_DEBUG, 0, "TN: Floating CPU for image-process.");
    } else {
        const int bound = plBindProcessor(sys->imgCpu);
        if (bound < 0) {
            tnNotify(TN_DEBUG, 1, "TN: Failed to lock imaging process to cpu %d.", sys->imgCpu);
        } else {
            tnNotify(TN_DEBUG, 0, "TN: Locked imaging process to cpu %d.", bound);
        }
    }
    if (sys->imgPri == -1) {
        tnNotify(TN_DEBUG, 0, "TN: Using system imposed image process priority.");
    } else {
        // 30 (highest) to 254 onto the real-time priorities 49 down to 1.
        struct sched_param sp;
        memset(&sp, 0, sizeof sp);
        // Integer arithmetic maps 30 to 49 - 0 = 49, 142 to 49 - 112 * 48 / 224 = 25, and 254 to
        // 49 - 48 = 1. A failed SCHED_FIFO request is only noted at debug level, and the process
        // keeps its old policy.
        sp.sched_priority = 49 - (sys->imgPri - kPrioMax) * 48 / (kPrioMin - kPrioMax);
        if (sched_setscheduler(0, SCHED_FIFO, &sp) != 0)
            tnNotify(TN_DEBUG, 0, "TN: Failed to set imaging process priority to %d.", sys->imgPri);
        else
            tnNotify(TN_DEBUG, 0, "TN: Set imaging process priority to %d.", sys->imgPri);
    }
}

[[noreturn]] void imagingProcess()
{
    tnNotify(TN_DEBUG, 0, "TN: Started MP Imaging Process.");
    // Ends with the application: the fork asked for the hang-up signal.
    signal(SIGHUP, SIG_DFL);
    bindImaging();
    // From here on _tnProcess reports this process as the imaging side and _tnImagingForked is
    // false.
    inImaging = 1;
    // The fork copied the application's lock count; the child starts with no hold of its own.
    lockDepth = 0;
    for (;;) {
        // Blocks until tnFrame or tnExit posts startSema; a failed wait is reported and the wait
        // retried.
        if (plSemaP(sys->startSema) != 0) {
            tnNotify(TN_FATAL, 1, "uspsema() failed");
            continue;
        }
        const double start = now();
        // 0 tells tnFrame and waitPassDone a pass is running; tnFrame hands over a frame only
        // while this reads 1.
        sys->imagingIdle.store(0);
        // Checked after waking, so the post from tnExit ends the loop instead of starting a pass.
        if (sys->stop.load())
            break;
        _tnPassBegin(start);
        // The application waits in the hand-over while this reads its
        // objects: the copies take the updates, and the channels' outputs
        // are worked out from the application's graph and emitters.
        _tnImgLock();
        // Applies the application's updates to the copies, then empties the attach buffer for the
        // next frame.
        _tnBufPropUpds(attachBuffer);
        _tnBufReset(attachBuffer);
        imageChannels(TN_IMG_READ);
        if (imagingHook)
            imagingHook(0);
        _tnImgUnlock();
        // Releases the application from waitTaken; everything after this runs beside its next
        // frame.
        if (plSemaV(sys->takenSema) != 0)
            tnNotify(TN_FATAL, 1, "usvsema() failed");
        // The rest of the pass talks to the server beside the
        // application's next frame.
        if (imagingHook)
            imagingHook(2);
        imageChannels(TN_IMG_VOICES);
        const double end = now();
        _tnPassEnd(end);
        sys->lastImageTime = end - start;
        sys->totalImageTime += sys->lastImageTime;
        sys->imageCount++;
        _tnImageTimeStats(start, end);
        if (imagingHook)
            imagingHook(1);
        // A frame that arrives before this store hands nothing over.
        sys->imagingIdle.store(1);
    }
    // On stop the child releases every voice of engine 0 under the lock, then exits without
    // returning.
    _tnImgLock();
    engineZero(true);
    _tnImgUnlock();
    tnNotify(TN_DEBUG, 0, "TN: MP Imaging Process ended.");
    plExitChild(0);
}

// Waits for the imaging process to take the frame's updates. A process
// that died would leave the application waiting for ever: it is reaped and
// imaging goes on inline.
bool waitTaken()
{
    for (;;) {
        struct timespec ts;
        // Waits in 100 ms steps so a dead child is noticed; a deadline of tv_nsec 950000000
        // becomes 1050000000 and wraps to the next second with 50000000.
        clock_gettime(CLOCK_REALTIME, &ts);
        ts.tv_nsec += 100 * 1000 * 1000;
        if (ts.tv_nsec >= 1000000000) {
            ts.tv_sec++;
            ts.tv_nsec -= 1000000000;
        }
        if (sem_timedwait(&sys->takenSema->sem, &ts) == 0)
            return true;
        // Only a timeout or an interrupt leads to the liveness check and another wait; any other
        // error ends the wait.
        if (errno != ETIMEDOUT && errno != EINTR) {
            tnNotify(TN_FATAL, 1, "uspsema() failed");
            return false;
        }
        if (waitpid(imagingPid, nullptr, WNOHANG) == imagingPid) {
            tnNotify(TN_WARN, 0, "TN: The MP imaging process has ended; imaging goes on in this process.");
            imagingPid = -1;
            // With mpMode off, tnFrame images every later frame inline.
            sys->mpMode = 0;
            return false;
        }
    }
}

// The application, before it frees an object at once (one made before
// multiprocess mode was on): the second half of a pass gives voices from
// channels and engines without the lock, so it must be over first. Bounded
// by the time a pass that does not answer is given at exit.
void waitPassDone()
{
    // Up to 2000 naps of 1 ms, about the same two seconds reapImaging allows; it stops early once
    // the child is idle or gone.
    for (int i = 0; i < 2000 && imagingPid > 0 && !sys->imagingIdle.load(); i++) {
        if (waitpid(imagingPid, nullptr, WNOHANG) == imagingPid) {
            imagingPid = -1;
            sys->mpMode = 0;
            return;
        }
        struct timespec ts = {0, 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}

void reapImaging()
{
    // Nothing to reap when no child was forked or it was already reaped.
    if (imagingPid <= 0)
        return;
    // A pass lasts well under a millisecond; two seconds is a process that
    // does not answer.
    for (int i = 0; i < 200; i++) {
        if (waitpid(imagingPid, nullptr, WNOHANG) == imagingPid) {
            imagingPid = -1;
            return;
        }
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    // After two seconds without exit the child is killed and waited for, with the wait repeated
    // across interrupts.
    kill(imagingPid, SIGKILL);
    while (waitpid(imagingPid, nullptr, 0) == -1 && errno == EINTR) {
    }
    imagingPid = -1;
}

// ---------------------------------------------------------- scan class

int scanSystem(int, int, u_ksArgval *, void *)
{
    // Accepts the system class itself; only its keywords carry values.
    return 0;
}

int scanNotify(int, int count, u_ksArgval *args, void *)
{
    if (!sys || count < 1 || !args[0].s)
        return 0;
    static const char *const words[] = {"fatal", "warn", "notice", "info", "debug"};
    int level = 0;
    // A level is the word's position plus one, so "fatal" is 1 and "debug" 5; an unknown word
    // warns and falls back to TN_FATAL.
    for (int i = 0; i < 5; i++)
        if (strcmp(args[0].s, words[i]) == 0)
            level = i + 1;
    if (!level) {
        tnNotify(TN_WARN, 0, "Unknown notification level: %s", args[0].s);
        level = TN_FATAL;
    }
    sys->notifyLevel = level;
    tnNotifyLevel(level);
    return 0;
}

int scanSysKeyword(int token, int count, u_ksArgval *args, void *)
{
    // The token registered with the keyword picks the property; booleans and integers are both
    // read from the integer member.
    if (sys && count >= 1)
        _tnSysProp(sys, token, static_cast<float>(args[0].i));
    return 0;
}

int registerScan()
{
    if (ksAddScanClass("system", 0, scanSystem, 0) != 0)
        return -1;
    if (ksAddScanKeyword("system", 0, "tnnotify", scanNotify, 1, KS_ARG_STRING) != 0 ||
        ksAddScanKeyword("system", TN_SYS_MPMODE, "tnmpmode", scanSysKeyword, 1, KS_ARG_BOOL) != 0 ||
        ksAddScanKeyword("system", TN_SYS_IMGCPU, "imgcpu", scanSysKeyword, 1, KS_ARG_INT) != 0 ||
        ksAddScanKeyword("system", TN_SYS_IMGPRI, "imgpri", scanSysKeyword, 1, KS_ARG_INT) != 0)
        return -1;
    return 0;
}

void printBanner()
{
    printf("-------------------------------------------------\n"
           "  Tonewright sound client library, version 1.1\n"
           "-------------------------------------------------\n");
    fflush(stdout);
}

s_tnSystem *newSystem()
{
    // The zeroed allocation leaves timing off; -1 for CPU and priority means bindImaging leaves
    // both to the system, and imagingIdle starts at 1 so the first frame can be handed over.
    auto *s = static_cast<s_tnSystem *>(_tnCalloc(sizeof(s_tnSystem)));
    if (!s)
        return nullptr;
    _tnInitCommonData(s, TN_CLASS_SYS, "");
    s->stop.store(0);
    s->notifyLevel = 1;
    s->mpMode = 0;
    s->imgCpu = -1;
    s->imgPri = -1;
    s->syncImg = 0;
    s->imagingIdle.store(1);
    return s;
}

void sysPropMember(void *object, int token, float value)
{
    _tnSysProp(static_cast<s_tnSystem *>(object), token, value);
}

float sysGetPropMember(void *object, int token)
{
    return _tnGetSysProp(static_cast<s_tnSystem *>(object), token);
}

void sysPrintMember(const char *indent, void *object)
{
    _tnPrintSys(indent, static_cast<s_tnSystem *>(object));
}
} // namespace

// ------------------------------------------------------------ the lock

void _tnImgLock(void)
{
    // A no-op outside multiprocess mode or before the lock exists, so inline imaging never touches
    // it.
    if (!sys || !sys->imgLock || !sys->mpMode)
        return;
    const uint32_t me = static_cast<uint32_t>(plThreadId());
    // The lock word holds the owner's id, so a second take by the holder only deepens the count
    // and needs an equal number of unlocks.
    if (sys->imgLock->word.load(std::memory_order_relaxed) == me) {
        lockDepth++;
        return;
    }
    // A pass lasts well under a millisecond: spin and yield, never nap.
    for (int step = 0;; step++) {
        if (plLockTry(sys->imgLock, 200))
            break;
        // Every 1000th failed try checks whether the holder still lives; a dead holder's id is
        // swapped for ours, and if another process got there first the exchange fails and spinning
        // goes on.
        if (step % 1000 == 999) {
            const pid_t holder = plLockHolder(sys->imgLock);
            if (holder && !plProcessAlive(holder)) {
                // The imaging process only reads the application's objects
                // under this lock: nothing of ours was left half changed.
                uint32_t expected = static_cast<uint32_t>(holder);
                if (sys->imgLock->word.compare_exchange_strong(expected, me))
                    break;
            }
        }
        sched_yield();
    }
    lockDepth = 1;
}

void _tnImgUnlock(void)
{
    // An unlock with no matching lock is ignored; only the outermost unlock releases.
    if (!sys || !sys->imgLock || lockDepth <= 0)
        return;
    if (--lockDepth == 0)
        plLockRelease(sys->imgLock);
}

// ------------------------------------------------------------- queries

int _tnSysState(void)
{
    return sysState;
}

s_tnBuffer *_tnAppBuffer(void)
{
    return appBuffer;
}

s_tnBuffer *_tnAttachBuffer(void)
{
    return attachBuffer;
}

int _tnProcess(void)
{
    return inImaging;
}

int _tnMPMode(void)
{
    return sys && sys->mpMode;
}

int _tnImagingForked(void)
{
    // True only in the application while it has a child pid and multiprocess mode is on.
    return !inImaging && imagingPid > 0 && sys && sys->mpMode;
}

void _tnWaitImagingPass(void)
{
    if (_tnImagingForked())
        waitPassDone();
}

int _tnImagingPid(void)
{
    return imagingPid;
}

void _tnSetImagingProcess(int on)
{
    inImaging = on ? 1 : 0;
}

s_tnSystem *tnGetSys(void)
{
    return sys;
}

void _tnSetForkFunc(tnForkFunc fn)
{
    // A null function puts the default fork back.
    forkFunc = fn ? fn : defaultFork;
}

void _tnSetImagingHook(tnImagingHookFunc fn)
{
    imagingHook = fn;
}

void _tnSetGetTime(double (*fn)(void))
{
    // Ignored before tnInitSys has made the system object.
    if (sys)
        sys->timeFunc = fn;
}

double _tnGetTime(void)
{
    if (!sys || !sys->timing)
        return 0.0;
    return sys->timeFunc ? sys->timeFunc() : tnGetClockSecs();
}

// ------------------------------------------------------------ properties

void _tnSysProp(s_tnSystem *s, int token, float value)
{
    if (!s)
        return;
    // The value is truncated to an integer; out-of-range values leave the field as it was, so an
    // imaging priority of 20 is refused while any CPU number is kept. TN_SYS_RESET_TIMES ignores
    // the value. mpMode only has an effect before tnConfigSys, where the fork happens.
    const int v = _tnTruncInt(value);
    switch (token) {
    case TN_SYS_MPMODE:
        if (v == 0 || v == 1)
            s->mpMode = v;
        break;
    case TN_SYS_IMGCPU:
        s->imgCpu = v;
        break;
    case TN_SYS_IMGPRI:
        if (v >= kPrioMax && v <= kPrioMin)
            s->imgPri = v;
        break;
    case TN_SYS_SYNCIMG:
        if (v == 0 || v == 1)
            s->syncImg = v;
        break;
    case TN_SYS_RESET_TIMES:
        s->totalFrameTime = 0;
        s->totalImageTime = 0;
        s->frameCount = 0;
        s->imageCount = 0;
        break;
    case TN_SYS_TIMING:
        if (v == 0 || v == 1)
            s->timing = v;
        break;
    default:
        break;
    }
}

float _tnGetSysProp(s_tnSystem *s, int token)
{
    // -1 for a null system or an unknown token, which cannot be told apart from an imaging CPU of
    // -1.
    if (!s)
        return -1.0f;
    switch (token) {
    case TN_SYS_MPMODE: return static_cast<float>(s->mpMode);
    case TN_SYS_IMGCPU: return static_cast<float>(s->imgCpu);
    case TN_SYS_IMGPRI: return static_cast<float>(s->imgPri);
    case TN_SYS_SYNCIMG: return static_cast<float>(s->syncImg);
    case TN_SYS_LAST_FRAME: return static_cast<float>(s->lastFrameTime);
    case TN_SYS_LAST_IMAGE: return static_cast<float>(s->lastImageTime);
    case TN_SYS_TOTAL_FRAME: return static_cast<float>(s->totalFrameTime);
    case TN_SYS_TOTAL_IMAGE: return static_cast<float>(s->totalImageTime);
    case TN_SYS_FRAMES: return static_cast<float>(s->frameCount);
    case TN_SYS_IMAGES: return static_cast<float>(s->imageCount);
    default: return -1.0f;
    }
}

void _tnPrintSys(const char *indent, s_tnSystem *s)
{
    if (!s)
        return;
    printf("\n%sSystem : %s\n", indent, s->common.name);
    printf("%sMultiprocess Mode        : %s\n", indent, s->mpMode ? "ON" : "OFF");
    printf("%sImaging Process CPU      : %d\n", indent, s->imgCpu);
    printf("%sImaging Process Priority : %d\n", indent, s->imgPri);
    printf("%sSync Imaging Process     : %s\n", indent, s->syncImg ? "YES" : "NO");
    fflush(stdout);
}

void _tnPrintTimerStats(void)
{
    static int calls;
    if (!sys)
        return;
    // Switches timing on as it reads, so the first call prints the zeros gathered while timing was
    // off.
    sys->timing = 1;
    calls++;
    const double lastFrame = _tnGetSysProp(sys, TN_SYS_LAST_FRAME);
    const double lastImage = _tnGetSysProp(sys, TN_SYS_LAST_IMAGE);
    const double totalFrame = sys->totalFrameTime;
    const double totalImage = sys->totalImageTime;
    const int frames = sys->frameCount;
    const int images = sys->imageCount;
    // The figures are read before the reset; the first four calls restart the totals, so from the
    // fifth call on the averages cover everything since the fourth.
    if (calls <= 4)
        _tnSysProp(sys, TN_SYS_RESET_TIMES, 0);
    printf("STATS: frm (last, avg): %f, %f  img (last, avg): %f, %f\n", lastFrame,
           frames ? totalFrame / frames : 0.0, lastImage, images ? totalImage / images : 0.0);
    fflush(stdout);
}

void _tnRegisterSys(void)
{
    tnClassDef def = {};
    def.code = TN_CLASS_SYS;
    def.stem = "Sys";
    def.prop = sysPropMember;
    def.getProp = sysGetPropMember;
    def.print = sysPrintMember;
    def.applyKind = TN_APPLY_COMMON;
    _tnRegisterClass(def);
}

// ------------------------------------------------------------ life cycle

int tnInitSys(void)
{
    void *fwShared = ksGetSharedArena();
    void *fwSema = ksGetSemaArena();
    tnNotify(TN_DEBUG, 0, "TN: Initialize Tonewright.");
    // A second call returns at once without initialising anything.
    if (sys)
        return 0;
    if (tnGetNotifyLevel() >= TN_INFO)
        printBanner();
    tnclock::_HSClockInit();
    _tnRegisterClasses();
    // Arenas the framework already has are shared; otherwise this library creates its own and
    // hands them to the framework.
    if (fwShared || fwSema) {
        _tnArenas(fwShared, fwSema);
        if (_tnInitMem() != 0)
            return -1;
    } else {
        if (_tnInitMem() != 0)
            return -1;
        ksArenas(_tnGetSharedArena(), _tnGetSemaArena());
        ksInitUtil();
    }
    if (_tnInitStats() != 0)
        return -1;
    sys = newSystem();
    if (!sys || registerScan() != 0)
        return -1;
    // Classes initialise in the tnInitOrder sequence, and the first failure ends initialisation
    // with -1.
    for (int i = 0; i < tnInitOrderCount; i++)
        if (_tnClassInit(tnInitOrder[i]) != 0)
            return -1;
    sysState = 1;
    appBuffer = _tnNewBuf(1024);
    if (!appBuffer)
        return -1;
    // The hand-over needs both semaphores and the lock visible to the application and the child
    // after the fork.
    auto *semaArena = static_cast<plArena *>(_tnGetSemaArena());
    sys->startSema = semaArena ? plNewSema(semaArena, 0) : nullptr;
    sys->takenSema = semaArena ? plNewSema(semaArena, 0) : nullptr;
    sys->imgLock = semaArena ? plNewLock(semaArena) : nullptr;
    if (!sys->startSema || !sys->takenSema || !sys->imgLock) {
        // Gives errno a value when there is no arena at all.
        if (!semaArena)
            errno = ENOMEM;
        tnNotify(TN_FATAL, 1, "usnewsema() failed");
        return -1;
    }
    // A fresh state is selected with the basic settings.
    void *state = tnNewState();
    if (!state)
        return -1;
    tnSelectState(state);
    tnBasicState();
    return 0;
}

int tnDefineSys(const char *path)
{
    tnNotify(TN_DEBUG, 0, "TN: Define Tonewright scan file.");
    // Legal after tnInitSys or after an earlier tnDefineSys, so several scan files can be loaded
    // one after another; after tnConfigSys it is refused.
    if (sysState != 1 && sysState != 2) {
        tnNotify(TN_WARN, 0, "tnDefineSys: Called out of order");
        return -1;
    }
    if (!path || access(path, R_OK) != 0) {
        tnNotify(TN_WARN, 0, "tnDefineSys: Can't access file [%s]\n", path ? path : "");
        return -1;
    }
    if (ksAddScanFile(path) != 0) {
        tnNotify(TN_WARN, 0, "tnDefineSys: Can't load file [%s]\n", path);
        return -1;
    }
    // The scan is closed on both the failing and the succeeding path.
    if (ksDoScan(nullptr) != 0) {
        ksCloseScan();
        tnNotify(TN_WARN, 0, "tnDefineSys: Error scanning file [%s]\n", path);
        return -1;
    }
    ksCloseScan();
    sysState = 2;
    return 0;
}

int tnConfigSys(void)
{
    tnNotify(TN_DEBUG, 0, "TN: Configure Tonewright scan file.");
    if (sysState != 1 && sysState != 2) {
        tnNotify(TN_WARN, 0, "tnConfigSys: Called out of order");
        return -1;
    }
    // From here on both tnDefineSys and a second tnConfigSys are refused.
    sysState = 3;
    for (int code : {TN_CLASS_ENG, TN_CLASS_CHAN, TN_CLASS_WAV, TN_CLASS_SND, TN_CLASS_SCENE, TN_CLASS_PLYR,
                     TN_CLASS_OBS})
        _tnClassConfig(code);

    tnNotify(TN_DEBUG, 0, "TN: Mapping all waves to first engine.");
    // For waves these members are tnMapWavToSE and tnFlushWavToSE, which give each wave a slot on
    // engine 0 and send it what has changed.
    if (void *eng = _tnClassGet(TN_CLASS_ENG, 0)) {
        const tnClassDef *w = _tnClassOf(TN_CLASS_WAV);
        for (int i = 0; w && i < _tnClassNum(TN_CLASS_WAV); i++) {
            void *wave = _tnClassGet(TN_CLASS_WAV, i);
            if (!wave)
                continue;
            if (w->mapTo)
                w->mapTo(wave, eng);
            if (w->flush)
                w->flush(wave);
        }
    } else {
        tnNotify(TN_WARN, 0, "TN: No engine defined for mapping.");
    }

    // The first updates run under the lock like a frame's, then engine 0 is finished and flushed
    // without releasing voices.
    _tnImgLock();
    for (int code : {TN_CLASS_SCENE, TN_CLASS_PLYR, TN_CLASS_OBS, TN_CLASS_SND})
        _tnClassUpdate(code, 0.0);
    _tnImgUnlock();
    engineZero(false);

    // mpMode must already be on from the scan file or a property; there is no other fork point.
    if (sys->mpMode) {
        attachBuffer = _tnNewAttachBuf(appBuffer);
        // Nothing buffered may be written twice: the child inherits every
        // stream and packet buffer as it stands.
        _tnFlushAllTND();
        fflush(stdout);
        fflush(stderr);
        // A missing attach buffer counts as a failed fork, and imaging stays inline.
        const pid_t pid = attachBuffer ? forkFunc() : -1;
        if (pid == 0) {
            tnNotify(TN_DEBUG, 0, "TN: Executing MP imaging process.");
            // The child never returns from here.
            imagingProcess();
        }
        if (pid < 0) {
            tnNotify(TN_FATAL, 1, "TN: Fork of MP imaging process failed.");
            // Without an imaging process every frame images here.
            sys->mpMode = 0;
        } else {
            imagingPid = pid;
        }
    }
    return 0;
}

void tnSyncFrame(void)
{
    frameMark = 1;
}

void tnFrame(double time)
{
    // Once stop is set, frames do nothing.
    if (!sys || sys->stop.load())
        return;
    _tnClearCurFrameStats();
    const double start = now();
    if (frameMark == 0)
        tnSyncFrame();
    frameMark = 0;

    // The child reads these objects under the same lock, so it never sees a frame half updated.
    _tnImgLock();
    double t = start;
    timed(t, _tnUpdSceneTimeStats, [] { _tnClassUpdate(TN_CLASS_SCENE, 0.0); });
    timed(t, _tnUpdPlyrTimeStats, [] { _tnClassUpdate(TN_CLASS_PLYR, 0.0); });
    timed(t, _tnUpdObsTimeStats, [time] { _tnClassUpdate(TN_CLASS_OBS, time); });
    timed(t, _tnUpdSndTimeStats, [] { _tnClassUpdate(TN_CLASS_SND, 0.0); });
    timed(t, _tnCleanTimeStats, [] {
        if (const tnClassDef *d = _tnClassOf(TN_CLASS_SCENE); d && d->clean)
            d->clean();
    });
    timed(t, _tnUpdEmitsTimeStats, [time] { _tnClassUpdate(TN_CLASS_EMIT, time); });
    _tnImgUnlock();

    // Inline imaging runs when multiprocess mode is off or no child exists, including after
    // waitTaken or waitPassDone has found it dead.
    if (!sys->mpMode || imagingPid <= 0) {
        // The pass starts where the emitter step ended and reads the clock
        // once, at its end.
        _tnPassBegin(t);
        imageChannels(TN_IMG_WHOLE);
        const double t1 = now();
        _tnPassEnd(t1);
        sys->lastImageTime = t1 - t;
        sys->totalImageTime += sys->lastImageTime;
        sys->imageCount++;
        _tnImageTimeStats(t, t1);
    } else if (sys->imagingIdle.load()) {
        // Deletions are applied before the child is woken.
        _tnBufApplyDeletes(appBuffer);
        if (plSemaV(sys->startSema) != 0)
            tnNotify(TN_FATAL, 1, "usvsema() failed");
        else
            waitTaken();
    }

    // Frame time includes the wait for the hand-over, but not the child's voice half.
    const double end = now();
    sys->lastFrameTime = end - start;
    sys->totalFrameTime += sys->lastFrameTime;
    sys->frameCount++;
    _tnFrameTimeStats(start, end);
}

void tnExit(void)
{
    if (!sys)
        return;
    // Worked out before stop is set, since stop changes nothing it reads but must come before the
    // child is woken.
    const bool forked = _tnImagingForked();
    // In forked mode the child releases the voices itself once it sees stop.
    if (!forked && !inImaging)
        engineZero(true);
    sys->stop.store(1);
    if (forked) {
        // The post lets the child see stop and leave its loop; reapImaging then waits up to two
        // seconds before killing it.
        if (plSemaV(sys->startSema) != 0)
            tnNotify(TN_FATAL, 1, "usvsema() failed");
        reapImaging();
    }
}
