// The framework's graphics window: one per toolkit pipe. Defined from the
// ADF, given a pipe and a pipe window at configuration, opened, measured
// and shown its intro page in the toolkit's draw process; its input (event
// and key queues, the mouse devices) is read in the application process.
#ifndef KS_WINDOW_H
#define KS_WINDOW_H

#include "common.h"

#include "pfutil.h"

class pfPipe;
class pfPipeWindow;
struct plLock;

class ksWindow : public ksCommon {
public:
    enum { LabelSize = 256, QueueSize = 32 };

    static int initClass();
    ksWindow();
    // Leaves the instance list and frees the queue lock.
    ~ksWindow() override;

    static ksWindow *get(int i);
    static int getNum();
    static ksWindow *find(const char *name);
    // The window kept as the toolkit object's user data.
    static ksWindow *find(pfPipeWindow *pw);
    static ksWindow *find(pfPipe *pipe);
    int getIndex() const;

    void setLabel(const char *label);
    const char *getLabel() const { return label; }
    void setSize(int left, int right, int bottom, int top);
    void getSize(int *left, int *right, int *bottom, int *top) const;
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    void setGLXParent(Display *display, unsigned long parent);
    int getGLXWin(ksGLXWin *out) const;
    void setIntro(ksIntroFunc fn, void *data);
    const char *getIntro() const { return intro; }

    pfPipe *getPipe() const { return pipe; }
    pfPipeWindow *getPipeWindow() const { return pwin; }
    uint32_t getStateFlags() const { return stateFlags; }
    uint32_t getChangeMask() const { return changeMask; }
    int getProjRefresh() const { return projRefresh; }
    void setProjRefresh(int n) { projRefresh = n; }

    int isOpen();
    int initGfx();
    // Measures the window on the screen, through the calling process's
    // own X connection, with the origin at the screen's lower left.
    void computeSize();
    int update() override;
    static void swapFunc(pfPipe *pipe);
    static void openXWin(pfPipeWindow *pw);
    static void openWin(pfPipeWindow *pw);
    static int configureAll();
    static void initPipeFunc(int pipe, unsigned stage);

    int setProp(int token, float value) override;
    float getProp(int token) override;
    void printBody() override;

    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);

    // Intro pages, into the current context.
    void drawIntroOGL(const char *image, int flag);

    // Window input.
    static void initInput();
    void setupIOMap();
    int getInput();
    int getMouseInput();
    int getEvent();
    int getKey();
    void addEvent(int event);
    void addKey(int key);
    void pushEvent(int event) { addEvent(event); }
    void pushKey(int key);

private:
    // The channels' callbacks place the cull and draw processes by the
    // window's settings; the observers read its stereo settings.
    friend class ksChannel;
    friend class ksObserver;
    struct Queue {
        int32_t slot[QueueSize];
        int32_t index;
        int32_t count;
    };
    void add(Queue &q, int v);
    int take(Queue &q);
    static void open(pfPipeWindow *pw, bool glx);

    uint32_t stateFlags;
    uint32_t changeMask;
    int32_t screen;
    pfPipe *pipe;
    pfPipeWindow *pwin;
    pfuEventStream events;
    Display *display;
    ksGLXWin *glxWin;
    unsigned long parent;
    ksIntroFunc introFunc;
    void *introData;
    char label[LabelSize];
    char intro[LabelSize];
    int32_t type;
    int32_t border;
    int32_t left, right, bottom, top;
    int32_t width, height;
    int32_t projRefresh;
    int32_t stereoEye;
    float stereoEyeOffset;
    uint32_t cullFlags;
    int32_t cullCPU, cullPri, cullPid;
    uint32_t drawFlags;
    int32_t drawCPU, drawPri, drawPid;
    int32_t ioCPU, ioPri, ioPid;
    int32_t cbits;
    int32_t zbits;
    int32_t samples;
    int32_t stencil;
    int32_t bufMode;
    int32_t stereo;
    int32_t stereoActive;
    int32_t prop2018;
    int32_t aa;
    int32_t input;
    int32_t prop2016;
    int32_t async;
    int32_t mouseX, mouseY, mouseRight, mouseMiddle, mouseLeft;
    Queue eventQ;
    Queue keyQ;
    int32_t inWin;
    plLock *queueLock;
    int32_t opened; // this window's X window has been seen
    // The toolkit's press counts (left, middle, right) as last read.
    int32_t pressesSeen[3];
};

// What windows need of the channels: how many there are, and that the
// channels on a window recompute their frustum after it was measured. The
// channel class fills it; until then there are none.
struct ksWinChannelHooks {
    int (*count)(void);
    void (*windowMeasured)(ksWindow *win);
};
extern ksWinChannelHooks _ksWinChannelHooks;

#endif
