// Battle regions: circles of the game field, each with its own enemy
// aircraft, balloons and flak. A region wakes when the player's aircraft
// comes within its activation radius and sleeps when it leaves; asleep,
// its members are out of the scene and its cannon are silent.
//
// - A region's getPlaneLocation of an index it does not hold answers 1
//   (destroyed, not drawn) and writes nothing. A region reports its wake-up
//   and sleep at level 5; the destructor deletes balloons, cannon, then
//   aircraft, each list last member first.
#ifndef ZARVO_REGION_H
#define ZARVO_REGION_H

class ksBallistAmmoBank;
class ksList;

class ksBattleRegion {
public:
    ksBattleRegion(const char *name, float centreX, float centreY, float minAltitude, float maxAltitude,
                   ksBallistAmmoBank *enemyBank, ksBallistAmmoBank *cannonBank);
    ~ksBattleRegion();
    ksBattleRegion(const ksBattleRegion &) = delete;
    ksBattleRegion &operator=(const ksBattleRegion &) = delete;

    // Kind 0 fuel, 1 ammunition, 2 health; with a cannon under it.
    void addBalloon(int kind);
    void addCannon(float x, float y, float z);
    // n aircraft: n / 2 leader and wingman pairs, one more when n is odd.
    void addEnemyPlanes(int n);
    // Wakes or puts the region to sleep and runs its cannon; the active flag.
    int update(float *playerPos, double now, double frameTime);
    // 1 when the i-th aircraft is destroyed, else 0.
    int getPlaneLocation(int i, float *x, float *y, float *z, float *heading);
    void reset();

    char name[100];
    int active = 0;
    float minAltitude;
    float maxAltitude;
    float spread;
    float activationRadiusSq;
    float centreX;
    float centreY;
    ksList *enemies = nullptr;
    ksList *balloons = nullptr;
    ksList *cannons = nullptr;
    ksBallistAmmoBank *enemyBank;
    ksBallistAmmoBank *cannonBank;
};

#endif
