// The TRIS row: one GL_TRIANGLES bracket around the whole set; each
// triangle takes its per-primitive attributes, then its three vertices,
// written out without an inner loop.
#include "drawgen.h"

namespace {

struct TrisRow : pfdraw::Row {
    static constexpr pfdraw::Arrays arrays = pfdraw::Arrays::Fixed;
    static constexpr GLenum arrayMode = GL_TRIANGLES;
    static constexpr int arrayVerts = 3;
    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        glBegin(GL_TRIANGLES);
        for (int i = g.numPrims; i > 0; i--) {
            e.prim();
            e.vertex(0);
            e.vertex(1);
            e.vertex(2);
            e.advance(3);
        }
        glEnd();
    }
};

} // namespace

const pfdraw::RowFuncs _pfGSetRowTris = pfdraw::makeRow<TrisRow>();
