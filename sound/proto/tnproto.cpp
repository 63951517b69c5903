/*
 * Builds and reads the packets of the sound protocol. A table indexed by opcode gives each
 * packet's framing, reply form and handler, and the tnp query functions read it, treating any
 * value outside 0..33 as no opcode. Writers append into a caller-owned tnpBuf through Packer,
 * which reserves space field by field, fills a variable packet's 16-bit length last, and rewinds
 * the buffer to where the packet began if any step fails. tnpParse goes the other way: it decodes
 * an engine packet's body into tnpFields and refuses it when a field lies past the bytes received,
 * a float is not finite or a frame index is negative.
 */
#include "tnproto.h"

#include "endian.h"

#include <cmath>
#include <cstring>

namespace {

// One row per opcode: fixed bytes after the opcode (2 = the length field
// of a variable packet), variable, request, handler, setting.
struct OpRow {
    // Signed so that the non-opcode row can hold -1, which tnpFixedBytes passes through unchanged.
    int8_t fixed;
    uint8_t variable;
    uint8_t reply;
    uint8_t handler;
    uint8_t setting;
};

// Indexed by opcode, so the rows must stay in opcode order with exactly TNP_NUM_OPS entries;
// opcode 7 is a gap whose TNP_UNKNOWN handler makes tnpEngineFixedBytes answer -1 for it.
constexpr OpRow kOps[TNP_NUM_OPS] = {
    {0, 0, 1, TNP_BY_APP, 0},     // 0 find engine
    {0, 0, 1, TNP_BY_APP, 0},     // 1 open engine port
    {0, 0, 0, TNP_BY_APP, 0},     // 2 close engine port
    {0, 0, 1, TNP_BY_APP, 0},     // 3 swap current
    {0, 0, 1, TNP_BY_APP, 0},     // 4 get current
    {2, 1, 0, TNP_BY_ENGINE, 1},  // 5 set engine property
    {2, 1, 1, TNP_BY_ENGINE, 0},  // 6 get engine property
    {-1, 0, 0, TNP_UNKNOWN, 0},   // 7 not an opcode
    {2, 1, 1, TNP_BY_APP, 0},     // 8 engine count
    {2, 1, 1, TNP_BY_ENGINE, 0},  // 9 engine command
    {2, 1, 0, TNP_BY_ENGINE, 1},  // 10 flush
    {4, 0, 0, TNP_BY_ENGINE, 1},  // 11 SPL
    {4, 0, 0, TNP_BY_ENGINE, 1},  // 12 pitch bend
    {4, 0, 0, TNP_BY_ENGINE, 1},  // 13 low-pass
    {12, 0, 0, TNP_BY_ENGINE, 1}, // 14 position
    {1, 0, 0, TNP_BY_ENGINE, 1},  // 15 wave
    {4, 0, 0, TNP_BY_ENGINE, 1},  // 16 push attributes
    {0, 0, 0, TNP_BY_ENGINE, 1},  // 17 pop attributes
    {1, 0, 0, TNP_BY_ENGINE, 1},  // 18 trigger
    {1, 0, 0, TNP_BY_ENGINE, 1},  // 19 release
    {1, 0, 0, TNP_BY_ENGINE, 1},  // 20 update
    {2, 0, 0, TNP_BY_ENGINE, 1},  // 21 assign interface
    {2, 1, 1, TNP_BY_ENGINE, 0},  // 22 get voice attribute
    {2, 1, 0, TNP_BY_ENGINE, 1},  // 23 write wave samples
    {2, 1, 1, TNP_BY_ENGINE, 0},  // 24 read wave samples
    {2, 1, 0, TNP_BY_ENGINE, 1},  // 25 set wave header
    {2, 1, 1, TNP_BY_ENGINE, 0},  // 26 get wave header
    {2, 1, 0, TNP_BY_ENGINE, 1},  // 27 set interface
    {2, 1, 1, TNP_BY_ENGINE, 0},  // 28 get interface
    {2, 1, 0, TNP_BY_ENGINE, 1},  // 29 set stream property
    {2, 1, 1, TNP_BY_ENGINE, 0},  // 30 get stream property
    {2, 1, 0, TNP_BY_ENGINE, 1},  // 31 write stream samples
    {2, 1, 1, TNP_BY_ENGINE, 0},  // 32 read stream samples
    {1, 0, 0, TNP_BY_APP, 0},     // 33 set current
};

// Every query goes through here, so an opcode below 0 or at or above TNP_NUM_OPS gets the caller's
// fallback value (-1, 0 or TNP_UNKNOWN) instead of reading outside the table.
const OpRow *row(int op)
{
    return op >= 0 && op < TNP_NUM_OPS ? &kOps[op] : nullptr;
}

// Appends a whole packet or nothing.
struct Packer {
    tnpBuf *b;
    // Buffer length when the packet began; finish() rewinds to it on failure, which discards the
    // opcode and every field written since.
    size_t start;
    // Offset of the u16 length field, or 0 for a fixed packet; while ok holds, a real offset is
    // never 0 because the opcode byte precedes it.
    size_t lenAt = 0;
    // Goes false on the first field that does not fit and never returns to true, so later fields
    // are skipped and finish() reports -1.
    bool ok = true;

    Packer(tnpBuf *buf, int op) : b(buf), start(buf->len) { u8(op); }

    // Reserves n bytes at the end and advances len, returning where to write them; after an
    // earlier failure or when space is short it returns null and writes nothing. Example: cap 10,
    // len 8, n 4 gives null and leaves len at 8.
    uint8_t *room(size_t n)
    {
        if (!ok || b->len + n > b->cap) {
            ok = false;
            return nullptr;
        }
        uint8_t *p = b->data + b->len;
        b->len += n;
        return p;
    }
    void u8(int v)
    {
        if (uint8_t *p = room(1))
            *p = static_cast<uint8_t>(v);
    }
    void u16(int v)
    {
        if (uint8_t *p = room(2))
            plPutBE16(p, static_cast<uint16_t>(v));
    }
    void i32(int32_t v)
    {
        if (uint8_t *p = room(4))
            plPutBE32(p, static_cast<uint32_t>(v));
    }
    void f32(float v)
    {
        if (uint8_t *p = room(4))
            plPutBEFloat(p, v);
    }
    void bytes(const void *src, size_t n)
    {
        if (uint8_t *p = room(n))
            memcpy(p, src, n);
    }
    void zeros(size_t n)
    {
        if (uint8_t *p = room(n))
            memset(p, 0, n);
    }
    // Opens the payload of a variable packet; finish() writes its length.
    void variable()
    {
        // Must come right after the opcode and before any payload field, because finish() counts
        // every byte after this placeholder as payload.
        lenAt = b->len;
        u16(0);
    }
    int finish()
    {
        if (ok && lenAt) {
            // Example: tnpSetPropi writes the opcode, the 2-byte placeholder and 8 payload bytes,
            // so n = len - lenAt - 2 = 8 goes into the placeholder; a payload over 65535 bytes
            // cannot be stated there and is refused.
            size_t n = b->len - lenAt - 2;
            if (n > TNP_MAX_PAYLOAD)
                ok = false;
            else
                plPutBE16(b->data + lenAt, static_cast<uint16_t>(n));
        }
        // A refused or overfull packet is removed entirely, so the buffer holds only whole
        // packets.
        if (!ok) {
            b->len = start;
            return -1;
        }
        return 0;
    }
};

// Fixed packet with one byte after the opcode, for the one-byte rows: swap, set current, wave,
// trigger, release and update.
int one(tnpBuf *b, int op, int v)
{
    Packer p(b, op);
    p.u8(v);
    return p.finish();
}

// Fixed packet of one big-endian float, matching the 4-byte rows 11 to 13.
int onef(tnpBuf *b, int op, float v)
{
    Packer p(b, op);
    p.f32(v);
    return p.finish();
}

// A variable packet whose payload is two bytes.
int pair(tnpBuf *b, int op, int a, int c)
{
    // Used for the get requests for which tnpParse requires two bytes: voice, wave header,
    // interface and stream property.
    Packer p(b, op);
    p.variable();
    p.u8(a);
    p.u8(c);
    return p.finish();
}

} // namespace

// The table's count: 2 for a variable opcode (its length field), -1 for opcode 7 and for any value
// out of range.
int tnpFixedBytes(int op)
{
    const OpRow *r = row(op);
    return r ? r->fixed : -1;
}

int tnpIsVariable(int op)
{
    const OpRow *r = row(op);
    return r ? r->variable : 0;
}

int tnpHasReply(int op)
{
    const OpRow *r = row(op);
    return r ? r->reply : 0;
}

int tnpHandler(int op)
{
    const OpRow *r = row(op);
    return r ? r->handler : TNP_UNKNOWN;
}

int tnpIsSetting(int op)
{
    const OpRow *r = row(op);
    return r ? r->setting : 0;
}

// Example: opcode 6 has a reply and a length field, giving TNP_FORM_HEADER; opcode 0 has a reply
// but no length field, giving TNP_FORM_BYTE; opcode 5 has no reply, giving TNP_FORM_NONE.
int tnpReplyForm(int op)
{
    const OpRow *r = row(op);
    if (!r || !r->reply)
        return TNP_FORM_NONE;
    return r->variable ? TNP_FORM_HEADER : TNP_FORM_BYTE;
}

// Example: opcode 33 lists 1 fixed byte in the table but gives 0 here; opcode 14 gives its 12
// bytes; opcode 7 and out-of-range values give -1.
int tnpEngineFixedBytes(int op)
{
    const OpRow *r = row(op);
    if (!r || r->handler == TNP_UNKNOWN)
        return -1;
    if (op <= TNP_GET_EP || op == TNP_SET_EP)
        return 0;
    return r->fixed;
}

// Starts an empty buffer over caller-owned storage; nothing here allocates or frees, so data must
// outlive the buffer's use.
void tnpBufInit(tnpBuf *b, uint8_t *data, size_t cap)
{
    b->data = data;
    b->cap = cap;
    b->len = 0;
}

// Payload is the type byte and a 256-byte path field, 258 bytes after the opcode, although the
// table lists 0 fixed bytes for this connection-process packet.
int tnpFindEP(tnpBuf *b, int type, const char *path)
{
    Packer p(b, TNP_FIND_EP);
    p.u8(type);
    // When room fails, tnpPutPath is skipped and finish() rewinds the buffer, so no partial path
    // is left.
    if (uint8_t *f = p.room(TNP_PATH_LEN))
        tnpPutPath(f, path);
    return p.finish();
}

int tnpOpenEP(tnpBuf *b, int index, int access)
{
    Packer p(b, TNP_OPEN_EP);
    p.u8(index);
    p.u8(access);
    return p.finish();
}

// Packets with no body consist of the opcode byte alone.
int tnpCloseEP(tnpBuf *b) { return Packer(b, TNP_CLOSE_EP).finish(); }
int tnpSwapEP(tnpBuf *b, int index) { return one(b, TNP_SWAP_EP, index); }
int tnpGetEP(tnpBuf *b) { return Packer(b, TNP_GET_EP).finish(); }
int tnpSetEP(tnpBuf *b, int index) { return one(b, TNP_SET_EP, index); }

int tnpGetEPsProp(tnpBuf *b, int token)
{
    Packer p(b, TNP_GET_EPS_PROP);
    p.variable();
    p.u8(token);
    return p.finish();
}

// Payload: token, three zero bytes, then the value at offset 4, where tnpParse reads an integer
// for tokens above TNP_EP_NAME up to TNP_EP_MIDI_SWITCH.
int tnpSetPropi(tnpBuf *b, int token, int32_t value)
{
    Packer p(b, TNP_SET_PROP);
    p.variable();
    p.u8(token);
    p.zeros(3);
    p.i32(value);
    return p.finish();
}

// Same layout with a float at offset 4; tnpParse reads a float only for tokens above
// TNP_EP_MIDI_SWITCH and refuses a non-finite one.
int tnpSetPropf(tnpBuf *b, int token, float value)
{
    Packer p(b, TNP_SET_PROP);
    p.variable();
    p.u8(token);
    p.zeros(3);
    p.f32(value);
    return p.finish();
}

// Payload: token, zero, u16 length, then the 256-byte path field at offset 4 where tnpParse looks
// for the text. The length holds strlen capped at 65535, while the field keeps at most 255
// characters; a null text gives length 0 and an all-NUL field.
int tnpSetProps(tnpBuf *b, int token, const char *text)
{
    Packer p(b, TNP_SET_PROP);
    p.variable();
    p.u8(token);
    p.u8(0);
    size_t n = text ? strlen(text) : 0;
    p.u16(static_cast<int>(n > 65535 ? 65535 : n));
    if (uint8_t *f = p.room(TNP_PATH_LEN))
        tnpPutPath(f, text);
    return p.finish();
}

int tnpGetProp(tnpBuf *b, int token)
{
    Packer p(b, TNP_GET_PROP);
    p.variable();
    p.u8(token);
    return p.finish();
}

// Example: cmd TNP_CMD_LOAD_BANK with a 3 and c 7 gives payload {3, 3, 7} of length 3, which
// tnpParse exposes as b0, b1 and b2.
int tnpEngCmd(tnpBuf *b, int cmd, int a, int c)
{
    Packer p(b, TNP_ENG_CMD);
    p.variable();
    p.u8(cmd);
    // Finish and reset carry the command alone.
    if (cmd == TNP_CMD_LOAD_BANK || cmd == TNP_CMD_SAVE_BANK) {
        p.u8(a);
        p.u8(c);
    }
    return p.finish();
}

// A single zero byte, the one byte tnpParse requires of a flush.
int tnpFlush(tnpBuf *b)
{
    Packer p(b, TNP_FLUSH);
    p.variable();
    p.u8(0);
    return p.finish();
}

int tnpSPL(tnpBuf *b, float spl) { return onef(b, TNP_SPL, spl); }
int tnpPBend(tnpBuf *b, float bend) { return onef(b, TNP_PBEND, bend); }
int tnpLopass(tnpBuf *b, float hz) { return onef(b, TNP_LOPASS, hz); }

// Three floats, 12 bytes, matching the table's fixed count for opcode 14.
int tnpPos(tnpBuf *b, float x, float y, float z)
{
    Packer p(b, TNP_POS);
    p.f32(x);
    p.f32(y);
    p.f32(z);
    return p.finish();
}

int tnpWaveIdx(tnpBuf *b, int wave) { return one(b, TNP_WAVE, wave); }

// The word passes through a cast to int32_t with its bits kept and is read back by tnpParse into
// i[0].
int tnpPushAttr(tnpBuf *b, uint32_t word)
{
    Packer p(b, TNP_PUSH_ATTR);
    p.i32(static_cast<int32_t>(word));
    return p.finish();
}

int tnpPopAttr(tnpBuf *b) { return Packer(b, TNP_POP_ATTR).finish(); }
int tnpTrigger(tnpBuf *b, int voice) { return one(b, TNP_TRIGGER, voice); }
int tnpRelease(tnpBuf *b, int voice) { return one(b, TNP_RELEASE, voice); }
int tnpUpdate(tnpBuf *b, int voice) { return one(b, TNP_UPDATE, voice); }

int tnpAssignIF(tnpBuf *b, int voice, int iface)
{
    Packer p(b, TNP_ASSIGN_IF);
    p.u8(voice);
    p.u8(iface);
    return p.finish();
}

int tnpGetVoice(tnpBuf *b, int voice, int attr) { return pair(b, TNP_GET_VOICE, voice, attr); }

int tnpWaveSam(tnpBuf *b, int wave, int32_t first, int n, const int16_t *samples)
{
    return tnpWaveSamCh(b, wave, 0, first, n, samples);
}

// Payload: wave, channel, u16 count, first frame at offset 4, samples from offset 8. Counts up to
// 65535 pass the check, but only n up to 32763 fits the payload (8 + 2 × 32763 = 65534); larger
// counts are refused by finish() with the buffer rewound.
int tnpWaveSamCh(tnpBuf *b, int wave, int chan, int32_t first, int n, const int16_t *samples)
{
    if (n < 0 || n > 65535)
        return -1;
    Packer p(b, TNP_SET_WAVE_SAM);
    p.variable();
    p.u8(wave);
    p.u8(chan);
    p.u16(n);
    p.i32(first);
    // Each sample goes through uint16_t, so negative values keep their two's-complement bits on
    // the wire.
    if (uint8_t *d = p.room(2 * static_cast<size_t>(n)))
        for (int k = 0; k < n; k++)
            plPutBE16(d + 2 * k, static_cast<uint16_t>(samples[k]));
    return p.finish();
}

// echo goes in the second byte, where the setter puts the channel; tnpParse checks only that the
// first frame is not negative.
int tnpGetWaveSam(tnpBuf *b, int wave, int echo, int n, int32_t first)
{
    Packer p(b, TNP_GET_WAVE_SAM);
    p.variable();
    p.u8(wave);
    p.u8(echo);
    p.u16(n);
    p.i32(first);
    return p.finish();
}

// Integer attribute at offset 4 after two padding bytes; tnpParse reads it for attributes
// TNP_W_FRAMES to TNP_W_RATE.
int tnpWaveHdri(tnpBuf *b, int wave, int attr, int32_t value)
{
    Packer p(b, TNP_SET_WAVE_HDR);
    p.variable();
    p.u8(wave);
    p.u8(attr);
    p.zeros(2);
    p.i32(value);
    return p.finish();
}

// Sent as attribute TNP_W_LOOP with begin at offset 4 and end at offset 8, 12 payload bytes in
// all.
int tnpWaveLoop(tnpBuf *b, int wave, int32_t begin, int32_t end)
{
    Packer p(b, TNP_SET_WAVE_HDR);
    p.variable();
    p.u8(wave);
    p.u8(TNP_W_LOOP);
    p.zeros(2);
    p.i32(begin);
    p.i32(end);
    return p.finish();
}

// The u16 at offset 2 states 16 and the space-padded name follows at offset 4, exactly the 20
// bytes tnpParse requires for TNP_W_NAME.
int tnpWaveName(tnpBuf *b, int wave, const char *name)
{
    Packer p(b, TNP_SET_WAVE_HDR);
    p.variable();
    p.u8(wave);
    p.u8(TNP_W_NAME);
    p.u16(TNP_NAME_LEN);
    if (uint8_t *f = p.room(TNP_NAME_LEN))
        tnpPutName(f, name);
    return p.finish();
}

int tnpGetWaveHdr(tnpBuf *b, int wave, int attr) { return pair(b, TNP_GET_WAVE_HDR, wave, attr); }

// Three-byte payload with the value in the third byte, read as b2; tnpParse accepts this form for
// attributes below TNP_IF_FLOATS.
int tnpIFDefi(tnpBuf *b, int iface, int attr, int value)
{
    Packer p(b, TNP_SET_IF);
    p.variable();
    p.u8(iface);
    p.u8(attr);
    p.u8(value);
    return p.finish();
}

// For attributes from TNP_IF_FLOATS on: two padding bytes, then three floats at offsets 4, 8 and
// 12, 16 bytes in all.
int tnpIFDeffv(tnpBuf *b, int iface, int attr, const float v[3])
{
    Packer p(b, TNP_SET_IF);
    p.variable();
    p.u8(iface);
    p.u8(attr);
    p.zeros(2);
    for (int k = 0; k < 3; k++)
        p.f32(v[k]);
    return p.finish();
}

int tnpGetIF(tnpBuf *b, int iface, int attr) { return pair(b, TNP_GET_IF, iface, attr); }

// The first payload byte is always zero and the property goes second, the same layout
// tnpGetFIFOProp uses.
int tnpSetFIFOProp(tnpBuf *b, int prop, int32_t value)
{
    Packer p(b, TNP_SET_FIFO_PROP);
    p.variable();
    p.u8(0);
    p.u8(prop);
    p.zeros(2);
    p.i32(value);
    return p.finish();
}

int tnpGetFIFOProp(tnpBuf *b, int prop) { return pair(b, TNP_GET_FIFO_PROP, 0, prop); }

// Samples are interleaved, frames × channels values. Example: 1000 stereo frames give 2000 samples
// and 4004 payload bytes; 20000 stereo frames would need 80004 bytes and are refused by finish()
// although they pass this check.
int tnpFIFOSam(tnpBuf *b, int channels, int frames, const int16_t *samples)
{
    if (frames < 0 || frames > 65535 || (channels != 1 && channels != 2))
        return -1;
    Packer p(b, TNP_SET_FIFO_SAM);
    p.variable();
    p.u8(0);
    p.u8(channels);
    p.u16(frames);
    size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    if (uint8_t *d = p.room(2 * n))
        for (size_t k = 0; k < n; k++)
            plPutBE16(d + 2 * k, static_cast<uint16_t>(samples[k]));
    return p.finish();
}

int tnpGetFIFOSam(tnpBuf *b, int channels, int frames)
{
    Packer p(b, TNP_GET_FIFO_SAM);
    p.variable();
    p.u8(0);
    p.u8(channels);
    p.u16(frames);
    return p.finish();
}

// For a variable opcode finish() fills the length field from len; otherwise the body is written as
// given after the opcode.
int tnpRaw(tnpBuf *b, int op, const uint8_t *body, size_t len)
{
    Packer p(b, op);
    if (tnpIsVariable(op))
        p.variable();
    if (len)
        p.bytes(body, len);
    return p.finish();
}

// ---- reading

namespace {

// A view of a received body; i32 and f32 read without bounds checks, so each caller checks has or
// need for the offset first.
struct Body {
    const uint8_t *p;
    size_t len;
    bool has(size_t n) const { return len >= n; }
    int32_t i32(size_t at) const { return static_cast<int32_t>(plGetBE32(p + at)); }
    float f32(size_t at) const { return plGetBEFloat(p + at); }
};

} // namespace

int tnpParse(int op, const uint8_t *body, size_t len, tnpFields *out, const char **why)
{
    // The reasons are static so the pointer stored in *why stays valid after return.
    static const char *const kShort = "payload shorter than its fields";
    static const char *const kCount = "count beyond the payload";
    static const char *const kFloat = "float not finite";
    static const char *const kFrame = "negative first frame";

    // Clearing out first means every field a case does not set reads as zero and data stays null.
    memset(out, 0, sizeof *out);
    out->op = op;
    // A null body counts as empty, so every check below fails instead of reading it.
    const Body b{body, body ? len : 0};
    // b0 through count are filled before any check so a refused request can still be answered with
    // its reply header.
    if (b.has(1))
        out->b0 = b.p[0];
    if (b.has(2))
        out->b1 = b.p[1];
    if (b.has(3))
        out->b2 = b.p[2];
    if (b.has(4))
        out->count = plGetBE16(b.p + 2);

    const char *bad = nullptr;
    // Records only the first shortfall; once bad is set, every later need returns false, so no
    // case reads further.
    auto need = [&](size_t n) {
        if (!bad && !b.has(n))
            bad = kShort;
        return !bad;
    };
    // Stops at the first non-finite value, which stays in f while later entries remain zero.
    auto floats = [&](size_t at, int n) {
        for (int k = 0; k < n && !bad; k++) {
            out->f[k] = b.f32(at + 4 * static_cast<size_t>(k));
            if (!std::isfinite(out->f[k]))
                bad = kFloat;
        }
    };

    switch (op) {
    case TNP_SET_PROP:
        if (!need(1))
            break;
        // Tokens up to TNP_EP_NAME carry text, tokens up to TNP_EP_MIDI_SWITCH an integer, and
        // higher tokens a float, all at offset 4.
        if (out->b0 <= TNP_EP_NAME) {
            // A text runs from offset 4 to its terminator, bounded by its
            // 256-byte field and by what arrived.
            if (!need(4))
                break;
            // Example: len 100 gives room 96 and len 300 gives 256; if all 256 field bytes are
            // non-NUL, dataLen is cut to 255, the most tnpPutPath writes.
            size_t room = len - 4 < TNP_PATH_LEN ? len - 4 : TNP_PATH_LEN;
            out->data = b.p + 4;
            out->dataLen = strnlen(reinterpret_cast<const char *>(b.p + 4), room);
            if (out->dataLen == TNP_PATH_LEN)
                out->dataLen = TNP_PATH_LEN - 1;
        } else if (need(8)) {
            if (out->b0 <= TNP_EP_MIDI_SWITCH)
                out->i[0] = b.i32(4);
            else
                floats(4, 1);
        }
        break;
    case TNP_GET_PROP:
    case TNP_GET_EPS_PROP:
    case TNP_ENG_CMD:
    case TNP_FLUSH:
        need(1);
        break;
    case TNP_SPL:
    case TNP_PBEND:
    case TNP_LOPASS:
        if (need(4))
            floats(0, 1);
        break;
    case TNP_POS:
        if (need(12))
            floats(0, 3);
        break;
    case TNP_WAVE:
    case TNP_TRIGGER:
    case TNP_RELEASE:
    case TNP_UPDATE:
        need(1);
        break;
    case TNP_PUSH_ATTR:
        if (need(4))
            out->i[0] = b.i32(0);
        break;
    case TNP_ASSIGN_IF:
    case TNP_GET_VOICE:
    case TNP_GET_WAVE_HDR:
    case TNP_GET_IF:
    case TNP_GET_FIFO_PROP:
        need(2);
        break;
    case TNP_SET_WAVE_SAM:
        if (!need(8))
            break;
        // The first frame is at offset 4 and samples start at offset 8, count × 2 bytes. Example:
        // count 100 needs len of at least 208, otherwise kCount.
        out->i[0] = b.i32(4);
        if (out->i[0] < 0)
            bad = kFrame;
        else if (8 + 2 * static_cast<size_t>(out->count) > len)
            bad = kCount;
        out->data = b.p + 8;
        out->dataLen = 2 * static_cast<size_t>(out->count);
        break;
    case TNP_GET_WAVE_SAM:
        if (!need(8))
            break;
        out->i[0] = b.i32(4);
        if (out->i[0] < 0)
            bad = kFrame;
        break;
    case TNP_SET_WAVE_HDR:
        if (!need(2))
            break;
        // Attributes 1 to 5 carry one integer, TNP_W_LOOP two, TNP_W_NAME 16 name bytes; any other
        // attribute passes with only its two bytes checked.
        if (out->b1 >= TNP_W_FRAMES && out->b1 <= TNP_W_RATE) {
            if (need(8))
                out->i[0] = b.i32(4);
        } else if (out->b1 == TNP_W_LOOP) {
            if (need(12)) {
                out->i[0] = b.i32(4);
                out->i[1] = b.i32(8);
            }
        } else if (out->b1 == TNP_W_NAME) {
            if (need(4 + TNP_NAME_LEN)) {
                out->data = b.p + 4;
                out->dataLen = TNP_NAME_LEN;
            }
        }
        break;
    case TNP_SET_IF:
        if (!need(2))
            break;
        // Below TNP_IF_FLOATS the value is the third byte, already in b2; from TNP_IF_FLOATS on,
        // three floats start at offset 4.
        if (out->b1 < TNP_IF_FLOATS)
            need(3);
        else if (need(16))
            floats(4, 3);
        break;
    case TNP_SET_FIFO_PROP:
        if (need(8))
            out->i[0] = b.i32(4);
        break;
    case TNP_SET_FIFO_SAM:
        if (!need(4))
            break;
        // Only 1 or 2 channels give sample data; any other channel byte passes with data left
        // null. Example: count 512 in stereo is 2048 bytes and needs len of at least 2052.
        if (out->b1 == 1 || out->b1 == 2) {
            size_t n = static_cast<size_t>(out->count) * out->b1 * 2;
            if (4 + n > len)
                bad = kCount;
            out->data = b.p + 4;
            out->dataLen = n;
        }
        break;
    case TNP_GET_FIFO_SAM:
        need(4);
        break;
    default:
        // The connection process's own packets carry nothing for an engine.
        break;
    }
    // On refusal out keeps whatever was decoded, and why is left untouched when null.
    if (bad) {
        if (why)
            *why = bad;
        return -1;
    }
    return 0;
}

// The two echoed bytes, then the data length as big-endian u16 at offset 2, where tnpReplyLength
// reads it; n is cast, so callers keep it within 65535.
void tnpPutReplyHeader(uint8_t *out, int b0, int b1, int n)
{
    out[0] = static_cast<uint8_t>(b0);
    out[1] = static_cast<uint8_t>(b1);
    plPutBE16(out + 2, static_cast<uint16_t>(n));
}

int tnpReplyLength(const uint8_t *header)
{
    return plGetBE16(header + 2);
}

// Cut at 255 characters so the 256-byte field always holds at least one NUL after the text.
void tnpPutPath(uint8_t *out, const char *path)
{
    memset(out, 0, TNP_PATH_LEN);
    if (path)
        memcpy(out, path, strnlen(path, TNP_PATH_LEN - 1));
}

// The field need not be terminated: up to 256 bytes are copied, so out must hold 257.
void tnpGetPath(char *out, const uint8_t *field)
{
    size_t n = strnlen(reinterpret_cast<const char *>(field), TNP_PATH_LEN);
    memcpy(out, field, n);
    out[n] = '\0';
}

// Space padding and no terminator: a 16-character name fills the field exactly, and a longer one
// is cut to 16.
void tnpPutName(uint8_t *out, const char *name)
{
    memset(out, ' ', TNP_NAME_LEN);
    if (name)
        memcpy(out, name, strnlen(name, TNP_NAME_LEN));
}
