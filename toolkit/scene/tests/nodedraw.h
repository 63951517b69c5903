// Drawing helpers of the special-purpose node tests: the eye at
// (0, -10, 0) looking along +Y (Z up) with a 45 degree field, a child
// process with a window and a pfState of its own, and coloured quads.
#ifndef PF_NODEDRAW_H
#define PF_NODEDRAW_H

#include "culler.h"
#include "frustum.h"
#include "node.h"
#include "pftest.h"
#include "scenetest.h"
#include "state.h"

#include <GL/gl.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace pftest {

constexpr int kDrawSize = 256;

struct EyeView {
    pfFrustum *eye;
    pfFrustum *world;
    pfMatrix view;
    explicit EyeView(const pfMatrix *at = nullptr) : eye(new pfFrustum), world(new pfFrustum)
    {
        eye->makeSimple(45.0f);
        eye->setNearFar(1.0f, 100.0f);
        if (at)
            view = *at;
        else
            view.makeTrans(0.0f, -10.0f, 0.0f);
        world->orthoXform(eye, view);
    }
    ~EyeView()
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
        pfMatrix inv;
        inv.invertOrtho(view);
        glMultMatrixf(&inv[0][0]);
    }
    int cull(pfCuller &c, void *root, int mode = 0x1 | 0x4) const
    {
        c.pf_setView(world, nullptr, view, mode);
        c.setRoot(N(root));
        return c.nb_cull();
    }
};

// Runs body in a forked child holding a window and a pfState; the child's
// status is the number of failed checks.
inline int drawInChild(const std::function<int(GLWindow &)> &body)
{
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        GLWindow win(kDrawSize, kDrawSize);
        if (!win.ok()) {
            fprintf(stderr, "%s\n", win.error().c_str());
            _exit(100);
        }
        pfState *state = new (nullptr) pfState;
        glClearColor(0, 0, 0, 1);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        const int f = body(win);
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

// A pixel check that reports what it found.
inline int expectPixel(GLWindow &win, int x, int y, const std::function<bool(const std::array<uint8_t, 4> &)> &ok,
                       const char *what)
{
    const auto p = win.pixel(x, y);
    if (ok(p))
        return 0;
    fprintf(stderr, "%s: pixel (%d, %d) is (%d, %d, %d)\n", what, x, y, p[0], p[1], p[2]);
    return 1;
}

inline bool red(const std::array<uint8_t, 4> &p)
{
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
}
inline bool green(const std::array<uint8_t, 4> &p)
{
    return p[1] > 200 && p[0] < 60 && p[2] < 60;
}
inline bool black(const std::array<uint8_t, 4> &p)
{
    return p[0] < 30 && p[1] < 30 && p[2] < 30;
}

// makeQuad's square in another overall colour.
inline pfGeoSet *colouredQuad(float cx, float cy, float h, float r, float g, float b)
{
    pfGeoSet *gs = makeQuad(cx, cy, h);
    auto *c = static_cast<pfVec4 *>(pfMalloc(sizeof(pfVec4), _pfSharedArena));
    c[0].set(r, g, b, 1.0f);
    pfGSetAttr(gs, PFGS_COLOR4, PFGS_OVERALL, c, nullptr);
    return gs;
}

} // namespace pftest

#endif
