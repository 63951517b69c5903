// Loading and writing a fast file of the OpenFlight benchmark's terrain
// beside OpenSceneGraph's own binary format (.osgb) and a plain read of
// the file's bytes.
#include "arenas.h"
#include "benchreport.h"
#include "fast.h"
#include "filepath.h"
#include "flight.h"
#include "fltgrid.h"
#include "kskernel.h"
#include "pfframe.h"
#include "process.h"

#include <benchmark/benchmark.h>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using fltgrid::check;
using fltgrid::kTris;
using fltgrid::timeOsgReads;
using fltgrid::timeOurLoads;

// Holds the temporary folder, the fast and .osgb paths, and the loaded trees that the writing
// cases write out.
struct Files {
    std::string dir, fast, osgb;
    // The trees the files hold, for the writing cases.
    pfNode *root = nullptr;
    osg::ref_ptr<osg::Node> osgRoot;
};

// Built on the first call and returned unchanged after. fltgrid makes the folder with grid.flt,
// which is then loaded, written as a fast file, converted with osgconv and read back. Any failure
// goes through check.
const Files &files()
{
    static Files f;
    if (!f.dir.empty())
        return f;
    f.dir = fltgrid::make("fast_bench");
    f.fast = f.dir + "/grid.fst";
    f.osgb = f.dir + "/grid.osgb";
    // The texture is found beside the file.
    const std::string saved = pfGetFilePath() ? pfGetFilePath() : "";
    pfFilePath((f.dir + (saved.empty() ? "" : ":" + saved)).c_str());
    f.root = _ksLoadFlt((f.dir + "/grid.flt").c_str(), nullptr);
    check(f.root != nullptr, "_ksLoadFlt failed");
    check(ksWriteFast(f.root, f.fast.c_str()) == 0, "ksWriteFast failed");
    check(system(("cd '" + f.dir + "' && osgconv grid.flt grid.osgb >/dev/null 2>&1").c_str()) == 0,
          "osgconv failed");
    f.osgRoot = osgDB::readNodeFile(f.osgb);
    check(f.osgRoot.valid(), "osgDB cannot read the .osgb file");
    return f;
}

// Counts triangles only, and gives 0 for a null root.
long fastTriangles(pfNode *root)
{
    long tris = 0, strips = 0;
    if (root)
        fltgrid::ourCounts(root, &tris, &strips);
    return tris;
}

long osgTriangles(osg::Node *node)
{
    fltgrid::OsgCounts c;
    if (node)
        node->accept(c);
    return c.tris;
}

void checkAnswers()
{
    // All three readers must give kTris triangles before anything is timed.
    check(fastTriangles(files().root) == kTris, "_ksLoadFlt gives the wrong triangle count");
    pfNode *root = ksLoadFast(files().fast.c_str());
    check(fastTriangles(root) == kTris, "ksLoadFast gives the wrong triangle count");
    // The loaded tree is deleted and pfFrame run. The object cache is cleared so osgDB reads the
    // file itself.
    pfDelete(root);
    pfFrame();
    osgDB::Registry::instance()->clearObjectCache();
    osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(files().osgb);
    check(osgTriangles(node.get()) == kTris, "osgDB gives the wrong triangle count");
}

void BM_ksLoadFast(benchmark::State &state)
{
    timeOurLoads(state, [] { return ksLoadFast(files().fast.c_str()); });
}
BENCHMARK(BM_ksLoadFast)->Unit(benchmark::kMillisecond);

void BM_osgReadOsgb(benchmark::State &state)
{
    timeOsgReads(state, files().osgb);
}
BENCHMARK(BM_osgReadOsgb)->Unit(benchmark::kMillisecond);

void BM_readFastBytes(benchmark::State &state)
{
    for (auto _ : state) {
        // The baseline opens the file, takes its size from fstat and reads until it is full or
        // read returns 0 or an error. It counts kTris items so its rate lines up with the
        // loaders'.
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

// Both writers write over a file of their own, beside the ones read.
void BM_ksWriteFast(benchmark::State &state)
{
    // Writes go to a file beside the one read, removed after the loop.
    const std::string out = files().fast + ".w.fst";
    for (auto _ : state)
        check(ksWriteFast(files().root, out.c_str()) == 0, "ksWriteFast failed");
    unlink(out.c_str());
    state.SetItemsProcessed(state.iterations() * kTris);
}
BENCHMARK(BM_ksWriteFast)->Unit(benchmark::kMillisecond);

void BM_osgWriteOsgb(benchmark::State &state)
{
    const std::string out = files().osgb + ".w.osgb";
    for (auto _ : state)
        check(osgDB::writeNodeFile(*files().osgRoot, out), "osgDB::writeNodeFile failed");
    unlink(out.c_str());
    state.SetItemsProcessed(state.iterations() * kTris);
}
BENCHMARK(BM_osgWriteOsgb)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    ksInitSys();
    ksNotifyLevel(KS_NFY_FATAL);
    // Application, cull and draw processes on one pipe. pfConfig must return 1.
    pfMultiprocess(PFMP_APPCULLDRAW);
    pfMultipipe(1);
    check(pfConfig() == 1, "pfConfig failed");
    checkAnswers();
    const int r = pfbench::run(argc, argv,
                               {{"terrain 100,352 tris: ksLoadFast / osgDB .osgb", "BM_ksLoadFast", "BM_osgReadOsgb"},
                                {"terrain 100,352 tris: ksLoadFast / read of the bytes", "BM_ksLoadFast",
                                 "BM_readFastBytes"},
                                {"terrain 100,352 tris: ksWriteFast / osgDB write .osgb", "BM_ksWriteFast",
                                 "BM_osgWriteOsgb"}});
    // The folder is removed only after every benchmark has run.
    check(system(("rm -rf '" + files().dir + "'").c_str()) == 0, "cannot remove the folder");
    return r;
}
