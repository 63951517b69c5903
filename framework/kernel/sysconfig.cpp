// The system's configuration: the multiprocess mode, processor placement,
// one pipe per window, the toolkit's processes, the pipeline latency and
// every class configured in the fixed order.
#include "system.h"

#include "CStrList.h"
#include "channel.h"
#include "classdef.h"
#include "gfx.h"
#include "iomap.h"
#include "kshooks.h"
#include "mpbuf.h"
#include "observ.h"
#include "scene.h"
#include "window.h"

#include "notify.h"
#include "pfframe.h"
#include "pfpipeline.h"
#include "proc.h"
#include "prwindow.h"

namespace {
// Holds the display name pfCheckWSConnection reports having tried; ksGetSysDisplayName hands it
// out, so a caller can show which display configure failed to reach.
const char *displayTried = "";
// Bits of the toolkit's multiprocess mask: each fork flag forks one stage, and kCullOverDraw lets
// cull and draw overlap, which latencyOf counts as one frame fewer.
enum : int { kForkIsect = 0x1, kForkCull = 0x2, kForkDraw = 0x4, kCullOverDraw = 0x10000 };

// Either hook may be absent, and then the trap setting is left as it is.
void trapFPEs(int on)
{
    const ksHelperHooks &h = _ksGetHelperHooks();
    if (on && h.enableFPEs)
        h.enableFPEs();
    else if (!on && h.disableFPEs)
        h.disableFPEs();
}
} // namespace

int ksSystem::modeBits(int mode)
{
    // Named modes become bit masks; for example KSSYS_MP_OVERLAP gives 0x2|0x4|0x10000 = 0x10006,
    // while the default mode gives -1, which asks for the toolkit's own choice.
    switch (mode) {
    case KSSYS_MPDEFAULT: return -1;
    case KSSYS_MP_SINGLE: return 0;
    case KSSYS_MP_APPCULL_DRAW: return kForkDraw;
    case KSSYS_MP_DLIST_DRAW: return kForkDraw | kCullOverDraw;
    case KSSYS_MP_APP_CULLDRAW: return kForkCull;
    case KSSYS_MP_APP_CULL_DRAW: return kForkCull | kForkDraw;
    case KSSYS_MP_OVERLAP: return kForkCull | kForkDraw | kCullOverDraw;
    default: return mode;
    }
}

int ksSystem::latencyOf(int bits)
{
    // One frame for the application, one more for a forked cull and one more for a forked draw
    // that does not overlap cull: 0x6 gives 3, 0x10006 gives 2 and 0x10004 gives 1.
    int frames = bits & kForkCull ? 2 : 1;
    if ((bits & kForkDraw) && !(bits & kCullOverDraw))
        frames++;
    return frames;
}

int ksSystem::requestedMode() const
{
    int bits = modeBits(mpMode);
    if (isectCPU >= 0) {
        ksNotify(KS_NFY_NOTE, 0, "Requesting an isection process");
        // The default mask -1 already has every bit set, so it is left as -1 and stays the
        // default.
        if (bits != -1)
            bits |= kForkIsect;
    }
    return bits;
}

int ksSystem::configure()
{
    // Processors are never restricted or isolated on this platform, so
    // there is nothing to release.
    const int bits = requestedMode();
    // The mask must be set before pfConfig forks the stages.
    pfMultiprocess(bits);
    if (appCPU >= 0)
        setAppCPU(appCPU);
    if (appPri >= 0)
        setAppPri(appPri);
    if (sysCPU >= 0)
        setSysCPU(sysCPU);

    const int windows = ksWindow::getNum();
    if (windows == 0 && graphics) {
        ksNotify(KS_NFY_FATAL, 0, "ksSysConfig: No windows defined");
        ksNotify(KS_NFY_FATAL, 0, "ksSysConfig: Must have at least one window if graphics enabled");
        // exit returns when the program's exit function declines, so the failure code is still
        // returned.
        exit(-1);
        return -1;
    }
    // Without a display no window opens, and stages forked regardless
    // would draw to nothing; the caller hears of it before any fork.
    if (windows > 0 && !pfCheckWSConnection(nullptr, &displayTried)) {
        ksNotify(KS_NFY_INFO, 0, "ksSysConfig: No X display at \"%s\"", displayTried);
        return KS_CONFIG_NO_DISPLAY;
    }
    // One pipe is made for each window. With graphics off and no windows, no pipe is asked for and
    // pipeCount becomes 0.
    if (windows > 0)
        pfMultipipe(windows);
    pipeCount = windows;
    ksNotify(KS_NFY_INFO, 0, "%d Rendering pipelines defined", windows);
    pfConfig();
    ksNotify(KS_NFY_INFO, 0, "Multiprocess mode requested: 0x%X", static_cast<unsigned>(bits));
    // From here on the stored and printed mode is the granted mask, not the named mode asked for,
    // and the latency is worked out from that mask.
    mpMode = pfGetMultiprocess();
    ksNotify(KS_NFY_INFO, 0, "Multiprocess mode granted: 0x%X", static_cast<unsigned>(mpMode));
    latency = latencyOf(mpMode);
    ksNotify(KS_NFY_INFO, 0, "Software pipeline latency: %d frames", latency);
    if (!gIo) {
        ksNotify(KS_NFY_FATAL, 0, "No IO MAP");
        exit(-1);
        return -1;
    }
    // The IO map takes the latency just found, so this step must follow the read of the granted
    // mode.
    gIo->setAutoBuf(latency);
    pfNotifyLevel(notifyLevel);
    pfFrameRate(frameRate);
    pfPhase(phase);
    trapFPEs(fpErrors);
    // From here on, setProp applies phase, frame rate and processor changes at once instead of
    // only storing them.
    configured = 1;
    ksNotify(KS_NFY_INFO, 0, "%d Product Module(s) Available: ", getNumModAvail());
    for (int i = 0; i < getNumModAvail(); i++)
        ksNotify(KS_NFY_INFO, 0, "\t%s", getModAvail(i));

    // Classes are configured in a fixed order. configureMin runs part of this order, again with
    // scenes after the dataset, colour table and object layers.
    ksIOMap::configureAll();
    ksWindow::configureAll();
    ksGfx::configureAll();
    ksChannel::configureAll();
    ksMPBuf::configureAll();
    _ksLayerConfigure(KS_LAYER_DBM);
    _ksLayerConfigure(KS_LAYER_DATASET);
    _ksLayerConfigure(KS_LAYER_ISECTOR);
    _ksLayerConfigure(KS_LAYER_CTAB);
    _ksLayerConfigure(KS_LAYER_OBJECT);
    ksScene::configureAll();
    _ksLayerConfigure(KS_LAYER_MOTION);
    _ksLayerConfigure(KS_LAYER_PLAYER);
    _ksLayerConfigure(KS_LAYER_ENVFX);
    _ksLayerConfigure(KS_LAYER_FOG);
    _ksLayerConfigure(KS_LAYER_CLOUD);
    _ksLayerConfigure(KS_LAYER_ENV);
    ksObserver::configureAll();
    _ksLayerConfigure(KS_LAYER_TEXTURE);
    _ksLayerConfigure(KS_LAYER_DLIST);
    ksClassDef::callConfigs();
    _ksLayerConfigure(KS_LAYER_PFMISC);
    return 0;
}

int ksSystem::configureMin()
{
    // The minimal configuration forks nothing and takes a single pipe. It checks for no display,
    // needs no IO map and sets no latency.
    pfMultiprocess(0);
    pfMultipipe(1);
    pfConfig();
    trapFPEs(fpErrors);
    configured = 1;
    _ksLayerConfigure(KS_LAYER_DATASET);
    _ksLayerConfigure(KS_LAYER_CTAB);
    _ksLayerConfigure(KS_LAYER_OBJECT);
    ksScene::configureAll();
    return 0;
}

void ksSystem::setSysCPU(int cpu)
{
    // Making one processor the system's and restricting the others needs
    // processor control a program here does not have.
    ksNotify(KS_NFY_INFO, 0, "Failed to run system on CPU: %d", cpu);
}

void ksSystem::setAppCPU(int cpu)
{
    // Within the processors the program was given.
    const int bound = plBindProcessor(cpu);
    // A non-negative result is reported as the processor now in use; otherwise the requested
    // number is reported as failed.
    if (bound >= 0)
        ksNotify(KS_NFY_INFO, 0, "Application running on CPU %d", bound);
    else
        ksNotify(KS_NFY_INFO, 0, "Failed to run application on CPU: %d", cpu);
}

void ksSystem::getIsectCPU(int *cpu, int *pri) const
{
    // Either pointer may be null, and that value is then skipped.
    if (cpu)
        *cpu = isectCPU;
    if (pri)
        *pri = isectPri;
}

// ----------------------------------------------------------------- flat

const char *ksGetSysDisplayName(void)
{
    return displayTried;
}

int ksConfigSys(void)
{
    // -4 means no system has been made yet; every flat entry here answers the same way.
    return ksCommon::gSystem ? ksCommon::gSystem->configure() : -4;
}

int _ksConfigMinSys(void)
{
    return ksCommon::gSystem ? ksCommon::gSystem->configureMin() : -4;
}
