// Two stations on one machine, as two players start them: each program
// on an X server of its own, with its own sound-server port and temporary
// folder, both on one DIS port (address reuse and the loopback
// broadcast). A German Fokker D VII and an Allied Sopwith stand at their
// starts; each station names the other's aircraft and shows it on its
// map; when the Sopwith's program ends, the German station deletes it.
// What both put on the port is read by tshark.
#include "dislisten.h"
#include "gamerun.h"
#include "inputscript.h"
#include "screen.h"

#include "dtpcap.h"
#include "pfpwin.h"
#include "window.h"

#include <X11/keysym.h>
#include <atomic>
#include <ctime>
#include <set>
#include <sstream>
#include <sys/mman.h>

namespace test_stations {

namespace {

using namespace gametest;

struct Cells {
    std::atomic<int> loop[2];
    std::atomic<unsigned long> window[2];
};
Cells *cells;
int gStation; // which station a forked program is

const std::string kFokker = "1:2:0:0:0:0:1", kSopwith = "1:2:0:0:0:0:5";

// The starts, and where the cockpit's map shows a place: the map's
// viewport is 0.735-0.973 x 0.651-0.956 of the channel (which covers the
// window), showing x -4600..4500 and y -3800..4500.
constexpr double kGermanStart[2] = {4014.19, -730.58}, kAlliedStart[2] = {1128.99, 2060.81};

void mapPixel(const Shot &s, const double at[2], int *x, int *y)
{
    const double fx = 0.735 + (at[0] + 4600.0) / 9100.0 * 0.238;
    const double fy = 0.651 + (at[1] + 3800.0) / 8300.0 * 0.305;
    *x = static_cast<int>(std::lround(fx * (s.width - 1)));
    *y = static_cast<int>(std::lround((1.0 - fy) * (s.height - 1)));
}

// A marker's outline of exactly `rgb` within 8 pixels of the place.
bool marker(const Shot &s, const double at[2], int r, int g, int b)
{
    int x, y;
    mapPixel(s, at, &x, &y);
    return s.near(x, y, 8, r, g, b);
}

std::vector<std::string> split(const std::string &line, char by)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string c; std::getline(in, c, by);)
        out.push_back(c);
    return out;
}

// One station: its X server, run folder and program.
struct Station {
    explicit Station(int index) : index(index), rc("640 480") {}
    int index;
    PrivateDisplay xs;
    RunCopy rc;
    pid_t pid = -1;
    unsigned long win = 0;

    void start()
    {
        xs.use();
        gStation = index;
        pid = startGame(rc, {"zarvo", "-noinstruct", "zarvo.adf"}, [] {
            _zarvoPageHook([](int page) {
                if (page == 0)
                    cells->window[gStation].store(pfGetPWinWSWindow(ksFindWin("Main")->getPipeWindow()));
            });
            _zarvoLoopHook([] {
                arenasAreRoots();
                cells->loop[gStation].store(1);
            });
        });
    }
    bool running()
    {
        if (!waitFor(120, [this] { return cells->loop[index].load() && cells->window[index].load(); }))
            return false;
        win = cells->window[index].load();
        return true;
    }
    bool says(const std::string &text, double seconds)
    {
        return waitFor(seconds, [&] { return rc.out().find(text) != std::string::npos; });
    }
};

} // namespace

TEST(Stations, TwoStationsOnOnePortSeeEachOther)
{
    if (system("tshark -v > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed (scripts/bootstrap installs it)";
    ASSERT_NO_FATAL_FAILURE(shareCells(&cells));
    Station german(0), allied(1);
    ASSERT_TRUE(german.xs.ok() && allied.xs.ok()) << "Xvfb did not start";
    // One DIS port for both.
    allied.rc.disPort = german.rc.disPort;
    allied.rc.adf(allied.rc.port, "640 480");
    Listener dis(german.rc.disPort);
    ASSERT_TRUE(dis.ok());

    // The German station flies the first choice, the Fokker D VII (F9).
    const time_t germanAt = time(nullptr);
    german.start();
    ASSERT_TRUE(german.running()) << german.rc.out();
    auto published = [&](const std::string &type) {
        return waitFor(60, [&] {
            for (const auto &p : dis.all())
                if (pduType(p) == kEntityState && entityType(p, 20) == type)
                    return true;
            return false;
        });
    };
    {
        german.xs.use();
        pftest::XInput x;
        ASSERT_TRUE(x.ok());
        ASSERT_TRUE(x.waitSelected(german.win, KeyPressMask, 20.0));
        x.focus(german.win);
        x.key(XK_F9);
        EXPECT_TRUE(published(kFokker)) << german.rc.out();
    }

    // The Allied station, a second later at least (the host number is
    // the start's second): the Sopwith's box, then the start box.
    while (time(nullptr) == germanAt)
        pftest::napMs(50);
    allied.start();
    ASSERT_TRUE(allied.running()) << allied.rc.out();
    {
        allied.xs.use();
        pftest::XInput x;
        WindowReader screen;
        ASSERT_TRUE(x.ok() && screen.ok());
        ASSERT_TRUE(x.waitSelected(allied.win, KeyPressMask | ButtonPressMask, 20.0));
        x.focus(allied.win);
        InputScript hands(x, allied.win);
        const Overlay o(hands.width(), hands.height());
        Shot shot;
        EXPECT_TRUE(hands.holdUntil(1, o.sx(0.155), o.sy(0.60), 30, [&] {
            return screen.grab(allied.win, &shot) && outlined(shot, o, 0.06, 0.25, 0.56, 0.64, 0, 255, 0);
        })) << "the Sopwith was not chosen\n"
            << allied.rc.out();
        EXPECT_TRUE(hands.holdUntil(1, o.sx(0.95), o.sy(0.175), 60, [&] {
            for (const auto &p : dis.all())
                if (pduType(p) == kEntityState && entityType(p, 20) == kSopwith)
                    return true;
            return false;
        })) << "the Sopwith was not published\n"
            << allied.rc.out();
    }

    // Each names the other.
    EXPECT_TRUE(german.says(" Received SOPWITH \n", 30)) << german.rc.out();
    EXPECT_TRUE(allied.says(" Received FOKKER\n", 30)) << allied.rc.out();

    // Each map: the German station shows the Sopwith green (it stands
    // lower, at the Allied start); the Allied station the Fokker orange.
    Shot shot;
    {
        german.xs.use();
        WindowReader screen;
        EXPECT_TRUE(waitFor(30, [&] {
            return screen.grab(german.win, &shot) && marker(shot, kAlliedStart, 0, 255, 0) &&
                   marker(shot, kGermanStart, 255, 0, 0);
        })) << "the German station's map";
    }
    {
        allied.xs.use();
        WindowReader screen;
        EXPECT_TRUE(waitFor(30, [&] {
            return screen.grab(allied.win, &shot) && marker(shot, kGermanStart, 255, 127, 0) &&
                   marker(shot, kAlliedStart, 255, 0, 0);
        })) << "the Allied station's map";
    }

    // The Sopwith's program ends; the German station deletes it within
    // the DIS time-out, and its marker goes.
    {
        allied.xs.use();
        pftest::XInput x;
        ASSERT_TRUE(x.ok());
        x.focus(allied.win);
        x.key(XK_Escape);
    }
    EXPECT_EQ(pftest::waitBounded(allied.pid, 60), 0) << allied.rc.out();
    EXPECT_TRUE(german.says("Delete DIS entity!  type= <5>", 30)) << german.rc.out();
    {
        german.xs.use();
        WindowReader screen;
        EXPECT_TRUE(waitFor(10, [&] {
            return screen.grab(german.win, &shot) && !marker(shot, kAlliedStart, 0, 255, 0);
        })) << "the Sopwith's marker stays";
    }
    {
        german.xs.use();
        pftest::XInput x;
        ASSERT_TRUE(x.ok());
        x.focus(german.win);
        x.key(XK_Escape);
    }
    EXPECT_EQ(pftest::waitBounded(german.pid, 60), 0) << german.rc.out();
    for (const Station *s : {&german, &allied})
        EXPECT_EQ(s->rc.out().find("Cannot find"), std::string::npos) << s->rc.out();
    german.xs.restore();
    munmap(cells, sizeof(Cells));

    // The dissector's reading of both stations' Entity State PDUs.
    const auto all = dis.all();
    pftest::TempDir dir;
    const std::string file = dir.path() + "/stations.pcap";
    ASSERT_EQ(DtWritePcap(file.c_str(), all), 0);
    const std::string read = "tshark -r '" + file + "' -d udp.port==3000,dis ";
    EXPECT_EQ(pftest::commandOutput(read + "-Y _ws.malformed -T fields -e frame.number 2>/dev/null"), "");
    std::istringstream rows(pftest::commandOutput(
        read + "-Y 'dis.pdu_type == 1' -T fields -e dis.entity_id_site -e dis.entity_id_application "
               "-e dis.entityKind -e dis.entityDomain -e dis.extra -e dis.entity_marking -e dis.appearance "
               "-E occurrence=f 2>/dev/null"));
    std::set<std::string> stations, types;
    size_t states = 0;
    char host[64] = {};
    gethostname(host, sizeof host - 1);
    for (std::string row; std::getline(rows, row);) {
        auto f = split(row, '\t');
        f.resize(7);
        if (f[2] != "1" || f[3] != "2" || (f[4] != "1" && f[4] != "5"))
            continue; // another entity of the game's (the train's cars are land platforms)
        states++;
        stations.insert(f[0] + ":" + f[1]);
        types.insert(f[2] + ":" + f[3] + ":" + f[4]);
        EXPECT_EQ(f[5], std::string(host).substr(0, 7)) << row;
        EXPECT_FALSE(f[6].empty()) << "no appearance: " << row;
    }
    EXPECT_GE(states, 2u);
    EXPECT_EQ(stations.size(), 2u) << "the two stations' hosts";
    EXPECT_EQ(types, (std::set<std::string>{"1:2:1", "1:2:5"}));
    EXPECT_TRUE(noneLeftBut({german.xs.pid(), allied.xs.pid()}, 20)) << "a process of the games outlived them";
}

} // namespace test_stations

// X11 defines None, which names an enumerator of a source after this one
// in a unity batch (no game test uses X's None).
#undef None
