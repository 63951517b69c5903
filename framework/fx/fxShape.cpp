// The construction pattern of the built-in effects: toolkit objects, a
// named content list, a cull volume and texture loading.
#include "fxShape.h"

#include "arenas.h"
#include "dlist.h"
#include "ksdataset.h"
#include "kspfmisc.h"
#include "pfpipeline.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prtexenv.h"
#include "texman.h"
#include "volume.h"

#include <cstring>

void *ksFxShape::zeroed(size_t bytes)
{
    // If the allocation fails, the null comes back without being filled.
    void *p = _ksGSetArray(bytes);
    if (p)
        memset(p, 0, bytes);
    return p;
}

// For n = 12, this makes 36 vertices: 72 texture floats, 108 coordinate floats and 144 colour
// floats. Vertex 3t + k takes corner k of st.
void ksFxShape::triangleSet(int i, int n, const float st[3][2], int colorBind, float **coords, float **colors)
{
    auto *tex = static_cast<float *>(zeroed(sizeof(float) * 2 * 3 * n));
    *coords = static_cast<float *>(zeroed(sizeof(float) * 3 * 3 * n));
    *colors = static_cast<float *>(zeroed(sizeof(float) * 4 * 3 * n));
    // The texture loop is skipped when its array could not be made. The coordinate and colour
    // pointers are handed back as they came from zeroed.
    for (int t = 0; tex && t < n; t++)
        for (int k = 0; k < 3; k++) {
            tex[(3 * t + k) * 2] = st[k][0];
            tex[(3 * t + k) * 2 + 1] = st[k][1];
        }
    pfGeoSet *gs = getGSet(i);
    pfGSetPrimType(gs, PFGS_TRIS);
    pfGSetNumPrims(gs, n);
    pfGSetAttr(gs, PFGS_TEXCOORD2, PFGS_PER_VERTEX, tex, nullptr);
    pfGSetAttr(gs, PFGS_COORD3, PFGS_PER_VERTEX, *coords, nullptr);
    // The caller chooses how colours bind. The fire passes per-vertex binding, so colours needs
    // one entry for each of the 3n vertices.
    pfGSetAttr(gs, PFGS_COLOR4, colorBind, *colors, nullptr);
}

pfMaterial *ksFxShape::texturedMaterial()
{
    // The texture is loaded before the material is set up. Every geostate therefore already
    // carries the texture when a kind's blendedState attaches this material.
    loadTex();
    pfMtlSide(material, PFMTL_BOTH);
    pfMtlAlpha(material, 1.0f);
    return material;
}

void ksFxShape::stripSet(int i, int nstrips, int *lengths, float *tex, float *coords, float *colors)
{
    pfGeoSet *gs = getGSet(i);
    pfGSetPrimType(gs, PFGS_TRISTRIPS);
    pfGSetNumPrims(gs, nstrips);
    // The geoset keeps the lengths array itself rather than a copy. That is why a kind can later
    // rewrite strip lengths in place through pfGetGSetPrimLengths.
    pfGSetPrimLengths(gs, lengths);
    pfGSetAttr(gs, PFGS_TEXCOORD2, PFGS_PER_VERTEX, tex, nullptr);
    pfGSetAttr(gs, PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
    pfGSetAttr(gs, PFGS_COLOR4, PFGS_PER_VERTEX, colors, nullptr);
    blendedState(i);
}

float *ksFxShape::attrArray(int i, int attr) const
{
    void *list = nullptr;
    unsigned short *index = nullptr;
    // Only the attribute list is returned; the index list is ignored. Per-frame updates write into
    // this array directly and then call updateElem on the content list.
    pfGetGSetAttrLists(getGSet(i), attr, &list, &index);
    return static_cast<float *>(list);
}

// nsets may be at most MaxSets (3). gsetElem stays -1 until the kind adds its geoset element, and
// cullVol stays null until makeCullVol.
ksFxShape::ksFxShape(const ksFx *src, const char *dlistName, int n)
    : ksFx(src), nsets(n), gsets{}, gstates{}, texture(nullptr), cullVol(nullptr)
{
    for (int i = 0; i < nsets; i++) {
        gsets[i] = pfNewGSet(ksGetSharedArena());
        gstates[i] = pfNewGState(ksGetSharedArena());
        gsetElem[i] = -1;
    }
    texEnv = pfNewTEnv(ksGetSharedArena());
    material = pfNewMtl(pfGetSharedArena());
    content = new ksDispList(nullptr);
    content->setName(dlistName);
}

ksFxShape::~ksFxShape()
{
    // The content list goes first, so that nothing still plays a geoset
    // when the toolkit objects go; the wrapper lets go of it before.
    dropContent();
    delete content;
    for (int i = 0; i < nsets; i++)
        for (void *p : {static_cast<void *>(gsets[i]), static_cast<void *>(gstates[i])})
            if (p)
                pfDelete(p);
    for (void *p : {static_cast<void *>(texEnv), static_cast<void *>(material)})
        if (p)
            pfDelete(p);
    // cullVol is still null if the kind never called makeCullVol.
    delete cullVol;
}

void ksFxShape::applyDefaults(float duration, float fade, int xform, const float color[3])
{
    setProp(KSFX_ALPHA, 1.0f);
    setProp(KSFX_DURATION, duration);
    setProp(KSFX_FADEDUR, fade);
    // A zero xform leaves KSFX_XFORMDLIST as it was; it does not clear it.
    if (xform)
        setProp(KSFX_XFORMDLIST, 1.0f);
    setColor(color[0], color[1], color[2]);
    setScale(1.0f, 1.0f, 1.0f);
}

void ksFxShape::blendedState(int i)
{
    pfGeoState *gs = gstates[i];
    pfGStateMode(gs, PFSTATE_CULLFACE, 0);
    pfGStateMode(gs, PFSTATE_TRANSPARENCY, 4);
    pfGStateMode(gs, PFSTATE_ALPHAFUNC, 5);
    pfGStateMode(gs, PFSTATE_ENLIGHTING, 0);
    pfGStateMode(gs, PFSTATE_ENFOG, 1);
    pfGStateAttr(gs, PFSTATE_FRONTMTL, material);
    pfGStateAttr(gs, PFSTATE_BACKMTL, material);
    // This attaches the geostate to geoset i. All geosets of the effect share the same material on
    // both faces.
    pfGSetGState(gsets[i], gs);
}

void ksFxShape::makeCullVol(float radius)
{
    cullVol = new ksVolume(nullptr);
    s_ksSphere sphere = {{0.0f, 0.0f, 0.0f}, radius};
    cullVol->setSphere(&sphere);
    // The sphere starts at the origin. setCullSphere later moves it to the effect's position, so
    // makeCullVol must come first.
    content->setVol(cullVol);
}

void ksFxShape::setCullSphere(float radius)
{
    float x, y, z;
    // This is called each frame by the kinds' update. The centre follows the world position, and
    // the radius comes from the caller.
    getWCSPosValue()->get(&x, &y, &z);
    s_ksSphere sphere = {{x, y, z}, radius};
    cullVol->setSphere(&sphere);
}

void ksFxShape::loadTex()
{
    // Outside configuration 1, the geostates keep whatever texture state they had.
    if (sysConfig != 1)
        return;
    const char *file = getTexFile();
    // An empty file name switches texturing off on every geostate instead of loading.
    if (!*file) {
        for (int i = 0; i < nsets; i++)
            pfGStateMode(gstates[i], PFSTATE_ENTEXTURE, 0);
        return;
    }
    ksTexture *t = ksTexture::find(file);
    if (!t) {
        // A data set of that name from an earlier try is tried again.
        ksDataSet *ds = ksDataSet::find(file);
        if (!ds) {
            ds = ksNewDataSet();
            ds->setName(file);
        }
        // A failed load or make only warns. The geostates are then left untextured for this
        // effect.
        if (ds->load() != 0) {
            ksNotify(KS_NFY_WARN, 0, "can't load texture '%s' for fx '%s'", file, getName() ? getName() : "");
            return;
        }
        t = new ksTexture(nullptr);
        if (t->make(ds) != 0) {
            delete t;
            ksNotify(KS_NFY_WARN, 0, "can't load texture '%s' for fx '%s'", file, getName() ? getName() : "");
            return;
        }
        // Naming the texture lets later effects with the same file find it, so they share it
        // instead of loading it again.
        t->setName(file);
    }
    texture = t->getPf();
    // Every geostate gets the same texture and blend environment.
    pfTEnvMode(texEnv, PFTE_BLEND);
    for (int i = 0; i < nsets; i++) {
        pfGStateAttr(gstates[i], PFSTATE_TEXTURE, texture);
        pfGStateAttr(gstates[i], PFSTATE_TEXENV, texEnv);
        pfGStateMode(gstates[i], PFSTATE_ENTEXTURE, 1);
    }
}
