#include "dtentitystate.h"

#include "dtartrecord.h"
#include "dtnotify.h"
#include "dtwire.h"
#include "endian.h"

#include <cstdio>
#include <cstring>

namespace {

const int kSize = 144;
const int kMaxRecords = 255; // the count is one byte

enum Offset {
    kId = 12,
    kForce = 18,
    kCount = 19,
    kType = 20,
    kGuise = 28,
    kVelocity = 36,
    kLocation = 48,
    kOrientation = 72,
    kAppearance = 84,
    kAlgorithm = 88,
    kAcceleration = 104,
    kAngular = 116,
    kCharSet = 128,
    kMarking = 129,
    kCapabilities = 140,
    kRecords = 144,
};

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

const char *DtEntityStatePdu::checkRecord(const uint8_t *rec, unsigned int length)
{
    return DtCheckArtRecords(rec, length, kSize, kCount);
}

void DtEntityStatePdu::setId(const DtEntityIdentifier &v) { DtPutEntityId(bytes() + kId, v); }

const DtEntityIdentifier &DtEntityStatePdu::id() const
{
    idCache = DtGetEntityId(bytes() + kId);
    return idCache;
}

void DtEntityStatePdu::setForceId(long force) { bytes()[kForce] = static_cast<uint8_t>(force); }
int DtEntityStatePdu::forceId() const { return bytes()[kForce]; }
void DtEntityStatePdu::setEntityType(const DtEntityType &t) { DtPutEntityType(bytes() + kType, t); }

const DtEntityType &DtEntityStatePdu::entityType() const
{
    typeCache = DtGetEntityType(bytes() + kType);
    return typeCache;
}

void DtEntityStatePdu::setGuise(const DtEntityType &t) { DtPutEntityType(bytes() + kGuise, t); }

const DtEntityType &DtEntityStatePdu::guise() const
{
    guiseCache = DtGetEntityType(bytes() + kGuise);
    return guiseCache;
}

void DtEntityStatePdu::setVelocity(const double v[3]) { DtPutFloat3(bytes() + kVelocity, v); }

const double *DtEntityStatePdu::velocity() const
{
    DtGetFloat3(bytes() + kVelocity, velocityCache);
    return velocityCache;
}

void DtEntityStatePdu::setLocation(const double v[3]) { DtPutDouble3(bytes() + kLocation, v); }

const double *DtEntityStatePdu::location() const
{
    DtGetDouble3(bytes() + kLocation, locationCache);
    return locationCache;
}

void DtEntityStatePdu::setOrientation(const DtTaitBryan &a)
{
    const double v[3] = {a.psi, a.theta, a.phi};
    DtPutFloat3(bytes() + kOrientation, v);
}

const DtTaitBryan &DtEntityStatePdu::orientation() const
{
    double v[3];
    DtGetFloat3(bytes() + kOrientation, v);
    orientationCache.psi = v[0];
    orientationCache.theta = v[1];
    orientationCache.phi = v[2];
    return orientationCache;
}

void DtEntityStatePdu::setAppearance(uint32_t w) { plPutBE32(bytes() + kAppearance, w); }
uint32_t DtEntityStatePdu::appearance() const { return plGetBE32(bytes() + kAppearance); }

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

void DtEntityStatePdu::setAlgorithm(DtDeadReckonTypes a) { bytes()[kAlgorithm] = static_cast<uint8_t>(a); }

DtDeadReckonTypes DtEntityStatePdu::algorithm() const
{
    return static_cast<DtDeadReckonTypes>(bytes()[kAlgorithm]);
}

void DtEntityStatePdu::setAcceleration(const double v[3]) { DtPutFloat3(bytes() + kAcceleration, v); }

const double *DtEntityStatePdu::acceleration() const
{
    DtGetFloat3(bytes() + kAcceleration, accelerationCache);
    return accelerationCache;
}

void DtEntityStatePdu::setRotationalVelocity(const double v[3]) { DtPutFloat3(bytes() + kAngular, v); }

const double *DtEntityStatePdu::rotationalVelocity() const
{
    DtGetFloat3(bytes() + kAngular, angularCache);
    return angularCache;
}

void DtEntityStatePdu::setMarkingText(const char *text, int charSet)
{
    setMarkingCharSet(charSet);
    uint8_t *m = bytes() + kMarking;
    memset(m, 0, 11);
    for (int i = 0; text && i < 11 && text[i]; i++)
        m[i] = static_cast<uint8_t>(text[i]);
}

const char *DtEntityStatePdu::markingText() const
{
    memcpy(markingCache, bytes() + kMarking, 11);
    markingCache[11] = 0;
    return markingCache;
}

void DtEntityStatePdu::setMarkingCharSet(int cs) { bytes()[kCharSet] = static_cast<uint8_t>(cs); }
int DtEntityStatePdu::markingCharSet() const { return bytes()[kCharSet]; }
void DtEntityStatePdu::setCapabilities(uint32_t w) { plPutBE32(bytes() + kCapabilities, w); }
uint32_t DtEntityStatePdu::capabilities() const { return plGetBE32(bytes() + kCapabilities); }

int DtEntityStatePdu::records() const
{
    return DtArtRecordsHeld(bytes()[kCount], getLength(), kRecords);
}

DtNetArtPartRecord *DtEntityStatePdu::record(int index) const
{
    return reinterpret_cast<DtNetArtPartRecord *>(bytes() + kRecords + DtArtRecordSize * index);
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

DtNetArtPartRecord *DtEntityStatePdu::attachedPartRecord(const DtEntityType &pattern) const
{
    for (int i = 0; i < records(); i++)
        if (attached(record(i)) && DtGetEntityType(raw(record(i)) + 8).DtTypeMatchPattern(pattern))
            return record(i);
    return nullptr;
}

void DtEntityStatePdu::setArtParamVal(DtNetArtPartRecord *rec, float value, int change)
{
    uint8_t *r = raw(rec);
    if (plGetBEFloat(r + 8) != value) {
        plPutBEFloat(r + 8, value);
        plPutBE16(r, static_cast<uint16_t>(plGetBE16(r) + 1));
    }
    if (change != -1)
        plPutBE16(r, static_cast<uint16_t>(change));
}

int DtEntityStatePdu::setArtParamVal(int partType, int parameter, float value, int change)
{
    DtNetArtPartRecord *r = artPartRecord(partType, parameter);
    if (!r)
        return 0;
    setArtParamVal(r, value, change);
    return 1;
}

int DtEntityStatePdu::setArtParamVal(int index, float value, int change)
{
    if (index < 0 || index >= records() || attached(record(index)))
        return 0;
    setArtParamVal(record(index), value, change);
    return 1;
}

float DtEntityStatePdu::getArtParamVal(const DtNetArtPartRecord *rec) const
{
    return plGetBEFloat(raw(rec) + 8);
}

int DtEntityStatePdu::getArtParamVal(int index, float *value) const
{
    if (index < 0 || index >= records() || attached(record(index)))
        return 0;
    *value = getArtParamVal(record(index));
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
