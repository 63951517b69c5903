// Scene database utilities: the primitive records loaders fill, polygon
// triangulation, the geometry builder that sorts primitives by binding and
// turns them into geosets, and the triangle-strip mesher.
//
// - Headers: pfutil.h (hash tables, pfuHashGSetVerts, random numbers), pfdu.h
//   (pfdGeom, pfdTriRec, triangulation, the geometry builder, pfdBuildGSets,
//   the mesher and pfdShowStrips, their tokens; mesher modes
//   PFD_MESH_SHOW_STRIPS 0 ... PFD_MESH_UNIFORM 4), geobldr.h (the builder
//   record and what the folder's files share; tests include it).
// - Memory across processes: the builder, its record pool, strip copies and
//   scratch record are heap memory of the one process that fills and builds
//   it (application or database process; a builder made before a fork is the
//   child's own copy). Everything handed out lives in the shared arena:
//   geosets, attribute arrays, index and length lists (the arena the first
//   pfdNewGeoBldr that finds one takes; _pfOnFreeArenas forgets it). The
//   mesher makes its result in the input's arena. Geosets get their ids from
//   the shared counter through pfNewGSet. The mesher's modes and small-input
//   pools are process statics: one mesh at a time per process; nothing is
//   locked and nothing is held across fork.
// - Release: a geoset or list the layer replaces (the mesher's input, the
//   lists pfuHashGSetVerts and pfdShowStrips replace, a geoset whose
//   allocations failed) goes through pfdu::release (geobldr.h), which deletes
//   only what nobody holds (prDelete). The frame pipeline's pfDelete
//   (deferred deletion) takes this place when the node layer arrives; geosets
//   handed out carry no reference, their holders (geodes) take one.
// - Indexed records keep the shared arrays their indices mean (pfdTriRec and
//   the builder's strip copies carry them); a geoset indexes the arrays of
//   its records and a maker starts a new geoset where they change. The
//   builder's "current shared arrays" are kept but nothing builds from them.
// - A geoset has one overall colour and one overall normal: a maker starts a
//   new geoset where a record's entry 0 of an attribute bound overall differs
//   from the run's first by more than 1e-4 (lists joined by the attribute
//   merge, and separate adds with different overall values, keep theirs).
// - Inputs are never edited behind the caller's back: repeated polygon
//   vertices are dropped in the builder's scratch record (the caller's record
//   only gets its flag word, PFD_GEOM_CONCAVE included); pfuHashGSetVerts
//   builds new lists and changes the geoset only when it succeeds (at most
//   65,535 distinct vertices; any number of triangles). Hash keys are equal
//   when all their bytes are.
// - A repeated polygon vertex is one bitwise equal to the vertex kept before
//   it (and a last vertex equal to the first). An outline that comes back to
//   a vertex further on (round a hole's bridge, along a slit, where two parts
//   touch at a corner) keeps both visits, so its area is kept; the builder
//   therefore keeps no vertex hash table.
// - The builder refuses a polygon or triangle with a coordinate that is not a
//   finite number ("pfdAddPoly() Polygon with a coordinate that is not a
//   finite number refused.", likewise pfdAddIndexedPoly, pfdAddTri,
//   pfdAddIndexedTri with "Triangle") and counts it in the record's refused.
//   A polygon of no area (all plane sums exactly 0) is triangulated like any
//   other and keeps the triangles that have area (a crossed outline, a
//   bowtie, keeps what the triangulation cuts from it); those of no area (all
//   of a polygon on one line) are dropped quietly.
// - 16-bit index lists: past 65,536 triangles pfuHashGSetVerts gives
//   per-primitive values of a set without index lists an index list over
//   their distinct values (a new array), and refuses the set ("Too many
//   triangles (n) with their own values.") when those are more than 65,536;
//   an indexed set with generated normals holds at most 65,536 triangles (the
//   geoset limit is lowered to that); indexed mesher mode refuses more than
//   65,536 triangles whose per-primitive values have no index list.
// - Records: pfdReverseGeom reverses the index lists of an indexed record
//   too; pfdOrientGeom reads an indexed record through its indices and
//   refuses mode 1 there (the normals are the caller's shared array).
//   Bindings outside 0-3 are refused with a warning by every add; a PFGS_TRIS
//   record adds whole triangles only.
// - Triangulation keeps up to 64 nodes on the stack and larger polygons on
//   the heap; with fewer than 3 vertices it fills nothing, with a short chain
//   only the records there are; zero area in every plane counts as
//   counter-clockwise in x-y. A geoset limit below 1 means 1.
// - Triangulation works on coordinates relative to the polygon's first
//   vertex, in double precision (plane sums, turns, ear tests), so a polygon
//   is cut the same wherever it stands. Convexity: a corner whose vertex lies
//   within two steps of single precision (at the polygon's largest projected
//   coordinate) of the line through its neighbours counts as straight and
//   makes no polygon concave, whichever way it winds (a finely divided circle
//   stays on the fan); a corner where the outline turns back (a slit) makes
//   it concave. Ear clipping first cuts off every corner of exactly no turn
//   (straight, or a slit's tip), whichever way the polygon winds: such a
//   triangle has no area and its removal changes nothing the outline covers.
//   A node lying exactly on a corner of a candidate ear blocks it only when
//   the outline leaves that node into the ear's angle; any other node in the
//   closed triangle blocks it as before.
// - Mesher: in indexed mode every per-vertex attribute must use the
//   coordinate index list (by pointer or contents), else there is no result;
//   an overall attribute keeps the input's index entry. The diagonal swap
//   compares A's per-vertex colour with D's, B's and C's. pfdShowStrips gives
//   the colours an index list when the set's coordinates have one.
// - Mesher on an input indexed by its caller (indexed mode, or a set that
//   came indexed): vertices whose coordinate, texture coordinate, normal and
//   colour (as far as per vertex) are bitwise equal count as one, the first
//   index met standing for them, so strips run across repeated vertices and a
//   triangle repeating another under other indices goes, as vertex sharing
//   does for separate triangles.
// - The diagonal swap is skipped unless M holds both ends of N's shared edge
//   and a far corner D other than A, N's new corner is one of them, D is not
//   a corner of the strip's previous triangle, and every edge the rewiring
//   touches exists: folded and overlapping input keeps its triangles. Strip
//   growth only steps into a neighbour with exactly one corner the current
//   triangle lacks.
// - Facing turns a triangle only when the dot product is below 0 (a normal
//   that is no number turns nothing).
// - Loader registry: the extension is taken from the file's base name; the
//   table of loaders grows without moving its entries (a std::deque); loaders
//   found among the program's own symbols are recorded like libraries; the
//   toolkit's file search path is always restored, "none" included;
//   pfdGetLoadFileVal without a loader or value query gives -1.0f. A loader
//   that returns no tree is followed by the warning "pfdLoadFile():
//   pfdLoad_<ext> could not load file <name>", so every failed load names its
//   file whatever the loader says.
// - Loaders are plug-ins: a MODULE library libpf<ext>_ogl.so exporting extern
//   "C" pfdLoad_<ext> and any of the six mode, attribute and value functions,
//   built without linking the toolkit (it uses the program's). Every program
//   that loads scene files is linked with ENABLE_EXPORTS (-rdynamic); the
//   test program is, and tests/loaders/ holds the test plug-ins
//   (libpffoo_ogl.so, libpfbar_ogl.so, libpfiv20_ogl.so, built into
//   <build>/toolkit/database/loaders).
// - Fuzzing: loadname feeds file names to pfdLoadFile in a folder without
//   loaders and checks that the search path comes back unchanged.
#ifndef PF_PFDU_H
#define PF_PFDU_H

#include "prmath.h"

#include <cstdint>

class pfGeoSet;
class pfList;

// Flag bits of pfdGeom and pfdTriRec.
enum { PFD_GEOM_CONCAVE = 1, PFD_GEOM_INDEXED = 2 };

// One primitive: a polygon, a line strip, or a set of points, lines or
// triangles, with its attributes held directly or reached through index
// lists into the caller's shared arrays.
struct pfdGeom {
    int32_t flags;
    int32_t normalBind;
    int32_t colorBind;
    int32_t texBind;
    int32_t vertCount;
    int16_t primType;
    float width;
    pfVec3 *coordArray;
    pfVec3 *normalArray;
    pfVec4 *colorArray;
    pfVec2 *texArray;
    pfVec3 *sharedCoords;
    pfVec3 *sharedNormals;
    pfVec4 *sharedColors;
    pfVec2 *sharedTex;
    uint16_t *coordIndex;
    uint16_t *normalIndex;
    uint16_t *colorIndex;
    uint16_t *texIndex;
    pfdGeom *next;
};

// A point, a line or a triangle: vertex 0, vertices 0-1 or all three.
struct pfdTriRec {
    int32_t flags;
    int32_t normalBind;
    int32_t colorBind;
    int32_t texBind;
    float width;
    pfVec3 vertCoord[3];
    pfVec3 vertNormal[3];
    pfVec4 vertColor[3];
    pfVec2 vertTex[3];
    pfVec3 *sharedCoords;
    pfVec3 *sharedNormals;
    pfVec4 *sharedColors;
    pfVec2 *sharedTex;
    uint16_t coordIndex[3];
    uint16_t normalIndex[3];
    uint16_t colorIndex[3];
    uint16_t texIndex[3];
    pfdTriRec *next;
};

pfdGeom *pfdNewGeom(int numVerts);
void pfdResizeGeom(pfdGeom *geom, int numVerts);
void pfdDelGeom(pfdGeom *geom);
int pfdReverseGeom(pfdGeom *geom);
// Mode 1 turns the normals round, mode 2 the vertex order, when the face
// and the normals disagree.
int pfdOrientGeom(pfdGeom *geom, int mode);
void pfdPrintGSet(pfGeoSet *gset);

// Writes the triangles of a planar polygon into the chain starting at
// `first`; returns how many records it filled.
int pfdTriangulatePoly(pfdGeom *poly, pfdTriRec *first);

// ---- the geometry builder ----

struct pfdGeoBldr;

enum {
    PFD_MODE_MESH = 0,
    PFD_MODE_GEN_COLOR = 5,
    PFD_MODE_GEN_NORMAL = 6,
    PFD_MODE_GEN_TEX = 7,
    PFD_MODE_FACING = 8,
    PFD_MODE_GSET_LIMIT = 18,
    PFD_MODE_MERGE_ATTR = 256
};
enum { PFD_GEN_NEVER = 0, PFD_GEN_MISSING = 1, PFD_GEN_ALWAYS = 2, PFD_GEN_DROP = 3 };
enum { PFD_FACING_KEEP = 0, PFD_FACING_NORMALS = 1, PFD_FACING_VERTICES = 2 };

pfdGeoBldr *pfdNewGeoBldr(void);
void pfdDelGeoBldr(pfdGeoBldr *bldr);
void pfdGeoBldrMode(pfdGeoBldr *bldr, int mode, int val);
int pfdGetGeoBldrMode(pfdGeoBldr *bldr, int mode);
int pfdGetNumTris(pfdGeoBldr *bldr);

void pfdAddGeom(pfdGeoBldr *bldr, pfdGeom *geom, int count);
void pfdAddPoints(pfdGeoBldr *bldr, pfdGeom *points);
void pfdAddIndexedPoints(pfdGeoBldr *bldr, pfdGeom *points);
void pfdAddLines(pfdGeoBldr *bldr, pfdGeom *lines);
void pfdAddIndexedLines(pfdGeoBldr *bldr, pfdGeom *lines);
void pfdAddLineStrips(pfdGeoBldr *bldr, pfdGeom *strips, int count);
void pfdAddIndexedLineStrips(pfdGeoBldr *bldr, pfdGeom *strips, int count);
void pfdAddPoly(pfdGeoBldr *bldr, pfdGeom *poly);
void pfdAddIndexedPoly(pfdGeoBldr *bldr, pfdGeom *poly);
void pfdAddPoint(pfdGeoBldr *bldr, pfdTriRec *point);
void pfdAddLine(pfdGeoBldr *bldr, pfdTriRec *line);
void pfdAddTri(pfdGeoBldr *bldr, pfdTriRec *tri);
void pfdAddIndexedTri(pfdGeoBldr *bldr, pfdTriRec *tri);

// Turns what the builder collected into geosets and empties it; the list
// is the builder's own and is emptied by the next build.
pfList *pfdBuildGSets(pfdGeoBldr *bldr);

// ---- the triangle-strip mesher ----

enum {
    PFD_MESH_SHOW_STRIPS = 0, // recolour the result, one colour per strip
    PFD_MESH_SWAP = 1,        // flip shared diagonals to lengthen strips
    PFD_MESH_INDEXED = 2,     // input already indexed; output indexes its arrays
    PFD_MESH_MAX_TRIS = 3,    // longest strip, in triangles
    PFD_MESH_UNIFORM = 4      // join only equal per-primitive values
};

pfGeoSet *pfdMeshGSet(pfGeoSet *gset);
void pfdMesherMode(int mode, int val);
int pfdGetMesherMode(int mode);
void pfdShowStrips(pfGeoSet *gset);

// ---- state sharing ----

class pfGeoState;
class pfNode;
class pfTraverser;
class pfType;

// One list of representatives per state-object class, in this order.
enum {
    PFD_SHARE_CTAB,
    PFD_SHARE_FOG,
    PFD_SHARE_GSTATE,
    PFD_SHARE_HLIGHT,
    PFD_SHARE_LIGHT,
    PFD_SHARE_LMODEL,
    PFD_SHARE_MTL,
    PFD_SHARE_TENV,
    PFD_SHARE_TGEN,
    PFD_SHARE_TEX,
    PFD_SHARE_NUM
};

struct pfdShare {
    pfList *lists[PFD_SHARE_NUM];
};

pfdShare *pfdNewShare(void);
void pfdDelShare(pfdShare *share, int deleteObjects);
pfList *pfdGetSharedList(pfdShare *share, pfType *type);
void *pfdFindSharedObject(pfdShare *share, void *object);
int pfdAddSharedObject(pfdShare *share, void *object);
void *pfdNewSharedObject(pfdShare *share, void *object);
void pfdPrintShare(pfdShare *share);
int pfdCountShare(pfdShare *share);

// ---- the scene builder ----

struct pfdBldr;
struct pfdExtensorDef;
struct pfdExtensor;

typedef int (*pfdNameCompareFuncType)(const char *a, const char *b);
typedef void (*pfdStateInitFuncType)(void *data);
typedef int (*pfdStateCompareFuncType)(void *a, void *b);
typedef void (*pfdStateCopyFuncType)(void *dst, void *src);
typedef void (*pfdStateExtraFuncType)(void *data);
typedef int (*pfdStateCallbackFuncType)(pfTraverser *trav, pfdExtensor *ext);
typedef void *(*pfdAllocFuncType)(int size);

// Builder modes.
enum {
    PFD_BLDR_MESH = 0,              // geometry-builder meshing
    PFD_BLDR_SHOW_STRIPS = 1,       // mesher strip display
    PFD_BLDR_MESH_INDEXED = 2,      // mesher indexed output
    PFD_BLDR_MESH_MAX_TRIS = 3,     // mesher longest strip
    PFD_BLDR_MESH_SWAP = 4,         // mesher diagonal swaps
    PFD_BLDR_GEN_COLOR = 5,
    PFD_BLDR_GEN_NORMAL = 6,
    PFD_BLDR_GEN_TEX = 7,
    PFD_BLDR_FACING = 8,
    PFD_BLDR_BREAKUP = 9,           // break built geodes up spatially
    PFD_BLDR_BREAKUP_SIZE = 10,
    PFD_BLDR_BREAKUP_GSETS = 11,    // geosets per geode
    PFD_BLDR_BREAKUP_STRIP = 12,    // strip length
    PFD_BLDR_SHARE_MASK = 13,       // attribute bits whose objects are shared
    PFD_BLDR_NAME_NODES = 14,
    PFD_BLDR_FREE_ON_BUILD = 15,
    PFD_BLDR_STORED = 16,
    PFD_BLDR_DEFAULT_LIGHTING = 17,
    PFD_BLDR_GSET_LIMIT = 18,
    PFD_BLDR_DROP_TEX_UNLIT = 19,   // drop texture coordinates where texturing is off
    PFD_BLDR_DROP_NORMALS_UNLIT = 20, // drop normals where lighting is off
    PFD_BLDR_MTL_LIGHTING = 21,     // a front material switches lighting
    PFD_BLDR_CHECK_TEXTURE = 22,    // a texture without an image switches texturing off
    PFD_BLDR_NUM_MODES = 23
};
// Builder attributes: name comparators (0 when two names match).
enum { PFD_BLDR_NAME_CMP = 0, PFD_BLDR_SAVED_NAME_CMP = 1, PFD_BLDR_STATE_NAME_CMP = 2, PFD_BLDR_NUM_ATTRS = 3 };
// Extra-state callback slots the traversal callbacks run.
enum { PFD_EXT_PRE_CULL = 1, PFD_EXT_POST_CULL = 2, PFD_EXT_PRE_DRAW = 3, PFD_EXT_POST_DRAW = 4, PFD_EXT_NUM_CALLBACKS = 9 };

// A kind of extra state a loader defines.
struct pfdExtensorDef {
    pfdStateInitFuncType init;
    pfdStateCompareFuncType compare;
    pfdStateCopyFuncType copy;
    pfdStateExtraFuncType extra;
    pfList *callbacks;  // 9 callback slots
    pfList *uniqueData; // supplied by whoever turns uniquifying on
    int32_t uniquify;
    int32_t token;
    int32_t size;
    const char *name;   // the caller's string
};

// One extra-state value: mode 0 disabled, above 0 enabled.
struct pfdExtensor {
    pfdExtensorDef *def;
    int32_t token;
    void *data;
    int32_t mode;
};

pfdBldr *pfdNewBldr(void);
void pfdDelBldr(pfdBldr *bldr);
void pfdInitBldr(void);
void pfdSelectBldr(pfdBldr *bldr);
pfdBldr *pfdGetCurBldr(void);
void pfdExitBldr(void);
void pfdSelectBldrName(void *name);
void *pfdGetCurBldrName(void);
void pfdBldrMode(int mode, int val);
int pfdGetBldrMode(int mode);
void pfdBldrAttr(int which, void *attr);
void *pfdGetBldrAttr(int which);
void pfdBldrGState(const pfGeoState *gstate);
pfGeoState *pfdGetBldrGState(void);
void pfdBldrStateInherit(unsigned mask);
unsigned pfdGetBldrStateInherit(void);
void pfdBldrStateMode(int token, int val);
int pfdGetBldrStateMode(int token);
void pfdBldrStateAttr(int token, const void *attr);
void *pfdGetBldrStateAttr(int token);
void pfdBldrStateVal(int token, float val);
float pfdGetBldrStateVal(int token);
void pfdPushBldrState(void);
void pfdPopBldrState(void);
void pfdSaveBldrState(void *name);
void pfdLoadBldrState(void *name);
void pfdResetBldrState(void);
void pfdCaptureDefaultBldrState(void);
void *pfdNewObject(pfType *type);
void *pfdGetTemplateObject(pfType *type);
void pfdResetObject(void *object);
void pfdMakeDefaultObject(void *object);

// Extra states.
int pfdAddState(void *name, int size, pfdStateInitFuncType init, pfdStateExtraFuncType extra,
                pfdStateCompareFuncType compare, pfdStateCopyFuncType copy, int token);
int pfdGetUniqueStateToken(void);
pfdExtensorDef *pfdNewExtensorDef(int token);
pfdExtensorDef *pfdGetExtensorDef(int token);
int pfdGetStateToken(void *name);
void pfdStateCallback(int token, int which, pfdStateCallbackFuncType func);
pfdStateCallbackFuncType pfdGetStateCallback(int token, int which);
pfdExtensor *pfdNewExtensor(int token);
pfdExtensor *pfdGetExtensor(int token);
void pfdCopyExtensor(pfdExtensor *dst, const pfdExtensor *src);
void pfdCopyExtraStates(pfList *dst, const pfList *src);
int pfdCompareExtensor(const pfdExtensor *a, const pfdExtensor *b);
int pfdCompareExtraStates(const pfList *a, const pfList *b);
void *pfdMatchData(pfList *list, void *data, pfdStateCompareFuncType compare);
void *pfdUniqifyData(pfList *list, void *data, int size, pfdAllocFuncType allocate,
                     pfdStateCompareFuncType compare, pfdStateCopyFuncType copy, int *created);
int pfdPreCullCBack(pfTraverser *trav, void *data);
int pfdPostCullCBack(pfTraverser *trav, void *data);
int pfdPreDrawCBack(pfTraverser *trav, void *data);
int pfdPostDrawCBack(pfTraverser *trav, void *data);
int pfdCallback(pfTraverser *trav, pfList *list, int which);

// Buckets, node building and the scene geostate.
int pfdAddBldrGeom(pfdGeom *geom, int count);
void pfdUpdate(void);
pfNode *pfdBuild(void);
pfNode *pfdBuildNode(void *name);
pfNode *pfdBuildNthNode(int index);
void pfdFreeBuilderBucket(int index);
void pfdResetBldrGeometry(void);
void pfdResetBldrShare(void);
pfGeoState *pfdGetDefaultGState(void);
void pfdDefaultGState(const pfGeoState *gstate);
pfGeoState *pfdMakeSceneGState(pfList *gstates, pfGeoState *inheritFrom);
void pfdOptimizeGStateList(pfList *gstates, pfGeoState *scene);
pfGeoState *pfdOptimizeAllBldrGStates(void);
int exclusiveAddPointer(pfList *list, void *value);
int exclusiveAdd(pfList *list, void *object);
void pfdLoadSceneGraph(void);
void pfdGetNextBldrPrim(void);

// ---- breakup and scene-wide sharing ----

pfNode *pfdBreakup(void *geode, float cellSize, int stripLength, int geodeCount);
void pfdMakeShared(void *node);
void pfdMakeSharedScene(void *node, int sceneGState);

// ---- scene files ----

// The functions a loader library exports, each name ending in the
// extension it serves (pfdLoad_flt, pfdLoaderMode_flt, ...).
typedef pfNode *(*pfdLoadFuncType)(const char *fileName);
typedef void (*pfdLoaderModeFuncType)(int mode, int val);
typedef int (*pfdGetLoaderModeFuncType)(int mode);
typedef void (*pfdLoaderAttrFuncType)(int which, void *attr);
typedef void *(*pfdGetLoaderAttrFuncType)(int which);
typedef void (*pfdLoaderValFuncType)(int which, float val);
typedef float (*pfdGetLoaderValFuncType)(int which);

struct pfdLoaderEntry {
    void *handle;
    pfdLoadFuncType load;
    pfdLoaderModeFuncType mode;
    pfdGetLoaderModeFuncType getMode;
    pfdLoaderAttrFuncType attr;
    pfdGetLoaderAttrFuncType getAttr;
    pfdLoaderValFuncType val;
    pfdGetLoaderValFuncType getVal;
    char *ext;
};

pfNode *pfdLoadFile(const char *fileName);
pfdLoaderEntry *pfdFindLoaderDSO(const char *ext);
void pfdInitAliases(void);
void pfdAddExtAlias(const char *ext, const char *alias);
const char *pfdGetExtAlias(const char *ext);
void pfdLoadFileMode(const char *ext, int mode, int val);
int pfdGetLoadFileMode(const char *ext, int mode);
void pfdLoadFileAttr(const char *ext, int which, void *attr);
void *pfdGetLoadFileAttr(const char *ext, int which);
void pfdLoadFileVal(const char *ext, int which, float val);
float pfdGetLoadFileVal(const char *ext, int which);
int pfdFreeLoaders(void);
void pfdPrintSceneGraphStats(void *node, double seconds);

#endif
