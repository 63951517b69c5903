// A received entity's articulated-part map: received parameters become the
// part's local position, within the map's limits.
#include "disinbartmap.h"

#include "dismain.h"

#include "dtartpart.h"
#include "part.h"

#include <cmath>

namespace {
const double kRadToDeg = 57.29577951308232;
const double kTwoPi = 6.283185307179586;
// Tolerance used three ways: a received value must move by more than this to count as changed,
// limits closer together than this mean no clamping, and a value this close past a limit is left
// as it is.
const float kGate = 0.0001f;
} // namespace

disInbArtMap::disInbArtMap(const disArtMap *source) : disArtMap(source)
{
    // Starting from zero means a first update whose values are all within the gate of zero is
    // skipped and leaves the part where it stands.
    for (float &v : lastValues)
        v = 0.0f;
}

disInbArtMap::~disInbArtMap() = default;

void disInbArtMap::update(const DtArtPart *received)
{
    if (!received || !part)
        return;
    double xyz[3];
    DtTaitBryan angles;
    received->getTranslations(&xyz);
    received->getAngles(&angles);
    float in[6];
    // Received axes are reordered into the map's order: received (1, 2, 3) gives x = 2, y = 1, z =
    // -3, and heading is negated too.
    in[0] = static_cast<float>(xyz[1]);
    in[1] = static_cast<float>(xyz[0]);
    in[2] = static_cast<float>(-xyz[2]);
    in[3] = static_cast<float>(angles.psi * -kRadToDeg);
    in[4] = static_cast<float>(angles.theta * kRadToDeg);
    in[5] = static_cast<float>(angles.phi * kRadToDeg);
    bool changed = false;
    for (int k = 0; k < 6 && !changed; k++)
        changed = std::fabs(in[k] - lastValues[k]) > kGate;
    if (!changed)
        return;

    // A shared scratch position, filled from the part here and written back below.
    ksPosition *pos = gDis->scratchPos;
    float v[6];
    ksGetPos(part, pos);
    ksGetPosVec(pos, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    for (int i = 0; i < paramCount; i++) {
        double value = getDISValue(in, valueIndex[i]);
        // Equal limits mean no clamping; otherwise both are scaled, so limits 0..90 with scale 1
        // turn 95 into 90.
        if (std::fabs(maxLimit[i] - minLimit[i]) > kGate) {
            const double lo = minLimit[i] * limitScale(i), hi = maxLimit[i] * limitScale(i);
            if (value < lo - kGate)
                value = lo;
            else if (value > hi + kGate)
                value = hi;
        }
        if (valueIndex[i] >= 3 && valueIndex[i] <= 5) {
            // Whole turns off, keeping the sign: within [-2 pi, 2 pi].
            if (std::fabs(value) > kTwoPi)
                value = std::fmod(value, kTwoPi);
        }
        setKestraValue(v, valueIndex[i], static_cast<float>(value));
    }
    ksPosVec(pos, v[0], v[1], v[2], v[3], v[4], v[5]);
    ksPos(part, pos);
    // Stored only once the part is set, so skipped updates are measured against the last applied
    // values.
    for (int k = 0; k < 6; k++)
        lastValues[k] = in[k];
}
