/*
 * Runs a segment-set query against a node's subtree and records the nearest accepted sphere hits.
 * pf_isect takes the calling process's result row under _pfIsectLock and seeds a pfIsector with
 * the segments, the active mask, an optional cylinder and an optional placement matrix, then calls
 * the node's nb_intersect. During the traversal, each node pairs pf_pushActive with pf_popActive,
 * and each transform pairs pf_pushSegSet with pf_popSegSet; an overflow or underflow sets broken.
 * pf_isectBoundTest prunes by bounding sphere, and pf_isectFullTest writes hits into results[i],
 * clipping the segment at every level as the discriminator answers.
 */
#include "isector.h"

#include "arenas.h"
#include "hit.h"
#include "list.h"
#include "lock.h"
#include "node.h"
#include "notify.h"

#include <cstring>

namespace {
constexpr int HitsPerRow = PFSEG_MAX_SEGS + 1; // one per segment slot, one for the path list
// Starting array length of each hit's path list.
constexpr int PathRoom = 32;
// A segment this short or shorter counts as spent and is dropped from every level.
constexpr float SegEta = 1e-20f;

// The result tables: one row per process (thread, for share groups) of 33
// hits and 32 two-entry result arrays, in the shared arena. Rows are made
// and looked up under the hit lock, which initialisation makes once in the
// semaphore arena for every process.
pfList *rowIds;
// Row r's hits sit at r*HitsPerRow onward and its arrays at r*PFSEG_MAX_SEGS onward; if
// PFSEG_MAX_SEGS is 32, row 2's hits start at index 66.
pfList *rowHits;
pfList *rowArrays;

// The caller's row index, found by a linear search of the caller ids; an unseen caller gets a new
// row at index n, the current row count, and allocation failure gives -1. Must run with the hit
// lock held.
int rowOf(void)
{
    if (!rowIds) {
        rowIds = new pfList(pfList::EltSize, 1);
        rowHits = new pfList(pfList::EltSize, HitsPerRow);
        rowArrays = new pfList(pfList::EltSize, PFSEG_MAX_SEGS);
        if (!rowIds || !rowHits || !rowArrays)
            return -1;
    }
    const void *me = reinterpret_cast<void *>(_pfIsectCaller());
    const int n = rowIds->getNum();
    for (int r = 0; r < n; r++)
        if (rowIds->get(r) == me)
            return r;
    // Every hit owns its own path list, so a result can keep a copy of the node path.
    for (int k = 0; k < HitsPerRow; k++) {
        auto *h = new pfHit();
        auto *p = new pfPath();
        if (!h || !p)
            return -1;
        p->setArrayLen(PathRoom);
        h->path = p;
        rowHits->set(n * HitsPerRow + k, h);
    }
    // Two-entry arrays handed back as hits[i]: pf_isect puts the hit in entry 0 and nullptr in
    // entry 1.
    for (int i = 0; i < PFSEG_MAX_SEGS; i++) {
        auto *a = static_cast<pfHit **>(pfStruct::calloc(2 * sizeof(pfHit *), _pfSharedArena));
        if (!a)
            return -1;
        rowArrays->set(n * PFSEG_MAX_SEGS + i, a);
    }
    // Published last, so a row is found only once it is complete.
    rowIds->set(n, const_cast<void *>(me));
    return n;
}

// A segment carried into the coordinates of a matrix: start as a point,
// direction as a vector, renormalised, the length scaled with it.
void carrySeg(_pfSeg *dst, const _pfSeg *src, const pfMatrix &m)
{
    pfVec3 pos, dir;
    pfXformPt3(pos, src->pos, m);
    pfXformVec3(dir, src->dir, m);
    const float d = pfNormalizeVec3(dir);
    dst->pos = pos;
    dst->dir = dir;
    dst->length = src->length * d;
}

// One past the highest set bit, or 0 for an empty mask; mask 0b1010 gives 4, so loops up to
// numSlots reach every active slot.
int highestSlot(uint32_t mask)
{
    int top = 0;
    for (int i = 0; i < PFSEG_MAX_SEGS; i++)
        if (mask & (1u << i))
            top = i + 1;
    return top;
}
} // namespace

pfIsector::pfIsector()
    : userData(nullptr), isectMask(0xffffffffu), disc(nullptr), results(), activeTop(activeStack), segDepth(0),
      curSeg(segLevels), curCyl(nullptr), numSlots(0), pathList(nullptr), nodes(), broken(0), pathFilled(0),
      nodeSetMask(0)
{
    // The base level starts with no live segments; pf_isect sets it to the set's mask.
    activeStack[0] = 0;
    pf_setStorage(mats, MatStackDepth, pathNodes, PathStorage);
}

pfIsector::~pfIsector() = default;

// Copies the top mask up one level, so drops made inside a node's subtree are undone by the
// matching pop. The limit of MaxDepth - 1 keeps activeTop[1] inside the array.
int pfIsector::pf_pushActive(void)
{
    if (activeTop - activeStack >= MaxDepth - 1) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfIsector:: active stack overflow.  Hierarchy deeper than %d", MaxDepth);
        broken = 1;
        return 0;
    }
    activeTop[1] = activeTop[0];
    activeTop++;
    return 1;
}

void pfIsector::pf_popActive(void)
{
    // The base entry is never popped; popping past it marks the traversal broken instead.
    if (activeTop == activeStack) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfIsector:: emtpy active stack.  Hierarchy deeper than %d", MaxDepth);
        broken = 1;
        return;
    }
    activeTop--;
}

// Clearing the bit at every level keeps the segment dead after the stack pops back to the root;
// clearing only the top lets siblings test it again.
void pfIsector::pf_dropSeg(int i, int everywhere)
{
    const uint32_t bit = 1u << i;
    if (everywhere)
        for (uint32_t *p = activeStack; p <= activeTop; p++)
            *p &= ~bit;
    else
        *activeTop &= ~bit;
}

// Copies the current level, then carries only the live slots through the inverse; dead slots keep
// the parent's values. The cylinder is carried as well when there is one.
int pfIsector::pf_pushSegSet(const pfMatrix &inverse)
{
    if (segDepth >= MaxDepth - 1) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfIsector::pushSegSet deeper than %d", MaxDepth);
        broken = 1;
        return 0;
    }
    const _pfSegSet *prev = curSeg;
    curSeg = &segLevels[++segDepth];
    *curSeg = *prev;
    const uint32_t live = *activeTop;
    for (int i = 0; i < numSlots; i++)
        if (live & (1u << i))
            carrySeg(&curSeg->segs[i], &prev->segs[i], inverse);
    if (curCyl) {
        const _pfCylinder *pc = curCyl;
        curCyl = &cylLevels[segDepth];
        pfOrthoXformCyl(curCyl, pc, inverse);
    }
    return 1;
}

// Going back to the parent level needs no undo of clipping, because updateSegStack clipped every
// level alike.
void pfIsector::pf_popSegSet(void)
{
    if (segDepth == 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfIsector::popSegSet can't pop an empty stack");
        broken = 1;
        return;
    }
    segDepth--;
    curSeg = &segLevels[segDepth];
    if (curCyl)
        curCyl = &cylLevels[segDepth];
}

// Nothing happens unless a clip flag is set, there is a hit, and its index is in range. D_CLIP_END
// keeps 0 to t*length at each level, so later hits must be nearer; D_CLIP_START keeps the rest.
// With t = 0.25, a root length of 8 ends at 2, and a scaled level of length 4 ends at 1.
void pfIsector::updateSegStack(int flags, float t, const pfHit *hit)
{
    if (!(flags & (D_CLIP_START | D_CLIP_END)) || !hit)
        return;
    const int i = hit->segIndex;
    if (i < 0 || i >= MaxSegs)
        return;
    // t is a fraction of the segment, so one value clips it alike in every
    // coordinate system.
    for (int l = 0; l <= segDepth; l++) {
        _pfSeg *s = &segLevels[l].segs[i];
        const _pfSeg was = *s;
        if (flags & D_CLIP_END)
            pfClipSeg(s, &was, 0.0f, t * was.length);
        else
            pfClipSeg(s, &was, t * was.length, was.length);
    }
}

// The normal points from the node's sphere centre to the hit point; the value returned is the
// length before normalising, which is the point's distance from the centre.
float pfIsector::pf_hitCalcNorm(pfHit *hit, const pfNode *n)
{
    pfSubVec3(hit->normal, hit->point, n->pf_getSphere().center);
    hit->flags |= PFHF_NORMAL;
    return pfNormalizeVec3(hit->normal);
}

// --------------------------------------------------------- node entry

int pfNode::nb_isect(_pfSegSet *segSet, pfHit **hits[])
{
    return pf_isect(segSet, hits, nullptr, nullptr);
}

int pfNode::pf_isect(_pfSegSet *segSet, pfHit **hits[], pfChannel *chan, const pfMatrix *mat)
{
    if (!segSet || !hits)
        return 0;
    pfIsector is;
    // Cleans those dirty bits below first, so the bound tests read current spheres and transforms.
    nb_clean(PFN_DIRTY_BELOW | PFN_DIRTY_XFORM);

    // The row's records are taken out under the lock: another process
    // adding its row may move the tables' arrays at any time after it.
    pfHit *row[HitsPerRow];
    pfHit **arrays[PFSEG_MAX_SEGS];
    {
        plLockHold lock(_pfIsectLock);
        const int r = rowOf();
        if (r < 0)
            return 0;
        memcpy(row, rowHits->getArray() + r * HitsPerRow, sizeof row);
        memcpy(arrays, rowArrays->getArray() + r * PFSEG_MAX_SEGS, sizeof arrays);
    }
    // The slot after the last segment holds the extra hit, whose path serves as the shared path
    // list when M_PATHS is set.
    pfHit *extra = row[PFSEG_MAX_SEGS];
    if (extra->path)
        extra->path->setNum(0);
    is.pathList = (segSet->mode & pfIsector::M_PATHS) ? extra->path : nullptr;

    const uint32_t active = segSet->activeMask;
    is.numSlots = highestSlot(active);
    for (int i = 0; i < is.numSlots; i++) {
        if (!(active & (1u << i))) {
            // Inactive slots below numSlots are set to null; slots from numSlots up are not
            // written.
            hits[i] = nullptr;
            continue;
        }
        pfHit **a = arrays[i];
        pfHit *h = row[i];
        a[0] = h;
        a[1] = nullptr;
        hits[i] = a;
        // Flags are reset so the count at the end sees only hits recorded by this traversal.
        h->flags = 0;
        h->segSet = segSet;
        h->segIndex = i;
        h->pr_setUserData(segSet->userData);
        if (h->path)
            h->path->setNum(0);
        is.results[i] = h;
    }

    is.segLevels[0] = *segSet;
    is.curSeg = &is.segLevels[0];
    is.userData = segSet->userData;
    is.isectMask = segSet->isectMask;
    is.disc = segSet->discriminator;
    is.mode = segSet->mode;
    is.activeStack[0] = active;
    if (segSet->bound && (segSet->mode & pfIsector::M_CYLINDER)) {
        is.cylLevels[0] = *static_cast<const _pfCylinder *>(segSet->bound);
        is.curCyl = &is.cylLevels[0];
    }
    if (chan) {
        is.mode = (is.mode & ~pfIsector::M_LOD) | 0x200000;
        is.chan = chan;
    } else {
        is.mode &= ~0x200000;
    }
    if (mat) {
        // The node's placement in the caller's coordinates: the segments
        // are carried into the node's.
        is.mstack.push();
        *is.mstack.getTop() = *mat;
        // A nonzero mstamp makes the full test copy the top matrix into each hit and mark it
        // PFHF_XFORM.
        is.mstamp++;
        pfMatrix inv;
        inv.invertAff(*mat);
        // Carried from the caller's set into level 0, so the caller's segments stay unchanged.
        for (int i = 0; i < is.numSlots; i++)
            if (active & (1u << i))
                carrySeg(&is.curSeg->segs[i], &segSet->segs[i], inv);
        if (is.curCyl)
            pfOrthoXformCyl(is.curCyl, &is.cylLevels[0], inv);
    }

    nb_intersect(&is);

    // Counts the active slots whose result hit got any flags set.
    int count = 0;
    for (int i = is.numSlots - 1; i >= 0; i--)
        if ((active & (1u << i)) && row[i]->flags)
            count++;
    return count;
}

// Returns 1 to prune: when the cylinder is not inside the sphere, or when no live segment meets
// it. Spent segments are dropped everywhere and misses only at this level; the first segment that
// meets returns 0, and later segments are left untested.
int pfNode::pf_isectBoundTest(pfIsector *is)
{
    if ((is->mode & pfIsector::M_CYLINDER) && is->curCylinder() && !pfSphereContainsCyl(&bound, is->curCylinder()))
        return 1;
    const uint32_t live = is->active();
    for (int i = 0; i < pfIsector::MaxSegs; i++) {
        if (!(live & (1u << i)))
            continue;
        const _pfSeg *s = &is->curSegSet()->segs[i];
        if (s->length <= SegEta) {
            is->pf_dropSeg(i, 1);
            continue;
        }
        if (pfSphereIsectSeg(&bound, s, nullptr, nullptr))
            return 0;
        is->pf_dropSeg(i, 0);
    }
    return 1;
}

int pfNode::pf_isectFullTest(pfIsector *is)
{
    if ((is->mode & pfIsector::M_CYLINDER) && is->curCylinder() && !pfSphereContainsCyl(&bound, is->curCylinder()))
        return 1;
    const int mode = is->mode;
    bool pathCopied = false;
    const uint32_t live = is->active();
    for (int i = 0; i < pfIsector::MaxSegs; i++) {
        // The current mask is checked again because an earlier answer in this loop may have
        // dropped the slot.
        if (!(live & (1u << i)) || !(is->active() & (1u << i)))
            continue;
        const _pfSeg seg = is->curSegSet()->segs[i];
        if (seg.length <= SegEta) {
            is->pf_dropSeg(i, 1);
            continue;
        }
        float din = 0.0f, dout = 0.0f;
        const int meet = pfSphereIsectSeg(&bound, &seg, &din, &dout);
        if (!meet)
            continue;
        pfHit cand;
        cand.flags = PFHF_VALID | PFHF_POINT;
        if (is->mstamp > 0 && is->mstack.getTop()) {
            cand.flags |= PFHF_XFORM;
            cand.xform = *is->mstack.getTop();
        }
        cand.segSet = is->results[i] ? is->results[i]->segSet : nullptr;
        cand.segIndex = i;
        cand.seg = seg;
        cand.node = this;
        cand.nodeName = name;
        cand.pr_setUserData(is->results[i] ? is->results[i]->getUserData() : is->userData);
        // The node path is copied once per call and shared by every candidate.
        if (is->pathList && !pathCopied) {
            is->pathList->setNum(0);
            for (int d = 0; d < is->segDepthNodes(); d++)
                is->pathList->add(is->nodes[d]);
            pathCopied = true;
        }
        cand.path = is->pathList;
        // The entry point is reported unless the mode suppresses it or the segment starts inside
        // the sphere; the exit point likewise.
        const bool report[2] = {!(mode & pfIsector::M_NO_ENTRY) && !(meet & PFTEST_START_INSIDE),
                                !(mode & pfIsector::M_NO_EXIT) && !(meet & PFTEST_END_INSIDE)};
        const float dist[2] = {din, dout};
        for (int k = 0; k < 2; k++) {
            if (!report[k])
                continue;
            pfAddScaledVec3(cand.point, seg.pos, dist[k], seg.dir);
            cand.flags &= ~static_cast<uint32_t>(PFHF_NORMAL);
            if (mode & pfIsector::M_NORMALS)
                is->pf_hitCalcNorm(&cand, this);
            // With no discriminator, every hit is accepted and clips the segment's end, so only
            // nearer hits follow.
            const int d = is->disc ? is->disc(&cand) : pfIsector::D_CLIP_END;
            if (d & pfIsector::D_IGNORE)
                continue;
            // The distance as a fraction of the segment, which is the same at every level.
            is->updateSegStack(d, dist[k] / seg.length, &cand);
            if (pfHit *res = is->results[i]) {
                res->flags = cand.flags;
                res->seg = cand.seg;
                res->point = cand.point;
                res->normal = cand.normal;
                res->node = this;
                res->nodeName = name;
                res->xform = cand.xform;
                if (res->path && cand.path)
                    res->path->copy(cand.path);
            }
            // With D_SUBTREE, an answer of 1 clears every active segment and prunes, and 2 returns
            // 2; without it, 1 drops the segment here and 2 drops it everywhere.
            const int low = d & 0xf;
            if (d & pfIsector::D_SUBTREE) {
                if (low == 1) {
                    is->active() = 0;
                    return 1;
                }
                if (low == 2)
                    return 2;
            } else if (low == 1) {
                is->pf_dropSeg(i, 0);
            } else if (low == 2) {
                is->pf_dropSeg(i, 1);
            }
            // After an end clip or a nonzero answer, the exit point of this segment is not tried.
            if ((d & pfIsector::D_CLIP_END) || low)
                break;
        }
    }
    return 0;
}
