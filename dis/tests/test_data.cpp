// Data, Set Data and Data Query PDUs.
#include "dis.h"
#include "distest.h"
#include "endian.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Two fixed datums (mass, force) and two variable ones (x position, 64
// bits; marking, 96 bits): 96 bytes.
void layOut(DtDataPdu &pdu)
{
    // The list of fixed ids ends at id 0; each fixed record is 8 bytes, an id word and a 32-bit
    // value.
    const DtDatumParam fixed[] = {DtDatumMass, DtDatumForceId, static_cast<DtDatumParam>(0)};
    // Variable specs end at {0, 0}; each record is an id, a length in bits, then the value padded
    // to 8 bytes, so 96 bits take 12 bytes plus 4 of padding.
    const DtVarDatumSpec var[] = {{DtDatumXpos, 64}, {DtDatumMarking, 96}, {static_cast<DtDatumParam>(0), 0}};
    pdu.initDataSection(fixed, var);
}

} // namespace

TEST(Data, LayoutOfFixedAndVariableDatums)
{
    DtDataPdu pdu;
    // Header plus the two record-count words at 32 and 36, with no records yet.
    EXPECT_EQ(40u, pdu.getLength());
    EXPECT_EQ(20, pdu.bytes()[2]);
    int isVar, index, err = 0;
    pdu.getIndex(DtDatumMass, &isVar, &index, &err);
    // Code 2: the id is not in the PDU, here because there is no data section at all.
    EXPECT_EQ(2, err);

    layOut(pdu);
    EXPECT_EQ(96u, pdu.getLength());
    const uint8_t *b = pdu.bytes();
    // Fixed records start at 40 (mass id 1, value at 44; force id 2 at 48), variable ones at 56 (x
    // position id 15, 64 bits) and 72 (marking id 33, 96 bits, value at 80).
    EXPECT_EQ(2u, plGetBE32(b + 32));
    EXPECT_EQ(2u, plGetBE32(b + 36));
    EXPECT_EQ(1u, plGetBE32(b + 40));
    EXPECT_EQ(2u, plGetBE32(b + 48));
    EXPECT_EQ(15u, plGetBE32(b + 56));
    EXPECT_EQ(64u, plGetBE32(b + 60));
    EXPECT_EQ(33u, plGetBE32(b + 72));
    EXPECT_EQ(96u, plGetBE32(b + 76));
    EXPECT_EQ(b + 72, pdu.nthVarDataRecord(2));
    EXPECT_EQ(nullptr, pdu.nthFixedDataRecord(0));
    EXPECT_EQ(nullptr, pdu.nthFixedDataRecord(-1));
    EXPECT_EQ(nullptr, pdu.nthVarDataRecord(3));
    // Sizes are asked by kind and 1-based index: variable record 2 holds 96 bits, which is 12
    // bytes.
    EXPECT_EQ(12, pdu.datumSizeBytes(1, 2));
}

TEST(Data, TypedAccessorsReportMisuseByErrorCode)
{
    DtDataPdu pdu;
    layOut(pdu);
    int e = -1;
    pdu.setDatumValFloat64(DtDatumXpos, 1.5, &e);
    EXPECT_EQ(0, e);
    EXPECT_EQ(1.5, pdu.datumValFloat64(DtDatumXpos, &e));
    // Each case pairs a setter's return code with the code expected: 1 for a value of the wrong
    // size, 3 for an index past the records, 2 for an unknown id.
    struct Case {
        int code;
        int want;
    } cases[] = {
        {pdu.setDatumValFloat32(1, 1, 2.0f, &e), 1},
        {pdu.setDatumValFloat64(0, 1, 2.0, &e), 1},
        {pdu.setDatumValInt32(0, 3, 5, &e), 3},
        {pdu.setDatumValInt32(DtDatumPsi, 5, &e), 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, c.code);
    EXPECT_EQ(1.5, pdu.datumValFloat64(1, 1));
    // An out-of-range read gives 0 and code 1, unlike the 3 the setter returns.
    EXPECT_EQ(0, pdu.datumValInt32(0, 3, &e));
    EXPECT_EQ(1, e);
    pdu.setDatumValInt32(0, 1, -7, &e);
    EXPECT_EQ(-7, pdu.datumValInt32(0, 1, &e));
    EXPECT_EQ(0, e);
    // The -7 just written to fixed record 1 is the mass datum, read back as 0xfffffff9.
    EXPECT_EQ(0xfffffff9ul, pdu.datumValUnsigned32(DtDatumMass, &e));

    pdu.setDatumValByteArray(1, 2, "twelve bytes", &e);
    EXPECT_EQ(0, memcmp("twelve bytes", pdu.bytes() + 80, 12));
    // The 12 bytes fill the value without a terminator, so the first padding byte stays 0.
    EXPECT_EQ(0, pdu.bytes()[92]);
    pdu.setDatumValByteArray(0, 1, "ABCDEFG", &e);
    // A byte array is cut to the 4 bytes of a fixed value.
    EXPECT_EQ(0, memcmp("ABCD", pdu.bytes() + 44, 4));
    EXPECT_EQ(2u, plGetBE32(pdu.bytes() + 48)); // the next record is untouched

    // A fixed record wins over a variable one with the same id.
    const DtDatumParam fixed[] = {DtDatumXpos, static_cast<DtDatumParam>(0)};
    const DtVarDatumSpec var[] = {{DtDatumXpos, 64}, {DtDatumMarking, 0}, {static_cast<DtDatumParam>(0), 0}};
    pdu.initDataSection(fixed, var);
    // Header 40, one fixed record 8, x position 8 + 8, and a zero-length marking of 8.
    EXPECT_EQ(40u + 8 + 16 + 8, pdu.getLength());
    pdu.setDatumValFloat64(DtDatumXpos, 3.0, &e);
    // The id resolves to the 32-bit fixed record, so a 64-bit value is refused with code 1.
    EXPECT_EQ(1, e);
    // The zero-length marking's value would start at 72, where the PDU ends.
    EXPECT_EQ(pdu.bytes() + 72 + 8, pdu.datumValPtr(1, 2) + 8);
}

TEST(Data, DatumTypesAndPrint)
{
    struct Case {
        int id, type;
    } cases[] = {{128, 3}, {129, 3}, {15, 2}, {33, 5}, {0, 0}, {49, 0}, {31, 4}, {1, 1}, {500, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(c.type, DtDfltDatumType(static_cast<DtDatumParam>(c.id))) << c.id;

    DtSetDataPdu pdu;
    EXPECT_EQ(19, pdu.bytes()[2]);
    EXPECT_EQ(DtSetDataPduKind, pdu.pduKind());
    const DtDatumParam fixed[] = {DtDatumXpos, DtDatumMarking, static_cast<DtDatumParam>(0)};
    const DtVarDatumSpec var[] = {{DtDatumMarking, 32}, {static_cast<DtDatumParam>(60), 16}, {static_cast<DtDatumParam>(0), 0}};
    pdu.initDataSection(fixed, var);
    pdu.setDatumValFloat32(0, 1, 2.5f);
    pdu.setDatumValByteArray(0, 2, "ABCD");
    pdu.setDatumValByteArray(1, 1, "WXYZ");
    pdu.setDatumValByteArray(1, 2, "\x01\x02");
    distest::Output out;
    pdu.printData();
    // Names are padded to a 21-character column.
    EXPECT_NE(std::string::npos, out.out().find("FixedData:           \nDatumXpos            2.500000\n"
                                                "DatumMarking         ABCD\nVarData:"));
    // Id 60 has no name and is printed as UnknownEnum, with its bytes dumped in hex.
    EXPECT_NE(std::string::npos, out.out().find("DatumMarking         WXYZ\nUnknownEnum          \n0x"));
    EXPECT_NE(std::string::npos, out.out().find(": 01 02 \n"));
}

TEST(DataQuery, IdsIntervalAndPrint)
{
    DtDataQueryPdu pdu;
    // Header 32, the time interval at 32, and two count words.
    EXPECT_EQ(44u, pdu.getLength());
    EXPECT_EQ(18, pdu.bytes()[2]);
    EXPECT_EQ(0.0, pdu.timeInterval());
    pdu.initDatumIds(2, 1);
    EXPECT_EQ(1, pdu.setFixedDatumId(1, DtDatumXpos));
    EXPECT_EQ(1, pdu.setFixedDatumId(2, DtDatumYpos));
    EXPECT_EQ(1, pdu.setVarDatumId(1, DtDatumMarking));
    // Setters are 1-based and return 0 past the count given to initDatumIds.
    EXPECT_EQ(0, pdu.setVarDatumId(2, DtDatumMarking));
    EXPECT_EQ(0, pdu.setFixedDatumId(0, DtDatumMarking));
    EXPECT_EQ(56u, pdu.getLength());
    EXPECT_EQ(15u, plGetBE32(pdu.bytes() + 44));
    EXPECT_EQ(16u, plGetBE32(pdu.bytes() + 48));
    EXPECT_EQ(33u, plGetBE32(pdu.bytes() + 52));
    EXPECT_EQ(DtDatumMarking, pdu.varDatumId(1));
    EXPECT_EQ(0, pdu.varDatumId(2));

    pdu.setTimeInterval(900.0);
    // 900 s is a quarter of an hour; the stored word is 0x40000000.
    EXPECT_EQ(0x40000000u, plGetBE32(pdu.bytes() + 32));
    EXPECT_EQ(900.0, pdu.timeInterval());
    pdu.setTimeInterval(5.0);
    // One unit is 3600 / 2^31 s, so 5 s comes back within a unit.
    EXPECT_NEAR(5.0, pdu.timeInterval(), 3600.0 / 2147483648.0);
    pdu.setTimeInterval(3700.0);
    // Intervals wrap at an hour: 3700 s reads back as 100 s.
    EXPECT_NEAR(100.0, pdu.timeInterval(), 1e-5);

    distest::Output out;
    pdu.printData();
    EXPECT_NE(std::string::npos, out.out().find("VarDatumIds:         \n1                    DatumMarking   (33)\n"));

    out.clear();
    // Too many ids are refused with one error line, and the PDU keeps its 56 bytes.
    pdu.initDatumIds(20000, 20000);
    EXPECT_EQ(56u, pdu.getLength());
    EXPECT_EQ(1, distest::lines(out.err()));
}
