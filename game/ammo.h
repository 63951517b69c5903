// Rounds and their pools. Every projectile of the game (machine-gun
// bullets, bombs, flak shells) is a ksBallistAmmo taken from a fixed pool;
// a round that must see hits borrows an isector from an isector pool, and
// a round with a tracer borrows the effect from a tracer pool. Pools are
// made once at configuration and recycled: nothing allocates while rounds
// fly. Everything lives in the framework's shared arena.
#ifndef ZARVO_AMMO_H
#define ZARVO_AMMO_H

#include "isect.h"
#include "ksdis.h"

#include <cstdint>

class ksObject;
class ksFx;
class ksIsector;
class ksScene;
class ksIsectBank;
class ksTracerBank;
class ksBallistAmmo;

// What a hit callback answers: 0 the round stops (its owner gives it back
// to the pool), 1 it keeps flying.
typedef int ksAmmoState;
enum { KS_AMMO_STOP = 0, KS_AMMO_FLYING = 1 };

typedef ksAmmoState (*ksAmmoCallback)(ksBallistAmmo *round, ksIsector *isect, void *data);

// The most members a pool holds; larger counts are reduced to it.
enum { KS_AMMO_POOL_MAX = 100 };

class ksBallistAmmo {
public:
    ksBallistAmmo(_ksDISType type, float range, float fwdAccel, ksIsectBank *isectBank, ksTracerBank *tracerBank,
                  ksObject *model);
    ~ksBallistAmmo();

    // Launch the round: the callback's answer (1 without one), or 0 when
    // no isector or tracer was free and nothing was launched.
    ksAmmoState fire(int withTracer, float position[3], float velocity[3], ksAmmoCallback cb, void *data,
                     int sendDIS);
    ksAmmoState fireNoIsect(int withTracer, float position[3], float velocity[3], ksAmmoCallback cb, void *data,
                            int sendDIS);
    // One step of the flight: the callback's answer (1 without one), or 0
    // when the round expired. `limit` is a squared distance from the
    // launch point (0: none).
    ksAmmoState update(double dt);
    ksAmmoState updateNoIsect(double dt, float limit);
    void detonate(float position[3], ksObject *hit, int sendDIS);
    void reset();

    // Heading and pitch (degrees, roll 0) of a velocity; (0, 0, 0) when it
    // has no length.
    static void getHPR(const float velocity[3], float hpr[3]);

    int state; // 0 free, 1 flying
    _ksDISType munitionType;
    int fireEvent;
    float fwdAccel;
    ksObject *model;
    ksTracerBank *tracerBank;
    ksFx *tracer;
    ksIsectBank *isectBank;
    ksIsector *isect;
    float launchPos[3];
    float pos[3];
    float hpr[3];
    float vel[3];
    // -1 until the first step sets it (5 steps), again at every firing: a
    // recycled round would otherwise look ahead by another flight's step.
    float probeLength;
    float range;
    float rangeSq;
    ksAmmoCallback callback;
    void *callbackData;
};

class ksBallistAmmoBank {
public:
    ksBallistAmmoBank(int count, _ksDISType type, float range, float fwdAccel, ksIsectBank *isectBank,
                      ksTracerBank *tracerBank, ksObject *model);
    ~ksBallistAmmoBank();

    // The launched round, or none (no free round, or the round refused).
    ksBallistAmmo *fire(int withTracer, float position[3], float velocity[3], ksAmmoCallback cb, void *data,
                        int sendDIS);

    int count;
    int cursor; // the slot handed out last, -1 at first
    ksBallistAmmo *rounds[KS_AMMO_POOL_MAX];
};

// The game's pools use mode 269, bounding-sphere hits: a round stops where
// its probe reaches a target's sphere.
class ksIsectBank {
public:
    ksIsectBank(int count, int method, ksScene *target, unsigned int classMask, unsigned int results, int deferred,
                long mode, ksIsectDiscFunc disc);
    ~ksIsectBank();

    // An enabled free isector, or none.
    ksIsector *getIsector();
    void freeIsector(ksIsector *isect);

    struct Slot {
        ksIsector *isect;
        int inUse;
    };
    int count;
    int cursor;
    Slot slots[KS_AMMO_POOL_MAX];
};

class ksTracerBank {
public:
    ksTracerBank(int count, float red, float green, float blue);
    ~ksTracerBank();

    // A started free tracer in the main scene, or none.
    ksFx *getTracer();
    void freeTracer(ksFx *tracer);

    struct Slot {
        ksFx *tracer;
        int inUse;
    };
    int count;
    int cursor;
    Slot slots[KS_AMMO_POOL_MAX];
};

#endif
