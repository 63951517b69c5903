// Isectors beside OpenSceneGraph's IntersectionVisitor on the same terrain
// of 100,352 triangles: 1,000 immediate HAT probes, the request "%Z %P %R"
// beside a memcpy of its answers, and the frame with the probes deferred
// to an intersection process. Heights are checked against each other first.
#include "benchreport.h"

#include "ksentities.h"
#include "kskernel.h"
#include "kspfmisc.h"

#include "arenas.h"
#include "pfframe.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prmem.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 224 quads a side in 16 x 16 tiles of 14 quads each; two triangles a quad gives 224 * 224 * 2 =
// 100,352 triangles.
constexpr int kQuads = 224, kTiles = 16, kTileQuads = kQuads / kTiles, kProbes = 1000;

// A fixed surface: a sine-cosine swell up to 5 units plus noise in [0, 0.5) from a generator
// seeded with 7, so both scene builders and every run see the same heights at each of the 225 x
// 225 grid corners.
float height(int i, int j)
{
    // Filled once, on the first call, and shared by every later call.
    static std::vector<float> noise = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(0.0f, 0.5f);
        std::vector<float> v((kQuads + 1) * (kQuads + 1));
        for (float &x : v)
            x = d(rng);
        return v;
    }();
    // Noise is indexed row j, column i of the 225-wide grid; at i = 0 the sine is 0, so the height
    // there is the noise alone.
    return 5.0f * std::sin(float(i) / 7.0f) * std::cos(float(j) / 9.0f) + noise[j * (kQuads + 1) + i];
}

// The corners of one tile's triangles.
std::vector<float> tileCorners(int ti, int tj)
{
    // Nine floats a triangle, two triangles a quad, corners repeated rather than shared: 14 * 14 *
    // 2 * 9 = 3,528 floats a tile, in the same order for both builders so both scenes hold
    // identical triangles.
    std::vector<float> c;
    auto at = [&](int i, int j) { c.insert(c.end(), {float(i), float(j), height(i, j)}); };
    for (int j = tj * kTileQuads; j < (tj + 1) * kTileQuads; j++)
        for (int i = ti * kTileQuads; i < (ti + 1) * kTileQuads; i++) {
            at(i, j), at(i + 1, j), at(i + 1, j + 1);
            at(i, j), at(i + 1, j + 1), at(i, j + 1);
        }
    return c;
}

// Registered as the builder of the data set "terrain"; its argument is ignored. Produces a group
// of 256 geodes, one geoset of triangles each.
pfNode *buildTerrain(const char *)
{
    pfGroup *root = pfNewGroup();
    for (int tj = 0; tj < kTiles; tj++)
        for (int ti = 0; ti < kTiles; ti++) {
            const std::vector<float> c = tileCorners(ti, tj);
            // The coordinates are copied into memory from _ksGSetArray because c goes away at the
            // end of this iteration while a is passed on to the geoset.
            auto *a = static_cast<float *>(_ksGSetArray(c.size() * sizeof(float)));
            memcpy(a, c.data(), c.size() * sizeof(float));
            pfGeoSet *g = pfNewGSet(pfGetSharedArena());
            pfGSetPrimType(g, PFGS_TRIS);
            // 3,528 floats / 9 = 392 triangles a tile.
            pfGSetNumPrims(g, static_cast<int>(c.size() / 9));
            pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, a, nullptr);
            pfGeode *n = pfNewGeode();
            pfAddGSet(n, g);
            pfAddChild(root, n);
        }
    return reinterpret_cast<pfNode *>(root);
}

// The peer scene for OpenSceneGraph: one Geometry drawn as plain triangles for each tile, built
// from the same corners.
osg::ref_ptr<osg::Group> buildOsg()
{
    osg::ref_ptr<osg::Group> root = new osg::Group;
    for (int tj = 0; tj < kTiles; tj++)
        for (int ti = 0; ti < kTiles; ti++) {
            const std::vector<float> c = tileCorners(ti, tj);
            osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array;
            for (size_t i = 0; i < c.size(); i += 3)
                v->push_back(osg::Vec3(c[i], c[i + 1], c[i + 2]));
            osg::ref_ptr<osg::Geometry> g = new osg::Geometry;
            g->setVertexArray(v.get());
            // The draw count is in vertices, 1,176 a tile.
            g->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(v->size())));
            osg::ref_ptr<osg::Geode> geode = new osg::Geode;
            geode->addDrawable(g.get());
            root->addChild(geode.get());
        }
    return root;
}

struct Probe {
    double x, y;
};

// Seeded with 11, so every process gets the same probes; x and y fall in [1, 223), at least one
// quad inside the terrain's edge.
std::vector<Probe> probes()
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> d(1.0, kQuads - 1.0);
    std::vector<Probe> p(kProbes);
    for (Probe &q : p)
        q = {d(rng), d(rng)};
    return p;
}

// An isector aimed at target, matching every class through the all-ones mask, searching z from -50
// to 200; immediate decides whether it answers when updated or leaves the work to an intersection
// process.
ksIsector *newHat(ksCommon *target, bool immediate)
{
    ksIsector *is = ksNewIsect();
    ksIsectTarget(is, target);
    ksIsectClass(is, 0xffffffffu);
    is->setProp(KSIS_MINZ, -50.0f);
    is->setProp(KSIS_MAXZ, 200.0f);
    is->setProp(KSIS_IMMEDIATE, immediate ? 1.0f : 0.0f);
    return is;
}

// ---------------------------------------------------------------- in-process

std::vector<Probe> where;
// One isector per probe, same index as in where.
std::vector<ksIsector *> hats;
osg::ref_ptr<osg::Group> peerTerrain;
// The project's answers from the check in main, the source of the memcpy peer.
float answers[kProbes][3];

// Puts each probe at z = 100 above its (x, y) and updates it; these 1,000 setPos and update pairs
// are the timed work.
void runOurs()
{
    for (int i = 0; i < kProbes; i++) {
        hats[i]->setPos(where[i].x, where[i].y, 100.0, 0.0, 0.0, 0.0);
        hats[i]->update();
    }
}

// Casts a segment from z = 200 down to z = -50, the same span as KSIS_MAXZ and KSIS_MINZ, and
// returns 100 minus the first hit's z, the comparison main makes with the first value of "%Z %P
// %R"; e.g. ground at 3.2 gives 96.8. A miss gives -1.
double osgHeight(const Probe &p)
{
    osg::ref_ptr<osgUtil::LineSegmentIntersector> lsi =
        new osgUtil::LineSegmentIntersector(osg::Vec3d(p.x, p.y, 200.0), osg::Vec3d(p.x, p.y, -50.0));
    osgUtil::IntersectionVisitor iv(lsi.get());
    peerTerrain->accept(iv);
    return lsi->containsIntersections() ? 100.0 - lsi->getFirstIntersection().getWorldIntersectPoint().z() : -1.0;
}

void BM_Hat_ours(benchmark::State &state)
{
    for (auto _ : state)
        runOurs();
    state.SetItemsProcessed(state.iterations() * kProbes);
}

void BM_Hat_osg(benchmark::State &state)
{
    // Summing the heights keeps the results used, so the intersections are not optimized away.
    double sum = 0.0;
    for (auto _ : state)
        for (const Probe &p : where)
            sum += osgHeight(p);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kProbes);
}

void BM_Result_ours(benchmark::State &state)
{
    float out[3];
    int i = 0;
    for (auto _ : state) {
        // i steps through all 1,000 isectors in turn, so each call reads a different one.
        ksGetIsectResult(hats[i], "%Z %P %R", out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kProbes;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Result_memcpy(benchmark::State &state)
{
    float out[3];
    int i = 0;
    for (auto _ : state) {
        memcpy(out, answers[i], sizeof out);
        benchmark::DoNotOptimize(out);
        // Forces the copy to be done on every iteration instead of being merged or dropped.
        benchmark::ClobberMemory();
        i = (i + 1) % kProbes;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Hat_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hat_osg)->Unit(benchmark::kMillisecond);
// No unit given, so these report nanoseconds a call.
BENCHMARK(BM_Result_ours);
BENCHMARK(BM_Result_memcpy);

// ---------------------------------------------------------------- frames

// A program without windows over the terrain's scene, its 1,000 probes
// deferred to an intersection process on processor 1, or intersected by
// the application each frame: the frame time in milliseconds.
int runChild(const std::string &how)
{
    // Runs in a child started as "--child deferred" or "--child immediate"; its last line, RESULT
    // and the milliseconds a frame, is what the parent reads. Any failure returns 1 without that
    // line.
    const bool deferred = how == "deferred";
    // Registered before the ADF is read, which names "terrain" as its object's file.
    ksAddDataSetBuilder("terrain", buildTerrain);
    ksSystem *sys = ksInitSys();
    if (!sys)
        return 1;
    ksNotifyLevel(KS_NFY_WARN);
    // mkstemp creates the file and rewrites the X's with its name; the file is removed right after
    // ksDefineSys has read it.
    char adf[] = "/tmp/isect_benchXXXXXX";
    const int fd = mkstemp(adf);
    if (fd < 0)
        return 1;
    // graphics 0 makes a program without windows; the isectcpu line appears only when deferred,
    // putting the intersection process on processor 1.
    const std::string text = std::string("system { graphics 0; mpmode 1; ") +
                             (deferred ? "isectcpu 1; " : "") +
                             "}\nobject \"terrain\" { file \"terrain\"; }\nscene \"world\" { object \"terrain\"; }\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    // A failed write gives -1 without defining the system, and the child returns 1.
    const int defined = written ? ksDefineSys(adf) : -1;
    unlink(adf);
    if (defined != 0)
        return 1;
    ksConfigSys();
    // Without an intersection process deferred probes would never be answered, so the run stops
    // here.
    if (deferred && !ksIsector::isectStuff()) {
        fprintf(stderr, "isect_bench: no intersection process (one processor?)\n");
        return 1;
    }
    // Probes are positioned once; they never move, so each frame intersects the same 1,000 points.
    ksCommon *world = reinterpret_cast<ksCommon *>(ksFindScene("world"));
    where = probes();
    for (const Probe &p : where) {
        ksIsector *is = newHat(world, !deferred);
        is->setPos(p.x, p.y, 100.0, 0.0, 0.0, 0.0);
        hats.push_back(is);
    }
    // Immediate isectors are updated by the application each frame; deferred ones are left to the
    // intersection process and only the frame itself runs.
    auto step = [&] {
        if (!deferred)
            for (ksIsector *is : hats)
                is->update();
        ksSyncFrame();
        ksFrame();
    };
    for (int f = 0; f < 20; f++)
        step();
    // Every probe answers before anything is timed.
    for (int f = 0; f < 2000; f++) {
        // Counts probes reporting exactly one hit; after 20 warm-up frames, stepping continues
        // until all 1,000 do or 2,000 frames have passed.
        int answered = 0;
        for (ksIsector *is : hats)
            answered += is->getNumHits() == 1;
        if (answered == kProbes)
            break;
        step();
    }
    // Any probe still without a single hit fails the child, so no frame time is reported for a run
    // whose probes are not all answering.
    for (ksIsector *is : hats)
        if (is->getNumHits() != 1) {
            fprintf(stderr, "isect_bench: a %s probe never hit\n", how.c_str());
            return 1;
        }
    // Only the frame is timed here, not the in-process benchmarks.
    benchmark::ClearRegisteredBenchmarks();
    // The mean of 100 timed frames, in milliseconds, as the parent expects.
    printf("RESULT %.4f\n", pfbench::timeFrames(100, step));
    fflush(stdout);
    // The framework is ended by its own exit call; the return after it is not reached in the usual
    // case.
    ksExit(0);
    return 0;
}

// Three rounds of two children, alternating which goes first: round 0 starts deferred, round 1
// immediate, round 2 deferred. A failed child (no positive time) is left out of the medians; the
// load average is sampled after every child.
void frameTimes()
{
    std::vector<double> deferred, inApp, load;
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 2; k++) {
            const bool d = (k + r) % 2 == 0;
            const double ms = pfbench::runSelf({d ? "deferred" : "immediate"});
            if (ms > 0.0)
                (d ? deferred : inApp).push_back(ms);
            load.push_back(pfbench::loadAverage());
        }
    const double a = pfbench::median(deferred), b = pfbench::median(inApp);
    printf("\nApplication frame with %d HAT probes (medians of 3 interleaved rounds, load average %.2f)\n", kProbes,
           pfbench::median(load));
    // The ratio is deferred over in-application frame time, printed as 0 when the in-application
    // median is not positive.
    printf("%-44s %10.3f ms\n%-44s %10.3f ms\n%-44s %10.3f\n", "deferred to the intersection process", a,
           "intersected in the application", b, "ratio", b > 0.0 ? a / b : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    // A child run needs both the flag and its mode word.
    if (argc > 2 && strcmp(argv[1], "--child") == 0)
        return runChild(argv[2]);
    ksAddDataSetBuilder("terrain", buildTerrain);
    // A minimal system without an ADF for the in-process benchmarks; the terrain object is made
    // from the data set "terrain", which calls buildTerrain.
    _ksInitMinSys();
    ksNotifyLevel(KS_NFY_WARN);
    _ksConfigMinSys();
    ksDataSet *ds = ksNewDataSet();
    ds->setName("terrain");
    ksObject *terrain = ksNewObj();
    terrain->setDataSet(ds);
    // A nonzero return from make means the terrain could not be built, and nothing is timed.
    if (terrain->make(KSOBJ_COPY) != 0)
        return 1;
    peerTerrain = buildOsg();
    where = probes();
    for (int i = 0; i < kProbes; i++)
        hats.push_back(newHat(terrain, true));
    // One pass fills every isector before their answers are compared and copied.
    runOurs();
    for (int i = 0; i < kProbes; i++) {
        // Each probe must yield exactly 3 values and a height within 1e-3 of OpenSceneGraph's; the
        // first probe that fails is reported and the program exits before timing.
        if (ksGetIsectResult(hats[i], "%Z %P %R", answers[i]) != 3 ||
            std::fabs(answers[i][0] - osgHeight(where[i])) > 1e-3) {
            fprintf(stderr, "isect_bench: probe %d: ours %g, OpenSceneGraph %g\n", i, answers[i][0],
                    osgHeight(where[i]));
            return 1;
        }
    }
    const int status = pfbench::run(argc, argv,
                                    {{"1,000 HAT probes / LineSegmentIntersector", "BM_Hat_ours", "BM_Hat_osg"},
                                     {"\"%Z %P %R\" / memcpy of 3 floats", "BM_Result_ours", "BM_Result_memcpy"}});
    // The frame table, which starts children, is printed only when the in-process benchmarks
    // succeeded.
    if (status == 0)
        frameTimes();
    return status;
}
