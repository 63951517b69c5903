// The AL engine's mixer beside OpenAL Soft: 64 moving looping voices mixed
// into one second of 44100 Hz stereo; each figure is the fraction of real
// time one second of audio takes.
#include "alengine.h"
#include "audio.h"
#include "tndlog.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds one scene twice, once through the AL engine's _AL calls and once through OpenAL Soft's
// loopback device, and times how long each takes to render 20 passes of kPass frames with every
// voice moved before each pass. tndSetup, tndMove and tndTeardown drive the engine through the
// global gAL and mixPassInto. The OpenAL struct owns its device, context, buffers, sources and
// filters from open to close. Both sides use waveData and the same per-voice pitch, cutoff and
// place functions, so voice v gets matching settings in each. main runs sameAnswer first, and the
// benchmarks run only when it returns 0.98 or more.
constexpr int kRate = 44100;
constexpr int kVoices = 64;
constexpr int kWaves = 8;
// kPass times kPasses is 44100 frames, exactly kRate, which is what makes one benchmark iteration
// one second of audio.
constexpr int kPass = 2205; // 50 ms
constexpr int kPasses = 20; // one second

// Log hook that drops every message; tndSetup installs it first so the engine prints nothing
// during timing.
void quiet(int, const char *) {}

// Wave w: a one-second loop of two sines.
std::vector<int16_t> waveData(int w)
{
    // One int16_t per frame for kRate frames: a mono loop of one second. For w = 0 the sines are
    // 110 Hz and 275 Hz. Both frequencies are whole cycles per second for every w, so the loop's
    // end meets its start, and the peaks add to at most 16000, well inside int16_t.
    std::vector<int16_t> s(kRate);
    const double f1 = 110.0 * (w + 1), f2 = f1 * 2.5;
    for (int k = 0; k < kRate; k++)
        s[static_cast<size_t>(k)] = static_cast<int16_t>(
            12000 * std::sin(2 * M_PI * f1 * k / kRate) + 4000 * std::sin(2 * M_PI * f2 * k / kRate));
    return s;
}

// These spread the voices 0..63 evenly. Pitch runs from 0.5 to 2.0, cutoff runs on a log scale
// from 200 Hz to 200 * 100 = 20000 Hz, and x runs from -1 to 1. For example, voice 63 gets pitch
// 2.0, cutoff 20000 and x 1.
float pitchOf(int v) { return 0.5f + 1.5f * static_cast<float>(v) / (kVoices - 1); }
float cutoffOf(int v) { return 200.0f * std::pow(100.0f, static_cast<float>(v) / (kVoices - 1)); }
float xOf(int v) { return -1.0f + 2.0f * static_cast<float>(v) / (kVoices - 1); }
// Where voice v is at pass p: swinging around its place.
float xAt(int v, int p) { return std::max(-1.0f, std::min(1.0f, xOf(v) + 0.2f * std::sin(0.7f * static_cast<float>(p + v)))); }

// ---- the AL engine's mixer

bool tndSetup(int voices, bool plain)
{
    tndSetLogHook(quiet);
    // tndTeardown passes nullptr to plAudioSelect to undo this selection after _ALShutdown.
    plAudioSelect("mem");
    gAL.manualMixer = true;
    // The options are sized for kVoices even when fewer voices are set up. kWaves * kRate is
    // 352800, the total sample count of the eight waves loaded below.
    ALOptions opt = {kRate, kVoices, kWaves, kWaves * kRate, 2};
    // A negative return is a failed start; the callers turn it into a skipped benchmark or a zero
    // correlation.
    if (initALEngine(&opt) < 0)
        return false;
    // Each wave takes its samples plus three _ALSetWaveHdriv settings; the last one passes the
    // pair {0, kRate}, which spans every sample of the wave.
    for (int w = 0; w < kWaves; w++) {
        const auto s = waveData(w);
        int32_t n = kRate;
        _ALSetWaveHdriv(w, 1, &n);
        _ALSetWaveSam(w, 0, 0, kRate, s.data());
        n = 1;
        _ALSetWaveHdriv(w, 4, &n);
        int32_t loop[2] = {0, kRate};
        _ALSetWaveHdriv(w, 6, loop);
    }
    _ALSetPropf(28, 0.0f);
    // Every attribute is set before _ALTriggerVoice starts the voice, in the same order tndMove
    // uses. With plain set, each voice has gain 1, pitch 1, cutoff 22050 (half of kRate) and x 0,
    // which is the case sameAnswer compares.
    for (int v = 0; v < voices; v++) {
        _ALSetWave(v % kWaves);
        _ALSetSPL(plain ? 1.0f : 1.0f / 16);
        _ALSetPBend(plain ? 1.0f : pitchOf(v));
        _ALSetLopass(plain ? 22050.0f : cutoffOf(v));
        _ALSetPos(plain ? 0.0f : xOf(v), 0, 0);
        _ALTriggerVoice(v, 1);
    }
    return true;
}

// Moves every voice for pass p: its attributes again, with the new place.
void tndMove(int voices, int p)
{
    // Apart from the position, every value is the one tndSetup gave without plain, so between
    // passes only x changes. For example, voice 0 at pass 0 sits at max(-1, -1 + 0.2 * sin 0) =
    // -1.
    for (int v = 0; v < voices; v++) {
        _ALSetWave(v % kWaves);
        _ALSetSPL(1.0f / 16);
        _ALSetPBend(pitchOf(v));
        _ALSetLopass(cutoffOf(v));
        _ALSetPos(xAt(v, p), 0, 0);
        _ALUpdateVoice(v, 1);
    }
}

void tndTeardown()
{
    // Reverses tndSetup: the engine is shut down before the back end is deselected.
    _ALShutdown();
    plAudioSelect(nullptr);
}

// ---- OpenAL Soft through its loopback device

struct OpenAL {
    // Handles made by open. close deletes the first `used` sources and filters and all kWaves
    // buffers.
    ALCdevice *dev = nullptr;
    ALCcontext *ctx = nullptr;
    ALuint buffers[kWaves] = {};
    ALuint sources[kVoices] = {};
    ALuint filters[kVoices] = {};
    // Count of sources and filters that open generated; move and close only touch this many.
    int used = 0;

    // Returns false at the first failing step. A false return can leave dev or ctx set, and close
    // releases whichever one is.
    bool open(int voices, bool plain)
    {
        dev = alcLoopbackOpenDeviceSOFT(nullptr);
        if (!dev)
            return false;
        // Requests stereo float output at kRate with HRTF off and room for kVoices mono sources;
        // the list ends with 0.
        const ALCint attrs[] = {ALC_FREQUENCY,        kRate,         ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                                ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_HRTF_SOFT,           ALC_FALSE,
                                ALC_MONO_SOURCES,     kVoices,       0};
        ctx = alcCreateContext(dev, attrs);
        if (!ctx || !alcMakeContextCurrent(ctx))
            return false;
        // AL_NONE turns off distance attenuation, so only gain, the filter and direction set each
        // source's level.
        alDistanceModel(AL_NONE);
        // Looks for the resampler named Linear. If none matches, index 0 is kept.
        ALint linear = 0;
        const ALint n = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
        for (ALint k = 0; k < n; k++)
            if (strcmp(alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, k), "Linear") == 0)
                linear = k;
        alGenBuffers(kWaves, buffers);
        for (int w = 0; w < kWaves; w++) {
            const auto s = waveData(w);
            // The size is in bytes, two per int16_t sample: 88200 for a one-second wave.
            alBufferData(buffers[w], AL_FORMAT_MONO16, s.data(), static_cast<ALsizei>(s.size() * 2), kRate);
        }
        used = voices;
        alGenSources(voices, sources);
        alGenFilters(voices, filters);
        for (int v = 0; v < voices; v++) {
            const float x = plain ? 0.0f : xOf(v);
            alSourcei(sources[v], AL_BUFFER, static_cast<ALint>(buffers[v % kWaves]));
            alSourcei(sources[v], AL_LOOPING, AL_TRUE);
            alSourcei(sources[v], AL_SOURCE_RESAMPLER_SOFT, linear);
            alSourcef(sources[v], AL_PITCH, plain ? 1.0f : pitchOf(v));
            alSourcef(sources[v], AL_GAIN, plain ? 1.0f : 1.0f / 16);
            // Puts the source on the unit circle in front of the listener, with z = -sqrt(1 -
            // x*x). x = 0 is straight ahead at distance 1 and x = 1 is to the right. max(0, …)
            // stops rounding from handing sqrt a negative number.
            alSource3f(sources[v], AL_POSITION, x, 0.0f, -std::sqrt(std::max(0.0f, 1.0f - x * x)));
            alFilteri(filters[v], AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            alFilterf(filters[v], AL_LOWPASS_GAIN, 1.0f);
            // The high-frequency gain is the voice's cutoff over 20000, capped at 1: voice 0 gets
            // 200/20000 = 0.01 and voice 63 gets 1.
            alFilterf(filters[v], AL_LOWPASS_GAINHF, plain ? 1.0f : std::min(1.0f, cutoffOf(v) / 20000.0f));
            alSourcei(sources[v], AL_DIRECT_FILTER, static_cast<ALint>(filters[v]));
        }
        // All sources start together. The single alGetError then reports any error left from the
        // whole setup.
        alSourcePlayv(voices, sources);
        return alGetError() == AL_NO_ERROR;
    }
    // Keeps the circle placement open uses, with x from xAt, so the same voice is at the same x as
    // in tndMove.
    void move(int p)
    {
        for (int v = 0; v < used; v++) {
            const float x = xAt(v, p);
            alSource3f(sources[v], AL_POSITION, x, 0.0f, -std::sqrt(std::max(0.0f, 1.0f - x * x)));
        }
    }
    // Does nothing to objects unless a context exists. The context is released as current and
    // destroyed before the device is closed, and both handles are cleared so a second call does
    // nothing.
    void close()
    {
        if (ctx) {
            alSourceStopv(used, sources);
            alDeleteSources(used, sources);
            alDeleteFilters(used, filters);
            alDeleteBuffers(kWaves, buffers);
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(ctx);
        }
        if (dev)
            alcCloseDevice(dev);
        ctx = nullptr;
        dev = nullptr;
    }
};

// Both sides render the same wave from one plain voice: the left channels
// must have the same shape (correlation near 1) before anything is timed.
double sameAnswer()
{
    // Four passes of interleaved stereo: 2 * 2205 * 4 = 17640 samples.
    std::vector<int32_t> ours(2 * kPass * 4);
    if (!tndSetup(1, true))
        return 0;
    for (int p = 0; p < 4; p++)
        mixPassInto(ours.data() + 2 * kPass * p, kPass);
    tndTeardown();
    OpenAL oal;
    std::vector<float> theirs(2 * kPass * 4);
    if (!oal.open(1, true))
        return 0;
    // One call renders the same 8820 frames the engine made in four passes, as interleaved floats.
    alcRenderSamplesSOFT(oal.dev, theirs.data(), kPass * 4);
    oal.close();
    double sab = 0, saa = 0, sbb = 0;
    // Skips the first 64 frames and reads only the left channel (even indices). sab / sqrt(saa *
    // sbb) is the normalised correlation, so the different scales of int32 and float output do not
    // matter.
    for (int f = 64; f < kPass * 4; f++) {
        const double a = ours[2 * static_cast<size_t>(f)], b = theirs[2 * static_cast<size_t>(f)];
        sab += a * b;
        saa += a * a;
        sbb += b * b;
    }
    // Returns 0 when either side is silent, which main then treats as a disagreement.
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

void BM_TndMixer64Voices(benchmark::State &state)
{
    // Setup and teardown sit outside the timed loop. Each iteration moves the voices and mixes
    // them for 20 passes, one second of audio.
    if (!tndSetup(kVoices, false)) {
        state.SkipWithError("the AL engine did not start");
        return;
    }
    std::vector<int32_t> buf(2 * kPass);
    for (auto _ : state) {
        for (int p = 0; p < kPasses; p++) {
            tndMove(kVoices, p);
            mixPassInto(buf.data(), kPass);
        }
        benchmark::DoNotOptimize(buf.data());
    }
    // Only the value left after the last timed pass is checked. Anything other than kVoices turns
    // the run into an error instead of a timing.
    if (gAL.lastReached != kVoices)
        state.SkipWithError("a pass ran out of its time budget before the last voice");
    // kIsRate divides iterations by elapsed seconds and kInvert flips the result, giving seconds
    // per iteration. A value of 0.05 means one second of audio took 50 ms to render.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    tndTeardown();
}

void BM_OpenALSoft64Voices(benchmark::State &state)
{
    OpenAL oal;
    if (!oal.open(kVoices, false)) {
        // close runs on failure too, releasing any device or context open made before it failed.
        oal.close();
        state.SkipWithError("no OpenAL Soft loopback device");
        return;
    }
    std::vector<float> buf(2 * kPass);
    for (auto _ : state) {
        for (int p = 0; p < kPasses; p++) {
            oal.move(p);
            // Each pass overwrites buf with 2205 new frames, rendered after the positions move.
            alcRenderSamplesSOFT(oal.dev, buf.data(), kPass);
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    oal.close();
}

// One iteration is one second of audio, so wall seconds per iteration
// (x_realtime) is the fraction of real time.
BENCHMARK(BM_TndMixer64Voices)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenALSoft64Voices)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The correlation check runs before benchmark::Initialize. Below 0.98, main exits with 1 and
    // nothing is timed.
    const double c = sameAnswer();
    printf("tnd_bench: one plain voice, left channels of both mixers correlate %.4f\n", c);
    if (c < 0.98) {
        fprintf(stderr, "tnd_bench: the two mixers disagree; not timing them\n");
        return 1;
    }
#ifdef __OPTIMIZE__
    // GCC and Clang define __OPTIMIZE__ when optimising; the answer is recorded in the report's
    // context.
    benchmark::AddCustomContext("optimised build", "yes");
#else
    benchmark::AddCustomContext("optimised build", "no");
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
