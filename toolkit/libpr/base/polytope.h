// Convex regions as intersections of half-spaces. Culling tests bounding
// volumes against them; a test that cannot tell (the shape straddles some
// facet) answers PFTEST_POSSIBLE rather than claim a meeting.
#ifndef PF_POLYTOPE_H
#define PF_POLYTOPE_H

#include "memory.h"
#include "prmath.h"

class pfPolytope : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfPolytope();
    explicit pfPolytope(int n);
    ~pfPolytope() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    int setFacet(int i, const _pfPlane *plane);
    int getFacet(int i, _pfPlane *plane) const;
    int removeFacet(int i);
    void orthoXform(const pfPolytope *src, const pfMatrix &m);

    // 1 inside every facet (also with no facets), else 0.
    int contains(const pfVec3 &p) const;
    // 0 outside, 1 may meet, 7 wholly inside.
    int contains(const _pfSphere *sph) const;
    int contains(const _pfBox *box) const;
    int contains(const _pfCylinder *cyl) const;
    // 3 when the two regions have a common point, else 0.
    int contains(const pfPolytope *other) const;

    int facetCapacity;
    int numFacets;
    _pfPlane *facets; // facetCapacity slots in the polytope's own arena

protected:
    // Allocates n zeroed slots in the polytope's arena.
    _pfPlane *newFacets(int n);
};

#endif
