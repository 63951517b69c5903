// The intersection and database stages: the functions and data blocks the
// application gives them, their processes' loops and their part of the
// application's frame.
#include "arenas.h"
#include "buffer.h"
#include "clock.h"
#include "cyclebuf.h"
#include "notify.h"
#include "pfpipeline.h"
#include "process.h"
#include "procstate.h"
#include "stagecells.h"

#include <cstring>
#include <sched.h>

void (*_pfUnrefCycleSlotHook)(int slot);

namespace {
// What the application keeps of a stage's frames.
struct StageRecord {
    int prevFrame = 0;
    int frame = 0;
    double start = 0.0;
    double end = 0.0;
};
StageRecord isectRecord, dbaseRecord;

// A forked stage's own copy of its data block: the application may change
// its block as soon as the stage has taken the frame.
struct OwnBlock {
    void *data = nullptr;
    int size = 0;
};
OwnBlock ownBlock;

bool refuseBeforeInit(const char *fn)
{
    if (_pfCells)
        return false;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s() Must call after pfInit.", fn);
    return true;
}

// A size change frees the block; a block is allocated at the new size
// rounded up to a multiple of 4. Sizes are compared rounded, so asking
// again for any size that rounds the same keeps the block and its contents.
void *allocData(const char *fn, void *&block, int &stored, int size)
{
    if (size < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s() Bad size %d.", fn, size);
        return nullptr;
    }
    const int rounded = (size + 3) & ~3;
    if (rounded == stored && (block || rounded == 0))
        return block;
    if (block)
        pfMemory::free(block);
    block = nullptr;
    stored = rounded;
    if (rounded > 0)
        block = pfMemory::malloc(static_cast<size_t>(rounded), pfGetSharedArena());
    if (rounded > 0 && !block)
        stored = 0;
    return block;
}

// Between the stage's go and took-data, while the application waits.
void takeBlock(const void *shared, int size, int &pass)
{
    if (ownBlock.size != size) {
        if (ownBlock.data)
            pfMemory::free(ownBlock.data);
        ownBlock.data = size > 0 ? pfMemory::malloc(static_cast<size_t>(size), nullptr) : nullptr;
        ownBlock.size = ownBlock.data ? size : 0;
    }
    if (pass) {
        if (ownBlock.data && shared)
            memcpy(ownBlock.data, shared, static_cast<size_t>(ownBlock.size));
        pass = 0;
    }
}

int loadIdle(const int *cell)
{
    return cell ? __atomic_load_n(cell, __ATOMIC_ACQUIRE) : 0;
}

void storeIdle(int *cell, int v)
{
    if (cell)
        __atomic_store_n(cell, v, __ATOMIC_RELEASE);
}
} // namespace

// -------------------------------------------------------- flat functions

void pfIsectFunc(pfIsectFuncType func)
{
    if (!refuseBeforeInit("pfIsectFunc"))
        _pfCells->isectFunc = reinterpret_cast<void *>(func);
}

pfIsectFuncType pfGetIsectFunc(void)
{
    return _pfCells ? reinterpret_cast<pfIsectFuncType>(_pfCells->isectFunc) : nullptr;
}

void *pfAllocIsectData(int size)
{
    if (refuseBeforeInit("pfAllocIsectData"))
        return nullptr;
    return allocData("pfAllocIsectData", _pfCells->isectData, _pfCells->isectDataSize, size);
}

void *pfGetIsectData(void)
{
    return _pfCells ? _pfCells->isectData : nullptr;
}

void pfPassIsectData(void)
{
    if (_pfCells)
        _pfCells->isectPass = 1;
}

void pfDBaseFunc(pfDBaseFuncType func)
{
    if (!refuseBeforeInit("pfDBaseFunc"))
        _pfCells->dbaseFunc = reinterpret_cast<void *>(func);
}

pfDBaseFuncType pfGetDBaseFunc(void)
{
    return _pfCells ? reinterpret_cast<pfDBaseFuncType>(_pfCells->dbaseFunc) : nullptr;
}

void *pfAllocDBaseData(int size)
{
    if (refuseBeforeInit("pfAllocDBaseData"))
        return nullptr;
    return allocData("pfAllocDBaseData", _pfCells->dbaseData, _pfCells->dbaseDataSize, size);
}

void *pfGetDBaseData(void)
{
    return _pfCells ? _pfCells->dbaseData : nullptr;
}

void pfPassDBaseData(void)
{
    if (_pfCells)
        _pfCells->dbasePass = 1;
}

void _pfGetIsectRecord(int *prevFrame, double *start, double *end)
{
    if (prevFrame)
        *prevFrame = isectRecord.prevFrame;
    if (start)
        *start = isectRecord.start;
    if (end)
        *end = isectRecord.end;
}

// ------------------------------------------------ the application's part

int _pfStartProc(unsigned stage)
{
    const bool isect = stage == PFPROC_ISECT;
    if (!isect && stage != PFPROC_DBASE) {
        pfNotify(PFNFY_FATAL, PFNFY_INTERNAL, "startProc() BOGUS process 0x%x\n", stage);
        return 0;
    }
    const pfStageSemas &s = isect ? _pfIsectSemas : _pfDBaseSemas;
    if (!(isect ? _pfIsectForked : _pfDBaseForked) || !_pfCells || loadIdle(s.idle) != 1)
        return 0;
    // A stage still busy with an earlier frame is left alone; its changes
    // wait in its update list for the next start.
    StageRecord &r = isect ? isectRecord : dbaseRecord;
    r.prevFrame = r.frame;
    // The stage is idle, so it is done with the frame it last took.
    if (isect && _pfConsumerFrames && _pfNumPipes() < _pfNumConsumers)
        _pfConsumerFrames[_pfNumPipes()] = r.prevFrame;
    r.frame = pfGetFrameCount();
    r.start = isect ? _pfCells->isectStart : _pfCells->dbaseStart;
    r.end = isect ? _pfCells->isectEnd : _pfCells->dbaseEnd;
    _pfSemaV(s.go);
    return 1;
}

void _pfSyncProc(unsigned stage)
{
    if (stage == PFPROC_ISECT)
        _pfWaitStage(_pfIsectSemas.took, -1, PFPROC_ISECT);
    else if (stage == PFPROC_DBASE)
        _pfWaitStage(_pfDBaseSemas.took, -1, PFPROC_DBASE);
    else
        pfNotify(PFNFY_FATAL, PFNFY_INTERNAL, "syncProc() BOGUS process 0x%x\n", stage);
}

void _pfInlineProc(unsigned stage)
{
    if (!_pfCells)
        return;
    if (stage == PFPROC_ISECT) {
        auto fn = reinterpret_cast<pfIsectFuncType>(_pfCells->isectFunc);
        if (_pfIsectForked || !fn)
            return;
        isectRecord.frame = isectRecord.prevFrame = pfGetFrameCount();
        isectRecord.start = _pfCells->isectStart = pfGetTime();
        fn(_pfCells->isectData);
        isectRecord.end = _pfCells->isectEnd = pfGetTime();
    } else if (stage == PFPROC_DBASE) {
        if (_pfDBaseForked)
            return;
        auto fn = reinterpret_cast<pfDBaseFuncType>(_pfCells->dbaseFunc);
        dbaseRecord.frame = dbaseRecord.prevFrame = pfGetFrameCount();
        dbaseRecord.start = _pfCells->dbaseStart = pfGetTime();
        if (fn)
            fn(_pfCells->dbaseData);
        else
            pfDBase();
        dbaseRecord.end = _pfCells->dbaseEnd = pfGetTime();
    } else {
        pfNotify(PFNFY_FATAL, PFNFY_INTERNAL, "inlineProc() BOGUS process 0x%x\n", stage);
    }
}

// ------------------------------------------------------ the stage loops

void _pfIsectLoop(void)
{
    _pfInstallChildExit();
    for (;;) {
        _pfSemaP(_pfIsectSemas.go);
        storeIdle(_pfIsectSemas.idle, 0);
        pfBuffer *buf = _pfCurrentBuffer;
        buf->pf_propagateUpdates(nullptr, 0);
        // The function is read with the data, while the application waits.
        auto fn = reinterpret_cast<pfIsectFuncType>(_pfCells->isectFunc);
        if (fn)
            takeBlock(_pfCells->isectData, _pfCells->isectDataSize, _pfCells->isectPass);
        _pfSemaV(_pfIsectSemas.took);

        _pfCallStageConfigFunc(-1, PFPROC_ISECT);
        _pfCells->isectStart = pfGetTime();
        if (fn) {
            pfCycleBuffer::setCurIndex(buf->cycleIndex);
            fn(ownBlock.data);
        }
        if (_pfUnrefCycleSlotHook)
            _pfUnrefCycleSlotHook(buf->cycleIndex);
        _pfCells->isectEnd = pfGetTime();
        storeIdle(_pfIsectSemas.idle, 1);
    }
}

void _pfDBaseLoop(void)
{
    // Its own buffer, in which pfDBase mirrors the application's id table
    // and keeps the pending deletions; outside pfDBase it has none.
    _pfDBaseBuffer = new pfBuffer(nullptr, _pfBufferList ? _pfBufferList->count : 0, _pfUpdateListSize, 1);
    _pfCurrentBuffer = nullptr;
    _pfInstallChildExit();
    // Processor 0 only; where this process may not run there, it stays
    // where it is allowed.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(0, &cpus);
    sched_setaffinity(0, sizeof cpus, &cpus);
    for (;;) {
        _pfSemaP(_pfDBaseSemas.go);
        storeIdle(_pfDBaseSemas.idle, 0);
        if (_pfAppBuffer && _pfDBaseBuffer)
            _pfAppBuffer->pf_mergeDeletes(_pfDBaseBuffer);
        auto fn = reinterpret_cast<pfDBaseFuncType>(_pfCells->dbaseFunc);
        if (fn)
            takeBlock(_pfCells->dbaseData, _pfCells->dbaseDataSize, _pfCells->dbasePass);
        _pfSemaV(_pfDBaseSemas.took);

        if (_pfAsyncDeleteLock && _pfSetLock(_pfAsyncDeleteLock)) {
            if (_pfDBasePendingList && _pfAsyncDeleteList) {
                _pfDBasePendingList->append(*_pfAsyncDeleteList);
                _pfAsyncDeleteList->setNum(0);
            }
            _pfUnsetLock(_pfAsyncDeleteLock);
        }
        _pfCallStageConfigFunc(-1, PFPROC_DBASE);
        _pfCells->dbaseStart = pfGetTime();
        if (fn)
            fn(ownBlock.data);
        else
            pfDBase();
        _pfCells->dbaseEnd = pfGetTime();
        storeIdle(_pfDBaseSemas.idle, 1);
    }
}
