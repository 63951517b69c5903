/*
 * Runs the game's controller: an intro of image pages, then turns of selection and play.
 * drawIntroScreens draws the intro pages with sleeps between them, while run blocks on the shared
 * introRunning word until drawIntroScreen clears it. preConfig creates the double-buffered mpbuf
 * and mapmpbuf records. postConfig binds them together with the scenes, channels and ammo banks,
 * then enters selection. playGame builds the aircraft, weapons, regions, ships, train and bunkers,
 * and selectGameParams deletes them on the way back. updateFrame runs once per frame in play,
 * writing both records and bumping their events so the draw process can read them.
 */
#include "zarvo.h"

#include "airplane.h"
#include "banks.h"
#include "blimp.h"
#include "bombs.h"
#include "cockpit.h"
#include "dismain.h"
#include "guns.h"
#include "ksaudio.h"
#include "ksfx.h"
#include "object.h"
#include "part.h"
#include "balloon.h"
#include "pfscene.h"
#include "prmem.h"
#include "region.h"
#include "ship.h"
#include "terrain.h"
#include "tn.h"
#include "train.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// The static channel callbacks in the views reach the controller only through this pointer.
zarvo *gApp = nullptr;
// When 0, drawIntroScreen ends the intro right after page 0, so the instruction pages are skipped.
int gInstructions = 1;
// When 0, preConfig turns the DIS send gate and conversion off, and the game flow never sets the
// DIS state.
int gNetwork = 1;

namespace {

// Seconds between intro pages; _zarvoIntroInterval replaces it.
double introInterval = 17.0;
// Called with each page's index after drawPage draws it; loopHook runs once before the shell's
// loop starts.
void (*pageHook)(int) = nullptr;
void (*loopHook)(void) = nullptr;

// Each page's image, from the run folder; only 0-3 are drawn.
const char *const kPages[7] = {
    "../data/visual_data/img/intro.rgb",     "../data/visual_data/img/instruct1.rgb",
    "../data/visual_data/img/instruct2.rgb", "../data/visual_data/img/instruct3.rgb",
    "../data/visual_data/img/outofgas.rgb",  "../data/visual_data/img/youdie.rgb",
    "../data/visual_data/img/goodjob.rgb",
};
// Passed as _ksDrawIntro's third argument; only the intro page (0) gets 1.
const int kFirstPage[7] = {1, 0, 0, 0, 0, 0, 0};

// A whole interval, however many signals interrupt it.
void napSeconds(double seconds)
{
    // The interval is split into whole seconds and nanoseconds: 2.5 gives 2 s and 500000000 ns,
    // and the default 17.0 gives 17 s and 0 ns.
    timespec left;
    left.tv_sec = static_cast<time_t>(seconds);
    left.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    // nanosleep writes the time still left into `left`, so each retry after a signal sleeps only
    // the rest. Any error other than EINTR ends the wait early.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The intro's end is an event: the process that draws "Main" ends it in
// the game's record, which every process shares, and wakes the one
// waiting for it. The wait looks again each second all the same, so an
// end stored without the wake is still seen.
int *futexWord(std::atomic<int> &a)
{
    // FUTEX_WAIT and FUTEX_WAKE take the address of a plain 32-bit int, so the atomic must have
    // exactly that layout.
    static_assert(sizeof(std::atomic<int>) == sizeof(int), "a futex word is a plain int");
    return reinterpret_cast<int *>(&a);
}

void waitForIntroEnd(std::atomic<int> &running)
{
    // The kernel sleeps only while the word still equals the snapshot v. An end stored between the
    // load and the wait therefore returns at once, and the 1 s timeout sends the loop back to
    // check the word again.
    for (int v; (v = running.load()) != 0;) {
        const timespec second = {1, 0};
        syscall(SYS_futex, futexWord(running), FUTEX_WAIT, v, &second, nullptr, 0);
    }
}

void endIntro(std::atomic<int> &running)
{
    // The store comes before the wake so that a woken waiter reads 0. INT_MAX wakes every waiter.
    running.store(0);
    syscall(SYS_futex, futexWord(running), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace

void _zarvoIntroInterval(double seconds)
{
    introInterval = seconds;
}

void _zarvoPageHook(void (*fn)(int))
{
    pageHook = fn;
}

void _zarvoLoopHook(void (*fn)(void))
{
    loopHook = fn;
}

void zarvo::run()
{
    // No frame of the game runs until the intro has ended, so updateFrame never overlaps the intro
    // pages in this process.
    waitForIntroEnd(introRunning);
    if (loopHook)
        loopHook();
    ksApp::run();
}

// The pages advance here, in the process that draws "Main", by sleeping
// between them: no signal handler draws.
void zarvo::drawIntroScreens(ksWindow *, void *data)
{
    auto *app = static_cast<zarvo *>(data);
    app->drawIntroScreen();
    // Trace: page 0 is drawn and the page becomes 1. The loop then sleeps and draws page 1, 2 and
    // 3 in turn. After a fourth sleep, page 4 ends the intro and sets page 5, which exits the
    // loop. With gInstructions 0, introRunning is already 0 after page 0, so the loop never runs.
    while (app->introPage.load() >= 1 && app->introPage.load() <= 4 && app->introRunning.load()) {
        napSeconds(introInterval);
        app->drawIntroScreen();
    }
}

void zarvo::drawIntroScreen()
{
    // The page is loaded once, so all the branches below act on the same value.
    const int page = introPage.load();
    if (page == 0) {
        drawPage(0, 0);
        introPage.store(1);
        if (!gInstructions)
            endIntro(introRunning);
    } else if (page >= 1 && page <= 3) {
        drawPage(page, 0);
        introPage.store(page + 1);
    } else if (page == 4) {
        endIntro(introRunning);
        introPage.store(5);
    }
}

void zarvo::drawPage(int page, int flag)
{
    // Only 0 to 6 index kPages. Other pages are ignored, and pageHook is not called for them.
    if (page < 0 || page > 6)
        return;
    _ksDrawIntro(ksFindWin("Main"), kPages[page], kFirstPage[page], flag);
    if (pageHook)
        pageHook(page);
}


// ===================================================================== controller


namespace {

// The last ten frame durations, oldest first.
double frameHistory[10] = {};

// Whether a frame has been timed since the program started.
bool timed = false;

// The toolkit's multiprocess bits: forked cull or draw, cull with draw,
// cull with draw-list draw.
constexpr int kMultiprocessBits = 0x30006;

// One row per selectable aircraft, in kZarvoPlaneCodes order. The constructor copies each row into
// planes[] and derives invRange.
struct PlaneRow {
    const char *name;
    float topSpeed;
    float range;
    float agility;
    int rounds;
    int bombs;
    float follow[3];
};

// Top speeds are 115, 115, 103, 111, 93 and 97 mph in m/s, as floats.
const PlaneRow kPlaneRows[6] = {
    {"German Fokker D VII", 51.40979f, 186.0f, 0.6f, 100, 2, {0.0f, -15.0f, 3.0f}},
    {"German Fokker Dr I", 51.40979f, 186.0f, 0.95f, 150, 4, {0.0f, -20.0f, 3.75f}},
    {"German Albatros D III", 46.045292f, 206.0f, 0.8f, 75, 4, {0.0f, -20.0f, 3.5f}},
    {"British Sopwith", 49.621624f, 333.0f, 0.8f, 100, 4, {0.0f, -15.0f, 3.5f}},
    {"British Fe2b", 41.574875f, 100.0f, 1.0f, 100, 6, {0.0f, -15.0f, 1.0f}},
    {"American Standard", 43.363041f, 175.0f, 0.9f, 150, 4, {0.0f, -15.0f, 3.5f}},
};

// What the controller reads of the player's aircraft.
void planePosition(float pos[6])
{
    // Needs gUserPlane, which exists only from playGame until selectGameParams. updateFrame calls
    // this only in play.
    std::copy(gUserPlane->planeParams->position, gUserPlane->planeParams->position + 6, pos);
}

} // namespace

zarvo::zarvo(int argc, char **argv)
    // The shell is built after the services, which only bind its fields.
    : zarvoServices(ksApp::soundFlag, ksApp::frameTime, ksApp::timeScale), ksDISApp(argc, argv)
{
    regions = ksNewList(4);
    curPlane = 0;
    // The selection screen's first choice, so that F9 flies before the
    // screen has reported one.
    selection = {ZARVO_FOKKER_D7, 1, 0};
    lastButton1 = lastButton7 = lastButton8 = 0;
    // The intro starts at page 0 and running, so run blocks until the draw process ends it.
    introPage.store(0);
    introRunning.store(1);
    gameState = prevGameState = ZARVO_SELECTION;
    rattleX = rattleY = 0.0f;
    crashTime = 0.0;
    gamePos = ksNewPos();
    songAllowed.store(0);
    songToStart = 1;
    input = ksInputStruct();
    gunPair = nullptr;
    bombs = nullptr;
    // Makes the first train view use the pending tether in mainFixedOn. reset sets it again.
    trainTetherPending = 1;
    // Scales the follow and spin distances for other players: 5 gives a follow y offset of -75 and
    // a spin radius of 300.
    viewDistance = 5.0f;
    alliedRemote = ksNewList(2);
    germanRemote = ksNewList(2);
    // The four allocations are checked together, and any failure ends the program.
    if (!regions || !alliedRemote || !germanRemote || !gamePos) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot allocate the game's lists.");
        ksExit(-1);
    }
    for (int i = 0; i < 6; i++) {
        ksPlaneTypeRecord &rec = planes[i];
        const PlaneRow &row = kPlaneRows[i];
        rec.topSpeed = row.topSpeed;
        rec.range = row.range;
        // The reciprocal is stored once per type: a range of 186 gives about 0.005376.
        rec.invRange = 1.0f / row.range;
        rec.agility = row.agility;
        rec.rounds = row.rounds;
        rec.bombs = row.bombs;
        for (int k = 0; k < 3; k++)
            rec.followView[k] = row.follow[k];
        // snprintf truncates a longer name to 299 characters plus the terminator.
        snprintf(rec.name, sizeof rec.name, "%s", row.name);
    }
}

zarvo::~zarvo()
{
    if (gamePos)
        ksDelPos(gamePos);
    // Cleared so that a later ksDelPos cannot see the deleted position.
    gamePos = nullptr;
    ksDelList(regions);
    ksDelList(alliedRemote);
    ksDelList(germanRemote);
}

void zarvo::preConfig()
{
    ksDISApp::preConfig();
    // The records are double-buffered: the application writes the KS_IOBUF_APP side in
    // updateFrame, and the draw process reads the KS_IOBUF_SECOND side in mainPostDraw. Their
    // sizes come from the structs fixed by static_assert.
    ksMakeIODev("mpbuf", KS_IODEV_USER, sizeof(zarvoMpBuf), KS_IODEV_DOUBLE);
    ksMakeIODev("mapmpbuf", KS_IODEV_USER, sizeof(zarvoMapMpBuf), KS_IODEV_DOUBLE);
    // The draw side is fetched lazily by mainPostDraw in the draw process.
    mpbufDraw = nullptr;
    if (!gNetwork) {
        ksProp(ksGetDIS(), KSDIS_SEND_GATE, 0.0f);
        ksProp(ksGetDIS(), KSDIS_CONVERT, 0.0f);
    }
}

void zarvo::resetMotionModels()
{
    // Puts every motion model back to its reset position. updateFrame calls this once a crash has
    // lasted over 5 s.
    for (int i = 0; i < ksGetNumMot(); i++)
        ksMotResetPos(ksGetMot(i));
}

// ------------------------------------------------------------ time

void zarvo::updateTime()
{
    now = ksGetTime();
    // Before any reset the first frame has no predecessor: it counts as
    // starting now.
    if (!timed) {
        lastFrameTime = now;
        timed = true;
    }
    // Shifts the history left by one, dropping the oldest duration so the newest can go last.
    for (int i = 0; i < 9; i++)
        frameHistory[i] = frameHistory[i + 1];
    frameHistory[9] = now - lastFrameTime;
    double sum = 0.0;
    for (double d : frameHistory)
        sum += d;
    // 0.1 * sum is the mean of the ten durations, clamped to [0.01666, 0.5] s. Ten frames of 1/60
    // s give 0.01667. One 1 s stall among nine such frames gives about 0.115, and that stays for
    // ten frames.
    float ft = static_cast<float>(0.1 * sum);
    if (ft > 0.5f)
        ft = 0.5f;
    else if (ft < 0.01666f)
        ft = 0.01666f;
    frameTime = ft;
    lastFrameTime = now;
    // timeScale is frameTime times 90: about 1.5 at the lower clamp and 45 at the upper.
    timeScale = frameTime * 60.0f * 1.5f;
}

// ------------------------------------------------------------ configuration

void zarvo::postConfig()
{
    ksDISApp::postConfig();
    // Incoming DIS entity state goes to remoteStateCb with the controller as its data.
    ksAddFunc(ksGetDIS(), KSDIS_INB_ES_FUNC, disFnCast<ksFunc>(remoteStateCb), this);
    multiprocess = (pfGetMultiprocess() & kMultiprocessBits) ? 1 : 0;

    // updateFrame writes through these pointers without checks, so a missing record ends the
    // program here.
    mpbufEvent = ksGetIODevEvent("mpbuf", KS_IOBUF_APP);
    mpbuf = static_cast<zarvoMpBuf *>(ksGetIODev("mpbuf", KS_IOBUF_APP));
    mapEvent = ksGetIODevEvent("mapmpbuf", KS_IOBUF_APP);
    mapmpbuf = static_cast<zarvoMapMpBuf *>(ksGetIODev("mapmpbuf", KS_IOBUF_APP));
    if (!mpbufEvent || !mpbuf || !mapEvent || !mapmpbuf) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot find the game's records.");
        ksExit(-1);
    }

    mainScene = ksFindScene("MainScene");
    mainCockPitScene = ksFindScene("MainCockPitScene");
    selScene = ksFindScene("SelScene");
    selCockPitScene = ksFindScene("SelCockPitScene");
    soundScene = tnFindScene("MainScene");
    cockPitObserv = ksFindObserv("CockPitObserver");
    cockPitChan = ksFindChan("CockPit");
    if (cockPitChan)
        ksProp(cockPitChan, KS_CHAN_CULL_MODE, 13.0f);
    // The main view is the window's first channel, and what its viewport
    // leaves of the window (the strip under it in the cockpit) the panel
    // covers: its clear takes the whole window, which the renderer does
    // at almost no cost, where a clear of the viewport alone is shaded
    // pixel by pixel.
    if (mainChan && cockPitChan)
        if (const int clear = static_cast<int>(ksGetProp(mainChan, KS_CHAN_CLEAR_TYPE)))
            ksProp(mainChan, KS_CHAN_CLEAR_TYPE, static_cast<float>(clear | KS_CHAN_CLEAR_WINDOW));

    cockPit = zarvoNew<ksCockPit>("the cockpit", mainChan, cockPitChan);
    terrain = zarvoNew<ksTerrain>("the terrain");
    // mainViewport keeps the channel's full viewport. cockPitOff restores it, and cockPitOn raises
    // its bottom edge.
    ksGetChanViewport(mainChan, &mainViewport[0], &mainViewport[1], &mainViewport[2], &mainViewport[3]);
    selScreen = zarvoNew<ksSelections>("the selection screen", mainChan, cockPitChan);

    // These hooks run the flash in mainPostDraw and the panel or selection overlays in
    // cockPitPostDraw. The cockpit hook is added only when that channel exists.
    ksAddFunc(mainChan, KS_CHAN_POSTDRAW_FUNC, mainPostDrawCb, this);
    if (cockPitChan)
        ksAddFunc(cockPitChan, KS_CHAN_POSTDRAW_FUNC, cockPitPostDrawCb, this);

    // In single-process mode a round's hit is there in the frame it was
    // fired; the player's own aircraft is never a target of its rounds.
    const int deferred = multiprocess ? 0 : 1;
    // In single-process mode the player's rounds also skip land, water and trees. In multiprocess
    // mode only the player's own class is masked out.
    const unsigned playerMask = multiprocess ? ZARVO_CLS_NOT_PLAYER : ZARVO_CLS_NOT_PLAYER_OR_UNDER;
    playerTracers = zarvoNew<ksTracerBank>("the tracers", 12, 1.0f, 0.0f, 0.0f);
    playerIsects = zarvoNew<ksIsectBank>("the isectors", 12, ZARVO_ISECT_METHOD, mainScene, playerMask, ZARVO_ISECT_RESULTS, deferred, ZARVO_ISECT_MODE,
                                         isectorDiscCb);
    playerRounds = zarvoNew<ksBallistAmmoBank>("the rounds", 12, kZarvoGunRoundType, 1500.0f, 100.0f, playerIsects,
                                               playerTracers, static_cast<ksObject *>(nullptr));
    // The bomb bank draws this model. Without it the game prints a message and exits.
    ksObject *bomb = ksFindObj("Bomb");
    if (!bomb) {
        printf(" Can't find <Bomb> object. \n");
        fflush(stdout);
        ksExit(-1);
    }
    // Bombs use ZARVO_CLS_NOT_PLAYER in both modes, so unlike single-process rounds they can hit
    // the ground classes.
    bombIsects = zarvoNew<ksIsectBank>("the isectors", 4, ZARVO_ISECT_METHOD, mainScene, ZARVO_CLS_NOT_PLAYER, ZARVO_ISECT_RESULTS, deferred, ZARVO_ISECT_MODE,
                                       isectorDiscCb);
    bombPool = zarvoNew<ksBallistAmmoBank>("the bombs", 4, kZarvoBombType, 1000.0f, 35.0f, bombIsects,
                                           static_cast<ksTracerBank *>(nullptr), bomb);
    enemyTracers = zarvoNew<ksTracerBank>("the tracers", 10, 1.0f, 0.5f, 0.0f);
    // Enemy rounds test only against the player's class.
    enemyIsects = zarvoNew<ksIsectBank>("the isectors", 10, ZARVO_ISECT_METHOD, mainScene, ZARVO_CLS_PLAYER, ZARVO_ISECT_RESULTS, deferred, ZARVO_ISECT_MODE,
                                        enemyIsectorDiscCb);
    enemyRounds = zarvoNew<ksBallistAmmoBank>("the rounds", 10, kZarvoGunRoundType, 1000.0f, 50.0f, enemyIsects,
                                              enemyTracers, static_cast<ksObject *>(nullptr));
    ksObject *fire = ksFindObj("GroundFire");
    if (!fire) {
        printf(" Can't find <GroundFire> object. \n");
        fflush(stdout);
        ksExit(-1);
    }
    // Ground fire has no isector bank and no tracer bank, so these rounds make no hit tests of
    // their own.
    groundFire = zarvoNew<ksBallistAmmoBank>("the ground fire", 6, kZarvoGroundFireType, 1500.0f, 0.0f,
                                             static_cast<ksIsectBank *>(nullptr),
                                             static_cast<ksTracerBank *>(nullptr), fire);

    // What the DIS module shows of each munition's fire and detonation,
    // this station's and the others': a tracer for every shot, a burst of
    // its own for each (the ADF's effect bank). Without them it shows
    // nothing and warns at every shot.
    const struct {
        const _ksDISType *type;
        const char *burst;
    } munitions[] = {{&kZarvoGunRoundType, "DisRoundBurst"},
                     {&kZarvoBombType, "DisBombBurst"},
                     {&kZarvoGroundFireType, "DisFlakBurst"}};
    // The tracer effect is looked up once. A munition is mapped only when both the tracer and its
    // burst are found.
    ksFx *tracer = ksFindFx("DisTracer");
    for (const auto &m : munitions) {
        const _ksDISType &t = *m.type;
        if (ksFx *burst = ksFindFx(m.burst); tracer && burst)
            ksAddDISMunitionMap(tracer, burst, t.kind, t.domain, t.country, t.category, t.subcategory, t.specific,
                                t.extra);
    }

    // The explosion pools are the application process's own.
    flakObjs = new ksObjBank(5, "Flak", 0.5f, 1, 1, 1, 2.0);
    smallGndObjs = new ksObjBank(4, "SmallGndExplosion", 0.75f, 1, 1, 1, 2.0);
    bigGndObjs = new ksObjBank(2, "BigGndExplosion", 0.75f, 1, 1, 1, 2.0);
    airExplObjs = new ksObjBank(5, "AirExplosion", 0.7f, 1, 1, 1, 2.0);
    if (soundFlag) {
        flakSnds = new ksSndBank(4, "Flak", 1);
        smallExplSnds = new ksSndBank(2, "SmallExplosion", 1);
        bigExplSnds = new ksSndBank(4, "BigExplosion", 1);
        tripleExplSnds = new ksSndBank(2, "TripleExplosion", 1);
    }

    // Starting from now, the first animation runs at the first frame after now.
    nextAnimTime = ksGetTime();
    // Ends postConfig in the selection state, with its window layout.
    selectGameParams();
}

// ------------------------------------------------------------ game flow

void zarvo::selectGameParams()
{
    // Teardown runs only when leaving play. On the first call from postConfig the state is already
    // selection, so nothing is deleted.
    if (gameState == ZARVO_PLAY) {
        terrain->deActivateSounds();
        for (int i = 3; i >= 0; i--) {
            zarvoDelete(bunkers[i]);
            bunkers[i] = nullptr;
        }
        zarvoDelete(blimp);
        blimp = nullptr;
        zarvoDelete(train);
        train = nullptr;
        zarvoDelete(bridge);
        bridge = nullptr;
        for (int i = 5; i >= 0; i--) {
            zarvoDelete(ships[i]);
            ships[i] = nullptr;
        }
        // Regions are deleted from the last to the first, then the list is emptied. Its entries
        // would dangle without ksReset.
        for (int i = ksGetNum(regions) - 1; i >= 0; i--)
            zarvoDelete(static_cast<ksBattleRegion *>(ksGet(regions, i)));
        ksReset(regions);
        zarvoDelete(bombs);
        bombs = nullptr;
        zarvoDelete(gunPair);
        gunPair = nullptr;
        zarvoDelete(gUserPlane);
        gUserPlane = nullptr;
        player = nullptr;
        onoff = nullptr;
        ksReset(alliedRemote);
        ksReset(germanRemote);
        if (gNetwork)
            ksProp(ksGetDIS(), KSDIS_STATE, 0.0f);
    }
    // The selection planes are placed before the layout change, and gameState is set before it.
    // updateFrame sees the changed state and skips one frame.
    selScreen->placePlanesInSelectionScene();
    gameState = ZARVO_SELECTION;
    changeWindowLayout(ZARVO_SELECT);
    if (ksGfx *gfx = ksGetGfx(0))
        ksProp(gfx, KS_GFX_FOG, 0.0f);
}

void zarvo::playGame()
{
    // Set again so that the next selection screen plays its song afresh.
    songToStart = 1;
    if (soundFlag && selSong)
        ksRelSnd(selSong);
    terrain->activateSounds();
    terrain->initDoors();
    if (gNetwork)
        ksProp(ksGetDIS(), KSDIS_STATE, 3.0f);
    listeningSince = ksGetTime();

    // A code the table lacks flies the first type.
    int code = ZARVO_FOKKER_D7;
    curPlane = 0;
    // Looks the code up in kZarvoPlaneCodes. 0x201 gives curPlane 3 (Sopwith). A code not in the
    // table keeps curPlane 0 and the Fokker D VII code.
    for (int i = 0; i < 6; i++)
        if (kZarvoPlaneCodes[i] == selection.planeCode) {
            curPlane = i;
            code = selection.planeCode;
        }
    // The three allied codes take the allied start, with German remote entities as enemies. Every
    // other code starts on the German side with the tables swapped.
    const bool allied = code == ZARVO_SOPWITH || code == ZARVO_FE2B || code == ZARVO_AMERICAN;
    float start[6];
    if (allied) {
        const float pos[6] = {1128.99f, 2060.81f, 53.0f, 135.0f, 0.0f, 0.0f};
        std::copy(pos, pos + 6, start);
        enemyTable = germanRemote;
        friendTable = alliedRemote;
    } else {
        const float pos[6] = {4014.19f, -730.58f, 110.0f, 158.0f, 0.0f, 0.0f};
        std::copy(pos, pos + 6, start);
        enemyTable = alliedRemote;
        friendTable = germanRemote;
    }
    std::copy(start, start + 6, sideStart);
    // Published by publishAircraft: a first PDU names where it stands.
    gUserPlane = zarvoNew<ksAirPlane>("the aircraft", 0, code, start);
    aircraftHeld = gNetwork;
    // player and gUserPlane point to the same aircraft; selectGameParams clears both.
    player = gUserPlane;
    gunPair = zarvoNew<ksMachGunPair>("the guns", gUserPlane, playerRounds);
    bombs = zarvoNew<ksBombs>("the bombs", gUserPlane, bombPool);

    // The model's "onoff" switch is what showPlane and hidePlane turn on and off. It is switched
    // on here, matching onoffShown.
    ksPart *part = ksFindPartOccurance(gUserPlane->model, "onoff", 0);
    onoff = part ? reinterpret_cast<pfSwitch *>(ksGetPartPfNode(part)) : nullptr;
    if (onoff)
        pfSwitchVal(onoff, PFSWITCH_ON);
    onoffShown = 1;

    // Levels 0 and 1 give 3 enemies per region and level 2 gives 5. Any other level leaves the
    // count unchanged.
    if (selection.level == 0 || selection.level == 1)
        enemiesPerRegion = 3;
    else if (selection.level == 2)
        enemiesPerRegion = 5;

    // The click that started play is no throttle and no trigger: a button
    // held from the selection screen waits for its release.
    heldIntoPlay = 0;
    // Only the mouse is checked, and only without a flybox. Left and right held give 5.
    if (!(input.flyboxPresent && input.flybox)) {
        const ksMouse &m = input.mouse;
        heldIntoPlay = (m.left ? ZARVO_MOUSE_LEFT : 0) | (m.middle ? ZARVO_MOUSE_MIDDLE : 0) |
                       (m.right ? ZARVO_MOUSE_RIGHT : 0);
    }

    // gUserPlane must exist before the cockpit layout, since mainFixedOn tethers to its eye point.
    // gameState becomes play last.
    createBattleRegions(gUserPlane, enemiesPerRegion, 1);
    configureDIS();
    changeWindowLayout(ZARVO_COCKPIT);
    if (ksGfx *gfx = ksGetGfx(0))
        ksProp(gfx, KS_GFX_FOG, 1.0f);
    gameState = ZARVO_PLAY;
    gUserPlane->startTime = now;
}

namespace {

struct RegionRow {
    const char *name;
    float x, y, minAlt, maxAlt;
};

const RegionRow kRegions[5] = {
    {"German1", 3500.0f, -1700.0f, 150.0f, 600.0f}, {"German2", 345.0f, -2258.0f, 150.0f, 600.0f},
    {"British1", -1000.0f, -500.0f, 100.0f, 600.0f}, {"British2", -2157.0f, 2218.0f, 100.0f, 600.0f},
    {"British3", 924.0f, 2065.0f, 100.0f, 600.0f},
};

} // namespace

void zarvo::createBattleRegions(ksAirPlane *, int enemies, int)
{
    // Five regions each get a fuel balloon, a health balloon, two ammo balloons and `enemies`
    // planes. Level 2 makes 25 enemy planes in all.
    for (const RegionRow &row : kRegions) {
        auto *region = zarvoNew<ksBattleRegion>("a battle region", row.name, row.x, row.y, row.minAlt, row.maxAlt,
                                                enemyRounds, groundFire);
        region->addBalloon(KSBALLOON_FUEL);
        region->addBalloon(KSBALLOON_HEALTH);
        region->addBalloon(KSBALLOON_AMMO);
        region->addBalloon(KSBALLOON_AMMO);
        region->addEnemyPlanes(enemies);
        ksAdd(regions, region);
    }
}

void zarvo::configureDIS()
{
    const float shipPos[6] = {-11.0f, -2890.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const float ship6Pos[6] = {-1564.0f, -184.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    ships[0] = zarvoNew<ksShip>("a ship", "Ship1", "AlliedShipPath1", shipPos, ZARVO_CLS_ALLIED_SHIP, 40);
    ships[1] = zarvoNew<ksShip>("a ship", "Ship2", "AlliedShipPath2", shipPos, ZARVO_CLS_ALLIED_SHIP, 41);
    ships[2] = zarvoNew<ksShip>("a ship", "Ship3", static_cast<const char *>(nullptr), shipPos, ZARVO_CLS_ALLIED_SHIP, 42);
    ships[3] = zarvoNew<ksShip>("a ship", "Ship4", "AxesShipPath1", shipPos, ZARVO_CLS_AXIS_SHIP, 43);
    ships[4] = zarvoNew<ksShip>("a ship", "Ship5", "AxesShipPath2", shipPos, ZARVO_CLS_AXIS_SHIP, 44);
    ships[5] = zarvoNew<ksShip>("a ship", "Ship6", static_cast<const char *>(nullptr), ship6Pos, ZARVO_CLS_AXIS_SHIP, 45);
    bridge = zarvoNew<ksBridge>("the bridge");
    // The train gets the bridge pointer's address and the bunkers array. The bunkers are filled
    // only after the train is built.
    train = zarvoNew<ksTrain>("the train", &bridge, bunkers);
    blimp = zarvoNew<ksBlimp>("the blimp", train);
    bunkers[0] = zarvoNew<ksBunker>("a bunker", "Bunker1", 6127.0f, ZARVO_CLS_BUNKER, 30);
    bunkers[1] = zarvoNew<ksBunker>("a bunker", "Bunker2", 7692.0f, ZARVO_CLS_BUNKER, 31);
    bunkers[2] = zarvoNew<ksBunker>("a bunker", "Bunker3", 8751.0f, ZARVO_CLS_BUNKER, 32);
    bunkers[3] = zarvoNew<ksBunker>("a bunker", "Bunker4", 10269.0f, ZARVO_CLS_BUNKER, 33);
}

void zarvo::reset()
{
    // A reset brings back the pending train tether and clears the crash timer before the cockpit
    // layout returns.
    trainTetherPending = 1;
    for (ksBunker *b : bunkers)
        if (b)
            b->reset();
    crashTime = 0.0;
    terrain->initDoors();
    terrain->switchToNonDamagedState();
    trainTetherPending = 1;
    changeWindowLayout(ZARVO_COCKPIT);
    if (bridge)
        bridge->reset();
    if (train)
        train->reset();
    // The next frame's duration is measured from the reset, not from the last frame before it.
    lastFrameTime = now;
}

// ------------------------------------------------------------ frame

void zarvo::updateFrame()
{
    // The first frame after a state change only records the change.
    if (gameState != prevGameState) {
        prevGameState = gameState;
        return;
    }
    // One drand48 value in [0,1) per frame serves the animations, the instruments, the rattle and,
    // through randomValue, the draw process's flicker.
    const double r = drand48();
    randomValue.store(r);
    mpbuf->gameState = gameState;

    if (gameState == ZARVO_SELECTION) {
        // In multiprocess mode the selection screen stays idle while the intro runs.
        if (multiprocess && introRunning.load() == 1)
            return;
        // The song starts once, after cockPitPostDraw has drawn the selection cockpit and set
        // songAllowed.
        if (songAllowed.load() && soundFlag && songToStart) {
            selSong = tnFindSnd("SelectionSong");
            if (!selSong) {
                ksNotify(KS_NFY_FATAL, 0, "Cannot find train sound.");
                ksExit(-1);
                return;
            }
            ksTriggerSnd(selSong);
            songToStart = 0;
        }
        // Animations step at random gaps of up to 5 s: r = 0.4 schedules the next one 2 s later.
        if (nextAnimTime < now) {
            selScreen->updateAnimations(r);
            nextAnimTime = now + 5.0 * r;
        }
        return;
    }
    if (gameState != ZARVO_PLAY)
        return;

    publishAircraft();
    float pos[6];
    planePosition(pos);

    flakObjs->updateObjects(now);
    smallGndObjs->updateObjects(now);
    bigGndObjs->updateObjects(now);
    airExplObjs->updateObjects(now);
    if (nextAnimTime < now) {
        terrain->updateAnimations(r);
        nextAnimTime = now + 5.0 * r;
    }
    terrain->update(r);
    cockPit->updateInstruments(r);

    gunPair->update(now, frameTime);
    bombs->update(now, frameTime);

    zarvoMapMpBuf *map = mapmpbuf;
    // Region enemies fill the map first, up to 20 entries. A region whose update returns false
    // adds none, and a nonzero getPlaneLocation leaves its slot for the next plane.
    map->enemyCount = 0;
    for (int i = 0; i < ksGetNum(regions); i++) {
        auto *region = static_cast<ksBattleRegion *>(ksGet(regions, i));
        if (!region->update(pos, now, frameTime))
            continue;
        for (int j = 0; j < ksGetNum(region->enemies) && map->enemyCount < ZARVO_MAP_ENTRIES; j++) {
            const int k = map->enemyCount;
            if (region->getPlaneLocation(j, &map->enemyX[k], &map->enemyY[k], &map->enemyZ[k], &map->enemyH[k]) == 0)
                map->enemyCount++;
        }
    }

    // mainPostDraw reads this status to draw the underwater and explosion flashes.
    const int state = gUserPlane->planeParams->flightState;
    mpbuf->status = state;
    if (state == 0 && gUserPlane->planeParams->fuel > 0.0f) {
        if (windowLayout == ZARVO_COCKPIT) {
            // d lies in (-0.05, 0.05], and both offsets share it. Unless r is within 0.015 of 0.5,
            // the clamp leaves each offset at ±0.00075, with the sign of d: r = 0.3 gives d = 0.02
            // and +0.00075.
            const float d = static_cast<float>((0.5 - r) * 0.1);
            rattleX = std::clamp(rattleX + d, -0.00075f, 0.00075f);
            rattleY = std::clamp(rattleY + d, -0.00075f, 0.00075f);
            mpbuf->rattleX = rattleX;
            mpbuf->rattleY = rattleY * 0.25f;
            cockPit->rattleCockPit(r, rattleX, rattleY);
        }
    } else if (state == 0 || state == 3 || state == 4) {
        // The timer is cleared by the game's reset, which the aircraft's
        // own reset calls.
        crashTime += frameTime;
        // Past 5 s the follow layout and the motion reset repeat every frame until reset clears
        // crashTime.
        if (crashTime > 5.0) {
            changeWindowLayout(ZARVO_FOLLOW);
            resetMotionModels();
        }
    }
    // The counts and score are written before the event increment that publishes the record.
    mpbuf->rounds = gUserPlane->planeParams->rounds;
    mpbuf->bombs = gUserPlane->planeParams->bombs;
    mpbuf->score = gUserPlane->score;
    (*mpbufEvent)++;

    map->plane[0] = pos[0];
    map->plane[1] = pos[1];
    map->plane[2] = pos[2];
    map->plane[3] = pos[3];
    // The train exists throughout play, since configureDIS builds it in playGame.
    train->getLocation(&map->train[0], &map->train[1], &map->train[2]);

    // Copies x, y, z and heading from each list entry's position, starting at *count and stopping
    // at 20 entries. A null list adds none.
    auto fill = [this](ksList *list, int *count, float *xs, float *ys, float *zs, float *hs) {
        const int n = std::min(static_cast<int>(ZARVO_MAP_ENTRIES), list ? ksGetNum(list) : 0);
        for (int i = 0; i < n && *count < ZARVO_MAP_ENTRIES; i++) {
            float p, roll;
            ksGetPos(ksGet(list, i), gamePos);
            ksGetPosVec(gamePos, &xs[*count], &ys[*count], &zs[*count], &hs[*count], &p, &roll);
            (*count)++;
        }
    };
    int friends = 0;
    fill(friendTable, &friends, map->friendX, map->friendY, map->friendZ, map->friendH);
    map->friendCount = friends;
    // Remote enemies are added after the region enemies in the same arrays: with 18 region
    // entries, only 2 remote ones fit.
    int enemies = map->enemyCount;
    fill(enemyTable, &enemies, map->enemyX, map->enemyY, map->enemyZ, map->enemyH);
    map->enemyCount = enemies;
    (*mapEvent)++;
}

void zarvo::updateSounds()
{
    if (!soundFlag)
        return;
    for (int i = 0; i < ksGetDISNumInbEntities(); i++) {
        ksObject *obj = ksGetDISInbEntity(i);
        auto *sounds = static_cast<ksList *>(ksGetUserData(obj));
        const int type = getAppType(obj);
        // Only inbound entities with a non-empty sound list and an app type from 1 to 6 have their
        // first sound's TN_SND_PBEND_FADE set to 0.
        if (sounds && ksGetNum(sounds) > 0 && type >= 1 && type <= 6)
            tnProp(ksGet(sounds, 0), TN_SND_PBEND_FADE, 0.0f);
    }
}
