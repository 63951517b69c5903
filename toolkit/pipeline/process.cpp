/*
 * Sets up and runs the bookkeeping of the multiprocess frame pipeline. pfInit resets the shared
 * settings, and pfMultiprocess, pfMultipipe, pfHyperpipe and pfMultithread record choices that
 * pfConfig then acts on exactly once. pfConfig sizes the shared process table and the stage slots,
 * makes the pipes, buffers and semaphores, and forks the cull, draw, intersection and database
 * processes, each running a stage loop. The table gives each process's pid, pipe and stage word;
 * pfGetPID and pfGetStage read it, and waiting stages use it to notice a process that has died.
 * Stage configuration functions wait in the slots, marked with a frame, until the stage's own
 * process runs them through _pfCallStageConfigFunc.
 */
#include "process.h"

#include "arena.h"
#include "arenas.h"
#include "buffer.h"
#include "channel.h"
#include "clock.h"
#include "cyclebuf.h"
#include "gfxtype.h"
#include "lock.h"
#include "notify.h"
#include "pfpipeline.h"
#include "pipe.h"
#include "proc.h"
#include "procstate.h"
#include "stagecells.h"
#include "stages.h"
#include "prstate.h"
#include "prwindow.h"
#include "pwin.h"
#include "window.h"

#include <cerrno>
#include <csignal>
#include <new>
#include <pthread.h>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

// These three point into the shared cells that pfInit places in pfStruct memory, so every process
// forked later reads and writes the same values; they stay unset if that allocation fails.
double *_pfFieldRate;
int *_pfPhase;
int *_pfFieldsPerFrame;
pid_t _pfAppPID;
// Set only when PFMP_CULLoDRAW is asked for together with a forked draw; pfConfig then gives each
// pipe one draw buffer instead of three and makes no extra cull processes.
int _pfRingFlag;
// 1 while the draw is not forked and PFMP_CULL_DL_DRAW was not asked for; pfConfig clears it
// whenever the draw is forked or a pipe gets extra cull processes.
int _pfCullInDraw;
int _pfIsectForked;
// pfInit and a negative pfMultiprocess mode both set this back to 1, so the database stage is
// forked unless a mode leaves its bit out.
int _pfDBaseForked = 1;
int _pfNumDrawBuffers = 3;
int _pfCurrentPipeIndex;
pfPipe *_pfCurrentPipe;
pfPipePList *_pfPipeList;
double _pfOSRelease;
// Shared array of _pfProcTableSize entries, filled in order by registerProc; *_pfNumProcs counts
// the filled ones, and entry 0 is always the application.
pfProcEntry *_pfProcTable;
int *_pfNumProcs;
int _pfProcTableSize;
// Layout set by pfConfig: slot 0 is the application, 1 the database, 2 the intersection, then for
// each pipe its cull slot, one slot per extra cull process, and its draw slot.
pfStageSlot *_pfStageSlots;
int _pfNumStageSlots;
pfPipeSemas *_pfPipeSemas;
// One flag per pipe, each set to 1 by pfConfig when that pipe's semaphores are made.
int *_pfCullIdle;
pfStageLoopFunc _pfStageLoop;

Display *_pfCurWSConnectionIfAny(void);

namespace {
// MaxPipes bounds cullCounts, and multiCull below has the same 32 entries; MaxGroups bounds
// hyperGroups.
enum { MaxGroups = 32, MaxPipes = 32 };

int initialised;
// Raised by pfHyperpipe and pfMultipipe so it is never below the sum of the hyperpipe group sizes.
int numPipes = 1;
// The size of each hyperpipe group in the order given; groups take consecutive pipe indices, so
// with sizes {2, 3} group 0 is pipes 0 and 1 and group 1 is pipes 2 to 4.
int hyperGroups[MaxGroups];
int numHyper;
// Cull processes asked for per pipe by pfMultithread; 0 or 1 both mean the pipe's single cull, and
// only values of 2 or more bring extra processes.
int cullCounts[MaxPipes];
// -1 means no mode chosen yet; pfConfig then picks one from the processor and pipe counts.
int stageMode = -1;
int flag40;
int numProcessors;
int clockPid = -1;
// Per pipe: whether its culling is spread over several processes (their
// semaphores, idle flags and work slots are made before that pipe's forks).
bool multiCull[32];
// The extra cull processes this process forked (each process its own).
pid_t ownChildren[256];
// Counts the used entries of ownChildren; a forked child sets it back to 0 because it starts with
// its parent's list.
int numOwnChildren;

} // namespace

pfSharedCells *_pfCells;
pfStageSemas _pfIsectSemas, _pfDBaseSemas;

// Allocation failure is reported as fatal and handed to _pfFatalEnd rather than returned to the
// caller.
plSema *_pfNewSema(unsigned v)
{
    plSema *s = plNewSema(_pfSemaArena, v);
    if (!s) {
        pfNotify(PFNFY_FATAL, PFNFY_INTERNAL, "usnewsema() errno = %d", errno);
        _pfFatalEnd();
    }
    return s;
}

// A null semaphore is passed over without a call, so stages whose semaphores were never made can
// still be handed here; a failed operation is fatal.
void _pfSemaP(plSema *s)
{
    if (s && plSemaP(s) != 0) {
        pfNotify(PFNFY_FATAL, PFNFY_INTERNAL, "PF_USPSEMA() errno = %d", errno);
        _pfFatalEnd();
    }
}

void _pfSemaV(plSema *s)
{
    if (s && plSemaV(s) != 0) {
        pfNotify(PFNFY_FATAL, PFNFY_INTERNAL, "PF_USVSEMA() errno = %d", errno);
        _pfFatalEnd();
    }
}

// Each child is killed with SIGKILL and then reaped, so none stays behind as a zombie after the
// list is emptied.
void _pfEndOwnChildren(void)
{
    // Also run from the SIGHUP handler: kill and waitpid only.
    for (int i = 0; i < numOwnChildren; i++) {
        kill(ownChildren[i], SIGKILL);
        int status;
        // waitpid is retried while a signal interrupts it, so the reap is not lost to a handler
        // running at that moment.
        while (waitpid(ownChildren[i], &status, 0) < 0 && errno == EINTR) {
        }
    }
    numOwnChildren = 0;
}

namespace {
plSema *newSema(unsigned v)
{
    return _pfNewSema(v);
}

// Room for one T is kept even when n is 0 or less. The memory is only cast, with no constructor
// run, so every caller writes each element before use.
template <class T>
T *sharedArray(int n)
{
    void *p = pfStruct::malloc(sizeof(T) * static_cast<size_t>(n > 0 ? n : 1));
    return static_cast<T *>(p);
}

// Returns true after warning when pfConfig has not run yet, so the caller can simply return.
bool refuseBefore(const char *fn)
{
    if (_pfConfiged)
        return false;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s() Must call after pfConfig.", fn);
    return true;
}

// Appends under the global lock; when the table is already full the entry is dropped without
// notice.
void registerProc(pid_t pid, int pipe, int stages)
{
    if (!_pfProcTable)
        return;
    _pfSetLock(_pfGlobalLock);
    int n = *_pfNumProcs;
    if (n < _pfProcTableSize) {
        _pfProcTable[n].pid = pid;
        _pfProcTable[n].stages = stages;
        _pfProcTable[n].pipe = pipe;
        *_pfNumProcs = n + 1;
    }
    // The application's entry starts with all five stage bits; every later entry whose word has
    // only low-byte bits takes its stages off it. Forking DRAW for a pipe clears PFPROC_DRAW from
    // entry 0, while an extra cull word such as (2 << 8) | PFPROC_CULL fails the test and leaves
    // entry 0 alone.
    if (n > 0 && (stages & 0xff) == stages)
        _pfProcTable[0].stages &= ~stages;
    _pfUnsetLock(_pfGlobalLock);
}

// Falls back to one processor when sysconf gives 0 or fails with -1.
int sysProcessors(void)
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

// A pipe index outside the pipes counts as every pipe.
int normPipe(int pipe)
{
    return (pipe >= 0 && pipe < numPipes) ? pipe : -1;
}

// A real pipe matches only its own slots that share a bit of mask. Pipe -1 matches the cull and
// draw slots of every pipe that share a bit, and other slots only when they also belong to pipe
// -1; so pipe -1 with PFPROC_DRAW reaches every pipe's draw slot.
bool slotMatches(const pfStageSlot &s, int pipe, unsigned mask)
{
    bool shares = (static_cast<unsigned>(s.stages) & mask) != 0;
    if (pipe >= 0)
        return s.pipe == pipe && shares;
    if (s.stages & (PFPROC_CULL | PFPROC_DRAW))
        return shares;
    return s.pipe == -1 && shares;
}

bool forkedCull(void)
{
    return (stageMode & PFMP_FORK_CULL) != 0;
}

bool forkedDraw(void)
{
    return (stageMode & PFMP_FORK_DRAW) != 0;
}

// Gives the current buffer's copy of application pipe p, or the application pipe itself when there
// is no current buffer or no copy; an index out of range gives null.
pfPipe *ownPipe(int p)
{
    pfPipe *app = (_pfPipeList && p >= 0 && p < _pfPipeList->count) ? _pfPipeList->array[p] : nullptr;
    if (!app || !_pfCurrentBuffer)
        return app;
    pfUpdatable *c = _pfCurrentBuffer->pf_getCopy(app->getId());
    return c ? static_cast<pfPipe *>(c) : app;
}

// Consumer slots 0 to numPipes - 1 are the pipes and slot numPipes is the forked intersection (see
// pfConfig); an index outside the consumers is ignored.
void setWatermark(int slot)
{
    if (_pfConsumerFrames && slot >= 0 && slot < _pfNumConsumers)
        _pfConsumerFrames[slot] = pfGetFrameCount();
}

// ---------------------------------------------------------------- children

// What a forked stage process runs: the loop of its stages.
void defaultStageLoop(unsigned stages, int pipe)
{
    // Chooses the loop by the exact stage word, so a combined word must match one of the tests as
    // a whole. An extra cull word carries its number t above bit 8 and is passed on as t - 1: (2
    // << 8) | PFPROC_CULL runs _pfCullThreadLoop(pipe, 1). Any other word returns at once.
    if (stages == (PFPROC_CULL | PFPROC_DRAW))
        _pfCullDrawLoop(pipe);
    else if (stages == PFPROC_CULL)
        _pfCullLoop(pipe);
    else if (stages == PFPROC_DRAW)
        _pfDrawLoop(pipe);
    else if (stages == PFPROC_ISECT)
        _pfIsectLoop();
    else if (stages == PFPROC_DBASE)
        _pfDBaseLoop();
    else if ((stages & 0xff) == PFPROC_CULL && (stages >> 8) > 0)
        _pfCullThreadLoop(pipe, static_cast<int>(stages >> 8) - 1);
}

// Does nothing unless makeCullThreadArrays has marked the pipe. Forks processes numbered 1 to
// cullCounts[pipe] - 1; number 0 is the pipe's own cull process.
void forkCullThreads(int pipe)
{
    if (pipe < 0 || pipe >= MaxPipes || !multiCull[pipe])
        return;
    int n = cullCounts[pipe];
    for (int t = 1; t < n; t++) {
        pid_t pid = plForkChild();
        if (pid < 0) {
            pfNotify(PFNFY_FATAL, PFNFY_SYSERR, "forkCullThreads() CULL thread fork failed");
            _pfFatalEnd();
        }
        // For t = 2 the word is (2 << 8) | PFPROC_CULL, the form defaultStageLoop,
        // _pfCallStageConfigFunc and followedItsParent all look for.
        unsigned word = (static_cast<unsigned>(t) << 8) | PFPROC_CULL;
        if (pid == 0) {
            // The child starts from a copy of its parent's list of children, which it must not
            // kill, so the list is emptied first.
            numOwnChildren = 0;
            _pfInstallChildExit();
            _pfSetStage(static_cast<int>(word));
            pfStageLoopFunc loop = _pfStageLoop ? _pfStageLoop : defaultStageLoop;
            loop(word, pipe);
            plExitChild(0);
        }
        // Only the first 256 children are kept for _pfEndOwnChildren; every one is still entered
        // in the process table.
        if (numOwnChildren < 256)
            ownChildren[numOwnChildren++] = pid;
        registerProc(pid, pipe, static_cast<int>(word));
    }
}

// Only pipes asking for two or more cull processes get the arrays, for cullCounts[pipe] - 1 extra
// processes, and are marked so forkCullThreads will fork them.
void makeCullThreadArrays(int pipe)
{
    if (pipe < 0 || pipe >= MaxPipes || cullCounts[pipe] < 2)
        return;
    multiCull[pipe] = true;
    _pfMakeCullThreads(pipe, cullCounts[pipe] - 1);
}

// Fork failure is fatal with the caller's message. The child takes on its stage word and runs the
// stage loop, which is expected to keep it there until the program ends.
void forkStage(unsigned stages, int pipe, const char *failure)
{
    pid_t pid = plForkChild();
    if (pid < 0) {
        pfNotify(PFNFY_FATAL, PFNFY_SYSERR, "%s", failure);
        _pfFatalEnd();
    }
    if (pid == 0) {
        numOwnChildren = 0;
        _pfInstallChildExit();
        _pfSetStage(static_cast<int>(stages));
        // A child that culls forks its own extra cull processes, so they are its children;
        // followedItsParent relies on this when one of them ends after its parent.
        if (stages & PFPROC_CULL)
            forkCullThreads(pipe);
        pfStageLoopFunc loop = _pfStageLoop ? _pfStageLoop : defaultStageLoop;
        loop(stages, pipe);
        plExitChild(0);
    }
    // The parent enters the child only after the fork, so the child may already be running before
    // its entry appears in the table.
    registerProc(pid, pipe, static_cast<int>(stages));
}

// This process's handles on the other processes of the program, one per
// process-table entry, opened as entries appear (an extra cull process is
// entered by the process that forks it, whenever that gets there). A
// death is learnt from them in one system call, without reading /proc,
// and only once every thread of the process is gone, when its parent can
// reap it.
struct Watch {
    pid_t pid;
    int handle; // -1: none (gone already, or a system without handles)
    bool gone;
};
std::vector<Watch> watches;
pid_t watcher;

// Adds a watch for every table entry that appeared since the last call, so watches[i] always
// describes _pfProcTable[i] for the indices it covers.
void updateWatches(void)
{
    const pid_t me = _pfSelfPid();
    // A forked process starts with its parent's watches and handles, which are dropped so it
    // builds its own.
    if (watcher != me) {
        // The handles a forked process inherited are its parent's list.
        for (const Watch &w : watches)
            if (w.handle >= 0)
                close(w.handle);
        watches.clear();
        watcher = me;
    }
    // The count is read with an acquire load before the entries below it are read.
    const int n = __atomic_load_n(_pfNumProcs, __ATOMIC_ACQUIRE);
    for (int i = static_cast<int>(watches.size()); i < n; i++) {
        Watch w{_pfProcTable[i].pid, -1, false};
        // Entry 0 is the application: the stages learn of its end from the
        // kernel (their parent-death signal).
        if (i > 0 && w.pid > 0 && w.pid != me) {
            w.handle = plProcessHandle(w.pid);
            // A failed handle with ESRCH means the process has already ended; any other failure
            // leaves handle -1 with gone false, and _pfEndedStage then polls that process with
            // plProcessAlive.
            w.gone = w.handle < 0 && errno == ESRCH;
        }
        watches.push_back(w);
    }
}

// True when the entry shares a bit with stages; pipe -1 accepts an entry of any pipe.
bool matches(const pfProcEntry &e, int pipe, unsigned stages)
{
    return (static_cast<unsigned>(e.stages) & stages) && (pipe < 0 || e.pipe == pipe);
}

// Whether the table entry is an extra cull process whose pipe's culling
// process has ended too: the extra one followed its parent (parent-death
// signal), so the death to name is the parent's.
bool followedItsParent(int i)
{
    // Only extra cull processes (cull in the low byte, a number above bit 8) qualify.
    const pfProcEntry &e = _pfProcTable[i];
    if ((e.stages & 0xff) != PFPROC_CULL || (e.stages >> 8) == 0)
        return false;
    // Looks for the pipe's first cull process, a word with no high bits and the cull bit, which
    // also covers a combined cull and draw process; the first such entry decides.
    for (size_t k = 1; k < watches.size(); k++) {
        const pfProcEntry &c = _pfProcTable[k];
        if ((c.stages >> 8) == 0 && (c.stages & PFPROC_CULL) && c.pipe == e.pipe)
            return watches[k].gone;
    }
    return false;
}

// Closes the handles but keeps the entries, so indices still line up with the table.
void closeWatches(void)
{
    for (Watch &w : watches)
        if (w.handle >= 0) {
            close(w.handle);
            w.handle = -1;
        }
}

// Waits for a stage to finish its frame. The waiter blocks in the
// semaphore, in slices after which it looks at the stages: a stage often
// takes a whole frame to answer, and a waiter that napped and woke
// thousands of times a frame took processor time from the drawing. A
// stage process that has ended never leaves the wait hanging: the
// application ends the program (the notice of the death, the ordinary
// exit); a stage process waits there to be ended with it.
void waitStage(plSema *s, int pipe, unsigned stages)
{
    // A partner that answers at once is met without sleeping.
    for (int step = 0; step < 64; step++) {
        // Up to 64 non-blocking tries, with plBackoff growing by step between them, before any
        // blocking wait.
        if (plSemaTryP(s))
            return;
        plBackoff(step);
    }
    // The first timed slice is a tenth as long as the later ones, so a death is checked for soon
    // after the quick tries fail.
    for (long slice = 2 * 1000 * 1000;; slice = 20 * 1000 * 1000) {
        const int got = plSemaTimedP(s, slice);
        // plSemaTimedP gives a positive value when the semaphore was taken, 0 when the slice ran
        // out and a negative value on error, which is fatal.
        if (got > 0)
            return;
        if (got < 0) {
            pfNotify(PFNFY_FATAL, PFNFY_INTERNAL, "PF_USPSEMA() errno = %d", errno);
            _pfFatalEnd();
        }
        // The application, or any process before the table exists, checks every stage through
        // _pfCheckStages. A stage process looks only at the processes sharing its pipe and stages;
        // if one has ended it notes the death and waits in _pfAwaitProgramEnd, which does not
        // return.
        if (!_pfProcTable || _pfSelfPid() == _pfProcTable[0].pid) {
            _pfCheckStages();
        } else if (const pid_t ended = _pfEndedStage(pipe, stages)) {
            _pfNoteEndedStage(ended);
            _pfAwaitProgramEnd();
        }
    }
}

// The application buffer must be current while new updatables are prepared; only afterwards does
// buf become current and take the updates. buf is left current on return, so callers set the
// current buffer back themselves.
void propagateInto(pfBuffer *buf)
{
    // The copies are made by the application buffer, the only one here
    // that may make objects.
    _pfCurrentBuffer = _pfAppBuffer;
    _pfAppBuffer->pf_prepareNewUpdatables(0);
    _pfCurrentBuffer = buf;
    buf->pf_propagateUpdates(nullptr, 0);
}
} // namespace

// ------------------------------------------------------------- init, settings

int pfInit(void)
{
    // A second call is refused with -1 until pfExit has run.
    if (initialised) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfInit() Already initialized. Must call pfExit() before reinitialization.");
        return -1;
    }
    // The release number only decides between old and new ways of the
    // video clock; every system this runs on takes the new ones.
    _pfOSRelease = 6.5;
    // Denormalised results flush to zero (and denormal inputs count as 0).
    _mm_setcsr(_mm_getcsr() | 0x8040);
    initialised = 1;
    // Arenas already made are kept; pfInitArenas runs only when one is missing.
    if (!_pfSharedArena || !_pfSemaArena)
        pfInitArenas();
    _pfInitShared();
    // Every multiprocessing choice goes back to its default, so settings made before an earlier
    // pfExit do not carry over.
    numPipes = 1;
    clockPid = pfInitClock(0.0);
    _pfInstallProgramEnd();
    pfInitState(_pfSemaArena);
    stageMode = -1;
    _pfIsectForked = 0;
    _pfDBaseForked = 1;
    _pfRingFlag = 0;
    _pfCullInDraw = 0;
    flag40 = 0;
    _pfNumDrawBuffers = 3;
    numHyper = 0;
    for (int &c : cullCounts)
        c = 0;
    // The shared cells are built in place with placement new in pfStruct memory so forked
    // processes see them. Defaults are phase 2, fields per frame {2, 1} and field rate -1.0; if
    // the allocation fails, the three pointers keep their earlier values.
    void *mem = pfStruct::malloc(sizeof(pfSharedCells));
    if (mem) {
        _pfCells = new (mem) pfSharedCells{};
        _pfCells->fieldRate = -1.0;
        _pfCells->phase = 2;
        _pfCells->fieldsPerFrame[0] = 2;
        _pfCells->fieldsPerFrame[1] = 1;
        _pfFieldRate = &_pfCells->fieldRate;
        _pfPhase = &_pfCells->phase;
        _pfFieldsPerFrame = _pfCells->fieldsPerFrame;
    }
    if (_pfFrameCount)
        *_pfFrameCount = 0;
    return 1;
}

int pfMultiprocess(int mode)
{
    if (_pfConfiged) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMultiprocess() Must call before pfConfig.");
        return -1;
    }
    // A negative mode puts off the choice to pfConfig and restores the ring, flag40 and database
    // defaults.
    if (mode < 0) {
        stageMode = mode;
        _pfRingFlag = 0;
        flag40 = 0;
        _pfDBaseForked = 1;
        return 1;
    }
    // The independent flags are taken first and removed from m, so that after the PFMP_CULLoDRAW
    // and PFMP_CULL_DL_DRAW bits are handled only fork bits should remain.
    unsigned m = static_cast<unsigned>(mode);
    _pfIsectForked = (m & PFMP_FORK_ISECT) != 0;
    flag40 = (m & 0x40) != 0;
    _pfDBaseForked = (m & PFMP_FORK_DBASE) != 0;
    m &= ~(PFMP_FORK_ISECT | 0x40u | PFMP_FORK_DBASE);
    if (m & PFMP_CULLoDRAW) {
        m &= ~static_cast<unsigned>(PFMP_CULLoDRAW);
        if (m & PFMP_FORK_DRAW) {
            _pfRingFlag = 1;
        } else {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMultiprocess() Draw process must be forked for PFMP_CULLoDRAW.");
            _pfRingFlag = 0;
        }
    }
    if (m & PFMP_CULL_DL_DRAW) {
        m &= ~static_cast<unsigned>(PFMP_CULL_DL_DRAW);
        _pfCullInDraw = 0;
    } else {
        // Without PFMP_CULL_DL_DRAW the cull runs inside the draw whenever the draw is not forked.
        _pfCullInDraw = (m & PFMP_FORK_DRAW) ? 0 : 1;
    }
    // Any bit left besides PFMP_FORK_CULL and PFMP_FORK_DRAW rejects the mode and sets stageMode
    // back to -1; the flags decoded above keep their new values.
    if (m & ~static_cast<unsigned>(PFMP_FORK_CULL | PFMP_FORK_DRAW)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMultiprocess() Bad multiprocessing mode 0x%x.",
                 m & ~static_cast<unsigned>(PFMP_FORK_CULL | PFMP_FORK_DRAW));
        stageMode = -1;
        return -1;
    }
    stageMode = static_cast<int>(m);
    return 1;
}

int pfGetMultiprocess(void)
{
    // Packs the ring flag at bit 16, the intersection flag at bit 0, flag40 at bit 6 and the
    // database flag at bit 3. While stageMode is -1 the OR gives -1, whatever the flags.
    int m = stageMode | (_pfRingFlag << 16) | _pfIsectForked | (flag40 << 6) | (_pfDBaseForked << 3);
    // Bit 17 is set only when a mode is chosen, the draw is not forked and the cull is not done in
    // the draw.
    if (stageMode >= 0 && !(stageMode & PFMP_FORK_DRAW))
        m |= (!_pfCullInDraw) << 17;
    return m;
}

int _pfGetStageMode(void)
{
    return stageMode;
}

int pfMultipipe(int n)
{
    if (n <= 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMultipipe() Number of pipes must be > 0");
        return 0;
    }
    if (_pfConfiged) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMultipipe() Must be called before pfConfig.");
        return 0;
    }
    int sum = 0;
    for (int i = 0; i < numHyper; i++)
        sum += hyperGroups[i];
    numPipes = n;
    // A count below the hyperpipe total is raised to that total and 0 is returned: with groups of
    // 2 and 3, pfMultipipe(4) leaves 5 pipes.
    if (n < sum) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfMultipipe() Specified number of pipes, %d, is less than the total number of hyperpipes, %d. "
                 "Defaulting to %d pipes",
                 n, sum, sum);
        numPipes = sum;
        return 0;
    }
    return 1;
}

int pfGetMultipipe(void)
{
    return numPipes;
}

int pfHyperpipe(int n)
{
    if (n <= 1) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfHyperpipe() Number of pipes must be > 1");
        return 0;
    }
    if (_pfConfiged) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfHyperpipe() Must be called before pfConfig.");
        return 0;
    }
    if (numHyper >= MaxGroups) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfHyperpipe() At most %d hyperpipe groups", static_cast<int>(MaxGroups));
        return 0;
    }
    // The pipe count grows to cover every group: starting from 1 pipe, pfHyperpipe(2) then
    // pfHyperpipe(3) gives 5 pipes.
    hyperGroups[numHyper++] = n;
    int sum = 0;
    for (int i = 0; i < numHyper; i++)
        sum += hyperGroups[i];
    if (numPipes < sum)
        numPipes = sum;
    return 1;
}

int _pfNumHyperGroups(void)
{
    return numHyper;
}

int _pfHyperGroupSize(int i)
{
    return (i >= 0 && i < numHyper) ? hyperGroups[i] : 0;
}

int pfGetHyperpipe(pfPipe *pipe)
{
    if (!pipe)
        return 0;
    // The pipe's id is taken as its index, and the groups are walked as consecutive ranges: with
    // sizes {2, 3}, id 3 lies in [2, 5) and gives 3. A pipe in no group gives 0.
    int id = pipe->getId();
    int first = 0;
    for (int i = 0; i < numHyper; i++) {
        if (id >= first && id < first + hyperGroups[i])
            return hyperGroups[i];
        first += hyperGroups[i];
    }
    return 0;
}

int pfMultithread(int pipe, unsigned int stage, int n)
{
    if (_pfConfiged) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMultithread() Must call before pfConfig.");
        return -1;
    }
    switch (stage) {
    case PFPROC_CULL:
        // A negative pipe sets the count of all MaxPipes entries; n is stored as given, unchecked.
        if (pipe < 0) {
            for (int &c : cullCounts)
                c = n;
            return 1;
        }
        if (pipe >= MaxPipes) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMultithread() Bad pipe %d: pipes 0 to %d.", pipe, MaxPipes - 1);
            return -1;
        }
        cullCounts[pipe] = n;
        return 1;
    case PFPROC_APP:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMultithread() Cannot multithread the APP.");
        return -1;
    case PFPROC_DRAW:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMultithread() Cannot multithread the DRAW.");
        return -1;
    case PFPROC_ISECT:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMultithread() Cannot multithread the ISECT.");
        return -1;
    case PFPROC_DBASE:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMultithread() Cannot multithread the DBASE.");
        return -1;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMultithread() Cannot multithread stage 0x%x.", stage);
        return -1;
    }
}

int pfGetMultithread(int pipe, unsigned int stage)
{
    if (_pfConfiged) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetMultithread() Must call before pfConfig.");
        return -1;
    }
    // Only cull counts are kept, so any other stage, or a pipe out of range, gives -1.
    if (stage != PFPROC_CULL || pipe < 0 || pipe >= MaxPipes)
        return -1;
    return cullCounts[pipe];
}

int _pfDefaultStageMode(int nprocs, int npipes)
{
    // Decides by processors per pipe: 4 processors over 2 pipes gives 2.0, which chooses 6; 2
    // processors on 1 pipe gives 4, and 1 processor on 1 pipe gives 0.
    float x = static_cast<float>(nprocs) / static_cast<float>(npipes > 0 ? npipes : 1);
    if (x < 2.0f)
        return npipes > 1 ? 2 : 0;
    if (x < 3.0f)
        return npipes > 1 ? 6 : 4;
    return 6;
}

void _pfSetNumProcessors(int n)
{
    // 0 or a negative value means the system's online count is used instead (see
    // _pfGetNumProcessors).
    numProcessors = n > 0 ? n : 0;
}

int _pfGetNumProcessors(void)
{
    return numProcessors > 0 ? numProcessors : sysProcessors();
}

// ------------------------------------------------------------------ config

int pfConfig(void)
{
    if (_pfConfiged) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfConfig() Cannot config more than once.");
        return -1;
    }
    // pfConfig runs pfInit itself when the program has not called it.
    if (!initialised)
        pfInit();
    _pfConfiged = 1;

    int nprocs = _pfGetNumProcessors();
    // Only when no mode was chosen: after the default mode is set, the intersection is forked when
    // an intersection function exists and processors remain beyond the application and the forked
    // stages. With 8 processors, 2 pipes and cull and draw both forked, 5 are used and the
    // intersection is forked.
    if (stageMode == -1) {
        stageMode = _pfDefaultStageMode(nprocs, numPipes);
        int used = numPipes * ((forkedCull() ? 1 : 0) + (forkedDraw() ? 1 : 0)) + 1;
        if (nprocs > used && _pfCells && _pfCells->isect.func)
            _pfIsectForked = 1;
        _pfCullInDraw = forkedDraw() ? 0 : 1;
    }
    if (numPipes > 1) {
        // With several pipes, mode 0 and PFMP_APPCULL_DRAW are both replaced by
        // PFMP_APP_CULL_DRAW, the second with a warning.
        if (stageMode == 0) {
            stageMode = PFMP_APP_CULL_DRAW;
        } else if (stageMode == PFMP_APPCULL_DRAW) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE,
                     "pfConfig() Multiprocess mode %ld not allowed in multipipe mode. Defaulting to "
                     "PFMP_APP_CULL_DRAW.",
                     static_cast<long>(stageMode));
            stageMode = PFMP_APP_CULL_DRAW;
        }
        if (forkedDraw())
            _pfCullInDraw = 0;
    }

    // Each forked helper stage gets an idle flag starting at 1 and go and took semaphores both
    // starting at 0.
    if (_pfIsectForked) {
        _pfIsectSemas.idle = sharedArray<int>(1);
        if (_pfIsectSemas.idle)
            *_pfIsectSemas.idle = 1;
        _pfIsectSemas.go = newSema(0);
        _pfIsectSemas.took = newSema(0);
    }
    if (_pfDBaseForked) {
        _pfDBaseSemas.idle = sharedArray<int>(1);
        if (_pfDBaseSemas.idle)
            *_pfDBaseSemas.idle = 1;
        _pfDBaseSemas.go = newSema(0);
        _pfDBaseSemas.took = newSema(0);
    }

    _pfNumDrawBuffers = _pfRingFlag ? 1 : 3;
    // One consumer per pipe, plus one for a forked intersection.
    _pfNumConsumers = numPipes + _pfIsectForked;

    // Extra cull processes over all pipes: counts {3, 1} give 2 + 0 = 2.
    int extraCulls = 0;
    for (int p = 0; p < numPipes && p < MaxPipes; p++)
        if (cullCounts[p] > 0)
            extraCulls += cullCounts[p] - 1;
    int perPipe = (forkedCull() ? 1 : 0) + (forkedDraw() ? 1 : 0);
    // Application, forked intersection and database, the forked stages of each pipe, and the extra
    // culls: 2 pipes with cull and draw forked, both helpers forked and 2 extras give 1 + 1 + 1 +
    // 4 + 2 = 9 entries.
    _pfProcTableSize = 1 + _pfIsectForked + _pfDBaseForked + numPipes * perPipe + extraCulls;
    _pfProcTable = sharedArray<pfProcEntry>(_pfProcTableSize);
    _pfNumProcs = sharedArray<int>(1);
    *_pfNumProcs = 0;
    _pfAppPID = getpid();
    // The application takes pipe 0 when there is one pipe and -1 otherwise, and all five stage
    // bits, which registerProc removes as stages are forked.
    registerProc(_pfAppPID, numPipes == 1 ? 0 : -1, 0x1f);
    // Until the stages are forked this process carries them all.
    _pfSetStage(0x1f);

    // Two slots per pipe, three fixed slots and one per extra cull, in the order described at
    // _pfStageSlots.
    _pfNumStageSlots = 2 * numPipes + 3 + extraCulls;
    _pfStageSlots = sharedArray<pfStageSlot>(_pfNumStageSlots);
    for (int i = 0; i < _pfNumStageSlots; i++)
        _pfStageSlots[i] = pfStageSlot{0, -1, nullptr, -1, 1, 0, nullptr};
    _pfStageSlots[0].stages = PFPROC_APP;
    _pfStageSlots[1].stages = PFPROC_DBASE;
    _pfStageSlots[1].inApp = !_pfDBaseForked;
    _pfStageSlots[2].stages = PFPROC_ISECT;
    _pfStageSlots[2].inApp = !_pfIsectForked;
    int k = 3;
    for (int p = 0; p < numPipes; p++) {
        // The cull slot is in the application when the cull is not forked; the draw slot only when
        // neither cull nor draw is forked.
        _pfStageSlots[k++] = pfStageSlot{PFPROC_CULL, p, nullptr, -1, !forkedCull(), 0, nullptr};
        for (int t = 1; p < MaxPipes && t < cullCounts[p]; t++)
            _pfStageSlots[k++] = pfStageSlot{(t << 8) | PFPROC_CULL, p, nullptr, -1, 0, 0, nullptr};
        _pfStageSlots[k++] = pfStageSlot{PFPROC_DRAW, p, nullptr, -1, !(forkedCull() || forkedDraw()), 0, nullptr};
    }

    static const int slotsPerPipe[7] = {0, 0, 2, 0, 3, 0, 4};
    // Cycle slots come from the fork bits of the mode: mode 6 with 2 pipes and a forked
    // intersection gives 1 + 2 * 4 + 1 = 10.
    int S = 1 + numPipes * slotsPerPipe[stageMode & 6] + _pfIsectForked;
    _pfMakeCycleSlots(S);
    pfCycleBuffer::config(S);

    _pfPipeList = new pfPipePList(numPipes);
    // One downstream buffer per pipe when the cull is forked, plus one for a forked intersection,
    // each a child of the application buffer.
    int B = (forkedCull() ? numPipes : 0) + _pfIsectForked;
    _pfBufferList = new pfVoidList(B > 0 ? B : 1);
    _pfAppBuffer = new pfBuffer(nullptr, B, _pfUpdateListSize, 1);
    for (int i = 0; i < B; i++)
        _pfBufferList->insert(_pfBufferList->count, new pfBuffer(_pfAppBuffer, 0, 0, 0));
    _pfAppBuffer->select();
    _pfConsumerFrames = sharedArray<int>(_pfNumConsumers);
    for (int i = 0; i < _pfNumConsumers; i++)
        _pfConsumerFrames[i] = -1;

    int nextBuf = 0;
    // One pipe and no forks: the pipe lives in the application, with no per-pipe semaphores; extra
    // cull processes still move the cull out of the draw.
    if (numPipes == 1 && !forkedCull() && !forkedDraw()) {
        _pfCurrentPipeIndex = 0;
        _pfCurrentPipe = new pfPipe(_pfAppBuffer, _pfSemaArena);
        _pfPipeList->insert(0, _pfCurrentPipe);
        if (_pfCurrentPipe)
            _pfCurrentPipe->pf_setPhase(_pfCells ? _pfCells->phase : 2);
        if (cullCounts[0] >= 2) {
            _pfCullInDraw = 0;
            makeCullThreadArrays(0);
        }
    } else {
        // Every per-pipe semaphore starts at 0 except frameSlot, which starts at 1.
        _pfPipeSemas = sharedArray<pfPipeSemas>(numPipes);
        _pfCullIdle = sharedArray<int>(numPipes);
        for (int p = 0; p < numPipes; p++) {
            pfPipe *pipe = new pfPipe(_pfAppBuffer, _pfSemaArena);
            _pfPipeList->insert(p, pipe);
            if (pipe)
                pipe->pf_setPhase(_pfCells ? _pfCells->phase : 2);
        }
        int first = 0;
        // Every member of a group learns the group's first index and size; indices past the last
        // pipe are skipped.
        for (int g = 0; g < numHyper; g++) {
            for (int i = first; i < first + hyperGroups[g] && i < numPipes; i++)
                if (pfPipe *m = _pfPipeList->array[i])
                    m->pf_hyperize(_pfPipeList, first, hyperGroups[g]);
            first += hyperGroups[g];
        }
        for (int p = 0; p < numPipes; p++) {
            _pfCurrentPipeIndex = p;
            // In ring mode no extra cull processes are made.
            if (p < MaxPipes && cullCounts[p] >= 2 && !_pfRingFlag) {
                if (!forkedDraw())
                    _pfCullInDraw = 0;
                makeCullThreadArrays(p);
            }
            pfPipeSemas &s = _pfPipeSemas[p];
            s.firstGo = newSema(0);
            s.firstDone = newSema(0);
            s.cullGo = newSema(0);
            s.cullTook = newSema(0);
            s.ringStart = newSema(0);
            s.ringDrawn = newSema(0);
            s.frameSlot = newSema(1);
            s.drawReady = newSema(0);
            _pfCullIdle[p] = 1;
            _pfConsumerFrames[p] = -1;
            // The pipe takes the next downstream buffer, filled with copies, and the copy of its
            // pipe in that buffer becomes current; both are set before the forks so the children
            // start with them.
            if (forkedCull()) {
                pfBuffer *buf = _pfDownstreamBuffer(nextBuf++);
                propagateInto(buf);
                _pfCurrentPipe = ownPipe(p);
                if (_pfCurrentPipe && _pfCurrentPipe->getHyperId() >= 0)
                    buf->pf_hyperize();
                // A forked draw gets its draw buffers made from the application buffer; otherwise
                // one child runs both cull and draw.
                if (forkedDraw()) {
                    // The copies of the draw buffers are the application's.
                    _pfCurrentBuffer = _pfAppBuffer;
                    _pfMakeDrawBuffers(p, 1);
                    _pfCurrentBuffer = buf;
                    forkStage(PFPROC_CULL, p, "pfConfig() fork failed");
                    forkStage(PFPROC_DRAW, p, "pfConfig() fork failed");
                } else {
                    forkStage(PFPROC_CULL | PFPROC_DRAW, p, "pfConfig() fork failed");
                }
            } else {
                // The application culls into the draw buffers the draw
                // process takes its frames from.
                _pfCurrentBuffer = _pfAppBuffer;
                _pfCurrentPipe = _pfPipeList->array[p];
                _pfMakeDrawBuffers(p, 0);
                forkStage(PFPROC_DRAW, p, "pfConfig() fork failed");
            }
            // The application buffer is current again before the next pipe.
            _pfCurrentBuffer = _pfAppBuffer;
        }
    }

    if (_pfIsectForked) {
        // The intersection takes the downstream buffer after the pipes' buffers.
        propagateInto(_pfDownstreamBuffer(nextBuf++));
        // Its own buffer's copy: the frame count it reads is the one that
        // came with the changes it took, not the application's, which
        // moves on while the intersection function still runs.
        _pfCurrentPipe = ownPipe(0);
        // Consumer slot numPipes belongs to the intersection.
        if (_pfConsumerFrames)
            _pfConsumerFrames[numPipes] = -1;
        forkStage(PFPROC_ISECT, -1, "pfConfig() ISECT fork failed");
    }
    _pfCurrentBuffer = _pfAppBuffer;
    // The application continues with its own buffer and pipe 0.
    _pfCurrentPipe = _pfPipeList->array[0];
    _pfCurrentPipeIndex = 0;
    if (_pfDBaseForked)
        forkStage(PFPROC_DBASE, -1, "pfConfig() DBASE fork failed");
    // The application culls in modes 0 and 4: it forks its own.
    if (!forkedCull())
        for (int p = 0; p < numPipes; p++)
            forkCullThreads(p);
    // By now registerProc has removed every forked stage from entry 0, so this is what the
    // application still runs itself.
    _pfSetStage(_pfProcTable[0].stages);

    // The video clock and the window system connection come after the forks, and death watching
    // starts last, once every process is in the table.
    _pfOpenAppVClock();
    if (!_pfCurWSConnectionIfAny())
        pfOpenWSConnection(nullptr, 1);
    _pfWatchStageDeaths();
    return 1;
}

// ------------------------------------------------------------ process table

pfPipe *pfGetPipe(int i)
{
    if (!_pfConfiged) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetPipe() Must configure first.");
        return nullptr;
    }
    // The index must lie below both the configured pipe count and the list's count.
    if (i < 0 || i >= numPipes || !_pfPipeList || i >= _pfPipeList->count) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetPipe() Bad pfPipe identifier %ld.", static_cast<long>(i));
        return nullptr;
    }
    return _pfPipeList->array[i];
}

pid_t pfGetPID(int pipe, unsigned int stage)
{
    // The clock's pid is answered even before pfConfig.
    if (stage == PFPROC_CLOCK)
        return clockPid;
    if (!_pfConfiged || !_pfProcTable) {
        // Before pfConfig only the application's own pid can be given.
        if (stage == PFPROC_APP)
            return getpid();
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetPID() Must call after pfConfig.");
        return -1;
    }
    if (stage == PFPROC_APP)
        return _pfProcTable[0].pid;
    int n = *_pfNumProcs;
    // A single stage bit is looked for inside words; a combined mask must equal a whole word.
    bool oneBit = stage && !(stage & (stage - 1));
    for (int i = 0; i < n; i++) {
        const pfProcEntry &e = _pfProcTable[i];
        unsigned st = static_cast<unsigned>(e.stages);
        if (oneBit) {
            // An extra cull process registers itself from the pipe's cull
            // process, possibly before the application has registered that
            // process: it is found by its whole word only.
            if (!(st & stage) || st > 0xffu)
                continue;
            // Only cull and draw are bound to a pipe. With one pipe and no forks, entry 0 keeps
            // the draw bit with pipe 0, so pfGetPID(0, PFPROC_DRAW) gives the application.
            if ((stage & (PFPROC_CULL | PFPROC_DRAW)) && e.pipe != pipe)
                continue;
            return e.pid;
        }
        if (st != stage)
            continue;
        // A combined word such as PFPROC_CULL | PFPROC_DRAW must also belong to the asked pipe.
        if (!(stage & (PFPROC_APP | PFPROC_ISECT | PFPROC_DBASE)) && e.pipe != pipe)
            continue;
        return e.pid;
    }
    return -1;
}

int pfGetStage(pid_t pid, int *pipe)
{
    if (!_pfConfiged || !_pfProcTable) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetStage() Must call after pfConfig.");
        return 0;
    }
    // A pid of 0 or less asks about the calling process.
    if (pid <= 0)
        pid = getpid();
    if (pid == clockPid)
        return PFPROC_CLOCK;
    int n = *_pfNumProcs;
    for (int i = 0; i < n; i++)
        if (_pfProcTable[i].pid == pid) {
            if (pipe)
                *pipe = _pfProcTable[i].pipe;
            return _pfProcTable[i].stages;
        }
    // An unknown pid gives stage 0 and pipe -1.
    if (pipe)
        *pipe = -1;
    return 0;
}

// ---------------------------------------------------- stage configuration

void pfStageConfigFunc(int pipe, unsigned int stage, pfStageFuncType fn)
{
    if (refuseBefore("pfStageConfigFunc"))
        return;
    // An out-of-range pipe becomes -1, which reaches every pipe's cull and draw slots.
    pipe = normPipe(pipe);
    for (int i = 0; i < _pfNumStageSlots; i++)
        if (slotMatches(_pfStageSlots[i], pipe, stage)) {
            // The function is only stored here, replacing any pipe function set by pfInitPipe;
            // pfConfigStage schedules it.
            _pfStageSlots[i].func = fn;
            _pfStageSlots[i].pipeFunc = nullptr;
            _pfStageSlots[i].withPipe = 0;
        }
}

pfStageFuncType pfGetStageConfigFunc(int pipe, unsigned int stage)
{
    if (!_pfConfiged) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetStageConfigFunc() Must call after pfConfig.");
        return nullptr;
    }
    pipe = normPipe(pipe);
    // Only an exact pipe and stage word match counts, so a combined mask or an out-of-range pipe
    // finds only slots of that exact form.
    for (int i = 0; i < _pfNumStageSlots; i++)
        if (_pfStageSlots[i].pipe == pipe && static_cast<unsigned>(_pfStageSlots[i].stages) == stage)
            return _pfStageSlots[i].func;
    return nullptr;
}

int pfConfigStage(int pipe, unsigned int stage)
{
    if (!_pfConfiged) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfConfigStage() Must call after pfConfig.");
        return -1;
    }
    pipe = normPipe(pipe);
    // Every matching slot is looked at before any is marked, so a request
    // is carried out whole or not at all.
    for (int i = 0; i < _pfNumStageSlots; i++)
        if (slotMatches(_pfStageSlots[i], pipe, stage) && _pfStageSlots[i].frame >= 0)
            return 0;
    // Each matching slot is marked with the current frame; its stage runs the function at that
    // frame or a later one.
    int frame = pfGetFrameCount();
    _pfSetLock(_pfGlobalLock);
    for (int i = 0; i < _pfNumStageSlots; i++)
        if (slotMatches(_pfStageSlots[i], pipe, stage))
            _pfStageSlots[i].frame = frame;
    _pfUnsetLock(_pfGlobalLock);
    return 1;
}

int pfInitPipe(pfPipe *pipe, pfPipeFuncType fn)
{
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfInitPipe is now obsolete - use pfStageConfigFunc/pfConfigStage()");
    if (!_pfConfiged)
        return -1;
    // A null pipe stays -1 and reaches every pipe's draw slot; a pipe not in the list is refused.
    int index = -1;
    if (pipe) {
        index = _pfPipeList ? _pfPipeList->search(pipe) : -1;
        if (index < 0)
            return -1;
    }
    for (int i = 0; i < _pfNumStageSlots; i++)
        if (slotMatches(_pfStageSlots[i], index, PFPROC_DRAW)) {
            _pfStageSlots[i].func = nullptr;
            _pfStageSlots[i].pipeFunc = fn;
            _pfStageSlots[i].withPipe = 1;
        }
    // The request goes through pfConfigStage like any other, so it returns 0 if a draw slot still
    // has one pending.
    return pfConfigStage(index, PFPROC_DRAW);
}

// Runs from the stage's own process. An extra cull word such as (2 << 8) | PFPROC_CULL reaches
// only its own slot.
void _pfCallStageConfigFunc(int pipe, unsigned int stage)
{
    if (!_pfStageSlots)
        return;
    // A cull process's word also holds the cull bit; it runs its own slot
    // only, never the pipe's first cull process's function.
    bool word = (stage >> 8) != 0;
    for (int i = 0; i < _pfNumStageSlots; i++) {
        pfStageSlot &s = _pfStageSlots[i];
        if (s.pipe != pipe || !(static_cast<unsigned>(s.stages) & stage))
            continue;
        if (word && static_cast<unsigned>(s.stages) != stage)
            continue;
        // Stops at the first matching slot: nothing is run when it has no request pending or its
        // frame is not yet reached.
        if (s.frame < 0 || pfGetFrameCount() < s.frame)
            return;
        // The mark is cleared under the lock before the call, and the function then runs outside
        // the lock.
        _pfSetLock(_pfGlobalLock);
        s.frame = -1;
        _pfUnsetLock(_pfGlobalLock);
        if (s.withPipe) {
            // A pipe function is handed the application's pipe object, or null when the index is
            // out of range.
            pfPipe *p = (_pfPipeList && pipe >= 0 && pipe < _pfPipeList->count) ? _pfPipeList->array[pipe] : nullptr;
            if (s.pipeFunc)
                s.pipeFunc(p);
        } else if (s.func) {
            s.func(s.pipe, static_cast<unsigned>(s.stages));
        }
        return;
    }
}

// Gives the pid of an ended process sharing pipe and stages with the caller, or 0. The caller and
// entry 0 are never named.
pid_t _pfEndedStage(int pipe, unsigned stages)
{
    if (!_pfProcTable || !_pfNumProcs)
        return 0;
    updateWatches();
    const pid_t me = _pfSelfPid();
    // Kept between calls so repeated waits reuse their storage.
    static std::vector<int> handles, index;
    static std::vector<unsigned char> ended;
    handles.clear();
    index.clear();
    const int n = static_cast<int>(watches.size());
    for (int i = 1; i < n; i++) {
        Watch &w = watches[static_cast<size_t>(i)];
        if (w.pid <= 0 || w.pid == me || !matches(_pfProcTable[i], pipe, stages))
            continue;
        // A watch without a handle is polled with plProcessAlive instead.
        if (!w.gone && w.handle < 0)
            w.gone = !plProcessAlive(w.pid); // no handles on this system
        if (!w.gone && w.handle >= 0) {
            handles.push_back(w.handle);
            index.push_back(i);
        }
    }
    ended.resize(handles.size());
    // One plEndedProcesses call covers every live handle; its flags mark the ended ones.
    if (!handles.empty() && plEndedProcesses(handles.data(), static_cast<int>(handles.size()), ended.data()) > 0)
        for (size_t k = 0; k < handles.size(); k++)
            if (ended[k])
                watches[static_cast<size_t>(index[k])].gone = true;
    // A process whose parent has ended follows it: the death to name is
    // the parent's.
    for (int pass = 0; pass < 2; pass++)
        for (int i = 1; i < n; i++) {
            const Watch &w = watches[static_cast<size_t>(i)];
            if (w.gone && w.pid != me && matches(_pfProcTable[i], pipe, stages) && (pass == 1 || !followedItsParent(i)))
                return w.pid;
        }
    return 0;
}

// Never returns: the process waits for SIGHUP, then kills and reaps its own children and leaves
// with _exit, which runs no atexit handlers.
void _pfAwaitProgramEnd(void)
{
    closeWatches();
    // It goes no further, so a shared lock it holds is never let go of: the
    // end (pfExit's SIGHUP, or the kernel's when the application dies) comes
    // at once rather than waiting for the release.
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    // SIGHUP is blocked so that sigwait receives it rather than a handler; the loop waits again
    // while sigwait fails.
    pthread_sigmask(SIG_BLOCK, &hup, nullptr);
    int sig = 0;
    while (sigwait(&hup, &sig) != 0) {
    }
    _pfEndOwnChildren();
    _exit(0);
}

// The wrappers below give other files the helpers local to this file.
void _pfWaitStage(plSema *s, int pipe, unsigned stages)
{
    waitStage(s, pipe, stages);
}

void _pfSetWatermark(int slot)
{
    setWatermark(slot);
}

int _pfNumPipes(void)
{
    return numPipes;
}

bool _pfForkedCull(void)
{
    return forkedCull();
}

bool _pfForkedDraw(void)
{
    return forkedDraw();
}

pfPipe *_pfOwnPipe(int p)
{
    return ownPipe(p);
}
