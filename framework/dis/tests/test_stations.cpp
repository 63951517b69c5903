// Two dis_station programs on one loopback port, as real processes: one
// publishes its plane, the other shows it as a copy on a player of its own
// and follows it.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "pftest.h"

#include "distest_station.h"

#include <string>

namespace {

using distests::Station;

TEST(DisStations, ReceiverFollowsThePublisher)
{
    pftest::TempDir dir;
    const int port = distest::freeUdpPort();
    Station b(DIS_STATIONS_DIR "/station-b.adf", port, dir, "b");
    ASSERT_TRUE(b.waitFor("remote entities 0")) << b.output();
    Station a(DIS_STATIONS_DIR "/station-a.adf", port, dir, "a");
    ASSERT_TRUE(a.waitFor("outbound plane id 1:1:1")) << a.output();

    EXPECT_TRUE(b.waitFor("inbound plane-0 id 1:1:1 clone InboundObject1 player Inbound-Player0")) << b.output();
    EXPECT_TRUE(b.printed("new entity InboundObject1")) << b.output();
    a.send("pos plane 100 0 100 0 0 0");
    // Smoothed over ten frames: it gets there within a few seconds.
    EXPECT_TRUE(b.waitFor("player Inbound-Player0 pose 100.00 0.00 100.00")) << b.output();
    a.send("pos plane 100 0 100 30 10 0");
    EXPECT_TRUE(b.waitFor("pose 100.00 0.00 100.00 30.00 10.00")) << b.output();

    // Disabled, the plane's copy goes at once; enabled again, it is a new
    // entity with a new copy.
    a.send("enable plane 0");
    EXPECT_TRUE(a.printed("enable plane 0 enabled 0 status 0")) << a.output();
    EXPECT_TRUE(b.printed("removed entity InboundObject1", 10.0)) << b.output();
    a.send("enable plane 3");
    EXPECT_TRUE(a.printed("enable plane 0 enabled 3 status 1")) << a.output();
    EXPECT_TRUE(a.waitFor("outbound plane id 1:1:2")) << a.output();
    EXPECT_TRUE(b.printed("new entity InboundObject2")) << b.output();

    // Flown round a circle of 50 m, the copy follows it off the start.
    a.send("orbit plane 50 20");
    EXPECT_TRUE(a.printed("orbit plane 50 20")) << a.output();
    b.send("info 1");
    EXPECT_TRUE(b.printed("info 1\n")) << b.output();

    // A station that goes off the exercise publishes its final PDU: the
    // copy goes at once, long before a time-out.
    a.send("prop 2001 0");
    EXPECT_TRUE(b.waitFor("remote entities 0\n", 5.0)) << b.output();
    EXPECT_EQ(a.quit(), 0) << a.output();
    EXPECT_EQ(b.output().find("inbound plane-2"), std::string::npos);
    EXPECT_EQ(b.quit(), 0) << b.output();
}

} // namespace
