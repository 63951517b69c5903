// The QUADS row: every quad is a four-vertex GL_TRIANGLE_STRIP of its own
// through the corners 0, 1, 3, 2, which splits it along the diagonal from
// corner 1 to corner 3 into two triangles that keep its winding.
#include "drawgen.h"

namespace {

struct QuadsRow : pfdraw::Row {
    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        for (int i = g.numPrims; i > 0; i--) {
            e.prim();
            glBegin(GL_TRIANGLE_STRIP);
            e.vertex(0);
            e.vertex(1);
            e.vertex(3);
            e.vertex(2);
            glEnd();
            e.advance(4);
        }
    }
};

} // namespace

const pfdraw::RowFuncs _pfGSetRowQuads = pfdraw::makeRow<QuadsRow>();
