// The POLYS row: every polygon is a GL_POLYGON of its own through its
// primLengths[i] vertices, sent two at a time; the vertex position runs on
// across polygons, and a polygon of no vertices is an empty pair.
#include "drawgen.h"

namespace {

struct PolysRow : pfdraw::LengthsRow<GL_POLYGON> {};

} // namespace

const pfdraw::RowFuncs _pfGSetRowPolys = pfdraw::makeRow<PolysRow>();
