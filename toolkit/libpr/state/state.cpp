// The pfState class and the calls that act on its stack as a whole: push,
// pop, flush, force, override and the basic state.
#include "prstate.h"

#include "dlist.h"
#include "gfxtype.h"
#include "list.h"
#include "notify.h"
#include "statcount.h"
#include "stateglob.h"
#include "stateobj.h"
#include "transp.h"
#include "type.h"

#include <GL/gl.h>
#include <cstdint>
#include <cstring>

// Keeps one stack of geostate records per pfState, with a save record beside each level. The
// process globals pfCurGState and pfSaveGState point at levels[depth] and saves[depth]. Outside a
// geostate application, an element setter claims its element for the current level. Inside one, it
// first has the old value noted in the save record, so a flush can put GL back. Push copies the
// level up and starts a fresh save, pop reapplies from the level below whatever the top level or
// its save touched, and force resends every element any level touched. Each public call records
// into the open display list or runs its immediate twin, and the players at the end replay the
// records.
pfType *pfState::classType;
// Hooks into code outside this file: one apply function per element index, plus saveState,
// applyTable and selectDrawFuncs. Each use here checks for null first, so a missing hook just
// skips that step.
_pfStateHooks _pfStateHook;
// Nonzero only while _pfForceState reapplies the whole record, which makes applyAttribute send
// objects in full.
int _pfStateForcing;

namespace {
// Element bits 0 to 25; pr_reapplyElements never looks at higher bits.
constexpr int kNumElements = 26;
// The highest level index a push may reach, so depth runs from 0 to PF_MAX_STATE_DEPTH - 1 over
// the levels and saves arrays.
constexpr int kMaxDepth = PF_MAX_STATE_DEPTH - 1;
// Starting entry count of the compiled and lightTable arrays.
constexpr int kFirstTable = 256;
constexpr int kNameListLen = 64;

// The enable token and enable byte of each enable element.
int enableToken(uint32_t bit)
{
    // Element bits that are not enables give token 0.
    switch (bit) {
    case PFSTATE_ENLIGHTING: return PFENABLE_LIGHTING;
    case PFSTATE_ENTEXTURE: return PFENABLE_TEXTURE;
    case PFSTATE_ENFOG: return PFENABLE_FOG;
    case PFSTATE_ENWIREFRAME: return PFENABLE_WIREFRAME;
    case PFSTATE_ENCOLORTABLE: return PFENABLE_COLORTABLE;
    case PFSTATE_ENHIGHLIGHTING: return PFENABLE_HIGHLIGHTING;
    case PFSTATE_ENTEXGEN: return PFENABLE_TEXGEN;
    case PFSTATE_ENLPOINTSTATE: return PFENABLE_LPOINTSTATE;
    default: return 0;
    }
}

uint8_t enableByte(const pfGeoState *g, uint32_t bit)
{
    // Any other bit reads as 0, which would pick the disable call.
    switch (bit) {
    case PFSTATE_ENLIGHTING: return g->enLighting;
    case PFSTATE_ENTEXTURE: return g->enTexture;
    case PFSTATE_ENFOG: return g->enFog;
    case PFSTATE_ENWIREFRAME: return g->enWireframe;
    case PFSTATE_ENCOLORTABLE: return g->enColortable;
    case PFSTATE_ENHIGHLIGHTING: return g->enHighlighting;
    case PFSTATE_ENTEXGEN: return g->enTexGen;
    case PFSTATE_ENLPOINTSTATE: return g->enLPointState;
    default: return 0;
    }
}

// The object slot of an attribute element (not the lights).
void *attrSlot(const pfGeoState *g, uint32_t bit)
{
    // Lights and the mode elements have no object slot and give null, so applyAttribute does
    // nothing for them.
    switch (bit) {
    case PFSTATE_FRONTMTL: return g->frontMtl;
    case PFSTATE_TEXTURE: return g->texture;
    case PFSTATE_TEXENV: return g->texEnv;
    case PFSTATE_COLORTABLE: return g->colortable;
    case PFSTATE_BACKMTL: return g->backMtl;
    case PFSTATE_FOG: return g->fog;
    case PFSTATE_LIGHTMODEL: return g->lightModel;
    case PFSTATE_HIGHLIGHT: return g->highlight;
    case PFSTATE_LPOINTSTATE: return g->lpState;
    case PFSTATE_TEXGEN: return g->texGen;
    default: return nullptr;
    }
}

void setAttrSlot(pfGeoState *g, uint32_t bit, void *obj)
{
    switch (bit) {
    case PFSTATE_FRONTMTL: g->frontMtl = static_cast<pfMaterial *>(obj); break;
    case PFSTATE_TEXTURE: g->texture = static_cast<pfTexture *>(obj); break;
    case PFSTATE_TEXENV: g->texEnv = static_cast<pfTexEnv *>(obj); break;
    case PFSTATE_COLORTABLE: g->colortable = static_cast<pfColortable *>(obj); break;
    case PFSTATE_BACKMTL: g->backMtl = static_cast<pfMaterial *>(obj); break;
    case PFSTATE_FOG: g->fog = static_cast<pfFog *>(obj); break;
    case PFSTATE_LIGHTMODEL: g->lightModel = static_cast<pfLightModel *>(obj); break;
    case PFSTATE_HIGHLIGHT: g->highlight = static_cast<pfHighlight *>(obj); break;
    case PFSTATE_LPOINTSTATE: g->lpState = static_cast<pfLPointState *>(obj); break;
    case PFSTATE_TEXGEN: g->texGen = static_cast<pfTexGen *>(obj); break;
    default: break;
    }
}

void applyAttribute(int b, uint32_t bit, const pfGeoState *src)
{
    // The object is read before any slot is cleared; when forcing, `src` is the current record
    // itself, so clearing first would lose it.
    void *obj = attrSlot(src, bit);
    void (*apply)(void *) = _pfStateHook.apply[b];
    if (!obj || !apply)
        return;
    pfGeoState *g = pfCurGState;
    if (_pfStateForcing) {
        // With nothing in force the object sends all of itself; it puts
        // itself back into the record as it applies.
        setAttrSlot(g, bit, nullptr);
        apply(obj);
        if (!attrSlot(g, bit))
            setAttrSlot(g, bit, obj);
        return;
    }
    // Outside a force the apply function gets the object and may skip whatever it finds already in
    // force.
    apply(obj);
}

// The shade-model and wireframe fix-ups after geoset draw routines changed
// GL behind the state calls; `top` is the current record and `ownFlags`
// says which shade model the state calls last set.
void fixDrawModes(const pfGeoState *top, uint16_t ownFlags)
{
    // DRAWFLAT means a draw routine changed the shade model. It is reset to flat only if OWNFLAT
    // says the state calls last chose flat, and to smooth otherwise.
    if (top->flags & PFSTATE_FLAG_DRAWFLAT)
        _pfShadeModel((ownFlags & PFSTATE_FLAG_OWNFLAT) ? GL_FLAT : GL_SMOOTH);
    // WFRESTORE asks for wireframe to be put back as WFON records it.
    if (top->flags & PFSTATE_FLAG_WFRESTORE) {
        if (top->flags & PFSTATE_FLAG_WFON)
            _pfEnable(PFENABLE_WIREFRAME);
        else
            _pfDisable(PFENABLE_WIREFRAME);
    }
}

int gfxType(void)
{
    // A negative cached type means none is known yet, so the graphics type is queried.
    int t = _pfCurGfxType.gfxType;
    return t >= 0 ? t : _pfGetGfxType();
}

void *calloc8Lights(void *arena)
{
    // Eight light pointers per record, the size pr_reapplyElements copies for the lights element.
    return pfMemory::calloc(8, sizeof(pfLight *), arena);
}
} // namespace

// ------------------------------------------------- post-draw callbacks

void pr_runPendingPostFunc(pfGeoState *save)
{
    // A post-draw callback left pending by the last geostate application; owner and data come from
    // the save record's cbData.
    pfGStateFuncType func = save->postFunc;
    if (!func)
        return;
    auto *owner = static_cast<pfGeoState *>(save->cbData);
    // Cleared first: a callback that applies, flushes or pops must not find
    // itself pending again.
    save->postFunc = nullptr;
    save->cbData = nullptr;
    // The callback runs as if inside a geostate, so element changes it makes are saved for the
    // next flush rather than claimed by the level; the caller's flag comes back afterwards.
    int inGState = pfInGStateFlag;
    pfInGStateFlag = 1;
    func(owner, owner ? owner->cbData : nullptr);
    pfInGStateFlag = inGState;
}

// ------------------------------------------------------- object steps

int pr_printObject(const void *obj, const char *cls, const char *prefix, FILE *file)
{
    // A null file prints to stderr and a null prefix prints as empty; the object is shown only by
    // its address.
    fprintf(file ? file : stderr, "%s%s: 0x%lx\n", prefix ? prefix : "", cls,
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(obj)));
    return 1;
}

bool pr_haveObject(const void *obj, const char *fn, const char *cls)
{
    if (obj)
        return true;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s() NULL %s*.", fn, cls);
    return false;
}

// ------------------------------------------------------ the element rules

int pr_beginElement(uint32_t bit)
{
    // Each element setter calls this first and must do nothing on 0, which means the element is
    // frozen by pfOverride.
    pfGeoState *g = pfCurGState;
    if (g->overrideMask & bit)
        return 0;
    // Inside an application, only the first change of an element since the last flush saves its
    // old value, since saveState is skipped once the save mask has the bit. Every change is noted
    // in pfCurModVec.
    if (pfInGStateFlag) {
        if (!(pfSaveGState->mask & bit) && _pfStateHook.saveState)
            _pfStateHook.saveState(bit);
        pfCurModVec |= bit;
    } else {
        // Outside, the level owns the element and the save record drops it, so a flush no longer
        // reverts it. For example, pfEnable(PFENABLE_LIGHTING) sets the lighting bit in g->mask
        // and clears it from the save mask.
        g->mask |= bit;
        pfSaveGState->mask &= ~bit;
    }
    return 1;
}

void pr_reapplyElements(uint32_t bits, const pfGeoState *src, int load)
{
    // Indexed by whether the enable byte is nonzero: 0 disables, 1 enables.
    static void (*const enableCall[2])(int) = {_pfDisable, _pfEnable};
    // Stops early once every requested bit has been handled.
    for (int b = 0; b < kNumElements && bits; b++) {
        uint32_t bit = 1u << b;
        if (!(bits & bit))
            continue;
        bits &= ~bit;
        switch (bit) {
        case PFSTATE_ENLIGHTING:
        case PFSTATE_ENTEXTURE:
        case PFSTATE_ENFOG:
        case PFSTATE_ENWIREFRAME:
        case PFSTATE_ENCOLORTABLE:
        case PFSTATE_ENHIGHLIGHTING:
        case PFSTATE_ENTEXGEN:
        case PFSTATE_ENLPOINTSTATE:
            enableCall[enableByte(src, bit) != 0](enableToken(bit));
            break;
        case PFSTATE_TRANSPARENCY:
            _pfTransparency(src->transparency);
            break;
        // Reference and function go out together, which is why PFSTATE_ALPHAREF does nothing of
        // its own.
        case PFSTATE_ALPHAFUNC: {
            float ref = src->alphaRef;
            int func = src->alphaFunc;
            _pfAlphaFunc(ref, func);
            break;
        }
        case PFSTATE_ANTIALIAS:
            _pfAntialias(src->antialias);
            break;
        case PFSTATE_CULLFACE:
            _pfCullFace(src->cullFace);
            break;
        case PFSTATE_DECAL:
            _pfDecal(src->decal);
            break;
        case PFSTATE_SHADEMODEL:
            _pfShadeModel(src->shadeModel);
            break;
        case PFSTATE_ALPHAREF:
            break; // goes with the alpha function
        case PFSTATE_LIGHTS:
            if (src->lights && _pfStateHook.apply[b]) {
                // A copy: the array may be the very record being applied.
                pfLight *lights[8];
                memcpy(lights, src->lights, sizeof lights);
                _pfStateHook.apply[b](lights);
            }
            break;
        case PFSTATE_HIGHLIGHT:
            // Geosets resolve the highlight when they draw; only a load
            // makes it part of the state.
            if (load)
                applyAttribute(b, bit, src);
            break;
        default:
            applyAttribute(b, bit, src);
            break;
        }
    }
}

void pr_applyGStateTable(pfList *table)
{
    // Without the hook the table is only recorded for the process, and nothing is applied.
    if (_pfStateHook.applyTable)
        _pfStateHook.applyTable(table);
    else
        pfCurGStateTable = table;
}

// ----------------------------------------------------------- the object

void pfState::init(void)
{
    // Safe to call more than once; the first call makes the type and installs the players of this
    // file.
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfState");
    pfDispList::pr_setPlayer(DL_FLUSHSTATE, pfDispList::pr_caseDL_FLUSHSTATE);
    pfDispList::pr_setPlayer(DL_OVERRIDE, pfDispList::pr_caseDL_OVERRIDE);
    pfDispList::pr_setPlayer(DL_ORFLAG, pfDispList::pr_caseDL_ORFLAG);
    pfDispList::pr_setPlayer(DL_LOADSTATE, pfDispList::pr_caseDL_LOADSTATE);
    pfDispList::pr_setPlayer(DL_PUSHSTATE, pfDispList::pr_caseDL_PUSHSTATE);
    pfDispList::pr_setPlayer(DL_POPSTATE, pfDispList::pr_caseDL_POPSTATE);
    pfDispList::pr_setPlayer(DL_SELECTSTATE, pfDispList::pr_caseDL_SELECTSTATE);
    pfDispList::pr_setPlayer(DL_BASICSTATE, pfDispList::pr_caseDL_BASICSTATE);
    pfDispList::pr_setPlayer(DL_CLEAR, pfDispList::pr_caseDL_CLEAR);
    pfDispList::pr_setPlayer(DL_CULLFACE, pfDispList::pr_caseDL_CULLFACE);
    pfDispList::pr_setPlayer(DL_AFUNC, pfDispList::pr_caseDL_AFUNC);
    pfDispList::pr_setPlayer(DL_ENABLE, pfDispList::pr_caseDL_ENABLE);
    pfDispList::pr_setPlayer(DL_DISABLE, pfDispList::pr_caseDL_DISABLE);
    pfDispList::pr_setPlayer(DL_SHADEMODEL, pfDispList::pr_caseDL_SHADEMODEL);
}

// Constructing a pfState makes it the current state of the process, through pr_makeCurrent at the
// end.
pfState::pfState()
    : lastGState(nullptr), curSave(&saves[0]), epochAtLastApply(0), maskAtLastApply(0), depth(0), compiledLen(0),
      compiled(nullptr), lightLen(0), lightTable(nullptr), lightEpoch(1), transpOverride(0), decalOverride(0),
      boundTextures(nullptr), names(nullptr), matrixSerial(0)
{
    type = classType;
    void *arena = getArena();
    // Every level and save record gets its own zeroed eight-light array.
    for (int i = 0; i < PF_MAX_STATE_DEPTH; i++) {
        levels[i].lights = static_cast<pfLight **>(calloc8Lights(arena));
        saves[i].lights = static_cast<pfLight **>(calloc8Lights(arena));
    }
    compiled = static_cast<int32_t *>(pfMemory::calloc(kFirstTable, sizeof(int32_t), arena));
    compiledLen = compiled ? kFirstTable : 0;
    lightTable = static_cast<int32_t *>(pfMemory::calloc(kFirstTable, sizeof(int32_t), arena));
    lightLen = lightTable ? kFirstTable : 0;

    boundTextures = new (arena) pfList(4, kNameListLen);
    if (boundTextures)
        boundTextures->ref();

    // A fresh name space starts with one user, this state, and holds one reference to each of its
    // lists; attach adds one more of each per sharing state.
    names = static_cast<_pfGLNameSpace *>(pfMemory::calloc(1, sizeof(_pfGLNameSpace), arena));
    if (names) {
        names->dlNames = new (arena) pfList(4, kNameListLen);
        names->texNames = new (arena) pfList(4, kNameListLen);
        if (names->dlNames)
            names->dlNames->ref();
        if (names->texNames)
            names->texNames->ref();
        names->refCount = 1;
    }

    // Level 0 starts with smooth shading and an alpha test that always passes, at reference 0.
    levels[0].shadeModel = GL_SMOOTH;
    levels[0].alphaFunc = GL_ALWAYS;
    levels[0].alphaRef = 0.0f;
    pr_makeCurrent();
}

// Process globals are cleared only when this state is current, and pfCurGLNames only if it is this
// state's own name space.
pfState::~pfState()
{
    // The process has no current state until another is selected; better
    // none than one that points into freed memory.
    if (pfCurState == this) {
        pfCurState = nullptr;
        pfCurGState = nullptr;
        pfSaveGState = nullptr;
        if (pfCurGLNames == names)
            pfCurGLNames = nullptr;
    }
    pfMemory::free(compiled);
    pfMemory::free(lightTable);
    compiled = lightTable = nullptr;
    compiledLen = lightLen = 0;
    if (boundTextures)
        boundTextures->unrefDelete();
    boundTextures = nullptr;
    pr_releaseNames(names);
    names = nullptr;
    for (int i = 0; i < PF_MAX_STATE_DEPTH; i++) {
        pfMemory::free(levels[i].lights);
        pfMemory::free(saves[i].lights);
        levels[i].lights = saves[i].lights = nullptr;
    }
}

void pfState::pr_releaseNames(_pfGLNameSpace *ns)
{
    if (!ns)
        return;
    // The lists lose one reference on every release, matching the one that creation or attach
    // took, while the space itself is freed only when its count reaches 0.
    if (ns->dlNames)
        ns->dlNames->unrefDelete();
    if (ns->texNames)
        ns->texNames->unrefDelete();
    if (--ns->refCount > 0)
        return;
    if (pfCurGLNames == ns)
        pfCurGLNames = nullptr;
    pfMemory::free(ns);
}

void pfState::pr_makeCurrent(void)
{
    pfCurState = this;
    // The current record is always the level at `depth`; the save record is curSave, which push
    // and pop keep at saves[depth].
    pfCurGState = &levels[depth];
    pfCurGLNames = names;
    pfSaveGState = curSave;
}

int pfState::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r)
        return r;
    // Two distinct states are ordered by address, since they never compare equal by content.
    return this < other ? -1 : (this > other ? 1 : 0);
}

int pfState::copy(const pfMemory *src)
{
    // Refused before anything is copied, so the target stays as it was.
    if (src == this)
        return 1;
    if (!checkCopySource(src))
        return 0;
    pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfState::copy() - unimplemented\n");
    return 0;
}

int pfState::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    return pr_printObject(this, "pfState", prefix, file);
}

void pfState::select(void)
{
    // The pointer is recorded, not the state's contents; the list then drops the values it was
    // tracking as current.
    if (pfDispList *dl = pfGetCurDList()) {
        dl->pr_recordPtr(DL_SELECTSTATE, this);
        // The list cannot know what the other state holds.
        dl->pr_forget();
        return;
    }
    pr_select();
}

void pfState::pr_select(void)
{
    // Selecting only switches records and the state table; GL is not resent, unlike pr_load.
    if (pfCurState == this)
        return;
    pr_makeCurrent();
    pr_applyGStateTable(levels[depth].gstateTable);
}

void pfState::load(void)
{
    if (pfDispList *dl = pfGetCurDList()) {
        dl->pr_recordPtr(DL_LOADSTATE, this);
        dl->pr_forget();
        return;
    }
    pr_load();
}

void pfState::pr_load(void)
{
    // Load resends everything: the state becomes current, then _pfForceState sends its whole
    // record to GL.
    pr_makeCurrent();
    pr_applyGStateTable(levels[depth].gstateTable);
    _pfForceState();
    if (_pfStateHook.selectDrawFuncs)
        _pfStateHook.selectDrawFuncs();
}

void pfState::attach(pfState *other)
{
    if (!other) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfState::attach() NULL pfState*.");
        return;
    }
    // Nothing happens when this state has no name space or both already share one.
    if (!names || other->names == names)
        return;
    _pfGLNameSpace *old = other->names;
    // One more user, and one more reference to each list, for `other`.
    names->refCount++;
    if (names->dlNames)
        names->dlNames->ref();
    if (names->texNames)
        names->texNames->ref();
    other->names = names;
    if (pfCurState == other)
        pfCurGLNames = names;
    // The old space is released last, after `other` already points at the shared one.
    other->pr_releaseNames(old);
    // What the other compiled names lists of its old space; in this space
    // everything must be compiled afresh.
    if (other->compiled)
        memset(other->compiled, 0, static_cast<size_t>(other->compiledLen) * sizeof(int32_t));
    if (other->lightTable)
        memset(other->lightTable, 0, static_cast<size_t>(other->lightLen) * sizeof(int32_t));
}

// ------------------------------------------------------------ the stack

void _pfPushState(void)
{
    pfState *s = pfCurState;
    if (!s)
        return;
    // A push past the deepest level is refused with a warning, and the depth stays as it was.
    if (s->depth + 1 > kMaxDepth) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfPushState() - Too many pushes.\n");
        return;
    }
    // Outside an application, values saved by the last geostate are restored first, so the new
    // level starts from what its record says.
    if (!pfInGStateFlag)
        _pfFlushState();
    pfGeoState *next = &s->levels[s->depth + 1];
    next->pr_copyRecord(&s->levels[s->depth]);
    pfCurGState = next;
    s->depth++;
    // The new level owns nothing yet; pop then reapplies only what was set after the push.
    next->mask = 0;
    pfGeoState *save = s->curSave;
    pfGeoState *nextSave = &s->saves[s->depth];
    // Inside an application the pending post-draw callback runs, and the save record carries on
    // into the new level.
    if (pfInGStateFlag) {
        pr_runPendingPostFunc(save);
        nextSave->pr_copyRecord(save);
    } else {
        // The level starts with nothing saved: what an earlier use of it
        // left there must not come back at a flush.
        nextSave->mask = 0;
        nextSave->postFunc = nullptr;
        nextSave->cbData = nullptr;
    }
    s->curSave = pfSaveGState = nextSave;
}

void _pfPopState(void)
{
    pfState *s = pfCurState;
    if (!s)
        return;
    pfGeoState *top = pfCurGState;
    pfGeoState *save = s->curSave;
    // Everything the top level set, plus everything its save record would restore, must be taken
    // back from the level below.
    uint32_t restore = top->mask | save->mask;
    if (s->depth - 1 < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfPopState() - Too many pops.\n");
        return;
    }
    if (!pfInGStateFlag)
        pr_runPendingPostFunc(save);
    pfGeoState *lower = &s->levels[s->depth - 1];
    // The top record takes the lower level's frozen set before the lower values are reapplied
    // while it is still current.
    top->overrideMask = lower->overrideMask;
    pr_reapplyElements(restore, lower, 0);
    pr_applyGStateTable(lower->gstateTable);
    // OWNFLAT is read from the lower level, whose shade model is the one now in force.
    fixDrawModes(top, lower->flags);
    s->depth--;
    pfCurGState = lower;
    s->curSave = pfSaveGState = &s->saves[s->depth];
    // Cleared so the next geostate application cannot assume any earlier geostate is still in GL.
    s->lastGState = nullptr;
}

void _pfFlushState(void)
{
    pfState *s = pfCurState;
    if (!s)
        return;
    pfGeoState *g = pfCurGState;
    pfGeoState *save = s->curSave;
    pr_runPendingPostFunc(save);
    // Saved values are written back except frozen ones, which keep what they hold.
    pr_reapplyElements(save->mask & ~g->overrideMask, save, 0);
    fixDrawModes(g, g->flags);
    // Frozen bits stay marked as saved, and nothing else is saved any more.
    save->mask = g->overrideMask;
    s->lastGState = nullptr;
}

void _pfForceState(void)
{
    pfState *s = pfCurState;
    if (!s)
        return;
    _pfFlushState();
    // Zeroing both tables makes every compiled entry count as absent, so objects go out again.
    if (s->compiled)
        memset(s->compiled, 0, static_cast<size_t>(s->compiledLen) * sizeof(int32_t));
    if (s->lightTable)
        memset(s->lightTable, 0, static_cast<size_t>(s->lightLen) * sizeof(int32_t));

    pfGeoState *g = pfCurGState;
    pfGeoState *save = s->curSave;
    uint32_t ownMask = g->mask;
    uint32_t saveMask = save->mask;
    uint32_t all = ownMask | saveMask;
    // The union covers what every level up to the current one set or saved, so each of those
    // elements goes out.
    for (int i = 0; i < s->depth; i++)
        all |= s->levels[i].mask | s->saves[i].mask;
    g->mask = all;
    save->mask = 0;

    // GL may hold anything here, so every element goes out even where the
    // record already has its value, frozen ones included.
    uint32_t frozen = g->overrideMask;
    g->overrideMask = 0;
    _pfStateForcing = 1;
    pr_reapplyElements(all, g, 1);
    _pfStateForcing = 0;
    g->overrideMask = frozen;

    // After the force, ownership and saved marks are as they were before it.
    g->mask = ownMask;
    save->mask = saveMask;
}

void _pfOverride(uint32_t mask, int flag)
{
    pfGeoState *g = pfCurGState;
    if (!g)
        return;
    // Only flag 1 freezes; 0 or any other value releases the bits of `mask`.
    if (flag == 1)
        g->overrideMask |= mask;
    else
        g->overrideMask &= ~mask;
}

void _pfBasicState(void)
{
    if (!pfCurGState)
        return;
    _pfDisable(PFENABLE_FOG);
    _pfDisable(PFENABLE_LIGHTING);
    _pfDisable(PFENABLE_TEXTURE);
    _pfDisable(PFENABLE_WIREFRAME);
    _pfDisable(PFENABLE_COLORTABLE);
    _pfDisable(PFENABLE_HIGHLIGHTING);
    _pfDisable(PFENABLE_LPOINTSTATE);
    _pfDisable(PFENABLE_TEXGEN);
    _pfShadeModel(GL_SMOOTH);
    _pfAlphaFunc(0.0f, GL_ALWAYS);
    _pfCullFace(0);
    _pfTransparency(0);
    // With a multisample framebuffer the antialias mode is left as it stands.
    if (!(gfxType() & PFGFXTYPE_MULTISAMPLE))
        _pfAntialias(0);
    _pfDecal(0);
}

// ----------------------------------------------------- the public calls

void pfPushState(void)
{
    if (pfDispList *dl = pfGetCurDList()) {
        dl->pr_record0(DL_PUSHSTATE);
        // After a recorded push the list cannot know the state values in force, so it drops them.
        dl->pr_forget();
    } else {
        _pfPushState();
    }
    _pfStatsStateOp(PFSTATS_S_PUSH);
}

void pfPopState(void)
{
    if (pfDispList *dl = pfGetCurDList()) {
        dl->pr_record0(DL_POPSTATE);
        dl->pr_forget();
    } else {
        _pfPopState();
    }
    _pfStatsStateOp(PFSTATS_S_POP);
}

void pfFlushState(void)
{
    if (pfDispList *dl = pfGetCurDList()) {
        dl->pr_record0(DL_FLUSHSTATE);
        dl->pr_forget();
    } else {
        _pfFlushState();
    }
    _pfStatsStateOp(PFSTATS_S_FLUSH);
}

void pfOverride(uint32_t mask, int flag)
{
    if (pfDispList *dl = pfGetCurDList()) {
        // When pr_wait fails, nothing is recorded and nothing is applied.
        if (!dl->pr_wait())
            return;
        dl->pr_appendOp(DL_OVERRIDE);
        dl->pr_appendUInt(mask);
        dl->pr_appendInt(flag);
        dl->pr_endRecord();
        // While frozen, recorded settings of these elements are ignored when
        // played, so the list no longer knows what they hold.
        dl->validMask &= ~mask;
        return;
    }
    _pfOverride(mask, flag);
}

uint32_t pfGetOverride(void)
{
    // With no current state nothing is frozen, so 0 comes back.
    return pfCurGState ? pfCurGState->overrideMask : 0;
}

void pfBasicState(void)
{
    if (pfDispList *dl = pfGetCurDList()) {
        dl->pr_record0(DL_BASICSTATE);
        // Played, it replaces most elements: a later setting equal to what
        // the list recorded before must still be recorded.
        dl->pr_forget();
        return;
    }
    _pfBasicState();
}

void pfGetState(pfGeoState *gstate)
{
    if (!gstate) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetState() NULL pfGeoState*.");
        return;
    }
    // With no current state `gstate` is left as it was.
    if (pfCurGState)
        gstate->copy(pfCurGState);
}

// ------------------------------------------------------------- players

int pfDispList::pr_caseDL_FLUSHSTATE(DLElt *)
{
    // Each player returns the number of argument elements its record carries: 0 here, 2 for an
    // override.
    _pfFlushState();
    return 0;
}

int pfDispList::pr_caseDL_OVERRIDE(DLElt *args)
{
    _pfOverride(args[0].u, args[1].i);
    return 2;
}

int pfDispList::pr_caseDL_ORFLAG(DLElt *args)
{
    uint32_t mask = args[0].u;
    pfGeoState *g = pfCurGState;
    // The bits are claimed for the current level, as pr_beginElement does outside an application.
    // Nothing is claimed if any of them is frozen.
    if (g && !(mask & g->overrideMask)) {
        g->mask |= mask;
        pfSaveGState->mask &= ~mask;
    }
    return 1;
}

int pfDispList::pr_caseDL_LOADSTATE(DLElt *args)
{
    static_cast<pfState *>(args[0].p)->pr_load();
    return 1;
}

int pfDispList::pr_caseDL_PUSHSTATE(DLElt *)
{
    _pfPushState();
    return 0;
}

int pfDispList::pr_caseDL_POPSTATE(DLElt *)
{
    _pfPopState();
    return 0;
}

int pfDispList::pr_caseDL_SELECTSTATE(DLElt *args)
{
    static_cast<pfState *>(args[0].p)->pr_select();
    return 1;
}

int pfDispList::pr_caseDL_BASICSTATE(DLElt *)
{
    _pfBasicState();
    return 0;
}
