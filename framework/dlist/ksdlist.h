// The framework's display lists, paths and helpers: the flat functions and
// tokens callers use. Paths and their segments are plain heap records of
// the calling process; the stroke font keeps one text cursor per process;
// the floating-point handlers and the state printing act on the calling
// process. The classes are in dlist.h, path.h and font.h; the tree helpers
// in kspfmisc.h. It stands on the kernel, ksbase, the toolkit and GL, not
// on the environment: fog records itself in a display list, so the
// environment sits above, and volumes reach the cull through hooks.
//
// - Each list holds a toolkit reference on every geoset it records and
//   hands it to the toolkit's deferred delete when it lets go. Stages may
//   still play a copy made before a list's deletion: take a list out of its
//   parents and let the buffers turn before deleting it while stages run.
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
// A new record on new segments with the same course, closed; arcs keep
// their placement, so a fillet's tilted arc stays tilted.
ksPath *ksCopyPath(ksPath *path);
// Joins the last segment to the first, so the course never ends.
ksPath *ksClosePath(ksPath *path);
int ksPrintPath(ksPath *path);

// Each appends one segment: 0, or -1 when it cannot (no memory, a closed
// path, or for a line, a fillet before it that could not be solved). Kept
// as the system has it: the path's messages go to standard error with
// "ERROR: ", not through the notify levels.
int ksAddLine(ksPath *path, const float start[3], const float end[3]);
// angles: start angle and sweep in degrees.
int ksAddArc(ksPath *path, const float centre[3], float radius, const float angles[2]);
int ksAddFillet(ksPath *path, float radius);
int ksAddSpeed(ksPath *path, float desired, float rate);
int ksAddDelay(ksPath *path, float seconds);
// Reads a segment file found through the toolkit's search path: 0, -1 when
// it is not found, -2 when it cannot be opened. A value must be a whole
// word that is finite as a float, else its line is refused with a message.
int ksAddFile(ksPath *path, const char *name);

// Moves the follower on by its speed times dt; writes the position and
// heading, pitch, roll; the total distance, 0 on an error. Kept as the
// system has it (files rely on it): a speed segment's rate changes the
// speed once a call, not a second; the whole step counts toward the
// distance even where an open path's end cuts it short; a delay needs the
// toolkit clock.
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
// long as the element exists. The index, or -3 for an unknown type or a
// list that would hold itself at any depth.
int ksAddDListElem(ksDispList *dl, int type, void *data);
int ksGetDListNumElem(ksDispList *dl);
void *ksGetDListElem(ksDispList *dl, int i, int *type);
int ksRemDListElem(ksDispList *dl, int i);
// -3 for an empty slot, an unknown type or one whose payload size differs
// from the slot's. Every buffer rebuilds, so a geoset given arrays of
// another size is shown through this, not ksUpdateDListElem.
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
