/*
 * Implements the interior node, which keeps an ordered list of child ids and runs each traversal
 * over them in order. List edits link or unlink parent records, set dirty bits and queue
 * PFG_UPD_CHILDREN, which pf_applyUpdate uses to copy the list into other buffers. Cleaning
 * descends first, so the bound is a sphere around fresh child spheres. Cull, app, traverse and
 * intersect stop at the first child code that ends the walk. Flatten moves children that keep
 * their own transform under one new pfSCS carrying the accumulated matrix. Clone, write and delete
 * recurse through the same list.
 */
#include "group.h"

#include "buffer.h"
#include "culler.h"
#include "groupframe.h"
#include "geode.h"
#include "isector.h"
#include "notify.h"
#include "scs.h"
#include "traverser.h"
#include "type.h"

#include <cstring>
#include <vector>

pfType *pfGroup::classType;

namespace {
// Pointers as unsigned long, to fit the %lx warnings.
unsigned long addr(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// Child results keep their code in the low four bits.
inline int low4(int r)
{
    return r & 0xf;
}

// A group may not hold itself: the same object, or another copy of it.
bool isSelf(const pfNode *group, const pfNode *child)
{
    return child == group || child->getId() == group->getId();
}

// Either the pre or post draw callback bit of this node.
constexpr uint32_t drawFuncBits = (PFN_PRE_FUNC | PFN_POST_FUNC) << (2 * PFTRAV_DRAW);
} // namespace

// Idempotent; pfNode is initialised first as the parent type.
void pfGroup::init(void)
{
    if (classType)
        return;
    pfNode::init();
    classType = new pfType(pfNode::classType, "pfGroup", 1);
}

pfGroup::pfGroup() : pfGroup(_pfCurrentBuffer) {}

pfGroup::pfGroup(pfBuffer *buf) : pfNode(buf), children(2)
{
    type = classType;
}

// Buffer-clone constructor: the copy takes the source's child id list.
pfGroup::pfGroup(const pfGroup *src, pfBuffer *buf) : pfNode(src, buf), children(2)
{
    type = classType;
    children = src->children;
}

pfGroup::~pfGroup() = default;

pfUpdatable *pfGroup::pf_bufferClone(pfBuffer *buf)
{
    return new pfGroup(this, buf);
}

// A copy never updates from itself; PFG_UPD_CHILDREN copies just the list, others go to pfNode.
void pfGroup::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    if (code == PFG_UPD_CHILDREN)
        children = static_cast<const pfGroup *>(src)->children;
    else
        pfNode::pf_applyUpdate(src, code);
}

// --------------------------------------------------------- child changes

void pfGroup::pf_childrenChanged(uint32_t bits)
{
    // The dirty bits go on this group first, then the list change is queued for the other buffers.
    nb_dirty(bits);
    pf_addUpdate(PFG_UPD_CHILDREN);
}

// Links child to this group as parent, warning with its address on null or self (badMsg) or when
// pf_addParent refuses it (rootMsg); returns 1 only once linked, so callers add it only then.
int pfGroup::pf_adopt(pfNode *child, const char *badMsg, const char *rootMsg)
{
    if (!child || isSelf(this, child)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, badMsg, addr(child));
        return 0;
    }
    if (child->pf_addParent(this) < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, rootMsg, addr(child));
        return 0;
    }
    return 1;
}

int pfGroup::nb_addChild(pfNode *child)
{
    if (!pf_adopt(child, "pfAddChild: Bad child 0x%lx.", "pfAddChild: Child 0x%lx is root node."))
        return 0;
    children.append(child);
    // The group takes the child's own dirty bits plus 0x6300, the bits every child edit sets.
    pf_childrenChanged((child->pf_getFlags() & PFN_DIRTY_MASK) | 0x6300);
    return 1;
}

int pfGroup::nb_insertChild(int index, pfNode *child)
{
    // index may equal count to append. Example: with 3 children, 0 to 3 are accepted.
    if (index < 0 || index > children.count) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfInsertChild: Bad index %ld.", static_cast<long>(index));
        return 0;
    }
    if (!pf_adopt(child, "pfInsertChild: Bad child 0x%lx", "pfInsertChild: Child 0x%lx is root node."))
        return 0;
    children.insert(index, child);
    pf_childrenChanged((child->pf_getFlags() & PFN_DIRTY_MASK) | 0x6300);
    return 1;
}

int pfGroup::nb_setChild(int index, pfNode *child)
{
    // Fails silently, with no warnings; the new parent link is made before the old child is
    // unlinked.
    if (!child || isSelf(this, child) || index < 0 || child->pf_addParent(this) < 0)
        return 0;
    if (pfNode *old = children.set(index, child))
        old->pf_removeParent(this);
    pf_childrenChanged((child->pf_getFlags() & PFN_DIRTY_MASK) | 0x6300);
    return 1;
}

int pfGroup::nb_removeChild(pfNode *child)
{
    if (!child || isSelf(this, child)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfRemoveChild: Bad child 0x%lx.", addr(child));
        return 0;
    }
    // A node not in the list returns 0 with its parent links untouched; the other children keep
    // their order.
    if (!children.orderedRemove(child))
        return 0;
    child->pf_removeParent(this);
    pf_childrenChanged(0x6300);
    return 1;
}

int pfGroup::nb_replaceChild(pfNode *oldChild, pfNode *newChild)
{
    if (!oldChild || isSelf(this, oldChild)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfReplaceChild: Bad old child 0x%lx.", addr(oldChild));
        return 0;
    }
    if (!newChild || isSelf(this, newChild)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfReplaceChild: Bad new child 0x%lx.", addr(newChild));
        return 0;
    }
    // The old child is found before any link changes, so a missing one changes nothing.
    const int i = children.search(oldChild);
    if (i < 0)
        return 0;
    // The new link first: replacing a node by itself never lets its
    // count pass through 0.
    if (newChild->pf_addParent(this) < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfReplaceChild: Child 0x%lx is root node.", addr(newChild));
        return 0;
    }
    oldChild->pf_removeParent(this);
    // The list stores child ids, not pointers.
    children.array[i] = newChild->getId();
    pf_childrenChanged((newChild->pf_getFlags() & PFN_DIRTY_MASK) | 0x6300);
    return 1;
}

int pfGroup::nb_bufferAddChild(pfNode *child)
{
    if (!child || isSelf(this, child)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfBufferAddChild() Bad child 0x%lx.", addr(child));
        return 0;
    }
    pfBuffer *b = _pfCurrentBuffer;
    // The child is not linked now: a PF_MERGE_ADD_CHILD request goes to the current buffer, and a
    // missing buffer or refused request warns and returns 0.
    if (!b || b->pf_addMergeUpdate(PF_MERGE_ADD_CHILD, this, child) < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfBufferAddChild() Bad current pfBuffer 0x%lx\n", addr(b));
        return 0;
    }
    return 1;
}

int pfGroup::nb_bufferRemoveChild(pfNode *child)
{
    if (!child || isSelf(this, child)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfBufferRemoveChild() Bad child 0x%lx.", addr(child));
        return 0;
    }
    pfBuffer *b = _pfCurrentBuffer;
    // Same as adding, with PF_MERGE_REMOVE_CHILD.
    if (!b || b->pf_addMergeUpdate(PF_MERGE_REMOVE_CHILD, this, child) < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfBufferRemoveChild() Bad current pfBuffer 0x%lx\n", addr(b));
        return 0;
    }
    return 1;
}

pfNode *pfGroup::nb_getChild(int i) const
{
    // Out of range warns with the valid range; an empty list reports 0,-1.
    if (i < 0 || i >= children.count) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetChild() index %ld out of range %ld,%ld.\n", static_cast<long>(i),
                 0L, static_cast<long>(children.count - 1));
        return nullptr;
    }
    return children.getApp(i);
}

int pfGroup::pf_getChildRef(int i) const
{
    if (i < 0 || i >= children.count) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetChildRef() index %ld out of range %ld,%ld.\n", static_cast<long>(i),
                 0L, static_cast<long>(children.count - 1));
        return 0;
    }
    // The stored id, not the node; 0 for a bad index.
    return children.array[i];
}

// ----------------------------------------------------------------- bounds

void pfGroup::pf_calcChildBSphere(_pfSphere *out)
{
    // Spheres of non-null children only: none gives an empty sphere, one is copied exactly, more
    // get a sphere around them all.
    std::vector<const _pfSphere *> spheres;
    for (int i = 0; i < children.count; i++)
        if (pfNode *c = pf_child(i))
            spheres.push_back(&c->pf_getSphere());
    if (spheres.empty())
        pfMakeEmptySphere(out);
    else if (spheres.size() == 1)
        *out = *spheres[0];
    else
        pfSphereAroundSpheres(out, spheres.data(), static_cast<int>(spheres.size()));
}

int pfGroup::pf_cleanChildren(uint32_t bits)
{
    // Children are cleaned last to first; the result is always 0.
    for (int i = children.count - 1; i >= 0; i--)
        if (pfNode *c = pf_child(i))
            c->nb_clean(bits);
    return 0;
}

// The group needs the app traversal if pfNode says so or any child carries PFN_NEEDS_APP.
int pfGroup::pf_needsApp(void) const
{
    if (pfNode::pf_needsApp())
        return 1;
    for (int i = 0; i < children.count; i++)
        if (pfNode *c = pf_child(i))
            if (c->pf_getFlags() & PFN_NEEDS_APP)
                return 1;
    return 0;
}

int pfGroup::nb_clean(uint32_t bits)
{
    if (!(flags & bits))
        return 0;
    // Children first, so the bound built next uses their fresh spheres.
    pf_cleanChildren(bits);
    bits = pf_cleanBound(bits, [this] { pf_calcChildBSphere(&bound); });
    // PFN_DIRTY_APP is settled here, recomputing PFN_NEEDS_APP only when it was dirty, and removed
    // from the bits pfNode sees.
    if (bits & PFN_DIRTY_APP) {
        if (flags & PFN_DIRTY_APP) {
            setFlag(PFN_NEEDS_APP, pf_needsApp());
            flags &= ~PFN_DIRTY_APP;
        }
        bits &= ~PFN_DIRTY_APP;
    }
    pfNode::nb_clean(bits);
    return (flags & PFN_NEEDS_APP) != 0;
}

// -------------------------------------------------------------- traversals

int pfGroup::nb_app(pfTraverser *trav)
{
    // Children run in order; the first nonzero low code stops the walk and is returned.
    return _pfAppFrame(this, trav, [this](pfTraverser *t) {
        for (int i = 0; i < children.count; i++)
            if (pfNode *c = pf_child(i))
                if (const int r = low4(c->nb_app(t)))
                    return r;
        return 0;
    });
}

int pfGroup::nb_traverse(pfTraverser *trav)
{
    // Same walk as nb_app, for the general traversal.
    return _pfTraverseFrame(this, trav, [this](pfTraverser *t) {
        for (int i = 0; i < children.count; i++)
            if (pfNode *c = pf_child(i))
                if (const int r = low4(c->nb_traverse(t)))
                    return r;
        return 0;
    });
}

int pfGroup::nb_cull(int mode, int parentResult, pfCuller *culler)
{
    int result, out;
    if (!pf_cullEntry(&mode, parentResult, culler, &result, &out))
        return out;
    // Unlike geodes, groups are counted only after the entry test passes.
    culler->pf_countTrav(pfCuller::NC_GROUPS);
    culler->pf_countVisible(pfCuller::NC_GROUPS);
    return pf_cullChildren(mode, result, culler);
}

// popXform lets callers that pushed a transform have it popped after the children.
int pfGroup::pf_cullChildren(int mode, int result, pfCuller *culler, int popXform)
{
    const bool callbacksSet = (flags & PFN_CULL_DRAW_FUNCS) != 0;
    const bool drawFuncs = (flags & drawFuncBits) != 0;
    if (drawFuncs)
        culler->pushFunc(pf_pre(PFTRAV_DRAW), pf_post(PFTRAV_DRAW), pf_data(PFTRAV_DRAW));
    const int savedIndex = culler->index;
    auto visit = [&](int i) {
        pfNode *c = pf_child(i);
        if (!c)
            return 0;
        // Set again before each child, since a child's cull may change it.
        culler->sortingOn = (mode & 0x2) ? 1 : 0;
        // The path entry is the child as getApp(i) gives it; it is popped again whatever the child
        // returns.
        culler->pf_pushPath(children.getApp(i));
        // Every child's callbacks see its own position, whether or not
        // this group has callbacks of its own.
        culler->index = i;
        const int r = c->nb_cull(mode, result, culler);
        culler->pf_popPath();
        culler->index = savedIndex;
        // With callbacks on this node, culler->node is reset after each child so they see this
        // group again.
        if (callbacksSet)
            culler->node = this;
        return r;
    };
    int stopped = 0;
    if (culler->following) {
        // Following a path visits only the child nextInPath names.
        stopped = visit(culler->nextInPath(this));
    } else {
        for (int i = 0; i < children.count && !stopped; i++)
            stopped = visit(i);
    }
    if (drawFuncs)
        culler->popFunc();
    if (popXform)
        culler->popXform();
    const int p = pf_cullPost(culler, result);
    // A stopping child's code wins when post returns 0; post's 1 turns it into 0; other post codes
    // replace it. Example: child 2, post 0 gives 2.
    if (stopped)
        return p == 0 ? stopped : (p == 1 ? 0 : p);
    return (p == 0 || p == 1) ? 0 : p;
}

int pfGroup::nb_intersect(pfIsector *isector)
{
    // _pfIsectFrame wraps the children in forward order.
    return _pfIsectFrame(this, isector, [this](pfIsector *is) { return pf_isectChildren(is, 0); });
}

// reverse walks from the last child down.
int pfGroup::pf_isectChildren(pfIsector *isector, int reverse)
{
    const int saved = isector->index;
    const int n = children.count;
    for (int k = 0; k < n; k++) {
        const int i = reverse ? n - 1 - k : k;
        pfNode *c = pf_child(i);
        if (!c)
            continue;
        // Each child sees its own index, and the caller's index and node are restored after it.
        isector->index = i;
        const int r = low4(c->nb_intersect(isector));
        isector->index = saved;
        isector->node = this;
        // A broken isector ends the walk with 2; codes 0 and 1 move on, others return at once.
        if (isector->broken)
            return 2;
        if (r != 0 && r != 1)
            return r;
    }
    return 0;
}

// ------------------------------------------------------------- find, masks

pfNode *pfGroup::nb_find(const char *path, pfType *t)
{
    // A null path finds nothing.
    if (!path)
        return nullptr;
    const char *rest = path;
    // An unnamed group passes the whole path to its children.
    if (name) {
        // Whole components only: "gun1" must not find "gun10".
        const size_t len = strcspn(path, "/");
        // Example: path "gun1/barrel" and name "gun10" give len 4 but strlen 5, so no match.
        if (len == strlen(name) && strncmp(path, name, len) == 0) {
            // A matched middle component passes the rest down; a matched last component returns
            // this only if its type fits, otherwise children search the same path.
            if (path[len] == '/')
                rest = path + len + 1;
            else if (isOfType(t))
                return this;
        }
    }
    // Depth-first; the first child that finds a match wins.
    for (int i = 0; i < children.count; i++)
        if (pfNode *c = pf_child(i))
            if (pfNode *found = c->nb_find(rest, t))
                return found;
    return nullptr;
}

void pfGroup::nb_setTravMask(int which, uint32_t mask, int setMode, int bitOp)
{
    // PFTRAV_IS_CACHE applies to ISECT only; for other masks it is dropped with a warning.
    if ((setMode & PFTRAV_IS_CACHE) && which != PFTRAV_ISECT) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfGroup::nb_setTravMask() PFTRAV_IS_CACHE only valid when setting PFTRAV_ISECT");
        setMode &= ~PFTRAV_IS_CACHE;
    }
    // Descending adds PFTRAV_SELF so each child sets its own mask; cache modes pass setMode
    // unchanged.
    if (setMode & PFTRAV_DESCEND) {
        for (int i = 0; i < children.count; i++)
            if (pfNode *c = pf_child(i))
                c->nb_setTravMask(which, mask, setMode | PFTRAV_SELF, bitOp);
    } else if (setMode & (PFTRAV_IS_CACHE | PFTRAV_FREE_CACHE)) {
        for (int i = 0; i < children.count; i++)
            if (pfNode *c = pf_child(i))
                c->nb_setTravMask(which, mask, setMode, bitOp);
    }
    if (!(setMode & PFTRAV_SELF))
        return;
    // Mode 0x40 derives the mask from children: PF_SET keeps the last, PF_OR unions, else
    // intersects. Example: 0x5 and 0xC give 0xD or 0x4; with no children it stays unchanged.
    if (setMode & 0x40) {
        bool first = true;
        uint32_t m = 0;
        for (int i = 0; i < children.count; i++) {
            pfNode *c = pf_child(i);
            if (!c)
                continue;
            const uint32_t cm = c->getTravMask(which);
            if (first)
                m = cm;
            else if (bitOp == PF_SET)
                m = cm;
            else if (bitOp == PF_OR)
                m |= cm;
            else
                m &= cm;
            first = false;
        }
        if (!first)
            pfNode::nb_setTravMask(which, m, PFTRAV_SELF, PF_SET);
        return;
    }
    pfNode::nb_setTravMask(which, mask, PFTRAV_SELF, bitOp);
}

// ------------------------------------------------- flatten, clone, write

int pfGroup::pf_flattenChildren(pfTraverser *trav)
{
    // The one pfSCS made by this call; it is appended to this list, so the loop skips it when
    // reached.
    pfSCS *made = nullptr;
    // i advances by hand because moving a child out shifts the next one into slot i.
    for (int i = 0; i < children.count;) {
        pfNode *c = pf_child(i);
        if (!c || c == made) {
            i++;
            continue;
        }
        // Flattening must never change this subgroup's other instances.
        if (c->isOfType(pfGroup::classType) && c->getNumParents() > 1) {
            pfNode *copy = c->nb_clone();
            if (copy && copy != c && nb_replaceChild(c, copy))
                c = copy;
        }
        const int r = c->nb_flatten(trav);
        // A child done with the transform stays; if it hands back another node in trav->node, that
        // node replaces it.
        if (r == 0 || !trav->holdsTransform()) {
            if (trav->node && trav->node != c)
                nb_replaceChild(c, trav->node);
            i++;
            continue;
        }
        // Something that keeps its own transform goes under a static one
        // that carries what was accumulated above it.
        if (!made) {
            made = new pfSCS(*trav->mstack.getTop());
            if (!made) {
                i++;
                continue;
            }
            // Added to the end of the list, where the loop meets and skips it.
            nb_addChild(made);
        }
        // Linked under the new node before unlinking here, so the child always keeps a parent.
        made->nb_addChild(c);
        nb_removeChild(c);
    }
    // The group itself stays in its parent.
    trav->node = this;
    return 0;
}

int pfGroup::nb_flatten(pfTraverser *trav)
{
    return pf_flattenChildren(trav);
}

namespace {
// Set while _pfCloneShared runs (in the thread that clones).
thread_local bool cloneSharesPlain;

// Whether a clone's copy of `n` could differ from `n` itself: a plain group
// over geodes and such groups holds nothing a copy could change (no switch
// value, transform, level, frame, layer), so its copy would only repeat it.
bool holdsNoCopyState(pfNode *n)
{
    // Exact types only: any subclass of pfGeode or pfGroup counts as holding copy state.
    if (n->isExactType(pfGeode::getClassType()))
        return true;
    if (!n->isExactType(pfGroup::getClassType()))
        return false;
    const auto *g = static_cast<pfGroup *>(n);
    for (int i = 0; i < g->getNumChildren(); i++) {
        pfNode *c = g->pf_child(i);
        if (c && !holdsNoCopyState(c))
            return false;
    }
    return true;
}
} // namespace

pfNode *_pfCloneShared(pfNode *node)
{
    if (!node)
        return nullptr;
    // The flag holds only during this one nb_clone call, and is cleared again after it.
    cloneSharesPlain = true;
    pfNode *copy = node->nb_clone();
    cloneSharesPlain = false;
    return copy;
}

void pfGroup::pf_cloneChildren(pfGroup *clone)
{
    for (int i = 0; i < children.count; i++) {
        // Without a clone buffer each child is cloned, or shared as is when _pfCloneShared is
        // running and a copy could not differ.
        if (!_pfCloneBuffer) {
            if (pfNode *c = pf_child(i))
                if (pfNode *copy = cloneSharesPlain && holdsNoCopyState(c) ? c : c->nb_clone())
                    clone->nb_addChild(copy);
            continue;
        }
        // The child is taken from the clone buffer, entered under its id in
        // the current buffer while it is cloned; whatever the current
        // buffer held there is put back afterwards.
        const int id = children.array[i];
        auto *c = static_cast<pfNode *>(_pfCloneBuffer->pf_getCopy(id));
        pfBuffer *cur = _pfCurrentBuffer;
        if (!c || !cur)
            continue;
        // The current buffer's entry for the id is saved so cloning sees the clone buffer's child,
        // then put back.
        pfUpdatable *held = cur->pf_getCopy(id);
        cur->pf_setId(id, c);
        pfNode *copy = c->nb_clone();
        cur->pf_setId(id, held);
        // A child whose clone fails is left out of the clone.
        if (copy)
            clone->nb_addChild(copy);
    }
}

pfNode *pfGroup::nb_clone(void)
{
    // pf_cloneAs builds the pfGroup copy.
    return pf_cloneAs<pfGroup>();
}

int pfGroup::pf_writeChildren(pfTraverser *trav, unsigned which, unsigned verbose, int)
{
    // Each child is written with writeIndex set to its slot; the caller's value is restored
    // afterwards.
    const int saved = trav->writeIndex;
    for (int i = 0; i < children.count; i++) {
        pfNode *c = pf_child(i);
        if (!c)
            continue;
        trav->writeIndex = i;
        c->nb_write(trav, which, verbose);
    }
    trav->writeIndex = saved;
    return 0;
}

int pfGroup::nb_write(pfTraverser *trav, unsigned which, unsigned verbose)
{
    nb_preWrite(trav);
    trav->indent(0);
    // Writes to the traverser's file, or stderr without one.
    fprintf(trav->file ? trav->file : stderr, "Num Children: %d\n", children.count);
    pf_writeChildren(trav, which, verbose, 1);
    nb_postWrite(trav);
    return 0;
}

// ---------------------------------------------------------------- deletion

int pfGroup::checkDelete(void)
{
    // A still-referenced group is kept and 0 returned.
    if (getRef() > 0)
        return 0;
    pf_queueDelete();
    // Unshared children go with the group; shared ones stay with their
    // other parents.
    const int n = children.count;
    // Always takes child 0, since each removal shifts the list; the original count bounds the
    // loop.
    for (int k = 0; k < n && children.count > 0; k++) {
        pfNode *c = pf_child(0);
        if (!c) {
            // A slot whose child is gone is dropped by shifting the later ids down one.
            memmove(children.array, children.array + 1, sizeof(int32_t) * static_cast<size_t>(children.count - 1));
            children.count--;
            continue;
        }
        if (c->getNumParents() == 1 && c->getRef() <= 1)
            c->pf_clearCopies();
        // The child is unlinked before its own checkDelete, which deletes it only once nothing
        // else refers to it.
        nb_removeChild(c);
        c->checkDelete();
    }
    return 1;
}
