// The utility data pool and the event queues kept in it.
#include "pfulocal.h"

#include "dpool.h"
#include "notify.h"
#include "pfpipeline.h"
#include "prdpool.h"
#include "procstate.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
// Cached handle: once set, openUtilPool returns it without attaching or creating.
pfDataPool *utilPool;
// Only read when the pool is created, so pfuDPoolSize has no effect once the pool exists.
int dpoolSize = 65536;
// The pool that pfuNewEventQ uses when given none.
pfDataPool *defaultQueuePool;
// The pool's name is fixed the first time a process needs it and kept, so
// a process forked afterwards (before the process model exists, when the
// application's id is still the caller's own) names the same pool.
char utilName[32];
// The process that made the pool takes its file away when it ends.
pid_t creatorPid;
// atexit is registered once, even if the pool is released and made again.
bool exitHookSet;

struct InitialBlock {
    int id;
    size_t size;
};
// These blocks are allocated and zeroed only when this process creates the pool, not when it
// attaches to an existing one. A failed allocation is skipped silently.
const InitialBlock initialBlocks[] = {
    {0x10000000, 4}, {static_cast<int>(0x80000002u), 8964}, {0x400, 440}, {0x100, 12},
    {PFU_DEVICE_INPUT_ID, sizeof(pfuDeviceInput)}, {PFU_MOUSE_ID, sizeof(pfuMouse)},
};

// Processes that inherited the handle leave the pool alone.
void releaseAtExit(void)
{
    if (utilPool && getpid() == creatorPid)
        pfuExitUtil();
}

// Attaches by name to a pool another process made, and creates one only when none exists.
pfDataPool *openUtilPool(void)
{
    if (utilPool)
        return utilPool;
    if (!utilName[0])
        snprintf(utilName, sizeof utilName, "pfutil%d", static_cast<int>(pfGetPID(0, PFPROC_APP)));
    if ((utilPool = pfAttachDPool(utilName)))
        return utilPool;
    // Programs killed outright leave their pools: those of processes that
    // have ended go before this one adds its own.
    _pfRemoveLeftoverPools("pfutil");
    utilPool = pfCreateDPool(static_cast<size_t>(dpoolSize), utilName);
    if (!utilPool) {
        pfNotify(PFNFY_FATAL, PFNFY_RESOURCE, "pfInitUtil(): could not make pfUtil Data Pool!");
        return nullptr;
    }
    pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "pfInitUtil(): pid %d created pfUtil data pool: %s", static_cast<int>(getpid()),
             utilName);
    creatorPid = getpid();
    if (!exitHookSet) {
        atexit(releaseAtExit);
        exitHookSet = true;
    }
    for (const InitialBlock &b : initialBlocks)
        if (void *data = pfDPoolAlloc(utilPool, b.size, b.id))
            memset(data, 0, b.size);
    return utilPool;
}

// Only a positive result from pfDPoolLock counts as holding the lock.
bool lockQueue(pfuEventQueue *q)
{
    return pfDPoolLock(q) > 0;
}

void unlockQueue(pfuEventQueue *q)
{
    pfDPoolUnlock(q);
}

// Example with max 8: -3 gives 0, 12 gives 8, 5 gives 5.
int clampCount(int n, int max)
{
    return n < 0 ? 0 : (n > max ? max : n);
}

bool validDevice(int dev)
{
    return dev >= 0 && dev < PFUDEV_MAX;
}

// Copies counts and queues but not frameStamp, so the destination keeps its own frame number.
void copyEvents(pfuEventStream *dst, const pfuEventStream *src)
{
    dst->buttonFlags = src->buttonFlags;
    dst->numDevs = src->numDevs;
    dst->numKeys = src->numKeys;
    memcpy(dst->devQ, src->devQ, sizeof dst->devQ);
    memcpy(dst->devCount, src->devCount, sizeof dst->devCount);
    memcpy(dst->devVal, src->devVal, sizeof dst->devVal);
    memcpy(dst->keyQ, src->keyQ, sizeof dst->keyQ);
    memcpy(dst->keyCount, src->keyCount, sizeof dst->keyCount);
}
} // namespace

// ----------------------------------------------------- the utility pool

void pfuDPoolSize(int size)
{
    dpoolSize = size;
}

int pfuGetDPoolSize(void)
{
    return dpoolSize;
}

void pfuInitUtil(void)
{
    openUtilPool();
}

pfDataPool *pfuGetUtilDPool(void)
{
    return openUtilPool();
}

void *pfuFindUtilDPData(int id)
{
    pfDataPool *pool = openUtilPool();
    return pool ? pfDPoolFind(pool, id) : nullptr;
}

void pfuExitUtil(void)
{
    if (utilPool)
        pfReleaseDPool(utilPool);
    // A default queue pool that was the utility pool is forgotten, so the next pfuNewEventQ opens
    // a pool again.
    if (defaultQueuePool == utilPool)
        defaultQueuePool = nullptr;
    utilPool = nullptr;
    _pfuForgetInput();
}

// ---------------------------------------------------------- event queues

// The append of one stream, with the destination queue's lock held.
void _pfuAppendLocked(pfuEventQueue *dst, pfuEventStream *s)
{
    pfuEventStream *d = dst->curStream;
    if (!d)
        return;
    // Button flags are replaced, not merged.
    d->buttonFlags = s->buttonFlags;
    const int have = clampCount(d->numDevs, PFUDEV_MAX);
    int n = clampCount(s->numDevs, PFUDEV_MAX);
    // Example: with 5 free slots and 8 incoming events, 3 are dropped and n becomes 5.
    if (have + n > PFUDEV_MAX) {
        pfNotify(PFNFY_NOTICE, PFNFY_RESOURCE, "pfuCollectEvents - overflowed device event queue - dropping %d events",
                 have + n - PFUDEV_MAX);
        n = PFUDEV_MAX - have;
    }
    memcpy(d->devQ + have, s->devQ, static_cast<size_t>(n) * sizeof(int));
    memcpy(d->devVal + have, s->devVal, static_cast<size_t>(n) * sizeof(int));
    d->numDevs = have + n;

    // The character list has a fixed room; what does not fit is dropped.
    const int keysHave = clampCount(d->numKeys, PFUDEV_MAX_CHARS);
    const int keys = clampCount(s->numKeys, PFUDEV_MAX_CHARS);
    const int keysTaken = keys < PFUDEV_MAX_CHARS - keysHave ? keys : PFUDEV_MAX_CHARS - keysHave;
    memcpy(d->keyQ + keysHave, s->keyQ, static_cast<size_t>(keysTaken) * sizeof(int));
    d->numKeys = keysHave + keysTaken;

    // Counts move only for the device entries actually copied.
    for (int i = 0; i < n; i++) {
        const int dev = s->devQ[i];
        if (!validDevice(dev))
            continue;
        if (s->devCount[dev] > 0) {
            d->devCount[dev] += s->devCount[dev];
            if (dev == PFUDEV_KEYBD)
                for (int k = 0; k < keys; k++) {
                    const int c = s->keyQ[k];
                    // Only codes below the table's size are counted.
                    if (c >= 0 && c < PFUDEV_CHAR_CODES && s->keyCount[c] > 0) {
                        d->keyCount[c] += s->keyCount[c];
                        // Source counts are zeroed as they are taken, so appending the same stream
                        // again adds its queue entries but no counts.
                        s->keyCount[c] = 0;
                    }
                }
        }
        // A device listed several times is counted once.
        s->devCount[dev] = 0;
    }
}

pfuEventQueue *pfuNewEventQ(pfDataPool *pool, int id)
{
    if (!pool) {
        if (!defaultQueuePool)
            defaultQueuePool = openUtilPool();
        pool = defaultQueuePool;
    }
    if (!pool)
        return nullptr;
    auto *q = static_cast<pfuEventQueue *>(pfDPoolFind(pool, id));
    if (!q)
        q = static_cast<pfuEventQueue *>(pfDPoolAlloc(pool, sizeof(pfuEventQueue), id));
    if (!q)
        return nullptr;
    if (!lockQueue(q))
        return q;
    // Whoever comes first initialises it; later callers find it ready.
    if (q->id == 0) {
        q->id = id;
        q->pool = pool;
        q->curStream = &q->stream;
        memset(&q->stream, 0, sizeof q->stream);
    }
    unlockQueue(q);
    return q;
}

void pfuAppendEventQStream(pfuEventQueue *dst, pfuEventStream *src)
{
    if (!src)
        return;
    if (!dst) {
        pfNotify(PFNFY_NOTICE, PFNFY_USAGE, "pfuAppendEventQStream: destination event queue is NULL.");
        return;
    }
    // A stream with no device events is not appended, even if it lists keys.
    if (src->numDevs <= 0)
        return;
    if (!lockQueue(dst))
        return;
    _pfuAppendLocked(dst, src);
    unlockQueue(dst);
}

void pfuAppendEventQ(pfuEventQueue *dst, pfuEventQueue *src)
{
    if (!src)
        return;
    if (!dst) {
        pfNotify(PFNFY_NOTICE, PFNFY_USAGE, "pfuAppendEventQ: destination event queue is NULL.");
        return;
    }
    // A queue appended to itself would wait for its own lock for ever.
    if (dst == src)
        return;
    // The source lock is taken first and the destination lock inside pfuAppendEventQStream, always
    // in that order.
    if (!lockQueue(src))
        return;
    if (src->curStream)
        pfuAppendEventQStream(dst, src->curStream);
    unlockQueue(src);
}

void pfuGetEventQEvents(pfuEventStream *dst, pfuEventQueue *q)
{
    if (!q || !dst)
        return;
    if (!lockQueue(q))
        return;
    if (q->curStream)
        copyEvents(dst, q->curStream);
    unlockQueue(q);
}

// Only the first PFUDEV_RESET_DEVS device counts are cleared. Queue contents stay but are unused
// once the counts are 0, and frameStamp is kept.
void pfuResetEventStream(pfuEventStream *s)
{
    if (!s)
        return;
    s->numDevs = 0;
    s->numKeys = 0;
    memset(s->keyCount, 0, sizeof s->keyCount);
    memset(s->devCount, 0, PFUDEV_RESET_DEVS * sizeof(int));
}

void pfuResetEventQ(pfuEventQueue *q)
{
    if (!q || !lockQueue(q))
        return;
    pfuResetEventStream(q->curStream);
    unlockQueue(q);
}

void pfuIncEventStreamFrame(pfuEventStream *s)
{
    // Wraps to 0 instead of overflowing a signed int.
    if (s)
        s->frameStamp = s->frameStamp >= INT_MAX ? 0 : s->frameStamp + 1;
}

void pfuIncEventQFrame(pfuEventQueue *q)
{
    if (q)
        pfuIncEventStreamFrame(q->curStream);
}

void pfuEventQFrame(pfuEventQueue *q, int frame)
{
    if (q)
        pfuEventStreamFrame(q->curStream, frame);
}

int pfuGetEventQFrame(pfuEventQueue *q)
{
    return q ? pfuGetEventStreamFrame(q->curStream) : 0;
}

void pfuEventStreamFrame(pfuEventStream *s, int frame)
{
    if (s)
        s->frameStamp = frame;
}

int pfuGetEventStreamFrame(pfuEventStream *s)
{
    return s ? s->frameStamp : 0;
}

void pfuEventQStream(pfuEventQueue *q, pfuEventStream *s)
{
    // Redirects the queue to another stream without taking its lock.
    if (q)
        q->curStream = s;
}

pfuEventStream *pfuGetEventQStream(pfuEventQueue *q)
{
    return q ? q->curStream : nullptr;
}

void pfuEventQEvent(void) {}

void pfuGetNextEventQEvent(void) {}
