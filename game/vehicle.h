// The base of every moving thing of the game: the player's and the enemy
// aircraft, the balloons, the blimp, the ships and the train's cars. A
// vehicle is an object carried by a framework player that one of the
// game's own motion models (105 to 110) moves; the model's static callback
// finds the vehicle in the motion's user data.
//
// - Vehicles: ksVehicle keeps its six start floats and seven further floats
//   (the aircraft's eye position in the first three). The four motion-model
//   classes share ksVehicleMotionDispatch (reason 2 reset, 3 update, 1 and 4
//   nothing, else the level-2 "My Motion Model: Invalid Callback event") and
//   ksVehicleMakeMotion (motion, player, model index, user data on the motion
//   and the object). Each registers its model and makes its class scratch
//   position at its first construction in the process; all of them are built
//   and moved in the application process, where the ships' paths (process
//   heap) live.
#ifndef ZARVO_VEHICLE_H
#define ZARVO_VEHICLE_H

#include "usertag.h"

struct s_ksMotionCallbackStruct;
class ksMotion;
class ksObject;
class ksPlayer;

class ksVehicle {
public:
    ksVehicle();
    // Six floats: x, y, z, heading, pitch, roll.
    explicit ksVehicle(const float *position);
    virtual ~ksVehicle() {}

    // Back to the start position; each kind of vehicle has its own.
    virtual void reset() = 0;
    // What the hit rules take the vehicle's object for.
    virtual int userKind() const { return ZARVO_KIND_NONE; }

    // x, y, z (database units), heading, pitch, roll (degrees).
    float startPos[6];
    // Cleared at construction; the player's aircraft keeps its eye
    // position (x, y, z from its origin) in the first three.
    float further[7];
    // The user data of the vehicle's object.
    zarvoUserTag tag;
};

// The motion callbacks of the game's models all act on the reason the same
// way: 2 resets the vehicle, 3 calls `update` with the record, 1 and 4 do
// nothing, anything else is warned about. Always 0.
int ksVehicleMotionDispatch(s_ksMotionCallbackStruct *cb, void (*update)(void *vehicle, s_ksMotionCallbackStruct *cb));

// Builds the motion named `name` with the model `model`, and the player
// carrying `object`; the motion and the object both lead back to `vehicle`.
void ksVehicleMakeMotion(ksVehicle *vehicle, ksObject *object, const char *name, int model, ksMotion **motion,
                         ksPlayer **player);

#endif
