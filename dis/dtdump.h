// Printing of PDUs and their fields for debugging, through the library's
// writer. Dumps read only the bytes that exist.
#ifndef DT_DUMP_H
#define DT_DUMP_H

#include "dtentityid.h"
#include "dtentitytype.h"
#include "dtpdu.h"

class DtBurstDescriptor;

// The 16-byte articulation parameter record of Entity State and
// Detonation PDUs.
struct DtNetArtPartRecord {
    uint8_t bytes[16];
};
// Two i32 counts and 100 identifier slots.
struct DtNetEntitiesInGroup {
    uint8_t bytes[608];
};
struct DtNetTopoUpCoord {
    uint8_t bytes[12];
};
struct DtNetEntityCoordinates {
    uint8_t bytes[12];
};
struct DtNetWorldCoordinates {
    uint8_t bytes[24];
};
struct DtNetEulerAngles {
    uint8_t bytes[12];
};

extern const char DtDfltDumpBanner[];

void DtDumpHeader(const DtPdu *pdu);
// The words after the header, as far as the header length reaches.
void DtDumpUnknownPdu(const DtNetPduHeader *header);
void _DtVecDump(const char *label, const double *v);
void DtDumpLineOfHex(const unsigned char *bytes, unsigned int n);
void DtDumpHex(const char *bytes, unsigned int n);
void DtDumpHexBytes(const char *label, const void *bytes, int n);
void DtDumpEnum(const char *label, const char *text, int value);
void DtDumpInteger(const char *label, long value);
void DtDumpFloat(const char *label, double value);
void DtDumpString(const char *label, const char *text);
void DtDumpEntityIdentifier(const char *label, const DtEntityIdentifier &id);
void DtDumpEventId(const char *label, const DtEventID &id);
void DtDumpEntityType(const DtEntityType &type, const char *label);
void DtDumpBurstDescriptor(const DtBurstDescriptor &burst);
void DtDumpEntityAppearance(unsigned long appearance);
void DtDumpEntityCapabilities(unsigned long capabilities);
void DtDumpIgnoreFlags(unsigned long flags);
void DtDumpArticulatedPartRecord(const DtNetArtPartRecord *record);
void DtDumpAttachedPartRecord(const DtNetArtPartRecord *record);
// Only the identifier slots inside the first `bytes` bytes of the block are
// printed, so a short record is never read past its end.
void DtDumpEntitiesInGroup(const DtNetEntitiesInGroup *group,
                           unsigned int bytes = sizeof(DtNetEntitiesInGroup));
void DtDumpNetTopoUpCoord(DtNetTopoUpCoord coord);
void DtDumpEntityCoordinates(DtNetEntityCoordinates coord);
void DtDumpWorldCoordinates(DtNetWorldCoordinates coord);
void DtDumpEulerAngles(DtNetEulerAngles angles);
void DtDumpRadius(float v);
void DtDumpAzimuthRate(float v);
void DtDumpAzimuth(float v);
void DtDumpElevation(float v);
void DtDumpHeadingOffset(float v);
void DtDumpHeading(float v);
void DtDumpBodyHeading(float v);
void DtDumpPitchOffset(float v);
void DtDumpTopoRoll(float v);
void DtDumpRoll(float v);
void DtDumpRadialOffset(float v);
void DtDumpPitch(float v);

#endif
