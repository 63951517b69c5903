// The game object and the program's entry. The one `zarvo` lives in the
// framework's shared arena (every process of the program is forked from
// the one image, never exec'd, so its virtual table is valid in each).
#ifndef ZARVO_ZARVO_H
#define ZARVO_ZARVO_H

#include "app.h"

#include <atomic>

class zarvo : public ksDISApp {
public:
    zarvo(int argc, char **argv);

    // Waits while the intro pages run, then the frame loop.
    void run() override;

    // The window intro callback of "Main": the pages, one interval apart.
    static void drawIntroScreens(ksWindow *win, void *data);
    void drawIntroScreen();
    void drawPage(int page, int flag);

    // Written where "Main" is drawn, read by the application.
    std::atomic<int> introPage{0};
    std::atomic<int> introRunning{1};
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
