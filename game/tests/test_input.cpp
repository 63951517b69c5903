// The game's input hook and key handler in the running game: the key table
// with and without DEBUG_KEYS, the selection screen's deafness to all but
// F9, a held mouse button that clicks once, and the Flybox's buttons read
// from the simulated box each frame.
// The simulator names an enumerator None, which X11 defines as a macro.
#pragma push_macro("None")
#undef None
#include "flybox_sim.h"
#pragma pop_macro("None")

#include "gamecheck.h"
#include "inputscript.h"
#include "screen.h"

#include "airplane.h"
#include "bombs.h"
#include "cockpit.h"
#include "flybox.h"
#include "guns.h"
#include "ksdis.h"
#include "kskernel.h"
#include "lvserial.h"
#include "motion.h"
#include "pfpwin.h"
#include "switch.h"
#include "terrain.h"
#include "train.h"
#include "window.h"

#include <sys/stat.h>

namespace test_input {

using namespace gametest;

constexpr int kF1 = 146, kF2 = 147, kF3 = 148, kF5 = 150, kF6 = 151, kF9 = 154, kF10 = 155;

class GameInput : public gamecheck::InGame {};

float gfx(int prop)
{
    return ksGetProp(ksGetGfx(0), prop);
}

float dis(int prop)
{
    return ksGetProp(ksGetDIS(), prop);
}

int mapShown()
{
    pfSwitch *sw = gApp->cockPit->mapSwitch;
    return sw ? static_cast<int>(pfGetSwitchVal(sw)) : -99;
}

// Every value a key of the table can change, read at once.
struct Seen {
    float fog, lighting, texture, markings, gate;
    int layout;
    float distance;
    unsigned planeLook, carLook;
    int map;
    int state;
    bool operator==(const Seen &o) const
    {
        return fog == o.fog && lighting == o.lighting && texture == o.texture && markings == o.markings &&
               gate == o.gate && layout == o.layout && distance == o.distance && planeLook == o.planeLook &&
               carLook == o.carLook && map == o.map && state == o.state;
    }
};

Seen seen()
{
    Seen s{gfx(KS_GFX_FOG), gfx(KS_GFX_LIGHTING), gfx(KS_GFX_TEXTURE), dis(KSDIS_MARKINGS), dis(KSDIS_SEND_GATE),
           gApp->windowLayout, gApp->viewDistance, 0, 0, mapShown(), gApp->gameState.load()};
    if (gUserPlane)
        s.planeLook = ksGetDISAppearance(gUserPlane->model, 0xffffffffu);
    if (gApp->train)
        s.carLook = ksGetDISAppearance(gApp->train->getTrainCar(12)->object, 0xffffffffu);
    return s;
}

void key(int k)
{
    ksInputStruct in = gApp->input;
    in.flyboxPresent = 0;
    in.mouse.middle = 0;
    gApp->inputCb(k, &in);
}

// The keys that act in play, pressed on the selection screen: nothing.
void selectionIgnoresKeys()
{
    const Seen before = seen();
    for (int k : std::initializer_list<int>{' ', ',', '.', '/', 'F', 'L', 'T', 'm', 'r', 'R', kF1, kF2, kF3, kF5, kF6, kF10})
        key(k);
    ZCHECK(seen() == before);
    ZCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_SELECTION));
    ZCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_SELECT));
    ZCHECK(access("scene.out", F_OK) != 0);
}

// F2 re-applies the layout: a follow view that was changed by hand is put
// back, whatever the distance does.
void f2ReappliesTheLayout(float expectDistance)
{
    gApp->changeWindowLayout(ZARVO_FOLLOW);
    ksProp(gApp->mainObserv, KS_OBS_TETHER, 0.0f);
    key(kF2);
    ZCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_FOLLOW));
    ZCHECK_EQ(ksGetProp(gApp->mainObserv, KS_OBS_TETHER), 2.0f);
    ZCHECK_EQ(gApp->viewDistance, expectDistance);
    gApp->changeWindowLayout(ZARVO_COCKPIT);
}

void debugKeys()
{
    selectionIgnoresKeys();
    key(kF9);
    ZCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_PLAY));

    // Toggles: each press flips the property between 0 and 1.
    struct Toggle {
        int key;
        std::function<float()> read;
    } toggles[] = {
        {'F', [] { return gfx(KS_GFX_FOG); }},        {'f', [] { return gfx(KS_GFX_FOG); }},
        {'L', [] { return gfx(KS_GFX_LIGHTING); }},   {'l', [] { return gfx(KS_GFX_LIGHTING); }},
        {'T', [] { return gfx(KS_GFX_TEXTURE); }},    {'t', [] { return gfx(KS_GFX_TEXTURE); }},
        {kF5, [] { return dis(KSDIS_MARKINGS); }},    {kF10, [] { return dis(KSDIS_SEND_GATE); }},
        {kF10, [] { return dis(KSDIS_SEND_GATE); }},  {kF3, [] { return static_cast<float>(mapShown()); }},
    };
    for (const Toggle &t : toggles) {
        const float before = t.read();
        key(t.key);
        const float after = t.read();
        if (t.key == kF3)
            ZCHECK(after != before && (after == PFSWITCH_ON || after == PFSWITCH_OFF));
        else
            ZCHECK_EQ(after, static_cast<int>(before) == 0 ? 1.0f : 0.0f);
    }

    // The appearance keys mark train car 1 and the aircraft alike.
    ksObject *car = gApp->train->getTrainCar(12)->object;
    for (ksObject *obj : {gUserPlane->model, car})
        ksDISAppearance(obj, 0x400018u, 0x18u);
    key(',');
    ZCHECK_EQ(ksGetDISAppearance(gUserPlane->model, 0x400018u), 0x400000u);
    ZCHECK_EQ(ksGetDISAppearance(car, 0x400018u), 0x400000u);
    for (ksObject *obj : {gUserPlane->model, car})
        ksDISAppearance(obj, 0x18u, 0u);
    key('.');
    ZCHECK_EQ(ksGetDISAppearance(gUserPlane->model, 0x18u), 0x18u);
    ZCHECK_EQ(ksGetDISAppearance(car, 0x18u), 0x18u);

    // The slash blows up section 24 of the bridge, and only it.
    key('/');
    for (int i = 0; i < 8; i++)
        ZCHECK_EQ(gApp->bridge->sections[i]->exploded, i == 4 ? 1 : 0);

    // F1 steps cockpit, follow, train and back.
    for (int want : {1, 2, 0, 1}) {
        key(kF1);
        ZCHECK_EQ(gApp->windowLayout, want);
    }
    gApp->changeWindowLayout(ZARVO_COCKPIT);
    // F2 steps the view distance 5, 10, 15, 20, 1, 5; any other to 1.
    for (float want : {10.0f, 15.0f, 20.0f, 1.0f})
        f2ReappliesTheLayout(want);
    gApp->viewDistance = 7.0f;
    f2ReappliesTheLayout(1.0f);
    f2ReappliesTheLayout(5.0f);

    key(kF6);
    struct stat st;
    ZCHECK(stat("scene.out", &st) == 0 && st.st_size > 0);

    gApp->now = 3.0;
    gApp->bombs->release = 0;
    key(' ');
    ZCHECK_EQ(gApp->bombs->release, 1);
    ZCHECK_EQ(gApp->bombs->releaseTime, 3.0);

    // Upper-case M does nothing; m sends the aircraft down.
    gUserPlane->planeParams->flightState = KS_PLANE_FLYING;
    key('M');
    ZCHECK_EQ(gUserPlane->planeParams->flightState, static_cast<int>(KS_PLANE_FLYING));
    key('m');
    ZCHECK_EQ(gUserPlane->planeParams->flightState, static_cast<int>(KS_PLANE_DIVING));

    key(kF9);
    ZCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_SELECTION));
}

TEST_F(GameInput, TheKeyTableWithDebugKeys)
{
    RunCopy rc;
    EXPECT_EQ(play(rc, debugKeys, {"DEBUG_KEYS=1"}), 0);
    const std::string out = rc.out();
    const size_t on = out.find("Ticking entities. \n");
    EXPECT_NE(on, std::string::npos) << out;
    EXPECT_NE(out.find("Not ticking entities. \n", on), std::string::npos) << out;
}

void gameKeysOnly()
{
    selectionIgnoresKeys();
    key(kF9);
    // The debug keys change nothing.
    const Seen before = seen();
    for (int k : std::initializer_list<int>{',', '.', '/', 'F', 'f', 'L', 'l', 'T', 't', 'm', kF6, kF10})
        key(k);
    ZCHECK(seen() == before);
    for (int i = 0; i < 8; i++)
        ZCHECK_EQ(gApp->bridge->sections[i]->exploded, 0);
    ZCHECK(access("scene.out", F_OK) != 0);
    // R is no key of the game: it puts no vehicle back.
    std::vector<uint32_t> events;
    for (int i = 0; i < ksGetNumMot(); i++)
        events.push_back(ksGetMot(i)->getEvents());
    key('r');
    key('R');
    ZCHECK(seen() == before);
    for (int i = 0; i < ksGetNumMot(); i++)
        ZCHECK_EQ(ksGetMot(i)->getEvents(), events[i]);
    // F2 only re-applies the layout.
    f2ReappliesTheLayout(5.0f);
    // The game's own keys still act.
    const int map = mapShown();
    key(kF3);
    ZCHECK(mapShown() != map);
    key(kF5);
    ZCHECK_EQ(dis(KSDIS_MARKINGS), before.markings == 0.0f ? 1.0f : 0.0f);
    key(kF1);
    ZCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_FOLLOW));
}

TEST_F(GameInput, WithoutDebugKeysOnlyTheGameKeysAct)
{
    RunCopy rc;
    EXPECT_EQ(play(rc, gameKeysOnly, {}, [] { unsetenv("DEBUG_KEYS"); }), 0);
    EXPECT_EQ(rc.out().find("ticking entities"), std::string::npos) << rc.out();
    EXPECT_EQ(rc.out().find("Ticking entities"), std::string::npos) << rc.out();
}

// ------------------------------------------------------------ mouse

// The start box lies at the far lower right of the main view. A click is
// a new left-button event with the button down: frames that bring the
// same event count again give none.
void heldButton()
{
    int x0, x1, y0, y1;
    ksGetWinSize(ksGetChanWin(gApp->mainChan), &x0, &x1, &y0, &y1);
    ksInputStruct in = gApp->input;
    in.flyboxPresent = 0;
    in.mouse.x = x1 - x0;
    in.mouse.y = 0;
    in.mouse.left = 1;
    in.mouse.leftEvents = gApp->input.mouse.leftEvents + 1;
    gApp->inputCb(0, &in);
    ZCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_PLAY));
    gApp->inputCb(kF9, &in);
    ZCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_SELECTION));
    // Held: the same count, frame after frame.
    for (int i = 0; i < 5; i++)
        gApp->inputCb(0, &in);
    ZCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_SELECTION));
    // Let go: a new event with the button up is no click either.
    in.mouse.left = 0;
    in.mouse.leftEvents++;
    gApp->inputCb(0, &in);
    ZCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_SELECTION));
    in.mouse.left = 1;
    in.mouse.leftEvents++;
    gApp->inputCb(0, &in);
    ZCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_PLAY));
}

TEST_F(GameInput, AHeldButtonClicksOnce)
{
    RunCopy rc;
    EXPECT_EQ(play(rc, heldButton), 0);
}

// ------------------------------------------------------------ Flybox

// The simulated box lives in the game's application process, where the
// shell reads it once a frame (`updateIO`).
fbsim::FlyboxSim *sim = nullptr;

void frame(int trigger, int b1, int b7, int b8)
{
    fbsim::Inputs in;
    in.group1 = static_cast<uint8_t>((b1 ? 0x01 : 0) | (b7 ? 0x40 : 0) | (b8 ? 0x80 : 0));
    in.group2 = static_cast<uint8_t>(trigger ? 1 : 0);
    sim->setInputs(in);
    gApp->updateIO();
}

void flybox()
{
    ZCHECK_EQ(gApp->flyboxPresent, 1);
    if (!gApp->flyboxPresent)
        return;
    // Button 1 on the selection screen rebuilds it, on either edge, and
    // never starts play.
    frame(0, 1, 0, 0);
    frame(0, 0, 0, 0);
    ZCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_SELECTION));
    ZCHECK_EQ(gApp->lastButton1, 0);
    gApp->playGame();

    // The trigger arms the guns.
    gApp->now = 5.0;
    gApp->gunPair->trigger = 0;
    frame(1, 0, 0, 0);
    ZCHECK_EQ(gApp->gunPair->trigger, 1);
    ZCHECK_EQ(gApp->gunPair->triggerTime, 5.0);
    // Button 7 steps the layout on its rising edge only.
    frame(0, 0, 1, 0);
    frame(0, 0, 1, 0);
    ZCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_FOLLOW));
    frame(0, 0, 0, 0);
    frame(0, 0, 1, 0);
    ZCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_TRAIN));
    frame(0, 0, 0, 0);
    // Button 8 releases one bomb per press.
    gApp->bombs->release = 0;
    frame(0, 0, 0, 1);
    ZCHECK_EQ(gApp->bombs->release, 1);
    gApp->bombs->release = 0;
    frame(0, 0, 0, 1);
    ZCHECK_EQ(gApp->bombs->release, 0);
    frame(0, 0, 0, 0);
    // 7 and 8 together put every motion back at its start, on every frame
    // they are held; on the frame they go down the layout also steps and
    // a bomb goes.
    ksPosition *pos = ksNewPos();
    auto moveAway = [pos] {
        ksPosVec(pos, 0.0f, 0.0f, 999.0f, 0.0f, 0.0f, 0.0f);
        ksPos(gUserPlane->motion, pos);
    };
    auto atStart = [pos] {
        float v[6];
        ksGetPos(gUserPlane->motion, pos);
        ksGetPosVec(pos, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        return v[2] != 999.0f;
    };
    gApp->changeWindowLayout(ZARVO_COCKPIT);
    moveAway();
    frame(0, 0, 1, 1);
    ZCHECK(atStart());
    ZCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_FOLLOW));
    ZCHECK_EQ(gApp->bombs->release, 1);
    gApp->bombs->release = 0;
    moveAway();
    frame(0, 0, 1, 1);
    ZCHECK(atStart());
    ZCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_FOLLOW));
    ZCHECK_EQ(gApp->bombs->release, 0);
    frame(0, 0, 0, 0);
    ksDelPos(pos);
    // Button 1 goes back to the selection screen on either edge.
    ZCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_PLAY));
    frame(0, 1, 0, 0);
    ZCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_SELECTION));
    gApp->playGame();
    frame(0, 1, 0, 0);
    ZCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_PLAY));
    frame(0, 0, 0, 0);
    ZCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_SELECTION));
}

TEST_F(GameInput, FlyboxButtonsFromTheBox)
{
    RunCopy rc;
    EXPECT_EQ(play(rc, flybox, {}, [] {
                  sim = new fbsim::FlyboxSim();
                  setenv("FBPORT", sim->port().c_str(), 1);
                  // A box that answers is never taken for a silent one on a loaded machine.
                  lv_set_tick(100000);
              }),
              0);
}

// ------------------------------------------------------------ clicks

// Clicks as a player makes them, into the running game on an X server of
// the test's own: each frame the application process tells the test what
// the game holds.
struct ClickCells {
    std::atomic<int> loop{0};
    std::atomic<unsigned long> window{0};
    std::atomic<int> frames{0};
    std::atomic<int> state{-1};
    std::atomic<int> drawn{0};
    std::atomic<int> hovered{-1};
    std::atomic<int> level{-1};
    std::atomic<int> rounds{-1};
    std::atomic<float> throttle{-1.0f};
};
ClickCells *clicks;

void clickFrame(void *, void *)
{
    clicks->state.store(gApp->gameState.load());
    clicks->level.store(gApp->selection.level);
    clicks->drawn.store(gApp->songAllowed.load());
    clicks->hovered.store(gApp->selScreen->hovered);
    if (gApp->gameState.load() == ZARVO_PLAY && gUserPlane) {
        clicks->throttle.store(gUserPlane->planeParams->throttle);
        clicks->rounds.store(gUserPlane->planeParams->rounds);
    }
    clicks->frames++;
}

// Boxes of the selection screen, overlay coordinates: x0, x1, y0, y1.
struct Box {
    double x0, x1, y0, y1;
};
constexpr Box kInv = {0.4, 0.6, 0.115, 0.165}, kAce = {0.4, 0.6, 0.165, 0.205}, kStart = {0.9, 1.0, 0.15, 0.2};
constexpr int kStartBox = 9;

// A press and its release sent together reach the input collection between
// two frames: each acts, in the next frame. A level switch and the start
// box so clicked change the level and start play; a middle click in play
// fires. Play starts at no throttle, and a button held from the selection
// screen into play adds none until it has been let go. Before the pointer
// moves, the box under it is the one nearest where it stands: with the
// pointer at the screen's lower right corner, the start box, never the
// quit box at the lower left.
TEST(GameClicks, AClickBetweenTwoFramesActsAndNoButtonIsCarriedIntoPlay)
{
    PrivateDisplay xs;
    ASSERT_TRUE(xs.ok()) << "Xvfb did not start";
    xs.use();
    ASSERT_NO_FATAL_FAILURE(shareCells(&clicks));
    {
        Display *d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        const int s = DefaultScreen(d);
        XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, DisplayWidth(d, s) - 1, DisplayHeight(d, s) - 1);
        XSync(d, False);
        XCloseDisplay(d);
    }
    RunCopy rc("640 480");
    const pid_t child = startGame(rc, {"zarvo", "-noinstruct", "-nonetwork", "zarvo.adf"}, [] {
        _zarvoPageHook([](int page) {
            if (page == 0)
                clicks->window.store(pfGetPWinWSWindow(ksFindWin("Main")->getPipeWindow()));
        });
        _zarvoLoopHook([] {
            arenasAreRoots();
            ksAddFunc(ksGetSys(), KS_PREFRAME_FUNC, clickFrame, nullptr);
            clicks->loop.store(1);
        });
    });
    ASSERT_TRUE(waitFor(120, [] { return clicks->loop.load() && clicks->window.load(); })) << rc.out();
    const unsigned long win = clicks->window.load();
    {
        pftest::XInput x;
        ASSERT_TRUE(x.ok());
        ASSERT_TRUE(x.waitSelected(win, KeyPressMask | ButtonPressMask | PointerMotionMask, 120.0));
        InputScript hands(x, win);
        const Overlay o(hands.width(), hands.height());
        auto at = [&](const Box &b) {
            return hands.pointer(o.sx((b.x0 + b.x1) * 0.5), o.sy((b.y0 + b.y1) * 0.5));
        };
        auto click = [&](int button) {
            x.button(button, true);
            x.button(button, false);
        };
        // Some frames of the game after now.
        auto frames = [](int n) {
            const int until = clicks->frames.load() + n;
            return waitFor(60, [until] { return clicks->frames.load() >= until; });
        };

        // The boxes are where the selection screen has been drawn once.
        ASSERT_TRUE(waitFor(60, [] { return clicks->state.load() == ZARVO_SELECTION && clicks->drawn.load(); }));
        ASSERT_TRUE(frames(5));
        EXPECT_EQ(clicks->hovered.load(), kStartBox);
        x.focus(win);
        EXPECT_EQ(clicks->level.load(), 1);
        ASSERT_TRUE(at(kAce));
        click(1);
        EXPECT_TRUE(waitFor(60, [] { return clicks->level.load() == 2; })) << "the level switch missed the click";
        ASSERT_TRUE(at(kInv));
        click(1);
        EXPECT_TRUE(waitFor(60, [] { return clicks->level.load() == 0; })) << "the level switch missed the click";

        ASSERT_TRUE(at(kStart));
        click(1);
        ASSERT_TRUE(waitFor(60, [] { return clicks->state.load() == ZARVO_PLAY; })) << "the start box missed the click";
        ASSERT_TRUE(frames(30));
        EXPECT_EQ(clicks->throttle.load(), 0.0f);
        const int rounds = clicks->rounds.load();
        ASSERT_TRUE(hands.pointer(0.0f, 0.0f));
        click(2);
        EXPECT_TRUE(waitFor(60, [rounds] { return clicks->rounds.load() < rounds; })) << "the guns missed the click";

        // Back, and into play again with the button held.
        x.key(XK_F9);
        ASSERT_TRUE(waitFor(60, [] { return clicks->state.load() == ZARVO_SELECTION; }));
        ASSERT_TRUE(at(kStart));
        x.button(1, true);
        ASSERT_TRUE(waitFor(60, [] { return clicks->state.load() == ZARVO_PLAY; }));
        ASSERT_TRUE(frames(30));
        EXPECT_EQ(clicks->throttle.load(), 0.0f) << "the click that started play opened the throttle";
        x.button(1, false);
        ASSERT_TRUE(frames(2));
        x.button(1, true);
        EXPECT_TRUE(waitFor(60, [] { return clicks->throttle.load() > 0.0f; })) << "a new press adds no throttle";
        x.button(1, false);
        x.key(XK_Escape);
    }
    EXPECT_EQ(pftest::waitBounded(child, 60), 0) << rc.out();
    EXPECT_TRUE(noneLeftBut({xs.pid()})) << "a process of the game outlived it";
    munmap(clicks, sizeof(ClickCells));
}

} // namespace test_input

// X11 defines None, which names an enumerator of a source after this one
// in a unity batch (no game test uses X's None).
#undef None
