// Debris pieces: real geometry in the effect's frame, no billboard.
#include "fxDebris.h"

#include "arenas.h"
#include "dlist.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prmath.h"

#include <algorithm>

// One heading per piece; odd pieces also read entry (7i) % 20 as their spread factor.
const float debrisAngle[20] = {240, 90, 270, 112, 320, 295, 210, 200, 160, 75,
                               40,  190, 20, 121, 230, 95,  180, 10,  0,   175};

namespace {
const float debrisColor[3] = {0.29f, 0.2f, 0.0f};
constexpr float kW = 0.005f;

// Made at the first debris update, shared by every debris for the program.
float *debrisBaseCoords;

// Piece i grows with i. With kW 0.005, piece 2 runs (-0.01,-0.01), (0.005,-0.01), (0,0.01). In
// piece 0 the first and third vertices both sit at the origin.
void baseCoords(float *coords)
{
    for (int i = 0; i < ksFxDebris::Pieces; i++) {
        const float iw = static_cast<float>(i) * kW;
        const float pts[3][3] = {{-iw, -iw, 0.0f}, {kW, -iw, 0.0f}, {0.0f, iw, 0.0f}};
        for (int k = 0; k < 3; k++)
            for (int c = 0; c < 3; c++)
                coords[(3 * i + k) * 3 + c] = pts[k][c];
    }
}

float sinDeg(double degrees)
{
    float s, c;
    pfSinCos(static_cast<float>(degrees), &s, &c);
    return s;
}
} // namespace

ksFxDebris::ksFxDebris(const ksFxDebris *src) : ksFxShape(src, "Debris DispList", 1)
{
    constructDList();
    set(dlist());
    if (!src)
        applyDefaults(3.0f, 3.0f, 1, debrisColor);
    setType(KSFX_DEBRIS);
}

void ksFxDebris::constructDList()
{
    const float st[3][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.5f, 1.0f}};
    float *coords, *colors;
    triangleSet(0, Pieces, st, PFGS_OVERALL, &coords, &colors);
    // Base shapes are written only if triangleSet gave a coordinate array.
    if (coords)
        baseCoords(coords);
    texturedMaterial();
    blendedState(0);
    ksDispList *dl = dlist();
    dl->addElem(KSDL_PUSHMAT, nullptr);
    gsetElem[0] = dl->addElem(KSDL_GEOSET, getGSet());
    dl->addElem(KSDL_POPMAT, nullptr);
    const float *s = getScaleVec();
    makeCullVol(std::max({s[0], s[1], s[2]}));
}

int ksFxDebris::update()
{
    // The shared base is never moved: each update writes transformed copies into this debris's own
    // coordinates.
    if (!debrisBaseCoords) {
        debrisBaseCoords = static_cast<float *>(ksMalloc(sizeof(float) * 3 * 3 * Pieces, ksGetSharedArena()));
        baseCoords(debrisBaseCoords);
    }
    const float fadedur = getFadeDur();
    // t is elapsed over fade duration: 1.5 s into a 3 s fade gives 0.5. Without a positive fade
    // duration, t is a tiny constant and the pieces barely move.
    const float t = fadedur > 0.0f ? static_cast<float>(getElapsed() / static_cast<double>(fadedur)) : 0.000001f;
    // s1 = sin(t·90°) and s2 = sin(t·180°); at t = 0.5 these are about 0.707 and 1.
    const float s1 = t != 0.0f ? sinDeg(t * 1.5707963267948966 * 180.0 / 3.1415927410125732) : 0.0f;
    const float s2 = t != 0.0f ? sinDeg(t * 3.141592653589793 * 180.0 / 3.1415927410125732) : 0.0f;
    float r, g, b;
    getColor(&r, &g, &b);
    float *color = attrArray(0, PFGS_COLOR4);
    color[0] = r;
    color[1] = g;
    color[2] = b;
    // Alpha falls with t⁴: at t = 0.5 it drops by 0.0625, and it is clamped at 0.
    color[3] = std::max(0.0f, getAlpha() - t * t * t * t);
    const float *scale = getScaleVec();
    pfMatrix sm;
    pfMakeScaleMat(sm, scale[0], scale[1], scale[2]);
    auto *coords = reinterpret_cast<pfVec3 *>(attrArray(0, PFGS_COORD3));
    const auto *base = reinterpret_cast<const pfVec3 *>(debrisBaseCoords);
    for (int i = 0; i < Pieces; i++) {
        const float h = debrisAngle[i];
        float offY, offZ, tumble;
        // Even pieces spread with their index and tumble slowly; odd ones take a table factor,
        // rise on s2 and tumble 2.5 times faster.
        if (i % 2 == 0) {
            offY = 0.5f * s1;
            offZ = static_cast<float>(i) / 20.0f * s1;
            tumble = -h * s1 * 4.0f;
        } else {
            const float k = debrisAngle[(7 * i) % 20] * 0.003f;
            offY = k * s1;
            offZ = k * s2;
            tumble = -h * s1 * 10.0f;
        }
        pfMatrix m;
        // Scale comes first, then the heading about Z, the offset along the turned axes, and the
        // tumble about X.
        pfPreRotMat(m, h, 0.0f, 0.0f, 1.0f, sm);
        pfPreTransMat(m, 0.0f, offY, offZ, m);
        pfPreRotMat(m, tumble, 1.0f, 0.0f, 0.0f, m);
        for (int v = 0; v < 3; v++)
            pfXformPt3(coords[3 * i + v], base[3 * i + v], m);
    }
    dlist()->updateElem(gsetElem[0]);
    // Whatever the pieces' rise, the sphere covers the whole extent.
    setCullSphere(std::max({scale[0], scale[1], scale[2]}));
    return 0;
}
