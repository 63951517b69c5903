// The geometry builder's record and what the files of this folder share:
// the record fills and copies, the pool, the bucket groups and the arena
// geosets are made in. Tests include it to look inside a builder.
#ifndef PF_GEOBLDR_H
#define PF_GEOBLDR_H

#include "pfdu.h"
#include "pfutil.h"
#include "prgeoset.h"

#include <cstddef>

class pfList;

// The pool's sentinel: the last record of every chunk.
enum { PFD_POOL_SENTINEL = 69 };
enum { PFD_NUM_KEYS = 32, PFD_FIRST_CHUNK = 128, PFD_MAX_CHUNK = 8192 };

// Bucket groups, in the builder's order.
enum {
    PFD_GRP_POINTS,
    PFD_GRP_IPOINTS,
    PFD_GRP_TRIS,
    PFD_GRP_ITRIS,
    PFD_GRP_LINES,
    PFD_GRP_ILINES,
    PFD_NUM_REC_GROUPS
};
// The strip groups, which hold pfdGeom copies.
enum {
    PFD_GRP_STRIPS,
    PFD_GRP_ISTRIPS,
    PFD_GRP_FSTRIPS,
    PFD_GRP_IFSTRIPS,
    PFD_NUM_STRIP_GROUPS
};

struct pfdRecGroup {
    int32_t total;
    int32_t counts[PFD_NUM_KEYS];
    pfdTriRec *heads[PFD_NUM_KEYS];
};

struct pfdStripGroup {
    int32_t total;
    int32_t counts[PFD_NUM_KEYS];
    pfdGeom *heads[PFD_NUM_KEYS];
};

struct pfdGeoBldr {
    pfdTriRec *firstChunk;
    pfdTriRec *cursor;
    // The shared arrays of the latest indexed add; geosets index the arrays
    // each record carries, so records over different arrays never mix.
    pfVec3 *sharedCoords;
    pfVec3 *sharedNormals;
    pfVec2 *sharedTex;
    pfVec4 *sharedColors;
    pfdRecGroup recs[PFD_NUM_REC_GROUPS];
    pfdStripGroup strips[PFD_NUM_STRIP_GROUPS];
    pfList *gsetList;
    int32_t colorMode;
    int32_t normalMode;
    int32_t texMode;
    int32_t facingMode;
    int32_t mergeMode;
    int32_t meshMode;
    int32_t limitMode;
    pfList *chunkList;
    int32_t lastChunkSize;
    // Room for a polygon cleaned of repeated vertices, so the caller's own
    // arrays are never edited.
    pfdGeom *scratch;
    // Triangles and polygons turned away for a coordinate that is not a
    // finite number.
    int32_t refused;
};

namespace pfdu {

// The bucket key of a record: normal binding x 8 + colour binding x 2 +
// texture flag; -1 for bindings outside 0-3.
int bucketKey(int normalBind, int colorBind, int texBind);

// Fills `rec` with vertices a, b, c of a polygon.
void fillRec(pfdTriRec *rec, const pfdGeom *geom, int a, int b, int c);
// Copies flags, bindings, link, width and the direct values.
void copyRec(pfdTriRec *dst, const pfdTriRec *src);
// Copies a line strip into a record with room for its vertices.
void copyStrip(pfdGeom *dst, const pfdGeom *src);

// The coordinate of vertex i of a polygon, direct or through its index.
const pfVec3 &polyCoord(const pfdGeom *geom, int i);
// Twice the polygon's signed areas projected on x-y, x-z and y-z, summed
// relative to its first vertex in double precision.
void planeSums(const pfdGeom *geom, double sum[3]);

// The arena geosets and their arrays are made in: the shared arena once
// a builder has found it, else the heap.
void *gsetArena(void);
void takeSharedArena(void);

// Lets go of a geoset or a list no one holds any more. The frame
// pipeline's deferred deletion takes over here once it exists.
int release(void *obj);

// Empties every group, frees the strip copies and rewinds the pool.
void resetBuilder(pfdGeoBldr *b);

// One primitive of a geoset being made: a point, line or triangle record,
// or a line strip copy, with the number of vertices it gives.
struct Prim {
    const pfdTriRec *rec;
    const pfdGeom *geom;
    int verts;
    bool flat; // one colour and one normal per segment

    static Prim of(const pfdTriRec *r, int verts) { return Prim{r, nullptr, verts, false}; }
    static Prim of(const pfdGeom *g) { return Prim{nullptr, g, g->vertCount, g->primType == PFGS_FLAT_LINESTRIPS}; }
    // Per-vertex entries of an attribute.
    int entries(int attr) const;
    const float *value(int attr, int i) const;
    uint16_t index(int attr, int i) const;
    void *shared(int attr) const;
};

// Whether `p` may share a geoset with `lead` under a key: the same arrays
// when indexed, and overall values that agree within 1e-4 (a geoset has
// one). Only what the key binds is compared.
bool joins(const Prim &lead, const Prim &p, int key, bool indexed);

// Gives the set one attribute from the primitives, copied or as an index
// list over the first primitive's shared array; the overall value comes
// from primitive `overallFrom`. False when an allocation failed.
bool setAttr(pfGeoSet *g, int attr, int bind, const Prim *prims, int n, int overallFrom, bool indexed);

// Memory for a geoset's list, in the geoset arena.
void *allocList(size_t bytes);

// Geoset construction of one key's points, lines and strips.
void makePointGSets(pfdGeoBldr *b, int key, bool indexed);
void makeLineGSets(pfdGeoBldr *b, int key, bool indexed);
void makeFlatStripGSets(pfdGeoBldr *b, int key, bool indexed);

// The mesher's uniform 1e-4 comparison of n components.
bool nearlyEqual(const float *a, const float *b, int n);

} // namespace pfdu

#endif
