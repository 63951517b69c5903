// A table through which a local entity answers Data Query and Set Data
// PDUs: one entry per datum id that writes the entity's current value into
// a Data PDU and takes a new one from a Set Data PDU.
#ifndef DT_DATUMMAP_H
#define DT_DATUMMAP_H

#include "dtdata.h"
#include "dtdataquery.h"
#include "dthashlist.h"

class DtDatumMapEntry {
public:
    virtual ~DtDatumMapEntry() = default;
    // Apply datum `index` (1-based; fixed records when isVar is 0) of a Set
    // Data PDU to the entity `user` stands for.
    virtual void setDatum(const DtDataPdu *pdu, int isVar, int index, void *user) = 0;
    // Write the entity's current value into datum `index` of a Data PDU.
    virtual void getDatum(DtDataPdu *pdu, int isVar, int index, void *user) = 0;
};

typedef void (*DtDatumGetFcn)(DtDataPdu *pdu, int isVar, int index, void *user);
typedef void (*DtDatumSetFcn)(const DtDataPdu *pdu, int isVar, int index, void *user);

// An entry made of two plain functions; a null one does nothing.
class DtDmeGlobalFcns : public DtDatumMapEntry {
public:
    DtDmeGlobalFcns(DtDatumGetFcn get, DtDatumSetFcn set) : getFcn(get), setFcn(set) {}
    void setDatum(const DtDataPdu *pdu, int isVar, int index, void *user) override;
    void getDatum(DtDataPdu *pdu, int isVar, int index, void *user) override;

    DtDatumGetFcn getFcn;
    DtDatumSetFcn setFcn;
};

// Owns its entries: replacing or removing one deletes it, and so does
// deleting the map.
class DtDatumMap : public DtHashlist {
public:
    explicit DtDatumMap(unsigned int buckets = 64);
    ~DtDatumMap() override;

    void install(DtDatumMapEntry *entry, DtDatumParam id);
    void remove(DtDatumParam id, int warn);
    DtDatumMapEntry *lookup(DtDatumParam id, int warn);

    void fillDataPdu(DtDataPdu *pdu, void *user);
    void setData(const DtSetDataPdu &pdu, void *user);
    // Lay out `answer` for the ids of the request that the map holds, in
    // the request's order, however many there are.
    void initDataPdu(const DtSetDataPdu &request, DtDataPdu *answer);
    void initDataPdu(const DtDataQueryPdu &query, DtDataPdu *answer);

private:
    using DtHashlist::lookup;
    using DtHashlist::remove;
};

#endif
