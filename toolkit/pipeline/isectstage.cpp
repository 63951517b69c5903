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
#include "proc.h"
#include "procstate.h"
#include "stagecells.h"

#include <cstring>

void (*_pfUnrefCycleSlotHook)(int slot);

namespace {
using StageFunc = void (*)(void *data);

// What the application keeps of a stage's frames.
struct StageRecord {
    int prevFrame = 0;
    int frame = 0;
    double start = 0.0;
    double end = 0.0;
};

// Everything that tells the ISECT stage from the DBASE stage.
struct Stage {
    pfStageCells pfSharedCells::*cells;
    pfStageSemas *semas;
    int *forked;
    // What the stage runs when it has no function; null: nothing, and an
    // unforked stage without a function is not run at all.
    void (*byDefault)(void);
    StageRecord record;
};
Stage isectStage{&pfSharedCells::isect, &_pfIsectSemas, &_pfIsectForked, nullptr, {}};
Stage dbaseStage{&pfSharedCells::dbase, &_pfDBaseSemas, &_pfDBaseForked, pfDBase, {}};

Stage *stageOf(unsigned stage)
{
    if (stage == PFPROC_ISECT)
        return &isectStage;
    if (stage == PFPROC_DBASE)
        return &dbaseStage;
    return nullptr;
}

// Null before pfInit.
pfStageCells *cellsOf(const Stage &st)
{
    return _pfCells ? &(_pfCells->*st.cells) : nullptr;
}

void runFunc(const Stage &st, StageFunc fn, void *data)
{
    if (fn)
        fn(data);
    else if (st.byDefault)
        st.byDefault();
}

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

void setFunc(const char *caller, const Stage &st, StageFunc fn)
{
    if (!refuseBeforeInit(caller))
        cellsOf(st)->func = reinterpret_cast<void *>(fn);
}

StageFunc getFunc(const Stage &st)
{
    const pfStageCells *c = cellsOf(st);
    return c ? reinterpret_cast<StageFunc>(c->func) : nullptr;
}

// A size change frees the block; a block is allocated at the new size
// rounded up to a multiple of 4. Sizes are compared rounded, so asking
// again for any size that rounds the same keeps the block and its contents.
void *allocData(const char *caller, const Stage &st, int size)
{
    if (refuseBeforeInit(caller))
        return nullptr;
    if (size < 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s() Bad size %d.", caller, size);
        return nullptr;
    }
    pfStageCells &c = *cellsOf(st);
    const int rounded = (size + 3) & ~3;
    if (rounded == c.dataSize && (c.data || rounded == 0))
        return c.data;
    if (c.data)
        pfMemory::free(c.data);
    c.data = nullptr;
    c.dataSize = rounded;
    if (rounded > 0)
        c.data = pfMemory::malloc(static_cast<size_t>(rounded), pfGetSharedArena());
    if (rounded > 0 && !c.data)
        c.dataSize = 0;
    return c.data;
}

void *getData(const Stage &st)
{
    const pfStageCells *c = cellsOf(st);
    return c ? c->data : nullptr;
}

void passData(const Stage &st)
{
    if (pfStageCells *c = cellsOf(st))
        c->pass = 1;
}

// Between the stage's go and took-data, while the application waits: the
// function is read with the data, and a passed block is copied.
StageFunc takeFrame(const Stage &st)
{
    pfStageCells &c = *cellsOf(st);
    auto fn = reinterpret_cast<StageFunc>(c.func);
    if (fn) {
        if (ownBlock.size != c.dataSize) {
            if (ownBlock.data)
                pfMemory::free(ownBlock.data);
            ownBlock.data = c.dataSize > 0 ? pfMemory::malloc(static_cast<size_t>(c.dataSize), nullptr) : nullptr;
            ownBlock.size = ownBlock.data ? c.dataSize : 0;
        }
        if (c.pass) {
            if (ownBlock.data && c.data)
                memcpy(ownBlock.data, c.data, static_cast<size_t>(ownBlock.size));
            c.pass = 0;
        }
    }
    _pfSemaV(st.semas->took);
    return fn;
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
    setFunc("pfIsectFunc", isectStage, func);
}

pfIsectFuncType pfGetIsectFunc(void)
{
    return getFunc(isectStage);
}

void *pfAllocIsectData(int size)
{
    return allocData("pfAllocIsectData", isectStage, size);
}

void *pfGetIsectData(void)
{
    return getData(isectStage);
}

void pfPassIsectData(void)
{
    passData(isectStage);
}

void pfDBaseFunc(pfDBaseFuncType func)
{
    setFunc("pfDBaseFunc", dbaseStage, func);
}

pfDBaseFuncType pfGetDBaseFunc(void)
{
    return getFunc(dbaseStage);
}

void *pfAllocDBaseData(int size)
{
    return allocData("pfAllocDBaseData", dbaseStage, size);
}

void *pfGetDBaseData(void)
{
    return getData(dbaseStage);
}

void pfPassDBaseData(void)
{
    passData(dbaseStage);
}

void _pfGetIsectRecord(int *prevFrame, double *start, double *end)
{
    const StageRecord &r = isectStage.record;
    if (prevFrame)
        *prevFrame = r.prevFrame;
    if (start)
        *start = r.start;
    if (end)
        *end = r.end;
}

// ------------------------------------------------ the application's part

int _pfStartProc(unsigned stage)
{
    Stage *st = stageOf(stage);
    if (!st) {
        pfNotify(PFNFY_FATAL, PFNFY_INTERNAL, "startProc() BOGUS process 0x%x\n", stage);
        return 0;
    }
    if (!*st->forked || !_pfCells || loadIdle(st->semas->idle) != 1)
        return 0;
    // A stage still busy with an earlier frame is left alone; its changes
    // wait in its update list for the next start.
    StageRecord &r = st->record;
    r.prevFrame = r.frame;
    // The stage is idle, so it is done with the frame it last took.
    if (st == &isectStage && _pfConsumerFrames && _pfNumPipes() < _pfNumConsumers)
        _pfConsumerFrames[_pfNumPipes()] = r.prevFrame;
    r.frame = pfGetFrameCount();
    const pfStageCells &c = *cellsOf(*st);
    r.start = c.start;
    r.end = c.end;
    _pfSemaV(st->semas->go);
    return 1;
}

void _pfSyncProc(unsigned stage)
{
    if (const Stage *st = stageOf(stage))
        _pfWaitStage(st->semas->took, -1, stage);
    else
        pfNotify(PFNFY_FATAL, PFNFY_INTERNAL, "syncProc() BOGUS process 0x%x\n", stage);
}

void _pfInlineProc(unsigned stage)
{
    if (!_pfCells)
        return;
    Stage *st = stageOf(stage);
    if (!st) {
        pfNotify(PFNFY_FATAL, PFNFY_INTERNAL, "inlineProc() BOGUS process 0x%x\n", stage);
        return;
    }
    pfStageCells &c = *cellsOf(*st);
    auto fn = reinterpret_cast<StageFunc>(c.func);
    if (*st->forked || (!fn && !st->byDefault))
        return;
    StageRecord &r = st->record;
    r.frame = r.prevFrame = pfGetFrameCount();
    r.start = c.start = pfGetTime();
    runFunc(*st, fn, c.data);
    r.end = c.end = pfGetTime();
}

// ------------------------------------------------------ the stage loops

void _pfIsectLoop(void)
{
    _pfInstallChildExit();
    pfStageCells &c = _pfCells->isect;
    for (;;) {
        _pfSemaP(_pfIsectSemas.go);
        storeIdle(_pfIsectSemas.idle, 0);
        pfBuffer *buf = _pfCurrentBuffer;
        buf->pf_propagateUpdates(nullptr, 0);
        StageFunc fn = takeFrame(isectStage);

        _pfCallStageConfigFunc(-1, PFPROC_ISECT);
        c.start = pfGetTime();
        if (fn) {
            pfCycleBuffer::setCurIndex(buf->cycleIndex);
            fn(ownBlock.data);
        }
        if (_pfUnrefCycleSlotHook)
            _pfUnrefCycleSlotHook(buf->cycleIndex);
        c.end = pfGetTime();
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
    // Processor 0 of those the program was given; where it may not be
    // bound, it stays where it is allowed.
    plBindProcessor(0);
    pfStageCells &c = _pfCells->dbase;
    for (;;) {
        _pfSemaP(_pfDBaseSemas.go);
        storeIdle(_pfDBaseSemas.idle, 0);
        if (_pfAppBuffer && _pfDBaseBuffer)
            _pfAppBuffer->pf_mergeDeletes(_pfDBaseBuffer);
        StageFunc fn = takeFrame(dbaseStage);

        if (_pfAsyncDeleteLock && _pfSetLock(_pfAsyncDeleteLock)) {
            if (_pfDBasePendingList && _pfAsyncDeleteList) {
                _pfDBasePendingList->append(*_pfAsyncDeleteList);
                _pfAsyncDeleteList->setNum(0);
            }
            _pfUnsetLock(_pfAsyncDeleteLock);
        }
        _pfCallStageConfigFunc(-1, PFPROC_DBASE);
        c.start = pfGetTime();
        runFunc(dbaseStage, fn, ownBlock.data);
        c.end = pfGetTime();
        storeIdle(_pfDBaseSemas.idle, 1);
    }
}
