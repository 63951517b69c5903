/*
 * Reads and writes the 16-byte articulation parameter records that the PDUs carrying them share.
 * DtWriteArtRecords turns a part list into records, and DtRebuildArtList turns records back into a
 * list. Both join a part type and a parameter into one 32-bit word by addition.
 * DtArtRecordsMissing explains why a received PDU fails DtCheckArtRecords. The index- and
 * type-keyed accessors read the change counter at byte 0 and read or write a float value at byte
 * 8, answering 0 when no record matches.
 */
#include "dtartrecord.h"

#include "dtdump.h"
#include "dtnotify.h"
#include "dtpdu.h"
#include "dtwire.h"
#include "endian.h"

#include <cstring>

int DtWriteArtRecords(uint8_t *records, int room, const DtArtPartList &list)
{
    int k = 0;
    for (int num = 1; list.partNumInBounds(num); num++) {
        const DtArtPart *part = list.getArtPartFromPartNum(num);
        int attachedTo = list.partNumFromPartType(part->attachedTo);
        for (int p = part->firstValidParamType(); p; p = part->nextValidParamType(p)) {
            // Checked before each record, so a full buffer stops the writing even in the middle of
            // a part's parameters.
            if (k >= room)
                return k;
            uint8_t *r = records + DtArtRecordSize * k++;
            // Zeroing leaves the change counter (bytes 0-1) and the value (bytes 8-15) at 0.
            memset(r, 0, DtArtRecordSize);
            plPutBE16(r + 2, static_cast<uint16_t>(attachedTo));
            // Type and parameter are joined by addition, the same sum that DtFindArtRecord
            // matches.
            plPutBE32(r + 4, static_cast<uint32_t>(part->partType) + static_cast<uint32_t>(p));
        }
    }
    return k;
}

void DtRebuildArtList(DtArtPartSpec *out, const uint8_t *records, int n, bool skipAttached,
                       const char *who)
{
    // used counts the filled entries and previous is the last type taken, so a run of records of
    // one type fills one entry: types A, A, B, A give three entries.
    int used = 0;
    int count = 0; // parameters of the current entry
    int previous = 0;
    bool warned = false;
    auto leaveOut = [&](const char *what) {
        if (!warned)
            DtWarn("%s: more than %s, the rest left out\n", who, what);
        warned = true;
    };
    for (int k = 0; k < n; k++) {
        const uint8_t *r = records + DtArtRecordSize * k;
        uint32_t word = plGetBE32(r + 4);
        if (skipAttached && (word & DtAttachedBit))
            continue;
        int type = DtComputePartType(static_cast<int>(word));
        int param = DtComputeParameter(static_cast<int>(word));
        // Type 0 would read as the end of the list.
        if (type == 0)
            continue;
        if (type != previous || used == 0) {
            previous = type;
            if (used == DtMaxListedParts) {
                leaveOut("25 parts");
                // -1 drops the rest of this run, since previous already names its type; each later
                // new type meets the full list again.
                count = -1;
                continue;
            }
            DtArtPartSpec &e = out[used++];
            e.partType = type;
            // used is already incremented, so only earlier entries qualify: for the third entry,
            // num 2 gives out[1]'s type, while 3 gives 0.
            int num = plGetBE16(r + 2);
            // A number naming no entry listed so far attaches to the entity.
            e.attachedTo = num >= 1 && num < used ? out[num - 1].partType : 0;
            e.params[0] = 0;
            count = 0;
        }
        if (count < 0)
            continue; // records of a part that did not fit
        // params keeps a 0 after the last value, so it needs DtMaxArtParams plus one slots.
        if (count == DtMaxArtParams) {
            leaveOut("30 parameters in a part");
            continue;
        }
        DtArtPartSpec &e = out[used - 1];
        e.params[count++] = param;
        e.params[count] = 0;
    }
    // The end entry sits at out[used], which is out[0] when no record was taken.
    out[used].partType = 0;
    out[used].attachedTo = 0;
    out[used].params[0] = 0;
}

const char *DtArtRecordsMissing(const uint8_t *pdu, unsigned int length, int size, int countAt)
{
    const unsigned int fixed = static_cast<unsigned int>(size);
    if (length < fixed)
        return DtWhy("shorter than the %d-byte record", size);
    // The count is one byte, so there are at most 255 records: a 144-byte head with count 3 needs
    // 192 bytes.
    unsigned int n = pdu[countAt];
    if (fixed + 16 * n > length)
        return DtWhy("%u parameter records need %u bytes", n, fixed + 16 * n);
    return nullptr;
}

int DtFindArtRecord(const uint8_t *records, int n, int partType, int param)
{
    // The first matching record wins when two records carry the same word.
    uint32_t word = static_cast<uint32_t>(partType) + static_cast<uint32_t>(param);
    for (int i = 0; i < n; i++)
        if (plGetBE32(records + DtArtRecordSize * i + 4) == word)
            return i;
    return -1;
}

void DtSetArtRecordCount(DtPdu &pdu, int n, int countAt, int recordsAt)
{
    // 300 becomes 255, and -2 becomes 0.
    n = n < 0 ? 0 : n > DtMaxArtRecords ? DtMaxArtRecords : n;
    // A failed resize leaves the count byte as it was.
    if (pdu.changeSize(recordsAt + DtArtRecordSize * n))
        pdu.bytes()[countAt] = static_cast<uint8_t>(n);
}

DtNetArtPartRecord *DtArtRecordFor(uint8_t *records, int n, int partType, int param)
{
    int i = DtFindArtRecord(records, n, partType, param);
    return i < 0 ? nullptr : reinterpret_cast<DtNetArtPartRecord *>(records + DtArtRecordSize * i);
}

float DtArtRecordValue(const uint8_t *record) { return plGetBEFloat(record + 8); }

void DtPutArtRecordValue(uint8_t *record, float value) { plPutBEFloat(record + 8, value); }

int DtGetArtRecordValue(const uint8_t *records, int n, int index, float *value)
{
    // Also catches the -1 that a failed lookup passes in, answering 0 without touching *value.
    if (index < 0 || index >= n)
        return 0;
    *value = DtArtRecordValue(records + DtArtRecordSize * index);
    return 1;
}

int DtSetArtRecordValue(uint8_t *records, int n, int index, float value)
{
    if (index < 0 || index >= n)
        return 0;
    DtPutArtRecordValue(records + DtArtRecordSize * index, value);
    return 1;
}

int DtGetArtRecordValue(const uint8_t *records, int n, int partType, int param, float *value)
{
    return DtGetArtRecordValue(records, n, DtFindArtRecord(records, n, partType, param), value);
}

int DtSetArtRecordValue(uint8_t *records, int n, int partType, int param, float value)
{
    return DtSetArtRecordValue(records, n, DtFindArtRecord(records, n, partType, param), value);
}

int DtGetArtRecordChange(const uint8_t *records, int n, int index, int *change)
{
    if (index < 0 || index >= n)
        return 0;
    *change = plGetBE16(records + DtArtRecordSize * index);
    return 1;
}

int DtGetArtRecordChange(const uint8_t *records, int n, int partType, int param, int *change)
{
    return DtGetArtRecordChange(records, n, DtFindArtRecord(records, n, partType, param), change);
}
