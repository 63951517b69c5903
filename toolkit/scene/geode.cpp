/*
 * Implements the geometry leaf, a node that keeps an ordered list of geosets and feeds them to
 * each traversal. Edits to the list run pf_gsetsChanged, which queues PFGEODE_UPD_GSETS;
 * pf_applyUpdate then copies only the list into the other buffers' copies. Bound cleaning unions
 * the geosets' boxes, and culling hands each geoset to the culler, with an optional frustum box
 * test. Intersection runs in three layers: pf_isect does masks, callbacks and the bound test,
 * pf_isectGSets runs each geoset against the isector's current segments, and _pfGeodeHitFunc wraps
 * the application's discriminator for each hit. Flatten bakes the traverser's matrix into owned
 * coordinate and normal arrays.
 */
#include "geode.h"

#include "buffer.h"
#include "culler.h"
#include "frustum.h"
#include "geoset.h"
#include "hit.h"
#include "isector.h"
#include "memberlist.h"
#include "notify.h"
#include "traverser.h"
#include "type.h"

#include <cstring>
#include <string>

pfType *pfGeode::classType;

namespace {
// The two names this list's entries go by, handed to every member-list helper call.
const pfMemberNames kGSetNames = {"GSet", "pfGeoSet"};

// Traversal and discriminator results keep their code in the low four bits; higher bits such as
// PFSEG_STOP are tested on the full value.
inline int low4(int r)
{
    return r & 0xf;
}

// Each traversal owns a pre and post bit pair at shift 2*PFTRAV_DRAW; either bit set means draw
// callbacks must wrap this node's geosets.
constexpr uint32_t drawFuncBits = (PFN_PRE_FUNC | PFN_POST_FUNC) << (2 * PFTRAV_DRAW);

// What the geode's hit function finds behind a geoset hit's user data:
// per segment, the user data the caller gave and the isector.
struct HitEntry {
    // The caller's user data of this segment's result record, swapped into the hit around the
    // discriminator call.
    void *saved;
    // A null isector makes the hit function cut the segment end without calling the discriminator.
    pfIsector *isector;
};

// A private copy of an attribute array referenced elsewhere, so that
// transforming it changes no other geoset.
} // namespace

// Returns the attribute array to write through: null when the set has none or n is not positive,
// so callers skip the transform.
pfVec3 *_pfOwnAttrArray(pfGeoSet *g, int attr, int n)
{
    void *list = nullptr;
    unsigned short *index = nullptr;
    g->getAttrLists(attr, &list, &index);
    if (!list || n <= 0)
        return nullptr;
    // Shared (ref count above one): the first n vectors go into a copy in the geoset's arena,
    // bound with the same binding and index list, so other holders keep the old values.
    if (pfMemory::getRef(list) > 1) {
        auto *copy = static_cast<pfVec3 *>(pfMemory::malloc(sizeof(pfVec3) * static_cast<size_t>(n), g->getArena()));
        if (!copy)
            return nullptr;
        memcpy(static_cast<void *>(copy), list, sizeof(pfVec3) * static_cast<size_t>(n));
        g->setAttr(attr, g->getAttrBind(attr), copy, index);
        return copy;
    }
    return static_cast<pfVec3 *>(list);
}

// Counts elements as the larger of getAttrRange's result and its highest index plus one. Example:
// used 10 with hi 14 gives 15; if hi stays -1, 10.
int _pfAttrElementsUsed(pfGeoSet *g, int attr)
{
    int lo = 0, hi = -1;
    const int used = g->getAttrRange(attr, &lo, &hi);
    return hi + 1 > used ? hi + 1 : used;
}

// Idempotent; pfNode is initialised first so its class type exists as this type's parent.
void pfGeode::init(void)
{
    if (classType)
        return;
    pfNode::init();
    classType = new pfType(pfNode::classType, "pfGeode", 1);
}

pfGeode::pfGeode() : pfGeode(_pfCurrentBuffer) {}

// Every constructor sets type, so isOfType checks see a geode whichever path built it.
pfGeode::pfGeode(pfBuffer *buf) : pfNode(buf), gsets(2)
{
    type = classType;
}

// Buffer-clone constructor: the copy takes the source's geoset list as it stands.
pfGeode::pfGeode(const pfGeode *src, pfBuffer *buf) : pfNode(src, buf), gsets(2)
{
    type = classType;
    gsets = src->gsets;
}

pfGeode::~pfGeode() = default;

pfUpdatable *pfGeode::pf_bufferClone(pfBuffer *buf)
{
    return new pfGeode(this, buf);
}

// A copy never updates from itself; PFGEODE_UPD_GSETS copies just the list, and any other code
// goes to pfNode.
void pfGeode::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    if (code == PFGEODE_UPD_GSETS)
        gsets = static_cast<const pfGeode *>(src)->gsets;
    else
        pfNode::pf_applyUpdate(src, code);
}

// Mode 0 copies the list alone; mode 1 also takes a reference on each geoset and copies node
// state; other modes and null or self sources do nothing.
void pfGeode::pf_copy(const pfGeode *src, int mode)
{
    if (!src || src == this)
        return;
    if (mode == 0) {
        gsets = src->gsets;
    } else if (mode == 1) {
        // The entries of the copy the application edits hold references.
        gsets = src->gsets;
        for (int i = 0; i < gsets.count; i++)
            pfMemory::ref(gsets.array[i]);
        pfNode::pf_copy(src, 1);
    }
}

// ---------------------------------------------------------- geoset list

void pfGeode::pf_gsetsChanged(void)
{
    pf_contentsChanged(PFGEODE_UPD_GSETS);
}

int pfGeode::nb_addGSet(pfGeoSet *gset)
{
    // Add and insert share _pfMemberInsert, differing in index and flag; every list edit hands
    // pf_gsetsChanged as the callback.
    return _pfMemberInsert(gsets, 0, gset, kGSetNames, true, [this] { pf_gsetsChanged(); });
}

int pfGeode::nb_insertGSet(int index, pfGeoSet *gset)
{
    return _pfMemberInsert(gsets, index, gset, kGSetNames, false, [this] { pf_gsetsChanged(); });
}

int pfGeode::nb_replaceGSet(pfGeoSet *oldGSet, pfGeoSet *newGSet)
{
    return _pfMemberReplace(gsets, oldGSet, newGSet, kGSetNames, [this] { pf_gsetsChanged(); });
}

int pfGeode::nb_removeGSet(pfGeoSet *gset)
{
    return _pfMemberRemove(gsets, gset, kGSetNames, [this] { pf_gsetsChanged(); });
}

pfGeoSet *pfGeode::getGSet(int i) const
{
    // Slots past the count may still hold old entries.
    return (i >= 0 && i < gsets.count) ? static_cast<pfGeoSet *>(gsets.array[i]) : nullptr;
}

// ------------------------------------------------------------------ bound

int pfGeode::nb_clean(uint32_t bits)
{
    // None of the requested bits is dirty here, so nothing below needs cleaning.
    if (!(flags & bits))
        return 0;
    // The bound is the sphere around the union of all geoset boxes; with no geosets it is the
    // empty sphere.
    bits = pf_cleanBound(bits, [this] {
        if (gsets.count == 0) {
            pfMakeEmptySphere(&bound);
            return;
        }
        _pfBox box;
        getGSet(0)->getBound(&box);
        for (int i = 1; i < gsets.count; i++) {
            _pfBox b;
            getGSet(i)->getBound(&b);
            pfBoxExtendByBox(&box, &b);
        }
        // pfSphereAroundBoxes takes an array, so the one union box goes in as a one-element list.
        const _pfBox *boxes[1] = {&box};
        pfSphereAroundBoxes(&bound, boxes, 1);
    });
    // Bits left over from bound cleaning go to pfNode, then are cleared here; pfNode's result is
    // returned.
    const int r = pfNode::nb_clean(bits);
    flags &= ~bits;
    return r;
}

// ------------------------------------------------------------------- cull

int pfGeode::nb_cull(int mode, int parentResult, pfCuller *culler)
{
    // Counted before the entry test, so rejected geodes show as traversed but not visible.
    culler->pf_countTrav(pfCuller::NC_GEODES);
    int result, out;
    // pf_cullEntry may settle the node itself, returning false with the code to pass up in out.
    if (!pf_cullEntry(&mode, parentResult, culler, &result, &out))
        return out;
    culler->pf_countVisible(pfCuller::NC_GEODES);
    const bool drawFuncs = (flags & drawFuncBits) != 0;
    // Pushed before any geoset is added, so each geoset added below carries this geode's draw
    // callbacks until popFunc.
    if (drawFuncs)
        culler->pushFunc(pf_pre(PFTRAV_DRAW), pf_post(PFTRAV_DRAW), pf_data(PFTRAV_DRAW));

    // Following a path visits one index only. Example: 3 geosets and nextInPath 5 give first 5 and
    // last 5, so the loop adds nothing.
    int first = 0, last = gsets.count;
    if (culler->following) {
        // A path names one geoset; one outside the list adds nothing.
        first = culler->nextInPath(this);
        last = first < gsets.count ? first + 1 : first;
    }
    const pfFrustum *frust = culler->getCullFrustum();
    // Boxes are compared as stored, so the test runs only with mode bits 0x4 and 0x1 set, no
    // transform pushed and a frustum present.
    const bool boxTest = (mode & 0x4) && (mode & 0x1) && culler->getXformDepth() == 0 && frust;
    // Bits 24 to 29 of the entry result pick the planes pr_contains must still test.
    const unsigned planes = static_cast<unsigned>(result >> 24) & 0x3fu;
    for (int i = first; i < last; i++) {
        pfGeoSet *g = getGSet(i);
        if (!g)
            continue;
        if (boxTest) {
            // A geoset without a box is added untested.
            if (const _pfBox *box = g->pr_getBBoxP()) {
                culler->pf_countGSet(pfCuller::CR_TESTED);
                if (!frust->pr_contains(box, planes)) {
                    culler->pf_countGSet(pfCuller::CR_REJECTED);
                    continue;
                }
            }
        }
        culler->add(g);
        culler->pf_countGSet(pfCuller::CR_ACCEPTED);
    }
    if (drawFuncs)
        culler->popFunc();
    const int p = pf_cullPost(culler, result);
    // Post results 0 and 1 both mean carry on, so they collapse to 0.
    return (p == 0 || p == 1) ? 0 : p;
}

// ----------------------------------------------------------- intersection

int _pfGeodeHitFunc(pfHit *hit)
{
    // The user data is the HitEntry table pf_isectGSets set on the segment set.
    auto *table = static_cast<HitEntry *>(hit->getUserData());
    const int t = hit->segIndex;
    // A bad segment index, missing table or unused entry cuts the segment end and skips the
    // discriminator.
    if (!table || t < 0 || t >= pfIsector::MaxSegs || !table[t].isector)
        return PFSEG_CUT_END;
    HitEntry &e = table[t];
    pfIsector *is = e.isector;
    auto *geode = static_cast<pfGeode *>(is->node);

    // Without a matrix stamp or stack top the hit is reported untransformed, with an identity
    // matrix.
    if (is->mstamp < 1 || !is->mstack.getTop()) {
        hit->flags &= ~static_cast<uint32_t>(PFHF_XFORM);
        hit->xform.makeIdent();
    } else {
        hit->flags |= PFHF_XFORM;
        hit->xform = *is->mstack.getTop();
    }
    // The path is built once per geode visit (pathFilled is reset in pf_isect), from the isector's
    // nodes down to the segment depth.
    if (is->pathList && !is->pathFilled) {
        is->pathList->setNum(0);
        for (int d = 0; d < is->segDepthNodes(); d++)
            is->pathList->add(is->nodes[d]);
        is->pathFilled = 1;
    }
    // The geoset's own record lends itself to the discriminator; its path
    // is given back afterwards.
    pfList *ownPath = hit->path;
    hit->path = is->pathList;
    hit->node = geode;
    hit->nodeName = geode ? geode->getName() : nullptr;

    // The discriminator sees the caller's own user data; whatever it leaves is saved back, and the
    // table is restored so later hits still find it.
    hit->pr_setUserData(e.saved);
    // Without a discriminator every hit cuts the segment end.
    const int r = is->disc ? is->disc(hit) : PFSEG_CUT_END;
    e.saved = hit->getUserData();
    hit->pr_setUserData(table);
    hit->path = ownPath;
    // Rejected hits neither clip the segment nor fill the result.
    if (r & PFSEG_REJECT)
        return r;

    // The fraction of the segment as the isector's current level holds it,
    // so one value clips every level alike.
    const _pfSeg &cur = is->curSegSet()->segs[t];
    pfVec3 d;
    pfSubVec3(d, hit->point, cur.pos);
    // Projects the hit onto the segment direction as a fraction of its length. Example: pos
    // (0,0,0), dir (0,0,1), length 10, point (0,0,4) gives 0.4; a zero length gives 0.
    const float frac = cur.length > 0.0f ? pfDotVec3(cur.dir, d) / cur.length : 0.0f;
    is->updateSegStack(r, frac, hit);

    // Hit data is copied on every accepted hit, but node, name, transform and path only once per
    // segment per geode, tracked by nodeSetMask.
    if (pfHit *res = is->results[t]) {
        res->pr_setUserData(e.saved);
        res->flags = hit->flags;
        res->seg = is->curSegSet()->segs[t];
        res->point = hit->point;
        res->normal = hit->normal;
        if (hit->flags & PFHF_VERTS)
            memcpy(res->verts, hit->verts, sizeof res->verts);
        res->triIndex = hit->triIndex;
        res->primIndex = hit->primIndex;
        res->gset = hit->gset;
        const uint32_t bit = 1u << t;
        if (!(is->nodeSetMask & bit)) {
            res->node = hit->node;
            res->nodeName = hit->nodeName;
            if (hit->flags & PFHF_XFORM)
                res->xform = hit->xform;
            if (res->path && is->pathList)
                res->path->copy(is->pathList);
            is->nodeSetMask |= bit;
        }
    }
    // Code 2 ends intersection: with PFSEG_STOP every active mask on the stack is cleared,
    // otherwise only segment t is dropped.
    if (low4(r) == 2) {
        if (r & PFSEG_STOP) {
            for (uint32_t *p = is->activeStack; p <= is->activeTop; p++)
                *p = 0;
        } else {
            is->pf_dropSeg(t, 1);
        }
    }
    return r;
}

int pfGeode::pf_isectGSets(pfIsector *is, pfGeoSet *only)
{
    // Without primitive or geoset-box mode no geoset is tested.
    if (!(is->mode & (PFSEG_PRIMS | PFSEG_GSET_BOX)))
        return 0;
    HitEntry table[pfIsector::MaxSegs];
    const uint32_t live = is->active();
    // Each entry holds the isector and, for segments live at entry with a result, that result's
    // user data to swap in.
    for (int i = 0; i < pfIsector::MaxSegs; i++) {
        table[i].isector = is;
        table[i].saved = (is->results[i] && (live & (1u << i))) ? is->results[i]->getUserData() : nullptr;
    }
    _pfSegSet work;
    pfHit **hits[pfIsector::MaxSegs];
    const int n = only ? 1 : gsets.count;
    // Stops as soon as hits have dropped every segment.
    for (int k = 0; k < n && is->active(); k++) {
        pfGeoSet *g = only ? only : getGSet(k);
        if (!g)
            continue;
        // The segments as clipped by every earlier hit, so later hits can
        // only be nearer.
        work = *is->curSegSet();
        work.mode = is->mode;
        work.isectMask = is->isectMask;
        // The cylinder pointer is shared with the isector; only its constness is cast away to fit
        // the segment set.
        work.bound = const_cast<_pfCylinder *>(is->curCylinder());
        work.activeMask = is->active();
        work.discriminator = _pfGeodeHitFunc;
        work.userData = table;
        g->isect(&work, hits);
    }
    // Results get back the caller's user data as the discriminator last left it, replacing
    // whatever the hits set.
    for (int i = 0; i < pfIsector::MaxSegs; i++)
        if ((live & (1u << i)) && is->results[i])
            is->results[i]->pr_setUserData(table[i].saved);
    // 2 tells pf_isect every segment is finished.
    return is->active() ? 0 : 2;
}

int pfGeode::nb_intersect(pfIsector *is)
{
    // -1 and null: every geoset, on behalf of no single segment.
    return pf_isect(is, -1, nullptr);
}

int pfGeode::pf_isect(pfIsector *is, int, pfGeoSet *gset)
{
    // Nodes whose intersection mask misses the isector's are skipped with 0.
    if (!(is->isectMask & masks[PFTRAV_ISECT]))
        return 0;
    is->node = this;
    is->pf_enterNode(this);
    // A failed push returns 2 with nothing to pop; every later exit pops once.
    if (!is->pf_pushActive())
        return 2;
    if (pfNodeTravFuncType pre = pf_pre(PFTRAV_ISECT)) {
        // A pre callback's 1 skips this geode but lets siblings go on (0 upward); other nonzero
        // codes pass up unchanged.
        const int r = low4(pre(is, pf_data(PFTRAV_ISECT)));
        if (r) {
            is->pf_popActive();
            return r == 1 ? 0 : r;
        }
    }
    // Per-geode state read by _pfGeodeHitFunc, reset before any geoset is hit.
    is->pathFilled = 0;
    is->nodeSetMask = 0;
    // Sphere-hit mode takes the full test, else the bound test, with the same 1-to-0 mapping.
    const int t = low4((is->mode & pfIsector::M_SPHERE_HITS) ? pf_isectFullTest(is) : pf_isectBoundTest(is));
    if (t) {
        is->pf_popActive();
        return t == 1 ? 0 : t;
    }
    if (pf_isectGSets(is, gset) == 2) {
        is->pf_popActive();
        return 2;
    }
    if (pfNodeTravFuncType post = pf_post(PFTRAV_ISECT)) {
        // is->node is set again so the post callback sees this geode.
        is->node = this;
        const int r = low4(post(is, pf_data(PFTRAV_ISECT)));
        if (r) {
            is->pf_popActive();
            return r == 1 ? 0 : r;
        }
    }
    is->pf_popActive();
    return 0;
}

// ------------------------------------------------------------------ masks

void pfGeode::nb_setTravMask(int which, uint32_t mask, int setMode, int bitOp)
{
    // ISECT masks reach the geosets: descending adds PFTRAV_SELF for each geoset; cache modes pass
    // setMode unchanged.
    if (which == PFTRAV_ISECT) {
        if (setMode & PFTRAV_DESCEND) {
            for (int i = 0; i < gsets.count; i++)
                if (pfGeoSet *g = getGSet(i))
                    g->setIsectMask(mask, setMode | PFTRAV_SELF, bitOp);
        } else if (setMode & (PFTRAV_IS_CACHE | PFTRAV_FREE_CACHE)) {
            for (int i = 0; i < gsets.count; i++)
                if (pfGeoSet *g = getGSet(i))
                    g->setIsectMask(mask, setMode, bitOp);
        }
    }
    // Without PFTRAV_SELF the geode's own mask stays as it is.
    if (!(setMode & PFTRAV_SELF))
        return;
    // Mode 0x40 derives the geode's mask from its geosets: PF_SET keeps the last, PF_OR unions,
    // else intersects. Example: 0x3 and 0x6 give 0x7 with PF_OR, 0x2 otherwise; no geosets leave
    // it unchanged.
    if (which == PFTRAV_ISECT && (setMode & 0x40)) {
        if (gsets.count == 0)
            return;
        uint32_t m = getGSet(0)->getIsectMask();
        for (int i = 1; i < gsets.count; i++) {
            const uint32_t gm = getGSet(i)->getIsectMask();
            m = bitOp == PF_SET ? gm : (bitOp == PF_OR ? (m | gm) : (m & gm));
        }
        pfNode::nb_setTravMask(PFTRAV_ISECT, m, PFTRAV_SELF, PF_SET);
        return;
    }
    // Only the node's own mask is set here; PFTRAV_SELF keeps pfNode from descending again.
    pfNode::nb_setTravMask(which, mask, PFTRAV_SELF, bitOp);
}

// -------------------------------------------------------- flatten, clone

pfGeoSet *pfGeode::pf_ownGSet(int i)
{
    pfGeoSet *g = getGSet(i);
    // Null or unshared geosets are returned as they are.
    if (!g || pfMemory::getRef(g) <= 1)
        return g;
    // The copy lives in the original's arena and replaces it through nb_replaceGSet, so the list
    // change is queued like any edit.
    auto *copy = new (g->getArena()) pfGeoSet();
    if (!copy)
        return nullptr;
    pfMemory::copy(copy, g);
    nb_replaceGSet(g, copy);
    return copy;
}

int pfGeode::nb_flatten(pfTraverser *trav)
{
    // Nothing to bake without a held transform or geosets; trav->node = this tells the caller to
    // keep this geode.
    if (!trav->holdsTransform() || gsets.count == 0) {
        trav->node = this;
        return 0;
    }
    // With several parents a mode-1 copy is flattened instead; its trav->node lets the caller swap
    // it in under this parent only.
    if (getNumParents() > 1) {
        // The other parents keep this geode untransformed.
        auto *g = new pfGeode();
        if (!g) {
            trav->node = this;
            return 0;
        }
        g->pf_copy(this, 1);
        return g->nb_flatten(trav);
    }
    const pfMatrix &m = *trav->mstack.getTop();
    for (int i = 0; i < gsets.count; i++) {
        pfGeoSet *g = getGSet(i);
        if (!g)
            continue;
        g = pf_ownGSet(i);
        if (!g)
            continue;
        // Coordinates are transformed as points by the accumulated top matrix.
        const int nc = _pfAttrElementsUsed(g, PFGS_COORD3);
        if (pfVec3 *coords = _pfOwnAttrArray(g, PFGS_COORD3, nc))
            for (int k = 0; k < nc; k++)
                pfXformPt3(coords[k], coords[k], m);
        // Normals, when bound, use the inverse transpose and are renormalised, since scaling
        // changes their length.
        if (g->getAttrBind(PFGS_NORMAL3) != PFGS_OFF) {
            const int nn = _pfAttrElementsUsed(g, PFGS_NORMAL3);
            if (pfVec3 *norms = _pfOwnAttrArray(g, PFGS_NORMAL3, nn)) {
                const pfMatrix &it = trav->getInvTranspose();
                for (int k = 0; k < nn; k++) {
                    pfXformVec3(norms[k], norms[k], it);
                    pfNormalizeVec3(norms[k]);
                }
            }
        }
        g->setBound(nullptr, 2);
    }
    // Geometry changed in place, so the geode and its bound must be recomputed.
    nb_dirty(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
    trav->node = this;
    return 0;
}

pfNode *pfGeode::nb_clone(void)
{
    // Plain clones share the leaf; a buffered clone copies it.
    if (!_pfCloneBuffer)
        return this;
    auto *g = new pfGeode();
    // Mode 1 takes references on the geosets, so the clone shares them.
    if (g)
        g->pf_copy(this, 1);
    return g;
}

// ------------------------------------------------------------------ write

int pfGeode::nb_write(pfTraverser *trav, unsigned which, unsigned verbose)
{
    // Writes to the traverser's file, or stderr without one.
    FILE *f = trav->file ? trav->file : stderr;
    nb_preWrite(trav);
    trav->indent(0);
    fprintf(f, "Num pfGeoSets: %d\n", gsets.count);
    // Geoset lines are indented 2 per level plus 4. Example: level 3 gives 10 spaces.
    const std::string prefix(static_cast<size_t>(2 * trav->indentLevel + 4), ' ');
    // Each geoset is printed with writeIndex set to its slot; the caller's value is restored
    // afterwards.
    const int saved = trav->writeIndex;
    for (int j = 0; j < gsets.count; j++) {
        pfGeoSet *g = getGSet(j);
        if (!g)
            continue;
        trav->writeIndex = j;
        trav->indent(1);
        fprintf(f, "\n");
        g->print(which, verbose, prefix.c_str(), f);
        trav->indent(1);
        fprintf(f, "\n");
    }
    trav->writeIndex = saved;
    nb_postWrite(trav);
    return 0;
}

// --------------------------------------------------------------- deletion

int pfGeode::checkDelete(void)
{
    // A still-referenced geode is kept and 0 returned.
    if (getRef() > 0)
        return 0;
    pf_queueDelete();
    // Geosets other processes may still draw are deleted through the
    // buffers, once no stage can reach them.
    for (int i = 0; i < gsets.count; i++) {
        // Each slot is cleared before its geoset is released, so the list never holds a freed
        // pointer.
        void *g = gsets.array[i];
        gsets.array[i] = nullptr;
        if (g)
            pfBuffer::unrefDelete(g);
    }
    gsets.count = 0;
    return 1;
}
