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
#include <typeinfo>

namespace {

unsigned long refusals[DtRefusalCauses];
unsigned long drops = 0, dropReports = 0;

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
// running count of that cause. Out of line, so that the receive path's
// functions carry none of its buffers.
__attribute__((noinline, cold)) void refuse(DtRefusal cause, int kind, unsigned int received, const char *why,
            const char *who = "DtPacketToPdu")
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
    DtWarn("%s: %s refused: %s%s\n", who, what, why, count);
}

typedef const char *(*Check)(const uint8_t *, unsigned int);

// Why a class refused a record.
struct Refusal {
    DtRefusal cause;
    const char *why;
};

// What one class does with a datagram whose header passed: checks its
// record (layout, then the state it carries), then lets `into` take it
// when `into` is of exactly this class, else makes a new PDU. Null, with
// the refusal filled in, when a check fails.
typedef DtPdu *(*Decode)(uint8_t *p, unsigned int length, unsigned int received,
                         DtBufferPlaceHolder *place, DtPdu *into, Refusal *refusal);

// The values check of the classes whose records carry no state to check.
const char *nothingToCheck(const uint8_t *, unsigned int)
{
    return nullptr;
}

// Whether `into` is exactly of class Pdu. The type descriptions are
// compared by address: no name comparison on the receive path, and a class
// seen twice (a copy in a shared object) only costs a new PDU.
template <typename Pdu> bool reusable(DtPdu *into)
{
    return into && &typeid(*into) == &typeid(Pdu);
}

template <typename Pdu, typename Net> DtPdu *fresh(const uint8_t *p, DtBufferPlaceHolder *place)
{
    return new Pdu(reinterpret_cast<const Net *>(p), place);
}

template <> DtPdu *fresh<DtUnknownPdu, DtNetPduHeader>(const uint8_t *p, DtBufferPlaceHolder *place)
{
    DtUnknownPdu *pdu = new DtUnknownPdu;
    pdu->initPdu(p, place);
    return pdu;
}

template <typename Pdu, typename Net, Check check, Check values>
DtPdu *decode(uint8_t *p, unsigned int length, unsigned int received, DtBufferPlaceHolder *place,
              DtPdu *into, Refusal *refusal)
{
    if (const char *why = check(p, length)) {
        *refusal = {DtRefusedRecord, why};
        return nullptr;
    }
    if (const char *why = values(p, length)) {
        *refusal = {DtRefusedNonFinite, why};
        return nullptr;
    }
    DtPdu *pdu;
    if (reusable<Pdu>(into)) {
        pdu = into;
        if (place == p) {
            // The receive path: the record stays where it was received.
            pdu->wrapReceived(p, length, received);
            return pdu;
        }
        pdu->initPdu(p, place);
    } else {
        pdu = fresh<Pdu, Net>(p, place);
    }
    if (place == p)
        pdu->setPlaceCapacity(received);
    return pdu;
}

// What a refused Entity State gets from `takeReceived` here, where the
// reason is looked for afterwards.
DtPdu *noPdu(uint8_t *, unsigned int, unsigned int, DtBufferPlaceHolder *, DtPdu *)
{
    return nullptr;
}

// Entity State: the check of its values and the conversion of its fields
// are one pass (`takeReceived`, `convertFields`).
DtPdu *decodeEntityState(uint8_t *p, unsigned int length, unsigned int received,
                         DtBufferPlaceHolder *place, DtPdu *into, Refusal *refusal)
{
    if (const char *why = DtEntityStatePdu::checkRecord(p, length)) {
        *refusal = {DtRefusedRecord, why};
        return nullptr;
    }
    if (reusable<DtEntityStatePdu>(into)) {
        if (DtPdu *pdu = static_cast<DtEntityStatePdu *>(into)->takeReceived(p, length, received,
                                                                             place, noPdu))
            return pdu;
    } else {
        DtEntityStatePdu *pdu = static_cast<DtEntityStatePdu *>(fresh<DtEntityStatePdu, DtNetEntityStatePdu>(p, place));
        if (place == p)
            pdu->setPlaceCapacity(received);
        if (pdu->convertFields())
            return pdu;
        delete pdu;
    }
    *refusal = {DtRefusedNonFinite, DtEntityStatePdu::checkValues(p, length)};
    return nullptr;
}

constexpr Decode classFor(int kind)
{
    switch (kind) {
    case DtEntityStatePduKind:
        return decodeEntityState;
    case DtFirePduKind:
        return decode<DtFirePdu, DtNetFirePdu, DtFirePdu::checkRecord, nothingToCheck>;
    case DtDetonationPduKind:
        return decode<DtDetonationPdu, DtNetDetonationPdu, DtDetonationPdu::checkRecord, nothingToCheck>;
    case DtCollisionPduKind:
        return decode<DtCollisionPdu, DtNetCollisionPdu, DtCollisionPdu::checkRecord, nothingToCheck>;
    case DtCreateEntityPduKind:
        return decode<DtCreateEntityPdu, DtNetCreateEntityPdu, DtCreateEntityPdu::checkRecord,
                      nothingToCheck>;
    case DtRemoveEntityPduKind:
        return decode<DtRemoveEntityPdu, DtNetCreateEntityPdu, DtRemoveEntityPdu::checkRecord,
                      nothingToCheck>;
    case DtStartResumePduKind:
        return decode<DtStartResumePdu, DtNetStartResumePdu, DtStartResumePdu::checkRecord,
                      nothingToCheck>;
    case DtStopFreezePduKind:
        return decode<DtStopFreezePdu, DtNetStopFreezePdu, DtStopFreezePdu::checkRecord, nothingToCheck>;
    case DtAcknowledgePduKind:
        return decode<DtAcknowledgePdu, DtNetAcknowledgePdu, DtAcknowledgePdu::checkRecord,
                      nothingToCheck>;
    case DtDataQueryPduKind:
        return decode<DtDataQueryPdu, DtNetDataQueryPdu, DtDataQueryPdu::checkRecord, nothingToCheck>;
    case DtSetDataPduKind:
        return decode<DtSetDataPdu, DtNetDataPdu, DtDataPdu::checkRecord, nothingToCheck>;
    case DtDataPduKind:
        return decode<DtDataPdu, DtNetDataPdu, DtDataPdu::checkRecord, nothingToCheck>;
    default:
        return decode<DtUnknownPdu, DtNetPduHeader, DtUnknownPdu::checkRecord, nothingToCheck>;
    }
}

struct KindTable {
    Decode byKind[256];
    constexpr KindTable() : byKind()
    {
        for (int k = 0; k < 256; k++)
            byKind[k] = classFor(k);
    }
};

constexpr KindTable kClasses;

// The header length of a datagram whose header passes the checks every
// datagram passes, else 0.
inline unsigned int headerLength(const uint8_t *p, unsigned int received)
{
    if (received < DtPduHeaderSize || received > DtMaxDatagram || p[0] != DtProtocolVersion)
        return 0;
    const unsigned int length = plGetBE16(p + 8);
    return length >= DtPduHeaderSize && length <= received ? length : 0;
}

// Reports why headerLength refused a datagram.
__attribute__((noinline, cold)) DtPdu *refuseHeader(const uint8_t *p, unsigned int received)
{
    if (received < DtPduHeaderSize) {
        refuse(DtRefusedShort, -1, received, "fewer than the 12 bytes of a header");
        return nullptr;
    }
    int kind = p[2];
    if (received > DtMaxDatagram) {
        refuse(DtRefusedLong, kind, received, "more than the 2000-byte datagram limit");
        return nullptr;
    }
    if (p[0] != DtProtocolVersion) {
        if (countRefusal(DtRefusedVersion)) {
            char count[48] = "";
            if (refusals[DtRefusedVersion] > 1)
                snprintf(count, sizeof count, " (%lu refused so far)", refusals[DtRefusedVersion]);
            DtWarn("DtPacketToPdu: version mis-match: %d when expecting %d%s\n", p[0],
                   DtProtocolVersion, count);
        }
        return nullptr;
    }
    unsigned int length = plGetBE16(p + 8);
    char why[80];
    snprintf(why, sizeof why, "header length %u %s", length,
             length < DtPduHeaderSize ? "is below 12" : "is more than was received");
    refuse(DtRefusedHeaderLength, kind, received, why);
    return nullptr;
}

// Every kind by its class, the refusals of each reported.
__attribute__((noinline)) DtPdu *decodeByKind(uint8_t *p, unsigned int length,
                                              unsigned int received, DtBufferPlaceHolder *place,
                                              DtPdu *into)
{
    Refusal refusal;
    DtPdu *pdu = kClasses.byKind[p[2]](p, length, received, place, into, &refusal);
    if (!pdu)
        refuse(refusal.cause, p[2], received, refusal.why);
    return pdu;
}

} // namespace

DtPdu *DtDfltPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place, unsigned int received,
                         DtPdu *into)
{
    if (!packet)
        return nullptr;
    uint8_t *p = packet->bytes;
    const unsigned int length = headerLength(p, received);
    if (!length)
        return refuseHeader(p, received);
    // The receive path's common case first, straight through: an Entity
    // State into the PDU kept for it. Anything else, or a refusal, takes
    // the path of every kind.
    if (p[2] == DtEntityStatePduKind && reusable<DtEntityStatePdu>(into))
        return static_cast<DtEntityStatePdu *>(into)->takeReceived(p, length, received, place,
                                                                    decodeByKind);
    return decodeByKind(p, length, received, place, into);
}

DtPdu *DtDfltPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place, unsigned int received)
{
    return DtDfltPacketToPdu(packet, place, received, nullptr);
}

DtPdu *DtPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place, unsigned int received)
{
    return DtDfltPacketToPdu(packet, place, received, nullptr);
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

void DtRefuseDatagram(const char *who, DtRefusal cause, int kind, unsigned int received,
                      const char *why)
{
    if (cause >= 0 && cause < DtRefusalCauses)
        refuse(cause, kind, received, why, who);
}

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
    drops = dropReports = 0;
}

unsigned long DtPacketDrops()
{
    return drops;
}

void DtCountDrops(const char *who, int port, unsigned long dropped)
{
    drops += dropped;
    unsigned long n = ++dropReports;
    if (n == 1 || n % 100 == 0)
        DtWarn("%s: %lu datagrams to port %d dropped by the kernel, its receive buffer full (%lu "
               "dropped so far)\n",
               who, dropped, port, drops);
}
