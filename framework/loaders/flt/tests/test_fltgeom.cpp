// Polygons into triangles and triangles into strips, on hand-made
// vertices: the fixed split patterns, ear clipping, the strip start and
// linking rules, line strips, and over random grid meshes the decoding of
// every strip back into exactly the input triangles.
#include <gtest/gtest.h>

#include "flttest.h"

#include "kslist.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>

using namespace flttest;

namespace {

// Vertices, faces and polygons held by the test; the loader's own state
// (counters, triangle lists) comes from one load of an empty file.
class Mesh {
public:
    // The loader's global state mgst only exists after a load, so the first Mesh built in a run
    // loads a header-only file and frees the tree. Every Mesh then calls _mgResetVtxTris before
    // any of its vertices are used.
    Mesh()
    {
        if (!mgst) {
            Files f;
            Writer w;
            w.header();
            f.put("empty.flt", w);
            pfDelete(f.load("empty.flt"));
        }
        _mgResetVtxTris();
    }
    mgVtx *vtx(float x, float y, float z = 0)
    {
        // Each vertex gets its own heap block owned by vs, so the returned pointer stays valid as
        // more vertices are added, until the Mesh is destroyed. The fields after z start as -1 and
        // null.
        vs.emplace_back(new mgVtx{x, y, z, -1, nullptr, nullptr, nullptr});
        return vs.back().get();
    }
    // Builds an 80-byte zeroed face record and returns a pointer into it. faces is a deque, so
    // adding a face never moves the earlier records that polygons and triangles point at.
    uint8_t *face(const std::string &id, int draw = 0, int transparency = 0)
    {
        faces.emplace_back(80, 0);
        uint8_t *f = faces.back().data();
        // At most 7 name bytes go at offset 4, so byte 11 stays zero and the name is always
        // terminated. "pinch", for instance, fills bytes 4 to 8.
        memcpy(f + 4, id.data(), std::min<size_t>(id.size(), 7));
        f[MGF_DRAWTYPE] = static_cast<uint8_t>(draw);
        plPutBE16(f + MGF_TRANSP, static_cast<uint16_t>(transparency));
        plPutBE16(f + MGF_TEXTURE, 0xFFFF);
        plPutBE16(f + MGF_MATERIAL, 64);
        return f;
    }
    mgPoly *poly(const std::vector<mgVtx *> &v, uint8_t *f)
    {
        // The polygon starts with no links and a count of 0, and the loop adds one link per entry
        // of v in order. A pointer repeated in v therefore gives repeated links, which the
        // coincident-vertex cases rely on.
        polys.emplace_back(new mgPoly{f, 0, nullptr, nullptr, nullptr});
        mgPoly *p = polys.back().get();
        for (mgVtx *x : v) {
            links.emplace_back(new mgVtxLink{x, nullptr});
            // Each link is appended to the singly linked chain: the first becomes the head, and
            // each later one is hung on the current tail's next.
            mgVtxLink *l = links.back().get();
            (p->last ? p->last->next : p->first) = l;
            p->last = l;
            p->numVerts++;
        }
        return p;
    }
    std::vector<std::unique_ptr<mgVtx>> vs;
    std::deque<std::vector<uint8_t>> faces;
    std::vector<std::unique_ptr<mgPoly>> polys;
    std::vector<std::unique_ptr<mgVtxLink>> links;
};

// Triangles compare by vertex address, not by position, so two vertex objects on one spot count as
// different vertices here.
typedef std::array<const mgVtx *, 3> Tri;

// Copies the pool's triangles in pool order, so tests can check order and winding as well as
// content.
std::vector<Tri> tris(const mgTriPool &pool)
{
    std::vector<Tri> out;
    for (const mgTri &t : pool)
        out.push_back(Tri{t.v[0], t.v[1], t.v[2]});
    return out;
}

// A triangle with its smallest vertex first, winding kept.
Tri canonical(Tri t)
{
    // Rotating keeps the winding, so afterwards two triangles are equal only with the same
    // vertices in the same cyclic order. With addresses a < b < c, {c, a, b} becomes {a, b, c},
    // while {a, c, b} is left as it is.
    while (!(t[0] < t[1] && t[0] < t[2]))
        t = Tri{t[1], t[2], t[0]};
    return t;
}

// The triangles a strip list draws, in GL order.
std::vector<Tri> decode(const mgStripList &strips, int n)
{
    // A strip of k vertices gives k - 2 triangles, and on odd steps the first two are swapped, as
    // GL does. So v0 v1 v2 v3 gives (v0, v1, v2) and then (v2, v1, v3), both in one winding.
    std::vector<Tri> out;
    for (int s = 0; s < n; s++) {
        const mgStrip &st = strips[static_cast<size_t>(s)];
        for (size_t j = 0; j + 2 < st.size(); j++)
            out.push_back(j % 2 ? Tri{st[j + 1].vtx, st[j].vtx, st[j + 2].vtx} : Tri{st[j].vtx, st[j + 1].vtx, st[j + 2].vtx});
    }
    return out;
}

// Places n vertices counter-clockwise on the unit circle in z = 0, starting at (1, 0). Every
// polygon made from them is convex, with its normal along +z.
std::vector<mgVtx *> circle(Mesh &m, int n)
{
    std::vector<mgVtx *> v;
    for (int i = 0; i < n; i++)
        v.push_back(m.vtx(std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n)));
    return v;
}

// The wanted index triples are the exact output, order and winding included. A pentagon, for
// example, gives (0, 1, 4), (4, 1, 2), (4, 2, 3).
TEST(FltTriangulate, ConvexSplitPatterns)
{
    struct Case {
        int n;
        std::vector<std::array<int, 3>> want;
    } cases[] = {
        {3, {{0, 1, 2}}},
        {4, {{0, 1, 2}, {2, 3, 0}}},
        {5, {{0, 1, 4}, {4, 1, 2}, {4, 2, 3}}},
        {6, {{0, 1, 5}, {5, 1, 2}, {5, 2, 4}, {4, 2, 3}}},
    };
    for (const Case &c : cases) {
        Mesh m;
        std::vector<mgVtx *> v = circle(m, c.n);
        mgTriPool pool;
        _mgMakeTriList(m.poly(v, m.face("f")), &pool);
        std::vector<Tri> want;
        for (const auto &t : c.want)
            want.push_back(Tri{v[t[0]], v[t[1]], v[t[2]]});
        EXPECT_EQ(tris(pool), want) << c.n;
        // Counter-clockwise input in the xy plane gives a normal z of 1, within the float rounding
        // of the circle points.
        for (const mgTri &t : pool)
            EXPECT_NEAR(t.normal[2], 1.0f, 1e-6) << c.n;
    }
}

TEST(FltTriangulate, LargeConvexPolygonKeepsEveryVertex)
{
    Mesh m;
    std::vector<mgVtx *> v = circle(m, 300);
    mgTriPool pool;
    _mgMakeTriList(m.poly(v, m.face("big")), &pool);
    // An n-gon splits into n - 2 triangles, 298 for 300 vertices. The set below checks that each
    // of the 300 vertices is used by some triangle.
    EXPECT_EQ(pool.size(), 298u);
    std::set<const mgVtx *> used;
    for (const Tri &t : tris(pool))
        used.insert(t.begin(), t.end());
    EXPECT_EQ(used.size(), 300u);
}

// Area of a triangle list, for the concave cases: clipping must cover
// the polygon exactly.
double area(const std::vector<Tri> &ts)
{
    // Sums signed areas from the 2D cross product, which is positive for counter-clockwise
    // triangles. The total equals the polygon's area only when the triangles keep its winding,
    // don't overlap and leave no gaps. The L, for example, is a 2 x 2 square less a 1 x 1 corner,
    // giving 3.
    double a = 0;
    for (const Tri &t : ts)
        a += 0.5 * ((t[1]->x - t[0]->x) * (t[2]->y - t[0]->y) - (t[2]->x - t[0]->x) * (t[1]->y - t[0]->y));
    return a;
}

TEST(FltTriangulate, ConcavePolygonsAreClippedWithThePolygonNormal)
{
    struct Case {
        const char *name;
        std::vector<std::array<float, 2>> pts;
        double area;
    } cases[] = {
        {"L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 3},
        {"arrow", {{0, 0}, {4, 2}, {0, 4}, {1, 2}}, 6},
        {"comb", {{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}, 11},
    };
    for (const Case &c : cases) {
        Mesh m;
        std::vector<mgVtx *> v;
        for (const auto &p : c.pts)
            v.push_back(m.vtx(p[0], p[1]));
        mgTriPool pool;
        // Output is captured so that the check below can require these polygons to be clipped
        // without any notice.
        std::string out = loadtest::captureStdout([&] { _mgMakeTriList(m.poly(v, m.face(c.name)), &pool); });
        // Clipping keeps the n - 2 count too: 4 triangles for the L, 2 for the arrow and 10 for
        // the comb.
        EXPECT_EQ(pool.size(), c.pts.size() - 2) << c.name;
        EXPECT_NEAR(area(tris(pool)), c.area, 1e-5) << c.name;
        // Compared exactly: every triangle of the polygon carries the same normal, (0, 0, 1) for
        // these counter-clockwise outlines.
        for (const mgTri &t : pool)
            EXPECT_EQ(t.normal[2], 1.0f) << c.name;
        EXPECT_EQ(out, "") << c.name;
    }
    // A vertical polygon takes its turn at the lowest y.
    Mesh m;
    std::vector<mgVtx *> v = {m.vtx(0, 0, 0), m.vtx(0, 1, 0), m.vtx(0, 1, 1), m.vtx(0, 0, 1)};
    // _mgPolyNormal takes the links as an array and a count, so the chain is copied into one in
    // order.
    mgVtxLink *links[4];
    mgPoly *p = m.poly(v, m.face("wall"));
    int i = 0;
    for (mgVtxLink *l = p->first; l; l = l->next)
        links[i++] = l;
    float n[3];
    // The square lies in x = 0. Its first two edges, (0, 1, 0) then (0, 0, 1), cross to (1, 0, 0),
    // so the expected normal is +x.
    _mgPolyNormal(links, n, 4);
    EXPECT_EQ(n[0], 1.0f);
}

TEST(FltTriangulate, NoEarLeftDrawsTheRestAsAFan)
{
    // Two vertices on one spot: every candidate ear holds a vertex on its
    // boundary, so clipping finds none.
    Mesh m;
    // Vertices 2 and 5 are separate objects at (1, 1), so the outline touches itself there.
    std::vector<mgVtx *> v = {m.vtx(0, 0), m.vtx(2, 0), m.vtx(1, 1), m.vtx(2, 2), m.vtx(0, 2), m.vtx(1, 1)};
    mgTriPool pool;
    const std::string out = loadtest::captureStdout([&] { _mgMakeTriList(m.poly(v, m.face("pinch")), &pool); });
    // The fan fallback still gives n - 2 = 4 triangles for 6 vertices.
    EXPECT_EQ(pool.size(), 4u);
    EXPECT_NE(out.find(warn("Polygon \"pinch\" has no ear left to clip: the rest is drawn as a fan")), std::string::npos)
        << out;
}

TEST(FltTriangulate, CoincidentVerticesAndRepeatedVertices)
{
    // Holds the notify level at KS_NFY_DEBUG, so the coincident-vertex messages checked below can
    // reach the captured output.
    kerntest::NotifyLevel debug(KS_NFY_DEBUG);
    Mesh m;
    mgVtx *a = m.vtx(0, 0), *b = m.vtx(1, 0), *c = m.vtx(0, 1);
    struct Case {
        std::vector<mgVtx *> chain;
        int removed;
        const char *message;
    } cases[] = {
        {{a, a, b, c}, 1, "1 coincident vertex in polygon: \"p\""},
        {{a, b, c, a}, 1, "1 coincident vertex in polygon: \"p\""},
        {{a, a, b, b, c}, 2, "2 coincident vertices in polygon: \"p\""},
        {{a, b, c}, 0, nullptr},
    };
    // A vertex equal to the one before it is removed, including the wrap from the last link back
    // to the first ({a, b, c, a}). The return value counts the removals, and the message's wording
    // follows that count.
    for (const Case &k : cases) {
        // Each case builds a fresh polygon over the same three vertices, so every chain must
        // shrink back to a, b, c.
        mgPoly *p = m.poly(k.chain, m.face("p"));
        int removed = -1;
        const std::string out = loadtest::captureStdout([&] { removed = _mgCheckCoincident(p); });
        EXPECT_EQ(removed, k.removed);
        EXPECT_EQ(p->numVerts, 3);
        std::vector<mgVtx *> left;
        for (mgVtxLink *l = p->first; l; l = l->next)
            left.push_back(l->vtx);
        EXPECT_EQ(left, (std::vector<mgVtx *>{a, b, c}));
        if (k.message)
            EXPECT_NE(out.find(k.message), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
    }
    // A repeated vertex makes no triangle; collinear distinct ones do.
    mgTriPool pool;
    const float n[3] = {0, 0, 1};
    // _mgAddTri refuses a triangle that uses one vertex twice, returning -1 and adding nothing.
    // Collinear but distinct vertices are accepted with 0, so the pool ends up holding exactly
    // that one triangle.
    EXPECT_EQ(_mgAddTri(&pool, a, b, a, n, m.face("x")), -1);
    EXPECT_EQ(_mgAddTri(&pool, a, b, m.vtx(2, 0), n, m.face("x")), 0);
    EXPECT_EQ(pool.size(), 1u);
}

// Strips of the triangles of `ts`, each from its own face.
int strip(Mesh &m, const std::vector<Tri> &ts, mgStripList *out, const std::vector<uint8_t *> &faces = {})
{
    // Each stripping starts from empty triangle lists, as a class does.
    for (const Tri &t : ts)
        for (const mgVtx *v : t)
            if (v->tris)
                v->tris->reset();
    // Each triangle gets the +z normal and, unless a face is supplied, its own fresh face record
    // named "t<i>". The strip count is returned and out holds the strips.
    mgTriPool pool;
    const float n[3] = {0, 0, 1};
    for (size_t i = 0; i < ts.size(); i++)
        _mgAddTri(&pool, const_cast<mgVtx *>(ts[i][0]), const_cast<mgVtx *>(ts[i][1]), const_cast<mgVtx *>(ts[i][2]),
                  n, i < faces.size() ? faces[i] : m.face("t" + std::to_string(i)));
    return _mgMakeTriStrips(&pool, out);
}

std::vector<const mgVtx *> stripVtxs(const mgStrip &s)
{
    std::vector<const mgVtx *> v;
    for (const mgStripVtx &x : s)
        v.push_back(x.vtx);
    return v;
}

TEST(FltStrips, PinnedStrips)
{
    Mesh m;
    mgVtx *p0 = m.vtx(0, 0), *p1 = m.vtx(1, 0), *p2 = m.vtx(1, 1), *p3 = m.vtx(0, 1);
    mgStripList s;
    // The single triangle (p0, p1, p2) comes out as the strip p2, p0, p1, a rotation that decodes
    // to the same winding.
    ASSERT_EQ(strip(m, {{p0, p1, p2}}, &s), 1);
    EXPECT_EQ(stripVtxs(s[0]), (std::vector<const mgVtx *>{p2, p0, p1}));

    const std::vector<Tri> quad = {{p0, p1, p2}, {p2, p3, p0}};
    struct Case {
        float maxLen;
        std::vector<size_t> lengths;
    } cases[] = {{0, {4}}, {1, {3, 3}}, {2, {4}}};
    // For the two-triangle quad, a cap of 1 gives two 3-vertex strips and a cap of 2 allows the
    // one 4-vertex strip. A cap of 0 also gives the single strip.
    for (const Case &c : cases) {
        _ksDbProp(KSFLT_STRIP_MAX, c.maxLen);
        mgStripList out;
        const int n = strip(m, quad, &out);
        // Set back to 0 right after stripping, so the value doesn't carry into the next case or
        // test.
        _ksDbProp(KSFLT_STRIP_MAX, 0);
        std::vector<size_t> lengths;
        for (int i = 0; i < n; i++)
            lengths.push_back(out[static_cast<size_t>(i)].size());
        EXPECT_EQ(lengths, c.lengths) << c.maxLen;
        // Strips may start at any vertex and come in any order, so both sides are canonicalised
        // and sorted before they are compared as lists.
        std::vector<Tri> got = decode(out, n), want = quad;
        for (Tri &t : got)
            t = canonical(t);
        for (Tri &t : want)
            t = canonical(t);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.maxLen;
    }
}

TEST(FltStrips, ARowOfQuadsIsOneStrip)
{
    // Cells split alike along a row: the walk goes from one end to the
    // other, entering each triangle through the strip's last two vertices.
    Mesh m;
    std::vector<mgVtx *> lo, hi;
    for (int i = 0; i < 5; i++) {
        lo.push_back(m.vtx(static_cast<float>(i), 0));
        hi.push_back(m.vtx(static_cast<float>(i), 1));
    }
    std::vector<Tri> row;
    for (int i = 0; i < 4; i++) {
        // Every cell is split along the lo[i] to hi[i + 1] diagonal, with both halves
        // counter-clockwise.
        row.push_back({lo[i], lo[i + 1], hi[i + 1]});
        row.push_back({hi[i + 1], hi[i], lo[i]});
    }
    mgStripList s;
    ASSERT_EQ(strip(m, row, &s), 1);
    // 8 triangles in one strip take 8 + 2 = 10 vertices.
    EXPECT_EQ(s[0].size(), 10u);
}

TEST(FltStrips, WhatIsNeverLinked)
{
    Mesh m;
    mgVtx *p0 = m.vtx(0, 0), *p1 = m.vtx(1, 0), *p2 = m.vtx(1, 1), *p3 = m.vtx(0, 1);
    // Different transparency, then opposite winding across the shared
    // edge: two strips of one triangle each.
    mgStripList s;
    // The two faces differ only in the 100 in the second one's transparency field.
    EXPECT_EQ(strip(m, {{p0, p1, p2}, {p2, p3, p0}}, &s, {m.face("a"), m.face("b", 0, 100)}), 2);
    // (p0, p3, p2) runs clockwise, while (p0, p1, p2) runs counter-clockwise.
    EXPECT_EQ(strip(m, {{p0, p1, p2}, {p0, p3, p2}}, &s), 2);
    // The same triangle twice: the second is dropped with a notice.
    std::string out = loadtest::captureStdout(
        [&] { EXPECT_EQ(strip(m, {{p0, p1, p2}, {p1, p2, p0}}, &s, {m.face("one"), m.face("two")}), 1); });
    // (p1, p2, p0) is (p0, p1, p2) rotated. The notice names the later face "two", and one
    // 3-vertex strip is left.
    EXPECT_EQ(occurrences(out, "Possible Duplicate Polygon : \"two\""), 1) << out;
    EXPECT_EQ(s[0].size(), 3u);
}

TEST(FltStrips, LineStrips)
{
    Mesh m;
    mgVtx *p0 = m.vtx(0, 0), *p1 = m.vtx(1, 0), *p2 = m.vtx(1, 1), *p3 = m.vtx(0, 1);
    // Draw type 2 gives a closed line, with the first vertex repeated at the end. Type 3 gives an
    // open line, drawn as listed.
    mgPoly *closed = m.poly({p0, p1, p2, p3}, m.face("closed", 2));
    mgPoly *open = m.poly({p0, p1, p2, p3}, m.face("open", 3));
    mgPoly *dot = m.poly({p0}, m.face("dot", 3));
    // _mgMakeLineStrips walks the polygons through next, so the three are chained in the order
    // closed, dot, open.
    closed->next = dot;
    dot->next = open;
    mgStripList s;
    int n = 0;
    const std::string out = loadtest::captureStdout([&] { n = _mgMakeLineStrips(closed, &s); });
    // The one-vertex dot makes no strip, so only two come back, and line vertices carry no normal.
    ASSERT_EQ(n, 2);
    EXPECT_EQ(stripVtxs(s[0]), (std::vector<const mgVtx *>{p0, p1, p2, p3, p0}));
    EXPECT_EQ(stripVtxs(s[1]), (std::vector<const mgVtx *>{p0, p1, p2, p3}));
    EXPECT_EQ(s[0][0].normal, nullptr);
    EXPECT_NE(out.find(warn("Less than 2 verticies in line : \"dot\"")), std::string::npos) << out;
}

// Random grids: cells split along a random diagonal, some cells left out,
// every triangle wound counter-clockwise. Decoding the strips gives back
// each input triangle exactly once, with its winding.
TEST(FltStrips, DecodedStripsAreTheInputTriangles)
{
    struct Case {
        unsigned seed;
        float maxLen;
    } cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 2}, {10, 5}, {11, 1}, {12, 0}};
    for (const Case &c : cases) {
        std::mt19937 rng(c.seed);
        // Each side has 2 to 13 vertices, hence 1 to 12 cells.
        const int w = 2 + static_cast<int>(rng() % 12), h = 2 + static_cast<int>(rng() % 12);
        Mesh m;
        std::vector<mgVtx *> g;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                g.push_back(m.vtx(static_cast<float>(x), static_cast<float>(y)));
        std::vector<Tri> in;
        for (int y = 0; y + 1 < h; y++)
            for (int x = 0; x + 1 < w; x++) {
                // About one cell in seven is left out, leaving holes the strips must go around.
                if (rng() % 7 == 0)
                    continue;
                mgVtx *a = g[y * w + x], *b = g[y * w + x + 1], *cc = g[(y + 1) * w + x + 1], *d = g[(y + 1) * w + x];
                // Either diagonal split keeps both triangles counter-clockwise, for example (a, b,
                // cc) then (cc, d, a).
                if (rng() % 2) {
                    in.push_back({a, b, cc});
                    in.push_back({cc, d, a});
                } else {
                    in.push_back({a, b, d});
                    in.push_back({b, cc, d});
                }
            }
        // The shuffle uses the same generator, so each seed gives one fixed but arbitrary input
        // order.
        std::shuffle(in.begin(), in.end(), rng);
        _ksDbProp(KSFLT_STRIP_MAX, c.maxLen);
        mgStripList s;
        const int n = strip(m, in, &s);
        _ksDbProp(KSFLT_STRIP_MAX, 0);
        std::vector<Tri> got = decode(s, n), want = in;
        for (Tri &t : got)
            t = canonical(t);
        for (Tri &t : want)
            t = canonical(t);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "seed " << c.seed;
        // With a cap set, no strip has more than maxLen + 2 vertices, that is, at most maxLen
        // triangles. A cap of 0 is not checked.
        for (int i = 0; c.maxLen > 0 && i < n; i++)
            EXPECT_LE(s[static_cast<size_t>(i)].size(), static_cast<size_t>(c.maxLen) + 2) << "seed " << c.seed;
    }
}

} // namespace
