// Frames per second and cull time per frame of the frame pipeline, in each
// stage mode: 100k triangles in 1,000 geometry leaves under 100 dynamic
// transforms, all in view of one 256 x 256 channel, the transforms moved
// every frame. The stage processes are forked by pfConfig, once per
// process, so each mode runs in a child process of its own.
//
// Counters: frames/s (items per second), cull_ms (time in the channel's
// cull callback around pfCull, per culled frame) and draw_ms (time in the
// draw callback around pfDraw, per drawn frame; in modes 0 and 2 the cull
// happens inside pfDraw, so it is counted there).
//
// Needs an X display with GLX (run under scripts/with-xvfb).
#include "pfpipeline.h"
#include "pfpwin.h"
#include "pfscene.h"
#include "pr.h"
#include "prgeoset.h"
#include "prmem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kXforms = 100;
constexpr int kLeavesPerXform = 10;
constexpr int kTrisPerLeaf = 100;

struct Times {
    double cull, draw;
    int culls, draws;
};
Times *times;

void timedCull(pfChannel *, void *)
{
    double t0 = pfGetTime();
    pfCull();
    times->cull += pfGetTime() - t0;
    times->culls++;
}

void timedDraw(pfChannel *, void *)
{
    double t0 = pfGetTime();
    pfDraw();
    times->draw += pfGetTime() - t0;
    times->draws++;
}

// kTrisPerLeaf triangles in a 1 x 1 patch at (x, y, z), facing -Y.
pfGeoSet *patch(float x, float y, float z, float r, float g)
{
    void *arena = pfGetSharedArena();
    auto *v = static_cast<pfVec3 *>(pfMalloc(3 * kTrisPerLeaf * sizeof(pfVec3), arena));
    auto *c = static_cast<pfVec4 *>(pfMalloc(sizeof(pfVec4), arena));
    for (int t = 0; t < kTrisPerLeaf; t++) {
        float u = static_cast<float>(t % 10) * 0.1f, w = static_cast<float>(t / 10) * 0.1f;
        v[3 * t].set(x + u, y, z + w);
        v[3 * t + 1].set(x + u + 0.1f, y, z + w);
        v[3 * t + 2].set(x + u, y, z + w + 0.1f);
    }
    c->set(r, g, 0.5f, 1.0f);
    pfGeoSet *gs = pfNewGSet(arena);
    pfGSetAttr(gs, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    pfGSetAttr(gs, PFGS_COLOR4, PFGS_OVERALL, c, nullptr);
    pfGSetPrimType(gs, PFGS_TRIS);
    pfGSetNumPrims(gs, kTrisPerLeaf);
    return gs;
}

void runMode(int mode)
{
    pfInit();
    pfMultiprocess(mode);
    times = static_cast<Times *>(pfStruct::malloc(sizeof(Times)));
    *times = Times{};
    pfConfig();
    pfScene *scene = pfNewScene();
    pfDCS *xforms[kXforms];
    for (int i = 0; i < kXforms; i++) {
        xforms[i] = pfNewDCS();
        pfDCSTrans(xforms[i], static_cast<float>(i % 10) * 2.0f - 10.0f, 0.0f, static_cast<float>(i / 10) * 2.0f - 10.0f);
        for (int k = 0; k < kLeavesPerXform; k++) {
            pfGeode *leaf = pfNewGeode();
            pfAddGSet(leaf, patch(static_cast<float>(k % 2), static_cast<float>(k) * 0.05f,
                                  static_cast<float>(k / 2) * 0.2f, static_cast<float>(i) / kXforms, 0.5f));
            pfAddChild(xforms[i], leaf);
        }
        pfAddChild(scene, xforms[i]);
    }
    pfPipeWindow *pw = pfNewPWin(pfGetPipe(0));
    pfPWinOriginSize(pw, 0, 0, 256, 256);
    pfOpenPWin(pw);
    pfChannel *chan = pfNewChan(pfGetPipe(0));
    pfChanScene(chan, scene);
    pfChanNearFar(chan, 1.0f, 200.0f);
    pfChanView(chan, pfVec3(0.0f, -40.0f, 0.0f), pfVec3(0.0f, 0.0f, 0.0f));
    pfChanTravFunc(chan, PFTRAV_CULL, timedCull);
    pfChanTravFunc(chan, PFTRAV_DRAW, timedDraw);
    // The window opens and the pipeline fills before timing.
    for (int f = 0; f < 20; f++)
        pfFrame();

    char name[64];
    snprintf(name, sizeof name, "Frame/mode:0x%x", mode);
    benchmark::RegisterBenchmark(name, [&](benchmark::State &state) {
        *times = Times{};
        int frame = 0;
        for (auto _ : state) {
            pfSync();
            float a = static_cast<float>(frame++) * 3.0f;
            for (int i = 0; i < kXforms; i++)
                pfDCSRot(xforms[i], a + static_cast<float>(i), 0.0f, 0.0f);
            pfFrame();
        }
        state.SetItemsProcessed(state.iterations());
        state.counters["cull_ms"] = times->culls ? 1000.0 * times->cull / times->culls : 0.0;
        state.counters["draw_ms"] = times->draws ? 1000.0 * times->draw / times->draws : 0.0;
        state.counters["frames_drawn"] = times->draws;
    })->MinTime(1.0)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    printf("frame_bench: %d triangles, %d leaves, %d transforms (%s build)\n", kXforms * kLeavesPerXform * kTrisPerLeaf,
           kXforms * kLeavesPerXform, kXforms, PF_BUILD_TYPE);
    fflush(stdout);
    int failed = 0;
    const int modes[] = {PFMP_APPCULLDRAW, PFMP_APP_CULLDRAW, PFMP_APPCULL_DRAW, PFMP_APP_CULL_DRAW,
                         static_cast<int>(PFMP_APP_CULL_DRAW | PFMP_CULLoDRAW)};
    for (int mode : modes) {
        pid_t pid = fork();
        if (pid == 0) {
            runMode(mode);
            fflush(stdout);
            fflush(stderr);
            _exit(0);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed = 1;
    }
    return failed;
}
