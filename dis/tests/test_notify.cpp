// Message levels, the fatal exit, and the exact text of the dumps.
#include "dis.h"
#include "distest.h"
#include "endian.h"
#include "pftest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Restores DtNotifyLevel on leaving scope, so a changed level does not carry over into other tests
// even when an assertion ends a test early.
struct LevelGuard {
    int saved = DtNotifyLevel;
    ~LevelGuard() { DtNotifyLevel = saved; }
};

// What follows the address on each line of a hex dump.
std::vector<std::string> afterColons(const std::string &text)
{
    // Each row keeps the text after the first ": " on its line, skipping the address.
    std::vector<std::string> rows;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        rows.push_back(line.substr(line.find(": ") + 2));
        pos = end + 1;
    }
    return rows;
}

} // namespace

TEST(Notify, LevelsGateInformationAndWarnings)
{
    LevelGuard guard;
    struct Case {
        int level;
        bool info, warn;
    } cases[] = {{2, true, true}, {1, false, true}, {0, false, false}, {-1, false, false}};
    for (const Case &c : cases) {
        DtNotifyLevel = c.level;
        distest::Output out;
        DtInfo("i %d", 1);
        DtWarn("w %d", 2);
        EXPECT_EQ(c.info ? "i 1" : "", out.out()) << c.level;
        EXPECT_EQ(c.warn ? "w 2" : "", out.err()) << c.level;
    }
}

TEST(Notify, FatalErrorsEndTheProcessWithStatus255EvenWhenSilent)
{
    LevelGuard guard;
    int status = -2;
    // The fatal call runs in a child process whose exit status comes back here, so the test
    // process itself survives the exit.
    std::string err = pftest::captureStderr([&] { status = pftest::runInChild([] { DtFatalError("x %d", 5); }); });
    EXPECT_EQ(255, status);
    EXPECT_EQ("**FATAL ERROR**: x 5\n", err);

    err = pftest::captureStderr([&] {
        status = pftest::runInChild([] {
            // Even at level -1 the process still exits with 255; only the banner is suppressed.
            DtNotifyLevel = -1;
            DtFatalError("quiet");
        });
    });
    EXPECT_EQ(255, status);
    EXPECT_EQ("", err);
}

TEST(Dump, HexLinesCoverExactlyTheBytes)
{
    const char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    distest::Output out;
    DtDumpHex(bytes, 10);
    // Eight bytes per line, each byte followed by a space: 10 bytes give a full line and a line of
    // two.
    EXPECT_EQ((std::vector<std::string>{"00 01 02 03 04 05 06 07 ", "08 09 "}), afterColons(out.out()));
    out.clear();
    DtDumpHex(bytes, 8);
    EXPECT_EQ(1, distest::lines(out.out()));
    char expect[32];
    // Each line starts with the buffer's address in hex followed by ": ".
    snprintf(expect, sizeof expect, "0x%lx: ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bytes)));
    EXPECT_EQ(0u, out.out().find(expect));
}

TEST(Dump, HeaderShowsSecondsPastTheHourAndTheStampType)
{
    DtUnknownPdu pdu;
    pdu.initPdu(12, nullptr);
    // The top 31 bits count units of 3600/2^31 s: 0x80000001 >> 1 = 2^30, which is 1800 s; the low
    // bit set shows Absolute.
    plPutBE32(pdu.bytes() + 4, 0x80000001u);
    // Byte 1 is the exercise field.
    pdu.bytes()[1] = 9;
    distest::Output out;
    pdu.printHeader();
    EXPECT_EQ("PduKind:             OtherPduKind   (0)\n"
              "Version:             3\n"
              "Exercise:            9\n"
              "TimeStamp:           1800.000\t(seconds past hour)\n"
              "TimeStampType:       Absolute\n"
              "Size:                12\t(bytes)\n",
              out.out());
}

TEST(Dump, UnknownPduWordsStopAtTheLength)
{
    struct Case {
        int length;
        const char *text;
    } cases[] = {
        {20, "000c\t01020304\n0010\t05060708\n"},
        // A length that is not a whole number of words shows the bytes there are.
        {18, "000c\t01020304\n0010\t0506\n"},
        {12, ""},
    };
    for (const Case &c : cases) {
        // Words are printed from offset 12 (000c) up to the length in the header: 20 gives two
        // words, 18 gives a word and two bytes, 12 gives nothing, and the trailing 9s never
        // appear.
        uint8_t raw[24] = {3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9};
        plPutBE16(raw + 8, static_cast<uint16_t>(c.length));
        distest::Output out;
        DtDumpUnknownPdu(reinterpret_cast<DtNetPduHeader *>(raw));
        EXPECT_EQ(c.text, out.out()) << c.length;
    }
}

TEST(Dump, EntitiesInGroupStopsAtTheGivenBytes)
{
    // An 8-byte head holding a count of 2 at offset 4, then two 6-byte entries; the first entry's
    // site is 7.
    std::vector<uint8_t> block(8 + 2 * 6, 0);
    plPutBE32(block.data() + 4, 2);
    plPutBE16(block.data() + 8, 7);
    distest::Output out;
    DtDumpEntitiesInGroup(reinterpret_cast<const DtNetEntitiesInGroup *>(block.data()),
                          static_cast<unsigned>(block.size()));
    EXPECT_EQ(4, distest::lines(out.out()));
    EXPECT_NE(std::string::npos, out.out().find("EntityInGroup:       7:0:0"));
}

TEST(Dump, FieldFormats)
{
    distest::Output out;
    DtDumpEnum("Result:", "DetResNone", 6);
    DtDumpInteger("N:", -3);
    DtDumpEntityIdentifier("From:", DtEntityIdentifier(1, 2, 3));
    DtDumpEventId("Event", DtEventID(4, 5, 6));
    DtDumpEntityType(DtEntityType(1, 2, 225, 1, 3, 4, 0), "Type:  ");
    DtDumpEntityAppearance(0x123);
    DtDumpPitch(1.5f);
    // Labels are padded to column 21; enums append their number in parentheses.
    EXPECT_EQ("Result:              DetResNone   (6)\n"
              "N:                   -3\n"
              "From:                1:2:3 \t (site:application:entity)\n"
              "Event                4:5:6 \t (site:application:event)\n"
              "Type:    1:2:225:1:3:4:0 (kind:domain:country:cat:subcat:specific:extra)\n"
              "Appearance:          0x00000123\n"
              "Pitch:               1.500000\n",
              out.out());
}
