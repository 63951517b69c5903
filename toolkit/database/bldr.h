// The scene builder's record and what its files share. Tests include it to
// look inside a builder; elsewhere pfdBldr is opaque (pfdu.h). The builders
// live in the shared arena, but the current builder and the loader table
// are process statics: one loading process at a time.
#ifndef PF_BLDR_H
#define PF_BLDR_H

#include "pfdu.h"

#include <cstdint>

class pfGeoState;
class pfList;
class pfType;

// Template object types, in the builder's order.
enum {
    PFD_TMPL_TEX,
    PFD_TMPL_FOG,
    PFD_TMPL_MTL,
    PFD_TMPL_TENV,
    PFD_TMPL_TGEN,
    PFD_TMPL_HLIGHT,
    PFD_TMPL_CTAB,
    PFD_TMPL_LIGHT,
    PFD_TMPL_LMODEL,
    PFD_NUM_TMPL
};

struct pfdBldr {
    pfList *bucketBldrs;    // pfdGeoBldr per bucket
    pfList *bucketNames;    // name pointers, parallel
    pfList *bucketGStates;  // shared geostates, parallel
    pfList *bucketStates;   // extra-state lists, parallel
    pfList *savedGStates;
    pfList *savedNames;
    pfList *savedStates;
    pfList *stackGStates;   // top first
    pfList *stackStates;
    pfGeoState *defaultGState;
    pfList *defaultStates;
    pfdGeoBldr *curBldr;    // the current bucket's geometry builder
    pfGeoState *curGState;
    void *curName;          // the caller's pointer
    pfList *curStates;
    int32_t modesChanged;
    int32_t gstateChanged;
    int32_t nameChanged;
    int32_t statesChanged;
    int32_t nextToken;
    pfList *madeStates;     // extra-state lists made by updates
    pfList *defs;           // pfdExtensorDef
    pfList *selectedNames;
    pfdShare *share;
    pfList *modes;          // int values in pointer slots
    pfList *attrs;
    void *templates[PFD_NUM_TMPL];
    void *pristine[PFD_NUM_TMPL];
    void *arena;
    pfGeoState *inheritRef;
    pfGeoState *sceneGState;
    char *name;
    // The geostate and extra-state list the last update used.
    pfGeoState *lastGState;
    pfList *lastStates;
};

namespace pfdu {

// The current builder, made (pfdInitBldr) when there is none.
pfdBldr *curBldr(void);
// Whether two names match under a comparator attribute (null: pointer identity).
bool namesMatch(void *cmp, const void *a, const void *b);
int modeOf(const pfdBldr *b, int mode);
void passModes(pfdBldr *b, pfdGeoBldr *g);
// A new extra-state list in the builder's arena with room for n (32 for 0).
pfList *newStateList(pfdBldr *b, int n);

} // namespace pfdu

#endif
