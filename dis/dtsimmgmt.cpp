/*
 * Builds, reads and prints the simulation-management records: Create Entity, Remove Entity,
 * Start/Resume, Stop/Freeze and Acknowledge. Each constructor either sizes a fresh record for its
 * kind, in an own buffer or a lent block, and fills it through the setters, or takes a given
 * record. Every accessor reads or writes the record's bytes at a fixed offset on each call, so
 * nothing needs clearing when a field changes. The sender and receiver identifiers sit at the same
 * offsets in every kind and are handled once in DtSimMgmtPdu. checkRecord looks only at the
 * length.
 */
#include "dtsimmgmt.h"

#include "dtdump.h"
#include "dttime.h"
#include "dtwire.h"
#include "endian.h"

namespace {

// Byte offsets within the whole record, header included; each applies to one kind, so the equal
// values (kReason and kSimulation at 36, kAckFlag and kRealWorld at 28) belong to different PDUs.
enum Offset {
    kSender = 12,
    kReceiver = 20,
    kRealWorld = 28,
    kSimulation = 36,
    kReason = 36,
    kAckFlag = 28,
    kResponse = 30,
};

// Each kind's full record length; Start/Resume ends with its simulation time at 36, which its 44
// bytes leave 8 bytes.
enum Size {
    kCreateSize = 28,
    kStartSize = 44,
    kStopSize = 40,
    kAckSize = 32,
};

const char *checkSize(unsigned int length, unsigned int size)
{
    // Null means long enough, and a longer record passes too. Example: a 40-byte record checked
    // against kStartSize gets a reason naming 44.
    return length < size ? DtWhy("shorter than the %u-byte record", size) : nullptr;
}

double getClock(const uint8_t *p)
{
    // Reads the network clock time at p as seconds; putClock writes the reverse.
    return DtClockTime2AbsTime(reinterpret_cast<const DtNetClockTime *>(p));
}

void putClock(uint8_t *p, double seconds)
{
    DtAbsTime2ClockTime(seconds, reinterpret_cast<DtNetClockTime *>(p));
}

} // namespace

void DtSimMgmtPdu::setSenderId(const DtEntityIdentifier &id) { DtPutEntityId(bytes() + kSender, id); }

const DtEntityIdentifier &DtSimMgmtPdu::senderId() const
{
    // Converted on each call into a member copy and handed back by reference, so a later call
    // overwrites what an earlier caller still holds.
    senderCache = DtGetEntityId(bytes() + kSender);
    return senderCache;
}

void DtSimMgmtPdu::setReceiverId(const DtEntityIdentifier &id) { DtPutEntityId(bytes() + kReceiver, id); }

const DtEntityIdentifier &DtSimMgmtPdu::receiverId() const
{
    receiverCache = DtGetEntityId(bytes() + kReceiver);
    return receiverCache;
}

void DtSimMgmtPdu::initIds(const DtEntityIdentifier &receiver, const DtEntityIdentifier &sender)
{
    // The arguments put the receiver first, as every constructor below does; in the bytes the
    // sender sits at 12 and the receiver at 20.
    setSenderId(sender);
    setReceiverId(receiver);
}

void DtSimMgmtPdu::printIds(const char *senderLabel, const char *receiverLabel) const
{
    DtDumpEntityIdentifier(senderLabel, senderId());
    DtDumpEntityIdentifier(receiverLabel, receiverId());
}

// initPdu must run before any setter: the setters write through bytes(), which is null until the
// PDU has a record.
DtCreateEntityPdu::DtCreateEntityPdu(DtBufferPlaceHolder *place) { initPdu(kCreateSize, place); }

DtCreateEntityPdu::DtCreateEntityPdu(const DtNetCreateEntityPdu *rec, DtBufferPlaceHolder *place)
{
    // checkRecord is not called here.
    initPdu(rec, place);
}

DtCreateEntityPdu::DtCreateEntityPdu(const DtEntityIdentifier &receiver,
                                     const DtEntityIdentifier &sender, DtBufferPlaceHolder *place)
{
    initPdu(kCreateSize, place);
    initIds(receiver, sender);
}

void DtCreateEntityPdu::printData() const { printIds("Sender Id:", "Receiver Id:"); }

const char *DtCreateEntityPdu::checkRecord(const uint8_t *, unsigned int length)
{
    return checkSize(length, kCreateSize);
}

// Remove Entity uses Create Entity's 28-byte size and record type, its layout being the two
// identifiers alone.
DtRemoveEntityPdu::DtRemoveEntityPdu(DtBufferPlaceHolder *place) { initPdu(kCreateSize, place); }

DtRemoveEntityPdu::DtRemoveEntityPdu(const DtNetCreateEntityPdu *rec, DtBufferPlaceHolder *place)
{
    initPdu(rec, place);
}

DtRemoveEntityPdu::DtRemoveEntityPdu(const DtEntityIdentifier &receiver,
                                     const DtEntityIdentifier &sender, DtBufferPlaceHolder *place)
{
    initPdu(kCreateSize, place);
    initIds(receiver, sender);
}

void DtRemoveEntityPdu::printData() const { printIds("SenderId:", "ReceiverId:"); }

const char *DtRemoveEntityPdu::checkRecord(const uint8_t *, unsigned int length)
{
    return checkSize(length, kCreateSize);
}

DtStartResumePdu::DtStartResumePdu(DtBufferPlaceHolder *place) { initPdu(kStartSize, place); }

DtStartResumePdu::DtStartResumePdu(const DtNetStartResumePdu *rec, DtBufferPlaceHolder *place)
{
    initPdu(rec, place);
}

DtStartResumePdu::DtStartResumePdu(const DtEntityIdentifier &receiver,
                                   const DtEntityIdentifier &sender, double realWorld,
                                   double simulation, DtBufferPlaceHolder *place)
{
    initPdu(kStartSize, place);
    initIds(receiver, sender);
    setRealWorldTime(realWorld);
    setSimulationTime(simulation);
}

void DtStartResumePdu::printData() const
{
    printIds("SenderId:", "ReceiverId:");
    DtDumpFloat("RealWorldSeconds:", realWorldTime());
    DtDumpFloat("SimTimeSeconds:", simulationTime());
}

const char *DtStartResumePdu::checkRecord(const uint8_t *, unsigned int length)
{
    return checkSize(length, kStartSize);
}

// Both times are 8-byte clock fields, real world at 28 and simulation at 36, converted on each
// call.
void DtStartResumePdu::setRealWorldTime(double s) { putClock(bytes() + kRealWorld, s); }
double DtStartResumePdu::realWorldTime() const { return getClock(bytes() + kRealWorld); }
void DtStartResumePdu::setSimulationTime(double s) { putClock(bytes() + kSimulation, s); }
double DtStartResumePdu::simulationTime() const { return getClock(bytes() + kSimulation); }

DtStopFreezePdu::DtStopFreezePdu(DtBufferPlaceHolder *place) { initPdu(kStopSize, place); }

DtStopFreezePdu::DtStopFreezePdu(const DtNetStopFreezePdu *rec, DtBufferPlaceHolder *place)
{
    initPdu(rec, place);
}

DtStopFreezePdu::DtStopFreezePdu(const DtEntityIdentifier &receiver,
                                 const DtEntityIdentifier &sender, double realWorld,
                                 DtStopReason r, DtBufferPlaceHolder *place)
{
    initPdu(kStopSize, place);
    initIds(receiver, sender);
    setRealWorldTime(realWorld);
    setReason(r);
}

void DtStopFreezePdu::printData() const
{
    printIds("SenderId:", "ReceiverId:");
    DtDumpFloat("RealWorldSeconds:", realWorldTime());
    DtDumpEnum("StopReason:", DtEnumString(reason()), reason());
}

const char *DtStopFreezePdu::checkRecord(const uint8_t *, unsigned int length)
{
    return checkSize(length, kStopSize);
}

void DtStopFreezePdu::setRealWorldTime(double s) { putClock(bytes() + kRealWorld, s); }
double DtStopFreezePdu::realWorldTime() const { return getClock(bytes() + kRealWorld); }
// The reason is one byte at 36, where Start/Resume keeps its simulation time; the cast keeps only
// the low 8 bits of the value.
void DtStopFreezePdu::setReason(DtStopReason r) { bytes()[kReason] = static_cast<uint8_t>(r); }
DtStopReason DtStopFreezePdu::reason() const { return static_cast<DtStopReason>(bytes()[kReason]); }

DtAcknowledgePdu::DtAcknowledgePdu(DtBufferPlaceHolder *place) { initPdu(kAckSize, place); }

DtAcknowledgePdu::DtAcknowledgePdu(const DtNetAcknowledgePdu *rec, DtBufferPlaceHolder *place)
{
    initPdu(rec, place);
}

DtAcknowledgePdu::DtAcknowledgePdu(const DtEntityIdentifier &receiver,
                                   const DtEntityIdentifier &sender, DtAcknowledgeFlag flag,
                                   DtResponseFlag response, DtBufferPlaceHolder *place)
{
    initPdu(kAckSize, place);
    initIds(receiver, sender);
    setAcknowledgeFlag(flag);
    setResponseFlag(response);
}

void DtAcknowledgePdu::printData() const
{
    printIds("Sender Id:", "Receiver Id:");
    DtDumpEnum("AckFlag:", DtEnumString(acknowledgeFlag()), acknowledgeFlag());
    DtDumpEnum("ResponseFlag:", DtEnumString(responseFlag()), responseFlag());
}

const char *DtAcknowledgePdu::checkRecord(const uint8_t *, unsigned int length)
{
    return checkSize(length, kAckSize);
}

void DtAcknowledgePdu::setAcknowledgeFlag(DtAcknowledgeFlag f)
{
    // A 16-bit field at 28, and the response flag at 30, each converted to and from network order
    // on every access.
    plPutBE16(bytes() + kAckFlag, static_cast<uint16_t>(f));
}

DtAcknowledgeFlag DtAcknowledgePdu::acknowledgeFlag() const
{
    return static_cast<DtAcknowledgeFlag>(plGetBE16(bytes() + kAckFlag));
}

void DtAcknowledgePdu::setResponseFlag(DtResponseFlag f)
{
    plPutBE16(bytes() + kResponse, static_cast<uint16_t>(f));
}

DtResponseFlag DtAcknowledgePdu::responseFlag() const
{
    return static_cast<DtResponseFlag>(plGetBE16(bytes() + kResponse));
}
