// Polygon triangulation: the exact triangles of the fan and of ear
// clipping, the projection plane, and area preserved on random polygons.
#include <gtest/gtest.h>

#include "dbtest.h"
#include "pfdu.h"

#include <cmath>
#include <random>

using namespace dbtest;

namespace {

using Triple = std::array<int, 3>;

// Triangulates a polygon whose corner i carries coordinate index i, so the
// records' indices name the positions.
struct Result {
    int count;
    int flags;
    std::vector<Triple> tris;
};

Result triangulate(const std::vector<pfVec3> &corners, int chainLength = -1)
{
    const int n = static_cast<int>(corners.size());
    std::vector<pfVec3> shared = corners;
    pfdGeom *g = pfdNewGeom(std::max(n, 1));
    g->vertCount = n;
    g->primType = PFGS_POLYS;
    g->flags = PFD_GEOM_INDEXED;
    g->sharedCoords = shared.data();
    for (int i = 0; i < n; i++)
        g->coordIndex[i] = static_cast<uint16_t>(i);
    const int len = chainLength < 0 ? std::max(n - 2, 1) : chainLength;
    std::vector<pfdTriRec> chain(static_cast<size_t>(std::max(len, 1)));
    for (int i = 0; i + 1 < len; i++)
        chain[static_cast<size_t>(i)].next = &chain[static_cast<size_t>(i) + 1];
    Result r;
    r.count = pfdTriangulatePoly(g, len ? chain.data() : nullptr);
    r.flags = g->flags;
    for (int i = 0; i < r.count; i++) {
        const pfdTriRec &t = chain[static_cast<size_t>(i)];
        r.tris.push_back({t.coordIndex[0], t.coordIndex[1], t.coordIndex[2]});
        EXPECT_EQ(t.flags, r.flags);
        EXPECT_EQ(t.sharedCoords, shared.data());
    }
    pfdDelGeom(g);
    return r;
}

double area2(const pfVec3 &a, const pfVec3 &b, const pfVec3 &c)
{
    return (double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(b[1]) - a[1]) * (double(c[0]) - a[0]);
}

// Corners in the x-y plane.
std::vector<pfVec3> xy(std::initializer_list<std::array<float, 2>> pts)
{
    std::vector<pfVec3> v;
    for (const auto &p : pts)
        v.emplace_back(p[0], p[1], 0.0f);
    return v;
}

TEST(Triangulate, ExactTriangles)
{
    const struct {
        const char *name;
        std::vector<pfVec3> poly;
        std::vector<Triple> tris;
        int flags;
    } cases[] = {
        {"triangle", xy({{0, 0}, {0, 0}, {0, 0}}), {{0, 1, 2}}, 2},
        {"convex quad", xy({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), {{0, 1, 3}, {3, 1, 2}}, 2},
        {"convex pentagon", xy({{0, 0}, {2, 0}, {3, 1}, {1, 2}, {-1, 1}}), {{0, 1, 4}, {4, 1, 2}, {4, 2, 3}}, 2},
        {"hexagon",
         xy({{0, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}, {-1, 1}}),
         {{0, 1, 5}, {5, 1, 2}, {5, 2, 4}, {4, 2, 3}},
         2},
        {"L-shaped hexagon",
         xy({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}),
         {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}},
         3},
        // Counter-clockwise with a straight corner at vertex 1: convex.
        {"straight corner, counter-clockwise", xy({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}),
         {{0, 1, 4}, {4, 1, 2}, {4, 2, 3}}, 2},
        // Clockwise with the same corner: a straight corner makes no
        // polygon concave, whichever way it winds.
        {"straight corner, clockwise", xy({{0, 0}, {1, 0}, {2, 0}, {2, -2}, {0, -2}}),
         {{0, 1, 4}, {4, 1, 2}, {4, 2, 3}}, 2},
        // In a concave polygon ear clipping cuts it off first, as a
        // triangle of no area.
        {"straight corner, clockwise and concave", xy({{0, 0}, {1, 0}, {2, 0}, {2, -2}, {1, -1}, {0, -2}}),
         {{0, 1, 2}, {2, 3, 4}, {2, 4, 5}, {2, 5, 0}}, 3},
        // The reflex vertex 3 lies on the diagonal 0-2 of the first
        // candidate ear, which it blocks.
        {"reflex vertex on a diagonal", xy({{0, 0}, {4, 0}, {4, 4}, {2, 2}, {0, 4}}),
         {{1, 2, 3}, {1, 3, 4}, {1, 4, 0}}, 3},
    };
    for (const auto &c : cases) {
        const Result r = triangulate(c.poly);
        EXPECT_EQ(r.tris, c.tris) << c.name;
        EXPECT_EQ(r.count, static_cast<int>(c.tris.size())) << c.name;
        EXPECT_EQ(r.flags, c.flags) << c.name;
    }
}

// The projection plane is the one with the largest signed area; a tie
// keeps the earlier plane.
TEST(Triangulate, ProjectsOnTheDominantPlane)
{
    // An L in the y-z plane (x constant): only the y-z sum is non-zero.
    std::vector<pfVec3> yz;
    for (const auto &p : xy({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}))
        yz.emplace_back(5.0f, p[0], p[1]);
    Result r = triangulate(yz);
    EXPECT_EQ(r.flags, 3);
    EXPECT_EQ(r.tris, (std::vector<Triple>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}));

    // Tilted so that the x-y and x-z sums are equal: projected on x-y,
    // where the L keeps its shape and clips the same way.
    std::vector<pfVec3> tilted;
    for (const auto &p : xy({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}))
        tilted.emplace_back(p[0], p[1], p[1]);
    r = triangulate(tilted);
    EXPECT_EQ(r.tris, (std::vector<Triple>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}));
}

// Map coordinates stand millions of units from the origin: a polygon is
// cut there as it is at the origin, into the same triangles.
TEST(Triangulate, FarFromTheOriginCutsAsAtTheOrigin)
{
    const std::vector<std::array<float, 2>> ell = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const std::vector<std::array<float, 2>> u = {{0, 0}, {10, 0}, {10, 10}, {7, 10}, {7, 3}, {3, 3}, {3, 10}, {0, 10}};
    const struct {
        const char *name;
        const std::vector<std::array<float, 2>> &shape;
        float x, y;
    } cases[] = {
        {"L at 3e4", ell, 3e4f, 3e4f},
        {"L at 1e6", ell, 1e6f, 1e6f},
        {"U at (3e5, 4e6)", u, 3e5f, 4e6f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<pfVec3> here, there;
        for (const auto &p : c.shape) {
            here.emplace_back(p[0], p[1], 0.0f);
            there.emplace_back(c.x + p[0], c.y + p[1], 0.0f);
        }
        const Result want = triangulate(here);
        pftest::NotifyCapture cap;
        const Result got = triangulate(there);
        EXPECT_EQ(cap.count(), 0u);
        EXPECT_EQ(got.flags, 3);
        EXPECT_EQ(got.tris, want.tris);
        ASSERT_EQ(got.count, static_cast<int>(c.shape.size()) - 2);
    }
}

// Rounding alone bends the corners of a finely divided circle a little
// either way; the circle is still cut as a convex polygon (ear clipping
// would take minutes), wherever it stands and whichever way it winds.
TEST(Triangulate, AFinelyDividedCircleStaysConvex)
{
    const int n = 100000;
    for (const float at : {0.0f, 3e4f})
        for (const bool clockwise : {false, true}) {
            SCOPED_TRACE(std::to_string(at) + (clockwise ? " clockwise" : " counter-clockwise"));
            std::vector<pfVec3> circle;
            for (int i = 0; i < n; i++) {
                const double a = 2 * M_PI * (clockwise ? n - i : i) / n;
                circle.emplace_back(float(at + 1000 * std::cos(a)), float(at + 1000 * std::sin(a)), 0.0f);
            }
            // More corners than 16-bit indices reach: a direct record.
            pfdGeom *g = pfdNewGeom(n);
            g->primType = PFGS_POLYS;
            std::copy(circle.begin(), circle.end(), g->coordArray);
            std::vector<pfdTriRec> chain(n - 2);
            for (int i = 0; i + 1 < n - 2; i++)
                chain[i].next = &chain[i + 1];
            ASSERT_EQ(pfdTriangulatePoly(g, chain.data()), n - 2);
            EXPECT_EQ(g->flags & PFD_GEOM_CONCAVE, 0);
            pfdDelGeom(g);
            double want = 0, got = 0;
            for (int i = 0; i < n; i++)
                want += area2(circle[0], circle[i], circle[(i + 1) % n]);
            for (const pfdTriRec &t : chain)
                got += area2(t.vertCoord[0], t.vertCoord[1], t.vertCoord[2]);
            EXPECT_NEAR(got, want, 1e-6 * std::fabs(want));
        }
}

TEST(Triangulate, NoEarGivesTheWarningAndWhatWasFilled)
{
    // Self-intersecting: after the first ear every candidate is blocked.
    const std::vector<pfVec3> crossed = xy({{1, 2}, {2, 3}, {3, 0}, {3, 3}, {1, 1}});
    pftest::NotifyCapture cap;
    const Result r = triangulate(crossed);
    EXPECT_EQ(r.count, 1);
    EXPECT_TRUE(cap.contains("decompConcave() Could not decompose concave polygon!"));
}

// Too few vertices or too short a chain: nothing written past what exists.
TEST(Triangulate, ShortInputFillsOnlyWhatIsThere)
{
    EXPECT_EQ(triangulate(xy({{0, 0}, {1, 0}})).count, 0);
    const std::vector<pfVec3> hexagon = xy({{0, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}, {-1, 1}});
    Result r = triangulate(hexagon, 2);
    EXPECT_EQ(r.tris, (std::vector<Triple>{{0, 1, 5}, {5, 1, 2}}));
    const std::vector<pfVec3> ell = xy({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    r = triangulate(ell, 3);
    EXPECT_EQ(r.tris, (std::vector<Triple>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}));
    EXPECT_EQ(triangulate(ell, 0).count, 0);
}

// Random star-shaped polygons (many concave, some with hundreds of
// corners): the triangles cover the polygon's area exactly, each turns the
// polygon's way and none is outside it.
TEST(Triangulate, TrianglesCoverThePolygonsArea)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> radius(0.3f, 1.0f);
    for (int trial = 0; trial < 200; trial++) {
        const int n = trial < 190 ? 4 + trial % 20 : 300;
        std::vector<pfVec3> poly;
        for (int i = 0; i < n; i++) {
            const double a = 2 * M_PI * i / n;
            const float r = std::round(radius(rng) * 1024.0f) / 64.0f;
            poly.emplace_back(std::round(float(r * std::cos(a)) * 64) / 64, std::round(float(r * std::sin(a)) * 64) / 64,
                              0.0f);
        }
        if (trial % 2)
            std::reverse(poly.begin(), poly.end());
        double want = 0;
        for (int i = 0; i < n; i++)
            want += double(poly[i][0]) * poly[(i + 1) % n][1] - double(poly[i][1]) * poly[(i + 1) % n][0];
        const Result r = triangulate(poly);
        ASSERT_EQ(r.count, n - 2) << "trial " << trial;
        double got = 0;
        for (const Triple &t : r.tris) {
            const double a = area2(poly[t[0]], poly[t[1]], poly[t[2]]);
            EXPECT_GE(a * want, 0.0) << "trial " << trial;
            got += a;
        }
        EXPECT_NEAR(got, want, 1e-6 * std::fabs(want)) << "trial " << trial;
    }
}

} // namespace
