/*
 * Models a viewing frustum as a six-facet pfPolytope. The near and far planes lie at y = nearDist
 * and y = farDist, the window spans x and z, and a perspective frustum's eye sits at the origin.
 * makePersp, makeOrtho, makeSimple, setNearFar and setAspect store the window through setExtents,
 * then calc rebuilds the facets, eight corners and twelve edge directions from it. orthoXform
 * copies another frustum through a matrix. contains and pr_contains classify spheres and boxes
 * against the outward facets, and use the edge tables to refine the case where a sphere is outside
 * exactly two facets.
 */
#include "frustum.h"

#include "notify.h"
#include "type.h"

#include <cstdint>
#include <initializer_list>

pfType *pfFrustum::classType;

namespace {
// Facet indices; bit i of a test mask stands for facets[i].
enum { LEFT = 0, RIGHT = 1, NEAR = 2, FAR = 3, BOTTOM = 4, TOP = 5 };

// For a plane mask of exactly two adjacent facets: the edge they share and
// a corner on it. Opposite pairs share no edge; only a degenerate (inverted)
// window puts a point outside both, and those entries stay 0 so that every
// mask of six bits indexes inside the tables.
const int edgeT[64] = {
    0, 0, 0, 0, 0, 0, 4, 0, 0, 1, 5, 0, 0, 0, 0, 0, //
    0, 2, 6, 0, 8, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, //
    0, 3, 7, 0, 9, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
const int pointT[64] = {
    0, 0, 0, 0, 0, 0, 1, 0, 0, 4, 5, 0, 0, 0, 0, 0, //
    0, 0, 1, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, //
    0, 3, 2, 0, 2, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// Positive means the point is on the outer side, because every facet normal points out of the
// frustum.
inline float signedDist(const _pfPlane &pl, const pfVec3 &p)
{
    return pl.normal.dot(p) - pl.offset;
}

void setPlane(_pfPlane &pl, float x, float y, float z, float offset)
{
    pl.normal.set(x, y, z);
    pl.offset = offset;
}

void unitDiff(pfVec3 &dst, const pfVec3 &a, const pfVec3 &b)
{
    pfSubVec3(dst, a, b);
    dst.normalize();
}
} // namespace

void pfFrustum::init(void)
{
    if (classType)
        return;
    pfPolytope::init();
    classType = new pfType(pfPolytope::classType, "pfFrustum", 1);
}

// makeSimple runs after nearDist is set, because it scales the window by nearDist.
pfFrustum::pfFrustum()
    : pfPolytope(6), frustType(PFFRUSTUM_SYMMETRIC), nearDist(1.0f), farDist(1000.0f), centerX(0.0f), centerZ(0.0f),
      hFov(0.0f), vFov(0.0f), aspect(1.0f)
{
    type = classType;
    makeSimple(45.0f);
}

pfFrustum::~pfFrustum()
{
}

int pfFrustum::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r != 0)
        return r;
    const auto *o = static_cast<const pfFrustum *>(other);
    // Ties after the parent comparison are broken by near, far and aspect, then by the polytope's
    // own comparison.
    if (nearDist != o->nearDist)
        return nearDist < o->nearDist ? -1 : 1;
    if (farDist != o->farDist)
        return farDist < o->farDist ? -1 : 1;
    if (aspect != o->aspect)
        return aspect < o->aspect ? -1 : 1;
    return pfPolytope::compare(other);
}

int pfFrustum::copy(const pfMemory *src)
{
    int r = parentCopy(src, 0);
    // Any result other than 2 is returned as is, without copying the frustum's fields.
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfFrustum *>(src);
    frustType = s->frustType;
    nearDist = s->nearDist;
    farDist = s->farDist;
    centerX = s->centerX;
    centerZ = s->centerZ;
    hFov = s->hFov;
    vFov = s->vFov;
    aspect = s->aspect;
    eye = s->eye;
    for (int i = 0; i < 6; i++)
        facets[i] = s->facets[i];
    numFacets = 6;
    for (int i = 0; i < 8; i++)
        corners[i] = s->corners[i];
    for (int i = 0; i < 12; i++)
        edges[i] = s->edges[i];
    return 1;
}

int pfFrustum::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    if (!prefix)
        prefix = "";
    if (!file)
        file = stderr;
    fprintf(file, "%spfFrustum: 0x%lx\n", prefix, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    return 1;
}

// Stores the window in the x and z of corners 0 and 2, plus its centre, which calc rebuilds the
// window around.
void pfFrustum::setExtents(float l, float r, float b, float t)
{
    corners[0][0] = l;
    corners[0][2] = b;
    corners[2][0] = r;
    corners[2][2] = t;
    centerX = (l + r) * 0.5f;
    centerZ = (b + t) * 0.5f;
}

// Giving the stored extents again skips the recomputation, but only while
// the projection kind stays: an orthographic frustum needs other facets and
// corners than a perspective one with the same window.
void pfFrustum::makePersp(float l, float r, float b, float t)
{
    bool wasOrtho = frustType == PFFRUSTUM_ORTHOGRAPHIC;
    // The type is updated even when the early return below is taken. For example, (-1, 1, -0.5,
    // 0.5) is symmetric and (-1, 2, -0.5, 0.5) is asymmetric.
    frustType = (l == -r && b == -t) ? PFFRUSTUM_SYMMETRIC : PFFRUSTUM_ASYMMETRIC;
    if (!wasOrtho && l == left() && r == right() && b == bottom() && t == top())
        return;
    setExtents(l, r, b, t);
    calc(0);
}

void pfFrustum::makeOrtho(float l, float r, float b, float t)
{
    bool wasOrtho = frustType == PFFRUSTUM_ORTHOGRAPHIC;
    frustType = PFFRUSTUM_ORTHOGRAPHIC;
    if (wasOrtho && l == left() && r == right() && b == bottom() && t == top())
        return;
    setExtents(l, r, b, t);
    // An orthographic frustum has no viewing angle, so both fields are zeroed.
    hFov = vFov = 0.0f;
    calc(0);
}

void pfFrustum::makeSimple(float fov)
{
    frustType = PFFRUSTUM_SYMMETRIC;
    // The half-width on the near plane: for example, with nearDist 2 and a half-angle tangent of
    // 0.5, the window spans -1..1.
    float e = nearDist * pfTan(fov * 0.5f);
    setExtents(-e, e, -e, e);
    calc(0);
}

void pfFrustum::setNearFar(float n, float f)
{
    if (n == nearDist && f == farDist)
        return;
    // A perspective window lies on the near plane, so scaling it by n / nearDist keeps the angles.
    // For example, moving near from 1 to 2 turns a ±0.5 window into ±1. An orthographic window
    // keeps its size.
    if (n != nearDist && frustType != PFFRUSTUM_ORTHOGRAPHIC) {
        float k = n / nearDist;
        setExtents(left() * k, right() * k, bottom() * k, top() * k);
    }
    nearDist = n;
    farDist = f;
    calc(0);
}

void pfFrustum::setAspect(int which, float ratio)
{
    // The negated test also rejects NaN, as well as zero and negative ratios.
    if (!(ratio > 0.0f)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFrust::setAspect() Bad width to height ratio %f", ratio);
        return;
    }
    aspect = ratio;
    // which 0 only stores the ratio; 1 keeps the height and derives the width, and 2 keeps the
    // width and derives the height (see calc).
    if (which != 0)
        calc(which);
}

void pfFrustum::getNear(pfVec3 &ll, pfVec3 &lr, pfVec3 &ul, pfVec3 &ur) const
{
    // Corners 0..3 run lower left, lower right, upper right, upper left, so the upper pair comes
    // from 3 and 2.
    ll = corners[0];
    lr = corners[1];
    ul = corners[3];
    ur = corners[2];
}

void pfFrustum::getFar(pfVec3 &ll, pfVec3 &lr, pfVec3 &ul, pfVec3 &ur) const
{
    ll = corners[4];
    lr = corners[5];
    ul = corners[7];
    ur = corners[6];
}

int pfFrustum::getEye(pfVec3 &e) const
{
    // An orthographic frustum has no eye point: the result is the origin and 0.
    if (frustType == PFFRUSTUM_ORTHOGRAPHIC) {
        e.set(0.0f, 0.0f, 0.0f);
        return 0;
    }
    e = eye;
    return 1;
}

void pfFrustum::calc(int which)
{
    float w, h;
    // Example: which 1, height 2 and aspect 1.5 give a width of 3, centred on the stored centerX.
    if (which == 2) {
        w = right() - left();
        h = w / aspect;
    } else if (which == 1) {
        h = top() - bottom();
        w = h * aspect;
    } else {
        w = right() - left();
        h = top() - bottom();
    }
    float l = centerX - w * 0.5f, r = centerX + w * 0.5f;
    float b = centerZ - h * 0.5f, t = centerZ + h * 0.5f;
    float n = nearDist, f = farDist;

    if (frustType == PFFRUSTUM_ORTHOGRAPHIC) {
        setPlane(facets[LEFT], -1.0f, 0.0f, 0.0f, -l);
        setPlane(facets[RIGHT], 1.0f, 0.0f, 0.0f, r);
        setPlane(facets[BOTTOM], 0.0f, 0.0f, -1.0f, -b);
        setPlane(facets[TOP], 0.0f, 0.0f, 1.0f, t);
    } else {
        // The side facets pass through the eye.
        setPlane(facets[LEFT], -n, l, 0.0f, 0.0f);
        setPlane(facets[RIGHT], n, -r, 0.0f, 0.0f);
        setPlane(facets[BOTTOM], 0.0f, b, -n, 0.0f);
        setPlane(facets[TOP], 0.0f, -t, n, 0.0f);
        for (int i : {LEFT, RIGHT, BOTTOM, TOP})
            facets[i].normal.normalize();
        // Example: a symmetric window with l = -n gives normals along (-1, -1, 0) and (1, -1, 0).
        // Their dot product is 0, so the horizontal angle is a right angle.
        hFov = pfArcCos(-facets[LEFT].normal.dot(facets[RIGHT].normal));
        vFov = pfArcCos(-facets[BOTTOM].normal.dot(facets[TOP].normal));
    }
    // At y = n, the distance -y + n is 0; points nearer the eye come out positive, that is,
    // outside.
    setPlane(facets[NEAR], 0.0f, -1.0f, 0.0f, -n);
    setPlane(facets[FAR], 0.0f, 1.0f, 0.0f, f);
    numFacets = 6;

    corners[0].set(l, n, b);
    corners[1].set(r, n, b);
    corners[2].set(r, n, t);
    corners[3].set(l, n, t);
    // Perspective far corners scale with distance. For example, with n 1 and f 1000, a near x of
    // 0.4 becomes 400; orthographic corners keep their x and z.
    float k = frustType == PFFRUSTUM_ORTHOGRAPHIC ? 1.0f : f / n;
    for (int i = 0; i < 4; i++)
        corners[4 + i].set(corners[i][0] * k, f, corners[i][2] * k);

    eye.set(0.0f, 0.0f, 0.0f);
    // Edges 0, 1, 4 and 5 run along z and edges 8 to 11 along x, whatever the window; edges 2, 3,
    // 6 and 7 join each near corner to its far corner.
    for (int i : {0, 1, 4, 5})
        edges[i].set(0.0f, 0.0f, 1.0f);
    for (int i : {8, 9, 10, 11})
        edges[i].set(1.0f, 0.0f, 0.0f);
    unitDiff(edges[2], corners[4], corners[0]);
    unitDiff(edges[3], corners[7], corners[3]);
    unitDiff(edges[6], corners[5], corners[1]);
    unitDiff(edges[7], corners[6], corners[2]);
}

// The edge directions are renormalised: the edge test measures distances
// with them, and a uniformly scaling matrix would otherwise scale those
// distances (the facets are renormalised by the plane transform).
void pfFrustum::orthoXform(const pfFrustum *src, const pfMatrix &m)
{
    // A null source leaves this frustum untouched.
    if (!src)
        return;
    frustType = src->frustType;
    nearDist = src->nearDist;
    farDist = src->farDist;
    centerX = src->centerX;
    centerZ = src->centerZ;
    hFov = src->hFov;
    vFov = src->vFov;
    aspect = src->aspect;
    // The plane transform itself renormalises the facets, unlike the edge directions below.
    for (int i = 0; i < 6; i++)
        pfOrthoXformPlane(&facets[i], &src->facets[i], m);
    numFacets = 6;
    pfXformPt3(eye, src->eye, m);
    for (int i = 0; i < 8; i++)
        pfXformPt3(corners[i], src->corners[i], m);
    for (int i = 0; i < 12; i++) {
        pfXformVec3(edges[i], src->edges[i], m);
        edges[i].normalize();
    }
}

// Outside exactly two facets: the sphere may still miss the region, near
// the edge the two facets share; compare the centre's distance from that
// edge line with the radius.
int pfFrustum::edgeTest(const _pfSphere *sph, unsigned int outside) const
{
    // Masking with 63 keeps the indices inside the 64-entry tables.
    const pfVec3 &dir = edges[edgeT[outside & 63]];
    pfVec3 rel, c;
    pfSubVec3(rel, sph->center, corners[pointT[outside & 63]]);
    // dir is a unit vector, so the length of this cross product is the centre's distance from the
    // edge line. For example, radius 1 and a squared distance of 2 give OUTSIDE.
    c.cross(rel, dir);
    return sph->radius * sph->radius < c.dot(c) ? PFTEST_OUTSIDE : (PFTEST_POSSIBLE | PFTEST_MEETS);
}

int pfFrustum::contains(const _pfSphere *sph) const
{
    bool allIn = true;
    unsigned int outside = 0;
    int count = 0;
    for (int i = 0; i < 6; i++) {
        float s = signedDist(facets[i], sph->center);
        // The centre is farther beyond this facet than the radius, so the sphere is wholly
        // outside.
        if (sph->radius < s)
            return PFTEST_OUTSIDE;
        // Not wholly inside this facet. Only a centre beyond the facet counts towards the edge
        // test.
        if (s > -sph->radius) {
            allIn = false;
            if (s > 0.0f) {
                outside |= 1u << i;
                count++;
            }
        }
    }
    // A negative radius that gets this far is classed outside.
    if (sph->radius < 0.0f)
        return PFTEST_OUTSIDE;
    if (allIn)
        return PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE;
    // The centre is outside at most one facet, so the sphere straddles a face and is reported as
    // meeting it.
    if (count <= 1)
        return PFTEST_POSSIBLE | PFTEST_MEETS;
    // Three or more facets: no exact check is made, and the answer is only POSSIBLE.
    if (count >= 3)
        return PFTEST_POSSIBLE;
    return edgeTest(sph, outside);
}

int pfFrustum::pr_contains(const _pfSphere *sph, unsigned int mask) const
{
    bool allIn = true;
    unsigned int outside = 0;
    int count = 0;
    for (int i = 0; i < 6; i++) {
        unsigned int bit = 1u << i;
        // A set bit marks a facet the caller already knows the sphere is inside, so it is skipped.
        if (mask & bit)
            continue;
        float s = signedDist(facets[i], sph->center);
        if (sph->radius < s)
            return PFTEST_OUTSIDE;
        if (s > -sph->radius) {
            allIn = false;
            if (s > 0.0f) {
                outside |= bit;
                count++;
            }
        } else {
            // Facets found to hold the whole sphere join the mask returned to the caller.
            mask |= bit;
        }
    }
    if (sph->radius < 0.0f)
        return PFTEST_OUTSIDE;
    if (allIn)
        return PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE;
    // The updated mask travels in bits 24 to 29 of the result. For example, mask 5 returns 5 << 24
    // OR-ed with the test bits.
    int withMask = static_cast<int>((mask & 63u) << 24);
    if (count >= 3)
        return withMask | PFTEST_POSSIBLE;
    if (count == 2 && edgeTest(sph, outside) == PFTEST_OUTSIDE)
        return PFTEST_OUTSIDE;
    return withMask | PFTEST_POSSIBLE | PFTEST_MEETS;
}

int pfFrustum::pr_contains(const _pfBox *box, unsigned int mask) const
{
    // When all six facets are known to contain the box, every bit of the result is set.
    if ((mask & 63u) == 63u)
        return ~0;
    int r = PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE;
    // Each facet's result is ANDed in, and the loop stops as soon as nothing is left.
    for (int i = 0; i < 6 && r; i++)
        if (!(mask & (1u << i)))
            r &= pfHalfSpaceContainsBox(&facets[i], box);
    // A box whose x range is inverted is treated as empty and outside.
    if (box->max[0] < box->min[0])
        return PFTEST_OUTSIDE;
    // Unless every facet reported INSIDE, the MEETS bit is dropped from the combined result.
    return (r & PFTEST_INSIDE) ? r : (r & ~PFTEST_MEETS);
}
