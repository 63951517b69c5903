// Articulation parameter records as the Entity State and Detonation PDUs
// carry them: 16 bytes each, u16 change counter, u16 attached-to part
// number, u32 parameter type (top bit set for an attached part), 8-byte
// value. Both PDUs share these accessors; what differs stays in the PDU.
#ifndef DT_ARTRECORD_H
#define DT_ARTRECORD_H

#include "dtartpart.h"

#include <cstdint>

class DtPdu;
struct DtNetArtPartRecord;

const int DtArtRecordSize = 16;
// What the one-byte record count holds.
const int DtMaxArtRecords = 255;
const uint32_t DtAttachedBit = 0x80000000u;
// Room of the shared part lists: parts (plus the end entry) and
// attached parts (plus the end entry).
const int DtMaxListedParts = 25;
const int DtMaxSpecAttached = 24;

// Writes the records of the list's parts, parameters in the list's
// order, at most `room` of them; answers how many it wrote.
int DtWriteArtRecords(uint8_t *records, int room, const DtArtPartList &list);
// Rebuilds a part list from n records into `out` (room for
// DtMaxListedParts entries plus the end entry), skipping attached-part
// records when asked. Never writes past the list: what does not fit is
// left out after one warning naming `who`.
void DtRebuildArtList(DtArtPartSpec *out, const uint8_t *records, int n, bool skipAttached,
                       const char *who);

// Why a PDU of `length` bytes does not hold its `size` fixed bytes and the
// records its byte at `countAt` counts.
const char *DtArtRecordsMissing(const uint8_t *pdu, unsigned int length, int size, int countAt);
// Checks a received PDU of `length` bytes whose `size` fixed bytes end in
// the records its byte at `countAt` counts; nullptr when they all fit.
// Inline: every received Entity State passes here.
inline const char *DtCheckArtRecords(const uint8_t *pdu, unsigned int length, int size,
                                     int countAt)
{
    const unsigned int fixed = static_cast<unsigned int>(size);
    if (length >= fixed && fixed + 16u * pdu[countAt] <= length)
        return nullptr;
    return DtArtRecordsMissing(pdu, length, size, countAt);
}
// How many of the `count` records starting at byte `recordsAt` a PDU of
// `length` bytes really holds.
inline int DtArtRecordsHeld(int count, unsigned int length, int recordsAt)
{
    const unsigned int at = static_cast<unsigned int>(recordsAt);
    // Unsigned, so that the division is a shift.
    const int room = length > at ? static_cast<int>((length - at) / DtArtRecordSize) : 0;
    return count < room ? count : room;
}
// The index among n records of the one for `partType` + `param`, or -1.
int DtFindArtRecord(const uint8_t *records, int n, int partType, int param);

// The accessors both PDUs that carry records share. A PDU hands in where
// its records start and how many it really holds; each answers 1, or 0
// when no record is there, as the PDUs' own accessors do.

// Sets the count byte at `countAt` of a PDU whose records start at byte
// `recordsAt` to n, at most DtMaxArtRecords, and the PDU's length
// to hold them; a PDU that cannot take the length keeps its count.
void DtSetArtRecordCount(DtPdu &pdu, int n, int countAt, int recordsAt);
// The record among n for `partType` + `param`, or null.
DtNetArtPartRecord *DtArtRecordFor(uint8_t *records, int n, int partType, int param);
// A record's value: the float at the head of its 8-byte value field.
float DtArtRecordValue(const uint8_t *record);
void DtPutArtRecordValue(uint8_t *record, float value);
// The value of the record at `index` among n.
int DtGetArtRecordValue(const uint8_t *records, int n, int index, float *value);
int DtSetArtRecordValue(uint8_t *records, int n, int index, float value);
int DtGetArtRecordChange(const uint8_t *records, int n, int index, int *change);
// The value and change counter of the record for `partType` + `param`.
int DtGetArtRecordValue(const uint8_t *records, int n, int partType, int param, float *value);
int DtSetArtRecordValue(uint8_t *records, int n, int partType, int param, float value);
int DtGetArtRecordChange(const uint8_t *records, int n, int partType, int param, int *change);

#endif
