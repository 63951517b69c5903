// The tracer's point is drawn by reference: the draw process reads the
// geoset itself, so a change needs no element update, only a refresh of
// the point when its colour, alpha or scale changed.
#include "fxTracer.h"

#include "dlist.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"

#include <algorithm>

namespace {
const float tracerColor[3] = {1.0f, 1.0f, 0.0f};
}

ksFxTracer::ksFxTracer(const ksFxTracer *src) : ksFxShape(src, "Tracer DispList", 1), dirty(0)
{
    constructDList();
    set(dlist());
    if (!src)
        applyDefaults(-1.0f, -1.0f, 1, tracerColor);
    setType(KSFX_TRACER);
    dirty = 1;
}

void ksFxTracer::constructDList()
{
    auto *coords = static_cast<float *>(zeroed(sizeof(float) * 3));
    auto *colors = static_cast<float *>(zeroed(sizeof(float) * 4));
    pfMaterial *material = getMaterial();
    pfMtlAlpha(material, 1.0f);
    pfMtlColor(material, PFMTL_EMISSION, tracerColor[0], tracerColor[1], tracerColor[2]);
    pfGeoSet *geoset = getGSet();
    pfGSetPrimType(geoset, PFGS_POINTS);
    pfGSetNumPrims(geoset, 1);
    pfGSetAttr(geoset, PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
    pfGSetAttr(geoset, PFGS_COLOR4, PFGS_OVERALL, colors, nullptr);
    pfGeoState *gs = getGState();
    pfGStateMode(gs, PFSTATE_CULLFACE, 0);
    pfGStateMode(gs, PFSTATE_TRANSPARENCY, 0);
    pfGStateMode(gs, PFSTATE_ENLIGHTING, 0);
    pfGStateMode(gs, PFSTATE_ENTEXTURE, 0);
    pfGStateMode(gs, PFSTATE_ENFOG, 1);
    pfGStateAttr(gs, PFSTATE_FRONTMTL, material);
    pfGSetGState(geoset, gs);
    gsetElem[0] = dlist()->addElem(KSDL_GEOSETREF, geoset);
}

int ksFxTracer::setProp(int token, float value)
{
    const int ret = ksFxShape::setProp(token, value);
    // An alpha alone must show too, not wait for the next colour or scale.
    if (token == KSFX_ALPHA)
        dirty = 1;
    return ret;
}

void ksFxTracer::setColor(float r, float g, float b)
{
    ksFxShape::setColor(r, g, b);
    dirty = 1;
}

void ksFxTracer::setScale(float x, float y, float z)
{
    ksFxShape::setScale(x, y, z);
    dirty = 1;
}

int ksFxTracer::update()
{
    if (!dirty)
        return 0;
    float r, g, b;
    getColor(&r, &g, &b);
    const float a = getAlpha();
    pfGeoSet *geoset = getGSet();
    float *color = attrArray(0, PFGS_COLOR4);
    color[0] = r;
    color[1] = g;
    color[2] = b;
    color[3] = a;
    pfMaterial *material = getMaterial();
    pfMtlColor(material, PFMTL_EMISSION, r, g, b);
    pfMtlAlpha(material, a);
    const float *s = getScaleVec();
    pfGSetPntSize(geoset, std::max({s[0], s[1], s[2]}));
    dirty = 0;
    return 0;
}
