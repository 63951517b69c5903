// Intersection of segment sets with a geoset's triangles and bounding box,
// and the per-triangle plane cache that speeds it up.
#include "geoset.h"
#include "hit.h"
#include "lock.h"

#include "fpconfig.h"
#include "list.h"
#include "memory.h"
#include "notify.h"

#include <cmath>
#include <cstring>

pfList *_pfIsectProcs;
pfList *_pfIsectHits;
pfList *_pfIsectHitArrays;

namespace {

constexpr int HitsPerProc = PFSEG_MAX_SEGS + 1; // one per slot and the scratch record
constexpr uint32_t NonIndexed = PFGS_BIND_NONINDEXED;

// The calling process's row of the result tables, registering it first
// when it is new; -1 when its records could not be made. The caller holds
// the lock: another process may be appending, which can move the arrays.
int procSlot(void *arena)
{
    if (!_pfIsectHits) {
        _pfIsectHits = new (arena) pfList(pfList::EltSize, HitsPerProc);
        _pfIsectHitArrays = new (arena) pfList(pfList::EltSize, PFSEG_MAX_SEGS);
        _pfIsectProcs = new (arena) pfList(pfList::EltSize, 1);
        if (!_pfIsectHits || !_pfIsectHitArrays || !_pfIsectProcs) {
            // Leave nothing half made for the next query to trip over.
            delete _pfIsectHits;
            delete _pfIsectHitArrays;
            delete _pfIsectProcs;
            _pfIsectHits = _pfIsectHitArrays = _pfIsectProcs = nullptr;
            return -1;
        }
    }
    const void *id = reinterpret_cast<void *>(_pfIsectCaller());
    const int n = _pfIsectProcs->getNum();
    for (int s = 0; s < n; s++)
        if (_pfIsectProcs->get(s) == id)
            return s;
    for (int k = 0; k < HitsPerProc; k++) {
        pfHit *h = new (arena) pfHit();
        if (!h)
            return -1;
        _pfIsectHits->set(n * HitsPerProc + k, h);
    }
    for (int i = 0; i < PFSEG_MAX_SEGS; i++) {
        auto *l = new pfList(pfList::EltSize, 2);
        if (!l)
            return -1;
        l->set(0, nullptr);
        l->set(1, nullptr);
        _pfIsectHitArrays->set(n * PFSEG_MAX_SEGS + i, l);
    }
    // Published last, so a row is found only once all its records exist.
    _pfIsectProcs->set(n, const_cast<void *>(id));
    return n;
}

void computeTriPlane(_prIsectTri *tri, const pfVec3 &a, const pfVec3 &b, const pfVec3 &c)
{
    pfVec3 e1, e2;
    pfSubVec3(e1, b, a);
    pfSubVec3(e2, c, a);
    pfCrossVec3(tri->normal, e1, e2);
    pfNormalizeVec3(tri->normal);
    tri->d = pfDotVec3(tri->normal, a);

    // Project onto the coordinate plane the triangle faces most, where its
    // projection is largest and best conditioned.
    const float nx = fabsf(tri->normal[0]), ny = fabsf(tri->normal[1]), nz = fabsf(tri->normal[2]);
    if (nx > ny && nx > nz) {
        tri->axis0 = 1;
        tri->axis1 = 2;
    } else if (ny >= nx && ny > nz) {
        tri->axis0 = 0;
        tri->axis1 = 2;
    } else {
        tri->axis0 = 0;
        tri->axis1 = 1;
    }
    const int i = tri->axis0, j = tri->axis1;
    float det = e1[i] * e2[j] - e2[i] * e1[j];
    if (det < pfEta && -det < pfEta)
        det = pfEta;
    tri->invDet = 1.0f / det;
}

// Hands the scratch candidate to the discriminator and, unless it is
// rejected, records it as slot i's hit and clips the slot's segment at
// distance t into `target`. Returns the discriminator's answer.
int judge(_prIsectTrav *trav, int i, float t, _pfSeg *target)
{
    pfHit *cand = trav->scratchHit;
    pfSegSetDiscFuncType disc = trav->segSet->discriminator;
    const int r = disc ? disc(cand) : PFSEG_CUT_END;
    if (r & PFSEG_REJECT)
        return r;

    pfHit *h = trav->slotHits[i];
    h->flags = cand->flags;
    h->segIndex = cand->segIndex;
    h->seg = cand->seg;
    h->point = cand->point;
    h->normal = cand->normal;
    memcpy(h->verts, cand->verts, sizeof h->verts);
    h->triIndex = cand->triIndex;
    h->primIndex = cand->primIndex;
    h->gset = cand->gset;
    h->pr_setUserData(cand->getUserData());

    const _pfSeg *cur = trav->curSegs[i];
    if (r & PFSEG_CUT_END)
        pfClipSeg(target, cur, 0.0f, t);
    else if (r & PFSEG_CUT_START)
        pfClipSeg(target, cur, t, cur->length);
    return r;
}

// Tests one triangle against every segment still in play; 2 when the
// discriminator asked to stop, else 0.
int isectTriangle(_prIsectTrav *trav, const pfVec3 &a, const pfVec3 &b, const pfVec3 &c)
{
    _prIsectTri local;
    const _prIsectTri *tri;
    if (trav->useCache && trav->cacheCursor < trav->cacheEnd) {
        tri = trav->cacheCursor;
    } else {
        computeTriPlane(&local, a, b, c);
        tri = &local;
    }

    const int mode = trav->segSet->mode;
    const float sign = (mode & PFSEG_SKIP_BACK) ? 1.0f : ((mode & PFSEG_SKIP_FRONT) ? -1.0f : 0.0f);
    const bool skipping = (mode & (PFSEG_SKIP_BACK | PFSEG_SKIP_FRONT)) != 0;
    const int ai = tri->axis0, aj = tri->axis1;
    const float e1i = b[ai] - a[ai], e1j = b[aj] - a[aj];
    const float e2i = c[ai] - a[ai], e2j = c[aj] - a[aj];

    const int inPlay = trav->numActive;
    int seen = 0;
    for (int i = 0; i < PFSEG_MAX_SEGS && seen < inPlay; i++) {
        const _pfSeg *seg = trav->curSegs[i];
        if (!seg)
            continue;
        seen++;

        const float nd = pfDotVec3(tri->normal, seg->dir);
        if (skipping && sign * nd >= 0.0f)
            continue;
        if (nd < pfEta && -nd < pfEta)
            continue;
        const float t = (tri->d - pfDotVec3(tri->normal, seg->pos)) / nd;
        if (t < 0.0f || t > seg->length)
            continue;

        pfVec3 p;
        pfAddScaledVec3(p, seg->pos, t, seg->dir);
        const float pi = p[ai] - a[ai], pj = p[aj] - a[aj];
        const float alpha = tri->invDet * (pi * e2j - e2i * pj);
        if (!(alpha >= 0.0f && alpha <= 1.0f))
            continue;
        const float beta = tri->invDet * (e1i * pj - pi * e1j);
        if (!(beta >= 0.0f && alpha + beta <= 1.0f))
            continue;

        pfHit *cand = trav->scratchHit;
        cand->point = p;
        cand->flags = PFHF_VALID | PFHF_POINT | PFHF_INDICES | PFHF_ON_PRIM | PFHF_VERTS;
        cand->segIndex = i;
        cand->segSet = trav->segSet;
        cand->pr_setUserData(trav->slotHits[i]->getUserData());
        cand->seg = *seg;
        cand->verts[0] = a;
        cand->verts[1] = b;
        cand->verts[2] = c;
        if (mode & PFSEG_NORMALS) {
            cand->flags |= PFHF_NORMAL;
            cand->normal = tri->normal;
        }

        const int r = judge(trav, i, t, &trav->clipSegs[i]);
        if (!(r & PFSEG_REJECT) && (r & (PFSEG_CUT_END | PFSEG_CUT_START)))
            trav->curSegs[i] = &trav->clipSegs[i];
        if (r & PFSEG_STOP)
            return 2;
        if ((r & 0xf) == PFSEG_DONE) {
            trav->curSegs[i] = nullptr;
            trav->numActive--;
        }
    }
    return 0;
}

// The vertices of one geoset's triangles in the order both the query and
// the cache walk them. Positions are 32 bits wide so that sets of more
// than 65536 vertices still reach their later triangles.
struct TriWalk {
    int primType;
    int numPrims;
    const int32_t *lengths;
    const pfVec3 *coords;
    const uint16_t *index; // null for a non-indexed set

    const pfVec3 &vert(uint32_t p) const { return index ? coords[index[p]] : coords[p]; }

    static bool needsLengths(int type)
    {
        switch (type) {
        case PFGS_TRISTRIPS:
        case PFGS_FLAT_TRISTRIPS:
        case PFGS_WF_TRISTRIPS:
        case PFGS_FLAT_WF_TRISTRIPS:
        case PFGS_POLYS:
        case PFGS_WF_POLYS:
            return true;
        default:
            return false;
        }
    }

    // Whether there is anything to walk: the walk needs coordinates and,
    // for strips and polygons, their lengths.
    bool usable(void) const { return coords && numPrims > 0 && (lengths || !needsLengths(primType)); }

    // A length below zero is taken as an empty primitive.
    uint32_t len(int j) const { return lengths[j] > 0 ? static_cast<uint32_t>(lengths[j]) : 0u; }

    // The number of triangles the walk yields.
    int64_t count(void) const
    {
        if (!usable())
            return 0;
        switch (primType) {
        case PFGS_TRIS:
        case PFGS_WF_TRIS:
            return numPrims;
        case PFGS_QUADS:
        case PFGS_WF_QUADS:
            return 2 * static_cast<int64_t>(numPrims);
        default:
            if (!needsLengths(primType))
                return 0;
            {
                int64_t n = 0;
                for (int j = 0; j < numPrims; j++)
                    if (len(j) > 2)
                        n += len(j) - 2;
                return n;
            }
        }
    }

    // Calls fn(prim, tri, A, B, C) for each triangle; stops at the first
    // non-zero answer and returns it.
    template <class Fn> int run(Fn &&fn) const
    {
        if (!usable())
            return 0;
        int r = 0;
        switch (primType) {
        case PFGS_TRIS:
        case PFGS_WF_TRIS:
            for (int j = 0; j < numPrims; j++) {
                const uint32_t b = 3u * static_cast<uint32_t>(j);
                if ((r = fn(j, 0, vert(b), vert(b + 1), vert(b + 2))))
                    return r;
            }
            break;
        case PFGS_QUADS:
        case PFGS_WF_QUADS:
            for (int j = 0; j < numPrims; j++) {
                const uint32_t b = 4u * static_cast<uint32_t>(j);
                if ((r = fn(j, 0, vert(b), vert(b + 1), vert(b + 3))))
                    return r;
                if ((r = fn(j, 1, vert(b + 3), vert(b + 1), vert(b + 2))))
                    return r;
            }
            break;
        case PFGS_TRISTRIPS:
        case PFGS_FLAT_TRISTRIPS:
        case PFGS_WF_TRISTRIPS:
        case PFGS_FLAT_WF_TRISTRIPS: {
            uint32_t start = 0;
            for (int j = 0; j < numPrims; j++) {
                const uint32_t n = len(j);
                uint32_t c = start;
                for (uint32_t k = 0; k + 2 < n; k++, c++) {
                    r = (k & 1) ? fn(j, static_cast<int>(k), vert(c + 1), vert(c), vert(c + 2))
                                : fn(j, static_cast<int>(k), vert(c), vert(c + 1), vert(c + 2));
                    if (r)
                        return r;
                }
                // A strip too short for a triangle still uses its vertices.
                start += n;
            }
            break;
        }
        case PFGS_POLYS:
        case PFGS_WF_POLYS: {
            uint32_t b = 0;
            for (int j = 0; j < numPrims; j++) {
                const uint32_t n = len(j);
                if (n >= 3 && (r = polygon(j, b, n, fn)))
                    return r;
                b += n;
            }
            break;
        }
        default:
            break;
        }
        return 0;
    }

    // Cuts a polygon into triangles from both ends towards the middle, each
    // keeping the polygon's winding.
    template <class Fn> int polygon(int j, uint32_t b, uint32_t n, Fn &fn) const
    {
        uint32_t o = 0, h = n - 1, f = 1, e = n - 2;
        int k = 0, r;
        while (f < e) {
            if ((r = fn(j, k++, vert(b + h), vert(b + o), vert(b + e))))
                return r;
            if ((r = fn(j, k++, vert(b + e), vert(b + o), vert(b + f))))
                return r;
            h = e;
            o = f;
            f++;
            e--;
        }
        if (f == e)
            return fn(j, k, vert(b + h), vert(b + o), vert(b + f));
        return 0;
    }
};

TriWalk walkOf(const pfGeoSet *gs)
{
    TriWalk w;
    w.primType = gs->primType;
    w.numPrims = gs->numPrims;
    w.lengths = gs->primLengths;
    w.coords = static_cast<const pfVec3 *>(gs->pr_getList(PFGS_COORD3));
    w.index = (gs->bindBits & NonIndexed) ? nullptr : gs->coordIndex;
    return w;
}

} // namespace

int pfGeoSet::isect(_pfSegSet *segSet, pfHit ***hits)
{
    if (!segSet || !hits) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoSet::isect() NULL %s.", segSet ? "hit array" : "segment set");
        return 0;
    }
    const int mode = segSet->mode;
    const uint32_t active = segSet->activeMask;
    if ((mode & PFSEG_SKIP_BACK) && (mode & PFSEG_SKIP_FRONT))
        return 0;

    _prIsectTrav trav;
    {
        plLockHold lock(_pfIsectLock);
        const int s = procSlot(getArena());
        if (s < 0)
            return 0;
        auto procHit = [s](int k) { return static_cast<pfHit *>(_pfIsectHits->get(s * HitsPerProc + k)); };
        auto procList = [s](int i) {
            return static_cast<pfList *>(_pfIsectHitArrays->get(s * PFSEG_MAX_SEGS + i));
        };

        trav.numActive = 0;
        int walked = 0;
        for (int i = 0; i < PFSEG_MAX_SEGS && (uint64_t{1} << i) <= active; i++) {
            walked = i + 1;
            if (!(active & (1u << i))) {
                trav.curSegs[i] = nullptr;
                continue;
            }
            auto **l = reinterpret_cast<pfHit **>(procList(i)->getArray());
            hits[i] = l;
            l[0] = procHit(i);
            l[1] = nullptr;
            trav.curSegs[i] = &segSet->segs[i];
            trav.slotHits[i] = l[0];
            trav.numActive++;
            l[0]->flags = 0;
            l[0]->pr_setUserData(segSet->userData);
        }
        for (int i = walked; i < PFSEG_MAX_SEGS; i++)
            trav.curSegs[i] = nullptr;
        trav.segSet = segSet;
        // Past the highest active slot, so never a record handed out.
        trav.scratchHit = procHit(walked);
    }

    pr_isect(&trav);

    if (!active)
        return 0;
    int valid = 0;
    for (int i = 0; i < PFSEG_MAX_SEGS; i++) {
        if (!(active & (1u << i)))
            continue;
        pfHit *h = trav.slotHits[i];
        h->segSet = segSet;
        h->gset = this;
        if (h->flags & PFHF_VALID)
            valid++;
    }
    return valid;
}

int pfGeoSet::pr_isect(_prIsectTrav *trav)
{
    const _pfSegSet *set = trav->segSet;
    const int mode = set->mode;
    if (!(isectMask & set->isectMask) || trav->numActive == 0 || !(mode & (PFSEG_PRIMS | PFSEG_GSET_BOX)))
        return 0;

    pfHit *cand = trav->scratchHit;
    cand->gset = this;
    cand->segSet = trav->segSet;

    // Segments that miss the box leave before any triangle is tested.
    const int inPlay = trav->numActive;
    int seen = 0;
    for (int i = 0; i < PFSEG_MAX_SEGS && seen < inPlay; i++) {
        _pfSeg *seg = trav->curSegs[i];
        if (!seg)
            continue;
        seen++;
        float enter, leave;
        const int box = pfBoxIsectSeg(&bbox, seg, &enter, &leave);
        if (!box) {
            trav->curSegs[i] = nullptr;
            if (--trav->numActive == 0)
                return 0;
            continue;
        }
        if (!(mode & PFSEG_GSET_BOX))
            continue;

        bool cutEnd = false;
        float crossing[2] = {enter, leave};
        const bool report[2] = {!(mode & PFSEG_SKIP_FRONT) && !(box & PFTEST_START_INSIDE),
                                !(mode & PFSEG_SKIP_BACK) && !(box & PFTEST_END_INSIDE)};
        for (int c = 0; c < 2 && !cutEnd; c++) {
            if (!report[c])
                continue;
            const float t = crossing[c];
            cand->flags = PFHF_VALID | PFHF_POINT;
            cand->segIndex = i;
            cand->pr_setUserData(trav->slotHits[i]->getUserData());
            cand->seg = *seg;
            pfAddScaledVec3(cand->point, seg->pos, t, seg->dir);
            if (mode & PFSEG_NORMALS) {
                cand->flags |= PFHF_NORMAL;
                _pfCalcBoxNorm(&bbox, cand->point, cand->normal);
            }
            const int r = judge(trav, i, t, seg);
            if (r & PFSEG_REJECT)
                continue;
            if (r & PFSEG_STOP)
                return 2;
            if (r & PFSEG_CUT_END)
                cutEnd = true;
            else if (r & PFSEG_CUT_START)
                // The segment now starts here, so the exit lies that much
                // nearer its new start.
                crossing[1] -= t;
        }
    }

    if ((mode & PFSEG_SKIP_BACK) && (mode & PFSEG_SKIP_FRONT))
        return 0;

    const TriWalk walk = walkOf(this);
    trav->useCache = isectCache ? 1 : 0;
    trav->cacheCursor = isectCache;
    trav->cacheEnd = isectCache ? isectCache + (numIsectTris > 0 ? numIsectTris : 0) : nullptr;
    if (!(mode & PFSEG_PRIMS))
        return 0;

    return walk.run([trav, cand](int prim, int tri, const pfVec3 &a, const pfVec3 &b, const pfVec3 &c) {
        cand->primIndex = prim;
        cand->triIndex = tri;
        const int r = isectTriangle(trav, a, b, c);
        if (trav->useCache)
            trav->cacheCursor++;
        return r;
    });
}

void pfGeoSet::pr_computeCache(void)
{
    const TriWalk walk = walkOf(this);
    const int64_t n = walk.count();
    // Record counts are ints; a set this large cannot be cached.
    if (n <= 0 || n > INT32_MAX)
        return;
    if (!pr_mallCache(static_cast<int>(n)))
        return;
    _prIsectTri *rec = isectCache;
    _prIsectTri *const end = isectCache + n;
    walk.run([&rec, end](int, int, const pfVec3 &a, const pfVec3 &b, const pfVec3 &c) {
        if (rec == end)
            return 1;
        computeTriPlane(rec++, a, b, c);
        return 0;
    });
}

void *pfGeoSet::pr_mallCache(int n)
{
    if (n <= 0)
        return nullptr;
    // A second allocation would otherwise lose the first.
    pr_freeCache();
    void *p = pfMemory::malloc(static_cast<size_t>(n) * sizeof(_prIsectTri), getArena());
    isectCache = static_cast<_prIsectTri *>(p);
    numIsectTris = n;
    return p;
}

void pfGeoSet::pr_freeCache(void)
{
    pfMemory::free(isectCache);
    isectCache = nullptr;
}
