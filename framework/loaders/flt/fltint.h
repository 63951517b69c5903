// Inside the OpenFlight reader: the loader state, record pools, loader
// data and the converters' signatures. Records are reached as byte
// pointers with their length; every field goes through `fltField`, which
// refuses a read past the record.
#ifndef KS_FLTINT_H
#define KS_FLTINT_H

#include "flight.h"

#include "endian.h"
#include "prmath.h"

#include "dcs.h"
#include "geode.h"
#include "group.h"
#include "lod.h"
#include "scs.h"
#include "sequence.h"
#include "switch.h"

#include <cstdint>
#include <string>
#include <vector>

class pfMaterial;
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

// Geometry records; faces fill them once face conversion exists.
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
// Face conversion: consumes a face run or an object's contents.
uint8_t *_mgConvPolys(mgGeodeRec *rec, uint8_t *at);

// Post-passes filled by geometry building.
void _mgMakeLayers(pfNode *root);
void _mgMakeGSets(void);
void _mgMakeLods(pfNode *root);
void _mgMakeSwitches(pfNode *root);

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

// Callbacks.
void _mgCallInitFuncs(void *ds);
void _mgCallExitFuncs(void *ds);
int _mgCallBeadFuncs(int opcode, char *record, pfNode *node);
int _mgCallBeadCallbacks(int opcode, char *record);

#endif
