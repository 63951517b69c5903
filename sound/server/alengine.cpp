/*
 * Implements the AL engine's operations on the process-global gAL. Attaching or resetting stops
 * the mixer and input threads, rebuilds the voices, tails and waves from the options, and reopens
 * the output port before the mixer thread starts again. The _ALSet* attribute calls only fill
 * gAL.cur; a trigger or update copies it into a voice. The mixer then reads that voice on its next
 * pass. Calls that change voices, waves or interfaces hold gAL.lock, which the mixer also holds
 * for each pass.
 */
#include "alengine.h"

#include "audio.h"
#include "engine.h"
#include "engtable.h"
#include "tnd.h"
#include "tndlog.h"
#include "tnproto.h"

#include <cstdio>
#include <cstring>
#include <new>

// The one engine instance; everything here and in the mixer works on it.
ALEngine gAL;

namespace {

// Reset attributes in ALAttr order: wave 0, spl 1, pbend 1, lopass 22050, position at the origin.
const ALAttr kDefaultAttr = {0, 1.0f, 1.0f, 22050.0f, 0.0f, 0.0f, 0.0f};

// Index checks against the table sizes set by the last initALEngine.
bool validVoice(int v) { return v >= 0 && v < static_cast<int>(gAL.voices.size()); }
bool validWave(int w) { return w >= 0 && w < static_cast<int>(gAL.waves.size()); }
bool validIF(int i) { return i >= 0 && i < AL_NUM_INTERFACES; }

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Sets the stop flag, posts the semaphore so a mixer sleeping with nothing to play wakes, and
// wakes the port so a device wait returns; only then can join finish. The flag is cleared
// afterwards so the next mixer thread runs.
void stopMixerThread()
{
    if (gAL.mixer.joinable()) {
        gAL.stopMixer = true;
        if (gAL.haveSema)
            sem_post(&gAL.mixerSema);
        plAudioWake(gAL.out);
        gAL.mixer.join();
    }
    gAL.stopMixer = false;
}

// Frees the sample arrays only; memTotal and memFree are set again by initALEngine.
void freeWaves()
{
    for (auto &w : gAL.waves)
        delete[] w.samples;
    gAL.waves.clear();
}

// Starts (or restarts) a voice with new attributes. A voice that was
// heard leaves its old sound to fade out, and the new one fades in.
void startVoice(ALVoice *v, const ALAttr &attr)
{
    // Taken before alFadeOut, which clears heard.
    const bool wasHeard = (v->flags & AL_ACTIVE) && v->heard;
    alFadeOut(v);
    v->attr = attr;
    if (wasHeard) {
        // The new sound starts silent and ramps up over the same length the tail fades out; at
        // 44100 Hz that is 220 frames.
        for (float &g : v->gain)
            g = 0.0f;
        v->ramp = alRampFrames();
    } else {
        // -1 makes the first pass start at the target gains with no ramp.
        v->ramp = -1;
    }
    // Counted only on the change from inactive, so retriggering an active voice does not count it
    // twice.
    if (!(v->flags & AL_ACTIVE))
        gAL.active++;
    // AL_RESTART makes the mixer reset position and filter history on its next pass; the
    // assignment also drops AL_ENDED.
    v->flags = AL_ACTIVE | AL_RESTART;
    // The mixer raises mixerSleeping before its last look, so this post cannot be missed between
    // that look and its wait.
    if (gAL.mixerSleeping.load() && gAL.haveSema)
        sem_post(&gAL.mixerSema);
}

void stopVoice(ALVoice *v)
{
    // The fade is counted before the voice stops counting, so the mixer
    // never sees neither.
    alFadeOut(v);
    // A voice the mixer already ended (AL_ENDED) was uncounted there and is not uncounted again.
    if (v->flags & AL_ACTIVE)
        gAL.active--;
    // Zero clears AL_ENDED too, so the state reads as idle.
    v->flags = 0;
}

} // namespace

// Same handshake as the mixer: flag, wake, join, clear. The port is closed whether or not a thread
// ran.
void stopInputThread()
{
    if (gAL.input.joinable()) {
        gAL.stopInput = true;
        plAudioWake(gAL.in);
        gAL.input.join();
    }
    gAL.stopInput = false;
    plAudioClose(gAL.in);
    gAL.in = nullptr;
}

namespace {

void audioNote(const char *text)
{
    // Passed as an argument to "%s" so the library's text is never read as a format.
    tndLog(LOG_INFO, "%s", text);
}

} // namespace

// Checks the device, stores the path (empty when null, truncated to gAL.path), takes the record's
// index, shuts down any earlier instance, reads the config and starts the clock, then initialises.
// Returns -1 at the first failure. type is ignored.
int _tnAttachAL(const char *path, EngineRecord *rec, int type)
{
    (void)type;
    plAudioSetLog(audioNote);
    if (!plAudioDevicePresent()) {
        tndLog(LOG_ERR, "no audio device: %s", plAudioError());
        return -1;
    }
    snprintf(gAL.path, sizeof gAL.path, "%s", path ? path : "");
    gAL.engineIndex = rec ? rec->index : 0;
    // Shutdown comes before the config is read, so a failed attach leaves no threads or ports from
    // an earlier one.
    _ALShutdown();
    ALOptions opt;
    memset(&opt, 0, sizeof opt);
    if (readALConfig(gAL.path, &opt) < 0)
        return -1;
    if (_HSClockInit() < 0) {
        tndLog(LOG_ERR, "failed to initialize hi speed timer");
        return -1;
    }
    return initALEngine(&opt);
}

void _ALShutdown(void)
{
    stopMixerThread();
    stopInputThread();
    gAL.irunning = 0;
    plAudioClose(gAL.out);
    gAL.out = nullptr;
    freeWaves();
    gAL.voices.clear();
    gAL.tails.clear();
    gAL.active = 0;
    gAL.fading = 0;
    delete[] gAL.oring;
    gAL.oring = nullptr;
    gAL.osize = 0;
    delete[] gAL.iring;
    gAL.iring = nullptr;
    gAL.isize = 0;
}

// The threads are stopped before the lock is taken. The mixer takes the lock each pass, so joining
// it while holding the lock could wait forever.
int initALEngine(const ALOptions *opt)
{
    stopMixerThread();
    stopInputThread();

    std::lock_guard<std::mutex> g(gAL.lock);
    gAL.resets++;
    gAL.opt = *opt;
    gAL.cur = kDefaultAttr;
    gAL.volume = 1.0f;
    gAL.headroom = 6.0f;
    for (auto &i : gAL.ifs)
        i = {opt->noutputs == 4 ? 2 : 1, 1, 2, 3, 4};

    gAL.voices.assign(static_cast<size_t>(opt->nvoices), ALVoice{});
    for (auto &v : gAL.voices) {
        v.flags = 0;
        v.attr = gAL.cur;
        v.iface = 0;
        v.pos = 0.0;
        v.slot = 0;
        // -1 never equals a cut-off, so setLowpassCoefficients, which skips an unchanged lopass,
        // computes real coefficients now.
        v.fcut = -1.0f;
        v.owner = 0;
        v.ramp = -1;
        v.heard = false;
        setLowpassCoefficients(&v);
    }
    // One tail slot per voice; value-initialised slots have left 0, free, which matches fading 0.
    gAL.tails.assign(static_cast<size_t>(opt->nvoices), ALTail{});
    gAL.fading = 0;
    // Initialised once per process and kept across resets.
    if (!gAL.haveSema) {
        sem_init(&gAL.mixerSema, 0, 0);
        gAL.haveSema = true;
    }
    gAL.active = 0;
    gAL.mixerSleeping = 0;

    // Old sample arrays are released before the table is rebuilt.
    freeWaves();
    gAL.waves.assign(static_cast<size_t>(opt->nwaves), ALWave{});
    for (auto &w : gAL.waves) {
        w.frames = 0;
        w.rate = 44100;
        w.format = 1;
        w.channels = 1;
        w.loopType = 0;
        w.loopBegin = w.loopEnd = 0;
        // Names are fixed 16-byte fields with no terminator and are copied as 16 bytes by the
        // header calls.
        memcpy(w.name, "Unused Sample   ", 16);
        w.samples = nullptr;
    }

    gAL.orate = 44100;
    gAL.oiface = 0;
    gAL.irate = 44100;
    gAL.irunning = 0;
    delete[] gAL.oring;
    gAL.oring = nullptr;
    gAL.osize = 0;
    gAL.ord = gAL.owr = 0;
    delete[] gAL.iring;
    gAL.iring = nullptr;
    gAL.isize = 0;
    gAL.ird = gAL.iwr = 0;

    // All sample memory is free; resizeWave spends from and returns to memFree.
    gAL.memTotal = gAL.memFree = opt->nsamples;
    gAL.queueSize = AL_QUEUE;
    gAL.channels = opt->noutputs;
    gAL.rate = opt->srate;
    // -1 makes the first pass log its voice count.
    gAL.lastReached = -1;

    plAudioClose(gAL.out);
    gAL.out = nullptr;

    // Linux has no four-channel electrical mode to switch, and there is no
    // device-wide rate: the rate last given to the device stands for it,
    // and the port's granted rate is what the device then runs at.
    if (gAL.deviceRate != gAL.rate) {
        gAL.deviceRate = gAL.rate;
        tndLog(LOG_INFO, "setting AL output sample rate to %d", gAL.rate);
    }
    char name[32];
    // For example, engine index 2 gives the port name "tnd-al2".
    snprintf(name, sizeof name, "tnd-al%d", gAL.engineIndex);
    gAL.out = plAudioOpenOutput(name, gAL.deviceRate, gAL.channels, gAL.queueSize);
    if (!gAL.out) {
        tndLog(LOG_ERR, "cannot open the AL output port: %s", plAudioError());
        return -1;
    }
    // The granted rate and queue size replace the requested ones; the mixer also compares gAL.rate
    // with the port before every pass.
    gAL.deviceRate = plAudioRate(gAL.out);
    gAL.queueSize = plAudioQueueSize(gAL.out);
    // Each pass zeroes what it mixes into.
    gAL.mixBuf.resize(static_cast<size_t>(gAL.queueSize) + 64);

    // With manualMixer set, no thread is started and the caller runs mixerPass itself.
    if (!gAL.manualMixer)
        gAL.mixer = std::thread(mixerLoop);
    return 0;
}

int _ALReset(void)
{
    // Reinitialises with the options of the last initialisation, taken as a copy so the pointer
    // does not alias the field initALEngine assigns.
    ALOptions opt = gAL.opt;
    return initALEngine(&opt);
}

// Banks are unsupported (-1); flushing has nothing to do.
int _ALLoadBank(int, int) { return -1; }
int _ALSaveBank(int, int) { return -1; }
int _ALFlush(void) { return 0; }

int getALOutputRate(void)
{
    // The port's rate, or -8 when there is no port or it reports no positive rate.
    int r = gAL.out ? plAudioRate(gAL.out) : -8;
    return r > 0 ? r : -8;
}

int getALInputRate(void)
{
    int r = gAL.in ? plAudioRate(gAL.in) : -8;
    return r > 0 ? r : -8;
}

// ---- properties

int _ALSetPropf(int token, float value)
{
    // The mixer reads both at every voice.
    std::lock_guard<std::mutex> g(gAL.lock);
    // Volume is held to [0, 1] and headroom to [0, 15]; other tokens are ignored but still return
    // 0.
    if (token == TNP_EP_VOLUME)
        gAL.volume = clampf(value, 0.0f, 1.0f);
    else if (token == TNP_EP_HEADROOM)
        gAL.headroom = clampf(value, 0.0f, 15.0f);
    return 0;
}

int _ALSetPropi(int, int) { return 0; }
int _ALSetProps(int, const char *) { return 0; }

// Returns how many floats were written, 0 for an unknown token. The pitch-bend limits match
// pbendRange in the engine table.
int _ALGetPropf(int token, float *out)
{
    switch (token) {
    case TNP_EP_SPL: out[0] = gAL.cur.spl; return 1;
    case TNP_EP_PBEND: out[0] = gAL.cur.pbend; return 1;
    case TNP_EP_LOPASS: out[0] = gAL.cur.lopass; return 1;
    case TNP_EP_POS:
        out[0] = gAL.cur.x;
        out[1] = gAL.cur.y;
        out[2] = gAL.cur.z;
        return 3;
    case TNP_EP_MIN_PBEND: out[0] = 0.1f; return 1;
    case TNP_EP_MAX_PBEND: out[0] = 10.0f; return 1;
    case TNP_EP_VOLUME: out[0] = gAL.volume; return 1;
    case TNP_EP_HEADROOM: out[0] = gAL.headroom; return 1;
    default: return 0;
    }
}

int _ALGetPropi(int token, int32_t *out)
{
    switch (token) {
    case TNP_EP_TYPE: out[0] = TNP_ENGINE_AL; return 1;
    case TNP_EP_NVOICES: out[0] = gAL.opt.nvoices; return 1;
    case TNP_EP_NWAVES: out[0] = gAL.opt.nwaves; return 1;
    case TNP_EP_NOUTPUTS: out[0] = gAL.opt.noutputs; return 1;
    case TNP_EP_MODELS: out[0] = gAL.opt.noutputs == 4 ? 3 : 1; return 1;
    case TNP_EP_CAP9:
    case TNP_EP_CAP10:
    case TNP_EP_CAP11: out[0] = 1; return 1;
    case TNP_EP_CAPBIT0:
    case TNP_EP_CAPBIT1:
    // Bits of 5 (binary 101): CAPBIT0 gives 1, CAPBIT1 gives 0, CAPBIT2 gives 1.
    case TNP_EP_CAPBIT2: out[0] = (5 >> (token - TNP_EP_CAPBIT0)) & 1; return 1;
    case TNP_EP_CAP15: out[0] = 7; return 1;
    case TNP_EP_MEMORY: out[0] = gAL.memTotal; return 1;
    case TNP_EP_FREE_MEMORY: out[0] = gAL.memFree; return 1;
    case TNP_EP_CUR_WAVE: out[0] = gAL.cur.wave; return 1;
    default: return 0;
    }
}

int _ALGetProps(int token, char *out)
{
    if (token == TNP_EP_PATH) {
        // At most TNP_PATH_LEN - 1 characters plus the terminator, so out must hold TNP_PATH_LEN
        // bytes; an unknown token gives an empty string.
        size_t n = strnlen(gAL.path, TNP_PATH_LEN - 1);
        memcpy(out, gAL.path, n);
        out[n] = '\0';
        return static_cast<int>(n);
    }
    out[0] = '\0';
    return 0;
}

// ---- current attributes and voices

int _ALSetSPL(float v) { gAL.cur.spl = v; return 0; }
// Only gAL.cur changes; a voice hears it at its next trigger or update.
int _ALSetPBend(float v) { gAL.cur.pbend = v; return 0; }
int _ALSetLopass(float v) { gAL.cur.lopass = v; return 0; }

int _ALSetPos(float x, float y, float z)
{
    gAL.cur.x = x;
    gAL.cur.y = y;
    gAL.cur.z = z;
    return 0;
}

int _ALSetWave(int wave) { gAL.cur.wave = wave; return 0; }
// The attribute stack is not kept; push and pop do nothing.
int _ALPushAttr(int) { return 0; }
int _ALPopAttr(void) { return 0; }

int _ALTriggerVoice(int voice, uint64_t conn)
{
    if (!validVoice(voice))
        return -1;
    std::lock_guard<std::mutex> g(gAL.lock);
    ALVoice &v = gAL.voices[static_cast<size_t>(voice)];
    // The owner is what _ALReleaseConnVoices matches when the connection ends.
    v.owner = conn;
    startVoice(&v, gAL.cur);
    return 0;
}

int _ALReleaseVoice(int voice)
{
    if (!validVoice(voice))
        return -1;
    std::lock_guard<std::mutex> g(gAL.lock);
    stopVoice(&gAL.voices[static_cast<size_t>(voice)]);
    return 0;
}

// A different wave restarts the voice with its fades. Otherwise the attributes change in place and
// the mixer spreads the gain change over its next pass. An inactive voice with the same wave takes
// the attributes without starting.
int _ALUpdateVoice(int voice, uint64_t conn)
{
    if (!validVoice(voice))
        return -1;
    std::lock_guard<std::mutex> g(gAL.lock);
    ALVoice &v = gAL.voices[static_cast<size_t>(voice)];
    v.owner = conn;
    if (gAL.cur.wave != v.attr.wave)
        startVoice(&v, gAL.cur);
    else
        v.attr = gAL.cur;
    return 0;
}

void _ALReleaseConnVoices(uint64_t conn)
{
    std::lock_guard<std::mutex> g(gAL.lock);
    for (auto &v : gAL.voices)
        if (v.owner == conn) {
            stopVoice(&v);
            // Cleared so the voice no longer belongs to the ended connection.
            v.owner = 0;
        }
}

int _ALVoiceToIF(int voice, int iface)
{
    if (!validVoice(voice) || !validIF(iface))
        return -1;
    std::lock_guard<std::mutex> g(gAL.lock);
    gAL.voices[static_cast<size_t>(voice)].iface = iface;
    return 0;
}

int _ALGetVoicefv(int voice, int attr, float *out)
{
    if (!validVoice(voice))
        return 0;
    // Returns the count engineVoiceFloats writes, 0 for a bad voice.
    return engineVoiceFloats(gAL.voices[static_cast<size_t>(voice)].attr, attr, out);
}

int _ALGetVoiceiv(int voice, int attr, int32_t *out)
{
    if (!validVoice(voice))
        return 0;
    std::lock_guard<std::mutex> g(gAL.lock);
    const ALVoice &v = gAL.voices[static_cast<size_t>(voice)];
    switch (attr) {
    case TNP_V_WAVE: out[0] = v.attr.wave; return 1;
    // The raw flags: AL_ACTIVE, AL_ENDED and AL_RESTART bits.
    case TNP_V_STATE: out[0] = v.flags; return 1;
    case TNP_V_IF: out[0] = v.iface; return 1;
    default: return 0;
    }
}

// ---- waves

int resizeWave(int wave, int n)
{
    if (!validWave(wave))
        return -1;
    ALWave &w = gAL.waves[static_cast<size_t>(wave)];
    // Unchanged size, or growth beyond frames plus memFree, does nothing and still returns 0. With
    // 100 frames and 50 free, 150 is allowed and 151 refused. Computed in long long so the sum
    // cannot overflow.
    if (n == w.frames || static_cast<long long>(n) > static_cast<long long>(w.frames) + gAL.memFree)
        return 0;
    // Zero or a negative size frees the samples and returns every frame to the pool.
    if (n <= 0) {
        delete[] w.samples;
        w.samples = nullptr;
        gAL.memFree += w.frames;
        w.frames = 0;
        return 0;
    }
    // Frames beyond the old ones read as silence until written.
    int16_t *s = new (std::nothrow) int16_t[static_cast<size_t>(n)]();
    // On allocation failure the wave stays as it was.
    if (!s)
        return -1;
    // The shorter of the old and new lengths is copied, so shrinking keeps the prefix.
    const int keep = w.frames < n ? w.frames : n;
    if (keep > 0)
        memcpy(s, w.samples, sizeof(int16_t) * static_cast<size_t>(keep));
    // Growth from 100 to 150 frames takes 50 from memFree; shrinking gives the difference back.
    gAL.memFree += w.frames - n;
    delete[] w.samples;
    w.samples = s;
    w.frames = n;
    return 0;
}

int _ALSetWaveHdriv(int wave, int attr, const int32_t *v)
{
    if (!validWave(wave))
        return -1;
    std::lock_guard<std::mutex> g(gAL.lock);
    ALWave &w = gAL.waves[static_cast<size_t>(wave)];
    switch (attr) {
    // resizeWave runs under the lock taken here. Unknown attributes are ignored, and rates and
    // loops arrive already checked by waveHdrOk.
    case TNP_W_FRAMES: return resizeWave(wave, v[0]);
    case TNP_W_LOOP_TYPE: w.loopType = v[0]; break;
    case TNP_W_RATE: w.rate = v[0]; break;
    case TNP_W_LOOP:
        w.loopBegin = v[0];
        w.loopEnd = v[1];
        break;
    default: break;
    }
    return 0;
}

int _ALSetWaveHdrs(int wave, int attr, const char *name)
{
    if (!validWave(wave))
        return -1;
    if (attr == TNP_W_NAME) {
        std::lock_guard<std::mutex> g(gAL.lock);
        // name must point at 16 readable bytes.
        memcpy(gAL.waves[static_cast<size_t>(wave)].name, name, 16);
    }
    return 0;
}

int _ALGetWaveHdriv(int wave, int attr, int32_t *out)
{
    if (!validWave(wave))
        return 0;
    const ALWave &w = gAL.waves[static_cast<size_t>(wave)];
    switch (attr) {
    case TNP_W_FRAMES: out[0] = w.frames; return 1;
    case TNP_W_FORMAT: out[0] = w.format; return 1;
    case TNP_W_CHANNELS: out[0] = w.channels; return 1;
    case TNP_W_LOOP_TYPE: out[0] = w.loopType; return 1;
    case TNP_W_RATE: out[0] = w.rate; return 1;
    case TNP_W_LOOP:
        out[0] = w.loopBegin;
        out[1] = w.loopEnd;
        return 2;
    default: return 0;
    }
}

int _ALGetWaveHdrs(int wave, int attr, char *out)
{
    if (!validWave(wave) || attr != TNP_W_NAME)
        return 0;
    memcpy(out, gAL.waves[static_cast<size_t>(wave)].name, 16);
    return 16;
}

// Writes are clipped to the wave. With 100 frames, first 90 and count 20, 10 samples are copied; a
// start past the end or a negative count copies none and still returns 0. The second argument is
// ignored.
int _ALSetWaveSam(int wave, int, int first, int count, const int16_t *samples)
{
    if (!validWave(wave) || first < 0)
        return -1;
    std::lock_guard<std::mutex> g(gAL.lock);
    ALWave &w = gAL.waves[static_cast<size_t>(wave)];
    const long long room = static_cast<long long>(w.frames) - first;
    const long long n = count < room ? count : room;
    if (n > 0)
        memcpy(w.samples + first, samples, sizeof(int16_t) * static_cast<size_t>(n));
    return 0;
}

// *count is the most frames wanted on entry and the frames copied on return.
int _ALGetWaveSam(int wave, int, int first, int *count, int16_t *out)
{
    if (!validWave(wave) || first < 0) {
        *count = 0;
        return -1;
    }
    std::lock_guard<std::mutex> g(gAL.lock);
    const ALWave &w = gAL.waves[static_cast<size_t>(wave)];
    const long long room = static_cast<long long>(w.frames) - first;
    const long long n = *count < room ? *count : room;
    *count = n > 0 ? static_cast<int>(n) : 0;
    if (*count)
        memcpy(out, w.samples + first, sizeof(int16_t) * static_cast<size_t>(*count));
    return 0;
}

// ---- interfaces

int _ALSetIFDefi(int iface, int attr, int value)
{
    if (!validIF(iface))
        return -1;
    std::lock_guard<std::mutex> g(gAL.lock);
    ALInterface &i = gAL.ifs[iface];
    switch (attr) {
    // Values are stored unchecked; computeVoiceGains ignores outputs outside 1 to 4.
    case TNP_IF_MODEL: i.model = value; break;
    case TNP_IF_FL: i.fl = value; break;
    case TNP_IF_FR: i.fr = value; break;
    case TNP_IF_RL: i.rl = value; break;
    case TNP_IF_RR: i.rr = value; break;
    default: break;
    }
    return 0;
}

// Float interface definitions are not supported.
int _ALSetIFDeffv(int, int, const float *) { return 0; }

int _ALGetIFDefiv(int iface, int attr, int32_t *out)
{
    if (!validIF(iface))
        return 0;
    return engineInterfaceInts(gAL.ifs[iface], attr, out);
}

int _ALGetIFDeffv(int, int, float *) { return 0; }
