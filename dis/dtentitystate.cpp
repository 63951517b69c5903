#include "dtentitystate.h"

#include "dtartrecord.h"
#include "dtnotify.h"
#include "dtwire.h"
#include "endian.h"

#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const int kSize = 144;
const int kMaxRecords = 255; // the count is one byte

const DtAppearanceAttribute kAttributes[] = {
    DtAppPaintScheme, DtAppMobilityKill, DtAppFirePowerKill, DtAppDamage, DtAppSmoke,
    DtAppTrailingEffects, DtAppHatch, DtAppLights, DtAppFlaming, DtAppFinalPdu,
    static_cast<DtAppearanceAttribute>(0)};

uint8_t *raw(DtNetArtPartRecord *r) { return r->bytes; }
const uint8_t *raw(const DtNetArtPartRecord *r) { return r->bytes; }

bool attached(const DtNetArtPartRecord *r) { return plGetBE32(raw(r) + 4) & DtAttachedBit; }

} // namespace

DtEntityStatePdu::DtEntityStatePdu(DtBufferPlaceHolder *place)
{
    initPdu(kSize, place);
}

DtEntityStatePdu::DtEntityStatePdu(const DtNetEntityStatePdu *rec, DtBufferPlaceHolder *place)
{
    initPdu(rec, place);
}

DtEntityStatePdu::DtEntityStatePdu(const DtEntityIdentifier &i, const DtEntityType &type,
                                   const DtEntityType &g, DtDeadReckonTypes dr, unsigned short force,
                                   const DtArtPartSpec *art, DtBufferPlaceHolder *place)
    : DtEntityStatePdu(i, type, g, dr, force, art, nullptr, place)
{
}

DtEntityStatePdu::DtEntityStatePdu(const DtEntityIdentifier &i, const DtEntityType &type,
                                   const DtEntityType &g, DtDeadReckonTypes dr, unsigned short force,
                                   const DtArtPartSpec *art, const DtAttachedPartSpec *att,
                                   DtBufferPlaceHolder *place)
{
    initPdu(kSize, place);
    setArtAndAttachedParts(art, att);
    setId(i);
    setEntityType(type);
    setGuise(g);
    setAlgorithm(dr);
    setForceId(force);
}

DtEntityStatePdu::DtEntityStatePdu(const DtArtPartSpec *art, DtBufferPlaceHolder *place)
{
    initPdu(kSize, place);
    setArtAndAttachedParts(art, nullptr);
}

namespace {

// Bit 15 of the answer is set when the float or double in network order at
// p is NaN or infinite: its exponent bits, all ones, carry into bit 15.
unsigned nonFiniteFloat(const uint8_t *p)
{
    return (plGetBE16(p) & 0x7f80u) + 0x80u;
}

unsigned nonFiniteDouble(const uint8_t *p)
{
    return (plGetBE16(p) & 0x7ff0u) + 0x10u;
}

unsigned nonFiniteFloats(const uint8_t *p)
{
    return nonFiniteFloat(p) | nonFiniteFloat(p + 4) | nonFiniteFloat(p + 8);
}

const unsigned kNonFinite = 0x8000u;

} // namespace

// Every received Entity State passes here, so the common case is answered
// by comparing whole blocks at once: the exponent bits of each value, in
// network order, are bits 0-6 and 15 (float: 8-15 too, double: 12-15) of
// the little-endian word holding its first four bytes.
inline bool DtEntityStatePdu::fixedStateFinite(const uint8_t *rec)
{
#if defined(__SSE2__)
    const unsigned F = 0x807f, D = 0xf07f, N = 0xffffffff;
    auto any = [rec](int at, __m128i mask, __m128i target) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rec + at));
        return _mm_cmpeq_epi32(_mm_and_si128(v, mask), target);
    };
    const __m128i fff = _mm_set1_epi32(static_cast<int>(F));
    // Velocity, location and orientation lie together from byte 36 to 83;
    // acceleration and angular velocity from 104 to 127.
    const __m128i a0 = _mm_setr_epi32(F, F, F, D);
    const __m128i a1 = _mm_setr_epi32(0, D, 0, D), t1 = _mm_setr_epi32(N, D, N, D);
    const __m128i a2 = _mm_setr_epi32(0, F, F, F), t2 = _mm_setr_epi32(N, F, F, F);
    __m128i hit = _mm_or_si128(any(kVelocity, a0, a0), any(kVelocity + 16, a1, t1));
    hit = _mm_or_si128(hit, any(kVelocity + 32, a2, t2));
    hit = _mm_or_si128(hit, any(kAcceleration, fff, fff));
    hit = _mm_or_si128(hit, any(kAcceleration + 8, fff, fff));
    return _mm_movemask_epi8(hit) == 0;
#else
    return !((nonFiniteDouble(rec + kLocation) | nonFiniteDouble(rec + kLocation + 8) |
              nonFiniteDouble(rec + kLocation + 16) | nonFiniteFloats(rec + kVelocity) |
              nonFiniteFloats(rec + kOrientation) | nonFiniteFloats(rec + kAcceleration) |
              nonFiniteFloats(rec + kAngular)) &
             kNonFinite);
#endif
}

const char *DtEntityStatePdu::checkValues(const uint8_t *rec, unsigned int length)
{
    unsigned parts = 0;
    const int n = DtArtRecordsHeld(rec[kCount], length, kRecords);
    for (int i = 0; i < n; i++) {
        const uint8_t *r = rec + kRecords + DtArtRecordSize * i;
        if (!(r[4] & 0x80)) // not an attached part's record
            parts |= nonFiniteFloat(r + 8);
    }
    if (!(parts & kNonFinite) && fixedStateFinite(rec))
        return nullptr;
    if ((nonFiniteDouble(rec + kLocation) | nonFiniteDouble(rec + kLocation + 8) |
         nonFiniteDouble(rec + kLocation + 16)) &
        kNonFinite)
        return "non-finite location";
    if (nonFiniteFloats(rec + kVelocity) & kNonFinite)
        return "non-finite velocity";
    if (nonFiniteFloats(rec + kOrientation) & kNonFinite)
        return "non-finite orientation";
    if (nonFiniteFloats(rec + kAcceleration) & kNonFinite)
        return "non-finite acceleration";
    if (nonFiniteFloats(rec + kAngular) & kNonFinite)
        return "non-finite angular velocity";
    return "non-finite articulated part value";
}

void DtEntityStatePdu::setAppearanceAttribute(DtAppearanceAttribute mask, DtAppearanceAttrVal value)
{
    uint32_t m = static_cast<uint32_t>(mask);
    setAppearance((appearance() & ~m) | (m & static_cast<uint32_t>(value)));
}

DtAppearanceAttrVal DtEntityStatePdu::appearanceAttribute(DtAppearanceAttribute mask) const
{
    uint32_t m = static_cast<uint32_t>(mask);
    return static_cast<DtAppearanceAttrVal>(((m << 1) & ~m) | (appearance() & m));
}

void DtEntityStatePdu::setMarkingText(const char *text, int charSet)
{
    setMarkingCharSet(charSet);
    uint8_t *m = bytes() + kMarking;
    memset(m, 0, 11);
    for (int i = 0; text && i < 11 && text[i]; i++)
        m[i] = static_cast<uint8_t>(text[i]);
}

int DtEntityStatePdu::numArtPlusAttachedParams() const { return bytes()[kCount]; }

int DtEntityStatePdu::numArtParams() const
{
    int n = 0;
    for (int i = 0; i < records(); i++)
        n += !attached(record(i));
    return n;
}

int DtEntityStatePdu::numAttachedParams() const { return numArtPlusAttachedParams() - numArtParams(); }

void DtEntityStatePdu::setNumArtPlusAttachedParams(int n)
{
    if (n < 0)
        n = 0;
    if (n > kMaxRecords)
        n = kMaxRecords;
    if (changeSize(kRecords + DtArtRecordSize * n))
        bytes()[kCount] = static_cast<uint8_t>(n);
}

void DtEntityStatePdu::setArtAndAttachedParts(const DtArtPartSpec *art,
                                              const DtAttachedPartSpec *att)
{
    DtArtPartList list(art);
    const DtEntityType none;
    int numAttached = 0;
    while (att && !att[numAttached].type.DtTypeMatchPattern(none))
        numAttached++;
    int total = list.numParams + numAttached;
    if (total > kMaxRecords) {
        DtWarn("DtEntityStatePdu::setArtAndAttachedParts: %d records do not fit, %d kept\n", total,
               kMaxRecords);
        total = kMaxRecords;
    }
    setNumArtPlusAttachedParams(total);
    int k = DtWriteArtRecords(bytes() + kRecords, total, list);
    for (int i = 0; i < numAttached && k < total; i++, k++) {
        uint8_t *r = raw(record(k));
        memset(r, 0, DtArtRecordSize);
        plPutBE32(r + 4, DtAttachedBit | static_cast<uint32_t>(att[i].station));
        DtPutEntityType(r + 8, att[i].type);
    }
}

DtNetArtPartRecord *DtEntityStatePdu::artPartRecord(int partType, int parameter) const
{
    int i = DtFindArtRecord(bytes() + kRecords, records(), partType, parameter);
    return i < 0 ? nullptr : record(i);
}

int DtEntityStatePdu::artParamIndex(int partType, int parameter, int hint) const
{
    const int n = records();
    const uint32_t word = static_cast<uint32_t>(partType) + static_cast<uint32_t>(parameter);
    if (hint >= 0 && hint < n && plGetBE32(raw(record(hint)) + 4) == word)
        return hint;
    return DtFindArtRecord(bytes() + kRecords, n, partType, parameter);
}

DtNetArtPartRecord *DtEntityStatePdu::attachedPartRecord(const DtEntityType &pattern) const
{
    for (int i = 0; i < records(); i++)
        if (attached(record(i)) && DtGetEntityType(raw(record(i)) + 8).DtTypeMatchPattern(pattern))
            return record(i);
    return nullptr;
}

int DtEntityStatePdu::setArtParamVal(int partType, int parameter, float value, int change)
{
    DtNetArtPartRecord *r = artPartRecord(partType, parameter);
    if (!r)
        return 0;
    setArtParamVal(r, value, change);
    return 1;
}

int DtEntityStatePdu::getArtParamVal(int partType, int parameter, float *value) const
{
    DtNetArtPartRecord *r = artPartRecord(partType, parameter);
    if (!r)
        return 0;
    *value = getArtParamVal(r);
    return 1;
}

int DtEntityStatePdu::getArtParamChange(int index, int *change) const
{
    if (index < 0 || index >= records())
        return 0;
    *change = plGetBE16(raw(record(index)));
    return 1;
}

int DtEntityStatePdu::getArtParamChange(int partType, int parameter, int *change) const
{
    DtNetArtPartRecord *r = artPartRecord(partType, parameter);
    if (!r)
        return 0;
    *change = plGetBE16(raw(r));
    return 1;
}

int DtEntityStatePdu::getAttachedPartChange(const DtEntityType &type) const
{
    DtNetArtPartRecord *r = attachedPartRecord(type);
    return r ? plGetBE16(raw(r)) : -1;
}

int DtEntityStatePdu::setAttachedPartChange(const DtEntityType &type, int change)
{
    DtNetArtPartRecord *r = attachedPartRecord(type);
    if (!r)
        return -1;
    plPutBE16(raw(r), static_cast<uint16_t>(change));
    return 1;
}

int DtEntityStatePdu::attachPart(const DtEntityType &type)
{
    int c = getAttachedPartChange(type);
    if (c < 0)
        return -1;
    return setAttachedPartChange(type, c + (c % 2 ? 2 : 1));
}

int DtEntityStatePdu::dettachPart(const DtEntityType &type)
{
    int c = getAttachedPartChange(type);
    if (c < 0)
        return -1;
    return setAttachedPartChange(type, c + (c % 2 ? 1 : 2));
}

int DtEntityStatePdu::partAttached(const DtEntityType &type) const
{
    int c = getAttachedPartChange(type);
    return c < 0 ? -1 : c % 2;
}

const DtAttachedPartSpec *DtEntityStatePdu::attachedPartSpecs() const
{
    static DtAttachedPartSpec list[DtMaxSpecAttached + 1];
    int used = 0;
    bool warned = false;
    for (int i = 0; i < records(); i++) {
        const uint8_t *r = raw(record(i));
        uint32_t word = plGetBE32(r + 4);
        if (!(word & DtAttachedBit))
            continue;
        if (used == DtMaxSpecAttached) {
            if (!warned)
                DtWarn("DtEntityStatePdu::attachedPartSpecs: more than 24 attached parts, the "
                       "rest left out\n");
            warned = true;
            continue;
        }
        list[used].type = DtGetEntityType(r + 8);
        list[used].station = static_cast<int>(word & ~DtAttachedBit);
        used++;
    }
    list[used].type = DtEntityType();
    list[used].station = 0;
    return list;
}

const DtArtPartSpec *DtEntityStatePdu::artPartSpecs() const
{
    static DtArtPartSpec list[DtMaxSpecParts + 1];
    DtRebuildArtSpecs(list, bytes() + kRecords, records(), true, "DtEntityStatePdu::artPartSpecs");
    return list;
}

void DtEntityStatePdu::printData() const
{
    DtDumpEntityIdentifier("From:", id());
    DtDumpInteger("ForceID:", forceId());
    DtDumpInteger("NumArtParams:", numArtParams());
    DtDumpInteger("NumAttachedParts:", numAttachedParams());
    DtDumpEntityType(entityType(), "Type:  ");
    DtDumpEntityType(guise(), "Guise: ");
    _DtVecDump("Location:", location());
    _DtVecDump("Velocity:", velocity());
    const DtTaitBryan &o = orientation();
    const double angles[3] = {o.psi, o.theta, o.phi};
    _DtVecDump("Orientation:", angles);
    _DtVecDump("Acceleration:", acceleration());
    _DtVecDump("AngularVel:", rotationalVelocity());
    DtDumpEnum("DrAlgorithm:", DtEnumString(algorithm()), algorithm());
    DtDumpEntityAppearance(appearance());
    for (const DtAppearanceAttribute *a = kAttributes; *a; a++) {
        char label[32];
        snprintf(label, sizeof label, "   %s", DtEnumString(*a) + 3);
        DtDumpString(label, DtEnumString(appearanceAttribute(*a)));
    }
    DtDumpString("Marking:", markingText());
    DtDumpInteger("CharSet:", markingCharSet());
    DtDumpEntityCapabilities(capabilities());
    for (int i = 0; i < records(); i++) {
        if (attached(record(i)))
            DtDumpAttachedPartRecord(record(i));
        else
            DtDumpArticulatedPartRecord(record(i));
    }
}
