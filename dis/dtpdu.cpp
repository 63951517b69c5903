/*
 * A DtPdu keeps one PDU record either in a caller's place buffer, bounded by placeCapacity, or in
 * a heap buffer it owns and grows; packet points at whichever is in use. The record's length lives
 * both in length and big-endian at bytes 8-9, and setLength keeps the two together. Every change
 * clears fieldsConverted.
 */
#include "dtpdu.h"

#include "dtdump.h"
#include "dtnotify.h"
#include "endian.h"

#include <algorithm>
#include <cstring>

namespace {

// The length field is 16 bits wide: no record can be longer.
const int kMaxRecord = 65535;

uint8_t *asBytes(DtNetPduHeader *h) { return reinterpret_cast<uint8_t *>(h); }

DtNetPduHeader *allocate(int size)
{
    // The trailing () zero-fills the new bytes.
    return reinterpret_cast<DtNetPduHeader *>(new uint8_t[static_cast<size_t>(size)]());
}

void release(DtNetPduHeader *h) { delete[] asBytes(h); }

} // namespace

DtPdu::DtPdu(const DtPdu &other, DtBufferPlaceHolder *place)
{
    // A source without a record leaves this one empty.
    if (other.packet)
        initPdu(other.packet, place);
}

DtPdu::~DtPdu()
{
    release(ownBuffer);
}

DtPdu &DtPdu::operator=(const DtPdu &other)
{
    if (this == &other || !other.packet)
        return *this;
    fieldsConverted = false;
    // A place buffer is reused when the record fits its capacity. Otherwise the copy goes to the
    // own buffer and the place is left untouched.
    if (packet && packet != ownBuffer && other.length <= placeCapacity) {
        memmove(packet, other.packet, other.length);
        length = other.length;
    } else {
        initPdu(other.packet, nullptr);
    }
    return *this;
}

void DtPdu::print() const
{
    printHeader();
    printData();
}

void DtPdu::printHeader() const
{
    DtDumpHeader(this);
}

void DtPdu::printData() const
{
    DtDumpUnknownPdu(packet);
}

void DtPdu::setLength(unsigned int n)
{
    fieldsConverted = false;
    length = n;
    // The 16-bit field keeps only the low bits of n. changeSize refuses sizes over 65535 before it
    // gets here.
    plPutBE16(asBytes(packet) + 8, static_cast<uint16_t>(n));
}

DtNetPduHeader *DtPdu::getNewInternalBuffer(int size)
{
    size = std::max(size, DtPduHeaderSize);
    // An own buffer that is big enough is reused at its size. A smaller one is freed, so callers
    // reassign packet afterwards.
    if (ownBuffer && ownBufferSize >= size)
        return ownBuffer;
    release(ownBuffer);
    ownBuffer = allocate(size);
    ownBufferSize = size;
    return ownBuffer;
}

int DtPdu::changeSize(int size)
{
    if (size > kMaxRecord) {
        DtWarn("DtPdu::changeSize: %d bytes do not fit a PDU\n", size);
        return 0;
    }
    size = std::max(size, DtPduHeaderSize);
    fieldsConverted = false;
    // A PDU with no record, or one on its own buffer, grows the own buffer. One on a place buffer
    // is bounded by placeCapacity and moves to a new own buffer when too small.
    bool own = !packet || packet == ownBuffer;
    unsigned int room = own ? static_cast<unsigned int>(ownBufferSize) : placeCapacity;
    if (static_cast<unsigned int>(size) > room) {
        DtNetPduHeader *grown = allocate(size);
        if (packet)
            memcpy(grown, packet, length);
        release(ownBuffer);
        ownBuffer = packet = grown;
        ownBufferSize = size;
    }
    // Growing 12 bytes to 40 zeroes the 28 new bytes. Shrinking leaves the old tail as it was.
    if (static_cast<unsigned int>(size) > length)
        memset(asBytes(packet) + length, 0, size - length);
    setLength(static_cast<unsigned int>(size));
    return 1;
}

void DtPdu::initPdu(int size, DtBufferPlaceHolder *place)
{
    size = std::max(size, DtPduHeaderSize);
    fieldsConverted = false;
    if (place) {
        packet = static_cast<DtNetPduHeader *>(place);
        // The place's capacity is taken to be size bytes until setPlaceCapacity raises it.
        placeCapacity = static_cast<unsigned int>(size);
    } else {
        packet = getNewInternalBuffer(size);
    }
    length = static_cast<unsigned int>(size);
    clearData();
    initHeader(pduKind(), size);
}

void DtPdu::initPdu(const void *netPacket, DtBufferPlaceHolder *place)
{
    const uint8_t *rec = static_cast<const uint8_t *>(netPacket);
    // The record's own length field decides how much is copied, never less than the header.
    unsigned int n = std::max<unsigned int>(plGetBE16(rec + 8), DtPduHeaderSize);
    fieldsConverted = false;
    if (place) {
        packet = static_cast<DtNetPduHeader *>(place);
        placeCapacity = n;
    } else {
        packet = getNewInternalBuffer(static_cast<int>(n));
    }
    // memmove allows an overlapping source, and the copy is skipped when the source already is the
    // buffer.
    if (asBytes(packet) != rec)
        memmove(packet, rec, n);
    length = n;
}

void DtPdu::clearData()
{
    fieldsConverted = false;
    if (length > DtPduHeaderSize)
        memset(asBytes(packet) + DtPduHeaderSize, 0, length - DtPduHeaderSize);
}

void DtPdu::initHeader(DtPduKind kind, int len)
{
    uint8_t *h = asBytes(packet);
    // Header bytes: 0 is the version, 1 the exercise (left 0), 2 the kind, 3 and 4-7 zero, 8-9 the
    // length, 10-11 zero.
    h[0] = DtProtocolVersion;
    h[1] = 0;
    h[2] = static_cast<uint8_t>(kind);
    h[3] = 0;
    plPutBE32(h + 4, 0);
    plPutBE16(h + 8, static_cast<uint16_t>(len));
    plPutBE16(h + 10, 0);
}

void DtPdu::setPlaceCapacity(unsigned int bytes)
{
    if (packet && packet != ownBuffer)
        placeCapacity = std::max(bytes, length);
}

const char *DtUnknownPdu::checkRecord(const uint8_t *, unsigned int length)
{
    return length < DtPduHeaderSize ? "shorter than the 12-byte header" : nullptr;
}

void DtInitPduHeader(DtNetPduHeader *header, int kind, int exercise)
{
    if (exercise == 0)
        DtWarn("Warning: DtInitPduHeader: exercise is 0\n");
    uint8_t *h = asBytes(header);
    h[0] = DtProtocolVersion;
    h[1] = static_cast<uint8_t>(exercise);
    h[2] = static_cast<uint8_t>(kind);
    h[3] = 0;
    // Bytes 4-9, the length among them, are left as they are.
    plPutBE16(h + 10, 0);
}
