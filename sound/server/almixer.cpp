#include "alengine.h"

#include "audio.h"
#include "lock.h"
#include "tnd.h"
#include "tndlog.h"
#include "tnproto.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

constexpr float kSampleMax = 8388607.0f;  // 24 significant bits
constexpr float kSampleMin = -8388608.0f;
// Partial sums stay far inside int32 whatever the voice count.
constexpr float kSumLimit = 1073741824.0f;

// Voices are mixed in groups: the low-pass filter is a recursion whose
// every sample waits on the one before, so one voice alone keeps the
// processor waiting; eight voices filtered side by side (two 4-wide
// vectors, each lane the same single-precision operations in the same
// order as one voice alone) fill that wait with useful work. Each voice
// still adds its samples to the mix in table order, so the result is the
// one of mixing them one by one.
constexpr int kLanes = 8;
constexpr int kChunk = 256; // frames per round of render, filter, mix
typedef float v4f __attribute__((vector_size(16)));

// Playback positions in the inner loops: frames as 32.32 fixed point, so
// a step never vanishes however far into the wave the voice is.
constexpr double kFix = 4294967296.0;

// trunc(sum + y * gain) without leaving the range an int32 holds. The
// order of min and max sends a NaN to the limit instead of into the cast.
// In single precision a constant input leaves the filter circling one unit
// in the last place, so the output alternates between the level and one
// below it; low cut-offs (60-80 Hz) shift the pass-band gain, stably.
inline int32_t addScaled(int32_t sum, float y, float gain)
{
    const float v = static_cast<float>(sum) + y * gain;
    return static_cast<int32_t>(std::max(-kSumLimit, std::min(kSumLimit, v)));
}

bool loops(const ALWave *w)
{
    return w->loopType != 0 && w->loopBegin >= 0 && w->loopBegin < w->loopEnd && w->loopEnd <= w->frames;
}

void endVoice(ALVoice *v)
{
    if (v->flags & AL_ACTIVE)
        gAL.active--;
    v->flags = AL_ENDED;
    v->heard = false;
}

// One voice (or tail) as a lane of a group, for one pass.
struct Lane {
    ALVoice *v;
    const ALWave *w;
    int count;       // frames mixed this pass
    uint64_t p;      // position, 32.32
    uint64_t step;   // 32.32
    uint64_t limit;  // whole frames at which a loop jumps back; none: UINT64_MAX
    uint64_t loopBegin;
    // Gains: from g0 by d per frame for `ramp` frames, then g1.
    float g0[4], d[4], g1[4];
    int ramp;
};

// Gains that move from `from` towards `to` and get there after `frames`
// frames (at once when frames is 0), over a pass of `count` frames.
void schedule(Lane &l, const float from[4], const float to[4], int frames, int count)
{
    if (frames <= 0) {
        for (int k = 0; k < 4; k++)
            l.g0[k] = l.g1[k] = to[k], l.d[k] = 0.0f;
        l.ramp = 0;
        return;
    }
    const int span = frames < count ? frames : count;
    const float part = static_cast<float>(span) / static_cast<float>(frames);
    bool moves = false;
    for (int k = 0; k < 4; k++) {
        l.g0[k] = from[k];
        l.g1[k] = span == frames ? to[k] : from[k] + (to[k] - from[k]) * part;
        l.d[k] = (l.g1[k] - l.g0[k]) / static_cast<float>(span);
        moves = moves || l.d[k] != 0.0f;
    }
    l.ramp = moves ? span : 0;
    if (!moves)
        for (int k = 0; k < 4; k++)
            l.g0[k] = l.g1[k];
}

// Readies a voice for a pass of n frames: its filter, its step and how
// far it plays. `tailLeft` > 0 makes it a tail fading to zero in that many
// frames. False when there is nothing to mix (a one-shot wave ran out).
bool prepare(Lane &l, ALVoice *v, const ALWave *w, int n, int tailLeft)
{
    setLowpassCoefficients(v);
    const float step = static_cast<float>(w->rate) / static_cast<float>(gAL.rate) * v->attr.pbend;
    if (v->flags & AL_RESTART) {
        v->flags &= ~AL_RESTART;
        v->slot = 0;
        for (int k = 0; k < 4; k++)
            v->xh[k] = v->yh[k] = 0.0f;
        v->pos = 0.0;
    }
    double fixStep = static_cast<double>(step) * kFix;
    if (!(fixStep >= 1.0))
        fixStep = 1.0;
    else if (fixStep > 2147483647.0 * kFix)
        fixStep = 2147483647.0 * kFix;
    l.v = v;
    l.w = w;
    l.step = static_cast<uint64_t>(fixStep);
    l.p = static_cast<uint64_t>(v->pos * kFix);
    const double stepFrames = static_cast<double>(l.step) / kFix;

    int count = n;
    l.limit = UINT64_MAX;
    l.loopBegin = 0;
    if (loops(w)) {
        l.limit = static_cast<uint64_t>(w->loopEnd);
        l.loopBegin = static_cast<uint64_t>(w->loopBegin);
    } else if (static_cast<double>(w->frames) < v->pos + static_cast<double>(n) * stepFrames) {
        const double left = (static_cast<double>(w->frames) - v->pos) / stepFrames;
        count = left > static_cast<double>(n) ? n : left > 0.0 ? static_cast<int>(left) : 0;
    }
    if (tailLeft > 0 && tailLeft < count)
        count = tailLeft;
    l.count = count;
    if (count <= 0)
        return false;

    if (tailLeft > 0) {
        const float zero[4] = {0, 0, 0, 0};
        schedule(l, v->gain, zero, tailLeft, count);
    } else {
        float target[4];
        computeVoiceGains(v, target);
        // A fresh start begins at its gains; after a restart the new
        // sound fades in while the old one fades out; any other change of
        // level or position is spread over the pass.
        const int frames = v->ramp < 0 ? 0 : v->ramp > 0 ? v->ramp : count;
        schedule(l, v->gain, target, frames, count);
        v->ramp = v->ramp > count ? v->ramp - count : 0;
    }
    return true;
}

// One frame of the filter input: the wave read at p, interpolated between
// neighbouring frames (the last frame stands in for its missing partner,
// and nothing outside the wave is read). The fraction is the position's
// top 24 fraction bits, as much as a float carries.
inline float frameAt(const int16_t *s, uint64_t frames, uint64_t p)
{
    const uint64_t i = p >> 32;
    float a = 0.0f, b = 0.0f;
    if (i < frames) {
        a = s[i];
        b = i + 1 < frames ? s[i + 1] : a;
    }
    const float frac = static_cast<float>(static_cast<int32_t>((p >> 8) & 0xffffff)) * (1.0f / 16777216.0f);
    return a + (b - a) * frac;
}

// The filter input of one lane for frames [0, m), written every kLanes
// floats. Four frames at a time where none of them is the last of the
// wave or jumps back to a loop's start.
void render(Lane &l, float *x, int m)
{
    const int16_t *s = l.w->samples;
    const uint64_t frames = static_cast<uint64_t>(l.w->frames);
    uint64_t p = l.p;
    const uint64_t step = l.step, limit = l.limit;
    const __m128 scale = _mm_set1_ps(1.0f / 16777216.0f);
    const __m128i low24 = _mm_set1_epi32(0xffffff);
    int f = 0;
    while (f < m) {
        const uint64_t p3 = p + 3 * step, p4 = p3 + step;
        if (f + 4 <= m && (p4 >> 32) < limit && (p3 >> 32) + 1 < frames) {
            const uint64_t p1 = p + step, p2 = p1 + step;
            const uint64_t i0 = p >> 32, i1 = p1 >> 32, i2 = p2 >> 32, i3 = p3 >> 32;
            const __m128 a = _mm_cvtepi32_ps(_mm_setr_epi32(s[i0], s[i1], s[i2], s[i3]));
            const __m128 b = _mm_cvtepi32_ps(_mm_setr_epi32(s[i0 + 1], s[i1 + 1], s[i2 + 1], s[i3 + 1]));
            const __m128i bits = _mm_setr_epi32(static_cast<int32_t>(p >> 8), static_cast<int32_t>(p1 >> 8),
                                                static_cast<int32_t>(p2 >> 8), static_cast<int32_t>(p3 >> 8));
            const __m128 frac = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(bits, low24)), scale);
            alignas(16) float out[4];
            _mm_store_ps(out, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), frac)));
            x[kLanes * f] = out[0];
            x[kLanes * (f + 1)] = out[1];
            x[kLanes * (f + 2)] = out[2];
            x[kLanes * (f + 3)] = out[3];
            p = p4;
            f += 4;
            continue;
        }
        x[kLanes * f] = frameAt(s, frames, p);
        p += step;
        if ((p >> 32) >= limit)
            p = (l.loopBegin << 32) | (p & 0xffffffffu);
        f++;
    }
    l.p = p;
}

// Adds y x gain to the frames of one lane, 4 samples to a vector:
// trunc(sum + y x gain) in single precision, held inside kSumLimit.
template <int C>
inline void addFrames(int32_t *out, const __m128 y, const __m128 g)
{
    const __m128 lim = _mm_set1_ps(kSumLimit), neg = _mm_set1_ps(-kSumLimit);
    const __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out));
    __m128 v = _mm_add_ps(_mm_cvtepi32_ps(sum), _mm_mul_ps(y, g));
    // min before max: a NaN becomes the limit.
    v = _mm_max_ps(_mm_min_ps(v, lim), neg);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_cvttps_epi32(v));
}

template <int C>
void mixLane(const Lane &l, const float *y, int32_t *out, int from, int m)
{
    // Gains for frame t (counted from 1 in the pass) while ramping:
    // g0 + d t; afterwards g1.
    const __m128 g0 = C == 2 ? _mm_setr_ps(l.g0[0], l.g0[1], l.g0[0], l.g0[1]) : _mm_loadu_ps(l.g0);
    const __m128 d = C == 2 ? _mm_setr_ps(l.d[0], l.d[1], l.d[0], l.d[1]) : _mm_loadu_ps(l.d);
    const __m128 g1 = C == 2 ? _mm_setr_ps(l.g1[0], l.g1[1], l.g1[0], l.g1[1]) : _mm_loadu_ps(l.g1);
    const int rampEnd = std::max(0, std::min(m, l.ramp - from));
    int f = 0;
    if (C == 2) {
        for (; f + 2 <= rampEnd; f += 2) {
            const float t = static_cast<float>(from + f + 1), u = t + 1.0f;
            const __m128 g = _mm_add_ps(g0, _mm_mul_ps(d, _mm_setr_ps(t, t, u, u)));
            const float y0 = y[kLanes * f], y1 = y[kLanes * (f + 1)];
            addFrames<C>(out + 2 * f, _mm_setr_ps(y0, y0, y1, y1), g);
        }
        auto single = [&](int at, bool ramping) {
            const float t = static_cast<float>(from + at + 1);
            for (int k = 0; k < 2; k++)
                out[2 * at + k] = addScaled(out[2 * at + k], y[kLanes * at], ramping ? l.g0[k] + l.d[k] * t : l.g1[k]);
        };
        if (f < rampEnd)
            single(f++, true);
        for (; f + 2 <= m; f += 2) {
            const float y0 = y[kLanes * f], y1 = y[kLanes * (f + 1)];
            addFrames<C>(out + 2 * f, _mm_setr_ps(y0, y0, y1, y1), g1);
        }
        if (f < m)
            single(f, false);
    } else {
        for (; f < rampEnd; f++) {
            const __m128 g = _mm_add_ps(g0, _mm_mul_ps(d, _mm_set1_ps(static_cast<float>(from + f + 1))));
            addFrames<C>(out + 4 * f, _mm_set1_ps(y[kLanes * f]), g);
        }
        for (; f < m; f++)
            addFrames<C>(out + 4 * f, _mm_set1_ps(y[kLanes * f]), g1);
    }
}

inline v4f load4(const float *p)
{
    v4f v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Mixes up to kLanes prepared lanes into buf, in lane order.
template <int C>
void mixGroup(Lane *lanes, int nl, int32_t *buf)
{
    // Rows of kLanes floats: three rows of history, then a chunk.
    alignas(16) float X[(3 + kChunk) * kLanes];
    alignas(16) float Y[(3 + kChunk) * kLanes];
    alignas(16) float A1[kLanes] = {}, A2[kLanes] = {}, A3[kLanes] = {};
    alignas(16) float B0[kLanes] = {}, B1[kLanes] = {}, B2[kLanes] = {}, B3[kLanes] = {};
    memset(X, 0, sizeof(float) * 3 * kLanes);
    memset(Y, 0, sizeof(float) * 3 * kLanes);
    int most = 0;
    for (int k = 0; k < nl; k++) {
        const ALVoice *v = lanes[k].v;
        A1[k] = v->a[1];
        A2[k] = v->a[2];
        A3[k] = v->a[3];
        B0[k] = v->b[0];
        B1[k] = v->b[1];
        B2[k] = v->b[2];
        B3[k] = v->b[3];
        // The newest history entry sits at the filter slot.
        const int s = v->slot & 3;
        X[2 * kLanes + k] = v->xh[s];
        X[1 * kLanes + k] = v->xh[(s + 3) & 3];
        X[0 * kLanes + k] = v->xh[(s + 2) & 3];
        Y[2 * kLanes + k] = v->yh[s];
        Y[1 * kLanes + k] = v->yh[(s + 3) & 3];
        Y[0 * kLanes + k] = v->yh[(s + 2) & 3];
        most = std::max(most, lanes[k].count);
    }
    v4f a1[2], a2[2], a3[2], b0[2], b1[2], b2[2], b3[2], y1[2], y2[2], y3[2];
    for (int h = 0; h < 2; h++) {
        a1[h] = load4(A1 + 4 * h);
        a2[h] = load4(A2 + 4 * h);
        a3[h] = load4(A3 + 4 * h);
        b0[h] = load4(B0 + 4 * h);
        b1[h] = load4(B1 + 4 * h);
        b2[h] = load4(B2 + 4 * h);
        b3[h] = load4(B3 + 4 * h);
        y1[h] = load4(Y + 2 * kLanes + 4 * h);
        y2[h] = load4(Y + 1 * kLanes + 4 * h);
        y3[h] = load4(Y + 0 * kLanes + 4 * h);
    }

    for (int c0 = 0; c0 < most; c0 += kChunk) {
        const int m = std::min(kChunk, most - c0);
        for (int k = 0; k < kLanes; k++) {
            const int mine = k < nl ? std::max(0, std::min(m, lanes[k].count - c0)) : 0;
            if (mine > 0)
                render(lanes[k], X + 3 * kLanes + k, mine);
            for (int f = mine; f < m; f++)
                X[(3 + f) * kLanes + k] = 0.0f;
        }
        // y0 = b0 x0 + (b1 x1 - a1 y1) + (b2 x2 - a2 y2) + (b3 x3 - a3 y3)
        for (int f = 0; f < m; f++) {
            const float *row = X + (3 + f) * kLanes;
            float *out = Y + (3 + f) * kLanes;
            for (int h = 0; h < 2; h++) {
                const v4f x0 = load4(row + 4 * h);
                const v4f x1 = load4(row - 1 * kLanes + 4 * h);
                const v4f x2 = load4(row - 2 * kLanes + 4 * h);
                const v4f x3 = load4(row - 3 * kLanes + 4 * h);
                const v4f y0 = b0[h] * x0 + (b1[h] * x1 - a1[h] * y1[h]) + (b2[h] * x2 - a2[h] * y2[h]) +
                               (b3[h] * x3 - a3[h] * y3[h]);
                memcpy(out + 4 * h, &y0, sizeof y0);
                y3[h] = y2[h];
                y2[h] = y1[h];
                y1[h] = y0;
            }
        }
        for (int k = 0; k < nl; k++) {
            Lane &l = lanes[k];
            const int mine = std::max(0, std::min(m, l.count - c0));
            if (mine <= 0)
                continue;
            mixLane<C>(l, Y + 3 * kLanes + k, buf + C * c0, c0, mine);
            if (c0 + mine == l.count) {
                // The lane's filter history as it stands after its last frame.
                ALVoice *v = l.v;
                const int e = 3 + mine - 1;
                v->slot = 0;
                v->xh[0] = X[e * kLanes + k];
                v->xh[3] = X[(e - 1) * kLanes + k];
                v->xh[2] = X[(e - 2) * kLanes + k];
                v->xh[1] = 0.0f;
                v->yh[0] = Y[e * kLanes + k];
                v->yh[3] = Y[(e - 1) * kLanes + k];
                v->yh[2] = Y[(e - 2) * kLanes + k];
                v->yh[1] = 0.0f;
            }
        }
        memmove(X, X + m * kLanes, sizeof(float) * 3 * kLanes);
        memmove(Y, Y + m * kLanes, sizeof(float) * 3 * kLanes);
    }
    for (int k = 0; k < nl; k++) {
        Lane &l = lanes[k];
        l.v->pos = static_cast<double>(l.p) / kFix;
        for (int c = 0; c < 4; c++)
            l.v->gain[c] = l.g1[c];
    }
}

void mixLanes(Lane *lanes, int nl, int32_t *buf)
{
    if (nl <= 0)
        return;
    if (gAL.channels == 2)
        mixGroup<2>(lanes, nl, buf);
    else
        mixGroup<4>(lanes, nl, buf);
}

// Collects voices into groups and mixes each full group.
struct Grouper {
    Lane lanes[kLanes];
    int n = 0;
    int32_t *buf;
    explicit Grouper(int32_t *b) : buf(b) {}
    Lane *next() { return &lanes[n]; }
    void added()
    {
        if (++n == kLanes)
            flush();
    }
    void flush()
    {
        mixLanes(lanes, n, buf);
        n = 0;
    }
};

template <int C>
void mixVoice(ALVoice *v, ALWave *w, int32_t *buf, int frames)
{
    Lane l;
    if (!prepare(l, v, w, frames, 0)) {
        endVoice(v);
        return;
    }
    if (C == 2)
        mixGroup<2>(&l, 1, buf);
    else
        mixGroup<4>(&l, 1, buf);
    v->heard = true;
}

template <int C>
void mixStream(int32_t *buf, int frames)
{
    if (!gAL.oring || gAL.osize <= 0)
        return;
    const int size = gAL.osize;
    int rd = gAL.ord.load();
    int avail = gAL.owr.load() - rd;
    if (avail < 0)
        avail += size;
    const int m = avail < frames ? avail : frames;
    for (int f = 0; f < m; f++) {
        const int32_t *src = gAL.oring + 4 * rd;
        for (int k = 0; k < C; k++) {
            int64_t s = static_cast<int64_t>(buf[C * f + k]) + src[k];
            buf[C * f + k] = static_cast<int32_t>(s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : s);
        }
        rd = rd + 1 == size ? 0 : rd + 1;
    }
    gAL.ord.store(rd);
}

bool outputStreamEmpty()
{
    return !gAL.oring || gAL.ord.load() == gAL.owr.load();
}

bool nothingToPlay()
{
    // Active first: a release raises the fading count before it lowers the
    // active one.
    return gAL.active.load() <= 0 && gAL.fading.load() <= 0 && outputStreamEmpty();
}

// Sleeps while nothing plays, follows the device's rate, and waits for the
// port to drain to the low mark. 0 when the wait was ended (a reset).
int waitForOutputSpace()
{
    if (nothingToPlay()) {
        // The flag goes up before the last look, so a trigger after that
        // look sees it and posts.
        gAL.mixerSleeping = 1;
        while (nothingToPlay() && !gAL.stopMixer.load()) {
            if (sem_wait(&gAL.mixerSema) == 0)
                break;
            if (errno != EINTR)
                break;
        }
        gAL.mixerSleeping = 0;
    }
    if (gAL.stopMixer.load())
        return 0;

    int dev = getALOutputRate();
    if (dev != gAL.rate) {
        if (dev < 1) {
            tndLog(LOG_INFO, "existing output sample rate is undefined.  setting AL output sample rate to %d",
                   gAL.rate);
        } else {
            gAL.rate = dev;
            tndLog(LOG_INFO, "using existing AL output sample rate of %d", dev);
        }
    }
    const int queued = static_cast<int>(static_cast<float>(gAL.channels) * 1.5f * static_cast<float>(gAL.rate) /
                                        static_cast<float>(AL_PASSES));
    plAudioSetFillPoint(gAL.out, gAL.queueSize - queued);
    return plAudioWait(gAL.out);
}

// Plays the tails on, each until its fade ends.
void mixTails(int32_t *buf, int n)
{
    Grouper g(buf);
    for (ALTail &t : gAL.tails) {
        if (t.left <= 0)
            continue;
        const int wave = t.v.attr.wave;
        Lane *l = g.next();
        if (wave < 0 || wave >= static_cast<int>(gAL.waves.size()) ||
            !prepare(*l, &t.v, &gAL.waves[static_cast<size_t>(wave)], n, t.left)) {
            t.left = 0;
            gAL.fading--;
            continue;
        }
        t.left -= l->count;
        if (t.left <= 0) {
            t.left = 0;
            gAL.fading--;
        }
        g.added();
    }
    g.flush();
}

} // namespace

int alRampFrames(void)
{
    const int r = static_cast<int>(gAL.rate * AL_RAMP_SECONDS);
    return r > 0 ? r : 1;
}

void alFadeOut(ALVoice *v)
{
    if (!(v->flags & AL_ACTIVE) || !v->heard || gAL.tails.empty()) {
        v->heard = false;
        return;
    }
    // A free slot, else the tail nearest its end.
    ALTail *slot = &gAL.tails[0];
    for (ALTail &t : gAL.tails) {
        if (t.left <= 0) {
            slot = &t;
            break;
        }
        if (t.left < slot->left)
            slot = &t;
    }
    if (slot->left <= 0)
        gAL.fading++;
    slot->v = *v;
    slot->v.flags = AL_ACTIVE;
    slot->left = alRampFrames();
    v->heard = false;
}

int mixFrameCount(int rate, int channels, int queued)
{
    const float target = 2.5f * static_cast<float>(channels) * static_cast<float>(rate) / static_cast<float>(AL_PASSES);
    int n = static_cast<int>((target - static_cast<float>(queued)) / static_cast<float>(channels));
    if (n < 0)
        return 0;
    // Raised by 3 with bit 2 cleared: n + 3 or n - 1.
    return (n + 3) & ~4;
}

void computeVoiceGains(const ALVoice *v, float gains[4])
{
    for (int k = 0; k < 4; k++)
        gains[k] = 0.0f;
    float g = gAL.volume * v->attr.spl * 256.0f /
              static_cast<float>(std::pow(10.0, static_cast<double>(gAL.headroom) * 0.100343332));
    if (!std::isfinite(g))
        g = 0.0f;
    else if (g > 1e9f)
        g = 1e9f;
    else if (g < -1e9f)
        g = -1e9f;

    auto split = [](float p, float &neg, float &pos) {
        neg = pos = 1.0f;
        if (p > 0.0f)
            neg = p >= 1.0f ? 0.0f : 1.0f - p;
        else if (p < 0.0f)
            pos = p <= -1.0f ? 0.0f : 1.0f + p;
    };
    float left, right;
    split(v->attr.x, left, right);
    const ALInterface &i = gAL.ifs[v->iface >= 0 && v->iface < AL_NUM_INTERFACES ? v->iface : 0];
    auto put = [&](int output, float value) {
        if (output >= 1 && output <= 4)
            gains[output - 1] = value;
    };
    if (i.model == 1) {
        put(i.fl, left * g);
        put(i.fr, right * g);
        return;
    }
    float rear, front;
    split(v->attr.y, rear, front);
    put(i.fl, left * front * g);
    put(i.fr, right * front * g);
    put(i.rl, left * rear * g);
    put(i.rr, right * rear * g);
}

void setLowpassCoefficients(ALVoice *v)
{
    if (v->attr.lopass == v->fcut)
        return;
    v->fcut = v->attr.lopass;
    double f = v->fcut < 60.0f ? 60.0 : static_cast<double>(v->fcut);
    double w = f / static_cast<double>(gAL.rate > 0 ? gAL.rate : 44100);
    if (w > 0.4)
        w = 0.4;
    const double k = std::tan(M_PI * w);
    const double e = k + 1.0, d = k - 1.0;
    const double k2 = k * k, k3 = k2 * k;
    const double h = e * (k2 + e);
    v->a[0] = 1.0f;
    v->a[1] = static_cast<float>((2.0 * e * e * d + d * (k2 + e)) / h);
    v->a[2] = static_cast<float>((e * (k2 - d) + 2.0 * e * d * d) / h);
    v->a[3] = static_cast<float>(d * (k2 - d) / h);
    v->b[0] = v->b[3] = static_cast<float>(k3 / h);
    v->b[1] = v->b[2] = static_cast<float>(3.0 * k3 / h);
}

float lowpassStep(float x, ALVoice *v)
{
    const int s = (v->slot + 1) & 3;
    v->slot = s;
    v->xh[s] = x;
    const int s1 = (s + 3) & 3, s2 = (s + 2) & 3, s3 = (s + 1) & 3;
    const float y = v->b[0] * x + (v->b[1] * v->xh[s1] - v->a[1] * v->yh[s1]) +
                    (v->b[2] * v->xh[s2] - v->a[2] * v->yh[s2]) + (v->b[3] * v->xh[s3] - v->a[3] * v->yh[s3]);
    v->yh[s] = y;
    return y;
}

void mixVoiceStereo(ALVoice *v, ALWave *w, int32_t *buf, int frames) { mixVoice<2>(v, w, buf, frames); }
void mixVoiceQuad(ALVoice *v, ALWave *w, int32_t *buf, int frames) { mixVoice<4>(v, w, buf, frames); }
void mixStreamStereo(int32_t *buf, int frames) { mixStream<2>(buf, frames); }
void mixStreamQuad(int32_t *buf, int frames) { mixStream<4>(buf, frames); }

void mixPassInto(int32_t *buf, int n)
{
    const double deadline = _getClockSecs() + 0.8 / AL_PASSES;
    const int c = gAL.channels;
    std::lock_guard<std::mutex> g(gAL.lock);
    memset(buf, 0, sizeof(int32_t) * static_cast<size_t>(c) * static_cast<size_t>(n));
    if (c == 2)
        mixStreamStereo(buf, n);
    else
        mixStreamQuad(buf, n);
    if (n <= 0)
        return;
    mixTails(buf, n);

    Grouper group(buf);
    int reached = 0;
    const int nv = static_cast<int>(gAL.voices.size());
    for (; reached < nv; reached++) {
        if (_getClockSecs() > deadline)
            break;
        ALVoice &v = gAL.voices[static_cast<size_t>(reached)];
        if (!(v.flags & AL_ACTIVE))
            continue;
        if (v.attr.wave < 0 || v.attr.wave >= static_cast<int>(gAL.waves.size())) {
            endVoice(&v);
            continue;
        }
        if (!prepare(*group.next(), &v, &gAL.waves[static_cast<size_t>(v.attr.wave)], n, 0)) {
            endVoice(&v);
            continue;
        }
        v.heard = true;
        group.added();
    }
    group.flush();
    for (int k = 0; k < c * n; k++) {
        if (buf[k] > static_cast<int32_t>(kSampleMax))
            buf[k] = static_cast<int32_t>(kSampleMax);
        else if (buf[k] < static_cast<int32_t>(kSampleMin))
            buf[k] = static_cast<int32_t>(kSampleMin);
    }
    if (reached != gAL.lastReached) {
        gAL.lastReached = reached;
        tndLog(LOG_INFO, "processing %d voices per frame", reached);
    }
}

int mixerPass(void)
{
    if (!gAL.out)
        return 0;
    int n = mixFrameCount(gAL.rate, gAL.channels, plAudioFilled(gAL.out));
    const int most = static_cast<int>(gAL.mixBuf.size()) / gAL.channels;
    if (n > most)
        n = most;
    mixPassInto(gAL.mixBuf.data(), n);
    if (n > 0)
        plAudioWrite(gAL.out, gAL.mixBuf.data(), n * gAL.channels);
    return n;
}

void mixerLoop(void)
{
    while (!gAL.stopMixer.load()) {
        int r = waitForOutputSpace();
        if (gAL.stopMixer.load())
            break;
        if (r < 0) {
            plNapTick();
            continue;
        }
        if (r == 0)
            continue;
        mixerPass();
    }
}
