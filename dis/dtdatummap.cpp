/*
 * Dispatches datum ids from Data Query and Set Data PDUs to per-id entries kept in a hash list
 * keyed by the id. install, remove and lookup manage the entries. fillDataPdu and setData walk a
 * PDU's fixed datums and then its variable ones, calling each matching entry's getDatum or
 * setDatum with the caller's user pointer. The initDataPdu overloads build a reply layout from
 * only the requested ids the map holds, end each id list with id 0, and pass both lists to
 * initDataSection. Every walk is bounded by what the record actually holds, not only by its
 * counts.
 */
#include "dtdatummap.h"

#include "dtnotify.h"

#include <vector>

namespace {

DtHashKey keyOf(DtDatumParam id)
{
    // Going through uint32_t first makes the key the id's 32-bit pattern, whatever the enum's
    // signedness.
    return static_cast<DtHashKey>(static_cast<uint32_t>(id));
}

// Datums the record really holds, whatever its counts say.
int heldDatums(const DtDataPdu *pdu, int isVar)
{
    unsigned long claimed = isVar ? pdu->numVarFields() : pdu->numFixedFields();
    int n = 0;
    // Counts up from record 1 and stops at the first missing record or at the claimed count,
    // whichever comes first.
    while (static_cast<unsigned long>(n) < claimed &&
           (isVar ? pdu->nthVarDataRecord(n + 1) : pdu->nthFixedDataRecord(n + 1)))
        n++;
    return n;
}

// Query answers size a variable datum by its value type.
int answerBits(int type)
{
    switch (type) {
    case DtDatumTypeFloat64:
        return 64;
    case DtDatumTypeFloat32:
    case DtDatumTypeInt32:
    case DtDatumTypeUnsigned32:
        return 32;
    default:
        // Any other type, including unknown ones, gets 128 bits.
        return 128;
    }
}

const DtDatumParam kEnd = static_cast<DtDatumParam>(0);

} // namespace

void DtDmeGlobalFcns::setDatum(const DtDataPdu *pdu, int isVar, int index, void *user)
{
    if (setFcn)
        setFcn(pdu, isVar, index, user);
}

void DtDmeGlobalFcns::getDatum(DtDataPdu *pdu, int isVar, int index, void *user)
{
    if (getFcn)
        getFcn(pdu, isVar, index, user);
}

DtDatumMap::DtDatumMap(unsigned int buckets) : DtHashlist(buckets) {}

DtDatumMap::~DtDatumMap()
{
    for (DtListItem *item = getHead(); item; item = item->next)
        delete static_cast<DtDatumMapEntry *>(item->data);
}

void DtDatumMap::install(DtDatumMapEntry *entry, DtDatumParam id)
{
    // Any entry already under this id is taken out and deleted first, so an id never has two
    // entries; deleting null when there was none does nothing.
    delete static_cast<DtDatumMapEntry *>(DtHashlist::remove(keyOf(id)));
    addAfter(keyOf(id), entry, static_cast<DtHashlistItem *>(getTail()));
}

void DtDatumMap::remove(DtDatumParam id, int warn)
{
    void *entry = DtHashlist::remove(keyOf(id));
    if (!entry && warn)
        DtInfo("Datum id not found: %d\n", static_cast<int>(id));
    delete static_cast<DtDatumMapEntry *>(entry);
}

DtDatumMapEntry *DtDatumMap::lookup(DtDatumParam id, int warn)
{
    auto *entry = static_cast<DtDatumMapEntry *>(find(keyOf(id)));
    if (!entry && warn)
        DtInfo("Datum id not found: %d\n", static_cast<int>(id));
    return entry;
}

void DtDatumMap::fillDataPdu(DtDataPdu *pdu, void *user)
{
    for (int isVar = 0; isVar <= 1; isVar++) {
        int n = heldDatums(pdu, isVar);
        // Fixed datums come first (isVar 0), then variable ones; ids without an entry are reported
        // and skipped, leaving that datum as it was.
        for (int i = 1; i <= n; i++)
            if (DtDatumMapEntry *e = lookup(pdu->datumId(isVar, i), 1))
                e->getDatum(pdu, isVar, i, user);
    }
}

void DtDatumMap::setData(const DtSetDataPdu &pdu, void *user)
{
    for (int isVar = 0; isVar <= 1; isVar++) {
        int n = heldDatums(&pdu, isVar);
        for (int i = 1; i <= n; i++)
            if (DtDatumMapEntry *e = lookup(pdu.datumId(isVar, i), 1))
                e->setDatum(&pdu, isVar, i, user);
    }
}

void DtDatumMap::initDataPdu(const DtSetDataPdu &request, DtDataPdu *answer)
{
    std::vector<DtDatumParam> fixed;
    std::vector<DtVarDatumSpec> var;
    int nF = heldDatums(&request, 0), nV = heldDatums(&request, 1);
    for (int i = 1; i <= nF; i++)
        if (lookup(request.datumId(0, i), 1))
            fixed.push_back(request.datumId(0, i));
    for (int k = 1; k <= nV; k++)
        if (lookup(request.datumId(1, k), 1))
            var.push_back({request.datumId(1, k), request.datumSizeBits(1, k)});
    fixed.push_back(kEnd);
    var.push_back({kEnd, 0});
    answer->initDataSection(fixed.data(), var.data());
}

void DtDatumMap::initDataPdu(const DtDataQueryPdu &query, DtDataPdu *answer)
{
    std::vector<DtDatumParam> fixed;
    std::vector<DtVarDatumSpec> var;
    // Only the ids the record holds, whatever its counts say.
    unsigned long room = query.getLength() > 44 ? (query.getLength() - 44) / 4 : 0;
    unsigned long nF = query.numFixedFields() < room ? query.numFixedFields() : room;
    // nF is at most room, so room - nF cannot wrap; e.g. a 60-byte record gives room 4, and counts
    // of 3 fixed and 5 variable ids become 3 and 1.
    unsigned long nV = query.numVarFields() < room - nF ? query.numVarFields() : room - nF;
    for (unsigned long i = 1; i <= nF; i++) {
        DtDatumParam id = query.fixedDatumId(static_cast<int>(i));
        if (lookup(id, 1))
            fixed.push_back(id);
    }
    for (unsigned long k = 1; k <= nV; k++) {
        DtDatumParam id = query.varDatumId(static_cast<int>(k));
        if (lookup(id, 1))
            var.push_back({id, answerBits(answer->datumTypeFcn(id))});
    }
    // The id-0 terminators end both lists for initDataSection, even when no requested id is held.
    fixed.push_back(kEnd);
    var.push_back({kEnd, 0});
    answer->initDataSection(fixed.data(), var.data());
}
