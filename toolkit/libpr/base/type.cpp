/*
 * Hands out run-time type records from one fixed-size table, made on the first allocation together
 * with a small bookkeeping record, in the shared arena when there is one, and with a lock when a
 * semaphore arena exists. operator new claims the next slot under that lock and numbers it. The
 * constructor's pr_construct then copies the name, takes a fast bit if asked, and builds the
 * ancestor array in ascending table order, which pr_isAncestor relies on. setMaxTypes works only
 * before the first record, and _pfForgetTypeTable drops the table when the arenas go.
 */
#include "type.h"

#include "arenas.h"
#include "arena.h"
#include "lock.h"
#include "memory.h"
#include "notify.h"

#include <cstdlib>
#include <cstring>

pfType *pfType::firstMemoryType;
pfType *pfType::lastMemoryType;

namespace {
struct TInfo {
    int count;
    unsigned nextFastBit;
    plLock *lock;
    plArena *arena;
};

int maxTypes = 256;
TInfo *tinfo;
pfType *table;
// Kept here as well as in TInfo, which may be unmapped by the time it is
// needed.
bool tableInArena;

void lockTable()
{
    if (tinfo->lock)
        _pfSetLock(tinfo->lock);
}

void unlockTable()
{
    if (tinfo->lock)
        plLockRelease(tinfo->lock);
}
} // namespace

int _pfForgetTypeTable(void)
{
    if (!tinfo)
        return 0;
    if (!tableInArena) {
        tinfo->lock = nullptr;
        return 0;
    }
    tinfo = nullptr;
    tableInArena = false;
    table = nullptr;
    pfType::firstMemoryType = pfType::lastMemoryType = nullptr;
    return 1;
}

void *pfType::operator new(size_t) noexcept
{
    if (!tinfo) {
        void *arena = _pfSharedArena;
        tinfo = static_cast<TInfo *>(pfStruct::calloc(sizeof(TInfo), arena));
        table = static_cast<pfType *>(pfStruct::calloc(sizeof(pfType) * static_cast<size_t>(maxTypes), arena));
        if (!tinfo || !table)
            return nullptr;
        tinfo->arena = _pfSharedArena;
        tableInArena = _pfSharedArena != nullptr;
        tinfo->lock = _pfSemaArena ? plNewLock(_pfSemaArena) : nullptr;
        tinfo->nextFastBit = 1;
        tinfo->count = 0;
        firstMemoryType = table;
        lastMemoryType = table + maxTypes - 1;
    }
    // The table keeps the arena it was made in, so types made after the shared arena changes still
    // go into the old table; hence the warning.
    if (tinfo->arena != _pfSharedArena) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfType::new pfInit() or pfInitSharedArenas() must be called before");
        pfNotify(PFNFY_WARN, PFNFY_NOCLASS, "any pfObjects are created.  Type system is not in shared memory\n");
    }
    lockTable();
    if (tinfo->count >= maxTypes) {
        unlockTable();
        // A full table would mean writing past it: refuse instead.
        pfNotify(PFNFY_FATAL, PFNFY_RESOURCE,
                 "pfType::new More than %d types; raise the limit with pfType::setMaxTypes()", maxTypes);
        return nullptr;
    }
    pfType *t = &table[tinfo->count];
    t->index = tinfo->count++;
    unlockTable();
    return t;
}

pfType::pfType(pfType *p, const char *n)
{
    pr_construct(p, n, 0);
}

pfType::pfType(pfType *p, const char *n, int fast)
{
    pr_construct(p, n, fast);
}

pfType::~pfType()
{
    // Records stay in the table for good, and operator delete does nothing.
    pfNotify(PFNFY_FATAL, PFNFY_USAGE, "pfTypes cannot be deleted");
}

void pfType::setMaxTypes(int n)
{
    if (tinfo) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "Cannot change maximum number of types after a type has been created");
        return;
    }
    if (n > 0)
        maxTypes = n;
}

int pfType::getMaxTypes(void)
{
    return maxTypes;
}

int pfType::getNumTypes(void)
{
    return tinfo ? tinfo->count : 0;
}

void pfType::pr_construct(pfType *p, const char *n, int fast)
{
    void *arena = tinfo ? static_cast<void *>(tinfo->arena) : nullptr;
    fastMask = 0;
    fastBit = 0;
    parent = p;
    name = n ? pfStruct::strdup(n, arena) : nullptr;
    if (fast) {
        lockTable();
        fastBit = tinfo->nextFastBit;
        // Each fast type takes the next power of two: 1, 2, 4 and so on. Once the shift passes the
        // top bit the value is 0, and the type gets no fast bit.
        tinfo->nextFastBit <<= 1;
        unlockTable();
        fastMask |= fastBit;
        if (fastBit == 0)
            pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "Out of bits for fast class handling for type %s", n ? n : "");
    }
    if (!p) {
        depth = 0;
        ancestors = nullptr;
        return;
    }
    depth = p->depth + 1;
    // Merges p into its parent's own ancestor list by index. With p at index 5 and p's ancestors
    // at 1 and 8, the result is 1, 5, 8.
    ancestors = static_cast<pfType **>(pfStruct::malloc(sizeof(pfType *) * static_cast<size_t>(depth), arena));
    int k = 0;
    int i = 0;
    for (; i < p->depth && p->ancestors[i]->index < p->index; i++)
        ancestors[k++] = p->ancestors[i];
    ancestors[k++] = p;
    for (; i < p->depth; i++)
        ancestors[k++] = p->ancestors[i];
    // The mask gathers every ancestor's fast bit, so one AND against a class's fastBit tells
    // whether that class is among them.
    for (int j = 0; j < depth; j++)
        fastMask |= ancestors[j]->fastBit;
}

int pfType::pr_isAncestor(const pfType *type) const
{
    if (type == this)
        return 1;
    // Walks from the highest index down and stops once indices fall below the one sought. With
    // ancestors at 1, 3, 5 and a type at 4, index 3 ends the search with 0.
    for (int i = depth - 1; i >= 0; i--) {
        if (ancestors[i]->index < type->index)
            return 0;
        if (ancestors[i] == type)
            return 1;
    }
    return 0;
}
