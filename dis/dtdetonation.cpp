/*
 * Reads and writes a Detonation PDU in place in its byte buffer. The fixed fields sit at the
 * offsets below, and the articulation parameter records follow from kRecords on, with their count
 * in one byte at kCount. Each getter decodes its field into a mutable cache member and returns
 * that cache, so a later call overwrites what an earlier reference or pointer shows. Record work
 * goes to the shared articulation-record helpers, which get the record area and the number of
 * records that records() finds in the buffer. The full constructor sizes the fixed part first and
 * writes the records last.
 */
#include "dtdetonation.h"

#include "dtartrecord.h"
#include "dtnotify.h"
#include "dtwire.h"
#include "endian.h"

namespace {

// Fixed part only; each record adds DtArtRecordSize bytes past kRecords.
const int kSize = 104;

enum Offset {
    kAttacker = 12,
    kTarget = 18,
    kMunition = 24,
    kEvent = 30,
    kVelocity = 36,
    kWorld = 48,
    kBurst = 72,
    kEntity = 88,
    kResult = 100,
    // The record count is a single byte, so it reads back as 0 to 255.
    kCount = 101,
    kRecords = 104,
};

} // namespace

DtDetonationPdu::DtDetonationPdu(DtBufferPlaceHolder *place)
{
    initPdu(kSize, place);
}

DtDetonationPdu::DtDetonationPdu(const DtNetDetonationPdu *rec, DtBufferPlaceHolder *place)
{
    initPdu(rec, place);
}

DtDetonationPdu::DtDetonationPdu(const DtEntityIdentifier &attacker,
                                 const DtEntityIdentifier &target,
                                 const DtEntityIdentifier &munition, const DtEventID &event,
                                 const double *velocity, const double *world,
                                 const DtBurstDescriptor &b, const double *entity,
                                 DtDetonationResult r, const DtArtPartSpec *parts,
                                 DtBufferPlaceHolder *place)
{
    // The buffer is sized to the fixed part before any setter writes into it, and the records are
    // set only after every fixed field.
    initPdu(kSize, place);
    setAttackerId(attacker);
    setTargetId(target);
    setMunitionId(munition);
    setEventId(event);
    setVelocity(velocity);
    setWorldLocation(world);
    setBurst(b);
    setEntityLocation(entity);
    setResult(r);
    setArtParts(parts);
}

const char *DtDetonationPdu::checkRecord(const uint8_t *rec, unsigned int length)
{
    // The shared check is told where the fixed part ends and where the count byte sits.
    return DtCheckArtRecords(rec, length, kSize, kCount);
}

void DtDetonationPdu::setAttackerId(const DtEntityIdentifier &id) { DtPutEntityId(bytes() + kAttacker, id); }

const DtEntityIdentifier &DtDetonationPdu::attackerId() const
{
    attackerCache = DtGetEntityId(bytes() + kAttacker);
    return attackerCache;
}

void DtDetonationPdu::setTargetId(const DtEntityIdentifier &id) { DtPutEntityId(bytes() + kTarget, id); }

const DtEntityIdentifier &DtDetonationPdu::targetId() const
{
    targetCache = DtGetEntityId(bytes() + kTarget);
    return targetCache;
}

void DtDetonationPdu::setMunitionId(const DtEntityIdentifier &id) { DtPutEntityId(bytes() + kMunition, id); }

const DtEntityIdentifier &DtDetonationPdu::munitionId() const
{
    munitionCache = DtGetEntityId(bytes() + kMunition);
    return munitionCache;
}

void DtDetonationPdu::setEventId(const DtEventID &id) { DtPutEventId(bytes() + kEvent, id); }

const DtEventID &DtDetonationPdu::eventId() const
{
    eventCache = DtGetEventId(bytes() + kEvent);
    return eventCache;
}

void DtDetonationPdu::setVelocity(const double *v) { DtPutFloat3(bytes() + kVelocity, v); }

const double *DtDetonationPdu::velocity() const
{
    DtGetFloat3(bytes() + kVelocity, velocityCache);
    return velocityCache;
}

void DtDetonationPdu::setWorldLocation(const double *v) { DtPutDouble3(bytes() + kWorld, v); }

const double *DtDetonationPdu::worldLocation() const
{
    DtGetDouble3(bytes() + kWorld, worldCache);
    return worldCache;
}

void DtDetonationPdu::setBurst(const DtBurstDescriptor &b) { DtPutBurst(bytes() + kBurst, b); }

const DtBurstDescriptor &DtDetonationPdu::burst() const
{
    burstCache = DtGetBurst(bytes() + kBurst);
    return burstCache;
}

void DtDetonationPdu::setEntityLocation(const double *v) { DtPutFloat3(bytes() + kEntity, v); }

const double *DtDetonationPdu::entityLocation() const
{
    DtGetFloat3(bytes() + kEntity, entityCache);
    return entityCache;
}

// Stored in one byte, so only the low eight bits of the result survive.
void DtDetonationPdu::setResult(DtDetonationResult r) { bytes()[kResult] = static_cast<uint8_t>(r); }

DtDetonationResult DtDetonationPdu::result() const
{
    return static_cast<DtDetonationResult>(bytes()[kResult]);
}

void DtDetonationPdu::setNumArtParams(int n) { DtSetArtRecordCount(*this, n, kCount, kRecords); }

// This is the count the record claims; records() is what every lookup and the dump use.
int DtDetonationPdu::numArtParams() const { return bytes()[kCount]; }

int DtDetonationPdu::records() const
{
    // Takes both the count byte and the buffer length past kRecords into account.
    return DtArtRecordsHeld(bytes()[kCount], getLength(), kRecords);
}

DtNetArtPartRecord *DtDetonationPdu::record(int index) const
{
    // Pointer arithmetic only: index is not checked, so callers keep it below records(), as
    // printData does.
    return reinterpret_cast<DtNetArtPartRecord *>(bytes() + kRecords + DtArtRecordSize * index);
}

void DtDetonationPdu::setArtParts(const DtArtPartSpec *parts)
{
    DtArtPartList list(parts);
    int n = list.numParams;
    // Lists longer than DtMaxArtRecords are cut to that many, with a warning, before the count is
    // written.
    if (n > DtMaxArtRecords) {
        DtWarn("DtDetonationPdu::setArtParts: %d records do not fit, %d kept\n", n, DtMaxArtRecords);
        n = DtMaxArtRecords;
    }
    setNumArtParams(n);
    // Writes only as many records as records() reports once the count is set.
    DtWriteArtRecords(bytes() + kRecords, records(), list);
}

DtNetArtPartRecord *DtDetonationPdu::artPartRecord(int partType, int param) const
{
    return DtArtRecordFor(bytes() + kRecords, records(), partType, param);
}

void DtDetonationPdu::setArtParamVal(DtNetArtPartRecord *rec, float value)
{
    // Writes straight into the given record; the pointer itself is not checked.
    DtPutArtRecordValue(rec->bytes, value);
}

int DtDetonationPdu::setArtParamVal(int partType, int param, float value)
{
    return DtSetArtRecordValue(bytes() + kRecords, records(), partType, param, value);
}

int DtDetonationPdu::setArtParamVal(int index, float value)
{
    return DtSetArtRecordValue(bytes() + kRecords, records(), index, value);
}

float DtDetonationPdu::getArtParamVal(const DtNetArtPartRecord *rec) const
{
    return DtArtRecordValue(rec->bytes);
}

int DtDetonationPdu::getArtParamVal(int index, float *value) const
{
    return DtGetArtRecordValue(bytes() + kRecords, records(), index, value);
}

int DtDetonationPdu::getArtParamVal(int partType, int param, float *value) const
{
    return DtGetArtRecordValue(bytes() + kRecords, records(), partType, param, value);
}

const DtArtPartSpec *DtDetonationPdu::artPartSpecs() const
{
    static DtArtPartSpec list[DtMaxListedParts + 1];
    DtRebuildArtList(list, bytes() + kRecords, records(), false, "DtDetonationPdu::artPartSpecs");
    return list;
}

void DtDetonationPdu::printData() const
{
    DtDumpEntityIdentifier("From:", attackerId());
    DtDumpEntityIdentifier("Target:", targetId());
    DtDumpEntityIdentifier("Munition:", munitionId());
    DtDumpEventId("Event", eventId());
    _DtVecDump("Velocity:", velocity());
    _DtVecDump("WorldLocation:", worldLocation());
    _DtVecDump("EntityLocation:", entityLocation());
    DtDumpBurstDescriptor(burst());
    DtDumpEnum("Result:", DtEnumString(result()), result());
    DtDumpInteger("NumArtParams:", numArtParams());
    // Loops over the records the buffer holds, not the claimed count printed above.
    for (int i = 0; i < records(); i++)
        DtDumpArticulatedPartRecord(record(i));
}
