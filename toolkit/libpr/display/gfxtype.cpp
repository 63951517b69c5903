#include "gfxtype.h"

#include "notify.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

_pfGfxTypeInfo _pfCurGfxType = {-1, 0, 0, 0, 0, 0.0f};
_pfGfxWinHooks _pfGfxWinHook;
_pfGfxTypeShare _pfGfxTypeShareHook;

namespace {
// Words the program set: the value, and the bits it set (-1: all; for the
// machine code, non-zero means set).
_pfGfxTypeInfo gfxTypeSet = {0, 0, 0, 0, 0, 0.0f};
_pfGfxTypeInfo gfxTypeMod = {0, 0, 0, 0, 0, 0.0f};

// PFGFXTYPE is read once per process; forked children inherit the outcome.
bool envRead;
bool envGiven;
int envGfxType;

void readEnvGfxType()
{
    if (envRead)
        return;
    envRead = true;
    const char *v = getenv("PFGFXTYPE");
    if (!v)
        return;
    envGiven = true;
    envGfxType = static_cast<int>(strtol(v, nullptr, 0));
    pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "Environment variable PFGFXTYPE overriding to 0x%x\n", envGfxType);
}

struct ExtWord {
    const char *word;
    int bit;
};
const ExtWord glWords[] = {
    {PF_GL_TAGGED_MULTISAMPLE, PFGLEXT_MULTISAMPLE},
    {"GL_ARB_multisample", PFGLEXT_MULTISAMPLE},
    {"GL_EXT_abgr", PFGLEXT_ABGR},
    {"GL_EXT_polygon_offset", PFGLEXT_POLYGON_OFFSET},
    {"GL_EXT_blend_color", PFGLEXT_BLEND_COLOR},
    {"GL_EXT_blend_subtract", PFGLEXT_BLEND_SUBTRACT},
    {"GL_EXT_blend_minmax", PFGLEXT_BLEND_MINMAX},
    {PF_GL_DETAIL_TEXTURE, PFGLEXT_DETAIL_TEXTURE},
    {PF_GL_SHARPEN_TEXTURE, PFGLEXT_SHARPEN_TEXTURE},
    {"GL_EXT_texture_object", PFGLEXT_TEXTURE_OBJECT},
    {"GL_EXT_texture3D", PFGLEXT_TEXTURE3D},
    {"GL_EXT_subtexture", PFGLEXT_SUBTEXTURE},
    {"GL_EXT_texture", PFGLEXT_TEXTURE},
};
// Swap control comes as the oldest (tagged) extension or as Mesa's and the
// newer EXT one; multisampling as the tagged or the ARB extension.
const ExtWord glxWords[] = {
    {PF_GLX_VIDEO_SYNC, PFGLEXT_VIDEO_SYNC},
    {PF_GLX_TAGGED_SWAP_CONTROL, PFGLEXT_SWAP_CONTROL},
    {"GLX_MESA_swap_control", PFGLEXT_SWAP_CONTROL},
    {"GLX_EXT_swap_control", PFGLEXT_SWAP_CONTROL},
    {PF_GLX_TAGGED_MULTISAMPLE, PFGLEXT_MULTISAMPLE},
    {"GLX_ARB_multisample", PFGLEXT_MULTISAMPLE},
};

// The video-sync entry points, looked up once per process, and only when
// the display names the extension: glXGetProcAddress hands out a stub for
// any name, which must not be called when the extension is missing.
using GetVideoSyncFn = int (*)(unsigned int *);
using WaitVideoSyncFn = int (*)(int, int, unsigned int *);
GetVideoSyncFn getVideoSync;
WaitVideoSyncFn waitVideoSync;
bool videoSyncLooked;

void lookUpVideoSync(Display *dpy, int screen)
{
    if (videoSyncLooked || !dpy)
        return;
    videoSyncLooked = true;
    if (screen < 0)
        screen = DefaultScreen(dpy);
    const char *glx = glXQueryExtensionsString(dpy, screen);
    if (!glx || !(_pfExtensionWordBits(glx, 1) & PFGLEXT_VIDEO_SYNC))
        return;
    getVideoSync = reinterpret_cast<GetVideoSyncFn>(
        glXGetProcAddress(reinterpret_cast<const GLubyte *>(PF_GLX_GET_VIDEO_SYNC)));
    waitVideoSync = reinterpret_cast<WaitVideoSyncFn>(
        glXGetProcAddress(reinterpret_cast<const GLubyte *>(PF_GLX_WAIT_VIDEO_SYNC)));
}

int merge(int set, int mod, int detected)
{
    return set | (detected & ~mod);
}

// Whether the current context's drawable has sample buffers.
bool contextSamples()
{
    GLint buffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers);
    return buffers > 0;
}

bool detected;
bool detecting;

// The detected words, each merged with what the program set in this
// process.
void install(int g, int x, int e, int localHw, int mach, float version)
{
    _pfCurGfxType.gfxType = merge(gfxTypeSet.gfxType, gfxTypeMod.gfxType, g);
    _pfCurGfxType.texType = merge(gfxTypeSet.texType, gfxTypeMod.texType, x);
    _pfCurGfxType.glExt = merge(gfxTypeSet.glExt, gfxTypeMod.glExt, e);
    _pfCurGfxType.localHwType = merge(gfxTypeSet.localHwType, gfxTypeMod.localHwType, localHw);
    _pfCurGfxType.machType = gfxTypeMod.machType ? gfxTypeSet.machType : mach;
    _pfCurGfxType.version = version;
}

// A process without a context of its own whose program draws in another
// process takes what that one detected.
bool fromDrawingProcess()
{
    const _pfGfxTypeShare &share = _pfGfxTypeShareHook;
    if (!share.drawsElsewhere || !share.fetch || glXGetCurrentContext() || !share.drawsElsewhere())
        return false;
    _pfGfxTypeInfo d{};
    if (share.fetch(&d)) {
        detected = true;
        install(d.gfxType, d.texType, d.glExt, d.localHwType, d.machType, d.version);
    }
    return true;
}

void publish(const _pfGfxTypeInfo *words)
{
    if (_pfGfxTypeShareHook.publish)
        _pfGfxTypeShareHook.publish(words);
}

// Probes the current context once, opening a temporary window for it when
// there is none; leaves everything as it is while no context can be had.
void detect()
{
    readEnvGfxType();
    if (fromDrawingProcess())
        return;
    void *temp = nullptr;
    if (!glXGetCurrentContext() && _pfGfxWinHook.openTemp)
        temp = _pfGfxWinHook.openTemp(1);
    if (!glGetString(GL_VERSION)) {
        if (temp)
            _pfGfxWinHook.closeTemp(temp);
        publish(nullptr);
        return;
    }
    detected = true;

    int mach = gfxTypeSet.machType;
    if (!gfxTypeMod.machType) {
        const char *name = getenv("PFMACHTYPE");
        mach = _pfParseMachType(name ? name : reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    }

    // A window that already parsed the extensions (the temporary one, or
    // the current one) saves parsing them again.
    int e;
    float version = 0.0f;
    const _pfGfxTypeInfo *win = _pfGfxWinHook.curWinGfx ? _pfGfxWinHook.curWinGfx() : nullptr;
    if (win && win->glExt != -1) {
        e = win->glExt;
        version = win->version;
    } else {
        e = _pfParseGLExtensions(glXGetCurrentDisplay(), -1, &version);
    }

    int g = 0, x = 0;
    if (e & PFGLEXT_VIDEO_SYNC)
        g |= PFGFXTYPE_VSYNC;
    if (e & PFGLEXT_SWAP_CONTROL)
        g |= PFGFXTYPE_SWAP_CONTROL;
    if (e & PFGLEXT_POLYGON_OFFSET)
        g |= PFGFXTYPE_POLYGON_OFFSET;
    if (e & PFGLEXT_TEXTURE)
        x |= PFTEXTYPE_EXT_TEXTURE;
    if (e & PFGLEXT_DETAIL_TEXTURE)
        x |= PFTEXTYPE_DETAIL;
    if (e & PFGLEXT_SHARPEN_TEXTURE)
        x |= PFTEXTYPE_SHARPEN;
    if (e & PFGLEXT_TEXTURE_OBJECT)
        x |= PFTEXTYPE_OBJECT | 0x20;
    if (e & PFGLEXT_SUBTEXTURE)
        x |= PFTEXTYPE_SUBTEXTURE;

    g |= 0x800;
    switch (mach) {
    case PFMACH_RE:
        g |= 0x10000000 | 0x1020;
        if (e & PFGLEXT_MULTISAMPLE)
            g |= PFGFXTYPE_MULTISAMPLE | PFGFXTYPE_SWAP_CONTROL;
        if (e & PFGLEXT_POLYGON_OFFSET)
            g |= PFGFXTYPE_POLYGON_OFFSET;
        x |= 0x441;
        if (version <= 5.3f || version == 6.1f)
            x |= 0x1000;
        break;
    case PFMACH_VGX:
        g = (g | PFGFXTYPE_ZRANGE_GUARD) & ~PFGFXTYPE_VSYNC;
        x |= PFTEXTYPE_HW;
        break;
    case PFMACH_VGXT:
        g = (g | PFGFXTYPE_ZRANGE_GUARD | PFGFXTYPE_ALPHA_REF) & ~PFGFXTYPE_VSYNC;
        x |= PFTEXTYPE_HW;
        break;
    case PFMACH_GR:
        if (e & PFGLEXT_ABGR)
            g |= PFGFXTYPE_ABGR;
        break;
    case PFMACH_NEWPORT:
        if (e & PFGLEXT_ABGR)
            g |= PFGFXTYPE_ABGR;
        x |= 0x40;
        break;
    case PFMACH_IMPACT:
        g = (g | 0x1020) & ~PFGFXTYPE_POLYGON_OFFSET;
        x |= 0x6041;
        break;
    default:
        // Every renderer of this platform lands here, so it is no reason
        // for a warning. Every GL compares alpha against a reference;
        // multisampling counts when the context detection runs in samples,
        // so a program only pays for it where it asked for it.
        g |= PFGFXTYPE_ALPHA_REF;
        if ((e & PFGLEXT_MULTISAMPLE) && contextSamples())
            g |= PFGFXTYPE_MULTISAMPLE;
        break;
    }
    if (envGiven)
        g = envGfxType;

    if (temp)
        _pfGfxWinHook.closeTemp(temp);

    const _pfGfxTypeInfo words = {g, x, e, _pfGetLocalHwType(), mach, version};
    install(words.gfxType, words.texType, words.glExt, words.localHwType, words.machType, words.version);
    publish(&words);
}

void ensureDetected()
{
    if (detected || detecting)
        return;
    detecting = true;
    detect();
    detecting = false;
}

// The graphics type in force, detected when still unknown.
int currentGfxType()
{
    int g = _pfCurGfxType.gfxType;
    return g >= 0 ? g : _pfGetGfxType();
}

void toCurWin(int word, int value)
{
    if (_pfGfxWinHook.setCurWinWord)
        _pfGfxWinHook.setCurWinWord(word, value);
}
} // namespace

int _pfExtensionWordBits(const char *str, int glx)
{
    if (!str)
        return 0;
    int mask = 0;
    const char *p = str;
    for (;;) {
        const char *end = strchr(p, ' ');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        if (glx) {
            for (const ExtWord &w : glxWords)
                if (strlen(w.word) == len && !strncmp(p, w.word, len))
                    mask |= w.bit;
        } else {
            for (const ExtWord &w : glWords)
                if (strlen(w.word) == len && !strncmp(p, w.word, len))
                    mask |= w.bit;
        }
        if (!end)
            break;
        p = end + 1;
    }
    return mask;
}

// OpenGL 1.1 made polygon offset, sized texture formats, texture objects
// and subtextures core, 1.2 three-dimensional textures, 1.3 multisampling
// and 1.4 the blend colour and equations, so a modern GL no longer names
// them.
int _pfParseGLExtensions(Display *dpy, int screen, float *version)
{
    const char *ver = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    float glVersion = 0.0f, irix = 0.0f;
    int major = 0, minor = 0;
    if (ver) {
        if (sscanf(ver, "%f Irix %f", &glVersion, &irix) != 2)
            irix = 0.0f;
        sscanf(ver, "%d.%d", &major, &minor);
    }
    if (version)
        *version = irix;

    int gl = _pfExtensionWordBits(reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS)), 0);
    auto atLeast = [&](int ma, int mi) { return major > ma || (major == ma && minor >= mi); };
    if (atLeast(1, 1))
        gl |= PFGLEXT_POLYGON_OFFSET | PFGLEXT_TEXTURE | PFGLEXT_TEXTURE_OBJECT | PFGLEXT_SUBTEXTURE;
    if (atLeast(1, 2))
        gl |= PFGLEXT_TEXTURE3D;
    if (atLeast(1, 3))
        gl |= PFGLEXT_MULTISAMPLE;
    if (atLeast(1, 4))
        gl |= PFGLEXT_BLEND_COLOR | PFGLEXT_BLEND_SUBTRACT | PFGLEXT_BLEND_MINMAX;

    if (dpy && screen < 0)
        screen = DefaultScreen(dpy);
    int glx = 0;
    if (!ver)
        pfNotify(PFNFY_WARN, PFNFY_PRINT,
                 "pfGetGfxType: couldn't get version string from glGetString. No GLX extensions.");
    else if (dpy && !(glVersion <= 1.0f && irix < 5.3f))
        glx = _pfExtensionWordBits(glXQueryExtensionsString(dpy, screen), 1);

    int mask = (gl | glx) & ~PFGLEXT_MULTISAMPLE;
    if ((gl & PFGLEXT_MULTISAMPLE) && (glx & PFGLEXT_MULTISAMPLE)) {
        int attrs[] = {GLX_RGBA, GLX_SAMPLES, 1, None};
        if (XVisualInfo *vi = glXChooseVisual(dpy, screen, attrs)) {
            XFree(vi);
            mask |= PFGLEXT_MULTISAMPLE;
        } else {
            pfNotify(PFNFY_DEBUG, PFNFY_RESOURCE, "Not enough pixel depth to support multsampling.");
        }
    }
    if (mask & PFGLEXT_VIDEO_SYNC) {
        lookUpVideoSync(dpy, screen);
        unsigned int count = 0;
        if (!getVideoSync || getVideoSync(&count) != 0) {
            pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "Gfx Context is not local - VClock not supported.");
            mask &= ~PFGLEXT_VIDEO_SYNC;
        }
    }
    return mask;
}

int _pfParseMachType(const char *name)
{
    if (!name)
        return 0;
    if (!strncmp(name, "RE", 2))
        return PFMACH_RE;
    if (!strncmp(name, "VGXT", 4))
        return PFMACH_VGXT;
    if (!strncmp(name, "VGX", 3))
        return PFMACH_VGX;
    if (!strncmp(name, "GR", 2) || !strncmp(name, "GU", 2))
        return PFMACH_GR;
    if (!strncmp(name, "NE", 2))
        return PFMACH_NEWPORT;
    if (!strncmp(name, "IMPACT", 6)) {
        pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "Machine Type is ZARVOGRAS");
        return PFMACH_IMPACT;
    }
    return 0;
}

int _pfGetLocalHwType(void)
{
    return 0;
}

int _pfGetHwConfig(void)
{
    return 0;
}

int _pfGetGfxType(void)
{
    // Calls made while detecting see the forced bits alone.
    if (detecting)
        return merge(gfxTypeSet.gfxType, gfxTypeMod.gfxType, 0);
    ensureDetected();
    if (!detected && _pfCurGfxType.gfxType < 0)
        return merge(gfxTypeSet.gfxType, gfxTypeMod.gfxType, envGiven ? envGfxType : 0);
    return _pfCurGfxType.gfxType;
}

int _pfGetTexType(void)
{
    ensureDetected();
    return _pfCurGfxType.texType;
}

// A forced word survives detection, and forcing one word does not keep the
// others from being detected.
void pfGfxType(int mask)
{
    _pfCurGfxType.gfxType = gfxTypeSet.gfxType = mask;
    gfxTypeMod.gfxType = -1;
    toCurWin(0, mask);
}

void pfTexType(int mask)
{
    _pfCurGfxType.texType = gfxTypeSet.texType = mask;
    gfxTypeMod.texType = -1;
    toCurWin(1, mask);
}

void pfLocalHwType(int mask)
{
    _pfCurGfxType.localHwType = gfxTypeSet.localHwType = mask;
    gfxTypeMod.localHwType = -1;
    toCurWin(3, mask);
}

void pfMachType(int code)
{
    _pfCurGfxType.machType = gfxTypeSet.machType = code;
    gfxTypeMod.machType = -1;
    toCurWin(4, code);
}

void pfFeature(int token, int value)
{
    if (token == 1) {
        _pfCurGfxType.machType = gfxTypeSet.machType = gfxTypeMod.machType = value;
        toCurWin(4, value);
        return;
    }
    struct Feature {
        int token;
        bool tex;
        int bits;
    };
    static const Feature features[] = {
        {2, false, 0x1},        {3, false, 0x2},      {4, false, 0x4},    {5, false, 0x80},  {10, false, 0x80},
        {6, false, 0x20},       {7, false, 0x40},     {8, false, 0x800},  {9, false, 0x10},  {11, false, 0x100},
        {12, false, 0x1000},    {33, true, 0x1},      {34, true, 0x2},    {35, true, 0x400}, {36, true, 0x4c},
        {37, true, 0x4},        {38, true, 0x8},      {39, true, 0x27},   {40, true, 0x100}, {41, true, 0x40},
        {42, true, 0x200},      {43, true, 0x80},     {1000, false, 0x20000000},             {1001, false, 0x8000},
    };
    for (const Feature &f : features) {
        if (f.token != token)
            continue;
        int &cur = f.tex ? _pfCurGfxType.texType : _pfCurGfxType.gfxType;
        int &set = f.tex ? gfxTypeSet.texType : gfxTypeSet.gfxType;
        int &mod = f.tex ? gfxTypeMod.texType : gfxTypeMod.gfxType;
        if (value) {
            cur |= f.bits;
            set |= f.bits;
        } else {
            cur &= ~f.bits;
            set &= ~f.bits;
        }
        mod |= f.bits;
        toCurWin(f.tex ? 1 : 0, cur);
        return;
    }
    pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "pfSetFeature - unknown feature %d.", token);
}

void _pfGfxMachInfo(const _pfGfxTypeInfo *desc)
{
    if (desc)
        _pfCurGfxType = *desc;
}

void _pfGetGfxMachInfo(Display *dpy, int screen, _pfGfxTypeInfo *desc)
{
    if (!desc)
        return;
    // The extensions first, so that a detection started here finds them.
    desc->glExt = _pfParseGLExtensions(dpy, screen, &desc->version);
    desc->gfxType = _pfGetGfxType();
    desc->texType = _pfGetTexType();
    desc->machType = _pfCurGfxType.machType;
}

// ------------------------------------------------------------ video clock

void pfInitVClock(void)
{
}

int pfGetVClock(void)
{
    if (!(currentGfxType() & PFGFXTYPE_VSYNC)) {
        // Once per process: a frame loop asks every frame.
        static pid_t warned;
        if (warned != getpid()) {
            warned = getpid();
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetVClock() not supported for this context.\n");
        }
        return -1;
    }
    lookUpVideoSync(glXGetCurrentDisplay(), -1);
    unsigned int count = 0;
    int err = getVideoSync ? getVideoSync(&count) : GLX_NO_EXTENSION;
    if (err != 0) {
        pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "pfGetVClock: failed with GLX error 0x%x.", err);
        return -1;
    }
    return static_cast<int>(count);
}

int pfVClockSync(int rate, int offset)
{
    if (!(currentGfxType() & PFGFXTYPE_VSYNC)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfVClockSync() not supported for this context.\n");
        return -1;
    }
    if (rate <= 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfVClockSync() Bad rate value %d.\n", rate);
        return -1;
    }
    if (offset < 0 || offset >= rate) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfVClockSync() Bad offset value %d.\n", offset);
        return -1;
    }
    lookUpVideoSync(glXGetCurrentDisplay(), -1);
    // The video-sync bit can be forced on a GL without the extension.
    if (!waitVideoSync) {
        pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "pfVClockSync: failed with GLX error 0x%x.", GLX_NO_EXTENSION);
        return -1;
    }
    unsigned int count = 0;
    waitVideoSync(rate, offset, &count);
    return static_cast<int>(count);
}
