// Battle regions: their members, and waking and sleeping with the
// player's distance.
#include "region.h"

#include "airplane.h"
#include "ammo.h"
#include "balloon.h"
#include "enemy.h"
#include "guns.h"
#include "services.h"

#include "ksbase.h"
#include "ksentities.h"
#include "kskernel.h"
#include "kslist.h"
#include "pfscene.h"
#include "switch.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

ksList *newList(int room)
{
    ksList *list = new ksList(room);
    if (!list) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot allocate battle region list.");
        ksExit(-1);
    }
    return list;
}

template <class T> T *member(ksList *list, int i) { return static_cast<T *>((*list)[i]); }

bool destroyed(ksEnemyAirPlane *e) { return e->parameters->hits > e->killThreshold; }

// Out of the scene with its motion stopped and no smoke.
void putAway(ksEnemyAirPlane *e)
{
    e->removeFromScenes();
    ksProp(e->motion, KSMOT_STATE, 0.0f);
    if (e->smoke)
        pfSwitchVal(static_cast<pfSwitch *>(e->smoke), PFSWITCH_OFF);
}

} // namespace

ksBattleRegion::ksBattleRegion(const char *regionName, float cx, float cy, float minAlt, float maxAlt,
                               ksBallistAmmoBank *enemyAmmo, ksBallistAmmoBank *cannonAmmo)
    : minAltitude(minAlt), maxAltitude(maxAlt), spread(1000.0f), activationRadiusSq(5000000.0f), centreX(cx),
      centreY(cy), enemyBank(enemyAmmo), cannonBank(cannonAmmo)
{
    ksNotify(KS_NFY_DEBUG, 0, "ZARVO: Creating battle region <%s>.", regionName);
    snprintf(name, sizeof name, "%s", regionName ? regionName : "");
    enemies = newList(2);
    balloons = newList(5);
    cannons = newList(5);
}

ksBattleRegion::~ksBattleRegion()
{
    for (int i = balloons->getNum() - 1; i >= 0; i--)
        zarvoDelete(member<ksBalloon>(balloons, i));
    for (int i = cannons->getNum() - 1; i >= 0; i--)
        zarvoDelete(member<ksCannon>(cannons, i));
    for (int i = enemies->getNum() - 1; i >= 0; i--)
        zarvoDelete(member<ksEnemyAirPlane>(enemies, i));
    delete enemies;
    delete balloons;
    delete cannons;
}

void ksBattleRegion::addBalloon(int kind)
{
    const float r1 = static_cast<float>(drand48());
    const float r2 = static_cast<float>(drand48());
    const float r3 = static_cast<float>(drand48());
    const float x = centreX + (0.5f - r1) * spread;
    const float y = centreY + (0.5f - r2) * spread;
    const float z = minAltitude + r3 * 100.0f;
    ksBalloon *balloon = zarvoNew<ksBalloon>("a balloon", kind, x, y, z);
    const float gunZ = minAltitude - 150.0f;
    addCannon(x, y, gunZ < 0.0f ? 0.0f : gunZ);
    balloons->add(balloon);
}

void ksBattleRegion::addCannon(float x, float y, float z)
{
    cannons->add(zarvoNew<ksCannon>("a cannon", x, y, z, gUserPlane, cannonBank));
}

void ksBattleRegion::addEnemyPlanes(int n)
{
    // One formation record for the whole call: each leader writes its
    // random start into it and its wingman starts beside that.
    float formation[6] = {};
    auto make = [&](int placeAtRandom, float skill) {
        return zarvoNew<ksEnemyAirPlane>("an enemy plane", centreX, centreY, minAltitude, maxAltitude,
                                         spread * spread, enemyBank, placeAtRandom, formation, skill);
    };
    for (int i = 0; i < n / 2; i++) {
        const float r = static_cast<float>(drand48());
        ksEnemyAirPlane *leader = make(1, r);
        formation[0] += 20.0f;
        formation[1] += 20.0f;
        formation[2] += 20.0f * r;
        ksEnemyAirPlane *wingman = make(0, r);
        enemies->add(leader);
        enemies->add(wingman);
    }
    if (n % 2)
        enemies->add(make(1, static_cast<float>(drand48())));
}

int ksBattleRegion::update(float *playerPos, double now, double frameTime)
{
    const float dx = playerPos[0] - centreX, dy = playerPos[1] - centreY;
    const float d2 = dy * dy + dx * dx;
    if (d2 > activationRadiusSq) {
        if (active) {
            ksNotify(KS_NFY_DEBUG, 0, "Deactivating region <%s>.", name);
            for (int i = 0; i < balloons->getNum(); i++)
                member<ksBalloon>(balloons, i)->disable();
            for (int i = 0; i < enemies->getNum(); i++)
                putAway(member<ksEnemyAirPlane>(enemies, i));
            active = 0;
        }
        return active;
    }
    if (!active) {
        ksNotify(KS_NFY_DEBUG, 0, "Activating region <%s>.", name);
        for (int i = 0; i < balloons->getNum(); i++) {
            ksBalloon *b = member<ksBalloon>(balloons, i);
            if (b->hits < 5)
                b->enable();
        }
        for (int i = 0; i < enemies->getNum(); i++) {
            ksEnemyAirPlane *e = member<ksEnemyAirPlane>(enemies, i);
            if (destroyed(e)) {
                e->reset();
            } else {
                e->addToScenes();
                ksProp(e->motion, KSMOT_STATE, 1.0f);
            }
        }
        active = 1;
    }
    for (int i = 0; i < cannons->getNum(); i++)
        member<ksCannon>(cannons, i)->update(now, frameTime);
    return active;
}

int ksBattleRegion::getPlaneLocation(int i, float *x, float *y, float *z, float *heading)
{
    ksEnemyAirPlane *e = member<ksEnemyAirPlane>(enemies, i);
    if (!e)
        return 1;
    *x = e->position[0];
    *y = e->position[1];
    *z = e->position[2];
    *heading = e->position[3];
    return destroyed(e) ? 1 : 0;
}

void ksBattleRegion::reset()
{
    active = 0;
    for (int i = 0; i < balloons->getNum(); i++) {
        ksBalloon *b = member<ksBalloon>(balloons, i);
        b->reset();
        b->disable();
    }
    for (int i = 0; i < enemies->getNum(); i++) {
        ksEnemyAirPlane *e = member<ksEnemyAirPlane>(enemies, i);
        e->reset();
        putAway(e);
    }
}
