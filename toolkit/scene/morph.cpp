/*
 * Keeps a list of blended attributes on a group node and writes each one's weighted sum of source
 * float arrays into its destination. nb_setAttr checks sizes, builds a record and takes one
 * reference on each shared array. nb_setWeights rewrites the weights in place. nb_app blends every
 * attribute in one process, while _pfMPMorph splits the same blend among cooperating processes
 * through _pfMorphShare. Buffer copies hold the same records: pf_copy and the PFMORPH_UPD_ATTRS
 * update both go through pf_holdAttrs, and dropSources releases the sources only when the last
 * holder of the source-pointer array lets it go.
 */
#include "morph.h"

#include "arenas.h"
#include "buffer.h"
#include "cyclebuf.h"
#include "notify.h"
#include "traverser.h"
#include "type.h"

#include <cstring>

pfType *pfMorph::classType;

namespace {
inline int low4(int r)
{
    return r & 0xf;
}

void hold(void *p)
{
    if (p)
        pfMemory::ref(p);
}

void drop(void *p)
{
    if (p)
        pfMemory::unrefDelete(p);
}

// The source arrays and index lists go with the last holder of the
// array that names them.
void dropSources(_pfMorphAttr &a)
{
    // This runs before the pointer arrays themselves are dropped. A reference count of 1 means
    // this record is the last holder, so the entries are released. While other buffer copies still
    // hold an array, the sources it names stay alive.
    if (a.srcs && pfMemory::getRef(a.srcs) <= 1)
        for (int j = 0; j < a.numSrc; j++)
            drop(a.srcs[j]);
    if (a.indices && pfMemory::getRef(a.indices) <= 1)
        for (int j = 0; j < a.numSrc; j++)
            drop(a.indices[j]);
    drop(a.srcs);
    drop(a.indices);
    drop(a.counts);
    drop(a.dst);
    drop(a.weights);
    a = _pfMorphAttr{};
}

void holdShared(const _pfMorphAttr &a)
{
    // Only the arrays gain a reference. The sources they name keep the single reference that
    // nb_setAttr took.
    hold(a.dst);
    hold(a.weights);
    hold(a.srcs);
    hold(a.indices);
    hold(a.counts);
}

float *dstData(const _pfMorphAttr &a)
{
    if (!a.dst)
        return nullptr;
    if (a.cycle)
        return static_cast<float *>(static_cast<pfCycleBuffer *>(a.dst)->getCurData());
    return static_cast<float *>(a.dst);
}

// How many floats a toolkit block holds, or -1 when the pointer is not one
// whose size is known.
long floatsIn(const void *p)
{
    // Memory not from the toolkit gives -1, and nb_setAttr then skips the size check. For example,
    // a 48-byte block holds 12 floats.
    if (!p || !pfMemory::getMemory(p))
        return -1;
    return static_cast<long>(pfMemory::getMallocSize(p) / sizeof(float));
}

// destination = sum of w_j * source_j over the contributing sources, the
// first assigning and the others adding, index lists scattering: member
// myId's share of each source.
void evalAttr(const _pfMorphAttr &a, int numProcs, int myId, pthread_barrier_t *sync)
{
    float *d = dstData(a);
    if (!d || !a.weights || !a.srcs)
        return;
    const int f = a.floatsPerElt;
    bool first = true;
    for (int j = 0; j < a.numSrc; j++) {
        const float w = a.weights[j];
        const float *s = a.srcs[j];
        // Zero-weight and missing sources are skipped without clearing the destination, so the
        // first source that contributes assigns. When every weight is zero, the destination keeps
        // its old values.
        if (w == 0.0f || !s)
            continue;
        const int n = a.counts ? a.counts[j] : a.elements;
        int start = 0, cnt = n;
        _pfMorphShare(n, numProcs, myId, &start, &cnt);
        const unsigned short *x = a.indices ? a.indices[j] : nullptr;
        if (!x) {
            float *dd = d + static_cast<size_t>(start) * f;
            const float *ss = s + static_cast<size_t>(start) * f;
            const size_t m = static_cast<size_t>(cnt) * f;
            if (first && w == 1.0f)
                memcpy(dd, ss, m * sizeof(float));
            else if (first)
                for (size_t k = 0; k < m; k++)
                    dd[k] = w * ss[k];
            else
                for (size_t k = 0; k < m; k++)
                    dd[k] += w * ss[k];
        } else {
            // An index list covering fewer elements than the destination would leave the rest
            // stale. So member 0 zeroes the whole destination first, and with a barrier every
            // member waits before scattering. first depends only on shared weights and sources, so
            // all members reach the same barrier.
            if (first && n != a.elements) {
                if (myId == 0)
                    memset(d, 0, sizeof(float) * static_cast<size_t>(a.elements) * f);
                if (sync && numProcs > 1)
                    pthread_barrier_wait(sync);
            }
            // Source element e lands at destination element x[e]. With f = 3 and x[e] = 5, its
            // floats go to d[15] through d[17].
            for (int e = start; e < start + cnt; e++) {
                float *dd = d + static_cast<size_t>(x[e]) * f;
                const float *ss = s + static_cast<size_t>(e) * f;
                for (int c = 0; c < f; c++)
                    dd[c] = first ? w * ss[c] : dd[c] + w * ss[c];
            }
        }
        // This is set even when this member's slice is empty, so every member makes the same
        // choice between assigning and adding.
        first = false;
    }
}
} // namespace

void _pfMorphShare(int n, int numProcs, int myId, int *start, int *count)
{
    if (numProcs <= 1 || n <= 0) {
        *start = 0;
        *count = n > 0 ? n : 0;
        return;
    }
    // Example: n = 10 among 3 gives q = 3 and r = 1. Member 0 takes elements 0 to 3, member 1
    // takes 4 to 6, and member 2 takes 7 to 9.
    const int q = n / numProcs, r = n - q * numProcs;
    *start = myId == 0 ? 0 : q * myId + r;
    *count = myId == 0 ? q + r : q;
}

void _pfMPMorph(pfMorph *morph, int numProcs, int myId, pthread_barrier_t *sync)
{
    if (!morph || numProcs < 1 || myId < 0 || myId >= numProcs)
        return;
    for (int i = 0; i < morph->getNumAttrs(); i++)
        evalAttr(*morph->pf_getAttr(i), numProcs, myId, sync);
}

void pfMorph::init(void)
{
    // Repeated calls do nothing. pfGroup is set up first so that its class type exists to serve as
    // the parent type.
    if (classType)
        return;
    pfGroup::init();
    classType = new pfType(pfGroup::classType, "pfMorph", 1);
}

pfMorph::pfMorph() : pfMorph(_pfCurrentBuffer) {}

pfMorph::pfMorph(pfBuffer *buf) : pfGroup(buf), attrs(2)
{
    type = classType;
    // Every morph is visited by the application traversal.
    nb_dirty(PFN_DIRTY_APP);
}

pfMorph::pfMorph(const pfMorph *src, pfBuffer *buf) : pfGroup(src, buf), attrs(2)
{
    type = classType;
    pf_copy(src, 0);
}

pfMorph::~pfMorph()
{
    pf_releaseAttrs();
}

pfUpdatable *pfMorph::pf_bufferClone(pfBuffer *buf)
{
    return new pfMorph(this, buf);
}

void pfMorph::pf_releaseAttrs(void)
{
    for (int i = 0; i < attrs.count; i++)
        dropSources(attrs.array[i]);
    attrs.count = 0;
}

void pfMorph::pf_holdAttrs(const pfMorphAttrList &from)
{
    if (&from == &attrs)
        return;
    // References are taken before the old ones are released, so an array named by both lists never
    // reaches zero in between.
    for (int i = 0; i < from.count; i++)
        holdShared(from.array[i]);
    pf_releaseAttrs();
    attrs = from;
}

void pfMorph::pf_copy(const pfMorph *src, int mode)
{
    if (!pf_copyStart(src, mode))
        return;
    pf_holdAttrs(src->attrs);
}

void pfMorph::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    // An attribute change replaces this copy's whole list with the source copy's list; every other
    // code is handled by the group.
    if (code == PFMORPH_UPD_ATTRS)
        pf_holdAttrs(static_cast<const pfMorph *>(src)->attrs);
    else
        pfGroup::pf_applyUpdate(src, code);
}

pfNode *pfMorph::nb_clone(void)
{
    return pf_cloneAs<pfMorph>();
}

// ------------------------------------------------------------- attributes

int pfMorph::nb_setAttr(int index, int f, int n, void *dst, int k, float *srcs[], unsigned short *indices[],
                        int counts[])
{
    if (index < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMorphAttr() Index %d out of bounds.", index);
        return -1;
    }
    // Nothing is stored that the blend would take outside an array.
    auto bad = [](const char *what, int i) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMorphAttr() Bad %s for source %d.", what, i);
        return -1;
    };
    if (f < 1 || n < 0 || k < 0 || (k > 0 && !srcs)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMorphAttr() Bad sizes %d x %d with %d sources.", f, n, k);
        return -1;
    }
    // A cycle buffer's block size is not its float count, so only plain toolkit blocks are
    // measured. For example, f = 3 and n = 4 need 12 floats.
    if (dst && floatsIn(dst) >= 0 && !pfMemory::isExactType(dst, pfCycleBuffer::classType) &&
        floatsIn(dst) < static_cast<long>(f) * n) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMorphAttr() Destination too small for %d x %d floats.", f, n);
        return -1;
    }
    // Each source's count must lie in 0..n. Its array must hold count × f floats when it can be
    // measured. Every index entry must name a destination element below n, so with n = 4 an entry
    // of 4 is refused.
    for (int i = 0; i < k; i++) {
        const int c = counts ? counts[i] : n;
        if (c < 0 || c > n)
            return bad("count", i);
        if (srcs[i] && floatsIn(srcs[i]) >= 0 && floatsIn(srcs[i]) < static_cast<long>(c) * f)
            return bad("source array", i);
        if (indices && indices[i])
            for (int e = 0; e < c; e++)
                if (indices[i][e] >= n)
                    return bad("index list", i);
    }

    _pfMorphAttr a{};
    a.floatsPerElt = f;
    a.elements = n;
    if (!dst)
        dst = new (_pfSharedArena) pfCycleBuffer(sizeof(float) * static_cast<size_t>(f) * n);
    a.dst = dst;
    a.cycle = (dst && pfMemory::isExactType(dst, pfCycleBuffer::classType)) ? 1 : 0;
    a.numSrc = k;
    // calloc zeroes the weights, and one slot is allocated even when there are no sources.
    a.weights = static_cast<float *>(pfMemory::calloc(k > 0 ? k : 1, sizeof(float), _pfSharedArena));
    hold(a.dst);
    hold(a.weights);
    a.srcs = static_cast<float **>(pfMemory::calloc(k > 0 ? k : 1, sizeof(float *), _pfSharedArena));
    hold(a.srcs);
    if (indices) {
        a.indices = static_cast<unsigned short **>(
            pfMemory::calloc(k > 0 ? k : 1, sizeof(unsigned short *), _pfSharedArena));
        hold(a.indices);
    }
    if (counts) {
        a.counts = static_cast<int32_t *>(pfMemory::calloc(k > 0 ? k : 1, sizeof(int32_t), _pfSharedArena));
        hold(a.counts);
    }
    for (int i = 0; i < k; i++) {
        if (a.srcs) {
            a.srcs[i] = srcs[i];
            hold(srcs[i]);
        }
        if (a.indices) {
            a.indices[i] = indices[i];
            hold(indices[i]);
        }
        if (a.counts)
            a.counts[i] = counts[i];
    }
    // The new record's references are already taken, so an old record naming the same destination
    // or sources can be released without freeing them.
    if (index < attrs.count)
        dropSources(attrs.array[index]);
    attrs.set(index, a);
    // A new attribute shows its first source.
    if (k > 0 && a.weights)
        a.weights[0] = 1.0f;
    nb_dirty(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
    pf_addUpdate(PFMORPH_UPD_ATTRS);
    return 1;
}

int pfMorph::nb_getSrc(int index, int src, float **srcArray, unsigned short **indexList, int *count) const
{
    if (index < 0 || index >= attrs.count) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetMorphSrc() Index %d out of bounds.", index);
        return -1;
    }
    const _pfMorphAttr &a = attrs.array[index];
    if (src < 0 || src >= a.numSrc) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetMorphSrc() Source %d out of bounds.", src);
        return -1;
    }
    if (srcArray)
        *srcArray = a.srcs ? a.srcs[src] : nullptr;
    if (indexList)
        *indexList = a.indices ? a.indices[src] : nullptr;
    if (count)
        *count = a.counts ? a.counts[src] : a.elements;
    return a.floatsPerElt;
}

void *pfMorph::nb_getDst(int index) const
{
    if (index < 0 || index >= attrs.count) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetMorphDst() Index %d out of bounds.", index);
        return nullptr;
    }
    return attrs.array[index].dst;
}

int pfMorph::nb_setWeights(int index, float *weights, int)
{
    if (index >= attrs.count) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMorphWeights() Index %d out of bounds.", index);
        return -1;
    }
    if (!weights)
        return -1;
    // Copies numSrc floats from the caller into the weights array that every buffer copy shares,
    // so no update is recorded. A cycle-buffer destination is marked changed first.
    auto set = [weights](_pfMorphAttr &a) {
        if (a.cycle && a.dst)
            static_cast<pfCycleBuffer *>(a.dst)->changed();
        if (a.weights)
            memcpy(a.weights, weights, sizeof(float) * static_cast<size_t>(a.numSrc));
    };
    if (index < 0) {
        // The same caller array feeds each attribute, so it must hold as many floats as the
        // attribute with the most sources.
        for (int i = 0; i < attrs.count; i++)
            set(attrs.array[i]);
        return 1;
    }
    _pfMorphAttr &a = attrs.array[index];
    if (a.numSrc <= 0)
        return 0;
    set(a);
    return 1;
}

int pfMorph::nb_getWeights(int index, float *weights) const
{
    if (index < 0 || index >= attrs.count) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetMorphWeights()  Index %d out of bounds.", index);
        return -1;
    }
    const _pfMorphAttr &a = attrs.array[index];
    if (weights && a.weights)
        memcpy(weights, a.weights, sizeof(float) * static_cast<size_t>(a.numSrc));
    return a.numSrc;
}

// ------------------------------------------------------------- evaluation

int pfMorph::nb_app(pfTraverser *trav)
{
    // Skipped when this traversal's mask misses the node, or when the node is not flagged as
    // needing the application traversal.
    if (!(masks[PFTRAV_APP] & trav->appMask) || !(flags & PFN_NEEDS_APP))
        return 0;
    trav->node = this;
    if (pfNodeTravFuncType pre = pf_pre(PFTRAV_APP)) {
        const int r = low4(pre(trav, pf_data(PFTRAV_APP)));
        // A pre function returning 1 skips both the blend and the post function. Any other nonzero
        // value ends the traversal with that value.
        if (r == 1)
            return 0;
        if (r)
            return r;
    }
    for (int i = 0; i < attrs.count; i++)
        evalAttr(attrs.array[i], 1, 0, nullptr);
    if (pfNodeTravFuncType post = pf_post(PFTRAV_APP)) {
        trav->node = this;
        const int r = low4(post(trav, pf_data(PFTRAV_APP)));
        if (r != 0 && r != 1)
            return r;
    }
    return 0;
}
