// The guns: the player's pair of cockpit machine guns, the gun of an
// enemy aircraft and the ground flak cannon. Each fires rounds from a pool
// (ammo.h) and keeps its flying rounds in a list of its own, stepping them
// every frame and giving them back to the pool when they stop.
//
// - The gun pair's cadence: a shot when time > last shot + 0.2, last shot =
//   time. At exactly 60 Hz (0.2 s is exactly 12 frames) that is every 13th
//   frame (about 4.6 shots a second, the fifth at 0.867 s), each shot within
//   one frame of 0.2 s after the previous one; the trigger drops 0.21 s after
//   the last report and the cockpit is at rest the frame after. The enemy
//   gun: every 0.5 s at most, the same way.
// - A missing "MachGun" sound (with sound on) gives one warning per gun pair
//   and the guns fire silently; a missing cockpit part prints "Cannot find
//   mach guns in cockpit. " and ends with ksExit(-1).
#ifndef ZARVO_GUNS_H
#define ZARVO_GUNS_H

#include "ammo.h"

class ksAirPlane;
class ksList;
class pfSequence;
class pfSwitch;
struct s_tnSound;

class ksMachGunPair {
public:
    ksMachGunPair(ksAirPlane *plane, ksBallistAmmoBank *rounds);
    ~ksMachGunPair();

    void fire();
    void update(double time, double dt);
    void reset();
    static ksAmmoState checkForHitCb(ksBallistAmmo *round, ksIsector *isect, void *data);

    ksAirPlane *plane;
    int currentGun; // the gun that fires next: 0 left, 1 right
    ksBallistAmmoBank *rounds;
    ksList *liveRounds;
    pfSequence *gunSeq[2];    // "l_gun", "r_gun"
    pfSwitch *gunSwitch[2];   // "l_gunOn", "r_gunOn": the resting guns
    pfSwitch *flashes;        // "flashes"
    pfSequence *flashSeq[2];  // "l_flash", "r_flash"
    int trigger;              // set by the input hook each frame it is held
    int prevTrigger;
    double triggerTime;       // game time of the last trigger report
    double lastShot;
    s_tnSound *gunSnd;        // "MachGun", or none (the guns are then silent)
};

class ksEnemyMachGun {
public:
    // `muzzle`: the carrying aircraft's position, read at each shot.
    ksEnemyMachGun(const float *muzzle, ksAirPlane *target, ksBallistAmmoBank *rounds);
    ~ksEnemyMachGun();

    void fire();
    void update(double time, double dt);
    void reset();
    static ksAmmoState checkForHitCb(ksBallistAmmo *round, ksIsector *isect, void *data);

    const float *muzzle;
    ksAirPlane *target;
    ksBallistAmmoBank *rounds;
    ksList *liveRounds;
    int trigger;
    int prevTrigger;
    double triggerTime;
    double lastShot;
};

class ksCannon {
public:
    ksCannon(float x, float y, float z, ksAirPlane *target, ksBallistAmmoBank *shells);
    ~ksCannon();

    void update(double time, double dt);
    // One shell at a target at squared distance `distSq`.
    void fire(float distSq, float tx, float ty, float tz);
    void reset();

    ksAirPlane *target;
    ksBallistAmmoBank *shells;
    ksList *liveShells;
    float pos[3];
    double nextShot;
};

#endif
