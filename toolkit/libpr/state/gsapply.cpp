// Applying geostates: each geostate draws with exactly its own elements on
// top of the global state. What a geostate replaces is saved once in the
// save record of the current level and put back only when a later geostate
// leaves the element alone, and only while its feature is enabled, so that
// consecutive geostates setting the same elements never pay for a restore.
#include "prstate.h"

#include "ctab.h"
#include "dlist.h"
#include "fog.h"
#include "light.h"
#include "list.h"
#include "lpstate.h"
#include "material.h"
#include "statcount.h"
#include "stateglob.h"
#include "texenv.h"
#include "texture.h"
#include "transp.h"

#include <GL/gl.h>
#include <array>
#include <cstring>
#include <unordered_map>

namespace {
constexpr int kNumElements = 26;

constexpr uint32_t kEnableBits = PFSTATE_ENLIGHTING | PFSTATE_ENTEXTURE | PFSTATE_ENFOG | PFSTATE_ENWIREFRAME |
                                 PFSTATE_ENCOLORTABLE | PFSTATE_ENHIGHLIGHTING | PFSTATE_ENLPOINTSTATE |
                                 PFSTATE_ENTEXGEN;

constexpr std::array<uint32_t, 128> buildMaskTable()
{
    std::array<uint32_t, 128> t{};
    constexpr uint32_t modes = PFSTATE_ENLIGHTING | PFSTATE_ENTEXTURE | PFSTATE_TRANSPARENCY | PFSTATE_ALPHAFUNC |
                               PFSTATE_ENFOG | PFSTATE_ANTIALIAS | PFSTATE_CULLFACE | PFSTATE_ENCOLORTABLE |
                               PFSTATE_DECAL | PFSTATE_SHADEMODEL | PFSTATE_ENWIREFRAME | PFSTATE_ALPHAREF |
                               PFSTATE_ENHIGHLIGHTING | PFSTATE_ENLPOINTSTATE | PFSTATE_ENTEXGEN | 0xFC000000u;
    for (uint32_t i = 0; i < 128; i++) {
        uint32_t m = modes;
        if (i & PFRESTORE_TEXTURE)
            m |= PFSTATE_TEXTURE | PFSTATE_TEXENV;
        if (i & PFRESTORE_LIGHTING)
            m |= PFSTATE_FRONTMTL | PFSTATE_BACKMTL | PFSTATE_LIGHTMODEL | PFSTATE_LIGHTS;
        if (i & PFRESTORE_COLORTABLE)
            m |= PFSTATE_COLORTABLE;
        if (i & PFRESTORE_HIGHLIGHTING)
            m |= PFSTATE_HIGHLIGHT;
        if (i & PFRESTORE_LPOINTSTATE)
            m |= PFSTATE_LPOINTSTATE;
        if (i & PFRESTORE_FOG)
            m |= PFSTATE_FOG;
        // Generated coordinates matter only to a texture.
        if ((i & PFRESTORE_TEXGEN) && (i & PFRESTORE_TEXTURE))
            m |= PFSTATE_TEXGEN;
        t[i] = m;
    }
    return t;
}

// The change count of the geostate last applied in a pfState, or last
// recorded into a display list, keyed by that pfState or list: the skip
// tests must notice a geostate edited since. Per thread, like the open
// list; a missing entry only costs a full apply.
thread_local std::unordered_map<const void *, int32_t> countAtLast;

bool countMatches(const void *owner, const pfGeoState *gs)
{
    auto it = countAtLast.find(owner);
    return it != countAtLast.end() && it->second == gs->changeCount;
}

// The start of a geostate: what the previous one owes runs, and the global
// values of the elements this one sets are saved before they change.
void beginGState(const pfGeoState *gs)
{
    pfInGStateFlag = 1;
    pr_runPendingPostFunc(pfSaveGState);
    pfGeoState::pr_saveState(gs->mask & ~pfSaveGState->mask);
    pfCurModVec = gs->mask;
}

// The end of a geostate: what earlier geostates changed and this one left
// alone goes back, then the geostate's own callbacks are due.
void endGState(pfGeoState *gs)
{
    pfInGStateFlag = 0;
    pfGeoState *g = pfCurGState;
    uint32_t candidates = pfSaveGState->mask & ~pfCurModVec & ~g->overrideMask;
    if (candidates & pfGeoState::enableMaskTable[g->restoreSel & 0x7f])
        pfGeoState::pr_restoreState(candidates);
    if (!gs)
        return;
    if (gs->preFunc) {
        // State calls made in the callback are saved and taken back like
        // the geostate's own.
        pfInGStateFlag = 1;
        gs->preFunc(gs, gs->cbData);
        pfInGStateFlag = 0;
    }
    gs->pr_owePostDraw();
}

bool haveState(void)
{
    return pfCurState && pfCurGState && pfSaveGState;
}

void publicEnable(int token, uint8_t on)
{
    if (on)
        pfEnable(token);
    else
        pfDisable(token);
}
} // namespace

// Built at compile time: constant-initialised before any start-up code.
const std::array<uint32_t, 128> pfGeoState::enableMaskTable = buildMaskTable();

// ------------------------------------------------------ save and restore

void pfGeoState::pr_saveState(uint32_t mask)
{
    pfGeoState *save = pfSaveGState;
    const pfGeoState *g = pfCurGState;
    if (!save || !g)
        return;
    uint32_t fresh = mask & ~save->mask;
    save->mask |= mask;
    for (int b = 0; b < kNumElements && fresh; b++) {
        uint32_t bit = 1u << b;
        if (!(fresh & bit))
            continue;
        fresh &= ~bit;
        switch (bit) {
        case PFSTATE_FRONTMTL: save->frontMtl = g->frontMtl; break;
        case PFSTATE_ENLIGHTING: save->enLighting = g->enLighting; break;
        case PFSTATE_ENTEXTURE: save->enTexture = g->enTexture; break;
        case PFSTATE_TEXTURE: save->texture = g->texture; break;
        case PFSTATE_TRANSPARENCY: save->transparency = g->transparency; break;
        case PFSTATE_ALPHAFUNC:
            save->alphaRef = g->alphaRef;
            save->alphaFunc = g->alphaFunc;
            break;
        case PFSTATE_ENFOG: save->enFog = g->enFog; break;
        case PFSTATE_TEXENV: save->texEnv = g->texEnv; break;
        case PFSTATE_ANTIALIAS: save->antialias = g->antialias; break;
        case PFSTATE_CULLFACE: save->cullFace = g->cullFace; break;
        case PFSTATE_ENCOLORTABLE: save->enColortable = g->enColortable; break;
        case PFSTATE_COLORTABLE: save->colortable = g->colortable; break;
        case PFSTATE_BACKMTL: save->backMtl = g->backMtl; break;
        case PFSTATE_FOG: save->fog = g->fog; break;
        case PFSTATE_DECAL: save->decal = g->decal; break;
        case PFSTATE_SHADEMODEL:
            // The draw routines may have switched GL and the slot to flat
            // for a while; the flag says what the state calls last set.
            save->shadeModel = (g->flags & PFSTATE_FLAG_OWNFLAT) ? GL_FLAT : GL_SMOOTH;
            break;
        case PFSTATE_ENWIREFRAME:
            // The enable byte, which the enable calls keep: flag 0x40 is
            // set only where a draw routine must re-establish the enable.
            save->enWireframe = g->enWireframe ? 1 : 0;
            break;
        case PFSTATE_LIGHTMODEL: save->lightModel = g->lightModel; break;
        case PFSTATE_LIGHTS:
            if (save->lights) {
                if (g->lights)
                    memcpy(save->lights, g->lights, PF_MAX_LIGHTS * sizeof(pfLight *));
                else
                    memset(save->lights, 0, PF_MAX_LIGHTS * sizeof(pfLight *));
            }
            break;
        case PFSTATE_ENHIGHLIGHTING: save->enHighlighting = g->enHighlighting; break;
        case PFSTATE_ENLPOINTSTATE: save->enLPointState = g->enLPointState; break;
        case PFSTATE_LPOINTSTATE: save->lpState = g->lpState; break;
        case PFSTATE_ENTEXGEN: save->enTexGen = g->enTexGen; break;
        case PFSTATE_TEXGEN: save->texGen = g->texGen; break;
        default: break; // the alpha reference and the highlight keep nothing
        }
    }
}

void pfGeoState::pr_restoreState(uint32_t mask)
{
    pfGeoState *save = pfSaveGState;
    const pfGeoState *g = pfCurGState;
    if (!save || !g)
        return;
    for (int b = 0; b < kNumElements && (mask >> b); b++) {
        uint32_t bit = 1u << b;
        if (!(mask & bit))
            continue;
        pr_reapplyElements(bit, save, 0);
        // An enable just put back may have switched a feature off; its
        // attributes then stay saved until it is on again.
        if ((bit & kEnableBits) && bit != PFSTATE_ENWIREFRAME)
            mask &= enableMaskTable[g->restoreSel & 0x7f];
    }
    save->mask &= ~mask;
}

// ------------------------------------------------------------ applying

void pfGeoState::pr_unwind(void)
{
    for (int b = 0; b < kNumElements; b++) {
        uint32_t bit = 1u << b;
        if (!(mask & bit))
            continue;
        switch (bit) {
        case PFSTATE_FRONTMTL:
            if (frontMtl)
                frontMtl->pr_applySide(GL_FRONT);
            break;
        case PFSTATE_ENLIGHTING: publicEnable(PFENABLE_LIGHTING, enLighting); break;
        case PFSTATE_ENTEXTURE: publicEnable(PFENABLE_TEXTURE, enTexture); break;
        case PFSTATE_TEXTURE:
            if (texture)
                texture->apply();
            break;
        case PFSTATE_TRANSPARENCY: pfTransparency(transparency); break;
        case PFSTATE_ALPHAFUNC: pfAlphaFunc(alphaRef, alphaFunc); break;
        case PFSTATE_ENFOG: publicEnable(PFENABLE_FOG, enFog); break;
        case PFSTATE_TEXENV:
            if (texEnv)
                texEnv->apply();
            break;
        case PFSTATE_ANTIALIAS: pfAntialias(antialias); break;
        case PFSTATE_CULLFACE: pfCullFace(cullFace); break;
        case PFSTATE_ENCOLORTABLE: publicEnable(PFENABLE_COLORTABLE, enColortable); break;
        case PFSTATE_COLORTABLE:
            if (colortable)
                colortable->apply();
            break;
        case PFSTATE_BACKMTL:
            if (backMtl)
                backMtl->pr_applySide(GL_BACK);
            break;
        case PFSTATE_FOG:
            if (fog)
                fog->apply();
            break;
        case PFSTATE_DECAL: pfDecal(decal); break;
        case PFSTATE_SHADEMODEL: pfShadeModel(shadeModel); break;
        case PFSTATE_ENWIREFRAME: publicEnable(PFENABLE_WIREFRAME, enWireframe); break;
        case PFSTATE_LIGHTMODEL:
            if (lightModel)
                lightModel->apply();
            break;
        case PFSTATE_LIGHTS:
            if (lights)
                pfLight::apply(lights);
            break;
        case PFSTATE_ENHIGHLIGHTING: publicEnable(PFENABLE_HIGHLIGHTING, enHighlighting); break;
        case PFSTATE_ENLPOINTSTATE: publicEnable(PFENABLE_LPOINTSTATE, enLPointState); break;
        case PFSTATE_LPOINTSTATE:
            if (lpState)
                lpState->apply();
            break;
        case PFSTATE_ENTEXGEN: publicEnable(PFENABLE_TEXGEN, enTexGen); break;
        case PFSTATE_TEXGEN:
            if (texGen)
                texGen->apply();
            break;
        default: break; // the reference goes with the alpha function; geosets resolve the highlight
        }
    }
}

int pfGeoState::pr_imApply(void)
{
    if (!haveState())
        return 0;
    pfState *s = pfCurState;
    pfGeoState *g = pfCurGState;
    // A moved model-view matrix must specify the lights again.
    if (s->lastGState == this && !((s->maskAtLastApply ^ g->mask) & mask) && s->epochAtLastApply == s->lightEpoch &&
        countMatches(s, this))
        return 1;
    pr_setLastApplied(s);
    _pfStatsGStateApply();
    s->epochAtLastApply = s->lightEpoch;
    s->maskAtLastApply = g->mask;
    countAtLast[s] = changeCount;

    beginGState(this);
    pr_unwind();
    endGState(this);
    return 1;
}

int pfGeoState::pr_dlApply(pfGeoSet *gset, pfDispList *dl)
{
    if (!dl)
        return 0;
    if (dl->lastGState == this && !dl->forceGState && !((dl->lastSetMask ^ dl->shadowGState.mask) & mask) &&
        countMatches(dl, this)) {
        if (gset)
            dl->pr_recordPtr(DL_DRAW_GSET, gset);
        return 1;
    }
    _pfStatsGStateApply();
    dl->lastGState = this;
    dl->forceGState = 0;
    dl->inGState = 1;
    dl->lastSetMask = dl->shadowGState.mask;
    countAtLast[dl] = changeCount;

    dl->pr_recordPtr(DL_SAVEGS, this);
    pr_unwind();
    if (gset)
        dl->pr_recordPtr(DL_DRAW_GSET_GSTATE, gset);
    else
        dl->pr_record0(DL_RESTOREGS);

    if (flags & PFSTATE_FLAG_DLINVALID) {
        // Its callbacks or highlight must act at every draw.
        dl->pr_forget();
    } else {
        // Played, the bracket may put back any element an earlier geostate
        // changed: only the ones this geostate sets are known.
        dl->validMask &= mask;
        dl->shadowGState.mask &= ~mask;
    }
    dl->inGState = 0;
    return 1;
}

void pfGeoState::pr_load(void)
{
    if (!haveState())
        return;
    // What the geostate applied before still owes is due before anything
    // of this one takes effect; replacing it would lose it.
    pr_runPendingPostFunc(pfSaveGState);
    pr_reapplyElements(mask, this, 1);
    if (preFunc)
        preFunc(this, cbData);
    pr_owePostDraw();
}

void pfGeoState::pr_applyTable(pfList *table)
{
    pfCurGStateTable = table;
    if (pfCurGState)
        pfCurGState->gstateTable = table;
}

// ------------------------------------------------------------- queries

pfGeoState *pfGetCurGState(void)
{
    return pfCurState ? pfCurState->lastGState : nullptr;
}

pfList *pfGetCurGStateTable(void)
{
    return pfCurGStateTable;
}

pfGeoState *pfGetCurIndexedGState(int index)
{
    pfList *table = pfCurGStateTable;
    // The count, not the capacity: entries beyond it are left-overs.
    if (!table || index < 0 || index >= table->getNum())
        return nullptr;
    return static_cast<pfGeoState *>(table->get(index));
}

// ------------------------------------------------------------- players

int pfDispList::pr_caseDL_SAVEGS(DLElt *args)
{
    auto *gs = static_cast<pfGeoState *>(args[0].p);
    _pfDLCurGState = gs;
    if (haveState())
        beginGState(gs);
    return 1;
}

int pfDispList::pr_caseDL_RESTOREGS(DLElt *)
{
    if (haveState())
        endGState(_pfDLCurGState);
    return 0;
}

// DRAW_GSET_GSTATE: the geostate ends, then the geoset is drawn by
// whichever player draws DRAW_GSET, so this layer need not know geosets.
int pfDispList::pr_caseDL_DRAW_GSET_GSTATE(DLElt *args)
{
    if (haveState())
        endGState(_pfDLCurGState);
    if (pfDLPlayer draw = pfDispList::pr_getPlayer(DL_DRAW_GSET))
        draw(args);
    return 1;
}

int pfDispList::pr_caseDL_LOADGSTATE(DLElt *args)
{
    static_cast<pfGeoState *>(args[0].p)->pr_load();
    return 1;
}

int pfDispList::pr_caseDL_GSTATE_TABLE(DLElt *args)
{
    pfGeoState::pr_applyTable(static_cast<pfList *>(args[0].p));
    return 1;
}

// ------------------------------------------------------------ start-up

void pfGeoState::pr_initApply(void)
{
    _pfGStateHook.imApply = [](pfGeoState *gs) { return gs->pr_imApply(); };
    _pfGStateHook.dlApply = [](pfGeoState *gs, pfDispList *dl) { return gs->pr_dlApply(nullptr, dl); };
    _pfGStateHook.load = [](pfGeoState *gs) { gs->pr_load(); };
    _pfStateHook.saveState = pr_saveState;
    _pfStateHook.applyTable = pr_applyTable;
    pfDispList::pr_setPlayer(DL_SAVEGS, pfDispList::pr_caseDL_SAVEGS);
    pfDispList::pr_setPlayer(DL_RESTOREGS, pfDispList::pr_caseDL_RESTOREGS);
    pfDispList::pr_setPlayer(DL_DRAW_GSET_GSTATE, pfDispList::pr_caseDL_DRAW_GSET_GSTATE);
    pfDispList::pr_setPlayer(DL_LOADGSTATE, pfDispList::pr_caseDL_LOADGSTATE);
    pfDispList::pr_setPlayer(DL_GSTATE_TABLE, pfDispList::pr_caseDL_GSTATE_TABLE);
}
