// The Entity State PDU (kind 1): 144 bytes plus 16 per articulation
// parameter record. Decoding is the hot path and is vectorised where the
// processor allows; encoding stays field by field and scalar: it is bound
// by its instruction count, and the wider encoders tried (setters that
// only record, SSE2 or AVX2 write passes) were slower, since their reads
// must wait for the setters' separate stores. Any such encoder must pass
// EntityState.SetFieldsReachEveryWayTheBytesLeave unchanged.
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
    // A copy keeps the converted fields along with the bytes.
    DtEntityStatePdu(const DtEntityStatePdu &other);
    DtEntityStatePdu &operator=(const DtEntityStatePdu &other);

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

    // The factory's way in for a received record of `length` bytes (the
    // header length, at most `received`): checkRecord, then every field
    // converted for the getters in the same pass as the check of
    // checkValues, then the record taken (wrapped where it lies when
    // `place` is the record, else copied as initPdu copies) and this PDU
    // answered. When either check refuses the record nothing is taken or
    // written, and the answer is what `refused` answers for the same
    // record (the factory's path of every kind, which reports why): a
    // call at the end, so that the factory's common case runs straight
    // through without a frame of its own.
    typedef DtPdu *(*Refused)(uint8_t *record, unsigned int length, unsigned int received,
                              DtBufferPlaceHolder *place, DtPdu *into);
    DtPdu *takeReceived(uint8_t *record, unsigned int length, unsigned int received,
                        DtBufferPlaceHolder *place, Refused refused)
    {
#if defined(__SSE2__)
        // With SSSE3 (set at start-up; only that function is built for it)
        // each field's byte swap is one shuffle of a 16-byte load, the
        // finite check runs on the swapped words, and the fifteen doubles
        // go out two by two in aligned stores. Both ways give the same
        // fields, tested against each other.
        if (DtWireByteShuffle)
            return takeShuffled(record, length, received, place, refused);
#endif
        return takeFieldByField(record, length, received, place, refused);
    }
    // The same for the record already held: false, nothing converted, when
    // a value is not finite.
    bool convertFields();

    // The accessors of the fixed fields are inline, one byte swap per
    // field. A getter hands out the value converted when the record was
    // taken, or, after a setter or for a record built here, converts its
    // field at each call, as the record holds it then.
    void setId(const DtEntityIdentifier &v)
    {
        DtPutEntityId(bytes() + kId, v);
        forgetFields();
    }
    const DtEntityIdentifier &id() const
    {
        if (!fieldsConverted)
            fields.id = DtGetEntityId(bytes() + kId);
        return fields.id;
    }
    void setForceId(long force) { bytes()[kForce] = static_cast<uint8_t>(force); }
    int forceId() const { return bytes()[kForce]; }
    void setEntityType(const DtEntityType &t)
    {
        DtPutEntityType(bytes() + kType, t);
        forgetFields();
    }
    const DtEntityType &entityType() const
    {
        if (!fieldsConverted)
            fields.type = DtGetEntityType(bytes() + kType);
        return fields.type;
    }
    void setGuise(const DtEntityType &t)
    {
        DtPutEntityType(bytes() + kGuise, t);
        forgetFields();
    }
    const DtEntityType &guise() const
    {
        if (!fieldsConverted)
            fields.guise = DtGetEntityType(bytes() + kGuise);
        return fields.guise;
    }
    void setVelocity(const double v[3])
    {
        DtPutFloat3(bytes() + kVelocity, v);
        forgetFields();
    }
    const double *velocity() const
    {
        if (!fieldsConverted)
            DtGetFloat3(bytes() + kVelocity, fields.velocity);
        return fields.velocity;
    }
    void setLocation(const double v[3])
    {
        DtPutDouble3(bytes() + kLocation, v);
        forgetFields();
    }
    const double *location() const
    {
        if (!fieldsConverted)
            DtGetDouble3(bytes() + kLocation, fields.location);
        return fields.location;
    }
    void setOrientation(const DtTaitBryan &a)
    {
        uint8_t *b = bytes() + kOrientation;
        plPutBEFloat(b, static_cast<float>(a.psi));
        plPutBEFloat(b + 4, static_cast<float>(a.theta));
        plPutBEFloat(b + 8, static_cast<float>(a.phi));
        forgetFields();
    }
    const DtTaitBryan &orientation() const
    {
        if (!fieldsConverted) {
            const uint8_t *b = bytes() + kOrientation;
            fields.orientation.psi = plGetBEFloat(b);
            fields.orientation.theta = plGetBEFloat(b + 4);
            fields.orientation.phi = plGetBEFloat(b + 8);
        }
        return fields.orientation;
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
    void setAcceleration(const double v[3])
    {
        DtPutFloat3(bytes() + kAcceleration, v);
        forgetFields();
    }
    const double *acceleration() const
    {
        if (!fieldsConverted)
            DtGetFloat3(bytes() + kAcceleration, fields.acceleration);
        return fields.acceleration;
    }
    void setRotationalVelocity(const double v[3])
    {
        DtPutFloat3(bytes() + kAngular, v);
        forgetFields();
    }
    const double *rotationalVelocity() const
    {
        if (!fieldsConverted)
            DtGetFloat3(bytes() + kAngular, fields.angular);
        return fields.angular;
    }
    void setMarkingText(const char *text, int charSet);
    // The cache is written as 8 + 4 bytes, terminator included, so a caller
    // reading it in words meets no split store.
    const char *markingText() const
    {
        if (!fieldsConverted)
            getMarking(bytes(), fields.marking);
        return fields.marking;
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
    int records() const
    {
        return fieldsConverted ? fields.records
                               : DtArtRecordsHeld(bytes()[kCount], getLength(), kRecords);
    }
    DtNetArtPartRecord *record(int index) const
    {
        return reinterpret_cast<DtNetArtPartRecord *>(bytes() + kRecords + DtArtRecordSize * index);
    }
    bool articulated(int index) const
    {
        return index >= 0 && index < records() && !(plGetBE32(record(index)->bytes + 4) & DtAttachedBit);
    }

    // What the getters hand out: the values converted when a record was
    // taken, else refilled by every call. The doubles come first, on a
    // 16-byte boundary, so that a record's are written in aligned pairs:
    // a reader's load of one or two of them then always finds them in one
    // store, never waiting for two to be merged.
    struct Fields {
        alignas(16) double velocity[3] = {0, 0, 0};
        double location[3] = {0, 0, 0};
        DtTaitBryan orientation;
        double acceleration[3] = {0, 0, 0};
        double angular[3] = {0, 0, 0};
        DtEntityIdentifier id;
        DtEntityType type;
        DtEntityType guise;
        char marking[12] = {};
        int records = 0; // the parameter records the record holds
    };
    mutable Fields fields;

    // Every field of a record into `out` at once; false when a value is not
    // finite (what `out` then holds is of no use).
    static bool convert(const uint8_t *record, unsigned int length, Fields &out);
    // takeReceived's conversion field by field, and with the processor's
    // byte shuffle (see DtWireByteShuffle).
    DtPdu *takeFieldByField(uint8_t *record, unsigned int length, unsigned int received,
                            DtBufferPlaceHolder *place, Refused refused);
    DtPdu *takeShuffled(uint8_t *record, unsigned int length, unsigned int received,
                        DtBufferPlaceHolder *place, Refused refused);
    // checkRecord's test, without looking for the reason.
    static bool holdsRecords(const uint8_t *record, unsigned int length)
    {
        const unsigned int fixed = kRecords;
        return length >= fixed && fixed + DtArtRecordSize * record[kCount] <= length;
    }
    // Takes a record whose fields were converted.
    DtPdu *takeConverted(uint8_t *record, unsigned int length, unsigned int received,
                         DtBufferPlaceHolder *place)
    {
        if (place == record)
            wrapReceived(record, length, received);
        else
            initPdu(record, place);
        fieldsConverted = true;
        return this;
    }
    // The 11 marking bytes and a terminator, written as 8 + 4 bytes so that
    // a caller reading the text in words finds each word in one store.
    static void getMarking(const uint8_t *record, char out[12])
    {
        uint64_t head;
        uint32_t tail;
        memcpy(&head, record + kMarking, 8);
        memcpy(&tail, record + kMarking + 7, 4);
        tail >>= 8; // bytes 8-10 of the text, then the terminator
        memcpy(out, &head, 8);
        memcpy(out + 8, &tail, 4);
    }
};

#endif
