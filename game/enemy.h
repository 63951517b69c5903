// Computer-flown opponents. Each battle region makes its own, flying as
// leader and wingman, and switches them into and out of the scene as the
// player comes and goes. They fly a small state machine of their own
// (motion model 106, one class-wide scratch position) at a constant 40 m/s
// and fire an enemy machine gun when the player is in their sights. Every
// per-frame input comes from the controller (now, frame time, time scale,
// the frame's random value); all of it lives in the shared arena.
#ifndef ZARVO_ENEMY_H
#define ZARVO_ENEMY_H

#include "vehicle.h"

#include "prmath.h"

class ksBallistAmmoBank;
class ksEnemyMachGun;
class ksMotion;
class ksObject;
class ksPlayer;
class pfNode;
class ksPosition;
struct s_ksMotionCallbackStruct;
struct s_tnSound;

// The AI states.
enum {
    KSENEMY_PATROL = 0,
    KSENEMY_ATTACK = 1,
    KSENEMY_RETURN = 2,
    KSENEMY_CLIMB = 3,
    KSENEMY_DESCEND = 4,
    KSENEMY_DIVE = 5,
    KSENEMY_BREAK = 6
};

struct ksEnemyPlaneParameters {
    int typeCode;
    float restPitch;
    float gearHeight;
    int aiState;
    // Damage counted by the controller's detonation handling.
    float hits;
    float velocity[3];
    pfMatrix orientation;
    pfMatrix invOrientation;
};

class ksEnemyAirPlane : public ksVehicle {
public:
    int userKind() const override { return ZARVO_KIND_ENEMY; }
    // The position is in and out: with placeAtRandom set a random start
    // inside the region is written into it first, and the enemy starts
    // there either way.
    ksEnemyAirPlane(float centreX, float centreY, float floor, float ceiling, float radiusSq, ksBallistAmmoBank *pool,
                    int placeAtRandom, float position[6], float skill);
    ~ksEnemyAirPlane() override;

    void reset() override;

    void explode();
    void diveAndExplode();
    void addToScenes();
    void removeFromScenes();

    int outsideBattleRegion(float x, float y);
    int wellInsideBattleRegion(float x, float y);
    int enemyInBattleRegion(float x, float y, float z);
    void getInitialPos(float position[6]);

    void initGenericPlaneParameters();
    void initPlaneParameters();

    static int motionModelCb(s_ksMotionCallbackStruct *cb);
    void resetMotionModel();
    void updateMotionModel(s_ksMotionCallbackStruct *cb);

    // The enemy type for a player's type code and a skill in [0, 1]: the
    // other side's, picked by the integer part of 3 x skill.
    static int enemyType(int playerType, float skill);

    // Half-angle of the firing cone, degrees.
    static float minAngle;

    ksPlayer *player = nullptr;
    ksObject *model = nullptr;
    pfNode *smoke = nullptr;
    ksMotion *motion = nullptr;
    float position[6] = {};
    // The time scale when made x 0.4 x skill x 1.25, kept if the rate
    // changes: regions are made when play starts.
    float turnLimit = 0.0f;
    ksEnemyMachGun *gun = nullptr;
    ksEnemyPlaneParameters *parameters = nullptr;
    int inScene = 0;
    int killThreshold = 5;
    float regionCentre[2] = {};
    float ceiling = 0.0f;
    float floor = 0.0f;
    float radiusSq = 0.0f;
    s_tnSound *engineSound = nullptr;

private:
    // One scratch position for every enemy: positions reach the framework
    // through it, so nothing is allocated while flying.
    static ksPosition *scratch;
};

#endif
