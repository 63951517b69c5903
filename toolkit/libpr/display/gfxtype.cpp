#include "gfxtype.h"

#include "notify.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

_pfGfxTypeInfo _pfCurGfxType = {-1, 0, 0, 0, 0};

namespace {
// Words the program set: the value, and the bits it set (-1: all).
_pfGfxTypeInfo gfxTypeSet = {0, 0, 0, 0, 0};
_pfGfxTypeInfo gfxTypeMod = {0, 0, 0, 0, 0};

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
    {"GL_SGIS_multisample", PFGLEXT_MULTISAMPLE},
    {"GL_ARB_multisample", PFGLEXT_MULTISAMPLE},
    {"GL_EXT_abgr", PFGLEXT_ABGR},
    {"GL_EXT_polygon_offset", PFGLEXT_POLYGON_OFFSET},
    {"GL_EXT_blend_color", PFGLEXT_BLEND_COLOR},
    {"GL_EXT_blend_subtract", PFGLEXT_BLEND_SUBTRACT},
    {"GL_EXT_blend_minmax", PFGLEXT_BLEND_MINMAX},
    {"GL_SGIS_detail_texture", PFGLEXT_DETAIL_TEXTURE},
    {"GL_SGIS_sharpen_texture", PFGLEXT_SHARPEN_TEXTURE},
    {"GL_EXT_texture_object", PFGLEXT_TEXTURE_OBJECT},
    {"GL_EXT_texture3D", PFGLEXT_TEXTURE3D},
    {"GL_EXT_subtexture", PFGLEXT_SUBTEXTURE},
    {"GL_EXT_texture", PFGLEXT_TEXTURE},
};

// The extension mask of the current context. OpenGL 1.1 made polygon
// offset, sized texture formats, texture objects and subtextures core, so
// a modern GL no longer names them; 1.3 did the same for multisampling,
// which counts only when the drawable really has sample buffers.
int parseGLExtensions(const char *version)
{
    int major = 0, minor = 0;
    sscanf(version, "%d.%d", &major, &minor);
    bool gl11 = major > 1 || (major == 1 && minor >= 1);
    bool gl13 = major > 1 || (major == 1 && minor >= 3);

    int mask = 0;
    const char *ext = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    if (ext) {
        std::string all(ext);
        size_t pos = 0;
        while (pos < all.size()) {
            size_t end = all.find(' ', pos);
            if (end == std::string::npos)
                end = all.size();
            std::string word = all.substr(pos, end - pos);
            for (const ExtWord &w : glWords)
                if (word == w.word)
                    mask |= w.bit;
            pos = end + 1;
        }
    }
    if (gl11)
        mask |= PFGLEXT_POLYGON_OFFSET | PFGLEXT_TEXTURE | PFGLEXT_TEXTURE_OBJECT | PFGLEXT_SUBTEXTURE;
    if (gl13)
        mask |= PFGLEXT_MULTISAMPLE;
    if (mask & PFGLEXT_MULTISAMPLE) {
        GLint buffers = 0;
        glGetIntegerv(0x80A8 /* GL_SAMPLE_BUFFERS */, &buffers);
        if (buffers <= 0)
            mask &= ~PFGLEXT_MULTISAMPLE;
    }
    return mask;
}

int merge(int set, int mod, int detected)
{
    return set | (detected & ~mod);
}
} // namespace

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

namespace {
bool detected;

// Probes the current context once; leaves everything as it is while there
// is no context to probe.
void detect()
{
    readEnvGfxType();
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    if (!version)
        return;
    detected = true;

    // Renderer names of this platform never name the machines below, so
    // only PFMACHTYPE picks one; any other GL gets the generic row.
    int mach = _pfParseMachType(getenv("PFMACHTYPE"));
    int e = parseGLExtensions(version);

    int g = 0, x = 0;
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
        // (The detail-level sign change bit depends on an operating-system
        // release this platform does not have.)
        g |= 0x10000000 | 0x1020;
        if (e & PFGLEXT_MULTISAMPLE)
            g |= PFGFXTYPE_MULTISAMPLE | PFGFXTYPE_SWAP_CONTROL;
        x |= 0x441;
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
        // Every GL compares alpha against a reference.
        g |= PFGFXTYPE_ALPHA_REF;
        if (e & PFGLEXT_MULTISAMPLE)
            g |= PFGFXTYPE_MULTISAMPLE;
        break;
    }
    if (envGiven)
        g = envGfxType;

    _pfCurGfxType.gfxType = merge(gfxTypeSet.gfxType, gfxTypeMod.gfxType, g);
    _pfCurGfxType.texType = merge(gfxTypeSet.texType, gfxTypeMod.texType, x);
    _pfCurGfxType.glExt = e;
    _pfCurGfxType.localHwType = merge(gfxTypeSet.localHwType, gfxTypeMod.localHwType, _pfGetLocalHwType());
    _pfCurGfxType.machType = mach;
}
} // namespace

int _pfGetGfxType(void)
{
    if (!detected)
        detect();
    if (!detected && _pfCurGfxType.gfxType < 0)
        return merge(gfxTypeSet.gfxType, gfxTypeMod.gfxType, envGiven ? envGfxType : 0);
    return _pfCurGfxType.gfxType;
}

int _pfGetTexType(void)
{
    if (!detected)
        detect();
    return _pfCurGfxType.texType;
}

// A forced word survives detection, and forcing one word does not keep the
// other from being detected.
void pfGfxType(int mask)
{
    _pfCurGfxType.gfxType = gfxTypeSet.gfxType = mask;
    gfxTypeMod.gfxType = -1;
}

void pfTexType(int mask)
{
    _pfCurGfxType.texType = gfxTypeSet.texType = mask;
    gfxTypeMod.texType = -1;
}
