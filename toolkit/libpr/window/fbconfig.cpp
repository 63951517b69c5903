// Framebuffer configurations: GLX attribute lists in 256-word buffers, their
// validated copy, lookup and update, the built-in lists and the two visual
// choosers.
#include "notify.h"
#include "memory.h"
#include "winlocal.h"

#include <cstring>

namespace {
// Leaves one word of a PF_MAX_FBCONFIG_ATTRS buffer for the terminating 0, so a full list still
// ends in 0.
constexpr int kMaxWords = PF_MAX_FBCONFIG_ATTRS - 1; // room before the terminator

// Words a token takes in a list (itself and its value), 0 for an unknown
// token.
int tokenWords(int token)
{
    // Flag tokens take one word, and value tokens take two.
    switch (token) {
    case GLX_USE_GL:
    case GLX_RGBA:
    case GLX_DOUBLEBUFFER:
    case GLX_STEREO:
        return 1;
    case GLX_BUFFER_SIZE:
    case GLX_LEVEL:
    case GLX_AUX_BUFFERS:
    case GLX_RED_SIZE:
    case GLX_GREEN_SIZE:
    case GLX_BLUE_SIZE:
    case GLX_ALPHA_SIZE:
    case GLX_DEPTH_SIZE:
    case GLX_STENCIL_SIZE:
    case GLX_ACCUM_RED_SIZE:
    case GLX_ACCUM_GREEN_SIZE:
    case GLX_ACCUM_BLUE_SIZE:
    case GLX_ACCUM_ALPHA_SIZE:
    case PF_FB_SAMPLE_BUFFERS:
    case PF_FB_SAMPLES:
        return 2;
    default:
        return 0;
    }
}

// Copies whole tokens from src until its 0 terminator. It stops early at an unknown token, or at
// one that would pass kMaxWords, e.g. a two-word token at word 254 (254 + 2 > 255). dst always
// ends with a 0 at the stopping point. A null src gives an empty list; a null dst does nothing.
void copyAttrs(int *dst, const int *src)
{
    if (!dst)
        return;
    int i = 0;
    while (src && src[i] != 0) {
        int n = tokenWords(src[i]);
        if (!n) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "GetFBConfig: unknown token %i = 0x%x.", i, src[i]);
            break;
        }
        if (i + n > kMaxWords) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfWindow::copyFBConfigAttrs - source buffer greater than max size %d.",
                     static_cast<int>(PF_MAX_FBCONFIG_ATTRS));
            break;
        }
        dst[i] = src[i];
        if (n == 2)
            dst[i + 1] = src[i + 1];
        i += n;
    }
    dst[i] = 0;
}

// The samples token is this GLX's own, where the lists name the
// multisample extension's sample count.
const int ms8List[] = {GLX_RGBA, GLX_DOUBLEBUFFER, PF_FB_SAMPLES, 8, GLX_DEPTH_SIZE, 16, GLX_STENCIL_SIZE, 1, 0};
// Fallback after ms8List: four samples and a stencil of at least 4 bits asked.
const int ms4List[] = {GLX_RGBA,        GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, PF_FB_SAMPLES, 4,
                       GLX_STENCIL_SIZE, 4,               GLX_RED_SIZE,   1,  0};
// The first list tried without multisampling; its sample count of 0 asks for none.
const int plainList[] = {GLX_RGBA,     GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, GLX_STENCIL_SIZE, 4,
                         GLX_RED_SIZE, 1,                PF_FB_SAMPLES,  0,  0};
const int shallowList[] = {GLX_RGBA,         GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, GLX_DEPTH_SIZE, 1,
                           GLX_STENCIL_SIZE, 1,                GLX_RED_SIZE,   1,  PF_FB_SAMPLES,  0, 0};
// A zero stencil; it is tried only when the gfx type has polygon offset.
const int noStencilList[] = {GLX_RGBA,         GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, GLX_DEPTH_SIZE, 1,
                             GLX_STENCIL_SIZE, 0,                GLX_RED_SIZE,   1,  PF_FB_SAMPLES,  0, 0};

// glXChooseVisual takes a non-const list, hence the cast. Returns null when no visual matches.
XVisualInfo *choose(Display *dpy, int screen, const int *list)
{
    return glXChooseVisual(dpy, screen, const_cast<int *>(list));
}

// Returns 0 for a null visual or a failed query. Threshold tests such as samples < 8 therefore
// treat a missing visual as failing.
int config(Display *dpy, XVisualInfo *vi, int attr)
{
    int v = 0;
    if (!vi || glXGetConfig(dpy, vi, attr, &v) != 0)
        return 0;
    return v;
}

// Frees the visual and clears the pointer, so later !vi tests see none.
void drop(XVisualInfo *&vi)
{
    if (vi)
        XFree(vi);
    vi = nullptr;
}

// Uses the cached gfx type when it is non-negative, and otherwise asks _pfGetGfxType for it.
int gfxType()
{
    int g = _pfCurGfxType.gfxType;
    return g >= 0 ? g : _pfGetGfxType();
}
} // namespace

const int _pfFBConfigOverlay[] = {GLX_LEVEL, 1, GLX_BUFFER_SIZE, 2, 0};

// Null unless set elsewhere. With it unset, _pfStatsStencilRequest returns 0 and stats lists ask
// for no stencil.
int (*_pfStatsStencilHook)(void);

int _pfStatsStencilRequest(void)
{
    return _pfStatsStencilHook ? _pfStatsStencilHook() : 0;
}

// Both copy entry points go through the same check, so lists keep the truncation and terminator
// rules of copyAttrs.
void copyFBConfigAttrs(int *dst, const int *src)
{
    copyAttrs(dst, src);
}

void copyFBConfigData(int *dst, const int *src)
{
    copyAttrs(dst, src);
}

// Token by token: a value word equal to the token is no match.
int *findFBConfigAttr(int *list, int token)
{
    if (!list)
        return nullptr;
    for (int i = 0; i < kMaxWords && list[i] != 0;) {
        if (list[i] == token)
            return &list[i];
        int n = tokenWords(list[i]);
        if (!n)
            return nullptr;
        i += n;
    }
    return nullptr;
}

// Replaces the value of a token already in the list; a flag token that is already present stays as
// it is. Otherwise the token is appended at the terminator and a new 0 follows it.
void setFBConfigAttr(int *list, int token, int value)
{
    if (!list)
        return;
    int i = 0;
    while (i < kMaxWords && list[i] != 0) {
        int n = tokenWords(list[i]);
        if (!n)
            break;
        if (list[i] == token) {
            if (n == 2)
                list[i + 1] = value;
            return;
        }
        i += n;
    }
    // Any token that is not a flag takes two words, unknown tokens included.
    int need = tokenWords(token) == 1 ? 1 : 2;
    // Refuses when the token would pass kMaxWords, e.g. a two-word token at word 254. It also
    // refuses when the scan stopped on an unknown token rather than at the terminator.
    if (i + need > kMaxWords || (i < kMaxWords && list[i] != 0)) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE,
                 "pfWindow::setFBConfigAttr - no room for token 0x%x in attribute list of max size %d.", token,
                 static_cast<int>(PF_MAX_FBCONFIG_ATTRS));
        return;
    }
    list[i] = token;
    if (need == 2)
        list[i + 1] = value;
    list[i + need] = 0;
}

// Given attrs, only that list is tried, and a miss returns null at once. Otherwise multisample
// hardware tries 8 and then 4 samples before the plain lists. On success, used receives the list
// that produced the visual.
XVisualInfo *chooseDefaultFBConfig(Display *dpy, int screen, const int *attrs, int *used)
{
    if (!dpy)
        return nullptr;
    bool multisample = (gfxType() & PFGFXTYPE_MULTISAMPLE) != 0;
    XVisualInfo *vi = nullptr;
    const int *usedList = attrs;
    int samples = 0;

    if (attrs) {
        vi = choose(dpy, screen, attrs);
        if (!vi) {
            pfNotify(PFNFY_NOTICE, PFNFY_PRINT,
                     "pfChooseFBConfig: failed to make configuration matching specified attributes");
            return nullptr;
        }
        samples = config(dpy, vi, PF_FB_SAMPLES);
    } else {
        if (multisample) {
            vi = choose(dpy, screen, ms8List);
            usedList = ms8List;
            samples = config(dpy, vi, PF_FB_SAMPLES);
            // Eight samples count only with at least 16 depth bits and 1 stencil bit; otherwise
            // the 4-sample list is tried.
            if (!vi || samples < 8 || config(dpy, vi, GLX_DEPTH_SIZE) < 16 || config(dpy, vi, GLX_STENCIL_SIZE) < 1) {
                drop(vi);
                vi = choose(dpy, screen, ms4List);
                usedList = ms4List;
                samples = config(dpy, vi, PF_FB_SAMPLES);
                // A 4-sample visual below these thresholds is still kept if one was returned. Only
                // the sample count is cleared, so the plain lists are skipped.
                if (!vi || samples < 4 || config(dpy, vi, GLX_STENCIL_SIZE) < 1) {
                    samples = 0;
                    pfNotify(PFNFY_DEBUG, PFNFY_RESOURCE,
                             "pfChooseFBConfig(pfWindow*) - not enough pixel depth for Multisample");
                }
            }
        }
        // Without a multisample visual the window still needs one to open.
        if (!vi) {
            // Tried in order, and the first visual found wins. The third slot is null when the gfx
            // type lacks polygon offset.
            const int *lists[] = {plainList, shallowList,
                                  (gfxType() & PFGFXTYPE_POLYGON_OFFSET) ? noStencilList : nullptr};
            for (const int *l : lists) {
                if (!l)
                    continue;
                vi = choose(dpy, screen, l);
                if (vi) {
                    usedList = l;
                    samples = config(dpy, vi, PF_FB_SAMPLES);
                    break;
                }
            }
        }
    }
    if (!vi) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfChooseFBConfig(pfWindow*) - failed to find visual.");
        return nullptr;
    }
    if (samples)
        pfNotify(PFNFY_DEBUG, PFNFY_RESOURCE, "pfChooseFBConfig() - Have multisample visual with %d samples.", samples);
    pfNotify(PFNFY_DEBUG, PFNFY_RESOURCE, "pfChooseFBConfig(pfWindow*) - Have depth of %d bits.",
             config(dpy, vi, GLX_DEPTH_SIZE));
    // used gets a checked copy of the list behind the visual, and nothing when no visual was
    // found.
    if (used)
        copyFBConfigData(used, usedList);
    return vi;
}

// Like the default chooser, but each built-in list has its stencil size replaced by the hook's
// request. The 8-sample depth threshold is the caller's GLX_DEPTH_SIZE, or 24 when not given. For
// example, with no attrs, a 16-bit-depth 8-sample visual fails, since 16 < 24.
XVisualInfo *chooseStatsFBConfig(Display *dpy, int screen, const int *attrs)
{
    if (!dpy)
        return nullptr;
    int stencil = _pfStatsStencilRequest();
    int depth = 24;
    if (attrs)
        if (int *p = findFBConfigAttr(const_cast<int *>(attrs), GLX_DEPTH_SIZE))
            depth = p[1];
    XVisualInfo *vi = nullptr;
    int samples = 0;
    int list[PF_MAX_FBCONFIG_ATTRS];

    // A caller's list that matches nothing does not return at once. It falls through to the plain
    // list below.
    if (attrs) {
        vi = choose(dpy, screen, attrs);
        samples = config(dpy, vi, PF_FB_SAMPLES);
    } else if (gfxType() & PFGFXTYPE_MULTISAMPLE) {
        copyFBConfigAttrs(list, ms8List);
        setFBConfigAttr(list, GLX_STENCIL_SIZE, stencil);
        vi = choose(dpy, screen, list);
        samples = config(dpy, vi, PF_FB_SAMPLES);
        if (!vi || samples < 8 || config(dpy, vi, GLX_DEPTH_SIZE) < depth || config(dpy, vi, GLX_STENCIL_SIZE) <= 0) {
            drop(vi);
            copyFBConfigAttrs(list, ms4List);
            setFBConfigAttr(list, GLX_STENCIL_SIZE, stencil);
            vi = choose(dpy, screen, list);
            samples = config(dpy, vi, PF_FB_SAMPLES);
            if (!vi || samples < 4 || config(dpy, vi, GLX_STENCIL_SIZE) <= 0) {
                samples = 0;
                pfNotify(PFNFY_DEBUG, PFNFY_RESOURCE,
                         "pfChooseFBConfig(pfWindow*) - not enough pixel depth for Stats Multisample");
            }
        }
    }
    // Last resort in every path: the plain list with the requested stencil, and no multisampling.
    if (!vi) {
        copyFBConfigAttrs(list, plainList);
        setFBConfigAttr(list, GLX_STENCIL_SIZE, stencil);
        vi = choose(dpy, screen, list);
        samples = 0;
    }
    if (!vi) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE,
                 "pfChooseFBConfig(pfWindow*) - failed to find visual to support Stats HW config.");
        return nullptr;
    }
    if (samples)
        pfNotify(PFNFY_DEBUG, PFNFY_RESOURCE, "pfChooseFBConfig() - Have multisample Stats visual with %d samples.",
                 samples);
    pfNotify(PFNFY_DEBUG, PFNFY_RESOURCE, "pfChooseFBConfig(pfWindow*) - Have depth of %d bits.",
             config(dpy, vi, GLX_DEPTH_SIZE));
    // Reports the stencil requested, not the one the visual has.
    pfNotify(PFNFY_DEBUG, PFNFY_RESOURCE, "pfChooseFBConfig(pfWindow*) - Have %d bits of stencil.", stencil);
    return vi;
}

// Fills in defaults: the current connection, and the default screen for a negative screen. Returns
// null when there is still no connection. The caller's attrs go through copyFBConfigAttrs, so an
// unknown token ends the list there.
pfFBConfig *pfChooseFBConfigData(int **data, Display *dpy, int screen, int *attrs, void *arena)
{
    if (!dpy)
        dpy = pfGetCurWSConnection();
    if (!dpy)
        return nullptr;
    if (screen < 0)
        screen = DefaultScreen(dpy);
    int copy[PF_MAX_FBCONFIG_ATTRS];
    const int *list = nullptr;
    if (attrs) {
        copyFBConfigAttrs(copy, attrs);
        list = copy;
    }
    int *used = nullptr;
    // The zeroed buffer from arena goes to *data before the choice. It stays an empty list when no
    // visual is found.
    if (data) {
        used = static_cast<int *>(pfMemory::calloc(PF_MAX_FBCONFIG_ATTRS, sizeof(int), arena));
        *data = used;
    }
    return chooseDefaultFBConfig(dpy, screen, list, used);
}

// The same choice with no record of the list used, and no arena.
pfFBConfig *pfChooseFBConfig(Display *dpy, int screen, int *attrs)
{
    return pfChooseFBConfigData(nullptr, dpy, screen, attrs, nullptr);
}
