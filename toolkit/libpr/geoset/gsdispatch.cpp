// Drawing a geometry set: its slot, the dispatch tables and the special
// paths. Everything a draw needs is decided when the set is set up, so a
// draw is one lookup and one indirect call.
#include "drawgen.h"
#include "geoset.h"

#include "ctab.h"
#include "cyclebuf.h"
#include "dlist.h"
#include "geostate.h"
#include "hlight.h"
#include "list.h"
#include "material.h"
#include "notify.h"
#include "state.h"
#include "statcount.h"
#include "stateglob.h"
#include "statetok.h"

#include <GL/gl.h>
#include <cstdint>

pfGSetDrawFuncType _pfGSetStdDrawFuncs[PFGS_TABLE_SIZE];
pfGSetDrawFuncType _pfGSetWFDrawFuncs[PFGS_TABLE_SIZE];
pfGSetDrawFuncType _pfGSetGenericDrawFuncs[PFGS_TABLE_SIZE];
pfGSetDrawFuncType _pfGSetLPointDrawFuncs[PFGS_ROW_SLOTS];
pfGSetDrawFuncType *_pfGSetDrawFuncs = _pfGSetStdDrawFuncs;
pfGSetDrawFuncType *_pfGSetDirectDrawFuncs = _pfGSetStdDrawFuncs;
pfGSetDrawFuncType *_pfGSetGenDrawFuncs = _pfGSetGenericDrawFuncs;
int _pfBuildingGSetObject;
_pfGSetHooks _pfGSetHook;

unsigned pfGeoSet::activeModeMask;
unsigned pfGeoSet::filterMask;

namespace {

enum { kModeSprite = 0x1, kModeCtab = 0x2, kModeHlight = 0x4, kModeFilter = 0x8 };

constexpr uint16_t kColorBits = 3 << PFGS_BIND_COLOR_SHIFT;
constexpr uint16_t kNormalBits = 3 << PFGS_BIND_NORMAL_SHIFT;

const char *bytes(const void *p)
{
    return static_cast<const char *>(p);
}

unsigned long addr(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// The set's own arrays through the current table.
void drawNow(pfGeoSet *g)
{
    _pfGSetDrawFuncs[g->drawIndex](g, bytes(g->coordList), bytes(g->normalList), bytes(g->colorList),
                                   bytes(g->texCoordList));
}

} // namespace

// The direct table's routine for the set, with the arrays the generic path
// settled on. An attribute left without an array (a colour binding with no
// colours and no usable colour table, a cycle buffer without a copy for
// this process) is drawn as unbound rather than read through null.
void pfGeoSet::pr_drawDirect(const char *coords, const char *normals, const char *colors, const char *texCoords)
{
    if (!coords)
        return;
    unsigned slot = hlIndex;
    if (!colors)
        slot &= ~unsigned{kColorBits};
    if (!normals)
        slot &= ~unsigned{kNormalBits};
    if (!texCoords)
        slot &= ~unsigned{PFGS_BIND_TEXCOORD};
    _pfGSetDirectDrawFuncs[slot](this, coords, normals, colors, texCoords);
}

namespace {

void drawDirect(pfGeoSet *g, const char *coords, const char *normals, const char *colors, const char *texCoords)
{
    g->pr_drawDirect(coords, normals, colors, texCoords);
}

// The colours of a set under a colour table: the table's, when every
// colour the set addresses lies inside it; else the set's own.
const char *ctabColors(const pfGeoSet *g, const char *own)
{
    if (!pfCurCtab)
        return own;
    int lo = 0, hi = -1;
    const int n = g->getAttrRange(PFGS_COLOR4, &lo, &hi);
    const int need = (g->bindBits & PFGS_BIND_NONINDEXED) ? n : hi + 1;
    return need <= _pfCurCtabSize ? bytes(pfCurCtab) : own;
}

void drawHighlighted(pfGeoSet *g, const char *coords, const char *normals, const char *colors, const char *texCoords)
{
    g->pr_drawHlighted(coords, normals, colors, texCoords);
}

const char *current(const void *list, bool cycled)
{
    return cycled ? bytes(static_cast<const pfCycleBuffer *>(list)->getCurData()) : bytes(list);
}

// ------------------------------------------------------ the table routines

// Sprites, colour tables, highlighting, the pass filter, and sets with a
// highlight or cycle-buffered lists.
void drawGSetGeneric(pfGeoSet *g, const char *coords, const char *normals, const char *colors, const char *texCoords)
{
    const unsigned modes = pfGeoSet::activeModeMask;
    const bool oneMode = modes && !(modes & (modes - 1));
    if (!(g->gsetFlags & PFGS_FLAG_GENERIC) && oneMode) {
        switch (modes) {
        case kModeSprite:
            if (_pfGSetHook.spriteTransform)
                _pfGSetHook.spriteTransform(g, &coords, &normals);
            drawDirect(g, coords, normals, colors, texCoords);
            return;
        case kModeCtab:
            drawDirect(g, coords, normals, ctabColors(g, colors), texCoords);
            return;
        case kModeFilter:
            if (!pfGeoSet::pr_filter())
                drawDirect(g, coords, normals, colors, texCoords);
            return;
        default:
            drawHighlighted(g, coords, normals, colors, texCoords);
            return;
        }
    }
    if (pfGeoSet::filterMask && pfGeoSet::pr_filter())
        return;
    const pfGeoState *gs = pfCurGState;
    const uint16_t f = g->gsetFlags;
    if (gs && gs->enColortable)
        colors = ctabColors(g, current(g->colorList, f & PFGS_FLAG_CBUF_COLOR));
    else if (f & PFGS_FLAG_CBUF_COLOR)
        colors = current(g->colorList, true);
    if (modes & kModeSprite) {
        if (_pfGSetHook.spriteTransform)
            _pfGSetHook.spriteTransform(g, &coords, &normals);
    } else {
        if (f & PFGS_FLAG_CBUF_COORD)
            coords = current(g->coordList, true);
        if (f & PFGS_FLAG_CBUF_NORMAL)
            normals = current(g->normalList, true);
    }
    if (f & PFGS_FLAG_CBUF_TEXCOORD)
        texCoords = current(g->texCoordList, true);
    if ((gs && gs->enHighlighting) || g->hlight)
        drawHighlighted(g, coords, normals, colors, texCoords);
    else
        drawDirect(g, coords, normals, colors, texCoords);
}

// A compiled set while wireframe is enabled: its wireframe routine at once.
void drawGSetDirect(pfGeoSet *g, const char *coords, const char *normals, const char *colors, const char *texCoords)
{
    _pfGSetDirectDrawFuncs[g->funcIndex](g, coords, normals, colors, texCoords);
}

// The GL list name of a set's id in the current pfState, made when asked
// and none is there yet; 0 when there is none.
uint32_t listName(int32_t id, bool make)
{
    _pfGLNameSpace *ns = pfCurGLNames;
    pfList *names = ns ? ns->dlNames : nullptr;
    if (!names || id < PF_FIRST_ID)
        return 0;
    auto name = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(names->get(id - PF_FIRST_ID)));
    if (!name && make) {
        name = _pfNewDLName(ns);
        if (name)
            names->set(id - PF_FIRST_ID, reinterpret_cast<void *>(static_cast<uintptr_t>(name)));
    }
    return name;
}

// Compiles the set's routine into its GL list and draws it. The list name
// comes from the pfState's name space, like every other list of the state
// objects, so it never collides with theirs; glNewList replaces an older
// compilation under the same name.
void drawGSetCompiled(pfGeoSet *g, const char *coords, const char *normals, const char *colors, const char *texCoords)
{
    const uint32_t name = listName(g->glListId, true);
    if (name)
        glNewList(name, GL_COMPILE_AND_EXECUTE);
    _pfBuildingGSetObject = 1;
    _pfGSetDirectDrawFuncs[g->funcIndex](g, coords, normals, colors, texCoords);
    _pfBuildingGSetObject = 0;
    if (name)
        glEndList();
    // The set's slots are left as they are. They belong to the application
    // process: a draw process storing 897 here could undo a setDrawMode made
    // meanwhile, and the set only reaches this path through slot 897 anyway.
    // hlIndex keeps the routine slot because the generic path must draw the
    // arrays it substitutes, which the list does not hold.
}

void drawGSetShaded(pfGeoSet *g, const char *coords, const char *normals, const char *colors, const char *texCoords)
{
    // The list holds no shade switch, so the routine's own prologue is made
    // here, by the set's flags.
    const pfGeoState *gs = pfCurGState;
    const bool smooth = gs->shadeModel == GL_SMOOTH;
    switch (g->gsetFlags & (PFGS_FLAG_FLATSHADE | PFGS_FLAG_NOVARYING)) {
    case 0:
        if (gs->shadeModel == GL_FLAT && (gs->flags & PFSTATE_FLAG_DRAWFLAT))
            pfGeoSet::pr_gourShade();
        break;
    case PFGS_FLAG_NOVARYING:
        if (smooth && !(gs->flags & PFSTATE_FLAG_LOCALLIGHT))
            pfGeoSet::pr_flatShade();
        break;
    default:
        if (smooth)
            pfGeoSet::pr_flatShade();
        break;
    }
    if (_pfDirtCheck(g->glListId, g->glListVersion)) {
        drawGSetCompiled(g, coords, normals, colors, texCoords);
        return;
    }
    // Without a list (none could be had when it was compiled) the set is
    // compiled again, which asks for one once more.
    if (const uint32_t name = listName(g->glListId, false))
        glCallList(name);
    else
        drawGSetCompiled(g, coords, normals, colors, texCoords);
}

void drawBadGSet(pfGeoSet *g, const char *, const char *, const char *, const char *)
{
    if (g->numPrims <= 0)
        pfNotify(PFNFY_DEBUG, PFNFY_USAGE, "pfDrawGSet(0x%lx) pfGeoSet has no primitives.", addr(g));
    else if (!g->coordList)
        pfNotify(PFNFY_DEBUG, PFNFY_USAGE, "pfDrawGSet(0x%lx) pfGeoSet has no coordinates.", addr(g));
    else
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfDrawGSet(0x%lx) Cannot mixindexed and non-indexed attributes. Expect garbage or core dump.",
                 addr(g));
}

// ------------------------------------------------------ table assembly

using pfdraw::RowFuncs;

// By primitive type, each row of the family from its instantiation file (a
// FLAT_ row's own file fills its constant slots with its plain row's
// routines). The wireframe table draws the filled types 3, 4, 5, 7 and 8
// as their wireframe forms.
constexpr const RowFuncs *kStdRows[PFGS_NUM_ROWS] = {
    &_pfGSetRowPoints,           // PFGS_POINTS
    &_pfGSetRowLines,            // PFGS_LINES
    &_pfGSetRowLineStrips,       // PFGS_LINESTRIPS
    &_pfGSetRowTris,             // PFGS_TRIS
    &_pfGSetRowQuads,            // PFGS_QUADS
    &_pfGSetRowTriStrips,        // PFGS_TRISTRIPS
    &_pfGSetRowFlatLineStrips,   // PFGS_FLAT_LINESTRIPS
    &_pfGSetRowFlatTriStrips,    // PFGS_FLAT_TRISTRIPS
    &_pfGSetRowPolys,            // PFGS_POLYS
    &_pfGSetRowWFTris,           // PFGS_WF_TRIS
    &_pfGSetRowWFQuads,          // PFGS_WF_QUADS
    &_pfGSetRowWFTriStrips,      // PFGS_WF_TRISTRIPS
    &_pfGSetRowFlatWFTriStrips,  // PFGS_FLAT_WF_TRISTRIPS
    &_pfGSetRowWFPolys,          // PFGS_WF_POLYS
};
constexpr const RowFuncs *kWFRows[PFGS_NUM_ROWS] = {
    &_pfGSetRowPoints,           // PFGS_POINTS
    &_pfGSetRowLines,            // PFGS_LINES
    &_pfGSetRowLineStrips,       // PFGS_LINESTRIPS
    &_pfGSetRowWFTris,           // PFGS_TRIS
    &_pfGSetRowWFQuads,          // PFGS_QUADS
    &_pfGSetRowWFTriStrips,      // PFGS_TRISTRIPS
    &_pfGSetRowFlatLineStrips,   // PFGS_FLAT_LINESTRIPS
    &_pfGSetRowFlatWFTriStrips,  // PFGS_FLAT_TRISTRIPS
    &_pfGSetRowWFPolys,          // PFGS_POLYS
    &_pfGSetRowWFTris,           // PFGS_WF_TRIS
    &_pfGSetRowWFQuads,          // PFGS_WF_QUADS
    &_pfGSetRowWFTriStrips,      // PFGS_WF_TRISTRIPS
    &_pfGSetRowFlatWFTriStrips,  // PFGS_FLAT_WF_TRISTRIPS
    &_pfGSetRowWFPolys,          // PFGS_WF_POLYS
};

void fillRow(pfGSetDrawFuncType *dst, const RowFuncs &row)
{
    for (int s = 0; s < PFGS_ROW_SLOTS; s++)
        dst[s] = row[static_cast<size_t>(s)];
}

void fillRoutineTable(pfGSetDrawFuncType *table, const RowFuncs *const rows[], pfGSetDrawFuncType compiled)
{
    for (int r = 0; r < PFGS_NUM_ROWS; r++)
        fillRow(table + r * PFGS_ROW_SLOTS, *rows[r]);
    table[PFGS_SLOT_GENERIC] = drawGSetGeneric;
    table[PFGS_SLOT_COMPILED] = compiled;
    table[PFGS_SLOT_UNUSED] = drawBadGSet;
    table[PFGS_SLOT_BAD] = drawBadGSet;
}

// ------------------------------------------------------ recording

// A set with a geostate is recorded as the geostate's bracket, which ends
// with the draw itself (or only a draw when the list already holds it).
void record(pfGeoSet *g, pfGeoState *gs, pfDispList *dl)
{
    if (!gs) {
        dl->pr_recordPtr(DL_DRAW_GSET, g);
        return;
    }
    gs->pr_dlApply(g, dl);
}

void applyNow(pfGeoState *gs)
{
    gs->pr_imApply();
}

} // namespace

void _pfInitGSetDrawFuncs(void)
{
    fillRoutineTable(_pfGSetStdDrawFuncs, kStdRows, drawGSetShaded);
    fillRoutineTable(_pfGSetWFDrawFuncs, kWFRows, drawGSetDirect);
    for (int s = 0; s < PFGS_SLOT_BAD; s++)
        _pfGSetGenericDrawFuncs[s] = drawGSetGeneric;
    _pfGSetGenericDrawFuncs[PFGS_SLOT_BAD] = drawBadGSet;
    fillRow(_pfGSetLPointDrawFuncs, _pfGSetRowLightPoints);

    _pfStateHook.setWFDrawMode = pfGeoSet::pr_setWFDrawMode;
    _pfStateHook.selectDrawFuncs = pfGeoSet::pr_selectDrawFuncs;
    pfDispList::pr_setPlayer(DL_DRAW_GSET, pfDispList::pr_caseDL_DRAW_GSET);
    pfDispList::pr_setPlayer(DL_DRAW_HL_GSET, pfDispList::pr_caseDL_DRAW_HL_GSET);
    pfDispList::pr_setPlayer(DL_GSETFILTER, pfDispList::pr_caseDL_GSETFILTER);
}

// ------------------------------------------------------ the slot

void pfGeoSet::pr_computeIndex(void)
{
    // The wireframe draw mode draws the filled types as their wireframe
    // forms; turning it off again brings back the type that was set.
    if (gsetFlags & PFGS_FLAG_WIREFRAME) {
        uint16_t wf = primType;
        switch (primType) {
        case PFGS_TRIS: wf = PFGS_WF_TRIS; break;
        case PFGS_QUADS: wf = PFGS_WF_QUADS; break;
        case PFGS_TRISTRIPS: wf = PFGS_WF_TRISTRIPS; break;
        case PFGS_FLAT_TRISTRIPS: wf = PFGS_FLAT_WF_TRISTRIPS; break;
        case PFGS_POLYS: wf = PFGS_WF_POLYS; break;
        default: break;
        }
        if (wf != primType) {
            primType = wf;
            gsetFlags |= PFGS_FLAG_WFMAPPED;
        }
    } else if (gsetFlags & PFGS_FLAG_WFMAPPED) {
        primType = static_cast<uint16_t>(getPrimType());
        gsetFlags &= static_cast<uint16_t>(~PFGS_FLAG_WFMAPPED);
    }

    if (!coordList || primType >= PFGS_NUM_ROWS) {
        funcIndex = hlIndex = drawIndex = PFGS_SLOT_BAD;
        return;
    }
    const bool nonIndexed = !coordIndex;
    if (nonIndexed)
        bindBits |= PFGS_BIND_NONINDEXED;
    else
        bindBits &= static_cast<uint16_t>(~PFGS_BIND_NONINDEXED);
    const auto slot = static_cast<uint16_t>(primType * PFGS_ROW_SLOTS + (bindBits & (PFGS_ROW_SLOTS - 1)));
    funcIndex = hlIndex = slot;
    gsetFlags &= static_cast<uint16_t>(~PFGS_FLAG_GENERIC);

    // Every attribute that is on is addressed the way the coordinates are.
    const bool colorOn = bindBits & kColorBits;
    if (((bindBits & PFGS_BIND_TEXCOORD) && !texCoordIndex != nonIndexed) ||
        (colorOn && !colorIndex != nonIndexed) || ((bindBits & kNormalBits) && !normalIndex != nonIndexed)) {
        drawIndex = PFGS_SLOT_BAD;
        return;
    }
    // A colour binding without colours waits for a colour table: the
    // generic path supplies the table's, or draws the set uncoloured.
    if (hlight || (gsetFlags & PFGS_FLAG_CBUF_ANY) || (colorOn && !colorList)) {
        drawIndex = PFGS_SLOT_GENERIC;
        gsetFlags |= PFGS_FLAG_GENERIC;
    } else if (gsetFlags & PFGS_FLAG_COMPILED) {
        drawIndex = PFGS_SLOT_COMPILED;
    } else {
        drawIndex = slot;
    }
}

// ------------------------------------------------------ drawing

void pfGeoSet::draw(void)
{
    if (pfCurGeomStats && _pfGSetHook.count)
        _pfGSetHook.count(this);
    if (pfDispList *dl = pfGetCurDList()) {
        record(this, pr_resolveGState(dl->gstateTable), dl);
        return;
    }
    pfGeoState *gs = pr_resolveGState(pfCurGStateTable);
    if (gs && gstateIsIndex && (pfCurStateStats || pfCurGeomStats) && _pfGSetHook.countGStateIndex)
        _pfGSetHook.countGStateIndex();
    if (gs)
        applyNow(gs);
    drawNow(this);
}

void pfGeoSet::pr_draw(pfGeoState *gs, pfDispList *dl, pfStatsValGeom *count)
{
    if (count && _pfGSetHook.count)
        _pfGSetHook.count(this);
    if (dl) {
        record(this, gs, dl);
        return;
    }
    if (gs)
        applyNow(gs);
    drawNow(this);
}

// ------------------------------------------------------ table selection

void pfGeoSet::pr_selectDrawFuncs(void)
{
    const pfGeoState *gs = pfCurGState;
    _pfGSetDirectDrawFuncs = (gs && gs->enWireframe) ? _pfGSetWFDrawFuncs : _pfGSetStdDrawFuncs;
    _pfGSetDrawFuncs = _pfGSetDirectDrawFuncs;
    // The sprite bit is the sprite's own: set at its begin, cleared at its end.
    unsigned modes = activeModeMask & kModeSprite;
    if (gs && gs->enColortable)
        modes |= kModeCtab;
    if (gs && gs->enHighlighting)
        modes |= kModeHlight;
    if (filterMask)
        modes |= kModeFilter;
    activeModeMask = modes;
    if (modes)
        _pfGSetDrawFuncs = _pfGSetGenDrawFuncs;
}

void pfGeoSet::pr_setWFDrawMode(int on)
{
    _pfGSetDirectDrawFuncs = on ? _pfGSetWFDrawFuncs : _pfGSetStdDrawFuncs;
    _pfGSetDrawFuncs = activeModeMask ? _pfGSetGenDrawFuncs : _pfGSetDirectDrawFuncs;
}

// ------------------------------------------------------ pass filter

void pfGeoSet::setPassFilter(unsigned mask)
{
    if (pfDispList *dl = pfGetCurDList()) {
        DLElt w;
        w.raw = 0;
        w.u = mask;
        dl->pr_record1(DL_GSETFILTER, w);
        return;
    }
    pr_setPassFilter(mask);
}

void pfGeoSet::pr_setPassFilter(unsigned mask)
{
    if (mask == filterMask)
        return;
    filterMask = mask;
    pr_selectDrawFuncs();
}

namespace {
bool emissive(const pfMaterial *m)
{
    if (!m)
        return false;
    if (m->frontColorMode == GL_EMISSION || m->backColorMode == GL_EMISSION)
        return true;
    // Alpha rides along with every colour and says nothing of emission.
    return m->emission[0] > 0.0f || m->emission[1] > 0.0f || m->emission[2] > 0.0f;
}
} // namespace

int pfGeoSet::pr_filter(void)
{
    const pfGeoState *gs = pfCurGState;
    if (!gs)
        return 0;
    const unsigned mask = filterMask;
    const bool textured = gs->enTexture && gs->texture && gs->texEnv;
    const bool glowing =
        gs->enLPointState || (gs->enLighting && gs->lightModel && (emissive(gs->frontMtl) || emissive(gs->backMtl)));
    const bool decal2 = gs->decal == 2;
    if ((mask & PFGS_PASS_TEXTURED) && !textured)
        return 1;
    if ((mask & PFGS_PASS_UNTEXTURED) && textured)
        return 1;
    if ((mask & PFGS_PASS_EMISSIVE) && !glowing)
        return 1;
    if ((mask & PFGS_PASS_NONEMISSIVE) && glowing)
        return 1;
    if ((mask & PFGS_PASS_DECAL2) && !decal2)
        return 1;
    if ((mask & PFGS_PASS_NOT_DECAL2) && decal2)
        return 1;
    return 0;
}

// ------------------------------------------------------ shading switches

void pfGeoSet::pr_flatShade(void)
{
    if (_pfBuildingGSetObject)
        return;
    glShadeModel(GL_FLAT);
    pfGeoState *gs = pfCurGState;
    gs->shadeModel = GL_FLAT;
    gs->flags |= PFSTATE_FLAG_DRAWFLAT;
    if (pfCurStateStats) {
        _pfStatsModeCall(PFSTATS_M_SHADEMODEL);
        _pfStatsModeChange(PFSTATS_M_SHADEMODEL);
    }
}

void pfGeoSet::pr_gourShade(void)
{
    if (_pfBuildingGSetObject)
        return;
    glShadeModel(GL_SMOOTH);
    pfCurGState->shadeModel = GL_SMOOTH;
    if (pfCurStateStats) {
        _pfStatsModeCall(PFSTATS_M_SHADEMODEL);
        _pfStatsModeChange(PFSTATS_M_SHADEMODEL);
    }
}

// ------------------------------------------------------ players

int pfDispList::pr_caseDL_DRAW_GSET(DLElt *args)
{
    drawNow(static_cast<pfGeoSet *>(args[0].p));
    return 1;
}

int pfDispList::pr_caseDL_DRAW_HL_GSET(DLElt *args)
{
    auto *g = static_cast<pfGeoSet *>(args[0].p);
    g->pr_drawHlightOnly(pfHighlight::pr_resolveHlight(g));
    return 1;
}

int pfDispList::pr_caseDL_GSETFILTER(DLElt *args)
{
    pfGeoSet::pr_setPassFilter(args[0].u);
    return 1;
}
