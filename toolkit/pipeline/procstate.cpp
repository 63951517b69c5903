#include "procstate.h"

#include "arena.h"
#include "arenas.h"
#include "buffer.h"
#include "hash.h"
#include "lock.h"
#include "notify.h"
#include "pfpipeline.h"
#include "pipe.h"
#include "updatable.h"

#include <atomic>
#include <new>

plLock *_pfGlobalLock;
int *_pfNodeIdCount;
int *_pfMiscIdCount;
pfIntList *_pfFreeNodeIdList;
pfIntList *_pfFreeMiscIdList;
pfHashTable *_pfNameTable;
std::atomic<uint64_t> *_pfSerialCount;
int _pfConfiged;
int *_pfFrameCount;
int _pfNumConsumers;
int *_pfConsumerFrames;
plLock *_pfAsyncDeleteLock;
pfVoidList *_pfAsyncDeleteList;
pfVoidList *_pfDBasePendingList;
pfBuffer *_pfDBaseBuffer;

namespace {
int procStage;

// Allocates a T from pfStruct memory and constructs it in place from value. It returns null when
// the allocation fails, so any cell pointer set from it may be null.
template <class T, class V>
T *sharedCell(V value)
{
    void *p = pfStruct::malloc(sizeof(T));
    return p ? new (p) T(value) : nullptr;
}
} // namespace

void _pfInitShared(void)
{
    // _pfGlobalLock is the first thing made, so finding it set means an earlier call has run, and
    // this call returns at once.
    if (_pfGlobalLock)
        return;
    if (!_pfSharedArena || !_pfSemaArena)
        pfInitArenas();
    _pfGlobalLock = plNewLock(_pfSemaArena);
    _pfAsyncDeleteLock = plNewLock(_pfSemaArena);
    // Node ids count up from 128, misc ids from 0 and the serial counter from 1.
    _pfNodeIdCount = sharedCell<int>(128);
    _pfMiscIdCount = sharedCell<int>(0);
    _pfSerialCount = sharedCell<std::atomic<uint64_t>>(uint64_t{1});
    _pfFrameCount = sharedCell<int>(0);
    _pfFreeNodeIdList = new pfIntList(16);
    _pfFreeMiscIdList = new pfIntList(16);
    _pfNameTable = new pfHashTable(PF_NODE_NAME_TABLE_SIZE);
    _pfAsyncDeleteList = new pfVoidList(8);
    _pfDBasePendingList = new pfVoidList(8);
    _pfUpdateListSize = PF_UPDATE_LIST_SIZE;
    _pfInitClasses();
}

int _pfBootstrapConfig(int downstream, int consumers)
{
    if (_pfConfiged)
        return 0;
    _pfInitShared();
    _pfConfiged = 1;
    procStage = PFPROC_APP | PFPROC_CULL | PFPROC_DRAW | PFPROC_ISECT | PFPROC_DBASE;
    _pfBufferList = new pfVoidList(downstream > 0 ? downstream : 1);
    _pfAppBuffer = new pfBuffer(nullptr, downstream, _pfUpdateListSize, 1);
    for (int i = 0; i < downstream; i++)
        _pfBufferList->insert(_pfBufferList->count, new pfBuffer(_pfAppBuffer, 0, 0, 0));
    // A negative consumer count becomes 0, and then no watermark array is allocated.
    _pfNumConsumers = consumers > 0 ? consumers : 0;
    if (_pfNumConsumers > 0) {
        _pfConsumerFrames = static_cast<int *>(pfStruct::malloc(sizeof(int) * static_cast<size_t>(_pfNumConsumers)));
        for (int i = 0; i < _pfNumConsumers; i++)
            _pfConsumerFrames[i] = -1;
    }
    _pfAppBuffer->select();
    return 1;
}

void _pfBootstrapFrame(void)
{
    if (_pfAppBuffer)
        _pfAppBuffer->pf_prepareNewUpdatables(0);
    if (_pfFrameCount)
        (*_pfFrameCount)++;
}

void _pfSetStage(int stage)
{
    procStage = stage;
}

int pfGetStage(void)
{
    return procStage;
}

int pfGetFrameCount(void)
{
    // A stage process works on an older frame than the one the
    // application is making: its pipe copy carries that frame's number.
    if (_pfCurrentPipe && !(procStage & PFPROC_APP))
        return _pfCurrentPipe->pf_getFrameCount();
    return _pfFrameCount ? *_pfFrameCount : 0;
}
