// The application-defined stages (intersection and database) with the
// data block each receives, the end of the process model, and the general
// object services of the scene library: asynchronous deletion, copy, id.
//
// - The ISECT and DBASE functions, data blocks, sizes, pass flags and start
//   and end time cells are one pfStageCells record each in _pfCells
//   (_pfCells->isect, _pfCells->dbase). Inside isectstage.cpp one Stage
//   record per stage (its cells, semaphores, forked flag, what it runs
//   without a function: nothing for ISECT, pfDBase for DBASE, and the
//   application's record of it) serves both stages' flat functions and frame
//   steps; the idle cells are _pfIsectSemas.idle / _pfDBaseSemas.idle (1
//   while the stage waits; written with release, read with acquire). Setters
//   before pfInit are refused with "<name>() Must call after pfInit.".
// - Data blocks: the rounded sizes are compared, so pfAlloc*Data(10), then
//   10, 12 or 9 keep the same 12-byte block and its contents; 13 gives a new
//   16-byte block; 0 frees it (NULL); a negative size is refused. A forked
//   stage copies the block into a heap copy of its own between its go and
//   took-data, only when the pass flag is set (and only when a function is
//   set); the unforked stage is called with the application's block.
// - _pfStartProc/_pfSyncProc/_pfInlineProc (stage 0x8 or 0x10) are the
//   application's part of the frame. The application keeps the two stage
//   records {previous frame, frame, start, end}; the ISECT consumer watermark
//   (slot = pipe count) is written by the application when it starts an idle
//   ISECT (= the frame that ISECT last took), not by the stage.
//   _pfGetIsectRecord gives the frame statistics the record.
// - The ISECT loop releases its cycle-slot reference through
//   _pfUnrefCycleSlotHook(slot) (set by frame control).
// - The ISECT process's current pipe is its own buffer's copy of pipe 0, so
//   pfGetFrameCount() there is the frame whose changes (and data) it took,
//   not the application's count, which moves on while its function runs.
// - The DBASE process makes its own buffer (_pfDBaseBuffer, per process), has
//   no current buffer outside pfDBase, binds itself to processor 0 of those
//   it was given (plBindProcessor), merges the
//   application's deletes into its buffer before took-data, then moves the
//   asynchronous deletion list to its pending list and runs the function or
//   pfDBase, after took-data.
// - Exit: every forked stage process (and extra cull process) installs
//   _pfChildExit for SIGHUP, which ends it with _exit(0) (never exit: the
//   exit handlers and stdio buffers are the application's), and an on_exit
//   handler that ends it the same way (with the exit status) before anything
//   else runs, whatever calls exit in it (the built-in notify handler after a
//   fatal notice, a callback): a stage process never runs the application's
//   atexit handlers and static destructors, nor the graphics libraries'
//   teardown while their rasterizing threads may be in the middle of a frame.
//   A process that forked extra cull processes kills and reaps them as it
//   ends (_pfEndOwnChildren), so none is left to be reaped by whatever adopts
//   orphans. pfConfig ends with _pfWatchStageDeaths(): _pfParentExit for
//   SIGCHLD (sigaction, SA_RESTART). The handler only reaps, with
//   waitpid(pid, WNOHANG) on the process-table pids, so children the
//   application forks itself keep their status for its own wait; it records
//   the first dead stage pid. _pfCheckChildExit() (at the start of every
//   frame, when that pid or a stage's note is there) and _pfCheckStages()
//   (after each slice of the application's stage waits) take that pid or,
//   failing it, look at every process of the program through its handles
//   (_pfEndedStage), prints "Caught SIGCHLD. Exiting due to death of child
//   with pid %d.\n" (3, 5) and calls pfExit: status 0, whatever the notify
//   handler, whichever stage.
// - Ending the program stops every process of it, once (stopStages): every
//   stage gets SIGHUP first, in table order, and then each is waited for at
//   most 2 s (a process that is not the application's child, an extra cull
//   process, is watched until gone), then killed and reaped, so the end never
//   hangs on a stage stuck in a library call. All are asked before any is
//   awaited: a stage ended and awaited before the next was asked was found
//   gone by those still waiting for it. Then the clock's wrap process, when
//   this process started it (pfInit), is killed and reaped instead of
//   noticing its parent's end at its next tick. It runs from pfExit, from
//   _pfFatalEnd, and from an atexit handler that pfInit registers in the
//   application, so a return from main or the built-in handler's exit(-1)
//   after a fatal notice reap everything too.
// - pfExit sets SIGCHLD to SIG_DFL (not SIG_IGN: ignoring it would make the
//   kernel reap the stages itself), refuses outside the application process,
//   then stops the processes as above, pfInitVClock(), exit(0).
// - A fatal notice of the process model (a semaphore that failed, a fork that
//   failed) ends the program however the notify handler returns (the
//   framework installs one that does): _pfFatalEnd() follows the notice. In
//   the application it stops every process and exits with 255, the built-in
//   handler's status; in a stage process it ends that process (exit(255), to
//   its on_exit handler), and the application notices the death. A stage
//   process that dies is no fatal notice anywhere: the application's notice
//   above, and the stages that wait for it stop where they wait
//   (_pfAwaitProgramEnd), never using what it left half done (its sort bins,
//   its display lists). pfInit also puts its own dead-holder handler on the
//   locks (plLockSetDeadHolderHandler), so no process goes on without the
//   lock it waited for. A holder that is a stage process of the program (its
//   first thread) has died as a stage: in the application the death's notice
//   and pfExit (status 0, as for any stage's death; a stage killed while it
//   held the shared arena's allocator lock was found that way before its
//   SIGCHLD in about one kill in twenty), in a stage process
//   _pfAwaitProgramEnd; wanted again on the way out, after every stage is
//   stopped, the lock is gone on without (no other process is left). Any
//   other holder: the notice of a shared lock held by a dead process
//   (_pfDeadLockHolder), then _pfFatalEnd().
// - Tests (test_isectexit.cpp): Exit.AKilledStageEndsTheProgramInOrder kills
//   each kind of stage process (cull, draw, cull and draw, the overlapped
//   mode's cull and draw, ISECT, DBASE, extra cull processes of the cull
//   process, of the cull-and-draw process and of the application) of a
//   drawing program with SIGKILL, once each by default (the built-in notify
//   handler and one that returns, by turns); PFTEST_KILL_ROUNDS=20 runs the
//   long loop (twenty kills of each kind, about 12 minutes). Each run must
//   end with the notice naming the killed pid, status 0, the exit handlers
//   once and nothing left in its PFTMPDIR.
//   Exit.AnOrderlyEndIsNoDeathInEveryMode ends such programs with pfExit in
//   every stage mode with a handler that returns: no fatal notice in any
//   process.
// - Static data is [__data_start, _end) of the executable (_pfInStaticData);
//   statics of shared libraries are not covered. pfAsyncDelete and pfCopy
//   refuse them silently.
// - pfCopy maps the multibuffered source (and a LOD-state destination) to the
//   calling process's copy. The pfFrameStats-onto-pfStats pair copies the
//   current statistics record (curStats()), reached through
//   _pfFStatsStatsPart, which pfFrameStats::init installs (that class lives
//   in a library above the pipeline). Type names of non-blocks print as
//   "(null)". pfGetId answers the id stored in the object itself (every copy
//   carries it), -1 for a destroyed one.
#ifndef PF_STAGEWORK_H
#define PF_STAGEWORK_H

typedef void (*pfIsectFuncType)(void *data);
typedef void (*pfDBaseFuncType)(void *data);

// The function the ISECT stage calls once per frame; null: nothing runs.
void pfIsectFunc(pfIsectFuncType func);
pfIsectFuncType pfGetIsectFunc(void);
// A block in the shared arena of `size` rounded up to a multiple of 4; the
// same block, contents kept, while the rounded size stays the same.
void *pfAllocIsectData(int size);
void *pfGetIsectData(void);
// A forked ISECT process copies the block at its next frame.
void pfPassIsectData(void);

// The function the DBASE stage calls once per frame; null: pfDBase.
void pfDBaseFunc(pfDBaseFuncType func);
pfDBaseFuncType pfGetDBaseFunc(void);
void *pfAllocDBaseData(int size);
void *pfGetDBaseData(void);
void pfPassDBaseData(void);

// Ends every stage process and the program; from another process than the
// application's it only reports.
void pfExit(void);
// 1 on success, else the copy's result or -1.
int pfCopy(void *dst, const void *src);
// A multibuffered object's id, shared by all its copies; -1 otherwise.
int pfGetId(const void *obj);

#endif
