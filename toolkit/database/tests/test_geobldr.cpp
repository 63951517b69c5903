// The geometry builder: add operations, bucket order, the record pool and
// the modes.
#include <gtest/gtest.h>

#include "dbtest.h"
#include "pfdu.h"

#include <cmath>
#include <limits>
#include <memory>

namespace test_geobldr {

using namespace dbtest;

namespace {

struct BldrDeleter {
    void operator()(pfdGeoBldr *b) const { pfdDelGeoBldr(b); }
};
using Bldr = std::unique_ptr<pfdGeoBldr, BldrDeleter>;

struct GeomDeleter {
    void operator()(pfdGeom *g) const { pfdDelGeom(g); }
};
using Geom = std::unique_ptr<pfdGeom, GeomDeleter>;

Geom geom(int type, const std::vector<pfVec3> &corners)
{
    Geom g(pfdNewGeom(static_cast<int>(corners.size())));
    std::copy(corners.begin(), corners.end(), g->coordArray);
    g->primType = static_cast<int16_t>(type);
    return g;
}

// Records of one group and key, in list order.
std::vector<pfdTriRec *> listed(pfdGeoBldr *b, int group, int key)
{
    std::vector<pfdTriRec *> v;
    pfdTriRec *r = b->recs[group].heads[key];
    for (int i = 0; i < b->recs[group].counts[key]; i++, r = r->next)
        v.push_back(r);
    return v;
}

void releaseAll(pfList *list)
{
    for (pfGeoSet *g : sets(list))
        prDelete(g);
}

TEST(GeoBldr, StartsWithTheDefaultModes)
{
    Bldr b(pfdNewGeoBldr());
    ASSERT_TRUE(b);
    const struct {
        int mode, value;
    } defaults[] = {{PFD_MODE_MESH, 1},         {PFD_MODE_GEN_COLOR, 0}, {PFD_MODE_GEN_NORMAL, 1},
                    {PFD_MODE_GEN_TEX, 0},      {PFD_MODE_FACING, 2},    {PFD_MODE_GSET_LIMIT, 20000},
                    {PFD_MODE_MERGE_ATTR, 1}};
    for (const auto &d : defaults)
        EXPECT_EQ(pfdGetGeoBldrMode(b.get(), d.mode), d.value) << d.mode;
    pfdGeoBldrMode(b.get(), PFD_MODE_GSET_LIMIT, 7);
    EXPECT_EQ(pfdGetGeoBldrMode(b.get(), PFD_MODE_GSET_LIMIT), 7);

    pftest::NotifyCapture cap;
    pfdGeoBldrMode(b.get(), 3, 1);
    EXPECT_EQ(pfdGetGeoBldrMode(b.get(), 3), -1);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfdGeoBldrMode() unknown mode 3",
                                                     "pfdGetGeoBldrMode() unknown mode 3"}));
    EXPECT_EQ(b->sharedCoords, nullptr);
    EXPECT_EQ(pfGetSharedArena(), pfdu::gsetArena());
}

// B2 repeats B: the polygon is the quadrilateral A, B, C, D, and the
// caller's record is left exactly as it was.
TEST(GeoBldr, RepeatedPolygonVerticesAreDroppedOnACopy)
{
    Bldr b(pfdNewGeoBldr());
    Geom g = geom(PFGS_POLYS, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    g->colorBind = PFGS_PER_VERTEX;
    for (int i = 0; i < 5; i++)
        g->colorArray[i].set(float(i), 0, 0, 1);
    pfdAddGeom(b.get(), g.get(), 1);
    EXPECT_EQ(pfdGetNumTris(b.get()), 2);
    const int key = pfdu::bucketKey(PFGS_OFF, PFGS_PER_VERTEX, PFGS_OFF);
    const auto recs = listed(b.get(), PFD_GRP_TRIS, key);
    ASSERT_EQ(recs.size(), 2u);
    // Convex quad: (0, 1, 3) and (3, 1, 2) of A, B, C, D, colours along.
    EXPECT_EQ(v3(recs[0]->vertCoord[2].vec), (V3{0, 1, 0}));
    EXPECT_EQ(recs[0]->vertColor[2][0], 4.0f);
    EXPECT_EQ(v3(recs[1]->vertCoord[2].vec), (V3{1, 1, 0}));
    EXPECT_EQ(recs[1]->vertColor[2][0], 3.0f);
    EXPECT_EQ(g->vertCount, 5);
    EXPECT_EQ(v3(g->coordArray[2].vec), (V3{1, 0, 0}));
    EXPECT_EQ(v3(g->coordArray[3].vec), (V3{1, 1, 0}));
    EXPECT_EQ(g->colorArray[3][0], 3.0f);
}

TEST(GeoBldr, PolygonsWithFewDistinctVerticesAddNothingQuietly)
{
    Bldr b(pfdNewGeoBldr());
    pftest::NotifyCapture cap;
    Geom g = geom(PFGS_POLYS, {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}});
    pfdAddPoly(b.get(), g.get());
    EXPECT_EQ(pfdGetNumTris(b.get()), 0);
    // Bitwise equality: -0.0 is another vertex than 0.0.
    Geom h = geom(PFGS_POLYS, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-0.0f, 0, 0}});
    pfdAddPoly(b.get(), h.get());
    EXPECT_EQ(pfdGetNumTris(b.get()), 2);
    // Equal line ends and equal triangle corners are skipped silently.
    pfdTriRec line{}, tri{};
    line.vertCoord[0].set(1, 2, 3);
    line.vertCoord[1].set(1, 2, 3);
    pfdAddLine(b.get(), &line);
    tri.vertCoord[0].set(0, 0, 0);
    tri.vertCoord[1].set(1, 0, 0);
    tri.vertCoord[2].set(0, 0, 0);
    pfdAddTri(b.get(), &tri);
    EXPECT_EQ(b->recs[PFD_GRP_LINES].total, 0);
    EXPECT_EQ(pfdGetNumTris(b.get()), 2);
    EXPECT_EQ(cap.count(), 0u);
}

TEST(GeoBldr, RejectedInputIsReported)
{
    Bldr b(pfdNewGeoBldr());
    Geom two = geom(PFGS_POLYS, {{0, 0, 0}, {1, 0, 0}});
    Geom one = geom(PFGS_LINES, {{0, 0, 0}});
    Geom bad = geom(PFGS_POLYS, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    bad->normalBind = 7;
    pftest::NotifyCapture cap;
    pfdAddPoly(b.get(), nullptr);
    pfdAddPoly(b.get(), two.get());
    pfdAddIndexedPoly(b.get(), two.get());
    pfdAddLines(b.get(), one.get());
    pfdAddIndexedPoints(b.get(), nullptr);
    pfdAddPoint(b.get(), nullptr);
    pfdAddLine(b.get(), nullptr);
    pfdAddPoly(b.get(), bad.get());
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{
                               "pfdAddPoly() NULL polygon.",
                               "pfdAddPoly() Degenerate polygon has 2 vertices",
                               "pfdAddIndexedPoly() NULL polygon.", // no shared coordinates
                               "pfdAddLines() Degenerate line has 1 vertices",
                               "pfdAddIndexedPoints() NULL Points.",
                               "pfdAddPoint() NULL point.",
                               "pfdAddLine() NULL line.",
                               "pfdAddPoly() Bad binding (normal 7, color 0); primitive ignored.",
                           }));
    for (const auto &m : cap.messages())
        EXPECT_EQ(m.severity, PFNFY_WARN);
    EXPECT_EQ(pfdGetNumTris(b.get()), 0);
    // Quads and triangle strips are not the builder's.
    Geom quad = geom(PFGS_QUADS, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    pfdAddGeom(b.get(), quad.get(), 1);
    quad->primType = PFGS_TRISTRIPS;
    pfdAddGeom(b.get(), quad.get(), 1);
    EXPECT_EQ(pfdGetNumTris(b.get()), 0);
    EXPECT_EQ(cap.count(), 8u);
}

TEST(GeoBldr, LinesPairTheirVerticesAndPointsTakeEntryZero)
{
    Bldr b(pfdNewGeoBldr());
    Geom lines = geom(PFGS_LINES, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    pfdAddGeom(b.get(), lines.get(), 1);
    EXPECT_EQ(b->recs[PFD_GRP_LINES].total, 2);
    auto recs = listed(b.get(), PFD_GRP_LINES, 0);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0]->vertCoord[0][0] + recs[1]->vertCoord[0][0], 2.0f); // 0 and 2, the 4 left out

    Geom pts = geom(PFGS_POINTS, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    pts->colorBind = PFGS_PER_PRIM;
    pts->colorArray[0].set(1, 0, 0, 1);
    pts->colorArray[1].set(0, 1, 0, 1);
    pfdAddGeom(b.get(), pts.get(), 1);
    EXPECT_EQ(b->recs[PFD_GRP_POINTS].counts[pfdu::bucketKey(PFGS_OFF, PFGS_PER_PRIM, PFGS_OFF)], 0);
    recs = listed(b.get(), PFD_GRP_POINTS, pfdu::bucketKey(PFGS_OFF, PFGS_PER_VERTEX, PFGS_OFF));
    ASSERT_EQ(recs.size(), 3u);
    for (pfdTriRec *r : recs) {
        EXPECT_EQ(r->colorBind, PFGS_PER_VERTEX);
        EXPECT_EQ(r->vertColor[0][0], 1.0f);
    }
}

TEST(GeoBldr, ListsKeepTheirOrder)
{
    Bldr b(pfdNewGeoBldr());
    // Widths 1, 2, 1: the 2, then the second 1, then the first.
    for (float w : {1.0f, 2.0f, 1.0f}) {
        pfdTriRec p{};
        p.width = w;
        p.vertCoord[0].set(w, float(b->recs[PFD_GRP_POINTS].total), 0);
        pfdAddPoint(b.get(), &p);
    }
    auto pts = listed(b.get(), PFD_GRP_POINTS, 0);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0]->width, 2.0f);
    EXPECT_EQ(pts[1]->vertCoord[0][1], 2.0f);
    EXPECT_EQ(pts[2]->vertCoord[0][1], 0.0f);

    // Triangles T1, T2, T3, T4 of one key read T1, T4, T3, T2.
    for (int t = 1; t <= 4; t++) {
        pfdTriRec r{};
        r.vertCoord[0].set(float(t), 0, 0);
        r.vertCoord[1].set(float(t) + 1, 0, 0);
        r.vertCoord[2].set(float(t), 1, 0);
        pfdAddTri(b.get(), &r);
    }
    std::vector<float> order;
    for (pfdTriRec *r : listed(b.get(), PFD_GRP_TRIS, 0))
        order.push_back(r->vertCoord[0][0]);
    EXPECT_EQ(order, (std::vector<float>{1, 4, 3, 2}));
    EXPECT_EQ(pfdGetNumTris(b.get()), 4);
}

TEST(GeoBldr, StripChainsAreCheckedWhole)
{
    Bldr b(pfdNewGeoBldr());
    Geom s1 = geom(PFGS_LINESTRIPS, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    Geom s2 = geom(PFGS_LINESTRIPS, {{0, 1, 0}});
    s1->next = s2.get();
    {
        pftest::NotifyCapture cap;
        pfdAddGeom(b.get(), s1.get(), 2);
        EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfdAddLines() Degenerate line has 1 vertices"}));
    }
    EXPECT_EQ(b->strips[PFD_GRP_STRIPS].counts[0], 0);
    EXPECT_EQ(b->recs[PFD_GRP_LINES].total, 0);

    // A good chain: copies, counted by segments, the flat one apart.
    Geom s3 = geom(PFGS_FLAT_LINESTRIPS, {{0, 2, 0}, {1, 2, 0}, {2, 2, 0}, {3, 2, 0}});
    s1->next = s3.get();
    pfdAddLineStrips(b.get(), s1.get(), 2);
    EXPECT_EQ(b->recs[PFD_GRP_LINES].total, 5);
    ASSERT_EQ(b->strips[PFD_GRP_STRIPS].counts[0], 1);
    ASSERT_EQ(b->strips[PFD_GRP_FSTRIPS].counts[0], 1);
    pfdGeom *copy = b->strips[PFD_GRP_STRIPS].heads[0];
    EXPECT_NE(copy, s1.get());
    EXPECT_EQ(copy->vertCount, 3);
    EXPECT_EQ(copy->coordArray[2][0], 2.0f);
    // Strip copies still held go with the builder (the leak check of the
    // sanitizer build sees them otherwise).
}

// The pool: 127 usable records in the first chunk, then a chunk of 256,
// and back to the start after a build.
TEST(GeoBldr, RecordsComeFromAPoolReusedAfterEveryBuild)
{
    Bldr b(pfdNewGeoBldr());
    pfdGeoBldrMode(b.get(), PFD_MODE_MESH, 0);
    pfdTriRec p{};
    for (int i = 0; i < 128; i++) {
        p.vertCoord[0].set(float(i), 0, 0);
        pfdAddPoint(b.get(), &p);
    }
    ASSERT_EQ(pfGetNum(b->chunkList), 2);
    pfdTriRec *second = static_cast<pfdTriRec *>(pfGet(b->chunkList, 1));
    EXPECT_EQ(pfGetMallocSize(second), 256 * sizeof(pfdTriRec));
    EXPECT_EQ(b->cursor, second + 1);
    EXPECT_EQ(b->firstChunk[127].flags, PFD_POOL_SENTINEL);
    EXPECT_EQ(b->firstChunk[127].next, second);
    EXPECT_EQ(second[255].next, b->firstChunk);
    releaseAll(pfdBuildGSets(b.get()));

    EXPECT_EQ(b->cursor, b->firstChunk);
    Geom tri = geom(PFGS_POLYS, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    pfdAddGeom(b.get(), tri.get(), 1);
    EXPECT_EQ(b->recs[PFD_GRP_TRIS].heads[0], b->firstChunk);
    // Filling past both chunks walks into the kept second chunk.
    for (int i = 0; i < 200; i++)
        pfdAddPoint(b.get(), &p);
    EXPECT_EQ(pfGetNum(b->chunkList), 2);
    EXPECT_EQ(b->cursor, second + 74);
    releaseAll(pfdBuildGSets(b.get()));
}

TEST(GeoBldr, TriangleSetsSplitIntoWholeTriangles)
{
    Bldr b(pfdNewGeoBldr());
    Geom pentagon = geom(PFGS_POLYS, {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 2, 0}, {-1, 1, 0}});
    pfdAddGeom(b.get(), pentagon.get(), 1);
    Geom tris = geom(PFGS_TRIS, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 0}});
    tris->colorBind = PFGS_PER_PRIM;
    tris->colorArray[0].set(0, 0, 1, 1);
    pfdAddGeom(b.get(), tris.get(), 1);
    EXPECT_EQ(pfdGetNumTris(b.get()), 4);
    const auto recs = listed(b.get(), PFD_GRP_TRIS, pfdu::bucketKey(PFGS_OFF, PFGS_PER_PRIM, PFGS_OFF));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0]->vertColor[2][2], 1.0f);
}

// The caller's flag word says what happened: indexed, and concave.
TEST(GeoBldr, IndexedConcavePolygonsGiveIndexedTriangles)
{
    Bldr b(pfdNewGeoBldr());
    pfVec3 shared[6] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    Geom g(pfdNewGeom(6));
    g->primType = PFGS_POLYS;
    g->flags = PFD_GEOM_INDEXED;
    g->sharedCoords = shared;
    for (int i = 0; i < 6; i++)
        g->coordIndex[i] = static_cast<uint16_t>(i);
    pfdAddGeom(b.get(), g.get(), 1);
    EXPECT_EQ(g->flags, PFD_GEOM_INDEXED | PFD_GEOM_CONCAVE);
    EXPECT_EQ(b->sharedCoords, shared);
    const auto recs = listed(b.get(), PFD_GRP_ITRIS, 0);
    ASSERT_EQ(recs.size(), 4u);
    for (pfdTriRec *r : recs) {
        EXPECT_EQ(r->sharedCoords, shared);
        EXPECT_EQ(r->flags & PFD_GEOM_INDEXED, PFD_GEOM_INDEXED);
    }
    EXPECT_EQ(recs[0]->coordIndex[2], 2);
}

} // namespace

namespace {

// The triangles of every set a build made, the sets released.
std::vector<std::array<V3, 3>> builtTriangles(pfdGeoBldr *b)
{
    std::vector<std::array<V3, 3>> out;
    for (pfGeoSet *g : sets(pfdBuildGSets(b))) {
        for (const Tri &t : triangles(g))
            out.push_back(t.p);
        prDelete(g);
    }
    return out;
}

double polygonArea2(const std::vector<pfVec3> &v)
{
    double a = 0;
    for (size_t i = 0; i < v.size(); i++) {
        const pfVec3 &p = v[i], &q = v[(i + 1) % v.size()];
        a += double(p[0]) * q[1] - double(p[1]) * q[0];
    }
    return a;
}

// An outline may come back to a vertex it passed (round a hole's bridge,
// along a slit, where two parts touch): only a vertex repeating the one
// before it goes, and what remains covers the outline's area, once.
TEST(GeoBldr, SelfTouchingPolygonsKeepTheirArea)
{
    const struct {
        const char *name;
        std::vector<pfVec3> outline;
    } cases[] = {
        {"keyhole",
         {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}, {4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}, {4, 4, 0}}},
        {"slit", {{0, 0, 0}, {5, 0, 0}, {5, 6, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}},
        {"squares touching at a corner",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}, {1, 1, 0}, {0, 1, 0}}},
    };
    for (const auto &c : cases)
        for (int mesh = 0; mesh < 2; mesh++) {
            SCOPED_TRACE(std::string(c.name) + (mesh ? ", meshed" : ""));
            Bldr b(pfdNewGeoBldr());
            pfdGeoBldrMode(b.get(), PFD_MODE_MESH, mesh);
            Geom g = geom(PFGS_POLYS, c.outline);
            pftest::NotifyCapture cap;
            pfdAddGeom(b.get(), g.get(), 1);
            EXPECT_EQ(cap.count(), 0u);
            const Areas a = areas(builtTriangles(b.get()));
            const double want = polygonArea2(c.outline);
            EXPECT_EQ(a.sum, want);
            EXPECT_EQ(a.covered, want);
        }
}

// The triangles of area the triangulation cuts from an outline, as
// canonical corner triples.
std::vector<std::array<V3, 3>> triangulatedWithArea(const std::vector<pfVec3> &outline)
{
    Geom g = geom(PFGS_POLYS, outline);
    std::vector<pfdTriRec> chain(outline.size() - 2);
    for (size_t i = 0; i + 1 < chain.size(); i++)
        chain[i].next = &chain[i + 1];
    const int made = pfdTriangulatePoly(g.get(), chain.data());
    std::vector<std::array<V3, 3>> out;
    for (int i = 0; i < made; i++) {
        const pfdTriRec &r = chain[static_cast<size_t>(i)];
        const std::array<V3, 3> t = {v3(r.vertCoord[0].vec), v3(r.vertCoord[1].vec), v3(r.vertCoord[2].vec)};
        if (areas({t}).covered != 0)
            out.push_back(canonical(t));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// An outline that crosses itself has no area as a whole (its lobes turn
// opposite ways), yet it covers ground: the builder keeps what the
// triangulation cuts from it, direct or indexed, and drops only triangles
// of no area.
TEST(GeoBldr, CrossedPolygonsKeepTheirTriangles)
{
    const std::vector<pfVec3> bowtie = {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}};
    const auto want = triangulatedWithArea(bowtie);
    ASSERT_EQ(want.size(), 2u);
    for (int mesh = 0; mesh < 2; mesh++)
        for (int indexed = 0; indexed < 2; indexed++) {
            SCOPED_TRACE(std::string(indexed ? "indexed" : "direct") + (mesh ? ", meshed" : ""));
            Bldr b(pfdNewGeoBldr());
            pfdGeoBldrMode(b.get(), PFD_MODE_MESH, mesh);
            Geom g = geom(PFGS_POLYS, bowtie);
            std::vector<pfVec3> shared = bowtie;
            if (indexed) {
                g->flags = PFD_GEOM_INDEXED;
                g->sharedCoords = shared.data();
                for (int i = 0; i < g->vertCount; i++)
                    g->coordIndex[i] = static_cast<uint16_t>(i);
            }
            pftest::NotifyCapture cap;
            pfdAddGeom(b.get(), g.get(), 1);
            EXPECT_EQ(cap.count(), 0u);
            EXPECT_EQ(pfdGetNumTris(b.get()), static_cast<int>(want.size()));
            auto got = builtTriangles(b.get());
            // Two triangles of area 0.5, turning opposite ways.
            EXPECT_EQ(areas(got).covered, 2.0);
            EXPECT_EQ(areas(got).sum, 0.0);
            for (auto &t : got)
                t = canonical(t);
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want);
        }
}

// A coordinate that is no finite number never reaches a set: the polygon
// or triangle is refused, said so and counted. A polygon of no area gives
// nothing, quietly.
TEST(GeoBldr, NonFiniteCoordinatesAreRefused)
{
    Bldr b(pfdNewGeoBldr());
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Geom withNan = geom(PFGS_POLYS, {{0, 0, 0}, {1, 0, 0}, {1, nan, 0}, {0, 1, 0}});
    Geom withInf = geom(PFGS_POLYS, {{0, 0, 0}, {1, 0, -inf}, {1, 1, 0}});
    pfVec3 shared[3] = {{0, 0, 0}, {inf, 0, 0}, {0, 1, 0}};
    pfdTriRec tri{}, itri{};
    tri.vertCoord[0].set(0, 0, 0);
    tri.vertCoord[1].set(1, 0, 0);
    tri.vertCoord[2].set(nan, 1, 0);
    itri.sharedCoords = shared;
    itri.coordIndex[1] = 1;
    itri.coordIndex[2] = 2;
    Geom flat = geom(PFGS_POLYS, {{0, 0, 0}, {1, 1, 0}, {3, 3, 0}, {2, 2, 0}});
    pftest::NotifyCapture cap;
    pfdAddPoly(b.get(), withNan.get());
    withInf->flags = PFD_GEOM_INDEXED;
    withInf->sharedCoords = withInf->coordArray;
    for (int i = 0; i < 3; i++)
        withInf->coordIndex[i] = static_cast<uint16_t>(i);
    pfdAddGeom(b.get(), withInf.get(), 1);
    pfdAddTri(b.get(), &tri);
    pfdAddIndexedTri(b.get(), &itri);
    pfdAddPoly(b.get(), flat.get());
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{
                               "pfdAddPoly() Polygon with a coordinate that is not a finite number refused.",
                               "pfdAddIndexedPoly() Polygon with a coordinate that is not a finite number refused.",
                               "pfdAddTri() Triangle with a coordinate that is not a finite number refused.",
                               "pfdAddIndexedTri() Triangle with a coordinate that is not a finite number refused.",
                           }));
    EXPECT_EQ(b->refused, 4);
    EXPECT_EQ(pfdGetNumTris(b.get()), 0);
}

// A polygon of a hundred thousand corners: its corners are compared with
// their neighbours only, and rounding does not make it concave.
TEST(GeoBldr, LargePolygonsAreAddedWhole)
{
    Bldr b(pfdNewGeoBldr());
    const int n = 100000;
    std::vector<pfVec3> circle;
    for (int i = 0; i < n; i++) {
        const double a = 2 * M_PI * i / n;
        circle.emplace_back(float(1000 * std::cos(a)), float(1000 * std::sin(a)), 0.0f);
    }
    Geom g = geom(PFGS_POLYS, circle);
    pfdAddPoly(b.get(), g.get());
    EXPECT_EQ(pfdGetNumTris(b.get()), n - 2);
    EXPECT_EQ(g->flags & PFD_GEOM_CONCAVE, 0);
}

} // namespace

} // namespace test_geobldr
