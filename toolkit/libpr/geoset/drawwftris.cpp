// The WF_TRIS row: every triangle is a GL_LINE_LOOP of its own through its
// three corners, its per-primitive attributes before the loop.
#include "drawgen.h"

namespace {

struct WFTrisRow : pfdraw::Row {
    static constexpr pfdraw::Width width = pfdraw::Width::Line;

    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        for (int i = g.numPrims; i > 0; i--) {
            e.prim();
            glBegin(GL_LINE_LOOP);
            e.vertex(0);
            e.vertex(1);
            e.vertex(2);
            glEnd();
            e.advance(3);
        }
    }
};

} // namespace

const pfdraw::RowFuncs _pfGSetRowWFTris = pfdraw::makeRow<WFTrisRow>();
