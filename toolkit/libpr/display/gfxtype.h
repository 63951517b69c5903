// What the graphics hardware offers: masks that the state, texture, window
// and pipeline code consult to choose a method for each abstract request,
// detected once per process from the running GL and GLX (with a temporary
// window when no context is current); the environment and the program may
// override them. Also the feature switches and the video clock.
#ifndef PF_GFXTYPE_H
#define PF_GFXTYPE_H

// The names GL gives the oldest workstation extensions and their entry
// points carry their first vendor's three-letter tag: spelled once here,
// from the tag.
#define PF_GLTAG "S" "G" "I"
#define PF_GLX_VIDEO_SYNC "GLX_" PF_GLTAG "_video_sync"
#define PF_GLX_TAGGED_SWAP_CONTROL "GLX_" PF_GLTAG "_swap_control"
#define PF_GLX_TAGGED_MULTISAMPLE "GLX_" PF_GLTAG "S_multisample"
#define PF_GL_TAGGED_MULTISAMPLE "GL_" PF_GLTAG "S_multisample"
#define PF_GL_DETAIL_TEXTURE "GL_" PF_GLTAG "S_detail_texture"
#define PF_GL_SHARPEN_TEXTURE "GL_" PF_GLTAG "S_sharpen_texture"
#define PF_GLX_GET_VIDEO_SYNC "glXGetVideoSync" PF_GLTAG
#define PF_GLX_WAIT_VIDEO_SYNC "glXWaitVideoSync" PF_GLTAG
#define PF_GLX_TAGGED_SWAP_INTERVAL "glXSwapInterval" PF_GLTAG
#define PF_GL_DETAIL_TEX_FUNC "glDetailTexFunc" PF_GLTAG "S"
#define PF_GL_SHARPEN_TEX_FUNC "glSharpenTexFunc" PF_GLTAG "S"

typedef struct _XDisplay Display;

// Graphics type bits.
enum {
    PFGFXTYPE_VSYNC = 0x1,
    PFGFXTYPE_MULTISAMPLE = 0x4,
    PFGFXTYPE_ALPHA_REF = 0x20,
    PFGFXTYPE_POLYGON_OFFSET = 0x40,
    PFGFXTYPE_SWAP_CONTROL = 0x80,
    PFGFXTYPE_HYPERPIPE = 0x100,
    PFGFXTYPE_ZRANGE_GUARD = 0x200,
    PFGFXTYPE_ABGR = 0x400,
    PFGFXTYPE_TEX_IMMEDIATE = 0x20000000
};

// Texture type bits.
enum {
    PFTEXTYPE_HW = 0x1,
    PFTEXTYPE_EXT_TEXTURE = 0x2,
    PFTEXTYPE_DETAIL = 0x4,
    PFTEXTYPE_SHARPEN = 0x8,
    PFTEXTYPE_OBJECT = 0x10,
    PFTEXTYPE_SUBTEXTURE = 0x400
};

// GL extension bits (from the GL and GLX extension strings, or the GL
// version that made the extension core).
enum {
    PFGLEXT_MULTISAMPLE = 0x1,
    PFGLEXT_ABGR = 0x2,
    PFGLEXT_POLYGON_OFFSET = 0x4,
    PFGLEXT_BLEND_COLOR = 0x8,
    PFGLEXT_BLEND_SUBTRACT = 0x10,
    PFGLEXT_BLEND_MINMAX = 0x20,
    PFGLEXT_VIDEO_SYNC = 0x40,
    PFGLEXT_SWAP_CONTROL = 0x80,
    PFGLEXT_DETAIL_TEXTURE = 0x100,
    PFGLEXT_SHARPEN_TEXTURE = 0x200,
    PFGLEXT_TEXTURE_OBJECT = 0x400,
    PFGLEXT_TEXTURE3D = 0x800,
    PFGLEXT_SUBTEXTURE = 0x2000,
    PFGLEXT_TEXTURE = 0x8000
};

// Machine codes (PFMACHTYPE, or the start of the GL renderer name); 0 is any
// other GL, which is how every Linux renderer is taken.
enum {
    PFMACH_VGX = 8,
    PFMACH_VGXT = 9,
    PFMACH_GR = 11,
    PFMACH_RE = 12,
    PFMACH_NEWPORT = 14,
    PFMACH_IMPACT = 15
};

// Local hardware bits: which cycle counter the machine has. The toolkit
// clock here counts nanoseconds, which none of them describes, so Linux
// reports 0.
enum {
    PFLOCALHW_HPC30 = 0x20000,
    PFLOCALHW_HPC33 = 0x40000,
    PFLOCALHW_HPC40 = 0x80000
};

// A graphics description: six 32-bit words. gfxType is -1 until detected
// or forced; callers read the cache and call _pfGetGfxType only while it is
// negative. Windows keep one of their own and install it when selected.
struct _pfGfxTypeInfo {
    int gfxType;
    int texType;
    int glExt;
    int localHwType;
    int machType;
    float version; // the IRIX release in GL_VERSION; 0 on any other GL
};
static_assert(sizeof(_pfGfxTypeInfo) == 24, "a graphics description is six words");

// The description in force in this process.
extern _pfGfxTypeInfo _pfCurGfxType;

// Detect on first use. Detection needs a current GL context: without one a
// temporary window without a port gives it one (once the window layer is
// there); when no context can be had, nothing is cached and the answer comes
// from the overrides alone.
int _pfGetGfxType(void);
int _pfGetTexType(void);
// No hardware inventory on Linux: 0.
int _pfGetLocalHwType(void);
// No hardware statistics configuration: 0.
int _pfGetHwConfig(void);

// Force a whole word for the rest of the process; detection no longer
// touches it. The process's current window takes it too.
void pfGfxType(int mask);
void pfTexType(int mask);
void pfLocalHwType(int mask);
void pfMachType(int code);

// Sets (value non-zero) or clears (0) the bits of a feature token; token 1
// sets the machine code itself. Unknown tokens give a notice.
void pfFeature(int token, int value);

// A window installing its description as the one in force.
void _pfGfxMachInfo(const _pfGfxTypeInfo *desc);
// Fills a window's description from the current context: extensions and
// version parsed for `dpy` and `screen` (negative: its default screen), the
// graphics and texture types detected, the machine code in force. The local
// hardware word is left alone.
void _pfGetGfxMachInfo(Display *dpy, int screen, _pfGfxTypeInfo *desc);

// Machine code of a PFMACHTYPE value or renderer name; 0 when unknown.
int _pfParseMachType(const char *name);
// The extension mask of the current context, parsed from the GL and GLX
// extension strings (GLX ones for `dpy` and `screen`); `version` receives
// the IRIX release or 0.
int _pfParseGLExtensions(Display *dpy, int screen, float *version);
// The bits that the words of `str` (separated by single blanks) name, each
// word compared whole; `glx` selects the GLX word table.
int _pfExtensionWordBits(const char *str, int glx);

// The video clock: the retrace counter, and a wait for a retrace. Both
// answer -1 (with a warning) when the context has no video sync.
void pfInitVClock(void);
// Without the video-sync extension (Xvfb) the bit is clear: pfGetVClock
// warns once per process, pfVClockSync each time, and both answer -1.
int pfGetVClock(void);
int pfVClockSync(int rate, int offset);

// What the window layer lends detection and the feature calls. Until it
// fills these in, detection uses whatever context is current and the
// feature calls reach no window.
struct _pfGfxWinHooks {
    // Opens a temporary window without a port whose context is made
    // current (its description filled when `detect` is non-zero); null when
    // none could be opened.
    void *(*openTemp)(int detect);
    // Closes and deletes it, making current again what was current before.
    void (*closeTemp)(void *temp);
    // Hands a changed word (0 graphics type, 1 texture type, 3 local
    // hardware, 4 machine code) to the process's current window, if any.
    void (*setCurWinWord)(int word, int value);
    // The description of the process's current window, or null.
    const _pfGfxTypeInfo *(*curWinGfx)(void);
};
extern _pfGfxWinHooks _pfGfxWinHook;

// A process that draws nothing takes its description from one that draws:
// making a context only to read a few strings would load the whole GL
// driver (tens of megabytes, and its threads) into a process that never
// uses it. The pipeline fills these in; without them every process detects
// for itself.
struct _pfGfxTypeShare {
    // Whether the calling process draws nothing while another process of
    // the program does.
    int (*drawsElsewhere)(void);
    // The words that process detected (before any process's overrides),
    // waited for while it is still detecting: 1 with `out` filled, 0 when
    // none will come (it could not detect, or it ended).
    int (*fetch)(_pfGfxTypeInfo *out);
    // Hands on the words detected here; null when detection found no
    // context.
    void (*publish)(const _pfGfxTypeInfo *detected);
};
extern _pfGfxTypeShare _pfGfxTypeShareHook;

#endif
