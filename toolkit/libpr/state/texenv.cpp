// Texture environments and texture-coordinate generation: settings, and
// applying them by sending GL only the values that differ from what the
// current pfState last sent.
#include "prtexenv.h"

#include "dlist.h"
#include "notify.h"
#include "state.h"
#include "statcount.h"
#include "stateglob.h"
#include "stateobj.h"
#include "type.h"

#include <GL/gl.h>
#include <cstdint>
#include <cstring>
#include <unordered_map>

// Both are set once, by the matching init().
pfType *pfTexEnv::classType;
pfType *pfTexGen::classType;

namespace {

// Eye-linear generation with the plane given in eye coordinates: it is
// sent under an identity model-view matrix.
constexpr int kEyeIdentity = 0x23FF;

// Indexed by texture coordinate 0-3, in the same order as kGenEnable and TexShadow::coord.
const GLenum kCoord[4] = {GL_S, GL_T, GL_R, GL_Q};
const GLenum kGenEnable[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
// GL stores an eye plane transformed by the model-view matrix in force when it is given, so
// loading identity makes GL keep the plane exactly as sent.
const GLfloat kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// What this process last sent to the GL context of one pfState. Comparing
// with the object in force instead would miss that object's own edits made
// after it was applied. A value is only known while the record's slot is
// set: an empty slot means nothing, or someone other than these objects,
// set GL last.
struct TexShadow {
    // envMode is meaningful only while this is true, and envColor only while envColorKnown is
    // true.
    bool envModeKnown;
    bool envColorKnown;
    int envMode;
    GLfloat envColor[4];
    struct {
        int genMode; // GL_TEXTURE_GEN_MODE sent, 0 when unknown
        bool eyeKnown; // sent under an identity matrix, so GL holds it as is
        bool objKnown;
        GLfloat eye[4];
        GLfloat obj[4];
    } coord[4];
};

// Looks up a state's record once and reuses it until a different pfState is asked for. A new
// record is value-initialised, so every Known flag is false and every genMode is 0. References to
// unordered_map elements stay valid when later inserts rehash the map.
TexShadow &shadowOf(const pfState *state)
{
    // Per process: each drawing process owns its pfStates' contexts.
    static std::unordered_map<const pfState *, TexShadow> shadows;
    static const pfState *last;
    static TexShadow *lastShadow;
    if (!lastShadow || last != state) {
        lastShadow = &shadows.try_emplace(state, TexShadow{}).first->second;
        last = state;
    }
    return *lastShadow;
}

// Exact float comparison. A NaN component never matches, so such a value is resent on every apply.
bool same4(const GLfloat *a, const pfVec4 &b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

void copy4(GLfloat *dst, const pfVec4 &src)
{
    memcpy(dst, src.vec, 4 * sizeof(GLfloat));
}

bool have(const pfTexEnv *tenv, const char *fn)
{
    return pr_haveObject(tenv, fn, "pfTexEnv");
}

bool have(const pfTexGen *tgen, const char *fn)
{
    return pr_haveObject(tgen, fn, "pfTexGen");
}

// For example, setPlane with coord 4 warns "pfTexGen::setPlane() Bad texture coordinate 4. Must be
// in range 0-3." and returns false.
bool goodCoord(int coord, const char *member)
{
    if (coord >= 0 && coord < 4)
        return true;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTexGen::%s() Bad texture coordinate %d. Must be in range 0-3.", member, coord);
    return false;
}

void applyTexEnvHook(void *tenv)
{
    static_cast<pfTexEnv *>(tenv)->pr_apply();
}

void applyTexGenHook(void *tgen)
{
    static_cast<pfTexGen *>(tgen)->pr_apply();
}

// Bit i is set when coordinate i has a nonzero mode. Modes {GL_OBJECT_PLANE, 0, GL_SPHERE_MAP, 0}
// give 0b0101, which is 5.
int texGenCoords(pfTexGen *tgen)
{
    int bits = 0;
    for (int i = 0; i < 4; i++)
        if (tgen->modes[i] != 0)
            bits |= 1 << i;
    return bits;
}

// The GL mode values used here are nonzero, so a genMode of 0 never matches, and the first send
// after a reset always reaches GL.
void sendGenMode(TexShadow &sh, int i, int glMode)
{
    if (sh.coord[i].genMode == glMode)
        return;
    glTexGeni(kCoord[i], GL_TEXTURE_GEN_MODE, glMode);
    sh.coord[i].genMode = glMode;
}

} // namespace

// ====================================================== texture environment

void pfTexEnv::init(void)
{
    // A second call returns at once, so the player and the hook are registered only once.
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfTexEnv");
    pfDispList::pr_setPlayer(DL_APPLYTEV, pfDispList::pr_caseDL_APPLYTEV);
    _pfStateHook.apply[7] = applyTexEnvHook;
}

// changeCount starts at 1 so the first dirt check sees the object as changed.
pfTexEnv::pfTexEnv() : id(_pfNewId()), changeCount(1), mode(GL_MODULATE), blendColor(1, 1, 1, 1), component(0)
{
    type = classType;
}

pfTexEnv::~pfTexEnv()
{
}

void pfTexEnv::setMode(int m)
{
    // changeCount goes up only on a real change, which lets pr_apply skip an object that has not
    // changed. setBlendColor, unlike these setters, always raises it.
    if (m == mode)
        return;
    mode = m;
    changeCount++;
}

void pfTexEnv::setComponent(int comp)
{
    if (comp == component)
        return;
    component = comp;
    changeCount++;
}

void pfTexEnv::setBlendColor(float r, float g, float b, float a)
{
    blendColor.set(r, g, b, a);
    changeCount++;
}

void pfTexEnv::getBlendColor(float *r, float *g, float *b, float *a) const
{
    if (r)
        *r = blendColor[0];
    if (g)
        *g = blendColor[1];
    if (b)
        *b = blendColor[2];
    if (a)
        *a = blendColor[3];
}

// Orders by parent fields, then mode, then colour (blend mode only), then component. Two modulate
// environments that differ only in colour compare equal.
int pfTexEnv::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r != 0)
        return r;
    const auto *o = static_cast<const pfTexEnv *>(other);
    if (mode != o->mode)
        return mode < o->mode ? -1 : 1;
    // The colour matters to GL only in blend mode.
    if (mode == GL_BLEND)
        for (int i = 0; i < 4; i++)
            if ((r = pr_compareValues(blendColor[i], o->blendColor[i])) != 0)
                return r;
    if (component != o->component)
        return component < o->component ? -1 : 1;
    return 0;
}

int pfTexEnv::copy(const pfMemory *src)
{
    // Fields are copied only when parentCopy returns 2; any other result is passed back unchanged.
    int r = parentCopy(src, 1);
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfTexEnv *>(src);
    changeCount++;
    mode = s->mode;
    blendColor = s->blendColor;
    component = s->component;
    return 1;
}

int pfTexEnv::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    return pr_printObject(this, "pfTexEnv", prefix, file);
}

int pfTexEnv::getGLHandle(void) const
{
    return id;
}

void pfTexEnv::apply(void)
{
    pr_applyElement(this, PFSTATE_TEXENV, &pfGeoState::texEnv, DL_APPLYTEV);
}

// If this object is already in force and unchanged, it returns without touching GL, the stats or
// the geostate. Otherwise only the values that differ from the shadow are sent, and this object is
// recorded as in force.
void pfTexEnv::pr_apply(void)
{
    _pfStatsModeCall(PFSTATS_M_TEXENV);
    pfGeoState *g = pfCurGState;
    if (!g || !pr_beginElement(PFSTATE_TEXENV))
        return;
    int changed = _pfDirtCheck(id, changeCount);
    TexShadow &sh = shadowOf(pfCurState);
    // When forcing, or when the geostate has no environment, GL may hold anything. The shadow is
    // forgotten so that both values are sent.
    if (!g->texEnv || _pfStateForcing) {
        sh.envModeKnown = false;
        sh.envColorKnown = false;
    } else if (g->texEnv == this && !changed) {
        return;
    }
    if (!sh.envModeKnown || sh.envMode != mode) {
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(mode));
        sh.envMode = mode;
        sh.envModeKnown = true;
    }
    // GL keeps the colour while other modes are in force, so it is sent
    // only when a blend needs it and GL holds another.
    if (mode == GL_BLEND && (!sh.envColorKnown || !same4(sh.envColor, blendColor))) {
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, blendColor.vec);
        copy4(sh.envColor, blendColor);
        sh.envColorKnown = true;
    }
    _pfStatsModeChange(PFSTATS_M_TEXENV);
    if (mode == GL_BLEND)
        _pfStatsModeChange(PFSTATS_M_TEXENV_BLEND);
    g->texEnv = this;
}

// A null argument plays as nothing. The result is 1 in both cases.
int pfDispList::pr_caseDL_APPLYTEV(DLElt *args)
{
    if (auto *tenv = static_cast<pfTexEnv *>(args[0].p))
        tenv->pr_apply();
    return 1;
}

// ========================================== texture-coordinate generation

void pfTexGen::init(void)
{
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfTexGen");
    pfDispList::pr_setPlayer(DL_APPLYTGEN, pfDispList::pr_caseDL_APPLYTGEN);
    _pfStateHook.apply[25] = applyTexGenHook;
    _pfStateHook.texGenCoords = texGenCoords;
}

// Mode 0 turns generation off. Plane i defaults to the unit row that picks component i.
pfTexGen::pfTexGen() : id(_pfNewId()), changeCount(1), modes{0, 0, 0, 0}
{
    type = classType;
    planes[0].set(1, 0, 0, 0);
    planes[1].set(0, 1, 0, 0);
    planes[2].set(0, 0, 1, 0);
    planes[3].set(0, 0, 0, 1);
}

pfTexGen::~pfTexGen()
{
}

void pfTexGen::setMode(int coord, int mode)
{
    if (!goodCoord(coord, "setMode"))
        return;
    // The mode is not checked. Any nonzero value, even one pr_apply sends nothing for, turns on
    // that coordinate's GL_TEXTURE_GEN enable.
    modes[coord] = mode;
    changeCount++;
}

int pfTexGen::getMode(int coord) const
{
    // Returns -1 for a coordinate outside 0-3.
    return goodCoord(coord, "getMode") ? modes[coord] : -1;
}

void pfTexGen::setPlane(int coord, float a, float b, float c, float d)
{
    if (!goodCoord(coord, "setPlane"))
        return;
    planes[coord].set(a, b, c, d);
    changeCount++;
}

void pfTexGen::getPlane(int coord, float *a, float *b, float *c, float *d) const
{
    if (!goodCoord(coord, "getPlane"))
        return;
    const pfVec4 &p = planes[coord];
    if (a)
        *a = p[0];
    if (b)
        *b = p[1];
    if (c)
        *c = p[2];
    if (d)
        *d = p[3];
}

int pfTexGen::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r != 0)
        return r;
    const auto *o = static_cast<const pfTexGen *>(other);
    // Compares coordinate by coordinate, mode before plane. Planes are compared even where the
    // mode is 0.
    for (int i = 0; i < 4; i++) {
        if (modes[i] != o->modes[i])
            return modes[i] < o->modes[i] ? -1 : 1;
        for (int k = 0; k < 4; k++)
            if ((r = pr_compareValues(planes[i][k], o->planes[i][k])) != 0)
                return r;
    }
    return 0;
}

int pfTexGen::copy(const pfMemory *src)
{
    int r = parentCopy(src, 1);
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfTexGen *>(src);
    changeCount++;
    memcpy(modes, s->modes, sizeof modes);
    for (int i = 0; i < 4; i++)
        planes[i] = s->planes[i];
    return 1;
}

int pfTexGen::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    return pr_printObject(this, "pfTexGen", prefix, file);
}

int pfTexGen::getGLHandle(void) const
{
    return id;
}

void pfTexGen::apply(void)
{
    pr_applyElement(this, PFSTATE_TEXGEN, &pfGeoState::texGen, DL_APPLYTGEN);
}

// Uses the same skip-if-unchanged test as pfTexEnv::pr_apply. The enables at the end are still
// sent when the planes are skipped.
void pfTexGen::pr_apply(void)
{
    _pfStatsModeCall(PFSTATS_M_TEXGEN);
    pfGeoState *g = pfCurGState;
    if (!g || !pr_beginElement(PFSTATE_TEXGEN))
        return;
    int changed = _pfDirtCheck(id, changeCount);
    TexShadow &sh = shadowOf(pfCurState);
    bool send = true;
    if (!g->texGen || _pfStateForcing) {
        for (auto &c : sh.coord) {
            c.genMode = 0;
            c.eyeKnown = false;
            c.objKnown = false;
        }
    } else if (g->texGen == this && !changed) {
        send = false;
    }
    if (send) {
        // Consecutive eye-coordinate planes share one pushed identity
        // matrix; a plane in model-view coordinates needs the real one.
        bool pushed = false;
        // For example, with modes {kEyeIdentity, kEyeIdentity, GL_EYE_PLANE, 0}, S and T are sent
        // under one pushed identity. That identity is popped before R, so R's plane is transformed
        // by the caller's matrix.
        for (int i = 0; i < 4; i++) {
            auto &c = sh.coord[i];
            const pfVec4 &plane = planes[i];
            switch (modes[i]) {
            case kEyeIdentity:
                if (!c.eyeKnown || !same4(c.eye, plane)) {
                    if (!pushed) {
                        glMatrixMode(GL_MODELVIEW);
                        glPushMatrix();
                        glLoadMatrixf(kIdentity);
                        pushed = true;
                    }
                    glTexGenfv(kCoord[i], GL_EYE_PLANE, plane.vec);
                    copy4(c.eye, plane);
                    c.eyeKnown = true;
                }
                sendGenMode(sh, i, GL_EYE_LINEAR);
                break;
            // GL keeps this plane transformed, not as given, so the shadow cannot hold it, and
            // eyeKnown is cleared.
            case GL_EYE_PLANE:
                // The matrix may differ from the last time: always sent.
                if (pushed) {
                    glPopMatrix();
                    pushed = false;
                }
                glTexGenfv(kCoord[i], GL_EYE_PLANE, plane.vec);
                c.eyeKnown = false;
                sendGenMode(sh, i, GL_EYE_LINEAR);
                break;
            case GL_OBJECT_PLANE:
                if (!c.objKnown || !same4(c.obj, plane)) {
                    glTexGenfv(kCoord[i], GL_OBJECT_PLANE, plane.vec);
                    copy4(c.obj, plane);
                    c.objKnown = true;
                }
                sendGenMode(sh, i, GL_OBJECT_LINEAR);
                break;
            case GL_SPHERE_MAP:
                sendGenMode(sh, i, GL_SPHERE_MAP);
                break;
            default:
                break;
            }
        }
        // Restores the caller's model-view matrix, which an eye-identity coordinate replaced.
        if (pushed)
            glPopMatrix();
        _pfStatsModeChange(PFSTATS_M_TEXGEN);
    }
    // Enables are set only when the geostate asks for them. They are not shadowed, so each call
    // sends all four.
    if (g->enTexGen)
        for (int i = 0; i < 4; i++) {
            if (modes[i] != 0)
                glEnable(kGenEnable[i]);
            else
                glDisable(kGenEnable[i]);
        }
    g->texGen = this;
}

int pfDispList::pr_caseDL_APPLYTGEN(DLElt *args)
{
    if (auto *tgen = static_cast<pfTexGen *>(args[0].p))
        tgen->pr_apply();
    return 1;
}

// ====================================================== flat functions

pfTexEnv *pfNewTEnv(void *arena)
{
    // Objects are built with the arena form of operator new.
    return new (arena) pfTexEnv;
}

pfType *pfGetTEnvClassType(void) { return pfTexEnv::classType; }

void pfTEnvMode(pfTexEnv *tenv, int mode)
{
    if (have(tenv, __func__))
        tenv->setMode(mode);
}

// Gives -1 when the object check fails.
int pfGetTEnvMode(const pfTexEnv *tenv) { return have(tenv, __func__) ? tenv->getMode() : -1; }

void pfTEnvComponent(pfTexEnv *tenv, int comp)
{
    if (have(tenv, __func__))
        tenv->setComponent(comp);
}

int pfGetTEnvComponent(const pfTexEnv *tenv) { return have(tenv, __func__) ? tenv->getComponent() : -1; }

void pfTEnvBlendColor(pfTexEnv *tenv, float r, float g, float b, float a)
{
    if (have(tenv, __func__))
        tenv->setBlendColor(r, g, b, a);
}

void pfGetTEnvBlendColor(const pfTexEnv *tenv, float *r, float *g, float *b, float *a)
{
    if (have(tenv, __func__))
        tenv->getBlendColor(r, g, b, a);
}

void pfApplyTEnv(pfTexEnv *tenv)
{
    if (have(tenv, __func__))
        tenv->apply();
}

pfTexEnv *pfGetCurTEnv(void)
{
    // Gives null when no geostate is current.
    return pfCurGState ? pfCurGState->texEnv : nullptr;
}

pfTexGen *pfNewTGen(void *arena)
{
    return new (arena) pfTexGen;
}

pfType *pfGetTGenClassType(void) { return pfTexGen::classType; }

void pfTGenMode(pfTexGen *tgen, int coord, int mode)
{
    if (have(tgen, __func__))
        tgen->setMode(coord, mode);
}

int pfGetTGenMode(const pfTexGen *tgen, int coord) { return have(tgen, __func__) ? tgen->getMode(coord) : -1; }

void pfTGenPlane(pfTexGen *tgen, int coord, float a, float b, float c, float d)
{
    if (have(tgen, __func__))
        tgen->setPlane(coord, a, b, c, d);
}

void pfGetTGenPlane(const pfTexGen *tgen, int coord, float *a, float *b, float *c, float *d)
{
    if (have(tgen, __func__))
        tgen->getPlane(coord, a, b, c, d);
}

void pfApplyTGen(pfTexGen *tgen)
{
    if (have(tgen, __func__))
        tgen->apply();
}
