// The triangle-strip mesher and the geometry builder beside OpenSceneGraph
// (TriStripVisitor, Tessellator) on meshes and polygons of about 100k
// triangles; besides time, each side's mean strip length. Both sides'
// results must cover the input's area before anything is timed.
#include "benchreport.h"
#include "pfdu.h"
#include "pfutil.h"
#include "pr.h"
#include "prgeoset.h"
#include "prlist.h"
#include "prmem.h"

#include <benchmark/benchmark.h>
#include <osg/Geometry>
#include <osg/TriangleFunctor>
#include <osgUtil/Tessellator>
#include <osgUtil/TriStripVisitor>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Vertices and a 16-bit index list. The 16-bit indices hold only while there are at most 65536
// vertices. The 224 grid has 225 × 225 = 50625 vertices, or 50925 with the 300 copies; the 236
// irregular mesh has 237 × 237 = 56169.
struct Mesh {
    std::vector<pfVec3> verts;
    std::vector<uint16_t> index; // three per triangle
    size_t tris() const { return index.size() / 3; }
};

// kMeshes is both the count and the size of kMeshNames, and the order here is the order mesh()
// tests in.
enum { kGrid, kIrregular, kRepeated, kMeshes };
const char *const kMeshNames[kMeshes] = {"grid", "irregular", "repeated vertices"};

// n x n cells, two triangles each; jitter, random diagonals and holes for
// the irregular one.
Mesh makeMesh(int n, bool irregular)
{
    Mesh m;
    // A fixed seed gives the same jitter, diagonals and holes on every run, so each run and each
    // side see one mesh.
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    // Draws from 0 to 9: below 5 flips a cell's diagonal (half the cells), and exactly 0 drops a
    // triangle (one in ten).
    std::uniform_int_distribution<int> pick(0, 9);
    for (int y = 0; y <= n; y++)
        for (int x = 0; x <= n; x++)
            m.verts.emplace_back(float(x) + (irregular ? jitter(rng) : 0.0f),
                                 float(y) + (irregular ? jitter(rng) : 0.0f), 0.0f);
    // Row-major vertex number; for n = 224, at(1, 1) = 1 × 225 + 1 = 226. The cast to 16 bits is
    // exact only while (n + 1)² ≤ 65536, so n ≤ 255.
    auto at = [n](int x, int y) { return static_cast<uint16_t>(y * (n + 1) + x); };
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            const uint16_t a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
            const bool flip = irregular && pick(rng) < 5;
            // Unflipped, the cell splits along a–c into (a, b, c) and (a, c, d); flipped, it
            // splits along b–d into (a, b, d) and (b, c, d). All four run counterclockwise, so
            // every triangle adds positive area. The 224 grid gives 224² × 2 = 100352 triangles.
            const uint16_t t[2][3] = {{a, b, flip ? d : c}, {flip ? b : a, c, d}};
            for (const auto &tri : t) {
                // Holes: about one triangle in ten is skipped. For 236 cells a side that leaves
                // about 0.9 × 111392 ≈ 100253 triangles.
                if (irregular && pick(rng) == 0)
                    continue;
                m.index.insert(m.index.end(), tri, tri + 3);
            }
        }
    return m;
}

// The grid with 300 inner vertices repeated under new indices: the
// triangles to the right of each use the copy.
Mesh repeatVertices(Mesh m, int n, int count)
{
    std::mt19937 rng(7);
    // Rows and columns 1 to n − 1 keep every chosen vertex off the border. The set drops repeated
    // picks, so the loop runs until count distinct vertices are chosen.
    std::uniform_int_distribution<int> inner(1, n - 1);
    std::set<int> chosen;
    while (static_cast<int>(chosen.size()) < count)
        chosen.insert(inner(rng) * (n + 1) + inner(rng));
    for (int v : chosen) {
        // The copy is appended at the current end, so its index is the old vertex count. It has
        // the same position, so the area is unchanged while the two sides no longer share an
        // index.
        const uint16_t copy = static_cast<uint16_t>(m.verts.size());
        m.verts.push_back(m.verts[v]);
        // Every triangle is scanned for each chosen vertex. A triangle whose centroid lies right
        // of the vertex switches to the copy, and those on the left keep the original.
        for (size_t t = 0; t < m.tris(); t++) {
            float cx = 0;
            for (int k = 0; k < 3; k++)
                cx += m.verts[m.index[3 * t + k]][0];
            for (int k = 0; k < 3; k++)
                if (m.index[3 * t + k] == v && cx / 3 > m.verts[v][0])
                    m.index[3 * t + k] = copy;
        }
    }
    return m;
}

const Mesh &mesh(int which)
{
    // Function-local statics are built on first use only. main calls mesh() for every kind before
    // timing, so building is never timed. The repeated mesh starts from the same 224 grid that the
    // n of 224 passed to repeatVertices describes.
    static const Mesh grid = makeMesh(224, false), irregular = makeMesh(236, true),
                      repeated = repeatVertices(makeMesh(224, false), 224, 300);
    return which == kGrid ? grid : which == kIrregular ? irregular : repeated;
}

template <class T> T *copyOf(const std::vector<T> &v)
{
    // Taken from pfMalloc with a null arena. The result is handed to pfGSetAttr, which keeps the
    // pointer.
    T *p = static_cast<T *>(pfMalloc(sizeof(T) * v.size(), nullptr));
    std::copy(v.begin(), v.end(), p);
    return p;
}

pfGeoSet *inputSet(const Mesh &m, bool indexed)
{
    pfGeoSet *g = pfNewGSet(nullptr);
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, static_cast<int>(m.tris()));
    // Indexed input shares each vertex through the index list. Separate input writes three corners
    // per triangle and passes no index list, so the coordinates are read in order.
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

// ---------------------------------------------------------------- checks

// Twice the area of the triangles a set draws, and how many triangles
// and primitives it draws them in.
struct Drawn {
    // area holds twice the signed area. tris and prims are doubles so perPrim divides without
    // casts, and osgDraws can add fractional counts such as n / 3.
    double area = 0;
    double tris = 0, prims = 0;

    void add(const pfVec3 &a, const pfVec3 &b, const pfVec3 &c)
    {
        // The z of (b − a) × (c − a), which is positive for counterclockwise corners. For a =
        // (0,0), b = (1,0) and c = (0,1) it gives 1, twice the area of 0.5.
        area += (double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(b[1]) - a[1]) * (double(c[0]) - a[0]);
        tris++;
    }
    // Returns 0 instead of dividing when nothing was drawn.
    double perPrim() const { return prims ? tris / prims : 0; }
};

void draws(pfGeoSet *g, Drawn *d)
{
    void *l = nullptr;
    uint16_t *idx = nullptr;
    // idx stays null when the set has no index list, and v() then reads the coordinates in order.
    pfGetGSetAttrLists(g, PFGS_COORD3, &l, &idx);
    const pfVec3 *c = static_cast<const pfVec3 *>(l);
    auto v = [&](size_t i) { return c[idx ? idx[i] : i]; };
    const int n = pfGetGSetNumPrims(g);
    d->prims += n;
    size_t at = 0;
    for (int p = 0; p < n; p++)
        switch (pfGetGSetPrimType(g)) {
        case PFGS_TRIS: d->add(v(3 * p), v(3 * p + 1), v(3 * p + 2)); break;
        case PFGS_QUADS:
            // A quad is split into (0, 1, 3) and (3, 1, 2), which keeps its winding.
            d->add(v(4 * p), v(4 * p + 1), v(4 * p + 3));
            d->add(v(4 * p + 3), v(4 * p + 1), v(4 * p + 2));
            break;
        // Every other type is read as strips with one length per primitive. at is the first vertex
        // of strip p.
        default: {
            const size_t len = static_cast<size_t>(pfGetGSetPrimLengths(g)[p]);
            // Odd triangles of a strip swap their first two corners to keep the winding. A strip
            // of 5 gives (0,1,2), (2,1,3) and (2,3,4).
            for (size_t i = 0; i + 2 < len; i++)
                if (i % 2)
                    d->add(v(at + i + 1), v(at + i), v(at + i + 2));
                else
                    d->add(v(at + i), v(at + i + 1), v(at + i + 2));
            at += len;
        }
        }
}

struct OsgArea {
    double area = 0;
    // The same doubled cross product as Drawn::add, called by TriangleFunctor for each triangle
    // OSG decomposes the geometry into.
    void operator()(const osg::Vec3 &a, const osg::Vec3 &b, const osg::Vec3 &c)
    {
        area += (double(b.x()) - a.x()) * (double(c.y()) - a.y()) - (double(b.y()) - a.y()) * (double(c.x()) - a.x());
    }
};

Drawn osgDraws(osg::Geometry &geom)
{
    Drawn d;
    // The area comes from the functor, which covers every mode. The counts below cover only the
    // listed modes.
    osg::TriangleFunctor<OsgArea> area;
    geom.accept(area);
    d.area = area.area;
    for (unsigned i = 0; i < geom.getNumPrimitiveSets(); i++) {
        const osg::PrimitiveSet *ps = geom.getPrimitiveSet(i);
        const double n = ps->getNumIndices();
        switch (ps->getMode()) {
        case GL_TRIANGLE_STRIP:
        // A strip or fan of n indices is one primitive drawing n − 2 triangles; 10 indices give 8
        // triangles.
        case GL_TRIANGLE_FAN: d.tris += n - 2, d.prims += 1; break;
        // Separate triangles count as one primitive each, so their strip length is 1.
        case GL_TRIANGLES: d.tris += n / 3, d.prims += n / 3; break;
        case GL_QUADS: d.tris += n / 2, d.prims += n / 4; break;
        default: break;
        }
    }
    return d;
}

// The expected value: twice the area of the input triangles, taken before any meshing.
double meshArea(const Mesh &m)
{
    Drawn d;
    for (size_t t = 0; t < m.tris(); t++)
        d.add(m.verts[m.index[3 * t]], m.verts[m.index[3 * t + 1]], m.verts[m.index[3 * t + 2]]);
    return d.area;
}

bool sameArea(double a, double b)
{
    // The tolerance is relative to the expected area b. For the grid, twice the area is 100352, so
    // the drawn total may differ by about 0.1. When b is 0, only an exact match passes.
    return std::fabs(a - b) <= 1e-6 * std::fabs(b);
}

// ----------------------------------------------------------------- meshes

Drawn meshOurs(int which, bool indexed)
{
    // The mesher mode is global and is reset to 0 on the way out, so later calls start from
    // separate triangles.
    pfdMesherMode(PFD_MESH_INDEXED, indexed);
    pfGeoSet *in = inputSet(mesh(which), indexed);
    pfGeoSet *out = pfdMeshGSet(in);
    Drawn d;
    // If the mesher returns no set, d stays at zero area and checkAnswers reports a mismatch.
    if (out) {
        draws(out, &d);
        prDelete(out);
    }
    prDelete(in);
    pfdMesherMode(PFD_MESH_INDEXED, 0);
    return d;
}

// Buffer objects would be made for every primitive set the stripper adds
// (a search over all of them each time): that is drawing set-up, which
// neither side's figure includes.
osg::ref_ptr<osg::Geometry> newGeometry()
{
    osg::ref_ptr<osg::Geometry> geom = new osg::Geometry;
    geom->setUseDisplayList(false);
    geom->setUseVertexBufferObjects(false);
    return geom;
}

osg::ref_ptr<osg::Geometry> osgMesh(const Mesh &m)
{
    osg::ref_ptr<osg::Geometry> geom = newGeometry();
    osg::ref_ptr<osg::Vec3Array> verts = new osg::Vec3Array;
    for (const pfVec3 &v : m.verts)
        verts->push_back(osg::Vec3(v[0], v[1], v[2]));
    geom->setVertexArray(verts.get());
    // The 16-bit indices are widened into an unsigned-int element list of GL_TRIANGLES, the
    // stripper's input.
    geom->addPrimitiveSet(new osg::DrawElementsUInt(GL_TRIANGLES, m.index.begin(), m.index.end()));
    return geom;
}

std::map<std::string, double> stripLength;

void BM_Mesher(benchmark::State &state, int which, bool indexed)
{
    // The mode is set once for all iterations and cleared afterwards.
    pfdMesherMode(PFD_MESH_INDEXED, indexed);
    for (auto _ : state) {
        state.PauseTiming();
        pfGeoSet *in = inputSet(mesh(which), indexed);
        state.ResumeTiming();
        // Only the meshing call is timed. Building the input and deleting both sets happen while
        // timing is paused.
        pfGeoSet *out = pfdMeshGSet(in);
        state.PauseTiming();
        prDelete(out);
        prDelete(in);
        state.ResumeTiming();
    }
    pfdMesherMode(PFD_MESH_INDEXED, 0);
    // Items are input triangles, so both sides' rates are per triangle.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh(which).tris()));
    state.SetLabel(std::string(kMeshNames[which]) + (indexed ? ", indexed" : ", separate triangles"));
}

void BM_OSGStripper(benchmark::State &state, int which)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Building the geometry and the visitor is untimed. Both are released at the end of the
        // iteration, after ResumeTiming.
        osg::ref_ptr<osg::Geometry> geom = osgMesh(mesh(which));
        osgUtil::TriStripVisitor stripper;
        state.ResumeTiming();
        stripper.stripify(*geom);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh(which).tris()));
    state.SetLabel(kMeshNames[which]);
}

// --------------------------------------------------------------- polygons

// A circle, or a gear whose every other vertex lies 1% further in.
struct Shape {
    bool gear;
    int n;
    std::string name() const { return std::string(gear ? "gear" : "circle") + " of " + std::to_string(n) + " vertices"; }
};

const std::vector<pfVec3> &polygon(const Shape &s)
{
    // The cache is keyed by kind and vertex count. The loop fills only vertices not made yet, so
    // later calls return the same vector untouched. The reference stays valid because std::map
    // never moves its entries.
    static std::map<std::pair<bool, int>, std::vector<pfVec3>> made;
    std::vector<pfVec3> &v = made[{s.gear, s.n}];
    for (int i = static_cast<int>(v.size()); i < s.n; i++) {
        // Angles run counterclockwise from 0. In a gear, odd vertices sit at radius 990 and even
        // ones at 1000.
        const double a = 2 * M_PI * i / s.n, r = s.gear && i % 2 ? 990 : 1000;
        v.emplace_back(float(r * std::cos(a)), float(r * std::sin(a)), 0.0f);
    }
    return v;
}

// A fan from v[0]. Its signed triangle areas sum to the polygon's own signed area, so this holds
// for the gear as well as the circle.
double polygonArea(const std::vector<pfVec3> &v)
{
    Drawn d;
    for (size_t i = 1; i + 1 < v.size(); i++)
        d.add(v[0], v[i], v[i + 1]);
    return d.area;
}

// Adds the polygon and builds; what was drawn, the sets released.
Drawn buildOurs(pfdGeoBldr *b, pfdGeom *poly, bool keep)
{
    // The polygon is added to the builder and every built set is deleted. When keep is false, d
    // stays empty.
    pfdAddPoly(b, poly);
    pfList *sets = pfdBuildGSets(b);
    Drawn d;
    for (int i = 0; i < pfGetNum(sets); i++) {
        pfGeoSet *g = static_cast<pfGeoSet *>(pfGet(sets, i));
        if (keep)
            draws(g, &d);
        prDelete(g);
    }
    return d;
}

pfdGeom *polygonRecord(const Shape &s)
{
    pfdGeom *g = pfdNewGeom(s.n);
    g->primType = PFGS_POLYS;
    // polygon(s) is called twice, and begin and end belong to one container only because both
    // calls return the same cached vector. pfdNewGeom(s.n) leaves room for exactly the n
    // coordinates.
    std::copy(polygon(s).begin(), polygon(s).end(), g->coordArray);
    return g;
}

void BM_BuilderPolygon(benchmark::State &state, Shape shape)
{
    const int n = shape.n;
    // One record and one builder serve every iteration. Each iteration adds the polygon again and
    // builds from it.
    pfdGeom *poly = polygonRecord(shape);
    pfdGeoBldr *b = pfdNewGeoBldr();
    for (auto _ : state) {
        pfdAddPoly(b, poly);
        pfList *sets = pfdBuildGSets(b);
        state.PauseTiming();
        for (int i = 0; i < pfGetNum(sets); i++)
            prDelete(pfGet(sets, i));
        state.ResumeTiming();
    }
    pfdDelGeoBldr(b);
    pfdDelGeom(poly);
    // A simple polygon of n vertices triangulates into n − 2 triangles; 100000 vertices give
    // 99998.
    state.SetItemsProcessed(state.iterations() * (n - 2));
    state.SetLabel(shape.name());
}

osg::ref_ptr<osg::Geometry> osgPolygon(const Shape &s)
{
    osg::ref_ptr<osg::Geometry> geom = newGeometry();
    osg::ref_ptr<osg::Vec3Array> verts = new osg::Vec3Array;
    for (const pfVec3 &v : polygon(s))
        verts->push_back(osg::Vec3(v[0], v[1], v[2]));
    geom->setVertexArray(verts.get());
    // One GL_POLYGON over all n vertices: the tessellator's input.
    geom->addPrimitiveSet(new osg::DrawArrays(GL_POLYGON, 0, s.n));
    return geom;
}

void osgTessellate(osg::Geometry &geom)
{
    osgUtil::Tessellator tess;
    // TESS_TYPE_GEOMETRY retessellates the geometry's polygons, and the odd winding rule decides
    // what counts as inside.
    tess.setTessellationType(osgUtil::Tessellator::TESS_TYPE_GEOMETRY);
    tess.setWindingType(osgUtil::Tessellator::TESS_WINDING_ODD);
    tess.retessellatePolygons(geom);
}

void BM_OSGPolygon(benchmark::State &state, Shape shape)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Building is untimed. The geometry is released at the end of the iteration, inside the
        // timed region.
        osg::ref_ptr<osg::Geometry> geom = osgPolygon(shape);
        state.ResumeTiming();
        osgTessellate(*geom);
    }
    state.SetItemsProcessed(state.iterations() * (shape.n - 2));
    state.SetLabel(shape.name());
}

// Two circles of 100k and 1M vertices and one gear of 30k vertices.
const Shape kShapes[] = {{false, 100000}, {false, 1000000}, {true, 30000}};

// Both sides cover the input's area; their strip lengths for the summary.
bool checkAnswers()
{
    bool ok = true;
    printf("Mean strip length (triangles per drawn primitive), ours / OpenSceneGraph:\n");
    for (int which = 0; which < kMeshes; which++) {
        // Each mesh is checked three ways against the input area: indexed, separate and OSG's. The
        // mismatch messages print half the doubled values, the true areas.
        const double want = meshArea(mesh(which));
        const Drawn indexed = meshOurs(which, true), separate = meshOurs(which, false);
        osg::ref_ptr<osg::Geometry> geom = osgMesh(mesh(which));
        osgUtil::TriStripVisitor stripper;
        stripper.stripify(*geom);
        const Drawn peer = osgDraws(*geom);
        for (const Drawn *d : {&indexed, &separate, &peer})
            if (!sameArea(d->area, want)) {
                printf("mesher_bench: %s mesh: area %.1f drawn, %.1f given\n", kMeshNames[which], d->area / 2, want / 2);
                ok = false;
            }
        // The ratio divides our indexed strip length by OSG's; above 1 means our strips are
        // longer.
        printf("  %-18s %6.1f (indexed) %6.1f (separate) / %6.1f   ratio %.2f\n", kMeshNames[which], indexed.perPrim(),
               separate.perPrim(), peer.perPrim(), indexed.perPrim() / peer.perPrim());
    }
    for (const Shape &s : kShapes) {
        const double want = polygonArea(polygon(s));
        pfdGeom *poly = polygonRecord(s);
        pfdGeoBldr *b = pfdNewGeoBldr();
        // keep is true, so the built sets are measured before being deleted.
        const Drawn ours = buildOurs(b, poly, true);
        pfdDelGeoBldr(b);
        pfdDelGeom(poly);
        osg::ref_ptr<osg::Geometry> geom = osgPolygon(s);
        osgTessellate(*geom);
        const Drawn peer = osgDraws(*geom);
        for (const Drawn *d : {&ours, &peer})
            if (!sameArea(d->area, want)) {
                printf("mesher_bench: %s: area %.1f drawn, %.1f given\n", s.name().c_str(), d->area / 2, want / 2);
                ok = false;
            }
        printf("  %-26s %6.1f / %6.1f   ratio %.2f\n", s.name().c_str(), ours.perPrim(), peer.perPrim(),
               ours.perPrim() / peer.perPrim());
    }
    // A false result makes main exit before anything is registered or timed.
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    pfInitArenas();
    prInit();
    // The first mesh() calls build all three meshes here, outside any benchmark.
    for (int which = 0; which < kMeshes; which++)
        printf("mesher_bench: %s mesh of %zu triangles over %zu vertices\n", kMeshNames[which], mesh(which).tris(),
               mesh(which).verts.size());
    if (!checkAnswers())
        return 1;
    // One name per case: the summary pairs benchmarks by name.
    std::vector<pfbench::Pair> pairs;
    // Registers with millisecond units and returns the name, so one expression gives both the
    // benchmark and its key in a pair.
    auto add = [](const std::string &name, auto fn) {
        benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMillisecond);
        return name;
    };
    // Short names for benchmark names; kMeshNames keeps the long ones for labels.
    const char *const meshNames[kMeshes] = {"grid", "irregular", "repeated"};
    for (int which = 0; which < kMeshes; which++) {
        const std::string m = meshNames[which];
        // One OSG stripper benchmark per mesh is paired with both the indexed and the separate
        // mesher.
        const std::string peer = add("OSGStripper/" + m, [which](benchmark::State &s) { BM_OSGStripper(s, which); });
        for (const bool indexed : {true, false}) {
            const std::string what = m + (indexed ? "/indexed" : "/separate");
            pairs.push_back({"mesh " + what, add("Mesher/" + what, [which, indexed](benchmark::State &s) {
                                 BM_Mesher(s, which, indexed);
                             }),
                             peer});
        }
    }
    for (const Shape &shape : kShapes) {
        // For example "circle/100000", which names both sides of the pair.
        const std::string v = std::string(shape.gear ? "gear/" : "circle/") + std::to_string(shape.n);
        pairs.push_back({shape.name() + " to primitives",
                         add("BuilderPolygon/" + v, [shape](benchmark::State &s) { BM_BuilderPolygon(s, shape); }),
                         add("OSGPolygon/" + v, [shape](benchmark::State &s) { BM_OSGPolygon(s, shape); })});
    }
    return pfbench::run(argc, argv, pairs);
}
