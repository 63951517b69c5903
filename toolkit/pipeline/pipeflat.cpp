// The frame pipeline's object flat functions, made from their table.
#include "buffer.h"
#include "flatgen.h"
#include "pfpipeline.h"
#include "pfpwin.h"
#include "traverser.h"
// pipes, pipe windows, channels
#include "channel.h"
#include "pipe.h"
#include "pwin.h"
#include "window.h"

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

// ---- pipes, pipe windows, channels
PF_PIPE_FLAT(PF_FLAT_DEFINE)
PF_PWIN_FLAT(PF_FLAT_DEFINE)
PF_CHAN_FLAT(PF_FLAT_DEFINE)

pfType *pfGetPipeClassType(void)
{
    return pfPipe::getClassType();
}

pfPipeWindow *pfNewPWin(pfPipe *pipe)
{
    return pfPipeWindow::create(pipe);
}

pfType *pfGetPWinClassType(void)
{
    return pfPipeWindow::getClassType();
}

pfChannel *pfNewChan(pfPipe *pipe)
{
    return pfChannel::create(pipe);
}

pfType *pfGetChanClassType(void)
{
    return pfChannel::getClassType();
}
