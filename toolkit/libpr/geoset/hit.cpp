/*
 * Implements the hit record that intersection code fills and applications read: type registration,
 * comparison, copying, printing and token queries. The constructor stamps the record with the
 * class type that init sets up. The query writes one field into a caller buffer and returns its
 * size. When the field's flag is clear, it writes zero bytes, -1 or an identity matrix instead.
 * mQuery packs several such answers back to back, and the C-style wrappers reject a null record
 * with -1.
 */
#include "hit.h"

#include "arena.h"
#include "arenas.h"
#include "list.h"
#include "lock.h"
#include "notify.h"
#include "type.h"

#include <cstring>
#include <unistd.h>

pfType *pfHit::classType;
plLock *_pfIsectLock;

// The lock is tried on every call, even once the type exists, so a call made after the semaphore
// arena appears still creates it.
void pfHit::init(void)
{
    // The lock must come from the semaphore arena so that every process
    // forked later finds the same one.
    if (!_pfIsectLock && _pfSemaArena)
        _pfIsectLock = plNewLock(_pfSemaArena);
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfHit");
}

intptr_t _pfIsectCaller(void)
{
    // Asked at every intersection: the cached id, renewed after a fork,
    // spares a system call each time.
    return static_cast<intptr_t>(plThreadId());
}

pfHit::pfHit()
    : segSet(nullptr), segIndex(0), flags(0), seg(), point(0.0f, 0.0f, 0.0f), normal(0.0f, 0.0f, 0.0f), verts(),
      triIndex(0), primIndex(0), gset(nullptr), node(nullptr), nodeName(nullptr), path(nullptr)
{
    type = classType;
    xform.makeIdent();
}

pfHit::~pfHit() = default;

int pfHit::compare(const pfMemory *other) const
{
    // Records the parent ranks equal are ordered by address, so only a record compared with itself
    // yields 0.
    int r = parentCompare(other);
    if (r)
        return r;
    auto a = reinterpret_cast<uintptr_t>(this);
    auto b = reinterpret_cast<uintptr_t>(other);
    return a < b ? -1 : (a > b ? 1 : 0);
}

int pfHit::copy(const pfMemory *src)
{
    int r = parentCopy(src, 0);
    // Any parent result other than 2 is passed on unchanged, with no field copied.
    if (r != 2)
        return r;
    const auto *h = static_cast<const pfHit *>(src);
    segIndex = h->segIndex;
    flags = h->flags;
    seg = h->seg;
    point = h->point;
    normal = h->normal;
    // Without the flag, the destination keeps its own vertices and transform, but the copied flags
    // make query hide them.
    if (h->flags & PFHF_VERTS)
        memcpy(verts, h->verts, sizeof verts);
    triIndex = h->triIndex;
    primIndex = h->primIndex;
    gset = h->gset;
    node = h->node;
    nodeName = h->nodeName;
    if (h->flags & PFHF_XFORM)
        xform = h->xform;
    // The path object belongs to whoever made the record; a record without
    // one has nowhere to put the source's, so the path is left out.
    if (h->path && path)
        path->copy(h->path);
    return 1;
}

int pfHit::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    fprintf(file ? file : stderr, "%spfHit: 0x%lx\n", prefix ? prefix : "",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    return 1;
}

namespace {
template <class T> int put(void *dst, const T &v)
{
    memcpy(dst, &v, sizeof v);
    return static_cast<int>(sizeof v);
}

template <class T> int putIf(void *dst, bool valid, const T &v)
{
    // An invalid field still fills its full size with zeros, so answers after it in an mQuery
    // buffer keep their offsets.
    if (valid)
        return put(dst, v);
    memset(dst, 0, sizeof v);
    return static_cast<int>(sizeof v);
}
} // namespace

int pfHit::query(unsigned which, void *dst) const
{
    switch (which) {
    case PFHQ_FLAGS:
        return put(dst, flags);
    case PFHQ_SEGNUM:
        return put(dst, segIndex);
    case PFHQ_SEG:
        return put(dst, seg);
    case PFHQ_POINT:
        return putIf(dst, flags & PFHF_POINT, point);
    case PFHQ_NORMAL:
        return putIf(dst, flags & PFHF_NORMAL, normal);
    case PFHQ_VERTS:
        return putIf(dst, flags & PFHF_VERTS, verts);
    case PFHQ_TRI:
        // Without PFHF_INDICES, both index queries answer -1, never a stale index.
        return put(dst, (flags & PFHF_INDICES) ? triIndex : -1);
    case PFHQ_PRIM:
        return put(dst, (flags & PFHF_INDICES) ? primIndex : -1);
    case PFHQ_GSET:
        return put(dst, gset);
    case PFHQ_NODE:
        return put(dst, node);
    case PFHQ_NODENAME:
        return put(dst, nodeName);
    case PFHQ_XFORM:
        // A hit with no transform answers the identity matrix.
        if (flags & PFHF_XFORM)
            return put(dst, xform);
        {
            pfMatrix ident;
            ident.makeIdent();
            return put(dst, ident);
        }
    case PFHQ_PATH:
        return put(dst, path);
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfHit::query() - unknown query token %d\n", static_cast<int>(which));
        // Writing nothing, an unknown token in mQuery lets the next answer land at the same
        // offset.
        return 0;
    }
}

int pfHit::mQuery(const unsigned *which, void *dst) const
{
    int total = 0;
    auto *out = static_cast<char *>(dst);
    // The list ends at a zero token or a null list. For example, {PFHQ_FLAGS, PFHQ_POINT, 0}
    // writes the 4-byte flags, then the point at offset 4.
    for (; which && *which; which++)
        total += query(*which, out + total);
    return total;
}

pfHit *pfNewHit(void *arena)
{
    return new (arena) pfHit();
}

pfType *pfGetHitClassType(void)
{
    return pfHit::classType;
}

int pfQueryHit(const pfHit *hit, unsigned which, void *dst)
{
    // A null record answers -1, distinct from the 0 of an unknown token.
    if (!hit) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfQueryHit() NULL pfHit*.");
        return -1;
    }
    return hit->query(which, dst);
}

int pfMQueryHit(const pfHit *hit, const unsigned *which, void *dst)
{
    if (!hit) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMQueryHit() NULL pfHit*.");
        return -1;
    }
    return hit->mQuery(which, dst);
}
