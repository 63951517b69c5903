// The framework kernel's public face: the flat functions of framework
// objects (names, properties, callbacks, attached objects, printing,
// copying and deletion), user-defined classes, the system's services,
// windows and their input, and the I/O map of named devices, with their
// tokens. It stands on ksbase and the toolkit (pipeline, pr, prwindow,
// prstate, pfdu for input). The classes behind it (ksCommon, ksSystem,
// ksWindow, ksChannel, ksObserver ...) are in the folder's own headers.
//
// Results follow the base library: 0 or a negative code (-1 not found or
// refused, -2 allocation failure, -3 bad index, property or null handle,
// -4 bad state or type).
//
// - Objects are passed as `void *`. Every identified object keeps its class
//   id at byte 8 (ksUserRecord below), so ksGetType reads built-in objects
//   and plain records of user-defined classes alike; a flat function that
//   needs a framework object refuses (-4) a record or a base-library node.
// - Objects are made zero-filled in the toolkit's shared arena, with their
//   names, lists and class-hook records, so each is the same object in
//   every stage process. Classes start and hooks register in the
//   application before the toolkit forks.
// - The library reports and the program decides: a faulty definition or a
//   missing display is an answer, not an exit.
#ifndef KS_KERNEL_H
#define KS_KERNEL_H

#include "ksbase.h"

#include <cstdint>
#include <cstdio>

class ksCommon;
class ksClassDef;
class ksSystem;
class ksWindow;
class ksIOMap;
class ksPosition;
class ksChannel;
class ksGfx;
class ksScene;
class ksObserver;
class pfChannel;
class pfScene;
typedef struct _XDisplay Display;

// The framework's version, as the start-up banner names it.
#define KS_VERSION "1.0"

typedef int32_t ksClassId;
typedef int ksState;

// ------------------------------------------------------------- class ids

enum {
    KS_CHANNEL_CLASS = 1000,
    KS_DATASET_CLASS = 1001,
    KS_DBM_CLASS = 1002,
    KS_ENV_CLASS = 1003,
    KS_ENVFX_CLASS = 1004,
    KS_EVENT_CLASS = 1005,
    KS_FOG_CLASS = 1006,
    KS_GFX_CLASS = 1007,
    KS_ISECTOR_CLASS = 1008,
    KS_LIGHT_CLASS = 1009,
    KS_MATCODE_CLASS = 1010,
    KS_MOTION_CLASS = 1011,
    KS_OBJECT_CLASS = 1012,
    KS_OBSERVER_CLASS = 1013,
    KS_PART_CLASS = 1014,
    KS_PLAYER_CLASS = 1015,
    KS_SCENE_CLASS = 1016,
    KS_SYSTEM_CLASS = 1017,
    KS_TEXTURE_CLASS = 1018,
    KS_VOLUME_CLASS = 1019,
    KS_WINDOW_CLASS = 1020,
    KS_CLASSDEF_CLASS = 1021,
    // KS_POSITION_CLASS 1022, KS_LIST_CLASS 1028 and KS_FIFO_CLASS 1032
    // are the base library's (kslist.h).
    KS_CLOUD_CLASS = 1023,
    KS_CTAB_CLASS = 1024,
    KS_DLIST_CLASS = 1025,
    KS_IOMAP_CLASS = 1026,
    KS_IODEV_CLASS = 1027,
    KS_MPBUF_CLASS = 1029,
    KS_DLIST_MARKER_CLASS = 1031,
    KS_FIRST_USER_CLASS = 1033
};

// Every identified object keeps its class id in the 32-bit word at byte
// offset 8. A framework object has its operation table in the word before
// it; a plain record of a user-defined class starts with this head (the
// table word null), so ksGetType reads any of them the same way.
struct ksUserRecord {
    const void *table;
    ksClassId classId;
};

// ------------------------------------------------------ callback types

// Per object (any framework object).
enum { KS_DELETE_FUNC = 2, KS_COPY_FUNC = 3, KS_STATE_FUNC = 4, KS_UPDATE_FUNC = 5 };
// Class hooks of ksAddClassFunc.
enum { KS_PRINT_CLASS_FUNC = 6, KS_INIT_CLASS_FUNC = 7 };
// The system's lists.
enum {
    KS_PRESYNC_FUNC = 8,
    KS_POSTSYNC_FUNC = 9,
    KS_PREFRAME_FUNC = 10,
    KS_POSTFRAME_FUNC = 11,
    KS_EXIT_FUNC = 12
};
// The hooks of a user class definition (ksAddFunc on a ksClassDef); 13 is
// not a hook type.
enum {
    KS_CLASSDEF_SET_PROP = 8,
    KS_CLASSDEF_GET_PROP = 9,
    KS_CLASSDEF_DELETE = 10,
    KS_CLASSDEF_CONFIG = 11,
    KS_CLASSDEF_PRINT = 12,
    KS_CLASSDEF_SET_POS = 14,
    KS_CLASSDEF_GET_POS = 15,
    KS_CLASSDEF_SET_NAME = 16,
    KS_CLASSDEF_GET_NAME = 17,
    KS_CLASSDEF_SET_USER_DATA = 18,
    KS_CLASSDEF_GET_USER_DATA = 19,
    KS_CLASSDEF_WRITE_ADF = 20,
    KS_CLASSDEF_ADD_FUNC = 21,
    KS_CLASSDEF_REM_FUNC = 22
};

// Callbacks get the object and their data; copy callbacks (type 3) are
// ksCopyFunc, registered through ksAddFunc with a cast to ksFunc.
typedef void (*ksFunc)(void *obj, void *data);
typedef void (*ksCopyFunc)(void *dst, void *src, void *data);
// Class hooks: print hooks (type 6) are called for their effect, init
// hooks (type 7) for their result too.
typedef int (*ksClassFunc)(void *obj, void *data);

// The hooks of a class definition, registered through ksAddFunc with a
// cast to ksFunc and called with these types.
typedef void (*ksSetPropHook)(void *obj, int token, float value);
typedef float (*ksGetPropHook)(void *obj, int token);
typedef void (*ksDeleteHook)(void *obj);
typedef void (*ksConfigHook)(void);
typedef void (*ksPrintHook)(void *obj);
typedef void (*ksPosHook)(void *obj, ksPosition *pos);
typedef void (*ksSetNameHook)(void *obj, const char *name);
typedef void (*ksGetNameHook)(void *obj, char *buf);
typedef void (*ksSetUserDataHook)(void *obj, void *data);
typedef void *(*ksGetUserDataHook)(void *obj);
typedef void (*ksWriteADFHook)(void *obj, int mode, FILE *file);
typedef void (*ksFuncHook)(void *obj, int type, ksFunc fn, void *data);

// ------------------------------------------------ any framework object

// Names are kept whole; a copy out (ksGetName) holds at most this many
// bytes, the terminator included.
enum { KS_NAME_SIZE = 256 };
// "Unknown property" answer of ksGetProp: the smallest normal float.
#define KS_NO_VALUE 1.17549435e-38f

int ksCopy(void *dst, const void *src);
int ksInitClass(void *obj);
ksClassId ksGetType(const void *obj);
// The delete callbacks run before any destructor, so they see the whole
// object.
void ksDelete(void *obj);
int ksUpdate(void *obj);
int ksName(void *obj, const char *name);
int ksGetName(const void *obj, char *buf);
void ksPrint(const void *obj);
int ksUserData(void *obj, void *data);
void *ksGetUserData(const void *obj);
int ksWriteADF(void *obj, int mode, FILE *file);
int ksAddFunc(void *obj, int type, ksFunc fn, void *data);
int ksDelFunc(void *obj, int type, ksFunc fn, void *data);
// Integer properties take the value truncated, held at the int range
// (NaN 0).
int ksProp(void *obj, int token, float value);
float ksGetProp(void *obj, int token);
int ksAddClass(void *obj, void *other);
void *ksGetClass(const void *obj, int id, int n);
int ksGetNumClass(const void *obj, int id);
int ksRemClass(void *obj, void *other);
const char *_ksClassIdName(ksClassId id);
// Init hooks run as the last step of a later layer's constructor (not of
// windows, the system, the I/O map or buffers); print hooks after the body.
int ksAddClassFunc(ksClassId id, int type, ksClassFunc fn, void *data);
int ksDelClassFunc(ksClassId id, int type, ksClassFunc fn);

// ---------------------------------------------------- positioned objects

// Derived quantities, requested with ksProp(obj, token, 1) and released
// with 0; their query types.
enum {
    KS_POS_PROP_SPEED_SQ = 1000,
    KS_POS_PROP_VELOCITY = 1001,
    KS_POS_PROP_LOCAL_VELOCITY = 1002,
    KS_POS_PROP_ACCEL_SQ = 1003,
    KS_POS_PROP_ACCEL = 1004,
    KS_POS_PROP_LOCAL_ACCEL = 1005,
    KS_POS_PROP_INVERSE_MAT = 1006,
    KS_POS_PROP_LOCAL_POS = 1007,
    KS_POS_PROP_INVERSE_HPR = 1008
};
enum {
    KS_POS_CALC_VELOCITY = 0,
    KS_POS_CALC_LOCAL_VELOCITY = 1,
    KS_POS_CALC_SPEED_SQ = 2,
    KS_POS_CALC_ACCEL = 3,
    KS_POS_CALC_LOCAL_ACCEL = 4,
    KS_POS_CALC_ACCEL_SQ = 5,
    KS_POS_CALC_INVERSE_MAT = 6,
    KS_POS_CALC_LOCAL_POS = 7,
    KS_POS_CALC_INVERSE_HPR = 8
};
// Position modes: a static object refuses the guarded set forms.
enum { KSOBJ_STATIC = 0, KSOBJ_DYNAMIC = 1 };
// The position-change callback type.
enum { KS_POS_FUNC = 1 };

// Positions of positioned objects (and of user classes through their
// set- and get-position hooks). ksPos of a null object does nothing and
// answers 0; the others answer -1 for a null object.
int ksPos(void *obj, ksPosition *pos);
int ksGetPos(void *obj, ksPosition *pos);
int ksGetWCSPos(void *obj, ksPosition *pos);
// Through the earth model; -1 without one.
int ksPosLatLng(void *obj, float lat, float lng, float elev, float h, float p, float r);
int ksPosLatLngD(void *obj, double lat, double lng, double elev, double h, double p, double r);
int ksGetPosLatLng(void *obj, float *lat, float *lng, float *elev, float *h, float *p, float *r);
int ksGetPosLatLngD(void *obj, double *lat, double *lng, double *elev, double *h, double *p, double *r);
int ksGetPosCalcVec(void *obj, int type, float vec[3]);
int ksGetPosCalcMat(void *obj, int type, float mat[4][4]);
float ksGetPosCalc(void *obj, int type);

// ----------------------------------------------------- user classes

enum { KS_CLASSDEF_USER_ID = 2000, KS_CLASSDEF_COMPILED = 2001 };

ksClassDef *ksNewClassDef(void);
ksClassDef *ksGetClassDef(int i);
int ksGetNumClassDef(void);
ksClassDef *ksFindClassDef(const char *name);

// ------------------------------------------------------------ the system

typedef int (*ksExitFuncType)(int code);

// Multiprocess modes of the "mpmode" keyword and property 2000 (before
// configuration; afterwards the property holds the granted toolkit bits).
enum {
    KSSYS_MPDEFAULT = -1,
    KSSYS_MP_SINGLE = 80000,       // application, cull and draw in one process
    KSSYS_MP_APPCULL_DRAW = 80001, // the draw apart
    KSSYS_MP_DLIST_DRAW = 80002,   // the draw apart, playing while the cull records
    KSSYS_MP_APP_CULLDRAW = 80003, // cull and draw together apart
    KSSYS_MP_APP_CULL_DRAW = 80004, // all three apart
    KSSYS_MP_OVERLAP = 80005       // all three apart, the cull overlapping the draw
};
// System properties.
enum {
    KS_SYS_MPMODE = 2000,
    KS_SYS_PHASE = 2001,
    KS_SYS_FRAMERATE = 2002,
    KS_SYS_GRAPHICS = 2003,
    KS_SYS_FPERROR = 2004,
    KS_SYS_APPCPU = 2005,
    KS_SYS_APPPRI = 2006,
    KS_SYS_ISECTCPU = 2007,
    KS_SYS_ISECTPRI = 2008,
    KS_SYS_SYSCPU = 2009
};

// The toolkit, the base library and every class of the framework, the
// OpenFlight reader's start-up among them, in the first process; null when
// the toolkit has no shared arena. Both start-ups are the framework's top
// library's (ksinit), which reaches every layer above this kernel; a
// program links it (the effects and DIS modules start with their own calls
// after it).
ksSystem *ksInitSys(void);
void _ksInitMinSys(void);
// Reads the ADF: a file that cannot be read ends the program with -1;
// -1 when the file held faults (each reported with its file and line;
// the notify level starts at 1, so set warnings on first to see them).
int ksDefineSys(const char *path);
// The toolkit's processes, the pipes and every class; once, before the
// first frame. 0, or KS_CONFIG_NO_DISPLAY when the system has windows and
// no X display answers: then nothing is configured and no process forked,
// and ksGetSysDisplayName() names the display tried. What to do about it
// (a program without its window ends) is the caller's to decide.
enum { KS_CONFIG_NO_DISPLAY = -5 };
int ksConfigSys(void);
const char *ksGetSysDisplayName(void);
int _ksConfigMinSys(void);
// The frame loop: wait for the frame boundary and read input, then hand
// the frame to the pipeline and update what moves.
int ksSyncFrame(void);
int ksFrame(void);
// Before the start-up: the start-up sizes the shared arena with it.
void ksMemSize(unsigned long bytes);
unsigned long ksGetMemSize(void);
void _ksShMemIO(const char *name);
void _ksAddShmFunc(void *a, void *b, void *c);

ksSystem *ksGetSys(void);
// The registry of optional modules that have initialised.
int zuVevEzaDudov(const char *name);
int ksFindModAvail(const char *name);
const char *ksGetModAvail(int i);
int ksGetNumModAvail(void);
void _ksKestraApp(int flag);
double ksGetTime(void);
// Replaces the clock ksGetTime reads (tests drive time by hand); null
// restores the toolkit's clock.
void _ksTimeHook(double (*now)(void));
double ksGetFrameTime(void);
double ksGetDeltaFrameTime(void);
double _ksResetTimer(void);
double _ksGetRunTime(void);
void ksUserExit(ksExitFuncType fn);
void ksExitKey(int key);
// The exit function and callbacks run in the application only. A code
// other than 0 ends the program with that code (-1 gives status 255), so a
// failed start never reports success.
void ksExit(int code);
int _ksGetSysState(void);

// ---------------------------------------------------------------- windows

enum { KS_WIN_GL = 0, KS_WIN_GLX = 1 };

// Window properties.
enum {
    KS_WIN_SCREEN = 2000,
    KS_WIN_IOCPU = 2001,
    KS_WIN_IOPRI = 2002,
    KS_WIN_CULLCPU = 2003,
    KS_WIN_CULLPRI = 2004,
    KS_WIN_DRAWCPU = 2005,
    KS_WIN_DRAWPRI = 2006,
    KS_WIN_CBITS = 2007,
    KS_WIN_ZBITS = 2008,
    KS_WIN_SAMPLES = 2009,
    KS_WIN_STENCIL = 2010,
    KS_WIN_BUFMODE = 2011,
    KS_WIN_STEREO = 2012,
    KS_WIN_TYPE = 2013,
    KS_WIN_BORDER = 2014,
    KS_WIN_INPUT = 2015,
    KS_WIN_2016 = 2016,
    KS_WIN_ASYNC = 2017,
    KS_WIN_2018 = 2018,
    KS_WIN_INWIN = 2019,
    KS_WIN_AA = 2020
};

// Key codes window input pushes beside the characters typed.
enum {
    KS_KEY_QUIT = 10,
    KS_KEY_DEVICE16 = 11,
    KS_KEY_ESCAPE = 27,
    KS_KEY_F1 = 146, // ... KS_KEY_F12 = 157
    KS_KEY_F12 = 157,
    KS_KEY_LEFT = 170,
    KS_KEY_DOWN = 171,
    KS_KEY_RIGHT = 172,
    KS_KEY_UP = 173
};
// The window event the framework pushes: the window's size was measured.
enum { KS_WIN_EVENT_RESIZED = 12 };

// What a GLX window keeps of its X window: the draw process's connection
// (good in that process only) and the X window.
struct ksGLXWin {
    Display *display;
    unsigned long window;
    long reserved[2];
};

typedef void (*ksIntroFunc)(ksWindow *win, void *data);

ksWindow *ksNewWin(void);
ksWindow *ksGetWin(int i);
int ksGetNumWin(void);
ksWindow *ksFindWin(const char *name);
void ksWinLabel(ksWindow *win, const char *label);
void ksWinSize(ksWindow *win, int left, int right, int bottom, int top);
void ksGetWinSize(ksWindow *win, int *left, int *right, int *bottom, int *top);
void ksGLXWinParent(ksWindow *win, Display *display, unsigned long parent);
int ksGetGLXWin(ksWindow *win, ksGLXWin *out);
void ksWinIntro(ksWindow *win, ksIntroFunc fn, void *data);
// Draws an intro page into the current context: `flag` non-zero draws it
// into both buffers. The fourth argument is not used.
void _ksDrawIntro(ksWindow *win, const char *image, int flag, int unused);

// The descriptor query of an earlier graphics library, answered from the
// current GL context, and a window without decorations.
int getgdesc(int query);
void noXWindowDecoration(Display *display, unsigned long window);

// Where intro pages are found and loaded: the model-loading layer installs
// its own (null restores the toolkit's pfFindFile and pfLoadTexFile).
typedef int (*ksFindFileFunc)(const char *name, char *path, int mode);
typedef int (*ksLoadTexFileFunc)(void *texture, const char *path);
void _ksIntroFileFuncs(ksFindFileFunc find, ksLoadTexFileFunc load);

// ----------------------------------------------------------- window input

// The mouse as the application last read it.
struct ksMouse {
    float nx, ny;      // -1 to 1 across the window
    int x, y;          // window pixels, y upward from the bottom
    int event;         // the "MouseEvent" counter
    int left, right, middle;
    int leftEvents, rightEvents, middleEvents;
};

int ksGetWinEvent(ksWindow *win);
void ksPushWinEvent(ksWindow *win, int event);
int ksGetWinKey(ksWindow *win);
void ksPushWinKey(ksWindow *win, int key);
void ksGetMouse(ksMouse *mouse);
void ksGetSpaceball(short record[16]);

// ---------------------------------------------------------------- channels

// Channel properties.
enum {
    KS_CHAN_ENABLE = 2000,
    KS_CHAN_STATS_MASK = 2001,
    KS_CHAN_STATS_MODE = 2002,
    KS_CHAN_FRUST_TYPE = 2003,
    KS_CHAN_CLEAR_TYPE = 2004,
    KS_CHAN_RENDER = 2005,
    KS_CHAN_CULL_MODE = 2006,
    KS_CHAN_CLEAR_ALPHA = 2007
};
// Added to a clear type: the clear covers the channel's whole window, not
// only its viewport. For the first channel drawn in a window whose other
// channels draw over the rest of it: a software renderer clears a whole
// window at almost no cost, but shades a part of it pixel by pixel.
enum { KS_CHAN_CLEAR_WINDOW = 0x10 };
// Frustum types.
enum { KS_CHAN_ORTHO = 0, KS_CHAN_OBLIQUE = 1, KS_CHAN_SIMPLE = 2 };
// Channel callback types, called fn(channel, data) in the draw and cull
// processes.
enum {
    KS_CHAN_PREDRAW_FUNC = 8,
    KS_CHAN_POSTDRAW_FUNC = 9,
    KS_CHAN_PRECULL_FUNC = 10,
    KS_CHAN_POSTCULL_FUNC = 11
};

ksChannel *ksNewChan(void);
ksChannel *ksNewChanCopy(ksChannel *src);
ksChannel *ksGetChan(int i);
int ksGetNumChan(void);
ksChannel *ksFindChan(const char *name);
void ksChanViewport(ksChannel *chan, float left, float right, float bottom, float top);
void ksGetChanViewport(ksChannel *chan, float *left, float *right, float *bottom, float *top);
void ksChanNearFar(ksChannel *chan, float n, float f);
void ksGetChanNearFar(ksChannel *chan, float *n, float *f);
void ksChanFrust(ksChannel *chan, float left, float right, float bottom, float top);
void ksGetChanFrust(ksChannel *chan, float *left, float *right, float *bottom, float *top);
void ksChanFOV(ksChannel *chan, float h, float v);
void ksGetChanFOV(ksChannel *chan, float *h, float *v);
void ksChanSkew(ksChannel *chan, ksPosition *skew);
void ksGetChanSkew(ksChannel *chan, ksPosition *skew);
void ksChanClrColor(ksChannel *chan, float r, float g, float b);
void ksGetChanClrColor(ksChannel *chan, float *r, float *g, float *b);
void ksChanCTab(ksChannel *chan, void *ctab);
void *ksGetChanCTab(ksChannel *chan);
void ksChanGfx(ksChannel *chan, ksGfx *gfx);
ksGfx *ksGetChanGfx(ksChannel *chan);
void ksChanWin(ksChannel *chan, ksWindow *win);
ksWindow *ksGetChanWin(ksChannel *chan);
pfChannel *ksGetPfChan(ksChannel *chan);
void ksGetChanProjMat(ksChannel *chan, float m[16]);
void ksGetChanViewMat(ksChannel *chan, float m[16]);
void ksGetChanWorldToScreenMat(ksChannel *chan, float m[16]);
void ksGetChanWorldToScreen(ksChannel *chan, float x, float y, float z, float *sx, float *sy);
void ksGetChanScreenToWorld(ksChannel *chan, float sx, float sy, float sz, float *x, float *y, float *z);

// ---------------------------------------------- multiprocess frame buffers

// Stages of _ksUpdateMPBuf: the application takes a buffer and completes
// it; each channel's cull and draw around their work.
enum {
    KS_MPBUF_SYNC = 0,
    KS_MPBUF_APPUPDATE = 1,
    KS_MPBUF_PRECULL = 2,
    KS_MPBUF_POSTCULL = 3,
    KS_MPBUF_PREDRAW = 4,
    KS_MPBUF_POSTDRAW = 5
};
// Selectors of ksGetMPBufInfo.
enum {
    KS_MPBUF_MODE = 0,
    KS_MPBUF_DEPTH = 1,
    KS_MPBUF_COUNT = 2,
    KS_MPBUF_APP = 3,
    KS_MPBUF_CULL = 4,
    KS_MPBUF_DRAW = 5,
    // The buffers of the count that no stage holds (neither being filled,
    // waiting, culled nor drawn), one bit each.
    KS_MPBUF_IDLE = 6
};
int ksGetMPBufInfo(int which);
int _ksUpdateMPBuf(int stage, void *chanPassData);

// --------------------------------------------------- graphics-state sets

enum {
    KS_GFX_TEXTURE = 2000,
    KS_GFX_LIGHTING = 2001,
    KS_GFX_ZBUFFER = 2002,
    KS_GFX_FOG = 2003,
    KS_GFX_TRANSPARENCY = 2004,
    KS_GFX_WIREFRAME = 2005,
    KS_GFX_FADE = 2006,
    KS_GFX_FADE_RANGE = 2007,
    KS_GFX_LOD_SCALE = 2008,
    KS_GFX_BACKFACE = 2009,
    KS_GFX_FRONTFACE = 2010
};

ksGfx *ksNewGfx(void);
ksGfx *ksNewGfxCopy(ksGfx *src);
ksGfx *ksGetGfx(int i);
int ksGetNumGfx(void);
ksGfx *ksFindGfx(const char *name);

// ------------------------------------------------------------------ scenes

// Scene callback types, called fn(scene, object, data).
enum { KS_SCENE_OBJ_ADDED_FUNC = 8, KS_SCENE_OBJ_REMOVED_FUNC = 9 };

ksScene *ksNewScene(void);
ksScene *ksNewSceneCopy(ksScene *src);
ksScene *ksFindScene(const char *name);
ksScene *ksGetScene(int i);
int ksGetNumScene(void);
int ksAddSceneObj(ksScene *scene, void *obj);
int ksRemSceneObj(ksScene *scene, void *obj);
int ksGetSceneNumObj(ksScene *scene);
void *ksGetSceneObj(ksScene *scene, int i);
int _ksSceneGCSPos(ksScene *scene, ksPosition *pos);
int _ksGetSceneGCSPos(ksScene *scene, ksPosition *pos);
pfScene *ksGetScenePfScene(ksScene *scene);

// --------------------------------------------------------------- observers

enum {
    KS_OBS_STATE = 2000,
    KS_OBS_TETHER = 2001,
    KS_OBS_TETHER_COORD = 2002,
    KS_OBS_FOLLOW_ENTRIES = 2003,
    KS_OBS_FOLLOW_LAG = 2004,
    KS_OBS_STRESS_STATE = 2005,
    KS_OBS_SPIN_RADIUS = 2006,
    KS_OBS_SPIN_DELTA = 2007,
    KS_OBS_SPIN_ELEV = 2008,
    KS_OBS_CLOAK = 2009,
    KS_OBS_STEREO_SEP = 2010,
    KS_OBS_STEREO_RANGE = 2011,
    KS_OBS_HAT = 2012 // read only
};
// Tether modes and their coordinate systems.
enum {
    KS_TETHER_STATIC = 0,
    KS_TETHER_DYNAMIC = 1,
    KS_TETHER_FOLLOW = 2,
    KS_TETHER_SPIN = 3,
    KS_TETHER_FIXED = 4
};
enum { KS_TETHER_ABSOLUTE = 0, KS_TETHER_PLAYER_RELATIVE = 1 };
// Observer callback types, called fn(observer, environment, data).
enum { KS_OBS_ENV_ADDED_FUNC = 8, KS_OBS_ENV_REMOVED_FUNC = 9 };

// Motions, volumes, players, environments and isectors belong to the later
// layers and are passed as their objects' addresses.
ksObserver *ksNewObserv(void);
ksObserver *ksFindObserv(const char *name);
ksObserver *ksGetObserv(int i);
int ksGetNumObserv(void);
void ksObservTetherPos(ksObserver *obs, ksPosition *pos);
void ksGetObservTetherPos(ksObserver *obs, ksPosition *pos);
void ksObservTetherOffset(ksObserver *obs, float x, float y, float z);
void ksGetObservTetherOffset(ksObserver *obs, float *x, float *y, float *z);
void ksObservChanShareMask(ksObserver *obs, int mask);
int ksGetObservChanShareMask(ksObserver *obs);
void ksObservStressLevel(ksObserver *obs, float low, float high, float ramp);
void ksGetObservStressLevel(ksObserver *obs, float *low, float *high, float *scale);
int ksObservGfx(ksObserver *obs, ksGfx *gfx);
ksGfx *ksGetObservGfx(ksObserver *obs);
int ksObservMot(ksObserver *obs, void *motion);
void *ksGetObservMot(ksObserver *obs);
int ksObservVol(ksObserver *obs, void *volume);
void *ksGetObservVol(ksObserver *obs);
int ksObservPlyr(ksObserver *obs, void *player);
void *ksGetObservPlyr(ksObserver *obs);
void ksObservScene(ksObserver *obs, ksScene *scene);
ksScene *ksGetObservScene(ksObserver *obs);
int ksAddObservEnv(ksObserver *obs, void *env);
int ksRemObservEnv(ksObserver *obs, void *env);
int ksGetObservNumEnv(ksObserver *obs);
void *ksGetObservEnv(ksObserver *obs, int i);
int ksAddObservChan(ksObserver *obs, ksChannel *chan);
int ksRemObservChan(ksObserver *obs, ksChannel *chan);
int ksGetObservNumChan(ksObserver *obs);
ksChannel *ksGetObservChan(ksObserver *obs, int i);
int ksAddObservIsect(ksObserver *obs, void *isect);
int ksRemObservIsect(ksObserver *obs, void *isect);
int ksGetObservNumIsect(ksObserver *obs);
void *ksGetObservIsect(ksObserver *obs, int i);

// ----------------------------------------------------------------- I/O map

// Device types: 1 to 9 built in, KS_IODEV_USER a record of the caller's
// size. Buffering: auto (one buffer per frame of latency), double, single.
enum {
    KS_IODEV_FLOAT = 5,
    KS_IODEV_INT = 6,
    KS_IODEV_BUTTON = 7,
    KS_IODEV_USER = 300,
    KS_IODEV_AUTO = 200,
    KS_IODEV_DOUBLE = 201,
    KS_IODEV_SINGLE = 202
};
// Buffer selectors: what the application writes, the second buffer, the
// oldest.
enum { KS_IOBUF_APP = 100, KS_IOBUF_SECOND = 101, KS_IOBUF_OLDEST = 102 };

int ksMakeIODev(const char *name, int type, int size, int prop);
void *ksGetIODev(const char *name, int which);
int *ksGetIODevEvent(const char *name, int which);
int ksGetIODevType(const char *name);

#endif
