// Toolkit utilities the database layer builds on: hash tables of
// fixed-size byte keys, shared-vertex indexing of triangle geosets and
// random numbers.
#ifndef PF_PFUTIL_H
#define PF_PFUTIL_H

#include "prmath.h"

class pfGeoSet;

// What a caller enters and looks up; the table fills `listIndex` and `key`.
struct pfuHashEntry {
    int id;
    int listIndex;
    unsigned int key;
    void *data;
};

// One link of a bucket's chain, holding at most one entry.
struct pfuHashBlock {
    int count;
    pfuHashEntry *entry;
    pfuHashBlock *next;
};

struct pfuHTable {
    void *arena;
    int slotSize;      // element size rounded up to whole 32-bit words
    int eltSize;       // bytes hashed and compared
    int numBuckets;
    pfuHashBlock **buckets;
    int numEntries;
    int listAvail;
    pfuHashEntry **list; // stored entries in the order they were entered
};

pfuHTable *pfuNewHTable(int numElts, int eltSize, void *arena);
void pfuDelHTable(pfuHTable *table);
void pfuResetHTable(pfuHTable *table);
// The stored entry equal to `entry`, or null after storing a copy of it.
pfuHashEntry *pfuEnterHash(pfuHTable *table, pfuHashEntry *entry);
// Looks for the key already held in `entry` (as entering or removing left it).
int pfuFindHash(pfuHTable *table, pfuHashEntry *entry);
int pfuRemoveHash(pfuHTable *table, pfuHashEntry *entry);
int pfuCalcHashSize(int size);

// Makes a triangle geoset indexed over its distinct vertices; 1 on success.
int pfuHashGSetVerts(pfGeoSet *gset);

void pfuRandomize(int seed);
long pfuRandomLong(void);
float pfuRandomFloat(void);
void pfuRandomColor(pfVec4 *rgba, float minColor, float maxColor);

// ---- traversals ----

class pfNode;
class pfHighlight;
class pfMatStack;
struct _pfBox;
class pfFrameStats;
struct pfuTravRecord;

typedef int (*pfuTravFuncType)(pfuTravRecord *trav);

// What a walk callback answers.
enum { PFU_CB_CONT = 0, PFU_CB_PRUNE = 1, PFU_CB_TERM = 2 };
// Child selection: two bits each for switches, sequences and levels of
// detail; 0 the active child, 1 every child, 2 or 3 none.
enum {
    PFUTRAV_SW_CUR = 0x0,
    PFUTRAV_SW_ALL = 0x1,
    PFUTRAV_SW_NONE = 0x2,
    PFUTRAV_SW_MASK = 0x3,
    PFUTRAV_SEQ_CUR = 0x00,
    PFUTRAV_SEQ_ALL = 0x10,
    PFUTRAV_SEQ_NONE = 0x20,
    PFUTRAV_SEQ_MASK = 0x30,
    PFUTRAV_LOD_CUR = 0x000,
    PFUTRAV_LOD_ALL = 0x100,
    PFUTRAV_LOD_NONE = 0x200,
    PFUTRAV_LOD_MASK = 0x300
};

struct pfuTravRecord {
    pfuTravFuncType preFunc;
    pfuTravFuncType postFunc;
    int mode;
    int depth;
    pfNode *node;
    pfMatStack *mstack;
    void *data;
};

void pfuInitTraverser(pfuTravRecord *trav);
int pfuTraverse(void *node, pfuTravRecord *trav);

int pfuTravPrintNodes(void *node, const char *fileName);
void pfuTravNodeHlight(void *node, pfHighlight *hlight);
void pfuTravNodeAttrBind(void *node, int attr, int bind);
void pfuTravCachedCull(void *node, int numChans);
void pfuTravGLProf(void *node, int mode);
int pfuCalcDepth(void *node);
void pfuTravCalcBBox(void *node, _pfBox *box);
int pfuTravCountNumVerts(void *node);
// Counts every node below `node`, and the geosets of its geodes, into the
// database class of `stats`; the result of closing that class.
unsigned pfuTravCountDB(void *node, pfFrameStats *stats);
// The profiling tag hook; does nothing here.
void glprof_object(const char *name);

#endif
