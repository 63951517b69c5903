/*
 * The dynamic transform node: a static-transform group whose matrix lives in the object itself.
 * The matrix is rebuilt lazily from translation, heading-pitch-roll and scale, or given whole.
 * Setters only store components, set dirty bits in xflags and mark the ancestors. pf_cleanMat
 * rebuilds the matrix when nb_clean, nb_getMat, nb_getMatPtr or pf_getInverse asks for it, and the
 * inverse is recomputed only when stale. The bound is the children's sphere carried through the
 * matrix, with its radius multiplied by maxScale. Matrix changes reach other buffer copies through
 * the transform update code.
 */
#include "dcs.h"

#include "buffer.h"
#include "fpconfig.h"
#include "traverser.h"
#include "type.h"

#include <cmath>

pfType *pfDCS::classType;

namespace {
bool anyAbove(const pfVec3 &v, float limit)
{
    // True when any component's magnitude exceeds the limit; the setters use it to decide whether
    // a value moves the node off the identity.
    return fabsf(v[0]) > limit || fabsf(v[1]) > limit || fabsf(v[2]) > limit;
}

void scaleRows(pfMatrix &m, float sx, float sy, float sz)
{
    // Scales whole rows 0 to 2, including their fourth column; row 3, which holds the translation,
    // is untouched.
    const float s[3] = {sx, sy, sz};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            m[r][c] *= s[r];
}

float rowLength(const pfMatrix &m, int r)
{
    // The length of row r's first three entries, used as the per-axis scale of a matrix given with
    // skew.
    return sqrtf(m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2]);
}
} // namespace

void pfDCS::init(void)
{
    if (classType)
        return;
    // Registered under the static transform, which must exist first.
    pfGroup::init();
    pfSCS::init();
    classType = new pfType(pfSCS::classType, "pfDCS", 1);
}

pfDCS::pfDCS() : pfDCS(_pfCurrentBuffer) {}

// The base is built without a matrix; mat and inv then point at this object's own storage, and the
// node starts flagged as identity and translation-only.
pfDCS::pfDCS(pfBuffer *buf) : pfSCS(NoMatrix{}, buf), xflags(0), matType(-1)
{
    type = classType;
    trans.set(0.0f, 0.0f, 0.0f);
    rot.set(0.0f, 0.0f, 0.0f);
    scale.set(1.0f, 1.0f, 1.0f);
    applied.set(1.0f, 1.0f, 1.0f);
    pfMakeEmptySphere(&childSphere);
    ownMat.makeIdent();
    ownInv.makeIdent();
    mat = &ownMat;
    inv = &ownInv;
    maxScale = 1.0f;
    flags |= PFN_IDENTITY | PFN_XLATE_ONLY;
}

// mat and inv point at this object's storage before pf_copy fills it, so they never refer to the
// source's.
pfDCS::pfDCS(const pfDCS *src, pfBuffer *buf) : pfSCS(src, buf, NoMatrix{}), xflags(0), matType(-1)
{
    type = classType;
    mat = &ownMat;
    inv = &ownInv;
    pf_copy(src, 0);
}

pfDCS::~pfDCS()
{
    // The storage is the object's own; the static part must not release it.
    mat = nullptr;
    inv = nullptr;
}

pfUpdatable *pfDCS::pf_bufferClone(pfBuffer *buf)
{
    return new pfDCS(this, buf);
}

void pfDCS::pf_copy(const pfDCS *src, int mode)
{
    // When pf_copyStart declines, nothing of the transform is copied.
    if (!pf_copyStart(src, mode))
        return;
    ownMat = src->ownMat;
    ownInv = src->ownInv;
    maxScale = src->maxScale;
    trans = src->trans;
    rot = src->rot;
    scale = src->scale;
    childSphere = src->childSphere;
    xflags = src->xflags;
    matType = src->matType;
    applied = src->applied;
}

void pfDCS::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    if (code != PFDCS_UPD_XFORM) {
        pfSCS::pf_applyUpdate(src, code);
        return;
    }
    // Only the first three columns of each row and the type and scale fields are taken; the
    // components, the applied scale and the inverse stay as they were.
    const auto *s = static_cast<const pfDCS *>(src);
    xflags = s->xflags;
    matType = s->matType;
    maxScale = s->maxScale;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 3; c++)
            ownMat[r][c] = s->ownMat[r][c];
}

// ------------------------------------------------------------- components

void pfDCS::pf_dirtyDCS(uint32_t bits)
{
    // A static bound never gets the transform's bound-dirty bit.
    if (flags & PFN_STATIC_BOUND)
        bits &= ~static_cast<uint32_t>(PFDCS_BOUND_DIRTY);
    xflags |= bits;
    if (bits & PFDCS_COMPONENTS_DIRTY) {
        // The ancestors' clean comes down to this node for its matrix (the
        // clean runs pf_cleanMat whenever it is asked to clean transforms);
        // its own bit would only send the clean on to the children, none of
        // which changed, twice for every node moved in every frame.
        const uint32_t own = flags & PFN_DIRTY_XFORM;
        nb_dirty(PFN_DIRTY_XFORM);
        flags = (flags & ~PFN_DIRTY_XFORM) | own;
    }
    if (bits & PFDCS_BOUND_DIRTY) {
        // The ancestors recompute their bounds; this node's children did
        // not change, only its transform, so its own bits stay as they were.
        const uint32_t own = flags & (PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
        nb_dirty(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
        flags = (flags & ~(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND)) | own;
    }
}

void pfDCS::nb_setTrans(float x, float y, float z)
{
    trans.set(x, y, z);
    // The identity flag is cleared when the translation is not negligible, but it is never set
    // again here.
    if (anyAbove(trans, pfEta)) {
        flags &= ~PFN_IDENTITY;
        pf_addUpdate(PFN_UPD_FLAGS);
    }
    xflags |= PFDCS_INV_STALE | PFDCS_TRANS_SET;
    pf_dirtyDCS(PFDCS_BOUND_DIRTY | PFDCS_TRANS_DIRTY);
}

void pfDCS::nb_setRot(float h, float p, float r)
{
    rot.set(h, p, r);
    // Setting a rotation drops the given-matrix state, so the next rebuild starts from the
    // components.
    xflags &= ~static_cast<uint32_t>(PFDCS_MAT_GIVEN);
    xflags |= PFDCS_INV_STALE | PFDCS_ROT_SET;
    if (anyAbove(rot, pfEta)) {
        flags &= ~(PFN_IDENTITY | PFN_XLATE_ONLY);
        pf_addUpdate(PFN_UPD_FLAGS);
    }
    pf_dirtyDCS(PFDCS_BOUND_DIRTY | PFDCS_ROT_DIRTY);
}

void pfDCS::nb_setCoord(const _pfCoord *coord)
{
    if (!coord)
        return;
    trans = coord->xyz;
    rot = coord->hpr;
    xflags &= ~static_cast<uint32_t>(PFDCS_MAT_GIVEN);
    xflags |= PFDCS_INV_STALE | PFDCS_ROT_SET | PFDCS_TRANS_SET;
    if (anyAbove(rot, pfEta))
        flags &= ~(PFN_IDENTITY | PFN_XLATE_ONLY);
    else if (anyAbove(trans, pfEta))
        flags &= ~PFN_IDENTITY;
    pf_dirtyDCS(PFDCS_BOUND_DIRTY | PFDCS_ROT_DIRTY | PFDCS_TRANS_DIRTY);
    pf_addUpdate(PFN_UPD_FLAGS);
}

void pfDCS::nb_setScale(float s)
{
    scale.set(s, s, s);
    xflags |= PFDCS_INV_STALE | PFDCS_SCALE_SET | PFDCS_SCALE_UNIFORM;
    // A scale within pfEpsilon of 1 leaves the flags alone. Example: s = 2 clears both flags and
    // queues a flag update.
    if (fabsf(s - 1.0f) > pfEpsilon) {
        flags &= ~(PFN_IDENTITY | PFN_XLATE_ONLY);
        pf_addUpdate(PFN_UPD_FLAGS);
    }
    pf_dirtyDCS(PFDCS_BOUND_DIRTY | PFDCS_SCALE_DIRTY);
}

void pfDCS::nb_setScale(float x, float y, float z)
{
    scale.set(x, y, z);
    // A per-axis scale turns off the uniform shortcut used for maxScale and for the applied-scale
    // ratio.
    xflags &= ~static_cast<uint32_t>(PFDCS_SCALE_UNIFORM);
    xflags |= PFDCS_INV_STALE | PFDCS_SCALE_SET;
    pf_dirtyDCS(PFDCS_BOUND_DIRTY | PFDCS_SCALE_DIRTY);
    if (fabsf(x - 1.0f) > pfEpsilon || fabsf(y - 1.0f) > pfEpsilon || fabsf(z - 1.0f) > pfEpsilon) {
        flags &= ~(PFN_IDENTITY | PFN_XLATE_ONLY);
        pf_addUpdate(PFN_UPD_FLAGS);
    }
}

void pfDCS::nb_setMat(const pfMatrix &m)
{
    ownMat = m;
    rot.set(0.0f, 0.0f, 0.0f);
    // The translation is read back from row 3 and the rotation is zeroed, so only the translation
    // and scale still describe the matrix.
    trans.set(m[3][0], m[3][1], m[3][2]);
    const int computed = m.getMatType();
    // A type set through nb_setMatType takes priority over the one computed from the matrix.
    if (!(xflags & PFDCS_USER_TYPE))
        matType = computed;
    maxScale = pf_maxScale(m, matType);
    xflags &= ~static_cast<uint32_t>(PFDCS_COMPONENTS_DIRTY | PFDCS_ROT_SET | PFDCS_SCALE_SET | PFDCS_SCALE_UNIFORM |
                                     PFDCS_SCALE_APPLIED | PFDCS_APPLIED_UNIFORM);
    // With no scale the component scale is 1; with scale but no skew it is maxScale on all three
    // axes.
    if (!(matType & PFMTYPE_SCALE)) {
        scale.set(1.0f, 1.0f, 1.0f);
        xflags |= 0xA100;
    } else if (!(matType & PFMTYPE_SKEW)) {
        scale.set(maxScale, maxScale, maxScale);
        xflags |= 0xA1F0;
    } else {
        // The scale each axis really has, so that a later scale change
        // rescales the given matrix by the right ratio.
        scale.set(rowLength(m, 0), rowLength(m, 1), rowLength(m, 2));
        xflags |= 0xA150;
    }
    // Marking the scale as already applied lets a later scale change rescale the matrix by a ratio
    // instead of rebuilding it.
    applied = scale;
    // A matrix given whole may move the node away from the identity (or
    // back to it): the cull and intersection shortcuts follow it.
    const uint32_t kind = flags & (PFN_IDENTITY | PFN_XLATE_ONLY);
    // The identity and translation-only flags follow the computed type even when a user type is
    // set.
    pf_setKindBits(computed);
    if ((flags & (PFN_IDENTITY | PFN_XLATE_ONLY)) != kind)
        pf_addUpdate(PFN_UPD_FLAGS);
    pf_dirtyDCS(PFDCS_BOUND_DIRTY);
    pf_addUpdate(PFDCS_UPD_XFORM);
}

void pfDCS::nb_setMatType(int t)
{
    // Nothing changes when the type and the user flag already agree; t = -1 goes back to computing
    // the type from the matrix.
    if (t == matType && ((t == -1) == !(xflags & PFDCS_USER_TYPE)))
        return;
    matType = t;
    if (t == -1)
        xflags &= ~static_cast<uint32_t>(PFDCS_USER_TYPE);
    else
        xflags |= PFDCS_USER_TYPE;
    pf_addUpdate(PFDCS_UPD_XFORM);
}

int pfDCS::nb_getMatType(void) const
{
    return (xflags & PFDCS_USER_TYPE) ? matType : -1;
}

// --------------------------------------------------------------- rebuild

void pfDCS::pf_cleanMat(void)
{
    // Returns at once when no component is dirty, so every accessor can call it at little cost.
    if (!(xflags & PFDCS_COMPONENTS_DIRTY))
        return;
    const bool uniform = (xflags & PFDCS_SCALE_UNIFORM) != 0;
    auto scaleMax = [&] {
        return uniform ? fabsf(scale[0]) : fmaxf(fabsf(scale[0]), fmaxf(fabsf(scale[1]), fabsf(scale[2])));
    };
    _pfCoord coord;
    coord.xyz = trans;
    coord.hpr = rot;
    // A rotation change rebuilds the matrix from translation and angles, then scales the rows if a
    // scale was ever set.
    if (xflags & PFDCS_ROT_DIRTY) {
        pfMakeCoordMat(ownMat, coord);
        if (xflags & PFDCS_SCALE_SET) {
            maxScale = scaleMax();
            scaleRows(ownMat, scale[0], scale[1], scale[2]);
        } else {
            maxScale = 1.0f;
        }
        xflags &= ~static_cast<uint32_t>(PFDCS_ROT_DIRTY | PFDCS_APPLIED_UNIFORM);
        xflags |= PFDCS_SCALE_APPLIED;
        applied = scale;
    } else if (xflags & PFDCS_SCALE_DIRTY) {
        // Only the scale changed. Without a rotation or a given matrix, the matrix is a pure scale
        // plus any translation set.
        if (!(xflags & PFDCS_ROT_SET) && !(xflags & PFDCS_MAT_GIVEN)) {
            ownMat.makeScale(scale[0], scale[1], scale[2]);
            if (xflags & PFDCS_TRANS_SET) {
                ownMat[3][0] = trans[0];
                ownMat[3][1] = trans[1];
                ownMat[3][2] = trans[2];
            }
            xflags &= ~static_cast<uint32_t>(PFDCS_TRANS_DIRTY | PFDCS_SCALE_DIRTY);
        } else if (!(xflags & PFDCS_ROT_SET)) {
            float f[3];
            for (int i = 0; i < 3; i++) {
                // Over a given matrix each row is rescaled by the new scale over the applied one.
                // Example: applied 2 and new 3 give f = 1.5, taking a row of length 2 to 3.
                if (!(xflags & PFDCS_SCALE_APPLIED))
                    f[i] = scale[i];
                else if (xflags & PFDCS_APPLIED_UNIFORM)
                    f[i] = scale[i] * (1.0f / applied[0]);
                else
                    f[i] = scale[i] / applied[i];
            }
            scaleRows(ownMat, f[0], f[1], f[2]);
            xflags &= ~static_cast<uint32_t>(PFDCS_ROT_DIRTY | PFDCS_SCALE_DIRTY);
        } else {
            // With a rotation set, the matrix is rebuilt from all the components.
            pfMakeCoordMat(ownMat, coord);
            scaleRows(ownMat, scale[0], scale[1], scale[2]);
            xflags &= ~static_cast<uint32_t>(PFDCS_COMPONENTS_DIRTY);
        }
        xflags |= PFDCS_SCALE_APPLIED;
        if (uniform)
            xflags |= PFDCS_APPLIED_UNIFORM;
        else
            xflags &= ~static_cast<uint32_t>(PFDCS_APPLIED_UNIFORM);
        applied = scale;
        maxScale = scaleMax();
    }
    // The translation is written last into row 3, so it survives the rebuilds above.
    if (xflags & PFDCS_TRANS_DIRTY) {
        xflags &= ~static_cast<uint32_t>(PFDCS_TRANS_DIRTY);
        ownMat[3][0] = trans[0];
        ownMat[3][1] = trans[1];
        ownMat[3][2] = trans[2];
    }
    xflags &= ~static_cast<uint32_t>(PFDCS_COMPONENTS_DIRTY);
    pf_addUpdate(PFDCS_UPD_XFORM);
}

void pfDCS::pf_cleanXBSphere(void)
{
    pf_cleanMat();
    bound = childSphere;
    // A negative radius is kept as is. Example: child center (1, 0, 0) with radius 2, a uniform
    // scale of 3 and translation (5, 0, 0) give center (8, 0, 0) and radius 6.
    if (bound.radius >= 0.0f) {
        pfXformPt3(bound.center, childSphere.center, ownMat);
        bound.radius = childSphere.radius * maxScale;
    }
    xflags &= ~static_cast<uint32_t>(PFDCS_BOUND_DIRTY);
    pf_addUpdate(PFN_UPD_BOUND);
}

int pfDCS::nb_clean(uint32_t bits)
{
    // Children are cleaned first, because the bound below uses their spheres.
    if (flags & bits)
        pf_cleanChildren(bits);
    if (bits & (PFN_DIRTY_BELOW | PFN_DIRTY_BOUND)) {
        if (!(flags & PFN_STATIC_BOUND)) {
            // A dirty bound recomputes the children's sphere; a changed transform alone reuses the
            // stored one.
            if (flags & PFN_DIRTY_BOUND) {
                pf_calcChildBSphere(&childSphere);
                pf_cleanXBSphere();
            } else if (xflags & (PFDCS_COMPONENTS_DIRTY | PFDCS_BOUND_DIRTY)) {
                pf_cleanXBSphere();
            }
        }
        flags &= ~(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
    }
    if (bits & PFN_DIRTY_XFORM)
        pf_cleanMat();
    // The bound bits are dropped so the group does not recompute the bound from the children
    // without this node's transform.
    return pfGroup::nb_clean(bits & ~(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND));
}

void pfDCS::nb_getMat(pfMatrix &m)
{
    pf_cleanMat();
    m = ownMat;
}

pfMatrix *pfDCS::nb_getMatPtr(void)
{
    pf_cleanMat();
    return &ownMat;
}

const pfMatrix &pfDCS::pf_getInverse(void)
{
    pf_cleanMat();
    // The inverse is computed only when a setter has marked it stale.
    if (xflags & PFDCS_INV_STALE) {
        ownInv.invertFull(ownMat);
        xflags &= ~static_cast<uint32_t>(PFDCS_INV_STALE);
    }
    return ownInv;
}

pfNode *pfDCS::nb_clone(void)
{
    return pf_cloneAs<pfDCS>();
}

int pfDCS::nb_flatten(pfTraverser *trav)
{
    // Never folded away: the geometry below keeps its own coordinates.
    trav->mstack.push();
    // An identity matrix on top keeps the transforms above from reaching the children. mstamp is
    // bumped at the push and again at the pop, marking each change of the stack top.
    if (pfMatrix *top = trav->mstack.getTop())
        top->makeIdent();
    trav->mstamp++;
    pf_flattenChildren(trav);
    trav->mstack.pop();
    trav->mstamp++;
    trav->node = this;
    // Returns 1 with the node itself, which stays in the graph.
    return 1;
}
