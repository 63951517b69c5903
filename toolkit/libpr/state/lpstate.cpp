// Light-point state. The per-point work runs in the drawing process, from
// the point draw routines, and only as far as the derived flags ask.
#include "prlpstate.h"

#include "dlist.h"
#include "fog.h"
#include "fpconfig.h"
#include "notify.h"
#include "prtex.h"
#include "prxform.h"
#include "state.h"
#include "statcount.h"
#include "stateglob.h"
#include "stateobj.h"
#include "texture.h"
#include "type.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdint>
#include <cstring>

pfType *pfLPointState::classType;
float *_pfLPointSizes;
float *_pfLPointAlphaFactors;

namespace {
// The element's bit number, which indexes the state's re-apply hooks.
constexpr int kElement = 23;
// Ties kElement to the state mask bit, so init installs the re-apply hook in the slot that matches
// PFSTATE_LPOINTSTATE; if either constant changes alone, the build fails here.
static_assert(1u << kElement == PFSTATE_LPOINTSTATE, "light-point state element bit");

// The near-pixel distance the range texture is built for; pr_pre scales
// its transparency coordinate by the one in force.
constexpr double kRefNearPixDist = 1236.075;
// The fog's density table spans its effective range in this many steps.
constexpr float kFogTableLast = 4095.0f;
// Stands in for x / y when y is all but 0: far outside any lobe.
constexpr float kHuge = 3.4028235e37f;
// When the fade never comes down to its clamp, the range texture ends
// where a point has shrunk to 1/256 of the transparency pixel size: what
// it still fades beyond that is below one step of a texel byte.
constexpr double kFarPastNear = 256.0;

// Set by pr_pre when it loaded a texture matrix, for pr_post. Only the
// drawing process uses it, between one pr_pre and its pr_post.
int texMatLoaded;

// Passes a pointer through uintptr_t so it can be printed with %lx in the warnings.
unsigned long addr(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// Installed by init as this element's re-apply hook. It calls pr_apply directly and never records
// into a display list.
void applyHook(void *obj)
{
    static_cast<pfLPointState *>(obj)->pr_apply();
}

// Gates the pow calls for falloff and transpExponent. A value within pfEpsilon of 1 leaves its
// flag clear, and the base is then used as it stands.
bool differsFromOne(float x)
{
    return std::fabs(x - 1.0f) > pfEpsilon;
}

// 0 when the lobe angle is a half turn (the whole side is inside the lobe),
// else 1 / tan^2 of half the angle.
float lobeCoef(float degrees)
{
    // Worked example: 90 degrees gives tan(45°) = 1 and coefficient 1, and 60 degrees gives
    // tan(30°)^2 = 1/3 and coefficient 3. At the lobe edge a = tan(half angle), so a²·coef = 1 and
    // the base in pr_calcDirectionalIntensity reaches 0.
    if (std::fabs(degrees - 180.0f) < pfEta)
        return 0.0f;
    float t = std::tan(degrees / 2.0f * 3.1415927f / 180.0f);
    return 1.0f / (t * t);
}

// Fraction of a light still seen through the fog at range d: 1 before the
// effective onset, 0 from the effective opaque range on, the fog's table
// between.
float fogAttenuation(const pfFog *fog, float d)
{
    // Opaque is tested before onset. A NaN range fails both tests and reaches the table, where the
    // index guard below sends it to entry 0.
    if (d >= fog->effOpaque)
        return 0.0f;
    if (d <= fog->effOnset)
        return 1.0f;
    // x is 0 at the onset and grows with (d - onset)·invSpan. The int cast truncates, so x =
    // 2047.9 reads entry 2047.
    float x = kFogTableLast * (d - fog->effOnset) * fog->invSpan;
    // Rounding can land on the last entry; a NaN range takes the first.
    int i = x > 0.0f ? (x < kFogTableLast ? static_cast<int>(x) : PF_FOG_TABLE_SIZE - 1) : 0;
    return fog->densityTable[i];
}

// A factor as a texel byte; factors below 0 (the back side) and NaNs have
// no byte of their own and give 0.
uint8_t texelByte(double x)
{
    // Worked example: 0.5 gives 127.5 and then 127 by truncation, 1.2 clamps to 255, and -0.3
    // gives 0.
    double v = x * 255.0;
    if (!(v > 0.0))
        return 0;
    return v < 255.0 ? static_cast<uint8_t>(v) : 255;
}

// Grows a per-point array to n floats; false when memory ran out (the
// array is then as it was).
bool growArray(float **arr, int n)
{
    // A count of zero or less leaves the array untouched, even when it is null.
    if (n <= 0)
        return true;
    size_t need = static_cast<size_t>(n) * sizeof(float);
    if (!*arr) {
        *arr = static_cast<float *>(pfMemory::malloc(need, nullptr));
        return *arr != nullptr;
    }
    // The array only ever grows. A block already large enough is reused as is.
    if (pfMemory::getMallocSize(*arr) >= need)
        return true;
    // On failure the old block stays in *arr, still valid at its old size.
    void *p = pfMemory::realloc(*arr, need);
    if (!p)
        return false;
    *arr = static_cast<float *>(p);
    return true;
}

// Texture images hold each row from a 32-bit boundary.
size_t rowStride(int texels, int bytesPerTexel)
{
    // Worked example: 3 texels of 2 bytes is 6 bytes, rounded up to 8. 4 texels is 8 bytes and
    // stays 8.
    return (static_cast<size_t>(texels) * static_cast<size_t>(bytesPerTexel) + 3) / 4 * 4;
}
} // namespace

// ------------------------------------------------------------ the object

void pfLPointState::init(void)
{
    // A second call does nothing, so the type, player and hook are registered once.
    if (classType)
        return;
    // The parent type must exist first because the new pfType is built on pfObject::classType.
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfLPointState", 1);
    // Recorded DL_APPLYLPSTATE entries replay through pr_caseDL_APPLYLPSTATE.
    pfDispList::pr_setPlayer(DL_APPLYLPSTATE, pfDispList::pr_caseDL_APPLYLPSTATE);
    _pfStateHook.apply[kElement] = applyHook;
}

// Defaults are per-point fog (fogMode 1) and a lobe shape (shapeMode 1). The flags start at 0, and
// the setShape call in the body recomputes them to PERPOINT, FACTORS and LOBE.
pfLPointState::pfLPointState()
    : flags(0), distanceMode(0), sizeMode(0), transpMode(0), fogMode(1), shapeMode(1), backMode(0),
      rangeTexStart(0.0f), rangeTexInvLen(0.0f), sizeMin(0.25f), sizeMax(4.0f), size(0.25f), sizeDiff(0.1f),
      transpPixelSize(0.25f), transpScale(1.0f), transpExponent(1.0f), transpClamp(0.0f), fogScale(0.25f),
      invFogScale(4.0f), backColor(1.0f, 1.0f, 1.0f, 1.0f), roll(0.0f), intensity(1.0f), horizAngle(0.0f),
      vertAngle(0.0f), horizCoef(0.0f), vertCoef(0.0f), falloff(1.0f), ambient(0.0f), oneMinusAmbient(1.0f)
{
    type = classType;
    rollMat.makeIdent();
    // Fills rollMat, the two lobe coefficients (1 each for 90°), oneMinusAmbient and the flags
    // from one call.
    setShape(90.0f, 90.0f, 0.0f, 1.0f, 0.0f);
}

pfLPointState::~pfLPointState()
{
    // The point draw routines read the state through the record; a state
    // deleted while current must not be found there.
    if (pfState *s = pfCurState) {
        // Only the current pfState is scanned, but both the live level and the saved copy at every
        // depth are cleared.
        for (int i = 0; i < PF_MAX_STATE_DEPTH; i++) {
            if (s->levels[i].lpState == this)
                s->levels[i].lpState = nullptr;
            if (s->saves[i].lpState == this)
                s->saves[i].lpState = nullptr;
        }
    }
}

int pfLPointState::getGLHandle(void) const
{
    // A light-point state compiles nothing into GL, so it reports no handle.
    return -1;
}

void pfLPointState::pr_updateFlags(void)
{
    // Worked examples: shape 2 with back 0 is front/back only, shape 2 with back 2 is both
    // directional and front/back, and shape 1 is directional with any back mode.
    bool directional = shapeMode == 1 || (shapeMode != 0 && backMode == 2);
    bool frontBack = shapeMode == 2 && backMode != 1;
    // The hemisphere test is per-point work of its own: without it among
    // the conditions, a hemisphere state with back mode 0 would never run.
    bool perPointShape = directional || frontBack;
    uint32_t f = 0;
    // PERPOINT makes pr_pre run its per-point loop. Intensity is compared exactly against 1 here,
    // unlike falloff and exponent.
    if (sizeMode != 0 || transpMode == 1 || perPointShape || intensity != 1.0f)
        f |= PFLPFLAG_PERPOINT;
    // The projected pixel size e is needed for both the transparency fade and the size clamp.
    if (transpMode == 1 || sizeMode != 0)
        f |= PFLPFLAG_PIXELSIZE;
    if (fogMode == 1 || transpMode == 1 || perPointShape || intensity != 1.0f)
        f |= PFLPFLAG_FACTORS;
    // LOBE is set only for shape 1, which never sets FRONTBACK. pr_pre therefore takes exactly one
    // of its two shape branches.
    if (shapeMode == 1)
        f |= PFLPFLAG_LOBE;
    if (frontBack)
        f |= PFLPFLAG_FRONTBACK;
    if (differsFromOne(falloff))
        f |= PFLPFLAG_FALLOFF;
    if (differsFromOne(transpExponent))
        f |= PFLPFLAG_EXPONENT;
    flags = f;
}

// The value is stored unchecked. The flags are recomputed after every call, including one with an
// unknown mode, so pr_pre always sees flags that match the fields.
void pfLPointState::setMode(int mode, int value)
{
    switch (mode) {
    case PFLPMODE_SIZE: sizeMode = value; break;
    case PFLPMODE_TRANSPARENCY: transpMode = value; break;
    case PFLPMODE_FOG: fogMode = value; break;
    case PFLPMODE_DISTANCE: distanceMode = value; break;
    case PFLPMODE_SHAPE: shapeMode = value; break;
    case PFLPMODE_BACK: backMode = value; break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfLPointState::setMode() Unrecognized  mode type %d\n", mode);
        break;
    }
    pr_updateFlags();
}

// -1 marks an unknown mode and cannot be told apart from a stored -1.
int pfLPointState::getMode(int mode) const
{
    switch (mode) {
    case PFLPMODE_SIZE: return sizeMode;
    case PFLPMODE_TRANSPARENCY: return transpMode;
    case PFLPMODE_FOG: return fogMode;
    case PFLPMODE_DISTANCE: return distanceMode;
    case PFLPMODE_SHAPE: return shapeMode;
    case PFLPMODE_BACK: return backMode;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfLPointState::getMode() Unrecognized mode type %d\n", mode);
        return -1;
    }
}

void pfLPointState::setVal(int which, float value)
{
    switch (which) {
    case PFLPVAL_SIZEMIN: sizeMin = value; break;
    case PFLPVAL_SIZE: size = value; break;
    case PFLPVAL_SIZEMAX: sizeMax = value; break;
    case PFLPVAL_TRANSPPIXELSIZE: transpPixelSize = value; break;
    case PFLPVAL_TRANSPEXPONENT: transpExponent = value; break;
    case PFLPVAL_TRANSPSCALE: transpScale = value; break;
    case PFLPVAL_TRANSPCLAMP: transpClamp = value; break;
    // The inverse is stored beside the scale so the two stay in step. copy and compare carry both.
    case PFLPVAL_FOGSCALE:
        fogScale = value;
        invFogScale = 1.0f / value;
        break;
    case PFLPVAL_INTENSITY: intensity = value; break;
    case PFLPVAL_SIZEDIFF: sizeDiff = value; break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfLPointState::setVal() Unrecognized attribute type %d\n", which);
        break;
    }
    // Intensity feeds the flags, so every value change recomputes them.
    pr_updateFlags();
}

float pfLPointState::getVal(int which) const
{
    switch (which) {
    case PFLPVAL_SIZEMIN: return sizeMin;
    case PFLPVAL_SIZE: return size;
    case PFLPVAL_SIZEMAX: return sizeMax;
    case PFLPVAL_TRANSPPIXELSIZE: return transpPixelSize;
    case PFLPVAL_TRANSPEXPONENT: return transpExponent;
    case PFLPVAL_TRANSPSCALE: return transpScale;
    case PFLPVAL_TRANSPCLAMP: return transpClamp;
    case PFLPVAL_FOGSCALE: return fogScale;
    case PFLPVAL_INTENSITY: return intensity;
    case PFLPVAL_SIZEDIFF: return sizeDiff;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfLPointState::getVal() Unrecognized attribute type %d\n", which);
        return -1.0f;
    }
}

// The roll matrix turns about y, the lobe axis in pr_lobeFrame. With oneMinusAmbient precomputed,
// a base between 0 and 1 maps to ambient..1.
void pfLPointState::setShape(float horiz, float vert, float r, float fall, float amb)
{
    horizAngle = horiz;
    vertAngle = vert;
    roll = r;
    falloff = fall;
    ambient = amb;
    oneMinusAmbient = 1.0f - amb;
    rollMat.makeRot(r, 0.0f, 1.0f, 0.0f);
    horizCoef = lobeCoef(horiz);
    vertCoef = lobeCoef(vert);
    pr_updateFlags();
}

// Null output pointers are skipped.
void pfLPointState::getShape(float *horiz, float *vert, float *r, float *fall, float *amb) const
{
    if (horiz)
        *horiz = horizAngle;
    if (vert)
        *vert = vertAngle;
    if (r)
        *r = roll;
    if (fall)
        *fall = falloff;
    if (amb)
        *amb = ambient;
}

void pfLPointState::setBackColor(float r, float g, float b, float a)
{
    backColor.set(r, g, b, a);
}

void pfLPointState::getBackColor(float *r, float *g, float *b, float *a) const
{
    if (r)
        *r = backColor[0];
    if (g)
        *g = backColor[1];
    if (b)
        *b = backColor[2];
    if (a)
        *a = backColor[3];
}

// ------------------------------------------------------------ the state

void pfLPointState::apply(void)
{
    // While a display list is current, the call is only recorded and the live state is left alone;
    // replay later runs pr_apply. The shadow mask bit is cleared when recording inside a geostate
    // and set otherwise.
    if (pfDispList *dl = pfGetCurDList()) {
        if (dl->inGState)
            dl->shadowGState.mask &= ~static_cast<uint32_t>(PFSTATE_LPOINTSTATE);
        else
            dl->shadowGState.mask |= PFSTATE_LPOINTSTATE;
        dl->pr_recordPtr(DL_APPLYLPSTATE, this);
        return;
    }
    pr_apply();
}

void pfLPointState::pr_apply(void)
{
    // Every call counts, but a change is counted only when a different state replaces the current
    // one.
    _pfStatsModeCall(PFSTATS_M_LPOINTSTATE);
    pfGeoState *g = pfCurGState;
    // Nothing is stored without a current geostate or when pr_beginElement returns 0.
    if (!g || !pr_beginElement(PFSTATE_LPOINTSTATE))
        return;
    if (g->lpState != this)
        _pfStatsModeChange(PFSTATS_M_LPOINTSTATE);
    // Only the pointer is kept, which is why the destructor clears it from the current pfState.
    g->lpState = this;
}

int pfDispList::pr_caseDL_APPLYLPSTATE(DLElt *args)
{
    // A null entry is skipped.
    if (auto *lps = static_cast<pfLPointState *>(args[0].p))
        lps->pr_apply();
    return 1;
}

pfLPointState *pfGetCurLPState(void)
{
    // Null when there is no current geostate.
    return pfCurGState ? pfCurGState->lpState : nullptr;
}

// ------------------------------------------------------------ per point

float pfLPointState::pr_calcDirectionalIntensity(const pfVec3 &v) const
{
    // v is expressed in the lobe frame, with y along the lobe axis. With back mode 0, anything
    // behind the light gets only the ambient level.
    if (backMode == 0 && v[1] < 0.0f)
        return ambient;
    float a, b;
    // A direction in the light's plane gets huge ratios, so any nonzero coefficient drives the
    // base below 0 and the result to ambient.
    if (std::fabs(v[1]) < pfEta) {
        a = b = kHuge;
    } else {
        a = v[0] / v[1];
        b = v[2] / v[1];
    }
    // A half-turn lobe has coefficient 0: that axis does not narrow the
    // lobe at all, even for a direction in the light's plane, where the
    // product would otherwise be infinity times 0.
    float h = horizCoef == 0.0f ? 0.0f : a * a * horizCoef;
    float w = vertCoef == 0.0f ? 0.0f : b * b * vertCoef;
    // Worked example: coefficients 1 and 1 with v = (0.5, 1, 0) give a = 0.5, h = 0.25 and base
    // 0.75. With falloff 1 and ambient 0, f = 0.75.
    float base = 1.0f - (h + w);
    float f;
    if (base <= 0.0f)
        f = ambient;
    else if (base >= 1.0f)
        f = 1.0f;
    else
        f = ((flags & PFLPFLAG_FALLOFF) ? std::pow(base, falloff) : base) * oneMinusAmbient + ambient;
    // A negative factor marks the back side. texelByte turns it into 0.
    if (backMode == 2 && v[1] < 0.0f)
        f = -f;
    return f;
}

void pfLPointState::pr_lobeFrame(pfMatrix &m, const pfVec3 &n) const
{
    const pfVec3 up(0.0f, 1.0f, 0.0f);
    // Builds the rotation that takes y onto the normal, with the roll about y applied first.
    pfMakeVecRotVecMat(m, up, n);
    if (roll != 0.0f)
        m.preMult(rollMat);
    // Transposing the orthonormal rotation inverts it in place, so the result carries vectors from
    // model space into the lobe frame.
    m.transpose(m);
}

int pfLPointState::pr_pre(const _pfLPointGeom *set, float **sizes, float **factors)
{
    // Cleared first so that pr_post undoes only a matrix loaded by this call.
    texMatLoaded = 0;
    pfGeoState *g = pfCurGState;
    pfFog *fog = g ? g->fog : nullptr;
    // Fog counts as active when the current geostate or the saved geostate enables it.
    bool fogActive = fog && (g->enFog || (pfSaveGState && pfSaveGState->enFog));

    if (fogMode == 2 || transpMode == 2) {
        // The range texture is built for kRefNearPixDist. k stretches it to the near-pixel
        // distance in force, and doubling that distance halves the transparency slope.
        double k = static_cast<double>(_pfNearPixDist_) / kRefNearPixDist;
        pfMatrix m;
        m.makeIdent();
        if (fogMode == 2 && fogActive) {
            m[0][0] = static_cast<float>(-static_cast<double>(fogScale) * fog->invSpan);
            // GL reads row 3 as the translation, so coordinate c becomes c·m[c][c] + m[3][c].
            m[3][0] = static_cast<float>(-static_cast<double>(fog->effOnset) * fog->invSpan);
        }
        if (transpMode == 2) {
            // t when fog has s, else s.
            int c = fogMode == 2 ? 1 : 0;
            m[c][c] = static_cast<float>(-(static_cast<double>(rangeTexInvLen) / k));
            m[3][c] = static_cast<float>(-static_cast<double>(rangeTexStart) * rangeTexInvLen);
        }
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(&m[0][0]);
        glMatrixMode(GL_MODELVIEW);
        texMatLoaded = 1;
    }

    bool perPointFog = fogActive && fogMode == 1;
    // The texture matrix may already be loaded at this point, and pr_post must still run.
    if (!(flags & PFLPFLAG_PERPOINT) && !perPointFog)
        return 0;
    if (!set || (set->numPoints > 0 && !set->coords))
        return 0;
    int n = set->numPoints;
    // A failure here can leave sizes grown and factors not.
    if (!growArray(sizes, n) || !growArray(factors, n))
        return 0;

    _pfEvalModelView(PFMV_INVVIEWPT);
    pfVec3 dir(0.0f, 0.0f, 0.0f);
    // Distance mode 0 measures depth along the view's y axis carried into model space. Worked
    // example: eye at the origin, dir (0,1,0) and p (3,10,0) give r = 10, against a length of
    // 10.44 in the other mode.
    if (distanceMode == 0) {
        pfVec3 viewY(_pfViewMat_[1][0], _pfViewMat_[1][1], _pfViewMat_[1][2]);
        pfXformVec3(dir, viewY, _pfInvModelMat_);
        dir.normalize();
    }
    const pfVec3 eye = _pfInvViewPoint;
    bool normals = set->normBind != 0 && set->norms;
    // Normal binding 1 means one normal for every point, so the lobe frame is built only once.
    bool overall = set->normBind == 1;
    bool frameMade = false;
    pfMatrix frame;

    for (int i = 0; i < n; i++) {
        const pfVec3 &p = set->coords[set->coordIndex ? set->coordIndex[i] : i];
        pfVec3 v;
        pfSubVec3(v, eye, p);
        float r = distanceMode != 0 ? v.length() : -v.dot(dir);
        float e = 0.0f;
        // Worked example: size 0.25, near-pixel distance 1236 and r = 100 give e ≈ 3.09.
        if (flags & PFLPFLAG_PIXELSIZE)
            e = size * _pfNearPixDist_ / r;

        float f = 1.0f;
        if (normals && (flags & (PFLPFLAG_FRONTBACK | PFLPFLAG_LOBE))) {
            int ni = overall ? 0 : i;
            const pfVec3 &nv = set->norms[set->normIndex ? set->normIndex[ni] : ni];
            if (flags & PFLPFLAG_FRONTBACK) {
                // The eye counts as in front when v·n is at least 0, and a NaN product also counts
                // as front. The back side gets the -1 marker when back mode is nonzero, else
                // ambient.
                if (!(v.dot(nv) < 0.0f))
                    f = 1.0f;
                else
                    f = backMode != 0 ? -1.0f : ambient;
            } else {
                if (!overall || !frameMade) {
                    pr_lobeFrame(frame, nv);
                    frameMade = true;
                }
                pfVec3 local;
                pfXformVec3(local, v, frame);
                f = pr_calcDirectionalIntensity(local);
            }
        }
        // Intensity scales after the shape, so a back-side marker keeps its sign.
        f *= intensity;

        // Fog is looked up at the range scaled by fogScale.
        if (perPointFog)
            f *= fogAttenuation(fog, r * fogScale);

        if (transpMode == 1) {
            float u = transpPixelSize - e;
            // The fade applies only while the point is smaller than transpPixelSize. Worked
            // example: 0.25 - 0.05 gives u = 0.2, and scale 1 then gives a fade of 0.8, floored at
            // transpClamp.
            if (u > 0.0f) {
                if (flags & PFLPFLAG_EXPONENT)
                    u = std::pow(u, transpExponent);
                float fade = 1.0f - u * transpScale;
                f *= fade > transpClamp ? fade : transpClamp;
            }
        }

        // Sizes are written only when a size mode is set, but factors are written for every point.
        if (sizeMode != 0)
            (*sizes)[i] = e < sizeMin ? sizeMin : (e > sizeMax ? sizeMax : e);
        (*factors)[i] = f;
    }
    return 1;
}

void pfLPointState::pr_post(const _pfLPointGeom *)
{
    // Must pair with pr_pre. Without this reset the texture matrix would stay loaded for later
    // drawing.
    if (!texMatLoaded)
        return;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    texMatLoaded = 0;
}

// ------------------------------------------------------------ textures

void pfLPointState::makeRangeTex(pfTexture *tex, int n, pfFog *fog)
{
    bool transpTex = transpMode == 2, fogTex = fogMode == 2;
    if (!transpTex && !fogTex) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfLPointState::makeRangeTex() 0x%lx is not configured to use texturing for fog or "
                 "transparency.\n",
                 addr(this));
        return;
    }
    if (!tex) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfLPointState::makeRangeTex() NULL pfTexture*.");
        return;
    }
    // The texels sample both ends of each range.
    if (n < 2) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfLPointState::makeRangeTex() size %d is too small; it must be at least 2.\n", n);
        return;
    }
    // Drawing goes on without fog, and each fog weight stays 1.
    if (fogTex && !fog)
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfLPointState::makeRangeTex() NULL pfFog*: no fog in the texture.\n");

    // Fog runs along s when it is textured; transparency along t then, else
    // along s.
    int height = transpTex && fogTex ? n : 1;
    size_t stride = rowStride(n, 2);
    // calloc zeroes the row padding. The image lives in the texture's arena.
    auto *img = static_cast<uint8_t *>(pfMemory::calloc(static_cast<size_t>(height), stride, tex->getArena()));
    if (!img) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfLPointState::makeRangeTex() no memory for %ld texels.\n",
                 static_cast<long>(n) * height);
        return;
    }
    auto *words = reinterpret_cast<uint32_t *>(img);
    tex->setImage(words, 2, n, height, 1);

    const double scale = transpScale, lightSize = size, pixSize = transpPixelSize;
    double nearD = 0.0, farD = 0.0;
    if (transpTex) {
        // The near distance is where the projected size equals transpPixelSize, and scale cancels.
        // With size and pixel size both 0.25, nearD is 1236.075.
        nearD = (scale * lightSize * kRefNearPixDist) / (scale * pixSize);
        double b = std::pow(1.0 - static_cast<double>(transpClamp), 1.0 / static_cast<double>(transpExponent));
        // Worked example: scale 8, clamp 0 and exponent 1 give b = 1 and a denominator of 2 - 1 =
        // 1, so farD = 2472.15. At that distance e = 0.125 and the fade is 1 - 8·0.125 = 0.
        farD = (scale * lightSize * kRefNearPixDist) / (scale * pixSize - b);
        if (!(farD - nearD > 0.0) || !std::isfinite(farD))
            farD = nearD * kFarPastNear;
        // pr_pre builds its texture matrix from these two values, so the texture must be remade
        // after size or transparency values change.
        rangeTexStart = static_cast<float>(nearD);
        rangeTexInvLen = static_cast<float>(1.0 / (farD - nearD));
    }

    int rows = transpTex ? n : 1;
    int cols = fogTex ? n : 1;
    for (int j = 0; j < rows; j++) {
        double g = 1.0;
        if (transpTex) {
            // Row 0 samples the near distance and row n - 1 the far distance, evenly spaced
            // between.
            double d = nearD + static_cast<double>(j) / (n - 1) * (farD - nearD);
            double e = lightSize * kRefNearPixDist / d;
            if (e < pixSize) {
                double u = pixSize - e;
                if (transpExponent == 1.0f)
                    g = 1.0 - scale * u;
                else
                    g = 1.0 - std::pow(u, static_cast<double>(transpExponent)) * scale;
                if (g < transpClamp)
                    g = transpClamp;
            }
        }
        for (int i = 0; i < cols; i++) {
            double w = 1.0;
            if (fogTex && fog) {
                float span = fog->effOpaque - fog->effOnset;
                // Column 0 sits at the onset and column n - 1 at the opaque range, which
                // fogAttenuation turns to 0.
                float d = fog->effOnset + static_cast<float>(i) / static_cast<float>(n - 1) * span;
                w = fogAttenuation(fog, d);
            }
            // One row of n texels whichever axis alone is textured.
            uint8_t *t = height > 1 ? img + static_cast<size_t>(j) * stride + 2 * static_cast<size_t>(i)
                                    : img + 2 * static_cast<size_t>(i + j);
            // Luminance carries the product of the fog and fade factors, and alpha is always
            // opaque.
            t[0] = texelByte(w * g);
            t[1] = 255;
        }
    }

    // Clamping makes ranges before near or past far take the end texels.
    tex->setRepeat(PFTEX_WRAP, GL_CLAMP);
    tex->setFilter(PFTEX_MAGFILTER, PFTEX_BILINEAR);
    tex->setFilter(PFTEX_MINFILTER, PFTEX_TRILINEAR | PFTEX_MIPMAP);
    // Two 8-bit channels per texel match the 2-byte layout written above.
    tex->setFormat(PFTEX_INTERNAL_FORMAT, GL_LUMINANCE8_ALPHA8);
    tex->setImage(words, 2, n, height, 1);
}

void pfLPointState::makeShapeTex(pfTexture *tex, int n)
{
    if (!tex) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfLPointState::makeShapeTex() NULL pfTexture*.");
        return;
    }
    if (n < 2) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfLPointState::makeShapeTex() size %d is too small; it must be at least 2.\n", n);
        return;
    }
    size_t stride = rowStride(n, 2);
    auto *img = static_cast<uint8_t *>(pfMemory::calloc(static_cast<size_t>(n), stride, tex->getArena()));
    if (!img) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfLPointState::makeShapeTex() no memory for %ld texels.\n",
                 static_cast<long>(n) * n);
        return;
    }
    const pfVec3 up(0.0f, 1.0f, 0.0f);
    for (int j = 0; j < n; j++) {
        // Maps rows to -1..1: with n = 5, row 0 gives -1 and row 2 gives 0.
        float z = (static_cast<float>(j) / static_cast<float>(n - 1) - 0.5f) * 2.0f;
        for (int i = 0; i < n; i++) {
            float x = (static_cast<float>(i) / static_cast<float>(n - 1) - 0.5f) * 2.0f;
            uint8_t *t = img + static_cast<size_t>(j) * stride + 2 * static_cast<size_t>(i);
            t[1] = 255;
            // Texels outside the unit disk get the ambient level.
            if (x * x + z * z > 1.0f) {
                t[0] = texelByte(ambient);
                continue;
            }
            // The normal is unit length on the upper hemisphere, y ≥ 0.
            pfVec3 nv(x, std::sqrt(1.0f - x * x - z * z), z);
            pfVec3 r;
            pfAddScaledVec3(r, up, 2.0f * nv.dot(up), nv);
            pfMatrix m;
            pr_lobeFrame(m, nv);
            pfVec3 local;
            pfXformVec3(local, r, m);
            t[0] = texelByte(pr_calcDirectionalIntensity(local));
        }
    }
    // Only the image is set here. Filters, wrap and format are left as the texture had them.
    tex->setImage(reinterpret_cast<uint32_t *>(img), 2, n, n, 1);
}

// ------------------------------------------------------------ the rest

int pfLPointState::compare(const pfMemory *other) const
{
    // The parent is compared first, then the modes and values in a fixed order, and the first
    // difference decides. The flags, coefficients and roll matrix are derived and not compared.
    int r = parentCompare(other);
    if (r)
        return r;
    const auto *o = static_cast<const pfLPointState *>(other);
    const int32_t modes[][2] = {
        {distanceMode, o->distanceMode}, {sizeMode, o->sizeMode}, {transpMode, o->transpMode},
        {fogMode, o->fogMode},           {backMode, o->backMode}, {shapeMode, o->shapeMode},
    };
    for (const auto &m : modes)
        if (m[0] != m[1])
            return m[0] < m[1] ? -1 : 1;
    const float vals[][2] = {
        {intensity, o->intensity},
        {sizeMin, o->sizeMin},
        {sizeMax, o->sizeMax},
        {size, o->size},
        {sizeDiff, o->sizeDiff},
        {transpPixelSize, o->transpPixelSize},
        {transpScale, o->transpScale},
        {transpExponent, o->transpExponent},
        {transpClamp, o->transpClamp},
        {fogScale, o->fogScale},
        {invFogScale, o->invFogScale},
        {roll, o->roll},
        {backColor[0], o->backColor[0]},
        {backColor[1], o->backColor[1]},
        {backColor[2], o->backColor[2]},
        {backColor[3], o->backColor[3]},
        {horizAngle, o->horizAngle},
        {vertAngle, o->vertAngle},
        {falloff, o->falloff},
        {ambient, o->ambient},
    };
    for (const auto &v : vals)
        if (int c = pr_compareValues(v[0], v[1]))
            return c;
    return 0;
}

int pfLPointState::copy(const pfMemory *src)
{
    int r = parentCopy(src, 0);
    // The fields are copied only when parentCopy returns 2. Any other result is passed straight
    // back.
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfLPointState *>(src);
    // Derived fields are copied as they are rather than recomputed, so the copy matches the source
    // without calling setShape or pr_updateFlags.
    flags = s->flags;
    distanceMode = s->distanceMode;
    sizeMode = s->sizeMode;
    transpMode = s->transpMode;
    fogMode = s->fogMode;
    shapeMode = s->shapeMode;
    backMode = s->backMode;
    rangeTexStart = s->rangeTexStart;
    rangeTexInvLen = s->rangeTexInvLen;
    sizeMin = s->sizeMin;
    sizeMax = s->sizeMax;
    size = s->size;
    sizeDiff = s->sizeDiff;
    transpPixelSize = s->transpPixelSize;
    transpScale = s->transpScale;
    transpExponent = s->transpExponent;
    transpClamp = s->transpClamp;
    fogScale = s->fogScale;
    invFogScale = s->invFogScale;
    backColor = s->backColor;
    roll = s->roll;
    intensity = s->intensity;
    rollMat = s->rollMat;
    horizAngle = s->horizAngle;
    vertAngle = s->vertAngle;
    horizCoef = s->horizCoef;
    vertCoef = s->vertCoef;
    falloff = s->falloff;
    ambient = s->ambient;
    oneMinusAmbient = s->oneMinusAmbient;
    return 1;
}

int pfLPointState::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    return pr_printObject(this, "pfLPointState", prefix, file);
}
