// The frame-time side of channels: configuration onto toolkit channels,
// the per-frame update of their settings in the application process, and
// the cull and draw callbacks that run in the cull and draw processes.
#include "channel.h"

#include "CCallbackList.h"
#include "gfx.h"
#include "kshooks.h"
#include "system.h"
#include "window.h"

#include "notify.h"
#include "pffstats.h"
#include "pfpipeline.h"
#include "pfpwin.h"
#include "pfutil.h"
#include "proc.h"
#include "prstate.h"

#include <GL/gl.h>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// The pre-frame update is registered by the first channel configured.
bool updateRegistered;
// Per process (the draw process's own): the draws that still re-apply an
// environment's time of day, and whether the run timer was started.
int todCountdown = 10;
bool timerReset;

enum { kStatsClassMode = 2, kStatsClassTimes = 1 };
// The toolkit's clear flags.
enum { kClColor = 0x1, kClDepth = 0x2, kClMSDepth = 0x4, kClStencil = 0x8 };
} // namespace

// ------------------------------------------------------- configuration

int ksChannel::configureAll()
{
    // Binds each channel to the window named by winName, then calls update, which configures it
    // only while ChangeConfig is pending. A channel without a window is warned about and skipped,
    // and the function always returns 0.
    const int n = getNum();
    for (int i = 0; i < n; i++) {
        ksChannel *c = get(i);
        c->window = ksWindow::find(c->winName);
        if (c->window) {
            c->update();
            continue;
        }
        ksNotify(KS_NFY_WARN, 0, "ksConfigChans: Invalid window \"%s\" for channel \"%s\"", c->winName,
                 c->getName() ? c->getName() : "");
        // With a single channel, a missing window means nothing gets configured, so a note says
        // so. With several channels the loop goes on to the rest.
        if (n == 1) {
            ksNotify(KS_NFY_NOTE, 0, "ksConfigChan: No channels configured");
            break;
        }
    }
    return 0;
}

// Needs a window. The first call creates the toolkit channel on the window's pipe; later calls
// only re-apply settings to the channel that exists. After that it resolves the graphics
// environment, sets the cull mode and statistics classes, installs the cull and draw callbacks and
// leaves the channel disabled.
void ksChannel::configure()
{
    const char *name = getName() ? getName() : "";
    if (!window) {
        ksNotify(KS_NFY_WARN, 0, "ksConfigChan: No window for channel \"%s\"", name);
        ksNotify(KS_NFY_WARN, 0, "ksConfigChan: Cannot configure channel \"%s\"", name);
        return;
    }
    if (pfChan) {
        ksNotify(KS_NFY_NOTE, 0, "ksConfigChan: Reconfiguring %s \"%s\"", getClassName(), name);
    } else {
        // Without a pipe no toolkit channel can be made, and the channel stays unconfigured.
        pfChan = window->getPipe() ? pfNewChan(window->getPipe()) : nullptr;
        if (!pfChan) {
            ksNotify(KS_NFY_WARN, 0, "ksCongfigChans: can't make Ruzerudor channel \"%s\"", name);
            return;
        }
        pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "Configuring %s \"%s\"", getClassName(), name);
        // Without a pipe window the channel is not attached here; setWin attaches it later, once
        // both exist.
        if (window->getPipeWindow())
            pfAddChan(window->getPipeWindow(), pfChan);
    }
    // A gfx set directly through setGfx wins. The stored name is looked up only when none is set,
    // and a failed lookup is only informational.
    if (!gfx) {
        gfx = ksGfx::find(gfxName);
        if (!gfx)
            ksNotify(KS_NFY_INFO, 0, "ksConfigChan: No graphics environment defined for channel: \"%s\"", name);
    }
    // setProp forces the same bits for KS_CHAN_CULL_MODE on a configured channel, so a user cull
    // mode cannot clear them.
    cullMode |= 9;
    pfChanTravMode(pfChan, PFTRAV_CULL, cullMode);
    fstats = pfGetChanFStats(pfChan);
    if (fstats) {
        // Every statistics class is switched off here; setProp(KS_CHAN_STATS_MODE) later enables
        // the ones the chosen mode needs.
        pfFStatsClass(fstats, 0xffffffffu, 0);
        pfFStatsClassMode(fstats, kStatsClassMode, 12, 1);
        pfFStatsClassMode(fstats, kStatsClassTimes, 6, 1);
    }
    pfChanTravFunc(pfChan, PFTRAV_CULL, cullCallback);
    pfChanTravFunc(pfChan, PFTRAV_DRAW, drawCallback);
    // The pre-frame hook serves all channels, so only one registration is made. If there is no
    // system yet, the next channel's configure tries again.
    if (!updateRegistered && gSystem) {
        gSystem->addFunc(KS_PREFRAME_FUNC, updateAll, nullptr);
        updateRegistered = true;
    }
    // Off until an observer attaches the channel and turns it on.
    setProp(KS_CHAN_ENABLE, 0.0f);
    // Clearing the bit stops update from reconfiguring every frame. update warns if the bit
    // survives, which happens when configure returned early.
    changeMask &= ~static_cast<uint32_t>(ChangeConfig);
}

// ------------------------------------------------------ per-frame update

void ksChannel::updateAll(void *, void *)
{
    // Runs before each frame. Only enabled channels are updated, so their pending changes wait
    // until they are turned on.
    for (int i = 0; i < getNum(); i++) {
        ksChannel *c = get(i);
        // A channel whose window was never found was reported at
        // configuration; it is tried again once it is given a window.
        if (c->getEnabled() && (c->pfChan || c->window))
            c->update();
    }
}

// Maps frustType onto the toolkit. 0 builds an orthographic frustum from the extents, 1 a
// perspective one from half-angles, and anything else a simple field of view. The aspect is read
// back afterwards, and the next two draws re-read the projection matrix.
void ksChannel::applyFrustum()
{
    switch (frustType) {
    case 0:
        pfChanAspect(pfChan, 0, 1.0f);
        pfChanAutoAspect(pfChan, 0);
        pfChanNearFar(pfChan, nearPlane, farPlane);
        pfMakeOrthoChan(pfChan, frustLeft, frustRight, frustBottom, frustTop);
        break;
    case 1:
        pfChanNearFar(pfChan, nearPlane, farPlane);
        // The extents are half-angles in degrees.
        pfChanAspect(pfChan, 0, 1.0f);
        pfChanAutoAspect(pfChan, 0);
        // Each half-angle becomes an offset on the near plane. For example, 45 degrees with
        // nearPlane 1 gives an edge at 1.
        pfMakePerspChan(pfChan, ksGetTan(frustLeft) * nearPlane, ksGetTan(frustRight) * nearPlane,
                        ksGetTan(frustBottom) * nearPlane, ksGetTan(frustTop) * nearPlane);
        // Reading the angles back keeps hfov and vfov consistent with the oblique frustum.
        pfGetChanFOV(pfChan, &hfov, &vfov);
        break;
    default:
        pfChanNearFar(pfChan, nearPlane, farPlane);
        // fovCalc comes from setFOV. For example, setFOV(45, -1) gives fovCalc 2, which builds a
        // simple channel from hfov 45 and leaves the vertical angle to auto aspect.
        pfChanAutoAspect(pfChan, fovCalc);
        if (fovCalc == 1)
            pfMakeSimpleChan(pfChan, vfov);
        else if (fovCalc == 2)
            pfMakeSimpleChan(pfChan, hfov);
        else
            pfChanFOV(pfChan, hfov, vfov);
        pfApplyChan(pfChan);
        // The derived angle becomes known.
        pfGetChanFOV(pfChan, &hfov, &vfov);
        break;
    }
    aspect = pfGetChanAspect(pfChan);
    // drawCallback copies GL's projection matrix into projMat while this is positive, and counts
    // it down once per draw.
    projRefresh += 2;
}

// Builds skewMat from the skew position, either as a matrix or from translation and Euler angles.
// posChanged premultiplies the view by it while skewValid is set.
void ksChannel::applySkew()
{
    const int form = skew.getForm();
    if (form == KS_POS_MAT || form == KS_POS_MATD) {
        skew.get(skewMat);
    } else if (form == KS_POS_VEC || form == KS_POS_VECD) {
        float x = 0, y = 0, z = 0, h = 0, p = 0, r = 0;
        skew.get(&x, &y, &z, &h, &p, &r);
        _ksEulerTransMat(skewMat, x, y, z, h, p, r);
    } else {
        ksNotify(KS_NFY_INFO, 0, "Unknown position type");
    }
    skewValid = 1;
}

// The order matters. Configure first so a toolkit channel exists, then the viewport (which also
// schedules near/far), then the frustum, then near/far so it lands after the frustum, then skew.
int ksChannel::update()
{
    if (changeMask & ChangeConfig)
        configure();
    if (!pfChan)
        return 0;
    if (changeMask & ChangeConfig)
        ksNotify(KS_NFY_WARN, 0, "_ksksChannelUpdate: Internal error, gstate vector");
    if (changeMask & ChangeViewport) {
        pfChanViewport(pfChan, vpLeft, vpRight, vpBottom, vpTop);
        // A viewport change re-applies near and far as well.
        changeMask |= ChangeNearFar;
    }
    if (changeMask & ChangeFrustum)
        applyFrustum();
    if (changeMask & ChangeNearFar) {
        pfChanNearFar(pfChan, nearPlane, farPlane);
        projRefresh += 2;
    }
    if (changeMask & ChangeSkew)
        applySkew();
    // Every bit is cleared, ChangeGfx included, so each pending change is handled at most once per
    // update.
    changeMask = 0;
    return ksCommon::update();
}

// --------------------------------------------------- cull and draw

void ksChannel::placeProcess(uint32_t *flags, int cpu, int pri)
{
    // flags is the window's per-process request word: 0x2 binds the process to a CPU and 0x1 sets
    // its priority. Zeroing it afterwards makes this happen once, in whichever process first runs
    // the callback.
    if (!*flags)
        return;
    // Best effort: a processor or priority this process may not take is
    // not worth stopping the frame for.
    if (*flags & 0x2)
        if (cpu >= 0 && plBindProcessor(cpu) < 0)
            ksNotify(KS_NFY_INFO, 1, "Failed to run process %d on CPU: %d", static_cast<int>(getpid()), cpu);
    // setpriority failures from EPERM or EACCES pass silently; other errors are reported.
    if (*flags & 0x1)
        if (setpriority(PRIO_PROCESS, 0, pri) != 0 && errno != EPERM && errno != EACCES)
            ksNotify(KS_NFY_INFO, 1, "Failed to give process %d priority %d", static_cast<int>(getpid()), pri);
    *flags = 0;
}

// Runs in the cull process. It brackets everything with the pre-cull and post-cull buffer updates,
// places the process, then runs the user pre-cull callbacks, the toolkit's cull and the post-cull
// callbacks, in that order.
void ksChannel::cullCallback(pfChannel *, void *data)
{
    auto *rec = static_cast<ksChanPassData *>(data);
    if (!rec || !rec->channel)
        return;
    _ksUpdateMPBuf(KS_MPBUF_PRECULL, rec);
    ksChannel *c = rec->channel;
    if (ksWindow *w = c->window)
        c->placeProcess(&w->cullFlags, w->cullCPU, w->cullPri);
    c->preCull->callAll(c);
    pfCull();
    c->postCull->callAll(c);
    _ksUpdateMPBuf(KS_MPBUF_POSTCULL, rec);
}

void ksChannel::drawCallback(pfChannel *, void *data)
{
    auto *rec = static_cast<ksChanPassData *>(data);
    // A record without a channel only reports the draw process's id.
    if (!rec || !rec->channel) {
        ksNotify(KS_NFY_NOTE, 0, "Draw process pid is %d", static_cast<int>(getpid()));
        return;
    }
    _ksUpdateMPBuf(KS_MPBUF_PREDRAW, rec);
    ksChannel *c = rec->channel;
    ksWindow *w = c->window;
    ksCommon *env = rec->env;
    const ksEnvHooks &envHooks = _ksGetEnvHooks();
    if (w) {
        c->placeProcess(&w->drawFlags, w->drawCPU, w->drawPri);
        w->update();
    }
    // Applies the pass record's graphics environment, not the channel's gfx field. Textures are
    // bound only when that environment has one, a loader hook exists and there is a window.
    if (rec->gfx) {
        rec->gfx->updateGfx(c, 0);
        const ksLoaderHooks &l = _ksGetLoaderHooks();
        if (rec->gfx->getTexture() && l.bindTextures && w)
            l.bindTextures(w);
    }
    if (c->rendering)
        c->clear(rec->clearColor);
    // A color table is used only when the environment hook converts it. The override stays on
    // through the draw and the post-draw callbacks.
    pfColortable *ctab = c->colorTable && envHooks.ctabPf ? envHooks.ctabPf(c->colorTable) : nullptr;
    if (ctab) {
        pfEnable(PFENABLE_COLORTABLE);
        pfApplyCtab(ctab);
        pfOverride(0xc00, 1);
    }
    // projMat is refreshed from GL while either the channel or its window has refreshes pending.
    // Each counter drops by one per draw, so the 2 added by applyFrustum covers two draws.
    if (c->projRefresh > 0 || (w && w->getProjRefresh() > 0)) {
        glMatrixMode(GL_PROJECTION);
        glGetFloatv(GL_PROJECTION_MATRIX, c->projMat);
        glMatrixMode(GL_MODELVIEW);
        if (c->projRefresh > 0)
            c->projRefresh--;
        if (w && w->getProjRefresh() > 0)
            w->setProjRefresh(w->getProjRefresh() - 1);
    }
    c->preDraw->callAll(c);
    if (c->rendering) {
        if (env && envHooks.drawUpdate)
            envHooks.drawUpdate(env, c);
        pfDraw();
    }
    c->postDraw->callAll(c);
    // todCountdown belongs to the whole process, so the first ten rendering draws with an
    // environment re-apply time of day in total, not ten per channel.
    if (c->rendering && todCountdown > 0 && env) {
        if (envHooks.resetTOD)
            envHooks.resetTOD(env);
        todCountdown--;
    }
    if (ctab)
        pfOverride(0xc00, 0);
    if (c->statsMode != 0)
        pfDrawChanStats(c->pfChan);
    // Input is collected only for windows whose type property is 0.
    if (w && w->getProp(KS_WIN_TYPE) == 0.0f)
        pfuCollectInput();
    _ksUpdateMPBuf(KS_MPBUF_POSTDRAW, rec);
    // The run timer is reset once per process, at the end of its first draw that has a channel.
    if (!timerReset) {
        _ksResetTimer();
        timerReset = true;
    }
}

// The bits of clearType other than KS_CHAN_CLEAR_WINDOW select what to clear; the default 3 clears
// color and depth. KS_CHAN_CLEAR_WINDOW turns scissoring off for the clear, so the whole window is
// cleared, and turns it back on after.
void ksChannel::clear(const float color[4])
{
    const auto *col = reinterpret_cast<const pfVec4 *>(color);
    const bool whole = (clearType & KS_CHAN_CLEAR_WINDOW) != 0 && glIsEnabled(GL_SCISSOR_TEST);
    if (whole)
        glDisable(GL_SCISSOR_TEST);
    switch (clearType & ~KS_CHAN_CLEAR_WINDOW) {
    case 1: pfClear(kClDepth, nullptr); break;
    case 2: pfClear(kClColor, col); break;
    case 3: pfClear(kClColor | kClDepth, col); break;
    case 4: pfClear(kClStencil, nullptr); break;
    case 5: pfClear(kClDepth | kClStencil, nullptr); break;
    case 7: pfClear(kClColor | kClDepth | kClStencil, col); break;
    // With antialiasing on, only the multisample depth is cleared; otherwise color and depth.
    case 8:
        if (window && window->getProp(KS_WIN_AA) != 0.0f)
            pfClear(kClMSDepth, nullptr);
        else
            pfClear(kClColor | kClDepth, col);
        break;
    default: break; // 0, 6 and 9 up clear nothing
    }
    if (whole)
        glEnable(GL_SCISSOR_TEST);
}
