// Builder buckets (one per distinct geostate, name and extra states), node
// building from them, and the scene geostate: the most popular value of
// each state element, which the others then inherit.
#include "bldr.h"

#include "arenas.h"
#include "notify.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlist.h"
#include "prmem.h"
#include "prtex.h"
#include "statetok.h"

#include <cstdint>

namespace {

// One state element as the scene-geostate code sees it: the name goes only into notify messages,
// and attr picks between an attribute object (read with pfGetGStateAttr) and an integer mode (read
// with pfGetGStateMode).
struct StateElt {
    const char *name;
    int token;
    bool attr;
};

// Ten attributes, then ten modes; node building, scene-geostate making and optimizing all walk
// this table in this order, so it also sets the order of the "Most Popular" messages.
const StateElt kElts[] = {
    {"PFSTATE_FRONTMTL", PFSTATE_FRONTMTL, true},
    {"PFSTATE_TEXTURE", PFSTATE_TEXTURE, true},
    {"PFSTATE_COLORTABLE", PFSTATE_COLORTABLE, true},
    {"PFSTATE_BACKMTL", PFSTATE_BACKMTL, true},
    {"PFSTATE_FOG", PFSTATE_FOG, true},
    {"PFSTATE_LIGHTMODEL", PFSTATE_LIGHTMODEL, true},
    {"PFSTATE_LIGHTS", PFSTATE_LIGHTS, true},
    {"PFSTATE_HIGHLIGHT", PFSTATE_HIGHLIGHT, true},
    {"PFSTATE_LPOINTSTATE", PFSTATE_LPOINTSTATE, true},
    {"PFSTATE_TEXGEN", PFSTATE_TEXGEN, true},
    {"PFSTATE_ENLIGHTING", PFSTATE_ENLIGHTING, false},
    {"PFSTATE_ENTEXTURE", PFSTATE_ENTEXTURE, false},
    {"PFSTATE_ENFOG", PFSTATE_ENFOG, false},
    {"PFSTATE_CULLFACE", PFSTATE_CULLFACE, false},
    {"PFSTATE_ENCOLORTABLE", PFSTATE_ENCOLORTABLE, false},
    {"PFSTATE_DECAL", PFSTATE_DECAL, false},
    {"PFSTATE_SHADEMODEL", PFSTATE_SHADEMODEL, false},
    {"PFSTATE_ENWIREFRAME", PFSTATE_ENWIREFRAME, false},
    {"PFSTATE_ENHIGHLIGHTING", PFSTATE_ENHIGHLIGHTING, false},
    {"PFSTATE_ENLPOINTSTATE", PFSTATE_ENLPOINTSTATE, false},
};

// Stores an int in a pointer-sized list slot, as the modes and counts lists need; slotInt reverses
// it by truncating back to int.
void *intSlot(int v)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(v));
}

int slotInt(void *p)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(p));
}

// An element's value as a pointer-sized word: the attribute object (for the
// lights, the geostate's array of 8) or the mode.
void *valueOf(const pfGeoState *g, const StateElt &e)
{
    // A null geostate reads as a null attribute or mode 0, so a null inheritRef or inheritFrom
    // compares like an empty geostate.
    if (!g)
        return e.attr ? nullptr : intSlot(0);
    return e.attr ? pfGetGStateAttr(g, e.token) : intSlot(pfGetGStateMode(g, e.token));
}

// No array and an array of no lights both mean no lights.
bool noLights(void *a)
{
    if (!a)
        return true;
    for (int i = 0; i < 8; i++)
        if (static_cast<void **>(a)[i])
            return false;
    return true;
}

bool lightsEqual(void *a, void *b)
{
    if (a == b)
        return true;
    // A null array and an array of eight nulls are equal; an empty and a non-empty array are not.
    if (noLights(a) || noLights(b))
        return noLights(a) && noLights(b);
    for (int i = 0; i < 8; i++)
        if (static_cast<void **>(a)[i] != static_cast<void **>(b)[i])
            return false;
    return true;
}

// Whether two values of an element are the same: equal modes, the same
// attribute object, or light arrays naming the same lights.
bool sameValue(const StateElt &e, void *a, void *b)
{
    // Lights are compared by content, because two geostates with the same lights can hold
    // different arrays; every other element compares by pointer or mode value.
    if (e.token == PFSTATE_LIGHTS)
        return lightsEqual(a, b);
    return a == b;
}

void markInherited(pfGeoState *g, int token)
{
    pfGStateInherit(g, static_cast<unsigned>(token));
}

// Equal when both are the same pointer, or both are non-null with the same entries in the same
// order; a null list never equals an empty list.
bool sameStateList(pfList *a, pfList *b)
{
    if (a == b)
        return true;
    if (!a || !b || pfGetNum(a) != pfGetNum(b))
        return false;
    for (int i = 0; i < pfGetNum(a); i++)
        if (pfGet(a, i) != pfGet(b, i))
            return false;
    return true;
}

// Like every other builder operation these make the current builder when
// there is none instead of reaching through a null one.
pfdBldr *need(const char *)
{
    // The operation name is unused; the result is null only if curBldr cannot make a builder.
    return pfdu::curBldr();
}

// Drops an attribute the geostate makes useless. The lists may be shared
// with other geosets (indexed sets over a loader's arrays), so they are
// only let go of; they are freed when nothing holds them any more.
void dropAttr(pfGeoSet *g, int attr)
{
    // The lists are fetched before the attribute is turned off, because afterwards the geoset no
    // longer reports them.
    void *list = nullptr;
    unsigned short *index = nullptr;
    pfGetGSetAttrLists(g, attr, &list, &index);
    pfGSetAttr(g, attr, PFGS_OFF, nullptr, nullptr);
    if (list)
        pfDelete(list);
    if (index)
        pfDelete(index);
}

} // namespace

// Sends geometry to the current bucket, first choosing or making a bucket when there is none or
// any of the four changed flags is set; returns count, or 0 when nothing was added.
int pfdAddBldrGeom(pfdGeom *geom, int count)
{
    pfdBldr *b = need("pfdAddBldrGeom");
    if (!b || !geom)
        return 0;
    if (!b->curBldr || b->modesChanged || b->gstateChanged || b->nameChanged || b->statesChanged)
        pfdUpdate();
    // pfdUpdate leaves curBldr unset if it cannot make a geometry builder.
    if (!b->curBldr)
        return 0;
    geom->flags = 0;
    pfdAddGeom(b->curBldr, geom, count);
    return count;
}

// Finds the bucket for the current geostate, name and extra states, or appends a new one. It
// reuses the last shared geostate and state list unless their flags say they changed, so repeated
// updates with unchanged state skip the share lookup and the copy.
void pfdUpdate(void)
{
    pfdBldr *b = need("pfdUpdate");
    if (!b)
        return;
    pfGeoState *g = b->lastGState;
    // A null last geostate covers the first update and the one after pfdResetBldrShare.
    if (b->gstateChanged || !g)
        g = static_cast<pfGeoState *>(pfdNewSharedObject(b->share, b->curGState));
    pfList *states = b->lastStates;
    // The copy keeps the bucket's list fixed when curStates is edited later; madeStates keeps
    // every copy so pfdResetBldrShare can let them go.
    if (b->statesChanged) {
        states = pfdu::newStateList(b, pfGetNum(b->curStates));
        pfdCopyExtraStates(states, b->curStates);
        pfAdd(b->madeStates, states);
    }
    b->lastGState = g;
    b->lastStates = states;

    void *cmp = pfGet(b->attrs, PFD_BLDR_NAME_CMP);
    pfdGeoBldr *found = nullptr;
    // Linear scan; the first bucket matching geostate (pfCompare of 0), name and state list wins.
    for (int i = 0; i < pfGetNum(b->bucketBldrs); i++) {
        if (pfCompare(g, pfGet(b->bucketGStates, i)) != 0)
            continue;
        if (!pfdu::namesMatch(cmp, b->curName, pfGet(b->bucketNames, i)))
            continue;
        if (!sameStateList(states, static_cast<pfList *>(pfGet(b->bucketStates, i))))
            continue;
        found = static_cast<pfdGeoBldr *>(pfGet(b->bucketBldrs, i));
        break;
    }
    if (!found) {
        found = pfdNewGeoBldr();
        // The flags stay set, so the next pfdAddBldrGeom calls pfdUpdate again.
        if (!found)
            return;
        // The four bucket lists are appended together so one index names one bucket in all of
        // them.
        pfAdd(b->bucketBldrs, found);
        pfAdd(b->bucketGStates, g);
        pfAdd(b->bucketStates, states);
        pfAdd(b->bucketNames, b->curName);
    }
    b->curBldr = found;
    pfdu::passModes(b, found);
    b->modesChanged = b->gstateChanged = b->nameChanged = b->statesChanged = 0;
}

// Builds one bucket into a geode: geosets from its geometry builder, an optional name, inheritance
// marks against inheritRef, normals or texture coordinates dropped when their state is off, an
// optional breakup, and cull and draw callbacks for extra states. Returns null for a bad index or
// a bucket with no geosets.
pfNode *pfdBuildNthNode(int index)
{
    pfdBldr *b = need("pfdBuildNthNode");
    if (!b || index < 0 || index >= pfGetNum(b->bucketBldrs))
        return nullptr;
    auto *gb = static_cast<pfdGeoBldr *>(pfGet(b->bucketBldrs, index));
    // The builder's modes may have changed since this bucket was last current, so they are passed
    // again before building.
    pfdu::passModes(b, gb);
    pfList *gsets = pfdBuildGSets(gb);
    if (!gsets || pfGetNum(gsets) <= 0)
        return nullptr;
    auto *gstate = static_cast<pfGeoState *>(pfGet(b->bucketGStates, index));
    void *geode = pfNewGeode();
    if (!geode)
        return nullptr;
    if (pfdu::modeOf(b, PFD_BLDR_NAME_NODES) && pfGet(b->bucketNames, index))
        pfNodeName(geode, static_cast<const char *>(pfGet(b->bucketNames, index)));

    // Every element whose value equals inheritRef's is marked inherited on the shared bucket
    // geostate. Example: both with texturing enabled mark PFSTATE_ENTEXTURE inherited.
    if (gstate)
        for (const StateElt &e : kElts)
            if (sameValue(e, valueOf(gstate, e), valueOf(b->inheritRef, e)))
                markInherited(gstate, e.token);

    for (int i = 0; i < pfGetNum(gsets); i++) {
        auto *gs = static_cast<pfGeoSet *>(pfGet(gsets, i));
        // Only the geostate's own lighting mode is read here, while the texture test below also
        // reads the inherited value.
        if (gstate && pfdu::modeOf(b, PFD_BLDR_DROP_NORMALS_UNLIT) &&
            pfGetGStateMode(gstate, PFSTATE_ENLIGHTING) == 0 && pfGetGSetAttrBind(gs, PFGS_NORMAL3) != PFGS_OFF) {
            dropAttr(gs, PFGS_NORMAL3);
            pfNotify(PFNFY_INFO, PFNFY_PRINT, "Auto Disabling normals because of lighting is off");
        }
        if (gstate && pfdu::modeOf(b, PFD_BLDR_DROP_TEX_UNLIT)) {
            // Texture counts as off when the geostate's own mode is 0, or when the element is
            // marked inherited and inheritRef's mode is 0.
            bool texOff = pfGetGStateMode(gstate, PFSTATE_ENTEXTURE) == 0 ||
                          ((pfGetGStateInherit(gstate) & PFSTATE_ENTEXTURE) &&
                           pfGetGStateMode(b->inheritRef, PFSTATE_ENTEXTURE) == 0);
            if (texOff && pfGetGSetAttrBind(gs, PFGS_TEXCOORD2) != PFGS_OFF) {
                dropAttr(gs, PFGS_TEXCOORD2);
                pfNotify(PFNFY_INFO, PFNFY_PRINT, "Auto Disabling Texture coords because texture is off");
            }
        }
        pfGSetGState(gs, gstate);
        pfAddGSet(geode, gs);
    }

    void *node = geode;
    // The breakup size mode is an int passed as a float. When pfdBreakup returns null the geode is
    // kept; otherwise the geode is deleted and the broken node replaces it.
    if (pfdu::modeOf(b, PFD_BLDR_BREAKUP)) {
        pfNode *broken = pfdBreakup(geode, static_cast<float>(pfdu::modeOf(b, PFD_BLDR_BREAKUP_SIZE)),
                                    pfdu::modeOf(b, PFD_BLDR_BREAKUP_STRIP),
                                    pfdu::modeOf(b, PFD_BLDR_BREAKUP_GSETS));
        pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "BREAKING UP GSETS\n");
        if (broken) {
            pfDelete(geode);
            node = broken;
        }
    }
    // The extra states go on the final node, broken or not; an empty or null list adds no
    // callbacks.
    auto *states = static_cast<pfList *>(pfGet(b->bucketStates, index));
    if (states && pfGetNum(states) > 0) {
        pfNodeTravData(node, PFTRAV_CULL, states);
        pfNodeTravData(node, PFTRAV_DRAW, states);
        pfNodeTravFuncs(node, PFTRAV_CULL, pfdPreCullCBack, pfdPostCullCBack);
        pfNodeTravFuncs(node, PFTRAV_DRAW, pfdPreDrawCBack, pfdPostDrawCBack);
    }
    return static_cast<pfNode *>(node);
}

namespace {

// One child alone, no children null, else the group.
pfNode *finishGroup(void *group)
{
    // Turns a build group into the result: no children deletes it and gives null, one child is
    // detached and returned alone, more gives the group.
    int n = pfGetNumChildren(group);
    if (n == 0) {
        pfDelete(group);
        return nullptr;
    }
    if (n == 1) {
        pfNode *child = pfGetChild(group, 0);
        pfRemoveChild(group, child);
        pfDelete(group);
        return child;
    }
    return static_cast<pfNode *>(group);
}

} // namespace

// Builds every bucket whose name matches. With PFD_BLDR_FREE_ON_BUILD each bucket is freed right
// after building and i stays put. Example: buckets A, B, A for name A: build and free 0, list is
// B, A; skip B; build and free A; one bucket remains and the group holds two children.
pfNode *pfdBuildNode(void *name)
{
    pfdBldr *b = need("pfdBuildNode");
    if (!b)
        return nullptr;
    void *group = pfNewGroup();
    void *cmp = pfGet(b->attrs, PFD_BLDR_NAME_CMP);
    for (int i = 0; i < pfGetNum(b->bucketBldrs);) {
        if (!pfdu::namesMatch(cmp, name, pfGet(b->bucketNames, i))) {
            i++;
            continue;
        }
        if (pfNode *n = pfdBuildNthNode(i))
            pfAddChild(group, n);
        if (pfdu::modeOf(b, PFD_BLDR_FREE_ON_BUILD))
            pfdFreeBuilderBucket(i); // the later buckets move down into i
        else
            i++;
    }
    return finishGroup(group);
}

// Builds the buckets of each selected name in turn; a bucket matching two selected names is built
// twice. PFD_BLDR_FREE_ON_BUILD then resets all geometry, unselected buckets and the scene
// geostate included.
pfNode *pfdBuild(void)
{
    pfdBldr *b = need("pfdBuild");
    if (!b)
        return nullptr;
    void *group = pfNewGroup();
    void *cmp = pfGet(b->attrs, PFD_BLDR_NAME_CMP);
    for (int s = 0; s < pfGetNum(b->selectedNames); s++) {
        void *name = pfGet(b->selectedNames, s);
        for (int i = 0; i < pfGetNum(b->bucketBldrs); i++)
            if (pfdu::namesMatch(cmp, name, pfGet(b->bucketNames, i)))
                if (pfNode *n = pfdBuildNthNode(i))
                    pfAddChild(group, n);
    }
    if (pfdu::modeOf(b, PFD_BLDR_FREE_ON_BUILD))
        pfdResetBldrGeometry();
    return finishGroup(group);
}

// Deletes one bucket's geometry builder and removes its entry from all four lists, so later
// buckets shift down one index. Clearing curBldr when it is this bucket makes the next
// pfdAddBldrGeom run pfdUpdate.
void pfdFreeBuilderBucket(int index)
{
    pfdBldr *b = need("pfdFreeBuilderBucket");
    if (!b || index < 0 || index >= pfGetNum(b->bucketBldrs))
        return;
    auto *gb = static_cast<pfdGeoBldr *>(pfGet(b->bucketBldrs, index));
    if (gb == b->curBldr)
        b->curBldr = nullptr;
    pfdDelGeoBldr(gb);
    pfRemoveIndex(b->bucketBldrs, index);
    pfRemoveIndex(b->bucketStates, index);
    pfRemoveIndex(b->bucketGStates, index);
    pfRemoveIndex(b->bucketNames, index);
}

void pfdResetBldrGeometry(void)
{
    // Frees from the last bucket down, so removals never shift a bucket still to be freed; the
    // lists are then remade empty in the builder's arena.
    pfdBldr *b = pfdu::curBldr();
    for (int i = pfGetNum(b->bucketBldrs) - 1; i >= 0; i--)
        pfdFreeBuilderBucket(i);
    pfList **lists[] = {&b->bucketBldrs, &b->bucketNames, &b->bucketGStates, &b->bucketStates};
    for (pfList **l : lists) {
        pfDelete(*l);
        *l = pfNewList(sizeof(void *), 4, b->arena);
    }
    // The builder held the scene geostate; nothing else may.
    if (b->sceneGState)
        pfUnrefDelete(b->sceneGState);
    b->sceneGState = nullptr;
    b->curBldr = nullptr;
}

void pfdResetBldrShare(void)
{
    // Replaces the share and the made state lists.
    pfdBldr *b = pfdu::curBldr();
    pfdDelShare(b->share, 0);
    b->share = pfdNewShare();
    pfDelete(b->madeStates);
    b->madeStates = pfNewList(sizeof(void *), 4, b->arena);
    // Whatever the last update used came from the old share.
    b->lastGState = nullptr;
    b->lastStates = nullptr;
    // Both flags are set because lastStates is now null: without statesChanged the next update
    // would key its bucket on a null state list.
    b->gstateChanged = b->statesChanged = 1;
}

pfGeoState *pfdGetDefaultGState(void)
{
    // Returns the builder's own reference geostate, not a copy.
    return pfdu::curBldr()->inheritRef;
}

// Null is ignored; the contents are copied into inheritRef so its pointer stays the same.
void pfdDefaultGState(const pfGeoState *gstate)
{
    pfdBldr *b = pfdu::curBldr();
    if (gstate)
        prCopy(b->inheritRef, gstate);
}

// Adds nothing: returns the index of an identical pointer, the list length when absent, or -1 for
// a null list; callers append when the result equals the length.
int exclusiveAddPointer(pfList *list, void *value)
{
    if (!list)
        return -1;
    for (int i = 0; i < pfGetNum(list); i++)
        if (pfGet(list, i) == value)
            return i;
    return pfGetNum(list);
}

// As exclusiveAddPointer, but non-null objects also match when pfCompare finds them equal.
int exclusiveAdd(pfList *list, void *object)
{
    if (!list)
        return -1;
    for (int i = 0; i < pfGetNum(list); i++) {
        void *e = pfGet(list, i);
        if (e == object || (e && object && pfCompare(object, e) == 0))
            return i;
    }
    return pfGetNum(list);
}

// For each element, counts the values the geostates use and sets the most used one on a new
// geostate in the shared arena; a geostate that inherits an element contributes inheritFrom's
// value. Example: textures T1, T2, T1 make T1 the scene texture with count 2. Elements no geostate
// gives a value are left unset.
pfGeoState *pfdMakeSceneGState(pfList *gstates, pfGeoState *inheritFrom)
{
    if (!gstates)
        return nullptr;
    const int n = pfGetNum(gstates);
    void *arena = pfGetSharedArena();
    // Capacity is at least 1, so an empty input still makes lists.
    pfList *values = pfNewList(sizeof(void *), n > 0 ? n : 1, nullptr);
    pfList *counts = pfNewList(sizeof(void *), n > 0 ? n : 1, nullptr);
    pfGeoState *scene = pfNewGState(arena);
    for (const StateElt &e : kElts) {
        pfResetList(values);
        pfResetList(counts);
        // Values never outgrow n, so presetting n counts covers every index k below.
        for (int i = 0; i < n; i++)
            pfSet(counts, i, intSlot(0));
        for (int i = 0; i < n; i++) {
            auto *g = static_cast<pfGeoState *>(pfGet(gstates, i));
            if (!g)
                continue;
            bool inherits = (pfGetGStateInherit(g) & static_cast<unsigned>(e.token)) != 0;
            void *v = valueOf(inherits ? inheritFrom : g, e);
            // No value: neither counted nor stored, so values and counts
            // stay in step and "none" is never the most popular.
            if (e.attr ? (e.token == PFSTATE_LIGHTS ? noLights(v) : !v) : slotInt(v) == -1)
                continue;
            int k;
            if (e.token == PFSTATE_LIGHTS) {
                for (k = 0; k < pfGetNum(values); k++)
                    if (lightsEqual(pfGet(values, k), v))
                        break;
            } else {
                k = e.attr ? exclusiveAdd(values, v) : exclusiveAddPointer(values, v);
            }
            if (k == pfGetNum(values))
                pfAdd(values, v);
            pfSet(counts, k, intSlot(slotInt(pfGet(counts, k)) + 1));
        }
        // Strict greater-than means a tie goes to the value seen first.
        int best = -1, bestCount = 0;
        for (int k = 0; k < pfGetNum(values); k++) {
            int c = slotInt(pfGet(counts, k));
            if (c > bestCount) {
                best = k;
                bestCount = c;
            }
        }
        if (best < 0)
            continue;
        void *v = pfGet(values, best);
        if (e.attr)
            pfGStateAttr(scene, e.token, v);
        else
            pfGStateMode(scene, e.token, slotInt(v));
        pfNotify(PFNFY_INFO, PFNFY_PRINT, "Most Popular %s: 0x%lx used %d times\n", e.name,
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(v)), bestCount);
        if (e.token == PFSTATE_TEXTURE && v)
            pfNotify(PFNFY_INFO, PFNFY_PRINT, "Most Popular Texture: %s used %d times\n",
                     pfGetTexName(static_cast<pfTexture *>(v)) ? pfGetTexName(static_cast<pfTexture *>(v)) : "",
                     bestCount);
    }
    pfDelete(values);
    pfDelete(counts);
    return scene;
}

void pfdOptimizeGStateList(pfList *gstates, pfGeoState *scene)
{
    if (!gstates || !scene)
        return;
    // Marks as inherited every element a geostate shares with the scene geostate; the scene
    // geostate itself is not changed.
    for (const StateElt &e : kElts) {
        void *sv = valueOf(scene, e);
        for (int i = 0; i < pfGetNum(gstates); i++) {
            auto *g = static_cast<pfGeoState *>(pfGet(gstates, i));
            if (!g || !sameValue(e, valueOf(g, e), sv))
                continue;
            markInherited(g, e.token);
            if (e.token == PFSTATE_TEXTURE && sv) {
                const char *name = pfGetTexName(static_cast<pfTexture *>(sv));
                pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "INHERITING Texture %s from scene geostate %s\n",
                         name ? name : "", name ? name : "");
            }
        }
    }
}

pfGeoState *pfdOptimizeAllBldrGStates(void)
{
    pfdBldr *b = need("pfdOptimizeAllBldrGStates");
    if (!b)
        return nullptr;
    // The old scene geostate is the inheritFrom source while the new one is made, so it is
    // released only afterwards; the builder keeps a reference to the result until the next call or
    // pfdResetBldrGeometry.
    pfGeoState *scene = pfdMakeSceneGState(b->bucketGStates, b->sceneGState);
    if (scene)
        pfRef(scene);
    if (b->sceneGState)
        pfUnrefDelete(b->sceneGState);
    b->sceneGState = scene;
    pfdOptimizeGStateList(b->bucketGStates, scene);
    return scene;
}

void pfdLoadSceneGraph(void) {}

void pfdGetNextBldrPrim(void) {}
