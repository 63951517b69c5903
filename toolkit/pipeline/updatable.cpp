#include "updatable.h"

#include "arenas.h"
#include "buffer.h"
#include "lock.h"
#include "node.h"
#include "notify.h"
#include "procstate.h"
#include "type.h"

#include <atomic>

pfType *pfUpdatable::classType;

namespace {

// Before initialisation has made the shared serial counter (tests of the
// class alone), serials come from here.
std::atomic<uint64_t> localSerial{1};

int32_t skipDead(int32_t id)
{
    return id == pfUpdatable::DeadId ? id + 1 : id;
}
} // namespace

// Serial numbers tell an object from a later one that took over its id;
// one shared counter, like the id counters (procstate.cpp).
extern std::atomic<uint64_t> *_pfSerialCount;

void pfUpdatable::init(void)
{
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfUpdatable", 1);
}

void *pfUpdatable::operator new(size_t size) noexcept
{
    if (!_pfConfiged) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "Cannot create libpf object before pfConfig.");
        return nullptr;
    }
    // A process whose buffer may not create objects would grow its own id
    // table while the application stores copies into it.
    if (_pfCurrentBuffer && !_pfCurrentBuffer->createFlag) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "Cannot create objects in this buffer.\n");
        return nullptr;
    }
    return pfObject::operator new(size, _pfSharedArena);
}

void pfUpdatable::operator delete(void *block)
{
    pfObject::operator delete(block);
}

int32_t _pfNewUpdatableId(int node)
{
    plLockHold lock(_pfGlobalLock);
    pfIntList *freeList = node ? _pfFreeNodeIdList : _pfFreeMiscIdList;
    if (freeList && freeList->count > 0)
        return freeList->array[--freeList->count];
    static int32_t localNode = 128, localMisc = 0;
    int *nodeCount = _pfNodeIdCount ? _pfNodeIdCount : &localNode;
    int *miscCount = _pfMiscIdCount ? _pfMiscIdCount : &localMisc;
    if (!node && *miscCount < 128) {
        int32_t id = skipDead(*miscCount);
        *miscCount = id + 1;
        return id;
    }
    int32_t id = skipDead(*nodeCount);
    *nodeCount = id + 1;
    // Past 127 the other objects share the node counter; theirs stays above
    // 127 so they never go back to the low range.
    if (!node)
        *miscCount = id;
    return id;
}

void _pfReleaseUpdatableId(int32_t id, int node)
{
    if (id < 0 || id == pfUpdatable::DeadId)
        return;
    plLockHold lock(_pfGlobalLock);
    pfIntList *freeList = node ? _pfFreeNodeIdList : _pfFreeMiscIdList;
    if (freeList)
        freeList->insert(freeList->count, id);
}

static uint64_t nextSerial(void)
{
    if (_pfSerialCount)
        return _pfSerialCount->fetch_add(1, std::memory_order_relaxed);
    return localSerial.fetch_add(1, std::memory_order_relaxed);
}

pfUpdatable::pfUpdatable(pfBuffer *buf) : id(-1), serial(nextSerial())
{
    type = classType;
    if (buf)
        buf->pf_newUpdatable(this, 0);
    else
        id = _pfNewUpdatableId(0);
}

pfUpdatable::pfUpdatable(pfBuffer *buf, int) : id(-1), serial(nextSerial())
{
    type = classType;
    if (buf)
        buf->pf_newUpdatable(this, 1);
    else
        id = _pfNewUpdatableId(1);
}

pfUpdatable::pfUpdatable(const pfUpdatable *src, pfBuffer *buf) : id(src->id), serial(src->serial)
{
    type = classType;
    if (buf)
        buf->pf_setId(id, this);
}

pfUpdatable::~pfUpdatable()
{
    // A stale pointer to a destroyed copy shows this until the memory is
    // reused: a debugging aid, never something to rely on.
    id = DeadId;
}

int pfUpdatable::setUserData(void *data)
{
    int r = pfObject::setUserData(data);
    pf_addUpdate(UpdUserData);
    return r;
}

void pfUpdatable::pf_copy(const pfUpdatable *) {}

void pfUpdatable::pf_copy(const pfUpdatable *src, int mode)
{
    if (mode == 1)
        pfObject::parentCopy(src, 0);
}

void pfUpdatable::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    if (code == UpdUserData) {
        pfObject::setUserData(src->getUserData());
        return;
    }
    pfNotify(PFNFY_WARN, PFNFY_INTERNAL,
             "Attempt to apply unknown pfUpdatable update %d to object of type %s whose id is %d.", code,
             getTypeName(), id);
}

int pfUpdatable::pf_applyMergeUpdate(const pfMergeUp &rec)
{
    pfNotify(PFNFY_WARN, PFNFY_INTERNAL,
             "pf_applyMergeUpdate() Attempt to apply unknown pfUpdatable merge update %d to object of type %s whose "
             "id is %d.",
             rec.code, getTypeName(), id);
    return 0;
}

int pfUpdatable::pf_needsUpdate(void) const
{
    return 1;
}

int pfUpdatable::pf_updateBufferList(pfBuffer *, int)
{
    return 0;
}

void pfUpdatable::pf_deferDestroy(bool appFallback)
{
    pfBuffer *b = _pfCurrentBuffer ? _pfCurrentBuffer : (appFallback ? _pfAppBuffer : nullptr);
    if (b)
        b->pf_addDeletionUpdate(this);
    else
        destroy();
}

void pfUpdatable::pf_addUpdate(int code)
{
    if (!pf_needsUpdate())
        return;
    pfBuffer *b = _pfCurrentBuffer;
    if (!b)
        return;
    for (int i = b->numLists - 1; i >= 0; i--)
        b->lists[i]->append(id, code);
}

int pfUpdatable::pf_isNode(void) const
{
    return pfNode::classType && isOfType(pfNode::classType);
}
