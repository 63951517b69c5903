// A scripted flight of the program, as a player would fly it: F9 starts
// play, one middle click fires at the gantry ahead of the German start,
// and with the left button held and the pointer below the window's centre
// the aircraft takes off and climbs. What the station publishes is read
// on its own loopback DIS port. Escape then ends it with status 0.
#include "dislisten.h"
#include "gamerun.h"
#include "inputscript.h"

#include "pfpwin.h"
#include "window.h"

#include <X11/keysym.h>
#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>

namespace test_flight {

using namespace gametest;

struct Cells {
    std::atomic<int> loop{0};
    std::atomic<unsigned long> window{0};
};
Cells *cells;

void onPage(int page)
{
    if (page == 0)
        cells->window.store(pfGetPWinWSWindow(ksFindWin("Main")->getPipeWindow()));
}

void onLoop()
{
    arenasAreRoots();
    cells->loop.store(1);
}

double float64(const std::vector<uint8_t> &p, size_t at)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; i++)
        bits = bits << 8 | p[at + i];
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// The height of an Entity State PDU's location: its distance from the
// earth's centre when the station converts to world coordinates (a
// climb of metres changes it by as many), else its z.
double height(const std::vector<uint8_t> &p)
{
    const double x = float64(p, 48), y = float64(p, 56), z = float64(p, 64);
    const double r = std::sqrt(x * x + y * y + z * z);
    return r > 1e6 ? r : z;
}

TEST(Flight, F9PlaysTheGunHitsTheGantryAndTheAircraftClimbs)
{
    ASSERT_NO_FATAL_FAILURE(shareCells(&cells));

    RunCopy rc("640 480");
    const pid_t child = startGame(rc, {"zarvo", "-noinstruct", "zarvo.adf"}, [] {
        _zarvoPageHook(onPage);
        _zarvoLoopHook(onLoop);
    });
    // Only after the fork: the game's process has no use for its thread's
    // memory. Nothing is published before F9.
    Listener dis(rc.disPort);
    ASSERT_TRUE(dis.ok());
    ASSERT_TRUE(waitFor(120, [] { return cells->loop.load() && cells->window.load(); })) << rc.out();
    const unsigned long win = cells->window.load();
    {
        pftest::XInput x;
        ASSERT_TRUE(x.ok());
        ASSERT_TRUE(x.waitSelected(win, KeyPressMask | ButtonPressMask, 120.0));
        x.focus(win);
        InputScript hands(x, win);
        ASSERT_TRUE(hands.pointer(0.0f, 0.0f));

        // 1. F9: the Fokker D VII is published.
        size_t seen = 0;
        x.key(XK_F9);
        double ground = 0.0;
        bool published = false;
        EXPECT_TRUE(waitFor(60, [&] {
            for (const auto &p : dis.since(&seen))
                if (pduType(p) == kEntityState && entityType(p, 20) == "1:2:0:0:0:0:1") {
                    ground = height(p);
                    published = true;
                }
            return published;
        })) << "no Entity State PDU of the aircraft\n"
            << rc.out();

        // 2. One middle click while standing: a gun round, and its hit on
        // the gantry.
        bool fired = false, hit = false;
        // The button is held until both are seen: how soon depends on the
        // frame rate the machine gives the game, which the test does not pin.
        const bool both = hands.holdUntil(2, 0.0f, 0.0f, 60.0, [&] {
            for (const auto &p : dis.since(&seen)) {
                if (pduType(p) == kFire && entityType(p, 64) == "2:8:225:2:0:0:0")
                    fired = true;
                if (pduType(p) == kDetonation && p.size() > 100 && entityType(p, 72) == "2:8:225:2:0:0:0" &&
                    p[100] == 1)
                    hit = true;
                if (pduType(p) == kEntityState && entityType(p, 20) == "1:2:0:0:0:0:1")
                    ground = height(p);
            }
            return fired && hit;
        });
        EXPECT_TRUE(both) << "fire " << fired << " detonation on the gantry " << hit << "\n" << rc.out();

        // Space drops a bomb. A bomb leaves at most every 1.5 s of game
        // time, counted from the start of play as from a last drop, and the
        // gun's hit may come sooner: space is pressed again until one falls.
        bool bombed = false;
        EXPECT_TRUE(waitFor(30.0, [&] {
            x.key(XK_space);
            return waitFor(1.0, [&] {
                for (const auto &p : dis.since(&seen))
                    if (pduType(p) == kFire && entityType(p, 64) == "2:2:225:2:0:0:1")
                        bombed = true;
                return bombed;
            });
        })) << "no Fire PDU of a bomb\n"
            << rc.out();

        // 3. Throttle up with the nose raised: it leaves the ground.
        double top = ground;
        EXPECT_TRUE(hands.holdUntil(1, 0.0f, -0.1f, 120, [&] {
            for (const auto &p : dis.since(&seen))
                if (pduType(p) == kEntityState && entityType(p, 20) == "1:2:0:0:0:0:1")
                    top = std::max(top, height(p));
            return top - ground >= 30.0;
        })) << "climbed " << top - ground << " m\n"
            << rc.out();
        hands.release();

        // F9 goes back to the selection view, where nothing is published,
        // and F9 again flies a fresh aircraft from the airfield.
        x.key(XK_F9);
        EXPECT_TRUE(waitFor(30, [&] {
            // Quiet for two seconds.
            size_t from = seen;
            pftest::napMs(2000);
            bool published = false;
            for (const auto &p : dis.since(&from))
                published = published || (pduType(p) == kEntityState && entityType(p, 20) == "1:2:0:0:0:0:1");
            seen = from;
            return !published;
        })) << "the aircraft is still published after F9\n"
            << rc.out();
        // A game held off the processor for those two seconds is as quiet,
        // and reads both presses in one batch, where a key counts once: it
        // then stays in the selection view. So F9 is pressed again while no
        // fresh aircraft comes (one waits a heartbeat before its first PDU).
        bool fresh = false;
        for (int tries = 0; tries < 4 && !fresh; tries++) {
            x.key(XK_F9);
            fresh = waitFor(30, [&] {
                for (const auto &p : dis.since(&seen))
                    if (pduType(p) == kEntityState && entityType(p, 20) == "1:2:0:0:0:0:1" &&
                        std::fabs(height(p) - ground) < 1.0)
                        return true;
                return false;
            });
        }
        EXPECT_TRUE(fresh) << "no aircraft on the airfield after the second F9\n" << rc.out();

        x.key(XK_Escape);
    }
    EXPECT_EQ(pftest::waitBounded(child, 60), 0) << rc.out();
    EXPECT_TRUE(noneLeft()) << "a process of the game outlived it";
    munmap(cells, sizeof(Cells));
}

} // namespace test_flight
