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

    // Initialisation (sysinit.cpp): the defaults, the callback lists and
    // module registry, the "system" and "application" paragraphs and every
    // class's start-up in the fixed order; the minimal form for programs
    // that only load and show models.
    void init();
    void initMin();
    // Reads the ADF. A file that cannot be read ends the program (-1);
    // otherwise 0 for a clean definition and -1 when the file held faults
    // (a line the scanner could not read, an unknown keyword, a value out
    // of range), each reported with the file's name and line.
    int define(const char *path);
    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);
    // Takes effect when the toolkit makes its shared arena: called before
    // ksInitSys, it sizes the arena the whole program shares.
    static void setMemSize(unsigned long bytes);
    // The size asked for (0 when never set).
    static unsigned long requestedMemSize() { return memSize; }
    static unsigned long getMemSize();
    static void setShMemIO(const char *name);
    void getInfo();

    // Configuration (sysconfig.cpp): the process model, the processors,
    // the pipes, the latency and every class in the fixed order.
    int configure();
    int configureMin();
    void setSysCPU(int cpu);
    void setAppCPU(int cpu);
    void setAppPri(int) {}
    void getIsectCPU(int *cpu, int *pri) const;
    // The toolkit mode bits of a multiprocess mode setting, and those the
    // configuration asks for (with the intersection process when an
    // intersection processor is set).
    static int modeBits(int mode);
    int requestedMode() const;
    // Frames of pipeline latency of granted toolkit mode bits.
    static int latencyOf(int bits);

    // The frame loop (sysframe.cpp).
    int syncFrame();
    int frame();
    int setProp(int token, float value) override;
    float getProp(int token) override;
    void printBody() override;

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
    float getFrameRate() const { return frameRate; }
    pid_t getAppPid() const { return appPid; }
    int getLatency() const { return latency; }

    // The toolkit's notify handler: the toolkit's message at the same
    // level through ksNotify; a fatal one ends the program.
    static void notify(pfNotifyData *data);

private:
    ksCallbackList *&listOfType(int type);
    void setDefaults();
    static unsigned long memSize;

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

// The process that made the system, where exits with a code end the
// program (stage processes end through their own way out).
bool _ksInApplication(void);

#endif
