// The frame loop, the system's properties and its printout.
#include "system.h"

#include "CCallbackList.h"
#include "CStrList.h"
#include "iomap.h"
#include "kshooks.h"
#include "mpbuf.h"
#include "window.h"

#include "clock.h"
#include "pfframe.h"
#include "pfpipeline.h"

int ksSystem::syncFrame()
{
    // A requested exit takes effect at the start of the next sync, before any callback. If the
    // program's exit function declines, exit returns and the sync goes on.
    if (exitRequested)
        exit(0);
    if (preSync)
        preSync->callAll(this);
    // Window input and the IO map are read only after pfSync returns, so each frame's input is
    // gathered at the same point in the loop.
    pfSync();
    // The count is read again each time: a callback may add a window.
    for (int i = 0; i < ksWindow::getNum(); i++) {
        ksWindow *w = ksWindow::get(i);
        // Closed windows are skipped.
        if (w->isOpen()) {
            w->getInput();
            w->getMouseInput();
        }
    }
    // The IO map syncs after window input and before the post-sync callbacks.
    if (gIo)
        gIo->sync();
    if (postSync)
        postSync->callAll(this);
    return 0;
}

int ksSystem::frame()
{
    const double t = pfGetTime();
    // The delta is taken before the pre-frame callbacks run, so they read this frame's times.
    deltaFrameTime = t - frameTime;
    frameTime = t;
    if (preFrame)
        preFrame->callAll(this);
    // The minimal configuration has no frame buffers: nothing to hand on.
    const bool bufs = ksMPBuf::isConfigured();
    // Buffers are synced before pfFrame hands the frame to the stages, and the application's side
    // is updated after it.
    if (bufs)
        _ksUpdateMPBuf(KS_MPBUF_SYNC, nullptr);
    pfFrame();
    if (bufs)
        _ksUpdateMPBuf(KS_MPBUF_APPUPDATE, nullptr);
    // Layers update after pfFrame in this order: motion, then objects, then the DBM layer.
    _ksLayerUpdate(KS_LAYER_MOTION);
    _ksLayerUpdate(KS_LAYER_OBJECT);
    _ksLayerUpdate(KS_LAYER_DBM);
    if (postFrame)
        postFrame->callAll(this);
    return 0;
}

int ksSystem::setProp(int token, float value)
{
    // Every value passes through an integer, so a frame rate such as 29.97 keeps no fractional
    // part.
    const int v = _ksPropInt(value);
    switch (token) {
    // The mode, graphics flag and isect settings are only stored here; configure reads them the
    // next time it runs.
    case KS_SYS_MPMODE: mpMode = v; break;
    case KS_SYS_PHASE:
        phase = v;
        if (configured)
            pfPhase(phase);
        break;
    case KS_SYS_FRAMERATE:
        frameRate = static_cast<float>(v);
        if (configured)
            pfFrameRate(frameRate);
        break;
    case KS_SYS_GRAPHICS: graphics = v; break;
    // Floating-point trapping changes at once, whether or not the system is configured, through
    // the same optional hooks trapFPEs uses.
    case KS_SYS_FPERROR: {
        fpErrors = v;
        const ksHelperHooks &h = _ksGetHelperHooks();
        if (v && h.enableFPEs)
            h.enableFPEs();
        else if (!v && h.disableFPEs)
            h.disableFPEs();
        break;
    }
    case KS_SYS_APPCPU:
        appCPU = v;
        if (configured)
            setAppCPU(appCPU);
        break;
    case KS_SYS_APPPRI:
        appPri = v;
        if (configured)
            setAppPri(appPri);
        break;
    case KS_SYS_ISECTCPU: isectCPU = v; break;
    case KS_SYS_ISECTPRI: isectPri = v; break;
    case KS_SYS_SYSCPU:
        sysCPU = v;
        if (configured)
            setSysCPU(sysCPU);
        break;
    // Unknown tokens fail quietly here, while getProp warns of them.
    default: return -1;
    }
    return 0;
}

float ksSystem::getProp(int token)
{
    switch (token) {
    case KS_SYS_MPMODE: return static_cast<float>(mpMode);
    case KS_SYS_PHASE: return static_cast<float>(phase);
    case KS_SYS_FRAMERATE: return frameRate;
    case KS_SYS_GRAPHICS: return static_cast<float>(graphics);
    case KS_SYS_FPERROR: return static_cast<float>(fpErrors);
    case KS_SYS_APPCPU: return static_cast<float>(appCPU);
    case KS_SYS_APPPRI: return static_cast<float>(appPri);
    case KS_SYS_ISECTCPU: return static_cast<float>(isectCPU);
    case KS_SYS_ISECTPRI: return static_cast<float>(isectPri);
    case KS_SYS_SYSCPU: return static_cast<float>(sysCPU);
    // An unknown token is warned of and answered with KS_NO_VALUE.
    default: ksNotify(KS_NFY_WARN, 0, "Invalid system property: %d", token); return KS_NO_VALUE;
    }
}

void ksSystem::printBody()
{
    ksCommon::printBody();
    printf("\tCPU count : %d\n", numCPUs);
    static const char *const levels[] = {"FATAL", "WARN", "NOTICE", "INFO", "DEBUG"};
    // Levels 1 to 5 index the table, so level 1 prints FATAL. These are the numbers defineAdf
    // assigns from its notify words.
    if (notifyLevel >= 1 && notifyLevel <= 5)
        printf("\tNotify Lev: %s\n", levels[notifyLevel - 1]);
    else
        printf("\tNotify Lev: <Unknown> %d\n", notifyLevel);
    printf("\tFrame Rate: %g Hz.\n", static_cast<double>(frameRate));
    static const char *const phases[] = {"FLOAT", "LOCK", "FREE RUN", "LIMIT"};
    // Phases 0 to 3 match the phase words defineAdf reads, with 2 as the default.
    if (phase >= 0 && phase <= 3)
        printf("\tPhase     : %s\n", phases[phase]);
    else
        printf("\tPhase     : <Unknown> %d\n", phase);
    printf("\tProcesses :\n");
    printf("\t   APP  :\n");
    printf("\t      CPU: %d\n", appCPU);
    printf("\t      PRI: %d\n", appPri);
    printf("\t      PID: %d\n", appPid);
    printf("\t   Isect:\n");
    printf("\t      CPU: %d\n", isectCPU);
    printf("\t      PRI: %d\n", isectPri);
    printf("\t      PID: %d\n", isectPid);
    printf("\t   Sys  :\n");
    printf("\t      CPU: %d\n", sysCPU);
    printf("\tPipes     : %d\n", pipeCount);
    printf("\tScreens   : %d\n", numScreens);
    static const char *const modes[] = {"Single Threaded",  "App+Cull, Draw",  "Display List Draw",
                                        "App, Cull+Draw",   "App, Cull, Draw", "Overlap Cull+Draw"};
    // The table is indexed from KSSYS_MP_SINGLE, in the order defineAdf maps ADF mode numbers 1 to
    // 6, so ADF mode 3 prints "Display List Draw".
    if (mpMode == KSSYS_MPDEFAULT)
        printf("\tmpmode    : Default\n");
    else if (mpMode >= KSSYS_MP_SINGLE && mpMode <= KSSYS_MP_OVERLAP)
        printf("\tmpmode    : %s\n", modes[mpMode - KSSYS_MP_SINGLE]);
    else
        printf("\tmpmode    : <Unknown> %d\n", mpMode);
    printf("\tGraphics  : %s\n", graphics ? "Enabled" : "Disabled");
    printf("\tFP Errors : %s\n", fpErrors ? "Reporting" : "Not Reporting");
    // This stays zero until getNumBufs has worked out the count and cached it.
    printf("\tSys Buffs : %d\n", numBufs);
    printf("\tExit Key  : %d\n", exitKey);
    printf("\tVideo     :\n");
    for (int i = 0; i < numScreens; i++) {
        printf("\t   Screen %d\n", i);
        // Only the first 24 screens have video entries; element 1 holds the current format and
        // element 0 the requested one.
        if (i < 24 && video[i]) {
            printf("\t      Current   VOF %d\n", video[i][1]);
            printf("\t      Requested VOF %d\n", video[i][0]);
        } else {
            printf("\t      <NULL>\n");
        }
    }
    printf("\n\t%d Product Module(s) Available: ", getNumModAvail());
    for (int i = 0; i < getNumModAvail(); i++)
        printf("\t\t%s\n", getModAvail(i));
}

// ----------------------------------------------------------------- flat

int ksSyncFrame(void)
{
    // -4 when no system exists.
    return ksCommon::gSystem ? ksCommon::gSystem->syncFrame() : -4;
}

int ksFrame(void)
{
    return ksCommon::gSystem ? ksCommon::gSystem->frame() : -4;
}
