// Collision and simulation-management PDUs.
#include "dis.h"
#include "distest.h"
#include "endian.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(Collision, LayoutAndPrint)
{
    DtCollisionPdu pdu;
    // An empty collision PDU is 60 bytes, and byte 2 of its header holds its PDU type, 4.
    EXPECT_EQ(60u, pdu.getLength());
    EXPECT_EQ(4, pdu.bytes()[2]);
    pdu.setIssueId(DtEntityIdentifier(1, 2, 3));
    pdu.setCollideId(DtEntityIdentifier(4, 5, 6));
    pdu.setEventId(DtEventID(7, 8, 9));
    pdu.setMass(812.5f);
    const double v[3] = {0.1, 0, 0};
    pdu.setVelocity(v);
    pdu.setEntityCoords(v);
    // The event identifier starts at byte 24 as big-endian 16-bit fields, 7 at 24 and 9 at 28, and
    // the two bytes after it stay zero.
    EXPECT_EQ(7, plGetBE16(pdu.bytes() + 24));
    EXPECT_EQ(9, plGetBE16(pdu.bytes() + 28));
    EXPECT_EQ(0, pdu.bytes()[30] | pdu.bytes()[31]);
    EXPECT_EQ(812.5f, pdu.mass());
    // Velocity is kept as 32-bit floats, so 0.1 reads back as 0.1f widened to double, not as 0.1.
    EXPECT_EQ(static_cast<double>(0.1f), pdu.velocity()[0]);
    distest::Output out;
    pdu.printData();
    EXPECT_EQ(0u, out.out().find("IssueId:             1:2:3"));
    EXPECT_NE(std::string::npos, out.out().find("\nEvent                7:8:9"));
    EXPECT_NE(std::string::npos, out.out().find("\nMass:                812.500000\n"));
    EXPECT_NE(std::string::npos, out.out().find("\nLocation:"));
}

TEST(SimMgmt, IdentifiersComeReceiverFirstAndSitBehindSpareBytes)
{
    DtEntityIdentifier a(1, 1, 1), b(2, 2, 2);
    DtCreateEntityPdu pdu(a, b);
    // The constructor takes the receiver first, but in the 28 bytes the sender 2:2:2 starts at
    // byte 12 and the receiver 1:1:1 at byte 20, each followed by two zero spare bytes.
    EXPECT_EQ(28u, pdu.getLength());
    EXPECT_EQ(2, plGetBE16(pdu.bytes() + 12));
    EXPECT_EQ(1, plGetBE16(pdu.bytes() + 20));
    EXPECT_TRUE(pdu.senderId().sameEntity(b));
    EXPECT_TRUE(pdu.receiverId().sameEntity(a));
    EXPECT_EQ(0, pdu.bytes()[18] | pdu.bytes()[19] | pdu.bytes()[26] | pdu.bytes()[27]);

    std::vector<uint8_t> raw(pdu.bytes(), pdu.bytes() + 28);
    // Byte 2 is the PDU type; rewriting it lets the same bytes be read as a Remove Entity PDU, and
    // the sender must still come out as 2:2:2.
    raw[2] = 12;
    DtRemoveEntityPdu removed(reinterpret_cast<const DtNetCreateEntityPdu *>(raw.data()), nullptr);
    EXPECT_EQ(DtRemoveEntityPduKind, removed.pduKind());
    EXPECT_TRUE(removed.senderId().sameEntity(b));
}

TEST(SimMgmt, TimesReasonsAndFlags)
{
    DtEntityIdentifier a(1, 1, 1), b(2, 2, 2);
    DtStartResumePdu start(a, b, 0, 0);
    start.setRealWorldTime(900.0);
    EXPECT_EQ(0u, plGetBE32(start.bytes() + 28));
    // 900 s is a quarter hour, 2^29 of the 2^31 units in an hour; shifted above the timestamp's
    // low flag bit it reads 0x40000000, with 0 hours at byte 28.
    EXPECT_EQ(0x40000000u, plGetBE32(start.bytes() + 32));
    EXPECT_EQ(900.0, start.realWorldTime());
    std::vector<uint8_t> before(start.bytes(), start.bytes() + 44);
    // Setting the simulation time must leave the first 36 bytes alone; it is stored after the
    // real-world time.
    start.setSimulationTime(9000.0);
    for (int i = 0; i < 36; i++)
        EXPECT_EQ(before[i], start.bytes()[i]) << i;
    EXPECT_EQ(9000.0, start.simulationTime());

    DtStopFreezePdu stop(a, b, 0.0, DtStopReasonRecess);
    EXPECT_EQ(40u, stop.getLength());
    // The stop reason is one byte at 36, 1 for recess, followed by three zero bytes.
    EXPECT_EQ(1, stop.bytes()[36]);
    EXPECT_EQ(0, stop.bytes()[37] | stop.bytes()[38] | stop.bytes()[39]);

    DtAcknowledgePdu ack(a, b, DtAckStop, DtSureThing);
    // The acknowledge flag is a 16-bit field at byte 28 and the response flag one at byte 30.
    EXPECT_EQ(4, plGetBE16(ack.bytes() + 28));
    EXPECT_EQ(1, plGetBE16(ack.bytes() + 30));

    struct Case {
        const DtPdu *pdu;
        const char *text;
    } cases[] = {
        {&ack, "Sender Id:           2:2:2 \t (site:application:entity)\n"
               "Receiver Id:         1:1:1 \t (site:application:entity)\n"
               "AckFlag:             AckStop   (4)\n"
               "ResponseFlag:        SureThing   (1)\n"},
        {&stop, "SenderId:            2:2:2 \t (site:application:entity)\n"
                "ReceiverId:          1:1:1 \t (site:application:entity)\n"
                "RealWorldSeconds:    0.000000\n"
                "StopReason:          StopReasonRecess   (1)\n"},
    };
    // Each printout is compared whole, so its labels, spacing and line order are all pinned per
    // PDU kind.
    for (const Case &c : cases) {
        distest::Output out;
        c.pdu->printData();
        EXPECT_EQ(c.text, out.out());
    }
}
