// The effects module's per-frame update over 200 active explosions
// (state step, world position, the sheet's colour and scale rewrite and
// the display-list element updates) beside a memcpy of the colour bytes
// those explosions rewrite, the least a frame can cost. The answers are
// checked before timing: one update gives every explosion its table
// colours for the elapsed time.
#include "benchreport.h"

#include "fxExplosion.h"
#include "ksentities.h"
#include "ksfx.h"
#include "kskernel.h"

#include "prgeoset.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kEffects = 200;
constexpr int kVerts = 112;

double now = 100.0;
std::vector<ksFxSheet *> effects;
std::vector<float> srcColors(kEffects * kVerts * 4), dstColors(kEffects * kVerts * 4);

const float *colorsOf(ksFxSheet *fx)
{
    void *list;
    unsigned short *index;
    pfGetGSetAttrLists(fx->getGSet(), PFGS_COLOR4, &list, &index);
    return static_cast<const float *>(list);
}

void BM_UpdateAll_ours(benchmark::State &state)
{
    for (auto _ : state) {
        // A new time every frame, within the fade, so every sheet changes.
        now += 1e-4;
        ksFx::updateAll(nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEffects);
}

void BM_UpdateAll_memcpy(benchmark::State &state)
{
    for (auto _ : state) {
        memcpy(dstColors.data(), srcColors.data(), srcColors.size() * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEffects);
}
BENCHMARK(BM_UpdateAll_ours);
BENCHMARK(BM_UpdateAll_memcpy);

bool check()
{
    // Grid point (3, 1) of an explosion is vertex 50: table value 0.9,
    // faded by 1 - t.
    now = 101.0;
    ksFx::updateAll(nullptr, nullptr);
    const float f = 1.0f - 1.0f / 5.0f, w = 0.9f * f;
    for (ksFxSheet *fx : effects) {
        const float *c = colorsOf(fx);
        if (std::fabs(c[4 * 50] - w) > 1e-6f || std::fabs(c[4 * 50 + 1] - 0.558f * w) > 1e-6f ||
            std::fabs(c[4 * 50 + 3] - w) > 1e-6f) {
            fprintf(stderr, "fx_bench: explosion colours are wrong before timing\n");
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    ksRegisterEntities();
    _ksInitMinSys();
    ksNotifyLevel(KS_NFY_WARN);
    ksInitFx();
    _ksConfigMinSys();
    ksFx::configureAll();
    _ksTimeHook([] { return now; });
    for (int i = 0; i < kEffects; i++) {
        auto *fx = static_cast<ksFxSheet *>(ksNewFx(KSFX_EXPLOSION));
        // Long enough for every timed frame to stay within the fade.
        ksProp(fx, KSFX_DURATION, -1.0f);
        ksProp(fx, KSFX_FADEDUR, 5.0f);
        ksFxScale(fx, 2.0f, 2.0f, 2.0f);
        ksFxTime(fx, KSFX_STIME, 100.0);
        ksProp(fx, KSFX_STATE, 1.0f);
        effects.push_back(fx);
    }
    if (!check())
        return 1;
    // Without windows there are no multiprocess buffers, and the display
    // lists say so at every element update: the timing leaves the
    // messages out (it measures the application's side, no channel
    // copies).
    ksNotifyLevel(KS_NFY_FATAL);
    for (int i = 0; i < kEffects; i++)
        memcpy(&srcColors[i * kVerts * 4], colorsOf(effects[i]), kVerts * 4 * sizeof(float));
    return pfbench::run(argc, argv, {{"update of 200 explosions / memcpy of their colours", "BM_UpdateAll_ours",
                                      "BM_UpdateAll_memcpy"}});
}
