// The Data Query PDU (kind 18): 44 bytes, then nF fixed and nV variable
// datum ids of four bytes each.
#ifndef DT_DATAQUERY_H
#define DT_DATAQUERY_H

#include "dtentityid.h"
#include "dtpdu.h"

struct DtNetDataQueryPdu {
    uint8_t bytes[44];
};

class DtDataQueryPdu : public DtPdu {
public:
    explicit DtDataQueryPdu(DtBufferPlaceHolder *place = nullptr);
    DtDataQueryPdu(const DtNetDataQueryPdu *record, DtBufferPlaceHolder *place);

    void printData() const override;
    DtPduKind pduKind() const override { return DtDataQueryPduKind; }
    static const char *checkRecord(const uint8_t *record, unsigned int length);

    const DtEntityIdentifier &senderId() const;
    const DtEntityIdentifier &receiverId() const;
    void setSenderId(const DtEntityIdentifier &id);
    void setReceiverId(const DtEntityIdentifier &id);
    unsigned long requestId() const;
    void setRequestId(unsigned long id);
    // In the time-stamp form: only the time within an hour is kept.
    double timeInterval() const;
    void setTimeInterval(double seconds);
    unsigned long numFixedFields() const;
    unsigned long numVarFields() const;
    void initDatumIds(unsigned long nF, unsigned long nV);
    DtDatumParam fixedDatumId(int i) const;
    DtDatumParam varDatumId(int k) const;
    int setFixedDatumId(int i, DtDatumParam id);
    int setVarDatumId(int k, DtDatumParam id);

private:
    // The place of id `index` (0-based over fixed then variable ids), or
    // null when the record does not hold it.
    uint8_t *idSlot(uint64_t index) const;

    mutable DtEntityIdentifier senderCache, receiverCache;
};

#endif
