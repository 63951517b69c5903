// The E3 engine: the protocol's voices played on an E-mu Emulator III
// sampler. Waves are the sampler's samples; voice j is MIDI channel j with
// preset 99 - j, a copy of a stereo or quad template preset; MIDI bytes
// travel inside the vendor command 0xC4. One engine per engine process.
#ifndef TND_E3ENGINE_H
#define TND_E3ENGINE_H

#include "e3scsi.h"

#include <cstdint>

struct EngineRecord;

enum {
    E3_VOICES = 16,
    E3_WAVES = 64,
    E3_OUTPUTS = 8,
    E3_INTERFACES = 10,
    E3_MIDI_BUF = 512,
    E3_STEREO_TEMPLATE = 82,
    E3_QUAD_TEMPLATE = 83,
};

struct E3Wave {
    int pending;
    int sample;
    int key;
    int format;
    int channels;
    int stored;
    int loopBegin, loopEnd;
    int loopType;
    int rate;
    char name[16];
};

struct E3Voice {
    int preset;
    int channel;
    int base;
    char name[16];
    int iface;
    int state;
    int wave;
    float spl, pbend, lopass;
    float x, y, z;
    int sounding;
    int last[6]; // SPL, pitch bend, low-pass, x, y, spare: -1 = not sent
    uint64_t owner;
};

struct E3Interface {
    int model, fl, fr, rl, rr;
    int front, rear; // pair codes of the outputs
};

struct E3Engine {
    E3Context *ctx;
    int devno;
    char path[256];
    char name[256];
    float pbMin, pbMax;
    int memTotal, memFree;
    int wave;
    float spl, pbend, lopass, x, y, z;
    float volume, headroom;
    uint8_t midi[E3_MIDI_BUF];
    int midiCount;
    int hold;
    int modeFlag;
    int switching;
    E3Interface ifs[E3_INTERFACES];
    E3Voice voices[E3_VOICES];
    E3Wave waves[E3_WAVES];
};

extern E3Engine gE3;

int _tnAttachE3(const char *path, EngineRecord *rec, int type);
int _E3Reset(void);
int _E3LoadBank(int bank, int disk);
int _E3SaveBank(int bank, int disk);
int _E3Flush(void);

int _E3SetPropf(int token, float value);
int _E3SetPropi(int token, int value);
int _E3SetProps(int token, const char *text);
int _E3GetPropf(int token, float *out);
int _E3GetPropi(int token, int32_t *out);
int _E3GetProps(int token, char *out);

int _E3SetWaveHdriv(int wave, int attr, const int32_t *v);
int _E3SetWaveHdrs(int wave, int attr, const char *name);
int _E3GetWaveHdriv(int wave, int attr, int32_t *out);
int _E3GetWaveHdrs(int wave, int attr, char *out);
int _E3SetWaveSam(int wave, int first, int count, const int16_t *samples);
int _E3GetWaveSam(int wave, int first, int *count, int16_t *out);

int readSampleHeader(int wave);
int writeSampleHeader(int wave, int forced);
int resizeE3Wave(int wave, int stored);
int writeE3Name(const char *text);
int readE3Name(char *out);
int readE3Memory(void);
// The tuning word of a sample rate: -(trunc(log2(44100 / rate) x 768) + 208).
int e3Tuning(int rate);

// ---- voices and MIDI
int _E3SetSPL(float v);
int _E3SetPBend(float v);
int _E3SetLopass(float v);
int _E3SetPos(float x, float y, float z);
int _E3SetWave(int wave);
int _E3TriggerVoice(int voice, uint64_t conn);
int _E3ReleaseVoice(int voice);
int _E3UpdateVoice(int voice, uint64_t conn);
int _E3VoiceToIF(int voice, int iface);
int _E3GetVoicefv(int voice, int attr, float *out);
int _E3GetVoiceiv(int voice, int attr, int32_t *out);
int _E3SetIFDefi(int iface, int attr, int value);
int _E3GetIFDefiv(int iface, int attr, int32_t *out);
void _E3ReleaseConnVoices(uint64_t conn);

int queueMidi(const uint8_t *bytes, int n);
int flushMidi(void);
int enterMidiMode(void);
int leaveMidiMode(void);
int sendNow(void);
int sendSysExPair(int code);
int sendMasterVolume(void);
int queueVoiceControllers(int voice);
int resendVoiceControllers(int voice);
int refreshSoundingVoices(void);
int copyStereoTemplate(int voice, int iface);
int copyQuadTemplate(int voice, int iface);
int writeStereoOutputs(int voice, int front);
int writeQuadOutputs(int voice, int front, int rear);
void e3ResetVoices(void);
// The controller value of an attribute (SPL 2, pitch bend 5, low-pass 4,
// x 1, y 3).
int e3ControllerValue(int controller, float value);

#endif
