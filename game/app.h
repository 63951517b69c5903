// The application shell of the game: `ksApp` turns the framework into an
// application with a fixed frame loop and hooks the game overrides, and
// `ksDISApp` adds the framework's DIS module with its three callbacks.
// The one application object lives in the framework's shared arena, so
// every process of the program (all forked from one image) sees it.
//
// - Shell: processors from sysconf(_SC_NPROCESSORS_ONLN); without engine 0
//   the sound flag is 0; a failed sound, object or effect copy ends through
//   ksExit(-1); one copy counter numbers every sound copy; getRate computes
//   in double. After ksConfigSys the frame rate is applied with a video rate
//   of 60 when the display reports none (Xvfb), as the other framework
//   programs do, so frames are paced. The loop ends on the Flybox quit chord
//   or window event 11 (only the application pushes it); the window manager's
//   close request arrives as key 10, which the game ignores; the shipped
//   ADF's "exitkey 0" makes Escape the framework's exit key, which ends the
//   program inside ksSyncFrame with status 0 and every process of it. The
//   game hooks are empty until the controller fills them.
// - DIS: the host number is time() % 256, so two stations started in the same
//   second collide; tests start a second station a second later. The module's
//   state is 0 at pre-configuration; the shipped ADF names a port and no
//   address, so a default run sends nothing off the machine.
// - Notify level around the configuration: configure reads the level with
//   ksGetNotifyLevel (the setter returns 0, which had left the program at
//   fatal-only for its whole run), runs ksConfigSys at level 1 and puts the
//   level back. The level is a per-process variable and the stages are forked
//   inside ksConfigSys: a pthread_atfork child handler, active only while the
//   configuration runs, starts every process forked then at the level put
//   back afterwards (where the processes shared one address space the restore
//   reached them all). So the draw process shows the framework's "Could not
//   find intro image" notice (level 3) at the ADF's level, and the stages'
//   warnings are not lost for the whole run.
// - make run builds everything and starts ./zarvo $(ARGS) (default
//   "-noinstruct zarvo.adf") in build/game/run under scripts/with-xvfb (the
//   user's display when DISPLAY is set). It runs until Escape; scripts bound
//   it with RUN_SECONDS=N (the game gets SIGTERM after N s, which the
//   framework turns into an orderly end of every process, and status 124 then
//   counts as done). The server it started stays on port 8000 with
//   /tmp/tnd.config (or $PFTMPDIR/$TMPDIR).
// - The shell's configuration runs at level 1 and then restores the level it
//   found (ksGetNotifyLevel: ksNotifyLevel answers 0, and restoring that left
//   every later warning of the game unseen).
// - Frame pacing. The time hook counts no frame as shorter than 1/60 s, so
//   the game's time is wall time only if the loop never runs faster. The ADF
//   sets phase lock (the application waits for each frame's boundary) and
//   framerate 60; after the loop's first frame, when the toolkit has looked
//   for video sync, the shell (paceFrames in app.cpp) gives a display without
//   it (Xvfb, software GL) a video rate equal to the frame rate, so the
//   application's timer paces at 60 Hz, and on a display whose refresh would
//   give more than the frame rate it sets as many fields a frame as keep it
//   at or under it. Benchmarks that want the free-running rate put phase free
//   after the frame rate line. bench/game_pace_bench.cpp measures both at the
//   selection screen: frames a second and seconds of game time a wall second
//   (on Xvfb, software GL, 8 cores under load: 60.0 fps and 1.00 paced; 205
//   fps and 3.41 free).
#ifndef ZARVO_APP_H
#define ZARVO_APP_H

#include "kskernel.h"

#include <atomic>
#include <pthread.h>

struct FlyboxSample;
struct s_tnSound;
class ksFx;
class ksObject;
class ksEnv;

// What the input hook receives: the first fields of ksApp, in this order.
struct ksInputStruct {
    int flyboxPresent;
    FlyboxSample *flybox;
    ksWindow *inputWin;
    ksMouse mouse;
    int winEvent;
    int quit;
};

class ksApp : public ksInputStruct {
public:
    ksApp(int argc, char **argv);
    virtual ~ksApp();

    int define(const char *path);
    void configure();

    // The hooks, in slot order.
    virtual void preConfig() {}
    virtual void postConfig();
    virtual void run();
    virtual void inputCb(int /*key*/, ksInputStruct * /*input*/) {}
    virtual void resetAll() {}
    virtual void updateIO();
    virtual void updateTime() {}
    virtual void updateFrame() {}
    virtual void drawHelpPage() {}

    void handleKey(int key);
    static void drawHelpPageCb(void *chan, void *app);
    int changeEnvironment();

    s_tnSound *copySnd(const char *name);
    s_tnSound *copySnd(s_tnSound *sound);
    ksObject *copyObj(const char *name, ksScene *scene, int makeMode, float value);
    ksObject *copyObj(ksObject *obj, ksScene *scene, int makeMode, float value);
    ksObject *copyStaticObj(ksObject *obj, float value);
    ksFx *copyFx(const char *name, ksScene *scene);
    ksFx *copyFx(ksFx *fx, ksScene *scene);

    ksObserver *mainObserv = nullptr;
    ksChannel *mainChan = nullptr;
    ksChannel *pipChan = nullptr;
    ksObserver *pipObserv = nullptr;
    ksGfx *defaultGfx = nullptr;
    int helpFrames = 0;
    int statsKeys = 0;
    int helpPage = 0;
    void *player = nullptr;
    float timeScale = 1.0f;
    float frameTime = 0.02f;
    int envIndex = 0;
    ksEnv *curEnv = nullptr;
    int soundFlag = 0;

protected:
    ksPosition *scratch_ = nullptr;

private:
    // The search of the known serial ports for a Flybox runs beside the
    // first frames: a port with a serial chip and nothing on it answers
    // nothing for a second. A box it finds takes over the input from the
    // frame after. A port FBPORT names is opened before the loop, as asked.
    static void *searchFlybox(void *app);
    void takeFlyboxSearch(bool wait);
    enum { kNoSearch, kSearching, kSearched };
    std::atomic<int> flyboxSearch_{kNoSearch};
    int flyboxFound_ = 0;
    pthread_t flyboxSearcher_{};
    pid_t flyboxSearchPid_ = 0; // the process whose thread searches
};

class ksDISApp : public ksApp {
public:
    ksDISApp(int argc, char **argv);

    void preConfig() override;
    void postConfig() override;

    virtual void newEntity(ksObject * /*obj*/) {}
    virtual void delEntity(ksObject * /*obj*/) {}
    // The munition's DIS type: kind, domain, country, category,
    // subcategory, specific, extra.
    virtual void processDetonation(ksObject * /*obj*/, const int * /*disType*/, int /*result*/) {}

    static void newEntityCb(void *obj, void *app);
    static void delEntityCb(void *obj, void *app);
    static int processDetonationCb(void *attacker, void *target, void *munition, int kind, int domain, int country,
                                   int category, int subcategory, int specific, int extra, int event,
                                   double *location, double *velocity, int warhead, int fuze, int quantity,
                                   int rate, int result, void *app);

    // The angular rate in degrees a second between two headings, taking
    // the short way round; small changes keep the last rate.
    static float getRate(float dt, float lastRate, float current, float previous);
};

#endif
