// The player's bombs.
#include "bombs.h"

#include "zarvo.h"

#include "ksbase.h"
#include "kslist.h"

ksBombs::ksBombs(ksAirPlane *p, ksBallistAmmoBank *pool)
    : plane(p), bombs(pool), liveBombs(ksNewList(5)), release(0), prevRelease(0), releaseTime(0.0), lastDrop(0.0)
{
}

ksBombs::~ksBombs()
{
    ksDelList(liveBombs);
}

void ksBombs::fire()
{
}

void ksBombs::update(double, double)
{
}

void ksBombs::reset()
{
    release = 0;
}

ksAmmoState ksBombs::checkForHitCb(ksBallistAmmo *, ksIsector *, void *)
{
    return 1;
}
