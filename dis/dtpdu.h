// The 12-byte PDU header and the base class of every PDU. A PDU keeps its
// record in network order in a packet buffer (its own, or a block the
// caller lends it) and converts fields in its accessors; the DtNet...
// types are byte arrays of a record's fixed size, never laid over fields.
#ifndef DT_PDU_H
#define DT_PDU_H

#include "dtenums.h"

#include <cstdint>

// Header bytes: 0 version, 1 exercise, 2 kind, 3 pad, 4 u32 time stamp,
// 8 u16 length of the whole PDU, 10 u16 pad.
struct DtNetPduHeader {
    uint8_t bytes[12];
};
// A raw datagram: it begins with the header.
typedef DtNetPduHeader DtNetPacket;
// A block of memory the caller lends a PDU as its packet buffer; the caller
// keeps it alive and large enough while the PDU uses it.
typedef void DtBufferPlaceHolder;

const int DtProtocolVersion = 3;
const int DtPduHeaderSize = 12;
// The largest datagram a station sends or accepts.
const int DtMaxDatagram = 2000;

// A class may convert every field when it takes a received record and set
// fieldsConverted; its getters then answer the caches. Whatever changes the
// record or which record it is clears the flag (every setter of a converted
// field too), and a getter then converts at each call. Bytes written behind
// the PDU's back are not seen until it takes a record again. A borrowed
// block is never written past the capacity it was lent with: growing moves
// the record into an own buffer.
class DtPdu {
public:
    DtPdu() = default;
    // Copies the other PDU's bytes into a new own buffer, or into `place`.
    DtPdu(const DtPdu &other, DtBufferPlaceHolder *place = nullptr);
    virtual ~DtPdu();
    // Copies the bytes: into the own buffer, or into a borrowed block when
    // they fit the block (an own buffer otherwise); never shares a buffer.
    DtPdu &operator=(const DtPdu &other);

    virtual void print() const;
    virtual void printHeader() const;
    virtual void printData() const;
    virtual DtPduKind pduKind() const = 0;

    void setLength(unsigned int n);
    DtNetPduHeader *getNewInternalBuffer(int size);
    // Grows or shrinks the record; new bytes are zero and the header length
    // follows. A borrowed block is never written past the bytes it is known
    // to hold: growing beyond them moves the record into an own buffer.
    // Answers 0, changing nothing, for a size the length field cannot hold.
    int changeSize(int size);
    void initPdu(int size, DtBufferPlaceHolder *place);
    void initPdu(const void *netPacket, DtBufferPlaceHolder *place);
    void clearData();
    void initHeader(DtPduKind kind, int length);

    // Wraps a received record where it lies: `length`, the header length
    // the factory checked (12 to `received`), is the record's length;
    // `received` bytes are there. Inline, as every received datagram comes
    // through it.
    void wrapReceived(void *record, unsigned int length, unsigned int received)
    {
        packet = static_cast<DtNetPduHeader *>(record);
        fieldsConverted = false;
        this->length = length;
        placeCapacity = received;
    }

    // How many bytes the borrowed block holds (the received byte count when
    // a datagram is wrapped in place); the record's length when not told.
    void setPlaceCapacity(unsigned int bytes);

    DtNetPduHeader *getPacket() const { return packet; }
    unsigned int getLength() const { return length; }
    uint8_t *bytes() const { return reinterpret_cast<uint8_t *>(packet); }
    int usesOwnBuffer() const { return packet && packet == ownBuffer; }

protected:
    // Set by a class that converted every field of its record when it took
    // it (a received Entity State), so that its getters hand the values
    // out without converting again; cleared by whatever changes the record
    // or which record it is, its class's setters included.
    bool fieldsConverted = false;
    // A setter's step.
    void forgetFields() { fieldsConverted = false; }

private:
    DtNetPduHeader *packet = nullptr;
    DtNetPduHeader *ownBuffer = nullptr;
    int ownBufferSize = 0;
    unsigned int length = 0;
    unsigned int placeCapacity = 0;
};

class DtUnknownPdu : public DtPdu {
public:
    DtUnknownPdu() = default;
    DtPduKind pduKind() const override { return DtOtherPduKind; }
    // A record of any kind without a class of its own: the header suffices.
    static const char *checkRecord(const uint8_t *record, unsigned int length);
};

// Stamps version 3, exercise, kind and padding onto a raw record; the time
// stamp and length are the sender's.
void DtInitPduHeader(DtNetPduHeader *header, int kind, int exercise);

#endif
