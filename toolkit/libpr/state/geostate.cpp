// Geostates: bundles of state elements that set some elements and inherit
// the rest, holding references on the state objects they name.
#include "prgstate.h"

#include "arenas.h"
#include "dlist.h"
#include "notify.h"
#include "state.h"
#include "stateglob.h"
#include "stateobj.h"
#include "type.h"

#include <GL/gl.h>
#include <cstring>

pfType *pfGeoState::classType;
_pfGStateHooks _pfGStateHook;

pfState *pfCurState;
pfGeoState *pfCurGState;
pfGeoState *pfSaveGState;
_pfGLNameSpace *pfCurGLNames;
int pfInGStateFlag;
uint32_t pfCurModVec;
pfList *pfCurGStateTable;

namespace {
// Every lights array has exactly this many entries; heldObjects, compareLights, setAttr and copy
// all walk the full count, so changing it changes the size of the arrays those functions allocate
// and copy.
constexpr int kNumLights = 8;
// The pre-1.0 integer alpha reference ran from 0 to 255.
constexpr float kAlphaRefScale = 1.0f / 255.0f;

// ------------------------------------------------------------ mode slots

// The slot of a mode element: an enable byte or a 16-bit mode.
struct ModeSlot {
    // Exactly one of the two pointers is set for a known mode, and neither is set for an unknown
    // one, which is how valid() tells the two apart.
    uint8_t *byte = nullptr;
    uint16_t *word = nullptr;
    bool valid() const { return byte || word; }
    // Callers check valid() first, or pass a mode already known to map to a slot, because get()
    // reads whichever pointer is set.
    int get() const { return byte ? *byte : *word; }
    // The value is narrowed to the slot's width: for example, set(300) on an enable byte stores
    // 44.
    void set(int v) const
    {
        if (byte)
            *byte = static_cast<uint8_t>(v);
        else
            *word = static_cast<uint16_t>(v);
    }
};

// The const_cast lets the getters share this lookup with setMode; only setMode writes through the
// slot. Each mode constant is also its bit in the mask, which is why setMode can OR the mode into
// mask.
ModeSlot modeSlot(const pfGeoState *cg, int mode)
{
    auto *g = const_cast<pfGeoState *>(cg);
    ModeSlot s;
    switch (mode) {
    case PFSTATE_ENLIGHTING: s.byte = &g->enLighting; break;
    case PFSTATE_ENTEXTURE: s.byte = &g->enTexture; break;
    case PFSTATE_ENFOG: s.byte = &g->enFog; break;
    case PFSTATE_ENCOLORTABLE: s.byte = &g->enColortable; break;
    case PFSTATE_ENWIREFRAME: s.byte = &g->enWireframe; break;
    case PFSTATE_ENHIGHLIGHTING: s.byte = &g->enHighlighting; break;
    case PFSTATE_ENLPOINTSTATE: s.byte = &g->enLPointState; break;
    case PFSTATE_ENTEXGEN: s.byte = &g->enTexGen; break;
    case PFSTATE_TRANSPARENCY: s.word = &g->transparency; break;
    case PFSTATE_ALPHAFUNC: s.word = &g->alphaFunc; break;
    case PFSTATE_ANTIALIAS: s.word = &g->antialias; break;
    case PFSTATE_CULLFACE: s.word = &g->cullFace; break;
    case PFSTATE_DECAL: s.word = &g->decal; break;
    case PFSTATE_SHADEMODEL: s.word = &g->shadeModel; break;
    default: break;
    }
    return s;
}

// ------------------------------------------------------- attribute slots

bool isObjectAttr(int attr)
{
    // These are the ten attributes whose slot holds a single reference-counted object. The lights
    // array is handled separately in setAttr and getAttr.
    switch (attr) {
    case PFSTATE_FRONTMTL:
    case PFSTATE_BACKMTL:
    case PFSTATE_TEXTURE:
    case PFSTATE_TEXENV:
    case PFSTATE_TEXGEN:
    case PFSTATE_LPOINTSTATE:
    case PFSTATE_COLORTABLE:
    case PFSTATE_FOG:
    case PFSTATE_LIGHTMODEL:
    case PFSTATE_HIGHLIGHT:
        return true;
    default:
        return false;
    }
}

// Returns the slot's pointer whether or not the attribute's bit is set in mask.
void *objectSlot(const pfGeoState *g, int attr)
{
    switch (attr) {
    case PFSTATE_FRONTMTL: return g->frontMtl;
    case PFSTATE_BACKMTL: return g->backMtl;
    case PFSTATE_TEXTURE: return g->texture;
    case PFSTATE_TEXENV: return g->texEnv;
    case PFSTATE_TEXGEN: return g->texGen;
    case PFSTATE_LPOINTSTATE: return g->lpState;
    case PFSTATE_COLORTABLE: return g->colortable;
    case PFSTATE_FOG: return g->fog;
    case PFSTATE_LIGHTMODEL: return g->lightModel;
    case PFSTATE_HIGHLIGHT: return g->highlight;
    default: return nullptr;
    }
}

// Stores the pointer only. The caller does the referencing and unreferencing and updates mask.
void setObjectSlot(pfGeoState *g, int attr, void *obj)
{
    switch (attr) {
    case PFSTATE_FRONTMTL: g->frontMtl = static_cast<pfMaterial *>(obj); break;
    case PFSTATE_BACKMTL: g->backMtl = static_cast<pfMaterial *>(obj); break;
    case PFSTATE_TEXTURE: g->texture = static_cast<pfTexture *>(obj); break;
    case PFSTATE_TEXENV: g->texEnv = static_cast<pfTexEnv *>(obj); break;
    case PFSTATE_TEXGEN: g->texGen = static_cast<pfTexGen *>(obj); break;
    case PFSTATE_LPOINTSTATE: g->lpState = static_cast<pfLPointState *>(obj); break;
    case PFSTATE_COLORTABLE: g->colortable = static_cast<pfColortable *>(obj); break;
    case PFSTATE_FOG: g->fog = static_cast<pfFog *>(obj); break;
    case PFSTATE_LIGHTMODEL: g->lightModel = static_cast<pfLightModel *>(obj); break;
    case PFSTATE_HIGHLIGHT: g->highlight = static_cast<pfHighlight *>(obj); break;
    default: break;
    }
}

// The objects a geostate holds references on, set or inherited, in the
// order they are let go; null slots are left out (the reference functions
// would ignore them).
constexpr int kMaxHeld = kNumLights + 10;

// `out` must have room for kMaxHeld (8 lights plus 10 objects) entries. The function returns how
// many entries it filled.
int heldObjects(const pfGeoState *g, const void **out)
{
    int n = 0;
    auto add = [&](const void *obj) {
        if (obj)
            out[n++] = obj;
    };
    // A geostate with no lights array contributes no light entries.
    if (g->lights)
        for (int i = 0; i < kNumLights; i++)
            add(g->lights[i]);
    add(g->lightModel);
    add(g->frontMtl);
    add(g->backMtl);
    add(g->texture);
    add(g->texEnv);
    add(g->colortable);
    add(g->fog);
    add(g->highlight);
    add(g->lpState);
    add(g->texGen);
    return n;
}

// ------------------------------------------------------- inherited values

// Where an element this geostate leaves alone gets its value: the save
// record while it holds the value an earlier geostate replaced (the next
// apply puts that back), else the global record; null without a global
// record.
const pfGeoState *inheritedRecord(uint32_t bit)
{
    // For example, if the save record has the ALPHAFUNC bit set, the alpha function comes from the
    // save record and not from the global record.
    if (!pfCurGState)
        return nullptr;
    if (pfSaveGState && (pfSaveGState->mask & bit))
        return pfSaveGState;
    return pfCurGState;
}

// The record that holds the alpha reference in force for `g`, or null. The
// reference is saved and restored with the alpha function.
const pfGeoState *alphaRefRecord(const pfGeoState *g)
{
    // The alpha reference has no bit of its own; setVal and setMode mark it under ALPHAFUNC, so it
    // is found wherever the alpha function is.
    return (g->mask & PFSTATE_ALPHAFUNC) ? g : inheritedRecord(PFSTATE_ALPHAFUNC);
}

// --------------------------------------------------------------- compare

int sign3(int r)
{
    // Collapses pfMemory::compare's result to -1, 0 or 1, the same range that order() returns.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

template <typename T> int order(T a, T b)
{
    // Uses only operator<, so it also works for floats; two values that are unordered in both
    // directions compare as 0.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Two identical pointers are equal without calling compare. A null pointer sorts before any
// non-null one.
int objCompare(const void *a, const void *b)
{
    if (a == b)
        return 0;
    if (!a || !b)
        return a ? 1 : -1;
    return sign3(pfMemory::compare(a, b));
}

// Lights are equal when the two arrays hold equal lights in any positions.
int compareLights(const pfGeoState *a, const pfGeoState *b)
{
    // Arrays shared by pointer, including two null arrays, are equal. A geostate with no array
    // sorts first.
    if (a->lights == b->lights)
        return 0;
    if (!a->lights)
        return -1;
    if (!b->lights)
        return 1;
    int na = 0, nb = 0;
    for (int i = 0; i < kNumLights; i++) {
        na += a->lights[i] != nullptr;
        nb += b->lights[i] != nullptr;
    }
    // The geostate with fewer non-null lights sorts first, before any light is compared.
    if (na != nb)
        return na < nb ? -1 : 1;
    // `taken` stops one light in b from matching two lights in a. For example, a = {L1, L1} and b
    // = {L1, L2}, where L2 differs: the counts agree at 2, the first L1 takes b's L1, and the
    // second L1 finds no free match.
    bool taken[kNumLights] = {};
    for (int i = 0; i < kNumLights; i++) {
        const pfLight *la = a->lights[i];
        if (!la)
            continue;
        bool found = false;
        for (int j = 0; j < kNumLights && !found; j++) {
            const pfLight *lb = b->lights[j];
            if (lb && !taken[j] && pfMemory::compare(la, lb) == 0)
                taken[j] = found = true;
        }
        // Once the sets differ, the order falls back to the addresses of the two geostates, not to
        // their contents.
        if (!found)
            return order(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
    }
    return 0;
}

// ---------------------------------------------------- last-applied states

// Every pfState whose last-applied geostate went through
// pr_setLastApplied, so that a dying geostate can clear itself from all of
// them, whichever process applied it. Made at class start-up, before any
// process is forked, in the shared arena when there is one; entries of
// pfStates that are gone are recognised by their block header and reused.
struct AppliedStates {
    // `count` covers every used entry, including those of pfStates that are gone; `capacity` is
    // the allocated length of `states`.
    int count;
    int capacity;
    pfState **states;
};
// Stays null until init runs. Until then, noteApplied records nothing and forgetApplied checks
// only the current state.
AppliedStates *appliedStates;

// Without a lock, the registry is used unguarded.
void lockApplied(void)
{
    if (pfGStateLock)
        _pfSetLock(pfGStateLock);
}

void unlockApplied(void)
{
    if (pfGStateLock)
        _pfUnsetLock(pfGStateLock);
}

// Quietly, unlike pfMemory::isOfType: entries of pfStates that are gone are
// expected here.
bool liveState(const pfState *s)
{
    // getMemory maps the pointer to the start of its block. It is live only when that start is the
    // pointer itself and the block is still a pfState.
    pfMemory *m = pfMemory::getMemory(s);
    return m == s && m->isOfType(pfState::getClassType());
}

// The order is: return if the state is already recorded, otherwise reuse the entry of a dead
// pfState, otherwise append. If the array cannot grow, the state is quietly left unrecorded.
void noteApplied(pfState *state)
{
    AppliedStates *reg = appliedStates;
    if (!reg)
        return;
    lockApplied();
    for (int i = 0; i < reg->count; i++) {
        if (reg->states[i] == state) {
            unlockApplied();
            return;
        }
    }
    int slot = -1;
    for (int i = 0; i < reg->count && slot < 0; i++)
        if (!liveState(reg->states[i]))
            slot = i;
    if (slot < 0 && reg->count == reg->capacity) {
        // The capacity doubles from 8: 0 → 8 → 16 → 32. The first array is allocated in the
        // registry's own arena so it lives alongside the registry.
        int cap = reg->capacity ? 2 * reg->capacity : 8;
        void *grown = reg->states
                          ? pfMemory::realloc(reg->states, static_cast<size_t>(cap) * sizeof(pfState *))
                          : pfMemory::calloc(static_cast<size_t>(cap), sizeof(pfState *), pfMemory::getArena(reg));
        if (grown) {
            reg->states = static_cast<pfState **>(grown);
            reg->capacity = cap;
        }
    }
    // Appending happens only after any growth, so a failed allocation leaves the slot at -1.
    if (slot < 0 && reg->count < reg->capacity)
        slot = reg->count++;
    if (slot >= 0)
        reg->states[slot] = state;
    unlockApplied();
}

// A post-draw callback still owed by `gs` would be called with a geostate
// that is gone.
void dropPending(pfState *s, const pfGeoState *gs)
{
    // pr_owePostDraw stores the owing geostate in cbData, which is how the save records that name
    // `gs` are found.
    for (pfGeoState &save : s->saves) {
        if (save.cbData == gs) {
            save.postFunc = nullptr;
            save.cbData = nullptr;
        }
    }
}

// The current state and the display-list record are cleared even if they never reached the
// registry.
void forgetApplied(const pfGeoState *gs)
{
    if (pfCurState) {
        if (pfCurState->lastGState == gs)
            pfCurState->lastGState = nullptr;
        dropPending(pfCurState, gs);
    }
    if (_pfDLCurGState == gs)
        _pfDLCurGState = nullptr;
    AppliedStates *reg = appliedStates;
    if (!reg)
        return;
    lockApplied();
    for (int i = 0; i < reg->count; i++) {
        pfState *s = reg->states[i];
        // Entries of pfStates that are gone are skipped; their memory may be reused.
        if (!liveState(s))
            continue;
        if (s->lastGState == gs)
            s->lastGState = nullptr;
        dropPending(s, gs);
    }
    unlockApplied();
}
} // namespace

// ------------------------------------------------------------- the object

void pfGeoState::init(void)
{
    // Repeated calls do nothing. The parent class is initialised first because the new pfType
    // names it.
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfGeoState", 1);
    if (!appliedStates)
        appliedStates = static_cast<AppliedStates *>(pfMemory::calloc(1, sizeof(AppliedStates)));
    pr_initApply();
}

// The geostate starts with an empty mask, so every element is inherited. changeCount starts at 1
// and the shade model at GL_SMOOTH; every other field starts at zero or null.
pfGeoState::pfGeoState()
    : mask(0), overrideMask(0), lights(nullptr), lightModel(nullptr), frontMtl(nullptr), backMtl(nullptr),
      texture(nullptr), detailTexture(nullptr), texEnv(nullptr), texGen(nullptr), lpState(nullptr),
      colortable(nullptr), fog(nullptr), highlight(nullptr), gstateTable(nullptr), alphaRef(0.0f), flags(0),
      cullFace(0), transparency(0), decal(0), antialias(0), shadeModel(GL_SMOOTH), backColorMode(0),
      frontColorMode(0), alphaFunc(0), enLighting(0), enColorMaterial(0), enFog(0), enWireframe(0),
      enHighlighting(0), enColortable(0), enTexture(0), enTexGen(0), enLPointState(0), restoreSel(0),
      preFunc(nullptr), postFunc(nullptr), cbData(nullptr), changeCount(1)
{
    type = classType;
}

pfGeoState::~pfGeoState()
{
    // Only a geostate of its own can have been applied or hold references;
    // the records of a pfState or a display list name objects they do not
    // hold.
    if (pr_isBlock()) {
        // The geostate is first cleared from every pfState and save record, so none still names
        // it, and only then are its held objects released.
        forgetApplied(this);
        pr_refGState(pfMemory::unrefDelete);
    }
    // The lights array is freed for every geostate, whether or not it is a block of its own.
    pfMemory::free(lights);
    lights = nullptr;
}

// Returns eight null pointers in the geostate's arena, or null if allocation fails.
pfLight **pfGeoState::pr_newLights(void)
{
    return static_cast<pfLight **>(pfMemory::calloc(kNumLights, sizeof(pfLight *), getArena()));
}

// Copies pointers without taking references, as records do. The record keeps its own lights array:
// the source's entries are copied into it, or it is zeroed, and if the record has no array it gets
// none.
void pfGeoState::pr_copyRecord(const pfGeoState *src)
{
    pfLight **own = lights;
    mask = src->mask;
    overrideMask = src->overrideMask;
    lightModel = src->lightModel;
    frontMtl = src->frontMtl;
    backMtl = src->backMtl;
    texture = src->texture;
    detailTexture = src->detailTexture;
    texEnv = src->texEnv;
    texGen = src->texGen;
    lpState = src->lpState;
    colortable = src->colortable;
    fog = src->fog;
    highlight = src->highlight;
    gstateTable = src->gstateTable;
    alphaRef = src->alphaRef;
    flags = src->flags;
    cullFace = src->cullFace;
    transparency = src->transparency;
    decal = src->decal;
    antialias = src->antialias;
    shadeModel = src->shadeModel;
    backColorMode = src->backColorMode;
    frontColorMode = src->frontColorMode;
    alphaFunc = src->alphaFunc;
    enLighting = src->enLighting;
    enColorMaterial = src->enColorMaterial;
    enFog = src->enFog;
    enWireframe = src->enWireframe;
    enHighlighting = src->enHighlighting;
    enColortable = src->enColortable;
    enTexture = src->enTexture;
    enTexGen = src->enTexGen;
    enLPointState = src->enLPointState;
    restoreSel = src->restoreSel;
    preFunc = src->preFunc;
    postFunc = src->postFunc;
    cbData = src->cbData;
    lights = own;
    if (lights) {
        if (src->lights)
            memcpy(lights, src->lights, kNumLights * sizeof(pfLight *));
        else
            memset(lights, 0, kNumLights * sizeof(pfLight *));
    }
}

// ------------------------------------------------------------------ modes

void pfGeoState::setMode(int mode, int value)
{
    // A valid mode is stored, marked set and counted as a change.
    ModeSlot s = modeSlot(this, mode);
    if (s.valid()) {
        s.set(value);
        mask |= static_cast<uint32_t>(mode);
        changeCount++;
        return;
    }
    // The old integer form is scaled to [0,1]: for example, 51 becomes 0.2. It marks ALPHAFUNC,
    // the bit under which the reference is kept.
    if (mode == PFSTATE_ALPHAREF) {
        alphaRef = static_cast<float>(value) * kAlphaRefScale;
        mask |= PFSTATE_ALPHAFUNC;
        changeCount++;
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfGeoState::setMode of PFSTATE_ALPHAREF is obsolete -- use pfGStateVal with float in [0,1].");
        return;
    }
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoState::setMode() Unknown mode %ld.", static_cast<long>(mode));
}

int pfGeoState::getMode(int mode) const
{
    ModeSlot s = modeSlot(this, mode);
    if (s.valid())
        return s.get();
    if (mode == PFSTATE_ALPHAREF) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfGeoSate::getMode of PFSTATE_ALPHAREF is obsolete -- use pfGetGStateVal.");
        // The value is truncated, not rounded: an alphaRef of 0.5 gives 127.
        return static_cast<int>(255.0f * alphaRef);
    }
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoState::getMode() Unknown mode %ld.", static_cast<long>(mode));
    return -1;
}

// Returns the geostate's own value when its bit is set, otherwise the value from inheritedRecord.
// Returns -1 when there is no global record.
int pfGeoState::getCurMode(int mode) const
{
    ModeSlot s = modeSlot(this, mode);
    if (s.valid()) {
        auto bit = static_cast<uint32_t>(mode);
        if (mask & bit)
            return s.get();
        const pfGeoState *from = inheritedRecord(bit);
        return from ? modeSlot(from, mode).get() : -1;
    }
    if (mode == PFSTATE_ALPHAREF) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfGeoSate::getCurMode of PFSTATE_ALPHAREF is obsolete -- use pfGetGStateVal.");
        const pfGeoState *from = alphaRefRecord(this);
        return from ? static_cast<int>(255.0f * from->alphaRef) : -1;
    }
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoState::getCurMode() Unknown mode %ld.", static_cast<long>(mode));
    return -1;
}

// The value is stored as given, without clamping to [0,1].
void pfGeoState::setVal(int mode, float value)
{
    if (mode != PFSTATE_ALPHAREF) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoState::setVal() Unknown mode %ld.", static_cast<long>(mode));
        return;
    }
    alphaRef = value;
    mask |= PFSTATE_ALPHAFUNC;
    changeCount++;
}

float pfGeoState::getVal(int mode) const
{
    if (mode != PFSTATE_ALPHAREF) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoState::getVal() Unknown mode %ld.", static_cast<long>(mode));
        return -1.0f;
    }
    return alphaRef;
}

float pfGeoState::getCurVal(int mode) const
{
    if (mode != PFSTATE_ALPHAREF) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoState::getVal() Unknown mode %ld.", static_cast<long>(mode));
        return -1.0f;
    }
    const pfGeoState *from = alphaRefRecord(this);
    return from ? from->alphaRef : -1.0f;
}

// Only the bits are cleared. Slot values and held objects stay, so an inherited texture is still
// referenced. The DL-invalid flag is recomputed because the HIGHLIGHT bit may have been cleared.
void pfGeoState::setInherit(uint32_t bits)
{
    mask &= ~bits;
    changeCount++;
    pr_updateDLInvalid();
}

// ------------------------------------------------------------- attributes

void pfGeoState::setAttr(int attr, void *obj)
{
    if (isObjectAttr(attr)) {
        // Referenced first: the new object may be the one in the slot.
        pfMemory::ref(obj);
        pfMemory::unref(objectSlot(this, attr));
        setObjectSlot(this, attr, obj);
        // The side of a material stays the material's own: one material
        // may be the front in one geostate and the back in another, and the
        // slot it is in says which face it is applied to.
        if (obj)
            mask |= static_cast<uint32_t>(attr);
        else
            mask &= ~static_cast<uint32_t>(attr);
        changeCount++;
        // Setting or clearing a highlight can change whether the geostate may be kept in a display
        // list.
        if (attr == PFSTATE_HIGHLIGHT)
            pr_updateDLInvalid();
        return;
    }
    if (attr == PFSTATE_LIGHTS) {
        auto *const *given = static_cast<pfLight *const *>(obj);
        // A null array clears the bit, releases every entry and frees the array.
        if (!given) {
            mask &= ~static_cast<uint32_t>(PFSTATE_LIGHTS);
            changeCount++;
            if (lights) {
                for (int i = 0; i < kNumLights; i++)
                    pfMemory::unref(lights[i]);
                pfMemory::free(lights);
                lights = nullptr;
            }
            return;
        }
        // If allocation fails, the call returns with nothing changed.
        if (!lights) {
            lights = pr_newLights();
            if (!lights)
                return;
        }
        // The new lights are referenced before the old ones are released, so a light present in
        // both arrays keeps a count above zero.
        for (int i = 0; i < kNumLights; i++)
            pfMemory::ref(given[i]);
        // The old entries are held even while the lights are inherited.
        for (int i = 0; i < kNumLights; i++)
            pfMemory::unref(lights[i]);
        // The caller's array may be the geostate's own.
        memmove(lights, given, kNumLights * sizeof(pfLight *));
        mask |= PFSTATE_LIGHTS;
        changeCount++;
        return;
    }
    auto bits = static_cast<uint32_t>(attr);
    // Zero or a single bit means an unknown attribute. For example, 0x30 has two bits, so it gets
    // the one-per-call message instead.
    if ((bits & (bits - 1)) == 0)
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoState::setAttr() Unknown attribute %d.", attr);
    else
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfGeoState::setAttr() Attribute %d is invalid.Only one attribute allowed per call.", attr);
}

// Returns what is stored even when the element's bit is cleared, for example the lights array
// after setInherit.
void *pfGeoState::getAttr(int attr) const
{
    if (isObjectAttr(attr))
        return objectSlot(this, attr);
    if (attr == PFSTATE_LIGHTS)
        return lights;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoState::setAttr() Unknown attribute %ld.", static_cast<long>(attr));
    return nullptr;
}

void *pfGeoState::getCurAttr(int attr) const
{
    if (isObjectAttr(attr) || attr == PFSTATE_LIGHTS) {
        auto bit = static_cast<uint32_t>(attr);
        // Uses the same rule as getCurMode: the geostate's own value if its bit is set, otherwise
        // the inherited record, otherwise null.
        const pfGeoState *from = (mask & bit) ? this : inheritedRecord(bit);
        if (!from)
            return nullptr;
        return attr == PFSTATE_LIGHTS ? static_cast<void *>(from->lights) : objectSlot(from, attr);
    }
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoState::setAttr() Unknown attribute %ld.", static_cast<long>(attr));
    return nullptr;
}

// -------------------------------------------------------------- callbacks

void pfGeoState::setFuncs(pfGStateFuncType pre, pfGStateFuncType post, void *data)
{
    // Callbacks always make the geostate DL-invalid, so the flag is recomputed after they are
    // stored.
    cbData = data;
    postFunc = post;
    preFunc = pre;
    changeCount++;
    pr_updateDLInvalid();
}

void pfGeoState::getFuncs(pfGStateFuncType *pre, pfGStateFuncType *post, void **data) const
{
    if (pre)
        *pre = preFunc;
    if (post)
        *post = postFunc;
    if (data)
        *data = cbData;
}

void pfGeoState::pr_updateDLInvalid(void)
{
    // The flag holds exactly when there is a pre or post callback or a highlight is set. Every
    // change to any of these must call this function again.
    if (preFunc || postFunc || (mask & PFSTATE_HIGHLIGHT))
        flags |= PFSTATE_FLAG_DLINVALID;
    else
        flags &= static_cast<uint16_t>(~PFSTATE_FLAG_DLINVALID);
}

// Applies `fn` (ref, unref or unrefDelete) to each held object. The list is gathered first, so
// `fn` runs over a fixed set.
void pfGeoState::pr_refGState(int (*fn)(void *)) const
{
    const void *held[kMaxHeld];
    int n = heldObjects(this, held);
    for (int i = 0; i < n; i++)
        fn(const_cast<void *>(held[i]));
}

void pfGeoState::pr_setLastApplied(pfState *state)
{
    if (!state)
        return;
    // Recording the state lets the destructor find it and clear its lastGState.
    noteApplied(state);
    state->lastGState = this;
}

void pfGeoState::pr_owePostDraw(void)
{
    pfGeoState *save = pfSaveGState;
    if (!save)
        return;
    // The save record takes over the post callback with this geostate as its data, which lets
    // dropPending find and cancel it.
    save->postFunc = postFunc;
    save->cbData = this;
    // The state is registered only when there is a callback to cancel and a current state to
    // record.
    if (postFunc && pfCurState)
        noteApplied(pfCurState);
}

// -------------------------------------------------- compare, copy, print

int pfGeoState::compare(const pfMemory *other) const
{
    // The parent comparison decides first, and an object always equals itself.
    int r = parentCompare(other);
    if (r)
        return r;
    if (other == this)
        return 0;
    const auto *o = static_cast<const pfGeoState *>(other);
    // Geostates with different masks are never equal. After that, only elements whose bits are set
    // are compared, and slot contents under cleared bits are ignored.
    if ((r = order(mask, o->mask)))
        return r;
    if ((mask & PFSTATE_LIGHTS) && (r = compareLights(this, o)))
        return r;

    struct ObjElt {
        uint32_t bit;
        const void *a, *b;
    };
    const ObjElt objs[] = {
        {PFSTATE_LIGHTMODEL, lightModel, o->lightModel}, {PFSTATE_FRONTMTL, frontMtl, o->frontMtl},
        {PFSTATE_BACKMTL, backMtl, o->backMtl},          {PFSTATE_TEXTURE, texture, o->texture},
        {PFSTATE_TEXENV, texEnv, o->texEnv},             {PFSTATE_TEXGEN, texGen, o->texGen},
        {PFSTATE_LPOINTSTATE, lpState, o->lpState},      {PFSTATE_COLORTABLE, colortable, o->colortable},
        {PFSTATE_FOG, fog, o->fog},                      {PFSTATE_HIGHLIGHT, highlight, o->highlight},
    };
    for (const ObjElt &e : objs)
        if ((mask & e.bit) && (r = objCompare(e.a, e.b)))
            return r;

    if (mask & PFSTATE_ALPHAFUNC) {
        // The reference is compared before the function, both under the ALPHAFUNC bit.
        if ((r = order(alphaRef, o->alphaRef)) || (r = order(alphaFunc, o->alphaFunc)))
            return r;
    }
    static const int modes[] = {
        PFSTATE_CULLFACE,     PFSTATE_TRANSPARENCY,   PFSTATE_DECAL,         PFSTATE_ANTIALIAS,
        PFSTATE_SHADEMODEL,   PFSTATE_ENTEXTURE,      PFSTATE_ENLIGHTING,    PFSTATE_ENFOG,
        PFSTATE_ENWIREFRAME,  PFSTATE_ENHIGHLIGHTING, PFSTATE_ENCOLORTABLE,  PFSTATE_ENLPOINTSTATE,
        PFSTATE_ENTEXGEN,
    };
    for (int m : modes)
        if ((mask & static_cast<uint32_t>(m)) && (r = order(modeSlot(this, m).get(), modeSlot(o, m).get())))
            return r;

    // Callbacks and their data are compared by address whatever the mask says.
    if ((r = order(reinterpret_cast<uintptr_t>(preFunc), reinterpret_cast<uintptr_t>(o->preFunc))) ||
        (r = order(reinterpret_cast<uintptr_t>(postFunc), reinterpret_cast<uintptr_t>(o->postFunc))) ||
        (r = order(reinterpret_cast<uintptr_t>(cbData), reinterpret_cast<uintptr_t>(o->cbData))))
        return r;
    return 0;
}

int pfGeoState::copy(const pfMemory *src)
{
    int r = parentCopy(src, 0);
    // Any result other than 2 from the parent copy ends the copy and is returned as it is.
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfGeoState *>(src);

    // What this geostate holds now is let go only once the new objects are
    // held and the slots copied: releasing may delete objects, and with
    // them whatever they held, possibly the source.
    const void *old[kMaxHeld];
    int nOld = heldObjects(this, old);

    mask = s->mask;
    lightModel = s->lightModel;
    frontMtl = s->frontMtl;
    backMtl = s->backMtl;
    texture = s->texture;
    detailTexture = s->detailTexture;
    texEnv = s->texEnv;
    texGen = s->texGen;
    lpState = s->lpState;
    colortable = s->colortable;
    fog = s->fog;
    highlight = s->highlight;
    alphaRef = s->alphaRef;
    flags = s->flags;
    cullFace = s->cullFace;
    transparency = s->transparency;
    decal = s->decal;
    antialias = s->antialias;
    shadeModel = s->shadeModel;
    backColorMode = s->backColorMode;
    frontColorMode = s->frontColorMode;
    alphaFunc = s->alphaFunc;
    enLighting = s->enLighting;
    enFog = s->enFog;
    enWireframe = s->enWireframe;
    enHighlighting = s->enHighlighting;
    enColortable = s->enColortable;
    enTexture = s->enTexture;
    enTexGen = s->enTexGen;
    enLPointState = s->enLPointState;
    restoreSel = s->restoreSel;
    preFunc = s->preFunc;
    postFunc = s->postFunc;
    cbData = s->cbData;

    if (!s->lights) {
        pfMemory::free(lights);
        lights = nullptr;
    } else {
        // If the array cannot be allocated, the lights bit is cleared so the mask does not claim
        // lights that are not there.
        if (!lights)
            lights = pr_newLights();
        if (lights)
            memcpy(lights, s->lights, kNumLights * sizeof(pfLight *));
        else
            mask &= ~static_cast<uint32_t>(PFSTATE_LIGHTS);
    }
    // A source that is no geostate (the global state record) may carry
    // flags that do not match what this geostate now sets.
    pr_updateDLInvalid();
    changeCount++;

    // For example, a texture held before and named by the source is referenced before it is
    // released, so it survives the copy.
    pr_refGState(pfMemory::ref);
    for (int i = 0; i < nOld; i++)
        pfMemory::unrefDelete(const_cast<void *>(old[i]));
    return 1;
}

int pfGeoState::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    return pr_printObject(this, "pfGeoState", prefix, file);
}

// ------------------------------------------------------- apply and load

int pfGeoState::apply(void)
{
    // While a display list is being recorded, the display-list hook handles the apply; otherwise
    // the immediate hook does. A missing hook makes the apply return 0.
    if (pfDispList *dl = pfGetCurDList())
        return _pfGStateHook.dlApply ? _pfGStateHook.dlApply(this, dl) : 0;
    return _pfGStateHook.imApply ? _pfGStateHook.imApply(this) : 0;
}

void pfGeoState::load(void)
{
    if (pfDispList *dl = pfGetCurDList()) {
        dl->pr_recordPtr(DL_LOADGSTATE, this);
        // Played, the load replaces the set elements and its pre-draw
        // callback may change anything: a later setting equal to what the
        // list recorded before must still be recorded.
        dl->pr_forget();
        return;
    }
    // Without a load hook, an immediate load does nothing.
    if (_pfGStateHook.load)
        _pfGStateHook.load(this);
}

void pfGeoState::applyTable(pfList *table)
{
    if (pfDispList *dl = pfGetCurDList()) {
        dl->pr_recordPtr(DL_GSTATE_TABLE, table);
        // Both the list and the global table track the table while recording, so applies recorded
        // later see it.
        dl->gstateTable = table;
        pfCurGStateTable = table;
        return;
    }
    pr_applyGStateTable(table);
}

// ------------------------------------------------------- flat functions

namespace {
bool nullGState(const pfGeoState *gs, const char *fn)
{
    // True when `gs` is missing; the flat functions below then skip the call and return their own
    // fallback.
    return !pr_haveObject(gs, fn, "pfGeoState");
}
} // namespace

pfGeoState *pfNewGState(void *arena)
{
    // The geostate is allocated in `arena` through the placement form of operator new.
    return new (arena) pfGeoState;
}

pfType *pfGetGStateClassType(void)
{
    return pfGeoState::classType;
}

void pfGStateMode(pfGeoState *gs, int mode, int val)
{
    if (!nullGState(gs, "pfGStateMode"))
        gs->setMode(mode, val);
}

int pfGetGStateMode(const pfGeoState *gs, int mode)
{
    return nullGState(gs, "pfGetGStateMode") ? -1 : gs->getMode(mode);
}

int pfGetGStateCurMode(const pfGeoState *gs, int mode)
{
    return nullGState(gs, "pfGetGStateCurMode") ? -1 : gs->getCurMode(mode);
}

void pfGStateVal(pfGeoState *gs, int mode, float val)
{
    if (!nullGState(gs, "pfGStateVal"))
        gs->setVal(mode, val);
}

float pfGetGStateVal(const pfGeoState *gs, int mode)
{
    // A null geostate gives 0 here, whereas the mode getters give -1.
    return nullGState(gs, "pfGetGStateVal") ? 0.0f : gs->getVal(mode);
}

float pfGetGStateCurVal(const pfGeoState *gs, int mode)
{
    return nullGState(gs, "pfGetGStateCurVal") ? 0.0f : gs->getCurVal(mode);
}

void pfGStateInherit(pfGeoState *gs, uint32_t mask)
{
    if (!nullGState(gs, "pfGStateInherit"))
        gs->setInherit(mask);
}

uint32_t pfGetGStateInherit(const pfGeoState *gs)
{
    // A null geostate gives ~0u.
    return nullGState(gs, "pfGetGStateInherit") ? ~0u : gs->getInherit();
}

void pfGStateAttr(pfGeoState *gs, int attr, void *obj)
{
    if (!nullGState(gs, "pfGStateAttr"))
        gs->setAttr(attr, obj);
}

void *pfGetGStateAttr(const pfGeoState *gs, int attr)
{
    return nullGState(gs, "pfGetGStateAttr") ? nullptr : gs->getAttr(attr);
}

void *pfGetGStateCurAttr(const pfGeoState *gs, int attr)
{
    return nullGState(gs, "pfGetGStateCurAttr") ? nullptr : gs->getCurAttr(attr);
}

void pfGStateFuncs(pfGeoState *gs, pfGStateFuncType pre, pfGStateFuncType post, void *data)
{
    if (!nullGState(gs, "pfGStateFuncs"))
        gs->setFuncs(pre, post, data);
}

void pfGetGStateFuncs(const pfGeoState *gs, pfGStateFuncType *pre, pfGStateFuncType *post, void **data)
{
    if (!nullGState(gs, "pfGetGStateFuncs"))
        gs->getFuncs(pre, post, data);
}

void pfLoadGState(pfGeoState *gs)
{
    if (!nullGState(gs, "pfLoadGState"))
        gs->load();
}

void pfApplyGState(pfGeoState *gs)
{
    if (!nullGState(gs, "pfApplyGState"))
        gs->apply();
}

void pfApplyGStateTable(pfList *table)
{
    // The table is passed through without a null check.
    pfGeoState::applyTable(table);
}
