// The flak burst: a centred sheet facing the eye, dark along its bottom
// row.
#include "fxExplosion.h"

namespace {
const float flakIntensity[8 * 8] = {
    0, 0,   0,   0,   0,   0,   0,   0, //
    0, 0.6, 0.3, 0,   0.3, 0.4, 0,   0, //
    0, 0.5, 0.4, 0.6, 0.8, 0.6, 0.5, 0, //
    0, 0,   0.7, 0.8, 0.7, 0.7, 0.6, 0, //
    0, 0.5, 0.8, 0.9, 0.8, 0.8, 0.2, 0, //
    0, 0.2, 0.9, 0.7, 0.5, 0.6, 0,   0, //
    0, 0.3, 0.4, 0.2, 0.1, 0.5, 0.1, 0, //
    0, 0,   0,   0,   0,   0,   0,   0,
};
} // namespace

const ksFxSheetKind ksFxFlak::kind = {
    "Flak DispList", KSFX_FLAK, 8, 7.0f, -0.5f, 7.0f, -0.5f, 3, 6.0f,
    {1.0f, 0.369f, 0.059f}, flakIntensity};
