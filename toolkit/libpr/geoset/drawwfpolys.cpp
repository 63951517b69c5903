// The WF_POLYS row: every polygon is a GL_LINE_LOOP of its own through its
// primLengths[i] vertices, issued two at a time with a last one alone for
// an odd count; the vertex position runs on across polygons.
#include "drawgen.h"

namespace {

struct WFPolysRow : pfdraw::LengthsRow<GL_LINE_LOOP> {
    static constexpr pfdraw::Width width = pfdraw::Width::Line;
};

} // namespace

const pfdraw::RowFuncs _pfGSetRowWFPolys = pfdraw::makeRow<WFPolysRow>();
