// What a playing, firing station puts on its loopback DIS port, as the
// Wireshark dissector (tshark) reads it: the gun's Fire PDUs with munition
// 2:8:225:2:0:0:0, quantity 1 and rate 1, about five a second; a bomb's
// Fire PDU with 2:2:225:2:0:0:1; Detonations with result 1 (entity) or 3
// (ground); no Fire PDU of anybody else (the enemies' guns and the flak
// send none); and nothing the dissector flags as malformed.
#include "dislisten.h"
#include "gamerun.h"
#include "inputscript.h"

#include "dtpcap.h"
#include "pfpwin.h"
#include "window.h"

#include <X11/keysym.h>
#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>

namespace test_weapons_dis {

namespace {

using namespace gametest;

struct Cells {
    std::atomic<int> loop{0};
    std::atomic<unsigned long> window{0};
};
Cells *cells;

// The sending entity: the Entity State's own identifier, a Fire's or a
// Detonation's firing entity.
std::string entityId(const std::vector<uint8_t> &p)
{
    if (p.size() < 18)
        return "";
    return std::to_string(p[12] << 8 | p[13]) + ":" + std::to_string(p[14] << 8 | p[15]) + ":" +
           std::to_string(p[16] << 8 | p[17]);
}

size_t count(const std::vector<std::vector<uint8_t>> &all, int type, const std::string &munition)
{
    size_t n = 0;
    for (const auto &p : all)
        n += pduType(p) == type && entityType(p, type == kFire ? 64 : 72) == munition;
    return n;
}

std::vector<std::string> split(const std::string &line, char by)
{
    std::vector<std::string> out;
    std::istringstream cells(line);
    for (std::string c; std::getline(cells, c, by);)
        out.push_back(c);
    return out;
}

} // namespace

TEST(WeaponsDis, AFiringStationsFireAndDetonationPdusDecode)
{
    if (system("tshark -v > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed (scripts/bootstrap installs it)";
    ASSERT_NO_FATAL_FAILURE(shareCells(&cells));
    const std::string gun = "2:8:225:2:0:0:0", bomb = "2:2:225:2:0:0:1";

    RunCopy rc("320 240");
    const pid_t child = startGame(rc, {"zarvo", "-noinstruct", "zarvo.adf"}, [] {
        _zarvoPageHook([](int page) {
            if (page == 0)
                cells->window.store(pfGetPWinWSWindow(ksFindWin("Main")->getPipeWindow()));
        });
        _zarvoLoopHook([] {
            arenasAreRoots();
            cells->loop.store(1);
        });
    });
    // Only after the fork: the game's process has no use for its thread.
    // Nothing is published before F9.
    Listener dis(rc.disPort);
    ASSERT_TRUE(dis.ok());
    ASSERT_TRUE(waitFor(120, [] { return cells->loop.load() && cells->window.load(); })) << rc.out();
    std::string plane;
    {
        pftest::XInput x;
        ASSERT_TRUE(x.ok());
        const unsigned long win = cells->window.load();
        ASSERT_TRUE(x.waitSelected(win, KeyPressMask | ButtonPressMask, 120.0));
        x.focus(win);
        InputScript hands(x, win);
        ASSERT_TRUE(hands.pointer(0.0f, 0.0f));
        x.key(XK_F9);
        EXPECT_TRUE(waitFor(60, [&] {
            for (const auto &p : dis.all())
                if (pduType(p) == kEntityState && entityType(p, 20) == "1:2:0:0:0:0:1")
                    plane = entityId(p);
            return !plane.empty();
        })) << "the aircraft was never published\n"
            << rc.out();

        // A burst at the gantry, then one bomb.
        EXPECT_TRUE(hands.holdUntil(2, 0.0f, 0.0f, 60, [&] {
            const auto all = dis.all();
            return count(all, kFire, gun) >= 12 && count(all, kDetonation, gun) >= 1;
        })) << rc.out();
        x.key(XK_space);
        EXPECT_TRUE(waitFor(30, [&] { return count(dis.all(), kFire, bomb) >= 1; })) << rc.out();
        x.key(XK_Escape);
    }
    EXPECT_EQ(pftest::waitBounded(child, 60), 0) << rc.out();
    EXPECT_TRUE(noneLeft()) << "a process of the game outlived it";
    munmap(cells, sizeof(Cells));

    const auto all = dis.all();
    for (const auto &p : all)
        if (pduType(p) == kFire) {
            EXPECT_EQ(entityId(p), plane) << "a Fire PDU of another entity";
            const std::string m = entityType(p, 64);
            EXPECT_TRUE(m == gun || m == bomb) << m;
        }

    // The dissector's reading of the same datagrams.
    pftest::TempDir dir;
    const std::string file = dir.path() + "/station.pcap";
    ASSERT_EQ(DtWritePcap(file.c_str(), all), 0);
    const std::string read = "tshark -r '" + file + "' -d udp.port==3000,dis ";
    EXPECT_EQ(pftest::commandOutput(read + "-Y _ws.malformed -T fields -e frame.number 2>/dev/null"), "");
    std::istringstream rows(pftest::commandOutput(
        read + "-Y 'dis.pdu_type == 2 || dis.pdu_type == 3' -T fields -e dis.pdu_type -e dis.entityKind "
               "-e dis.entityDomain -e dis.country -e dis.quality -e dis.rate -e dis.detonation.result "
               "-E occurrence=l 2>/dev/null"));
    size_t fires = 0, detonations = 0;
    for (std::string row; std::getline(rows, row);) {
        auto f = split(row, '\t');
        f.resize(7);
        if (f[0] == "2") {
            fires++;
            EXPECT_EQ(f[1] + ":" + f[3], "2:225") << row;
            EXPECT_EQ(f[4] + " " + f[5], "1 1") << "quantity and rate: " << row;
        } else if (f[0] == "3") {
            detonations++;
            EXPECT_TRUE(f[6] == "1" || f[6] == "3") << "result: " << row;
        }
    }
    EXPECT_EQ(fires, count(all, kFire, gun) + count(all, kFire, bomb));
    EXPECT_GE(detonations, 1u);

    // About five shots a second, never more (one every 0.2 s to the next
    // frame): the rate over the whole burst, by arrival, so that only the
    // first and the last arrival's delay count; the margin takes a third
    // of a second of such delay.
    const std::vector<double> at = dis.times();
    std::vector<double> shots;
    for (size_t i = 0; i < all.size(); i++)
        if (pduType(all[i]) == kFire && entityType(all[i], 64) == gun)
            shots.push_back(at[i]);
    ASSERT_GE(shots.size(), 12u);
    const double rate = (shots.size() - 1) / (shots.back() - shots.front());
    printf("%zu gun Fire PDUs over %.3f s: %.2f a second\n", shots.size(), shots.back() - shots.front(), rate);
    EXPECT_LE(rate, 6.0);
}

} // namespace test_weapons_dis
