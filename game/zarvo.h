// The game object and the program's entry. The one `zarvo` lives in the
// framework's shared arena (every process of the program is forked from
// the one image, never exec'd, so its virtual table is valid in each).
//
// - Where it goes: game/ is the library zarvogame (app.h/.cpp the shell ksApp
//   and ksDISApp; vocab.h/.cpp the game's vocabulary; services.h/.cpp what a
//   piece may ask of the game, zarvoServices and gGame; zarvo.h/.cpp the game
//   class zarvo (construction, game flow, frame), gApp, the two flags and the
//   intro pages, with input.cpp its input, views.cpp its views and post-draw
//   steps and hits.cpp its hit and collision rules; entry.cpp the program's
//   start, zarvoMain, and the sound server's probe and start). Every game
//   class joins this library; game/main/zarvo.cpp only calls zarvoMain, so
//   tests run the whole program in-process in a forked child. The program is
//   built as build/game/zarvogame/zarvo and linked into the run folder as
//   build/game/run/zarvo by the target zarvo_run (in ALL), which runs again
//   whenever the data set's generation replaces run/ whole.
// - The game object is ksMalloc'd and constructed in place before
//   ksConfigSys forks the stages. Game code ends the program with
//   ksExit(-1), never exit.
// - Start-up order: DIS broadcasts kept on 127.255.255.255 with the address
//   reusable (two stations on one machine), _ksDbProp(9, 0.25), ksInitSys,
//   the game object (effects, audio, DIS modules), the arguments (the last
//   non-option is the ADF; none at all, or options only, print "syntax : %s
//   <config file>" and end with ksExit(-1), status 255), the notice "
//   Network= <%d>   Instructions= <%d>." (level 3; the framework's level is 1
//   until the ADF sets one, so it shows only where a program raised it),
//   ksDefineSys (a fault ends with ksExit(-1)), the sound server, ksWinIntro
//   on "Main", configure, run.
// - Sound server: probed, never counted with ps. After the ADF is defined,
//   engine 0's "tndhost" (_tnParseTNDAddr: no host is 127.0.0.1, no port
//   8000) gets the daemon request 'N'; exactly one byte back means a server
//   runs. With none: "tnd.config" of the working folder is copied into
//   plTmpDir() through a temporary file and a rename, mode 0644 (not 0666:
//   any local user could change what the next server reads), and "./tnd.demo"
//   is spawned (posix_spawn, no shell, no death signal) with exactly "-e"
//   "+AL:<tmp>/tnd.config,-II", or "-e" "+II,-AL" and no copy when FORCE_E3
//   is set, then "-s" and the port of "tndhost" (the server must listen where
//   the game then connects; the default 8000 made any other port "running
//   without sound"). tnd returns once it listens, so the spawn is reaped,
//   then the probe is repeated until it answers, at most 5 s. A missing file,
//   a failed spawn, a non-zero status or no answer is one warning naming the
//   file or status; the game then runs without sound (sound flag 0) and its
//   status is unaffected. The game never stops the server and leaves the
//   copied file: the server is shared and may read it again.
// - Intro pages without a signal handler: the window's intro callback runs
//   where "Main" is drawn when it opens; it draws page 0 and, with
//   instructions, sleeps the interval (nanosleep, resumed after signals),
//   draws pages 1, 2, 3 one interval apart and clears the intro-running flag
//   one interval after page 3; without instructions it clears the flag at
//   once. Page index and flag are atomics in the shared game object; run
//   waits on the flag before the loop as on an event: a futex wait on the
//   flag's word (shared across the fork), which the clearing process wakes,
//   so the selection screen follows the intro's end at once. The wait looks
//   again each second, so a flag cleared elsewhere without the wake is still
//   seen; whatever ends the intro should wake it. The interval (17 s) is one
//   constant that in-process tests lower through _zarvoIntroInterval;
//   _zarvoPageHook (where a page was drawn, its context current) and
//   _zarvoLoopHook (before the first frame) are test hooks, not options.
// - Benchmark (bench/game_start_bench.cpp, under scripts/with-xvfb, no peer,
//   goals only): the probe (zarvoProbeServer) against a running tnd and a
//   closed port; the server start (zarvoEnsureServer with no server: probe,
//   copy, spawn of a "./tnd.demo" script that execs the built tnd on the
//   benchmark's port with TND_AUDIO=null, reap, probe until it answers), each
//   start on a fresh port, the server stopped after; the start-up (zarvo
//   -noinstruct -nonetwork zarvo.adf spawned in a run folder beside the built
//   data set, a tnd already running at the ADF's address) to the first 5 ms
//   poll of the benchmark's own X connection that shows the intro page's
//   colour at the centre of the program's new top-level window (read from the
//   root window), then Escape through XTEST. It prints the medians, the time
//   to the window being shown, the first process's VmHWM and the Pss of all
//   the program's processes. First figures (Release, load 23-28, five
//   repetitions): probe 0.08 ms running, 0.01 ms closed (goal 10 ms); server
//   start 1.13-1.37 s (goal 1 s: tnd itself sleeps 1 s after it daemonizes,
//   before it listens, so the game's share is the rest); start-up 2.3-7.1 s
//   (goal 2 s; the window is shown after 1.9-5.3 s of it, and the figures
//   doubled between runs with the load); VmHWM 74-78 MB, Pss of all processes
//   71-98 MB. The start-up now runs to the selection screen's first frame
//   (the first colour after the intro page's), with a server running and
//   with the game starting one, and is split by phase: with PL_START_MARKS
//   in its environment the program writes "start-mark NAME NS" lines on
//   standard error (plStartMark, platform/monoclock.h; NS on the monotonic
//   clock) at main, after ksInitSys, ksDefineSys and the server probe, at
//   the start and end of the sound module's configuration (the waves) and
//   after ksConfigSys; the benchmark reads them through a pipe (goal: 0.5 s
//   in all). tnd no longer pauses a second after it daemonizes: its first
//   process already returns only once the daemon listens.
//   GAME_START_BENCH_OUTPUT=1 prints the game's output,
//   GAME_START_BENCH_STRACE=FILE runs it under strace.
// - The selection record starts as the selection screen's own first choice
//   (Fokker D VII, level 1), so F9 flies before that screen is built; a code
//   outside the table flies the D VII from the German field.
// - updateTime: the frame before the first timed one counts as starting at
//   the first (no zero-time first duration from the clock's epoch); the
//   history of ten durations is program-wide.
// - updateFrame writes at most 20 enemies (region aircraft first, then the
//   remote aircraft of the other side) and 20 friends.
// - Input: the play-state middle button and Flybox trigger arm the gun pair
//   (trigger, triggerTime), space and Flybox button 8 the bombs (release,
//   releaseTime); F9 flips selection and play. A held mouse button is read as
//   a state each frame, so a click shorter than a frame may be missed, as a
//   player's would.
// - The draw side (mainPostDraw, cockPitPostDraw, the cockpit's and the
//   selection screen's post-draw steps) reads of the game object only the
//   game state, the frame's random value and the song flag, which are
//   std::atomic members (lock-free, so valid across the processes that share
//   the arena), the fixed plane table, and the draw buffers of the two
//   records (KS_IOBUF_SECOND, fetched on first use). It changes no framework
//   object; what it writes for the application (the song flag, the selection
//   screen's aspect and panel offset) is atomic too.
// - Tables never overflow: the enemy table takes the active region aircraft
//   in region order, then the remote aircraft of the other side, and stops at
//   20 in all; the friendly table stops at 20. No array of "mapmpbuf" is
//   written past its 20 entries, so nothing spills into the next array, the
//   friendly count or the friendly table.
// - Keys in play follow the table: space, F1, F2, F3, F5 and F9 always; the
//   rest (",", ".", "/", F/f, L/l, T/t, m, F6, F10, and F2's distance steps)
//   only while the environment has DEBUG_KEYS, read at each key. Toggles read
//   the property as a whole number and set 1 or 0. F6 writes "scene.out" into
//   the working folder (the run folder). On the selection screen only F9
//   acts, the shell's keys included.
// - The pointer: the framework's mouse pixels count from the window's own
//   corner, so the main channel's viewport is placed from 0, not from where
//   the window stands on the screen.
// - Mouse buttons held when play begins (the click on the start box, or a
//   button held over F9) act in play only once let go (zarvo::playButton,
//   heldIntoPlay): the flight model's throttle buttons and the trigger read
//   through it, so play starts at the aircraft's throttle of 0.
// - A change of game state (however made) skips the next frame hook whole: no
//   record is written in it.
#ifndef ZARVO_ZARVO_H
#define ZARVO_ZARVO_H

#include "services.h"
#include "ksbase.h"
#include "ksdis.h"
#include "selections.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

class ksAirPlane;
class ksBallistAmmoBank;
class ksBlimp;
class ksBombs;
class ksBridge;
class ksBunker;
class ksCockPit;
class ksIsectBank;
class ksIsector;
class ksList;
class ksMachGunPair;
class ksObjBank;
class ksPart;
class ksPlayer;
class ksShip;
class ksSndBank;
class ksTerrain;
class ksTracerBank;
class ksTrain;
class pfHit;
class pfNode;
class pfSwitch;
struct s_tnScene;

class zarvo : public zarvoServices {
public:
    zarvo(int argc, char **argv);
    ~zarvo() override;

    // Shell hooks.
    void preConfig() override;
    void postConfig() override;
    // Waits while the intro pages run, then the frame loop.
    void run() override;
    void inputCb(int key, ksInputStruct *input) override;
    void resetAll() override {}
    void updateTime() override;
    void updateFrame() override;
    void newEntity(ksObject *obj) override;
    void delEntity(ksObject *obj) override;
    void processDetonation(ksObject *obj, const int *disType, int result) override;
    // Each Entity State PDU of a remote entity: a same-side aircraft
    // standing on the player's start spot makes one of the two give way.
    static int remoteStateCb(void *obj, DtEntityStatePdu *pdu, void *app);
    void giveWay(ksObject *obj, int site, int host);
    // Publishes the player's aircraft once it has left its start or the
    // station has listened past the others' heartbeat.
    void publishAircraft();

    // Game flow.
    void selectGameParams();
    void playGame();
    void createBattleRegions(ksAirPlane *plane, int enemies, int unused);
    void configureDIS();
    void reset() override;
    void resetMotionModels();

    // Input.
    void handleKey(int key);
    // Whether mouse button `button` (ZARVO_MOUSE_*) acts in play this
    // frame, given that it is `down`: a button still held from the
    // selection screen acts only once it has been let go.
    bool playButton(int button, int down) override;

    // Frame.
    void updateAnimations() {}
    void updateSounds();

    // Hits, collisions, explosions, remote entities.
    void detonate(int kind, float *position, ksObject *obj, ksPart *part, unsigned cls) override;
    void collision(ksObject *obj, unsigned cls) override;
    void createFlakExplosion(float *position) override;
    void createAirExplosion(float *position) override;
    void createSmallGroundExplosion(float *position) override;
    void createBigGroundExplosion(float *position) override;
    int getAppType(ksObject *obj);
    void configDISEntity(ksObject *obj, int type);
    void removeDISEntity(ksObject *obj, int type);

    // Views.
    void changeWindowLayout(int layout) override;
    void toggleWindowLayout();
    void selOn();
    void cockPitSelOff();
    void cockPitSelOn();
    void cockPitOff();
    void cockPitOn();
    void mainFixedOn(ksPlayer *player);
    void mainFollowOn(ksPlayer *player);
    void mainSpinOn(ksPlayer *player);
    void mainDieFollowOn();
    void tetherTrainBack() override;
    void copyScene(ksScene *, ksScene *) {}
    void showPlane();
    void hidePlane();
    static void mainPostDrawCb(void *chan, void *data);
    static void cockPitPostDrawCb(void *chan, void *data);
    void mainPostDraw();
    void cockPitPostDraw();

    // The window intro callback of "Main": the pages, one interval apart.
    static void drawIntroScreens(ksWindow *win, void *data);
    void drawIntroScreen();
    void drawPage(int page, int flag);

    int curPlane = 0;
    ksSelections *selScreen = nullptr;
    ksTerrain *terrain = nullptr;

    int lastButton1 = 0;
    int lastButton7 = 0;
    int lastButton8 = 0;
    // Mouse buttons (ZARVO_MOUSE_* bits) down when play began and not let
    // go since.
    int heldIntoPlay = 0;

    int multiprocess = 0;

    // Written by the draw side, read by the application.
    std::atomic<int> songAllowed{0};
    int songToStart = 1;

    ksTrain *train = nullptr;
    ksBlimp *blimp = nullptr;
    ksShip *ships[6] = {};

    int windowLayout = 0;
    float viewDistance = 5.0f;
    int trainTetherPending = 1;

    ksScene *mainCockPitScene = nullptr;
    ksScene *selScene = nullptr;
    ksScene *selCockPitScene = nullptr;

    float mainViewport[4] = {0, 1, 0, 1}; // left, right, bottom, top
    ksObserver *cockPitObserv = nullptr;
    ksChannel *cockPitChan = nullptr;
    ksCockPit *cockPit = nullptr;
    pfSwitch *onoff = nullptr;
    int onoffShown = 1;

    ksIsectBank *playerIsects = nullptr;
    ksIsectBank *bombIsects = nullptr;
    ksTracerBank *playerTracers = nullptr;
    ksBallistAmmoBank *playerRounds = nullptr;
    ksBallistAmmoBank *bombPool = nullptr;
    ksMachGunPair *gunPair = nullptr;
    ksBombs *bombs = nullptr;
    ksIsectBank *enemyIsects = nullptr;
    ksTracerBank *enemyTracers = nullptr;
    ksBallistAmmoBank *enemyRounds = nullptr;
    ksBallistAmmoBank *groundFire = nullptr;

    ksSndBank *bigExplSnds = nullptr;
    ksSndBank *flakSnds = nullptr;
    ksSndBank *smallExplSnds = nullptr;
    ksSndBank *tripleExplSnds = nullptr;

    ksList *regions = nullptr;
    ksList *enemyTable = nullptr;
    ksList *friendTable = nullptr;
    float sideStart[6] = {}; // where the player's side starts: its first spot
    // The aircraft waits to be published until the station has heard who
    // stands where and under which host number (ksGetTime seconds).
    int aircraftHeld = 0;
    double listeningSince = 0.0;
    ksList *alliedRemote = nullptr; // codes 4 to 6
    ksList *germanRemote = nullptr; // codes 1 to 3

    int enemiesPerRegion = 3;


    // Read by the draw side as well: the state, the frame's random value
    // and the song flag are the only fields of the game it reads.
    std::atomic<int> gameState{ZARVO_SELECTION};
    int prevGameState = ZARVO_SELECTION;
    // Written where "Main" is drawn, read by the application.
    std::atomic<int> introRunning{1};
    std::atomic<int> introPage{0};

    double crashTime = 0.0;
    double lastFrameTime = 0.0;
    double nextAnimTime = 0.0;

    ksObjBank *flakObjs = nullptr;
    ksObjBank *smallGndObjs = nullptr;
    ksObjBank *bigGndObjs = nullptr;
    ksObjBank *airExplObjs = nullptr;

    int *mpbufEvent = nullptr;
    zarvoMpBuf *mpbuf = nullptr;
    zarvoMpBuf *mpbufDraw = nullptr;
    int *mapEvent = nullptr;
    zarvoMapMpBuf *mapmpbuf = nullptr;

    // The game's scratch position: views and map records go through it.
    ksPosition *gamePos = nullptr;

    float rattleX = 0.0f;
    float rattleY = 0.0f;
    s_tnSound *selSong = nullptr;
};

extern zarvo *gApp;

// 1 at load; "-noinstruct" and "-nonetwork" clear them.
extern int gInstructions;
extern int gNetwork;

// The program: never returns (the frame loop ends it through ksExit).
int zarvoMain(int argc, char **argv);

// The sound server: whether one answers at the ADF's engine-0 address, and
// the start of "./tnd.demo" from the working folder when none does. 1 when
// a server answers afterwards.
int zarvoProbeServer(void);
int zarvoEnsureServer(void);

// Test hooks: the time between intro pages in seconds (17), and functions
// called where a page has been drawn (in the drawing process, its context
// current) and where the frame loop is about to start.
void _zarvoIntroInterval(double seconds);
void _zarvoPageHook(void (*fn)(int page));
void _zarvoLoopHook(void (*fn)(void));

#endif
