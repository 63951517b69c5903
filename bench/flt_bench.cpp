// Loading an OpenFlight file (fltgrid.h) with _ksLoadFlt beside
// osgDB::readNodeFile, its cache cleared before each read; then every
// model of the game's data set loaded by both readers.
#include "benchreport.h"
#include "fltgrid.h"
#include "filepath.h"
#include "flight.h"
#include "geode.h"
#include "group.h"
#include "kskernel.h"
#include "pfframe.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prmem.h"
#include "process.h"
#include "zarvodata.h"

#include <benchmark/benchmark.h>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/TriangleFunctor>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgUtil/TriStripVisitor>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using fltgrid::check;
using fltgrid::kTris;
using fltgrid::OsgCounts;
using fltgrid::ourCounts;
using fltgrid::timeOsgReads;
using fltgrid::timeOurLoads;

struct Files {
    std::string dir, flt;
};

// The folder and grid file are made once, on the first call.
const Files &files()
{
    static Files f;
    if (f.dir.empty()) {
        f.dir = fltgrid::make("flt_bench");
        f.flt = f.dir + "/grid.flt";
    }
    return f;
}

void checkAnswers()
{
    // Our loader's triangles and strips are counted, then its tree is deleted and pfFrame run
    // before osgDB reads.
    pfNode *root = _ksLoadFlt(files().flt.c_str(), nullptr);
    long tris = 0, strips = 0;
    ourCounts(root, &tris, &strips);
    check(tris == kTris, "_ksLoadFlt gives the wrong triangle count");
    pfDelete(root);
    pfFrame();
    osgDB::Registry::instance()->clearObjectCache();
    osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(files().flt);
    OsgCounts oc;
    check(node.valid(), "osgDB cannot read the file");
    node->accept(oc);
    check(oc.tris == kTris, "osgDB gives the wrong triangle count");
    // osgDB's tree is stripified so that both sides' mean triangles per strip can be printed. On
    // that side, zero strips divides by 1.
    osgUtil::TriStripVisitor tsv;
    node->accept(tsv);
    tsv.stripify();
    OsgCounts after;
    node->accept(after);
    printf("mean triangles per strip: ours %.2f (%ld strips), osgUtil::TriStripVisitor %.2f (%ld strips)\n",
           double(tris) / double(strips), strips, double(after.stripTris) / double(after.strips ? after.strips : 1),
           after.strips);
    fflush(stdout);
}

void BM_ksLoadFlt(benchmark::State &state)
{
    timeOurLoads(state, [] { return _ksLoadFlt(files().flt.c_str(), nullptr); });
}
BENCHMARK(BM_ksLoadFlt)->Unit(benchmark::kMillisecond);

void BM_osgReadFlt(benchmark::State &state)
{
    timeOsgReads(state, files().flt);
}
BENCHMARK(BM_osgReadFlt)->Unit(benchmark::kMillisecond);

// The game's models, written by the data set's generators.
struct GameModels {
    std::string dir;
    std::vector<std::string> files;
};

// Built once: a temporary folder, the generators' world and models, then the .flt files under
// models/ sorted so the order is the same every run. At least one file is required.
const GameModels &gameModels()
{
    static GameModels g;
    if (g.dir.empty()) {
        char tmpl[] = "/tmp/flt_bench_gameXXXXXX";
        check(mkdtemp(tmpl) != nullptr, "cannot make a folder for the game's models");
        g.dir = tmpl;
        zdSink sink(g.dir);
        check(zdGenWorld(sink, zdOptions()) && zdGenModels(sink, zdOptions()), "cannot write the game's models");
        if (DIR *d = opendir((g.dir + "/models").c_str())) {
            while (dirent *e = readdir(d)) {
                const std::string n = e->d_name;
                // The name must be longer than four characters and end in ".flt", so a file named
                // just ".flt" is left out.
                if (n.size() > 4 && n.compare(n.size() - 4, 4, ".flt") == 0)
                    g.files.push_back(g.dir + "/models/" + n);
            }
            closedir(d);
        }
        std::sort(g.files.begin(), g.files.end());
        check(!g.files.empty(), "no game models written");
    }
    return g;
}

void BM_ksLoadGameModels(benchmark::State &state)
{
    const GameModels &g = gameModels();
    for (auto _ : state) {
        for (const std::string &f : g.files) {
            pfNode *root = _ksLoadFlt(f.c_str(), nullptr);
            benchmark::DoNotOptimize(root);
            // Checking and deleting each model happens outside the timing, so only the load is
            // measured.
            state.PauseTiming();
            check(root != nullptr, "_ksLoadFlt cannot read a game model");
            pfDelete(root);
            pfFrame();
            state.ResumeTiming();
        }
    }
    // The items are models loaded: the number of files per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g.files.size()));
}
BENCHMARK(BM_ksLoadGameModels)->Unit(benchmark::kMillisecond);

void BM_osgReadGameModels(benchmark::State &state)
{
    const GameModels &g = gameModels();
    for (auto _ : state)
        for (const std::string &f : g.files) {
            // Clearing the cache makes every read go to the file. The clearing is timed along with
            // the read.
            osgDB::Registry::instance()->clearObjectCache();
            osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(f);
            benchmark::DoNotOptimize(node.get());
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g.files.size()));
}
BENCHMARK(BM_osgReadGameModels)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    ksInitSys();
    ksNotifyLevel(KS_NFY_FATAL);
    pfMultiprocess(PFMP_APPCULLDRAW);
    pfMultipipe(1);
    check(pfConfig() == 1, "pfConfig failed");
    // The grid folder, the game's models and textures, then any earlier path, so both benchmarks'
    // textures are found.
    const std::string saved = pfGetFilePath() ? pfGetFilePath() : "";
    pfFilePath((files().dir + ":" + gameModels().dir + "/models:" + gameModels().dir + "/textures" +
                (saved.empty() ? "" : ":" + saved))
                   .c_str());
    checkAnswers();
    // OpenSceneGraph's first read loads its plug-in: left out.
    osgDB::readNodeFile(gameModels().files.front());
    printf("game models: %zu files\n", gameModels().files.size());
    const int r = pfbench::run(argc, argv, {{"grid 100,352 tris: _ksLoadFlt / osgDB .flt", "BM_ksLoadFlt", "BM_osgReadFlt"},
                                            {"every game model: _ksLoadFlt / osgDB .flt", "BM_ksLoadGameModels",
                                             "BM_osgReadGameModels"}});
    // Both temporary folders are removed after the runs. rm's status is not checked.
    system(("rm -rf '" + files().dir + "' '" + gameModels().dir + "'").c_str());
    return r;
}
