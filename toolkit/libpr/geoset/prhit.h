// Segment intersection results: the segment set a query is made with, the
// hit record each segment gets back, and the tokens to read it.
#ifndef PF_PRHIT_H
#define PF_PRHIT_H

#include "prmath.h"

#include <cstdint>

class pfHit;
class pfType;

// Which fields of a hit hold something from the query that filled it; the
// queries answer neutral values for the others.
enum {
    PFHF_VALID = 0x01,
    PFHF_POINT = 0x02,
    PFHF_NORMAL = 0x04,
    PFHF_INDICES = 0x08,
    PFHF_ON_PRIM = 0x10,
    PFHF_VERTS = 0x20,
    PFHF_XFORM = 0x40
};

// Query tokens of pfQueryHit and pfMQueryHit. Pointer answers take the
// size of a pointer (8 bytes here), so a packed multi-query answer may hold
// them unaligned.
enum {
    PFHQ_FLAGS = 1,     // uint32 flags
    PFHQ_SEGNUM = 2,    // int segment index
    PFHQ_SEG = 3,       // _pfSeg, 7 floats
    PFHQ_POINT = 4,     // 3 floats
    PFHQ_NORMAL = 5,    // 3 floats
    PFHQ_VERTS = 6,     // 3 x 3 floats
    PFHQ_TRI = 7,       // int
    PFHQ_PRIM = 8,      // int
    PFHQ_GSET = 9,      // pfGeoSet*
    PFHQ_NODE = 20,     // pfNode*
    PFHQ_NODENAME = 21, // const char*
    PFHQ_XFORM = 22,    // pfMatrix
    PFHQ_PATH = 23      // path list*
};

// Mode bits of a segment set.
enum {
    PFSEG_PRIMS = 0x01,
    PFSEG_GSET_BOX = 0x02,
    PFSEG_NORMALS = 0x04,
    PFSEG_SKIP_BACK = 0x08,
    PFSEG_SKIP_FRONT = 0x10
};

// What a discriminator answers about a candidate hit. PFSEG_DONE sits in
// the low four bits; the others are single bits that may be combined.
enum {
    PFSEG_DONE = 0x2,
    PFSEG_REJECT = 0x100,
    PFSEG_STOP = 0x200,
    PFSEG_CUT_START = 0x400,
    PFSEG_CUT_END = 0x800
};

enum { PFSEG_MAX_SEGS = 32 };

typedef int (*pfSegSetDiscFuncType)(pfHit *hit);

struct _pfSegSet {
    int mode;
    void *userData; // handed to every hit, not reference counted
    _pfSeg segs[PFSEG_MAX_SEGS];
    uint32_t activeMask;
    uint32_t isectMask;
    void *bound; // a bounding cylinder for the node traversal
    pfSegSetDiscFuncType discriminator;
};

pfHit *pfNewHit(void *arena);
pfType *pfGetHitClassType(void);
int pfQueryHit(const pfHit *hit, unsigned which, void *dst);
int pfMQueryHit(const pfHit *hit, const unsigned *which, void *dst);

#endif
