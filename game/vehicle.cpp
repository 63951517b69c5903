/*
 * Gives every vehicle its start position and the shared link to the framework's motion models.
 * ksVehicleMakeMotion builds a motion and a player for the vehicle's object and stores the vehicle
 * as the motion's user data. ksVehicleMotionDispatch, called from each model's static callback,
 * reads the vehicle back from that user data and sends it the reset and update reasons.
 */
#include "vehicle.h"

#include "ksbase.h"
#include "kskernel.h"
#include "motion.h"
#include "player.h"

#include <cstring>

ksVehicle::ksVehicle()
{
    std::memset(startPos, 0, sizeof startPos);
    std::memset(further, 0, sizeof further);
}

ksVehicle::ksVehicle(const float *position)
{
    std::memcpy(startPos, position, sizeof startPos);
    std::memset(further, 0, sizeof further);
}

int ksVehicleMotionDispatch(s_ksMotionCallbackStruct *cb, void (*update)(void *vehicle, s_ksMotionCallbackStruct *cb))
{
    // A motion with null user data is ignored on reset and update.
    auto *vehicle = static_cast<ksVehicle *>(ksGetUserData(cb->motion));
    switch (cb->reason) {
    case KSMOT_RESET:
        if (vehicle)
            vehicle->reset();
        break;
    case KSMOT_UPDATE:
        if (vehicle)
            update(vehicle, cb);
        break;
    case KSMOT_INIT:
    case KSMOT_CLEANUP:
        break;
    default:
        ksNotify(2, 0, "My Motion Model: Invalid Callback event");
        break;
    }
    return 0;
}

void ksVehicleMakeMotion(ksVehicle *vehicle, ksObject *object, const char *name, int model, ksMotion **motion,
                         ksPlayer **player)
{
    *motion = ksNewMot();
    *player = ksNewPlyr();
    if (!*motion || !*player) {
        ksNotify(1, 0, "Cannot create motion <%s>.", name);
        ksExit(-1);
        return;
    }
    ksName(*motion, name);
    ksAddPlyrObj(*player, object);
    ksPlyrMot(*player, *motion);
    ksProp(*motion, KSMOT_MODEL, static_cast<float>(model));
    // The motion's user data is the ksVehicle pointer itself, which the dispatch casts back; the
    // object's tag names the most derived object instead.
    ksUserData(*motion, vehicle);
    // Called from the vehicle's own constructor, so the kind is its own.
    zarvoTagObject(object, &vehicle->tag, vehicle->userKind(), dynamic_cast<void *>(vehicle));
}
