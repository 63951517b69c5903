// The Entity State PDU (kind 1): 144 bytes plus 16 per articulation
// parameter record.
#ifndef DT_ENTITYSTATE_H
#define DT_ENTITYSTATE_H

#include "dtartpart.h"
#include "dtartrecord.h"
#include "dtdump.h"
#include "dtentityid.h"
#include "dtentitytype.h"
#include "dtpdu.h"
#include "dtrotation.h"
#include "dtwire.h"
#include "endian.h"

#include <cstring>

struct DtNetEntityStatePdu {
    uint8_t bytes[144];
};

class DtEntityStatePdu : public DtPdu {
public:
    explicit DtEntityStatePdu(DtBufferPlaceHolder *place = nullptr);
    DtEntityStatePdu(const DtNetEntityStatePdu *record, DtBufferPlaceHolder *place);
    DtEntityStatePdu(const DtEntityIdentifier &id, const DtEntityType &type,
                     const DtEntityType &guise, DtDeadReckonTypes algorithm, unsigned short force,
                     const DtArtPartSpec *art, DtBufferPlaceHolder *place = nullptr);
    DtEntityStatePdu(const DtEntityIdentifier &id, const DtEntityType &type,
                     const DtEntityType &guise, DtDeadReckonTypes algorithm, unsigned short force,
                     const DtArtPartSpec *art, const DtAttachedPartSpec *attached,
                     DtBufferPlaceHolder *place = nullptr);
    DtEntityStatePdu(const DtArtPartSpec *art, DtBufferPlaceHolder *place);

    void printData() const override;
    DtPduKind pduKind() const override { return DtEntityStatePduKind; }
    // Null when `length` bytes hold the whole record, else what is missing.
    static const char *checkRecord(const uint8_t *record, unsigned int length)
    {
        return DtCheckArtRecords(record, length, kRecords, kCount);
    }
    // Null when the record's state (location, velocity, orientation,
    // acceleration, angular velocity, articulated part values) is all
    // finite numbers, else which is not; for a record checkRecord passed.
    static const char *checkValues(const uint8_t *record, unsigned int length);

    // The accessors of the fixed fields are inline: every received PDU is
    // read through them, one byte swap per field.
    void setId(const DtEntityIdentifier &v) { DtPutEntityId(bytes() + kId, v); }
    const DtEntityIdentifier &id() const
    {
        idCache = DtGetEntityId(bytes() + kId);
        return idCache;
    }
    void setForceId(long force) { bytes()[kForce] = static_cast<uint8_t>(force); }
    int forceId() const { return bytes()[kForce]; }
    void setEntityType(const DtEntityType &t) { DtPutEntityType(bytes() + kType, t); }
    const DtEntityType &entityType() const
    {
        typeCache = DtGetEntityType(bytes() + kType);
        return typeCache;
    }
    void setGuise(const DtEntityType &t) { DtPutEntityType(bytes() + kGuise, t); }
    const DtEntityType &guise() const
    {
        guiseCache = DtGetEntityType(bytes() + kGuise);
        return guiseCache;
    }
    void setVelocity(const double v[3]) { DtPutFloat3(bytes() + kVelocity, v); }
    const double *velocity() const
    {
        DtGetFloat3(bytes() + kVelocity, velocityCache);
        return velocityCache;
    }
    void setLocation(const double v[3]) { DtPutDouble3(bytes() + kLocation, v); }
    const double *location() const
    {
        DtGetDouble3(bytes() + kLocation, locationCache);
        return locationCache;
    }
    void setOrientation(const DtTaitBryan &a)
    {
        const double v[3] = {a.psi, a.theta, a.phi};
        DtPutFloat3(bytes() + kOrientation, v);
    }
    const DtTaitBryan &orientation() const
    {
        const uint8_t *b = bytes() + kOrientation;
        orientationCache.psi = plGetBEFloat(b);
        orientationCache.theta = plGetBEFloat(b + 4);
        orientationCache.phi = plGetBEFloat(b + 8);
        return orientationCache;
    }
    void setAppearance(uint32_t w) { plPutBE32(bytes() + kAppearance, w); }
    uint32_t appearance() const { return plGetBE32(bytes() + kAppearance); }
    void setAppearanceAttribute(DtAppearanceAttribute mask, DtAppearanceAttrVal value);
    DtAppearanceAttrVal appearanceAttribute(DtAppearanceAttribute mask) const;
    void setAlgorithm(DtDeadReckonTypes a) { bytes()[kAlgorithm] = static_cast<uint8_t>(a); }
    DtDeadReckonTypes algorithm() const
    {
        return static_cast<DtDeadReckonTypes>(bytes()[kAlgorithm]);
    }
    void setAcceleration(const double v[3]) { DtPutFloat3(bytes() + kAcceleration, v); }
    const double *acceleration() const
    {
        DtGetFloat3(bytes() + kAcceleration, accelerationCache);
        return accelerationCache;
    }
    void setRotationalVelocity(const double v[3]) { DtPutFloat3(bytes() + kAngular, v); }
    const double *rotationalVelocity() const
    {
        DtGetFloat3(bytes() + kAngular, angularCache);
        return angularCache;
    }
    void setMarkingText(const char *text, int charSet);
    const char *markingText() const
    {
        // Eight bytes, then the last three with the terminator as one
        // four-byte block, so that a caller reading the text in words
        // finds each word in one store.
        const uint8_t *m = bytes() + kMarking;
        const char tail[4] = {static_cast<char>(m[8]), static_cast<char>(m[9]),
                              static_cast<char>(m[10]), 0};
        memcpy(markingCache, m, 8);
        memcpy(markingCache + 8, tail, 4);
        return markingCache;
    }
    void setMarkingCharSet(int cs) { bytes()[kCharSet] = static_cast<uint8_t>(cs); }
    int markingCharSet() const { return bytes()[kCharSet]; }
    void setCapabilities(uint32_t w) { plPutBE32(bytes() + kCapabilities, w); }
    uint32_t capabilities() const { return plGetBE32(bytes() + kCapabilities); }

    int numArtPlusAttachedParams() const;
    int numArtParams() const;
    int numAttachedParams() const;
    void setNumArtPlusAttachedParams(int n);
    void setArtAndAttachedParts(const DtArtPartSpec *art, const DtAttachedPartSpec *attached);
    DtNetArtPartRecord *artPartRecord(int partType, int parameter) const;
    // The index of the record for partType + parameter: `hint` when that
    // record holds it (a part list records where its parameters go), else
    // the first record that does; -1 when none does.
    int artParamIndex(int partType, int parameter, int hint) const;
    DtNetArtPartRecord *attachedPartRecord(const DtEntityType &pattern) const;
    void setArtParamVal(DtNetArtPartRecord *record, float value, int change)
    {
        uint8_t *r = record->bytes;
        if (plGetBEFloat(r + 8) != value) {
            plPutBEFloat(r + 8, value);
            plPutBE16(r, static_cast<uint16_t>(plGetBE16(r) + 1));
        }
        if (change != -1)
            plPutBE16(r, static_cast<uint16_t>(change));
    }
    int setArtParamVal(int partType, int parameter, float value, int change);
    // By record index, as a part list recorded it: 0 for an index the PDU
    // does not hold or an attached part's record.
    int setArtParamVal(int index, float value, int change)
    {
        if (!articulated(index))
            return 0;
        setArtParamVal(record(index), value, change);
        return 1;
    }
    float getArtParamVal(const DtNetArtPartRecord *record) const
    {
        return plGetBEFloat(record->bytes + 8);
    }
    int getArtParamVal(int index, float *value) const
    {
        if (!articulated(index))
            return 0;
        *value = getArtParamVal(record(index));
        return 1;
    }
    int getArtParamVal(int partType, int parameter, float *value) const;
    int getArtParamChange(int index, int *change) const;
    int getArtParamChange(int partType, int parameter, int *change) const;
    int getAttachedPartChange(const DtEntityType &type) const;
    int setAttachedPartChange(const DtEntityType &type, int change);
    int attachPart(const DtEntityType &type);
    int dettachPart(const DtEntityType &type);
    int partAttached(const DtEntityType &type) const;
    // Both lists are shared by every Entity State PDU and rebuilt by each
    // call: at most 24 attached parts, and 25 parts of 30 parameters.
    const DtAttachedPartSpec *attachedPartSpecs() const;
    const DtArtPartSpec *artPartSpecs() const;

private:
    static bool fixedStateFinite(const uint8_t *record);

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
    // Records the PDU really holds: the count byte, bounded by the length.
    int records() const { return DtArtRecordsHeld(bytes()[kCount], getLength(), kRecords); }
    DtNetArtPartRecord *record(int index) const
    {
        return reinterpret_cast<DtNetArtPartRecord *>(bytes() + kRecords + DtArtRecordSize * index);
    }
    bool articulated(int index) const
    {
        return index >= 0 && index < records() && !(plGetBE32(record(index)->bytes + 4) & DtAttachedBit);
    }

    // Getters hand out references to these, refilled by every call.
    mutable DtEntityIdentifier idCache;
    mutable DtEntityType typeCache;
    mutable DtEntityType guiseCache;
    mutable double velocityCache[3] = {0, 0, 0};
    mutable double locationCache[3] = {0, 0, 0};
    mutable double accelerationCache[3] = {0, 0, 0};
    mutable DtTaitBryan orientationCache;
    mutable double angularCache[3] = {0, 0, 0};
    mutable char markingCache[12] = {};
};

#endif
