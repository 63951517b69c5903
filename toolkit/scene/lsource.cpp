/*
 * Implements a light-source leaf that owns one pfLight in the shared arena, plus on and projection
 * flags and referenced projection texture, frustum and fog objects. Setters change the light or
 * the pointers and queue PFLS_UPD_LIGHT or PFLS_UPD_PROJ. pf_applyUpdate then copies the changes
 * into each buffer copy, which has its own pfLight but shares the projection pointers. Only the
 * light pass of the cull reaches the global _pfAddLSource hook. pf_worldLight produces the
 * world-space light for a matrix, and flatten moves the light's position and spot direction by the
 * traverser's transform.
 */
#include "lsource.h"

#include "arenas.h"
#include "buffer.h"
#include "childsel.h"
#include "culler.h"
#include "frustum.h"
#include "light.h"
#include "notify.h"
#include "prlight.h"
#include "traverser.h"
#include "type.h"

pfType *pfLightSource::classType;
// Null unless set elsewhere; the cull then counts light sources but hands none on.
_pfAddLSourceFunc _pfAddLSource;

namespace {
constexpr uint32_t drawFuncBits = (PFN_PRE_FUNC | PFN_POST_FUNC) << (2 * PFTRAV_DRAW);

inline int low4(int r)
{
    return r & 0xf;
}

// One reference per holder; the old object goes through the buffers, as
// another process may still use it.
template <class T>
void hold(T *&slot, T *obj)
{
    // Re-holding the same object does nothing. Otherwise the new reference is taken before the old
    // one is dropped.
    if (slot == obj)
        return;
    if (obj)
        pfMemory::ref(obj);
    T *old = slot;
    slot = obj;
    if (old)
        pfBuffer::unrefDelete(old);
}
} // namespace

void pfLightSource::init(void)
{
    if (classType)
        return;
    pfNode::init();
    classType = new pfType(pfNode::classType, "pfLightSource", 1);
}

pfLightSource::pfLightSource() : pfLightSource(_pfCurrentBuffer)
{
    // Only the default constructor enters the current buffer's light-source list; the constructor
    // it delegates to enters nothing.
    if (pfBuffer *b = _pfCurrentBuffer)
        b->pf_updateList(b->lsourceList, this, 1);
}

pfLightSource::pfLightSource(pfBuffer *buf)
    : pfNode(buf), light(nullptr), on(1), proj(1), tex(nullptr), frust(nullptr), fog(nullptr)
{
    pf_construct();
}

pfLightSource::pfLightSource(const pfLightSource *src, pfBuffer *buf)
    : pfNode(src, buf), light(nullptr), on(1), proj(1), tex(nullptr), frust(nullptr), fog(nullptr)
{
    type = classType;
    pf_copy(src, 0);
}

void pfLightSource::pf_construct(void)
{
    type = classType;
    light = new (_pfSharedArena) pfLight();
    if (light)
        pfMemory::ref(light);
    tex = nullptr;
    frust = nullptr;
    fog = nullptr;
    proj = 1;
    on = 1;
}

pfLightSource::~pfLightSource()
{
    // The light is released directly rather than through the buffers, as each copy owns its own.
    if (light)
        pfMemory::unrefDelete(light);
    light = nullptr;
}

int pfLightSource::checkDelete(void)
{
    // Deletion is refused while anything still references the node. Otherwise it is queued and the
    // projection references are dropped, since only this copy holds them.
    if (getRef() > 0)
        return 0;
    pf_queueDelete();
    hold<pfTexture>(tex, nullptr);
    hold<pfFrustum>(frust, nullptr);
    hold<pfFog>(fog, nullptr);
    return 1;
}

pfUpdatable *pfLightSource::pf_bufferClone(pfBuffer *buf)
{
    return new pfLightSource(this, buf);
}

int pfLightSource::pf_updateBufferList(pfBuffer *buf, int add)
{
    return buf ? buf->pf_updateList(buf->lsourceList, this, add) : 0;
}

void pfLightSource::pf_copy(const pfLightSource *src, int mode)
{
    if (!src || src == this)
        return;
    // A buffer clone starts with no light, so mode 0 makes its own before copying the values into
    // it.
    if (mode == 0 && !light) {
        light = new (_pfSharedArena) pfLight();
        if (light)
            pfMemory::ref(light);
    }
    if (mode == 1)
        pfNode::pf_copy(src, 1);
    if (light && src->light)
        pfMemory::copy(light, src->light);
    on = src->on;
    proj = src->proj;
    // The projection objects are shared by pointer; the application's
    // copy holds the references.
    if (mode == 1) {
        hold(tex, src->tex);
        hold(frust, src->frust);
        hold(fog, src->fog);
    } else {
        // Buffer clones take the pointers without references.
        tex = src->tex;
        frust = src->frust;
        fog = src->fog;
    }
}

void pfLightSource::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    const auto *s = static_cast<const pfLightSource *>(src);
    switch (code) {
    case PFLS_UPD_LIGHT:
        if (light && s->light)
            pfMemory::copy(light, s->light);
        on = s->on;
        proj = s->proj;
        break;
    case PFLS_UPD_PROJ:
        // Pointers only, without references, matching the buffer-clone copy in pf_copy.
        tex = s->tex;
        frust = s->frust;
        fog = s->fog;
        break;
    default:
        pfNode::pf_applyUpdate(src, code);
    }
}

// ------------------------------------------------------------- settings

void pfLightSource::nb_setColor(int which, float r, float g, float b)
{
    if (light)
        light->setColor(which, r, g, b);
    pf_addUpdate(PFLS_UPD_LIGHT);
}

void pfLightSource::nb_getColor(int which, float *r, float *g, float *b) const
{
    if (light)
        light->getColor(which, r, g, b);
}

void pfLightSource::nb_setAmbient(float r, float g, float b)
{
    pfNotify(PFNFY_INFO, PFNFY_USAGE, "pfLSourceAmbient() is obsolete -- use pfLightColor(lt, PFLT_AMBIENT, r, g, b)");
    nb_setColor(PFLT_AMBIENT, r, g, b);
}

void pfLightSource::nb_getAmbient(float *r, float *g, float *b) const
{
    pfNotify(PFNFY_INFO, PFNFY_USAGE,
             "pfGetLSourceAmbient() is obsolete -- use pfGetLightColor(lt, PFLT_AMBIENT, r, g, b)");
    nb_getColor(PFLT_AMBIENT, r, g, b);
}

void pfLightSource::nb_setPos(float x, float y, float z, float w)
{
    if (light) {
        light->position.set(x, y, z, w);
        // Fields written directly bump the change count so users of the light can tell it changed.
        light->changeCount++;
    }
    pf_addUpdate(PFLS_UPD_LIGHT);
}

void pfLightSource::nb_getPos(float *x, float *y, float *z, float *w) const
{
    if (light)
        light->getPos(x, y, z, w);
}

void pfLightSource::nb_setAtten(float c, float l, float q)
{
    if (light) {
        light->atten.set(c, l, q);
        light->changeCount++;
    }
    pf_addUpdate(PFLS_UPD_LIGHT);
}

void pfLightSource::nb_getAtten(float *c, float *l, float *q) const
{
    if (light)
        light->getAtten(c, l, q);
}

void pfLightSource::nb_setSpotDir(float x, float y, float z)
{
    if (light) {
        light->spotDir.set(x, y, z);
        light->changeCount++;
    }
    pf_addUpdate(PFLS_UPD_LIGHT);
}

void pfLightSource::nb_getSpotDir(float *x, float *y, float *z) const
{
    if (light)
        light->getSpotDir(x, y, z);
}

void pfLightSource::nb_setSpotCone(float exponent, float cutoff)
{
    if (light) {
        light->spotExponent = exponent;
        light->spotCutoff = cutoff;
        light->changeCount++;
    }
    pf_addUpdate(PFLS_UPD_LIGHT);
}

void pfLightSource::nb_getSpotCone(float *exponent, float *cutoff) const
{
    if (light)
        light->getSpotCone(exponent, cutoff);
}

void pfLightSource::nb_on(void)
{
    // Nothing is queued when the state does not change, and likewise in nb_off and pf_enableProj.
    if (on)
        return;
    on = 1;
    pf_addUpdate(PFLS_UPD_LIGHT);
}

void pfLightSource::nb_off(void)
{
    if (!on)
        return;
    on = 0;
    pf_addUpdate(PFLS_UPD_LIGHT);
}

void pfLightSource::pf_enableProj(int flag)
{
    if (proj == flag)
        return;
    proj = flag;
    pf_addUpdate(PFLS_UPD_LIGHT);
}

void pfLightSource::nb_setTex(pfTexture *t)
{
    hold(tex, t);
    pf_addUpdate(PFLS_UPD_PROJ);
}

void pfLightSource::nb_setFrust(pfFrustum *f)
{
    hold(frust, f);
    pf_addUpdate(PFLS_UPD_PROJ);
}

void pfLightSource::nb_setFog(pfFog *f)
{
    hold(fog, f);
    pf_addUpdate(PFLS_UPD_PROJ);
}

int pfLightSource::pf_worldLight(pfLight *dst, const pfMatrix *m) const
{
    if (!on || !light || !dst)
        return 0;
    dst->copy(light);
    if (m) {
        pfVec4 p;
        // The position is carried as a 4-vector, so translation moves a point light but not a
        // directional one. For example, (0,0,5,1) under a translation by 10 in x becomes
        // (10,0,5,1), while (0,0,1,0) stays unchanged.
        pfXformVec4(p, light->position, *m);
        dst->position = p;
        pfXformVec3(dst->spotDir, light->spotDir, *m);
        dst->changeCount++;
    }
    return 1;
}

// -------------------------------------------------------------- traversals

int pfLightSource::nb_cull(int mode, int parentResult, pfCuller *culler)
{
    // The scene cull passes light sources by; only the light pass acts.
    if (!(mode & PFCULL_LIGHT_PASS))
        return 0;
    culler->pf_countTrav(pfCuller::NC_LSOURCES);
    int result, out;
    if (!pf_cullEntry(&mode, parentResult, culler, &result, &out))
        return out;
    // A light that is off still reaches the hook while projection is enabled.
    if (on || proj) {
        culler->pf_countVisible(pfCuller::NC_LSOURCES);
        culler->pf_countEval(pfCuller::NC_LSOURCES);
        const bool drawFuncs = (flags & drawFuncBits) != 0;
        if (drawFuncs)
            culler->pushFunc(pf_pre(PFTRAV_DRAW), pf_post(PFTRAV_DRAW), pf_data(PFTRAV_DRAW));
        if (_pfAddLSource)
            _pfAddLSource(culler, this);
        if (drawFuncs)
            culler->popFunc();
    }
    // Results 0 and 1 in the low four bits both return 0, as in the light-point cull.
    const int p = low4(pf_cullPost(culler, result));
    return (p == 0 || p == 1) ? 0 : p;
}

int pfLightSource::nb_intersect(pfIsector *isector)
{
    return _pfIsectNodeOnly(this, isector);
}

int pfLightSource::nb_flatten(pfTraverser *trav)
{
    if (!trav->holdsTransform()) {
        trav->node = this;
        return 0;
    }
    if (getNumParents() > 1) {
        // The other parents keep the light where it was.
        auto *copy = new pfLightSource();
        if (!copy) {
            trav->node = this;
            return 0;
        }
        copy->pf_copy(this, 1);
        return copy->nb_flatten(trav);
    }
    const pfMatrix &m = *trav->mstack.getTop();
    if (light) {
        pfVec3 p(light->position[0], light->position[1], light->position[2]);
        const pfMatrix &it = trav->getInvTranspose();
        // A positional light (w not 0) moves as a point. A directional light turns with the
        // inverse transpose, like a normal, and keeps its w.
        if (light->position[3] != 0.0f)
            pfXformPt3(p, p, m);
        else
            pfXformVec3(p, p, it);
        light->position.set(p[0], p[1], p[2], light->position[3]);
        // The spot direction turns with the light, or a spot light under a
        // rotation would point the wrong way once flattened.
        pfVec3 d = light->spotDir;
        pfXformVec3(d, d, it);
        // A direction that normalizes to zero length leaves the old spot direction in place.
        if (pfNormalizeVec3(d) > 0.0f)
            light->spotDir = d;
        light->changeCount++;
    }
    // The frustum is transformed in place by the same matrix.
    if (frust)
        frust->orthoXform(frust, m);
    pf_addUpdate(PFLS_UPD_LIGHT);
    trav->node = this;
    return 0;
}

int pfLightSource::nb_write(pfTraverser *trav, unsigned, unsigned)
{
    FILE *f = trav->file ? trav->file : stderr;
    nb_preWrite(trav);
    trav->indent(0);
    // Only an empty block is written; the light's parameters are not printed.
    fprintf(f, "pfLight {\n");
    trav->indent(0);
    fprintf(f, "}\n");
    nb_postWrite(trav);
    return 0;
}
