/*
 * Builds and draws an earth-sky "tent" of three geosets (sky, horizon band, ground) as a channel's
 * clear. The geosets share one 12-vertex array, one colour array and one geostate. The nb_ setters
 * change settings and queue update codes; buffer copies take them through pf_applyUpdate, or
 * pf_copy and the copy constructor. At draw time, pf_draw picks a fog from the eye height through
 * _pfESkyVisibility and pf_adjustVisibility. It then reshapes and recolours the tent for the
 * channel and eye in pf_adjustGeometry and places it in pf_beginDraw. Last, it clears and draws
 * according to the clear mode. Each copy holds its own references on the fogs it names.
 */
#include "esky.h"

#include "arenas.h"
#include "buffer.h"
#include "channel.h"
#include "fog.h"
#include "geoset.h"
#include "geostate.h"
#include "notify.h"
#include "prgeoset.h"
#include "prstate.h"
#include "transp.h"
#include "type.h"

#include <GL/gl.h>
#include <cstring>

pfType *pfEarthSky::classType;

namespace {
enum { Sky = 0, Horiz = 1, Grnd = 2 };

// The colour array: one slot per colour type (357 lives apart).
int colorSlot(int which)
{
    switch (which) {
    case PFES_SKY_TOP:
        return 0;
    case PFES_SKY_BOT:
        return 1;
    case PFES_HORIZ:
        return 2;
    case PFES_GRND_NEAR:
        return 3;
    case PFES_GRND_FAR:
        return 4;
    case PFES_CLOUD_TOP:
        return 5;
    case PFES_CLOUD_BOT:
        return 6;
    default:
        return -1;
    }
}

// Returns the update code queued when a colour changes. -1 marks an unknown type, which lets
// nb_setColor tell a bad type from a known type that has no storage.
int colorCode(int which)
{
    switch (which) {
    case PFES_SKY_TOP:
    case PFES_SKY_BOT:
        return pfEarthSky::UpdSkyColors;
    case PFES_HORIZ:
        return pfEarthSky::UpdHorizColor;
    case PFES_GRND_NEAR:
    case PFES_GRND_FAR:
        return pfEarthSky::UpdGrndColors;
    case PFES_CLEAR:
        return pfEarthSky::UpdClearColor;
    case PFES_CLOUD_TOP:
    case PFES_CLOUD_BOT:
        return pfEarthSky::UpdCloudColors;
    default:
        return -1;
    }
}

// Eight indices per part make two quads into the 12 vertices. For example, sky quad 0,1,2,3 spans
// from the top edge (height H) to the band at y=D, and quad 1,0,8,9 mirrors it to y=-D.
const unsigned short kVertIndex[3][pfEarthSky::PartVerts] = {
    {0, 1, 2, 3, 1, 0, 8, 9},
    {3, 2, 4, 5, 9, 8, 10, 11},
    {6, 7, 5, 4, 11, 10, 7, 6},
};
// These are the default colour slots per vertex, which pf_setColors puts back. The sky runs from
// top (0) to bottom (1); the ground uses near (3) and far (4).
const unsigned short kColorIndex[3][pfEarthSky::PartVerts] = {
    {0, 0, 1, 1, 0, 0, 1, 1},
    {1, 1, 2, 2, 1, 1, 2, 2},
    {3, 3, 4, 4, 4, 4, 3, 3},
};

// These are the two ends of the opaque-range blends: 1000000 for open air and 100 for inside a
// cloud.
const float kLargeRange = 1000000.0f;
const float kCloudRange = 100.0f;

// A missing fog gives an opaque range of 0.
float opaqueOf(const pfFog *fog)
{
    float op = 0.0f;
    if (fog)
        fog->getRange(nullptr, &op);
    return op;
}

// Each fog carries one reference, which the destructor drops with unrefDelete.
pfFog *newFog(void)
{
    pfFog *f = new (_pfSharedArena) pfFog;
    if (f) {
        f->setFogType(PFFOG_VTX_EXP2);
        f->ref();
    }
    return f;
}

void clearBlack(void)
{
    pfVec4 black(0, 0, 0, 1);
    pfClear(3, &black);
}
} // namespace

// ------------------------------------------------------------- visibility

pfESkyVis _pfESkyVisibility(const pfESkyVisInput &in, float z)
{
    pfESkyVis v;
    const bool general = (in.flags & PFES_FLAG_GENERAL_FOG) != 0;
    const bool clouds = (in.flags & PFES_FLAG_CLOUDS) != 0;
    const bool upper = (in.flags & PFES_FLAG_UPPER_TZONE) != 0;
    const bool lower = (in.flags & PFES_FLAG_LOWER_TZONE) != 0;
    const int open = general ? PFES_VIS_GENERAL : PFES_VIS_CLEAR;

    // The tests run in order, so ground fog wins whenever the eye is below its top, even inside a
    // cloud layer. Without the clouds flag, the only other states are general or clear.
    if ((in.flags & PFES_FLAG_GRND_FOG) && z < in.grndFogTop)
        v.state = PFES_VIS_GRND_FOG;
    else if (!clouds)
        v.state = open;
    else if (lower && in.tzoneBot <= z && z <= in.cloudBot)
        v.state = PFES_VIS_LOWER_TZONE;
    else if (in.cloudBot < z && z <= in.cloudTop)
        v.state = PFES_VIS_IN_CLOUDS;
    else if (z > in.cloudTop && !upper)
        v.state = PFES_VIS_ABOVE;
    else if (upper && in.cloudTop < z && z <= in.tzoneTop)
        v.state = PFES_VIS_UPPER_TZONE;
    else if (z > in.tzoneTop)
        v.state = PFES_VIS_ABOVE;
    else
        v.state = open;

    const float r1 = in.generalOpaque;
    switch (v.state) {
    case PFES_VIS_GRND_FOG: {
        // The fog thins out over the top quarter of its layer.
        const float r0 = in.grndOpaque;
        const float b = 0.75f * in.grndFogTop;
        float dist = r0;
        if (z > b) {
            const float t = (z - b) / (in.grndFogTop - b);
            dist = r0 + t * ((general ? r1 : kLargeRange) - r0);
        }
        v.grndOffset = dist - r0;
        v.fog = PFES_FOG_GROUND;
        break;
    }
    case PFES_VIS_LOWER_TZONE: {
        // A zone left without height (the cloud bottom moved down to its
        // bottom later) is taken as its top: inside the cloud.
        const float span = in.cloudBot - in.tzoneBot;
        // For example, with tzoneBot 15000, cloudBot 20000 and z 17500, t is 0.5. Without general
        // fog, the opaque range is 1000000 + 0.5·(100 − 1000000) = 500050.
        const float t = span > 0.0f ? (z - in.tzoneBot) / span : 1.0f;
        if (general) {
            v.opaque = r1 + t * (kCloudRange - r1);
            v.color.combine(t, in.cloudColor, 1.0f - t, in.generalColor);
        } else {
            v.opaque = kLargeRange + t * (kCloudRange - kLargeRange);
            v.color = in.cloudColor;
        }
        v.fog = PFES_FOG_TRANSITION;
        break;
    }
    case PFES_VIS_IN_CLOUDS:
        v.opaque = kCloudRange;
        v.color = in.cloudColor;
        v.fog = PFES_FOG_TRANSITION;
        break;
    case PFES_VIS_UPPER_TZONE: {
        // t runs from 0 at the cloud top to 1 at the zone top, moving from the cloud range toward
        // open air or the general fog.
        const float t = (z - in.cloudTop) / (in.tzoneTop - in.cloudTop);
        if (general) {
            v.opaque = kCloudRange + t * (r1 - kCloudRange);
            v.color.combine(1.0f - t, in.cloudColor, t, in.generalColor);
        } else {
            v.opaque = kCloudRange + t * (kLargeRange - kCloudRange);
            v.color = in.cloudColor;
        }
        v.fog = PFES_FOG_TRANSITION;
        break;
    }
    case PFES_VIS_ABOVE:
        v.fog = general ? PFES_FOG_GENERAL : PFES_FOG_NONE;
        break;
    case PFES_VIS_GENERAL:
        v.fog = PFES_FOG_GENERAL;
        break;
    // The clear state keeps whatever fog was active, since pf_adjustVisibility leaves activeFog
    // unchanged for FOG_KEEP.
    default:
        v.fog = PFES_FOG_KEEP;
        break;
    }
    return v;
}

// ------------------------------------------------------------ the object

void pfEarthSky::init(void)
{
    // Runs once; a second call returns. It also installs the clear hook that channels call.
    if (classType)
        return;
    pfUpdatable::init();
    classType = new pfType(pfUpdatable::classType, "pfEarthSky", 0);
    _pfEarthSkyClearHook = _pfEarthSkyClear;
}

// Registers a new object on the current buffer's copy list.
pfEarthSky::pfEarthSky() : pfEarthSky(_pfCurrentBuffer)
{
    if (_pfCurrentBuffer)
        _pfCurrentBuffer->pf_updateList(&_pfCurrentBuffer->copyList, this, 1);
}

pfEarthSky::pfEarthSky(pfBuffer *buf) : pfUpdatable(buf)
{
    pf_construct();
}

// This is a buffer copy. It builds its own vertex and colour arrays and working fogs, shares the
// source's tent geostate, then takes the source's settings.
pfEarthSky::pfEarthSky(const pfEarthSky *src, pfBuffer *buf)
    : pfUpdatable(src, buf), clearMode(PFES_SKY_BLACK), grndHt(0.0f), horizAngle(10.0f), clearColor(0, 0, 0, 1),
      grndFog(nullptr), generalFog(nullptr), transFog(newFog()), grndWork(newFog()), grndWorkChange(-1),
      grndWorkSource(nullptr), verts(nullptr), colors(nullptr), vindex{}, cindex{}, gsets{}, flags(0),
      visibility(0), cloudTop(20000.0f), cloudBot(20000.0f), tzoneTop(25000.0f), tzoneBot(15000.0f),
      grndFogTop(1000.0f), activeFog(nullptr), skyColoring(PFES_SKY_CLOUDS)
{
    type = classType;
    pf_makeTent(src->gsets[Sky] ? src->gsets[Sky]->getGState() : nullptr);
    copySettings(src);
}

void pfEarthSky::pf_construct(void)
{
    type = classType;
    clearMode = PFES_SKY_BLACK;
    grndHt = 0.0f;
    horizAngle = 10.0f;
    clearColor.set(0, 0, 0, 1);
    grndFog = generalFog = nullptr;
    transFog = newFog();
    grndWork = newFog();
    grndWorkChange = -1;
    grndWorkSource = nullptr;
    activeFog = nullptr;
    flags = 0;
    visibility = 0;
    cloudTop = cloudBot = 20000.0f;
    tzoneTop = 25000.0f;
    tzoneBot = 15000.0f;
    grndFogTop = 1000.0f;
    verts = nullptr;
    colors = nullptr;
    for (int p = 0; p < 3; p++) {
        vindex[p] = cindex[p] = nullptr;
        gsets[p] = nullptr;
    }
    // Allocated before the setters below, which write into it and queue updates.
    colors = static_cast<pfVec4 *>(pfMemory::calloc(NumColors, sizeof(pfVec4), _pfSharedArena));
    nb_setColor(PFES_SKY_TOP, 0.0f, 0.0f, 0.44f, 1.0f);
    nb_setColor(PFES_SKY_BOT, 0.0f, 0.4f, 0.7f, 1.0f);
    nb_setColor(PFES_HORIZ, 0.8f, 0.8f, 1.0f, 1.0f);
    nb_setColor(PFES_GRND_NEAR, 0.5f, 0.3f, 0.0f, 1.0f);
    nb_setColor(PFES_GRND_FAR, 0.4f, 0.2f, 0.0f, 1.0f);
    nb_setColor(PFES_CLEAR, 0.0f, 0.0f, 0.0f, 1.0f);
    nb_setColor(PFES_CLOUD_BOT, 0.8f, 0.8f, 0.8f, 1.0f);
    nb_setColor(PFES_CLOUD_TOP, 0.8f, 0.8f, 0.8f, 1.0f);
    // With these defaults, the clouds flag stays off: when the top is set, 20000 is not above the
    // bottom, and when the bottom is set, 20000 is not below the top. Both zone flags are set,
    // since 25000 > 20000 and 15000 < 20000.
    nb_setAttr(PFES_GRND_HT, 0.0f);
    nb_setAttr(PFES_HORIZ_ANGLE, 10.0f);
    nb_setAttr(PFES_GRND_FOG_TOP, 1000.0f);
    nb_setAttr(PFES_CLOUD_TOP, 20000.0f);
    nb_setAttr(PFES_CLOUD_BOT, 20000.0f);
    nb_setAttr(PFES_TZONE_TOP, 25000.0f);
    nb_setAttr(PFES_TZONE_BOT, 15000.0f);
    clearMode = PFES_SKY_BLACK;
    skyColoring = PFES_SKY_CLOUDS;
    pf_makeTent(nullptr);
}

// Uses the given geostate or makes one with texturing, lighting and the other listed modes off. It
// then builds the three geosets over one shared vertex array and colour array, each geoset with
// its own index arrays.
void pfEarthSky::pf_makeTent(pfGeoState *shared)
{
    pfGeoState *gs = shared;
    if (!gs) {
        gs = new (_pfSharedArena) pfGeoState;
        if (gs) {
            gs->setMode(PFSTATE_ENTEXTURE, 0);
            gs->setMode(PFSTATE_ENLIGHTING, 0);
            gs->setMode(PFSTATE_ENWIREFRAME, 0);
            gs->setMode(PFSTATE_ENHIGHLIGHTING, 0);
            gs->setMode(PFSTATE_ENCOLORTABLE, 0);
            gs->setMode(PFSTATE_ENLPOINTSTATE, 0);
            gs->setMode(PFSTATE_ENTEXGEN, 0);
            gs->setMode(PFSTATE_TRANSPARENCY, 0);
            gs->setMode(PFSTATE_CULLFACE, 0);
            gs->setMode(PFSTATE_ALPHAFUNC, GL_ALWAYS);
            gs->setMode(PFSTATE_DECAL, 0);
            gs->setMode(PFSTATE_SHADEMODEL, GL_SMOOTH);
        }
    }
    verts = static_cast<pfVec3 *>(pfMemory::calloc(NumVerts, sizeof(pfVec3), _pfSharedArena));
    // A copy made by the buffer-copy constructor reaches here with no colour array and gets one.
    // pf_construct's array is kept.
    if (!colors)
        colors = static_cast<pfVec4 *>(pfMemory::calloc(NumColors, sizeof(pfVec4), _pfSharedArena));
    // The geosets hold references on the arrays and the geostate; the
    // arrays go with the last of them.
    pfMemory::ref(verts);
    pfMemory::ref(colors);
    for (int p = 0; p < 3; p++) {
        const size_t bytes = sizeof(unsigned short) * PartVerts;
        vindex[p] = static_cast<unsigned short *>(pfMemory::malloc(bytes, _pfSharedArena));
        cindex[p] = static_cast<unsigned short *>(pfMemory::malloc(bytes, _pfSharedArena));
        if (vindex[p])
            memcpy(vindex[p], kVertIndex[p], bytes);
        if (cindex[p])
            memcpy(cindex[p], kColorIndex[p], bytes);
        // Each geoset draws two quads: eight indices per part.
        pfGeoSet *g = new (_pfSharedArena) pfGeoSet;
        gsets[p] = g;
        if (!g)
            continue;
        g->ref();
        g->setGState(gs);
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, verts, vindex[p]);
        g->setAttr(PFGS_COLOR4, PFGS_PER_VERTEX, colors, cindex[p]);
        g->setPrimType(PFGS_QUADS);
        g->setNumPrims(2);
    }
}

// Passing null through holdFog drops this copy's fog references. The geosets and arrays are
// released through their reference counts.
pfEarthSky::~pfEarthSky()
{
    holdFog(grndFog, nullptr);
    holdFog(generalFog, nullptr);
    pfMemory::unrefDelete(transFog);
    pfMemory::unrefDelete(grndWork);
    for (pfGeoSet *&g : gsets) {
        pfMemory::unrefDelete(g);
        g = nullptr;
    }
    pfMemory::unrefDelete(verts);
    pfMemory::unrefDelete(colors);
}

// Nothing is destroyed while references remain; otherwise destruction is deferred.
int pfEarthSky::checkDelete(void)
{
    if (getRef() > 0)
        return 0;
    pf_deferDestroy();
    return 1;
}

pfUpdatable *pfEarthSky::pf_bufferClone(pfBuffer *buf)
{
    return new pfEarthSky(this, buf);
}

int pfEarthSky::pf_updateBufferList(pfBuffer *buf, int add)
{
    return buf ? buf->pf_updateList(&buf->copyList, this, add) : 0;
}

// Each copy holds its own reference on the fogs it names, so the fog
// outlives every copy that may still draw with it.
void pfEarthSky::holdFog(pfFog *&slot, pfFog *fog)
{
    // A null slot or fog is allowed on either side. The new fog is referenced before the old one
    // is released.
    if (slot == fog)
        return;
    if (fog)
        pfMemory::ref(fog);
    if (slot)
        pfMemory::unref(slot);
    slot = fog;
}

// Copies settings and colours only; the geometry and working fogs stay this copy's own.
void pfEarthSky::copySettings(const pfEarthSky *s)
{
    clearMode = s->clearMode;
    skyColoring = s->skyColoring;
    grndHt = s->grndHt;
    horizAngle = s->horizAngle;
    clearColor = s->clearColor;
    if (colors && s->colors)
        memcpy(colors, s->colors, sizeof(pfVec4) * NumColors);
    flags = s->flags;
    visibility = s->visibility;
    cloudTop = s->cloudTop;
    cloudBot = s->cloudBot;
    tzoneTop = s->tzoneTop;
    tzoneBot = s->tzoneBot;
    grndFogTop = s->grndFogTop;
    holdFog(grndFog, s->grndFog);
    holdFog(generalFog, s->generalFog);
}

// The settings only: the reference count and the user data belong to this
// copy (the user data travels by its own update code), and the tent and
// working fogs are this copy's own.
void pfEarthSky::pf_copy(const pfUpdatable *src)
{
    const auto *s = static_cast<const pfEarthSky *>(src);
    if (!s || s == this)
        return;
    copySettings(s);
}

// Each code copies only its own fields. Codes it does not know go to the base class.
void pfEarthSky::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    const auto *s = static_cast<const pfEarthSky *>(src);
    auto copyColors = [&](int first, int n) {
        if (colors && s->colors)
            memcpy(colors + first, s->colors + first, sizeof(pfVec4) * static_cast<size_t>(n));
    };
    switch (code) {
    case UpdHorizAngle:
        horizAngle = s->horizAngle;
        break;
    case UpdGrndHt:
        grndHt = s->grndHt;
        break;
    case UpdMode:
        clearMode = s->clearMode;
        skyColoring = s->skyColoring;
        break;
    case UpdSkyColors:
        copyColors(0, 2);
        break;
    case UpdHorizColor:
        copyColors(2, 1);
        break;
    case UpdGrndColors:
        copyColors(3, 2);
        break;
    case UpdClearColor:
        clearColor = s->clearColor;
        break;
    case UpdCloudColors:
        copyColors(5, 2);
        break;
    case UpdAttrs:
        flags = s->flags;
        cloudTop = s->cloudTop;
        cloudBot = s->cloudBot;
        tzoneTop = s->tzoneTop;
        tzoneBot = s->tzoneBot;
        grndFogTop = s->grndFogTop;
        break;
    case UpdFogs:
        holdFog(grndFog, s->grndFog);
        holdFog(generalFog, s->generalFog);
        // The fog flags travel with the pointers they describe.
        flags = (flags & ~static_cast<uint32_t>(PFES_FLAG_GRND_FOG | PFES_FLAG_GENERAL_FOG)) |
                (s->flags & (PFES_FLAG_GRND_FOG | PFES_FLAG_GENERAL_FOG));
        break;
    default:
        pfUpdatable::pf_applyUpdate(src, code);
    }
}

// ---------------------------------------------------------------- settings

void pfEarthSky::nb_setMode(int mode, int value)
{
    // A bad value warns but still queues UpdMode, with the mode unchanged. Only a bad mode returns
    // without queuing.
    switch (mode) {
    case PFES_BUFFER_CLEAR:
        if (value == PFES_FAST || value == PFES_SKY_BLACK || value == PFES_SKY || value == PFES_SKY_GRND ||
            value == PFES_SKY_CLEAR)
            clearMode = value;
        else
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfESkyMode() Bad value %d for mode %d", value, mode);
        break;
    case PFES_SKY_COLORING:
        if (value == PFES_SKY_CLOUDS)
            skyColoring = value;
        else
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfESkyMode() Bad value %d for mode %d", value, mode);
        break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfESkyMode() Bad mode %d", mode);
        return;
    }
    pf_addUpdate(UpdMode);
}

int pfEarthSky::nb_getMode(int mode) const
{
    if (mode == PFES_BUFFER_CLEAR)
        return clearMode;
    if (mode == PFES_SKY_COLORING)
        return skyColoring;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfESkyMode() Bad mode %d", mode);
    return -1;
}

void pfEarthSky::nb_setAttr(int attr, float value)
{
    // Each flag is judged when its own attribute is set, against the
    // values in force then.
    auto setFlag = [&](uint32_t bit, bool on) {
        flags = on ? (flags | bit) : (flags & ~bit);
    };
    // PFES_GRND_FOG_TOP and the cloud and zone attributes share UpdAttrs.
    int code = UpdAttrs;
    switch (attr) {
    case PFES_CLOUD_TOP:
        cloudTop = value;
        // For example, with the bottom at 20000, setting the top to 30000 sets the clouds flag.
        // Later setting the bottom to 35000 clears it again.
        setFlag(PFES_FLAG_CLOUDS, value > cloudBot);
        break;
    case PFES_CLOUD_BOT:
        cloudBot = value;
        setFlag(PFES_FLAG_CLOUDS, value < cloudTop);
        break;
    case PFES_TZONE_TOP:
        tzoneTop = value;
        setFlag(PFES_FLAG_UPPER_TZONE, value > cloudTop);
        break;
    case PFES_TZONE_BOT:
        tzoneBot = value;
        setFlag(PFES_FLAG_LOWER_TZONE, value < cloudBot);
        break;
    case PFES_GRND_FOG_TOP:
        grndFogTop = value;
        break;
    case PFES_HORIZ_ANGLE:
        horizAngle = value;
        code = UpdHorizAngle;
        break;
    case PFES_GRND_HT:
        grndHt = value;
        code = UpdGrndHt;
        break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfESkyAttr() Bad attribute %d.", attr);
        return;
    }
    pf_addUpdate(code);
}

float pfEarthSky::nb_getAttr(int attr) const
{
    switch (attr) {
    case PFES_CLOUD_TOP:
        return cloudTop;
    case PFES_CLOUD_BOT:
        return cloudBot;
    case PFES_TZONE_TOP:
        return tzoneTop;
    case PFES_TZONE_BOT:
        return tzoneBot;
    case PFES_GRND_FOG_TOP:
        return grndFogTop;
    case PFES_HORIZ_ANGLE:
        return horizAngle;
    case PFES_GRND_HT:
        return grndHt;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfESkyAttr() Bad attribute %d.", attr);
        return -1.0f;
    }
}

float *pfEarthSky::colorOf(int which)
{
    // The clear colour lives in its own field. Other types map through colorSlot, and an unknown
    // type or missing array gives null.
    if (which == PFES_CLEAR)
        return clearColor.vec;
    const int slot = colorSlot(which);
    return (slot >= 0 && colors) ? colors[slot].vec : nullptr;
}

const float *pfEarthSky::colorOf(int which) const
{
    return const_cast<pfEarthSky *>(this)->colorOf(which);
}

void pfEarthSky::nb_setColor(int which, float r, float g, float b, float a)
{
    float *c = colorOf(which);
    if (!c) {
        if (colorCode(which) < 0)
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfESkyColor() Bad color type %d.", which);
        return;
    }
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
    // PFES_CLEAR writes clearColor and queues UpdClearColor.
    pf_addUpdate(colorCode(which));
}

void pfEarthSky::nb_getColor(int which, float *r, float *g, float *b, float *a) const
{
    const float *c = colorOf(which);
    if (!c) {
        if (colorCode(which) < 0)
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfESkyColor() Bad color type %d.", which);
        return;
    }
    if (r)
        *r = c[0];
    if (g)
        *g = c[1];
    if (b)
        *b = c[2];
    if (a)
        *a = c[3];
}

void pfEarthSky::nb_setFog(int which, pfFog *fog)
{
    uint32_t bit;
    if (which == PFES_GRND) {
        holdFog(grndFog, fog);
        bit = PFES_FLAG_GRND_FOG;
    } else if (which == PFES_GENERAL) {
        holdFog(generalFog, fog);
        bit = PFES_FLAG_GENERAL_FOG;
    } else {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfESkyFog() Bad fog type (%ld)\n", static_cast<long>(which));
        return;
    }
    // The flag records whether a fog is set: a null fog clears it.
    flags = fog ? (flags | bit) : (flags & ~bit);
    pf_addUpdate(UpdFogs);
}

pfFog *pfEarthSky::nb_getFog(int which) const
{
    if (which == PFES_GRND)
        return grndFog;
    if (which == PFES_GENERAL)
        return generalFog;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfESkyFog() Bad fog type (%ld)\n", static_cast<long>(which));
    return nullptr;
}

// ----------------------------------------------------------------- drawing

pfESkyVisInput pfEarthSky::pf_visInput(void) const
{
    pfESkyVisInput in;
    in.flags = flags;
    in.cloudTop = cloudTop;
    in.cloudBot = cloudBot;
    in.tzoneTop = tzoneTop;
    in.tzoneBot = tzoneBot;
    in.grndFogTop = grndFogTop;
    in.grndOpaque = opaqueOf(grndFog);
    in.generalOpaque = opaqueOf(generalFog);
    // Without a general fog, the general colour keeps its default.
    if (generalFog)
        generalFog->getColor(&in.generalColor[0], &in.generalColor[1], &in.generalColor[2]);
    // The cloud colour is taken from slot 6, the cloud bottom.
    if (colors)
        in.cloudColor.set(colors[6][0], colors[6][1], colors[6][2]);
    return in;
}

void pfEarthSky::pf_adjustVisibility(float z)
{
    const pfESkyVis v = _pfESkyVisibility(pf_visInput(), z);
    visibility = v.state;
    switch (v.fog) {
    case PFES_FOG_GROUND:
        // The working copy follows the application's fog, then takes this
        // eye's offsets.
        if (grndWork && grndFog) {
            // The working fog is copied again only when the application's fog changes or is
            // replaced. The offsets set after the copy are recomputed on every call.
            if (grndWorkSource != grndFog || grndWorkChange != grndFog->changeCount) {
                grndWork->copy(grndFog);
                grndWorkSource = grndFog;
                grndWorkChange = grndFog->changeCount;
            }
            grndWork->setOffsets(0.0f, v.grndOffset);
        }
        activeFog = grndWork;
        break;
    case PFES_FOG_TRANSITION:
        if (transFog) {
            transFog->setRange(0.0f, v.opaque);
            transFog->setColor(v.color[0], v.color[1], v.color[2]);
        }
        activeFog = transFog;
        break;
    case PFES_FOG_GENERAL:
        activeFog = generalFog;
        break;
    case PFES_FOG_NONE:
        activeFog = nullptr;
        break;
    default:
        break;
    }
}

void pfEarthSky::pf_setColors(int parts)
{
    // Puts back the default colour indices for each part whose bit is set in parts.
    for (int p = 0; p < 3; p++)
        if ((parts & (1 << p)) && cindex[p])
            memcpy(cindex[p], kColorIndex[p], sizeof(unsigned short) * PartVerts);
}

void pfEarthSky::pf_adjustGeometry(pfChannel *chan, float z)
{
    float f = 1000.0f, h = 45.0f, vf = 45.0f;
    chan->getNearFar(nullptr, &f);
    chan->getFOV(&h, &vf);
    // hx and hz are the half-width and half-height at the far plane, with hz capped at f. R is the
    // tent's radius and t the horizon band's rise at the far distance.
    const float hx = f * pfTan(h * 0.5f);
    float hz = f * pfTan(vf * 0.5f);
    if (hz > f)
        hz = f;
    const float R = pfSqrt(hx * hx + hz * hz);
    const float t = f * pfTan(horizAngle);
    // For example, with far 1000 and z 0, D is 950 and D2 is 950 − t.
    const float D = 0.95f * f - z;
    const float D2 = 0.95f * f - t - z;

    float H = z + hz;
    float E = t;
    float G = grndHt;
    // The bottom edge sits at the ground height in SKY_GRND. In other modes it sits hz below the
    // eye.
    float A = clearMode == PFES_SKY_GRND ? grndHt : -(z + hz);
    visibility = PFES_VIS_CLEAR;
    // Parts left in this mask get their default colours back. The cloud cases remove the parts
    // they recolour.
    int reset = PartSky | PartHoriz | PartGrnd;
    if (flags & PFES_FLAG_CLOUDS) {
        if (z <= cloudBot) {
            // Under the clouds: the sky is the cloud bottom.
            H = cloudBot;
            // Under the clouds, the sky takes slot 6 (cloud bottom) and the horizon band runs from
            // slot 6 to slot 2.
            if (skyColoring == PFES_SKY_CLOUDS && cindex[Sky] && cindex[Horiz]) {
                static const unsigned short band[PartVerts] = {6, 6, 2, 2, 6, 6, 2, 2};
                for (int i = 0; i < PartVerts; i++)
                    cindex[Sky][i] = 6;
                memcpy(cindex[Horiz], band, sizeof band);
                reset &= ~(PartSky | PartHoriz);
            }
        } else if (z >= cloudTop) {
            // Above them: the ground is the cloud top.
            E = t + cloudTop;
            G = A = cloudTop;
            // Above the clouds, the ground takes slot 5 (cloud top) and the band's lower vertices
            // 4–7 take slot 1 (sky bottom).
            if (cindex[Grnd] && cindex[Horiz]) {
                for (int i = 0; i < PartVerts; i++)
                    cindex[Grnd][i] = 5;
                for (int i = 4; i < PartVerts; i++)
                    cindex[Horiz][i] = 1;
            }
            reset &= ~(PartHoriz | PartGrnd);
            // pf_draw has already chosen its fog from pf_adjustVisibility's state before this
            // runs.
            visibility = PFES_VIS_IN_CLOUDS;
        }
    }
    if (verts) {
        // Vertices 0–1 form the top edge, 2–3 the band at y=D, 4–5 the ground edge at D2 and 6–7
        // the bottom. Vertices 8–11 mirror 2–5 to negative y.
        const float table[NumVerts][3] = {
            {R, 0, H},    {-R, 0, H},    {-R, D, E},    {R, D, E},    {-R, D2, G},    {R, D2, G},
            {-R, 0, A},   {R, 0, A},     {R, -D, E},    {-R, -D, E},  {R, -D2, G},    {-R, -D2, G},
        };
        for (int i = 0; i < NumVerts; i++)
            verts[i].set(table[i][0], table[i][1], table[i][2]);
    }
    pf_setColors(reset);
}

void pfEarthSky::pf_beginDraw(pfChannel *chan, const pfVec3 &pos, const pfVec3 &hpr)
{
    pf_adjustGeometry(chan, pos[2]);
    pfPushIdentMatrix();
    pfRotate(0, -90.0f);
    // The tent turns with pitch and roll, never with the heading, so it
    // always faces the view direction.
    float offZ = 0.0f;
    if (chan->getFlags() & pfChannel::FlagOffsets) {
        pfVec3 oxyz, ohpr;
        chan->nb_getViewOffsets(oxyz, ohpr);
        offZ = oxyz[2];
        pfRotate(2, -ohpr[0]);
        pfRotate(1, -(hpr[2] + ohpr[2]));
        pfRotate(0, -(hpr[1] + ohpr[1]));
        pfRotate(2, ohpr[0]);
    } else {
        pfRotate(1, -hpr[2]);
        pfRotate(0, -hpr[1]);
    }
    // Moves the tent down by the eye height, plus any offset height, so its heights stay in world
    // units.
    pfTranslate(0.0f, 0.0f, -(pos[2] + offZ));
}

void pfEarthSky::pf_endDraw(void)
{
    pfPopMatrix();
}

void pfEarthSky::pf_draw(pfChannel *chan)
{
    // With no channel, only a black clear is done.
    if (!chan) {
        clearBlack();
        return;
    }
    const int ms = _pfGetMultisample();
    pfVec3 pos, hpr;
    chan->nb_getView(pos, hpr);
    pf_adjustVisibility(pos[2]);
    // The fog is chosen from the eye height before the clear mode decides what is drawn.
    if (visibility != PFES_VIS_CLEAR && activeFog) {
        pfEnable(PFENABLE_FOG);
        activeFog->apply();
    } else {
        pfDisable(PFENABLE_FOG);
    }
    auto drawParts = [&](int n) {
        for (int p = 0; p < n; p++)
            if (gsets[p])
                gsets[p]->draw();
    };
    switch (clearMode) {
    case PFES_FAST:
        pfClear(4, nullptr);
        break;
    case PFES_SKY:
        pf_beginDraw(chan, pos, hpr);
        pfClear(ms ? 4 : 2, nullptr);
        drawParts(2);
        pf_endDraw();
        break;
    case PFES_SKY_GRND:
        pf_beginDraw(chan, pos, hpr);
        // Without multisampling, the depth test is made to always pass while the tent is drawn,
        // then set back to LEQUAL.
        if (ms)
            pfClear(4, nullptr);
        else
            glDepthFunc(GL_ALWAYS);
        drawParts(3);
        if (!ms)
            glDepthFunc(GL_LEQUAL);
        pf_endDraw();
        break;
    case PFES_SKY_CLEAR:
        // Colour too, whatever the window: no ground is drawn in this mode,
        // so below the band the last frame would stay on the screen.
        pf_beginDraw(chan, pos, hpr);
        pfClear(3, &clearColor);
        drawParts(2);
        pf_endDraw();
        break;
    default:
        // SKY_BLACK and any other mode clear with the clear colour.
        pfClear(3, &clearColor);
        break;
    }
}

int pfEarthSky::pf_write(FILE *file, int indent, unsigned, unsigned)
{
    if (!file)
        return -1;
    // The tabs go straight to the file: any indent is written whole.
    const int tabs = indent / 2 + 1;
    for (int i = 0; i < tabs; i++)
        fputc('\t', file);
    fprintf(file, "%d:EarthSky\n", indent);
    return 0;
}

void _pfEarthSkyClear(void *esky, pfChannel *chan)
{
    pfEarthSky *es = static_cast<pfEarthSky *>(esky);
    // Anything that is not an earth sky, or a call made before init, gives a black clear.
    if (es && pfEarthSky::classType && es->isOfType(pfEarthSky::classType))
        es->pf_draw(chan);
    else
        clearBlack();
}
