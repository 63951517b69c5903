// The stages' frame-statistics steps for a channel and the pipeline's
// answers to the statistics layer (its hook table).
#include "chanstats.h"

#include "buffer.h"
#include "channel.h"
#include "culler.h"
#include "flatgen.h"
#include "fstats.h"
#include "lpoint.h"
#include "notify.h"
#include "pipe.h"
#include "process.h"
#include "pwin.h"
#include "prwindow.h"

#include <cstring>

namespace {

pfBuffer *ownBuffer(void)
{
    return _pfCurrentBuffer ? _pfCurrentBuffer : _pfAppBuffer;
}

// The calling process's copy of a channel (the channel itself when the
// process has no buffer or no copy: the caller already holds its own).
pfChannel *own(pfChannel *c)
{
    if (!c)
        return nullptr;
    pfBuffer *b = ownBuffer();
    pfUpdatable *u = b ? b->pf_getCopy(c->getId()) : nullptr;
    return u ? static_cast<pfChannel *>(u) : c;
}

pfFrameStats *statsOf(pfChannel *c)
{
    return c ? own(c)->pf_getStats() : nullptr;
}

// The buffer whose table holds exactly this copy, among the ones the
// calling process can see.
pfBuffer *bufferHolding(const pfUpdatable *copy)
{
    auto holds = [copy](pfBuffer *b) { return b && b->pf_getCopy(copy->getId()) == copy; };
    if (holds(_pfCurrentBuffer))
        return _pfCurrentBuffer;
    if (holds(_pfAppBuffer))
        return _pfAppBuffer;
    for (int i = 0; _pfBufferList && i < _pfBufferList->count; i++)
        if (pfBuffer *b = _pfDownstreamBuffer(i); holds(b))
            return b;
    return nullptr;
}

// The statistics copy that lives beside a channel copy in its buffer.
const pfFrameStats *statsBeside(const pfChannel *c)
{
    if (!c || c->statsId < 0)
        return nullptr;
    pfBuffer *b = bufferHolding(c);
    pfUpdatable *u = b ? b->pf_getCopy(c->statsId) : nullptr;
    return (u && u->isOfType(pfFrameStats::getClassType())) ? static_cast<const pfFrameStats *>(u) : nullptr;
}

// What the cull counted for the channel, in the statistics' layout: the
// traverser's two blocks hold the nodes traversed and the visible ones, the
// culler's first block the nodes the cull evaluated, its two blocks of 7
// the node and geoset cull results, the statistics word the sorted geosets.
void takeCounts(pfCuller *cu, pfFStatsCullCounts *out)
{
    static_assert(static_cast<int>(pfTraverser::StatsSize) == static_cast<int>(PFFSTATS_N_NUM), "one node-count layout");
    static_assert(static_cast<int>(pfCuller::ResultSize) == 7, "one result layout");
    memset(out, 0, sizeof *out);
    if (!cu)
        return;
    memcpy(out->visible.v, cu->stats[1], sizeof out->visible.v);
    memcpy(out->traversed.v, cu->stats[0], sizeof out->traversed.v);
    memcpy(out->evaluated.v, cu->cullStats, sizeof out->evaluated.v);
    memcpy(out->nodes, cu->nodeStats, sizeof out->nodes);
    memcpy(out->gsets, cu->gsetStats, sizeof out->gsets);
    out->sorted = cu->statsWord;
}

// Once taken, the counts start again from zero.
void zeroCounts(pfCuller *cu)
{
    if (!cu)
        return;
    memset(cu->cullStats, 0, sizeof cu->cullStats);
    memset(cu->stats, 0, sizeof cu->stats);
    memset(cu->nodeStats, 0, sizeof cu->nodeStats);
    memset(cu->gsetStats, 0, sizeof cu->gsetStats);
    cu->statsWord = 0;
}

} // namespace

void _pfChanStatsFrameUpdate(pfChannel *c, double prevFrameEnd, double syncStart, double appWorkDone, int sequences)
{
    if (pfFrameStats *fs = statsOf(c))
        fs->pf_frameUpdate(prevFrameEnd, syncStart, appWorkDone, sequences, own(c)->pf_getStatsUpBuffer());
}

void _pfChanStatsSyncStamp(pfChannel *c, int frame, double syncReturn)
{
    if (pfFrameStats *fs = statsOf(c))
        fs->pf_syncStamp(frame, syncReturn);
}

void _pfChanStatsFrameTimes(pfChannel *c, double callStart, double handOff, int isectFrame, double isectStart,
                            double isectEnd)
{
    if (pfFrameStats *fs = statsOf(c))
        fs->pf_frameTimes(callStart, handOff, isectFrame, isectStart, isectEnd);
}

void _pfChanStatsStartCull(pfChannel *c)
{
    if (pfFrameStats *fs = statsOf(c))
        fs->pf_startCullStats();
}

void _pfChanStatsUpdateCull(pfChannel *c, pfCuller *culler, double cullFrameStart, double updatesTaken,
                            double cullStart, double cullEnd)
{
    pfFrameStats *fs = statsOf(c);
    if (!fs)
        return;
    pfFStatsCullCounts counts;
    takeCounts(culler, &counts);
    fs->pf_updateCullStats(cullFrameStart, updatesTaken, cullStart, cullEnd, &counts);
    zeroCounts(culler);
}

void _pfChanStatsStartDraw(pfChannel *c)
{
    if (pfFrameStats *fs = statsOf(c))
        fs->pf_startDraw();
}

void _pfChanStatsUpdateDraw(pfChannel *c, pfChannel *cullSide, double frameBoundary, double drawStart,
                            double drawEnd, double pipeDrawStart, double chanDrawEnd)
{
    _pfChanStatsRecordDraw(c, cullSide, frameBoundary, drawStart, drawEnd, pipeDrawStart, chanDrawEnd);
    _pfChanStatsShowDraw(c);
}

void _pfChanStatsRecordDraw(pfChannel *c, pfChannel *cullSide, double frameBoundary, double drawStart,
                            double drawEnd, double pipeDrawStart, double chanDrawEnd)
{
    if (!c)
        return;
    pfChannel *ch = own(c);
    if (pfFrameStats *fs = ch->pf_getStats()) {
        // With the cull in the draw the scene was culled just now, by this
        // process: its counts belong to the frame drawn, not to the next
        // cull step's.
        if (_pfCullInDraw) {
            pfCuller *cu = ch->getCuller();
            pfFStatsCullCounts counts;
            takeCounts(cu, &counts);
            fs->pf_addDrawCullCounts(&counts);
            zeroCounts(cu);
        }
        fs->pf_updateDraw(statsBeside(cullSide), frameBoundary, drawStart, drawEnd, pipeDrawStart, chanDrawEnd);
    }
}

void _pfChanStatsShowDraw(pfChannel *c)
{
    if (!c)
        return;
    pfChannel *ch = own(c);
    // The display, only in the frame it was asked for.
    pfBuffer *b = ownBuffer();
    pfUpdatable *p = b ? b->pf_getCopy(ch->getPipeId()) : nullptr;
    if (!p && _pfAppBuffer)
        p = _pfAppBuffer->pf_getCopy(ch->getPipeId());
    if (!p || ch->statsFrame != static_cast<pfPipe *>(p)->pf_getFrameCount())
        return;
    if (_pfDrawChanStatsHook) {
        _pfDrawChanStatsHook(ch);
        return;
    }
    if (pfFrameStats *shown = ch->pf_getDrawnStats())
        shown->pf_drawChannel(ch);
    else
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfChannel::pf_updateDrawStats - NULL stats.");
}

// ------------------------------------------------------------ the hooks

namespace {

int hookMultiprocess(void)
{
    // Before configuration the word reads -1 (let configuration choose):
    // no stage has been forked yet.
    const int m = pfGetMultiprocess();
    return m < 0 ? 0 : m;
}

float hookVideoRate(void)
{
    return (_pfFieldRate && *_pfFieldRate > 0.0) ? static_cast<float>(*_pfFieldRate) : -1.0f;
}

int hookVClockInited(void)
{
    return hookVideoRate() > 0.0f ? 1 : 0;
}

int hookFieldRate(void)
{
    int n = _pfCurrentPipe ? _pfCurrentPipe->pf_getFieldsPerFrame() : (_pfFieldsPerFrame ? _pfFieldsPerFrame[0] : 1);
    return n > 0 ? n : 1;
}

float hookFrameRate(void)
{
    const float v = hookVideoRate();
    return v > 0.0f ? v / static_cast<float>(hookFieldRate()) : -1.0f;
}

int hookPhase(void)
{
    if (_pfCurrentPipe)
        return _pfCurrentPipe->pf_getPhase();
    return _pfPhase ? *_pfPhase : 0;
}

void *hookChannelById(int id)
{
    return id >= 0 ? _pfOwnCopy<pfChannel>(id) : nullptr;
}

pfChannel *asChannel(void *chan)
{
    auto *u = static_cast<pfUpdatable *>(chan);
    return (u && pfMemory::isOfType(u, pfChannel::getClassType())) ? own(static_cast<pfChannel *>(u)) : nullptr;
}

int hookChannelView(void *chan, pfFStatsChanView *out)
{
    pfChannel *c = asChannel(chan);
    if (!c || !out)
        return 0;
    *out = pfFStatsChanView{};
    c->getViewport(&out->vpLeft, &out->vpRight, &out->vpBottom, &out->vpTop);
    int w = -1, h = -1;
    if (pfPipeWindow *pw = c->nb_getPWin())
        pw->getSize(&w, &h);
    if (w <= 0 || h <= 0) {
        pfPipe *p = c->nb_getPipe();
        const int scr = p ? p->getScreen() : -1;
        pfGetScreenSize(scr < 0 ? 0 : scr, &w, &h);
    }
    out->winWidth = w;
    out->winHeight = h;
    out->statsMask = c->getStatsMode() & 0xffffffu;
    out->drawTravMode = c->nb_getTravMode(PFTRAV_DRAW);
    float frac, scale, mx;
    c->getStressFilter(&frac, &out->loadLow, &out->loadHigh, &scale, &mx);
    out->stressScale = scale;
    out->load = c->pf_getLoadHistory();
    out->stress = c->pf_getStressHistory();
    out->histLen = c->pf_historyLength();
    out->stats = c->pf_getStats();
    return 1;
}

void hookChannelStatsChanged(void *chan)
{
    if (pfChannel *c = asChannel(chan))
        c->pf_addUpdate(pfChannel::UpdOwnStats);
}

void hookChannelDrawStats(void *chan, pfFrameStats *stats)
{
    if (pfChannel *c = asChannel(chan))
        c->pf_drawStats(stats);
}

pfLightPoint *asLPoint(void *node)
{
    return (node && pfMemory::isOfType(node, pfLightPoint::getClassType())) ? static_cast<pfLightPoint *>(node)
                                                                             : nullptr;
}

int hookLPointPoints(void *node)
{
    pfLightPoint *lp = asLPoint(node);
    return lp ? lp->getNum() : 0;
}

int hookLPointDirMode(void *node)
{
    pfLightPoint *lp = asLPoint(node);
    return lp ? lp->pf_getDirMode() : 0;
}

// The statistics classes open for a channel's cull.
unsigned openForCull(pfChannel *c, unsigned mask)
{
    const pfFrameStats *fs = statsOf(c);
    return fs ? fs->nb_getOpen(mask) : 0u;
}

} // namespace

void _pfInstallFStatsHooks(void)
{
    _pfChanOpenStats = openForCull;
    pfFStatsHooks &h = _pfFStatsHooks;
    h.multiprocess = hookMultiprocess;
    h.vclockInited = hookVClockInited;
    h.videoRate = hookVideoRate;
    h.fieldRate = hookFieldRate;
    h.frameRate = hookFrameRate;
    h.phase = hookPhase;
    h.channelById = hookChannelById;
    h.channelView = hookChannelView;
    h.channelStatsChanged = hookChannelStatsChanged;
    h.channelDrawStats = hookChannelDrawStats;
    // The display keeps its own raster font (made per context on first
    // use); the pipeline's may be missing a font and then turns text off.
    h.drawStringPos = nullptr;
    h.lpointPoints = hookLPointPoints;
    h.lpointDirMode = hookLPointDirMode;
}
