// What switches and levels of detail draw: pixels under Xvfb, culled in
// this process and drawn in a forked child with its own window.
#include "culler.h"
#include "dlist.h"
#include "frustum.h"
#include "node.h"
#include "pfscene.h"
#include "pftest.h"
#include "scenetest.h"
#include "state.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace test_selectdraw {

namespace {

using pftest::N;

constexpr int kSize = 256;

// A square of the given colour in the plane y = cy, like makeQuad's.
pfGeoSet *colourQuad(float cx, float cy, float h, float r, float g, float b)
{
    pfGeoSet *gs = pftest::makeQuad(cx, cy, h);
    pfVec4 *c = nullptr;
    unsigned short *ilist = nullptr;
    pfGetGSetAttrLists(gs, PFGS_COLOR4, reinterpret_cast<void **>(&c), &ilist);
    c[0].set(r, g, b, 1.0f);
    return gs;
}

enum Colour { Black, Red, Green };

Colour colourOf(const std::array<uint8_t, 4> &p)
{
    if (p[0] > 200 && p[1] < 50 && p[2] < 50)
        return Red;
    if (p[1] > 200 && p[0] < 50 && p[2] < 50)
        return Green;
    return p[0] < 30 && p[1] < 30 && p[2] < 30 ? Black : static_cast<Colour>(-1);
}

// The eye `distance` units before the origin, looking along +Y with a 45
// degree field; the scene is culled into a list that a forked child with
// its own window plays. The child's status counts the pixels that differ.
int drawAndCheck(void *root, float distance, const std::vector<std::pair<std::array<int, 2>, Colour>> &want)
{
    pfFrustum eye, world;
    eye.makeSimple(45.0f);
    eye.setNearFar(1.0f, 1000.0f);
    pfMatrix view;
    view.makeTrans(0.0f, -distance, 0.0f);
    world.orthoXform(&eye, view);
    auto *list = new pfDispList(PFDL_FLAT, 1024);
    list->open();
    pfCuller culler;
    culler.pf_setView(&world, nullptr, view, 0x1);
    culler.setRoot(N(root));
    culler.nb_cull();
    pfDispList::close();

    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        pftest::GLWindow win(kSize, kSize);
        if (!win.ok())
            _exit(100);
        pfState *state = new (nullptr) pfState;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        eye.pr_apply();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
        glTranslatef(0.0f, distance, 0.0f);
        list->draw();
        glFinish();
        int failures = 0;
        for (const auto &w : want) {
            const auto p = win.pixel(w.first[0], w.first[1]);
            if (colourOf(p) != w.second) {
                fprintf(stderr, "eye at %g: pixel (%d, %d) is (%d, %d, %d), want colour %d\n", distance,
                        w.first[0], w.first[1], p[0], p[1], p[2], w.second);
                failures++;
            }
        }
        delete state;
        fflush(stderr);
        _exit(failures);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    pfDelete(list);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Red child at x in [-3, -1], green at [1, 3]; from 10 units one unit is
// about 31 pixels, so their centres fall at columns 66 and 190.
TEST(SelectDraw, TheSwitchValueChoosesWhatIsDrawn)
{
    void *sw = pfNewSwitch();
    pfAddChild(sw, pftest::geodeWith(colourQuad(-2.0f, 0.0f, 1.0f, 1, 0, 0)));
    pfAddChild(sw, pftest::geodeWith(colourQuad(2.0f, 0.0f, 1.0f, 0, 1, 0)));
    struct Case {
        int val;
        Colour left, right;
    } cases[] = {{-1, Red, Green}, {0, Red, Black}, {1, Black, Green}, {-2, Black, Black}};
    for (const Case &c : cases) {
        pfSwitchVal(sw, c.val);
        EXPECT_EQ(drawAndCheck(sw, 10.0f, {{{66, 128}, c.left}, {{190, 128}, c.right}}), 0) << c.val;
    }
}

// A red near child and a green far one, ranges {0, 100, 200}.
TEST(SelectDraw, TheEyesDistanceChoosesTheLevel)
{
    void *lod = pfNewLOD();
    pfAddChild(lod, pftest::geodeWith(colourQuad(0.0f, 0.0f, 10.0f, 1, 0, 0)));
    pfAddChild(lod, pftest::geodeWith(colourQuad(0.0f, 0.0f, 10.0f, 0, 1, 0)));
    for (int i = 0; i < 3; i++)
        pfLODRange(lod, i, 100.0f * static_cast<float>(i));
    struct Case {
        float distance;
        Colour centre;
    } cases[] = {{50, Red}, {150, Green}, {250, Black}};
    for (const Case &c : cases)
        EXPECT_EQ(drawAndCheck(lod, c.distance, {{{128, 128}, c.centre}}), 0) << c.distance;
}

} // namespace

} // namespace test_selectdraw
