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

#endif
