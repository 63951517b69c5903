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
#include <array>
#include <functional>
#include <string>
#include <vector>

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
        static_cast<pfNode *>(scene)->nb_clean(PFN_DIRTY_BELOW | PFN_DIRTY_XFORM | PFN_DIRTY_PARENTS | PFN_DIRTY_APP);
        static_cast<pfScene *>(scene)->pf_cleanLSources(_pfAppBuffer->lsourceList);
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

} // namespace
