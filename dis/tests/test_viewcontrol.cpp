// View Control PDUs: what each sender puts where, how long it is, and
// what the printer reads.
#include "dis.h"
#include "distest.h"
#include "endian.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using distest::MemSocket;

const DtEntityIdentifier kFrom(1, 2, 3), kTo(4, 5, 6), kAttach(7, 8, 9), kTrack(10, 11, 12);

DtNetEntitiesInGroup group(int remove, int add)
{
    DtNetEntitiesInGroup g;
    // Zero the whole record so any bytes past the counts and the 100 written slots compare as
    // zero.
    memset(g.bytes, 0, sizeof g.bytes);
    // The counts are stored exactly as given. Negatives go out as their two's-complement words, so
    // -1 becomes 0xffffffff.
    plPutBE32(g.bytes, static_cast<uint32_t>(remove));
    plPutBE32(g.bytes + 4, static_cast<uint32_t>(add));
    // Slot i sits at offset 8 + 6i and holds entity 1:1:(i+1). For example, slot 2 is at offset 20
    // and holds 1:1:3.
    for (int i = 0; i < 100; i++)
        DtPutEntityId(g.bytes + 8 + 6 * i, DtEntityIdentifier(1, 1, i + 1));
    return g;
}

bool idAt(const std::vector<uint8_t> &b, size_t at, const DtEntityIdentifier &id)
{
    // The bounds test comes first, so an id that would run past a short packet fails the check
    // instead of being read.
    return at + 6 <= b.size() && DtGetEntityId(b.data() + at).sameEntity(id);
}

float floatAt(const std::vector<uint8_t> &b, size_t at) { return plGetBEFloat(b.data() + at); }

} // namespace

TEST(ViewControl, EachCommandPutsItsFieldsInPlace)
{
    // Giving z the value 3 in `offset` lets the tether and mimic cases show whether z keeps or
    // flips its sign.
    double world[3] = {6378137.0, 1.5, -2.25}, offset[3] = {1, 2, 3};
    DtTaitBryan o;
    o.psi = 0.5;
    o.theta = 0.25;
    o.phi = -0.125;
    // A remove count of -1 must reach the wire unchanged as 0xffffffff (case 8, offset 60) yet add
    // no slots to the length.
    DtNetEntitiesInGroup g = group(-1, 3);
    // Each case pairs a command code, expected at offset 26, with the total length, expected both
    // as the packet size and in the header's 16-bit length at offset 8.
    struct Case {
        int command;
        size_t length;
        std::function<void(DtExerciseConn &)> send;
        std::function<void(const std::vector<uint8_t> &)> check;
    } cases[] = {
        {0, 80, [&](DtExerciseConn &c) { c.sendViewAbsolute(kFrom, kTo, world, o, 0xdeadbeef); },
         [&](const std::vector<uint8_t> &b) {
             // Absolute view: the world location is three doubles from offset 40 (z at 56), and
             // the orientation is floats from 64 (psi at 64, phi at 72).
             EXPECT_EQ(world[0], plGetBEDouble(b.data() + 40));
             EXPECT_EQ(world[2], plGetBEDouble(b.data() + 56));
             EXPECT_EQ(0.5f, floatAt(b, 64));
             EXPECT_EQ(-0.125f, floatAt(b, 72));
         }},
        {1, 68, [&](DtExerciseConn &c) { c.sendViewTether(kFrom, kTo, kAttach, offset, o, 0); },
         [&](const std::vector<uint8_t> &b) {
             // Tether: the offset floats sit at 36/40/44 and keep z as +3. The orientation follows
             // from 48, so theta is at 52, and the attach id is at 60.
             EXPECT_EQ(3.0f, floatAt(b, 44)) << "the tether keeps z";
             EXPECT_EQ(0.25f, floatAt(b, 52));
             EXPECT_TRUE(idAt(b, 60, kAttach));
         }},
        {2, 68,
         [&](DtExerciseConn &c) { c.sendViewCompass(kFrom, kTo, kAttach, 1, 2, 3, 4, 5, 6, 0); },
         [&](const std::vector<uint8_t> &b) {
             // Compass: the six float arguments land in order at offsets 36 through 56.
             for (int i = 0; i < 6; i++)
                 EXPECT_EQ(static_cast<float>(i + 1), floatAt(b, 36 + 4 * i));
             EXPECT_TRUE(idAt(b, 60, kAttach));
         }},
        {3, 68, [&](DtExerciseConn &c) { c.sendViewMimic(kFrom, kTo, kAttach, offset, o, 0); },
         [&](const std::vector<uint8_t> &b) {
             EXPECT_EQ(1.0f, floatAt(b, 36));
             EXPECT_EQ(2.0f, floatAt(b, 40));
             EXPECT_EQ(-3.0f, floatAt(b, 44)) << "mimic negates z";
             EXPECT_EQ(0.5f, floatAt(b, 48));
             EXPECT_TRUE(idAt(b, 60, kAttach));
         }},
        {4, 72,
         [&](DtExerciseConn &c) { c.sendViewOrbit(kFrom, kTo, kAttach, 1, 2, 3, 4, 5, 6, 7, 0); },
         [&](const std::vector<uint8_t> &b) {
             // Orbit: seven floats fill offsets 36 to 60, which pushes the attach id to 64 and the
             // length to 72.
             for (int i = 0; i < 7; i++)
                 EXPECT_EQ(static_cast<float>(i + 1), floatAt(b, 36 + 4 * i));
             EXPECT_TRUE(idAt(b, 64, kAttach));
         }},
        {5, 72, [&](DtExerciseConn &c) { c.sendViewTrack(kFrom, kTo, world, kTrack, 0); },
         [&](const std::vector<uint8_t> &b) {
             // Track: the world location doubles start at 40, so y is at 48. The tracked id
             // follows at 64.
             EXPECT_EQ(world[1], plGetBEDouble(b.data() + 48));
             EXPECT_TRUE(idAt(b, 64, kTrack));
         }},
        {6, 60,
         [&](DtExerciseConn &c) { c.sendViewTetherTrack(kFrom, kTo, kAttach, kTrack, offset, 0); },
         [&](const std::vector<uint8_t> &b) {
             // Tether-track flips z (-3) like mimic does. The attach id is at 48 and the track id
             // right after at 54, for a 60-byte PDU.
             EXPECT_EQ(-3.0f, floatAt(b, 44));
             EXPECT_TRUE(idAt(b, 48, kAttach));
             EXPECT_TRUE(idAt(b, 54, kTrack));
         }},
        {7, 60,
         [&](DtExerciseConn &c) { c.sendViewMimicTrack(kFrom, kTo, kAttach, kTrack, offset, 0); },
         [&](const std::vector<uint8_t> &b) {
             EXPECT_EQ(-3.0f, floatAt(b, 44));
             EXPECT_TRUE(idAt(b, 54, kTrack));
         }},
        {8, 86, [&](DtExerciseConn &c) { c.sendViewGroup(kFrom, kTo, 1, 2, 3, 4, 5, 77, &g, 0); },
         [&](const std::vector<uint8_t> &b) {
             // Group: the five float arguments run from 36 to 52 and the 32-bit group command sits
             // at 56. The group record starts at 60 with its remove count, then the add count at
             // 64 and slots from 68. Slot 2 (1:1:3) is therefore at 80, and the length is 68 + 3·6
             // = 86.
             EXPECT_EQ(5.0f, floatAt(b, 52));
             EXPECT_EQ(77u, plGetBE32(b.data() + 56));
             EXPECT_EQ(0xffffffffu, plGetBE32(b.data() + 60));
             EXPECT_TRUE(idAt(b, 80, DtEntityIdentifier(1, 1, 3)));
         }},
        {9, 74, [&](DtExerciseConn &c) { c.sendViewModeless(kFrom, kTo, kAttach, kTrack, &g, 0); },
         [&](const std::vector<uint8_t> &b) {
             // Modeless: attach id at 36, track id at 42, record counts at 48/52 and slots from
             // 56. That gives 56 + 3·6 = 74.
             EXPECT_TRUE(idAt(b, 36, kAttach));
             EXPECT_TRUE(idAt(b, 42, kTrack));
             EXPECT_TRUE(idAt(b, 56, DtEntityIdentifier(1, 1, 1)));
         }},
    };
    for (const Case &c : cases) {
        // A fresh socket and connection per case make sent[0] the one PDU that case produced.
        MemSocket sock;
        DtExerciseConn conn(&sock, 5, 1, 2);
        c.send(conn);
        ASSERT_EQ(1u, sock.sent.size());
        const std::vector<uint8_t> &b = sock.sent[0];
        // Failures after this point are tagged with the command code.
        SCOPED_TRACE(c.command);
        EXPECT_EQ(c.length, b.size());
        EXPECT_EQ(c.length, plGetBE16(b.data() + 8));
        // Every command shares this header: bytes 0–2, the length at 8, the from/to ids at 12 and
        // 18, and the command at 26. The second constructor argument, 5, is what byte 1 carries.
        EXPECT_EQ(3, b[0]);
        EXPECT_EQ(5, b[1]);
        EXPECT_EQ(202, b[2]);
        EXPECT_TRUE(idAt(b, 12, kFrom));
        EXPECT_TRUE(idAt(b, 18, kTo));
        EXPECT_EQ(c.command, plGetBE16(b.data() + 26));
        // Reserved bytes go out as zero, not as whatever the stack held.
        EXPECT_EQ(0, b[24] | b[25] | b[28] | b[29] | b[30] | b[31]);
        c.check(b);
    }
}

TEST(ViewControl, GroupLengthsFollowTheCountsHeldToTheRecord)
{
    // Expected lengths are 68 (group) or 56 (modeless) plus 6 per slot. The slot count is remove +
    // add, with negative counts taken as zero, capped at 100. For example, {2, 3} gives 68 + 30 =
    // 98, and {200, 50} gives 68 + 600 = 668. The two 0x7fffffff counts must also cap at 668 and
    // not wrap.
    struct Case {
        int remove, add;
        size_t group, modeless;
    } cases[] = {{-1, 3, 86, 74},       {2, 3, 98, 86},      {0, 0, 68, 56},
                 {200, 50, 668, 656},   {0, -5, 68, 56},     {-7, 100, 668, 656},
                 {0x7fffffff, 0x7fffffff, 668, 656}};
    for (const Case &c : cases) {
        MemSocket sock;
        DtExerciseConn conn(&sock, 5, 1, 2);
        DtNetEntitiesInGroup g = group(c.remove, c.add);
        // Both PDUs are sent from the same record, so sent[0] is the group PDU and sent[1] the
        // modeless one.
        conn.sendViewGroup(kFrom, kTo, 0, 0, 0, 0, 0, 0, &g, 0);
        conn.sendViewModeless(kFrom, kTo, kAttach, kTrack, &g, 0);
        ASSERT_EQ(2u, sock.sent.size());
        EXPECT_EQ(c.group, sock.sent[0].size()) << c.remove << " " << c.add;
        EXPECT_EQ(c.modeless, sock.sent[1].size()) << c.remove << " " << c.add;
    }
}

TEST(ViewControl, PrinterReadsOnlyWhatTheRecordHolds)
{
    MemSocket sock;
    DtExerciseConn conn(&sock, 5, 1, 2);
    double world[3] = {1, 2, 3};
    // Ignore flags 7 and a default orientation, so the printed flags line can be checked by value.
    conn.sendViewAbsolute(kFrom, kTo, world, DtTaitBryan(), 7);
    DtNetEntitiesInGroup g = group(0, 3);
    conn.sendViewGroup(kFrom, kTo, 0, 0, 0, 0, 0, 9, &g, 0);

    distest::Output out;
    DtDumpViewControlPdu(reinterpret_cast<DtNetPacket *>(sock.sent[0].data()));
    // Only the text before "Orientation:" is pinned exactly. The orientation lines are left
    // unchecked apart from the flags line below.
    EXPECT_EQ("From:                1:2:3 \t (site:application:entity)\n"
              "To:                  4:5:6 \t (site:application:entity)\n"
              "Command:             0\n"
              "WorldLocation:       (1.000000 2.000000 3.000000)\n",
              out.out().substr(0, out.out().find("Orientation:")));
    EXPECT_NE(std::string::npos, out.out().find("IgnoreFlags:         7\n"));

    // A sent group record holds three slots: the printer stops there.
    out.clear();
    DtDumpViewControlPdu(reinterpret_cast<DtNetPacket *>(sock.sent[1].data()));
    EXPECT_EQ(3, distest::count(out.out(), "EntityInGroup:"));
    EXPECT_NE(std::string::npos, out.out().find("GroupCmd:            9\n"));

    // A full record: all 100 slots, whatever the counts say.
    out.clear();
    DtNetGroupParams params;
    memset(params.bytes, 0, sizeof params.bytes);
    // Group parameters carry the group record at offset 28. The copied counts (0 remove, 3 add)
    // must not limit this printer.
    memcpy(params.bytes + 28, g.bytes, sizeof g.bytes);
    DtDumpViewGroupParams(params);
    EXPECT_EQ(100, distest::count(out.out(), "EntityInGroup:"));

    // An unknown command: the three common lines only.
    std::vector<uint8_t> odd = sock.sent[0];
    // A copy of the absolute PDU with command 12, a code no case handles, should print just From,
    // To and Command.
    plPutBE16(odd.data() + 26, 12);
    out.clear();
    DtDumpViewControlPdu(reinterpret_cast<DtNetPacket *>(odd.data()));
    EXPECT_EQ(3, distest::lines(out.out()));
}
