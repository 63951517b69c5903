/*
 * Moves the train's cars along one shared path using the game's own motion model. The train builds
 * the path from "trainPath" and makes one car per framework object; each car takes its own share
 * of the path at a fixed time offset and is placed through a scratch position that the first car
 * makes. Each framework update reaches updateMotionModel through motionModelCb and
 * ksVehicleMotionDispatch. In state 0 a car follows the path and checks the bridge and the
 * bunkers; in state 1 it moves forward and down until it falls below its crash height, then scores
 * and leaves the scene.
 */
#include "train.h"

#include "airplane.h"
#include "ksaudio.h"
#include "ksbase.h"
#include "ksdis.h"
#include "ksdlist.h"
#include "kskernel.h"
#include "motion.h"
#include "object.h"
#include "part.h"
#include "path.h"
#include "pfscene.h"
#include "player.h"
#include "prmath.h"
#include "terrain.h"
#include "tn.h"
#include "services.h"

#include <cmath>
#include <cstdlib>

namespace {

// A falling car noses down this much an update, down to the floor.
constexpr float kPitchStep = 0.5f, kPitchFloor = -37.5f;
// A bunker fires at a car passing closer than this along the track.
constexpr float kBunkerReach = 2.0f;
// DIS appearance at (re)start and when destroyed.

// The cars' class-wide scratch position, made by the first car of the
// (application) process.
ksPosition *gCarPos = nullptr;

// ksVehicleMotionDispatch calls this on an update; the void pointer is the motion's user data,
// which ksVehicleMakeMotion set to the car.
void update(void *vehicle, s_ksMotionCallbackStruct *cb)
{
    static_cast<ksTrainCar *>(vehicle)->updateMotionModel(cb);
}

// Every car shares gCarPos, so its contents hold only until the next car is placed; a car's
// constructor must have made it before the first call.
void placeMotion(ksMotion *motion, const float *pos, const float *hpr)
{
    ksPosVec(gCarPos, pos[0], pos[1], pos[2], hpr[0], hpr[1], hpr[2]);
    ksPos(motion, gCarPos);
}

} // namespace

// ------------------------------------------------------------ car

ksTrainCar::ksTrainCar(ksTrain *t, const char *name, unsigned cls, float offset, int n)
    : train(t), timeOffset(offset), number(n), isectClass(static_cast<int>(cls))
{
    ksNotify(KS_NFY_DEBUG, 0, "ZARVO: Creating train car.");
    // Only the first car of the process makes the scratch position and registers the train model;
    // later cars find gCarPos set and skip both.
    if (!gCarPos) {
        gCarPos = ksNewPos();
        ksMotRegister(ZARVO_MOTION_TRAIN, motionModelCb);
    }
    hits = 0;
    exploded = 0;
    state = 0;
    inScene = 1;
    object = ksFindObj(name);
    if (!object) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot find train object.");
        ksExit(-1);
        return;
    }
    ksAddSceneObj(gGame->mainScene, object);
    ksObjClass(object, cls);
    // When the object has a "seqnce" part with a sequence node, the sequence keeps the speed read
    // back from it but is set to a single repetition.
    if (ksPart *part = ksFindPart(object, "seqnce", nullptr)) {
        if (pfNode *node = zarvoServices::getSequence(ksGetPartPfNode(part))) {
            auto *seq = reinterpret_cast<pfSequence *>(node);
            float speed = 1.0f;
            int reps = 0;
            pfGetSeqDuration(seq, &speed, &reps);
            pfSeqDuration(seq, speed, 1);
            pfSeqTime(seq, -1, 0.1);
        }
    }
    // The last field of the DIS type is the car's number, 10 to 17.
    ksDISObjType(object, 1, 1, 250, 0, 0, 0, number);
    ksDISAppearance(object, ZARVO_APP_DAMAGE_AND_POWER, ZARVO_APP_POWER);
    // Also hangs the car's tag on the object.
    ksVehicleMakeMotion(this, object, "trainMotion", ZARVO_MOTION_TRAIN, &motion, &player);
    // Each car takes its own share of the train's path, and following it by the time offset sets
    // the car's first place; Car1's -8.03 puts it 13.03 behind the engine's 5.0.
    path = ksSharePath(train->path);
    ksFollowPath(path, static_cast<float>(timeOffset), curPos, curHpr);
    // startPos keeps that first place for reset: the position first, then heading, pitch and roll.
    for (int i = 0; i < 3; i++) {
        startPos[i] = curPos[i];
        startPos[3 + i] = curHpr[i];
    }
    placeMotion(motion, curPos, curHpr);
}

ksTrainCar::~ksTrainCar()
{
    // The object is removed from the scene only while inScene is set; a car taken out by a crash
    // is not removed a second time.
    ksDelete(player);
    ksDelete(motion);
    if (inScene && object)
        ksRemSceneObj(gGame->mainScene, object);
    // A share is a record of its own on the train's segments.
    free(path);
}

int ksTrainCar::motionModelCb(s_ksMotionCallbackStruct *cb)
{
    return ksVehicleMotionDispatch(cb, update);
}

void ksTrainCar::explode()
{
    // Only the engine (number 10) turns the train's sound off; explode leaves state alone, so the
    // car keeps following the path.
    exploded = 1;
    gGame->createBigGroundExplosion(curPos);
    ksDISAppearance(object, ZARVO_APP_DAMAGE, ZARVO_APP_DESTROYED);
    if (number == 10)
        train->turnOffSound();
}

void ksTrainCar::reset()
{
    hits = 0;
    exploded = 0;
    state = 0;
    // A crashed car goes back into the scene, and its motion is switched back on, undoing the last
    // step of its fall.
    if (!inScene) {
        ksAddSceneObj(gGame->mainScene, object);
        inScene = 1;
        ksProp(motion, KSMOT_STATE, 1.0f);
    }
    ksDISAppearance(object, ZARVO_APP_DAMAGE_AND_POWER, ZARVO_APP_POWER);
    // The old share is freed and a new one taken, so the car starts the path over from its offset;
    // the motion is placed at the stored startPos.
    free(path);
    path = ksSharePath(train->path);
    ksFollowPath(path, static_cast<float>(timeOffset), curPos, curHpr);
    placeMotion(motion, startPos, startPos + 3);
}

void ksTrainCar::updateMotionModel(s_ksMotionCallbackStruct *)
{
    if (state == 0) {
        // ksFollowPath advances the share by the frame time and returns d, the distance along the
        // track that the bridge and bunker checks use.
        const float d = ksFollowPath(path, gGame->frameTime, curPos, curHpr);
        // The bridge slot is read anew at each update, so a bridge deleted first is seen as none.
        ksBridge *bridge = train->bridge ? *train->bridge : nullptr;
        if (bridge && bridge->anyDestroyed) {
            // A positive crash height means d lies on a destroyed section, and the car switches to
            // falling toward that height.
            crashHeight = bridge->isOnDestoyedSection(d);
            if (crashHeight > 0.0f)
                state = 1;
        }
        // Only cars 12 to 16 can be hit by bunkers. A bunker must have shots left, fewer than 11
        // hits, and sit within 2 of d; for example, a bunker at 120.0 and d 121.5 gives 1.5, a
        // hit, which spends the bunker's shots.
        if (number >= 12 && number <= 16 && train->bunkers) {
            for (int i = 0; i < 4; i++) {
                ksBunker *b = train->bunkers[i];
                // Once the car has exploded, no further bunker is checked, so a car explodes once
                // until its reset.
                if (exploded)
                    break;
                if (b && b->shots && b->hits < 11 && std::fabs(b->trackDistance - d) < kBunkerReach) {
                    explode();
                    b->shots = 0;
                }
            }
        }
        placeMotion(motion, curPos, curHpr);
    } else if (state == 1) {
        // A car that has crashed is out of the scene until its reset.
        if (!inScene)
            return;
        // The engine calls tetherTrainBack on every falling update, not just the first.
        if (number == 10)
            gGame->tetherTrainBack();
        // Along the car's own attitude: the scratch position holds
        // whichever car was placed last.
        pfMatrix m;
        // The step goes along the car's own +y axis turned by its heading, pitch and roll; it is
        // the path speed times the frame time, so speed 10 and frame 0.05 move 0.5.
        pfMakeEulerMat(m, curHpr[0], curHpr[1], curHpr[2]);
        pfVec3 dir;
        pfXformVec3(dir, pfVec3(0.0f, 1.0f, 0.0f), m);
        const float step = ksGetPathSpeed(path) * gGame->frameTime;
        for (int i = 0; i < 3; i++)
            curPos[i] += dir[i] * step;
        // The nose drops 0.5 degrees per update down to -37.5, which a car starting level reaches
        // after 75 updates.
        curHpr[1] -= kPitchStep;
        if (curHpr[1] < kPitchFloor)
            curHpr[1] = kPitchFloor;
        placeMotion(motion, curPos, curHpr);
        // Below the crash height a car not exploded by a bunker scores: 50 for the caboose and 100
        // for the others, added when the player's side is nonzero and subtracted otherwise. The
        // motion then stops and the object leaves the scene, which the inScene check above relies
        // on.
        if (curPos[2] <= crashHeight) {
            if (!exploded && gUserPlane) {
                const int points = number == 17 ? 50 : 100;
                gUserPlane->addScore(gUserPlane->planeParams->side != 0 ? points : -points);
            }
            gGame->createBigGroundExplosion(curPos);
            ksProp(motion, KSMOT_STATE, 0.0f);
            inScene = 0;
            ksRemSceneObj(gGame->mainScene, object);
        }
    }
}

// ------------------------------------------------------------ train

ksTrain::ksTrain(ksBridge *const *bridge, ksBunker *const *bunkers) : bridge(bridge), bunkers(bunkers)
{
    ksNotify(KS_NFY_DEBUG, 0, "ZARVO: Creating train.");
    path = ksNewPath();
    // An unreadable file is reported there; the train runs on what the
    // path holds.
    ksAddFile(path, "trainPath");
    // The engine is made first so the sound can hang on its object; the other cars follow at
    // offsets about 7 to 9 apart behind it.
    engine = zarvoNew<ksTrainCar>("a train car", this, "Engine", ZARVO_CLS_ENGINE, 5.0f, 10);
    // With sound off, sound stays null, and reset and turnOffSound skip it.
    if (gGame->soundFlag) {
        sound = tnFindSnd("Train");
        if (!sound) {
            ksNotify(KS_NFY_FATAL, 0, "Cannot find train sound.");
            ksExit(-1);
            return;
        }
        ksAddSnd(engine->object, sound);
        tnProp(sound, TN_SND_RETRIGGER, 1.0f);
        ksTriggerSnd(sound);
    }
    coalCar = zarvoNew<ksTrainCar>("a train car", this, "CoalCar", ZARVO_CLS_COAL_CAR, -1.770270f, 11);
    cars[0] = zarvoNew<ksTrainCar>("a train car", this, "Car1", ZARVO_CLS_CARS, -8.032770f, 12);
    cars[1] = zarvoNew<ksTrainCar>("a train car", this, "Car2", ZARVO_CLS_CARS, -16.82224f, 13);
    cars[2] = zarvoNew<ksTrainCar>("a train car", this, "Car3", ZARVO_CLS_CARS, -25.61172f, 14);
    // The artillery car is number 16 but is built between Car3 and Car4; getTrainCar maps by
    // number, not by build order.
    artilCar = zarvoNew<ksTrainCar>("a train car", this, "ArtilCar", ZARVO_CLS_ARTIL_CAR, -33.08933f, 16);
    cars[3] = zarvoNew<ksTrainCar>("a train car", this, "Car4", ZARVO_CLS_CARS, -40.24647f, 15);
    caboose = zarvoNew<ksTrainCar>("a train car", this, "Caboose", ZARVO_CLS_CABOOSE, -48.59647f, 17);
}

ksTrain::~ksTrain()
{
    // The cars go first, each freeing its own share in its destructor, before the path they share
    // segments with.
    ksTrainCar **all[] = {&engine, &coalCar, &cars[0], &cars[1], &cars[2], &artilCar, &cars[3], &caboose};
    for (ksTrainCar **car : all) {
        zarvoDelete(*car);
        *car = nullptr;
    }
    // The cars' shares are gone with them; the segments are the train's.
    _ksFreePath(path, 1);
    path = nullptr;
}

void ksTrain::reset()
{
    if (gGame->soundFlag && sound)
        ksTriggerSnd(sound);
    for (ksTrainCar *car : {engine, coalCar, artilCar, cars[0], cars[1], cars[2], cars[3], caboose})
        if (car)
            car->reset();
}

void ksTrain::start()
{
    for (ksTrainCar *car : {engine, coalCar, cars[0], cars[1], cars[2], artilCar, cars[3], caboose})
        if (car)
            car->start();
}

void ksTrain::stop()
{
    for (ksTrainCar *car : {engine, coalCar, cars[0], cars[1], cars[2], artilCar, cars[3], caboose})
        if (car)
            car->stop();
}

void ksTrain::getLocation(float *x, float *y, float *heading)
{
    // With no engine, all three outputs read zero.
    if (!engine) {
        *x = *y = *heading = 0.0f;
        return;
    }
    *x = engine->curPos[0];
    *y = engine->curPos[1];
    *heading = engine->curHpr[0];
}

ksTrainCar *ksTrain::getTrainCar(int n)
{
    // The numbers match those the constructor gives each car; 12 to 15 index cars[0] to cars[3],
    // so 14 gives cars[2], Car3.
    switch (n) {
    case 10:
        return engine;
    case 11:
        return coalCar;
    case 12:
    case 13:
    case 14:
    case 15:
        return cars[n - 12];
    case 16:
        return artilCar;
    case 17:
        return caboose;
    default:
        return nullptr;
    }
}

void ksTrain::turnOffSound()
{
    // The pointer is kept after the release, so reset's check still passes.
    if (sound)
        ksRelSnd(sound);
}
