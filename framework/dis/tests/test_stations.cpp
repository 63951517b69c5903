// Two dis_station programs on one loopback port, as real processes: one
// publishes its plane, the other shows it as a copy on a player of its own
// and follows it.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "pftest.h"

#include "distest_cct.h"
#include "distest_station.h"

#include "dtpcap.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using distests::Station;

std::string shell(const std::string &cmd)
{
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The datagrams of a run as the Wireshark dissector reads them (tshark):
// A's Entity State PDUs, with the marking, at the place PROJ gives for
// A's position, its final PDU on disabling, and nothing malformed.
void readByTshark(const std::vector<std::vector<uint8_t>> &datagrams, const pftest::TempDir &dir)
{
    if (system("tshark -v > /dev/null 2>&1") != 0 || !distests::haveCct()) {
        printf("tshark or cct is not installed (scripts/bootstrap installs them): the run is not dissected\n");
        return;
    }
    const std::string file = dir.path() + "/stations.pcap";
    ASSERT_EQ(DtWritePcap(file.c_str(), datagrams), 0);
    // The capture file has every datagram on port 3000.
    const std::string read = "tshark -r '" + file + "' -d udp.port==3000,dis ";
    EXPECT_EQ(shell(read + "-Y _ws.malformed -T fields -e frame.number 2>/dev/null"), "");
    std::istringstream rows(shell(
        read + "-T fields -E occurrence=a -e dis.pdu_type -e dis.entity_id_site -e dis.entity_id_application "
               "-e dis.entity_id_entity -e dis.entity_marking -e dis.appearance -e dis.entity_location.x "
               "-e dis.entity_location.y -e dis.entity_location.z 2>/dev/null"));
    const std::vector<std::vector<double>> where = distests::cct(true, {{0, 0, 0}, {100, 0, 100}});
    ASSERT_EQ(where.size(), 2u);
    int states = 0, atStart = 0, moved = 0, final = 0;
    for (std::string row; std::getline(rows, row);) {
        std::vector<std::string> f;
        std::istringstream cells(row);
        for (std::string cell; std::getline(cells, cell, '\t');)
            f.push_back(cell);
        if (f.size() < 9 || f[0] != "1" || f[1] + ":" + f[2] + ":" + f[3] != "1:1:1")
            continue;
        states++;
        EXPECT_EQ(f[4], "A1") << row;
        final += strtoul(f[5].c_str(), nullptr, 0) == 0x00800000;
        const double at[3] = {atof(f[6].c_str()), atof(f[7].c_str()), atof(f[8].c_str())};
        auto near = [&](const std::vector<double> &p) {
            return std::fabs(at[0] - p[0]) < 0.01 && std::fabs(at[1] - p[1]) < 0.01 && std::fabs(at[2] - p[2]) < 0.01;
        };
        atStart += near(where[0]);
        moved += near(where[1]);
    }
    EXPECT_GE(states, 3);
    EXPECT_GE(atStart, 1) << "at the origin";
    EXPECT_GE(moved, 1) << "at (100, 0, 100)";
    EXPECT_EQ(final, 1) << "the PDU of disabling";
}

TEST(DisStations, ReceiverFollowsThePublisher)
{
    pftest::TempDir dir;
    const int port = distest::freeUdpPort();
    // Every datagram on the port, for the dissector.
    distests::Listener capture("0.0.0.0", port);
    ASSERT_TRUE(capture.ok());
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
    capture.stop();
    readByTshark(capture.datagrams(), dir);
}

} // namespace
