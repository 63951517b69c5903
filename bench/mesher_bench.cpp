// The triangle-strip mesher beside OpenSceneGraph's tri-stripper on the same
// meshes: a regular grid of 100k triangles and an irregular mesh of about
// as many (jittered vertices, random diagonals, holes). Both sides get the
// triangles indexed over shared vertices (the mesher in its indexed mode);
// the mesher is also timed from separate triangles, vertex sharing
// included. Besides the time, each side's pieces are counted: triangles per
// drawn primitive (strip, pair or single), the longer the better.
//
// Ratios are printed at the end: ours / peer. Time below 1: the mesher is
// faster; triangles per primitive above 1: its strips are longer.
#include "pfdu.h"
#include "pfutil.h"
#include "pr.h"
#include "prgeoset.h"
#include "prmem.h"

#include <benchmark/benchmark.h>
#include <osg/Geometry>
#include <osgUtil/TriStripVisitor>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct Mesh {
    std::vector<pfVec3> verts;
    std::vector<uint16_t> index; // three per triangle
};

// n x n cells, two triangles each; jitter, random diagonals and holes for
// the irregular one.
Mesh makeMesh(int n, bool irregular)
{
    Mesh m;
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int y = 0; y <= n; y++)
        for (int x = 0; x <= n; x++)
            m.verts.emplace_back(float(x) + (irregular ? jitter(rng) : 0.0f),
                                 float(y) + (irregular ? jitter(rng) : 0.0f), 0.0f);
    auto at = [n](int x, int y) { return static_cast<uint16_t>(y * (n + 1) + x); };
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            const uint16_t a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
            const bool flip = irregular && pick(rng) < 5;
            const uint16_t t[2][3] = {{a, b, flip ? d : c}, {flip ? b : a, c, d}};
            for (const auto &tri : t) {
                if (irregular && pick(rng) == 0)
                    continue;
                m.index.insert(m.index.end(), tri, tri + 3);
            }
        }
    return m;
}

const Mesh &mesh(int which)
{
    static const Mesh grid = makeMesh(224, false), irregular = makeMesh(236, true);
    return which ? irregular : grid;
}
const char *meshName(int which)
{
    return which ? "irregular" : "grid";
}

template <class T> T *copyOf(const std::vector<T> &v)
{
    T *p = static_cast<T *>(pfMalloc(sizeof(T) * v.size(), nullptr));
    std::copy(v.begin(), v.end(), p);
    return p;
}

pfGeoSet *inputSet(const Mesh &m, bool indexed)
{
    pfGeoSet *g = pfNewGSet(nullptr);
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, static_cast<int>(m.index.size() / 3));
    if (indexed) {
        pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, copyOf(m.verts), copyOf(m.index));
    } else {
        std::vector<pfVec3> corners;
        for (uint16_t i : m.index)
            corners.push_back(m.verts[i]);
        pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, copyOf(corners), nullptr);
    }
    return g;
}

double trisPerPrim(pfGeoSet *g)
{
    const int prims = pfGetGSetNumPrims(g);
    double tris = 0;
    switch (pfGetGSetPrimType(g)) {
    case PFGS_TRIS: tris = prims; break;
    case PFGS_QUADS: tris = 2.0 * prims; break;
    default:
        for (int p = 0; p < prims; p++)
            tris += pfGetGSetPrimLengths(g)[p] - 2;
    }
    return prims ? tris / prims : 0;
}

void BM_Mesher(benchmark::State &state)
{
    const int which = static_cast<int>(state.range(0));
    const bool indexed = state.range(1) != 0;
    pfdMesherMode(PFD_MESH_INDEXED, indexed);
    double perPrim = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pfGeoSet *in = inputSet(mesh(which), indexed);
        state.ResumeTiming();
        pfGeoSet *out = pfdMeshGSet(in);
        state.PauseTiming();
        if (!out) {
            state.SkipWithError("nothing meshed");
            break;
        }
        perPrim = trisPerPrim(out);
        prDelete(out);
        prDelete(in);
        state.ResumeTiming();
    }
    pfdMesherMode(PFD_MESH_INDEXED, 0);
    state.counters["tris_per_prim"] = perPrim;
    state.SetLabel(std::string(meshName(which)) + (indexed ? ", indexed" : ", separate triangles"));
}

void BM_OSGStripper(benchmark::State &state)
{
    const int which = static_cast<int>(state.range(0));
    const Mesh &m = mesh(which);
    double perPrim = 0;
    for (auto _ : state) {
        state.PauseTiming();
        osg::ref_ptr<osg::Geometry> geom = new osg::Geometry;
        osg::ref_ptr<osg::Vec3Array> verts = new osg::Vec3Array;
        for (const pfVec3 &v : m.verts)
            verts->push_back(osg::Vec3(v[0], v[1], v[2]));
        geom->setVertexArray(verts.get());
        geom->addPrimitiveSet(new osg::DrawElementsUInt(GL_TRIANGLES, m.index.begin(), m.index.end()));
        osgUtil::TriStripVisitor stripper;
        state.ResumeTiming();
        stripper.stripify(*geom);
        state.PauseTiming();
        double tris = 0, prims = 0;
        for (unsigned i = 0; i < geom->getNumPrimitiveSets(); i++) {
            const osg::PrimitiveSet *ps = geom->getPrimitiveSet(i);
            const double n = ps->getNumIndices();
            switch (ps->getMode()) {
            case GL_TRIANGLE_STRIP: tris += n - 2, prims += 1; break;
            case GL_TRIANGLES: tris += n / 3, prims += n / 3; break;
            case GL_QUADS: tris += n / 2, prims += n / 4; break;
            default: break;
            }
        }
        perPrim = prims ? tris / prims : 0;
        state.ResumeTiming();
    }
    state.counters["tris_per_prim"] = perPrim;
    state.SetLabel(meshName(which));
}

BENCHMARK(BM_Mesher)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OSGStripper)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Keeps each run's time and counters for the ratios.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
            auto c = r.counters.find("tris_per_prim");
            if (c != r.counters.end())
                perPrim[r.benchmark_name()] = c->second.value;
        }
    }
    std::map<std::string, double> times, perPrim;
};

} // namespace

int main(int argc, char **argv)
{
    pfInitArenas();
    prInit();
    for (int which = 0; which < 2; which++)
        printf("mesher_bench: %s mesh of %zu triangles over %zu vertices\n", meshName(which),
               mesh(which).index.size() / 3, mesh(which).verts.size());
    benchmark::Initialize(&argc, argv);
    Reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    printf("\nRatios, ours / OpenSceneGraph (time below 1: faster; triangles per primitive above 1: longer)\n");
    printf("%-12s %18s %18s %22s\n", "mesh", "time (indexed)", "time (separate)", "triangles/primitive");
    for (int which = 0; which < 2; which++) {
        const std::string w = std::to_string(which);
        const std::string ours = "BM_Mesher/" + w + "/1", raw = "BM_Mesher/" + w + "/0", peer = "BM_OSGStripper/" + w;
        auto ratio = [](std::map<std::string, double> &m, const std::string &a, const std::string &b) {
            char buf[32];
            if (m.count(a) && m.count(b) && m[b] > 0)
                snprintf(buf, sizeof buf, "%.2f", m[a] / m[b]);
            else
                snprintf(buf, sizeof buf, "-");
            return std::string(buf);
        };
        printf("%-12s %18s %18s %22s\n", meshName(which), ratio(rep.times, ours, peer).c_str(),
               ratio(rep.times, raw, peer).c_str(), ratio(rep.perPrim, ours, peer).c_str());
    }
    benchmark::Shutdown();
    return 0;
}
