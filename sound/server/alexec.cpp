// The AL engine's side of the engine template: its operations and the
// wave header values it refuses.
#include "alengine.h"
#include "engine.h"

#include <functional>

namespace {

// Sizes the engine template checks indices against, read from the current tables and options.
int voiceCount() { return static_cast<int>(gAL.voices.size()); }
int waveCount() { return static_cast<int>(gAL.waves.size()); }
int outputCount() { return gAL.opt.noutputs; }
// Pitch bend is held to [0.1, 10], the limits _ALGetPropf reports.
float pbendRange(float v) { return v < 0.1f ? 0.1f : v > 10.0f ? 10.0f : v; }

// Runs before _ALSetWaveHdriv; a refused value goes to engineRefuse and is never stored. A bad
// loop reports its end when that is past the wave, else its begin: with 100 frames, a loop of 10
// to 120 reports 120.
bool waveHdrOk(const tnpFields *f)
{
    const ALWave &w = gAL.waves[f->b0];
    if (f->b1 == TNP_W_RATE && f->i[0] <= 0) {
        engineRefuse(f->op, "wave rate", f->i[0]);
        return false;
    }
    if (f->b1 == TNP_W_LOOP && (f->i[0] < 0 || f->i[1] > w.frames || f->i[0] > f->i[1])) {
        engineRefuse(f->op, "loop end", f->i[1] > w.frames ? f->i[1] : f->i[0]);
        return false;
    }
    return true;
}

// Positional: each entry fills the next EngineOps field in declaration order.
const EngineOps kALOps = {
    voiceCount,      waveCount,       AL_NUM_INTERFACES, outputCount,     _ALSetProps,
    _ALSetPropi,     _ALSetPropf,     _ALGetProps,       _ALGetPropi,     _ALGetPropf,
    _ALReset,        _ALLoadBank,     _ALSaveBank,       _ALFlush,        _ALSetSPL,
    pbendRange,      _ALSetPBend,     _ALSetLopass,      _ALSetPos,       _ALSetWave,
    _ALPushAttr,     _ALPopAttr,      _ALTriggerVoice,   _ALReleaseVoice, _ALUpdateVoice,
    _ALVoiceToIF,    _ALGetVoicefv,   _ALGetVoiceiv,     _ALSetWaveSam,   _ALGetWaveSam,
    waveHdrOk,       _ALSetWaveHdriv, _ALSetWaveHdrs,    _ALGetWaveHdriv, _ALGetWaveHdrs,
    _ALSetIFDefi,    _ALSetIFDeffv,   _ALGetIFDefiv,     _ALGetIFDeffv,   _ALSetFIFOPropiv,
    _ALGetFIFOPropiv, alSetFIFOSam,   alGetFIFOSam,
};

void alExecute(const tnpFields *f, uint64_t conn, EngineReply *r)
{
    engineExecute(kALOps, f, conn, r);
}

// When a connection ends, the voices it last triggered or updated stop.
void alConnectionEnded(uint64_t conn)
{
    _ALReleaseConnVoices(conn);
}

} // namespace

int _ALOpen(const char *path, EngineRecord *rec, int type)
{
    return _tnAttachAL(path, rec, type);
}

const EngineKind kALEngine = {"_ALLoop", "ALapp:", "ALLoop", _ALOpen, alExecute, alConnectionEnded};
