// The terrain of the OpenFlight benchmarks: a 224 x 224 grid of cells
// (100,352 triangles, one texture) written as OBJ and converted by
// osgconv into an OpenFlight file, and the triangle counts of our trees
// and of OpenSceneGraph's.
#ifndef PF_FLTGRID_H
#define PF_FLTGRID_H

#include "geode.h"
#include "group.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prmem.h"

#include <benchmark/benchmark.h>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/TriangleFunctor>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fltgrid {

constexpr int kCells = 224;
constexpr int kTris = kCells * kCells * 2;

inline void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "%s\n", what);
        exit(1);
    }
}

// ImageMagick's name for RGB image files: the coder described as one.
inline std::string rgbCoder()
{
    FILE *p = popen("convert -list format 2>/dev/null", "r");
    std::string coder;
    char line[512];
    while (p && fgets(line, sizeof line, p)) {
        std::string s(line);
        if (s.find(" RGB image") == std::string::npos || s.find("raw") != std::string::npos)
            continue;
        const size_t b = s.find_first_not_of(' ');
        const size_t e = s.find_first_of(" *", b);
        if (b != std::string::npos && e != std::string::npos)
            coder = s.substr(b, e - b);
    }
    if (p)
        pclose(p);
    return coder;
}

// Writes grid.obj, grid.mtl and sky.rgb into a new folder under TMPDIR
// named after `prefix`, and converts them into grid.flt there; answers the
// folder.
inline std::string make(const std::string &prefix)
{
    const char *tmp = getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "." + std::to_string(getpid());
    check(system(("mkdir -p '" + dir + "'").c_str()) == 0, "cannot make the folder");
    {
        std::ofstream obj(dir + "/grid.obj");
        obj << "mtllib grid.mtl\nusemtl sky\n";
        for (int y = 0; y <= kCells; y++)
            for (int x = 0; x <= kCells; x++)
                obj << "v " << x * 10 << " " << y * 10 << " " << 20.0 * std::sin(x * 0.05) * std::cos(y * 0.07)
                    << "\nvt " << x / double(kCells) << " " << y / double(kCells) << "\n";
        for (int y = 0; y < kCells; y++)
            for (int x = 0; x < kCells; x++) {
                const int a = y * (kCells + 1) + x + 1, b = a + 1, c = a + kCells + 2, d = a + kCells + 1;
                obj << "f " << a << "/" << a << " " << b << "/" << b << " " << c << "/" << c << "\n";
                obj << "f " << a << "/" << a << " " << c << "/" << c << " " << d << "/" << d << "\n";
            }
    }
    std::ofstream(dir + "/grid.mtl") << "newmtl sky\nKa 0.2 0.2 0.2\nKd 0.8 0.8 0.8\nKs 0 0 0\nNs 10\nd 1\n"
                                          "map_Kd sky.rgb\n";
    const std::string coder = rgbCoder();
    check(!coder.empty(), "ImageMagick's convert is needed");
    check(system(("convert -size 8x8 xc:red -compress none " + coder + ":'" + dir + "/sky.rgb'").c_str()) == 0,
          "convert failed");
    check(system(("cd '" + dir + "' && osgconv -O noRotation grid.obj grid.flt >/dev/null 2>&1").c_str()) == 0,
          "osgconv failed");
    return dir;
}

// Triangles and strips of our tree.
inline void ourCounts(pfNode *n, long *tris, long *strips)
{
    if (pfIsOfType(n, pfGetGeodeClassType())) {
        auto *g = static_cast<pfGeode *>(n);
        for (int i = 0; i < pfGetNumGSets(g); i++) {
            pfGeoSet *s = pfGetGSet(g, i);
            const int *len = pfGetGSetPrimLengths(s);
            for (int k = 0; len && k < pfGetGSetNumPrims(s); k++) {
                *tris += len[k] - 2;
                (*strips)++;
            }
        }
    } else if (pfIsOfType(n, pfGetGroupClassType())) {
        for (int i = 0; i < pfGetNumChildren(static_cast<pfGroup *>(n)); i++)
            ourCounts(pfGetChild(static_cast<pfGroup *>(n), i), tris, strips);
    }
}

struct Count {
    long n = 0;
    void operator()(const osg::Vec3 &, const osg::Vec3 &, const osg::Vec3 &) { n++; }
};

// Triangles of OSG's tree, and the triangles and strips of its strip
// primitives.
class OsgCounts : public osg::NodeVisitor {
public:
    OsgCounts() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geode &g) override
    {
        for (unsigned i = 0; i < g.getNumDrawables(); i++) {
            osg::Geometry *geom = g.getDrawable(i)->asGeometry();
            if (!geom)
                continue;
            osg::TriangleFunctor<Count> c;
            geom->accept(c);
            tris += c.n;
            for (unsigned p = 0; p < geom->getNumPrimitiveSets(); p++) {
                const osg::PrimitiveSet *ps = geom->getPrimitiveSet(p);
                if (ps->getMode() == GL_TRIANGLE_STRIP) {
                    stripTris += ps->getNumIndices() - 2;
                    strips++;
                } else if (ps->getMode() == GL_TRIANGLES) {
                    stripTris += ps->getNumIndices() / 3;
                    strips += ps->getNumIndices() / 3;
                }
            }
        }
    }
    long tris = 0, stripTris = 0, strips = 0;
};

// Times `load()` of the whole grid; the tree it gives is deleted outside
// the timing (deletion is deferred to the next frame's sweep).
template <class Load>
void timeOurLoads(benchmark::State &state, Load load)
{
    for (auto _ : state) {
        pfNode *root = load();
        benchmark::DoNotOptimize(root);
        state.PauseTiming();
        pfDelete(root);
        pfFrame();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTris);
}

// Times OpenSceneGraph reading `path`, its object cache emptied each time.
inline void timeOsgReads(benchmark::State &state, const std::string &path)
{
    for (auto _ : state) {
        osgDB::Registry::instance()->clearObjectCache();
        osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(path);
        benchmark::DoNotOptimize(node.get());
    }
    state.SetItemsProcessed(state.iterations() * kTris);
}

} // namespace fltgrid

#endif
