// Object trees beside OpenSceneGraph on one tree of 100k triangles: deep
// copy, instancing, and geode combining with re-meshing beside its
// Optimizer. Each result is checked before timing; ratios per triangle.
#include "benchreport.h"

#include "ksentities.h"
#include "kskernel.h"
#include "kspfmisc.h"

#include "arenas.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prmem.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osgUtil/Optimizer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

// Each of the 100 geodes holds 10 sets of 100 triangles of 300 separate corners, so the tree draws
// 100 × 10 × 100 = 100000 triangles.
constexpr int kGeodes = 100, kSets = 10, kTris = 100, kVerts = kTris * 3;
constexpr int kTotalTris = kGeodes * kSets * kTris;

float coordAt(int geode, int set, int v, int k)
{
    // Geodes lie on a 10 × 10 grid spaced 10 apart, and each set is shifted 1 further in x. Every
    // triangle is the same right triangle with legs of 0.5, lifted 0.01 per triangle in z. Geode
    // 23, set 4, vertex 7 (triangle 2, corner 1) gives x = 30 + 4 + 0.5 = 34.5, y = 20, z = 0.02.
    const float base[3] = {float(geode % 10) * 10.0f + float(set), float(geode / 10) * 10.0f, 0.0f};
    const int tri = v / 3, corner = v % 3;
    const float off[3][3] = {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}};
    return base[k] + off[corner][k] + (k == 2 ? float(tri) * 0.01f : 0.0f);
}

// ---------------------------------------------------------------- ours

pfGroup *ourTree;
// The loaded data set whose tree is ourTree; objects made from it in the benchmarks copy or clone
// that tree.
ksDataSet *ourSet;

float *array(size_t n)
{
    // n floats, taken from _ksGSetArray.
    return static_cast<float *>(_ksGSetArray(n * sizeof(float)));
}

pfNode *buildOurs(const char *)
{
    pfGroup *root = pfNewGroup();
    std::vector<float *> prevCoords(kSets, nullptr);
    for (int g = 0; g < kGeodes; g++) {
        pfGeode *geode = pfNewGeode();
        for (int s = 0; s < kSets; s++) {
            float *c;
            // An odd geode reuses geode g − 1's coordinate array for the same set. That leaves 50
            // × 10 = 500 distinct coordinate arrays, which check() expects.
            if (g % 2 == 1) {
                c = prevCoords[s];
            } else {
                c = array(kVerts * 3);
                for (int v = 0; v < kVerts; v++)
                    for (int k = 0; k < 3; k++)
                        c[v * 3 + k] = coordAt(g, s, v, k);
                prevCoords[s] = c;
            }
            // Colours and normals are fresh for every set, so they are never shared.
            float *col = array(kVerts * 4), *nrm = array(kVerts * 3);
            for (int v = 0; v < kVerts; v++) {
                const float rgba[4] = {float(g) / kGeodes, float(s) / kSets, float(v % 3) / 3.0f, 1.0f};
                memcpy(col + v * 4, rgba, sizeof rgba);
                const float n[3] = {0, 0, 1};
                memcpy(nrm + v * 3, n, sizeof n);
            }
            pfGeoSet *gs = pfNewGSet(pfGetSharedArena());
            pfGSetPrimType(gs, PFGS_TRIS);
            pfGSetNumPrims(gs, kTris);
            pfGSetAttr(gs, PFGS_COORD3, PFGS_PER_VERTEX, c, nullptr);
            pfGSetAttr(gs, PFGS_COLOR4, PFGS_PER_VERTEX, col, nullptr);
            pfGSetAttr(gs, PFGS_NORMAL3, PFGS_PER_VERTEX, nrm, nullptr);
            pfAddGSet(geode, gs);
        }
        pfAddChild(root, geode);
    }
    return reinterpret_cast<pfNode *>(root);
}

void *coordsOf(pfGeoSet *g)
{
    void *l = nullptr;
    unsigned short *i = nullptr;
    pfGetGSetAttrLists(g, PFGS_COORD3, &l, &i);
    return l;
}

int ourTriangles(pfNode *n)
{
    int t = 0;
    // Sums primitive counts. These equal triangle counts because buildOurs makes only PFGS_TRIS
    // sets.
    if (pfIsOfType(n, pfGetGroupClassType()))
        for (int i = 0; i < pfGetNumChildren(n); i++)
            t += ourTriangles(pfGetChild(n, i));
    else if (pfIsOfType(n, pfGetGeodeClassType()))
        for (int i = 0; i < pfGetNumGSets(n); i++)
            t += pfGetGSetNumPrims(pfGetGSet(n, i));
    return t;
}

// Distinct coordinate arrays of a tree.
size_t ourCoordArrays(pfNode *root)
{
    // Only the root's direct children are visited, which matches buildOurs's tree of geodes
    // directly under the root. The set counts each shared array once.
    std::set<void *> s;
    for (int g = 0; g < pfGetNumChildren(root); g++)
        for (int i = 0; i < pfGetNumGSets(pfGetChild(root, g)); i++)
            s.insert(coordsOf(pfGetGSet(pfGetChild(root, g), i)));
    return s.size();
}

// The framework's deferred deletion, then the toolkit's own (its frames
// delete what no stage can still hold).
void drainDeletes()
{
    // Deletion passes and frames are run a fixed number of times. The copies deleted in one
    // iteration are then gone before the next.
    for (int i = 0; i < 8; i++)
        _ksPfMiscDeletePass();
    for (int i = 0; i < 3; i++) {
        ksSyncFrame();
        ksFrame();
    }
}

// ---------------------------------------------------------------- peer

osg::ref_ptr<osg::Group> osgTree;

osg::ref_ptr<osg::Group> buildOsg()
{
    osg::ref_ptr<osg::Group> root = new osg::Group;
    std::vector<osg::ref_ptr<osg::Vec3Array>> prev(kSets);
    for (int g = 0; g < kGeodes; g++) {
        osg::ref_ptr<osg::Geode> geode = new osg::Geode;
        for (int s = 0; s < kSets; s++) {
            osg::ref_ptr<osg::Vec3Array> c;
            // Shares the previous geode's array by reference, as buildOurs shares its pointer, so
            // both trees have the same structure.
            if (g % 2 == 1) {
                c = prev[s];
            } else {
                c = new osg::Vec3Array(kVerts);
                for (int v = 0; v < kVerts; v++)
                    (*c)[v].set(coordAt(g, s, v, 0), coordAt(g, s, v, 1), coordAt(g, s, v, 2));
                prev[s] = c;
            }
            osg::ref_ptr<osg::Vec4Array> col = new osg::Vec4Array(kVerts);
            osg::ref_ptr<osg::Vec3Array> nrm = new osg::Vec3Array(kVerts);
            for (int v = 0; v < kVerts; v++) {
                (*col)[v].set(float(g) / kGeodes, float(s) / kSets, float(v % 3) / 3.0f, 1.0f);
                (*nrm)[v].set(0, 0, 1);
            }
            osg::ref_ptr<osg::Geometry> geom = new osg::Geometry;
            geom->setVertexArray(c.get());
            geom->setColorArray(col.get(), osg::Array::BIND_PER_VERTEX);
            geom->setNormalArray(nrm.get(), osg::Array::BIND_PER_VERTEX);
            // Non-indexed triangles over all 300 vertices, matching the PFGS_TRIS sets without
            // index lists.
            geom->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, kVerts));
            geode->addDrawable(geom.get());
        }
        root->addChild(geode.get());
    }
    return root;
}

int osgTriangles(osg::Node *n)
{
    int t = 0;
    // Index count / 3 per primitive set. This counts triangles only while every set draws
    // GL_TRIANGLES.
    if (osg::Geode *g = n->asGeode()) {
        for (unsigned i = 0; i < g->getNumDrawables(); i++)
            if (osg::Geometry *geom = g->getDrawable(i)->asGeometry())
                for (unsigned p = 0; p < geom->getNumPrimitiveSets(); p++)
                    t += static_cast<int>(geom->getPrimitiveSet(p)->getNumIndices()) / 3;
    } else if (osg::Group *gr = n->asGroup()) {
        for (unsigned i = 0; i < gr->getNumChildren(); i++)
            t += osgTriangles(gr->getChild(i));
    }
    return t;
}

// The bytes of every distinct array of the tree, for the memcpy limit.
std::vector<std::pair<const void *, size_t>> ourArrays;

// ---------------------------------------------------------------- benchmarks

void BM_CopyTree_ours(benchmark::State &state)
{
    for (auto _ : state) {
        // Only the copy is timed. Deleting it and draining deletions are paused.
        pfNode *copy = _ksCopyPfTree(reinterpret_cast<pfNode *>(ourTree));
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        pfDelete(copy);
        drainDeletes();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTotalTris);
}

// The peer's copy of its tree, as deep as `how` asks; releasing the copy
// is not timed.
void osgClone(benchmark::State &state, osg::CopyOp::Options how)
{
    for (auto _ : state) {
        osg::Node *copy = osg::clone(osgTree.get(), osg::CopyOp(how));
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        // The ref_ptr takes the only reference to the raw clone, and setting it to null releases
        // the copy while timing is paused.
        osg::ref_ptr<osg::Node> drop(copy);
        drop = nullptr;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTotalTris);
}

void BM_CopyTree_osg(benchmark::State &state)
{
    // DEEP_COPY_ALL copies the arrays and primitive sets as well as the nodes, the counterpart of
    // our full tree copy.
    osgClone(state, osg::CopyOp::DEEP_COPY_ALL);
}

void BM_CopyTree_memcpy(benchmark::State &state)
{
    size_t total = 0;
    for (auto &a : ourArrays)
        total += a.second;
    // The destination is allocated once outside the loop, so the figure covers the byte copying
    // only.
    std::vector<unsigned char> dst(total);
    for (auto _ : state) {
        size_t at = 0;
        for (auto &a : ourArrays) {
            memcpy(dst.data() + at, a.first, a.second);
            at += a.second;
        }
        // These keep the compiler from dropping copies whose results are never read.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTotalTris);
}

void BM_MakeClone_ours(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // The object is set up while paused; only make(KSOBJ_CLONE) is timed.
        ksObject *o = ksNewObj();
        o->setDataSet(ourSet);
        o->setProp(KSOBJ_PARTS, 0);
        state.ResumeTiming();
        o->make(KSOBJ_CLONE);
        state.PauseTiming();
        ksDelete(o);
        drainDeletes();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTotalTris);
}

void BM_MakeClone_osg(benchmark::State &state)
{
    osgClone(state, osg::CopyOp::DEEP_COPY_NODES);
}

void BM_Optimise_ours(benchmark::State &state)
{
    // The combine step prints its tables: to /dev/null while timing.
    fflush(stdout);
    // stdout is flushed before its descriptor is saved and it is redirected, so earlier output is
    // not lost. It is flushed again before dup2 restores it, so the tables go to /dev/null.
    const int saved = dup(fileno(stdout));
    FILE *null = freopen("/dev/null", "a", stdout);
    (void)null;
    for (auto _ : state) {
        state.PauseTiming();
        ksObject *o = ksNewObj();
        o->setDataSet(ourSet);
        o->setProp(KSOBJ_PARTS, 0);
        // Each iteration combines a fresh copy, made untimed, so every run starts from the same
        // tree.
        o->make(KSOBJ_COPY);
        state.ResumeTiming();
        // Timed: geode combining, then re-meshing, in that order.
        _ksCombineGeodes(o);
        _ksRemeshObj(o);
        state.PauseTiming();
        ksDelete(o);
        drainDeletes();
        state.ResumeTiming();
    }
    fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    state.SetItemsProcessed(state.iterations() * kTotalTris);
}

void BM_Optimise_osg(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh deep copy per iteration, untimed, because optimize changes the tree in place.
        // The copy is released at the end of the iteration, inside the timed region.
        osg::ref_ptr<osg::Node> copy = osg::clone(osgTree.get(), osg::CopyOp::DEEP_COPY_ALL);
        state.ResumeTiming();
        osgUtil::Optimizer opt;
        opt.optimize(copy.get(), osgUtil::Optimizer::MERGE_GEODES | osgUtil::Optimizer::MERGE_GEOMETRY);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetItemsProcessed(state.iterations() * kTotalTris);
}

BENCHMARK(BM_CopyTree_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTree_osg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTree_memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeClone_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeClone_osg)->Unit(benchmark::kMillisecond);
// Three iterations only, for both optimising benchmarks.
BENCHMARK(BM_Optimise_ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Optimise_osg)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both sides' answers before any timing.
bool check()
{
    pfNode *root = reinterpret_cast<pfNode *>(ourTree);
    pfNode *copy = _ksCopyPfTree(root);
    // The copy must keep all 100000 triangles and the same 500 distinct coordinate arrays, so
    // sharing survives the copy.
    bool ok = ourTriangles(copy) == kTotalTris && ourCoordArrays(copy) == ourCoordArrays(root) &&
              ourCoordArrays(root) == size_t(kGeodes / 2 * kSets);
    pfDelete(copy);
    drainDeletes();
    osg::ref_ptr<osg::Node> oc = osg::clone(osgTree.get(), osg::CopyOp::DEEP_COPY_ALL);
    ok = ok && osgTriangles(oc.get()) == kTotalTris;

    ksObject *o = ksNewObj();
    o->setDataSet(ourSet);
    o->setProp(KSOBJ_PARTS, 0);
    // make must return 0 before the combined object is checked.
    ok = ok && o->make(KSOBJ_COPY) == 0;
    fflush(stdout);
    const int saved = dup(fileno(stdout));
    FILE *null = freopen("/dev/null", "a", stdout);
    (void)null;
    _ksCombineGeodes(o);
    _ksRemeshObj(o);
    fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    // After combining and re-meshing, the object's tree must still count 100000 triangles.
    ok = ok && ourTriangles(o->getPf()) == kTotalTris;
    ksDelete(o);
    drainDeletes();
    osgUtil::Optimizer opt;
    // The OSG check optimises the same clone that was just counted, so both checks run on one
    // copy.
    opt.optimize(oc.get(), osgUtil::Optimizer::MERGE_GEODES | osgUtil::Optimizer::MERGE_GEOMETRY);
    ok = ok && osgTriangles(oc.get()) == kTotalTris;
    if (!ok)
        fprintf(stderr, "objects_bench: the two sides disagree before timing\n");
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // buildOurs is registered under the name the data set is given below, before the system is
    // initialised.
    ksAddDataSetBuilder("bench.model", buildOurs);
    _ksInitMinSys();
    ksNotifyLevel(KS_NFY_WARN);
    _ksConfigMinSys();
    ourSet = ksNewDataSet();
    ourSet->setName("bench.model");
    if (ourSet->load() != 0)
        return 1;
    ourTree = reinterpret_cast<pfGroup *>(ourSet->getPf());
    osgTree = buildOsg();
    std::set<const void *> seen;
    // Every distinct colour, normal and coordinate array, with its size as pfGetMallocSize reports
    // it. The shared coordinate arrays of odd geodes enter only once through seen.
    for (int g = 0; g < kGeodes; g++)
        for (int s = 0; s < kSets; s++) {
            pfGeoSet *gs = pfGetGSet(pfGetChild(ourTree, g), s);
            for (int a : {PFGS_COORD3, PFGS_COLOR4, PFGS_NORMAL3}) {
                void *l = nullptr;
                unsigned short *i = nullptr;
                pfGetGSetAttrLists(gs, a, &l, &i);
                if (l && seen.insert(l).second)
                    ourArrays.emplace_back(l, pfGetMallocSize(l));
            }
        }
    // Any disagreement ends the run before timing.
    if (!check())
        return 1;
    // The summary pairs benchmarks by these registered names.
    return pfbench::run(argc, argv,
                        {{"deep copy of the tree", "BM_CopyTree_ours", "BM_CopyTree_osg"},
                         {"deep copy beside memcpy of its arrays", "BM_CopyTree_ours", "BM_CopyTree_memcpy"},
                         {"make KSOBJ_CLONE / clone DEEP_COPY_NODES", "BM_MakeClone_ours", "BM_MakeClone_osg"},
                         {"combine + remesh / MERGE_GEODES|GEOMETRY", "BM_Optimise_ours", "BM_Optimise_osg"}});
}
