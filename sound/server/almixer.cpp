#include "alengine.h"

#include "audio.h"
#include "lock.h"
#include "tnd.h"
#include "tndlog.h"
#include "tnproto.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr float kSampleMax = 8388607.0f;  // 24 significant bits
constexpr float kSampleMin = -8388608.0f;
// Partial sums stay far inside int32 whatever the voice count.
constexpr float kSumLimit = 1073741824.0f;

// trunc(sum + y * gain) without leaving the range an int32 holds.
inline int32_t addScaled(int32_t sum, float y, float gain)
{
    float v = static_cast<float>(sum) + y * gain;
    if (!(v < kSumLimit))
        v = v != v ? static_cast<float>(sum) : kSumLimit;
    else if (v < -kSumLimit)
        v = -kSumLimit;
    return static_cast<int32_t>(v);
}

inline float sampleAt(const ALWave *w, int i)
{
    if (i < 0 || i >= w->frames)
        return 0.0f;
    return static_cast<float>(w->samples[i]);
}

// The sample after index i as the interpolation partner; at the end of
// the data the last frame stands in for it, so nothing outside the wave
// is read.
inline float partnerAt(const ALWave *w, int i)
{
    if (i + 1 < w->frames)
        return static_cast<float>(w->samples[i + 1]);
    return sampleAt(w, i);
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
}

template <int C>
void mixVoice(ALVoice *v, ALWave *w, int32_t *buf, int frames)
{
    setLowpassCoefficients(v);
    float gains[4];
    computeVoiceGains(v, gains);

    const float step = static_cast<float>(w->rate) / static_cast<float>(gAL.rate) * v->attr.pbend;
    if (v->flags & AL_RESTART) {
        v->flags &= ~AL_RESTART;
        v->slot = 0;
        for (int k = 0; k < 4; k++)
            v->xh[k] = v->yh[k] = 0.0f;
        v->pos = 0.0f;
    }

    int limit = INT_MAX;
    int count = frames;
    const bool looping = loops(w);
    if (looping) {
        limit = w->loopEnd;
    } else if (static_cast<float>(w->frames) < v->pos + static_cast<float>(frames) * step) {
        const float left = (static_cast<float>(w->frames) - v->pos) / step;
        count = left > static_cast<float>(frames) ? frames : static_cast<int>(left);
        if (count <= 0) {
            endVoice(v);
            return;
        }
    }

    float pos = v->pos;
    for (int f = 0; f < count; f++) {
        const int i = static_cast<int>(pos);
        const float a = sampleAt(w, i);
        const float b = partnerAt(w, i);
        float next = pos + step;
        const float whole = std::trunc(next);
        if (whole >= static_cast<float>(limit))
            next = static_cast<float>(w->loopBegin) + (next - whole);
        const float y = lowpassStep(a + (b - a) * (pos - static_cast<float>(i)), v);
        int32_t *out = buf + C * f;
        for (int k = 0; k < C; k++)
            out[k] = addScaled(out[k], y, gains[k]);
        pos = next;
    }
    v->pos = pos;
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

// Sleeps while nothing plays, follows the device's rate, and waits for the
// port to drain to the low mark. 0 when the wait was ended (a reset).
int waitForOutputSpace()
{
    if (gAL.active.load() <= 0 && outputStreamEmpty()) {
        // The flag goes up before the last look, so a trigger after that
        // look sees it and posts.
        gAL.mixerSleeping = 1;
        while (gAL.active.load() <= 0 && outputStreamEmpty() && !gAL.stopMixer.load()) {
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

} // namespace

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
        ALWave *w = &gAL.waves[static_cast<size_t>(v.attr.wave)];
        if (c == 2)
            mixVoiceStereo(&v, w, buf, n);
        else
            mixVoiceQuad(&v, w, buf, n);
    }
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
