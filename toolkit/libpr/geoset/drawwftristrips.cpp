// The WF_TRISTRIPS row and its FLAT_ form. A strip becomes three
// GL_LINE_STRIPs (even chain, odd chain, zig-zag) that draw every edge of
// its triangles once. Under GL_FLAT a segment takes its second vertex's
// colour, so in the FLAT_ form vertex j >= 2 carries triangle j-2 and
// vertex 1 of the zig-zag the first triangle.
#include "drawgen.h"

namespace {

struct WFTriStripsRow : pfdraw::Row {
    static constexpr pfdraw::Width width = pfdraw::Width::Line;

    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        pfdraw::eachLength(g, e, [&](int n) {
            glBegin(GL_LINE_STRIP);
            for (int j = 0; j < n; j += 2)
                e.vertex(j);
            glEnd();
            glBegin(GL_LINE_STRIP);
            for (int j = 1; j < n; j += 2)
                e.vertex(j);
            glEnd();
            glBegin(GL_LINE_STRIP);
            for (int j = 0; j < n; j++)
                e.vertex(j);
            glEnd();
            if (n > 0)
                e.advance(n);
        });
    }
};

struct FlatWFTriStripsRow : pfdraw::Row {
    static constexpr pfdraw::Width width = pfdraw::Width::Line;
    static constexpr bool flat = true;
    using Plain = WFTriStripsRow;

    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        pfdraw::eachLength(g, e, [&](int n) {
            if (n >= 3) {
                glBegin(GL_LINE_STRIP);
                e.bareVertex(0);
                for (int j = 2; j < n; j += 2)
                    e.flatVertex(j, j - 2);
                glEnd();
                glBegin(GL_LINE_STRIP);
                e.bareVertex(1);
                for (int j = 3; j < n; j += 2)
                    e.flatVertex(j, j - 2);
                glEnd();
                glBegin(GL_LINE_STRIP);
                e.bareVertex(0);
                e.flatVertex(1, 0);
                for (int j = 2; j < n; j++)
                    e.flatVertex(j, j - 2);
                glEnd();
                e.advance(n);
                e.advanceFlat(n - 2);
                return;
            }
            // A strip too short for a triangle has no entry of its own (one
            // read here would be the next strip's): what edge it has is
            // drawn bare.
            glBegin(GL_LINE_STRIP);
            if (n > 0)
                e.bareVertex(0);
            glEnd();
            glBegin(GL_LINE_STRIP);
            if (n > 1)
                e.bareVertex(1);
            glEnd();
            glBegin(GL_LINE_STRIP);
            for (int j = 0; j < n; j++)
                e.bareVertex(j);
            glEnd();
            if (n > 0)
                e.advance(n);
        });
    }
};

} // namespace

const pfdraw::RowFuncs _pfGSetRowWFTriStrips = pfdraw::makeRow<WFTriStripsRow>();
const pfdraw::RowFuncs _pfGSetRowFlatWFTriStrips = pfdraw::makeRow<FlatWFTriStripsRow>();
