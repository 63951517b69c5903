// The rotor disc.
#include "fxBlade.h"

#include "dlist.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prmath.h"

#include <algorithm>
#include <cstring>

// One alpha per sector, filled at the first blade update and shared by every blade.
float bladeAlpha[24];

namespace {
const float bladeColor[3] = {0.353f, 0.353f, 0.353f};
// Hub and rim pairs for 24 sectors plus one closing pair: 2*24+2 = 50 strip vertices.
constexpr int kVerts = 2 * ksFxBlade::Segments + 2;
// The cull radius never drops below 16, whatever the scale.
constexpr float kMinCull = 16.0f;
bool alphaMade;

// Narrows the angle to float for pfSinCos, which takes degrees.
void sinCosDeg(double degrees, float *s, float *c)
{
    pfSinCos(static_cast<float>(degrees), s, c);
}
} // namespace

// set hands the content list to the effect; a copy keeps the source's settings instead of the
// defaults.
ksFxBlade::ksFxBlade(const ksFxBlade *src) : ksFxShape(src, "Blade DispList", 1), xformElem(-1)
{
    constructDList();
    set(dlist());
    if (!src) {
        // The blade places itself: the wrapper does not transform it.
        applyDefaults(-1.0f, -1.0f, 0, bladeColor);
        setProp(KSFX_CLOAK, 1.0f);
    }
    setType(KSFX_BLADE);
}

void ksFxBlade::constructDList()
{
    auto *lengths = static_cast<int *>(zeroed(sizeof(int)));
    auto *tex = static_cast<float *>(zeroed(sizeof(float) * 2 * kVerts));
    auto *coords = static_cast<float *>(zeroed(sizeof(float) * 3 * kVerts));
    auto *colors = static_cast<float *>(zeroed(sizeof(float) * 4 * kVerts));
    lengths[0] = kVerts;
    for (int g = 0; g < Segments; g++) {
        float s, c;
        // g/24 of a turn, in degrees: g = 6 gives 90.
        sinCosDeg(static_cast<double>(g) / 24.0 * 3.141592653589793 * 2.0 * 57.29577951308232, &s, &c);
        // Vertex 2g sits on the hub just below the disc, and 2g+1 on the rim of radius 0.5; the
        // texture pairs put the same points on circles about (0.5, 0.5).
        float *hub = coords + 3 * (2 * g), *rim = hub + 3;
        hub[0] = 0.04f * s;
        hub[1] = 0.04f * c;
        hub[2] = -0.02f;
        rim[0] = 0.5f * s;
        rim[1] = 0.5f * c;
        rim[2] = 0.0f;
        float *th = tex + 2 * (2 * g), *tr = th + 2;
        th[0] = 0.02f * s + 0.5f;
        th[1] = 0.02f * c + 0.5f;
        tr[0] = 0.25f * s + 0.5f;
        tr[1] = 0.25f * c + 0.5f;
    }
    // The last pair closes the ring.
    memcpy(coords + 3 * 2 * Segments, coords, sizeof(float) * 6);
    memcpy(tex + 2 * 2 * Segments, tex, sizeof(float) * 4);
    texturedMaterial();
    pfGeoSet *gs = getGSet();
    stripSet(0, 1, lengths, tex, coords, colors);
    ksIdentMat(xform);
    ksDispList *dl = dlist();
    dl->addElem(KSDL_PUSHMAT, nullptr);
    xformElem = dl->addElem(KSDL_MULTMAT, xform);
    gsetElem[0] = dl->addElem(KSDL_GEOSET, gs);
    dl->addElem(KSDL_POPMAT, nullptr);
    const float *sc = getScaleVec();
    makeCullVol(std::max({kMinCull, sc[0], sc[1]}));
}

int ksFxBlade::update()
{
    // i/24 of 8π radians is four sine cycles around the ring, so alpha runs from 0.125 to 0.625.
    if (!alphaMade) {
        for (int i = 0; i < Segments; i++) {
            float s, c;
            sinCosDeg(static_cast<double>(i) / 24.0 * 8.0 * 3.141592653589793 * 57.29577951308232, &s, &c);
            bladeAlpha[i] = (1.5f + s) * 0.25f;
        }
        alphaMade = true;
    }
    const double elapsed = getElapsed();
    // A negative elapsed time leaves the colours and matrix untouched.
    if (elapsed < 0.0)
        return 0;
    float r, g, b;
    getColor(&r, &g, &b);
    float *colors = attrArray(0, PFGS_COLOR4);
    for (int v = 0; v < kVerts; v++) {
        float *c = colors + 4 * v;
        c[0] = r;
        c[1] = g;
        c[2] = b;
        // Both vertices of a pair share their sector's alpha; the closing pair 48 and 49 gives v/2
        // = 24, which wraps to sector 0.
        c[3] = bladeAlpha[(v / 2) % Segments];
    }
    ksDispList *dl = dlist();
    dl->updateElem(gsetElem[0]);
    const float *sc = getScaleVec();
    pfMatrix m;
    ksGetPosMat(getWCSPosValue(), &m.mat[0][0]);
    pfPreScaleMat(m, sc[0], sc[1], 1.0f, m);
    // elapsed × 180 degrees: one second turns half a revolution.
    pfPreRotMat(m, static_cast<float>(elapsed * 180.0), 0.0f, 0.0f, 1.0f, m);
    memcpy(xform, &m.mat[0][0], sizeof xform);
    dl->updateElem(xformElem);
    setCullSphere(std::max({kMinCull, sc[0], sc[1]}));
    return 0;
}
