// What frame control (frame.cpp) and the cull and draw loops (stages.cpp,
// drawfuncs.cpp) share: the draw buffers a pipe's cull hands its frames
// over in, the cycle-buffer slot counts, the extra cull processes' work
// slots. Stages wait for each other with _pfWaitStage (stagecells.h), so a
// dead stage never leaves a waiter hanging.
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
    // 3 (each holds one of the application's frame slots). Taking a record,
    // the draw side takes the releases up to readySeq and gives back a slot
    // per phase 2/3 frame up to slotSeq, drawn or passed over, so the counts
    // hold across any change of phase and each frame is drawn once.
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
// Made by pfConfig before the pipe's processes are forked: 3 records (1
// with the ring flag, whose lists are played while recorded), each a
// parentless pfBuffer with a copy of every pipe.
pfDrawBuffers *_pfMakeDrawBuffers(int pipe, int withLocks);
pfDrawBuffers *_pfGetDrawBuffers(int pipe);
// The record index the draw side takes (last culled): marks it drawn and
// makes its buffer and pipe copy the calling process's.
int _pfTakeDrawBuffer(int pipe);

// ---- cycle-buffer slots: a reference count per slot (shared arena)
// One reference per listed CULL, one for a started ISECT, one for the APP's
// own cull in mode 4; the draw releases it after drawing, the cull when it
// overwrites an undrawn record.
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
// the target's missing copies, mode 1 copies every object's state. A pipe
// window opened on the draw side and newer than the culling side's keeps
// its window: the culling side learns of the opening a frame or two late.
void _pfProcessCopyList(pfBuffer *src, pfBuffer *dst, int mode);

// The draw of one channel into the selected window (view, lists, draw
// callback), and the culler preparation pfCull and preDraw share.
void _pfDrawChannelNow(pfChannel *chan);

// Timer pacing (phases 0 and 1 without video sync): the frame boundary
// one `period` after `last`, or `now` when that has passed, when there is
// no period or when the clock was set back before `last`: a late frame is
// not held to a later period, so a busy machine runs free below the rate.
// And the boundary the application's last pfSync was paced to.
double _pfNextFrameBoundary(double last, double period, double now);
double _pfLastTimerSync(void);

// pfConfig, on hardware with video sync: the application's video clock
// window, and the measured field rate.
void _pfOpenAppVClock(void);

// The last swap's video count of the application in mode 0, and the
// draw-side time stamps of the calling process.
extern int _pfLastSwapVCount;

#endif
