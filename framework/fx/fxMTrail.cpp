// Trail points are sampled in the application each frame the effect
// moved; every third sample is kept in a ring, and the strips are
// rewritten in place from the ring and the last three samples.
#include "fxMTrail.h"

#include "arenas.h"
#include "dlist.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prmath.h"
#include "volume.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Cross-section directions: row i turned 10 i degrees, four directions a
// quarter turn apart, in the body's x-z plane.
float circleTable[36][4][4];
bool circleMade;

void makeCircle()
{
    for (int i = 0; i < 36; i++)
        for (int j = 0; j < 4; j++) {
            float s, c;
            pfSinCos(static_cast<float>(10 * i + 90 * j), &s, &c);
            circleTable[i][j][0] = s;
            circleTable[i][j][1] = 0.0f;
            circleTable[i][j][2] = c;
            circleTable[i][j][3] = 1.0f;
        }
    circleMade = true;
}

// Appends one vertex; answers the next free index.
struct Writer {
    float *tex, *coords, *colors;
    int n;
    void put(const float *q, const float *d, const float *w, float s, const float c[4])
    {
        for (int k = 0; k < 3; k++)
            coords[3 * n + k] = q[k] + (d ? d[k] * w[k] : 0.0f);
        tex[2 * n] = s;
        tex[2 * n + 1] = q[3];
        for (int k = 0; k < 4; k++)
            colors[4 * n + k] = c[k];
        n++;
    }
};
} // namespace

ksFxMTrail::ksFxMTrail(const ksFxMTrail *src)
    : ksFxShape(src, "MTrail DispList", 1), slot(0), stored(0), tail(0), capacity(1), samples(0),
      drawnSamples(0), fadeStart(0.0), lastFade(0.0f), recentPts{}, recentSecs{}
{
    trailPts = static_cast<float *>(ksMalloc(sizeof(float) * 4 * MaxPoints, ksGetSharedArena()));
    trailSecs = static_cast<float *>(ksMalloc(sizeof(float) * 16 * MaxPoints, ksGetSharedArena()));
    if (trailPts)
        memset(trailPts, 0, sizeof(float) * 4 * MaxPoints);
    if (trailSecs)
        memset(trailSecs, 0, sizeof(float) * 16 * MaxPoints);
    // Found on the search path, as every other file: the build writes it
    // into build/data (tools/mktrailtex) and programs put that on the path.
    setTexFile("mtrail.inta");
    constructDList();
    set(dlist());
    reset();
    if (!src) {
        setProp(KSFX_ALPHA, 1.0f);
        setProp(KSFX_TRAILLEN, 1.0f);
        setProp(KSFX_FADEDUR, -1.0f);
        setProp(KSFX_DURATION, -1.0f);
        setColor(0.75f, 0.75f, 0.75f);
        setScale(1.0f, 1.0f, 1.0f);
    }
    setType(KSFX_MTRAIL);
    // A copy already has the callback from its source.
    remFunc(KSFX_START_FUNC, resetMTrail, nullptr);
    addFunc(KSFX_START_FUNC, resetMTrail, nullptr);
}

ksFxMTrail::~ksFxMTrail()
{
    ksFree(trailPts);
    ksFree(trailSecs);
}

void ksFxMTrail::constructDList()
{
    auto *lengths = static_cast<int *>(zeroed(sizeof(int) * 4));
    auto *tex = static_cast<float *>(zeroed(sizeof(float) * 2 * MaxVerts));
    auto *coords = static_cast<float *>(zeroed(sizeof(float) * 3 * MaxVerts));
    auto *colors = static_cast<float *>(zeroed(sizeof(float) * 4 * MaxVerts));
    texturedMaterial();
    pfGeoSet *gs = getGSet();
    stripSet(0, 4, lengths, tex, coords, colors);
    // Drawn by reference: a per-buffer copy is sized when it is made, and
    // the trail's strips change their lengths every frame.
    gsetElem[0] = dlist()->addElem(KSDL_GEOSETREF, gs);
    makeCullVol(0.0f);
}

void ksFxMTrail::reset()
{
    stored = tail = slot = samples = drawnSamples = 0;
    fadeStart = 0.0;
    for (auto &p : recentPts)
        p[3] = 0.0f;
    setTLen();
}

void ksFxMTrail::resetMTrail(void *fx, void *)
{
    if (auto *t = dynamic_cast<ksFxMTrail *>(static_cast<ksFx *>(fx)))
        t->reset();
}

void ksFxMTrail::setTLen()
{
    const float len = getTrailLen();
    if (len > 1.0f) {
        // The rings hold no more.
        ksNotify(KS_NFY_WARN, 0, "ksFxMTrail::setTLen: trail length %g of fx '%s' is above 1, %d points kept",
                 static_cast<double>(len), getName() ? getName() : "", static_cast<int>(MaxPoints));
        capacity = MaxPoints;
        return;
    }
    // Nothing, a negative length or no number at all keeps one point.
    capacity = len > 0.0f ? static_cast<int>(len * static_cast<float>(MaxPoints)) : 0;
    if (capacity < 1)
        capacity = 1;
}

ksFx &ksFxMTrail::operator=(const ksFx &src)
{
    ksFx::operator=(src);
    reset();
    return *this;
}

void ksFxMTrail::updatePos()
{
    if (!circleMade)
        makeCircle();
    if (!trailPts || !trailSecs) {
        ksNotify(KS_NFY_WARN, 0, "ksFxMTrail::updatePos: null internal pointers");
        return;
    }
    slot = samples % 3;
    float *c = recentPts[slot];
    const float *p = recentPts[(slot + 2) % 3];
    float(*secs)[4] = recentSecs[slot];
    const float(*ring)[4] = circleTable[samples % 36];
    ksPosition at;
    getWCSPos(&at);
    pfMatrix m;
    ksGetPosMat(&at, &m.mat[0][0]);
    c[0] = m.mat[3][0];
    c[1] = m.mat[3][1];
    c[2] = m.mat[3][2];
    for (int k = 0; k < 4; k++) {
        pfVec3 d;
        pfXformVec3(d, pfVec3(ring[k][0], ring[k][1], ring[k][2]), m);
        secs[k][0] = d.vec[0];
        secs[k][1] = d.vec[1];
        secs[k][2] = d.vec[2];
        secs[k][3] = ring[k][3];
    }
    if (stored > 0) {
        const float dx = c[0] - p[0], dy = c[1] - p[1], dz = c[2] - p[2];
        c[3] = p[3] + std::sqrt(dx * dx + dy * dy + dz * dz) / 15.0f;
    }
    if (slot == 0) {
        const int at_ = stored % capacity;
        memcpy(trailSecs + 16 * at_, secs, sizeof(float) * 16);
        memcpy(trailPts + 4 * at_, c, sizeof(float) * 4);
        stored++;
        if (stored >= capacity)
            tail++;
    }
    samples++;
}

int ksFxMTrail::update()
{
    if (!trailPts || !trailSecs) {
        ksNotify(KS_NFY_WARN, 0, "ksFxMTrail::update: null internal pointers");
        return 0;
    }
    if (getChangeFlags() & PosChanged)
        updatePos();
    const float fadedur = getFadeDur();
    float f;
    if (fadedur == -1.0f) {
        f = 0.95f;
    } else if (samples > drawnSamples) {
        f = 0.95f;
        fadeStart = 0.0;
    } else if (fadeStart == 0.0) {
        fadeStart = ct;
        f = 1.0f;
    } else if (fadedur <= 0.0f) {
        // No fade time: gone as soon as it has stopped.
        f = 0.0f;
    } else {
        f = std::max(0.0f, 1.0f - static_cast<float>((ct - fadeStart) / static_cast<double>(fadedur)));
    }
    lastFade = f;
    float r, g, b;
    getColor(&r, &g, &b);
    const float head[4] = {r * f, g * f, b * f, getAlpha() * f};
    const float *scale = getScaleVec();
    const float w[3] = {scale[0] * 0.1f, scale[1] * 0.1f, scale[2] * 0.1f};

    pfGeoSet *gs = getGSet();
    auto *lengths = const_cast<int *>(pfGetGSetPrimLengths(gs));
    Writer out{};
    out.tex = attrArray(0, PFGS_TEXCOORD2);
    out.coords = attrArray(0, PFGS_COORD3);
    out.colors = attrArray(0, PFGS_COLOR4);
    for (int s = 0; s < 4; s++)
        lengths[s] = 0;
    for (int s = 0; s < 2; s++) {
        const int start = out.n;
        for (int k = 0; k <= slot; k++) {
            const float *q = recentPts[k];
            if (k == slot) {
                out.put(q, nullptr, w, 0.5f, head);
            } else {
                out.put(q, recentSecs[k][s], w, 0.0f, head);
                out.put(q, recentSecs[k][s + 2], w, 1.0f, head);
            }
        }
        lengths[s] = out.n - start;
    }
    // A capacity lowered since the points were stored never draws more
    // points than the ring holds.
    const int first = std::max(tail, stored - (capacity - 1));
    for (int s = 0; s < 2; s++) {
        const int start = out.n;
        for (int i = first; i < stored; i++) {
            const float *q = trailPts + 4 * (i % capacity);
            const float *d = trailSecs + 16 * (i % capacity);
            const float h = 1.0f - static_cast<float>(stored - i) / static_cast<float>(capacity);
            const float c[4] = {head[0] * h, head[1] * h, head[2] * h, head[3] * h};
            const float k = 0.5f - 0.4f * h;
            const float wb[3] = {scale[0] * k, scale[1] * k, scale[2] * k};
            if (slot == 0 && i == stored - 1) {
                out.put(q, nullptr, wb, 0.5f, c);
            } else {
                out.put(q, d + 4 * s, wb, 0.0f, c);
                out.put(q, d + 4 * (s + 2), wb, 1.0f, c);
            }
        }
        lengths[2 + s] = out.n - start;
    }
    dlist()->updateElem(gsetElem[0]);
    updateVol();
    drawnSamples = samples;
    return 0;
}

void ksFxMTrail::updateVol()
{
    pfVec3 pts[4];
    int n = 0;
    pts[n++] = pfVec3(recentPts[0][0], recentPts[0][1], recentPts[0][2]);
    auto add = [&](int i) {
        const float *q = trailPts + 4 * (i % capacity);
        pts[n++] = pfVec3(q[0], q[1], q[2]);
    };
    const int count = stored - tail;
    if (count < 2) {
        for (int i = tail; i < stored; i++)
            add(i);
    } else {
        // Two points a third apart would otherwise name the unwritten
        // entry past the newest.
        const int step = std::max(1, count / 3);
        add(stored - step);
        add(stored - 2 * step);
        add(tail);
    }
    _pfSphere sphere;
    pfSphereAroundPts(&sphere, pts, n);
    s_ksSphere s = {{sphere.center.vec[0], sphere.center.vec[1], sphere.center.vec[2]}, sphere.radius};
    getCullVol()->setSphere(&s);
}
