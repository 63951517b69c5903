// Sound volumes: where an emitter has been, so the delay model can tell
// which point of its recent path emitted the sound reaching the ear now.
// Position records come from one pool shared by every volume.
#include "tnimage.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {
s_tnList *vols;
s_tnSVPos *pool; // free records, linked through `newer`

constexpr int kPoolGrowth = 200;
constexpr int kMaxFixed = 10;

float len3(const float v[3])
{
    return _tnGetSqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

float dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void sub3(float out[3], const float a[3], const float b[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = a[i] - b[i];
}

void give(s_tnSVPos *p)
{
    memset(p, 0, sizeof *p);
    p->newer = pool;
    pool = p;
}

s_tnSVPos *fresh(double t, const float p[3])
{
    s_tnSVPos *r = _tnAllocSVPos();
    if (r) {
        r->time = t;
        memcpy(r->xyz, p, sizeof r->xyz);
    }
    return r;
}

// The segment from `r` back to the record before it, measured since the
// last fixed position.
void measure(s_tnSVPos *r, const s_tnSVPos *older, double since)
{
    sub3(r->seg, older->xyz, r->xyz);
    r->segLen = len3(r->seg);
    r->segDur = static_cast<float>(r->time - since);
    r->segSpeed = r->segDur > 0.0f ? r->segLen / r->segDur : 0.0f;
}

// The radius of the sphere emitted at `x`, grown until t.
float radius(const s_tnSVPos *x, double t, float c)
{
    return static_cast<float>((t - x->time) * static_cast<double>(c));
}

void pointOnSegment(const s_tnSVPos *q, float l, const float e[3], float *d, float v[3])
{
    float x[3];
    for (int i = 0; i < 3; i++)
        x[i] = q->xyz[i] + l * q->seg[i];
    sub3(v, e, x);
    *d = len3(v);
}

// Whether the segment from Q back to P holds the point whose sound reaches
// E now; *d and v come in for Q and go out for the point (or for P when
// the search goes on).
bool segmentTest(const s_tnSVPos *q, const s_tnSVPos *p, const float e[3], double t, float c, bool start, float *d,
                 float v[3])
{
    const float dQ = *d;
    const float rQ = radius(q, t, c), rP = radius(p, t, c);
    sub3(v, e, p->xyz);
    const float dP = len3(v);
    *d = dP;
    float denom;
    if (q->segSpeed <= c) {
        if (rP < dP)
            return false;
        if (rP == dP)
            return true;
        denom = (rP - dP) + (dQ - rQ);
    } else {
        const bool a = dP <= rP;
        float eq[3];
        sub3(eq, e, q->xyz);
        const float h = dot3(q->seg, eq) / (q->segLen * q->segLen);
        bool b = false;
        if (h >= 0.0f && h <= 1.0f) {
            float x[3], ex[3];
            for (int i = 0; i < 3; i++)
                x[i] = q->xyz[i] + h * q->seg[i];
            sub3(ex, e, x);
            b = len3(ex) <= rQ + h * (rP - rQ);
        }
        if (!start && !a && !b)
            return false;
        denom = fabsf(rP - dP) + (dQ - rQ);
    }
    // A zero denominator: the emission point is Q itself.
    const float l = denom != 0.0f ? (dQ - rQ) / denom : 0.0f;
    pointOnSegment(q, l, e, d, v);
    return true;
}

int initSndVol()
{
    return _tnInitSndVol();
}
} // namespace

int _tnInitSndVol(void)
{
    if (!vols && !(vols = _tnNewList(100)))
        return -1;
    return 0;
}

s_tnSndVol *_tnNewSndVol(void)
{
    if (!vols)
        return nullptr;
    auto *v = static_cast<s_tnSndVol *>(_tnCalloc(sizeof(s_tnSndVol)));
    if (!v)
        return nullptr;
    if (_tnAdd(vols, v) < 0) {
        _tnFree(v);
        return nullptr;
    }
    return v;
}

int _tnDelSndVol(s_tnSndVol *vol)
{
    if (!vol || _tnRemove(vols, vol) < 0)
        return -1;
    _tnResetSndVol(vol);
    _tnFree(vol);
    return 0;
}

void _tnResetSndVol(s_tnSndVol *vol)
{
    if (!vol)
        return;
    for (s_tnSVPos *p = vol->oldest; p;) {
        s_tnSVPos *next = p->newer;
        give(p);
        p = next;
    }
    memset(vol, 0, sizeof *vol);
}

s_tnSVPos *_tnAllocSVPos(void)
{
    if (!vols)
        return nullptr;
    if (!pool) {
        auto *block = static_cast<s_tnSVPos *>(_tnCalloc(kPoolGrowth * static_cast<int>(sizeof(s_tnSVPos))));
        if (!block)
            return nullptr;
        for (int i = 0; i < kPoolGrowth; i++)
            give(&block[i]);
    }
    s_tnSVPos *r = pool;
    pool = r->newer;
    memset(r, 0, sizeof *r);
    return r;
}

int _tnUpdSndVol(s_tnSndVol *vol, const float p[3], double t)
{
    if (!vol)
        return -1;
    if (vol->count == 0) {
        s_tnSVPos *r = fresh(t, p);
        if (!r)
            return -1;
        vol->oldest = vol->lastFixed = vol->head = r;
        vol->count = 1;
        return 0;
    }
    if (vol->count == 1) {
        s_tnSVPos *b = fresh(t, p);
        s_tnSVPos *h = b ? fresh(t, p) : nullptr;
        if (!h) {
            if (b)
                give(b);
            return -1;
        }
        s_tnSVPos *o = vol->oldest;
        measure(b, o, o->time);
        b->older = o;
        o->newer = b;
        h->older = b;
        b->newer = h;
        vol->lastFixed = b;
        vol->head = h;
        vol->count = 2;
        return 0;
    }
    s_tnSVPos *h = vol->head;
    h->time = t;
    memcpy(h->xyz, p, sizeof h->xyz);
    measure(h, h->older, vol->lastFixed->time);
    if (h->segDur > 1.0f && h->segLen > 0.0f) {
        s_tnSVPos *n = fresh(t, p);
        if (!n)
            return -1;
        vol->lastFixed = h;
        vol->count++;
        n->older = h;
        h->newer = n;
        vol->head = n;
    }
    while (vol->count > kMaxFixed) {
        s_tnSVPos *old = vol->oldest;
        s_tnSVPos *next = old->newer;
        next->older = nullptr;
        next->segLen = next->segDur = next->segSpeed = 0.0f;
        memset(next->seg, 0, sizeof next->seg);
        vol->oldest = next;
        give(old);
        vol->count--;
    }
    return 0;
}

int _tnISectSndVol(s_tnSndVol *vol, const float ear[3], double t, float c, float *d, float v[3])
{
    if (!vol || vol->count == 0)
        return 0;
    const s_tnSVPos *head = vol->head;
    if (t == head->time && ear[0] == head->xyz[0] && ear[1] == head->xyz[1] && ear[2] == head->xyz[2]) {
        v[0] = v[1] = v[2] = 0.0f;
        *d = 0.0f;
        return 1;
    }
    if (vol->count == 1)
        return 0;
    if (vol->count == 2 && head->segLen == 0.0f && vol->lastFixed->segLen == 0.0f) {
        // Standing: heard from when the first sphere arrives until the last
        // one (the emitter stopped at the head's time) has passed.
        sub3(v, ear, vol->oldest->xyz);
        const float v2 = dot3(v, v);
        const float rOld = radius(vol->oldest, t, c);
        if (rOld * rOld < v2)
            return 0;
        if (t == head->time) {
            *d = _tnGetSqrt(v2);
            return 1;
        }
        const float rHead = radius(head, t, c);
        if (v2 < rHead * rHead)
            return 0;
        *d = _tnGetSqrt(v2);
        return 1;
    }
    sub3(v, ear, head->xyz);
    *d = len3(v);
    const float s = vol->lastFixed->segSpeed;
    const float rHead = radius(head, t, c);
    bool start = false;
    if (s <= c) {
        if (*d == rHead)
            return 1;
        if (*d < rHead)
            return 0;
    } else {
        start = *d <= rHead;
    }
    for (const s_tnSVPos *q = head; q && q->older; q = q->older) {
        if (segmentTest(q, q->older, ear, t, c, start, d, v))
            return 1;
        start = false;
    }
    return 0;
}

void _tnRegisterSndVol(void)
{
    tnClassDef def = {};
    def.code = TN_SVC_SNDVOL;
    def.stem = "SndVol";
    def.init = initSndVol;
    _tnRegisterClass(def);
}
