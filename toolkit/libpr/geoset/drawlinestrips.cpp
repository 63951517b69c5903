// The LINESTRIPS row and its FLAT_ form: a strip is a GL_LINE_STRIP of its
// own; in the FLAT_ form a per-vertex colour or normal belongs to the
// segment a vertex completes, so a strip's first vertex carries none.
#include "drawgen.h"

namespace {

struct LineStripsRow : pfdraw::Row {
    static constexpr pfdraw::Width width = pfdraw::Width::Line;
    static constexpr pfdraw::Arrays arrays = pfdraw::Arrays::Lengths;
    static constexpr GLenum arrayMode = GL_LINE_STRIP;

    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        pfdraw::eachLength(g, e, [&](int n) {
            glBegin(GL_LINE_STRIP);
            for (int k = n; k > 0; k--) {
                e.vertex(0);
                e.advance(1);
            }
            glEnd();
        });
    }
};

struct FlatLineStripsRow : pfdraw::Row {
    static constexpr pfdraw::Width width = pfdraw::Width::Line;
    static constexpr bool flat = true;
    using Plain = LineStripsRow;

    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        pfdraw::eachLength(g, e, [&](int n) {
            glBegin(GL_LINE_STRIP);
            // A strip without vertices takes no position, as in the plain
            // row: issuing its "first vertex" anyway would shift every
            // later strip by one vertex.
            if (n > 0) {
                e.bareVertex(0);
                e.advance(1);
                for (int k = n - 1; k > 0; k--) {
                    e.flatVertex(0, 0);
                    e.advance(1);
                    e.advanceFlat(1);
                }
            }
            glEnd();
        });
    }
};

} // namespace

const pfdraw::RowFuncs _pfGSetRowLineStrips = pfdraw::makeRow<LineStripsRow>();
const pfdraw::RowFuncs _pfGSetRowFlatLineStrips = pfdraw::makeRow<FlatLineStripsRow>();
