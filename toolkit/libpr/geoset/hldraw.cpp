// Highlighted geoset drawing and the highlight passes. Each pass draws the
// calling thread's scratch set, loaded with the highlighted set's data,
// never a set of the highlight's: two processes drawing one highlight
// would rewrite it under each other.
#include "geoset.h"

#include "dlist.h"
#include "endian.h"
#include "geostate.h"
#include "hlight.h"
#include "material.h"
#include "notify.h"
#include "prlight.h"
#include "prtexenv.h"
#include "statcount.h"
#include "state.h"
#include "statcount.h"
#include "stateglob.h"
#include "statetok.h"
#include "texenv.h"
#include "texture.h"
#include "transp.h"
#include "type.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdint>

namespace {

// The texture fill's alpha test keeps the texels whose alpha is above this:
// the opaque half of the pattern. (The reference is on the 0-255 scale of
// old alpha references; as a GL reference 150 would clamp to 1 and
// nothing would pass "greater".)
constexpr float kTexAlphaRef = 150.0f / 255.0f;

// The default highlight texture: 4 by 4 luminance-alpha texels, one opaque
// white texel per row on a diagonal, the rest transparent.
const uint8_t kTexels[32] = {
    0xff, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00, //
    0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0xff, //
    0xff, 0xff, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0xff, 0xff, 0x00, 0x00, 0xff, 0x00, //
};

// Object-linear planes of the default texture coordinates.
const float kPlaneS[4] = {10.0f, 0.0f, 0.0f, 0.5f};
const float kPlaneT[4] = {0.0f, 0.0f, 10.0f, 0.5f};

constexpr uint16_t kNormalBits = 3 << PFGS_BIND_NORMAL_SHIFT;

const char *bytes(const void *p)
{
    return static_cast<const char *>(p);
}

// The calling thread's scratch set, made on first use in the heap. It is
// drawn through the current table like any set, so it has no GL list and
// its lists are only ever borrowed.
class ScratchSet {
public:
    ~ScratchSet()
    {
        if (set_) {
            empty(set_);
            pfMemory::unrefDelete(set_);
        }
    }
    pfGeoSet *get(void)
    {
        if (!set_) {
            set_ = pfNewGSet(nullptr);
            if (set_) {
                pfMemory::ref(set_);
                set_->setLineWidth(2.0f);
            }
        }
        return set_;
    }
    // Lets go of the borrowed lists, so that nothing of another set is
    // reachable (or released) through the scratch set.
    static void empty(pfGeoSet *s)
    {
        s->colorList = s->normalList = s->texCoordList = s->coordList = nullptr;
        s->colorIndex = s->normalIndex = s->texCoordIndex = s->coordIndex = nullptr;
        s->primLengths = nullptr;
        s->numPrims = 0;
    }

private:
    pfGeoSet *set_ = nullptr;
};

thread_local ScratchSet tScratch;

// The scratch set through the current table, so that the enables the
// highlighted draw sets up (wireframe, highlighting) choose its routine.
void drawScratch(pfGeoSet *s)
{
    _pfGSetDrawFuncs[s->drawIndex](s, bytes(s->coordList), bytes(s->normalList), bytes(s->colorList),
                                   bytes(s->texCoordList));
}

// GL reads a stipple as bytes, the leftmost pixel in the top bit of the
// first byte; a pattern row is a word with its leftmost pixel on top.
void polygonStipple(const uint32_t *rows)
{
    uint8_t mask[128];
    for (int i = 0; i < 32; i++)
        plPutBE32(mask + 4 * i, rows[i]);
    glPolygonStipple(mask);
}

// The box of the coordinates the scratch set draws. Its counts and bound
// flags came over with the highlighted set's flag word and say nothing
// about what it holds now.
bool scratchBox(pfGeoSet *s, _pfBox *box)
{
    s->pr_computeCounts();
    s->pr_computeBound();
    *box = s->bbox;
    return (s->gsetFlags & PFGS_FLAG_BBOXVALID) && box->min[0] <= box->max[0];
}

int vertsPerPrim(int type, const int32_t *lengths, int prim)
{
    switch (type) {
    case PFGS_POINTS: return 1;
    case PFGS_LINES: return 2;
    case PFGS_TRIS: case PFGS_WF_TRIS: return 3;
    case PFGS_QUADS: case PFGS_WF_QUADS: return 4;
    default: return lengths ? lengths[prim] : 0;
    }
}

// Vertices at the start of each strip that have no normal of their own in
// the flat-shaded strip types: per-vertex normals there belong to the
// vertex that completes each segment or triangle.
int flatLead(int type)
{
    switch (type) {
    case PFGS_FLAT_LINESTRIPS: return 1;
    case PFGS_FLAT_TRISTRIPS: case PFGS_FLAT_WF_TRISTRIPS: return 2;
    default: return 0;
    }
}

void normalLine(const pfVec3 &p, const pfVec3 &n, float len)
{
    glVertex3fv(p.vec);
    const pfVec3 q(p[0] + len * n[0], p[1] + len * n[1], p[2] + len * n[2]);
    glVertex3fv(q.vec);
}

} // namespace

void pfHighlight::init(void)
{
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfHighlight", 1);
    pr_initState();
}

pfHighlight *pfHighlight::pr_resolveHlight(const pfGeoSet *gset)
{
    pfHighlight *hl = pr_resolveOwn(gset ? gset->hlight : nullptr);
    if (pfCurGState && hl != pfCurGState->highlight)
        _pfStatsModeChange(PFSTATS_M_HLIGHT);
    return hl;
}

// ------------------------------------------------------ highlighted sets

pfGeoSet *_pfHlightScratch(void)
{
    return tScratch.get();
}

pfGeoSet *pfGeoSet::pr_loadHlightScratch(bool normals, bool texCoords) const
{
    pfGeoSet *s = tScratch.get();
    if (!s)
        return nullptr;
    ScratchSet::empty(s);
    s->primType = primType;
    s->numPrims = numPrims;
    s->primLengths = primLengths;
    s->coordList = coordList;
    s->coordIndex = coordIndex;
    s->lineWidth = lineWidth;
    s->pntSize = pntSize;
    s->bindBits = bindBits & PFGS_BIND_NONINDEXED;
    // The set's flags, but never compiled mode (the scratch set has no GL
    // list to draw from) nor a cycle-buffer mark for a list it does not
    // borrow; it keeps its own note that it has no list id.
    uint16_t flags = gsetFlags & ~(PFGS_FLAG_COMPILED | PFGS_FLAG_CBUF_COLOR | PFGS_FLAG_CBUF_NORMAL |
                                   PFGS_FLAG_CBUF_TEXCOORD | PFGS_FLAG_NOLISTID);
    flags |= PFGS_FLAG_NOLISTID | PFGS_FLAG_COUNTSSTALE;
    // Normals and texture coordinates come with the set's own binding: a
    // set whose normals are bound overall or per primitive has no normal
    // per vertex to read, and a set without them has none at all.
    if (normals && (bindBits & kNormalBits) && normalList) {
        s->bindBits |= bindBits & kNormalBits;
        s->normalList = normalList;
        s->normalIndex = normalIndex;
        flags |= gsetFlags & PFGS_FLAG_CBUF_NORMAL;
    }
    if (texCoords && (bindBits & PFGS_BIND_TEXCOORD) && texCoordList) {
        s->bindBits |= PFGS_BIND_TEXCOORD;
        s->texCoordList = texCoordList;
        s->texCoordIndex = texCoordIndex;
        flags |= gsetFlags & PFGS_FLAG_CBUF_TEXCOORD;
    }
    s->gsetFlags = flags;
    s->pr_computeIndex();
    return s;
}

void pfGeoSet::pr_drawHlighted(const char *coords, const char *normals, const char *colors, const char *texCoords)
{
    pfHighlight *hl = pfHighlight::pr_resolveHlight(this);
    if (!hl) {
        pr_drawDirect(coords, normals, colors, texCoords);
        return;
    }
    if (hl->fillStyle) {
        if (pfGeoState *gs = hl->getGState())
            gs->pr_imApply();
        pr_drawDirect(coords, normals, colors, texCoords);
    }
    pr_drawHlightOnly(hl);
}

void pfGeoSet::pr_drawHlightOnly(pfHighlight *hl)
{
    if (!hl) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGeoSet::pr_drawHlighted() Current pfHighlight is NULL.\n");
        return;
    }
    if (pfCurGeomStats && _pfGSetHook.countHlighted)
        _pfGSetHook.countHlighted();
    pfGeoState *g = pfCurGState;
    if (!g)
        return;
    const uint32_t mode = hl->mode & pfHighlight::MODE_BITS;
    const bool texOn = g->enTexture, litOn = g->enLighting, hlOn = g->enHighlighting, wfOn = g->enWireframe;
    pfGeoSet *s = pr_loadHlightScratch(litOn || (mode & PFHLMODE_NORMALS), mode & PFHLMODE_FILLTEXTURE);
    if (!s)
        return;

    const int wasInGState = pfInGStateFlag;
    pfInGStateFlag = 1;
    // The scratch set must not take the highlight path itself, which an
    // overridden highlighting enable would make it do for ever: the
    // override is lifted while the highlight draws.
    const uint32_t hlOverride = g->overrideMask & PFSTATE_ENHIGHLIGHTING;
    g->overrideMask &= ~uint32_t{PFSTATE_ENHIGHLIGHTING};
    if (texOn && !(mode & PFHLMODE_FILLTEXTURE))
        _pfDisable(PFENABLE_TEXTURE);
    if (hlOn)
        _pfDisable(PFENABLE_HIGHLIGHTING);
    bool transparent = false;
    if (hl->alpha < 1.0f && g->transparency == 0) {
        _pfTransparency(1);
        transparent = true;
    }

    if (mode & PFHLMODE_FILL) {
        if (wfOn)
            _pfDisable(PFENABLE_WIREFRAME);
        const uint32_t kinds =
            PFHLMODE_FILL | PFHLMODE_FILLSTIPPLE | PFHLMODE_FILLSTIPPLE2 | PFHLMODE_FILLTEXTURE | PFHLMODE_MARKSREVERSE;
        if ((mode & kinds) == PFHLMODE_FILL)
            hl->pr_hlFill();
        else if (mode & PFHLMODE_FILLTEXTURE)
            hl->pr_hlTex();
        else if (mode & (PFHLMODE_FILLSTIPPLE | PFHLMODE_FILLSTIPPLE2))
            hl->pr_hlPat();
        if (wfOn)
            _pfEnable(PFENABLE_WIREFRAME);
    }
    if (texOn && (mode & PFHLMODE_FILLTEXTURE))
        _pfDisable(PFENABLE_TEXTURE);
    if (litOn && (mode & (PFHLMODE_LINES | PFHLMODE_POINTS | PFHLMODE_NORMALS)))
        _pfDisable(PFENABLE_LIGHTING);
    if (mode & PFHLMODE_LINES) {
        if (!wfOn)
            _pfEnable(PFENABLE_WIREFRAME);
        hl->pr_hlLines();
        if (!wfOn)
            _pfDisable(PFENABLE_WIREFRAME);
    }
    if (mode & PFHLMODE_BBOX)
        hl->pr_hlBBox();
    if (mode & PFHLMODE_NORMALS)
        hl->pr_hlNormals();
    if (mode & PFHLMODE_POINTS)
        hl->pr_hlPoints();

    if (litOn)
        _pfEnable(PFENABLE_LIGHTING);
    if (texOn)
        _pfEnable(PFENABLE_TEXTURE);
    if (hlOn)
        _pfEnable(PFENABLE_HIGHLIGHTING);
    if (transparent)
        _pfTransparency(0);
    g->overrideMask |= hlOverride;
    pfInGStateFlag = wasInGState;
    ScratchSet::empty(s);
}

void pfGeoSet::drawHlightOnly(void)
{
    if (pfDispList *dl = pfGetCurDList()) {
        dl->pr_recordPtr(DL_DRAW_HL_GSET, this);
        return;
    }
    pr_drawHlightOnly(pfHighlight::pr_resolveHlight(this));
}

void pfDrawHlightedGSet(pfGeoSet *gset)
{
    if (!gset) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfDrawHlightedGSet() NULL pfGeoSet*.");
        return;
    }
    gset->drawHlightOnly();
}

// ------------------------------------------------------------ support

void pfHighlight::pr_initMtl(void)
{
    auto *m = new (getArena()) pfMaterial;
    if (!m)
        return;
    pfMemory::ref(m);
    m->setSide(PFMTL_BOTH);
    // The current colour stands for the ambient and diffuse colours, so a
    // lit fill takes the colour each pass sets.
    m->setColorMode(PFMTL_BOTH, PFMTL_CMODE_AD);
    mtl = m;
}

void pfHighlight::pr_doMtl(void)
{
    const pfGeoState *g = pfCurGState;
    const pfGeoSet *set = _pfHlightScratch();
    if (!g || !g->enLighting || !set || !(set->bindBits & kNormalBits))
        return;
    if (!mtl)
        pr_initMtl();
    if (!mtl)
        return;
    if (std::fabs(mtl->getAlpha() - alpha) >= 0.0001f)
        mtl->setAlpha(alpha);
    // Glowing geometry keeps glowing in its highlight.
    const pfMaterial *cur = pfGetCurMtl(GL_FRONT);
    const bool glows = cur && (cur->emission[0] > 0.0f || cur->emission[1] > 0.0f || cur->emission[2] > 0.0f ||
                               cur->frontColorMode == PFMTL_CMODE_EMISSION);
    if (glows)
        mtl->setColor(PFMTL_EMISSION, fgColor[0], fgColor[1], fgColor[2]);
    else
        mtl->setColor(PFMTL_EMISSION, 0.0f, 0.0f, 0.0f);
    mtl->pr_apply(mtl->getSide());
}

void pfHighlight::pr_initTex(void)
{
    void *arena = getArena();
    auto *t = new (arena) pfTexture;
    auto *img = static_cast<uint8_t *>(pfMemory::malloc(sizeof kTexels, arena));
    if (!t || !img) {
        if (t)
            pfMemory::checkDelete(t);
        if (img)
            pfMemory::free(img);
        return;
    }
    for (size_t i = 0; i < sizeof kTexels; i++)
        img[i] = kTexels[i];
    t->setImage(reinterpret_cast<uint32_t *>(img), 2, 4, 4, 1);
    pfMemory::ref(t);
    tex = t;
    // An environment set by the program stays.
    if (!tenv) {
        if (auto *e = new (arena) pfTexEnv) {
            e->setMode(PFTE_BLEND);
            pfMemory::ref(e);
            tenv = e;
        }
    }
}

// ------------------------------------------------------------ passes

void pfHighlight::pr_hlFill(void)
{
    pfGeoSet *set = _pfHlightScratch();
    if (!set)
        return;
    pr_doMtl();
    glColor4fv(fgColor.vec);
    drawScratch(set);
}

void pfHighlight::pr_hlPat(void)
{
    pfGeoSet *set = _pfHlightScratch();
    if (!set)
        return;
    if (fillStyle == 2) {
        // The background pass is solid: the foreground pattern goes over it.
        polygonStipple(bgFillPat);
        glColor4fv(bgColor.vec);
        drawScratch(set);
    }
    glEnable(GL_POLYGON_STIPPLE);
    polygonStipple(fgFillPat);
    glColor4fv(fgColor.vec);
    drawScratch(set);
    glDisable(GL_POLYGON_STIPPLE);
}

void pfHighlight::pr_hlTex(void)
{
    pfGeoState *g = pfCurGState;
    pfGeoSet *set = _pfHlightScratch();
    if (!set || !g)
        return;
    if (!tex)
        pr_initTex();
    if (!tex)
        return;

    // The alpha test goes through the state so that it is saved and put
    // back like every other element, and is put back here at once: the
    // outline and mark passes that follow must not lose their fragments.
    const float oldRef = g->alphaRef;
    const int oldFunc = g->alphaFunc;
    _pfAlphaFunc(kTexAlphaRef, GL_GREATER);
    if (g->enLighting)
        _pfDisable(PFENABLE_LIGHTING);
    const bool texWasOn = g->enTexture;
    if (!texWasOn)
        _pfEnable(PFENABLE_TEXTURE);

    tex->pr_apply();
    if (tenv) {
        tenv->setBlendColor(fgColor[0], fgColor[1], fgColor[2], fgColor[3]);
        tenv->pr_apply();
    }

    const bool generate = !(set->bindBits & PFGS_BIND_TEXCOORD) || !set->texCoordList;
    const bool genWasOn = g->enTexGen;
    bool defaultPlanes = false;
    if (generate) {
        if (!genWasOn)
            _pfEnable(PFENABLE_TEXGEN);
        if (tgen) {
            tgen->pr_apply();
        } else {
            defaultPlanes = true;
            glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
            glTexGenfv(GL_S, GL_OBJECT_PLANE, kPlaneS);
            glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
            glTexGenfv(GL_T, GL_OBJECT_PLANE, kPlaneT);
            glEnable(GL_TEXTURE_GEN_S);
            glEnable(GL_TEXTURE_GEN_T);
            // GL no longer holds what the record's texgen sent: the next
            // one applied must send all of itself.
            pr_beginElement(PFSTATE_TEXGEN);
            g->texGen = nullptr;
        }
    }

    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    drawScratch(set);

    if (!texWasOn)
        _pfDisable(PFENABLE_TEXTURE);
    if (generate && !(genWasOn && defaultPlanes)) {
        _pfDisable(PFENABLE_TEXGEN);
        // The record holds no texgen that would name these coordinates.
        if (defaultPlanes) {
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
        }
    }
    _pfAlphaFunc(oldRef, oldFunc);
}

void pfHighlight::pr_hlLines(void)
{
    pfGeoSet *set = _pfHlightScratch();
    if (!set)
        return;
    if ((mode & 0xF) == PFHLMODE_LINES) {
        glColor4fv(lineColor->vec);
        drawScratch(set);
        return;
    }
    if (lineStyle == 2) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, bgLinePat);
        glColor4fv(lineBgColor->vec);
        drawScratch(set);
    }
    // Reversed colours alone draw solid; either stipple bit stipples.
    const bool stipple = mode & (PFHLMODE_LINESTIPPLE | PFHLMODE_LINESTIPPLE2);
    if (stipple) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, fgLinePat);
    }
    glColor4fv(lineColor->vec);
    drawScratch(set);
    glDisable(GL_LINE_STIPPLE);
}

void pfHighlight::pr_hlPoints(void)
{
    pfGeoSet *set = _pfHlightScratch();
    if (!set)
        return;
    glColor4fv(marksColor->vec);
    GLfloat oldSize = 1.0f;
    glGetFloatv(GL_POINT_SIZE, &oldSize);
    if (pntSize > 0.0f)
        glPointSize(pntSize);
    else if (set->pntSize > 0.0f)
        glPointSize(set->pntSize);
    glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    drawScratch(set);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Later point sets without a size of their own draw at GL's.
    glPointSize(oldSize);
}

void pfHighlight::pr_hlNormals(void)
{
    pfGeoSet *s = _pfHlightScratch();
    if (!s)
        return;
    _pfBox box;
    if (!scratchBox(s, &box))
        return;
    float extent = 0.0f;
    for (int k = 0; k < 3; k++)
        extent = std::fmax(extent, box.max[k] - box.min[k]);
    const float len = 0.2f * extent;

    const int bind = (s->bindBits & kNormalBits) >> PFGS_BIND_NORMAL_SHIFT;
    const auto *coords = static_cast<const pfVec3 *>(s->pr_getList(PFGS_COORD3));
    const auto *norms = static_cast<const pfVec3 *>(s->pr_getList(PFGS_NORMAL3));
    if (bind == PFGS_OFF || !coords || !norms)
        return;
    const uint16_t *ci = s->coordIndex, *ni = s->normalIndex;
    auto coord = [&](int p) -> const pfVec3 & { return coords[ci ? ci[p] : p]; };
    auto normal = [&](int q) -> const pfVec3 & { return norms[ni ? ni[q] : q]; };

    glColor4fv(marksColor->vec);
    glBegin(GL_LINES);
    if (bind == PFGS_OVERALL) {
        normalLine(coord(0), normal(0), len);
    } else {
        const int type = s->primType;
        const int lead = flatLead(type);
        int first = 0, q = 0;
        for (int prim = 0; prim < s->numPrims; prim++) {
            const int n = vertsPerPrim(type, s->primLengths, prim);
            if (n <= 0)
                continue;
            if (bind == PFGS_PER_PRIM) {
                normalLine(coord(first), normal(prim), len);
            } else {
                for (int v = lead; v < n; v++)
                    normalLine(coord(first + v), normal(q++), len);
            }
            first += n;
        }
    }
    glEnd();
}

void pfHighlight::pr_hlBBox(void)
{
    pfGeoSet *set = _pfHlightScratch();
    if (!set)
        return;
    _pfBox box;
    if (!scratchBox(set, &box))
        return;
    const pfVec3 &a = box.min, &b = box.max;
    const pfVec3 c[8] = {{a[0], a[1], a[2]}, {b[0], a[1], a[2]}, {b[0], b[1], a[2]}, {a[0], b[1], a[2]},
                         {a[0], a[1], b[2]}, {b[0], a[1], b[2]}, {b[0], b[1], b[2]}, {a[0], b[1], b[2]}};
    glColor4fv(marksColor->vec);
    if (mode & PFHLMODE_FILL) {
        pr_doMtl();
        // Applying the material sends its own colour, which colour
        // material then tracks; the box is drawn in the marks colour.
        glColor4fv(marksColor->vec);
        static const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                        {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        glBegin(GL_QUADS);
        for (const auto &f : faces)
            for (int k : f)
                glVertex3fv(c[k].vec);
        glEnd();
    }
    if (mode & PFHLMODE_LINES) {
        glBegin(GL_LINE_LOOP);
        for (int k = 0; k < 4; k++)
            glVertex3fv(c[k].vec);
        glEnd();
        glBegin(GL_LINE_LOOP);
        for (int k = 4; k < 8; k++)
            glVertex3fv(c[k].vec);
        glEnd();
        glBegin(GL_LINES);
        for (int k = 0; k < 4; k++) {
            glVertex3fv(c[k].vec);
            glVertex3fv(c[k + 4].vec);
        }
        glEnd();
    }
}
