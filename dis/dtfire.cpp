/*
 * Reads and writes the Fire record's fields at fixed byte offsets in the PDU's buffer, and packs
 * the burst descriptor that this record and the Detonation record share. Setters write straight
 * into bytes(). Getters decode bytes() again on every call into mutable cache members and return
 * references to them, so a reference stays valid but is overwritten by the next call of the same
 * getter. checkRecord tests only the length.
 */
#include "dtfire.h"

#include "dtdump.h"
#include "dtwire.h"
#include "endian.h"

namespace {

// The range float at 92 ends the record: 92 + 4 = 96.
const int kSize = 96;

// After the 12-byte header the identifiers are 6 bytes apart (12, 18, 24). Location is three
// 8-byte doubles from 40 to 64. The burst fills 16 bytes to 80. Velocity is three 4-byte floats to
// 92.
enum Offset {
    kAttacker = 12,
    kTarget = 18,
    kMunition = 24,
    kEvent = 30,
    kLocation = 40,
    kBurst = 64,
    kVelocity = 80,
    kRange = 92,
};

} // namespace

DtBurstDescriptor DtGetBurst(const uint8_t *p)
{
    return DtBurstDescriptor(DtGetEntityType(p), plGetBE16(p + 8), plGetBE16(p + 10),
                             plGetBE16(p + 12), plGetBE16(p + 14));
}

// Each int is cast to uint16_t, so only its low 16 bits are written: a quantity of 70000 goes out
// as 4464 and reads back as 4464.
void DtPutBurst(uint8_t *p, const DtBurstDescriptor &b)
{
    DtPutEntityType(p, b.munition);
    plPutBE16(p + 8, static_cast<uint16_t>(b.warhead));
    plPutBE16(p + 10, static_cast<uint16_t>(b.fuze));
    plPutBE16(p + 12, static_cast<uint16_t>(b.quantity));
    plPutBE16(p + 14, static_cast<uint16_t>(b.rate));
}

DtFirePdu::DtFirePdu(DtBufferPlaceHolder *place)
{
    initPdu(kSize, place);
}

DtFirePdu::DtFirePdu(const DtNetFirePdu *rec, DtBufferPlaceHolder *place)
{
    initPdu(rec, place);
}

DtFirePdu::DtFirePdu(const DtEntityIdentifier &attacker, const DtEntityIdentifier &target,
                     const DtEntityIdentifier &munition, const DtEventID &event,
                     const double *location, const DtBurstDescriptor &b, const double *velocity,
                     double r, DtBufferPlaceHolder *place)
{
    // The buffer is sized to the whole record first, because every setter writes through bytes()
    // at a fixed offset.
    initPdu(kSize, place);
    setAttackerId(attacker);
    setTargetId(target);
    setMunitionId(munition);
    setEventId(event);
    setLocation(location);
    setBurst(b);
    setVelocity(velocity);
    setRange(r);
}

const char *DtFirePdu::checkRecord(const uint8_t *, unsigned int length)
{
    return length < kSize ? DtWhy("shorter than the %d-byte record", kSize) : nullptr;
}

void DtFirePdu::setAttackerId(const DtEntityIdentifier &id) { DtPutEntityId(bytes() + kAttacker, id); }

const DtEntityIdentifier &DtFirePdu::attackerId() const
{
    attackerCache = DtGetEntityId(bytes() + kAttacker);
    return attackerCache;
}

void DtFirePdu::setTargetId(const DtEntityIdentifier &id) { DtPutEntityId(bytes() + kTarget, id); }

const DtEntityIdentifier &DtFirePdu::targetId() const
{
    targetCache = DtGetEntityId(bytes() + kTarget);
    return targetCache;
}

void DtFirePdu::setMunitionId(const DtEntityIdentifier &id) { DtPutEntityId(bytes() + kMunition, id); }

const DtEntityIdentifier &DtFirePdu::munitionId() const
{
    munitionCache = DtGetEntityId(bytes() + kMunition);
    return munitionCache;
}

void DtFirePdu::setEventId(const DtEventID &id) { DtPutEventId(bytes() + kEvent, id); }

const DtEventID &DtFirePdu::eventId() const
{
    eventCache = DtGetEventId(bytes() + kEvent);
    return eventCache;
}

void DtFirePdu::setLocation(const double *v) { DtPutDouble3(bytes() + kLocation, v); }

const double *DtFirePdu::location() const
{
    DtGetDouble3(bytes() + kLocation, locationCache);
    return locationCache;
}

void DtFirePdu::setBurst(const DtBurstDescriptor &b) { DtPutBurst(bytes() + kBurst, b); }

const DtBurstDescriptor &DtFirePdu::burst() const
{
    burstCache = DtGetBurst(bytes() + kBurst);
    return burstCache;
}

void DtFirePdu::setVelocity(const double *v) { DtPutFloat3(bytes() + kVelocity, v); }

const double *DtFirePdu::velocity() const
{
    DtGetFloat3(bytes() + kVelocity, velocityCache);
    return velocityCache;
}

// Narrowed to float, so range() returns the value rounded to single precision.
void DtFirePdu::setRange(double r) { plPutBEFloat(bytes() + kRange, static_cast<float>(r)); }
double DtFirePdu::range() const { return plGetBEFloat(bytes() + kRange); }

void DtFirePdu::printData() const
{
    DtDumpEntityIdentifier("From:", attackerId());
    DtDumpEntityIdentifier("Target:", targetId());
    DtDumpEntityIdentifier("Munition:", munitionId());
    DtDumpEventId("Event", eventId());
    _DtVecDump("WorldLocation:", location());
    DtDumpBurstDescriptor(burst());
    _DtVecDump("Velocity:", velocity());
    DtDumpFloat("Range:", range());
}
