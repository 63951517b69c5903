// The simulation-management PDUs: Create Entity (11), Remove Entity (12),
// Start/Resume (13), Stop/Freeze (14) and Acknowledge (15), on one base.
// All begin with the sender at 12 and the receiver at 20, each followed by
// two spare bytes.
#ifndef DT_SIMMGMT_H
#define DT_SIMMGMT_H

#include "dtentityid.h"
#include "dtpdu.h"

// The wire image of a Create Entity PDU: bytes 0–11 come before the sender, and the receiver's two
// spare bytes end the record at 28.
struct DtNetCreateEntityPdu {
    uint8_t bytes[28];
};
// 16 bytes past the shared 28, enough for two 8-byte DtNetClockTime records, one for each of the
// times this class exposes.
struct DtNetStartResumePdu {
    uint8_t bytes[44];
};
// 12 bytes past the shared 28, holding one 8-byte clock time and the stop reason.
struct DtNetStopFreezePdu {
    uint8_t bytes[40];
};
// 4 bytes past the shared 28, for the acknowledge and response flags.
struct DtNetAcknowledgePdu {
    uint8_t bytes[32];
};

// The common head of the five classes: the two identifiers and their
// return caches.
class DtSimMgmtPdu : public DtPdu {
public:
    // The getters return references to the caches below, so a kept reference lives only as long as
    // this PDU.
    void setSenderId(const DtEntityIdentifier &id);
    const DtEntityIdentifier &senderId() const;
    void setReceiverId(const DtEntityIdentifier &id);
    const DtEntityIdentifier &receiverId() const;

protected:
    // Protected, so only the subclasses construct one.
    DtSimMgmtPdu() = default;
    // Both constructors with values take the receiver first.
    void initIds(const DtEntityIdentifier &receiver, const DtEntityIdentifier &sender);
    void printIds(const char *senderLabel, const char *receiverLabel) const;

private:
    // Mutable so that the const getters can fill them.
    mutable DtEntityIdentifier senderCache, receiverCache;
};

class DtCreateEntityPdu : public DtSimMgmtPdu {
public:
    explicit DtCreateEntityPdu(DtBufferPlaceHolder *place = nullptr);
    // Built over a received record; unlike the other constructors, the place has no default and
    // must be given.
    DtCreateEntityPdu(const DtNetCreateEntityPdu *record, DtBufferPlaceHolder *place);
    DtCreateEntityPdu(const DtEntityIdentifier &receiver, const DtEntityIdentifier &sender,
                      DtBufferPlaceHolder *place = nullptr);
    void printData() const override;
    DtPduKind pduKind() const override { return DtCreateEntityPduKind; }
    // Static, so a record's bytes can be checked against their length before any object is built
    // on them.
    static const char *checkRecord(const uint8_t *record, unsigned int length);
};

class DtRemoveEntityPdu : public DtSimMgmtPdu {
public:
    explicit DtRemoveEntityPdu(DtBufferPlaceHolder *place = nullptr);
    // Remove Entity shares the 28-byte layout of Create Entity, so it reads its record through
    // that type.
    DtRemoveEntityPdu(const DtNetCreateEntityPdu *record, DtBufferPlaceHolder *place);
    DtRemoveEntityPdu(const DtEntityIdentifier &receiver, const DtEntityIdentifier &sender,
                      DtBufferPlaceHolder *place = nullptr);
    void printData() const override;
    DtPduKind pduKind() const override { return DtRemoveEntityPduKind; }
    static const char *checkRecord(const uint8_t *record, unsigned int length);
};

class DtStartResumePdu : public DtSimMgmtPdu {
public:
    explicit DtStartResumePdu(DtBufferPlaceHolder *place = nullptr);
    DtStartResumePdu(const DtNetStartResumePdu *record, DtBufferPlaceHolder *place);
    // Both times are in seconds.
    DtStartResumePdu(const DtEntityIdentifier &receiver, const DtEntityIdentifier &sender,
                     double realWorldTime, double simulationTime,
                     DtBufferPlaceHolder *place = nullptr);
    void printData() const override;
    DtPduKind pduKind() const override { return DtStartResumePduKind; }
    static const char *checkRecord(const uint8_t *record, unsigned int length);

    void setRealWorldTime(double seconds);
    double realWorldTime() const;
    void setSimulationTime(double seconds);
    double simulationTime() const;
};

class DtStopFreezePdu : public DtSimMgmtPdu {
public:
    explicit DtStopFreezePdu(DtBufferPlaceHolder *place = nullptr);
    DtStopFreezePdu(const DtNetStopFreezePdu *record, DtBufferPlaceHolder *place);
    // The real-world time is in seconds.
    DtStopFreezePdu(const DtEntityIdentifier &receiver, const DtEntityIdentifier &sender,
                    double realWorldTime, DtStopReason reason,
                    DtBufferPlaceHolder *place = nullptr);
    void printData() const override;
    DtPduKind pduKind() const override { return DtStopFreezePduKind; }
    static const char *checkRecord(const uint8_t *record, unsigned int length);

    void setRealWorldTime(double seconds);
    double realWorldTime() const;
    void setReason(DtStopReason reason);
    DtStopReason reason() const;
};

class DtAcknowledgePdu : public DtSimMgmtPdu {
public:
    explicit DtAcknowledgePdu(DtBufferPlaceHolder *place = nullptr);
    DtAcknowledgePdu(const DtNetAcknowledgePdu *record, DtBufferPlaceHolder *place);
    // Besides the identifiers, the two flags fill the record's remaining four bytes.
    DtAcknowledgePdu(const DtEntityIdentifier &receiver, const DtEntityIdentifier &sender,
                     DtAcknowledgeFlag flag, DtResponseFlag response,
                     DtBufferPlaceHolder *place = nullptr);
    void printData() const override;
    DtPduKind pduKind() const override { return DtAcknowledgePduKind; }
    static const char *checkRecord(const uint8_t *record, unsigned int length);

    void setAcknowledgeFlag(DtAcknowledgeFlag flag);
    DtAcknowledgeFlag acknowledgeFlag() const;
    void setResponseFlag(DtResponseFlag flag);
    DtResponseFlag responseFlag() const;
};

#endif
