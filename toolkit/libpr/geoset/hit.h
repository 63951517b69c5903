// The hit record of one segment, and the records the geoset intersection
// works with. Hit records are per thread, so share-group threads each get
// their own; the hit does not own its path.
#ifndef PF_HIT_H
#define PF_HIT_H

#include "memory.h"
#include "prhit.h"
#include "prmath.h"

#include <cstdint>

class pfGeoSet;
class pfList;
class pfNode;

// Filled by geoset intersection (the geometric part) and by the node
// traversal (node, name, transform, path). The fields are open to both;
// applications read them through the queries, which hide a field whose
// flag is clear behind a neutral value.
class pfHit : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfHit();
    ~pfHit() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    int query(unsigned which, void *dst) const;
    // Pointer answers are 8 bytes and may be unaligned: read them with memcpy.
    int mQuery(const unsigned *which, void *dst) const;

    // The intersection hands its segment set's user data to every hit it
    // fills without taking a reference, as the set stays the caller's.
    void pr_setUserData(void *data) { userData = data; }

    _pfSegSet *segSet;
    int segIndex;
    uint32_t flags;
    _pfSeg seg;
    pfVec3 point;
    pfVec3 normal;
    pfVec3 verts[3];
    int triIndex;
    int primIndex;
    pfGeoSet *gset;
    pfNode *node;
    const char *nodeName;
    pfMatrix xform;
    // A path of nodes (the scene layer's pfPath, a pfList); not owned.
    pfList *path;
};

// One triangle's plane, kept in a geoset's intersection cache (one record
// per triangle, in walk order) or made on the stack for each test.
struct _prIsectTri {
    pfVec3 normal;
    float d; // normal · first vertex
    uint16_t axis0, axis1; // the axes kept when projecting, axis0 < axis1
    float invDet;
};

// The state of one pfGeoSet::isect call.
struct _prIsectTrav {
    _pfSegSet *segSet;
    _pfSeg clipSegs[PFSEG_MAX_SEGS];
    _pfSeg *curSegs[PFSEG_MAX_SEGS]; // null when the slot is out of play
    int numActive;
    pfHit *slotHits[PFSEG_MAX_SEGS];
    pfHit *scratchHit;
    const _prIsectTri *cacheCursor;
    // Bounds the cursor: the geoset's primitives may have changed since
    // the cache was built, and the walk must not read past it.
    const _prIsectTri *cacheEnd;
    int useCache;
};

// Guards the creation of the per-process result tables and every lookup in
// them; null when there is no semaphore arena. Every table of per-process
// intersection or pick records is made, grown and searched under it
// (plLockHold): another process appending may move a table's arrays.
extern plLock *_pfIsectLock;
// The id those records are kept under. A share group runs as threads of one
// process, and each member must get records of its own, as each had its own
// process id where the toolkit began; the thread id is the process id for a
// single-threaded process.
intptr_t _pfIsectCaller(void);
// Process (thread) ids, their 33 hit records each, and their 32 two-entry
// result lists each; made by the first query, never freed.
extern pfList *_pfIsectProcs;
extern pfList *_pfIsectHits;
extern pfList *_pfIsectHitArrays;

#endif
