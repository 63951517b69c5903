// The viewing volume: a six-facet polytope, perspective or orthographic,
// with the corners and edge directions that make the culling tests cheap.
// The eye looks along +y, x points right, z up.
#ifndef PF_FRUSTUM_H
#define PF_FRUSTUM_H

#include "polytope.h"

enum {
    PFFRUSTUM_SYMMETRIC = 0,
    PFFRUSTUM_ORTHOGRAPHIC = 1,
    PFFRUSTUM_ASYMMETRIC = 2
};

// Facets, in plane-mask bit order: 0 left, 1 right, 2 near, 3 far,
// 4 bottom, 5 top. The near window's extents are kept in the corners.
class pfFrustum : public pfPolytope {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfFrustum();
    ~pfFrustum() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // Window extents in the near plane.
    void makePersp(float left, float right, float bottom, float top);
    void makeOrtho(float left, float right, float bottom, float top);
    // Symmetric, the same angle (degrees) across and up.
    void makeSimple(float fov);
    void setNearFar(float n, float f);
    // which: 0 only stores the ratio, 1 keeps the height, 2 keeps the width.
    void setAspect(int which, float ratio);

    void getNear(pfVec3 &ll, pfVec3 &lr, pfVec3 &ul, pfVec3 &ur) const;
    void getFar(pfVec3 &ll, pfVec3 &lr, pfVec3 &ul, pfVec3 &ur) const;
    int getEye(pfVec3 &eye) const;

    void orthoXform(const pfFrustum *src, const pfMatrix &m);

    int contains(const pfVec3 &p) const { return pfPolytope::contains(p); }
    int contains(const _pfBox *box) const { return pfPolytope::contains(box); }
    int contains(const _pfCylinder *cyl) const { return pfPolytope::contains(cyl); }
    // 0, 1, 3 or 7: a sphere outside two facets is checked against their
    // shared edge.
    int contains(const _pfSphere *sph) const;

    // Culling descent: bit i of mask says the parent lies wholly inside
    // facet i, so that facet is skipped. The sphere test returns the
    // child's mask in bits 24 to 29 beside the result.
    int pr_contains(const _pfSphere *sph, unsigned int mask) const;
    int pr_contains(const _pfBox *box, unsigned int mask) const;

    void calc(int which);

    // Loads the projection, recorded into the open display list or at once.
    void apply(void) const;
    void pr_apply(void) const;

    int frustType; // PFFRUSTUM_*; pfMemory::type stays the run-time type
    pfVec3 eye;
    float nearDist;
    float farDist;
    float centerX;
    float centerZ;
    float hFov;
    float vFov;
    float aspect;
    pfVec3 corners[8]; // near ll, lr, ur, ul, then far in the same order
    pfVec3 edges[12];

private:
    float left(void) const { return corners[0][0]; }
    float right(void) const { return corners[2][0]; }
    float bottom(void) const { return corners[0][2]; }
    float top(void) const { return corners[2][2]; }
    void setExtents(float l, float r, float b, float t);
    int edgeTest(const _pfSphere *sph, unsigned int outside) const;
};

#endif
