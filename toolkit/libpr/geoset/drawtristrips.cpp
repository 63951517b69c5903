// The TRISTRIPS row and its FLAT_ form: a strip is a GL_TRIANGLE_STRIP of
// its own, sent two vertices at a time. In the FLAT_ form a per-vertex
// colour or normal belongs to the triangle a vertex completes, so the
// first two vertices of a strip carry none.
#include "drawgen.h"

namespace {

struct TriStripsRow : pfdraw::LengthsRow<GL_TRIANGLE_STRIP> {};

struct FlatTriStripsRow : pfdraw::Row {
    static constexpr bool flat = true;
    using Plain = TriStripsRow;

    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        pfdraw::eachLength(g, e, [&](int n) {
            glBegin(GL_TRIANGLE_STRIP);
            if (n >= 2) {
                e.bareVertex(0);
                e.bareVertex(1);
                e.advance(2);
                int k = n - 2;
                for (; k >= 2; k -= 2) {
                    e.flatVertex(0, 0);
                    e.flatVertex(1, 1);
                    e.advance(2);
                    e.advanceFlat(2);
                }
                if (k == 1) {
                    e.flatVertex(0, 0);
                    e.advance(1);
                    e.advanceFlat(1);
                }
            } else if (n == 1) {
                // A strip too short for a triangle has no entry of its own:
                // reading one would take the next strip's.
                e.bareVertex(0);
                e.advance(1);
            }
            glEnd();
        });
    }
};

} // namespace

const pfdraw::RowFuncs _pfGSetRowTriStrips = pfdraw::makeRow<TriStripsRow>();
const pfdraw::RowFuncs _pfGSetRowFlatTriStrips = pfdraw::makeRow<FlatTriStripsRow>();
