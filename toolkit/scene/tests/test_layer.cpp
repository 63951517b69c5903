// Layers: the decal value each child is culled under, by method, the
// traversal orders, and a decal drawn over its base under Xvfb.
#include "gfxtype.h"
#include "layer.h"
#include "nodedraw.h"
#include "pfscene.h"
#include "prxform.h"
#include "stateglob.h"

#include <gtest/gtest.h>
#include <vector>

namespace test_layer {

namespace {

using pftest::N;

struct Seen {
    int id;
    int decal;
    int sorting;
};
std::vector<Seen> seen;

int recordCull(pfTraverser *t, void *)
{
    auto *c = static_cast<pfCuller *>(t);
    seen.push_back({t->node->getId(), c->getDecalMode(), c->sortingOn});
    return 0;
}

void *layerWith(int n)
{
    void *layer = pfNewLayer();
    for (int i = 0; i < n; i++) {
        void *g = pfNewGeode();
        pfNodeTravFuncs(g, PFTRAV_CULL, recordCull, nullptr);
        pfAddChild(layer, g);
    }
    return layer;
}

std::vector<int> cullDecals(void *layer, int mode = 0x2)
{
    seen.clear();
    pfCuller culler;
    pfMatrix view;
    view.makeIdent();
    culler.pf_setView(nullptr, nullptr, view, mode);
    culler.copyGlobalState();
    culler.setRoot(N(layer));
    culler.nb_cull();
    std::vector<int> decals;
    for (const Seen &s : seen)
        decals.push_back(s.decal);
    EXPECT_EQ(culler.getModeDepth(), 0) << "the layer pops what it pushed";
    return decals;
}

// Sets the graphics description for one test.
struct GfxType {
    int saved;
    explicit GfxType(int t) : saved(_pfCurGfxType.gfxType) { _pfCurGfxType.gfxType = t; }
    ~GfxType() { _pfCurGfxType.gfxType = saved; }
};

TEST(Layer, DecalValuesOfTheDisplacementMethod)
{
    GfxType gfx(PFGFXTYPE_POLYGON_OFFSET);
    struct Case {
        int children;
        int mode;
        std::vector<int> decals;
    } cases[] = {
        {3, PFDECAL_BASE_FAST, {7, 0xB, 0x10B}},
        {3, PFDECAL_BASE_FAST | 0x8000, {7, 0x800B, 0x810B}},
        {3, PFDECAL_BASE_FAST | 0x300, {7, 0xB, 0x10B}}, // bits 0x700 are the layer's own business
        {10, PFDECAL_BASE_FAST, {7, 0xB, 0x10B, 0x20B, 0x30B, 0x40B, 0x50B, 0x60B, 0x70B, 0xB}},
        {1, PFDECAL_BASE_FAST, {7}},
        {3, PFDECAL_OFF, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        void *layer = layerWith(c.children);
        pfLayerMode(layer, c.mode);
        EXPECT_EQ(pfGetLayerMode(layer), c.mode);
        EXPECT_EQ(cullDecals(layer), c.decals) << c.children << " children, mode " << c.mode;
    }
    // Without the offset capability the same layer uses the stencil.
    GfxType plain(0);
    EXPECT_EQ(cullDecals(layerWith(3)), (std::vector<int>{6, 10, 10}));
}

// Forcing stencil decals puts the base under 6 and every decal under 10,
// and nothing below the layer is sorted.
TEST(Layer, StencilOverrideIsNotSorted)
{
    GfxType gfx(PFGFXTYPE_POLYGON_OFFSET);
    void *layer = layerWith(3);
    // A graphics state of its own forcing the stencil; the process's own
    // state comes back afterwards.
    pfState *savedState = pfCurState;
    pfGeoState *savedGState = pfCurGState, *savedSave = pfSaveGState;
    {
        pfState forced;
        forced.decalOverride = PFGL_STENCIL_DECAL;
        pfCurState = &forced;
        EXPECT_EQ(cullDecals(layer), (std::vector<int>{6, 10, 10}));
    }
    pfCurState = savedState;
    pfCurGState = savedGState;
    pfSaveGState = savedSave;
    for (const Seen &s : seen)
        EXPECT_EQ(s.sorting, 0);
    // The displacement method keeps the request to sort.
    cullDecals(layer);
    for (const Seen &s : seen)
        EXPECT_EQ(s.sorting, 1);
}

// A child that stops the cull leaves no entry behind: geometry culled
// after the layer is not a decal.
TEST(Layer, AStoppedCullLeavesTheModeStackBalanced)
{
    GfxType gfx(PFGFXTYPE_POLYGON_OFFSET);
    void *root = pfNewGroup();
    void *layer = layerWith(3);
    pfAddChild(root, layer);
    pfNodeTravFuncs(pfGetChild(layer, 1), PFTRAV_CULL, [](pfTraverser *, void *) { return 2; }, nullptr);
    const std::vector<int> decals = cullDecals(root);
    EXPECT_EQ(decals, (std::vector<int>{7})) << "the cull ends at decal 1";
}

TEST(Layer, BaseAndDecal)
{
    void *layer = pfNewLayer();
    EXPECT_EQ(pfGetLayerMode(layer), PFDECAL_BASE_FAST);
    EXPECT_EQ(pfGetLayerBase(layer), nullptr);
    void *base = pfNewGeode(), *decal = pfNewGeode();
    pfLayerBase(layer, base);
    EXPECT_EQ(pfGetLayerBase(layer), base);
    EXPECT_EQ(pfGetLayerDecal(layer), nullptr) << "a layer with only a base has no decal";
    pfLayerDecal(layer, decal);
    pfLayerDecal(layer, nullptr);
    EXPECT_EQ(pfGetLayerDecal(layer), decal);
    EXPECT_EQ(pfGetNumChildren(layer), 2);
    // The mode travels to the other processes.
    pfLayerMode(layer, PFDECAL_BASE_STENCIL);
    pftest::cleanForFrame(layer);
    pftest::handOff();
    auto *copy = pftest::copyOf<pfLayer>(layer);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->nb_getMode(), PFDECAL_BASE_STENCIL);
    void *clone = pfClone(layer, 0);
    EXPECT_TRUE(N(clone)->isOfType(pfGetLayerClassType()));
    EXPECT_EQ(pfGetLayerMode(clone), PFDECAL_BASE_STENCIL);
}

// The application and generic traversals visit the decals first, then
// the base, or what the traverser's layer selection names.
TEST(Layer, TraversalOrders)
{
    void *layer = layerWith(3);
    static std::vector<int> order;
    struct Case {
        int mode;
        std::vector<int> children;
    } cases[] = {{0, {1, 2, 0}}, {0x1000000, {}}, {0x2000000, {0}}, {0x3000000, {1, 2}}};
    for (int i = 0; i < 3; i++)
        pfNodeTravFuncs(pfGetChild(layer, i), PFTRAV_APP, [](pfTraverser *t, void *) {
            order.push_back(t->node->getId());
            return 0;
        }, nullptr);
    pftest::cleanForFrame(layer);
    for (const Case &c : cases) {
        std::vector<int> want;
        for (int i : c.children)
            want.push_back(pftest::idOf(pfGetChild(layer, i)));
        order.clear();
        pfStackTraverser app;
        app.mode = c.mode;
        app.appMask = 0xffffffffu;
        N(layer)->nb_app(&app);
        EXPECT_EQ(order, want) << "app, mode " << c.mode;
        order.clear();
        pfStackTraverser generic;
        generic.mode = c.mode;
        generic.preNode = [](pfTraverser *t) {
            order.push_back(t->node->getId());
            return 0;
        };
        N(layer)->nb_traverse(&generic);
        want.insert(want.begin(), pftest::idOf(layer));
        EXPECT_EQ(order, want) << "generic, mode " << c.mode;
    }
}

// A red base quad and a smaller coplanar green decal: the decal's middle
// is green and the base's edge red, by either method.
TEST(Layer, ADecalDrawsOverItsBase)
{
    for (int override : {PFGL_OFFSET_DECAL, PFGL_STENCIL_DECAL}) {
        void *layer = pfNewLayer();
        pfAddChild(layer, pftest::geodeWith(pftest::colouredQuad(0, 0, 2, 1, 0, 0)));
        pfAddChild(layer, pftest::geodeWith(pftest::colouredQuad(0, 0, 1, 0, 1, 0)));
        EXPECT_EQ(pftest::drawInChild([&](pftest::GLWindow &win) {
                      pfCurState->decalOverride = override;
                      pftest::EyeView v;
                      v.load();
                      pfCuller culler;
                      culler.copyGlobalState();
                      v.cull(culler, layer);
                      pfDecal(PFDECAL_OFF);
                      int f = pftest::expectPixel(win, 128, 128, pftest::green, "the decal's middle");
                      f += pftest::expectPixel(win, 128 + 45, 128, pftest::red, "the base's edge");
                      f += pftest::expectPixel(win, 10, 10, pftest::black, "a corner");
                      return f;
                  }),
                  0)
            << "override " << override;
    }
}

} // namespace

} // namespace test_layer
