// Frame statistics: the tokens and records of pfFrameStats (fstats.h), the
// hook table the pipeline fills, the upstream record and the cull counts.
// The library sits beside the pipeline, which calls it directly; the two
// static libraries link each other. A query token whose result does not
// fit the caller's room answers minus its size.
#ifndef PF_PFFSTATS_H
#define PF_PFFSTATS_H

#include "lock.h"
#include "prstats.h"

#include <cstdint>

class pfFrameStats;

// Frame classes (bits 16 to 23 of a class mask).
enum : uint32_t {
    PFFSTATS_DB = 0x10000,
    PFFSTATS_GFXPIPE = 0x20004,
    PFFSTATS_CULL = 0x40000,
    PFFSTATS_TIMES = 0x80000,
    PFFSTATS_SPARE = 0x100020
};

// Class indices of the frame classes.
enum {
    PFFSTATS_CLASS_GE = 8,
    PFFSTATS_CLASSES = 100,
    PFFSTATS_CLASS_DB = 101,
    PFFSTATS_CLASS_GFXPIPE = 102,
    PFFSTATS_CLASS_CULL = 103,
    PFFSTATS_CLASS_TIMES = 104,
    PFFSTATS_CLASS_SPARE = 105
};

// Mode bits.
enum : uint32_t {
    PFFSTATS_DB_VIS = 0x10000,
    PFFSTATS_DB_EVAL = 0x20000,
    PFFSTATS_GFXPIPE_CYCLE = 0x400000,
    PFFSTATS_CULL_TRAV = 0x800000,
    PFFSTATS_TIMES_STAGE = 0x1000000,
    PFFSTATS_TIMES_HIST = 0x2000000,
    PFFSTATS_SPARE_ON = 0x2000000
};

// Buffer selects (top four bits of tokens, masks and buffer arguments).
enum : uint32_t {
    PFFSTATS_BUF_CUR = 0x10000000,
    PFFSTATS_BUF_AVG = 0x20000000,
    PFFSTATS_BUF_CUM = 0x40000000,
    PFFSTATS_BUF_PREV = 0x80000000,
    PFFSTATS_BUF_MASK = 0xf0000000
};

// Attributes.
enum { PFFSTATS_AVG_FRAMES = 2000, PFFSTATS_AVG_SECS = 3000, PFFSTATS_HIST_FRAMES = 4000 };

// Query tokens with names; the single values are used by number.
enum {
    PFFSTATSVAL_FRAME = 1001000,
    PFFSTATSVAL_NFRAMES = 1001020,
    PFFSTATSVAL_TIMES_ALL = 1002000,
    PFFSTATSVAL_START = 1002010,
    PFFSTATSVAL_END = 1002020,
    PFFSTATSVAL_COUNTS = 1002100,
    PFFSTATSVAL_FRAMENUMS = 1003000,
    PFFSTATSVAL_STAGETIMES = 1003100,
    PFFSTATSVAL_MISSES = 1003200,
    PFFSTATSVAL_HIST_ALL = 1003400,
    PFFSTATSVAL_HIST_FRAME = 1003410,
    PFFSTATSVAL_HIST_LEN = 1003420,
    PFFSTATSVAL_HIST_APP = 1003440,
    PFFSTATSVAL_HIST_CULL = 1003450,
    PFFSTATSVAL_HIST_ISECT = 1003460,
    PFFSTATSVAL_HIST_DRAW = 1003470,
    PFFSTATSVAL_HIST_LAST = 1003500,
    PFFSTATSVAL_NODES_ALL = 1006000,
    PFFSTATSVAL_VISIBLE = 1007100,
    PFFSTATSVAL_EVAL_ALL = 1008000,
    PFFSTATSVAL_EVAL_STAGE = 1008100,
    PFFSTATSVAL_EVAL_APP = 1008400,
    PFFSTATSVAL_EVAL_CULL = 1008700,
    PFFSTATSVAL_EVAL_AUX1 = 1009000,
    PFFSTATSVAL_EVAL_AUX2 = 1010000,
    PFFSTATSVAL_CULL_ALL = 1012000,
    PFFSTATSVAL_CULL_TRAV = 1012100,
    PFFSTATSVAL_CULL_NODES = 1012400,
    PFFSTATSVAL_CULL_GSETS = 1012500,
    PFFSTATSVAL_GFXPIPE = 1013100
};

// Node-count slots of a pfFStatsValNode.
enum {
    PFFSTATS_N_TOTAL = 0,
    PFFSTATS_N_BBOARDS = 1,
    PFFSTATS_N_BBGSETS = 2,
    PFFSTATS_N_GEODES = 3,
    PFFSTATS_N_GROUPS = 4,
    PFFSTATS_N_SWITCHES = 5,
    PFFSTATS_N_LODS = 6,
    PFFSTATS_N_LODFADES = 7,
    PFFSTATS_N_SEQUENCES = 8,
    PFFSTATS_N_LAYERS = 9,
    PFFSTATS_N_DCS = 10,
    PFFSTATS_N_SCS = 11,
    PFFSTATS_N_LPNODES = 12, // 13, 14, 15: omni, uni, bi
    PFFSTATS_N_LPOINTS = 16, // 17, 18, 19: omni, uni, bi
    PFFSTATS_N_LSOURCES = 20,
    PFFSTATS_N_PARTITIONS = 21,
    PFFSTATS_N_NUM = 22
};

// Cull results: 7 node values, then 7 geoset values and the sorted count.
enum {
    PFFSTATS_C_NODES = 0,    // total, tested, xformed 2, xformed other, accepted, rejected, non-trivial
    PFFSTATS_C_GSETS = 7,    // the same for geosets
    PFFSTATS_C_SORTED = 14,
    PFFSTATS_C_NUM = 15
};
enum { PFFSTATS_R_TOTAL, PFFSTATS_R_TESTED, PFFSTATS_R_X2, PFFSTATS_R_XOTHER, PFFSTATS_R_ACCEPT, PFFSTATS_R_REJECT,
       PFFSTATS_R_NONTRIV };

// Stage slots of the times, frame numbers, counts and misses.
enum { PFFSTATS_S_TOTAL, PFFSTATS_S_APP, PFFSTATS_S_CULL, PFFSTATS_S_DRAW, PFFSTATS_S_ISECT, PFFSTATS_S_NUM };

// Process-model bits, as the pipeline's pfGetMultiprocess reports them.
enum : uint32_t {
    PFFSTATS_MP_ISECT = 0x1,
    PFFSTATS_MP_CULL = 0x2,
    PFFSTATS_MP_DRAW = 0x4,
    PFFSTATS_MP_CULLoDRAW = 0x10000,
    PFFSTATS_MP_CULL_DL = 0x20000
};

enum { PFFSTATS_HIST_MAX = 10 };

// History records: a frame number, then time stamps (seconds).
struct pfFStatsAppRec {
    int32_t frame;
    double t[6]; // previous frame end, sync start, app work done, sync return, frame call start, hand-off
};
struct pfFStatsCullRec {
    int32_t frame;
    double t[4]; // cull frame start, updates taken, cull start, cull end
};
struct pfFStatsDrawRec {
    int32_t frame;
    double t[5]; // draw start, draw end, pipe draw start, channel draw done, next frame boundary
};
struct pfFStatsIsectRec {
    int32_t frame;
    double t[2]; // isect start, isect end
};

struct pfFStatsValNode {
    float v[PFFSTATS_N_NUM];
};

// The counts a cull gathers for one channel, handed to
// pfFrameStats::pf_updateCullStats, which adds them and zeroes them.
struct pfFStatsCullCounts {
    pfFStatsValNode visible;
    pfFStatsValNode evaluated;
    pfFStatsValNode traversed;
    float nodes[7];
    float gsets[7];
    int32_t sorted;
};

// One buffer of frame data. Zeroed with its object; the pfStats record is
// owned by the object.
struct pfFrameStatsData {
    int32_t frame;
    int32_t nframes;
    float spare[5];
    float gfxPipe[3][42];
    pfFStatsValNode nodes[5]; // visible, APP-evaluated, CULL-evaluated, two unfilled
    pfFStatsValNode cullTrav;
    float cull[PFFSTATS_C_NUM];
    float dispTime;
    float stageStart;
    int32_t dispCount;
    double start;
    double end;
    float period;
    float latency;
    float times[PFFSTATS_S_NUM];
    float frameNums[PFFSTATS_S_NUM];
    float counts[PFFSTATS_S_NUM];
    float headerDraw;
    int32_t missStatus;
    float misses[PFFSTATS_S_NUM];
    int32_t avgGen;
    pfStats *stats;

    void clear(unsigned mask);
    unsigned copy(const pfFrameStatsData *src, unsigned mask);
    void accumulate(const pfFrameStatsData *src, unsigned mask, const uint32_t *enabledModes);
    void average(const pfFrameStatsData *cum, unsigned mask, const uint32_t *enabledModes, int nframes);
};
enum { PFFSTATS_NODE_VISIBLE, PFFSTATS_NODE_EVAL_APP, PFFSTATS_NODE_EVAL_CULL, PFFSTATS_NODE_AUX1,
       PFFSTATS_NODE_AUX2 };

// A channel's upstream record, in the shared arena: the draw process
// hands each finished frame back to the application here, under `lock`.
// Its data has a pfStats of its own, so a drawn frame's counters travel too.
struct pfChanUpBuffer {
    plLock lock;
    int32_t cullCursor;
    int32_t drawCursor;
    pfFStatsCullRec cullRing[PFFSTATS_HIST_MAX];
    pfFStatsDrawRec drawRing[PFFSTATS_HIST_MAX];
    pfFrameStatsData data; // frame -1: taken, nothing new
    double lastBoundary;
    uint32_t sampleMode;
    uint32_t pendingClear;
    uint32_t changeFlags;
    uint32_t changedData;
    uint32_t load;
};
// A fresh record in `arena` (null: the shared arena) with nothing in it.
pfChanUpBuffer *pfNewChanUpBuffer(void *arena);
void pfDeleteChanUpBuffer(pfChanUpBuffer *up);

// What a channel shows the statistics: filled by the pipeline's hook.
struct pfFStatsChanView {
    float vpLeft, vpRight, vpBottom, vpTop; // viewport as fractions
    int winWidth, winHeight;                // its pipe window, pixels
    uint32_t statsMask;                     // statistics display mask
    int drawTravMode;                       // DRAW traversal mode
    float loadLow, loadHigh, stressScale;   // stress filter
    const float *load;                      // load history (0 max, 1 now, older after)
    const float *stress;                    // stress history, the same order
    int histLen;                            // entries in each history
    pfFrameStats *stats;                    // the channel's own statistics, or null
};

// The pipeline services the frame statistics use. The pipeline installs
// its own; until it does, a single process whose video rate is unknown.
struct pfFStatsHooks {
    int (*multiprocess)(void);   // process-model word
    int (*vclockInited)(void);   // non-zero once the video clock runs
    float (*videoRate)(void);    // fields per second, -1 unknown
    int (*fieldRate)(void);      // video fields per frame
    float (*frameRate)(void);    // frames per second, -1 unknown
    int (*phase)(void);          // the current pipe's phase, 0 to 3
    // The channel whose buffer id is `id`, as the calling process's copy,
    // or null when that id names no channel there.
    void *(*channelById)(int id);
    // Fills `out` for a channel; 0 when it cannot.
    int (*channelView)(void *chan, pfFStatsChanView *out);
    // Carries the channel's statistics settings to its copies.
    void (*channelStatsChanged)(void *chan);
    // Asks the channel to draw `stats` in its DRAW for the current frame.
    void (*channelDrawStats)(void *chan, pfFrameStats *stats);
    // Text at a raster position; null uses the library's own raster font.
    void (*drawStringPos)(const char *text, float x, float y, float z);
    // Light-point nodes: their number of points and direction mode.
    int (*lpointPoints)(void *node);
    int (*lpointDirMode)(void *node);
};
extern pfFStatsHooks _pfFStatsHooks;

#include "fstatsflat.h"

#endif
