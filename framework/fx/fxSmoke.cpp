// Smoke puffs and flames.
#include "fxSmoke.h"

#include "arenas.h"
#include "dlist.h"
#include "kspfmisc.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prmath.h"

#include <algorithm>
#include <cmath>

// Indexed as column × 8 + row, in the same order as the sheet intensity tables.
const float smokeIntensity[8 * 8] = {
    0,   0,   0,   0,   0,   0,   0,   0,   //
    0,   0,   0.3, 0,   0.3, 0.4, 0,   0,   //
    0,   0.3, 0.4, 0.6, 0.8, 0.6, 0.5, 0,   //
    0.9, 0.9, 0.7, 0.8, 0.7, 0.7, 0.6, 0,   //
    0.9, 0.8, 0.8, 0.9, 0.8, 0.8, 0.2, 0,   //
    0,   0.2, 0.9, 0.7, 0.5, 0.6, 0,   0,   //
    0,   0,   0.4, 0.2, 0.1, 0.5, 0.1, 0,   //
    0,   0,   0,   0,   0,   0,   0,   0,
};
// Puff p stays hidden until the elapsed time reaches smokeDelay[p].
const float smokeDelay[3] = {0.0f, 3.0f, 6.0f};
// fireHeight[i] sets flame i's tip height and sway speed. Through index (i + 6) % 12, it also sets
// the sideways offset of another flame.
const float fireHeight[12] = {0.61f, 0.72f, 0.53f, 0.84f, 0.45f, 0.66f, 0.47f, 0.48f, 0.69f, 0.91f, 0.22f, 0.33f};

namespace {
const float smokeColor[3] = {0.353f, 0.353f, 0.353f};
const float fireColor[3] = {0.992f, 0.133f, 0.0f};
constexpr int kGrid = 8;
constexpr int kGridVerts = 2 * (kGrid - 1) * kGrid;
constexpr int kFlames = 12;

// Both fade as 1 - t cubed over the fade duration; without one, t stays
// just above 0.
float fadeFraction(float fadedur, double elapsed)
{
    // Example: a fade duration of 80 at elapsed 40 gives t = 0.5, so the fade is 1 − 0.125 =
    // 0.875.
    return fadedur > 0.0f ? static_cast<float>(elapsed / static_cast<double>(fadedur)) : 0.000001f;
}

// Made at the first fire update, shared by every fire for the program.
float *fireBaseCoords;

// Flame i has its base corners on z = 0, 0.03 either side of its offset, and its tip at z =
// fireHeight[i]. Its y falls from 1 by twelfths. Example for flame 0: offset (0.5 − 0.47) × 0.2 =
// 0.006, y = 1, tip at z 0.61.
void flameCoords(float *coords)
{
    for (int i = 0; i < kFlames; i++) {
        const float off = (0.5f - fireHeight[(i + 6) % kFlames]) * 0.2f;
        const float y = 1.0f - static_cast<float>(i) / 12.0f;
        const float pts[3][3] = {{off - 0.03f, y, 0.0f}, {off, y, fireHeight[i]}, {off + 0.03f, y, 0.0f}};
        for (int k = 0; k < 3; k++)
            for (int c = 0; c < 3; c++)
                coords[(3 * i + k) * 3 + c] = pts[k][c];
    }
}
} // namespace

// ------------------------------------------------------------------ smoke

ksFxSmoke::ksFxSmoke(const ksFxSmoke *src) : ksFxShape(src, "Smoke DispList", Puffs)
{
    // There is one geoset and geostate for each puff, each with its own scale and translate
    // elements.
    constructDList();
    set(dlist());
    if (!src)
        applyDefaults(80.0f, 80.0f, 1, smokeColor);
    setType(KSFX_SMOKE);
}

void ksFxSmoke::constructDList()
{
    // This is called once, before the loop. It puts the texture into every puff's geostate,
    // because all of them exist from the constructor.
    texturedMaterial();
    ksDispList *dl = dlist();
    // One option value is shared by every puff's billboard element.
    billboardOpt = 2;
    for (int p = 0; p < Puffs; p++) {
        auto *lengths = static_cast<int *>(zeroed(sizeof(int) * (kGrid - 1)));
        auto *tex = static_cast<float *>(zeroed(sizeof(float) * 2 * kGridVerts));
        auto *coords = static_cast<float *>(zeroed(sizeof(float) * 3 * kGridVerts));
        auto *colors = static_cast<float *>(zeroed(sizeof(float) * 4 * kGridVerts));
        int v = 0;
        for (int i = 0; i < kGrid - 1; i++) {
            for (int j = 0; j < kGrid; j++)
                for (int col = i; col <= i + 1; col++, v++) {
                    tex[2 * v] = static_cast<float>(col) / 7.0f;
                    tex[2 * v + 1] = static_cast<float>(j) / 7.0f;
                    // x runs from −0.3333 to about 0.25 and z from 0 to 1. y keeps the zero from
                    // zeroed.
                    coords[3 * v] = static_cast<float>(col) / 12.0f - 0.3333f;
                    coords[3 * v + 2] = static_cast<float>(j) / 7.0f;
                }
            lengths[i] = 2 * kGrid;
        }
        pfGeoSet *gs = getGSet(p);
        stripSet(p, kGrid - 1, lengths, tex, coords, colors);
        scaleVec[p][0] = scaleVec[p][1] = scaleVec[p][2] = 1.0f;
        transVec[p][0] = transVec[p][1] = transVec[p][2] = 0.0f;
        dl->addElem(KSDL_PUSHMAT, nullptr);
        dl->addElem(KSDL_BILLBOARD, &billboardOpt);
        // The element indices are kept for each puff, so update can rewrite that puff alone.
        scaleElem[p] = dl->addElem(KSDL_SCALE, scaleVec[p]);
        transElem[p] = dl->addElem(KSDL_TRANSLATE, transVec[p]);
        gsetElem[p] = dl->addElem(KSDL_GEOSET, gs);
        dl->addElem(KSDL_POPMAT, nullptr);
    }
    const float *s = getScaleVec();
    makeCullVol(std::max(s[0], s[2]));
}

int ksFxSmoke::update()
{
    const float t = fadeFraction(getFadeDur(), getElapsed());
    const float fade = 1.0f - t * t * t;
    float r, g, b;
    getColor(&r, &g, &b);
    const float rgba[4] = {r, g, b, getAlpha()};
    const float *scale = getScaleVec();
    const double elapsed = getElapsed();
    ksDispList *dl = dlist();
    for (int p = 0; p < Puffs; p++) {
        // A puff that has not started is hidden by a zero x and z scale. Its colours are left
        // untouched.
        if (static_cast<float>(elapsed) - smokeDelay[p] < 0.0f) {
            scaleVec[p][0] = 0.0f;
            scaleVec[p][1] = 1.0f;
            scaleVec[p][2] = 0.0f;
            dl->updateElem(scaleElem[p]);
            continue;
        }
        // The phase in the puff's 9-second cycle (e is not negative here).
        const double e = elapsed - smokeDelay[p];
        // Example: e = 13.5 gives a remainder of 4.5 and d = 0.5. The puff is at half scale and w
        // = 0.75 × fade.
        const float d = static_cast<float>(std::fmod(e, 9.0) / 9.0);
        // As d nears 1, the puff reaches full size and fades to nothing. It then restarts at zero
        // size and full strength.
        const float w = (1.0f - d * d) * fade;
        float *colors = attrArray(p, PFGS_COLOR4);
        int v = 0;
        for (int i = 0; i < kGrid - 1; i++)
            for (int j = 0; j < kGrid; j++)
                for (int col = i; col <= i + 1; col++, v++)
                    for (int c = 0; c < 4; c++)
                        colors[4 * v + c] = rgba[c] * smokeIntensity[col * kGrid + j] * w;
        dl->updateElem(gsetElem[p]);
        scaleVec[p][0] = scale[0] * d;
        scaleVec[p][1] = 1.0f;
        scaleVec[p][2] = scale[2] * d;
        dl->updateElem(scaleElem[p]);
        transVec[p][0] = 0.0f;
        // This raises the puffs in steps of a third: −0.5, then about −0.167, then about 0.167,
        // one per puff index.
        transVec[p][1] = static_cast<float>(p) / 3.0f - 0.5f;
        transVec[p][2] = 0.0f;
        dl->updateElem(transElem[p]);
    }
    // The puffs span x and z.
    setCullSphere(std::max(scale[0], scale[2]));
    return 0;
}

// ------------------------------------------------------------------- fire

ksFxFire::ksFxFire(const ksFxFire *src) : ksFxShape(src, "Fire DispList", 1)
{
    constructDList();
    set(dlist());
    if (!src)
        applyDefaults(40.0f, 40.0f, 1, fireColor);
    setType(KSFX_FIRE);
}

void ksFxFire::constructDList()
{
    const float st[3][2] = {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}};
    float *coords, *colors;
    // The tip takes the texture centre top and the base corners take the bottom edge. Coordinates
    // are filled only if their array was allocated.
    triangleSet(0, kFlames, st, PFGS_PER_VERTEX, &coords, &colors);
    if (coords)
        flameCoords(coords);
    pfMaterial *material = texturedMaterial();
    pfMtlColor(material, PFMTL_EMISSION, fireColor[0], fireColor[1], fireColor[2]);
    // Unlike stripSet, triangleSet does not apply the blended state, so the fire does it here.
    blendedState(0);
    ksDispList *dl = dlist();
    billboardOpt = 2;
    dl->addElem(KSDL_PUSHMAT, nullptr);
    dl->addElem(KSDL_BILLBOARD, &billboardOpt);
    gsetElem[0] = dl->addElem(KSDL_GEOSET, getGSet());
    dl->addElem(KSDL_POPMAT, nullptr);
    const float *s = getScaleVec();
    makeCullVol(std::max(s[0], s[2]));
}

int ksFxFire::update()
{
    // The geoset's coordinates are overwritten every frame, so this untouched copy is what each
    // frame starts from.
    if (!fireBaseCoords) {
        fireBaseCoords = static_cast<float *>(ksMalloc(sizeof(float) * 3 * 3 * kFlames, ksGetSharedArena()));
        flameCoords(fireBaseCoords);
    }
    const float t = fadeFraction(getFadeDur(), getElapsed());
    const float fade = 1.0f - t * t * t;
    float r, g, b;
    getColor(&r, &g, &b);
    const float a = getAlpha() * fade;
    float *colors = attrArray(0, PFGS_COLOR4);
    for (int j = 0; j < kFlames; j++)
        for (int k = 0; k < 3; k++) {
            // (3j + 2k) % 3 depends only on k. The left base corner gets full colour, the tip a
            // third and the right base corner two thirds. All three share one alpha.
            const float l = 1.0f - static_cast<float>((3 * j + 2 * k) % 3) / 3.0f;
            float *c = colors + 4 * (3 * j + k);
            c[0] = r * l;
            c[1] = g * l;
            c[2] = b * l;
            c[3] = a;
        }
    const float *scale = getScaleVec();
    pfMatrix grow;
    pfMakeScaleMat(grow, scale[0], 1.0f, scale[2]);
    // The fire grows from nothing over the first twentieth of its fade.
    if (t < 0.05f)
        pfPreScaleMat(grow, 20.0f * t, 1.0f, 20.0f * t, grow);
    auto *coords = reinterpret_cast<pfVec3 *>(attrArray(0, PFGS_COORD3));
    const auto *base = reinterpret_cast<const pfVec3 *>(fireBaseCoords);
    const double elapsed = getElapsed();
    for (int i = 0; i < kFlames; i++) {
        // The angle is in degrees, from (fireHeight[i] + 0.4) × 5 radians per unit of elapsed
        // time. Flame 0 turns 5.05 radians per unit.
        const float angle =
            static_cast<float>((fireHeight[i] + 0.4) * elapsed * 5.0 * 180.0 / 3.1415927410125732);
        float sine, cosine;
        pfSinCos(angle, &sine, &cosine);
        // k stays between 0.5 and 1, so each flame's tip height moves between half and full.
        const float k = 0.25f * sine + 0.75f;
        pfMatrix m;
        pfPreScaleMat(m, 1.0f, 1.0f, k, grow);
        for (int v = 0; v < 3; v++)
            pfXformPt3(coords[3 * i + v], base[3 * i + v], m);
    }
    dlist()->updateElem(gsetElem[0]);
    // The flames span x and z.
    setCullSphere(std::max(scale[0], scale[2]));
    return 0;
}
