// The View Control PDU (kind 202, outside the DIS standard): one station
// tells another how to place a view. A raw record with no PDU class; the
// senders are methods of the exercise connection, receivers register a raw
// callback for kind 202.
#ifndef DT_VIEWCONTROL_H
#define DT_VIEWCONTROL_H

#include "dtdump.h"
#include "dtentityid.h"
#include "dtpdu.h"
#include "dtrotation.h"

const int DtViewControlPduKind = 202;
// Common part: 0 header, 12 from, 18 to, 24 two reserved bytes, 26 u16
// command, 28 four reserved bytes, 32 the command's parameter block, which
// begins with the u32 ignore flags. Reserved and pad bytes go out as zero.

enum DtViewCommand {
    DtViewAbsolute = 0,
    DtViewTether = 1,
    DtViewCompass = 2,
    DtViewMimic = 3,
    DtViewOrbit = 4,
    DtViewTrack = 5,
    DtViewTetherTrack = 6,
    DtViewMimicTrack = 7,
    DtViewGroup = 8,
    DtViewModeless = 9,
};

struct DtNetViewControlPdu {
    uint8_t bytes[672];
};
// The parameter blocks, from offset 32 of the record to the end of what
// their command sends (group and modeless: to the end of the whole
// entities block).
struct DtNetViewControlParams {
    uint8_t bytes[640];
};
struct DtNetAbsoluteParams {
    uint8_t bytes[48];
};
struct DtNetTetherParams {
    uint8_t bytes[36];
};
struct DtNetCompassParams {
    uint8_t bytes[36];
};
struct DtNetMimicParams {
    uint8_t bytes[36];
};
struct DtNetOrbitParams {
    uint8_t bytes[40];
};
struct DtNetTrackParams {
    uint8_t bytes[40];
};
struct DtNetTetherTrackParams {
    uint8_t bytes[28];
};
struct DtNetMimicTrackParams {
    uint8_t bytes[28];
};
struct DtNetGroupParams {
    uint8_t bytes[636];
};
struct DtNetModelessParams {
    uint8_t bytes[624];
};

// Network forms of the senders' values.
DtNetWorldCoordinates DtMakeNetWorldCoordinates(const double *xyz);
DtNetEulerAngles DtMakeNetEulerAngles(const DtTaitBryan &angles);
DtNetTopoUpCoord DtMakeNetTopoUpCoord(const double *xyz);
// Carries x, y and -z.
DtNetEntityCoordinates DtMakeNetEntityCoordinates(const double *xyz);

// The fillers write one part of a record; the command number is the
// sender's (through the common filler).
void DtFillViewControlCommon(DtNetViewControlPdu *pdu, DtNetEntityIdentifier to,
                             DtNetEntityIdentifier from, unsigned short command);
void DtFillViewAbsolute(DtNetViewControlPdu *pdu, DtNetWorldCoordinates world,
                        DtNetEulerAngles angles, unsigned long ignoreFlags);
void DtFillViewTether(DtNetViewControlPdu *pdu, DtNetEntityIdentifier attachTo,
                      DtNetTopoUpCoord offset, DtNetEulerAngles angles, unsigned long ignoreFlags);
void DtFillViewCompass(DtNetViewControlPdu *pdu, DtNetEntityIdentifier attachTo, float radius,
                       float bodyHeading, float pitch, float headingOffset, float pitchOffset,
                       float roll, unsigned long ignoreFlags);
void DtFillViewMimic(DtNetViewControlPdu *pdu, DtNetEntityIdentifier attachTo,
                     DtNetEntityCoordinates offset, DtNetEulerAngles angles,
                     unsigned long ignoreFlags);
void DtFillViewOrbit(DtNetViewControlPdu *pdu, DtNetEntityIdentifier attachTo, float radius,
                     float azimuthRate, float heading, float pitch, float headingOffset,
                     float pitchOffset, float roll, unsigned long ignoreFlags);
void DtFillViewTrack(DtNetViewControlPdu *pdu, DtNetWorldCoordinates world,
                     DtNetEntityIdentifier tracking, unsigned long ignoreFlags);
void DtFillViewTetherTrack(DtNetViewControlPdu *pdu, DtNetEntityIdentifier attachTo,
                           DtNetEntityIdentifier tracking, DtNetEntityCoordinates offset,
                           unsigned long ignoreFlags);
void DtFillViewMimicTrack(DtNetViewControlPdu *pdu, DtNetEntityIdentifier attachTo,
                          DtNetEntityIdentifier tracking, DtNetEntityCoordinates offset,
                          unsigned long ignoreFlags);
void DtFillViewGroup(DtNetViewControlPdu *pdu, float radialOffset, float heading, float pitch,
                     float headingOffset, float pitchOffset, unsigned long groupCommand,
                     const DtNetEntitiesInGroup *entities, unsigned long ignoreFlags);
void DtFillViewModeless(DtNetViewControlPdu *pdu, DtNetEntityIdentifier primary,
                        DtNetEntityIdentifier secondary, const DtNetEntitiesInGroup *entities,
                        unsigned long ignoreFlags);

// The number of identifier slots a group or modeless record sends: the
// number to remove when positive plus the number to add, held to 0..100.
int DtViewGroupSlots(const DtNetEntitiesInGroup *entities);
// Bytes sent for a record, by its command (0 for an unknown command).
unsigned int DtViewControlLength(const DtNetViewControlPdu *pdu);

// Prints a received record: "From:", "To:", "Command:", then the
// command's parameters. Nothing past the header's length is read: fields
// beyond it print as zero and an entities block only its slots inside it.
// Reads nothing past the header length: missing fields print as 0.
void DtDumpViewControlPdu(DtNetPacket *packet);
void DtDumpViewAbsoluteParams(DtNetAbsoluteParams params);
void DtDumpViewTetherParams(DtNetTetherParams params);
void DtDumpViewCompassParams(DtNetCompassParams params);
void DtDumpViewMimicParams(DtNetMimicParams params);
void DtDumpViewOrbitParams(DtNetOrbitParams params);
void DtDumpViewTrackParams(DtNetTrackParams params);
void DtDumpViewTetherTrackParams(DtNetTetherTrackParams params);
void DtDumpViewMimicTrackParams(DtNetMimicTrackParams params);
// These two print all 100 entity slots.
void DtDumpViewGroupParams(DtNetGroupParams params);
void DtDumpViewModelessParams(DtNetModelessParams params);
void DtDumpGroupCmd(unsigned long command);

#endif
