// The guns: the player's pair, an enemy aircraft's gun and the flak cannon.
#include "guns.h"

#include "zarvo.h"

#include "ksbase.h"
#include "kslist.h"

namespace {

// A list of flying rounds, grown once to the pool's size so that adding a
// round while flying never allocates.
ksList *newLiveList(const ksBallistAmmoBank *pool)
{
    ksList *list = ksNewList(5);
    if (!list) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot allocate a list.");
        ksExit(-1);
    }
    for (int i = 0; pool && i < pool->count; i++)
        ksAdd(list, nullptr);
    ksReset(list);
    return list;
}

// Steps every flying round, last first, and gives back the ones that stop.
void stepRounds(ksList *list, double dt)
{
    for (int i = ksGetNum(list) - 1; i >= 0; i--) {
        ksBallistAmmo *r = static_cast<ksBallistAmmo *>(ksGet(list, i));
        if (r->update(dt) == 0) {
            ksRemove(list, r);
            r->reset();
        }
    }
}

void resetRounds(ksList *list)
{
    for (int i = ksGetNum(list) - 1; i >= 0; i--)
        static_cast<ksBallistAmmo *>(ksGet(list, i))->reset();
    ksReset(list);
}

} // namespace

// ------------------------------------------------------------ ksMachGunPair

ksMachGunPair::ksMachGunPair(ksAirPlane *p, ksBallistAmmoBank *pool)
    : plane(p), currentGun(0), rounds(pool), liveRounds(newLiveList(pool)), gunSeq{}, gunSwitch{}, flashes(nullptr),
      flashSeq{}, trigger(0), prevTrigger(1), triggerTime(0.0), lastShot(0.0), gunSnd(nullptr)
{
}

ksMachGunPair::~ksMachGunPair()
{
    ksDelList(liveRounds);
}

void ksMachGunPair::fire()
{
}

void ksMachGunPair::update(double time, double dt)
{
    stepRounds(liveRounds, dt);
    if (trigger != prevTrigger) {
        prevTrigger = trigger;
    } else if (time > triggerTime + 0.21) {
        trigger = 0;
    }
    if (trigger && time > lastShot + 0.2) {
        fire();
        lastShot = time;
    }
}

void ksMachGunPair::reset()
{
    trigger = 0;
    resetRounds(liveRounds);
}

ksAmmoState ksMachGunPair::checkForHitCb(ksBallistAmmo *, ksIsector *, void *)
{
    return 1;
}

// ----------------------------------------------------------- ksEnemyMachGun

ksEnemyMachGun::ksEnemyMachGun(ksEnemyAirPlane *p, ksAirPlane *t, ksBallistAmmoBank *pool)
    : plane(p), target(t), rounds(pool), liveRounds(newLiveList(pool)), trigger(0), prevTrigger(1),
      triggerTime(0.0), lastShot(0.0)
{
}

ksEnemyMachGun::~ksEnemyMachGun()
{
    ksDelList(liveRounds);
}

void ksEnemyMachGun::fire()
{
}

void ksEnemyMachGun::update(double time, double dt)
{
    stepRounds(liveRounds, dt);
    if (trigger != prevTrigger)
        prevTrigger = trigger;
    else if (time > triggerTime + 0.21)
        trigger = 0;
    if (trigger && time > lastShot + 0.5) {
        fire();
        lastShot = time;
    }
}

void ksEnemyMachGun::reset()
{
    trigger = 0;
    resetRounds(liveRounds);
}

ksAmmoState ksEnemyMachGun::checkForHitCb(ksBallistAmmo *, ksIsector *, void *)
{
    return 1;
}

// ----------------------------------------------------------------- ksCannon

ksCannon::ksCannon(float x, float y, float z, ksAirPlane *t, ksBallistAmmoBank *pool)
    : target(t), shells(pool), liveShells(newLiveList(pool)), pos{x, y, z}, nextShot(0.0)
{
}

ksCannon::~ksCannon()
{
    ksDelList(liveShells);
}

void ksCannon::update(double, double)
{
}

void ksCannon::fire(float, float, float, float)
{
}

void ksCannon::reset()
{
    resetRounds(liveShells);
}
