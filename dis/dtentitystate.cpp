/*
 * Builds, reads and edits Entity State PDUs. A received record is checked for NaN and infinite
 * values and then unpacked into the host-order Fields. This is done field by field through convert
 * or, where the processor has SSSE3, with byte shuffles in takeShuffled. Either way, a refused
 * record leaves the fields as they were and goes to the refused callback, while an accepted one
 * goes on to takeConverted. The part accessors work on the 16-byte parameter records from kRecords
 * on, telling attached records from articulated ones by the top bit of the word at byte 4.
 */
#include "dtentitystate.h"

#include "dtartrecord.h"
#include "dtnotify.h"
#include "dtwire.h"
#include "endian.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <tmmintrin.h>
#endif

namespace {

// The length initPdu gives each PDU built here, as against one read from a record.
const int kSize = 144;

// The attributes printData lists, in the order it prints them; the zero entry ends the list.
const DtAppearanceAttribute kAttributes[] = {
    DtAppPaintScheme, DtAppMobilityKill, DtAppFirePowerKill, DtAppDamage, DtAppSmoke,
    DtAppTrailingEffects, DtAppHatch, DtAppLights, DtAppFlaming, DtAppFinalPdu,
    static_cast<DtAppearanceAttribute>(0)};

uint8_t *raw(DtNetArtPartRecord *r) { return r->bytes; }
const uint8_t *raw(const DtNetArtPartRecord *r) { return r->bytes; }

// The attached flag lives in the part-type word at byte 4 of a record.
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

DtEntityStatePdu::DtEntityStatePdu(const DtEntityStatePdu &other) : DtPdu(other), fields(other.fields)
{
    // The copy keeps its converted fields only when the source holds a packet; otherwise they
    // count as unconverted.
    fieldsConverted = other.fieldsConverted && other.getPacket();
}

DtEntityStatePdu &DtEntityStatePdu::operator=(const DtEntityStatePdu &other)
{
    // Assigning from itself, or from a PDU without a packet, leaves this one as it was.
    if (this == &other || !other.getPacket())
        return *this;
    DtPdu::operator=(other);
    fields = other.fields;
    fieldsConverted = other.fieldsConverted;
    return *this;
}

namespace {

// Bit 15 of the answer is set when the float or double in network order at
// p is NaN or infinite: its exponent bits, all ones, carry into bit 15.
unsigned nonFiniteFloat(const uint8_t *p)
{
    // The top 16 bits hold the sign, 8 exponent bits and 7 mantissa bits. Adding 0x80 to the
    // exponent bits carries into bit 15 only when all eight are set: 1.0f (0x3f80) gives 0x4000,
    // while infinity (0x7f80) gives 0x8000.
    return (plGetBE16(p) & 0x7f80u) + 0x80u;
}

unsigned nonFiniteDouble(const uint8_t *p)
{
    // The same test on a double's 11 exponent bits: 1.0 (0x3ff0) gives 0x4000, while 0x7ff0 gives
    // 0x8000.
    return (plGetBE16(p) & 0x7ff0u) + 0x10u;
}

unsigned nonFiniteFloats(const uint8_t *p)
{
    return nonFiniteFloat(p) | nonFiniteFloat(p + 4) | nonFiniteFloat(p + 8);
}

const unsigned kNonFinite = 0x8000u;

// The articulated (not attached) parameter values of n records: bit 15
// set when one is not finite.
unsigned nonFiniteRecords(const uint8_t *records, int n)
{
    unsigned parts = 0;
    // Byte 4 is the high byte of the big-endian part-type word, whose top bit marks an attached
    // part. Of each articulated record only the float at byte 8 is tested, and n of 0 answers 0.
    for (const uint8_t *r = records, *end = records + DtArtRecordSize * n; r != end;
         r += DtArtRecordSize)
        if (!(r[4] & 0x80)) // not an attached part's record
            parts |= nonFiniteFloat(r + 8);
    return parts;
}

// The same for the records a record of `length` bytes holds.
unsigned nonFiniteParts(const uint8_t *rec, unsigned int length, int countAt, int recordsAt)
{
    // The number of records tested is what DtArtRecordsHeld gives for the count byte and length,
    // the same number convert stores in out.records.
    return nonFiniteRecords(rec + recordsAt, DtArtRecordsHeld(rec[countAt], length, recordsAt));
}

#if defined(__SSE2__)
// An unaligned load, so p needs no 16-byte boundary.
__m128i load16(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// A record's state with its words in host order: velocity, orientation,
// acceleration and angular velocity (three floats each, and a word of what
// follows), and the location's first and last two doubles.
struct State {
    __m128i v, o, a, w, l01, l12;
};

// False when a value of the state is not finite; else its fifteen doubles
// in record order, written two by two from `d`, a 16-byte boundary.
inline __attribute__((always_inline)) bool storeState(const State &s, unsigned char *d)
{
    // Lanes whose exponent bits are all ones: of the first three floats of
    // a float vector; of the high words of the location's doubles.
    const int f = 0x7f800000, e = 0x7ff00000;
    // fMask keeps the exponent bits of lanes 0-2 and clears lane 3. Since fAll's lane 3 is all
    // ones, that lane never compares equal, so the word after each vector is never tested.
    const __m128i fMask = _mm_set_epi32(0, f, f, f), fAll = _mm_set_epi32(-1, f, f, f);
    const __m128i dAll = _mm_set_epi32(e, e, e, e);
    auto floats = [&](__m128i x) { return _mm_cmpeq_epi32(_mm_and_si128(x, fMask), fAll); };
    // Gathers the odd 32-bit lanes of l01 and l12, which are the high words of the doubles once
    // they are in host order: those of location 0, 1, 1 and 2.
    const __m128i high = _mm_castps_si128(_mm_shuffle_ps(
        _mm_castsi128_ps(s.l01), _mm_castsi128_ps(s.l12), _MM_SHUFFLE(3, 1, 3, 1)));
    __m128i hit = _mm_or_si128(floats(s.v), floats(s.o));
    hit = _mm_or_si128(hit, _mm_or_si128(floats(s.a), floats(s.w)));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi32(_mm_and_si128(high, dAll), dAll));
    // Checked before anything is converted: a signalling NaN would raise
    // the invalid-operation exception, a trap where traps are on.
    if (_mm_movemask_epi8(hit))
        return false;
    const __m128 v = _mm_castsi128_ps(s.v), o = _mm_castsi128_ps(s.o);
    const __m128 a = _mm_castsi128_ps(s.a), w = _mm_castsi128_ps(s.w);
    auto pair = [d](int at, __m128d two) { _mm_store_pd(reinterpret_cast<double *>(d + at), two); };
    // The pairs follow the Fields layout asserted in takeShuffled: velocity at 0, location at 24,
    // orientation at 48, acceleration at 72 and angular velocity at 96. So the pair at 16 joins
    // velocity's third value with location's first, and the pair at 64 joins orientation's third
    // with acceleration's first.
    pair(0, _mm_cvtps_pd(v));
    pair(16, _mm_unpacklo_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), _mm_castsi128_pd(s.l01)));
    pair(32, _mm_castsi128_pd(s.l12));
    pair(48, _mm_cvtps_pd(o));
    pair(64, _mm_unpacklo_pd(_mm_cvtps_pd(_mm_movehl_ps(o, o)), _mm_cvtps_pd(a)));
    // Lanes 1 and 2 are moved down, so the conversion gives acceleration's second and third values
    // for offsets 80 and 88.
    pair(80, _mm_cvtps_pd(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 2, 1))));
    pair(96, _mm_cvtps_pd(w));
    // The last value goes alone to offset 112, ending the 120 bytes of fifteen doubles.
    _mm_store_sd(reinterpret_cast<double *>(d + 112), _mm_cvtps_pd(_mm_movehl_ps(w, w)));
    return true;
}

// Compiling with SSE2 implies nothing about SSSE3, so the running processor is asked.
bool haveByteShuffle()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

#endif

} // namespace

#if defined(__SSE2__)
// Set once, while statics are initialised, from the running processor.
bool DtWireByteShuffle = haveByteShuffle();
#else
bool DtWireByteShuffle = false;
#endif

bool DtEntityStatePdu::convert(const uint8_t *rec, unsigned int length, Fields &out)
{
    // Every check runs before anything is written, so a false answer leaves out as it was.
    if (nonFiniteParts(rec, length, kCount, kRecords) & kNonFinite)
        return false;
    if ((nonFiniteDouble(rec + kLocation) | nonFiniteDouble(rec + kLocation + 8) |
         nonFiniteDouble(rec + kLocation + 16) | nonFiniteFloats(rec + kVelocity) |
         nonFiniteFloats(rec + kOrientation) | nonFiniteFloats(rec + kAcceleration) |
         nonFiniteFloats(rec + kAngular)) &
        kNonFinite)
        return false;
    // out.records is the count DtArtRecordsHeld allows for the length, not the raw count byte.
    out.records = DtArtRecordsHeld(rec[kCount], length, kRecords);
    out.id = DtGetEntityId(rec + kId);
    out.type = DtGetEntityType(rec + kType);
    out.guise = DtGetEntityType(rec + kGuise);
    getMarking(rec, out.marking);
    DtGetFloat3(rec + kVelocity, out.velocity);
    DtGetDouble3(rec + kLocation, out.location);
    out.orientation.psi = plGetBEFloat(rec + kOrientation);
    out.orientation.theta = plGetBEFloat(rec + kOrientation + 4);
    out.orientation.phi = plGetBEFloat(rec + kOrientation + 8);
    DtGetFloat3(rec + kAcceleration, out.acceleration);
    DtGetFloat3(rec + kAngular, out.angular);
    return true;
}

#if defined(__SSE2__)
// The same pass with the byte shuffle: each swap of the state, and the
// unpacking of the identifier and of each entity type into its seven
// numbers, is one instruction.
__attribute__((target("ssse3"))) DtPdu *
DtEntityStatePdu::takeShuffled(uint8_t *rec, unsigned int length, unsigned int received,
                               DtBufferPlaceHolder *place, Refused refused)
{
    static_assert(offsetof(Fields, location) == 24 && offsetof(Fields, orientation) == 48 &&
                      offsetof(Fields, acceleration) == 72 && offsetof(Fields, angular) == 96 &&
                      offsetof(Fields, id) == 120 && offsetof(Fields, type) == 128 &&
                      offsetof(Fields, guise) == 156 && sizeof(DtTaitBryan) == 24 &&
                      offsetof(DtEntityType, category) == 12 && sizeof(DtEntityType) == 28,
                  "the fields lie as the shuffles write them");
    // The length must be accepted by holdsRecords before any record is read; the count byte is
    // then used as it stands.
    if (!holdsRecords(rec, length))
        return refused(rec, length, received, place, this);
    const int records = rec[kCount];
    if (nonFiniteRecords(rec + kRecords, records) & kNonFinite)
        return refused(rec, length, received, place, this);
    // words reverses the bytes of each 32-bit lane, turning big-endian floats into host order;
    // doubles reverses each 8-byte half.
    const __m128i words = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m128i doubles = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    State s;
    // Each 16-byte load takes a 12-byte vector plus the word after it, which storeState ignores.
    s.v = _mm_shuffle_epi8(load16(rec + kVelocity), words);
    s.o = _mm_shuffle_epi8(load16(rec + kOrientation), words);
    s.a = _mm_shuffle_epi8(load16(rec + kAcceleration), words);
    s.w = _mm_shuffle_epi8(load16(rec + kAngular), words);
    // The two location loads overlap: kLocation yields doubles 0 and 1 and kLocation + 8 yields
    // doubles 1 and 2, covering the 24 bytes without reading past them.
    s.l01 = _mm_shuffle_epi8(load16(rec + kLocation), doubles);
    s.l12 = _mm_shuffle_epi8(load16(rec + kLocation + 8), doubles);
    // storeState tests every value before its first store, so a refusal here leaves the fields as
    // they were.
    if (!storeState(s, reinterpret_cast<unsigned char *>(&fields)))
        return refused(rec, length, received, place, this);
    // Bytes 12-27: site, host and entity (u16 each), force, count, then
    // the entity type: kind, domain, country (u16), category, subcategory,
    // specific and extra, each made a 32-bit number; the guise follows.
    const char z = -128; // a byte the shuffle zeroes
    // Swaps the three u16 at bytes 0-5 and zeroes the rest. The 8-byte store therefore puts two
    // zero bytes at 126-127, after the identifier and before type at 128.
    const __m128i id = _mm_setr_epi8(1, 0, 3, 2, 5, 4, z, z, z, z, z, z, z, z, z, z);
    // head widens kind, domain, the byte-swapped country and category (bytes 8-12) to four 32-bit
    // numbers, and tail widens category through extra (bytes 12-15). Stored at kind and at
    // category (offset 12), the two writes overlap only on category, which both give the same
    // value.
    const __m128i head = _mm_setr_epi8(8, z, z, z, 9, z, z, z, 11, 10, z, z, 12, z, z, z);
    const __m128i tail = _mm_setr_epi8(12, z, z, z, 13, z, z, z, 14, z, z, z, 15, z, z, z);
    // The guise is loaded from 8 bytes before it, so it sits at bytes 8-15 just as the type does
    // in t, and head and tail serve both.
    const __m128i t = load16(rec + kId), g = load16(rec + kGuise - 8);
    auto put = [](void *to, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(to), v); };
    _mm_storel_epi64(reinterpret_cast<__m128i *>(&fields.id), _mm_shuffle_epi8(t, id));
    put(&fields.type.kind, _mm_shuffle_epi8(t, head));
    put(&fields.type.category, _mm_shuffle_epi8(t, tail));
    put(&fields.guise.kind, _mm_shuffle_epi8(g, head));
    put(&fields.guise.category, _mm_shuffle_epi8(g, tail));
    getMarking(rec, fields.marking);
    fields.records = records;
    return takeConverted(rec, length, received, place);
}
#endif

DtPdu *DtEntityStatePdu::takeFieldByField(uint8_t *rec, unsigned int length, unsigned int received,
                                          DtBufferPlaceHolder *place, Refused refused)
{
    // A refused record writes nothing: the fields still answer for the
    // record held.
    if (!holdsRecords(rec, length) || !convert(rec, length, fields))
        return refused(rec, length, received, place, this);
    return takeConverted(rec, length, received, place);
}

bool DtEntityStatePdu::convertFields()
{
    // A record shorter than kRecords, where the parameter records begin, is refused;
    // fieldsConverted is set only after a successful conversion.
    if (getLength() < kRecords || !convert(bytes(), getLength(), fields))
        return false;
    fieldsConverted = true;
    return true;
}

const char *DtEntityStatePdu::checkValues(const uint8_t *rec, unsigned int length)
{
    // Names the first non-finite value found, testing location, velocity, orientation,
    // acceleration, angular velocity and then the part values in that order; null when all are
    // finite.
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
    if (nonFiniteParts(rec, length, kCount, kRecords) & kNonFinite)
        return "non-finite articulated part value";
    return nullptr;
}

void DtEntityStatePdu::setAppearanceAttribute(DtAppearanceAttribute mask, DtAppearanceAttrVal value)
{
    // Bits inside the mask take the value's bits and the rest keep theirs: mask 0x6 with value 0x4
    // on appearance 0x3 gives 0x5.
    uint32_t m = static_cast<uint32_t>(mask);
    setAppearance((appearance() & ~m) | (m & static_cast<uint32_t>(value)));
}

DtAppearanceAttrVal DtEntityStatePdu::appearanceAttribute(DtAppearanceAttribute mask) const
{
    uint32_t m = static_cast<uint32_t>(mask);
    // For a mask of adjacent bits, the bit just above its highest is added to the masked bits, and
    // setAppearanceAttribute drops it again. Mask 0x6 on appearance 0x5 gives 0x8 | 0x4 = 0xC, and
    // setting 0xC back writes 0x4.
    return static_cast<DtAppearanceAttrVal>(((m << 1) & ~m) | (appearance() & m));
}

void DtEntityStatePdu::setMarkingText(const char *text, int charSet)
{
    setMarkingCharSet(charSet);
    uint8_t *m = bytes() + kMarking;
    // The 11 marking bytes are cleared first. Copying stops at the end of text or after 11
    // characters, and null text leaves them all zero.
    memset(m, 0, 11);
    for (int i = 0; text && i < 11 && text[i]; i++)
        m[i] = static_cast<uint8_t>(text[i]);
    // The converted fields hold a copy of the marking, so forgetFields is called once the bytes
    // change.
    forgetFields();
}

int DtEntityStatePdu::numArtPlusAttachedParams() const { return bytes()[kCount]; }

int DtEntityStatePdu::numArtParams() const
{
    int n = 0;
    // A record counts as articulated when its attached flag is clear.
    for (int i = 0; i < records(); i++)
        n += !attached(record(i));
    return n;
}

int DtEntityStatePdu::numAttachedParams() const { return numArtPlusAttachedParams() - numArtParams(); }

void DtEntityStatePdu::setNumArtPlusAttachedParams(int n)
{
    DtSetArtRecordCount(*this, n, kCount, kRecords);
}

void DtEntityStatePdu::setArtAndAttachedParts(const DtArtPartSpec *art,
                                              const DtAttachedPartSpec *att)
{
    DtArtPartList list(art);
    const DtEntityType none;
    int numAttached = 0;
    // The attached list ends at the first entry whose type matches an empty DtEntityType pattern;
    // a null list counts as none.
    while (att && !att[numAttached].type.DtTypeMatchPattern(none))
        numAttached++;
    int total = list.numParams + numAttached;
    if (total > DtMaxArtRecords) {
        DtWarn("DtEntityStatePdu::setArtAndAttachedParts: %d records do not fit, %d kept\n", total,
               DtMaxArtRecords);
        total = DtMaxArtRecords;
    }
    setNumArtPlusAttachedParams(total);
    int k = DtWriteArtRecords(bytes() + kRecords, total, list);
    // Attached records get only the slots between k, the end of what DtWriteArtRecords wrote, and
    // the total, so a cut total costs attached parts their slots first. Each is zeroed (change 0),
    // then given the attached flag with its station at byte 4 and its type at byte 8.
    for (int i = 0; i < numAttached && k < total; i++, k++) {
        uint8_t *r = raw(record(k));
        memset(r, 0, DtArtRecordSize);
        plPutBE32(r + 4, DtAttachedBit | static_cast<uint32_t>(att[i].station));
        DtPutEntityType(r + 8, att[i].type);
    }
}

DtNetArtPartRecord *DtEntityStatePdu::artPartRecord(int partType, int parameter) const
{
    return DtArtRecordFor(bytes() + kRecords, records(), partType, parameter);
}

int DtEntityStatePdu::artParamIndex(int partType, int parameter, int hint) const
{
    const int n = records();
    const uint32_t word = static_cast<uint32_t>(partType) + static_cast<uint32_t>(parameter);
    // The hint is used only when its record's type word equals partType plus parameter, so passing
    // back the index found last time skips the search.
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
    // Answers 0 when no record has that part type and parameter, else 1 once the value is set.
    if (!r)
        return 0;
    setArtParamVal(r, value, change);
    return 1;
}

int DtEntityStatePdu::getArtParamVal(int partType, int parameter, float *value) const
{
    return DtGetArtRecordValue(bytes() + kRecords, records(), partType, parameter, value);
}

int DtEntityStatePdu::getArtParamChange(int index, int *change) const
{
    return DtGetArtRecordChange(bytes() + kRecords, records(), index, change);
}

int DtEntityStatePdu::getArtParamChange(int partType, int parameter, int *change) const
{
    return DtGetArtRecordChange(bytes() + kRecords, records(), partType, parameter, change);
}

int DtEntityStatePdu::getAttachedPartChange(const DtEntityType &type) const
{
    DtNetArtPartRecord *r = attachedPartRecord(type);
    // The change counter is the u16 at byte 0; the answer is -1 when no attached record matches.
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
    // An odd counter means attached. Attaching moves to the next odd value even when the counter
    // is already odd, so it changes every time: 4 becomes 5 and 5 becomes 7. The u16 wraps at
    // 65536, which is even, so parity survives: 65535 becomes 1.
    int c = getAttachedPartChange(type);
    if (c < 0)
        return -1;
    return setAttachedPartChange(type, c + (c % 2 ? 2 : 1));
}

int DtEntityStatePdu::dettachPart(const DtEntityType &type)
{
    // Detaching moves to the next even value: 5 becomes 6 and 6 becomes 8.
    int c = getAttachedPartChange(type);
    if (c < 0)
        return -1;
    return setAttachedPartChange(type, c + (c % 2 ? 1 : 2));
}

int DtEntityStatePdu::partAttached(const DtEntityType &type) const
{
    int c = getAttachedPartChange(type);
    // -1 for no matching record, else 1 when attached and 0 when detached.
    return c < 0 ? -1 : c % 2;
}

const DtAttachedPartSpec *DtEntityStatePdu::attachedPartSpecs() const
{
    // One static list, shared by every call and overwritten by each. It holds at most
    // DtMaxSpecAttached entries, ended by an entry with an empty type and station 0.
    static DtAttachedPartSpec list[DtMaxSpecAttached + 1];
    int used = 0;
    bool warned = false;
    for (int i = 0; i < records(); i++) {
        const uint8_t *r = raw(record(i));
        uint32_t word = plGetBE32(r + 4);
        if (!(word & DtAttachedBit))
            continue;
        // Once the list is full, the remaining parts are skipped with one warning per call.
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
    // Also one static list, rebuilt by each call.
    static DtArtPartSpec list[DtMaxListedParts + 1];
    DtRebuildArtList(list, bytes() + kRecords, records(), true, "DtEntityStatePdu::artPartSpecs");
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
        // Drops the first three characters of the attribute's name and indents it by three spaces
        // under the appearance word.
        snprintf(label, sizeof label, "   %s", DtEnumString(*a) + 3);
        DtDumpString(label, DtEnumString(appearanceAttribute(*a)));
    }
    DtDumpString("Marking:", markingText());
    DtDumpInteger("CharSet:", markingCharSet());
    DtDumpEntityCapabilities(capabilities());
    for (int i = 0; i < records(); i++) {
        // Each record is printed according to its kind, as told by the attached flag.
        if (attached(record(i)))
            DtDumpAttachedPartRecord(record(i));
        else
            DtDumpArticulatedPartRecord(record(i));
    }
}
