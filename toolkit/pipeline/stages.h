// What frame control (frame.cpp) and the cull and draw stage loops
// (stages.cpp, drawfuncs.cpp) share inside the pipeline: the draw buffers
// a pipe's cull hands its frames over in, the cycle-buffer slot counts,
// the extra cull processes' work slots and the per-process stage state.
//
// - The draw skips a pipe window whose pfWindow cannot be selected (its
//   opening failed: no display answered), although its open status reads
//   open: drawing without a current context crashed the single process and
//   killed a forked draw. Programs check the display before they configure
//   (platform/options.h); this keeps a library user that does not sound.
// - pfSync/pfFrame and the settings (pfPhase, rates, overload, time stamp)
//   are in pfframe.h. The ISECT and DBASE stages are started, waited for and
//   run inline through stagecells.h (_pfStartProc, _pfSyncProc,
//   _pfInlineProc); _pfCheckChildExit() runs first in pfSync and pfFrame. The
//   frame statistics take the ISECT record from _pfGetIsectRecord; the ISECT
//   loop gives back its cycle-slot reference through _pfUnrefCycleSlotHook,
//   which frame control sets.
// - The application waits for a stage (cull took frame, frame slot, first
//   frame done) with _pfWaitStage, so a dead stage process never leaves it
//   hanging (see process.h); the stages wait for each other
//   the same way (draw buffer ready, ring start/drawn, done semaphores). A
//   stage waits for the application with a plain P: the parent-death signal
//   ends it. _pfWaitStage spins briefly, then blocks in the semaphore in
//   slices (plSemaTimedP, 2 ms, then 20 ms) and looks at the stage processes
//   after each (one poll of its process handles, no /proc reads): a stage
//   often answers only after a whole frame, and the nap loop it replaced woke
//   the waiter some 2,500 times in a 130 ms frame, each time taking a
//   processor from the software renderer's threads.
// - pfGetFrameCount() in a process without the APP stage is its current pipe
//   copy's frame count (the frame that process works on); in the application
//   the shared counter. Watermarks written by the draw side are therefore the
//   frame drawn, not the application's.
// - Draw buffers (modes 4 and 6): pfConfig makes per pipe 3 records (1 with
//   the ring flag), each a parentless pfBuffer with a copy of every pipe,
//   made before the pipe's forks (_pfMakeDrawBuffers). Records start with
//   drawn = 1, so the first culls give back no cycle-slot reference they were
//   never given. processCopyList makes a missing copy with the culling
//   process's own buffer set aside (it may not make objects) and copies state
//   with pf_copy, except that a pipe window whose window is open on the draw
//   side and newer (stamp) than the culling side's keeps its window: the
//   culling side learns of an opened window a frame or two later, and with a
//   single (ring) buffer nothing would restore it.
// - Ring mode: lists are ring lists, played while recorded. After a channel's
//   cull callback every scene or bin list of the draw channel that received
//   nothing this frame gets its end marker (a callback may skip pfCull; a bin
//   may stay empty), or the draw side would wait on it.
// - Cycle slots: _pfChooseCycleSlot(counts, n, cur) is the pure choice; the
//   counts are in the shared arena under their lock. References: one per
//   listed CULL, one for a started ISECT, one for the APP's own cull in mode
//   4; released by the DRAW (or CULL+DRAW) after drawing, by the CULL when it
//   overwrites an undrawn record.
// - Video clock: read only on hardware with video sync (_pfGetGfxType bit
//   0x1); without it the draw side's video count is 0 and pfGetVClock is
//   never called (it would warn every frame). pfVideoRate refuses rates <= 0
//   (a rate of 0 makes the timer boundary lie forever ahead). Naps are
//   plNapTick (one scheduler tick).
// - Frame rate. The rate is the shared field-rate and fields-per-frame cells
//   (pfFrameRate, pfFieldRate, pfVideoRate write them and give every pipe's
//   application copy its fields per frame, update 6, which the stages take
//   with the next frame). Only the application paces by it: in phases 0 and 1
//   without video sync, pfSync waits until one period (fields per frame /
//   field rate) after the last boundary: _pfNextFrameBoundary(last, period,
//   now) is last + period, or now when that has passed (a frame that overran
//   is not held to a later point of the grid, so a busy machine runs as fast
//   as it can below the rate; no period, or a clock set back before the
//   last boundary: no wait either), and the last sync (_pfLastTimerSync())
//   becomes that boundary, not the time the wait ended.
//   The wait naps to the boundary as an absolute time on the monotonic clock
//   pfGetTime counts on (clock_nanosleep with TIMER_ABSTIME), so no nap
//   rounds a frame up. A rate change takes effect at the next pfSync,
//   counted from the last boundary.
// - Phase. pfPhase writes the shared phase cell and every pipe's application
//   copy (update 3; pfGetPhase answers the new phase at once), and releases
//   no frame slot. Each frame is paced by one phase: the one in the cell when
//   its pfSync begins to wait (framePhase). pfFrame hands the frame on with
//   the pipes' copies holding that phase, so a pfPhase between pfSync and
//   pfFrame takes effect with the next frame (the pipes take it back after
//   the hand-off, recorded for the next one). Every stage reads the phase
//   from its own copy of the frame it works on: the application's hand-off
//   (phase 2 or 3: every pipe's cull takes every frame) and its frame-slot
//   wait; the culling side's draw-buffer-ready release; the drawing process's
//   choice between waiting on draw-buffer ready and taking the newest record,
//   made from the phase of the frame it drew last; the swap's wait and
//   interval. Per pipe the culling side counts in the draw buffers
//   (pfDrawBuffers) the draw-buffer-ready releases it made and the frames it
//   culled in phase 2 or 3, and each record carries both counts as they stood
//   at its frame (readySeq, slotSeq). It releases draw-buffer ready for a
//   frame in phase 2 or 3 and for the frame after one (so a drawing process
//   waiting on it is woken by a change to phase 0 or 1). On taking a record
//   the drawing process takes the releases up to its readySeq and gives back
//   a frame slot for every phase 2 or 3 frame up to its slotSeq, drawn or
//   passed over; the application took one slot for each such frame. So the
//   counts hold across any change of phase: in phase 2 or 3 the application
//   is at most one frame ahead of what the drawing process has taken, and
//   each frame is drawn exactly once. The CULL+DRAW process (mode 2) and the
//   ring mode's drawing process, which draw every frame they are handed, give
//   back the slot of each frame whose own phase is 2 or 3.
// - Multithreaded culling: per pipe a shared pfCullThreads (go semaphores,
//   idle flags, work slots {culler, done semaphore}). The dispatching process
//   makes each culler's done semaphore on first use; cullChannel releases it
//   whenever threads exist, and the dispatcher takes every channel's
//   semaphore once a frame (before drawing that channel in modes 0 and 2, the
//   rest after the pass), so no count is left over.
// - Cull in draw (preDraw): the "culled earlier in this frame" mark is kept
//   per draw channel as well as per frame, so a second channel of the pipe is
//   culled in its turn. pfDrawBin takes the list at the bin's position in the
//   draw order; a bin without a list is refused with the warning "pfDrawBin()
//   Bin %d has no display list.".
// - pfInitGfx runs when a pipe window opens in a process (pf_openWin). It
//   does not make the raster font: the first raster text does, so a window
//   that shows none never loads the X server's courier nor warns that a
//   server lacks it.
// - The default draw callback's hook (_pfDrawHook) is set by stages.cpp; the
//   cull library installs _pfCullHook.
// - The application callback (pf_callAppFunc) runs from the second frame on:
//   a channel starts with frame 0 as its last APP frame.
// - demos/frame_demo --seconds 10 (the toolkit's pipeline demo): the default
//   mode, 60 Hz timer pacing in phase 0 when no video rate is known; it ends
//   by printing the frame rate it kept beside the one it asked for.
//   bench/frame_bench.cpp runs each stage mode in a child process.
// - Tests of pacing and phase (tests/test_pacing.cpp) assert what holds on a
//   loaded machine: each sync at least a period after the last (never
//   early), a late frame not held to a later period, and per frame of a
//   phase-2 stretch one draw.
#ifndef PF_STAGES_H
#define PF_STAGES_H

#include <cstdint>

class pfBuffer;
class pfChannel;
class pfCuller;
class pfPipe;
struct plLock;
struct plSema;

// ---- draw buffers (stage modes 4 and 6), one set per pipe, shared arena
struct pfDrawBufRec {
    pfBuffer *buf;  // a copy of every pipe, and of the copy list's objects
    int32_t drawn;  // 1 once the draw side took it (records start drawn)
    int32_t frame;  // the pipe frame culled into it
    plLock *lock;   // mode 6 only
    // The culling side's running counts up to and including this record's
    // frame: draw-buffer-ready releases, and frames culled in phase 2 or
    // 3 (each holds one of the application's frame slots).
    int32_t readySeq;
    int32_t slotSeq;
};
struct pfDrawBuffers {
    int32_t n;          // 3, or 1 with the ring flag
    int32_t lastCulled; // index of the newest complete record
    int32_t beingDrawn; // index the draw side holds, -1 none
    plLock *lock;       // guards the two indices and the drawn flags
    pfDrawBufRec recs[3];
    // Kept by the culling side only: the running counts and the phase of
    // the frame it culled last.
    int32_t readyCount;
    int32_t slotCount;
    int32_t lastPhase;
};
// Made by pfConfig before the pipe's processes are forked.
pfDrawBuffers *_pfMakeDrawBuffers(int pipe, int withLocks);
pfDrawBuffers *_pfGetDrawBuffers(int pipe);
// The record index the draw side takes (last culled): marks it drawn and
// makes its buffer and pipe copy the calling process's.
int _pfTakeDrawBuffer(int pipe);

// ---- cycle-buffer slots: a reference count per slot (shared arena)
void _pfMakeCycleSlots(int n);
void _pfRefCycleSlot(int slot);
void _pfUnrefCycleSlot(int slot);
int _pfGetCycleSlotRef(int slot);
// The slot the next frame uses: from cur + 1 on, the first whose count is
// 0 (counts below 0 are set to 0 on the way); with none free, cur + 1.
// `counts` holds n counts; with fewer than 2 slots the slot stays.
int _pfChooseCycleSlot(int *counts, int n, int cur);

// ---- multithreaded culling: per pipe, n extra cull processes
struct pfCullWork {
    pfCuller *culler;
    plSema *done; // released once the channel is culled
};
struct pfCullThreads {
    int32_t n;
    plSema **go;
    int32_t *idle;
    pfCullWork *work;
};
// Made by pfConfig (n extra processes) before the pipe's forks.
void _pfMakeCullThreads(int pipe, int n);
pfCullThreads *_pfGetCullThreads(int pipe);

// ---- the stage processes' loops (run by the forked processes)
void _pfCullLoop(int pipe);
void _pfDrawLoop(int pipe);
void _pfCullDrawLoop(int pipe);
void _pfCullThreadLoop(int pipe, int index);
// The application's share of the cull and draw in modes 0 and 4.
void _pfAppCullDraw(int videoCount);
void _pfCullToDraw(void);

// Copies between two buffers of what their copy list names: mode 0 makes
// the target's missing copies, mode 1 copies every object's state.
void _pfProcessCopyList(pfBuffer *src, pfBuffer *dst, int mode);

// The draw of one channel into the selected window (view, lists, draw
// callback), and the culler preparation pfCull and preDraw share.
void _pfDrawChannelNow(pfChannel *chan);

// Timer pacing (phases 0 and 1 without video sync): the frame boundary
// one `period` after `last`, or `now` when that has passed, when there is
// no period or when the clock was set back before `last`. And the boundary
// the application's last pfSync was paced to.
double _pfNextFrameBoundary(double last, double period, double now);
double _pfLastTimerSync(void);

// pfConfig, on hardware with video sync: the application's video clock
// window, and the measured field rate.
void _pfOpenAppVClock(void);

// The last swap's video count of the application in mode 0, and the
// draw-side time stamps of the calling process.
extern int _pfLastSwapVCount;

#endif
