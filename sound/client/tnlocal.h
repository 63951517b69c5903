// The sound client's own records and services: memory, lists, the common
// object header and the class table, update buffers, the system object,
// statistics and the imaging lock. Only this folder (and its tests)
// includes it. Blocks are the framework's (ksMalloc in the library's shared
// arena, the heap before there is one), so the framework recognises them.
#ifndef TN_LOCAL_H
#define TN_LOCAL_H

#include "tn.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct plArena;
struct plLock;
struct plSema;

// ----------------------------------------------------------------- memory
// Blocks carry the framework's 16-byte header {total, reference count,
// arena slot (0 = heap), magic 0x9E83}, so the framework recognises them.
void *_tnMalloc(int size);
void *_tnCalloc(int size);
void *_tnRealloc(void *block, int size);
void *_tnRecalloc(void *block, int size);
// Drops the reference count in one atomic step; only the release that takes
// it to 0 frees.
void _tnFree(void *block);
int _tnGetAllocBytes(void);
void _tnSharedArenaSize(int bytes);
int _tnGetSharedArenaSize(void);
void _tnArenas(void *shared, void *sema);
void *_tnGetSharedArena(void);
void *_tnGetSemaArena(void);
// Without arenas lent by the framework: an anonymous shared region of 16 MB,
// halved down to 64 KB while mapping fails, and a semaphore arena file in
// plTmpDir(), removed once mapped. tnInitSys hands both to the framework.
int _tnInitMem(void);
void *_tnMakeSemaArena(void);
void *_tnMakeArena(const char *path, int size, void *semaArena);
// Maps `size` shared bytes for the library's own arena (null path: an
// anonymous region); tests put a failing one in (null restores).
typedef void *(*tnMapFunc)(const char *path, size_t size);
void _tnSetMapFunc(tnMapFunc fn);
// The folder for the library's temporary files.
const char *_tnTmpDir(void);

// ---------------------------------------------------------- notification
// Sees every message, whatever the notify level (tests).
typedef void (*tnNotifyHookFunc)(int level, const char *text);
void _tnSetNotifyHook(tnNotifyHookFunc fn);

// ------------------------------------------------------------------ lists
// Items are pointer-sized words (also small integers such as ids). A list
// that cannot grow refuses the item (-1) and stays as it was.
struct s_tnList {
    int32_t count;
    int32_t capacity;
    void **items;
};

s_tnList *_tnNewList(int capacity);
void _tnDelList(s_tnList *list);
int _tnAdd(s_tnList *list, void *item);
int _tnInsert(s_tnList *list, int index, void *item);
int _tnSet(s_tnList *list, int index, void *item);
int _tnSetNum(s_tnList *list, int count);
int _tnSearch(const s_tnList *list, const void *item);
int _tnRemove(s_tnList *list, const void *item);
int _tnFastRemove(s_tnList *list, const void *item);
int _tnReplace(s_tnList *list, const void *oldItem, void *newItem);
void _tnReset(s_tnList *list);
// Null beyond the count (and for a null list).
void *_tnGet(const s_tnList *list, int index);
int _tnGetNum(const s_tnList *list);

// Bounded list sorted by key, highest first; equal keys keep their order.
struct s_tnSListEntry {
    void *element;
    int32_t key;
};
struct s_tnSList {
    int32_t count;
    int32_t capacity;
    s_tnSListEntry *entries;
};

s_tnSList *_tnNewSList(int capacity);
void _tnDelSList(s_tnSList *list);
void _tnResetSList(s_tnSList *list);
void *_tnAddSListEl(s_tnSList *list, void *element, int key);
int _tnRemSListEl(s_tnSList *list, const void *element);
int _tnGetNumSListEl(const s_tnSList *list);
void *_tnGetSListEl(const s_tnSList *list, int index);
int _tnGetSListKey(const s_tnSList *list, int index);

// ------------------------------------------------- scene-graph internals
// The emitter's trigger node, and the clean pass from a scene root.
void _tnSetTrigNode(void *emit, void *node);
void _tnDoClean(void *root);
// An imaging-process copy (its buffer is the attach buffer).
bool _tnIsCopy(const void *object);

// ------------------------------------------------------ small services
void _tnGetSinCos(float degrees, float *sine, float *cosine);
int _tnInitFilePath(void);

// ------------------------------------------------------- common header
struct s_tnBuffer;

struct s_tnCommon {
    int32_t type;
    int32_t key;
    char name[256];
    int32_t id;
    s_tnBuffer *buffer;
    int32_t deleted;
    intptr_t userData;
    s_tnList *copyFuncs;
    s_tnList *delFuncs;
};

// A callback record (framework block in the framework's shared arena).
struct s_tnFunc {
    void *fn;
    intptr_t data;
};
struct s_tnClassFunc {
    void *fn;
    int32_t classCode;
    intptr_t data;
};

enum { TN_UPD_NAME = 40, TN_UPD_USERDATA = 41 };

void _tnInitCommonData(void *object, int classCode, const char *name);
void _tnInitUpdCommonData(void *object, int classCode, const char *name, s_tnBuffer *buffer);
void _tnInitBCCommonData(void *copy, void *app, s_tnBuffer *attach);
void _tnCopyCommonData(void *dst, const void *src);
void _tnSetID(void *object, int id);
int _tnGetID(const void *object);
int _tnGetNameLen(const void *object);
uint32_t _tnNameKey(const char *name);
void *_tnFindCommon(const s_tnList *list, const char *name);
void _tnAppendUpd(void *object, int code);
void _tnCommonAppendUpds(void *object);
void _tnCommonApplyUpd(void *copy, void *app, int code);
void _tnPrintInstance(const char *indent, void *object);
void _tnApplyDelete(void *object, s_tnBuffer *buffer);
void *_tnNewBC(void *app, s_tnBuffer *attach);
void _tnApplyUpd(void *copy, void *app, int code);
void _tnCallEntityCallbacks(int kind, void *object);
void _tnCallClassCallbacks(int classCode, int flag, void *object);
// Frees an object's callback lists (class delete members call it).
void _tnFreeCommon(void *object);
// _tnFreeCommon, then the object's memory.
void _tnFreeObject(void *object);
// Undoes a new object that could not join its class list: its record in
// the update buffer goes, then its memory.
void _tnDiscardNew(void *object);
// Takes an object out of its class list. An imaging copy is in no list and
// owns nothing beyond its record, so it is freed here; false when the
// object was not in the list (the delete member has nothing left to do).
bool _tnLeaveList(s_tnList *list, void *object);
// Copies every field after the common header; `size` is the whole record's.
void _tnCopyPastCommon(void *dst, const void *src, size_t size);
// A class line of a configuration file: names the object it made from the
// line's first argument, if any, and hands it back.
union u_ksArgval;
void *_tnScanNamed(void *object, int count, const u_ksArgval *args);

// ------------------------------------------------------------ class table
// Each class fills its row when it lands; the system walks the rows in the
// fixed order and skips what is not there yet.
enum tnApplyKind { TN_APPLY_COMMON = 0, TN_APPLY_NONE = 1, TN_APPLY_OWN = 2 };

// Rows of the two services that have no objects of their own.
enum { TN_SVC_FILEPATH = 1, TN_SVC_SNDVOL = 2 };

struct tnClassDef {
    int code; // a class code, or one of the services above
    const char *stem;
    // Members of the generic calls; null where the class has none.
    void (*prop)(void *object, int token, float value);
    float (*getProp)(void *object, int token);
    void (*copy)(void *dst, void *src);
    void (*print)(const char *indent, void *object);
    void (*del)(void *object);
    void *(*newBC)(void *app, s_tnBuffer *attach);
    int applyKind;
    void (*applyUpd)(void *copy, void *app, int code);
    void (*setXYZHPR)(void *object, const float xyz[3], const float hpr[3]);
    void (*getXYZHPR)(void *object, float xyz[3], float hpr[3]);
    // Class-wide steps of tnInitSys, tnConfigSys and tnFrame.
    int (*init)(void);
    int (*config)(void);
    void (*update)(double time);
    int (*getNum)(void);
    void *(*get)(int index);
    // Scenes: the clean pass. Channels: the imaging of every channel, in
    // the halves of `tnImagePart` (TN_IMG_WHOLE runs both).
    void (*clean)(void);
    void (*image)(int part);
    // Engines: make current, number of voices. Waves: map to an engine and
    // flush to it.
    void (*makeCur)(void *engine);
    int (*numVoices)(void *engine);
    void (*mapTo)(void *wave, void *engine);
    void (*flush)(void *wave);
};

void _tnRegisterClass(const tnClassDef &def);
// The row of a class code, null when the class has not landed.
const tnClassDef *_tnClassOf(int code);
// Every class of the library registers here, once.
void _tnRegisterClasses(void);
// Class codes (and services) in the order of initialisation.
extern const int tnInitOrder[];
extern const int tnInitOrderCount;
// Per-class steps through the table; absent classes are skipped.
int _tnClassInit(int code);
void _tnClassConfig(int code);
void _tnClassUpdate(int code, double time);
int _tnClassNum(int code);
void *_tnClassGet(int code, int index);

// Registered by the library's classes.
void _tnRegisterSys(void);
void _tnRegisterFilePathClass(void);
void _tnRegisterScene(void);
void _tnRegisterSnd(void);

// ---------------------------------------------------------- update buffers
// Deleting a copy in the hand-over empties its slot of the attach buffer, so
// a later record for that id finds nothing; a second tnDelete of an object
// whose delete is queued does nothing.
struct s_tnUpdate {
    int32_t id;
    int32_t code;
};
struct s_tnDelete {
    int32_t id;
    int32_t done;
};

typedef void (*tnFlushFunc)(intptr_t argument);

struct s_tnUpdateList {
    int32_t count;
    int32_t capacity;
    s_tnUpdate *records;
    int32_t flushThreshold;
    intptr_t flushArg;
    tnFlushFunc flushFn;
    int32_t newCount;
    s_tnList *newIds;
    s_tnList *deletes;
};

struct s_tnBuffer {
    s_tnBuffer *source;
    int32_t nextId;
    s_tnList *freeIds;
    s_tnList *index;
    s_tnUpdateList *updates;
};

s_tnBuffer *_tnNewBuf(int capacity);
s_tnBuffer *_tnNewAttachBuf(s_tnBuffer *source);
void _tnBufNewUpdatable(s_tnBuffer *buffer, void *object);
void _tnBufCloneUpdatable(s_tnBuffer *attach, void *copy);
void *_tnBufIndexUpdatable(s_tnBuffer *buffer, void *object);
void _tnBufDelUpdatable(s_tnBuffer *buffer, void *object);
void _tnBufMarkDeleted(void *object, s_tnBuffer *buffer);
void _tnBufApplyDeletes(s_tnBuffer *app);
void _tnBufPropUpds(s_tnBuffer *attach);
void _tnBufReset(s_tnBuffer *attach);
void _tnBufSetFlushFunc(s_tnBuffer *buffer, int threshold, tnFlushFunc fn);
s_tnUpdateList *_tnNewUpdateList(int capacity);
void _tnResetUpdateList(s_tnUpdateList *list);
int _tnAppendUpdate(s_tnUpdateList *list, int id, int code);
int _tnAddNewUpdate(s_tnUpdateList *list, int id);
void _tnSetUpdateFlushFunc(s_tnUpdateList *list, int threshold, tnFlushFunc fn, intptr_t argument);

// ------------------------------------------------------------------ system
struct s_tnSystem {
    s_tnCommon common;
    std::atomic<int32_t> stop;
    int32_t notifyLevel;
    int32_t mpMode;
    int32_t imgCpu;
    int32_t imgPri;
    int32_t syncImg;
    std::atomic<int32_t> imagingIdle;
    plSema *startSema;
    plSema *takenSema;
    double lastFrameTime;
    double lastImageTime;
    double totalFrameTime;
    double totalImageTime;
    int32_t frameCount;
    int32_t imageCount;
    int32_t timing;
    double (*timeFunc)(void);
    // The one lock of the imaging pass, in the semaphore arena.
    plLock *imgLock;
};

int _tnSysState(void);
s_tnBuffer *_tnAppBuffer(void);
s_tnBuffer *_tnAttachBuffer(void);
// 1 in the imaging process. Kept per process: the imaging process's mark
// must not make the application think it is the imaging process.
int _tnProcess(void);
// Multiprocess mode is on (updates are recorded, deletes wait).
int _tnMPMode(void);
// The application process after a successful fork: the imaging process
// owns the server connections.
int _tnImagingForked(void);
void _tnSysProp(s_tnSystem *sys, int token, float value);
float _tnGetSysProp(s_tnSystem *sys, int token);
void _tnPrintSys(const char *indent, s_tnSystem *sys);
void _tnSetGetTime(double (*fn)(void));
double _tnGetTime(void);

// The imaging lock: taken only in multiprocess mode; a process may take it
// again while it holds it, and a holder that died is taken over. Every call
// that changes what the pass reads takes it. The imaging process holds it
// only for the pass's first half, while the application waits in the
// hand-over, so it is never contended in the steady state.
void _tnImgLock(void);
void _tnImgUnlock(void);
// Holds the imaging lock for a scope.
struct tnImgGuard {
    tnImgGuard() { _tnImgLock(); }
    ~tnImgGuard() { _tnImgUnlock(); }
    tnImgGuard(const tnImgGuard &) = delete;
    tnImgGuard &operator=(const tnImgGuard &) = delete;
};

// The halves of an imaging pass over the channels. The first reads what
// the application writes (graph, emitters, ears) into each channel's
// outputs; the second gives the outputs voices and talks only to the
// server, reading nothing the application changes, so the imaging process
// runs it after the hand-over, beside the application's next frame.
// Every update recorded before a frame that hands over is imaged by that
// pass, in order; a frame that finds a pass under way hands nothing over.
enum tnImagePart { TN_IMG_WHOLE, TN_IMG_READ, TN_IMG_VOICES };

// Test hooks: the fork of the imaging process, and a function the imaging
// process calls in each pass: phase 0 while it reads the application's
// objects (holding the imaging lock, the application waiting in the
// hand-over), phase 2 once the application has been let go (lock released,
// voices still to give), and phase 1 after the pass, before it reports
// itself idle.
typedef int (*tnForkFunc)(void);
void _tnSetForkFunc(tnForkFunc fn);
typedef void (*tnImagingHookFunc)(int phase);
void _tnSetImagingHook(tnImagingHookFunc fn);
// In the application after the fork: returns once the imaging process has
// no pass under way (or has gone), so that what the pass's second half
// reads can be freed.
void _tnWaitImagingPass(void);
// The imaging process's pid in the application (-1 when none).
int _tnImagingPid(void);
// Marks this process as the imaging process, or not (tests that play both
// sides of the hand-over in one process).
void _tnSetImagingProcess(int on);

// ------------------------------------------------------- clock, statistics
namespace tnclock {
// Internal to the client, so a program may link the server's clock too.
int _HSClockInit(void);
}

struct s_tnFrameStats {
    // frame, image, clean, updscene, updplyr, updobs, updsnd, updemits
    double start[8];
    double end[8];
    double dur[8];
    // begin chan, do chan, end chan, img emit, img delay, add chan emit
    double chanTime[6];
    int32_t chanCount[6];
};
enum {
    TN_ST_FRAME,
    TN_ST_IMAGE,
    TN_ST_CLEAN,
    TN_ST_UPDSCENE,
    TN_ST_UPDPLYR,
    TN_ST_UPDOBS,
    TN_ST_UPDSND,
    TN_ST_UPDEMITS
};
struct s_tnStats {
    s_tnFrameStats cur, max, sum, avg, sum2, vavg, squares;
    int32_t count, count2, count3;
};

s_tnStats *_tnGetStats(void);
int _tnInitStats(void);
void _tnResetStats(void);
void _tnClearCurFrameStats(void);
void _tnFrameTimeStats(double start, double end);
void _tnImageTimeStats(double start, double end);
void _tnCleanTimeStats(double start, double end);
void _tnUpdSceneTimeStats(double start, double end);
void _tnUpdPlyrTimeStats(double start, double end);
void _tnUpdObsTimeStats(double start, double end);
void _tnUpdSndTimeStats(double start, double end);
void _tnUpdEmitsTimeStats(double start, double end);
void _tnBeginChanTimeStats(double start, double end);
void _tnDoChanTimeStats(double start, double end);
void _tnEndChanTimeStats(double start, double end);
void _tnImgEmitTimeStats(double start, double end);
void _tnImgEmitDelayTimeStats(double start, double end);
void _tnAddChanEmitOutTimeStats(double start, double end);
void _tnPrintStats(FILE *file);

// The steps inside an imaging pass (each channel's begin, image and end,
// each emitter's imaging) are many and short: reading the clock around
// each cost about a quarter of the pass. The pass reads the clock once, at
// its end (its start is a reading the caller already has); its steps are
// counted in ticks of the processor's time-stamp counter and turned into
// seconds with the pass's own duration when it ends, so that they add up
// to no more than the pass. `which` is the channel statistic's index
// (begin chan 0 .. add chan emit 5). Outside a pass a step is counted with
// no time.
void _tnPassBegin(double start);
uint64_t _tnPassTick(void);
void _tnPassStep(int which, uint64_t from, uint64_t to);
// Ends the pass at the clock reading `end`; its steps enter the statistics.
void _tnPassEnd(double end);
enum { TN_PS_BEGIN, TN_PS_DO, TN_PS_END, TN_PS_IMGEMIT, TN_PS_IMGDELAY, TN_PS_ADDOUT };

// A property value truncated toward zero; out of the int range (or not a
// number) it reads as INT_MIN, which no property accepts.
inline int _tnTruncInt(float value)
{
    if (!(value > -2147483648.0f && value < 2147483648.0f))
        return INT_MIN;
    return static_cast<int>(value);
}

// -------------------------------------------------------- messages
// Pointers in messages.
inline unsigned long tnAddr(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

#endif
