/*
 * Checks the segment tests against planes, triangles, half-spaces, boxes, spheres and capped
 * cylinders, as well as the cylinder-pair screen, box face normals and the half-space solvers in
 * one, two and three dimensions. seg builds a segment from two points, with a unit direction and
 * the distance between them as its length. ray takes a start, a direction it normalises and a
 * length given apart. Fixed cases pin exact flags and distances. Seeded random runs compare the
 * triangle and box tests with plain reference forms written here, and the fast box test with
 * pfdetail::boxIsectSegInOrder, bit for bit where the memcmp checks say so.
 */
#include "prbase.h"
#include "mathexpect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using pftest::box;
using pftest::unitPlane;

// Both ends inside, so the whole segment is.
const int kAll = PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE | PFTEST_START_INSIDE | PFTEST_END_INSIDE; // 31
// Meets with the start inside and the end outside: a segment leaving the volume.
const int kStart = PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_START_INSIDE;                                   // 11
// Meets and ends inside: a segment entering the volume.
const int kEnd = PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_END_INSIDE;                                       // 19
// Meets with neither end inside: a segment passing through.
const int kThrough = PFTEST_POSSIBLE | PFTEST_MEETS;                                                       // 3

_pfSeg seg(pfVec3 p, pfVec3 q)
{
    _pfSeg s;
    pfMakePtsSeg(&s, p, q);
    return s;
}

_pfSeg ray(pfVec3 p, pfVec3 dir, float length)
{
    _pfSeg s;
    s.pos = p;
    pfNormalizeVec3(dir);
    s.dir = dir;
    s.length = length;
    return s;
}

// ---------------------------------------------------------------- plane and triangle

TEST(MathIsect, Plane)
{
    // The plane z = 2, given as normal (0, 0, 1) and offset 2.
    _pfPlane p = unitPlane(0, 0, 1, 2);
    float d = -1;
    // A segment lying in the plane is parallel to it: no hit, and d is set to 0.
    _pfSeg in = seg({0, 0, 2}, {5, 0, 2});
    EXPECT_EQ(pfPlaneIsectSeg(&p, &in, &d), 0);
    EXPECT_EQ(d, 0.0f);

    _pfSeg toEnd = seg({1, 1, 0}, {1, 1, 2});
    // Reaching the plane exactly at the far end still counts as a hit.
    EXPECT_EQ(pfPlaneIsectSeg(&p, &toEnd, &d), 1);
    EXPECT_EQ(d, 2.0f);

    _pfSeg shortOne = seg({1, 1, 0}, {1, 1, 1.5f});
    EXPECT_EQ(pfPlaneIsectSeg(&p, &shortOne, &d), 0);
    EXPECT_EQ(d, 2.0f); // written all the same

    _pfSeg slanted = seg({0, 0, 5}, {0, 3, 1}); // length 5, down 4
    // The direction falls 4 in every 5, so the 3 units down to z = 2 take 3 / 0.8 = 3.75 along the
    // segment.
    EXPECT_EQ(pfPlaneIsectSeg(&p, &slanted, &d), 1);
    EXPECT_NEAR(d, 3.75f, 1e-6f);
}

TEST(MathIsect, Triangle)
{
    // One triangle in each coordinate plane, so that each projection is used.
    struct Tri {
        pfVec3 a, b, c;
        pfVec3 normal; // unit, for building probes
    } tris[] = {
        {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 1}},
        {{0, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 0, 0}},
        {{0, 0, 0}, {0, 0, 2}, {2, 0, 0}, {0, 1, 0}},
    };
    for (const Tri &t : tris) {
        // Points given in the triangle's own (b - a, c - a) coordinates.
        struct Probe {
            float u, v;
            int hit;
        } probes[] = {
            {0.25f, 0.25f, 1}, {0, 0, 1}, {1, 0, 1}, {0.5f, 0.5f, 1}, {0.5f, 0, 1},
            {0.6f, 0.6f, 0},   {-0.01f, 0.5f, 0}, {0.5f, -0.01f, 0}, {1.01f, 0, 0},
        };
        // Probes on a vertex, (0,0) or (1,0), on an edge, (0.5,0), or on the far edge, (0.5,0.5),
        // must hit; those a hundredth outside an edge, or beyond the far edge at (0.6,0.6), must
        // miss.
        for (const Probe &p : probes) {
            pfVec3 at = t.a, e1, e2;
            pfSubVec3(e1, t.b, t.a);
            pfSubVec3(e2, t.c, t.a);
            pfAddScaledVec3(at, at, p.u, e1);
            pfAddScaledVec3(at, at, p.v, e2);
            pfVec3 start;
            // Start 3 above the probe point along the normal and aim straight back with length 10,
            // so every probe crosses the plane at d = 3, hit or miss.
            pfAddScaledVec3(start, at, 3, t.normal);
            _pfSeg s = ray(start, pfVec3(-t.normal[0], -t.normal[1], -t.normal[2]), 10);
            float d = -1;
            EXPECT_EQ(pfTriIsectSeg(t.a, t.b, t.c, &s, &d), p.hit) << p.u << " " << p.v;
            EXPECT_NEAR(d, 3.0f, 1e-6f);
        }
    }

    // A probe that stops short, a probe lying in the plane, a degenerate
    // triangle.
    _pfSeg s = seg({0.5f, 0.5f, 3}, {0.5f, 0.5f, 1});
    float d;
    // Stopping at z = 1, the segment never reaches the plane z = 0.
    EXPECT_EQ(pfTriIsectSeg(tris[0].a, tris[0].b, tris[0].c, &s, &d), 0);
    s = seg({-1, 0.5f, 0}, {3, 0.5f, 0});
    // A segment in the plane is treated as parallel, so d becomes 0.
    EXPECT_EQ(pfTriIsectSeg(tris[0].a, tris[0].b, tris[0].c, &s, &d), 0);
    EXPECT_EQ(d, 0.0f);
    s = seg({1, 1, 3}, {1, 1, -3});
    d = -1;
    // Collinear corners give a zero normal, which is handled like a parallel probe.
    EXPECT_EQ(pfTriIsectSeg(pfVec3(0, 0, 0), pfVec3(1, 1, 0), pfVec3(2, 2, 0), &s, &d), 0);
    EXPECT_EQ(d, 0.0f);
}

// The triangle test as it was first written, step by step: the inline test
// takes det from the normal and branches on the dropped axis, and must
// give the same result and the same d, to the bit. bc receives the edge
// coordinates when they are formed.
int dividingTriIsectSeg(const pfVec3 &p1, const pfVec3 &p2, const pfVec3 &p3, const _pfSeg *seg, float *d,
                        float bc[2])
{
    pfVec3 e1, e2, N;
    pfSubVec3(e1, p2, p1);
    pfSubVec3(e2, p3, p1);
    pfCrossVec3(N, e1, e2);
    float den = pfDotVec3(seg->dir, N);
    // A direction within pfEta of perpendicular to N counts as parallel; d is then 0, which the
    // random test uses to count parallel cases.
    if (-pfEta < den && den < pfEta) {
        *d = 0.0f;
        return 0;
    }
    // Distance along the unit direction from pos to the plane N · x = N · p1; it is stored before
    // the range check, so a probe that stops short still reports where the plane is.
    float t = (pfDotVec3(N, p1) - pfDotVec3(N, seg->pos)) / den;
    *d = t;
    if (t < 0.0f || t > seg->length)
        return 0;
    float nx = std::fabs(N[0]), ny = std::fabs(N[1]), nz = std::fabs(N[2]);
    int u, v;
    // Project onto the two axes other than the largest component of N, where the triangle is least
    // flattened: x largest keeps y and z, z largest keeps x and y, y largest keeps x and z; on
    // ties the first later branch that holds decides.
    if (nx > ny && nx > nz) {
        u = 1;
        v = 2;
    } else if (nx > ny) {
        u = 0;
        v = 1;
    } else if (ny > nz) {
        u = 0;
        v = 2;
    } else {
        u = 0;
        v = 1;
    }
    pfVec3 H, h;
    pfAddScaledVec3(H, seg->pos, t, seg->dir);
    pfSubVec3(h, H, p1);
    // Cramer's rule on h = b e1 + c e2 in the projected plane. For (0,0,0), (2,0,0), (0,2,0), N is
    // (0,0,4), so x and y are kept and det = 4; the hit point (0.5, 0.5, 0) gives b = 2 × 0.5 / 4
    // = 0.25 and c = 0.25.
    float det = e1[u] * e2[v] - e2[u] * e1[v];
    float b = (h[u] * e2[v] - e2[u] * h[v]) / det;
    float c = (e1[u] * h[v] - h[u] * e1[v]) / det;
    bc[0] = b;
    bc[1] = c;
    // Inside means b ≥ 0, c ≥ 0 and b + c ≤ 1, edges included, as the edge probes above expect.
    if (b < 0.0f || b > 1.0f || c < 0.0f || b + c > 1.0f)
        return 0;
    return 1;
}

// Random triangles and probes, many of them built to meet a vertex, an
// edge or the far edge b + c = 1 exactly or one rounding step off; probes
// parallel or nearly parallel to the plane, along an edge, of length 0 or
// ending on the plane; collinear and coincident corners; every dominant
// axis and both facings; tiny, huge and overflowing scales, NaNs.
TEST(MathIsect, TriangleMatchesTheDividingForm)
{
    // Fixed seed, so a failing case number repeats from run to run.
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> u(-4, 4), unit(0, 1);
    // Multiples of 0.25 from -2 to 2 are exact in float, so points built from them fall exactly on
    // edges and vertices.
    auto grid = [&] { return float(int(rng() % 17) - 8) * 0.25f; };
    const float specials[] = {0.0f, -0.0f, 1e-30f, -1e30f, 3e38f, INFINITY, NAN, pfEta, -pfEta};
    // Moves a value one float step up in one draw of four, one step down in another, and otherwise
    // leaves it.
    auto nudge = [&](float x) {
        switch (rng() % 4) {
        case 0:
            return std::nextafter(x, INFINITY);
        case 1:
            return std::nextafter(x, -INFINITY);
        default:
            return x;
        }
    };
    int hits = 0, misses = 0, onEdge = 0, nearFar = 0, parallel = 0;
    for (int i = 0; i < 400000; i++) {
        // The kind cycles with i: 1 and 2 use the grid, 3 is flat, 4 degenerate, 5 grazing, 6
        // scaled and 7 carries special values, while 0 is plain.
        const int kind = i % 8;
        // Kind 6 scales corners and distances by a power of two from 2^-80 to 2^79.
        const float scale = kind == 6 ? std::ldexp(1.0f, int(rng() % 160) - 80) : 1.0f;
        pfVec3 p[3];
        for (pfVec3 &q : p)
            for (int j = 0; j < 3; j++)
                q[j] = (kind == 1 || kind == 2 ? grid() : u(rng)) * scale;
        // The flat axis cycles with i / 8, through x, y and z in turn.
        if (kind == 3) // flat in a random coordinate plane, random facing
            for (pfVec3 &q : p)
                q[i / 8 % 3] = 0.5f;
        if (kind == 4 && rng() % 2) { // degenerate corners
            // Either a repeated corner, or a third corner on the line through the first two.
            if (rng() % 2)
                p[2] = p[rng() % 2];
            else
                pfAddScaledVec3(p[2], p[0], grid(), pfVec3(p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]));
        }
        // A target point in the triangle's own coordinates, often on an
        // edge, at a vertex or on the far edge.
        float b = unit(rng) * 1.4f - 0.2f, c = unit(rng) * 1.4f - 0.2f;
        // b and c start from -0.2 to 1.2, so targets fall inside and outside alike. The switch
        // then forces b = 0, c = 0, the far edge or a vertex, each in one draw of six.
        switch (rng() % 6) {
        case 0:
            b = 0;
            break;
        case 1:
            c = 0;
            break;
        case 2:
            c = 1 - b;
            break;
        case 3:
            b = float(rng() % 2);
            c = b ? 0.0f : float(rng() % 2);
            break;
        default:
            break;
        }
        pfVec3 target = p[0];
        pfAddScaledVec3(target, target, b, pfVec3(p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]));
        pfAddScaledVec3(target, target, c, pfVec3(p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]));
        for (int j = 0; j < 3; j++)
            target[j] = nudge(target[j]);

        _pfSeg s;
        pfVec3 dir(u(rng), u(rng), u(rng));
        if (kind == 5) { // in or near the triangle's plane, or along an edge
            pfVec3 e1(p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]);
            pfVec3 e2(p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]), n;
            pfCrossVec3(n, e1, e2);
            // Along e1 the probe runs with an edge, and n × e2 lies in the plane; a tilt of 0,
            // 1e-7 or 2e-7 times n then puts it exactly in the plane or just off it.
            if (rng() % 2)
                dir = e1;
            else
                pfCrossVec3(dir, n, e2);
            pfAddScaledVec3(dir, dir, float(rng() % 3) * 1e-7f, n);
        }
        pfNormalizeVec3(dir);
        float back = kind == 1 ? grid() : u(rng) * scale;
        // The start is backed off from the target along dir, so the line passes through the
        // target; when back is positive and the length is |back|, the segment ends exactly on it.
        pfAddScaledVec3(s.pos, target, -back, dir);
        s.dir = dir;
        s.length = rng() % 4 == 0 ? std::fabs(back) : std::fabs(u(rng)) * 2 * scale;
        if (rng() % 16 == 0)
            s.length = 0;
        if (kind == 7) { // raw values, some of them absurd
            for (int j = 0; j < 3; j++) {
                // Kind 7 overwrites direction components and corners after the direction was
                // normalised, so the direction need no longer be unit.
                if (rng() % 4 == 0)
                    s.dir[j] = specials[rng() % 9];
                if (rng() % 8 == 0)
                    p[rng() % 3][j] = specials[rng() % 9];
            }
        }

        float dNew = -7.0f, dOld = -7.0f;
        float bc[2] = {-1, -1};
        int got = pfTriIsectSeg(p[0], p[1], p[2], &s, &dNew);
        int want = dividingTriIsectSeg(p[0], p[1], p[2], &s, &dOld, bc);
        ASSERT_EQ(got, want) << "case " << i << " p " << p[0][0] << "," << p[0][1] << "," << p[0][2] << " " << p[1][0] << "," << p[1][1] << "," << p[1][2] << " " << p[2][0] << "," << p[2][1] << "," << p[2][2] << " pos " << s.pos[0] << "," << s.pos[1] << "," << s.pos[2] << " dir " << s.dir[0] << "," << s.dir[1] << "," << s.dir[2] << " len " << s.length << " d " << dOld << " bc " << bc[0] << " " << bc[1];
        // A NaN is a NaN: which operand's sign it carries is the compiler's
        // choice of instruction order.
        if (!(std::isnan(dNew) && std::isnan(dOld))) {
            // memcmp rather than ==, so that +0 against -0 and any difference in rounding both
            // fail.
            ASSERT_EQ(std::memcmp(&dNew, &dOld, sizeof dNew), 0) << "case " << i << ": " << dNew << " " << dOld;
        }
        // Passing no d pointer must not change the result.
        EXPECT_EQ(pfTriIsectSeg(p[0], p[1], p[2], &s, nullptr), want);
        hits += got;
        // Misses with a nonzero d; a zero d marks the parallel case, counted below.
        misses += !got && dOld != 0.0f;
        // Exactly on an edge, and within a few roundings of the far edge,
        // where the order of the roundings decides.
        onEdge += bc[0] == 0.0f || bc[1] == 0.0f || bc[0] == 1.0f || bc[0] + bc[1] == 1.0f;
        nearFar += bc[0] >= 0.0f && bc[1] >= 0.0f && std::fabs(bc[0] + bc[1] - 1.0f) < 0x1p-19f;
        parallel += !got && dOld == 0.0f;
    }
    // Floors that show each kind of input was actually reached, so agreement is not won on easy
    // cases alone.
    EXPECT_GT(hits, 60000);
    EXPECT_GT(misses, 60000);
    EXPECT_GT(onEdge, 10000);
    EXPECT_GT(nearFar, 5000);
    EXPECT_GT(parallel, 5000);
}

// ---------------------------------------------------------------- half-space

TEST(MathIsect, HalfSpace)
{
    _pfPlane p = unitPlane(1, 0, 0, 4); // x <= 4
    struct Case {
        _pfSeg s;
        int result;
        float dIn, dOut;
    } cases[] = {
        {seg({0, 0, 0}, {3, 0, 0}), kAll, 0, 3},
        {seg({0, 0, 0}, {10, 0, 0}), kStart, 0, 4},
        {seg({10, 0, 0}, {0, 0, 0}), kEnd, 6, 10},
        {seg({5, 0, 0}, {9, 1, 0}), 0, -1, -1},
    };
    // Rows: wholly inside; leaving at x = 4; entering at x = 4 after 6 of its 10 units; wholly
    // outside, where both distances stay at -1.
    for (const Case &c : cases) {
        float dIn = -1, dOut = -1;
        EXPECT_EQ(pfHalfSpaceIsectSeg(&p, &c.s, &dIn, &dOut), c.result);
        EXPECT_NEAR(dIn, c.dIn, 1e-6f);
        EXPECT_NEAR(dOut, c.dOut, 1e-6f);
        // Either distance pointer may be null without changing the result, and a lone dOut is
        // still written.
        EXPECT_EQ(pfHalfSpaceIsectSeg(&p, &c.s, nullptr, nullptr), c.result);
        float only = -1;
        pfHalfSpaceIsectSeg(&p, &c.s, nullptr, &only);
        EXPECT_NEAR(only, c.dOut, 1e-6f);
    }
}

// ---------------------------------------------------------------- box

TEST(MathIsect, BoxCases)
{
    // Edge cases: zero length at the centre does not meet; a zero direction meets exactly when the
    // start is inside, with dOut the full length; a segment along a face passes through.
    _pfBox b = box(0, 0, 0, 2, 2, 2);
    struct Case {
        const char *name;
        _pfSeg s;
        int result;
        float dIn, dOut;
    } cases[] = {
        {"zero length", ray({1, 1, 1}, {1, 0, 0}, 0), 0, -1, -1},
        {"inside", seg({0.5f, 0.5f, 0.5f}, {1.5f, 1, 1.2f}), kAll, 0, std::sqrt(1.0f + 0.25f + 0.49f)},
        {"through", seg({-1, 1, 1}, {3, 1, 1}), kThrough, 1, 3},
        {"out of it", seg({1, 1, 1}, {1, 1, 5}), kStart, 0, 1},
        {"into it", seg({1, -3, 1}, {1, 1, 1}), kEnd, 3, 4},
        {"above", ray({-1, 0, 3}, {0.8f, 0.6f, 0}, 10), 0, -1, -1},
        {"beside, slanted", seg({3, -1, 0}, {5, 3, 1}), 0, -1, -1},
        {"short of it", seg({-5, 1, 1}, {-1, 1, 1}), 0, -1, -1},
        {"diagonal", seg({-1, -1, -1}, {3, 3, 3}), kThrough, std::sqrt(3.0f), 3 * std::sqrt(3.0f)},
        {"along a face", seg({-1, 0, 1}, {3, 0, 1}), kThrough, 1, 3},
        {"no direction, inside", ray({1, 1, 1}, {0, 0, 0}, 2), kAll, 0, 2},
        {"no direction, outside", ray({5, 1, 1}, {0, 0, 0}, 2), 0, -1, -1},
    };
    for (const Case &c : cases) {
        float dIn = -1, dOut = -1;
        EXPECT_EQ(pfBoxIsectSeg(&b, &c.s, &dIn, &dOut), c.result) << c.name;
        EXPECT_NEAR(dIn, c.dIn, 1e-5f) << c.name;
        EXPECT_NEAR(dOut, c.dOut, 1e-5f) << c.name;
        EXPECT_EQ(pfBoxIsectSeg(&b, &c.s, nullptr, nullptr), c.result) << c.name;
    }
    _pfBox empty;
    // An empty box meets nothing, not even a segment spanning ±1e30.
    pfMakeEmptyBox(&empty);
    _pfSeg s = seg({-1e30f, 0, 0}, {1e30f, 0, 0});
    float dIn, dOut;
    EXPECT_EQ(pfBoxIsectSeg(&empty, &s, &dIn, &dOut), 0);
}

// Slab test in double, written the plain way: clip [0, length] by each axis.
int refBox(const _pfBox &b, const _pfSeg &s, double &t0, double &t1)
{
    // Clip the parameter range [0, length] by each axis's slab; the segment meets the box when
    // some range is left.
    t0 = 0;
    t1 = s.length;
    bool startIn = true, endIn = true;
    for (int j = 0; j < 3; j++) {
        double p = s.pos[j], d = s.dir[j], mn = b.min[j], mx = b.max[j];
        double e = p + s.length * d;
        startIn = startIn && mn <= p && p <= mx;
        endIn = endIn && mn <= e && e <= mx;
        // A direction along a slab can neither enter nor leave it: the whole segment lies in the
        // slab or none of it does.
        if (d == 0) {
            if (p < mn || p > mx)
                return 0;
            continue;
        }
        // Entry and exit parameters for this slab, in either order depending on the sign of d.
        double a = (mn - p) / d, c = (mx - p) / d;
        t0 = std::max(t0, std::min(a, c));
        t1 = std::min(t1, std::max(a, c));
    }
    if (t0 > t1)
        return 0;
    // Flags follow the endpoints alone; a met box with neither end inside gives just the first two
    // bits.
    return PFTEST_POSSIBLE | PFTEST_MEETS | (startIn ? PFTEST_START_INSIDE : 0) | (endIn ? PFTEST_END_INSIDE : 0) |
           (startIn && endIn ? PFTEST_INSIDE : 0);
}

TEST(MathIsect, BoxAgreesWithAPlainSlabTest)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-5, 5), len(0.1f, 12);
    int hits = 0, checked = 0;
    for (int i = 0; i < 20000; i++) {
        float x0 = u(rng), y0 = u(rng), z0 = u(rng);
        // Each side is half a draw from 0.1 to 12, so 0.05 to 6 long.
        _pfBox b = box(x0, y0, z0, x0 + len(rng) / 2, y0 + len(rng) / 2, z0 + len(rng) / 2);
        pfVec3 dir(u(rng), u(rng), u(rng));
        if (i % 5 == 0)
            dir[i % 3] = 0; // runs along one slab
        _pfSeg s = ray(pfVec3(u(rng), u(rng), u(rng)), dir, len(rng));
        double r0, r1;
        int expect = refBox(b, s, r0, r1);
        // Skip grazing cases, where rounding may go either way.
        if (expect && r1 - r0 < 1e-3)
            continue;
        if (!expect) {
            // Also skip near misses.
            _pfBox g = b;
            for (int j = 0; j < 3; j++) {
                g.min[j] -= 1e-3f;
                g.max[j] += 1e-3f;
            }
            if (refBox(g, s, r0, r1))
                continue;
        }
        checked++;
        float dIn = -1, dOut = -1;
        int got = pfBoxIsectSeg(&b, &s, &dIn, &dOut);
        ASSERT_EQ(got, expect) << "case " << i;
        if (got) {
            hits++;
            // Distances agree to 1e-4, since the reference works in double.
            ASSERT_NEAR(dIn, r0, 1e-4) << "case " << i;
            ASSERT_NEAR(dOut, r1, 1e-4) << "case " << i;
        }
    }
    EXPECT_GT(hits, 500);
    EXPECT_GT(checked, 15000);
}

// ---------------------------------------------------------------- sphere and cylinder

// The box test takes all three slabs at once where that provably gives
// what cutting slab by slab in the defined order gives; the two must agree
// to the bit, in the result and in both distances, also on faces and
// edges, for directions along the axes or at pfEta, at a zero exit, for
// flat boxes and for NaNs and negative lengths.
TEST(MathIsect, BoxAllSlabsAtOnceMatchesTheOrderedTest)
{
    // Odd trials take corners, starts, directions and sometimes the length from the special values
    // in 11 draws of 16 and leave the direction unnormalised; even trials are plain and unit.
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(-4, 4);
    const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, 0.5f, 1e-16f, -1e-16f, pfEta, -pfEta, NAN};
    auto pick = [&](bool odd) {
        unsigned k = rng() % 16;
        return odd && k < 11 ? special[k] : u(rng);
    };
    int hits = 0;
    for (int i = 0; i < 200000; i++) {
        bool odd = i % 2;
        _pfBox b;
        _pfSeg s;
        for (int j = 0; j < 3; j++) {
            float lo = pick(odd), hi = pick(odd);
            b.min[j] = std::min(lo, hi);
            b.max[j] = std::max(lo, hi);
            // One start coordinate in eight sits exactly on a face plane.
            s.pos[j] = rng() % 8 ? pick(odd) : (rng() % 2 ? b.min[j] : b.max[j]);
            s.dir[j] = pick(odd);
        }
        if (!odd)
            pfNormalizeVec3(s.dir);
        // In odd trials one length in eight is special, which can make it 0, negative or NaN.
        s.length = odd && rng() % 8 == 0 ? pick(true) : std::fabs(u(rng)) * 3;
        float in[2] = {-7, -7}, out[2] = {-7, -7};
        int fast = pfBoxIsectSeg(&b, &s, &in[0], &out[0]);
        int ordered = pfdetail::boxIsectSegInOrder(&b, &s, &in[1], &out[1]);
        ASSERT_EQ(fast, ordered) << "case " << i;
        // Bitwise, as in the triangle test: both forms must round alike.
        ASSERT_EQ(std::memcmp(&in[0], &in[1], sizeof in[0]), 0) << "case " << i;
        ASSERT_EQ(std::memcmp(&out[0], &out[1], sizeof out[0]), 0) << "case " << i;
        hits += fast != 0;
    }
    EXPECT_GT(hits, 10000);
}

TEST(MathIsect, Sphere)
{
    // Radius 2 about (1, 1, 1), so x runs from -1 to 3. The through row, starting at x = -4,
    // enters after 3 and leaves after 7. The row beside it passes 2.1 from the centre, and the row
    // behind it starts at x = 4 and moves away.
    _pfSphere sph;
    sph.center.set(1, 1, 1);
    sph.radius = 2;
    struct Case {
        const char *name;
        _pfSeg s;
        int result;
        float dIn, dOut;
    } cases[] = {
        {"from the centre out", seg({1, 1, 1}, {1, 1, 9}), kStart, 0, 2},
        {"through", seg({-4, 1, 1}, {6, 1, 1}), kThrough, 3, 7},
        {"into it", seg({1, 1, -4}, {1, 1, 0}), kEnd, 3, 4},
        {"inside", seg({0, 1, 1}, {2, 1, 1}), kAll, 0, 2},
        {"beside", seg({-4, 3.1f, 1}, {6, 3.1f, 1}), 0, -1, -1},
        {"short of it", seg({-4, 1, 1}, {-1.5f, 1, 1}), 0, -1, -1},
        {"behind", seg({4, 1, 1}, {8, 1, 1}), 0, -1, -1},
    };
    for (const Case &c : cases) {
        float dIn = -1, dOut = -1;
        EXPECT_EQ(pfSphereIsectSeg(&sph, &c.s, &dIn, &dOut), c.result) << c.name;
        EXPECT_NEAR(dIn, c.dIn, 1e-5f) << c.name;
        EXPECT_NEAR(dOut, c.dOut, 1e-5f) << c.name;
        EXPECT_EQ(pfSphereIsectSeg(&sph, &c.s, nullptr, nullptr), c.result) << c.name;
    }
    _pfSphere empty;
    // An empty sphere meets nothing, even a segment through the origin.
    pfMakeEmptySphere(&empty);
    _pfSeg s = seg({-0.5f, 0, 0}, {0.5f, 0, 0});
    EXPECT_EQ(pfSphereIsectSeg(&empty, &s, nullptr, nullptr), 0);
}

TEST(MathIsect, CappedCylinder)
{
    _pfCylinder cyl;
    cyl.center.set(0, 0, 1);
    cyl.radius = 1;
    cyl.axis.set(0, 0, 1);
    cyl.halfLength = 2; // z from -1 to 3

    struct Case {
        const char *name;
        _pfSeg s;
        int result;
        float dIn, dOut;
    } cases[] = {
        {"along the axis, low", seg({0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}), kAll, 0, 1},
        {"along the axis, high", seg({0, 0.5f, 2}, {0, 0.5f, 3}), kAll, 0, 1},
        {"in through the wall", seg({-3, 0, 1}, {0, 0, 1}), kEnd, 2, 3},
        {"out through the wall", seg({0, 0, 2}, {0, 4, 2}), kStart, 0, 1},
        {"through both walls", seg({-3, 0, 0}, {3, 0, 0}), kThrough, 2, 4},
        {"in through the top cap", seg({0, 0, 6}, {0, 0, 2}), kEnd, 3, 4},
        {"through both caps", seg({0.2f, 0, -4}, {0.2f, 0, 6}), kThrough, 3, 7},
        {"beside", seg({-3, 1.5f, 0}, {3, 1.5f, 0}), 0, -1, -1},
        {"above", seg({-3, 0, 3.5f}, {3, 0, 3.5f}), 0, -1, -1},
        {"along the axis, outside", seg({2, 0, -3}, {2, 0, 5}), 0, -1, -1},
    };
    // The wall is at radius 1 and the caps at z = -1 and 3. Through both walls from x = -3 meets
    // at x = -1 and 1, after 2 and 4. Through both caps from z = -4 meets at z = -1 and 3, after 3
    // and 7.
    for (const Case &c : cases) {
        float dIn = -1, dOut = -1;
        EXPECT_EQ(_pfCylIsectSeg(&cyl, &c.s, &dIn, &dOut), c.result) << c.name;
        EXPECT_NEAR(dIn, c.dIn, 1e-5f) << c.name;
        EXPECT_NEAR(dOut, c.dOut, 1e-5f) << c.name;
    }
    // A negative radius makes the cylinder meet nothing.
    cyl.radius = -1;
    EXPECT_EQ(_pfCylIsectSeg(&cyl, &cases[0].s, nullptr, nullptr), 0);
}

TEST(MathIsect, CylinderScreenNeverClaimsAMeeting)
{
    _pfCylinder a, b;
    a.center.set(0, 0, 0);
    a.radius = 3;
    a.axis.set(0, 0, 1);
    a.halfLength = 4; // its sphere has radius 5
    b = a;
    b.radius = 0.5f;
    b.halfLength = 1;
    // b well inside a gives POSSIBLE and INSIDE, b centred at x = 5 gives POSSIBLE alone, and b at
    // x = 6 gives 0; none of these results carries PFTEST_MEETS.
    EXPECT_EQ(_pfCylIsectCyl(&a, &b), PFTEST_POSSIBLE | PFTEST_INSIDE);
    b.center.set(5, 0, 0);
    EXPECT_EQ(_pfCylIsectCyl(&a, &b), PFTEST_POSSIBLE);
    b.center.set(6, 0, 0);
    EXPECT_EQ(_pfCylIsectCyl(&a, &b), 0);
    b.radius = -1;
    b.center.set(0, 0, 0);
    EXPECT_EQ(_pfCylIsectCyl(&a, &b), 0);
}

TEST(MathIsect, BoxFaceNormal)
{
    // Box from the origin to (2, 4, 6).
    _pfBox b = box(0, 0, 0, 2, 4, 6);
    struct Case {
        pfVec3 p, n;
    } cases[] = {
        {{2, 1, 1}, {1, 0, 0}},  {{0, 1, 1}, {-1, 0, 0}}, {{1, 0, 3}, {0, -1, 0}},
        {{1, 4, 3}, {0, 1, 0}},  {{1, 1, 6}, {0, 0, 1}},  {{2, 4, 6}, {1, 0, 0}},
        {{1, 1.99999f, 3}, {0, 0, 0}}, {{1, 1, 5.9999f}, {0, 0, 1}},
    };
    // Face points give their outward normal. The corner (2, 4, 6) gives +x, so the x faces win. An
    // interior point gives all zeros, and one 1e-4 below the top still gets +z.
    for (const Case &c : cases) {
        // Filled with 9s to show that every component is written, zeros included.
        pfVec3 n(9, 9, 9);
        _pfCalcBoxNorm(&b, c.p, n);
        EXPECT_TRUE(pfEqualVec3(n, c.n)) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
}

// ---------------------------------------------------------------- half-space solver

TEST(MathSolver, PivotAxes)
{
    // The index of the largest magnitude, the first on ties ({1, -3, 3} gives 1), and -1 only when
    // every component is zero; 1e-30 is enough to win.
    const float v3[][3] = {{1, 2, 3}, {-3, 2, 1}, {1, -3, 3}, {2, 2, 1}, {0, 0, 0}, {0, -0.0f, 1e-30f}};
    const int k3[] = {2, 0, 1, 0, -1, 2};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(_pfMaxAxis3(v3[i]), k3[i]) << i;
    const float v2[][2] = {{1, 2}, {-2, 1}, {2, -2}, {0, 0}};
    const int k2[] = {1, 0, 0, -1};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(_pfMaxAxis2(v2[i]), k2[i]) << i;
}

TEST(MathSolver, OneAndTwoDimensions)
{
    float x;
    // Each pair (a, d) stands for a x ≤ d.
    const float ok[] = {1, 3, -2, 4, 0, 1}; // x <= 3, x >= -2, 0 <= 1
    ASSERT_EQ(_pfSolvePlanes1(ok, 3, &x), 1);
    // In these cases the answer lands on a bound: 3 here with both bounds present, 5 below with
    // only a lower one.
    EXPECT_EQ(x, 3.0f);
    const float none[] = {1, 1, -1, -2}; // x <= 1, x >= 2
    EXPECT_EQ(_pfSolvePlanes1(none, 2, &x), 0);
    // 0 · x ≤ -1 holds for no x.
    const float zero[] = {0, -1};
    EXPECT_EQ(_pfSolvePlanes1(zero, 1, &x), 0);
    const float below[] = {-1, -5}; // x >= 5 only
    ASSERT_EQ(_pfSolvePlanes1(below, 1, &x), 1);
    EXPECT_EQ(x, 5.0f);

    // The triangle x >= 0, y >= 0, x + y <= 1, and then x + y >= 2 too.
    float pt[2];
    // Rows (a, b, d) stand for a x + b y ≤ d.
    const float tri[] = {-1, 0, 0, 0, -1, 0, 1, 1, 1, -1, -1, -2};
    ASSERT_EQ(_pfSolvePlanes2(tri, 3, pt), 1);
    EXPECT_GE(pt[0], -1e-6f);
    EXPECT_GE(pt[1], -1e-6f);
    EXPECT_LE(pt[0] + pt[1], 1 + 1e-6f);
    EXPECT_EQ(_pfSolvePlanes2(tri, 4, pt), 0);
}

// The six planes of a box turned by m.
void boxPlanes(float *out, const _pfBox &b, const pfMatrix &m)
{
    // Faces in the order -x, +x, -y, +y, -z, +z, each as four floats: the turned outward normal,
    // then its offset n · p, where p is the min or max corner, which lies on that face.
    for (int j = 0; j < 3; j++)
        for (int side = 0; side < 2; side++) {
            pfVec3 n(0, 0, 0), p = side ? b.max : b.min;
            n[j] = side ? 1.0f : -1.0f;
            // m is a rotation followed by a translation, so the turned normals stay unit and
            // outward.
            pfXformVec3(n, n, m);
            pfXformPt3(p, p, m);
            out[0] = n[0];
            out[1] = n[1];
            out[2] = n[2];
            out[3] = pfDotVec3(n, p);
            out += 4;
        }
}

TEST(MathSolver, BoxesMeetExactlyWhenTheyOverlap)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(-4, 4), size(0.2f, 4), angle(-180, 180);
    int meet = 0, apart = 0;
    for (int trial = 0; trial < 3000; trial++) {
        _pfBox a, b;
        for (int j = 0; j < 3; j++) {
            a.min[j] = u(rng);
            a.max[j] = a.min[j] + size(rng);
            b.min[j] = u(rng);
            b.max[j] = b.min[j] + size(rng);
        }
        // Overlap or separation by a clear margin only.
        float gap = -1e30f;
        // gap is the largest separation along any axis; when it is negative the boxes overlap on
        // all three.
        for (int j = 0; j < 3; j++)
            gap = std::max({gap, b.min[j] - a.max[j], a.min[j] - b.max[j]});
        if (std::fabs(gap) < 1e-2f)
            continue;
        bool overlap = gap < 0;

        // Turning both boxes alike keeps the answer but gives general planes.
        pfMatrix m;
        m.makeEuler(angle(rng), angle(rng), angle(rng));
        m.postTrans(m, u(rng), u(rng), u(rng));
        // Room for 12 planes from the solver, filled by two boxes of 24 floats each.
        float *planes = _pfSolvePlanesBuffer(12);
        ASSERT_NE(planes, nullptr);
        // Shuffle which box comes first.
        boxPlanes(planes, trial % 2 ? a : b, m);
        boxPlanes(planes + 24, trial % 2 ? b : a, m);
        float pt[3];
        int got = _pfSolvePlanes3(planes, 12, pt);
        ASSERT_EQ(got, overlap ? 1 : 0) << "trial " << trial;
        if (got) {
            meet++;
            for (int i = 0; i < 12; i++) {
                const float *p = planes + 4 * i;
                // The point found must satisfy every plane, to within rounding.
                EXPECT_LE(p[0] * pt[0] + p[1] * pt[1] + p[2] * pt[2], p[3] + 1e-3f) << "trial " << trial;
            }
        } else {
            apart++;
        }
    }
    EXPECT_GT(meet, 200);
    EXPECT_GT(apart, 300);
}

TEST(MathSolver, GrowsItsBuffersForLargeSets)
{
    // Many planes round the unit sphere have common points until one more
    // plane shuts them off.
    const int n = 500;
    std::vector<float> planes;
    for (int i = 0; i < n; i++) {
        float s, c, t, d;
        pfSinCos(i * 137.5f, &s, &c);
        pfSinCos(i * 360.0f / n - 180, &t, &d);
        // Unit normals (c·d, s·d, t), spread by a 137.5° turn per plane and by a second angle
        // stepping from -180 up to 180, each with offset 1, so the origin satisfies them all.
        planes.insert(planes.end(), {c * d, s * d, t, 1.0f});
    }
    float pt[3];
    ASSERT_EQ(_pfSolvePlanes3(planes.data(), n, pt), 1);
    for (int i = 0; i < n; i++) {
        const float *p = &planes[4 * i];
        ASSERT_LE(p[0] * pt[0] + p[1] * pt[1] + p[2] * pt[2], p[3] + 1e-4f) << i;
    }
    planes.insert(planes.end(), {-1, 0, 0, -5}); // x >= 5
    EXPECT_EQ(_pfSolvePlanes3(planes.data(), n + 1, pt), 0);
}

} // namespace
