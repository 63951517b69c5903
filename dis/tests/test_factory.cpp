// The packet factory: classes by kind, in-place wrapping, and the
// refusal of datagrams whose bytes do not hold what they claim.
#include "dis.h"
#include "distest.h"
#include "endian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_factory {

namespace {

// Copies exactly `getLength()` bytes, the length the record holds.
std::vector<uint8_t> bytesOf(const DtPdu &pdu)
{
    return std::vector<uint8_t>(pdu.bytes(), pdu.bytes() + pdu.getLength());
}

// Packet and buffer are the same storage, so the PDU wraps `raw` in place. `received` may be less
// than `raw.size()` to act out a short datagram. A refusal gives an empty pointer.
std::unique_ptr<DtPdu> decode(std::vector<uint8_t> &raw, size_t received)
{
    return std::unique_ptr<DtPdu>(DtPacketToPdu(reinterpret_cast<DtNetPacket *>(raw.data()),
                                                raw.data(), static_cast<unsigned>(received)));
}

// Zeroes the process-wide refusal counters when a test starts.
struct Fresh {
    Fresh() { DtResetPacketRefusals(); }
};

// Every conversion of a received Entity State this processor can run: the
// byte shuffle where it has one, and field by field.
std::vector<bool> conversions()
{
    // Where the processor has a byte shuffle, both conversions are exercised.
    if (DtWireByteShuffle)
        return {true, false};
    return {false};
}

struct Conversion {
    // `saved` is a default member initializer, so it captures the old flag before the constructor
    // body overwrites it. The destructor puts it back when the scope ends.
    explicit Conversion(bool shuffle) { DtWireByteShuffle = shuffle; }
    ~Conversion() { DtWireByteShuffle = saved; }
    const bool saved = DtWireByteShuffle;
};

// One record's worth of state, and what the getters must answer for it.
struct Sample {
    DtEntityIdentifier id;
    DtEntityType type, guise;
    double location[3], velocity[3], angles[3], acceleration[3], angular[3];
    const char *marking, *markingRead;
    // `markingRead` is what the getter must answer, not what was set. For example,
    // "ABCDEFGHIJKLMNO" reads back as "ABCDEFGHIJK".
    float parts[3];
};

DtEntityStatePdu record(const Sample &s)
{
    // Three articulated values across two parts, plus one attached store, make four parameter
    // records. Index 3 is the store's record.
    const DtArtPartSpec parts[] = {{4096, 0, {11, 12}}, {4128, 4096, {11}}, {0, 0, {}}};
    const DtAttachedPartSpec store[] = {{DtEntityType(2, 1, 225, 2, 1, 0, 0), 2},
                                        {DtEntityType(), 0}};
    DtEntityStatePdu pdu(s.id, s.type, s.guise, DtDrDrmRvw, 2, parts, store);
    pdu.setLocation(s.location);
    pdu.setVelocity(s.velocity);
    DtTaitBryan o;
    o.psi = s.angles[0];
    o.theta = s.angles[1];
    o.phi = s.angles[2];
    pdu.setOrientation(o);
    pdu.setAcceleration(s.acceleration);
    pdu.setRotationalVelocity(s.angular);
    pdu.setMarkingText(s.marking, 1);
    for (int i = 0; i < 3; i++)
        pdu.setArtParamVal(i, s.parts[i], -1);
    return pdu;
}

// Floats on the wire: what comes back is the value rounded to a float.
double asFloat(double v)
{
    // Velocity, orientation, acceleration and angular velocity travel as 32-bit floats. 0.1, for
    // example, comes back as 0.100000001490116, so it is compared against the float-rounded value.
    // Location is a double and is compared exactly.
    return static_cast<float>(v);
}

void expectFields(const DtEntityStatePdu &pdu, const Sample &s, const std::string &what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(s.id.site(), pdu.id().site());
    EXPECT_EQ(s.id.host(), pdu.id().host());
    EXPECT_EQ(s.id.entity(), pdu.id().entity());
    for (const auto &t : {std::make_pair(&s.type, &pdu.entityType()),
                          std::make_pair(&s.guise, &pdu.guise())}) {
        EXPECT_EQ(t.first->kind, t.second->kind);
        EXPECT_EQ(t.first->domain, t.second->domain);
        EXPECT_EQ(t.first->country, t.second->country);
        EXPECT_EQ(t.first->category, t.second->category);
        EXPECT_EQ(t.first->subcategory, t.second->subcategory);
        EXPECT_EQ(t.first->specific, t.second->specific);
        EXPECT_EQ(t.first->extra, t.second->extra);
    }
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(s.location[i], pdu.location()[i]) << i;
        EXPECT_EQ(asFloat(s.velocity[i]), pdu.velocity()[i]) << i;
        EXPECT_EQ(asFloat(s.acceleration[i]), pdu.acceleration()[i]) << i;
        EXPECT_EQ(asFloat(s.angular[i]), pdu.rotationalVelocity()[i]) << i;
        float v = 0;
        EXPECT_EQ(1, pdu.getArtParamVal(i, &v));
        EXPECT_EQ(s.parts[i], v) << i;
    }
    EXPECT_EQ(asFloat(s.angles[0]), pdu.orientation().psi);
    EXPECT_EQ(asFloat(s.angles[1]), pdu.orientation().theta);
    EXPECT_EQ(asFloat(s.angles[2]), pdu.orientation().phi);
    EXPECT_STREQ(s.markingRead, pdu.markingText());
    float attached = 0;
    // Index 3 is the attached store's record: `getArtParamVal` answers 0 for it.
    EXPECT_EQ(0, pdu.getArtParamVal(3, &attached)) << "the attached part's record";
    EXPECT_EQ(4, pdu.numArtPlusAttachedParams());
}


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
        // The decoded PDU points into `raw` itself rather than into a copy.
        EXPECT_EQ(raw.data(), got->bytes()) << "wrapped in place";
        distest::Output out;
        c.pdu->print();
        std::string want = out.out();
        out.clear();
        got->print();
        // The decoded PDU prints exactly what the PDU it came from printed.
        EXPECT_EQ(want, out.out()) << c.kind;
    }
}

TEST(Factory, UnlistedKindsBecomeUnknownPdusThatKeepTheirKind)
{
    // Kind 0 and the unlisted kinds up to 255 all become unknown PDUs.
    for (int kind : {0, 5, 27, 202, 255}) {
        std::vector<uint8_t> raw(20, 0);
        raw[0] = 3;
        raw[2] = static_cast<uint8_t>(kind);
        plPutBE16(raw.data() + 8, 20);
        plPutBE32(raw.data() + 12, 0xdeadbeef);
        std::unique_ptr<DtPdu> pdu = decode(raw, raw.size());
        ASSERT_TRUE(pdu);
        // `pduKind()` answers 0, while byte 2 still holds the kind that was received.
        EXPECT_EQ(0, pdu->pduKind());
        EXPECT_EQ(kind, pdu->bytes()[2]);
        distest::Output out;
        pdu->print();
        EXPECT_EQ(8, distest::lines(out.out()));
        // The dump lists each 32-bit word under its hex offset: the marker at 0x000c and the zero
        // word after it at 0x0010.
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
        // Each case is refused with exactly one warning line, counted once under its own cause and
        // once in the total.
        EXPECT_EQ(nullptr, decode(c.raw, c.received)) << c.name;
        EXPECT_EQ(c.text, out.err()) << c.name;
        EXPECT_EQ(1u, DtPacketRefusals(c.cause)) << c.name;
        EXPECT_EQ(1u, DtPacketRefusals()) << c.name;
    }
    // A null packet gives null.
    EXPECT_EQ(nullptr, DtPacketToPdu(nullptr, nullptr, 100));
}

TEST(Factory, RepeatedRefusalsAreThinned)
{
    Fresh fresh;
    std::vector<uint8_t> raw = bytesOf(DtFirePdu());
    raw[0] = 5;
    distest::Output out;
    // The warning is printed for the first refusal, then once per hundred with the running count:
    // at 1, 100 and 200 of 250.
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
    // The length comes from the header, 144, not from the 200 bytes received.
    EXPECT_EQ(144u, pdu->getLength());
    auto *es = static_cast<DtEntityStatePdu *>(pdu.get());
    // Growing within what was received stays in the receive buffer.
    es->setNumArtPlusAttachedParams(3);
    EXPECT_EQ(raw.data(), es->bytes());
    // Growing past it moves the record out, leaving the buffer's tail alone.
    raw.push_back(0x55);
    // Four records need 208 bytes, more than were received, so the record is copied into a buffer
    // of its own.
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
    // A raw dump starts at the body: the first line is the attacker, and there is no header line.
    EXPECT_EQ(0u, out.out().find("From:                1:2:3"));
    EXPECT_EQ(std::string::npos, out.out().find("PduKind:"));
    std::vector<uint8_t> shortEs = bytesOf(DtEntityStatePdu());
    plPutBE16(shortEs.data() + 8, 100);
    out.clear();
    // A header length of 100 is short of the Entity State record: nothing is printed and one error
    // line is written.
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
    // An exact class match reuses `kept`, pointing it at `esRaw` without allocating a PDU.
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
    // Only the exact class is reused: a Data PDU does not take a Set Data record.
    std::unique_ptr<DtPdu> setData(
        DtPacketToPdu(packet(setDataRaw), setDataRaw.data(), setDataRaw.size(), &data));
    ASSERT_TRUE(setData);
    EXPECT_NE(&data, setData.get());
    EXPECT_EQ(DtSetDataPduKind, setData->pduKind());
    DtSetDataPdu keptSetData;
    EXPECT_EQ(&keptSetData,
              DtPacketToPdu(packet(setDataRaw), setDataRaw.data(), setDataRaw.size(), &keptSetData));
    DtUnknownPdu unknown;
    // An unknown kind may be decoded into a kept `DtUnknownPdu`, and its byte 2 keeps the kind.
    EXPECT_EQ(&unknown, DtPacketToPdu(packet(otherRaw), otherRaw.data(), otherRaw.size(), &unknown));
    EXPECT_EQ(202, unknown.bytes()[2]);

    // A refused datagram leaves the kept PDU alone.
    std::vector<uint8_t> shortRaw(esRaw.begin(), esRaw.begin() + 100);
    distest::Output out;
    // A refused datagram leaves the kept PDU holding the record it had before.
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
    // Two parameter records: 144 + 2 × 16 = 176 bytes.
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
    // A PDU kept for the receive path that holds the good record keeps it
    // through each refusal, its fields untouched, whichever conversion ran.
    std::vector<uint8_t> keptRaw = good;
    DtEntityStatePdu kept;
    for (const Case &c : cases) {
        raw = good;
        if (c.isDouble)
            plPutBEDouble(raw.data() + c.offset, c.value);
        else
            plPutBEFloat(raw.data() + c.offset, static_cast<float>(c.value));
        distest::Output out;
        EXPECT_EQ(nullptr, decode(raw, raw.size())) << c.why;
        EXPECT_EQ(++refused, DtPacketRefusals(DtRefusedNonFinite)) << c.why;
        // Only the first message is compared word for word. The count checks every case.
        if (refused == 1) {
            EXPECT_EQ("DtPacketToPdu: EntityStatePduKind (1) of 176 bytes refused: " +
                          std::string(c.why) + "\n",
                      out.err());
        }
        for (bool shuffle : conversions()) {
            Conversion conversion(shuffle);
            // Re-wraps the good record first, so each refusal below is checked against a fresh
            // good state.
            ASSERT_EQ(&kept, DtPacketToPdu(reinterpret_cast<DtNetPacket *>(keptRaw.data()),
                                           keptRaw.data(), keptRaw.size(), &kept));
            EXPECT_EQ(nullptr, DtPacketToPdu(reinterpret_cast<DtNetPacket *>(raw.data()),
                                             raw.data(), raw.size(), &kept))
                << c.why;
            EXPECT_EQ(++refused, DtPacketRefusals(DtRefusedNonFinite)) << c.why;
            // After the refusal, `kept` still wraps `keptRaw`, with that record's zeros and id.
            EXPECT_EQ(keptRaw.data(), kept.bytes()) << c.why;
            EXPECT_EQ(0.0, kept.location()[0]) << c.why;
            EXPECT_EQ(0.0, kept.velocity()[2]) << c.why;
            EXPECT_EQ(3, kept.id().entity()) << c.why;
            float part = 1;
            EXPECT_EQ(1, kept.getArtParamVal(0, &part));
            EXPECT_EQ(0.0f, part) << c.why;
        }
    }
    // Every refusal in this test was a non-finite one, so the total equals that count.
    EXPECT_EQ(refused, DtPacketRefusals());

    // Through a connection the table never hears of such a state.
    distest::FakeClock clock;
    distest::MemSocket sock;
    // Exercise 0, so the records are not filtered by exercise.
    DtExerciseConn conn(&sock, 0, 9, 9);
    DtRva table(&conn, 0);
    raw = good;
    sock.push(raw);
    plPutBEDouble(raw.data() + 48, nan);
    sock.push(raw);
    distest::Output out;
    // Both datagrams count as taken. Only the finite one reaches the table, whose location stays
    // 0.
    EXPECT_EQ(2, conn.drainInput(-1.0, 100));
    ASSERT_NE(nullptr, table.first());
    EXPECT_EQ(0.0, table.first()->lastPdu.location()[0]);
}


TEST(Factory, ReceivedEntityStateFieldsAnswerUntilTheRecordChanges)
{
    Fresh fresh;
    const Sample samples[] = {
        {DtEntityIdentifier(1, 2, 3), DtEntityType(1, 2, 225, 1, 3, 4, 0), DtEntityType(),
         {3912345.5, 301234.25, 5012345.75}, {120.5, -3.25, 0.5}, {1.25, -0.125, 0.5},
         {0.1, 0.2, 0.3}, {-0.01, 0, 1e-30}, "FOKKER D7", "FOKKER D7", {0.5f, -1.5f, 3}},
        {DtEntityIdentifier(65535, 65534, 300), DtEntityType(255, 254, 65535, 253, 252, 251, 250),
         DtEntityType(3, 1, 256, 7, 0, 0, 9), {-6378137, 0, -1e-9}, {1e20, -1e-20, 3.4e38},
         {-3.14159, 1.5707, 6.2831}, {-1, -2, -3}, {7, 8, 9}, "ABCDEFGHIJKLMNO", "ABCDEFGHIJK",
         {-0.0f, 1e-40f, -7}},
        {DtEntityIdentifier(0, 0, 0), DtEntityType(), DtEntityType(1, 1, 1, 1, 1, 1, 1),
         {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, "", "", {0, 0, 0}},
        {DtEntityIdentifier(9, 8, 7), DtEntityType(), DtEntityType(), {1, 2, 3}, {4, 5, 6},
         {0.1, 0.2, 0.3}, {7, 8, 9}, {10, 11, 12}, "ABC", "ABC", {1, 2, 3}},
        {DtEntityIdentifier(9, 8, 7), DtEntityType(), DtEntityType(), {1, 2, 3}, {4, 5, 6},
         {0.1, 0.2, 0.3}, {7, 8, 9}, {10, 11, 12}, "ABCDEF", "ABCDEF", {1, 2, 3}},
    };
    // One kept PDU for everything: each datagram replaces what the last one
    // left, whichever conversion took it.
    DtEntityStatePdu kept;
    for (bool shuffle : conversions()) {
        Conversion conversion(shuffle);
        for (const Sample &s : samples) {
            const std::string what = std::string(shuffle ? "shuffled " : "field by field ") +
                                     s.marking;
            std::vector<uint8_t> raw = bytesOf(record(s));
            auto *packet = reinterpret_cast<DtNetPacket *>(raw.data());
            ASSERT_EQ(&kept, DtPacketToPdu(packet, raw.data(), raw.size(), &kept)) << what;
            expectFields(kept, s, what + ", wrapped");
            // Copy construction and assignment must carry every field, as the wrapped original
            // does.
            const DtEntityStatePdu copy(kept);
            DtEntityStatePdu assigned;
            assigned = kept;
            expectFields(copy, s, what + ", copied");
            expectFields(assigned, s, what + ", assigned");
            ASSERT_EQ(&kept, DtPacketToPdu(packet, nullptr, raw.size(), &kept)) << what;
            expectFields(kept, s, what + ", copied in");
            // With no kept PDU, a new one is made, and the `unique_ptr` frees it.
            std::unique_ptr<DtPdu> made(DtPacketToPdu(packet, nullptr, raw.size()));
            ASSERT_TRUE(made);
            expectFields(*static_cast<DtEntityStatePdu *>(made.get()), s, what + ", made");
        }
    }

    // Each setter, alone after a record was taken, shows in its getter.
    std::vector<uint8_t> raw = bytesOf(record(samples[0]));
    // A fatal assertion inside the lambda leaves only the lambda. The test goes on.
    auto take = [&] {
        ASSERT_EQ(&kept, DtPacketToPdu(reinterpret_cast<DtNetPacket *>(raw.data()), raw.data(),
                                       raw.size(), &kept));
    };
    const Sample &changed = samples[1];
    DtTaitBryan o;
    o.psi = changed.angles[0];
    // Each setter is paired with a check of one field that differs from `samples[0]`.
    const std::vector<std::pair<std::function<void()>, std::function<bool()>>> setters = {
        {[&] { kept.setId(changed.id); }, [&] { return kept.id().entity() == 300; }},
        {[&] { kept.setEntityType(changed.type); },
         [&] { return kept.entityType().country == 65535; }},
        {[&] { kept.setGuise(changed.guise); }, [&] { return kept.guise().country == 256; }},
        {[&] { kept.setLocation(changed.location); },
         [&] { return kept.location()[0] == -6378137; }},
        {[&] { kept.setVelocity(changed.velocity); },
         [&] { return kept.velocity()[0] == asFloat(1e20); }},
        {[&] { kept.setOrientation(o); },
         [&] { return kept.orientation().psi == asFloat(-3.14159); }},
        {[&] { kept.setAcceleration(changed.acceleration); },
         [&] { return kept.acceleration()[0] == -1; }},
        {[&] { kept.setRotationalVelocity(changed.angular); },
         [&] { return kept.rotationalVelocity()[0] == 7; }},
        {[&] { kept.setMarkingText(changed.marking, 1); },
         [&] { return std::string(kept.markingText()) == changed.markingRead; }},
    };
    for (size_t i = 0; i < setters.size(); i++) {
        // Starts from a freshly taken record, so each setter is seen on its own.
        take();
        setters[i].first();
        EXPECT_TRUE(setters[i].second()) << "setter " << i;
    }
    // All the setters together, plus the parameter values and the full orientation, must give back
    // every field of `changed`.
    take();
    for (const auto &set : setters)
        set.first();
    for (int i = 0; i < 3; i++)
        kept.setArtParamVal(i, changed.parts[i], -1);
    o.theta = changed.angles[1];
    o.phi = changed.angles[2];
    kept.setOrientation(o);
    expectFields(kept, changed, "set after it was taken");
    // A record that grows keeps its fields and counts its records again.
    kept.setNumArtPlusAttachedParams(6);
    EXPECT_EQ(6, kept.numArtPlusAttachedParams());
    float added = 1;
    EXPECT_EQ(1, kept.getArtParamVal(5, &added));
    EXPECT_EQ(0.0f, added);
    EXPECT_EQ(changed.location[0], kept.location()[0]);
    // Nothing in this test was refused.
    EXPECT_EQ(0, DtPacketRefusals());
}

} // namespace test_factory
