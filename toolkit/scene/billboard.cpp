/*
 * Billboard nodes: a geode whose geosets each sit at a position of their own and are drawn turned
 * toward the eye by one shared sprite. Positions live in an array in the shared arena that can
 * grow. Each new array is set to the origin, and its capacity is counted apart from the number of
 * geosets. Setting a position dirties the bound and queues a position update, which other buffer
 * copies take in through pf_applyUpdate and pf_copyPos. The bound encloses one cube per geoset
 * around its position. Culling hands the node to the culler, and pf_draw turns and draws one
 * geoset at a time.
 */
#include "billboard.h"

#include "arenas.h"
#include "buffer.h"
#include "childsel.h"
#include "culler.h"
#include "geoset.h"
#include "isector.h"
#include "notify.h"
#include "sprite.h"
#include "traverser.h"
#include "type.h"

#include <algorithm>
#include <cmath>
#include <cstring>

pfType *pfBillboard::classType;

namespace {
// The draw traversal's pre and post callback flags, shifted into the draw slot of the
// per-traversal flag bits; nb_cull tests them to decide whether to bracket the node with the
// callbacks.
constexpr uint32_t drawFuncBits = (PFN_PRE_FUNC | PFN_POST_FUNC) << (2 * PFTRAV_DRAW);

// Allocates n positions in the shared arena, each set to the origin. Returns null when allocation
// fails, and callers then keep their old array.
pfVec3 *newPositions(int n)
{
    auto *p = static_cast<pfVec3 *>(pfMemory::malloc(sizeof(pfVec3) * static_cast<size_t>(n), _pfSharedArena));
    if (p)
        for (int i = 0; i < n; i++)
            p[i].set(0.0f, 0.0f, 0.0f);
    return p;
}
} // namespace

void pfBillboard::init(void)
{
    if (classType)
        return;
    // The base type must exist first, because the billboard's type is registered under it.
    pfGeode::init();
    classType = new pfType(pfGeode::classType, "pfBillboard", 1);
}

pfBillboard::pfBillboard() : pfBillboard(_pfCurrentBuffer) {}

// Starts with one position at the origin. The sprite gets axial rotation about +z and is
// referenced here, so the destructor's unrefDelete balances it.
pfBillboard::pfBillboard(pfBuffer *buf) : pfGeode(buf), sprite(nullptr), positions(newPositions(1)), capacity(1)
{
    type = classType;
    sprite = new (_pfSharedArena) pfSprite();
    if (sprite) {
        pfMemory::ref(sprite);
        sprite->setMode(PFSPRITEMODE_ROTATION, PFSPRITEROT_AXIAL);
        sprite->setAxis(0.0f, 0.0f, 1.0f);
    }
}

pfBillboard::pfBillboard(const pfBillboard *src, pfBuffer *buf)
    : pfGeode(src, buf), sprite(nullptr), positions(newPositions(1)), capacity(1)
{
    type = classType;
    // Mode 0 shares the source's sprite by reference, so buffer copies of one billboard hold the
    // same sprite.
    pf_copy(src, 0);
}

pfBillboard::~pfBillboard()
{
    // Positions belong to this object alone; the sprite is only unreferenced, since other copies
    // may still hold it.
    pfMemory::free(positions);
    positions = nullptr;
    if (sprite)
        pfMemory::unrefDelete(sprite);
    sprite = nullptr;
}

pfUpdatable *pfBillboard::pf_bufferClone(pfBuffer *buf)
{
    return new pfBillboard(this, buf);
}

void pfBillboard::pf_copyPos(const pfBillboard *src)
{
    // Sized by the source's geoset count, not its capacity. Example: 3 geosets and a source
    // capacity of 2 grow this array to 3, copy entries 0 and 1, and set entry 2 to the origin.
    // Entries past n in a larger array are left as they were.
    const int n = src->getNumGSets();
    if (capacity < n) {
        pfVec3 *p = newPositions(n);
        // On allocation failure the old positions are kept and nothing is copied.
        if (!p)
            return;
        pfMemory::free(positions);
        positions = p;
        capacity = n;
    }
    const int k = std::min(n, src->capacity);
    for (int i = 0; i < k; i++)
        positions[i] = src->positions[i];
    for (int i = src->capacity; i < n; i++)
        positions[i].set(0.0f, 0.0f, 0.0f);
}

void pfBillboard::pf_copy(const pfBillboard *src, int mode)
{
    if (!src || src == this)
        return;
    // Mode 1 (used by nb_clone and nb_flatten) copies the sprite's settings into this object's own
    // sprite. Any other mode takes the source's sprite, referencing the new one before releasing
    // the old.
    if (mode == 1) {
        if (sprite && src->sprite)
            pfMemory::copy(sprite, src->sprite);
        pfGeode::pf_copy(src, 1);
    } else {
        pfGeode::pf_copy(src, mode);
        if (src->sprite != sprite) {
            if (src->sprite)
                pfMemory::ref(src->sprite);
            if (sprite)
                pfMemory::unrefDelete(sprite);
            sprite = src->sprite;
        }
    }
    pf_copyPos(src);
}

void pfBillboard::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    // Only position updates are handled here; every other code goes to the geode.
    if (code == PFBB_UPD_POS)
        pf_copyPos(static_cast<const pfBillboard *>(src));
    else
        pfGeode::pf_applyUpdate(src, code);
}

pfNode *pfBillboard::nb_clone(void)
{
    // With no clone buffer set, the node itself is returned rather than a copy.
    if (!_pfCloneBuffer)
        return this;
    auto *b = new pfBillboard();
    if (b)
        b->pf_copy(this, 1);
    return b;
}

// ------------------------------------------------------------- settings

void pfBillboard::nb_setAxis(const pfVec3 &axis)
{
    if (sprite)
        sprite->setAxis(axis[0], axis[1], axis[2]);
}

void pfBillboard::nb_getAxis(pfVec3 &axis) const
{
    if (sprite)
        sprite->getAxis(&axis[0], &axis[1], &axis[2]);
}

void pfBillboard::nb_setMode(int mode, int value)
{
    // Only the rotation mode with one of the listed values is accepted; anything else warns and
    // leaves the sprite unchanged.
    if (mode != PFSPRITEMODE_ROTATION) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfBboardMode() unknown mode: %d", mode);
        return;
    }
    if (value != PFSPRITEROT_AXIAL && value != PFSPRITEROT_POINTEYE && value != PFSPRITEROT_POINTWORLD &&
        value != 20) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfBboardMode() unknown value %d for PFBB_ROT", value);
        return;
    }
    if (sprite)
        sprite->setMode(PFSPRITEMODE_ROTATION, value);
}

int pfBillboard::nb_getMode(int mode) const
{
    if (mode != PFSPRITEMODE_ROTATION) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetBboardMode() unknown mode: %d", mode);
        return -1;
    }
    // -1 stands for an unknown mode or a missing sprite.
    return sprite ? sprite->getMode(PFSPRITEMODE_ROTATION) : -1;
}

void pfBillboard::nb_setPos(int i, const pfVec3 &pos)
{
    // A negative index is refused, but an index at or past capacity grows the array.
    if (i < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfBboardPos() position %ld out of range [0, %d) \n", static_cast<long>(i),
                 capacity);
        return;
    }
    if (i >= capacity) {
        // Capacity doubles until it passes i. Example: capacity 1 and i = 5 go 1, 2, 4, 8, so 8
        // positions are allocated, the first is copied and the rest stay at the origin.
        int n = capacity > 0 ? capacity : 1;
        while (n <= i)
            n *= 2;
        pfVec3 *p = newPositions(n);
        if (!p)
            return;
        for (int k = 0; k < capacity; k++)
            p[k] = positions[k];
        pfMemory::free(positions);
        positions = p;
        capacity = n;
    }
    positions[i] = pos;
    // The bound depends on the positions, and the queued update lets other buffer copies take them
    // in through pf_copyPos.
    nb_dirty(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
    pf_addUpdate(PFBB_UPD_POS);
}

void pfBillboard::nb_getPos(int i, pfVec3 &pos) const
{
    // A read out of range warns and yields the origin.
    if (i < 0 || i >= capacity) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetBboardPos() position %ld out of range [0, %d) \n",
                 static_cast<long>(i), capacity);
        pos.set(0.0f, 0.0f, 0.0f);
        return;
    }
    pos = positions[i];
}

pfVec3 pfBillboard::pf_posOf(int i) const
{
    // Unlike nb_getPos this gives the origin without a warning, so the bound and draw code can ask
    // for any geoset index.
    return (i >= 0 && i < capacity && positions) ? positions[i] : pfVec3(0.0f, 0.0f, 0.0f);
}

// ------------------------------------------------------------------ bound

int pfBillboard::nb_clean(uint32_t bits)
{
    // Returns 0 at once when none of the asked bits is set on this node.
    if (!(flags & bits))
        return 0;
    if (bits & (PFN_DIRTY_BELOW | PFN_DIRTY_BOUND)) {
        // A static bound is left as it is, but its dirty bits are still cleared below.
        if ((flags & PFN_DIRTY_BOUND) && !(flags & PFN_STATIC_BOUND)) {
            _pfBox total;
            pfMakeEmptyBox(&total);
            for (int i = 0; i < gsets.count; i++) {
                pfGeoSet *g = getGSet(i);
                if (!g)
                    continue;
                _pfBox b;
                g->getBound(&b);
                // Turning about the axis sweeps x and z; y is not consulted.
                const float c = std::max({b.max[0], b.max[2], -b.min[0], -b.min[2]});
                const pfVec3 p = pf_posOf(i);
                _pfBox cube;
                cube.min.set(p[0] - c, p[1] - c, p[2] - c);
                cube.max.set(p[0] + c, p[1] + c, p[2] + c);
                pfBoxExtendByBox(&total, &cube);
            }
            // With no geosets the bound is an empty sphere; otherwise the sphere is fitted around
            // the box that holds all the cubes.
            if (gsets.count == 0) {
                pfMakeEmptySphere(&bound);
            } else {
                const _pfBox *boxes[1] = {&total};
                pfSphereAroundBoxes(&bound, boxes, 1);
            }
            pf_addUpdate(PFN_UPD_BOUND);
        }
        flags &= ~(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
        // The bound bits are removed from what the geode cleans, so its own bound computation does
        // not replace this one.
        bits &= ~(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
    }
    return pfGeode::nb_clean(bits);
}

// ------------------------------------------------------------ cull, draw

pfVec3 pfBillboard::pf_localEye(pfCuller *culler)
{
    // The culler supplies the eye already transformed; only its first three values are used.
    const float *e = culler->pf_getXEye();
    return pfVec3(e[0], e[1], e[2]);
}

int pfBillboard::pf_draw(int i, pfCuller *culler, const pfVec3 &eye)
{
    pfGeoSet *g = getGSet(i);
    // Returns 0 without drawing when the geoset or the sprite is missing, and 1 after a draw.
    if (!g || !sprite)
        return 0;
    const pfVec3 pos = pf_posOf(i);
    if (sprite->flags & pfSprite::MATRIX_FORM) {
        _pfBackDoorSpriteMat rec;
        rec.pos[0] = pos[0];
        rec.pos[1] = pos[1];
        rec.pos[2] = pos[2];
        pfMatrix invModel, fullInv;
        invModel.makeIdent();
        // The culler's transform in force: the one of the walk, or the
        // one a bin record applied when the bins are played.
        if (culler)
            if (const pfMatrix *inv = culler->pf_getInvXform())
                invModel = *inv;
        // Eye coordinates to model coordinates: the view placement, then
        // the inverse model transform.
        if (culler)
            fullInv = culler->viewMat * invModel;
        sprite->pr_computeRot(&rec, eye, invModel, culler ? &fullInv : nullptr);
        sprite->beginBackDoor(&rec);
        g->draw();
    } else {
        _pfBackDoorSpriteSinCos rec;
        rec.pos[0] = pos[0];
        rec.pos[1] = pos[1];
        rec.pos[2] = pos[2];
        sprite->pr_computeRot(&rec, eye);
        sprite->beginBackDoor(&rec);
        g->draw();
    }
    // Ends the sprite state begun by beginBackDoor on either path.
    pfSprite::end();
    return 1;
}

int pfBillboard::nb_cull(int mode, int parentResult, pfCuller *culler)
{
    culler->pf_countTrav(pfCuller::NC_BBOARDS);
    int result, out;
    // When pf_cullEntry rejects the node, its result is returned and the node is not counted as
    // visible.
    if (!pf_cullEntry(&mode, parentResult, culler, &result, &out))
        return out;
    culler->pf_countVisible(pfCuller::NC_BBOARDS);
    culler->pf_countVisible(pfCuller::NC_BBOARD_GSETS, static_cast<float>(gsets.count));
    culler->pf_countEval(pfCuller::NC_BBOARDS);
    culler->pf_countEval(pfCuller::NC_BBOARD_GSETS, static_cast<float>(gsets.count));
    // The draw callbacks are pushed around add, so the culler has them in force when it records
    // this node.
    const bool drawFuncs = (flags & drawFuncBits) != 0;
    if (drawFuncs)
        culler->pushFunc(pf_pre(PFTRAV_DRAW), pf_post(PFTRAV_DRAW), pf_data(PFTRAV_DRAW));
    culler->add(this);
    if (drawFuncs)
        culler->popFunc();
    const int p = pf_cullPost(culler, result);
    // Results 0 and 1 both become 0 so the parent goes on; higher results pass through.
    return (p == 0 || p == 1) ? 0 : p;
}

// ----------------------------------------------------------- intersection

int pfBillboard::nb_intersect(pfIsector *is)
{
    // Billboards report no geometry hits; only the node's mask, callbacks and bound take part.
    return _pfIsectNodeOnly(this, is);
}

// ---------------------------------------------------------------- flatten

int pfBillboard::nb_flatten(pfTraverser *trav)
{
    // When the traverser holds no transform, the node stays unchanged.
    if (!trav->holdsTransform()) {
        trav->node = this;
        return 0;
    }
    pfBillboard *target = this;
    // A billboard with several parents is copied, so the other parents keep the untransformed one.
    if (getNumParents() > 1) {
        target = new pfBillboard();
        if (!target) {
            trav->node = this;
            return 0;
        }
        target->pf_copy(this, 1);
    }
    const pfMatrix &m = *trav->mstack.getTop();
    // q is the squared length of the matrix's first row, and s its square root. Near 1 that root
    // is approximated by 0.5 + 0.5q: q = 1.0008 gives s = 1.0004.
    const float q = m[0][0] * m[0][0] + m[0][1] * m[0][1] + m[0][2] * m[0][2];
    const float s = (q > 0.9996f && q < 1.001f) ? 0.5f + 0.5f * q : sqrtf(q);
    for (int i = 0; i < gsets.count; i++) {
        // Geometry is only scaled by s. The positions carry the full transform, so the rest of m
        // reaches the billboard only through where each geoset sits.
        if (pfGeoSet *g = target->pf_ownGSet(i)) {
            const int n = _pfAttrElementsUsed(g, PFGS_COORD3);
            if (pfVec3 *coords = _pfOwnAttrArray(g, PFGS_COORD3, n)) {
                for (int k = 0; k < n; k++)
                    pfScaleVec3(coords[k], s, coords[k]);
                g->setBound(nullptr, 2);
            }
        }
        pfVec3 p = pf_posOf(i);
        // Positions are read from this node and written to the target; when the target is a copy,
        // it holds the same values at this point.
        pfXformPt3(p, p, m);
        target->nb_setPos(i, p);
    }
    target->nb_dirty(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
    trav->node = target;
    return 0;
}
