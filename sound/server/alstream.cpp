/*
 * Moves audio between clients and the AL device through two rings kept in gAL: an output ring of
 * four int32 channels per frame, filled here by resampled client packets and drained by the mixer,
 * and an input ring of two int16 channels per frame, filled by a capture thread and read back by
 * clients. Ring sizes come out of a shared frame budget, gAL.memFree, and are changed under
 * gAL.lock. A client packet that does not fit becomes a StreamWrite, which the engine calls again
 * through a callback until it is done. Only one such packet owns the output ring at a time.
 */
#include "alengine.h"

#include "audio.h"
#include "engine.h"
#include "lock.h"
#include "tndlog.h"
#include "tnproto.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Frames a writer may still add. One slot always stays empty, so rd == wr means empty, never full.
// Example: rd 2, wr 5, size 8 gives 2-5+8-1 = 4, and rd == wr gives size-1.
int freeFrames(int rd, int wr, int size)
{
    int room = rd - wr;
    if (room <= 0)
        room += size;
    return room - 1;
}

void wakeMixer()
{
    // Posts only while the mixer reports that it sleeps, so a busy mixer does not pile up
    // semaphore counts.
    if (gAL.mixerSleeping.load() && gAL.haveSema)
        sem_post(&gAL.mixerSema);
}

template <typename T>
int resizeRing(T *&ring, int &size, std::atomic<int> &rd, std::atomic<int> &wr, int n, int perFrame)
{
    // A request for the same size, or for more than this ring plus the free budget, is ignored and
    // returns 0. The budget counts frames: a 100-frame ring with 50 free allows up to 150.
    if (n == size || static_cast<long long>(n) > static_cast<long long>(size) + gAL.memFree)
        return 0;
    // The old ring goes before the new one is made. A failed allocation therefore leaves no ring,
    // size 0 and the budget restored, and n <= 0 simply frees the ring.
    delete[] ring;
    ring = nullptr;
    gAL.memFree += size;
    size = 0;
    rd = 0;
    wr = 0;
    if (n <= 0)
        return 0;
    // perFrame values per frame, zero-filled by the trailing ().
    ring = new (std::nothrow) T[static_cast<size_t>(n) * static_cast<size_t>(perFrame)]();
    if (!ring)
        return -1;
    gAL.memFree -= n;
    size = n;
    return 0;
}

void inputLoop()
{
    std::vector<int16_t> scratch;
    while (!gAL.stopInput.load()) {
        // Follows a device rate changed outside this process. A device that reports no rate keeps
        // irate.
        const int dev = getALInputRate();
        if (dev != gAL.irate) {
            if (dev < 1) {
                tndLog(LOG_INFO, "existing input sample rate is undefined.  setting AL input sample rate to %d",
                       gAL.irate);
            } else {
                gAL.irate = dev;
                tndLog(LOG_INFO, "using existing AL input sample rate of %d", dev);
            }
        }
        // fill counts two-channel samples, so each wake moves b = fill/2 frames; for example, fill
        // 960 gives 480 frames.
        const int fill = static_cast<int>(static_cast<float>(gAL.irate) * 2.0f / static_cast<float>(AL_PASSES));
        plAudioSetFillPoint(gAL.in, fill);
        const int r = plAudioWait(gAL.in);
        if (gAL.stopInput.load())
            break;
        // An error naps for a tick before the next try, so a failing port does not spin.
        if (r < 0)
            plNapTick();
        if (r <= 0)
            continue;
        const int b = fill / 2;
        const int size = gAL.isize;
        int wr = gAL.iwr.load();
        int n = size > 0 ? freeFrames(gAL.ird.load(), wr, size) : 0;
        if (n > b)
            n = b;
        if (n < 0)
            n = 0;
        // The write wraps. With size 8, wr 6 and n 4, two frames go at 6 and two at 0.
        int first = size - wr < n ? size - wr : n;
        if (first > 0)
            plAudioRead(gAL.in, gAL.iring + 2 * wr, 2 * first);
        if (n - first > 0)
            plAudioRead(gAL.in, gAL.iring, 2 * (n - first));
        // A full ring drops the newest input.
        if (b - n > 0) {
            // Reading the dropped frames into scratch still takes them off the port, so every wake
            // consumes b frames.
            scratch.resize(static_cast<size_t>(2 * (b - n)));
            plAudioRead(gAL.in, scratch.data(), 2 * (b - n));
        }
        // The write index is published only after the frames are in place, so a reader never sees
        // unfilled slots.
        if (size > 0)
            gAL.iwr.store((wr + n) % size);
    }
}

// Stream rates a client may ask for: a rate far below the engine's would
// make one packet of samples into hours of output.
bool saneRate(int r)
{
    return r >= 4000 && r <= 192000;
}

} // namespace

int resizeOutputStream(int frames)
{
    std::lock_guard<std::mutex> g(gAL.lock);
    // Each output frame holds four int32 channels.
    return resizeRing(gAL.oring, gAL.osize, gAL.ord, gAL.owr, frames, 4);
}

int resizeInputStream(int frames)
{
    // Refused, returning 0, while capture runs, because inputLoop writes into iring without taking
    // the lock.
    if (gAL.irunning)
        return 0;
    std::lock_guard<std::mutex> g(gAL.lock);
    return resizeRing(gAL.iring, gAL.isize, gAL.ird, gAL.iwr, frames, 2);
}

int setInputRunning(int v)
{
    // Only 0 and 1 count, and asking for the current state does nothing.
    if ((v != 0 && v != 1) || v == gAL.irunning)
        return 0;
    if (v == 0) {
        stopInputThread();
        gAL.irunning = 0;
        return 0;
    }
    if (getALInputRate() != gAL.irate)
        tndLog(LOG_INFO, "setting AL input sample rate to %d", gAL.irate);
    char name[32];
    // The port name carries the engine index: engine 2 opens tnd-al2-in.
    snprintf(name, sizeof name, "tnd-al%d-in", gAL.engineIndex);
    gAL.in = plAudioOpenInput(name, gAL.irate, AL_QUEUE);
    if (!gAL.in) {
        tndLog(LOG_ERR, "cannot open the AL input port: %s", plAudioError());
        return -1;
    }
    gAL.irunning = 1;
    // Cleared before the thread starts, so a flag left by the last stop does not end the new loop
    // at once.
    gAL.stopInput = false;
    gAL.input = std::thread(inputLoop);
    return 0;
}

int _ALSetFIFOPropiv(int prop, const int32_t *v)
{
    switch (prop) {
    case TNP_S_OUT_SIZE: return resizeOutputStream(v[0]);
    case TNP_S_OUT_RATE:
        if (!saneRate(v[0])) {
            engineRefuse(TNP_SET_FIFO_PROP, "output stream rate", v[0]);
            return -1;
        }
        gAL.orate = v[0];
        return 0;
    case TNP_S_IN_SIZE: return resizeInputStream(v[0]);
    case TNP_S_IN_RATE:
        if (!saneRate(v[0])) {
            engineRefuse(TNP_SET_FIFO_PROP, "input stream rate", v[0]);
            return -1;
        }
        gAL.irate = v[0];
        return 0;
    case TNP_S_IN_RUNNING: return setInputRunning(v[0]);
    // Unknown properties are ignored and report success.
    default: return 0;
    }
}

int _ALGetFIFOPropiv(int prop, int32_t *out)
{
    switch (prop) {
    // Returns the number of values written, or 0 for an unknown property.
    case TNP_S_OUT_SIZE: out[0] = gAL.osize; return 1;
    case TNP_S_OUT_RATE: out[0] = gAL.orate; return 1;
    case TNP_S_IN_SIZE: out[0] = gAL.isize; return 1;
    case TNP_S_IN_RATE: out[0] = gAL.irate; return 1;
    case TNP_S_IN_RUNNING: out[0] = gAL.irunning; return 1;
    default: return 0;
    }
}

namespace {

// One packet of stream samples on its way into the output ring. A packet
// that does not fit waits outside the engine's loop (the engine carries it
// on from there); one packet has the ring at a time, so two writers never
// interleave their frames.
struct StreamWrite {
    // Never 0, because gNextWrite starts at 1. A gWriter of 0 means no packet owns the ring.
    uint64_t id;
    unsigned resets; // the engine's reset count when it came
    std::vector<int16_t> s;
    int n, channels;
    // t is the source position of the next output frame. o is the number of source frames stepped
    // per output frame.
    float t = 0.0f, o;
    float gain[4] = {0, 0, 0, 0};
    // A packet destroyed before it finishes releases the ring, so other packets do not wait on it
    // for ever.
    ~StreamWrite()
    {
        if (gWriter == id)
            gWriter = 0;
    }
    static uint64_t gWriter;
};

uint64_t StreamWrite::gWriter = 0;
uint64_t gNextWrite = 1;

std::shared_ptr<StreamWrite> newWrite(int n, int channels, const int16_t *s)
{
    auto w = std::make_shared<StreamWrite>();
    w->id = gNextWrite++;
    w->resets = gAL.resets;
    w->s.assign(s, s + static_cast<size_t>(n) * static_cast<size_t>(channels));
    w->n = n;
    w->channels = channels;
    // A 22050 stream on a 44100 engine gives o = 0.5, so each source frame yields two output
    // frames.
    w->o = static_cast<float>(gAL.orate) / static_cast<float>(gAL.rate);
    // Each step of headroom divides the gain by the same factor.
    const float g = gAL.volume * 256.0f /
                    static_cast<float>(std::pow(10.0, static_cast<double>(gAL.headroom) * 0.100343332));
    const ALInterface &i = gAL.ifs[gAL.oiface];
    // Output numbers 1 to 4 pick a gain slot. Any other number leaves that slot at 0, so the
    // channel stays silent.
    auto put = [&](int output) {
        if (output >= 1 && output <= 4)
            w->gain[output - 1] = g;
    };
    put(i.fl);
    put(i.fr);
    // Rear outputs are fed only for a four-channel engine on a model 2 interface.
    if (gAL.channels == 4 && i.model == 2) {
        put(i.rl);
        put(i.rr);
    }
    return w;
}

// Writes what fits: true when the packet is done (or has to be dropped:
// the engine was reset, the ring went, or no mixer drains it).
bool writeSome(StreamWrite &w)
{
    // After a reset, or once the ring has gone or shrunk below two frames, the rest of the packet
    // is dropped.
    if (w.resets != gAL.resets || !gAL.oring || gAL.osize < 2)
        return true;
    // Another packet owns the ring, so this one waits its turn.
    if (StreamWrite::gWriter && StreamWrite::gWriter != w.id)
        return false;
    const int size = gAL.osize;
    const int16_t *s = w.s.data();
    const int n = w.n;
    while (w.t < static_cast<float>(n)) {
        const int k = static_cast<int>(w.t);
        const float frac = w.t - static_cast<float>(k);
        // The last source frame interpolates with itself.
        const int k1 = k + 1 < n ? k + 1 : k;
        const int wr = gAL.owr.load();
        if (freeFrames(gAL.ord.load(), wr, size) <= 0) {
            wakeMixer();
            // Without a mixer nothing drains the ring.
            if (!gAL.mixer.joinable())
                return true;
            // Claims the ring, so no other packet slips its frames in before this one resumes.
            StreamWrite::gWriter = w.id;
            return false;
        }
        int32_t *f = gAL.oring + 4 * wr;
        if (w.channels == 1) {
            // Linear interpolation: t = 2.25 between s[2] = 100 and s[3] = 200 gives 125.
            const float u = s[k] + (s[k1] - s[k]) * frac;
            for (int c = 0; c < 4; c++)
                f[c] = static_cast<int32_t>(w.gain[c] * u);
        } else {
            // Left feeds channels 0 and 2, right feeds channels 1 and 3.
            const float l = s[2 * k] + (s[2 * k1] - s[2 * k]) * frac;
            const float r = s[2 * k + 1] + (s[2 * k1 + 1] - s[2 * k + 1]) * frac;
            f[0] = static_cast<int32_t>(w.gain[0] * l);
            f[1] = static_cast<int32_t>(w.gain[1] * r);
            f[2] = static_cast<int32_t>(w.gain[2] * l);
            f[3] = static_cast<int32_t>(w.gain[3] * r);
        }
        // The frame is published only after all four channels are stored.
        gAL.owr.store(wr + 1 == size ? 0 : wr + 1);
        w.t += w.o;
    }
    if (StreamWrite::gWriter == w.id)
        StreamWrite::gWriter = 0;
    // Wakes the mixer only if the ring holds frames.
    if (gAL.ord.load() != gAL.owr.load())
        wakeMixer();
    return true;
}

} // namespace

// Returns 0 when the packet is written or dropped. It returns ENGINE_WAIT with *more set to a
// callback that the engine calls until it returns true; the callback keeps the packet alive.
int alSetFIFOSam(int n, int channels, const int16_t *s, std::function<bool()> *more)
{
    if (channels != 1 && channels != 2)
        return 0;
    // An empty ring would wait for ever.
    if (!gAL.oring || gAL.osize < 2 || n <= 0)
        return 0;
    auto w = newWrite(n, channels, s);
    if (writeSome(*w))
        return 0;
    *more = [w] { return writeSome(*w); };
    return ENGINE_WAIT;
}

// Blocks the caller, napping one tick between tries until the packet is done.
int _ALSetFIFOSam(int n, int channels, const int16_t *s)
{
    std::function<bool()> more;
    if (alSetFIFOSam(n, channels, s, &more) == ENGINE_WAIT)
        while (!more())
            plNapTick();
    return 0;
}

int alGetFIFOSam(int *n, int channels, int16_t *out)
{
    const int want = *n;
    *n = 0;
    // want must be below isize, because the ring never holds more than isize-1 frames.
    if ((channels != 1 && channels != 2) || !gAL.irunning || !gAL.iring || want <= 0 || want > gAL.isize - 1)
        return 0;
    const int size = gAL.isize;
    // Frames held. With wr 1, rd 6 and size 8 that is 1-6+8 = 3.
    int held = gAL.iwr.load() - gAL.ird.load();
    if (held < 0)
        held += size;
    if (held < want)
        return gAL.input.joinable() ? ENGINE_WAIT : 0;
    int rd = gAL.ird.load();
    for (int f = 0; f < want; f++) {
        const int16_t l = gAL.iring[2 * rd], r = gAL.iring[2 * rd + 1];
        if (channels == 1) {
            // Mono is the average of both channels: l 100 and r -50 give 25.
            out[f] = static_cast<int16_t>((l + r) >> 1);
        } else {
            out[2 * f] = l;
            out[2 * f + 1] = r;
        }
        rd = rd + 1 == size ? 0 : rd + 1;
        // The read index moves each frame, which frees each slot for the capture thread at once.
        gAL.ird.store(rd);
    }
    *n = want;
    return want;
}

int _ALGetFIFOSam(int *n, int channels, int16_t *out)
{
    const int want = *n;
    for (;;) {
        *n = want;
        // *n is reset on each try, because alGetFIFOSam zeroes it before returning ENGINE_WAIT.
        const int r = alGetFIFOSam(n, channels, out);
        if (r != ENGINE_WAIT)
            return r;
        plNapTick();
    }
}
