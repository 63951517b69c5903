/*
 * Prints PDUs and their fields in readable form for debugging, with every line going through
 * DtPrintf to DtStdout by way of OUT. Most dumpers print a label left-justified in 20 columns,
 * then the value. The record dumpers read their multi-byte fields with the big-endian helpers, so
 * they work directly on received bytes. The hex dumpers print the raw bytes of anything not
 * decoded. DtWhy stands apart: it formats a message into one static buffer.
 */
#include "dtdump.h"

#include "dtfire.h"
#include "dtnotify.h"
#include "dtwire.h"
#include "endian.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

const char DtDfltDumpBanner[] =
    "************************************************************\n";

namespace {

// Every line this file prints goes through this macro, so the destination of all dumpers is chosen
// here.
#define OUT(...) DtPrintf(DtStdout, __VA_ARGS__)

void labelledFloat(const char *label, float v)
{
    OUT("%-20s %f\n", label, v);
}

// Reads the 12 bytes at p as three big-endian floats, at offsets 0, 4 and 8.
void labelledFloat3(const char *label, const uint8_t *p)
{
    OUT("%-20s (%f %f %f)\n", label, plGetBEFloat(p), plGetBEFloat(p + 4), plGetBEFloat(p + 8));
}

} // namespace

// Formats into one static 160-byte buffer and cuts longer text at 159 characters. Each call
// overwrites the last result, so a caller must use or copy it before the next call.
const char *DtWhy(const char *format, ...)
{
    static char buf[160];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

void DtDumpHeader(const DtPdu *pdu)
{
    // Byte 0 is the version, 1 the exercise and 2 the PDU kind; bytes 4-7 hold the timestamp and
    // 8-9 the size.
    const uint8_t *h = pdu->bytes();
    uint32_t stamp = plGetBE32(h + 4);
    DtDumpEnum("PduKind:", DtEnumString(static_cast<DtPduKind>(h[2])), h[2]);
    DtDumpInteger("Version:", h[0]);
    DtDumpInteger("Exercise:", h[1]);
    // The top 31 bits count units of 3600/2^31 seconds past the hour, and the low bit tells
    // absolute from relative. A stamp of 0x80000001 shifts to 2^30, which prints as 1800.000 and
    // is absolute.
    OUT("%-20s %.3f%s\n", "TimeStamp:", (stamp >> 1) * (3600.0 / 2147483648.0),
        "\t(seconds past hour)");
    DtDumpString("TimeStampType:", (stamp & 1) ? "Absolute" : "Relative");
    OUT("%-20s %d%s\n", "Size:", plGetBE16(h + 8), "\t(bytes)");
}

void DtDumpUnknownPdu(const DtNetPduHeader *header)
{
    const uint8_t *p = header->bytes;
    // When the size reaches no further than the header, nothing is printed. Offsets count from the
    // start of the PDU, not from the end of the header.
    unsigned int len = plGetBE16(p + 8);
    for (unsigned int off = DtPduHeaderSize; off < len; off += 4) {
        // A length that is not a whole number of words ends in a short word:
        // print just the bytes that are there.
        unsigned int n = len - off < 4 ? len - off : 4;
        uint32_t w = 0;
        for (unsigned int i = 0; i < n; i++)
            w = (w << 8) | p[off + i];
        // The width 2*n keeps the leading zeros of a short final word: the two bytes 0x00 0x05
        // print as 0005.
        OUT("%04x\t%0*x\n", off, static_cast<int>(2 * n), w);
    }
}

void _DtVecDump(const char *label, const double *v)
{
    OUT("%-20s {%13.3lf, %13.3lf, %13.3lf}\n", label, v[0], v[1], v[2]);
}

void DtDumpLineOfHex(const unsigned char *bytes, unsigned int n)
{
    for (unsigned int i = 0; i < n; i++)
        OUT("%02x ", bytes[i]);
    OUT("\n");
}

// Prints eight bytes to a line, each line led by the memory address of its first byte rather than
// by its offset. The last line holds what is left, and n of 0 prints nothing.
void DtDumpHex(const char *bytes, unsigned int n)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
    for (unsigned int off = 0; off < n; off += 8) {
        OUT("0x%lx: ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p + off)));
        DtDumpLineOfHex(p + off, n - off < 8 ? n - off : 8);
    }
}

void DtDumpHexBytes(const char *label, const void *bytes, int n)
{
    OUT("%-20s \n", label);
    // A count of 0 or less prints the label line alone.
    DtDumpHex(static_cast<const char *>(bytes), n > 0 ? static_cast<unsigned int>(n) : 0);
}

void DtDumpEnum(const char *label, const char *text, int value)
{
    OUT("%-20s %s   (%d)\n", label, text, value);
}

void DtDumpInteger(const char *label, long value)
{
    OUT("%-20s %ld\n", label, value);
}

void DtDumpFloat(const char *label, double value)
{
    OUT("%-20s %lf\n", label, value);
}

void DtDumpString(const char *label, const char *text)
{
    OUT("%-20s %s\n", label, text);
}

void DtDumpEntityIdentifier(const char *label, const DtEntityIdentifier &id)
{
    OUT("%-20s %d:%d:%d%s\n", label, id.site(), id.host(), id.entity(),
        " \t (site:application:entity)");
}

void DtDumpEventId(const char *label, const DtEventID &id)
{
    OUT("%-20s %d:%d:%d%s\n", label, id.site(), id.host(), id.eventNum(),
        " \t (site:application:event)");
}

void DtDumpEntityType(const DtEntityType &type, const char *label)
{
    OUT("%-9s", label);
    OUT("%s%s\n", type.string(), " (kind:domain:country:cat:subcat:specific:extra)");
}

void DtDumpBurstDescriptor(const DtBurstDescriptor &b)
{
    DtDumpEntityType(b.munition, "Munition: ");
    DtDumpEnum("Warhead:", DtEnumString(static_cast<DtWarheadType>(b.warhead)), b.warhead);
    DtDumpEnum("Fuze:", DtEnumString(static_cast<DtDetonatorFuze>(b.fuze)), b.fuze);
    DtDumpInteger("Quantity:", b.quantity);
    DtDumpInteger("Rate:", b.rate);
}

void DtDumpEntityAppearance(unsigned long appearance)
{
    // Only the low 32 bits are shown, as eight hex digits.
    OUT("%-20s 0x%08X\n", "Appearance:", static_cast<unsigned>(appearance));
}

void DtDumpEntityCapabilities(unsigned long capabilities)
{
    OUT("%-20s 0x%08X\n", "Capabilities:", static_cast<unsigned>(capabilities));
}

void DtDumpIgnoreFlags(unsigned long flags)
{
    OUT("%-20s %d\n", "IgnoreFlags:", static_cast<int>(flags));
}

void DtDumpArticulatedPartRecord(const DtNetArtPartRecord *r)
{
    const uint8_t *p = r->bytes;
    // Change and attached-to are the u16 at bytes 0 and 2, and the part type is the u32 at byte 4.
    // The 8-byte value at byte 8 is shown as two floats.
    OUT("[Change=%d, AttachedTo=%d, Type=0x%X, ", plGetBE16(p), plGetBE16(p + 2), plGetBE32(p + 4));
    OUT("Value = %f, %f]\n", plGetBEFloat(p + 8), plGetBEFloat(p + 12));
}

void DtDumpAttachedPartRecord(const DtNetArtPartRecord *r)
{
    const uint8_t *p = r->bytes;
    // The station is the word at byte 4 with its top bit, the attached flag, cleared; the attached
    // type starts at byte 8.
    OUT("AttachedType: %s, Change: %d, Station: %d\n", DtGetEntityType(p + 8).string(),
        plGetBE16(p), static_cast<int>(plGetBE32(p + 4) & 0x7fffffffu));
}

void DtDumpEntitiesInGroup(const DtNetEntitiesInGroup *g, unsigned int bytes)
{
    const uint8_t *p = g->bytes;
    // The byte count is capped at the block's 608 bytes, and below the 8 bytes of the two counts
    // nothing is printed.
    if (bytes > sizeof *g)
        bytes = sizeof *g;
    if (bytes < 8)
        return;
    OUT("%-20s %d\n", "NumToRemove:", static_cast<int32_t>(plGetBE32(p)));
    OUT("%-20s %d\n", "NumToAdd:", static_cast<int32_t>(plGetBE32(p + 4)));
    // Only whole 6-byte identifiers inside the count are printed, whatever NumToAdd says. With 20
    // bytes the slots at 8 and 14 print and the loop stops at 20; with all 608 bytes, all 100
    // slots print.
    for (unsigned int off = 8; off + 6 <= bytes; off += 6)
        DtDumpEntityIdentifier("EntityInGroup:", DtGetEntityId(p + off));
}

void DtDumpNetTopoUpCoord(DtNetTopoUpCoord c) { labelledFloat3("TopoLocation:", c.bytes); }
void DtDumpEntityCoordinates(DtNetEntityCoordinates c) { labelledFloat3("EntityLocation:", c.bytes); }

// World coordinates are three big-endian doubles, not the 12-byte float triples of the other
// location dumpers.
void DtDumpWorldCoordinates(DtNetWorldCoordinates c)
{
    OUT("%-20s (%f %f %f)\n", "WorldLocation:", plGetBEDouble(c.bytes), plGetBEDouble(c.bytes + 8),
        plGetBEDouble(c.bytes + 16));
}

void DtDumpEulerAngles(DtNetEulerAngles a) { labelledFloat3("Orientation:", a.bytes); }
void DtDumpRadius(float v) { labelledFloat("Radius:", v); }
void DtDumpAzimuthRate(float v) { labelledFloat("AzimuthRate:", v); }
void DtDumpAzimuth(float v) { labelledFloat("Azimuth:", v); }
void DtDumpElevation(float v) { labelledFloat("Elevation:", v); }
void DtDumpHeadingOffset(float v) { labelledFloat("HeadingOffset:", v); }
void DtDumpHeading(float v) { labelledFloat("Heading:", v); }
void DtDumpBodyHeading(float v) { labelledFloat("BodyHeading:", v); }
void DtDumpPitchOffset(float v) { labelledFloat("PitchOffset:", v); }
void DtDumpTopoRoll(float v) { labelledFloat("TopoRoll:", v); }
void DtDumpRoll(float v) { labelledFloat("Roll:", v); }
void DtDumpRadialOffset(float v) { labelledFloat("RadialOffset:", v); }
void DtDumpPitch(float v) { labelledFloat("Pitch:", v); }
