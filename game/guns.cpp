// The guns: the player's pair, an enemy aircraft's gun and the flak cannon.
#include "guns.h"

#include "airplane.h"
#include "services.h"

#include "ksaudio.h"
#include "ksbase.h"
#include "ksentities.h"
#include "kslist.h"
#include "pfscene.h"
#include "prmath.h"
#include "sequence.h"
#include "switch.h"
#include "tn.h"

#include <cmath>
#include <cstdio>

namespace {

// Where the rounds leave the cockpit guns, body axes, indexed by the gun
// that fires next once the pair has alternated: the right gun (1) from
// the right, the left gun (0) from the left.
const pfVec3 kGunOffset[2] = {pfVec3(-0.5f, 0.5f, 0.0f), pfVec3(0.5f, 0.5f, 0.0f)};
const float kMuzzleSpeed = 800.0f;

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

// The hit rule of a gun round: the controller's detonation for what the
// isector hit, part or object. Answers the object hit (none when the
// isector had no result); `hadResult` says whether it had one.
ksObject *reportHit(int kind, ksIsector *isect, float point[3], bool *hadResult)
{
    *hadResult = ksGetIsectResult(isect, "%I", point) > 0;
    if (!*hadResult)
        return nullptr;
    ksObject *obj;
    ksPart *part;
    unsigned cls;
    if (zarvoIsectHit(isect, &obj, &part, &cls))
        gGame->detonate(kind, point, obj, part, cls);
    return obj;
}

pfSequence *asSeq(pfNode *node)
{
    return static_cast<pfSequence *>(node);
}

pfSwitch *asSwitch(pfNode *node)
{
    return static_cast<pfSwitch *>(node);
}

} // namespace

// ------------------------------------------------------------ ksMachGunPair

ksMachGunPair::ksMachGunPair(ksAirPlane *p, ksBallistAmmoBank *pool)
    : plane(p), currentGun(0), rounds(pool), liveRounds(newLiveList(pool)), gunSeq{}, gunSwitch{}, flashes(nullptr),
      flashSeq{}, trigger(0), prevTrigger(1), triggerTime(0.0), lastShot(0.0), gunSnd(nullptr)
{
    ksObject *cockpit = ksFindObj("CockPit");
    auto node = [cockpit](const char *name) -> pfNode * {
        ksPart *part = cockpit ? ksFindPartOccurance(cockpit, name, 0) : nullptr;
        pfNode *n = part ? ksGetPartPfNode(part) : nullptr;
        if (!n) {
            printf("Cannot find mach guns in cockpit. \n");
            fflush(stdout);
            ksExit(-1);
        }
        return n;
    };
    auto gun = [&](const char *name) {
        pfSequence *seq = asSeq(node(name));
        pfSeqDuration(seq, 0.75f, 1);
        pfSeqMode(seq, PFSEQ_STOP);
        return seq;
    };
    auto resting = [&](const char *name) {
        pfSwitch *sw = asSwitch(node(name));
        pfSwitchVal(sw, PFSWITCH_ON);
        return sw;
    };
    gunSeq[0] = gun("l_gun");
    gunSwitch[0] = resting("l_gunOn");
    gunSeq[1] = gun("r_gun");
    gunSwitch[1] = resting("r_gunOn");
    flashes = asSwitch(node("flashes"));
    pfSwitchVal(flashes, PFSWITCH_OFF);
    const char *flashNames[2] = {"l_flash", "r_flash"};
    for (int i = 0; i < 2; i++) {
        flashSeq[i] = asSeq(node(flashNames[i]));
        float speed = 1.0f;
        int reps = 1;
        pfGetSeqDuration(flashSeq[i], &speed, &reps);
        pfSeqDuration(flashSeq[i], speed, 1);
        pfSeqMode(flashSeq[i], PFSEQ_STOP);
    }
    if (gGame && gGame->soundFlag) {
        // Without the sound the guns still fire, silently: the data set may
        // lack it, and it is no reason to end the game.
        gunSnd = tnFindSnd("MachGun");
        if (gunSnd) {
            ksAddSnd(plane->model, gunSnd);
            tnProp(gunSnd, TN_SND_RETRIGGER, 1.0f);
        } else {
            ksNotify(KS_NFY_WARN, 0, "Cannot find MachGun sound: the guns fire silently.");
        }
    }
}

ksMachGunPair::~ksMachGunPair()
{
    ksDelList(liveRounds);
}

void ksMachGunPair::fire()
{
    ksPlaneParameters *pp = plane->planeParams;
    if (pp->rounds <= 0) {
        pfSwitchVal(gunSwitch[0], PFSWITCH_ON);
        pfSwitchVal(gunSwitch[1], PFSWITCH_ON);
        return;
    }
    pp->rounds--;
    const int k = currentGun, o = 1 - currentGun;
    pfSwitchVal(gunSwitch[o], PFSWITCH_ON);
    pfSeqMode(gunSeq[o], PFSEQ_STOP);
    pfSeqMode(flashSeq[o], PFSEQ_STOP);
    pfSwitchVal(gunSwitch[k], PFSWITCH_OFF);
    pfSeqMode(gunSeq[k], PFSEQ_START);
    pfSwitchVal(flashes, PFSWITCH_ON);
    pfSeqMode(flashSeq[k], PFSEQ_START);
    currentGun = o;

    if (gunSnd)
        ksTriggerSnd(gunSnd);
    pfVec3 offset, muzzle;
    pfXformVec3(offset, kGunOffset[currentGun], pp->orient);
    pfXformVec3(muzzle, pfVec3(0.0f, kMuzzleSpeed, 0.0f), pp->orient);
    float start[3], vel[3];
    for (int i = 0; i < 3; i++) {
        start[i] = pp->position[i] + offset.vec[i];
        vel[i] = muzzle.vec[i] + pp->velocity[i];
    }
    if (ksBallistAmmo *r = rounds->fire(1, start, vel, checkForHitCb, this, 1))
        ksAdd(liveRounds, r);
}

// Both guns shown at rest, their firing sequences and the muzzle flashes
// stopped: on the trigger's release and on a reset.
static void restGuns(ksMachGunPair *g)
{
    pfSwitchVal(g->gunSwitch[0], PFSWITCH_ON);
    pfSwitchVal(g->gunSwitch[1], PFSWITCH_ON);
    pfSeqMode(g->gunSeq[0], PFSEQ_STOP);
    pfSeqMode(g->gunSeq[1], PFSEQ_STOP);
    pfSwitchVal(g->flashes, PFSWITCH_OFF);
    pfSeqMode(g->flashSeq[0], PFSEQ_STOP);
    pfSeqMode(g->flashSeq[1], PFSEQ_STOP);
}

void ksMachGunPair::update(double time, double dt)
{
    stepRounds(liveRounds, dt);
    if (trigger != prevTrigger) {
        if (!trigger)
            restGuns(this);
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
    restGuns(this);
    resetRounds(liveRounds);
}

ksAmmoState ksMachGunPair::checkForHitCb(ksBallistAmmo *round, ksIsector *isect, void *)
{
    float point[3];
    bool hadResult = false;
    ksObject *obj = reportHit(ZARVO_HIT_GUN, isect, point, &hadResult);
    if (!hadResult)
        return 1;
    round->detonate(point, obj, 1);
    return 0;
}

// ----------------------------------------------------------- ksEnemyMachGun

ksEnemyMachGun::ksEnemyMachGun(const float *m, ksAirPlane *t, ksBallistAmmoBank *pool)
    : muzzle(m), target(t), rounds(pool), liveRounds(newLiveList(pool)), trigger(0), prevTrigger(1),
      triggerTime(0.0), lastShot(0.0)
{
}

ksEnemyMachGun::~ksEnemyMachGun()
{
    ksDelList(liveRounds);
}

void ksEnemyMachGun::fire()
{
    ksPlaneParameters *tp = target->planeParams;
    pfVec3 dir(tp->velocity[0], tp->velocity[1], tp->velocity[2]);
    pfNormalizeVec3(dir);
    float origin[3] = {muzzle[0], muzzle[1], muzzle[2]};
    const float *t = tp->position;
    const float h = std::sqrt((t[0] - origin[0]) * (t[0] - origin[0]) + (t[1] - origin[1]) * (t[1] - origin[1]));
    // Ten metres ahead along the target's path and 1 % of the horizontal
    // distance higher.
    pfVec3 aim(t[0] + 10.0f * dir.vec[0] - origin[0], t[1] + 10.0f * dir.vec[1] - origin[1],
               t[2] + 10.0f * dir.vec[2] + 0.01f * h - origin[2]);
    pfNormalizeVec3(aim);
    pfVec3 v;
    pfScaleVec3(v, kMuzzleSpeed, aim);
    float vel[3] = {v.vec[0], v.vec[1], v.vec[2]};
    if (ksBallistAmmo *r = rounds->fire(1, origin, vel, checkForHitCb, this, 0))
        ksAdd(liveRounds, r);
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

ksAmmoState ksEnemyMachGun::checkForHitCb(ksBallistAmmo *, ksIsector *isect, void *)
{
    float point[3];
    bool hadResult = false;
    reportHit(ZARVO_HIT_GUN, isect, point, &hadResult);
    return hadResult ? 0 : 1;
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

void ksCannon::update(double time, double dt)
{
    const float *t = target->planeParams->position;
    const float dx = t[0] - pos[0], dy = t[1] - pos[1], dz = t[2] - pos[2];
    const float distSq = dx * dx + dy * dy + dz * dz;
    for (int i = ksGetNum(liveShells) - 1; i >= 0; i--) {
        ksBallistAmmo *s = static_cast<ksBallistAmmo *>(ksGet(liveShells, i));
        if (s->updateNoIsect(dt, 0.85f * distSq) != 0)
            continue;
        // The shell bursts: short of the target, out of range or on the
        // ground, and it hurts the target only within 25 m.
        gGame->createFlakExplosion(s->pos);
        const float bx = t[0] - s->pos[0], by = t[1] - s->pos[1], bz = t[2] - s->pos[2];
        if (bx * bx + by * by + bz * bz < 625.0f) {
            // At the lowest level nothing hurts the player: the burst is
            // heard, not felt.
            target->hit(gGame->selection.level == 0 ? 0 : 1, 0);
            if (target->planeParams->damagePoints > 25)
                target->diveAndExplode();
        }
        ksRemove(liveShells, s);
        s->reset();
    }
    if (distSq < 1000000.0f && time > nextShot) {
        nextShot = time + 5.0 * drand48();
        fire(distSq, t[0], t[1], t[2]);
    }
}

void ksCannon::fire(float distSq, float tx, float ty, float tz)
{
    const float aimZ = tz + 0.2f * std::sqrt(distSq);
    const float scatter = 20.0f - 40.0f * static_cast<float>(gGame->randomValue);
    pfVec3 dir(tx - pos[0] + scatter, ty - pos[1] + scatter, aimZ - pos[2]);
    pfNormalizeVec3(dir);
    pfVec3 v;
    pfScaleVec3(v, 250.0f, dir);
    float vel[3] = {v.vec[0], v.vec[1], v.vec[2]};
    if (ksBallistAmmo *s = shells->fire(0, pos, vel, nullptr, this, 0))
        ksAdd(liveShells, s);
}

void ksCannon::reset()
{
    resetRounds(liveShells);
}
