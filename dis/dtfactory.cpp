#include "dtfactory.h"

#include "dtcollision.h"
#include "dtdata.h"
#include "dtdataquery.h"
#include "dtdetonation.h"
#include "dtentitystate.h"
#include "dtfire.h"
#include "dtnotify.h"
#include "dtsimmgmt.h"
#include "endian.h"

#include <cstdio>

namespace {

unsigned long refusals[DtRefusalCauses];

// Counts one refusal and says whether this one is to be reported.
bool countRefusal(DtRefusal cause)
{
    unsigned long n = ++refusals[cause];
    return n == 1 || n % 100 == 0;
}

const char *kindText(int kind)
{
    return DtEnumString(static_cast<DtPduKind>(kind));
}

// One warning line: what was refused and why, and after the first the
// running count of that cause.
void refuse(DtRefusal cause, int kind, unsigned int received, const char *why)
{
    if (!countRefusal(cause))
        return;
    char what[64], count[48] = "";
    if (kind < 0)
        snprintf(what, sizeof what, "datagram of %u bytes", received);
    else
        snprintf(what, sizeof what, "%s (%d) of %u bytes", kindText(kind), kind, received);
    if (refusals[cause] > 1)
        snprintf(count, sizeof count, " (%lu refused so far)", refusals[cause]);
    DtWarn("DtPacketToPdu: %s refused: %s%s\n", what, why, count);
}

typedef const char *(*Check)(const uint8_t *, unsigned int);
typedef DtPdu *(*Make)(const void *, DtBufferPlaceHolder *);

template <typename Pdu, typename Net> DtPdu *make(const void *rec, DtBufferPlaceHolder *place)
{
    return new Pdu(static_cast<const Net *>(rec), place);
}

DtPdu *makeUnknown(const void *rec, DtBufferPlaceHolder *place)
{
    DtUnknownPdu *pdu = new DtUnknownPdu;
    pdu->initPdu(rec, place);
    return pdu;
}

struct KindClass {
    Check check;
    Make make;
};

KindClass classOf(int kind)
{
    switch (kind) {
    case DtEntityStatePduKind:
        return {DtEntityStatePdu::checkRecord, make<DtEntityStatePdu, DtNetEntityStatePdu>};
    case DtFirePduKind:
        return {DtFirePdu::checkRecord, make<DtFirePdu, DtNetFirePdu>};
    case DtDetonationPduKind:
        return {DtDetonationPdu::checkRecord, make<DtDetonationPdu, DtNetDetonationPdu>};
    case DtCollisionPduKind:
        return {DtCollisionPdu::checkRecord, make<DtCollisionPdu, DtNetCollisionPdu>};
    case DtCreateEntityPduKind:
        return {DtCreateEntityPdu::checkRecord, make<DtCreateEntityPdu, DtNetCreateEntityPdu>};
    case DtRemoveEntityPduKind:
        return {DtRemoveEntityPdu::checkRecord, make<DtRemoveEntityPdu, DtNetCreateEntityPdu>};
    case DtStartResumePduKind:
        return {DtStartResumePdu::checkRecord, make<DtStartResumePdu, DtNetStartResumePdu>};
    case DtStopFreezePduKind:
        return {DtStopFreezePdu::checkRecord, make<DtStopFreezePdu, DtNetStopFreezePdu>};
    case DtAcknowledgePduKind:
        return {DtAcknowledgePdu::checkRecord, make<DtAcknowledgePdu, DtNetAcknowledgePdu>};
    case DtDataQueryPduKind:
        return {DtDataQueryPdu::checkRecord, make<DtDataQueryPdu, DtNetDataQueryPdu>};
    case DtSetDataPduKind:
        return {DtDataPdu::checkRecord, make<DtSetDataPdu, DtNetDataPdu>};
    case DtDataPduKind:
        return {DtDataPdu::checkRecord, make<DtDataPdu, DtNetDataPdu>};
    default:
        return {DtUnknownPdu::checkRecord, makeUnknown};
    }
}

// The checks every datagram passes; answers the record length, or 0 after
// reporting a refusal.
unsigned int checkDatagram(const uint8_t *p, unsigned int received)
{
    if (received < DtPduHeaderSize) {
        refuse(DtRefusedShort, -1, received, "fewer than the 12 bytes of a header");
        return 0;
    }
    int kind = p[2];
    if (received > DtMaxDatagram) {
        refuse(DtRefusedLong, kind, received, "more than the 2000-byte datagram limit");
        return 0;
    }
    if (p[0] != DtProtocolVersion) {
        if (countRefusal(DtRefusedVersion)) {
            char count[48] = "";
            if (refusals[DtRefusedVersion] > 1)
                snprintf(count, sizeof count, " (%lu refused so far)", refusals[DtRefusedVersion]);
            DtWarn("DtPacketToPdu: version mis-match: %d when expecting %d%s\n", p[0],
                   DtProtocolVersion, count);
        }
        return 0;
    }
    unsigned int length = plGetBE16(p + 8);
    if (length < DtPduHeaderSize || length > received) {
        char why[80];
        snprintf(why, sizeof why, "header length %u %s", length,
                 length < DtPduHeaderSize ? "is below 12" : "is more than was received");
        refuse(DtRefusedHeaderLength, kind, received, why);
        return 0;
    }
    const char *why = classOf(kind).check(p, length);
    if (why) {
        refuse(DtRefusedRecord, kind, received, why);
        return 0;
    }
    return length;
}

} // namespace

DtPdu *DtDfltPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place, unsigned int received)
{
    if (!packet)
        return nullptr;
    const uint8_t *p = packet->bytes;
    if (!checkDatagram(p, received))
        return nullptr;
    DtPdu *pdu = classOf(p[2]).make(p, place);
    if (place == packet)
        pdu->setPlaceCapacity(received);
    return pdu;
}

DtPdu *DtPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place, unsigned int received)
{
    return DtDfltPacketToPdu(packet, place, received);
}

DtPdu *DtDfltPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place)
{
    return packet ? DtDfltPacketToPdu(packet, place, plGetBE16(packet->bytes + 8)) : nullptr;
}

DtPdu *DtPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place)
{
    return DtDfltPacketToPdu(packet, place);
}

namespace {

template <typename Pdu, typename Net> void dumpRaw(DtNetPacket *packet)
{
    if (!packet)
        return;
    const char *why = Pdu::checkRecord(packet->bytes, plGetBE16(packet->bytes + 8));
    if (why) {
        DtWarn("DtDump: record not printed: %s\n", why);
        return;
    }
    Pdu pdu(reinterpret_cast<const Net *>(packet), packet);
    pdu.printData();
}

} // namespace

void DtDumpEntityStatePdu(DtNetPacket *p) { dumpRaw<DtEntityStatePdu, DtNetEntityStatePdu>(p); }
void DtDumpFirePdu(DtNetPacket *p) { dumpRaw<DtFirePdu, DtNetFirePdu>(p); }
void DtDumpDetonationPdu(DtNetPacket *p) { dumpRaw<DtDetonationPdu, DtNetDetonationPdu>(p); }
void DtDumpCollisionPdu(DtNetPacket *p) { dumpRaw<DtCollisionPdu, DtNetCollisionPdu>(p); }

unsigned long DtPacketRefusals(DtRefusal cause)
{
    return cause >= 0 && cause < DtRefusalCauses ? refusals[cause] : 0;
}

unsigned long DtPacketRefusals()
{
    unsigned long n = 0;
    for (unsigned long r : refusals)
        n += r;
    return n;
}

void DtResetPacketRefusals()
{
    for (unsigned long &r : refusals)
        r = 0;
}
