/*
 * Keeps one channel's frame statistics. Each pfFrameStatsData record holds node, cull, stage-time
 * and miss values, plus an attached pfStats rendering record. A pfFrameStats owns five such
 * records (AVG, CUR, CUM, PREV and a hand-off buffer) and one history ring per stage. Records are
 * cleared, copied, accumulated into CUM and averaged into AVG, using byte ranges and class bits in
 * a mask; any of the low 16 mask bits reach the pfStats record. Copies in other process buffers
 * are kept in step by pf_copy (copy-list refresh) and pf_applyUpdate (per update code), both
 * steered by changedData and flags. The nb_ entry points first map each object to the calling
 * process's copy.
 */
#include "fstats.h"

#include "arenas.h"
#include "buffer.h"
#include "notify.h"
#include "pfclasses.h"
#include "procstate.h"
#include "stagecells.h"
#include "stats.h"
#include "type.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

// Set once by init; a non-null value makes init return at once.
pfType *pfFrameStats::classType;

// Three parallel tables with one entry per frame class; the first enable entry is the full 24-bit
// mask that clear and copy treat as every class.
const uint32_t _pfFStatsEnableBits[6] = {0xffffff, PFFSTATS_DB, PFFSTATS_GFXPIPE, PFFSTATS_CULL, PFFSTATS_TIMES,
                                         PFFSTATS_SPARE};
const uint32_t _pfFStatsModeMask[6] = {0xffffffff, 0x30000, 0x400000, 0x800000, 0x3000000, 0x2000000};
const uint32_t _pfFStatsDefaultModes[6] = {0x1, 0x30000, 0x400000, 0x800000, 0x3000000, 0x2000000};

namespace {
// Hook defaults, in force until others are installed: no multiprocess bits, no video clock, rate
// -1, one field and phase 0.
int noMultiprocess(void) { return 0; }
int noVClock(void) { return 0; }
float unknownRate(void) { return -1.0f; }
int oneField(void) { return 1; }
int freePhase(void) { return 0; }
} // namespace

// Seven of the thirteen slots start null, so each caller must test its slot, as
// _pfFStatsMultiprocess does.
pfFStatsHooks _pfFStatsHooks = {noMultiprocess, noVClock, unknownRate, oneField, unknownRate, freePhase, nullptr,
                                nullptr,        nullptr,  nullptr,     nullptr,  nullptr,     nullptr};

uint32_t _pfFStatsMultiprocess(void)
{
    // A missing hook reads as 0, so every mpBits test takes its single-process branch.
    return _pfFStatsHooks.multiprocess ? static_cast<uint32_t>(_pfFStatsHooks.multiprocess()) : 0u;
}

// ------------------------------------------------------------ the records

namespace {
// Byte ranges of a record, by its fields.
template <class T>
void zeroRange(T *rec, size_t from, size_t to)
{
    // from and to are byte offsets into the record; to must not be below from, because to - from
    // is unsigned.
    memset(reinterpret_cast<char *>(rec) + from, 0, to - from);
}
template <class T>
void copyRange(T *dst, const T *src, size_t from, size_t to)
{
    memcpy(reinterpret_cast<char *>(dst) + from, reinterpret_cast<const char *>(src) + from, to - from);
}
// Block boundaries that depend on field order: [kFrame, kMissesEnd) runs from frame through
// misses, [kTimesFrom, kMissesEnd) is the timing block, and [kFrame, kAvgGenEnd) extends through
// avgGen.
constexpr size_t kFrame = offsetof(pfFrameStatsData, frame);
constexpr size_t kMissesEnd = offsetof(pfFrameStatsData, misses) + sizeof(float) * PFFSTATS_S_NUM;
constexpr size_t kAvgGenEnd = offsetof(pfFrameStatsData, avgGen) + sizeof(int32_t);
constexpr size_t kTimesFrom = offsetof(pfFrameStatsData, start);

void addFloats(float *dst, const float *src, int n)
{
    for (int i = 0; i < n; i++)
        dst[i] += src[i];
}
// Overwrites rather than adds: dst[i] becomes src[i] * k.
void scaleFloats(float *dst, const float *src, int n, float k)
{
    for (int i = 0; i < n; i++)
        dst[i] = src[i] * k;
}
} // namespace

void pfFrameStatsData::clear(unsigned mask)
{
    // A mask holding all 24 low bits zeroes the whole block through avgGen in one pass; any other
    // mask clears only the groups whose class bits it carries.
    if ((mask & 0xffffff) == 0xffffff) {
        zeroRange(this, kFrame, kAvgGenEnd);
        return;
    }
    if (mask & PFFSTATS_TIMES) {
        zeroRange(this, kTimesFrom, kMissesEnd);
        dispTime = 0.0f;
        dispCount = 0;
    }
    if (mask & PFFSTATS_DB)
        memset(nodes, 0, sizeof nodes);
    if (mask & PFFSTATS_CULL) {
        memset(&cullTrav, 0, sizeof cullTrav);
        memset(cull, 0, sizeof cull);
    }
    if (mask & PFFSTATS_SPARE)
        memset(spare, 0, sizeof spare);
}

unsigned pfFrameStatsData::copy(const pfFrameStatsData *src, unsigned mask)
{
    // Every path returns the low 24 bits of mask, including the null or self case, where nothing
    // is copied.
    if (!src || src == this)
        return mask & 0xffffff;
    // The low 16 bits go to the attached rendering records, and only when both sides have one.
    if ((mask & 0xffff) && stats && src->stats)
        stats->pr_copy(src->stats, mask);
    // With all of bits 16 to 23 set, frame through misses moves as one block and the per-class
    // steps below are skipped.
    if ((mask & 0xff0000) == 0xff0000) {
        copyRange(this, src, kFrame, kMissesEnd);
        return mask & 0xffffff;
    }
    // frame and nframes follow the source under any mask.
    frame = src->frame;
    nframes = src->nframes;
    // A source with no display samples leaves this record's display time and count as they were,
    // instead of zeroing them.
    if (src->dispCount > 0) {
        dispTime = src->dispTime;
        dispCount = src->dispCount;
    }
    if (mask & PFFSTATS_TIMES) {
        stageStart = src->stageStart;
        copyRange(this, src, kTimesFrom, kMissesEnd);
    }
    if (mask & PFFSTATS_DB)
        memcpy(nodes, src->nodes, sizeof nodes);
    if (mask & PFFSTATS_CULL) {
        cullTrav = src->cullTrav;
        memcpy(cull, src->cull, sizeof cull);
    }
    return mask & 0xffffff;
}

// Adds src into this record. counts are summed under any mask; the other groups are summed only
// under their class bits.
void pfFrameStatsData::accumulate(const pfFrameStatsData *src, unsigned mask, const uint32_t *)
{
    if (!src)
        return;
    if (stats && src->stats)
        stats->accumulate(src->stats, mask);
    if (mask & PFFSTATS_DB)
        addFloats(nodes[0].v, src->nodes[0].v, 5 * PFFSTATS_N_NUM);
    if (mask & PFFSTATS_CULL) {
        addFloats(cullTrav.v, src->cullTrav.v, PFFSTATS_N_NUM);
        addFloats(cull, src->cull, PFFSTATS_C_NUM);
    }
    addFloats(counts, src->counts, 4);
    if (mask & PFFSTATS_TIMES) {
        addFloats(times, src->times, 4);
        headerDraw += src->headerDraw;
        addFloats(misses, src->misses, 4);
        dispTime += src->dispTime;
        dispCount += src->dispCount;
        if (src->counts[PFFSTATS_S_ISECT] > 0.0f) {
            times[PFFSTATS_S_ISECT] += src->times[PFFSTATS_S_ISECT];
            misses[PFFSTATS_S_ISECT] += src->misses[PFFSTATS_S_ISECT];
            counts[PFFSTATS_S_ISECT] += src->counts[PFFSTATS_S_ISECT];
        }
    }
}

// Divides the cumulative record cum into this one. When nframes is 0, node and cull values are
// divided by cum's CULL count and times by its DRAW count; for example, a CULL count of 120 gives
// nodeScale 1/120. A count below 1 gives scale 0, so those fields become 0 instead of a division
// by zero.
void pfFrameStatsData::average(const pfFrameStatsData *cum, unsigned mask, const uint32_t *, int nframes)
{
    if (!cum)
        return;
    const int n = nframes ? nframes : static_cast<int>(cum->counts[PFFSTATS_S_CULL]);
    const float nodeScale = n >= 1 ? 1.0f / static_cast<float>(n) : 0.0f;
    if (mask & PFFSTATS_DB)
        scaleFloats(nodes[0].v, cum->nodes[0].v, 5 * PFFSTATS_N_NUM, nodeScale);
    if (mask & PFFSTATS_CULL) {
        scaleFloats(cullTrav.v, cum->cullTrav.v, PFFSTATS_N_NUM, nodeScale);
        scaleFloats(cull, cum->cull, PFFSTATS_C_NUM, nodeScale);
    }
    const int m = nframes ? nframes : static_cast<int>(cum->counts[PFFSTATS_S_DRAW]);
    float drawScale = 0.0f;
    // With no drawn frames, the rendering record is not averaged and the draw times become 0.
    if (m < 1) {
        if (mask & PFSTATS_RENDER)
            pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "pfFrameStats::average() - total frames drawn is <= 0: %d", m);
    } else {
        drawScale = 1.0f / static_cast<float>(m);
        if (stats && cum->stats)
            stats->average(cum->stats, mask, m);
    }
    times[PFFSTATS_S_TOTAL] = cum->times[PFFSTATS_S_TOTAL] * drawScale;
    times[PFFSTATS_S_DRAW] = cum->times[PFFSTATS_S_DRAW] * drawScale;
    headerDraw = cum->headerDraw * drawScale;
    // APP and CULL times are means over their own stage counts; for example, 300 ms over 60 APP
    // frames gives 5. A zero count leaves the previous value.
    for (int s : {PFFSTATS_S_APP, PFFSTATS_S_CULL})
        if (cum->counts[s] > 0.0f)
            times[s] = cum->times[s] / cum->counts[s];
    // Counts and misses are carried over unscaled.
    memcpy(counts, cum->counts, sizeof counts);
    memcpy(misses, cum->misses, 4 * sizeof(float));
    if (cum->counts[PFFSTATS_S_ISECT] > 0.0f) {
        times[PFFSTATS_S_ISECT] = cum->times[PFFSTATS_S_ISECT] / cum->counts[PFFSTATS_S_ISECT];
        misses[PFFSTATS_S_ISECT] = cum->misses[PFFSTATS_S_ISECT];
    } else {
        times[PFFSTATS_S_ISECT] = 0.0f;
        misses[PFFSTATS_S_ISECT] = 0.0f;
    }
    // The display time becomes a mean and dispCount becomes 1, so the record then holds a single
    // sample's worth.
    if (cum->dispCount > 0) {
        dispTime = cum->dispTime / static_cast<float>(cum->dispCount);
        dispCount = 1;
    }
}

// ------------------------------------------------------ the upstream record

pfChanUpBuffer *pfNewChanUpBuffer(void *arena)
{
    // A null arena falls back to the shared arena, and the rendering record is allocated from the
    // same one.
    void *where = arena ? arena : static_cast<void *>(_pfSharedArena);
    auto *up = static_cast<pfChanUpBuffer *>(pfMemory::calloc(1, sizeof(pfChanUpBuffer), where));
    if (!up) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfNewChanUpBuffer() - no memory for the upstream record.");
        return nullptr;
    }
    plLockInit(&up->lock);
    // Cursors and frame start at -1 rather than the zeros that calloc left.
    up->cullCursor = up->drawCursor = -1;
    up->data.frame = -1;
    // The rendering counters of a drawn frame travel in a record of their own.
    up->data.stats = new (where) pfStats;
    // This reference is dropped again by pfDeleteChanUpBuffer through unrefDelete.
    if (up->data.stats)
        pfMemory::ref(up->data.stats);
    return up;
}

void pfDeleteChanUpBuffer(pfChanUpBuffer *up)
{
    if (!up)
        return;
    pfMemory::unrefDelete(up->data.stats);
    pfMemory::free(up);
}

// ------------------------------------------------------------ the object

void pfFrameStats::init(void)
{
    // A repeat call returns here, so the type lookup and the closure below are set up once.
    if (classType)
        return;
    pfUpdatable::init();
    // The scene library's class table holds the type record from the
    // start, so the type keeps its place whichever library registers it.
    _pfInitClasses();
    // An existing class-table entry is reused; a new type under pfUpdatable is made only when the
    // table has none.
    classType = _pfClassTypeNamed("pfFrameStats");
    if (!classType)
        classType = new pfType(pfUpdatable::classType, "pfFrameStats");
    // pfCopy onto a pfStats copies the current statistics record.
    _pfFStatsStatsPart = [](const pfUpdatable *u) { return static_cast<const pfFrameStats *>(u)->curStats(); };
}

// Binds to the current process buffer and, when there is one, enters the object in that buffer's
// copy list; the pfBuffer constructor does no listing.
pfFrameStats::pfFrameStats() : pfUpdatable(_pfCurrentBuffer)
{
    pf_construct();
    if (_pfCurrentBuffer)
        pf_updateBufferList(_pfCurrentBuffer, 1);
}

pfFrameStats::pfFrameStats(pfBuffer *buf) : pfUpdatable(buf)
{
    pf_construct();
}

// After set-up, pf_copy fills the clone from src.
pfFrameStats::pfFrameStats(const pfFrameStats *src, pfBuffer *buf) : pfUpdatable(src, buf)
{
    // A clone's set-up is its own; nothing of it is an update to pass on.
    quiet = 1;
    pf_construct();
    // Assigned after pf_construct, because that call zeroes videoRate.
    videoRate = src->videoRate;
    quiet = 0;
    pf_copy(src);
}

// Resets every field inside a quiet stretch, then restores the caller's quiet value, so a call
// from the clone constructor stays quiet.
void pfFrameStats::pf_construct(void)
{
    init();
    type = classType;
    const int wasQuiet = quiet;
    quiet = 1;
    sampleMode = 0;
    classMask = openMask = pendingClear = changedData = flags = 0;
    mpBits = _pfFStatsMultiprocess();
    if (mpBits & PFFSTATS_MP_DRAW)
        mpBits |= PFFSTATS_MP_CULL_DL;
    parentChan = -1;
    lastAvgTime = lastBoundary = prevBoundary = 0.0;
    videoRate = 0.0f;
    frameNum = 0;
    memset(oModes, 0, sizeof oModes);
    memset(eModes, 0, sizeof eModes);
    memset(modes, 0, sizeof modes);
    memset(appRing, 0, sizeof appRing);
    memset(cullRing, 0, sizeof cullRing);
    memset(drawRing, 0, sizeof drawRing);
    memset(isectRing, 0, sizeof isectRing);
    memset(bufs, 0, sizeof bufs);
    histLen = 6;
    histReserved = -1;
    for (int &c : cursor)
        c = -1;
    // Each buffer gets its own referenced pfStats from the shared arena. The hand-off buffer gets
    // one only when PFFSTATS_MP_CULLoDRAW is set, so its stats can be null.
    for (int b = 0; b < NumBufs; b++) {
        if (b == BufHandOff && !(mpBits & PFFSTATS_MP_CULLoDRAW))
            continue;
        pfStats *s = new (_pfSharedArena) pfStats;
        if (s)
            pfMemory::ref(s);
        bufs[b].stats = s;
    }
    avgFrames = 0;
    avgSecs = 2.0f;
    // Defaults: every class mode is set to PFSTATS_DEFAULT, and stage times are both enabled and
    // open.
    nb_setClassMode(PFFSTATS_CLASSES, 0xffffffffu, PFSTATS_DEFAULT);
    pf_enable(PFFSTATS_TIMES);
    pf_open(PFFSTATS_TIMES);
    quiet = wasQuiet;
}

pfFrameStats::~pfFrameStats()
{
    for (pfFrameStatsData &b : bufs) {
        if (b.stats) {
            // A buffer's record that is the current statistics record is closed before its
            // reference is dropped.
            if (pfGetCurStats() == b.stats)
                pfStats::pr_close(0xffffffffu);
            pfMemory::unrefDelete(b.stats);
            b.stats = nullptr;
        }
    }
}

int pfFrameStats::checkDelete(void)
{
    // Returns 0 while references remain; otherwise it schedules a deferred destroy and returns 1.
    if (getRef() > 0)
        return 0;
    pf_deferDestroy();
    return 1;
}

pfUpdatable *pfFrameStats::pf_bufferClone(pfBuffer *buf)
{
    return new pfFrameStats(this, buf);
}

// Frame statistics are in the copy list, like the channels that own them:
// the draw buffers get and refresh their copies from it.
int pfFrameStats::pf_updateBufferList(pfBuffer *buf, int add)
{
    // A null buffer gives 0.
    return buf ? buf->pf_updateList(&buf->copyList, this, add) : 0;
}

void pfFrameStats::addUpdate(int code)
{
    if (!quiet)
        pf_addUpdate(code);
}

pfFrameStatsData *pfFrameStats::pf_selectBuffer(unsigned select)
{
    // Only the four public selects map to a buffer. The hand-off buffer is never reachable this
    // way, and 0 or any combination yields null.
    switch (select & PFFSTATS_BUF_MASK) {
    case PFFSTATS_BUF_CUR: return &bufs[BufCur];
    case PFFSTATS_BUF_AVG: return &bufs[BufAvg];
    case PFFSTATS_BUF_CUM: return &bufs[BufCum];
    case PFFSTATS_BUF_PREV: return &bufs[BufPrev];
    default: return nullptr;
    }
}

const pfFrameStatsData *pfFrameStats::pf_selectBuffer(unsigned select) const
{
    return const_cast<pfFrameStats *>(this)->pf_selectBuffer(select);
}

pfFrameStats *_pfFStatsMapped(pfFrameStats *fs)
{
    // With no current buffer, or no copy in it, the object itself comes back, so the result is
    // never null for a non-null fs.
    if (!fs || !_pfCurrentBuffer)
        return fs;
    pfUpdatable *c = _pfCurrentBuffer->pf_indexUpdatable(fs);
    return c ? static_cast<pfFrameStats *>(c) : fs;
}

// -------------------------------------------------------------- buffers

void pfFrameStats::clearRings(void)
{
    memset(appRing, 0, sizeof appRing);
    memset(cullRing, 0, sizeof cullRing);
    memset(drawRing, 0, sizeof drawRing);
    memset(isectRing, 0, sizeof isectRing);
    // A cursor of -1 marks a ring as empty.
    for (int &c : cursor)
        c = -1;
}

// A selected buffer has its frame fields cleared when mask has any of bits 16 to 23, and its
// pfStats cleared when mask has any of the low 16 bits. changedData keeps the mask so the next
// copy carries the zeros, and the cleared bits drop out of pendingClear.
void pfFrameStats::pf_clear(unsigned mask, int withHistory)
{
    changedData |= mask;
    static const struct {
        uint32_t select;
        int buf;
    } sel[] = {{PFFSTATS_BUF_CUR, BufCur}, {PFFSTATS_BUF_AVG, BufAvg}, {PFFSTATS_BUF_CUM, BufCum},
               {PFFSTATS_BUF_PREV, BufPrev}};
    for (const auto &s : sel) {
        if (!(mask & s.select))
            continue;
        pfFrameStatsData &d = bufs[s.buf];
        if (mask & 0xff0000)
            d.clear(mask);
        if ((mask & 0xffff) && d.stats)
            d.stats->clear(mask);
    }
    if (withHistory && (mask & PFFSTATS_TIMES))
        clearRings();
    pendingClear &= ~mask;
    addUpdate(UpdData);
}

// Clears every buffer and the history, and resets cursors, open state, sampling and the current
// rendering record; both a modes update and a data update are queued.
void pfFrameStats::nb_reset(void)
{
    avgFrames = 0;
    avgSecs = 2.0f;
    pendingClear = 0;
    changedData = 0xffffffffu;
    pf_clear(0xffffffffu, 1);
    for (int &c : cursor)
        c = -1;
    histReserved = -1;
    openMask = 0;
    sampleMode = 0;
    memset(oModes, 0, sizeof oModes);
    if (pfStats *s = curStats())
        s->reset();
    addUpdate(UpdModes);
    addUpdate(UpdData);
}

namespace {
pfFrameStatsData *selectOrWarn(pfFrameStats *fs, unsigned which, unsigned deflt, const char *msg)
{
    // A zero select falls back to deflt; a select that names no single buffer warns and yields
    // null.
    unsigned sel = which & PFFSTATS_BUF_MASK;
    if (sel == 0)
        sel = deflt;
    pfFrameStatsData *d = fs->pf_selectBuffer(sel);
    if (!d)
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s", msg);
    return d;
}
} // namespace

void pfFrameStats::nb_accumulate(pfFrameStats *src, unsigned which)
{
    if (!src) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfAccumulateStats - NULL cur pfStats.");
        return;
    }
    // Both objects are mapped to this process's copies before any buffer is read.
    pfFrameStats *self = _pfFStatsMapped(this);
    src = _pfFStatsMapped(src);
    const pfFrameStatsData *from =
        selectOrWarn(src, which, PFFSTATS_BUF_CUR,
                     "pfAccumulateStats(pfFrameStats*, pfFrameStats*) - Must select one of CUR, CUM, AVG, or PREV for "
                     "src pfFrameStats. Default(=0) is CUR.");
    if (!from)
        return;
    self->pf_accumulate(from, which);
    // After the add, CUM's rendering record takes the modes of CUR's.
    if (self->bufs[BufCum].stats)
        self->bufs[BufCum].stats->pr_copyModes(self->curStats());
}

void pfFrameStats::nb_average(pfFrameStats *cum, unsigned which, int nframes)
{
    if (!cum) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfAverageStats - NULL cum pfStats.");
        return;
    }
    pfFrameStats *self = _pfFStatsMapped(this);
    cum = _pfFStatsMapped(cum);
    const pfFrameStatsData *from =
        selectOrWarn(cum, which, PFFSTATS_BUF_CUM,
                     "pfAverageStats(pfFrameStats*, pfFrameStats*) - Must select one of CUR, CUM, AVG, or PREV for cum "
                     "pfFrameStats. Default(=0) is CUM.");
    if (!from)
        return;
    self->pf_average(from, which, nframes);
    // AVG's rendering record takes CUR's modes, as CUM's does after an accumulate.
    if (self->bufs[BufAvg].stats)
        self->bufs[BufAvg].stats->pr_copyModes(self->curStats());
}

void pfFrameStats::nb_copy(pfFrameStats *src, unsigned dstSelect, unsigned srcSelect, unsigned mask)
{
    if (!src) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfCopyFStats - NULL src pfFrameStats.");
        return;
    }
    // Copies buffers only, without the basics, on this process's copies.
    _pfFStatsMapped(this)->pf_copy(_pfFStatsMapped(src), dstSelect, srcSelect, mask, 0);
}

int pfFrameStats::pf_copy(const pfFrameStats *src, unsigned dstSelect, unsigned srcSelect, unsigned mask,
                          int withBasics)
{
    if (!src)
        return 0;
    // Both selects must name exactly one buffer; anything else has none.
    pfFrameStatsData *to = pf_selectBuffer(dstSelect);
    const pfFrameStatsData *from = src->pf_selectBuffer(srcSelect);
    // The extra-bit tests reject a select that also carries other bits, such as CUR together with
    // a class bit.
    if (!to || !from || (dstSelect & ~PFFSTATS_BUF_MASK) || (srcSelect & ~PFFSTATS_BUF_MASK)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfCopyFStats(pfFrameStats*, pfFrameStats*) - Must select one of CUR, CUM, AVG, or PREV for both "
                 "pfFrameStats: dst 0x%x src 0x%x.",
                 dstSelect, srcSelect);
        return 0;
    }
    // Read before pf_copyBasics can replace histLen, so the ring length is this object's earlier
    // value.
    const int n = histLen;
    if (withBasics)
        pf_copyBasics(src, 0);
    changedData |= mask;
    to->copy(from, mask);
    if (n > 0 && (mask & PFFSTATS_TIMES)) {
        // All four cursors and the first n entries of each ring come from src.
        memcpy(cursor, src->cursor, sizeof cursor);
        memcpy(appRing, src->appRing, n * sizeof appRing[0]);
        memcpy(cullRing, src->cullRing, n * sizeof cullRing[0]);
        memcpy(drawRing, src->drawRing, n * sizeof drawRing[0]);
        memcpy(isectRing, src->isectRing, n * sizeof isectRing[0]);
    }
    return 1;
}

// With replace 1, changedData becomes the source's; with 0, the source's bits are merged into this
// object's own.
void pfFrameStats::pf_copyBasics(const pfFrameStats *src, int replace)
{
    classMask = src->classMask;
    memcpy(modes, src->modes, sizeof modes);
    memcpy(eModes, src->eModes, sizeof eModes);
    sampleMode = src->sampleMode;
    pendingClear = src->pendingClear;
    avgFrames = src->avgFrames;
    avgSecs = src->avgSecs;
    frameNum = src->frameNum;
    histLen = src->histLen;
    videoRate = src->videoRate;
    for (int b = 0; b < NumBufs; b++)
        if (bufs[b].stats && src->bufs[b].stats)
            bufs[b].stats->pr_copyModes(src->bufs[b].stats);
    if (replace)
        changedData = src->changedData;
    else
        changedData |= src->changedData;
}

void pfFrameStats::pf_accumulate(const pfFrameStatsData *src, unsigned mask)
{
    bufs[BufCum].accumulate(src, mask, eModes);
}

void pfFrameStats::pf_average(const pfFrameStatsData *cum, unsigned mask, int nframes)
{
    bufs[BufAvg].average(cum, mask, eModes, nframes);
}

namespace {
// Only the two texture-load counters cross over; the rest of the destination record stays as it
// was.
void copyTexLoads(pfStats *dst, const pfStats *src)
{
    if (!dst || !src)
        return;
    dst->vals.st.changes[PFSTATS_M_TEXLOADS] = src->vals.st.changes[PFSTATS_M_TEXLOADS];
    dst->vals.st.changes[PFSTATS_M_TEXBYTES] = src->vals.st.changes[PFSTATS_M_TEXBYTES];
}

// The APP and ISECT values the application keeps in CUR while the rest of
// a frame comes from another stage.
struct AppIsect {
    float v[6];
    // v holds APP count, time and miss, then ISECT count, time and miss; into writes them back in
    // the same order.
    static AppIsect of(const pfFrameStatsData &d)
    {
        return {{d.counts[PFFSTATS_S_APP], d.times[PFFSTATS_S_APP], d.misses[PFFSTATS_S_APP],
                 d.counts[PFFSTATS_S_ISECT], d.times[PFFSTATS_S_ISECT], d.misses[PFFSTATS_S_ISECT]}};
    }
    void into(pfFrameStatsData &d) const
    {
        d.counts[PFFSTATS_S_APP] = v[0];
        d.times[PFFSTATS_S_APP] = v[1];
        d.misses[PFFSTATS_S_APP] = v[2];
        d.counts[PFFSTATS_S_ISECT] = v[3];
        d.times[PFFSTATS_S_ISECT] = v[4];
        d.misses[PFFSTATS_S_ISECT] = v[5];
    }
};
} // namespace

void _pfFStatsKeepAppIsect(pfFrameStatsData &to, const pfFrameStatsData &from)
{
    AppIsect::of(from).into(to);
}

// Copy-list refresh: the basics are replaced, then CUR takes the source's finished frame under
// src->changedData.
void pfFrameStats::pf_copy(const pfUpdatable *srcU)
{
    const auto *src = static_cast<const pfFrameStats *>(srcU);
    if (!src || src == this)
        return;
    const int n = histLen;
    if (parentChan == -1)
        parentChan = src->parentChan;
    pf_copyBasics(src, 1);
    const unsigned mask = src->changedData;
    if (mpBits & PFFSTATS_MP_CULLoDRAW)
        bufs[BufCur].copy(&src->bufs[BufHandOff], mask);
    else
        bufs[BufCur].copy(&src->bufs[BufCur], mask);
    // When mpBits has the draw bit without the cull bit, APP and ISECT values are taken from src's
    // hand-off buffer.
    if ((mpBits & (PFFSTATS_MP_CULL | PFFSTATS_MP_DRAW)) == PFFSTATS_MP_DRAW)
        AppIsect::of(src->bufs[BufHandOff]).into(bufs[BufCur]);
    // AVG is taken when the source generation is below 2 or newer than this one. For example, with
    // ours at 3, a source at 4 copies, and a source still at 3 does not.
    if (src->bufs[BufAvg].avgGen < 2 || bufs[BufAvg].avgGen < src->bufs[BufAvg].avgGen) {
        bufs[BufAvg].copy(&src->bufs[BufAvg], mask);
        bufs[BufAvg].avgGen = src->bufs[BufAvg].avgGen;
        copyTexLoads(bufs[BufCum].stats, src->bufs[BufCum].stats);
    }
    // Rings follow only when times changed, history mode is on here, and the earlier histLen is
    // positive. The draw ring and its cursor stay this copy's own.
    if ((mask & PFFSTATS_TIMES) && (eModes[PFFSTATS_CLASS_TIMES] & PFFSTATS_TIMES_HIST) && n > 0) {
        cursor[RingApp] = src->cursor[RingApp];
        cursor[RingCull] = src->cursor[RingCull];
        cursor[RingIsect] = src->cursor[RingIsect];
        memcpy(appRing, src->appRing, n * sizeof appRing[0]);
        memcpy(cullRing, src->cullRing, n * sizeof cullRing[0]);
        memcpy(isectRing, src->isectRing, n * sizeof isectRing[0]);
    }
}

void pfFrameStats::pf_applyUpdate(const pfUpdatable *srcU, int code)
{
    if (srcU == this)
        return;
    const auto *src = static_cast<const pfFrameStats *>(srcU);
    auto maskFields = [&] {
        classMask = src->classMask;
        // The low 16 open bits stay this copy's own; the higher bits come from src.
        openMask = (openMask & 0xffff) | (src->openMask & ~0xffffu);
        sampleMode = src->sampleMode;
        pendingClear = src->pendingClear;
        changedData = src->changedData;
    };
    auto frameOpenModes = [&] {
        // Only the frame-class rows, from PFFSTATS_CLASSES up to NumModes, are taken.
        for (int i = PFFSTATS_CLASSES; i < NumModes; i++)
            oModes[i] = src->oModes[i];
    };
    switch (code) {
    case UpdAttr:
        avgFrames = src->avgFrames;
        avgSecs = src->avgSecs;
        break;
    case UpdClass:
        maskFields();
        flags = src->flags;
        if (src->flags & (FlagModes | FlagEnabled | FlagOpen)) {
            if (src->flags & FlagEnabled)
                memcpy(eModes, src->eModes, sizeof eModes);
            if (src->flags & FlagOpen)
                frameOpenModes();
            if (src->flags & FlagModes)
                memcpy(modes, src->modes, sizeof modes);
            if (curStats() && src->curStats())
                curStats()->pr_copyModes(src->curStats());
            // Once applied, the three change bits are cleared from this copy's flags.
            flags &= ~(FlagModes | FlagEnabled | FlagOpen);
        }
        break;
    case UpdModes:
        maskFields();
        if (src->flags & FlagEnabled)
            memcpy(eModes, src->eModes, sizeof eModes);
        if (src->flags & FlagOpen)
            frameOpenModes();
        if (src->flags & FlagModes)
            memcpy(modes, src->modes, sizeof modes);
        if (curStats() && src->curStats())
            curStats()->pr_copyModes(src->curStats());
        flags = src->flags & ~(FlagModes | FlagEnabled | FlagOpen);
        break;
    case UpdData:
        videoRate = src->videoRate;
        sampleMode = src->sampleMode;
        pendingClear = src->pendingClear;
        changedData = src->changedData;
        if (src->flags & FlagOpen)
            frameOpenModes();
        // CUR follows src under src->changedData; in history mode, the APP and ISECT rings are
        // then copied whole rather than histLen entries.
        bufs[BufCur].copy(&src->bufs[BufCur], src->changedData);
        if (eModes[PFFSTATS_CLASS_TIMES] & PFFSTATS_TIMES_HIST) {
            frameNum = src->frameNum;
            histLen = src->histLen;
            cursor[RingApp] = src->cursor[RingApp];
            cursor[RingIsect] = src->cursor[RingIsect];
            memcpy(appRing, src->appRing, sizeof appRing);
            memcpy(isectRing, src->isectRing, sizeof isectRing);
        }
        break;
    case UpdAvg: {
        pfStats *keep = bufs[BufAvg].stats;
        // The byte copy can overwrite AVG's stats pointer, so the pointer is saved and restored
        // first; the values then arrive through pr_copy.
        copyRange(&bufs[BufAvg], &src->bufs[BufAvg], kFrame, kAvgGenEnd);
        bufs[BufAvg].stats = keep;
        if (keep && src->bufs[BufAvg].stats)
            keep->pr_copy(src->bufs[BufAvg].stats, 0xffffffffu);
        copyTexLoads(bufs[BufCum].stats, src->bufs[BufCum].stats);
        break;
    }
    // Any other code goes to the base class.
    default: pfUpdatable::pf_applyUpdate(src, code); break;
    }
}

void pfFrameStats::nb_countGSet(pfGeoSet *gset)
{
    // Without a current rendering record, nothing is counted.
    if (pfStats *s = curStats())
        s->count(gset);
}
