// Rounds and their pools. A round integrates its own path each frame and
// carries its isector, tracer and model copy along; the pools hand out
// their members in rotation and take them back.
#include "ammo.h"

#include "airplane.h"
#include "services.h"

#include "ksbase.h"
#include "ksentities.h"
#include "ksfx.h"
#include "kskernel.h"
#include "prmath.h"
#include "scene.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// One scratch position for every round: placing an isector, a model or a
// tracer goes through it, so a flight step allocates nothing.
ksPosition *gAmmoScratch = nullptr;

// The main scene, looked up when pools and rounds are made, never while
// they fly.
ksScene *gAmmoScene = nullptr;

ksScene *findMainScene()
{
    gAmmoScene = ksFindScene("MainScene");
    return gAmmoScene;
}

ksScene *mainScene()
{
    return gAmmoScene;
}

// The attacker of every Fire and Detonation the rounds send: the player's
// aircraft's model.
ksObject *playerModel()
{
    return gUserPlane ? gUserPlane->model : nullptr;
}

// The pools' search: from the slot after the cursor, wrapping, the first
// slot `isFree` accepts; -1 after one full circle.
template <typename IsFree> int nextFree(int count, int &cursor, IsFree isFree)
{
    if (count <= 0)
        return -1;
    int i = cursor + 1;
    for (int n = 0; n < count; n++, i++) {
        if (i >= count)
            i = 0;
        if (isFree(i)) {
            cursor = i;
            return i;
        }
    }
    return -1;
}

int clampCount(int count)
{
    return count < 0 ? 0 : (count > KS_AMMO_POOL_MAX ? KS_AMMO_POOL_MAX : count);
}

// A bank's slot object carries its index (user data) and a name that
// tells the banks apart: "isect3(0x...)".
void tagSlot(void *obj, const char *kind, int i, const void *bank)
{
    char name[64];
    ksUserData(obj, reinterpret_cast<void *>(static_cast<intptr_t>(i)));
    snprintf(name, sizeof name, "%s%d(0x%lx)", kind, i,
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bank)));
    ksName(obj, name);
}

} // namespace

// ------------------------------------------------------------ ksBallistAmmo

ksBallistAmmo::ksBallistAmmo(_ksDISType type, float rng, float accel, ksIsectBank *isects, ksTracerBank *tracers,
                             ksObject *src)
    : state(0), munitionType(type), fireEvent(0), fwdAccel(accel), model(nullptr), tracerBank(tracers),
      tracer(nullptr), isectBank(isects), isect(nullptr), launchPos{0, 0, 0}, pos{0, 0, 0}, hpr{0, 0, 0},
      vel{0, 0, 0}, probeLength(-1.0f), range(rng), rangeSq(rng * rng), callback(nullptr), callbackData(nullptr)
{
    if (!gAmmoScratch)
        gAmmoScratch = ksNewPos();
    findMainScene();
    if (src && gGame) {
        ksScene *scene = findMainScene();
        model = gGame->copyObj(src, scene, 1, 1.0f);
        if (model) {
            ksRemSceneObj(scene, model);
            ksObjClass(model, 0);
        }
    }
}

ksBallistAmmo::~ksBallistAmmo()
{
    if (model)
        ksDelete(model);
}

void ksBallistAmmo::getHPR(const float v[3], float out[3])
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len < 0.00001f) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    const float u[3] = {v[0] / len, v[1] / len, v[2] / len};
    const float h = -pfArcTan2(u[0], u[1]);
    // Turned back by the heading, u lies in the y-z plane, and its y is
    // the horizontal length: no need to turn it.
    const float y = std::sqrt(u[0] * u[0] + u[1] * u[1]);
    out[0] = h;
    out[1] = pfArcTan2(u[2], y);
    out[2] = 0.0f;
}

ksAmmoState ksBallistAmmo::fire(int withTracer, float position[3], float velocity[3], ksAmmoCallback cb, void *data,
                                int sendDIS)
{
    isect = isectBank ? isectBank->getIsector() : nullptr;
    if (!isect)
        return 0;
    for (int i = 0; i < 3; i++) {
        launchPos[i] = pos[i] = position[i];
        vel[i] = velocity[i];
    }
    callback = cb;
    callbackData = data;
    tracer = nullptr;
    if (withTracer) {
        tracer = tracerBank ? tracerBank->getTracer() : nullptr;
        if (!tracer) {
            isectBank->freeIsector(isect);
            isect = nullptr;
            return 0;
        }
    }
    probeLength = -1.0f;
    if (sendDIS) {
        double p[3] = {pos[0], pos[1], pos[2]}, v[3] = {vel[0], vel[1], vel[2]};
        fireEvent = ksDISFireMunition(playerModel(), nullptr, model, munitionType, p, v, 0, 0, 1, 1, range);
    }
    ksProp(isect, KSIS_LOS_RANGE, 30.0f);
    getHPR(vel, hpr);
    ksPosVec(gAmmoScratch, pos[0], pos[1], pos[2], hpr[0], hpr[1], hpr[2]);
    ksPos(isect, gAmmoScratch);
    ksUpdate(isect);
    if (model) {
        ksAddSceneObj(mainScene(), model);
        ksPos(model, gAmmoScratch);
    }
    if (tracer)
        ksPos(tracer, gAmmoScratch);
    state = 1;
    return callback ? callback(this, isect, callbackData) : 1;
}

ksAmmoState ksBallistAmmo::fireNoIsect(int withTracer, float position[3], float velocity[3], ksAmmoCallback cb,
                                       void *data, int sendDIS)
{
    tracer = nullptr;
    if (withTracer) {
        tracer = tracerBank ? tracerBank->getTracer() : nullptr;
        if (!tracer)
            return 0;
    }
    isect = nullptr;
    for (int i = 0; i < 3; i++) {
        launchPos[i] = pos[i] = position[i];
        vel[i] = velocity[i];
    }
    callback = cb;
    callbackData = data;
    probeLength = -1.0f;
    if (sendDIS) {
        double p[3] = {pos[0], pos[1], pos[2]}, v[3] = {vel[0], vel[1], vel[2]};
        fireEvent = ksDISFireMunition(playerModel(), nullptr, model, munitionType, p, v, 0, 0, 1, 1, range);
    }
    getHPR(vel, hpr);
    ksPosVec(gAmmoScratch, pos[0], pos[1], pos[2], hpr[0], hpr[1], hpr[2]);
    if (model) {
        ksAddSceneObj(mainScene(), model);
        ksPos(model, gAmmoScratch);
    }
    if (tracer)
        ksPos(tracer, gAmmoScratch);
    state = 1;
    return callback ? callback(this, nullptr, callbackData) : 1;
}

namespace {

// One integration step from the orientation matrix `m` (the round's
// heading and pitch of the last step). The position step is
// v·dt + 0.5·a·dt, one factor dt in the second term, not dt²: over a
// flight it adds a constant a/2 to the velocity, the same at every frame
// rate, and the game's gun ranges, bomb drops and flak bursts are tuned
// to it. Answers the squared distance from the launch point.
double step(ksBallistAmmo &r, const float m[16], double dt)
{
    const float body[3] = {0.0f, r.fwdAccel, 0.0f};
    float a[3];
    _ksXformVec3(a, body, m);
    double acc[3] = {a[0], a[1], a[2] - 9.8};
    double d2 = 0.0;
    for (int i = 0; i < 3; i++) {
        const double v = r.vel[i] + acc[i] * dt;
        const double p = r.pos[i] + v * dt + 0.5 * acc[i] * dt;
        r.vel[i] = static_cast<float>(v);
        r.pos[i] = static_cast<float>(p);
        const double d = r.pos[i] - r.launchPos[i];
        d2 += d * d;
    }
    return d2;
}

} // namespace

ksAmmoState ksBallistAmmo::update(double dt)
{
    float m[16];
    ksGetPos(isect, gAmmoScratch);
    ksGetPosMat(gAmmoScratch, m);
    const float before[3] = {pos[0], pos[1], pos[2]};
    const double d2 = step(*this, m, dt);
    if (d2 > rangeSq || pos[2] < 0.0f)
        return 0;
    getHPR(vel, hpr);
    if (probeLength < 0.0f) {
        const float d[3] = {pos[0] - before[0], pos[1] - before[1], pos[2] - before[2]};
        probeLength = 5.0f * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    ksProp(isect, KSIS_LOS_RANGE, probeLength);
    ksPosVec(gAmmoScratch, pos[0], pos[1], pos[2], hpr[0], hpr[1], hpr[2]);
    ksPos(isect, gAmmoScratch);
    ksUpdate(isect);
    if (model)
        ksPos(model, gAmmoScratch);
    if (tracer)
        ksPos(tracer, gAmmoScratch);
    return callback ? callback(this, isect, callbackData) : 1;
}

ksAmmoState ksBallistAmmo::updateNoIsect(double dt, float limit)
{
    float m[16];
    ksPosVec(gAmmoScratch, pos[0], pos[1], pos[2], hpr[0], hpr[1], hpr[2]);
    ksGetPosMat(gAmmoScratch, m);
    const double d2 = step(*this, m, dt);
    if (d2 > rangeSq || pos[2] < 0.0f || (limit > 0.0f && d2 > limit))
        return 0;
    getHPR(vel, hpr);
    ksPosVec(gAmmoScratch, pos[0], pos[1], pos[2], hpr[0], hpr[1], hpr[2]);
    if (model)
        ksPos(model, gAmmoScratch);
    if (tracer)
        ksPos(tracer, gAmmoScratch);
    return callback ? callback(this, nullptr, callbackData) : 1;
}

void ksBallistAmmo::detonate(float position[3], ksObject *hit, int sendDIS)
{
    if (!sendDIS)
        return;
    double p[3] = {position[0], position[1], position[2]}, v[3] = {vel[0], vel[1], vel[2]};
    ksDISDetonateMunition(playerModel(), hit, model, fireEvent, munitionType, p, v, 0, 0, 0, 0, hit ? 1 : 3);
}

void ksBallistAmmo::reset()
{
    if (state != 1)
        return;
    if (isect && isectBank)
        isectBank->freeIsector(isect);
    isect = nullptr;
    if (tracer && tracerBank)
        tracerBank->freeTracer(tracer);
    tracer = nullptr;
    if (model)
        ksRemSceneObj(mainScene(), model);
    state = 0;
}

// ------------------------------------------------------- ksBallistAmmoBank

ksBallistAmmoBank::ksBallistAmmoBank(int n, _ksDISType type, float rng, float accel, ksIsectBank *isects,
                                     ksTracerBank *tracers, ksObject *model)
    : count(clampCount(n)), cursor(-1), rounds{}
{
    for (int i = 0; i < count; i++) {
        void *block = ksMalloc(sizeof(ksBallistAmmo), ksGetSharedArena());
        if (!block) {
            ksNotify(KS_NFY_FATAL, 0, "Cannot allocate a round.");
            ksExit(-1);
        }
        rounds[i] = new (block) ksBallistAmmo(type, rng, accel, isects, tracers, model);
    }
}

ksBallistAmmoBank::~ksBallistAmmoBank()
{
    for (int i = 0; i < count; i++) {
        if (rounds[i]) {
            rounds[i]->~ksBallistAmmo();
            ksFree(rounds[i]);
        }
    }
}

ksBallistAmmo *ksBallistAmmoBank::fire(int withTracer, float position[3], float velocity[3], ksAmmoCallback cb,
                                       void *data, int sendDIS)
{
    const int i = nextFree(count, cursor, [this](int k) { return rounds[k]->state == 0; });
    if (i < 0)
        return nullptr;
    ksBallistAmmo *r = rounds[i];
    const ksAmmoState s = cb ? r->fire(withTracer, position, velocity, cb, data, sendDIS)
                             : r->fireNoIsect(withTracer, position, velocity, cb, data, sendDIS);
    if (s == 0) {
        r->reset();
        return nullptr;
    }
    return r;
}

// ------------------------------------------------------------- ksIsectBank

ksIsectBank::ksIsectBank(int n, int method, ksScene *target, unsigned int classMask, unsigned int results,
                         int deferred, long mode, ksIsectDiscFunc disc)
    : count(clampCount(n)), cursor(-1), slots{}
{
    for (int i = 0; i < count; i++) {
        slots[i].inUse = 0;
        ksIsector *is = ksNewIsect();
        if (!is) {
            ksNotify(KS_NFY_FATAL, 0, "Cannot create an isector.");
            ksExit(-1);
        }
        slots[i].isect = is;
        if (disc)
            ksAddFunc(is, KSIS_DISC_FUNC, reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(disc)), this);
        ksProp(is, KSIS_METHOD, static_cast<float>(method));
        ksProp(is, KSIS_MODE, static_cast<float>(mode));
        ksIsectTarget(is, target);
        ksIsectClass(is, classMask);
        ksProp(is, KSIS_IMMEDIATE, static_cast<float>(deferred));
        ksProp(is, KSIS_RESULTS, static_cast<float>(results));
        ksProp(is, KSIS_STATE, 0.0f);
        tagSlot(is, "isect", i, this);
    }
}

ksIsectBank::~ksIsectBank()
{
    for (int i = 0; i < count; i++)
        if (slots[i].isect)
            ksDelete(slots[i].isect);
}

ksIsector *ksIsectBank::getIsector()
{
    const int i = nextFree(count, cursor, [this](int k) { return slots[k].inUse == 0; });
    if (i < 0)
        return nullptr;
    slots[i].inUse = 1;
    ksProp(slots[i].isect, KSIS_STATE, 1.0f);
    // A deferred isector keeps the hits of its last intersection, where
    // its last round went off: the next round would go off there at once,
    // and so would every round after it that this isector serves.
    ksProp(slots[i].isect, KSIS_RESET, 1.0f);
    return slots[i].isect;
}

void ksIsectBank::freeIsector(ksIsector *is)
{
    if (!is)
        return;
    int i = static_cast<int>(reinterpret_cast<intptr_t>(ksGetUserData(is)));
    if (i < 0 || i >= count || slots[i].isect != is)
        return;
    slots[i].inUse = 0;
    ksProp(is, KSIS_STATE, 0.0f);
}

// ------------------------------------------------------------ ksTracerBank

ksTracerBank::ksTracerBank(int n, float red, float green, float blue) : count(clampCount(n)), cursor(-1), slots{}
{
    findMainScene();
    for (int i = 0; i < count; i++) {
        slots[i].inUse = 0;
        ksFx *fx = ksNewFx(KSFX_TRACER);
        if (!fx) {
            ksNotify(KS_NFY_FATAL, 0, "Cannot create a tracer.");
            ksExit(-1);
        }
        slots[i].tracer = fx;
        ksProp(fx, KSFX_STATE, 0.0f);
        ksProp(fx, KSFX_AUTO, 1.0f);
        ksProp(fx, KSFX_ALPHA, 1.0f);
        ksFxColor(fx, red, green, blue);
        ksFxScale(fx, 3.0f, 3.0f, 3.0f);
        tagSlot(fx, "tracer", i, this);
    }
}

ksTracerBank::~ksTracerBank()
{
    for (int i = 0; i < count; i++)
        if (slots[i].tracer)
            ksDelete(slots[i].tracer);
}

ksFx *ksTracerBank::getTracer()
{
    const int i = nextFree(count, cursor, [this](int k) { return slots[k].inUse == 0; });
    if (i < 0)
        return nullptr;
    slots[i].inUse = 1;
    ksFx *fx = slots[i].tracer;
    ksAddSceneFx(mainScene(), fx);
    ksFxTime(fx, KSFX_STIME, -1.0);
    ksProp(fx, KSFX_STATE, 1.0f);
    return fx;
}

void ksTracerBank::freeTracer(ksFx *fx)
{
    if (!fx)
        return;
    int i = static_cast<int>(reinterpret_cast<intptr_t>(ksGetUserData(fx)));
    if (i < 0 || i >= count || slots[i].tracer != fx)
        return;
    slots[i].inUse = 0;
    ksProp(fx, KSFX_STATE, 0.0f);
    ksRemSceneFx(mainScene(), fx);
}
