#include "disrva.h"

#include "disinbentity.h"
#include "dismain.h"

#include "dis.h"

#include "arena.h"

#include <cmath>

namespace {
bool finite(const double *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}
} // namespace

disRva::disRva(DtExerciseConn *conn) : DtRva(conn, 1)
{
    timeout = gDis->effectiveTimeout();
}

int disRva::acceptPdu(DtEntityStatePdu *pdu)
{
    if (!gDis->receiving())
        return 0;
    const DtEntityIdentifier &id = pdu->id();
    gDis->noteStation(pdu);
    if (gDis->localEntity(id.site(), id.host(), id.entity()))
        return 0;
    // Received bytes decide nothing of ours before they are known to be
    // numbers: a NaN would spread through the dead reckoning into the
    // scene.
    const DtTaitBryan &o = pdu->orientation();
    const double angles[3] = {o.psi, o.theta, o.phi};
    if (!finite(pdu->location(), 3) || !finite(pdu->velocity(), 3) || !finite(pdu->acceleration(), 3) ||
        !finite(angles, 3) || !finite(pdu->rotationalVelocity(), 3)) {
        if (++refusedNonFinite == nextNonFiniteReport) {
            ksNotify(KS_NFY_WARN, 0, "DIS: Refused %lu Entity State PDUs with values that are not numbers.",
                     refusedNonFinite);
            nextNonFiniteReport *= 10;
        }
        return 0;
    }
    return gDis->acceptPdu(pdu);
}

DtDraEntity *disRva::newDraEntity(DtEntityStatePdu *pdu)
{
    if (!gDis->receiving())
        return nullptr;
    // Nothing is tried once the arena is down to its reserve: a copy begun
    // there fails half-made, with a fatal line of the allocator for each
    // PDU of each entity without a copy.
    plArena *arena = static_cast<plArena *>(ksGetSharedArena());
    if (arena && plArenaBytesFree(arena) < arenaReserve()) {
        refuseCopy(pdu->id());
        return nullptr;
    }
    disInbEntity *e = new disInbEntity(this, pdu);
    // A player without a framework player could not be placed: the entity
    // counts as unmapped, and the next PDU tries again.
    if (e && e->inbPlayer && e->inbPlayer->plyr) {
        ksNotify(KS_NFY_DEBUG, 0, "New Inbound Entity.");
        return e;
    }
    delete e;
    refuseCopy(pdu->id());
    return nullptr;
}

size_t disRva::arenaReserve()
{
    plArena *arena = static_cast<plArena *>(ksGetSharedArena());
    return arena ? plArenaSize(arena) / 16 : 0;
}

void disRva::refuseCopy(const DtEntityIdentifier &id)
{
    ++refusedCopies;
    const double now = DtGetElapsedRealTime();
    if (pendingRefusals == 0 && (lastRefusalReport < 0.0 || now - lastRefusalReport >= 1.0)) {
        ksNotify(KS_NFY_WARN, 0, "Can't map inbound entity! %s (%lu refused so far)", id.string(), refusedCopies);
        lastRefusalReport = now;
        return;
    }
    ++pendingRefusals;
    reportRefusals(now);
}

void disRva::reportRefusals(double now)
{
    if (pendingRefusals == 0 || now - lastRefusalReport < 1.0)
        return;
    ksNotify(KS_NFY_WARN, 0, "Can't map inbound entity! %lu refused in the last %.0f s (%lu refused so far)",
             pendingRefusals, now - lastRefusalReport, refusedCopies);
    pendingRefusals = 0;
    lastRefusalReport = now;
}
