// Fuel, ammunition and health balloons: they bob between their start
// height and 400; a battle region shows them while the player is near.
#ifndef ZARVO_BALLOON_H
#define ZARVO_BALLOON_H

#include "vehicle.h"

class ksMotion;
class ksObject;
class ksPlayer;
class ksPosition;
class pfNode;

enum { KSBALLOON_FUEL = 0, KSBALLOON_AMMO = 1, KSBALLOON_HEALTH = 2 };

class ksBalloon : public ksVehicle {
public:
    int userKind() const override { return ZARVO_KIND_BALLOON; }
    ksBalloon(int kind, float x, float y, float z);
    ~ksBalloon() override;

    void explode();
    void enable();
    void disable();
    void reset() override;
    void updateMotionModel(s_ksMotionCallbackStruct *cb);
    static int motionModelCb(s_ksMotionCallbackStruct *cb);

    int kind = 0;
    int hits = 0;
    ksPlayer *player = nullptr;
    ksObject *object = nullptr;
    float curPos[3] = {};
    pfNode *node = nullptr;
    ksMotion *motion = nullptr;
    float climbRate = 0.0f;

    static ksPosition *scratch;
};

#endif
