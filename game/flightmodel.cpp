// The player's flight model: motion model 105. Speed relaxes towards the
// throttle instead of following forces, the pilot's inputs turn the
// orientation directly, banking yaws the aircraft and drops its nose, and
// the ground, a stall and the final dive have rules of their own. One
// call is one frame; it allocates nothing.
#include "airplane.h"
#include "app.h" // ksDISApp::getRate

#include "flybox.h"
#include "isect.h"
#include "ksaudio.h"
#include "ksdis.h"
#include "motion.h"
#include "object.h"
#include "part.h"
#include "tn.h"

#include <cmath>

ksPosition *_ksAirPlaneScratch();

namespace {

constexpr float kGravity = 9.8f;

// What the ground probe found last: elevation, pitch and roll of the
// ground under the aircraft (one player, so one record).
struct Ground {
    float elevation = 0, pitch = 0, roll = 0;
};
Ground ground;

void clamp(float &v, float lo, float hi)
{
    if (v < lo)
        v = lo;
    else if (v > hi)
        v = hi;
}

// Body axis `i` (0 right wing, 1 forward, 2 up) in world axes: row i.
float axisZ(const pfMatrix &m, int i)
{
    return m.mat[i][2];
}

void bodyToWorld(pfVec3 &out, float x, float y, float z, const pfMatrix &orient)
{
    pfVec3 b;
    b.set(x, y, z);
    pfXformVec3(out, b, orient);
}

} // namespace

int ksAirPlane::motionModelCb(s_ksMotionCallbackStruct *cb)
{
    auto *plane = static_cast<ksAirPlane *>(ksGetUserData(cb->motion));
    switch (cb->reason) {
    case KSMOT_INIT: plane->resetMotionModel(cb); break;
    case KSMOT_RESET:
        gGame->reset();
        plane->reset();
        plane->resetMotionModel(cb);
        break;
    case KSMOT_UPDATE: plane->updateMotionModel(cb); break;
    case KSMOT_CLEANUP: break;
    default: ksNotify(KS_NFY_WARN, 0, "My Motion Model: Invalid Callback event"); break;
    }
    return 0;
}

void ksAirPlane::resetMotionModel(s_ksMotionCallbackStruct *cb)
{
    ksPlaneParameters &p = *planeParams;
    ksPosition *pos = _ksAirPlaneScratch();
    p.flightState = KS_PLANE_GROUND;
    p.throttle = 0;
    ksPosVec(pos, startPos[0], startPos[1], p.gearHeight, startPos[3], 0, 0);
    ksPos(groundProbe, pos);
    ksUpdate(groundProbe);
    float zpr[3];
    if (ksGetIsectResult(groundProbe, "%Z %P %R", zpr) < 3) {
        groundHeight = -100.0f;
        ground = Ground{};
    } else {
        ground.elevation = zpr[0];
        ground.pitch = zpr[1];
        ground.roll = zpr[2];
        groundHeight = zpr[0] + p.gearHeight;
    }
    float pitch = ground.pitch;
    if (p.typeCode & 1)
        pitch += p.restPitch;
    ksPosVec(pos, startPos[0], startPos[1], groundHeight, startPos[3], pitch, ground.roll);
    ksPos(motion, pos);
    ksGetPosMat(pos, &p.orient.mat[0][0]);
    pfTransposeMat(p.invOrient, p.orient);
    for (float &v : p.velocity)
        v = 0;
    // Standing again: no acceleration from the flight before.
    for (float &v : prevVelocity)
        v = 0;
    if (cb)
        p.time = cb->time;
}

float ksAirPlane::getThrust()
{
    ksPlaneParameters &p = *planeParams;
    ksMotionModelParameters &m = *motionParams;
    const float b = typeRecord.topSpeed / gGame->frameTime * 0.999f;
    m.idleThrust = static_cast<float>(static_cast<double>(b) * 0.005);
    m.cruiseThrust = static_cast<float>(static_cast<double>(b) * 0.995);
    if (p.position[2] - groundHeight < 10.0f) {
        const float up = p.effThrottle + 0.005f;
        p.effThrottle = up < p.throttle ? up : p.throttle;
    } else {
        p.effThrottle = p.throttle;
    }
    return m.idleThrust * p.effThrottle + p.speedFactor * m.cruiseThrust;
}

void ksAirPlane::updateMotionModel(s_ksMotionCallbackStruct *cb)
{
    ksPlaneParameters &p = *planeParams;
    ksMotionModelParameters &m = *motionParams;
    ksPosition *pos = _ksAirPlaneScratch();
    const float dt = gGame->frameTime, ts = gGame->timeScale;
    const int sound = gGame->soundFlag;

    // 1-2. Time and the pilot's inputs.
    p.time = cb->time;
    const ksInputStruct &in = gGame->input;
    if (in.flyboxPresent && in.flybox) {
        p.elevator = in.flybox->y * 0.7f;
        p.aileron = in.flybox->x * 0.8f;
        p.rudder = in.flybox->x * 0.5f;
        p.throttle = in.flybox->lever1;
    } else {
        p.elevator = cb->my;
        p.aileron = cb->mx;
        p.rudder = cb->mx * 0.5f;
        const bool more = gGame->playButton(ZARVO_MOUSE_LEFT, cb->lbut);
        const bool less = gGame->playButton(ZARVO_MOUSE_RIGHT, cb->rbut);
        if (more)
            p.throttle += 0.03f;
        else if (less)
            p.throttle -= 0.03f;
    }
    clamp(p.throttle, 0.0f, 1.0f);
    if (p.flightState == KS_PLANE_DIVING)
        p.throttle = 0;

    // 3. Control surfaces.
    ksPosVec(pos, 0, 0, 0, 0, p.elevator * 30.0f, 0);
    ksPos(tailplane, pos);
    ksPosVec(pos, 0, 0, 0, p.rudder * 30.0f, 0, 0);
    ksPos(fin, pos);
    ksPosVec(pos, 0, 0, 0, 0, p.aileron * 30.0f, 0);
    ksPos(leftWing, pos);
    ksPosVec(pos, 0, 0, 0, 0, p.aileron * -30.0f, 0);
    ksPos(rightWing, pos);

    // 4. Fuel.
    if (p.fuel > 0.0f) {
        const int level = gGame->selection.level;
        const float burn = level == 1 ? 0.0025f : level == 2 ? 0.005f : 0.0f;
        if (burn > 0.0f) {
            p.fuel -= p.throttle * typeRecord.invRange * ts * burn;
            if (p.fuel <= 0.0f) {
                ksNotify(KS_NFY_DEBUG, 0, "Out of fuel.");
                p.throttle = 0;
                ksDISAppearance(model, ZARVO_APP_POWER, 0);
            }
        }
        if (sound) {
            if (p.fuel > 0.0f) {
                tnProp(sounds[SND_ENGINE], TN_SND_PBEND_FADE, p.throttle);
                tnProp(sounds[SND_ENGINE], TN_SND_SPL_FADE, p.throttle);
            } else {
                tnProp(sounds[SND_ENGINE_OUT_OF_FUEL], TN_SND_SPL, tnGetProp(sounds[SND_ENGINE], TN_SND_SPL));
                ksTriggerSnd(sounds[SND_ENGINE_OUT_OF_FUEL]);
                ksRelSnd(sounds[SND_ENGINE_WHINE]);
                ksRelSnd(sounds[SND_ENGINE]);
                ksTriggerSnd(sounds[SND_WIND]);
            }
        }
    } else {
        p.throttle = 0;
    }

    // 5. Where the motion is now.
    float *at = p.position;
    ksGetPos(motion, pos);
    ksGetPosVec(pos, &at[0], &at[1], &at[2], &at[3], &at[4], &at[5]);
    ksGetPosMat(pos, &p.orient.mat[0][0]);
    pfTransposeMat(p.invOrient, p.orient);

    // 6. Acceleration.
    pfVec3 a;
    if (p.flightState == KS_PLANE_STALLED) {
        const float thrust = getThrust();
        a.set(p.direction[0] * thrust, p.direction[1] * thrust, p.direction[2] * thrust);
    } else if (p.flightState == KS_PLANE_DIVING) {
        diveThrust += 0.1f;
        bodyToWorld(a, 0, getThrust() + diveThrust, 0, p.orient);
    } else {
        bodyToWorld(a, 0, getThrust(), p.speedFactor * kGravity * m.liftFactor, p.orient);
    }
    a[2] -= kGravity;
    if (p.flightState == KS_PLANE_GROUND && p.fwdSpeedFactor < 0.3f)
        a[2] = 0;

    // 7-9. Velocity, speed and the speed factors.
    pfVec3 v;
    v.set(a[0] * dt, a[1] * dt, a[2] * dt);
    for (int i = 0; i < 3; i++)
        p.velocity[i] = v[i];
    pfVec3 body;
    pfXformVec3(body, v, p.invOrient);
    if (p.throttle > 0.001f || p.speed > 0.001f) {
        pfVec3 dir = v;
        p.speed = pfNormalizeVec3(dir);
        for (int i = 0; i < 3; i++)
            p.direction[i] = dir[i];
    } else {
        p.speed = 0;
        for (float &d : p.direction)
            d = 0;
    }
    float sf = p.speed * m.invTopSpeed;
    clamp(sf, p.prevSpeedFactor - 0.007f, p.prevSpeedFactor + 0.007f);
    if (sf > 1.0f)
        sf = 1.0f;
    p.speedFactor = p.prevSpeedFactor = sf;
    p.fwdSpeedFactor = body[1] * m.invTopSpeed;

    // 10. Whine while there is fuel, wind after.
    if (sound) {
        const float f = 2.0f * p.fwdSpeedFactor - 1.0f;
        s_tnSound *s = sounds[p.fuel > 0.0f ? SND_ENGINE_WHINE : SND_WIND];
        tnProp(s, TN_SND_SPL_FADE, f);
        tnProp(s, TN_SND_PBEND_FADE, f);
    }

    // 11-12. Integration and the world's bounds.
    const float from[3] = {at[0], at[1], at[2]};
    double x = at[0], y = at[1], z = at[2];
    if (!dead) {
        const double d = dt;
        x += p.velocity[0] * d + 0.5 * a[0] * d * d;
        y += p.velocity[1] * d + 0.5 * a[1] * d * d;
        z += p.velocity[2] * d + 0.5 * a[2] * d * d;
    }
    x = x < -4400.0 ? -4400.0 : x > 4400.0 ? 4400.0 : x;
    y = y < -4400.0 ? -4400.0 : y > 4400.0 ? 4400.0 : y;
    if (z > 2000.0)
        z = 2000.0;
    at[0] = static_cast<float>(x);
    at[1] = static_cast<float>(y);
    at[2] = static_cast<float>(z);

    // 13. Obstacles ahead, once the start-up period has passed.
    ksPosVec(pos, at[0], at[1], at[2] + p.gearHeight, at[3], at[4], at[5]);
    ksProp(collisionProbe, KSIS_LOS_RANGE, 10.0f);
    ksPos(collisionProbe, pos);
    ksUpdate(collisionProbe);
    float los[4];
    if (ksGetIsectResult(collisionProbe, "%L %I", los) > 0 && started) {
        ksObject *obj;
        ksPart *part;
        unsigned cls;
        if (zarvoIsectHit(collisionProbe, &obj, &part, &cls))
            gGame->collision(obj, cls);
    }

    // 14. The ground below 600 m: probe, shadow and the engine's start-up.
    bool probed = false;
    if (at[2] < 600.0f) {
        probed = true;
        if (!shadowShown && shadow) {
            ksAddSceneObj(gGame->mainScene, shadow);
        }
        shadowShown = 1;
        ksPosVec(pos, at[0], at[1], at[2] + p.gearHeight, at[3], at[4], at[5]);
        ksPos(groundProbe, pos);
        ksUpdate(groundProbe);
        float zpr[3];
        if (ksGetIsectResult(groundProbe, "%Z %P %R", zpr) < 3) {
            at[2] = 0;
            ground.elevation = 0;
            ground.pitch = at[4];
            ground.roll = at[5];
            groundHeight = 0;
        } else {
            ground.elevation = zpr[0];
            ground.pitch = zpr[1];
            ground.roll = zpr[2];
            groundHeight = ground.elevation;
            if (p.flightState == KS_PLANE_GROUND) {
                const unsigned cls = checkIsClass(groundProbe);
                if (cls == ZARVO_CLS_WATER)
                    p.flightState = KS_PLANE_SUNK;
                else if (cls != ZARVO_CLS_LAND)
                    p.flightState = KS_PLANE_CRASHED;
            }
            if (shadow) {
                // Narrower as the aircraft banks, nothing at 90 degrees.
                const int bank = static_cast<int>(std::fabs(at[5])) % 180;
                const float s = std::fabs(static_cast<float>(bank - 90)) / 90.0f;
                ksPosVec(pos, at[0], at[1], ground.elevation + 0.1f, at[3], ground.pitch, ground.roll);
                pfMatrix mat, scaled;
                ksGetPosMat(pos, &mat.mat[0][0]);
                pfPreScaleMat(scaled, s, 1.0f, 1.0f, mat);
                ksPosMat(pos, &scaled.mat[0][0]);
                ksPos(shadow, pos);
                pfMatrix ident;
                pfMakeIdentMat(ident);
                ksPosMat(pos, &ident.mat[0][0]);
            }
            groundHeight += p.gearHeight;
        }
        if (!started) {
            const double now = gGame->now;
            if (startTime < 0)
                startTime = now;
            if (now > startTime + startupDuration) {
                started = 1;
                if (sound) {
                    ksRelSnd(sounds[SND_ENGINE_STARTUP]);
                    // Both ends of the engine's range back: from here its
                    // level follows the throttle from low to high (the
                    // start-up held the high end at the low level).
                    tnProp(sounds[SND_ENGINE], TN_SND_SPL_LOW, engineLowSPL);
                    tnProp(sounds[SND_ENGINE], TN_SND_SPL_HIGH, engineHighSPL);
                }
            } else if (sound) {
                const float step = static_cast<float>(startupFadeStep);
                s_tnSound *engine = sounds[SND_ENGINE], *startup = sounds[SND_ENGINE_STARTUP];
                tnProp(engine, TN_SND_SPL_FADE, tnGetProp(engine, TN_SND_SPL_FADE) + step);
                tnProp(startup, TN_SND_SPL_FADE, tnGetProp(startup, TN_SND_SPL_FADE) - step);
                tnProp(startup, TN_SND_PBEND_FADE, tnGetProp(startup, TN_SND_PBEND_FADE) + step);
            }
        }
    } else {
        if (shadowShown && shadow)
            ksRemSceneObj(gGame->mainScene, shadow);
        shadowShown = 0;
        groundHeight = 600.0f;
    }

    // 15. The flight state's own rules.
    switch (p.flightState) {
    case KS_PLANE_GROUND: {
        // One frame's rise shrinks with the frame time, so the margin
        // does too: the 0.1 m of 30 frames a second at every rate.
        const float margin = m.takeOffMargin * ts / 3.0f;
        if (p.fwdSpeedFactor > 0.33f && at[2] - groundHeight > margin) {
            p.flightState = KS_PLANE_FLYING;
            ksPosVec(pos, at[0], at[1], at[2], at[3], at[4], at[5]);
            break;
        }
        at[2] = groundHeight;
        p.rudder = p.aileron * m.groundSteering * p.fwdSpeedFactor;
        at[3] -= p.rudder * ts * 0.5f;
        const bool tailDragger = p.typeCode & 1;
        if (p.fwdSpeedFactor < 0.33f) {
            if (tailDragger) {
                at[4] = ground.pitch + p.restPitch * (0.33f - p.fwdSpeedFactor) * 3.0f;
                at[4] -= p.elevator * m.pitchRate * p.fwdSpeedFactor * ts;
            }
        } else {
            at[4] -= p.elevator * m.pitchRate * p.fwdSpeedFactor * ts;
            clamp(at[4], ground.pitch, ground.pitch + 5.0f);
        }
        at[5] = ground.roll;
        ksPosVec(pos, at[0], at[1], at[2], at[3], at[4], at[5]);
        break;
    }
    case KS_PLANE_FLYING: {
        if (p.speed < m.stallSpeed) {
            ksNotify(KS_NFY_DEBUG, 0, "   STALLED!");
            p.flightState = KS_PLANE_STALLED;
            p.velocity[2] = -4.0f;
            p.stallYawFactor = (90.0f - pfArcCos(axisZ(p.orient, 0))) / 90.0f;
            const float rest = 1.0f - std::fabs(p.stallYawFactor);
            p.stallPitchFactor = pfArcCos(axisZ(p.orient, 2)) > 90.0f ? rest : -rest;
            ksPosVec(pos, at[0], at[1], at[2], at[3], at[4], at[5]);
        } else if (at[2] - groundHeight < m.takeOffMargin) {
            updateLanding();
            at[2] = groundHeight;
            ksPosVec(pos, at[0], at[1], at[2], at[3], at[4], at[5]);
        } else {
            const float d = pfArcCos(axisZ(p.orient, 0)) - 90.0f;
            if (std::fabs(d) < 90.0f) {
                p.rudder = p.fwdSpeedFactor * d * 0.005f;
                at[3] -= p.rudder * ts * typeRecord.agility;
                at[4] -= std::fabs(d) / 90.0f * 0.2f;
            }
            ksPosVec(pos, at[0], at[1], at[2], at[3], at[4], at[5]);
            pfMatrix o, r, t;
            ksGetPosMat(pos, &o.mat[0][0]);
            pfMakeRotMat(r, ts * (-p.elevator * m.pitchRate), 1, 0, 0);
            pfMultMat(t, r, o);
            pfMakeRotMat(r, ts * p.aileron * m.rollRate, 0, 1, 0);
            pfMultMat(o, r, t);
            ksPosMat(pos, &o.mat[0][0]);
        }
        break;
    }
    case KS_PLANE_STALLED: {
        if (at[2] - groundHeight < m.takeOffMargin) {
            updateLanding();
            at[2] = groundHeight;
            ksPosVec(pos, at[0], at[1], at[2], at[3], at[4], at[5]);
            break;
        }
        ksPosVec(pos, at[0], at[1], at[2], at[3], at[4], at[5]);
        pfMatrix o, r, t;
        ksGetPosMat(pos, &o.mat[0][0]);
        const float up = pfArcCos(axisZ(o, 2));
        const float bank = pfArcCos(axisZ(o, 0)) - 90.0f;
        const float pull = -p.elevator * m.pitchRate * p.fwdSpeedFactor;
        if (std::fabs(up - 90.0f) > 10.0f || std::fabs(bank) > 10.0f) {
            pfMakeRotMat(r, ts * p.stallYawFactor * m.stallYawRate, 0, 0, 1);
            pfMultMat(t, r, o);
            pfMakeRotMat(r, ts * p.stallPitchFactor * m.stallPitchRate + pull, 1, 0, 0);
            pfMultMat(o, r, t);
        } else {
            pfMakeRotMat(r, pull, 1, 0, 0);
            pfMultMat(t, r, o);
            o = t;
        }
        pfMakeRotMat(r, p.aileron * m.rollRate * p.fwdSpeedFactor, 0, 1, 0);
        pfMultMat(t, r, o);
        ksPosMat(pos, &t.mat[0][0]);
        if (pfArcCos(axisZ(t, 1)) > 135.0f && std::fabs(bank) < 60.0f)
            p.flightState = KS_PLANE_FLYING;
        break;
    }
    case KS_PLANE_DIVING: {
        const float d = pfArcCos(axisZ(p.orient, 0)) - 90.0f;
        if (d > -90.0f && d < 90.0f) {
            at[4] -= ts;
            if (at[4] < -30.0f)
                at[4] = -30.0f;
        } else {
            at[4] += ts;
            if (at[4] > 30.0f)
                at[4] = 30.0f;
        }
        at[5] += 1.5f * ts;
        ksPosVec(pos, at[0], at[1], at[2], at[3], at[4], at[5]);
        if (at[2] < screamHeight && !screamPlayed && sound) {
            ksTriggerSnd(sounds[SND_SCREAM]);
            screamPlayed = 1;
        } else if (probed && at[2] < ground.elevation) {
            explode();
        }
        break;
    }
    default: ksPosVec(pos, at[0], at[1], at[2], at[3], at[4], at[5]); break;
    }

    // 16. DIS: velocity, acceleration and the angular rates. The rates
    // go out as turns about the body's forward, right and downward axes
    // (ksDISRates hands them on as they are): pitch and roll turn the
    // same way about the right and forward axes as their angles grow, but
    // a growing heading turns the aircraft anticlockwise seen from above,
    // which about the downward axis is the negative way. So the heading's
    // rate is its fall, pitch's and roll's their rise, and other stations
    // reckon the aircraft turning the way it turns.
    //
    // The velocity published is the one the aircraft moves at: the frame's
    // step over dt (v dt + 0.5 a dt^2 with v = a dt is 1.5 v dt, so the
    // flight model's own velocity is two thirds of it). The integration's
    // double step is taken where the frame's pose is the integrated one, so
    // the rounding of a float position far from the origin does not jitter
    // the acceleration; where a rule set the pose (the ground, a landing),
    // the pose's own change.
    float now[6];
    ksGetPosVec(pos, &now[0], &now[1], &now[2], &now[3], &now[4], &now[5]);
    const double integrated[3] = {x, y, z};
    double vel[3], acc[3];
    for (int i = 0; i < 3; i++) {
        const double to = static_cast<float>(integrated[i]) == now[i] ? integrated[i] : now[i];
        vel[i] = (to - from[i]) / dt;
        acc[i] = (vel[i] - prevVelocity[i]) / dt;
        prevVelocity[i] = static_cast<float>(vel[i]);
    }
    ksDISVelocity(model, vel[0], vel[1], vel[2]);
    ksDISAccel(model, acc[0], acc[1], acc[2]);
    angRates[0] = ksDISApp::getRate(dt, angRates[0], prevAngles[0], now[3]);
    angRates[1] = ksDISApp::getRate(dt, angRates[1], now[4], prevAngles[1]);
    angRates[2] = ksDISApp::getRate(dt, angRates[2], now[5], prevAngles[2]);
    for (int i = 0; i < 3; i++)
        prevAngles[i] = now[3 + i];
    ksDISRates(model, angRates[0], angRates[1], angRates[2]);

    // 17. The motion moves the player and the model.
    ksPos(motion, pos);
}

void ksAirPlane::updateLanding()
{
    ksPlaneParameters &p = *planeParams;
    ksNotify(KS_NFY_DEBUG, 0, "   LANDING");
    const unsigned cls = checkIsClass(groundProbe);
    p.flightState = cls == ZARVO_CLS_WATER ? KS_PLANE_SUNK : cls == ZARVO_CLS_LAND ? KS_PLANE_GROUND : KS_PLANE_CRASHED;
    if (pfArcCos(axisZ(p.orient, 2)) > 40.0f)
        explode();
    pfVec3 dir;
    dir.set(p.velocity[0], p.velocity[1], p.velocity[2]);
    pfNormalizeVec3(dir);
    if (180.0f - pfArcCos(dir[2]) < 60.0f)
        explode();
}
