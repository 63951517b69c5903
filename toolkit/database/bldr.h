// The scene builder's record and what its files share. Tests include it to
// look inside a builder.
//
// - Headers: pfdu.h gains the share (pfdShare, ten lists in the order colour
//   tables ... textures), the scene builder (pfdBldr is opaque there; bldr.h
//   holds the record for the folder and its tests), extra states
//   (pfdExtensorDef, pfdExtensor), breakup, scene-wide sharing and the loader
//   registry; pfutil.h gains the walker (pfuTravRecord) and its walks.
//   Builder modes are PFD_BLDR_* (0-22), attributes PFD_BLDR_NAME_CMP,
//   PFD_BLDR_SAVED_NAME_CMP, PFD_BLDR_STATE_NAME_CMP; extra-state callback
//   slots PFD_EXT_PRE_CULL 1 ... PFD_EXT_POST_DRAW 4. pfdu now links pfscene,
//   pfpipeline, prstats and libdl.
// - Builders, shares, extensors, definitions and their lists live in the
//   shared arena; the current builder, the default geostate and material and
//   the loader table are process statics (one loading process at a time).
//   Builder lists hold ints and pointers in pointer-sized slots.
// - Every builder operation makes the current builder when there is none, the
//   template calls and node building included; deleting the current builder
//   leaves none current. pfdDelBldr deletes every bucket's geometry builder.
// - Names (current, selected, bucket, saved) are the caller's pointers and
//   match by pointer unless a comparator attribute is set: a loader that
//   reuses one char buffer for every name must set PFD_BLDR_NAME_CMP (or keep
//   its names apart).
// - Textures share by name only when their filters, wrap modes and formats
//   agree too; a texture without a name never matches.
// - Light arrays (PFSTATE_LIGHTS, 8 pointers) are shared, compared and
//   counted element by element, never as one object (builder state, scene
//   geostate, scene-wide sharing).
// - Attributes dropped by node building (normals under lighting off, texture
//   coordinates under texturing off) are unset on the geoset and let go of
//   with pfDelete, which frees a list only when no other geoset holds it;
//   extra-state values whose token has no kind copy without data and compare
//   their data by pointer (as does a kind without a compare function); a mode
//   of -1 or a null attribute is neither counted nor stored by
//   pfdMakeSceneGState; the builder holds a reference on its scene geostate
//   and drops it on a geometry reset.
// - Breakup cuts with a strip length of at least 4 (shorter would never move
//   on) and makes a leaf geode of a list that neither octants nor the
//   positional redistribution split.
// - The walker prints addresses as 0x%lx; pfuTravPrintNodes warns and returns
//   -1 when it cannot open its file, and closes the file it opened. Switches,
//   sequences, levels of detail, billboards and scenes are found by class
//   name (_pfClassTypeNamed) and queried through their flat functions. Only
//   the cull-result calls of cull caching (pfCullResult, pfGetCullResult) are
//   weak references, bound once the cull stage is linked into the program.
// - Statistics of a loaded scene count geosets with the rendering statistics
//   (pfStats::count, geometry record: triangles, lines, points).
//   pfuTravCountDB counts into a pfFrameStats (pfdu links pffstats):
//   visible-node counts of the database class and the geosets of every geode
//   into its rendering record.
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
