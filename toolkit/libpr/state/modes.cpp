// Single graphics modes of the global state: clearing, shade model, face
// culling, the alpha test and the feature enables.
#include "prstate.h"

#include "dlist.h"
#include "gfxtype.h"
#include "notify.h"
#include "statcount.h"
#include "stateglob.h"

#include <GL/gl.h>
#include <cstring>

namespace {
// Clear flags.
constexpr int kClearColor = 0x1;
// Adds the depth buffer to whatever else is cleared, with depth reset to 1.0.
constexpr int kClearDepth = 0x2;
// Takes precedence over kClearColor: with this bit the mask starts as depth only and colour
// material is left alone, so flags 0x5 clear depth and nothing else.
constexpr int kClearDepthOnly = 0x4;
// Adds the stencil buffer, cleared to 0.
constexpr int kClearStencil = 0x8;

// Statistics modes of the two enables that have no name of their own yet.
constexpr int kStatsLPointState = 32;
// Used only as the statistics mode of the texgen row in kEnables.
constexpr int kStatsTexGen = 34;

// One row per enable token, indexed by token minus PFENABLE_LIGHTING, so the rows of kEnables must
// stay in token order.
struct EnableInfo {
    uint32_t bit;     // the element
    // Zero for wireframe, so enabling or disabling it leaves restoreSel unchanged.
    uint8_t restore;  // its restore-selector bit
    int stats;        // its statistics mode
};

// By token, from PFENABLE_LIGHTING (2) to PFENABLE_LPOINTSTATE (9).
const EnableInfo kEnables[] = {
    {PFSTATE_ENLIGHTING, PFRESTORE_LIGHTING, PFSTATS_M_LIGHTING},
    {PFSTATE_ENTEXTURE, PFRESTORE_TEXTURE, PFSTATS_M_TEXTURE},
    {PFSTATE_ENFOG, PFRESTORE_FOG, PFSTATS_M_FOG},
    {PFSTATE_ENWIREFRAME, 0, PFSTATS_M_WIREFRAME},
    {PFSTATE_ENCOLORTABLE, PFRESTORE_COLORTABLE, PFSTATS_M_COLORTABLE},
    {PFSTATE_ENHIGHLIGHTING, PFRESTORE_HIGHLIGHTING, PFSTATS_M_HIGHLIGHTING},
    {PFSTATE_ENTEXGEN, PFRESTORE_TEXGEN, kStatsTexGen},
    {PFSTATE_ENLPOINTSTATE, PFRESTORE_LPOINTSTATE, kStatsLPointState},
};

// Guards every kEnables index and every enableByte call; unchecked tokens would read past the
// table.
bool validToken(int token)
{
    return token >= PFENABLE_LIGHTING && token <= PFENABLE_LPOINTSTATE;
}

// Any token not matched falls to the light-point byte, so callers check validToken first.
uint8_t *enableByte(pfGeoState *g, int token)
{
    switch (token) {
    case PFENABLE_LIGHTING: return &g->enLighting;
    case PFENABLE_TEXTURE: return &g->enTexture;
    case PFENABLE_FOG: return &g->enFog;
    case PFENABLE_WIREFRAME: return &g->enWireframe;
    case PFENABLE_COLORTABLE: return &g->enColortable;
    case PFENABLE_HIGHLIGHTING: return &g->enHighlighting;
    case PFENABLE_TEXGEN: return &g->enTexGen;
    default: return &g->enLPointState;
    }
}

// A negative cached type means it is not known yet, and the type is asked for through
// _pfGetGfxType instead.
int gfxType(void)
{
    int t = _pfCurGfxType.gfxType;
    return t >= 0 ? t : _pfGetGfxType();
}

// False when the material is null or no hook is installed.
bool hasColorMode(pfMaterial *m)
{
    return m && _pfStateHook.mtlHasColorMode && _pfStateHook.mtlHasColorMode(m);
}

void colorMaterialFrom(pfMaterial *m)
{
    if (m && _pfStateHook.mtlColorMaterial)
        _pfStateHook.mtlColorMaterial(m);
}

// GL texture-coordinate generation for the coordinates the record's texgen
// generates.
void texGenSwitch(const pfGeoState *g, bool on)
{
    // Bit i of the hook's result selects coords[i]: a result of 0x3 switches only S and T.
    static const GLenum coords[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    // With no texgen object or no hook, no coordinate is touched.
    int which = (g->texGen && _pfStateHook.texGenCoords) ? _pfStateHook.texGenCoords(g->texGen) : 0;
    for (int i = 0; i < 4; i++)
        if (which & (1 << i)) {
            if (on)
                glEnable(coords[i]);
            else
                glDisable(coords[i]);
        }
}

void selectDrawFuncs(void)
{
    if (_pfStateHook.selectDrawFuncs)
        _pfStateHook.selectDrawFuncs();
}

void setWireframe(int on)
{
    if (_pfStateHook.setWFDrawMode)
        _pfStateHook.setWFDrawMode(on);
}

// Records one single-element call with an integer argument.
void recordMode(pfDispList *dl, int op, uint32_t bit, uint16_t &shadow, int value)
{
    // Only when the element rule asks for a record does the shadow take the value and the op get
    // written, so a repeated identical call records nothing.
    if (dl->pr_elementRule(bit, shadow == value)) {
        shadow = static_cast<uint16_t>(value);
        dl->pr_recordInt(op, value);
    }
}

// The record carries the token, not the value; the op alone tells enable from disable.
void recordEnable(pfDispList *dl, int op, int token, uint8_t value, const char *name)
{
    if (!validToken(token)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s() Unknown token %d\n", name, token);
        return;
    }
    // Compared against the display list's shadow geostate, not the live global state.
    uint8_t &shadow = *enableByte(&dl->shadowGState, token);
    if (dl->pr_elementRule(kEnables[token - PFENABLE_LIGHTING].bit, shadow == value)) {
        shadow = value;
        dl->pr_recordInt(op, token);
    }
}
} // namespace

// ------------------------------------------------------- immediate twins

void _pfClear(int flags, const float *color)
{
    pfGeoState *g = pfCurGState;
    GLbitfield mask = 0;
    // Set only when this call turned colour material off, so only then is it re-armed from both
    // current materials and re-enabled after glClear.
    bool colorMaterialOff = false;
    if (flags & kClearDepthOnly) {
        mask = GL_DEPTH_BUFFER_BIT;
    } else if (flags & kClearColor) {
        mask = GL_COLOR_BUFFER_BIT;
        if (g && g->enColorMaterial) {
            glDisable(GL_COLOR_MATERIAL);
            g->enColorMaterial = 0;
            colorMaterialOff = true;
        }
        // A null colour clears to opaque black.
        if (color)
            glClearColor(color[0], color[1], color[2], color[3]);
        else
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    }
    if (flags & kClearDepth) {
        glClearDepth(1.0);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & kClearStencil) {
        glClearStencil(0);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // If flags hold none of the known bits the mask is 0 and glClear clears nothing.
    glClear(mask);
    if (colorMaterialOff) {
        colorMaterialFrom(g->frontMtl);
        colorMaterialFrom(g->backMtl);
        glEnable(GL_COLOR_MATERIAL);
        g->enColorMaterial = 1;
    }
    _pfStatsClear();
}

void _pfShadeModel(int model)
{
    pfGeoState *g = pfCurGState;
    if (!g)
        return;
    _pfStatsModeCall(PFSTATS_M_SHADEMODEL);
    // When pr_beginElement refuses the element, nothing is sent and nothing stored.
    if (!pr_beginElement(PFSTATE_SHADEMODEL))
        return;
    // Forcing re-sends even an unchanged model.
    if (model != g->shadeModel || _pfStateForcing) {
        glShadeModel(static_cast<GLenum>(model));
        _pfStatsModeChange(PFSTATS_M_SHADEMODEL);
    }
    g->shadeModel = static_cast<uint16_t>(model);
    // DRAWFLAT is dropped on every call; OWNFLAT follows whether the model is GL_FLAT.
    g->flags &= static_cast<uint16_t>(~PFSTATE_FLAG_DRAWFLAT);
    if (model == GL_FLAT)
        g->flags |= PFSTATE_FLAG_OWNFLAT;
    else
        g->flags &= static_cast<uint16_t>(~PFSTATE_FLAG_OWNFLAT);
}

void _pfCullFace(int mode)
{
    pfGeoState *g = pfCurGState;
    if (!g)
        return;
    _pfStatsModeCall(PFSTATS_M_CULLFACE);
    if (!pr_beginElement(PFSTATE_CULLFACE))
        return;
    // Mode 0 means culling off; an unchanged mode returns before any GL call unless forcing.
    if (mode == g->cullFace && !_pfStateForcing)
        return;
    if (mode) {
        // GL_CULL_FACE is enabled only when leaving mode 0 (or forcing); switching between faces
        // only re-sends glCullFace.
        if (g->cullFace == 0 || _pfStateForcing)
            glEnable(GL_CULL_FACE);
        glCullFace(static_cast<GLenum>(mode));
    } else {
        glDisable(GL_CULL_FACE);
    }
    g->cullFace = static_cast<uint16_t>(mode);
    _pfStatsModeChange(PFSTATS_M_CULLFACE);
}

void _pfAlphaFunc(float ref, int func)
{
    pfGeoState *g = pfCurGState;
    if (!g)
        return;
    _pfStatsModeCall(PFSTATS_M_ALPHAFUNC);
    // The reference goes with the function: freezing either freezes the
    // alpha test.
    if (g->overrideMask & (PFSTATE_ALPHAFUNC | PFSTATE_ALPHAREF))
        return;
    pr_beginElement(PFSTATE_ALPHAFUNC);
    bool changed = false;
    // Forcing sets GL_ALPHA_TEST from func alone and always re-sends the function.
    if (_pfStateForcing) {
        if (func == GL_ALWAYS)
            glDisable(GL_ALPHA_TEST);
        else
            glEnable(GL_ALPHA_TEST);
        changed = true;
    } else if (func != g->alphaFunc) {
        // Leaving GL_ALWAYS enables the test, entering it disables the test; a change between two
        // other functions only re-sends glAlphaFunc.
        if (g->alphaFunc == GL_ALWAYS)
            glEnable(GL_ALPHA_TEST);
        else if (func == GL_ALWAYS)
            glDisable(GL_ALPHA_TEST);
        changed = true;
    }
    g->alphaFunc = static_cast<uint16_t>(func);
    // The reference is compared on its own, so a changed reference with the same function still
    // re-sends glAlphaFunc.
    if (ref != g->alphaRef) {
        g->alphaRef = ref;
        changed = true;
    }
    if (!changed)
        return;
    // The stored function and reference keep the requested values; only the values sent are
    // substituted below. Example: GL_GREATER 0.5 without PFGFXTYPE_ALPHA_REF is sent as
    // GL_NOTEQUAL 0, passing any nonzero alpha.
    GLenum glFunc = static_cast<GLenum>(g->alphaFunc);
    float glRef = g->alphaRef;
    // Without a real reference compare the hardware can only tell zero
    // alpha from the rest. GL_GEQUAL 0 passes everything and stays as it is.
    if (!(gfxType() & PFGFXTYPE_ALPHA_REF) &&
        ((glFunc == GL_GREATER && glRef >= 0.0f) || (glFunc == GL_GEQUAL && glRef > 0.0f))) {
        glFunc = GL_NOTEQUAL;
        glRef = 0.0f;
    }
    glAlphaFunc(glFunc, glRef);
    _pfStatsModeChange(PFSTATS_M_ALPHAFUNC);
}

void _pfEnable(int token)
{
    pfGeoState *g = pfCurGState;
    if (!g || !validToken(token))
        return;
    const EnableInfo &e = kEnables[token - PFENABLE_LIGHTING];
    _pfStatsModeCall(e.stats);
    if (!pr_beginElement(e.bit))
        return;
    uint8_t *on = enableByte(g, token);
    // Already on: returns unless forcing, so restoreSel and GL are left as they are.
    if (*on && !_pfStateForcing)
        return;
    *on = 1;
    g->restoreSel |= e.restore;
    switch (token) {
    case PFENABLE_LIGHTING:
        glEnable(GL_LIGHTING);
        // _pfDisable leaves GL_NORMALIZE on.
        glEnable(GL_NORMALIZE);
        // Colour material is switched on only if it is off and either current material has a
        // colour mode.
        if (!g->enColorMaterial && (hasColorMode(g->frontMtl) || hasColorMode(g->backMtl))) {
            colorMaterialFrom(g->frontMtl);
            colorMaterialFrom(g->backMtl);
            glEnable(GL_COLOR_MATERIAL);
            g->enColorMaterial = 1;
        }
        break;
    case PFENABLE_TEXTURE:
        glEnable(GL_TEXTURE_2D);
        break;
    case PFENABLE_FOG:
        // Fog without a fog object would draw with whatever GL holds.
        if (g->fog)
            glEnable(GL_FOG);
        break;
    case PFENABLE_WIREFRAME:
        setWireframe(1);
        break;
    case PFENABLE_COLORTABLE:
    case PFENABLE_HIGHLIGHTING:
        selectDrawFuncs();
        break;
    case PFENABLE_TEXGEN:
        texGenSwitch(g, true);
        break;
    default: // light-point state: the draw routines read the byte
        break;
    }
    _pfStatsModeChange(e.stats);
}

void _pfDisable(int token)
{
    pfGeoState *g = pfCurGState;
    if (!g || !validToken(token))
        return;
    const EnableInfo &e = kEnables[token - PFENABLE_LIGHTING];
    _pfStatsModeCall(e.stats);
    if (!pr_beginElement(e.bit))
        return;
    uint8_t *on = enableByte(g, token);
    if (!*on && !_pfStateForcing)
        return;
    *on = 0;
    // Clears the restore bit that _pfEnable set.
    g->restoreSel &= static_cast<uint8_t>(~e.restore);
    switch (token) {
    case PFENABLE_LIGHTING:
        glDisable(GL_LIGHTING);
        // Colour material goes off with lighting, and the front colour mode is reset;
        // backColorMode is not touched.
        if (g->enColorMaterial) {
            glDisable(GL_COLOR_MATERIAL);
            g->enColorMaterial = 0;
        }
        g->frontColorMode = 0;
        break;
    case PFENABLE_TEXTURE:
        glDisable(GL_TEXTURE_2D);
        break;
    case PFENABLE_FOG:
        glDisable(GL_FOG);
        break;
    case PFENABLE_WIREFRAME:
        setWireframe(0);
        break;
    case PFENABLE_COLORTABLE:
    case PFENABLE_HIGHLIGHTING:
        selectDrawFuncs();
        break;
    case PFENABLE_TEXGEN:
        texGenSwitch(g, false);
        break;
    default:
        break;
    }
    _pfStatsModeChange(e.stats);
}

void _pfGetZRange(int *znear, int *zfar)
{
    // Without PFGFXTYPE_ZRANGE_GUARD the range is 0 and 1. Either output may be null.
    int n = 0, f = 1;
    if (gfxType() & PFGFXTYPE_ZRANGE_GUARD) {
        n = 255;
        f = -254;
    }
    if (znear)
        *znear = n;
    if (zfar)
        *zfar = f;
}

// ------------------------------------------------------ the public calls

void pfClear(int flags, const pfVec4 *color)
{
    // A null colour becomes opaque black, so every record carries four floats.
    float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (color)
        memcpy(c, color->vec, sizeof c);
    if (pfDispList *dl = pfGetCurDList()) {
        // When pr_wait fails the call records nothing and returns.
        if (!dl->pr_wait())
            return;
        // Layout: op, flags, four colour floats; pr_caseDL_CLEAR reads the same five arguments.
        dl->pr_appendOp(DL_CLEAR);
        dl->pr_appendInt(flags);
        dl->pr_appendNF32(4, c);
        dl->pr_endRecord();
        return;
    }
    _pfClear(flags, c);
}

void pfShadeModel(int model)
{
    // With a display list open the mode is recorded, never applied at once.
    if (pfDispList *dl = pfGetCurDList())
        recordMode(dl, DL_SHADEMODEL, PFSTATE_SHADEMODEL, dl->shadowGState.shadeModel, model);
    else
        _pfShadeModel(model);
}

int pfGetShadeModel(void)
{
    // -1 when this process has no current state.
    return pfCurGState ? pfCurGState->shadeModel : -1;
}

void pfCullFace(int mode)
{
    if (pfDispList *dl = pfGetCurDList())
        recordMode(dl, DL_CULLFACE, PFSTATE_CULLFACE, dl->shadowGState.cullFace, mode);
    else
        _pfCullFace(mode);
}

int pfGetCullFace(void)
{
    return pfCurGState ? pfCurGState->cullFace : -1;
}

void pfAlphaFunc(float ref, int func)
{
    pfDispList *dl = pfGetCurDList();
    if (!dl) {
        _pfAlphaFunc(ref, func);
        return;
    }
    pfGeoState &shadow = dl->shadowGState;
    // Both comparisons are taken before either shadow field changes.
    bool sameRef = shadow.alphaRef == ref;
    bool sameFunc = shadow.alphaFunc == func;
    // Each part follows the element rule on its own; one record carries
    // both whenever either differs.
    int newRef = dl->pr_elementRule(PFSTATE_ALPHAREF, sameRef);
    int newFunc = dl->pr_elementRule(PFSTATE_ALPHAFUNC, sameFunc);
    if (!newRef && !newFunc)
        return;
    // The shadow takes both values before the record is written.
    shadow.alphaRef = ref;
    shadow.alphaFunc = static_cast<uint16_t>(func);
    if (!dl->pr_wait())
        return;
    dl->pr_appendOp(DL_AFUNC);
    dl->pr_appendFloat(ref);
    dl->pr_appendInt(func);
    dl->pr_endRecord();
}

void pfGetAlphaFunc(float *ref, int *func)
{
    pfGeoState *g = pfCurGState;
    if (ref)
        *ref = g ? g->alphaRef * 255.0f : 0.0f;
    if (func)
        *func = g ? g->alphaFunc : -1;
}

void pfEnable(int token)
{
    if (pfDispList *dl = pfGetCurDList())
        recordEnable(dl, DL_ENABLE, token, 1, "pfEnable");
    else
        _pfEnable(token);
}

void pfDisable(int token)
{
    if (pfDispList *dl = pfGetCurDList())
        recordEnable(dl, DL_DISABLE, token, 0, "pfDisable");
    else
        _pfDisable(token);
}

int pfGetEnable(int token)
{
    if (!validToken(token) || !pfCurGState)
        return -1;
    // 1 or 0 for a known token; -1 for an unknown token or no current state.
    return *enableByte(pfCurGState, token) != 0;
}

// ------------------------------------------------------------- players

int pfDispList::pr_caseDL_CLEAR(DLElt *args)
{
    // Argument layout matches pfClear: flags, then the four colour floats.
    float c[4] = {args[1].f, args[2].f, args[3].f, args[4].f};
    _pfClear(args[0].i, c);
    // Returns the argument count consumed, so the player can step to the next record.
    return 5;
}

int pfDispList::pr_caseDL_CULLFACE(DLElt *args)
{
    _pfCullFace(args[0].i);
    return 1;
}

int pfDispList::pr_caseDL_AFUNC(DLElt *args)
{
    _pfAlphaFunc(args[0].f, args[1].i);
    return 2;
}

int pfDispList::pr_caseDL_ENABLE(DLElt *args)
{
    _pfEnable(args[0].i);
    return 1;
}

int pfDispList::pr_caseDL_DISABLE(DLElt *args)
{
    _pfDisable(args[0].i);
    return 1;
}

int pfDispList::pr_caseDL_SHADEMODEL(DLElt *args)
{
    _pfShadeModel(args[0].i);
    return 1;
}
