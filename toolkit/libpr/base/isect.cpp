// Segment tests against planes, triangles, half-spaces, boxes, spheres and
// capped cylinders; the cylinder screen, box face normals, and the solver
// that finds a common point of a set of half-spaces.
#include "prmath.h"

#include "fpconfig.h"
#include "vec3inline.h"
#include "memory.h"

#include <cmath>
#include <tuple>

namespace {

const float kHuge = 3.4028235e37f;
const int kAllInside = PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE | PFTEST_START_INSIDE | PFTEST_END_INSIDE;

inline bool below(float x, float t) { return -t < x && x < t; }

using namespace pfv3;

inline void put(float *p, float v)
{
    if (p)
        *p = v;
}

// Narrows [t0, t1] by the slab min <= pos + t·dir <= max (dir not ~0).
// Returns false when the slab misses the interval; clears the start or end
// bits when the slab cuts it at that side.
bool clipSlab(float mn, float mx, float pos, float dir, float &t0, float &t1, int &code)
{
    float ta = (mn - pos) / dir, tb = (mx - pos) / dir;
    float s0 = ta < tb ? ta : tb, s1 = ta < tb ? tb : ta;
    if (s1 < t0 || s0 > t1)
        return false;
    if (s0 > t0) {
        t0 = s0;
        code &= ~(PFTEST_START_INSIDE | PFTEST_INSIDE);
    }
    if (s1 < t1) {
        t1 = s1;
        code &= ~(PFTEST_END_INSIDE | PFTEST_INSIDE);
    }
    return true;
}

// ---------------------------------------------------------------- half-space solver

// Scratch space shared by every solve; it grows and is kept for the next.
int capacity;
float *pairs;   // one-dimensional constraints (a, c)
float *triples; // two-dimensional constraints (a, b, c)
float *quads;   // planes (n.x, n.y, n.z, d)

bool reserve(int n)
{
    if (capacity >= n)
        return true;
    pfMemory::free(pairs);
    pfMemory::free(triples);
    pfMemory::free(quads);
    int cap = 2 * n;
    pairs = static_cast<float *>(pfMemory::malloc(sizeof(float) * 2 * cap, nullptr));
    triples = static_cast<float *>(pfMemory::malloc(sizeof(float) * 3 * cap, nullptr));
    quads = static_cast<float *>(pfMemory::malloc(sizeof(float) * 4 * cap, nullptr));
    if (!pairs || !triples || !quads) {
        pfMemory::free(pairs);
        pfMemory::free(triples);
        pfMemory::free(quads);
        pairs = triples = quads = nullptr;
        capacity = 0;
        return false;
    }
    capacity = cap;
    return true;
}

// a·x > c beyond what rounding in the reductions can explain. The slack
// is relative to the size of the terms, so a constraint with no
// coefficients fails exactly when its bound is negative.
bool violated(const float *a, const float *x, int dim, float c)
{
    float lhs = 0.0f, size = std::fabs(c);
    for (int j = 0; j < dim; j++) {
        float t = a[j] * x[j];
        lhs += t;
        size += std::fabs(t);
    }
    return lhs - c > pfEpsilon * size;
}

} // namespace

// ---------------------------------------------------------------- segments

int pfPlaneIsectSeg(const _pfPlane *plane, const _pfSeg *seg, float *d)
{
    float den = dot3(plane->normal, seg->dir);
    if (below(den, pfEta)) {
        put(d, 0.0f);
        return 0;
    }
    float t = (plane->offset - dot3(plane->normal, seg->pos)) / den;
    put(d, t);
    return 0.0f <= t && t <= seg->length;
}

int pfHalfSpaceIsectSeg(const _pfPlane *plane, const _pfSeg *seg, float *dIn, float *dOut)
{
    int code = 0;
    if (dot3(plane->normal, seg->pos) <= plane->offset)
        code |= PFTEST_START_INSIDE;
    pfVec3 end;
    addScaled3(end, seg->pos, seg->length, seg->dir);
    if (dot3(plane->normal, end) <= plane->offset)
        code |= PFTEST_END_INSIDE;
    if (!code)
        return 0;
    put(dIn, 0.0f);
    put(dOut, seg->length);
    if (code == (PFTEST_START_INSIDE | PFTEST_END_INSIDE))
        return kAllInside;
    code |= PFTEST_POSSIBLE | PFTEST_MEETS;
    float t;
    if ((dIn || dOut) && pfPlaneIsectSeg(plane, seg, &t)) {
        if (code & PFTEST_START_INSIDE)
            put(dOut, t);
        else
            put(dIn, t);
    }
    return code;
}

// A slab test whose first slab is the axis the segment runs along most, so
// that a miss is usually found at the first division. This is the order
// the result is defined by; pfBoxIsectSeg (prmath.h) takes a shorter road
// where it provably arrives at the same bits, and this one elsewhere.
int pfdetail::boxIsectSegInOrder(const _pfBox *box, const _pfSeg *seg, float *dIn, float *dOut)
{
    const float len = seg->length;
    if (len == 0.0f)
        return 0;
    const pfVec3 &p = seg->pos, &d = seg->dir;
    float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    int hi = az > ax ? 2 : 0, lo = az > ax ? 0 : 2;
    float ahi = az > ax ? az : ax, alo = az > ax ? ax : az;
    int L, M, S;
    if (ay < alo) {
        L = hi; M = lo; S = 1;
    } else if (ay > ahi) {
        L = 1; M = hi; S = lo;
    } else {
        L = hi; M = 1; S = lo;
    }

    if (box->max[0] < box->min[0])
        return 0;
    auto inSlab = [&](int j) { return box->min[j] <= p[j] && p[j] <= box->max[j]; };

    if (below(d[L], pfEta)) {
        // No direction at all: the segment is its start point, inside or
        // not, rather than a division by zero.
        if (!(inSlab(0) && inSlab(1) && inSlab(2)))
            return 0;
        put(dIn, 0.0f);
        put(dOut, len);
        return kAllInside;
    }

    float ta = (box->min[L] - p[L]) / d[L], tb = (box->max[L] - p[L]) / d[L];
    float t0 = ta < tb ? ta : tb, t1 = ta < tb ? tb : ta;
    if (len < t0 || t1 < 0.0f)
        return 0;
    int code = kAllInside;
    if (t0 > 0.0f)
        code = PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_END_INSIDE;
    else
        t0 = 0.0f;
    if (t1 < len)
        code &= ~(PFTEST_END_INSIDE | PFTEST_INSIDE);
    else
        t1 = len;

    if (below(d[M], pfEta)) {
        if (!inSlab(M) || !inSlab(S))
            return 0;
    } else {
        if (!clipSlab(box->min[M], box->max[M], p[M], d[M], t0, t1, code))
            return 0;
        if (std::fabs(d[S]) > pfEta) {
            if (!clipSlab(box->min[S], box->max[S], p[S], d[S], t0, t1, code))
                return 0;
        } else if (!inSlab(S)) {
            return 0;
        }
    }
    put(dIn, t0);
    put(dOut, t1);
    return code;
}

// prmath.h defines the box and triangle tests inline; referring to each
// here keeps an ordinary copy of it in the library for callers that link
// by name.
[[gnu::used]] static const auto keepInlineCopies = std::make_tuple(&pfBoxIsectSeg, &pfTriIsectSeg);

int pfSphereIsectSeg(const _pfSphere *sph, const _pfSeg *seg, float *dIn, float *dOut)
{
    pfVec3 v;
    sub3(v, seg->pos, sph->center);
    float b = 2.0f * dot3(seg->dir, v);
    float c = 4.0f * (dot3(v, v) - sph->radius * sph->radius);
    float disc = b * b - c;
    if (disc < 0.0f)
        return 0;
    float s = pfSqrt(disc);
    float t0 = 0.5f * (-b - s), t1 = 0.5f * (s - b);
    if (seg->length < t0 || t1 < 0.0f || sph->radius < 0.0f)
        return 0;
    int code;
    if (t0 <= 0.0f) {
        t0 = 0.0f;
        if (seg->length <= t1) {
            code = kAllInside;
            t1 = seg->length;
        } else {
            code = PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_START_INSIDE;
        }
    } else if (seg->length <= t1) {
        code = PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_END_INSIDE;
        t1 = seg->length;
    } else {
        code = PFTEST_POSSIBLE | PFTEST_MEETS;
    }
    put(dIn, t0);
    put(dOut, t1);
    return code;
}

// The caps cut the segment to the slab between them; what is left is tested
// against the infinite tube.
int _pfCylIsectSeg(const _pfCylinder *cyl, const _pfSeg *seg, float *dIn, float *dOut)
{
    const pfVec3 &ax = cyl->axis;
    _pfPlane cap;
    pfVec3 p;

    cap.normal = ax;
    addScaled3(p, cyl->center, cyl->halfLength, ax);
    cap.offset = dot3(ax, p);
    float a0, a1;
    int e = pfHalfSpaceIsectSeg(&cap, seg, &a0, &a1);
    if (!e)
        return 0;
    _pfSeg s1;
    pfClipSeg(&s1, seg, a0, a1);

    pfNegateVec3(cap.normal, ax);
    addScaled3(p, cyl->center, -cyl->halfLength, ax);
    cap.offset = dot3(cap.normal, p);
    float b0, b1;
    int f = pfHalfSpaceIsectSeg(&cap, &s1, &b0, &b1);
    int u = e & f;
    if (!u)
        return 0;
    _pfSeg s2;
    pfClipSeg(&s2, &s1, b0, b1);
    const float base = a0 + b0;

    if (cyl->radius < 0.0f)
        return 0;

    pfVec3 q, w;
    sub3(q, s2.pos, cyl->center);
    addScaled3(q, q, -dot3(q, ax), ax);
    addScaled3(w, s2.dir, -dot3(s2.dir, ax), ax);
    const float R = dot3(w, w);
    const float q2 = dot3(q, q);
    const float r2 = cyl->radius * cyl->radius;
    const float l = s2.length;
    float t0, t1;
    int code;

    if (below(R, pfEpsilon)) {
        // Running along the axis: in the tube everywhere or nowhere.
        if (q2 > r2)
            return 0;
        t0 = 0.0f;
        t1 = l;
        code = u;
    } else {
        float qw = dot3(q, w);
        float disc = qw * qw - R * (q2 - r2);
        if (disc < 0.0f)
            return 0;
        float root = pfSqrt(disc);
        t0 = (-qw - root) / R;
        t1 = (-qw + root) / R;
        if (l < t0 || t1 < 0.0f)
            return 0;
        if (t0 <= 0.0f) {
            if (q2 > r2)
                return 0;
            t0 = 0.0f;
            if (l <= t1) {
                t1 = l;
                code = u;
            } else {
                code = u & (PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_START_INSIDE);
            }
        } else if (l <= t1) {
            pfVec3 qe;
            addScaled3(qe, q, l, w);
            if (dot3(qe, qe) > r2)
                return 0;
            t1 = l;
            code = u & (PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_END_INSIDE);
        } else {
            code = u & (PFTEST_POSSIBLE | PFTEST_MEETS);
        }
    }
    put(dIn, t0 + base);
    put(dOut, t1 + base);
    return code;
}

// A cheap screen: b against the sphere round a. It can rule a meeting out
// but never confirm one.
int _pfCylIsectCyl(const _pfCylinder *a, const _pfCylinder *b)
{
    if (a->radius < 0.0f || b->radius < 0.0f)
        return 0;
    _pfSphere s;
    s.center = a->center;
    s.radius = pfSqrt(a->halfLength * a->halfLength + a->radius * a->radius);
    return pfSphereContainsCyl(&s, b) & ~PFTEST_MEETS;
}

void _pfCalcBoxNorm(const _pfBox *box, const pfVec3 &p, pfVec3 &normal)
{
    normal.set(0.0f, 0.0f, 0.0f);
    for (int j = 0; j < 3; j++) {
        float tol = 1e-4f * (box->max[j] - box->min[j]);
        if (std::fabs(p[j] - box->min[j]) < tol) {
            normal[j] = -1.0f;
            return;
        }
        if (std::fabs(p[j] - box->max[j]) < tol) {
            normal[j] = 1.0f;
            return;
        }
    }
}

// ---------------------------------------------------------------- half-space solver

int _pfMaxAxis3(const float v[3])
{
    int k = 0;
    float best = std::fabs(v[0]);
    if (std::fabs(v[1]) > best) {
        k = 1;
        best = std::fabs(v[1]);
    }
    if (std::fabs(v[2]) > best) {
        k = 2;
        best = std::fabs(v[2]);
    }
    return best == 0.0f ? -1 : k;
}

int _pfMaxAxis2(const float v[2])
{
    float a = std::fabs(v[0]), b = std::fabs(v[1]);
    if (b > a)
        return 1;
    return a == 0.0f ? -1 : 0;
}

float *_pfSolvePlanesBuffer(int n)
{
    return reserve(n) ? quads : nullptr;
}

// Each solver walks its constraints keeping a point that satisfies all seen
// so far. When a constraint is violated, the set so far (convex, holding
// the point) can meet the new half-space only on its boundary, so the
// point is looked for there: the constraint is solved for its largest
// coefficient and the earlier ones, with that coordinate substituted, form
// a problem of one dimension less. An empty lower problem means no common
// point at all.

int _pfSolvePlanes1(const float *cons, int n, float *x)
{
    float lo = -kHuge, hi = kHuge;
    for (int i = 0; i < n; i++) {
        float a = cons[2 * i], c = cons[2 * i + 1];
        if (a > 0.0f) {
            float t = c / a;
            if (t < hi)
                hi = t;
        } else if (a < 0.0f) {
            float t = c / a;
            if (t > lo)
                lo = t;
        } else if (c < 0.0f) {
            return 0;
        }
    }
    if (lo - hi > pfEpsilon * (std::fabs(lo) + std::fabs(hi)))
        return 0;
    // The top of the interval; an open end would make the coordinates
    // built on it overflow, so then the other end or 0.
    *x = hi < kHuge ? hi : (lo > -kHuge ? lo : 0.0f);
    return 1;
}

int _pfSolvePlanes2(const float *cons, int n, float point[2])
{
    if (n <= 0) {
        point[0] = point[1] = 0.0f;
        return 1;
    }
    if (!reserve(n))
        return 0;
    float x[2] = {0.0f, 0.0f};
    const float *c0 = cons;
    if (below(c0[0], pfEta) && below(c0[1], pfEta)) {
        if (c0[2] < 0.0f)
            return 0;
    } else {
        int k = _pfMaxAxis2(c0);
        x[k] = c0[2] / c0[k];
    }
    for (int i = 1; i < n; i++) {
        const float *ci = cons + 3 * i;
        if (!violated(ci, x, 2, ci[2]))
            continue;
        int k = _pfMaxAxis2(ci);
        if (k < 0)
            return 0;
        int o = 1 - k;
        for (int p = 0; p < i; p++) {
            const float *cp = cons + 3 * p;
            float f = cp[k] / ci[k];
            pairs[2 * p] = cp[o] - f * ci[o];
            pairs[2 * p + 1] = cp[2] - f * ci[2];
        }
        float t;
        if (!_pfSolvePlanes1(pairs, i, &t))
            return 0;
        x[o] = t;
        x[k] = (ci[2] - ci[o] * t) / ci[k];
    }
    point[0] = x[0];
    point[1] = x[1];
    return 1;
}

int _pfSolvePlanes3(const float *planes, int n, float point[3])
{
    if (n <= 0) {
        point[0] = point[1] = point[2] = 0.0f;
        return 1;
    }
    if (!reserve(n))
        return 0;
    float x[3] = {0.0f, 0.0f, 0.0f};
    int k0 = _pfMaxAxis3(planes);
    if (k0 < 0) {
        if (planes[3] < 0.0f)
            return 0;
    } else {
        x[k0] = planes[3] / planes[k0];
    }
    for (int i = 1; i < n; i++) {
        const float *pi = planes + 4 * i;
        if (!violated(pi, x, 3, pi[3]))
            continue;
        int k = _pfMaxAxis3(pi);
        if (k < 0)
            return 0;
        int u = k == 0 ? 1 : 0, v = k == 2 ? 1 : 2;
        for (int p = 0; p < i; p++) {
            const float *pp = planes + 4 * p;
            float f = pp[k] / pi[k];
            triples[3 * p] = pp[u] - f * pi[u];
            triples[3 * p + 1] = pp[v] - f * pi[v];
            triples[3 * p + 2] = pp[3] - f * pi[3];
        }
        float uv[2];
        if (!_pfSolvePlanes2(triples, i, uv))
            return 0;
        x[u] = uv[0];
        x[v] = uv[1];
        x[k] = (pi[3] - pi[u] * uv[0] - pi[v] * uv[1]) / pi[k];
    }
    point[0] = x[0];
    point[1] = x[1];
    point[2] = x[2];
    return 1;
}
