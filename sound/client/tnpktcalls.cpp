// One flat call per protocol packet: engine port, voices and their
// attributes, wave slots and imaging interfaces. Buffered calls append to
// the current connection's buffer; requests wait for their reply and check
// it before anything reaches the caller.
#include "tnpkt.h"

#include "tnlocal.h"

#include "endian.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// The one reply buffer every request here fills; i32At, f32At and the readers decode it, so a
// caller's values must be taken before the next request overwrites it.
tnReply reply;
// Returned by tnGetEPProps and overwritten by its next call; waveName is used the same way by
// tnGetWvHdrs.
char propText[TNP_PATH_LEN + 1];
char waveName[TNP_NAME_LEN + 1];

// A buffered packet of the engine port: connects first when needed.
template <class F>
void epBuffered(const char *call, const F &build)
{
    // A refused call is dropped silently; otherwise a connection is ensured first, which
    // buffered() does not do.
    if (_tnPktRefused(call))
        return;
    _tnEnsureTND();
    _tnAppendPkt(build);
}

// Appends without opening a connection, and the append result is not passed back to the caller.
template <class F>
void buffered(const char *call, const F &build)
{
    if (!_tnPktRefused(call))
        _tnAppendPkt(build);
}

// A request with a one-byte reply; `failed` when none came.
template <class F>
int byteRequest(const char *call, int op, int failed, const F &build)
{
    if (_tnPktRefused(call))
        return failed;
    _tnEnsureTND();
    // A cap of 1 asks for the one-byte reply form; refusal, time-out and every other failure
    // return `failed`.
    if (_tnTransact(build, op, -1, 1, reply) != 0)
        return failed;
    return reply.b0;
}

// A header request: true when the reply came, echoes `b0` (and `b1` when
// not -1) and holds exactly `n` data bytes.
template <class F>
bool request(int op, int b0, int b1, size_t n, const F &build)
{
    // The cap makes _tnTransact drop a longer reply, and the exact reply.n test rejects a shorter
    // one: with n = 12 only exactly 12 data bytes pass. Callers do the refusal check and any
    // connecting.
    if (_tnTransact(build, op, b0, TNP_REPLY_HEADER + n, reply) != 0)
        return false;
    if (reply.b0 != b0 || (b1 >= 0 && reply.b1 != b1) || reply.n != n) {
        _tnBadReply(op);
        return false;
    }
    return true;
}

int32_t i32At(size_t k)
{
    // Word k as a big-endian 32-bit value: k = 2 reads data bytes 8 to 11, which the checked reply
    // length must cover.
    return static_cast<int32_t>(plGetBE32(reply.data + 4 * k));
}

float f32At(size_t k)
{
    return plGetBEFloat(reply.data + 4 * k);
}

// Floats read into an int are truncated toward zero; one outside the int
// range (or not a number) reads as 0 rather than undefined.
int truncated(float f)
{
    // Also true for NaN, since every comparison with NaN is false; 3.9 gives 3, -3.9 gives -3, 3e9
    // gives 0.
    if (!(f > -2147483648.0f && f < 2147483648.0f))
        return 0;
    return static_cast<int>(f);
}

// The u8 an interface setting carries: the truncated value's low 8 bits,
// 255 for a negative value.
int ifByte(float f)
{
    // NaN fails this test too and gives 255; -0.0 passes and gives 0.
    if (!(f >= 0.0f))
        return 255;
    // Values from 2^64 up have no uint64_t value and give 0; 300.7 becomes 300, whose low byte is
    // 44.
    if (f >= 18446744073709551616.0f)
        return 0;
    return static_cast<int>(static_cast<uint64_t>(f) & 0xff);
}

// Values of `count` fields read as ints or floats, whatever the wire kind.
void readInts(int *out, int count, bool wireFloats)
{
    // wireFloats says how the server encoded field k of the current reply, whatever type the
    // caller wants.
    for (int k = 0; k < count; k++)
        out[k] = wireFloats ? truncated(f32At(k)) : i32At(k);
}

void readFloats(float *out, int count, bool wireFloats)
{
    for (int k = 0; k < count; k++)
        out[k] = wireFloats ? f32At(k) : static_cast<float>(i32At(k));
}

// Engine properties: tokens 3-20 carry ints, 21-28 floats; 24 three.
bool epRequest(const char *call, int token)
{
    // Out-of-range tokens are rejected before the refusal check, so they cause no warning.
    if (token < TNP_EP_TYPE || token > TNP_EP_HEADROOM || _tnPktRefused(call))
        return false;
    _tnEnsureTND();
    // The position token carries three 4-byte values, every other token one; the slot count is
    // asked with its own packet.
    const int count = token == TNP_EP_POS ? 3 : 1;
    if (token == TNP_EP_NSLOTS)
        return request(TNP_GET_EPS_PROP, token, -1, 4, [&](tnpBuf *b) { return tnpGetEPsProp(b, token); });
    return request(TNP_GET_PROP, token, -1, 4 * static_cast<size_t>(count),
                   [&](tnpBuf *b) { return tnpGetProp(b, token); });
}

int engCmd(const char *call, int cmd, int a, int c)
{
    if (_tnPktRefused(call))
        return -1;
    _tnEnsureTND();
    if (!request(TNP_ENG_CMD, cmd, -1, 0, [&](tnpBuf *b) { return tnpEngCmd(b, cmd, a, c); }))
        return -1;
    return reply.b1;
}

bool voiceRequest(const char *call, int voice, int attr)
{
    if (_tnPktRefused(call))
        return false;
    const size_t n = attr == TNP_V_POS ? 12 : 4;
    // Echoes are single bytes compared on their low 8 bits: voice 300 expects an echo of 44. No
    // connection is opened here, unlike the engine calls.
    return request(TNP_GET_VOICE, voice & 0xff, attr & 0xff, n,
                   [&](tnpBuf *b) { return tnpGetVoice(b, voice, attr); });
}

bool ifRequest(const char *call, int iface, int attr)
{
    if (_tnPktRefused(call))
        return false;
    const size_t n = attr < TNP_IF_FLOATS ? 4 : 12;
    return request(TNP_GET_IF, iface & 0xff, attr & 0xff, n, [&](tnpBuf *b) { return tnpGetIF(b, iface, attr); });
}
} // namespace

// ------------------------------------------------------------ engine port

int tnEPFindIdx(const char *path, int type)
{
    const int r = byteRequest("tnEPFindIdx", TNP_FIND_EP, -1, [&](tnpBuf *b) { return tnpFindEP(b, type, path); });
    // The byte is read as signed: 255 gives -1 and 200 gives -56; a failed request is -1 too.
    return r < 0 ? -1 : static_cast<int8_t>(r);
}

int tnOpenEP(int index, int access)
{
    return byteRequest("tnOpenEP", TNP_OPEN_EP, TNP_NO_ENGINE,
                       [&](tnpBuf *b) { return tnpOpenEP(b, index, access); });
}

void tnCloseEP(void)
{
    epBuffered("tnCloseEP", [](tnpBuf *b) { return tnpCloseEP(b); });
}

void tnCurEP(int index)
{
    epBuffered("tnCurEP", [&](tnpBuf *b) { return tnpSetEP(b, index); });
}

int tnGetCurEP(void)
{
    return byteRequest("tnGetCurEP", TNP_GET_EP, TNP_NO_ENGINE, [](tnpBuf *b) { return tnpGetEP(b); });
}

void tnEPPropi(int token, int value)
{
    epBuffered("tnEPPropi", [&](tnpBuf *b) { return tnpSetPropi(b, token, value); });
}

void tnEPPropf(int token, float value)
{
    epBuffered("tnEPPropf", [&](tnpBuf *b) { return tnpSetPropf(b, token, value); });
}

void tnEPProps(int token, const char *text)
{
    epBuffered("tnEPProps", [&](tnpBuf *b) { return tnpSetProps(b, token, text); });
}

int tnGetEPPropiv(int token, int *out)
{
    if (!out || !epRequest("tnGetEPPropiv", token))
        return -1;
    // Tokens above TNP_EP_MIDI_SWITCH arrive as floats and are truncated; the position token fills
    // out[0..2].
    readInts(out, token == TNP_EP_POS ? 3 : 1, token > TNP_EP_MIDI_SWITCH);
    return 0;
}

int tnGetEPPropfv(int token, float *out)
{
    if (!out || !epRequest("tnGetEPPropfv", token))
        return -1;
    readFloats(out, token == TNP_EP_POS ? 3 : 1, token > TNP_EP_MIDI_SWITCH);
    return 0;
}

const char *tnGetEPProps(int token)
{
    // Token 50 is answered from the stored version text, with no packet and no refusal check.
    if (token == 50) {
        _tnEnsureTND();
        return _tnGetTNDversion();
    }
    if ((token != TNP_EP_PATH && token != TNP_EP_NAME) || _tnPktRefused("tnGetEPProps"))
        return nullptr;
    _tnEnsureTND();
    // Unlike request(), only the token echo is checked, and any data length up to TNP_PATH_LEN is
    // accepted.
    if (_tnTransact([&](tnpBuf *b) { return tnpGetProp(b, token); }, TNP_GET_PROP, token,
                    TNP_REPLY_HEADER + TNP_PATH_LEN, reply) != 0)
        return nullptr;
    if (reply.b0 != token) {
        _tnBadReply(TNP_GET_PROP);
        return nullptr;
    }
    // The text ends at the first NUL or at reply.n, so the server need not terminate it;
    // _tnTransact drops longer replies, so n fits propText with its terminator.
    const size_t n = strnlen(reinterpret_cast<const char *>(reply.data), reply.n);
    memcpy(propText, reply.data, n);
    propText[n] = '\0';
    return propText;
}

void tnEPFlush(void)
{
    if (_tnPktRefused("tnEPFlush"))
        return;
    _tnEnsureTND();
    _tnAppendPkt([](tnpBuf *b) { return tnpFlush(b); });
    // Writes the buffer out now, so everything queued before the flush packet leaves at once
    // rather than when the buffer fills.
    _flushPktTNDBuf();
}

int tnEPFinish(void)
{
    return engCmd("tnEPFinish", TNP_CMD_FINISH, 0, 0);
}

int tnEPReset(void)
{
    return engCmd("tnEPReset", TNP_CMD_RESET, 0, 0);
}

int tnEPLoadBank(int bank, int disk)
{
    return engCmd("tnEPLoadBank", TNP_CMD_LOAD_BANK, bank, disk);
}

int tnEPSaveBank(int bank, int disk)
{
    return engCmd("tnEPSaveBank", TNP_CMD_SAVE_BANK, bank, disk);
}

// ----------------------------------------------------------------- voices

void tnVTrigger(int voice)
{
    buffered("tnVTrigger", [&](tnpBuf *b) { return tnpTrigger(b, voice); });
}

void tnVRelease(int voice)
{
    buffered("tnVRelease", [&](tnpBuf *b) { return tnpRelease(b, voice); });
}

void tnVUpdate(int voice)
{
    buffered("tnVUpdate", [&](tnpBuf *b) { return tnpUpdate(b, voice); });
}

void tnVAssignIF(int voice, int iface)
{
    buffered("tnVAssignIF", [&](tnpBuf *b) { return tnpAssignIF(b, voice, iface); });
}

int tnGetVDefiv(int voice, int attr, int *out)
{
    if (!out || !voiceRequest("tnGetVDefiv", voice, attr))
        return -1;
    // Attributes up to the position attribute arrive as floats and are truncated; the position
    // attribute fills out[0..2].
    readInts(out, attr == TNP_V_POS ? 3 : 1, attr <= TNP_V_POS);
    return 0;
}

int tnGetVDeffv(int voice, int attr, float *out)
{
    if (!out || !voiceRequest("tnGetVDeffv", voice, attr))
        return -1;
    readFloats(out, attr == TNP_V_POS ? 3 : 1, attr <= TNP_V_POS);
    return 0;
}

void tnSPL(float spl)
{
    buffered("tnSPL", [&](tnpBuf *b) { return tnpSPL(b, spl); });
}

void tnPBend(float bend)
{
    buffered("tnPBend", [&](tnpBuf *b) { return tnpPBend(b, bend); });
}

void tnLopass(float hz)
{
    buffered("tnLopass", [&](tnpBuf *b) { return tnpLopass(b, hz); });
}

void tnPos2(float x, float y)
{
    buffered("tnPos2", [&](tnpBuf *b) { return tnpPos(b, x, y, 0.0f); });
}

void tnPos2v(const float v[2])
{
    if (v)
        buffered("tnPos2v", [&](tnpBuf *b) { return tnpPos(b, v[0], v[1], 0.0f); });
}

void tnPos3(float x, float y, float z)
{
    buffered("tnPos3", [&](tnpBuf *b) { return tnpPos(b, x, y, z); });
}

void tnPos3v(const float v[3])
{
    if (v)
        buffered("tnPos3v", [&](tnpBuf *b) { return tnpPos(b, v[0], v[1], v[2]); });
}

void tnWaveIdx(int index)
{
    buffered("tnWaveIdx", [&](tnpBuf *b) { return tnpWaveIdx(b, index); });
}

void tnPushAttr(int word)
{
    // The cast keeps the bit pattern: -1 goes out as 0xFFFFFFFF.
    buffered("tnPushAttr", [&](tnpBuf *b) { return tnpPushAttr(b, static_cast<uint32_t>(word)); });
}

void tnPopAttr(void)
{
    buffered("tnPopAttr", [](tnpBuf *b) { return tnpPopAttr(b); });
}

// ------------------------------------------------------------ wave slots

void tnWvHdri(int wave, int attr, int value)
{
    // Attributes outside frames to rate are dropped without a warning.
    if (attr >= TNP_W_FRAMES && attr <= TNP_W_RATE)
        buffered("tnWvHdri", [&](tnpBuf *b) { return tnpWaveHdri(b, wave, attr, value); });
}

void tnWvHdriv(int wave, int attr, const int *v)
{
    if (!v)
        return;
    // Frames to rate send v[0]; the loop sends v[0] and v[1] as begin and end; any other attribute
    // sends nothing.
    if (attr >= TNP_W_FRAMES && attr <= TNP_W_RATE)
        buffered("tnWvHdriv", [&](tnpBuf *b) { return tnpWaveHdri(b, wave, attr, v[0]); });
    else if (attr == TNP_W_LOOP)
        buffered("tnWvHdriv", [&](tnpBuf *b) { return tnpWaveLoop(b, wave, v[0], v[1]); });
}

void tnWvHdrs(int wave, int attr, const char *text)
{
    if (attr == TNP_W_NAME)
        buffered("tnWvHdrs", [&](tnpBuf *b) { return tnpWaveName(b, wave, text); });
}

int tnGetWvHdriv(int wave, int attr, int *out)
{
    if (!out || attr < TNP_W_FRAMES || attr > TNP_W_LOOP || _tnPktRefused("tnGetWvHdriv"))
        return -1;
    // The loop answers with two ints, begin and end; the others with one, always read as ints.
    const int count = attr == TNP_W_LOOP ? 2 : 1;
    if (!request(TNP_GET_WAVE_HDR, wave & 0xff, attr, 4 * static_cast<size_t>(count),
                 [&](tnpBuf *b) { return tnpGetWaveHdr(b, wave, attr); }))
        return -1;
    readInts(out, count, false);
    return 0;
}

const char *tnGetWvHdrs(int wave, int attr)
{
    if (attr != TNP_W_NAME || _tnPktRefused("tnGetWvHdrs"))
        return nullptr;
    if (!request(TNP_GET_WAVE_HDR, wave & 0xff, attr, TNP_NAME_LEN,
                 [&](tnpBuf *b) { return tnpGetWaveHdr(b, wave, attr); }))
        return nullptr;
    size_t n = TNP_NAME_LEN;
    // Trailing space padding is stripped: "ab" padded to full width returns "ab", and an all-space
    // name returns an empty string.
    while (n > 0 && reply.data[n - 1] == ' ')
        n--;
    memcpy(waveName, reply.data, n);
    waveName[n] = '\0';
    return waveName;
}

void _tnGetWvHdrTable(int first, int n, tnWvHdrReply *out)
{
    // Cleared first, so a slot whose replies fail reads as zeros with every got[] entry false.
    for (int i = 0; i < n; i++)
        out[i] = tnWvHdrReply{};
    if (n <= 0 || _tnPktRefused("tnGetWvHdriv"))
        return;
    // Slots per round trip: their replies (72 bytes a slot) stay far within
    // what a socket holds while the requests are still being written, so
    // neither side can block the other.
    constexpr int kSlotsPerTrip = 32;
    constexpr int kAttrs = TNP_W_NAME;
    const int conn = tnGetCurTND();
    for (int base = 0; base < n; base += kSlotsPerTrip) {
        // If another connection became current, or none is, replies could no longer be matched to
        // these requests, so the table stops here.
        if (tnGetCurTND() != conn || conn < 0)
            return;
        // With n = 40 the first trip covers 32 slots and the second the remaining 8.
        const int requests = std::min(kSlotsPerTrip, n - base) * kAttrs;
        int queued = 0;
        for (; queued < requests; queued++) {
            // Request q is slot q / kAttrs, attribute q % kAttrs + 1, so request kAttrs + 2 is the
            // second slot's attribute 3; the reading loop repeats this mapping.
            const int wave = first + base + queued / kAttrs;
            const int attr = queued % kAttrs + 1;
            // If a request cannot be queued, only those already queued have their replies read.
            if (_tnQueueRequest([&](tnpBuf *b) { return tnpGetWaveHdr(b, wave, attr); }) != 0)
                break;
        }
        for (int k = 0; k < queued; k++) {
            const int wave = first + base + k / kAttrs;
            const int attr = k % kAttrs + 1;
            const size_t len = attr == TNP_W_LOOP ? 8 : attr == TNP_W_NAME ? TNP_NAME_LEN : 4;
            // Replies come in request order, so reply k answers request k; a failed read loses
            // only that attribute.
            if (_tnReadReply(TNP_GET_WAVE_HDR, wave & 0xff, TNP_REPLY_HEADER + len, reply) != 0)
                continue;
            // Both echoes and the exact length must match, rejecting a reply meant for another
            // slot or attribute.
            if (reply.b0 != (wave & 0xff) || reply.b1 != attr || reply.n != len) {
                _tnBadReply(TNP_GET_WAVE_HDR);
                continue;
            }
            tnWvHdrReply &o = out[base + k / kAttrs];
            if (attr == TNP_W_NAME) {
                size_t m = TNP_NAME_LEN;
                while (m > 0 && reply.data[m - 1] == ' ')
                    m--;
                memcpy(o.name, reply.data, m);
                o.name[m] = '\0';
            } else if (attr == TNP_W_LOOP) {
                o.begin = i32At(0);
                o.end = i32At(1);
            } else {
                o.value[attr - 1] = i32At(0);
            }
            // got is indexed by attribute number, so got[0] stays false.
            o.got[attr] = true;
        }
        // Slots after a short queue keep their cleared entries.
        if (queued < requests)
            return;
    }
}

void tnWvSam(int wave, int chan, int first, int n, const int16_t *samples)
{
    if (!samples || _tnPktRefused("tnWvSam"))
        return;
    // Each packet holds at most what fits the buffer and the length field.
    while (n > 0) {
        // 60000 samples go as packets of 28660, 28660 and 2680, with `first` and `samples`
        // advancing each time; a count of 0 or less sends nothing.
        const int k = std::min(n, TND_SAMPLE_CHUNK);
        _tnAppendPkt([&](tnpBuf *b) { return tnpWaveSamCh(b, wave, chan, first, k, samples); });
        first += k;
        samples += k;
        n -= k;
    }
}

int tnGetWvSam(int wave, int chan, int first, int *n, int16_t *samples)
{
    if (!n || !samples || _tnPktRefused("tnGetWvSam"))
        return -1;
    // *n is zeroed first, so after a failure it counts the samples already stored.
    int want = *n;
    *n = 0;
    while (want > 0) {
        const int k = std::min(want, TND_SAMPLE_CHUNK);
        // The reply holds a 4-byte start index, a 2-byte count and two bytes per sample, at most k
        // samples.
        if (_tnTransact([&](tnpBuf *b) { return tnpGetWaveSam(b, wave, chan, k, first); }, TNP_GET_WAVE_SAM,
                        wave & 0xff, TNP_REPLY_HEADER + 6 + 2 * static_cast<size_t>(k), reply) != 0)
            return -1;
        // Below 6 bytes there is no count, so m = -1 makes the checks fail.
        const int m = reply.n >= 6 ? plGetBE16(reply.data + 4) : -1;
        // The count must lie in 0 to k, the length be exactly 6 + 2m and the start index be the
        // one asked for.
        if (reply.b0 != (wave & 0xff) || reply.b1 != (chan & 0xff) || m < 0 || m > k ||
            reply.n != 6 + 2 * m || i32At(0) != first) {
            _tnBadReply(TNP_GET_WAVE_SAM);
            return -1;
        }
        for (int i = 0; i < m; i++)
            samples[i] = static_cast<int16_t>(plGetBE16(reply.data + 6 + 2 * i));
        *n += m;
        // Wanting 30000 asks for 28660 first; a full answer leaves 1340 to ask for, while an
        // answer of 1000 stops the loop with *n = 1000 and 0 returned.
        first += m;
        samples += m;
        want -= m;
        // A short answer is the end of the wave.
        if (m < k)
            break;
    }
    return 0;
}

// ------------------------------------------------------ imaging interfaces

void tnIFDefi(int iface, int attr, int value)
{
    if (attr >= 1 && attr <= 9)
        buffered("tnIFDefi", [&](tnpBuf *b) { return tnpIFDefi(b, iface, attr, value); });
}

void tnIFDeff(int iface, int attr, float value)
{
    // The float goes through ifByte and is sent in integer form: 2.7 sends 2, -1.0 sends 255.
    if (attr >= 1 && attr <= 9)
        buffered("tnIFDeff", [&](tnpBuf *b) { return tnpIFDefi(b, iface, attr, ifByte(value)); });
}

void tnIFDefiv(int iface, int attr, const int *v)
{
    if (!v)
        return;
    // Float attributes read v[0..2], converted to floats, so v must then hold three values;
    // integer attributes send v[0] only.
    if (attr < TNP_IF_FLOATS) {
        buffered("tnIFDefiv", [&](tnpBuf *b) { return tnpIFDefi(b, iface, attr, v[0]); });
    } else {
        const float f[3] = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
        buffered("tnIFDefiv", [&](tnpBuf *b) { return tnpIFDeffv(b, iface, attr, f); });
    }
}

void tnIFDeffv(int iface, int attr, const float *v)
{
    if (!v)
        return;
    if (attr < TNP_IF_FLOATS)
        buffered("tnIFDeffv", [&](tnpBuf *b) { return tnpIFDefi(b, iface, attr, ifByte(v[0])); });
    else
        buffered("tnIFDeffv", [&](tnpBuf *b) { return tnpIFDeffv(b, iface, attr, v); });
}

int tnGetIFDefiv(int iface, int attr, int *out)
{
    if (!out || !ifRequest("tnGetIFDefiv", iface, attr))
        return -1;
    // Float attributes are truncated and fill out[0..2]; integer ones fill out[0].
    readInts(out, attr < TNP_IF_FLOATS ? 1 : 3, attr >= TNP_IF_FLOATS);
    return 0;
}

int tnGetIFDeffv(int iface, int attr, float *out)
{
    if (!out || !ifRequest("tnGetIFDeffv", iface, attr))
        return -1;
    readFloats(out, attr < TNP_IF_FLOATS ? 1 : 3, attr >= TNP_IF_FLOATS);
    return 0;
}
