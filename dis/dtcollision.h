// The Collision PDU (kind 4, 60 bytes).
#ifndef DT_COLLISION_H
#define DT_COLLISION_H

#include "dtentityid.h"
#include "dtpdu.h"

// The raw layout, matching kSize in the implementation.
struct DtNetCollisionPdu {
    uint8_t bytes[60];
};

// Fields live in the PDU's bytes; each getter's cache holds only the last copy it decoded.
class DtCollisionPdu : public DtPdu {
public:
    explicit DtCollisionPdu(DtBufferPlaceHolder *place = nullptr);
    DtCollisionPdu(const DtNetCollisionPdu *record, DtBufferPlaceHolder *place);

    void printData() const override;
    DtPduKind pduKind() const override { return DtCollisionPduKind; }
    static const char *checkRecord(const uint8_t *record, unsigned int length);

    void setIssueId(const DtEntityIdentifier &id);
    const DtEntityIdentifier &issueId() const;
    void setCollideId(const DtEntityIdentifier &id);
    const DtEntityIdentifier &collideId() const;
    void setEventId(const DtEventID &id);
    const DtEventID &eventId() const;
    void setVelocity(const double *v);
    const double *velocity() const;
    void setMass(float mass);
    float mass() const;
    void setEntityCoords(const double *v);
    const double *entityCoords() const;

private:
    // Mutable so that the const getters can fill them; each getter returns a reference into its
    // own cache.
    mutable DtEntityIdentifier issueCache, collideCache;
    mutable DtEventID eventCache;
    // Zeroed until the first call of velocity() or entityCoords().
    mutable double velocityCache[3] = {0, 0, 0};
    mutable double locationCache[3] = {0, 0, 0};
};

#endif
