// The Data (kind 20) and Set Data (kind 19) PDUs: a head, nF fixed datum
// records (u32 id, 4-byte value) and nV variable datum records (u32 id,
// u32 length in bits, value padded to whole 64-bit words). Accessors walk
// the records only inside the record length, whatever the counts claim.
#ifndef DT_DATA_H
#define DT_DATA_H

#include "dtentityid.h"
#include "dtpdu.h"

struct DtNetDataPdu {
    uint8_t bytes[40];
};

// Value types a datum-type function answers.
enum {
    DtDatumTypeNone = 0,
    DtDatumTypeFloat32 = 1,
    DtDatumTypeFloat64 = 2,
    DtDatumTypeInt32 = 3,
    DtDatumTypeUnsigned32 = 4,
    DtDatumTypeByteArray = 5,
};

struct DtVarDatumSpec {
    DtDatumParam datumParam; // 0 ends a list
    int sizeBits;
};

int DtDfltDatumType(DtDatumParam id);

// Error codes of the typed accessors: 0 done, 1 the size does not suit the
// type (or, for getters, no datum there), 2 no datum with that id, 3 no
// datum at that position.
class DtDataPdu : public DtPdu {
public:
    explicit DtDataPdu(DtBufferPlaceHolder *place = nullptr);
    DtDataPdu(const DtNetDataPdu *record, DtBufferPlaceHolder *place);

    void printData() const override;
    DtPduKind pduKind() const override { return DtDataPduKind; }
    static const char *checkRecord(const uint8_t *record, unsigned int length);

    const DtEntityIdentifier &senderId() const;
    const DtEntityIdentifier &receiverId() const;
    void setSenderId(const DtEntityIdentifier &id);
    void setReceiverId(const DtEntityIdentifier &id);
    unsigned long requestId() const;
    void setRequestId(unsigned long id);
    unsigned long numFixedFields() const;
    unsigned long numVarFields() const;
    // Replaces the whole datum section; a null list counts as empty. A
    // layout past 65535 bytes is refused with a warning.
    void initDataSection(const DtDatumParam *fixedIds, const DtVarDatumSpec *varSpecs);

    // Positions are 1-based; isVar 0 means the fixed records.
    uint8_t *nthFixedDataRecord(int n) const;
    uint8_t *nthVarDataRecord(int n) const;
    DtDatumParam fixedDatumId(int n) const;
    DtDatumParam varDatumId(int n) const;
    DtDatumParam datumId(int isVar, int n) const;
    int datumSizeBits(int isVar, int n) const;
    int datumSizeBytes(int isVar, int n) const;
    uint8_t *datumValPtr(int isVar, int n) const;
    void getIndex(DtDatumParam id, int *isVar, int *index, int *err) const;

    float datumValFloat32(int isVar, int n, int *err = nullptr) const;
    double datumValFloat64(int isVar, int n, int *err = nullptr) const;
    long datumValInt32(int isVar, int n, int *err = nullptr) const;
    unsigned long datumValUnsigned32(int isVar, int n, int *err = nullptr) const;
    const char *datumValByteArray(int isVar, int n) const;
    float datumValFloat32(DtDatumParam id, int *err) const;
    double datumValFloat64(DtDatumParam id, int *err) const;
    long datumValInt32(DtDatumParam id, int *err) const;
    unsigned long datumValUnsigned32(DtDatumParam id, int *err) const;
    const char *datumValByteArray(DtDatumParam id, int *err) const;

    // The byte-array setters copy the datum's whole size from `source`.
    int setDatumValFloat32(int isVar, int n, float v, int *err = nullptr);
    int setDatumValFloat64(int isVar, int n, double v, int *err = nullptr);
    int setDatumValInt32(int isVar, int n, long v, int *err = nullptr);
    int setDatumValUnsigned32(int isVar, int n, unsigned long v, int *err = nullptr);
    int setDatumValByteArray(int isVar, int n, const char *source, int *err = nullptr);
    int setDatumValFloat32(DtDatumParam id, float v, int *err = nullptr);
    int setDatumValFloat64(DtDatumParam id, double v, int *err = nullptr);
    int setDatumValInt32(DtDatumParam id, long v, int *err = nullptr);
    int setDatumValUnsigned32(DtDatumParam id, unsigned long v, int *err = nullptr);
    int setDatumValByteArray(DtDatumParam id, const char *source, int *err = nullptr);

    int (*datumTypeFcn)(DtDatumParam id) = DtDfltDatumType;

private:
    // Finds the datum for the setters by id: 0, or the error to report.
    int locate(DtDatumParam id, int *isVar, int *index) const;

    mutable DtEntityIdentifier senderCache, receiverCache;
};

class DtSetDataPdu : public DtDataPdu {
public:
    explicit DtSetDataPdu(DtBufferPlaceHolder *place = nullptr);
    DtSetDataPdu(const DtNetDataPdu *record, DtBufferPlaceHolder *place);
    DtPduKind pduKind() const override { return DtSetDataPduKind; }
};

#endif
