// What the stage code of several files shares inside the pipeline: the
// shared cells made by pfInit, the ISECT and DBASE semaphores and the
// semaphore helpers that report failures.
#ifndef PF_STAGECELLS_H
#define PF_STAGECELLS_H

#include "gfxtype.h"
#include "typedlist.h"

#include <sys/types.h>

struct plSema;
class pfPipe;

// What the application shares with the ISECT or the DBASE stage: the
// stage's function, its data block (size rounded up to 4) and pass flag,
// and when the function started and ended in its last run (written by the
// stage, read by the application at the next start).
struct pfStageCells {
    void *func;
    void *data;
    int dataSize, pass;
    double start, end;
};

// One block in the shared arena, made by pfInit.
struct pfSharedCells {
    double fieldRate;
    int phase;
    int nextBoundary;
    int appOverload, cullOverload;
    int fieldsPerFrame[2];
    pfStageCells isect, dbase;
    // The first process of the program that a stage process found ended
    // (0: none yet): the application looks at the processes when it reads
    // one here, also while it never waits for that stage.
    int endedStage;
    // The graphics description the drawing process detected, for the
    // processes that draw nothing (state 0 not yet, 1 there, 2 it found no
    // context, 3 being written).
    int gfxState;
    _pfGfxTypeInfo gfxWords;
};
extern pfSharedCells *_pfCells;

// The go / took-data semaphores of the ISECT and DBASE stages and their
// idle cells (shared arena; null while the stage is not forked).
struct pfStageSemas {
    plSema *go;
    plSema *took;
    int *idle;
};
extern pfStageSemas _pfIsectSemas, _pfDBaseSemas;

plSema *_pfNewSema(unsigned value);
// P and V with the fatal notice on failure; null semaphores are ignored.
void _pfSemaP(plSema *s);
void _pfSemaV(plSema *s);
// A wait for a stage (of `stages`, on `pipe` or any pipe for -1). When a
// stage process has ended meanwhile, the application ends the program
// (_pfCheckChildExit) and a stage process stops there until it is ended
// with the program (_pfAwaitProgramEnd).
void _pfWaitStage(plSema *s, int pipe, unsigned stages);
// The pid of a process of the program (not the caller, not the
// application) that runs one of `stages` (on `pipe`, or any pipe for -1)
// and has ended, 0 when none has. Each process watches the others through
// process handles it opens as they enter the process table: no /proc
// reads, and a process counts as ended only once all its threads are gone.
pid_t _pfEndedStage(int pipe, unsigned stages);
// What a stage process does when it finds another ended: nothing more.
// The application watches every process of the program and ends them all
// with the death's notice; the stage never goes on with what the ended
// one left half done, nor reports the end itself, which in an orderly end
// of the program is no death.
[[noreturn]] void _pfAwaitProgramEnd(void);
// The consumer watermark of a pipe (or of ISECT, slot = pipe count).
void _pfSetWatermark(int slot);
int _pfNumPipes(void);
bool _pfForkedCull(void);
bool _pfForkedDraw(void);
// The calling process's copy of pipe p of the pipe list.
pfPipe *_pfOwnPipe(int p);

// The ISECT and DBASE stages' part of the application's frame: start a
// forked stage (1 when it was started), wait until it has taken its data,
// or run the stage inside the application when it is not forked.
int _pfStartProc(unsigned stage);
void _pfSyncProc(unsigned stage);
void _pfInlineProc(unsigned stage);
// The loops of the forked ISECT and DBASE processes.
void _pfIsectLoop(void);
void _pfDBaseLoop(void);

// The application's record of the ISECT stage's last frame: the frame it
// had finished when last started, and when its function last ran.
void _pfGetIsectRecord(int *prevFrame, double *start, double *end);
// Releases the frame's cycle-slot reference a forked ISECT holds once its
// function has run (set by frame control; null: nothing to release).
extern void (*_pfUnrefCycleSlotHook)(int slot);

// Acts on the end of a stage process, any of them (an extra cull process,
// which is not the application's child, too): the notice "Caught SIGCHLD.
// Exiting due to death of child..." and pfExit. _pfCheckChildExit (pfSync
// and pfFrame) acts on what the SIGCHLD handler reaped or a stage process
// noted, without a system call while there is nothing; _pfCheckStages
// (the application's waits for a stage, on each time-out) also looks at
// every process of the program.
void _pfCheckChildExit(void);
void _pfCheckStages(void);
// A stage process that found `pid` ended tells the application (the first
// such note stays).
void _pfNoteEndedStage(pid_t pid);
// The calling process's pid, asked of the system once per process.
pid_t _pfSelfPid(void);
// Installed by pfConfig once every stage process is forked: the
// application's SIGCHLD handler (_pfParentExit).
void _pfWatchStageDeaths(void);
// Installed in every forked stage process: SIGHUP (sent by pfExit, or by
// the kernel when the application dies) ends it through _pfChildExit.
void _pfInstallChildExit(void);
// Made by pfInit in the application: every process of the program is
// stopped and reaped when the application ends, however it ends; and a
// shared lock found held by a dead process ends the program after its
// fatal notice, whatever the notify handler does.
void _pfInstallProgramEnd(void);
// After a fatal notice of the process model whose handler returned: the
// program cannot go on without what the notice reported (a stage process
// that died, a semaphore that failed). In the application every stage
// process is stopped and the program ends with status 255; a stage process
// ends itself (the application notices its death), never going on to
// touch what a dead process left half done.
[[noreturn]] void _pfFatalEnd(void);
// Ends and reaps the processes the calling stage process forked itself
// (the extra cull processes of the process that culls a pipe).
void _pfEndOwnChildren(void);
void _pfChildExit(int sig);
void _pfParentExit(int sig);
// Whether a pointer lies in the program's static data (from the start of
// its data segment to _end): never a toolkit block.
bool _pfInStaticData(const void *p);

// The statistics part of a pfFrameStats (installed by that class, which
// lives in a library above this one).
class pfStats;
class pfUpdatable;
extern pfStats *(*_pfFStatsStatsPart)(const pfUpdatable *fstats);

#endif
