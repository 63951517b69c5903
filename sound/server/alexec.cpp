// The AL engine's side of the engine template: each checked packet goes to
// its operation, with the indexes and values checked against this engine.
#include "alengine.h"
#include "endian.h"
#include "engine.h"
#include "tndlog.h"

#include <cstring>
#include <vector>

namespace {

std::vector<int16_t> gSamples;

const int16_t *hostSamples(const uint8_t *data, size_t count)
{
    gSamples.resize(count ? count : 1);
    for (size_t k = 0; k < count; k++)
        gSamples[k] = static_cast<int16_t>(plGetBE16(data + 2 * k));
    return gSamples.data();
}

bool voiceOk(int op, int v)
{
    if (v < static_cast<int>(gAL.voices.size()))
        return true;
    engineRefuse(op, "voice", v);
    return false;
}

bool waveOk(int op, int w)
{
    if (w < static_cast<int>(gAL.waves.size()))
        return true;
    engineRefuse(op, "wave", w);
    return false;
}

bool ifaceOk(int op, int i)
{
    if (i < AL_NUM_INTERFACES)
        return true;
    engineRefuse(op, "interface", i);
    return false;
}

void alExecute(const tnpFields *f, uint64_t conn, EngineReply *r)
{
    switch (f->op) {
    case TNP_SET_PROP:
        if (f->b0 <= TNP_EP_NAME) {
            char text[TNP_PATH_LEN];
            memcpy(text, f->data, f->dataLen);
            text[f->dataLen] = '\0';
            _ALSetProps(f->b0, text);
        } else if (f->b0 <= TNP_EP_MIDI_SWITCH) {
            _ALSetPropi(f->b0, f->i[0]);
        } else {
            _ALSetPropf(f->b0, f->f[0]);
        }
        break;
    case TNP_GET_PROP:
        if (f->b0 <= TNP_EP_NAME) {
            char text[TNP_PATH_LEN];
            r->n = _ALGetProps(f->b0, text);
            memcpy(r->data, text, static_cast<size_t>(r->n));
        } else if (f->b0 <= TNP_EP_MIDI_SWITCH) {
            int32_t v[3];
            replyInts(r, v, _ALGetPropi(f->b0, v));
        } else {
            float v[3];
            replyFloats(r, v, _ALGetPropf(f->b0, v));
        }
        break;
    case TNP_ENG_CMD:
        switch (f->b0) {
        case TNP_CMD_FINISH: r->b1 = 0; break;
        case TNP_CMD_RESET: r->b1 = _ALReset() == 0 ? 0 : 255; break;
        case TNP_CMD_LOAD_BANK: r->b1 = _ALLoadBank(f->b1, f->b2) == 0 ? 0 : 255; break;
        case TNP_CMD_SAVE_BANK: r->b1 = _ALSaveBank(f->b1, f->b2) == 0 ? 0 : 255; break;
        default: r->b1 = 255; break;
        }
        break;
    case TNP_FLUSH:
        if (f->b0 == 0)
            _ALFlush();
        break;
    case TNP_SPL: _ALSetSPL(f->f[0]); break;
    case TNP_PBEND:
        if (f->f[0] <= 0.0f) {
            engineRefuse(f->op, "pitch bend", f->f[0]);
            break;
        }
        _ALSetPBend(f->f[0] < 0.1f ? 0.1f : f->f[0] > 10.0f ? 10.0f : f->f[0]);
        break;
    case TNP_LOPASS: _ALSetLopass(f->f[0]); break;
    case TNP_POS: _ALSetPos(f->f[0], f->f[1], f->f[2]); break;
    case TNP_WAVE:
        if (waveOk(f->op, f->b0))
            _ALSetWave(f->b0);
        break;
    case TNP_PUSH_ATTR: _ALPushAttr(f->i[0]); break;
    case TNP_POP_ATTR: _ALPopAttr(); break;
    case TNP_TRIGGER:
        if (voiceOk(f->op, f->b0))
            _ALTriggerVoice(f->b0, conn);
        break;
    case TNP_RELEASE:
        if (voiceOk(f->op, f->b0))
            _ALReleaseVoice(f->b0);
        break;
    case TNP_UPDATE:
        if (voiceOk(f->op, f->b0))
            _ALUpdateVoice(f->b0, conn);
        break;
    case TNP_ASSIGN_IF:
        if (voiceOk(f->op, f->b0) && ifaceOk(f->op, f->b1))
            _ALVoiceToIF(f->b0, f->b1);
        break;
    case TNP_GET_VOICE:
        if (!voiceOk(f->op, f->b0))
            break;
        if (f->b1 <= TNP_V_POS) {
            float v[3];
            replyFloats(r, v, _ALGetVoicefv(f->b0, f->b1, v));
        } else {
            int32_t v[3];
            replyInts(r, v, _ALGetVoiceiv(f->b0, f->b1, v));
        }
        break;
    case TNP_SET_WAVE_SAM:
        if (waveOk(f->op, f->b0))
            _ALSetWaveSam(f->b0, f->b1, f->i[0], f->count, hostSamples(f->data, f->count));
        break;
    case TNP_GET_WAVE_SAM: {
        if (!waveOk(f->op, f->b0))
            break;
        // What fits a reply: 6 + 2m bytes.
        int m = f->count < 32764 ? f->count : 32764;
        static int16_t s[32764];
        _ALGetWaveSam(f->b0, f->b1, f->i[0], &m, s);
        plPutBE32(r->data, static_cast<uint32_t>(f->i[0]));
        plPutBE16(r->data + 4, static_cast<uint16_t>(m));
        for (int k = 0; k < m; k++)
            plPutBE16(r->data + 6 + 2 * k, static_cast<uint16_t>(s[k]));
        r->n = 6 + 2 * m;
        break;
    }
    case TNP_SET_WAVE_HDR: {
        if (!waveOk(f->op, f->b0))
            break;
        const ALWave &w = gAL.waves[f->b0];
        if (f->b1 == TNP_W_RATE && f->i[0] <= 0) {
            engineRefuse(f->op, "wave rate", f->i[0]);
            break;
        }
        if (f->b1 == TNP_W_LOOP) {
            if (f->i[0] < 0 || f->i[1] > w.frames || f->i[0] > f->i[1]) {
                engineRefuse(f->op, "loop end", f->i[1] > w.frames ? f->i[1] : f->i[0]);
                break;
            }
        }
        if (f->b1 == TNP_W_NAME)
            _ALSetWaveHdrs(f->b0, f->b1, reinterpret_cast<const char *>(f->data));
        else
            _ALSetWaveHdriv(f->b0, f->b1, f->i);
        break;
    }
    case TNP_GET_WAVE_HDR:
        if (!waveOk(f->op, f->b0))
            break;
        if (f->b1 <= TNP_W_LOOP) {
            int32_t v[2];
            replyInts(r, v, _ALGetWaveHdriv(f->b0, f->b1, v));
        } else {
            char name[16];
            r->n = _ALGetWaveHdrs(f->b0, f->b1, name);
            memcpy(r->data, name, static_cast<size_t>(r->n));
        }
        break;
    case TNP_SET_IF:
        if (!ifaceOk(f->op, f->b0))
            break;
        if (f->b1 < TNP_IF_FLOATS) {
            if (f->b1 >= TNP_IF_FL && f->b1 <= TNP_IF_RR && (f->b2 < 1 || f->b2 > gAL.opt.noutputs)) {
                engineRefuse(f->op, "output", f->b2);
                break;
            }
            _ALSetIFDefi(f->b0, f->b1, f->b2);
        } else {
            _ALSetIFDeffv(f->b0, f->b1, f->f);
        }
        break;
    case TNP_GET_IF:
        if (!ifaceOk(f->op, f->b0))
            break;
        if (f->b1 < TNP_IF_FLOATS) {
            int32_t v[1];
            replyInts(r, v, _ALGetIFDefiv(f->b0, f->b1, v));
        } else {
            float v[3];
            replyFloats(r, v, _ALGetIFDeffv(f->b0, f->b1, v));
        }
        break;
    case TNP_SET_FIFO_PROP:
        _ALSetFIFOPropiv(f->b1, f->i);
        break;
    case TNP_GET_FIFO_PROP: {
        int32_t v[1];
        replyInts(r, v, _ALGetFIFOPropiv(f->b1, v));
        break;
    }
    case TNP_SET_FIFO_SAM:
        if (f->b1 == 1 || f->b1 == 2)
            _ALSetFIFOSam(f->count, f->b1, hostSamples(f->data, f->dataLen / 2));
        break;
    case TNP_GET_FIFO_SAM: {
        const int ch = f->b1 == 1 || f->b1 == 2 ? f->b1 : 0;
        r->b1 = static_cast<uint8_t>(ch);
        int m = 0;
        if (ch) {
            // What fits a reply: 2 + 2m (mono) or 2 + 4m (pairs) bytes.
            const int most = (TNP_MAX_PAYLOAD - 2) / (2 * ch);
            m = f->count < most ? f->count : most;
            static int16_t s[TNP_MAX_PAYLOAD / 2];
            _ALGetFIFOSam(&m, ch, s);
            for (int k = 0; k < m * ch; k++)
                plPutBE16(r->data + 2 + 2 * k, static_cast<uint16_t>(s[k]));
        }
        plPutBE16(r->data, static_cast<uint16_t>(m));
        r->n = 2 + 2 * m * ch;
        break;
    }
    default:
        break;
    }
}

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
