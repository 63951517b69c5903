/*
 * Moves a ship along a course read from a file, or holds it at a given placement, through a
 * registered motion model whose callback forwards each step to updateMotionModel. The constructor
 * finds the ship object, sets up its motion, reads the course, then starts the sound and the flag
 * and wake sequences. explode switches the ship to sinking, where it heels and settles until the
 * motion stops below the bottom; reset returns it to sailing from its start. The first ship built
 * creates the one scratch position and registers the motion model for all ships.
 */
#include "ship.h"

#include "ksaudio.h"
#include "ksbase.h"
#include "ksdlist.h"
#include "kskernel.h"
#include "motion.h"
#include "object.h"
#include "part.h"
#include "path.h"
#include "pfscene.h"
#include "player.h"
#include "tn.h"
#include "services.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

// One position shared by every ship, used to pass each new placement to ksPos.
ksPosition *ksShip::scratch = nullptr;

namespace {

// Sinking, per update: how far it heels and settles, and where it stops.
constexpr float kHeel = 0.01f, kMaxPitch = 60.0f, kMaxRoll = 30.0f, kSettle = 0.001f, kBottom = -20.0f;

// Forwards the motion callback to the ship passed as the vehicle.
void update(void *vehicle, s_ksMotionCallbackStruct *cb)
{
    static_cast<ksShip *>(vehicle)->updateMotionModel(cb);
}

pfNode *partSequence(ksObject *obj, const char *name)
{
    // Takes the first occurrence of the part and returns the first sequence beneath it.
    ksPart *part = ksFindPartOccurance(obj, name, 0);
    return part ? zarvoServices::getSequence(ksGetPartPfNode(part)) : nullptr;
}

// A new path on the file, or none when the file cannot be read.
ksPath *readPath(const char *file)
{
    ksPath *path = ksNewPath();
    // A path whose file fails to load is freed, so the caller gets either a loaded path or null.
    if (path && ksAddFile(path, file) == 0)
        return path;
    if (path)
        _ksFreePath(path, 1);
    return nullptr;
}

} // namespace

ksShip::ksShip(const char *name, const char *file, const float *position, unsigned cls, int) : isectClass(cls)
{
    ksNotify(KS_NFY_DEBUG, 0, "ZARVO: Creating ship <%s>.", name);
    // Only the first ship creates scratch and registers the motion model.
    if (!scratch) {
        scratch = ksNewPos();
        ksMotRegister(ZARVO_MOTION_SHIP, motionModelCb);
    }
    if (file)
        snprintf(pathFile, sizeof pathFile, "%s", file);
    object = ksFindObj(name);
    if (!object) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot find ship object.");
        ksExit(-1);
        return;
    }
    ksAddSceneObj(gGame->mainScene, object);
    // The object class set here is the class passed on to hit and collision handling.
    ksObjClass(object, cls);
    ksVehicleMakeMotion(this, object, "shipMotion", ZARVO_MOTION_SHIP, &motion, &player);
    if (pathFile[0]) {
        path = readPath(pathFile);
        // A course that cannot be read leaves the ship at its placement,
        // like a ship that has none.
        if (!path) {
            ksNotify(KS_NFY_WARN, 0, "Cannot read the course <%s> of ship <%s>; it stays where it is.", pathFile,
                     name);
            pathFile[0] = '\0';
        }
    }
    if (path) {
        // With a course, the start comes from the course advanced by 0.1; reset follows it by 0
        // instead.
        ksFollowPath(path, 0.1f, curPos, curHpr);
    } else {
        // Without a course, position supplies x, y, z, followed by heading, pitch and roll.
        std::memcpy(curPos, position, sizeof curPos);
        std::memcpy(curHpr, position + 3, sizeof curHpr);
    }
    // startPos keeps the first placement, position then orientation, which reset restores when
    // there is no course.
    std::memcpy(startPos, curPos, sizeof curPos);
    std::memcpy(startPos + 3, curHpr, sizeof curHpr);
    ksPosVec(scratch, curPos[0], curPos[1], curPos[2], curHpr[0], curHpr[1], curHpr[2]);
    ksPos(motion, scratch);
    state = KSSHIP_SAILING;
    // Only a ship with a course gets the sound, and a missing sound is fatal.
    if (gGame->soundFlag && path) {
        sound = gGame->copySnd("Ship");
        if (!sound) {
            ksNotify(KS_NFY_FATAL, 0, "Cannot find ship sound.");
            ksExit(-1);
            return;
        }
        ksAddSnd(object, sound);
        ksTriggerSnd(sound);
    }
    if (pfNode *flag = partSequence(object, "flag"))
        pfSeqTime(reinterpret_cast<pfSequence *>(flag), -1, 0.1);
    if (pfNode *wake = partSequence(object, "seqnce")) {
        pfSeqTime(reinterpret_cast<pfSequence *>(wake), -1, 0.08);
        // The wake animation runs only when the ship has a course to follow.
        pfSeqMode(reinterpret_cast<pfSequence *>(wake), path ? PFSEQ_START : PFSEQ_STOP);
    }
}

ksShip::~ksShip()
{
    // Tests sound itself, because the constructor attaches one only when the ship has a course.
    if (gGame->soundFlag && sound) {
        ksRelSnd(sound);
        tnRemSceneSnd(gGame->soundScene, sound);
        tnDelete(sound);
    }
    ksDelete(player);
    ksDelete(motion);
    ksRemSceneObj(gGame->mainScene, object);
    if (path)
        _ksFreePath(path, 1);
}

int ksShip::motionModelCb(s_ksMotionCallbackStruct *cb)
{
    return ksVehicleMotionDispatch(cb, update);
}

void ksShip::explode()
{
    // Later calls do nothing, so one ship makes only one explosion.
    if (exploded)
        return;
    exploded = 1;
    gGame->createAirExplosion(curPos);
    state = KSSHIP_SINKING;
}

void ksShip::reset()
{
    hits = 0;
    exploded = 0;
    state = KSSHIP_SAILING;
    if (path) {
        // The course restarts by reading the file again. If the read now fails, path stays null
        // and the ship stays where it is, since sailing without a course does nothing.
        _ksFreePath(path, 1);
        path = readPath(pathFile);
        if (path)
            ksFollowPath(path, 0.0f, curPos, curHpr);
    } else {
        std::memcpy(curPos, startPos, sizeof curPos);
        std::memcpy(curHpr, startPos + 3, sizeof curHpr);
    }
    ksPosVec(scratch, curPos[0], curPos[1], curPos[2], curHpr[0], curHpr[1], curHpr[2]);
    ksPos(motion, scratch);
}

void ksShip::updateMotionModel(s_ksMotionCallbackStruct *)
{
    if (state == KSSHIP_SAILING) {
        // A ship with no course returns before ksPos, so its motion is never placed again.
        if (!path)
            return;
        ksFollowPath(path, gGame->frameTime, curPos, curHpr);
    } else {
        curHpr[1] = std::min(curHpr[1] + kHeel, kMaxPitch);
        curHpr[2] = std::min(curHpr[2] + kHeel, kMaxRoll);
        curPos[2] -= kSettle;
        // Once below the bottom, the motion state goes to 0; this step's position is still
        // written.
        if (curPos[2] < kBottom)
            ksProp(motion, KSMOT_STATE, 0.0f);
    }
    ksPosVec(scratch, curPos[0], curPos[1], curPos[2], curHpr[0], curHpr[1], curHpr[2]);
    ksPos(motion, scratch);
}
