// Loading a fast file: a terrain of 100,352 triangles (a 224 x 224 grid of
// cells, two triangles each, per-vertex coordinates and normals, one
// colour) written with ksWriteFast and read with ksLoadFast, beside
// OpenSceneGraph reading the same geometry from its own binary format
// (.osgb) with its object cache cleared before each read, and beside a
// plain read of the fast file's bytes (the limit of any reader).
#include "arenas.h"
#include "benchreport.h"
#include "fast.h"
#include "geode.h"
#include "group.h"
#include "kskernel.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prmem.h"
#include "pfframe.h"
#include "process.h"

#include <benchmark/benchmark.h>
#include <osg/Geode>
#include <osg/Geometry>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kCells = 224;
constexpr int kTris = kCells * kCells * 2;

void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "fast_bench: %s\n", what);
        exit(1);
    }
}

float height(int x, int y)
{
    return 20.0f * std::sin(x * 0.05f) * std::cos(y * 0.07f);
}

// Coordinates and normals of every triangle's three corners.
void terrain(std::vector<float> &coords, std::vector<float> &normals)
{
    for (int y = 0; y < kCells; y++)
        for (int x = 0; x < kCells; x++) {
            const int corner[6][2] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y}, {x + 1, y + 1}, {x, y + 1}};
            for (const auto &c : corner) {
                coords.insert(coords.end(), {c[0] * 10.0f, c[1] * 10.0f, height(c[0], c[1])});
                normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
            }
        }
}

struct Files {
    std::string fast, osgb;
};

const Files &files()
{
    static Files f;
    if (!f.fast.empty())
        return f;
    const char *tmp = getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp");
    f.fast = dir + "/fast_bench." + std::to_string(getpid()) + ".fst";
    f.osgb = dir + "/fast_bench." + std::to_string(getpid()) + ".osgb";
    std::vector<float> coords, normals;
    terrain(coords, normals);

    pfGeoSet *g = pfNewGSet(pfGetSharedArena());
    auto *c = static_cast<float *>(pfMalloc(coords.size() * sizeof(float), pfGetSharedArena()));
    auto *n = static_cast<float *>(pfMalloc(normals.size() * sizeof(float), pfGetSharedArena()));
    auto *col = static_cast<float *>(pfMalloc(4 * sizeof(float), pfGetSharedArena()));
    std::copy(coords.begin(), coords.end(), c);
    std::copy(normals.begin(), normals.end(), n);
    col[0] = col[1] = col[2] = col[3] = 1.0f;
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, kTris);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, c, nullptr);
    pfGSetAttr(g, PFGS_NORMAL3, PFGS_PER_VERTEX, n, nullptr);
    pfGSetAttr(g, PFGS_COLOR4, PFGS_OVERALL, col, nullptr);
    pfGeode *geode = pfNewGeode();
    pfAddGSet(geode, g);
    pfGroup *root = pfNewGroup();
    pfAddChild(root, geode);
    check(ksWriteFast(root, f.fast.c_str()) == 0, "ksWriteFast failed");

    osg::ref_ptr<osg::Geometry> geom = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array, nv = new osg::Vec3Array;
    for (size_t i = 0; i < coords.size(); i += 3) {
        v->push_back(osg::Vec3(coords[i], coords[i + 1], coords[i + 2]));
        nv->push_back(osg::Vec3(normals[i], normals[i + 1], normals[i + 2]));
    }
    osg::ref_ptr<osg::Vec4Array> cv = new osg::Vec4Array;
    cv->push_back(osg::Vec4(1, 1, 1, 1));
    geom->setVertexArray(v);
    geom->setNormalArray(nv, osg::Array::BIND_PER_VERTEX);
    geom->setColorArray(cv, osg::Array::BIND_OVERALL);
    geom->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, static_cast<int>(v->size())));
    osg::ref_ptr<osg::Geode> og = new osg::Geode;
    og->addDrawable(geom);
    check(osgDB::writeNodeFile(*og, f.osgb), "osgDB::writeNodeFile failed");
    return f;
}

int fastTriangles(pfNode *root)
{
    if (!root || !pfIsOfType(root, pfGetGroupClassType()))
        return -1;
    pfNode *geode = pfGetChild(static_cast<pfGroup *>(root), 0);
    if (!geode || !pfIsOfType(geode, pfGetGeodeClassType()))
        return -1;
    return pfGetGSetNumPrims(pfGetGSet(static_cast<pfGeode *>(geode), 0));
}

int osgTriangles(osg::Node *node)
{
    osg::Geode *g = node ? node->asGeode() : nullptr;
    osg::Geometry *geom = g && g->getNumDrawables() ? g->getDrawable(0)->asGeometry() : nullptr;
    return geom && geom->getVertexArray() ? static_cast<int>(geom->getVertexArray()->getNumElements() / 3) : -1;
}

void checkAnswers()
{
    pfNode *root = ksLoadFast(files().fast.c_str());
    check(fastTriangles(root) == kTris, "ksLoadFast gives the wrong triangle count");
    pfDelete(root);
    pfFrame();
    osgDB::Registry::instance()->clearObjectCache();
    osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(files().osgb);
    check(osgTriangles(node.get()) == kTris, "osgDB gives the wrong triangle count");
}

void BM_ksLoadFast(benchmark::State &state)
{
    for (auto _ : state) {
        pfNode *root = ksLoadFast(files().fast.c_str());
        benchmark::DoNotOptimize(root);
        state.PauseTiming();
        // Deletion is deferred to the next frame's sweep.
        pfDelete(root);
        pfFrame();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTris);
}
BENCHMARK(BM_ksLoadFast)->Unit(benchmark::kMillisecond);

void BM_osgReadOsgb(benchmark::State &state)
{
    for (auto _ : state) {
        osgDB::Registry::instance()->clearObjectCache();
        osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(files().osgb);
        benchmark::DoNotOptimize(node.get());
    }
    state.SetItemsProcessed(state.iterations() * kTris);
}
BENCHMARK(BM_osgReadOsgb)->Unit(benchmark::kMillisecond);

void BM_readFastBytes(benchmark::State &state)
{
    for (auto _ : state) {
        const int fd = open(files().fast.c_str(), O_RDONLY);
        struct stat st;
        fstat(fd, &st);
        std::vector<char> b(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < b.size()) {
            const ssize_t r = read(fd, b.data() + got, b.size() - got);
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        close(fd);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetItemsProcessed(state.iterations() * kTris);
}
BENCHMARK(BM_readFastBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    ksInitSys();
    ksNotifyLevel(KS_NFY_FATAL);
    pfMultiprocess(PFMP_APPCULLDRAW);
    pfMultipipe(1);
    check(pfConfig() == 1, "pfConfig failed");
    checkAnswers();
    const int r = pfbench::run(argc, argv,
                               {{"terrain 100,352 tris: ksLoadFast / osgDB .osgb", "BM_ksLoadFast", "BM_osgReadOsgb"},
                                {"terrain 100,352 tris: ksLoadFast / read of the bytes", "BM_ksLoadFast",
                                 "BM_readFastBytes"}});
    unlink(files().fast.c_str());
    unlink(files().osgb.c_str());
    return r;
}
