// The per-vertex path of projected OpenFlight files (geodetic and grid
// positions to the local system) beside PROJ's proj_trans_generic with the
// same chain of steps; both agree to 5 mm before anything is timed.
#include "benchreport.h"

#include "dbm.h"

#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPoints = 100000;

struct Points {
    std::vector<double> a, b, c;    // the inputs, in the order our call takes them
    std::vector<double> x, y, z;    // our answers
    std::vector<double> px, py, pz; // PROJ's, converted in place
};

// One case: where its database lies, its inputs, both sides' answers and
// PROJ's pipeline.
struct Case {
    const char *name;
    double lat0, lng0;
    bool utm;
    Points pts;
    PJ_CONTEXT *ctx = nullptr;
    PJ *pipeline = nullptr;
};

ksDbm *dbm;
Case lleCase{"ksDbmLLEtoLCS", 45.0, 10.0, false, {}};
Case utmCase{"ksDbmUTMtoLCS", 30.0, 10.0, true, {}};

// The model as a file of the case sets it up: the origin at the case's
// point, the local system there (WGS84, or Clarke 1866 projected with
// WGS84 for the earth-centred step) and, for a grid file, the grid.
void prepare(const Case &c)
{
    double ox, oy, oz;
    ksDbm::WGS84toXYZ(c.lat0, c.lng0, 0.0, &ox, &oy, &oz);
    dbm->setOrigin(ox, oy, oz);
    dbm->setProp(KSDBM_LCS, c.utm ? KSDBM_CLARKE1866_WGS84 : KSDBM_WGS84);
    if (c.utm)
        dbm->initUTM(c.lat0, c.lng0, 0);
}

// PROJ's chain for the case, for the model as prepare left it.
std::string pipelineText(const Case &c)
{
    char buf[1024];
    std::string s = "+proj=pipeline";
    if (c.utm) {
        const ksDbmGrid &g = dbm->getGrid();
        snprintf(buf, sizeof buf,
                 " +step +inv +proj=tmerc +approx +lat_0=0 +lon_0=%.17g +k=0.9996 +x_0=%.17g +y_0=%.17g "
                 "+ellps=clrk66",
                 g.lambda0 * 57.29577951308232, -g.E0, -g.N0);
        s += buf;
    } else {
        s += " +step +proj=unitconvert +xy_in=deg +xy_out=rad";
    }
    s += " +step +proj=cart +a=6378137 +es=0.0066943798522561";
    double x, y, z;
    dbm->getOrigin(&x, &y, &z);
    snprintf(buf, sizeof buf, " +step +proj=topocentric +R=6378137 +X_0=%.17g +Y_0=%.17g +Z_0=%.17g", x, y, z);
    return s + buf;
}

void ours(Case &c)
{
    Points &p = c.pts;
    for (int i = 0; i < kPoints; i++) {
        if (c.utm)
            ksDbmUTMtoLCS(dbm, p.a[i], p.b[i], p.c[i], &p.x[i], &p.y[i], &p.z[i]);
        else
            ksDbmLLEtoLCS(dbm, p.a[i], p.b[i], p.c[i], &p.x[i], &p.y[i], &p.z[i]);
    }
}

// PROJ reads longitude before latitude: the geodetic case hands it b, a.
void peer(Case &c)
{
    Points &p = c.pts;
    p.px = c.utm ? p.a : p.b;
    p.py = c.utm ? p.b : p.a;
    p.pz = p.c;
    proj_trans_generic(c.pipeline, PJ_FWD, p.px.data(), sizeof(double), kPoints, p.py.data(), sizeof(double),
                       kPoints, p.pz.data(), sizeof(double), kPoints, nullptr, 0, 0);
}

bool agree(Case &c)
{
    prepare(c);
    c.ctx = proj_context_create();
    c.pipeline = proj_create(c.ctx, pipelineText(c).c_str());
    if (!c.pipeline) {
        fprintf(stderr, "%s: PROJ refused the pipeline %s\n", c.name, pipelineText(c).c_str());
        return false;
    }
    c.pts.x.resize(kPoints);
    c.pts.y.resize(kPoints);
    c.pts.z.resize(kPoints);
    ours(c);
    peer(c);
    double worst = 0;
    const Points &p = c.pts;
    for (int i = 0; i < kPoints; i++) {
        worst = std::max(worst, std::fabs(p.x[i] - p.px[i]));
        worst = std::max(worst, std::fabs(p.y[i] - p.py[i]));
        worst = std::max(worst, std::fabs(p.z[i] - p.pz[i]));
    }
    printf("%s: largest difference from PROJ %.3g m\n", c.name, worst);
    return worst < 5e-3;
}

bool setUp()
{
    ksArenas(nullptr, nullptr);
    ksInitUtil();
    ksDbm::initClass();
    dbm = ksNewDbm();
    if (!dbm)
        return false;
    std::mt19937_64 rng(43);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), height(0.0, 1000.0);
    // Databases 20 km across.
    for (int i = 0; i < kPoints; i++) {
        lleCase.pts.a.push_back(lleCase.lat0 + 0.09 * unit(rng));
        lleCase.pts.b.push_back(lleCase.lng0 + 0.13 * unit(rng));
        lleCase.pts.c.push_back(height(rng));
        utmCase.pts.a.push_back(10000.0 * unit(rng));
        utmCase.pts.b.push_back(10000.0 * unit(rng));
        utmCase.pts.c.push_back(height(rng));
    }
    return agree(lleCase) && agree(utmCase);
}

void timeOurs(benchmark::State &state, Case &c)
{
    prepare(c);
    for (auto _ : state) {
        ours(c);
        benchmark::DoNotOptimize(c.pts.z.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void timePeer(benchmark::State &state, Case &c)
{
    for (auto _ : state) {
        peer(c);
        benchmark::DoNotOptimize(c.pts.pz.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_LLEtoLCS(benchmark::State &state) { timeOurs(state, lleCase); }
void BM_ProjLLEtoLCS(benchmark::State &state) { timePeer(state, lleCase); }
void BM_UTMtoLCS(benchmark::State &state) { timeOurs(state, utmCase); }
void BM_ProjUTMtoLCS(benchmark::State &state) { timePeer(state, utmCase); }

BENCHMARK(BM_LLEtoLCS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjLLEtoLCS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UTMtoLCS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjUTMtoLCS)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!setUp()) {
        fprintf(stderr, "dbm_bench: the conversions and PROJ disagree; nothing timed\n");
        return 1;
    }
    return pfbench::run(argc, argv,
                        {{"LLE to LCS (100k points)", "BM_LLEtoLCS", "BM_ProjLLEtoLCS"},
                         {"UTM to LCS (100k points)", "BM_UTMtoLCS", "BM_ProjUTMtoLCS"}});
}
