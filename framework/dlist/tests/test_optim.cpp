/*
 * Tests the scene-graph optimisations on small trees built with the misctest helpers. Geode
 * combining is checked through its printed notes and through the children left under each group,
 * including switch, billboard and named-node trees that must stay as they are. The statistics
 * print is compared whole. Remeshing is checked through the geosets and array sizes it leaves, and
 * by drawing a tree before and after and counting the pixels that differ.
 */
#include <gtest/gtest.h>

#include "kerntest.h"
#include "misctest.h"

#include <vector>

namespace test_optim {

using namespace misctest;
using kerntest::captureStdout;
using kerntest::occurrences;

namespace {

// Reinterprets a typed scene pointer as pfNode* for the toolkit calls that take one.
pfNode *node(void *n)
{
    return reinterpret_cast<pfNode *>(n);
}

TEST(Optimisation, CombineGeodesUnderPlainGroups)
{
    // Two geodes, of one and two geosets, under plain groups: they combine into one geode of
    // three, left as outer's only child.
    pfGroup *inner = group({geode({tris(unitTri(), 1)}), geode({tris(unitTri(), 1), tris(unitTri(), 1)})});
    pfGroup *outer = group({inner});
    // Info level lets the combine notes reach the captured output.
    kerntest::NotifyLevel level(KS_NFY_INFO);
    std::string out = captureStdout([&] { _ksCombineTreeGeodes(node(outer)); });
    EXPECT_EQ(occurrences(out, "=> info  CombineGeodes: combined 2 geodes into one\n"), 1) << out;
    EXPECT_EQ(occurrences(out, "=> info  ksCombineGeodes: Object geodes reduced from 2 to 1 (-1)\n"), 1) << out;
    ASSERT_EQ(pfGetNumChildren(outer), 1);
    EXPECT_EQ(pfGetNumGSets(pfGetChild(outer, 0)), 3);
    pfDelete(outer);

    // A single geode, a switch's geodes, a billboard and a named geode
    // stay as they are.
    pfGeode *single = geode({tris(unitTri(), 1)});
    pfSwitch *sw = pfNewSwitch();
    pfAddChild(sw, geode({tris(unitTri(), 1)}));
    pfAddChild(sw, geode({tris(unitTri(), 1)}));
    pfBillboard *bb = pfNewBboard();
    pfAddGSet(bb, tris(unitTri(), 1));
    pfGeode *hull = geode({tris(unitTri(), 1)}, "hull");
    // Each tree is combined on its own; none of them ends with fewer children or moved nodes.
    pfGroup *alone = group({single});
    pfGroup *top = group({sw, group({bb, geode({tris(unitTri(), 1)}), hull}, "named")}, "top");
    out = captureStdout([&] {
        _ksCombineTreeGeodes(node(alone));
        _ksCombineTreeGeodes(node(top));
    });
    EXPECT_EQ(pfGetNumChildren(sw), 2);
    EXPECT_EQ(pfGetChild(alone, 0), node(single));
    pfNode *named = pfGetChild(top, 1);
    pfDelete(alone);
    EXPECT_STREQ(pfGetNodeName(named), "named");
    EXPECT_GE(pfSearchChild(named, bb), 0);
    EXPECT_GE(pfSearchChild(named, hull), 0);
    EXPECT_EQ(pfGetNumChildren(named), 3);
    pfDelete(top);
}

TEST(Optimisation, StatisticsTable)
{
    // The shared geoset is counted once although it sits in both a and b, giving 2 geosets, while
    // a, reached under the DCS and under root, counts twice among the 3 geodes; the DCS is counted
    // apart from the 1 group.
    pfGeoSet *shared = tris(unitTri(), 1);
    pfGeode *a = geode({shared}), *b = geode({shared, tris(unitTri(), 1)});
    pfDCS *dcs = pfNewDCS();
    pfAddChild(dcs, a);
    pfGroup *root = group({dcs, b, a});
    std::string out = captureStdout([&] { _ksTreeStats("stats", node(root)); });
    EXPECT_EQ(out, "\nObject \"stats\" has:\n\t2 Geosets\n\t1 GeoStates\n\t3 Geodes\n\t1 Groups\n\t0 LODs\n"
                   "\t0 Switches\n\t0 Sequences\n\t0 BillBoards\n\t0 LightPoints\n\t0 Layers\n\t0 SCSs\n"
                   "\t1 DCSs\n\n");
    pfDelete(root);
}

// Builds a triangle set of n = coords / 3 vertices with per-vertex colours {shade, 1 - shade, 0.5,
// 1} and +z normals in toolkit arrays; 9 coordinates give n = 3 and one triangle. With indexed,
// one reversed list, {2, 1, 0} for three vertices, serves coordinates, colours and normals alike.
pfGeoSet *perVertex(std::initializer_list<float> coords, float shade, bool indexed)
{
    const int n = static_cast<int>(coords.size()) / 3;
    std::vector<float> c;
    std::vector<float> nrm;
    for (int i = 0; i < n; i++) {
        c.insert(c.end(), {shade, 1 - shade, 0.5f, 1});
        nrm.insert(nrm.end(), {0, 0, 1});
    }
    auto array = [](const std::vector<float> &v) {
        auto *a = static_cast<float *>(_ksGSetArray(v.size() * sizeof(float)));
        memcpy(a, v.data(), v.size() * sizeof(float));
        return a;
    };
    pfGeoSet *g = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, n / 3);
    unsigned short *ci = nullptr, *ni = nullptr, *vi = nullptr;
    if (indexed) {
        // Reversed, so offsets that went wrong would show.
        vi = static_cast<unsigned short *>(_ksGSetArray(n * sizeof(unsigned short)));
        for (int i = 0; i < n; i++)
            vi[i] = static_cast<unsigned short>(n - 1 - i);
        ci = vi;
        ni = vi;
    }
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, floats(coords), vi);
    pfGSetAttr(g, PFGS_COLOR4, PFGS_PER_VERTEX, array(c), ci);
    pfGSetAttr(g, PFGS_NORMAL3, PFGS_PER_VERTEX, array(nrm), ni);
    return g;
}

pfGeode *threeTriangles(bool indexed)
{
    // Sets of 1, 2 and 1 triangles, 12 vertices in all, each shaded differently so that a
    // misplaced colour after remeshing would show.
    return geode({perVertex({0, 0, 0, 1, 0, 0, 0, 1, 0}, 0.0f, indexed),
                  perVertex({2, 0, 0, 3, 0, 0, 2, 1, 0, 1, 2, 0, 2, 2, 0, 1, 3, 0}, 0.5f, indexed),
                  perVertex({3, 3, 0, 4, 3, 0, 3, 4, 0}, 1.0f, indexed)});
}

TEST(Optimisation, RemeshAppendsCompatibleSets)
{
    pfGeode *g = threeTriangles(false);
    void *first = coordsOf(pfGetGSet(g, 0));
    std::vector<float> expected(static_cast<float *>(first), static_cast<float *>(first) + 9);
    pfGeoSet *overall = tris(unitTri(), 1, floats({1, 1, 1, 1}), PFGS_OVERALL);
    pfGeoSet *overall2 = tris(unitTri(), 1, floats({1, 1, 1, 1}), PFGS_OVERALL);
    pfAddGSet(g, overall);
    pfAddGSet(g, overall2);
    kerntest::NotifyLevel level(KS_NFY_INFO);
    // The three per-vertex sets merge into the first, leaving it with 4 triangles, room for
    // exactly 12 vertices of three floats and its own 9 coordinates first; the two
    // overall-coloured sets stay, so 5 sets become 3.
    std::string out = captureStdout([&] { EXPECT_EQ(_ksRemeshTree(node(g)), 2); });
    EXPECT_EQ(occurrences(out, "ksCombineGeodes: 2 geosets remeshed"), 1) << out;
    ASSERT_EQ(pfGetNumGSets(g), 3);
    pfGeoSet *m = pfGetGSet(g, 0);
    EXPECT_EQ(pfGetGSetNumPrims(m), 4);
    EXPECT_EQ(pfGetMallocSize(coordsOf(m)), 12 * 3 * sizeof(float));
    EXPECT_EQ(std::vector<float>(static_cast<float *>(coordsOf(m)), static_cast<float *>(coordsOf(m)) + 9), expected);
    pfDelete(g);
}

TEST(Optimisation, RemeshedIndexedGeometryDrawsTheSame)
{
    for (bool indexed : {false, true}) {
        pfGeode *before = threeTriangles(indexed);
        pfGeode *after = threeTriangles(indexed);
        captureStdout([&] { _ksRemeshTree(node(after)); });
        ASSERT_EQ(pfGetNumGSets(after), 1);
        EXPECT_EQ(drawInChild([&](pftest::GLWindow &win) {
                      drawTree(node(before), nullptr);
                      std::vector<uint8_t> a = win.region(0, 0, kImage, kImage);
                      drawTree(node(after), nullptr);
                      std::vector<uint8_t> b = win.region(0, 0, kImage, kImage);
                      int fails = 0;
                      // Fewer than 100 lit pixels means too little was drawn for the comparison to
                      // count.
                      if (lit(a) < 100) {
                          fprintf(stderr, "only %d pixels drawn\n", lit(a));
                          fails++;
                      }
                      if (int d = differences(a, b)) {
                          fprintf(stderr, "%d pixels differ\n", d);
                          fails++;
                      }
                      return fails;
                  }),
                  0)
            << (indexed ? "indexed" : "plain");
        pfDelete(before);
        pfDelete(after);
    }
}

} // namespace

} // namespace test_optim
