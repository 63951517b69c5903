// The intersection and database stages: their processes' loops and their
// part of the application's frame.
#include "buffer.h"
#include "pfpipeline.h"
#include "process.h"
#include "procstate.h"
#include "stagecells.h"

int _pfStartProc(unsigned stage)
{
    if (stage == PFPROC_ISECT && _pfIsectForked) {
        _pfSemaV(_pfIsectSemas.go);
        return 1;
    }
    if (stage == PFPROC_DBASE && _pfDBaseForked) {
        _pfSemaV(_pfDBaseSemas.go);
        return 1;
    }
    return 0;
}

void _pfSyncProc(unsigned stage)
{
    if (stage == PFPROC_ISECT)
        _pfWaitStage(_pfIsectSemas.took, -1, PFPROC_ISECT);
    else if (stage == PFPROC_DBASE)
        _pfWaitStage(_pfDBaseSemas.took, -1, PFPROC_DBASE);
}

void _pfInlineProc(unsigned stage)
{
    if (stage == PFPROC_DBASE)
        pfDBase();
}

void _pfIsectLoop(void)
{
    for (;;) {
        _pfSemaP(_pfIsectSemas.go);
        _pfCurrentBuffer->pf_propagateUpdates(nullptr, 0);
        _pfCallStageConfigFunc(-1, PFPROC_ISECT);
        _pfSetWatermark(_pfNumPipes());
        _pfSemaV(_pfIsectSemas.took);
    }
}

void _pfDBaseLoop(void)
{
    for (;;) {
        _pfSemaP(_pfDBaseSemas.go);
        _pfCallStageConfigFunc(-1, PFPROC_DBASE);
        pfDBase();
        _pfSemaV(_pfDBaseSemas.took);
    }
}
