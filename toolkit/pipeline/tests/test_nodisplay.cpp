// A pipe window that cannot be opened because no display answers: the
// frames go on without drawing into it, in one process and with the draw
// forked, and the window does not read as open.
#include <gtest/gtest.h>
#include "arenas.h"
#include "configtest.h"
#include "pfpipeline.h"
#include "pfpwin.h"
#include "pfscene.h"
#include "pftest.h"
#include "prgeoset.h"
#include "prmem.h"

#include <unistd.h>

#include <string>

namespace nodisplay_test {

// A display number no server answers at.
std::string absentDisplay()
{
    for (int n = 1999; n > 1000; n--)
        if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) != 0)
            return ":" + std::to_string(n);
    return ":1999";
}

TEST(NoDisplay, FramesGoOnWithoutDrawingIntoTheWindow)
{
    auto body = [] {
        pfInit();
        pfMultiprocess(pftest::stageMode());
        ASSERT_EQ(pfConfig(), 1);
        // Something to draw: a triangle in front of the eye.
        pfGeoSet *g = pfNewGSet(_pfSharedArena);
        auto *v = static_cast<pfVec3 *>(pfMalloc(3 * sizeof(pfVec3), _pfSharedArena));
        v[0].set(-1, 5, -1);
        v[1].set(1, 5, -1);
        v[2].set(0, 5, 1);
        pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
        pfGSetPrimType(g, PFGS_TRIS);
        pfGSetNumPrims(g, 1);
        pfGeode *leaf = pfNewGeode();
        pfAddGSet(leaf, g);
        pfScene *scene = pfNewScene();
        pfAddChild(scene, leaf);
        pfPipe *pipe = pfGetPipe(0);
        pfPipeWindow *pw = pfNewPWin(pipe);
        pfPWinOriginSize(pw, 0, 0, 64, 64);
        pfOpenPWin(pw);
        pfChannel *chan = pfNewChan(pipe);
        pfChanScene(chan, scene);
        pfChanNearFar(chan, 1.0f, 100.0f);
        pfChanFOV(chan, 45.0f, -1.0f);
        for (int i = 0; i < 10; i++)
            pfFrame();
        EXPECT_EQ(pfIsPWinOpen(pw), 0);
    };
    if (pftest::inProbe()) {
        body();
        return;
    }
    for (int mode : {PFMP_APPCULLDRAW, PFMP_APP_CULL_DRAW}) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(pftest::inFreshProgram(body, {{"STAGE_MODE", std::to_string(mode)}, {"DISPLAY", absentDisplay()}}));
    }
}

} // namespace nodisplay_test
