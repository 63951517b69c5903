// A graphics pipe: one X screen, its windows and channels, the pacing of
// its buffer swaps, and its synchronisation with locked pipes and with the
// other members of a hyperpipe group. A swap interval is set only through a
// call the server's GLX extension string names (Xvfb names none).
#ifndef PF_PIPE_H
#define PF_PIPE_H

#include "typedlist.h"
#include "updatable.h"

#include <atomic>

struct plLock;
struct plSema;
class pfPipe;
class pfPipeWindow;
class pfChannel;

typedef void (*pfPipeSwapFuncType)(pfPipe *pipe);

// Shared by every copy of a pipe: what the draw side reports back.
struct pfPipeUpstream {
    plLock *lock;
    int32_t screen; // -1: no report pending
    int32_t width, height;
    std::atomic<double> swapTime;
};

class pfPipe : public pfUpdatable {
public:
    enum {
        UpdPhase = 3,
        UpdScreen = 4,
        UpdFields = 6,
        UpdChans = 7,
        UpdLocked = 8,
        UpdFrame = 9,
        UpdHyper = 10,
        UpdPWins = 11
    };

    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfPipe(pfBuffer *buf, void *semaArena);
    pfPipe(const pfPipe *src, pfBuffer *buf);
    ~pfPipe() override;

    void pf_copy(const pfUpdatable *src) override;
    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    int pf_updateBufferList(pfBuffer *buf, int add) override;
    // Pipes live as long as the program.
    int checkDelete(void) override { return 0; }

    // ---- settings
    void nb_setSwapFunc(pfPipeSwapFuncType fn);
    pfPipeSwapFuncType getSwapFunc(void) const { return swapFunc; }
    void nb_setScreen(int s);
    int getScreen(void) const { return screen; }
    void getSize(int *w, int *h) const;
    void pf_setPhase(int p);
    int pf_getPhase(void) const { return phase; }
    void pf_setFieldsPerFrame(int n);
    int pf_getFieldsPerFrame(void) const { return fieldsPerFrame; }
    int pf_getFieldOffset(void) const { return fieldOffset; }
    float pf_getFrameRate(void) const { return frameRate; }
    void pf_setFrameCount(int n);
    int pf_getFrameCount(void) const { return frameCount; }

    // ---- windows and channels
    int pf_addPWin(pfPipeWindow *pw);
    int pf_movePWin(int i, pfPipeWindow *pw);
    int nb_movePWin(int i, pfPipeWindow *pw);
    pfPipeWindow *getPWin(int i) const;
    int getNumPWins(void) const { return pwins.count; }
    unsigned int pf_getPWinShare(int i) const;
    void pf_addChan(pfChannel *chan);
    int pf_removeChan(pfChannel *chan);
    pfChannel *getChan(int i) const;
    int getNumChans(void) const { return chans.count; }
    void pf_computeLockedPipes(void);
    const pfPipeList &pf_getLockedPipes(void) const { return locked; }

    // ---- screen set-up
    void pf_initScreenApp(void);
    void pf_addOpenPWin(pfPipeWindow *pw);
    void pf_initScreenDraw(void);
    void pf_updatePipe(void);

    // ---- synchronisation and swap
    void pf_syncCull(void);
    // Returns the seconds the swap itself took, without the wait before it.
    double pf_syncDraw(int startCount, int onlyDraws);
    void pf_swapBuffers(void);
    void pf_fillUpstreamBuffer(void);
    void nb_initVClock(pfPipePList &pipes);
    double pf_getSwapTime(void) const { return swapTime; }

    // ---- hyperpipes
    void pf_hyperize(pfPipePList *pipes, int first, int n);
    void pf_calcHyper(void);
    void pf_nextHyperTurn(void);
    pfPipe *pf_getPrevHyper(void) const;
    int getHyperId(void) const { return hyperIndex; }
    int pf_getHyperTurn(void) const { return hyperTurn ? *hyperTurn : -1; }
    unsigned int pf_getHyperMask(void) const { return hyperMask; }
    int pf_numHyperMembers(void) const { return hyperGroup.count + 1; }

    int32_t screen;
    pfPipeWindowList pwins;
    pfChannelList chans;
    int32_t hyperIndex;
    uint32_t hyperMask;
    pfPipeList hyperGroup;
    int *hyperTurn;
    pfPipeList locked;
    plSema *cullSema;
    plSema *drawSema;
    int32_t width, height;
    float frameRate;
    int32_t fieldsPerFrame;
    int32_t fieldOffset;
    int32_t phase;
    pfPipeSwapFuncType swapFunc;
    double swapTime;
    int32_t frameCount;
    pfPipeUpstream *upstream;

private:
    pfPipe *appCopy(void);
};

// The swap interval and wait of the draw side's pacing, as a pure decision
// over the pipe's settings and a video clock: `clock` answers the retrace
// count and `nap` waits a little. Returns the swap interval.
struct pfSwapPacing {
    int phase;
    int fieldsPerFrame;
    int fieldOffset;
    int inGroup;
    int video;
};
int _pfSwapWait(const pfSwapPacing &p, int startCount, int (*clock)(void *), void (*nap)(void *), void *ctx);

// The swap-interval call the draw side makes: the oldest (tagged), MESA or
// EXT entry point found at run time (the oldest refuses 0, so 0 goes only to the
// others). 0 when it was made, -1 when none could take the value.
int _pfSetSwapInterval(int interval);

#endif
