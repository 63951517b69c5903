// Fog objects: their settings, the density table behind pfGetFogDensity and
// the GL display list that carries a fog into each pfState.
#include "prfog.h"

#include "dlist.h"
#include "list.h"
#include "notify.h"
#include "state.h"
#include "statcount.h"
#include "stateglob.h"
#include "stateobj.h"
#include "type.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdint>
#include <cstring>

pfType *pfFog::classType;

namespace {
// The table reaches e^-5.5 at the effective opaque range.
constexpr float kTableExponent = -5.5f;
constexpr float kLastEntry = PF_FOG_TABLE_SIZE - 1;

void applyHook(void *fog)
{
    static_cast<pfFog *>(fog)->pr_apply();
}

// Passes the flat function's own name (callers give __func__) to pr_haveObject, so a null fog is
// refused with a warning that names the call.
bool have(const pfFog *fog, const char *fn)
{
    return pr_haveObject(fog, fn, "pfFog");
}
} // namespace

void pfFog::init(void)
{
    // Repeat calls return here, so a class that registers this one as its parent first causes no
    // second registration.
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfFog");
    pfDispList::pr_setPlayer(DL_APPLYFOG, pfDispList::pr_caseDL_APPLYFOG);
    // Slot 13 of the state's re-apply hooks gets applyHook, which casts the stored pointer back to
    // pfFog and runs pr_apply.
    _pfStateHook.apply[13] = applyHook;
}

// The -1 starting values differ from every value given to the setters below, so none of their
// unchanged-value early returns fires and each setting takes effect and bumps changeCount.
pfFog::pfFog()
    : id(_pfNewId()), changeCount(1), fogType(-1), color(0.0f, 0.0f, 0.0f), onset(-1.0f), effOnset(0.0f),
      onsetOffset(-1.0f), opaque(-1.0f), effOpaque(0.0f), opaqueOffset(-1.0f), invSpan(0.0f), rampBias(0.0f),
      rampCount(0)
{
    type = classType;
    memset(rampRanges, 0, sizeof rampRanges);
    memset(rampDensities, 0, sizeof rampDensities);
    memset(densityTable, 0, sizeof densityTable);
    updateSpan();

    setFogType(PFFOG_VTX_EXP2);
    setRange(0.0f, 25000.0f);
    setOffsets(0.0f, 0.0f);
    setColor(0.8f, 0.8f, 0.8f);
    const float ramp[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    setRamp(4, ramp, ramp, 0.0f);
}

pfFog::~pfFog()
{
}

// ------------------------------------------------------------- settings

void pfFog::setFogType(int t)
{
    if (t == fogType)
        return;
    if (t == PFFOG_PIX_SPLINE) {
        pfNotify(PFNFY_WARN, PFNFY_PRINT,
                 "pfFogType - OpenGL version doesn't have PFFOG_PIX_SPLINE implemented.Using PFFOG_VTX_EXP2.");
        t = PFFOG_VTX_EXP2;
    }
    // Only GL's three modes are accepted; any other type warns and leaves the type, changeCount
    // and density table as they were.
    if (t != GL_EXP && t != GL_EXP2 && t != GL_LINEAR) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFog::setType() Invalid type %d.", t);
        return;
    }
    fogType = t;
    changeCount++;
    // The table depends only on the type, so it is rebuilt on each accepted change; range and
    // offsets never touch it because getDensity scales a range into it.
    buildTable();
}

void pfFog::buildTable(void)
{
    // Entry i holds the fraction of light kept at t = i / kLastEntry of the way from onset to
    // opaque: linear 1 - t, exp e^(-5.5t), exp2 e^(-5.5t²); at t = 0.5 exp2 keeps e^-1.375, about
    // 0.25.
    for (int i = 0; i < PF_FOG_TABLE_SIZE; i++) {
        float t = static_cast<float>(i) / kLastEntry;
        float v;
        switch (fogType) {
        case GL_LINEAR:
            v = 1.0f - t;
            break;
        case GL_EXP:
            v = static_cast<float>(std::exp(static_cast<double>(kTableExponent * t)));
            break;
        default: // GL_EXP2
            v = static_cast<float>(std::exp(static_cast<double>(kTableExponent * (t * t))));
            break;
        }
        densityTable[i] = v;
    }
}

void pfFog::updateSpan(void)
{
    effOnset = onset + onsetOffset;
    effOpaque = opaque + opaqueOffset;
    // invSpan lets getDensity multiply instead of divide; with the constructor's defaults (range 0
    // to 25000, offsets 0) effOnset is 0, effOpaque 25000 and invSpan 0.00004.
    invSpan = 1.0f / (effOpaque - effOnset);
}

void pfFog::setRange(float on, float op)
{
    // Setting the same values again returns here and leaves changeCount alone.
    if (on == onset && op == opaque)
        return;
    onset = on;
    opaque = op;
    updateSpan();
    changeCount++;
}

void pfFog::getRange(float *on, float *op) const
{
    if (on)
        *on = onset;
    if (op)
        *op = opaque;
}

void pfFog::setOffsets(float on, float op)
{
    if (on == onsetOffset && op == opaqueOffset)
        return;
    onsetOffset = on;
    opaqueOffset = op;
    updateSpan();
    changeCount++;
}

void pfFog::getOffsets(float *on, float *op) const
{
    if (on)
        *on = onsetOffset;
    if (op)
        *op = opaqueOffset;
}

void pfFog::setRamp(int count, const float *ranges, const float *densities, float bias)
{
    if (!ranges || !densities) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFog::setRamp() Null arguments.");
        return;
    }
    if (count <= 0) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFog::setRamp() No points specified.");
        return;
    }
    // Points beyond PF_FOG_MAX_RAMP are dropped with a warning; stored points past the new count
    // keep their earlier values.
    if (count > PF_FOG_MAX_RAMP) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFog::setRamp() Too many points.");
        count = PF_FOG_MAX_RAMP;
    }
    memcpy(rampRanges, ranges, static_cast<size_t>(count) * sizeof(float));
    memcpy(rampDensities, densities, static_cast<size_t>(count) * sizeof(float));
    rampCount = count;
    rampBias = bias;
    changeCount++;
}

void pfFog::getRamp(int *count, float *ranges, float *densities, float *bias) const
{
    if (count)
        *count = rampCount;
    // The caller's ranges and densities arrays must each hold at least rampCount floats.
    if (ranges)
        memcpy(ranges, rampRanges, static_cast<size_t>(rampCount) * sizeof(float));
    if (densities)
        memcpy(densities, rampDensities, static_cast<size_t>(rampCount) * sizeof(float));
    if (bias)
        *bias = rampBias;
}

void pfFog::setColor(float r, float g, float b)
{
    if (r == color[0] && g == color[1] && b == color[2])
        return;
    color.set(r, g, b);
    changeCount++;
}

void pfFog::getColor(float *r, float *g, float *b) const
{
    if (r)
        *r = color[0];
    if (g)
        *g = color[1];
    if (b)
        *b = color[2];
}

float pfFog::getDensity(float range) const
{
    // Density is 1 at or beyond the effective opaque range and 0 at or before the effective onset.
    // Between them it is one minus the table entry. With the defaults, range 12500 gives x =
    // kLastEntry * 12500 * 0.00004 = kLastEntry / 2, truncated to an index. For exp2 on a fine
    // table the result is about 1 - 0.25 = 0.75.
    if (effOpaque <= range)
        return 1.0f;
    if (range <= effOnset)
        return 0.0f;
    float x = kLastEntry * (range - effOnset) * invSpan;
    // A NaN range or an infinite onset makes x NaN; it must still pick an
    // entry of the table.
    int i = 0;
    // Every comparison with NaN is false, so a NaN x fails both tests and keeps index 0; an x at
    // or past the last entry is clamped to it.
    if (x >= kLastEntry)
        i = PF_FOG_TABLE_SIZE - 1;
    else if (x > 0.0f)
        i = static_cast<int>(x);
    return 1.0f - densityTable[i];
}

// ---------------------------------------------------------- the object

int pfFog::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r != 0)
        return r;
    const auto *o = static_cast<const pfFog *>(other);
    if (fogType != o->fogType)
        return fogType < o->fogType ? -1 : 1;
    // Only these settings are compared. effOnset, effOpaque, invSpan and the table follow from
    // them, and id and changeCount are left out. So two fogs with equal settings compare equal.
    const float mine[] = {color[0], color[1], color[2], onset, onsetOffset, opaque, opaqueOffset, rampBias};
    const float theirs[] = {o->color[0], o->color[1], o->color[2], o->onset,
                            o->onsetOffset, o->opaque, o->opaqueOffset, o->rampBias};
    for (size_t i = 0; i < sizeof mine / sizeof mine[0]; i++)
        if ((r = pr_compareValues(mine[i], theirs[i])) != 0)
            return r;
    if (rampCount != o->rampCount)
        return rampCount < o->rampCount ? -1 : 1;
    // Points past the count are left over from an earlier ramp.
    for (int i = 0; i < rampCount; i++)
        if ((r = pr_compareValues(rampRanges[i], o->rampRanges[i])) != 0)
            return r;
    for (int i = 0; i < rampCount; i++)
        if ((r = pr_compareValues(rampDensities[i], o->rampDensities[i])) != 0)
            return r;
    return 0;
}

int pfFog::copy(const pfMemory *src)
{
    // parentCopy returning 2 means this class's fields are to be copied; any other result is
    // handed back as it stands.
    int r = parentCopy(src, 1);
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfFog *>(src);
    // changeCount is bumped rather than copied and id is kept, so this fog keeps its own GL list
    // name and the copy counts as a change of it.
    changeCount++;
    fogType = s->fogType;
    color = s->color;
    onset = s->onset;
    // The derived span values and the density table are copied as they stand, so neither
    // updateSpan nor buildTable needs to run.
    effOnset = s->effOnset;
    onsetOffset = s->onsetOffset;
    opaque = s->opaque;
    effOpaque = s->effOpaque;
    opaqueOffset = s->opaqueOffset;
    invSpan = s->invSpan;
    rampBias = s->rampBias;
    rampCount = s->rampCount;
    memcpy(rampRanges, s->rampRanges, sizeof rampRanges);
    memcpy(rampDensities, s->rampDensities, sizeof rampDensities);
    memcpy(densityTable, s->densityTable, sizeof densityTable);
    return 1;
}

int pfFog::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    return pr_printObject(this, "pfFog", prefix, file);
}

int pfFog::getGLHandle(void) const
{
    return id;
}

// -------------------------------------------------------------- applying

void pfFog::apply(void)
{
    pr_applyElement(this, PFSTATE_FOG, &pfGeoState::fog, DL_APPLYFOG);
    _pfStatsModeCall(PFSTATS_M_FOGOBJ);
}

void pfFog::pr_apply(void)
{
    pfGeoState *g = pfCurGState;
    if (!g || !pr_beginElement(PFSTATE_FOG))
        return;
    // _pfDirtCheck is given the id and the changeCount that every setter and copy bump; when it
    // returns true the fog is sent, and its list compiled, through pr_do.
    if (_pfDirtCheck(id, changeCount)) {
        pr_do();
    } else if (g->fog != this) {
        uint32_t name = pr_objectDLName(pfCurGLNames, id);
        // Without a list (none could be had when the fog was last sent)
        // the fog is sent again; pr_do asks for a list once more.
        if (name)
            glCallList(name);
        else
            pr_do();
        _pfStatsModeChange(PFSTATS_M_FOGOBJ);
    }
    // GL_FOG is enabled on every apply while the record's enFog is set, even when the fog itself
    // was not sent again.
    if (g->enFog) {
        glEnable(GL_FOG);
        _pfStatsModeChange(PFSTATS_M_FOG);
    }
    // Recorded last, so the g->fog != this test above saw the fog applied before.
    g->fog = this;
}

void pfFog::pr_do(void)
{
    // Without a list name the fog goes to GL directly and is compiled the
    // next time it is sent.
    pr_compileList(pr_makeObjectDLName(pfCurGLNames, id), GL_COMPILE_AND_EXECUTE, [this] { sendGL(); });
}

void pfFog::sendGL(void) const
{
    // The mode enum goes to GL as a float; GL_EXP and GL_EXP2 then use only the density, GL_LINEAR
    // only start and end.
    glFogf(GL_FOG_MODE, static_cast<float>(fogType));
    switch (fogType) {
    case GL_EXP:
    case GL_EXP2:
        // With the default effOpaque of 25000 the density sent is 0.00004.
        glFogf(GL_FOG_DENSITY, 1.0f / effOpaque);
        break;
    case GL_LINEAR:
        glFogf(GL_FOG_START, effOnset);
        glFogf(GL_FOG_END, effOpaque);
        break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFog::apply: Bad fog mode %d", fogType);
        break;
    }
    // GL reads four components; the fog itself has no alpha.
    const GLfloat rgba[4] = {color[0], color[1], color[2], 1.0f};
    glFogfv(GL_FOG_COLOR, rgba);
}

int pfDispList::pr_caseDL_APPLYFOG(DLElt *args)
{
    // A null argument is skipped, and 1 is returned either way.
    if (auto *fog = static_cast<pfFog *>(args[0].p))
        fog->pr_apply();
    return 1;
}

// ------------------------------------------------------- flat functions

pfFog *pfNewFog(void *arena)
{
    // The arena is handed to the placement new that allocates the fog.
    return new (arena) pfFog;
}

pfType *pfGetFogClassType(void) { return pfFog::classType; }

void pfFogType(pfFog *fog, int type)
{
    if (have(fog, __func__))
        fog->setFogType(type);
}

// A null fog gives -1, a value setFogType never stores, since it accepts only GL's three modes.
int pfGetFogType(const pfFog *fog) { return have(fog, __func__) ? fog->getFogType() : -1; }

void pfFogRange(pfFog *fog, float onset, float opaque)
{
    if (have(fog, __func__))
        fog->setRange(onset, opaque);
}

void pfGetFogRange(const pfFog *fog, float *onset, float *opaque)
{
    if (have(fog, __func__))
        fog->getRange(onset, opaque);
}

void pfFogOffsets(pfFog *fog, float onset, float opaque)
{
    if (have(fog, __func__))
        fog->setOffsets(onset, opaque);
}

void pfGetFogOffsets(const pfFog *fog, float *onset, float *opaque)
{
    if (have(fog, __func__))
        fog->getOffsets(onset, opaque);
}

void pfFogRamp(pfFog *fog, int count, const float *ranges, const float *densities, float bias)
{
    if (have(fog, __func__))
        fog->setRamp(count, ranges, densities, bias);
}

void pfGetFogRamp(const pfFog *fog, int *count, float *ranges, float *densities, float *bias)
{
    if (have(fog, __func__))
        fog->getRamp(count, ranges, densities, bias);
}

void pfFogColor(pfFog *fog, float r, float g, float b)
{
    if (have(fog, __func__))
        fog->setColor(r, g, b);
}

void pfGetFogColor(const pfFog *fog, float *r, float *g, float *b)
{
    if (have(fog, __func__))
        fog->getColor(r, g, b);
}

// A null fog gives 0, the same density as a range before the onset.
float pfGetFogDensity(const pfFog *fog, float range) { return have(fog, __func__) ? fog->getDensity(range) : 0.0f; }

void pfApplyFog(pfFog *fog)
{
    if (have(fog, __func__))
        fog->apply();
}

pfFog *pfGetCurFog(void)
{
    // The fog in the selected pfState's global record, or null when no record is selected.
    return pfCurGState ? pfCurGState->fog : nullptr;
}
