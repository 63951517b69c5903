// The triangle-strip mesher: golden meshes, the output geoset's form,
// strip display, properties on random meshes, and the pixels of input and
// output drawn side by side.
#include <gtest/gtest.h>

#include "dbtest.h"
#include "pfdu.h"
#include "pfutil.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <random>

namespace test_mesher {

using namespace dbtest;

namespace {

struct BldrDeleter {
    void operator()(pfdGeoBldr *b) const { pfdDelGeoBldr(b); }
};
using Bldr = std::unique_ptr<pfdGeoBldr, BldrDeleter>;

// Restores the mesher's modes after each test.
class Mesher : public GL {
protected:
    void SetUp() override
    {
        GL::SetUp();
        for (int m = 0; m < 5; m++)
            saved_[m] = pfdGetMesherMode(m);
    }
    void TearDown() override
    {
        for (int m = 0; m < 5; m++)
            pfdMesherMode(m, saved_[m]);
        GL::TearDown();
    }
    int saved_[5];
};

struct Mesh {
    std::vector<pfVec3> corners;
    std::vector<pfVec4> colors; // one per triangle when present

    void tri(const pfVec3 &a, const pfVec3 &b, const pfVec3 &c)
    {
        corners.insert(corners.end(), {a, b, c});
    }
    int count() const { return static_cast<int>(corners.size() / 3); }
    pfGeoSet *set() const
    {
        pfGeoSet *g = trisSet(corners);
        if (!colors.empty())
            pfGSetAttr(g, PFGS_COLOR4, PFGS_PER_PRIM, heapList(colors), nullptr);
        return g;
    }
};

// The standard decomposition of the strip s0, s1, ... along a ribbon one
// unit high, starting at x0, counter-clockwise.
pfVec3 ribbonVertex(int i, float x0 = 0, float scale = 1)
{
    return pfVec3(x0 + scale * float(i / 2), scale * float(1 - i % 2), 0);
}
void addRibbon(Mesh &m, int tris, float x0 = 0, float scale = 1)
{
    for (int i = 0; i < tris; i++) {
        const pfVec3 a = ribbonVertex(i, x0, scale), b = ribbonVertex(i + 1, x0, scale),
                     c = ribbonVertex(i + 2, x0, scale);
        if (i % 2)
            m.tri(b, a, c);
        else
            m.tri(a, b, c);
    }
}

std::vector<int> lengths(pfGeoSet *g)
{
    const int *l = pfGetGSetPrimLengths(g);
    return l ? std::vector<int>(l, l + pfGetGSetNumPrims(g)) : std::vector<int>{};
}

std::vector<V3> vertices(pfGeoSet *g)
{
    void *l;
    uint16_t *idx;
    pfGetGSetAttrLists(g, PFGS_COORD3, &l, &idx);
    const pfVec3 *c = static_cast<const pfVec3 *>(l);
    std::vector<V3> v;
    const int n = pfGetGSetPrimType(g) == PFGS_QUADS ? 4 * pfGetGSetNumPrims(g)
                  : pfGetGSetPrimType(g) == PFGS_TRIS ? 3 * pfGetGSetNumPrims(g)
                                                       : [&] {
                                                             int s = 0;
                                                             for (int x : lengths(g))
                                                                 s += x;
                                                             return s;
                                                         }();
    for (int i = 0; i < n; i++)
        v.push_back(v3(c[idx ? idx[i] : i].vec));
    return v;
}

// Meshes a copy of the mesh; the input set is deleted.
struct Meshed {
    pfGeoSet *in = nullptr, *out = nullptr;
    explicit Meshed(const Mesh &m) : in(m.set()), out(pfdMeshGSet(in)) {}
    ~Meshed()
    {
        if (out)
            prDelete(out);
        prDelete(in);
    }
};

TEST_F(Mesher, ModesAndTheirTokens)
{
    const int defaults[5] = {0, 1, 0, 1000, 0};
    for (int m = 0; m < 5; m++)
        EXPECT_EQ(saved_[m], defaults[m]);
    pftest::NotifyCapture cap;
    pfdMesherMode(7, 1);
    EXPECT_EQ(pfdGetMesherMode(7), -1);
    EXPECT_EQ(cap.texts(),
              (std::vector<std::string>{"pfdMesherMode: Unknown token 7", "pfdGetMesherMode: Unknown token 7"}));
    pfdMesherMode(PFD_MESH_MAX_TRIS, 4);
    EXPECT_EQ(pfdGetMesherMode(PFD_MESH_MAX_TRIS), 4);
}

TEST_F(Mesher, TwoTrianglesOfASquareBecomeAQuad)
{
    Mesh m;
    m.tri({0, 0, 0}, {1, 0, 0}, {1, 1, 0});
    m.tri({0, 0, 0}, {1, 1, 0}, {0, 1, 0});
    Meshed r(m);
    ASSERT_NE(r.out, nullptr);
    EXPECT_EQ(pfGetGSetPrimType(r.out), PFGS_QUADS);
    EXPECT_EQ(pfGetGSetNumPrims(r.out), 1);
    // Along the outline, counter-clockwise as the triangles were.
    EXPECT_EQ(vertices(r.out), (std::vector<V3>{{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));

    // Differing per-primitive colours keep the two apart in a flat strip.
    m.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}};
    Meshed f(m);
    ASSERT_NE(f.out, nullptr);
    EXPECT_EQ(pfGetGSetPrimType(f.out), PFGS_FLAT_TRISTRIPS);
    EXPECT_EQ(lengths(f.out), (std::vector<int>{4}));
    EXPECT_EQ(pfGetGSetAttrBind(f.out, PFGS_COLOR4), PFGS_PER_VERTEX);
    void *col;
    uint16_t *idx;
    pfGetGSetAttrLists(f.out, PFGS_COLOR4, &col, &idx);
    EXPECT_EQ(pfGetMallocSize(col), 2 * sizeof(pfVec4));
    // Each triangle keeps its own colour.
    for (const Tri &t : triangles(f.out)) {
        const bool first = canonical(t.p) == canonical({V3{0, 0, 0}, V3{1, 0, 0}, V3{1, 1, 0}});
        EXPECT_EQ(t.c[0][0], first ? 1.0f : 0.0f);
    }
}

TEST_F(Mesher, ARibbonBecomesOneStrip)
{
    Mesh m;
    addRibbon(m, 10);
    Meshed r(m);
    ASSERT_NE(r.out, nullptr);
    EXPECT_EQ(pfGetGSetPrimType(r.out), PFGS_TRISTRIPS);
    EXPECT_EQ(lengths(r.out), (std::vector<int>{12}));
    std::vector<V3> want;
    for (int i = 0; i < 12; i++)
        want.push_back(v3(ribbonVertex(i).vec));
    EXPECT_EQ(vertices(r.out), want);

    // At most four triangles a strip: two strips and the pair left over,
    // the pair first, the later strip before the earlier.
    pfdMesherMode(PFD_MESH_MAX_TRIS, 4);
    Meshed c(m);
    ASSERT_NE(c.out, nullptr);
    EXPECT_EQ(lengths(c.out), (std::vector<int>{4, 6, 6}));
    EXPECT_EQ(vertices(c.out)[4], v3(ribbonVertex(4).vec));
    EXPECT_EQ(canonicalSet(triangles(c.out)), canonicalSet(triangles(r.in)));
}

TEST_F(Mesher, DegenerateAndRepeatedTrianglesGo)
{
    Mesh m;
    m.tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});  // red, repeated below
    m.tri({5, 5, 0}, {5, 5, 0}, {6, 5, 0});  // degenerate
    m.tri({1, 0, 0}, {0, 1, 0}, {0, 0, 0});  // same winding: the one kept
    m.tri({0, 0, 0}, {0, 1, 0}, {1, 0, 0});  // opposite winding: kept apart
    m.colors = {{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 1, 1}};
    Meshed r(m);
    ASSERT_NE(r.out, nullptr);
    EXPECT_EQ(pfGetGSetPrimType(r.out), PFGS_TRIS);
    EXPECT_EQ(pfGetGSetNumPrims(r.out), 2);
    std::vector<V4> colors;
    for (const Tri &t : triangles(r.out))
        colors.push_back(t.c[0]);
    std::sort(colors.begin(), colors.end());
    EXPECT_EQ(colors, (std::vector<V4>{{0, 1, 0, 1}, {1, 1, 1, 1}}));

    // Nothing left: no set.
    Mesh none;
    none.tri({0, 0, 0}, {0, 0, 0}, {1, 1, 1});
    Meshed n(none);
    EXPECT_EQ(n.out, nullptr);
}

TEST_F(Mesher, AnEdgeJoinsAtMostTwoTriangles)
{
    Mesh m;
    m.tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    m.tri({1, 0, 0}, {0, 0, 0}, {0, -1, 0});
    m.tri({1, 0, 0}, {0, 0, 0}, {1, -1, 0});
    Meshed r(m);
    ASSERT_NE(r.out, nullptr);
    EXPECT_EQ(pfGetGSetPrimType(r.out), PFGS_TRISTRIPS);
    EXPECT_EQ(lengths(r.out), (std::vector<int>{3, 4}));
    // The single is the one met second on the shared edge.
    const std::vector<V3> v = vertices(r.out);
    EXPECT_EQ(canonical({v[0], v[1], v[2]}), canonical({V3{1, 0, 0}, V3{0, 0, 0}, V3{0, -1, 0}}));
}

// The last quad of a ribbon split against the strip's direction.
TEST_F(Mesher, DiagonalSwapsContinueAStrip)
{
    Mesh m;
    addRibbon(m, 4);
    const pfVec3 s4 = ribbonVertex(4), s5 = ribbonVertex(5), s6 = ribbonVertex(6), s7 = ribbonVertex(7);
    m.tri(s4, s5, s7);
    m.tri(s4, s7, s6);
    Meshed on(m);
    ASSERT_NE(on.out, nullptr);
    EXPECT_EQ(lengths(on.out), (std::vector<int>{8}));
    EXPECT_EQ(triangles(on.out).size(), 6u);

    pfdMesherMode(PFD_MESH_SWAP, 0);
    Meshed off(m);
    ASSERT_NE(off.out, nullptr);
    EXPECT_EQ(lengths(off.out), (std::vector<int>{3, 7}));
    EXPECT_EQ(canonicalSet(triangles(off.out)), canonicalSet(triangles(off.in)));
    // Both cover the same pixels as the triangles given.
    const auto covered = [this](pfGeoSet *g) {
        clear();
        glPushMatrix();
        glScalef(12, 12, 1);
        glTranslatef(0.5f, 0.5f, 0);
        draw(g);
        glPopMatrix();
        return frame();
    };
    const std::vector<uint8_t> want = covered(on.in);
    EXPECT_EQ(covered(on.out), want);
    EXPECT_EQ(covered(off.out), want);
}

// Three triangles folded round one edge, two of them a flat square under
// the third: the diagonal swap finds no quad it may flip, and the output
// covers what the triangles cover, each part facing its own way.
TEST_F(Mesher, FoldedTrianglesKeepTheirAreaAndFacing)
{
    Mesh m;
    m.tri({0, 1, 0}, {1, 2, 0}, {0, 2, 0});
    m.tri({1, 1, 0}, {0, 2, 0}, {1, 2, 0});
    m.tri({0, 2, 0}, {1, 1, 0}, {0, 1, 0});
    Meshed r(m);
    ASSERT_NE(r.out, nullptr);
    const Areas got = areas(triangles(r.out)), want = areas(triangles(r.in));
    EXPECT_EQ(got.sum, want.sum);
    EXPECT_EQ(got.covered, want.covered);
}

// The caller's indices may repeat a vertex (a seam): vertices equal in
// every per-vertex value are one, so the strip runs on across the seam and
// a triangle that only repeats another under other indices goes.
TEST_F(Mesher, IndexedVerticesRepeatedUnderOtherIndicesAreOne)
{
    Mesh ribbon;
    addRibbon(ribbon, 10);
    std::vector<pfVec3> verts;
    for (int i = 0; i < 12; i++)
        verts.push_back(ribbonVertex(i));
    // Vertices 4 to 7 again as 12 to 15; the second half of the ribbon
    // uses the copies.
    for (int i = 4; i < 8; i++)
        verts.push_back(ribbonVertex(i));
    std::vector<uint16_t> index;
    for (int t = 0; t < 10; t++) {
        uint16_t v[3] = {uint16_t(t), uint16_t(t + 1), uint16_t(t + 2)};
        if (t % 2)
            std::swap(v[0], v[1]);
        for (uint16_t &x : v)
            if (t >= 5 && x >= 4 && x < 8)
                x = uint16_t(x + 8);
        index.insert(index.end(), v, v + 3);
    }
    index.insert(index.end(), {12, 13, 6}); // triangle 4 again, over the copies
    pfGeoSet *in = pfNewGSet(nullptr);
    pfGSetPrimType(in, PFGS_TRIS);
    pfGSetNumPrims(in, static_cast<int>(index.size() / 3));
    pfGSetAttr(in, PFGS_COORD3, PFGS_PER_VERTEX, heapList(verts), heapList(index));
    pfGeoSet *plain = ribbon.set();
    const auto want = canonicalSet(triangles(plain));
    prDelete(plain);
    for (int indexed = 0; indexed < 2; indexed++) {
        SCOPED_TRACE(indexed ? "indexed mode" : "shared vertices");
        pfdMesherMode(PFD_MESH_INDEXED, indexed);
        pfGeoSet *out = pfdMeshGSet(in);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(lengths(out), (std::vector<int>{12}));
        EXPECT_EQ(canonicalSet(triangles(out)), want);
        prDelete(out);
    }
    prDelete(in);
}

// Past 65,536 triangles a 16-bit list numbering them wraps round: every
// triangle must keep its own per-primitive colour, through the mesher and
// through a builder whose sets hold them all, and values too many to
// index are refused with a message.
TEST_F(Mesher, TrianglesPastSixteenBitsKeepTheirOwnValues)
{
    const int cells = 190; // 72,200 triangles
    const pfVec4 palette[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    Mesh m;
    for (int y = 0; y < cells; y++)
        for (int x = 0; x < cells; x++) {
            const pfVec3 a(float(x), float(y), 0), b(float(x + 1), float(y), 0), c(float(x + 1), float(y + 1), 0),
                d(float(x), float(y + 1), 0);
            m.tri(a, b, c);
            m.tri(a, c, d);
        }
    // Triangle t and t - 65,536 differ in colour.
    for (int t = 0; t < m.count(); t++)
        m.colors.push_back(palette[(t / 4) % 3]);
    std::map<std::array<V3, 3>, V4> colourOf;
    for (int t = 0; t < m.count(); t++)
        colourOf[canonical({v3(m.corners[3 * t].vec), v3(m.corners[3 * t + 1].vec), v3(m.corners[3 * t + 2].vec)})] =
            {m.colors[t][0], m.colors[t][1], m.colors[t][2], 1};
    auto ownColours = [&](pfGeoSet *g) {
        int wrong = 0;
        for (const Tri &t : triangles(g))
            for (int k = 0; k < 3; k++)
                wrong += t.c[k] != colourOf[canonical(t.p)];
        return wrong;
    };
    {
        Meshed r(m);
        ASSERT_NE(r.out, nullptr);
        EXPECT_EQ(triangles(r.out).size(), 72200u);
        EXPECT_EQ(ownColours(r.out), 0);
    }

    // The builder with room for every triangle in one set.
    Bldr b(pfdNewGeoBldr());
    pfdGeoBldrMode(b.get(), PFD_MODE_GSET_LIMIT, 100000);
    for (int t = 0; t < m.count(); t++) {
        pfdTriRec r{};
        r.colorBind = PFGS_PER_PRIM;
        for (int k = 0; k < 3; k++)
            r.vertCoord[k] = m.corners[3 * t + k];
        r.vertColor[0] = m.colors[t];
        pfdAddTri(b.get(), &r);
    }
    const std::vector<pfGeoSet *> made = sets(pfdBuildGSets(b.get()));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NE(pfGetGSetPrimType(made[0]), PFGS_TRIS); // meshed
    EXPECT_EQ(ownColours(made[0]), 0);
    prDelete(made[0]);

    // A colour of its own for every triangle cannot be indexed: no result,
    // and the set is left as it was.
    for (int t = 0; t < m.count(); t++)
        m.colors[t].set(float(t % 256) / 255, float(t / 256 % 256) / 255, float(t / 65536) / 255, 1);
    pfGeoSet *in = m.set();
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfdMeshGSet(in), nullptr);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"pfuHashGSetVerts: Too many triangles (72200) with their own values."});
    void *l;
    uint16_t *idx;
    pfGetGSetAttrLists(in, PFGS_COORD3, &l, &idx);
    EXPECT_EQ(idx, nullptr);
    prDelete(in);
}

// Generated normals of an indexed set are numbered in a 16-bit list: such
// sets hold at most 65,536 triangles, each with its own facet's normal.
TEST_F(Mesher, IndexedSetsNumberTheirGeneratedNormalsWithinSixteenBits)
{
    const int cells = 190, side = cells + 1;
    std::vector<pfVec3> grid;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++)
            grid.emplace_back(float(x), float(y), float((x * 7 + y * 3) % 5));
    pfVec3 *shared = heapList(grid);
    pfRef(shared);
    Bldr b(pfdNewGeoBldr());
    pfdGeoBldrMode(b.get(), PFD_MODE_GSET_LIMIT, 100000);
    pfdGeoBldrMode(b.get(), PFD_MODE_MESH, 0);
    for (int y = 0; y < cells; y++)
        for (int x = 0; x < cells; x++) {
            const uint16_t a = uint16_t(y * side + x), c = uint16_t(a + side + 1);
            for (const std::array<uint16_t, 3> &v : {std::array<uint16_t, 3>{a, uint16_t(a + 1), c},
                                                     std::array<uint16_t, 3>{a, c, uint16_t(a + side)}}) {
                pfdTriRec r{};
                r.sharedCoords = shared;
                std::copy(v.begin(), v.end(), r.coordIndex);
                pfdAddIndexedTri(b.get(), &r);
            }
        }
    std::vector<int> counts;
    int wrong = 0;
    for (pfGeoSet *g : sets(pfdBuildGSets(b.get()))) {
        const int n = pfGetGSetNumPrims(g);
        counts.push_back(n);
        void *cl, *nl;
        uint16_t *ci, *ni;
        pfGetGSetAttrLists(g, PFGS_COORD3, &cl, &ci);
        pfGetGSetAttrLists(g, PFGS_NORMAL3, &nl, &ni);
        EXPECT_EQ(pfGetGSetAttrBind(g, PFGS_NORMAL3), PFGS_PER_PRIM);
        const pfVec3 *c = static_cast<const pfVec3 *>(cl), *normals = static_cast<const pfVec3 *>(nl);
        for (int t = 0; t < n; t++) {
            pfVec3 ab, bc, facet;
            pfSubVec3(ab, c[ci[3 * t + 1]], c[ci[3 * t]]);
            pfSubVec3(bc, c[ci[3 * t + 2]], c[ci[3 * t + 1]]);
            pfCrossVec3(facet, ab, bc);
            pfNormalizeVec3(facet);
            wrong += !pfEqualVec3(facet, normals[ni[t]]);
        }
        prDelete(g);
    }
    EXPECT_EQ(counts, (std::vector<int>{65536, 6664}));
    EXPECT_EQ(wrong, 0);
    prUnrefDelete(shared);
}

TEST_F(Mesher, SinglesComeBeforeStrips)
{
    Mesh m;
    addRibbon(m, 5);
    m.tri({10, 0, 0}, {11, 0, 0}, {10, 1, 0});
    Meshed r(m);
    ASSERT_NE(r.out, nullptr);
    EXPECT_EQ(pfGetGSetPrimType(r.out), PFGS_TRISTRIPS);
    EXPECT_EQ(lengths(r.out), (std::vector<int>{3, 7}));
    EXPECT_EQ(vertices(r.out)[0], (V3{10, 0, 0}));
    // The result lives where the input did and takes its geostate.
    EXPECT_EQ(pfGetArena(r.out), pfGetArena(r.in));
}

TEST_F(Mesher, IndexedModeSharesTheInputsArrays)
{
    Mesh m;
    addRibbon(m, 6);
    pfGeoSet *in = m.set();
    std::vector<pfVec3> n(m.corners.size(), pfVec3(0, 0, 1));
    pfGSetAttr(in, PFGS_NORMAL3, PFGS_PER_VERTEX, heapList(n), nullptr);
    ASSERT_EQ(pfuHashGSetVerts(in), 1);
    pfdMesherMode(PFD_MESH_INDEXED, 1);
    pfGeoSet *out = pfdMeshGSet(in);
    ASSERT_NE(out, nullptr);
    void *inCoords, *outCoords, *inNormals, *outNormals;
    uint16_t *ci, *ni, *dummy;
    pfGetGSetAttrLists(in, PFGS_COORD3, &inCoords, &dummy);
    pfGetGSetAttrLists(in, PFGS_NORMAL3, &inNormals, &dummy);
    pfGetGSetAttrLists(out, PFGS_COORD3, &outCoords, &ci);
    pfGetGSetAttrLists(out, PFGS_NORMAL3, &outNormals, &ni);
    EXPECT_EQ(outCoords, inCoords);
    EXPECT_EQ(outNormals, inNormals);
    ASSERT_NE(ci, nullptr);
    ASSERT_NE(ni, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(ci, ci + 8), std::vector<uint16_t>(ni, ni + 8));
    EXPECT_EQ(lengths(out), (std::vector<int>{8}));

    // An input that is not indexed cannot be meshed in this mode.
    pfGeoSet *plain = m.set();
    EXPECT_EQ(pfdMeshGSet(plain), nullptr);
    prDelete(plain);
    prDelete(out);
    prDelete(in);
}

TEST_F(Mesher, AnOverallColourGetsAnArrayOfItsOwn)
{
    Mesh m;
    addRibbon(m, 3);
    pfGeoSet *in = m.set();
    std::vector<pfVec4> c = {{0.25f, 0.5f, 0.75f, 1}};
    pfGSetAttr(in, PFGS_COLOR4, PFGS_OVERALL, heapList(c), nullptr);
    pfGeoSet *out = pfdMeshGSet(in);
    ASSERT_NE(out, nullptr);
    void *inCol, *outCol;
    uint16_t *idx;
    pfGetGSetAttrLists(in, PFGS_COLOR4, &inCol, &idx);
    pfGetGSetAttrLists(out, PFGS_COLOR4, &outCol, &idx);
    EXPECT_NE(outCol, inCol);
    EXPECT_EQ(idx, nullptr);
    EXPECT_EQ(pfGetGSetAttrBind(out, PFGS_COLOR4), PFGS_OVERALL);
    EXPECT_EQ(pfGetMallocSize(outCol), sizeof(pfVec4));
    EXPECT_EQ(static_cast<pfVec4 *>(outCol)[0][2], 0.75f);
    prDelete(out);
    prDelete(in);
}

TEST_F(Mesher, ShowStripsGivesEachStripItsColour)
{
    pfGeoSet *g = trisSet(std::vector<pfVec3>(9, pfVec3(0, 0, 0)));
    pfGSetPrimType(g, PFGS_TRISTRIPS);
    pfGSetNumPrims(g, 2);
    pfGSetPrimLengths(g, heapList(std::vector<int>{5, 4}));
    srandom(5);
    std::vector<float> r;
    for (int i = 0; i < 6; i++)
        r.push_back(float(random() & 0xffff) / 65535.0f);
    srandom(5);
    pfdShowStrips(g);
    void *col;
    uint16_t *idx;
    pfGetGSetAttrLists(g, PFGS_COLOR4, &col, &idx);
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(idx, nullptr);
    EXPECT_EQ(pfGetGSetAttrBind(g, PFGS_COLOR4), PFGS_PER_VERTEX);
    ASSERT_EQ(pfGetMallocSize(col), 9 * sizeof(pfVec4));
    const pfVec4 *c = static_cast<const pfVec4 *>(col);
    for (int i = 0; i < 9; i++) {
        const int strip = i < 5 ? 0 : 1, at = i < 5 ? i : i - 5;
        const float scale = at < 3 ? 0.8f : 1.0f;
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(c[i][k], r[3 * strip + k] * scale) << i;
        EXPECT_EQ(c[i][3], scale);
    }

    // Flat strips darken only their first colour; other types are left.
    pfGSetPrimType(g, PFGS_FLAT_TRISTRIPS);
    pfdShowStrips(g);
    pfGetGSetAttrLists(g, PFGS_COLOR4, &col, &idx);
    ASSERT_EQ(pfGetMallocSize(col), 5 * sizeof(pfVec4));
    EXPECT_EQ(static_cast<const pfVec4 *>(col)[0][3], 0.8f);
    EXPECT_EQ(static_cast<const pfVec4 *>(col)[1][3], 1.0f);
    pfGSetPrimType(g, PFGS_TRIS);
    pfdShowStrips(g);
    void *same;
    pfGetGSetAttrLists(g, PFGS_COLOR4, &same, &idx);
    EXPECT_EQ(same, col);
    prDelete(g);
}

// ------------------------------------------------------------ random meshes

// A grid of unit squares with random diagonals and holes, some triangles
// given twice or collapsed, and per-primitive colours from a small set.
Mesh randomMesh(std::mt19937 &rng, int size, bool colors)
{
    Mesh m;
    std::uniform_int_distribution<int> pick(0, 9);
    const pfVec4 palette[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    auto color = [&] { m.colors.push_back(palette[pick(rng) % 3]); };
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const pfVec3 a(float(x), float(y), 0), b(float(x + 1), float(y), 0), c(float(x + 1), float(y + 1), 0),
                d(float(x), float(y + 1), 0);
            const bool flip = pick(rng) < 5;
            const pfVec3 t[2][3] = {{a, b, flip ? d : c}, {flip ? b : a, c, d}};
            for (const auto &tri : t) {
                const int r = pick(rng);
                if (r == 0)
                    continue; // hole
                m.tri(tri[0], tri[1], tri[2]);
                if (colors)
                    color();
                if (r == 1) { // repeated, same winding
                    m.tri(tri[1], tri[2], tri[0]);
                    if (colors)
                        m.colors.push_back(m.colors.back());
                }
            }
            if (pick(rng) == 0) {
                m.tri(a, a, c);
                if (colors)
                    color();
            }
        }
    return m;
}

// The triangles a mesh means: no degenerate ones, repeats once.
std::vector<std::array<V3, 3>> meant(const Mesh &m)
{
    std::vector<std::array<V3, 3>> s;
    for (int i = 0; i < m.count(); i++) {
        const std::array<V3, 3> t = {v3(m.corners[3 * i].vec), v3(m.corners[3 * i + 1].vec),
                                     v3(m.corners[3 * i + 2].vec)};
        if (t[0] != t[1] && t[1] != t[2] && t[2] != t[0])
            s.push_back(canonical(t));
    }
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    return s;
}

// Without swaps the output draws exactly the input's triangles, each with
// its winding and its colour, and the counts follow the piece counts.
TEST_F(Mesher, RandomMeshesKeepTheirTriangles)
{
    pfdMesherMode(PFD_MESH_SWAP, 0);
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 40; trial++) {
        const bool colors = trial % 2;
        pfdMesherMode(PFD_MESH_UNIFORM, trial % 4 == 3);
        pfdMesherMode(PFD_MESH_MAX_TRIS, trial % 5 == 4 ? 3 : 1000);
        const Mesh m = randomMesh(rng, 3 + trial % 7, colors);
        Meshed r(m);
        ASSERT_NE(r.out, nullptr);
        const std::vector<Tri> out = triangles(r.out);
        EXPECT_EQ(canonicalSet(out), meant(m)) << "trial " << trial;
        int expected = 0;
        const int type = pfGetGSetPrimType(r.out), prims = pfGetGSetNumPrims(r.out);
        if (type == PFGS_TRIS)
            expected = prims;
        else if (type == PFGS_QUADS)
            expected = 2 * prims;
        else
            for (int l : lengths(r.out))
                expected += l - 2;
        EXPECT_EQ(static_cast<int>(out.size()), expected);
        if (!colors)
            continue;
        std::map<std::array<V3, 3>, V4> want;
        for (int i = 0; i < m.count(); i++)
            want[canonical({v3(m.corners[3 * i].vec), v3(m.corners[3 * i + 1].vec),
                            v3(m.corners[3 * i + 2].vec)})] = {m.colors[i][0], m.colors[i][1], m.colors[i][2], 1};
        for (const Tri &t : out)
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(t.c[k], want[canonical(t.p)]) << "trial " << trial;
    }
}

// With swaps the triangles may change, the surface may not: the output
// covers the input's pixels in the input's colours.
TEST_F(Mesher, RandomMeshesDrawTheSamePixels)
{
    std::mt19937 rng(77);
    for (int trial = 0; trial < 6; trial++) {
        const Mesh m = randomMesh(rng, 8, trial % 2);
        Meshed r(m);
        ASSERT_NE(r.out, nullptr);
        auto drawn = [this](pfGeoSet *g) {
            clear();
            glPushMatrix();
            glScalef(7.5f, 7.5f, 1);
            glTranslatef(0.2f, 0.2f, 0);
            draw(g);
            glPopMatrix();
            return frame();
        };
        const std::vector<uint8_t> want = drawn(r.in);
        int lit = 0;
        for (size_t i = 0; i < want.size(); i += 3)
            lit += want[i] || want[i + 1] || want[i + 2];
        EXPECT_GT(lit, 1000);
        EXPECT_EQ(drawn(r.out), want) << "trial " << trial << " type " << pfGetGSetPrimType(r.out);
    }
}

} // namespace

} // namespace test_mesher
