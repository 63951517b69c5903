// The datum map: entries by datum id and the answers it lays out.
#include "dis.h"
#include "distest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Ends the fixed and variable id lists given to initDataSection below; each list stops at it.
const DtDatumParam kEnd = static_cast<DtDatumParam>(0);

// Counts its own deletions and the calls it gets.
struct Probe : DtDatumMapEntry {
    // A probe made without a counter counts nothing when deleted. Tests that share one int among
    // several probes read from it how many entries the map destroyed.
    explicit Probe(int *deleted = nullptr) : deleted(deleted) {}
    ~Probe() override
    {
        if (deleted)
            ++*deleted;
    }
    // Logs each call as isVar * 100 + index, so 1 is the first fixed datum and 101 the first
    // variable one.
    void setDatum(const DtDataPdu *, int isVar, int index, void *) override
    {
        sets.push_back(isVar * 100 + index);
    }
    void getDatum(DtDataPdu *pdu, int isVar, int index, void *) override
    {
        gets.push_back(isVar * 100 + index);
        // Writes 2.5 into the slot asked for, so a test can see the value reach the answer PDU.
        pdu->setDatumValFloat32(isVar, index, 2.5f);
    }
    int *deleted;
    std::vector<int> sets, gets;
};

// Builds a query whose fixed and variable ids sit at 1-based positions in the order given; an
// empty vector gives no ids of that kind.
DtDataQueryPdu query(std::vector<DtDatumParam> fixed, std::vector<DtDatumParam> var)
{
    DtDataQueryPdu q;
    q.initDatumIds(fixed.size(), var.size());
    for (size_t i = 0; i < fixed.size(); i++)
        q.setFixedDatumId(static_cast<int>(i + 1), fixed[i]);
    for (size_t k = 0; k < var.size(); k++)
        q.setVarDatumId(static_cast<int>(k + 1), var[k]);
    return q;
}

} // namespace

TEST(DatumMap, InstallReplacesAndRemoveReports)
{
    int deleted = 0;
    DtDatumMap map;
    Probe *e1 = new Probe(&deleted), *e2 = new Probe(&deleted);
    map.install(e1, DtDatumMass);
    map.install(e2, DtDatumMass);
    // Installing under an id that is already held deletes the entry it replaces, so only e1 has
    // gone at this point.
    EXPECT_EQ(1, deleted);
    EXPECT_EQ(e2, map.lookup(DtDatumMass, 0));
    distest::Output out;
    // With 1 as the second argument, a missing id is reported by its number. With 0, as in the
    // next call, the same miss passes silently.
    map.remove(DtDatumPsi, 1);
    EXPECT_EQ("Datum id not found: 23\n", out.out());
    out.clear();
    map.remove(DtDatumPsi, 0);
    EXPECT_EQ(nullptr, map.lookup(DtDatumPsi, 0));
    EXPECT_EQ("", out.out());
    // Removing an id that was never held leaves the other entries in place.
    EXPECT_EQ(e2, map.lookup(DtDatumMass, 0));
    // This entry lives as long as map and is not counted. The one in gone is deleted when gone
    // leaves scope, which brings the count to 2.
    map.install(new Probe(&deleted), DtDatumXpos);
    {
        DtDatumMap gone;
        gone.install(new Probe(&deleted), DtDatumXpos);
    }
    EXPECT_EQ(2, deleted);
}

TEST(DatumMap, QueryAnswersHoldOnlyTheHeldIdsInTheirOrder)
{
    DtDatumMap map;
    for (DtDatumParam id : {DtDatumMass, DtDatumXpos, DtDatumMarking, DtDatumAppearance})
        map.install(new Probe, id);
    distest::Output out;
    DtDataPdu answer;
    // Psi is not installed. It is left out of the answer, which keeps the query's order for the
    // rest, and it is reported once.
    map.initDataPdu(query({DtDatumMass, DtDatumPsi, DtDatumXpos}, {}), &answer);
    EXPECT_EQ(2u, answer.numFixedFields());
    EXPECT_EQ(DtDatumMass, answer.fixedDatumId(1));
    EXPECT_EQ(DtDatumXpos, answer.fixedDatumId(2));
    EXPECT_EQ("Datum id not found: 23\n", out.out());

    // Variable answers are sized by type: bytes 128, a double 64, an
    // unsigned 32.
    DtDataPdu var;
    map.initDataPdu(query({}, {DtDatumMarking, DtDatumXpos, DtDatumAppearance}), &var);
    EXPECT_EQ(96u, var.getLength());
    EXPECT_EQ(128, var.datumSizeBits(1, 1));
    EXPECT_EQ(64, var.datumSizeBits(1, 2));
    EXPECT_EQ(32, var.datumSizeBits(1, 3));

    // A shorter query afterwards carries only its own ids.
    DtDataPdu small;
    // This runs after two longer queries and checks that none of their ids are carried over.
    map.initDataPdu(query({DtDatumXpos}, {}), &small);
    EXPECT_EQ(1u, small.numFixedFields());
    EXPECT_EQ(0u, small.numVarFields());

    // More ids than a fixed working list would hold: all are answered.
    DtDatumMap big;
    std::vector<DtDatumParam> ids;
    // 150 held ids, asked for both as fixed and as variable ids.
    for (int i = 0; i < 150; i++) {
        ids.push_back(static_cast<DtDatumParam>(1000 + i));
        big.install(new Probe, ids.back());
    }
    DtDataPdu many;
    big.initDataPdu(query(ids, ids), &many);
    EXPECT_EQ(150u, many.numFixedFields());
    EXPECT_EQ(150u, many.numVarFields());
    EXPECT_EQ(static_cast<DtDatumParam>(1149), many.varDatumId(150));
}

TEST(DatumMap, SetDataReportsEachMissingIdOnceWhereItLooksItUp)
{
    DtDatumMap map;
    Probe *mass = new Probe;
    map.install(mass, DtDatumMass);
    DtSetDataPdu request;
    const DtDatumParam fixed[] = {DtDatumMass, DtDatumPsi, kEnd};
    const DtVarDatumSpec var[] = {{DtDatumMass, 32}, {kEnd, 0}};
    request.initDataSection(fixed, var);
    distest::Output out;
    // setData calls the entry for fixed Mass (logged 1) and variable Mass (logged 101), and
    // reports the missing Psi once.
    map.setData(request, nullptr);
    EXPECT_EQ((std::vector<int>{1, 101}), mass->sets);
    EXPECT_EQ(1, distest::count(out.out(), "Datum id not found: 23\n"));
    DtDataPdu answer;
    // initDataPdu looks the ids up again, so Psi is reported a second time. fillDataPdu only fills
    // what this laid out and reports nothing.
    map.initDataPdu(request, &answer);
    EXPECT_EQ(2, distest::count(out.out(), "Datum id not found: 23\n"));
    EXPECT_EQ(1u, answer.numFixedFields());
    EXPECT_EQ(32, answer.datumSizeBits(1, 1));
    map.fillDataPdu(&answer, nullptr);
    EXPECT_EQ(2, distest::count(out.out(), "Datum id not found"));
    EXPECT_EQ((std::vector<int>{1, 101}), mass->gets);
    // Fixed slot 1 holds the 2.5 that the probe wrote.
    EXPECT_EQ(2.5f, answer.datumValFloat32(0, 1));

    // An entry of plain functions with no set function: reached, nothing
    // happens, and the answer still carries the value the get function
    // writes.
    DtDatumMap fcns;
    // The set function here is null; setData must still pass over the entry.
    fcns.install(new DtDmeGlobalFcns(
                     [](DtDataPdu *pdu, int isVar, int i, void *) {
                         pdu->setDatumValFloat32(isVar, i, 7.0f);
                     },
                     nullptr),
                 DtDatumMass);
    fcns.setData(request, nullptr);
    DtDataPdu reply;
    fcns.initDataPdu(request, &reply);
    fcns.fillDataPdu(&reply, nullptr);
    EXPECT_EQ(7.0f, reply.datumValFloat32(0, 1));
}
