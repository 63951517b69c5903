// The packet factory: classes by kind, in-place wrapping, and the
// refusal of datagrams whose bytes do not hold what they claim.
#include "dis.h"
#include "distest.h"
#include "endian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const DtPdu &pdu)
{
    return std::vector<uint8_t>(pdu.bytes(), pdu.bytes() + pdu.getLength());
}

std::unique_ptr<DtPdu> decode(std::vector<uint8_t> &raw, size_t received)
{
    return std::unique_ptr<DtPdu>(DtPacketToPdu(reinterpret_cast<DtNetPacket *>(raw.data()),
                                                raw.data(), static_cast<unsigned>(received)));
}

struct Fresh {
    Fresh() { DtResetPacketRefusals(); }
};

} // namespace

TEST(Factory, EachKindGetsItsClass)
{
    struct Case {
        std::shared_ptr<DtPdu> pdu;
        int kind;
    } cases[] = {
        {std::make_shared<DtEntityStatePdu>(), 1}, {std::make_shared<DtFirePdu>(), 2},
        {std::make_shared<DtDetonationPdu>(), 3},  {std::make_shared<DtCollisionPdu>(), 4},
        {std::make_shared<DtCreateEntityPdu>(), 11}, {std::make_shared<DtRemoveEntityPdu>(), 12},
        {std::make_shared<DtStartResumePdu>(), 13}, {std::make_shared<DtStopFreezePdu>(), 14},
        {std::make_shared<DtAcknowledgePdu>(), 15}, {std::make_shared<DtDataQueryPdu>(), 18},
        {std::make_shared<DtSetDataPdu>(), 19},     {std::make_shared<DtDataPdu>(), 20},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> raw = bytesOf(*c.pdu);
        std::unique_ptr<DtPdu> got = decode(raw, raw.size());
        ASSERT_TRUE(got) << c.kind;
        EXPECT_EQ(c.kind, got->pduKind());
        EXPECT_EQ(raw.data(), got->bytes()) << "wrapped in place";
        distest::Output out;
        c.pdu->print();
        std::string want = out.out();
        out.clear();
        got->print();
        EXPECT_EQ(want, out.out()) << c.kind;
    }
}

TEST(Factory, UnlistedKindsBecomeUnknownPdusThatKeepTheirKind)
{
    for (int kind : {0, 5, 27, 202, 255}) {
        std::vector<uint8_t> raw(20, 0);
        raw[0] = 3;
        raw[2] = static_cast<uint8_t>(kind);
        plPutBE16(raw.data() + 8, 20);
        plPutBE32(raw.data() + 12, 0xdeadbeef);
        std::unique_ptr<DtPdu> pdu = decode(raw, raw.size());
        ASSERT_TRUE(pdu);
        EXPECT_EQ(0, pdu->pduKind());
        EXPECT_EQ(kind, pdu->bytes()[2]);
        distest::Output out;
        pdu->print();
        EXPECT_EQ(8, distest::lines(out.out()));
        EXPECT_NE(std::string::npos, out.out().find("000c\tdeadbeef\n0010\t00000000\n"));
    }
}

TEST(Factory, RefusesWhatDoesNotFitWithOneWarning)
{
    Fresh fresh;
    std::vector<uint8_t> es = bytesOf(DtEntityStatePdu());
    std::vector<uint8_t> det = bytesOf(DtDetonationPdu());
    DtDataPdu data;
    const DtDatumParam none[] = {static_cast<DtDatumParam>(0)};
    const DtVarDatumSpec var[] = {{DtDatumMarking, 64}, {static_cast<DtDatumParam>(0), 0}};
    data.initDataSection(none, var);
    std::vector<uint8_t> dat = bytesOf(data);
    DtDataQueryPdu query;
    query.initDatumIds(1, 1);
    std::vector<uint8_t> dq = bytesOf(query);

    struct Case {
        const char *name;
        std::vector<uint8_t> raw;
        size_t received;
        DtRefusal cause;
        const char *text;
    } cases[] = {
        {"short", {3, 0, 1, 0, 0, 0, 0, 0, 0, 144, 0}, 11, DtRefusedShort,
         "DtPacketToPdu: datagram of 11 bytes refused: fewer than the 12 bytes of a header\n"},
        {"long", std::vector<uint8_t>(2001, 0), 2001, DtRefusedLong,
         "DtPacketToPdu: OtherPduKind (0) of 2001 bytes refused: more than the 2000-byte "
         "datagram limit\n"},
        {"version", [&] { auto r = es; r[0] = 4; return r; }(), 144, DtRefusedVersion,
         "DtPacketToPdu: version mis-match: 4 when expecting 3\n"},
        {"length below header", [&] { auto r = es; plPutBE16(r.data() + 8, 11); return r; }(), 144,
         DtRefusedHeaderLength,
         "DtPacketToPdu: EntityStatePduKind (1) of 144 bytes refused: header length 11 is below 12\n"},
        {"length past received", es, 100, DtRefusedHeaderLength,
         "DtPacketToPdu: EntityStatePduKind (1) of 100 bytes refused: header length 144 is more "
         "than was received\n"},
        {"short record", [&] { auto r = es; r.resize(100); plPutBE16(r.data() + 8, 100); return r; }(),
         100, DtRefusedRecord,
         "DtPacketToPdu: EntityStatePduKind (1) of 100 bytes refused: shorter than the 144-byte "
         "record\n"},
        {"parameters past end", [&] { auto r = es; r[19] = 2; return r; }(), 144, DtRefusedRecord,
         "DtPacketToPdu: EntityStatePduKind (1) of 144 bytes refused: 2 parameter records need 176 "
         "bytes\n"},
        {"detonation records", [&] { auto r = det; r[101] = 1; return r; }(), 104, DtRefusedRecord,
         "DtPacketToPdu: DetonationPduKind (3) of 104 bytes refused: 1 parameter records need 120 "
         "bytes\n"},
        {"variable datum", [&] { auto r = dat; plPutBE32(r.data() + 44, 65); return r; }(), dat.size(),
         DtRefusedRecord,
         "DtPacketToPdu: DataPduKind (20) of 56 bytes refused: variable datum 1 runs past the end\n"},
        {"many variable datums", [&] { auto r = dat; plPutBE32(r.data() + 36, 0xffffffffu); return r; }(),
         dat.size(), DtRefusedRecord,
         "DtPacketToPdu: DataPduKind (20) of 56 bytes refused: variable datum 2 starts past the end\n"},
        {"query ids", [&] { auto r = dq; plPutBE32(r.data() + 40, 0xffffffffu); return r; }(), dq.size(),
         DtRefusedRecord,
         "DtPacketToPdu: DataQueryPduKind (18) of 52 bytes refused: 4294967296 datum ids need "
         "17179869228 bytes\n"},
        {"fire", std::vector<uint8_t>{3, 0, 2, 0, 0, 0, 0, 0, 0, 12, 0, 0}, 12, DtRefusedRecord,
         "DtPacketToPdu: FirePduKind (2) of 12 bytes refused: shorter than the 96-byte record\n"},
    };
    for (Case &c : cases) {
        DtResetPacketRefusals();
        distest::Output out;
        EXPECT_EQ(nullptr, decode(c.raw, c.received)) << c.name;
        EXPECT_EQ(c.text, out.err()) << c.name;
        EXPECT_EQ(1u, DtPacketRefusals(c.cause)) << c.name;
        EXPECT_EQ(1u, DtPacketRefusals()) << c.name;
    }
    EXPECT_EQ(nullptr, DtPacketToPdu(nullptr, nullptr, 100));
}

TEST(Factory, RepeatedRefusalsAreThinned)
{
    Fresh fresh;
    std::vector<uint8_t> raw = bytesOf(DtFirePdu());
    raw[0] = 5;
    distest::Output out;
    for (int i = 0; i < 250; i++)
        decode(raw, raw.size());
    EXPECT_EQ("DtPacketToPdu: version mis-match: 5 when expecting 3\n"
              "DtPacketToPdu: version mis-match: 5 when expecting 3 (100 refused so far)\n"
              "DtPacketToPdu: version mis-match: 5 when expecting 3 (200 refused so far)\n",
              out.err());
    EXPECT_EQ(250u, DtPacketRefusals(DtRefusedVersion));
}

TEST(Factory, BytesAfterTheHeaderLengthAreIgnoredAndNeverOverwritten)
{
    std::vector<uint8_t> raw = bytesOf(DtEntityStatePdu());
    raw.resize(200, 0x77);
    std::unique_ptr<DtPdu> pdu = decode(raw, raw.size());
    ASSERT_TRUE(pdu);
    EXPECT_EQ(144u, pdu->getLength());
    auto *es = static_cast<DtEntityStatePdu *>(pdu.get());
    // Growing within what was received stays in the receive buffer.
    es->setNumArtPlusAttachedParams(3);
    EXPECT_EQ(raw.data(), es->bytes());
    // Growing past it moves the record out, leaving the buffer's tail alone.
    raw.push_back(0x55);
    es->setNumArtPlusAttachedParams(4);
    EXPECT_NE(raw.data(), es->bytes());
    EXPECT_EQ(0x55, raw.back());
    EXPECT_EQ(208u, es->getLength());
}

TEST(Factory, RawPacketDumpsPrintTheBodyOnly)
{
    DtFirePdu fire;
    fire.setAttackerId(DtEntityIdentifier(1, 2, 3));
    std::vector<uint8_t> raw = bytesOf(fire);
    distest::Output out;
    DtDumpFirePdu(reinterpret_cast<DtNetPacket *>(raw.data()));
    EXPECT_EQ(0u, out.out().find("From:                1:2:3"));
    EXPECT_EQ(std::string::npos, out.out().find("PduKind:"));
    std::vector<uint8_t> shortEs = bytesOf(DtEntityStatePdu());
    plPutBE16(shortEs.data() + 8, 100);
    out.clear();
    DtDumpEntityStatePdu(reinterpret_cast<DtNetPacket *>(shortEs.data()));
    EXPECT_EQ("", out.out());
    EXPECT_EQ(1, distest::lines(out.err()));
}

TEST(Factory, DecodesIntoAKeptPduOfTheDatagramsClass)
{
    Fresh fresh;
    const double where[3] = {1, 2, 3};
    DtEntityStatePdu es = distest::entityState(DtEntityIdentifier(1, 2, 3), where);
    std::vector<uint8_t> esRaw = bytesOf(es), fireRaw = bytesOf(DtFirePdu());
    std::vector<uint8_t> setDataRaw = bytesOf(DtSetDataPdu()), otherRaw(20, 0);
    otherRaw[0] = 3;
    otherRaw[2] = 202;
    plPutBE16(otherRaw.data() + 8, 20);
    auto packet = [](std::vector<uint8_t> &raw) {
        return reinterpret_cast<DtNetPacket *>(raw.data());
    };

    // The class it needs: taken in place, nothing made.
    DtEntityStatePdu kept;
    EXPECT_EQ(&kept, DtPacketToPdu(packet(esRaw), esRaw.data(), esRaw.size(), &kept));
    EXPECT_EQ(esRaw.data(), kept.bytes());
    EXPECT_EQ(2.0, kept.location()[1]);
    EXPECT_EQ(3, kept.id().entity());
    // Copied into its own buffer when no place is given.
    EXPECT_EQ(&kept, DtPacketToPdu(packet(esRaw), nullptr, esRaw.size(), &kept));
    EXPECT_TRUE(kept.usesOwnBuffer());
    EXPECT_EQ(esRaw, bytesOf(kept));

    // Another class: a new PDU of the class the kind gets, `into` left as
    // it was.
    std::unique_ptr<DtPdu> fire(DtPacketToPdu(packet(fireRaw), fireRaw.data(), fireRaw.size(), &kept));
    ASSERT_TRUE(fire);
    EXPECT_NE(&kept, fire.get());
    EXPECT_EQ(DtFirePduKind, fire->pduKind());
    EXPECT_EQ(esRaw, bytesOf(kept));
    // Exactly the class: a Data PDU does not take a Set Data record.
    DtDataPdu data;
    std::unique_ptr<DtPdu> setData(
        DtPacketToPdu(packet(setDataRaw), setDataRaw.data(), setDataRaw.size(), &data));
    ASSERT_TRUE(setData);
    EXPECT_NE(&data, setData.get());
    EXPECT_EQ(DtSetDataPduKind, setData->pduKind());
    DtSetDataPdu keptSetData;
    EXPECT_EQ(&keptSetData,
              DtPacketToPdu(packet(setDataRaw), setDataRaw.data(), setDataRaw.size(), &keptSetData));
    DtUnknownPdu unknown;
    EXPECT_EQ(&unknown, DtPacketToPdu(packet(otherRaw), otherRaw.data(), otherRaw.size(), &unknown));
    EXPECT_EQ(202, unknown.bytes()[2]);

    // A refused datagram leaves the kept PDU alone.
    std::vector<uint8_t> shortRaw(esRaw.begin(), esRaw.begin() + 100);
    distest::Output out;
    EXPECT_EQ(nullptr, DtPacketToPdu(packet(shortRaw), shortRaw.data(), shortRaw.size(), &kept));
    EXPECT_EQ(esRaw, bytesOf(kept));
}

TEST(Factory, EntityStateWithNonFiniteStateIsRefusedUnderItsOwnCount)
{
    Fresh fresh;
    const DtArtPartSpec parts[] = {{4096, 0, {11}}, {0, 0, {}}};
    // An attached store's value field holds its entity type, which may
    // read as a NaN: it is no number and is not looked at.
    const DtAttachedPartSpec stores[] = {{DtEntityType(255, 255, 65535, 255, 255, 255, 255), 1},
                                         {DtEntityType(), 0}};
    DtEntityStatePdu es(DtEntityIdentifier(1, 2, 3), DtEntityType(1, 2, 225, 1, 3, 4, 0),
                        DtEntityType(), DtDrDrmFpw, 1, parts, stores);
    const std::vector<uint8_t> good = bytesOf(es);
    std::vector<uint8_t> raw = good;
    ASSERT_TRUE(decode(raw, raw.size()));

    const double nan = std::nan(""), inf = HUGE_VAL;
    struct Case {
        int offset;
        bool isDouble;
        double value;
        const char *why;
    } cases[] = {
        {48, true, nan, "non-finite location"},
        {64, true, -inf, "non-finite location"},
        {36, false, inf, "non-finite velocity"},
        {44, false, nan, "non-finite velocity"},
        {76, false, -inf, "non-finite orientation"},
        {104, false, nan, "non-finite acceleration"},
        {124, false, inf, "non-finite angular velocity"},
        {144 + 8, false, nan, "non-finite articulated part value"},
    };
    unsigned long refused = 0;
    for (const Case &c : cases) {
        raw = good;
        if (c.isDouble)
            plPutBEDouble(raw.data() + c.offset, c.value);
        else
            plPutBEFloat(raw.data() + c.offset, static_cast<float>(c.value));
        distest::Output out;
        EXPECT_EQ(nullptr, decode(raw, raw.size())) << c.why;
        EXPECT_EQ(++refused, DtPacketRefusals(DtRefusedNonFinite)) << c.why;
        if (refused == 1) {
            EXPECT_EQ("DtPacketToPdu: EntityStatePduKind (1) of 176 bytes refused: " +
                          std::string(c.why) + "\n",
                      out.err());
        }
    }
    EXPECT_EQ(refused, DtPacketRefusals());

    // Through a connection the table never hears of such a state.
    distest::FakeClock clock;
    distest::MemSocket sock;
    DtExerciseConn conn(&sock, 0, 9, 9);
    DtRva table(&conn, 0);
    raw = good;
    sock.push(raw);
    plPutBEDouble(raw.data() + 48, nan);
    sock.push(raw);
    distest::Output out;
    EXPECT_EQ(2, conn.drainInput(-1.0, 100));
    ASSERT_NE(nullptr, table.first());
    EXPECT_EQ(0.0, table.first()->lastPdu.location()[0]);
}
