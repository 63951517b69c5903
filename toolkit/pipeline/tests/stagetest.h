// Pipes, pipe windows and channels made in the test program's own
// configuration (no stage processes): each test builds what it needs.
// And, for tests with real stage processes, the fresh copy of the program
// each configured case runs in, the stage modes and a small scene.
#ifndef PF_STAGETEST_H
#define PF_STAGETEST_H

#include <gtest/gtest.h>

#include "arenas.h"
#include "buffer.h"
#include "channel.h"
#include "pfpipeline.h"
#include "pfpwin.h"
#include "pfscene.h"
#include "pftest.h"
#include "pipe.h"
#include "prmem.h"
#include "pwin.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace pftest {

inline pfPipe *newPipe(void)
{
    return new pfPipe(_pfAppBuffer, _pfSemaArena);
}

// Runs `fn` in a fresh copy of the program, with STAGE_MODE set to `mode`:
// initialisation and configuration happen once per process.
inline bool inFreshProgram(const std::function<void()> &fn, int mode = PFMP_APP_CULL_DRAW)
{
    if (inProbe()) {
        fn();
        return !::testing::Test::HasFailure();
    }
    const auto *t = ::testing::UnitTest::GetInstance()->current_test_info();
    auto r = runSelf(std::string(t->test_suite_name()) + "." + t->name(),
                     {{"PFTEST_BARE", "1"}, {"STAGE_MODE", std::to_string(mode)}});
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out << r.err;
    return r.status == 0;
}

// The case's stage mode, inside the fresh copy.
inline int stageMode(void)
{
    const char *m = getenv("STAGE_MODE");
    return m ? atoi(m) : PFMP_APP_CULL_DRAW;
}

// Every stage mode: one process, CULL+DRAW, DRAW, CULL and DRAW, and the
// cull overlapped with the draw.
inline std::vector<int> allStageModes(void)
{
    return {PFMP_APPCULLDRAW, PFMP_APP_CULLDRAW, PFMP_APPCULL_DRAW, PFMP_APP_CULL_DRAW,
            PFMP_APP_CULL_DRAW | PFMP_CULLoDRAW};
}

// Runs `body` once per mode, each in a fresh copy of the program; inside
// the copy, runs it for the copy's mode.
inline void forEachStageMode(const std::vector<int> &modes, const std::function<void()> &body)
{
    if (inProbe()) {
        body();
        return;
    }
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(inFreshProgram(body, mode));
    }
}

inline pfPipeWindow *openWindow(int w, int h)
{
    pfPipeWindow *pw = pfNewPWin(pfGetPipe(0));
    pfPWinOriginSize(pw, 0, 0, w, h);
    pfOpenPWin(pw);
    return pw;
}

// Whole frames until `done` holds, at most `frames` of them.
template <class F>
bool stepUntil(int frames, F done)
{
    for (int i = 0; i < frames; i++) {
        pfSync();
        pfFrame();
        if (done())
            return true;
    }
    return false;
}

// A red square of two triangles in the plane y (10 by default), x in
// [cx - 1, cx + 1], z in [-1, 1]: in view of a channel at the origin
// looking along +Y when y is positive.
inline pfGeode *redSquare(float cx, float y = 10.0f)
{
    void *arena = pfGetSharedArena();
    auto *v = static_cast<pfVec3 *>(pfMalloc(6 * sizeof(pfVec3), arena));
    const float xs[6] = {-1, 1, 1, -1, 1, -1}, zs[6] = {-1, -1, 1, -1, 1, 1};
    for (int i = 0; i < 6; i++)
        v[i].set(cx + xs[i], y, zs[i]);
    auto *c = static_cast<pfVec4 *>(pfMalloc(sizeof(pfVec4), arena));
    c->set(1, 0, 0, 1);
    pfGeoSet *g = pfNewGSet(arena);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    pfGSetAttr(g, PFGS_COLOR4, PFGS_OVERALL, c, nullptr);
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, 2);
    pfGeode *leaf = pfNewGeode();
    pfAddGSet(leaf, g);
    return leaf;
}

} // namespace pftest

#endif
