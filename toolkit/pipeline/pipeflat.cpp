// The frame pipeline's object flat functions, made from their table.
#include "buffer.h"
#include "flatgen.h"
#include "pfpipeline.h"
#include "traverser.h"

pfUpdatable *_pfMapToCopy(pfUpdatable *obj)
{
    if (_pfCurrentBuffer)
        return _pfCurrentBuffer->pf_indexUpdatable(obj);
    // A process outside any buffer (the database process between its
    // sweeps) sees the application's copies.
    if (_pfAppBuffer)
        return _pfAppBuffer->pf_indexUpdatable(obj);
    return obj;
}

PF_PIPELINE_FLAT(PF_FLAT_DEFINE)
