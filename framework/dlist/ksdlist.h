// The framework's display lists, paths and helpers: the flat functions and
// tokens callers use. Paths and their segments are plain heap records of
// the calling process; the stroke font keeps one text cursor per process;
// the floating-point handlers and the state printing act on the calling
// process.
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

// ---------------------------------------------------------------- registration

// Hands the kernel what it calls of this layer (the floating-point traps
// the system's flag switches). A program calls it once, before ksInitSys.
void _ksRegisterDlist(void);

// ---------------------------------------------------------------- graphics-state printing

// The modes of the state in effect and its material, texture, texture
// environment and fog, on standard output.
void _ksPrintCurPfState(void);
// One toolkit state object (a geostate with all it refers to) under a
// header with the label.
void _ksPrintPfState(const char *label, void *object);

#endif
