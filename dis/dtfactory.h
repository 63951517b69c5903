// The packet factory: a received datagram becomes a PDU object of the
// class of its kind, after its byte count, header and counts are checked.
#ifndef DT_FACTORY_H
#define DT_FACTORY_H

#include "dtpdu.h"

// Takes the byte count received. Refuses (no PDU, one warning naming the
// kind, the count and what does not fit) a datagram under 12 or over 2000
// bytes, a version other than 3, a header length below 12 or above the
// count, a record shorter than its class's fixed part, and counts that
// reach past the header length. Bytes after the header length are ignored.
// When `place` is the packet itself the PDU wraps it without a copy.
DtPdu *DtPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place, unsigned int received);
DtPdu *DtDfltPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place, unsigned int received);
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
    DtRefusalCauses
};
unsigned long DtPacketRefusals(DtRefusal cause);
unsigned long DtPacketRefusals();
void DtResetPacketRefusals();

#endif
