// The one system object: its record of settings, the system callback
// lists, the module registry, the clock and run timer, the exit key and
// exit sequence, and the route of toolkit notifications into the
// framework's.
#ifndef KS_SYSTEM_H
#define KS_SYSTEM_H

#include "common.h"

#include <sys/types.h>

class ksStrList;
struct pfNotifyData;

class ksSystem : public ksCommon {
public:
    // Stores itself in ksCommon::gSystem.
    ksSystem();
    ~ksSystem() override;

    static ksSystem *get() { return gSystem; }

    // The five callback lists (pre-frame, post-frame, pre-sync, post-sync
    // with room for 10, exit with room for 1) and the module registry, as
    // the full initialisation makes them; the minimal one makes only the
    // registry.
    void makeCallbackLists();
    void makeModuleRegistry();

    int addFunc(int type, ksFunc fn, void *data) override;
    int remFunc(int type, ksFunc fn, void *data) override;

    int addModAvail(const char *name);
    int findModAvail(const char *name) const;
    const char *getModAvail(int i) const;
    int getNumModAvail() const;

    void setKestraApp(int flag) { singleScreen = flag; }
    int getKestraApp() const { return singleScreen; }

    double getTime() const;
    double getFrameTime() const { return frameTime; }
    double getDeltaFrameTime() const { return deltaFrameTime; }
    double resetTimer();
    double getRunTime() const;

    void setExit() { exitRequested = 1; }
    int getExitRequested() const { return exitRequested; }
    void setExitFunc(ksExitFuncType fn) { exitFunc = fn; }
    void setExitKey(int key) { exitKey = key; }
    int getExitKey() const { return exitKey; }
    // The exit sequence: the exit function may refuse (a negative answer);
    // otherwise the exit callbacks, the scanner's records (in the process
    // that made the system), a fatal notice for a negative code, and the
    // toolkit's exit.
    void exit(int code);

    int getNumBufs();
    int getState() const { return configured; }
    void setState(int state) { configured = state; }
    int getPipeCount() const { return pipeCount; }

    // The toolkit's notify handler: the toolkit's message at the same
    // level through ksNotify; a fatal one ends the program.
    static void notify(pfNotifyData *data);

private:
    ksCallbackList *&listOfType(int type);

protected:
    // The record; the system's initialisation, definition and
    // configuration fill it.
    ksCallbackList *preFrame{};
    ksCallbackList *postFrame{};
    ksCallbackList *preSync{};
    ksCallbackList *postSync{};
    ksCallbackList *exitFuncs{};
    ksStrList *modules{};
    int32_t configured{};
    int32_t numCPUs{};
    int32_t notifyLevel{};
    float frameRate{};
    int32_t phase{};
    int32_t appCPU{};
    int32_t appPri{};
    int32_t appPid{};
    int32_t isectCPU{};
    int32_t isectPri{};
    int32_t isectPid{};
    int32_t sysCPU{};
    int32_t pipeCount{};
    int32_t numScreens{};
    int32_t mpMode{};
    int32_t graphics{};
    int32_t fpErrors{};
    int32_t numBufs{};
    int32_t latency{};
    int32_t exitRequested{};
    int32_t exitKey = -1;
    ksExitFuncType exitFunc{};
    int32_t singleScreen{};
    double runTimerStart = -1.0;
    double frameTime{};
    double deltaFrameTime{};
    int32_t *video[24]{};
};

// The number of system buffers for stage processes app, cull and draw of
// pipe 0 on `pipes` pipes: 1 all in one, 2 with the draw apart, pipes + 1
// with cull and draw together apart from the application, 2 pipes + 1
// with all three apart.
int _ksSysNumBufs(pid_t app, pid_t cull, pid_t draw, int pipes);

#endif
