// Update buffers: the application records what changed on its mirrored
// objects; once a frame the imaging process makes copies of new objects,
// applies the records to its copies and deletes the copies of deleted
// objects, and the application frees its objects only after that.
#include "tnlocal.h"

#include <climits>
#include <cstring>

namespace {
// Every buffered object is reached through its common header, whose id is the key into a buffer's
// index; the same id names an application object and its imaging copy.
s_tnCommon *common(void *object)
{
    return static_cast<s_tnCommon *>(object);
}

// Ids travel in the pointer-sized items of s_tnList; idWord and idOf convert both ways through
// intptr_t, so an id comes back unchanged.
intptr_t idWord(int id)
{
    return static_cast<intptr_t>(id);
}

int idOf(void *word)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(word));
}

// A null buffer finds nothing, so callers can pass an attached buffer's missing source without
// checking first.
void *indexed(const s_tnBuffer *buffer, int id)
{
    return buffer ? _tnGet(buffer->index, id) : nullptr;
}
} // namespace

// A capacity below 1 becomes 1. A capacity whose byte size would not fit in an int gives nullptr,
// as does any failed allocation, after what was obtained is freed.
s_tnUpdateList *_tnNewUpdateList(int capacity)
{
    if (capacity < 1)
        capacity = 1;
    if (capacity > INT_MAX / static_cast<int>(sizeof(s_tnUpdate)))
        return nullptr;
    auto *l = static_cast<s_tnUpdateList *>(_tnCalloc(sizeof(s_tnUpdateList)));
    if (!l)
        return nullptr;
    l->records = static_cast<s_tnUpdate *>(_tnCalloc(capacity * static_cast<int>(sizeof(s_tnUpdate))));
    l->newIds = _tnNewList(1);
    l->deletes = _tnNewList(1);
    if (!l->records || !l->newIds || !l->deletes) {
        if (l->records)
            _tnFree(l->records);
        _tnDelList(l->newIds);
        _tnDelList(l->deletes);
        _tnFree(l);
        return nullptr;
    }
    // With flushFn zeroed by the calloc, the -1 threshold and argument stay unused until
    // _tnSetUpdateFlushFunc sets all three.
    l->capacity = capacity;
    l->flushThreshold = -1;
    l->flushArg = -1;
    return l;
}

// Clears the frame's change records and new-object ids; the delete queue is kept, since its
// records must live until _tnBufApplyDeletes sees them done.
void _tnResetUpdateList(s_tnUpdateList *list)
{
    if (!list)
        return;
    list->count = 0;
    list->newCount = 0;
    _tnReset(list->newIds);
}

int _tnAppendUpdate(s_tnUpdateList *list, int id, int code)
{
    if (!list)
        return -1;
    // A full list doubles, so 4 records become 8. The check keeps capacity*2*sizeof within
    // INT_MAX; when it fails, as when realloc fails, the record is dropped, the old records stay
    // valid and -1 is returned.
    if (list->count >= list->capacity) {
        if (list->capacity > INT_MAX / 2 / static_cast<int>(sizeof(s_tnUpdate))) {
            tnNotify(TN_WARN, 0, "UpdateList overflowing: no update saved");
            return -1;
        }
        const int cap = list->capacity * 2;
        auto *records =
            static_cast<s_tnUpdate *>(_tnRealloc(list->records, cap * static_cast<int>(sizeof(s_tnUpdate))));
        if (!records) {
            tnNotify(TN_WARN, 0, "UpdateList failed to expand: no update saved");
            return -1;
        }
        list->records = records;
        list->capacity = cap;
    }
    // Records are appended in call order without merging, so two changes of one object with one
    // code are applied twice.
    list->records[list->count].id = id;
    list->records[list->count].code = code;
    list->count++;
    // The callback fires once the frame's records plus new objects reach the threshold, after the
    // record is stored: threshold 100 with 60 records and 40 new objects calls flushFn(flushArg).
    // It fires again on each later append while the sum stays at or above it.
    if (list->flushFn && list->count + list->newCount >= list->flushThreshold)
        list->flushFn(list->flushArg);
    return 0;
}

// Records a new object's id so _tnBufPropUpds builds its copy before applying records; this adds
// to the flush sum but does not fire the callback itself.
int _tnAddNewUpdate(s_tnUpdateList *list, int id)
{
    if (!list || _tnAdd(list->newIds, reinterpret_cast<void *>(idWord(id))) < 0)
        return -1;
    list->newCount++;
    return 0;
}

// A null fn turns flushing off; argument is handed back unchanged to fn.
void _tnSetUpdateFlushFunc(s_tnUpdateList *list, int threshold, tnFlushFunc fn, intptr_t argument)
{
    if (!list)
        return;
    list->flushThreshold = threshold;
    list->flushFn = fn;
    list->flushArg = argument;
}

// An application buffer holds ids, free ids and the update list. nextId starts at 0 from calloc,
// so the first object gets id 0.
s_tnBuffer *_tnNewBuf(int capacity)
{
    auto *b = static_cast<s_tnBuffer *>(_tnCalloc(sizeof(s_tnBuffer)));
    if (!b)
        return nullptr;
    b->freeIds = _tnNewList(1);
    b->index = _tnNewList(1);
    b->updates = _tnNewUpdateList(capacity);
    if (!b->freeIds || !b->index || !b->updates) {
        _tnDelList(b->freeIds);
        _tnDelList(b->index);
        // The update list's parts are freed one by one because no function here deletes a whole
        // update list.
        if (b->updates) {
            _tnFree(b->updates->records);
            _tnDelList(b->updates->newIds);
            _tnDelList(b->updates->deletes);
            _tnFree(b->updates);
        }
        _tnFree(b);
        return nullptr;
    }
    return b;
}

// An attached buffer has only an index, with no free ids and no update list. nextId -1 makes
// _tnBufNewUpdatable refuse it, so its entries come only from _tnBufCloneUpdatable under ids the
// source gave.
s_tnBuffer *_tnNewAttachBuf(s_tnBuffer *source)
{
    if (!source)
        return nullptr;
    auto *b = static_cast<s_tnBuffer *>(_tnCalloc(sizeof(s_tnBuffer)));
    if (!b)
        return nullptr;
    b->index = _tnNewList(1);
    if (!b->index) {
        _tnFree(b);
        return nullptr;
    }
    b->source = source;
    b->nextId = -1;
    return b;
}

// Only application buffers hold updates; on an attached buffer the null list makes this do
// nothing. The callback always gets 0.
void _tnBufSetFlushFunc(s_tnBuffer *buffer, int threshold, tnFlushFunc fn)
{
    if (buffer)
        _tnSetUpdateFlushFunc(buffer->updates, threshold, fn, 0);
}

void _tnBufNewUpdatable(s_tnBuffer *buffer, void *object)
{
    if (!buffer || !object || buffer->nextId < 0)
        return;
    int id;
    // With free ids [3, 7] the object gets 7 and [3] is left; with none free, nextId is taken and
    // advanced.
    const int freeCount = _tnGetNum(buffer->freeIds);
    if (freeCount > 0) {
        // The id given back last is used first.
        id = idOf(buffer->freeIds->items[freeCount - 1]);
        _tnSetNum(buffer->freeIds, freeCount - 1);
    } else {
        id = buffer->nextId++;
    }
    common(object)->id = id;
    _tnSet(buffer->index, id, object);
    tnNotify(TN_DEBUG, 0, "TN:  New updatable <0x%lx> (tnId= %d).", tnAddr(object), id);
}

// The copy goes under the id it inherited from its application object, so one id finds the object
// in the source index and its copy in the attached one.
void _tnBufCloneUpdatable(s_tnBuffer *attach, void *copy)
{
    if (attach && copy)
        _tnSet(attach->index, common(copy)->id, copy);
}

// Translates an object into the object holding the same id in the given buffer, as a channel copy
// finds the copy of its application sos; when nothing is found the result is nullptr and a warning
// is given.
void *_tnBufIndexUpdatable(s_tnBuffer *buffer, void *object)
{
    if (!object)
        return nullptr;
    void *found = indexed(buffer, common(object)->id);
    if (!found)
        tnNotify(TN_WARN, 0, "Cannot access this class from this process\n");
    return found;
}

void _tnBufDelUpdatable(s_tnBuffer *buffer, void *object)
{
    if (!buffer || !object)
        return;
    const int id = common(object)->id;
    tnNotify(TN_DEBUG, 0, "TN:  Deleting updatable <0x%lx> (tnId= %d).", tnAddr(object), id);
    // The slot is cleared only while it still holds this object, so deleting an object whose id
    // has been reissued leaves the new owner indexed. The id then goes back to the free list.
    if (indexed(buffer, id) == object)
        _tnSet(buffer->index, id, nullptr);
    if (buffer->freeIds)
        _tnAdd(buffer->freeIds, reinterpret_cast<void *>(idWord(id)));
}

// Deletion is delayed: the record starts not done, the imaging process marks it done when it
// deletes its copy, and only then does _tnBufApplyDeletes free the application object. If the
// record cannot be allocated or queued, nothing is queued.
void _tnBufMarkDeleted(void *object, s_tnBuffer *buffer)
{
    if (!object || !buffer || !buffer->updates)
        return;
    auto *rec = static_cast<s_tnDelete *>(_tnCalloc(sizeof(s_tnDelete)));
    if (!rec)
        return;
    rec->id = common(object)->id;
    rec->done = 0;
    if (_tnAdd(buffer->updates->deletes, rec) < 0) {
        _tnFree(rec);
        return;
    }
    tnNotify(TN_DEBUG, 0, "TN: Marking <0x%lx> for delayed deletion (tnId= %d).", tnAddr(object), rec->id);
}

void _tnBufApplyDeletes(s_tnBuffer *app)
{
    if (!app || !app->updates)
        return;
    s_tnList *deletes = app->updates->deletes;
    _tnImgLock();
    tnNotify(TN_DEBUG, 0, "TN: Number of buffered deletes queued up= <%d>.", _tnGetNum(deletes));
    // Class delete members queue deletes of their parts while this runs;
    // the count is read again at every step so they are visited too.
    for (int i = 0; i < _tnGetNum(deletes); i++) {
        auto *rec = static_cast<s_tnDelete *>(deletes->items[i]);
        void *object = indexed(app, rec->id);
        tnNotify(TN_DEBUG, 0, "TN: Checking if we should delete <0x%lx> (tnId= %d).", tnAddr(object), rec->id);
        // Records not yet done wait for a later pass; a done record whose object is no longer
        // indexed is only removed below.
        if (!rec->done || !object)
            continue;
        tnNotify(TN_DEBUG, 0, "TN: Deleting <0x%lx> (tnId= %d).", tnAddr(object), rec->id);
        // The slot and id are released before _tnApplyDelete, which can queue more records for the
        // loop to visit.
        _tnBufDelUpdatable(app, object);
        _tnApplyDelete(object, app);
    }
    // Walking backward means a removal does not shift the entries still to be visited. A record is
    // freed only when its removal succeeds, otherwise it stays in the list.
    for (int i = _tnGetNum(deletes) - 1; i >= 0; i--) {
        auto *rec = static_cast<s_tnDelete *>(deletes->items[i]);
        if (!rec->done)
            continue;
        if (_tnRemove(deletes, rec) < 0)
            tnNotify(TN_WARN, 0, "TN:  Error in deleting an entity pointer.");
        else
            _tnFree(rec);
    }
    tnNotify(TN_DEBUG, 0, "TN: Done applying deletions.");
    _tnImgUnlock();
}

void _tnBufPropUpds(s_tnBuffer *attach)
{
    if (!attach || !attach->source || !attach->source->updates)
        return;
    s_tnBuffer *src = attach->source;
    s_tnUpdateList *list = src->updates;
    // New objects are copied first so the same frame's records find their copies; ids whose
    // application object is already gone are skipped.
    for (int i = 0; i < _tnGetNum(list->newIds); i++) {
        void *app = indexed(src, idOf(list->newIds->items[i]));
        if (app)
            _tnNewBC(app, attach);
    }
    // Records are applied in the order they were made, each from the application object to its
    // copy; if either side is missing, a warning is given and the record is skipped.
    for (int i = 0; i < list->count; i++) {
        const s_tnUpdate &u = list->records[i];
        void *app = indexed(src, u.id);
        void *copy = indexed(attach, u.id);
        if (copy && app) {
            _tnApplyUpd(copy, app, u.code);
        } else {
            const s_tnCommon *c = app ? common(app) : nullptr;
            tnNotify(TN_WARN, 0, "TN: Update of deleted object (name= %s, type= %d, update=%d, updatable=%d).",
                     c ? c->name : "", c ? c->type : -1, u.code, u.id);
        }
    }
    s_tnList *deletes = list->deletes;
    tnNotify(TN_DEBUG, 0, "TN: Imaging process # buffered deletes= <%d>.", _tnGetNum(deletes));
    // Deletes run after the records, so an object changed and deleted in one frame gets its change
    // first. Records already done are from earlier frames still waiting for the application.
    for (int i = 0; i < _tnGetNum(deletes); i++) {
        auto *rec = static_cast<s_tnDelete *>(deletes->items[i]);
        if (rec->done)
            continue;
        void *copy = indexed(attach, rec->id);
        tnNotify(TN_DEBUG, 0, "TN: Applying delete to <0x%lx> in imaging process.", tnAddr(copy));
        if (copy) {
            // The slot empties with the copy, so later records for the id
            // find nothing rather than freed memory.
            _tnSet(attach->index, rec->id, nullptr);
            tnDelete(copy);
        }
        // The record is marked done even when no copy existed, so the application still frees its
        // object.
        rec->done = 1;
    }
}

// Clears the source's records and new ids so the next frame starts empty, leaving pending deletes
// in place.
void _tnBufReset(s_tnBuffer *attach)
{
    if (attach && attach->source)
        _tnResetUpdateList(attach->source->updates);
}
