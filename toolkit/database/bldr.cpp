// The scene builder: its record, the current builder, modes, the current
// state with its stack and saved states, and the template state objects.
#include "bldr.h"

#include "arenas.h"
#include "notify.h"
#include "pfpipeline.h"
#include "prctab.h"
#include "prfog.h"
#include "prgstate.h"
#include "prhlight.h"
#include "prlight.h"
#include "prlist.h"
#include "prmem.h"
#include "prtex.h"
#include "prtexenv.h"
#include "statetok.h"

#include <climits>
#include <cstdint>

namespace {

// The builder that every pfdBldr… call works on; made on first use by pfdu::curBldr, and set to
// null by pfdDelBldr and pfdExitBldr.
pfdBldr *gCur = nullptr;
// Shared by every builder in the process; made once and referenced, so it outlives any builder.
pfMaterial *gDefaultMtl = nullptr;
pfGeoState *gDefaultGState = nullptr;
// Drives both the lighting and the texturing mode of the default geostate; pfdNewBldr sets it back
// to 1, and the default-lighting builder mode changes it for every builder.
int gDefaultLighting = 1;

// One start value per builder mode, in mode-index order; pfdNewBldr then replaces the max-tris and
// swap entries with the mesher's current values.
const int kModeDefaults[PFD_BLDR_NUM_MODES] = {1, 0, 0, 1000, 1, 0, 1, 0, 2, 0, 1000, 4,
                                               10, -1, 1, 1, 0, 1, 9999, 0, 0, 0, 0};

pfList *newList(void *arena, int n)
{
    return pfNewList(sizeof(void *), n, arena);
}

// Modes live in pointer slots of a list; the value goes through intptr_t, and modeOf casts it
// back, so a value such as -1 comes back unchanged.
void *intSlot(int v)
{
    return reinterpret_cast<void *>(static_cast<intptr_t>(v));
}

// The process-wide default geostate, made on first use; every request sets
// its lighting and texturing from the default-lighting flag again.
pfGeoState *defaultGState(void)
{
    void *arena = pfGetSharedArena();
    if (!gDefaultMtl) {
        gDefaultMtl = pfNewMtl(arena);
        pfMtlColor(gDefaultMtl, PFLT_AMBIENT, 0.1f, 0.1f, 0.1f);
        pfMtlColor(gDefaultMtl, PFLT_DIFFUSE, 0.8f, 0.8f, 0.8f);
        pfMtlColor(gDefaultMtl, PFLT_SPECULAR, 0.1f, 0.1f, 0.1f);
        pfMtlShininess(gDefaultMtl, 30.0f);
        // The color mode is chosen once, from the mesher's show-strips mode at the time of first
        // use.
        pfMtlColorMode(gDefaultMtl, 0x404, pfdGetMesherMode(PFD_MESH_SHOW_STRIPS) ? 0x1602 : 0);
        pfRef(gDefaultMtl);
    }
    if (!gDefaultGState) {
        gDefaultGState = pfNewGState(arena);
        pfGStateAttr(gDefaultGState, PFSTATE_FRONTMTL, gDefaultMtl);
        pfRef(gDefaultGState);
    }
    // Applied again on every call, so a change of gDefaultLighting reaches the geostate after it
    // already exists; one flag sets both lighting and texturing.
    pfGStateMode(gDefaultGState, PFSTATE_ENLIGHTING, gDefaultLighting);
    pfGStateMode(gDefaultGState, PFSTATE_ENTEXTURE, gDefaultLighting);
    return gDefaultGState;
}

pfType *tmplType(int i)
{
    // Maps a template index to its class type; any other index gives null, which tmplIndex never
    // matches.
    switch (i) {
    case PFD_TMPL_TEX: return pfGetTexClassType();
    case PFD_TMPL_FOG: return pfGetFogClassType();
    case PFD_TMPL_MTL: return pfGetMtlClassType();
    case PFD_TMPL_TENV: return pfGetTEnvClassType();
    case PFD_TMPL_TGEN: return pfGetTGenClassType();
    case PFD_TMPL_HLIGHT: return pfGetHlightClassType();
    case PFD_TMPL_CTAB: return pfGetCtabClassType();
    case PFD_TMPL_LIGHT: return pfGetLightClassType();
    case PFD_TMPL_LMODEL: return pfGetLModelClassType();
    default: return nullptr;
    }
}

int tmplIndex(pfType *type)
{
    // A null type matches nothing, so the result is -1.
    for (int i = 0; i < PFD_NUM_TMPL; i++)
        if (type && type == tmplType(i))
            return i;
    return -1;
}

unsigned long addr(const void *p)
{
    // Lets a type pointer be printed with %lx.
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

void setFlags(pfdBldr *b)
{
    // Set after the whole state is replaced (pop, load, reset), when any part of it may differ.
    b->modesChanged = b->gstateChanged = b->statesChanged = 1;
}

int findName(pfList *names, void *cmp, const void *name)
{
    // Returns the first index whose name matches; with no comparator this is pointer identity, so
    // two equal strings at different addresses are different names.
    for (int i = 0; i < pfGetNum(names); i++)
        if (pfdu::namesMatch(cmp, name, pfGet(names, i)))
            return i;
    return -1;
}

// A shared or private value for one attribute, as the share mask says.
void *stateValue(pfdBldr *b, int token, void *obj)
{
    // Null stays null, so an attribute can be cleared under either policy.
    if (!obj)
        return nullptr;
    // Tokens whose bit is in the share-mask mode go through the builder's share; the others get a
    // new object of the same type with obj copied into it.
    if (pfdu::modeOf(b, PFD_BLDR_SHARE_MASK) & token)
        return pfdNewSharedObject(b->share, obj);
    void *copy = pfdNewObject(pfGetType(obj));
    // pfdNewObject gives null for types it does not support; null is then returned without a copy.
    if (copy)
        prCopy(copy, obj);
    return copy;
}

} // namespace

namespace pfdu {

pfdBldr *curBldr(void)
{
    // Every builder call goes through here, so the first one made anywhere creates the current
    // builder.
    if (!gCur)
        pfdInitBldr();
    return gCur;
}

bool namesMatch(void *cmp, const void *a, const void *b)
{
    // A comparator result of 0, as with strcmp, means the names are equal.
    if (cmp)
        return reinterpret_cast<pfdNameCompareFuncType>(cmp)(static_cast<const char *>(a),
                                                            static_cast<const char *>(b)) == 0;
    return a == b;
}

int modeOf(const pfdBldr *b, int mode)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(pfGet(b->modes, mode)));
}

void passModes(pfdBldr *b, pfdGeoBldr *g)
{
    // The mesher modes are process-wide: they are pushed on every call, even with no geometry
    // builder, so the current builder's settings win.
    pfdMesherMode(PFD_MESH_SHOW_STRIPS, modeOf(b, PFD_BLDR_SHOW_STRIPS));
    pfdMesherMode(PFD_MESH_INDEXED, modeOf(b, PFD_BLDR_MESH_INDEXED));
    pfdMesherMode(PFD_MESH_MAX_TRIS, modeOf(b, PFD_BLDR_MESH_MAX_TRIS));
    pfdMesherMode(PFD_MESH_SWAP, modeOf(b, PFD_BLDR_MESH_SWAP));
    if (!g)
        return;
    // Only these geometry modes are copied into the geometry builder, using the same mode number
    // on both sides.
    static const int passed[] = {PFD_MODE_MESH, PFD_MODE_GEN_NORMAL, PFD_MODE_GEN_COLOR,
                                 PFD_MODE_GEN_TEX, PFD_MODE_FACING, PFD_MODE_GSET_LIMIT};
    for (int m : passed)
        pfdGeoBldrMode(g, m, modeOf(b, m));
}

pfList *newStateList(pfdBldr *b, int n)
{
    // An empty current-state list (n of 0) still gets room for 32.
    return newList(b->arena, n > 0 ? n : 32);
}

} // namespace pfdu

pfdBldr *pfdNewBldr(void)
{
    void *arena = pfGetSharedArena();
    // pfCalloc zeroes the record, so every member not set below (templates, pristine, curName,
    // flags) starts null or 0; pfdDelBldr's template checks rely on this.
    auto *b = static_cast<pfdBldr *>(pfCalloc(1, sizeof(pfdBldr), arena));
    if (!b)
        return nullptr;
    b->arena = arena;
    b->name = pfStrdup("default", arena);
    pfList **lists[] = {&b->bucketBldrs, &b->bucketNames, &b->bucketGStates, &b->bucketStates,
                        &b->savedGStates, &b->savedNames, &b->savedStates, &b->stackGStates,
                        &b->stackStates, &b->madeStates, &b->defs, &b->selectedNames};
    for (pfList **l : lists)
        *l = newList(arena, 4);
    b->share = pfdNewShare();
    b->modes = newList(arena, PFD_BLDR_NUM_MODES);
    for (int m = 0; m < PFD_BLDR_NUM_MODES; m++)
        pfSet(b->modes, m, intSlot(kModeDefaults[m]));
    pfSet(b->modes, PFD_BLDR_MESH_MAX_TRIS, intSlot(pfdGetMesherMode(PFD_MESH_MAX_TRIS)));
    pfSet(b->modes, PFD_BLDR_MESH_SWAP, intSlot(pfdGetMesherMode(PFD_MESH_SWAP)));
    // This flag is process-wide, so a new builder turns default lighting back on for every
    // builder's default geostate.
    gDefaultLighting = 1;
    b->attrs = newList(arena, PFD_BLDR_NUM_ATTRS);
    for (int a = 0; a < PFD_BLDR_NUM_ATTRS; a++)
        pfSet(b->attrs, a, nullptr);
    b->nextToken = INT_MIN;
    // Every builder points at the one process default geostate; curGState is the builder's own
    // copy, so state calls never edit the default.
    b->defaultGState = defaultGState();
    b->defaultStates = newList(arena, 4);
    b->inheritRef = pfNewGState(arena);
    pfRef(b->inheritRef);
    b->curGState = pfNewGState(arena);
    pfRef(b->curGState);
    prCopy(b->curGState, b->defaultGState);
    b->curStates = newList(arena, 4);
    prCopy(b->curStates, b->defaultStates);
    b->gstateChanged = 1;
    return b;
}

void pfdDelBldr(pfdBldr *b)
{
    if (!b)
        return;
    // A deleted builder must not stay current: the next operation would
    // use freed memory.
    if (gCur == b)
        gCur = nullptr;
    pfFree(b->name);
    // Every bucket's geometry builder goes, the current one among them.
    for (int i = 0; i < pfGetNum(b->bucketBldrs); i++)
        pfdDelGeoBldr(static_cast<pfdGeoBldr *>(pfGet(b->bucketBldrs, i)));
    pfList *lists[] = {b->bucketBldrs, b->bucketNames, b->bucketGStates, b->bucketStates,
                       b->savedGStates, b->savedNames, b->savedStates, b->stackGStates,
                       b->stackStates, b->madeStates, b->defs, b->selectedNames,
                       b->modes, b->attrs};
    for (pfList *l : lists)
        pfDelete(l);
    pfdDelShare(b->share, 0);
    // Templates and pristine copies were referenced when made, so they are released with
    // unref-delete.
    for (int i = 0; i < PFD_NUM_TMPL; i++) {
        if (b->templates[i])
            pfUnrefDelete(b->templates[i]);
        if (b->pristine[i])
            pfUnrefDelete(b->pristine[i]);
    }
    pfFree(b);
}

void pfdInitBldr(void)
{
    // The first call makes the builder; later calls only reset the current builder's geometry;
    // both reselect the builder's "default" name.
    if (!gCur)
        gCur = pfdNewBldr();
    else
        pfdResetBldrGeometry();
    // Null when pfdNewBldr could not allocate.
    if (gCur)
        pfdSelectBldrName(gCur->name);
}

void pfdSelectBldr(pfdBldr *b)
{
    // A null builder is ignored, and the current one stays.
    if (b)
        gCur = b;
}

pfdBldr *pfdGetCurBldr(void)
{
    return gCur;
}

void pfdExitBldr(void)
{
    // Forgets the builder without freeing it; the next builder call makes a new one through
    // curBldr.
    gCur = nullptr;
}

void pfdSelectBldrName(void *name)
{
    pfdBldr *b = pfdu::curBldr();
    b->curName = name;
    // A name is recorded once, using the name-compare attribute; selecting "a", "b", "a" leaves
    // selectedNames as a, b, with curName "a".
    if (findName(b->selectedNames, pfGet(b->attrs, PFD_BLDR_NAME_CMP), name) < 0)
        pfAdd(b->selectedNames, name);
    b->nameChanged = 1;
}

void *pfdGetCurBldrName(void)
{
    return pfdu::curBldr()->curName;
}

void pfdBldrMode(int mode, int val)
{
    pfdBldr *b = pfdu::curBldr();
    pfSet(b->modes, mode, intSlot(val));
    // Default lighting also updates the process-wide flag and the default geostate at once, for
    // every builder that uses it.
    if (mode == PFD_BLDR_DEFAULT_LIGHTING) {
        gDefaultLighting = val;
        defaultGState();
    }
    b->modesChanged = 1;
}

int pfdGetBldrMode(int mode)
{
    return pfdu::modeOf(pfdu::curBldr(), mode);
}

void pfdBldrAttr(int which, void *attr)
{
    pfdBldr *b = pfdu::curBldr();
    pfSet(b->attrs, which, attr);
    b->modesChanged = 1;
}

void *pfdGetBldrAttr(int which)
{
    return pfGet(pfdu::curBldr()->attrs, which);
}

void pfdBldrGState(const pfGeoState *gstate)
{
    pfdBldr *b = pfdu::curBldr();
    prCopy(b->curGState, gstate);
    b->gstateChanged = 1;
}

pfGeoState *pfdGetBldrGState(void)
{
    return pfdu::curBldr()->curGState;
}

void pfdBldrStateInherit(unsigned mask)
{
    pfdBldr *b = pfdu::curBldr();
    pfGStateInherit(b->curGState, mask);
    b->gstateChanged = 1;
}

unsigned pfdGetBldrStateInherit(void)
{
    return pfGetGStateInherit(pfdu::curBldr()->curGState);
}

void pfdBldrStateMode(int token, int val)
{
    pfdBldr *b = pfdu::curBldr();
    // Negative tokens are extra states kept by an extensor; an unknown token is ignored, but
    // statesChanged is still set.
    if (token < 0) {
        if (pfdExtensor *e = pfdGetExtensor(token))
            e->mode = val;
        b->statesChanged = 1;
        return;
    }
    pfGStateMode(b->curGState, token, val);
    b->gstateChanged = 1;
}

int pfdGetBldrStateMode(int token)
{
    pfdBldr *b = pfdu::curBldr();
    if (token < 0) {
        pfdExtensor *e = pfdGetExtensor(token);
        return e ? e->mode : 0;
    }
    return pfGetGStateMode(b->curGState, token);
}

void pfdBldrStateAttr(int token, const void *attr)
{
    pfdBldr *b = pfdu::curBldr();
    void *obj = const_cast<void *>(attr);
    if (token < 0) {
        if (pfdExtensor *e = pfdGetExtensor(token))
            e->data = obj;
        b->statesChanged = 1;
        return;
    }
    void *value = nullptr;
    if (token == PFSTATE_LIGHTS) {
        // The lights come as an array of 8 pointers, not as one object:
        // each light is shared or copied by itself.
        void *lights[8] = {};
        // Each of the 8 entries is shared or copied by itself, and null entries stay null.
        if (obj)
            for (int i = 0; i < 8; i++)
                lights[i] = stateValue(b, token, static_cast<void **>(obj)[i]);
        pfGStateAttr(b->curGState, token, obj ? lights : nullptr);
        b->gstateChanged = 1;
        return;
    }
    value = stateValue(b, token, obj);
    // The texture and material checks run only for tokens whose share bit is set.
    if (pfdu::modeOf(b, PFD_BLDR_SHARE_MASK) & token) {
        if (token == PFSTATE_TEXTURE && pfdu::modeOf(b, PFD_BLDR_CHECK_TEXTURE)) {
            uint32_t *image = nullptr;
            int comp = 0, s = 0, t = 0, r = 0;
            if (value)
                pfGetTexImage(static_cast<pfTexture *>(value), &image, &comp, &s, &t, &r);
            // Texturing is turned on only for an image with positive component count, width and
            // height (r is not checked): a 64 × 64 RGBA image turns it on, and a null texture
            // turns it off.
            if (image && comp > 0 && s > 0 && t > 0) {
                pfdBldrStateMode(PFSTATE_ENTEXTURE, 1);
            } else {
                pfNotify(PFNFY_INFO, PFNFY_PRINT, "Auto Disabling Texture because of bogus texture");
                pfdBldrStateMode(PFSTATE_ENTEXTURE, 0);
            }
        }
        // With material lighting on, lighting follows whether a front material is set.
        if (token == PFSTATE_FRONTMTL && pfdu::modeOf(b, PFD_BLDR_MTL_LIGHTING))
            pfdBldrStateMode(PFSTATE_ENLIGHTING, value ? 1 : 0);
    }
    pfGStateAttr(b->curGState, token, value);
    b->gstateChanged = 1;
}

void *pfdGetBldrStateAttr(int token)
{
    pfdBldr *b = pfdu::curBldr();
    if (token < 0) {
        pfdExtensor *e = pfdGetExtensor(token);
        return e ? e->data : nullptr;
    }
    return pfGetGStateAttr(b->curGState, token);
}

void pfdBldrStateVal(int token, float val)
{
    pfdBldr *b = pfdu::curBldr();
    // Extra states carry no values, so negative tokens are ignored.
    if (token < 0)
        return;
    pfGStateVal(b->curGState, token, val);
    b->gstateChanged = 1;
}

float pfdGetBldrStateVal(int token)
{
    pfdBldr *b = pfdu::curBldr();
    // Extra states carry no values.
    if (token < 0)
        return 0.0f;
    return pfGetGStateVal(b->curGState, token);
}

void pfdPushBldrState(void)
{
    pfdBldr *b = pfdu::curBldr();
    pfGeoState *g = pfNewGState(b->arena);
    pfRef(g);
    pfList *l = pfdu::newStateList(b, pfGetNum(b->curStates));
    prCopy(g, b->curGState);
    pfdCopyExtraStates(l, b->curStates);
    // Copies go in at index 0 of both stacks, so the stacks stay parallel and the newest entry is
    // on top; no flag is set, since the current state does not change.
    pfInsert(b->stackGStates, 0, g);
    pfInsert(b->stackStates, 0, l);
}

void pfdPopBldrState(void)
{
    pfdBldr *b = pfdu::curBldr();
    // Popping an empty stack warns and leaves the state as it is.
    if (pfGetNum(b->stackGStates) <= 0) {
        pfNotify(PFNFY_WARN, PFNFY_PRINT, "Builder: Attempt to pop empty state stack");
        return;
    }
    auto *g = static_cast<pfGeoState *>(pfGet(b->stackGStates, 0));
    auto *l = static_cast<pfList *>(pfGet(b->stackStates, 0));
    prCopy(b->curGState, g);
    pfdCopyExtraStates(b->curStates, l);
    pfRemoveIndex(b->stackGStates, 0);
    pfRemoveIndex(b->stackStates, 0);
    // The popped copies belong to the stack, so they are freed after being copied back.
    pfUnrefDelete(g);
    pfDelete(l);
    setFlags(b);
}

void pfdSaveBldrState(void *name)
{
    pfdBldr *b = pfdu::curBldr();
    int i = findName(b->savedNames, pfGet(b->attrs, PFD_BLDR_SAVED_NAME_CMP), name);
    // A name saved before is overwritten in place; a new one is appended to three parallel lists,
    // at the same index in each.
    if (i >= 0) {
        prCopy(pfGet(b->savedGStates, i), b->curGState);
        pfdCopyExtraStates(static_cast<pfList *>(pfGet(b->savedStates, i)), b->curStates);
        return;
    }
    pfGeoState *g = pfNewGState(b->arena);
    pfRef(g);
    pfList *l = pfdu::newStateList(b, pfGetNum(b->curStates));
    prCopy(g, b->curGState);
    pfdCopyExtraStates(l, b->curStates);
    pfAdd(b->savedNames, name);
    pfAdd(b->savedGStates, g);
    pfAdd(b->savedStates, l);
}

void pfdLoadBldrState(void *name)
{
    pfdBldr *b = pfdu::curBldr();
    int i = findName(b->savedNames, pfGet(b->attrs, PFD_BLDR_SAVED_NAME_CMP), name);
    // An unknown name resets the state to the defaults instead of failing.
    if (i < 0) {
        pfdResetBldrState();
        return;
    }
    prCopy(b->curGState, pfGet(b->savedGStates, i));
    pfdCopyExtraStates(b->curStates, static_cast<pfList *>(pfGet(b->savedStates, i)));
    setFlags(b);
}

void pfdResetBldrState(void)
{
    pfdBldr *b = pfdu::curBldr();
    // Refreshed only when the builder still uses the process default, so that it picks up the
    // current default-lighting flag.
    if (b->defaultGState == gDefaultGState)
        defaultGState();
    prCopy(b->curGState, b->defaultGState);
    pfdCopyExtraStates(b->curStates, b->defaultStates);
    setFlags(b);
}

void pfdCaptureDefaultBldrState(void)
{
    pfdBldr *b = pfdu::curBldr();
    // defaultGState may be the process-wide geostate, so this can change other builders' defaults
    // as well; its lighting and texturing modes are set again by the next defaultGState call.
    prCopy(b->defaultGState, b->curGState);
    pfdCopyExtraStates(b->defaultStates, b->curStates);
}

// ---- template objects ----

void *pfdNewObject(pfType *type)
{
    void *arena = pfGetSharedArena();
    // Each supported type is made in the shared arena; a color table gets 256 entries and a list
    // gets one pointer slot; any other type warns and gives null.
    if (type == pfGetTexClassType())
        return pfNewTex(arena);
    if (type == pfGetTEnvClassType())
        return pfNewTEnv(arena);
    if (type == pfGetTGenClassType())
        return pfNewTGen(arena);
    if (type == pfGetLightClassType())
        return pfNewLight(arena);
    if (type == pfGetLModelClassType())
        return pfNewLModel(arena);
    if (type == pfGetMtlClassType())
        return pfNewMtl(arena);
    if (type == pfGetHlightClassType())
        return pfNewHlight(arena);
    if (type == pfGetCtabClassType())
        return pfNewCtab(256, arena);
    if (type == pfGetFogClassType())
        return pfNewFog(arena);
    if (type == pfGetListClassType())
        return pfNewList(sizeof(void *), 1, arena);
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdNewObject does not support object of type 0x%lx", addr(type));
    return nullptr;
}

// Like the other builder operations these make the current builder when
// there is none, rather than reaching through a null one.
void *pfdGetTemplateObject(pfType *type)
{
    // Only the nine template types are accepted; lists are not templates, although pfdNewObject
    // can make them.
    int i = tmplIndex(type);
    if (i < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdGetTemplateObject: does not support object of type 0x%lx",
                 addr(type));
        return nullptr;
    }
    pfdBldr *b = pfdu::curBldr();
    // The first request makes two objects: the template, which the caller edits, and a pristine
    // copy kept for resets; both are referenced, so pfdDelBldr frees them.
    if (!b->templates[i]) {
        b->templates[i] = pfdNewObject(type);
        b->pristine[i] = pfdNewObject(type);
        pfRef(b->templates[i]);
        pfRef(b->pristine[i]);
    }
    return b->templates[i];
}

void pfdResetObject(void *object)
{
    pfType *type = pfGetType(object);
    // Makes sure gCur and its pristine object exist before gCur is indexed below.
    if (!pfdGetTemplateObject(type)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdResetObject: does not support object of type 0x%lx", addr(type));
        return;
    }
    prCopy(object, gCur->pristine[tmplIndex(type)]);
}

void pfdMakeDefaultObject(void *object)
{
    pfType *type = pfGetType(object);
    if (!pfdGetTemplateObject(type)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdMakeDefaultObject: does not support object of type 0x%lx",
                 addr(type));
        return;
    }
    // The reverse of a reset: the object's values go into the pristine copy, so later resets
    // restore them; the template itself is unchanged.
    prCopy(gCur->pristine[tmplIndex(type)], object);
}
