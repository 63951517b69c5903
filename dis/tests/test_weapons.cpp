// Fire and Detonation PDUs and their burst descriptors.
#include "dis.h"
#include "distest.h"
#include "endian.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

bool zeroFrom(const DtPdu &pdu, unsigned from)
{
    // True when every byte from `from` to the PDU's reported length is zero.
    for (unsigned i = from; i < pdu.getLength(); i++)
        if (pdu.bytes()[i])
            return false;
    return true;
}

// Positions of the labels in the printed text, which must rise.
void expectOrder(const std::string &text, const std::vector<std::string> &labels)
{
    size_t pos = 0;
    for (const std::string &l : labels) {
        size_t at = text.find(l, pos);
        ASSERT_NE(std::string::npos, at) << l << "\n" << text;
        // The next search starts one past this match, so each label must appear after the one
        // before it.
        pos = at + 1;
    }
}

} // namespace

TEST(Fire, EmptyRecordAndFieldWidths)
{
    DtFirePdu pdu;
    // A default Fire PDU is 96 bytes with type byte 2, and everything after its 12-byte header is
    // zero.
    EXPECT_EQ(96u, pdu.getLength());
    EXPECT_EQ(2, pdu.bytes()[2]);
    EXPECT_TRUE(zeroFrom(pdu, 12));
    EXPECT_EQ(1, pdu.burst().munition.DtTypeMatchPattern(DtEntityType()));

    // The descriptor arguments are type, warhead, fuze, quantity and rate, each kept in 16 bits.
    // Warhead -1 reads back as 65535 and quantity 70000 wraps to 70000 − 65536 = 4464. The fuze,
    // 1000, sits at offset 74.
    pdu.setBurst(DtBurstDescriptor(DtEntityType(2, 2, 225, 2, 1, 0, 0), -1, 1000, 70000, 10));
    EXPECT_EQ(65535, pdu.burst().warhead);
    EXPECT_EQ(4464, pdu.burst().quantity);
    EXPECT_EQ(0x03e8, plGetBE16(pdu.bytes() + 74));

    const double v[3] = {0.1, 0.2, 0.3};
    pdu.setVelocity(v);
    pdu.setLocation(v);
    // Velocity is stored as a float, so it reads back as 0.1f widened. Location is stored as a
    // double and comes back exact.
    EXPECT_EQ(static_cast<double>(0.1f), pdu.velocity()[0]);
    EXPECT_EQ(0.1, pdu.location()[0]);
    pdu.setRange(1234.5);
    EXPECT_EQ(1234.5, pdu.range());

    // attackerId returns a reference into the PDU itself. The same address then shows the value
    // set afterwards.
    const DtEntityIdentifier &a = pdu.attackerId();
    pdu.setAttackerId(DtEntityIdentifier(4, 5, 6));
    EXPECT_EQ(&a, &pdu.attackerId());
    EXPECT_EQ(6, a.entity());
}

TEST(Fire, ConstructorFillsTheRecordAndPrintKeepsItsOrder)
{
    const double loc[3] = {1, 2, 3}, vel[3] = {4, 5, 6};
    DtFirePdu pdu(DtEntityIdentifier(1, 1, 1), DtEntityIdentifier(2, 2, 2),
                  DtEntityIdentifier(3, 3, 3), DtEventID(1, 1, 9), loc,
                  DtBurstDescriptor(DtEntityType(2, 2, 225, 2, 1, 0, 0), 1000, 1100, 2, 10), vel,
                  500);
    // Event number at 34, location x as a double at 40, range as a float at 92.
    EXPECT_EQ(9, plGetBE16(pdu.bytes() + 34));
    EXPECT_EQ(1.0, plGetBEDouble(pdu.bytes() + 40));
    EXPECT_EQ(500.0f, plGetBEFloat(pdu.bytes() + 92));
    distest::Output out;
    pdu.printData();
    expectOrder(out.out(), {"From:                1:1:1", "Target:              2:2:2",
                            "Munition:            3:3:3", "Event                1:1:9",
                            "WorldLocation:", "Munition: 2:2:225:2:1:0:0",
                            "Warhead:             WarheadHighExplosive   (1000)",
                            "Fuze:                FuzeContactInstant   (1100)", "Quantity:            2",
                            "Rate:                10", "Velocity:", "Range:               500.000000"});
}

TEST(Detonation, PartsRecordsValuesAndRebuiltPartLists)
{
    DtDetonationPdu empty;
    // An empty Detonation is 104 bytes with result DtDetResOther. Its part list is just the
    // terminator, whose partType is 0.
    EXPECT_EQ(104u, empty.getLength());
    EXPECT_EQ(DtDetResOther, empty.result());
    EXPECT_EQ(0, empty.artPartSpecs()[0].partType);

    // Each spec is {partType, attachedTo, params}, and a partType of 0 ends the list. Three
    // parameters in all give three 16-byte records, so the length is 104 + 48 = 152.
    const DtArtPartSpec parts[] = {{4096, 0, {11, 13}}, {4128, 4096, {11}}, {0, 0, {}}};
    const double z[3] = {0, 0, 0};
    DtDetonationPdu pdu(DtEntityIdentifier(), DtEntityIdentifier(), DtEntityIdentifier(),
                        DtEventID(), z, z, DtBurstDescriptor(), z, DtDetResNone, parts);
    EXPECT_EQ(3, pdu.numArtParams());
    EXPECT_EQ(152u, pdu.getLength());
    EXPECT_EQ(6, pdu.bytes()[100]);
    // Each record's word at +4 is partType + param: 4096+11 = 4107, 4096+13 = 4109 and 4128+11 =
    // 4139. The 16-bit field at +2 reads 1 only on the record of part 4128, which is attached to
    // 4096.
    const uint32_t words[3] = {4107, 4109, 4139};
    const uint16_t attached[3] = {0, 0, 1};
    for (int i = 0; i < 3; i++) {
        const uint8_t *r = pdu.bytes() + 104 + 16 * i;
        EXPECT_EQ(0, plGetBE16(r));
        EXPECT_EQ(attached[i], plGetBE16(r + 2));
        EXPECT_EQ(words[i], plGetBE32(r + 4));
    }
    // The spec list is rebuilt from the records. It groups parameters by part and zero-fills each
    // part's unused parameter places.
    const DtArtPartSpec *back = pdu.artPartSpecs();
    EXPECT_EQ(4096, back[0].partType);
    EXPECT_EQ((std::vector<int>{11, 13, 0}), std::vector<int>(back[0].params, back[0].params + 3));
    EXPECT_EQ(4128, back[1].partType);
    EXPECT_EQ(4096, back[1].attachedTo);
    EXPECT_EQ(0, back[2].partType);

    float v = 0;
    EXPECT_EQ(1, pdu.setArtParamVal(4096, 13, 2.5f));
    EXPECT_EQ(1, pdu.getArtParamVal(1, &v));
    EXPECT_EQ(2.5f, v);
    // Pair 4096/13 is record 1, so its value lands at 104 + 16 + 8. The record's first 16 bits
    // stay 0.
    EXPECT_EQ(2.5f, plGetBEFloat(pdu.bytes() + 104 + 16 + 8)) << "the value's place on the wire";
    EXPECT_EQ(0, plGetBE16(pdu.bytes() + 104 + 16)) << "no change counter here";
    v = 0;
    EXPECT_EQ(1, pdu.getArtParamVal(4096, 13, &v));
    EXPECT_EQ(2.5f, v);
    EXPECT_EQ(0, pdu.getArtParamVal(4096, 15, &v));
    pdu.setArtParamVal(pdu.artPartRecord(4128, 11), -1.5f);
    EXPECT_EQ(-1.5f, pdu.getArtParamVal(pdu.artPartRecord(4128, 11)));
    // Index 0 addresses the first record, 4096/11.
    EXPECT_EQ(1, pdu.setArtParamVal(0, 0.25f));
    EXPECT_EQ(1, pdu.getArtParamVal(4096, 11, &v));
    EXPECT_EQ(0.25f, v);
    // An absent pair, an index equal to the count and a negative index are all refused with 0.
    EXPECT_EQ(0, pdu.setArtParamVal(4096, 15, 1.0f));
    EXPECT_EQ(0, pdu.setArtParamVal(3, 1.0f));
    EXPECT_EQ(0, pdu.setArtParamVal(-1, 1.0f));
    // Lookup goes by the summed word, so 4096+13 and 4100+9 both reach record 4109.
    EXPECT_EQ(pdu.artPartRecord(4096, 13), pdu.artPartRecord(4100, 9));

    // Shrinking to two records gives 104 + 32 = 136, and index 2 becomes out of range.
    pdu.setNumArtParams(2);
    EXPECT_EQ(136u, pdu.getLength());
    EXPECT_EQ(0, pdu.getArtParamVal(2, &v));
    pdu.setArtParts(nullptr);
    EXPECT_EQ(104u, pdu.getLength());
    EXPECT_EQ(0, pdu.numArtParams());
}

TEST(Detonation, UnknownResultAndFortyPartTypes)
{
    std::vector<uint8_t> raw(104 + 40 * 16, 0);
    DtDetonationPdu maker(raw.data());
    // `maker` sizes the buffer to hold 40 records and writes the count of 40 into the raw bytes.
    maker.setPlaceCapacity(static_cast<unsigned>(raw.size()));
    maker.setNumArtParams(40);
    raw[100] = 200;
    for (int i = 0; i < 40; i++)
        plPutBE32(raw.data() + 104 + 16 * i + 4, static_cast<uint32_t>(64 * (i + 1) + 1));
    DtDetonationPdu pdu(reinterpret_cast<const DtNetDetonationPdu *>(raw.data()), raw.data());
    EXPECT_EQ(200, pdu.result());
    distest::Output out;
    const DtArtPartSpec *descs = pdu.artPartSpecs();
    int n = 0;
    while (descs[n].partType)
        n++;
    // Only 25 parts come back before the terminator, and one line goes to standard error.
    EXPECT_EQ(25, n);
    EXPECT_EQ(1, distest::lines(out.err()));
    pdu.printData();
    EXPECT_NE(std::string::npos, out.out().find("Result:              UnknownEnum   (200)"));
    EXPECT_NE(std::string::npos, out.out().find("NumArtParams:        40"));
}
