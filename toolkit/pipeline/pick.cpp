// Picking through a channel and intersection as a channel sees it.
#include "pick.h"

#include "arenas.h"
#include "buffer.h"
#include "lock.h"
#include "channel.h"
#include "frustum.h"
#include "hit.h"
#include "list.h"
#include "node.h"
#include "notify.h"
#include "pfpipeline.h"
#include "traverser.h"

#include <cmath>
#include <cstdint>

namespace {

// When the pool is full it grows by this many elements: capacity 0, then 10, then 20.
constexpr int PoolStep = 10;
// Starting room of each store's result list, which grows as hits are added.
constexpr int ResultRoom = 10;
// Path array length given to each pooled hit's pfPath.
constexpr int PathRoom = 32;

// One process's (thread's) pick storage, in the shared arena. Only its
// owner touches it once it is made; the list of them is shared by every
// process forked after it was made, so that list is only read and grown
// under the one hit lock all processes share.
struct PickStore {
    // The _pfIsectCaller() id of the process that owns the store; myStore matches callers by it.
    intptr_t owner;
    // Elements handed out since the last _pfPickBegin; capacity counts the elements allocated, and
    // pool has that many entries.
    int32_t used;
    int32_t capacity;
    pfPickElt **pool;
    // The list whose array is returned to callers. Each pick by the owner reuses it, so a returned
    // array holds only until that process's next pick.
    pfList *result;
};

// List of PickStore pointers, one for each caller id. It is made on first use and guarded by
// _pfIsectLock.
pfList *stores;

// Registered through _pfOnFreeArenas; clearing the pointer makes the next myStore build a new
// list.
void forgetStores(void)
{
    stores = nullptr;
}

PickStore *newStore(intptr_t owner)
{
    // calloc zeroes the record, so used and capacity start at 0 and pool at null.
    auto *s = static_cast<PickStore *>(pfStruct::calloc(sizeof(PickStore), _pfSharedArena));
    if (!s)
        return nullptr;
    s->owner = owner;
    s->result = new pfList(pfList::EltSize, ResultRoom);
    if (!s->result) {
        pfStruct::free(s);
        return nullptr;
    }
    return s;
}

// Holds the lock across both the search and the append, so each caller id gets exactly one store.
// Returns null when the list or a store cannot be made.
PickStore *myStore(void)
{
    plLockHold lock(_pfIsectLock);
    if (!stores) {
        stores = new pfList(pfList::EltSize, 4);
        if (!stores)
            return nullptr;
        _pfOnFreeArenas(forgetStores);
    }
    const intptr_t id = _pfIsectCaller();
    const int n = stores->getNum();
    for (int i = 0; i < n; i++) {
        auto *s = static_cast<PickStore *>(stores->get(i));
        if (s && s->owner == id)
            return s;
    }
    PickStore *s = newStore(id);
    if (s)
        stores->add(s);
    return s;
}

// The next element of the pool, which grows by a few elements, each with
// a hit of its own that has room for a node path.
pfPickElt *nextElt(PickStore *s)
{
    // Copies the old pointers and creates only the new elements, so elements handed out earlier
    // stay valid. On any allocation failure the old pool is kept and null is returned.
    if (s->used >= s->capacity) {
        const int cap = s->capacity + PoolStep;
        auto *pool = static_cast<pfPickElt **>(pfStruct::calloc(sizeof(pfPickElt *) * cap, _pfSharedArena));
        if (!pool)
            return nullptr;
        for (int i = 0; i < s->capacity; i++)
            pool[i] = s->pool[i];
        for (int i = s->capacity; i < cap; i++) {
            auto *e = static_cast<pfPickElt *>(pfStruct::calloc(sizeof(pfPickElt), _pfSharedArena));
            auto *h = new pfHit();
            auto *p = new pfPath();
            if (!e || !h || !p) {
                pfStruct::free(pool);
                return nullptr;
            }
            p->setArrayLen(PathRoom);
            h->path = p;
            e->hit = h;
            pool[i] = e;
        }
        pfStruct::free(s->pool);
        s->pool = pool;
        s->capacity = cap;
    }
    // After _pfPickBegin sets used back to 0, the same elements and their hits are handed out
    // again and overwritten.
    return s->pool[s->used++];
}

// Every hit along the segment is gathered into the pick record; without
// one only nearer hits may follow each hit.
int pickDisc(pfHit *hit)
{
    // The user data is the pfPickList that nb_pick sets only in all-hits mode. Returning 0 there
    // lets the intersection go on, with every hit recorded in the list.
    auto *list = static_cast<pfPickList *>(hit ? hit->getUserData() : nullptr);
    if (!list)
        return PFSEG_CUT_END;
    insertSortedHit(list, hit);
    return 0;
}

} // namespace

// Resetting used makes this pick overwrite the hits that the same process's previous pick
// returned.
int _pfPickBegin(void)
{
    PickStore *s = myStore();
    if (!s)
        return 0;
    s->used = 0;
    return 1;
}

int insertSortedHit(pfPickList *list, pfHit *hit)
{
    // A null list gives 0, and a null hit leaves the count unchanged.
    if (!list || !hit)
        return list ? list->count : 0;
    PickStore *s = myStore();
    pfPickElt *e = s ? nextElt(s) : nullptr;
    // When the pool cannot grow, the hit is dropped and the count is unchanged.
    if (!e)
        return list->count;
    e->hit->copy(hit);
    // The intersection lends the pick record to its hits; the copy keeps
    // nothing of it.
    e->hit->pr_setUserData(nullptr);
    e->next = nullptr;
    float d2 = 0.0f;
    // A hit without a point keeps distance 0, so it goes to the front.
    if (hit->flags & PFHF_POINT) {
        // Hit points are in the coordinates of the geometry hit; distances
        // compare in the world's.
        pfVec3 p = hit->point;
        if (hit->flags & PFHF_XFORM)
            pfXformPt3(p, hit->point, hit->xform);
        pfVec3 d;
        pfSubVec3(d, p, list->viewer);
        d2 = pfDotVec3(d, d);
    } else {
        pfNotify(PFNFY_WARN, PFNFY_SYSERR, "insertSortedHit: no point for pick");
    }
    e->dist2 = d2;

    // Insertion keeps ascending dist2. Equal to or nearer than the head goes first; otherwise the
    // walk stops before the first element that is not nearer. For example, inserting 4 into 1,4,9
    // gives 1,4(new),4,9.
    if (!list->head) {
        list->head = list->tail = e;
    } else if (!(d2 > list->head->dist2)) {
        e->next = list->head;
        list->head = e;
    } else {
        pfPickElt *at = list->head;
        while (at->next && at->next->dist2 < d2)
            at = at->next;
        e->next = at->next;
        at->next = e;
        // Inserting after the last element moves the tail.
        if (at == list->tail)
            list->tail = e;
    }
    return ++list->count;
}

// The result holds pointers to the pooled hits, not fresh copies, so they last only until the same
// process's next pick.
pfHit **copyPickList(pfPickList *list)
{
    if (!list) {
        pfNotify(PFNFY_WARN, PFNFY_SYSERR, "copyPickList: Error - nil pick list");
        return nullptr;
    }
    PickStore *s = myStore();
    if (!s)
        return nullptr;
    pfList *out = s->result;
    out->reset();
    pfPickElt *e = list->head;
    // On a broken element midway it returns null, and the pick list is left as it was, not
    // emptied.
    for (int i = 0; i < list->count; i++, e = e->next) {
        if (!e || !e->hit) {
            pfNotify(PFNFY_WARN, PFNFY_SYSERR, "copyPickList: null pic list elt!");
            return nullptr;
        }
        out->add(e->hit);
    }
    // Only the list record is emptied; its elements stay in the pool until the next _pfPickBegin.
    list->head = list->tail = list->cursor = nullptr;
    list->count = 0;
    return reinterpret_cast<pfHit **>(out->getArray());
}

// x and y run from 0 to 1 across the viewport: 2x-1 maps them to -1..1, so x = 0.5 gives no
// sideways offset. The direction is built with +y ahead, at distance d, then turned by the
// channel's offset and by its view.
int pfChannel::nb_pick(int mode, float x, float y, float radius, pfHit **result[])
{
    if (result)
        *result = nullptr;
    if (!_pfPickBegin())
        return 0;

    // A segment from the eye through the point, near plane to far plane.
    const pfFrustum *vf = viewFrust;
    const float n = vf->nearDist, f = vf->farDist;
    // Uses the far distance when the near one is about 0, so the ray is not built at zero length.
    const float d = n > 1e-11f ? n : f;
    const float toRad = 3.1415927f / 180.0f;
    pfVec3 dir(d * (2.0f * x - 1.0f) * std::tan(vf->hFov * toRad * 0.5f), d,
               d * (2.0f * y - 1.0f) * std::tan(vf->vFov * toRad * 0.5f));
    pfMatrix m;
    m.makeEuler(offsetHpr[0], offsetHpr[1], offsetHpr[2]);
    pfXformVec3(dir, dir, m);
    pfVec3 xyz, hpr;
    nb_getView(xyz, hpr);
    m.makeEuler(hpr[0], hpr[1], hpr[2]);
    pfXformVec3(dir, dir, m);
    pfNormalizeVec3(dir);

    _pfSeg seg;
    vf->getEye(seg.pos);
    seg.dir = dir;
    // Twice the far distance makes sure the segment reaches the far plane from the eye. It is then
    // clipped between the near and far plane crossings, and kept whole if those do not give t1 >
    // t0.
    seg.length = 2.0f * f;
    pfVec3 ll, lr, ul, ur;
    _pfPlane nearPlane, farPlane;
    vf->getNear(ll, lr, ul, ur);
    pfMakePtsPlane(&nearPlane, ll, lr, ur);
    vf->getFar(ll, lr, ul, ur);
    pfMakePtsPlane(&farPlane, ll, lr, ur);
    float t0 = 0.0f, t1 = seg.length;
    pfPlaneIsectSeg(&nearPlane, &seg, &t0);
    pfPlaneIsectSeg(&farPlane, &seg, &t1);
    if (!(t1 > t0)) {
        t0 = 0.0f;
        t1 = seg.length;
    }
    pfClipSeg(&seg, &seg, t0, t1);

    _pfCylinder cyl;
    // A nonzero radius turns the pick into a cylinder of that radius around the clipped segment,
    // centred at its middle, and adds the cylinder mode bit.
    if (radius != 0.0f) {
        pfAddScaledVec3(cyl.center, seg.pos, seg.length * 0.5f, seg.dir);
        cyl.axis = seg.dir;
        cyl.halfLength = seg.length * 0.5f;
        cyl.radius = radius;
        mode |= PFPK_M_CYLINDER;
    }

    pfPickList pick{};
    const bool all = (mode & PFPK_M_ALL) != 0;
    if (all) {
        // The view position is the point that hits are sorted from by squared world distance.
        pick.viewer = xyz;
        pick.mode = mode;
        pick.radius = radius;
    }

    _pfSegSet set;
    // Zeroing clears every segment and field not set below. activeMask 1 uses only segment 0, and
    // isectMask limits the search to nodes that pfNodePickSetup has prepared.
    memset(static_cast<void *>(&set), 0, sizeof set);
    set.mode = mode;
    set.userData = all ? &pick : nullptr;
    set.segs[0] = seg;
    set.activeMask = 1;
    set.isectMask = PFPK_ISECT_MASK;
    set.bound = radius != 0.0f ? &cyl : nullptr;
    set.discriminator = pickDisc;

    // The process's own copy of the channel's scene is intersected.
    pfNode *scene = _pfOwnCopy<pfNode>(sceneId);
    if (!scene)
        return 0;
    pfHit **hits[PFSEG_MAX_SEGS] = {};
    const int found = scene->nb_isect(&set, hits);

    // Nearest-hit mode returns the first hit of segment 0 in the store's result list; that hit is
    // the intersection's own, not a pooled copy.
    if (!all) {
        if (found < 1 || !hits[0] || !hits[0][0])
            return 0;
        PickStore *s = myStore();
        if (!s)
            return 0;
        s->result->reset();
        s->result->add(hits[0][0]);
        if (result)
            *result = reinterpret_cast<pfHit **>(s->result->getArray());
        return 1;
    }
    // In all-hits mode the count is returned even when result is null, and the pick record is
    // emptied only when there are hits.
    const int count = pick.count;
    if (count > 0) {
        pfHit **array = copyPickList(&pick);
        if (result)
            *result = array;
    }
    return count;
}

int pfChannel::nb_isect(void *node, _pfSegSet *segSet, pfHit **hits[], const pfMatrix *mat)
{
    // Maps the node to the calling process's copy before intersecting, and gives 0 for a null or
    // unmapped node.
    auto *n = static_cast<pfNode *>(node ? _pfMapToCopy(static_cast<pfUpdatable *>(node)) : nullptr);
    if (!n)
        return 0;
    return n->pf_isect(segSet, hits, this, mat);
}

void pfNodePickSetup(void *node)
{
    if (!node) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfNodePickSetup() NULL pfNode*.");
        return;
    }
    auto *n = static_cast<pfNode *>(_pfMapToCopy(static_cast<pfUpdatable *>(node)));
    // ORs the pick bit into the intersection mask of the node and every node below it, keeping
    // their other bits.
    if (n)
        n->nb_setTravMask(PFTRAV_ISECT, PFPK_ISECT_MASK, PFTRAV_SELF | PFTRAV_DESCEND, PF_OR);
}
