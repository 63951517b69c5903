/*
 * Builds, sizes and prints the View Control record as raw bytes at fixed offsets. Each
 * exercise-connection sender zeroes a record on the stack through begin, which writes the header,
 * the two identifiers and the command. The sender then calls the command's filler to lay out its
 * parameter block from offset 32, and sends only the bytes DtViewControlLength computes from the
 * command stored at offset 26. The DtMake helpers turn host doubles and angles into big-endian
 * network blocks that the fillers copy in. The printer goes the other way: it copies a received
 * packet into a zeroed local record, up to the header's length, and hands each command's block to
 * its dumper, whose offsets are the fillers' offsets minus 32.
 */
#include "dtviewcontrol.h"

#include "dtexerciseconn.h"
#include "dtnotify.h"
#include "dtwire.h"
#include "endian.h"

#include <cstring>
#include <initializer_list>

namespace {

// Offset of the parameter block in the record; the dumpers' offsets are relative to it, so a
// dumper's p + 4 is the filler's offset 36.
const int kParams = 32;
// Bytes the group and modeless fillers copy from a caller's entities block, whatever its counts
// say; the length sent is cut to the counted slots separately.
const int kEntitiesSize = sizeof(DtNetEntitiesInGroup);

// Offsets given here are record offsets as laid out in the header's common-part comment, counted
// from the start of the PDU header.
uint8_t *at(DtNetViewControlPdu *pdu, int offset) { return pdu->bytes + offset; }

// Copies the identifier's bytes as they are, with no byte swapping; the layout gives each
// identifier six bytes (from at 12, to at 18).
void putId(uint8_t *p, DtNetEntityIdentifier id) { memcpy(p, id.bytes, sizeof id.bytes); }

DtEntityIdentifier getId(const uint8_t *p) { return DtGetEntityId(p); }

// Writes the values as consecutive 4-byte big-endian floats starting at p, so n values cover 4n
// bytes: the five group floats written at 36 end at 55.
void putFloats(uint8_t *p, std::initializer_list<float> values)
{
    for (float v : values) {
        plPutBEFloat(p, v);
        p += 4;
    }
}

float getFloat(const uint8_t *p) { return plGetBEFloat(p); }

// Copies a fixed-size block out of a byte pointer; the source must hold sizeof T::bytes bytes from
// p, which the printer meets by reading from its full-size zeroed copy.
template <typename T> T blockAt(const uint8_t *p)
{
    T t;
    memcpy(t.bytes, p, sizeof t.bytes);
    return t;
}

// Every parameter block starts with the u32 ignore flags, so the dumpers pass the block start;
// each prints them after its other fields.
void dumpIgnoreFlags(const uint8_t *p) { DtDumpIgnoreFlags(plGetBE32(p)); }

// Group and modeless blocks, with `have` bytes of the block present.
void dumpGroup(const uint8_t *p, unsigned int have)
{
    DtDumpRadialOffset(getFloat(p + 4));
    DtDumpHeading(getFloat(p + 8));
    DtDumpPitch(getFloat(p + 12));
    DtDumpHeadingOffset(getFloat(p + 16));
    DtDumpPitchOffset(getFloat(p + 20));
    DtDumpGroupCmd(plGetBE32(p + 24));
    // The entities block starts 28 bytes into the group block (record offset 60). Only the bytes
    // past that are passed on: a record whose length ends at offset 100 gives have 68 and 40 bytes
    // of entities to print, and a have of 28 or less gives 0.
    DtDumpEntitiesInGroup(reinterpret_cast<const DtNetEntitiesInGroup *>(p + 28),
                          have > 28 ? have - 28 : 0);
    dumpIgnoreFlags(p);
}

// Modeless block: ignore flags at 0, primary identifier at 4 and secondary at 10 (record offsets
// 36 and 42), then the entities block at 16 (record 48), clipped to the bytes present as in the
// group dumper.
void dumpModeless(const uint8_t *p, unsigned int have)
{
    DtDumpEntityIdentifier("Primary:", getId(p + 4));
    DtDumpEntityIdentifier("Secondary:", getId(p + 10));
    DtDumpEntitiesInGroup(reinterpret_cast<const DtNetEntitiesInGroup *>(p + 16),
                          have > 16 ? have - 16 : 0);
    dumpIgnoreFlags(p);
}

// The common steps of every sender: a zeroed record, header, identifiers
// and command; the caller fills the block and sends.
void begin(DtNetViewControlPdu *pdu, int exercise, const DtEntityIdentifier &from,
           const DtEntityIdentifier &to, DtViewCommand command)
{
    // Zeroing first is what makes reserved and pad bytes go out as zero. It also leaves the group
    // and modeless counts at zero when the caller passes no entities block, so DtViewGroupSlots
    // then gives 0 slots.
    memset(pdu->bytes, 0, sizeof pdu->bytes);
    DtInitPduHeader(reinterpret_cast<DtNetPduHeader *>(pdu), DtViewControlPduKind, exercise);
    // Mind the argument order: begin takes from then to, while the common filler takes to then
    // from; to lands at 18 and from at 12. The command written at 26 is what DtViewControlLength
    // later reads back.
    DtFillViewControlCommon(pdu, to, from, static_cast<unsigned short>(command));
}

} // namespace

// Three doubles as 8-byte big-endian values, 24 bytes, copied whole to record offset 40 by the
// absolute and track fillers.
DtNetWorldCoordinates DtMakeNetWorldCoordinates(const double *xyz)
{
    DtNetWorldCoordinates c;
    DtPutDouble3(c.bytes, xyz);
    return c;
}

// Writes psi, theta and phi in that order, each narrowed to a 4-byte float, 12 bytes in all.
DtNetEulerAngles DtMakeNetEulerAngles(const DtTaitBryan &angles)
{
    DtNetEulerAngles a;
    putFloats(a.bytes, {static_cast<float>(angles.psi), static_cast<float>(angles.theta),
                        static_cast<float>(angles.phi)});
    return a;
}

DtNetTopoUpCoord DtMakeNetTopoUpCoord(const double *xyz)
{
    DtNetTopoUpCoord c;
    DtPutFloat3(c.bytes, xyz);
    return c;
}

// Negates z before narrowing to floats: an offset of {1, 2, 3} goes out as 1, 2, -3. The tether
// offset, built by DtMakeNetTopoUpCoord, keeps its z.
DtNetEntityCoordinates DtMakeNetEntityCoordinates(const double *xyz)
{
    DtNetEntityCoordinates c;
    const double flipped[3] = {xyz[0], xyz[1], -xyz[2]};
    DtPutFloat3(c.bytes, flipped);
    return c;
}

void DtFillViewControlCommon(DtNetViewControlPdu *pdu, DtNetEntityIdentifier to,
                             DtNetEntityIdentifier from, unsigned short command)
{
    putId(at(pdu, 18), to);
    putId(at(pdu, 12), from);
    plPutBE16(at(pdu, 26), command);
}

// Absolute block: flags at 32, bytes 36 to 39 left zero from begin, world position at 40 through
// 63, angles at 64 through 75. With four more zero bytes the record is 80 bytes, the first entry
// of the length table.
void DtFillViewAbsolute(DtNetViewControlPdu *pdu, DtNetWorldCoordinates world,
                        DtNetEulerAngles angles, unsigned long ignoreFlags)
{
    plPutBE32(at(pdu, 32), static_cast<uint32_t>(ignoreFlags));
    memcpy(at(pdu, 40), world.bytes, sizeof world.bytes);
    memcpy(at(pdu, 64), angles.bytes, sizeof angles.bytes);
}

// Tether and mimic share one layout: flags at 32, offset at 36, angles at 48 and the attached
// identifier at 60, ending at 66 and sent as 68 bytes.
void DtFillViewTether(DtNetViewControlPdu *pdu, DtNetEntityIdentifier attachTo,
                      DtNetTopoUpCoord offset, DtNetEulerAngles angles, unsigned long ignoreFlags)
{
    plPutBE32(at(pdu, 32), static_cast<uint32_t>(ignoreFlags));
    memcpy(at(pdu, 36), offset.bytes, sizeof offset.bytes);
    memcpy(at(pdu, 48), angles.bytes, sizeof angles.bytes);
    putId(at(pdu, 60), attachTo);
}

// Compass: six floats from 36 to 59 in the order given, then the identifier at 60, giving the same
// 68-byte size as tether.
void DtFillViewCompass(DtNetViewControlPdu *pdu, DtNetEntityIdentifier attachTo, float radius,
                       float bodyHeading, float pitch, float headingOffset, float pitchOffset,
                       float roll, unsigned long ignoreFlags)
{
    plPutBE32(at(pdu, 32), static_cast<uint32_t>(ignoreFlags));
    putFloats(at(pdu, 36), {radius, bodyHeading, pitch, headingOffset, pitchOffset, roll});
    putId(at(pdu, 60), attachTo);
}

void DtFillViewMimic(DtNetViewControlPdu *pdu, DtNetEntityIdentifier attachTo,
                     DtNetEntityCoordinates offset, DtNetEulerAngles angles,
                     unsigned long ignoreFlags)
{
    plPutBE32(at(pdu, 32), static_cast<uint32_t>(ignoreFlags));
    memcpy(at(pdu, 36), offset.bytes, sizeof offset.bytes);
    memcpy(at(pdu, 48), angles.bytes, sizeof angles.bytes);
    putId(at(pdu, 60), attachTo);
}

// Orbit carries one float more than compass, so its identifier moves to 64 and the record grows to
// 72 bytes.
void DtFillViewOrbit(DtNetViewControlPdu *pdu, DtNetEntityIdentifier attachTo, float radius,
                     float azimuthRate, float heading, float pitch, float headingOffset,
                     float pitchOffset, float roll, unsigned long ignoreFlags)
{
    plPutBE32(at(pdu, 32), static_cast<uint32_t>(ignoreFlags));
    putFloats(at(pdu, 36), {radius, azimuthRate, heading, pitch, headingOffset, pitchOffset, roll});
    putId(at(pdu, 64), attachTo);
}

// Track: world position at 40 as in absolute, with the tracked identifier at 64 right after it; 72
// bytes.
void DtFillViewTrack(DtNetViewControlPdu *pdu, DtNetWorldCoordinates world,
                     DtNetEntityIdentifier tracking, unsigned long ignoreFlags)
{
    plPutBE32(at(pdu, 32), static_cast<uint32_t>(ignoreFlags));
    memcpy(at(pdu, 40), world.bytes, sizeof world.bytes);
    putId(at(pdu, 64), tracking);
}

// Offset at 36 through 47, then the two identifiers back to back at 48 and 54, ending at 60, which
// is the whole length sent.
void DtFillViewTetherTrack(DtNetViewControlPdu *pdu, DtNetEntityIdentifier attachTo,
                           DtNetEntityIdentifier tracking, DtNetEntityCoordinates offset,
                           unsigned long ignoreFlags)
{
    plPutBE32(at(pdu, 32), static_cast<uint32_t>(ignoreFlags));
    memcpy(at(pdu, 36), offset.bytes, sizeof offset.bytes);
    putId(at(pdu, 48), attachTo);
    putId(at(pdu, 54), tracking);
}

void DtFillViewMimicTrack(DtNetViewControlPdu *pdu, DtNetEntityIdentifier attachTo,
                          DtNetEntityIdentifier tracking, DtNetEntityCoordinates offset,
                          unsigned long ignoreFlags)
{
    // The mimic-track record is byte for byte the tether-track layout; only the command number,
    // set earlier by begin, differs.
    DtFillViewTetherTrack(pdu, attachTo, tracking, offset, ignoreFlags);
}

// Group: flags, five floats at 36 to 55, the group command at 56 and the entities block at 60.
void DtFillViewGroup(DtNetViewControlPdu *pdu, float radialOffset, float heading, float pitch,
                     float headingOffset, float pitchOffset, unsigned long groupCommand,
                     const DtNetEntitiesInGroup *entities, unsigned long ignoreFlags)
{
    plPutBE32(at(pdu, 32), static_cast<uint32_t>(ignoreFlags));
    putFloats(at(pdu, 36), {radialOffset, heading, pitch, headingOffset, pitchOffset});
    plPutBE32(at(pdu, 56), static_cast<uint32_t>(groupCommand));
    // The whole block is copied even when its counts name few slots. DtViewControlLength reads the
    // counts back from offset 60 to size the send, so the fill must come before the length.
    if (entities)
        memcpy(at(pdu, 60), entities->bytes, kEntitiesSize);
}

// Modeless: flags, primary at 36, secondary at 42 and the entities block at 48, copied in full or
// left zero.
void DtFillViewModeless(DtNetViewControlPdu *pdu, DtNetEntityIdentifier primary,
                        DtNetEntityIdentifier secondary, const DtNetEntitiesInGroup *entities,
                        unsigned long ignoreFlags)
{
    plPutBE32(at(pdu, 32), static_cast<uint32_t>(ignoreFlags));
    putId(at(pdu, 36), primary);
    putId(at(pdu, 42), secondary);
    if (entities)
        memcpy(at(pdu, 48), entities->bytes, kEntitiesSize);
}

int DtViewGroupSlots(const DtNetEntitiesInGroup *entities)
{
    if (!entities)
        return 0;
    // Wide arithmetic: the counts come from the caller's block and may be
    // anything a 32-bit integer holds.
    long long remove = static_cast<int32_t>(plGetBE32(entities->bytes));
    // The remove count is the block's first u32 and the add count its second, each read as signed.
    long long add = static_cast<int32_t>(plGetBE32(entities->bytes + 4));
    // Example: remove 3 and add 5 give 8 slots; remove -2 and add 5 give 5, since a negative
    // remove count adds nothing; remove 3 and add -10 give -7, held to 0; 90 and 40 give 130, held
    // to 100.
    long long n = (remove > 0 ? remove : 0) + add;
    return n < 0 ? 0 : n > 100 ? 100 : static_cast<int>(n);
}

unsigned int DtViewControlLength(const DtNetViewControlPdu *pdu)
{
    // Indexed by commands 0 to 7, each being the block's end plus pad as traced in the fillers:
    // absolute 80; tether, compass and mimic 68; orbit and track 72; the two track forms 60.
    static const unsigned int fixed[] = {80, 68, 68, 68, 72, 72, 60, 60};
    unsigned int command = plGetBE16(pdu->bytes + 26);
    if (command < 8)
        return fixed[command];
    // Group and modeless add six bytes per counted slot after the block's eight count bytes. The
    // group counts at 60 put the first slot at 68, so 8 slots send 68 + 48 = 116 bytes; the
    // modeless counts at 48 give a base of 56.
    if (command == DtViewGroup)
        return 68 + 6 * DtViewGroupSlots(reinterpret_cast<const DtNetEntitiesInGroup *>(pdu->bytes + 60));
    if (command == DtViewModeless)
        return 56 + 6 * DtViewGroupSlots(reinterpret_cast<const DtNetEntitiesInGroup *>(pdu->bytes + 48));
    // Any other command number gives 0.
    return 0;
}

void DtDumpGroupCmd(unsigned long command)
{
    // The command is cast to int for the %d conversion.
    DtPrintf(DtStdout, "%-20s %d\n", "GroupCmd:", static_cast<int>(command));
}

// Dumper offsets are relative to the block start at record offset 32: the world position at 8 is
// the filler's 40, and the angles at 32 are its 64.
void DtDumpViewAbsoluteParams(DtNetAbsoluteParams params)
{
    const uint8_t *p = params.bytes;
    DtDumpWorldCoordinates(blockAt<DtNetWorldCoordinates>(p + 8));
    DtDumpEulerAngles(blockAt<DtNetEulerAngles>(p + 32));
    dumpIgnoreFlags(p);
}

void DtDumpViewTetherParams(DtNetTetherParams params)
{
    const uint8_t *p = params.bytes;
    // Prints the identifier first although it lies last in the block, at record offset 60.
    DtDumpEntityIdentifier("AttachTo:", getId(p + 28));
    DtDumpNetTopoUpCoord(blockAt<DtNetTopoUpCoord>(p + 4));
    DtDumpEulerAngles(blockAt<DtNetEulerAngles>(p + 16));
    dumpIgnoreFlags(p);
}

void DtDumpViewCompassParams(DtNetCompassParams params)
{
    const uint8_t *p = params.bytes;
    DtDumpEntityIdentifier("AttachTo:", getId(p + 28));
    DtDumpRadius(getFloat(p + 4));
    DtDumpBodyHeading(getFloat(p + 8));
    DtDumpPitch(getFloat(p + 12));
    DtDumpHeadingOffset(getFloat(p + 16));
    DtDumpPitchOffset(getFloat(p + 20));
    DtDumpRoll(getFloat(p + 24));
    dumpIgnoreFlags(p);
}

void DtDumpViewMimicParams(DtNetMimicParams params)
{
    const uint8_t *p = params.bytes;
    DtDumpEntityIdentifier("AttachTo:", getId(p + 28));
    DtDumpEntityCoordinates(blockAt<DtNetEntityCoordinates>(p + 4));
    DtDumpEulerAngles(blockAt<DtNetEulerAngles>(p + 16));
    dumpIgnoreFlags(p);
}

void DtDumpViewOrbitParams(DtNetOrbitParams params)
{
    const uint8_t *p = params.bytes;
    // The orbit identifier sits at 32 here, record offset 64, four bytes later than in the compass
    // block.
    DtDumpEntityIdentifier("AttachTo:", getId(p + 32));
    DtDumpRadius(getFloat(p + 4));
    DtDumpAzimuthRate(getFloat(p + 8));
    DtDumpHeading(getFloat(p + 12));
    DtDumpPitch(getFloat(p + 16));
    DtDumpHeadingOffset(getFloat(p + 20));
    DtDumpPitchOffset(getFloat(p + 24));
    DtDumpRoll(getFloat(p + 28));
    dumpIgnoreFlags(p);
}

void DtDumpViewTrackParams(DtNetTrackParams params)
{
    const uint8_t *p = params.bytes;
    DtDumpWorldCoordinates(blockAt<DtNetWorldCoordinates>(p + 8));
    DtDumpEntityIdentifier("Tracking:", getId(p + 32));
    dumpIgnoreFlags(p);
}

void DtDumpViewTetherTrackParams(DtNetTetherTrackParams params)
{
    const uint8_t *p = params.bytes;
    // Identifiers at 16 and 22 are record offsets 48 and 54.
    DtDumpEntityIdentifier("AttachTo:", getId(p + 16));
    DtDumpEntityIdentifier("Tracking:", getId(p + 22));
    DtDumpEntityCoordinates(blockAt<DtNetEntityCoordinates>(p + 4));
    dumpIgnoreFlags(p);
}

void DtDumpViewMimicTrackParams(DtNetMimicTrackParams params)
{
    DtNetTetherTrackParams same;
    // Both blocks are 28 bytes and share one layout, so a byte copy lets the tether-track printer
    // serve both.
    memcpy(same.bytes, params.bytes, sizeof same.bytes);
    DtDumpViewTetherTrackParams(same);
}

void DtDumpViewGroupParams(DtNetGroupParams params)
{
    // Passing the whole block size as have prints every slot of the entities block, whatever its
    // counts say.
    dumpGroup(params.bytes, sizeof params.bytes);
}

void DtDumpViewModelessParams(DtNetModelessParams params)
{
    dumpModeless(params.bytes, sizeof params.bytes);
}

void DtDumpViewControlPdu(DtNetPacket *packet)
{
    // A null packet prints nothing.
    if (!packet)
        return;
    // Only what the record holds is read; the rest of the local copy stays
    // zero.
    DtNetViewControlPdu rec;
    memset(rec.bytes, 0, sizeof rec.bytes);
    // The record's length is the big-endian u16 at header offset 8. It is held between the header
    // size and the 672-byte record, so a short or oversized value still copies a bounded amount,
    // and the rest stays zero.
    unsigned int length = plGetBE16(packet->bytes + 8);
    if (length < DtPduHeaderSize)
        length = DtPduHeaderSize;
    if (length > sizeof rec.bytes)
        length = sizeof rec.bytes;
    memcpy(rec.bytes, packet->bytes, length);
    const uint8_t *b = rec.bytes;
    DtDumpEntityIdentifier("From:", getId(b + 12));
    DtDumpEntityIdentifier("To:", getId(b + 18));
    unsigned int command = plGetBE16(b + 26);
    DtPrintf(DtStdout, "%-20s %d\n", "Command:", command);
    // The fixed-size dumpers read their whole struct from the zeroed copy, so they never look past
    // the record even when its length is short.
    const uint8_t *p = b + kParams;
    // Bytes of the parameter block actually present: a length of 32 or less leaves 0. Only the
    // group and modeless paths use it, to clip the entities slots.
    const unsigned int have = length > kParams ? length - kParams : 0;
    switch (command) {
    case DtViewAbsolute:
        DtDumpViewAbsoluteParams(blockAt<DtNetAbsoluteParams>(p));
        break;
    case DtViewTether:
        DtDumpViewTetherParams(blockAt<DtNetTetherParams>(p));
        break;
    case DtViewCompass:
        DtDumpViewCompassParams(blockAt<DtNetCompassParams>(p));
        break;
    case DtViewMimic:
        DtDumpViewMimicParams(blockAt<DtNetMimicParams>(p));
        break;
    case DtViewOrbit:
        DtDumpViewOrbitParams(blockAt<DtNetOrbitParams>(p));
        break;
    case DtViewTrack:
        DtDumpViewTrackParams(blockAt<DtNetTrackParams>(p));
        break;
    case DtViewTetherTrack:
        DtDumpViewTetherTrackParams(blockAt<DtNetTetherTrackParams>(p));
        break;
    case DtViewMimicTrack:
        DtDumpViewMimicTrackParams(blockAt<DtNetMimicTrackParams>(p));
        break;
    case DtViewGroup:
        dumpGroup(p, have);
        break;
    case DtViewModeless:
        dumpModeless(p, have);
        break;
    // An unknown command prints only the common fields.
    default:
        break;
    }
}

// The senders of the exercise connection.

void DtExerciseConn::sendViewAbsolute(DtEntityIdentifier from, DtEntityIdentifier to,
                                      double *world, DtTaitBryan orientation,
                                      unsigned int ignoreFlags)
{
    // Every sender follows the same three steps on a stack record: begin, then the command's
    // filler, then send with the length read back from the filled record. Sizing before filling
    // would miss a group or modeless record's counts.
    DtNetViewControlPdu pdu;
    begin(&pdu, exerciseId, from, to, DtViewAbsolute);
    // exerciseId is the connection's member, passed on to the header.
    DtFillViewAbsolute(&pdu, DtMakeNetWorldCoordinates(world), DtMakeNetEulerAngles(orientation),
                       ignoreFlags);
    stampAndSend(reinterpret_cast<DtNetPacket *>(&pdu), DtViewControlLength(&pdu));
}

void DtExerciseConn::sendViewTether(DtEntityIdentifier from, DtEntityIdentifier to,
                                    DtEntityIdentifier attachTo, double *offset,
                                    DtTaitBryan orientation, unsigned int ignoreFlags)
{
    DtNetViewControlPdu pdu;
    begin(&pdu, exerciseId, from, to, DtViewTether);
    DtFillViewTether(&pdu, attachTo, DtMakeNetTopoUpCoord(offset),
                     DtMakeNetEulerAngles(orientation), ignoreFlags);
    stampAndSend(reinterpret_cast<DtNetPacket *>(&pdu), DtViewControlLength(&pdu));
}

void DtExerciseConn::sendViewCompass(DtEntityIdentifier from, DtEntityIdentifier to,
                                     DtEntityIdentifier attachTo, double radius,
                                     double bodyHeading, double pitch, double headingOffset,
                                     double pitchOffset, double roll, unsigned int ignoreFlags)
{
    DtNetViewControlPdu pdu;
    begin(&pdu, exerciseId, from, to, DtViewCompass);
    // Each double parameter is narrowed to float before writing, so precision beyond a float does
    // not reach the record.
    DtFillViewCompass(&pdu, attachTo, static_cast<float>(radius), static_cast<float>(bodyHeading),
                      static_cast<float>(pitch), static_cast<float>(headingOffset),
                      static_cast<float>(pitchOffset), static_cast<float>(roll), ignoreFlags);
    stampAndSend(reinterpret_cast<DtNetPacket *>(&pdu), DtViewControlLength(&pdu));
}

void DtExerciseConn::sendViewMimic(DtEntityIdentifier from, DtEntityIdentifier to,
                                   DtEntityIdentifier attachTo, double *offset,
                                   DtTaitBryan orientation, unsigned int ignoreFlags)
{
    DtNetViewControlPdu pdu;
    begin(&pdu, exerciseId, from, to, DtViewMimic);
    // Mimic uses entity coordinates, which flip z, where tether uses the topo-up form, which does
    // not.
    DtFillViewMimic(&pdu, attachTo, DtMakeNetEntityCoordinates(offset),
                    DtMakeNetEulerAngles(orientation), ignoreFlags);
    stampAndSend(reinterpret_cast<DtNetPacket *>(&pdu), DtViewControlLength(&pdu));
}

void DtExerciseConn::sendViewOrbit(DtEntityIdentifier from, DtEntityIdentifier to,
                                   DtEntityIdentifier attachTo, double radius, double azimuthRate,
                                   double heading, double pitch, double headingOffset,
                                   double pitchOffset, double roll, unsigned int ignoreFlags)
{
    DtNetViewControlPdu pdu;
    begin(&pdu, exerciseId, from, to, DtViewOrbit);
    DtFillViewOrbit(&pdu, attachTo, static_cast<float>(radius), static_cast<float>(azimuthRate),
                    static_cast<float>(heading), static_cast<float>(pitch),
                    static_cast<float>(headingOffset), static_cast<float>(pitchOffset),
                    static_cast<float>(roll), ignoreFlags);
    stampAndSend(reinterpret_cast<DtNetPacket *>(&pdu), DtViewControlLength(&pdu));
}

void DtExerciseConn::sendViewTrack(DtEntityIdentifier from, DtEntityIdentifier to, double *world,
                                   DtEntityIdentifier tracking, unsigned int ignoreFlags)
{
    DtNetViewControlPdu pdu;
    begin(&pdu, exerciseId, from, to, DtViewTrack);
    DtFillViewTrack(&pdu, DtMakeNetWorldCoordinates(world), tracking, ignoreFlags);
    stampAndSend(reinterpret_cast<DtNetPacket *>(&pdu), DtViewControlLength(&pdu));
}

void DtExerciseConn::sendViewTetherTrack(DtEntityIdentifier from, DtEntityIdentifier to,
                                         DtEntityIdentifier attachTo, DtEntityIdentifier tracking,
                                         double *offset, unsigned int ignoreFlags)
{
    DtNetViewControlPdu pdu;
    begin(&pdu, exerciseId, from, to, DtViewTetherTrack);
    DtFillViewTetherTrack(&pdu, attachTo, tracking, DtMakeNetEntityCoordinates(offset),
                          ignoreFlags);
    stampAndSend(reinterpret_cast<DtNetPacket *>(&pdu), DtViewControlLength(&pdu));
}

void DtExerciseConn::sendViewMimicTrack(DtEntityIdentifier from, DtEntityIdentifier to,
                                        DtEntityIdentifier attachTo, DtEntityIdentifier tracking,
                                        double *offset, unsigned int ignoreFlags)
{
    DtNetViewControlPdu pdu;
    begin(&pdu, exerciseId, from, to, DtViewMimicTrack);
    DtFillViewMimicTrack(&pdu, attachTo, tracking, DtMakeNetEntityCoordinates(offset),
                         ignoreFlags);
    stampAndSend(reinterpret_cast<DtNetPacket *>(&pdu), DtViewControlLength(&pdu));
}

void DtExerciseConn::sendViewGroup(DtEntityIdentifier from, DtEntityIdentifier to,
                                   double radialOffset, double heading, double pitch,
                                   double headingOffset, double pitchOffset,
                                   unsigned int groupCommand, DtNetEntitiesInGroup *entities,
                                   unsigned int ignoreFlags)
{
    DtNetViewControlPdu pdu;
    begin(&pdu, exerciseId, from, to, DtViewGroup);
    // groupCommand widens to unsigned long and is written as a u32 at offset 56; a null entities
    // pointer sends 68 bytes with zero counts.
    DtFillViewGroup(&pdu, static_cast<float>(radialOffset), static_cast<float>(heading),
                    static_cast<float>(pitch), static_cast<float>(headingOffset),
                    static_cast<float>(pitchOffset), groupCommand, entities, ignoreFlags);
    stampAndSend(reinterpret_cast<DtNetPacket *>(&pdu), DtViewControlLength(&pdu));
}

void DtExerciseConn::sendViewModeless(DtEntityIdentifier from, DtEntityIdentifier to,
                                      DtEntityIdentifier primary, DtEntityIdentifier secondary,
                                      DtNetEntitiesInGroup *entities, unsigned int ignoreFlags)
{
    DtNetViewControlPdu pdu;
    begin(&pdu, exerciseId, from, to, DtViewModeless);
    // With a null entities pointer the counts stay zero and the record is 56 bytes.
    DtFillViewModeless(&pdu, primary, secondary, entities, ignoreFlags);
    stampAndSend(reinterpret_cast<DtNetPacket *>(&pdu), DtViewControlLength(&pdu));
}
