// The effects module's per-frame update over 200 active effects of each
// kind beside a memcpy of the bytes they rewrite; the answers are checked
// before timing.
#include "benchreport.h"

#include "fxBlade.h"
#include "fxDebris.h"
#include "fxExplosion.h"
#include "fxMTrail.h"
#include "fxSmoke.h"
#include "fxTracer.h"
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

// The other kinds: their effects, and the floats each rewrites a frame.
struct Kind {
    const char *name;
    int type;
    int floats;
    std::vector<ksFx *> fx;
    std::vector<float> src, dst;
};
std::vector<Kind> kinds = {{"smoke", KSFX_SMOKE, 3 * 112 * 4 + 3 * 9, {}, {}, {}},
                           {"debris", KSFX_DEBRIS, 60 * 3 + 4, {}, {}, {}},
                           {"fire", KSFX_FIRE, 36 * 3 + 36 * 4, {}, {}, {}},
                           {"blade", KSFX_BLADE, 50 * 4 + 16, {}, {}, {}},
                           {"tracer", KSFX_TRACER, 4, {}, {}, {}},
                           {"mtrail", KSFX_MTRAIL, 206 * 9, {}, {}, {}}};

// Only the effects of one kind (or the explosions, for null) are on.
void activate(const Kind *on)
{
    for (ksFxSheet *fx : effects)
        ksProp(fx, KSFX_STATE, on ? 0.0f : 1.0f);
    for (Kind &k : kinds)
        for (ksFx *fx : k.fx)
            ksProp(fx, KSFX_STATE, &k == on ? 1.0f : 0.0f);
}

// A trail moves every frame; the others stay where they are.
void moveTrails(Kind &k, float x)
{
    if (k.type == KSFX_MTRAIL)
        for (ksFx *fx : k.fx)
            fx->setPos(x, 0.0f, 0.0f);
}

void BM_UpdateKind_ours(benchmark::State &state, Kind *k)
{
    activate(k);
    float x = 0.0f;
    for (auto _ : state) {
        now += 1e-4;
        moveTrails(*k, x += 0.5f);
        ksFx::updateAll(nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEffects);
}

void BM_UpdateKind_memcpy(benchmark::State &state, Kind *k)
{
    for (auto _ : state) {
        memcpy(k->dst.data(), k->src.data(), k->src.size() * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEffects);
}

const float *attrOf(ksFx *fx, int which)
{
    void *list;
    unsigned short *index;
    pfGetGSetAttrLists(static_cast<ksFxShape *>(fx)->getGSet(), which, &list, &index);
    return static_cast<const float *>(list);
}

// One update at 2 s of every kind, checked against what it must give.
bool checkKinds()
{
    now = 100.0;
    for (Kind &k : kinds) {
        activate(&k);
        moveTrails(k, 1.0f);
        now = 102.0;
        ksFx::updateAll(nullptr, nullptr);
        bool ok = true;
        for (ksFx *fx : k.fx) {
            const float a = attrOf(fx, PFGS_COLOR4)[3];
            switch (k.type) {
            case KSFX_SMOKE:
                ok = ok && static_cast<ksFxSmoke *>(fx)->getPuffScale(1)[0] == 0.0f &&
                     std::fabs(static_cast<ksFxSmoke *>(fx)->getPuffScale(0)[0] - 2.0f * 2.0f / 9.0f) < 1e-5f;
                break;
            case KSFX_DEBRIS: ok = ok && std::fabs(a - (1.0f - std::pow(2.0f / 3.0f, 4.0f))) < 1e-5f; break;
            case KSFX_FIRE: ok = ok && std::fabs(a - (1.0f - 0.05f * 0.05f * 0.05f)) < 1e-5f; break;
            case KSFX_BLADE: ok = ok && std::fabs(attrOf(fx, PFGS_COLOR4)[4 * 2 + 3] - 0.5915f) < 1e-4f; break;
            case KSFX_TRACER: ok = ok && a == 1.0f && attrOf(fx, PFGS_COLOR4)[2] == 0.0f; break;
            case KSFX_MTRAIL: ok = ok && static_cast<ksFxMTrail *>(fx)->getStored() == 1; break;
            }
        }
        if (!ok) {
            fprintf(stderr, "fx_bench: %s is wrong before timing\n", k.name);
            return false;
        }
        now = 100.0;
    }
    return true;
}

void BM_UpdateAll_ours(benchmark::State &state)
{
    activate(nullptr);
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
    // Without windows there are no multiprocess buffers, and the display
    // lists say so at every element update: the checks and the timing
    // leave the messages out (they measure the application's side, no
    // channel copies).
    ksNotifyLevel(KS_NFY_FATAL);
    for (Kind &k : kinds) {
        for (int i = 0; i < kEffects; i++) {
            ksFx *fx = ksNewFx(k.type);
            ksProp(fx, KSFX_DURATION, -1.0f);
            ksFxScale(fx, 2.0f, 2.0f, 2.0f);
            ksFxTime(fx, KSFX_STIME, 100.0);
            k.fx.push_back(fx);
        }
        k.src.assign(static_cast<size_t>(k.floats) * kEffects, 1.0f);
        k.dst.assign(k.src.size(), 0.0f);
    }
    if (!checkKinds())
        return 1;
    activate(nullptr);
    if (!check())
        return 1;
    std::vector<pfbench::Pair> pairs = {
        {"update of 200 explosions / memcpy of their colours", "BM_UpdateAll_ours", "BM_UpdateAll_memcpy"}};
    for (Kind &k : kinds) {
        const std::string ours = std::string("BM_Update_") + k.name + "_ours";
        const std::string peer = std::string("BM_Update_") + k.name + "_memcpy";
        benchmark::RegisterBenchmark(ours.c_str(), BM_UpdateKind_ours, &k);
        benchmark::RegisterBenchmark(peer.c_str(), BM_UpdateKind_memcpy, &k);
        pairs.push_back({std::string("update of 200 ") + k.name + " / memcpy of the bytes they rewrite", ours, peer});
    }
    for (int i = 0; i < kEffects; i++)
        memcpy(&srcColors[i * kVerts * 4], colorsOf(effects[i]), kVerts * 4 * sizeof(float));
    return pfbench::run(argc, argv, pairs);
}
