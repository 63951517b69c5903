/*
 * Implements an obsolete light-point leaf node on top of a points geoset whose geostate carries a
 * light-point state. Construction creates the geoset, geostate and light-point state in the shared
 * arena. Buffer clones share those three objects by reference, and only the rotation angles travel
 * through updates. Setters write straight into the geoset's attribute arrays or into the
 * light-point state. Position changes mark the bound dirty so nb_clean rebuilds a sphere from the
 * coordinates. Cull hands the geoset to the culler, and flatten bakes the traverser's matrix into
 * the coordinates, copying the node first when other parents share it.
 */
#include "lpoint.h"

#include "arenas.h"
#include "buffer.h"
#include "childsel.h"
#include "culler.h"
#include "geoset.h"
#include "geostate.h"
#include "lpstate.h"
#include "notify.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prxform.h"
#include "statetok.h"
#include "traverser.h"
#include "type.h"

#include <algorithm>
#include <cmath>

pfType *pfLightPoint::classType;

namespace {
// Each traversal owns two flag bits (pre and post callback), so shifting by twice the draw
// traversal's index selects the draw callbacks.
constexpr uint32_t drawFuncBits = (PFN_PRE_FUNC | PFN_POST_FUNC) << (2 * PFTRAV_DRAW);
constexpr int transparency = PFTR_BLEND_ALPHA | PFTR_NO_OCCLUDE;
constexpr int alphaGreater = 516;

// Only the low four bits of a cull result are returned to the caller; see nb_cull.
inline int low4(int r)
{
    return r & 0xf;
}

// Each copy holds one reference on each shared object; the last goes
// through the buffers, since a drawing process may still use it.
void share(void *obj)
{
    if (obj)
        pfMemory::ref(obj);
}
// Objects are freed through the buffers rather than directly, because a drawing process may still
// be using them.
void release(void *obj)
{
    if (obj)
        pfBuffer::unrefDelete(obj);
}

const char *dirName(int mode)
{
    switch (mode) {
    case PFLP_UNIDIRECTIONAL: return "PFLP_UNIDIRECTIONAL";
    case PFLP_BIDIRECTIONAL: return "PFLP_BIDIRECTIONAL";
    default: return "PFLP_OMNIDIRECTIONAL";
    }
}
} // namespace

// Idempotent; the node type must be registered before this class so it can be the parent type.
void pfLightPoint::init(void)
{
    if (classType)
        return;
    pfNode::init();
    classType = new pfType(pfNode::classType, "pfLightPoint", 1);
}

pfLightPoint::pfLightPoint(int count) : pfLightPoint(count, _pfCurrentBuffer) {}

pfLightPoint::pfLightPoint(int count, pfBuffer *buf)
    : pfNode(buf), rot{0.0f, 0.0f, 0.0f}, lpstate(nullptr), gset(nullptr), gstate(nullptr)
{
    type = classType;
    pf_construct(count);
    // Every application-side construction warns; buffer clones use the copying constructor and
    // stay silent.
    pfNotify(PFNFY_WARN, PFNFY_USAGE,
             "pfLightPoint is an obsolete node type. See the pfLPointState man page instead.\n");
}

pfLightPoint::pfLightPoint(const pfLightPoint *src, pfBuffer *buf)
    : pfNode(src, buf), rot{0.0f, 0.0f, 0.0f}, lpstate(nullptr), gset(nullptr), gstate(nullptr)
{
    type = classType;
    pf_copy(src, 0);
}

void pfLightPoint::pf_construct(int count)
{
    // A zero or negative count still yields one point, so the arrays are never empty and nb_clean
    // can always read c[0].
    if (count < 1)
        count = 1;
    void *arena = _pfSharedArena;
    lpstate = new (arena) pfLPointState();
    gset = pfNewGSet(arena);
    gstate = pfNewGState(arena);
    // These are the references held by this node's own copy; buffer clones add one each in
    // pf_copy.
    share(lpstate);
    share(gset);
    share(gstate);
    if (lpstate) {
        // All modes are off except fog, and the fog scale 0.25 reads back as 4 through
        // nb_getFogScale.
        lpstate->setMode(PFLPMODE_SIZE, 0);
        lpstate->setMode(PFLPMODE_TRANSPARENCY, 0);
        lpstate->setMode(PFLPMODE_DISTANCE, 0);
        lpstate->setMode(PFLPMODE_SHAPE, 0);
        lpstate->setMode(PFLPMODE_FOG, 1);
        lpstate->setVal(PFLPVAL_FOGSCALE, 0.25f);
    }
    if (gstate) {
        pfGStateMode(gstate, PFSTATE_TRANSPARENCY, transparency);
        pfGStateAttr(gstate, PFSTATE_LPOINTSTATE, lpstate);
        pfGStateMode(gstate, PFSTATE_ENLPOINTSTATE, 1);
        pfGStateMode(gstate, PFSTATE_ENFOG, 0);
        pfGStateMode(gstate, PFSTATE_ENLIGHTING, 0);
        pfGStateMode(gstate, PFSTATE_ENTEXTURE, 0);
        pfGStateMode(gstate, PFSTATE_ALPHAFUNC, alphaGreater);
        pfGStateVal(gstate, PFSTATE_ALPHAREF, 1.0f / 255.0f);
    }
    if (gset) {
        // With count 3 this gives three points at the origin, three opaque white colours and one
        // overall normal (0,1,0).
        auto *coords = static_cast<pfVec3 *>(pfMemory::malloc(sizeof(pfVec3) * static_cast<size_t>(count), arena));
        auto *colors = static_cast<pfVec4 *>(pfMemory::malloc(sizeof(pfVec4) * static_cast<size_t>(count), arena));
        auto *norm = static_cast<pfVec3 *>(pfMemory::malloc(sizeof(pfVec3), arena));
        for (int i = 0; i < count; i++) {
            if (coords)
                coords[i].set(0.0f, 0.0f, 0.0f);
            if (colors)
                colors[i].set(1.0f, 1.0f, 1.0f, 1.0f);
        }
        if (norm)
            norm->set(0.0f, 1.0f, 0.0f);
        // Attributes are attached even when an allocation failed, so pf_coords and pf_colors can
        // return null and every accessor checks for that.
        pfGSetAttr(gset, PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
        pfGSetAttr(gset, PFGS_COLOR4, PFGS_PER_VERTEX, colors, nullptr);
        pfGSetAttr(gset, PFGS_NORMAL3, PFGS_OVERALL, norm, nullptr);
        pfGSetPrimType(gset, PFGS_POINTS);
        pfGSetNumPrims(gset, count);
        pfGSetGState(gset, gstate);
    }
}

pfLightPoint::~pfLightPoint()
{
    release(gset);
    release(gstate);
    release(lpstate);
    gset = nullptr;
    gstate = nullptr;
    lpstate = nullptr;
}

pfUpdatable *pfLightPoint::pf_bufferClone(pfBuffer *buf)
{
    return new pfLightPoint(this, buf);
}

void pfLightPoint::pf_copy(const pfLightPoint *src, int mode)
{
    // Mode 1 is a deep copy of values into this node's own objects. Any other mode, as used by
    // buffer clones, shares src's objects by reference.
    if (!src || src == this)
        return;
    if (mode == 1) {
        pfNode::pf_copy(src, 1);
        // Only the shorter list is copied: copying 6 source points into a 4-point node copies the
        // first 4.
        const int n = std::min(getNum(), src->getNum());
        for (int i = 0; i < n; i++) {
            pf_coords()[i] = src->pf_coords()[i];
            pf_colors()[i] = src->pf_colors()[i];
        }
        if (pf_normal() && src->pf_normal())
            *pf_normal() = *src->pf_normal();
        if (gset && src->gset)
            gset->setPntSize(src->gset->getPntSize());
        if (gstate && src->gstate)
            pfMemory::copy(gstate, src->gstate);
        if (lpstate && src->lpstate)
            pfMemory::copy(lpstate, src->lpstate);
        // The gstate copy can carry src's light-point state, so this attaches this node's own
        // state again.
        if (gstate)
            pfGStateAttr(gstate, PFSTATE_LPOINTSTATE, lpstate);
        if (gset)
            gset->setBound(nullptr, 2);
    } else {
        // New references are taken before the old ones are dropped, so objects that the two nodes
        // already share never reach a count of 0.
        share(src->gset);
        share(src->gstate);
        share(src->lpstate);
        release(gset);
        release(gstate);
        release(lpstate);
        gset = src->gset;
        gstate = src->gstate;
        lpstate = src->lpstate;
    }
    for (int k = 0; k < 3; k++)
        rot[k] = src->rot[k];
}

void pfLightPoint::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    // Only the angles are buffered. The normal that nb_setRot derives from them lives in the
    // shared geoset and needs no update.
    if (code == PFLP_UPD_ROT) {
        for (int k = 0; k < 3; k++)
            rot[k] = static_cast<const pfLightPoint *>(src)->rot[k];
    } else {
        pfNode::pf_applyUpdate(src, code);
    }
}

// ------------------------------------------------------------- settings

int pfLightPoint::getNum(void) const
{
    // Each primitive is one point, so the primitive count is the number of light points; 0 without
    // a geoset.
    return gset ? gset->getNumPrims() : 0;
}

pfVec3 *pfLightPoint::pf_coords(void) const
{
    // Index lists are ignored; the attribute arrays are used unindexed. The result is null when
    // there is no geoset or no array.
    void *list = nullptr;
    unsigned short *index = nullptr;
    if (gset)
        gset->getAttrLists(PFGS_COORD3, &list, &index);
    return static_cast<pfVec3 *>(list);
}

pfVec4 *pfLightPoint::pf_colors(void) const
{
    void *list = nullptr;
    unsigned short *index = nullptr;
    if (gset)
        gset->getAttrLists(PFGS_COLOR4, &list, &index);
    return static_cast<pfVec4 *>(list);
}

pfVec3 *pfLightPoint::pf_normal(void) const
{
    void *list = nullptr;
    unsigned short *index = nullptr;
    if (gset)
        gset->getAttrLists(PFGS_NORMAL3, &list, &index);
    return static_cast<pfVec3 *>(list);
}

void pfLightPoint::nb_setSize(float size)
{
    if (gset)
        gset->setPntSize(size);
}

float pfLightPoint::nb_getSize(void) const
{
    return gset ? gset->getPntSize() : 0.0f;
}

// Only the opaque range is used, stored as its reciprocal: opaque 4 stores 0.25.
void pfLightPoint::nb_setFogScale(float, float opaque)
{
    if (lpstate)
        lpstate->setVal(PFLPVAL_FOGSCALE, 1.0f / opaque);
}

void pfLightPoint::nb_getFogScale(float *onset, float *opaque) const
{
    // Both outputs get the reciprocal of the stored value (0.25 gives 4 and 4), or 0 without a
    // state.
    const float v = lpstate ? 1.0f / lpstate->getVal(PFLPVAL_FOGSCALE) : 0.0f;
    if (onset)
        *onset = v;
    if (opaque)
        *opaque = v;
}

void pfLightPoint::nb_setRot(float azim, float elev, float roll)
{
    pfMatrix m;
    // The normal is row 1 of the Euler matrix; with all angles 0 that row is (0,1,0), the
    // constructor's default normal.
    m.makeEuler(azim, elev, roll);
    if (pfVec3 *n = pf_normal())
        n->set(m[1][0], m[1][1], m[1][2]);
    rot[0] = azim;
    rot[1] = elev;
    rot[2] = roll;
    // Queues the angles for the other buffer copies, which read them in pf_applyUpdate.
    pf_addUpdate(PFLP_UPD_ROT);
}

void pfLightPoint::nb_getRot(float *azim, float *elev, float *roll) const
{
    if (azim)
        *azim = rot[0];
    if (elev)
        *elev = rot[1];
    if (roll)
        *roll = rot[2];
}

void pfLightPoint::nb_setShape(int kind, float henv, float venv, float falloff)
{
    if (!lpstate)
        return;
    switch (kind) {
    case PFLP_OMNIDIRECTIONAL:
        lpstate->setMode(PFLPMODE_SHAPE, 0);
        break;
    case PFLP_UNIDIRECTIONAL:
        lpstate->setMode(PFLPMODE_SHAPE, 1);
        lpstate->setMode(PFLPMODE_BACK, 0);
        break;
    case PFLP_BIDIRECTIONAL:
        lpstate->setMode(PFLPMODE_SHAPE, 1);
        lpstate->setMode(PFLPMODE_BACK, 1);
        break;
    default:
        break;
    }
    // The current roll angle feeds the lobe, so nb_setRot should precede nb_setShape. Envelopes
    // lose their sign (-30 becomes 30), and an unknown kind leaves the modes unchanged but still
    // sets the shape.
    lpstate->setShape(fabsf(henv), fabsf(venv), rot[2], falloff, 0.0f);
}

int pfLightPoint::pf_getDirMode(void) const
{
    // Back modes 1 and 2 both read as bidirectional; any other back value reads as
    // omnidirectional.
    if (!lpstate || lpstate->getMode(PFLPMODE_SHAPE) == 0)
        return PFLP_OMNIDIRECTIONAL;
    switch (lpstate->getMode(PFLPMODE_BACK)) {
    case 0: return PFLP_UNIDIRECTIONAL;
    case 1:
    case 2: return PFLP_BIDIRECTIONAL;
    default: return PFLP_OMNIDIRECTIONAL;
    }
}

void pfLightPoint::nb_getShape(int *kind, float *henv, float *venv, float *falloff) const
{
    float h = 0.0f, v = 0.0f, r = 0.0f, f = 0.0f, a = 0.0f;
    // The roll and the fifth shape value are read but not returned.
    if (lpstate)
        lpstate->getShape(&h, &v, &r, &f, &a);
    if (kind)
        *kind = pf_getDirMode();
    if (henv)
        *henv = h;
    if (venv)
        *venv = v;
    if (falloff)
        *falloff = f;
}

void pfLightPoint::nb_setPos(int i, const pfVec3 &pos)
{
    pfVec3 *c = pf_coords();
    // Indices run from 0 to getNum()-1; anything else only warns.
    if (i < 0 || i >= getNum() || !c) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfLPointPos() Bad index %d", i);
        return;
    }
    c[i] = pos;
    // Marking the bound dirty makes the next nb_clean rebuild the bounding sphere from the moved
    // point.
    nb_dirty(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
}

void pfLightPoint::nb_getPos(int i, pfVec3 &pos) const
{
    const pfVec3 *c = pf_coords();
    if (i < 0 || i >= getNum() || !c) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetLPointPos() Bad index %d", i);
        return;
    }
    pos = c[i];
}

void pfLightPoint::nb_setColor(int i, const pfVec4 &clr)
{
    pfVec4 *c = pf_colors();
    // A negative index is allowed and paints every point. For example, -1 on a 3-point node
    // colours all three. Colours leave the bound alone, so nothing is dirtied.
    if (i >= getNum() || !c) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfLPointColor() Bad index %d", i);
        return;
    }
    if (i < 0) {
        for (int k = 0; k < getNum(); k++)
            c[k] = clr;
    } else {
        c[i] = clr;
    }
}

void pfLightPoint::nb_getColor(int i, pfVec4 &clr) const
{
    const pfVec4 *c = pf_colors();
    if (i >= getNum() || !c) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetLPointColor() Bad index %d", i);
        return;
    }
    // A negative index reads the first point's colour.
    clr = c[i < 0 ? 0 : i];
}

// ------------------------------------------------------------------ bound

int pfLightPoint::nb_clean(uint32_t bits)
{
    // Returns 0 at once when none of the requested dirty bits are set.
    if (!(flags & bits))
        return 0;
    if (bits & (PFN_DIRTY_BELOW | PFN_DIRTY_BOUND)) {
        // A static bound is kept as set, but the dirty bits are still cleared below.
        if ((flags & PFN_DIRTY_BOUND) && !(flags & PFN_STATIC_BOUND)) {
            const pfVec3 *c = pf_coords();
            if (c) {
                _pfBox box;
                box.min = c[0];
                box.max = c[0];
                // The box grows from the first point: points (0,0,0) and (2,0,0) give x from 0 to
                // 2, and the sphere encloses that box.
                for (int i = 1; i < getNum(); i++)
                    pfBoxExtendByPt(&box, c[i]);
                const _pfBox *boxes[1] = {&box};
                pfSphereAroundBoxes(&bound, boxes, 1);
            }
            pf_addUpdate(PFN_UPD_BOUND);
        }
        // The bound bits are cleared from both the flags and the request, so pfNode::nb_clean
        // handles only the remaining bits.
        flags &= ~(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
        bits &= ~(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
    }
    return pfNode::nb_clean(bits);
}

// -------------------------------------------------------------- traversals

int pfLightPoint::nb_cull(int mode, int parentResult, pfCuller *culler)
{
    const float points = static_cast<float>(getNum());
    // Traversal counts are taken before the cull test, so they include nodes that end up culled.
    culler->pf_countTrav(pfCuller::NC_LPOINT_NODES);
    culler->pf_countTrav(pfCuller::NC_LPOINTS, points);
    int result, out;
    if (!pf_cullEntry(&mode, parentResult, culler, &result, &out))
        return out;
    if (culler->openStats & pfCuller::PFSTATS_DB) {
        // Visible node and points, and again under the direction mode
        // (omnidirectional, unidirectional, bidirectional).
        const int dir = pf_getDirMode();
        // Counts go once at the totals (offset 0) and again at offset d+1 for direction mode value
        // d; a mode outside 0 to 2 counts only the totals.
        for (int base : {0, dir >= 0 && dir <= 2 ? dir + 1 : -1}) {
            if (base < 0)
                continue;
            culler->pf_countVisible(pfCuller::NC_LPOINT_NODES + base);
            culler->pf_countVisible(pfCuller::NC_LPOINTS + base, points);
            culler->pf_countEval(pfCuller::NC_LPOINT_NODES + base);
            culler->pf_countEval(pfCuller::NC_LPOINTS + base, points);
        }
    }
    const bool drawFuncs = (flags & drawFuncBits) != 0;
    // Wrapping the add in a push and pop makes this node's draw callbacks run around its geoset.
    if (drawFuncs)
        culler->pushFunc(pf_pre(PFTRAV_DRAW), pf_post(PFTRAV_DRAW), pf_data(PFTRAV_DRAW));
    if (gset)
        culler->add(gset);
    if (drawFuncs)
        culler->popFunc();
    const int p = low4(pf_cullPost(culler, result));
    // Cull results 0 and 1 in the low four bits both return 0; other values pass through.
    return (p == 0 || p == 1) ? 0 : p;
}

int pfLightPoint::nb_intersect(pfIsector *isector)
{
    return _pfIsectNodeOnly(this, isector);
}

int pfLightPoint::nb_flatten(pfTraverser *trav)
{
    // Without a transform to apply, the node is kept unchanged.
    if (!trav->holdsTransform()) {
        trav->node = this;
        return 0;
    }
    pfLightPoint *target = this;
    // With several parents, a deep copy takes the transformed points so the other parents keep the
    // original ones. The copy comes from the current buffer and gives the obsolete-node warning.
    if (getNumParents() > 1) {
        target = new pfLightPoint(getNum());
        if (!target) {
            trav->node = this;
            return 0;
        }
        target->pf_copy(this, 1);
    }
    const pfMatrix &m = *trav->mstack.getTop();
    const pfVec3 *from = pf_coords();
    pfVec3 *to = target->pf_coords();
    // Each point is carried through the top matrix, up to the shorter of the two point counts.
    if (from && to)
        for (int i = 0; i < getNum() && i < target->getNum(); i++)
            pfXformPt3(to[i], from[i], m);
    if (target->gset)
        target->gset->setBound(nullptr, 2);
    target->nb_dirty(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
    trav->node = target;
    return 0;
}

int pfLightPoint::nb_write(pfTraverser *trav, unsigned, unsigned verbose)
{
    FILE *f = trav->file ? trav->file : stderr;
    nb_preWrite(trav);
    // The stored fog scale is printed twice as the two fog scales, not its reciprocal as
    // nb_getFogScale returns.
    const float fog = lpstate ? lpstate->getVal(PFLPVAL_FOGSCALE) : 0.0f;
    trav->indent(0);
    fprintf(f, "Num Points: %d, Size: %f FogScales: %f %f\n", getNum(), static_cast<double>(nb_getSize()),
            static_cast<double>(fog), static_cast<double>(fog));
    int kind = 0;
    float h = 0.0f, v = 0.0f, fall = 0.0f;
    nb_getShape(&kind, &h, &v, &fall);
    trav->indent(0);
    fprintf(f, "%sShape: dir=%s henv=%f venv=%f falloff=%f\n", "", dirName(kind), static_cast<double>(h),
            static_cast<double>(v), static_cast<double>(fall));
    // Verbose 1 or more adds the rotation; verbose above 2 also lists every point and colour.
    if (verbose) {
        trav->indent(0);
        fprintf(f, "%sRot: azim=%f elev=%f roll=%f\n", "", static_cast<double>(rot[0]), static_cast<double>(rot[1]),
                static_cast<double>(rot[2]));
    }
    if (verbose > 2) {
        const pfVec3 *c = pf_coords();
        const pfVec4 *col = pf_colors();
        for (int i = 0; c && col && i < getNum(); i++) {
            trav->indent(0);
            fprintf(f, "%sPoint %2d: %f %f %f\n", "", i, static_cast<double>(c[i][0]), static_cast<double>(c[i][1]),
                    static_cast<double>(c[i][2]));
            trav->indent(0);
            fprintf(f, "%s%scolor %2d: %f %f %f %f\n", "", "", i, static_cast<double>(col[i][0]),
                    static_cast<double>(col[i][1]), static_cast<double>(col[i][2]), static_cast<double>(col[i][3]));
        }
    }
    nb_postWrite(trav);
    return 0;
}
