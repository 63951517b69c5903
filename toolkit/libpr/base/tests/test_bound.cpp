/*
 * Checks the toolkit's bounding-volume code: segments and planes, then boxes, spheres, cylinders
 * and half-spaces built from points, segments and other volumes, transformed, and tested for
 * containment. The helpers at the top build unit-axis cylinders, recognise the empty box, sample a
 * cylinder's surface and test points against a cylinder with size-relative slack; the randomized
 * cases feed library-built volumes back through these helpers. Fixed cases compare against values
 * worked out by hand, while seeded random trials check only that every input ends up inside the
 * result. Empty volumes (a negative radius, or the kEmptyMin box) are mixed into most sets to
 * check that they are skipped or stay empty.
 */
#include "prbase.h"
#include "mathexpect.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using pftest::box;
using pftest::sphere;
using pftest::unitPlane;
using pftest::vecNear;

// The value an empty box is expected to hold: min at kEmptyMin and max at its negative on every
// axis, so that the first point added lowers every min and raises every max at once.
const float kEmptyMin = 3.4028235e37f;

// Builds a cylinder whose axis is scaled to unit length, so callers may pass any non-zero
// direction: {0, 0.6, 0.8} stays as it is, {1, 2, 3} is divided by its length. halfLength is the
// distance from the centre to each end cap, as the box and sphere cases below use it.
_pfCylinder cylinder(pfVec3 c, float r, pfVec3 axis, float h)
{
    _pfCylinder cyl;
    cyl.center = c;
    cyl.radius = r;
    pfNormalizeVec3(axis);
    cyl.axis = axis;
    cyl.halfLength = h;
    return cyl;
}

int cmp(const _pfBox &a, const _pfBox &b) { return pfCompareBoxes(&a, &b); }

// True only when all six components hold the exact empty markers; a box extended by even one point
// fails.
bool isEmptyBox(const _pfBox &b)
{
    for (int j = 0; j < 3; j++)
        if (b.min[j] != kEmptyMin || b.max[j] != -kEmptyMin)
            return false;
    return true;
}

// Points on the surface of a cylinder (rims and a few rings) for checking
// that another volume holds it.
std::vector<pfVec3> cylinderPoints(const _pfCylinder &c)
{
    // u and v are unit vectors perpendicular to the axis and to each other. The helper is x unless
    // the axis has |x| of 0.9 or more, then y, so the first cross product never gets close to zero
    // length.
    pfVec3 u, v;
    pfVec3 any = std::fabs(c.axis[0]) < 0.9f ? pfVec3(1, 0, 0) : pfVec3(0, 1, 0);
    pfCrossVec3(u, c.axis, any);
    pfNormalizeVec3(u);
    pfCrossVec3(v, c.axis, u);
    std::vector<pfVec3> pts;
    // Five rings at t = -h, -h/2, 0, h/2 and h along the axis (k / 2 - 1 gives -1, -0.5, 0, 0.5,
    // 1); k = 0 and k = 4 are the end rims.
    for (int k = 0; k <= 4; k++) {
        float t = c.halfLength * (k / 2.0f - 1.0f);
        for (int i = 0; i < 32; i++) {
            float s, co;
            // Angles are in degrees: 32 steps of 11.25 round the rim.
            pfSinCos(i * 360.0f / 32, &s, &co);
            pfVec3 p;
            pfAddScaledVec3(p, c.center, t, c.axis);
            pfAddScaledVec3(p, p, c.radius * co, u);
            pfAddScaledVec3(p, p, c.radius * s, v);
            pts.push_back(p);
        }
    }
    return pts;
}

// Holds the point, allowing for rounding relative to the cylinder's size.
bool cylHolds(const _pfCylinder &c, const pfVec3 &p)
{
    _pfCylinder g = c;
    // The slack grows with the cylinder: radius 3 and halfLength 4 give 1e-5 * 8 = 8e-5, added to
    // both before the exact test.
    float slack = 1e-5f * (1.0f + c.radius + c.halfLength);
    g.radius += slack;
    g.halfLength += slack;
    return pfCylContainsPt(&g, p);
}

// ---------------------------------------------------------------- segments and planes

TEST(MathSeg, MakeAndClip)
{
    _pfSeg s;
    // The direction (3, 4, 0) over length 5 becomes (0.6, 0.8, 0).
    pfMakePtsSeg(&s, pfVec3(1, 2, 3), pfVec3(4, 6, 3));
    EXPECT_TRUE(pfEqualVec3(s.pos, pfVec3(1, 2, 3)));
    EXPECT_TRUE(vecNear(s.dir, 0.6f, 0.8f, 0, 1e-7f));
    EXPECT_EQ(s.length, 5.0f);

    // Azimuth turns from +y towards -x (az 90 gives -x, az -90 gives +x) and elevation lifts
    // towards +z, so az 180 with el -45 points down and along -y.
    struct Polar {
        float az, el;
        pfVec3 dir;
    } polar[] = {{0, 0, {0, 1, 0}}, {90, 0, {-1, 0, 0}}, {-90, 0, {1, 0, 0}}, {0, 90, {0, 0, 1}}, {180, -45, {0, -0.70710678f, -0.70710678f}}};
    for (const Polar &p : polar) {
        pfMakePolarSeg(&s, pfVec3(7, 8, 9), p.az, p.el, 3);
        EXPECT_TRUE(vecNear(s.dir, p.dir[0], p.dir[1], p.dir[2], 1e-6f)) << p.az << " " << p.el;
        EXPECT_EQ(s.length, 3.0f);
    }

    // Clipping at parameters 2 and 7 of a length-10 segment starts it at x = 2 with length 5 and
    // the same direction; source and destination may be the same segment.
    pfMakePtsSeg(&s, pfVec3(0, 0, 0), pfVec3(10, 0, 0));
    pfClipSeg(&s, &s, 2, 7);
    EXPECT_TRUE(pfEqualVec3(s.pos, pfVec3(2, 0, 0)));
    EXPECT_TRUE(pfEqualVec3(s.dir, pfVec3(1, 0, 0)));
    EXPECT_EQ(s.length, 5.0f);
}

TEST(MathSeg, ClosestPoints)
{
    _pfSeg a, b;
    pfMakePtsSeg(&a, pfVec3(0, 0, 0), pfVec3(10, 0, 0));
    pfMakePtsSeg(&b, pfVec3(5, -5, 1), pfVec3(5, 5, 1));
    pfVec3 p, q;
    // A result of 1 means both points were filled: p on a, q on b. The segments cross in plan view
    // at x = 5, one unit apart in z.
    ASSERT_EQ(pfClosestPtsOnSegs(&a, &b, p, q), 1);
    EXPECT_TRUE(vecNear(p, 5, 0, 0, 1e-6f));
    EXPECT_TRUE(vecNear(q, 5, 0, 1, 1e-6f));

    // Each parameter is clamped to its own segment.
    pfMakePtsSeg(&b, pfVec3(20, -5, 1), pfVec3(20, -1, 1));
    // a clamps to its end (10, 0, 0) and b to its end nearer a, (20, -1, 1).
    ASSERT_EQ(pfClosestPtsOnSegs(&a, &b, p, q), 1);
    EXPECT_TRUE(vecNear(p, 10, 0, 0, 1e-6f));
    EXPECT_TRUE(vecNear(q, 20, -1, 1, 1e-6f));

    // b is parallel to a, so no closest pair is chosen: the call returns 0 and leaves the sentinel
    // values 9 and 8 in p and q.
    pfMakePtsSeg(&b, pfVec3(0, 3, 0), pfVec3(-4, 3, 0));
    p.set(9, 9, 9);
    q.set(8, 8, 8);
    EXPECT_EQ(pfClosestPtsOnSegs(&a, &b, p, q), 0);
    EXPECT_TRUE(pfEqualVec3(p, pfVec3(9, 9, 9)));
    EXPECT_TRUE(pfEqualVec3(q, pfVec3(8, 8, 8)));
}

TEST(MathPlane, BuildAndTransform)
{
    _pfPlane p;
    // Three points at z = 1, taken anticlockwise seen from +z, give normal +z; offset is normal ·
    // point, here 1.
    pfMakePtsPlane(&p, pfVec3(0, 0, 1), pfVec3(1, 0, 1), pfVec3(0, 1, 1));
    EXPECT_TRUE(pfEqualVec3(p.normal, pfVec3(0, 0, 1)));
    EXPECT_EQ(p.offset, 1.0f);

    // The normal (0, 3, 4) is normalized to (0, 0.6, 0.8) and offset = n · (0, 5, 0) = 3;
    // offsetting by 2 gives 5, and the closest point to the origin is 5n = (0, 3, 4).
    pfMakeNormPtPlane(&p, pfVec3(0, 3, 4), pfVec3(0, 5, 0));
    EXPECT_TRUE(vecNear(p.normal, 0, 0.6f, 0.8f, 1e-7f));
    EXPECT_NEAR(p.offset, 3.0f, 1e-6f);
    pfOffsetPlane(&p, 2);
    EXPECT_NEAR(p.offset, 5.0f, 1e-6f);
    pfVec3 c;
    pfClosestPtOnPlane(&p, pfVec3(0, 0, 0), c);
    EXPECT_TRUE(vecNear(c, 0, 3, 4, 1e-5f));

    // Points on the plane stay on the transformed plane, under a uniform
    // scale too.
    pfMatrix m;
    // A rotation, a uniform scale of 3 and a translation; the transformed normal must still come
    // out at unit length.
    m.makeRot(50, 1, 2, 3);
    m.postScale(m, 3, 3, 3);
    m.postTrans(m, 10, -20, 5);
    _pfPlane t;
    pfOrthoXformPlane(&t, &p, m);
    EXPECT_NEAR(pfLengthVec3(t.normal), 1.0f, 1e-6f);
    // Each q is checked on the source plane first, then mapped through m; the looser 1e-4 allows
    // for values grown by the scale and translation.
    for (pfVec3 q : {pfVec3(0, 3, 4), pfVec3(1, 7, 1), pfVec3(-2, -1, 7)}) {
        ASSERT_NEAR(pfDotVec3(p.normal, q), p.offset, 1e-5f);
        pfXformPt3(q, q, m);
        EXPECT_NEAR(pfDotVec3(t.normal, q), t.offset, 1e-4f);
    }
    // In place.
    pfOrthoXformPlane(&p, &p, m);
    EXPECT_TRUE(vecNear(p.normal, t.normal[0], t.normal[1], t.normal[2], 0));
}

// ---------------------------------------------------------------- boxes

TEST(MathBox, GrowFromEmpty)
{
    _pfBox b;
    pfMakeEmptyBox(&b);
    EXPECT_TRUE(isEmptyBox(b));
    pfBoxExtendByPt(&b, pfVec3(1, 2, 3));
    EXPECT_TRUE(pfEqualVec3(b.min, pfVec3(1, 2, 3)));
    EXPECT_TRUE(pfEqualVec3(b.max, pfVec3(1, 2, 3)));
    // Only the components that (-1, 5, 3) exceeds move: min x and max y.
    pfBoxExtendByPt(&b, pfVec3(-1, 5, 3));
    EXPECT_EQ(cmp(b, box(-1, 2, 3, 1, 5, 3)), 0);

    _pfBox empty, before = b;
    pfMakeEmptyBox(&empty);
    // Extending by an empty box must leave b exactly as it was.
    pfBoxExtendByBox(&b, &empty);
    EXPECT_EQ(pfCompareBoxes(&b, &before), 0);

    pfVec3 pts[] = {{1, 1, 1}, {-2, 0, 4}, {0, 3, -1}};
    pfBoxAroundPts(&b, pts, 3);
    EXPECT_EQ(cmp(b, box(-2, 0, -1, 1, 3, 4)), 0);
    // Zero points resets b to empty rather than keeping the previous box.
    pfBoxAroundPts(&b, pts, 0);
    EXPECT_TRUE(isEmptyBox(b));

    _pfBox b1 = box(0, 0, 0, 1, 1, 1), b2 = box(-1, 0.5f, 0, 0.5f, 2, 0.5f);
    const _pfBox *boxes[] = {&b1, &empty, &b2};
    // The empty box in the middle of the list is skipped, so only b1 and b2 shape the result.
    pfBoxAroundBoxes(&b, boxes, 3);
    EXPECT_EQ(cmp(b, box(-1, 0, 0, 1, 2, 1)), 0);
}

TEST(MathBox, AroundSpheresAndCylinders)
{
    // Spheres with a negative radius are skipped: the box is s1 ± 1 joined with s2 ± 0.5, giving
    // min (-4.5, -0.5, -0.5) and max (2, 3, 4).
    _pfSphere e = sphere(100, 100, 100, -1), s1 = sphere(1, 2, 3, 1), s2 = sphere(-4, 0, 0, 0.5f);
    const _pfSphere *spheres[] = {&e, &s1, &e, &s2};
    _pfBox b;
    pfBoxAroundSpheres(&b, spheres, 4);
    EXPECT_EQ(cmp(b, box(-4.5f, -0.5f, -0.5f, 2, 3, 4)), 0);
    const _pfSphere *empties[] = {&e, &e};
    pfBoxAroundSpheres(&b, empties, 2);
    EXPECT_TRUE(isEmptyBox(b));

    // An axis-aligned cylinder reaches radius across and halfLength along. For the tilted one, the
    // axis (0, 0.6, 0.8) times 5 reaches 3 in y and 4 in z, and the rim adds r·sqrt(1 - a²) per
    // axis: 1 in x, 0.8 in y, 0.6 in z.
    _pfCylinder z = cylinder({0, 0, 0}, 1, {0, 0, 1}, 2);
    _pfCylinder tilted = cylinder({1, 1, 1}, 1, {0, 0.6f, 0.8f}, 5);
    _pfCylinder none;
    pfMakeEmptyCyl(&none);
    const _pfCylinder *one[] = {&none, &z};
    _pfBoxAroundCyls(&b, one, 2);
    EXPECT_EQ(cmp(b, box(-1, -1, -2, 1, 1, 2)), 0);
    const _pfCylinder *two[] = {&tilted};
    _pfBoxAroundCyls(&b, two, 1);
    EXPECT_TRUE(vecNear(b.min, 0, 1 - 3 - 0.8f, 1 - 4 - 0.6f, 1e-6f));
    EXPECT_TRUE(vecNear(b.max, 2, 1 + 3 + 0.8f, 1 + 4 + 0.6f, 1e-6f));
    const _pfCylinder *nothing[] = {&none};
    _pfBoxAroundCyls(&b, nothing, 1);
    EXPECT_TRUE(isEmptyBox(b));
}

TEST(MathBox, Transform)
{
    _pfBox b = box(0, 0, 0, 1, 2, 3), t;
    pfMatrix m;
    m.makeRot(90, 0, 0, 1);
    m.postTrans(m, 10, 0, 0);
    // A quarter turn about z maps (x, y) to (-y, x), giving x in [-2, 0] and y in [0, 1], then +10
    // moves x to [8, 10].
    pfXformBox(&t, &b, m);
    EXPECT_TRUE(vecNear(t.min, 8, 0, 0, 1e-6f));
    EXPECT_TRUE(vecNear(t.max, 10, 1, 3, 1e-6f));
    // At 45 degrees, corner (0, 2) maps to x = -2·0.707, corner (1, 0) to x = 0.707 and corner (1,
    // 2) to y = 3·0.707; z is untouched.
    m.makeRot(45, 0, 0, 1);
    pfXformBox(&b, &b, m); // in place
    EXPECT_TRUE(vecNear(b.min, -2 * 0.70710678f, 0, 0, 1e-6f));
    EXPECT_TRUE(vecNear(b.max, 0.70710678f, 3 * 0.70710678f, 3, 1e-6f));

    // Empty stays empty instead of becoming a box round everything.
    pfMakeEmptyBox(&b);
    // Transforming the huge marker values would give a box round everything; the result must still
    // be empty.
    pfXformBox(&t, &b, m);
    EXPECT_TRUE(isEmptyBox(t));
}

TEST(MathBox, ContainmentAndOrder)
{
    _pfBox a = box(0, 0, 0, 1, 1, 1);
    // A point on the face counts as inside; 1e-4 beyond it does not.
    EXPECT_EQ(pfBoxContainsPt(&a, pfVec3(1, 0.5f, 0)), 1);
    EXPECT_EQ(pfBoxContainsPt(&a, pfVec3(1.0001f, 0.5f, 0)), 0);

    // A box equal to a or inside it gives PFTEST_INSIDE; sharing only the face x = 1, or enclosing
    // a, counts as meeting; a 0.1 gap or a box wholly below z = 0 gives PFTEST_OUTSIDE.
    struct Case {
        _pfBox b;
        int result;
    } cases[] = {
        {box(0, 0, 0, 1, 1, 1), PFTEST_INSIDE},
        {box(0.2f, 0.2f, 0.2f, 0.8f, 0.8f, 0.8f), PFTEST_INSIDE},
        {box(0.5f, 0, 0, 1.5f, 1, 1), PFTEST_POSSIBLE | PFTEST_MEETS},
        {box(1, 0, 0, 2, 1, 1), PFTEST_POSSIBLE | PFTEST_MEETS},
        {box(-1, -1, -1, 2, 2, 2), PFTEST_POSSIBLE | PFTEST_MEETS},
        {box(1.1f, 0, 0, 2, 1, 1), PFTEST_OUTSIDE},
        {box(0, 0, -3, 1, 1, -0.5f), PFTEST_OUTSIDE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pfBoxContainsBox(&a, &c.b), c.result) << c.b.min[0] << " " << c.b.max[0];

    // Components are compared in order and the first difference decides, returning -1, 0 or 1: a
    // change in min x outweighs the earlier change in max z.
    _pfBox b = a;
    EXPECT_EQ(pfCompareBoxes(&a, &b), 0);
    b.max[2] = 2;
    EXPECT_EQ(pfCompareBoxes(&a, &b), -1);
    EXPECT_EQ(pfCompareBoxes(&b, &a), 1);
    b.min[0] = 0.5f; // earlier components decide first
    EXPECT_EQ(pfCompareBoxes(&b, &a), 1);
    b.min[0] = -0.5f;
    EXPECT_EQ(pfCompareBoxes(&b, &a), -1);
}

// ---------------------------------------------------------------- spheres

TEST(MathSphere, GrowByPointsAndSpheres)
{
    _pfSphere s;
    pfMakeEmptySphere(&s);
    // The first point gives a sphere of radius 0 centred on it; the next, 2 away, gives the
    // midpoint (1, 2, 1) and radius 1.
    pfSphereExtendByPt(&s, pfVec3(1, 1, 1));
    EXPECT_TRUE(pfEqualVec3(s.center, pfVec3(1, 1, 1)));
    EXPECT_EQ(s.radius, 0.0f);
    pfSphereExtendByPt(&s, pfVec3(1, 3, 1));
    EXPECT_TRUE(vecNear(s.center, 1, 2, 1, 1e-6f));
    EXPECT_FLOAT_EQ(s.radius, 1.0f);
    pfSphereExtendByPt(&s, pfVec3(1, 2.5f, 1)); // already inside
    EXPECT_FLOAT_EQ(s.radius, 1.0f);
    pfSphereExtendByPt(&s, pfVec3(1, 2, 4)); // d = 3: radius 2, centre 1 towards p
    EXPECT_TRUE(vecNear(s.center, 1, 2, 2, 1e-6f));
    EXPECT_FLOAT_EQ(s.radius, 2.0f);

    // Worked results: spheres apart on x span -1 to 5, so centre 2 and radius 3; the last pair
    // spans z from -2 to 5, so centre 1.5 and radius 3.5.
    struct Case {
        _pfSphere S, T, result;
    } cases[] = {
        {sphere(0, 0, 0, 1), sphere(4, 0, 0, 1), sphere(2, 0, 0, 3)},   // apart
        {sphere(0, 0, 0, 1), sphere(2, 0, 0, 3), sphere(2, 0, 0, 3)},   // S inside T
        {sphere(0, 0, 0, 5), sphere(1, 1, 0, 1), sphere(0, 0, 0, 5)},   // T inside S
        {sphere(0, 0, 0, 1), sphere(0, 0, 0, 2), sphere(0, 0, 0, 2)},   // concentric
        {sphere(0, 0, 0, 1), sphere(9, 9, 9, -1), sphere(0, 0, 0, 1)},  // T empty
        {sphere(9, 9, 9, -1), sphere(1, 2, 3, 4), sphere(1, 2, 3, 4)},  // S empty
        {sphere(0, 0, 0, 2), sphere(0, 0, 3, 2), sphere(0, 0, 1.5f, 3.5f)},
    };
    for (const Case &c : cases) {
        _pfSphere r = c.S;
        pfSphereExtendBySphere(&r, &c.T);
        EXPECT_TRUE(vecNear(r.center, c.result.center[0], c.result.center[1], c.result.center[2], 1e-6f));
        EXPECT_FLOAT_EQ(r.radius, c.result.radius);
    }

    // A cylinder counts by its own sphere.
    _pfCylinder cyl = cylinder({0, 0, 0}, 3, {1, 0, 0}, 4);
    pfMakeEmptySphere(&s);
    // Radius 3 and halfLength 4 give a sphere of radius sqrt(9 + 16) = 5.
    pfSphereExtendByCyl(&s, &cyl);
    EXPECT_FLOAT_EQ(s.radius, 5.0f);
}

TEST(MathSphere, AroundSets)
{
    _pfSphere s;
    pfVec3 pts[] = {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}};
    // The expected centre is the middle of the points' box, (1, 2, 0), and the radius is the
    // distance to the farthest point, sqrt(1 + 4).
    pfSphereAroundPts(&s, pts, 3);
    EXPECT_TRUE(vecNear(s.center, 1, 2, 0, 0));
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(5.0f));
    // Zero points: centre at the origin and radius -1, the empty sphere.
    pfSphereAroundPts(&s, pts, 0);
    EXPECT_TRUE(pfEqualVec3(s.center, pfVec3(0, 0, 0)));
    EXPECT_EQ(s.radius, -1.0f);

    _pfBox b1 = box(0, 0, 0, 1, 1, 1), b2 = box(2, 0, 0, 3, 1, 1);
    const _pfBox *boxes[] = {&b1, &b2};
    // The boxes together span (0..3, 0..1, 0..1): centre (1.5, 0.5, 0.5), radius half the
    // diagonal.
    pfSphereAroundBoxes(&s, boxes, 2);
    EXPECT_TRUE(vecNear(s.center, 1.5f, 0.5f, 0.5f, 0));
    EXPECT_FLOAT_EQ(s.radius, std::sqrt(2.25f + 0.25f + 0.25f));

    // in1 reaches 3 + 2 = 5 and in2 reaches exactly 10 from big's centre, so big itself is the
    // expected answer despite coming third.
    _pfSphere e = sphere(0, 0, 0, -1), big = sphere(0, 0, 0, 10), in1 = sphere(3, 0, 0, 2), in2 = sphere(0, -5, 0, 5);
    const _pfSphere *onlyEmpty[] = {&e};
    pfSphereAroundSpheres(&s, onlyEmpty, 1);
    EXPECT_EQ(s.radius, -1.0f);
    const _pfSphere *inside[] = {&in1, &e, &big, &in2};
    pfSphereAroundSpheres(&s, inside, 4);
    EXPECT_TRUE(pfEqualVec3(s.center, big.center));
    EXPECT_EQ(s.radius, big.radius);

    _pfCylinder c1 = cylinder({0, 0, 0}, 3, {0, 0, 1}, 4), c2 = cylinder({10, 0, 0}, 0, {0, 1, 0}, 0);
    const _pfCylinder *cyls[] = {&c1, &c2};
    // c1's own sphere has radius 5 at the origin and c2 is a single point at x = 10, so the result
    // spans x from -5 to 10: centre 2.5, radius 7.5.
    _pfSphereAroundCyls(&s, cyls, 2);
    EXPECT_TRUE(vecNear(s.center, 2.5f, 0, 0, 1e-6f));
    EXPECT_FLOAT_EQ(s.radius, 7.5f);
}

TEST(MathSphere, AroundSpheresHoldsEveryInput)
{
    // Set sizes run from 2 to 8; every third trial makes the second sphere empty, which the check
    // then skips. The slack is partly relative, partly absolute.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-10, 10), rad(0, 4);
    for (int trial = 0; trial < 300; trial++) {
        int n = 2 + trial % 7;
        std::vector<_pfSphere> sph(n);
        std::vector<const _pfSphere *> ptrs(n);
        for (int i = 0; i < n; i++) {
            sph[i] = sphere(pos(rng), pos(rng), pos(rng), i == 1 && trial % 3 == 0 ? -1.0f : rad(rng));
            ptrs[i] = &sph[i];
        }
        _pfSphere s;
        pfSphereAroundSpheres(&s, ptrs.data(), n);
        for (const _pfSphere &t : sph) {
            if (t.radius < 0)
                continue;
            float d = pfDistancePt3(s.center, t.center);
            EXPECT_LE(d + t.radius, s.radius * (1 + 1e-5f) + 1e-5f) << "trial " << trial;
        }
    }
}

TEST(MathSphere, Transform)
{
    _pfSphere s = sphere(1, 2, 3, 2), t;
    pfMatrix m;
    // The centre is transformed and the radius multiplied by the largest scale: 2 here, then 3 for
    // the y scale below.
    m.makeScale(2, 1, 1);
    pfOrthoXformSphere(&t, &s, m);
    EXPECT_TRUE(pfEqualVec3(t.center, pfVec3(2, 2, 3)));
    EXPECT_EQ(t.radius, 4.0f);
    // Uneven the other way: the largest scale still bounds the result.
    m.makeScale(1, 3, 1);
    pfOrthoXformSphere(&t, &s, m);
    EXPECT_EQ(t.radius, 6.0f);
    // A rotation and translation keep the radius at 2, and an empty sphere stays empty.
    m.makeRot(30, 1, 1, 0);
    m.postTrans(m, 5, 5, 5);
    pfOrthoXformSphere(&s, &s, m);
    EXPECT_FLOAT_EQ(s.radius, 2.0f);
    pfMakeEmptySphere(&s);
    pfOrthoXformSphere(&t, &s, m);
    EXPECT_LT(t.radius, 0.0f);
}

TEST(MathSphere, Containment)
{
    _pfSphere s = sphere(0, 0, 0, 2), e;
    EXPECT_EQ(pfSphereContainsPt(&s, pfVec3(0, 2, 0)), 1);
    EXPECT_EQ(pfSphereContainsPt(&s, pfVec3(0, 2.001f, 0)), 0);
    // An empty sphere holds no point, not even its own centre.
    pfMakeEmptySphere(&e);
    EXPECT_EQ(pfSphereContainsPt(&e, pfVec3(0, 0, 0)), 0);
    EXPECT_EQ(pfSphereContainsPt(&e, pfVec3(0.5f, 0, 0)), 0);

    // Touching from inside still counts as inside; enclosing s, or touching it from outside, only
    // meets; an empty sphere is outside, and so is anything tested against an empty one.
    const int in = PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE, part = PFTEST_POSSIBLE | PFTEST_MEETS;
    struct SCase {
        _pfSphere t;
        int result;
    } spheres[] = {
        {sphere(0.5f, 0, 0, 1), in}, {sphere(1, 0, 0, 1), in}, {sphere(1.5f, 0, 0, 1), part},
        {sphere(0, 0, 0, 3), part},  {sphere(3, 0, 0, 1), part}, {sphere(3.1f, 0, 0, 1), PFTEST_OUTSIDE},
        {sphere(0, 0, 0, -1), PFTEST_OUTSIDE},
    };
    for (const SCase &c : spheres)
        EXPECT_EQ(pfSphereContainsSphere(&s, &c.t), c.result) << c.t.center[0] << " " << c.t.radius;
    EXPECT_EQ(pfSphereContainsSphere(&e, &s), PFTEST_OUTSIDE);

    // Worked cases: the first rim is sqrt(1 + 1) = 1.41 from the centre, within 2; the 1.9 one
    // reaches sqrt(1.9² + 1.9²) = 2.69; the cylinder at x = 2.5 has its near side at 1.5.
    struct CCase {
        _pfCylinder c;
        int result;
    } cyls[] = {
        {cylinder({0, 0, 0}, 1, {0, 0, 1}, 1), in},
        {cylinder({0, 0, 0.5f}, 1, {0, 0, 1}, 1.5f), part},  // the rim pokes out
        {cylinder({0, 0, 0}, 1.9f, {0, 0, 1}, 1.9f), part},  // room along and across, not for the rim
        {cylinder({0.5f, 0, 0}, 1.6f, {0, 0, 1}, 0.1f), part}, // pokes out across
        {cylinder({0, 0, 3.2f}, 1, {0, 0, 1}, 1), PFTEST_OUTSIDE},
        {cylinder({3.2f, 0, 0}, 1, {0, 0, 1}, 1), PFTEST_OUTSIDE},
        {cylinder({2.5f, 0, 0}, 1, {0, 0, 1}, 1), part},
    };
    for (const CCase &c : cyls)
        EXPECT_EQ(pfSphereContainsCyl(&s, &c.c), c.result) << c.c.center[0] << " " << c.c.center[2];
}

// ---------------------------------------------------------------- cylinders

TEST(MathCyl, AroundBoxesAndPoints)
{
    _pfCylinder c;
    _pfBox tall = box(0, 0, 0, 1, 1, 10), flat = box(0, 0, 0, 10, 10, 1), slab = box(-1, -2, -3, 5, 2, 3);
    const _pfBox *b1[] = {&tall};
    // Extents (1, 1, 10): the axis follows the long z side, halfLength is 5 and the radius is half
    // the xy diagonal.
    _pfCylAroundBoxes(&c, b1, 1);
    EXPECT_TRUE(vecNear(c.center, 0.5f, 0.5f, 5, 0));
    EXPECT_TRUE(pfEqualVec3(c.axis, pfVec3(0, 0, 1)));
    EXPECT_EQ(c.halfLength, 5.0f);
    EXPECT_FLOAT_EQ(c.radius, std::sqrt(2.0f) / 2);

    const _pfBox *b2[] = {&flat};
    // Extents (10, 10, 1): a flat box gets its axis across the thin side, halfLength 0.5 and
    // radius half of sqrt(10² + 10²).
    _pfCylAroundBoxes(&c, b2, 1);
    EXPECT_TRUE(pfEqualVec3(c.axis, pfVec3(0, 0, 1)));
    EXPECT_EQ(c.halfLength, 0.5f);
    EXPECT_FLOAT_EQ(c.radius, std::sqrt(200.0f) / 2);

    // Extents (6, 4, 6): ranked (y, x, z); 6² > 4·6, so flat, across y.
    const _pfBox *b3[] = {&slab};
    _pfCylAroundBoxes(&c, b3, 1);
    EXPECT_TRUE(pfEqualVec3(c.axis, pfVec3(0, 1, 0)));
    EXPECT_EQ(c.halfLength, 2.0f);

    // The points span z from 0 to 8, so the axis is z and halfLength 4.
    pfVec3 pts[] = {{0, 0, 0}, {0, 0, 8}, {1, 1, 4}};
    _pfCylAroundPts(&c, pts, 3);
    EXPECT_TRUE(pfEqualVec3(c.axis, pfVec3(0, 0, 1)));
    EXPECT_EQ(c.halfLength, 4.0f);
    // Zero points leave the cylinder empty, with a negative radius.
    _pfCylAroundPts(&c, pts, 0);
    EXPECT_LT(c.radius, 0.0f);
}

TEST(MathCyl, AroundSegments)
{
    _pfCylinder c;
    // The centre is preset so the test can see that zero segments leaves it alone while setting
    // radius and halfLength to -1 and the axis to z.
    c.center.set(7, 7, 7);
    pfCylAroundSegs(&c, nullptr, 0);
    EXPECT_EQ(c.radius, -1.0f);
    EXPECT_EQ(c.halfLength, -1.0f);
    EXPECT_TRUE(pfEqualVec3(c.axis, pfVec3(0, 0, 1)));
    EXPECT_TRUE(pfEqualVec3(c.center, pfVec3(7, 7, 7)));

    const float eps = pfEpsilon;
    _pfSeg dot;
    // A zero-length segment still gets a small positive radius, eps·(1 + 2·eps), centred on its
    // point.
    pfMakePtsSeg(&dot, pfVec3(1, 2, 3), pfVec3(1, 2, 3));
    const _pfSeg *one[] = {&dot};
    pfCylAroundSegs(&c, one, 1);
    EXPECT_FLOAT_EQ(c.radius, eps * (1 + 2 * eps));
    EXPECT_TRUE(pfEqualVec3(c.center, pfVec3(1, 2, 3)));

    // A long thin bundle gets its axis along the bundle.
    std::mt19937 rng(11);
    // Six segments from near z = -20 to near z = 20 with 0.2 of jitter: the axis must lie within
    // about 8 degrees of z.
    std::uniform_real_distribution<float> jit(-0.2f, 0.2f), u(-1, 1);
    std::vector<_pfSeg> segs(6);
    std::vector<const _pfSeg *> ptrs;
    for (auto &s : segs) {
        pfMakePtsSeg(&s, pfVec3(jit(rng), jit(rng), -20 + jit(rng)), pfVec3(jit(rng), jit(rng), 20 + jit(rng)));
        ptrs.push_back(&s);
    }
    pfCylAroundSegs(&c, ptrs.data(), 6);
    EXPECT_GT(std::fabs(c.axis[2]), 0.99f);

    // Whatever the segments, every end point is inside.
    for (int trial = 0; trial < 200; trial++) {
        // Odd trials keep each segment level in z, so flat bundles are covered too.
        int n = 1 + trial % 5;
        segs.resize(n);
        ptrs.clear();
        for (auto &s : segs) {
            pfVec3 p(5 * u(rng), 5 * u(rng), 5 * u(rng));
            pfVec3 q(p[0] + 3 * u(rng), p[1] + 3 * u(rng), p[2] + (trial % 2 ? 0 : 3 * u(rng)));
            pfMakePtsSeg(&s, p, q);
            ptrs.push_back(&s);
        }
        pfCylAroundSegs(&c, ptrs.data(), n);
        EXPECT_NEAR(pfLengthVec3(c.axis), 1.0f, 1e-5f);
        for (const _pfSeg &s : segs) {
            pfVec3 end;
            pfAddScaledVec3(end, s.pos, s.length, s.dir);
            EXPECT_TRUE(cylHolds(c, s.pos)) << "trial " << trial;
            EXPECT_TRUE(cylHolds(c, end)) << "trial " << trial;
        }
    }
}

TEST(MathCyl, GrowByPoints)
{
    _pfCylinder c;
    pfMakeEmptyCyl(&c);
    // The first point gives a zero-sized cylinder at it; the next, straight up z, moves the centre
    // to the midpoint (1, 1, 3) with halfLength 2.
    _pfCylExtendByPt(&c, pfVec3(1, 1, 1));
    EXPECT_TRUE(pfEqualVec3(c.center, pfVec3(1, 1, 1)));
    EXPECT_EQ(c.radius, 0.0f);
    EXPECT_EQ(c.halfLength, 0.0f);
    _pfCylExtendByPt(&c, pfVec3(1, 1, 5)); // along the axis only
    EXPECT_TRUE(pfEqualVec3(c.center, pfVec3(1, 1, 3)));
    EXPECT_EQ(c.halfLength, 2.0f);
    EXPECT_EQ(c.radius, 0.0f);
    // Growing across works like a sphere: the point is 2 from the axis, so the radius becomes (0 +
    // 2) / 2 and the centre moves 1 towards it.
    _pfCylExtendByPt(&c, pfVec3(3, 1, 3)); // across only
    EXPECT_TRUE(pfEqualVec3(c.center, pfVec3(2, 1, 3)));
    EXPECT_EQ(c.radius, 1.0f);
    EXPECT_EQ(c.halfLength, 2.0f);

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-10, 10);
    std::vector<pfVec3> seen;
    // Starting from a tilted cylinder, its surface samples and 100 random points in a 20-wide cube
    // must all still be inside after every extension.
    c = cylinder({0, 0, 0}, 1, {1, 2, 3}, 1);
    for (const pfVec3 &p : cylinderPoints(c))
        seen.push_back(p);
    for (int i = 0; i < 100; i++) {
        pfVec3 p(u(rng), u(rng), u(rng));
        _pfCylExtendByPt(&c, p);
        seen.push_back(p);
    }
    for (const pfVec3 &p : seen)
        EXPECT_TRUE(cylHolds(c, p));
}

TEST(MathCyl, MergeHoldsBothInputs)
{
    // A flat disc and a stick across it: the merged axis leans between
    // them, and the disc's rim must still be inside.
    _pfCylinder disc = cylinder({0, 0, 0}, 1, {0, 0, 1}, 0), stick = cylinder({0, 0, 0}, 0, {1, 0, 0}, 1);
    _pfCylinder m = disc;
    _pfCylExtendByCyl(&m, &stick);
    EXPECT_NEAR(pfLengthVec3(m.axis), 1.0f, 1e-6f);
    for (const pfVec3 &p : cylinderPoints(disc))
        EXPECT_TRUE(cylHolds(m, p));
    for (const pfVec3 &p : cylinderPoints(stick))
        EXPECT_TRUE(cylHolds(m, p));

    // Empty on either side.
    _pfCylinder none;
    pfMakeEmptyCyl(&none);
    m = none;
    _pfCylExtendByCyl(&m, &stick);
    EXPECT_EQ(m.halfLength, stick.halfLength);
    m = stick;
    _pfCylExtendByCyl(&m, &none);
    EXPECT_EQ(m.halfLength, stick.halfLength);
    EXPECT_TRUE(pfEqualVec3(m.axis, stick.axis));

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1, 1), pos(-10, 10), size(0, 5);
    // Each trial merges two random cylinders and checks all 160 surface samples of each; ASSERT
    // stops at the first failure so one bad trial does not flood the log.
    for (int trial = 0; trial < 300; trial++) {
        _pfCylinder a = cylinder({pos(rng), pos(rng), pos(rng)}, size(rng), {u(rng), u(rng), u(rng) + 0.01f}, size(rng));
        _pfCylinder b = cylinder({pos(rng), pos(rng), pos(rng)}, size(rng), {u(rng), u(rng), u(rng) + 0.01f}, size(rng));
        if (trial % 4 == 0)
            pfNegateVec3(b.axis, a.axis); // weighted axes may cancel
        m = a;
        _pfCylExtendByCyl(&m, &b);
        EXPECT_NEAR(pfLengthVec3(m.axis), 1.0f, 1e-5f);
        for (const _pfCylinder *in : {&a, &b})
            for (const pfVec3 &p : cylinderPoints(*in))
                ASSERT_TRUE(cylHolds(m, p)) << "trial " << trial;
    }

    // Cylinders round spheres hold the spheres.
    _pfSphere s1 = sphere(0, 0, 0, 1), s2 = sphere(5, 5, 0, 2), s3 = sphere(-3, 0, 4, 0.5f);
    const _pfSphere *sph[] = {&s1, &s2, &s3};
    _pfCylAroundSpheres(&m, sph, 3);
    // Each sphere's six extreme points along the axes must lie inside the cylinder built round
    // them.
    for (const _pfSphere *s : sph)
        for (int k = 0; k < 3; k++)
            for (float sign : {-1.0f, 1.0f}) {
                pfVec3 p = s->center;
                p[k] += sign * s->radius;
                EXPECT_TRUE(cylHolds(m, p));
            }
    _pfSphere s4 = sphere(0, 0, -9, 1);
    // Extending by s4 must take in its far point (0, 0, -10) while keeping (7, 5, 0), the +x
    // extreme of s2 from before.
    _pfSphereExtendCyl(&m, &s4);
    EXPECT_TRUE(cylHolds(m, pfVec3(0, 0, -10)));
    EXPECT_TRUE(cylHolds(m, pfVec3(7, 5, 0)));
}

TEST(MathCyl, TransformAndContainment)
{
    _pfCylinder c = cylinder({1, 0, 0}, 1, {0, 0, 1}, 2), t;
    pfMatrix m;
    // A quarter turn about y takes the z axis to x and the centre (1, 0, 0) to (0, 0, -1); scale 2
    // gives (0, 0, -2), radius 2 and halfLength 4; the translation adds 10 in y. The call returns
    // its destination.
    m.makeRot(90, 0, 1, 0);
    m.postScale(m, 2, 2, 2);
    m.postTrans(m, 0, 10, 0);
    EXPECT_EQ(pfOrthoXformCyl(&t, &c, m), &t);
    EXPECT_TRUE(vecNear(t.center, 0, 10, -2, 1e-6f));
    EXPECT_TRUE(vecNear(t.axis, 1, 0, 0, 1e-6f));
    EXPECT_FLOAT_EQ(t.radius, 2.0f);
    EXPECT_FLOAT_EQ(t.halfLength, 4.0f);

    // Edge (2, 0, 2) counts as inside; (1.7, 0.7, -1.9) lies sqrt(0.49 + 0.49) = 0.99 from the
    // axis, just inside.
    struct Case {
        pfVec3 p;
        int in;
    } cases[] = {{{1, 0, 0}, 1}, {{2, 0, 2}, 1}, {{1, 0, 2.01f}, 0}, {{2.01f, 0, 0}, 0}, {{1.7f, 0.7f, -1.9f}, 1}};
    for (const Case &k : cases)
        EXPECT_EQ(pfCylContainsPt(&c, k.p), k.in) << k.p[0] << " " << k.p[1] << " " << k.p[2];
}

// ---------------------------------------------------------------- half-spaces

TEST(MathHalfSpace, Containment)
{
    const int in = PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE, part = PFTEST_POSSIBLE | PFTEST_MEETS;
    // The half-space holds points p with normal · p no greater than the offset.
    _pfPlane p = unitPlane(0, 0, 1, 1); // z <= 1
    EXPECT_EQ(pfHalfSpaceContainsPt(&p, pfVec3(5, 5, 1)), 1);
    EXPECT_EQ(pfHalfSpaceContainsPt(&p, pfVec3(5, 5, 1.0001f)), 0);

    struct SCase {
        _pfSphere s;
        int result;
    } spheres[] = {
        {sphere(0, 0, -2, 1), in}, {sphere(0, 0, 0.5f, 1), part}, {sphere(0, 0, 2, 1), part},
        {sphere(0, 0, 2.1f, 1), PFTEST_OUTSIDE}, {sphere(0, 0, -5, -1), PFTEST_OUTSIDE},
    };
    // The sphere at z = -2 tops out at -1, inside; at z = 2 it touches the plane from above, which
    // counts as meeting; at 2.1 it is clear of it.
    for (const SCase &c : spheres)
        EXPECT_EQ(pfHalfSpaceContainsSphere(&p, &c.s), c.result) << c.s.center[2];

    struct BCase {
        _pfBox b;
        int result;
    } boxes[] = {
        {box(0, 0, -1, 1, 1, 1), in},
        {box(0, 0, -1, 1, 1, 1.5f), part},
        {box(0, 0, 1.5f, 1, 1, 2), PFTEST_OUTSIDE},
        {box(0, 0, 1, 1, 1, 2), part}, // touching from outside
    };
    for (const BCase &c : boxes)
        EXPECT_EQ(pfHalfSpaceContainsBox(&p, &c.b), c.result) << c.b.min[2] << " " << c.b.max[2];

    // Tilted so that six corners of the unit cube are inside and two
    // (x = 1, y = 1) are not: only partly inside.
    _pfPlane tilt = unitPlane(1, 1, 0, 1.5f * std::sqrt(0.5f));
    // tilt is x + y <= 1.5, so only the corners with x = y = 1 (sum 2) fall outside.
    _pfBox cube = box(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(pfHalfSpaceContainsBox(&tilt, &cube), part);
    // Here x + y + 2z <= 2.5: the corner sums are 0, 1, 1, 2, 2, 3, 3, 4.
    _pfPlane tilt5 = unitPlane(1, 1, 2, 2.5f / std::sqrt(6.0f)); // five inside
    EXPECT_EQ(pfHalfSpaceContainsBox(&tilt5, &cube), part);
    _pfBox empty;
    pfMakeEmptyBox(&empty);
    // Both empty markers (min z 3.4e37, max z its negative) lie below 1e38, so a plain corner test
    // would call the box inside; empty must still give PFTEST_OUTSIDE.
    _pfPlane everything = unitPlane(0, 0, 1, 1e38f);
    EXPECT_EQ(pfHalfSpaceContainsBox(&everything, &empty), PFTEST_OUTSIDE);

    // Worked lowest z: standing at 2.5 with halfLength 2 reaches 0.5, at 3.2 only 1.2; the (0, 1,
    // 1) axis drops 2·0.707 plus 1·0.707 for the rim, reaching 0.38 from 2.5 and 1.08 from 3.2.
    struct CCase {
        _pfCylinder c;
        int result;
    } cyls[] = {
        {cylinder({0, 0, -5}, 1, {0, 0, 1}, 1), in},
        {cylinder({0, 0, 5}, 1, {0, 0, 1}, 1), PFTEST_OUTSIDE},
        {cylinder({0, 0, 1}, 1, {1, 0, 0}, 1), part},
        {cylinder({0, 0, 1.5f}, 1, {1, 0, 0}, 3), part},        // lying flat, reaching down
        {cylinder({0, 0, 2.5f}, 1, {1, 0, 0}, 3), PFTEST_OUTSIDE}, // lying flat, above
        {cylinder({0, 0, 2.5f}, 0.5f, {0, 0, 1}, 2), part},     // standing, its end dips in
        {cylinder({0, 0, 3.2f}, 0.5f, {0, 0, 1}, 2), PFTEST_OUTSIDE},
        {cylinder({0, 0, 2.5f}, 1, {0, 1, 1}, 2), part},
        {cylinder({0, 0, 3.2f}, 1, {0, 1, 1}, 2), PFTEST_OUTSIDE},
    };
    for (const CCase &c : cyls)
        EXPECT_EQ(pfHalfSpaceContainsCyl(&p, &c.c), c.result) << c.c.center[2] << " r " << c.c.radius;
}

} // namespace
