// Two dis_station programs on one loopback port, as real processes: one
// publishes its plane, the other shows it as a copy on a player of its own
// and follows it; the rounds the first fires show on both.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "pftest.h"

#include "distest_cct.h"
#include "distest_station.h"

#include "dtpcap.h"
#include "fuzzreplay.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using distests::Station;

using pftest::commandOutput;

// The datagrams of a run as the Wireshark dissector reads them (tshark):
// A's Entity State PDUs, with the marking, at the place PROJ gives for
// A's position, its final PDU on disabling, its Fire PDU with the burst
// `fire` sends and its Detonation PDU, and nothing malformed.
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
    EXPECT_EQ(commandOutput(read + "-Y _ws.malformed -T fields -e frame.number 2>/dev/null"), "");
    std::istringstream rows(commandOutput(
        read + "-T fields -E occurrence=a -e dis.pdu_type -e dis.entity_id_site -e dis.entity_id_application "
               "-e dis.entity_id_entity -e dis.entity_marking -e dis.appearance -e dis.entity_location.x "
               "-e dis.entity_location.y -e dis.entity_location.z -e dis.event_number -e dis.warhead -e dis.fuse "
               "-e dis.quality -e dis.rate -e dis.range -e dis.detonation.result 2>/dev/null"));
    const std::vector<std::vector<double>> where = distests::cct(true, {{0, 0, 0}, {100, 0, 100}});
    ASSERT_EQ(where.size(), 2u);
    int states = 0, atStart = 0, moved = 0, final = 0, fires = 0, detonations = 0;
    for (std::string row; std::getline(rows, row);) {
        // A field seen several times (a Fire PDU's three identifiers)
        // gives its values separated by commas: the sender's comes first.
        std::vector<std::string> f;
        std::istringstream cells(row);
        for (std::string cell; std::getline(cells, cell, '\t');)
            f.push_back(cell.substr(0, cell.find(',')));
        f.resize(16);
        if (f[1] + ":" + f[2] + ":" + f[3] != "1:1:1")
            continue;
        if (f[0] == "2") {
            fires++;
            EXPECT_EQ(std::vector<std::string>(f.begin() + 9, f.begin() + 15),
                      (std::vector<std::string>{"1", "1000", "1000", "1", "0", "1000"}))
                << row;
        } else if (f[0] == "3") {
            detonations++;
            EXPECT_EQ(f[9], "1") << row;
            EXPECT_EQ(f[15], "1") << row;
        }
        if (f[0] != "1")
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
    EXPECT_EQ(fires, 1);
    EXPECT_EQ(detonations, 1);
}

// Where a point shows in a station's 320 x 240 window, top row first: the
// eye looks north, level, with a horizontal field of 60 degrees.
struct Pixel {
    double x, y;
};
Pixel project(const double eye[3], const double p[3])
{
    const double ahead = p[1] - eye[1], t = std::tan(30.0 * M_PI / 180.0);
    const double half = Station::kWidth / 2.0;
    return {half + (p[0] - eye[0]) / ahead / t * half, Station::kHeight / 2.0 - (p[2] - eye[2]) / ahead / t * half};
}

// Pixels of a burst (orange to yellow; the red model has no green) within
// `radius` of a point. A burst grows from nothing and darkens to black
// over its fade: a station that draws a few frames a second shows it in
// one or two, so a dim one counts too.
int burstPixels(const std::vector<unsigned char> &rgb, Pixel at, double radius = 40.0)
{
    int n = 0;
    for (int y = 0; y < Station::kHeight; y++)
        for (int x = 0; x < Station::kWidth && !rgb.empty(); x++) {
            const unsigned char *c = &rgb[(static_cast<size_t>(y) * Station::kWidth + x) * 3];
            if (std::hypot(x - at.x, y - at.y) <= radius && c[0] >= 60 && c[1] >= 15 && c[1] < c[0] && c[2] <= 60)
                n++;
        }
    return n;
}

// Whether a burst shows near `onA` on station A's window and near `onB`
// on B's: each draws it some frames after it printed the event, however
// far behind its drawing runs, and it fades within seconds. So both are
// asked for frames at once, from the moment the round is fired, and a
// station that has shown it is asked no more.
void burstsShow(Station &a, Pixel onA, Station &b, Pixel onB, bool shown[2])
{
    shown[0] = shown[1] = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(shown[0] && shown[1]) && std::chrono::steady_clock::now() < end) {
        const std::string fromA = shown[0] ? "" : a.askSnap(), fromB = shown[1] ? "" : b.askSnap();
        shown[0] = shown[0] || burstPixels(a.snapped(fromA), onA) > 0;
        shown[1] = shown[1] || burstPixels(b.snapped(fromB), onB) > 0;
    }
}

// A fires and detonates a round: both stations show each burst where it
// happened, and B's callbacks print the events.
void weaponsShowOnBoth(Station &a, Station &b)
{
    // Heading west, so the burst 20 m ahead is clear of the plane, in view
    // of both eyes.
    a.send("pos plane 0 50 0 90 0 0");
    // x may print as -0.00.
    ASSERT_TRUE(b.waitFor("0.00 50.00 0.00 90.00 0.00")) << b.output();
    const double burst[3] = {-20, 50, 0}, eyeA[3] = {0, -30, 0}, eyeB[3] = {0, -80, 20};
    const Pixel onA = project(eyeA, burst), onB = project(eyeB, burst);
    struct Shot {
        const char *command, *answer, *seen;
    } shots[] = {
        {"fire plane", "fire plane event 1\n", "fire event 1 attacker <InboundObject1>"},
        {"detonate plane 1 1", "detonate plane event 1 result 1 status 0\n", "detonation event 1 result 1 "},
    };
    for (const Shot &s : shots) {
        // The last burst is over and handed back before the next.
        ASSERT_TRUE(a.waitFor("effects in use 0 ")) << a.output();
        ASSERT_TRUE(b.waitFor("effects in use 0 ")) << b.output();
        EXPECT_EQ(burstPixels(a.snap(), onA), 0) << s.command;
        EXPECT_EQ(burstPixels(b.snap(), onB), 0) << s.command;
        a.send(s.command);
        bool shown[2];
        burstsShow(a, onA, b, onB, shown);
        EXPECT_TRUE(shown[0]) << s.command << " on A at " << onA.x << "," << onA.y;
        EXPECT_TRUE(shown[1]) << s.command << " on B at " << onB.x << "," << onB.y;
        ASSERT_TRUE(a.printed(s.answer)) << a.output();
        ASSERT_TRUE(b.printed(s.seen)) << b.output();
    }
}

TEST(DisStations, ReceiverFollowsThePublisher)
{
    pftest::TempDir dir;
    const int port = plFreeLocalPort();
    // Every datagram on the port, for the dissector.
    distests::Listener capture("0.0.0.0", port);
    ASSERT_TRUE(capture.ok());
    Station b(DIS_STATIONS_DIR "/station-b.adf", port, dir, "b",
              {"--grab", dir.path() + "/b-last.ppm", "--record", dir.path() + "/b-record"});
    ASSERT_TRUE(b.waitFor("remote entities 0")) << b.output();
    Station a(DIS_STATIONS_DIR "/station-a.adf", port, dir, "a", {"--grab", dir.path() + "/a-last.ppm"});
    ASSERT_TRUE(a.waitFor("outbound plane id 1:1:1")) << a.output();

    EXPECT_TRUE(b.waitFor("inbound plane-0 id 1:1:1 clone InboundObject1 player Inbound-Player0")) << b.output();
    EXPECT_TRUE(b.printed("new entity InboundObject1")) << b.output();
    a.send("pos plane 100 0 100 0 0 0");
    // Smoothed over ten frames: it gets there within a few seconds.
    EXPECT_TRUE(b.waitFor("player Inbound-Player0 pose 100.00 0.00 100.00")) << b.output();
    a.send("pos plane 100 0 100 30 10 0");
    EXPECT_TRUE(b.waitFor("pose 100.00 0.00 100.00 30.00 10.00")) << b.output();
    weaponsShowOnBoth(a, b);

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

    // B kept each datagram it received as a file, as it was sent.
    const std::vector<std::vector<uint8_t>> sent = capture.datagrams();
    const std::set<std::vector<uint8_t>> heard(sent.begin(), sent.end());
    const std::vector<std::string> kept = pftest::corpusFiles(dir.path() + "/b-record");
    EXPECT_GE(kept.size(), 10u);
    for (const std::string &f : kept)
        EXPECT_EQ(heard.count(pftest::fileBytes(f)), 1u) << f;
}

} // namespace
