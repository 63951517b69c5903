// Geoset construction: triangle sets with their policies, point, line and
// strip sets, and what they draw.
#include <gtest/gtest.h>

#include "dbtest.h"
#include "pfdu.h"
#include "pfutil.h"

#include <memory>

namespace test_buildgsets {

using namespace dbtest;

namespace {

// Lets unique_ptr free a builder through pfdDelGeoBldr, so a failing ASSERT that leaves a test
// early still releases it.
struct BldrDeleter {
    void operator()(pfdGeoBldr *b) const { pfdDelGeoBldr(b); }
};
using Bldr = std::unique_ptr<pfdGeoBldr, BldrDeleter>;

// Frees a geom through pfdDelGeom when its holder goes out of scope.
struct GeomDeleter {
    void operator()(pfdGeom *g) const { pfdDelGeom(g); }
};
using Geom = std::unique_ptr<pfdGeom, GeomDeleter>;

// Allocates a geom with room for the given corners, copies them into coordArray and sets the
// primitive type; any other field stays as pfdNewGeom left it.
Geom geom(int type, const std::vector<pfVec3> &corners)
{
    Geom g(pfdNewGeom(static_cast<int>(corners.size())));
    std::copy(corners.begin(), corners.end(), g->coordArray);
    // primType is held as a 16-bit field, so the int type is narrowed here.
    g->primType = static_cast<int16_t>(type);
    return g;
}

// Makes a builder with meshing on only when asked; the tests that mesh polygons or cut a concave
// outline pass true.
Bldr builder(bool mesh = false)
{
    Bldr b(pfdNewGeoBldr());
    pfdGeoBldrMode(b.get(), PFD_MODE_MESH, mesh);
    return b;
}

// The geosets of a build, deleted with the holder.
struct Built {
    // The geosets in the order the build returned them, read out of the pfList by dbtest::sets.
    std::vector<pfGeoSet *> sets;
    explicit Built(pfdGeoBldr *b) : sets(dbtest::sets(pfdBuildGSets(b))) {}
    // Deletes each geoset with prDelete, so a Built must outlive every pointer a test takes from
    // it.
    ~Built()
    {
        for (pfGeoSet *g : sets)
            prDelete(g);
    }
    size_t size() const { return sets.size(); }
    pfGeoSet *operator[](size_t i) const { return sets[i]; }
};

// Reads the first n entries of one attribute, following the index list when the set has one: entry
// i is a[idx[i]], otherwise a[i]. When the set has no list for attr the result is empty; n must
// not exceed the list's length.
template <class T> std::vector<T> list(pfGeoSet *g, int attr, size_t n)
{
    void *l = nullptr;
    uint16_t *idx = nullptr;
    pfGetGSetAttrLists(g, attr, &l, &idx);
    std::vector<T> v;
    const T *a = static_cast<const T *>(l);
    for (size_t i = 0; a && i < n; i++)
        v.push_back(a[idx ? idx[i] : i]);
    return v;
}

pfdTriRec tri(const pfVec3 &a, const pfVec3 &b, const pfVec3 &c)
{
    // Value-initialised so binds, widths and unused slots start at zero; only the three corners
    // are set.
    pfdTriRec r{};
    r.vertCoord[0] = a;
    r.vertCoord[1] = b;
    r.vertCoord[2] = c;
    return r;
}

// Sets the bind and copies n into every vertex slot, so whichever slot the bind reads holds n.
void setNormals(pfdTriRec &r, int bind, const pfVec3 &n)
{
    r.normalBind = bind;
    for (pfVec3 &v : r.vertNormal)
        v = n;
}

TEST(BuildGSets, AnEmptyBuilderGivesAnEmptyList)
{
    // No Built here: an empty build has no geosets to delete, yet it must still return a list
    // rather than null.
    Bldr b = builder();
    pfList *l = pfdBuildGSets(b.get());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(pfGetNum(l), 0);
}

TEST(BuildGSets, TrianglesAreCutAtTheLimitInListOrder)
{
    Bldr b = builder();
    // Triangle i spans x = i to i + 1, so its first corner's x names it: T1 has x 0 and T25000 has
    // x 24999.
    for (int i = 0; i < 25000; i++) {
        pfdTriRec t = tri({float(i), 0, 0}, {float(i) + 1, 0, 0}, {float(i), 1, 0});
        pfdAddTri(b.get(), &t);
    }
    Built out(b.get());
    // The default limit cuts 25000 triangles into 20000 and 5000.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(pfGetGSetNumPrims(out[0]), 20000);
    EXPECT_EQ(pfGetGSetNumPrims(out[1]), 5000);
    // The list reads T1, T25000, T24999, ...
    const auto c0 = list<pfVec3>(out[0], PFGS_COORD3, 6);
    EXPECT_EQ(c0[0][0], 0.0f);
    // Entry 3 is the first corner of the second triangle, T25000 with x 24999.
    EXPECT_EQ(c0[3][0], 24999.0f);
    // The first set takes T1 and then T25000 down to T5002, 20000 in all, so the second set starts
    // at T5001, x = 5000, and ends at T2.
    EXPECT_EQ(list<pfVec3>(out[1], PFGS_COORD3, 1)[0][0], 5000.0f);
    // Generated facet normals, one per triangle, facing the viewer.
    EXPECT_EQ(pfGetGSetAttrBind(out[0], PFGS_NORMAL3), PFGS_PER_PRIM);
    // Each triangle turns counterclockwise from (i,0) to (i+1,0) to (i,1): the edges (1,0,0) and
    // (0,1,0) have the cross product (0,0,1).
    EXPECT_EQ(v3(list<pfVec3>(out[0], PFGS_NORMAL3, 1)[0].vec), (V3{0, 0, 1}));
    // A build takes the triangles out of the builder, so the same builder can be filled and built
    // again.
    EXPECT_EQ(pfdGetNumTris(b.get()), 0);
    for (pfGeoSet *g : out.sets)
        EXPECT_EQ(pfGetArena(g), pfGetSharedArena());
}

// A non-positive limit still puts a triangle in every set.
TEST(BuildGSets, ALimitBelowOneMeansOne)
{
    Bldr b = builder();
    // A limit of 0 is read as 1, so three triangles make three sets.
    pfdGeoBldrMode(b.get(), PFD_MODE_GSET_LIMIT, 0);
    for (int i = 0; i < 3; i++) {
        pfdTriRec t = tri({float(i), 0, 0}, {float(i) + 1, 0, 0}, {float(i), 1, 0});
        pfdAddTri(b.get(), &t);
    }
    Built out(b.get());
    EXPECT_EQ(out.size(), 3u);
}

TEST(BuildGSets, UniformNormalsAndColoursMergeToOverall)
{
    const struct {
        float x;
        bool merged;
    } cases[] = {{1e-4f, true}, {2e-4f, false}};
    for (const auto &c : cases) {
        Bldr b = builder();
        pfdTriRec t1 = tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), t2 = tri({1, 0, 0}, {1, 1, 0}, {0, 1, 0});
        setNormals(t1, PFGS_PER_VERTEX, {0, 0, 1});
        setNormals(t2, PFGS_PER_VERTEX, {0, 0, 1});
        t2.vertNormal[1].set(c.x, 0, 1);
        for (pfdTriRec *t : {&t1, &t2}) {
            // With a per-primitive bind only vertColor[0] is set; both triangles get the same
            // grey, so the colour always merges to overall.
            t->colorBind = PFGS_PER_PRIM;
            t->vertColor[0].set(0.5f, 0.5f, 0.5f, 1);
            pfdAddTri(b.get(), t);
        }
        Built out(b.get());
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(pfGetGSetAttrBind(out[0], PFGS_NORMAL3), c.merged ? PFGS_OVERALL : PFGS_PER_VERTEX) << c.x;
        EXPECT_EQ(pfGetGSetAttrBind(out[0], PFGS_COLOR4), PFGS_OVERALL) << c.x;
        // Either way the first normal is (0,0,1): the one overall value, or vertex 0 of the first
        // triangle when it stays per vertex.
        EXPECT_EQ(v3(list<pfVec3>(out[0], PFGS_NORMAL3, 1)[0].vec), (V3{0, 0, 1}));
    }
}

// A merged list joining records of other overall values does not take
// theirs: a set has one overall normal, so the records stay apart.
TEST(BuildGSets, MergedTrianglesKeepTheirOwnOverallValues)
{
    Bldr b = builder();
    pfdTriRec side = tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // An overall normal pointing away from the counterclockwise winding, which would face up.
    setNormals(side, PFGS_OVERALL, {0, 0, -1});
    pfdAddTri(b.get(), &side);
    pfdTriRec up = tri({2, 0, 0}, {3, 0, 0}, {2, 1, 0});
    setNormals(up, PFGS_PER_VERTEX, {0, 0, 1});
    pfdAddTri(b.get(), &up);
    // Two overall colours in one key, added directly.
    pfdTriRec red = tri({4, 0, 0}, {5, 0, 0}, {4, 1, 0}), green = tri({6, 0, 0}, {7, 0, 0}, {6, 1, 0});
    red.colorBind = green.colorBind = PFGS_OVERALL;
    red.vertColor[0].set(1, 0, 0, 1);
    green.vertColor[0].set(0, 1, 0, 1);
    pfdAddTri(b.get(), &red);
    pfdAddTri(b.get(), &green);
    // Facing is set to keep, so side reaches its set with its normal at -1 as given.
    pfdGeoBldrMode(b.get(), PFD_MODE_FACING, PFD_FACING_KEEP);
    Built out(b.get());
    ASSERT_EQ(out.size(), 4u);
    for (pfGeoSet *g : out.sets) {
        ASSERT_EQ(pfGetGSetNumPrims(g), 1);
        // Each set holds one triangle, named by its first corner: x 0 is side, 2 up, 4 red and 6
        // green.
        const float x = list<pfVec3>(g, PFGS_COORD3, 1)[0][0];
        if (x < 4) {
            EXPECT_EQ(pfGetGSetAttrBind(g, PFGS_NORMAL3), PFGS_OVERALL);
            EXPECT_EQ(list<pfVec3>(g, PFGS_NORMAL3, 1)[0][2], x == 0 ? -1.0f : 1.0f);
        } else {
            EXPECT_EQ(list<pfVec4>(g, PFGS_COLOR4, 1)[0][0], x == 4 ? 1.0f : 0.0f);
        }
    }
}

TEST(BuildGSets, ColourPolicies)
{
    Bldr b = builder();
    pfdGeoBldrMode(b.get(), PFD_MODE_GEN_COLOR, PFD_GEN_MISSING);
    // A limit of 1 gives each generated-colour triangle its own set, and so its own overall
    // colour.
    pfdGeoBldrMode(b.get(), PFD_MODE_GSET_LIMIT, 1);
    for (int i = 0; i < 2; i++) {
        pfdTriRec t = tri({float(i), 0, 0}, {float(i) + 1, 0, 0}, {float(i), 1, 0});
        pfdAddTri(b.get(), &t);
    }
    pfdTriRec coloured = tri({5, 0, 0}, {6, 0, 0}, {5, 1, 0});
    coloured.colorBind = PFGS_PER_VERTEX;
    for (int k = 0; k < 3; k++)
        coloured.vertColor[k].set(0, 0, float(k) / 2, 1);
    pfdAddTri(b.get(), &coloured);
    // Seeds the random generator so the colours made during the build can be drawn again at the
    // same seed.
    pfuRandomize(9);
    Built out(b.get());
    ASSERT_EQ(out.size(), 3u);
    // Keys from 31 down: the per-vertex colours come first.
    EXPECT_EQ(pfGetGSetAttrBind(out[0], PFGS_COLOR4), PFGS_PER_VERTEX);
    EXPECT_EQ(list<pfVec4>(out[0], PFGS_COLOR4, 3)[2][2], 1.0f);
    // Reseeding with 9 and drawing two colours with the arguments 0.5 and 1.0 must give the
    // overall colours of out[1] and out[2] in that order.
    pfuRandomize(9);
    for (size_t i = 1; i < 3; i++) {
        pfVec4 want;
        pfuRandomColor(&want, 0.5f, 1.0f);
        ASSERT_EQ(pfGetGSetAttrBind(out[i], PFGS_COLOR4), PFGS_OVERALL);
        const pfVec4 got = list<pfVec4>(out[i], PFGS_COLOR4, 1)[0];
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(got[k], want[k]);
    }

    // The builder is empty after the build above, so only the re-added per-vertex triangle is
    // built; under drop its colours are removed and the bind is off.
    pfdGeoBldrMode(b.get(), PFD_MODE_GEN_COLOR, PFD_GEN_DROP);
    pfdAddTri(b.get(), &coloured);
    Built dropped(b.get());
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(pfGetGSetAttrBind(dropped[0], PFGS_COLOR4), PFGS_OFF);
}

TEST(BuildGSets, TexgenIsNotDoneAndSaysSoOnce)
{
    Bldr b = builder();
    // Texture coordinates are asked to be generated; the build leaves them off and prints a
    // message.
    pfdGeoBldrMode(b.get(), PFD_MODE_GEN_TEX, PFD_GEN_ALWAYS);
    pfdTriRec t = tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    t.texBind = PFGS_PER_VERTEX;
    // One builder over two builds: the message is expected in the first round only.
    for (int round = 0; round < 2; round++) {
        pftest::NotifyCapture cap;
        pfdAddTri(b.get(), &t);
        Built out(b.get());
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(pfGetGSetAttrBind(out[0], PFGS_TEXCOORD2), PFGS_OFF);
        EXPECT_EQ(cap.contains("makeGSets: geobuilder texgen not yet implemented"), round == 0);
    }
}

TEST(BuildGSets, FacingVerticesTurnsClockwiseTriangles)
{
    Bldr b = builder();
    // Winding (0,0)→(0,1)→(1,0) gives the cross product (0,0,-1), against the +z normal.
    pfdTriRec t = tri({0, 0, 0}, {0, 1, 0}, {1, 0, 0}); // clockwise from +z
    setNormals(t, PFGS_PER_PRIM, {0, 0, 1});
    t.colorBind = PFGS_PER_VERTEX;
    for (int k = 0; k < 3; k++)
        t.vertColor[k].set(float(k), 0, 0, 1);
    pfdAddTri(b.get(), &t);
    pfdTriRec keep = tri({5, 0, 0}, {6, 0, 0}, {5, 1, 0});
    setNormals(keep, PFGS_PER_PRIM, {0, 0, 1});
    keep.colorBind = PFGS_PER_VERTEX;
    pfdAddTri(b.get(), &keep);
    // With merging off the per-vertex colours stay per vertex, so their order can be read back.
    pfdGeoBldrMode(b.get(), PFD_MODE_MERGE_ATTR, 0);
    Built out(b.get());
    ASSERT_EQ(out.size(), 1u);
    const auto c = list<pfVec3>(out[0], PFGS_COORD3, 6);
    // Swapping the first and last corners turns the triangle: (0,0,0),(0,1,0),(1,0,0) becomes
    // (1,0,0),(0,1,0),(0,0,0), and the colours move with them, 2 first and 0 last.
    EXPECT_EQ(v3(c[0].vec), (V3{1, 0, 0}));
    EXPECT_EQ(v3(c[2].vec), (V3{0, 0, 0}));
    // The counterclockwise keep triangle follows untouched, its first corner still (5,0,0).
    EXPECT_EQ(v3(c[3].vec), (V3{5, 0, 0}));
    const auto col = list<pfVec4>(out[0], PFGS_COLOR4, 3);
    EXPECT_EQ(col[0][0], 2.0f);
    EXPECT_EQ(col[2][0], 0.0f);
    // The corners are turned, not the normal, which stays at +z.
    EXPECT_EQ(list<pfVec3>(out[0], PFGS_NORMAL3, 1)[0][2], 1.0f);
}

TEST(BuildGSets, FacingNormalsLeavesIndexedNormalsAndSaysSoOnce)
{
    pfVec3 coords[3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}; // clockwise
    pfVec3 normals[1] = {{0, 0, 1}};
    for (int round = 0; round < 2; round++) {
        // A fresh builder each round, yet the message is still expected only once.
        Bldr b = builder();
        pfdGeoBldrMode(b.get(), PFD_MODE_FACING, PFD_FACING_NORMALS);
        pfdTriRec t{};
        // The record indexes the caller's own arrays; turning the normal would mean writing into
        // them.
        t.sharedCoords = coords;
        t.sharedNormals = normals;
        t.normalBind = PFGS_PER_PRIM;
        for (int k = 0; k < 3; k++)
            t.coordIndex[k] = static_cast<uint16_t>(k);
        pftest::NotifyCapture cap;
        pfdAddIndexedTri(b.get(), &t);
        pfdGeoBldrMode(b.get(), PFD_MODE_MERGE_ATTR, 0);
        Built out(b.get());
        ASSERT_EQ(out.size(), 1u);
        void *l;
        uint16_t *ci, *ni;
        pfGetGSetAttrLists(out[0], PFGS_COORD3, &l, &ci);
        // The set points straight at the caller's coordinates with the indices unchanged, and the
        // caller's normal keeps its +z.
        EXPECT_EQ(l, coords);
        ASSERT_NE(ci, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(ci, ci + 3), (std::vector<uint16_t>{0, 1, 2}));
        pfGetGSetAttrLists(out[0], PFGS_NORMAL3, &l, &ni);
        EXPECT_EQ(l, normals);
        EXPECT_EQ(normals[0][2], 1.0f);
        EXPECT_EQ(cap.contains("makeGSets: it's too risky to modify indexed normals"), round == 0);
    }
}

TEST(BuildGSets, MeshedSetsReplaceTheirTriangles)
{
    // Meshing is on, so the square becomes a single quad instead of two triangles.
    Bldr b = builder(true);
    Geom square = geom(PFGS_POLYS, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    pfdAddGeom(b.get(), square.get(), 1);
    Built out(b.get());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(pfGetGSetPrimType(out[0]), PFGS_QUADS);
    EXPECT_EQ(pfGetGSetNumPrims(out[0]), 1);
}

// ------------------------------------------------- points, lines and strips

TEST(BuildGSets, PointsAreCutIntoRunsOfOneSize)
{
    Bldr b = builder();
    // Two points of size 3, then one of size 1: consecutive points of one size share a set, making
    // two sets. Each point's x equals its size.
    for (float size : {3.0f, 3.0f, 1.0f}) {
        pfdTriRec p{};
        p.width = size;
        p.vertCoord[0].set(size, 0, 0);
        pfdAddPoint(b.get(), &p);
    }
    Built out(b.get());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(pfGetGSetPrimType(out[0]), PFGS_POINTS);
    EXPECT_EQ(pfGetGSetNumPrims(out[0]), 2);
    EXPECT_EQ(pfGetGSetPntSize(out[0]), 3.0f);
    EXPECT_EQ(pfGetGSetNumPrims(out[1]), 1);
    EXPECT_EQ(pfGetGSetPntSize(out[1]), 1.0f);
}

// One case of the table below: the widths of single lines and of 3-vertex strips to add, and the
// sets expected in output order.
struct LinesCase {
    const char *name;
    std::vector<float> lineWidths, stripWidths;
    // type, width, lengths (empty for LINES: the line count)
    struct Set {
        int type;
        float width;
        std::vector<int> lengths;
    };
    std::vector<Set> sets;
};

TEST(BuildGSets, LinesAndStripsOfOneWidthShareASet)
{
    const LinesCase cases[] = {
        {"width 2 both", {2}, {2}, {{PFGS_LINESTRIPS, 2, {2, 3}}}},
        {"wider lines", {3}, {1}, {{PFGS_LINES, 3, {}}, {PFGS_LINESTRIPS, 1, {3}}}},
        {"strips either side", {1}, {3, 1}, {{PFGS_LINESTRIPS, 3, {3}}, {PFGS_LINESTRIPS, 1, {2, 3}}}},
    };
    for (const auto &c : cases) {
        Bldr b = builder();
        for (float w : c.lineWidths) {
            pfdTriRec l{};
            l.width = w;
            // The line runs from the origin, vertCoord[0] being zero, to (1,0,0).
            l.vertCoord[1].set(1, 0, 0);
            pfdAddLine(b.get(), &l);
        }
        // Holds each strip geom until the end of the case, when the vector deletes them.
        std::vector<Geom> strips;
        for (float w : c.stripWidths) {
            strips.push_back(geom(PFGS_LINESTRIPS, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}));
            strips.back()->width = w;
            pfdAddLineStrips(b.get(), strips.back().get(), 1);
        }
        Built out(b.get());
        ASSERT_EQ(out.size(), c.sets.size()) << c.name;
        for (size_t i = 0; i < out.size(); i++) {
            EXPECT_EQ(pfGetGSetPrimType(out[i]), c.sets[i].type) << c.name;
            EXPECT_EQ(pfGetGSetLineWidth(out[i]), c.sets[i].width) << c.name;
            if (c.sets[i].type == PFGS_LINESTRIPS) {
                // Lengths are checked for strip sets only; a LINES set has none.
                EXPECT_EQ(std::vector<int>(pfGetGSetPrimLengths(out[i]),
                                           pfGetGSetPrimLengths(out[i]) + pfGetGSetNumPrims(out[i])),
                          c.sets[i].lengths)
                    << c.name;
            }
        }
    }
}

TEST(BuildGSets, FlatStripsCarryAColourPerSegment)
{
    Bldr b = builder();
    // Both strips have four vertices; the flat one has three segments.
    Geom flat = geom(PFGS_FLAT_LINESTRIPS, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    Geom plain = geom(PFGS_LINESTRIPS, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}});
    for (pfdGeom *g : {flat.get(), plain.get()}) {
        g->colorBind = PFGS_PER_VERTEX;
        for (int i = 0; i < 4; i++)
            g->colorArray[i].set(float(i), 0, 0, 1);
        pfdAddLineStrips(b.get(), g, 1);
    }
    Built out(b.get());
    ASSERT_EQ(out.size(), 2u);
    // The plain strip comes first in the output and the flat one second.
    EXPECT_EQ(pfGetGSetPrimType(out[0]), PFGS_LINESTRIPS);
    EXPECT_EQ(pfGetGSetPrimType(out[1]), PFGS_FLAT_LINESTRIPS);
    void *l;
    uint16_t *idx;
    pfGetGSetAttrLists(out[0], PFGS_COLOR4, &l, &idx);
    // pfGetMallocSize measures the list itself: four colours for the plain strip, one per vertex.
    EXPECT_EQ(pfGetMallocSize(l), 4 * sizeof(pfVec4));
    pfGetGSetAttrLists(out[1], PFGS_COLOR4, &l, &idx);
    EXPECT_EQ(pfGetMallocSize(l), 3 * sizeof(pfVec4));
    // Three colours for the flat strip; entry 2 holding 2 shows the segments take vertex colours
    // 0, 1 and 2 and drop the last vertex's 3.
    EXPECT_EQ(static_cast<pfVec4 *>(l)[2][0], 2.0f);
}

TEST(BuildGSets, IndexedLinesIndexTheCallersArrays)
{
    pfVec3 coords[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    pfVec4 colors[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    Bldr b = builder();
    Geom lines(pfdNewGeom(4));
    lines->primType = PFGS_LINES;
    lines->flags = PFD_GEOM_INDEXED;
    lines->width = 2.5f;
    lines->sharedCoords = coords;
    lines->sharedColors = colors;
    lines->colorBind = PFGS_OVERALL;
    // The overall colour is entry 2 of the caller's array, the blue one.
    lines->colorIndex[0] = 2;
    for (int i = 0; i < 4; i++)
        lines->coordIndex[i] = static_cast<uint16_t>(3 - i);
    pfdAddGeom(b.get(), lines.get(), 1);
    // Only triangles in another key: no point or line set from there.
    pfdTriRec t = tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    pfdAddTri(b.get(), &t);
    Built out(b.get());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(pfGetGSetPrimType(out[0]), PFGS_LINES);
    EXPECT_EQ(pfGetGSetLineWidth(out[0]), 2.5f);
    void *l;
    uint16_t *idx;
    pfGetGSetAttrLists(out[0], PFGS_COLOR4, &l, &idx);
    // The line set uses the caller's arrays and keeps index 2 for its colour.
    EXPECT_EQ(l, colors);
    ASSERT_NE(idx, nullptr);
    EXPECT_EQ(idx[0], 2);
    pfGetGSetAttrLists(out[0], PFGS_COORD3, &l, &idx);
    EXPECT_EQ(l, coords);
    EXPECT_EQ(pfGetGSetPrimType(out[1]), PFGS_TRIS);
}

// -------------------------------------------------------------- drawing

class BuildDraw : public GL {};

// An L-shaped (concave) polygon drawn additively: every pixel of its area
// is covered exactly once.
TEST_F(BuildDraw, ConcavePolygonsCoverTheirAreaOnce)
{
    Bldr b = builder(true);
    // An L: a 32 by 32 square without its upper right 16 by 16 quarter, 768 pixels in all.
    Geom ell = geom(PFGS_POLYS, {{0, 0, 0}, {32, 0, 0}, {32, 16, 0}, {16, 16, 0}, {16, 32, 0}, {0, 32, 0}});
    ell->colorBind = PFGS_OVERALL;
    ell->colorArray[0].set(0.25f, 0.25f, 0.25f, 1);
    pfdAddGeom(b.get(), ell.get(), 1);
    Built out(b.get());
    ASSERT_EQ(out.size(), 1u);
    glEnable(GL_BLEND);
    // Additive blending: a pixel drawn twice would read 128, not 64.
    glBlendFunc(GL_ONE, GL_ONE);
    glTranslatef(8, 8, 0);
    draw(out[0]);
    glDisable(GL_BLEND);
    const std::vector<uint8_t> f = frame();
    int lit = 0;
    // Steps over the red channel of each RGB pixel; 0.25 of 255 is 63.75, which reads back as 64.
    for (size_t i = 0; i < f.size(); i += 3)
        if (f[i]) {
            lit++;
            ASSERT_EQ(f[i], 64) << "pixel " << i / 3 << " covered more than once";
        }
    // 3 × 16 × 16 = 768, the L's area.
    EXPECT_EQ(lit, 3 * 16 * 16);
    // After the move by 8 the cut-out quarter covers x and y 24 to 40, so (32,32) stays dark,
    // while (16,32) lies in the left arm.
    EXPECT_EQ(pixel(8 + 24, 8 + 24)[0], 0);
    EXPECT_EQ(pixel(8 + 8, 8 + 24)[0], 64);
}

// Indexed polygons over two different arrays: each set indexes one of
// them (the list alternates, so three sets), and each draws its own.
TEST_F(BuildDraw, IndexedPolygonsOverDifferentArraysDrawTheirOwn)
{
    pfVec3 left[4] = {{4, 4, 0}, {28, 4, 0}, {28, 28, 0}, {4, 28, 0}};
    pfVec3 right[4] = {{36, 36, 0}, {60, 36, 0}, {60, 60, 0}, {36, 60, 0}};
    pfVec4 red[1] = {{1, 0, 0, 1}}, green[1] = {{0, 1, 0, 1}};
    Bldr b = builder();
    for (int side = 0; side < 2; side++) {
        Geom g(pfdNewGeom(4));
        g->primType = PFGS_POLYS;
        g->flags = PFD_GEOM_INDEXED;
        g->sharedCoords = side ? right : left;
        g->sharedColors = side ? green : red;
        g->colorBind = PFGS_OVERALL;
        for (int i = 0; i < 4; i++)
            g->coordIndex[i] = static_cast<uint16_t>(i);
        pfdAddGeom(b.get(), g.get(), 1);
    }
    Built out(b.get());
    // Each set must index one caller array or the other, never a copy.
    ASSERT_EQ(out.size(), 3u);
    for (pfGeoSet *g : out.sets) {
        void *l;
        uint16_t *idx;
        pfGetGSetAttrLists(g, PFGS_COORD3, &l, &idx);
        pfVec3 *coords = static_cast<pfVec3 *>(l);
        EXPECT_TRUE(coords == left || coords == right);
        draw(g);
    }
    EXPECT_EQ(pixel(16, 16), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(48, 48), (std::array<int, 3>{0, 255, 0}));
    // (48,16) lies outside both squares.
    EXPECT_EQ(pixel(48, 16), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(BuildDraw, PointsAndLinesDrawAtTheirSizes)
{
    Bldr b = builder();
    pfdTriRec p{};
    p.width = 3;
    p.colorBind = PFGS_OVERALL;
    p.vertColor[0].set(0, 1, 0, 1);
    // A size-3 point centred at (10.5,10.5) covers pixels 9 to 11 each way, so 13 stays dark.
    p.vertCoord[0].set(10.5f, 10.5f, 0);
    pfdAddPoint(b.get(), &p);
    // The first segment runs along y 40.5 and the second up x 50.5, so (35,40) and (50,50) are lit
    // and (35,42) is not.
    Geom strip = geom(PFGS_LINESTRIPS, {{20.5f, 40.5f, 0}, {50.5f, 40.5f, 0}, {50.5f, 60.5f, 0}});
    strip->width = 1;
    strip->colorBind = PFGS_PER_VERTEX;
    for (int i = 0; i < 3; i++)
        strip->colorArray[i].set(1, 0, 0, 1);
    pfdAddLineStrips(b.get(), strip.get(), 1);
    Built out(b.get());
    ASSERT_EQ(out.size(), 2u);
    for (pfGeoSet *g : out.sets)
        draw(g);
    EXPECT_EQ(pixel(9, 9), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(pixel(11, 11), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(pixel(13, 13), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(pixel(35, 40), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(50, 50), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(35, 42), (std::array<int, 3>{0, 0, 0}));
}

} // namespace

} // namespace test_buildgsets
