// The functions a channel's draw callback calls, and the graphics start-up
// of a process that opens a pipe window.
#include "pfframe.h"

#include "arenas.h"
#include "buffer.h"
#include "channel.h"
#include "clock.h"
#include "culler.h"
#include "dlist.h"
#include "gfxtype.h"
#include "light.h"
#include "material.h"
#include "node.h"
#include "notify.h"
#include "pfpipeline.h"
#include "pipe.h"
#include "prstate.h"
#include "prwindow.h"
#include "prxform.h"
#include "rastext.h"
#include "texenv.h"

namespace {
// This process's draw-side state.
int lastDrawFrame = -1;
int lastCullInDrawFrame = -1;
pfChannel *lastCullInDrawChan;
double drawStartTime, drawEndTime;

// Culls the draw channel's scene inside its draw: straight to GL, or into
// the scene and bin lists when they are to be played (recorded).
int preDraw(int binCall)
{
    pfPushMatrix();
    pfPushState();
    pfPipe *pipe = _pfCurrentPipe;
    int frame = pipe ? pipe->pf_getFrameCount() : pfGetFrameCount();
    if (frame != lastDrawFrame) {
        lastDrawFrame = frame;
        drawStartTime = pfGetTime();
        for (int c = 0; pipe && c < pipe->getNumChans(); c++)
            if (pfChannel *ch = pipe->getChan(c))
                if (pfCuller *cu = ch->getCuller())
                    cu->copyGlobalState();
    }
    if (!_pfCullInDraw)
        return 1;
    pfChannel *chan = _pfDrawChannel;
    pfCuller *culler = chan ? chan->getCuller() : nullptr;
    if (!culler)
        return 0;
    int recorded = chan->pf_getNumLSources() > 0 || binCall;
    // The lists of this channel were culled earlier in this frame. (Kept
    // per channel: a second channel of the pipe is culled in its turn.)
    if (recorded && lastCullInDrawFrame == frame && lastCullInDrawChan == chan)
        return 1;
    _pfCurCuller = culler;
    pfMatrix mats[pfCuller::MaxXforms];
    pfNode *path[pfTraverser::PathStorage];
    _pfPrepareCuller(culler, mats, path);
    culler->setChans(chan, chan);
    pfUpdatable *scene = (_pfCurrentBuffer && chan->sceneId >= 0) ? _pfCurrentBuffer->pf_getCopy(chan->sceneId) : nullptr;
    culler->setRoot(static_cast<pfNode *>(scene));
    pfDispList *list = recorded ? chan->pf_getSceneDList() : nullptr;
    if (list) {
        list->open();
        lastCullInDrawFrame = frame;
        lastCullInDrawChan = chan;
    }
    culler->nb_cull();
    if (list)
        pfDispList::close();
    culler->nb_draw(recorded ? 1 : 0);
    // The storage goes away with this frame of the stack.
    culler->pf_useOwnStorage();
    return recorded;
}

void postDraw(void)
{
    pfPopState();
    pfFlushState();
    pfPopMatrix();
    drawEndTime = pfGetTime();
    if (pfChannel *c = _pfDrawChannel) {
        c->drawStart = drawStartTime;
        c->drawEnd = drawEndTime;
    }
}
} // namespace

void pfDraw(void)
{
    if (preDraw(0) && _pfDrawChannel)
        _pfDrawChannel->pf_draw();
    postDraw();
}

void pfDrawBin(int bin)
{
    if (preDraw(1)) {
        pfChannel *c = _pfDrawChannel;
        // The bin lists are kept by draw-order position.
        const pfIntList *order = c ? c->pf_getDrawOrder() : nullptr;
        int pos = -1;
        for (int i = 0; order && i < order->count; i++)
            if (order->array[i] == bin)
                pos = i;
        pfDispList *dl = nullptr;
        if (c && pos >= 0 && pos < c->binDLists->count)
            dl = static_cast<pfDispList *>(c->binDLists->array[pos]);
        if (dl)
            dl->draw();
        else
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfDrawBin() Bin %d has no display list.", bin);
    }
    postDraw();
}

void pfInitGfx(void)
{
    prInitGfx();
    if (_pfGetGfxType() & 0x4)
        pfAntialias(1);
    pfVec4 clear(0, 0, 0, 0);
    pfClear(3, &clear);
    if (auto *te = new (_pfSharedArena) pfTexEnv)
        te->apply();
    if (auto *lm = new (_pfSharedArena) pfLightModel)
        lm->apply();
    if (auto *mtl = new (_pfSharedArena) pfMaterial) {
        mtl->setColorMode(0x408, 0);
        mtl->apply();
    }
    pfCullFace(0x405);
    pfShadeModel(0x1D01);
    // The raster font is made by the first text drawn: a window that never
    // shows raster text neither needs the X server's font nor warns that
    // it is missing.
}
