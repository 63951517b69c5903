// Computer-flown opponents. Each battle region makes its own, flying as
// leader and wingman, and switches them into and out of the scene as the
// player comes and goes. They fly a small state machine of their own
// (motion model 106) at a constant 40 m/s and fire an enemy machine gun
// when the player is in their sights.
//
// - ksEnemyAirPlane (base ksVehicle) and ksBattleRegion live in the shared
//   arena (ksMalloc + placement new, destructor + ksFree), as do the enemy's
//   parameters record and its ksEnemyMachGun; the regions' lists are ksLists
//   (whose new is the arena's). A failed allocation is reported at level 1
//   and ends the game with ksExit(-1); so is a model that cannot be copied
//   ("Cannot find enemy plane object.").
// - Type: the other side of the player's type code, row int(3 x skill)
//   (Allied 0x100 "Fe2b", 0x201 "Sopwith", 0x301 "American"; German 0x11
//   "Fokker", 0x31 "Skyduke", 0x21 "Albatros"). A skill of exactly 1.0 gives
//   row 3, which is 0x201 on the Allied side and 0x11 on the German side; any
//   other out-of-table row is folded the same way instead of reading past the
//   table. Classes 0x200000 Allied, 0x400000 German.
// - The turn limit is the application's time scale at construction x 0.4 x
//   skill x 1.25, and stays so: enemies made at one frame rate keep turning
//   at that rate's limit when the rate changes later; the regions are made
//   when play starts, so the limit is the rate of that moment.
// - Motion model 106 is registered by the first constructor in the program,
//   with one class-wide scratch position: flying allocates nothing.
// - Every per-frame input comes from the controller: now, frame time, time
//   scale and the frame's random value; the gun's trigger time is the motion
//   callback's time. Angle errors are wrapped into -180..180 by repeated
//   steps of 360, since the break-away turn lets the heading run past one
//   turn.
// - Kept as the game has it: a game reset reaches the enemies only through
//   their motions (reason 2), whose reset puts every enemy back into the
//   scene with its motion running, also those of regions that sleep; the
//   region hides them again only at its next wake-up and sleep.
// - Tests (game/tests/test_enemy.cpp): one world per suite in a forked child,
//   the shipped data set configured in one process from a zarvo_mkdata --adf
//   copy without a sound server, the player's aircraft built directly;
//   enemies are placed and stepped through their motion callback with
//   explicit frame time, time scale, random value and callback time, and
//   regions through update with explicit positions.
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
    // Frozen from the time scale at construction (see the constructor).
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
