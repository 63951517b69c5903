// The Detonation PDU (kind 3): 104 bytes plus 16 per articulation
// parameter record.
#ifndef DT_DETONATION_H
#define DT_DETONATION_H

#include "dtartpart.h"
#include "dtdump.h"
#include "dtfire.h"

// The fixed part of the wire record alone; articulation records follow it in the buffer.
struct DtNetDetonationPdu {
    uint8_t bytes[104];
};

// Getters return views of mutable caches that each call refreshes from the buffer.
class DtDetonationPdu : public DtPdu {
public:
    // Starts with the fixed 104-byte part only.
    explicit DtDetonationPdu(DtBufferPlaceHolder *place = nullptr);
    // Takes its contents from a wire record.
    DtDetonationPdu(const DtNetDetonationPdu *record, DtBufferPlaceHolder *place);
    // Each pointer argument is read as three values.
    DtDetonationPdu(const DtEntityIdentifier &attacker, const DtEntityIdentifier &target,
                    const DtEntityIdentifier &munition, const DtEventID &event,
                    const double *velocity, const double *worldLocation,
                    const DtBurstDescriptor &burst, const double *entityLocation,
                    DtDetonationResult result, const DtArtPartSpec *parts,
                    DtBufferPlaceHolder *place = nullptr);

    void printData() const override;
    DtPduKind pduKind() const override { return DtDetonationPduKind; }
    static const char *checkRecord(const uint8_t *record, unsigned int length);

    void setAttackerId(const DtEntityIdentifier &id);
    const DtEntityIdentifier &attackerId() const;
    void setTargetId(const DtEntityIdentifier &id);
    const DtEntityIdentifier &targetId() const;
    void setMunitionId(const DtEntityIdentifier &id);
    const DtEntityIdentifier &munitionId() const;
    void setEventId(const DtEventID &id);
    const DtEventID &eventId() const;
    void setVelocity(const double *v);
    const double *velocity() const;
    void setWorldLocation(const double *v);
    const double *worldLocation() const;
    void setBurst(const DtBurstDescriptor &burst);
    const DtBurstDescriptor &burst() const;
    void setEntityLocation(const double *v);
    const double *entityLocation() const;
    void setResult(DtDetonationResult result);
    DtDetonationResult result() const;

    void setNumArtParams(int n);
    // The count byte as stored, which can differ from the number of records the buffer holds.
    int numArtParams() const;
    void setArtParts(const DtArtPartSpec *parts);
    DtNetArtPartRecord *artPartRecord(int partType, int param) const;
    void setArtParamVal(DtNetArtPartRecord *record, float value);
    int setArtParamVal(int partType, int param, float value);
    int setArtParamVal(int index, float value);
    float getArtParamVal(const DtNetArtPartRecord *record) const;
    int getArtParamVal(int index, float *value) const;
    int getArtParamVal(int partType, int param, float *value) const;
    // Shared by every Detonation PDU and rebuilt by each call: at most 25
    // parts of 30 parameters.
    const DtArtPartSpec *artPartSpecs() const;

private:
    // The number of records the buffer holds; record access is bounded by this.
    int records() const;
    // index is 0-based and unchecked.
    DtNetArtPartRecord *record(int index) const;

    // Refilled by each getter call and returned by reference, which is why const getters can write
    // them.
    mutable DtEntityIdentifier attackerCache, targetCache, munitionCache;
    mutable DtEventID eventCache;
    // Zero until the first getter call fills them.
    mutable double velocityCache[3] = {0, 0, 0};
    mutable double worldCache[3] = {0, 0, 0};
    mutable double entityCache[3] = {0, 0, 0};
    mutable DtBurstDescriptor burstCache;
};

#endif
