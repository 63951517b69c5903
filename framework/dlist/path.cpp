// Paths: chains of lines, arcs, fillets, speed changes and pauses, and the
// followers that move along them.
#include "path.h"

#include "clock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Builds paths as doubly linked chains of segments hung off a record, turns fillets into arcs
// between the lines around them, and moves a follower along a chain over time. Every adder goes
// through newSeg and append, which extend the chain at its real end through the record's tail.
// Adding a line then rounds a fillet left just before it. ksFollowPath updates the record's speed
// ramp or pause, walks its current segment and offset forward or backward, and reads position and
// heading off the segment it lands on. A closed chain is a ring and takes no more segments, so
// closing must come after every add.
constexpr float kTwoPi = 6.2831855f;

void setVec(pfVec3 &v, const float p[3]) { pfSetVec3(v, p[0], p[1], p[2]); }

// Only ksClosePath sets head->prev; an open chain's head is appended with a null prev, so this
// test tells rings apart.
bool closed(const ksPath *path) { return path->head && path->head->prev; }

// Heading and pitch of a direction: heading 0 along +y growing toward -x,
// pitch measured once the heading has been turned away. Turning the
// direction about +z by minus its heading lays it on +y at its horizontal
// length, so that length stands in for the turn (no rotation to build).
void headingPitch(const pfVec3 &d, float *h, float *p)
{
    *h = -pfArcTan2(d[0], d[1]);
    *p = pfArcTan2(d[2], pfSqrt(d[0] * d[0] + d[1] * d[1]));
}

// The point of an arc at `angle`: angle 0 lies along the local +y axis.
void arcPoint(const ksPathSeg *s, float angle, pfVec3 &out)
{
    float sn, cs;
    pfSinCos(angle, &sn, &cs);
    // Matches headingPitch's convention: angle 0 gives local (0, r, 0) and 90 gives (-r, 0, 0).
    // The placement then carries the point into the world.
    pfVec3 local(-s->radius * sn, s->radius * cs, 0.0f);
    pfXformPt3(out, local, s->placement);
}

// The sweep is in degrees and its sign is dropped: a sweep of 90 with radius 2 gives 90 × 2π × 2 /
// 360 ≈ 3.14.
float arcLength(float sweep, float radius) { return std::fabs(sweep) * kTwoPi * radius / 360.0f; }

// The last segment of an open chain. The record remembers where it last
// appended; a record sharing the chain may have appended since, so the
// walk goes on from there.
ksPathSeg *lastSeg(ksPath *path)
{
    // A shared record with no tail yet starts from the head and walks to the true end.
    ksPathSeg *s = path->tail ? path->tail : path->head;
    if (!s)
        return nullptr;
    while (s->next)
        s = s->next;
    // The end found is cached so the next append from this record starts there.
    path->tail = s;
    return s;
}

ksPathSeg *newSeg(ksPath *path, int type)
{
    if (closed(path)) {
        // A ring has no end to add to.
        fprintf(stderr, "ERROR: cannot add to a closed path\n");
        return nullptr;
    }
    // calloc zeroes every field, so prev, next, length and the fields other types use start at
    // null or 0.
    auto *s = static_cast<ksPathSeg *>(calloc(1, sizeof(ksPathSeg)));
    if (!s)
        return nullptr;
    s->type = type;
    return s;
}

void append(ksPath *path, ksPathSeg *s)
{
    ksPathSeg *last = lastSeg(path);
    s->prev = last;
    if (last)
        last->next = s;
    else
        path->head = s;
    // The tail now points at the new segment, so the next append from this record starts from it.
    path->tail = s;
}

void lineGeometry(ksPathSeg *s)
{
    pfVec3 a, b, d;
    setVec(a, s->start);
    setVec(b, s->end);
    // Length and direction cover the whole line: start (0,0,0) and end (-3,0,0) give length 3,
    // heading 90 and pitch 0. resolveFillet may trim the ends later but leaves hpr as set here.
    s->length = pfDistancePt3(a, b);
    pfSubVec3(d, b, a);
    pfNormalizeVec3(d);
    headingPitch(d, &s->hpr[0], &s->hpr[1]);
    s->hpr[2] = 0.0f;
}

// Rounds the corner A-B-C with radius r: the centre, where the two lines
// touch the circle, and the arc's placement and angles. False when the
// circle does not fit between the lines.
bool solveFillet(const pfVec3 &A, const pfVec3 &B, const pfVec3 &C, float r, ksPathSeg *fillet, pfVec3 &T1,
                 pfVec3 &T2)
{
    // u1 and u2 are unit directions from the corner B back to A and on to C. L1 and L2 are the
    // line lengths the tangent points must fit within.
    pfVec3 u1, u2;
    pfSubVec3(u1, A, B);
    const float L1 = pfNormalizeVec3(u1);
    pfSubVec3(u2, C, B);
    const float L2 = pfNormalizeVec3(u2);
    // A line of no length has no direction to round.
    if (!(L1 > 0.0f) || !(L2 > 0.0f))
        return false;

    // p1 and p2 lie one unit along each line, so their midpoint gives the direction b that halves
    // the corner, pointing inward.
    pfVec3 p1, p2, mid, b;
    pfAddVec3(p1, B, u1);
    pfAddVec3(p2, B, u2);
    pfAddVec3(mid, p1, p2);
    pfScaleVec3(mid, 0.5f, mid);
    pfSubVec3(b, mid, B);
    pfNormalizeVec3(b);

    // Rounding can put the cosine of a straight corner just below -1.
    float c = pfDotVec3(u1, u2);
    c = std::fmax(-1.0f, std::fmin(1.0f, c));
    // half is half the corner angle in radians. The centre sits d = r/sin(half) from B along b,
    // and each tangent point lies t = r/tan(half) from B. For A=(0,-5,0), B at the origin,
    // C=(5,0,0) and r=1, half is 45°, d≈1.414 and t=1, so the centre is (1,-1,0), T1=(0,-1,0) and
    // T2=(1,0,0).
    const float half = std::acos(c) / 2.0f;
    const float d = r / std::sin(half);
    const float t = std::sqrt(d * d - r * r);
    // Written so that a NaN (lines doubling back on themselves) fails too.
    if (!(t <= L1) || !(t <= L2))
        return false;

    pfVec3 centre;
    pfAddScaledVec3(centre, B, d, b);
    pfAddScaledVec3(T1, B, t, u1);
    pfAddScaledVec3(T2, B, t, u2);

    // w points from the centre to the corner. Its heading picks the sign of the sweep, and picks
    // whether p1-p2 or p2-p1 fixes the roll of the arc's plane.
    pfVec3 w;
    pfSubVec3(w, B, centre);
    float h, p;
    headingPitch(w, &h, &p);
    const bool ahead = -90.0f < h && h < 90.0f;

    pfVec3 D;
    if (ahead)
        pfSubVec3(D, p1, p2);
    else
        pfSubVec3(D, p2, p1);
    pfMatrix m;
    pfMakeRotMat(m, -h, 0.0f, 0.0f, 1.0f);
    pfPostRotMat(m, m, -p, 1.0f, 0.0f, 0.0f);
    pfVec3 Dr;
    pfXformVec3(Dr, D, m);
    // D is turned by minus w's heading and pitch, and q is its angle in that frame's x-z plane. q
    // becomes the last rotation of the placement.
    const float q = -pfArcTan2(Dr[2], Dr[0]);

    pfMatrix &pl = fillet->placement;
    // The placement translates to the centre, then rotates by heading about z, pitch about x and q
    // about y. arcPoint sends local points through it.
    pfMakeTransMat(pl, centre[0], centre[1], centre[2]);
    pfPreRotMat(pl, h, 0.0f, 0.0f, 1.0f, pl);
    pfPreRotMat(pl, p, 1.0f, 0.0f, 0.0f, pl);
    pfPreRotMat(pl, q, 0.0f, 1.0f, 0.0f, pl);

    pfMatrix inv;
    // The rotation part of pl is orthonormal and pfXformVec3 applies no translation, so the
    // transpose maps the offsets of T1 and T2 back into the arc's plane.
    pfTransposeMat(inv, pl);
    pfVec3 v1, v2;
    pfSubVec3(v1, T1, centre);
    pfXformVec3(v1, v1, inv);
    pfSubVec3(v2, T2, centre);
    pfXformVec3(v2, v2, inv);
    // Both angles use arcPoint's convention (0 along local +y), so startAngle is the angle of T1.
    const float a1 = -pfArcTan2(v1[0], v1[1]);
    const float a2 = -pfArcTan2(v2[0], v2[1]);

    for (int i = 0; i < 3; i++)
        fillet->centre[i] = centre[i];
    fillet->startAngle = a1;
    // The magnitudes add up to the turn between the tangent points. The sweep is positive when w's
    // heading is within ±90 degrees and negative otherwise.
    fillet->sweep = ahead ? std::fabs(a1) + std::fabs(a2) : -(std::fabs(a1) + std::fabs(a2));
    return true;
}

// A fillet between the line before it and the new line `s` becomes an arc
// when the lines meet and the circle fits; -1 otherwise.
int resolveFillet(ksPathSeg *s)
{
    // Only the pattern line, fillet, new line is rounded; any other neighbourhood returns 0 with
    // nothing changed.
    ksPathSeg *f = s->prev;
    if (!f || f->type != KS_PATH_FILLET || !f->prev || f->prev->type != KS_PATH_LINE)
        return 0;
    ksPathSeg *l = f->prev;
    // The lines must meet exactly (float equality). When they do not, or the circle does not fit,
    // -1 comes back and the segment stays a fillet, which ksFollowPath reports if it lands on it.
    if (l->end[0] != s->start[0] || l->end[1] != s->start[1] || l->end[2] != s->start[2])
        return -1;
    pfVec3 A, B, C, T1, T2;
    setVec(A, l->start);
    setVec(B, l->end);
    setVec(C, s->end);
    if (!solveFillet(A, B, C, f->radius, f, T1, T2))
        return -1;
    // The lines keep the headings of their whole length.
    for (int i = 0; i < 3; i++) {
        l->end[i] = T1[i];
        s->start[i] = T2[i];
    }
    // Lengths come from the kept ends. In the solveFillet example, A to T1 and T2 to C are each 4,
    // and the quarter arc of radius 1 gives about 1.57.
    l->length = pfDistancePt3(A, T1);
    s->length = pfDistancePt3(T2, C);
    f->length = arcLength(f->sweep, f->radius);
    // From here on the segment is walked, printed and copied as an arc.
    f->type = KS_PATH_ARC;
    return 0;
}

ksPath *allocPath(void)
{
    auto *p = static_cast<ksPath *>(calloc(1, sizeof(ksPath)));
    if (!p) {
        fprintf(stderr, "ERROR: memory allocation failure\n");
        return nullptr;
    }
    // rollScale, desired, rate, delayEnd, along, total, cur and tail stay 0 or null from calloc,
    // so roll is zeroed by default.
    p->speed = 1.0f;
    p->pitchScale = 1.0f;
    return p;
}

// Passing a speed segment starts its ramp; passing a pause starts it
// (when the clock runs) and ends this step.
void passSeg(ksPath *path, const ksPathSeg *s, float &step)
{
    if (s->type == KS_PATH_SPEED) {
        path->desired = s->desired;
        path->rate = s->rate;
    } else if (s->type == KS_PATH_DELAY) {
        // delayEnd holds absolute toolkit time as a float, which ksFollowPath compares against
        // pfGetTime.
        const double now = pfGetTime();
        if (now >= 0.0) {
            path->delayEnd = static_cast<float>(s->delay + now);
            step = 0.0f;
        }
    }
}

// On a ring, a step longer than a lap would go round and round: once the
// walk is back where it started, whole laps are dropped. A ring of no
// length cannot be walked at all.
struct LapGuard {
    // start is the segment the walk began on; lap sums the lengths passed since then.
    const ksPathSeg *start;
    float lap = 0.0f;
    int returns = 0;

    explicit LapGuard(const ksPathSeg *s) : start(s) {}
    void passed(const ksPathSeg *s) { lap += s->length; }
    void arrived(const ksPathSeg *s, float &step)
    {
        if (s != start)
            return;
        // Example: a ring of segments of length 4 and 6, walked 25 from the start of the first.
        // After both segments lap is 10 and 15 is left, which becomes 5. A second return, a zero
        // lap or a non-finite step ends the walk instead.
        if (++returns == 1 && lap > 0.0f && std::isfinite(step) && std::isfinite(lap))
            step = std::fmod(step, lap);
        else
            step = 0.0f;
    }
};

void walkForward(ksPath *path, float step)
{
    ksPathSeg *s = path->cur;
    LapGuard guard(s);
    // The walk leaves a segment only when step reaches at least what is left of it, so landing
    // exactly on an end moves on with along 0. Zero-length speed and pause segments are crossed,
    // and applied, the same way.
    while (step > 0.0f && step >= s->length - path->along) {
        step -= s->length - path->along;
        passSeg(path, s, step);
        guard.passed(s);
        if (s->next) {
            s = s->next;
            path->along = 0.0f;
            guard.arrived(s, step);
        } else {
            // At the open end the follower stays on the last segment's end, and zero speed makes
            // later calls take no step.
            path->speed = 0.0f;
            path->along = s->length;
            step = 0.0f;
        }
    }
    path->along += step;
    path->cur = s;
}

void walkBackward(ksPath *path, float step)
{
    ksPathSeg *s = path->cur;
    LapGuard guard(s);
    // Mirrors walkForward with along counting down to 0; a segment entered from its far end starts
    // at its full length.
    while (step > 0.0f && step >= path->along) {
        step -= path->along;
        passSeg(path, s, step);
        guard.passed(s);
        if (s->prev) {
            s = s->prev;
            path->along = s->length;
            guard.arrived(s, step);
        } else {
            path->speed = 0.0f;
            path->along = 0.0f;
            step = 0.0f;
        }
    }
    path->along -= step;
    path->cur = s;
}

// Visits each segment of a chain once, ring or not.
template <class Fn>
bool eachSeg(ksPathSeg *head, Fn fn)
{
    for (ksPathSeg *s = head; s;) {
        // next is read before fn runs, so fn may free s. On a ring the walk stops at the link back
        // to head.
        ksPathSeg *next = s->next == head ? nullptr : s->next;
        if (!fn(s))
            return false;
        s = next;
    }
    return true;
}

} // namespace

ksPath *ksNewPath(void)
{
    return allocPath();
}

// The new record shares the segments but not position, speed, pause or tail. Its first append
// walks from head to the real end, so appends through either record extend the same chain.
ksPath *ksSharePath(ksPath *path)
{
    if (!path)
        return nullptr;
    ksPath *p = allocPath();
    if (p)
        p->head = path->head;
    return p;
}

ksPath *ksCopyPath(ksPath *path)
{
    if (!path)
        return nullptr;
    ksPath *copy = allocPath();
    if (!copy)
        return nullptr;
    // Segments are rebuilt through the adders, so a resolved fillet comes back as an arc with its
    // solved placement and lines keep their trimmed ends. The first unknown type stops the copy
    // and frees all that was built.
    const bool ok = eachSeg(path->head, [copy](ksPathSeg *s) {
        switch (s->type) {
        case KS_PATH_LINE:
            ksAddLine(copy, s->start, s->end);
            return true;
        case KS_PATH_ARC:
            _ksAddArcPlaced(copy, s->centre, s->radius, s->startAngle, s->sweep, s->placement);
            return true;
        case KS_PATH_FILLET:
            ksAddFillet(copy, s->radius);
            return true;
        case KS_PATH_SPEED:
            ksAddSpeed(copy, s->desired, s->rate);
            return true;
        case KS_PATH_DELAY:
            ksAddDelay(copy, s->delay);
            return true;
        default:
            fprintf(stderr, "ERROR: bad segment type in path\n");
            return false;
        }
    });
    if (!ok) {
        _ksFreePath(copy, 1);
        return nullptr;
    }
    // Closing comes last because newSeg refuses appends to a ring.
    if (closed(path))
        ksClosePath(copy);
    return copy;
}

ksPath *ksClosePath(ksPath *path)
{
    // A null, empty or already closed path comes back unchanged; a one-segment chain becomes a
    // ring onto itself.
    if (!path || !path->head || closed(path))
        return path;
    ksPathSeg *last = lastSeg(path);
    last->next = path->head;
    path->head->prev = last;
    return path;
}

int ksPrintPath(ksPath *path)
{
    if (!path)
        return 0;
    // Prints the record's state and then each segment once; it returns 0 whatever it finds.
    printf("          head = 0x%lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(path->head)));
    printf("          here = 0x%lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(path->cur)));
    printf("         speed = %g\n", path->speed);
    printf("      position = %g\n", path->along);
    printf("         delay = %g\n", path->delayEnd);
    eachSeg(path->head, [](ksPathSeg *s) {
        printf("\n");
        switch (s->type) {
        case KS_PATH_LINE:
            printf("    line start = %g %g %g\n", s->start[0], s->start[1], s->start[2]);
            printf("    line final = %g %g %g\n", s->end[0], s->end[1], s->end[2]);
            printf("        length = %g\n", s->length);
            return true;
        case KS_PATH_ARC:
            printf("    arc center = %g %g %g\n", s->centre[0], s->centre[1], s->centre[2]);
            printf("    arc radius = %g\n", s->radius);
            printf("    arc angles = %g %g\n", s->startAngle, s->sweep);
            printf("        length = %g\n", s->length);
            return true;
        case KS_PATH_FILLET:
            printf("        radius = %g\n", s->radius);
            return true;
        case KS_PATH_SPEED:
            printf("       desired = %g\n", s->desired);
            printf("          rate = %g\n", s->rate);
            return true;
        case KS_PATH_DELAY:
            printf("         delay = %g\n", s->delay);
            return true;
        default:
            fflush(stdout);
            fprintf(stderr, "ERROR: bad segment type in path\n");
            return false;
        }
    });
    fflush(stdout);
    return 0;
}

int ksAddLine(ksPath *path, const float start[3], const float end[3])
{
    if (!path)
        return -1;
    ksPathSeg *s = newSeg(path, KS_PATH_LINE);
    if (!s)
        return -1;
    for (int i = 0; i < 3; i++) {
        s->start[i] = start[i];
        s->end[i] = end[i];
    }
    lineGeometry(s);
    append(path, s);
    // Returns 0, or -1 when a fillet before this line could not be rounded. The line is appended
    // either way.
    return resolveFillet(s);
}

int _ksAddArcPlaced(ksPath *path, const float centre[3], float radius, float startAngle, float sweep,
                    const pfMatrix &placement)
{
    if (!path)
        return -1;
    ksPathSeg *s = newSeg(path, KS_PATH_ARC);
    if (!s)
        return -1;
    for (int i = 0; i < 3; i++)
        s->centre[i] = centre[i];
    s->radius = radius;
    s->startAngle = startAngle;
    s->sweep = sweep;
    s->placement = placement;
    // The caller's placement is used as given; the length follows from sweep and radius alone.
    s->length = arcLength(sweep, radius);
    append(path, s);
    return 0;
}

int ksAddArc(ksPath *path, const float centre[3], float radius, const float angles[2])
{
    pfMatrix m;
    // A plain arc is placed by translation only, so it lies flat around the centre. angles[0] is
    // its start and angles[1] its sweep.
    pfMakeTransMat(m, centre[0], centre[1], centre[2]);
    return _ksAddArcPlaced(path, centre, radius, angles[0], angles[1], m);
}

int ksAddFillet(ksPath *path, float radius)
{
    if (!path)
        return -1;
    ksPathSeg *s = newSeg(path, KS_PATH_FILLET);
    if (!s)
        return -1;
    s->radius = radius;
    // The placement is identity until the line after this fillet solves it and writes the real
    // one.
    pfMakeIdentMat(s->placement);
    append(path, s);
    return 0;
}

int ksAddSpeed(ksPath *path, float desired, float rate)
{
    if (!path)
        return -1;
    ksPathSeg *s = newSeg(path, KS_PATH_SPEED);
    if (!s)
        return -1;
    s->desired = desired;
    s->rate = rate;
    append(path, s);
    return 0;
}

int ksAddDelay(ksPath *path, float seconds)
{
    if (!path)
        return -1;
    ksPathSeg *s = newSeg(path, KS_PATH_DELAY);
    if (!s)
        return -1;
    // The seconds are added to the clock time when a follower passes this segment.
    s->delay = seconds;
    append(path, s);
    return 0;
}

float ksFollowPath(ksPath *path, float dt, float pos[3], float hpr[3])
{
    if (!path)
        return 0.0f;
    // A fresh or shared record starts at head.
    if (!path->cur)
        path->cur = path->head;
    if (!path->cur)
        return 0.0f;

    float step = 0.0f;
    // While a pause runs no step is taken. The call that sees the pause end only clears delayEnd,
    // so motion resumes one call later.
    if (path->delayEnd == 0.0f) {
        path->speed += path->rate;
        // Example: speed 1, desired 3 and rate 0.5 give 1.5, 2, 2.5 and then 3 on successive
        // calls; after that rate is 0 and the ramp is over.
        if ((path->rate > 0.0f && path->speed >= path->desired) || (path->rate < 0.0f && path->speed <= path->desired)) {
            path->speed = path->desired;
            path->rate = 0.0f;
        }
        // A negative speed gives a negative step, which walks backward; total keeps the signed
        // sum.
        step = path->speed * dt;
        path->total += step;
    } else if (pfGetTime() >= path->delayEnd) {
        path->delayEnd = 0.0f;
    }

    const bool backward = step < 0.0f;
    if (step > 0.0f)
        walkForward(path, step);
    else if (backward)
        walkBackward(path, -step);

    const ksPathSeg *s = path->cur;
    // f is the fraction of the segment covered; a zero-length segment reads as its start.
    const float f = s->length > 0.0f ? path->along / s->length : 0.0f;
    switch (s->type) {
    case KS_PATH_LINE:
        for (int i = 0; i < 3; i++) {
            // Lines interpolate between their possibly trimmed ends and reuse the heading computed
            // for the whole line.
            pos[i] = s->end[i] * f + s->start[i] * (1.0f - f);
            hpr[i] = s->hpr[i];
        }
        break;
    case KS_PATH_ARC: {
        pfVec3 here, ahead, d;
        arcPoint(s, s->startAngle + s->sweep * f, here);
        // The direction comes from a point 5% of the sweep further on, computed in double before
        // narrowing; a sweep of 90 looks 4.5 degrees ahead.
        const double a2 = static_cast<double>(s->startAngle) + static_cast<double>(s->sweep) * (f + 0.05);
        arcPoint(s, static_cast<float>(a2), ahead);
        pfSubVec3(d, ahead, here);
        for (int i = 0; i < 3; i++)
            pos[i] = here[i];
        headingPitch(d, &hpr[0], &hpr[1]);
        hpr[2] = 0.0f;
        break;
    }
    // Speed and pause segments leave pos and hpr as the caller passed them.
    case KS_PATH_SPEED:
    case KS_PATH_DELAY:
        break;
    case KS_PATH_FILLET:
        fprintf(stderr, "ERROR: encountered fillet segment in path\n");
        return 0.0f;
    default:
        fprintf(stderr, "ERROR: bad segment type in path\n");
        return 0.0f;
    }
    // Moving backward faces the other way: heading turns by 180 and pitch flips sign.
    if (backward && (s->type == KS_PATH_LINE || s->type == KS_PATH_ARC)) {
        hpr[0] = static_cast<float>(hpr[0] + 180.0);
        hpr[1] = -hpr[1];
    }
    for (int i = 0; i < 3; i++)
        path->pos[i] = pos[i];
    // The scales apply after pos is stored in the record. With rollScale 0 from allocPath, roll
    // comes out 0.
    hpr[1] *= path->pitchScale;
    hpr[2] *= path->rollScale;
    return path->total;
}

float ksGetPathDistance(ksPath *path)
{
    return path ? path->total : 0.0f;
}

float ksGetPathSpeed(ksPath *path)
{
    return path ? path->speed : 0.0f;
}

void _ksFreePath(ksPath *path, int segments)
{
    if (!path)
        return;
    if (segments)
        eachSeg(path->head, [](ksPathSeg *s) {
            free(s);
            return true;
        });
    free(path);
}
