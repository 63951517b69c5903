// The WF_POLYS row: every polygon is a GL_LINE_LOOP of its own through its
// primLengths[i] vertices, issued two at a time with a last one alone for
// an odd count; the vertex position runs on across polygons.
#include "drawgen.h"

namespace {

struct WFPolysRow : pfdraw::Row {
    static constexpr pfdraw::Width width = pfdraw::Width::Line;

    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        const int32_t *len = g.primLengths;
        if (!len)
            return;
        for (int i = g.numPrims; i > 0; i--) {
            e.prim();
            glBegin(GL_LINE_LOOP);
            pfdraw::vertexRun(e, *len++);
            glEnd();
        }
    }
};

} // namespace

const pfdraw::RowFuncs _pfGSetRowWFPolys = pfdraw::makeRow<WFPolysRow>();
