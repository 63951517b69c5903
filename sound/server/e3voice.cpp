// E3 voices: each is one MIDI channel of the sampler with a preset of its
// own; attributes travel as controllers, panning through the output
// assignment written into the preset.
#include "e3engine.h"
#include "engine.h"

#include "tnproto.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Sixteen bytes, copied into every voice's name and from there into the first 16 bytes of its
// preset.
const char kVoiceName[] = "Tonewright2     ";

// Controller numbers, in the order they are sent, and their slots among a
// voice's last values.
struct Ctl {
    int number;
    int slot;
};
// The order in which queueVoiceControllers sends the controllers; slot indexes the voice's last
// array.
const Ctl kCtls[] = {{2, 0}, {5, 1}, {4, 2}, {1, 3}, {3, 4}};

// Maps a 1-based output to the code of its pair: outputs 1 and 2 give 0, 3 and 4 give 64, and 5
// and 6 give 128.
int pairCode(int output)
{
    return ((output - 1) / 2) * 64;
}

// Any number not listed, which here is 3, reads y.
float attrOf(const E3Voice &v, int number)
{
    switch (number) {
    case 2: return v.spl;
    case 5: return v.pbend;
    case 4: return v.lopass;
    case 1: return v.x;
    default: return v.y;
    }
}

void copyCurrent(E3Voice &v)
{
    v.wave = gE3.wave;
    v.spl = gE3.spl;
    v.pbend = gE3.pbend;
    v.lopass = gE3.lopass;
    v.x = gE3.x;
    v.y = gE3.y;
    v.z = gE3.z;
}

// A last value of -1 matches no scaled value, so the next queueVoiceControllers sends all five
// controllers.
void forget(E3Voice &v)
{
    for (int &l : v.last)
        l = -1;
}

// Note on of the wave's key on the voice's channel; velocity 0 serves as note off.
void queueNote(const E3Voice &v, int wave, int velocity)
{
    const uint8_t m[3] = {static_cast<uint8_t>(0x90 + v.channel), static_cast<uint8_t>(gE3.waves[wave].key),
                          static_cast<uint8_t>(velocity)};
    queueMidi(m, 3);
}

// Ends the wave that is sounding, if any, then starts the voice's current wave at velocity 127; a
// current wave of -1 leaves the voice silent in state 0.
void retriggerVoice(E3Voice &v)
{
    if (v.sounding != -1) {
        queueNote(v, v.sounding, 0);
        v.state = 0;
    }
    v.sounding = v.wave;
    if (v.sounding != -1) {
        queueNote(v, v.sounding, 127);
        v.state = 1;
    }
}

void noteOffVoice(E3Voice &v)
{
    if (v.sounding != -1)
        queueNote(v, v.sounding, 0);
    v.state = 0;
    v.sounding = -1;
}

// A preset block (or the global block) read, changed and written back.
int editPreset(int preset, const E3Voice &v)
{
    // Writes the voice's name over bytes 0–15 and its channel into byte 27. It then sets the
    // global byte at 1670 plus the channel to this preset. Any failed read or write stops the
    // chain with -1.
    uint8_t b[E3_PRESET_LEN];
    if (e3ReadPreset(gE3.ctx, preset, b) < 0)
        return -1;
    memcpy(b, v.name, 16);
    b[27] = static_cast<uint8_t>(v.channel);
    if (e3WritePreset(gE3.ctx, preset, b) < 0)
        return -1;
    std::vector<uint8_t> g(E3_GLOBAL_LEN);
    if (e3ReadGlobal(gE3.ctx, g.data()) < 0)
        return -1;
    g[1670 + v.channel] = static_cast<uint8_t>(preset);
    return e3WriteGlobal(gE3.ctx, g.data());
}

int copyTemplate(int voice, int templ)
{
    const E3Voice &v = gE3.voices[voice];
    // Sends D7 for the voice's preset, then D6 with the template as source and the voice's preset
    // as destination, before the name and channel are written back.
    if (e3CmdD7(gE3.ctx, v.preset, 0) < 0 || e3CmdD6(gE3.ctx, templ, v.preset) < 0)
        return -1;
    return editPreset(v.preset, v);
}

// Puts the voice's preset in step with interface `iface`: a template copy
// when the preset was made for another model than the interface's, else
// only the output assignment.
void imageVoice(int voice, int iface, int presetModel)
{
    E3Voice &v = gE3.voices[voice];
    // The preset writes run in mode 1: leaveMidiMode sets it when switching is on, and when
    // modeFlag stays 0 this function sets mode 1 itself and sets 0 again afterwards.
    leaveMidiMode();
    if (!gE3.modeFlag)
        e3SetMidiMode(gE3.ctx, 1);
    const E3Interface &to = gE3.ifs[iface];
    // With the same model only the output assignment is rewritten; with another model the template
    // of the interface's model is copied first.
    if (to.model == presetModel) {
        if (to.model == 1)
            writeStereoOutputs(voice, to.front);
        else
            writeQuadOutputs(voice, to.front, to.rear);
    } else if (to.model == 1) {
        copyStereoTemplate(voice, iface);
    } else {
        copyQuadTemplate(voice, iface);
    }
    if (!gE3.modeFlag)
        e3SetMidiMode(gE3.ctx, 0);
    // The preset was rewritten, so the last controller values are forgotten and all of them are
    // sent again.
    resendVoiceControllers(voice);
    v.iface = iface;
}

// The voices on an interface whose model or outputs changed. The model
// their presets were made for is passed along rather than read from a
// spare interface, so a client that changes interfaces 8 and 9 (or puts
// voices on them) still gets presets that match.
void refreshE3InterfaceVoices(int iface, int previousModel)
{
    for (int k = 0; k < E3_VOICES; k++)
        if (gE3.voices[k].iface == iface)
            imageVoice(k, iface, previousModel);
}

} // namespace

// Scales an attribute to 0–127. SPL is linear over 0 to 1. Pitch bend turns a ratio into semitones
// spread over -7 to +7, so 1.0 gives 63 and about 1.498 gives 127. Lowpass is logarithmic from 26
// to 22050 Hz, so about 757 Hz gives 63. Controller 1 maps -1..1 linearly, with 0 giving 63;
// controller 3 is inverted, so 0 gives 64.
int e3ControllerValue(int number, float value)
{
    double v = value;
    switch (number) {
    case 2:
        if (v > 1.0)
            return 127;
        if (v < 0.0)
            return 0;
        return static_cast<int>(v * 127.0);
    case 5: {
        if (v > gE3.pbMax)
            return 127;
        if (v < gE3.pbMin)
            return 0;
        int c = static_cast<int>((std::log10(v) * 12.0 / std::log10(2.0) + 7.0) / 14.0 * 127.0);
        return c < 0 ? 0 : c > 127 ? 127 : c;
    }
    case 4: {
        if (v > 22050.0)
            return 127;
        if (v < 26.0)
            return 0;
        const double lo = std::log10(26.0), range = std::log10(22050.0) - lo;
        return static_cast<int>((std::log10(v) - lo) * 127.0 / range);
    }
    case 1:
    case 3: {
        int c = v > 1.0 ? 127 : v < -1.0 ? 0 : static_cast<int>((v + 1.0) * 0.5 * 127.0);
        return number == 1 ? c : 127 - c;
    }
    default: return 0;
    }
}

void e3ResetVoices(void)
{
    for (int j = 0; j < E3_VOICES; j++) {
        E3Voice &v = gE3.voices[j];
        // Voice j uses channel j, preset 99 − j and output base 2j: voice 1 gets channel 1, preset
        // 98 and base 2.
        v.preset = 99 - j;
        v.channel = j;
        v.base = 2 * j;
        memcpy(v.name, kVoiceName, 16);
        v.iface = 0;
        v.state = 0;
        copyCurrent(v);
        v.sounding = -1;
        forget(v);
        v.owner = 0;
    }
}

// ---- MIDI buffer and modes

int queueMidi(const uint8_t *bytes, int n)
{
    int r = 0;
    // A message that would overflow flushes the buffer first. If it still cannot fit, which
    // happens when n exceeds E3_MIDI_BUF, it is dropped with -1; otherwise the flush result is
    // returned.
    if (gE3.midiCount + n > E3_MIDI_BUF) {
        enterMidiMode();
        r = flushMidi();
        if (gE3.midiCount + n > E3_MIDI_BUF)
            return -1;
    }
    memcpy(gE3.midi + gE3.midiCount, bytes, static_cast<size_t>(n));
    gE3.midiCount += n;
    return r;
}

int flushMidi(void)
{
    // An invalid context or a failed send leaves the queued bytes in place for a later flush.
    if (validContext(gE3.ctx) < 0)
        return -1;
    if (gE3.midiCount == 0)
        return 0;
    if (e3SendMidi(gE3.ctx, gE3.midi, gE3.midiCount) < 0)
        return -1;
    gE3.midiCount = 0;
    return 0;
}

int enterMidiMode(void)
{
    // The mode changes only with switching on: here modeFlag 1 becomes mode 0, and leaveMidiMode
    // does the reverse.
    if (gE3.switching && gE3.modeFlag) {
        if (e3SetMidiMode(gE3.ctx, 0) < 0)
            return -1;
        gE3.modeFlag = 0;
    }
    return 0;
}

int leaveMidiMode(void)
{
    if (gE3.switching && !gE3.modeFlag) {
        if (e3SetMidiMode(gE3.ctx, 1) < 0)
            return -1;
        gE3.modeFlag = 1;
    }
    return 0;
}

int sendNow(void)
{
    // Bit 0 of hold defers sending; the bytes wait in the buffer.
    if (gE3.hold & 1)
        return 0;
    if (enterMidiMode() < 0)
        return -1;
    return flushMidi();
}

int sendSysExPair(int code)
{
    const uint8_t d = static_cast<uint8_t>(gE3.devno);
    const uint8_t a = static_cast<uint8_t>(code);
    // Two SysEx messages that carry the device number and code and differ only in the byte before
    // the code: 1, then 0.
    const uint8_t m[14] = {0xF0, 0x18, 0x20, d, 1, a, 0xF7, 0xF0, 0x18, 0x20, d, 0, a, 0xF7};
    return queueMidi(m, 14);
}

int sendMasterVolume(void)
{
    // Volume 0..1 becomes 0..255 and is split into its low seven bits and bit 7: 1.0 gives 0x7F,
    // then 1.
    const int v = static_cast<int>(gE3.volume * 255.0f);
    const uint8_t m[8] = {0xF0, 0x18, 0x20, static_cast<uint8_t>(gE3.devno), 3, static_cast<uint8_t>(v & 0x7F),
                          static_cast<uint8_t>((v >> 7) & 1), 0xF7};
    queueMidi(m, 8);
    return sendNow();
}

int queueVoiceControllers(int voice)
{
    E3Voice &v = gE3.voices[voice];
    for (const Ctl &c : kCtls) {
        const int value = e3ControllerValue(c.number, attrOf(v, c.number));
        // Only controllers whose scaled value differs from the last one sent are queued.
        if (value == v.last[c.slot])
            continue;
        const uint8_t m[3] = {static_cast<uint8_t>(0xB0 + v.channel), static_cast<uint8_t>(c.number),
                              static_cast<uint8_t>(value)};
        queueMidi(m, 3);
        v.last[c.slot] = value;
    }
    return 0;
}

int resendVoiceControllers(int voice)
{
    E3Voice &v = gE3.voices[voice];
    // Clearing sounding makes the next update retrigger the note.
    v.sounding = -1;
    forget(v);
    queueVoiceControllers(voice);
    return flushMidi();
}

int refreshSoundingVoices(void)
{
    for (int k = 0; k < E3_VOICES; k++) {
        E3Voice &v = gE3.voices[k];
        v.sounding = -1;
        forget(v);
        // Voices in state 1 get all controllers and a note on for their wave; no note off is sent
        // before it.
        if (v.state == 1) {
            queueVoiceControllers(k);
            v.sounding = v.wave;
            queueNote(v, v.wave, 127);
        }
    }
    if ((gE3.hold & 1) || gE3.midiCount == 0)
        return 0;
    enterMidiMode();
    return flushMidi();
}

// ---- current attributes and voices

int _E3SetSPL(float v) { gE3.spl = v; return 0; }
int _E3SetPBend(float v) { gE3.pbend = v; return 0; }
int _E3SetLopass(float v) { gE3.lopass = v; return 0; }

int _E3SetPos(float x, float y, float z)
{
    gE3.x = x;
    gE3.y = y;
    gE3.z = z;
    return 0;
}

int _E3SetWave(int wave) { gE3.wave = wave; return 0; }

int _E3TriggerVoice(int voice, uint64_t conn)
{
    E3Voice &v = gE3.voices[voice];
    copyCurrent(v);
    v.owner = conn;
    forget(v);
    queueVoiceControllers(voice);
    retriggerVoice(v);
    return sendNow();
}

int _E3ReleaseVoice(int voice)
{
    noteOffVoice(gE3.voices[voice]);
    return sendNow();
}

int _E3UpdateVoice(int voice, uint64_t conn)
{
    E3Voice &v = gE3.voices[voice];
    copyCurrent(v);
    v.owner = conn;
    queueVoiceControllers(voice);
    // An update retriggers only when the wave changed; otherwise only the changed controllers go
    // out.
    if (v.sounding != v.wave)
        retriggerVoice(v);
    return sendNow();
}

void _E3ReleaseConnVoices(uint64_t conn)
{
    bool any = false;
    for (auto &v : gE3.voices)
        if (v.owner == conn) {
            if (v.sounding != -1)
                any = true;
            noteOffVoice(v);
            v.owner = 0;
        }
    // Sends only when one of the released voices had a note to end.
    if (any)
        sendNow();
}

int _E3GetVoicefv(int voice, int attr, float *out)
{
    return engineVoiceFloats(gE3.voices[voice], attr, out);
}

int _E3GetVoiceiv(int voice, int attr, int32_t *out)
{
    const E3Voice &v = gE3.voices[voice];
    switch (attr) {
    case TNP_V_WAVE: out[0] = v.wave; return 1;
    case TNP_V_STATE: out[0] = v.state; return 1;
    case TNP_V_IF: out[0] = v.iface; return 1;
    default: return 0;
    }
}

// ---- interfaces and presets

int writeStereoOutputs(int voice, int front)
{
    const E3Voice &v = gE3.voices[voice];
    // Two bytes: the voice's base, then the pair code ORed with base + 1. Voice 1 on outputs 3–4
    // writes 2 and 67 into layer 0, 16 bits at bit offset 16.
    const uint8_t b[2] = {static_cast<uint8_t>(v.base), static_cast<uint8_t>(front | (v.base + 1))};
    return e3WriteParam(gE3.ctx, v.preset, 0, 0, 63, 16, 16, b);
}

int writeQuadOutputs(int voice, int front, int rear)
{
    const E3Voice &v = gE3.voices[voice];
    const uint8_t f[2] = {static_cast<uint8_t>(v.base), static_cast<uint8_t>(front | (v.base + 1))};
    if (e3WriteParam(gE3.ctx, v.preset, 0, 0, 63, 16, 16, f) < 0)
        return -1;
    const uint8_t r[2] = {static_cast<uint8_t>(v.base), static_cast<uint8_t>(rear | (v.base + 1))};
    // The rear pair goes to layer 1 of the same preset.
    return e3WriteParam(gE3.ctx, v.preset, 1, 0, 63, 16, 16, r);
}

int copyStereoTemplate(int voice, int iface)
{
    if (copyTemplate(voice, E3_STEREO_TEMPLATE) < 0)
        return -1;
    return writeStereoOutputs(voice, gE3.ifs[iface].front);
}

int copyQuadTemplate(int voice, int iface)
{
    if (copyTemplate(voice, E3_QUAD_TEMPLATE) < 0)
        return -1;
    return writeQuadOutputs(voice, gE3.ifs[iface].front, gE3.ifs[iface].rear);
}

int _E3VoiceToIF(int voice, int iface)
{
    const E3Voice &v = gE3.voices[voice];
    if (iface == v.iface)
        return 0;
    // The model of the interface being left is the one the preset was made for.
    imageVoice(voice, iface, gE3.ifs[v.iface].model);
    return 0;
}

int _E3SetIFDefi(int iface, int attr, int value)
{
    E3Interface &i = gE3.ifs[iface];
    switch (attr) {
    case TNP_IF_MODEL:
        if (value != i.model) {
            const int previous = i.model;
            i.model = value;
            // Passing the old model makes imageVoice copy the new model's template.
            refreshE3InterfaceVoices(iface, previous);
        }
        break;
    case TNP_IF_FL:
    case TNP_IF_FR:
    case TNP_IF_RL:
    case TNP_IF_RR: {
        (attr == TNP_IF_FL ? i.fl : attr == TNP_IF_FR ? i.fr : attr == TNP_IF_RL ? i.rl : i.rr) = value;
        int &code = attr <= TNP_IF_FR ? i.front : i.rear;
        if (pairCode(value) != code) {
            code = pairCode(value);
            refreshE3InterfaceVoices(iface, i.model);
        }
        break;
    }
    default: break;
    }
    return 0;
}

int _E3GetIFDefiv(int iface, int attr, int32_t *out)
{
    return engineInterfaceInts(gE3.ifs[iface], attr, out);
}
