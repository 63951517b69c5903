// Channels: the record, creation and copying, settings and change bits,
// properties and the "channel" paragraph, the view, projection and
// world-to-screen matrices, printing and deletion.
#include "channel.h"

#include "CCallbackList.h"
#include "gfx.h"
#include "observ.h"
#include "system.h"
#include "window.h"

#include "pffstats.h"
#include "pfpipeline.h"
#include "pfpwin.h"
#include "prmath.h"

#include <cstring>

namespace {
// Created on first use by channelList. Every constructed channel is added to it, and the
// destructor removes it.
ksList *channels;
// The channel that ADF keywords apply to. It is the most recently constructed channel and is
// cleared when that channel is deleted.
ksChannel *definingChan;
// The user's statistics class mask: one word for every channel.
uint32_t userStatsMask;

// Tokens the ADF scanner hands to defineAdf. The clear and cullmode keywords reuse the property
// tokens.
enum {
    kTokChannel = KS_CHANNEL_CLASS,
    kTokViewport = 201,
    kTokFov = 202,
    kTokFrust = 203,
    kTokOrtho = 204,
    kTokSkew = 205,
    kTokNearFar = 206,
    kTokWindow = 207,
    kTokGfx = 209,
    kTokClearClr = 211
};

// Modes 0 to 4 use fixed class masks. Any other mode uses the user's mask; since setProp accepts
// only modes 0 to 5, that means mode 5.
uint32_t statsClassMask(int mode)
{
    static const uint32_t table[5] = {0x10, 0x80000, 0xd0001, 0x80010, 0x80002};
    return mode >= 0 && mode < 5 ? table[mode] : userStatsMask;
}

ksList *channelList()
{
    if (!channels)
        channels = new ksList(4);
    return channels;
}

// Callbacks on these lists run in the order they were added.
ksCallbackList *newList()
{
    auto *l = new ksCallbackList(4);
    if (l)
        l->setKeepOrder(1);
    return l;
}

// Reinterprets the 16 floats in place as the toolkit's matrix type, without copying.
pfMatrix &asPf(float m[16])
{
    return *reinterpret_cast<pfMatrix *>(m);
}

// What windows need of channels.
int countChannels(void)
{
    return ksChannel::getNum();
}

// When a window's size becomes known, every channel drawn in it recomputes its field of view
// through updateFOV.
void windowMeasured(ksWindow *win)
{
    for (int i = 0; i < ksChannel::getNum(); i++)
        if (ksChannel::get(i)->getWin() == win)
            ksChannel::get(i)->updateFOV();
}
// Getters fill only the results the caller asked for.
void putIf(float *dst, float v)
{
    if (dst)
        *dst = v;
}
} // namespace

// Creates the list, gives windows their hooks for counting channels and reporting measurement, and
// registers the ADF keywords.
int ksChannel::initClass()
{
    channelList();
    _ksWinChannelHooks.count = countChannels;
    _ksWinChannelHooks.windowMeasured = windowMeasured;
    installAdf();
    return 0;
}

// A new channel starts with rendering on, clear type 3, a 45-degree horizontal field of view with
// the vertical derived, near 1, far 10000, the full 0 to 1 viewport and mask 0xf pending. A copy
// takes its settings from the source instead. Either way the channel becomes the one being defined
// and joins the list.
ksChannel::ksChannel(const ksChannel *src)
    : ksCPos(KS_CHANNEL_CLASS, src), rendering(1), cullMode(15), window(nullptr), pfChan(nullptr),
      fstats(nullptr), statsMode(0), passData(nullptr), skewMat{}, skewValid(0), clearType(3),
      clearColor{0.3f, 0.5f, 1.0f, 1.0f}, changeMask(0xf), frustType(2), fovCalc(2), frustLeft(0.0f),
      frustRight(0.0f), frustTop(0.0f), frustBottom(0.0f), hfov(45.0f), vfov(-1.0f), nearPlane(1.0f),
      farPlane(10000.0f), vpLeft(0.0f), vpRight(1.0f), vpTop(1.0f), vpBottom(0.0f), aspect(1.0f), projRefresh(1),
      colorTable(nullptr), preCull(newList()), postCull(newList()), preDraw(newList()), postDraw(newList()),
      gfx(nullptr), gfxName{}, winName{}
{
    skew.set(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    asPf(projMat).makeIdent();
    // A copy skips setFOV because localCopy brings over the source's frustum.
    if (src)
        localCopy(*src);
    else
        setFOV(45.0f, -1.0f);
    definingChan = this;
    if (ksList *l = channelList())
        l->add(this);
    initInstance();
}

ksChannel::~ksChannel()
{
    // The toolkit channel is not freed here; only a warning is given.
    if (pfChan)
        ksNotify(KS_NFY_WARN, 0, "Cannot delete the pfChan associcated with a ksChannel");
    // Observers are told before the channel leaves the list. The list keeps its order, so later
    // channels move down one index.
    ksObserver::handleDelete(this);
    if (channels) {
        channels->setKeepOrder(1);
        channels->remove(this);
    }
    if (definingChan == this)
        definingChan = nullptr;
    for (ksCallbackList **l : {&preCull, &postCull, &preDraw, &postDraw}) {
        delete *l;
        *l = nullptr;
    }
}

ksChannel *ksChannel::get(int i)
{
    return listAt<ksChannel>(channels, i);
}

int ksChannel::getNum()
{
    return listNum(channels);
}

ksChannel *ksChannel::find(const char *name)
{
    return static_cast<ksChannel *>(ksCommon::find(channels, name));
}

ksChannel *ksChannel::defining()
{
    return definingChan;
}

// ------------------------------------------------------------ settings

void ksChannel::setViewport(float l, float r, float b, float t)
{
    // Only stores the values and marks the change; update applies the viewport and near/far
    // together.
    vpLeft = l;
    vpRight = r;
    vpBottom = b;
    vpTop = t;
    changeMask |= ChangeViewport;
}

void ksChannel::getViewport(float *l, float *r, float *b, float *t) const
{
    putIf(l, vpLeft);
    putIf(r, vpRight);
    putIf(b, vpBottom);
    putIf(t, vpTop);
}

void ksChannel::setNearFar(float n, float f)
{
    nearPlane = n;
    farPlane = f;
    changeMask |= ChangeNearFar;
}

void ksChannel::getNearFar(float *n, float *f) const
{
    putIf(n, nearPlane);
    putIf(f, farPlane);
}

void ksChannel::setFrust(float l, float r, float b, float t)
{
    frustLeft = l;
    frustRight = r;
    frustBottom = b;
    frustTop = t;
    changeMask |= ChangeFrustum;
}

void ksChannel::getFrust(float *l, float *r, float *b, float *t) const
{
    putIf(l, frustLeft);
    putIf(r, frustRight);
    putIf(b, frustBottom);
    putIf(t, frustTop);
}

void ksChannel::setFOV(float h, float v)
{
    hfov = h;
    vfov = v;
    frustType = 2;
    fovCalc = v <= 0.0f ? 2 : h <= 0.0f ? 1 : 0;
    changeMask |= ChangeFrustum;
}

void ksChannel::getFOV(float *h, float *v) const
{
    putIf(h, hfov);
    putIf(v, vfov);
}

void ksChannel::setSkew(float x, float y, float z, float h, float p, float r)
{
    skew.set(x, y, z, h, p, r);
    changeMask |= ChangeSkew;
}

void ksChannel::setSkew(const ksPosition *p)
{
    if (!p)
        return;
    skew = *p;
    changeMask |= ChangeSkew;
}

void ksChannel::getSkew(ksPosition *out) const
{
    if (out)
        *out = skew;
}

void ksChannel::setClrColor(float r, float g, float b)
{
    // Alpha is left alone; only KS_CHAN_CLEAR_ALPHA sets it.
    clearColor[0] = r;
    clearColor[1] = g;
    clearColor[2] = b;
}

void ksChannel::getClrColor(float *r, float *g, float *b) const
{
    putIf(r, clearColor[0]);
    putIf(g, clearColor[1]);
    putIf(b, clearColor[2]);
}

void ksChannel::setGfx(ksGfx *g)
{
    // The pass record's gfx is updated too, because drawCallback applies that one.
    gfx = g;
    changeMask |= ChangeGfx;
    if (passData)
        passData->gfx = g;
}

void ksChannel::setGfx(const char *name)
{
    // Only the name is stored. configure looks it up, and only while no gfx object is set.
    _ksCopyName(gfxName, name, NameSize);
    changeMask |= ChangeGfx;
}

void ksChannel::setWin(ksWindow *win)
{
    window = win;
    _ksCopyName(winName, win ? win->getName() : "", NameSize);
    // Before configuration there is neither a pipe window nor a toolkit
    // channel; configuration adds the channel then.
    if (win && win->getPipeWindow() && pfChan)
        pfAddChan(win->getPipeWindow(), pfChan);
}

void ksChannel::setWin(const char *name)
{
    // Only the name is stored; configureAll resolves it to a window.
    _ksCopyName(winName, name, NameSize);
}

// ------------------------------------------------------------- matrices

void ksChannel::getProjMat(float m[16]) const
{
    // projMat holds what a draw last read from GL, and is identity until then.
    if (m)
        memcpy(m, projMat, sizeof projMat);
}

void ksChannel::getViewMat(float m[16]) const
{
    if (!m)
        return;
    // Before configuration the view is identity.
    if (pfChan)
        pfGetChanViewMat(pfChan, asPf(m));
    else
        asPf(m).makeIdent();
}

void ksChannel::getWorldToScreenMat(float m[16]) const
{
    // Composes the inverse view, the axis change and the projection. A row vector times the result
    // gives clip coordinates.
    if (!m)
        return;
    float view[16], inv[16], rx[16], t[16];
    getViewMat(view);
    asPf(inv).invertOrthoN(asPf(view));
    // The toolkit's eye space (y forward, z up) to OpenGL's (-z forward,
    // y up).
    asPf(rx).makeRot(-90.0f, 1.0f, 0.0f, 0.0f);
    _ksMultMat(t, inv, rx);
    _ksMultMat(m, t, projMat);
}

void ksChannel::getWorldToScreen(float x, float y, float z, float *sx, float *sy) const
{
    float w[16];
    getWorldToScreenMat(w);
    const pfVec4 c = pfVec4(x, y, z, 1.0f) * asPf(w);
    int l = 0, r = 0, b = 0, t = 0;
    if (window)
        window->getSize(&l, &r, &b, &t);
    // A zero w maps the point to the centre of the screen.
    const float nx = c[3] != 0.0f ? c[0] / c[3] : 0.0f;
    const float ny = c[3] != 0.0f ? c[1] / c[3] : 0.0f;
    // Clip range -1 to 1 maps to 0 to width. In a window 640 wide, nx 0.5 gives 320 * 1.5 = 480.
    if (sx)
        *sx = (static_cast<float>(r - l) / 2.0f) * (nx + 1.0f);
    if (sy)
        *sy = (static_cast<float>(t - b) / 2.0f) * (ny + 1.0f);
}

void ksChannel::getScreenToWorld(float sx, float sy, float, float *x, float *y, float *z) const
{
    int l = 0, r = 0, b = 0, t = 0;
    if (window)
        window->getSize(&l, &r, &b, &t);
    // Screen coordinates become -1 to 1 measured from the window's own left and bottom; with l 0
    // and r 640, sx 480 gives 0.5. A zero-size window yields 0.
    const float nx = r != l ? (sx - static_cast<float>(l)) / static_cast<float>(r - l) * 2.0f - 1.0f : 0.0f;
    const float ny = t != b ? (sy - static_cast<float>(b)) / static_cast<float>(t - b) * 2.0f - 1.0f : 0.0f;
    float w[16], inv[16];
    getWorldToScreenMat(w);
    const float w0 = (pfVec4(0.0f, 0.0f, 0.0f, 1.0f) * asPf(w))[3];
    asPf(inv).invertFull(asPf(w));
    // Unprojects the clip point at depth 0.75, scaled by the w that the world origin has, through
    // the full inverse.
    const pfVec4 q = pfVec4(nx * w0, ny * w0, 0.75f * w0, w0) * asPf(inv);
    const float qw = q[3] != 0.0f ? q[3] : 1.0f;
    if (x)
        *x = q[0] / qw;
    if (y)
        *y = q[1] / qw;
    if (z)
        *z = q[2] / qw;
}

// Reads the toolkit's angles back. Before configuration the stored angles stay as they are.
void ksChannel::computeSimpleAngles()
{
    if (pfChan)
        pfGetChanFOV(pfChan, &hfov, &vfov);
}

// Splits the field of view into symmetric extents, and an angle of zero or less borrows the other.
// hfov 60 with vfov -1 gives -30 and 30 for both pairs.
void ksChannel::computeObliqueAngles()
{
    frustLeft = -(hfov > 0.0f ? hfov : vfov) / 2.0f;
    frustRight = -frustLeft;
    frustBottom = -(vfov > 0.0f ? vfov : hfov) / 2.0f;
    frustTop = -frustBottom;
}

// ---------------------------------------------------------- the record

ksCommon *ksChannel::getPassEnv() const
{
    return passData ? passData->env : nullptr;
}

void ksChannel::setPassEnv(ksCommon *env)
{
    if (passData)
        passData->env = env;
}

ksObserver *ksChannel::getPassObs() const
{
    return passData ? passData->observer : nullptr;
}

// Clears a deleted environment from every channel's pass record so draws stop using it.
void ksChannel::handleDelete(ksCommon *env)
{
    for (int i = getNum() - 1; i >= 0; i--)
        if (ksChanPassData *rec = get(i)->passData)
            if (rec->env == env)
                rec->env = nullptr;
}

// ---------------------------------------------------------- the eye

void _ksEulerTransMat(float m[16], float x, float y, float z, float h, float p, float r)
{
    float e[16], t[16];
    _ksMakeEulerMat(e, h, p, r);
    _ksMakeTransMat(t, x, y, z);
    _ksMultMat(m, e, t);
}

// Matrix forms are set directly as the view; vector forms go through xyz and hpr. A valid skew is
// premultiplied onto the view, which sends vector forms through the matrix path too.
void ksChannel::posChanged()
{
    // Before configuration there is no view to set, and nothing else is
    // done either.
    if (!pfChan)
        return;
    float m[16];
    const int form = posValue().getForm();
    if (form == KS_POS_MAT || form == KS_POS_MATD) {
        posValue().get(m);
        if (skewValid) {
            float t[16];
            _ksMultMat(t, skewMat, m);
            memcpy(m, t, sizeof m);
        }
        pfChanViewMat(pfChan, asPf(m));
    } else {
        float x = 0, y = 0, z = 0, h = 0, p = 0, r = 0;
        posValue().get(&x, &y, &z, &h, &p, &r);
        if (skewValid) {
            float e[16];
            _ksEulerTransMat(e, x, y, z, h, p, r);
            _ksMultMat(m, skewMat, e);
            pfChanViewMat(pfChan, asPf(m));
        } else {
            pfChanView(pfChan, pfVec3(x, y, z), pfVec3(h, p, r));
        }
    }
    // The base notification runs only after the toolkit view is set.
    ksCPos::posChanged();
}

// ------------------------------------------------------------- copying

void ksChannel::localCopy(const ksChannel &src)
{
    if (&src == this)
        return;
    window = src.window;
    if (window)
        _ksCopyName(winName, window->getName(), NameSize);
    gfx = src.gfx;
    // Configured now on the copied window, once there is a toolkit to make
    // its channel; before that the system's configuration does it.
    if (!pfChan && window && gSystem && gSystem->getState())
        configure();
    rendering = src.rendering;
    cullMode = src.cullMode;
    statsMode = src.statsMode;
    skew = src.skew;
    memcpy(skewMat, src.skewMat, sizeof skewMat);
    skewValid = src.skewValid;
    clearType = src.clearType;
    memcpy(clearColor, src.clearColor, sizeof clearColor);
    changeMask = src.changeMask;
    frustType = src.frustType;
    fovCalc = src.fovCalc;
    frustLeft = src.frustLeft;
    frustRight = src.frustRight;
    frustTop = src.frustTop;
    frustBottom = src.frustBottom;
    hfov = src.hfov;
    vfov = src.vfov;
    nearPlane = src.nearPlane;
    farPlane = src.farPlane;
    vpLeft = src.vpLeft;
    vpRight = src.vpRight;
    vpTop = src.vpTop;
    vpBottom = src.vpBottom;
    memcpy(projMat, src.projMat, sizeof projMat);
    projRefresh = 1;
    colorTable = src.colorTable;
    changeMask |= ChangeFrustum;
}

ksChannel &ksChannel::operator=(const ksChannel &src)
{
    if (&src == this)
        return *this;
    // The base position is copied first, then the channel's own settings.
    ksCPos::operator=(static_cast<const ksCPos &>(src));
    localCopy(src);
    return *this;
}

ksCommon &ksChannel::operator=(const ksCommon &src)
{
    // Only another channel can be assigned. Any other class is refused with a warning and nothing
    // changes.
    if (src.getId() != KS_CHANNEL_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    return ksChannel::operator=(static_cast<const ksChannel &>(src));
}

// ---------------------------------------------------------- properties

int ksChannel::setProp(int token, float value)
{
    // Position properties go to the base class.
    if (token >= KS_POS_PROP_SPEED_SQ && token <= KS_POS_PROP_INVERSE_HPR)
        return ksCPos::setProp(token, value);
    const int v = _ksPropInt(value);
    switch (token) {
    // Enabling sets draw traversal mode and mask to 1 and cull mode to cullMode. Disabling zeroes
    // all three, so the toolkit skips the channel.
    case KS_CHAN_ENABLE:
        setEnabled(value != 0.0f);
        if (pfChan) {
            const bool on = getEnabled() != 0;
            pfChanTravMode(pfChan, PFTRAV_DRAW, on ? 1 : 0);
            pfChanTravMask(pfChan, PFTRAV_DRAW, on ? 1u : 0u);
            pfChanTravMode(pfChan, PFTRAV_CULL, on ? cullMode : 0);
        }
        return 0;
    // The mask is shared by all channels. Only this channel, and only if it is in mode 5,
    // re-applies it now; other channels pick it up when set to mode 5.
    case KS_CHAN_STATS_MASK:
        userStatsMask = static_cast<uint32_t>(v);
        if (statsMode == 5)
            setProp(KS_CHAN_STATS_MODE, 5.0f);
        return 0;
    case KS_CHAN_STATS_MODE:
        // An out-of-range mode returns -3 and changes nothing.
        if (v < 0 || v > 5)
            return -3;
        statsMode = v;
        if (pfChan && fstats) {
            pfFStatsClass(fstats, 0xffffffffu, 0);
            pfFStatsClass(fstats, statsClassMask(v), 1);
        }
        return 0;
    case KS_CHAN_FRUST_TYPE:
        frustType = v;
        changeMask |= ChangeFrustum;
        return 0;
    case KS_CHAN_CLEAR_TYPE: clearType = v; return 0;
    case KS_CHAN_RENDER: rendering = v; return 0;
    // Before configuration the value is stored exactly as given; configure adds the forced bits
    // later.
    case KS_CHAN_CULL_MODE:
        cullMode = v;
        if (pfChan) {
            cullMode |= 9;
            pfChanTravMode(pfChan, PFTRAV_CULL, cullMode);
        }
        return 0;
    case KS_CHAN_CLEAR_ALPHA: clearColor[3] = value; return 0;
    default: ksNotify(KS_NFY_WARN, 0, "setProp: Invalid property: %d", token); return -3;
    }
}

float ksChannel::getProp(int token)
{
    if (token >= KS_POS_PROP_SPEED_SQ && token <= KS_POS_PROP_INVERSE_HPR)
        return ksCPos::getProp(token);
    switch (token) {
    case KS_CHAN_ENABLE: return static_cast<float>(getEnabled());
    // Reports the current mode's mask, which is the user mask only in mode 5.
    case KS_CHAN_STATS_MASK: return static_cast<float>(statsClassMask(statsMode));
    case KS_CHAN_STATS_MODE: return static_cast<float>(statsMode);
    case KS_CHAN_FRUST_TYPE: return static_cast<float>(frustType);
    case KS_CHAN_CLEAR_TYPE: return static_cast<float>(clearType);
    case KS_CHAN_RENDER: return static_cast<float>(rendering);
    case KS_CHAN_CULL_MODE: return static_cast<float>(cullMode);
    case KS_CHAN_CLEAR_ALPHA: return clearColor[3];
    default: ksNotify(KS_NFY_WARN, 0, "ksGetChanProp: Invalid property: %d", token); return KS_NO_VALUE;
    }
}

ksCallbackList *&ksChannel::listOfType(int type)
{
    // Any unmatched type falls through to postCull; addFunc and remFunc range-check the type
    // before calling this.
    switch (type) {
    case KS_CHAN_PREDRAW_FUNC: return preDraw;
    case KS_CHAN_POSTDRAW_FUNC: return postDraw;
    case KS_CHAN_PRECULL_FUNC: return preCull;
    default: return postCull;
    }
}

int ksChannel::addFunc(int type, ksFunc fn, void *data)
{
    // Types outside the channel's callback range go to the base class. A missing list gives -2 on
    // add and 0 on remove.
    if (type < KS_CHAN_PREDRAW_FUNC || type > KS_CHAN_POSTCULL_FUNC)
        return ksCPos::addFunc(type, fn, data);
    ksCallbackList *l = listOfType(type);
    return l ? l->add(fn, data) : -2;
}

int ksChannel::remFunc(int type, ksFunc fn, void *data)
{
    if (type < KS_CHAN_PREDRAW_FUNC || type > KS_CHAN_POSTCULL_FUNC)
        return ksCPos::remFunc(type, fn, data);
    ksCallbackList *l = listOfType(type);
    return l ? l->remove(fn, data) : 0;
}

// ------------------------------------------------------------ printing

void ksChannel::printBody()
{
    ksCPos::printBody();
    printf("\tksChannel Rendering: %s", rendering ? "on\n" : "off\n");
    const char *wn = window ? window->getName() : nullptr;
    printf("\tWindow attached to: %s\n", wn ? wn : "<None>");
    printf("\tFrame stats mode  : %d\n", statsMode);
    float x = 0, y = 0, z = 0, h = 0, p = 0, r = 0;
    skew.get(&x, &y, &z, &h, &p, &r);
    printf("\tksChannel Skew: (x,y,z):(%g, %g, %g)\n", x, y, z);
    printf("\t              (h,p,r):(%g, %g, %g)\n", h, p, r);
    printf("\tClear type  : %d  Clear Color: (r,g,b,a):(%g, %g, %g, %g)\n", clearType, clearColor[0], clearColor[1],
           clearColor[2], clearColor[3]);
    if (changeMask & ChangeFrustum)
        printf("\t******* Frustum not complete until channel is updated *******\n");
    printf("\tCurrent Frustum: ");
    switch (frustType) {
    case 0: printf("Ortho. L:%g R:%g T:%g B:%g\n", frustLeft, frustRight, frustTop, frustBottom); break;
    case 1: printf("Oblique. L:%g R:%g T:%g B:%g\n", frustLeft, frustRight, frustTop, frustBottom); break;
    case 2: printf("Simple FOV. HFOV:%g VFOV:%g\n", hfov, vfov); break;
    default: printf("<Unknown>:%d\n", frustType); break;
    }
    printf("\tFOV Calc.   : %s", fovCalc == 0 ? "none\n" : fovCalc == 1 ? "horizontal\n" : "vertical\n");
    printf("\tFOV         : (h,v):(%g, %g)\n", hfov, vfov);
    printf("\tNear plane  : %g  Far plane: %g\n", nearPlane, farPlane);
    printf("\tViewport    : L:%g R:%g T:%g B:%g\n", vpLeft, vpRight, vpTop, vpBottom);
    printf("\tAspect Ratio: %g\n", aspect);
    if (gfx)
        printf("\tGfx: %s\n", gfx->getName() ? gfx->getName() : "");
    else
        printf("\tNo Gfx defined\n");
}

// ------------------------------------------------------------------ ADF

int ksChannel::installAdf()
{
    // Registers only once; a later call finds the viewport keyword already there and returns.
    if (_ksGetScanKeywordClass("channel", "viewport"))
        return 0;
    const int F = KS_ARG_FLOAT, I = KS_ARG_INT, S = KS_ARG_STRING;
    ksAddScanClass("channel", kTokChannel, defineAdf, 1, S);
    ksAddScanKeyword("channel", kTokViewport, "viewport", defineAdf, 4, F, F, F, F);
    ksAddScanKeyword("channel", kTokFov, "fov", defineAdf, 2, F, F);
    ksAddScanKeyword("channel", kTokFrust, "frust", defineAdf, 4, F, F, F, F);
    ksAddScanKeyword("channel", kTokOrtho, "ortho", defineAdf, 4, F, F, F, F);
    ksAddScanKeyword("channel", kTokSkew, "skew", defineAdf, 6, F, F, F, F, F, F);
    ksAddScanKeyword("channel", kTokNearFar, "nearfar", defineAdf, 2, F, F);
    ksAddScanKeyword("channel", kTokWindow, "window", defineAdf, 1, S);
    ksAddScanKeyword("channel", kTokGfx, "gfx", defineAdf, 1, S);
    ksAddScanKeyword("channel", KS_CHAN_CLEAR_TYPE, "clear", defineAdf, 4, I, I, I, I);
    ksAddScanKeyword("channel", kTokClearClr, "clearclr", defineAdf, 3, F, F, F);
    return ksAddScanKeyword("channel", KS_CHAN_CULL_MODE, "cullmode", defineAdf, 1, I);
}

int ksChannel::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    // A channel line makes a new channel, and the constructor makes it definingChan. Every keyword
    // after it applies to that channel until the next channel line.
    if (token == kTokChannel) {
        ksChannel *c = ksNewChan();
        if (!c) {
            _ksAdfFault("ksDefineChan: Can't make channel");
            return -2;
        }
        if (argc >= 1 && args[0].s)
            c->setName(args[0].s);
        return 0;
    }
    ksChannel *c = definingChan;
    if (!c) {
        _ksAdfFault("ksDefineChan: no channel is being defined [%d]", token);
        return -1;
    }
    // A line short of arguments has the missing ones zeroed.
    auto f = [&](int i) { return args[i].f; };
    switch (token) {
    case kTokViewport: c->setViewport(f(0), f(1), f(2), f(3)); return 0;
    case kTokFov: c->setFOV(f(0), f(1)); return 0;
    // The extents are stored first. Then frust sets frustType 1 (half-angles) and ortho sets 0.
    case kTokFrust:
    case kTokOrtho:
        c->setFrust(f(0), f(1), f(2), f(3));
        c->setProp(KS_CHAN_FRUST_TYPE, token == kTokFrust ? 1.0f : 0.0f);
        return 0;
    case kTokSkew: c->setSkew(f(0), f(1), f(2), f(3), f(4), f(5)); return 0;
    case kTokNearFar: c->setNearFar(f(0), f(1)); return 0;
    case kTokWindow: c->setWin(argc >= 1 ? args[0].s : ""); return 0;
    case kTokGfx: c->setGfx(argc >= 1 ? args[0].s : ""); return 0;
    case KS_CHAN_CLEAR_TYPE: {
        // Each argument supplies one bit, the first being the lowest: "clear 1 1 0 0" gives 3,
        // which clears color and depth.
        const uint32_t type = args[0].u | (args[1].u << 1) | (args[2].u << 2) | (args[3].u << 3);
        c->setProp(KS_CHAN_CLEAR_TYPE, static_cast<float>(static_cast<int32_t>(type)));
        return 0;
    }
    case kTokClearClr: c->setClrColor(f(0), f(1), f(2)); return 0;
    case KS_CHAN_CULL_MODE: c->setProp(KS_CHAN_CULL_MODE, static_cast<float>(args[0].i)); return 0;
    default: _ksAdfFault("ksDefineChan: internal definition error [%d]", token); return -1;
    }
}

// ----------------------------------------------------------------- flat

ksChannel *ksNewChan(void)
{
    // C-callable wrappers. The ones taking a channel ignore a null one: setters do nothing, and
    // getters return null or leave their outputs untouched.
    return new ksChannel(nullptr);
}

ksChannel *ksNewChanCopy(ksChannel *src)
{
    return new ksChannel(src);
}

ksChannel *ksGetChan(int i)
{
    return ksChannel::get(i);
}

int ksGetNumChan(void)
{
    return ksChannel::getNum();
}

ksChannel *ksFindChan(const char *name)
{
    return ksChannel::find(name);
}

void ksChanViewport(ksChannel *c, float l, float r, float b, float t)
{
    if (c)
        c->setViewport(l, r, b, t);
}

void ksGetChanViewport(ksChannel *c, float *l, float *r, float *b, float *t)
{
    if (c)
        c->getViewport(l, r, b, t);
}

void ksChanNearFar(ksChannel *c, float n, float f)
{
    if (c)
        c->setNearFar(n, f);
}

void ksGetChanNearFar(ksChannel *c, float *n, float *f)
{
    if (c)
        c->getNearFar(n, f);
}

void ksChanFrust(ksChannel *c, float l, float r, float b, float t)
{
    if (c)
        c->setFrust(l, r, b, t);
}

void ksGetChanFrust(ksChannel *c, float *l, float *r, float *b, float *t)
{
    if (c)
        c->getFrust(l, r, b, t);
}

void ksChanFOV(ksChannel *c, float h, float v)
{
    if (c)
        c->setFOV(h, v);
}

void ksGetChanFOV(ksChannel *c, float *h, float *v)
{
    if (c)
        c->getFOV(h, v);
}

void ksChanSkew(ksChannel *c, ksPosition *skew)
{
    if (c)
        c->setSkew(skew);
}

void ksGetChanSkew(ksChannel *c, ksPosition *skew)
{
    if (c)
        c->getSkew(skew);
}

void ksChanClrColor(ksChannel *c, float r, float g, float b)
{
    if (c)
        c->setClrColor(r, g, b);
}

void ksGetChanClrColor(ksChannel *c, float *r, float *g, float *b)
{
    if (c)
        c->getClrColor(r, g, b);
}

void ksChanCTab(ksChannel *c, void *ctab)
{
    if (c)
        c->setCTab(static_cast<ksCommon *>(ctab));
}

void *ksGetChanCTab(ksChannel *c)
{
    return c ? c->getCTab() : nullptr;
}

void ksChanGfx(ksChannel *c, ksGfx *gfx)
{
    if (c)
        c->setGfx(gfx);
}

ksGfx *ksGetChanGfx(ksChannel *c)
{
    return c ? c->getGfx() : nullptr;
}

void ksChanWin(ksChannel *c, ksWindow *win)
{
    if (c)
        c->setWin(win);
}

ksWindow *ksGetChanWin(ksChannel *c)
{
    return c ? c->getWin() : nullptr;
}

pfChannel *ksGetPfChan(ksChannel *c)
{
    return c ? c->getPf() : nullptr;
}

void ksGetChanProjMat(ksChannel *c, float m[16])
{
    if (c)
        c->getProjMat(m);
}

void ksGetChanViewMat(ksChannel *c, float m[16])
{
    if (c)
        c->getViewMat(m);
}

void ksGetChanWorldToScreenMat(ksChannel *c, float m[16])
{
    if (c)
        c->getWorldToScreenMat(m);
}

void ksGetChanWorldToScreen(ksChannel *c, float x, float y, float z, float *sx, float *sy)
{
    if (c)
        c->getWorldToScreen(x, y, z, sx, sy);
}

void ksGetChanScreenToWorld(ksChannel *c, float sx, float sy, float sz, float *x, float *y, float *z)
{
    if (c)
        c->getScreenToWorld(sx, sy, sz, x, y, z);
}
