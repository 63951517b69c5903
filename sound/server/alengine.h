// The AL engine: voices and waves kept in memory and mixed by a mixer
// thread onto an audio output port, with an input thread for the capture
// stream. One engine per engine process (the state is a process global).
//
// Locking: one engine lock. The mixer holds it around each pass's mixing
// (never around the device wait); every operation that changes or frees
// voices, waves, interfaces or stream rings holds it too, so the mixer
// never reads a wave that is being resized or a ring that is being freed.
#ifndef TND_ALENGINE_H
#define TND_ALENGINE_H

#include <atomic>
#include <functional>
#include <cstdint>
#include <mutex>
#include <semaphore.h>
#include <thread>
#include <vector>

struct plAudioPort;
struct EngineRecord;

struct ALOptions {
    int srate;
    int nvoices;
    int nwaves;
    int nsamples;
    int noutputs;
};

// Reads the engine's configuration file: 0 when all five keys were read
// with valid values, else -1 (logged).
int readALConfig(const char *path, ALOptions *opt);

enum {
    AL_ACTIVE = 1,
    AL_ENDED = 2,
    AL_RESTART = 4,
};

enum {
    AL_NUM_INTERFACES = 8,
    AL_QUEUE = 96000,       // port queue, samples
    AL_PASSES = 20,         // passes per second in the mixer's formulas
};

// Length of the fades of a start, a restart and a release.
constexpr double AL_RAMP_SECONDS = 0.005;
// Voices and waves are named by one byte on the wire.
constexpr int AL_MAX_VOICES = 256;
constexpr int AL_MAX_WAVES = 256;
// Sample memory: 2 GiB of 16-bit samples, so that the accounting of what
// is free never leaves an int.
constexpr int AL_MAX_SAMPLES = 1 << 30;

struct ALAttr {
    int wave;
    float spl, pbend, lopass;
    float x, y, z;
};

struct ALVoice {
    int flags;
    ALAttr attr;
    int iface;
    // Frames into the wave. Double precision: in single precision a step
    // such as 1.03 rounds to 1.0 once the position passes 2^19 frames.
    double pos;
    int slot;
    float fcut;
    float a[4], b[4];
    float xh[4], yh[4];
    uint64_t owner; // connection that last triggered or updated it

    // Gain ramps, so that no change is heard as a step: the output gains
    // the last pass ended on, and the frames left of a fade-in after a
    // restart (-1: the next pass starts at its gains without a ramp).
    float gain[4];
    int ramp;
    // Mixed since its last start: a release or a restart fades it out.
    bool heard;
};

// A released or restarted voice's old sound, played on while its gains
// fade to zero in AL_RAMP_SECONDS (the restarted voice fades in as long);
// tails keep the mixer awake. Otherwise a voice keeps the gains its last
// pass ended on, and a change moves them linearly across the next pass.
struct ALTail {
    ALVoice v;
    int left; // frames until silent; 0: the slot is free
};

struct ALWave {
    int frames;
    int rate;
    int format;
    int channels;
    int loopType;
    int loopBegin, loopEnd;
    char name[16];
    int16_t *samples;
};

struct ALInterface {
    int model, fl, fr, rl, rr;
};

struct ALEngine {
    ALOptions opt;
    char path[256];
    ALAttr cur;
    float volume, headroom;
    ALInterface ifs[AL_NUM_INTERFACES];
    std::vector<ALVoice> voices;
    std::vector<ALTail> tails;
    std::atomic<int> fading{0}; // tails still sounding
    std::vector<ALWave> waves;
    int memTotal, memFree;

    unsigned resets = 0; // engine resets so far
    std::mutex lock;
    std::atomic<int> active{0};
    std::atomic<int> mixerSleeping{0};
    sem_t mixerSema;
    bool haveSema = false;

    plAudioPort *out = nullptr;
    int queueSize, channels, rate;
    int deviceRate = -8; // the output rate last given to the device
    int engineIndex = 0;
    std::thread mixer;
    std::atomic<bool> stopMixer{false};
    bool manualMixer = false; // tests and the fuzz harness run passes themselves
    int lastReached = -1;
    std::vector<int32_t> mixBuf;

    // Output stream: frames of four 32-bit samples.
    int32_t *oring = nullptr;
    int osize = 0;
    std::atomic<int> ord{0}, owr{0};
    int orate = 44100;
    int oiface = 0;

    // Input stream: frames of two 16-bit samples.
    int16_t *iring = nullptr;
    int isize = 0;
    std::atomic<int> ird{0}, iwr{0};
    int irate = 44100;
    int irunning = 0;
    plAudioPort *in = nullptr;
    std::thread input;
    std::atomic<bool> stopInput{false};
};

extern ALEngine gAL;

// ---- opening and reset
int _tnAttachAL(const char *path, EngineRecord *rec, int type);
int initALEngine(const ALOptions *opt);
int _ALReset(void);
// The end of the engine: stops the mixer and input threads, closes the
// ports and frees the voices, waves and stream rings.
void _ALShutdown(void);
int _ALLoadBank(int bank, int disk);
int _ALSaveBank(int bank, int disk);
int _ALFlush(void);

// ---- properties
int _ALSetPropf(int token, float value);
int _ALSetPropi(int token, int value);
int _ALSetProps(int token, const char *text);
int _ALGetPropf(int token, float *out);
int _ALGetPropi(int token, int32_t *out);
int _ALGetProps(int token, char *out);

// ---- current attributes and voices
int _ALSetSPL(float v);
int _ALSetPBend(float v);
int _ALSetLopass(float v);
int _ALSetPos(float x, float y, float z);
int _ALSetWave(int wave);
int _ALPushAttr(int word);
int _ALPopAttr(void);
int _ALTriggerVoice(int voice, uint64_t conn);
int _ALReleaseVoice(int voice);
int _ALUpdateVoice(int voice, uint64_t conn);
int _ALVoiceToIF(int voice, int iface);
int _ALGetVoicefv(int voice, int attr, float *out);
int _ALGetVoiceiv(int voice, int attr, int32_t *out);
// Stops the voices whose last trigger or update came through `conn`.
void _ALReleaseConnVoices(uint64_t conn);

// ---- waves and interfaces
int _ALSetWaveHdriv(int wave, int attr, const int32_t *v);
int _ALSetWaveHdrs(int wave, int attr, const char *name);
int _ALGetWaveHdriv(int wave, int attr, int32_t *out);
int _ALGetWaveHdrs(int wave, int attr, char *out);
int _ALSetWaveSam(int wave, int ignored, int first, int count, const int16_t *samples);
int _ALGetWaveSam(int wave, int ignored, int first, int *count, int16_t *out);
int resizeWave(int wave, int frames);
int _ALSetIFDefi(int iface, int attr, int value);
int _ALSetIFDeffv(int iface, int attr, const float *v);
int _ALGetIFDefiv(int iface, int attr, int32_t *out);
int _ALGetIFDeffv(int iface, int attr, float *out);

// ---- streams
int _ALSetFIFOPropiv(int prop, const int32_t *v);
int _ALGetFIFOPropiv(int prop, int32_t *out);
// Stream samples; these two wait until done (the engine's own packets go
// through the two below, which never wait).
int _ALSetFIFOSam(int frames, int channels, const int16_t *samples);
int _ALGetFIFOSam(int *frames, int channels, int16_t *out);
int alSetFIFOSam(int frames, int channels, const int16_t *samples, std::function<bool()> *more);
int alGetFIFOSam(int *frames, int channels, int16_t *out);
int resizeOutputStream(int frames);
int resizeInputStream(int frames);
int setInputRunning(int v);
// Stops the input thread (if it runs) and closes the input device.
void stopInputThread();

// ---- mixer
void mixerLoop(void);
// One pass without the device wait: mixes the frames that refill the
// queue and writes them; returns the frame count.
int mixerPass(void);
// The mixing of one pass of n frames into buf (stream, every active voice
// until the pass's time budget runs out, saturation at 24 bits), under the
// engine lock.
void mixPassInto(int32_t *buf, int n);
// Frames one pass mixes with q samples queued on the port.
int mixFrameCount(int rate, int channels, int queued);
void computeVoiceGains(const ALVoice *v, float gains[4]);
// Frames of a fade at the engine's rate.
int alRampFrames(void);
// A voice is (re)started or stopped: a voice that was heard leaves its
// sound to fade out as a tail. Under the engine lock.
void alFadeOut(ALVoice *v);
void setLowpassCoefficients(ALVoice *v);
float lowpassStep(float x, ALVoice *v);
void mixVoiceStereo(ALVoice *v, ALWave *w, int32_t *buf, int frames);
void mixVoiceQuad(ALVoice *v, ALWave *w, int32_t *buf, int frames);
void mixStreamStereo(int32_t *buf, int frames);
void mixStreamQuad(int32_t *buf, int frames);
int getALOutputRate(void);
int getALInputRate(void);

#endif
