// Sound parameter variation: SPL, pitch bend and low-pass fade values that
// follow the motion of the entity carrying the sound, or drift at random.
#include "audclasses.h"

#include <cmath>
#include <cstdlib>

namespace {

// Indexed by variation slot (0 SPL, 1 pitch bend, 2 low-pass), the same order setVar's callers and
// both update loops use.
const int kTokens[3] = {TN_SND_SPL_FADE, TN_SND_PBEND_FADE, TN_SND_LOPASS_FADE};

// Not below 1 (or not a number) is 1, below 0 is 0.
float clampFade(float v)
{
    if (!(v < 1.0f))
        v = 1.0f;
    if (v < 0.0f)
        v = 0.0f;
    return v;
}

struct Needs {
    bool speedSq, vel, localVel, accelSq, accel, localAccel;
};

// ORs over all three slots, so a quantity several slots use is requested once; modes 0 and 64 need
// no motion data.
Needs needsOf(const audVariation *var)
{
    Needs n{};
    for (int i = 0; i < 3; i++) {
        const audVariation &v = var[i];
        n.speedSq |= v.mode == 4;
        n.vel |= v.mode == 8 && !v.local;
        n.localVel |= v.mode == 8 && v.local;
        n.accelSq |= v.mode == 16;
        n.accel |= v.mode == 32 && !v.local;
        n.localAccel |= v.mode == 32 && v.local;
    }
    return n;
}

// A value of 1 installs and 0 removes each needed calculation on the entity; the needs come from
// the current modes.
void request(void *ent, const Needs &n, float value)
{
    if (n.speedSq)
        ksProp(ent, KS_POS_PROP_SPEED_SQ, value);
    if (n.vel)
        ksProp(ent, KS_POS_PROP_VELOCITY, value);
    if (n.localVel)
        ksProp(ent, KS_POS_PROP_LOCAL_VELOCITY, value);
    if (n.accelSq)
        ksProp(ent, KS_POS_PROP_ACCEL_SQ, value);
    if (n.accel)
        ksProp(ent, KS_POS_PROP_ACCEL, value);
    if (n.localAccel)
        ksProp(ent, KS_POS_PROP_LOCAL_ACCEL, value);
}

// The entity of the first entity binding that holds the sound.
void *carrierOf(const audSound *s)
{
    // Without a module or a binding list there is no carrier, and install and remove then do
    // nothing.
    if (!gAudio || !gAudio->bindings)
        return nullptr;
    for (int i = 0; i < gAudio->bindings->getNum(); i++) {
        auto *b = static_cast<audBase *>((*gAudio->bindings)[i]);
        if (b->kind == audBase::KindEntity && b->holds(s))
            return b->entity;
    }
    return nullptr;
}
} // namespace

void audSound::setVar(int which, int mode, int local, int absolute, const float mn[3], const float mx[3],
                      float period, float amp)
{
    // Removal must see the old modes to clear what they asked of the entity before var is
    // overwritten; installing afterwards asks for what the new modes need.
    removeAllCalculations();
    audVariation &v = var[which];
    v.mode = mode;
    v.local = local;
    v.absolute = absolute;
    for (int i = 0; i < 3; i++) {
        v.minimum[i] = mn[i];
        v.maximum[i] = mx[i];
    }
    v.period = period;
    v.amplitude = amp;
    // These modes compare against squared magnitudes, so the first bound is squared: minimum 2 and
    // maximum 10 become 4 and 100.
    if (mode == 4 || mode == 16) {
        v.minimum[0] *= v.minimum[0];
        v.maximum[0] *= v.maximum[0];
    }
    updateSoundParams();
    installAllCalculations();
}

void audSound::setSPLVar(int mode, int local, int absolute, const float mn[3], const float mx[3], float period,
                         float amp)
{
    setVar(0, mode, local, absolute, mn, mx, period, amp);
}

void audSound::setPBENDVar(int mode, int local, int absolute, const float mn[3], const float mx[3], float period,
                           float amp)
{
    setVar(1, mode, local, absolute, mn, mx, period, amp);
}

void audSound::setLOPASSVar(int mode, int local, int absolute, const float mn[3], const float mx[3], float period,
                            float amp)
{
    setVar(2, mode, local, absolute, mn, mx, period, amp);
}

void audSound::updateSoundParams()
{
    for (audVariation &v : var)
        for (int i = 0; i < 3; i++) {
            // scale is the reciprocal of the range, so (x - min) * scale maps min to 0 and max to
            // 1, e.g. 4..100 gives 1/96; a zero range gives scale 0, which marks the axis unused.
            const double d = static_cast<double>(v.maximum[i]) - v.minimum[i];
            v.scale[i] = std::fabs(d) > 0.0 ? static_cast<float>(1.0 / d) : 0.0f;
        }
}

void audSound::installCalculations(void *ent)
{
    if (ent)
        request(ent, needsOf(var), 1.0f);
}

void audSound::removeCalculations(void *ent)
{
    if (ent)
        request(ent, needsOf(var), 0.0f);
}

void audSound::installAllCalculations()
{
    installCalculations(carrierOf(this));
}

void audSound::removeAllCalculations()
{
    removeCalculations(carrierOf(this));
}

bool audVariationFade(const audVariation &v, const audCalcs &c, float *fade)
{
    float value;
    if (v.mode == 4 || v.mode == 16) {
        const float q = v.mode == 4 ? c.speedSq : c.accelSq;
        // With scale 0 the fade is held at 1; otherwise a speed squared of 52 with the bounds
        // 4..100 gives (52 - 4) / 96 = 0.5.
        value = v.scale[0] == 0.0f ? 1.0f : v.scale[0] * (q - v.minimum[0]);
    } else if (v.mode == 8 || v.mode == 32) {
        const float *src = v.mode == 8 ? (v.local ? c.localVel : c.vel) : (v.local ? c.localAccel : c.accel);
        float sum = 0.0f;
        int axes = 0;
        for (int i = 0; i < 3; i++) {
            // With absolute set, each axis is compared by its magnitude, so motion either way
            // along it counts alike.
            const float x = v.absolute ? std::fabs(src[i]) : src[i];
            sum += v.scale[i] * (x - v.minimum[i]);
            axes += v.scale[i] != 0.0f;
        }
        // The sum is averaged over the axes with a nonzero scale: x at 5 of 0..10 with y and z
        // unused gives 0.5; no usable axis gives 0.
        value = axes ? sum / static_cast<float>(axes) : 0.0f;
    } else {
        // Mode 0 and random mode 64 are not motion-driven, so the fade is left unchanged.
        return false;
    }
    *fade = clampFade(value);
    return true;
}

void audSound::updatePositionParameters(ksPosition *pos, void *ent, double)
{
    // The position is passed on before the early return, so a sound without variations still
    // follows its entity.
    soundPos(pos);
    if (!snd() || (var[0].mode == 0 && var[1].mode == 0 && var[2].mode == 0))
        return;
    const Needs n = needsOf(var);
    audCalcs c{};
    if (n.speedSq)
        c.speedSq = ksGetPosCalc(ent, KS_POS_CALC_SPEED_SQ);
    if (n.vel)
        ksGetPosCalcVec(ent, KS_POS_CALC_VELOCITY, c.vel);
    if (n.localVel)
        ksGetPosCalcVec(ent, KS_POS_CALC_LOCAL_VELOCITY, c.localVel);
    if (n.accelSq)
        c.accelSq = ksGetPosCalc(ent, KS_POS_CALC_ACCEL_SQ);
    if (n.accel)
        ksGetPosCalcVec(ent, KS_POS_CALC_ACCEL, c.accel);
    if (n.localAccel)
        ksGetPosCalcVec(ent, KS_POS_CALC_LOCAL_ACCEL, c.localAccel);
    for (int b = 0; b < 3; b++) {
        float fade;
        if (audVariationFade(var[b], c, &fade))
            tnProp(snd(), kTokens[b], fade);
    }
}

void audSound::updateStationaryParameters(double t)
{
    if (!snd())
        return;
    for (int b = 0; b < 3; b++) {
        audVariation &v = var[b];
        // Only random mode drifts, and only once run time reaches the slot's nextChange.
        if (v.mode != 64 || v.nextChange > t)
            continue;
        // The next change falls a uniform random time in [0, 2 * period) from now, a mean of one
        // period.
        v.nextChange = static_cast<float>(t + drand48() * v.period * 2.0);
        // The step is uniform in (-amplitude, amplitude]; added to the current fade and clamped,
        // the value wanders within 0..1.
        const double step = (0.5 - drand48()) * v.amplitude * 2.0;
        const float value = clampFade(static_cast<float>(tnGetProp(snd(), kTokens[b]) + step));
        tnProp(snd(), kTokens[b], value);
        // Only pitch bend and low-pass changes are logged; an SPL change is not.
        if (b == 1)
            ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Pbend fadeval= %f", static_cast<double>(value));
        else if (b == 2)
            ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Lopass fadeval= %f", static_cast<double>(value));
    }
}
