/*
 * Tests pfPolytope and its subclass pfFrustum: default frustum geometry, perspective and
 * orthographic setup, aspect and near/far changes, containment of points, spheres, boxes,
 * cylinders and polytopes, the masked pr_contains form, facet editing, copy, compare, print and
 * orthoXform. Volume tests return a grade, 0 for disjoint and 7 for wholly inside, with 1 or 3
 * between. The frustum's sphere test gives 3 in cases where the plain polytope test gives 1.
 * Objects live in Owned handles that release them through prDelete. The BasePolytope fixture runs
 * pfFrustum::init before every test.
 */
#include "frustum.h"
#include "mathexpect.h"
#include "pftest.h"
#include "prbase.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using pftest::box;
using pftest::sphere;

// A unique_ptr with a plain function-pointer deleter; the captureless lambda in own converts to
// that type, so every object is released through prDelete rather than delete.
template <class T> using Owned = std::unique_ptr<T, void (*)(T *)>;

template <class T> Owned<T> own(T *p)
{
    return Owned<T>(p, [](T *q) { prDelete(q); });
}

Owned<pfFrustum> newFrustum()
{
    return own(new pfFrustum);
}

pfVec3 v3(float x, float y, float z)
{
    pfVec3 v;
    v.set(x, y, z);
    return v;
}

_pfPlane plane(float nx, float ny, float nz, float d)
{
    _pfPlane p;
    p.normal.set(nx, ny, nz);
    p.offset = d;
    return p;
}

// The cube [lo, hi]^3 as six facets.
Owned<pfPolytope> cube(float lo, float hi)
{
    auto p = own(new pfPolytope);
    // A facet keeps points with normal·p <= offset, so plane(-1,0,0,-lo) keeps x >= lo and
    // plane(1,0,0,hi) keeps x <= hi.
    const _pfPlane f[6] = {plane(-1, 0, 0, -lo), plane(1, 0, 0, hi), plane(0, -1, 0, -lo),
                           plane(0, 1, 0, hi),   plane(0, 0, -1, -lo), plane(0, 0, 1, hi)};
    for (int i = 0; i < 6; i++)
        p->setFacet(i, &f[i]);
    return p;
}

// Left, right, bottom and top extents read back through the corners.
void extents(const pfFrustum *f, float out[4])
{
    // The frustum looks along +y (the far corners sit at y = 1000), so widths are read from x
    // (index 0) and heights from z (index 2), using the lower-left and upper-right near corners.
    pfVec3 ll, lr, ul, ur;
    f->getNear(ll, lr, ul, ur);
    out[0] = ll[0];
    out[1] = ur[0];
    out[2] = ll[2];
    out[3] = ur[2];
}

class BasePolytope : public ::testing::Test {
protected:
    void SetUp() override { pfFrustum::init(); }
};

// ---------------------------------------------------------------- frusta

TEST_F(BasePolytope, NewFrustumIsSimple45)
{
    auto f = newFrustum();
    EXPECT_TRUE(f->isOfType(pfPolytope::getClassType()));
    EXPECT_EQ(f->frustType, PFFRUSTUM_SYMMETRIC);
    EXPECT_EQ(f->nearDist, 1.0f);
    EXPECT_EQ(f->farDist, 1000.0f);
    EXPECT_EQ(f->aspect, 1.0f);
    EXPECT_EQ(f->numFacets, 6);
    // A symmetric 45-degree frustum has each half-extent at near distance 1 equal to tan(22.5°) ≈
    // 0.4142, so at far distance 1000 the corners lie at about ±414.2.
    const float e = static_cast<float>(std::tan(22.5 * M_PI / 180.0));
    float x[4];
    extents(f.get(), x);
    EXPECT_NEAR(x[0], -e, 1e-6);
    EXPECT_NEAR(x[1], e, 1e-6);
    EXPECT_NEAR(x[2], -e, 1e-6);
    EXPECT_NEAR(x[3], e, 1e-6);
    EXPECT_NEAR(f->hFov, 45.0f, 1e-3);
    EXPECT_NEAR(f->vFov, 45.0f, 1e-3);

    pfVec3 ll, lr, ul, ur;
    f->getFar(ll, lr, ul, ur);
    EXPECT_TRUE(ll.almostEqual(v3(-1000 * e, 1000, -1000 * e), 1e-2f));
    EXPECT_TRUE(ur.almostEqual(v3(1000 * e, 1000, 1000 * e), 1e-2f));
    EXPECT_TRUE(ul.almostEqual(v3(-1000 * e, 1000, 1000 * e), 1e-2f));

    // Just inside and just outside each face of the volume.
    EXPECT_EQ(f->contains(v3(0, 500, 0)), 1);
    // y 0.99 and 1001 probe the near and far facets. 0.99 and 1.01 times the half-width at y = 10
    // bracket the right facet, and the last point lies past the bottom facet.
    EXPECT_EQ(f->contains(v3(0, 0.99f, 0)), 0);
    EXPECT_EQ(f->contains(v3(0, 1001, 0)), 0);
    EXPECT_EQ(f->contains(v3(0.99f * 10 * e, 10, 0)), 1);
    EXPECT_EQ(f->contains(v3(1.01f * 10 * e, 10, 0)), 0);
    EXPECT_EQ(f->contains(v3(0, 10, -1.01f * 10 * e)), 0);

    pfVec3 eye = v3(9, 9, 9);
    // A perspective frustum returns 1 and writes its apex, the origin by default.
    EXPECT_EQ(f->getEye(eye), 1);
    EXPECT_TRUE(eye.almostEqual(v3(0, 0, 0), 0.0f));
}

TEST_F(BasePolytope, MakePerspAndOrthoSetTypeAndFacets)
{
    auto f = newFrustum();
    // The arguments are left, right, bottom and top at the near plane. -1..1 at distance 1 makes
    // each half-angle 45°, so hFov is 90.
    f->makePersp(-1, 1, -1, 1);
    EXPECT_EQ(f->frustType, PFFRUSTUM_SYMMETRIC);
    EXPECT_NEAR(f->hFov, 90.0f, 1e-3);
    f->makePersp(-1, 2, -1, 1);
    EXPECT_EQ(f->frustType, PFFRUSTUM_ASYMMETRIC);
    // An off-centre window is typed asymmetric, and centerX is the window's midpoint, (-1 + 2) / 2
    // = 0.5.
    EXPECT_EQ(f->centerX, 0.5f);
    // x = 1.9 at y = 1 lies inside the off-centre window, not a symmetric one.
    EXPECT_EQ(f->contains(v3(1.9f, 1.5f, 0)), 1);

    // Switching to orthographic with the same window still gives parallel
    // facets: a point far off the axis but within the window stays inside.
    f->makeOrtho(-1, 2, -1, 1);
    EXPECT_EQ(f->frustType, PFFRUSTUM_ORTHOGRAPHIC);
    // Orthographic frusta report a zero field of view.
    EXPECT_EQ(f->hFov, 0.0f);
    EXPECT_EQ(f->contains(v3(1.9f, 900, 0.9f)), 1);
    EXPECT_EQ(f->contains(v3(2.1f, 900, 0)), 0);
    pfVec3 eye = v3(9, 9, 9);
    // With no apex getEye returns 0, yet it still overwrites the argument, here with the origin.
    EXPECT_EQ(f->getEye(eye), 0);
    EXPECT_TRUE(eye.almostEqual(v3(0, 0, 0), 0.0f));

    // And back: the window widens with distance again.
    f->makePersp(-1, 2, -1, 1);
    EXPECT_EQ(f->frustType, PFFRUSTUM_ASYMMETRIC);
    // The near window's right side is x = 2 at distance 1, so at y = 100 it has widened to x = 200
    // and x = 150 lies inside.
    EXPECT_EQ(f->contains(v3(150, 100, 0)), 1);
}

TEST_F(BasePolytope, AspectAndNearFar)
{
    const float e = static_cast<float>(std::tan(22.5 * M_PI / 180.0));
    // which 2 keeps the width and shrinks the height to e/2 for ratio 2, which 1 keeps the height
    // and doubles the width, and which 0 changes only the stored aspect.
    struct Case {
        int which;
        float ratio;
        float halfWidth, halfHeight;
    } cases[] = {
        {2, 2.0f, e, e / 2},      // keeps the width
        {1, 2.0f, 2 * e, e},      // keeps the height
        {0, 2.0f, e, e},          // only stored
        {1, 0.0f, e, e},          // refused
        {1, -1.0f, e, e},         // refused
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.which);
        auto f = newFrustum();
        pftest::NotifyCapture cap;
        f->setAspect(c.which, c.ratio);
        float x[4];
        extents(f.get(), x);
        EXPECT_NEAR(x[1], c.halfWidth, 1e-6);
        EXPECT_NEAR(x[3], c.halfHeight, 1e-6);
        // The refusal message prints the ratio with six decimals, and the aspect stays at its
        // default of 1.
        if (c.ratio <= 0) {
            EXPECT_TRUE(cap.contains(c.ratio == 0 ? "pfFrust::setAspect() Bad width to height ratio 0.000000"
                                                  : "pfFrust::setAspect() Bad width to height ratio -1.000000"));
            EXPECT_EQ(f->aspect, 1.0f);
        } else {
            EXPECT_EQ(cap.count(), 0u);
            EXPECT_EQ(f->aspect, c.ratio);
        }
    }

    auto p = newFrustum();
    // For perspective a new near distance keeps the field of view: near 2 doubles the half-width
    // to 2e with hFov still 45, and y = 1.5 now lies before the near plane.
    p->setNearFar(2, 1000);
    float x[4];
    extents(p.get(), x);
    EXPECT_NEAR(x[1], 2 * e, 1e-6);
    EXPECT_NEAR(p->hFov, 45.0f, 1e-3);
    EXPECT_EQ(p->contains(v3(0, 1.5f, 0)), 0);

    auto o = newFrustum();
    o->makeOrtho(-3, 3, -2, 2);
    // For orthographic the window does not change with near and far, so the extents stay 3 and 2
    // while y = 51 lies past far 50.
    o->setNearFar(2, 50);
    extents(o.get(), x);
    EXPECT_EQ(x[1], 3.0f);
    EXPECT_EQ(x[3], 2.0f);
    EXPECT_EQ(o->contains(v3(0, 51, 0)), 0);
    EXPECT_EQ(o->contains(v3(2.9f, 49, 1.9f)), 1);
}

// The shared-edge refinement: outside two facets, the sphere is compared
// with its distance from the edge those facets share.
TEST_F(BasePolytope, SphereNearAnEdge)
{
    auto persp = newFrustum();
    auto ortho = newFrustum();
    ortho->makeOrtho(-1, 1, -1, 1);
    for (pfFrustum *f : {persp.get(), ortho.get()}) {
        SCOPED_TRACE(f->frustType);
        // Move out from the left-near edge along the bisector of the two
        // facet normals; the centre is then t away from the edge line.
        _pfPlane left, nearF;
        f->getFacet(0, &left);
        f->getFacet(2, &nearF);
        pfVec3 bis;
        pfAddVec3(bis, left.normal, nearF.normal);
        bis.normalize();
        pfVec3 ll, lr, ul, ur;
        f->getNear(ll, lr, ul, ur);
        // Clearing z puts the centre beside the middle of the vertical left-near edge, so the
        // edge, not the corner, is the nearest feature.
        const float t = 0.3f;
        pfVec3 c;
        pfAddScaledVec3(c, ll, t, bis);
        c[2] = 0;
        float cosHalf = left.normal.dot(bis); // each facet is t * cosHalf away
        // between sits halfway between the distance to each plane (t·cosHalf) and the distance to
        // the edge (t). That sphere crosses both planes yet misses the edge, so only the edge
        // check yields 0. touch reaches past the edge and gives 3, and far reaches neither plane.
        float between = t * (1 + cosHalf) / 2;
        _pfSphere miss = sphere(c[0], c[1], c[2], between);
        _pfSphere touch = sphere(c[0], c[1], c[2], t * 1.05f);
        _pfSphere far = sphere(c[0], c[1], c[2], t * cosHalf * 0.9f);
        EXPECT_EQ(f->contains(&miss), 0);
        EXPECT_EQ(f->contains(&touch), 3);
        EXPECT_EQ(f->contains(&far), 0);
        EXPECT_EQ(f->pr_contains(&miss, 0), 0);
        // Only the low byte is compared, since the higher bits carry a facet mask.
        EXPECT_EQ(f->pr_contains(&touch, 0) & 0xff, 3);
    }
}

TEST_F(BasePolytope, SphereGrades)
{
    auto f = newFrustum();
    f->makeOrtho(-1, 1, -1, 1);
    struct Case {
        _pfSphere s;
        int grade;
    } cases[] = {
        {sphere(0, 10, 0, 0.5f), 7},
        {sphere(0, 10, 0, 1.5f), 3},           // straddles four facets, centre inside
        {sphere(1.2f, 10, 0, 0.5f), 3},         // centre outside one facet
        {sphere(-1.1f, 0.9f, -1.1f, 0.2f), 1},  // outside three facets near a corner
        {sphere(3, 10, 0, 0.5f), 0},
        {sphere(0, 10, 0, -1), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.grade);
        EXPECT_EQ(f->contains(&c.s), c.grade);
    }
    // The polytope test never claims a meeting.
    const pfPolytope *asPolytope = f.get();
    // Through a const pfPolytope pointer the base test runs. It grades the straddling sphere 1
    // where the frustum gives 3, and agrees on 7 and 0.
    EXPECT_EQ(asPolytope->contains(&cases[0].s), 7);
    EXPECT_EQ(asPolytope->contains(&cases[1].s), 1);
    EXPECT_EQ(asPolytope->contains(&cases[4].s), 0);
}

TEST_F(BasePolytope, MaskedTestsSkipFacetsAndPassTheMaskOn)
{
    auto f = newFrustum();
    f->makeOrtho(-1, 1, -1, 1);
    // Inside all six, wholly inside near and far, straddling the rest.
    _pfSphere s = sphere(0, 10, 0, 1.5f);
    // Bits 24 and up hold the mask of facets the shape lies wholly inside, and the low byte holds
    // the grade. 0x0C is facets 2 and 3, the near and far facets, which the 1.5 sphere at y = 10
    // clears.
    EXPECT_EQ(f->pr_contains(&s, 0), static_cast<int>((0x0Cu << 24) | 3));
    // What the parent already knows is kept and added to.
    EXPECT_EQ(f->pr_contains(&s, 0x01), static_cast<int>((0x0Du << 24) | 3));
    _pfSphere small = sphere(0, 10, 0, 0.5f);
    // With near and far already known, the small sphere inside the other four returns a plain 7
    // with no mask bits.
    EXPECT_EQ(f->pr_contains(&small, 0x0C), 7);
    // A facet the parent lies inside is not tested again.
    _pfSphere behind = sphere(0, -5, 0, 0.5f);
    EXPECT_EQ(f->pr_contains(&behind, 0), 0);
    // The sphere at y = -5 lies behind the near facet (bit 2), so skipping that facet changes the
    // 0 to nonzero.
    EXPECT_NE(f->pr_contains(&behind, 0x04), 0);
    // Outside three facets near a corner.
    _pfSphere corner = sphere(-1.1f, 0.9f, -1.1f, 0.2f);
    EXPECT_EQ(f->pr_contains(&corner, 0) & 0xffffff, 1);

    _pfBox inside = box(-0.5f, 5, -0.5f, 0.5f, 6, 0.5f);
    _pfBox straddle = box(0.5f, 5, -0.5f, 1.5f, 6, 0.5f);
    EXPECT_EQ(f->pr_contains(&inside, 0), 7);
    // The box crosses only the right facet (x 0.5..1.5 against 1), so masking bit 1 makes it 7.
    // With all six bits masked the call returns ~0, every bit set.
    EXPECT_EQ(f->pr_contains(&straddle, 0), 1);
    EXPECT_EQ(f->pr_contains(&straddle, 0x02), 7);
    EXPECT_EQ(f->pr_contains(&straddle, 0x3f), ~0);
    _pfBox empty;
    pfMakeEmptyBox(&empty);
    EXPECT_EQ(f->pr_contains(&empty, 0), 0);
}

// An inverted window puts points outside a pair of opposite facets; the
// edge tables must still be indexed within bounds.
TEST_F(BasePolytope, InvertedWindowOppositeFacets)
{
    auto f = newFrustum();
    // Bottom 1 and top -1 swap the vertical facets, so a sphere can lie outside both. Either 0 or
    // 3 is accepted.
    f->makePersp(-1, 1, 1, -1);
    _pfSphere s = sphere(0, 5, 0, 4);
    int r = f->contains(&s);
    EXPECT_TRUE(r == 0 || r == 3) << r;
    r = f->pr_contains(&s, 0) & 0xff;
    EXPECT_TRUE(r == 0 || r == 3) << r;
}

TEST_F(BasePolytope, BoxesAndCylinders)
{
    auto c = cube(0, 10);
    struct BoxCase {
        _pfBox b;
        int grade;
    } boxes[] = {
        {box(1, 1, 1, 2, 2, 2), 7},
        {box(9, 1, 1, 11, 2, 2), 1},
        {box(9, 9, 9, 11, 11, 11), 1},
        {box(11, 1, 1, 12, 2, 2), 0},
    };
    for (const BoxCase &bc : boxes)
        EXPECT_EQ(c->contains(&bc.b), bc.grade);
    _pfBox empty;
    pfMakeEmptyBox(&empty);
    EXPECT_EQ(c->contains(&empty), 0);

    _pfCylinder cyl;
    cyl.center.set(5, 5, 5);
    cyl.axis.set(0, 0, 1);
    cyl.radius = 1;
    cyl.halfLength = 2;
    // The cylinder runs along z with half-length 2. Centred at 5 it spans z 3..7 and is inside, at
    // 9 it spans 7..11 and straddles, and at 20 it is outside. A negative radius grades 0.
    EXPECT_EQ(c->contains(&cyl), 7);
    cyl.center.set(5, 5, 9);
    EXPECT_EQ(c->contains(&cyl), 1);
    cyl.center.set(5, 5, 20);
    EXPECT_EQ(c->contains(&cyl), 0);
    cyl.center.set(5, 5, 5);
    cyl.radius = -1;
    EXPECT_EQ(c->contains(&cyl), 0);

    // No facets: every point is inside, but no volume is.
    auto none = own(new pfPolytope);
    EXPECT_EQ(none->numFacets, 0);
    EXPECT_EQ(none->contains(v3(1e6f, 0, 0)), 1);
    EXPECT_EQ(none->contains(&boxes[0].b), 0);
    _pfSphere s = sphere(0, 0, 0, 1);
    EXPECT_EQ(none->contains(&s), 0);
}

TEST_F(BasePolytope, PolytopeAgainstPolytope)
{
    auto a = cube(0, 10);
    auto overlapping = cube(9, 20);
    auto apart = cube(11, 20);
    // The cubes 0..10 and 9..20 share the slab 9..10 and grade 3. The cube 11..20 is disjoint and
    // grades 0.
    EXPECT_EQ(a->contains(overlapping.get()), 3);
    EXPECT_EQ(a->contains(apart.get()), 0);

    auto frust = newFrustum();
    const pfPolytope *f = frust.get();
    auto ahead = cube(-1, 1);
    // orthoXform writes the transformed source into the object it is called on; source and
    // destination may be the same object. At y = 50 the default frustum's half-width is about
    // 20.7, so the moved cube -1..1 overlaps it.
    ahead->orthoXform(ahead.get(), [] {
        pfMatrix m;
        m.makeTrans(0, 50, 0);
        return m;
    }());
    EXPECT_EQ(f->contains(ahead.get()), 3);
    auto behind = cube(-1, 1);
    pfMatrix back;
    back.makeTrans(0, -50, 0);
    behind->orthoXform(behind.get(), back);
    EXPECT_EQ(f->contains(behind.get()), 0);
}

TEST_F(BasePolytope, FacetEditing)
{
    auto p = own(new pfPolytope(2));
    EXPECT_EQ(p->numFacets, 2);
    _pfPlane pl = plane(0, 0, 1, 7);
    // Setting index 5 on a two-facet polytope grows it to 6 facets with capacity 6. The gap facets
    // 2..4 read back as all zeros.
    EXPECT_EQ(p->setFacet(5, &pl), 1);
    EXPECT_EQ(p->facetCapacity, 6);
    EXPECT_EQ(p->numFacets, 6);
    _pfPlane got = plane(1, 1, 1, 1);
    for (int i = 2; i <= 4; i++) {
        ASSERT_EQ(p->getFacet(i, &got), 1);
        EXPECT_EQ(got.normal[0], 0.0f);
        EXPECT_EQ(got.normal[2], 0.0f);
        EXPECT_EQ(got.offset, 0.0f);
    }
    {
        pftest::NotifyCapture cap;
        EXPECT_EQ(p->getFacet(6, &got), 0);
        EXPECT_EQ(p->setFacet(-1, &pl), 0);
        EXPECT_EQ(p->removeFacet(6), 0);
        // Each out-of-range call returns 0 and warns with code PFNFY_USAGE. The bounds are given
        // as the valid range, here (0, 5).
        EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfPolytope::getFacet() Index out of bounds: 6, (0, 5)",
                                                         "pfPolytope::setFacet() Index out of bounds: -1 < 0",
                                                         "pfPolytope::removeFacet() Index out of bounds: 6 out of (0, 5)"}));
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    }
    _pfPlane four = plane(1, 0, 0, 4);
    p->setFacet(4, &four);
    // Removing facet 3 shifts the later facets down, so the old facet 4 (offset 4) becomes 3 and
    // the old facet 5 (offset 7) becomes 4. Removal never shrinks the capacity.
    EXPECT_EQ(p->removeFacet(3), 1);
    EXPECT_EQ(p->numFacets, 5);
    p->getFacet(3, &got);
    EXPECT_EQ(got.offset, 4.0f);
    p->getFacet(4, &got);
    EXPECT_EQ(got.offset, 7.0f);
    EXPECT_EQ(p->removeFacet(4), 1);
    EXPECT_EQ(p->numFacets, 4);
    EXPECT_EQ(p->facetCapacity, 6);
}

TEST_F(BasePolytope, CopyCompareAndPrint)
{
    auto a = newFrustum();
    auto b = newFrustum();
    a->makePersp(-1, 2, -1, 3);
    a->setNearFar(0.5f, 300);
    // copy carries the type, the distances and all eight corners, so the copy classifies shapes
    // exactly as the source does.
    EXPECT_EQ(b->copy(a.get()), 1);
    EXPECT_EQ(b->frustType, PFFRUSTUM_ASYMMETRIC);
    EXPECT_EQ(b->nearDist, 0.5f);
    for (int i = 0; i < 8; i++)
        EXPECT_TRUE(b->corners[i].almostEqual(a->corners[i], 0.0f));
    _pfSphere s = sphere(0.5f, 100, 0.5f, 1);
    EXPECT_EQ(b->contains(&s), a->contains(&s));
    EXPECT_LT(b->compare(newFrustum().get()), 0); // nearer near plane first

    auto small = cube(0, 1);
    auto big = own(new pfPolytope(9));
    // Copying a six-facet polytope into one made for nine gives the destination the source's
    // capacity.
    EXPECT_EQ(big->copy(small.get()), 1);
    EXPECT_EQ(big->facetCapacity, small->facetCapacity);
    EXPECT_EQ(big->numFacets, 6);
    EXPECT_EQ(big->contains(v3(0.5f, 0.5f, 0.5f)), 1);
    EXPECT_EQ(big->contains(v3(1.5f, 0.5f, 0.5f)), 0);
    EXPECT_NE(big->compare(small.get()), 0); // separate arrays

    // print writes to stderr: the prefix, the class name, a hex address and later the facet count.
    std::string out = pftest::captureStderr([&] { small->print(0, 0, "> ", nullptr); });
    EXPECT_EQ(out.rfind("> pfPolytope: 0x", 0), 0u);
    EXPECT_NE(out.find(" 6 facets\n"), std::string::npos);
    out = pftest::captureStderr([&] { a->print(0, 0, nullptr, nullptr); });
    EXPECT_EQ(out.rfind("pfFrustum: 0x", 0), 0u);
}

// Transformed by rotation, translation and uniform scale, a frustum still
// classifies transformed shapes as the original classifies the originals.
TEST_F(BasePolytope, OrthoXformKeepsClassification)
{
    auto f = newFrustum();
    pfMatrix m;
    // A 90° rotation about z followed by translation to (10, 20, 30); scaled adds a uniform factor
    // of 2.
    m.makeRot(90, 0, 0, 1);
    m.postTrans(m, 10, 20, 30);
    pfMatrix scaled = m;
    scaled.postScale(scaled, 2, 2, 2);
    for (const pfMatrix *xf : {&m, &scaled}) {
        float k = xf == &m ? 1.0f : 2.0f;
        auto g = newFrustum();
        g->orthoXform(f.get(), *xf);
        for (int i = 0; i < 12; i++)
            EXPECT_NEAR(g->edges[i].length(), 1.0f, 1e-5);
        pfVec3 eye;
        g->getEye(eye);
        pfVec3 want;
        pfXformPt3(want, v3(0, 0, 0), *xf);
        EXPECT_TRUE(eye.almostEqual(want, 1e-4f));

        // The edge case of the edge test, and plain spheres.
        _pfPlane left, nearF;
        f->getFacet(0, &left);
        f->getFacet(2, &nearF);
        pfVec3 bis;
        pfAddVec3(bis, left.normal, nearF.normal);
        bis.normalize();
        pfVec3 c;
        pfAddScaledVec3(c, f->corners[0], 0.3f, bis);
        c[2] = 0;
        float cosHalf = left.normal.dot(bis);
        // The radii are the edge-case value between the plane and edge distances, 0.32 just past
        // the edge distance 0.3, and 0.1. The centres are the edge point, an inner point, and a
        // point at z = 30, beyond the half-height of about 20.7 at y = 50.
        for (float r : {0.3f * (1 + cosHalf) / 2, 0.32f, 0.1f}) {
            for (const pfVec3 &centre : {c, v3(0, 50, 0), v3(0, 50, 30)}) {
                _pfSphere s = sphere(centre[0], centre[1], centre[2], r);
                _pfSphere t;
                pfXformPt3(t.center, s.center, *xf);
                // Uniform scale multiplies the radius by the same factor k.
                t.radius = r * k;
                EXPECT_EQ(g->contains(&t), f->contains(&s)) << r;
            }
        }
    }
    // In place.
    f->orthoXform(f.get(), m);
    pfVec3 eye;
    f->getEye(eye);
    EXPECT_TRUE(eye.almostEqual(v3(10, 20, 30), 1e-4f));
}

} // namespace
