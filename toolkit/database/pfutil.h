// Toolkit utilities the database layer builds on: hash tables of
// fixed-size byte keys, shared-vertex indexing of triangle geosets, random
// numbers, the node walker, and the utility data pool with its event queues
// and input collection (eventq.cpp, input.cpp).
#ifndef PF_PFUTIL_H
#define PF_PFUTIL_H

#include "prmath.h"

class pfGeoSet;

// What a caller enters and looks up; the table fills `listIndex` and `key`.
struct pfuHashEntry {
    int id;
    int listIndex;
    unsigned int key;
    void *data;
};

// One link of a bucket's chain, holding at most one entry.
struct pfuHashBlock {
    int count;
    pfuHashEntry *entry;
    pfuHashBlock *next;
};

struct pfuHTable {
    void *arena;
    int slotSize;      // element size rounded up to whole 32-bit words
    int eltSize;       // bytes hashed and compared
    int numBuckets;
    pfuHashBlock **buckets;
    int numEntries;
    int listAvail;
    pfuHashEntry **list; // stored entries in the order they were entered
};

pfuHTable *pfuNewHTable(int numElts, int eltSize, void *arena);
void pfuDelHTable(pfuHTable *table);
void pfuResetHTable(pfuHTable *table);
// The stored entry equal to `entry`, or null after storing a copy of it.
pfuHashEntry *pfuEnterHash(pfuHTable *table, pfuHashEntry *entry);
// Looks for the key already held in `entry` (as entering or removing left it).
int pfuFindHash(pfuHTable *table, pfuHashEntry *entry);
int pfuRemoveHash(pfuHTable *table, pfuHashEntry *entry);
int pfuCalcHashSize(int size);

// Makes a triangle geoset indexed over its distinct vertices; 1 on success.
int pfuHashGSetVerts(pfGeoSet *gset);

void pfuRandomize(int seed);
long pfuRandomLong(void);
float pfuRandomFloat(void);
void pfuRandomColor(pfVec4 *rgba, float minColor, float maxColor);

// ---- traversals ----

class pfNode;
class pfHighlight;
class pfMatStack;
struct _pfBox;
class pfFrameStats;
struct pfuTravRecord;

typedef int (*pfuTravFuncType)(pfuTravRecord *trav);

// What a walk callback answers.
enum { PFU_CB_CONT = 0, PFU_CB_PRUNE = 1, PFU_CB_TERM = 2 };
// Child selection: two bits each for switches, sequences and levels of
// detail; 0 the active child, 1 every child, 2 or 3 none.
enum {
    PFUTRAV_SW_CUR = 0x0,
    PFUTRAV_SW_ALL = 0x1,
    PFUTRAV_SW_NONE = 0x2,
    PFUTRAV_SW_MASK = 0x3,
    PFUTRAV_SEQ_CUR = 0x00,
    PFUTRAV_SEQ_ALL = 0x10,
    PFUTRAV_SEQ_NONE = 0x20,
    PFUTRAV_SEQ_MASK = 0x30,
    PFUTRAV_LOD_CUR = 0x000,
    PFUTRAV_LOD_ALL = 0x100,
    PFUTRAV_LOD_NONE = 0x200,
    PFUTRAV_LOD_MASK = 0x300
};

struct pfuTravRecord {
    pfuTravFuncType preFunc;
    pfuTravFuncType postFunc;
    int mode;
    int depth;
    pfNode *node;
    pfMatStack *mstack;
    void *data;
};

void pfuInitTraverser(pfuTravRecord *trav);
int pfuTraverse(void *node, pfuTravRecord *trav);

int pfuTravPrintNodes(void *node, const char *fileName);
void pfuTravNodeHlight(void *node, pfHighlight *hlight);
void pfuTravNodeAttrBind(void *node, int attr, int bind);
void pfuTravCachedCull(void *node, int numChans);
void pfuTravGLProf(void *node, int mode);
int pfuCalcDepth(void *node);
void pfuTravCalcBBox(void *node, _pfBox *box);
int pfuTravCountNumVerts(void *node);
// Counts every node below `node`, and the geosets of its geodes, into the
// database class of `stats`; the result of closing that class.
unsigned pfuTravCountDB(void *node, pfFrameStats *stats);
// The profiling tag hook; does nothing here.
void glprof_object(const char *name);

// ---- the utility data pool and event queues ----
//
// State that several processes of one application must see lives in the
// utility data pool "pfutil<pid of the application process>", a data pool
// mapped at the same address in every process, so the pointers kept inside
// its blocks are good in all of them.

class pfDataPool;
class pfPipe;
class pfPipeWindow;
class pfChannel;
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

// Block ids of the utility data pool (ints: the ones with the high bit set
// are negative).
constexpr int PFU_DEVICE_INPUT_ID = 0x40000000;
constexpr int PFU_MOUSE_ID = static_cast<int>(0x80000004u);
constexpr int PFU_EVENTQ_ID = static_cast<int>(0x80000001u);

// Device codes of an event stream.
enum {
    PFUDEV_NULL = 0,
    PFUDEV_F1KEY = 1, // ... PFUDEV_F12KEY = 12
    PFUDEV_F12KEY = 12,
    PFUDEV_KEYBD = 13,
    PFUDEV_REDRAW = 14,
    PFUDEV_WINQUIT = 15,
    PFUDEV_LEFTARROWKEY = 17,
    PFUDEV_DOWNARROWKEY = 18,
    PFUDEV_RIGHTARROWKEY = 19,
    PFUDEV_UPARROWKEY = 20,
    PFUDEV_MAX = 256,        // device codes and device events per stream
    PFUDEV_MAX_CHARS = 256,  // characters per stream
    PFUDEV_CHAR_CODES = 128, // character codes that are counted
    PFUDEV_RESET_DEVS = 22   // per-device counts a reset clears
};

// Mouse and modifier flags of pfuMouse and of a stream's modifier bits.
enum {
    PFUDEV_MOUSE_RIGHT_DOWN = 0x1,
    PFUDEV_MOUSE_MIDDLE_DOWN = 0x2,
    PFUDEV_MOUSE_LEFT_DOWN = 0x4,
    PFUDEV_MOD_SHIFT = 0x10,
    PFUDEV_MOD_LEFT_SHIFT = 0x20,
    PFUDEV_MOD_RIGHT_SHIFT = 0x40,
    PFUDEV_MOD_CTRL = 0x80,
    PFUDEV_MOD_LEFT_CTRL = 0x100,
    PFUDEV_MOD_RIGHT_CTRL = 0x200,
    PFUDEV_MOD_CAPS_LOCK = 0x400,
    PFUDEV_MOD_ALT = 0x800,
    PFUDEV_MOD_LEFT_ALT = 0x1000,
    PFUDEV_MOD_RIGHT_ALT = 0x2000,
    PFUDEV_MOD_MASK = 0x3ff0
};

// A batch of input events, all 32-bit words in the machine's order.
struct pfuEventStream {
    int buttonFlags;                       // modifier bits
    int frameStamp;                        // the batch the contents belong to
    int numDevs;                           // entries used in devQ and devVal
    int numKeys;                           // entries used in keyQ
    int devQ[PFUDEV_MAX];                  // device of each event, in arrival order
    int devCount[PFUDEV_MAX];              // events per device code
    int devVal[PFUDEV_MAX];                // value of each event
    int keyQ[PFUDEV_MAX_CHARS];            // characters typed, in order
    int keyCount[PFUDEV_CHAR_CODES];       // times each character was typed
};
static_assert(sizeof(pfuEventStream) == 4624, "event stream layout");

// A queue block of a data pool; its operations use the stream `curStream`
// points at, its own `stream` unless set otherwise.
struct pfuEventQueue {
    int reserved0;
    pfDataPool *pool;
    int id; // 0 until the queue is initialised
    int reserved1;
    int reserved2;
    pfuEventStream *curStream;
    pfuEventStream stream;
};

void pfuDPoolSize(int size);
int pfuGetDPoolSize(void);
// The pool's name is fixed at first use, so processes forked later name
// the same pool; the process that made it unlinks it when it exits.
void pfuInitUtil(void);
pfDataPool *pfuGetUtilDPool(void);
void *pfuFindUtilDPData(int id);
void pfuExitUtil(void);

pfuEventQueue *pfuNewEventQ(pfDataPool *pool, int id);
void pfuAppendEventQStream(pfuEventQueue *dst, pfuEventStream *src);
void pfuAppendEventQ(pfuEventQueue *dst, pfuEventQueue *src);
// Copies the queue and raises its events-read flag in one hold of its
// lock, so no batch is cleared unseen and none is read twice.
void pfuGetEventQEvents(pfuEventStream *dst, pfuEventQueue *q);
void pfuResetEventStream(pfuEventStream *s);
void pfuResetEventQ(pfuEventQueue *q);
void pfuIncEventQFrame(pfuEventQueue *q);
void pfuEventQFrame(pfuEventQueue *q, int frame);
int pfuGetEventQFrame(pfuEventQueue *q);
void pfuIncEventStreamFrame(pfuEventStream *s);
void pfuEventStreamFrame(pfuEventStream *s, int frame);
int pfuGetEventStreamFrame(pfuEventStream *s);
void pfuEventQStream(pfuEventQueue *q, pfuEventStream *s);
pfuEventStream *pfuGetEventQStream(pfuEventQueue *q);
void pfuEventQEvent(void);
void pfuGetNextEventQEvent(void);

// ---- input collection ----

// The pointer and buttons as the X input process last saw them.
struct pfuMouse {
    int flags;              // PFUDEV_MOUSE_* and PFUDEV_MOD_* bits
    int clickPosX;          // where the last button went down
    int clickPosY;          // counted upward from the window's bottom
    int posX;               // the pointer now
    int posY;
    float xchan;            // the pointer across a channel, -1 to 1
    float ychan;            // (pfuMapMouseToChan)
    int winSizeX;           // the window in pixels
    int winSizeY;
    int inWin;
    // Presses of the left, middle and right buttons since input began. A
    // press and its release between two reads leave `flags` as they were;
    // the count still tells the reader the button went down.
    int presses[3];
};

// Indices of pfuMouse::presses.
enum { PFUDEV_PRESS_LEFT = 0, PFUDEV_PRESS_MIDDLE = 1, PFUDEV_PRESS_RIGHT = 2 };

// What a user handler reports: a device (0 none) and its value.
struct pfuDeviceEvent {
    int dev;
    int val;
};
typedef void (*pfuEventHandlerFuncType)(Display *dpy, XEvent *event, pfuDeviceEvent *dev);

enum { PFUINPUT_X = 0, PFUINPUT_GL = 1 };

// Block PFU_DEVICE_INPUT_ID of the utility data pool. The words written by
// one process and read by another without a lock (exit request, handler,
// X window) are read and written as atomic words.
struct pfuDeviceInput {
    int mode;            // PFUINPUT_X: a forked X input process collects
    int exitFlag;        // set by pfuExitInput
    int handlerMask;     // X event mask of what goes to the handler; -1 all
    pfPipe *pipe;
    pfPipeWindow *pwin;
    unsigned long xWindow; // the pipe window's X window, 0 until it exists
    int reserved;
    int eventsRead;      // set by a reader; the next batch starts the queue afresh
    pfuMouse *mouse;
    pfuEventQueue *queue;
    pfuEventHandlerFuncType handler;
};

// One input record per utility pool, so one window per application
// collects input; the application makes no input call before pfConfig
// forks the draw process, which starts the input.
void pfuInitInput(pfPipeWindow *pw, int mode);
void pfuInputHandler(pfuEventHandlerFuncType handler, int mask);
void pfuExitInput(void);
void pfuCollectInput(void);
void pfuGetMouse(pfuMouse *mouse);
void pfuGetEvents(pfuEventStream *events);
int pfuMapMouseToChan(pfuMouse *mouse, pfChannel *chan);
// Finds this process's input blocks in the utility data pool (each input
// call does so first).
void InitpfuDeviceInputPool(void);

#endif
