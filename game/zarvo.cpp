#include "zarvo.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <unistd.h>

zarvo *gApp = nullptr;
int gInstructions = 1;
int gNetwork = 1;

namespace {

double introInterval = 17.0;
void (*pageHook)(int) = nullptr;
void (*loopHook)(void) = nullptr;

// Each page's image, from the run folder; only 0-3 are drawn.
const char *const kPages[7] = {
    "../data/visual_data/img/intro.rgb",     "../data/visual_data/img/instruct1.rgb",
    "../data/visual_data/img/instruct2.rgb", "../data/visual_data/img/instruct3.rgb",
    "../data/visual_data/img/outofgas.rgb",  "../data/visual_data/img/youdie.rgb",
    "../data/visual_data/img/goodjob.rgb",
};
const int kFirstPage[7] = {1, 0, 0, 0, 0, 0, 0};

// A whole interval, however many signals interrupt it.
void napSeconds(double seconds)
{
    timespec left;
    left.tv_sec = static_cast<time_t>(seconds);
    left.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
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

zarvo::zarvo(int argc, char **argv) : ksDISApp(argc, argv) {}

void zarvo::run()
{
    while (introRunning.load())
        napSeconds(introInterval < 1.0 ? introInterval : 1.0);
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
    while (app->introPage.load() >= 1 && app->introPage.load() <= 4 && app->introRunning.load()) {
        napSeconds(introInterval);
        app->drawIntroScreen();
    }
}

void zarvo::drawIntroScreen()
{
    const int page = introPage.load();
    if (page == 0) {
        drawPage(0, 0);
        introPage.store(1);
        if (!gInstructions)
            introRunning.store(0);
    } else if (page >= 1 && page <= 3) {
        drawPage(page, 0);
        introPage.store(page + 1);
    } else if (page == 4) {
        introRunning.store(0);
        introPage.store(5);
    }
}

void zarvo::drawPage(int page, int flag)
{
    if (page < 0 || page > 6)
        return;
    _ksDrawIntro(ksFindWin("Main"), kPages[page], kFirstPage[page], flag);
    if (pageHook)
        pageHook(page);
}

// ---- to be filled
const int kZarvoPlaneCodes[6] = {ZARVO_FOKKER_D7, ZARVO_FOKKER_DR1, ZARVO_ALBATROS,
                                 ZARVO_SOPWITH,   ZARVO_FE2B,       ZARVO_AMERICAN};
const _ksDISType kZarvoGunRoundType = {2, 8, 225, 2, 0, 0, 0};
const _ksDISType kZarvoBombType = {2, 2, 225, 2, 0, 0, 1};
const _ksDISType kZarvoGroundFireType = {2, 2, 225, 2, 0, 0, 2};
zarvo::~zarvo() {}
void zarvo::preConfig() { ksDISApp::preConfig(); }
void zarvo::postConfig() { ksDISApp::postConfig(); }
void zarvo::inputCb(int, ksInputStruct *) {}
void zarvo::updateTime() {}
void zarvo::updateFrame() {}
void zarvo::selectGameParams() {}
void zarvo::playGame() {}
void zarvo::createBattleRegions(ksAirPlane *, int, int) {}
void zarvo::configureDIS() {}
void zarvo::reset() {}
void zarvo::resetMotionModels() {}
pfNode *zarvo::getSequence(pfNode *) { return nullptr; }
void zarvo::startSequences(pfNode *) {}
void zarvo::stopSequences(pfNode *) {}
void zarvo::countSequences(pfNode *, int *) {}
void zarvo::handleKey(int) {}
void zarvo::updateSounds() {}
void zarvo::changeWindowLayout(int) {}
void zarvo::toggleWindowLayout() {}
void zarvo::selOn() {}
void zarvo::cockPitSelOff() {}
void zarvo::cockPitSelOn() {}
void zarvo::cockPitOff() {}
void zarvo::cockPitOn() {}
void zarvo::mainFixedOn(ksPlayer *) {}
void zarvo::mainFollowOn(ksPlayer *) {}
void zarvo::mainSpinOn(ksPlayer *) {}
void zarvo::mainDieFollowOn() {}
void zarvo::tetherTrainBack() {}
void zarvo::showPlane() {}
void zarvo::hidePlane() {}
void zarvo::mainPostDrawCb(void *, void *) {}
void zarvo::cockPitPostDrawCb(void *, void *) {}
void zarvo::mainPostDraw() {}
void zarvo::cockPitPostDraw() {}
