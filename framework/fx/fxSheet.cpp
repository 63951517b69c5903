// The sheet's construction and its per-frame fade and growth.
#include "fxSheet.h"

#include "dlist.h"
#include "kspfmisc.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"

#include <algorithm>

// The kind is held by pointer, so it must outlive the sheet; the three kinds are static constants.
// Duration and fade duration both take defaultDuration.
ksFxSheet::ksFxSheet(const ksFxSheetKind &k, const ksFxSheet *src) : ksFxShape(src, k.dlistName, 1), kind(&k)
{
    constructDList();
    set(dlist());
    if (!src)
        applyDefaults(k.defaultDuration, k.defaultDuration, 1, k.color);
    setType(k.type);
}

void ksFxSheet::constructDList()
{
    const int n = kind->n;
    // For n = 8 this gives 112 vertices in 7 strips of 16. For n = 4 it gives 24 vertices in 3
    // strips of 8.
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
                // Example for the explosion: column 7 gives 7/12 − 0.333 ≈ 0.25, and row 7 gives
                // 7/7 + 0 = 1.
                coords[3 * v] = static_cast<float>(col) / kind->xDiv + kind->xStart;
                coords[3 * v + 1] = 0.0f;
                coords[3 * v + 2] = static_cast<float>(j) / kind->zDiv + kind->zStart;
            }
        lengths[i] = 2 * n;
    }
    pfMaterial *material = texturedMaterial();
    pfMtlColor(material, PFMTL_EMISSION, kind->color[0], kind->color[1], kind->color[2]);
    pfGeoSet *geoset = getGSet();
    stripSet(0, n - 1, lengths, tex, coords, colors);
    scaleVec[0] = scaleVec[1] = scaleVec[2] = 1.0f;
    ksDispList *dl = dlist();
    dl->addElem(KSDL_PUSHMAT, nullptr);
    // This is kept as a member because the billboard element holds a pointer to it.
    billboardOpt = kind->billboard;
    dl->addElem(KSDL_BILLBOARD, &billboardOpt);
    scaleElem = dl->addElem(KSDL_SCALE, scaleVec);
    gsetElem[0] = dl->addElem(KSDL_GEOSET, geoset);
    dl->addElem(KSDL_POPMAT, nullptr);
    const float *s = getScaleVec();
    makeCullVol(std::max(s[0], s[2]));
}

int ksFxSheet::update()
{
    const float fade = getFadeDur();
    // With no positive fade duration, t stays just above zero. The colours stay at full strength
    // and the sheet at about a thousandth of its scale.
    const float t = fade > 0.0f ? static_cast<float>(getElapsed() / static_cast<double>(fade)) : 0.000001f;
    const float f = 1.0f - t;
    // s is the square root of t. For example, t = 0.25 gives f = 0.75 and s = 0.5, so the colours
    // run at three quarters and the sheet at half scale.
    const float s = ksGetSqrt(1.0f - f);
    float *colors = attrArray(0, PFGS_COLOR4);
    float r, g, b;
    getColor(&r, &g, &b);
    const float rgba[4] = {r, g, b, getAlpha()};
    const int n = kind->n;
    int v = 0;
    for (int i = 0; i < n - 1; i++)
        for (int j = 0; j < n; j++)
            for (int col = i; col <= i + 1; col++, v++) {
                // The loop visits vertices in the same order as constructDList, so vertex v meets
                // its own column and row.
                const float w = kind->intensity[col * n + j] * f;
                for (int c = 0; c < 4; c++)
                    colors[4 * v + c] = rgba[c] * w;
            }
    ksDispList *dl = dlist();
    dl->updateElem(gsetElem[0]);
    const float *scale = getScaleVec();
    // When s is zero, the scale element keeps the values it was last given.
    if (s != 0.0f) {
        scaleVec[0] = scale[0] * s;
        scaleVec[1] = 1.0f;
        scaleVec[2] = scale[2] * s;
        dl->updateElem(scaleElem);
    }
    // The sheet spans x and z: that is what the sphere must cover.
    setCullSphere(std::max(scale[0], scale[2]));
    return 0;
}
