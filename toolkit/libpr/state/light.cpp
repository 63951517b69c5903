// Lights and the light model: parameters with change counting, GL lights
// handed out per pfState, and GL display lists compiled once per change in
// each pfState.
#include "prlight.h"

#include "dlist.h"
#include "list.h"
#include "notify.h"
#include "prstate.h"
#include "statcount.h"
#include "stateglob.h"
#include "stateobj.h"
#include "type.h"

#include <GL/gl.h>

// Set once by each class's init, which returns early when it is already set, so hooks and players
// are never installed twice.
pfType *pfLight::classType;
pfType *pfLightModel::classType;

namespace {

// Copies the first three components into whichever outputs are non-null; the source may have three
// or four floats.
void get3(const float *v, float *a, float *b, float *c)
{
    if (a)
        *a = v[0];
    if (b)
        *b = v[1];
    if (c)
        *c = v[2];
}

// Index of a light in the global lights array, or -1.
int arrayIndex(const pfGeoState *g, const pfLight *lt)
{
    // The position in the lights array is also the GL light number, as pr_off disables GL_LIGHT0
    // plus it; a state with no lights array gives -1.
    if (g->lights)
        for (int i = 0; i < PF_MAX_LIGHTS; i++)
            if (g->lights[i] == lt)
                return i;
    return -1;
}

// The GL light a light last occupied in the name space, or -1.
int slotIndex(const _pfGLNameSpace *ns, const pfLight *lt)
{
    // pr_off clears only the lights array, so this record outlives switching a light off and lets
    // it take back the GL light its compiled list already enables.
    if (ns)
        for (int i = 0; i < PF_MAX_LIGHTS; i++)
            if (ns->lightSlots[i] == lt)
                return i;
    return -1;
}

// Lighting depends on vertex positions with a local viewer or a local light.
void updateLocalLighting(pfGeoState *g)
{
    // Only w > 0 counts as positional: the default position (0, 0, 1, 0) is directional and leaves
    // the flag clear unless the model has a local viewer.
    bool local = g->lightModel && g->lightModel->local;
    if (!local && g->lights)
        for (int i = 0; i < PF_MAX_LIGHTS && !local; i++)
            local = g->lights[i] && g->lights[i]->position[3] > 0.0f;
    if (local)
        g->flags |= PFSTATE_FLAG_LOCALLIGHT;
    else
        g->flags &= static_cast<uint16_t>(~PFSTATE_FLAG_LOCALLIGHT);
}

// Brings an object's compiled list up to date. Returns its name, with
// `compiled` set when it was just made; 0 when GL gave no list name, in which
// case `send` has been called at once and the object stays dirty, so that
// its next use tries again.
template <typename Send> uint32_t compile(int32_t id, int32_t counter, bool &compiled, Send send)
{
    // Counters make the list stale: with changeCount 3 recorded, the list is reused; a setter
    // raising it to 4 makes _pfIsDirty true and the list is compiled again.
    _pfGLNameSpace *ns = pfCurGLNames;
    uint32_t name = pr_objectDLName(ns, id);
    // A clean id is not enough: this name space may have no list for it, so both the name and a
    // clean record are needed to skip compiling.
    if (name && !_pfIsDirty(id, counter)) {
        compiled = false;
        return name;
    }
    name = pr_makeObjectDLName(ns, id);
    // With no name nothing is recorded, so the id stays dirty for the next try.
    if (name)
        _pfDirtCheck(id, counter);
    pr_compileList(name, GL_COMPILE, send);
    // False when no name was had, even though send has already run.
    compiled = name != 0;
    return name;
}

// Re-apply hooks for the state's table; the lights hook receives the array of pointers, not a
// single light.
void hookApplyLModel(void *obj)
{
    static_cast<pfLightModel *>(obj)->pr_apply();
}

void hookApplyLights(void *obj)
{
    pfLight::pr_apply(static_cast<pfLight *const *>(obj));
}

} // namespace

// ------------------------------------------------------------- pfLight

void pfLight::init(void)
{
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfLight", 1);
    // Slot 19 of the hook table is the lights element, re-applied through hookApplyLights.
    _pfStateHook.apply[19] = hookApplyLights;
    pfDispList::pr_setPlayer(DL_APPLYLIGHTS, pfDispList::pr_caseDL_APPLYLIGHTS);
    pfDispList::pr_setPlayer(DL_LIGHTON, pfDispList::pr_caseDL_LIGHTON);
    pfDispList::pr_setPlayer(DL_LIGHTOFF, pfDispList::pr_caseDL_LIGHTOFF);
}

// changeCount starts at 1 so that a fresh light is dirty against a zero-filled compiled table; the
// defaults are a white directional light along +z, no spot cone (cutoff 180) and constant
// attenuation 1.
pfLight::pfLight()
    : id(_pfNewId()), changeCount(1), ambient(0.0f, 0.0f, 0.0f, 1.0f), diffuse(1.0f, 1.0f, 1.0f, 1.0f),
      specular(1.0f, 1.0f, 1.0f, 1.0f), position(0.0f, 0.0f, 1.0f, 0.0f), spotDir(0.0f, 0.0f, -1.0f),
      spotExponent(0.0f), spotCutoff(180.0f), atten(1.0f, 0.0f, 0.0f)
{
    type = classType;
}

pfLight::~pfLight()
{
}

// The handle is the object id, which keys the compiled and light tables and the list names, not a
// GL light number.
int pfLight::getGLHandle(void) const
{
    return id;
}

// The count rises even after a bad token, so the next on() compiles unchanged values again.
void pfLight::setColor(int which, float r, float g, float b)
{
    pfVec4 *c = nullptr;
    switch (which) {
    case PFLT_AMBIENT: c = &ambient; break;
    case PFLT_DIFFUSE: c = &diffuse; break;
    case PFLT_SPECULAR: c = &specular; break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfLightColor() Unknown color token %d.\n", which);
        break;
    }
    if (c) {
        (*c)[0] = r;
        (*c)[1] = g;
        (*c)[2] = b;
    }
    changeCount++;
}

void pfLight::getColor(int which, float *r, float *g, float *b) const
{
    switch (which) {
    case PFLT_AMBIENT: get3(ambient.vec, r, g, b); break;
    case PFLT_DIFFUSE: get3(diffuse.vec, r, g, b); break;
    case PFLT_SPECULAR: get3(specular.vec, r, g, b); break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetLightColor() Unknown color token %d.\n", which);
        break;
    }
}

// Forwards to setColor, so the change is counted the same way.
void pfLight::setAmbient(float r, float g, float b)
{
    pfNotify(PFNFY_INFO, PFNFY_USAGE, "pfLightAmbient() is obsolete -- use pfLightColor(lt, PFLT_AMBIENT, r, g, b)");
    setColor(PFLT_AMBIENT, r, g, b);
}

void pfLight::getAmbient(float *r, float *g, float *b) const
{
    pfNotify(PFNFY_INFO, PFNFY_USAGE,
             "pfGetLightAmbient() is obsolete -- use pfGetLightColor(lt, PFLT_AMBIENT, r, g, b)");
    get3(ambient.vec, r, g, b);
}

void pfLight::setPos(float x, float y, float z, float w)
{
    // Changing w between 0 and positive also changes what updateLocalLighting decides at the next
    // on().
    position.set(x, y, z, w);
    changeCount++;
}

void pfLight::getPos(float *x, float *y, float *z, float *w) const
{
    // w is read on its own because get3 covers only three components.
    get3(position.vec, x, y, z);
    if (w)
        *w = position[3];
}

void pfLight::setAtten(float constant, float linear, float quadratic)
{
    atten.set(constant, linear, quadratic);
    changeCount++;
}

void pfLight::getAtten(float *constant, float *linear, float *quadratic) const
{
    get3(atten.vec, constant, linear, quadratic);
}

void pfLight::setSpotDir(float x, float y, float z)
{
    spotDir.set(x, y, z);
    changeCount++;
}

void pfLight::getSpotDir(float *x, float *y, float *z) const
{
    get3(spotDir.vec, x, y, z);
}

void pfLight::setSpotCone(float exponent, float cutoff)
{
    spotExponent = exponent;
    spotCutoff = cutoff;
    changeCount++;
}

void pfLight::getSpotCone(float *exponent, float *cutoff) const
{
    if (exponent)
        *exponent = spotExponent;
    if (cutoff)
        *cutoff = spotCutoff;
}

int pfLight::isOn(void) const
{
    // "On" means present in the current geostate's lights array, not enabled in GL; with no
    // current geostate the answer is 0.
    pfGeoState *g = pfCurGState;
    return g && arrayIndex(g, this) >= 0;
}

void pfLight::on(void)
{
    // With a list open the call is only recorded; the state changes when the list is played.
    if (pfDispList *dl = pfGetCurDList())
        dl->pr_recordPtr(DL_LIGHTON, this);
    else
        pr_on();
}

void pfLight::off(void)
{
    if (pfDispList *dl = pfGetCurDList())
        dl->pr_recordPtr(DL_LIGHTOFF, this);
    else
        pr_off();
}

void pfLight::apply(pfLight *const *lights)
{
    if (!lights) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfLight::apply() Null pfLight array.");
        return;
    }
    pfDispList *dl = pfGetCurDList();
    if (!dl) {
        pr_apply(lights);
        return;
    }
    if (dl->inGState)
        dl->shadowGState.mask &= ~static_cast<uint32_t>(PFSTATE_LIGHTS);
    else
        dl->shadowGState.mask |= PFSTATE_LIGHTS;
    // The entries travel in the record: the caller's array may be gone, or
    // hold other lights, by the time the list is played.
    if (!dl->pr_wait())
        return;
    // Exactly PF_MAX_LIGHTS pointers follow the op, nulls included, matching the arguments
    // pr_caseDL_APPLYLIGHTS reads and reports; the caller's array must hold that many.
    dl->pr_appendOp(DL_APPLYLIGHTS);
    for (int i = 0; i < PF_MAX_LIGHTS; i++)
        dl->pr_appendPtr(lights[i]);
    dl->pr_endRecord();
}

// Lights missing from the new array go off first, freeing their GL lights before the listed ones
// are switched on. Current {A, B} with new {B, C}: A goes off, B stays, and C can take A's GL
// light, where turning C on first would find every GL light in use.
void pfLight::pr_apply(pfLight *const *lights)
{
    pfGeoState *g = pfCurGState;
    if (!g || !g->lights || !lights)
        return;
    for (int i = 0; i < PF_MAX_LIGHTS; i++) {
        pfLight *lt = g->lights[i];
        if (!lt)
            continue;
        bool keep = false;
        for (int j = 0; j < PF_MAX_LIGHTS && !keep; j++)
            keep = lights[j] == lt;
        if (!keep)
            lt->pr_off();
    }
    for (int i = 0; i < PF_MAX_LIGHTS; i++)
        if (lights[i])
            lights[i]->pr_on();
}

void pfLight::pr_specify(int slot) const
{
    // The slot and the position go into the compiled list; GL transforms the position by the
    // modelview matrix in force when it is sent, and a list made for one slot enables that GL
    // light only.
    GLenum light = static_cast<GLenum>(GL_LIGHT0 + slot);
    glEnable(light);
    glLightfv(light, GL_AMBIENT, ambient.vec);
    glLightfv(light, GL_DIFFUSE, diffuse.vec);
    glLightfv(light, GL_SPECULAR, specular.vec);
    glLightfv(light, GL_POSITION, position.vec);
    glLightfv(light, GL_SPOT_DIRECTION, spotDir.vec);
    glLightf(light, GL_SPOT_EXPONENT, spotExponent);
    glLightf(light, GL_SPOT_CUTOFF, spotCutoff);
    glLightf(light, GL_CONSTANT_ATTENUATION, atten[0]);
    glLightf(light, GL_LINEAR_ATTENUATION, atten[1]);
    glLightf(light, GL_QUADRATIC_ATTENUATION, atten[2]);
}

void pfLight::pr_on(void)
{
    _pfStatsModeCall(PFSTATS_M_LIGHT);
    pfGeoState *g = pfCurGState;
    // Without a lights array, or when pr_beginElement refuses, nothing happens.
    if (!g || !g->lights || !pr_beginElement(PFSTATE_LIGHTS))
        return;
    _pfGLNameSpace *ns = pfCurGLNames;
    // When both agree and are not -1, the light already sits in the GL light its list names, and
    // only the dirty checks below decide whether to send it again.
    int at = arrayIndex(g, this);
    int slot = slotIndex(ns, this);
    bool call = false;
    // A light that was off and whose last GL light is still free goes back to it with its count
    // unchanged, so its list is reused as is: last in GL light 2, lights[2] empty, slot stays 2.
    // Otherwise the count is raised because the list names the wrong GL light.
    if (at < 0 || at != slot) {
        if (at >= 0) {
            // On in this pfState, yet its GL light is not recorded as its
            // own: it stays where the lights array has it.
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE,
                     "pfLight::on() Something wrong with lighting state.target = %d, light id = %d\n", at, id);
            // Raising the count forces a list that enables the slot taken from the lights array.
            changeCount++;
            slot = at;
        } else if (slot < 0 || g->lights[slot]) {
            // Its compiled list enables another GL light.
            changeCount++;
            slot = -1;
            // The first free entry wins: with lights[0] and lights[1] taken, the light goes into
            // 2.
            for (int i = 0; i < PF_MAX_LIGHTS && slot < 0; i++)
                if (!g->lights[i])
                    slot = i;
            if (slot < 0) {
                pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfLight::on() Too many lights active\n");
                return;
            }
        }
        g->lights[slot] = this;
        if (ns) {
            // Each light keeps at most one slot record; a light whose slot is taken over here
            // loses its record and, on its next on(), finds -1 and compiles again.
            for (int i = 0; i < PF_MAX_LIGHTS; i++)
                if (ns->lightSlots[i] == this)
                    ns->lightSlots[i] = nullptr;
            ns->lightSlots[slot] = this;
        }
        call = true;
    }

    bool compiled;
    // The captured slot is the one chosen above, so a new list enables that GL light.
    uint32_t name = compile(id, changeCount, compiled, [this, slot] { pr_specify(slot); });
    bool sent = true;
    // The light is specified directly when no name was had; its light record is stamped with the
    // current epoch either way.
    if (!name)
        _pfLightDirtCheck(id); // specified just now under the current matrix
    else if (compiled || call || _pfLightDirtCheck(id))
        glCallList(name);
    else
        sent = false;
    // Statistics count a change only when the light was sent, directly or by calling its list;
    // GL_COMPILE runs nothing, so a freshly compiled list is always called.
    if (sent) {
        _pfStatsModeChange(PFSTATS_M_LIGHT);
        _pfStatsModeChange(position[3] == 0.0f ? PFSTATS_M_LIGHT_INF : PFSTATS_M_LIGHT_LOCAL);
    }
    // Runs on every path past the checks, even when nothing was sent.
    updateLocalLighting(g);
}

// The slot record in the name space is left in place so that the light can take back its GL light.
void pfLight::pr_off(void)
{
    pfGeoState *g = pfCurGState;
    if (!g || !pr_beginElement(PFSTATE_LIGHTS))
        return;
    int at = arrayIndex(g, this);
    // The light is disabled at its array index even when the slot record disagrees.
    if (at >= 0) {
        if (slotIndex(pfCurGLNames, this) != at)
            pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "pfLightOff - light %d was enabled but had no target.", id);
        // The lights array says which GL light it lit.
        glDisable(static_cast<GLenum>(GL_LIGHT0 + at));
        g->lights[at] = nullptr;
        _pfStatsModeChange(PFSTATS_M_LIGHT);
    }
    updateLocalLighting(g);
}

// Whether each light is on in the current geostate is compared first, so two lights with equal
// values still order by that; position comes before specular.
int pfLight::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r || other == this)
        return r;
    auto *o = static_cast<const pfLight *>(other);
    if ((r = pr_compareValues(isOn(), o->isOn())) || (r = pr_compareFloats(ambient.vec, o->ambient.vec, 4)) ||
        (r = pr_compareFloats(diffuse.vec, o->diffuse.vec, 4)) || (r = pr_compareFloats(position.vec, o->position.vec, 4)) ||
        (r = pr_compareFloats(specular.vec, o->specular.vec, 4)) || (r = pr_compareFloats(spotDir.vec, o->spotDir.vec, 3)) ||
        (r = pr_compareValues(spotExponent, o->spotExponent)) || (r = pr_compareValues(spotCutoff, o->spotCutoff)))
        return r;
    return pr_compareFloats(atten.vec, o->atten.vec, 3);
}

int pfLight::copy(const pfMemory *src)
{
    // The copy raises the count so this light's list is compiled again; id and counter stay this
    // light's own, keeping its table entries.
    int r = parentCopy(src, 1);
    if (r != 2)
        return r;
    auto *l = static_cast<const pfLight *>(src);
    ambient = l->ambient;
    diffuse = l->diffuse;
    specular = l->specular;
    position = l->position;
    spotDir = l->spotDir;
    spotExponent = l->spotExponent;
    spotCutoff = l->spotCutoff;
    atten = l->atten;
    changeCount++;
    return 1;
}

int pfLight::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    return pr_printObject(this, "pfLight", prefix, file);
}

// The on lights are packed to the front in array order: lights[0] = A and lights[3] = B give {A,
// B} and return 2. Entries past the count are left alone, and the array must hold PF_MAX_LIGHTS.
int pfGetCurLights(pfLight *lights[PF_MAX_LIGHTS])
{
    if (!lights) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetCurLights() Null pfLight array.");
        return 0;
    }
    pfGeoState *g = pfCurGState;
    if (!g || !g->lights)
        return 0;
    int n = 0;
    // With no current geostate or lights array the count is 0.
    for (int i = 0; i < PF_MAX_LIGHTS; i++)
        if (g->lights[i])
            lights[n++] = g->lights[i];
    return n;
}

// -------------------------------------------------------- pfLightModel

void pfLightModel::init(void)
{
    if (classType)
        return;
    pfObject::init();
    // Slot 17 of the hook table is the light-model element.
    classType = new pfType(pfObject::classType, "pfLightModel");
    _pfStateHook.apply[17] = hookApplyLModel;
    pfDispList::pr_setPlayer(DL_APPLYLM, pfDispList::pr_caseDL_APPLYLM);
}

// The count starts at 1 as for lights; ambient (0.2, 0.2, 0.2, 1) is the GL default for the model.
pfLightModel::pfLightModel()
    : id(_pfNewId()), changeCount(1), twoSide(0), local(0), ambient(0.2f, 0.2f, 0.2f, 1.0f), atten(1.0f, 0.0f, 0.0f)
{
    type = classType;
}

pfLightModel::~pfLightModel()
{
}

int pfLightModel::getGLHandle(void) const
{
    return id;
}

// Each setter raises the count, so the model's list is compiled at its next apply.
void pfLightModel::setLocal(int l)
{
    local = l;
    changeCount++;
}

void pfLightModel::setTwoSide(int t)
{
    twoSide = t;
    changeCount++;
}

void pfLightModel::setAmbient(float r, float g, float b)
{
    ambient[0] = r;
    ambient[1] = g;
    ambient[2] = b;
    changeCount++;
}

void pfLightModel::getAmbient(float *r, float *g, float *b) const
{
    get3(ambient.vec, r, g, b);
}

void pfLightModel::setAtten(float a0, float a1, float a2)
{
    atten.set(a0, a1, a2);
    changeCount++;
}

void pfLightModel::getAtten(float *a0, float *a1, float *a2) const
{
    get3(atten.vec, a0, a1, a2);
}

void pfLightModel::apply(void)
{
    pr_applyElement(this, PFSTATE_LIGHTMODEL, &pfGeoState::lightModel, DL_APPLYLM);
}

// GL reads any nonzero local or twoSide value as true.
void pfLightModel::pr_specify(void) const
{
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient.vec);
    glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, static_cast<float>(local));
    glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, static_cast<float>(twoSide));
}

void pfLightModel::pr_apply(void)
{
    _pfStatsModeCall(PFSTATS_M_LMODEL);
    pfGeoState *g = pfCurGState;
    if (!g || !pr_beginElement(PFSTATE_LIGHTMODEL))
        return;
    bool compiled;
    // Compiling runs even when this model is already current, so an edited model's list is up to
    // date.
    uint32_t name = compile(id, changeCount, compiled, [this] { pr_specify(); });
    // A model edited while in force takes effect at its next apply.
    bool changed = !name || compiled || g->lightModel != this;
    // An unchanged model applied twice sends nothing and counts nothing.
    if (name && changed)
        glCallList(name);
    if (changed) {
        // Re-send the colour that colour material tracks, so the face it
        // drives keeps its own material's colour.
        const pfMaterial *m = g->frontMtl;
        // The front material with its colour mode when colour material drives the front, else the
        // back material when it drives the back, else the front material with mode 0.
        int mode = 0;
        if (g->enColorMaterial && g->frontColorMode) {
            mode = g->frontColorMode;
        } else if (g->enColorMaterial && g->backColorMode && g->backMtl) {
            m = g->backMtl;
            mode = g->backColorMode;
        }
        if (m)
            glColor4fv(m->pr_colorFor(mode).vec);
        _pfStatsModeChange(PFSTATS_M_LMODEL);
        if (twoSide)
            _pfStatsModeChange(PFSTATS_M_LMODEL_TWOSIDE);
        if (local)
            _pfStatsModeChange(PFSTATS_M_LMODEL_LOCAL);
    }
    // Recorded on every path past pr_beginElement, whether or not anything was sent.
    g->lightModel = this;
    updateLocalLighting(g);
}

int pfLightModel::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    // Fields compare in the order twoSide, local, ambient, atten.
    if (r || other == this)
        return r;
    auto *o = static_cast<const pfLightModel *>(other);
    if ((r = pr_compareValues(twoSide, o->twoSide)) || (r = pr_compareValues(local, o->local)) ||
        (r = pr_compareFloats(ambient.vec, o->ambient.vec, 4)))
        return r;
    return pr_compareFloats(atten.vec, o->atten.vec, 3);
}

int pfLightModel::copy(const pfMemory *src)
{
    // Id and count stay this model's own; raising the count forces a new list.
    int r = parentCopy(src, 1);
    if (r != 2)
        return r;
    auto *m = static_cast<const pfLightModel *>(src);
    twoSide = m->twoSide;
    local = m->local;
    ambient = m->ambient;
    atten = m->atten;
    changeCount++;
    return 1;
}

int pfLightModel::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    return pr_printObject(this, "pfLightModel", prefix, file);
}

pfLightModel *pfGetCurLModel(void)
{
    return pfCurGState ? pfCurGState->lightModel : nullptr;
}

// ------------------------------------------------------------- players

int pfDispList::pr_caseDL_APPLYLM(DLElt *args)
{
    // Uses one argument slot.
    static_cast<pfLightModel *>(args[0].p)->pr_apply();
    return 1;
}

int pfDispList::pr_caseDL_APPLYLIGHTS(DLElt *args)
{
    // Rebuilds the array from the PF_MAX_LIGHTS recorded pointers and reports that many slots as
    // used.
    pfLight *lights[PF_MAX_LIGHTS];
    for (int i = 0; i < PF_MAX_LIGHTS; i++)
        lights[i] = static_cast<pfLight *>(args[i].p);
    pfLight::pr_apply(lights);
    return PF_MAX_LIGHTS;
}

int pfDispList::pr_caseDL_LIGHTON(DLElt *args)
{
    static_cast<pfLight *>(args[0].p)->pr_on();
    return 1;
}

int pfDispList::pr_caseDL_LIGHTOFF(DLElt *args)
{
    static_cast<pfLight *>(args[0].p)->pr_off();
    return 1;
}

// ------------------------------------------------------ flat functions

namespace {
bool haveLight(const pfLight *lt, const char *fn)
{
    return pr_haveObject(lt, fn, "pfLight");
}

bool haveModel(const pfLightModel *lm, const char *fn)
{
    return pr_haveObject(lm, fn, "pfLightModel");
}
} // namespace

pfLight *pfNewLight(void *arena)
{
    return new (arena) pfLight;
}

pfType *pfGetLightClassType(void)
{
    return pfLight::classType;
}

void pfLightColor(pfLight *lt, int which, float r, float g, float b)
{
    if (haveLight(lt, __func__))
        lt->setColor(which, r, g, b);
}

void pfGetLightColor(const pfLight *lt, int which, float *r, float *g, float *b)
{
    if (haveLight(lt, __func__))
        lt->getColor(which, r, g, b);
}

void pfLightAmbient(pfLight *lt, float r, float g, float b)
{
    if (haveLight(lt, __func__))
        lt->setAmbient(r, g, b);
}

void pfGetLightAmbient(const pfLight *lt, float *r, float *g, float *b)
{
    if (haveLight(lt, __func__))
        lt->getAmbient(r, g, b);
}

void pfLightPos(pfLight *lt, float x, float y, float z, float w)
{
    if (haveLight(lt, __func__))
        lt->setPos(x, y, z, w);
}

void pfGetLightPos(const pfLight *lt, float *x, float *y, float *z, float *w)
{
    if (haveLight(lt, __func__))
        lt->getPos(x, y, z, w);
}

void pfLightAtten(pfLight *lt, float constant, float linear, float quadratic)
{
    if (haveLight(lt, __func__))
        lt->setAtten(constant, linear, quadratic);
}

void pfGetLightAtten(const pfLight *lt, float *constant, float *linear, float *quadratic)
{
    if (haveLight(lt, __func__))
        lt->getAtten(constant, linear, quadratic);
}

void pfSpotLightDir(pfLight *lt, float x, float y, float z)
{
    if (haveLight(lt, __func__))
        lt->setSpotDir(x, y, z);
}

void pfGetSpotLightDir(const pfLight *lt, float *x, float *y, float *z)
{
    if (haveLight(lt, __func__))
        lt->getSpotDir(x, y, z);
}

void pfSpotLightCone(pfLight *lt, float exponent, float cutoff)
{
    if (haveLight(lt, __func__))
        lt->setSpotCone(exponent, cutoff);
}

void pfGetSpotLightCone(const pfLight *lt, float *exponent, float *cutoff)
{
    if (haveLight(lt, __func__))
        lt->getSpotCone(exponent, cutoff);
}

void pfLightOn(pfLight *lt)
{
    if (haveLight(lt, __func__))
        lt->on();
}

void pfLightOff(pfLight *lt)
{
    if (haveLight(lt, __func__))
        lt->off();
}

int pfIsLightOn(const pfLight *lt)
{
    // -1 for a null light, else the 0 or 1 of isOn.
    return haveLight(lt, __func__) ? lt->isOn() : -1;
}

pfLightModel *pfNewLModel(void *arena)
{
    return new (arena) pfLightModel;
}

pfType *pfGetLModelClassType(void)
{
    return pfLightModel::classType;
}

void pfLModelLocal(pfLightModel *lm, int local)
{
    if (haveModel(lm, __func__))
        lm->setLocal(local);
}

int pfGetLModelLocal(const pfLightModel *lm)
{
    return haveModel(lm, __func__) ? lm->getLocal() : -1;
}

void pfLModelTwoSide(pfLightModel *lm, int twoSide)
{
    if (haveModel(lm, __func__))
        lm->setTwoSide(twoSide);
}

int pfGetLModelTwoSide(const pfLightModel *lm)
{
    return haveModel(lm, __func__) ? lm->getTwoSide() : -1;
}

void pfLModelAmbient(pfLightModel *lm, float r, float g, float b)
{
    if (haveModel(lm, __func__))
        lm->setAmbient(r, g, b);
}

void pfGetLModelAmbient(const pfLightModel *lm, float *r, float *g, float *b)
{
    if (haveModel(lm, __func__))
        lm->getAmbient(r, g, b);
}

void pfLModelAtten(pfLightModel *lm, float a0, float a1, float a2)
{
    if (haveModel(lm, __func__))
        lm->setAtten(a0, a1, a2);
}

void pfGetLModelAtten(const pfLightModel *lm, float *a0, float *a1, float *a2)
{
    if (haveModel(lm, __func__))
        lm->getAtten(a0, a1, a2);
}

void pfApplyLModel(pfLightModel *lm)
{
    if (haveModel(lm, __func__))
        lm->apply();
}
