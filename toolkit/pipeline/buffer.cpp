/*
 * Holds the per-process copies of multibuffered objects and moves each frame's changes between
 * process buffers. A recording buffer owns one pfUpdateList per downstream buffer: changes are
 * queued as (id, code) pairs there. The downstream buffer replays its slot in pf_propagateUpdates,
 * copying fields from the source buffer's copy into its own. New objects reach downstream id
 * tables through pf_prepareNewUpdatables and pf_bufferCloneUpdatable. The id tables are grown only
 * under idLock, while stores below a table's capacity skip the lock. Database buffers are created
 * later and are entered in the application buffer's dbBuffers.
 */
#include "buffer.h"

#include "arena.h"
#include "arenas.h"
#include "lock.h"
#include "node.h"
#include "notify.h"
#include "procstate.h"

#include <cerrno>

pfBuffer *_pfCurrentBuffer;
pfBuffer *_pfAppBuffer;
pfVoidList *_pfBufferList;
// Bucket count given to each update list that pf_construct creates.
int _pfUpdateListSize = PF_UPDATE_LIST_SIZE;

namespace {
plLock *newLock(void)
{
    return _pfSemaArena ? plNewLock(_pfSemaArena) : nullptr;
}
} // namespace

// ------------------------------------------------------------ pfUpdateList

pfUpdateList::pfUpdateList() : pfUpdateList(pfHashTable::DefaultBuckets) {}

pfUpdateList::pfUpdateList(int buckets)
    : pfHashTable(buckets), pool(8), numInUse(0), newObjs(1), deletedIds(1)
{
}

pfUpdateList::~pfUpdateList()
{
    for (int i = 0; i < pool.count; i++)
        pfStruct::free(pool.array[i]);
}

// Returns 0 both for a pair already queued and when no record or hash entry could be had. For
// example, id 5 with code 3 is keyed 5<<7|3 = 643.
int pfUpdateList::append(int id, int code)
{
    // Every class's codes stay below 128, so the key is unique per pair.
    const auto key = static_cast<int32_t>((static_cast<uint32_t>(id) << 7) | static_cast<uint32_t>(code & 0x7f));
    if (find(key, nullptr))
        return 0;
    pfUpdateRec *r;
    // Records below numInUse are live, and those past it are left over from before the last reset,
    // so reuse comes before any new allocation.
    if (numInUse < pool.count) {
        r = static_cast<pfUpdateRec *>(pool.array[numInUse]);
    } else {
        r = static_cast<pfUpdateRec *>(pfStruct::malloc(sizeof(pfUpdateRec)));
        if (!r)
            return 0;
        pool.insert(pool.count, r);
    }
    r->id = id;
    r->code = code;
    // When entering fails, the record stays in the pool but outside numInUse, so the next append
    // reuses it.
    if (!enter(key, r))
        return 0;
    numInUse++;
    return 1;
}

void pfUpdateList::addNew(pfUpdatable *copy)
{
    newObjs.insert(newObjs.count, copy);
}

void pfUpdateList::addDelete(int id)
{
    deletedIds.insert(deletedIds.count, id);
}

// Keys carry no index by id, so all 128 possible codes of the id are removed one by one.
void pfUpdateList::remove(int id)
{
    for (uint32_t code = 0; code < 128; code++)
        pfHashTable::remove(static_cast<int32_t>((static_cast<uint32_t>(id) << 7) | code));
}

// The pool's records are kept for reuse, and only the counts drop to zero.
void pfUpdateList::nb_reset(void)
{
    reset();
    numInUse = 0;
    newObjs.setNum(0);
    deletedIds.setNum(0);
}

void pfUpdateList::nb_merge(pfUpdateList *other)
{
    if (!other || other == this)
        return;
    newObjs.append(other->newObjs);
    deletedIds.append(other->deletedIds);
    // Going through append drops pairs this list already holds and keeps the first-recorded order.
    for (int i = 0; i < other->getNumRecs(); i++)
        append(other->getRec(i)->id, other->getRec(i)->code);
}

// ---------------------------------------------------------------- pfBuffer

void *pfBuffer::operator new(size_t size) noexcept
{
    return pfStruct::malloc(size);
}

void pfBuffer::operator delete(void *p)
{
    pfStruct::free(p);
}

// Every pointer starts null, so the destructor is correct even when pf_construct stops early. Only
// creating buffers get room for new ids and deletions.
pfBuffer::pfBuffer(pfBuffer *par, int numUpdateLists, int listSize, int create)
    : createFlag(0), idLock(nullptr), bufListLock(nullptr), classListLock(nullptr), idTable(InitialIds),
      cycleIndex(0), numLists(0), lists(nullptr), newIds(create ? 128 : 1), deleteList(create ? 128 : 0),
      attachCount(0), dbBuffers(4), dbSnapshot(4), mergeList(nullptr), mergeSema(nullptr), idLog(nullptr),
      spareLog(nullptr), parent(nullptr), parentIndex(-1), sceneList(nullptr), lsourceList(nullptr),
      sequenceList(nullptr), copyList(32)
{
    pf_construct(par, numUpdateLists, listSize, create);
}

pfBuffer::pfBuffer()
    : createFlag(0), idLock(nullptr), bufListLock(nullptr), classListLock(nullptr), idTable(InitialIds),
      cycleIndex(0), numLists(0), lists(nullptr), newIds(128), deleteList(128), attachCount(0), dbBuffers(4),
      dbSnapshot(4), mergeList(nullptr), mergeSema(nullptr), idLog(nullptr), spareLog(nullptr), parent(nullptr),
      parentIndex(-1), sceneList(nullptr), lsourceList(nullptr), sequenceList(nullptr), copyList(32)
{
    if (!_pfConfiged) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "Cannot create pfBuffer before pfConfig.");
        return;
    }
    // One update list per downstream buffer known now, each able to create objects. Configuration
    // sets up the semaphore arena, without which no locks exist.
    pf_construct(nullptr, _pfBufferList ? _pfBufferList->count : 0, _pfUpdateListSize, 1);
    if (_pfAppBuffer) {
        plLockHold hold(_pfAppBuffer->bufListLock);
        _pfAppBuffer->dbBuffers.insert(_pfAppBuffer->dbBuffers.count, this);
    }
}

pfBuffer::~pfBuffer()
{
    for (int i = 0; i < numLists; i++)
        delete lists[i];
    // A hyperized buffer keeps its one list with numLists at 0, so the loop above skips it.
    if (numLists == 0 && lists)
        delete lists[0]; // a hyperpipe member's hand-on list
    pfStruct::free(lists);
    delete mergeList;
    delete sceneList;
    delete lsourceList;
    delete sequenceList;
    delete idLog;
    delete spareLog;
    if (_pfSemaArena) {
        if (mergeSema)
            plFreeSema(_pfSemaArena, mergeSema);
        for (plLock *l : {idLock, bufListLock, classListLock})
            if (l)
                plFreeLock(_pfSemaArena, l);
    }
}

// Call once per buffer, with its fields still null. When a parent is given, its lists must already
// be allocated, since the parent hands out this buffer's slot index.
void pfBuffer::pf_construct(pfBuffer *par, int numUpdateLists, int listSize, int create)
{
    parent = par;
    parentIndex = -1;
    cycleIndex = 0;
    numLists = numUpdateLists > 0 ? numUpdateLists : 0;
    createFlag = create;
    if (numLists > 0) {
        lists = static_cast<pfUpdateList **>(pfStruct::malloc(sizeof(pfUpdateList *) * static_cast<size_t>(numLists)));
        for (int i = 0; lists && i < numLists; i++)
            lists[i] = new pfUpdateList(listSize > 0 ? listSize : pfHashTable::DefaultBuckets);
    }
    attachCount = 0;
    mergeSema = _pfSemaArena ? plNewSema(_pfSemaArena, 0) : nullptr;
    // A missing semaphore is reported as fatal, but construction still goes on.
    if (!mergeSema)
        pfNotify(PFNFY_FATAL, PFNFY_INTERNAL, "usnewsema() errno = %d", errno);
    idLock = newLock();
    bufListLock = newLock();
    // A buffer with a parent receives; a root creating buffer collects buffered child changes in
    // mergeList.
    if (par)
        parentIndex = par->pf_attachBuffer(this);
    else if (create)
        mergeList = new pfMergeUpdateList(16);
    if (create) {
        sceneList = new pfUpdatableList(2);
        lsourceList = new pfUpdatableList(2);
        sequenceList = new pfUpdatableList(8);
    }
    classListLock = newLock();
    // This makes the whole initial table addressable, so pf_getCopy accepts any id below
    // InitialIds from the start.
    idTable.setNum(idTable.capacity);
}

// Hands out consecutive slot ranges: a first downstream with 2 lists gets index 0 and moves the
// count to 3, and the next downstream gets 3.
int pfBuffer::pf_attachBuffer(pfBuffer *downstream)
{
    const int index = attachCount;
    attachCount += (downstream ? downstream->numLists : 0) + 1;
    return index;
}

void pfBuffer::pf_hyperize(void)
{
    // Nothing is recorded into it (the count of lists stays 0); it only
    // carries the lists handed on during replay.
    if (lists)
        return;
    lists = static_cast<pfUpdateList **>(pfStruct::malloc(sizeof(pfUpdateList *)));
    if (lists)
        lists[0] = new pfUpdateList(1117);
}

int pfBuffer::isApp(void) const
{
    return this == _pfAppBuffer;
}

// A process without the APP stage may select any buffer except the application's.
void pfBuffer::select(void)
{
    if (isApp() && !(pfGetStage() & PFPROC_APP)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfBuffer::select() Only APP process can select the APP buffer\n");
        return;
    }
    _pfCurrentBuffer = this;
}

// ------------------------------------------------------------ objects, ids

void pfBuffer::pf_newUpdatable(pfUpdatable *obj, int node)
{
    // The id is assigned even when the store is refused below, so the object still has one.
    obj->id = _pfNewUpdatableId(node);
    // Only the application and database buffers store new objects: another
    // process storing into its own table could grow it while the
    // application writes copies into it.
    if (!createFlag) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "Cannot create objects in this buffer.\n");
        return;
    }
    pf_setId(obj->id, obj);
    newIds.insert(newIds.count, obj->id);
}

void pfBuffer::logChange(int id, pfUpdatable *copy)
{
    if (idLog) {
        pfIdChange c;
        c.id = id;
        c.copy = copy;
        idLog->add(c);
    }
}

// Negative ids and DeadId are ignored, so a destroyed object never gets a slot again.
void pfBuffer::pf_setId(int id, pfUpdatable *copy)
{
    if (id < 0 || id == pfUpdatable::DeadId)
        return;
    if (id < idTable.capacity) {
        // Below the capacity the table never moves, so no lock is needed
        // for the store itself.
        idTable.array[id] = copy;
        if (id >= idTable.count)
            idTable.count = id + 1;
        if (idLog) {
            plLockHold hold(idLock);
            logChange(id, copy);
        }
        return;
    }
    // Growing can move the array, so here the lock covers the store too. After setNum, count
    // matches the new capacity.
    plLockHold hold(idLock);
    idTable.set(id, copy);
    idTable.setNum(idTable.capacity);
    logChange(id, copy);
}

// Asked about stale pointers to destroyed copies at times: the sanitizer's
// type check stays off for the read of their id.
__attribute__((no_sanitize("vptr")))
pfUpdatable *pfBuffer::pf_indexUpdatable(const pfUpdatable *obj) const
{
    if (!obj)
        return nullptr;
    const int32_t id = obj->getId();
    // At most two lookups: this buffer, then the application buffer. The loop ends once the
    // application buffer has been checked.
    for (const pfBuffer *b = this;;) {
        if (pfUpdatable *u = b->pf_getCopy(id))
            return u;
        if (id == pfUpdatable::DeadId) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "Attempt to access deleted object.");
            return nullptr;
        }
        if (b == _pfAppBuffer || !_pfAppBuffer)
            return nullptr;
        b = _pfAppBuffer;
    }
}

namespace {
// Accepts only an object that starts its own pfMemory block and is a pfUpdatable. A pointer into
// the middle of a block, or a type that is not updatable, gives null.
pfUpdatable *asUpdatable(pfObject *obj)
{
    pfMemory *m = pfMemory::getMemory(obj);
    if (!m || m != static_cast<pfMemory *>(obj) || !pfUpdatable::classType || !m->isOfType(pfUpdatable::classType))
        return nullptr;
    return static_cast<pfUpdatable *>(m);
}
} // namespace

void pfBuffer::setScope(pfObject *obj, int in)
{
    pfUpdatable *u = asUpdatable(obj);
    if (!u)
        return;
    const int id = u->getId();
    const bool here = pf_getCopy(id) != nullptr;
    // Any value other than 1 takes the object out of scope, but only when this buffer holds it.
    if (in == 1) {
        if (!here)
            u->pf_updateBufferList(this, 1);
        pf_setId(id, u);
    } else if (here) {
        u->pf_updateBufferList(this, 0);
        pf_setId(id, nullptr);
    }
}

int pfBuffer::getScope(pfObject *obj) const
{
    pfUpdatable *u = asUpdatable(obj);
    return (u && pf_getCopy(u->getId())) ? 1 : 0;
}

// ------------------------------------------------ new objects and hand-off

void pfBuffer::pf_prepareNewUpdatables(int keep)
{
    // Removing at i shifts the next id into i, so i only advances when an entry stays.
    for (int i = 0; i < newIds.count;) {
        pfUpdatable *u = pf_getCopy(newIds.array[i]);
        if (!u) {
            i++;
            continue;
        }
        // Every copy starts clean: bounds, matrices and the need for the
        // application traversal are settled before the state is copied.
        if (u->pf_isNode())
            static_cast<pfNode *>(u)->nb_clean(PFN_DIRTY_BELOW | PFN_DIRTY_XFORM | PFN_DIRTY_APP);
        // A clone that fails, because the application table is too small, keeps its id for the
        // next call unless keep is 0.
        if (pf_bufferCloneUpdatable(u))
            newIds.removeIndex(i);
        else
            i++;
    }
    if (!keep)
        newIds.setNum(0);
}

int pfBuffer::pf_bufferCloneUpdatable(pfUpdatable *obj)
{
    const int id = obj->getId();
    for (int i = 0; i < numLists; i++) {
        pfBuffer *d = _pfDownstreamBuffer(i);
        if (!d)
            continue;
        pfUpdatable *copy = obj->pf_bufferClone(nullptr);
        if (!copy)
            continue;
        // When this is a database buffer, the downstream process may be growing its table, so its
        // lock is held.
        plLockHold hold(isApp() ? nullptr : d->idLock);
        if (id >= d->idTable.capacity) {
            // Only the downstream process may grow its table: it stores the
            // copy itself when it replays this list.
            lists[i]->addNew(copy);
        } else {
            d->idTable.array[id] = copy;
            if (id >= d->idTable.count)
                d->idTable.count = id + 1;
            d->logChange(id, copy);
        }
    }
    // A database buffer's object must also be set in the application table. A 0 return means that
    // table has not yet grown to the id.
    if (isApp() || !_pfAppBuffer)
        return 1;
    plLockHold hold(_pfAppBuffer->idLock);
    pfBuffer *app = _pfAppBuffer;
    if (id >= app->idTable.capacity)
        return 0;
    // An object made in a database buffer becomes the application's copy.
    app->idTable.array[id] = obj;
    if (id >= app->idTable.count)
        app->idTable.count = id + 1;
    app->logChange(id, obj);
    return 1;
}

void pfBuffer::pf_propagateUpdates(pfBuffer *source, int handOn)
{
    pfBuffer *src = source ? source : parent;
    const int index = source ? 0 : parentIndex;
    // A hyperized source has numLists 0 but still has a list in slot 0, and that list is accepted.
    if (!src || !src->lists || index < 0 || (index >= src->numLists && !(index == 0 && src->lists[0])))
        return;
    cycleIndex = src->cycleIndex;
    copyList = src->copyList;
    pfUpdateList *l = src->lists[index];
    for (int i = 0; i < l->newObjs.count; i++)
        if (pfUpdatable *u = l->newObjs.array[i])
            pf_setId(u->getId(), u);
    // A pair is skipped when either buffer lacks a copy at the id, such as an object out of scope
    // on one side.
    for (int i = 0; i < l->getNumRecs(); i++) {
        const pfUpdateRec *r = l->getRec(i);
        pfUpdatable *s = src->pf_getCopy(r->id);
        pfUpdatable *c = pf_getCopy(r->id);
        if (s && c)
            c->pf_applyUpdate(s, r->code);
    }
    // The lists are swapped: this buffer keeps the filled list in its slot 0, to pass on further,
    // while the source gets this buffer's old list back empty.
    if (handOn && lists) {
        src->lists[index] = lists[0];
        lists[0] = l;
        src->lists[index]->nb_reset();
    } else {
        l->nb_reset();
    }
}

// Any add other than 1 removes the object, keeping the order of the rest.
int pfBuffer::pf_updateList(pfUpdatableList *list, pfUpdatable *obj, int add)
{
    if (!list || !obj)
        return 0;
    plLockHold hold(classListLock);
    if (add == 1)
        list->append(obj);
    else
        list->orderedRemove(obj);
    return 1;
}

pfBuffer *pfGetCurBuffer(void)
{
    return _pfCurrentBuffer;
}

pfBuffer *pfNewBuffer(void)
{
    // A buffer made before configuration would have no locks, semaphore
    // or lists.
    if (!_pfConfiged) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "Cannot create pfBuffer before pfConfig.");
        return nullptr;
    }
    return new pfBuffer();
}

// What the typed id lists resolve their ids through.
pfUpdatable *_pfCurBufferCopy(int32_t id)
{
    return _pfCurrentBuffer ? _pfCurrentBuffer->pf_getCopy(id) : nullptr;
}

// Looks in the application buffer first and falls back to the current buffer's copy.
pfUpdatable *_pfAppBufferCopy(int32_t id)
{
    if (_pfAppBuffer)
        if (pfUpdatable *u = _pfAppBuffer->pf_getCopy(id))
            return u;
    return _pfCurBufferCopy(id);
}
