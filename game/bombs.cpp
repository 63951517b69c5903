// The player's bombs.
#include "bombs.h"

#include "airplane.h"
#include "services.h"

#include "ksbase.h"
#include "ksentities.h"
#include "kslist.h"

ksBombs::ksBombs(ksAirPlane *p, ksBallistAmmoBank *pool)
    : plane(p), bombs(pool), liveBombs(ksNewList(5)), release(0), prevRelease(0), releaseTime(0.0), lastDrop(0.0)
{
    if (!liveBombs) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot allocate a list.");
        ksExit(-1);
    }
    // Grown once to the pool's size: adding a falling bomb never allocates.
    for (int i = 0; pool && i < pool->count; i++)
        ksAdd(liveBombs, nullptr);
    // Emptied of the placeholders, since update dereferences every entry it holds.
    ksReset(liveBombs);
}

ksBombs::~ksBombs()
{
    ksDelList(liveBombs);
}

void ksBombs::fire()
{
    ksPlaneParameters *pp = plane->planeParams;
    // With no bombs left a request does nothing and the count stays at zero.
    if (pp->bombs <= 0)
        return;
    pp->bombs--;
    float pos[3] = {pp->position[0], pp->position[1], pp->position[2]};
    float vel[3] = {pp->velocity[0], pp->velocity[1], pp->velocity[2]};
    // The pool may hand out nothing; only a bomb it gives is tracked.
    if (ksBallistAmmo *b = bombs->fire(0, pos, vel, checkForHitCb, this, 1))
        ksAdd(liveBombs, b);
}

void ksBombs::update(double time, double dt)
{
    // Walks backwards so that removing an entry skips none.
    for (int i = ksGetNum(liveBombs) - 1; i >= 0; i--) {
        ksBallistAmmo *b = static_cast<ksBallistAmmo *>(ksGet(liveBombs, i));
        // A result of 0 ends the bomb's flight, and reset returns it to the pool.
        if (b->update(dt) == 0) {
            ksRemove(liveBombs, b);
            b->reset();
        }
    }
    // A new request keeps bombing armed; a request at 10.0 with none after it disarms after 11.0.
    if (release != prevRelease)
        prevRelease = release;
    else if (time > releaseTime + 1.0)
        release = 0;
    // A drop at 10.0 lets the next one fall after 11.5.
    if (release && time > lastDrop + 1.5) {
        fire();
        lastDrop = time;
    }
}

void ksBombs::reset()
{
    release = 0;
    for (int i = ksGetNum(liveBombs) - 1; i >= 0; i--)
        static_cast<ksBallistAmmo *>(ksGet(liveBombs, i))->reset();
    ksReset(liveBombs);
}

ksAmmoState ksBombs::checkForHitCb(ksBallistAmmo *bomb, ksIsector *isect, void *)
{
    float point[3];
    // No intersection point yet: 1 keeps the bomb falling.
    if (ksGetIsectResult(isect, "%I", point) <= 0)
        return 1;
    ksObject *obj;
    ksPart *part;
    unsigned cls;
    // Only a hit that names an object detonates; either way 0 is returned.
    if (zarvoIsectHit(isect, &obj, &part, &cls)) {
        gGame->detonate(ZARVO_HIT_BOMB, point, obj, part, cls);
        bomb->detonate(point, obj, 1);
    }
    return 0;
}
