// One game played through as a person plays it, on an X server of the
// test's own: the selection screen (boxes under the pointer), the start
// box, the gantry ahead of the German start shot once (score, damage,
// explosion, the Detonation PDU), a climb with the guns in bursts, F9 back
// to the selection screen and the quit box. What the program shows is
// read from the screen, what it sends from its DIS port, what it plays
// from the WAV file its sound server writes.
#include "banks.h"
#include "dislisten.h"
#include "gamerun.h"
#include "inputscript.h"
#include "screen.h"

#include "kskernel.h"
#include "pfpwin.h"
#include "pfscene.h"
#include "tn.h"
#include "window.h"

#include <X11/keysym.h>
#include <atomic>
#include <sys/mman.h>

namespace test_playthrough {

namespace {

using namespace gametest;

struct Cells {
    std::atomic<int> loop{0};
    std::atomic<unsigned long> window{0};
    // The sounds the program holds at each entry to the selection screen.
    std::atomic<int> visits{0};
    int sounds[4];
    // Set once the test has looked for the shot's ground explosion.
    std::atomic<int> explosionSeen{0};
    int state = -1;
};
Cells *cells;

// Each frame of the application process, before the frame's work.
void eachFrame(void *, void *)
{
    const int state = gApp ? static_cast<int>(gApp->gameState) : -1;
    if (state == ZARVO_SELECTION && cells->state != ZARVO_SELECTION) {
        const int i = cells->visits.load();
        if (i < 4) {
            cells->sounds[i] = tnGetNumSnd();
            cells->visits.store(i + 1);
        }
    }
    cells->state = state;
    // A big ground explosion shows for as long as its sequence runs, a
    // fraction of a second; a test slowed by a loaded machine may look
    // later than that. Until the test has looked, a placed one stays and
    // its sequence runs again.
    if (gApp && gApp->bigGndObjs && !cells->explosionSeen.load())
        for (int i = 0; i < gApp->bigGndObjs->count; i++) {
            ksObjBankCopy &c = gApp->bigGndObjs->copies[i];
            if (!c.inUse)
                continue;
            c.startTime = ksGetTime();
            if (c.sequence && pfGetSeqMode(c.sequence) == PFSEQ_STOP)
                pfSeqMode(c.sequence, PFSEQ_START);
        }
}

// Boxes of the selection screen, overlay coordinates: x0, x1, y0, y1.
struct Box {
    double x0, x1, y0, y1;
    double cx() const { return (x0 + x1) * 0.5; }
    double cy() const { return (y0 + y1) * 0.5; }
};
constexpr Box kFokker = {0.06, 0.325, 0.43, 0.55};  // box 0, the first choice
constexpr Box kSkyduke = {0.41, 0.69, 0.41, 0.58};  // box 1, nearest the centre
constexpr Box kSopwith = {0.06, 0.25, 0.56, 0.64};  // box 3
constexpr Box kStart = {0.9, 1.0, 0.15, 0.2};       // box 9
constexpr Box kQuit = {0.0, 0.1, 0.15, 0.2};        // box 10

const std::string kFokkerType = "1:2:0:0:0:0:1", kGun = "2:8:225:2:0:0:0";

bool red(const unsigned char *c)
{
    return c[0] >= 200 && c[1] <= 60 && c[2] <= 60;
}
// The tracers' colour, drawn unlit: nothing of the world is this red.
bool tracer(const unsigned char *c)
{
    return c[0] >= 245 && c[1] <= 10 && c[2] <= 10;
}
// The gantry standing (230, 20, 220), and broken (40, 40, 40).
bool undamaged(const unsigned char *c)
{
    return c[0] > 2 * c[1] + 20 && c[2] > 2 * c[1] + 20;
}
bool damaged(const unsigned char *c)
{
    return c[0] >= 20 && c[0] <= 75 && std::abs(c[0] - c[1]) <= 12 && std::abs(c[1] - c[2]) <= 12;
}
// A big ground explosion's burst, from (255, 50, 20) fading to (50, 30, 20).
bool burst(const unsigned char *c)
{
    return c[0] >= 80 && c[0] > 2.5 * c[1] && c[2] < c[1];
}

// The largest absolute sample of a 24-bit WAV file the server is still
// writing (its header's sizes are not final yet).
int loudest(const std::string &path)
{
    const std::string s = slurp(path);
    int most = 0;
    for (size_t at = 44; at + 3 <= s.size(); at += 3) {
        int v = static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
                static_cast<uint8_t>(s[at + 2]) << 16;
        if (v & 0x800000)
            v -= 0x1000000;
        most = std::max(most, std::abs(v));
    }
    return most;
}

// How long the shot's effects may take to show. The round's flight is
// game time, but a game slowed by a loaded machine (or the sanitizers)
// shows it late, so this bounds a wait for the state, not the game's speed.
constexpr double kWithin = 30.0;

} // namespace

TEST(PlayThrough, SelectStartShootClimbAndQuit)
{
    PrivateDisplay xs;
    ASSERT_TRUE(xs.ok()) << "Xvfb did not start";
    xs.use();
    ASSERT_NO_FATAL_FAILURE(shareCells(&cells));
    RunCopy rc("640 480");
    const pid_t child = startGame(rc, {"zarvo", "-noinstruct", "zarvo.adf"}, [] {
        _zarvoPageHook([](int page) {
            if (page == 0)
                cells->window.store(pfGetPWinWSWindow(ksFindWin("Main")->getPipeWindow()));
        });
        _zarvoLoopHook([] {
            arenasAreRoots();
            ksAddFunc(ksGetSys(), KS_PREFRAME_FUNC, eachFrame, nullptr);
            cells->loop.store(1);
        });
    });
    Listener dis(rc.disPort);
    ASSERT_TRUE(dis.ok());
    ASSERT_TRUE(waitFor(120, [] { return cells->loop.load() && cells->window.load(); })) << rc.out();
    const unsigned long win = cells->window.load();
    int status = -1;
    {
        pftest::XInput x;
        WindowReader screen;
        ASSERT_TRUE(x.ok() && screen.ok());
        ASSERT_TRUE(x.waitSelected(win, KeyPressMask | ButtonPressMask | PointerMotionMask, 120.0));
        x.focus(win);
        InputScript hands(x, win);
        const Overlay o(hands.width(), hands.height());
        Shot shot;
        auto see = [&](double seconds, const std::function<bool(const Shot &)> &seen) {
            return waitFor(seconds, [&] { return screen.grab(win, &shot) && seen(shot); });
        };
        auto outline = [&](const Box &b, int r, int g, int bl) {
            return [&o, b, r, g, bl](const Shot &s) { return outlined(s, o, b.x0, b.x1, b.y0, b.y1, r, g, bl); };
        };

        const int cx = hands.width() / 2;
        const int cy = static_cast<int>(std::lround((1.0 - 0.585) * (hands.height() - 1))); // the main view's centre
        // 1. The selection screen, the pointer at the centre: the chosen
        // Fokker's box green, the Skyduke's under the pointer red.
        ASSERT_TRUE(hands.pointer(0.0f, 0.0f));
        EXPECT_TRUE(see(60, [&](const Shot &s) { return outline(kFokker, 0, 255, 0)(s) && outline(kSkyduke, 255, 0, 0)(s); }))
            << "box 0 green and box 1 red\n"
            << rc.out();

        // 2. The Sopwith's box under the pointer turns red; back to the
        // Fokker's, then a click on the start box.
        ASSERT_TRUE(hands.pointer(o.sx(kSopwith.cx()), o.sy(kSopwith.cy())));
        EXPECT_TRUE(see(20, outline(kSopwith, 255, 0, 0))) << "box 3 red under the pointer";
        ASSERT_TRUE(hands.pointer(o.sx(kFokker.cx()), o.sy(kFokker.cy())));
        EXPECT_TRUE(see(20, outline(kFokker, 255, 0, 0))) << "box 0 red under the pointer";
        // The click is held until play shows the gantry.
        ASSERT_TRUE(hands.holdUntil(1, o.sx(kStart.cx()), o.sy(kStart.cy()), 60, [&] {
            return screen.grab(win, &shot) && shot.count(cx - 2, cy - 2, cx + 3, cy + 3, undamaged) == 25;
        })) << "the start box did not start play (the gantry at the view's centre)\n"
            << rc.out();

        // 3. The cockpit: the score's region, and the gantry ahead.
        const int sx0 = o.px(0.464), sx1 = o.px(0.56), sy0 = o.py(0.228), sy1 = o.py(0.194);
        const int viewBottom = static_cast<int>(0.83 * hands.height()); // rows of the main view
        int scoreRed = 0;
        EXPECT_TRUE(see(20, [&](const Shot &s) {
            scoreRed = s.count(sx0, sy0, sx1, sy1, red);
            return scoreRed > 0;
        })) << "no score drawn";
        const int magentaBefore = shot.count(0, 0, shot.width, viewBottom, undamaged);
        const int greyBefore = shot.count(0, 0, shot.width, viewBottom, damaged);
        const int burstBefore = shot.count(0, 0, shot.width, viewBottom, burst);
        size_t seen = 0;
        double ground = 0.0;
        ASSERT_TRUE(waitFor(30, [&] {
            for (const auto &p : dis.since(&seen))
                if (pduType(p) == kEntityState && entityType(p, 20) == kFokkerType)
                    ground = entityHeight(p);
            return ground != 0.0;
        })) << "the aircraft is not published";

        // 4. One middle click (held until the round's Fire PDU is out).
        double firedAt = 0;
        bool detonated = false;
        auto readPdus = [&] {
            for (const auto &p : dis.since(&seen)) {
                if (pduType(p) == kFire && entityType(p, 64) == kGun && firedAt == 0)
                    firedAt = pftest::secondsNow();
                if (pduType(p) == kDetonation && p.size() > 100 && entityType(p, 72) == kGun && p[100] == 1)
                    detonated = true;
            }
        };
        EXPECT_TRUE(hands.holdUntil(2, 0.0f, 0.0f, 30, [&] {
            readPdus();
            return firedAt != 0;
        })) << "no Fire PDU\n"
            << rc.out();
        bool scored = false, broken = false, exploded = false;
        const double end = firedAt + kWithin;
        while (pftest::secondsNow() < end && !(scored && broken && exploded && detonated)) {
            readPdus();
            if (!screen.grab(win, &shot))
                break;
            scored = scored || shot.count(sx0, sy0, sx1, sy1, red) > scoreRed + 10;
            broken = broken || (!undamaged(shot.at(cx, cy)) &&
                                shot.count(0, 0, shot.width, viewBottom, undamaged) < magentaBefore / 10 &&
                                shot.count(0, 0, shot.width, viewBottom, damaged) > greyBefore + 20);
            exploded = exploded || shot.count(0, 0, shot.width, viewBottom, burst) > burstBefore + 30;
        }
        cells->explosionSeen.store(1);
        EXPECT_TRUE(scored) << "the score did not grow to 100";
        EXPECT_TRUE(broken) << "the gantry does not show its damage\n" << rc.out();
        EXPECT_TRUE(exploded) << "no ground explosion";
        EXPECT_TRUE(detonated) << "no Detonation PDU with result 1";

        // 5. Take off and climb 30 m, the guns in bursts on the way.
        double top = ground;
        bool tracers = false;
        double burstAt = pftest::secondsNow();
        bool firing = false;
        EXPECT_TRUE(hands.holdUntil(1, 0.0f, -0.1f, 120, [&] {
            for (const auto &p : dis.since(&seen))
                if (pduType(p) == kEntityState && entityType(p, 20) == kFokkerType)
                    top = std::max(top, entityHeight(p));
            const double t = pftest::secondsNow();
            if (t - burstAt >= (firing ? 1.0 : 2.0)) {
                firing = !firing;
                x.button(2, firing);
                burstAt = t;
            }
            if (firing && !tracers && screen.grab(win, &shot))
                tracers = shot.count(0, 0, shot.width, viewBottom, tracer) > 0;
            return top - ground >= 30.0 && tracers;
        })) << "climbed " << (top - ground) << " m, tracers " << tracers << "\n"
            << rc.out();
        if (firing)
            x.button(2, false);

        // The server mixes in real time and loads each wave as it is first
        // asked for; under load the first sound can come late, so the file
        // is read until it holds one, while play goes on.
        EXPECT_TRUE(waitFor(60, [&] { return loudest(rc.dir + "/tnd-al0.wav") > 256; }))
            << "the sound server played nothing\n"
            << slurp(rc.dir + "/tnd.log") << rc.out();

        // 6. F9: the selection screen again; then the quit box.
        x.key(XK_F9);
        EXPECT_TRUE(see(30, outline(kFokker, 0, 255, 0))) << "F9 did not bring the selection screen back";
        // What the game made for play it has given back: its aircraft's
        // sound copies too.
        EXPECT_TRUE(waitFor(60, [] { return cells->visits.load() >= 2; }));
        EXPECT_EQ(cells->sounds[1], cells->sounds[0]) << "sounds left of the game";
        EXPECT_TRUE(hands.holdUntil(1, o.sx(kQuit.cx()), o.sy(kQuit.cy()), 60, [&] {
            int st;
            if (waitpid(child, &st, WNOHANG) == child)
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status >= 0;
        })) << "the quit box did not end the program";
    }
    if (status < 0)
        status = pftest::waitBounded(child, 60);
    EXPECT_EQ(status, 0) << rc.out();
    EXPECT_EQ(rc.out().find("Cannot find"), std::string::npos) << rc.out();
    EXPECT_TRUE(noneLeftBut({xs.pid()})) << "a process of the game outlived it";
    munmap(cells, sizeof(Cells));
}

} // namespace test_playthrough

// X11 defines None, which names an enumerator of a source after this one
// in a unity batch (no game test uses X's None).
#undef None
