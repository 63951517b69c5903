/*
 * Reads and writes the fixed 60-byte Collision PDU at fixed byte offsets. Getters that return
 * references or arrays decode into a mutable cache member. What they return reflects the bytes at
 * the time of the call and is overwritten by the next call of the same getter. printData dumps
 * each field through those getters.
 */
#include "dtcollision.h"

#include "dtdump.h"
#include "dtwire.h"
#include "endian.h"

namespace {

const int kSize = 60;

// Field widths follow from the gaps: velocity takes the 12 bytes from 32, mass 4 bytes at 44, and
// location the 12 bytes ending at kSize.
enum Offset {
    kIssuer = 12,
    kCollide = 18,
    kEvent = 24,
    kVelocity = 32,
    kMass = 44,
    kLocation = 48,
};

} // namespace

DtCollisionPdu::DtCollisionPdu(DtBufferPlaceHolder *place)
{
    // Sizes a fresh record to the 60-byte layout; place may be null.
    initPdu(kSize, place);
}

DtCollisionPdu::DtCollisionPdu(const DtNetCollisionPdu *rec, DtBufferPlaceHolder *place)
{
    initPdu(rec, place);
}

const char *DtCollisionPdu::checkRecord(const uint8_t *, unsigned int length)
{
    // Only the length is checked, so any content of 60 or more bytes passes.
    return length < kSize ? DtWhy("shorter than the %d-byte record", kSize) : nullptr;
}

void DtCollisionPdu::setIssueId(const DtEntityIdentifier &id) { DtPutEntityId(bytes() + kIssuer, id); }

const DtEntityIdentifier &DtCollisionPdu::issueId() const
{
    issueCache = DtGetEntityId(bytes() + kIssuer);
    return issueCache;
}

void DtCollisionPdu::setCollideId(const DtEntityIdentifier &id) { DtPutEntityId(bytes() + kCollide, id); }

const DtEntityIdentifier &DtCollisionPdu::collideId() const
{
    collideCache = DtGetEntityId(bytes() + kCollide);
    return collideCache;
}

void DtCollisionPdu::setEventId(const DtEventID &id) { DtPutEventId(bytes() + kEvent, id); }

const DtEventID &DtCollisionPdu::eventId() const
{
    eventCache = DtGetEventId(bytes() + kEvent);
    return eventCache;
}

void DtCollisionPdu::setVelocity(const double *v) { DtPutFloat3(bytes() + kVelocity, v); }

const double *DtCollisionPdu::velocity() const
{
    DtGetFloat3(bytes() + kVelocity, velocityCache);
    return velocityCache;
}

void DtCollisionPdu::setMass(float m) { plPutBEFloat(bytes() + kMass, m); }
float DtCollisionPdu::mass() const { return plGetBEFloat(bytes() + kMass); }
void DtCollisionPdu::setEntityCoords(const double *v) { DtPutFloat3(bytes() + kLocation, v); }

const double *DtCollisionPdu::entityCoords() const
{
    DtGetFloat3(bytes() + kLocation, locationCache);
    return locationCache;
}

void DtCollisionPdu::printData() const
{
    DtDumpEntityIdentifier("IssueId:", issueId());
    DtDumpEntityIdentifier("CollideId:", collideId());
    DtDumpEventId("Event", eventId());
    _DtVecDump("Velocity:", velocity());
    DtDumpFloat("Mass:", mass());
    _DtVecDump("Location:", entityCoords());
}
