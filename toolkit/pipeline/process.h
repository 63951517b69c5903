// The process model: initialisation, the settings that spread the stages
// over processes, the configuration that forks them, the process table and
// the stage configuration functions.
//
// - Files: process.h/.cpp (initialisation, settings, configuration, process
//   table, stage configuration slots), frame.cpp, stages.h/.cpp,
//   drawfuncs.cpp (frame control and the stages), pipe.h/.cpp, pwin.h/.cpp,
//   channel.h/.cpp, rastext.h/.cpp (raster font, naps). Flat functions come
//   from stageflat.h (PF_PIPE_FLAT, PF_PWIN_FLAT, PF_CHAN_FLAT); the
//   pipe-window ones take X and GLX types and are declared in pfpwin.h
//   (include <gtest/gtest.h> first in tests), the others in pfpipeline.h.
// - pfInit makes what _pfInitShared made plus the shared cells (one
//   SharedCells block: field rate -1, phase 2, fields per frame {2, 1}, ISECT
//   and DBASE functions and data), runs pfInitClock(0) and
//   pfInitState(semaphore arena). It works after pfInitArenas/prInit too. The
//   release number is the constant 6.5; MXCSR gets FTZ|DAZ (0x8040).
// - pfConfig's fork order puts CULL before DRAW in mode 6. A stage's parent
//   death signal is SIGHUP, which ends it. The process table, the stage
//   configuration slots, the per-pipe semaphores (pfPipeSemas, in table
//   order) and the consumer watermarks are in the shared arena. The processor
//   count is sysconf(_SC_NPROCESSORS_ONLN) unless _pfSetNumProcessors set
//   one; _pfDefaultStageMode(cpus, pipes) is the default-mode rule.
// - The intersection hit lock is the one pfHit::init makes at start-up
//   (_pfIsectLock); configuration makes no other.
// - pfGetStage(void) (the calling process's stage bits, no notice) stays
//   beside the process-table lookup pfGetStage(pid, pipe*).
// - Frame control (frame.cpp) and the cull and draw stages (stages.cpp,
//   drawfuncs.cpp, shared declarations in stages.h) are described at the top
//   of stages.h. Tests step one whole frame with pfFrame(), which runs pfSync
//   itself when it was not called.
// - Extra cull processes (pfMultithread(p, 0x2, n), n >= 2, no ring): the
//   process that culls the pipe forks them before its loop (the forked CULL,
//   or the application in modes 0 and 4), each registered with the stage word
//   (t << 8) | 0x2; their semaphores are made before the pipe's forks. They
//   run _pfStageLoop with that word (null: the cull-thread loop). A cull
//   process's stage word runs only its own stage configuration slot, never
//   the pipe's first cull process's (whose word also has 0x2).
// - Liveness of the stage processes: every process of the program keeps
//   process handles (pidfds, plProcessHandle) on the others, one per
//   process-table entry, opened as entries appear (the application opens
//   those of the stages it forked at the end of pfConfig; an extra cull
//   process is entered by the process that forks it, and every watcher opens
//   its handle at its next look). _pfEndedStage(pipe, stages) looks at the
//   matching ones in one poll (plEndedProcesses): no /proc reads, and a
//   process counts as ended only once all its threads are gone (a killed
//   process with threads shows state Z a little before; reaped or not makes
//   no difference). Among several ended, an extra cull process whose pipe's
//   culling process ended too is passed over for that one (it followed its
//   parent through the parent-death signal). Where the system has no handles,
//   plProcessAlive (/proc) stands in.
// - The application's frame calls run _pfCheckChildExit(), which costs no
//   system call while nothing is noted: it acts on the pid the SIGCHLD
//   handler reaped, or on the pid a stage process noted in the shared cells
//   (endedStage, written by _pfNoteEndedStage when a stage's own wait finds
//   another process ended, an extra cull process included, which no SIGCHLD
//   tells the application of). The application's waits for its stages look at
//   every process after each time-out (_pfCheckStages). Either way the
//   program ends for any ended stage process: the notice and pfExit (see
//   stagework.h). A free-running application that never waits for a stage
//   still learns of a death from the stage that waits for the dead one.
//   Looking at every process each frame (two getpid and a poll) took a tenth
//   of the frame loop.
// - Process ids: plSelfPid() asks the system once per process (a
//   pthread_atfork child handler forgets it); the stage checks and the
//   window-system connection's owner test use it, so the frame loop makes no
//   getpid call. A stage process whose wait finds a stage it waits for ended
//   gives no notice and goes no further (_pfAwaitProgramEnd: it waits for its
//   SIGHUP): the application ends the program, and an orderly end, in which
//   the stages go one after another, is never reported as a death. The wait
//   never returns as if the stage had answered.
// - X event pass (in pfSync): ConfigureNotify/GravityNotify of a pipe
//   window's X window mark it to read its geometry again (further structure
//   events of that window are dropped); DestroyNotify runs nb_close (close
//   event plus a close request), so the draw process closes the window
//   instead of swapping into a destroyed drawable. The close event also
//   clears the open status bits of the application copy's pfWindow record
//   (pfIsPWinOpen reads 0 at once): every copy refreshed from it (the
//   CULL+DRAW process's copy in mode 2, the one draw buffer of the overlapped
//   mode, which take the application's record whole with update 108) would
//   otherwise take the window back as open after the draw side closed it. The
//   application copy takes the state words of an upstream record only when
//   that record reports changes in its low byte, so a report made before the
//   close cannot bring the destroyed X window back; and while its last
//   request is a close, a record stamped before the request's frame (made
//   before the draw side carried the close out) gives neither its window
//   record nor its state words, only its change bits. The draw side ORs its
//   changes into a record the application has not taken yet (-1 once taken):
//   with the stages pipelined it may fill two frames before the application
//   reads.
// - Tests: tests/test_process.cpp runs every configured case in a fresh copy
//   of the test program (PFTEST_BARE), with real stage processes, and so do
//   test_frame.cpp and test_isectexit.cpp; the pieces they share are in
//   tests/configtest.h (inFreshProgram, inEveryStageMode with stageMode and
//   allStageModes, configure(cells, mode) making the shared report cells,
//   openWindow, stepUntil, printStagePids/printedPids, alive); the pipeline
//   and scene test programs keep the single-process stand-in
//   (_pfBootstrapConfig) because their tests count ids and buffers from an
//   empty configuration (a real one makes the pipe first).
#ifndef PF_PROCESS_H
#define PF_PROCESS_H

#include "typedlist.h"

#include <sys/types.h>

class pfPipe;
struct plLock;
struct plSema;

// Multiprocess mode bits.
enum {
    PFMP_APPCULLDRAW = 0x0,
    PFMP_FORK_ISECT = 0x1,
    PFMP_FORK_CULL = 0x2,
    PFMP_FORK_DRAW = 0x4,
    PFMP_FORK_DBASE = 0x8,
    PFMP_APP_CULLDRAW = 0x2,
    PFMP_APPCULL_DRAW = 0x4,
    PFMP_APP_CULL_DRAW = 0x6,
    PFMP_CULLoDRAW = 0x10000,
    PFMP_CULL_DL_DRAW = 0x20000,
    PFMP_DEFAULT = -1
};

typedef void (*pfStageFuncType)(int pipe, unsigned int stage);
typedef void (*pfPipeFuncType)(pfPipe *pipe);

int pfInit(void);
int pfMultiprocess(int mode);
int pfGetMultiprocess(void);
int pfMultipipe(int numPipes);
int pfGetMultipipe(void);
int pfHyperpipe(int numPipes);
int pfGetHyperpipe(pfPipe *pipe);
int pfMultithread(int pipe, unsigned int stage, int nprocs);
int pfGetMultithread(int pipe, unsigned int stage);
int pfConfig(void);
pfPipe *pfGetPipe(int i);
pid_t pfGetPID(int pipe, unsigned int stage);
int pfGetStage(pid_t pid, int *pipe);
void pfStageConfigFunc(int pipe, unsigned int stage, pfStageFuncType fn);
pfStageFuncType pfGetStageConfigFunc(int pipe, unsigned int stage);
int pfConfigStage(int pipe, unsigned int stage);
int pfInitPipe(pfPipe *pipe, pfPipeFuncType fn);

// ---- shared cells made by initialisation (one block each, shared arena)
extern double *_pfFieldRate;
extern int *_pfPhase;
extern int *_pfFieldsPerFrame; // [0] fields per frame, [1] start remainder

// ---- per-process state set by configuration (copied into each child)
extern pid_t _pfAppPID;
extern int _pfRingFlag;
extern int _pfCullInDraw;
extern int _pfIsectForked;
extern int _pfDBaseForked;
extern int _pfNumDrawBuffers;
extern int _pfCurrentPipeIndex;
extern pfPipe *_pfCurrentPipe;
extern pfPipePList *_pfPipeList;
extern double _pfOSRelease;

// One entry per process of the configured system.
struct pfProcEntry {
    int32_t pid;
    int32_t stages;
    int32_t pipe;
};

// One stage process slot.
struct pfStageSlot {
    int32_t stages;
    int32_t pipe;
    pfStageFuncType func;
    int32_t frame;
    int32_t inApp;
    int32_t withPipe;
    pfPipeFuncType pipeFunc; // the function set through pfInitPipe
};

// The semaphores of one pipe, in their order of creation.
struct pfPipeSemas {
    plSema *firstGo;
    plSema *firstDone;
    plSema *cullGo;
    plSema *cullTook;
    plSema *ringStart;
    plSema *ringDrawn;
    plSema *frameSlot;
    plSema *drawReady;
};

extern pfProcEntry *_pfProcTable;
extern int *_pfNumProcs;
extern int _pfProcTableSize;
extern pfStageSlot *_pfStageSlots;
extern int _pfNumStageSlots;
extern pfPipeSemas *_pfPipeSemas;
extern int *_pfCullIdle;

// The stage mode chosen for a machine of `nprocs` processors and `npipes`
// pipes when the application asks for none.
int _pfDefaultStageMode(int nprocs, int npipes);
// Replaces the processor count configuration reads (0 restores the
// machine's own); for tests of the default mode.
void _pfSetNumProcessors(int n);
int _pfGetNumProcessors(void);
int _pfGetStageMode(void);
// The sum of the hyperpipe group sizes and the groups declared.
int _pfNumHyperGroups(void);
int _pfHyperGroupSize(int i);

// Runs the stage configuration function of (pipe, stage) in the calling
// process when a run is pending for its frame number.
void _pfCallStageConfigFunc(int pipe, unsigned int stage);

// What a forked stage process runs after configuration: the stages it
// carries out and its pipe (-1 for ISECT and DBASE; a cull process's stage
// word (t << 8) | 0x2). Null runs the stage loops of the frame pipeline;
// tests may put their own in.
typedef void (*pfStageLoopFunc)(unsigned int stages, int pipe);
extern pfStageLoopFunc _pfStageLoop;

#endif
