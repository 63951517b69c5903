// Scene-graph tree helpers: deferred deletion, deep copies with the
// source's array sharing, cleaning, level-of-detail ranges, bounding
// spheres, owner lists and the node type codes.
#include "kspfmisc.h"

#include "common.h"
#include "kshooks.h"
#include "kskernel.h"
#include "kslist.h"
#include "ksmemblock.h"

#include "arenas.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prlist.h"
#include "prmath.h"
#include "prmem.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The eight array kinds: coordinates, normals, colours, texture
// coordinates, then their index arrays.
constexpr int kKinds = 8;
// Copies, cleans and frees scene-graph trees for the toolkit's objects. Deletion is deferred:
// _ksDelPfGeom queues a record, and a pass registered to run after each frame counts it down
// before deleting the node, then keeps the record for reuse. Copies branch on node type through
// copyNode, copyGroupClass and copyGeodeClass. Geoset arrays go through sharedCopy, whose parallel
// source and copy lists keep arrays shared in the source shared in the copy until _ksCopyPfTree
// resets them. Cleaning collapses single-child groups and identity SCS nodes, leaving markers in
// the owner list a node carries as user data. All the file-level lists are created lazily by
// makeLists.
pfList *sourceArrays[kKinds];
pfList *copiedArrays[kKinds];
// pending holds the queued DeleteRecord pointers. freeRecords holds spent ones for reuse, so
// records are never freed once allocated.
pfList *pending;
pfList *freeRecords;

// countdown starts at 5, and the node goes on the pass that sees it below 0. kind 1 or 2 makes the
// pass take empty owner lists off the tree first.
struct DeleteRecord {
    int32_t countdown;
    int32_t kind;
    void *node;
};

// Set by _ksPartNodeHook; while it is null, collapsing an SCS informs no part objects.
ksPartNodeHook partNodeHook;

void *addr(const void *p)
{
    return const_cast<void *>(p);
}
unsigned long hex(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

bool isA(const void *node, pfType *type)
{
    return node && pfIsOfType(node, type);
}
bool isExactly(const void *node, pfType *type)
{
    return node && pfIsExactType(node, type);
}
bool isGroup(const void *node)
{
    return isA(node, pfGetGroupClassType());
}
bool isGeode(const void *node)
{
    return isA(node, pfGetGeodeClassType());
}
const char *nameOf(const void *node)
{
    const char *n = pfGetNodeName(addr(node));
    // Empty names count as none, so the cleaners treat "" like a missing name.
    return n && *n ? n : nullptr;
}

// Gathers the owner lists left empty in a tree that is about to go (one
// list may sit on two nodes, so each is listed once) and takes them off
// their nodes.
void takeEmptyOwnerLists(pfNode *node, std::vector<ksList *> &found)
{
    if (!node)
        return;
    if (ksList *l = _ksOwnerList(node)) {
        if (l->getNum() == 0) {
            pfUserData(node, nullptr);
            bool listed = false;
            for (ksList *f : found)
                listed = listed || f == l;
            if (!listed)
                found.push_back(l);
        }
    }
    if (isGroup(node))
        for (int i = 0; i < pfGetNumChildren(node); i++)
            takeEmptyOwnerLists(pfGetChild(node, i), found);
}

// The attributes in the order the copies walk them, and the letters their
// copy warnings name.
const int kAttrs[4] = {PFGS_COORD3, PFGS_NORMAL3, PFGS_COLOR4, PFGS_TEXCOORD2};
// Indexed by kind: 0-3 for the attribute arrays in kAttrs order, 4-7 for their index arrays.
const char *const kLetters[kKinds] = {"v", "n", "c", "t", "vi", "ni", "ci", "ti"};

bool stripType(int prim)
{
    // Only strip primitives carry a per-strip length array that must go with the set.
    return prim == PFGS_LINESTRIPS || prim == PFGS_TRISTRIPS || prim == PFGS_FLAT_LINESTRIPS ||
           prim == PFGS_FLAT_TRISTRIPS;
}

// The copy of a source array through the bookkeeping of its kind.
void *sharedCopy(int kind, void *src)
{
    if (!src)
        return nullptr;
    // The lists exist once makeLists has run. A source array seen before returns the copy already
    // made for it, so two sets sharing coordinates still share one copy.
    if (sourceArrays[kind]) {
        int i = pfSearch(sourceArrays[kind], src);
        if (i >= 0)
            return pfGet(copiedArrays[kind], i);
    }
    // _ksCopyMem puts the copy in the same allocator and arena as the source.
    void *copy = _ksCopyMem(src);
    if (!copy) {
        ksNotify(KS_NFY_WARN, 0, "ksCopy (ksObject): bad memory copy (%s)\n", kLetters[kind]);
        return nullptr;
    }
    if (sourceArrays[kind]) {
        pfAdd(sourceArrays[kind], src);
        pfAdd(copiedArrays[kind], copy);
    }
    return copy;
}

// A duplicate of the set with its arrays given by `copyOf`; null (the new
// set deleted) when it gets no coordinates.
template <class CopyOf>
pfGeoSet *duplicate(pfGeoSet *src, CopyOf copyOf, bool warn)
{
    if (!src)
        return nullptr;
    pfGeoSet *g = pfNewGSet(pfGetSharedArena());
    if (!g)
        return nullptr;
    // pfCopy fills the new set from src; strip lengths and the arrays are then swapped for copies.
    pfCopy(g, src);
    int *lengths = pfGetGSetPrimLengths(src);
    // If copying the lengths fails, the set keeps what pfCopy gave it; only _ksDupGSet warns about
    // it.
    if (lengths && stripType(pfGetGSetPrimType(src))) {
        if (int *l = static_cast<int *>(_ksCopyMem(lengths)))
            pfGSetPrimLengths(g, l);
        else if (warn)
            ksNotify(KS_NFY_WARN, 0, "ksCopy (ksObject): bad memory copy (l)\n");
    }
    void *lists[4];
    unsigned short *index[4];
    for (int a = 0; a < 4; a++) {
        void *list = nullptr;
        unsigned short *ind = nullptr;
        pfGetGSetAttrLists(src, kAttrs[a], &list, &ind);
        lists[a] = copyOf(a, list);
        // Index arrays use kinds 4-7, so an index array is matched against other index arrays,
        // never against data arrays.
        index[a] = static_cast<unsigned short *>(copyOf(a + 4, ind));
    }
    // Coordinates are required. When src has none or copying them fails, the new set is deleted
    // and the caller skips it.
    if (!lists[0]) {
        pfDelete(g);
        return nullptr;
    }
    for (int a = 0; a < 4; a++)
        pfGSetAttr(g, kAttrs[a], pfGetGSetAttrBind(src, kAttrs[a]), lists[a], index[a]);
    return g;
}

pfNode *copyGroupClass(pfNode *node, bool withObject)
{
    // Exact types decide the copy, so a subclass not listed here is refused with a warning.
    // Children are copied afterwards, and those that fail to copy are dropped.
    const char *unknown = withObject ? "ksCopy: Unknow Ruzerudor node type." : "ksCopy: Unknown Ruzerudor node type";
    pfNode *n = nullptr;
    int numChildren = pfGetNumChildren(node);
    if (isExactly(node, pfGetGroupClassType())) {
        n = reinterpret_cast<pfNode *>(pfNewGroup());
    } else if (isExactly(node, pfGetSwitchClassType())) {
        pfSwitch *s = pfNewSwitch();
        pfSwitchVal(s, pfGetSwitchVal(node));
        n = reinterpret_cast<pfNode *>(s);
    } else if (isExactly(node, pfGetLODClassType())) {
        pfLOD *l = pfNewLOD();
        // An LOD has one more range than children, so ranges 0 through numChildren are copied
        // where the source has them; three children copy up to four ranges.
        for (int i = 0; i <= numChildren && i < pfGetLODNumRanges(node); i++)
            pfLODRange(l, i, pfGetLODRange(node, i));
        // Copies measure their detail levels from the source's centre.
        pfVec3 c;
        pfGetLODCenter(node, c);
        pfLODCenter(l, c);
        n = reinterpret_cast<pfNode *>(l);
    } else if (isExactly(node, pfGetSeqClassType())) {
        pfSequence *s = pfNewSeq();
        for (int i = 0; i < numChildren; i++)
            pfSeqTime(s, i, pfGetSeqTime(node, i));
        int mode, begin, end, reps;
        float speed;
        pfGetSeqInterval(node, &mode, &begin, &end);
        pfSeqInterval(s, mode, begin, end);
        pfGetSeqDuration(node, &speed, &reps);
        pfSeqDuration(s, speed, reps);
        pfSeqMode(s, pfGetSeqMode(node));
        n = reinterpret_cast<pfNode *>(s);
    } else if (isExactly(node, pfGetSceneClassType())) {
        n = reinterpret_cast<pfNode *>(pfNewScene());
    } else if (isExactly(node, pfGetLayerClassType())) {
        pfLayer *l = pfNewLayer();
        pfLayerMode(l, pfGetLayerMode(node));
        pfNode *base = pfGetLayerBase(node);
        pfNode *decal = pfGetLayerDecal(node);
        // A layer's base and decal are its only copied children, and the layer returns before the
        // general child loop.
        if (pfNode *b = withObject ? _ksCopyPf(base, nullptr) : _ksCopyPf(base))
            pfLayerBase(l, b);
        if (pfNode *d = withObject ? _ksCopyPf(decal, nullptr) : _ksCopyPf(decal))
            pfLayerDecal(l, d);
        pfNodeName(l, pfGetNodeName(node));
        return reinterpret_cast<pfNode *>(l);
    } else if (isExactly(node, pfGetPartClassType())) {
        pfPartition *p = pfNewPart();
        for (int a = 1; a <= 3; a++)
            pfPartAttr(p, a, pfGetPartAttr(node, a));
        pfBuildPart(p, pfGetPartType(node));
        n = reinterpret_cast<pfNode *>(p);
    } else if (isExactly(node, pfGetSCSClassType())) {
        pfMatrix m;
        pfGetSCSMat(node, m);
        n = reinterpret_cast<pfNode *>(pfNewSCS(m));
    } else if (isExactly(node, pfGetDCSClassType())) {
        pfDCS *d = pfNewDCS();
        pfMatrix m;
        pfGetDCSMat(node, m);
        pfDCSMat(d, m);
        n = reinterpret_cast<pfNode *>(d);
    } else {
        ksNotify(KS_NFY_WARN, 0, "%s", unknown);
        return nullptr;
    }
    pfNodeName(n, pfGetNodeName(node));
    for (int i = 0; i < numChildren; i++) {
        pfNode *c = pfGetChild(node, i);
        // withObject picks the _ksCopyPf overload, so the whole subtree is copied the same way as
        // its root.
        if (pfNode *cc = withObject ? _ksCopyPf(c, nullptr) : _ksCopyPf(c))
            pfAddChild(n, cc);
    }
    return n;
}

pfNode *copyGeodeClass(pfNode *node, bool withObject)
{
    pfNode *n;
    bool bboard = false;
    if (isExactly(node, pfGetGeodeClassType())) {
        n = reinterpret_cast<pfNode *>(pfNewGeode());
    } else if (isExactly(node, pfGetBboardClassType())) {
        pfBillboard *b = pfNewBboard();
        pfBboardMode(b, PFBB_ROT, pfGetBboardMode(node, PFBB_ROT));
        pfVec3 axis;
        pfGetBboardAxis(node, axis);
        pfBboardAxis(b, axis);
        n = reinterpret_cast<pfNode *>(b);
        bboard = true;
    } else {
        ksNotify(KS_NFY_WARN, 0, "%s",
                 withObject ? "ksCopy: Unknow Ruzerudor node type." : "ksCopy: Unknow Ruzerudor node type");
        return nullptr;
    }
    pfGeoState *lastSrc = nullptr, *lastCopy = nullptr;
    int added = 0;
    for (int i = 0; i < pfGetNumGSets(node); i++) {
        pfGeoSet *src = pfGetGSet(node, i);
        // Geosets go through _ksDupGSet, so arrays stay shared as in the source for the current
        // tree copy; sets that fail to copy are skipped.
        pfGeoSet *dup = _ksDupGSet(src);
        if (!dup)
            continue;
        pfGeoState *gs = pfGetGSetGState(src);
        if (!gs) {
            pfGSetGState(dup, nullptr);
        } else {
            // Consecutive sets with the same source geostate share one copied geostate. Geostates
            // A, A, B, A give three copies.
            if (gs != lastSrc || !lastCopy) {
                lastCopy = pfNewGState(pfGetSharedArena());
                pfCopy(lastCopy, gs);
                lastSrc = gs;
            }
            pfGSetGState(dup, lastCopy);
        }
        if (bboard) {
            pfVec3 p;
            pfGetBboardPos(node, i, p);
            // Billboard positions are indexed by added, so skipped sets leave no gaps.
            pfBboardPos(n, added, p);
        }
        pfAddGSet(n, dup);
        added++;
    }
    pfNodeName(n, pfGetNodeName(node));
    return n;
}

pfNode *copyNode(pfNode *node, bool withObject)
{
    if (!node)
        return nullptr;
    // Light sources are checked with isA, so their subclasses are copied too, as plain light
    // sources.
    if (isA(node, pfGetLSourceClassType())) {
        pfLightSource *l = pfNewLSource();
        float r, g, b;
        if (withObject) {
            pfGetLSourceColor(node, PFLT_AMBIENT, &r, &g, &b);
            pfLSourceColor(l, PFLT_AMBIENT, r, g, b);
        }
        pfGetLSourceColor(node, PFLT_DIFFUSE, &r, &g, &b);
        pfLSourceColor(l, PFLT_DIFFUSE, r, g, b);
        if (!withObject) {
            pfGetLSourceColor(node, PFLT_AMBIENT, &r, &g, &b);
            pfLSourceColor(l, PFLT_AMBIENT, r, g, b);
        }
        pfGetLSourceColor(node, PFLT_SPECULAR, &r, &g, &b);
        pfLSourceColor(l, PFLT_SPECULAR, r, g, b);
        float x, y, z, w;
        pfGetSpotLSourceDir(node, &x, &y, &z);
        pfSpotLSourceDir(l, x, y, z);
        pfGetSpotLSourceCone(node, &x, &y);
        pfSpotLSourceCone(l, x, y);
        pfGetLSourcePos(node, &x, &y, &z, &w);
        pfLSourcePos(l, x, y, z, w);
        if (pfIsLSourceOn(node))
            pfLSourceOn(l);
        else
            pfLSourceOff(l);
        pfNodeName(l, pfGetNodeName(node));
        return reinterpret_cast<pfNode *>(l);
    }
    pfNode *n = nullptr;
    if (isGroup(node))
        n = copyGroupClass(node, withObject);
    else if (isGeode(node))
        n = copyGeodeClass(node, withObject);
    else if (isExactly(node, pfGetLPointClassType()))
        n = _ksCopyLPoint(node);
    else
        return nullptr;
    if (n) {
        // The bound mode goes with the copy.
        _pfSphere s;
        // Only a static bound set on the source is copied; bounds in other modes are not carried
        // over.
        if (pfGetNodeBSphere(node, &s) == PFBOUND_STATIC)
            pfNodeBSphere(n, &s, PFBOUND_STATIC);
    }
    return n;
}

void makeLists()
{
    void *arena = pfGetSharedArena();
    for (int k = 0; k < kKinds; k++) {
        // Every list lives in the shared arena; the sizes only set the starting capacity.
        sourceArrays[k] = pfNewList(sizeof(void *), 128, arena);
        copiedArrays[k] = pfNewList(sizeof(void *), 32, arena);
    }
    pending = pfNewList(sizeof(void *), 32, arena);
    freeRecords = pfNewList(sizeof(void *), 32, arena);
}

void deletePassFunc(void *, void *)
{
    // Runs after every frame, moving each queued deletion one step on.
    _ksPfMiscDeletePass();
}

ksCommon *noFind(const char *)
{
    return nullptr;
}

int initHook()
{
    return _ksInitPfMisc();
}
int configHook()
{
    return ConfigPfMisc();
}

} // namespace

// ---------------------------------------------------------------- set-up

int _ksInitPfMisc(void)
{
    // pending doubles as the sign that the lists exist; every entry point that needs them checks
    // it.
    if (!pending)
        makeLists();
    return 0;
}

int ConfigPfMisc(void)
{
    // The static flag means repeated configuration registers the pass once; later calls return 0.
    static bool registered = false;
    if (registered)
        return 0;
    registered = true;
    return ksAddFunc(ksGetSys(), KS_POSTFRAME_FUNC, deletePassFunc, nullptr);
}

void _ksRegisterPfMisc(void)
{
    ksLayerClassHooks h = {initHook, configHook, nullptr, noFind};
    h.find = nullptr;
    _ksLayerClass(KS_LAYER_PFMISC, &h);
}

// ---------------------------------------------------------------- deletion

void _ksDelPfGeom(void *object, int kind)
{
    if (!object)
        return;
    if (!pending)
        makeLists();
    DeleteRecord *r;
    // A spent record is reused when one is free. If a new one cannot be allocated, the object is
    // not queued and this code never deletes it.
    if (pfGetNum(freeRecords) > 0) {
        r = static_cast<DeleteRecord *>(pfGet(freeRecords, 0));
        pfRemoveIndex(freeRecords, 0);
    } else {
        r = static_cast<DeleteRecord *>(ksMalloc(sizeof(DeleteRecord), ksGetSharedArena()));
        if (!r)
            return;
    }
    // With countdown 5 the record survives the passes that see 5, 4, 3, 2, 1 and 0; the node is
    // deleted on the seventh pass after queueing.
    r->countdown = 5;
    r->kind = kind;
    r->node = object;
    pfAdd(pending, r);
}

void _ksPfMiscDeletePass(void)
{
    if (!pending)
        return;
    // Walking from the end matters because pfFastRemove fills the removed slot from the list's
    // end, which this loop has already visited.
    for (int i = pfGetNum(pending) - 1; i >= 0; i--) {
        auto *r = static_cast<DeleteRecord *>(pfGet(pending, i));
        int was = r->countdown--;
        if (was >= 0)
            continue;
        // The geosets hold their arrays by reference: deleting the tree
        // lets go of each one once. An object's tree, cloned (kind 2) or
        // copied whole (kind 1), first gives back the owner lists its
        // nodes carried, which nothing else frees.
        if ((r->kind == 1 || r->kind == 2) && pfIsOfType(r->node, pfGetNodeClassType())) {
            std::vector<ksList *> lists;
            takeEmptyOwnerLists(static_cast<pfNode *>(r->node), lists);
            for (ksList *l : lists)
                delete l;
        }
        pfDelete(r->node);
        pfFastRemove(pending, r);
        // The record goes back on freeRecords for the next _ksDelPfGeom.
        pfAdd(freeRecords, r);
    }
}

int _ksPfMiscPending(void)
{
    // Counts the queued deletions; 0 before any list exists.
    return pending ? pfGetNum(pending) : 0;
}

void _ksDelGSetData(pfNode *node)
{
    if (!node)
        return;
    if (isGroup(node)) {
        for (int i = 0; i < pfGetNumChildren(node); i++)
            _ksDelGSetData(pfGetChild(node, i));
    } else if (isGeode(node)) {
        for (int i = 0; i < pfGetNumGSets(node); i++) {
            pfGeoSet *g = pfGetGSet(node, i);
            // Turns off all four attributes of every set below node, dropping each set's
            // references to its arrays without deleting the sets.
            for (int a : kAttrs)
                pfGSetAttr(g, a, PFGS_OFF, nullptr, nullptr);
        }
    }
}

// ---------------------------------------------------------------- arrays

void *_ksGSetArray(size_t bytes)
{
    return pfMalloc(bytes, pfGetSharedArena());
}

size_t _ksGetMallSize(const void *block)
{
    if (!block)
        return 0;
    // Toolkit blocks carry a header whose total includes itself. Any other block must come from
    // the pf allocator; otherwise a warning is given and 0 returned.
    if (ksBlockHeader *h = _ksBlockHeader(block))
        return h->total - sizeof(ksBlockHeader);
    if (pfGetMemory(block))
        return pfGetMallocSize(block);
    ksNotify(KS_NFY_WARN, 0, "ksGetMallSize: 0x%lx is not a block of either allocator", hex(block));
    return 0;
}

void *_ksCopyMem(const void *block)
{
    if (!block)
        return nullptr;
    void *copy = nullptr;
    size_t size = 0;
    // The copy goes to the same allocator and arena as the source, with the same usable size.
    if (ksBlockHeader *h = _ksBlockHeader(block)) {
        size = h->total - sizeof(ksBlockHeader);
        copy = ksMalloc(size, _ksArenaOfIndex(static_cast<int>(h->arena)));
    } else if (pfGetMemory(block)) {
        size = pfGetMallocSize(block);
        copy = pfMalloc(size, pfGetMallocArena(block));
    } else {
        ksNotify(KS_NFY_WARN, 0, "ksCopyMem: 0x%lx is not a block of either allocator", hex(block));
        return nullptr;
    }
    if (copy)
        memcpy(copy, block, size);
    return copy;
}

void *ksCopyMem(const void *block)
{
    return _ksCopyMem(block);
}

// ---------------------------------------------------------------- copies

pfNode *_ksCopyPfTree(pfNode *root)
{
    if (!pending)
        makeLists();
    // Resetting the lists limits array sharing to one tree copy. _ksCopyPf on its own keeps
    // matching against arrays copied since the last reset.
    for (int k = 0; k < kKinds; k++) {
        pfResetList(sourceArrays[k]);
        pfResetList(copiedArrays[k]);
    }
    return _ksCopyPf(root);
}

pfNode *_ksCopyPf(pfNode *node)
{
    if (!pending)
        makeLists();
    // The flag picks the light-source colour order and the warning text; the overload taking
    // ksCommon does not use the object.
    return copyNode(node, false);
}

pfNode *_ksCopyPf(pfNode *node, ksCommon *)
{
    if (!pending)
        makeLists();
    return copyNode(node, true);
}

pfGeoSet *_ksDupGSet(pfGeoSet *gset)
{
    if (!pending)
        makeLists();
    // Shares copies through the kind lists and warns when a copy fails.
    return duplicate(gset, [](int kind, void *src) { return sharedCopy(kind, src); }, true);
}

pfGeoSet *_ksCopyGSet(pfGeoSet *gset)
{
    // Copies each array afresh, with no sharing and no warnings.
    return duplicate(gset, [](int, void *src) { return src ? _ksCopyMem(src) : nullptr; }, false);
}

pfNode *_ksCopyLPoint(pfNode *node)
{
    if (!isExactly(node, pfGetLPointClassType()))
        return nullptr;
    int n = pfGetNumLPoints(node);
    pfLightPoint *l = pfNewLPoint(n);
    if (!l)
        return nullptr;
    pfVec3 zero(0, 0, 0);
    for (int i = 0; i < n; i++)
        pfLPointPos(l, i, zero);
    pfLPointSize(l, pfGetLPointSize(node));
    float onset, opaque, a, e, r, h, v, f;
    int kind;
    pfGetLPointFogScale(node, &onset, &opaque);
    pfLPointFogScale(l, onset, opaque);
    pfGetLPointRot(node, &a, &e, &r);
    pfLPointRot(l, a, e, r);
    pfGetLPointShape(node, &kind, &h, &v, &f);
    pfLPointShape(l, kind, h, v, f);
    pfLPointFogScale(l, onset, opaque);
    for (int i = 0; i < n; i++) {
        pfVec4 c;
        pfVec3 p;
        pfGetLPointColor(node, i, c);
        pfLPointColor(l, i, c);
        pfGetLPointPos(node, i, p);
        pfLPointPos(l, i, p);
    }
    return reinterpret_cast<pfNode *>(l);
}

void _ksFixLPoints(pfNode *node)
{
    if (!isGroup(node))
        return;
    // A snapshot, so the copies appended below are not visited again.
    std::vector<pfNode *> children;
    for (int i = 0; i < pfGetNumChildren(node); i++)
        children.push_back(pfGetChild(node, i));
    for (pfNode *c : children) {
        // A light point under more than one parent is taken off this group and replaced by a copy
        // of its own. Other children are searched recursively.
        if (isExactly(c, pfGetLPointClassType()) && pfGetNumParents(c) > 1) {
            pfRemoveChild(node, c);
            if (pfNode *copy = _ksCopyLPoint(c))
                pfAddChild(node, copy);
        } else {
            _ksFixLPoints(c);
        }
    }
}

// ---------------------------------------------------------------- cleaning

ksMarker *_ksNewMarker(void)
{
    auto *m = static_cast<ksMarker *>(ksCalloc(sizeof(ksMarker), ksGetSharedArena()));
    // Zeroed from the shared arena, then tagged with the marker class id.
    if (m)
        m->classId = KS_DLIST_MARKER_CLASS;
    return m;
}

void _ksMarkerType(ksMarker *marker, int code)
{
    if (marker)
        marker->code = code;
}

pfNode *_ksCleanTree(pfNode *node, int *count)
{
    // Works bottom up and returns what should stand in node's place: null to drop it, the node
    // itself, or a replacement (its only child, or a new group).
    if (!isGroup(node))
        return node;
    // Children are visited from the end, so removals and replacements do not shift the ones still
    // to come.
    for (int i = pfGetNumChildren(node) - 1; i >= 0; i--) {
        pfNode *c = pfGetChild(node, i);
        pfNode *r = _ksCleanTree(c, count);
        if (!r) {
            pfRemoveChild(node, c);
            pfDelete(c);
            (*count)++;
        } else if (r != c) {
            ksNotify(KS_NFY_NOTE, 0, "clean: got new parent");
            const char *cn = nameOf(c), *rn = nameOf(r);
            // When both the child and its replacement are named, the replacement is not used and
            // the child stays.
            if (cn && rn)
                continue;
            if (cn && !rn) {
                pfNodeName(r, cn);
                ksNotify(KS_NFY_NOTE, 0, "clean: naming nodes");
            }
            // The replacement is taken off c before c is replaced in node and deleted.
            int res = pfRemoveChild(c, r);
            if (res != 1)
                ksNotify(KS_NFY_NOTE, 0, "clean: ERROR %d removing child 0x%lx", res, hex(r));
            pfReplaceChild(node, c, r);
            ksNotify(KS_NFY_NOTE, 0, "clean: child has %d parents", pfGetNumParents(c));
            ksNotify(KS_NFY_NOTE, 0, "clean: child has %d children", pfGetNumChildren(c));
            ksNotify(KS_NFY_NOTE, 0, "clean: deleting 0x%lx", hex(c));
            res = pfDelete(c);
            if (res != 1)
                ksNotify(KS_NFY_NOTE, 0, "clean: ERROR %d deleting 0x%lx", res, hex(c));
            (*count)++;
        }
    }
    int n = pfGetNumChildren(node);
    const char *name = nameOf(node);
    // An empty group with no name is dropped; a named empty group is kept.
    if (n == 0 && !name)
        return nullptr;
    if (n != 1)
        return node;
    if (isExactly(node, pfGetGroupClassType()))
        return name ? node : pfGetChild(node, 0);
    if (isExactly(node, pfGetSCSClassType())) {
        pfMatrix m, id;
        pfGetSCSMat(node, m);
        id.makeIdent();
        // memcmp is a quick check; the element test decides, so a -0.0 that differs bitwise from
        // 0.0 still counts as identity.
        if (memcmp(&m, &id, sizeof m) != 0) {
            for (int i = 0; i < 16; i++)
                if (m.mat[i / 4][i % 4] != id.mat[i / 4][i % 4])
                    return node;
        }
        // The SCS's owner list, or a new one, gets a KSPART_SCS marker. The list goes onto the
        // child when the SCS is unnamed, and otherwise onto a new group that takes the child.
        ksList *list = _ksOwnerList(node);
        if (!list)
            list = new ksList(2);
        ksMarker *marker = _ksNewMarker();
        _ksMarkerType(marker, KSPART_SCS);
        pfNode *child = pfGetChild(node, 0);
        if (!name) {
            pfUserData(child, list);
            list->add(marker);
            return child;
        }
        pfGroup *g = pfNewGroup();
        pfAddChild(g, child);
        pfUserData(g, list);
        list->add(marker);
        // Each part object in the list is told of the new group through partNodeHook, when one is
        // set.
        for (int i = 0; i < list->getNum(); i++) {
            auto *o = static_cast<ksCommon *>((*list)[i]);
            if (o && ksGetType(o) == KS_PART_CLASS && partNodeHook)
                partNodeHook(o, reinterpret_cast<pfNode *>(g));
        }
        return reinterpret_cast<pfNode *>(g);
    }
    return node;
}

int _ksCleanGeodes(pfNode *node, int *unused)
{
    if (isGeode(node)) {
        if (pfGetNumGSets(node) > 0)
            return 1;
        bool kept = false;
        for (int i = pfGetNumParents(node) - 1; i >= 0; i--) {
            pfGroup *p = pfGetParent(node, i);
            // Empty geodes under a switch stay, so the child indices its value selects do not
            // shift. The geode is deleted only when no switch keeps it.
            if (isExactly(p, pfGetSwitchClassType()))
                kept = true;
            else
                pfRemoveChild(p, node);
        }
        if (!kept)
            pfDelete(node);
        return 1;
    }
    if (isGroup(node)) {
        for (int i = pfGetNumChildren(node) - 1; i >= 0; i--)
            _ksCleanGeodes(pfGetChild(node, i), unused);
        return 0;
    }
    return -1;
}

int _ksSetLODs(pfNode *node, int option)
{
    static const float kAngles[10] = {45.0f, 40.0f, 35.0f, 30.0f, 22.5f, 18.75f, 12.0f, 8.0f, 4.0f, 2.0f};
    static const float kMult[10] = {5, 10, 15, 20, 25, 30, 35, 40, 45, 50};
    if (!isGroup(node))
        return 0;
    if (isA(node, pfGetLODClassType())) {
        _pfSphere s;
        int mode = pfGetNodeBSphere(node, &s);
        // A negative radius marks an empty bound. The bound is asked for once more, and the LOD is
        // left unchanged if it is still empty.
        if (s.radius < 0.0f) {
            pfNodeBSphere(node, nullptr, mode);
            pfGetNodeBSphere(node, &s);
            if (s.radius < 0.0f)
                return 0;
        }
        pfLODCenter(node, s.center);
        pfLODRange(node, 0, 0.0f);
        if (option < 0 || option > 9) {
            ksNotify(KS_NFY_INFO, 0, "ksSetLOD: Bad option: %d. Using 0", option);
            option = 0;
        }
        const float pi = 3.1415927f;
        // base = radius / tan(angle), and child k's far range is kMult[k] × base. Radius 10 with
        // option 0 (45°) gives base 10; with three children the ranges are 0, 50, 100, then
        // 20000000 for the last, overwriting 150.
        float base = s.radius / tanf(kAngles[option] * pi / 180.0f);
        int n = pfGetNumChildren(node);
        float value = 0.0f;
        for (int k = 0; k < n; k++) {
            // Children past the tenth reuse the last value, 50 × base.
            if (k < 10)
                value = kMult[k] * base;
            pfLODRange(node, k + 1, value);
            if (k + 1 == n)
                pfLODRange(node, n, 20000000.0f);
        }
    }
    for (int i = 0; i < pfGetNumChildren(node); i++)
        _ksSetLODs(pfGetChild(node, i), option);
    return 0;
}

float _ksSphereAroundBox(_pfSphere *sphere, const _pfBox *box)
{
    // min above max marks an empty box; the result is then the empty sphere's radius.
    if (box->min[0] > box->max[0]) {
        pfMakeEmptySphere(sphere);
        return sphere->radius;
    }
    for (int i = 0; i < 3; i++)
        sphere->center[i] = (box->min[i] + box->max[i]) * 0.5f;
    float dx = box->max[0] - sphere->center[0];
    float dy = box->max[1] - sphere->center[1];
    float dz = box->max[2] - sphere->center[2];
    // The centre is the box midpoint and the radius half the diagonal: a box from 0 to 2 on each
    // axis gives centre (1,1,1) and radius √3 ≈ 1.73.
    sphere->radius = pfSqrt(dz * dz + (dx * dx + dy * dy));
    return sphere->radius;
}

int _ksSetBSpheres(pfNode *node, _pfBox *box)
{
    // Child boxes are built first, so every group and geode below gets a static sphere. Other
    // nodes return an empty box and get no sphere.
    pfMakeEmptyBox(box);
    _pfSphere s;
    if (isGroup(node)) {
        for (int i = 0; i < pfGetNumChildren(node); i++) {
            _pfBox b;
            _ksSetBSpheres(pfGetChild(node, i), &b);
            pfBoxExtendByBox(box, &b);
        }
        _ksSphereAroundBox(&s, box);
        pfNodeBSphere(node, &s, PFBOUND_STATIC);
    } else if (isGeode(node)) {
        for (int i = 0; i < pfGetNumGSets(node); i++) {
            _pfBox b;
            pfGetGSetBBox(pfGetGSet(node, i), &b);
            pfBoxExtendByBox(box, &b);
        }
        if (pfGetNumGSets(node) > 0)
            _ksSphereAroundBox(&s, box);
        else
            pfMakeEmptySphere(&s);
        pfNodeBSphere(node, &s, PFBOUND_STATIC);
    }
    return 0;
}

// ---------------------------------------------------------------- owners

ksList *_ksOwnerList(const pfNode *node)
{
    if (!node)
        return nullptr;
    void *ud = pfGetUserData(node);
    // User data counts as an owner list only when it is a toolkit block, large enough for a ksList
    // and typed as a list; anything else reads as no list.
    if (!ud || !_ksBlockHeader(ud))
        return nullptr;
    if (_ksGetMallSize(ud) < sizeof(ksList))
        return nullptr;
    return ksGetType(ud) == KS_LIST_CLASS ? static_cast<ksList *>(static_cast<ksNode *>(ud)) : nullptr;
}

void _ksCleanUserData(pfNode *node)
{
    if (!node)
        return;
    // User data is cleared without being freed, on node and every node below it.
    pfUserData(node, nullptr);
    if (isGroup(node))
        for (int i = 0; i < pfGetNumChildren(node); i++)
            _ksCleanUserData(pfGetChild(node, i));
}

void _ksRemoveUserData(ksCommon *object, pfNode *node)
{
    if (!node)
        return;
    // Removes object from every owner list in the subtree; the lists stay on their nodes even when
    // emptied.
    if (ksList *list = _ksOwnerList(node))
        list->remove(object);
    if (isGroup(node))
        for (int i = 0; i < pfGetNumChildren(node); i++)
            _ksRemoveUserData(object, pfGetChild(node, i));
}

void _ksRemoveFromParents(pfNode *node)
{
    if (!node)
        return;
    // Goes from the last parent down, since each removal lowers the count.
    for (int i = pfGetNumParents(node) - 1; i >= 0; i--)
        pfRemoveChild(pfGetParent(node, i), node);
}

void _ksRemoveAllChildren(pfGroup *group)
{
    if (!group)
        return;
    // Goes from the last child down, since each removal lowers the count.
    for (int i = pfGetNumChildren(group) - 1; i >= 0; i--)
        pfRemoveChild(group, pfGetChild(group, i));
}

void _ksPartNodeHook(ksPartNodeHook fn)
{
    partNodeHook = fn;
}

pfType *_ksKs2PfType(int code)
{
    switch (code) {
    case KSPART_GROUP: return pfGetGroupClassType();
    case KSPART_SCS: return pfGetSCSClassType();
    case KSPART_DCS: return pfGetDCSClassType();
    case KSPART_SWITCH: return pfGetSwitchClassType();
    case KSPART_LOD: return pfGetLODClassType();
    case KSPART_SEQUENCE: return pfGetSeqClassType();
    case KSPART_LIGHTPOINT: return pfGetLPointClassType();
    case KSPART_LIGHTSOURCE: return pfGetLSourceClassType();
    case KSPART_GEODE: return pfGetGeodeClassType();
    case KSPART_BILLBOARD: return pfGetBboardClassType();
    default: return nullptr;
    }
}

int _ksPf2KsType(const pfNode *node)
{
    // The checks are exact, so a subclass not in the table gives -1.
    static const int order[] = {KSPART_DCS,      KSPART_SCS,        KSPART_GROUP,       KSPART_SWITCH,
                                KSPART_LOD,      KSPART_SEQUENCE,   KSPART_LIGHTPOINT,  KSPART_LIGHTSOURCE,
                                KSPART_GEODE,    KSPART_BILLBOARD};
    if (!node)
        return -1;
    for (int code : order)
        if (isExactly(node, _ksKs2PfType(code)))
            return code;
    return -1;
}
