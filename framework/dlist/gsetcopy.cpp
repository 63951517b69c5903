// Geoset records and state copies of the display lists' buffer copies.
#include "ksgsetcopy.h"

#include "kspfmisc.h"

#include "kslist.h"

#include "arenas.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "prfog.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prmem.h"
#include "prtex.h"
#include "prtexenv.h"
#include "statetok.h"

#include <algorithm>
#include <cstring>

namespace {

// The attributes in copy order and the bytes of one element of each.
const int kAttrOrder[4] = {PFGS_COORD3, PFGS_NORMAL3, PFGS_COLOR4, PFGS_TEXCOORD2};
int elemBytes(int attr)
{
    switch (attr) {
    case PFGS_COLOR4:
        return 16;
    case PFGS_TEXCOORD2:
        return 8;
    default:
        return 12;
    }
}

bool hasLengths(const pfGeoSet *g)
{
    switch (pfGetGSetPrimType(g)) {
    case PFGS_LINESTRIPS:
    case PFGS_TRISTRIPS:
    case PFGS_FLAT_LINESTRIPS:
    case PFGS_FLAT_TRISTRIPS:
        return true;
    default:
        return false;
    }
}

int lengthsBytes(const pfGeoSet *g)
{
    return std::max(pfGetGSetNumPrims(g), 0) * 4;
}

// Elements a binding asks for: one overall, one per primitive or vertex.
int boundCount(pfGeoSet *g, int attr)
{
    switch (pfGetGSetAttrBind(g, attr)) {
    case PFGS_OVERALL:
        return 1;
    case PFGS_PER_PRIM:
        return std::max(pfGetGSetNumPrims(g), 0);
    case PFGS_PER_VERTEX: {
        int n = 0;
        pfQueryGSet(g, PFGS_QUERY_NUM_VERTS, &n);
        return std::max(n, 0);
    }
    default:
        return 0;
    }
}

// Byte sizes of an attribute's list and index list. Arrays outside both
// allocators have no recorded size: an index list holds one entry per
// bound element, a list indexed by it as many elements as its largest
// index reaches, an unindexed list one per bound element.
void attrSizes(pfGeoSet *g, int attr, void *list, unsigned short *index, int &listBytes, int &indexBytes)
{
    listBytes = indexBytes = 0;
    if (!list)
        return;
    const int count = boundCount(g, attr);
    if (index) {
        indexBytes = static_cast<int>(_ksGetMallSize(index));
        if (indexBytes == 0)
            indexBytes = count * 2;
    }
    listBytes = static_cast<int>(_ksGetMallSize(list));
    if (listBytes == 0) {
        int elems = count;
        if (index) {
            int top = -1;
            for (int i = 0; i < indexBytes / 2; i++)
                top = std::max(top, static_cast<int>(index[i]));
            elems = top + 1;
        }
        listBytes = elems * elemBytes(attr);
    }
}

// Every array of the set in copy order, absent ones as null: a strip
// type's primitive lengths, then each attribute's list and, beside its
// list, its index list. With `sized`, each comes with its byte size (the
// lengths of a strip type count theirs even when absent).
template <typename F> void eachArray(pfGeoSet *g, bool sized, F fn)
{
    if (hasLengths(g))
        fn(static_cast<void *>(pfGetGSetPrimLengths(g)), sized ? lengthsBytes(g) : 0);
    for (int attr : kAttrOrder) {
        void *list = nullptr;
        unsigned short *index = nullptr;
        pfGetGSetAttrLists(g, attr, &list, &index);
        int lb = 0, ib = 0;
        if (sized)
            attrSizes(g, attr, list, index, lb, ib);
        fn(list, lb);
        fn(list ? static_cast<void *>(index) : nullptr, ib);
    }
}

void *arena()
{
    return pfGetSharedArena();
}

pfTexEnv *tenvOf(pfGeoState *gs)
{
    return static_cast<pfTexEnv *>(pfGetGStateAttr(gs, PFSTATE_TEXENV));
}

void copyTEnv(pfTexEnv *dst, const pfTexEnv *src)
{
    pfTEnvComponent(dst, pfGetTEnvComponent(src));
    pfTEnvMode(dst, pfGetTEnvMode(src));
    float c[4];
    pfGetTEnvBlendColor(src, &c[0], &c[1], &c[2], &c[3]);
    pfTEnvBlendColor(dst, c[0], c[1], c[2], c[3]);
}

// A geostate copy's own object for one attribute: the one it had before
// the copy, or a new one; then it takes the source's settings.
void ownAttr(pfGeoState *dst, int attr, void *mine, void *theirs)
{
    if (!theirs) {
        pfGStateAttr(dst, attr, nullptr);
        return;
    }
    if (!mine) {
        if (attr == PFSTATE_FOG)
            mine = pfNewFog(arena());
        else if (attr == PFSTATE_TEXENV)
            mine = pfNewTEnv(arena());
        else
            mine = pfNewMtl(arena());
    }
    pfGStateAttr(dst, attr, mine);
    if (attr == PFSTATE_TEXENV)
        copyTEnv(static_cast<pfTexEnv *>(mine), static_cast<pfTexEnv *>(theirs));
    else
        pfCopy(mine, theirs);
}

} // namespace

int _ksGetGSetSize(pfGeoSet *gset)
{
    if (!gset)
        return 0;
    int size = 0;
    eachArray(gset, true, [&size](void *, int bytes) { size += bytes; });
    return size;
}

s_ksGeoSet *_ksMakeKSSet(pfGeoSet *src)
{
    if (!src)
        return nullptr;
    void *coords = nullptr;
    unsigned short *cindex = nullptr;
    pfGetGSetAttrLists(src, PFGS_COORD3, &coords, &cindex);
    if (!coords)
        return nullptr;

    auto *rec = static_cast<s_ksGeoSet *>(ksCalloc(sizeof(s_ksGeoSet), ksGetSharedArena()));
    if (!rec)
        return nullptr;
    rec->gset = pfNewGSet(arena());
    pfCopy(rec->gset, src);
    rec->size = _ksGetGSetSize(src);
    // Each array is a toolkit block of its own, held by the copy's geoset as
    // any list it is given: the arrays go when the geoset goes. The geoset's
    // deletion waits until no stage can still draw it, and a draw that
    // lagged behind would otherwise read, and the geoset's own deletion
    // release, arrays already freed and handed out again.
    auto put = [](const void *from, int bytes) -> void * {
        if (!from || bytes <= 0)
            return nullptr;
        void *at = pfMalloc(static_cast<size_t>(bytes), arena());
        if (at)
            memcpy(at, from, static_cast<size_t>(bytes));
        return at;
    };
    if (hasLengths(src))
        pfGSetPrimLengths(rec->gset, static_cast<int *>(put(pfGetGSetPrimLengths(src), lengthsBytes(src))));
    for (int attr : kAttrOrder) {
        void *list = nullptr;
        unsigned short *index = nullptr;
        pfGetGSetAttrLists(src, attr, &list, &index);
        int lb, ib;
        attrSizes(src, attr, list, index, lb, ib);
        void *l = put(list, lb);
        auto *ix = static_cast<unsigned short *>(put(index, ib));
        pfGSetAttr(rec->gset, attr, pfGetGSetAttrBind(src, attr), l, ix);
    }
    return rec;
}

void _ksMakeKSSetAttrLists(s_ksGeoSet *rec)
{
    if (!rec || !rec->gset)
        return;
    pfGeoSet *g = rec->gset;
    rec->size = _ksGetGSetSize(g);
    rec->attrLists = new ksList(9);
    auto entry = [rec](void *addr, int len) {
        auto *e = static_cast<s_ksGSetArray *>(ksCalloc(sizeof(s_ksGSetArray), ksGetSharedArena()));
        e->addr = addr;
        e->len = len;
        rec->attrLists->add(e);
    };
    eachArray(g, true, [&entry](void *array, int bytes) {
        if (array)
            entry(array, bytes);
    });
}

void _ksUpdateGSet(s_ksGeoSet *dst, s_ksGeoSet *src)
{
    if (!dst || !src || !dst->gset || !src->gset)
        return;
    if (src->size != dst->size) {
        ksNotify(KS_NFY_DEBUG, 0, "_ksUpdateGSet: ksGeoSets have different sizes (%d) (%d)", src->size, dst->size);
        return;
    }
    pfGSetNumPrims(dst->gset, pfGetGSetNumPrims(src->gset));
    if (!src->attrLists)
        return;
    // The buffer copy's arrays in copy order, as _ksMakeKSSet made them;
    // the application record lists the same arrays in the same order, an
    // empty one taking no array.
    void *arrays[9];
    int n = 0;
    eachArray(dst->gset, false, [&](void *array, int) {
        if (array)
            arrays[n++] = array;
    });
    int k = 0;
    for (int i = 0; i < src->attrLists->getNum() && k < n; i++) {
        auto *e = static_cast<s_ksGSetArray *>((*src->attrLists)[i]);
        if (e->len <= 0)
            continue;
        void *to = arrays[k++];
        memcpy(to, e->addr, std::min(static_cast<size_t>(e->len), pfGetMallocSize(to)));
    }
}

void _ksFreeKSSet(s_ksGeoSet *rec, int keepGSet)
{
    if (!rec)
        return;
    if (rec->gset && !keepGSet)
        pfDelete(rec->gset);
    if (rec->attrLists) {
        for (int i = 0; i < rec->attrLists->getNum(); i++)
            ksFree((*rec->attrLists)[i]);
        delete rec->attrLists;
    }
    ksFree(rec);
}

void *_ksNewPfStateCopy(void *obj)
{
    if (!obj || !pfGetMemory(obj))
        return nullptr;
    if (pfIsOfType(obj, pfGetMtlClassType())) {
        pfMaterial *m = pfNewMtl(arena());
        pfCopy(m, obj);
        return m;
    }
    if (pfIsOfType(obj, pfGetTEnvClassType())) {
        pfTexEnv *t = pfNewTEnv(arena());
        _ksCopyPfState(t, obj);
        return t;
    }
    if (pfIsOfType(obj, pfGetFogClassType())) {
        pfFog *f = pfNewFog(arena());
        pfCopy(f, obj);
        return f;
    }
    if (pfIsOfType(obj, pfGetGStateClassType())) {
        pfGeoState *g = pfNewGState(arena());
        pfGStateAttr(g, PFSTATE_TEXENV, pfNewTEnv(arena()));
        _ksCopyPfState(g, obj);
        return g;
    }
    return nullptr;
}

int _ksCopyPfState(void *dst, void *src)
{
    if (!dst || !src)
        return 0;
    if (pfGetType(dst) != pfGetType(src))
        return 1;
    if (pfIsOfType(dst, pfGetTEnvClassType())) {
        copyTEnv(static_cast<pfTexEnv *>(dst), static_cast<pfTexEnv *>(src));
        return 1;
    }
    if (!pfIsOfType(dst, pfGetGStateClassType())) {
        pfCopy(dst, src);
        return 1;
    }
    auto *d = static_cast<pfGeoState *>(dst);
    auto *s = static_cast<pfGeoState *>(src);
    // The copy's own objects, held across pfCopy, which points every
    // attribute at the source's.
    void *mine[4] = {pfGetGStateAttr(d, PFSTATE_FRONTMTL), pfGetGStateAttr(d, PFSTATE_BACKMTL),
                     pfGetGStateAttr(d, PFSTATE_FOG), tenvOf(d)};
    for (void *m : mine)
        if (m)
            pfRef(m);
    pfCopy(d, s);
    const int attrs[4] = {PFSTATE_FRONTMTL, PFSTATE_BACKMTL, PFSTATE_FOG, PFSTATE_TEXENV};
    for (int k = 0; k < 4; k++)
        ownAttr(d, attrs[k], mine[k], pfGetGStateAttr(s, attrs[k]));
    pfGStateAttr(d, PFSTATE_TEXTURE, pfGetGStateAttr(s, PFSTATE_TEXTURE));
    // Objects the copy no longer uses (the source lost one) go with the
    // last holder.
    for (void *m : mine)
        if (m)
            prUnrefDelete(m);
    return 1;
}
