// Emitters and emitter imaging: level, pitch bend, low-pass cut-off and
// ear-relative position for the channel being imaged, handed to it with a
// priority key. An emitter sounds five seconds of tail after it stops, its
// sound still on its way. The ear state belongs to the process that images.
#include "tnimage.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Keeps the list of emitters and steps each one through time: a trigger starts it with an end time
// taken from its wave, and a release or the passing of that end starts a five-second tail, after
// which it turns off and drops its trigger node. Imaging combines an emitter's last updated
// position and velocity with the shared ear state (position, rotation matrix, velocity, speed of
// sound, level window and switches set by the _tn ear calls). From these it computes level, pitch
// bend, cut-off, ear-relative position and a priority key, and tnImgEmit passes them to the ear's
// channel. Imaging reads lastXyz and lastTime, which only updateEmit sets, so a move made with
// tnEmitXYZ is heard after the next update.
s_tnList *emits;

// ------------------------------------------------------------ ear state
struct Ear {
    // Each switch is tested only for nonzero; each one turns on one step of _tnImageEmitSteps.
    int absorption = 0, attenuation = 0, delay = 0, doppler = 0, priority = 0, wcmap = 0;
    // Speed of sound, used both in the delay intersection and in the doppler ratio.
    float c = 330.0f;
    float xyz[3] = {0, 0, 0};
    float hpr[3] = {0, 0, 0};
    // Rotation only, rebuilt from hpr by _tnEarXYZHPR; it turns the ear-to-emitter vector into ear
    // coordinates.
    tnMat mat = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float vel[3] = {0, 0, 0};
    // splRange is kept as splMax - splMin by _tnSplMinMax; levels in that window map linearly onto
    // 0..1.
    float splMin = 50.0f, splMax = 140.0f, splRange = 90.0f;
    // The channel being imaged and its engine; with no channel nothing is imaged, and only
    // emitters whose playing wave maps to eng are imaged.
    void *chan = nullptr;
    void *eng = nullptr;
};
Ear ear;

// Returns null for a null pointer or an object of another class, so callers can test one pointer.
s_tnEmit *em(void *o)
{
    return (o && tnGetType(o) == TN_CLASS_EMIT) ? static_cast<s_tnEmit *>(o) : nullptr;
}

float len3(const float v[3])
{
    return _tnGetSqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The absorption cut-off: piecewise linear in r through these points.
float absorptionCutoff(float r)
{
    // Worked case: r = 1.0 lies between 0.6 and 2.0, giving 3000 + 0.4 * 3000 / 1.4 ≈ 3857. NaN or
    // anything at or below 0.0008 gives 100, and above 7 gives 22050.
    static const float pts[5][2] = {{0.0008f, 100.0f}, {0.6f, 3000.0f}, {2.0f, 6000.0f}, {4.0f, 10000.0f},
                                    {7.0f, 22050.0f}};
    if (!(r > pts[0][0]))
        return pts[0][1];
    for (int i = 1; i < 5; i++)
        if (r <= pts[i][0])
            return pts[i - 1][1] + (r - pts[i - 1][0]) * (pts[i][1] - pts[i - 1][1]) / (pts[i][0] - pts[i - 1][0]);
    return pts[4][1];
}

int clampKey(float v)
{
    // NaN fails both comparisons and maps to INT_MIN; out-of-range values clamp, since converting
    // them to int directly would be undefined.
    if (!(v > static_cast<float>(INT_MIN)))
        return INT_MIN;
    if (!(v < static_cast<float>(INT_MAX)))
        return INT_MAX;
    return static_cast<int>(v);
}

bool finite3(const float v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

void updateEmit(s_tnEmit *e, double t)
{
    // Time must strictly advance; a repeated, earlier or NaN time leaves the emitter untouched.
    if (!(t > e->lastTime))
        return;
    // TRIGGERED lasts exactly one update: it is set when a trigger is taken and cleared on the
    // next advancing update.
    e->flags &= ~TN_EF_TRIGGERED;
    if (e->flags & TN_EF_TRIGGER) {
        e->flags &= ~TN_EF_TRIGGER;
        _tnResetSndVol(e->vol);
        e->flags |= TN_EF_ACTIVE | TN_EF_ON | TN_EF_TRIGGERED;
        // -1 marks a fresh start so the velocity below is zeroed instead of derived from a stale
        // position.
        e->lastTime = -1.0;
        e->playWave = e->wave;
        // With no wave the emitter ends at once; prop 4 equal to 1 means it never ends. Otherwise,
        // with props 1 and 5 at 88200 and 44100, it ends at t + 2.
        if (!e->wave)
            e->endTime = t;
        else if (tnGetProp(e->wave, 4) == 1.0f)
            e->endTime = DBL_MAX;
        else
            e->endTime = t + static_cast<double>(tnGetProp(e->wave, 1)) / static_cast<double>(tnGetProp(e->wave, 5));
        e->relTime = DBL_MAX;
        e->waveIdx = e->wave ? _tnTruncInt(tnGetProp(e->wave, 8)) : 0;
    }
    if (e->flags & TN_EF_ACTIVE) {
        // velMode 1 derives velocity from movement, e.g. x going from 1 to 3 over 0.5 s gives 4;
        // velMode 0 keeps the value given to tnEmitVel.
        if (e->velMode == 1) {
            if (e->lastTime == -1.0) {
                memset(e->vel, 0, sizeof e->vel);
            } else {
                const float k = static_cast<float>(1.0 / (t - e->lastTime));
                for (int i = 0; i < 3; i++)
                    e->vel[i] = (e->xyz[i] - e->lastXyz[i]) * k;
            }
        }
        memcpy(e->lastXyz, e->xyz, sizeof e->xyz);
        _tnUpdSndVol(e->vol, e->xyz, t);
    }
    // Release or end clears ACTIVE but leaves ON, starting the tail; during it tnImgEmit still
    // images the emitter when delay is on.
    if (e->endTime < t || (e->flags & TN_EF_RELEASE)) {
        e->flags &= ~(TN_EF_RELEASE | TN_EF_ACTIVE);
        e->endTime = DBL_MAX;
        e->relTime = t + 5.0;
    }
    // After the tail the emitter is off, and its trigger node loses this emitter's count.
    if (e->relTime <= t) {
        e->relTime = DBL_MAX;
        e->flags &= ~TN_EF_ON;
        _tnSetTrigNode(e, nullptr);
    }
    e->lastTime = t;
}

void setDefaults(s_tnEmit *e)
{
    // Enabled but not on: nothing sounds until a trigger. DBL_MAX times mean no end or tail is
    // scheduled.
    e->flags = TN_EF_ENABLED;
    e->velMode = 1;
    e->spl = 80.0f;
    e->pbend = 1.0f;
    e->lopass = 22050.0f;
    e->endTime = DBL_MAX;
    e->relTime = DBL_MAX;
    e->lastTime = -1.0;
}

// ------------------------------------------------------------ members

void propMember(void *o, int token, float value)
{
    s_tnEmit *e = em(o);
    tnImgGuard lock;
    // The truncated value serves only the integer tokens, so 0.9 becomes 0 there.
    const int v = _tnTruncInt(value);
    // Tokens: 1 level (at least 0), 2 pitch bend (0.1..10), 3 cut-off (0..22050), 5 velMode and
    // 100 attenModel (0 or 1). Out-of-range values and other tokens are ignored.
    switch (token) {
    case 1:
        if (value >= 0.0f && value != e->spl)
            e->spl = value;
        break;
    case 2:
        if (value >= 0.1f && value <= 10.0f && value != e->pbend)
            e->pbend = value;
        break;
    case 3:
        if (value >= 0.0f && value <= 22050.0f && value != e->lopass)
            e->lopass = value;
        break;
    case 5:
        if (v == 0 || v == 1)
            e->velMode = v;
        break;
    case 100:
        if (v == 0 || v == 1)
            e->attenModel = v;
        break;
    default: break;
    }
}

float getPropMember(void *o, int token)
{
    const s_tnEmit *e = em(o);
    switch (token) {
    case 1: return e->spl;
    case 2: return e->pbend;
    case 3: return e->lopass;
    // Token 4 is read-only and exposes the raw flag bits.
    case 4: return static_cast<float>(e->flags);
    case 5: return static_cast<float>(e->velMode);
    case 100: return static_cast<float>(e->attenModel);
    default: return -1.0f;
    }
}

void copyMember(void *dst, void *src)
{
    auto *d = static_cast<s_tnEmit *>(dst);
    const auto *s = static_cast<const s_tnEmit *>(src);
    // Copying onto itself is skipped before any field is touched.
    if (d == s)
        return;
    _tnCopyCommonData(d, s);
    // The bulk copy below overwrites these with the source's, so the destination's own volume and
    // trigger node are kept aside and restored.
    s_tnSndVol *vol = d->vol;
    s_tnNode *trig = d->trigNode;
    _tnCopyPastCommon(d, s, sizeof(s_tnEmit));
    d->vol = vol;
    // The trigger node through the count, so the graph's counts stay true.
    d->trigNode = trig;
    // Moves one count from the destination's old node to the source's node.
    _tnSetTrigNode(d, s->trigNode);
    _tnCommonAppendUpds(d);
}

void printMember(const char *in, void *o)
{
    const s_tnEmit *e = em(o);
    printf("\n%sEmitter : %s\n", in, e->common.name);
    printf("%sSPL           : %5.1f\n", in, e->spl);
    printf("%sPitch Bend    : %5.2f\n", in, e->pbend);
    printf("%sLopass Cutoff : %7.1f\n", in, e->lopass);
    fflush(stdout);
}

void delMember(void *o)
{
    s_tnEmit *e = em(o);
    // An emitter not in the list is a buffer copy. Only copies are freed here, and their volume
    // comes from _tnCalloc in newBCMember, so it goes back through _tnFree.
    if (_tnRemove(emits, e) < 0) {
        if (_tnIsCopy(e)) {
            if (e->vol)
                _tnFree(e->vol);
            _tnFreeObject(e);
        }
        return;
    }
    // Clearing the trigger node lowers that node's count before the emitter disappears.
    _tnSetTrigNode(e, nullptr);
    // No emitter node may keep a pointer to it.
    for (int i = 0; i < tnGetNumEnode(); i++)
        tnRemoveEnodeEmit(tnGetEnode(i), e);
    _tnDelSndVol(e->vol);
    _tnFreeObject(e);
}

void *newBCMember(void *app, s_tnBuffer *attach)
{
    auto *c = static_cast<s_tnEmit *>(_tnCalloc(sizeof(s_tnEmit)));
    if (!c)
        return nullptr;
    const auto *a = static_cast<const s_tnEmit *>(app);
    // Takes all of the application emitter's data past the common header; the vol pointer it
    // brings is replaced on the next line.
    _tnCopyPastCommon(c, a, sizeof(s_tnEmit));
    // A volume of its own, outside the application's list of volumes.
    c->vol = static_cast<s_tnSndVol *>(_tnCalloc(sizeof(s_tnSndVol)));
    _tnInitBCCommonData(c, app, attach);
    return c;
}

int initEmit()
{
    // The list is made once and kept; the ear is reset on every call. -1 only when the list cannot
    // be made.
    if (!emits && !(emits = _tnNewList(8)))
        return -1;
    ear = Ear();
    return 0;
}

void updateAll(double t)
{
    // tnUpdateEmits takes the imaging lock around the whole pass.
    tnUpdateEmits(t);
}

int numEmit() { return tnGetNumEmit(); }
void *getEmit(int i) { return tnGetEmit(i); }
} // namespace

// ------------------------------------------------------------- ear state

void _tnAbsorption(int on) { ear.absorption = on; }
// Each of these setters stores its value unchecked; imaging reads them on its next call.
void _tnAttenuation(int on) { ear.attenuation = on; }
void _tnDelay(int on) { ear.delay = on; }
void _tnDoppler(int on) { ear.doppler = on; }
void _tnPriority(int on) { ear.priority = on; }
void _tnWcMap(int on) { ear.wcmap = on; }
void _tnSpeedOfSound(float c) { ear.c = c; }

void _tnEarXYZHPR(const float xyz[3], const float hpr[3])
{
    memcpy(ear.xyz, xyz, sizeof ear.xyz);
    memcpy(ear.hpr, hpr, sizeof ear.hpr);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    // Built with zero translation and scale 1, so the matrix only rotates; ear.xyz is subtracted
    // separately during imaging.
    _tnVec2Mat(ear.mat, zero, hpr, 1.0f);
}

void _tnEarVel(const float v[3])
{
    memcpy(ear.vel, v, sizeof ear.vel);
}

void _tnSplMinMax(float mn, float mx)
{
    ear.splMin = mn;
    ear.splMax = mx;
    // A zero or negative range is allowed; imaging then gives level 1 to anything at or above
    // splMin.
    ear.splRange = mx - mn;
}

void _tnEarChan(void *chan)
{
    ear.chan = chan;
    // The engine is looked up once here, so imaging can compare each wave's mapping against it.
    ear.eng = chan ? tnGetChanEng(chan) : nullptr;
}

// ------------------------------------------------------------- interface

void *tnNewEmit(void)
{
    tnNotify(TN_DEBUG, 0, "TN: New emitter.");
    tnImgGuard lock;
    auto *e = static_cast<s_tnEmit *>(_tnCalloc(sizeof(s_tnEmit)));
    if (!e)
        return nullptr;
    _tnInitUpdCommonData(e, TN_CLASS_EMIT, "", _tnAppBuffer());
    setDefaults(e);
    e->vol = _tnNewSndVol();
    // If the volume or the list entry fails, both are undone and null is returned.
    if (!e->vol || _tnAdd(emits, e) < 0) {
        _tnDelSndVol(e->vol);
        _tnDiscardNew(e);
        return nullptr;
    }
    return e;
}

void *tnFindEmit(const char *name) { return _tnFindCommon(emits, name); }
void *tnGetEmit(int i) { return _tnGet(emits, i); }
int tnGetNumEmit(void) { return _tnGetNum(emits); }

// Only the next trigger takes the new wave, since updateEmit copies wave to playWave there.
void tnEmitWav(void *emit, void *wave)
{
    if (s_tnEmit *e = em(emit)) {
        tnImgGuard lock;
        e->wave = wave;
    }
}

void *tnGetEmitWav(void *emit)
{
    const s_tnEmit *e = em(emit);
    return e ? e->wave : nullptr;
}

void tnEmitIState(void *emit, void *istate)
{
    s_tnEmit *e = em(emit);
    // A null istate clears it; an object of another class is ignored.
    if (!e || (istate && tnGetType(istate) != TN_CLASS_ISTATE))
        return;
    tnImgGuard lock;
    e->istate = static_cast<s_tnIState *>(istate);
}

void *tnGetEmitIState(void *emit)
{
    const s_tnEmit *e = em(emit);
    return e ? e->istate : nullptr;
}

void tnEmitXYZ(void *emit, const float xyz[3])
{
    // Stored without the lock; updateEmit copies it into lastXyz, which imaging uses.
    if (s_tnEmit *e = em(emit); e && xyz)
        memcpy(e->xyz, xyz, sizeof e->xyz);
}

void tnGetEmitXYZ(void *emit, float xyz[3])
{
    if (const s_tnEmit *e = em(emit); e && xyz)
        memcpy(xyz, e->xyz, sizeof e->xyz);
}

void tnEmitVel(void *emit, const float velocity[3])
{
    s_tnEmit *e = em(emit);
    if (!e || !velocity)
        return;
    tnImgGuard lock;
    // Switching velMode to 0 stops updates from overwriting this velocity with one derived from
    // movement.
    e->velMode = 0;
    memcpy(e->vel, velocity, sizeof e->vel);
}

void tnGetEmitVel(void *emit, float velocity[3])
{
    if (const s_tnEmit *e = em(emit); e && velocity)
        memcpy(velocity, e->vel, sizeof e->vel);
}

void tnTrigEmit(void *emit)
{
    if (s_tnEmit *e = em(emit)) {
        tnImgGuard lock;
        // A trigger cancels a pending release. A release given after the trigger but before the
        // update still ends it in that same update, going straight into the tail.
        e->flags = (e->flags | TN_EF_TRIGGER) & ~TN_EF_RELEASE;
    }
}

void tnRelEmit(void *emit)
{
    if (s_tnEmit *e = em(emit)) {
        tnImgGuard lock;
        e->flags |= TN_EF_RELEASE;
    }
}

void tnEnableEmit(void *emit)
{
    if (s_tnEmit *e = em(emit)) {
        tnImgGuard lock;
        // Only imaging tests ENABLED; updates still run for a disabled emitter.
        e->flags |= TN_EF_ENABLED;
    }
}

void tnDisableEmit(void *emit)
{
    if (s_tnEmit *e = em(emit)) {
        tnImgGuard lock;
        e->flags &= ~TN_EF_ENABLED;
    }
}

void _tnSetTrigNode(void *emit, void *node)
{
    s_tnEmit *e = em(emit);
    // Setting the same node, or an object that is not a node, does nothing.
    if (!e || node == e->trigNode || (node && !_tnIsNode(node)))
        return;
    tnImgGuard lock;
    // Moves one count from the old node to the new one, so each node counts the emitters pointing
    // at it.
    if (e->trigNode)
        _tnChgEmitOnCnt(e->trigNode, -1);
    e->trigNode = static_cast<s_tnNode *>(node);
    if (e->trigNode)
        _tnChgEmitOnCnt(e->trigNode, 1);
}

void _tnRemoveTrigNode(void *node)
{
    tnImgGuard lock;
    // Every emitter pointing at the node is cleared, each taking one count with it.
    for (int i = 0; i < _tnGetNum(emits); i++) {
        auto *e = static_cast<s_tnEmit *>(emits->items[i]);
        if (e->trigNode != node)
            continue;
        // The node's share of its emitters leaves its ancestors with it.
        _tnChgEmitOnCnt(node, -1);
        e->trigNode = nullptr;
        tnNotify(TN_DEBUG, 0, "TN: Removed emitter trigger node.");
    }
}

void tnUpdateEmits(double time)
{
    tnImgGuard lock;
    for (int i = 0; i < _tnGetNum(emits); i++)
        updateEmit(static_cast<s_tnEmit *>(emits->items[i]), time);
}

int _tnImageEmitSteps(s_tnEmit *e, tnEmitImage *out)
{
    float v[3];
    float d;
    if (ear.delay) {
        // With delay on, the emitter's sound volume is intersected with the ear at speed c to give
        // distance d and vector v; with no intersection nothing is imaged.
        if (!_tnISectSndVol(e->vol, ear.xyz, e->lastTime, ear.c, &d, v))
            return 0;
    } else {
        for (int i = 0; i < 3; i++)
            v[i] = ear.xyz[i] - e->lastXyz[i];
        d = len3(v);
    }
    float cutoff = e->lopass;
    float l = e->spl;
    // The check on d avoids dividing by zero. Worked case: l = 80 and d = 100 give r = 50 * 100 /
    // 328.084 ≈ 15.2, so the cut-off stays 22050 unless lopass is lower, and l drops by 0.08.
    if (ear.absorption && d >= 1e-6f) {
        const float r = (l - 30.0f) * 100.0f / (d * 3.28084f);
        const float a = absorptionCutoff(r);
        if (a < cutoff)
            cutoff = a;
        l -= 0.0008f * d;
    }
    if (ear.attenuation) {
        // Model 1 scales by ((1000 - d) / 1000)^2: at d = 500 a level of 80 becomes 20, and at
        // 1000 or beyond it becomes 0. Otherwise d = 10 takes off 20, and distances under 1 take
        // off nothing.
        if (e->attenModel == 1) {
            const float x = 1000.0f - d;
            l = x > 0.0f ? l * x * x / 1000000.0f : 0.0f;
        } else {
            l -= 20.0f * log10f(d > 1.0f ? d : 1.0f);
        }
    }
    // Written before the test, so spl is filled even when the emitter is too quiet to image.
    out->spl = l;
    if (l < ear.splMin)
        return 0;
    // With the default window of 50..140, a level of 95 gives 0.5; anything above 140 gives 1.
    if (l > ear.splMax || ear.splRange <= 0.0f)
        out->level = 1.0f;
    else
        out->level = (l - ear.splMin) / ear.splRange;
    float bend = e->pbend;
    if (ear.doppler && d > 0.0f) {
        float toEar[3], fromEmit[3];
        for (int i = 0; i < 3; i++) {
            // cu is the speed of sound along the unit direction from emitter to ear. Worked case:
            // c = 330 and an emitter moving at 30 along it with a still ear give 330 / 300, so
            // bend grows by 1.1.
            const float cu = ear.c * v[i] / d;
            toEar[i] = cu - ear.vel[i];
            fromEmit[i] = cu - e->vel[i];
        }
        const float den = len3(fromEmit);
        if (den != 0.0f)
            bend *= len3(toEar) / den;
        // Near the speed of sound the factor has no bound.
        bend = bend < 0.1f ? 0.1f : (bend > 10.0f ? 10.0f : bend);
    }
    out->pbend = bend;
    out->cutoff = cutoff;
    if (d != 0.0f) {
        // The vector is negated to point from ear to emitter before rotation. With wcmap on, it is
        // divided by its largest component but never by less than 10: (5,0,0) becomes (0.5,0,0)
        // and (40,0,0) becomes (1,0,0).
        const float w[4] = {-v[0], -v[1], -v[2], 1.0f};
        float r[4];
        _tnXformVec4(r, w, ear.mat);
        if (ear.wcmap) {
            float m = 10.0f;
            for (int i = 0; i < 3; i++)
                m = fabsf(r[i]) > m ? fabsf(r[i]) : m;
            for (int i = 0; i < 3; i++)
                r[i] /= m;
        }
        memcpy(out->pos, r, sizeof out->pos);
    } else {
        // At zero distance there is no direction to rotate, so v is copied as it stands.
        memcpy(out->pos, v, sizeof out->pos);
    }
    // Priority mode lifts every key by 1000.
    out->key = clampKey(ear.priority ? l + 1000.0f : l);
    if (!std::isfinite(out->level) || !std::isfinite(out->pbend) || !std::isfinite(out->cutoff) ||
        !finite3(out->pos)) {
        // warnedBad limits the warning to once per emitter; the output is refused each time.
        if (!e->warnedBad) {
            e->warnedBad = 1;
            tnNotify(TN_WARN, 0, "TN: Emitter <%s> gives no output: its position or imaging is not a number.",
                     e->common.name);
        }
        return 0;
    }
    return 1;
}

void tnImgEmit(void *emit)
{
    s_tnEmit *e = em(emit);
    if (!e)
        return;
    // The start tick is taken before the checks, but pass steps are recorded only for emitters
    // that reach imaging.
    const uint64_t t0 = _tnPassTick();
    if (!(e->flags & TN_EF_ENABLED) || !ear.chan)
        return;
    if (!e->playWave || tnGetMapWavToSE(e->playWave) != ear.eng)
        return;
    if (!(e->flags & TN_EF_ON))
        return;
    // The istate is applied for any emitter that is on and on this engine, before the active
    // check, so a tail imaged without delay still applies it.
    if (e->istate)
        tnApplyIState(e->istate);
    // Without delay, the tail after release or end is not imaged.
    if (!(e->flags & TN_EF_ACTIVE) && !ear.delay)
        return;
    tnEmitImage img;
    const int ok = _tnImageEmitSteps(e, &img);
    const uint64_t t1 = _tnPassTick();
    _tnPassStep(TN_PS_IMGDELAY, t0, t1);
    uint64_t t2 = t1;
    if (ok) {
        // The last argument is 1 only on the update that took the trigger.
        _tnAddChanEmitOut(ear.chan, e, img.key, e->waveIdx, img.level, img.pbend, img.cutoff, img.pos,
                          (e->flags & TN_EF_TRIGGERED) ? 1 : 0);
        t2 = _tnPassTick();
        _tnPassStep(TN_PS_ADDOUT, t1, t2);
    }
    _tnPassStep(TN_PS_IMGEMIT, t0, t2);
}

void _tnRegisterEmit(void)
{
    // Buffer copies take the common update path; there is no emitter-specific applyUpd.
    tnClassDef def = {};
    def.code = TN_CLASS_EMIT;
    def.stem = "Emit";
    def.prop = propMember;
    def.getProp = getPropMember;
    def.copy = copyMember;
    def.print = printMember;
    def.del = delMember;
    def.newBC = newBCMember;
    def.applyKind = TN_APPLY_COMMON;
    def.init = initEmit;
    def.update = updateAll;
    def.getNum = numEmit;
    def.get = getEmit;
    _tnRegisterClass(def);
}
