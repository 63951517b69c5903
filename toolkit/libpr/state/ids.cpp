// Object ids, GL names and the dirty checks that decide when a state object
// must be compiled again for the current pfState.
#include "prstate.h"

#include "arenas.h"
#include "list.h"
#include "notify.h"
#include "arena.h"
#include "lock.h"
#include "stateglob.h"
#include "stateobj.h"

#include <GL/gl.h>
#include <cstdlib>
#include <cstring>

extern plLock *NotifyLock;

plLock *pfTexLock;
plLock *pfLightLock;
plLock *pfMiscLock;
plLock *pfGSetLock;
plLock *pfGStateLock;

namespace {
// Ids handed out before pfInitState come from here; afterwards the counter
// lives in the arena so that every process draws from the same one.
int32_t earlyCounter = PF_FIRST_ID;
int32_t heapCounter;
int32_t *freshId = &earlyCounter;

// List versions follow the ids into the arena. Ids are given back and
// handed out again; versions never are, so a recycled id cannot find its
// previous holder's compilation clean in a pfState it cannot reach.
int32_t earlyVersion;
int32_t heapVersion;
int32_t *lastVersion = &earlyVersion;

// Ids given back, most recent on top. The record and its array live in
// `stackArena` (null: the heap).
struct FreeIds {
    int32_t capacity;
    int32_t count;
    int32_t *ids;
};
FreeIds *freeIds;
plArena *stackArena;
plLock *idLock;

constexpr int32_t kFirstStack = 256;
constexpr int kDLBlock = 256;
constexpr int kFirstTable = 256;

void *allocIn(plArena *arena, size_t bytes)
{
    return arena ? plArenaAlloc(arena, bytes) : malloc(bytes);
}

void freeIn(plArena *arena, void *p)
{
    if (arena)
        plArenaFree(arena, p);
    else
        free(p);
}

// A stack of kFirstStack ids in `arena`, or in the heap when the arena has
// no room (or there is none).
void makeStack(plArena *arena)
{
    auto *s = static_cast<FreeIds *>(allocIn(arena, sizeof(FreeIds)));
    auto *ids = s ? static_cast<int32_t *>(allocIn(arena, kFirstStack * sizeof(int32_t))) : nullptr;
    if (!ids) {
        if (s)
            freeIn(arena, s);
        if (!arena)
            return;
        makeStack(nullptr);
        return;
    }
    s->capacity = kFirstStack;
    s->count = 0;
    s->ids = ids;
    stackArena = arena;
    freeIds = s;
}

void lockIds(void)
{
    if (idLock)
        _pfSetLock(idLock);
}

void unlockIds(void)
{
    if (idLock)
        _pfUnsetLock(idLock);
}

int32_t counterValue(void)
{
    return __atomic_load_n(freshId, __ATOMIC_ACQUIRE);
}

// Grows a per-pfState table (zero-filled) by doubling until `index` fits.
// 0 when there is no memory for it; the table is then unchanged.
int growTable(pfState *s, int32_t *&table, int &len, int64_t index)
{
    int64_t n = len > 0 ? len : kFirstTable;
    while (n <= index)
        n *= 2;
    if (n > INT32_MAX / static_cast<int64_t>(sizeof(int32_t)))
        return 0;
    auto *t = static_cast<int32_t *>(pfMemory::calloc(static_cast<size_t>(n), sizeof(int32_t), s->getArena()));
    if (!t)
        return 0;
    if (table && len > 0)
        memcpy(t, table, static_cast<size_t>(len) * sizeof(int32_t));
    pfMemory::free(table);
    table = t;
    len = static_cast<int>(n);
    return 1;
}

// Index of `id` in the per-pfState tables, or -1 for an id no object can
// hold (below the first id or not handed out yet).
int64_t tableIndex(int32_t id)
{
    if (id < PF_FIRST_ID || id >= counterValue())
        return -1;
    return static_cast<int64_t>(id) - PF_FIRST_ID;
}

// The locks, the counter and the free-id stack go with the arena when
// pfFreeArenas releases it.
void forgetStateArena(void)
{
    pfTexLock = pfLightLock = pfMiscLock = pfGSetLock = pfGStateLock = idLock = nullptr;
    freshId = &earlyCounter;
    freeIds = nullptr;
    stackArena = nullptr;
}

} // namespace

void pfInitState(void *arena)
{
    auto *a = static_cast<plArena *>(arena);
    int32_t *counter, *version;
    if (a) {
        NotifyLock = plNewLock(a);
        counter = static_cast<int32_t *>(plArenaAlloc(a, 2 * sizeof(int32_t)));
        if (!counter) {
            pfNotify(PFNFY_FATAL, PFNFY_RESOURCE, "pfInitState: usmalloc failed - no memory\n");
            return;
        }
        version = counter + 1;
        idLock = plNewLock(a);
        pfTexLock = plNewLock(a);
        pfLightLock = plNewLock(a);
        pfMiscLock = plNewLock(a);
        pfGSetLock = plNewLock(a);
        pfGStateLock = plNewLock(a);
        pfRefLock = plNewLock(a);
        _pfOnFreeArenas(forgetStateArena);
    } else {
        counter = &heapCounter;
        version = &heapVersion;
        idLock = nullptr;
    }
    // A stack left from an earlier start-up may sit in an arena that is
    // gone: forget it rather than free it.
    freeIds = nullptr;
    makeStack(a);
    __atomic_store_n(counter, PF_FIRST_ID, __ATOMIC_RELEASE);
    freshId = counter;
    // Versions this process handed out already stay below the new ones.
    __atomic_store_n(version, __atomic_load_n(lastVersion, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
    lastVersion = version;
    pfCurGState = nullptr;
}

pfState *pfGetCurState(void)
{
    return pfCurState;
}

int32_t _pfNewId(void)
{
    lockIds();
    if (!freeIds)
        makeStack(nullptr);
    int32_t id;
    if (freeIds && freeIds->count >= 1) {
        id = freeIds->ids[--freeIds->count];
    } else {
        id = *freshId;
        __atomic_store_n(freshId, id + 1, __ATOMIC_RELEASE);
    }
    unlockIds();
    return id;
}

int32_t _pfNewListVersion(void)
{
    return __atomic_add_fetch(lastVersion, 1, __ATOMIC_ACQ_REL);
}

void _pfDelId(int32_t id)
{
    // An id that was never handed out would later go to two objects.
    if (tableIndex(id) < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "_pfDelId: bad pfObject id %d\n", id);
        return;
    }
    lockIds();
    if (!freeIds)
        makeStack(nullptr);
    if (freeIds && freeIds->count >= freeIds->capacity) {
        int64_t cap = static_cast<int64_t>(freeIds->capacity) * 2;
        auto *ids = cap <= INT32_MAX / static_cast<int64_t>(sizeof(int32_t))
                        ? static_cast<int32_t *>(allocIn(stackArena, static_cast<size_t>(cap) * sizeof(int32_t)))
                        : nullptr;
        if (ids) {
            memcpy(ids, freeIds->ids, static_cast<size_t>(freeIds->count) * sizeof(int32_t));
            freeIn(stackArena, freeIds->ids);
            freeIds->ids = ids;
            freeIds->capacity = static_cast<int32_t>(cap);
        }
    }
    int kept = freeIds && freeIds->count < freeIds->capacity;
    if (kept)
        freeIds->ids[freeIds->count++] = id;
    unlockIds();
    if (!kept) {
        // Losing an id costs one number; reusing a slot we could not store
        // would hand the id out twice.
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "_pfDelId: no room to keep id %d\n", id);
        return;
    }

    // The next holder of the id starts uncompiled in this context.
    if (pfState *s = pfCurState) {
        int64_t i = static_cast<int64_t>(id) - PF_FIRST_ID;
        if (i < s->compiledLen)
            s->compiled[i] = 0;
        if (i < s->lightLen)
            s->lightTable[i] = 0;
        if (s->names && s->names->dlNames && s->names->dlNames->get(static_cast<int>(i)))
            s->names->dlNames->set(static_cast<int>(i), nullptr);
    }
}

uint32_t _pfNewDLName(_pfGLNameSpace *ns)
{
    if (!ns)
        return 0;
    if (ns->nextDLName) {
        uint32_t n = ns->nextDLName;
        ns->nextDLName = n + 1;
        if (n != ns->lastDLName)
            return n + 1;
    }
    GLuint first = glGenLists(kDLBlock);
    if (!first) {
        // No block is open now: the next call must reserve one, not go on
        // counting past a block that is used up.
        ns->nextDLName = 0;
        ns->lastDLName = 0;
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "_pfNewDLName: couldn't allocate GL display lists.");
        return 0;
    }
    ns->nextDLName = first;
    ns->lastDLName = first + kDLBlock - 1;
    return first;
}

uint32_t pr_objectDLName(const _pfGLNameSpace *ns, int32_t id)
{
    if (!ns || !ns->dlNames || id < PF_FIRST_ID)
        return 0;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ns->dlNames->get(id - PF_FIRST_ID)));
}

uint32_t pr_makeObjectDLName(_pfGLNameSpace *ns, int32_t id)
{
    uint32_t name = pr_objectDLName(ns, id);
    if (name || !ns || !ns->dlNames || id < PF_FIRST_ID)
        return name;
    name = _pfNewDLName(ns);
    if (name)
        ns->dlNames->set(id - PF_FIRST_ID, reinterpret_cast<void *>(static_cast<uintptr_t>(name)));
    return name;
}

uint32_t _pfNewTexName(_pfGLNameSpace *ns)
{
    if (!ns)
        return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    ns->texName = name;
    return ns->texName;
}

int _pfDirtCheck(int32_t id, int32_t counter)
{
    pfState *s = pfCurState;
    if (!s)
        return 1;
    int64_t i = static_cast<int64_t>(id) - PF_FIRST_ID;
    if (i < 0 || i >= s->compiledLen) {
        // Compiling again is always safe; recording into a table slot we do
        // not have is not.
        if (tableIndex(id) < 0) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "_pfDirtCheck: bad pfObject index %d\n", id);
            return 1;
        }
        if (!growTable(s, s->compiled, s->compiledLen, i))
            return 1;
    }
    if (s->compiled[i] >= counter)
        return 0;
    s->compiled[i] = counter;
    return 1;
}

int _pfIsDirty(int32_t id, int32_t counter)
{
    pfState *s = pfCurState;
    if (!s)
        return 1;
    int64_t i = static_cast<int64_t>(id) - PF_FIRST_ID;
    if (i < 0 || i >= s->compiledLen)
        return 1;
    return s->compiled[i] < counter;
}

int _pfLightDirtCheck(int32_t id)
{
    pfState *s = pfCurState;
    if (!s)
        return 1;
    int64_t i = tableIndex(id);
    // The table grows to fit any id handed out, and never for another one.
    if (i < 0 || (i >= s->lightLen && !growTable(s, s->lightTable, s->lightLen, i)))
        return 1;
    auto epoch = static_cast<int32_t>(s->lightEpoch);
    if (s->lightTable[i] == epoch)
        return 0;
    s->lightTable[i] = epoch;
    return 1;
}
