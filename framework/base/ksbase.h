// The framework base library: shared-arena memory, notification, lists,
// callback lists and queues, the ADF reader, file access, math, positions,
// matrix stacks, shared-memory token queues and stream sockets. The flat
// functions here are all a caller needs; the class declarations (ksList,
// ksCallbackList, ksFifo, ksPosition) are in their own headers for code
// that derives from them.
//
// Results: 0 or a negative code: -1 not found or refused, -2 allocation
// failure, -3 bad index, property or null handle, -4 bad state or type
// (also an uninitialised scanner or a repeated ksInitUtil), -5 time-out,
// -6 end of data.
//
// - Headers: ksbase.h is the public face (every flat function, the
//   argument-type, notify-level, queue and socket tokens, u_ksArgval,
//   s_ksMatStack, ksLList/ksLListEl). Classes for code that derives: kslist.h
//   (ksNode, ksList), CAllocList.h, CStrList.h, CCallbackList.h, ksfifo.h,
//   kspos.h. Internal: ksmemblock.h (the block header, for holders that share
//   a block and for tests), ksparse.h (the tokenizer under the scanner),
//   ksmathconst.h. It links prbase (arenas, the toolkit's block recogniser)
//   and platform, nothing of the pipeline.
// - ksNode: C++ puts the operation table first, so the class id is at offset
//   8, not the first word. Code that needs an object's id holds it as ksNode*
//   and calls getClassId(). ksNode objects are framework blocks: new is
//   ksCalloc in the shared arena (the heap while there is none), delete is
//   ksFree; owners may construct in place in a block they made.
// - Block header, 16 bytes in front of the data (data 16-byte aligned):
//
// | offset | field | |---|---| | 0 | uint32_t total: requested size + 16 | |
// 4 | std::atomic<int32_t> reference count (1 when made) | | 8 | uint32_t
// arena slot (0 = heap) | | 12 | uint32_t magic 40579 (0x9E83); 0 once
// released |
//
// Counts and the byte total (std::atomic<int32_t> in the shared arena) change
// by atomic operations only. A holder that shares a block raises
// _ksBlockHeader(p)->refCount. ksRealloc refuses (warning, NULL) a block with
// more than one holder; in an arena it moves the block (new block, copy,
// free: plArena has no resize).
//
// - Arena table: slot 0 is the heap, then at most 15 arenas. It lives in the
//   process until a shared arena is known, then moves into the shared arena;
//   ksArenas and the memory set-up give the shared arena and the semaphore
//   arena their slots at once, so every process forked later agrees on them.
// - Telling blocks apart: a framework heap block is known by address (a
//   registry per process); an arena block only inside a registered arena,
//   when its header has the magic and names the slot of the arena it lies in.
//   A live toolkit block has its magic "pMem" in the word where the framework
//   keeps the slot, so it never passes; the toolkit's pfGetMemory never takes
//   a framework block (its candidate header 32 bytes before the data has the
//   framework's slot word where the toolkit's magic would be). ksGetMallSize
//   asks pfGetMemory to give the toolkit-block warning and answers 0 for any
//   other non-block (heap block sizes are not guessed).
// - When no arenas are handed in, the set-up makes the semaphore arena file
//   "ks_semap.XXXXXX" in $TMPDIR or /tmp (plSemaArenaCreate, name removed at
//   once) and the shared arena as an anonymous shared mapping (what a shared
//   mapping of /dev/zero is) with plArena inside. The default size is the
//   free memory plus free swap (sysinfo) less 5 MB: mappings are backed
//   lazily, so swap alone would say nothing. _ksMakeArenaHook replaces the
//   arena maker (tests).
// - Notification goes to standard output and is flushed per line (forked
//   processes share it). Tests capture file descriptor 1 (tests/kstest.h);
//   there is no capture hook.
// - Lists: items are pointer-sized; a capacity below 1 counts as 1; set past
//   the count fills the gap with NULL; negative indices are refused (-3 or
//   NULL); ksAllocList::remove(item) frees only an item it holds;
//   ksRemLListEl only unlinks a member of the list it is given. Linked-list
//   elements are {data pointer, previous, next}. A list keeps its first item
//   in its own record, in the word that otherwise points at its slot array
//   (oneInline tells which), and makes the array, at its capacity (at least
//   2), with its second item, however the items come (add, set, insert,
//   assignment); the array stays once made. Most of an object's lists stay
//   empty or hold one item (its scene, a callback record, a node's owner).
//   Code deriving from ksList reaches the items through slots(), only below
//   count. As when an array grows, a list changing from its word to its array
//   must not be read by another process at that moment. The capacity is 28
//   bits (up to 2^27); the word's last two bits are a derived list's (a
//   callback list's pass and pending removals).
// - Callback lists: callAll calls fn(object, data), the three other passes
//   fn(a, b, data) (add/remove are overloaded on the two function types). A
//   record removed during a pass is not called later in that pass; the sweep
//   after a pass walks the whole list from the top.
// - ksFifo keeps an explicit item count (a ring of n slots holds n items);
//   with a semaphore arena its lock is a plLock from it and add, get and
//   print hold it.
// - ADF tokenizer: the push-back stack is static (no set-up needed); the
//   first character of a token decides its quoting by itself, so "(x)" stays
//   one token and a string left open at a line's end does not spill into the
//   next line; _ksParseReadLine(buffer, size) is bounded (-1 when cut, after
//   reading on to the ";").
// - ADF scanner: a conversion error or a token over 384 characters ends its
//   file after its message; the later files are still read. A file that
//   cannot be opened stops the scan with its error. An unknown keyword is
//   skipped up to ";" or "}" (which ends the paragraph), with the bad-keyword
//   callback too (its text then stops at the "}"). String arguments are cut
//   to 256 characters with a warning. The bad-keyword callback gets the class
//   word.
// - A file whose paragraphs do not close is not a definition: it ends inside
//   a paragraph (its head, its body, or a quoted word left open, as a file
//   cut off), a "{" stands inside a paragraph's body (the "}" before it is
//   missing; no keyword line can hold a bare brace), or a "{" or "}" stands
//   where a class word belongs. The scan stops there with -6 and a fatal
//   notice (shown at every level) naming the file and the line where the
//   broken paragraph began: ksDoScan: "<file>" ends inside the paragraph
//   "<class>" begun on line N, ... ends inside a quoted word, in the
//   paragraph ..., ksDoScan: unbalanced "{" on line M of "<file>": the
//   paragraph "<class>" begun on line N is not closed, ksDoScan: unbalanced
//   "}" on line M of "<file>": it closes no paragraph. The paragraphs before
//   it have been handled. Skipping an unknown class's paragraph counts its
//   braces the same way.
// - What ksDoScan answers, and what a caller does with it:
//
// | answer | meaning | |---|---| | 0 | every queued file was read. Bad lines
// (unknown classes or keywords, conversion errors, out-of-range integers,
// missing ";" or arguments) had their warnings and were skipped or ended
// their file; what they would have set keeps its value. Not an error: one
// typo must not stop the program. | | > 0 | the errno of a queued file that
// could not be opened; the scan stopped there and later files were not read.
// | | -1 | a queued file could be opened but not read, or was empty; the scan
// stopped there. | | -6 | a queued file's paragraphs do not close (cut off, a
// brace missing or too many); the scan stopped there after its fatal notice.
// | | other < 0 | the size query of a queued file failed (its code); the scan
// stopped there. | | -4 | the scanner was not initialised. |
//
// Anything but 0 means the definition was not read whole; the kernel treats
// that as fatal for the main ADF. _ksScanBadLines() counts the lines of the
// last scan whose values were lost (a value that did not convert, an integer
// out of range, a token too long); the kernel's definition treats any as a
// fault of the main ADF, so a typo there ends the program with its file and
// line, while other callers of the scanner read on.
//
// - ADF integers are converted as a 32-bit program would: signed arguments
//   must lie in -2147483648..2147483647, unsigned ones in 0..4294967295 (a
//   minus sign, as C allows, gives the 32-bit complement: "-1" is
//   4294967295). A keyword line with an argument out of range warns "keyword
//   <class>.<keyword>: '<text>' is out of range on line <n>, line ignored",
//   calls no handler (the setting keeps its previous value) and the scan goes
//   on with the next line; a class argument out of range is a conversion
//   error of its paragraph.
// - File access: the marker is compared byte by byte; reads and writes loop
//   until done; written files get mode 0660. Any eight keys serve the writer.
// - Math: framework matrices are float[16]/double[16]. Axis rotations about a
//   zero axis give the identity. The float planar product gives the seven z
//   elements the identity's values. ksNormMat/ksNormMat2 leave a row of
//   length 0 alone; ksInterpMat with t0 = t1 gives a (normalised), whatever
//   t; ksRotMat with an axis other than 'x', 'y', 'z' warns "ksRotMat :
//   unknown axis 'c'", returns -3 and leaves the top. A matrix block that
//   cannot be made undoes the stack's creation (NULL) or growth (-4, the
//   stack as it was).
// - Positions: setting the place alone in double precision (set(x, y, z) with
//   doubles) keeps the orientation the position held, read as doubles in
//   whatever form it was stored (a matrix is decomposed), and stores the
//   double vector; a position whose form word is not 0 to 3 gets angles 0.
// - Token queues. The queue file (mode 0600, made with O_EXCL) starts with a
//   64-byte header: magic, file size, arena offset (64), offset of the
//   published record (0 once withdrawn), creator pid, attacher pid. A plArena
//   covers the rest and holds the published record {file name[512], arena
//   offset, offsets of the queue 1 and queue 2 controls} and per queue
//   {number, size, base and end offsets, atomic write and read offsets,
//   plLock}. Everything is an offset from the file's start, so each side maps
//   the file wherever it likes; attach checks every offset against the file's
//   size, and each operation checks the positions. Token types -17 double,
//   -16 float, -15 int32, -14 uint32 go by value (the variable arguments
//   promote floats), the others by pointer. A token larger than the queue is
//   refused (-3). Waits use plBackoff, check the time-out and, at
//   plPeerCheckDue steps, that the process at the other end (attacher,
//   started child or creator) still exists; a dead peer ends the wait with
//   -5. The started companion asks for PR_SET_PDEATHSIG; ksDelShMemQ kills
//   and reaps it. A companion that cannot be started (exec fails) is reported
//   through a close-on-exec pipe: the child exits 127, the parent reaps it,
//   warns "ksSetupShMemQ: fork \"%s\" failed" with the errno text and returns
//   -4, the queues staying set up (as after a failed fork). A string get
//   looks for the string's end only in what was sent.
// - Stream sockets carry no framing: whole buffers, read until full or the
//   peer closes. Port 0 lets the system choose and the record names the
//   chosen port (tests use it, on 127.0.0.1); writes use MSG_NOSIGNAL; a
//   record's descriptors are -1 while none is open (0 is a descriptor like
//   any other: a program may close standard input), so a serving record tests
//   and reads nothing until it has accepted a connection.
// - Ports are 16 bits: the port property refuses a value outside -1..65535
//   (warning, -1, the port unchanged), and reserving or connecting never uses
//   a port outside 0..65535 (a port from the process's counter past 65535
//   ends the search; connecting with the port still -1 is refused). An
//   unknown host is reported with the resolver's own text (gai_strerror), or
//   errno's when the resolver reports a system error.
// - Fuzzing: fuzz/adf_fuzz.cpp (tokenizer and scanner, input handed over as a
//   memfd file) and fuzz/ksfile_fuzz.cpp (readers, scrambled round trip),
//   bodies in the matching headers, corpora in fuzz/corpus/adf|ksfile,
//   replayed by tests/test_fuzzcorpus.cpp.
// - adfscan [-v level] file.adf ... (framework/base/tools) registers a few of
//   the framework's own classes and keywords, with the argument types the
//   framework gives them (system, application, window, channel, observer;
//   between them every argument type), and prints each handler call and the
//   scanner's messages; other classes and keywords are reported unknown and
//   skipped. It ends with 0 only when every file was read whole and no value
//   was lost. Its samples must follow the framework's registrations: a type
//   that differs makes a correct ADF look broken (it once read "phase" as
//   unsigned and stopped on "lock"). The base tests run it over every ADF in
//   demos/data and demos/dis and every fuzz seed (seed-*.adf); the corpora's
//   other inputs are broken on purpose.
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
int ksArenas(void *sharedArena, void *semaArena);
int ksSharedArenaSize(long size);
long ksGetSharedArenaSize(void);
int _ksInitMem(void);
void *ksMalloc(size_t size, void *arena);
void *ksCalloc(size_t size, void *arena);
void *ksRealloc(void *block, size_t size);
void *ksRecalloc(void *block, size_t size);
void ksFree(void *block);
size_t ksGetMallSize(const void *block);
int ksGetAllocBytes(void);
void *ksGetSharedArena(void);
void *ksGetSemaArena(void);

// Free logical memory in bytes (-1 when it cannot be measured) and the
// largest arena the set-up would ask for.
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
