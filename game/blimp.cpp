/*
 * Keeps one blimp above the train at a fixed height of 250. The first blimp built creates the
 * shared scratch position and registers the motion callback. Each callback goes through update to
 * updateMotionModel, which reads the train's location and places the motion there. explode bursts
 * five air explosions once and takes the blimp out of the scene.
 */
#include "blimp.h"

#include "ksaudio.h"
#include "ksbase.h"
#include "kskernel.h"
#include "motion.h"
#include "object.h"
#include "player.h"
#include "tn.h"
#include "train.h"
#include "services.h"

ksPosition *ksBlimp::scratch = nullptr;

namespace {

constexpr float kHeight = 250.0f;
// Where the five bursts of its explosion go, from the hit.
const float kBursts[5][3] = {{0, 0, 0}, {15, 5, 5}, {30, 5, 2}, {-10, -5, -5}, {-15, -3, 7}};

// Adapter that lets the dispatcher call back through a plain function and a void pointer to the
// blimp.
void update(void *vehicle, s_ksMotionCallbackStruct *cb)
{
    static_cast<ksBlimp *>(vehicle)->updateMotionModel(cb);
}

} // namespace

ksBlimp::ksBlimp(ksTrain *t) : train(t)
{
    ksNotify(KS_NFY_DEBUG, 0, "ZARVO: Creating blimp.");
    // scratch is static, so it is null only before the first blimp, and the callback is registered
    // once.
    if (!scratch) {
        scratch = ksNewPos();
        ksMotRegister(ZARVO_MOTION_BLIMP, motionModelCb);
    }
    object = ksFindObj("Blimp");
    if (!object) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot find <Blimp> object.");
        ksExit(-1);
        return;
    }
    ksAddSceneObj(gGame->mainScene, object);
    ksObjClass(object, static_cast<uint32_t>(isectClass));
    // The sound is looked up only with sound on, and then its absence is fatal.
    if (gGame->soundFlag) {
        sound = tnFindSnd("Blimp");
        if (!sound) {
            ksNotify(KS_NFY_FATAL, 0, "Cannot find blimp sound.");
            ksExit(-1);
            return;
        }
        ksAddSnd(object, sound);
        ksTriggerSnd(sound);
    }
    ksVehicleMakeMotion(this, object, "blimpMotion", ZARVO_MOTION_BLIMP, &motion, &player);
    curPos[2] = kHeight;
}

ksBlimp::~ksBlimp()
{
    if (gGame->soundFlag && sound)
        ksRelSnd(sound);
    ksDelete(player);
    ksDelete(motion);
    ksRemSceneObj(gGame->mainScene, object);
}

int ksBlimp::motionModelCb(s_ksMotionCallbackStruct *cb)
{
    return ksVehicleMotionDispatch(cb, update);
}

void ksBlimp::explode(float *p)
{
    // Later hits add no more bursts until reset clears exploded.
    if (exploded)
        return;
    exploded = 1;
    for (const auto &b : kBursts) {
        float at[3] = {p[0] + b[0], p[1] + b[1], p[2] + b[2]};
        gGame->createAirExplosion(at);
    }
    ksProp(motion, KSMOT_STATE, 0.0f);
    ksRemSceneObj(gGame->mainScene, object);
}

void ksBlimp::reset()
{
    hits = 0;
    exploded = 0;
}

void ksBlimp::updateMotionModel(s_ksMotionCallbackStruct *)
{
    // The train's third value goes to curPos[3] and is used as the first angle; the height is
    // always forced back to kHeight.
    train->getLocation(&curPos[0], &curPos[1], &curPos[3]);
    curPos[2] = kHeight;
    curPos[4] = curPos[5] = 0.0f;
    ksPosVec(scratch, curPos[0], curPos[1], kHeight, curPos[3], 0.0f, 0.0f);
    ksPos(motion, scratch);
}
