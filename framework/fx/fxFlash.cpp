// The flash: a small centred sheet facing the eye, lit on its four centre
// points only.
#include "fxExplosion.h"

namespace {
const float flashIntensity[4 * 4] = {
    0, 0, 0, 0, //
    0, 1, 1, 0, //
    0, 1, 1, 0, //
    0, 0, 0, 0,
};
} // namespace

const ksFxSheetKind ksFxFlash::kind = {
    "Flash DispList", KSFX_FLASH, 4, 3.0f, -0.5f, 3.0f, -0.5f, 3, 0.8f,
    {1.0f, 0.369f, 0.059f}, flashIntensity};
