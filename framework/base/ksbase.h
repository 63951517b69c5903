// The framework base library: shared-arena memory, notification, lists,
// callback lists and queues, the ADF reader, file access, math, positions,
// matrix stacks, shared-memory token queues and stream sockets. The flat
// functions here are all a caller needs; the class declarations (ksList,
// ksCallbackList, ksFifo, ksPosition) are in their own headers for code
// that derives from them. It stands on prbase (arenas, locks) and
// platform, nothing of the pipeline.
//
// Results: 0 or a negative code: -1 not found or refused, -2 allocation
// failure, -3 bad index, property or null handle, -4 bad state or type
// (also an uninitialised scanner or a repeated ksInitUtil), -5 time-out,
// -6 end of data.
//
// - Every block carries a 16-byte header (ksmemblock.h) with its size, a
//   reference count changed only atomically, and its arena's slot, so a
//   block is the same block in every process that maps the shared arena.
// - Objects (ksNode, kslist.h) are such blocks, made zero-filled in the
//   shared arena (the heap while there is none).
// - A bad line of an ADF warns and is skipped, keeping the value it would
//   have set; only a file that cannot be read, or whose paragraphs do not
//   close, stops the scan.
#ifndef KS_BASE_H
#define KS_BASE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

class ksNode;
class ksList;
class ksFifo;
class ksPosition;

// ------------------------------------------------------------- start-up

// Starts every module of the library once per process; -4 when called again.
int ksInitUtil(void);

// ---------------------------------------------------------------- memory

// Use these two arenas (plArena handles, either may be 0) instead of
// creating any; call before ksInitUtil.
// Slot 0 of the arena table is the heap; these two take their slots at
// once, so every process forked later agrees on them.
int ksArenas(void *sharedArena, void *semaArena);
int ksSharedArenaSize(long size);
long ksGetSharedArenaSize(void);
int _ksInitMem(void);
void *ksMalloc(size_t size, void *arena);
void *ksCalloc(size_t size, void *arena);
// Refuses (warning, null) a block another holder shares; in an arena it
// moves the block, since the arena has no resize.
void *ksRealloc(void *block, size_t size);
void *ksRecalloc(void *block, size_t size);
void ksFree(void *block);
// 0 for anything that is not a framework block: a heap block is known by
// address, an arena block only by its header inside a registered arena.
size_t ksGetMallSize(const void *block);
int ksGetAllocBytes(void);
void *ksGetSharedArena(void);
void *ksGetSemaArena(void);

// Free logical memory in bytes (-1 when it cannot be measured) and the
// largest arena the set-up would ask for: free memory and swap less 5 MB,
// since the mapping is backed only as it is touched.
long long _ksGetVSwap(void);
long long _ksMaxArenaSize(void);
// Maps `path` (a device such as /dev/zero gives an anonymous shared
// mapping) and builds an arena over it; null on failure.
void *_ksMakeArena(const char *path, long size, void *semaArena);
// Replaces the arena maker used by the memory set-up (null restores it).
typedef void *(*ksMakeArenaFunc)(const char *path, long size, void *semaArena);
void _ksMakeArenaHook(ksMakeArenaFunc fn);

// ---------------------------------------------------------- notification

enum {
    KS_NFY_ALWAYS = 0,
    KS_NFY_FATAL = 1,
    KS_NFY_WARN = 2,
    KS_NFY_NOTE = 3,
    KS_NFY_INFO = 4,
    KS_NFY_DEBUG = 5,
    KS_NFY_SYS = 6
};

// Prints "=> <word> <message>" on standard output when `level` is at or
// below the notify level; with errnoFlag exactly 1 the system error text
// follows in parentheses. A fatal message calls the fatal-exit hook.
// Flushed per line: forked processes share standard output.
int ksNotify(int level, int errnoFlag, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int ksNotifyLevel(int level);
int ksGetNotifyLevel(void);
void ksFatalUserExit(void (*fn)(int));
int _ksInitNotify(void);

// ----------------------------------------------------------------- lists

ksList *ksNewList(int capacity);
void ksDelList(ksList *list);
int ksAdd(ksList *list, void *item);
int ksInsert(ksList *list, int position, void *item);
int ksSet(ksList *list, int index, void *item);
void *ksGet(const ksList *list, int index);
int ksRemove(ksList *list, void *item);
int ksGetListIndex(const ksList *list, const void *item);
int ksReset(ksList *list);
int ksGetNum(const ksList *list);
int ksListOrder(ksList *list, int keepOrder);
int ksGetListOrder(const ksList *list);

// Circular doubly linked list of caller-owned elements.
struct ksLListEl {
    void *data;
    ksLListEl *prev;
    ksLListEl *next;
};
struct ksLList {
    int32_t count;
    ksLListEl *first;
    ksLListEl *last;
};
typedef int (*ksLListFuncType)(void *data, void *user);

ksLList *ksNewLList(void *arena);
int ksDelLList(ksLList *list);
int ksAddLListEl(ksLList *list, ksLListEl *element, int atEnd, void *data);
int ksRemLListEl(ksLList *list, ksLListEl *element);
ksLListEl *ksSearchLListEl(ksLList *list, const void *data);
ksLListEl *ksGetNextLListEl(ksLList *list, ksLListEl *element);
ksLListEl *ksGetPrevLListEl(ksLList *list, ksLListEl *element);
void *ksGetLListElData(const ksLListEl *element);
int ksGetNumLListEl(const ksLList *list);
int ksLListFunc(ksLList *list, int direction, ksLListFuncType fn, void *user);
int _ksInitLList(void);

// --------------------------------------------------------- pointer FIFO

ksFifo *ksNewFifo(int size, void *semaArena);
void ksDelFifo(ksFifo *fifo);
int ksAddFifoItem(ksFifo *fifo, void *item);
void *ksGetFifoItem(ksFifo *fifo);
int ksGetFifoSize(const ksFifo *fifo);
int ksGetNumFifoItem(const ksFifo *fifo);

// ------------------------------------------------------------ strings

uint32_t ksHashString(const char *s);
int STREQ(const char *a, const char *b);
int ksHasQuote(const char *s);
int ksNeedsQuotes(const char *s);
int ksHasQuotes(const char *s);
char *ksRemoveQuotes(char *s);
char *ksToUpper(char *s);

// ---------------------------------------------------------- ADF scanner

// Argument type codes of classes and keywords.
enum {
    KS_ARG_DOUBLE = 4,
    KS_ARG_FLOAT = 5,
    KS_ARG_INT = 6,
    KS_ARG_BOOL = 7,
    KS_ARG_UINT = 8,
    KS_ARG_STRING = 9
};
enum { KS_SCAN_MAX_ARGS = 14 };

// One converted argument at the start of an 8-byte slot.
union u_ksArgval {
    int32_t i;
    uint32_t u;
    float f;
    double d;
    char *s;
};
static_assert(sizeof(u_ksArgval) == 8, "argument slots are 8 bytes");

typedef int (*ksScanFunc)(int token, int count, u_ksArgval *args, void *user);
typedef void (*ksBadScanKeyFunc)(const char *classWord, const char *keyword, const char *text, void *user);
struct ksScanClass;

int _ksInitScan(void);
// Trailing arguments: `count` type codes (int).
int ksAddScanClass(const char *classWord, int token, ksScanFunc fn, int count, ...);
int ksAddScanKeyword(const char *classWord, int token, const char *keyword, ksScanFunc fn, int count, ...);
int _ksAddBadScanKeyCb(ksBadScanKeyFunc fn, void *user);
int ksAddScanFile(const char *path);
// 0 when every queued file was read, bad lines included (one typo must not
// stop a program; _ksScanBadLines counts them); > 0 the errno of a file that
// could not be opened, -1 one unreadable or empty, -6 one whose paragraphs
// do not close (after a fatal notice naming the paragraph's first line),
// -4 no scanner. Anything but 0 means the definition was not read whole.
// Integers convert as a 32-bit program's would; one out of range drops its
// line. String arguments are cut to 256 characters with a warning.
int ksDoScan(void *user);
int ksCloseScan(void);
int ksScanExit(void);
ksScanClass *_ksGetScanKeywordClass(const char *classWord, const char *keyword);
int _ksScanKeywordCount(const ksScanClass *cls, const char *keyword);
// Lines of the last ksDoScan whose values were lost: a value that did not
// convert (its file ended there), an integer out of range, a token too long.
int _ksScanBadLines(void);
int ksGetAdfFileVersion(const char *path, void *user);

// ----------------------------------------------------------- file access

// Plain or scrambled data files: a scrambled file starts with the bytes
// 1F CA 37 DB and a 16-byte key, and its body is XORed with the key.
// Reads and writes loop until done; written files get mode 0660.
int __ksof__(const char *path, int flags);
int __kscf__(int fd);
int __kssf__(int fd, int query);
int __ksrf__(int fd, void *buffer, int size);
int __kswf__(int fd, const void *data, int length);

// ---------------------------------------------------- scalar trigonometry

int ksGetSinCos(float degrees, float *sine, float *cosine);
float ksGetTan(float degrees);
double ksGetTanD(double degrees);
float ksGetAtan2(float y, float x);
double ksGetAtan2D(double y, double x);
float ksGetSqrt(float v);
double ksGetSqrtD(double v);
float ksGet2DRng(float dx, float dy);
double ksGet2DRngD(double dx, double dy);
float ksGet3DRng(float dx, float dy, float dz);
double ksGet3DRngD(double dx, double dy, double dz);
int _ksInitMath(void);

// ------------------------------------------ 4x4 vectors and matrices
// Row vectors, row-major sixteen-element matrices, translation in row 3,
// Euler matrix Ry(roll) x Rx(pitch) x Rz(heading), degrees.

extern float _ksEta;

void _ksXformPt3(float dst[3], const float src[3], const float m[16]);
void _ksXformPt3D(double dst[3], const double src[3], const double m[16]);
void _ksXformVec3(float dst[3], const float src[3], const float m[16]);
void _ksXformVec3D(double dst[3], const double src[3], const double m[16]);
float _ksGetDotVec(const float a[3], const float b[3]);
double _ksGetDotVecD(const double a[3], const double b[3]);
void _ksCopyMat(float dst[16], const float src[16]);
void _ksCopyMatD(double dst[16], const double src[16]);
int _ksEqualMat(const float a[16], const float b[16]);
int _ksEqualMatD(const double a[16], const double b[16]);
void _ksMultMat(float dst[16], const float a[16], const float b[16]);
void _ksMultMatD(double dst[16], const double a[16], const double b[16]);
void _ksAddMat(float dst[16], const float a[16], const float b[16]);
void _ksAddMatD(double dst[16], const double a[16], const double b[16]);
void _ksSubMat(float dst[16], const float a[16], const float b[16]);
void _ksSubMatD(double dst[16], const double a[16], const double b[16]);
void _ksPostMultMat(float m[16], const float b[16]);
void _ksPostMultMatD(double m[16], const double b[16]);
void _ksPreMultMat(float m[16], const float a[16]);
void _ksPreMultMatD(double m[16], const double a[16]);
void _ksTransMat(float dst[16], float x, float y, float z, const float m[16]);
void _ksTransMatD(double dst[16], double x, double y, double z, const double m[16]);
void _ksRotMat(float dst[16], float degrees, float x, float y, float z, const float m[16]);
void _ksRotMatD(double dst[16], float degrees, float x, float y, float z, const double m[16]);
void _ksScaleMat(float dst[16], float x, float y, float z, const float m[16]);
void _ksScaleMatD(double dst[16], double x, double y, double z, const double m[16]);
void _ksMakeIdentMat(float m[16]);
void _ksMakeIdentMatD(double m[16]);
void _ksMakeEulerMat(float m[16], float h, float p, float r);
void _ksMakeEulerMatD(double m[16], float h, float p, float r);
void _ksMakeRotMat(float m[16], float degrees, float x, float y, float z);
void _ksMakeRotMatD(double m[16], float degrees, float x, float y, float z);
void _ksMakeTransMat(float m[16], float x, float y, float z);
void _ksMakeTransMatD(double m[16], double x, double y, double z);
void _ksMakeScaleMat(float m[16], float x, float y, float z);
void _ksMakeScaleMatD(double m[16], double x, double y, double z);
void _ksGetMatVec(const float m[16], float xyz[3], float hpr[3]);
void _ksGetMatVecD(const double m[16], double xyz[3], double hpr[3]);

// ---------------------------------------- planar vectors and matrices
// 3x3 transforms of the plane kept in the x, y and w rows and columns of
// sixteen-element storage.

void _ksXformPt2(float dst[2], const float src[2], const float m[16]);
void _ksXformPtD2(double dst[2], const double src[2], const double m[16]);
void _ksXformVec2(float dst[2], const float src[2], const float m[16]);
void _ksXformVecD2(double dst[2], const double src[2], const double m[16]);
void _ksGetMatVec2(const float m[16], float xy[2], float *heading);
void _ksGetMatVecD2(const double m[16], double xy[2], double *heading);
float _ksGetDotVec2(const float a[2], const float b[2]);
double _ksGetDotVecD2(const double a[2], const double b[2]);
void _ksCopyMat2(float dst[16], const float src[16]);
void _ksCopyMatD2(double dst[16], const double src[16]);
int _ksEqualMat2(const float a[16], const float b[16]);
int _ksEqualMatD2(const double a[16], const double b[16]);
void _ksMultMat2(float dst[16], const float a[16], const float b[16]);
void _ksMultMatD2(double dst[16], const double a[16], const double b[16]);
void _ksAddMat2(float dst[16], const float a[16], const float b[16]);
void _ksAddMatD2(double dst[16], const double a[16], const double b[16]);
void _ksSubMat2(float dst[16], const float a[16], const float b[16]);
void _ksSubMatD2(double dst[16], const double a[16], const double b[16]);
void _ksPostMultMat2(float m[16], const float b[16]);
void _ksPostMultMatD2(double m[16], const double b[16]);
void _ksPreMultMat2(float m[16], const float a[16]);
void _ksPreMultMatD2(double m[16], const double a[16]);
void _ksTransMat2(float dst[16], float x, float y, const float m[16]);
void _ksTransMatD2(double dst[16], double x, double y, const double m[16]);
void _ksScaleMat2(float dst[16], float x, float y, const float m[16]);
void _ksScaleMatD2(double dst[16], double x, double y, const double m[16]);
void _ksPreRotMat2(float m[16], float degrees);
void _ksPreRotMatD2(double m[16], double degrees);
void _ksPostRotMat2(float m[16], float degrees);
void _ksPostRotMatD2(double m[16], double degrees);
void _ksPreScaleMat2(float m[16], float x, float y);
void _ksPreScaleMatD2(double m[16], double x, double y);
void _ksPostScaleMat2(float m[16], float x, float y);
void _ksPostScaleMatD2(double m[16], double x, double y);
void _ksPreTransMat2(float m[16], float x, float y);
void _ksPreTransMatD2(double m[16], double x, double y);
void _ksPostTransMat2(float m[16], float x, float y);
void _ksPostTransMatD2(double m[16], double x, double y);
void _ksMakeIdentMat2(float m[16]);
void _ksMakeIdentMatD2(double m[16]);
void _ksMakeRotMat2(float m[16], float degrees);
void _ksMakeRotMatD2(double m[16], float degrees);
void _ksMakeTransMat2(float m[16], float x, float y);
void _ksMakeTransMatD2(double m[16], double x, double y);
void _ksMakeScaleMat2(float m[16], float x, float y);
void _ksMakeScaleMatD2(double m[16], double x, double y);

// --------------------------------------------------------- matrix stacks

struct s_ksMatStack {
    float **mats;   // capacity blocks of sixteen floats
    float *scratch; // the spare block the next new top is built in
    int32_t depth;
    int32_t capacity;
};

int _ksInitMat(void);
s_ksMatStack *ksNewMatStack(void);
int ksDelMatStack(s_ksMatStack *stack);
int ksPushMatStack(s_ksMatStack *stack);
int ksPopMatStack(s_ksMatStack *stack);
int ksLoadMat(s_ksMatStack *stack, const float m[16]);
int ksGetMat(const s_ksMatStack *stack, float m[16]);
int ksMultMat(s_ksMatStack *stack, const float m[16]);
int ksInvMultMat(s_ksMatStack *stack, const float m[16]);
int ksTransMat(s_ksMatStack *stack, float x, float y, float z);
int ksScaleMat(s_ksMatStack *stack, float x, float y, float z);
int ksRotMat(s_ksMatStack *stack, float degrees, char axis);
int ksPassMat(const s_ksMatStack *stack, float out[4], const float v[4]);
int ksInvertMat(s_ksMatStack *stack, float dst[16], const float src[16]);
int ksConvMatVec(s_ksMatStack *stack, int direction, float m[16], float *x, float *y, float *z, float *h,
                 float *p, float *r);
int ksCopyMat(float dst[16], const float src[16]);
int ksIdentMat(float m[16]);
int ksNormMat(float m[16]);
int ksInterpMat(const float a[16], const float b[16], float dst[16], double t0, double t1, double t);

s_ksMatStack *ksNewMatStack2(void);
int ksDelMatStack2(s_ksMatStack *stack);
int ksPushMatStack2(s_ksMatStack *stack);
int ksPopMatStack2(s_ksMatStack *stack);
int ksResetMStack2(s_ksMatStack *stack);
float *ksGetMStackTop2(s_ksMatStack *stack);
int ksLoadMat2(s_ksMatStack *stack, const float m[16]);
int ksGetMat2(const s_ksMatStack *stack, float m[16]);
int ksMultMat2(s_ksMatStack *stack, const float m[16]);
int ksInvMultMat2(s_ksMatStack *stack, const float m[16]);
int ksTransMat2(s_ksMatStack *stack, float x, float y);
int ksPostTransMat2(s_ksMatStack *stack, float x, float y);
int ksScaleMat2(s_ksMatStack *stack, float x, float y);
int ksPostScaleMat2(s_ksMatStack *stack, float x, float y);
int ksRotMat2(s_ksMatStack *stack, float degrees);
int ksPostRotMat2(s_ksMatStack *stack, float degrees);
int ksPassMat2(const s_ksMatStack *stack, float out[3], const float v[4]);
int ksInvertMat2(s_ksMatStack *stack, float dst[16], const float src[16]);
int ksCopyMat2(float dst[16], const float src[16]);
int ksIdentMat2(float m[16]);
int ksNormMat2(float m[16]);
int ksConvMat3x3Vec(s_ksMatStack *stack, int direction, float m[16], float *x, float *y, float *h);

// ------------------------------------------------------------ positions

ksPosition *ksNewPos(void);
int ksDelPos(ksPosition *pos);
int ksCopyPos(ksPosition *dst, const ksPosition *src);
int ksPosVec(ksPosition *pos, float x, float y, float z, float h, float p, float r);
int ksPosVecD(ksPosition *pos, double x, double y, double z, double h, double p, double r);
int ksGetPosVec(const ksPosition *pos, float *x, float *y, float *z, float *h, float *p, float *r);
int ksGetPosVecD(const ksPosition *pos, double *x, double *y, double *z, double *h, double *p, double *r);
int ksPosMat(ksPosition *pos, const float m[16]);
int ksPosMatD(ksPosition *pos, const double m[16]);
int ksGetPosMat(const ksPosition *pos, float m[16]);
int ksGetPosMatD(const ksPosition *pos, double m[16]);
int ksGetPosDtype(const ksPosition *pos);
void ksPosTime(ksPosition *pos, double time);
double ksGetPosTime(const ksPosition *pos);
void ksPrintPos(const ksPosition *pos);
int ksSubPos(ksPosition *dst, const ksPosition *a, const ksPosition *b);
int ksSubPosD(ksPosition *dst, const ksPosition *a, const ksPosition *b);

// ------------------------------------------------ shared-memory queues

// Token types: -17 a double, -16 a float, -15 a 32-bit integer, -14 an
// unsigned 32-bit integer (these four are passed by value), -13 a
// NUL-terminated string, -12 128 bytes, -11 64 bytes, -10 144 bytes, n > 0
// n bytes (these by pointer). A get always takes a destination pointer.
enum {
    KS_SMQ_DOUBLE = -17,
    KS_SMQ_FLOAT = -16,
    KS_SMQ_INT = -15,
    KS_SMQ_UINT = -14,
    KS_SMQ_STRING = -13,
    KS_SMQ_BYTES128 = -12,
    KS_SMQ_BYTES64 = -11,
    KS_SMQ_BYTES144 = -10
};
// Operations and properties.
enum { KS_SMQ_PEEK = 100, KS_SMQ_WAITING = 101, KS_SMQ_FLUSH = 102 };
enum { KS_SMQ_READ_SIZE = 201, KS_SMQ_WRITE_SIZE = 202, KS_SMQ_TIMEOUT = 203 };

struct ksShMemQ;

int _ksInitShMemQ(void);
ksShMemQ *ksNewShMemQ(void);
// The file holds offsets only, so each side maps it where it likes; every
// offset is checked against its size. Waits end with -5 when the process at
// the other end is gone. A companion that cannot be started answers -4,
// the queues staying set up; it dies with its parent.
int ksSetupShMemQ(ksShMemQ *q, const char *program, int argc, ...);
int ksAttachShMemQ(ksShMemQ *q, const char *file);
int ksDelShMemQ(ksShMemQ *q);
int ksSendToken(ksShMemQ *q, int type, ...);
int ksGetToken(ksShMemQ *q, int type, void *dst);
int ksWriteShMemQ(ksShMemQ *q, int tag, const void *data, int length);
int ksReadShMemQ(ksShMemQ *q, int *tag, void *buffer);
int ksShMemQOp(ksShMemQ *q, int op);
int ksTestShMemQ(ksShMemQ *q, int *first, int *second);
int ksShMemQProp(ksShMemQ *q, int prop, float value);
float ksGetShMemQProp(const ksShMemQ *q, int prop);
int ksShMemQName(ksShMemQ *q, const char *name);
const char *ksGetShMemQName(const ksShMemQ *q);
int ksShMemQFileName(ksShMemQ *q, const char *name);
const char *ksGetShMemQFileName(const ksShMemQ *q);
int ksShMemQAddr(ksShMemQ *q, unsigned long addr);
long ksGetShMemQAddr(const ksShMemQ *q);
int ksGetShMemQCPID(const ksShMemQ *q);
int ksGetNumShMemQ(void);
ksShMemQ *ksGetShMemQ(int index);
ksShMemQ *ksFindShMemQ(const char *name);

// -------------------------------------------------------- stream sockets

enum {
    KS_SOCK_PORT = 101,
    KS_SOCK_TRIES = 102,
    KS_SOCK_REUSE = 103,
    KS_SOCK_TIMEOUT = 104,
    KS_SOCK_RESTART = 105
};

// Stream sockets carry no framing: whole buffers, read until full or the
// peer closes. Port 0 lets the system choose; a port outside -1..65535 is
// refused. Descriptors are -1 while none is open (0 is a descriptor).
struct ksSocket;

int _ksInitSocket(void);
ksSocket *ksNewSocket(void);
int ksDelSocket(ksSocket *s);
int ksReserveSocketPort(ksSocket *s);
int ksWaitForSocketConnection(ksSocket *s);
int ksConnectSocket(ksSocket *s);
int ksTestSocket(ksSocket *s);
int ksWriteSocket(ksSocket *s, const void *data, int length);
int ksReadSocket(ksSocket *s, void *buffer, int length);
int ksSocketName(ksSocket *s, const char *name);
const char *ksGetSocketName(const ksSocket *s);
int ksSocketHost(ksSocket *s, const char *host);
const char *ksGetSocketHost(const ksSocket *s);
int ksSocketProp(ksSocket *s, int prop, float value);
float ksGetSocketProp(const ksSocket *s, int prop);
int ksGetNumSocket(void);
ksSocket *ksGetSocket(int index);
ksSocket *ksFindSocket(const char *name);

#endif
