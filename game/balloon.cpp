/*
 * Makes floating pickup balloons that rise and sink between their starting height and a fixed top
 * height. The constructor copies one of three named balloon objects and tags it with the matching
 * class. It then attaches a motion whose registered callback routes each step to
 * updateMotionModel. Every balloon shares one static scratch position, used to hand positions to
 * the framework.
 */
#include "balloon.h"

#include "ksbase.h"
#include "kskernel.h"
#include "motion.h"
#include "object.h"
#include "player.h"
#include "services.h"

#include <cstdlib>

// Created by the first balloon built; its null state also makes sure the motion model is
// registered only once.
ksPosition *ksBalloon::scratch = nullptr;

namespace {

constexpr float kTop = 400.0f;
const char *const kNames[3] = {"FuelBalloon", "AmmoBalloon", "HealthBalloon"};
const unsigned kClasses[3] = {ZARVO_CLS_FUEL_BALLOON, ZARVO_CLS_AMMO_BALLOON, ZARVO_CLS_HEALTH_BALLOON};

void update(void *vehicle, s_ksMotionCallbackStruct *cb)
{
    static_cast<ksBalloon *>(vehicle)->updateMotionModel(cb);
}

} // namespace

ksBalloon::ksBalloon(int k, float x, float y, float z) : kind(k)
{
    ksNotify(KS_NFY_DEBUG, 0, "ZARVO: Creating balloon.");
    if (!scratch) {
        scratch = ksNewPos();
        ksMotRegister(ZARVO_MOTION_BALLOON, motionModelCb);
    }
    // A kind outside 0 to 2 gets no object and ends the program, so kClasses is never indexed out
    // of range.
    object = kind >= 0 && kind <= 2 ? gGame->copyObj(kNames[kind], nullptr, 0, 1.0f) : nullptr;
    if (!object) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot find balloon object.");
        ksExit(-1);
        return;
    }
    ksObjClass(object, kClasses[kind]);
    node = ksGetObjPfNode(object);
    // The climb speed is drawn from [0, 5), so some balloons barely move.
    climbRate = static_cast<float>(drand48() * 5.0);
    ksVehicleMakeMotion(this, object, "balloonMotion", ZARVO_MOTION_BALLOON, &motion, &player);
    startPos[0] = curPos[0] = x;
    startPos[1] = curPos[1] = y;
    startPos[2] = curPos[2] = z;
    ksPosVec(scratch, x, y, z, 0.0f, 0.0f, 0.0f);
    ksPos(motion, scratch);
}

ksBalloon::~ksBalloon()
{
    ksDelete(player);
    ksDelete(motion);
    ksRemSceneObj(gGame->mainScene, object);
    ksDelete(object);
}

int ksBalloon::motionModelCb(s_ksMotionCallbackStruct *cb)
{
    return ksVehicleMotionDispatch(cb, update);
}

void ksBalloon::explode()
{
    float p[6];
    ksGetPos(object, scratch);
    ksGetPosVec(scratch, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
    gGame->createAirExplosion(p);
    // The balloon is hidden, not deleted: enable brings it back.
    ksProp(motion, KSMOT_STATE, 0.0f);
    ksRemSceneObj(gGame->mainScene, object);
}

void ksBalloon::enable()
{
    ksProp(motion, KSMOT_STATE, 1.0f);
    ksAddSceneObj(gGame->mainScene, object);
}

void ksBalloon::disable()
{
    ksProp(motion, KSMOT_STATE, 0.0f);
    ksRemSceneObj(gGame->mainScene, object);
}

void ksBalloon::reset()
{
    ksPosVec(scratch, startPos[0], startPos[1], startPos[2], 0.0f, 0.0f, 0.0f);
    ksPos(motion, scratch);
}

void ksBalloon::updateMotionModel(s_ksMotionCallbackStruct *)
{
    // For example, z 399.95 with rate 4 and frameTime 0.02 gives 400.03. That is clamped to 400
    // and the rate becomes -4, so the balloon sinks until it reaches its start height.
    float z = curPos[2] + climbRate * gGame->frameTime;
    if (z >= kTop) {
        z = kTop;
        climbRate = -climbRate;
    } else if (z <= startPos[2]) {
        z = startPos[2];
        climbRate = -climbRate;
    }
    curPos[2] = z;
    ksPosVec(scratch, curPos[0], curPos[1], z, 0.0f, 0.0f, 0.0f);
    ksPos(motion, scratch);
}
