// Path records and segments as the path code and its tests see them.
//
// - Paths are heap records of the calling process (calloc; a caller may drop
//   a record with free, which leaves the segments). Segment fields keep their
//   order; the record gains tail, the last segment it appended or found.
//   Appending walks on from tail while next is set, so a record that shares a
//   chain still appends at its real end, and adding costs nothing on a long
//   path. _ksFreePath(path, segments) frees a record and, when asked, its
//   chain (tests and the fuzz harness use it so that the leak checker sees
//   nothing; there is no public release).
// - A closed path (the head's prev set) refuses every add with "ERROR: cannot
//   add to a closed path\n" on standard error and -1; a "close" line followed
//   by more segment lines gives that message for each. Closing a closed or
//   empty path changes nothing. ksCopyPath copies each segment once (a ring
//   walk stops at the head) and closes the copy; arcs are copied with their
//   placement (_ksAddArcPlaced), so a fillet's tilted arc stays tilted; an
//   unresolved fillet is copied as a fillet and the next copied line resolves
//   it again.
// - Following a ring: once a walk comes back to the segment it started from,
//   whole laps are dropped from the step (fmod by the ring's length), so a
//   huge step ends at once where its remainder says; a ring of no length
//   (speed and delay segments only) is not walked at all. Speed and delay
//   segments act as they are passed, so dropping laps changes nothing they
//   do.
// - Fillets: the cosine is clamped to [-1, 1], so a straight corner whose
//   unit vectors' dot product rounds below -1 still resolves (to an arc of no
//   length at the corner). A corner whose lines have no length, or whose
//   tangent distance is NaN (lines doubling back), does not fit (-1). Pitches
//   come from atan2(z, horizontal length), which is the pitch of the
//   direction turned by minus its heading without building the turn.
// - Segment files are found with pfFindFile(name, ..., R_OK) and read whole
//   line by line (getline). A value must be a whole word that strtod reads
//   and that is finite as a float; otherwise the line gets its keyword's
//   bad-definition message. Words after the expected values are ignored.
// - ksPrintPath prints addresses as 0x%lx of uintptr_t.
//
// - Fuzzing: fuzz/path_file_fuzz.cpp writes each input to a memfd, reads it
//   through ksAddFile("/proc/self/fd/N"), follows 100 steps forward and (from
//   speed 1) 100 back, follows a shared record and a copy, prints both and
//   frees everything. Corpus fuzz/corpus/path_file (the seed seed-harbour.seg
//   is a link to demos/data/harbour.seg, which the replay test reads by its
//   own name, as corpusFiles lists regular files only); seeds must read
//   without a message. Replayed by tests/test_fuzzcorpus.cpp.
// - Tests start like a framework program (toolkit arenas, prInit,
//   pfInitState, the arenas handed to the base library). The pause of a delay
//   segment is tested in a child with a hand-driven clock counter
//   (_pfClockCounter, no wrap process, PFTMPDIR in a temporary folder).
// - Kept as the system had them (callers and files rely on them): a speed
//   segment's rate changes the speed once per ksFollowPath call, not per
//   second; the whole step counts toward the total distance even when the end
//   of an open path cuts it short; a pause ends at a float of toolkit time
//   and needs the toolkit clock (without it, pfGetTime -1, there is no
//   pause); the path's messages go to standard error with "ERROR: ", not
//   through the notify levels; the state print shows the alpha reference as a
//   whole number and keeps its typos.
// - bench/paths_font_bench.cpp: 10,000 followers sharing 100 closed courses
//   of lines and quarter arcs, one step a frame, beside a plain walk that
//   interpolates between each segment's ends (the two must agree on lines
//   first); a 2,000-character page through ksDrawFont beside the same strips
//   placed once and drawn from one vertex array with glDrawArrays (the
//   pictures must cover the same pixels first), in real time, since Mesa
//   rasterises on threads of its own.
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
