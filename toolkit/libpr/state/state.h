// The graphics-state context of one GL window: a stack of 32 global state
// records with their save records, the per-context tables of compiled
// objects, the graphics overrides and the shared GL name space.
#ifndef PF_STATE_H
#define PF_STATE_H

#include "geostate.h"
#include "memory.h"

#include <cstdint>

class pfLight;
class pfList;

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
};

#endif
