/*
 * Reads and writes a Data Query PDU in place in its byte buffer. Big-endian accessors handle the
 * fields at the fixed offsets below, and the datum ids form one array of four-byte slots, fixed
 * ids first and variable ids after them. checkRecord vets an incoming record before it is wrapped.
 * initDatumIds sizes the buffer and sets both counts, and only after that can the 1-based id
 * getters and setters reach their slots. Every id access goes through idSlot, which checks the
 * slot against the buffer's actual length, so counts larger than the record never lead outside it.
 */
#include "dtdataquery.h"

#include "dtdump.h"
#include "dtnotify.h"
#include "dttime.h"
#include "dtwire.h"
#include "endian.h"

#include <cstdio>
#include <cstring>

namespace {

// Length of the fixed part; the id array begins right after it, at kIds.
const int kSize = 44;

enum Offset {
    kSender = 12,
    kReceiver = 20,
    kRequest = 28,
    kInterval = 32,
    kNumFixed = 36,
    kNumVar = 40,
    kIds = 44,
};

} // namespace

DtDataQueryPdu::DtDataQueryPdu(DtBufferPlaceHolder *place)
{
    initPdu(kSize, place);
}

DtDataQueryPdu::DtDataQueryPdu(const DtNetDataQueryPdu *rec, DtBufferPlaceHolder *place)
{
    initPdu(rec, place);
}

const char *DtDataQueryPdu::checkRecord(const uint8_t *rec, unsigned int length)
{
    if (length < kSize)
        return DtWhy("shorter than the %d-byte record", kSize);
    // The two 32-bit counts are summed in 64 bits so neither the sum nor 4 * n can wrap; e.g. 2
    // fixed and 3 variable ids need 44 + 20 = 64 bytes.
    uint64_t n = static_cast<uint64_t>(plGetBE32(rec + kNumFixed)) + plGetBE32(rec + kNumVar);
    if (kIds + 4 * n > length)
        return DtWhy("%llu datum ids need %llu bytes", static_cast<unsigned long long>(n),
                     static_cast<unsigned long long>(kIds + 4 * n));
    return nullptr;
}

const DtEntityIdentifier &DtDataQueryPdu::senderId() const
{
    // The cache is refreshed on every call, so a reference from an earlier call sees the value
    // read by the latest one.
    senderCache = DtGetEntityId(bytes() + kSender);
    return senderCache;
}

const DtEntityIdentifier &DtDataQueryPdu::receiverId() const
{
    receiverCache = DtGetEntityId(bytes() + kReceiver);
    return receiverCache;
}

void DtDataQueryPdu::setSenderId(const DtEntityIdentifier &id) { DtPutEntityId(bytes() + kSender, id); }
void DtDataQueryPdu::setReceiverId(const DtEntityIdentifier &id) { DtPutEntityId(bytes() + kReceiver, id); }
unsigned long DtDataQueryPdu::requestId() const { return plGetBE32(bytes() + kRequest); }

void DtDataQueryPdu::setRequestId(unsigned long id)
{
    plPutBE32(bytes() + kRequest, static_cast<uint32_t>(id));
}

double DtDataQueryPdu::timeInterval() const
{
    return DtTimeStampSeconds(plGetBE32(bytes() + kInterval));
}

void DtDataQueryPdu::setTimeInterval(double seconds)
{
    plPutBE32(bytes() + kInterval, static_cast<uint32_t>(DtMakeTimeStamp(seconds, 0)));
}

unsigned long DtDataQueryPdu::numFixedFields() const { return plGetBE32(bytes() + kNumFixed); }
unsigned long DtDataQueryPdu::numVarFields() const { return plGetBE32(bytes() + kNumVar); }

void DtDataQueryPdu::initDatumIds(unsigned long nF, unsigned long nV)
{
    // Computed in 64 bits so huge counts are rejected instead of wrapping; 3 fixed and 2 variable
    // ids give 44 + 20 = 64 bytes.
    uint64_t size = kIds + 4 * (static_cast<uint64_t>(nF) + nV);
    if (size > 65535) {
        DtWarn("DtDataQueryPdu::initDatumIds: %lu and %lu ids do not fit a PDU\n", nF, nV);
        return;
    }
    // If the buffer cannot be resized the counts are left as they were, so they still describe the
    // record.
    if (!changeSize(static_cast<int>(size)))
        return;
    plPutBE32(bytes() + kNumFixed, static_cast<uint32_t>(nF));
    plPutBE32(bytes() + kNumVar, static_cast<uint32_t>(nV));
    // New slots start as id 0, the same value the getters return for an index out of range.
    memset(bytes() + kIds, 0, size - kIds);
}

uint8_t *DtDataQueryPdu::idSlot(uint64_t index) const
{
    // A slot counts as held only if all four of its bytes lie within the current length.
    uint64_t off = kIds + 4 * index;
    return off + 4 <= getLength() ? bytes() + off : nullptr;
}

DtDatumParam DtDataQueryPdu::fixedDatumId(int i) const
{
    // Indices are 1-based; 0, negatives and anything past the count give id 0.
    if (i < 1 || static_cast<unsigned long>(i) > numFixedFields())
        return static_cast<DtDatumParam>(0);
    uint8_t *p = idSlot(static_cast<uint64_t>(i - 1));
    return static_cast<DtDatumParam>(p ? plGetBE32(p) : 0);
}

DtDatumParam DtDataQueryPdu::varDatumId(int k) const
{
    if (k < 1 || static_cast<unsigned long>(k) > numVarFields())
        return static_cast<DtDatumParam>(0);
    // Variable ids follow every fixed slot, so variable id k lives at slot nF + k - 1; with 2
    // fixed ids, variable id 1 is slot 2.
    uint8_t *p = idSlot(static_cast<uint64_t>(numFixedFields()) + static_cast<uint64_t>(k - 1));
    return static_cast<DtDatumParam>(p ? plGetBE32(p) : 0);
}

int DtDataQueryPdu::setFixedDatumId(int i, DtDatumParam id)
{
    // Returns 0 without writing when the index is outside the count or its slot lies past the
    // record, and 1 after a write.
    if (i < 1 || static_cast<unsigned long>(i) > numFixedFields())
        return 0;
    uint8_t *p = idSlot(static_cast<uint64_t>(i - 1));
    if (!p)
        return 0;
    plPutBE32(p, static_cast<uint32_t>(id));
    return 1;
}

int DtDataQueryPdu::setVarDatumId(int k, DtDatumParam id)
{
    if (k < 1 || static_cast<unsigned long>(k) > numVarFields())
        return 0;
    uint8_t *p = idSlot(static_cast<uint64_t>(numFixedFields()) + static_cast<uint64_t>(k - 1));
    if (!p)
        return 0;
    plPutBE32(p, static_cast<uint32_t>(id));
    return 1;
}

void DtDataQueryPdu::printData() const
{
    DtDumpEntityIdentifier("SenderId:", senderId());
    DtDumpEntityIdentifier("ReceiverId:", receiverId());
    DtDumpInteger("RequestId:", static_cast<long>(requestId()));
    DtDumpFloat("TimeInterval(sec):", timeInterval());
    DtDumpInteger("NumFixedData:", static_cast<long>(numFixedFields()));
    DtDumpInteger("NumVarData:", static_cast<long>(numVarFields()));
    char label[16];
    DtDumpString("FixedDatumIds:", "");
    unsigned long nF = numFixedFields(), nV = numVarFields();
    // The loop also stops at the first slot the record does not hold, so a count larger than the
    // record prints only the ids actually present.
    for (unsigned long i = 1; i <= nF && idSlot(i - 1); i++) {
        snprintf(label, sizeof label, "%lu", i);
        DtDatumParam id = fixedDatumId(static_cast<int>(i));
        DtDumpEnum(label, DtEnumString(id), id);
    }
    DtDumpString("VarDatumIds:", "");
    for (unsigned long k = 1; k <= nV && idSlot(nF + k - 1); k++) {
        snprintf(label, sizeof label, "%lu", k);
        DtDatumParam id = varDatumId(static_cast<int>(k));
        DtDumpEnum(label, DtEnumString(id), id);
    }
}
