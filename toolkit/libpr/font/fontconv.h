// Turning one character of an object or texture font into a geometry set
// in the glyph plane (x, z), facing -y. Conversions keep their state in
// locals, so they may run side by side; null when there is no glyph.
#ifndef PF_FONTCONV_H
#define PF_FONTCONV_H

#include "objfnt.h"

class pfGeoSet;

// Depth of the extruded glyph's faces: the front at -kExtrudeDepth, the
// back at +kExtrudeDepth.
constexpr float kExtrudeDepth = 0.125f;
// Walls turn their normals smoothly around corners whose edge normals have
// a dot product above this (corners of less than 45 degrees).
constexpr float kExtrudeSmooth = 0.70710677f;

pfGeoSet *meshToGSet(_64objfnt *font, int code);
pfGeoSet *outlineToGSet(_64objfnt *font, int code);
pfGeoSet *extrudeToGSet(_64objfnt *mesh, _64objfnt *outline, int code);
pfGeoSet *quadToGSet(_64texfnt *font, int code);

#endif
