// The end of the process model (pfExit and the two signal handlers that
// tie the processes' lives together) and the general object services:
// asynchronous deletion's static-data test, copy and id.
#include "arenas.h"
#include "buffer.h"
#include "channel.h"
#include "flatgen.h"
#include "frustum.h"
#include "gfxtype.h"
#include "lock.h"
#include "lodstate.h"
#include "notify.h"
#include "pfclasses.h"
#include "pfpipeline.h"
#include "proc.h"
#include "process.h"
#include "procstate.h"
#include "stagecells.h"
#include "stats.h"
#include "updatable.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

// The executable's own data segment, as the linker lays it out.
extern "C" char __data_start[];
extern "C" char _end[];

pfStats *(*_pfFStatsStatsPart)(const pfUpdatable *fstats);

namespace {
// Set by the SIGCHLD handler, acted on by the application's frame calls:
// the handler itself only reaps, because the application may be inside
// the allocator or stdio when the signal arrives.
volatile sig_atomic_t deadStage;
volatile sig_atomic_t exitAsked;

void setHandler(int sig, void (*fn)(int))
{
    struct sigaction sa{};
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

// Reaps the stage processes that have ended, and only them: a child the
// application made for itself keeps its status for its own wait.
void reapStages(void)
{
    if (!_pfProcTable || !_pfNumProcs)
        return;
    const int saved = errno;
    const int n = *_pfNumProcs;
    for (int i = 1; i < n; i++) {
        const pid_t pid = _pfProcTable[i].pid;
        int status;
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid && !deadStage)
            deadStage = pid;
    }
    errno = saved;
}

// Waits a bounded time for one process of the program to end after its
// SIGHUP, and reaps it when it is this process's child; one that is still
// there after it (stuck in a library call that does not come back, say)
// is killed, so ending the program never hangs on it. A process forked by
// another stage (an extra cull process) is not this one's to reap; it is
// watched until it is gone.
void awaitStop(pid_t pid)
{
    int status;
    for (int tries = 0; tries < 400; tries++) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return;
        if (r < 0 && errno != EINTR && !plProcessAlive(pid))
            return;
        usleep(5000);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The clock's wrap process, when pfInit started it from this process: it
// would notice the end of its parent only at its next tick, up to a second
// later, so it goes with the stages. A clock joined from another program
// is that program's to end.
void endClockProcess(void)
{
    const pid_t pid = pfGetPID(-1, PFPROC_CLOCK);
    siginfo_t info{};
    if (pid <= 0 || waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return;
    kill(pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool isApplication(void)
{
    return _pfProcTable && _pfNumProcs && _pfSelfPid() == _pfProcTable[0].pid;
}

// Every stage process in table order, then the clock's: once per program,
// from pfExit, the end after a fatal notice, or the application's exit
// handler when the program ends another way (a return from main, exit,
// the built-in notify handler's exit after a fatal notice).
pid_t initPid;
bool stagesStopped;

void stopStages(void)
{
    if (stagesStopped)
        return;
    stagesStopped = true;
    // The stages' deaths from here on are this process's own doing. The
    // default action (not SIG_IGN) keeps each one for the wait.
    setHandler(SIGCHLD, SIG_DFL);
    if (_pfProcTable && _pfNumProcs) {
        // Every stage is asked first, then each awaited: one ended and
        // awaited before the next is asked would be found gone by those
        // still waiting for it, as if it had died.
        const int n = *_pfNumProcs;
        for (int i = 1; i < n; i++)
            if (_pfProcTable[i].pid > 0)
                kill(_pfProcTable[i].pid, SIGHUP);
        for (int i = 1; i < n; i++)
            if (_pfProcTable[i].pid > 0)
                awaitStop(_pfProcTable[i].pid);
    }
    endClockProcess();
}

void stopStagesAtExit(void)
{
    if (_pfProcTable ? isApplication() : getpid() == initPid)
        stopStages();
}

// A stage process never runs the application's exit handlers and static
// destructors, nor the graphics libraries' teardown (whose rasterizing
// threads may be in the middle of a frame): whatever calls exit in it (the
// built-in notify handler after a fatal notice, a callback) ends it here
// first, with its own extra cull processes.
void stageProcessExit(int status, void *)
{
    _pfEndOwnChildren();
    fflush(nullptr);
    _exit(status);
}

// Whether `holder` (a lock holder's thread id) is the first thread of a
// stage process of the program.
bool isStageProcess(pid_t holder)
{
    if (!_pfProcTable || !_pfNumProcs)
        return false;
    for (int i = 1; i < *_pfNumProcs; i++)
        if (_pfProcTable[i].pid == holder)
            return true;
    return false;
}

// A process died holding a shared lock: what the lock guards may be half
// changed, so the program ends rather than go on without the lock. When
// the dead process is a stage of the program, that is the stage's death,
// and it ends the program as any stage's death does: the application
// gives the notice of it and the ordinary exit, a stage process waits to
// be ended with the program. Any other holder: the notice of the lock,
// then the end, whatever the notify handler does.
void deadHolderEnds(plLock *lock, pid_t holder)
{
    if (isStageProcess(holder)) {
        if (!isApplication()) {
            _pfNoteEndedStage(holder);
            _pfAwaitProgramEnd();
        }
        // Every thread that wanted the lock finds it so at once (the first
        // to see the death wakes the others): one of them ends the program.
        static std::atomic<bool> ending{false};
        if (!stagesStopped && !ending.exchange(true)) {
            if (!deadStage)
                deadStage = holder;
            _pfCheckChildExit();
        }
        // Wanted again on the way out: every other process of the program
        // is gone by then, so none holds the lock or waits for it, and the
        // end goes on without it.
        return;
    }
    _pfDeadLockHolder(lock, holder);
    _pfFatalEnd();
}

bool isUpdatable(const pfMemory *m)
{
    return m && pfUpdatable::classType && m->isOfType(pfUpdatable::classType);
}

bool exactly(const pfMemory *m, pfType *t)
{
    return t && m->isExactType(t);
}

const char *typeName(const pfMemory *m)
{
    const char *name = m ? m->getTypeName() : nullptr;
    return name ? name : "(null)";
}
} // namespace

bool _pfInStaticData(const void *p)
{
    const auto a = reinterpret_cast<uintptr_t>(p);
    return a >= reinterpret_cast<uintptr_t>(__data_start) && a < reinterpret_cast<uintptr_t>(_end);
}

// ------------------------------------------------------------------ exit

void pfExit(void)
{
    setHandler(SIGCHLD, SIG_DFL);
    if (_pfProcTable && _pfNumProcs && !isApplication()) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfExit() Must call from APP process whose pid is %d\n",
                 static_cast<int>(_pfProcTable[0].pid));
        return;
    }
    stopStages();
    pfInitVClock();
    exit(0);
}

void _pfFatalEnd(void)
{
    // A second fatal notice while the first one ends the program.
    static bool ending;
    if (ending)
        _exit(255);
    ending = true;
    if (_pfProcTable && !isApplication())
        exit(255); // to stageProcessExit: the application notices the death
    stopStages();
    pfInitVClock();
    exit(255);
}

void _pfChildExit(int sig)
{
    // Asked to end in the middle of a shared lock's work (the arena's
    // allocator, say): it ends once the work is done, or the processes that
    // go on (the application's threads on the way out) would find the lock
    // held by the dead and what it guards half changed.
    if (plLocksHeld() > 0) {
        plLockDeferUntilFree(_pfChildExit, sig);
        return;
    }
    if (sig != SIGHUP)
        pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "Child with pid %d caught %d signal. Exiting... ",
                 static_cast<int>(getpid()), sig);
    // Not exit: the exit handlers and stdio buffers are the application's.
    _pfEndOwnChildren();
    _exit(0);
}

void _pfParentExit(int sig)
{
    setHandler(SIGHUP, SIG_IGN);
    // A child the application forked after configuration inherits this
    // handler; its own children are none of the process model's business.
    if (!_pfProcTable || getpid() != _pfProcTable[0].pid)
        return;
    if (sig != SIGCHLD) {
        exitAsked = 1;
        return;
    }
    reapStages();
}

void _pfInstallChildExit(void)
{
    setHandler(SIGHUP, _pfChildExit);
    static pid_t installedIn;
    if (installedIn != getpid()) {
        installedIn = getpid();
        on_exit(stageProcessExit, nullptr);
    }
}

void _pfInstallProgramEnd(void)
{
    static bool registered;
    initPid = getpid();
    if (!registered) {
        registered = true;
        atexit(stopStagesAtExit);
    }
    plLockSetDeadHolderHandler(deadHolderEnds);
}

void _pfWatchStageDeaths(void)
{
    setHandler(SIGCHLD, _pfParentExit);
    // A stage that ended before the handler was in place sent its signal
    // to no one.
    reapStages();
    // The handles on the stages forked so far, opened now rather than at
    // the first look (matching no stage, it only opens them).
    (void)_pfEndedStage(-1, 0u);
}

pid_t _pfSelfPid(void)
{
    return plSelfPid();
}

void _pfNoteEndedStage(pid_t pid)
{
    if (!_pfCells || pid <= 0)
        return;
    int none = 0;
    __atomic_compare_exchange_n(&_pfCells->endedStage, &none, static_cast<int>(pid), false, __ATOMIC_RELEASE,
                                __ATOMIC_RELAXED);
}

void _pfCheckChildExit(void)
{
    // What the SIGCHLD handler reaped, or a stage process found ended, is
    // acted on at once; the processes themselves are looked at only when
    // one of these says so, or when a wait for a stage times out
    // (_pfCheckStages): a look every frame cost the frame loop a tenth of
    // its time.
    if (!deadStage && !exitAsked && !(_pfCells && __atomic_load_n(&_pfCells->endedStage, __ATOMIC_ACQUIRE)))
        return;
    _pfCheckStages();
}

void _pfCheckStages(void)
{
    if (!isApplication())
        return;
    // One look at every process of the program, its extra cull processes
    // (not this process's children) too. A process counts as ended only
    // once all its threads are gone, and whether it has been reaped yet
    // (by the SIGCHLD handler, or by pfExit) makes no difference.
    if (!deadStage) {
        pid_t pid = _pfEndedStage(-1, ~0u);
        // The stage process that noted it found it ended already.
        if (!pid && _pfCells)
            pid = static_cast<pid_t>(__atomic_load_n(&_pfCells->endedStage, __ATOMIC_ACQUIRE));
        if (pid)
            deadStage = pid;
    }
    if (deadStage) {
        // The frame loop and a thread that found the dead stage holding a
        // lock may both get here: one tells the death and ends the program,
        // the other waits for that end (two ends at once would run the exit
        // handlers side by side, and the first to finish would leave the
        // other's stages unreaped).
        static std::atomic<pid_t> ender{0};
        pid_t none = 0;
        if (!ender.compare_exchange_strong(none, plThreadId()) && none != plThreadId())
            for (;;)
                pause();
        pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "Caught SIGCHLD. Exiting due to death of child with pid %d.\n",
                 static_cast<int>(deadStage));
        pfExit();
    }
    if (exitAsked)
        pfExit();
}

// ------------------------------------------------------------ copy and id

int pfCopy(void *dst, const void *src)
{
    if (dst == src)
        return 1;
    if (!dst) {
        pfNotify(PFNFY_DEBUG, PFNFY_USAGE, "pfCopy() NULL destination memory.");
        return -1;
    }
    if (!src) {
        pfNotify(PFNFY_DEBUG, PFNFY_USAGE, "pfCopy() NULL source memory.");
        return -1;
    }
    if (_pfInStaticData(dst) || _pfInStaticData(src))
        return -1;
    pfMemory *d = pfMemory::getMemory(dst);
    pfMemory *s = pfMemory::getMemory(src);
    if (!d || !s) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfCopy() Cannot copy type %s to %s\n", typeName(s), typeName(d));
        return -1;
    }
    if (!isUpdatable(d) && !isUpdatable(s))
        return pfMemory::copy(dst, src);
    // Multibuffered objects are copied only in these pairs, each from the
    // calling process's copy of the source.
    if (exactly(s, pfChannel::classType) && exactly(d, pfFrustum::classType)) {
        auto *ch = static_cast<pfChannel *>(_pfMapToCopy(static_cast<pfUpdatable *>(s)));
        const pfFrustum *view = ch ? ch->getViewFrust() : nullptr;
        return view ? pfMemory::copy(dst, view) : -1;
    }
    if (exactly(s, _pfClassTypeNamed("pfFrameStats")) && exactly(d, pfStats::classType)) {
        auto *fs = _pfMapToCopy(static_cast<pfUpdatable *>(s));
        pfStats *part = (fs && _pfFStatsStatsPart) ? _pfFStatsStatsPart(fs) : nullptr;
        return part ? pfMemory::copy(dst, part) : -1;
    }
    if (exactly(s, pfLODState::classType) && exactly(d, pfLODState::classType)) {
        auto *to = static_cast<pfLODState *>(_pfMapToCopy(static_cast<pfUpdatable *>(d)));
        auto *from = static_cast<pfLODState *>(_pfMapToCopy(static_cast<pfUpdatable *>(s)));
        if (!to || !from)
            return -1;
        to->pf_copy(from, 1);
        return 1;
    }
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfCopy() Cannot copy type %s to %s\n", typeName(s), typeName(d));
    return -1;
}

int pfGetId(const void *obj)
{
    if (!obj)
        return -1;
    pfMemory *m = pfMemory::getMemory(obj);
    if (!m) {
        pfNotify(PFNFY_DEBUG, PFNFY_USAGE, "pfGetId() 0x%lx Unknown type.",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(obj)));
        return -1;
    }
    if (!isUpdatable(m))
        return -1;
    // Every copy carries the id, so the object's own answers even where
    // the calling process's buffer has no copy of it.
    const int id = static_cast<pfUpdatable *>(m)->getId();
    return id == pfUpdatable::DeadId ? -1 : id;
}
