/*
 * Tests the functions that rewrite a toolkit node tree in place: expanding colours and normals to
 * one per vertex, adding identity indices, walking vertices, and remapping colour indices into a
 * colour table. Each test builds geosets with arrays from _ksGSetArray or the shared arena, puts
 * them under one geode, and runs a conversion on it as a pfNode. It then reads back each
 * attribute's list, index array and binding. The last test draws a model before and after the
 * conversions in a child process and requires identical pixels.
 */
#include <gtest/gtest.h>

#include "kerntest.h"
#include "misctest.h"

#include <vector>

namespace test_geomconv {

using namespace misctest;
using kerntest::captureStdout;
using kerntest::occurrences;

namespace {

// Holds the list, index array and binding of one attribute, as read back after a conversion.
struct Lists {
    void *list = nullptr;
    unsigned short *index = nullptr;
    int bind = 0;
};
Lists lists(pfGeoSet *g, int attr)
{
    Lists l;
    pfGetGSetAttrLists(g, attr, &l.list, &l.index);
    l.bind = pfGetGSetAttrBind(g, attr);
    return l;
}

// The conversion functions take a pfNode, so geodes and copies are passed through this cast.
pfNode *node(void *n)
{
    return reinterpret_cast<pfNode *>(n);
}

// Makes n vertices with x = i, y alternating between 0 and 1, and z = 0. For example, n = 3 gives
// (0,0,0), (1,1,0), (2,0,0), so a vertex's x tells which vertex it is.
std::vector<float> coordsOfN(int n)
{
    std::vector<float> v;
    for (int i = 0; i < n; i++)
        v.insert(v.end(), {float(i), float(i % 2), 0});
    return v;
}

// Copies the values into an array from _ksGSetArray, which is also where the allocation sizes
// checked below come from.
void *floatArray(const std::vector<float> &v)
{
    auto *a = static_cast<float *>(_ksGSetArray(v.size() * sizeof(float)));
    memcpy(a, v.data(), v.size() * sizeof(float));
    return a;
}

// Set a's one overall colour becomes six copies with no index, taking 6 × 4 floats. Set b keeps
// its colour list, and the per-primitive indices 5 and 9 are repeated along strip lengths 4 and 3.
// Set c's two quad normals become four copies each, which the y component checks tell apart.
TEST(GeometryConversions, ExpansionsGiveOneValuePerVertex)
{
    // Two triangles with one colour.
    pfGeoSet *a = tris(floatArray(coordsOfN(6)), 2, floats({0.5f, 0.25f, 1, 1}), PFGS_OVERALL);
    // A strip of lengths 4 and 3, colours per primitive through indices 5, 9.
    pfGeoSet *b = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(b, PFGS_TRISTRIPS);
    pfGSetNumPrims(b, 2);
    int *len = static_cast<int *>(_ksGSetArray(2 * sizeof(int)));
    len[0] = 4;
    len[1] = 3;
    pfGSetPrimLengths(b, len);
    pfGSetAttr(b, PFGS_COORD3, PFGS_PER_VERTEX, floatArray(coordsOfN(7)), nullptr);
    pfGSetAttr(b, PFGS_COLOR4, PFGS_PER_PRIM, floatArray(std::vector<float>(40, 1.0f)), shorts({5, 9}));
    // Quads with a normal per primitive.
    pfGeoSet *c = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(c, PFGS_QUADS);
    pfGSetNumPrims(c, 2);
    pfGSetAttr(c, PFGS_COORD3, PFGS_PER_VERTEX, floatArray(coordsOfN(8)), nullptr);
    pfGSetAttr(c, PFGS_NORMAL3, PFGS_PER_PRIM, floats({0, 0, 1, 0, 1, 0}), nullptr);
    pfGeode *g = geode({a, b, c});

    _ksExpandColors(node(g));
    _ksExpandNorms(node(g));

    Lists ca = lists(a, PFGS_COLOR4);
    EXPECT_EQ(ca.bind, PFGS_PER_VERTEX);
    EXPECT_EQ(ca.index, nullptr);
    ASSERT_EQ(pfGetMallocSize(ca.list), 6 * 4 * sizeof(float));
    for (int v = 0; v < 6; v++)
        EXPECT_EQ(static_cast<float *>(ca.list)[4 * v + 1], 0.25f) << v;

    Lists cb = lists(b, PFGS_COLOR4);
    EXPECT_EQ(cb.bind, PFGS_PER_VERTEX);
    std::vector<unsigned short> got(cb.index, cb.index + 7);
    EXPECT_EQ(got, (std::vector<unsigned short>{5, 5, 5, 5, 9, 9, 9}));

    Lists nc = lists(c, PFGS_NORMAL3);
    EXPECT_EQ(nc.bind, PFGS_PER_VERTEX);
    const float *n = static_cast<float *>(nc.list);
    for (int v = 0; v < 8; v++)
        EXPECT_EQ(n[3 * v + 1], v < 4 ? 0.0f : 1.0f) << v;
    pfDelete(g);
}

// The unindexed point set gets coordinate indices 0, 1, 2 and a single index 0 for its colour, and
// the colour stays bound overall.
TEST(GeometryConversions, IdentityIndices)
{
    pfGeoSet *p = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(p, PFGS_POINTS);
    pfGSetNumPrims(p, 3);
    pfGSetAttr(p, PFGS_COORD3, PFGS_PER_VERTEX, floatArray(coordsOfN(3)), nullptr);
    pfGSetAttr(p, PFGS_COLOR4, PFGS_OVERALL, floats({1, 0, 0, 1}), nullptr);
    // Already indexed coordinates: the set stays as it is.
    pfGeoSet *q = tris(floatArray(coordsOfN(3)), 1, floats({1, 0, 0, 1}), PFGS_OVERALL);
    unsigned short *qi = shorts({0, 1, 2});
    pfGSetAttr(q, PFGS_COORD3, PFGS_PER_VERTEX, lists(q, PFGS_COORD3).list, qi);
    pfGeode *g = geode({p, q});
    _ksIndexedGeom(node(g));
    Lists pc = lists(p, PFGS_COORD3), pcol = lists(p, PFGS_COLOR4);
    ASSERT_NE(pc.index, nullptr);
    EXPECT_EQ(std::vector<unsigned short>(pc.index, pc.index + 3), (std::vector<unsigned short>{0, 1, 2}));
    ASSERT_NE(pcol.index, nullptr);
    EXPECT_EQ(pcol.index[0], 0);
    EXPECT_EQ(pcol.bind, PFGS_OVERALL);
    EXPECT_EQ(lists(q, PFGS_COORD3).index, qi);
    EXPECT_EQ(lists(q, PFGS_COLOR4).index, nullptr);
    pfDelete(g);
}

// The coordinate indices run 3, 2, 1, 0, so the walk visits x in that order. The normal was asked
// for but is bound overall, so each vertex's mask holds only the coordinate bit and its normal is
// null. With no callback, the walk still returns the count.
TEST(GeometryConversions, VertexWalk)
{
    pfGeoSet *s = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(s, PFGS_POINTS);
    pfGSetNumPrims(s, 4);
    pfGSetAttr(s, PFGS_COORD3, PFGS_PER_VERTEX, floatArray(coordsOfN(4)), shorts({3, 2, 1, 0}));
    pfGSetAttr(s, PFGS_NORMAL3, PFGS_OVERALL, floats({0, 0, 1}), nullptr);
    pfGeode *g = geode({s});
    struct Seen {
        std::vector<float> x;
        std::vector<uint32_t> masks;
        int withSet = 0;
        pfGeoSet *set;
    } seen{{}, {}, 0, s};
    int n = _ksGetPfVerts(node(g), KSVERT_GSET | KSVERT_COORD | KSVERT_NORMAL,
                          [](ksVertex *v, void *d) {
                              auto *s = static_cast<Seen *>(d);
                              s->x.push_back(v->coord[0]);
                              s->masks.push_back(v->mask);
                              s->withSet += v->gset == s->set && !v->normal;
                          },
                          &seen);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(seen.x, (std::vector<float>{3, 2, 1, 0}));
    EXPECT_EQ(seen.masks, (std::vector<uint32_t>(4, KSVERT_COORD)));
    EXPECT_EQ(seen.withSet, 4);
    EXPECT_EQ(_ksGetPfVerts(node(g), 0, nullptr, nullptr), 4);
    pfDelete(g);
}

// Passing a null table changes nothing. The index array shared by a and b is remapped only once,
// so it is not remapped a second time. The set plain has no colour index, so it is reported once.
TEST(GeometryConversions, ColourTableIndices)
{
    // Two sets share one colour index array: it is converted once.
    void *colors = floats({1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1});
    unsigned short *shared = shorts({2, 1, 2});
    pfGeoSet *a = tris(floatArray(coordsOfN(3)), 1);
    pfGeoSet *b = tris(floatArray(coordsOfN(3)), 1);
    pfGSetAttr(a, PFGS_COLOR4, PFGS_PER_VERTEX, colors, shared);
    pfGSetAttr(b, PFGS_COLOR4, PFGS_PER_VERTEX, colors, shared);
    pfGeoSet *plain = tris(floatArray(coordsOfN(3)), 1, floats({1, 1, 1, 1}), PFGS_OVERALL);
    pfGeode *g = geode({a, b, plain});
    ksColorTable *t = ksNewCTab();
    t->setProp(KSCTAB_SIZE, 3);
    t->update();
    _ksUseCTab(node(g), nullptr);
    EXPECT_EQ(shared[0], 2);
    kerntest::NotifyLevel level(KS_NFY_INFO);
    std::string out = captureStdout([&] { _ksUseCTab(node(g), t); });
    // Blue (2) -> 0, green (1) -> 1; the table then is full for nothing more.
    EXPECT_EQ(std::vector<unsigned short>(shared, shared + 3), (std::vector<unsigned short>{0, 1, 0}));
    EXPECT_EQ(occurrences(out, "ksUseCTab: Can't use color table, geometry not indexed"), 1) << out;
    float r, gr, bl, al;
    t->getColor(0, &r, &gr, &bl, &al);
    EXPECT_EQ(bl, 1.0f);

    // A colour the full table cannot take keeps its old index.
    unsigned short *red = shorts({0, 0, 0});
    pfGeoSet *c = tris(floatArray(coordsOfN(3)), 1);
    pfGSetAttr(c, PFGS_COLOR4, PFGS_PER_VERTEX, colors, red);
    pfGeode *h = geode({c});
    out = captureStdout([&] { _ksUseCTab(node(h), t); });
    EXPECT_EQ(red[0], 0);
    EXPECT_EQ(occurrences(out, "No more space"), 3) << out;
    ksDelete(t);
    pfDelete(g);
    pfDelete(h);
}

// Triangles in three colours: one per primitive, one overall, one per
// vertex through indices.
pfGeode *colouredModel()
{
    pfGeoSet *perPrim = tris(floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0, 1, 2, 0}), 2,
                             floats({1, 0, 0, 1, 0, 1, 0, 1}), PFGS_PER_PRIM);
    pfGeoSet *overall =
        tris(floats({2, 2, 0, 3, 2, 0, 2, 3, 0}), 1, floats({0.5f, 0.5f, 1, 1}), PFGS_OVERALL);
    pfGeoSet *indexed = tris(nullptr, 1);
    pfGSetAttr(indexed, PFGS_COORD3, PFGS_PER_VERTEX, floats({0, 2, 0, 1, 2, 0, 0, 3, 0}), shorts({0, 1, 2}));
    pfGSetAttr(indexed, PFGS_COLOR4, PFGS_PER_VERTEX, floats({1, 1, 0, 1, 0, 1, 1, 1}), shorts({0, 1, 0}));
    pfGeoSet *s[3] = {perPrim, overall, indexed};
    for (pfGeoSet *g : s)
        pfGSetDrawMode(g, PFGS_DRAW_FLAT, 1);
    return geode({perPrim, overall, indexed});
}

// Draws the model, then converts a copy and draws it through the table, all inside a child
// process. The test requires at least 100 lit pixels, no differing pixels, and 5 table entries:
// red and green from perPrim, one from overall, and two from indexed. The child returns the number
// of failures, so 0 means every check passed.
TEST(GeometryConversions, ConvertedModelDrawsTheSamePixels)
{
    pfGeode *model = colouredModel();
    EXPECT_EQ(drawInChild([&](pftest::GLWindow &win) {
                  drawTree(node(model), nullptr);
                  std::vector<uint8_t> before = win.region(0, 0, kImage, kImage);
                  pfNode *copy = _ksCopyPfTree(node(model));
                  _ksExpandColors(copy);
                  _ksIndexedGeom(copy);
                  ksColorTable *t = ksNewCTab();
                  t->setProp(KSCTAB_TYPE, KSCTAB_DIRECT_NO_COPIES);
                  t->update();
                  _ksUseCTab(copy, t);
                  drawTree(copy, t->getPf());
                  std::vector<uint8_t> after = win.region(0, 0, kImage, kImage);
                  int fails = 0;
                  if (lit(before) < 100) {
                      fprintf(stderr, "only %d pixels drawn\n", lit(before));
                      fails++;
                  }
                  if (int d = differences(before, after)) {
                      fprintf(stderr, "%d pixels differ\n", d);
                      fails++;
                  }
                  if (t->getProp(KSCTAB_NUM_ELEMENTS) != 5.0f) {
                      fprintf(stderr, "%g colours in the table\n", t->getProp(KSCTAB_NUM_ELEMENTS));
                      fails++;
                  }
                  return fails;
              }),
              0);
    pfDelete(model);
}

} // namespace

} // namespace test_geomconv
