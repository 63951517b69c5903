// The player's bombs: armed for a second after each release request, one
// bomb every 1.5 s, each falling from the aircraft with its velocity.
//
// - The attacker of every Fire and Detonation is gUserPlane's model; the gun
//   pair and the bombs send them, the enemy gun and the cannon never do. A
//   bomb that leaves its range or falls below z = 0 stops without a hit
//   callback, so without a detonation.
#ifndef ZARVO_BOMBS_H
#define ZARVO_BOMBS_H

#include "ammo.h"

class ksAirPlane;
class ksList;

class ksBombs {
public:
    ksBombs(ksAirPlane *plane, ksBallistAmmoBank *bombs);
    ~ksBombs();

    void fire();
    void update(double time, double dt);
    void reset();
    static ksAmmoState checkForHitCb(ksBallistAmmo *bomb, ksIsector *isect, void *data);

    ksAirPlane *plane;
    ksBallistAmmoBank *bombs;
    ksList *liveBombs;
    int release;      // 1 while armed; set by the input hook
    int prevRelease;
    double releaseTime; // game time of the last release request
    double lastDrop;
};

#endif
