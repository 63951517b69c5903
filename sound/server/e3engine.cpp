/*
 * Drives a sampler reached over SCSI as a protocol engine, keeping all of its state in the single
 * gE3 record. _tnAttachE3 must run first: it opens and identifies the device, then _E3Reset
 * rebuilds every sample slot and both template presets, and copies the quad template once per
 * voice, switching the sampler's MIDI mode with e3SetMidiMode along the way. Wave header edits
 * land in the cached E3Wave entries and reach the sampler through writeSampleHeader, which defers
 * them while hold bit 2 is set until _E3Flush or a resize writes them. Each stored sample carries
 * 8 padding samples at both ends, so protocol frame counts and positions are shifted by 16 or 8
 * here. Protocol requests reach these functions through the kE3Ops table passed to engineExecute.
 */
#include "e3engine.h"

#include "endian.h"
#include "engine.h"
#include "tndlog.h"
#include "tnproto.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

// Every function in this file reads and writes this one record, and so do the voice and MIDI
// functions declared in the header; _tnAttachE3 zeroes it before filling it.
E3Engine gE3;

namespace {

// Exactly 16 characters with no terminator counted, because sample names are fixed 16-byte fields
// copied with memcpy rather than C strings.
const char kUnused[] = "Unused Sample   ";
// A bank load or save keeps the sampler busy for a while; one that never
// becomes ready again is given up on after about ten minutes.
constexpr int kBusyPolls = 300;

// Assembles a little-endian word, as the memory block and sample headers store them; bytes 3E 00
// 00 00 give 62.
uint32_t getLE32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Inverse of getLE32: byte k receives bits 8k to 8k+7, so 0x12345678 is stored as 78 56 34 12.
void putLE32(uint8_t *p, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Nulling the pointer after closing makes every later validContext call fail with -1 until the
// device is attached again.
void closeContext()
{
    closeScsiContext(gE3.ctx);
    gE3.ctx = nullptr;
}

// Default cache entry for wave w: sampler sample w+1 and key w+21, so wave 0 maps to sample 1 and
// key 21. A stored length of 16 means no frames between the two 8-sample pads, and loop points of
// 8 both sit on frame 0.
void resetWave(int w)
{
    E3Wave &e = gE3.waves[w];
    e.pending = 0;
    e.sample = w + 1;
    e.key = w + 21;
    e.format = 1;
    e.channels = 1;
    e.stored = 16;
    e.loopBegin = e.loopEnd = 8;
    e.loopType = 0;
    e.rate = 44100;
    memcpy(e.name, kUnused, 16);
}

// Stops at the first failing command. The header write is forced so that a set hold flag cannot
// leave a freshly made sample with a deferred header.
int remakeE3Sample(int w)
{
    const E3Wave &e = gE3.waves[w];
    if (e3CmdDF(gE3.ctx, e.sample) < 0 || e3CmdDD(gE3.ctx, e.sample, e.rate, e.stored) < 0)
        return -1;
    return writeSampleHeader(w, 1);
}

// Read-modify-write of preset p: bytes 28, 29 and 41 are masked rather than set, so the bits
// outside each mask keep the values read back from the sampler. The name must supply 16 bytes,
// which both callers' literals do.
int makeTemplatePreset(int p, const char *name, int channel)
{
    uint8_t b[E3_PRESET_LEN];
    if (e3CmdD7(gE3.ctx, p, 0) < 0 || e3CmdD5(gE3.ctx, p) < 0 || e3ReadPreset(gE3.ctx, p, b) < 0)
        return -1;
    memcpy(b, name, 16);
    b[16] = 1;
    b[17] = 4;
    b[18] = 3;
    b[19] = 0;
    b[20] = 0;
    b[21] = 0;
    b[22] = 2;
    b[23] = 0;
    b[24] = 5;
    b[25] = 0;
    b[26] = 0;
    b[27] = static_cast<uint8_t>(channel);
    b[28] &= 0x80;
    b[29] &= static_cast<uint8_t>(~0x02);
    b[30] = 5;
    b[31] = 1;
    b[32] = 2;
    b[33] = 4;
    b[34] = 3;
    b[35] = 0;
    b[41] &= 0x7f;
    b[43] = 7;
    b[47] = 255;
    b[48] = 255;
    b[49] = 0;
    if (e3WritePreset(gE3.ctx, p, b) < 0)
        return -1;
    std::vector<uint8_t> g(E3_GLOBAL_LEN);
    if (e3ReadGlobal(gE3.ctx, g.data()) < 0)
        return -1;
    // Both callers pass channel 0, so the quad template, made second, leaves its own number in
    // this global byte.
    g[1670 + channel] = static_cast<uint8_t>(p);
    return e3WriteGlobal(gE3.ctx, g.data());
}

// e3WriteParam sends (bitCount - 1) / 8 + 1 bytes, so the 16-bit write takes both entries of two
// and each 8-bit write takes one byte. The second byte is pair | 1: pair 0 gives 1, pair 64 gives
// 65.
int setupTemplateLayer(int p, int layer, int pair)
{
    if (e3CmdD9(gE3.ctx, 1, layer, 0, 0, p, 0) < 0)
        return -1;
    const uint8_t two[2] = {0, static_cast<uint8_t>(pair | 1)};
    if (e3WriteParam(gE3.ctx, p, layer, 0, 0, 16, 16, two) < 0)
        return -1;
    const uint8_t zero = 0;
    for (int offset : {64, 96, 152, 320, 352})
        if (e3WriteParam(gE3.ctx, p, layer, 0, 0, offset, 8, &zero) < 0)
            return -1;
    return 0;
}

// Each zone gets an 8-bit value at bit offset 8; the template builders pass i + 1 for zones 1 to
// 63, giving 2 to 64.
int setupTemplateZone(int p, int layer, int zone, int value)
{
    if (e3CmdDA(gE3.ctx, p, layer, 0, 0, p, zone, layer) < 0)
        return -1;
    const uint8_t v = static_cast<uint8_t>(value);
    return e3WriteParam(gE3.ctx, p, layer, zone, zone, 8, 8, &v);
}

// While modeFlag is set, the queued bytes are sent with the sampler in mode 0 and mode 1 is
// restored afterwards. The flush result is held until that restore has been tried. The note
// message is a note-on with velocity 0, which MIDI treats as a note-off.
int runTemplateKeySequence()
{
    if (gE3.modeFlag && e3SetMidiMode(gE3.ctx, 0) < 0)
        return -1;
    const uint8_t note[3] = {0x90, 0, 0};
    for (int code : {40, 18, 12})
        sendSysExPair(code);
    queueMidi(note, 3);
    sendSysExPair(37);
    queueMidi(note, 3);
    for (int code : {37, 25, 25, 25, 25, 37, 37, 42, 42})
        sendSysExPair(code);
    int r = flushMidi();
    if (gE3.modeFlag && e3SetMidiMode(gE3.ctx, 1) < 0)
        return -1;
    return r;
}

// One layer with pair code 0, then zones 1 to 63 on it; any failing step ends the build with -1.
int makeStereoTemplate()
{
    if (makeTemplatePreset(E3_STEREO_TEMPLATE, "Stereo Template ", 0) < 0 ||
        setupTemplateLayer(E3_STEREO_TEMPLATE, 0, 0) < 0)
        return -1;
    for (int i = 1; i <= 63; i++)
        if (setupTemplateZone(E3_STEREO_TEMPLATE, 0, i, i + 1) < 0)
            return -1;
    return 0;
}

// Same as the stereo build but with two layers, the second with pair code 64. The key sequence
// runs after both layers exist and before their zones are set.
int makeQuadTemplate()
{
    if (makeTemplatePreset(E3_QUAD_TEMPLATE, " Quad Template  ", 0) < 0 ||
        setupTemplateLayer(E3_QUAD_TEMPLATE, 0, 0) < 0 || setupTemplateLayer(E3_QUAD_TEMPLATE, 1, 64) < 0 ||
        runTemplateKeySequence() < 0)
        return -1;
    for (int i = 1; i <= 63; i++)
        if (setupTemplateZone(E3_QUAD_TEMPLATE, 0, i, i + 1) < 0 ||
            setupTemplateZone(E3_QUAD_TEMPLATE, 1, i, i + 1) < 0)
            return -1;
    return 0;
}

// testUnitReady reports a failed request as 8 too, so a device that stops answering is polled for
// the full count. With the default sleep each poll waits 200 hundredths of a second. Running out
// of polls is not reported to the caller.
void busyWait()
{
    for (int k = 0; k < kBusyPolls && testUnitReady(gE3.ctx) == 8; k++)
        e3SleepTicks(200);
}

// A NaN fails both comparisons and is returned unchanged.
float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

} // namespace

// Examples: rate 44100 gives -208; 22050 gives 768 before negation, so -976; 88200 gives -768, so
// 560. trunc rounds toward zero on both sides. A nonpositive rate is given the 44100 result.
int e3Tuning(int rate)
{
    if (rate <= 0)
        return -208;
    const double semis64 = std::log10(44100.0 / rate) / std::log10(2.0) * 12.0 * 64.0;
    return -(static_cast<int>(std::trunc(semis64)) + 208);
}

int _tnAttachE3(const char *path, EngineRecord *, int)
{
    E3Context *ctx = openScsiContext(path);
    if (!ctx) {
        tndLog(LOG_ERR, "_tnAttachE3: cannot open %s: %m", path);
        return -1;
    }
    uint8_t inq[36] = {};
    if (inquiry(ctx, inq, 36) < 0 || !e3IsSampler(inq)) {
        tndLog(LOG_ERR, "_tnAttachE3: %s is not an E-mu Emulator III", path);
        closeScsiContext(ctx);
        return -1;
    }
    // Zeroing clears the voices, the MIDI queue and every other field before _E3Reset sets its
    // defaults.
    memset(&gE3, 0, sizeof gE3);
    gE3.ctx = ctx;
    struct stat st;
    gE3.devno = stat(path, &st) == 0 ? static_cast<int>(st.st_rdev & 7) : 0;
    snprintf(gE3.path, sizeof gE3.path, "%s", path);
    gE3.pbMax = static_cast<float>(std::pow(2.0, 7.0 / 12.0));
    gE3.pbMin = 1.0f / gE3.pbMax;
    return _E3Reset();
}

// The cached state is reset before the context is checked, so even without a device the defaults
// are in place and -1 is returned. Each interface defaults to outputs 1 to 4 with pair codes 0 and
// 64; interface 9 gets model 1, the others model 2.
int _E3Reset(void)
{
    gE3.wave = 0;
    gE3.spl = 1.0f;
    gE3.pbend = 1.0f;
    gE3.lopass = 22050.0f;
    gE3.x = gE3.y = gE3.z = 0.0f;
    gE3.volume = 1.0f;
    gE3.headroom = 6.0f;
    gE3.midiCount = 0;
    gE3.hold = 0;
    gE3.modeFlag = 0;
    gE3.switching = 1;
    for (int i = 0; i < E3_INTERFACES; i++)
        gE3.ifs[i] = {i == 9 ? 1 : 2, 1, 2, 3, 4, 0, 64};
    for (int w = 0; w < E3_WAVES; w++)
        resetWave(w);
    e3ResetVoices();

    if (validContext(gE3.ctx) < 0)
        return -1;
    // Failures after this point close the context, so the engine must be attached again before any
    // further sampler command can succeed.
    auto failed = [] {
        closeContext();
        return -1;
    };
    if (e3SetMidiMode(gE3.ctx, 0) < 0)
        return failed();
    sendSysExPair(27);
    sendSysExPair(27);
    if (flushMidi() < 0 || e3SetMidiMode(gE3.ctx, 1) < 0)
        return failed();
    // modeFlag records that the sampler is in mode 1; runTemplateKeySequence and _E3Flush test it,
    // and it stays set until the voices have been built.
    gE3.modeFlag = 1;
    if (e3CmdD3(gE3.ctx) < 0)
        return failed();
    snprintf(gE3.name, sizeof gE3.name, "%s", "Tonewright2");
    if (writeE3Name(gE3.name) < 0)
        return failed();
    std::vector<uint8_t> g(E3_GLOBAL_LEN);
    if (e3ReadGlobal(gE3.ctx, g.data()) < 0)
        return failed();
    if (g[1668] == 0) {
        sendSysExPair(27);
        if (flushMidi() < 0)
            return failed();
    }
    if (readE3Memory() < 0)
        return -1;
    // Every one of the 64 samples is remade from the defaults resetWave set above.
    for (int w = 0; w < E3_WAVES; w++)
        if (remakeE3Sample(w) < 0)
            return failed();
    if (makeStereoTemplate() < 0 || makeQuadTemplate() < 0)
        return failed();
    // Each voice's preset is built from the quad template and the voice's current interface, so
    // both templates must exist first.
    for (int v = 0; v < E3_VOICES; v++)
        if (copyQuadTemplate(v, gE3.voices[v].iface) < 0)
            return failed();
    if (e3SetMidiMode(gE3.ctx, 0) < 0)
        return failed();
    gE3.modeFlag = 0;
    // The controller values of all voices are queued and sent in one flush.
    for (int v = 0; v < E3_VOICES; v++)
        queueVoiceControllers(v);
    if (flushMidi() < 0)
        return failed();
    return 0;
}

// Both totals are halved, the same scaling readSampleHeader applies to header byte offsets.
int readE3Memory(void)
{
    uint8_t m[E3_MEMORY_LEN];
    if (e3ReadMemory(gE3.ctx, m) < 0)
        return -1;
    gE3.memTotal = static_cast<int>(getLE32(m + 12) / 2);
    gE3.memFree = static_cast<int>(getLE32(m + 8) / 2);
    return 0;
}

// Read-modify-write of the global block, so only its first 16 bytes change. Text is space-padded
// to 16 and cut at 16: the reset name's 11 characters are followed by 5 spaces.
int writeE3Name(const char *text)
{
    std::vector<uint8_t> g(E3_GLOBAL_LEN);
    if (e3ReadGlobal(gE3.ctx, g.data()) < 0)
        return -1;
    memset(g.data(), ' ', 16);
    memcpy(g.data(), text, strnlen(text, 16));
    return e3WriteGlobal(gE3.ctx, g.data());
}

// out needs room for 17 bytes. Trailing spaces and NULs are trimmed, so an all-blank name yields
// an empty string and 0. On a failed read out is empty and -1 is returned.
int readE3Name(char *out)
{
    std::vector<uint8_t> g(E3_GLOBAL_LEN);
    out[0] = '\0';
    if (e3ReadGlobal(gE3.ctx, g.data()) < 0)
        return -1;
    int n = 16;
    while (n > 0 && (g[n - 1] == ' ' || g[n - 1] == 0))
        n--;
    memcpy(out, g.data(), static_cast<size_t>(n));
    out[n] = '\0';
    return n;
}

// Offsets 20 and 28 hold byte addresses, so the stored length counts 16-bit samples inclusively:
// start 0 and end 62 give 32 stored, 16 frames. An end of 0xFFFFFFFE is taken as the empty default
// of 16. Any of the low two bits of byte 58 counts as looping.
int readSampleHeader(int w)
{
    uint8_t h[E3_HEADER_LEN];
    E3Wave &e = gE3.waves[w];
    if (e3ReadSampleHeader(gE3.ctx, e.sample, h) < 0)
        return -1;
    memcpy(e.name, h, 16);
    const uint32_t start = getLE32(h + 20), end = getLE32(h + 28);
    e.stored = end == 0xFFFFFFFEu ? 16 : static_cast<int>((end - start) / 2 + 1);
    e.loopBegin = static_cast<int>(getLE32(h + 36) / 2);
    e.loopEnd = static_cast<int>(getLE32(h + 44) / 2);
    e.loopType = (h[58] & 3) ? 1 : 0;
    e.rate = static_cast<int>(getLE32(h + 52));
    return 0;
}

// Unforced writes are only marked pending while hold bit 2 is set. Otherwise the current header is
// read first, so every byte not set here keeps the sampler's value; the start and end fields are
// left for resizeE3Wave. The tuning word is stored little-endian: -976 becomes 0xFC30, so byte 56
// gets 0x30 and byte 57 gets 0xFC.
int writeSampleHeader(int w, int forced)
{
    E3Wave &e = gE3.waves[w];
    if (!forced && (gE3.hold & 2)) {
        e.pending = 1;
        return 0;
    }
    uint8_t h[E3_HEADER_LEN];
    if (e3ReadSampleHeader(gE3.ctx, e.sample, h) < 0)
        return -1;
    memcpy(h, e.name, 16);
    putLE32(h + 36, static_cast<uint32_t>(2 * e.loopBegin));
    putLE32(h + 44, static_cast<uint32_t>(2 * e.loopEnd));
    putLE32(h + 52, static_cast<uint32_t>(e.rate));
    const uint16_t tuning = static_cast<uint16_t>(e3Tuning(e.rate));
    h[56] = static_cast<uint8_t>(tuning);
    h[57] = static_cast<uint8_t>(tuning >> 8);
    // Bits 0, 1 and 6 are cleared, bit 0 is set again for a looping wave, and 0x20 is always set.
    h[58] = static_cast<uint8_t>((h[58] & ~0x03 & ~0x40) | (e.loopType ? 0x01 : 0x00) | 0x20);
    if (e3WriteSampleHeader(gE3.ctx, e.sample, h) < 0)
        return -1;
    e.pending = 0;
    return 0;
}

// A pending header is written first because readSampleHeader overwrites the cache. n and s both
// include the 16 padding samples, and s - 8 and n - 8 are where the tail pad begins. Growing 16 to
// 116 sends DC at 8 for 100; shrinking 116 to 66 sends D8 at 58 for 50. Equal lengths send
// nothing.
int resizeE3Wave(int w, int n)
{
    E3Wave &e = gE3.waves[w];
    if (e.pending && writeSampleHeader(w, 1) < 0)
        return -1;
    if (readSampleHeader(w) < 0)
        return -1;
    const int s = e.stored;
    if (n > s && e3CmdDC(gE3.ctx, e.sample, s - 8, n - s) < 0)
        return -1;
    if (n < s && e3CmdD8(gE3.ctx, e.sample, n - 8, s - n) < 0)
        return -1;
    e.stored = n;
    return 0;
}

// After loading, all 64 headers are read again so the cache matches the new bank. When switching
// is 0, the reads run in mode 1 and mode 0 is restored on failure as well; those mode calls'
// results are ignored. A busy wait that runs out still goes on to the reads.
int _E3LoadBank(int bank, int disk)
{
    leaveMidiMode();
    if (e3LoadBankCmd(gE3.ctx, disk, bank) < 0)
        return -1;
    busyWait();
    if (!gE3.switching)
        e3SetMidiMode(gE3.ctx, 1);
    for (int w = 0; w < E3_WAVES; w++)
        if (readSampleHeader(w) < 0) {
            if (!gE3.switching)
                e3SetMidiMode(gE3.ctx, 0);
            return -1;
        }
    if (!gE3.switching)
        e3SetMidiMode(gE3.ctx, 0);
    return 0;
}

// Succeeds as soon as the save command is accepted and the busy wait has ended; the cache is not
// read again.
int _E3SaveBank(int bank, int disk)
{
    leaveMidiMode();
    if (e3SaveBankCmd(gE3.ctx, disk, bank) < 0)
        return -1;
    busyWait();
    return 0;
}

// One failing header write does not stop the rest; it only makes the result -1. Headers go out
// first, then sounding voices are refreshed while modeFlag is set, then any queued MIDI bytes are
// sent in MIDI mode.
int _E3Flush(void)
{
    int r = 0;
    for (int w = 0; w < E3_WAVES; w++)
        if (gE3.waves[w].pending) {
            leaveMidiMode();
            if (writeSampleHeader(w, 1) < 0)
                r = -1;
        }
    if (gE3.modeFlag)
        refreshSoundingVoices();
    if (gE3.midiCount > 0) {
        enterMidiMode();
        if (flushMidi() < 0)
            r = -1;
    }
    return r;
}

// ---- properties

int _E3SetPropf(int token, float value)
{
    // Volume is clamped to 0 to 1 and sent at once; headroom is clamped to 0 to 15 and only
    // stored. Other tokens are ignored and return 0.
    if (token == TNP_EP_VOLUME) {
        gE3.volume = clampf(value, 0.0f, 1.0f);
        return sendMasterVolume();
    }
    if (token == TNP_EP_HEADROOM)
        gE3.headroom = clampf(value, 0.0f, 15.0f);
    return 0;
}

int _E3SetPropi(int token, int value)
{
    // hold is stored whole, and bit 2 of it defers header writes; switching decides whether
    // _E3LoadBank changes the MIDI mode around its header reads.
    if (token == TNP_EP_HOLD)
        gE3.hold = value;
    else if (token == TNP_EP_MIDI_SWITCH)
        gE3.switching = value;
    return 0;
}

int _E3SetProps(int token, const char *text)
{
    if (token != TNP_EP_NAME)
        return 0;
    // gE3.name keeps up to 255 characters, but writeE3Name sends only the first 16.
    snprintf(gE3.name, sizeof gE3.name, "%s", text);
    leaveMidiMode();
    return writeE3Name(gE3.name);
}

int _E3GetPropf(int token, float *out)
{
    // Returns the number of floats written: 3 for the position, so out needs three slots, 1 for
    // the other known tokens and 0 otherwise.
    switch (token) {
    case TNP_EP_SPL: out[0] = gE3.spl; return 1;
    case TNP_EP_PBEND: out[0] = gE3.pbend; return 1;
    case TNP_EP_LOPASS: out[0] = gE3.lopass; return 1;
    case TNP_EP_POS:
        out[0] = gE3.x;
        out[1] = gE3.y;
        out[2] = gE3.z;
        return 3;
    case TNP_EP_MIN_PBEND: out[0] = gE3.pbMin; return 1;
    case TNP_EP_MAX_PBEND: out[0] = gE3.pbMax; return 1;
    case TNP_EP_VOLUME: out[0] = gE3.volume; return 1;
    case TNP_EP_HEADROOM: out[0] = gE3.headroom; return 1;
    default: return 0;
    }
}

int _E3GetPropi(int token, int32_t *out)
{
    switch (token) {
    case TNP_EP_TYPE: out[0] = TNP_ENGINE_E3; return 1;
    case TNP_EP_NVOICES: out[0] = E3_VOICES; return 1;
    case TNP_EP_NWAVES: out[0] = E3_WAVES; return 1;
    case TNP_EP_NOUTPUTS: out[0] = E3_OUTPUTS; return 1;
    case TNP_EP_MODELS: out[0] = 3; return 1;
    case TNP_EP_CAP9:
    case TNP_EP_CAP10:
    case TNP_EP_CAP11: out[0] = 1; return 1;
    case TNP_EP_CAPBIT0:
    case TNP_EP_CAPBIT1:
    // Bit n of 3: CAPBIT0 and CAPBIT1 give 1, CAPBIT2 gives 0.
    case TNP_EP_CAPBIT2: out[0] = (3 >> (token - TNP_EP_CAPBIT0)) & 1; return 1;
    case TNP_EP_CAP15: out[0] = 7; return 1;
    case TNP_EP_MEMORY:
    case TNP_EP_FREE_MEMORY:
        leaveMidiMode();
        // The memory totals are read again on every request; if the read fails, the last cached
        // value is returned, which is 0 after attaching.
        readE3Memory();
        out[0] = token == TNP_EP_MEMORY ? gE3.memTotal : gE3.memFree;
        return 1;
    case TNP_EP_CUR_WAVE: out[0] = gE3.wave; return 1;
    default: return 0;
    }
}

int _E3GetProps(int token, char *out)
{
    if (token == TNP_EP_PATH) {
        // The copy is cut at TNP_PATH_LEN - 1 characters so the terminator always fits in out.
        size_t n = strnlen(gE3.path, TNP_PATH_LEN - 1);
        memcpy(out, gE3.path, n);
        out[n] = '\0';
        return static_cast<int>(n);
    }
    if (token == TNP_EP_NAME) {
        leaveMidiMode();
        // The name comes from the sampler on each request; a failed read yields an empty string
        // and length 0.
        int n = readE3Name(out);
        return n < 0 ? 0 : n;
    }
    out[0] = '\0';
    return 0;
}

// ---- waves

int _E3SetWaveHdriv(int w, int attr, const int32_t *v)
{
    // Protocol frames and loop points exclude the padding, so they are shifted here: loop 0 to 99
    // becomes 8 to 107. A frame count resizes at once, even while hold is set. The other known
    // attributes update the cache and then write or defer the header; unknown ones return 0
    // without a write.
    E3Wave &e = gE3.waves[w];
    leaveMidiMode();
    switch (attr) {
    case TNP_W_FRAMES: return resizeE3Wave(w, v[0] + 16);
    case TNP_W_LOOP_TYPE: e.loopType = v[0]; break;
    case TNP_W_RATE: e.rate = v[0]; break;
    case TNP_W_LOOP:
        e.loopBegin = v[0] + 8;
        e.loopEnd = v[1] + 8;
        break;
    default: return 0;
    }
    return writeSampleHeader(w, 0);
}

int _E3SetWaveHdrs(int w, int attr, const char *name)
{
    if (attr != TNP_W_NAME)
        return 0;
    leaveMidiMode();
    // Exactly 16 bytes are taken from name, whatever its length as a string.
    memcpy(gE3.waves[w].name, name, 16);
    return writeSampleHeader(w, 0);
}

int _E3GetWaveHdriv(int w, int attr, int32_t *out)
{
    const E3Wave &e = gE3.waves[w];
    // Undoes the padding shifts of _E3SetWaveHdriv and returns the number of values written.
    switch (attr) {
    case TNP_W_FRAMES: out[0] = e.stored - 16; return 1;
    case TNP_W_FORMAT: out[0] = e.format; return 1;
    case TNP_W_CHANNELS: out[0] = e.channels; return 1;
    case TNP_W_LOOP_TYPE: out[0] = e.loopType; return 1;
    case TNP_W_RATE: out[0] = e.rate; return 1;
    case TNP_W_LOOP:
        out[0] = e.loopBegin - 8;
        out[1] = e.loopEnd - 8;
        return 2;
    default: return 0;
    }
}

int _E3GetWaveHdrs(int w, int attr, char *out)
{
    if (attr != TNP_W_NAME)
        return 0;
    // Copies the 16-byte field as is; out is not NUL-terminated and must hold 16 bytes.
    memcpy(out, gE3.waves[w].name, 16);
    return 16;
}

int _E3SetWaveSam(int w, int first, int count, const int16_t *s)
{
    // count is clipped to the frames left after first. A write that starts at frame 0 is prefixed
    // with 8 zero samples and starts at sample 0; one that reaches the last frame gets 8 zeros
    // appended. With 100 frames, writing all of them sends 116 samples from 0, while 10 frames
    // from 50 send 10 samples from 58. Samples go out little-endian.
    const E3Wave &e = gE3.waves[w];
    const int frames = e.stored - 16;
    const int n = count < frames - first ? count : frames - first;
    if (n <= 0 || first < 0)
        return 0;
    leaveMidiMode();
    // 8 silent samples pad the sample before its first frame and after its
    // last, so the sampler's interpolation never reads stale data.
    const bool head = first == 0, tail = first + n == frames;
    std::vector<uint8_t> b(2 * static_cast<size_t>(n + (head ? 8 : 0) + (tail ? 8 : 0)), 0);
    uint8_t *p = b.data() + (head ? 16 : 0);
    for (int k = 0; k < n; k++) {
        p[2 * k] = static_cast<uint8_t>(s[k]);
        p[2 * k + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s[k]) >> 8);
    }
    const int start = head ? 0 : first + 8;
    return e3WriteSamples(gE3.ctx, e.sample, start, static_cast<int>(b.size() / 2), b.data());
}

// *count is both the request and the result; it is zeroed first, so a clipped-away request and a
// failed read both report 0 samples. Reading starts at first + 8 to skip the head pad.
int _E3GetWaveSam(int w, int first, int *count, int16_t *out)
{
    const E3Wave &e = gE3.waves[w];
    const int frames = e.stored - 16;
    const int n = *count < frames - first ? *count : frames - first;
    *count = 0;
    if (n <= 0 || first < 0)
        return 0;
    leaveMidiMode();
    std::vector<uint8_t> b(2 * static_cast<size_t>(n));
    if (e3ReadSamples(gE3.ctx, e.sample, first + 8, n, b.data()) < 0)
        return -1;
    for (int k = 0; k < n; k++)
        out[k] = static_cast<int16_t>(b[2 * k] | (b[2 * k + 1] << 8));
    *count = n;
    return 0;
}

// ---- the engine template's side

namespace {

int voiceCount() { return E3_VOICES; }
int waveCount() { return E3_WAVES; }
int outputCount() { return E3_OUTPUTS; }
// Keeps a bend factor inside the limits set at attach, about 0.667 to 1.498.
float pbendRange(float v) { return clampf(v, gE3.pbMin, gE3.pbMax); }

// Checks a wave header request before it is applied, reporting the offending value through
// engineRefuse. Frame counts stop at 0xFFFFFF - 16 so the stored length still fits the 24 bits
// put24 gives sample counts. A loop must lie within the cached frame count with begin no later
// than end; the refusal names the end when it is too large, otherwise the begin.
bool waveHdrOk(const tnpFields *f)
{
    const E3Wave &w = gE3.waves[f->b0];
    if (f->b1 == TNP_W_FRAMES && (f->i[0] < 0 || f->i[0] > 0xFFFFFF - 16)) {
        engineRefuse(f->op, "frame count", f->i[0]);
        return false;
    }
    if (f->b1 == TNP_W_RATE && (f->i[0] <= 0 || f->i[0] > 0xFFFFFF)) {
        engineRefuse(f->op, "wave rate", f->i[0]);
        return false;
    }
    if (f->b1 == TNP_W_LOOP && (f->i[0] < 0 || f->i[1] > w.stored - 16 || f->i[0] > f->i[1])) {
        engineRefuse(f->op, "loop end", f->i[1] > w.stored - 16 ? f->i[1] : f->i[0]);
        return false;
    }
    return true;
}

// The sampler keeps one sample per wave: the channel byte has no meaning.
int setWaveSam(int w, int, int first, int count, const int16_t *s) { return _E3SetWaveSam(w, first, count, s); }
int getWaveSam(int w, int, int first, int *count, int16_t *s) { return _E3GetWaveSam(w, first, count, s); }

// Push and pop, the float interface values and the streams do not exist on
// this engine.
const EngineOps kE3Ops = {
    voiceCount,      waveCount,       E3_INTERFACES,  outputCount,     _E3SetProps,
    _E3SetPropi,     _E3SetPropf,     _E3GetProps,    _E3GetPropi,     _E3GetPropf,
    _E3Reset,        _E3LoadBank,     _E3SaveBank,    _E3Flush,        _E3SetSPL,
    pbendRange,      _E3SetPBend,     _E3SetLopass,   _E3SetPos,       _E3SetWave,
    nullptr,         nullptr,         _E3TriggerVoice, _E3ReleaseVoice, _E3UpdateVoice,
    _E3VoiceToIF,    _E3GetVoicefv,   _E3GetVoiceiv,  setWaveSam,      getWaveSam,
    waveHdrOk,       _E3SetWaveHdriv, _E3SetWaveHdrs, _E3GetWaveHdriv, _E3GetWaveHdrs,
    _E3SetIFDefi,    nullptr,         _E3GetIFDefiv,  nullptr,         nullptr,
    nullptr,         nullptr,         nullptr,
};

// Every protocol request for this engine goes through engineExecute with the table above.
void e3Execute(const tnpFields *f, uint64_t conn, EngineReply *r)
{
    engineExecute(kE3Ops, f, conn, r);
}

} // namespace

int _E3Open(const char *path, EngineRecord *rec, int type)
{
    return _tnAttachE3(path, rec, type);
}

// Binds the engine's names to its open and execute entry points and to the function that releases
// a connection's voices.
const EngineKind kE3Engine = {"_E3Loop", "e3app:", "E3Loop", _E3Open, e3Execute, _E3ReleaseConnVoices};
