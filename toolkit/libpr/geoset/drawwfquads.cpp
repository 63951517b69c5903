// The WF_QUADS row: every quad is a GL_LINE_STRIP of its own through the
// corners 0, 1, 2, 3 and back to 0, so its outline is closed like that of
// every other wireframe row; a corner visited twice is issued in full
// twice, attributes and all.
#include "drawgen.h"

namespace {

struct WFQuadsRow : pfdraw::Row {
    static constexpr pfdraw::Width width = pfdraw::Width::Line;

    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        for (int i = g.numPrims; i > 0; i--) {
            e.prim();
            glBegin(GL_LINE_STRIP);
            e.vertex(0);
            e.vertex(1);
            e.vertex(2);
            e.vertex(3);
            e.vertex(0);
            glEnd();
            e.advance(4);
        }
    }
};

} // namespace

const pfdraw::RowFuncs _pfGSetRowWFQuads = pfdraw::makeRow<WFQuadsRow>();
