// A channel: one view of a scene drawn into a rectangle of a pipe window,
// with its frustum, viewport, traversal, level-of-detail, stress and
// sort-bin settings. Its own LOD state and frame statistics are ordinary
// multibuffered objects made beside it; the stages' statistics steps are
// in chanstats.h. pfChanData takes only shared-arena blocks.
#ifndef PF_CHANNEL_H
#define PF_CHANNEL_H

#include "prmath.h"
#include "sorttok.h"
#include "typedlist.h"
#include "updatable.h"

class pfChannel;
class pfFrustum;
class pfPolytope;
class pfPipe;
class pfPipeWindow;
class pfList;
class pfGeoState;
class pfLight;
class pfDispList;
class pfCuller;
class pfLODState;
class pfFrameStats;
class pfHit;
struct pfChanUpBuffer;
struct _pfSegSet;
struct plLock;

typedef void (*pfChanFuncType)(pfChannel *chan, void *data);

// Share bits.
enum {
    PFCHAN_FOV = 0x1,
    PFCHAN_VIEW = 0x2,
    PFCHAN_NEARFAR = 0x4,
    PFCHAN_SCENE = 0x10,
    PFCHAN_STRESS = 0x20,
    PFCHAN_LOD = 0x40,
    PFCHAN_EARTHSKY = 0x80,
    PFCHAN_SWAPBUFFERS = 0x100,
    PFCHAN_VIEW_OFFSETS = 0x200,
    PFCHAN_STATS_DRAWMODE = 0x400,
    PFCHAN_APPFUNC = 0x1000,
    PFCHAN_CULLFUNC = 0x2000,
    PFCHAN_DRAWFUNC = 0x4000,
    PFCHAN_VIEWPORT = 0x8000,
    PFCHAN_SWAPBUFFERS_HW = 0x10000,
    PFCHAN_CULL_VOLUME = 0x20000,
    PFCHAN_GSTATE = 0x40000
};
// LOD attributes.
enum { PFLOD_SCALE = 2, PFLOD_FADE = 3, PFLOD_STRESS_PIX_LIMIT = 4, PFLOD_FRUST_SCALE = 5 };
// Sort tokens.
enum { PFSORT_NO_ORDER = -1 };
enum { PFCHAN_HISTORY = 180, PFCHAN_MAX_LIGHTS = 8 };

// What the draw side sends back to the application: the load, and the
// frame-statistics record the statistics layer fills and takes (with its
// own lock inside).
struct pfChanUpstream {
    plLock *lock;
    float load;
    int32_t loadFrame;
    int32_t statsFrame;
    pfChanUpBuffer *stats;
};

class pfChannel : public pfUpdatable {
public:
    enum {
        UpdLOD = 15,
        UpdTrav = 16,
        UpdMask = 17,
        UpdData = 18,
        UpdView = 19,
        UpdFrust = 20,
        UpdViewport = 21,
        UpdShare = 22,
        UpdScene = 23,
        UpdAttach = 24,
        UpdStress = 25,
        UpdStats = 26,
        UpdESky = 27,
        UpdFilter = 28,
        UpdOwnStats = 29,
        UpdStatsMode = 30,
        UpdPipe = 31,
        UpdOffsets = 32,
        UpdCullVol = 33,
        UpdGState = 34,
        UpdPWin = 35
    };
    enum { FlagOffsets = 0x1, FlagCullVol = 0x2, FlagLSources = 0x4 };

    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    static pfChannel *create(pfPipe *pipe);
    explicit pfChannel(pfPipe *pipe);
    pfChannel(pfBuffer *buf, pfPipe *pipe);
    pfChannel(const pfChannel *src, pfBuffer *buf);
    ~pfChannel() override;

    void pf_copy(const pfUpdatable *src) override;
    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    int pf_updateBufferList(pfBuffer *buf, int add) override;
    int checkDelete(void) override;

    // ---- pipe and window
    void pf_setParentPipe(pfPipe *pipe);
    void pf_setPWin(pfPipeWindow *pw);
    pfPipe *nb_getPipe(void) const;
    pfPipe *getPipe(void) const { return nb_getPipe(); }
    int getPipeId(void) const { return pipeId; }
    pfPipeWindow *nb_getPWin(void) const;
    int nb_getPWinIndex(void) const;

    // ---- view
    void nb_setView(const pfVec3 &xyz, const pfVec3 &hpr);
    void nb_getView(pfVec3 &xyz, pfVec3 &hpr) const;
    void pf_getOffsetView(pfVec3 &xyz, pfVec3 &hpr) const;
    void nb_setViewMat(const pfMatrix &m);
    void getViewMat(pfMatrix &m) const { m = viewMat; }
    void getOffsetViewMat(pfMatrix &m) const { m = offsetViewMat; }
    void nb_setViewOffsets(const pfVec3 &xyz, const pfVec3 &hpr);
    void nb_getViewOffsets(pfVec3 &xyz, pfVec3 &hpr) const;

    // ---- frustum
    void nb_setFOV(float h, float v);
    void pf_setFOV(float h, float v);
    void getFOV(float *h, float *v) const;
    void nb_makePersp(float l, float r, float b, float t);
    void nb_makeOrtho(float l, float r, float b, float t);
    void nb_makeSimple(float fov);
    void nb_setAspect(int which, float ratio);
    float getAspect(void) const;
    void nb_setAutoAspect(int which);
    int getAutoAspect(void) const { return autoAspect; }
    void nb_setNearFar(float n, float f);
    void getNearFar(float *n, float *f) const;
    void getNear(pfVec3 &ll, pfVec3 &lr, pfVec3 &ul, pfVec3 &ur) const;
    void getFar(pfVec3 &ll, pfVec3 &lr, pfVec3 &ul, pfVec3 &ur) const;
    int getEye(pfVec3 &eye) const;
    int getFrustType(void) const;
    void getPtope(pfPolytope *dst) const;
    void getBaseFrust(pfFrustum *dst) const;
    void nb_orthoXform(const pfFrustum *fr, const pfMatrix &m);
    void nb_setCullVol(const pfPolytope *vol);
    void getCullVol(pfPolytope *dst) const;
    int nb_contains(const pfVec3 &p) const;
    int nb_contains(const _pfSphere *s) const;
    int nb_contains(const _pfBox *b) const;
    int nb_contains(const _pfCylinder *c) const;
    void apply(void) const;
    const pfFrustum *getViewFrust(void) const { return viewFrust; }
    const pfFrustum *getBaseFrustPtr(void) const { return baseFrust; }

    // ---- viewport
    void nb_setViewport(float l, float r, float b, float t);
    void getViewport(float *l, float *r, float *b, float *t) const;
    void nb_getOrigin(int *x, int *y) const;
    void nb_getSize(int *w, int *h) const;

    // ---- derived values
    void pf_calcView(void);
    void pf_calcFrust(void);
    void pf_calcAutoAspect(void);
    void pf_calcViewFrust(void);
    float pf_getNearPixDist(void) const { return nearPixDist; }
    float pf_getFrustFactor(void) const;
    float pf_getLODMult(void) const { return lodMult; }
    float pf_getStressMult(void) const { return stressMult; }
    float pf_getNearPixDistSq(void) const { return nearPixDistSq; }
    const pfVec3 &getLineOfSight(void) const { return lineOfSight; }
    uint32_t getFlags(void) const { return flags; }

    // ---- traversal settings
    void nb_setTravFunc(int which, pfChanFuncType fn);
    pfChanFuncType nb_getTravFunc(int which) const;
    void nb_setTravMode(int which, int mode);
    int nb_getTravMode(int which) const;
    void nb_setTravMask(int which, unsigned int mask);
    unsigned int nb_getTravMask(int which) const;
    void pf_callAppFunc(void);
    // The APP traversal of the channel's scene (what the default APP
    // callback does unless the frame layer hooks in).
    void pf_app(void);
    void pf_callCullFunc(void);
    void pf_callDrawFunc(void);

    // ---- channel data
    void *nb_allocChanData(int size);
    void nb_setChanData(void *data, size_t size);
    void nb_passChanData(void);
    void *getChanData(void) const { return data; }
    size_t getChanDataSize(void) const { return dataSize; }

    // ---- scene, earth/sky, geostates
    void nb_setScene(void *scene);
    void *nb_getScene(void) const;
    void nb_setESky(void *esky);
    void pf_setESky(void *esky);
    void *nb_getESky(void) const;
    void nb_setGState(pfGeoState *gs);
    pfGeoState *getGState(void) const { return gstate; }
    void nb_setGStateTable(pfList *list);
    pfList *getGStateTable(void) const { return gstateTable; }

    // ---- level of detail, stress and load
    void nb_setLODAttr(int attr, float val);
    float nb_getLODAttr(int attr) const;
    void nb_setLODStateList(pfList *list);
    pfList *getLODStateList(void) const { return lodStateList; }
    // The channel's own LOD state: set copies the given one into it, get
    // copies it out.
    void nb_setLODState(const pfLODState *state);
    void nb_getLODState(pfLODState *state) const;
    // The calling process's copy of the own LOD state (null when the
    // channel was made without one).
    pfLODState *pf_getLODState(void) const;
    void nb_setStressFilter(float frac, float low, float high, float scale, float max);
    void getStressFilter(float *frac, float *low, float *high, float *scale, float *max) const;
    void nb_setStress(float s);
    float getStress(void) const { return stress; }
    float getLoad(void) const { return load; }
    void pf_computeLODMult(int frame);
    void pf_computeStress(int frame);
    void pf_computeLoad(double drawTime);
    int pf_historyLength(void) const;
    const float *pf_getStressHistory(void) const { return stressHistory; }
    const float *pf_getLoadHistory(void) const { return loadHistory; }

    // ---- sharing
    void nb_setShare(unsigned int mask);
    unsigned int getShare(void) const { return shareMask; }
    int nb_attach(pfChannel *other);
    int nb_detach(pfChannel *other);
    int pf_attach(pfChannel *other);
    int pf_detach(pfChannel *other);
    const pfChannelList &pf_getShareGroup(void) const { return attached; }

    // ---- sort bins
    int nb_setBinSort(int bin, int kind, const int *tokens);
    int nb_getBinSort(int bin, int *tokens) const;
    void nb_setBinOrder(int bin, int order);
    int nb_getBinOrder(int bin) const;
    const pfIntList *pf_getDrawOrder(void) const { return binDrawOrder; }

    // ---- drawing
    void pf_applyView(void);
    void nb_clear(void);
    // A light source met by the cull: its light is turned on in one of the
    // channel's 8 (recorded into the open display list); a projected one
    // keeps the inverse of its matrix. -1 when all 8 are on.
    int pf_addLSource(void *lsource, pfLight *light, const pfMatrix *xform, int projected);
    int pf_getNumLSources(void) const { return lsources->count; }
    const pfMatrix *pf_getLSourceMat(int i) const;
    void pf_disableLSources(void);
    int pf_getLightsOn(void) const { return *lightsOn; }
    int nb_setStatsMode(unsigned int mode, unsigned int val);
    unsigned int getStatsMode(void) const { return static_cast<unsigned int>(statsMode); }
    void nb_drawStats(void);
    // Asks for `stats` (null: none) to be drawn over the channel in the
    // pipe's present frame.
    void pf_drawStats(pfFrameStats *stats);
    // The statistics object: the application's copy when it has one.
    pfFrameStats *nb_getFStats(void) const;
    // The calling process's own copies of the statistics the stages fill
    // and of the statistics the display shows (null when missing there).
    pfFrameStats *pf_getStats(void) const;
    pfFrameStats *pf_getDrawnStats(void) const;
    pfChanUpBuffer *pf_getStatsUpBuffer(void) const { return upstream ? upstream->stats : nullptr; }
    void pf_fillUpstreamBuffer(void);
    void pf_updateAppStats(void);
    // Draw side, after the channel's draw: the statistics display of the
    // frames it was asked for.
    void pf_updateDrawStats(void);

    // ---- display lists
    void pf_initDLists(void);
    void pf_resetDLists(void);
    pfDispList *pf_openBin(int position);
    void pf_draw(void);
    void pf_drawScene(void);
    pfDispList *pf_getMainDList(void) const { return mainDList; }
    pfDispList *pf_getSceneDList(void) const { return sceneDList; }
    pfChanUpstream *getUpstream(void) const { return upstream; }
    // The channel's culler, one for all its buffer copies.
    pfCuller *getCuller(void) const { return culler; }

    // ---- picking and intersection (pick.cpp)
    int nb_pick(int mode, float x, float y, float radius, pfHit **result[]);
    int nb_isect(void *node, _pfSegSet *segSet, pfHit **hits[], const pfMatrix *mat);

    // ---- fields
    uint32_t flags;
    uint32_t shareMask;
    pfVec3 viewPos, viewHpr;
    pfMatrix viewMat, offsetViewMat;
    pfVec3 offsetPos, offsetHpr;
    pfMatrix offsetMat;
    pfVec3 lineOfSight;
    int32_t sceneId;
    pfLight **lights; // PFCHAN_MAX_LIGHTS, shared by the copies
    int *lightsOn;
    pfVoidList *lsources;
    pfVoidList *lsourceMats; // pfMatrix blocks, one per list position
    int32_t lsourceFrame;
    pfDispList *mainDList;
    pfDispList *sceneDList;
    pfVoidList *binDLists;
    pfCuller *culler;
    float lodScale;
    float frustLODFactor;
    float frustScaleWeight;
    float lodMult;
    float stressMult;
    float stressPixLimit;
    float nearPixDistSq;
    float fade[3];
    pfList *lodStateList;
    pfChannelList attached;
    int32_t eskyId;
    pfFrustum *baseFrust;
    pfFrustum *viewFrust;
    pfPolytope *cullVol;
    pfPolytope *viewCullVol;
    float hFov, vFov;
    int32_t autoAspect;
    float nearPixDist;
    int32_t pipeId;
    int32_t pwinId;
    float vpLeft, vpRight, vpBottom, vpTop, vpWidth, vpHeight;
    uint32_t travMask[4];
    int32_t travMode[4];
    pfChanFuncType travFunc[4];
    void *data;
    size_t dataSize;
    int32_t dataFrame;
    int32_t ownsData;
    float load, prevLoad;
    float stressLow, stressHigh, stressMax, stressFrac, stressScale;
    float stress;
    int32_t stressSet;
    int32_t stressFrame;
    int32_t lastAppFrame;
    int32_t statsFrame;
    int32_t statsMode;
    // Frame statistics by id: the object the stages fill, the one the
    // display shows and the channel's own.
    int32_t statsId;
    int32_t drawnStatsId;
    int32_t ownStatsId;
    // The application's copy of the own LOD state (every copy names it;
    // readers map it to their buffer's copy).
    pfLODState *lodState;
    // Set on the copy that made the own LOD state, statistics and upstream
    // record: it holds them and lets go of them.
    int32_t ownsParts;
    double drawStart, drawEnd;
    float *stressHistory;
    float *loadHistory;
    pfGeoState *gstate;
    pfList *gstateTable;
    pfChanUpstream *upstream;
    pfVoidList *binSorts;
    pfIntList *binOrders;
    pfIntList *binDrawOrder;
    int32_t clearCount;

private:
    void pf_construct(pfPipe *pipe, pfBuffer *buf);
    void pf_initSortBins(void);
    pfChannel *copyOf(pfChannel *c) const;
    template <class F> void forShared(unsigned bit, F fn);
    void setFOVLocal(float h, float v);
    void setLODAttrLocal(int attr, float val);
    void relinkGroup(void);
    void recomputeLocked(void);
};

// The process-wide default callbacks (filled by every construction):
// they hand on to pfApp, pfCull and pfDraw, which the frame-control layer
// provides through these hooks.
extern pfChanFuncType _pfDefaultChanFuncs[4];
extern void (*_pfAppHook)(pfChannel *, void *);
extern void (*_pfCullHook)(pfChannel *, void *);
extern void (*_pfDrawHook)(pfChannel *, void *);
// The channel being drawn in the calling process.
extern pfChannel *_pfDrawChannel;
// The statistics layer draws a channel's statistics display through this
// hook (null until that layer is present).
extern void (*_pfDrawChanStatsHook)(pfChannel *chan);
// The earth/sky clear, filled by the earth/sky layer.
extern void (*_pfEarthSkyClearHook)(void *esky, pfChannel *chan);

// Near pixel distance, frustum factor and LOD multiplier for a channel
// `w` x `h` pixels with fields of view fovH, fovV (degrees).
struct pfNearPix {
    float nearPixDist;
    float frustFactor;
    float lodMult;
};
pfNearPix _pfCalcNearPix(int w, int h, float fovH, float fovV, float weight, float lodScale);

#endif
