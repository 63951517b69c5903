// pfWindow: one top-level X window, the GL drawable inside it, the visual
// and GLX context that draw into it, and the window's own graphics state.
// Each copy is opened, selected and drawn by one process through its own X
// connection; setters record what they changed in the modified mask, which
// the pipeline replays into the drawing process's copy. Windows never
// destroy their X windows: copies in other processes share them. Public
// header prwindow.h (include <gtest/gtest.h> before it: Xlib's None).
#ifndef PF_WINDOW_H
#define PF_WINDOW_H

#include "memory.h"
#include "prwindow.h"

#include <cstdint>

class pfList;
class pfState;

// Status bits of the mode word, beside the mode bits of setMode.
enum {
    PFWIN_STATUS_NOPORT = 0x2,
    PFWIN_STATUS_FULLSCREEN = 0x20,
    PFWIN_STATUS_OPEN = 0x100,
    PFWIN_STATUS_GLCLOSED = 0x200,
    PFWIN_STATUS_REAPPLY = 0x400,
    PFWIN_STATUS_CONFIGDATA = 0x800
};

// Mode bits of the mode word.
enum {
    PFWIN_MODE_TRACK_SIZE = 0x1,
    PFWIN_MODE_WM_DELETE = 0x4,
    PFWIN_MODE_OVERLAY = 0x8,
    PFWIN_MODE_LOWER_LEFT = 0x10,
    PFWIN_MODE_NO_BORDER = 0x40
};

// Bits of the modified mask: which fields pr_copyModified carries.
enum {
    PFWIN_MOD_NAME = 0x1,
    PFWIN_MOD_SCREEN = 0x2,
    PFWIN_MOD_WSWINDOW = 0x4,
    PFWIN_MOD_DRAWABLE = 0x8,
    PFWIN_MOD_CONTEXT = 0x10,
    PFWIN_MOD_FBCONFIG = 0x20,
    PFWIN_MOD_TYPE = 0x40,
    PFWIN_MOD_SHARE = 0x80,
    PFWIN_MOD_SHAREGROUP = 0x100,
    PFWIN_MOD_MODE = 0x200,
    PFWIN_MOD_ORIGIN = 0x400,
    PFWIN_MOD_SIZE = 0x800,
    PFWIN_MOD_ASPECT = 0x1000,
    PFWIN_MOD_STATE = 0x2000,
    PFWIN_MOD_OVERLAY = 0x4000,
    PFWIN_MOD_STATS = 0x8000,
    PFWIN_MOD_WINLIST = 0x10000,
    PFWIN_MOD_INDEX = 0x20000,
    PFWIN_MOD_GFXTYPE = 0x40000,
    PFWIN_MOD_SELECT = 0x80000,
    PFWIN_MOD_GFXWORD = 0x100000
};

class pfWindow : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfWindow();
    ~pfWindow() override;

    int compare(const pfMemory *other) const override;
    // Takes the references the source holds (overlay, statistics window,
    // lists) and deep-copies the attribute list: each window frees its own.
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    int getGLHandle(void) const override { return glHandle; }
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // ---------------------------------------------------------- attributes
    void setName(const char *name);
    const char *getName(void) const { return name; }
    void setMode(int mode, int val);
    int getMode(int mode) const;
    void setWinType(unsigned int type);
    unsigned int getWinType(void) const { return winType; }
    void setAspect(int x, int y);
    void getAspect(int *x, int *y) const;
    void setScreen(int screen);
    int getScreen(void) const { return screen; }
    void setShare(unsigned int mask);
    unsigned int getShare(void) const { return share & 0xffff; }
    void setGLCxt(pfGLContext gc);
    pfGLContext getGLCxt(void) const { return context; }
    void setFBConfig(pfFBConfig *vis);
    pfFBConfig *getFBConfig(void) const { return visual; }
    void setFBConfigAttrs(const int *list);
    int *getFBConfigAttrs(void) const;
    void setFBConfigData(const int *data);
    int *getFBConfigData(void) const;
    void setWinList(pfList *list);
    pfList *getWinList(void) const { return winList; }
    void setIndex(int index);
    int getIndex(void) const { return index; }
    pfWindow *getSelect(void) const;
    void setOverlayWin(pfWindow *w);
    pfWindow *getOverlayWin(void) const { return overlayWin; }
    void setStatsWin(pfWindow *w);
    pfWindow *getStatsWin(void) const { return statsWin; }
    pfState *getCurState(void) const { return state; }
    int isOpen(void) const { return (mode & PFWIN_STATUS_OPEN) != 0; }

    // ----------------------------------------------------------- geometry
    void setOriginSize(int xo, int yo, int xs, int ys);
    void setOrigin(int xo, int yo);
    void setSize(int xs, int ys);
    void setFullScreen(void);
    void getOrigin(int *xo, int *yo) const;
    void getSize(int *xs, int *ys) const;
    void getCurOriginSize(int *xo, int *yo, int *xs, int *ys);
    void getCurScreenOriginSize(int *xo, int *yo, int *xs, int *ys);
    void setWSWindow(Display *dpy, Window wsWin);
    Window getWSWindow(void) const { return xWindow; }
    void setWSDrawable(Display *dpy, Window wsDraw);
    Window getWSDrawable(void) const { return drawable; }

    // ------------------------------------------------ sharing and selection
    int attach(pfWindow *other);
    pfFBConfig *chooseFBConfig(Display *dpy, int screen, const int *attrs);
    int query(int which, int *dst);
    int mQuery(const int *which, int *dst);

    // ------------------------------------------ opening, selection, closing
    // Chooses the visual before any X window exists, so a window that gets
    // none leaves nothing on screen; without a current context it stays
    // closed.
    void open(void);
    // Null, and nothing recorded as current, when make-current failed.
    pfWindow *select(void);
    void close(void);
    void closeGL(void);
    void swapBuffers(void);
    static pfWindow *openNewNoPort(const char *name, int screen);
    static pfWindow *pr_openNewNoPortNoGfxType(const char *name, int screen);

    // ---------------------------------------------------------- internals
    // Makes the selected window's context current; 0 when it could not be.
    int pr_select(void);
    void pr_copyModified(const pfWindow *src, uint32_t mask);
    int pr_getGLExt(void) const { return gfx ? gfx->glExt : -1; }
    void pr_setGfxType(int v);
    void pr_setTexType(int v);
    void pr_setLocalHwType(int v);
    void pr_setMachType(int v);
    void pr_refWin(int (*fn)(void *));
    void pr_updateShareGroup(uint32_t mask);
    void pr_applyShare(pfWindow *other);
    void pr_makeOverlay(void);
    void pr_makeStats(void);
    void pr_matchOriginSize(int xo, int yo, int xs, int ys);
    void pr_updateOriginSize(void);
    void pr_applyOrigin(void);
    void pr_applySize(void);
    void pr_applyOriginSize(Display *dpy, int oldW, int oldH);
    int pr_getParentHeight(Display *dpy) const;

    // The fields, public for the frame pipeline's hand-over and the tests.
    int glHandle;
    int index;
    uint32_t winType;
    uint32_t mode; // mode bits and status bits
    int originX, originY;
    int width, height;
    int aspectX, aspectY;
    int screenW, screenH;
    int screen;
    GLXContext context;
    Window xWindow;
    Window drawable;
    uint32_t share;
    uint32_t modified;
    _pfGfxTypeInfo *gfx;
    pfState *state;
    pfList *winList;
    XVisualInfo *visual;
    pfWindow *overlayWin;
    pfWindow *statsWin;
    pfWindow *selected;
    pfList *shareGroup;
    int *attrs;
    int *configData;
    char name[256];

private:
    bool inGroup(void) const;
    // A new window "<name> - <kind>" of this one's type plus `typeBit` on
    // the same X window, or null.
    pfWindow *newCompanion(const char *kind, uint32_t typeBit, Display *dpy);
    // A new overlay or statistics window takes this one's geometry (when it
    // tracks size) and its full-screen status.
    void matchCompanion(pfWindow *w);
    // Sets one word of the graphics description and marks it for hand-over.
    void setGfxWord(int _pfGfxTypeInfo::*word, int v);
    // Replaces a referenced window or list pointer: a reference on the new
    // one, one dropped on the old one.
    template <typename T> void swapRef(T *&slot, T *val);
    void leaveShareGroup(void);
    void takeShareGroup(pfList *g);
    int *attrBuffer(void);
    void freeAttrBuffer(void);
    void openNoPort(bool fillGfx);
    // The window an index names, making an overlay or statistics window
    // when it has to.
    pfWindow *selectTarget(void);
    void raiseOverlayDrawable(Display *dpy, pfWindow *w);
    void destroyContext(Display *dpy);
    int xTop(int y, int h) const;
    void applyBorder(Display *dpy, int oldW, int oldH);
};

#endif
