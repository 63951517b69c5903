// What the database tests share: building geosets by hand, reading their
// triangles back in drawing order, and a window to draw them in.
//
// - Sets whose draw row is not in the tables yet (quads, triangle strips) are
//   drawn as their triangles through the triangle row, with the colours each
//   corner resolves to; once a row exists the tests draw through it; a quad
//   is read as the draw row splits it (corners 0, 1, 3 and 3, 1, 2).
//   bench/mesher_bench compares the mesher with OpenSceneGraph's tri-stripper
//   (Debian libopenscenegraph-dev, a benchmark-only dependency) on a grid, an
//   irregular mesh and the grid with 300 vertices repeated under other
//   indices, and the builder (a circle of 100k and of 1M vertices to strips)
//   with OpenSceneGraph's Tessellator followed by the tri-stripper; it checks
//   every side's area first and prints the mean strip lengths before the
//   timings.
#ifndef PF_DBTEST_H
#define PF_DBTEST_H

#include "arenas.h"
#include "geobldr.h"
#include "notify.h"
#include "geoset.h"
#include "pftest.h"
#include "prgeoset.h"
#include "prlist.h"
#include "prmem.h"
#include "prstate.h"
#include "state.h"
#include "stateglob.h"

#include <GL/gl.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace dbtest {

using V3 = std::array<float, 3>;
using V4 = std::array<float, 4>;

// A triangle as drawn: corners in winding order with their colours.
struct Tri {
    std::array<V3, 3> p;
    std::array<V4, 3> c;
};

inline V3 v3(const float *f)
{
    return {f[0], f[1], f[2]};
}

// A list in the heap holding a copy of `values`.
template <class T> T *heapList(const std::vector<T> &values)
{
    T *p = static_cast<T *>(pfMalloc(sizeof(T) * std::max<size_t>(values.size(), 1), nullptr));
    std::copy(values.begin(), values.end(), p);
    return p;
}

// A heap TRIS geoset over the given corners, three per triangle.
inline pfGeoSet *trisSet(const std::vector<pfVec3> &corners)
{
    pfGeoSet *g = pfNewGSet(nullptr);
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, static_cast<int>(corners.size() / 3));
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, heapList(corners), nullptr);
    return g;
}

// The triangles a set draws, whatever its type, in drawing order; colours
// resolved per corner (white when the set has none).
inline std::vector<Tri> triangles(pfGeoSet *g)
{
    std::vector<Tri> out;
    void *cl = nullptr, *col = nullptr;
    uint16_t *ci = nullptr, *coli = nullptr;
    pfGetGSetAttrLists(g, PFGS_COORD3, &cl, &ci);
    pfGetGSetAttrLists(g, PFGS_COLOR4, &col, &coli);
    const int cbind = col ? pfGetGSetAttrBind(g, PFGS_COLOR4) : PFGS_OFF;
    const pfVec3 *coords = static_cast<const pfVec3 *>(cl);
    const pfVec4 *colors = static_cast<const pfVec4 *>(col);
    const int type = pfGetGSetPrimType(g), n = pfGetGSetNumPrims(g);
    const int *len = pfGetGSetPrimLengths(g);
    auto coord = [&](int v) { return v3(coords[ci ? ci[v] : v].vec); };
    auto color = [&](int k) -> V4 {
        const pfVec4 &c = colors[coli ? coli[k] : k];
        return {c[0], c[1], c[2], c[3]};
    };
    int flatTri = 0;
    auto add = [&](int prim, int a, int b, int c) {
        Tri t{{coord(a), coord(b), coord(c)}, {}};
        const int vs[3] = {a, b, c};
        for (int k = 0; k < 3; k++) {
            if (cbind == PFGS_OVERALL)
                t.c[k] = color(0);
            else if (cbind == PFGS_PER_PRIM)
                t.c[k] = color(prim);
            else if (cbind == PFGS_PER_VERTEX)
                t.c[k] = color(type == PFGS_FLAT_TRISTRIPS ? flatTri : vs[k]);
            else
                t.c[k] = {1, 1, 1, 1};
        }
        flatTri++;
        out.push_back(t);
    };
    int at = 0;
    for (int p = 0; p < n; p++) {
        switch (type) {
        case PFGS_TRIS: add(p, 3 * p, 3 * p + 1, 3 * p + 2); break;
        case PFGS_QUADS: // drawn split from corner 1 to corner 3
            add(p, 4 * p, 4 * p + 1, 4 * p + 3);
            add(p, 4 * p + 3, 4 * p + 1, 4 * p + 2);
            break;
        case PFGS_TRISTRIPS:
        case PFGS_FLAT_TRISTRIPS:
            for (int i = 0; i + 2 < len[p]; i++)
                if (i % 2)
                    add(p, at + i + 1, at + i, at + i + 2);
                else
                    add(p, at + i, at + i + 1, at + i + 2);
            at += len[p];
            break;
        default: ADD_FAILURE() << "type " << type; return out;
        }
    }
    return out;
}

// A triangle with its corners turned so the smallest comes first, keeping
// the winding: equal keys are the same triangle facing the same way.
inline std::array<V3, 3> canonical(const std::array<V3, 3> &p)
{
    int first = 0;
    for (int k = 1; k < 3; k++)
        if (p[k] < p[first])
            first = k;
    return {p[first], p[(first + 1) % 3], p[(first + 2) % 3]};
}

// Twice the signed area of triangles in the x-y plane, and twice the area
// they cover counting overlaps.
struct Areas {
    double sum = 0, covered = 0;
};
inline Areas areas(const std::vector<std::array<V3, 3>> &tris)
{
    Areas a;
    for (const auto &t : tris) {
        const double s = (double(t[1][0]) - t[0][0]) * (double(t[2][1]) - t[0][1]) -
                         (double(t[1][1]) - t[0][1]) * (double(t[2][0]) - t[0][0]);
        a.sum += s;
        a.covered += std::fabs(s);
    }
    return a;
}
inline Areas areas(const std::vector<Tri> &tris)
{
    std::vector<std::array<V3, 3>> p;
    for (const Tri &t : tris)
        p.push_back(t.p);
    return areas(p);
}

inline std::vector<std::array<V3, 3>> canonicalSet(const std::vector<Tri> &tris)
{
    std::vector<std::array<V3, 3>> s;
    for (const Tri &t : tris)
        s.push_back(canonical(t.p));
    std::sort(s.begin(), s.end());
    return s;
}

// Whether the standard table has a generated row for a primitive type
// (a row still to come holds one notifier in every slot).
inline bool rowBuilt(int type)
{
    const pfGSetDrawFuncType *slots = _pfGSetStdDrawFuncs + type * PFGS_ROW_SLOTS;
    for (int s = 1; s < PFGS_ROW_SLOTS; s++)
        if (slots[s] != slots[0])
            return true;
    return false;
}

// One window and graphics state for the program.
class GL : public ::testing::Test {
public:
    static constexpr int kSize = 64;

protected:
    struct Context {
        pftest::GLWindow win{kSize, kSize};
        pfState *state = nullptr;
        Context()
        {
            if (win.ok())
                state = new pfState;
        }
    };
    static Context &context()
    {
        static Context c;
        return c;
    }
    void SetUp() override
    {
        Context &c = context();
        ASSERT_TRUE(c.win.ok()) << c.win.error();
        c.win.makeCurrent();
        c.state->select();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kSize, 0, kSize, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glShadeModel(GL_SMOOTH);
        pfCurGState->shadeModel = GL_SMOOTH;
        pfGeoSet::pr_selectDrawFuncs();
        clear();
    }
    void TearDown() override
    {
        // The software renderer trips over rendering left pending at exit.
        glFinish();
    }
    void clear()
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
    }
    // Draws a set through its own row when that exists, else its triangles
    // through the triangle row.
    void draw(pfGeoSet *g)
    {
        if (rowBuilt(pfGetGSetPrimType(g))) {
            pfDrawGSet(g);
            return;
        }
        std::vector<pfVec3> corners;
        std::vector<pfVec4> colors;
        for (const Tri &t : triangles(g))
            for (int k = 0; k < 3; k++) {
                corners.emplace_back(t.p[k][0], t.p[k][1], t.p[k][2]);
                colors.emplace_back(t.c[k][0], t.c[k][1], t.c[k][2], t.c[k][3]);
            }
        pfGeoSet *tris = trisSet(corners);
        void *col = nullptr;
        uint16_t *idx = nullptr;
        pfGetGSetAttrLists(g, PFGS_COLOR4, &col, &idx);
        if (col && pfGetGSetAttrBind(g, PFGS_COLOR4) != PFGS_OFF)
            pfGSetAttr(tris, PFGS_COLOR4, PFGS_PER_VERTEX, heapList(colors), nullptr);
        pfDrawGSet(tris);
        prDelete(tris);
    }
    // RGB of every pixel, bottom row first.
    std::vector<uint8_t> frame()
    {
        glFinish();
        std::vector<uint8_t> rgba = context().win.region(0, 0, kSize, kSize), rgb;
        for (size_t i = 0; i < rgba.size(); i += 4)
            rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        return rgb;
    }
    std::array<int, 3> pixel(int x, int y)
    {
        glFinish();
        auto p = context().win.pixel(x, y);
        return {p[0], p[1], p[2]};
    }
    int covered()
    {
        std::vector<uint8_t> f = frame();
        int n = 0;
        for (size_t i = 0; i < f.size(); i += 3)
            n += f[i] || f[i + 1] || f[i + 2];
        return n;
    }
};

// Collects builder output as a vector.
inline std::vector<pfGeoSet *> sets(pfList *list)
{
    std::vector<pfGeoSet *> v;
    for (int i = 0; i < pfGetNum(list); i++)
        v.push_back(static_cast<pfGeoSet *>(pfGet(list, i)));
    return v;
}

} // namespace dbtest

#endif
