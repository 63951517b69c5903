// The construction pattern of the built-in effects (toolkit objects, a
// named content list, a cull volume, texture loading), and the sheet's
// per-frame fade and growth.
#include "fxSheet.h"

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

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
void *zeroed(size_t bytes)
{
    void *p = _ksGSetArray(bytes);
    if (p)
        memset(p, 0, bytes);
    return p;
}
} // namespace

ksFxSheet::ksFxSheet(const ksFxSheetKind &k, const ksFxSheet *src) : ksFx(src), kind(&k)
{
    geoset = pfNewGSet(ksGetSharedArena());
    geostate = pfNewGState(ksGetSharedArena());
    texEnv = pfNewTEnv(ksGetSharedArena());
    material = pfNewMtl(pfGetSharedArena());
    dlist = new ksDispList(nullptr);
    dlist->setName(k.dlistName);
    constructDList();
    set(dlist);
    if (!src) {
        setProp(KSFX_ALPHA, 1.0f);
        setProp(KSFX_DURATION, k.defaultDuration);
        setProp(KSFX_FADEDUR, k.defaultDuration);
        setProp(KSFX_XFORMDLIST, 1.0f);
        setColor(k.color[0], k.color[1], k.color[2]);
        setScale(1.0f, 1.0f, 1.0f);
    }
    setType(k.type);
}

ksFxSheet::~ksFxSheet()
{
    // The content list goes first, so that nothing still plays the geoset
    // when the toolkit objects go; the wrapper lets go of it before.
    dropContent();
    delete dlist;
    for (void *p : {static_cast<void *>(geoset), static_cast<void *>(geostate), static_cast<void *>(texEnv),
                    static_cast<void *>(material)})
        if (p)
            pfDelete(p);
    delete cullVol;
}

void ksFxSheet::constructDList()
{
    const int n = kind->n;
    const int verts = 2 * (n - 1) * n;
    auto *lengths = static_cast<int *>(zeroed(sizeof(int) * (n - 1)));
    auto *tex = static_cast<float *>(zeroed(sizeof(float) * 2 * verts));
    auto *coords = static_cast<float *>(zeroed(sizeof(float) * 3 * verts));
    auto *colors = static_cast<float *>(zeroed(sizeof(float) * 4 * verts));
    int v = 0;
    for (int i = 0; i < n - 1; i++) {
        for (int j = 0; j < n; j++)
            for (int col = i; col <= i + 1; col++, v++) {
                tex[2 * v] = static_cast<float>(col) / static_cast<float>(n - 1);
                tex[2 * v + 1] = static_cast<float>(j) / static_cast<float>(n - 1);
                coords[3 * v] = static_cast<float>(col) / kind->xDiv + kind->xStart;
                coords[3 * v + 1] = 0.0f;
                coords[3 * v + 2] = static_cast<float>(j) / kind->zDiv + kind->zStart;
            }
        lengths[i] = 2 * n;
    }
    loadTex();
    pfMtlSide(material, PFMTL_BOTH);
    pfMtlAlpha(material, 1.0f);
    pfMtlColor(material, PFMTL_EMISSION, kind->color[0], kind->color[1], kind->color[2]);
    pfGSetPrimType(geoset, PFGS_TRISTRIPS);
    pfGSetNumPrims(geoset, n - 1);
    pfGSetPrimLengths(geoset, lengths);
    pfGSetAttr(geoset, PFGS_TEXCOORD2, PFGS_PER_VERTEX, tex, nullptr);
    pfGSetAttr(geoset, PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
    pfGSetAttr(geoset, PFGS_COLOR4, PFGS_PER_VERTEX, colors, nullptr);
    pfGStateMode(geostate, PFSTATE_CULLFACE, 0);
    pfGStateMode(geostate, PFSTATE_TRANSPARENCY, 4);
    pfGStateMode(geostate, PFSTATE_ALPHAFUNC, 5);
    pfGStateMode(geostate, PFSTATE_ENLIGHTING, 0);
    pfGStateMode(geostate, PFSTATE_ENFOG, 1);
    pfGStateAttr(geostate, PFSTATE_FRONTMTL, material);
    pfGStateAttr(geostate, PFSTATE_BACKMTL, material);
    pfGSetGState(geoset, geostate);
    scaleVec[0] = scaleVec[1] = scaleVec[2] = 1.0f;
    dlist->addElem(KSDL_PUSHMAT, nullptr);
    billboardOpt = kind->billboard;
    dlist->addElem(KSDL_BILLBOARD, &billboardOpt);
    scaleElem = dlist->addElem(KSDL_SCALE, scaleVec);
    gsetElem = dlist->addElem(KSDL_GEOSET, geoset);
    dlist->addElem(KSDL_POPMAT, nullptr);
    cullVol = new ksVolume(nullptr);
    const float *s = getScaleVec();
    setCullSphere(0.0f, 0.0f, 0.0f, std::max(s[0], s[2]));
    dlist->setVol(cullVol);
}

void ksFxSheet::setCullSphere(float x, float y, float z, float radius)
{
    s_ksSphere sphere = {{x, y, z}, radius};
    cullVol->setSphere(&sphere);
}

void ksFxSheet::loadTex()
{
    if (sysConfig != 1)
        return;
    const char *file = getTexFile();
    if (!*file) {
        pfGStateMode(geostate, PFSTATE_ENTEXTURE, 0);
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
        t->setName(file);
    }
    texture = t->getPf();
    pfTEnvMode(texEnv, PFTE_BLEND);
    pfGStateAttr(geostate, PFSTATE_TEXTURE, texture);
    pfGStateAttr(geostate, PFSTATE_TEXENV, texEnv);
    pfGStateMode(geostate, PFSTATE_ENTEXTURE, 1);
}

int ksFxSheet::update()
{
    const float fade = getFadeDur();
    const float t = fade > 0.0f ? static_cast<float>(getElapsed() / static_cast<double>(fade)) : 0.000001f;
    const float f = 1.0f - t;
    const float s = ksGetSqrt(1.0f - f);
    void *list;
    unsigned short *index;
    pfGetGSetAttrLists(geoset, PFGS_COLOR4, &list, &index);
    auto *colors = static_cast<float *>(list);
    float r, g, b;
    getColor(&r, &g, &b);
    const float rgba[4] = {r, g, b, getAlpha()};
    const int n = kind->n;
    int v = 0;
    for (int i = 0; i < n - 1; i++)
        for (int j = 0; j < n; j++)
            for (int col = i; col <= i + 1; col++, v++) {
                const float w = kind->intensity[col * n + j] * f;
                for (int c = 0; c < 4; c++)
                    colors[4 * v + c] = rgba[c] * w;
            }
    dlist->updateElem(gsetElem);
    const float *scale = getScaleVec();
    if (s != 0.0f) {
        scaleVec[0] = scale[0] * s;
        scaleVec[1] = 1.0f;
        scaleVec[2] = scale[2] * s;
        dlist->updateElem(scaleElem);
    }
    // The sheet spans x and z: that is what the sphere must cover.
    float x, y, z;
    getWCSPosValue()->get(&x, &y, &z);
    setCullSphere(x, y, z, std::max(scale[0], scale[2]));
    return 0;
}
