/*
 * Sends local fires and detonations as Fire and Detonation PDUs, and shows each fire and
 * detonation, sent or received, as an effect from the module's bank. Both send paths use
 * fillShared for the burst, identifiers and converted vectors, and stampAndSend for the exercise
 * byte, time stamp and send. A fire takes an event identifier in a 100-slot ring, and the 1-based
 * index it returns lets a later detonation quote that event. Received PDUs from another site or
 * host with finite values are shown and passed to the application. A received detonation also
 * moves the detonation observer, which updateDetonation later switches off.
 */
#include "disweapons.h"

#include "disinbentity.h"
#include "dismain.h"
#include "disoutbentity.h"

#include "dis.h"
#include "object.h"

#include <cmath>
#include <cstring>

namespace {

// The observer property read and written to switch the detonation observer on (1) and off (0).
enum { kObservState = 2000 };

const char *objName(ksObject *o)
{
    const char *n = o ? o->getName() : nullptr;
    return n ? n : "";
}

// False at the first value that is infinite or not a number.
bool finite(const double *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// The identifier of an object's published entity, else (when `inbound`)
// of its received one, else null.
const DtEntityIdentifier *idOf(ksObject *object, bool inbound)
{
    if (!object)
        return nullptr;
    if (disOutbEntity *o = gDis->findOutbEntity(object))
        if (const DtEntityIdentifier *id = o->getDisId())
            return id;
    if (inbound)
        if (disInbEntity *i = gDis->findInbEntity(object))
            return i->getDisId();
    return nullptr;
}

// What a Fire and a Detonation PDU share: the burst, the three entities
// (`none` where an object publishes or receives none), the location and
// velocity in DIS axes (converted when the module converts; the caller sets
// those two with its PDU's own setters), and the report of the send. `a` is
// the attacker's published entity.
template <class Pdu>
void fillShared(Pdu &pdu, const char *what, ksObject *attacker, const DtEntityIdentifier &a, ksObject *target,
                ksObject *munition, const DtEntityIdentifier &none, const DtEntityType &type, int warhead, int fuze,
                int quantity, int rate, const double location[3], const double velocity[3], double loc[3],
                double vel[3])
{
    // A target may be a published or a received entity; a munition may only be a published one.
    const DtEntityIdentifier *targetId = idOf(target, true);
    const DtEntityIdentifier *munitionId = idOf(munition, false);
    const DtEntityIdentifier &t = targetId ? *targetId : none;
    // Quantity and rate keep their low 16 bits: 70000 goes out as 4464.
    pdu.setBurst(DtBurstDescriptor(type, warhead, fuze, quantity & 0xffff, rate & 0xffff));
    pdu.setAttackerId(a);
    pdu.setTargetId(t);
    pdu.setMunitionId(munitionId ? *munitionId : none);
    if (gDis->convert) {
        gDis->getDisPos(location, loc);
        gDis->getDisVec(velocity, vel);
    } else {
        memcpy(loc, location, 3 * sizeof(double));
        memcpy(vel, velocity, 3 * sizeof(double));
    }
    ksNotify(KS_NFY_DEBUG, 0, "DIS sending %s pdu:  from= %s (id=%d)  to= %s (id=%d)  munition= %s", what,
             objName(attacker), a.entity(), objName(target), t.entity(), objName(munition));
}

// The exercise byte, the absolute stamp when the module keeps one, and
// the send.
void stampAndSend(DtPdu &pdu)
{
    // Byte 1 of the header carries the exercise. With time type 1, an absolute stamp is written
    // big-endian over bytes 4 to 7.
    pdu.bytes()[1] = static_cast<uint8_t>(gDis->exerciseId);
    if (gDis->timeType == 1)
        plPutBE32(pdu.bytes() + 4, static_cast<uint32_t>(DtMakeTimeStamp(gDis->getAbsTime(), 1)));
    gDis->exConn->send(pdu);
}

} // namespace

disWeapons::disWeapons() : nullEntityId(0, 0, 0), munitionMaps(4) {}

disWeapons::~disWeapons()
{
    // The maps came from ksCalloc in addMunitionMap, so they go back with ksFree.
    for (int i = 0; i < munitionMaps.getNum(); i++)
        ksFree(munitionMaps[i]);
}

void disWeapons::resolve()
{
    detObs = ksFindObserv(detObsName);
    // An empty name asks for no observer, so only a named observer that is missing is reported.
    if (!detObs && detObsName[0])
        ksNotify(KS_NFY_WARN, 0, "Could not find detonation observer <%s>", detObsName);
    // Entity 0 at this station's site and host is sent wherever a target or munition has no
    // entity.
    nullEntityId = DtEntityIdentifier(gDis->site, gDis->host, 0);
}

void disWeapons::open()
{
    firePdu.reset(new DtFirePdu);
    detPdu.reset(new DtDetonationPdu);
}

void disWeapons::close()
{
    firePdu.reset();
    detPdu.reset();
}

DtEventID disWeapons::eventFor(int index) const
{
    // Only what a fire returned names a fire; anything else, like an
    // index below 1, quotes none.
    if (index >= 1 && index <= RING_SIZE && eventSet[index - 1])
        return events[index - 1];
    return DtEventID(gDis->site, gDis->host, 0);
}

int disWeapons::fireMunition(ksObject *attacker, ksObject *target, ksObject *munition, int kind, int domain,
                             int country, int category, int subcategory, int specific, int extra,
                             const double location[3], const double velocity[3], int warhead, int fuze, int quantity,
                             int rate, double range)
{
    disMain *m = gDis;
    const DtEntityIdentifier *attackerId = idOf(attacker, false);
    // Nothing is sent unless the attacker is published and the exercise is open with both PDUs
    // made.
    if (!attackerId || !m->exConn || !firePdu || !detPdu)
        return -1;
    const DtEntityType type(kind, domain, country, category, subcategory, specific, extra);
    // The ring index starts at -1, so the first fire fills slot 0 and returns 1. After slot 99 it
    // wraps to 0, so the 101st fire returns 1 again, and a detonation quoting 1 then names that
    // newer fire.
    eventIndex = eventIndex + 1 < RING_SIZE ? eventIndex + 1 : 0;
    events[eventIndex] = m->exConn->makeNextEventId();
    eventSet[eventIndex] = true;
    firePdu->setEventId(events[eventIndex]);
    double loc[3], vel[3];
    fillShared(*firePdu, "fire", attacker, *attackerId, target, munition, nullEntityId, type, warhead, fuze,
               quantity, rate, location, velocity, loc, vel);
    firePdu->setLocation(loc);
    firePdu->setVelocity(vel);
    firePdu->setRange(range);
    // The sender sees its own fire here, because its echo is dropped on receipt.
    showWeaponsFire(firePdu.get());
    stampAndSend(*firePdu);
    return eventIndex + 1;
}

int disWeapons::detMunition(ksObject *attacker, ksObject *target, ksObject *munition, int index, int kind,
                            int domain, int country, int category, int subcategory, int specific, int extra,
                            const double location[3], const double velocity[3], int warhead, int fuze, int quantity,
                            int rate, int result)
{
    const DtEntityIdentifier *attackerId = idOf(attacker, false);
    if (!attackerId || !gDis->exConn || !firePdu || !detPdu)
        return -1;
    const DtEntityType type(kind, domain, country, category, subcategory, specific, extra);
    // An index that no fire returned leaves the event with entity 0.
    detPdu->setEventId(eventFor(index));
    double loc[3], vel[3];
    fillShared(*detPdu, "detination", attacker, *attackerId, target, munition, nullEntityId, type, warhead,
               fuze, quantity, rate, location, velocity, loc, vel);
    detPdu->setWorldLocation(loc);
    detPdu->setVelocity(vel);
    detPdu->setResult(static_cast<DtDetonationResult>(result));
    showWeaponsDet(detPdu.get());
    stampAndSend(*detPdu);
    return 0;
}

bool disWeapons::finitePdu(const double location[3], const double velocity[3])
{
    if (finite(location, 3) && finite(velocity, 3))
        return true;
    // Reports fall at the 1st, 10th, 100th refusal and so on, so a flood logs only a handful of
    // lines.
    if (++refusedNonFinite == nextNonFiniteReport) {
        ksNotify(KS_NFY_WARN, 0, "DIS: Refused %lu Fire and Detonation PDUs with values that are not numbers.",
                 refusedNonFinite);
        nextNonFiniteReport *= 10;
    }
    return false;
}

void disWeapons::fireControlCb(DtPdu *pdu, void *)
{
    if (!gDis || !pdu || pdu->pduKind() != DtFirePduKind)
        return;
    DtFirePdu *fire = static_cast<DtFirePdu *>(pdu);
    const DtEntityIdentifier &a = fire->attackerId();
    // Fires from this station's own site and host are skipped; the sender showed them when it sent
    // them.
    if (a.site() == gDis->site && a.host() == gDis->host)
        return; // our own, echoed
    disWeapons &w = gDis->weapons;
    if (!w.finitePdu(fire->location(), fire->velocity()))
        return;
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Got a fire PDU");
    w.showWeaponsFire(fire);
    gDis->callUserFireCb(fire);
}

void disWeapons::detonationControlCb(DtPdu *pdu, void *)
{
    if (!gDis || !pdu || pdu->pduKind() != DtDetonationPduKind)
        return;
    DtDetonationPdu *det = static_cast<DtDetonationPdu *>(pdu);
    const DtEntityIdentifier &a = det->attackerId();
    if (a.site() == gDis->site && a.host() == gDis->host)
        return;
    disWeapons &w = gDis->weapons;
    if (!w.finitePdu(det->worldLocation(), det->velocity()))
        return;
    // Unlike a local detonation, a received one also moves the detonation observer.
    w.showWeaponsDetObs(det);
    gDis->callUserDetCb(det);
}

void disWeapons::showBurst(int which, const DtBurstDescriptor &burst, const double location[3],
                           const double velocity[3], double pose[6])
{
    disMain *m = gDis;
    // With conversion on, the location and velocity go to framework axes; otherwise they are used
    // as received.
    if (m->convert) {
        m->getKestraPos(location, pose);
        m->getKestraVec(velocity, pose + 3); // the direction, for now
    } else {
        memcpy(pose, location, 3 * sizeof(double));
        memcpy(pose + 3, velocity, 3 * sizeof(double));
    }
    // Copied first, because getEuler zeroes its output, pose + 3, before it reads its input.
    double v[3] = {pose[3], pose[4], pose[5]};
    getEuler(v, pose + 3);
    ksFx *fx = findBurstFx(which, burst);
    if (!fx) {
        ksNotify(KS_NFY_WARN, 0, "DIS: No more free effects!  Increase num allocated DIS effects.");
        return;
    }
    ksPosVecD(m->scratchPos, pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]);
    ksPos(fx, m->scratchPos);
    // Straight back: it runs on, and the bank takes it when its time is up.
    m->freeFx(fx);
}

void disWeapons::showWeaponsFire(DtFirePdu *pdu)
{
    double pose[6];
    showBurst(FIRE_FX, pdu->burst(), pdu->location(), pdu->velocity(), pose);
}

void disWeapons::showWeaponsDet(DtDetonationPdu *pdu)
{
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Got a detonation PDU");
    double pose[6];
    showBurst(DET_FX, pdu->burst(), pdu->worldLocation(), pdu->velocity(), pose);
}

void disWeapons::showWeaponsDetObs(DtDetonationPdu *pdu)
{
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Got a detonation PDU");
    double pose[6];
    showBurst(DET_FX, pdu->burst(), pdu->worldLocation(), pdu->velocity(), pose);
    if (!detObs)
        return;
    // The observer is switched on only when not already in state 1. detObsActive records that this
    // code did it, so updateDetonation switches off only what was switched on here.
    if (static_cast<int>(ksGetProp(detObs, kObservState)) != 1) {
        ksProp(detObs, kObservState, 1.0f);
        detObsActive = 1;
    }
    // Beside the burst, 50 m south of it whatever the munition's heading.
    ksPosVec(gDis->scratchPos, static_cast<float>(pose[0]), static_cast<float>(pose[1] - 50.0),
             static_cast<float>(pose[2]), static_cast<float>(pose[3]), static_cast<float>(pose[4]), 0.0f);
    ksPos(detObs, gDis->scratchPos);
    // Each detonation pushes the off time on: two detonations 10 s apart, with the default
    // duration, keep the observer on until 20 s after the first.
    detObsOffTime = ksGetTime() + detObsDuration;
}

void disWeapons::updateDetonation()
{
    // An off time of 0 means nothing is pending; otherwise nothing happens until ksGetTime has
    // passed it.
    if (!detObs || detObsOffTime == 0.0 || !(detObsOffTime < ksGetTime()))
        return;
    if (detObsActive) {
        ksProp(detObs, kObservState, 0.0f);
        detObsActive = 0;
    }
    // Cleared even when detObsActive was 0, so the test above stops passing.
    detObsOffTime = 0.0;
}

ksFx *disWeapons::findBurstFx(int which, const DtBurstDescriptor &burst)
{
    const disEntityTypeRec type = disTypeRecOf(burst.munition);
    disMunitionsMap *best = nullptr;
    int bestScore = 0;
    for (int i = 0; i < munitionMaps.getNum(); i++) {
        disMunitionsMap *map = static_cast<disMunitionsMap *>(munitionMaps[i]);
        int exact = 0, wild = 0;
        const int score = map->matchCount(type, &exact, &wild);
        // A map equal in all seven fields wins at once. Otherwise the highest score wins, the
        // earliest map wins a tie, and a map scoring 0 is never chosen.
        if (exact == 7) {
            best = map;
            break;
        }
        if (score > bestScore) {
            bestScore = score;
            best = map;
        }
    }
    if (!best)
        return nullptr;
    // The chosen map's template goes to getFx, which gives a copy from the bank or null when none
    // is free.
    return gDis->getFx(which == FIRE_FX ? best->fireFx : best->detFx);
}

void disWeapons::getEuler(const double velocity[3], double hpr[3])
{
    const double kDeg = 180.0 / M_PI;
    hpr[0] = hpr[1] = hpr[2] = 0.0;
    const float length =
        std::sqrt(static_cast<float>(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]));
    // A near-zero velocity leaves heading and pitch at 0.
    if (length < 1e-5f)
        return;
    const float inv = 1.0f / length;
    const float n[3] = {static_cast<float>(velocity[0]) * inv, static_cast<float>(velocity[1]) * inv,
                        static_cast<float>(velocity[2]) * inv};
    // Heading is 0 along +y and -90 degrees along +x: (1, 0, 0) gives -90.
    const float heading = -std::atan2(n[0], n[1]);
    // Turned back by the heading about z (a row vector times the toolkit's
    // rotation matrix), the direction lies in the y-z plane.
    const float c = std::cos(-heading), s = std::sin(-heading);
    const float wy = n[0] * s + n[1] * c;
    const float wz = n[2];
    hpr[0] = heading * kDeg;
    // Pitch is the angle above the horizontal: (0, 1, 1) gives heading 0, equal wy and wz, and
    // pitch 45.
    hpr[1] = std::atan2(wz, wy) * kDeg;
}

int disWeapons::addMunitionMap(ksFx *fireFx, ksFx *detFx, int kind, int domain, int country, int category,
                               int subcategory, int specific, int extra)
{
    // Zero-filled from the shared arena; -1 when the allocation fails.
    auto *map = static_cast<disMunitionsMap *>(ksCalloc(sizeof(disMunitionsMap), ksGetSharedArena()));
    if (!map)
        return -1;
    map->mapType = disTypeRecOf(DtEntityType(kind, domain, country, category, subcategory, specific, extra));
    map->fireFx = fireFx;
    map->detFx = detFx;
    // findBurstFx walks this list by index and keeps the first of equal scores.
    munitionMaps.add(map);
    return 0;
}

int disWeapons::getMunitionMap(int i, ksFx **fireFx, ksFx **detFx, int type[7]) const
{
    if (i < 0 || i >= munitionMaps.getNum())
        return -1;
    const disMunitionsMap *map = static_cast<const disMunitionsMap *>(munitionMaps[i]);
    *fireFx = map->fireFx;
    *detFx = map->detFx;
    const disEntityTypeRec &t = map->mapType;
    // The seven fields, widened to int, in the order kind, domain, country, category, subcategory,
    // specific, extra; -1 is returned for an index out of range.
    const int v[7] = {t.kind, t.domain, t.country, t.category, t.subcategory, t.specific, t.extra};
    memcpy(type, v, sizeof v);
    return 0;
}
