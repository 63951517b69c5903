// The game controller `zarvo`: the intro pages, the game flow (selection
// screen, play, reset), the frame and the DIS entities, over the
// application shell (app.h) and what the pieces may ask of the game
// (services.h). The one object is ksMalloc'd in the framework's shared
// arena and built before ksConfigSys forks the stages. Its jobs sit in
// zarvo.cpp (intro, construction, game flow, frame), input.cpp, views.cpp,
// hits.cpp and entry.cpp (the program's start and the sound server).
#ifndef ZARVO_ZARVO_H
#define ZARVO_ZARVO_H

#include "app.h"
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

// zarvoServices first: its virtuals are then zarvo's own entries, with no
// thunk, so the test program's link-time wrap of zarvo::collision holds.
class zarvo : public zarvoServices, public ksDISApp {
public:
    zarvo(int argc, char **argv);
    ~zarvo() override;

    // The shell's, which the pieces reach through zarvoServices.
    using ksApp::frameTime;
    using ksApp::soundFlag;
    using ksApp::timeScale;
    s_tnSound *copySnd(const char *name) override { return ksApp::copySnd(name); }
    s_tnSound *copySnd(s_tnSound *sound) override { return ksApp::copySnd(sound); }
    ksObject *copyObj(const char *name, ksScene *scene, int makeMode, float value) override
    {
        return ksApp::copyObj(name, scene, makeMode, value);
    }
    ksObject *copyObj(ksObject *obj, ksScene *scene, int makeMode, float value) override
    {
        return ksApp::copyObj(obj, scene, makeMode, value);
    }
    ksObject *copyStaticObj(ksObject *obj, float value) override { return ksApp::copyStaticObj(obj, value); }

    // Shell hooks.
    void preConfig() override;
    void postConfig() override;
    // Waits while the intro pages run, then the frame loop.
    void run() override;
    void inputCb(int key, ksInputStruct *input) override;
    void resetAll() override {}
    void updateTime() override;
    // A change of game state skips the next frame's hook whole: no record
    // is written in it. The map's tables stop at ZARVO_MAP_ENTRIES: region
    // aircraft first, then the other side's remote aircraft.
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

    // Input. In play, space, F1-F3, F5 and F9 always act; the other keys
    // only while the environment has DEBUG_KEYS (read at each key). On the
    // selection screen only F9 acts.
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
    // The draw side reads of the game only its atomics, the fixed plane
    // table and the records' draw buffers, and changes no framework object.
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
    ksBridge *bridge = nullptr;
    ksBunker *bunkers[4] = {};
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
