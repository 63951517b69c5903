// Picking: what lies under a point of a channel's viewport, nearest hit
// or every hit sorted by world distance from the viewer. Each thread id has
// one pick storage record in the shared arena, read and grown only under
// _pfIsectLock; the scene picked is the calling process's own copy.
#ifndef PF_PICK_H
#define PF_PICK_H

#include "prmath.h"

class pfHit;

// Pick modes beyond the segment-set mode bits: every hit, sorted.
enum { PFPK_M_ALL = 0x800, PFPK_M_CYLINDER = 0x20 };
// The intersection-mask bit of nodes prepared for picking.
enum : unsigned { PFPK_ISECT_MASK = 0x80000000u };

// One element of a sorted hit list: a copy of a hit, its squared distance
// from the viewer and the next element (elements come from the calling
// process's pick pool).
struct pfPickElt {
    pfHit *hit;
    float dist2;
    pfPickElt *next;
};

// The record of one all-hits pick, on the caller's stack while the
// intersection runs.
struct pfPickList {
    pfVec3 viewer;
    int mode;
    float radius;
    pfPickElt *head;
    pfPickElt *tail;
    pfPickElt *cursor;
    int count;
};

// Adds a copy of `hit` in distance order (among equal distances the one
// added last comes first). Returns the list's count.
int insertSortedHit(pfPickList *list, pfHit *hit);
// Moves the list into the calling process's result list, empties it and
// returns the result array (null, after a warning, on a bad list).
pfHit **copyPickList(pfPickList *list);
// Starts the calling process's next pick: its pool is reused from the
// start. 0 when no pick storage can be had.
int _pfPickBegin(void);

#endif
