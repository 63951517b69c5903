// The Entity State PDU and articulated parts.
#include "dis.h"
#include "distest.h"
#include "dtwire.h"
#include "endian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Record i of the articulation area. The area starts at byte 144, where an empty PDU ends, with 16
// bytes per record.
const uint8_t *rec(const DtEntityStatePdu &pdu, int i) { return pdu.bytes() + 144 + 16 * i; }

// A received Entity State record with the given parameter-type words.
std::vector<uint8_t> recordWithWords(const std::vector<uint32_t> &words,
                                     const std::vector<uint16_t> &attachedTo = {})
{
    // A zeroed buffer sized for the fixed part plus one record per word. The PDU over it sets only
    // the capacity and the record count. Each word is then written big-endian at offset 4 of its
    // record, and each attachedTo at offset 2; records with no attachedTo given keep 0.
    std::vector<uint8_t> raw(144 + 16 * words.size(), 0);
    DtEntityStatePdu pdu(raw.data());
    pdu.setPlaceCapacity(static_cast<unsigned>(raw.size()));
    pdu.setNumArtPlusAttachedParams(static_cast<int>(words.size()));
    for (size_t i = 0; i < words.size(); i++) {
        plPutBE32(raw.data() + 144 + 16 * i + 4, words[i]);
        if (i < attachedTo.size())
            plPutBE16(raw.data() + 144 + 16 * i + 2, attachedTo[i]);
    }
    return raw;
}

} // namespace

// An empty PDU is 144 bytes with no records. Both rebuilt lists still hold their terminator: a
// zero part type and station 0.
TEST(EntityState, EmptyPdu)
{
    DtEntityStatePdu pdu;
    EXPECT_EQ(144u, pdu.getLength());
    EXPECT_EQ(DtEntityStatePduKind, pdu.pduKind());
    EXPECT_EQ(1, pdu.bytes()[2]);
    EXPECT_EQ(0, pdu.numArtPlusAttachedParams());
    EXPECT_EQ(0, pdu.numArtParams() + pdu.numAttachedParams());
    EXPECT_EQ(0, pdu.artPartSpecs()[0].partType);
    EXPECT_EQ(0, pdu.attachedPartSpecs()[0].station);
}

// Each articulated record's word is part type plus parameter: 4096+11 = 4107, 4096+13 = 4109,
// 4128+11 = 4139. The record's attachedTo is the part number, 1 for the first part, although the
// spec names type 4096. The attached part's record has 0x80000000 with station 3 in its low bits,
// and its entity type at byte 8.
TEST(EntityState, PartsAndAttachedPartsAreWrittenAndRebuilt)
{
    const DtArtPartSpec art[] = {{4096, 0, {11, 13}}, {4128, 4096, {11}}, {0, 0, {}}};
    const DtAttachedPartSpec att[] = {{DtEntityType(2, 1, 225, 3, 1, 0, 0), 3}, {DtEntityType(), 0}};
    DtEntityStatePdu pdu(DtEntityIdentifier(1, 2, 3), DtEntityType(1, 2, 225, 1, 3, 4, 0),
                         DtEntityType(), DtDrDrmRvw, 2, art, att);
    ASSERT_EQ(3 + 1, pdu.numArtPlusAttachedParams());
    EXPECT_EQ(144u + 4 * 16, pdu.getLength());
    EXPECT_EQ(3, pdu.numArtParams());
    EXPECT_EQ(1, pdu.numAttachedParams());
    struct Want {
        uint16_t attachedTo;
        uint32_t word;
    } want[] = {{0, 4107}, {0, 4109}, {1, 4139}, {0, 0x80000003u}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(0, plGetBE16(rec(pdu, i)));
        EXPECT_EQ(want[i].attachedTo, plGetBE16(rec(pdu, i) + 2)) << i;
        EXPECT_EQ(want[i].word, plGetBE32(rec(pdu, i) + 4)) << i;
    }
    EXPECT_STREQ("2:1:225:3:1:0:0", DtGetEntityType(rec(pdu, 3) + 8).string());

    // Rebuilt from the records, each part's parameters come back zero-ended, with attachedTo as a
    // part type again. The lists end with a zero part type and a null entity type.
    const DtArtPartSpec *back = pdu.artPartSpecs();
    EXPECT_EQ(4096, back[0].partType);
    EXPECT_EQ(0, back[0].attachedTo);
    EXPECT_EQ((std::vector<int>{11, 13, 0}), std::vector<int>(back[0].params, back[0].params + 3));
    EXPECT_EQ(4128, back[1].partType);
    EXPECT_EQ(4096, back[1].attachedTo);
    EXPECT_EQ(0, back[2].partType);
    const DtAttachedPartSpec *ab = pdu.attachedPartSpecs();
    EXPECT_EQ(3, ab[0].station);
    EXPECT_STREQ("2:1:225:3:1:0:0", ab[0].type.string());
    EXPECT_EQ(1, ab[1].type.DtTypeMatchPattern(DtEntityType()));

    // What a receiver rebuilds makes the same records again.
    std::vector<DtArtPartSpec> artBack(back, back + 3);
    std::vector<DtAttachedPartSpec> attBack(ab, ab + 2);
    DtEntityStatePdu again(DtEntityIdentifier(1, 2, 3), DtEntityType(1, 2, 225, 1, 3, 4, 0),
                           DtEntityType(), DtDrDrmRvw, 2, artBack.data(), attBack.data());
    ASSERT_EQ(pdu.getLength(), again.getLength());
    EXPECT_EQ(0, memcmp(pdu.bytes() + 144, again.bytes() + 144, 4 * 16));
}

// A request of 300 is cut to 255 and -3 to 0. The length follows the kept count: 144 + 16*255 for
// an Entity State PDU, 104 + 16*255 for a Detonation PDU.
TEST(EntityState, RecordCountsStopAtWhatTheCountByteHolds)
{
    // The count is one byte: a larger request must not leave a length that
    // disagrees with it.
    struct Case {
        int asked, kept;
    } cases[] = {{300, 255}, {255, 255}, {-3, 0}};
    for (const Case &c : cases) {
        DtEntityStatePdu es;
        es.setNumArtPlusAttachedParams(c.asked);
        EXPECT_EQ(c.kept, es.numArtPlusAttachedParams()) << c.asked;
        EXPECT_EQ(144u + 16 * c.kept, es.getLength()) << c.asked;
        DtDetonationPdu det;
        det.setNumArtParams(c.asked);
        EXPECT_EQ(c.kept, det.numArtParams()) << c.asked;
        EXPECT_EQ(104u + 16 * c.kept, det.getLength()) << c.asked;
    }
}

TEST(EntityState, ValuesAndChangeCounters)
{
    const DtArtPartSpec art[] = {{4096, 0, {11, 12}}, {0, 0, {}}};
    const DtEntityType store(2, 1, 225, 3, 1, 0, 0);
    const DtAttachedPartSpec att[] = {{store, 1}, {DtEntityType(), 0}};
    DtEntityStatePdu pdu(DtEntityIdentifier(), DtEntityType(), DtEntityType(), DtDrStatic, 0, art,
                         att);
    int change = -1;
    float v = 0;
    // Setting the same value twice still succeeds, but the counter read afterwards is 1.
    EXPECT_EQ(1, pdu.setArtParamVal(4096, 11, 0.5f, -1));
    EXPECT_EQ(1, pdu.setArtParamVal(4096, 11, 0.5f, -1));
    pdu.getArtParamChange(4096, 11, &change);
    EXPECT_EQ(1, change);
    // The index form addresses record 1, which is parameter 12 of 4096, and stores 7 as its
    // counter.
    EXPECT_EQ(1, pdu.setArtParamVal(1, 2.0f, 7));
    pdu.getArtParamChange(1, &change);
    EXPECT_EQ(7, change);
    EXPECT_EQ(1, pdu.getArtParamVal(4096, 12, &v));
    EXPECT_EQ(2.0f, v);
    // These calls fail with 0: a parameter the part lacks, record 2 (the attached part, which
    // holds no articulated value), record 3 past the end, and a negative index. getArtParamChange
    // on record 2 still succeeds.
    EXPECT_EQ(0, pdu.setArtParamVal(4096, 13, 1.0f, -1));
    EXPECT_EQ(0, pdu.setArtParamVal(2, 1.0f, -1)); // the attached-part record
    EXPECT_EQ(0, pdu.getArtParamVal(3, &v));
    EXPECT_EQ(0, pdu.getArtParamChange(-1, &change));
    EXPECT_EQ(0, pdu.getArtParamChange(4096, 13, &change));
    EXPECT_EQ(0, pdu.getArtParamVal(4096, 13, &v));
    EXPECT_EQ(1, pdu.getArtParamChange(2, &change)) << "the attached part's record has a counter";

    struct Step {
        int (DtEntityStatePdu::*op)(const DtEntityType &);
        int counter;
    } steps[] = {{&DtEntityStatePdu::attachPart, 1},
                 {&DtEntityStatePdu::attachPart, 3},
                 {&DtEntityStatePdu::dettachPart, 4},
                 {&DtEntityStatePdu::dettachPart, 6}};
    // Each attach or detach moves the attached part's counter to 1, 3, 4 and then 6. partAttached
    // equals the counter's parity, so odd means attached.
    for (const Step &s : steps) {
        EXPECT_EQ(1, (pdu.*s.op)(store));
        EXPECT_EQ(s.counter, pdu.getAttachedPartChange(store));
        EXPECT_EQ(s.counter % 2, pdu.partAttached(store));
    }
    const DtEntityType absent(9, 9, 9, 9, 9, 9, 9);
    // A type with no record gives -1 from both calls.
    EXPECT_EQ(-1, pdu.attachPart(absent));
    EXPECT_EQ(-1, pdu.partAttached(absent));
    // A pattern with -1 in every field but the second, which equals the stored part's, still finds
    // a record.
    EXPECT_NE(nullptr, pdu.attachedPartRecord(DtEntityType(-1, 1, -1, -1, -1, -1, -1)));
}

// Attributes are fields of the 32-bit appearance word, and setting one leaves the others alone. So
// FinalPdu's 0x800000 stays when the lights add 0x3000.
TEST(EntityState, AppearanceMarkingAndCaches)
{
    DtEntityStatePdu pdu;
    pdu.setAppearance(0x18);
    EXPECT_EQ(DtDamageDestroyed, pdu.appearanceAttribute(DtAppDamage));
    pdu.setAppearance(0);
    EXPECT_EQ(DtDamageNone, pdu.appearanceAttribute(DtAppDamage));
    pdu.setAppearanceAttribute(DtAppFinalPdu, DtFinalPdu);
    EXPECT_EQ(0x800000u, pdu.appearance());
    pdu.setAppearanceAttribute(DtAppLights, DtLightsFormation);
    EXPECT_EQ(DtLightsFormation, pdu.appearanceAttribute(DtAppLights));
    EXPECT_EQ(0x803000u, pdu.appearance());

    // Marking text is cut to 11 characters. A shorter text is zero-padded over the old one in the
    // 11 bytes from byte 129.
    pdu.setMarkingText("ABCDEFGHIJKLMNO", 1);
    EXPECT_STREQ("ABCDEFGHIJK", pdu.markingText());
    EXPECT_EQ(1, pdu.markingCharSet());
    pdu.setMarkingText("RED", 1);
    EXPECT_EQ(0, memcmp("RED\0\0\0\0\0\0\0\0", pdu.bytes() + 129, 11));

    const double a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
    pdu.setLocation(a);
    // location() returns one buffer that each call refills. The pointer taken earlier reads the
    // newer value once location() is called again.
    const double *first = pdu.location();
    pdu.setLocation(b);
    pdu.location();
    EXPECT_EQ(4, first[0]);
}

// The first rebuild keeps 25 of the 100 part types, the last being 32*25 = 800, and warns on one
// line.
TEST(EntityState, RebuiltListsAreCutAtTheirRoomAfterOneWarning)
{
    // 100 records naming 100 part types.
    std::vector<uint32_t> words;
    for (int i = 0; i < 100; i++)
        words.push_back(static_cast<uint32_t>(32 * (i + 1) + 1));
    std::vector<uint8_t> raw = recordWithWords(words);
    DtEntityStatePdu pdu(reinterpret_cast<const DtNetEntityStatePdu *>(raw.data()), raw.data());
    distest::Output out;
    const DtArtPartSpec *descs = pdu.artPartSpecs();
    int n = 0;
    while (descs[n].partType)
        n++;
    EXPECT_EQ(25, n);
    EXPECT_EQ(32 * 25, descs[24].partType);
    EXPECT_EQ(1, distest::lines(out.err()));

    // 40 parameters of one part, 30 attached parts.
    words.clear();
    // Parameters 1 to 31 of part 4096, then 1 to 9 again, followed by 30 attached records with
    // stations 0 to 29.
    for (int i = 0; i < 40; i++)
        words.push_back(4096 + 1 + i % 31);
    for (int i = 0; i < 30; i++)
        words.push_back(0x80000000u + i);
    raw = recordWithWords(words);
    DtEntityStatePdu many(reinterpret_cast<const DtNetEntityStatePdu *>(raw.data()), nullptr);
    out.clear();
    descs = many.artPartSpecs();
    EXPECT_EQ(4096, descs[0].partType);
    // The single part holds at most 30 parameters; slot 30 is its terminator.
    EXPECT_EQ(0, descs[0].params[30]);
    EXPECT_EQ(0, descs[1].partType);
    const DtAttachedPartSpec *att = many.attachedPartSpecs();
    int m = 0;
    // The attached records carry zero type bytes, so the end of the list cannot be found by type.
    // Station 23 at index 23 and 0 at index 24 show that 24 entries were kept, with two warning
    // lines in all.
    while (!att[m].type.DtTypeMatchPattern(DtEntityType()))
        m++;
    EXPECT_EQ(0, m); // the attached records carry the null type
    EXPECT_EQ(23, att[23].station);
    EXPECT_EQ(0, att[24].station);
    EXPECT_EQ(2, distest::lines(out.err()));
}

// An attachedTo naming no listed part becomes 0. Record 1's word 7 gives no part and is left out.
// Record 2's attachedTo of 1 becomes the type of part 1, which is 4096.
TEST(EntityState, AttachedToNumbersOfMissingEntriesAndPartTypeZero)
{
    // Record 0 names part 5, which is never listed; record 1 has part type 0.
    std::vector<uint8_t> raw = recordWithWords({4096 + 11, 7, 4128 + 11}, {5, 0, 1});
    DtEntityStatePdu pdu(reinterpret_cast<const DtNetEntityStatePdu *>(raw.data()), nullptr);
    const DtArtPartSpec *descs = pdu.artPartSpecs();
    EXPECT_EQ(4096, descs[0].partType);
    EXPECT_EQ(0, descs[0].attachedTo);
    EXPECT_EQ(4128, descs[1].partType);
    EXPECT_EQ(4096, descs[1].attachedTo);
    EXPECT_EQ(0, descs[2].partType);
}

TEST(EntityState, PrintShowsEveryFieldInOrder)
{
    const DtArtPartSpec art[] = {{4096, 0, {11}}, {0, 0, {}}};
    const DtAttachedPartSpec att[] = {{DtEntityType(2, 1, 225, 3, 1, 0, 0), 3}, {DtEntityType(), 0}};
    DtEntityStatePdu pdu(DtEntityIdentifier(3, 7, 12), DtEntityType(1, 2, 225, 1, 3, 4, 0),
                         DtEntityType(1, 2, 225, 1, 3, 4, 0), DtDrDrmFpw, 1, art, att);
    pdu.setMarkingText("RED", 1);
    distest::Output out;
    pdu.printData();
    const char *order[] = {"From:                3:7:12",
                           "ForceID:             1",
                           "NumArtParams:        1",
                           "NumAttachedParts:    1",
                           "Type:    1:2:225:1:3:4:0",
                           "Guise:   1:2:225:1:3:4:0",
                           "Location:",
                           "Velocity:",
                           "Orientation:",
                           "Acceleration:",
                           "AngularVel:",
                           "DrAlgorithm:         DrDrmFpw   (2)",
                           "Appearance:          0x00000000",
                           "   PaintScheme       PaintSchemeUniform",
                           "   Damage            DamageNone",
                           "   FinalPdu          NotFinalPdu",
                           "Marking:             RED",
                           "CharSet:             1",
                           "Capabilities:        0x00000000",
                           "[Change=0, AttachedTo=0, Type=0x100B, Value = 0.000000, 0.000000]",
                           "AttachedType: 2:1:225:3:1:0:0, Change: 0, Station: 3"};
    // Each line is searched from where the previous one was found, so the lines must appear in
    // this order. Type=0x100B is the record word 4107.
    size_t pos = 0;
    for (const char *line : order) {
        size_t at = out.out().find(line, pos);
        ASSERT_NE(std::string::npos, at) << line << "\n" << out.out();
        pos = at;
    }
}

// Parts are numbered from 1 in list order, and parameters from 0 across the whole list, so 13 of
// the second part is parameter 2.
TEST(ArtParts, ListsNumberPartsAndParametersInTheOrderGiven)
{
    const DtArtPartSpec descs[] = {{4096, 0, {11, 12}}, {4128, 4096, {13}}, {0, 0, {}}};
    DtArtPartList list(descs);
    EXPECT_EQ(2, list.numParts);
    EXPECT_EQ(3, list.numParams);
    DtArtPart *first = list.getArtPartFromPartNum(1), *second = list.getArtPartFromPartType(4128);
    EXPECT_EQ(0, first->getParamNum(11));
    EXPECT_EQ(1, first->getParamNum(12));
    EXPECT_EQ(2, second->getParamNum(13));
    EXPECT_EQ(2, second->partNum);
    EXPECT_EQ(4096, second->attachedTo);
    // nextValidParamType gives the next listed parameter after the one given, and 0 past the last.
    // For 5, which is not listed, it gives 11.
    EXPECT_EQ(0, first->nextValidParamType(12));
    EXPECT_EQ(11, first->nextValidParamType(5));
    EXPECT_EQ(nullptr, list.getArtPartFromPartNum(3));
    EXPECT_EQ(0, list.partNumFromPartType(1));

    DtTaitBryan a;
    // Parameter 11's value comes back as psi, with theta and phi at 0, and getAngles returns 0.
    first->setVal(11, 0.5f);
    EXPECT_EQ(0, first->getAngles(&a));
    EXPECT_EQ(0.5, a.psi);
    EXPECT_EQ(0, a.theta + a.phi);

    // 4109 splits into part type 4096 and parameter 13. Parameter 12 counts as a rate; 13 does
    // not.
    EXPECT_EQ(4096, DtComputePartType(4109));
    EXPECT_EQ(13, DtComputeParameter(4109));
    EXPECT_EQ(1, DtArtParamIsRate(12));
    EXPECT_EQ(0, DtArtParamIsRate(13));

    // A number listed twice or out of range is ignored rather than looping.
    DtArtPart odd(DtArtPartSpec{64, 0, {3, 3, 40, 5}});
    EXPECT_EQ(2, odd.numParams);
    EXPECT_EQ(5, odd.nextValidParamType(3));
    EXPECT_EQ(0, odd.nextValidParamType(5));
}

// The list's part has a parameter 15 that the PDU lacks. Copying from the PDU takes 11 and 13,
// keeps 15 at 9, and prints one line naming it. Copying to the PDU writes 11, and the message for
// 15 ends with a blank line.
TEST(ArtParts, CopiesToAndFromAPduReportEachMissingParameter)
{
    const DtArtPartSpec pduSpecs[] = {{4096, 0, {11, 13}}, {0, 0, {}}};
    const DtArtPartSpec listSpecs[] = {{4096, 0, {11, 13, 15}}, {0, 0, {}}};
    DtEntityStatePdu pdu(DtEntityIdentifier(1, 2, 3), DtEntityType(), DtEntityType(), DtDrStatic, 0,
                         pduSpecs);
    pdu.setArtParamVal(4096, 11, 1.5f, -1);
    pdu.setArtParamVal(4096, 13, 2.5f, -1);
    DtArtPartList list(listSpecs);
    DtArtPart *part = list.getArtPartFromPartNum(1);
    part->setVal(15, 9);
    distest::Output out;
    part->copyDataFromPdu(&pdu);
    float v;
    EXPECT_TRUE(part->getVal(11, &v) && v == 1.5f);
    EXPECT_TRUE(part->getVal(13, &v) && v == 2.5f);
    EXPECT_TRUE(part->getVal(15, &v) && v == 9);
    EXPECT_EQ("Problem copying art parts from PDU from 1:2:3: not expecting type 4096 with param 15\n",
              out.err());
    out.clear();
    part->setVal(11, 4);
    part->copyDataToPdu(&pdu);
    EXPECT_TRUE(pdu.getArtParamVal(4096, 11, &v) && v == 4);
    EXPECT_EQ("Problem copying art parts to PDU for 1:2:3: PDU doesn't have part 4096 with param 15\n\n",
              out.err());
}

namespace {

// A publisher's frame: every field set, the parts by their record index.
void fillAll(DtEntityStatePdu &pdu, double x, bool readBack)
{
    // Every setter is run in turn. With readBack, the bytes are asked for after each one, which
    // gives the reference record. x varies most fields, the id included, so records built with
    // different x differ.
    DtTaitBryan o;
    o.psi = x / 3;
    o.theta = -x / 7;
    o.phi = x / 11;
    const double location[3] = {3912345.5 + x, -301234.25 * x, 5012345.75};
    const double velocity[3] = {120.1 * x, -3.3, x / 9};
    const double acceleration[3] = {x, -x / 3, 0.7};
    const double angular[3] = {-0.1, x / 13, 2e-3};
    const DtEntityType type(1, 2, 225, 1, 3, 4, static_cast<int>(x));
    const DtEntityType guise(3, 1, 258, 7, 0, 0, 9);
    const std::vector<std::function<void()>> setters = {
        [&] { pdu.setId(DtEntityIdentifier(3, 7, static_cast<int>(x) + 12)); },
        [&] { pdu.setEntityType(type); },
        [&] { pdu.setGuise(guise); },
        [&] { pdu.setForceId(2); },
        [&] { pdu.setAlgorithm(DtDrDrmRvw); },
        [&] { pdu.setLocation(location); },
        [&] { pdu.setVelocity(velocity); },
        [&] { pdu.setOrientation(o); },
        [&] { pdu.setAcceleration(acceleration); },
        [&] { pdu.setRotationalVelocity(angular); },
        [&] { pdu.setAppearance(0x18); },
        [&] { pdu.setMarkingText("FOKKER D7", 1); },
        [&] { pdu.setCapabilities(3); },
        [&] { pdu.setArtParamVal(0, static_cast<float>(x), -1); },
        [&] { pdu.setArtParamVal(1, static_cast<float>(-x), -1); },
    };
    for (const auto &set : setters) {
        set();
        if (readBack)
            (void)pdu.bytes();
    }
}

// Two one-parameter parts give two records: 144 + 2*16 = 176 bytes.
const DtArtPartSpec kTwoParts[] = {{4096, 0, {11}}, {4128, 4096, {13}}, {0, 0, {}}};

using distest::bytesOf;

} // namespace

// Every way the bytes of a PDU are read or leave holds all the values set
// before, by each conversion the processor has, exactly as a record read
// back after each setter; a record that replaced them is not overwritten
// later. (An encoder that kept set values aside until the bytes are asked
// for must pass this unchanged.)
TEST(EntityState, SetFieldsReachEveryWayTheBytesLeave)
{
    // The shuffle switch is global. It is saved here, both settings are tried, and it is put back
    // afterwards.
    const bool shuffle = DtWireByteShuffle;
    DtEntityStatePdu readBack(kTwoParts, nullptr);
    fillAll(readBack, 1.5, true);
    const std::vector<uint8_t> want = bytesOf(readBack);
    ASSERT_EQ(176u, want.size());

    // A block lent to a PDU, holding an empty record with the two parts.
    std::vector<uint8_t> lent;
    // Fills lent with an empty two-part record and returns a PDU over that block. Ways that use it
    // return lent itself, so the block is what gets compared.
    auto onLent = [&] {
        lent = bytesOf(DtEntityStatePdu(kTwoParts, nullptr));
        return std::unique_ptr<DtEntityStatePdu>(new DtEntityStatePdu(
            reinterpret_cast<const DtNetEntityStatePdu *>(lent.data()), lent.data()));
    };
    typedef std::function<std::vector<uint8_t>(DtEntityStatePdu &)> Way;
    const std::vector<std::pair<const char *, Way>> ways = {
        {"bytes", [](DtEntityStatePdu &p) { return bytesOf(p); }},
        {"packet",
         [](DtEntityStatePdu &p) {
             const uint8_t *b = reinterpret_cast<const uint8_t *>(p.getPacket());
             return std::vector<uint8_t>(b, b + p.getLength());
         }},
        {"copy", [](DtEntityStatePdu &p) { return bytesOf(DtEntityStatePdu(p)); }},
        {"assigned",
         [](DtEntityStatePdu &p) {
             DtEntityStatePdu to;
             to = p;
             return bytesOf(to);
         }},
        {"assigned into a lent block",
         [&](DtEntityStatePdu &p) {
             std::unique_ptr<DtEntityStatePdu> to = onLent();
             *to = p;
             return lent;
         }},
        {"a getter, then the lent block",
         [&](DtEntityStatePdu &) {
             std::unique_ptr<DtEntityStatePdu> on = onLent();
             fillAll(*on, 1.5, false);
             // Velocity is carried as a 32-bit float, so the getter gives 120.1*1.5 rounded to
             // float.
             EXPECT_EQ(static_cast<float>(120.1 * 1.5), on->velocity()[0]);
             return lent;
         }},
        {"sent",
         [](DtEntityStatePdu &p) {
             // MemSocket keeps each datagram. send must report all 176 bytes, and the first
             // datagram is compared.
             distest::MemSocket sock;
             DtExerciseConn conn(&sock, 1, 3, 7);
             EXPECT_EQ(176, conn.send(p));
             return sock.sent.empty() ? std::vector<uint8_t>() : sock.sent[0];
         }},
    };
    // Each way is run with the saved shuffle setting and again with shuffling off.
    for (bool use : {shuffle, false}) {
        DtWireByteShuffle = use;
        for (const auto &way : ways) {
            DtEntityStatePdu pdu(kTwoParts, nullptr);
            fillAll(pdu, 1.5, false);
            EXPECT_EQ(want, way.second(pdu)) << way.first << (use ? ", shuffled" : "");
        }
    }
    DtWireByteShuffle = shuffle;

    // A received record changed by one setter: only that field changes.
    std::vector<uint8_t> raw = want;
    DtEntityStatePdu kept;
    const double there[3] = {-6378137, 1, 2};
    DtTaitBryan turned;
    turned.theta = 0.25;
    const std::vector<std::function<void(DtEntityStatePdu &)>> changes = {
        [](DtEntityStatePdu &p) { p.setId(DtEntityIdentifier(9, 9, 9)); },
        [](DtEntityStatePdu &p) { p.setGuise(DtEntityType(2, 2, 2, 2, 2, 2, 2)); },
        [&](DtEntityStatePdu &p) { p.setLocation(there); },
        [&](DtEntityStatePdu &p) { p.setRotationalVelocity(there); },
        [&](DtEntityStatePdu &p) { p.setOrientation(turned); },
    };
    // Each change starts from the reference bytes taken into kept. The expected record is the
    // read-back reference with the same change applied, and raw is restored before the next
    // change.
    for (size_t i = 0; i < changes.size(); i++) {
        ASSERT_EQ(&kept, DtPacketToPdu(reinterpret_cast<DtNetPacket *>(raw.data()), raw.data(),
                                       static_cast<unsigned>(raw.size()), &kept));
        changes[i](kept);
        DtEntityStatePdu expected(kTwoParts, nullptr);
        fillAll(expected, 1.5, true);
        changes[i](expected);
        EXPECT_EQ(bytesOf(expected), bytesOf(kept)) << "change " << i;
        raw = want;
    }

    // Values set and then replaced by a record taken or cleared are gone.
    ASSERT_EQ(&kept, DtPacketToPdu(reinterpret_cast<DtNetPacket *>(raw.data()), raw.data(),
                                   static_cast<unsigned>(raw.size()), &kept));
    // A location is set on kept, then a new record is taken into it; the set value must not reach
    // the new bytes.
    kept.setLocation(there);
    std::vector<uint8_t> other = want;
    ASSERT_EQ(&kept, DtPacketToPdu(reinterpret_cast<DtNetPacket *>(other.data()), other.data(),
                                   static_cast<unsigned>(other.size()), &kept));
    EXPECT_EQ(want, bytesOf(kept));
    DtEntityStatePdu cleared(kTwoParts, nullptr);
    cleared.setVelocity(there);
    // clearData discards the velocity just set.
    cleared.clearData();
    EXPECT_EQ(0.0, cleared.velocity()[0]);

    // A non-finite value set is sent as it is, and refused by a receiver.
    DtResetPacketRefusals();
    DtEntityStatePdu bad(kTwoParts, nullptr);
    fillAll(bad, 1.5, false);
    const double nan3[3] = {0, std::nan(""), 0};
    bad.setAcceleration(nan3);
    std::vector<uint8_t> sent = bytesOf(bad);
    distest::Output out;
    // bytesOf keeps the NaN as set. Taking those bytes back in returns null and counts one
    // non-finite refusal.
    EXPECT_EQ(nullptr, DtPacketToPdu(reinterpret_cast<DtNetPacket *>(sent.data()), sent.data(),
                                     static_cast<unsigned>(sent.size()), &kept));
    EXPECT_EQ(1, DtPacketRefusals(DtRefusedNonFinite));
}
