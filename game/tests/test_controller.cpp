// The game controller and its moving targets, in the program: each case
// runs the game on a copy of the run folder and, where its frame loop is
// about to start (the application process, after configuration), drives
// the controller's operations by hand and checks what they leave. What a
// check finds goes back through shared memory.
#include "gamerun.h"

#include "airplane.h"
#include "balloon.h"
#include "blimp.h"
#include "bombs.h"
#include "flybox.h"
#include "guns.h"
#include "ksdis.h"
#include "kskernel.h"
#include "motion.h"
#include "object.h"
#include "part.h"
#include "pfscene.h"
#include "region.h"
#include "ship.h"
#include "train.h"

#include <atomic>
#include <cmath>
#include <sys/mman.h>
#include <sys/prctl.h>

namespace test_controller {

using namespace gametest;

// What the game's process found, in memory the test shares with it.
struct Report {
    // Set only after the scenario returns, so a scenario that crashes or exits early leaves it at
    // 0, and play reports the game's output.
    std::atomic<int> done{0};
    // Counts every failed check, including those whose message no longer fits in text; play
    // expects it to be zero.
    int failures;
    // Holds "file:line: what" lines, one after another; it starts as an empty string because SetUp
    // value-initialises the whole Report.
    char text[8192];
};
// Points into the mapping SetUp makes for each test; it is global so that scenario functions,
// which take no arguments, can reach it from the game's process.
Report *report;

// Finds the end of the text with strlen and appends there; snprintf is bounded by the space left,
// so once the buffer is full, later messages are cut short but still counted.
void fail(const char *file, int line, const std::string &what)
{
    report->failures++;
    const size_t used = strlen(report->text);
    snprintf(report->text + used, sizeof report->text - used, "%s:%d: %s\n", file, line, what.c_str());
}

// Records a failure instead of aborting, so the scenario runs on and every failed check reaches
// the parent in one report.
#define GCHECK(cond)                                                                                                  \
    do {                                                                                                              \
        if (!(cond))                                                                                                  \
            fail(__FILE__, __LINE__, #cond);                                                                          \
    } while (0)
// Each side is evaluated once into a local; std::to_string needs both to be arithmetic types.
// Floats are compared exactly, so the expected value must be computed the same way the game
// computes it.
#define GCHECK_EQ(a, b)                                                                                               \
    do {                                                                                                              \
        const auto va = (a);                                                                                          \
        const auto vb = (b);                                                                                          \
        if (!(va == vb))                                                                                              \
            fail(__FILE__, __LINE__, std::string(#a " == " #b ": ") + std::to_string(va) + " vs " +                 \
                                         std::to_string(vb));                                                         \
    } while (0)
// Both sides become doubles; a NaN on either side fails, because the comparison with eps is then
// false.
#define GCHECK_NEAR(a, b, eps)                                                                                        \
    do {                                                                                                              \
        const double va = (a), vb = (b);                                                                              \
        if (!(std::fabs(va - vb) <= (eps)))                                                                           \
            fail(__FILE__, __LINE__, std::string(#a " ~ " #b ": ") + std::to_string(va) + " vs " +                  \
                                         std::to_string(vb));                                                         \
    } while (0)

// Set by play just before the game starts; the loop hook's lambda captures nothing, so the
// function to run has to come through this global.
void (*scenario)() = nullptr;

// Runs in place of the frame loop: the scenario runs, done is marked, and ksExit(0) ends the game
// before any frame, which gives the status-0 exit the cases expect.
void runScenario()
{
    arenasAreRoots();
    scenario();
    // Stored only after the scenario has returned, so an early exit inside it cannot look like a
    // completed run.
    report->done.store(1);
    ksExit(0);
}

class Controller : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Orphaned descendants of the game are reparented to this process instead of escaping it,
        // so play can check that none is left over.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        // A shared anonymous mapping, so writes made by a process forked from this one are visible
        // here after it ends.
        void *shared = mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        // Placement new with {} zeroes done, failures and the whole text buffer.
        report = new (shared) Report{};
    }
    // Afterwards report dangles until the next SetUp maps a fresh one.
    void TearDown() override { munmap(report, sizeof(Report)); }

    // The game with `fn` run where its loop would start; its status.
    int play(RunCopy &rc, void (*fn)(), std::vector<std::string> args = {"zarvo", "-noinstruct", "zarvo.adf"})
    {
        scenario = fn;
        // The lambda has no captures, which is why fn goes through the scenario global rather than
        // being passed in.
        const pid_t child = startGame(rc, args, [] { _zarvoLoopHook(runScenario); });
        // The game is waited for with a bound of 240, so a hung scenario ends the case instead of
        // blocking it.
        const int status = pftest::waitBounded(child, 240);
        EXPECT_TRUE(noneLeft()) << "a process of the game outlived it";
        // On failure, the game's whole output is printed to show where the scenario stopped.
        EXPECT_EQ(report->done.load(), 1) << rc.out();
        // The accumulated file:line messages from the game's process are printed here.
        EXPECT_EQ(report->failures, 0) << report->text;
        return status;
    }
};

// ------------------------------------------------------------ table, levels, teardown

void tableLevelsAndTeardown()
{
    // Expected entries for the six aircraft in the game's table; invRange must equal 1.0f divided
    // by the range exactly, for example 1.0f / 186.
    const float speeds[6] = {51.40979f, 51.40979f, 46.045292f, 49.621624f, 41.574875f, 43.363041f};
    const float ranges[6] = {186, 186, 206, 333, 100, 175};
    const int bombs[6] = {2, 4, 4, 4, 6, 4};
    for (int i = 0; i < 6; i++) {
        GCHECK_EQ(gApp->planes[i].topSpeed, speeds[i]);
        GCHECK_EQ(gApp->planes[i].range, ranges[i]);
        GCHECK_EQ(gApp->planes[i].invRange, 1.0f / ranges[i]);
        GCHECK_EQ(gApp->planes[i].bombs, bombs[i]);
    }
    // Without the network nothing is sent or converted, from the start.
    GCHECK_EQ(ksGetProp(ksGetDIS(), KSDIS_SEND_GATE), 0.0f);
    GCHECK_EQ(ksGetProp(ksGetDIS(), KSDIS_CONVERT), 0.0f);
    // Taken once before any game, so each build and teardown below can be checked to leave the DIS
    // state unchanged.
    const float disState = ksGetProp(ksGetDIS(), KSDIS_STATE);

    GCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_SELECTION));
    // Object count on the selection screen: each teardown must return to it, so any object a game
    // leaks shows up as a mismatch.
    const int atSelection = ksGetNumObj();
    // Levels are played in the order 0, 2, 1. Each region is expected to hold 3, 5 and 3 enemies
    // respectively, in every one of the five regions.
    const int levels[3] = {0, 2, 1};
    const int perRegion[3] = {3, 5, 3};
    int inPlay[3] = {};
    for (int k = 0; k < 3; k++) {
        // The level must be chosen before playGame, which builds the regions from it.
        gApp->selection.level = levels[k];
        gApp->playGame();
        GCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_PLAY));
        GCHECK(gUserPlane && gApp->gunPair && gApp->bombs && gApp->blimp && gApp->train && gApp->bridge);
        for (ksShip *ship : gApp->ships)
            GCHECK(ship != nullptr);
        GCHECK_EQ(ksGetNum(gApp->regions), 5);
        for (int r = 0; r < ksGetNum(gApp->regions); r++)
            GCHECK_EQ(ksGetNum(static_cast<ksBattleRegion *>(ksGet(gApp->regions, r))->enemies), perRegion[k]);
        GCHECK_EQ(ksGetProp(ksGetDIS(), KSDIS_STATE), disState);
        GCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_COCKPIT));
        // The object count while playing, compared across levels after the loop.
        inPlay[k] = ksGetNumObj();
        // Remote aircraft that arrived while playing are forgotten.
        ksAdd(gApp->germanRemote, gUserPlane->model);
        ksAdd(gApp->alliedRemote, gUserPlane->model);

        // Tears the game down: every pointer checked below must be cleared and both remote lists
        // emptied.
        gApp->selectGameParams();
        GCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_SELECTION));
        GCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_SELECT));
        GCHECK(!gUserPlane && !gApp->gunPair && !gApp->bombs && !gApp->blimp && !gApp->train && !gApp->bridge);
        GCHECK_EQ(ksGetNum(gApp->regions), 0);
        GCHECK_EQ(ksGetNum(gApp->germanRemote), 0);
        GCHECK_EQ(ksGetNum(gApp->alliedRemote), 0);
        GCHECK_EQ(ksGetNumObj(), atSelection);
        GCHECK_EQ(ksGetProp(ksGetDIS(), KSDIS_STATE), disState);
    }
    // Level 2 has five enemies per region and builds more objects than level 0; level 1 has three,
    // as level 0 does, and builds the same number.
    GCHECK(inPlay[1] > inPlay[0]);
    GCHECK_EQ(inPlay[2], inPlay[0]);
}

TEST_F(Controller, BuildsAndTearsDownTheWorldOfEachGame)
{
    RunCopy rc;
    // -nonetwork is needed for the checks that nothing is sent or converted.
    EXPECT_EQ(play(rc, tableLevelsAndTeardown, {"zarvo", "-noinstruct", "-nonetwork", "zarvo.adf"}), 0);
}

// ------------------------------------------------------------ time

double fakeNow = 100.0;
// Installed through _ksTimeHook, so updateTime reads fakeNow and each frame's length is whatever
// the loop adds.
double fakeClock()
{
    return fakeNow;
}

void frameClock()
{
    // The hook stays installed for the rest of the scenario; fakeNow only ever moves forward.
    _ksTimeHook(fakeClock);
    // Each step runs its frames, each dt seconds long, and then checks the smoothed frameTime it
    // should leave.
    struct Step {
        int frames;
        double dt;
        float frameTime;
    } steps[] = {
        {30, 1.0 / 60.0, 1.0f / 60.0f},
        // One long frame moves the mean of ten, not to the ceiling.
        {1, 2.0, static_cast<float>((9.0 / 60.0 + 2.0) / 10.0)},
        // Faster than 60 frames a second still reads 60.
        {20, 1.0 / 120.0, 0.01666f},
        {20, 1.0, 0.5f},
    };
    // The first frame has no predecessor and counts as none.
    gApp->updateTime();
    GCHECK_EQ(gApp->now, 100.0);
    // Worked example: after 30 frames at 1/60, one frame of 2 s gives a mean of (9 × 1/60 + 2) /
    // 10 = 0.215. Twenty 1-second frames fill all ten slots and read the ceiling of 0.5.
    for (const Step &s : steps) {
        for (int i = 0; i < s.frames; i++) {
            fakeNow += s.dt;
            gApp->updateTime();
        }
        GCHECK_NEAR(gApp->frameTime, s.frameTime, 1e-6);
        // The time scale is 90 times the frame time: 1.5 at 1/60 and 45 at the 0.5 ceiling.
        GCHECK_NEAR(gApp->timeScale, s.frameTime * 90.0f, 1e-5);
        // now and lastFrameTime both follow the clock exactly, even when frameTime is clamped.
        GCHECK_EQ(gApp->now, fakeNow);
        GCHECK_EQ(gApp->lastFrameTime, fakeNow);
    }
}

TEST_F(Controller, TheFrameTimeIsTheMeanOfTenFramesWithinItsBounds)
{
    RunCopy rc;
    EXPECT_EQ(play(rc, frameClock, {"zarvo", "-noinstruct", "-nonetwork", "zarvo.adf"}), 0);
}

// ------------------------------------------------------------ frame records

void frameRecords()
{
    gApp->playGame();
    zarvoMpBuf *hud = gApp->mpbuf;
    zarvoMapMpBuf *map = gApp->mapmpbuf;
    // -1 is a sentinel: if the next updateFrame writes the HUD record, the value changes.
    hud->gameState = -1;
    // Baseline for the event counter, which must grow by exactly one for each frame that writes
    // the records.
    const int events = *gApp->mpbufEvent;
    // The frame after a change of state is skipped whole.
    gApp->updateFrame();
    GCHECK_EQ(hud->gameState, -1);
    GCHECK_EQ(*gApp->mpbufEvent, events);

    // A fixed seed, so any drand48 draws the frames make repeat from run to run.
    srand48(7);
    ksPlaneParameters *pp = gUserPlane->planeParams;
    pp->flightState = 0;
    pp->fuel = 1.0f;
    // With 0.5 s frames, ten wrecked frames add up to exactly the 5.0 s checked below.
    gApp->frameTime = 0.5f;
    for (int i = 0; i < 50; i++) {
        gApp->updateFrame();
        // The rattle stays within ±0.00075 on each axis; the HUD gets X as is and Y quartered.
        GCHECK(std::fabs(gApp->rattleX) <= 0.00075f && std::fabs(gApp->rattleY) <= 0.00075f);
        GCHECK_EQ(hud->rattleX, gApp->rattleX);
        GCHECK_EQ(hud->rattleY, gApp->rattleY * 0.25f);
    }
    GCHECK_EQ(hud->gameState, 1);
    GCHECK_EQ(hud->status, 0);
    GCHECK_EQ(hud->rounds, pp->rounds);
    GCHECK_EQ(hud->bombs, pp->bombs);
    // Fifty recorded frames add 50; the skipped frame above added none.
    GCHECK_EQ(*gApp->mpbufEvent, events + 50);
    GCHECK_EQ(map->plane[0], pp->position[0]);
    GCHECK_EQ(map->plane[3], pp->position[3]);
    // The map shows the train's engine.
    float trainX = 0.0f, trainY = 0.0f, trainH = 0.0f;
    gApp->train->getLocation(&trainX, &trainY, &trainH);
    GCHECK_EQ(map->train[0], trainX);
    GCHECK_EQ(map->train[1], trainY);
    // The enemy count must fit in the map's fixed entry arrays; without the network there are no
    // friends to show.
    GCHECK(map->enemyCount >= 0 && map->enemyCount <= ZARVO_MAP_ENTRIES);
    GCHECK_EQ(map->friendCount, 0);
    GCHECK_EQ(gApp->crashTime, 0.0);

    // Wrecked: five seconds of frames, then the follow view and a reset of
    // every motion (the aircraft's reset then brings the cockpit back).
    pp->flightState = 4;
    for (int i = 0; i < 10; i++)
        gApp->updateFrame();
    // 10 × 0.5 = 5.0: at exactly five seconds the cockpit is still shown, and the switch happens
    // on the following frame.
    GCHECK_EQ(gApp->crashTime, 5.0);
    GCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_COCKPIT));
    // The HUD status mirrors flightState: 0 while flying above, 4 once wrecked.
    GCHECK_EQ(hud->status, 4);
    gApp->updateFrame();
    GCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_FOLLOW));
    // Flying with an empty tank runs no timer.
    pp->flightState = 1;
    pp->fuel = 0.0f;
    // Holds the 5.0 left by the wreck, to show the empty-tank frame neither advances nor clears
    // it.
    const double timer = gApp->crashTime;
    gApp->updateFrame();
    GCHECK_EQ(gApp->crashTime, timer);
    // A full reset clears the timer and restores the cockpit layout.
    gApp->reset();
    GCHECK_EQ(gApp->crashTime, 0.0);
    GCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_COCKPIT));
}

TEST_F(Controller, TheFrameFillsTheRecordsRattlesAndResetsAfterACrash)
{
    RunCopy rc;
    EXPECT_EQ(play(rc, frameRecords, {"zarvo", "-noinstruct", "-nonetwork", "zarvo.adf"}), 0);
}

// ------------------------------------------------------------ views

void layouts()
{
    gApp->playGame();
    float l, r, b, t;
    // The viewport is read as left, right, bottom, top, so entries 2 and 3 are bottom and top:
    // with 0 and 1, the cockpit bottom is 0.17.
    const float *vp = gApp->mainViewport;
    // The cockpit view raises the main view's bottom by 17 % and hides the
    // aircraft; every other view shows it on the whole viewport.
    ksGetChanViewport(gApp->mainChan, &l, &r, &b, &t);
    GCHECK_NEAR(b, vp[2] + 0.17f * (vp[3] - vp[2]), 1e-6);
    GCHECK_EQ(gApp->onoffShown, 0);
    GCHECK_EQ(static_cast<int>(ksGetProp(gApp->mainObserv, KS_OBS_TETHER)), 4);
    // Layouts 1 and 3 use tethers 2 and 3; both turn the cockpit observer off and keep the main
    // observer on the player's aircraft.
    for (int layout : {1, 3}) {
        gApp->changeWindowLayout(layout);
        ksGetChanViewport(gApp->mainChan, &l, &r, &b, &t);
        GCHECK_EQ(b, vp[2]);
        GCHECK_EQ(gApp->onoffShown, 1);
        GCHECK_EQ(static_cast<int>(ksGetProp(gApp->mainObserv, KS_OBS_TETHER)), layout == 1 ? 2 : 3);
        GCHECK_EQ(ksGetProp(gApp->cockPitObserv, KS_OBS_STATE), 0.0f);
        GCHECK(ksGetObservPlyr(gApp->mainObserv) == gUserPlane->player);
    }
    // Returning to layout 0 turns the cockpit observer back on, in the cockpit scene, and hides
    // the aircraft again.
    gApp->changeWindowLayout(0);
    GCHECK_EQ(gApp->onoffShown, 0);
    GCHECK_EQ(ksGetProp(gApp->cockPitObserv, KS_OBS_STATE), 1.0f);
    GCHECK(ksGetObservScene(gApp->cockPitObserv) == gApp->mainCockPitScene);
    // Leaving play moves both observers to the selection scenes and gives the main channel its
    // full viewport again.
    gApp->selectGameParams();
    GCHECK(ksGetObservScene(gApp->mainObserv) == gApp->selScene);
    GCHECK(ksGetObservScene(gApp->cockPitObserv) == gApp->selCockPitScene);
    ksGetChanViewport(gApp->mainChan, &l, &r, &b, &t);
    GCHECK_EQ(b, vp[2]);
}

TEST_F(Controller, WindowLayoutsPlaceTheViewsAndTheAircraftModel)
{
    RunCopy rc;
    EXPECT_EQ(play(rc, layouts, {"zarvo", "-noinstruct", "-nonetwork", "zarvo.adf"}), 0);
}

// ------------------------------------------------------------ input

void inputHook()
{
    // The key code on which inputCb switches between selection and play.
    constexpr int kF9 = 154;
    // A local copy of the game's record; a flyboxPresent of 0 makes the callback read the mouse
    // fields.
    ksInputStruct in = gApp->input;
    in.flyboxPresent = 0;
    // On the selection screen the pointer is read across the main
    // channel's viewport, from the window's own corner.
    int x0, x1, y0, y1;
    ksGetWinSize(ksGetChanWin(gApp->mainChan), &x0, &x1, &y0, &y1);
    // Window-relative pixels: three quarters across and halfway up, expected to read 0.5 and 0 on
    // the normalised scale.
    in.mouse.x = (x1 - x0) * 3 / 4;
    in.mouse.y = (y1 - y0) / 2;
    gApp->inputCb(0, &in);
    GCHECK_NEAR(in.mouse.nx, 0.5, 0.01);
    GCHECK_NEAR(in.mouse.ny, 0.0, 0.01);
    GCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_SELECTION));
    // Keys but F9 do nothing there.
    gApp->inputCb(' ', &in);
    gApp->inputCb('r', &in);
    GCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_SELECTION));
    gApp->inputCb(kF9, &in);
    GCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_PLAY));

    // In play the middle button pulls the trigger, space releases a bomb,
    // each stamped with the game's time.
    gApp->now = 42.0;
    gApp->gunPair->trigger = 0;
    gApp->bombs->release = 0;
    in.mouse.middle = 0;
    gApp->inputCb(0, &in);
    GCHECK_EQ(gApp->gunPair->trigger, 0);
    in.mouse.middle = 1;
    // Only a set middle button pulls the trigger; it leaves the bombs alone.
    gApp->inputCb(0, &in);
    GCHECK_EQ(gApp->gunPair->trigger, 1);
    GCHECK_EQ(gApp->gunPair->triggerTime, 42.0);
    GCHECK_EQ(gApp->bombs->release, 0);
    in.mouse.middle = 0;
    gApp->inputCb(' ', &in);
    GCHECK_EQ(gApp->bombs->release, 1);
    GCHECK_EQ(gApp->bombs->releaseTime, 42.0);
    // The record is the game's copy of the last one.
    GCHECK_EQ(gApp->input.mouse.x, in.mouse.x);
    // F9 in play tears the game down, which clears gUserPlane.
    gApp->inputCb(kF9, &in);
    GCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_SELECTION));
    GCHECK(gUserPlane == nullptr);
}

TEST_F(Controller, TheInputHookReadsThePointerPullsTheTriggerAndFlipsStatesOnF9)
{
    RunCopy rc;
    EXPECT_EQ(play(rc, inputHook, {"zarvo", "-noinstruct", "-nonetwork", "zarvo.adf"}), 0);
}

void flyboxInput()
{
    // A zeroed sample: every button starts released, so the first press is a rising edge.
    FlyboxSample fb = {};
    ksInputStruct in = gApp->input;
    in.flyboxPresent = 1;
    in.flybox = &fb;
    // Each call delivers one sample, so edges exist only between consecutive presses; buttons 1, 7
    // and 8 are indices 0, 6 and 7.
    auto press = [&](int trigger, int b1, int b7, int b8) {
        fb.trigger = trigger;
        fb.buttons[0] = b1;
        fb.buttons[6] = b7;
        fb.buttons[7] = b8;
        gApp->inputCb(0, &in);
    };
    // Button 1 flips back to the selection screen on either edge; on the
    // selection screen it only rebuilds it.
    press(0, 1, 0, 0);
    GCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_SELECTION));
    // Button 1 is still held, so there is no new edge; play is then entered directly.
    press(0, 1, 0, 0);
    gApp->playGame();
    gApp->now = 7.0;
    gApp->gunPair->trigger = 0;
    // The trigger fires even though button 1 stays held throughout, and play is not left.
    press(1, 1, 0, 0);
    GCHECK_EQ(gApp->gunPair->trigger, 1);
    GCHECK_EQ(gApp->gunPair->triggerTime, 7.0);
    // Button 7 steps the layout on its rising edge only, button 8 arms
    // the bombs likewise.
    GCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_COCKPIT));
    press(0, 1, 1, 0);
    // Held across two samples, button 7 steps the layout once, from cockpit to follow.
    press(0, 1, 1, 0);
    GCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_FOLLOW));
    press(0, 1, 0, 0);
    press(0, 1, 1, 0);
    GCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_TRAIN));
    press(0, 1, 0, 0);
    gApp->bombs->release = 0;
    press(0, 1, 0, 1);
    GCHECK_EQ(gApp->bombs->release, 1);
    gApp->bombs->release = 0;
    // Still held, so there is no edge and release stays at the 0 just set.
    press(0, 1, 0, 1);
    GCHECK_EQ(gApp->bombs->release, 0);
    press(0, 1, 0, 0);
    GCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_PLAY));
    // Releasing button 1 is the falling edge that leaves play.
    press(0, 0, 0, 0);
    GCHECK_EQ(gApp->gameState.load(), static_cast<int>(ZARVO_SELECTION));
}

TEST_F(Controller, FlyboxButtonsActOnTheirEdges)
{
    RunCopy rc;
    EXPECT_EQ(play(rc, flyboxInput, {"zarvo", "-noinstruct", "-nonetwork", "zarvo.adf"}), 0);
}

// ------------------------------------------------------------ failures

TEST_F(Controller, WithoutTheBombModelItEnds255)
{
    RunCopy rc;
    // Renaming the object in the run copy leaves the game without its bomb model.
    ASSERT_TRUE(rc.edit("object \"Bomb\"", "object \"Bombe\""));
    // Started without the loop hook, so the game's own path meets the missing model.
    const pid_t child = startGame(rc, {"zarvo", "-noinstruct", "zarvo.adf"});
    EXPECT_EQ(pftest::waitBounded(child, 120), 255);
    EXPECT_NE(rc.out().find(" Can't find <Bomb> object. \n"), std::string::npos) << rc.out();
    EXPECT_TRUE(noneLeft()) << "a process of the game outlived it";
}

// ------------------------------------------------------------ vehicles

s_ksMotionCallbackStruct update(ksMotion *motion, int reason = KSMOT_UPDATE)
{
    // Every field not set here is zero, so the callback sees no time and no user data.
    s_ksMotionCallbackStruct cb = {};
    cb.reason = reason;
    cb.motion = motion;
    return cb;
}

void vehicles()
{
    gApp->playGame();
    // A fixed frame time for every model stepped below.
    gApp->frameTime = 0.1f;

    // A ship with a course sails and has its sound; one without lies still
    // and is silent, and so is one whose course cannot be read.
    ksShip *sailing = gApp->ships[0];
    GCHECK(sailing->path && sailing->sound);
    // Built on a course name that does not exist; its name must appear in the game's output, and
    // the ship must be silent and still.
    ksShip *lost = zarvoNew<ksShip>("a ship", "Ship2", "NoSuchPath", gApp->ships[1]->startPos, 0x20000000u, 41);
    ksShip *quiet[2] = {gApp->ships[2], lost};
    float before[2][3];
    for (int i = 0; i < 2; i++) {
        GCHECK(!quiet[i]->path && !quiet[i]->sound);
        // Saved positions, to prove the 300 updates below leave both quiet ships exactly in place.
        memcpy(before[i], quiet[i]->curPos, sizeof before[i]);
    }
    GCHECK_EQ(lost->curPos[0], gApp->ships[1]->startPos[0]);
    // The wake plays on a ship that sails and stands still on one that
    // lies; the flag flies on both.
    for (ksShip *ship : {sailing, quiet[0]}) {
        ksPart *wake = ksFindPartOccurance(ship->object, "seqnce", 0);
        ksPart *flag = ksFindPartOccurance(ship->object, "flag", 0);
        GCHECK(wake && flag);
        // GCHECK does not abort, so a missing part must be skipped here to avoid dereferencing
        // null.
        if (!wake || !flag)
            continue;
        auto *seq = reinterpret_cast<pfSequence *>(zarvo::getSequence(ksGetPartPfNode(wake)));
        GCHECK(seq != nullptr);
        if (seq) {
            GCHECK_EQ(pfGetSeqMode(seq), ship == sailing ? PFSEQ_START : PFSEQ_STOP);
            GCHECK_NEAR(pfGetSeqTime(seq, 0), 0.08, 1e-6);
        }
        auto *waving = reinterpret_cast<pfSequence *>(zarvo::getSequence(ksGetPartPfNode(flag)));
        GCHECK(waving && std::fabs(pfGetSeqTime(waving, 0) - 0.1) < 1e-6);
    }
    const float start[3] = {sailing->curPos[0], sailing->curPos[1], sailing->curPos[2]};
    // 300 updates through the static callback, each of which must return 0.
    for (int k = 0; k < 300; k++) {
        for (ksShip *ship : {sailing, quiet[0], quiet[1]}) {
            auto cb = update(ship->motion);
            GCHECK_EQ(ksShip::motionModelCb(&cb), 0);
        }
    }
    GCHECK(std::hypot(sailing->curPos[0] - start[0], sailing->curPos[1] - start[1]) > 0.1f);
    for (int i = 0; i < 2; i++)
        for (int c = 0; c < 3; c++)
            GCHECK_EQ(quiet[i]->curPos[c], before[i][c]);
    zarvoDelete(lost);

    // A sunk ship heels to 60 and 30 and stops below -20.
    ksShip *ship = gApp->ships[3];
    ship->explode();
    GCHECK_EQ(ship->state, static_cast<int>(KSSHIP_SINKING));
    int n = 0;
    const float z0 = ship->curPos[2];
    // The loop runs until the ship's motion stops itself, capped at 30000 updates.
    while (ksGetProp(ship->motion, KSMOT_STATE) != 0.0f && n < 30000) {
        ship->updateMotionModel(nullptr);
        n++;
        // The pitch reaches 60 between update 5950 and update 6050 and then holds there.
        if (n == 5950)
            GCHECK(ship->curHpr[1] < 60.0f);
        if (n == 6050)
            GCHECK_EQ(ship->curHpr[1], 60.0f);
    }
    GCHECK(ship->curPos[2] < -20.0f);
    // The sinking rate is about 0.001 per update: from z0 = 0, it takes some 20000 updates to pass
    // -20, give or take 100.
    GCHECK_NEAR(n, (z0 + 20.0f) / 0.001f, 100);
    GCHECK_EQ(ship->curHpr[2], 30.0f);
    // Exploding after the ship has sunk marks it exploded.
    ship->explode();
    GCHECK_EQ(ship->exploded, 1);

    // An unknown reason is warned about and changes nothing.
    const float x = sailing->curPos[0];
    // Reason 7 is not a known event; the call still returns 0, the ship does not move, and the
    // warning is checked in the output.
    auto odd = update(sailing->motion, 7);
    GCHECK_EQ(ksShip::motionModelCb(&odd), 0);
    GCHECK_EQ(sailing->curPos[0], x);

    // Balloons turn at 400 and at their start height; one that does not
    // climb stays.
    ksBalloon *up = zarvoNew<ksBalloon>("a balloon", KSBALLOON_FUEL, 10.0f, 20.0f, 390.0f);
    ksBalloon *flat = zarvoNew<ksBalloon>("a balloon", KSBALLOON_HEALTH, 10.0f, 20.0f, 300.0f);
    up->climbRate = 50.0f;
    flat->climbRate = 0.0f;
    // Steps of 5 from 390: up to 400, where it turns, down to 390, its start, where it turns
    // again.
    const float heights[] = {395, 400, 395, 390, 395, 400};
    for (float h : heights) {
        auto cb = update(up->motion);
        ksBalloon::motionModelCb(&cb);
        GCHECK_NEAR(up->curPos[2], h, 1e-3);
        flat->updateMotionModel(nullptr);
        GCHECK_EQ(flat->curPos[2], 300.0f);
    }
    GCHECK_EQ(up->curPos[0], 10.0f);
    GCHECK_EQ(ksGetObjClass(up->object), 0x80000u);
    // Looking the object up as a balloon gives the balloon back; asking for another kind gives
    // null.
    GCHECK(zarvoTagged<ksBalloon>(up->object, ZARVO_KIND_BALLOON) == up);
    GCHECK(zarvoTagged<ksShip>(up->object, ZARVO_KIND_SHIP) == nullptr);
    zarvoDelete(up);
    zarvoDelete(flat);

    // The blimp hovers at 250 over the train's engine and explodes once.
    ksBlimp *blimp = gApp->blimp;
    // A single update puts the blimp at its hover height of 250.
    blimp->updateMotionModel(nullptr);
    GCHECK_EQ(blimp->curPos[2], 250.0f);
    float at[3] = {1, 2, 3};
    blimp->explode(at);
    GCHECK_EQ(blimp->exploded, 1);
    GCHECK_EQ(ksGetProp(blimp->motion, KSMOT_STATE), 0.0f);
    ksProp(blimp->motion, KSMOT_STATE, 1.0f);
    // The motion is restarted by hand, and a second explode leaves it running, so only the first
    // explosion acts.
    blimp->explode(at);
    GCHECK_EQ(ksGetProp(blimp->motion, KSMOT_STATE), 1.0f);
    // A reset clears the exploded mark, so the blimp can explode again.
    blimp->reset();
    GCHECK_EQ(blimp->exploded, 0);
}

TEST_F(Controller, ShipsBalloonsAndTheBlimpMoveAsTheirModelsSay)
{
    RunCopy rc;
    // Run with the default arguments, without -nonetwork.
    EXPECT_EQ(play(rc, vehicles), 0);
    EXPECT_NE(rc.out().find("My Motion Model: Invalid Callback event"), std::string::npos) << rc.out();
    EXPECT_NE(rc.out().find("NoSuchPath"), std::string::npos) << rc.out();
}

} // namespace test_controller
