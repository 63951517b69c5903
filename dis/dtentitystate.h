// The Entity State PDU (kind 1): 144 bytes plus 16 per articulation
// parameter record.
#ifndef DT_ENTITYSTATE_H
#define DT_ENTITYSTATE_H

#include "dtartpart.h"
#include "dtdump.h"
#include "dtentityid.h"
#include "dtentitytype.h"
#include "dtpdu.h"
#include "dtrotation.h"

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
    static const char *checkRecord(const uint8_t *record, unsigned int length);

    void setId(const DtEntityIdentifier &id);
    const DtEntityIdentifier &id() const;
    void setForceId(long force);
    int forceId() const;
    void setEntityType(const DtEntityType &type);
    const DtEntityType &entityType() const;
    void setGuise(const DtEntityType &type);
    const DtEntityType &guise() const;
    void setVelocity(const double v[3]);
    const double *velocity() const;
    void setLocation(const double v[3]);
    const double *location() const;
    void setOrientation(const DtTaitBryan &angles);
    const DtTaitBryan &orientation() const;
    void setAppearance(uint32_t word);
    uint32_t appearance() const;
    void setAppearanceAttribute(DtAppearanceAttribute mask, DtAppearanceAttrVal value);
    DtAppearanceAttrVal appearanceAttribute(DtAppearanceAttribute mask) const;
    void setAlgorithm(DtDeadReckonTypes algorithm);
    DtDeadReckonTypes algorithm() const;
    void setAcceleration(const double v[3]);
    const double *acceleration() const;
    void setRotationalVelocity(const double v[3]);
    const double *rotationalVelocity() const;
    void setMarkingText(const char *text, int charSet);
    const char *markingText() const;
    void setMarkingCharSet(int charSet);
    int markingCharSet() const;
    void setCapabilities(uint32_t word);
    uint32_t capabilities() const;

    int numArtPlusAttachedParams() const;
    int numArtParams() const;
    int numAttachedParams() const;
    void setNumArtPlusAttachedParams(int n);
    void setArtAndAttachedParts(const DtArtPartSpec *art, const DtAttachedPartSpec *attached);
    DtNetArtPartRecord *artPartRecord(int partType, int parameter) const;
    DtNetArtPartRecord *attachedPartRecord(const DtEntityType &pattern) const;
    void setArtParamVal(DtNetArtPartRecord *record, float value, int change);
    int setArtParamVal(int partType, int parameter, float value, int change);
    int setArtParamVal(int index, float value, int change);
    float getArtParamVal(const DtNetArtPartRecord *record) const;
    int getArtParamVal(int index, float *value) const;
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
    // Records the PDU really holds: the count byte, bounded by the length.
    int records() const;
    DtNetArtPartRecord *record(int index) const;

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
