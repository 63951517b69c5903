/*
 * Base scene-graph node: it holds a name, parent links, four traversal masks, pre and post
 * callbacks with data for each traversal, a bounding sphere and flag bits. Each change records an
 * update code with pf_addUpdate, and pf_applyUpdate replays it onto the node's copies in other
 * buffers, which share the counted name string. Dirty bits climb from a node through its parents
 * via nb_dirty, pf_dirtyParents and pf_dirtyUp, and nb_clean clears them. Culling runs
 * pf_cullEntry, which calls pf_cullTest and, on rejection, pf_cullPost. Names live in a global
 * hashed table, guarded by a global lock, for nb_lookup.
 */
#include "node.h"

#include "arenas.h"
#include "buffer.h"
#include "culler.h"
#include "frustum.h"
#include "group.h"
#include "groupframe.h"
#include "hash.h"
#include "lock.h"
#include "notify.h"
#include "pfclasses.h"
#include "polytope.h"
#include "procstate.h"
#include "traverser.h"
#include "type.h"

#include <cstring>
#include <string>
#include <vector>

pfType *pfNode::classType;
// Names the target buffer only while nb_bufferClone runs its clone; it is null otherwise.
pfBuffer *_pfCloneBuffer;

namespace {
unsigned long addr(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// Each copy holds one reference on the shared name string.
void shareName(char *&slot, char *name)
{
    // The new string gains a reference before the old one loses its own. A null name just empties
    // the slot.
    if (slot == name)
        return;
    if (name)
        pfMemory::ref(name);
    char *old = slot;
    slot = name;
    if (old)
        pfMemory::unrefDelete(old);
}

inline int low4(int r)
{
    return r & 0xf;
}

// Each traversal owns two flag bits, pre and post, placed at twice its index. These masks gather
// the application bits and the cull and draw bits.
constexpr uint32_t appFuncBits = (PFN_PRE_FUNC | PFN_POST_FUNC) << (2 * PFTRAV_APP);
constexpr uint32_t cullDrawFuncBits =
    ((PFN_PRE_FUNC | PFN_POST_FUNC) << (2 * PFTRAV_CULL)) | ((PFN_PRE_FUNC | PFN_POST_FUNC) << (2 * PFTRAV_DRAW));
} // namespace

void pfNode::init(void)
{
    if (classType)
        return;
    pfUpdatable::init();
    classType = new pfType(pfUpdatable::classType, "pfNode", 1);
}

pfNode::pfNode(pfBuffer *buf) : pfUpdatable(buf, 1), name(nullptr), parents(1), flags(0), callbacks(nullptr)
{
    type = classType;
    pfMakeEmptySphere(&bound);
    for (uint32_t &m : masks)
        m = 0xffffffffu;
}

pfNode::pfNode(const pfNode *src, pfBuffer *buf)
    : pfUpdatable(src, buf), name(nullptr), parents(1), flags(0), callbacks(nullptr)
{
    type = classType;
    pfMakeEmptySphere(&bound);
    for (uint32_t &m : masks)
        m = 0xffffffffu;
    // From now on the source's changes must reach this copy.
    const_cast<pfNode *>(src)->flags |= PFN_HAS_COPIES;
    pf_copy(src, 0);
}

pfNode::~pfNode()
{
    // Drops the callbacks and this copy's name reference; removing the node from the name table is
    // left to pf_queueDelete.
    pfStruct::free(callbacks);
    callbacks = nullptr;
    shareName(name, nullptr);
}

_pfCallback *pfNode::pf_callbacks(void)
{
    // Allocated zeroed on first need. Callers check for null in case the allocation fails.
    if (!callbacks) {
        callbacks = static_cast<_pfCallback *>(pfStruct::calloc(sizeof(_pfCallback), _pfSharedArena));
    }
    return callbacks;
}

void pfNode::pf_copy(const pfNode *src, int mode)
{
    if (!src || src == this)
        return;
    // Mode 0 is a buffer copy that shares the name string and the parent list. Mode 1 is a clone:
    // it gets no parents and enters its name in the table through nb_setName.
    if (mode == 0) {
        shareName(name, src->name);
        parents = src->parents;
    } else if (mode == 1) {
        if (src->name) {
            nb_setName(src->name);
            // A clone then holds its source's counted string, not a copy:
            // a crowd of clones of one model keeps one string per name.
            if (name && strcmp(name, src->name) == 0 && pfMemory::getArena(src->name) == pfMemory::getArena(name))
                shareName(name, src->name);
        }
        pfUpdatable::pf_copy(src, 1);
    }
    // A clone has no copies in other buffers yet.
    flags = mode == 1 ? (src->flags & ~PFN_HAS_COPIES) : src->flags;
    bound = src->bound;
    // The application mask is not copied, so it keeps this node's own value.
    masks[PFTRAV_ISECT] = src->masks[PFTRAV_ISECT];
    masks[PFTRAV_CULL] = src->masks[PFTRAV_CULL];
    masks[PFTRAV_DRAW] = src->masks[PFTRAV_DRAW];
    if (!src->callbacks) {
        pfStruct::free(callbacks);
        callbacks = nullptr;
    } else if (pf_callbacks()) {
        *callbacks = *src->callbacks;
    }
}

void pfNode::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    const auto *s = static_cast<const pfNode *>(src);
    // The application traversal runs only in the application process, so
    // its mask, functions and data are never replayed.
    static const int replayed[3] = {PFTRAV_ISECT, PFTRAV_CULL, PFTRAV_DRAW};
    switch (code) {
    case PFN_UPD_DATA:
        if (pf_callbacks())
            for (int i : replayed)
                callbacks->trav[i].data = s->pf_data(i);
        break;
    case PFN_UPD_FLAGS:
        flags = s->flags;
        break;
    case PFN_UPD_PARENTS:
        parents = s->parents;
        break;
    case PFN_UPD_BOUND:
        bound = s->bound;
        break;
    case PFN_UPD_NAME:
        shareName(name, s->name);
        break;
    case PFN_UPD_MASKS:
        for (int i : replayed)
            masks[i] = s->masks[i];
        break;
    case PFN_UPD_FUNCS:
        if (pf_callbacks())
            for (int i : replayed) {
                callbacks->trav[i].pre = s->pf_pre(i);
                callbacks->trav[i].post = s->pf_post(i);
            }
        // Setting functions also changed flag bits, so the flags travel with them.
        flags = s->flags;
        break;
    default:
        pfUpdatable::pf_applyUpdate(src, code);
    }
}

int pfNode::pf_needsUpdate(void) const
{
    return (flags & PFN_HAS_COPIES) != 0;
}

// ------------------------------------------------------------------ names

int32_t pfNode::pf_getNameKey(const char *n)
{
    if (!n)
        return -1;
    // Unsigned bytes, so a name gives the same key whatever char's sign.
    uint32_t h = 0;
    // Hashing stops at '/', so the path "a/b" keys like the name "a". For "ab", h becomes 97, then
    // 97 × 16 + 98 = 1650.
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(n); *c && *c != '/'; c++) {
        h = (h << 4) + *c;
        // The top nibble is mixed back into lower bits. The final mask keeps every key
        // nonnegative, leaving -1 to mean null.
        const uint32_t g = h & 0xF0000000u;
        if (g)
            h ^= g >> 24;
    }
    return static_cast<int32_t>(h & 0x7FFFFFFFu);
}

int pfNode::nb_setName(const char *n)
{
    // Copied first: the new name may be the old string itself.
    char *copy = n ? pfMemory::strdup(n, _pfSharedArena) : nullptr;
    // The old name leaves the table and this copy drops it before the new one goes in. A later
    // failure therefore leaves the node unnamed.
    if (name) {
        {
            plLockHold lock(_pfGlobalLock);
            if (_pfNameTable)
                _pfNameTable->remove(pf_getNameKey(name), _pfCompareNode, this);
        }
        shareName(name, nullptr);
        pf_addUpdate(PFN_UPD_NAME);
    }
    if (!n)
        return 1;
    if (!copy)
        return -1;
    shareName(name, copy);
    pf_addUpdate(PFN_UPD_NAME);
    if (!_pfNameTable)
        return 1;
    const int32_t key = pf_getNameKey(name);
    plLockHold lock(_pfGlobalLock);
    // A failed entry leaves the node named but absent from the table.
    if (!_pfNameTable->enter(key, _pfCompareNode, this)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfNode::nb_setName() ???\n");
        return -1;
    }
    void *found = nullptr;
    // Returns findUnique's result for this name; nb_lookup accepts a match only when that result
    // is 1.
    return _pfNameTable->findUnique(key, _pfCompareName, name, &found);
}

pfNode *pfNode::nb_lookup(const char *path, pfType *t)
{
    if (!path) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfNode::nb_lookup(): Null name.");
        return nullptr;
    }
    if (!_pfNameTable)
        return nullptr;
    // Only the first path component is looked up. nb_find on the found node then gets the whole
    // path, after the lock is released.
    const char *slash = strchr(path, '/');
    std::string first(path, slash ? static_cast<size_t>(slash - path) : strlen(path));
    void *found = nullptr;
    {
        plLockHold lock(_pfGlobalLock);
        if (_pfNameTable->findUnique(pf_getNameKey(first.c_str()), _pfCompareName,
                                     const_cast<char *>(first.c_str()), &found) != 1)
            return nullptr;
    }
    return static_cast<pfNode *>(found)->nb_find(path, t);
}

pfNode *pfNode::nb_find(const char *path, pfType *t)
{
    // A plain node matches only a one-component path equal to its name, and only when its exact
    // type is t.
    if (!path || !name || strchr(path, '/') || strcmp(path, name) != 0 || !isExactType(t))
        return nullptr;
    return this;
}

// ------------------------------------------------- masks, callbacks, data

void pfNode::nb_setTravMask(int which, uint32_t mask, int setMode, int bitOp)
{
    // Without PFTRAV_SELF nothing changes and nothing is recorded. Any bitOp other than PF_SET or
    // PF_OR masks with AND.
    if (!(setMode & PFTRAV_SELF) || which < 0 || which > 3)
        return;
    if (bitOp == PF_SET)
        masks[which] = mask;
    else if (bitOp == PF_OR)
        masks[which] |= mask;
    else
        masks[which] &= mask;
    pf_addUpdate(PFN_UPD_MASKS);
}

uint32_t pfNode::getTravMask(int which) const
{
    return (which >= 0 && which <= 3) ? masks[which] : 0;
}

void pfNode::nb_setTravFuncs(int which, pfNodeTravFuncType pre, pfNodeTravFuncType post)
{
    if (pf_callbacks() && which >= 0 && which <= 3) {
        callbacks->trav[which].pre = pre;
        callbacks->trav[which].post = post;
        setFlag(PFN_PRE_FUNC << (2 * which), pre != nullptr);
        setFlag(PFN_POST_FUNC << (2 * which), post != nullptr);
        // An application function changes whether the node needs the application traversal, so the
        // dirty bit goes to the parents. For cull and draw, PFN_CULL_DRAW_FUNCS summarises all
        // four bits, and it is the only one pf_cullEntry checks.
        if (which == PFTRAV_APP)
            nb_dirty(PFN_DIRTY_APP);
        else if (which == PFTRAV_CULL || which == PFTRAV_DRAW)
            setFlag(PFN_CULL_DRAW_FUNCS, (flags & cullDrawFuncBits) != 0);
    }
    // Both updates are recorded even for a traversal index out of range.
    pf_addUpdate(PFN_UPD_FUNCS);
    pf_addUpdate(PFN_UPD_FLAGS);
}

void pfNode::nb_getTravFuncs(int which, pfNodeTravFuncType *pre, pfNodeTravFuncType *post) const
{
    pfNodeTravFuncType a = nullptr, b = nullptr;
    // The outputs are null for an unknown traversal or for a node without callbacks.
    if (which < 0 || which > 3) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfNode::nb_getTravFuncs() Unknown traversal type %d", which);
    } else if (callbacks) {
        a = callbacks->trav[which].pre;
        b = callbacks->trav[which].post;
    }
    if (pre)
        *pre = a;
    if (post)
        *post = b;
}

void pfNode::nb_setTravData(int which, void *data)
{
    if (pf_callbacks() && which >= 0 && which <= 3)
        callbacks->trav[which].data = data;
    // Copies replay only the intersection, cull and draw data.
    pf_addUpdate(PFN_UPD_DATA);
}

void *pfNode::nb_getTravData(int which) const
{
    return (callbacks && which >= 0 && which <= 3) ? callbacks->trav[which].data : nullptr;
}

// ---------------------------------------------------------------- parents

int pfNode::pf_addParent(pfGroup *parent)
{
    // Each link holds one reference on the node, so a parent added twice holds two. The dirty bits
    // are set on this node alone.
    parents.append(parent);
    ref();
    flags |= PFN_DIRTY_PARENTS | PFN_DIRTY_APP;
    pf_addUpdate(PFN_UPD_PARENTS);
    return 1;
}

int pfNode::pf_removeParent(pfGroup *parent)
{
    if (!parents.orderedRemove(parent))
        return 0;
    unref();
    pf_addUpdate(PFN_UPD_PARENTS);
    return 1;
}

pfGroup *pfNode::nb_getParent(int i) const
{
    if (i < 0 || i >= parents.count) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfNode::nb_getParent() index %ld out of range %ld,%ld.\n",
                 static_cast<long>(i), 0L, static_cast<long>(parents.count - 1));
        return nullptr;
    }
    return parents.getApp(i);
}

int pfNode::pf_getParentRef(int i) const
{
    if (i < 0 || i >= parents.count) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfNode::pf_getParentRef() index %ld out of range %ld,%ld.\n",
                 static_cast<long>(i), 0L, static_cast<long>(parents.count - 1));
        return 0;
    }
    return parents.array[i];
}

// --------------------------------------------------- dirtying and bounds

void pfNode::nb_dirty(uint32_t bits)
{
    // With a static bound, bound and below changes are dropped here, so neither this node nor its
    // ancestors are marked for them.
    if (flags & PFN_STATIC_BOUND)
        bits &= ~(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
    if (!bits)
        return;
    flags |= bits;
    pf_dirtyParents(bits);
}

void pfNode::pf_dirtyParents(uint32_t bits)
{
    for (int i = parents.count - 1; i >= 0; i--) {
        pfNode *p = parents.get(i);
        // A parent that already holds every bit is not visited again, which ends the climb along
        // that branch.
        if (p && (p->flags & bits) != bits)
            p->pf_dirtyUp(bits);
    }
}

void pfNode::pf_dirtyUp(uint32_t bits)
{
    // A static bound above a change is not recomputed, but a clean must
    // still find its way down to the change.
    if (flags & PFN_STATIC_BOUND)
        bits &= ~PFN_DIRTY_BOUND;
    if (!bits)
        return;
    flags |= bits;
    pf_dirtyParents(bits);
}

int pfNode::pf_needsApp(void) const
{
    return (flags & appFuncBits) != 0;
}

int pfNode::nb_clean(uint32_t bits)
{
    int r = 0;
    // PFN_NEEDS_APP is recomputed from pf_needsApp only when the application bit is both requested
    // and set. The return value is that answer, and 0 otherwise. pfMorph's pf_needsApp always
    // answers 1.
    if ((bits & PFN_DIRTY_APP) && (flags & PFN_DIRTY_APP)) {
        r = pf_needsApp();
        setFlag(PFN_NEEDS_APP, r);
        flags &= ~PFN_DIRTY_APP;
    }
    flags &= ~bits;
    return r;
}

void pfNode::nb_setBound(const _pfSphere *sph, int mode)
{
    // Without a sphere, the node is cleaned below before being marked dirty. nb_dirty runs before
    // bit 0 of mode sets the static flag, so it follows the node's previous mode.
    if (!sph)
        nb_clean(PFN_DIRTY_BELOW);
    nb_dirty(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
    const uint32_t was = flags & PFN_STATIC_BOUND;
    setFlag(PFN_STATIC_BOUND, mode & 0x1);
    if ((flags & PFN_STATIC_BOUND) != was)
        pf_addUpdate(PFN_UPD_FLAGS);
    if (sph) {
        bound = *sph;
        // The other processes' copies cull and intersect with the sphere
        // too, so it travels with its own code.
        pf_addUpdate(PFN_UPD_BOUND);
    }
}

int pfNode::nb_getBound(_pfSphere *sph)
{
    // Cleaned first so the returned sphere is current. The result is 1 for a static bound and 2
    // otherwise.
    nb_clean(PFN_DIRTY_BELOW);
    if (sph)
        *sph = bound;
    return (flags & PFN_STATIC_BOUND) ? 1 : 2;
}

// -------------------------------------------------------------- traversals

int pfNode::nb_app(pfTraverser *trav)
{
    return _pfAppFrame(this, trav, [](pfTraverser *) { return 0; });
}

int pfNode::nb_traverse(pfTraverser *trav)
{
    return _pfTraverseFrame(this, trav, [](pfTraverser *) { return 0; });
}

int pfNode::pf_cullPost(pfCuller *culler, int result)
{
    pfNodeTravFuncType post = pf_post(PFTRAV_CULL);
    if (!post)
        return 0;
    // State 3 tells the post function that nodeCullResult holds this node's result; the state is
    // reset afterward.
    culler->cullResultState = 3;
    culler->nodeCullResult = result;
    const int r = low4(post(culler, pf_data(PFTRAV_CULL)));
    culler->cullResultState = 0;
    return r;
}

int pfNode::pf_cullEntry(int *mode, int parentResult, pfCuller *culler, int *result, int *out)
{
    // Returns 1 with *result set when culling continues into the node, or 0 with *out holding the
    // value to pass up.
    culler->pf_countNode(pfCuller::CR_TOTAL);
    *out = 0;
    if (!(masks[PFTRAV_DRAW] & culler->drawMask))
        return 0;
    if (flags & PFN_CULL_DRAW_FUNCS) {
        culler->node = this;
        culler->parentCullResult = parentResult;
        if (pfNodeTravFuncType pre = pf_pre(PFTRAV_CULL)) {
            // State 2 marks a running pre function. If the state is still 2 afterward, the pre
            // function set no result of its own.
            culler->cullResultState = 2;
            const int r = low4(pre(culler, pf_data(PFTRAV_CULL)));
            if (culler->cullResultState == 2)
                culler->cullResultState = 0;
            // A pre result of 1 prunes the node quietly. Any other nonzero value stops culling
            // with that value.
            if (r) {
                *out = r == 1 ? 0 : r;
                return 0;
            }
        }
    }
    // A cull-mask miss turns testing off, so the node takes the result 7 and counts as accepted.
    if (!(masks[PFTRAV_CULL] & culler->cullMask))
        *mode &= ~0x1;
    int res;
    if (culler->cullResultState != 0) {
        // The pre function gave the node its result itself.
        res = culler->nodeCullResult;
        culler->cullResultState = 0;
    } else if (*mode & 0x1) {
        // Bits 24 to 29 of the parent's result carry the plane mask passed to the frustum test.
        res = pf_cullTest(*mode, culler, static_cast<unsigned>(parentResult >> 24) & 0x3fu);
    } else {
        res = 7;
    }
    // Results with the 0x4 bit count as accepted. A result of 0 counts as rejected, with the post
    // function run on 0. Anything else counts as nontrivial.
    if (res & 0x4) {
        *mode &= ~0x1;
        culler->pf_countNode(pfCuller::CR_ACCEPTED);
    } else if (res == 0) {
        culler->pf_countNode(pfCuller::CR_REJECTED);
        const int r = pf_cullPost(culler, 0);
        *out = (r == 0 || r == 1) ? 0 : r;
        return 0;
    } else {
        culler->pf_countNode(pfCuller::CR_NONTRIVIAL);
    }
    *result = res;
    return 1;
}

int pfNode::pf_cullTest(int mode, pfCuller *culler, unsigned planeMask)
{
    // Under mode bit 0x10000000, only light sources with a nonnegative radius are tested; every
    // other node returns 4. The type is looked up once.
    if (mode & 0x10000000) {
        static pfType *lsource = _pfClassTypeNamed("pfLightSource");
        if (!lsource || !isOfType(lsource) || bound.radius < 0.0f)
            return 4;
    }
    culler->pf_countNode(pfCuller::CR_TESTED);
    _pfSphere s = bound;
    // Inside a transform, the sphere's centre is moved by the top matrix and its radius is scaled,
    // so the test happens in the culler's space.
    if (culler->getXformDepth() > 0 && culler->mstack.getTop()) {
        pfXformPt3(s.center, bound.center, *culler->mstack.getTop());
        s.radius *= culler->getXformScale();
    }
    // A polytope takes precedence over the frustum. With neither, the node counts as 7.
    if (const pfPolytope *p = culler->getCullPolytope())
        return p->contains(&s);
    if (const pfFrustum *f = culler->getCullFrustum())
        return f->pr_contains(&s, planeMask);
    return 7;
}

// ------------------------------------------------- clone, flatten, write

pfNode *pfNode::nb_clone(void)
{
    // A base node is not duplicated: the clone is the node itself.
    return this;
}

pfNode *pfNode::nb_clone(int)
{
    return nb_clone();
}

pfNode *pfNode::nb_bufferClone(int, pfBuffer *buf)
{
    _pfCloneBuffer = buf;
    pfNode *r = nb_clone();
    _pfCloneBuffer = nullptr;
    return r;
}

int pfNode::nb_flatten(int)
{
    pfStackTraverser trav;
    return nb_flatten(&trav);
}

int pfNode::nb_flatten(pfTraverser *trav)
{
    trav->node = this;
    pfNotify(PFNFY_WARN, PFNFY_PRINT, "Flatten not implemented yet for this node type %s\n", getTypeName());
    return 1;
}

int pfNode::print(unsigned which, unsigned verbose, const char *, FILE *f)
{
    pfStackTraverser trav;
    trav.file = f ? f : stderr;
    nb_clean(PFN_DIRTY_BELOW | PFN_DIRTY_XFORM);
    nb_write(&trav, which, verbose);
    fflush(trav.file);
    return 0;
}

int pfNode::nb_write(pfTraverser *trav, unsigned, unsigned)
{
    nb_preWrite(trav);
    nb_postWrite(trav);
    return 0;
}

void pfNode::nb_preWrite(pfTraverser *trav)
{
    FILE *f = trav->file ? trav->file : stderr;
    const char *cls = getTypeName() ? getTypeName() : "XXX";
    trav->indent(1);
    fprintf(f, "%s pfId=%ld 0x%lx {\n", cls, static_cast<long>(id), addr(this));
    // Only named nodes extend the path text, bounded by its size; nb_postWrite strips that same
    // component.
    if (name && *name) {
        const size_t used = strlen(trav->pathText);
        snprintf(trav->pathText + used, sizeof trav->pathText - used, "/%s", name);
        trav->indent(0);
        fprintf(f, "%spath: %s\n", "  ", trav->pathText);
    }
    trav->indent(0);
    fprintf(f, "%strav masks: cull=0x%x draw=0x%x isect=0x%x\n", "  ", masks[PFTRAV_CULL], masks[PFTRAV_DRAW],
            masks[PFTRAV_ISECT]);
    trav->indent(0);
    fprintf(f, "%sbsphere: ctr(%f, %f, %f) rad=%f\n", "  ", bound.center[0], bound.center[1], bound.center[2],
            bound.radius);
    trav->indentLevel++;
}

void pfNode::nb_postWrite(pfTraverser *trav)
{
    FILE *f = trav->file ? trav->file : stderr;
    trav->indentLevel--;
    trav->indent(1);
    // Stripped only when nb_preWrite appended a component for this node.
    if (name && *name)
        if (char *slash = strrchr(trav->pathText, '/'))
            *slash = '\0';
    fprintf(f, "} %s %ld 0x%lx\n", getTypeName() ? getTypeName() : "XXX", static_cast<long>(id), addr(this));
}

// ------------------------------------------------------------------ paths

int pfNode::pf_findParentPaths(pfGroup *ancestor, pfList *paths)
{
    // There is nothing to find without a list or parents, or when this node is the ancestor
    // itself.
    if (!paths || parents.count == 0 || (ancestor && ancestor->getId() == id))
        return 0;
    const int start = paths->getNum();
    std::vector<pfNode *> chain{this};
    // Depth first up the parent links, each node's parents in list order.
    struct Walk {
        pfGroup *ancestor;
        pfList *paths;
        std::vector<pfNode *> &chain;
        // Each path is written root first. chain runs from this node upward, so it is added in
        // reverse. For example, node N under a parentless A gives the path A, N.
        void emit()
        {
            const int at = paths->getNum();
            // A pfPath returned at the list's current end is cleared and reused instead of
            // allocating a new one.
            void *kept = paths->get(at);
            pfPath *p = (kept && pfMemory::isOfType(kept, pfPath::classType)) ? static_cast<pfPath *>(kept)
                                                                              : new pfPath;
            if (!p)
                return;
            p->setNum(0);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                p->add(*it);
            paths->set(at, p);
        }
        void up(pfNode *n)
        {
            for (int i = 0; i < n->parents.count; i++) {
                pfNode *p = n->parents.get(i);
                if (!p)
                    continue;
                chain.push_back(p);
                // A branch ends at the ancestor, matched by id, or, with no ancestor, at a
                // parentless node. A parentless node that is not the ancestor yields no path.
                if (ancestor ? p->getId() == ancestor->getId() : p->parents.count == 0)
                    emit();
                else if (p->parents.count > 0)
                    up(p);
                chain.pop_back();
            }
        }
    } walk{ancestor, paths, chain};
    walk.up(this);
    return paths->getNum() - start;
}

// --------------------------------------------------------------- deletion

void pfNode::pf_queueDelete(void)
{
    // Cleared so the node records no more updates for copies. It then leaves the name table before
    // destruction is deferred.
    flags &= ~PFN_HAS_COPIES;
    if (name && _pfNameTable) {
        plLockHold lock(_pfGlobalLock);
        _pfNameTable->remove(pf_getNameKey(name), _pfCompareNode, this);
    }
    pf_deferDestroy();
}

int pfNode::checkDelete(void)
{
    if (getRef() > 0)
        return 0;
    pf_queueDelete();
    return 1;
}
