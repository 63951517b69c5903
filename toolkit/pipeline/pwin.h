// A window on a pipe: one pfWindow per copy, the channels drawn into it,
// and the requests (open, close, configure) the application makes and the
// drawing process carries out, with the window state flowing back. The
// shared parts (status words, upstream record) carry a copy count and go
// with the last copy.
#ifndef PF_PWIN_H
#define PF_PWIN_H

#include "typedlist.h"
#include "updatable.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

class pfList;

class pfPipe;
class pfPipeWindow;
class pfChannel;
class pfWindow;
struct plLock;

typedef void (*pfPWinFuncType)(pfPipeWindow *pw);

// Open status words.
enum { PFPWIN_OPEN = 2, PFPWIN_CLOSED = 4, PFPWIN_GLCLOSED = 8 };
// Requests.
enum { PFPWIN_REQ_CONFIG = 1, PFPWIN_REQ_OPEN = 2, PFPWIN_REQ_CLOSE = 4, PFPWIN_REQ_CLOSEGL = 8 };

// Shared by every copy: the draw side's window state on its way back.
struct pfPWinUpstream {
    plLock *lock;
    int32_t changes;
    uint32_t type;
    uint32_t share;
    int32_t stamp;
    int32_t open;
    int32_t unused[4];
    pfWindow *window;
    pfWindow *attached;
    pfWindow *attachedWin;
    // Copies still alive; the last one releases the shared parts.
    int32_t copies;
};

class pfPipeWindow : public pfUpdatable {
public:
    enum { UpdChans = 104, UpdRequest = 105, UpdChanges = 106, UpdWindow = 108 };

    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    // Null (with a warning) for a null pipe.
    static pfPipeWindow *create(pfPipe *pipe);
    pfPipeWindow(pfPipe *pipe);
    pfPipeWindow(pfBuffer *buf, pfPipe *pipe);
    pfPipeWindow(const pfPipeWindow *other, pfBuffer *buf);
    ~pfPipeWindow() override;

    void pf_copy(const pfUpdatable *src) override;
    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    int pf_updateBufferList(pfBuffer *buf, int add) override;
    int checkDelete(void) override;

    // ---- settings wrapping the pfWindow
    void nb_setName(const char *name);
    void nb_setMode(int mode, int val);
    void nb_setWinType(unsigned int t);
    void nb_setAspect(int x, int y);
    void nb_setOriginSize(int x, int y, int w, int h);
    void nb_setOrigin(int x, int y);
    void nb_setSize(int w, int h);
    void nb_setFullScreen(void);
    void nb_setOverlayWin(pfWindow *w);
    void nb_setStatsWin(pfWindow *w);
    void nb_setScreen(int s);
    void nb_setShare(unsigned int mask);
    void nb_setWSWindow(Display *dpy, Window w);
    void nb_setWSDrawable(Display *dpy, Window w);
    void nb_setFBConfigData(void *data);
    void nb_setFBConfigAttrs(int *attrs);
    void nb_setFBConfig(XVisualInfo *vis);
    void nb_setIndex(int i);
    void nb_setGLCxt(GLXContext gc);
    void nb_setWinList(pfList *list);
    XVisualInfo *nb_chooseFBConfig(Display *dpy, int screen, int *attrs);
    int nb_attach(pfWindow *w);
    void nb_setConfigFunc(pfPWinFuncType fn);

    // ---- requests
    void nb_config(void);
    void nb_open(void);
    void nb_close(void);
    void nb_closeGL(void);
    int pf_request(int code);

    // ---- channels
    pfPipe *nb_getPipe(void) const;
    pfChannel *nb_getChan(int i) const;
    int pf_getChanRef(int i) const;
    int nb_getChanIndex(pfChannel *chan) const;
    int getNumChans(void) const { return chans.count; }
    void nb_addChan(pfChannel *chan);
    void nb_insertChan(int i, pfChannel *chan);
    int nb_removeChan(pfChannel *chan);
    int nb_moveChan(int i, pfChannel *chan);
    // What the channel's detach from this window does to the list.
    void pf_dropChan(pfChannel *chan);

    // ---- the draw side
    void pf_updateOpenStatus(void);
    void pf_callConfigFunc(void);
    void pf_openWin(void);
    void pf_closeWin(void);
    void pf_closeWinGL(void);
    void pf_fillUpstreamBuffer(void);
    void pf_mpDrawCopy(const pfPipeWindow *other);

    // ---- the application side
    void pf_updateWindow(void);
    void pf_closeEvent(void);
    void pf_initWindowIds(void);
    void pf_updateWindowOriginSize(void);
    void pf_matchWinOriginSize(int x, int y, int w, int h);
    void pf_markMoved(void) { changes |= 0x100; }

    void pf_attach(pfWindow *w);
    void pf_copyPRParams(const pfPipeWindow *other, int mask);
    void pf_mpCopy(const pfPipeWindow *other, int force);

    pfWindow *getWindow(void) const { return window; }
    int getOpenStatus(void) const { return openStatus ? *openStatus : PFPWIN_CLOSED; }
    int getRequestDone(void) const { return requestDone ? *requestDone : -1; }
    unsigned int getShare(void) const { return share & 0xffff; }
    Window getWSWindow(void) const { return xWindow; }
    int getPipeIndex(void) const { return pipeIndex; }
    pfPWinFuncType getConfigFunc(void) const { return configFunc; }
    int getPipeId(void) const { return pipeId; }
    void getSize(int *w, int *h) const;
    int isOpen(void) const;

    int32_t pipeIndex;
    uint32_t winType;
    uint32_t share;
    uint32_t changes;
    int32_t width, height;
    int32_t mpMode;
    int *openStatus;
    int *requestDone;
    int32_t request;
    int32_t requestFrame;
    int32_t open;
    Window xWindow;
    Window watchedWindow;
    pfWindow *window;
    int32_t pipeId;
    pfChannelList chans;
    pfWindow *attached;
    pfWindow *attachedWin;
    pfPWinUpstream *upstream;
    pfPWinFuncType configFunc;
    int32_t stamp;

private:
    void pf_construct(pfPipe *pipe);
    pfPipe *pipeCopy(void) const;
    int pipeFrame(void) const;
    bool deferred(void) const;
    void recalcChans(void);
    void pf_addChan(pfChannel *chan);
};

// The built-in configuration function: opens the window.
void _pfDefaultPWinConfig(pfPipeWindow *pw);

#endif
