// Battle regions: their members, and waking and sleeping with the
// player's distance.
#include "region.h"

#include "ksbase.h"
#include "kslist.h"

#include <cstdio>

ksBattleRegion::ksBattleRegion(const char *regionName, float cx, float cy, float minAlt, float maxAlt,
                               ksBallistAmmoBank *enemyAmmo, ksBallistAmmoBank *cannonAmmo)
    : minAltitude(minAlt), maxAltitude(maxAlt), spread(1000.0f), activationRadiusSq(5000000.0f), centreX(cx),
      centreY(cy), enemyBank(enemyAmmo), cannonBank(cannonAmmo)
{
    snprintf(name, sizeof name, "%s", regionName ? regionName : "");
    enemies = new ksList(2);
    balloons = new ksList(5);
    cannons = new ksList(5);
}

ksBattleRegion::~ksBattleRegion()
{
    delete enemies;
    delete balloons;
    delete cannons;
}

void ksBattleRegion::addBalloon(int) {}
void ksBattleRegion::addCannon(float, float, float) {}
void ksBattleRegion::addEnemyPlanes(int) {}
int ksBattleRegion::update(float *, double, double) { return active; }
int ksBattleRegion::getPlaneLocation(int, float *, float *, float *, float *) { return 1; }
void ksBattleRegion::reset() {}
