// Process buffers: one set of copies of the multibuffered objects, an id
// table mapping each id to this buffer's copy, and the bookkeeping that
// moves changes, new objects and deletions between buffers. Deletion is
// deferred: an object goes only once every consumer's watermark has passed
// its frame, since other processes' display lists may still name it.
// Buffered child changes keep ids and serials, never pointers.
#ifndef PF_BUFFER_H
#define PF_BUFFER_H

#include "hash.h"
#include "slist.h"
#include "typedlist.h"
#include "updatable.h"

#include <cstddef>
#include <cstdint>

struct plLock;
struct plSema;

// One recorded change: replaying it copies `code`'s fields of object `id`.
struct pfUpdateRec {
    int32_t id;
    int32_t code;
};

// One frame's changes for one downstream buffer: each (id, code) pair once,
// in the order first recorded, plus the copies of new objects that the
// downstream buffer must store itself because its table is too small.
class pfUpdateList : public pfHashTable {
public:
    pfUpdateList();
    explicit pfUpdateList(int buckets);
    ~pfUpdateList();

    // 1 when the pair is new in this list, 0 when it was already there.
    int append(int id, int code);
    void addNew(pfUpdatable *copy);
    void addDelete(int id);
    // Drops every pending pair of the id.
    void remove(int id);
    void nb_reset(void);
    // Takes over the other list's new objects, deleted ids and pairs.
    void nb_merge(pfUpdateList *other);

    int getNumRecs(void) const { return values.count; }
    const pfUpdateRec *getRec(int i) const { return static_cast<const pfUpdateRec *>(values.array[i]); }

    pfVoidList pool; // pfUpdateRec records, reused after each reset
    int numInUse;
    pfUpdatablePList newObjs;
    pfIntList deletedIds;
};

// A pending deletion: destroyed once every consumer has passed `frame`.
struct pfDelUp {
    pfMemory *object = nullptr;
    int32_t frame = -2;
    int32_t mask = 0;
    bool operator==(const pfDelUp &o) const { return object == o.object && frame == o.frame; }
};
typedef pfSList<pfDelUp> pfDeleteList;

// A buffered child change (code 10 add, 11 remove) between a group and a
// node. Both are kept by id and serial, so a record never touches an
// object that was destroyed while it waited, whatever now holds its id.
struct pfMergeUp {
    int32_t code = -1;
    int32_t objId = -1;
    int32_t argId = -1;
    uint64_t objSerial = 0;
    uint64_t argSerial = 0;
    bool operator==(const pfMergeUp &o) const
    {
        return code == o.code && objId == o.objId && argId == o.argId && objSerial == o.objSerial &&
               argSerial == o.argSerial;
    }
};
typedef pfSList<pfMergeUp> pfMergeUpdateList;
enum { PF_MERGE_ADD_CHILD = 10, PF_MERGE_REMOVE_CHILD = 11 };

// One change of an id table, replayed into a mirror of it.
struct pfIdChange {
    int32_t id = -1;
    pfUpdatable *copy = nullptr;
    bool operator==(const pfIdChange &o) const { return id == o.id && copy == o.copy; }
};
typedef pfSList<pfIdChange> pfIdChangeLog;

class pfBuffer {
public:
    enum { InitialIds = 1024 };

    static void *operator new(size_t size) noexcept;
    static void operator delete(void *p);

    // The buffers of the process model.
    pfBuffer(pfBuffer *parent, int lists, int listSize, int create);
    // A database buffer, entered in the application buffer's list.
    pfBuffer();
    ~pfBuffer();
    pfBuffer(const pfBuffer &) = delete;
    pfBuffer &operator=(const pfBuffer &) = delete;

    void pf_construct(pfBuffer *parent, int lists, int listSize, int create);
    int pf_attachBuffer(pfBuffer *downstream);
    void pf_hyperize(void);
    void select(void);

    // ---- objects and ids ----
    void pf_newUpdatable(pfUpdatable *obj, int node);
    void pf_setId(int id, pfUpdatable *copy);
    // The copy the calling process must use: this buffer's, else the
    // application buffer's; null for a destroyed or unknown object.
    pfUpdatable *pf_indexUpdatable(const pfUpdatable *obj) const;
    // This buffer's own copy at `id`, or null.
    pfUpdatable *pf_getCopy(int id) const
    {
        return (id >= 0 && id < idTable.count) ? idTable.array[id] : nullptr;
    }
    void setScope(pfObject *obj, int in);
    int getScope(pfObject *obj) const;

    // ---- changes, new objects and hand-off ----
    void pf_prepareNewUpdatables(int keep);
    int pf_bufferCloneUpdatable(pfUpdatable *obj);
    void pf_propagateUpdates(pfBuffer *source, int handOn);
    // Adds to or removes from one of this buffer's per-class lists under
    // the class-list lock; 0 when the buffer has no such list.
    int pf_updateList(pfUpdatableList *list, pfUpdatable *obj, int add);

    // ---- database buffers and merging ----
    static void merge(void);
    void pf_mergeBuffers(void);
    void pf_merge(pfBuffer *other);
    int pf_addMergeUpdate(int code, pfUpdatable *obj, pfUpdatable *arg);
    int pf_applyMergeUpdate(pfMergeUp &rec);

    // ---- deferred deletion ----
    static int unrefDelete(const void *p);
    static int checkDelete(const void *p);
    static void pf_deleteMem(pfMemory *m);
    void pf_addDeletionUpdate(pfMemory *m);
    void pf_destroyUpdatable(pfUpdatable *copy, int release);
    void pf_mergeDeletes(pfBuffer *dbBuf);
    void pf_updateIdTable(void);
    // Releases what no consumer can still see (the database stage's sweep);
    // `all`: everything queued, for a caller that knows no stage holds any
    // of it (_pfSweepDeletes).
    void pf_sweepDeletes(bool all = false);

    int createFlag;
    plLock *idLock;
    plLock *bufListLock;
    plLock *classListLock;
    pfUpdatablePList idTable;
    int cycleIndex;
    int numLists;
    pfUpdateList **lists;
    pfIntList newIds;
    pfDeleteList deleteList;
    int attachCount;
    pfVoidList dbBuffers;
    pfVoidList dbSnapshot;
    pfMergeUpdateList *mergeList;
    plSema *mergeSema;
    pfIdChangeLog *idLog;
    pfIdChangeLog *spareLog;
    pfBuffer *parent;
    int parentIndex;
    pfUpdatableList *sceneList;
    pfUpdatableList *lsourceList;
    pfUpdatableList *sequenceList;
    // Pipes, pipe windows, channels, earth/sky objects and frame
    // statistics: refreshed whole in the draw buffers.
    pfUpdatableList copyList;

private:
    int isApp(void) const;
    // Whether the record's object is this buffer's copy at its id.
    pfUpdatable *present(int32_t id, uint64_t serial) const;
    void logChange(int id, pfUpdatable *copy);
};

// The calling process's buffer (each process has its own), the
// application buffer and the downstream buffers (set before any fork).
extern pfBuffer *_pfCurrentBuffer;
extern pfBuffer *_pfAppBuffer;
extern pfVoidList *_pfBufferList;
extern int _pfUpdateListSize;

// The object with buffer id `id` in the calling process's own buffer (the
// application's when it has none; never another process's copy) when it
// is a T, else null.
template <class T>
T *_pfOwnCopy(int id)
{
    const pfBuffer *b = _pfCurrentBuffer ? _pfCurrentBuffer : _pfAppBuffer;
    pfUpdatable *u = b ? b->pf_getCopy(id) : nullptr;
    return (u && u->isOfType(T::getClassType())) ? static_cast<T *>(u) : nullptr;
}

inline pfBuffer *_pfDownstreamBuffer(int i)
{
    return (_pfBufferList && i >= 0 && i < _pfBufferList->count) ? static_cast<pfBuffer *>(_pfBufferList->array[i])
                                                                  : nullptr;
}

#endif
