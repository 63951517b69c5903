// The cull traverser's transform and draw-callback stacks and the services
// node classes call while culling. Nothing is drawn during the walk: state,
// transforms and callbacks are recorded into the display list open in the
// calling process (or sent to GL at once when none is open), and only when
// something is added that needs them.
//
// Until channels exist, the culler is given its view directly: the view
// frustum (or a polytope) in world coordinates, the view matrix, the cull
// mode word and the traversal masks (pf_setView).
#ifndef PF_CULLER_H
#define PF_CULLER_H

#include "pfpipeline.h"
#include "traverser.h"
#include "typedlist.h"

class pfFrustum;
class pfGeoSet;
class pfPolytope;

// One draw-callback stack entry's block, copied into the display list and
// handed to _pfCallDrawFunc when it is played.
struct _pfDrawCallBlock {
    pfNodeTravFuncType func;
    pfChannel *chan;
    pfNode *node;
    void *data;
    long index;
};

class pfCuller : public pfTraverser {
public:
    enum { MaxXforms = 64, MaxFuncs = 128, FuncRecordSize = 64 };
    // Counters of the cull statistics block (open class 0x40000).
    enum {
        CS_NODES,
        CS_GROUPS,
        CS_GEODES,
        CS_SCS,
        CS_DCS,
        CS_TESTS,
        CS_TRIVIAL_IN,
        CS_TRIVIAL_OUT,
        CS_PARTIAL,
        CS_GSETS_TESTED,
        CS_GSETS_ACCEPTED,
        CS_GSETS_REJECTED,
        CS_VISIBLE_GEODES,
        // Switches, levels of detail and LOD fades (open class 0x10000 for
        // switches and levels, 0x40000 for fades).
        CS_SWITCHES,
        CS_LODS,
        CS_FADES
    };
    enum { PFSTATS_CULL = 0x40000, PFSTATS_DB = 0x10000 };

    pfCuller();
    ~pfCuller() override;
    void resetStatsCounts(void) override;

    void setChans(pfChannel *cullChan, pfChannel *drawChannel);
    void pf_setView(const pfFrustum *frust, const pfPolytope *ptope, const pfMatrix &view, int cullMode);
    void nb_reset(void);
    // One cull from the root set with setRoot (or setPath): the root's
    // result, or -1 without a root.
    int nb_cull(void);
    // Plays the bins collected by the last cull: into the draw channel's
    // bin lists (openBins 1) or into whatever list is open (0).
    void nb_draw(int openBins);
    // In the drawing process, before the first cull of a new frame: the
    // global graphics state, multisample count and GL overrides.
    void copyGlobalState(void);

    // ---- services for the node classes ----
    void pushXform(const pfMatrix &m, float scale, int translateOnly);
    void popXform(void);
    void pushFunc(pfNodeTravFuncType pre, pfNodeTravFuncType post, void *data);
    void popFunc(void);
    void pushSort(void) {}
    void popSort(void) {}
    // Multisample-mask entries of the mode stack (level-of-detail fades):
    // kept here until the mode stack records them.
    enum { MaxModes = 128 };
    void pushMSMask(float u)
    {
        if (modeTop < MaxModes - 1)
            modeMasks[++modeTop] = u;
    }
    void popMSMask(void)
    {
        if (modeTop >= 0)
            modeTop--;
    }
    int modeTop = -1;
    float modeMasks[MaxModes];
    // The cull traversal mode (the channel's, while channels are given by
    // pf_setView); the scene's light-source pass changes it for its paths.
    int getCullMode(void) const { return cullMode; }
    void pf_setCullMode(int m) { cullMode = m; }
    void add(pfGeoSet *gset);
    // Sends what is pending (transform, draw callbacks) before a node
    // draws or records something other than a geoset (a string, a sprite).
    void pf_flush(void) { pf_flushStackState(); }
    pfMatrix *pf_getXform(void);
    pfMatrix *pf_getInvXform(void);
    int getXformDepth(void) const { return mstamp; }
    float getXformScale(void) const { return mstamp > 0 ? xformScale[mstamp - 1] : 1.0f; }
    const pfFrustum *getCullFrustum(void) const { return cullFrust; }
    const pfPolytope *getCullPolytope(void) const { return cullPtope; }
    void pf_count(int which)
    {
        if (openStats & PFSTATS_CULL)
            cullStats[which] += 1.0f;
    }

    float xformScale[MaxXforms];
    int cullResultState;
    int parentCullResult;
    int nodeCullResult;
    float cullStats[StatsSize];
    float cullStats2[7];
    float cullStats3[7];
    int statsWord;
    pfChannel *drawChan;
    int sortingOn;
    int pendingFlags;
    float *localEye;
    float eye[3];
    pfMatrix viewMat;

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
    void pf_flushStackState(void);
    int pf_getFuncs(void);
    void pf_applyFuncs(int r);
    void recordFunc(FuncEntry &e, pfNodeTravFuncType f);
    FuncRecord *record(int i) const
    {
        return (i >= 0 && i < funcRecords.count) ? static_cast<FuncRecord *>(funcRecords.array[i]) : nullptr;
    }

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

    const pfFrustum *cullFrust;
    const pfPolytope *cullPtope;
    int cullMode;
};

// Plays one recorded draw callback (in the drawing process).
void _pfCallDrawFunc(void *block);

#endif
