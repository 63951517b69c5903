// The graphics-state context of one GL window: a stack of 32 global state
// records with their save records, the per-context tables of compiled
// objects, the overrides and the shared GL name space. Ids come from one
// counter in the arena given to pfInitState, so every process draws from
// the same ids; list versions keep every pfState off a reused id's list.
#ifndef PF_STATE_H
#define PF_STATE_H

#include "geostate.h"
#include "memory.h"

#include <cstdint>

class pfLight;
class pfList;
class pfMaterial;
class pfTexGen;
struct plLock;

// OpenGL names of state objects, by object id; shared by attached pfStates.
struct _pfGLNameSpace {
    pfLight *lightSlots[8];  // the light occupying each of GL lights 0-7
    uint32_t nextDLName;     // 0 when no block of list names is open
    uint32_t lastDLName;     // last name of the open block
    pfList *dlNames;         // GL display-list name by id - 2048 (0: none yet)
    uint32_t texName;        // scratch word for a new texture name
    uint32_t reserved;
    pfList *texNames;        // GL texture name by id - 2048
    int refCount;            // pfStates using this name space
};

constexpr int PF_MAX_STATE_DEPTH = 32;
constexpr int PF_FIRST_ID = 2048;

class pfState : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfState();
    ~pfState() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    void select(void);
    void load(void);
    void pr_select(void);
    void pr_load(void);
    void attach(pfState *other);

    pfGeoState levels[PF_MAX_STATE_DEPTH];
    pfGeoState saves[PF_MAX_STATE_DEPTH];
    pfGeoState *lastGState;     // the geostate applied last in this context
    pfGeoState *curSave;        // save record of the current level
    uint32_t epochAtLastApply;  // light epoch when the last geostate was applied
    uint32_t maskAtLastApply;   // modified mask when the last geostate was applied
    int depth;                  // current level, 0 to 31
    int compiledLen;            // compiled-version table, by id - 2048
    int32_t *compiled;
    int lightLen;               // light table, by id - 2048
    int32_t *lightTable;
    uint32_t lightEpoch;        // +1 at every immediate model-view change
    int transpOverride;         // 0, 11 or 12
    int decalOverride;          // 0, 21 or 22
    pfList *boundTextures;      // texture last bound, by texture id - 2048
    _pfGLNameSpace *names;
    uint32_t matrixSerial;      // matrix changes, compared by geostate application

private:
    void pr_makeCurrent(void);
    void pr_releaseNames(_pfGLNameSpace *ns);
};

// ---------------------------------------------------------------- hooks
// The state stack puts elements back into GL through the immediate calls of
// the objects that hold them, and the enables reach into geometry sets and
// materials. Those classes come later and install their calls here from
// their class start-up; an empty slot means the element is left alone.
struct _pfStateHooks {
    // Immediate apply of an attribute element, by bit number (0 front
    // material, 3 texture, 7 texture environment, 11 colour table, 12 back
    // material, 13 fog, 17 light model, 19 lights (the object is the array
    // of 8 light pointers), 21 highlight (only when a whole record is
    // loaded), 23 light-point state, 25 texture-coordinate generation).
    void (*apply[26])(void *obj);
    // pfGeoState::pr_saveState: saves the global values of `mask` into the
    // save record while a geostate is being applied.
    void (*saveState)(uint32_t mask);
    // pfGeoState::pr_applyTable; without it the table only becomes
    // pfCurGStateTable.
    void (*applyTable)(pfList *table);
    // pfGeoSet::pr_setWFDrawMode and pfGeoSet::pr_selectDrawFuncs.
    void (*setWFDrawMode)(int on);
    void (*selectDrawFuncs)(void);
    // Whether a material has a colour-material mode, and setting GL colour
    // material from it (its face and mode, then its current colour).
    int (*mtlHasColorMode)(pfMaterial *mtl);
    void (*mtlColorMaterial)(pfMaterial *mtl);
    // Texture coordinates (bit 0 S, 1 T, 2 R, 3 Q) that a texgen generates.
    int (*texGenCoords)(pfTexGen *tgen);
};
extern _pfStateHooks _pfStateHook;

// Non-zero while _pfForceState loads the global record into GL: the
// immediate calls then send their value even when the record already holds
// it, since GL may not.
extern int _pfStateForcing;

// ---------------------------------------------------- immediate-twin steps
// The common start of an immediate call that sets element `bit`: 0 when the
// element is overridden (the call must do nothing); otherwise saves or
// marks the element (inside a geostate apply: saved once and noted in
// pfCurModVec; outside: modified at this level, no longer saved) and
// returns 1. Needs a current pfState.
int pr_beginElement(uint32_t bit);
// Puts the elements of `bits`, in element order, back into GL from `src`
// through their immediate calls. `load` also applies the highlight.
void pr_reapplyElements(uint32_t bits, const pfGeoState *src, int load);
// Makes a geostate table current (pfGeoState::pr_applyTable).
void pr_applyGStateTable(pfList *table);
// Runs the post-draw callback the save record `save` still owes, once.
void pr_runPendingPostFunc(pfGeoState *save);

// ----------------------------------------------------- ids and GL names
int32_t _pfNewId(void);
// Clears the id's entries of the calling process's current pfState only;
// the list version keeps every other pfState off the old list.
void _pfDelId(int32_t id);
// The next compiled-list version, from one counter beside the id counter:
// an object that takes a given-back id therefore never shows a version that
// a pfState in any process recorded for the id's previous holder. Taken at
// construction, every compiled-mode change and every copy; a class that
// starts giving ids back must take its versions the same way.
int32_t _pfNewListVersion(void);
uint32_t _pfNewDLName(_pfGLNameSpace *ns);
uint32_t _pfNewTexName(_pfGLNameSpace *ns);
int _pfDirtCheck(int32_t id, int32_t counter);
int _pfIsDirty(int32_t id, int32_t counter);
int _pfLightDirtCheck(int32_t id);

// Locks made by pfInitState in the arena it is given.
extern plLock *pfTexLock;
extern plLock *pfLightLock;
extern plLock *pfMiscLock;
extern plLock *pfGSetLock;
extern plLock *pfGStateLock;

// ------------------------------------------------------- immediate twins
void _pfPushState(void);
void _pfPopState(void);
void _pfFlushState(void);
void _pfForceState(void);
void _pfOverride(uint32_t mask, int flag);
void _pfBasicState(void);

void _pfClear(int flags, const float *color);
void _pfShadeModel(int model);
void _pfCullFace(int mode);
void _pfAlphaFunc(float ref, int func);
void _pfEnable(int token);
void _pfDisable(int token);
void _pfGetZRange(int *znear, int *zfar);

#endif
