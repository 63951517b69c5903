// Segments, planes and the bounding volumes (boxes, spheres, cylinders):
// building, growing, transforming and the graded containment tests.
#include "prmath.h"

#include "fpconfig.h"
#include "vec3inline.h"

#include <cmath>
#include <tuple>

namespace {

const float kHuge = 3.4028235e37f; // a tenth of the largest float: room to add

inline bool below(float x, float t) { return -t < x && x < t; }

using namespace pfv3;
inline float minf(float a, float b) { return a < b ? a : b; }
inline float maxf(float a, float b) { return a > b ? a : b; }

// Rounding can take a unit component just past 1; the root of the
// difference must not turn into a NaN.
inline float sqrtOneMinus(float x2) { return x2 < 1.0f ? pfSqrt(1.0f - x2) : 0.0f; }

inline bool boxIsEmpty(const _pfBox *b) { return b->max[0] < b->min[0]; }

inline void boxOfSphere(_pfBox *b, const _pfSphere *s)
{
    for (int j = 0; j < 3; j++) {
        b->min[j] = s->center[j] - s->radius;
        b->max[j] = s->center[j] + s->radius;
    }
}

inline void sphereOfCyl(_pfSphere *s, const _pfCylinder *c)
{
    s->center = c->center;
    s->radius = pfSqrt(c->halfLength * c->halfLength + c->radius * c->radius);
}

void cylAroundBox(_pfCylinder *cyl, const _pfBox &box)
{
    if (boxIsEmpty(&box)) {
        // Nothing to enclose: the ranking below would turn the huge empty
        // extents into an infinite cylinder.
        pfMakeEmptyCyl(cyl);
        return;
    }
    pfVec3 e;
    for (int j = 0; j < 3; j++) {
        cyl->center[j] = 0.5f * (box.min[j] + box.max[j]);
        e[j] = box.max[j] - box.min[j];
    }
    int s, m, l;
    if (e[0] <= e[1]) {
        if (e[1] <= e[2]) {
            s = 0; m = 1; l = 2;
        } else if (e[2] <= e[0]) {
            s = 2; m = 0; l = 1;
        } else {
            s = 0; m = 2; l = 1;
        }
    } else {
        if (e[2] <= e[1]) {
            s = 2; m = 1; l = 0;
        } else if (e[0] <= e[2]) {
            s = 1; m = 0; l = 2;
        } else {
            s = 1; m = 2; l = 0;
        }
    }
    cyl->axis.set(0.0f, 0.0f, 0.0f);
    if (e[m] * e[m] <= e[s] * e[l]) { // long: along the largest side
        cyl->axis[l] = 1.0f;
        cyl->halfLength = 0.5f * e[l];
        cyl->radius = 0.5f * pfSqrt(e[s] * e[s] + e[m] * e[m]);
    } else { // flat: across the smallest side
        cyl->axis[s] = 1.0f;
        cyl->halfLength = 0.5f * e[s];
        cyl->radius = 0.5f * pfSqrt(e[m] * e[m] + e[l] * e[l]);
    }
}

// The cylinder made from one sphere; its axis is any unit vector.
void cylOfSphere(_pfCylinder *c, const _pfSphere *s, const pfVec3 &axis)
{
    c->center = s->center;
    c->radius = s->radius;
    c->halfLength = s->radius;
    c->axis = axis;
}

} // namespace

// prmath.h defines the point and sphere tests inline; referring to each
// here keeps an ordinary copy of it in the library for callers that link
// by name.
[[gnu::used]] static const auto keepInlineCopies =
    std::make_tuple(&pfBoxContainsPt, &pfSphereContainsPt, &pfHalfSpaceContainsPt, &pfHalfSpaceContainsSphere);

// ---------------------------------------------------------------- segments

void pfMakePtsSeg(_pfSeg *seg, const pfVec3 &p1, const pfVec3 &p2)
{
    pfVec3 d;
    sub3(d, p2, p1);
    float len = pfDistancePt3(p1, p2);
    pfNormalizeVec3(d);
    seg->pos = p1;
    seg->dir = d;
    seg->length = len;
}

void pfMakePolarSeg(_pfSeg *seg, const pfVec3 &pos, float azimuth, float elevation, float length)
{
    float sa, ca, se, ce;
    pfSinCos(azimuth, &sa, &ca);
    pfSinCos(elevation, &se, &ce);
    seg->pos = pos;
    seg->dir.set(-ce * sa, ce * ca, se);
    seg->length = length;
}

void pfClipSeg(_pfSeg *dst, const _pfSeg *seg, float t0, float t1)
{
    addScaled3(dst->pos, seg->pos, t0, seg->dir);
    if (dst != seg)
        dst->dir = seg->dir;
    dst->length = t1 - t0;
}

int pfClosestPtsOnSegs(const _pfSeg *A, const _pfSeg *B, pfVec3 &out1, pfVec3 &out2)
{
    pfVec3 ab;
    sub3(ab, A->pos, B->pos);
    float a = dot3(A->dir, A->dir);
    float b = dot3(A->dir, B->dir);
    float c = dot3(B->dir, B->dir);
    float w = b * b - a * c;
    float e = dot3(A->dir, ab);
    float g = dot3(B->dir, ab);
    if (below(w, pfEta))
        return 0;
    float s = (e * c - b * g) / w;
    float t = (e * b - a * g) / w;
    s = minf(maxf(s, 0.0f), A->length);
    t = minf(maxf(t, 0.0f), B->length);
    pfVec3 p1, p2;
    addScaled3(p1, A->pos, s, A->dir);
    addScaled3(p2, B->pos, t, B->dir);
    out1 = p1;
    out2 = p2;
    return 1;
}

// ---------------------------------------------------------------- planes

void pfMakePtsPlane(_pfPlane *plane, const pfVec3 &p1, const pfVec3 &p2, const pfVec3 &p3)
{
    pfVec3 a, b, n;
    sub3(a, p2, p1);
    sub3(b, p3, p1);
    cross3(n, a, b);
    pfNormalizeVec3(n);
    plane->offset = dot3(n, p1);
    plane->normal = n;
}

void pfMakeNormPtPlane(_pfPlane *plane, const pfVec3 &normal, const pfVec3 &point)
{
    pfVec3 n = normal;
    pfNormalizeVec3(n);
    plane->offset = dot3(n, point);
    plane->normal = n;
}

void pfOffsetPlane(_pfPlane *plane, float d) { plane->offset += d; }

void pfClosestPtOnPlane(const _pfPlane *plane, const pfVec3 &p, pfVec3 &out)
{
    float d = dot3(plane->normal, p) - plane->offset;
    addScaled3(out, p, -d, plane->normal);
}

void pfOrthoXformPlane(_pfPlane *dst, const _pfPlane *plane, const pfMatrix &m)
{
    pfVec3 pt, n;
    scale3(pt, plane->offset, plane->normal);
    pfXformPt3(pt, pt, m);
    pfXformVec3(n, plane->normal, m);
    pfMakeNormPtPlane(dst, n, pt);
}

// ---------------------------------------------------------------- boxes

void pfMakeEmptyBox(_pfBox *box)
{
    box->min.set(kHuge, kHuge, kHuge);
    box->max.set(-kHuge, -kHuge, -kHuge);
}

int pfCompareBoxes(const _pfBox *a, const _pfBox *b)
{
    const float *pa[6] = {&a->min[0], &a->min[1], &a->min[2], &a->max[0], &a->max[1], &a->max[2]};
    const float *pb[6] = {&b->min[0], &b->min[1], &b->min[2], &b->max[0], &b->max[1], &b->max[2]};
    for (int i = 0; i < 6; i++) {
        if (*pa[i] < *pb[i])
            return -1;
        if (*pa[i] > *pb[i])
            return 1;
    }
    return 0;
}

void pfXformBox(_pfBox *dst, const _pfBox *box, const pfMatrix &m)
{
    if (boxIsEmpty(box)) {
        // The huge empty corners would come out as a box round everything.
        pfMakeEmptyBox(dst);
        return;
    }
    pfVec3 lo(m[3][0], m[3][1], m[3][2]), hi = lo;
    for (int j = 0; j < 3; j++) {
        for (int i = 0; i < 3; i++) {
            float e = m[i][j] * box->min[i];
            float f = m[i][j] * box->max[i];
            if (e < f) {
                lo[j] += e;
                hi[j] += f;
            } else {
                lo[j] += f;
                hi[j] += e;
            }
        }
    }
    dst->min = lo;
    dst->max = hi;
}

void pfBoxExtendByPt(_pfBox *box, const pfVec3 &p)
{
    for (int j = 0; j < 3; j++) {
        if (p[j] < box->min[j])
            box->min[j] = p[j];
        if (p[j] > box->max[j])
            box->max[j] = p[j];
    }
}

void pfBoxExtendByBox(_pfBox *box, const _pfBox *b)
{
    for (int j = 0; j < 3; j++) {
        if (b->min[j] < box->min[j])
            box->min[j] = b->min[j];
        if (b->max[j] > box->max[j])
            box->max[j] = b->max[j];
    }
}

void pfBoxAroundPts(_pfBox *box, const pfVec3 *pts, int n)
{
    pfMakeEmptyBox(box);
    for (int i = 0; i < n; i++)
        pfBoxExtendByPt(box, pts[i]);
}

void pfBoxAroundBoxes(_pfBox *box, const _pfBox *const *boxes, int n)
{
    _pfBox r;
    pfMakeEmptyBox(&r);
    for (int i = 0; i < n; i++)
        pfBoxExtendByBox(&r, boxes[i]);
    *box = r;
}

void pfBoxAroundSpheres(_pfBox *box, const _pfSphere *const *spheres, int n)
{
    _pfBox r;
    pfMakeEmptyBox(&r);
    for (int i = 0; i < n; i++) {
        const _pfSphere *s = spheres[i];
        if (s->radius < 0.0f)
            continue;
        _pfBox b;
        boxOfSphere(&b, s);
        pfBoxExtendByBox(&r, &b);
    }
    *box = r;
}

void _pfBoxAroundCyls(_pfBox *box, const _pfCylinder *const *cyls, int n)
{
    int i = 0;
    while (i < n && cyls[i]->radius < 0.0f)
        i++;
    _pfBox r;
    pfMakeEmptyBox(&r);
    for (; i < n; i++) {
        const _pfCylinder *c = cyls[i];
        float reach = std::fabs(c->radius);
        for (int j = 0; j < 3; j++) {
            float lo = c->center[j] - c->halfLength * c->axis[j];
            float hi = c->center[j] + c->halfLength * c->axis[j];
            float a = minf(lo, hi), b = maxf(lo, hi);
            // e is at most the radius: skip the root when no bound can move.
            if (a - reach >= r.min[j] && b + reach <= r.max[j])
                continue;
            float e = c->radius * sqrtOneMinus(c->axis[j] * c->axis[j]);
            if (a - e < r.min[j])
                r.min[j] = a - e;
            if (b + e > r.max[j])
                r.max[j] = b + e;
        }
    }
    *box = r;
}

int pfBoxContainsBox(const _pfBox *A, const _pfBox *B)
{
    for (int j = 0; j < 3; j++)
        if (B->max[j] < A->min[j] || A->max[j] < B->min[j])
            return PFTEST_OUTSIDE;
    for (int j = 0; j < 3; j++)
        if (B->min[j] < A->min[j] || B->max[j] > A->max[j])
            return PFTEST_POSSIBLE | PFTEST_MEETS;
    return PFTEST_INSIDE;
}

// ---------------------------------------------------------------- spheres

void pfMakeEmptySphere(_pfSphere *sph)
{
    sph->center.set(0.0f, 0.0f, 0.0f);
    sph->radius = -1.0f;
}

void pfSphereExtendByPt(_pfSphere *sph, const pfVec3 &p)
{
    if (sph->radius < 0.0f) {
        sph->center = p;
        sph->radius = 0.0f;
        return;
    }
    float d2 = sqrDist3(sph->center, p);
    if (d2 <= sph->radius * sph->radius)
        return;
    float d = pfSqrt(d2);
    float r = sph->radius;
    // The new centre is midway between p and the far side of the old
    // sphere, seen from p.
    float k = r / d;
    for (int j = 0; j < 3; j++) {
        float c = sph->center[j];
        float opposite = c + k * (c - p[j]);
        sph->center[j] = 0.5f * (p[j] + opposite);
    }
    sph->radius = 0.5f * (r + d);
}

void pfSphereExtendBySphere(_pfSphere *S, const _pfSphere *T)
{
    if (T->radius < 0.0f)
        return;
    if (S->radius < 0.0f) {
        *S = *T;
        return;
    }
    float d2 = sqrDist3(S->center, T->center);
    if (d2 <= pfEta) {
        S->radius = maxf(S->radius, T->radius);
        return;
    }
    if (d2 <= sq(S->radius - T->radius)) {
        if (T->radius > S->radius)
            *S = *T;
        return;
    }
    float d = pfSqrt(d2);
    float k = 1.0f / d;
    _pfSphere r;
    for (int j = 0; j < 3; j++) {
        float u = (T->center[j] - S->center[j]) * k;
        float a = S->center[j] - S->radius * u;
        float b = T->center[j] + T->radius * u;
        r.center[j] = 0.5f * (a + b);
    }
    r.radius = 0.5f * (d + S->radius + T->radius);
    *S = r;
}

void pfSphereExtendByCyl(_pfSphere *sph, const _pfCylinder *cyl)
{
    _pfSphere s;
    sphereOfCyl(&s, cyl);
    pfSphereExtendBySphere(sph, &s);
}

void pfSphereAroundBoxes(_pfSphere *sph, const _pfBox *const *boxes, int n)
{
    if (n <= 0) {
        pfMakeEmptySphere(sph);
        return;
    }
    _pfBox u;
    pfMakeEmptyBox(&u);
    for (int i = 0; i < n; i++)
        pfBoxExtendByBox(&u, boxes[i]);
    for (int j = 0; j < 3; j++)
        sph->center[j] = 0.5f * (u.min[j] + u.max[j]);
    if (u.max[0] - sph->center[0] < 0.0f)
        sph->radius = -1.0f;
    else
        sph->radius = pfDistancePt3(sph->center, u.max);
}

void pfSphereAroundPts(_pfSphere *sph, const pfVec3 *pts, int n)
{
    _pfBox b;
    pfBoxAroundPts(&b, pts, n);
    const _pfBox *bp = &b;
    pfSphereAroundBoxes(sph, &bp, 1);
}

void pfSphereAroundSpheres(_pfSphere *sph, const _pfSphere *const *spheres, int n)
{
    if (n <= 0) {
        pfMakeEmptySphere(sph);
        return;
    }
    if (n == 1) {
        *sph = *spheres[0];
        return;
    }
    int big = 0;
    for (int i = 1; i < n; i++)
        if (spheres[i]->radius > spheres[big]->radius)
            big = i;
    _pfSphere S = *spheres[big];

    // Spheres inside the largest are passed over until the first one that
    // is not; from then on every sphere counts, and from the second counted
    // one a box round all of them decides the centre.
    int counted = 0;
    const _pfSphere *first = nullptr;
    _pfBox box;
    for (int i = 0; i < n; i++) {
        const _pfSphere *s = spheres[i];
        if (i == big || s->radius < 0.0f)
            continue;
        if (counted == 0) {
            if (sqrDist3(S.center, s->center) <= sq(S.radius - s->radius))
                continue;
            first = s;
            counted = 1;
            continue;
        }
        _pfBox b;
        if (++counted == 2) {
            boxOfSphere(&box, &S);
            boxOfSphere(&b, first);
            pfBoxExtendByBox(&box, &b);
        }
        boxOfSphere(&b, s);
        pfBoxExtendByBox(&box, &b);
    }

    if (counted == 1)
        pfSphereExtendBySphere(&S, first);
    if (counted >= 2) {
        float side = 0.0f;
        for (int j = 0; j < 3; j++) {
            S.center[j] = 0.5f * (box.min[j] + box.max[j]);
            side = maxf(side, box.max[j] - box.min[j]);
        }
        S.radius = 0.5f * side;
        for (int i = 0; i < n; i++) {
            const _pfSphere *s = spheres[i];
            float d2 = sqrDist3(S.center, s->center);
            if (sq(s->radius - S.radius) < d2)
                S.radius = pfSqrt(d2) + s->radius;
        }
    }
    *sph = S;
}

void _pfSphereAroundCyls(_pfSphere *sph, const _pfCylinder *const *cyls, int n)
{
    if (n <= 0) {
        pfMakeEmptySphere(sph);
        return;
    }
    _pfSphere s;
    sphereOfCyl(&s, cyls[0]);
    for (int i = 1; i < n; i++)
        pfSphereExtendByCyl(&s, cyls[i]);
    *sph = s;
}

// The matrix may carry a uniform scale; the longest row is taken so that a
// matrix that scales unevenly still gives a sphere round the original.
void pfOrthoXformSphere(_pfSphere *dst, const _pfSphere *sph, const pfMatrix &m)
{
    float r = sph->radius;
    pfXformPt3(dst->center, sph->center, m);
    if (r < 0.0f) {
        dst->radius = r;
        return;
    }
    float s2 = 0.0f;
    for (int i = 0; i < 3; i++)
        s2 = maxf(s2, m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2]);
    dst->radius = r * pfSqrt(s2);
}

// The empty sphere's radius is -1, whose square would let it hold the
// points near its centre.
int pfSphereContainsSphere(const _pfSphere *S, const _pfSphere *T)
{
    if (S->radius < 0.0f || T->radius < 0.0f)
        return PFTEST_OUTSIDE;
    float d2 = sqrDist3(S->center, T->center);
    if (sq(T->radius + S->radius) < d2)
        return PFTEST_OUTSIDE;
    if (S->radius < T->radius)
        return PFTEST_POSSIBLE | PFTEST_MEETS;
    if (d2 <= sq(S->radius - T->radius))
        return PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE;
    return PFTEST_POSSIBLE | PFTEST_MEETS;
}

int pfSphereContainsCyl(const _pfSphere *S, const _pfCylinder *C)
{
    if (S->radius < 0.0f || C->radius < 0.0f)
        return PFTEST_OUTSIDE;
    pfVec3 v, w;
    sub3(v, S->center, C->center);
    float t = dot3(v, C->axis);
    addScaled3(w, v, -t, C->axis);
    float p2 = dot3(w, w);
    if (sq(C->radius + S->radius) < p2 || t * t > sq(C->halfLength + S->radius))
        return PFTEST_OUTSIDE;
    // The point of the cylinder farthest from the centre lies on a rim,
    // off by |t| + halfLength along the axis and by p + radius across it.
    // Room along and room across separately do not make room for the rim.
    float along = std::fabs(t) + C->halfLength, across = pfSqrt(p2) + C->radius;
    if (along * along + across * across <= S->radius * S->radius)
        return PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE;
    return PFTEST_POSSIBLE | PFTEST_MEETS;
}

// ---------------------------------------------------------------- cylinders

void pfMakeEmptyCyl(_pfCylinder *cyl)
{
    cyl->center.set(0.0f, 0.0f, 0.0f);
    cyl->radius = -1.0f;
    cyl->axis.set(0.0f, 0.0f, 1.0f);
    cyl->halfLength = -1.0f;
}

void _pfCylAroundBoxes(_pfCylinder *cyl, const _pfBox *const *boxes, int n)
{
    _pfBox u;
    pfMakeEmptyBox(&u);
    for (int i = 0; i < n; i++)
        pfBoxExtendByBox(&u, boxes[i]);
    cylAroundBox(cyl, u);
}

void _pfCylAroundPts(_pfCylinder *cyl, const pfVec3 *pts, int n)
{
    _pfBox b;
    pfBoxAroundPts(&b, pts, n);
    cylAroundBox(cyl, b);
}

void _pfCylAroundSpheres(_pfCylinder *cyl, const _pfSphere *const *spheres, int n)
{
    if (n <= 0) {
        pfMakeEmptyCyl(cyl);
        return;
    }
    const pfVec3 z(0.0f, 0.0f, 1.0f);
    _pfCylinder c, d;
    cylOfSphere(&c, spheres[0], z);
    for (int i = 1; i < n; i++) {
        cylOfSphere(&d, spheres[i], z);
        _pfCylExtendByCyl(&c, &d);
    }
    *cyl = c;
}

void pfCylAroundSegs(_pfCylinder *cyl, const _pfSeg *const *segs, int n)
{
    if (n <= 0) {
        cyl->radius = -1.0f;
        cyl->halfLength = -1.0f;
        cyl->axis.set(0.0f, 0.0f, 1.0f);
        return;
    }

    // The end points, last segment first, start before end.
    const int np = 2 * n;
    pfVec3 mean(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < n; i++) {
        pfVec3 end;
        addScaled3(end, segs[i]->pos, segs[i]->length, segs[i]->dir);
        add3(mean, mean, segs[i]->pos);
        add3(mean, mean, end);
    }
    scale3(mean, 0.5f / static_cast<float>(n), mean);
    auto point = [&](int k, pfVec3 &q) {
        const _pfSeg *s = segs[n - 1 - k / 2];
        if (k & 1)
            addScaled3(q, s->pos, s->length, s->dir);
        else
            q = s->pos;
        sub3(q, q, mean);
    };

    pfVec3 q, U, V, W;
    float dU2 = 0.0f;
    for (int k = 0; k < np; k++) {
        point(k, q);
        float l2 = dot3(q, q);
        if (l2 > dU2) {
            dU2 = l2;
            U = q;
        }
    }

    pfVec3 axis;
    float halfLength, radius2;
    if (dU2 == 0.0f) {
        // Every end point is the mean: any axis, no extent.
        axis.set(0.0f, 0.0f, 1.0f);
        halfLength = 0.0f;
        radius2 = 0.0f;
    } else {
        float LU = pfSqrt(dU2);
        scale3(U, 1.0f / LU, U);

        float dV2 = 0.0f;
        for (int k = 0; k < np; k++) {
            point(k, q);
            float t = dot3(q, U);
            float p2 = dot3(q, q) - t * t;
            if (p2 > dV2) {
                dV2 = p2;
                addScaled3(V, q, -t, U);
            }
        }

        if (dV2 <= pfEpsilon * dU2) {
            // All end points on one line through the mean, up to rounding:
            // the direction across it would be noise.
            axis = U;
            halfLength = LU;
            radius2 = dV2;
        } else {
            float LV = pfNormalizeVec3(V);
            // Rounding leaves V a little off the perpendicular; W must
            // come out of unit length all the same.
            addScaled3(V, V, -dot3(V, U), U);
            pfNormalizeVec3(V);
            cross3(W, U, V);
            pfNormalizeVec3(W);
            float dW2 = 0.0f;
            for (int k = 0; k < np; k++) {
                point(k, q);
                dW2 = maxf(dW2, sq(dot3(q, W)));
            }

            // Rank the three squared extents; each carries its direction
            // and the half length it gives along that direction.
            struct Ext {
                float d2;
                const pfVec3 *dir;
                float half;
            };
            Ext eu = {dU2, &U, LU}, ev = {dV2, &V, LV}, ew = {dW2, &W, pfSqrt(dW2)};
            Ext hi = eu, lo = ew;
            if (dW2 > dU2) {
                hi = ew;
                lo = eu;
            }
            Ext smallest, middle, largest;
            if (dV2 < lo.d2) {
                smallest = ev;
                middle = lo;
                largest = hi;
            } else if (dV2 > hi.d2) {
                smallest = lo;
                middle = hi;
                largest = ev;
            } else {
                smallest = lo;
                middle = ev;
                largest = hi;
            }
            // Long point sets get the axis along their length, flat ones
            // across their thickness.
            const Ext &pick = (middle.d2 / largest.d2 < smallest.d2 / middle.d2) ? largest : smallest;
            axis = *pick.dir;
            halfLength = pick.half;
            if (pick.dir == &U) {
                radius2 = dV2;
            } else {
                radius2 = 0.0f;
                for (int k = 0; k < np; k++) {
                    point(k, q);
                    radius2 = maxf(radius2, dot3(q, q) - sq(dot3(q, axis)));
                }
            }
        }
    }

    const float eps = pfEpsilon;
    float grow = 1.0f + 2.0f * eps;
    cyl->radius = maxf(pfSqrt(radius2), eps) * grow;
    cyl->halfLength = maxf(halfLength, eps) * grow;
    cyl->axis = axis;
    cyl->center = mean;
}

void _pfCylExtendByPt(_pfCylinder *cyl, const pfVec3 &p)
{
    if (cyl->radius < 0.0f) {
        // An empty cylinder becomes the point itself, keeping its axis.
        cyl->center = p;
        cyl->radius = 0.0f;
        cyl->halfLength = 0.0f;
        return;
    }
    pfVec3 v, w;
    sub3(v, p, cyl->center);
    float t = dot3(v, cyl->axis);
    addScaled3(w, v, -t, cyl->axis);
    float w2 = dot3(w, w);
    if (w2 > cyl->radius * cyl->radius) {
        float wl = pfSqrt(w2);
        addScaled3(cyl->center, cyl->center, 0.5f * (wl - cyl->radius) / wl, w);
        cyl->radius = 0.5f * (cyl->radius + wl);
    }
    if (-cyl->halfLength < t && t < cyl->halfLength)
        return;
    float lo = minf(t, -cyl->halfLength), hi = maxf(t, cyl->halfLength);
    cyl->halfLength = 0.5f * (hi - lo);
    addScaled3(cyl->center, cyl->center, 0.5f * (lo + hi), cyl->axis);
}

// The merged axis leans towards the heavier cylinder. Round that axis each
// input reaches hC along it and rC across it from the line through its own
// centre; the merged cylinder covers both intervals along the axis and the
// circle round both cross-sections across it, so it holds both inputs
// whatever their centres.
void _pfCylExtendByCyl(_pfCylinder *C, const _pfCylinder *D)
{
    if (D->radius < 0.0f)
        return;
    if (C->radius < 0.0f) {
        *C = *D;
        return;
    }
    float wC = C->halfLength + 2.0f * C->radius;
    float wD = D->halfLength + 2.0f * D->radius;
    pfVec3 A;
    pfCombineVec3(A, wC, C->axis, wD, D->axis);
    if (pfNormalizeVec3(A) < pfEta)
        A = C->axis; // the weighted axes cancel

    const _pfCylinder *in[2] = {C, D};
    float across[2];
    pfVec3 perp[2];
    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < 2; i++) {
        const _pfCylinder *X = in[i];
        float c = std::fabs(dot3(A, X->axis));
        if (c > 1.0f)
            c = 1.0f;
        float s = sqrtOneMinus(c * c);
        float h = c * X->halfLength + s * X->radius;
        // Across the axis: the end disc seen edge-on is an ellipse with
        // half axes r and c·r, offset by s·halfLength from the centre line.
        float a = s * X->halfLength;
        float r = pfSqrt(a * a + 2.0f * a * c * X->radius + X->radius * X->radius);
        float t = dot3(X->center, A);
        addScaled3(perp[i], X->center, -t, A);
        across[i] = r;
        if (i == 0 || t - h < lo)
            lo = t - h;
        if (i == 0 || t + h > hi)
            hi = t + h;
    }

    // The smallest circle round the two cross-sections, as for spheres.
    pfVec3 mid = perp[0];
    float radius = across[0];
    float d2 = sqrDist3(perp[0], perp[1]);
    if (d2 <= sq(across[0] - across[1])) {
        if (across[1] > across[0]) {
            mid = perp[1];
            radius = across[1];
        }
    } else {
        float d = pfSqrt(d2);
        pfVec3 u;
        sub3(u, perp[1], perp[0]);
        scale3(u, 1.0f / d, u);
        float r = 0.5f * (d + across[0] + across[1]);
        addScaled3(mid, perp[0], r - across[0], u);
        radius = r;
    }

    addScaled3(C->center, mid, 0.5f * (lo + hi), A);
    C->axis = A;
    C->halfLength = 0.5f * (hi - lo);
    C->radius = radius;
}

void _pfSphereExtendCyl(_pfCylinder *cyl, const _pfSphere *sph)
{
    const pfVec3 z(0.0f, 0.0f, 1.0f);
    _pfCylinder s;
    cylOfSphere(&s, sph, cyl->radius < 0.0f ? z : cyl->axis);
    _pfCylExtendByCyl(cyl, &s);
}

_pfCylinder *pfOrthoXformCyl(_pfCylinder *dst, const _pfCylinder *cyl, const pfMatrix &m)
{
    pfVec3 axis;
    pfXformVec3(axis, cyl->axis, m);
    float scale = pfNormalizeVec3(axis);
    float r = cyl->radius, h = cyl->halfLength;
    pfXformPt3(dst->center, cyl->center, m);
    dst->axis = axis;
    dst->radius = r * scale;
    dst->halfLength = h * scale;
    return dst;
}

int pfCylContainsPt(const _pfCylinder *cyl, const pfVec3 &p)
{
    pfVec3 v, w;
    sub3(v, p, cyl->center);
    float t = dot3(v, cyl->axis);
    if (t > cyl->halfLength || t < -cyl->halfLength)
        return 0;
    addScaled3(w, v, -t, cyl->axis);
    return dot3(w, w) <= cyl->radius * cyl->radius;
}

// ---------------------------------------------------------------- half-spaces

// Only two corners matter: the one nearest the inside (if it is out, all
// are) and the one farthest from it (if it is in, all are). A box is
// wholly inside only when all eight corners are.
int pfHalfSpaceContainsBox(const _pfPlane *plane, const _pfBox *box)
{
    if (boxIsEmpty(box))
        return PFTEST_OUTSIDE;
    const pfVec3 &n = plane->normal;
    pfVec3 nearest, farthest;
    for (int j = 0; j < 3; j++) {
        if (n[j] >= 0.0f) {
            nearest[j] = box->min[j];
            farthest[j] = box->max[j];
        } else {
            nearest[j] = box->max[j];
            farthest[j] = box->min[j];
        }
    }
    if (!(dot3(n, nearest) <= plane->offset))
        return PFTEST_OUTSIDE;
    if (dot3(n, farthest) <= plane->offset)
        return PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE;
    return PFTEST_POSSIBLE | PFTEST_MEETS;
}

int pfHalfSpaceContainsCyl(const _pfPlane *plane, const _pfCylinder *cyl)
{
    float s = dot3(plane->normal, cyl->center) - plane->offset;
    float h = cyl->halfLength, r = cyl->radius;
    if (s * s > h * h + r * r)
        return s > 0.0f ? PFTEST_OUTSIDE : (PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE);
    if (s < minf(h, r))
        return PFTEST_POSSIBLE | PFTEST_MEETS;
    float m = dot3(plane->normal, cyl->axis);
    if (below(m, pfEta))
        return std::fabs(s) < r ? (PFTEST_POSSIBLE | PFTEST_MEETS) : PFTEST_OUTSIDE;
    float o = m * h;
    if ((o > 0.0f && s > o) || (o < 0.0f && s > -o)) {
        if (sq(s - std::fabs(o)) > r * r * (1.0f - m * m))
            return PFTEST_OUTSIDE;
        return PFTEST_POSSIBLE | PFTEST_MEETS;
    }
    return PFTEST_POSSIBLE | PFTEST_MEETS;
}
