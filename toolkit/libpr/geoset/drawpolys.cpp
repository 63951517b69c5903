// The POLYS row: every polygon is a GL_POLYGON of its own through its
// primLengths[i] vertices, sent two at a time; the vertex position runs on
// across polygons, and a polygon of no vertices is an empty pair.
#include "drawgen.h"

namespace {

struct PolysRow : pfdraw::Row {
    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        const int32_t *len = g.primLengths;
        if (!len)
            return;
        for (int i = g.numPrims; i > 0; i--) {
            e.prim();
            glBegin(GL_POLYGON);
            pfdraw::vertexRun(e, *len++);
            glEnd();
        }
    }
};

} // namespace

const pfdraw::RowFuncs _pfGSetRowPolys = pfdraw::makeRow<PolysRow>();
