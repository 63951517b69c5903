// Geometry sets: one primitive type, primitive lengths and four attribute
// lists (colours, normals, texture coordinates, coordinates) with bindings
// and optional 16-bit index lists. A set draws at once through one routine
// of the draw-routine family, or is recorded into the display list the
// calling process has open.
#ifndef PF_PRGEOSET_H
#define PF_PRGEOSET_H

#include "prmath.h"

#include <cstdint>

class pfGeoSet;
class pfGeoState;
class pfHighlight;
class pfHit;
class pfType;
struct _pfSegSet;

// Primitive types. 9-13 are the wireframe forms of 3, 4, 5, 7 and 8: the
// slot computation stores them while a set's wireframe draw mode is on.
enum {
    PFGS_POINTS = 0,
    PFGS_LINES = 1,
    PFGS_LINESTRIPS = 2,
    PFGS_TRIS = 3,
    PFGS_QUADS = 4,
    PFGS_TRISTRIPS = 5,
    PFGS_FLAT_LINESTRIPS = 6,
    PFGS_FLAT_TRISTRIPS = 7,
    PFGS_POLYS = 8,
    PFGS_WF_TRIS = 9,
    PFGS_WF_QUADS = 10,
    PFGS_WF_TRISTRIPS = 11,
    PFGS_FLAT_WF_TRISTRIPS = 12,
    PFGS_WF_POLYS = 13
};

// Attributes and their bindings. Texture coordinates are off or per
// vertex; coordinates are always per vertex.
enum { PFGS_COLOR4 = 0, PFGS_NORMAL3 = 1, PFGS_TEXCOORD2 = 2, PFGS_COORD3 = 3 };
enum { PFGS_OFF = 0, PFGS_OVERALL = 1, PFGS_PER_PRIM = 2, PFGS_PER_VERTEX = 3 };

// Draw modes.
enum { PFGS_DRAW_FLAT = 2, PFGS_DRAW_WIREFRAME = 3, PFGS_DRAW_COMPILED = 4 };

// Queries; each answer is one 32-bit int.
enum { PFGS_QUERY_NUM_TRIS = 1, PFGS_QUERY_NUM_VERTS = 2 };

// Bound modes.
enum { PFGS_BOUND_STATIC = 1, PFGS_BOUND_DYNAMIC = 2 };

// Pass filter: a set draws only while every set bit's condition holds.
enum {
    PFGS_PASS_TEXTURED = 0x1,
    PFGS_PASS_UNTEXTURED = 0x2,
    PFGS_PASS_EMISSIVE = 0x4,
    PFGS_PASS_NONEMISSIVE = 0x8,
    PFGS_PASS_DECAL2 = 0x10,
    PFGS_PASS_NOT_DECAL2 = 0x20
};

// Intersection-mask set modes and bit operations (any other operation ANDs).
enum { PFTRAV_SET_MASK = 0x10, PFTRAV_IS_CACHE = 0x80, PFTRAV_FREE_CACHE = 0x100 };
enum { PF_MASK_SET = 1, PF_MASK_OR = 2 };

pfGeoSet *pfNewGSet(void *arena);
pfType *pfGetGSetClassType(void);

void pfGSetNumPrims(pfGeoSet *gset, int n);
int pfGetGSetNumPrims(const pfGeoSet *gset);
void pfGSetPrimType(pfGeoSet *gset, int type);
int pfGetGSetPrimType(const pfGeoSet *gset);
void pfGSetPrimLengths(pfGeoSet *gset, int *lengths);
int *pfGetGSetPrimLengths(const pfGeoSet *gset);

void pfGSetAttr(pfGeoSet *gset, int attr, int bind, void *list, unsigned short *index);
int pfGetGSetAttrBind(const pfGeoSet *gset, int attr);
void pfGetGSetAttrLists(const pfGeoSet *gset, int attr, void **list, unsigned short **index);
int pfGetGSetAttrRange(const pfGeoSet *gset, int attr, int *min, int *max);

void pfGSetDrawMode(pfGeoSet *gset, int mode, int on);
int pfGetGSetDrawMode(const pfGeoSet *gset, int mode);

void pfGSetGState(pfGeoSet *gset, pfGeoState *gstate);
// The geostate; an index is resolved through the open display list's
// geostate table, else the current one.
pfGeoState *pfGetGSetGState(const pfGeoSet *gset);
void pfGSetGStateIndex(pfGeoSet *gset, int index);
int pfGetGSetGStateIndex(const pfGeoSet *gset);
void pfGSetHlight(pfGeoSet *gset, pfHighlight *hlight);
pfHighlight *pfGetGSetHlight(const pfGeoSet *gset);

void pfGSetLineWidth(pfGeoSet *gset, float width);
float pfGetGSetLineWidth(const pfGeoSet *gset);
void pfGSetPntSize(pfGeoSet *gset, float size);
float pfGetGSetPntSize(const pfGeoSet *gset);

void pfGSetIsectMask(pfGeoSet *gset, unsigned mask, int setMode, int bitOp);
unsigned pfGetGSetIsectMask(const pfGeoSet *gset);
void pfGSetDrawBin(pfGeoSet *gset, short bin);
int pfGetGSetDrawBin(const pfGeoSet *gset);

// A null box computes the bound from the coordinates.
void pfGSetBBox(pfGeoSet *gset, _pfBox *box, int mode);
// Returns PFGS_BOUND_STATIC or PFGS_BOUND_DYNAMIC.
int pfGetGSetBBox(pfGeoSet *gset, _pfBox *box);

void pfDrawGSet(pfGeoSet *gset);
// Draws only the highlight in force for the set, or records it.
void pfDrawHlightedGSet(pfGeoSet *gset);
// Bytes written at dst.
int pfQueryGSet(pfGeoSet *gset, unsigned which, void *dst);
// `which` ends with 0; the answers are written back to back.
int pfMQueryGSet(pfGeoSet *gset, unsigned *which, void *dst);
int pfGSetIsectSegs(pfGeoSet *gset, _pfSegSet *segSet, pfHit ***hits);

void pfGSetPassFilter(unsigned mask);
unsigned pfGetGSetPassFilter(void);

#endif
