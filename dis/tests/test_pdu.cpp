// The PDU base: own and borrowed buffers, growing and shrinking, copies,
// and the byte layout of an Entity State record.
#include "dis.h"
#include "distest.h"
#include "endian.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Reads the length carried in the header, a big-endian 16-bit word at byte 8, apart from
// getLength, so the tests can check that the two agree.
unsigned lengthField(const DtPdu &pdu) { return plGetBE16(pdu.bytes() + 8); }

} // namespace

TEST(Pdu, OwnBufferIsReusedWhenLargeEnoughAndGrowsOtherwise)
{
    struct Case {
        int first, second;
        bool reused;
    } cases[] = {{100, 100, true}, {100, 40, true}, {100, 160, false}};
    for (const Case &c : cases) {
        DtUnknownPdu pdu;
        pdu.initPdu(c.first, nullptr);
        DtNetPduHeader *before = pdu.getPacket();
        pdu.initPdu(c.second, nullptr);
        EXPECT_EQ(c.reused, pdu.getPacket() == before) << c.first << " -> " << c.second;
        EXPECT_EQ(static_cast<unsigned>(c.second), pdu.getLength());
        EXPECT_EQ(static_cast<unsigned>(c.second), lengthField(pdu));
        // initPdu writes the header again on every call, so byte 0 holds 3 after every case, the
        // same value the header test expects.
        EXPECT_EQ(3, pdu.bytes()[0]);
    }
}

TEST(Pdu, ChangeSizeZeroFillsOnlyNewBytesAndShrinksTheLength)
{
    DtUnknownPdu pdu;
    pdu.initPdu(20, nullptr);
    memset(pdu.bytes() + 12, 0xab, 8);
    // Growing from 20 to 400 keeps bytes 12..19 as written and zeroes only bytes 20..399.
    pdu.changeSize(400);
    ASSERT_EQ(400u, lengthField(pdu));
    for (int i = 12; i < 20; i++)
        EXPECT_EQ(0xab, pdu.bytes()[i]);
    for (int i = 20; i < 400; i++)
        ASSERT_EQ(0, pdu.bytes()[i]) << i;
    // Shrinking to 16 only lowers the length, so byte 15 still holds what was written before.
    pdu.changeSize(16);
    EXPECT_EQ(16u, pdu.getLength());
    EXPECT_EQ(16u, lengthField(pdu));
    EXPECT_EQ(0xab, pdu.bytes()[15]);

    distest::Output out;
    // 70000 is more than a 16-bit length field can hold, so changeSize answers 0, warns, and keeps
    // the length at 16.
    EXPECT_EQ(0, pdu.changeSize(70000));
    EXPECT_EQ(16u, pdu.getLength());
    EXPECT_NE(std::string::npos, out.err().find("do not fit a PDU"));
}

TEST(Pdu, BorrowedBufferIsNeverWrittenPastWhatItHolds)
{
    // A datagram wrapped in place and then grown: the bytes after the
    // record belong to the caller and stay as they are.
    std::vector<uint8_t> block(200, 0xee);
    DtUnknownPdu pdu;
    // The PDU wraps the caller's 200-byte block but knows only of its first 32 bytes.
    pdu.initPdu(32, block.data());
    ASSERT_EQ(block.data(), pdu.bytes());
    // With no known room past 32 bytes, growing to 150 moves the record into a buffer the PDU
    // owns. The caller's bytes from 32 on stay 0xee.
    pdu.changeSize(150);
    EXPECT_NE(block.data(), pdu.bytes());
    EXPECT_TRUE(pdu.usesOwnBuffer());
    for (int i = 32; i < 200; i++)
        ASSERT_EQ(0xee, block[i]) << i;
    // Bytes 8 and 9 are skipped because the new copy holds the updated length there.
    EXPECT_EQ(0, memcmp(block.data(), pdu.bytes(), 8));
    EXPECT_EQ(0, memcmp(block.data() + 10, pdu.bytes() + 10, 22));
    EXPECT_EQ(150u, lengthField(pdu));
    for (int i = 32; i < 150; i++)
        ASSERT_EQ(0, pdu.bytes()[i]);

    // A block known to be larger is grown in place.
    DtUnknownPdu wrapped;
    wrapped.initPdu(32, block.data());
    // Once the PDU is told the block holds 200 bytes, growing to 100 stays in place and writes the
    // new length into the caller's block.
    wrapped.setPlaceCapacity(200);
    wrapped.changeSize(100);
    EXPECT_EQ(block.data(), wrapped.bytes());
    EXPECT_EQ(100u, plGetBE16(block.data() + 8));
}

TEST(Pdu, PlaceholderIsUntouchedWhenThePduGoes)
{
    std::vector<uint8_t> block(96, 0);
    {
        DtFirePdu fire(block.data());
        fire.setRange(5);
    }
    std::vector<uint8_t> copy = block;
    // Byte 2 was written into the placeholder by the constructor and is still there after the PDU
    // is destroyed.
    EXPECT_EQ(2, block[2]);
    EXPECT_EQ(copy, block);
}

TEST(Pdu, CopiesNeverShareABuffer)
{
    DtFirePdu a;
    a.setRange(7);
    a.bytes()[36] = 0x5a; // a field the class never reads travels along
    DtFirePdu b(a);
    EXPECT_NE(a.bytes(), b.bytes());
    EXPECT_EQ(7.0, b.range());
    EXPECT_EQ(0x5a, b.bytes()[36]);

    std::vector<uint8_t> block(96, 0);
    DtFirePdu borrowed(block.data());
    // Assigning into a borrowed PDU copies the bytes into the caller's block and keeps using that
    // block.
    borrowed = a;
    EXPECT_EQ(block.data(), borrowed.bytes());
    a.setRange(9);
    EXPECT_EQ(7.0, borrowed.range());

    // Too long for the borrowed block: the copy goes to an own buffer.
    DtEntityStatePdu big;
    // Three parameters take the record from 144 to 192 bytes, 16 bytes each. 192 is more than the
    // 144-byte block can hold.
    big.setNumArtPlusAttachedParams(3);
    std::vector<uint8_t> small(144, 0);
    DtEntityStatePdu target(small.data());
    target = big;
    EXPECT_TRUE(target.usesOwnBuffer());
    EXPECT_EQ(192u, target.getLength());
    EXPECT_EQ(3, target.numArtPlusAttachedParams());
}

TEST(Pdu, InitPduHeaderWarnsAboutExerciseZeroAndStillWritesTheHeader)
{
    uint8_t raw[12];
    memset(raw, 0xff, sizeof raw);
    distest::Output out;
    // A zero exercise only produces a warning. Bytes 4..9 keep their 0xff, while bytes 10..11 are
    // zeroed.
    DtInitPduHeader(reinterpret_cast<DtNetPduHeader *>(raw), 202, 0);
    EXPECT_EQ("Warning: DtInitPduHeader: exercise is 0\n", out.err());
    const uint8_t want[12] = {3, 0, 202, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0};
    EXPECT_EQ(0, memcmp(want, raw, 12));
}

TEST(Pdu, EntityStateRecordHasTheWireLayout)
{
    DtEntityStatePdu pdu(DtEntityIdentifier(3, 7, 12), DtEntityType(1, 2, 225, 1, 3, 4, 0),
                         DtEntityType(1, 2, 225, 1, 3, 4, 0), DtDrDrmFpw, 1,
                         static_cast<const DtArtPartSpec *>(nullptr));
    const double loc[3] = {1, 2, 3}, vel[3] = {10, 0, 0};
    pdu.setLocation(loc);
    pdu.setVelocity(vel);
    const uint8_t *b = pdu.bytes();
    struct Field {
        int offset;
        std::vector<uint8_t> bytes;
    } fields[] = {
        {0, {3, 0, 1}},
        {8, {0x00, 0x90}},
        {12, {0, 3, 0, 7, 0, 12}},
        {18, {1}},
        {20, {1, 2, 0, 0xe1, 1, 3, 4, 0}},
        {36, {0x41, 0x20, 0, 0}},
        {48, {0x3f, 0xf0, 0, 0, 0, 0, 0, 0}},
        {88, {2}},
    };
    // 144 is the length that the bytes at offset 8 carry.
    ASSERT_EQ(144u, pdu.getLength());
    for (const Field &f : fields)
        EXPECT_EQ(0, memcmp(f.bytes.data(), b + f.offset, f.bytes.size())) << f.offset;

    // Wrapping the written bytes and reading them back shows that the layout round-trips.
    DtEntityStatePdu wrapped(reinterpret_cast<const DtNetEntityStatePdu *>(b), nullptr);
    EXPECT_STREQ("3:7:12", wrapped.id().string());
    EXPECT_STREQ("1:2:225:1:3:4:0", wrapped.entityType().string());
    EXPECT_EQ(1.0, wrapped.location()[0]);
    EXPECT_EQ(10.0, wrapped.velocity()[0]);
}
