/*
 * Builds and reads Data and Set Data PDUs: a 40-byte head followed by fixed datum records, then
 * variable datum records. checkRecord walks a received record to make sure every counted datum
 * fits. nthFixedDataRecord and nthVarDataRecord then locate a datum by 1-based position, each
 * still checking against getLength. Typed getters and setters check the datum's size before
 * touching its value, and the id-keyed forms first find the position through getIndex. printData
 * chooses how to show each value through datumTypeFcn, which defaults to DtDfltDatumType.
 */
#include "dtdata.h"

#include "dtdump.h"
#include "dtnotify.h"
#include "dtwire.h"
#include "endian.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

const int kSize = 40;

// kRecords equals kSize: the datum records begin right after the head, fixed ones first.
enum Offset {
    kSender = 12,
    kReceiver = 20,
    kRequest = 28,
    kNumFixed = 32,
    kNumVar = 36,
    kRecords = 40,
};

// Bytes a variable record of L bits takes: the id, L, then the value
// padded to whole 64-bit words.
uint64_t varRecordSize(uint64_t bits)
{
    // Computed in 64 bits so that a length near 2^32 cannot wrap: 0 bits take 8 bytes, 1 to 64
    // bits take 16, and 65 take 24.
    return 8 + 8 * ((bits + 63) / 64);
}

// Indexed by datum id for ids 0 to 49; DtDfltDatumType answers the entry.
const signed char kTypes[50] = {0, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2,
                                2, 1, 1, 1, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 4, 3, 5,
                                4, 3, 4, 4, 1, 3, 3, 3, 3, 3, 1, 1, 1, 5, 5, 0};

// A null err is allowed; the code is then only returned, or dropped.
void setErr(int *err, int code)
{
    if (err)
        *err = code;
}

} // namespace

int DtDfltDatumType(DtDatumParam id)
{
    // Tested before the table, so these two ids answer Int32 whatever their value.
    if (id == DtDatumCategory || id == DtDatumAltCategory)
        return DtDatumTypeInt32;
    return id >= 0 && id < 50 ? static_cast<int>(kTypes[id]) : static_cast<int>(DtDatumTypeNone);
}

DtDataPdu::DtDataPdu(DtBufferPlaceHolder *place)
{
    initPdu(kSize, place);
}

DtDataPdu::DtDataPdu(const DtNetDataPdu *rec, DtBufferPlaceHolder *place)
{
    initPdu(rec, place);
}

// initHeader rewrites the kind to Set Data and keeps the length the base chose.
DtSetDataPdu::DtSetDataPdu(DtBufferPlaceHolder *place) : DtDataPdu(place)
{
    // The base made the record as a Data PDU.
    initHeader(DtSetDataPduKind, static_cast<int>(getLength()));
}

// A received record keeps its own header; nothing is rewritten.
DtSetDataPdu::DtSetDataPdu(const DtNetDataPdu *rec, DtBufferPlaceHolder *place)
    : DtDataPdu(rec, place)
{
}

const char *DtDataPdu::checkRecord(const uint8_t *rec, unsigned int length)
{
    if (length < kSize)
        return DtWhy("shorter than the %d-byte record", kSize);
    // Counts and offsets are 64-bit, so 8 * nF and the running offset cannot wrap for any 32-bit
    // count.
    uint64_t nF = plGetBE32(rec + kNumFixed), nV = plGetBE32(rec + kNumVar);
    uint64_t off = kRecords + 8 * nF;
    if (off > length)
        return DtWhy("%llu fixed datums need %llu bytes", static_cast<unsigned long long>(nF),
                     static_cast<unsigned long long>(off));
    // Each variable record must have its 8-byte id and length inside the record before its length
    // is read, then its whole padded value. Length 72 with nF 1 and one 64-bit datum gives offsets
    // 48 and then 64, which fits.
    for (uint64_t k = 1; k <= nV; k++) {
        if (off + 8 > length)
            return DtWhy("variable datum %llu starts past the end",
                         static_cast<unsigned long long>(k));
        off += varRecordSize(plGetBE32(rec + off + 4));
        if (off > length)
            return DtWhy("variable datum %llu runs past the end",
                         static_cast<unsigned long long>(k));
    }
    // Bytes after the last datum are allowed.
    return nullptr;
}

const DtEntityIdentifier &DtDataPdu::senderId() const
{
    senderCache = DtGetEntityId(bytes() + kSender);
    return senderCache;
}

const DtEntityIdentifier &DtDataPdu::receiverId() const
{
    receiverCache = DtGetEntityId(bytes() + kReceiver);
    return receiverCache;
}

void DtDataPdu::setSenderId(const DtEntityIdentifier &id) { DtPutEntityId(bytes() + kSender, id); }
void DtDataPdu::setReceiverId(const DtEntityIdentifier &id) { DtPutEntityId(bytes() + kReceiver, id); }
unsigned long DtDataPdu::requestId() const { return plGetBE32(bytes() + kRequest); }
void DtDataPdu::setRequestId(unsigned long id) { plPutBE32(bytes() + kRequest, static_cast<uint32_t>(id)); }
unsigned long DtDataPdu::numFixedFields() const { return plGetBE32(bytes() + kNumFixed); }
unsigned long DtDataPdu::numVarFields() const { return plGetBE32(bytes() + kNumVar); }

void DtDataPdu::initDataSection(const DtDatumParam *fixedIds, const DtVarDatumSpec *varSpecs)
{
    uint64_t nF = 0, nV = 0, varBytes = 0;
    // Each count runs to the first 0 id in its list.
    while (fixedIds && fixedIds[nF])
        nF++;
    while (varSpecs && varSpecs[nV].datumParam) {
        varBytes += varRecordSize(static_cast<uint32_t>(varSpecs[nV].sizeBits));
        nV++;
    }
    // Fixed ids {a, b} and one 12-bit variable datum give 40 + 16 + 16 = 72 bytes.
    uint64_t size = kRecords + 8 * nF + varBytes;
    // Refused before any change, so the PDU keeps its old datum section.
    if (size > 65535) {
        DtWarn("DtDataPdu::initDataSection: %llu bytes of datums do not fit a PDU\n",
               static_cast<unsigned long long>(size));
        return;
    }
    // Returns before writing any counts or records.
    if (!changeSize(static_cast<int>(size)))
        return;
    uint8_t *p = bytes();
    // Zeroing clears every value and the padding of variable records; only ids and lengths are
    // written after it.
    memset(p + kRecords, 0, size - kRecords);
    plPutBE32(p + kNumFixed, static_cast<uint32_t>(nF));
    plPutBE32(p + kNumVar, static_cast<uint32_t>(nV));
    uint8_t *r = p + kRecords;
    for (uint64_t i = 0; i < nF; i++, r += 8)
        plPutBE32(r, static_cast<uint32_t>(fixedIds[i]));
    for (uint64_t k = 0; k < nV; k++) {
        uint32_t bits = static_cast<uint32_t>(varSpecs[k].sizeBits);
        plPutBE32(r, static_cast<uint32_t>(varSpecs[k].datumParam));
        plPutBE32(r + 4, bits);
        // Advances by the padded size, so a 12-bit datum still takes 16 bytes.
        r += varRecordSize(bits);
    }
}

uint8_t *DtDataPdu::nthFixedDataRecord(int n) const
{
    // Position 3 sits at 40 + 16 = 56 and needs 64 bytes of record; an n below 1 is refused before
    // off is used.
    uint64_t off = kRecords + 8 * static_cast<uint64_t>(n - 1);
    if (n < 1 || static_cast<unsigned long>(n) > numFixedFields() || off + 8 > getLength())
        return nullptr;
    return bytes() + off;
}

uint8_t *DtDataPdu::nthVarDataRecord(int n) const
{
    if (n < 1 || static_cast<unsigned long>(n) > numVarFields())
        return nullptr;
    uint64_t len = getLength();
    uint64_t off = kRecords + 8 * static_cast<uint64_t>(numFixedFields());
    // Every step stays inside the record, whatever the counts claim.
    for (int k = 1;; k++) {
        if (off + 8 > len)
            return nullptr;
        uint64_t size = varRecordSize(plGetBE32(bytes() + off + 4));
        if (off + size > len)
            return nullptr;
        if (k == n)
            return bytes() + off;
        off += size;
    }
}

DtDatumParam DtDataPdu::fixedDatumId(int n) const
{
    uint8_t *r = nthFixedDataRecord(n);
    return static_cast<DtDatumParam>(r ? plGetBE32(r) : 0);
}

DtDatumParam DtDataPdu::varDatumId(int n) const
{
    uint8_t *r = nthVarDataRecord(n);
    return static_cast<DtDatumParam>(r ? plGetBE32(r) : 0);
}

DtDatumParam DtDataPdu::datumId(int isVar, int n) const
{
    return isVar ? varDatumId(n) : fixedDatumId(n);
}

int DtDataPdu::datumSizeBits(int isVar, int n) const
{
    // A fixed datum always holds 32 bits; a missing one gives 0, which the typed getters report as
    // a size mismatch.
    if (!isVar)
        return nthFixedDataRecord(n) ? 32 : 0;
    uint8_t *r = nthVarDataRecord(n);
    return r ? static_cast<int>(plGetBE32(r + 4)) : 0;
}

int DtDataPdu::datumSizeBytes(int isVar, int n) const
{
    // Rounds up: 12 bits give 2 bytes, and 0 bits give 0.
    return static_cast<int>(ceilf(static_cast<float>(datumSizeBits(isVar, n)) / 8.0f));
}

uint8_t *DtDataPdu::datumValPtr(int isVar, int n) const
{
    if (!isVar) {
        uint8_t *r = nthFixedDataRecord(n);
        // Values start after the 4-byte id of a fixed record, and after the 8-byte id and length
        // of a variable one.
        return r ? r + 4 : nullptr;
    }
    uint8_t *r = nthVarDataRecord(n);
    return r ? r + 8 : nullptr;
}

void DtDataPdu::getIndex(DtDatumParam id, int *isVar, int *index, int *err) const
{
    // Fixed records are searched first, so an id present in both sections resolves to the fixed
    // one; within a section the first match wins.
    unsigned long nF = numFixedFields(), nV = numVarFields();
    for (unsigned long i = 1; i <= nF; i++) {
        uint8_t *r = nthFixedDataRecord(static_cast<int>(i));
        if (!r)
            break;
        if (plGetBE32(r) == static_cast<uint32_t>(id)) {
            *isVar = 0;
            *index = static_cast<int>(i);
            setErr(err, 0);
            return;
        }
    }
    uint64_t len = getLength();
    uint64_t off = kRecords + 8 * static_cast<uint64_t>(nF);
    // Walks once, carrying off forward, with the same bounds as nthVarDataRecord, and stops at the
    // first record that would run past the length.
    for (unsigned long k = 1; k <= nV && off + 8 <= len; k++) {
        uint64_t size = varRecordSize(plGetBE32(bytes() + off + 4));
        if (off + size > len)
            break;
        if (plGetBE32(bytes() + off) == static_cast<uint32_t>(id)) {
            *isVar = 1;
            *index = static_cast<int>(k);
            setErr(err, 0);
            return;
        }
        off += size;
    }
    // On a miss only err is set; *isVar and *index keep what they held.
    setErr(err, 2);
}

float DtDataPdu::datumValFloat32(int isVar, int n, int *err) const
{
    // The size check also covers a missing datum, since datumSizeBits answers 0 then; a passing
    // check means datumValPtr finds the record.
    if (datumSizeBits(isVar, n) != 32) {
        setErr(err, 1);
        return 0;
    }
    setErr(err, 0);
    return plGetBEFloat(datumValPtr(isVar, n));
}

double DtDataPdu::datumValFloat64(int isVar, int n, int *err) const
{
    if (datumSizeBits(isVar, n) != 64) {
        setErr(err, 1);
        return 0;
    }
    setErr(err, 0);
    return plGetBEDouble(datumValPtr(isVar, n));
}

long DtDataPdu::datumValInt32(int isVar, int n, int *err) const
{
    if (datumSizeBits(isVar, n) != 32) {
        setErr(err, 1);
        return 0;
    }
    setErr(err, 0);
    // Sign-extended through int32_t: bytes FF FF FF FF read -1 here and 4294967295 from
    // datumValUnsigned32.
    return static_cast<int32_t>(plGetBE32(datumValPtr(isVar, n)));
}

unsigned long DtDataPdu::datumValUnsigned32(int isVar, int n, int *err) const
{
    if (datumSizeBits(isVar, n) != 32) {
        setErr(err, 1);
        return 0;
    }
    setErr(err, 0);
    return plGetBE32(datumValPtr(isVar, n));
}

const char *DtDataPdu::datumValByteArray(int isVar, int n) const
{
    // Null when no datum is there; nothing here adds a terminator to the value.
    return reinterpret_cast<const char *>(datumValPtr(isVar, n));
}

float DtDataPdu::datumValFloat32(DtDatumParam id, int *err) const
{
    int isVar, n;
    getIndex(id, &isVar, &n, err);
    // getIndex leaves 2 in *err on a miss; on a hit, the position-based getter overwrites *err
    // with its own code.
    return *err ? 0 : datumValFloat32(isVar, n, err);
}

double DtDataPdu::datumValFloat64(DtDatumParam id, int *err) const
{
    int isVar, n;
    getIndex(id, &isVar, &n, err);
    return *err ? 0 : datumValFloat64(isVar, n, err);
}

long DtDataPdu::datumValInt32(DtDatumParam id, int *err) const
{
    int isVar, n;
    getIndex(id, &isVar, &n, err);
    return *err ? 0 : datumValInt32(isVar, n, err);
}

unsigned long DtDataPdu::datumValUnsigned32(DtDatumParam id, int *err) const
{
    int isVar, n;
    getIndex(id, &isVar, &n, err);
    return *err ? 0 : datumValUnsigned32(isVar, n, err);
}

const char *DtDataPdu::datumValByteArray(DtDatumParam id, int *err) const
{
    int isVar, n;
    getIndex(id, &isVar, &n, err);
    return *err ? nullptr : datumValByteArray(isVar, n);
}

namespace {

// The 32-bit setters: a fixed record takes any 32-bit value, a variable
// one only when it is 32 bits long.
template <typename Put> int set32(DtDataPdu *pdu, int isVar, int n, int *err, Put put)
{
    uint8_t *v = pdu->datumValPtr(isVar, n);
    // Code 3 for a missing datum takes precedence over the size test.
    int code = !v ? 3 : (isVar && pdu->datumSizeBits(1, n) != 32 ? 1 : 0);
    if (code == 0)
        put(v);
    setErr(err, code);
    return code;
}

} // namespace

int DtDataPdu::setDatumValFloat32(int isVar, int n, float val, int *err)
{
    return set32(this, isVar, n, err, [val](uint8_t *v) { plPutBEFloat(v, val); });
}

int DtDataPdu::setDatumValFloat64(int isVar, int n, double val, int *err)
{
    uint8_t *v = datumValPtr(isVar, n);
    // A fixed record holds only 4 bytes of value, so a 64-bit value is refused there with 1.
    int code = !v ? 3 : (!isVar || datumSizeBits(1, n) != 64 ? 1 : 0);
    if (code == 0)
        plPutBEDouble(v, val);
    setErr(err, code);
    return code;
}

int DtDataPdu::setDatumValInt32(int isVar, int n, long val, int *err)
{
    return set32(this, isVar, n, err,
                 [val](uint8_t *v) { plPutBE32(v, static_cast<uint32_t>(val)); });
}

int DtDataPdu::setDatumValUnsigned32(int isVar, int n, unsigned long val, int *err)
{
    return set32(this, isVar, n, err,
                 [val](uint8_t *v) { plPutBE32(v, static_cast<uint32_t>(val)); });
}

int DtDataPdu::setDatumValByteArray(int isVar, int n, const char *source, int *err)
{
    uint8_t *v = datumValPtr(isVar, n);
    if (!v) {
        setErr(err, 3);
        return 3;
    }
    // Copies 4 bytes for a fixed datum and the rounded-up byte size for a variable one, for
    // example 2 bytes for 12 bits; the padding after it is left untouched.
    memcpy(v, source, isVar ? static_cast<size_t>(datumSizeBytes(1, n)) : 4);
    setErr(err, 0);
    return 0;
}

int DtDataPdu::locate(DtDatumParam id, int *isVar, int *index) const
{
    int e;
    // A local code leaves the caller's err for the position-based setter to fill; only 0 or 2 come
    // back.
    getIndex(id, isVar, index, &e);
    return e;
}

int DtDataPdu::setDatumValFloat32(DtDatumParam id, float v, int *err)
{
    int isVar, n, e = locate(id, &isVar, &n);
    // A miss reports 2 through both err and the return value.
    if (e) {
        setErr(err, e);
        return e;
    }
    return setDatumValFloat32(isVar, n, v, err);
}

int DtDataPdu::setDatumValFloat64(DtDatumParam id, double v, int *err)
{
    int isVar, n, e = locate(id, &isVar, &n);
    if (e) {
        setErr(err, e);
        return e;
    }
    return setDatumValFloat64(isVar, n, v, err);
}

int DtDataPdu::setDatumValInt32(DtDatumParam id, long v, int *err)
{
    int isVar, n, e = locate(id, &isVar, &n);
    if (e) {
        setErr(err, e);
        return e;
    }
    return setDatumValInt32(isVar, n, v, err);
}

int DtDataPdu::setDatumValUnsigned32(DtDatumParam id, unsigned long v, int *err)
{
    int isVar, n, e = locate(id, &isVar, &n);
    if (e) {
        setErr(err, e);
        return e;
    }
    return setDatumValUnsigned32(isVar, n, v, err);
}

int DtDataPdu::setDatumValByteArray(DtDatumParam id, const char *source, int *err)
{
    int isVar, n, e = locate(id, &isVar, &n);
    if (e) {
        setErr(err, e);
        return e;
    }
    return setDatumValByteArray(isVar, n, source, err);
}

void DtDataPdu::printData() const
{
    DtDumpEntityIdentifier("SenderId:", senderId());
    DtDumpEntityIdentifier("ReceiverId:", receiverId());
    DtDumpInteger("RequestId:", static_cast<long>(requestId()));
    DtDumpInteger("NumFixedData:", static_cast<long>(numFixedFields()));
    DtDumpInteger("NumVarData:", static_cast<long>(numVarFields()));
    // A value shown as text stops at its first zero byte and never reads
    // past the datum's own bytes.
    auto text = [](const uint8_t *v, int n) {
        std::string s;
        for (int i = 0; i < n && v[i]; i++)
            s += static_cast<char>(v[i]);
        return s;
    };
    DtDumpString("FixedData:", "");
    // Loops stop at the first position the bounds-checked lookups refuse, so counts larger than
    // the record do not read past it.
    for (int i = 1; nthFixedDataRecord(i); i++) {
        DtDatumParam id = fixedDatumId(i);
        const char *label = DtEnumString(id);
        const uint8_t *v = datumValPtr(0, i);
        // datumTypeFcn can be replaced per PDU; a type it does not name falls to a hex dump.
        switch (datumTypeFcn(id)) {
        case DtDatumTypeFloat32:
        case DtDatumTypeFloat64:
            DtDumpFloat(label, datumValFloat32(0, i));
            break;
        case DtDatumTypeInt32:
            DtDumpInteger(label, datumValInt32(0, i));
            break;
        case DtDatumTypeUnsigned32:
            DtDumpInteger(label, static_cast<long>(datumValUnsigned32(0, i)));
            break;
        case DtDatumTypeByteArray:
            DtDumpString(label, text(v, 4).c_str());
            break;
        default:
            // Fixed values are always 4 bytes, whatever the type says.
            DtDumpHexBytes(label, v, 4);
            DtPrintf(DtStdout, "Bytes: %d\n", 4);
        }
    }
    DtDumpString("VarData:", "");
    for (int k = 1; nthVarDataRecord(k); k++) {
        DtDatumParam id = varDatumId(k);
        const char *label = DtEnumString(id);
        const uint8_t *v = datumValPtr(1, k);
        switch (datumTypeFcn(id)) {
        case DtDatumTypeFloat32:
            DtDumpFloat(label, datumValFloat32(1, k));
            break;
        case DtDatumTypeFloat64:
            DtDumpFloat(label, datumValFloat64(1, k));
            break;
        case DtDatumTypeInt32:
            DtDumpInteger(label, datumValInt32(1, k));
            break;
        case DtDatumTypeUnsigned32:
            DtDumpInteger(label, static_cast<long>(datumValUnsigned32(1, k)));
            break;
        case DtDatumTypeByteArray:
            DtDumpString(label, text(v, datumSizeBytes(1, k)).c_str());
            break;
        default:
            // Variable values use the datum's own rounded-up byte size.
            DtDumpHexBytes(label, v, datumSizeBytes(1, k));
        }
    }
}
