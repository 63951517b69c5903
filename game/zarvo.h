// The game object and the program's entry. The one `zarvo` lives in the
// framework's shared arena (every process of the program is forked from
// the one image, never exec'd, so its virtual table is valid in each).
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
