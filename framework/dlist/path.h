// Path records and segments as the path code and its tests see them.
// Records append from `tail` and walk on while next is set, so a record
// that shares a chain still appends at its real end.
#ifndef KS_PATH_H
#define KS_PATH_H

#include "ksdlist.h"
#include "prmath.h"

#include <cstdint>

// Segment types.
enum {
    KS_PATH_LINE = 1,
    KS_PATH_ARC = 2,
    KS_PATH_FILLET = 3,
    KS_PATH_SPEED = 4,
    KS_PATH_DELAY = 5
};

struct ksPathSeg {
    ksPathSeg *prev, *next; // a ring once the path is closed
    int32_t type;
    float start[3], end[3]; // line
    float hpr[3];           // line: heading, pitch, roll of its direction
    pfMatrix placement;     // arc: its local plane in the world
    float centre[3];        // arc
    float radius;           // arc and fillet
    float startAngle, sweep; // arc, degrees
    float desired, rate;    // speed
    float delay;            // delay, seconds
    float length;
};

struct ksPath {
    ksPathSeg *head;
    float pos[3];      // the last position handed out
    float speed;
    float pitchScale, rollScale;
    float desired;     // target of a running speed ramp
    float rate;        // speed change per call while it runs
    float delayEnd;    // toolkit time a pause ends; 0 when none runs
    float along;       // distance from the start of the current segment
    float total;       // signed sum of every step
    ksPathSeg *cur;    // null: following starts at the head
    ksPathSeg *tail;   // the last segment this record appended or found
};

// Appends an arc with the given placement (copies keep the placement a
// solved fillet gave its arc).
int _ksAddArcPlaced(ksPath *path, const float centre[3], float radius, float startAngle, float sweep,
                    const pfMatrix &placement);
// Frees a record and, when `segments` is set, the chain it follows (which
// no other record may still use).
void _ksFreePath(ksPath *path, int segments);

#endif
