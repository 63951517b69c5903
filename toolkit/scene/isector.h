// The intersection traverser: segments carried down a subtree through every
// transform, an active-segment mask per level, and one result hit per
// segment in the calling process's result storage. Hit rows live in the
// shared arena under _pfIsectLock; their pointers are copied out while it
// is held, since another process may move the arrays after.
#ifndef PF_ISECTOR_H
#define PF_ISECTOR_H

#include "prhit.h"
#include "traverser.h"

class pfHit;
class pfNode;

class pfIsector : public pfTraverser {
public:
    enum { MaxDepth = 256, MaxSegs = PFSEG_MAX_SEGS };
    // Mode bits of the segment set as the node traversal reads them.
    enum {
        M_NORMALS = 0x4,
        M_NO_EXIT = 0x8,
        M_NO_ENTRY = 0x10,
        M_CYLINDER = 0x20,
        M_SPHERE_HITS = 0x100,
        M_PATHS = 0x200,
        M_LOD = 0x700000
    };
    // Discriminator answers beyond the low four bits.
    enum { D_IGNORE = 0x100, D_SUBTREE = 0x200, D_CLIP_START = 0x400, D_CLIP_END = 0x800 };

    pfIsector();
    ~pfIsector() override;

    // Active-segment stack: 0 (after the report) when it overflows, in
    // which case the intersection is stopped.
    int pf_pushActive(void);
    void pf_popActive(void);
    uint32_t &active(void) { return *activeTop; }
    // Drops a segment from the top entry or from every entry.
    void pf_dropSeg(int i, int everywhere);

    // Segment-set levels, carried through a transform's inverse.
    int pf_pushSegSet(const pfMatrix &inverse);
    void pf_popSegSet(void);
    _pfSegSet *curSegSet(void) { return curSeg; }
    const _pfCylinder *curCylinder(void) const { return curCyl; }

    void updateSegStack(int flags, float t, const pfHit *hit);
    float pf_hitCalcNorm(pfHit *hit, const pfNode *node);

    // Enters a node at the current depth of the node array.
    void pf_enterNode(pfNode *n) { nodes[segDepthNodes()] = n; }

    void *userData;
    uint32_t isectMask;
    pfSegSetDiscFuncType disc;
    pfHit *results[MaxSegs];
    uint32_t activeStack[MaxDepth];
    uint32_t *activeTop;
    int segDepth;
    _pfSegSet segLevels[MaxDepth];
    _pfSegSet *curSeg;
    _pfCylinder cylLevels[MaxDepth];
    _pfCylinder *curCyl;
    int numSlots;
    pfList *pathList;
    pfNode *nodes[MaxDepth];
    // Set after a stack overflow: the stacks are out of step, so the
    // traversal ends.
    int broken;
    // Per-geode markers of the geoset hit function.
    int pathFilled;
    uint32_t nodeSetMask;

    // The node array's depth: one entry per active-stack level.
    int segDepthNodes(void) const { return static_cast<int>(activeTop - activeStack); }

private:
    pfMatrix mats[MatStackDepth];
    pfNode *pathNodes[PathStorage];
};

#endif
