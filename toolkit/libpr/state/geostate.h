// The state record: one value per state element. A geostate, every level
// of a pfState's stack and a display list's record have this shape, so
// slots line up. A geostate holds a reference on every object in its
// slots; records inside a pfState or a list hold none. A destroyed
// geostate clears itself from every pfState that applied it last.
#ifndef PF_GEOSTATE_H
#define PF_GEOSTATE_H

#include "memory.h"
#include "statetok.h"

#include <array>
#include <cstdint>
#include <cstdio>

class pfLight;
class pfLightModel;
class pfMaterial;
class pfTexture;
class pfTexEnv;
class pfTexGen;
class pfLPointState;
class pfColortable;
class pfFog;
class pfHighlight;
class pfList;
class pfGeoState;
class pfDispList;
class pfGeoSet;
class pfState;

typedef int (*pfGStateFuncType)(pfGeoState *gstate, void *data);

class pfGeoState : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfGeoState();
    ~pfGeoState() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // Modes are integers kept in 8- or 16-bit slots (a value keeps only the
    // low bits that fit); PFSTATE_ALPHAREF as a mode is the obsolete 0-255
    // form of the alpha reference.
    void setMode(int mode, int value);
    int getMode(int mode) const;
    void setVal(int mode, float value);
    float getVal(int mode) const;
    void setAttr(int attr, void *obj);
    void *getAttr(int attr) const;
    // What the element is when this geostate is applied: its own value when
    // it sets the element, else the inherited one (-1, -1.0 or null when
    // there is no global state record).
    int getCurMode(int mode) const;
    float getCurVal(int mode) const;
    void *getCurAttr(int attr) const;

    // Makes the elements of `mask` inherited; their slots and references
    // stay until they are set again.
    void setInherit(uint32_t mask);
    uint32_t getInherit(void) const { return ~mask; }

    void setFuncs(pfGStateFuncType pre, pfGStateFuncType post, void *data);
    void getFuncs(pfGStateFuncType *pre, pfGStateFuncType *post, void **data) const;

    // Applies the geostate, or records it into the open display list.
    int apply(void);
    // Makes the geostate's elements part of the global state.
    void load(void);
    static void applyTable(pfList *table);

    // Applies at once: the elements this geostate sets take effect, those
    // that earlier geostates changed and this one leaves alone go back
    // (lazily, only while their feature is enabled). Returns 1; 0 without a
    // current pfState.
    int pr_imApply(void);
    // Records the geostate into `dl`, followed by the drawing of `gset`
    // when one is given (the bracket ends with DRAW_GSET_GSTATE instead of
    // RESTOREGS). Geosets drawn into a list call this.
    int pr_dlApply(pfGeoSet *gset, pfDispList *dl);
    // Loads at once: the set elements become the global state of the
    // current level.
    void pr_load(void);
    // Issues the public call of every set element, in element order: they
    // record into the open list or act at once.
    void pr_unwind(void);
    // Saves into the save record the global values of `mask` not saved yet.
    static void pr_saveState(uint32_t mask);
    // Puts the saved values of `mask` back, leaving saved the attributes of
    // features that end up disabled.
    static void pr_restoreState(uint32_t mask);
    static void pr_applyTable(pfList *table);
    // The elements that may be restored, by the global record's restore
    // selector: the modes always, an attribute only while its feature is
    // enabled.
    static const std::array<uint32_t, 128> enableMaskTable;

    // Calls `fn` (pfMemory's static ref, unref or unrefDelete) on every
    // object the geostate holds, set or inherited.
    void pr_refGState(int (*fn)(void *)) const;
    // Flag PFSTATE_FLAG_DLINVALID: callbacks or a highlight must act at
    // every draw, so the geostate is never skipped when recorded.
    void pr_updateDLInvalid(void);
    // Makes this geostate the one last applied in `state`, in a way that
    // lets its destructor clear that entry again whichever process applied
    // it. The immediate apply must set the last-applied geostate only
    // through this.
    void pr_setLastApplied(pfState *state);
    // Leaves this geostate's post-draw callback pending in the current save
    // record, again so that the destructor can withdraw it: it must never
    // be called with a geostate that is gone.
    void pr_owePostDraw(void);

    // Copies every slot of the record from another one, except that this
    // record keeps its own lights array (the 8 pointers are copied into it).
    // Takes no references: for the records of the state stack.
    void pr_copyRecord(const pfGeoState *src);

    // 1. set mask (geostate), modified mask (global record), saved mask
    //    (save record)
    uint32_t mask;
    // 2. elements frozen by pfOverride (global record only)
    uint32_t overrideMask;
    // 3. array of 8 light pointers, or null
    pfLight **lights;
    // 4.
    pfLightModel *lightModel;
    pfMaterial *frontMtl;
    pfMaterial *backMtl;
    pfTexture *texture;
    pfTexture *detailTexture;
    // 5.
    pfTexEnv *texEnv;
    pfTexGen *texGen;
    pfLPointState *lpState;
    pfColortable *colortable;
    pfFog *fog;
    pfHighlight *highlight;
    // 6. the geostate table in force
    pfList *gstateTable;
    // 7.
    float alphaRef;
    // 8. PFSTATE_FLAG_* bits
    uint16_t flags;
    // 9. 16-bit modes
    uint16_t cullFace;
    uint16_t transparency;
    uint16_t decal;
    uint16_t antialias;
    uint16_t shadeModel;
    uint16_t backColorMode;
    uint16_t frontColorMode;
    uint16_t alphaFunc;
    // 10. enable bytes
    uint8_t enLighting;
    uint8_t enColorMaterial;
    uint8_t enFog;
    uint8_t enWireframe;
    uint8_t enHighlighting;
    uint8_t enColortable;
    uint8_t enTexture;
    uint8_t enTexGen;
    uint8_t enLPointState;
    // 11. PFRESTORE_* bits of the enables that are on
    uint8_t restoreSel;
    // 12.
    pfGStateFuncType preFunc;
    pfGStateFuncType postFunc;
    void *cbData;
    // Bumped by every setter (and copy), so that an apply can tell that a
    // geostate it applied or recorded last has been edited since.
    int32_t changeCount;

private:
    // Points the apply hooks, the state hooks and the players of the
    // geostate records at the code that applies geostates.
    static void pr_initApply(void);
    // Whether this record is a block of its own (a geostate made with new),
    // rather than a member of a pfState or a display list.
    bool pr_isBlock(void) const { return size != 0; }
    pfLight **pr_newLights(void);
};

// What apply and load dispatch to; pfGeoState::init points them at
// pr_imApply, pr_dlApply (without a geoset) and pr_load. Tests replace them
// to watch the dispatch; an empty slot makes the call do nothing.
struct _pfGStateHooks {
    int (*imApply)(pfGeoState *gstate);
    int (*dlApply)(pfGeoState *gstate, pfDispList *dl);
    void (*load)(pfGeoState *gstate);
};
extern _pfGStateHooks _pfGStateHook;

#endif
