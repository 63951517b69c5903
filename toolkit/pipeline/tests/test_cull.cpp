// The cull traversal through a channel, as the cull stage runs it: a
// forked child with its own window makes the channel's lists, culls with
// pfCull from the default cull callback, plays the lists as the draw stage
// does and reads pixels; the "what is recorded" cases read the lists.
#include <gtest/gtest.h>

#include "arenas.h"
#include "buffer.h"
#include "channel.h"
#include "culler.h"
#include "dlcommands.h"
#include "dlist.h"
#include "fstats.h"
#include "chanstats.h"
#include "geomtest.h"
#include "geostate.h"
#include "light.h"
#include "lsource.h"
#include "material.h"
#include "node.h"
#include "pfframe.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "pftest.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prmem.h"
#include "prstate.h"
#include "scene.h"
#include "stagetest.h"
#include "state.h"
#include "statetok.h"
#include "transp.h"

#include <GL/gl.h>
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace test_cull {

namespace {

constexpr int kSize = 256;
using Pixel = std::array<uint8_t, 4>;

// A square of colour (r, g, b, a) in the plane y = cy, x in [cx - h, cx + h],
// z in [-h, h], facing the eye on the -Y side.
pfGeoSet *quad(float cx, float cy, float h, float r, float g, float b, float a = 1.0f)
{
    pfGeoSet *gs = pfNewGSet(_pfSharedArena);
    auto *v = static_cast<pfVec3 *>(pfMalloc(4 * sizeof(pfVec3), _pfSharedArena));
    auto *c = static_cast<pfVec4 *>(pfMalloc(sizeof(pfVec4), _pfSharedArena));
    v[0].set(cx - h, cy, -h);
    v[1].set(cx + h, cy, -h);
    v[2].set(cx + h, cy, h);
    v[3].set(cx - h, cy, h);
    c[0].set(r, g, b, a);
    pfGSetAttr(gs, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    pfGSetAttr(gs, PFGS_COLOR4, PFGS_OVERALL, c, nullptr);
    pfGSetPrimType(gs, PFGS_QUADS);
    pfGSetNumPrims(gs, 1);
    return gs;
}

void *geode(pfGeoSet *g)
{
    void *n = pfNewGeode();
    pfAddGSet(n, g);
    return n;
}

void *dcsAt(float x, float y, float z, void *child)
{
    void *d = pfNewDCS();
    pfDCSTrans(d, x, y, z);
    pfAddChild(d, child);
    return d;
}

bool near(const Pixel &p, int r, int g, int b, int tol = 30)
{
    return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
}

// A channel looking along +Y from (0, eyeY, 0) with a 45 degree square
// field, and its scene.
struct CullTest : ::testing::Test {
    pfPipe *pipe = pftest::newPipe();
    pfChannel *chan = pfNewChan(pipe);
    void *scene = pfNewScene();

    void SetUp() override
    {
        pfChanScene(chan, scene);
        pfChanFOV(chan, 45.0f, 45.0f);
        pfChanNearFar(chan, 1.0f, 1000.0f);
        eyeAt(-10.0f);
    }
    void eyeAt(float y)
    {
        pfChanView(chan, pfVec3(0.0f, y, 0.0f), pfVec3(0.0f, 0.0f, 0.0f));
    }

    // The cull stage's part for the channel: the lists made and emptied,
    // the culler made current, the main list open around the cull
    // callback, closed with the end marker.
    void cullFrame(void)
    {
        static_cast<pfScene *>(scene)->pf_cleanLSources(_pfAppBuffer->lsourceList);
        static_cast<pfNode *>(scene)->nb_clean(PFN_DIRTY_BELOW | PFN_DIRTY_XFORM | PFN_DIRTY_PARENTS | PFN_DIRTY_APP);
        chan->pf_initDLists();
        chan->pf_resetDLists();
        pfCuller *c = chan->getCuller();
        _pfCurCuller = c;
        c->setChans(chan, chan);
        c->copyGlobalState();
        chan->pf_getMainDList()->open();
        chan->pf_callCullFunc();
        chan->pf_disableLSources();
        pfDispList::addCmd(2);
        pfDispList::close();
    }
    // The draw stage's part: view, main list to the light sources, the
    // scene and bin lists, the rest of the main list.
    static void drawFrame(pfChannel *ch)
    {
        ch->pf_applyView();
        glViewport(0, 0, kSize, kSize);
        glScissor(0, 0, kSize, kSize);
        pfFlushState();
        if (ch->pf_getMainDList()->draw() == 3) {
            ch->pf_draw();
            ch->pf_getMainDList()->draw();
        }
        glFinish();
    }
    // Culls and draws `frames` frames in a forked child with a window;
    // `check` gives the number of failures (the child's status).
    int inChild(const std::function<int(pftest::GLWindow &)> &check, int frames = 1,
                const std::function<void(int)> &beforeFrame = nullptr)
    {
        return pftest::runInChild([&] {
            pftest::GLWindow win(kSize, kSize);
            if (!win.ok())
                _exit(100);
            pfState *state = new (nullptr) pfState;
            glEnable(GL_DEPTH_TEST);
            for (int f = 0; f < frames; f++) {
                if (beforeFrame)
                    beforeFrame(f);
                cullFrame();
                drawFrame(chan);
            }
            const int bad = check(win);
            delete state;
            fflush(stderr);
            _exit(bad > 100 ? 100 : bad);
        });
    }
};

int expect(pftest::GLWindow &win, int x, int y, int r, int g, int b, const char *what, int tol = 30)
{
    const Pixel p = win.pixel(x, y);
    if (near(p, r, g, b, tol))
        return 0;
    fprintf(stderr, "%s: pixel (%d, %d) is (%d, %d, %d), want (%d, %d, %d)\n", what, x, y, p[0], p[1], p[2], r, g,
            b);
    return 1;
}

// From 10 units away one unit is about 31 pixels: x = -2 falls at column
// 66, x = 2 at column 190.
TEST_F(CullTest, TwoTransformSiblingsDrawEachWhereItsTransformPutsIt)
{
    pfAddChild(scene, dcsAt(-2.0f, 0.0f, 0.0f, geode(quad(0, 0, 1, 1, 0, 0))));
    pfAddChild(scene, dcsAt(2.0f, 0.0f, 0.0f, geode(quad(0, 0, 1, 0, 1, 0))));
    EXPECT_EQ(inChild([](pftest::GLWindow &win) {
                  return expect(win, 66, 128, 255, 0, 0, "left") + expect(win, 190, 128, 0, 255, 0, "right") +
                         expect(win, 128, 128, 0, 0, 0, "between");
              }),
              0);
}

// Bin 0 is collected and played into the first bin list; a geoset whose
// bin is not collected is recorded into the scene list during the walk.
TEST_F(CullTest, CollectedGeosetsGoToTheirBinListAndOthersToTheSceneList)
{
    pfGeoSet *collected = quad(-2, 0, 1, 1, 0, 0), *atOnce = quad(2, 0, 1, 0, 1, 0);
    pfGSetDrawBin(atOnce, 2);
    pfAddChild(scene, geode(collected));
    pfAddChild(scene, geode(atOnce));
    EXPECT_EQ(inChild([&](pftest::GLWindow &win) {
                  auto count = [](pfDispList *dl) {
                      int n = 0;
                      for (const std::string &s : pftest::dlCommandNames(dl))
                          n += s == "DRAW_GSET";
                      return n;
                  };
                  int bad = count(chan->pf_getSceneDList()) != 1;
                  bad += count(static_cast<pfDispList *>(chan->binDLists->array[0])) != 1;
                  bad += expect(win, 66, 128, 255, 0, 0, "bin 0") + expect(win, 190, 128, 0, 255, 0, "bin 2");
                  return bad;
              }),
              0);
}

// Draw callbacks around a transform: the pre callback masks colour
// writes, the post callback restores them. The red quad below stays black,
// the green one beside the node is drawn, and two geosets under the node
// run each callback once.
int preRuns, postRuns;
int maskOff(pfTraverser *, void *)
{
    preRuns++;
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    return 0;
}
int maskOn(pfTraverser *, void *)
{
    postRuns++;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    return 0;
}

TEST_F(CullTest, DrawCallbacksWrapWhatTheirNodeDrawsOnce)
{
    void *masked = dcsAt(-2.0f, 0.0f, 0.0f, geode(quad(0, 0, 1, 1, 0, 0)));
    pfAddChild(masked, geode(quad(0, 0, 0.5f, 1, 0, 0)));
    pfNodeTravFuncs(masked, PFTRAV_DRAW, maskOff, maskOn);
    pfAddChild(scene, masked);
    pfAddChild(scene, dcsAt(2.0f, 0.0f, 0.0f, geode(quad(0, 0, 1, 0, 1, 0))));
    // An empty node with callbacks still has them recorded.
    void *empty = pfNewGroup();
    pfNodeTravFuncs(empty, PFTRAV_DRAW, maskOff, maskOn);
    pfAddChild(scene, empty);
    EXPECT_EQ(inChild([](pftest::GLWindow &win) {
                  int bad = expect(win, 66, 128, 0, 0, 0, "masked") + expect(win, 190, 128, 0, 255, 0, "beside");
                  if (preRuns != 2 || postRuns != 2) {
                      fprintf(stderr, "callbacks ran %d, %d times\n", preRuns, postRuns);
                      bad++;
                  }
                  return bad;
              }),
              0);
}

// Two half-transparent quads overlapping at the centre, the red one nearer
// the eye: drawn back to front the centre is red over blue. The red one
// shares its transform with another blended quad under a scale of 0.1, so
// its key would be a distance in that transform's units (100 instead of 10)
// unless keys are world distances.
TEST_F(CullTest, BlendedGeometryIsDrawnBackToFrontByWorldDistance)
{
    pfGeoState *blend = pfNewGState(_pfSharedArena);
    pfGStateMode(blend, PFSTATE_TRANSPARENCY, PFTR_BLEND_ALPHA);
    auto blended = [&](pfGeoSet *g) {
        pfGSetGState(g, blend);
        return g;
    };
    void *scaled = pfNewDCS();
    pfDCSScale(scaled, 0.1f);
    pfAddChild(scaled, geode(blended(quad(0, 100, 10, 1, 0, 0, 0.5f))));
    pfAddChild(scaled, geode(blended(quad(60, 150, 5, 1, 0, 0, 0.5f))));
    pfAddChild(scene, scaled);
    pfAddChild(scene, geode(blended(quad(0, 20, 3, 0, 0, 1, 0.5f))));
    EXPECT_EQ(inChild([](pftest::GLWindow &win) { return expect(win, 128, 128, 128, 0, 64, "centre", 12); }), 0);
}

// The switch value and the eye's distance choose what the cull draws.
TEST_F(CullTest, SwitchValuesAndLevelOfDetailDistances)
{
    void *sw = pfNewSwitch();
    pfAddChild(sw, geode(quad(-2, 0, 1, 1, 0, 0)));
    pfAddChild(sw, geode(quad(2, 0, 1, 0, 1, 0)));
    pfAddChild(scene, sw);
    struct Case {
        int val;
        std::array<int, 3> left, right;
    } cases[] = {{-1, {255, 0, 0}, {0, 255, 0}}, {0, {255, 0, 0}, {0, 0, 0}}, {1, {0, 0, 0}, {0, 255, 0}},
                 {-2, {0, 0, 0}, {0, 0, 0}}};
    for (const Case &c : cases) {
        pfSwitchVal(sw, c.val);
        EXPECT_EQ(inChild([&](pftest::GLWindow &win) {
                      return expect(win, 66, 128, c.left[0], c.left[1], c.left[2], "left") +
                             expect(win, 190, 128, c.right[0], c.right[1], c.right[2], "right");
                  }),
                  0)
            << c.val;
    }
    pfRemoveChild(scene, sw);

    // Ranges {0, 100, 200}; the frustum does not scale the distances.
    pfChanLODAttr(chan, PFLOD_FRUST_SCALE, 0.0f);
    void *lod = pfNewLOD();
    pfAddChild(lod, geode(quad(0, 0, 10, 1, 0, 0)));
    pfAddChild(lod, geode(quad(0, 0, 10, 0, 1, 0)));
    for (int i = 0; i < 3; i++)
        pfLODRange(lod, i, 100.0f * static_cast<float>(i));
    pfAddChild(scene, lod);
    struct Far {
        float distance;
        std::array<int, 3> centre;
    } fars[] = {{50, {255, 0, 0}}, {150, {0, 255, 0}}, {250, {0, 0, 0}}};
    for (const Far &f : fars) {
        eyeAt(-f.distance);
        EXPECT_EQ(inChild([&](pftest::GLWindow &win) {
                      return expect(win, 128, 128, f.centre[0], f.centre[1], f.centre[2], "centre");
                  }),
                  0)
            << f.distance;
    }
}

// A white lit quad and a directional light from behind the eye: brighter
// with the light source in the scene than with it outside.
TEST_F(CullTest, TheScenesLightSourcesLightItsGeometry)
{
    pfGeoSet *lit = pftest::litFacingMinusY(quad(0, 0, 2, 1, 1, 1));
    pfAddChild(scene, geode(lit));
    void *ls = pfNewLSource();
    pfLSourcePos(ls, 0, -1, 0, 0);
    void *holder = pfNewGroup();
    pfAddChild(holder, ls);
    // The child's status carries the centre's red value / 4.
    int dark = -1, bright = -1;
    for (int inside : {0, 1}) {
        if (inside)
            pfAddChild(scene, holder);
        const int status = inChild([&](pftest::GLWindow &win) {
            const Pixel p = win.pixel(128, 128);
            return p[0] / 4;
        });
        (inside ? bright : dark) = status;
    }
    EXPECT_GT(bright, dark + 10) << "lit " << bright * 4 << ", unlit " << dark * 4;
}

// pfCullPath from a root down a path culls only what the path leads to; a
// path that does not start below the root is refused.
TEST_F(CullTest, CullingAlongAPath)
{
    void *g = pfNewGroup(), *left = geode(quad(-2, 0, 1, 1, 0, 0)), *right = geode(quad(2, 0, 1, 0, 1, 0));
    pfAddChild(scene, g);
    pfAddChild(g, left);
    pfAddChild(g, right);
    pfPath *path = pfNewPath();
    path->add(g);
    path->add(right);
    pfChanTravFunc(chan, PFTRAV_CULL, [](pfChannel *c, void *) {
        pfPath *p = static_cast<pfPath *>(pfGetChanData(c));
        pfCullPath(p, static_cast<pfNode *>(pfGetChanScene(c)), 7);
    });
    pfChanData(chan, path, 0);
    EXPECT_EQ(inChild([](pftest::GLWindow &win) {
                  return expect(win, 66, 128, 0, 0, 0, "off the path") + expect(win, 190, 128, 0, 255, 0, "on it");
              }),
              0);
    pftest::NotifyCapture cap;
    pfPath *empty = pfNewPath();
    _pfCurCuller = chan->getCuller();
    EXPECT_EQ(pfCullPath(empty, static_cast<pfNode *>(scene), 7), -1);
    EXPECT_EQ(pfCullPath(empty, nullptr, 7), -1);
    EXPECT_EQ(cap.count(), 2);
    EXPECT_TRUE(cap.contains("pfCullPath() Bad path"));
    _pfCurCuller = nullptr;
}

// A pre-cull callback's result keeps its meaning (7 stays wholly inside, 3
// partly inside); a post-cull callback cannot set one.
int given, seenInPost;
int preResult(pfTraverser *, void *)
{
    pfCullResult(given);
    return 0;
}
int postResult(pfTraverser *, void *)
{
    seenInPost = pfGetCullResult();
    pfCullResult(0);
    return 0;
}

TEST_F(CullTest, CullResultsSetInCallbacks)
{
    void *g = geode(quad(0, 0, 1, 1, 0, 0));
    pfNodeTravFuncs(g, PFTRAV_CULL, preResult, postResult);
    pfAddChild(scene, g);
    pfCuller *c = chan->getCuller();
    c->setChans(chan, chan);
    _pfCurCuller = c;
    auto *list = new pfDispList(PFDL_FLAT, 256);
    for (int r : {7, 3, 1}) {
        given = r;
        pftest::NotifyCapture cap;
        list->reset();
        list->open();
        c->setRoot(static_cast<pfNode *>(scene));
        c->nb_cull();
        c->nb_draw(0);
        pfDispList::close();
        EXPECT_EQ(seenInPost, r) << r;
        ASSERT_EQ(cap.texts().size(), 1u) << r;
        EXPECT_EQ(cap.texts()[0].rfind("pfCullResult() Cannot call in postCull callback Node type = pfGeode, id = ", 0), 0u)
            << cap.texts()[0];
    }
    pfDelete(list);
    _pfCurCuller = nullptr;
}

// Each child's cull callback sees its own position among its parent's
// children, under parents with no callbacks of their own (a transform
// walks its children as a group does), and the index comes back after.
std::vector<int> indexSeen;
int noteIndex(pfTraverser *trav, void *)
{
    indexSeen.push_back(pfGetTravIndex(trav));
    return 0;
}

TEST_F(CullTest, EveryChildSeesItsOwnPositionAsTheTraversalIndex)
{
    pfMatrix shift;
    shift.makeTrans(0.5f, 0.0f, 0.0f);
    void *moved = pfNewDCS();
    pfDCSTrans(moved, 0.5f, 0.0f, 0.0f);
    void *on = pfNewSwitch();
    pfSwitchVal(on, PFSWITCH_ON);
    const std::pair<const char *, void *> parents[] = {
        {"group", pfNewGroup()}, {"identity DCS", pfNewDCS()}, {"moved DCS", moved},
        {"SCS", pfNewSCS(shift)}, {"switch", on}};
    pfCuller *c = chan->getCuller();
    c->setChans(chan, chan);
    _pfCurCuller = c;
    auto *list = new pfDispList(PFDL_FLAT, 256);
    for (const auto &p : parents) {
        void *root = pfNewScene();
        void *parent = p.second;
        pfAddChild(root, parent);
        for (int i = 0; i < 3; i++) {
            void *g = geode(quad(static_cast<float>(i), 0, 0.5f, 1, 0, 0));
            pfNodeTravFuncs(g, PFTRAV_CULL, noteIndex, nullptr);
            pfAddChild(parent, g);
        }
        // A sibling after the parent reads the parent's own position again.
        void *after = geode(quad(0, 0, 0.5f, 0, 1, 0));
        pfNodeTravFuncs(after, PFTRAV_CULL, noteIndex, nullptr);
        pfAddChild(root, after);
        indexSeen.clear();
        list->reset();
        list->open();
        c->setRoot(static_cast<pfNode *>(root));
        c->nb_cull();
        c->nb_draw(0);
        pfDispList::close();
        EXPECT_EQ(indexSeen, (std::vector<int>{0, 1, 2, 1})) << p.first;
    }
    pfDelete(list);
    _pfCurCuller = nullptr;
}

// Nothing but geometry recorded for a scene without transforms, callbacks
// or modes: the bin list holds the geoset and the closing model matrix. A
// bin that once received geometry is emptied and closed every frame.
TEST_F(CullTest, BinListsHoldOnlyWhatIsNeeded)
{
    void *g = geode(quad(0, 0, 1, 1, 0, 0));
    pfAddChild(scene, g);
    std::vector<std::string> first, later;
    EXPECT_EQ(inChild(
                  [&](pftest::GLWindow &win) {
                      later = pftest::dlCommandNames(static_cast<pfDispList *>(chan->binDLists->array[0]));
                      const std::vector<std::string> one = {"DRAW_GSET", "MODELMAT", "ENDFRAME"};
                      const std::vector<std::string> none = {"ENDFRAME"};
                      int bad = first != one;
                      bad += later != none;
                      bad += expect(win, 128, 128, 0, 0, 0, "nothing drawn in the second frame");
                      for (const std::string &s : first)
                          fprintf(stderr, "first: %s\n", s.c_str());
                      for (const std::string &s : later)
                          fprintf(stderr, "later: %s\n", s.c_str());
                      return bad;
                  },
                  2,
                  [&](int f) {
                      if (f == 1) {
                          first = pftest::dlCommandNames(static_cast<pfDispList *>(chan->binDLists->array[0]));
                          pfRemoveChild(scene, g);
                      }
                  }),
              0);
}

// Transforms nested deeper than the culler keeps are ignored with a
// warning instead of written past its arrays.
TEST_F(CullTest, TransformsNestedTooDeepAreIgnored)
{
    void *parent = scene;
    for (int i = 0; i < 70; i++) {
        void *d = pfNewDCS();
        pfDCSTrans(d, 0.0f, 0.0f, 0.0f);
        pfAddChild(parent, d);
        parent = d;
    }
    pfAddChild(parent, geode(quad(0, 0, 1, 1, 0, 0)));
    EXPECT_EQ(inChild([](pftest::GLWindow &win) { return expect(win, 128, 128, 255, 0, 0, "centre"); }), 0);
}

// The node counts of billboards, light points, layers and light sources,
// each in its slot of the blocks of the classes open.
TEST_F(CullTest, NodeCountsOfTheSpecialNodes)
{
    void *bb = pfNewBboard();
    pfAddGSet(bb, quad(0, 0, 1, 1, 0, 0));
    pfAddGSet(bb, quad(0, 0, 1, 1, 0, 0));
    pfAddChild(scene, bb);
    void *lp = pfNewLPoint(3);
    for (int i = 0; i < 3; i++)
        pfLPointPos(lp, i, pfVec3(static_cast<float>(i), 0.0f, 0.0f));
    pfAddChild(scene, lp);
    void *layer = pfNewLayer();
    pfAddChild(layer, geode(quad(0, 0, 1, 1, 0, 0)));
    pfAddChild(scene, layer);
    void *ls = pfNewLSource();
    pfLSourcePos(ls, 0, -1, 0, 0);
    pfAddChild(scene, ls);
    pfChanTravMode(chan, PFTRAV_CULL, 0x2);
    static_cast<pfScene *>(scene)->pf_cleanLSources(_pfAppBuffer->lsourceList);
    static_cast<pfNode *>(scene)->nb_clean(PFN_DIRTY_BELOW | PFN_DIRTY_XFORM | PFN_DIRTY_PARENTS | PFN_DIRTY_APP);
    auto saved = _pfChanOpenStats;
    _pfChanOpenStats = [](pfChannel *, unsigned mask) { return mask; };
    pfCuller *c = chan->getCuller();
    c->setChans(chan, chan);
    _pfCurCuller = c;
    auto *list = new pfDispList(PFDL_FLAT, 1024);
    chan->pf_initDLists();
    chan->pf_resetDLists();
    list->open();
    pfCull();
    pfDispList::close();
    _pfChanOpenStats = saved;
    _pfCurCuller = nullptr;
    using C = pfCuller;
    EXPECT_EQ(c->stats[0][C::NC_BBOARDS], 1.0f);
    EXPECT_EQ(c->stats[1][C::NC_BBOARD_GSETS], 2.0f);
    EXPECT_EQ(c->cullStats[C::NC_BBOARD_GSETS], 2.0f);
    EXPECT_EQ(c->stats[0][C::NC_LPOINT_NODES], 1.0f);
    EXPECT_EQ(c->stats[0][C::NC_LPOINTS], 3.0f);
    EXPECT_EQ(c->stats[1][C::NC_LPOINTS], 3.0f);
    EXPECT_EQ(c->stats[0][C::NC_LAYERS], 1.0f);
    EXPECT_EQ(c->cullStats[C::NC_LAYERS], 1.0f);
    EXPECT_EQ(c->stats[0][C::NC_GEODES], 1.0f);
    EXPECT_GT(c->statsWord, 0) << "geosets collected into bins";
    pfDelete(list);
}

// A cull counts under the classes the channel's own statistics have open,
// and the counts land in the statistics' node slots: two visible geodes,
// one out of view, and nothing once the classes are closed.
TEST_F(CullTest, ACullCountsIntoTheChannelsStatistics)
{
    pfAddChild(scene, geode(quad(-2, 0, 1, 1, 0, 0)));
    pfAddChild(scene, geode(quad(2, 0, 1, 1, 0, 0)));
    pfAddChild(scene, geode(quad(0, -50, 1, 1, 0, 0)));
    pfFrameStats *fs = pfGetChanFStats(chan);
    ASSERT_NE(fs, nullptr);
    struct Nodes {
        float v[PFFSTATS_N_NUM];
    };
    auto visible = [&] {
        Nodes n{};
        EXPECT_EQ(pfQueryFStats(fs, PFFSTATS_BUF_CUR | PFFSTATSVAL_VISIBLE, &n, sizeof n), static_cast<int>(sizeof n));
        return n;
    };
    auto cullCounted = [&] {
        _pfChanStatsStartCull(chan);
        cullFrame();
        _pfChanStatsUpdateCull(chan, chan->getCuller(), 1.0, 1.0, 1.0, 1.0);
    };
    pfFStatsClass(fs, PFFSTATS_DB | PFFSTATS_CULL, PFSTATS_ON);
    cullCounted();
    EXPECT_EQ(visible().v[PFFSTATS_N_GEODES], 2.0f);
    pfFStatsClass(fs, PFFSTATS_DB | PFFSTATS_CULL, PFSTATS_OFF);
    cullCounted();
    EXPECT_EQ(visible().v[PFFSTATS_N_GEODES], 2.0f) << "closed classes count nothing more";
    EXPECT_EQ(chan->getCuller()->stats[1][pfCuller::NC_GEODES], 0.0f);
}

// The culler's stacks on their own, recorded into a list.
TEST(Culler, StacksRecordsAndLimits)
{
    pfCuller c;
    pfMatrix view;
    view.makeIdent();
    c.pf_setView(nullptr, nullptr, view, 0);
    c.nb_reset();
    // A transform at depth 0 takes the stack's top slot; one record per
    // transform until the next push or pop.
    pfMatrix m;
    m.makeTrans(1, 2, 3);
    const int depth = c.mstack.getDepth();
    c.pushXform(m, 1.0f, 0);
    EXPECT_EQ(c.mstack.getDepth(), depth);
    pfMatrix *a = c.pf_getXform();
    EXPECT_EQ(a, c.pf_getXform());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ((*a)[3][1], 2.0f);
    const float *eye = c.pf_getXEye();
    EXPECT_EQ(eye[0], -1.0f);
    c.popXform();
    EXPECT_EQ(c.pf_getXform(), nullptr) << "the identity again";

    // 129 nested callback entries: the warning, once.
    {
        pftest::NotifyCapture cap;
        for (int i = 0; i < 129; i++)
            c.pushFunc(nullptr, nullptr, nullptr);
        const std::vector<std::string> t = cap.texts();
        EXPECT_EQ(std::count(t.begin(), t.end(), "Maximum draw function stack depth of 128 exceeded\n"), 1);
    }
    c.nb_reset();

    // Mode entries inherit what they do not change and reach the list
    // only with geometry, as differences.
    auto *list = new pfDispList(PFDL_FLAT, 256);
    list->open();
    c.pushDecal(7);
    c.pushMSMask(0.5f);
    EXPECT_EQ(c.getDecalMode(), 7);
    EXPECT_EQ(c.getModes().msMask, 0.5f);
    EXPECT_TRUE(pftest::dlCommandNames(list).empty()) << "nothing recorded before geometry";
    c.add(quad(0, 0, 1, 1, 0, 0));
    c.popMode();
    c.popDecal();
    c.add(quad(0, 0, 1, 1, 0, 0));
    pfDispList::close();
    const std::vector<std::string> want = {"DECAL", "MSMASK", "DRAW_GSET", "DECAL", "MSMASK", "DRAW_GSET"};
    EXPECT_EQ(pftest::dlCommandNames(list, true), want);
    {
        pftest::NotifyCapture cap;
        for (int i = 0; i < 128; i++)
            c.pushMSMask(0.5f);
        EXPECT_TRUE(cap.contains("Maximum mode stack depth of 128 exceeded\n"));
    }
    pfDelete(list);
}

} // namespace

} // namespace test_cull
