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
