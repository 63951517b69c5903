// The process model: initialisation, the settings that spread the stages
// over processes, the configuration that forks them, the process table and
// the stage configuration functions. Every stage process has SIGHUP as its
// parent-death signal; the table, stage slots and semaphores live in the
// shared arena. Stage waits and liveness are in stagecells.h.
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

// Makes the shared cells (field rate -1, phase 2, fields per frame {2, 1})
// and sets FTZ|DAZ in MXCSR; works after pfInitArenas/prInit too.
int pfInit(void);
int pfMultiprocess(int mode);
int pfGetMultiprocess(void);
int pfMultipipe(int numPipes);
int pfGetMultipipe(void);
int pfHyperpipe(int numPipes);
int pfGetHyperpipe(pfPipe *pipe);
int pfMultithread(int pipe, unsigned int stage, int nprocs);
int pfGetMultithread(int pipe, unsigned int stage);
// Forks CULL before DRAW in mode 6.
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
