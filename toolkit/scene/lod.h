// Levels of detail: a group whose children are one object at decreasing
// detail, of which the cull shows the one whose distance band holds the
// eye's (scaled) distance, fading between neighbours near a boundary. An
// LOD names its own state by id and serial, not by reference: a state
// deleted or replaced is not found, and the channel's state serves.
#ifndef PF_LOD_H
#define PF_LOD_H

#include "group.h"
#include "typedlist.h"

class pfChannel;
class pfChildCull;
class pfList;
class pfLODState;

enum {
    PFLOD_UPD_RANGES = 69,
    PFLOD_UPD_CENTER = 70,
    PFLOD_UPD_TRANSITIONS = 75,
    PFLOD_UPD_STATE = 76,
    PFLOD_UPD_STATE_INDEX = 77
};

// What a level-of-detail evaluation reads of a channel, as the channel
// keeps it (the multipliers and the stress limit are squared factors).
struct pfLODView {
    pfVec3 eye;                       // the eye point
    float lodMult = 1.0f;             // the LOD multiplier
    float fade = 0.0f;                // transition fade (0: none)
    float stressFilterScale = 0.0f;   // > 0: stress scales transitions too
    float stressLimit2 = -1.0f;       // stress pixel limit, squared with its sign
    float nearPixDist2 = 0.0f;        // near pixel distance squared
    float stress2 = 1.0f;             // stress multiplier (the stress squared)
    const pfLODState *state = nullptr;  // the channel's own state (null: defaults)
    const pfList *stateList = nullptr;  // the channel's list of states, or null
};

// How a channel gives its view: installed by the channel class; 0 when the
// channel has none to give.
typedef int (*pfLODViewFuncType)(const pfChannel *chan, pfLODView *view);
extern pfLODViewFuncType _pfLODViewOfChan;

// The children one level value shows: k alone (u = 1) or k faded by u and
// j (when not -1) by -u; k = -1 shows nothing.
struct pfLODChoice {
    int k = -1;
    int j = -1;
    float u = 1.0f;
};

class pfLOD : public pfGroup {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfLOD();
    explicit pfLOD(pfBuffer *buf);
    pfLOD(const pfLOD *src, pfBuffer *buf);
    ~pfLOD() override;

    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    using pfGroup::pf_copy;
    void pf_copy(const pfLOD *src, int mode);
    using pfGroup::nb_clone;
    pfNode *nb_clone(void) override;
    int nb_app(pfTraverser *trav) override;
    int nb_cull(int mode, int parentResult, pfCuller *culler) override;
    using pfGroup::nb_flatten;
    int nb_flatten(pfTraverser *trav) override;
    int nb_intersect(pfIsector *isector) override;
    int nb_traverse(pfTraverser *trav) override;
    int nb_addChild(pfNode *child) override;
    int nb_insertChild(int index, pfNode *child) override;
    int nb_removeChild(pfNode *child) override;

    void nb_setCenter(const pfVec3 &c);
    void nb_getCenter(pfVec3 &c) const { c = center; }
    void nb_setRange(int i, float r);
    float nb_getRange(int i) const;
    int getNumRanges(void) const { return ranges.count; }
    void nb_setTransition(int i, float w);
    float nb_getTransition(int i) const;
    int getNumTransitions(void) const { return transitions.count; }
    void nb_setLODState(pfLODState *s);
    pfLODState *nb_getLODState(void) const;
    void nb_setLODStateIndex(int i);
    int getLODStateIndex(void) const { return stateIndex; }
    float nb_evaluate(const pfChannel *chan, const pfMatrix *mat) const;

    // The evaluation on a view given directly.
    float pf_evaluate(const pfLODView &view, const pfMatrix *mat) const;
    // The children a level value shows, as the cull takes them.
    pfLODChoice pf_choose(float v) const;
    // The view the cull evaluates with: the channel's, else (no channel
    // class yet) the culler's eye with every factor 1 and no fade.
    static void pf_cullView(const pfCuller *culler, pfLODView *view);
    // Culls child i under fade value u in a sort level of its own; 2 when the
    // child ended the cull.
    int pf_fadeChild(int i, float u, pfChildCull &cull);

private:
    // Whether child 0 alone is the level shown at distance zero (what the
    // default application and intersection modes visit).
    bool nearChildShown(void) const;
    float transitionAt(int i) const { return (i >= 0 && i < transitions.count) ? transitions.array[i] : 0.0f; }

    pfFloatList transitions;
    pfFloatList ranges;
    pfVec3 center;
    float defaultTransition;
    int stateIndex;
    int stateId;
    uint64_t stateSerial;
};

#endif
