#include "app.h"

#include "flybox.h"
#include "ksaudio.h"
#include "dismain.h"
#include "ksdis.h"
#include "ksenv.h"
#include "ksfx.h"
#include "monoclock.h"
#include "object.h"
#include "options.h"
#include "proc.h"
#include "pfframe.h"
#include "tn.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace {

// One counter numbers every sound copy of the program.
int sndCopies = 0;

// The window event only the application pushes to end the loop.
constexpr int kQuitEvent = 11;

// The notify level of the program while its system configures (0 at any
// other time), for the processes forked meanwhile.
std::atomic<int> configLevel{0};

void levelAfterConfig()
{
    if (const int level = configLevel.load())
        ksNotifyLevel(level);
}

// Holds the frames to the system's frame rate at most. The game's clock
// never counts a frame as shorter than 1/60 s, so frames that came faster
// would make the game run faster than the wall clock. The first frame has
// looked for the display's video sync: without it (Xvfb, software GL) there
// is no video rate and the application's own timer paces at the rate
// asked; with it, each frame takes as many refreshes as keep it at or
// under the rate.
void paceFrames()
{
    const float rate = ksGetProp(ksGetSys(), KS_SYS_FRAMERATE);
    if (!(rate > 0.0f))
        return;
    float kept = pfFrameRate(rate);
    if (kept < 0.0f) {
        pfVideoRate(rate);
        kept = pfFrameRate(rate);
    }
    if (kept > rate * 1.001f)
        pfFieldRate(static_cast<int>(std::ceil(pfGetVideoRate() / rate - 0.001f)));
}

} // namespace

ksApp::ksApp(int argc, char **argv) : ksInputStruct()
{
    if (argc < 2) {
        printf("syntax : %s <config file>\n", argv[0]);
        fflush(stdout);
        ksExit(-1);
    }
    statsKeys = 0;
    helpPage = 0;
    ksInitFx();
    ksInitAudio();
    envIndex = 0;
    curEnv = nullptr;
    scratch_ = ksNewPos();
    helpFrames = 0;
    frameTime = 0.02f;
    timeScale = 1.0f;
}

ksApp::~ksApp()
{
    takeFlyboxSearch(true);
    if (scratch_)
        ksDelPos(scratch_);
    if (flyboxPresent)
        FlyboxClose();
}

int ksApp::define(const char *path)
{
    return ksDefineSys(path);
}

void ksApp::configure()
{
    defaultGfx = ksFindGfx("Default");
    if (defaultGfx) {
        const float many = sysconf(_SC_NPROCESSORS_ONLN) >= 2 ? 1.0f : 0.0f;
        ksProp(defaultGfx, KS_GFX_TEXTURE, many);
        ksProp(defaultGfx, KS_GFX_FOG, many);
        ksProp(defaultGfx, KS_GFX_LIGHTING, 1.0f);
        ksProp(defaultGfx, KS_GFX_ZBUFFER, 1.0f);
        ksProp(defaultGfx, KS_GFX_TRANSPARENCY, 1.0f);
    }
    preConfig();
    // Only fatal messages while the system configures. The level put back
    // afterwards is the one every process runs with: those forked during
    // the configuration (the stages, where "Main" opens and its intro page
    // is drawn) start with it, as a copy of this one's fatal-only level
    // would silence them for the whole run.
    const int level = ksGetNotifyLevel();
    static pthread_once_t atFork = PTHREAD_ONCE_INIT;
    pthread_once(&atFork, [] { pthread_atfork(nullptr, nullptr, levelAfterConfig); });
    configLevel.store(level);
    ksNotifyLevel(KS_NFY_FATAL);
    mainChan = ksFindChan("Main");
    if (mainChan)
        ksAddFunc(mainChan, KS_CHAN_POSTDRAW_FUNC, drawHelpPageCb, this);
    const int configured = ksConfigSys();
    plStartMark("configured");
    configLevel.store(0);
    if (configured == KS_CONFIG_NO_DISPLAY) {
        plNoDisplay(program_invocation_short_name, ksGetSysDisplayName());
        ksExit(1);
    }
    ksNotifyLevel(level);
    postConfig();
}

void ksApp::postConfig()
{
    pipChan = ksFindChan("Pip");
    flyboxPresent = 0;
    if (getenv("FBPORT")) {
        flyboxPresent = FlyboxOpen(nullptr, -1) == 0 ? 1 : 0;
    } else {
        flyboxSearch_.store(kSearching);
        flyboxSearchPid_ = plSelfPid();
        if (pthread_create(&flyboxSearcher_, nullptr, searchFlybox, this) != 0) {
            flyboxSearch_.store(kNoSearch);
            flyboxPresent = FlyboxOpen(nullptr, -1) == 0 ? 1 : 0;
        }
    }
    inputWin = nullptr;
    for (int i = 0; i < ksGetNumWin() && !inputWin; i++)
        if (ksGetProp(ksGetWin(i), KS_WIN_INPUT) == 1.0f)
            inputWin = ksGetWin(i);
    if (!inputWin) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot find input window!!!");
        ksExit(-1);
    }
    winEvent = 0;
    quit = 0;
    mainObserv = ksFindObserv("MainObserver");
    if (!mainObserv) {
        fprintf(stderr, "Cannot find <MainObserver>. \n");
        ksExit(-1);
    }
    pipObserv = ksFindObserv("PipObserver");
    if (!pipObserv) {
        fprintf(stderr, "Cannot find <PipObserver>. \n");
        ksExit(-1);
    }
    // Without engine 0 there is no server to play to.
    void *eng = tnGetEng(0);
    soundFlag = eng ? static_cast<int>(tnGetProp(eng, 1)) : 0;
    curEnv = ksFindEnv("clear");
    if (!curEnv) {
        fprintf(stderr, "Cannot find <clear> environment. \n");
        ksExit(-1);
    }
    for (int i = ksGetObservNumEnv(mainObserv) - 1; i >= 0; i--)
        ksRemObservEnv(mainObserv, ksGetObservEnv(mainObserv, i));
    ksAddObservEnv(mainObserv, curEnv);
}

void *ksApp::searchFlybox(void *app)
{
    auto *self = static_cast<ksApp *>(app);
    self->flyboxFound_ = FlyboxOpen(nullptr, -1) == 0 ? 1 : 0;
    self->flyboxSearch_.store(kSearched, std::memory_order_release);
    return nullptr;
}

// Takes the search's answer once it is there (or, with `wait`, waits for
// it: the program does not end beneath a search still opening a port).
void ksApp::takeFlyboxSearch(bool wait)
{
    const int state = flyboxSearch_.load(std::memory_order_acquire);
    if (state == kNoSearch || (state == kSearching && !wait) || flyboxSearchPid_ != plSelfPid())
        return;
    pthread_join(flyboxSearcher_, nullptr);
    flyboxSearch_.store(kNoSearch);
    flyboxPresent = flyboxFound_;
}

void ksApp::run()
{
    bool paced = false;
    while (!(flyboxPresent && quit) && winEvent != kQuitEvent) {
        ksSyncFrame();
        updateTime();
        ksFrame();
        if (!paced) {
            paceFrames();
            paced = true;
        }
        updateIO();
        updateFrame();
    }
    takeFlyboxSearch(true);
    ksExit(0);
}

void ksApp::updateIO()
{
    takeFlyboxSearch(false);
    winEvent = ksGetWinEvent(inputWin);
    const int key = ksGetWinKey(inputWin);
    if (flyboxPresent) {
        flybox = FlyboxRead();
        if (flybox && flybox->trigger && flybox->buttons[6] && flybox->buttons[7])
            quit = 1;
    } else {
        ksGetMouse(&mouse);
    }
    inputCb(key, this);
}

void ksApp::handleKey(int key)
{
    if (key == 'R' || key == 'r') {
        resetAll();
    } else if ((key == 'S' || key == 's') && getenv("DEBUG_KEYS")) {
        if (++statsKeys == 5) {
            statsKeys = 0;
            ksProp(mainChan, KS_CHAN_STATS_MASK, 1.0f);
        } else {
            ksProp(mainChan, KS_CHAN_STATS_MASK, 0.0f);
        }
        ksProp(mainChan, KS_CHAN_STATS_MODE, static_cast<float>(statsKeys));
    }
}

void ksApp::drawHelpPageCb(void *, void *data)
{
    auto *app = static_cast<ksApp *>(data);
    app->helpFrames++;
    if (app->helpPage)
        app->drawHelpPage();
}

int ksApp::changeEnvironment()
{
    envIndex = envIndex == 0 ? 1 : 0;
    ksEnv *env = ksFindEnv(envIndex == 0 ? "clear" : "rainy");
    if (env) {
        if (curEnv) {
            ksRemObservEnv(mainObserv, curEnv);
            for (int i = 0; i < ksGetNumSnds(curEnv); i++)
                tnProp(ksGetSnd(curEnv, i), 0, 0.0f);
        }
        curEnv = env;
        ksAddObservEnv(mainObserv, curEnv);
        for (int i = 0; i < ksGetNumSnds(curEnv); i++)
            tnProp(ksGetSnd(curEnv, i), 0, 1.0f);
    }
    return envIndex;
}

s_tnSound *ksApp::copySnd(const char *name)
{
    s_tnSound *src = tnFindSnd(name);
    return src ? copySnd(src) : nullptr;
}

s_tnSound *ksApp::copySnd(s_tnSound *src)
{
    tnProp(src, TN_SND_ACTIVE, 0.0f);
    s_tnSound *snd = tnNewSnd();
    if (!snd) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot create sound.");
        ksExit(-1);
    }
    tnCopy(snd, src);
    sndCopies++;
    char name[256], copyName[300];
    tnGetName(src, name);
    snprintf(copyName, sizeof copyName, "%s_%d", name, sndCopies);
    tnName(snd, copyName);
    tnAddSceneSnd(tnFindScene("MainScene"), snd);
    return snd;
}

ksObject *ksApp::copyObj(const char *name, ksScene *scene, int makeMode, float value)
{
    ksObject *src = ksFindObj(name);
    return src ? copyObj(src, scene, makeMode, value) : nullptr;
}

namespace {

ksObject *newObjLike(ksObject *src, float dynamic, float value)
{
    ksObject *obj = ksNewObj();
    if (!obj) {
        ksNotify(KS_NFY_FATAL, 0, "Cannot create object.");
        ksExit(-1);
    }
    ksObjClass(obj, ksGetObjClass(src));
    ksProp(obj, KSOBJ_PARTS, 1.0f);
    ksProp(obj, KSOBJ_CS, dynamic);
    ksProp(obj, KSOBJ_SCALE, value);
    ksProp(obj, KSOBJ_OPTIM, 3.0f);
    ksObjDS(obj, ksGetObjDS(src));
    return obj;
}

} // namespace

ksObject *ksApp::copyObj(ksObject *src, ksScene *scene, int makeMode, float value)
{
    ksObject *obj = newObjLike(src, 1.0f, value);
    ksName(obj, "dynamicObj");
    ksMakeObj(obj, makeMode);
    for (int i = 0; i < ksGetObjNumFx(src); i++) {
        ksFx *fx = copyFx(ksGetObjFx(src, i), ksGetScene(0));
        if (!fx) {
            ksNotify(KS_NFY_FATAL, 0, "Cannot create special fx.");
            ksExit(-1);
        }
        ksAddObjFx(obj, fx);
        if (scene)
            ksAddSceneFx(scene, fx);
    }
    if (scene)
        ksAddSceneObj(scene, obj);
    ksCopyObjDISInfo(obj, src);
    ksPosVec(scratch_, 0, 0, 0, 0, 0, 0);
    ksPos(obj, scratch_);
    return obj;
}

ksObject *ksApp::copyStaticObj(ksObject *src, float value)
{
    ksObject *obj = newObjLike(src, 0.0f, value);
    ksName(obj, "staticObj");
    ksMakeObj(obj, 1);
    for (int i = 0; i < ksGetObjNumFx(src); i++) {
        ksFx *fx = copyFx(ksGetObjFx(src, i), ksGetScene(0));
        if (!fx) {
            ksNotify(KS_NFY_FATAL, 0, "Cannot create special fx.");
            ksExit(-1);
        }
        ksAddObjFx(obj, fx);
    }
    return obj;
}

ksFx *ksApp::copyFx(const char *name, ksScene *scene)
{
    ksFx *src = ksFindFx(name);
    return src ? copyFx(src, scene) : nullptr;
}

ksFx *ksApp::copyFx(ksFx *src, ksScene *scene)
{
    const int type = static_cast<int>(ksGetProp(src, KSFX_TYPE));
    ksFx *fx = ksNewFx(type);
    if (!fx)
        return nullptr;
    ksCopy(fx, src);
    if (scene)
        ksAddSceneFx(scene, fx);
    if (type == KSFX_MTRAIL) {
        ksProp(fx, 0, -1.0f);
        ksProp(fx, KSFX_STATE, static_cast<float>(KSFX_ON));
    } else {
        ksProp(fx, KSFX_STATE, static_cast<float>(KSFX_OFF));
    }
    return fx;
}

// ------------------------------------------------------------ ksDISApp

ksDISApp::ksDISApp(int argc, char **argv) : ksApp(argc, argv)
{
    ksInitDIS();
}

void ksDISApp::preConfig()
{
    ksProp(ksGetDIS(), KSDIS_STATE, 0.0f);
    // Two stations started in the same second take the same number.
    const int host = static_cast<int>(time(nullptr) % 256);
    ksNotify(KS_NFY_INFO, 0, "Using HOST number <%d>.", host);
    ksProp(ksGetDIS(), KSDIS_HOST, static_cast<float>(host));
}

void ksDISApp::postConfig()
{
    ksApp::postConfig();
    if (!scratch_)
        scratch_ = ksNewPos();
    void *dis = ksGetDIS();
    ksAddFunc(dis, KSDIS_DET_FUNC, disFnCast<ksFunc>(processDetonationCb), this);
    ksAddFunc(dis, KSDIS_NEW_ENTITY_FUNC, newEntityCb, this);
    ksAddFunc(dis, KSDIS_DEL_ENTITY_FUNC, delEntityCb, this);
}

void ksDISApp::newEntityCb(void *obj, void *app)
{
    static_cast<ksDISApp *>(app)->newEntity(static_cast<ksObject *>(obj));
}

void ksDISApp::delEntityCb(void *obj, void *app)
{
    static_cast<ksDISApp *>(app)->delEntity(static_cast<ksObject *>(obj));
}

int ksDISApp::processDetonationCb(void *, void *target, void *, int kind, int domain, int country, int category,
                                  int subcategory, int specific, int extra, int, double *, double *, int, int, int,
                                  int, int result, void *app)
{
    // The hook gets the object the detonation is on: the module hands
    // over only received PDUs, whose attacker is never this station's.
    const int type[7] = {kind, domain, country, category, subcategory, specific, extra};
    static_cast<ksDISApp *>(app)->processDetonation(static_cast<ksObject *>(target), type, result);
    return 0;
}

float ksDISApp::getRate(float dt, float lastRate, float current, float previous)
{
    double cur = current;
    if (cur - previous > 180.0)
        cur -= 360.0;
    else if (cur - previous < -180.0)
        cur += 360.0;
    const double rate = (cur - previous) / dt;
    if (std::fabs(rate) < 0.0001)
        return 0.0f;
    if (std::fabs(rate - lastRate) > 0.0001)
        return static_cast<float>(rate);
    return lastRate;
}
