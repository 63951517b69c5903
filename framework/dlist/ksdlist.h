// The framework's display lists, paths and helpers: the flat functions and
// tokens callers use. Paths and their segments are plain heap records of
// the calling process; the stroke font keeps one text cursor per process;
// the floating-point handlers and the state printing act on the calling
// process.
//
// - Headers: ksdlist.h is the public face (the flat functions of paths, the
//   stroke font, the floating-point handlers and the state printing,
//   ksFPEDesc and the exception kinds). Internal: path.h (ksPath, ksPathSeg,
//   segment types KS_PATH_LINE 1 ... KS_PATH_DELAY 5, _ksAddArcPlaced,
//   _ksFreePath), font.h (ksGlyph, _ksFontGlyph for the tests and the
//   benchmark). Sources: path.cpp, pathfile.cpp (segment files), font.cpp,
//   fpestate.cpp (floating-point handlers and state printing), and the tree
//   helpers' pfmisc.cpp, geomconv.cpp, optim.cpp (header kspfmisc.h, below).
//   It links the kernel, ksbase, the toolkit and GL, not ksenv: fog records
//   itself in a display list, so the environment sits above the display
//   lists, and the colour-table conversion of a tree (_ksUseCTab) lives with
//   the colour tables, walking the geosets through _ksForEachGSet. The
//   display lists join the same folder and target.
// - Display lists (ksDispList, class id 1025): public tokens and flat
//   functions in ksdlist.h (ksDListElemType 100-153, 154 a removed slot,
//   KSDL_ENABLED 2000, draw modes KSDL_PREDRAW 8, KSDL_POSTDRAW 9,
//   KSDL_ONREQUEST 10); the class, s_ksDListChan and s_ksDListBuf in dlist.h
//   for the layers that build on lists (fog, environments, clouds, effects:
//   drawDList, setSortMode, setSortCentre, getDChan). Sources: dlist.cpp
//   (elements, channels, nesting, copies, printing, the "displist" paragraph,
//   flat functions), dlistbuf.cpp (buffer copies, the two system passes,
//   cull, depth sort, player). The kernel reaches the class through its layer
//   slot KS_LAYER_DLIST, filled by _ksRegisterDLists() (from
//   _ksRegisterDlist, which ksInitSys calls). The "displist" paragraph has no
//   keyword to look the class up by, so it is registered once per process.
// - Lists and their records, copies, blocks and lists live in the shared
//   arena; the class-wide instance and enabled lists are made on first use,
//   so a list made before initClass (a fog made early) still works. Element
//   types, play orders and payload places are pointer-sized list words;
//   payloadAt holds offsets into the application block plus one (0: no
//   payload), so the block may move when it grows. The block stays compact: a
//   removed payload is cut out and the later offsets move down.
// - Buffer indexes come from ksGetMPBufInfo (items 2 to 6) read at the start
//   of each pass or callback; a test or benchmark hands in a service of its
//   own with _ksDListBufInfoHook. Before the system is configured (or with no
//   multiprocess buffers) there are 4 copies and every index is 0.
// - A channel record waits in newChans until configure() (the system's
//   configuration, addChan once the system is configured, or the first pass
//   of a list made later); remChan of a waiting record frees it at once. A
//   removed configured record is freed once every buffer has been released:
//   filled again by an update (which renews its snapshot of the channels,
//   chanBuf), or seen idle (ksGetMPBufInfo(KS_MPBUF_IDLE), the buffers no
//   stage holds; an idle buffer's snapshot is renewed at once, since no stage
//   reads it before the application fills it again: the rule stage 0 relies
//   on when it gives the application a free buffer to rewrite). The check
//   comes before the update's own mark, so the earliest is the second update
//   after the removal; with no idle buffers (a service that cannot tell) the
//   fourth update with three buffers. The application fills only the buffers
//   it needs (the first free one), so waiting for updates alone kept records
//   for minutes. A disabled list, which has no updates, releases its records
//   on idle buffers in the pre-sync pass.
// - Depth sort: each copy keeps a play order (order, element indexes) that
//   the cull permutes; types and data stay in the application's slot order,
//   so updateElem after a sort reaches its own slot. A rebuild resets the
//   order; otherwise it carries over to the next sort, which suits orders
//   that change little. The cull process's range array grows in whole steps
//   of its first 200 bytes (200, 400 for 60 elements, 600 for 150). The sort
//   runs when sortMode has bit 2 set.
// - updateElem also writes the element's storage into the application block,
//   so a later rebuild (after another element is added) shows what the caller
//   sent last, not what the element was added with. replaceElem refuses (-3)
//   a type of another payload size and marks every buffer for a rebuild, so
//   shared geosets, nested lists and types follow the replacement. A list
//   cannot hold itself at any depth ("ksAddDListElem: a display list cannot
//   hold itself", -3).
// - Ownership: every list makes its own geoset application records (a copy
//   too) and holds a toolkit reference on the geoset for each; removing the
//   element, reset and the destructor release the reference and hand the
//   geoset to pfDelete (deleted only when nothing holds it). reset and the
//   destructor clear the nested mark of the lists they held; a list nested
//   twice in one parent stays nested until both elements go. The destructor
//   frees every channel record (configured, waiting, removed), and a deleted
//   list first leaves every list that holds it (its slots become removed
//   slots). Stages may still play a buffer copy made before the deletion:
//   take a list out of its parents and let the buffers turn before deleting
//   it while the stages run.
// - KSDL_CLIPPLANEOFF disables each plane its mask selects, 0 to 5.
// - A KSDL_FOG element's data is a ksFog; its toolkit fog is found with
//   ksGetPfFog(ksFog*), which the environment layer defines. Without that
//   layer a weak stand-in gives NULL and the element plays only the fog
//   enable.
// - Volumes live above this layer: the cull reads the volume's type through
//   ksGetProp(vol, 2000) and its box, sphere or cylinder through
//   ksDListVolHooks, which ksInitSys fills; without them a volume never
//   culls.
// - Kept as the system has it: KSDL_PERSP plays gluPerspective(a, b / a,
//   near, far); the KSDL_AFUNCTION reference is an integer (only 0 or 1 make
//   sense); the infinite projection's constants (near 30, far about 500,000)
//   whatever the channel; payload elements re-read the caller's storage at
//   every updateElem, which must stay valid while the element exists; a
//   buffer copy whose geoset got arrays of another size keeps its last
//   geometry (callers that give a geoset new arrays use replaceElem); nesting
//   removes a list's own draw callbacks and un-nesting does not put them
//   back; disabling writes enabled 0 into every copy at once.
// - printBody prints a removed slot as "(removed)"; addresses as 0x%lx.
// - Tests: tests/dlisttest.h (a three-buffer service whose stage indexes the
//   test sets, channels that record their callbacks); structural cases
//   without GL, GL state read back in a child with its own window, and
//   test_dlistdraw.cpp, which runs a fresh program per process mode (one,
//   cull and draw apart, all three apart, cull overlapping draw) with seven
//   64x64 channels and checks their centres, including a colour stepped one
//   value a frame that must come out whole and in order.
// - bench/dlist_bench.cpp: the application passes of 500 lists x 20 elements
//   on 2 channels x 3 buffers beside memcpy of the payloads into the six
//   copies; the cull's sort of 500 nested lists whose centres move a little
//   each frame beside std::stable_sort; a 1,000-element list (translate,
//   colour, shared quad) beside the same GL calls. The passes are bound by
//   pointer chasing through the per-record lists (each copy's pending list is
//   a separate block), not by the copying.
#ifndef KS_DLIST_H
#define KS_DLIST_H

#include <cstdint>

// ---------------------------------------------------------------- paths

// A follower record (its own progress along a chain of segments) and one
// segment of a chain. Records come from the heap (malloc): a caller that
// drops one frees it with free(), which leaves its segments alone, since
// other records may share them.
struct ksPath;
struct ksPathSeg;

ksPath *ksNewPath(void);
// A new record on the same segments, with progress of its own.
ksPath *ksSharePath(ksPath *path);
// A new record on new segments with the same course.
ksPath *ksCopyPath(ksPath *path);
// Joins the last segment to the first, so the course never ends.
ksPath *ksClosePath(ksPath *path);
int ksPrintPath(ksPath *path);

// Each appends one segment: 0, or -1 when it cannot (no memory, a closed
// path, or for a line, a fillet before it that could not be solved).
int ksAddLine(ksPath *path, const float start[3], const float end[3]);
// angles: start angle and sweep in degrees.
int ksAddArc(ksPath *path, const float centre[3], float radius, const float angles[2]);
int ksAddFillet(ksPath *path, float radius);
int ksAddSpeed(ksPath *path, float desired, float rate);
int ksAddDelay(ksPath *path, float seconds);
// Reads a segment file found through the toolkit's search path: 0, -1 when
// it is not found, -2 when it cannot be opened.
int ksAddFile(ksPath *path, const char *name);

// Moves the follower on by its speed times dt; writes the position and
// heading, pitch, roll; the total distance, 0 on an error.
float ksFollowPath(ksPath *path, float dt, float pos[3], float hpr[3]);
float ksGetPathDistance(ksPath *path);
float ksGetPathSpeed(ksPath *path);

// ---------------------------------------------------------------- stroke font

int ksFontPos(float x, float y, float z);
int ksGetFontPos(float &x, float &y, float &z);
int ksFontSize(float width, float height);
int ksGetFontSize(float &width, float &height);
float ksGetFontHeight(void);
float ksGetFontLength(const char *text);
// Draws at the cursor with its scales and moves the cursor past the text.
int ksDrawFont(const char *text);
// Draws in the current GL frame, one font unit per unit.
int _ksDrawFont(const char *text);

// ---------------------------------------------------------------- floating-point exceptions

// Exception kinds.
enum {
    KS_FPE_UNDERFLOW = 1,
    KS_FPE_OVERFLOW = 2,
    KS_FPE_DIVZERO = 3,
    KS_FPE_INVALID = 4
};

// An exception description is five words: the kind; a flag that names an
// invalid operation only as such; the reason of an invalid operation (1
// infinity minus infinity, 2 zero times infinity, 3 zero over zero, 4
// infinity over infinity); the operand size (0 single, 1 double); the sign
// of the result (1 negative). The result slot is 8 bytes: a float followed
// by a zero word, or a double.
typedef int ksFPEDesc[5];

// Traps every kind / every kind but underflow, which then goes by unseen.
void _ksEnableAllFPEs(void);
void _ksEnableFPEs(void);
void _ksDisableFPEs(void);
// Names the exception at the notify level and writes its replacement.
// Safe inside signal delivery: the message is one write of a fixed line.
void _ksHandleFPE(const ksFPEDesc desc, void *result);
// For an exception that keeps trapping: says so and turns trapping off.
void _ksHandleFPELoop(const ksFPEDesc desc, void *result);

// ---------------------------------------------------------------- display lists

class ksDispList;
class ksChannel;
class ksVolume;

// Element types and their payloads (32-bit floats unless marked int;
// matrices are 16 floats, row vectors, translation in the last row).
enum ksDListElemType {
    KSDL_TRANSLATE = 100,        // x, y, z
    KSDL_TX = 101,               // one offset
    KSDL_TY = 102,
    KSDL_TZ = 103,
    KSDL_SCALE = 104,            // x, y, z factors
    KSDL_SX = 105,               // one factor
    KSDL_SY = 106,
    KSDL_SZ = 107,
    KSDL_ROTATE = 108,           // degrees about x, y, z
    KSDL_RX = 109,               // one angle in degrees
    KSDL_RY = 110,
    KSDL_RZ = 111,
    KSDL_BILLBOARD = 112,        // int rotation option 0 to 3
    KSDL_PUSHMAT = 113,
    KSDL_POPMAT = 114,
    KSDL_PUSHIDENT = 115,
    KSDL_LOADMAT = 116,          // matrix
    KSDL_LOADINFPROJMAT = 117,
    KSDL_UNLOADINFPROJMAT = 118,
    KSDL_MULTMAT = 119,          // matrix
    KSDL_MMODEVIEW = 120,
    KSDL_MMODETEX = 121,
    KSDL_MMODEPROJ = 122,
    KSDL_ORTHO = 123,            // left, right, bottom, top, near, far
    KSDL_ORTHO2 = 124,           // left, right, bottom, top
    KSDL_PERSP = 125,            // a, b, near, far: field of view a, aspect b / a
    KSDL_GEOSET = 126,           // a pfGeoSet, copied into every buffer
    KSDL_GEOSETREF = 127,        // a pfGeoSet shared by every buffer
    KSDL_PUSHSTATE = 128,
    KSDL_POPSTATE = 129,
    KSDL_BASICSTATE = 130,
    KSDL_GEOSTATE = 131,         // a pfGeoState, copied into every buffer
    KSDL_PUSHFOG = 132,
    KSDL_FOG = 133,              // a ksFog; its toolkit fog is copied into every buffer
    KSDL_POPFOG = 134,
    KSDL_COLOR = 135,            // red, green, blue, alpha
    KSDL_CLEAR = 136,
    KSDL_BACKFACETRUE = 137,
    KSDL_BACKFACEFALSE = 138,
    KSDL_ZBUFFERTRUE = 139,
    KSDL_ZBUFFERFALSE = 140,
    KSDL_ZFUNCTION = 141,        // int depth comparison token
    KSDL_ZWRITEMASK = 142,       // int depth write flag
    KSDL_AFUNCTION = 143,        // int alpha comparison token, int reference
    KSDL_BLENDFUNCTION = 144,    // int source factor, int destination factor
    KSDL_DLIST = 145,            // a nested ksDispList
    KSDL_CLIPPLANE0 = 146,       // plane a, b, c, d
    KSDL_CLIPPLANE1 = 147,
    KSDL_CLIPPLANE2 = 148,
    KSDL_CLIPPLANE3 = 149,
    KSDL_CLIPPLANE4 = 150,
    KSDL_CLIPPLANE5 = 151,
    KSDL_CLIPPLANEON = 152,      // int mask, bit i plane i
    KSDL_CLIPPLANEOFF = 153,     // int mask, bit i plane i
    KSDL_REMOVED = 154           // a removed slot
};

// Property 2000: enabled (1) or not; disabling reaches nested lists.
enum { KSDL_ENABLED = 2000 };
// Draw modes of a channel: 8 before the channel's scene, 9 after it, 10
// only nested in another list or through ksDispList::drawDList.
enum { KSDL_PREDRAW = 8, KSDL_POSTDRAW = 9, KSDL_ONREQUEST = 10 };

ksDispList *ksNewDList(void);
ksDispList *ksNewDListCopy(const ksDispList *src);
ksDispList *ksFindDList(const char *name);
int ksGetNumDList(void);
ksDispList *ksGetDList(int i);
// A payload element copies its payload from data now, and again from the
// same storage at every ksUpdateDListElem: the storage must stay valid as
// long as the element exists. The index, or -3 for an unknown type.
int ksAddDListElem(ksDispList *dl, int type, void *data);
int ksGetDListNumElem(ksDispList *dl);
void *ksGetDListElem(ksDispList *dl, int i, int *type);
int ksRemDListElem(ksDispList *dl, int i);
// -3 for an empty slot, an unknown type or one whose payload size differs
// from the slot's.
int ksReplaceDListElem(ksDispList *dl, int i, int type, void *data);
// Hands element i to every buffer copy, re-reading the storage (payload
// elements) or object (geosets, geostates, fogs) it was added from.
int ksUpdateDListElem(ksDispList *dl, int i);
int ksResetDList(ksDispList *dl);
int ksAddDListChan(ksDispList *dl, ksChannel *chan, int mode);
int ksRemDListChan(ksDispList *dl, ksChannel *chan);
int ksGetDListNumChan(ksDispList *dl);
ksChannel *ksGetDListChan(ksDispList *dl, int i);
void ksDListVol(ksDispList *dl, ksVolume *vol);
ksVolume *ksGetDListVol(ksDispList *dl);

// Hands the kernel the display-list class (start-up, configuration, lookup
// by name). Part of _ksRegisterDlist.
void _ksRegisterDLists(void);

// ---------------------------------------------------------------- registration

// Hands the kernel what it calls of this layer (the floating-point traps
// the system's flag switches). ksInitSys calls it; a test of this layer
// calls it before the kernel's start-up.
void _ksRegisterDlist(void);

// ---------------------------------------------------------------- graphics-state printing

// The modes of the state in effect and its material, texture, texture
// environment and fog, on standard output.
void _ksPrintCurPfState(void);
// One toolkit state object (a geostate with all it refers to) under a
// header with the label.
void _ksPrintPfState(const char *label, void *object);

#endif
