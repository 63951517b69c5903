/*
 * Keeps a convex region as a growable array of planes in the polytope's own arena, and tests
 * points, spheres, boxes, cylinders and other polytopes against it. Slots below numFacets are in
 * use and those below facetCapacity are allocated; setFacet can grow the array, while removeFacet
 * only lowers the count. The shape tests AND the per-facet half-space results, so one rejecting
 * facet decides, and every facet must agree before a shape counts as wholly inside.
 */
#include "polytope.h"

#include "notify.h"
#include "type.h"

#include <cstdint>
#include <initializer_list>
#include <cstring>

pfType *pfPolytope::classType;

void pfPolytope::init(void)
{
    // Runs once; the parent type is set up first because the new type derives from it.
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfPolytope", 1);
}

_pfPlane *pfPolytope::newFacets(int n)
{
    return static_cast<_pfPlane *>(pfMemory::calloc(static_cast<size_t>(n), sizeof(_pfPlane), getArena()));
}

pfPolytope::pfPolytope() : facetCapacity(6), numFacets(0)
{
    type = classType;
    facets = newFacets(facetCapacity);
    if (!facets)
        facetCapacity = 0;
}

// All n zeroed planes count as facets at once, and under the point test a zero plane keeps every
// point, since 0 ≤ 0. A negative n becomes 0.
pfPolytope::pfPolytope(int n) : facetCapacity(n < 0 ? 0 : n), numFacets(facetCapacity)
{
    type = classType;
    facets = newFacets(facetCapacity);
    if (!facets)
        facetCapacity = numFacets = 0;
}

pfPolytope::~pfPolytope()
{
    pfMemory::free(facets);
}

int pfPolytope::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r != 0)
        return r;
    const auto *o = static_cast<const pfPolytope *>(other);
    if (numFacets != o->numFacets)
        return numFacets < o->numFacets ? -1 : 1;
    // Facet arrays are compared by address, not content. Two polytopes with equal planes in
    // separate arrays still differ, ordered by where their arrays lie.
    if (facets == o->facets)
        return 0;
    if (!facets)
        return -1;
    if (!o->facets)
        return 1;
    return reinterpret_cast<uintptr_t>(facets) < reinterpret_cast<uintptr_t>(o->facets) ? -1 : 1;
}

int pfPolytope::copy(const pfMemory *src)
{
    int r = parentCopy(src, 0);
    // 2 from parentCopy means the copy should go on; any other value is returned as the result.
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfPolytope *>(src);
    if (facetCapacity != s->facetCapacity) {
        // The new array is made before the old one is freed, so a failed allocation leaves this
        // polytope unchanged.
        _pfPlane *fresh = newFacets(s->facetCapacity);
        if (!fresh)
            return 0;
        pfMemory::free(facets);
        facets = fresh;
        facetCapacity = s->facetCapacity;
    }
    if (facetCapacity > 0)
        memcpy(facets, s->facets, sizeof(_pfPlane) * static_cast<size_t>(facetCapacity));
    numFacets = s->numFacets;
    return 1;
}

int pfPolytope::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    if (!prefix)
        prefix = "";
    if (!file)
        file = stderr;
    fprintf(file, "%spfPolytope: 0x%lx %d facets\n", prefix,
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)), numFacets);
    return 1;
}

int pfPolytope::setFacet(int i, const _pfPlane *plane)
{
    if (i < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfPolytope::setFacet() Index out of bounds: %d < 0", i);
        return 0;
    }
    if (!plane)
        return 0;
    if (i >= facetCapacity) {
        // Grows to exactly i + 1 slots and zeroes those past the old capacity. Example: capacity 6
        // and setFacet(8) give 9 slots, with slots 6 to 8 zero.
        void *grown = facets ? pfMemory::realloc(facets, sizeof(_pfPlane) * static_cast<size_t>(i + 1))
                             : newFacets(i + 1);
        if (!grown)
            return 0;
        facets = static_cast<_pfPlane *>(grown);
        memset(facets + facetCapacity, 0, sizeof(_pfPlane) * static_cast<size_t>(i + 1 - facetCapacity));
        facetCapacity = i + 1;
    }
    facets[i] = *plane;
    if (numFacets < i + 1)
        numFacets = i + 1;
    return 1;
}

int pfPolytope::getFacet(int i, _pfPlane *plane) const
{
    if (i < 0 || i >= numFacets) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfPolytope::getFacet() Index out of bounds: %d, (%d, %d)", i, 0,
                 numFacets - 1);
        return 0;
    }
    if (!plane)
        return 0;
    *plane = facets[i];
    return 1;
}

int pfPolytope::removeFacet(int i)
{
    if (i < 0 || i >= numFacets) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfPolytope::removeFacet() Index out of bounds: %d out of (%d, %d)", i, 0,
                 numFacets - 1);
        return 0;
    }
    // Later facets move down one place and keep their order. The capacity stays the same, and the
    // last slot keeps its old plane.
    memmove(facets + i, facets + i + 1, sizeof(_pfPlane) * static_cast<size_t>(numFacets - i - 1));
    numFacets--;
    return 1;
}

void pfPolytope::orthoXform(const pfPolytope *src, const pfMatrix &m)
{
    if (!src)
        return;
    // Only the count matters, since every used slot is overwritten below. The old planes need not
    // be kept, and the new array takes src's capacity.
    if (facetCapacity < src->numFacets) {
        _pfPlane *fresh = newFacets(src->facetCapacity);
        if (!fresh)
            return;
        pfMemory::free(facets);
        facets = fresh;
        facetCapacity = src->facetCapacity;
    }
    numFacets = src->numFacets;
    for (int i = 0; i < numFacets; i++)
        pfOrthoXformPlane(&facets[i], &src->facets[i], m);
}

int pfPolytope::contains(const pfVec3 &p) const
{
    for (int i = 0; i < numFacets; i++)
        if (!(facets[i].normal.dot(p) <= facets[i].offset))
            return 0;
    return 1;
}

int pfPolytope::contains(const _pfSphere *sph) const
{
    int r = PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE;
    for (int i = 0; i < numFacets; i++) {
        // s is the centre's signed distance from the plane. Example: normal (0,0,1), offset 5,
        // radius 1: centre z = 3 gives s = −2, inside this facet; z = 5.5 gives s = 0.5, which
        // drops r to PFTEST_POSSIBLE.
        float s = facets[i].normal.dot(sph->center) - facets[i].offset;
        if (sph->radius < s)
            return PFTEST_OUTSIDE;
        r &= s < -sph->radius ? (PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE) : PFTEST_POSSIBLE;
    }
    // Empty spheres and polytopes with no facets are checked only after the loop. Unlike the point
    // test, no facets means outside.
    if (sph->radius < 0.0f || numFacets == 0)
        return PFTEST_OUTSIDE;
    return r;
}

namespace {
// A combination of half-space results never claims a meeting: a shape
// straddling two facets near their edge may lie outside both.
int gradeCombined(int r)
{
    return (r & PFTEST_INSIDE) ? r : (r & ~PFTEST_MEETS);
}
} // namespace

int pfPolytope::contains(const _pfBox *box) const
{
    int r = PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE;
    // The loop stops once r reaches 0, since no later facet can raise it.
    for (int i = 0; i < numFacets && r; i++)
        r &= pfHalfSpaceContainsBox(&facets[i], box);
    if (numFacets == 0 || box->max[0] < box->min[0])
        return PFTEST_OUTSIDE;
    return gradeCombined(r);
}

int pfPolytope::contains(const _pfCylinder *cyl) const
{
    int r = PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE;
    for (int i = 0; i < numFacets && r; i++)
        r &= pfHalfSpaceContainsCyl(&facets[i], cyl);
    if (cyl->radius < 0.0f || numFacets == 0)
        return PFTEST_OUTSIDE;
    return gradeCombined(r);
}

int pfPolytope::contains(const pfPolytope *other) const
{
    if (!other)
        return PFTEST_OUTSIDE;
    int n = numFacets + other->numFacets;
    // The solver buffer is program-wide, so this test must not run in two threads at once.
    float *planes = _pfSolvePlanesBuffer(n);
    if (!planes)
        return PFTEST_OUTSIDE;
    int k = 0;
    // Both facet lists go in as one system of quadruples, this polytope's first. Any common point
    // means the regions overlap.
    for (const pfPolytope *p : {this, other})
        for (int i = 0; i < p->numFacets; i++, k += 4) {
            planes[k] = p->facets[i].normal[0];
            planes[k + 1] = p->facets[i].normal[1];
            planes[k + 2] = p->facets[i].normal[2];
            planes[k + 3] = p->facets[i].offset;
        }
    float point[3];
    return _pfSolvePlanes3(planes, n, point) ? (PFTEST_POSSIBLE | PFTEST_MEETS) : PFTEST_OUTSIDE;
}
