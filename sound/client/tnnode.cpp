// The sound scene graph: scene nodes at the roots, group, DCS, translation
// and switch nodes inside, emitter nodes as leaves. Every node counts the
// sounding emitters at or below it (tn.h, tnAddChild), and the clean and
// image passes skip a subtree whose count is 0.
#include "tnimage.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Kind is the index into kCodes, kStems and lists, so the order of these three arrays must match
// the order of this enum.
enum Kind { K_GROUP, K_DCS, K_TRANS, K_SWITCH, K_ENODE, K_SNODE, K_COUNT };

const int kCodes[K_COUNT] = {TN_CLASS_GROUP, TN_CLASS_DCS,   TN_CLASS_TRANS,
                             TN_CLASS_SWITCH, TN_CLASS_ENODE, TN_CLASS_SNODE};
const char *const kStems[K_COUNT] = {"Group", "DCS", "Trans", "Switch", "Enode", "Snode"};
// One registry list per kind, created lazily by initKind; the tnFind/tnGet/tnGetNum functions read
// these lists directly.
s_tnList *lists[K_COUNT];

// Created once by initKind<K_GROUP> and handed out by _tnSysTrav.
s_tnTrav *sysTrav;
// The traverser of the image pass running in this process.
s_tnTrav *curTrav;

// Deeper than any sensible graph: a child added to its own descendant
// makes a cycle, which the walks must survive.
constexpr int kMaxDepth = 256;

// Linear search from class code back to Kind; gives -1 for any code outside kCodes, including
// TN_CLASS_NODE.
int kindOf(int code)
{
    for (int k = 0; k < K_COUNT; k++)
        if (kCodes[k] == code)
            return k;
    return -1;
}

s_tnNode *nd(void *o)
{
    return static_cast<s_tnNode *>(o);
}

// True for every node kind except the emitter node, so scene nodes, DCS, translation and switch
// nodes all hold child nodes; null or non-node objects give false.
bool groupLike(const void *o)
{
    if (!o)
        return false;
    const int k = kindOf(static_cast<const s_tnCommon *>(o)->type);
    return k >= 0 && k != K_ENODE;
}

// Also accepts TN_CLASS_NODE, which has no Kind, so a caller must not use kindOf on such a code as
// an array index.
bool isNodeCode(int code)
{
    return kindOf(code) >= 0 || code == TN_CLASS_NODE;
}

// Group, emitter and scene nodes have no extra fields and share the base size; an unknown kind
// (-1) also falls to the base size.
size_t sizeOf(int kind)
{
    switch (kind) {
    case K_DCS: return sizeof(s_tnDCS);
    case K_TRANS: return sizeof(s_tnTrans);
    case K_SWITCH: return sizeof(s_tnSwitch);
    default: return sizeof(s_tnNode);
    }
}

// Checked downcasts: each returns null unless the object's type code matches exactly.
s_tnDCS *dcsOf(void *o)
{
    return (o && tnGetType(o) == TN_CLASS_DCS) ? static_cast<s_tnDCS *>(o) : nullptr;
}

s_tnTrans *transOf(void *o)
{
    return (o && tnGetType(o) == TN_CLASS_TRANS) ? static_cast<s_tnTrans *>(o) : nullptr;
}

s_tnSwitch *switchOf(void *o)
{
    return (o && tnGetType(o) == TN_CLASS_SWITCH) ? static_cast<s_tnSwitch *>(o) : nullptr;
}

s_tnNode *enodeOf(void *o)
{
    return (o && tnGetType(o) == TN_CLASS_ENODE) ? nd(o) : nullptr;
}

// Adds delta to this node and, recursively, to every ancestor, queueing an EMITON update at each.
// A node with parents P1 and P2 that both sit under root R passes a delta of +1 to R twice, so R
// rises by 2. kMaxDepth bounds the recursion when the graph has a cycle.
void chgCount(s_tnNode *n, int delta, int depth)
{
    if (!n || delta == 0 || depth > kMaxDepth)
        return;
    n->emitOnCnt += delta;
    _tnAppendUpd(n, TN_UPD_EMITON);
    // A node reached through several parents counts once on each path.
    for (int i = 0; i < _tnGetNum(n->parents); i++)
        chgCount(nd(n->parents->items[i]), delta, depth + 1);
}

// Dirty bits 1, 2 and 4 come from tnDCSTrans, tnDCSRot and tnDCSScale and mean the matrix must be
// rebuilt from xyz, hpr and scale. Bit 8 comes from tnDCSMat: with dirty == 8, 8 & 7 is 0, so the
// directly set matrix is kept. Either way the bits are cleared.
void rebuildDCS(s_tnDCS *d)
{
    if (d->dirty & 7) {
        _tnVec2Mat(d->mat, d->xyz, d->hpr, d->scale);
        _tnAppendUpd(d, TN_UPD_DCSMAT);
    }
    d->dirty = 0;
}

// ------------------------------------------------------------ clean pass

int cleanDepth;

// Scope counter: it increments on construction and decrements on every return path, so the early
// returns in the walks leave the shared depth balanced.
struct DepthGuard {
    explicit DepthGuard(int &d) : d_(d) { d_++; }
    ~DepthGuard() { d_--; }
    int &d_;
};

// The guard is built before the depth test so that the decrement still happens when the walk stops
// at the cap. cleanDepth is shared across the whole recursive pass, so it measures nesting, not
// sibling count.
void cleanChildren(s_tnNode *n, const tnMat m)
{
    DepthGuard g(cleanDepth);
    if (cleanDepth > kMaxDepth)
        return;
    for (int i = 0; i < _tnGetNum(n->children); i++) {
        s_tnNode *c = nd(n->children->items[i]);
        if (c && c->clean)
            c->clean(c, m);
    }
}

// Used by groups, switches and scene nodes: the matrix passes down unchanged. A switch's value is
// not consulted here, so every child is cleaned.
void cleanGroup(s_tnNode *n, const tnMat m)
{
    if (n->emitOnCnt != 0)
        cleanChildren(n, m);
}

// The matrix is rebuilt lazily, only when a pass reaches a DCS that has sounding emitters below
// it. It is then combined with the inherited matrix and handed to the children.
void cleanDCS(s_tnNode *n, const tnMat m)
{
    if (n->emitOnCnt == 0 || _tnGetNum(n->children) == 0)
        return;
    s_tnDCS *d = reinterpret_cast<s_tnDCS *>(n);
    rebuildDCS(d);
    tnMat out;
    _tnMultMat(out, d->mat, m);
    cleanChildren(n, out);
}

// The translation is applied to the inherited matrix. The node's own xyz is never changed by the
// pass.
void cleanTrans(s_tnNode *n, const tnMat m)
{
    if (n->emitOnCnt == 0 || _tnGetNum(n->children) == 0)
        return;
    const s_tnTrans *t = reinterpret_cast<s_tnTrans *>(n);
    tnMat out;
    _tnTransMat(out, t->xyz[0], t->xyz[1], t->xyz[2], m);
    cleanChildren(n, out);
}

// An emitter node's children are emitters, not nodes, so there is no recursion. Each emitter
// receives row 3 of the accumulated matrix as its position.
void cleanEnode(s_tnNode *n, const tnMat m)
{
    if (n->emitOnCnt == 0)
        return;
    for (int i = 0; i < _tnGetNum(n->children); i++)
        tnEmitXYZ(n->children->items[i], m[3]);
}

// ------------------------------------------------------------ image pass

int imageDepth;

// Sets t->node first so that the callback can find the node through tnGetTravNode.
int callCull(tnTravFuncType fn, s_tnTrav *t, s_tnNode *n)
{
    t->node = n;
    return fn(t, n->cullData);
}

// Steps 1-7 of every image function: 1 enters the node (with the cull
// result in `result`), 0 skips it, 2 stops the pass.
int enter(s_tnTrav *t, s_tnNode *n, int &mode, int &result)
{
    // A subtree with no sounding emitters, or whose image mask shares no bit with the channel's,
    // is skipped without calling any callback.
    if (n->emitOnCnt == 0 || !(t->imageMask & n->imageMask))
        return 0;
    // A switch value of -2 turns the whole switch and its subtree off; -1 is handled in imageGroup
    // as "all children".
    if (const s_tnSwitch *s = switchOf(n); s && s->value == -2)
        return 0;
    // Cleared so that a preCull callback can choose the result through tnCullResult; otherwise the
    // default below applies.
    t->resultSet = 0;
    if (n->preCull) {
        const int r = callCull(n->preCull, t, n);
        // A preCull return of 1 prunes the node without running postCull, while 2 stops the whole
        // pass.
        if (r == 1)
            return 0;
        if (r == 2)
            return 2;
    }
    // Default result: mode bit 1 set gives 3, and cleared gives 7. Starting from mode 1, a channel
    // cull mask that shares a bit with the node's yields 3; disjoint masks clear the bit and yield
    // 7.
    if (!(t->cullMask & n->cullMask))
        mode &= ~1;
    if (!t->resultSet)
        t->result = (mode & 1) ? 3 : 7;
    result = t->result;
    // A result of 0 skips the node's children and image callbacks, but unlike a preCull prune,
    // postCull still runs.
    if (result == 0) {
        if (n->postCull && callCull(n->postCull, t, n) == 2)
            return 2;
        return 0;
    }
    // The preImage return value is ignored; only cull callbacks can stop the pass.
    if (n->preImage) {
        t->node = n;
        n->preImage(t, n->imageData);
    }
    return 1;
}

// Steps 9-11.
int leave(s_tnTrav *t, s_tnNode *n, bool stopped)
{
    // postImage runs before postCull. A postCull return of 2, or a child that stopped the pass,
    // makes this return 2, which every ancestor then passes upward.
    if (n->postImage) {
        t->node = n;
        n->postImage(t, n->imageData);
    }
    if (n->postCull && callCull(n->postCull, t, n) == 2)
        return 2;
    return stopped ? 2 : 0;
}

int imageGroup(s_tnTrav *t, s_tnNode *n, int mode)
{
    int result = 0;
    const int e = enter(t, n, mode, result);
    if (e != 1)
        return e;
    // A result containing bit 4 (for example 7) clears mode bit 1 for the children, so their
    // default result becomes 7 as well.
    const int childMode = (result & 4) ? (mode & ~1) : mode;
    bool stopped = false;
    DepthGuard g(imageDepth);
    // Past kMaxDepth the children are skipped, but leave still runs, so the post callbacks stay
    // paired with the pre callbacks.
    if (imageDepth <= kMaxDepth) {
        const s_tnSwitch *s = switchOf(n);
        // A switch with value >= 0 visits only that index. Value -1 and non-switch nodes (only ==
        // -1) visit all children in order, stopping at the first child that returns 2.
        const int only = s ? s->value : -1;
        for (int i = 0; i < _tnGetNum(n->children) && !stopped; i++) {
            if (only >= 0 && i != only)
                continue;
            s_tnNode *c = nd(n->children->items[i]);
            if (c && c->image && c->image(t, c, childMode) == 2)
                stopped = true;
        }
    }
    return leave(t, n, stopped);
}

int imageEnode(s_tnTrav *t, s_tnNode *n, int mode)
{
    int result = 0;
    const int e = enter(t, n, mode, result);
    if (e != 1)
        return e;
    // Each attached emitter is handed to tnImgEmit. An emitter node never stops the pass itself;
    // only its own callbacks in enter and leave can.
    for (int i = 0; i < _tnGetNum(n->children); i++)
        tnImgEmit(n->children->items[i]);
    return leave(t, n, false);
}

// ------------------------------------------------------------ life cycle

void *newNode(int kind, s_tnBuffer *buffer)
{
    // Groups and switches cannot be created before their kind's init has built the registry list.
    if (!lists[kind] && (kind == K_GROUP || kind == K_SWITCH))
        return nullptr;
    // Zeroed allocation, so emitOnCnt starts at 0 and every callback, data field and list pointer
    // starts null.
    auto *n = static_cast<s_tnNode *>(_tnCalloc(static_cast<int>(sizeOf(kind))));
    if (!n)
        return nullptr;
    _tnInitUpdCommonData(n, kCodes[kind], "", buffer);
    // A scene node is a root and gets no parents list; its parents field stays null, which the
    // helpers below check.
    n->nodeType = kind == K_SNODE ? TN_NODE_ROOT : (kind == K_ENODE ? TN_NODE_LEAF : TN_NODE_INTERIOR);
    n->cullMask = -1;
    n->imageMask = -1;
    n->clean = kind == K_DCS ? cleanDCS : kind == K_TRANS ? cleanTrans : kind == K_ENODE ? cleanEnode : cleanGroup;
    n->image = kind == K_ENODE ? imageEnode : imageGroup;
    bool ok = true;
    // The emitter node's children list holds emitters and starts larger than the node lists.
    if (n->nodeType != TN_NODE_ROOT)
        ok = (n->parents = _tnNewList(4)) != nullptr;
    if (ok)
        ok = (n->children = _tnNewList(kind == K_ENODE ? 8 : 4)) != nullptr;
    if (s_tnDCS *d = dcsOf(n)) {
        d->scale = 1.0f;
        _tnIdentMat(d->mat);
    }
    if (s_tnSwitch *s = switchOf(n))
        s->value = -1;
    // Any failed allocation, or a failed registration, undoes the partial node so that nothing
    // half-built stays reachable.
    if (!ok || _tnAdd(lists[kind], n) < 0) {
        _tnDelList(n->parents);
        _tnDelList(n->children);
        _tnDiscardNew(n);
        return nullptr;
    }
    return n;
}

// Replaces dst's contents with src's items in the same order. A null dst, or the same list, is
// left untouched.
void copyList(s_tnList *dst, const s_tnList *src)
{
    if (!dst || dst == src)
        return;
    _tnReset(dst);
    for (int i = 0; i < _tnGetNum(src); i++)
        _tnAdd(dst, src->items[i]);
}

// Fields after the common header and the two lists.
void copyFields(s_tnNode *dst, const s_tnNode *src)
{
    // emitOnCnt is not copied, because counts follow only from the children actually attached.
    // Type-specific fields are chosen by the destination's type and assume the source has the same
    // type.
    dst->flags = src->flags;
    dst->cullMask = src->cullMask;
    dst->imageMask = src->imageMask;
    dst->preCull = src->preCull;
    dst->postCull = src->postCull;
    dst->preImage = src->preImage;
    dst->postImage = src->postImage;
    dst->cullData = src->cullData;
    dst->imageData = src->imageData;
    dst->clean = src->clean;
    dst->image = src->image;
    if (s_tnDCS *d = dcsOf(dst)) {
        const auto *s = reinterpret_cast<const s_tnDCS *>(src);
        d->dirty = s->dirty;
        memcpy(d->xyz, s->xyz, sizeof d->xyz);
        memcpy(d->hpr, s->hpr, sizeof d->hpr);
        d->scale = s->scale;
        _tnCopyMat(d->mat, s->mat);
    } else if (s_tnTrans *t = transOf(dst)) {
        memcpy(t->xyz, reinterpret_cast<const s_tnTrans *>(src)->xyz, sizeof t->xyz);
    } else if (s_tnSwitch *w = switchOf(dst)) {
        w->value = reinterpret_cast<const s_tnSwitch *>(src)->value;
    }
}

// Queues every update code that applies to this node's type, so that an imaging copy can be
// brought fully in line with it.
void appendFullSet(s_tnNode *n)
{
    _tnCommonAppendUpds(n);
    for (int code : {TN_UPD_FUNCS, TN_UPD_TRAVDATA, TN_UPD_PARENTS, TN_UPD_EMITON, TN_UPD_TRAVMASK})
        _tnAppendUpd(n, code);
    switch (n->common.type) {
    case TN_CLASS_DCS: _tnAppendUpd(n, TN_UPD_DCSMAT); break;
    case TN_CLASS_TRANS: _tnAppendUpd(n, TN_UPD_TRANS); break;
    case TN_CLASS_SWITCH: _tnAppendUpd(n, TN_UPD_SWITCH); break;
    case TN_CLASS_ENODE: _tnAppendUpd(n, TN_UPD_EMITS); break;
    default: break;
    }
    if (groupLike(n))
        _tnAppendUpd(n, TN_UPD_CHILDREN);
}

// tnCopy: the settings of the source. The graph around the destination
// stays consistent: it keeps its own parents, and its children become the
// source's children through the ordinary attach, which carries their
// counts.
void copyMember(void *dst, void *src)
{
    s_tnNode *d = nd(dst);
    const s_tnNode *s = nd(src);
    // Self-copy returns early; otherwise the detach loop below would empty the very list it should
    // copy from.
    if (d == s)
        return;
    _tnCopyCommonData(d, s);
    copyFields(d, s);
    // Children are detached from the last index, then the source's children are attached one by
    // one. The tnRemoveChild and tnAddChild calls adjust this node's and its ancestors' counts.
    if (groupLike(d)) {
        while (_tnGetNum(d->children) > 0)
            tnRemoveChild(d, d->children->items[d->children->count - 1]);
        for (int i = 0; i < _tnGetNum(s->children); i++)
            tnAddChild(d, s->children->items[i]);
    } else {
        // An emitter node's children are emitters, which carry no count, so a plain list copy is
        // enough.
        copyList(d->children, s->children);
    }
    appendFullSet(d);
}

// Builds an imaging copy: same settings, count and list contents, so its lists point at the
// application's nodes. It is never added to a registry list, which is how delMember later
// recognizes it.
void *newBCMember(void *app, s_tnBuffer *attach)
{
    const s_tnNode *a = nd(app);
    const int kind = kindOf(a->common.type);
    auto *c = static_cast<s_tnNode *>(_tnCalloc(static_cast<int>(sizeOf(kind))));
    if (!c)
        return nullptr;
    c->nodeType = a->nodeType;
    if (a->nodeType != TN_NODE_ROOT)
        c->parents = _tnNewList(4);
    c->children = _tnNewList(4);
    copyFields(c, a);
    c->emitOnCnt = a->emitOnCnt;
    copyList(c->parents, a->parents);
    copyList(c->children, a->children);
    _tnInitBCCommonData(c, app, attach);
    return c;
}

// Each update code copies only the fields it names from the application node to the copy; codes
// not handled here go to the common handler.
void applyUpdMember(void *copy, void *app, int code)
{
    s_tnNode *c = nd(copy);
    const s_tnNode *a = nd(app);
    switch (code) {
    case TN_UPD_PARENTS:
        if (c->parents && a->parents)
            copyList(c->parents, a->parents);
        break;
    case TN_UPD_TRAVDATA:
        c->cullData = a->cullData;
        c->imageData = a->imageData;
        break;
    case TN_UPD_TRAVMASK:
        c->cullMask = a->cullMask;
        c->imageMask = a->imageMask;
        break;
    case TN_UPD_FUNCS:
        c->preCull = a->preCull;
        c->postCull = a->postCull;
        c->preImage = a->preImage;
        c->postImage = a->postImage;
        c->clean = a->clean;
        c->image = a->image;
        break;
    case TN_UPD_EMITON:
        c->flags = a->flags;
        c->emitOnCnt = a->emitOnCnt;
        break;
    // For an emitter node, children updates go to the common handler; its emitter list follows
    // TN_UPD_EMITS instead.
    case TN_UPD_CHILDREN:
        if (groupLike(c))
            copyList(c->children, a->children);
        else
            _tnCommonApplyUpd(copy, app, code);
        break;
    case TN_UPD_SWITCH:
        if (s_tnSwitch *s = switchOf(c))
            s->value = reinterpret_cast<const s_tnSwitch *>(a)->value;
        break;
    // Only the matrix travels to the copy, since imaging uses mat, not xyz, hpr or scale.
    case TN_UPD_DCSMAT:
        if (s_tnDCS *d = dcsOf(c))
            _tnCopyMat(d->mat, reinterpret_cast<const s_tnDCS *>(a)->mat);
        break;
    case TN_UPD_TRANS:
        if (s_tnTrans *t = transOf(c))
            memcpy(t->xyz, reinterpret_cast<const s_tnTrans *>(a)->xyz, sizeof t->xyz);
        break;
    case TN_UPD_EMITS:
        if (enodeOf(c))
            copyList(c->children, a->children);
        break;
    default: _tnCommonApplyUpd(copy, app, code); break;
    }
}

void freeNode(s_tnNode *n)
{
    _tnDelList(n->parents);
    _tnDelList(n->children);
    _tnFreeCommon(n);
    // Zeroes the base part of the node before the memory is released.
    memset(static_cast<void *>(n), 0, sizeof(s_tnNode));
    _tnFree(n);
}

// Unhooks a node from the graph: its triggering emitters' share, its
// children, its parents.
void deleteNode(s_tnNode *n)
{
    _tnRemoveTrigNode(n);
    if (groupLike(n)) {
        tnNotify(TN_DEBUG, 0, "TN:  Number of groups children= %d.", _tnGetNum(n->children));
        for (int i = _tnGetNum(n->children) - 1; i >= 0; i--)
            tnRemoveChild(n, n->children->items[i]);
    }
    while (_tnGetNum(n->parents) > 0) {
        // Parents are taken from the end. tnRemoveChild normally removes p from this list itself,
        // which shrinks the count and lets the loop advance.
        void *p = n->parents->items[n->parents->count - 1];
        const int before = n->parents->count;
        tnRemoveChild(p, n);
        // A parent that does not list the node as its child: drop the link.
        if (_tnGetNum(n->parents) == before)
            _tnSetNum(n->parents, before - 1);
    }
}

void delMember(void *o)
{
    s_tnNode *n = nd(o);
    const int kind = kindOf(n->common.type);
    if (kind < 0)
        return;
    // A node found in its registry list is an application node: it is unhooked from the graph,
    // then freed.
    if (_tnRemove(lists[kind], n) < 0) {
        // Only an imaging copy is outside its list; it points at the
        // application's nodes and leaves them alone.
        if (_tnIsCopy(n))
            freeNode(n);
        return;
    }
    if (kind == K_DCS)
        tnNotify(TN_DEBUG, 0, "TN: Delete DCS node (0x%lx).", tnAddr(n));
    else if (kind == K_SNODE)
        tnNotify(TN_DEBUG, 0, "TN: Deleting scene node <0x%lx>.", tnAddr(n));
    deleteNode(n);
    freeNode(n);
}

// ------------------------------------------------------------ printing

void printBase(const char *in, const s_tnNode *n)
{
    printf("%sType           : %d\n", in, n->nodeType);
    printf("%sFlags          : %d\n", in, n->flags);
    printf("%sEmitOnCnt      : %d\n", in, n->emitOnCnt);
    printf("%sCullMask       : %d\n", in, n->cullMask);
    printf("%sImageMask      : %d\n", in, n->imageMask);
    printf("%sPreCullFunc    : 0x%lx\n", in, tnAddr(reinterpret_cast<const void *>(n->preCull)));
    printf("%sPostCullFunc   : 0x%lx\n", in, tnAddr(reinterpret_cast<const void *>(n->postCull)));
    printf("%sPreImageFunc   : 0x%lx\n", in, tnAddr(reinterpret_cast<const void *>(n->preImage)));
    printf("%sPostImageFunc  : 0x%lx\n", in, tnAddr(reinterpret_cast<const void *>(n->postImage)));
    printf("%sCullUserData   : %ld\n", in, static_cast<long>(n->cullData));
    printf("%sImageUserData  : %ld\n", in, static_cast<long>(n->imageData));
}

void printMember(const char *in, void *o)
{
    s_tnNode *n = nd(o);
    // Each nesting level indents children by two more spaces than their parent.
    const std::string deeper = std::string(in) + "  ";
    switch (n->common.type) {
    case TN_CLASS_GROUP: printf("\n%sGroup : %s\n", in, n->common.name); break;
    case TN_CLASS_SNODE: printf("\n%sSnode : %s\n", in, n->common.name); break;
    case TN_CLASS_SWITCH:
        printf("\n%sSwitch : %s\n", in, n->common.name);
        printf("%sSwitch value  : %d\n", in, switchOf(n)->value);
        break;
    case TN_CLASS_TRANS: {
        const s_tnTrans *t = transOf(n);
        printf("\n%sTranslate : %s\n", in, n->common.name);
        printf("%sx,y,z   : %f %f %f \n", in, t->xyz[0], t->xyz[1], t->xyz[2]);
        break;
    }
    case TN_CLASS_DCS: {
        const s_tnDCS *d = dcsOf(n);
        printf("\n%sDCS: %s\n", in, n->common.name);
        printf("%sx,y,z   : %f,%f,%f\n", in, d->xyz[0], d->xyz[1], d->xyz[2]);
        printf("%sh,p,r   : %f,%f,%f\n", in, d->hpr[0], d->hpr[1], d->hpr[2]);
        printf("%sScale   : %f\n", in, d->scale);
        for (int i = 0; i < 4; i++)
            printf(i == 0 ? "%sMatrix  : %f %f %f %f \n" : "%s        : %f %f %f %f \n", in, d->mat[i][0],
                   d->mat[i][1], d->mat[i][2], d->mat[i][3]);
        break;
    }
    // Emitter nodes print their emitters through the generic instance printer and skip the "Number
    // children" line.
    case TN_CLASS_ENODE:
        printf("\n%sEnode : %s\n", in, n->common.name);
        printBase(in, n);
        fflush(stdout);
        for (int i = 0; i < _tnGetNum(n->children); i++)
            _tnPrintInstance(deeper.c_str(), n->children->items[i]);
        return;
    // Unknown types print nothing.
    default: return;
    }
    printBase(in, n);
    printf("%sNumber children       : %d\n", in, _tnGetNum(n->children));
    fflush(stdout);
    for (int i = 0; i < _tnGetNum(n->children); i++)
        _tnPrintInstance(deeper.c_str(), n->children->items[i]);
}

// Idempotent: the list is created only once. Group init also creates the system traverser. Returns
// -1 if either allocation fails.
template <int K>
int initKind()
{
    if (!lists[K] && !(lists[K] = _tnNewList(8)))
        return -1;
    if (K == K_GROUP && !sysTrav && !(sysTrav = _tnNewTrav()))
        return -1;
    return 0;
}

template <int K>
int numKind()
{
    return _tnGetNum(lists[K]);
}

template <int K>
void *getKind(int i)
{
    return _tnGet(lists[K], i);
}

// All six kinds share the same copy, print, delete and update handlers. Scene nodes differ only in
// registering TN_APPLY_NONE instead of TN_APPLY_OWN.
template <int K>
void registerKind()
{
    tnClassDef def = {};
    def.code = kCodes[K];
    def.stem = kStems[K];
    def.copy = copyMember;
    def.print = printMember;
    def.del = delMember;
    def.newBC = newBCMember;
    def.applyKind = K == K_SNODE ? TN_APPLY_NONE : TN_APPLY_OWN;
    def.applyUpd = applyUpdMember;
    def.init = initKind<K>;
    def.getNum = numKind<K>;
    def.get = getKind<K>;
    _tnRegisterClass(def);
}

s_tnNode *asNode(void *o)
{
    return (o && isNodeCode(tnGetType(o))) ? nd(o) : nullptr;
}

bool validWhich(int which)
{
    return which == TN_TRAV_CULL || which == TN_TRAV_IMAGE;
}

// Flags bit 1 sets the mask on this node and bit 2 recurses into children, which always get bit 1.
// Mode 1 replaces, mode 2 ORs and mode 3 ANDs the mask: a cullMask of -1 with mode 3 and mask 0x4
// becomes 0x4. An invalid which or mode skips the setting but still recurses.
void travMask(s_tnNode *n, int which, int mask, int flags, int mode, int depth)
{
    if (depth > kMaxDepth)
        return;
    if ((flags & 1) && validWhich(which) && mode >= 1 && mode <= 3) {
        int32_t &m = which == TN_TRAV_CULL ? n->cullMask : n->imageMask;
        m = mode == 1 ? mask : (mode == 2 ? (m | mask) : (m & mask));
        _tnAppendUpd(n, TN_UPD_TRAVMASK);
    }
    // Emitter nodes are leaves whose children are emitters, so the recursion stops there.
    if ((flags & 2) && n->nodeType != TN_NODE_LEAF)
        for (int i = 0; i < _tnGetNum(n->children); i++)
            travMask(nd(n->children->items[i]), which, mask, flags | 1, mode, depth + 1);
}

// Attaches `child` at `index` (-1 appends).
int attach(s_tnNode *g, int index, s_tnNode *child)
{
    // The insertion comes first, so a failed insert leaves the parents list and all counts
    // untouched.
    if (index < 0)
        index = _tnGetNum(g->children);
    if (_tnInsert(g->children, index, child) < 0)
        return -1;
    _tnAdd(child->parents, g);
    _tnAppendUpd(child, TN_UPD_PARENTS);
    _tnAppendUpd(g, TN_UPD_CHILDREN);
    // The child's whole count is added to g and, through chgCount, to every ancestor of g.
    chgCount(g, child->emitOnCnt, 0);
    return 0;
}

bool childOk(s_tnNode *g, s_tnNode *child)
{
    // Rejects null, non-group parents, self-attachment and roots as children. Deeper cycles are
    // not checked here; the walks bound them with kMaxDepth.
    return g && child && groupLike(g) && child != g && child->nodeType != TN_NODE_ROOT;
}

template <int K>
void *newPublic(const char *msg)
{
    if (msg)
        tnNotify(TN_DEBUG, 0, "%s", msg);
    // The guard is held for the whole creation, like every mutator below.
    tnImgGuard g;
    void *n = newNode(K, _tnAppBuffer());
    if (n && K == K_DCS)
        tnNotify(TN_DEBUG, 0, "TN: New DCS node (0x%lx).", tnAddr(n));
    if (n && K == K_SNODE)
        tnNotify(TN_DEBUG, 0, "TN: New scene node <0x%lx>.", tnAddr(n));
    return n;
}
} // namespace

// ------------------------------------------------------------- interface

int _tnIsNode(const void *object)
{
    return object && isNodeCode(static_cast<const s_tnCommon *>(object)->type);
}

// Zeroed, so result, masks and pointers start at 0.
s_tnTrav *_tnNewTrav(void)
{
    return static_cast<s_tnTrav *>(_tnCalloc(sizeof(s_tnTrav)));
}

void _tnFreeTrav(s_tnTrav *trav)
{
    if (trav)
        _tnFree(trav);
}

s_tnTrav *_tnSysTrav(void)
{
    return sysTrav;
}

void *tnNewGroup(void) { return newPublic<K_GROUP>(nullptr); }
void *tnNewDCS(void) { return newPublic<K_DCS>("TN: New DCS."); }
void *tnNewTrans(void) { return newPublic<K_TRANS>("TN: New translation."); }
void *tnNewSwitch(void) { return newPublic<K_SWITCH>("TN: New switch."); }
void *tnNewEnode(void) { return newPublic<K_ENODE>("TN: New emitter node."); }
void *tnNewSnode(void) { return newPublic<K_SNODE>(nullptr); }

void *tnFindGroup(const char *name) { return _tnFindCommon(lists[K_GROUP], name); }
void *tnGetGroup(int i) { return _tnGet(lists[K_GROUP], i); }
int tnGetNumGroup(void) { return _tnGetNum(lists[K_GROUP]); }
void *tnFindDCS(const char *name) { return _tnFindCommon(lists[K_DCS], name); }
void *tnGetDCS(int i) { return _tnGet(lists[K_DCS], i); }
int tnGetNumDCS(void) { return _tnGetNum(lists[K_DCS]); }
void *tnFindTrans(const char *name) { return _tnFindCommon(lists[K_TRANS], name); }
void *tnGetTrans(int i) { return _tnGet(lists[K_TRANS], i); }
int tnGetNumTrans(void) { return _tnGetNum(lists[K_TRANS]); }
void *tnFindSwitch(const char *name) { return _tnFindCommon(lists[K_SWITCH], name); }
void *tnGetSwitch(int i) { return _tnGet(lists[K_SWITCH], i); }
int tnGetNumSwitch(void) { return _tnGetNum(lists[K_SWITCH]); }
void *tnFindEnode(const char *name) { return _tnFindCommon(lists[K_ENODE], name); }
void *tnGetEnode(int i) { return _tnGet(lists[K_ENODE], i); }
int tnGetNumEnode(void) { return _tnGetNum(lists[K_ENODE]); }
void *tnFindSnode(const char *name) { return _tnFindCommon(lists[K_SNODE], name); }
void *tnGetSnode(int i) { return _tnGet(lists[K_SNODE], i); }
int tnGetNumSnode(void) { return _tnGetNum(lists[K_SNODE]); }

// Returns 0 whenever node is a node, even if which or mode is invalid and nothing changed.
int tnNodeTravMask(void *node, int which, int mask, int flags, int mode)
{
    s_tnNode *n = asNode(node);
    if (!n)
        return -1;
    tnImgGuard g;
    travMask(n, which, mask, flags, mode, 0);
    return 0;
}

int tnGetNodeTravMask(void *node, int which)
{
    const s_tnNode *n = asNode(node);
    if (!n)
        return 0;
    return which == TN_TRAV_CULL ? n->cullMask : (which == TN_TRAV_IMAGE ? n->imageMask : 0);
}

// which must be validated first, because the ternaries would otherwise write the image fields.
int tnNodeTravFuncs(void *node, int which, tnTravFuncType pre, tnTravFuncType post)
{
    s_tnNode *n = asNode(node);
    if (!n || !validWhich(which))
        return -1;
    tnImgGuard g;
    (which == TN_TRAV_CULL ? n->preCull : n->preImage) = pre;
    (which == TN_TRAV_CULL ? n->postCull : n->postImage) = post;
    _tnAppendUpd(n, TN_UPD_FUNCS);
    return 0;
}

int tnGetNodeTravFuncs(void *node, int which, tnTravFuncType *pre, tnTravFuncType *post)
{
    const s_tnNode *n = asNode(node);
    if (!n || !validWhich(which))
        return -1;
    if (pre)
        *pre = which == TN_TRAV_CULL ? n->preCull : n->preImage;
    if (post)
        *post = which == TN_TRAV_CULL ? n->postCull : n->postImage;
    return 0;
}

// Stored as an integer and handed back unchanged to the node's callbacks as their data argument.
int tnNodeTravData(void *node, int which, intptr_t data)
{
    s_tnNode *n = asNode(node);
    if (!n || !validWhich(which))
        return -1;
    tnImgGuard g;
    (which == TN_TRAV_CULL ? n->cullData : n->imageData) = data;
    _tnAppendUpd(n, TN_UPD_TRAVDATA);
    return 0;
}

intptr_t tnGetNodeTravData(void *node, int which)
{
    const s_tnNode *n = asNode(node);
    if (!n || !validWhich(which))
        return 0;
    return which == TN_TRAV_CULL ? n->cullData : n->imageData;
}

void *tnGetParent(void *node, int index)
{
    const s_tnNode *n = asNode(node);
    return n ? _tnGet(n->parents, index) : nullptr;
}

int tnGetNumParents(void *node)
{
    const s_tnNode *n = asNode(node);
    return n ? _tnGetNum(n->parents) : 0;
}

int tnGetEmitOnCnt(void *node)
{
    const s_tnNode *n = asNode(node);
    return n ? n->emitOnCnt : 0;
}

int tnAddChild(void *group, void *child)
{
    s_tnNode *g = asNode(group), *c = asNode(child);
    if (!childOk(g, c))
        return -1;
    tnImgGuard lock;
    return attach(g, -1, c);
}

// index may equal the current count, which appends.
int tnInsertChild(void *group, int index, void *child)
{
    s_tnNode *g = asNode(group), *c = asNode(child);
    if (!childOk(g, c) || index < 0 || index > _tnGetNum(g->children))
        return -1;
    tnImgGuard lock;
    return attach(g, index, c);
}

// The same checks as childOk, applied to both nodes; the old child must already be in the list for
// _tnReplace to succeed.
int tnReplaceChild(void *group, void *oldChild, void *newChild)
{
    s_tnNode *g = asNode(group), *o = asNode(oldChild), *n = asNode(newChild);
    if (!g || !o || !n || !groupLike(g) || o == g || n == g || n->nodeType == TN_NODE_ROOT)
        return -1;
    tnImgGuard lock;
    if (_tnReplace(g->children, o, n) < 0)
        return -1;
    _tnAdd(n->parents, g);
    _tnRemove(o->parents, g);
    _tnAppendUpd(n, TN_UPD_PARENTS);
    _tnAppendUpd(o, TN_UPD_PARENTS);
    _tnAppendUpd(g, TN_UPD_CHILDREN);
    // Only the difference travels upward: replacing a child with count 3 by one with count 1 gives
    // -2 at g and each ancestor.
    chgCount(g, n->emitOnCnt - o->emitOnCnt, 0);
    return 0;
}

// child need not be a node. Absence from the group returns 0 and leaves both lists as they were,
// which deleteNode's parent loop relies on.
int tnRemoveChild(void *group, void *child)
{
    s_tnNode *g = asNode(group);
    if (!g || !child || child == group)
        return -1;
    tnNotify(TN_DEBUG, 0, "TN:  Removing child <0x%lx> from group <0x%lx>.", tnAddr(child), tnAddr(group));
    tnImgGuard lock;
    if (_tnRemove(g->children, child) < 0)
        return 0;
    // Only a node child carries a parents list and a count to undo.
    if (s_tnNode *c = asNode(child)) {
        tnNotify(TN_DEBUG, 0, "TN:  Removing child <0x%lx> from parent <0x%lx>.", tnAddr(child), tnAddr(group));
        _tnRemove(c->parents, g);
        _tnAppendUpd(c, TN_UPD_PARENTS);
        _tnAppendUpd(g, TN_UPD_CHILDREN);
        chgCount(g, -c->emitOnCnt, 0);
    }
    return 0;
}

void *tnGetChild(void *group, int index)
{
    const s_tnNode *g = asNode(group);
    return (g && groupLike(g)) ? _tnGet(g->children, index) : nullptr;
}

int tnGetNumChildren(void *group)
{
    const s_tnNode *g = asNode(group);
    return (g && groupLike(g)) ? _tnGetNum(g->children) : 0;
}

// Entry point for emitter on/off changes: the delta climbs from this node through all its
// ancestors.
void _tnChgEmitOnCnt(void *node, int delta)
{
    if (s_tnNode *n = asNode(node)) {
        tnImgGuard lock;
        chgCount(n, delta, 0);
    }
}

// The setters only mark dirty bits when a value actually changes; the matrix and its update are
// produced later by rebuildDCS, in the clean pass or in tnGetDCSMat.
void tnDCSTrans(void *dcs, float x, float y, float z)
{
    s_tnDCS *d = dcsOf(dcs);
    if (!d)
        return;
    tnImgGuard lock;
    if (d->xyz[0] != x || d->xyz[1] != y || d->xyz[2] != z) {
        d->xyz[0] = x;
        d->xyz[1] = y;
        d->xyz[2] = z;
        d->dirty |= 1;
    }
}

void tnDCSRot(void *dcs, float h, float p, float r)
{
    s_tnDCS *d = dcsOf(dcs);
    if (!d)
        return;
    tnImgGuard lock;
    if (d->hpr[0] != h || d->hpr[1] != p || d->hpr[2] != r) {
        d->hpr[0] = h;
        d->hpr[1] = p;
        d->hpr[2] = r;
        d->dirty |= 2;
    }
}

void tnDCSScale(void *dcs, float s)
{
    s_tnDCS *d = dcsOf(dcs);
    if (!d)
        return;
    tnImgGuard lock;
    if (d->scale != s) {
        d->scale = s;
        d->dirty |= 4;
    }
}

// Assigning 8 discards any pending 1, 2 or 4 bits, so the given matrix wins over unapplied vector
// changes. xyz, hpr and scale keep their old values until a setter changes one of them again.
void tnDCSMat(void *dcs, const float m[4][4])
{
    s_tnDCS *d = dcsOf(dcs);
    if (!d || !m)
        return;
    tnNotify(TN_DEBUG, 0, "TN: Updating dcs node matrix.");
    tnImgGuard lock;
    if (memcmp(d->mat, m, sizeof(tnMat)) != 0) {
        _tnCopyMat(d->mat, m);
        d->dirty = 8;
        _tnAppendUpd(d, TN_UPD_DCSMAT);
    }
}

// Rebuilds first if a vector change is pending, so the caller sees the current matrix.
void tnGetDCSMat(void *dcs, float m[4][4])
{
    s_tnDCS *d = dcsOf(dcs);
    if (!d || !m)
        return;
    tnImgGuard lock;
    if (d->dirty & 7)
        rebuildDCS(d);
    _tnCopyMat(m, d->mat);
}

// Unchanged values return before the guard is taken and queue no update.
void tnTransXYZ(void *trans, float x, float y, float z)
{
    s_tnTrans *t = transOf(trans);
    if (!t || (t->xyz[0] == x && t->xyz[1] == y && t->xyz[2] == z))
        return;
    tnImgGuard lock;
    t->xyz[0] = x;
    t->xyz[1] = y;
    t->xyz[2] = z;
    _tnAppendUpd(t, TN_UPD_TRANS);
}

void tnGetTransXYZ(void *trans, float *x, float *y, float *z)
{
    const s_tnTrans *t = transOf(trans);
    if (!t)
        return;
    if (x)
        *x = t->xyz[0];
    if (y)
        *y = t->xyz[1];
    if (z)
        *z = t->xyz[2];
}

// Valid values run from -2 (off) and -1 (all) to count-1. With 3 children, 0..2 are accepted and 3
// is rejected. The equality test comes first, so re-setting the current value succeeds even if the
// value is now out of range.
int tnSwitchVal(void *sw, int value)
{
    s_tnSwitch *s = switchOf(sw);
    if (!s)
        return -1;
    if (value == s->value)
        return 0;
    if (value >= _tnGetNum(s->node.children) || value < -2)
        return -1;
    tnImgGuard lock;
    s->value = value;
    _tnAppendUpd(s, TN_UPD_SWITCH);
    return 0;
}

int tnGetSwitchVal(void *sw)
{
    const s_tnSwitch *s = switchOf(sw);
    return s ? s->value : -1;
}

// An emitter node's children list holds emitters; changing it queues TN_UPD_EMITS but leaves the
// counts alone.
void tnAddEnodeEmit(void *enode, void *emit)
{
    s_tnNode *e = enodeOf(enode);
    if (!e || !emit)
        return;
    tnImgGuard lock;
    if (_tnAdd(e->children, emit) >= 0)
        _tnAppendUpd(e, TN_UPD_EMITS);
}

void tnInsertEnodeEmit(void *enode, int index, void *emit)
{
    s_tnNode *e = enodeOf(enode);
    if (!e || !emit || index < 0 || index > _tnGetNum(e->children))
        return;
    tnImgGuard lock;
    if (_tnInsert(e->children, index, emit) >= 0)
        _tnAppendUpd(e, TN_UPD_EMITS);
}

void tnReplaceEnodeEmit(void *enode, void *oldEmit, void *newEmit)
{
    s_tnNode *e = enodeOf(enode);
    if (!e || !newEmit)
        return;
    tnImgGuard lock;
    if (_tnReplace(e->children, oldEmit, newEmit) >= 0)
        _tnAppendUpd(e, TN_UPD_EMITS);
}

void tnRemoveEnodeEmit(void *enode, void *emit)
{
    s_tnNode *e = enodeOf(enode);
    if (!e)
        return;
    tnImgGuard lock;
    if (_tnRemove(e->children, emit) >= 0)
        _tnAppendUpd(e, TN_UPD_EMITS);
}

void *tnGetEnodeEmit(void *enode, int index)
{
    const s_tnNode *e = enodeOf(enode);
    return e ? _tnGet(e->children, index) : nullptr;
}

int tnGetEnodeNumEmit(void *enode)
{
    const s_tnNode *e = enodeOf(enode);
    return e ? _tnGetNum(e->children) : 0;
}

// Works only inside _tnDoImage, while curTrav is set. Higher bits imply lower ones: 4 becomes 7, 2
// becomes 3, and 1 stays 1. Setting resultSet stops enter from applying its default.
void *tnCullResult(int bits)
{
    if (!curTrav)
        return nullptr;
    if (bits & 4)
        bits |= 3;
    if (bits & 2)
        bits |= 1;
    curTrav->result = bits;
    curTrav->resultSet = 1;
    return curTrav;
}

int tnGetCullResult(void)
{
    return curTrav ? curTrav->result : 0;
}

void *tnGetTravChan(void *trav)
{
    return trav ? static_cast<s_tnTrav *>(trav)->chan : nullptr;
}

void *tnGetTravNode(void *trav)
{
    return trav ? static_cast<s_tnTrav *>(trav)->node : nullptr;
}

// The clean pass starts from the identity matrix at the root.
void _tnDoClean(void *root)
{
    s_tnNode *n = asNode(root);
    if (!n || !n->clean)
        return;
    tnMat m;
    _tnIdentMat(m);
    n->clean(n, m);
}

void _tnDoImage(s_tnTrav *trav, void *chan)
{
    const auto *c = static_cast<s_tnChan *>(chan);
    if (!trav || !c || !c->root || !c->root->image)
        return;
    // curTrav is published only for the duration of the walk so that callbacks can reach it
    // through tnCullResult. The channel supplies the root and both masks, and the walk starts in
    // mode 1.
    curTrav = trav;
    trav->node = nullptr;
    trav->chan = chan;
    trav->cullMask = c->cullMask;
    trav->imageMask = c->imageMask;
    trav->resultSet = 0;
    trav->result = 0;
    c->root->image(trav, c->root, 1);
    curTrav = nullptr;
}

// Registers all six kinds with the class system.
void _tnRegisterNodes(void)
{
    registerKind<K_GROUP>();
    registerKind<K_DCS>();
    registerKind<K_TRANS>();
    registerKind<K_SWITCH>();
    registerKind<K_ENODE>();
    registerKind<K_SNODE>();
}
