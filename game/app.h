// The application shell of the game: `ksApp` turns the framework into an
// application with a paced frame loop (paceFrames, app.cpp) and hooks the
// game overrides, and `ksDISApp` adds the framework's DIS module with its
// three callbacks. The one application object lives in the framework's
// shared arena, so every process of the program (all forked from one
// image) sees it. A failed sound, object or effect copy ends the program.
#ifndef ZARVO_APP_H
#define ZARVO_APP_H

#include "kskernel.h"
#include "vocab.h"

#include <atomic>
#include <pthread.h>

struct s_tnSound;
class ksFx;
class ksObject;
class ksEnv;

class ksApp : public ksInputStruct {
public:
    ksApp(int argc, char **argv);
    virtual ~ksApp();

    int define(const char *path);
    void configure();

    // The hooks, in slot order.
    virtual void preConfig() {}
    virtual void postConfig();
    // The loop ends on the Flybox quit chord or window event 11, which only
    // the application pushes; the window manager's close comes as key 10,
    // ignored. The ADF's "exitkey 0" makes Escape the framework's exit key.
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
