// Database buffers merged into the application buffer, buffered child
// changes, and deferred deletion: a deleted object is destroyed in every
// buffer only once no stage can still read a copy of it.
#include "buffer.h"

#include "arenas.h"
#include "group.h"
#include "lock.h"
#include "notify.h"
#include "pfpipeline.h"
#include "procstate.h"
#include "stagecells.h"

#include <cerrno>
#include <cstdint>
#include <utility>

namespace {
pfUpdatable *asUpdatable(pfMemory *m)
{
    return (m && pfUpdatable::classType && m->isOfType(pfUpdatable::classType)) ? static_cast<pfUpdatable *>(m)
                                                                                  : nullptr;
}

void appendAndEmpty(pfUpdatableList *to, pfUpdatableList *from)
{
    if (!to || !from)
        return;
    to->append(*from);
    from->setNum(0);
}
} // namespace

// ------------------------------------------------------- database buffers

void pfBuffer::merge(void)
{
    pfBuffer *b = _pfCurrentBuffer;
    if (!b) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfBuffer::merge() NULL current pfBuffer\n");
        return;
    }
    if (b == _pfAppBuffer) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfBuffer::merge() Cannot merge APP buffer\n");
        return;
    }
    b->pf_prepareNewUpdatables(1);
    if (pfGetStage() & PFPROC_APP) {
        if (_pfAppBuffer)
            _pfAppBuffer->pf_merge(b);
        return;
    }
    // A rendezvous: the application merges this buffer at its next frame
    // start, once it sees this process waiting, and then lets it go.
    if (!b->mergeSema || plSemaP(b->mergeSema) < 0)
        pfNotify(PFNFY_FATAL, PFNFY_INTERNAL, "PF_USPSEMA() errno = %d", errno);
}

void pfBuffer::pf_mergeBuffers(void)
{
    {
        plLockHold hold(bufListLock);
        dbSnapshot.setNum(0);
        for (int i = 0; i < dbBuffers.count; i++)
            dbSnapshot.insert(dbSnapshot.count, dbBuffers.array[i]);
    }
    for (int i = 0; i < dbSnapshot.count; i++) {
        auto *b = static_cast<pfBuffer *>(dbSnapshot.array[i]);
        if (!b || !b->mergeSema || plSemaTest(b->mergeSema) >= 0)
            continue;
        pf_merge(b);
        if (plSemaV(b->mergeSema) < 0)
            pfNotify(PFNFY_FATAL, PFNFY_INTERNAL, "PF_USVSEMA() errno = %d", errno);
    }
}

void pfBuffer::pf_merge(pfBuffer *other)
{
    if (!other || other == this)
        return;
    for (int i = 0; i < other->newIds.count; i++) {
        const int id = other->newIds.array[i];
        if (pfUpdatable *c = other->pf_getCopy(id)) {
            pf_setId(id, c);
            other->idTable.array[id] = nullptr;
        }
    }
    other->newIds.setNum(0);

    for (int i = 0; i < numLists && i < other->numLists; i++) {
        lists[i]->nb_merge(other->lists[i]);
        other->lists[i]->nb_reset();
    }

    pfBuffer *saved = _pfCurrentBuffer;
    _pfCurrentBuffer = this;
    for (pfMergeUpdateList *l : {other->mergeList, mergeList}) {
        if (!l)
            continue;
        // A record done with gives its place to the last one, which is
        // tried next.
        for (int k = 0; k < l->count;) {
            if (pf_applyMergeUpdate(l->array[k]))
                l->removeIndex(k);
            else
                k++;
        }
    }
    _pfCurrentBuffer = saved;

    deleteList.append(other->deleteList);
    other->deleteList.reset();
    copyList.append(other->copyList);
    other->copyList.setNum(0);

    plLockHold hold(classListLock);
    appendAndEmpty(sequenceList, other->sequenceList);
    appendAndEmpty(sceneList, other->sceneList);
    appendAndEmpty(lsourceList, other->lsourceList);
}

pfUpdatable *pfBuffer::present(int32_t id, uint64_t serial) const
{
    pfUpdatable *c = pf_getCopy(id);
    return (c && c->pf_getSerial() == serial) ? c : nullptr;
}

int pfBuffer::pf_addMergeUpdate(int code, pfUpdatable *obj, pfUpdatable *arg)
{
    if (!mergeList || !obj || !arg)
        return -1;
    pfMergeUp rec;
    rec.code = code;
    rec.objId = obj->getId();
    rec.argId = arg->getId();
    rec.objSerial = obj->pf_getSerial();
    rec.argSerial = arg->pf_getSerial();
    if ((code == PF_MERGE_ADD_CHILD || code == PF_MERGE_REMOVE_CHILD) && present(rec.objId, rec.objSerial) &&
        present(rec.argId, rec.argSerial)) {
        pf_applyMergeUpdate(rec);
        return 0;
    }
    mergeList->add(rec);
    return 1;
}

int pfBuffer::pf_applyMergeUpdate(pfMergeUp &rec)
{
    if (rec.code != PF_MERGE_ADD_CHILD && rec.code != PF_MERGE_REMOVE_CHILD) {
        pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "pfBuffer::pf_applyMergeUpdate() Unknown update id %d\n", rec.code);
        return 1;
    }
    // The objects are resolved through this buffer by id and serial: an
    // object destroyed while the record waited is never touched, and a
    // record whose object's id now names another object is dropped.
    pfUpdatable *obj = present(rec.objId, rec.objSerial);
    pfUpdatable *arg = present(rec.argId, rec.argSerial);
    if (!obj || !arg) {
        const pfUpdatable *o = pf_getCopy(rec.objId), *a = pf_getCopy(rec.argId);
        return (o && !obj) || (a && !arg) ? 1 : 0;
    }
    if (!obj->isOfType(pfGroup::classType) || !arg->isOfType(pfNode::classType))
        return 1;
    auto *group = static_cast<pfGroup *>(obj);
    auto *child = static_cast<pfNode *>(arg);
    if (rec.code == PF_MERGE_ADD_CHILD)
        group->nb_addChild(child);
    else
        group->nb_removeChild(child);
    return 1;
}

// -------------------------------------------------------------- deletion

int pfBuffer::unrefDelete(const void *p)
{
    pfMemory *m = pfMemory::getMemory(p);
    if (!m)
        return 0;
    m->unref();
    return checkDelete(m);
}

int pfBuffer::checkDelete(const void *p)
{
    pfMemory *m = pfMemory::getMemory(p);
    if (!m || m->getRef() > 0)
        return 0;
    pf_deleteMem(m);
    return 1;
}

void pfBuffer::pf_deleteMem(pfMemory *m)
{
    if (asUpdatable(m)) {
        // Each class queues itself (or, without its own rule, goes at once).
        m->checkDelete();
        return;
    }
    if (_pfCurrentBuffer)
        _pfCurrentBuffer->pf_addDeletionUpdate(m);
    else
        m->destroy();
}

void pfBuffer::pf_addDeletionUpdate(pfMemory *m)
{
    if (!m)
        return;
    if (pfUpdatable *u = asUpdatable(m)) {
        // No process starts a new traversal of it from the class lists.
        if (_pfAppBuffer)
            u->pf_updateBufferList(_pfAppBuffer, 0);
        if (this != _pfAppBuffer)
            u->pf_updateBufferList(this, 0);
        for (int i = 0; _pfBufferList && i < _pfBufferList->count; i++)
            u->pf_updateBufferList(_pfDownstreamBuffer(i), 0);
    } else if (!createFlag) {
        // A block deleted in a cull or draw process may still be named by
        // display lists that other processes play; the database stage's
        // sweep deletes it once no consumer can reach it.
        pfAsyncDelete(m);
        return;
    }
    // An object asked to delete twice is destroyed once.
    for (int i = 0; i < deleteList.count; i++)
        if (deleteList.array[i].object == m)
            return;
    pfDelUp rec;
    rec.object = m;
    rec.frame = pfGetFrameCount();
    rec.mask = -1;
    deleteList.add(rec);
}

void pfBuffer::pf_destroyUpdatable(pfUpdatable *copy, int release)
{
    if (!copy)
        return;
    const int32_t id = copy->getId();
    const int node = copy->pf_isNode();
    {
        // The slot is cleared before the id can be handed out again.
        plLockHold hold(idLock);
        if (id >= 0 && id < idTable.count && idTable.array[id] == copy) {
            idTable.array[id] = nullptr;
            logChange(id, nullptr);
        }
    }
    copy->destroy();
    if (release)
        _pfReleaseUpdatableId(id, node);
}

void pfBuffer::pf_sweepDeletes(bool all)
{
    const int n = _pfNumConsumers;
    const uint32_t consumers = all ? 0u : n >= 32 ? ~0u : ((1u << n) - 1u);
    for (int k = 0; k < deleteList.count;) {
        pfDelUp &r = deleteList.array[k];
        r.mask = static_cast<int32_t>(static_cast<uint32_t>(r.mask) & consumers);
        if (r.mask) {
            for (int j = 0; j < n && j < 32; j++)
                if (_pfConsumerFrames && r.frame < _pfConsumerFrames[j])
                    r.mask = static_cast<int32_t>(static_cast<uint32_t>(r.mask) & ~(1u << j));
            k++;
            continue;
        }
        // No consumer can see it any more.
        pfMemory *m = r.object;
        deleteList.removeIndex(k);
        pfUpdatable *u = asUpdatable(m);
        if (!u) {
            m->destroy();
            continue;
        }
        const int32_t id = u->getId();
        bool done = false;
        for (int i = 0; _pfBufferList && i < _pfBufferList->count; i++) {
            pfBuffer *d = _pfDownstreamBuffer(i);
            pfUpdatable *c = d ? d->pf_getCopy(id) : nullptr;
            if (!c)
                continue;
            // The user data belongs to the application's copy; a copy
            // lets go of its own reference without deleting it.
            if (c != u)
                c->pf_dropUserData();
            d->pf_destroyUpdatable(c, 0);
            done = done || c == u;
        }
        pfUpdatable *appCopy = _pfAppBuffer ? _pfAppBuffer->pf_getCopy(id) : nullptr;
        if (appCopy) {
            _pfAppBuffer->pf_destroyUpdatable(appCopy, 1);
            done = done || appCopy == u;
        }
        if (!done)
            pf_destroyUpdatable(u, appCopy ? 0 : 1);
    }
}

void pfBuffer::pf_mergeDeletes(pfBuffer *db)
{
    if (!db || db == this)
        return;
    db->pf_prepareNewUpdatables(1);
    pf_merge(db);
    deleteList.swap(db->deleteList);
    if (!idLog) {
        idLog = new pfIdChangeLog(128);
        db->idTable = idTable;
        db->idTable.setNum(db->idTable.capacity);
        if (!db->spareLog)
            db->spareLog = new pfIdChangeLog(128);
    }
    plLockHold hold(idLock);
    std::swap(idLog, db->spareLog);
    idLog->reset();
}

void pfBuffer::pf_updateIdTable(void)
{
    if (!spareLog)
        return;
    for (int i = 0; i < spareLog->count; i++)
        pf_setId(spareLog->array[i].id, spareLog->array[i].copy);
}

// ------------------------------------------------------- flat functions

void pfMergeBuffer(void)
{
    pfBuffer::merge();
}

int pfUnrefDelete(void *mem)
{
    return pfBuffer::unrefDelete(mem);
}

int pfDelete(void *mem)
{
    return pfBuffer::checkDelete(mem);
}

int pfAsyncDelete(void *mem)
{
    if (!mem) {
        pfNotify(PFNFY_DEBUG, PFNFY_USAGE, "pfAsyncDelete() NULL pointer.");
        return -1;
    }
    // A static object is never a toolkit block (and its neighbours in the
    // data segment are not a block header to read).
    if (_pfInStaticData(mem))
        return -1;
    pfMemory *m = pfMemory::getMemory(mem);
    if (!m) {
        pfNotify(PFNFY_DEBUG, PFNFY_USAGE, "pfAsyncDelete() 0x%lx Unknown type.",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(mem)));
        return -1;
    }
    if (!_pfAsyncDeleteList)
        return -1;
    plLockHold hold(_pfAsyncDeleteLock);
    _pfAsyncDeleteList->insert(_pfAsyncDeleteList->count, m);
    return 1;
}

namespace {
// The database stage's work in the buffer it runs in: the blocks handed
// to pfAsyncDelete, then the sweep.
void deletePending(bool all)
{
    pfBuffer *saved = _pfCurrentBuffer;
    if (_pfDBaseBuffer) {
        _pfCurrentBuffer = _pfDBaseBuffer;
        _pfDBaseBuffer->pf_updateIdTable();
    } else {
        _pfCurrentBuffer = _pfAppBuffer;
        plLockHold hold(_pfAsyncDeleteLock);
        if (_pfDBasePendingList && _pfAsyncDeleteList) {
            _pfDBasePendingList->append(*_pfAsyncDeleteList);
            _pfAsyncDeleteList->setNum(0);
        }
    }
    if (_pfDBasePendingList) {
        for (int i = 0; i < _pfDBasePendingList->count; i++)
            pfBuffer::checkDelete(_pfDBasePendingList->array[i]);
        _pfDBasePendingList->setNum(0);
    }
    if (_pfCurrentBuffer)
        _pfCurrentBuffer->pf_sweepDeletes(all);
    _pfCurrentBuffer = saved;
}
} // namespace

void pfDBase(void)
{
    deletePending(false);
}

int _pfSweepDeletes(void)
{
    // Between frames, with every stage in this process, no stage is in the
    // middle of a traversal or holds a display list of the last frame it
    // will play again: nothing queued can still be seen.
    if ((_pfNumProcs && *_pfNumProcs > 1) || _pfDBaseBuffer)
        return -1;
    deletePending(true);
    return 0;
}
