// The TRIS row: one GL_TRIANGLES bracket around the whole set; triangle i
// takes its per-primitive attributes at position i and its vertices at
// 3i, 3i + 1 and 3i + 2, written out without an inner loop.
#include "drawgen.h"

namespace {

struct TrisRow : pfdraw::Row {
    template <class E> static void walk(const pfGeoSet &g, const E &e)
    {
        glBegin(GL_TRIANGLES);
        for (int i = 0, p = 0; i < g.numPrims; i++, p += 3) {
            e.prim(i);
            e.vertex(p);
            e.vertex(p + 1);
            e.vertex(p + 2);
        }
        glEnd();
    }
};

} // namespace

const pfdraw::RowFuncs _pfGSetRowTris = pfdraw::makeRow<TrisRow>();
