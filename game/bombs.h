// The player's bombs: armed for a second after each release request, one
// bomb every 1.5 s, each falling from the aircraft with its velocity.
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
