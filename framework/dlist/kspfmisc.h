// The framework's scene-graph helpers: deferred deletion of toolkit trees,
// deep tree copies that keep the source's array sharing, tree cleaning,
// level-of-detail ranges, bounding spheres, node owner lists, the node type
// codes 600-609; geometry conversions and the vertex walk; and the
// statistics and optimisation of an object's tree. Everything runs in the
// application process.
#ifndef KS_PFMISC_H
#define KS_PFMISC_H

#include <cstddef>
#include <cstdint>

class ksCommon;
class ksList;
class pfNode;
class pfGroup;
class pfGeoSet;
class pfType;
struct _pfBox;
struct _pfSphere;

// Node type codes.
enum {
    KSPART_GROUP = 600,
    KSPART_SCS = 601,
    KSPART_DCS = 602,
    KSPART_SWITCH = 603,
    KSPART_LOD = 604,
    KSPART_SEQUENCE = 605,
    KSPART_LIGHTPOINT = 606,
    KSPART_LIGHTSOURCE = 607,
    KSPART_GEODE = 608,
    KSPART_BILLBOARD = 609
};

// A node kind recorded in an owner list: an identified record (class id
// 1031 where every framework object keeps its id) and the node type code.
struct ksMarker {
    const void *table; // always null: a record, not an object
    int32_t classId;   // 1031
    int32_t code;
};

// ---------------------------------------------------------------- set-up

int _ksInitPfMisc(void);
// Registers the deferred-deletion pass as a post-frame function.
int ConfigPfMisc(void);
// Fills the helpers' slot of the kernel's class table.
void _ksRegisterPfMisc(void);

// ---------------------------------------------------------------- deletion

// Queues a toolkit object for deletion in the seventh post-frame pass.
// Every kind deletes geometry the same way: every geoset array is a
// toolkit block that the geosets hold by reference, so deleting the tree
// releases each array exactly once. Kinds 1 (a tree copied whole, or the
// transforms above a used one) and 2 (a clone's tree) are an object's:
// the owner lists their nodes carry as user data are freed with them once
// empty (its objects and parts have gone).
void _ksDelPfGeom(void *object, int kind);
// Clears the attributes of every geoset under the node (each array goes
// when its last holder lets go of it).
void _ksDelGSetData(pfNode *node);
// The post-frame pass itself, and the number of records waiting (tests).
void _ksPfMiscDeletePass(void);
int _ksPfMiscPending(void);

// ---------------------------------------------------------------- arrays

// The one allocator of arrays the framework gives geosets: a toolkit block
// in the shared arena, released by the geosets' reference counts.
void *_ksGSetArray(size_t bytes);
// Size of a block's data in bytes: framework and toolkit blocks; 0 and a
// warning for any other pointer.
size_t _ksGetMallSize(const void *block);
// A new block of the same size, allocator and arena with the same bytes;
// null (after the warning) for a pointer of neither allocator.
void *_ksCopyMem(const void *block);
void *ksCopyMem(const void *block);

// ---------------------------------------------------------------- copies

pfNode *_ksCopyPfTree(pfNode *root);
pfNode *_ksCopyPf(pfNode *node);
pfNode *_ksCopyPf(pfNode *node, ksCommon *object);
pfGeoSet *_ksDupGSet(pfGeoSet *gset);
pfGeoSet *_ksCopyGSet(pfGeoSet *gset);
pfNode *_ksCopyLPoint(pfNode *node);
void _ksFixLPoints(pfNode *node);

// ---------------------------------------------------------------- cleaning

pfNode *_ksCleanTree(pfNode *node, int *count);
ksMarker *_ksNewMarker(void);
void _ksMarkerType(ksMarker *marker, int code);
int _ksCleanGeodes(pfNode *node, int *unused);
int _ksSetLODs(pfNode *node, int option);
int _ksSetBSpheres(pfNode *node, _pfBox *box);
float _ksSphereAroundBox(_pfSphere *sphere, const _pfBox *box);

// ---------------------------------------------------------------- owners

// The node's owner list: its user data when that is a framework block
// holding a ksList, else null (a toolkit program's own user data).
ksList *_ksOwnerList(const pfNode *node);
void _ksCleanUserData(pfNode *node);
void _ksRemoveUserData(ksCommon *object, pfNode *node);
void _ksRemoveFromParents(pfNode *node);
void _ksRemoveAllChildren(pfGroup *group);
// Tree cleaning re-points the parts (class 1014) of a list it moves; the
// parts' layer fills this in.
typedef void (*ksPartNodeHook)(ksCommon *part, pfNode *node);
void _ksPartNodeHook(ksPartNodeHook fn);

pfType *_ksKs2PfType(int code);
int _ksPf2KsType(const pfNode *node);

// ---------------------------------------------------------------- geometry

// One vertex handed to a vertex callback; members not requested (or not
// present) are null, the others point into the set's own arrays.
enum {
    KSVERT_GSET = 0x1,
    KSVERT_COORD = 0x2,
    KSVERT_COORD_INDEX = 0x4,
    KSVERT_NORMAL = 0x8,
    KSVERT_NORMAL_INDEX = 0x10,
    KSVERT_COLOR = 0x20,
    KSVERT_COLOR_INDEX = 0x40,
    KSVERT_TEXCOORD = 0x80,
    KSVERT_TEXCOORD_INDEX = 0x100
};
struct ksVertex {
    uint32_t mask;
    pfGeoSet *gset;
    float *coord;
    float *normal;
    float *color;
    float *texCoord;
    unsigned short *coordIndex;
    unsigned short *normalIndex;
    unsigned short *colorIndex;
    unsigned short *texCoordIndex;
};
typedef void (*ksVertexFunc)(ksVertex *vertex, void *data);

int _ksGetNumVerts(pfGeoSet *gset);
// Identity index arrays for sets without coordinate indices; a set of more
// than 65536 vertices is refused (16-bit indices).
void _ksIndexedGeom(pfNode *node);
// Colours or normals bound overall or per primitive become per vertex.
void _ksExpandColors(pfNode *node);
void _ksExpandNorms(pfNode *node);
// Every geoset of every geode under the node, depth first.
void _ksForEachGSet(pfNode *node, void (*fn)(pfGeoSet *gset, void *data), void *data);
int _ksGetPfVerts(pfNode *node, uint32_t request, ksVertexFunc fn, void *data);

// ---------------------------------------------------------------- optimisation

// Counts the tree's nodes, geosets and geostates and prints the table
// (after "Object \"name\" has:" when a name is given).
void _ksTreeStats(const char *name, pfNode *root);
// Dissolves unnamed plain groups under plain groups and merges the unnamed
// plain geodes of each plain group into one; the change in geodes.
int _ksCombineTreeGeodes(pfNode *root);
// Appends the geometry of compatible geosets of each geode into one set
// (indices offset); the number of sets appended away (and deleted).
int _ksRemeshTree(pfNode *root);

#endif
