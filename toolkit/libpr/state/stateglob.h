// Per-process globals of the graphics state: each drawing process points
// them at the pfState of the window it selected.
#ifndef PF_STATEGLOB_H
#define PF_STATEGLOB_H

#include <cstdint>

class pfState;
class pfGeoState;
class pfList;
struct _pfGLNameSpace;

extern pfState *pfCurState;
extern pfGeoState *pfCurGState;     // the current level's global record
extern pfGeoState *pfSaveGState;    // the current level's save record
extern _pfGLNameSpace *pfCurGLNames; // the current pfState's GL names
extern int pfInGStateFlag;          // a geostate is being applied
extern uint32_t pfCurModVec;        // elements the geostate being applied changes
extern pfList *pfCurGStateTable;    // the geostate table in force

#endif
