// The cull traverser: its transform, draw-callback and mode stacks, the
// sort bins, and the services node classes call while culling. Nothing is
// drawn during the walk: state, transforms and callbacks are recorded into
// the open display list, only when something added needs them. One culler
// per channel, shared by its buffer copies; it and its containers live in
// the shared arena, so whichever process deletes the channel frees it.
#ifndef PF_CULLER_H
#define PF_CULLER_H

#include "pfpipeline.h"
#include "sortbin.h"
#include "traverser.h"
#include "typedlist.h"

#include <atomic>

class pfBillboard;
class pfDispList;
class pfFrustum;
class pfGeoSet;
class pfGeoState;
class pfLightSource;
class pfPolytope;
class pfString;
struct plSema;

// The statistics classes open for a channel's cull (mask 0x50000 asked
// for); installed by the channel statistics layer. None: nothing open.
extern unsigned (*_pfChanOpenStats)(pfChannel *chan, unsigned mask);

// One draw-callback stack entry's block, copied into the display list and
// handed to _pfCallDrawFunc when it is played.
struct _pfDrawCallBlock {
    pfNodeTravFuncType func;
    pfChannel *chan;
    pfNode *node;
    void *data;
    long index;
};

class pfCuller : public pfTraverser, private pfSortContext, private pfSortDrawer {
public:
    enum { MaxXforms = 64, MaxFuncs = 128, FuncRecordSize = 64, MaxModes = 128 };
    // Statistics classes the cull counts under.
    enum { PFSTATS_CULL = 0x40000, PFSTATS_DB = 0x10000 };
    // Node-count slots, the same in the traverser's two blocks (traversed
    // nodes under 0x40000, visible nodes under 0x10000) and in the culler's
    // first block (nodes evaluated by the cull, under 0x10000).
    enum {
        NC_TOTAL,
        NC_BBOARDS,
        NC_BBOARD_GSETS,
        NC_GEODES,
        NC_GROUPS,
        NC_SWITCHES,
        NC_LODS,
        NC_FADES,
        NC_SEQUENCES,
        NC_LAYERS,
        NC_DCS,
        NC_SCS,
        NC_LPOINT_NODES, // then omni, uni, bi
        NC_LPOINTS = 16, // then omni, uni, bi
        NC_LSOURCES = 20,
        NC_PARTITIONS = 21
    };
    // Result slots of the culler's node and geoset blocks (under 0x40000):
    // visits, tests, then the three outcomes.
    enum { CR_TOTAL = 0, CR_TESTED = 1, CR_ACCEPTED = 4, CR_REJECTED = 5, CR_NONTRIVIAL = 6, ResultSize = 7 };

    pfCuller();
    ~pfCuller() override;
    void resetStatsCounts(void) override;

    void setChans(pfChannel *cullChan, pfChannel *drawChannel);
    // The view of a culler without a channel.
    void pf_setView(const pfFrustum *frust, const pfPolytope *ptope, const pfMatrix &view, int cullMode);
    void nb_reset(void);
    // One cull from the root set with setRoot (or setPath): the root's
    // result, or -1 without a root.
    int nb_cull(void);
    // Plays the bins collected by the culls since the last call: into the
    // draw channel's bin lists (openBins 1) or into whatever list is open
    // (0; no list: GL at once).
    void nb_draw(int openBins);
    // In the drawing process, before the first cull of a new frame: the
    // global graphics state, multisample count and GL overrides.
    void copyGlobalState(void);

    // Channel copies sharing this culler; the last one deletes it.
    void pf_holdShared(void) { holders.fetch_add(1); }
    int pf_releaseShared(void) { return holders.fetch_sub(1) - 1; }

    // ---- services for the node classes ----
    void pushXform(const pfMatrix &m, float scale, int translateOnly);
    void popXform(void);
    void pushFunc(pfNodeTravFuncType pre, pfNodeTravFuncType post, void *data);
    void popFunc(void);
    int pushSort(void) { return bins.pushSort(); }
    int popSort(void) { return bins.popSort(*this); }
    // Mode stack: an entry with a multisample mask (level-of-detail fades)
    // or a decal mode (layers), a copy of the entry below otherwise;
    // popped by the node that pushed it.
    void pushMSMask(float mask);
    void pushDecal(int decal);
    void popMode(void);
    void popDecal(void);
    const pfModeState &getModes(void) const { return modeStack[modeDepth]; }
    int getModeDepth(void) const { return modeDepth; }
    int getDecalMode(void) const { return modeStack[modeDepth].decal; }
    // The cull traversal mode: the channel's, or one set for a pass (the
    // scene's light-source pass) until set back to -1.
    int getCullMode(void) const;
    int pf_getCullModeOverride(void) const { return modeOverride; }
    void pf_setCullModeOverride(int m) { modeOverride = m; }

    void add(pfGeoSet *gset);
    void add(pfBillboard *bboard);
    void nb_addString(pfString *str, int);
    void addLSource(pfLightSource *ls) const;
    // Sends what is pending (transform, draw callbacks, modes) before a
    // node records something that does not go through add.
    void pf_flush(void)
    {
        if (pendingFlags)
            pf_flushStackState();
    }
    pfMatrix *pf_getXform(void);
    pfMatrix *pf_getInvXform(void);
    pfMatrix *pf_getFullInvXform(void);
    float *pf_getXEye(void);
    int getXformDepth(void) const { return mstamp; }
    float getXformScale(void) const { return mstamp > 0 ? xformScale[mstamp - 1] : 1.0f; }
    const pfFrustum *getCullFrustum(void) const { return cullFrust; }
    const pfPolytope *getCullPolytope(void) const { return cullPtope; }

    // Statistics counters, each under its class.
    void pf_countTrav(int slot, float n = 1.0f)
    {
        if (openStats & PFSTATS_CULL)
            stats[0][slot] += n;
    }
    void pf_countVisible(int slot, float n = 1.0f)
    {
        if (openStats & PFSTATS_DB)
            stats[1][slot] += n;
    }
    void pf_countEval(int slot, float n = 1.0f)
    {
        if (openStats & PFSTATS_DB)
            cullStats[slot] += n;
    }
    void pf_countNode(int slot)
    {
        if (openStats & PFSTATS_CULL)
            nodeStats[slot] += 1.0f;
    }
    void pf_countGSet(int slot)
    {
        if (openStats & PFSTATS_CULL)
            gsetStats[slot] += 1.0f;
    }

    float xformScale[MaxXforms];
    int cullResultState;
    int parentCullResult;
    int nodeCullResult;
    float cullStats[StatsSize];
    float nodeStats[ResultSize];
    float gsetStats[ResultSize];
    // Geosets collected into sorted bins (read by the frame statistics).
    int statsWord;
    pfChannel *drawChan;
    int sortingOn;
    int pendingFlags;
    int msCount;
    int decalOverride;
    int transpOverride;
    float eye[3];
    pfMatrix viewMat;
    float *localEye;
    int cullThread;
    pfGeoState *globalState;
    // Signalled by a cull process that culled this culler's channel.
    plSema *doneSema;
    // Back to the culler's own matrix and path storage (after a cull that
    // used storage of a caller's stack frame).
    void pf_useOwnStorage(void);

private:
    struct XformRec {
        int flags;
        pfMatrix mat;
        pfMatrix inv;
        pfMatrix fullInv;
        float eye[3];
    };
    struct FuncEntry {
        int id;
        pfNodeTravFuncType pre;
        pfNodeTravFuncType post;
        _pfDrawCallBlock block;
        int record;
    };
    struct FuncRecord {
        FuncEntry entries[FuncRecordSize];
        int count;
    };

    void pf_applyXform(int i);
    void pf_applyModes(const pfModeState &e);
    void pf_flushStackState(void);
    int pf_getFuncs(void);
    void pf_applyFuncs(int r);
    void recordFunc(FuncEntry &e, pfNodeTravFuncType f);
    FuncRecord *record(int i) const
    {
        return (i >= 0 && i < funcRecords.count) ? static_cast<FuncRecord *>(funcRecords.array[i]) : nullptr;
    }
    void pushMode(float mask, int decal, bool setDecal);
    void pf_readChannel(void);
    void pf_drawBillboardGSet(pfBillboard *b, int i);

    // pfSortContext
    int sortXform(void) override;
    int sortFuncs(void) override;
    const pfMatrix *sortMatrix(void) override;
    pfVec3 sortEye(void) override;
    // pfSortDrawer
    void openBin(int position) override;
    void closeBin(void) override;
    void applyXform(int rec) override;
    void applyFuncs(int rec) override;
    void applyModes(const pfModeState &modes) override;
    void drawRecord(const pfGSetState &rec) override;

    pfMatrix stackMats[MaxXforms];
    pfNode *pathNodes[PathStorage];

    int xformCount;
    int xformCapacity;
    XformRec *xforms;
    int xformIndex[MaxXforms];
    int curXform;
    int appliedXform;

    int funcIdCounter;
    int funcTop;
    FuncEntry funcStack[MaxFuncs];
    pfVoidList funcRecords;
    int curFuncRecord;
    int appliedFuncRecord;

    int modeDepth;
    int modeIdCounter;
    pfModeState modeStack[MaxModes];
    pfModeState appliedModes;

    pfSortBins bins;
    pfDispList *binList;

    const pfFrustum *cullFrust;
    const pfPolytope *cullPtope;
    int viewMode;
    int modeOverride;
    int xformOverflow;
    std::atomic<int> holders;
};

// Prepares a culler for one cull from the caller's stack frame: matrix
// storage (64) and node path storage (256), and the per-cull reset.
void _pfPrepareCuller(pfCuller *c, pfMatrix *mats, pfNode **path);

// Installs the channel's default cull callback (pfCull), the scene's
// light-pass path cull (pfCullPath) and the light sources' hand-over to
// the culler (addLSource).
void _pfInstallCullHooks(void);

// Plays one recorded draw callback (in the drawing process).
void _pfCallDrawFunc(void *block);

#endif
