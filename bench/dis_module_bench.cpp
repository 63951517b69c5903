// What each DIS entity costs the module per frame in coordinate
// conversion: an inbound entity's placement every frame (getKestraPos, as
// a position and with its body-to-DIS rotation matrix) and an outbound
// entity's whenever it moves (getDisPos, as a position and with heading,
// pitch and roll), over 10,000 entities within 10 km of a database origin
// at 50N 3E. The peer is PROJ's proj_trans_generic with the same
// topocentric conversion on the same points (the earth model's frame is
// radial, so PROJ takes the origin on a sphere, where the normal is the
// radius); it converts positions only, so the angle forms are set beside
// the position conversion of the same direction. Both sides must agree to
// 1 cm before anything is timed.
#include "benchreport.h"

#include "dis.h"
#include "dbm.h"
#include "dismain.h"

#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPoints = 10000;

std::vector<double> dbPos;  // x, y, z, heading, pitch, roll per entity
std::vector<double> disPos; // geocentric x, y, z per entity (PROJ's answers for dbPos)
std::vector<double> rot;    // a body-to-DIS matrix per entity
std::vector<double> out;    // our answers, 6 per entity
std::vector<double> px, py, pz;
PJ *pj;

void peer(PJ_DIRECTION dir)
{
    px.resize(kPoints);
    py.resize(kPoints);
    pz.resize(kPoints);
    for (int i = 0; i < kPoints; i++) {
        const double *src = dir == PJ_INV ? &dbPos[6 * i] : &disPos[3 * i];
        px[i] = src[0];
        py[i] = src[1];
        pz[i] = src[2];
    }
    proj_trans_generic(pj, dir, px.data(), sizeof(double), kPoints, py.data(), sizeof(double), kPoints, pz.data(),
                       sizeof(double), kPoints, nullptr, 0, 0);
}

void toDbPos()
{
    for (int i = 0; i < kPoints; i++)
        gDis->getKestraPos(&disPos[3 * i], &out[6 * i]);
}

void toDbMat()
{
    for (int i = 0; i < kPoints; i++)
        gDis->getKestraPos(&disPos[3 * i], reinterpret_cast<const double(*)[3]>(&rot[9 * i]), &out[6 * i]);
}

void toDisPos()
{
    for (int i = 0; i < kPoints; i++)
        gDis->getDisPos(&dbPos[6 * i], &out[6 * i]);
}

void toDisAngles()
{
    DtTaitBryan tb;
    for (int i = 0; i < kPoints; i++) {
        gDis->getDisPos(&dbPos[6 * i], &out[6 * i], &tb);
        out[6 * i + 3] = tb.psi;
    }
}

double worstAgainstPeer(void (*fn)(), PJ_DIRECTION dir)
{
    fn();
    peer(dir);
    double worst = 0;
    for (int i = 0; i < kPoints; i++) {
        worst = std::max(worst, std::fabs(out[6 * i] - px[i]));
        worst = std::max(worst, std::fabs(out[6 * i + 1] - py[i]));
        worst = std::max(worst, std::fabs(out[6 * i + 2] - pz[i]));
    }
    return worst;
}

bool setUp()
{
    ksArenas(nullptr, nullptr);
    ksInitUtil();
    ksDbm::initClass();
    ksDbm *dbm = ksNewDbm();
    double ox, oy, oz;
    ksDbm::WGS84toXYZ(50.0, 3.0, 0.0, &ox, &oy, &oz);
    dbm->setOrigin(ox, oy, oz);
    dbm->setProp(KSDBM_SHAPE, KSDBM_ELLIPTICAL);
    if (ksInitDIS() != 0)
        return false;
    gDis->configureDis();
    char text[512];
    snprintf(text, sizeof text, "+proj=topocentric +R=6378137 +X_0=%.17g +Y_0=%.17g +Z_0=%.17g", ox, oy, oz);
    pj = proj_create(proj_context_create(), text);
    if (!pj)
        return false;

    std::mt19937_64 rng(46);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), angle(0.0, 360.0);
    for (int i = 0; i < kPoints; i++) {
        dbPos.insert(dbPos.end(), {10000.0 * unit(rng), 10000.0 * unit(rng), 1000.0 * (unit(rng) + 1.0),
                                   angle(rng), 80.0 * unit(rng), angle(rng)});
        DtTaitBryan tb;
        tb.psi = angle(rng) * M_PI / 180;
        tb.theta = 80.0 * unit(rng) * M_PI / 180;
        tb.phi = angle(rng) * M_PI / 180;
        double m[3][3];
        DtEuler_to_Body2Ref(&tb, m);
        rot.insert(rot.end(), &m[0][0], &m[0][0] + 9);
    }
    out.resize(6 * kPoints);
    // The DIS positions are PROJ's for the database ones.
    peer(PJ_INV);
    for (int i = 0; i < kPoints; i++)
        disPos.insert(disPos.end(), {px[i], py[i], pz[i]});

    struct Check {
        const char *name;
        void (*fn)();
        PJ_DIRECTION dir;
    };
    const Check checks[] = {{"getKestraPos (position)", toDbPos, PJ_FWD},
                            {"getKestraPos (matrix)", toDbMat, PJ_FWD},
                            {"getDisPos (position)", toDisPos, PJ_INV},
                            {"getDisPos (six values)", toDisAngles, PJ_INV}};
    bool ok = true;
    for (const Check &c : checks) {
        const double worst = worstAgainstPeer(c.fn, c.dir);
        printf("%s: largest difference from PROJ %.3g m\n", c.name, worst);
        ok = ok && worst < 0.01;
    }
    return ok;
}

template <void (*Fn)()> void timeOurs(benchmark::State &state)
{
    for (auto _ : state) {
        Fn();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void timePeer(benchmark::State &state, PJ_DIRECTION dir)
{
    for (auto _ : state) {
        peer(dir);
        benchmark::DoNotOptimize(pz.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_KestraPos(benchmark::State &s) { timeOurs<toDbPos>(s); }
void BM_KestraPosMatrix(benchmark::State &s) { timeOurs<toDbMat>(s); }
void BM_ProjToDb(benchmark::State &s) { timePeer(s, PJ_FWD); }
void BM_DisPos(benchmark::State &s) { timeOurs<toDisPos>(s); }
void BM_DisPosAngles(benchmark::State &s) { timeOurs<toDisAngles>(s); }
void BM_ProjToDis(benchmark::State &s) { timePeer(s, PJ_INV); }

BENCHMARK(BM_KestraPos)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KestraPosMatrix)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjToDb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisPos)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisPosAngles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjToDis)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (!setUp()) {
        fprintf(stderr, "dis_module_bench: the conversions and PROJ disagree; nothing timed\n");
        return 1;
    }
    return pfbench::run(argc, argv,
                        {{"DIS to database, position (10k)", "BM_KestraPos", "BM_ProjToDb"},
                         {"DIS to database, matrix (10k)", "BM_KestraPosMatrix", "BM_ProjToDb"},
                         {"database to DIS, position (10k)", "BM_DisPos", "BM_ProjToDis"},
                         {"database to DIS, six values (10k)", "BM_DisPosAngles", "BM_ProjToDis"}});
}
