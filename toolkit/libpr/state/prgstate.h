// Geostates: bundles of state elements that set some elements and inherit
// the rest from the global state.
#ifndef PF_PRGSTATE_H
#define PF_PRGSTATE_H

#include "geostate.h"

#include <cstdint>

class pfList;
class pfType;

// A new empty geostate in `arena` (null: the heap), or null.
pfGeoState *pfNewGState(void *arena);
pfType *pfGetGStateClassType(void);

void pfGStateMode(pfGeoState *gstate, int mode, int val);
int pfGetGStateMode(const pfGeoState *gstate, int mode);
int pfGetGStateCurMode(const pfGeoState *gstate, int mode);
void pfGStateVal(pfGeoState *gstate, int mode, float val);
float pfGetGStateVal(const pfGeoState *gstate, int mode);
float pfGetGStateCurVal(const pfGeoState *gstate, int mode);
void pfGStateInherit(pfGeoState *gstate, uint32_t mask);
uint32_t pfGetGStateInherit(const pfGeoState *gstate);
// For PFSTATE_LIGHTS `attr` is an array of 8 pfLight pointers, copied.
void pfGStateAttr(pfGeoState *gstate, int attr, void *a);
void *pfGetGStateAttr(const pfGeoState *gstate, int attr);
void *pfGetGStateCurAttr(const pfGeoState *gstate, int attr);
void pfGStateFuncs(pfGeoState *gstate, pfGStateFuncType preFunc, pfGStateFuncType postFunc, void *data);
void pfGetGStateFuncs(const pfGeoState *gstate, pfGStateFuncType *preFunc, pfGStateFuncType *postFunc,
                      void **data);

void pfLoadGState(pfGeoState *gstate);
void pfApplyGState(pfGeoState *gstate);
void pfApplyGStateTable(pfList *table);

// The geostate applied last in the current pfState, or null.
pfGeoState *pfGetCurGState(void);
pfList *pfGetCurGStateTable(void);
// Entry `index` of the geostate table in force: null without a table or
// outside the table's count. Geosets and highlights holding an index
// resolve it through this.
pfGeoState *pfGetCurIndexedGState(int index);

#endif
