/*
 * Implements a view channel: a camera (a view matrix plus offsets), a base frustum shaped by field
 * of view, aspect and near/far distances, a viewport inside a pipe window, and level-of-detail and
 * stress settings, together with traversal callbacks, sort bins, display lists and statistics.
 * Setters change the calling copy, rebuild dependent values through pf_calcView and pf_calcFrust,
 * and queue an update code with pf_addUpdate. Each buffer's copy of the channel later takes the
 * matching group of fields in pf_applyUpdate, or everything at once in pf_copy. Channels attached
 * into a group replay a setter onto every other member through forShared when the share mask holds
 * that attribute's bit. Buffer clones share the lights, histories, culler, upstream record and
 * sort blocks of the channel that made them, and only that channel frees its LOD state, statistics
 * and upstream statistics buffer.
 */
#include "channel.h"

#include "chanstats.h"
#include "arena.h"
#include "arenas.h"
#include "buffer.h"
#include "culler.h"
#include "dlist.h"
#include "fstats.h"
#include "frustum.h"
#include "geostate.h"
#include "light.h"
#include "lod.h"
#include "lodstate.h"
#include "node.h"
#include "traverser.h"
#include "lock.h"
#include "notify.h"
#include "pfpipeline.h"
#include "pipe.h"
#include "polytope.h"
#include "process.h"
#include "prstate.h"
#include "prwindow.h"
#include "prxform.h"
#include "pwin.h"
#include "type.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Set once by init; it is also the guard that makes repeated init calls return at once.
pfType *pfChannel::classType;
// When set, defaultApp hands the whole APP traversal to this hook instead of running the channel's
// own pf_app.
void (*_pfAppHook)(pfChannel *, void *);
// The default cull and draw callbacks below do nothing at all unless their hook is set.
void (*_pfCullHook)(pfChannel *, void *);
void (*_pfDrawHook)(pfChannel *, void *);
// Set by pf_callDrawFunc to the channel whose draw callback is about to run.
pfChannel *_pfDrawChannel;
void (*_pfDrawChanStatsHook)(pfChannel *chan);

namespace {
// Default APP callback. With no hook it finds the calling buffer's copy of the channel, or uses c
// itself when there is no current buffer, and traverses the scene through pf_app.
void defaultApp(pfChannel *c, void *d)
{
    if (_pfAppHook) {
        _pfAppHook(c, d);
        return;
    }
    pfUpdatable *own = _pfCurrentBuffer ? _pfCurrentBuffer->pf_indexUpdatable(c) : c;
    if (own)
        static_cast<pfChannel *>(own)->pf_app();
}
void defaultCull(pfChannel *c, void *d)
{
    if (_pfCullHook)
        _pfCullHook(c, d);
}
void defaultDraw(pfChannel *c, void *d)
{
    if (_pfDrawHook)
        _pfDrawHook(c, d);
}

} // namespace

// Fixed at build time, so every forked process knows them too.
pfChanFuncType _pfDefaultChanFuncs[4] = {nullptr, defaultApp, defaultCull, defaultDraw};

namespace {
// Flushes magnitudes below 1e-7 to exactly zero, so 3e-8 becomes 0 while -2e-7 is kept as it is.
float small0(float v)
{
    return std::fabs(v) < 1e-7f ? 0.0f : v;
}

void smallVec(pfVec3 &v)
{
    for (int i = 0; i < 3; i++)
        v[i] = small0(v[i]);
}

// Allocates room for n objects of T with pfStruct::malloc and does no initialisation; every caller
// fills the block itself and checks for a null result.
template <class T>
T *shared(size_t n = 1)
{
    return static_cast<T *>(pfStruct::malloc(sizeof(T) * n));
}

// Open interval only: 0, 180 and negative values such as the vFov default of -1 all count as
// unset.
bool validFov(float a)
{
    return a > 0.0f && a < 180.0f;
}

// The size of the channel's window in pixels, the pipe's screen when the
// window does not know its own yet.
void windowSize(const pfChannel *c, int *w, int *h)
{
    *w = *h = 0;
    // Both sizes start at zero, so a missing window, or one reporting a zero or negative
    // dimension, falls back to the pipe's screen; a pipe with no screen, or no pipe at all, uses
    // screen 0.
    pfPipeWindow *pw = c->nb_getPWin();
    if (pw)
        pw->getSize(w, h);
    if (*w <= 0 || *h <= 0) {
        pfPipe *p = c->nb_getPipe();
        int scr = p ? p->getScreen() : -1;
        pfGetScreenSize(scr < 0 ? 0 : scr, w, h);
    }
}
} // namespace

namespace {
// What a level-of-detail node reads of the channel it is evaluated for.
int lodViewOf(const pfChannel *c, pfLODView *v)
{
    // Returns 0 and leaves v untouched when either pointer is null; 1 once the view is filled.
    if (!c || !v)
        return 0;
    // The eye is the translation row of the offset view matrix, so view offsets move the LOD eye
    // too.
    v->eye.set(c->offsetViewMat[3][0], c->offsetViewMat[3][1], c->offsetViewMat[3][2]);
    v->lodMult = c->lodMult;
    // Only the first fade entry reaches the LOD node; the squared and reciprocal terms stay in the
    // channel.
    v->fade = c->fade[0];
    v->stressFilterScale = c->stressScale;
    v->stressLimit2 = c->stressPixLimit;
    v->nearPixDist2 = c->nearPixDistSq;
    v->stress2 = c->stressMult;
    v->state = c->lodState;
    v->stateList = c->lodStateList;
    return 1;
}

// The channel's own statistics, made beside it in its buffer: the time
// classes all on, averaged over two seconds, owned by the channel.
pfFrameStats *newOwnStats(pfBuffer *buf, int chanId)
{
    // The null check covers allocation failure; the caller then stores -1 as every statistics id.
    auto *fs = new pfFrameStats(buf);
    if (!fs)
        return nullptr;
    // Registered in the buffer's list so that the other buffers receive their own copies of the
    // statistics.
    if (buf)
        fs->pf_updateBufferList(buf, 1);
    // This reference belongs to the creating channel and is dropped through unrefDelete in its
    // destructor.
    fs->ref();
    fs->pf_setParentChannel(chanId);
    fs->nb_setClassMode(PFFSTATS_CLASS_TIMES, 0xffffffffu, PFSTATS_ON);
    fs->nb_setClassMode(PFFSTATS_CLASS_SPARE, 0xffffffffu, PFSTATS_ON);
    fs->nb_setAttr(PFFSTATS_AVG_SECS, 2.0f);
    return fs;
}

} // namespace

// Registers the base class first so the parent type exists before pfChannel's type is made from
// it, then installs the LOD view reader and the cull and statistics hooks.
void pfChannel::init(void)
{
    if (classType)
        return;
    pfUpdatable::init();
    classType = new pfType(pfUpdatable::classType, "pfChannel");
    _pfLODViewOfChan = lodViewOf;
    _pfInstallCullHooks();
    _pfInstallFStatsHooks();
}

// A null pipe only warns and returns null; no channel is made.
pfChannel *pfChannel::create(pfPipe *pipe)
{
    if (!pipe) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfNewChan() NULL pfPipe*.");
        return nullptr;
    }
    return new pfChannel(pipe);
}

// The buffer constructor does not list the channel anywhere, so this constructor adds it to the
// current buffer's copy list itself.
pfChannel::pfChannel(pfPipe *pipe) : pfChannel(_pfCurrentBuffer, pipe)
{
    if (_pfCurrentBuffer)
        _pfCurrentBuffer->pf_updateList(&_pfCurrentBuffer->copyList, this, 1);
}

pfChannel::pfChannel(pfBuffer *buf, pfPipe *pipe) : pfUpdatable(buf), attached(1)
{
    pf_construct(pipe, buf);
}

// Shared initialisation for new channels. The base frustum, view matrices and flags must hold
// their values before pf_calcFrust and pf_calcView run, since both read them.
void pfChannel::pf_construct(pfPipe *pipe, pfBuffer *buf)
{
    type = classType;
    pipeId = pipe ? pipe->getId() : -1;
    pwinId = -1;
    flags = 0;
    // The default set of attribute bits a group shares once channels are attached.
    shareMask = 0x875F7;
    lodStateList = nullptr;
    // Only the channel built here owns the LOD state, its statistics and the upstream buffer;
    // buffer clones set this to 0 so they never free them.
    ownsParts = 1;
    lodState = new pfLODState(buf);
    if (lodState)
        lodState->ref();
    // Frustums and polytopes live in the shared arena, so the other processes can read them; the
    // destructor releases them through pfMemory::checkDelete.
    baseFrust = new (_pfSharedArena) pfFrustum;
    viewFrust = new (_pfSharedArena) pfFrustum;
    cullVol = new (_pfSharedArena) pfPolytope;
    viewCullVol = new (_pfSharedArena) pfPolytope;
    // autoAspect 2 with a valid hFov and an invalid vFov is the state setFOVLocal would reach for
    // setFOV(45, -1): a simple frustum of 45 whose second dimension follows the window.
    autoAspect = 2;
    hFov = 45.0f;
    vFov = -1.0f;
    vpLeft = vpBottom = 0.0f;
    vpRight = vpTop = vpWidth = vpHeight = 1.0f;
    baseFrust->makeSimple(45.0f);
    baseFrust->setNearFar(1.0f, 1000.0f);
    lodScale = 1.0f;
    fade[0] = fade[1] = fade[2] = 0.0f;
    frustScaleWeight = 1.0f;
    stressPixLimit = -1.0f;
    frustLODFactor = 1.0f;
    lodMult = 1.0f;
    stressMult = 1.0f;
    nearPixDist = 1.0f;
    nearPixDistSq = 1.0f;
    viewPos.set(0, 0, 0);
    viewHpr.set(0, 0, 0);
    offsetPos.set(0, 0, 0);
    offsetHpr.set(0, 0, 0);
    viewMat.makeIdent();
    offsetViewMat.makeIdent();
    offsetMat.makeIdent();
    lineOfSight.set(0, 1, 0);
    sceneId = -1;
    eskyId = -1;
    // With no window yet (pwinId is -1) pf_calcFrust skips the automatic aspect and the pixel
    // distances, and only transforms the view frustum; pf_calcView then rebuilds the offset view.
    pf_calcFrust();
    pf_calcView();
    // Every traversal starts enabled, the intersection one included.
    for (int i = 0; i < 4; i++)
        travMask[i] = 0xffffffffu;
    travMode[0] = 0;
    travMode[PFTRAV_APP] = 0;
    travMode[PFTRAV_CULL] = 7;
    travMode[PFTRAV_DRAW] = 1;
    // Slot 0 never has a callback; APP, CULL and DRAW start with the defaults above.
    travFunc[0] = nullptr;
    for (int i = 1; i < 4; i++)
        travFunc[i] = _pfDefaultChanFuncs[i];
    data = nullptr;
    dataSize = 0;
    dataFrame = -1;
    ownsData = 0;
    gstate = nullptr;
    gstateTable = nullptr;
    lastAppFrame = 0;
    statsFrame = -1;
    statsMode = -1;
    drawStart = drawEnd = 0.0;
    // Made after the base constructor, so getId already returns the channel's own id for the
    // statistics' parent link.
    pfFrameStats *fs = newOwnStats(buf, getId());
    // The statistics in use, the ones drawn and the channel's own all start as the same object; -1
    // when creation failed.
    ownStatsId = statsId = drawnStatsId = fs ? fs->getId() : -1;
    // Queued so that each buffer copy learns the statistics id through UpdOwnStats.
    pf_addUpdate(UpdOwnStats);
    load = prevLoad = 0.0f;
    // Stress starts at its floor of 1. With a scale of 0 the filter in pf_computeStress never
    // moves it until nb_setStressFilter gives a scale.
    stressLow = 0.6f;
    stressHigh = 0.8f;
    stressMax = 100.0f;
    stressFrac = 1.0f;
    stressScale = 0.0f;
    stress = 1.0f;
    stressSet = 0;
    stressFrame = -1;
    // The history arrays are shared: buffer clones copy these pointers rather than allocating
    // their own.
    stressHistory = shared<float>(PFCHAN_HISTORY);
    loadHistory = shared<float>(PFCHAN_HISTORY);
    for (int i = 0; i < PFCHAN_HISTORY; i++) {
        if (stressHistory)
            stressHistory[i] = 1.0f;
        if (loadHistory)
            loadHistory[i] = 0.0f;
    }
    // The table of lights and the count of lights in use are shared by every buffer copy, so
    // lights added in one process are seen by all.
    lights = shared<pfLight *>(PFCHAN_MAX_LIGHTS);
    if (lights)
        std::fill(lights, lights + PFCHAN_MAX_LIGHTS, nullptr);
    lightsOn = shared<int>();
    if (lightsOn)
        *lightsOn = 0;
    // The light source lists are per copy: the clone constructor allocates fresh ones.
    lsources = new pfVoidList(1);
    lsourceMats = new pfVoidList(1);
    lsourceFrame = -1;
    mainDList = sceneDList = nullptr;
    binDLists = new pfVoidList(1);
    // One culler serves the channel and all its clones; clones take a hold on it and the last
    // destructor to release it deletes it.
    culler = new pfCuller;
    // Zero-filled first, then given a lock from the semaphore arena; loadFrame -1 marks that no
    // load has been published yet.
    upstream = shared<pfChanUpstream>();
    if (upstream) {
        memset(static_cast<void *>(upstream), 0, sizeof *upstream);
        upstream->lock = plNewLock(_pfSemaArena);
        upstream->loadFrame = -1;
        upstream->stats = pfNewChanUpBuffer(nullptr);
    }
    clearCount = 0;
    pf_initSortBins();
    // The channel joins its pipe and, when the pipe has one, the pipe's first window.
    if (pipe) {
        pipe->pf_addChan(this);
        if (pfPipeWindow *pw = pipe->getPWin(0))
            pw->nb_addChan(this);
    }
}

// Buffer clone. Pointers to shared pieces (lights, histories, culler, upstream record, sort bins,
// geostate, LOD state) are copied, while frustums, cull volumes, light source lists and the bin
// display list table are the clone's own.
pfChannel::pfChannel(const pfChannel *src, pfBuffer *buf) : pfUpdatable(src, buf), attached(1)
{
    type = classType;
    flags = 0;
    shareMask = src->shareMask;
    viewPos = src->viewPos;
    viewHpr = src->viewHpr;
    viewMat = src->viewMat;
    offsetViewMat = src->offsetViewMat;
    offsetPos = src->offsetPos;
    offsetHpr = src->offsetHpr;
    offsetMat = src->offsetMat;
    lineOfSight = src->lineOfSight;
    // The scene arrives later through UpdScene; lodMult and stressMult below likewise start at 1
    // until UpdStress delivers them.
    sceneId = -1;
    lights = src->lights;
    lightsOn = src->lightsOn;
    lsources = new pfVoidList(1);
    lsourceMats = new pfVoidList(1);
    lsourceFrame = -1;
    mainDList = src->mainDList;
    sceneDList = src->sceneDList;
    binDLists = new pfVoidList(1);
    // The hold taken here is matched by pf_releaseShared in the destructor.
    culler = src->culler;
    if (culler)
        culler->pf_holdShared();
    lodScale = src->lodScale;
    frustLODFactor = src->frustLODFactor;
    frustScaleWeight = src->frustScaleWeight;
    lodMult = 1.0f;
    stressMult = 1.0f;
    stressPixLimit = src->stressPixLimit;
    nearPixDistSq = src->nearPixDistSq;
    std::copy(src->fade, src->fade + 3, fade);
    lodStateList = src->lodStateList;
    lodState = src->lodState;
    ownsParts = 0;
    eskyId = src->eskyId;
    // Frustums are copied now, but the cull volumes start empty and only get contents through
    // pf_copy or UpdCullVol.
    baseFrust = new (_pfSharedArena) pfFrustum;
    viewFrust = new (_pfSharedArena) pfFrustum;
    baseFrust->copy(src->baseFrust);
    viewFrust->copy(src->viewFrust);
    cullVol = new (_pfSharedArena) pfPolytope;
    viewCullVol = new (_pfSharedArena) pfPolytope;
    hFov = src->hFov;
    vFov = src->vFov;
    autoAspect = src->autoAspect;
    nearPixDist = src->nearPixDist;
    pipeId = src->pipeId;
    pwinId = src->pwinId;
    vpLeft = src->vpLeft;
    vpRight = src->vpRight;
    vpBottom = src->vpBottom;
    vpTop = src->vpTop;
    vpWidth = src->vpWidth;
    vpHeight = src->vpHeight;
    std::copy(src->travMask, src->travMask + 4, travMask);
    std::copy(src->travMode, src->travMode + 4, travMode);
    std::copy(src->travFunc, src->travFunc + 4, travFunc);
    data = nullptr;
    dataSize = 0;
    dataFrame = -1;
    ownsData = 0;
    load = src->load;
    prevLoad = src->prevLoad;
    stressLow = src->stressLow;
    stressHigh = src->stressHigh;
    stressMax = src->stressMax;
    stressFrac = src->stressFrac;
    stressScale = src->stressScale;
    stress = src->stress;
    stressSet = 0;
    stressFrame = -1;
    lastAppFrame = src->lastAppFrame;
    statsFrame = -1;
    statsMode = -1;
    // Every buffer holds its own copy of the statistics under the same id.
    ownStatsId = statsId = drawnStatsId = src->ownStatsId;
    drawStart = drawEnd = 0.0;
    stressHistory = src->stressHistory;
    loadHistory = src->loadHistory;
    gstate = src->gstate;
    gstateTable = src->gstateTable;
    upstream = src->upstream;
    binSorts = src->binSorts;
    binOrders = src->binOrders;
    binDrawOrder = src->binDrawOrder;
    clearCount = 0;
}

// Runs for the original and for each clone; everything freed before the ownsParts test is per
// copy, or shared with a hold count.
pfChannel::~pfChannel()
{
    delete lsources;
    // Each matrix was allocated with pfStruct::malloc in pf_addLSource and is reused across
    // frames, so they are freed one by one here.
    for (int i = 0; i < lsourceMats->count; i++)
        pfStruct::free(lsourceMats->array[i]);
    delete lsourceMats;
    delete binDLists;
    // The buffer copies share one culler; the last one frees it.
    if (culler && culler->pf_releaseShared() == 0)
        delete culler;
    // The frustums and volumes were placed in the shared arena, so they go back through pfMemory
    // rather than delete.
    pfMemory::checkDelete(baseFrust);
    pfMemory::checkDelete(viewFrust);
    pfMemory::checkDelete(cullVol);
    pfMemory::checkDelete(viewCullVol);
    // Only blocks the channel allocated itself (nb_allocChanData, UpdData) are freed; a block
    // given through nb_setChanData stays with its caller.
    if (ownsData)
        pfStruct::free(data);
    // The copy that made them lets go of the own LOD state and statistics
    // (their copies go with the deletion sweep) and of the statistics'
    // upstream record, which is destroyed after every other copy.
    if (ownsParts) {
        if (lodState)
            pfBuffer::unrefDelete(lodState);
        // The statistics are found by id in the application buffer; with no application buffer or
        // no id nothing is released here.
        if (pfUpdatable *fs = _pfAppBuffer && ownStatsId >= 0 ? _pfAppBuffer->pf_getCopy(ownStatsId) : nullptr)
            pfBuffer::unrefDelete(fs);
        if (upstream && upstream->stats) {
            pfDeleteChanUpBuffer(upstream->stats);
            upstream->stats = nullptr;
        }
    }
}

// Returns 0 while references remain; otherwise schedules the destruction instead of deleting at
// once and returns 1.
int pfChannel::checkDelete(void)
{
    if (getRef() > 0)
        return 0;
    pf_deferDestroy(false);
    return 1;
}

pfUpdatable *pfChannel::pf_bufferClone(pfBuffer *buf)
{
    return new pfChannel(this, buf);
}

// Returns 0 without touching any list when buf is null.
int pfChannel::pf_updateBufferList(pfBuffer *buf, int add)
{
    return buf ? buf->pf_updateList(&buf->copyList, this, add) : 0;
}

// Full synchronisation from another copy. The stress results, lights and geostate are not part of
// it; they travel only by their own update codes.
void pfChannel::pf_copy(const pfUpdatable *s)
{
    const pfChannel *o = static_cast<const pfChannel *>(s);
    if (o == this)
        return;
    pipeId = o->pipeId;
    shareMask = o->shareMask;
    vpLeft = o->vpLeft;
    vpRight = o->vpRight;
    vpBottom = o->vpBottom;
    vpTop = o->vpTop;
    vpWidth = o->vpWidth;
    vpHeight = o->vpHeight;
    flags = o->flags;
    viewPos = o->viewPos;
    viewHpr = o->viewHpr;
    viewMat = o->viewMat;
    offsetViewMat = o->offsetViewMat;
    offsetMat = o->offsetMat;
    offsetPos = o->offsetPos;
    offsetHpr = o->offsetHpr;
    lineOfSight = o->lineOfSight;
    hFov = o->hFov;
    vFov = o->vFov;
    autoAspect = o->autoAspect;
    baseFrust->copy(o->baseFrust);
    viewFrust->copy(o->viewFrust);
    cullVol->copy(o->cullVol);
    viewCullVol->copy(o->viewCullVol);
    lodScale = o->lodScale;
    std::copy(o->fade, o->fade + 3, fade);
    stressPixLimit = o->stressPixLimit;
    frustScaleWeight = o->frustScaleWeight;
    frustLODFactor = o->frustLODFactor;
    nearPixDist = o->nearPixDist;
    lodStateList = o->lodStateList;
    stressLow = o->stressLow;
    stressHigh = o->stressHigh;
    stressMax = o->stressMax;
    stressFrac = o->stressFrac;
    stressScale = o->stressScale;
    std::copy(o->travMask, o->travMask + 4, travMask);
    std::copy(o->travMode, o->travMode + 4, travMode);
    std::copy(o->travFunc, o->travFunc + 4, travFunc);
    attached = o->attached;
    statsMode = o->statsMode;
    ownStatsId = o->ownStatsId;
    statsId = o->statsId;
    statsFrame = o->statsFrame;
    sceneId = o->sceneId;
    eskyId = o->eskyId;
    pwinId = o->pwinId;
    // Data is taken only when this copy's data is not newer than the source's; equal frames still
    // copy, and the per-pipe rule in UpdData still applies.
    if (dataFrame <= o->dataFrame)
        pf_applyUpdate(o, UpdData);
}

// Each code copies just the group of fields it names; unknown codes go to the base class. Copying
// from itself is a no-op.
void pfChannel::pf_applyUpdate(const pfUpdatable *s, int code)
{
    const pfChannel *o = static_cast<const pfChannel *>(s);
    if (o == this)
        return;
    switch (code) {
    case UpdLOD:
        lodScale = o->lodScale;
        std::copy(o->fade, o->fade + 3, fade);
        stressPixLimit = o->stressPixLimit;
        lodStateList = o->lodStateList;
        break;
    case UpdTrav:
        std::copy(o->travFunc, o->travFunc + 4, travFunc);
        std::copy(o->travMode, o->travMode + 4, travMode);
        break;
    case UpdMask:
        // Mask updates carry the APP, CULL and DRAW slots only; slot 0 keeps this copy's value.
        for (int i = 1; i < 4; i++)
            travMask[i] = o->travMask[i];
        break;
    case UpdData:
        // Only the processes serving the channel's pipe keep its data.
        if (_pfCurrentPipe && _pfCurrentPipe->getId() != pipeId)
            break;
        // An empty source never clears existing data here.
        if (o->dataSize == 0 || !o->data)
            break;
        // A new block is made when the size differs or when the current block is the caller's, so
        // a caller's block is never written into. Example: owning 16 bytes, a 16-byte source is
        // copied in place; a 32-byte source frees the old block and allocates 32. If allocation
        // fails dataSize becomes 0 and nothing is copied.
        if (dataSize != o->dataSize || !ownsData) {
            if (ownsData)
                pfStruct::free(data);
            data = pfStruct::malloc(o->dataSize);
            ownsData = 1;
            dataSize = data ? o->dataSize : 0;
        }
        if (data)
            memcpy(data, o->data, dataSize);
        // The frame stamp advances even when the allocation failed, so the same data is not asked
        // for again by pf_copy.
        dataFrame = o->dataFrame;
        break;
    case UpdView:
        viewPos = o->viewPos;
        viewHpr = o->viewHpr;
        viewMat = o->viewMat;
        offsetViewMat = o->offsetViewMat;
        lineOfSight = o->lineOfSight;
        viewFrust->copy(o->viewFrust);
        // The transformed cull volume is copied only while the source has one enabled; otherwise
        // the old contents stay, unused.
        if (o->flags & FlagCullVol)
            viewCullVol->copy(o->viewCullVol);
        break;
    case UpdFrust:
        flags = o->flags;
        frustLODFactor = o->frustLODFactor;
        frustScaleWeight = o->frustScaleWeight;
        hFov = o->hFov;
        vFov = o->vFov;
        autoAspect = o->autoAspect;
        nearPixDist = o->nearPixDist;
        baseFrust->copy(o->baseFrust);
        viewFrust->copy(o->viewFrust);
        break;
    case UpdViewport:
        vpLeft = o->vpLeft;
        vpRight = o->vpRight;
        vpBottom = o->vpBottom;
        vpTop = o->vpTop;
        vpWidth = o->vpWidth;
        vpHeight = o->vpHeight;
        break;
    case UpdShare:
        shareMask = o->shareMask;
        break;
    case UpdScene:
        sceneId = o->sceneId;
        break;
    case UpdAttach:
        attached = o->attached;
        break;
    case UpdStress:
        stressSet = o->stressSet;
        stress = o->stress;
        lodMult = o->lodMult;
        stressMult = o->stressMult;
        nearPixDistSq = o->nearPixDistSq;
        load = o->load;
        stressFrame = o->stressFrame;
        break;
    case UpdStats:
        // Statistics drawing requests, like data, reach only the processes serving this channel's
        // pipe.
        if (_pfCurrentPipe && _pfCurrentPipe->getId() != pipeId)
            break;
        lastAppFrame = o->lastAppFrame;
        statsFrame = o->statsFrame;
        drawnStatsId = o->drawnStatsId;
        break;
    case UpdESky:
        eskyId = o->eskyId;
        break;
    case UpdFilter:
        stressLow = o->stressLow;
        stressHigh = o->stressHigh;
        stressScale = o->stressScale;
        stressFrac = o->stressFrac;
        stressMax = o->stressMax;
        break;
    // Taking a new own statistics id also resets the statistics in use back to the own ones.
    case UpdOwnStats:
        ownStatsId = o->ownStatsId;
        statsId = ownStatsId;
        break;
    case UpdStatsMode:
        statsMode = o->statsMode;
        break;
    case UpdPipe:
        pipeId = o->pipeId;
        break;
    case UpdOffsets:
        flags = o->flags;
        offsetPos = o->offsetPos;
        offsetHpr = o->offsetHpr;
        offsetMat = o->offsetMat;
        break;
    case UpdCullVol:
        flags = o->flags;
        cullVol->copy(o->cullVol);
        break;
    case UpdGState:
        gstate = o->gstate;
        gstateTable = o->gstateTable;
        break;
    case UpdPWin:
        pwinId = o->pwinId;
        break;
    default:
        pfUpdatable::pf_applyUpdate(o, code);
    }
}

// ----------------------------------------------------------- pipe, window

pfChannel *pfChannel::copyOf(pfChannel *c) const
{
    // Maps a channel handle to the current buffer's copy; without a current buffer the handle is
    // returned as it is, and null stays null.
    if (!c)
        return nullptr;
    pfUpdatable *u = _pfCurrentBuffer ? _pfCurrentBuffer->pf_indexUpdatable(c) : c;
    return static_cast<pfChannel *>(u);
}

// Does nothing unless this channel's share mask has the bit; otherwise calls fn for every non-null
// attached member other than this one. Callers apply the change to themselves separately.
template <class F>
void pfChannel::forShared(unsigned bit, F fn)
{
    if (!(shareMask & bit))
        return;
    for (int i = 0; i < attached.count; i++) {
        pfChannel *o = attached.get(i);
        if (o && o != this)
            fn(o);
    }
}

void pfChannel::pf_setParentPipe(pfPipe *pipe)
{
    pipeId = pipe ? pipe->getId() : -1;
    pf_addUpdate(UpdPipe);
}

// The channel first leaves its old window. The frustum is rebuilt only when there is a new window,
// since the automatic aspect and pixel distances need one.
void pfChannel::pf_setPWin(pfPipeWindow *pw)
{
    if (pfPipeWindow *old = nb_getPWin())
        old->pf_dropChan(this);
    pwinId = pw ? pw->getId() : -1;
    if (pw)
        pf_calcFrust();
    pf_addUpdate(UpdPWin);
}

namespace {
// Looks in the application buffer first and falls back to the current buffer; ownById below
// searches in the opposite order.
pfUpdatable *byId(int id)
{
    if (id < 0)
        return nullptr;
    pfUpdatable *u = _pfAppBuffer ? _pfAppBuffer->pf_getCopy(id) : nullptr;
    if (!u && _pfCurrentBuffer)
        u = _pfCurrentBuffer->pf_getCopy(id);
    return u;
}

// The calling process's own copy, which the drawing side works on.
pfUpdatable *ownById(int id)
{
    if (id < 0)
        return nullptr;
    pfUpdatable *u = _pfCurrentBuffer ? _pfCurrentBuffer->pf_getCopy(id) : nullptr;
    if (!u && _pfAppBuffer)
        u = _pfAppBuffer->pf_getCopy(id);
    return u;
}
} // namespace

pfPipe *pfChannel::nb_getPipe(void) const
{
    return static_cast<pfPipe *>(byId(pipeId));
}

pfPipeWindow *pfChannel::nb_getPWin(void) const
{
    return static_cast<pfPipeWindow *>(byId(pwinId));
}

// -1 when the channel has no window; otherwise the result of searching the window's channel list.
int pfChannel::nb_getPWinIndex(void) const
{
    pfPipeWindow *pw = nb_getPWin();
    return pw ? pw->chans.search(const_cast<pfChannel *>(this)) : -1;
}

// --------------------------------------------------------------------- view

void pfChannel::nb_setView(const pfVec3 &xyz, const pfVec3 &hpr)
{
    // Tiny components are flushed before the matrix is built from position and angles. Shared
    // members take the same view, and each rebuilds its own offset view, keeping its own offsets.
    viewPos = xyz;
    viewHpr = hpr;
    smallVec(viewPos);
    smallVec(viewHpr);
    _pfCoord c;
    c.xyz = viewPos;
    c.hpr = viewHpr;
    pfMakeCoordMat(viewMat, c);
    pf_calcView();
    forShared(PFCHAN_VIEW, [&](pfChannel *o) {
        o->viewPos = viewPos;
        o->viewHpr = viewHpr;
        o->viewMat = viewMat;
        o->pf_calcView();
    });
}

void pfChannel::nb_getView(pfVec3 &xyz, pfVec3 &hpr) const
{
    xyz = viewPos;
    hpr = viewHpr;
}

// A component-wise sum, not a composed transform: a heading of 30 with an offset heading of 10
// gives 40.
void pfChannel::pf_getOffsetView(pfVec3 &xyz, pfVec3 &hpr) const
{
    for (int i = 0; i < 3; i++) {
        xyz[i] = viewPos[i] + offsetPos[i];
        hpr[i] = viewHpr[i] + offsetHpr[i];
    }
}

// Each entry is flushed, then position and angles are read back from the matrix, so nb_getView
// agrees with the matrix that was set.
void pfChannel::nb_setViewMat(const pfMatrix &m)
{
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            viewMat[r][c] = small0(m[r][c]);
    pf_calcView();
    _pfCoord co;
    pfGetOrthoMatCoord(viewMat, co);
    viewPos = co.xyz;
    viewHpr = co.hpr;
    forShared(PFCHAN_VIEW, [&](pfChannel *o) {
        o->viewPos = viewPos;
        o->viewHpr = viewHpr;
        o->viewMat = viewMat;
        o->pf_calcView();
    });
}

// The offsets flag is set when any component is non-zero; with all zeros pf_calcView uses the view
// matrix alone and offsetMat is ignored.
void pfChannel::nb_setViewOffsets(const pfVec3 &xyz, const pfVec3 &hpr)
{
    bool any = false;
    for (int i = 0; i < 3; i++)
        any = any || xyz[i] != 0.0f || hpr[i] != 0.0f;
    if (any)
        flags |= FlagOffsets;
    else
        flags &= ~FlagOffsets;
    offsetPos = xyz;
    offsetHpr = hpr;
    smallVec(offsetPos);
    smallVec(offsetHpr);
    // The offset matrix is the rotation from the offset angles with the offset position written
    // into its translation row.
    offsetMat.makeEuler(offsetHpr[0], offsetHpr[1], offsetHpr[2]);
    offsetMat[3][0] = offsetPos[0];
    offsetMat[3][1] = offsetPos[1];
    offsetMat[3][2] = offsetPos[2];
    pf_calcView();
    pf_addUpdate(UpdOffsets);
    forShared(PFCHAN_VIEW_OFFSETS, [&](pfChannel *o) {
        o->offsetPos = offsetPos;
        o->offsetHpr = offsetHpr;
        // Shared members take only the offsets bit and keep all their other flags.
        o->flags = (o->flags & ~FlagOffsets) | (flags & FlagOffsets);
        o->offsetMat = offsetMat;
        o->pf_calcView();
        o->pf_addUpdate(UpdOffsets);
    });
}

void pfChannel::nb_getViewOffsets(pfVec3 &xyz, pfVec3 &hpr) const
{
    xyz = offsetPos;
    hpr = offsetHpr;
}

// Callers must set viewMat, offsetMat and the flags first. The result feeds the line of sight, the
// view frustum, the transformed cull volume and, through UpdView, every buffer copy.
void pfChannel::pf_calcView(void)
{
    if (flags & FlagOffsets) {
        // preMult puts the offset before the view, so the offset is applied in the eye's own
        // frame.
        offsetViewMat = viewMat;
        offsetViewMat.preMult(offsetMat);
    } else {
        offsetViewMat = viewMat;
    }
    // The line of sight is the matrix's second row, matching the initial (0, 1, 0).
    lineOfSight.set(offsetViewMat[1][0], offsetViewMat[1][1], offsetViewMat[1][2]);
    viewFrust->orthoXform(baseFrust, offsetViewMat);
    if (flags & FlagCullVol)
        viewCullVol->orthoXform(cullVol, offsetViewMat);
    pf_addUpdate(UpdView);
}

// ------------------------------------------------------------------ frustum

void pfChannel::setFOVLocal(float h, float v)
{
    // An unchanged pair returns at once, which pf_attach gets round by first storing -2. Both
    // angles valid gives a symmetric perspective from the near distance with no automatic aspect;
    // only one valid gives a simple frustum and lets the other dimension follow the window (2 for
    // horizontal given, 1 for vertical given).
    if (h == hFov && v == vFov)
        return;
    hFov = h;
    vFov = v;
    bool hv = validFov(h), vv = validFov(v);
    if (hv && vv) {
        float n = baseFrust->nearDist;
        // Example: near 1 and h 90 give th = 1 · tan 45 = 1, a frustum from -1 to 1 horizontally.
        float th = n * pfTan(h * 0.5f), tv = n * pfTan(v * 0.5f);
        baseFrust->makePersp(-th, th, -tv, tv);
        autoAspect = 0;
    } else if (hv) {
        baseFrust->makeSimple(h);
        autoAspect = 2;
    } else if (vv) {
        baseFrust->makeSimple(v);
        autoAspect = 1;
    } else {
        // Neither angle valid falls back to a vertical 45; hFov keeps the invalid value that was
        // given.
        vFov = 45.0f;
        baseFrust->makeSimple(45.0f);
        autoAspect = 1;
    }
    pf_calcFrust();
}

void pfChannel::pf_setFOV(float h, float v)
{
    setFOVLocal(h, v);
}

// The change runs through each member's own setFOVLocal, so every member makes its own
// early-return and aspect decisions.
void pfChannel::nb_setFOV(float h, float v)
{
    pf_setFOV(h, v);
    forShared(PFCHAN_FOV, [&](pfChannel *o) { o->pf_setFOV(h, v); });
}

// Reads the view frustum, not the stored request, so after setFOV(45, -1) the vertical value is
// the one the frustum derived.
void pfChannel::getFOV(float *h, float *v) const
{
    if (h)
        *h = viewFrust->hFov;
    if (v)
        *v = viewFrust->vFov;
}

// Explicit frustums turn the automatic aspect off for this channel and every sharing member.
void pfChannel::nb_makePersp(float l, float r, float b, float t)
{
    auto one = [&](pfChannel *c) {
        c->baseFrust->makePersp(l, r, b, t);
        c->autoAspect = 0;
        c->pf_calcFrust();
    };
    one(this);
    forShared(PFCHAN_FOV, one);
}

void pfChannel::nb_makeOrtho(float l, float r, float b, float t)
{
    auto one = [&](pfChannel *c) {
        c->baseFrust->makeOrtho(l, r, b, t);
        c->autoAspect = 0;
        c->pf_calcFrust();
    };
    one(this);
    forShared(PFCHAN_FOV, one);
}

void pfChannel::nb_makeSimple(float fov)
{
    auto one = [&](pfChannel *c) {
        // Both stored angles become fov, but the automatic aspect mode is left as it was.
        c->hFov = c->vFov = fov;
        c->baseFrust->makeSimple(fov);
        c->pf_calcFrust();
    };
    one(this);
    forShared(PFCHAN_FOV, one);
}

// Only the view frustum is rebuilt: the window-driven aspect is not reapplied here, and stays
// until the next pf_calcFrust.
void pfChannel::nb_setAspect(int which, float ratio)
{
    auto one = [&](pfChannel *c) {
        c->baseFrust->setAspect(which, ratio);
        c->pf_calcViewFrust();
    };
    one(this);
    forShared(PFCHAN_FOV, one);
}

float pfChannel::getAspect(void) const
{
    return viewFrust->aspect;
}

// Skipped when the mode is unchanged; otherwise pf_calcFrust reapplies the window's aspect under
// the new mode.
void pfChannel::nb_setAutoAspect(int which)
{
    auto one = [&](pfChannel *c) {
        if (which == c->autoAspect)
            return;
        c->autoAspect = which;
        c->pf_calcFrust();
    };
    one(this);
    forShared(PFCHAN_FOV, one);
}

// Unchanged distances skip the rebuild, member by member.
void pfChannel::nb_setNearFar(float n, float f)
{
    auto one = [&](pfChannel *c) {
        if (c->baseFrust->nearDist == n && c->baseFrust->farDist == f)
            return;
        c->baseFrust->setNearFar(n, f);
        c->pf_calcFrust();
    };
    one(this);
    forShared(PFCHAN_NEARFAR, one);
}

void pfChannel::getNearFar(float *n, float *f) const
{
    if (n)
        *n = viewFrust->nearDist;
    if (f)
        *f = viewFrust->farDist;
}

void pfChannel::getNear(pfVec3 &ll, pfVec3 &lr, pfVec3 &ul, pfVec3 &ur) const
{
    viewFrust->getNear(ll, lr, ul, ur);
}

void pfChannel::getFar(pfVec3 &ll, pfVec3 &lr, pfVec3 &ul, pfVec3 &ur) const
{
    viewFrust->getFar(ll, lr, ul, ur);
}

int pfChannel::getEye(pfVec3 &eye) const
{
    return viewFrust->getEye(eye);
}

int pfChannel::getFrustType(void) const
{
    return viewFrust->frustType;
}

// Copies the view frustum, already in world space, into the caller's polytope; a null destination
// is ignored.
void pfChannel::getPtope(pfPolytope *dst) const
{
    if (dst)
        dst->copy(viewFrust);
}

void pfChannel::getBaseFrust(pfFrustum *dst) const
{
    if (dst)
        dst->copy(baseFrust);
}

// Overwrites only the view frustum; the next pf_calcView rebuilds it from the base frustum. A null
// frustum still queues UpdFrust.
void pfChannel::nb_orthoXform(const pfFrustum *fr, const pfMatrix &m)
{
    if (fr)
        viewFrust->orthoXform(fr, m);
    pf_addUpdate(UpdFrust);
}

// With a volume, it is copied, the flag set and the view rebuilt to derive the world-space copy.
// With null only the flag is cleared; the old volumes stay but are no longer read.
void pfChannel::nb_setCullVol(const pfPolytope *vol)
{
    auto one = [&](pfChannel *c) {
        if (vol) {
            c->cullVol->copy(vol);
            c->flags |= FlagCullVol;
            c->pf_calcView();
        } else {
            c->flags &= ~FlagCullVol;
        }
        c->pf_addUpdate(UpdCullVol);
    };
    one(this);
    forShared(PFCHAN_CULL_VOLUME, one);
}

void pfChannel::getCullVol(pfPolytope *dst) const
{
    if (dst)
        dst->copy(cullVol);
}

// Tests against the cull volume while one is set, otherwise against the view frustum; the sphere,
// box and cylinder overloads follow the same rule.
int pfChannel::nb_contains(const pfVec3 &p) const
{
    return (flags & FlagCullVol) ? viewCullVol->contains(p) : viewFrust->contains(p);
}

int pfChannel::nb_contains(const _pfSphere *s) const
{
    return (flags & FlagCullVol) ? viewCullVol->contains(s) : viewFrust->contains(s);
}

int pfChannel::nb_contains(const _pfBox *b) const
{
    return (flags & FlagCullVol) ? viewCullVol->contains(b) : viewFrust->contains(b);
}

int pfChannel::nb_contains(const _pfCylinder *c) const
{
    return (flags & FlagCullVol) ? viewCullVol->contains(c) : viewFrust->contains(c);
}

void pfChannel::apply(void) const
{
    viewFrust->apply();
}

// ----------------------------------------------------------------- viewport

void pfChannel::nb_setViewport(float l, float r, float b, float t)
{
    // Fractions of the window. An empty or inverted rectangle is rejected before any channel
    // changes; (0, 0.5, 0, 1) gives width 0.5 and height 1.
    if (l >= r || b >= t) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfChanViewport() Bad viewport (%f, %f, %f, %f)", static_cast<double>(l),
                 static_cast<double>(r), static_cast<double>(b), static_cast<double>(t));
        return;
    }
    // Every change of viewport rebuilds the frustum, since the automatic aspect and pixel
    // distances depend on it.
    auto one = [&](pfChannel *c) {
        c->vpLeft = l;
        c->vpRight = r;
        c->vpBottom = b;
        c->vpTop = t;
        c->vpWidth = r - l;
        c->vpHeight = t - b;
        c->pf_calcFrust();
        c->pf_addUpdate(UpdViewport);
    };
    one(this);
    forShared(PFCHAN_VIEWPORT, one);
}

void pfChannel::getViewport(float *l, float *r, float *b, float *t) const
{
    if (l)
        *l = vpLeft;
    if (r)
        *r = vpRight;
    if (b)
        *b = vpBottom;
    if (t)
        *t = vpTop;
}

// Only the window's reported size is used here; the screen fallback of windowSize does not apply.
void pfChannel::nb_getOrigin(int *x, int *y) const
{
    int w = 0, h = 0;
    // Without a window there is nothing to measure: the origin is 0, 0.
    if (pfPipeWindow *pw = nb_getPWin())
        pw->getSize(&w, &h);
    // Truncated: a width of 1279 with vpLeft 0.5 gives 639.
    if (x)
        *x = static_cast<int>(static_cast<float>(w) * vpLeft);
    if (y)
        *y = static_cast<int>(static_cast<float>(h) * vpBottom);
}

void pfChannel::nb_getSize(int *sw, int *sh) const
{
    int w = 0, h = 0;
    if (pfPipeWindow *pw = nb_getPWin())
        pw->getSize(&w, &h);
    // Rounded: 1279 · 0.5 = 639.5, plus 0.5, gives 640, so origin plus size reaches the right
    // edge.
    if (sw)
        *sw = static_cast<int>(static_cast<float>(w) * vpWidth + 0.5f);
    if (sh)
        *sh = static_cast<int>(static_cast<float>(h) * vpHeight + 0.5f);
}

// ---------------------------------------------------------- derived values

void pfChannel::pf_calcFrust(void)
{
    // Aspect first: the view frustum is derived from the base frustum, whose aspect this step may
    // change.
    pf_calcAutoAspect();
    pf_calcViewFrust();
}

// Without a window the base frustum keeps its current aspect.
void pfChannel::pf_calcAutoAspect(void)
{
    if (!nb_getPWin())
        return;
    int w, h;
    windowSize(this, &w, &h);
    // Example: a 1280 × 1024 window with a full-width, half-height viewport gives 1280 / 512 =
    // 2.5, applied to the dimension autoAspect selects.
    float ratio = (static_cast<float>(w) * (vpRight - vpLeft)) / (static_cast<float>(h) * (vpTop - vpBottom));
    baseFrust->setAspect(autoAspect, ratio);
}

// Computes the pixel distance from eye to image plane, a frustum factor from it and the LOD
// multiplier. Non-positive angles give a distance and factor of 1.
pfNearPix _pfCalcNearPix(int w, int h, float fovH, float fovV, float weight, float lodScale)
{
    pfNearPix r;
    if (fovH <= 0.0f || fovV <= 0.0f) {
        r.nearPixDist = 1.0f;
        r.frustFactor = 1.0f;
    } else {
        // Half the width over the tangent of half the angle: w 1000 and fovH 90 give 500 / 1 =
        // 500; the larger of the two axes is kept.
        float a = 0.5f * static_cast<float>(w) / pfTan(fovH * 0.5f);
        float b = 0.5f * static_cast<float>(h) / pfTan(fovV * 0.5f);
        r.nearPixDist = std::max(a, b);
        r.frustFactor = 1236.0773f / r.nearPixDist;
    }
    // The weight blends between 1 and the frustum factor: weight 0 gives k = 1 and lodMult =
    // lodScale², weight 1 uses the factor fully.
    float k = (1.0f - weight) + weight * r.frustFactor;
    r.lodMult = k * k * lodScale * lodScale;
    return r;
}

// frustLODFactor holds k², so this returns k itself.
float pfChannel::pf_getFrustFactor(void) const
{
    return std::sqrt(frustLODFactor);
}

// The view frustum is always rebuilt; the pixel distance, frustum factor and LOD multiplier only
// change while the channel has a window.
void pfChannel::pf_calcViewFrust(void)
{
    viewFrust->orthoXform(baseFrust, offsetViewMat);
    if (nb_getPWin()) {
        // A window that has not reported its size yet is measured as the
        // screen, as the aspect computation does.
        int ww, wh;
        windowSize(this, &ww, &wh);
        // The viewport share of the window, truncated: 1279 · 0.5 gives 639.
        int w = static_cast<int>(static_cast<float>(ww) * vpWidth);
        int h = static_cast<int>(static_cast<float>(wh) * vpHeight);
        pfNearPix np = _pfCalcNearPix(w, h, viewFrust->hFov, viewFrust->vFov, frustScaleWeight, lodScale);
        nearPixDist = np.nearPixDist;
        // Same blend as in _pfCalcNearPix, but without lodScale, which only lodMult carries.
        float k = (1.0f - frustScaleWeight) + frustScaleWeight * np.frustFactor;
        frustLODFactor = k * k;
        lodMult = np.lodMult;
        nearPixDistSq = nearPixDist * nearPixDist;
    }
    pf_addUpdate(UpdFrust);
}

// -------------------------------------------------------- traversal settings

void pfChannel::nb_setTravFunc(int which, pfChanFuncType fn)
{
    // Only APP, CULL and DRAW take callbacks.
    if (which < PFTRAV_APP || which > PFTRAV_DRAW) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfChannel::nb_setTravFunc() Bad traversal type %d", which);
        return;
    }
    // A null callback restores the default for that traversal.
    pfChanFuncType f = fn ? fn : _pfDefaultChanFuncs[which];
    travFunc[which] = f;
    pf_addUpdate(UpdTrav);
    // Indexed by traversal, so each callback is shared under its own share bit.
    static const unsigned bits[4] = {0, PFCHAN_APPFUNC, PFCHAN_CULLFUNC, PFCHAN_DRAWFUNC};
    forShared(bits[which], [&](pfChannel *o) {
        o->travFunc[which] = f;
        o->pf_addUpdate(UpdTrav);
    });
}

pfChanFuncType pfChannel::nb_getTravFunc(int which) const
{
    if (which < PFTRAV_APP || which > PFTRAV_DRAW) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfChannel::nb_getTravFunc() Bad traversal type %d", which);
        return nullptr;
    }
    return travFunc[which];
}

// Modes are not shared with attached channels; only this channel's copies receive them.
void pfChannel::nb_setTravMode(int which, int mode)
{
    if (which < PFTRAV_APP || which > PFTRAV_DRAW) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfChannel::nb_setTravMode() Bad traversal type %d", which);
        return;
    }
    travMode[which] = mode;
    pf_addUpdate(UpdTrav);
}

int pfChannel::nb_getTravMode(int which) const
{
    if (which < PFTRAV_APP || which > PFTRAV_DRAW) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfChannel::nb_setTravMode() Bad traversal type %d", which);
        return -1;
    }
    return travMode[which];
}

// Masks accept the intersection traversal as well, which callbacks and modes do not.
void pfChannel::nb_setTravMask(int which, unsigned int mask)
{
    if (which < PFTRAV_ISECT || which > PFTRAV_DRAW) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfChannel::nb_setTravMask() Bad traversal type %d", which);
        return;
    }
    travMask[which] = mask;
    pf_addUpdate(UpdMask);
}

unsigned int pfChannel::nb_getTravMask(int which) const
{
    if (which < PFTRAV_ISECT || which > PFTRAV_DRAW) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfChannel::nb_getTravMask() Bad traversal type %d", which);
        return 0xffffffffu;
    }
    return travMask[which];
}

namespace {
// The channel as the application knows it.
pfChannel *appView(pfChannel *c)
{
    // Callbacks always receive the application's copy, so user code sees a single handle whatever
    // process calls it; with no such copy, c itself.
    pfUpdatable *a = _pfAppBuffer ? _pfAppBuffer->pf_getCopy(c->getId()) : nullptr;
    return a ? static_cast<pfChannel *>(a) : c;
}
} // namespace

void pfChannel::pf_callAppFunc(void)
{
    // Without a pipe the frame is 0, and with lastAppFrame starting at 0 the callback does not
    // run.
    pfPipe *p = nb_getPipe();
    int frame = p ? p->pf_getFrameCount() : 0;
    // The callback runs at most once per pipe frame, and the frame is recorded whether it ran or
    // not.
    if (lastAppFrame < frame && travFunc[PFTRAV_APP])
        travFunc[PFTRAV_APP](appView(this), data);
    lastAppFrame = frame;
}

void pfChannel::pf_app(void)
{
    // The traverser carries the channel and its APP mask; nothing is traversed when no scene is
    // set.
    pfStackTraverser trav;
    trav.chan = this;
    trav.appMask = travMask[PFTRAV_APP];
    if (auto *scene = static_cast<pfNode *>(nb_getScene())) {
        trav.setRoot(scene);
        scene->nb_app(&trav);
    }
    // A group sharing its scene and APP callback traverses it once.
    if ((shareMask & PFCHAN_SCENE) && (shareMask & PFCHAN_APPFUNC)) {
        // Marking each member with this frame makes their next pf_callAppFunc in the same frame
        // skip the callback.
        pfPipe *p = nb_getPipe();
        int frame = p ? p->pf_getFrameCount() : 0;
        for (int i = 0; i < attached.count; i++)
            if (pfChannel *o = attached.get(i))
                o->lastAppFrame = frame;
    }
}

void pfChannel::pf_callCullFunc(void)
{
    // The geostate table is applied before the cull callback, so user code culls under it.
    if (gstateTable)
        pfGeoState::applyTable(gstateTable);
    if (travFunc[PFTRAV_CULL])
        travFunc[PFTRAV_CULL](appView(this), data);
}

void pfChannel::pf_callDrawFunc(void)
{
    // Set before the callback so draw-side code can find the channel being drawn.
    _pfDrawChannel = this;
    if (travFunc[PFTRAV_DRAW])
        travFunc[PFTRAV_DRAW](appView(this), data);
}

// --------------------------------------------------------------- chan data

void *pfChannel::nb_allocChanData(int size)
{
    // Rounded up to a multiple of 4 (5 becomes 8, 8 stays 8); a negative size gives 0 and no
    // block.
    size_t rounded = static_cast<size_t>((size + 3) & ~3);
    if (size < 0)
        rounded = 0;
    // A block the channel already owns of the same rounded size is reused without clearing; a new
    // one is zero-filled.
    if (rounded != dataSize || !ownsData) {
        if (ownsData)
            pfStruct::free(data);
        data = rounded ? pfStruct::malloc(rounded) : nullptr;
        if (data)
            memset(data, 0, rounded);
        dataSize = data ? rounded : 0;
        ownsData = 1;
    }
    // Only stamped here; the data reaches other copies once nb_passChanData queues UpdData.
    dataFrame = pfGetFrameCount();
    return data;
}

void pfChannel::nb_setChanData(void *d, size_t size)
{
    // The later copies read the block in their own processes, so it must
    // lie in memory every process shares.
    if (d && size > 0 && !plArenaContains(_pfSharedArena, d)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfChanData() Data at 0x%lx is not in the shared arena; the other stages could not read it.",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(d)));
        return;
    }
    // The old owned block is freed unless the same pointer is set again; from now on the caller
    // owns the block.
    if (ownsData && d != data)
        pfStruct::free(data);
    ownsData = 0;
    data = d;
    dataSize = size;
    dataFrame = pfGetFrameCount();
}

void pfChannel::nb_passChanData(void)
{
    // Stamping the frame makes pf_copy accept this data in copies whose own stamp is older.
    dataFrame = pfGetFrameCount();
    pf_addUpdate(UpdData);
}

// ------------------------------------------------- scene, earth/sky, gstate

void pfChannel::nb_setScene(void *scene)
{
    // Each member resolves its own current scene by id before the change.
    auto one = [&](pfChannel *c) {
        pfUpdatable *old = static_cast<pfUpdatable *>(byId(c->sceneId));
        pfUpdatable *s = static_cast<pfUpdatable *>(scene);
        // The new scene is referenced before the old one is released, so setting the same scene
        // again never drops its count to zero in between.
        if (s)
            s->ref();
        if (old)
            old->unref();
        c->sceneId = s ? s->getId() : -1;
        c->pf_addUpdate(UpdScene);
    };
    one(this);
    forShared(PFCHAN_SCENE, one);
}

void *pfChannel::nb_getScene(void) const
{
    return byId(sceneId);
}

void pfChannel::nb_setESky(void *esky)
{
    // The handle is first mapped to the current buffer's copy; only its id is stored.
    pfUpdatable *e = static_cast<pfUpdatable *>(esky);
    if (e && _pfCurrentBuffer)
        e = _pfCurrentBuffer->pf_indexUpdatable(e);
    pf_setESky(e);
}

void pfChannel::pf_setESky(void *esky)
{
    auto one = [&](pfChannel *c) {
        c->eskyId = esky ? static_cast<pfUpdatable *>(esky)->getId() : -1;
        c->pf_addUpdate(UpdESky);
    };
    one(this);
    forShared(PFCHAN_EARTHSKY, one);
}

void *pfChannel::nb_getESky(void) const
{
    return byId(eskyId);
}

void pfChannel::nb_setGState(pfGeoState *gs)
{
    // The geostate pointer is stored without taking a reference.
    auto one = [&](pfChannel *c) {
        c->gstate = gs;
        c->pf_addUpdate(UpdGState);
    };
    one(this);
    forShared(PFCHAN_GSTATE, one);
}

void pfChannel::nb_setGStateTable(pfList *list)
{
    auto one = [&](pfChannel *c) {
        c->gstateTable = list;
        c->pf_addUpdate(UpdGState);
    };
    one(this);
    forShared(PFCHAN_GSTATE, one);
}

// -------------------------------------------------------- level of detail

void pfChannel::setLODAttrLocal(int attr, float v)
{
    // Scale and frustum weight rebuild the frustum so lodMult follows; every attribute, changed or
    // not, queues UpdLOD.
    switch (attr) {
    case PFLOD_SCALE:
        lodScale = v;
        pf_calcViewFrust();
        break;
    case PFLOD_FADE:
        // Fading is only set when the graphics type has bit 0x4; otherwise the fade values stay as
        // they were.
        if (!(_pfGetGfxType() & 0x4))
            break;
        // v 2 gives fade (2, 4, 0.25); zero or negative gives (0, 0, 1), no fading.
        if (v <= 0.0f) {
            fade[0] = fade[1] = 0.0f;
            fade[2] = 1.0f;
        } else {
            fade[0] = v;
            fade[1] = v * v;
            fade[2] = 0.5f / v;
        }
        break;
    case PFLOD_STRESS_PIX_LIMIT:
        // Stored squared with the sign kept: 3 gives 9 and -3 gives -9; the getter returns 3 for
        // both.
        stressPixLimit = v < 0.0f ? -(v * v) : v * v;
        break;
    case PFLOD_FRUST_SCALE:
        frustScaleWeight = v;
        pf_calcViewFrust();
        break;
    }
    pf_addUpdate(UpdLOD);
}

void pfChannel::nb_setLODAttr(int attr, float v)
{
    // Unknown attributes are rejected before any channel, shared or not, changes.
    if (attr < PFLOD_SCALE || attr > PFLOD_FRUST_SCALE) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfChanLODAttr() Bad attribute %ld", static_cast<long>(attr));
        return;
    }
    setLODAttrLocal(attr, v);
    forShared(PFCHAN_LOD, [&](pfChannel *o) { o->setLODAttrLocal(attr, v); });
}

float pfChannel::nb_getLODAttr(int attr) const
{
    switch (attr) {
    case PFLOD_SCALE:
        return lodScale;
    case PFLOD_FADE:
        return fade[0];
    case PFLOD_STRESS_PIX_LIMIT:
        return std::sqrt(std::fabs(stressPixLimit));
    case PFLOD_FRUST_SCALE:
        return frustScaleWeight;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetChanLODAttr() Bad attribute %ld", static_cast<long>(attr));
        return -1.0f;
    }
}

void pfChannel::nb_setLODStateList(pfList *list)
{
    // Not shared with attached channels; only this channel's copies receive it.
    lodStateList = list;
    pf_addUpdate(UpdLOD);
}

pfLODState *pfChannel::pf_getLODState(void) const
{
    // Maps the shared state to the calling buffer's copy.
    return lodState ? static_cast<pfLODState *>(_pfMapToCopy(lodState)) : nullptr;
}

namespace {
// A state's copies in the other buffers follow it through its own codes.
void copyLODState(pfLODState *dst, const pfLODState *src)
{
    // Null or identical source and destination do nothing; the codes then carry the copied
    // contents to the destination's other buffer copies.
    if (!dst || !src || dst == src)
        return;
    dst->pf_copy(src, 0);
    dst->pf_addUpdate(PFLODS_UPD_ATTRS);
    dst->pf_addUpdate(PFLODS_UPD_NAME);
}
} // namespace

void pfChannel::nb_setLODState(const pfLODState *state)
{
    if (!state) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfChanLODState() NULL pfLODState*.");
        return;
    }
    // The contents are copied into the channel's own state; the channel never switches to the
    // caller's object.
    copyLODState(pf_getLODState(), static_cast<const pfLODState *>(_pfMapToCopy(const_cast<pfLODState *>(state))));
    pf_addUpdate(UpdLOD);
}

void pfChannel::nb_getLODState(pfLODState *state) const
{
    if (!state) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetChanLODState() NULL pfLODState*.");
        return;
    }
    // The channel's state is copied into the caller's copy of the object passed.
    copyLODState(static_cast<pfLODState *>(_pfMapToCopy(state)), pf_getLODState());
}

// ----------------------------------------------------------- stress, load

void pfChannel::nb_setStressFilter(float frac, float low, float high, float scale, float max)
{
    // Reversed thresholds are swapped: (0.9, 0.5) becomes low 0.5, high 0.9.
    if (low > high)
        std::swap(low, high);
    auto one = [&](pfChannel *c) {
        c->stressFrac = frac;
        c->stressLow = low;
        c->stressHigh = high;
        c->stressScale = scale;
        c->stressMax = max;
        c->pf_addUpdate(UpdFilter);
    };
    one(this);
    forShared(PFCHAN_STRESS, one);
}

void pfChannel::getStressFilter(float *frac, float *low, float *high, float *scale, float *max) const
{
    if (frac)
        *frac = stressFrac;
    if (low)
        *low = stressLow;
    if (high)
        *high = stressHigh;
    if (scale)
        *scale = stressScale;
    if (max)
        *max = stressMax;
}

void pfChannel::nb_setStress(float s)
{
    // The value is used for the next stress computation in place of the filter step, then still
    // clamped to [1, stressMax].
    stress = s;
    stressSet = 1;
    pf_addUpdate(UpdStress);
}

int pfChannel::pf_historyLength(void) const
{
    pfPipe *p = nb_getPipe();
    float rate = p ? p->pf_getFrameRate() : 0.0f;
    // Three seconds of frames, truncated: 60 Hz gives 180 and 29.97 gives 87, then limited to the
    // array size; no pipe gives 0.
    int n = 3 * static_cast<int>(rate);
    return std::clamp(n, 0, static_cast<int>(PFCHAN_HISTORY));
}

void pfChannel::pf_computeStress(int frame)
{
    // Multiplicative steps: scale 0.1 and stress 2 give 2.2 when load exceeds the high threshold
    // and 1.8 below the low one; between them stress is unchanged.
    if (!stressSet) {
        if (load < stressLow)
            stress -= stressScale * stress;
        else if (load > stressHigh)
            stress += stressScale * stress;
    }
    prevLoad = load;
    if (stress < 1.0f)
        stress = 1.0f;
    else if (stress > stressMax)
        stress = stressMax;
    int n = pf_historyLength();
    if (stressHistory && loadHistory) {
        float maxS = -1.0f, maxL = -1.0f;
        // Slots 2 and up shift by one, slot 1 takes the new values and slot 0 keeps the maxima of
        // the shifted entries. With a length of 2 or less the loop does not run and slot 0 becomes
        // -1.
        for (int i = n - 1; i >= 2; i--) {
            stressHistory[i] = stressHistory[i - 1];
            loadHistory[i] = loadHistory[i - 1];
            maxS = std::max(maxS, stressHistory[i]);
            maxL = std::max(maxL, loadHistory[i]);
        }
        stressHistory[0] = maxS;
        loadHistory[0] = maxL;
        if (n > 1) {
            stressHistory[1] = stress;
            loadHistory[1] = load;
        }
    }
    stressSet = 0;
    stressFrame = frame;
}

void pfChannel::pf_computeLODMult(int frame)
{
    pf_computeStress(frame);
    // Stress multiplies squared LOD distances, hence the square.
    stressMult = stress * stress;
    pf_addUpdate(UpdStress);
    // Without LOD sharing each channel keeps its own values.
    if (!(shareMask & PFCHAN_LOD))
        return;
    // Waits until every member has computed stress this frame; only the last to arrive merges.
    for (int i = 0; i < attached.count; i++) {
        pfChannel *o = attached.get(i);
        if (o && o->stressFrame != frame)
            return;
    }
    // The group takes the largest of each value, its own included: lodMult 1 and 4 give 4 to every
    // member.
    float lm = lodMult, sm = stressMult, nd = nearPixDistSq;
    for (int i = 0; i < attached.count; i++)
        if (pfChannel *o = attached.get(i)) {
            lm = std::max(lm, o->lodMult);
            sm = std::max(sm, o->stressMult);
            nd = std::max(nd, o->nearPixDistSq);
        }
    lodMult = lm;
    stressMult = sm;
    nearPixDistSq = nd;
    for (int i = 0; i < attached.count; i++)
        if (pfChannel *o = attached.get(i)) {
            o->lodMult = lm;
            o->stressMult = sm;
            o->nearPixDistSq = nd;
            o->pf_addUpdate(UpdStress);
        }
}

void pfChannel::pf_computeLoad(double drawTime)
{
    // A zero or negative fraction turns load measurement off.
    if (stressFrac <= 0.0f) {
        load = 0.0f;
        return;
    }
    pfPipe *p = nb_getPipe();
    float rate = p ? p->pf_getFrameRate() : 0.0f;
    // Draw time as a share of the frame time the fraction allows: 60 Hz, fraction 1 and 0.012 s
    // give 0.72.
    load = static_cast<float>(rate / stressFrac * drawTime);
}

// ------------------------------------------------------------------ sharing

void pfChannel::recomputeLocked(void)
{
    if (pfPipe *p = nb_getPipe())
        p->pf_computeLockedPipes();
}

void pfChannel::nb_setShare(unsigned int mask)
{
    // The mask goes to every attached member directly, not through forShared, so no bit is needed
    // to share the mask itself.
    unsigned old = shareMask;
    shareMask = mask;
    pf_addUpdate(UpdShare);
    for (int i = 0; i < attached.count; i++)
        if (pfChannel *o = attached.get(i)) {
            o->shareMask = mask;
            o->pf_addUpdate(UpdShare);
        }
    // The pipe locking is recomputed only when a buffer-swap bit changed.
    if ((old ^ mask) & (PFCHAN_SWAPBUFFERS | PFCHAN_SWAPBUFFERS_HW)) {
        recomputeLocked();
        for (int i = 0; i < attached.count; i++)
            if (pfChannel *o = attached.get(i))
                o->recomputeLocked();
    }
}

int pfChannel::nb_attach(pfChannel *other)
{
    // Both attach and detach map the handle to the current buffer's copy first.
    return pf_attach(copyOf(other));
}

int pfChannel::nb_detach(pfChannel *other)
{
    return pf_detach(copyOf(other));
}

int pfChannel::pf_attach(pfChannel *b)
{
    // -1 for null or self; 1 once the channels are joined.
    if (!b || b == this)
        return -1;
    // The joiners are b and b's whole group, except this channel when it is already a member
    // there.
    pfChannelList joining(4);
    for (int i = 0; i < b->attached.count; i++)
        if (pfChannel *c = b->attached.get(i))
            if (c != this)
                joining.append(c);
    joining.append(b);
    for (int i = 0; i < joining.count; i++) {
        pfChannel *c = joining.get(i);
        // Zeroing the joiner's mask first makes the setter calls below skip forShared, so they
        // change the joiner only and not its old partners.
        c->shareMask = 0;
        for (unsigned bit = 1; bit; bit <<= 1) {
            if (!(shareMask & bit))
                continue;
            switch (bit) {
            case PFCHAN_FOV:
                c->hFov = c->vFov = -2.0f; // never equal: the angles are applied
                c->nb_setFOV(hFov, vFov);
                break;
            case PFCHAN_VIEW:
                c->nb_setViewMat(viewMat);
                break;
            case PFCHAN_NEARFAR:
                c->nb_setNearFar(baseFrust->nearDist, baseFrust->farDist);
                break;
            case PFCHAN_SCENE:
                c->nb_setScene(nb_getScene());
                break;
            case PFCHAN_STRESS:
                c->nb_setStressFilter(stressFrac, stressLow, stressHigh, stressScale, stressMax);
                break;
            case PFCHAN_EARTHSKY:
                c->pf_setESky(nb_getESky());
                break;
            case PFCHAN_VIEW_OFFSETS:
                c->nb_setViewOffsets(offsetPos, offsetHpr);
                break;
            case PFCHAN_STATS_DRAWMODE:
                c->nb_setStatsMode(1, static_cast<unsigned>(statsMode));
                break;
            case PFCHAN_APPFUNC:
                c->nb_setTravFunc(PFTRAV_APP, travFunc[PFTRAV_APP]);
                break;
            case PFCHAN_CULLFUNC:
                c->nb_setTravFunc(PFTRAV_CULL, travFunc[PFTRAV_CULL]);
                break;
            case PFCHAN_DRAWFUNC:
                c->nb_setTravFunc(PFTRAV_DRAW, travFunc[PFTRAV_DRAW]);
                break;
            case PFCHAN_VIEWPORT:
                c->nb_setViewport(vpLeft, vpRight, vpBottom, vpTop);
                break;
            case PFCHAN_CULL_VOLUME:
                c->nb_setCullVol((flags & FlagCullVol) ? cullVol : nullptr);
                break;
            case PFCHAN_GSTATE:
                c->nb_setGState(gstate);
                c->nb_setGStateTable(gstateTable);
                break;
            default:
                break;
            }
        }
        // The joiner takes this channel's mask after its attributes are aligned; this channel's
        // settings win over the joiner's.
        c->shareMask = shareMask;
        c->pf_addUpdate(UpdShare);
    }
    // Added without duplicates; relinkGroup then gives every member the complete list.
    for (int i = 0; i < joining.count; i++) {
        pfChannel *c = joining.get(i);
        if (c != this && attached.search(c) < 0)
            attached.append(c);
    }
    // Both the locking recompute and UpdAttach run again inside relinkGroup for each member.
    recomputeLocked();
    pf_addUpdate(UpdAttach);
    relinkGroup();
    return 1;
}

// Every member lists all the others.
void pfChannel::relinkGroup(void)
{
    for (int i = 0; i < attached.count; i++) {
        pfChannel *d = attached.get(i);
        if (!d)
            continue;
        // Each member takes this list minus itself plus this channel: with A listing [B, C], B
        // ends with [C, A].
        d->attached = attached;
        d->attached.remove(d);
        d->attached.append(this);
        d->recomputeLocked();
        d->pf_addUpdate(UpdAttach);
    }
}

int pfChannel::pf_detach(pfChannel *b)
{
    // 0 when b is null, this channel, or not in the group; the group is left as it was.
    if (!b || b == this || attached.search(b) < 0)
        return 0;
    attached.remove(b);
    recomputeLocked();
    pf_addUpdate(UpdAttach);
    // The remaining members are relisted from this channel's list, and each is taken off b's list.
    for (int i = 0; i < attached.count; i++) {
        pfChannel *d = attached.get(i);
        if (!d)
            continue;
        d->attached = attached;
        d->attached.remove(d);
        d->attached.append(this);
        d->recomputeLocked();
        d->pf_addUpdate(UpdAttach);
        b->attached.remove(d);
    }
    // After this b lists no channel of the group and stands alone.
    b->attached.remove(this);
    b->recomputeLocked();
    b->pf_addUpdate(UpdAttach);
    return 1;
}

// --------------------------------------------------------------- sort bins

enum { SortBlockInts = 64 };

void pfChannel::pf_initSortBins(void)
{
    // Four bins, each with a 64-int block of kind, tokens and -1 and an order of -1, which leaves
    // it out of drawing.
    binSorts = new pfVoidList(4);
    binOrders = new pfIntList(4);
    binDrawOrder = new pfIntList(4);
    for (int i = 0; i < 4; i++) {
        int *blk = shared<int>(SortBlockInts);
        if (blk) {
            std::fill(blk, blk + SortBlockInts, -1);
        }
        binSorts->insert(binSorts->count, blk);
        binOrders->insert(binOrders->count, -1);
    }
    // Bin 0 sorts by these state tokens at order 0 and bin 1 uses kind 3 at order 1; bins 2 and 3
    // have blocks but stay undrawn until given an order.
    static const int stateTokens[] = {PFSORT_STATE_BGN, 1, 8, PFSORT_STATE_END, -1};
    nb_setBinSort(0, 1, stateTokens);
    (*binOrders).array[0] = 0;
    nb_setBinSort(1, 3, nullptr);
    (*binOrders).array[1] = 1;
    // The orders are written directly, so the draw order is built here as [0, 1] instead of
    // through nb_setBinOrder.
    binDrawOrder->insert(binDrawOrder->count, 0);
    binDrawOrder->insert(binDrawOrder->count, 1);
}

int pfChannel::nb_setBinSort(int bin, int kind, const int *tokens)
{
    if (bin < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfChanBinSort() Bad bin %d", bin);
        return -1;
    }
    // Tokens count only for kind 1, up to 62: block slot 0 holds the kind, slots 1 to 62 the
    // tokens and slot 63 the closing -1.
    int n = 0;
    if (kind == 1 && tokens)
        while (tokens[n] != -1) {
            // Kind, tokens and the closing -1 share 64 ints.
            if (n + 2 >= SortBlockInts) {
                pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfChanBinSort() More than %d sort tokens for bin %d",
                         SortBlockInts - 2, bin);
                return -1;
            }
            n++;
        }
    // Both lists grow together up to the bin, new slots having no block and order -1.
    while (binSorts->count <= bin) {
        binSorts->insert(binSorts->count, nullptr);
        binOrders->insert(binOrders->count, -1);
    }
    // A block is allocated on first use and prefilled with -1; an allocation failure returns -1
    // with the lists already grown.
    int *blk = static_cast<int *>(binSorts->array[bin]);
    if (!blk) {
        blk = shared<int>(SortBlockInts);
        if (!blk)
            return -1;
        std::fill(blk, blk + SortBlockInts, -1);
        binSorts->array[bin] = blk;
    }
    // Any kind other than 1 stores no tokens, just the kind followed by -1.
    blk[0] = kind;
    int k = 1;
    if (kind == 1 && tokens)
        for (int i = 0; i < n; i++)
            blk[k++] = tokens[i];
    blk[k] = -1;
    return 0;
}

int pfChannel::nb_getBinSort(int bin, int *tokens) const
{
    // -99 marks a bin that is negative, beyond the list, or without a block; otherwise the kind is
    // returned.
    if (bin < 0 || bin >= binSorts->count || !binSorts->array[bin])
        return -99;
    const int *blk = static_cast<const int *>(binSorts->array[bin]);
    if (tokens) {
        int k = 1;
        while (k < SortBlockInts && blk[k] != -1) {
            tokens[k] = blk[k];
            k++;
        }
        tokens[k < SortBlockInts ? k : SortBlockInts - 1] = -1;
    }
    return blk[0];
}

void pfChannel::nb_setBinOrder(int bin, int order)
{
    // Negative bins are ignored; both lists grow as in nb_setBinSort.
    if (bin < 0)
        return;
    while (binOrders->count <= bin) {
        binSorts->insert(binSorts->count, nullptr);
        binOrders->insert(binOrders->count, -1);
    }
    binOrders->array[bin] = order;
    // A bin already in the draw order moves: listed twice, it would be
    // recorded and drawn twice.
    binDrawOrder->remove(bin);
    // A negative order leaves the bin out of the draw order.
    if (order < 0)
        return;
    // Inserted before the first bin with a larger order, after any equal ones: with [0 (0), 1
    // (1)], bin 2 at order 1 goes last and at order 0 between them.
    int at = binDrawOrder->count;
    for (int i = 0; i < binDrawOrder->count; i++)
        if (binOrders->array[binDrawOrder->array[i]] > order) {
            at = i;
            break;
        }
    binDrawOrder->insert(at, bin);
}

int pfChannel::nb_getBinOrder(int bin) const
{
    // 0 for a bin outside the list, although listed bins start at -1.
    return (bin >= 0 && bin < binOrders->count) ? binOrders->array[bin] : 0;
}

// ------------------------------------------------------------------ drawing

void pfChannel::pf_applyView(void)
{
    // The drawing process's own window copy is measured; a missing window or a negative size falls
    // back to the screen, while a reported zero is kept.
    int w = -1, h = -1;
    if (pfPipeWindow *pw = static_cast<pfPipeWindow *>(ownById(pwinId)))
        pw->getSize(&w, &h);
    if (w < 0 || h < 0) {
        pfPipe *p = nb_getPipe();
        int scr = p ? p->getScreen() : -1;
        pfGetScreenSize(scr < 0 ? 0 : scr, &w, &h);
    }
    // Rounds to the nearest pixel and passes the result through 16 bits, so values outside that
    // range wrap.
    auto px = [](float v) { return static_cast<int>(static_cast<int16_t>(static_cast<int>(v + 0.5f))); };
    int x = px(vpLeft * static_cast<float>(w));
    int y = px(vpBottom * static_cast<float>(h));
    int vw = px(vpWidth * static_cast<float>(w));
    int vh = px(vpHeight * static_cast<float>(h));
    // The scissor matches the viewport, so the clear below touches only this channel's rectangle.
    glScissor(x, y, vw, vh);
    glViewport(x, y, vw, vh);
    // The base frustum is the projection: the view transform goes into the model-view matrix
    // below.
    baseFrust->apply();
    // Only the default draw callback gets the automatic clear; a user callback clears for itself.
    if (travFunc[PFTRAV_DRAW] == _pfDefaultChanFuncs[PFTRAV_DRAW])
        nb_clear();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // A fixed rotation comes first, then the inverse of the offset view, so the world is drawn as
    // seen from the eye.
    pfRotate(0, -90.0f);
    pfMatrix inv;
    pfInvertOrthoNMat(inv, offsetViewMat);
    pfMultMatrix(inv);
    // The channel's geostate is loaded after the matrices are set.
    if (gstate)
        gstate->load();
    pfViewMat(offsetViewMat);
    pfNearPixDist(nearPixDist);
}

void (*_pfEarthSkyClearHook)(void *esky, pfChannel *chan);

void pfChannel::nb_clear(void)
{
    // Counted even when the earth/sky hook does the clearing.
    clearCount++;
    void *esky = nb_getESky();
    // With an earth/sky and a hook installed, the hook gets the drawing process's own copy of it
    // and does the whole clear.
    if (esky && _pfEarthSkyClearHook) {
        _pfEarthSkyClearHook(ownById(eskyId), this);
        return;
    }
    pfVec4 black(0, 0, 0, 1);
    pfClear(3, &black);
}

int pfChannel::pf_addLSource(void *lsource, pfLight *light, const pfMatrix *xform, int projected)
{
    int frame = pfGetFrameCount();
    // The first call in each frame empties the light source list; the matrices stay allocated for
    // reuse.
    if (frame != lsourceFrame) {
        lsourceFrame = frame;
        lsources->setNum(0);
    }
    if (light) {
        // The lights table is full: warns and returns -1 without adding anything.
        if (*lightsOn >= PFCHAN_MAX_LIGHTS) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "Too many lights: %d > %d", *lightsOn + 1,
                     static_cast<int>(PFCHAN_MAX_LIGHTS));
            return -1;
        }
        int i = *lightsOn;
        // Slots get their pfLight lazily in the shared arena and keep it across frames; each call
        // copies the given light into the next slot and switches it on.
        if (!lights[i]) {
            lights[i] = new (_pfSharedArena) pfLight;
            if (lights[i])
                lights[i]->ref();
        }
        if (!lights[i])
            return -1;
        lights[i]->copy(light);
        lights[i]->on();
        (*lightsOn)++;
    }
    // Projected sources store the inverse of their transform at the same index as the source,
    // growing the matrix list only when needed.
    if (projected && xform) {
        flags |= FlagLSources;
        int at = lsources->count;
        while (lsourceMats->count <= at)
            lsourceMats->insert(lsourceMats->count, pfStruct::malloc(sizeof(pfMatrix)));
        if (auto *m = static_cast<pfMatrix *>(lsourceMats->array[at]))
            pfInvertOrthoNMat(*m, *xform);
        lsources->insert(at, lsource);
    }
    // The index of the last light switched on; -1 when no light is on.
    return *lightsOn - 1;
}

const pfMatrix *pfChannel::pf_getLSourceMat(int i) const
{
    return (i >= 0 && i < lsources->count && i < lsourceMats->count)
               ? static_cast<const pfMatrix *>(lsourceMats->array[i])
               : nullptr;
}

void pfChannel::pf_disableLSources(void)
{
    // The count is reset after switching the lights off, so the next frame's pf_addLSource reuses
    // slots from 0.
    for (int i = 0; i < *lightsOn && i < PFCHAN_MAX_LIGHTS; i++)
        if (lights[i])
            lights[i]->off();
    *lightsOn = 0;
}

int pfChannel::nb_setStatsMode(unsigned int mode, unsigned int val)
{
    // Only mode 1 is known; anything else warns and returns 0.
    if (mode != 1) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfChanStatsMode: unknown mode 0x%x.\n", mode);
        return 0;
    }
    // Only the low 24 bits of the value are kept.
    statsMode = static_cast<int32_t>(val & 0xffffff);
    forShared(PFCHAN_STATS_DRAWMODE, [&](pfChannel *o) {
        o->statsMode = statsMode;
        o->pf_addUpdate(UpdStatsMode);
    });
    pf_addUpdate(UpdStatsMode);
    return 1;
}

void pfChannel::nb_drawStats(void)
{
    pf_drawStats(pf_getStats());
}

void pfChannel::pf_drawStats(pfFrameStats *stats)
{
    // Asked for by a forked stage (the framework asks in its draw callback,
    // for the frame being drawn): the request goes on that process's own
    // copy, stamped with the frame it is on. The application's pipe is a
    // frame or more ahead, so its stamp would never meet the frame drawn.
    if (_pfCurrentBuffer && _pfCurrentBuffer != _pfAppBuffer) {
        auto *mine = static_cast<pfChannel *>(ownById(getId()));
        auto *pipe = static_cast<pfPipe *>(ownById(pipeId));
        if (mine && pipe) {
            mine->statsFrame = pipe->pf_getFrameCount();
            mine->drawnStatsId = stats ? stats->getId() : -1;
            return;
        }
    }
    // The application side stamps with its pipe's frame, or the global frame without a pipe, and
    // sends the request to the copies through UpdStats; a forked stage whose own copies are
    // missing also ends here.
    pfPipe *p = nb_getPipe();
    statsFrame = p ? p->pf_getFrameCount() : pfGetFrameCount();
    drawnStatsId = stats ? stats->getId() : -1;
    pf_addUpdate(UpdStats);
}

pfFrameStats *pfChannel::nb_getFStats(void) const
{
    // An object of another type under this id gives null instead of a wrong cast.
    pfUpdatable *u = byId(statsId);
    return (u && u->isOfType(pfFrameStats::getClassType())) ? static_cast<pfFrameStats *>(u) : nullptr;
}

pfFrameStats *pfChannel::pf_getStats(void) const
{
    // The statistics in use and the ones last asked to be drawn are each resolved to the calling
    // process's own copy.
    return _pfOwnCopy<pfFrameStats>(statsId);
}

pfFrameStats *pfChannel::pf_getDrawnStats(void) const
{
    return _pfOwnCopy<pfFrameStats>(drawnStatsId);
}

void pfChannel::pf_updateDrawStats(void)
{
    pfPipe *p = static_cast<pfPipe *>(ownById(pipeId));
    // Without the process's own pipe copy the swap time passed is 0.
    _pfChanStatsUpdateDraw(this, nullptr, p ? p->pf_getSwapTime() : 0.0, drawStart, drawEnd, drawStart, drawEnd);
}

// ------------------------------------------------------------ display lists

namespace {
pfDispList *newList(int words)
{
    // Lists are made in the shared arena, ring or flat by the global ring flag.
    return new (_pfSharedArena) pfDispList(_pfRingFlag ? PFDL_RING : PFDL_FLAT, words);
}
} // namespace

void pfChannel::pf_initDLists(void)
{
    // Runs once; only the scene list is tested for a previous call.
    if (sceneDList)
        return;
    mainDList = newList(256);
    sceneDList = newList(2048);
}

void pfChannel::pf_resetDLists(void)
{
    for (int i = 0; i < binDLists->count; i++)
        if (auto *dl = static_cast<pfDispList *>(binDLists->array[i]))
            dl->reset();
    if (mainDList)
        mainDList->reset();
    if (sceneDList)
        sceneDList->reset();
}

// Negative positions give null. Lists grow with empty slots and a bin's list is made on first use,
// then reset and opened for recording.
pfDispList *pfChannel::pf_openBin(int position)
{
    if (position < 0)
        return nullptr;
    while (binDLists->count <= position)
        binDLists->insert(binDLists->count, nullptr);
    auto *dl = static_cast<pfDispList *>(binDLists->array[position]);
    if (!dl) {
        dl = newList(2048);
        binDLists->array[position] = dl;
    }
    if (dl) {
        dl->reset();
        dl->open();
    }
    return dl;
}

void pfChannel::pf_draw(void)
{
    // Light sources drawn in extra passes play the same lists.
    pf_drawScene();
}

void pfChannel::pf_drawScene(void)
{
    // The scene list plays first, then the bin lists in index order, skipping empty slots.
    if (sceneDList)
        sceneDList->draw();
    for (int i = 0; i < binDLists->count; i++)
        if (auto *dl = static_cast<pfDispList *>(binDLists->array[i]))
            dl->draw();
}

void pfChannel::pf_fillUpstreamBuffer(void)
{
    // Without an upstream record nothing is published.
    if (!upstream)
        return;
    // The statistics record has its own lock.
    if (pfFrameStats *fs = pf_getStats())
        fs->pf_fillUpstreamBuffer(upstream->stats);
    // If the lock cannot be taken the load is not published this frame.
    if (!_pfSetLock(upstream->lock))
        return;
    upstream->load = load;
    upstream->loadFrame = pfGetFrameCount();
    _pfUnsetLock(upstream->lock);
}

void pfChannel::pf_updateAppStats(void)
{
    // Load comes back from the record only when cull or draw runs in a forked process.
    if (!upstream || !(pfGetMultiprocess() & (PFMP_FORK_CULL | PFMP_FORK_DRAW)))
        return;
    if (!_pfSetLock(upstream->lock))
        return;
    load = upstream->load;
    _pfUnsetLock(upstream->lock);
}
