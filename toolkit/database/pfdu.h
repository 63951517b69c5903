// Scene database utilities: the primitive records loaders fill, polygon
// triangulation, the geometry builder, the triangle-strip mesher, state
// sharing, the scene builder and the loader registry. The builder's
// scratch is the filling process's heap; everything handed out lives in
// the shared arena. Inputs are never edited behind the caller's back, and
// replaced geosets go through pfdu::release, which deletes only what
// nobody holds.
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
// Reverses an indexed record's index lists too.
int pfdReverseGeom(pfdGeom *geom);
// Mode 1 turns the normals round, mode 2 the vertex order, when the face
// and the normals disagree. An indexed record is read through its indices
// and refuses mode 1 (the normals are the caller's shared array).
int pfdOrientGeom(pfdGeom *geom, int mode);
void pfdPrintGSet(pfGeoSet *gset);

// Writes the triangles of a planar polygon into the chain starting at
// `first`; returns how many records it filled. Triangles of no area are
// dropped quietly, so a crossed outline keeps what has area.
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

// A geoset has one overall colour and normal: a new geoset starts where a
// record's overall value differs from the run's first by more than 1e-4.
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
// Every add refuses bindings outside 0-3, and a polygon or triangle with a
// coordinate that is not finite (counted in the record's refused). Repeated
// vertices (bitwise equal to the one before) are dropped in a scratch copy.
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

// The result is made in the input's arena. Modes and pools are process
// statics: one mesh at a time per process. Indexed mode needs every
// per-vertex attribute on the coordinate index list, else no result.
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
// Names are the caller's pointers and match by pointer unless a comparator
// attribute is set: a loader reusing one buffer for names must set one.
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

// Cuts with a strip length of at least 4 (shorter would never move on).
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

// Loaders are plug-ins, libpf<ext>_ogl.so, built without linking the
// toolkit: a program that loads scene files links with ENABLE_EXPORTS.
// The extension is taken from the base name; a failed load names its file.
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
