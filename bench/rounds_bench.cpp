// The game's rounds beside their bare isectors: 22 rounds flying over a
// terrain, each stepped with `update`, beside the same 22 line-of-sight
// isectors moved along the same kind of paths. Goal: the rounds' frame at
// most 1.5 times the bare isectors'.
#include "benchreport.h"

#include "ammo.h"
#include "zarvo.h"

#include "ksentities.h"
#include "ksfx.h"
#include "kskernel.h"
#include "kspfmisc.h"

#include "arenas.h"
#include "group.h"
#include "pfframe.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prmem.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The 112 by 112 quads split into 8 by 8 tiles of 14 by 14 quads, each tile a geode of its own
// under one group.
constexpr int kQuads = 112, kTiles = 8, kTileQuads = kQuads / kTiles;
constexpr float kCell = 10.0f; // metres a quad: the terrain is 1,120 m on a side
constexpr int kPlayer = 12, kEnemy = 10, kProbes = kPlayer + kEnemy;
constexpr double kDt = 1.0 / 60;
const _ksDISType kGun = {2, 8, 225, 2, 0, 0, 0};

// Heights stay within ±8 m, well under the 40 m at which flights start.
float height(int i, int j)
{
    return 8.0f * std::sin(float(i) / 7.0f) * std::cos(float(j) / 9.0f);
}

// Registered in main as the builder for the "terrain" data set; the name argument is not used.
pfNode *buildTerrain(const char *)
{
    pfGroup *root = pfNewGroup();
    for (int tj = 0; tj < kTiles; tj++)
        for (int ti = 0; ti < kTiles; ti++) {
            std::vector<float> c;
            // Appends one vertex: the grid position times kCell, with the height as z.
            auto at = [&](int i, int j) { c.insert(c.end(), {i * kCell, j * kCell, height(i, j)}); };
            for (int j = tj * kTileQuads; j < (tj + 1) * kTileQuads; j++)
                for (int i = ti * kTileQuads; i < (ti + 1) * kTileQuads; i++) {
                    // Two triangles per quad: six vertices, 18 floats.
                    at(i, j), at(i + 1, j), at(i + 1, j + 1);
                    at(i, j), at(i + 1, j + 1), at(i, j + 1);
                }
            auto *a = static_cast<float *>(_ksGSetArray(c.size() * sizeof(float)));
            memcpy(a, c.data(), c.size() * sizeof(float));
            pfGeoSet *g = pfNewGSet(pfGetSharedArena());
            pfGSetPrimType(g, PFGS_TRIS);
            // Nine floats per triangle, so a 14 by 14 tile gives 392 triangles.
            pfGSetNumPrims(g, static_cast<int>(c.size() / 9));
            pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, a, nullptr);
            pfGeode *geode = pfNewGeode();
            pfAddGSet(geode, g);
            pfAddChild(root, geode);
        }
    return root;
}

// Where flights start: over the terrain's first half, 40 m up, level and
// in any direction, at 800 m/s (a muzzle's speed).
struct Start {
    float pos[3];
    float vel[3];
};
std::vector<Start> starts;
// Rounds and probes share this one ring. Each takeStart moves it on, wrapping after the 997 starts
// that main fills in.
size_t nextStart = 0;

const Start &takeStart()
{
    const Start &s = starts[nextStart];
    nextStart = (nextStart + 1) % starts.size();
    return s;
}

// True inside the 1,120 m square and above z 0.
bool overTerrain(const float p[3])
{
    const float side = kQuads * kCell;
    return p[0] > 0 && p[1] > 0 && p[0] < side && p[1] < side && p[2] > 0;
}

// Returns 0 once ksGetIsectResult reports a hit, and 1 otherwise.
ksAmmoState keepFlying(ksBallistAmmo *, ksIsector *isect, void *)
{
    float point[3];
    return ksGetIsectResult(isect, "%I", point) > 0 ? 0 : 1;
}

// The rounds' side: two pools as the controller makes them in one process.
struct Live {
    ksBallistAmmo *round;
    ksBallistAmmoBank *pool;
};
std::vector<Live> live;

// Builds a T by placement new in shared-arena memory, passing the arguments on by value.
template <class T, class... A> T *shared(A... args)
{
    return new (ksMalloc(sizeof(T), ksGetSharedArena())) T(args...);
}

// Tries up to four starts, moving the ring on each time, and returns null if the pool refuses all
// of them.
ksBallistAmmo *fireFrom(ksBallistAmmoBank *pool)
{
    for (int tries = 0; tries < 4; tries++) {
        const Start &s = takeStart();
        float p[3] = {s.pos[0], s.pos[1], s.pos[2]}, v[3] = {s.vel[0], s.vel[1], s.vel[2]};
        if (ksBallistAmmo *r = pool->fire(1, p, v, keepFlying, nullptr, 0))
            return r;
    }
    return nullptr;
}

void roundsFrame()
{
    for (Live &l : live) {
        // A round whose update returns 0, or that leaves the terrain, is reset and replaced from
        // the same pool, so 22 stay in flight.
        if (l.round->update(kDt) == 0 || !overTerrain(l.round->pos)) {
            l.round->reset();
            l.round = fireFrom(l.pool);
        }
    }
}

// The peer: the same isectors, moved and updated by hand.
struct Probe {
    ksIsector *isect;
    float pos[3];
    float vel[3];
};
std::vector<Probe> probes;
// One position object, reused for every probe in turn.
ksPosition *scratch;

void restart(Probe &p)
{
    const Start &s = takeStart();
    memcpy(p.pos, s.pos, sizeof p.pos);
    memcpy(p.vel, s.vel, sizeof p.vel);
}

void isectorsFrame()
{
    for (Probe &p : probes) {
        for (int i = 0; i < 3; i++)
            p.pos[i] += p.vel[i] * static_cast<float>(kDt);
        float point[3];
        // The hit tested here comes from the previous frame's ksUpdate, since this frame's update
        // runs below.
        if (!overTerrain(p.pos) || ksGetIsectResult(p.isect, "%I", point) > 0)
            restart(p);
        // Heading in degrees from the velocity: (0, 800) gives 0 and (800, 0) gives -90.
        const float h = -std::atan2(p.vel[0], p.vel[1]) * 180.0f / static_cast<float>(M_PI);
        ksPosVec(scratch, p.pos[0], p.pos[1], p.pos[2], h, 0, 0);
        // Five frames of travel at 800 m/s: 5 × 800 / 60 ≈ 66.7 m.
        ksProp(p.isect, KSIS_LOS_RANGE, 5.0f * 800.0f * static_cast<float>(kDt));
        ksPos(p.isect, scratch);
        ksUpdate(p.isect);
    }
}

void BM_Rounds(benchmark::State &state)
{
    for (auto _ : state)
        roundsFrame();
    // One item is one frame of all 22.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Rounds);

void BM_Isectors(benchmark::State &state)
{
    for (auto _ : state)
        isectorsFrame();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Isectors);

} // namespace

int main(int argc, char **argv)
{
    // The builder is registered before _ksInitMinSys and before the data set it serves is named.
    ksAddDataSetBuilder("terrain", buildTerrain);
    _ksInitMinSys();
    ksNotifyLevel(KS_NFY_WARN);
    ksInitFx();
    _ksConfigMinSys();
    ksScene *scene = ksNewScene();
    ksName(scene, "MainScene");
    ksDataSet *ds = ksNewDataSet();
    ksName(ds, "terrain");
    ksObject *terrain = ksNewObj();
    ksObjDS(terrain, ds);
    ksObjClass(terrain, 1);
    // A failed ksMakeObj ends the run with status 1 before anything is timed.
    if (ksMakeObj(terrain, KSOBJ_COPY) != 0)
        return 1;
    ksAddSceneObj(scene, terrain);
    scratch = ksNewPos();

    std::mt19937 rng(11);
    // x and y are drawn from 50 to 560 m, the terrain's first half; the heading angle runs from 0
    // to 2π.
    std::uniform_real_distribution<float> where(50.0f, kQuads * kCell / 2), turn(0.0f, 2.0f * float(M_PI));
    for (int i = 0; i < 997; i++) {
        const float a = turn(rng);
        // Level flight along heading a: a = 0 gives a velocity of (0, 800, 0).
        starts.push_back({{where(rng), where(rng), 40.0f}, {800.0f * std::sin(a), 800.0f * std::cos(a), 0.0f}});
    }

    const auto disc = static_cast<ksIsectDiscFunc>(zarvo::isectorDiscCb);
    const int los = KSIS_LOS;
    // Player and enemy rounds get isector banks of their own, sized to their pools.
    auto *playerIsects = shared<ksIsectBank>(kPlayer, los, scene, 0xFFFEFFF8u, 4609u, 1, 269L, disc);
    auto *enemyIsects = shared<ksIsectBank>(kEnemy, los, scene, 0xFFFEFFF8u, 4609u, 1, 269L, disc);
    auto *playerPool = shared<ksBallistAmmoBank>(kPlayer, kGun, 1500.0f, 100.0f, playerIsects,
                                           shared<ksTracerBank>(kPlayer, 1.0f, 0.0f, 0.0f), nullptr);
    auto *enemyPool = shared<ksBallistAmmoBank>(kEnemy, kGun, 1000.0f, 50.0f, enemyIsects,
                                          shared<ksTracerBank>(kEnemy, 1.0f, 0.5f, 0.0f), nullptr);
    for (int i = 0; i < kPlayer; i++)
        live.push_back({fireFrom(playerPool), playerPool});
    for (int i = 0; i < kEnemy; i++)
        live.push_back({fireFrom(enemyPool), enemyPool});
    for (const Live &l : live)
        if (!l.round) {
            fprintf(stderr, "rounds_bench: a round could not be fired\n");
            return 1;
        }

    // The peer's bank has one isector per round, built with the same settings as the rounds'
    // banks.
    auto *bare = shared<ksIsectBank>(kProbes, los, scene, 0xFFFEFFF8u, 4609u, 1, 269L, disc);
    for (int i = 0; i < kProbes; i++) {
        Probe p{bare->getIsector(), {}, {}};
        restart(p);
        probes.push_back(p);
    }
    return pfbench::run(argc, argv, {{"22 rounds / 22 bare LOS isectors (frame)", "BM_Rounds", "BM_Isectors"}});
}
