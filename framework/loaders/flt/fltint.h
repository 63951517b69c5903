// Inside the OpenFlight reader: the loader state, record pools, loader
// data and the converters' signatures. Records are reached as byte
// pointers with their length; every field goes through `fltField`, which
// refuses a read past the record.
#ifndef KS_FLTINT_H
#define KS_FLTINT_H

#include "flight.h"

#include "endian.h"
#include "prlight.h"
#include "prmath.h"

#include "dcs.h"
#include "geode.h"
#include "group.h"
#include "lod.h"
#include "scs.h"
#include "sequence.h"
#include "switch.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class pfMaterial;
class pfGeoSet;
class pfGeoState;
class pfLayer;
class pfTexture;
class ksDbm;
class ksList;

enum {
    MG_HEADER = 1, MG_GROUP = 2, MG_LOD = 3, MG_OBJECT = 4, MG_FACE = 5, MG_PUSH = 10, MG_POP = 11,
    MG_DOF_OLD = 13, MG_DOF = 14, MG_COMMENT = 31, MG_COLORS = 32, MG_MATRIX = 49, MG_VECTOR = 50,
    MG_BBOX = 51, MG_REPLICATE = 60, MG_INSTREF = 61, MG_INSTDEF = 62, MG_EXTREF = 63, MG_TEXTURE = 64,
    MG_MATERIALS = 66, MG_VTXPAL = 67, MG_VTX_C = 68, MG_VTX_CN = 69, MG_VTX_CNT = 70, MG_VTX_CT = 71,
    MG_LOD_D = 73, MG_BBOX_D = 74, MG_SWITCH = 96, MG_MATERIAL = 113
};

// Results of the converters: 0 done, -1 refused (the walk goes on), and
// a format error that ends the walk.
enum { MG_OK = 0, MG_REFUSED = -1, MG_FORMAT = -2 };

enum { MG_STACK = 256, MG_NAMED = 500, MG_MTLS = 65, MG_TEXS = 4096 };

// The loader's block allocator: elements never move; a reset reuses the
// blocks with their old contents.
struct mgRecPool {
    void **blocks;
    int elSize;
    int capacity;
    int current;
    int perBlock;
    int used;
};
mgRecPool *_mgNewList(int elSize, int perBlock);
int _mgResetList(mgRecPool *p);
void *_mgNextStruct(mgRecPool *p);
void *_mgGetListEl(mgRecPool *p, int i);
int _mgGetNumListEl(const mgRecPool *p);
int _mgDelList(mgRecPool *p);

// A record in the file buffer.
struct mgRec {
    uint8_t *p;
    uint32_t len;
    int opcode() const { return plGetBE16(p); }
    bool has(uint32_t off, uint32_t n) const { return off <= len && n <= len - off; }
};
inline mgRec mgRecAt(uint8_t *p) { return mgRec{p, plGetBE16(p + 2)}; }

// Geometry records: one per geode that receives faces, one per face, one
// link per face corner, one per shared vertex.
struct mgPoly;
struct mgGeodeRec {
    pfGeode *geode;
    pfNode *parent;
    int numPolys;
    mgPoly *first;
    mgPoly *last;
};
struct mgVtx {
    float x, y, z;
    int32_t color;
    const uint8_t *normal; // 3 big-endian float32 in the buffer, or NULL
    const uint8_t *uv;     // 2 big-endian float32 in the buffer, or NULL
    ksList *tris;
};
struct mgVtxLink {
    mgVtx *vtx;
    mgVtxLink *next;
};
struct mgPoly {
    uint8_t *face; // the face record in the buffer (at least MG_FACE_LEN bytes)
    int numVerts;
    mgVtxLink *first;
    mgVtxLink *last;
    mgPoly *next;
};

// Face record fields.
enum {
    MG_FACE_LEN = 44,
    MGF_DRAWTYPE = 18, MGF_TEXWHITE = 19, MGF_COLOR = 20, MGF_ALTCOLOR = 22, MGF_TEMPLATE = 25,
    MGF_DETAIL = 26, MGF_TEXTURE = 28, MGF_MATERIAL = 30, MGF_SMC = 32, MGF_IRMTL = 36, MGF_TRANSP = 40
};
inline int mgFaceDraw(const uint8_t *f) { return f[MGF_DRAWTYPE]; }
inline int mgFaceS16(const uint8_t *f, int off) { return static_cast<int16_t>(plGetBE16(f + off)); }
inline int mgFaceU16(const uint8_t *f, int off) { return plGetBE16(f + off); }
// The face ID, at most 8 characters.
std::string mgFaceId(const uint8_t *f);

// A triangle of a solid class; edge i joins vertex i and (i+1) mod 3.
struct mgTri;
struct mgEdge {
    mgTri *nbr;
    mgEdge *back; // the neighbour's slot that points here
};
struct mgTri {
    mgVtx *v[3];
    mgEdge e[3];
    uint8_t *face;
    float normal[3];
    int count;           // linked edges, or -1 used or duplicate
    mgTri *bprev, *bnext; // bucket ring
    int bucket;           // the bucket it sits in, or -1
};
// One vertex of a strip; `normal` is the triangle's (NULL for lines).
struct mgStripVtx {
    mgVtx *vtx;
    uint8_t *face;
    const float *normal;
};
typedef std::vector<mgStripVtx> mgStrip;
typedef std::vector<mgStrip> mgStripList;
// Triangles keep their addresses as the pool grows.
typedef std::deque<mgTri> mgTriPool;
// The triangle list of a vertex, taken from lists the loader keeps.
ksList *_mgVtxTris(mgVtx *v);
void _mgResetVtxTris(void);

// A replicate, instance or external reference; several on one node chain.
struct mgRef {
    mgRec first;
    mgRec second; // a replicate's matrix record; p NULL otherwise
    mgRef *next;
};
struct mgInstDef {
    int number;
    pfGroup *group;
    int fresh;
};
struct mgExtRef {
    std::string name;
    pfNode *node;
};
typedef std::vector<mgExtRef> mgExtRefList;

struct Mgst {
    std::string path;
    mgRec header, colors, materials, vtxPal;
    int level;
    double unitScale;
    ksList *geodeRecs;
    ksList *texPal;
    pfMaterial *mtls[MG_MTLS];
    const uint8_t *mtlRecs[64]; // per-material records (opcode 113) by index
    int mtlWarned;
    pfTexture *texs[MG_TEXS];
    pfGroup *root;
    mgRecPool *geodePool, *polyPool, *linkPool, *vtxPool, *refPool, *instPool;
    ksList *gstates;
    ksList *mtlList;
    pfMatrix ident;
    int nTris, nGSets, nLPoints, nBboards, nLayers, nGStates, nMtls, nTexs;
    int projection;
    ksDbm *dbm;
    int revision;
    int palVtxBase, numPalVtx; // the palette's vertices in the vertex pool
    pfNode *bboard; // the billboard node being filled
};
extern Mgst *mgst;

Mgst *_ksNewMgst(void);
int _ksDelMgst(Mgst *st);
pfGroup *_mgRecurseLoadFlt(const char *path);
int _mgApplyProjD(double *x, double *y, double *z);
int _mgApplyProj(float *x, float *y, float *z);
void _mgSetCurrentNamedNode(pfNode *node);
pfNode *_mgNamedNode(int level);
void _mgClearNamedNodes(int from);
// A node about to be deleted leaves the named-node table.
void _mgForgetNamedNode(pfNode *node);
int _mgTerrain(void);
void _mgFormatError(void);

// Reading and walking.
uint8_t *_mgReadFlt(const char *path, int *length);
void _mgMunmap(void);
void _mgFreeFileBuffer(void);
pfGroup *_mgMakePFTree(uint8_t *first, uint8_t *end, pfGroup *root);
// The end of the buffer being walked (records are checked against it).
extern uint8_t *mgBufEnd;

// Converters.
typedef pfNode *mgStack[MG_STACK];
int _mgConvHeader(mgRec r);
int _mgConvCTable(mgRec r);
int _mgConvMTable(mgRec r);
int _mgConvMaterialRec(mgRec r);
int _mgConvVtxPool(uint8_t **cursor);
int _mgConvGroup(mgStack st, mgRec r);
int _mgConvLod(mgStack st, mgRec r);
int _mgConvLodD(mgStack st, mgRec r);
int _mgConvObject(mgStack st, uint8_t **cursor, int hasObject);
int _mgConvPush(mgStack st, mgRec r);
int _mgConvPop(mgStack st, mgRec r);
int _mgConvDof(mgStack st, mgRec r);
int _mgConvDofD(mgStack st, mgRec r);
int _mgConvInstDef(mgStack st, mgRec r);
int _mgConvInstRef(mgStack st, mgRec r);
int _mgConvExtRef(mgStack st, mgRec r);
int _mgConvUnknown(mgStack st, mgRec r);
int _mgConvTxtRef(mgStack st, mgRec r);
int _mgNodeName(pfNode *node, const mgRec &r);
// Ancillary records after `r`: 0, or -1 at the buffer's end or a bad
// length.
int _mgCheckNext(mgRec r, mgRec *comment, mgRec *matrix, mgRec *replicate, mgRec *vector);
// The sixteen floats of a matrix record, translation projected.
void _mgReadMatrix(const mgRec &m, pfMatrix &out);
// Face conversion: consumes an object's contents (its ancillary records,
// then its push to the matching pop), or with `run` a run of sibling faces
// with their subtrees. `layer` is the layer of subfaces being read. The
// result is the record after them, or NULL on a format error.
uint8_t *_mgConvPolys(mgGeodeRec *rec, uint8_t *at, pfLayer *layer, int run);
int _mgConvVtx(mgPoly *poly, mgRec r, int kind);
mgVtx *_mgMatchVtxs(const mgVtx &candidate);
// Vertices made from old vertex records in this file.
void _mgResetOldVtxs(void);

// Triangulation.
int _mgCheckCoincident(mgPoly *poly);
int _mgMakeTriList(mgPoly *poly, mgTriPool *pool);
int _mgAddTri(mgTriPool *pool, mgVtx *a, mgVtx *b, mgVtx *c, const float normal[3], uint8_t *face);
int _mgVertexNormal(const mgVtx *a, const mgVtx *b, const mgVtx *c, float out[3]);
int _mgPolyNormal(mgVtxLink **links, float out[3], int n);
int _mgCheckConcave(mgVtxLink **links, int n, const float normal[3]);
int _mgTesolateConcave(mgVtxLink **links, const float normal[3], int n, uint8_t *face, mgTriPool *pool);

// Strips.
int _mgMakeTriStrips(mgTriPool *pool, mgStripList *strips);
int _mgMatchTriEdges(mgTriPool *pool, int count);
int _mgLinkEdge(mgTri *t, mgTri *s, int te, int se);
int _mgGetStripStart(mgTri *t, int *exitEdge, int *firstVtx, long limit);
int _mgUnlinkEdge(mgEdge *slot);
int _mgAddStripVtx(mgStrip *strip, mgVtx *v, uint8_t *face, const float *normal);
int _mgMakeLineStrips(mgPoly *first, mgStripList *strips);

// Geometry sets and geostates.
pfGeoSet *_mgMakeGSet(const mgStripList &strips, int n, int type);
pfGeoState *_mgMakeGState(const uint8_t *face);
int _mgMakeLightPoints(pfNode *parent, mgPoly *first);
int _mgMakeBboard(mgGeodeRec *rec, pfGeoSet *gset, int index);

// Post-passes.
void _mgMakeLayers(pfNode *root);
void _mgMakeGSets(void);
void _mgMakeLods(pfNode *root);
void _mgMakeSwitches(pfNode *root);
int _mgCombineLods(pfGroup *group);

// Loader data and references.
int _mgUserData(pfNode *node, int key, void *data);
void *_mgGetUserData(pfNode *node, int key);
int _mgRemoveUserData(pfNode *node, int key);
pfNode *_mgGetUserDataNode(void *data);
int _mgResetUserData(void);
void _mgCleanUserData(pfNode *root);
// Appends a reference to the node's key-0 chain.
int _mgAddRef(pfNode *node, mgRef *ref);
int _mgMakeReferences(pfNode *node, mgExtRefList *extRefs);
// A new file may add as many clones as any.
void _mgResetCloneBudget(void);
int _mgMakeExtRefs(mgExtRefList *extRefs);
// Files being converted, outermost first (the reference cycle check).
std::vector<std::string> &_mgLoadStack(void);

// Textures, materials and colours.
int _mgConvTxt(int index);
int _mgLoadTxt(mgRec r);
void _mgLoadTxtAttr(const char *path, pfTexture *tex, const char *name);
void _mgConvTxtAttr(pfTexture *tex, int type, int value, const char *name);
int _mgConvMaterial(int index);
int _mgConvColor(float rgba[4], int index);
int _mgScaleColor(float rgba[4], int index);
pfMaterial *_mgNewDefaultMtl(void);
// The colour mode of every material the reader makes (ambient and
// diffuse): colours come from the faces. A mode GL does not know would
// leave whichever face and mode the material drawn before had set, and the
// faces black when that was the back.
enum { MG_MTL_COLOR_MODE = PFMTL_CMODE_AD };

// Callbacks.
void _mgCallInitFuncs(void *ds);
void _mgCallExitFuncs(void *ds);
int _mgCallBeadFuncs(int opcode, char *record, pfNode *node);
int _mgCallBeadCallbacks(int opcode, char *record);

#endif
