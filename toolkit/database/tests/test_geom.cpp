// Primitive records: creation, resizing, reversal, orientation, and the
// debugging print of a geoset.
#include <gtest/gtest.h>

#include "dbtest.h"
#include "pfdu.h"

using namespace dbtest;

namespace {

// A polygon record with the given corners (direct).
pfdGeom *polygon(const std::vector<pfVec3> &corners)
{
    // Fills coordArray with the given corners and marks the record as polygons. The bindings and
    // flags stay as pfdNewGeom left them, which is zero according to the creation test.
    pfdGeom *g = pfdNewGeom(static_cast<int>(corners.size()));
    std::copy(corners.begin(), corners.end(), g->coordArray);
    g->primType = PFGS_POLYS;
    return g;
}

TEST(Geom, NewRecordsHaveRoomAndZeroedArrays)
{
    // Zero and negative counts both give records with room for 256 vertices.
    for (int n : {0, -5}) {
        pfdGeom *g = pfdNewGeom(n);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->vertCount, 256);
        EXPECT_EQ(pfGetMallocSize(g->coordArray), 256 * sizeof(pfVec3));
        EXPECT_EQ(pfGetMallocSize(g->colorArray), 256 * sizeof(pfVec4));
        EXPECT_EQ(pfGetMallocSize(g->texIndex), 256 * sizeof(uint16_t));
        // The last alpha is 0.0, so the colour array starts out zeroed all the way to its end.
        EXPECT_EQ(g->colorArray[255][3], 0.0f);
        EXPECT_EQ(g->flags | g->normalBind | g->colorBind | g->texBind, 0);
        EXPECT_EQ(g->sharedCoords, nullptr);
        pfdDelGeom(g);
    }
    // A null record is accepted without a crash.
    pfdDelGeom(nullptr);
}

TEST(Geom, ResizingKeepsTheLeadingEntries)
{
    pfdGeom *g = pfdNewGeom(8);
    for (int i = 0; i < 8; i++) {
        g->coordArray[i].set(float(i), 0, 0);
        g->coordIndex[i] = static_cast<uint16_t>(i);
    }
    pfVec3 *same = g->coordArray;
    // Resizing to the current count keeps the same array block.
    pfdResizeGeom(g, 8);
    EXPECT_EQ(g->coordArray, same);
    // Shrinking to 3 reallocates the arrays to 3 entries each and keeps the first three
    // coordinates and indices.
    pfdResizeGeom(g, 3);
    EXPECT_EQ(g->vertCount, 3);
    EXPECT_EQ(pfGetMallocSize(g->normalArray), 3 * sizeof(pfVec3));
    EXPECT_EQ(g->coordArray[2][0], 2.0f);
    EXPECT_EQ(g->coordIndex[2], 2);
    // A count of 0 goes back to 256 entries, as in pfdNewGeom, and keeps the leading entries.
    pfdResizeGeom(g, 0);
    EXPECT_EQ(g->vertCount, 256);
    EXPECT_EQ(g->coordArray[1][0], 1.0f);
    pfdResizeGeom(nullptr, 4);
    pfdDelGeom(g);
}

TEST(Geom, ReversingSwapsEndsAndKeepsTheMiddle)
{
    pfdGeom *g = polygon({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    g->colorBind = PFGS_OVERALL;
    g->colorArray[0].set(1, 0, 0, 1);
    g->normalBind = PFGS_PER_VERTEX;
    for (int i = 0; i < 5; i++)
        g->normalArray[i].set(0, 0, float(i));
    // Polygons return 1. The coordinates and the per-vertex normals turn round together, so
    // position i holds 4 - i. The overall colour in entry 0 and the zero in entry 1 stay put.
    EXPECT_EQ(pfdReverseGeom(g), 1);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(g->coordArray[i][0], float(4 - i));
        EXPECT_EQ(g->normalArray[i][2], float(4 - i));
    }
    EXPECT_EQ(g->colorArray[0][0], 1.0f);
    EXPECT_EQ(g->colorArray[1][0], 0.0f);

    g->primType = PFGS_LINESTRIPS;
    // Line strips return 0 and keep their order: entry 0 still holds the 4 from the reversal
    // above.
    EXPECT_EQ(pfdReverseGeom(g), 0);
    EXPECT_EQ(g->coordArray[0][0], 4.0f);
    EXPECT_EQ(pfdReverseGeom(nullptr), 0);
    pfdDelGeom(g);
}

// An indexed record is drawn through its indices, so those turn round.
TEST(Geom, ReversingAnIndexedRecordReversesItsIndexLists)
{
    pfVec3 shared[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    pfdGeom *g = pfdNewGeom(4);
    g->primType = PFGS_POLYS;
    g->flags = PFD_GEOM_INDEXED;
    g->sharedCoords = shared;
    g->colorBind = PFGS_PER_VERTEX;
    g->normalBind = PFGS_OVERALL;
    for (int i = 0; i < 4; i++) {
        g->coordIndex[i] = static_cast<uint16_t>(i);
        g->colorIndex[i] = static_cast<uint16_t>(10 + i);
    }
    g->normalIndex[0] = 7;
    g->normalIndex[3] = 9;
    EXPECT_EQ(pfdReverseGeom(g), 1);
    // The coordinate indices and the per-vertex colour indices reverse. The overall normal index
    // stays 7 and is not swapped with entry 3's 9, and the shared coordinates are not touched.
    EXPECT_EQ(std::vector<uint16_t>(g->coordIndex, g->coordIndex + 4), (std::vector<uint16_t>{3, 2, 1, 0}));
    EXPECT_EQ(std::vector<uint16_t>(g->colorIndex, g->colorIndex + 4), (std::vector<uint16_t>{13, 12, 11, 10}));
    EXPECT_EQ(g->normalIndex[0], 7);
    EXPECT_EQ(shared[0][0], 0.0f);
    pfdDelGeom(g);
}

TEST(Geom, OrientingFollowsTheNormals)
{
    // Counter-clockwise seen from +z: Newell's normal points along +z.
    const std::vector<pfVec3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    {
        // The overall normal -z points against the +z Newell normal. Mode 1 negates the normal and
        // leaves the vertex order; a second call finds them in agreement and returns 0.
        pfdGeom *g = polygon(square);
        g->normalBind = PFGS_OVERALL;
        g->normalArray[0].set(0, 0, -1);
        EXPECT_EQ(pfdOrientGeom(g, 1), 1);
        EXPECT_EQ(v3(g->normalArray[0].vec), (V3{0, 0, 1}));
        EXPECT_EQ(g->coordArray[1][0], 1.0f);
        EXPECT_EQ(pfdOrientGeom(g, 1), 0);
        pfdDelGeom(g);
    }
    {
        pfdGeom *g = polygon(square);
        g->normalBind = PFGS_PER_PRIM;
        g->normalArray[0].set(0, 0, -1);
        // Mode 2 reverses the vertices instead. The first corner becomes the square's last one,
        // (0, 1, 0), and the normal stays -z.
        EXPECT_EQ(pfdOrientGeom(g, 2), 1);
        EXPECT_EQ(v3(g->coordArray[0].vec), (V3{0, 1, 0}));
        EXPECT_EQ(v3(g->normalArray[0].vec), (V3{0, 0, -1}));
        pfdDelGeom(g);
    }
    {
        pfdGeom *g = polygon(square);
        g->normalBind = PFGS_PER_VERTEX;
        for (int i = 0; i < 4; i++)
            g->normalArray[i].set(0, 0, i == 0 ? 1.0f : -1.0f); // sums to -2
        // Per-vertex normals are judged by their sum, -2 here, not by the first one alone. Mode 1
        // then negates every normal: entry 0 becomes -1 and entry 3 becomes 1.
        EXPECT_EQ(pfdOrientGeom(g, 1), 1);
        EXPECT_EQ(g->normalArray[0][2], -1.0f);
        EXPECT_EQ(g->normalArray[3][2], 1.0f);
        pfdDelGeom(g);
    }
    const struct {
        int normalBind;
        pfVec3 normal;
        int mode, type;
    } unchanged[] = {
        {PFGS_OVERALL, {1, 0, 0}, 1, PFGS_POLYS},  // perpendicular: dot exactly 0
        {PFGS_OFF, {0, 0, -1}, 1, PFGS_POLYS},     // no normals
        {PFGS_OVERALL, {0, 0, -1}, 3, PFGS_POLYS}, // no such mode
        {PFGS_OVERALL, {0, 0, -1}, 1, PFGS_TRISTRIPS},
    };
    // Each of these cases returns 0 and leaves both the normal and the vertex order unchanged.
    for (const auto &c : unchanged) {
        pfdGeom *g = polygon(square);
        g->primType = static_cast<int16_t>(c.type);
        g->normalBind = c.normalBind;
        g->normalArray[0] = c.normal;
        EXPECT_EQ(pfdOrientGeom(g, c.mode), 0);
        EXPECT_EQ(v3(g->normalArray[0].vec), v3(c.normal.vec));
        EXPECT_EQ(g->coordArray[1][0], 1.0f);
        pfdDelGeom(g);
    }
}

// Indexed records are judged by the coordinates and normals their indices
// name, not by the unused direct arrays.
TEST(Geom, OrientingAnIndexedRecordReadsThroughItsIndices)
{
    pfVec3 coords[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    pfVec3 normals[2] = {{0, 0, 1}, {0, 0, -1}};
    pfdGeom *g = pfdNewGeom(4);
    g->primType = PFGS_POLYS;
    g->flags = PFD_GEOM_INDEXED;
    g->sharedCoords = coords;
    g->sharedNormals = normals;
    g->normalBind = PFGS_OVERALL;
    for (int i = 0; i < 4; i++)
        g->coordIndex[i] = static_cast<uint16_t>(3 - i); // clockwise
    g->normalIndex[0] = 0;
    // Mode 2 reverses the index list to 0, 1, 2, 3.
    EXPECT_EQ(pfdOrientGeom(g, 2), 1);
    EXPECT_EQ(std::vector<uint16_t>(g->coordIndex, g->coordIndex + 4), (std::vector<uint16_t>{0, 1, 2, 3}));
    g->normalIndex[0] = 1;
    // With normal 1 (-z) and indices that now run counter-clockwise, the list turns back to 3, 2,
    // 1, 0, which makes index 1 equal 2.
    EXPECT_EQ(pfdOrientGeom(g, 2), 1);
    EXPECT_EQ(g->coordIndex[1], 2);
    // The caller's shared normals are never negated.
    g->normalIndex[0] = 0;
    // The indices run clockwise again and disagree with normal 0. Mode 1 would have to negate the
    // shared normal, so it returns 0 and changes nothing.
    EXPECT_EQ(pfdOrientGeom(g, 1), 0);
    EXPECT_EQ(v3(normals[0].vec), (V3{0, 0, 1}));
    pfdDelGeom(g);
}

TEST(PrintGSet, PrintsTheSetsSummaryAndLineStripVertices)
{
    pfGeoSet *g = trisSet({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    std::vector<pfVec4> col = {{1, 0.5f, 0.25f, 1}};
    pfGSetAttr(g, PFGS_COLOR4, PFGS_OVERALL, heapList(col), nullptr);
    {
        pftest::NotifyCapture cap;
        pfdPrintGSet(g);
        EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfdOutputGSet", "  numPrims 1", "  primTypes 3",
                                                         "  linewidth 0.000000", "color 1.000000 0.500000 0.250000 1.000000",
                                                         "color bind 1", "tex bind 0"}));
        for (const auto &m : cap.messages()) {
            EXPECT_EQ(m.severity, 0);
            EXPECT_EQ(m.code, 5);
        }
    }
    prDelete(g);

    // A line-strip set without colours.
    g = trisSet({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    pfGSetPrimType(g, PFGS_LINESTRIPS);
    pfGSetNumPrims(g, 2);
    pfGSetPrimLengths(g, heapList(std::vector<int>{2, 3}));
    pftest::NotifyCapture cap;
    pfdPrintGSet(g);
    const std::vector<std::string> t = cap.texts();
    // The 7 summary lines come first. Each strip then lists its vertices followed by a length
    // line, 2 + 1 + 3 + 1 = 7 more, so the first strip's vertices are at 7 and 8 with its length
    // at 9, and the second strip's at 10 to 12 with its length at 13.
    ASSERT_EQ(t.size(), 14u);
    EXPECT_EQ(t[4], "color none");
    EXPECT_EQ(t[7], "  vertex 0.000000 0.000000 0.000000");
    EXPECT_EQ(t[9], "  length 2");
    EXPECT_EQ(t[12], "  vertex 4.000000 0.000000 0.000000");
    EXPECT_EQ(t[13], "  length 3");
    prDelete(g);
}

} // namespace
