// The LINES row: every line is a two-vertex GL_LINE_STRIP of its own, its
// per-primitive attributes before its bracket and its two vertices written
// out without an inner loop.
#include "drawgen.h"

namespace {

struct LinesRow : pfdraw::Row {
    static constexpr pfdraw::Arrays arrays = pfdraw::Arrays::Fixed;
    static constexpr GLenum arrayMode = GL_LINES;
    static constexpr int arrayVerts = 2;
    static constexpr pfdraw::Width width = pfdraw::Width::Line;

    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        for (int i = g.numPrims; i > 0; i--) {
            e.prim();
            glBegin(GL_LINE_STRIP);
            e.vertex(0);
            e.vertex(1);
            glEnd();
            e.advance(2);
        }
    }
};

} // namespace

const pfdraw::RowFuncs _pfGSetRowLines = pfdraw::makeRow<LinesRow>();
