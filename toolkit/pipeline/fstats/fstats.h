// pfFrameStats: one channel's frame statistics, one copy per process
// buffer. Each stage records into its own copy; changes reach the other
// copies as update codes, and the draw copy's finished frames come back to
// the application through the channel's upstream record.
#ifndef PF_FSTATS_H
#define PF_FSTATS_H

#include "pffstats.h"
#include "updatable.h"

#include <cstdio>

class pfBuffer;
class pfGeoSet;

class pfFrameStats : public pfUpdatable {
public:
    enum { NumModes = 106 };
    enum { BufAvg, BufCur, BufCum, BufPrev, BufHandOff, NumBufs };
    enum { RingApp, RingCull, RingDraw, RingIsect };
    // Change flags.
    enum : uint32_t {
        FlagModes = 0x1,
        FlagEnabled = 0x2,
        FlagOpen = 0x4,
        FlagReady = 0x10,
        FlagTaken = 0x40
    };
    // Update codes.
    enum { UpdAttr = 93, UpdClass = 94, UpdModes = 95, UpdData = 99, UpdAvg = 100 };

    static pfType *classType;
    static void init(void);
    // Known in every process: the type record is the class table's, made
    // at start-up, while the first object (and so init) may come only after
    // the stage processes were forked.
    static pfType *getClassType(void)
    {
        if (!classType)
            init();
        return classType;
    }

    pfFrameStats();
    explicit pfFrameStats(pfBuffer *buf);
    pfFrameStats(const pfFrameStats *src, pfBuffer *buf);
    ~pfFrameStats() override;

    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::print;
    int checkDelete(void) override;
    void pf_copy(const pfUpdatable *src) override;
    using pfUpdatable::pf_copy;
    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    int pf_updateBufferList(pfBuffer *buf, int add) override;

    // ---- classes, modes and attributes ----
    unsigned nb_setClass(unsigned mask, int val);
    unsigned nb_getClass(unsigned mask) const;
    unsigned nb_getOpen(unsigned mask) const;
    unsigned nb_open(unsigned mask);
    unsigned nb_setClassMode(int index, unsigned mask, int val);
    unsigned nb_getClassMode(int index) const;
    void nb_setAttr(int token, float val);
    float nb_getAttr(int token) const;
    unsigned pf_enable(unsigned mask);
    unsigned pf_disable(unsigned mask);
    unsigned pf_open(unsigned mask);
    unsigned pf_close(unsigned mask);

    // ---- buffers ----
    void nb_reset(void);
    void nb_clear(unsigned mask) { pf_clear(mask, 1); }
    void pf_clear(unsigned mask, int withHistory);
    void nb_accumulate(pfFrameStats *src, unsigned which);
    void nb_average(pfFrameStats *cum, unsigned which, int nframes);
    void nb_copy(pfFrameStats *src, unsigned dstSelect, unsigned srcSelect, unsigned mask);
    // 0 when a select is not exactly one buffer.
    int pf_copy(const pfFrameStats *src, unsigned dstSelect, unsigned srcSelect, unsigned mask, int withBasics = 0);
    void pf_copyBasics(const pfFrameStats *src, int replace);
    void pf_accumulate(const pfFrameStatsData *src, unsigned mask);
    void pf_average(const pfFrameStatsData *cum, unsigned mask, int nframes);

    // ---- what the pipeline's stages call ----
    // Each on the calling process's copy; times from pfGetTime. APP, in
    // pfSync, per channel:
    void pf_frameUpdate(double prevFrameEnd, double syncStart, double appWorkDone, int sequences,
                        pfChanUpBuffer *up);
    // The sync step's stamp: the frame number and the sync-return time.
    void pf_syncStamp(int frame, double syncReturn);
    // APP, in pfFrame.
    void pf_frameTimes(double callStart, double handOff, int isectFrame, double isectStart, double isectEnd);
    // CULL, around each channel's cull; the counts are added and zeroed,
    // which is the culler's reset of them.
    void pf_startCullStats(void);
    void pf_updateCullStats(double c0, double c1, double c2, double c3, pfFStatsCullCounts *counts);
    void pf_startDraw(void);
    // The counts of a cull made inside the draw (cull in draw): added to
    // the frame drawn, as the cull step adds its own; `counts` is zeroed.
    void pf_addDrawCullCounts(pfFStatsCullCounts *counts);
    // DRAW, after the channel's draw; a frame is added into CUM only when
    // the draw side handed one up.
    void pf_updateDraw(const pfFrameStats *cullSide, double boundary, double drawStart, double drawEnd,
                       double pipeDrawStart, double chanDrawEnd);
    void pf_fillUpstreamBuffer(pfChanUpBuffer *up) const;

    // ---- nodes, queries, display ----
    void nb_countNode(int index, unsigned modes, void *node);
    // Counts a geoset into the rendering-statistics record these hold.
    void nb_countGSet(pfGeoSet *gset);
    static void pf_doNodeCount(pfFStatsValNode *rec, void *node);
    int nb_query(int token, void *dst, int size);
    int nb_mQuery(const int *tokens, void *dst, int size);
    int pf_query(int token, char *dst, char *end);
    int pf_queryStatsData(const pfFrameStatsData *buf, int token, char *dst, char *end);
    void nb_draw(void *chan);
    void pf_drawChannel(void *chan);

    // ---- report ----
    int pf_write(unsigned which, unsigned verbose, FILE *file);
    int pf_print(unsigned which, unsigned verbose, const char *prefix, FILE *file);
    void pf_printData(const pfFrameStatsData *data, unsigned which, unsigned verbose, const char *prefix,
                      FILE *file) const;

    // The buffer of a select (exactly one of the four), or null.
    pfFrameStatsData *pf_selectBuffer(unsigned select);
    const pfFrameStatsData *pf_selectBuffer(unsigned select) const;
    pfFrameStatsData &cur(void) { return bufs[BufCur]; }
    const pfFrameStatsData &cur(void) const { return bufs[BufCur]; }
    pfStats *curStats(void) const { return bufs[BufCur].stats; }
    void pf_setParentChannel(int chanId) { parentChan = chanId; }
    int pf_getParentChannel(void) const { return parentChan; }

    // ---- the object ----
    uint32_t sampleMode;
    uint32_t classMask;
    uint32_t openMask;
    uint32_t mpBits;
    uint32_t flags;
    uint32_t pendingClear;
    uint32_t changedData;
    uint32_t oModes[NumModes];
    uint32_t eModes[NumModes];
    uint32_t modes[NumModes];
    int32_t parentChan;
    double lastAvgTime;
    double lastBoundary;
    double prevBoundary;
    float videoRate;
    int32_t frameNum;
    int32_t histLen;
    int32_t histReserved;
    int32_t cursor[4];
    pfFStatsAppRec appRing[PFFSTATS_HIST_MAX];
    pfFStatsCullRec cullRing[PFFSTATS_HIST_MAX];
    pfFStatsDrawRec drawRing[PFFSTATS_HIST_MAX];
    pfFStatsIsectRec isectRing[PFFSTATS_HIST_MAX];
    pfFrameStatsData bufs[NumBufs];
    int32_t avgFrames;
    float avgSecs;

private:
    void pf_construct(void);
    void pf_readBackModes(int which);
    void applyRule(int index, unsigned mask, int val);
    void clearRings(void);
    void addCullCounts(pfFStatsCullCounts *counts);
    // Queues an update unless the object is being set up.
    void addUpdate(int code);
    int quiet = 0;
};

// The frame-class tables (rows 100 to 105): enable bits, mode masks and
// default modes.
extern const uint32_t _pfFStatsEnableBits[6];
extern const uint32_t _pfFStatsModeMask[6];
extern const uint32_t _pfFStatsDefaultModes[6];

// The calling process's copy of a statistics object (itself when there
// is no buffer or no copy).
pfFrameStats *_pfFStatsMapped(pfFrameStats *fs);
// The six APP and ISECT values (counts, times, misses) of `from` into `to`.
void _pfFStatsKeepAppIsect(pfFrameStatsData &to, const pfFrameStatsData &from);

// The multiprocess word the statistics see (the hook's, else 0).
uint32_t _pfFStatsMultiprocess(void);

#endif
