// The explosion: a sheet standing on the effect's position, x from -0.333
// to +0.25 and z from 0 to 1, turned about its own z axis towards the eye.
#include "fxExplosion.h"

namespace {
const float exploIntensity[8 * 8] = {
    0,   0,   0,   0,   0,   0,   0,   0,   //
    0,   0.6, 0.3, 0,   0.3, 0.4, 0,   0,   //
    0.4, 0.5, 0.4, 0.6, 0.8, 0.6, 0.5, 0,   //
    0.5, 0.9, 0.7, 0.8, 0.7, 0.7, 0.6, 0,   //
    0.6, 0.8, 0.8, 0.9, 0.8, 0.8, 0.2, 0,   //
    0.3, 0.8, 0.9, 0.7, 0.5, 0.6, 0,   0,   //
    0,   0.3, 0.4, 0.2, 0.1, 0.5, 0.1, 0,   //
    0,   0,   0,   0,   0,   0,   0,   0,
};
} // namespace

const ksFxSheetKind ksFxExplosion::kind = {
    "Explosion DispList", KSFX_EXPLOSION, 8, 12.0f, -0.333f, 7.0f, 0.0f, 2, 5.0f,
    {1.0f, 0.558f, 0.015f}, exploIntensity};
