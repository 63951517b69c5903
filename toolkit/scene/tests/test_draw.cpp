// Culling and drawing a scene: pixels under Xvfb, per-geoset culling, draw
// callbacks around a subtree, and a geoset deleted while another process
// still plays a display list that names it.
#include <gtest/gtest.h>

#include "culler.h"
#include "dlist.h"
#include "frustum.h"
#include "node.h"
#include "pfscene.h"
#include "pftest.h"
#include "proc.h"
#include "scenetest.h"
#include "state.h"

#include <GL/gl.h>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_draw {

namespace {

using pftest::N;

constexpr int kSize = 256;

// The eye at (0, -10, 0) looking along +Y with a 45 degree field: one unit
// at the origin is about 31 pixels.
struct View {
    pfFrustum *eye;
    pfFrustum *world;
    pfMatrix view;
    View() : eye(new pfFrustum), world(new pfFrustum)
    {
        eye->makeSimple(45.0f);
        eye->setNearFar(1.0f, 100.0f);
        view.makeTrans(0.0f, -10.0f, 0.0f);
        world->orthoXform(eye, view);
    }
    ~View()
    {
        pfDelete(eye);
        pfDelete(world);
    }
    // GL looks along -Z with Y up; the scene along +Y with Z up.
    void load(void) const
    {
        eye->pr_apply();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
        glTranslatef(0.0f, 10.0f, 0.0f);
    }
    int cull(pfCuller &c, void *root, int mode = 0x1 | 0x4) const
    {
        c.pf_setView(world, nullptr, view, mode);
        c.setRoot(N(root));
        return c.nb_cull();
    }
};

bool isRed(const std::array<uint8_t, 4> &p)
{
    return p[0] > 200 && p[1] < 50 && p[2] < 50;
}

bool isBlack(const std::array<uint8_t, 4> &p)
{
    return p[0] < 30 && p[1] < 30 && p[2] < 30;
}

struct Checks {
    pftest::GLWindow &win;
    int failures = 0;
    void expect(int x, int y, bool red, const char *what)
    {
        const auto p = win.pixel(x, y);
        if (red ? isRed(p) : isBlack(p))
            return;
        fprintf(stderr, "%s: pixel (%d, %d) is (%d, %d, %d), want %s\n", what, x, y, p[0], p[1], p[2],
                red ? "red" : "black");
        failures++;
    }
};

// Draws in a forked child with a window and a pfState of its own, so this
// process never holds a GL context; the child's status is its failures.
int drawInChild(const std::function<int(Checks &)> &body)
{
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        pftest::GLWindow win(kSize, kSize);
        if (!win.ok()) {
            fprintf(stderr, "%s\n", win.error().c_str());
            _exit(100);
        }
        pfState *state = new (nullptr) pfState;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Checks check{win};
        const int f = body(check);
        glFinish();
        delete state;
        fflush(stderr);
        _exit(f > 100 ? 100 : f);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Draw, AQuadInAGeodeUnderAGroup)
{
    void *root = pfNewGroup();
    pfAddChild(root, pftest::geodeWith(pftest::makeQuad()));
    EXPECT_EQ(drawInChild([&](Checks &check) {
                  View v;
                  v.load();
                  pfCuller culler;
                  v.cull(culler, root);
                  check.expect(128, 128, true, "the quad's middle");
                  check.expect(128 + 26, 128, true, "inside its right edge");
                  check.expect(128 + 36, 128, false, "outside its right edge");
                  check.expect(10, 10, false, "a corner");
                  return check.failures;
              }),
              0);
}

// The quad moved 2.5 units right spans columns 174 to 236.
TEST(Draw, ADynamicTransformMovesWhatLiesBelow)
{
    pfMatrix whole;
    whole.makeTrans(2.5f, 0.0f, 0.0f);
    const std::function<void(void *)> moves[] = {
        [](void *dcs) { pfDCSTrans(dcs, 2.5f, 0.0f, 0.0f); },
        [&whole](void *dcs) { pfDCSMat(dcs, whole); },
    };
    for (const auto &move : moves) {
        void *root = pfNewGroup(), *dcs = pfNewDCS();
        pfAddChild(root, dcs);
        pfAddChild(dcs, pftest::geodeWith(pftest::makeQuad()));
        move(dcs);
        EXPECT_EQ(drawInChild([&](Checks &check) {
                      View v;
                      v.load();
                      pfCuller culler;
                      v.cull(culler, root);
                      check.expect(205, 128, true, "the moved quad");
                      check.expect(180, 128, true, "inside its left edge");
                      check.expect(168, 128, false, "left of it");
                      check.expect(128, 128, false, "where it was");
                      return check.failures;
                  }),
                  0);
    }
}

// With per-geoset culling a geoset behind the eye is never drawn, though
// its geode's sphere reaches into the view.
TEST(Draw, AGeosetOutsideTheViewIsCulledOnItsOwn)
{
    View v;
    void *root = pfNewGroup(), *geode = pfNewGeode();
    pfAddChild(root, geode);
    pfAddGSet(geode, pftest::makeQuad(0.0f, 0.0f));
    pfAddGSet(geode, pftest::makeQuad(0.0f, -20.0f));
    auto *list = new pfDispList(PFDL_FLAT, 256);
    struct Case {
        int mode;
        float tested, accepted, rejected;
    } cases[] = {{0x1 | 0x4, 2, 1, 1}, {0x1, 0, 2, 0}};
    for (const Case &c : cases) {
        pfCuller culler;
        culler.openStats = pfCuller::PFSTATS_CULL;
        list->reset();
        list->open();
        v.cull(culler, root, c.mode);
        pfDispList::close();
        EXPECT_EQ(culler.gsetStats[pfCuller::CR_TESTED], c.tested) << c.mode;
        EXPECT_EQ(culler.gsetStats[pfCuller::CR_ACCEPTED], c.accepted) << c.mode;
        EXPECT_EQ(culler.gsetStats[pfCuller::CR_REJECTED], c.rejected) << c.mode;
    }
    // A node wholly outside is not visited below.
    void *gone = pftest::geodeWith(pftest::makeQuad(0.0f, -40.0f));
    pfCuller culler;
    culler.openStats = pfCuller::PFSTATS_CULL;
    list->reset();
    list->open();
    v.cull(culler, gone);
    pfDispList::close();
    EXPECT_EQ(culler.nodeStats[pfCuller::CR_REJECTED], 1.0f);
    EXPECT_EQ(culler.gsetStats[pfCuller::CR_ACCEPTED], 0.0f);
    pfDelete(list);
}

std::vector<std::string> calls;
int drawPre(pfTraverser *trav, void *data)
{
    calls.push_back(std::string("pre ") + static_cast<const char *>(data) + " " +
                    (pfGetTravNode(trav) ? N(pfGetTravNode(trav))->getName() : "?"));
    return 0;
}
int drawPost(pfTraverser *, void *data)
{
    calls.push_back(std::string("post ") + static_cast<const char *>(data));
    return 0;
}

// Draw callbacks wrap everything their subtree draws, once, even when it
// draws nothing; recorded into a list they run where the list is played.
TEST(Draw, DrawCallbacksWrapTheirSubtreeOnce)
{
    View v;
    void *root = pfNewGroup(), *wrapped = pfNewGroup(), *empty = pfNewGroup();
    pfNodeName(wrapped, "wrapped");
    pfNodeName(empty, "empty");
    pfAddChild(root, wrapped);
    pfAddChild(root, empty);
    pfAddChild(wrapped, pftest::geodeWith(pftest::makeQuad(-1.0f)));
    pfAddChild(wrapped, pftest::geodeWith(pftest::makeQuad(1.0f)));
    static char w[] = "w", e[] = "e";
    pfNodeTravFuncs(wrapped, PFTRAV_DRAW, drawPre, drawPost);
    pfNodeTravData(wrapped, PFTRAV_DRAW, w);
    pfNodeTravFuncs(empty, PFTRAV_DRAW, drawPre, drawPost);
    pfNodeTravData(empty, PFTRAV_DRAW, e);
    auto *list = new pfDispList(PFDL_FLAT, 512);
    list->open();
    pfCuller culler;
    v.cull(culler, root);
    pfDispList::close();
    EXPECT_EQ(drawInChild([&](Checks &check) {
                  v.load();
                  calls.clear();
                  list->draw();
                  const std::vector<std::string> want{"pre w wrapped", "post w", "pre e empty", "post e"};
                  if (calls != want) {
                      for (const std::string &c : calls)
                          fprintf(stderr, "called: %s\n", c.c_str());
                      check.failures++;
                  }
                  check.expect(100, 128, true, "the wrapped subtree's geometry");
                  return check.failures;
              }),
              0);
    pfDelete(list);
}

// The draw process plays a list recorded here; the geoset it names is
// deleted here meanwhile. Recorded addresses hold no references: deferred
// deletion keeps the geoset until the draw process has finished a frame
// after the one in which it was deleted.
TEST(Draw, AGeosetDeletedWhileAnotherProcessDrawsItWaitsForThatProcess)
{
    View v;
    void *root = pfNewGroup();
    pfGeoSet *quad = pftest::makeQuad();
    void *geode = pftest::geodeWith(quad);
    pfAddChild(root, geode);
    auto *list = new pfDispList(PFDL_FLAT, 512);
    list->open();
    pfCuller culler;
    v.cull(culler, root);
    pfDispList::close();

    int down[2], up[2];
    ASSERT_EQ(pipe(down), 0);
    ASSERT_EQ(pipe(up), 0);
    fflush(stderr);
    pid_t pid = plForkChild();
    if (pid == 0) {
        close(down[1]);
        close(up[0]);
        pftest::GLWindow win(kSize, kSize);
        if (!win.ok())
            plExitChild(100);
        pfState *state = new (nullptr) pfState;
        Checks check{win};
        char step;
        while (read(down[0], &step, 1) == 1 && step != 'q') {
            // One frame: draw what the list names, then tell the
            // application which frame is finished.
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            v.load();
            list->draw();
            glFinish();
            check.expect(128, 128, true, "the quad, deleted or not");
            _pfConsumerFrames[0] = step - '0';
            (void)!write(up[1], &step, 1);
        }
        delete state;
        plExitChild(check.failures);
    }
    close(down[0]);
    close(up[1]);
    auto frame = [&](int n) {
        char c = static_cast<char>('0' + n);
        (void)!write(down[1], &c, 1);
        char back = 0;
        EXPECT_EQ(read(up[0], &back, 1), 1);
    };
    const int saved = *_pfFrameCount;
    *_pfFrameCount = 3;
    frame(2);

    // Frame 3: the geode goes, and its geoset with it.
    pfRemoveChild(root, geode);
    const int geodeId = pftest::idOf(geode);
    EXPECT_EQ(pfDelete(geode), 1);
    EXPECT_EQ(pfGetRef(quad), 0);
    pfDBase();
    // Were its memory free, these would take it.
    for (int i = 0; i < 4; i++)
        pftest::makeQuad(9.0f, 9.0f, 0.1f);
    EXPECT_NE(pfGetMemory(quad), nullptr);
    frame(3); // still drawing frame 3's list
    pfDBase();
    pfDBase();
    EXPECT_NE(pfGetMemory(quad), nullptr) << "the draw process has not passed frame 3";
    *_pfFrameCount = 4;
    frame(4);
    pfDBase(); // every consumer is past frame 3
    EXPECT_NE(pfGetMemory(quad), nullptr);
    pfDBase();
    EXPECT_EQ(pfGetMemory(quad), nullptr);
    EXPECT_EQ(_pfAppBuffer->pf_getCopy(geodeId), nullptr);

    (void)!write(down[1], "q", 1);
    close(down[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    close(up[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    *_pfFrameCount = saved;
    _pfConsumerFrames[0] = saved;
    pfDelete(list);
}

} // namespace

} // namespace test_draw
