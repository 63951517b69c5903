// Transparency, decals and antialiasing are asked for in abstract terms and
// carried out by whatever method the graphics type offers. Each immediate
// twin resolves the request to a method, compares it with the global state
// record and changes GL only from the previous method to the new one.
#include "transp.h"

#include "dlist.h"
#include "geostate.h"
#include "gfxtype.h"
#include "notify.h"
#include "prxform.h"
#include "state.h"
#include "statcount.h"
#include "stateglob.h"

#include <GL/gl.h>

float _pfDisplaceScale = -0.1f;
float _pfDisplaceOffset = 6.0e-5f;

namespace {
int gfxType()
{
    return _pfCurGfxType.gfxType < 0 ? _pfGetGfxType() : _pfCurGfxType.gfxType;
}

bool hasMultisample()
{
    return (gfxType() & PFGFXTYPE_MULTISAMPLE) != 0;
}

int transpOverride()
{
    return pfCurState ? pfCurState->transpOverride : 0;
}

int decalOverride()
{
    return pfCurState ? pfCurState->decalOverride : 0;
}

// ---- decal methods in GL ----

void stencilOff()
{
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_STENCIL_TEST);
}

void stencilBase()
{
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_ZERO, GL_ZERO, GL_REPLACE);
}

void stencilLayer()
{
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_EQUAL, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

// The displacement bias is a fraction of the depth range; core polygon
// offset counts its units in steps of the depth buffer, so the bias is
// scaled by the buffer's resolution.
void offsetForLayer(int layer)
{
    float k = static_cast<float>(layer + 1);
    GLint bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    float steps = bits > 0 && bits < 32 ? static_cast<float>((1u << bits) - 1u) : 1.0f;
    glPolygonOffset(_pfDisplaceScale * k, -_pfDisplaceOffset * k * steps);
}

void offsetLayer(int layer)
{
    glEnable(GL_POLYGON_OFFSET_FILL);
    offsetForLayer(layer);
}

bool isMultisampleAA(int mode)
{
    return mode >= 2 && mode <= 4;
}
} // namespace

// ------------------------------------------------------------ resolution

int _pfResolveTransp(int type, int multisampling, int override)
{
    if (type == 0)
        return 0;
    int method = PFTR_BLEND_ALPHA;
    if (multisampling) {
        switch (type) {
        case 1:
        case 2:
        case 5:
            method = PFTR_MS_ALPHA;
            break;
        case 3:
        case 4:
            method = PFTR_BLEND_ALPHA;
            break;
        case 6:
            method = PFTR_MS_ALPHA_MASK;
            break;
        default:
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfTransparency() Unknown tranparency type %d", type);
            method = PFTR_BLEND_ALPHA;
            break;
        }
    }
    if (override == 0)
        return method;
    if (override == PFGL_MSAMPLE_TRANSPARENCY) {
        if (!multisampling)
            return 0;
        return method == PFTR_MS_ALPHA_MASK ? PFTR_MS_ALPHA_MASK : PFTR_MS_ALPHA;
    }
    return PFTR_BLEND_ALPHA;
}

int _pfResolveDecal(int mode, int override)
{
    bool offset = (gfxType() & PFGFXTYPE_POLYGON_OFFSET) != 0;
    int method;
    switch (mode) {
    case 0:
        return 0;
    case 2:
        if (pfCurGState && pfCurGState->decal == PFDECAL_BASE_STENCIL)
            method = PFDECAL_LAYER_STENCIL;
        else
            method = offset ? PFDECAL_LAYER_DISPLACE : PFDECAL_LAYER_STENCIL;
        break;
    case 3:
    case 4:
    case 7:
        method = offset ? PFDECAL_BASE_DISPLACE : PFDECAL_BASE_STENCIL;
        break;
    case 8:
    case 11:
        method = offset ? PFDECAL_LAYER_DISPLACE : PFDECAL_LAYER_STENCIL;
        break;
    case 5:
    case 6:
        method = PFDECAL_BASE_STENCIL;
        break;
    case 9:
    case 10:
        method = PFDECAL_LAYER_STENCIL;
        break;
    default:
        return mode;
    }
    bool base = method == PFDECAL_BASE_STENCIL || method == PFDECAL_BASE_DISPLACE;
    if (override == PFGL_STENCIL_DECAL)
        return base ? PFDECAL_BASE_STENCIL : PFDECAL_LAYER_STENCIL;
    if (override == PFGL_OFFSET_DECAL)
        return base ? PFDECAL_BASE_DISPLACE : PFDECAL_LAYER_DISPLACE;
    return method;
}

// ------------------------------------------------------------ multisampling

void _pfMultisample(void)
{
    if (hasMultisample())
        glEnable(GL_MULTISAMPLE);
}

int _pfGetMultisample(void)
{
    return hasMultisample() ? (glIsEnabled(GL_MULTISAMPLE) ? 1 : 0) : 0;
}

void __pfMSMask(float coverage)
{
    if (!hasMultisample())
        return;
    bool invert = coverage < 0.0f;
    if (invert)
        coverage = -coverage;
    if (!invert && coverage >= 1.0f) {
        glDisable(GL_SAMPLE_COVERAGE);
    } else {
        glEnable(GL_SAMPLE_COVERAGE);
        glSampleCoverage(coverage, invert ? GL_TRUE : GL_FALSE);
    }
}

// Not a state element: always recorded, never filtered.
void _pfMSMask(float coverage)
{
    if (pfDispList *dl = pfGetCurDList()) {
        dl->pr_recordFloat(DL_MSMASK, coverage);
        return;
    }
    __pfMSMask(coverage);
}

// ------------------------------------------------------------ transparency

// While the state is being forced GL may hold anything, so the previous
// method counts as unknown and every switch of the new one is set.
void _pfTransparency(int request)
{
    pfGeoState *g = pfCurGState;
    if (!g)
        return;
    _pfStatsModeCall(PFSTATS_M_TRANSPARENCY);
    if (!pr_beginElement(PFSTATE_TRANSPARENCY))
        return;
    int method = _pfResolveTransp(request & 0xf, _pfGetMultisample(), transpOverride());
    int flag = request & PFTR_NO_OCCLUDE;
    int cur = g->transparency;
    bool unknown = _pfStateForcing != 0;
    if ((method | flag) == cur && !unknown)
        return;
    int prev = cur & 0xf;
    bool fromBlend = unknown || prev == PFTR_BLEND_ALPHA;
    bool fromMS = unknown || prev == PFTR_MS_ALPHA || prev == PFTR_MS_ALPHA_MASK;
    // Alpha-to-one must not outlive the method that wanted it: left on, it
    // would make every later fragment opaque.
    if ((unknown || prev == PFTR_MS_ALPHA) && method != PFTR_MS_ALPHA)
        glDisable(GL_SAMPLE_ALPHA_TO_ONE);
    switch (method) {
    case PFTR_BLEND_ALPHA:
        if (fromMS)
            glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case PFTR_MS_ALPHA:
        if (fromBlend)
            glDisable(GL_BLEND);
        glEnable(GL_SAMPLE_ALPHA_TO_ONE);
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        break;
    case PFTR_MS_ALPHA_MASK:
        if (fromBlend)
            glDisable(GL_BLEND);
        glDisable(GL_SAMPLE_ALPHA_TO_ONE);
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        break;
    default:
        // Blended antialiasing keeps blending on for itself.
        if (fromBlend && g->antialias != PFAA_BLEND)
            glDisable(GL_BLEND);
        if (fromMS)
            glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        break;
    }
    if (unknown || flag != (cur & PFTR_NO_OCCLUDE))
        glDepthMask(flag ? GL_FALSE : GL_TRUE);
    g->transparency = static_cast<uint16_t>(method | flag);
    _pfStatsModeChange(PFSTATS_M_TRANSPARENCY);
}

void pfTransparency(int type)
{
    if (pfDispList *dl = pfGetCurDList()) {
        uint16_t v = static_cast<uint16_t>(type);
        if (dl->pr_elementRule(PFSTATE_TRANSPARENCY, dl->shadowGState.transparency == v)) {
            dl->shadowGState.transparency = v;
            dl->pr_recordInt(DL_TRANSP, type);
        }
        return;
    }
    _pfTransparency(type);
}

int pfGetTransparency(void)
{
    if (!pfCurGState)
        return 0;
    int v = pfCurGState->transparency;
    return ((v & 0xf) ? 1 : 0) | (v & PFTR_NO_OCCLUDE);
}

// ------------------------------------------------------------ decals

// A request the resolver does not know is reported and not stored: the
// record must keep naming the method GL really has, or the next change
// would undo the wrong one. While the state is being forced, GL is first
// brought to no decal at all.
void _pfDecal(int request)
{
    pfGeoState *g = pfCurGState;
    if (!g)
        return;
    _pfStatsModeCall(PFSTATS_M_DECAL);
    if (!pr_beginElement(PFSTATE_DECAL))
        return;
    int method = _pfResolveDecal(request & PFDECAL_MODE_MASK, decalOverride());
    int layerBits = request & PFDECAL_LAYER_MASK;
    int cur = g->decal;
    if ((method | layerBits | (request & PFDECAL_FORCE)) == cur && !_pfStateForcing)
        return;
    int prev = cur & PFDECAL_MODE_MASK;
    int layer = layerBits >> PFDECAL_LAYER_SHIFT;
    bool known = method == PFDECAL_OFF || method == PFDECAL_BASE_STENCIL || method == PFDECAL_BASE_DISPLACE ||
                 method == PFDECAL_LAYER_STENCIL || method == PFDECAL_LAYER_DISPLACE;
    if (!known) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfDecal() unknown decal token %d\n", method);
        return;
    }
    if (_pfStateForcing) {
        stencilOff();
        glDisable(GL_POLYGON_OFFSET_FILL);
        prev = PFDECAL_OFF;
    }
    bool prevStencil = prev == PFDECAL_BASE_STENCIL || prev == PFDECAL_LAYER_STENCIL;

    switch (method) {
    case PFDECAL_OFF:
    case PFDECAL_BASE_DISPLACE:
        if (prevStencil)
            stencilOff();
        else if (prev == PFDECAL_LAYER_DISPLACE)
            glDisable(GL_POLYGON_OFFSET_FILL);
        break;
    case PFDECAL_BASE_STENCIL:
        if (prev == PFDECAL_BASE_STENCIL)
            break;
        if (prev == PFDECAL_LAYER_DISPLACE)
            glDisable(GL_POLYGON_OFFSET_FILL);
        stencilBase();
        break;
    case PFDECAL_LAYER_STENCIL:
        if (prev == PFDECAL_LAYER_STENCIL)
            break;
        if (prev == PFDECAL_LAYER_DISPLACE)
            glDisable(GL_POLYGON_OFFSET_FILL);
        stencilLayer();
        break;
    default: // PFDECAL_LAYER_DISPLACE
        if (prevStencil)
            stencilOff();
        if (prev != PFDECAL_LAYER_DISPLACE || layerBits != (cur & PFDECAL_LAYER_MASK))
            offsetLayer(layer);
        break;
    }
    g->decal = static_cast<uint16_t>(method | layerBits);
    _pfStatsModeChange(PFSTATS_M_DECAL);
}

void pfDecal(int mode)
{
    if (pfDispList *dl = pfGetCurDList()) {
        // The shadow never holds PFDECAL_FORCE, so such a request never
        // matches it.
        bool same = (mode & ~0xffff) == 0 && dl->shadowGState.decal == static_cast<uint16_t>(mode);
        if (dl->pr_elementRule(PFSTATE_DECAL, same)) {
            dl->shadowGState.decal = static_cast<uint16_t>(mode & ~PFDECAL_FORCE);
            dl->pr_recordInt(DL_DECAL, mode);
        }
        return;
    }
    _pfDecal(mode);
}

int pfGetDecal(void)
{
    return pfCurGState ? pfCurGState->decal : 0;
}

// ------------------------------------------------------------ antialiasing

// Leaving a mode undoes what that mode turned on, whatever mode follows,
// so GL never keeps multisampling or blending that the record no longer
// accounts for. While the state is being forced the previous mode counts
// as unknown; multisampling is then left as it is for mode 0, since it may
// have been turned on for the window rather than for antialiasing.
void _pfAntialias(int mode)
{
    pfGeoState *g = pfCurGState;
    if (!g)
        return;
    _pfStatsModeCall(PFSTATS_M_ANTIALIAS);
    if (!pr_beginElement(PFSTATE_ANTIALIAS))
        return;
    if (mode == PFAA_ON)
        mode = hasMultisample() ? PFAA_MULTISAMPLE : PFAA_BLEND;
    int prev = g->antialias;
    bool unknown = _pfStateForcing != 0;
    if (mode == prev && !unknown)
        return;
    bool touched = false;
    if (!unknown && isMultisampleAA(prev) && !isMultisampleAA(mode)) {
        glDisable(GL_MULTISAMPLE);
        touched = true;
    }
    if ((unknown || prev == PFAA_BLEND) && mode != PFAA_BLEND) {
        // Blended transparency still needs blending.
        if ((g->transparency & 0xf) != PFTR_BLEND_ALPHA)
            glDisable(GL_BLEND);
        glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
        glHint(GL_POINT_SMOOTH_HINT, GL_FASTEST);
        touched = true;
    }
    if (isMultisampleAA(mode)) {
        glEnable(GL_MULTISAMPLE);
        touched = true;
    } else if (mode == PFAA_BLEND) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
        glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
        touched = true;
    }
    g->antialias = static_cast<uint16_t>(mode);
    if (touched)
        _pfStatsModeChange(PFSTATS_M_ANTIALIAS);
}

void pfAntialias(int mode)
{
    if (pfDispList *dl = pfGetCurDList()) {
        uint16_t v = static_cast<uint16_t>(mode);
        if (dl->pr_elementRule(PFSTATE_ANTIALIAS, dl->shadowGState.antialias == v)) {
            dl->shadowGState.antialias = v;
            dl->pr_recordInt(DL_AA, mode);
        }
        return;
    }
    _pfAntialias(mode);
}

int pfGetAntialias(void)
{
    return pfCurGState && pfCurGState->antialias ? 1 : 0;
}

// ------------------------------------------------------------ graphics overrides

namespace {
// The value as an integer, truncated; false for values no int holds.
bool overrideValue(float value, int *v)
{
    if (!(value > -2147483648.0f && value < 2147483648.0f))
        return false;
    *v = static_cast<int>(value);
    return true;
}
} // namespace

void _pfGLOverride(int mode, float value)
{
    int v = -1;
    bool ok = overrideValue(value, &v);
    switch (mode) {
    case PFGL_TRANSPARENCY:
        if (!ok || (v != 0 && v != PFGL_MSAMPLE_TRANSPARENCY && v != PFGL_BLEND_TRANSPARENCY)) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGLOverride() Bad value %f for PFGL_TRANSPARENCY", value);
            return;
        }
        if (pfCurState)
            pfCurState->transpOverride = v;
        break;
    case PFGL_DECAL:
        if (!ok || (v != 0 && v != PFGL_STENCIL_DECAL && v != PFGL_OFFSET_DECAL)) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGLOverride() Bad value %f for PFGL_DECAL", value);
            return;
        }
        if (pfCurState)
            pfCurState->decalOverride = v;
        break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfGLOverride() Bad mode value %d. Only PFGL_TRANSPARENCY and PFGL_DECAL currently supported",
                 mode);
        break;
    }
}

void pfGLOverride(int mode, float value)
{
    if (pfDispList *dl = pfGetCurDList()) {
        if (!dl->pr_wait())
            return;
        dl->pr_appendOp(DL_GLOVERRIDE);
        dl->pr_appendInt(mode);
        dl->pr_appendFloat(value);
        dl->pr_endRecord();
        return;
    }
    _pfGLOverride(mode, value);
}

float pfGetGLOverride(int mode)
{
    switch (mode) {
    case PFGL_TRANSPARENCY:
        return pfCurState ? static_cast<float>(pfCurState->transpOverride) : 0.0f;
    case PFGL_DECAL:
        return pfCurState ? static_cast<float>(pfCurState->decalOverride) : 0.0f;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfGetGLOverride() Bad mode value %d. Only PFGL_TRANSPARENCY and PFGL_DECAL currently supported",
                 mode);
        return -1.0f;
    }
}

// ------------------------------------------------------------ players

int pfDispList::pr_caseDL_TRANSP(DLElt *args)
{
    _pfTransparency(args[0].i);
    return 1;
}

int pfDispList::pr_caseDL_AA(DLElt *args)
{
    _pfAntialias(args[0].i);
    return 1;
}

int pfDispList::pr_caseDL_DECAL(DLElt *args)
{
    _pfDecal(args[0].i);
    return 1;
}

int pfDispList::pr_caseDL_MSMASK(DLElt *args)
{
    __pfMSMask(args[0].f);
    return 1;
}

int pfDispList::pr_caseDL_GLOVERRIDE(DLElt *args)
{
    _pfGLOverride(args[0].i, args[1].f);
    return 2;
}
