// The framework kernel's public face: the flat functions of framework
// objects (names, properties, callbacks, attached objects, printing,
// copying and deletion), user-defined classes, the system's services,
// windows and their input, and the I/O map of named devices, with their
// tokens. Objects are passed as `void *`: built-in framework objects and
// the plain records of user-defined classes alike.
//
// Results follow the base library: 0 or a negative code (-1 not found or
// refused, -2 allocation failure, -3 bad index, property or null handle,
// -4 bad state or type).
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
typedef struct _XDisplay Display;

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
int ksProp(void *obj, int token, float value);
float ksGetProp(void *obj, int token);
int ksAddClass(void *obj, void *other);
void *ksGetClass(const void *obj, int id, int n);
int ksGetNumClass(const void *obj, int id);
int ksRemClass(void *obj, void *other);
const char *_ksClassIdName(ksClassId id);
int ksAddClassFunc(ksClassId id, int type, ksClassFunc fn, void *data);
int ksDelClassFunc(ksClassId id, int type, ksClassFunc fn);

// Positions of positioned objects (and of user classes through their
// set- and get-position hooks).
int ksPos(void *obj, ksPosition *pos);
int ksGetPos(void *obj, ksPosition *pos);

// ----------------------------------------------------- user classes

enum { KS_CLASSDEF_USER_ID = 2000, KS_CLASSDEF_COMPILED = 2001 };

ksClassDef *ksNewClassDef(void);
ksClassDef *ksGetClassDef(int i);
int ksGetNumClassDef(void);
ksClassDef *ksFindClassDef(const char *name);

// ------------------------------------------------------------ the system

typedef int (*ksExitFuncType)(int code);

ksSystem *ksGetSys(void);
// The registry of optional modules that have initialised.
int zuVevEzaDudov(const char *name);
int ksFindModAvail(const char *name);
const char *ksGetModAvail(int i);
int ksGetNumModAvail(void);
void _ksKestraApp(int flag);
double ksGetTime(void);
double ksGetFrameTime(void);
double ksGetDeltaFrameTime(void);
double _ksResetTimer(void);
double _ksGetRunTime(void);
void ksUserExit(ksExitFuncType fn);
void ksExitKey(int key);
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
