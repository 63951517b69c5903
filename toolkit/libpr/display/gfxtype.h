// What the graphics hardware offers: two masks that the state code consults
// to choose a method for each abstract request (multisample or blended
// transparency, stencil or offset decals, ...). Detected once per process
// from the running GL; the environment and the program may override them.
#ifndef PF_GFXTYPE_H
#define PF_GFXTYPE_H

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

// GL extension bits (from the extension strings, or the GL version that
// made the extension core).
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

// Machine codes (PFMACHTYPE); 0 is any other GL, which is how every Linux
// renderer is taken.
enum {
    PFMACH_VGX = 8,
    PFMACH_VGXT = 9,
    PFMACH_GR = 11,
    PFMACH_RE = 12,
    PFMACH_NEWPORT = 14,
    PFMACH_IMPACT = 15
};

// The graphics description in force. gfxType is -1 until detected or
// forced; callers read the cache and call _pfGetGfxType only while it is
// negative.
struct _pfGfxTypeInfo {
    int gfxType;
    int texType;
    int glExt;
    int localHwType;
    int machType;
};
extern _pfGfxTypeInfo _pfCurGfxType;

// Detect on first use. Detection needs a current GL context; without one
// nothing is cached and the answer comes from the overrides alone.
int _pfGetGfxType(void);
int _pfGetTexType(void);
// No hardware inventory on Linux: 0.
int _pfGetLocalHwType(void);

// Force a whole word for the rest of the process; detection no longer
// touches it.
void pfGfxType(int mask);
void pfTexType(int mask);

// Machine code of a PFMACHTYPE value or renderer name; 0 when unknown.
int _pfParseMachType(const char *name);

#endif
