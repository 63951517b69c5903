// The packet factory: a received datagram becomes a PDU object of the
// class of its kind, after its byte count, header and counts are checked.
//
// - Decoding: DtPacketToPdu(packet, place, received) checks, in order: 12 to
//   2000 bytes, version 3, header length 12 to received (bytes after it are
//   ignored), then the class's static const char *checkRecord(record, length)
//   (fixed part, and counts that must fit the header length), then, for
//   Entity State only, checkValues: location, velocity, orientation,
//   acceleration, angular velocity and every articulated (not attached)
//   parameter value must be finite, else the PDU is refused under its own
//   cause DtRefusedNonFinite ("non-finite location", ...; the reason is what
//   checkValues names). The check runs in the same pass as the conversion of
//   the fields and before any value is converted (a signalling NaN would
//   raise the invalid-operation trap where traps are on); a refused record
//   writes nothing into the PDU. A refusal gives no PDU and one DtWarn line
//   naming the kind, the byte count and the reason; refusals are counted per
//   cause (DtPacketRefusals) and reports of one cause are thinned to the
//   first and every 100th. The two-argument form trusts the header length as
//   the byte count and runs the same checks; so do the four raw-packet dumps.
//   When place is the packet, the PDU wraps it and records received as the
//   borrowed capacity.
// - Decoding into a kept PDU: DtPacketToPdu(packet, place, received, into)
//   runs the same checks; when into is an object of exactly the class the
//   kind gets (typeid, compared by address, so a DtDataPdu never takes a Set
//   Data record; a type description seen twice only costs a new PDU), it
//   takes the record and is returned, and nothing is allocated; otherwise a
//   new PDU is returned (the caller deletes what is not into) and into is
//   left alone; a refused datagram leaves into as it was too (its record and
//   its fields). The factory is one table of 256 per-kind functions (check,
//   check values, reuse or make); the in-place case goes through the inline
//   DtPdu::wrapReceived(record, length, received). The receive path's case,
//   an Entity State into a kept DtEntityStatePdu, runs straight through: the
//   header checks, then a jump to DtEntityStatePdu::takeReceived, which ends
//   in its conversion or, when the record is refused, in the path of every
//   kind (handed to it as refused), which finds and reports the reason; the
//   reporting code is out of line, so the common case keeps no frame of its
//   own.
#ifndef DT_FACTORY_H
#define DT_FACTORY_H

#include "dtpdu.h"

// Takes the byte count received. Refuses (no PDU, one warning naming the
// kind, the count and what does not fit) a datagram under 12 or over 2000
// bytes, a version other than 3, a header length below 12 or above the
// count, a record shorter than its class's fixed part, and counts that
// reach past the header length, and an Entity State whose state is not all
// finite numbers. Bytes after the header length are ignored.
// When `place` is the packet itself the PDU wraps it without a copy.
DtPdu *DtPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place, unsigned int received);
DtPdu *DtDfltPacketToPdu(DtNetPacket *packet, DtBufferPlaceHolder *place, unsigned int received);
// The same into a PDU the caller keeps: when `into` is an object of exactly
// the class the datagram's kind gets, it takes the record (wrapping `place`
// or copying into its own buffer, as above) and is returned, and nothing is
// allocated. Otherwise a new PDU is made as above, which the caller
// deletes, and `into` is left alone. A refused datagram gives null.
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
