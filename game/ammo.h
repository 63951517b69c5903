// Rounds and their pools. Every projectile of the game (machine-gun
// bullets, bombs, flak shells) is a ksBallistAmmo taken from a fixed pool;
// a round that must see hits borrows an isector from an isector pool, and
// a round with a tracer borrows the effect from a tracer pool. Pools are
// made once at configuration and recycled: nothing allocates while rounds
// fly. Everything lives in the framework's shared arena.
//
// - A round's position step is v·dt + 0.5·a·dt: one factor dt in the second
//   term, not dt². Over a flight it adds a constant a/2 to the velocity, the
//   same at every frame rate, and the game's gun ranges, bomb drops and flak
//   bursts are those of this rule; it stays. Integration is in double, stored
//   as floats. A test pins it: 60 steps of 1/60 s end at p0 + v0 + a·(61/120
//   + 1/2), to float precision.
// - Pools (ksBallistAmmoBank, ksIsectBank, ksTracerBank) hold at most 100
//   members, search from the slot after the cursor and wrap. Members are
//   named "isect%d(0x%lx)" and "tracer%d(0x%lx)" with the pool's address as
//   uintptr_t. A slot's index is the member's user data; giving back a member
//   the pool does not hold is ignored.
// - Nothing allocates while flying: rounds, isectors and tracers are made
//   with their pools, positions go through one scratch position for all
//   rounds, the main scene is looked up ("MainScene") when pools and rounds
//   are made, and each weapon's live list (ksList, made with capacity 5) is
//   grown once to its pool's size at construction. A test checks that a
//   second burst of 12 rounds takes no arena bytes.
// - The probe length is -1 again at every firing, so each flight's first step
//   sets its own (5 x that step): a recycled round would otherwise keep the
//   first flight's probe, and a bomb first dropped standing would look a
//   fraction of a step ahead on every later drop and fall through what it
//   should hit.
// - The pools' isectors use mode 269, which reports bounding-sphere hits (the
//   hit point is the segment's end): a round stops where its probe (5 steps
//   long after the first step, 30 m at firing) reaches a target's bounding
//   sphere.
// - Tests (game/tests/weapontest.h) run each case in a forked child with a
//   fresh one-process framework: a game object, a main scene, small models
//   made in code ("FokkerDCS" with its control surfaces, "CockPit" with the
//   guns' sequences and switches, "Bomb", "Fe2b", a 10 m "Wall"), the
//   aircraft's two isectors and "Pilot", and a fake clock (_ksTimeHook).
//   WeaponsDis runs the program (gamerun.h), fires a burst and drops a bomb
//   through XTEST, keeps every datagram of its DIS port and has tshark read
//   them: no malformed flag, munition types, quantity and rate 1, results 1
//   or 3, no Fire PDU of another entity, at most about five gun Fire PDUs a
//   second by arrival.
// - bench/rounds_bench.cpp: one frame of 12 player and 10 enemy rounds over a
//   terrain beside the same 22 isectors moved and updated bare; a round that
//   stops or leaves the terrain is fired again inside the timed frame. Goal:
//   at most 1.5 x.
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
    float probeLength; // -1 until the first step sets it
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
