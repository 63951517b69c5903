// A built scene as the pipeline's drawing stage sees it: sharing and the
// walks run on the application's scene, the downstream buffer's copies are
// walked and culled in a forked process, and the extra states' draw
// callbacks run there while the geometry is drawn.
#include "bldrtest.h"

#include "buffer.h"
#include "culler.h"
#include "dlist.h"
#include "frustum.h"
#include "node.h"
#include "proc.h"
#include "procstate.h"
#include "state.h"

#include <GL/gl.h>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace test_scenedraw {

using namespace bldrtest;

namespace {

// Side of the square test window in pixels; the pixel probes below are placed relative to it.
constexpr int kSize = 128;

// Counts the pre-draw callbacks made for the test's extra state; reset to zero in the child just
// before culling.
int gDrawCalls;
// Token returned by pfdAddState, so countDraw can ignore callbacks made for any other state.
int gToken;

// Registered as the PFD_EXT_PRE_DRAW callback. It counts only calls whose extensor carries gToken,
// so other states drawn in the same pass do not change the total. It always returns 0.
int countDraw(pfTraverser *, pfdExtensor *e)
{
    if (e && e->token == gToken)
        gDrawCalls++;
    return 0;
}

// Adds one red polygon under the builder's current state. It lies in the y = 0 plane, spans x - 2
// to x + 2 and z -2 to 2, so x = 0 and x = 10 give two triangles that do not overlap.
void addRedTri(float x)
{
    pfdGeom *g = pfdNewGeom(3);
    g->primType = PFGS_POLYS;
    g->vertCount = 3;
    g->colorBind = PFGS_PER_VERTEX;
    g->coordArray[0].set(x - 2, 0, -2);
    g->coordArray[1].set(x + 2, 0, -2);
    g->coordArray[2].set(x, 0, 2);
    for (int i = 0; i < 3; i++)
        g->colorArray[i].set(1, 0, 0, 1);
    pfdAddBldrGeom(g, 1);
    pfdDelGeom(g);
}

using SceneDraw = Bldr;

TEST_F(SceneDraw, ABuiltSharedSceneIsWalkedAndDrawnInAForkedStage)
{
    pfdBldrMode(PFD_BLDR_DEFAULT_LIGHTING, 0);
    pfdResetBldrState();
    pfdBldrStateMode(PFSTATE_CULLFACE, 0);
    // Registers an extra state whose pre-draw callback is countDraw and enables it for the first
    // triangle only.
    gToken = pfdAddState(nullptr, 4, nullptr, nullptr, nullptr, nullptr, 0);
    pfdStateCallback(gToken, PFD_EXT_PRE_DRAW, countDraw);
    pfdBldrStateMode(gToken, 1);
    addRedTri(0);
    // A second bucket with equal state objects in new objects.
    pfdPushBldrState();
    // The second triangle turns the extra state off, which is why exactly one callback is expected
    // in the child.
    pfdBldrStateMode(gToken, 0);
    pfdBldrStateMode(PFSTATE_ENFOG, 0);
    addRedTri(10);
    pfdPopBldrState();
    void *built = pfdBuild();
    ASSERT_NE(built, nullptr);
    void *root = pfNewGroup();
    pfAddChild(root, built);
    // Restores the lighting mode that was switched off at the start of the test.
    pfdBldrMode(PFD_BLDR_DEFAULT_LIGHTING, 1);

    // Vertex count and depth are taken on the application's scene so the child can compare them
    // with the downstream copy.
    pfdMakeShared(root);
    const int verts = pfuTravCountNumVerts(root);
    const int depth = pfuCalcDepth(root);
    EXPECT_GT(verts, 0);

    // The application's frame hands the scene to the downstream buffer.
    static_cast<pfNode *>(root)->nb_clean(PFN_DIRTY_BELOW | PFN_DIRTY_XFORM | PFN_DIRTY_PARENTS | PFN_DIRTY_APP);
    _pfAppBuffer->pf_prepareNewUpdatables(0);
    pfBuffer *down = _pfDownstreamBuffer(0);
    down->pf_propagateUpdates(nullptr, 0);
    auto *copy = static_cast<pfNode *>(down->pf_getCopy(static_cast<pfNode *>(root)->getId()));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, root);

    // Flushes stderr before forking so that text still buffered is not written by both processes.
    fflush(stderr);
    pid_t pid = plForkChild();
    if (pid == 0) {
        int failures = 0;
        auto expect = [&failures](bool ok, const char *what) {
            if (!ok) {
                fprintf(stderr, "%s\n", what);
                failures++;
            }
        };
        // The stage walks its own copies.
        pfSelectBuffer(down);
        // The child runs in the downstream buffer, so these walks see the copies, not the
        // application's nodes.
        expect(pfuTravCountNumVerts(copy) == verts, "vertex count of the copy");
        expect(pfuCalcDepth(copy) == depth, "depth of the copy");
        _pfBox box;
        pfuTravCalcBBox(copy, &box);
        // The triangles span x -2 to 2 and 8 to 12, so the copy's box must run from -2 to 12.
        expect(box.min[0] == -2.0f && box.max[0] == 12.0f, "box of the copy");

        pftest::GLWindow win(kSize, kSize);
        // Exits with 100 when no window can be opened; the parent expects 0, so this counts as a
        // failure.
        if (!win.ok())
            plExitChild(100);
        pfState *state = new (nullptr) pfState;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        pfFrustum eye, world;
        eye.makeSimple(45.0f);
        eye.setNearFar(1.0f, 100.0f);
        pfMatrix view;
        view.makeTrans(0.0f, -10.0f, 0.0f);
        world.orthoXform(&eye, view);
        eye.pr_apply();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
        glTranslatef(0.0f, 10.0f, 0.0f);
        gDrawCalls = 0;
        pfCuller culler;
        culler.pf_setView(&world, nullptr, view, 0x1 | 0x4);
        culler.setRoot(copy);
        culler.nb_cull();
        glFinish();
        expect(gDrawCalls == 1, "the enabled extra state's draw callback ran once");
        // Probes just below the window centre, where the triangle at x = 0 should be drawn, and a
        // corner that should stay at the clear colour.
        auto p = win.pixel(kSize / 2, kSize / 2 - 4);
        expect(p[0] > 200 && p[1] < 50, "the triangle is drawn red");
        p = win.pixel(4, 4);
        expect(p[0] < 30, "the corner is clear");
        delete state;
        fflush(stderr);
        // The child's exit status is its count of failed checks; each failure's text has already
        // gone to stderr.
        plExitChild(failures);
    }
    // The parent waits a bounded time for the child and passes only if it exited with status 0.
    EXPECT_EQ(pftest::waitBounded(pid, 60), 0);
    pfDelete(root);
}

} // namespace

} // namespace test_scenedraw
