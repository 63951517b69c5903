// Cloud scud: the phase cycle of a patch map and the density it gives.
#include "patchmap.h"

#include "kskernel.h"
#include "kslist.h"
#include "pfpipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// List of every live map, created by the first constructor with room for 10 entries; a map joins
// it on construction and leaves it on destruction.
ksList *ksPatchmap::instances;

namespace {
// Length of one phase: a fixed base distance plus a random part of up to range.
struct PhaseRange {
    float base, range;
};
// Indexed by phase number: clear and holding last 150 to 300 units of travel, rising and falling
// 50 to 125.
constexpr PhaseRange kPhases[4] = {{150.0f, 150.0f}, {50.0f, 75.0f}, {150.0f, 150.0f}, {50.0f, 75.0f}};

// The maps this process made, held from its own memory: the class list
// lives in the shared arena, which the leak checker does not read, so a
// program that ends with its layers still there would otherwise show
// every map as lost.
std::vector<ksPatchmap *> &ownMaps()
{
    // The vector is never deleted, so every map it holds stays reachable through a static pointer
    // until the process ends.
    static auto *maps = new std::vector<ksPatchmap *>;
    return *maps;
}
} // namespace

// A new map starts clear with phase length 0, so the first update that moves it at all reaches
// that length and steps to rising at once.
ksPatchmap::ksPatchmap()
    : scud(0), active(0), phase(KSPATCH_CLEAR), travelled(0.0f), phaseLength(0.0f), target(0.0f), last{0, 0, 0},
      increment(0.0f), useDistance(1), lastFrame(0)
{
    if (!instances)
        instances = new ksList(10);
    // A map is registered only when the list exists; the own-memory record below is kept either
    // way.
    if (instances)
        instances->add(this);
    ownMaps().push_back(this);
}

ksPatchmap::~ksPatchmap()
{
    if (instances)
        instances->remove(this);
    auto &own = ownMaps();
    // Erase-remove drops every entry equal to this map, not only the first.
    own.erase(std::remove(own.begin(), own.end(), this), own.end());
}

// Copies the settings and the phase state but not list membership: each map stays registered as
// itself.
void ksPatchmap::copyFrom(const ksPatchmap &src)
{
    scud = src.scud;
    active = src.active;
    phase = src.phase;
    travelled = src.travelled;
    phaseLength = src.phaseLength;
    target = src.target;
    for (int i = 0; i < 3; i++)
        last[i] = src.last[i];
    increment = src.increment;
    useDistance = src.useDistance;
    lastFrame = src.lastFrame;
}

void ksPatchmap::updatePatchmap(float minDensity, double x, double y, double z)
{
    const int frame = pfGetFrameCount();
    // At most one advance per frame: a second call in the same frame changes nothing, not even the
    // remembered eye position.
    if (frame == lastFrame)
        return;
    lastFrame = frame;
    float d = 0.0f;
    // Straight-line distance from the last recorded eye position; before any advance that position
    // is the origin.
    if (useDistance == 1) {
        const double dx = x - last[0], dy = y - last[1], dz = z - last[2];
        d = std::sqrt(static_cast<float>(dx * dx + dy * dy + dz * dz));
    }
    d += increment;
    // No travel and no increment: nothing to advance, and the remembered position is left as it
    // was.
    if (d == 0.0f)
        return;
    travelled += d;
    // At most one phase step per call however large d is; the surplus is dropped when travelled is
    // reset to 0.
    if (travelled >= phaseLength) {
        // Cycles 0 → 1 → 2 → 3 → 0.
        phase = phase >= KSPATCH_FALLING ? KSPATCH_CLEAR : phase + 1;
        if (phase == KSPATCH_RISING) {
            // Uniform in [minDensity, 1), then floored at 0.5: minDensity 0.2 with a draw of 0.25
            // gives 0.4, raised to 0.5.
            target = static_cast<float>(drand48()) * (1.0f - minDensity) + minDensity;
            if (target < 0.5f)
                target = 0.5f;
        }
        // Example, rising with a draw of 0.4: 50 + 0.4 × 75 = 80 units.
        phaseLength = kPhases[phase].base + static_cast<float>(drand48()) * kPhases[phase].range;
        travelled = 0.0f;
    }
    last[0] = x;
    last[1] = y;
    last[2] = z;
}

float ksPatchmap::GetDensity(float t)
{
    if (scud == 0 || active == 0)
        return t;
    // A map that has not advanced yet has no phase length; the ramps then
    // give their base value rather than 0 / 0.
    const bool ramp = phase == KSPATCH_RISING || phase == KSPATCH_FALLING;
    if (ramp && !(phaseLength > 0.0f))
        return t;
    switch (phase) {
    case KSPATCH_CLEAR: return t;
    // Linear from t to target: t 0.2, target 0.8, 25 of 50 travelled gives 0.2 + 0.6 × 0.5 = 0.5.
    case KSPATCH_RISING: return t + (target - t) * travelled / phaseLength;
    case KSPATCH_HOLDING: return target;
    // The mirror of the rise: target at the start of the phase, back to t once travelled reaches
    // the phase length.
    case KSPATCH_FALLING: return target - (target - t) * travelled / phaseLength;
    default: ksNotify(KS_NFY_WARN, 0, "GetPatchmapDensity: Unknown vis %d\n", phase); return t;
    }
}

void ksPatchmap::setProp(int which, float value)
{
    // Integer properties take the value truncated, so 1.9 sets 1.
    const int n = static_cast<int>(value);
    switch (which) {
    case KSPATCH_SCUD:
        if (n == scud)
            return;
        scud = n;
        // Turning scud on puts the map at the very end of a fall, where GetDensity gives t; the
        // next update that moves steps it to clear.
        if (n == 1) {
            phase = KSPATCH_FALLING;
            travelled = phaseLength;
        }
        return;
    case KSPATCH_ACTIVE:
        if (n == active)
            return;
        // Any change away from 0 resets the cycle the same way; changes between non-zero values
        // keep the phase.
        if (active == 0) {
            phase = KSPATCH_FALLING;
            travelled = phaseLength;
        }
        active = n;
        return;
    // Clamped to [0, 1].
    case KSPATCH_TARGET: target = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value; return;
    case KSPATCH_INCREMENT: increment = value; return;
    case KSPATCH_USE_DISTANCE: useDistance = n; return;
    default: ksNotify(KS_NFY_WARN, 0, "ksProp: Unknown Patchmap attribute %d\n", which); return;
    }
}

float ksPatchmap::getProp(int which)
{
    switch (which) {
    case KSPATCH_SCUD: return static_cast<float>(scud);
    case KSPATCH_ACTIVE: return static_cast<float>(active);
    case KSPATCH_TARGET: return target;
    case KSPATCH_INCREMENT: return increment;
    case KSPATCH_USE_DISTANCE: return static_cast<float>(useDistance);
    // Unknown properties warn and read back as KS_NO_VALUE.
    default: ksNotify(KS_NFY_WARN, 0, "ksGetProp: Unknown Patchmap property %d\n", which); return KS_NO_VALUE;
    }
}
