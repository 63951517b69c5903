// The packet factory: a received datagram becomes a PDU object of the
// class of its kind, after its byte count, header and counts are checked.
// It is one table of 256 per-kind functions (check, check values, reuse or
// make); refusals are counted per cause and their reports thinned.
#ifndef DT_FACTORY_H
#define DT_FACTORY_H

#include "dtpdu.h"

// Takes the byte count received. Refuses (no PDU, one warning naming the
// kind, the count and what does not fit) a datagram under 12 or over 2000
// bytes, a version other than 3, a header length below 12 or above the
// count, a record shorter than its class's fixed part, and counts that
// reach past the header length, and an Entity State whose state is not all
// finite numbers (checked before any value is converted, so a signalling
// NaN cannot trap). Bytes after the header length are ignored.
// When `place` is the packet itself the PDU wraps it without a copy.
DtPdu *DtPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place, unsigned int received);
DtPdu *DtDfltPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place, unsigned int received);
// The same into a PDU the caller keeps: when `into` is an object of exactly
// the class the datagram's kind gets, it takes the record (wrapping `place`
// or copying into its own buffer, as above) and is returned, and nothing is
// allocated. Otherwise a new PDU is made as above, which the caller
// deletes, and `into` is left alone. A refused datagram gives null and
// leaves `into` as it was. An Entity State into a kept PDU, the receive
// path's case, runs straight through; the reporting code is out of line.
DtPdu *DtDfltPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place, unsigned int received,
                         DtPdu *into);
inline DtPdu *DtPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place,
                            unsigned int received, DtPdu *into)
{
    return DtDfltPacketToPdu(packet, place, received, into);
}
// For records the program built itself: the header length is trusted as
// the byte count, and the same checks run.
DtPdu *DtPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place);
DtPdu *DtDfltPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place);

// Print the body of a raw packet through its class (no header lines).
void DtDumpEntityStatePdu(DtNetPacket *packet);
void DtDumpFirePdu(DtNetPacket *packet);
void DtDumpDetonationPdu(DtNetPacket *packet);
void DtDumpCollisionPdu(DtNetPacket *packet);

// Refused datagrams, counted by cause. Repeated reports of one cause are
// thinned: the first, then every 100th with the count.
enum DtRefusal {
    DtRefusedShort,
    DtRefusedLong,
    DtRefusedVersion,
    DtRefusedHeaderLength,
    DtRefusedRecord,
    DtRefusedNonFinite, // a NaN or infinite location, velocity, orientation...
    DtRefusalCauses
};
unsigned long DtPacketRefusals(DtRefusal cause);
// Counts and reports (thinned the same way) a datagram that a reader
// dropped before the factory saw it; `who` begins the line, `kind` is the
// kind byte or -1 when the datagram is too short to have one.
void DtRefuseDatagram(const char *who, DtRefusal cause, int kind, unsigned int received,
                      const char *why);
unsigned long DtPacketRefusals();
// Datagrams the kernel dropped because a socket's receive buffer was full,
// summed over the sockets, as each learned of them with a later datagram.
unsigned long DtPacketDrops();
// Counts drops a socket of `port` learned of and reports them, thinned
// like the refusals: the first report, then every 100th with the total.
void DtCountDrops(const char *who, int port, unsigned long dropped);
// Clears every count: the refusals and the drops.
void DtResetPacketRefusals();

#endif
