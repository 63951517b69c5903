// The engine template's packet dispatch: each checked packet goes to its
// engine type's operation, with the indexes and values checked first.
#include "endian.h"
#include "engine.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Converts count big-endian samples into one static buffer that every call reuses, so the pointer
// holds only until the next call. The size is at least 1, so a count of 0 still yields a usable
// pointer.
const int16_t *hostSamples(const uint8_t *data, size_t count)
{
    static std::vector<int16_t> samples;
    samples.resize(count ? count : 1);
    for (size_t k = 0; k < count; k++)
        samples[k] = static_cast<int16_t>(plGetBE16(data + 2 * k));
    return samples.data();
}

// Accepts values below limit; any other value is reported through engineRefuse, and the caller
// skips the operation.
bool inRange(int op, const char *what, int v, int limit)
{
    if (v < limit)
        return true;
    engineRefuse(op, what, v);
    return false;
}

} // namespace

void engineExecute(const EngineOps &ops, const tnpFields *f, uint64_t conn, EngineReply *r)
{
    auto voiceOk = [&](int v) { return inRange(f->op, "voice", v, ops.voices()); };
    auto waveOk = [&](int w) { return inRange(f->op, "wave", w, ops.waves()); };
    auto ifaceOk = [&](int i) { return inRange(f->op, "interface", i, ops.interfaces); };
    switch (f->op) {
    case TNP_SET_PROP:
        // Property numbers up to TNP_EP_NAME are strings, those up to TNP_EP_MIDI_SWITCH integers,
        // and the rest floats.
        if (f->b0 <= TNP_EP_NAME) {
            char text[TNP_PATH_LEN];
            // dataLen must be below TNP_PATH_LEN so the terminating NUL fits.
            memcpy(text, f->data, f->dataLen);
            text[f->dataLen] = '\0';
            ops.setProps(f->b0, text);
        } else if (f->b0 <= TNP_EP_MIDI_SWITCH) {
            ops.setPropi(f->b0, f->i[0]);
        } else {
            ops.setPropf(f->b0, f->f[0]);
        }
        break;
    case TNP_GET_PROP:
        if (f->b0 <= TNP_EP_NAME) {
            char text[TNP_PATH_LEN];
            r->n = ops.getProps(f->b0, text);
            memcpy(r->data, text, static_cast<size_t>(r->n));
        } else if (f->b0 <= TNP_EP_MIDI_SWITCH) {
            int32_t v[3];
            replyInts(r, v, ops.getPropi(f->b0, v));
        } else {
            float v[3];
            replyFloats(r, v, ops.getPropf(f->b0, v));
        }
        break;
    case TNP_ENG_CMD:
        switch (f->b0) {
        // Reply byte b1 is 0 on success and 255 for a failed or unknown command.
        case TNP_CMD_FINISH: r->b1 = 0; break;
        case TNP_CMD_RESET: r->b1 = ops.reset() == 0 ? 0 : 255; break;
        case TNP_CMD_LOAD_BANK: r->b1 = ops.loadBank(f->b1, f->b2) == 0 ? 0 : 255; break;
        case TNP_CMD_SAVE_BANK: r->b1 = ops.saveBank(f->b1, f->b2) == 0 ? 0 : 255; break;
        default: r->b1 = 255; break;
        }
        break;
    case TNP_FLUSH:
        // Only a flush with b0 of 0 is carried out.
        if (f->b0 == 0)
            ops.flush();
        break;
    case TNP_SPL: ops.setSPL(f->f[0]); break;
    case TNP_PBEND:
        // Non-positive bends are refused; other values pass through the engine's pbendRange before
        // setPBend.
        if (f->f[0] <= 0.0f) {
            engineRefuse(f->op, "pitch bend", f->f[0]);
            break;
        }
        ops.setPBend(ops.pbendRange(f->f[0]));
        break;
    case TNP_LOPASS: ops.setLopass(f->f[0]); break;
    case TNP_POS: ops.setPos(f->f[0], f->f[1], f->f[2]); break;
    case TNP_WAVE:
        if (waveOk(f->b0))
            ops.setWave(f->b0);
        break;
    case TNP_PUSH_ATTR:
        if (ops.pushAttr)
            ops.pushAttr(f->i[0]);
        break;
    case TNP_POP_ATTR:
        if (ops.popAttr)
            ops.popAttr();
        break;
    case TNP_TRIGGER:
        if (voiceOk(f->b0))
            ops.triggerVoice(f->b0, conn);
        break;
    case TNP_RELEASE:
        if (voiceOk(f->b0))
            ops.releaseVoice(f->b0);
        break;
    case TNP_UPDATE:
        if (voiceOk(f->b0))
            ops.updateVoice(f->b0, conn);
        break;
    case TNP_ASSIGN_IF:
        if (voiceOk(f->b0) && ifaceOk(f->b1))
            ops.voiceToIF(f->b0, f->b1);
        break;
    case TNP_GET_VOICE:
        if (!voiceOk(f->b0))
            break;
        // Attributes up to TNP_V_POS are floats, later ones integers.
        if (f->b1 <= TNP_V_POS) {
            float v[3];
            replyFloats(r, v, ops.getVoicefv(f->b0, f->b1, v));
        } else {
            int32_t v[3];
            replyInts(r, v, ops.getVoiceiv(f->b0, f->b1, v));
        }
        break;
    case TNP_SET_WAVE_SAM:
        if (waveOk(f->b0))
            ops.setWaveSam(f->b0, f->b1, f->i[0], f->count, hostSamples(f->data, f->count));
        break;
    case TNP_GET_WAVE_SAM: {
        if (!waveOk(f->b0))
            break;
        // What fits a reply: 6 + 2m bytes.
        int m = f->count < 32764 ? f->count : 32764;
        static int16_t s[32764];
        ops.getWaveSam(f->b0, f->b1, f->i[0], &m, s);
        plPutBE32(r->data, static_cast<uint32_t>(f->i[0]));
        plPutBE16(r->data + 4, static_cast<uint16_t>(m));
        for (int k = 0; k < m; k++)
            plPutBE16(r->data + 6 + 2 * k, static_cast<uint16_t>(s[k]));
        r->n = 6 + 2 * m;
        break;
    }
    case TNP_SET_WAVE_HDR:
        if (!waveOk(f->b0) || !ops.waveHdrOk(f))
            break;
        if (f->b1 == TNP_W_NAME)
            ops.setWaveHdrs(f->b0, f->b1, reinterpret_cast<const char *>(f->data));
        else
            ops.setWaveHdriv(f->b0, f->b1, f->i);
        break;
    case TNP_GET_WAVE_HDR:
        if (!waveOk(f->b0))
            break;
        if (f->b1 <= TNP_W_LOOP) {
            int32_t v[2];
            replyInts(r, v, ops.getWaveHdriv(f->b0, f->b1, v));
        } else {
            char name[16];
            r->n = ops.getWaveHdrs(f->b0, f->b1, name);
            memcpy(r->data, name, static_cast<size_t>(r->n));
        }
        break;
    case TNP_SET_IF:
        if (!ifaceOk(f->b0))
            break;
        if (f->b1 < TNP_IF_FLOATS) {
            // Output attributes must name an output from 1 to ops.outputs(); other integer
            // attributes pass unchecked.
            if (f->b1 >= TNP_IF_FL && f->b1 <= TNP_IF_RR && (f->b2 < 1 || f->b2 > ops.outputs())) {
                engineRefuse(f->op, "output", f->b2);
                break;
            }
            ops.setIFDefi(f->b0, f->b1, f->b2);
        } else if (ops.setIFDeffv) {
            ops.setIFDeffv(f->b0, f->b1, f->f);
        }
        break;
    case TNP_GET_IF:
        if (!ifaceOk(f->b0))
            break;
        if (f->b1 < TNP_IF_FLOATS) {
            int32_t v[1];
            replyInts(r, v, ops.getIFDefiv(f->b0, f->b1, v));
        } else if (ops.getIFDeffv) {
            float v[3];
            replyFloats(r, v, ops.getIFDeffv(f->b0, f->b1, v));
        }
        break;
    case TNP_SET_FIFO_PROP:
        if (ops.setFIFOPropiv)
            ops.setFIFOPropiv(f->b1, f->i);
        break;
    case TNP_GET_FIFO_PROP:
        if (ops.getFIFOPropiv) {
            int32_t v[1];
            replyInts(r, v, ops.getFIFOPropiv(f->b1, v));
        }
        break;
    case TNP_SET_FIFO_SAM:
        if (ops.setFIFOSam && (f->b1 == 1 || f->b1 == 2)) {
            std::function<bool()> more;
            // dataLen / 2 samples are handed over. When the engine answers ENGINE_WAIT and
            // supplies a continuation, the reply resumes through it instead of completing now.
            if (ops.setFIFOSam(f->count, f->b1, hostSamples(f->data, f->dataLen / 2), &more) == ENGINE_WAIT && more)
                r->resume = [more](EngineReply *) { return more(); };
        }
        break;
    case TNP_GET_FIFO_SAM: {
        // A channel count other than 1 or 2 becomes 0 and gets an empty reply.
        const int ch = f->b1 == 1 || f->b1 == 2 ? f->b1 : 0;
        r->b1 = static_cast<uint8_t>(ch);
        // What fits a reply: 2 + 2m (mono) or 2 + 4m (pairs) bytes.
        const int want = ch ? std::min<int>(f->count, (TNP_MAX_PAYLOAD - 2) / (2 * ch)) : 0;
        auto answer = [&ops, ch, want](EngineReply *r) {
            int m = want;
            if (ch && ops.getFIFOSam) {
                static int16_t s[TNP_MAX_PAYLOAD / 2];
                // On ENGINE_WAIT nothing is written and false is returned; the same lambda is then
                // stored as resume and run again later.
                if (ops.getFIFOSam(&m, ch, s) == ENGINE_WAIT)
                    return false;
                for (int k = 0; k < m * ch; k++)
                    plPutBE16(r->data + 2 + 2 * k, static_cast<uint16_t>(s[k]));
            } else {
                m = 0;
            }
            plPutBE16(r->data, static_cast<uint16_t>(m));
            // For example, 10 stereo frames give 2 + 40 = 42 bytes.
            r->n = 2 + 2 * m * ch;
            return true;
        };
        if (!answer(r))
            r->resume = answer;
        break;
    }
    default:
        break;
    }
}
