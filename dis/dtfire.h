// The Fire PDU (kind 2, 96 bytes) and the burst descriptor that it and the
// Detonation PDU carry.
#ifndef DT_FIRE_H
#define DT_FIRE_H

#include "dtentityid.h"
#include "dtentitytype.h"
#include "dtpdu.h"

// Munition type, then u16 warhead, fuze, quantity and rate.
struct DtNetBurstDescriptor {
    uint8_t bytes[16];
};

class DtBurstDescriptor {
public:
    DtBurstDescriptor() = default;
    DtBurstDescriptor(const DtEntityType &m, int w, int f, int q, int r)
        : munition(m), warhead(w), fuze(f), quantity(q), rate(r)
    {
    }

    DtEntityType munition;
    int warhead = 0;
    int fuze = 0;
    int quantity = 0;
    int rate = 0;
};

// The four integers keep their low 16 bits and read back without sign.
DtBurstDescriptor DtGetBurst(const uint8_t *p);
void DtPutBurst(uint8_t *p, const DtBurstDescriptor &burst);

struct DtNetFirePdu {
    uint8_t bytes[96];
};

class DtFirePdu : public DtPdu {
public:
    explicit DtFirePdu(DtBufferPlaceHolder *place = nullptr);
    DtFirePdu(const DtNetFirePdu *record, DtBufferPlaceHolder *place);
    DtFirePdu(const DtEntityIdentifier &attacker, const DtEntityIdentifier &target,
              const DtEntityIdentifier &munition, const DtEventID &event, const double *location,
              const DtBurstDescriptor &burst, const double *velocity, double range,
              DtBufferPlaceHolder *place = nullptr);

    void printData() const override;
    DtPduKind pduKind() const override { return DtFirePduKind; }
    static const char *checkRecord(const uint8_t *record, unsigned int length);

    void setAttackerId(const DtEntityIdentifier &id);
    const DtEntityIdentifier &attackerId() const;
    void setTargetId(const DtEntityIdentifier &id);
    const DtEntityIdentifier &targetId() const;
    void setMunitionId(const DtEntityIdentifier &id);
    const DtEntityIdentifier &munitionId() const;
    void setEventId(const DtEventID &id);
    const DtEventID &eventId() const;
    void setLocation(const double *v);
    const double *location() const;
    void setBurst(const DtBurstDescriptor &burst);
    const DtBurstDescriptor &burst() const;
    void setVelocity(const double *v);
    const double *velocity() const;
    void setRange(double range);
    double range() const;

private:
    // Getters hand out references to these, refilled by every call.
    mutable DtEntityIdentifier attackerCache, targetCache, munitionCache;
    mutable DtEventID eventCache;
    mutable double locationCache[3] = {0, 0, 0};
    mutable double velocityCache[3] = {0, 0, 0};
    mutable DtBurstDescriptor burstCache;
};

#endif
