// Channels: one ear on one sound engine. At configuration a channel takes
// an imaging field and a fixed set of voices from its engine; every frame
// emitter imaging hands it one output per audible emitter, it keeps the
// loudest in a list no longer than its voices, and its voice writer turns
// the list into voice packets: attributes, then trigger, update or release.
#include "tnimage.h"
#include "tnkit.h"
#include "tnpkt.h"

#include "ksbase.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Every channel of this process, in the order joined; configuration and imaging walk it in that
// order.
s_tnList *chans;
// The channel the scan file is building: set by each tnChannel entry and written by the keywords
// that follow it.
s_tnChan *scanChan;

// Update codes for this class's own fields; applyMember copies one field group per code, and other
// codes go to the common handler.
constexpr int kUpdModel = 20;
constexpr int kUpdOutputs = 21;
constexpr int kUpdEngine = 22;
constexpr int kUpdMasks = 23;
constexpr int kHold = TNP_EP_HOLD;

s_tnChan *ch(void *o)
{
    return _tnAs<s_tnChan, TN_CLASS_CHAN>(o);
}

// Model values are bits of the engine's model mask: 1 names Stereo, 2 Quad and 4 the last name;
// any other value, 3 included, prints as Unknown.
const char *modelName(int m)
{
    static const char *const names[] = {"Unknown", "Stereo", "Quad", "Unknown", "Indepedent"};
    return (m >= 0 && m <= 4) ? names[m] : "Unknown";
}

// The low two bits hold the configuration state (not configured, configured or failed); the
// imaging flag lives in other bits and survives changes to it.
int confState(const s_tnChan *c)
{
    return c->state & 3;
}

// Empties the sorted list and frees every pool entry, so each frame's outputs start from nothing.
void freeOutputs(s_tnChan *c)
{
    _tnResetSList(c->outList);
    for (s_tnChanEmitOut &o : c->outs)
        o.emit = nullptr;
}

// Defaults are a quad model, speaker n on output n, 16 voices, no engine voices held (-1) and
// masks of all ones.
void setDefaults(s_tnChan *c)
{
    c->model = 2;
    for (int i = 0; i < 8; i++)
        c->outputs[i] = i + 1;
    c->voices = 16;
    c->state = TN_CS_NOTCONF;
    for (int32_t &v : c->voiceIds)
        v = -1;
    c->poolSize = TN_CHAN_OUTS;
    c->splMin = 40.0f;
    c->splMax = 140.0f;
    c->cullMask = -1;
    c->imageMask = -1;
}

// The settings that copies carry (not the output list, slots or sos).
void copySettings(s_tnChan *d, const s_tnChan *s)
{
    d->model = s->model;
    memcpy(d->outputs, s->outputs, sizeof d->outputs);
    d->voices = s->voices;
    memcpy(d->engName, s->engName, sizeof d->engName);
    d->eng = s->eng;
    d->imaging = s->imaging;
    d->state = s->state;
    d->imgf = s->imgf;
    memcpy(d->voiceIds, s->voiceIds, sizeof d->voiceIds);
    d->confVoices = s->confVoices;
    memcpy(d->earXyz, s->earXyz, sizeof d->earXyz);
    memcpy(d->earHpr, s->earHpr, sizeof d->earHpr);
    memcpy(d->earVel, s->earVel, sizeof d->earVel);
    d->splMin = s->splMin;
    d->splMax = s->splMax;
    d->cullMask = s->cullMask;
    d->imageMask = s->imageMask;
    memcpy(d->models, s->models, sizeof d->models);
}

// The format takes the channel name as its one argument. Only the two state bits are set to
// failed; the imaging flag is kept.
int fail(s_tnChan *c, const char *format)
{
    tnNotify(TN_WARN, 0, format, c->common.name);
    c->state = (c->state & ~3) | TN_CS_FAILED;
    return -1;
}

// Attributes are sent first so the trigger or update that follows applies them to the voice.
void voiceAttributes(const s_tnChanEmitOut &o)
{
    tnSPL(o.level);
    tnPBend(o.pbend);
    tnLopass(o.cutoff);
    tnPos3v(o.pos);
    tnWaveIdx(o.wave);
}

s_tnChanEmitOut *outAt(const s_tnChan *c, int i)
{
    return static_cast<s_tnChanEmitOut *>(_tnGetSListEl(c->outList, i));
}

// Writes one frame of voice packets with hold set. A busy slot keeps its voice if its emitter has
// an output again: it is updated, or retriggered if that output asks for it; otherwise the voice
// is released. Free slots then take the unused outputs in list order.
void imageChannelVoices(s_tnChan *c)
{
    tnMakeEngCur(c->eng);
    tnEPPropi(kHold, 1);
    const int n = _tnGetNumSListEl(c->outList);
    for (int i = 0; i < n; i++)
        outAt(c, i)->used = 0;
    // voices may have been lowered below confVoices since configuration; slots beyond it are not
    // touched.
    const int voices = c->voices < c->confVoices ? c->voices : c->confVoices;
    // Keep or release.
    for (int v = 0; v < voices; v++) {
        s_tnChanVoice &slot = c->slots[v];
        if (!slot.emit)
            continue;
        s_tnChanEmitOut *found = nullptr;
        for (int i = 0; i < n && !found; i++) {
            s_tnChanEmitOut *o = outAt(c, i);
            if (!o->used && o->emit == slot.emit)
                found = o;
        }
        if (found) {
            slot.wave = found->wave;
            voiceAttributes(*found);
            if (found->trigger)
                tnVTrigger(slot.voice);
            else
                tnVUpdate(slot.voice);
            found->used = 1;
        } else {
            slot.emit = nullptr;
            tnVRelease(slot.voice);
        }
    }
    // Assign the free voices in key order.
    int next = 0;
    // next only moves forward, so each output is given once. With 3 slots, slot 0 playing A and
    // outputs [B, A, C], slot 0 updates A, slot 1 gets B and slot 2 gets C.
    for (int v = 0; v < voices; v++) {
        s_tnChanVoice &slot = c->slots[v];
        if (slot.emit)
            continue;
        while (next < n && outAt(c, next)->used)
            next++;
        if (next >= n)
            break;
        s_tnChanEmitOut *o = outAt(c, next);
        slot.emit = o->emit;
        slot.wave = o->wave;
        voiceAttributes(*o);
        tnVTrigger(slot.voice);
        o->used = 1;
    }
    // The flush sends the frame's packets before hold goes back to 0.
    tnEPFlush();
    tnEPPropi(kHold, 0);
}

// ------------------------------------------------------------ members

void propMember(void *o, int token, float value)
{
    s_tnChan *c = ch(o);
    // Values are truncated to int; invalid or unchanged values are ignored without a warning, and
    // the image guard is held for the whole change.
    const int v = _tnTruncInt(value);
    tnImgGuard lock;
    switch (token) {
    case 1:
        // Only models 1, 2 and 4 are accepted here; tnConfigChan later narrows them to what the
        // engine offers. Model and outputs are the only settings here that append an update
        // record.
        if ((v == 1 || v == 2 || v == 4) && v != c->model) {
            c->model = v;
            _tnAppendUpd(c, kUpdModel);
        }
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        // Tokens 2 to 5 set outputs[0..3], the four speakers named in initChan; an output number
        // must lie in 1..8.
        if (v >= 1 && v <= 8 && v != c->outputs[token - 2]) {
            c->outputs[token - 2] = v;
            _tnAppendUpd(c, kUpdOutputs);
        }
        break;
    case 10:
        if (v >= 0 && v <= TN_MAX_VOICES)
            // A configured channel has engine voices for its configured
            // count only.
            c->voices = confState(c) == TN_CS_CONF && v > c->confVoices ? c->confVoices : v;
        break;
    case 12:
        if (v == 0 || v == 1)
            c->imaging = v;
        break;
    case 100:
    case 101:
    case 102:
    case 103:
    case 104:
    case 105:
        // Tokens 100 to 105 set models[0..5], which tnBeginChanImg turns into enables 1 to 6.
        if (v == 0 || v == 1)
            c->models[token - 100] = v;
        break;
    case 106:
        // Token 106 goes to the sos as its property 1; getPropMember reads it back as the sos
        // speed.
        if (c->sos)
            tnProp(c->sos, 1, value);
        break;
    default: break;
    }
}

float getPropMember(void *o, int token)
{
    const s_tnChan *c = ch(o);
    switch (token) {
    case 1: return static_cast<float>(c->model);
    case 2:
    case 3:
    case 4:
    case 5: return static_cast<float>(c->outputs[token - 2]);
    case 10: return static_cast<float>(c->voices);
    // State can be read, but propMember has no case that sets it.
    case 11: return static_cast<float>(c->state);
    case 12: return static_cast<float>(c->imaging);
    case 100:
    case 101:
    case 102:
    case 103:
    case 104:
    case 105: return static_cast<float>(c->models[token - 100]);
    case 106: return c->sos ? c->sos->speed : -1.0f;
    default: return -1.0f;
    }
}

// The destination keeps its own output list: sharing the source's would
// mix the outputs of two channels.
void copyData(s_tnChan *d, const s_tnChan *s)
{
    copySettings(d, s);
    if (d->sos && s->sos)
        tnCopy(d->sos, s->sos);
}

void copyMember(void *dst, void *src)
{
    // After a successful copy, all four codes are queued so imaging copies take the engine, model,
    // outputs and masks.
    if (_tnCopyUpdating<s_tnChan, copyData>(dst, src))
        for (int code : {kUpdEngine, kUpdModel, kUpdOutputs, kUpdMasks})
            _tnAppendUpd(dst, code);
}

void applyMember(void *copy, void *app, int code)
{
    s_tnChan *c = ch(copy);
    const s_tnChan *a = ch(app);
    // Each code copies its field group from the application channel to the imaging copy.
    switch (code) {
    case kUpdModel: c->model = a->model; break;
    case kUpdOutputs: memcpy(c->outputs, a->outputs, sizeof c->outputs); break;
    case kUpdEngine:
        memcpy(c->engName, a->engName, sizeof c->engName);
        c->eng = a->eng;
        break;
    case kUpdMasks:
        c->cullMask = a->cullMask;
        c->imageMask = a->imageMask;
        break;
    default: _tnCommonApplyUpd(copy, app, code); break;
    }
}

void printMember(const char *in, void *o)
{
    const s_tnChan *c = ch(o);
    printf("\n%sChannel : %s\n", in, c->common.name);
    printf("%sImaging Enabled       : %s\n", in, c->imaging ? "YES" : "NO");
    printf("%sType of Imaging Model : %s\n", in, modelName(c->model));
    // Only the first four outputs, the four speakers, are printed.
    for (int i = 0; i < 4; i++)
        printf("%sSpeaker %d Output Map  : %d\n", in, i + 1, c->outputs[i]);
    printf("%sNumber of Voices      : %d\n", in, c->voices);
    printf("%sEngine Handle         : 0x%lx\n", in, tnAddr(c->eng));
    printf("%sEngine Name           : %s\n", in, c->engName);
    printf("%sCulling Mask          : 0x%X\n", in, static_cast<unsigned>(c->cullMask));
    printf("%sImaging Mask          : 0x%X\n", in, static_cast<unsigned>(c->imageMask));
    static const char *const labels[6] = {"Absorp  ", "Atten   ", "Delay   ", "Doppler ", "Priority", "Wcmap   "};
    for (int i = 0; i < 6; i++)
        printf("%s%s              : %d\n", in, labels[i], c->models[i]);
    printf("%sSos                   : \n", in);
    // stdout is flushed before the sos prints itself, indented two spaces further.
    fflush(stdout);
    if (c->sos)
        _tnPrintInstance((std::string(in) + "  ").c_str(), c->sos);
}

void delMember(void *o)
{
    // An imaging copy shares its source's output list.
    if (!_tnLeaveClass(chans, scanChan, o))
        return;
    s_tnChan *c = ch(o);
    // Unconfiguring returns the engine voices and image field before the memory goes.
    _tnForgetObject(c);
    tnUnConfigChan(c);
    // Only the application process deletes the sos here.
    if (!_tnProcess() && c->sos)
        tnDelete(c->sos);
    _tnFreeObject(c);
}

void *newBCMember(void *app, s_tnBuffer *attach)
{
    // Builds the imaging copy of an application channel from defaults and the copied settings,
    // engine voices and image field included.
    auto *c = static_cast<s_tnChan *>(_tnCalloc(sizeof(s_tnChan)));
    if (!c)
        return nullptr;
    const s_tnChan *a = ch(app);
    setDefaults(c);
    copySettings(c, a);
    // The sos becomes the imaging copy holding the application sos's id; this is nullptr if that
    // copy is not indexed yet.
    c->sos = static_cast<s_tnSos *>(_tnBufIndexUpdatable(attach, a->sos));
    // The copy shares the application's output list, which delMember relies on.
    c->outList = a->outList;
    _tnInitBCCommonData(c, app, attach);
    return c;
}

// ------------------------------------------------------------ scan file

int scanClass(int, int count, u_ksArgval *args, void *)
{
    // Makes a channel named by the entry's string and makes it current for the keywords that
    // follow.
    scanChan = static_cast<s_tnChan *>(_tnScanNamed(tnNewChan(), count, args));
    return 0;
}

int scanInt(int token, int count, u_ksArgval *args, void *)
{
    // The keyword's token is used as the property token, so a scanned value passes the same checks
    // as tnProp.
    if (scanChan && count >= 1)
        tnProp(scanChan, token, static_cast<float>(args[0].i));
    return 0;
}

int scanEngine(int, int count, u_ksArgval *args, void *)
{
    // Only the name is stored; tnConfigChan looks the engine up by it when none is set.
    if (scanChan && count >= 1)
        _tnCopyName(scanChan->engName, args[0].s);
    return 0;
}

int initChan()
{
    // The list is made on the first call only; later calls reuse it.
    if (!chans && !(chans = _tnNewList(4)))
        return -1;
    int r = ksAddScanClass("tnChannel", 0, scanClass, 1, KS_ARG_STRING);
    const struct {
        const char *word;
        int token;
    } ints[] = {{"model", 1},          {"outputFrontLeft", 2}, {"outputFrontRight", 3},
                {"outputRearLeft", 4}, {"outputRearRight", 5}, {"voices", 10}};
    for (const auto &k : ints)
        r |= ksAddScanKeyword("tnChannel", k.token, k.word, scanInt, 1, KS_ARG_INT);
    r |= ksAddScanKeyword("tnChannel", 0, "engine", scanEngine, 1, KS_ARG_STRING);
    // Registration results are ORed, so any failure gives -1.
    return r ? -1 : 0;
}

int configAll()
{
    // Each channel is configured in list order; configured ones return at once.
    for (int i = 0; i < _tnGetNum(chans); i++)
        tnConfigChan(chans->items[i]);
    // Only a connection that configured something has packets to send.
    if (!_tnImagingForked() && _tnGetTNDfd() >= 0)
        tnEPFlush();
    return 0;
}

// Channels whose first half has run, in list order, their voices still to
// give. Private to the process that images: the application may grow the
// channel list while the imaging process gives voices.
std::vector<s_tnChan *> voicesDue;

// Ends the part of a channel's imaging that reads the application's
// objects: the ear and the state go back as they were before the channel.
void leaveChanRead()
{
    _tnEarChan(nullptr);
    tnPopState();
}

void imageRead()
{
    // First half of a pass: each channel reads the application objects, timed as begin and do.
    // Every channel is queued, begun or not, and imageVoices checks the imaging flag.
    s_tnTrav *trav = _tnSysTrav();
    for (int i = 0; i < _tnGetNum(chans); i++) {
        s_tnChan *c = static_cast<s_tnChan *>(chans->items[i]);
        const uint64_t t0 = _tnPassTick();
        tnBeginChanImg(c);
        const uint64_t t1 = _tnPassTick();
        _tnPassStep(TN_PS_BEGIN, t0, t1);
        const bool begun = c->state & TN_CS_IMAGING;
        // A channel with imaging off still begins, so with an empty output list its busy voices
        // are released at the voice half.
        if (c->imaging && begun)
            _tnDoImage(trav, c);
        // leaveChanRead runs only after a begin, as only a begin pushed state and set the ear.
        if (begun)
            leaveChanRead();
        _tnPassStep(TN_PS_DO, t1, _tnPassTick());
        voicesDue.push_back(c);
    }
}

void imageVoices()
{
    // Second half: voice packets for each queued channel, then its imaging flag is cleared so the
    // next begin can run.
    for (s_tnChan *c : voicesDue) {
        const uint64_t t0 = _tnPassTick();
        if (c->state & TN_CS_IMAGING) {
            imageChannelVoices(c);
            c->state &= ~TN_CS_IMAGING;
        }
        _tnPassStep(TN_PS_END, t0, _tnPassTick());
    }
    voicesDue.clear();
}

void imageAll(int part)
{
    // TN_IMG_READ runs only the first half, TN_IMG_VOICES only the second, and any other value
    // both in order.
    if (part != TN_IMG_VOICES)
        imageRead();
    if (part != TN_IMG_READ)
        imageVoices();
}

int numChan() { return tnGetNumChan(); }
void *getChan(int i) { return tnGetChan(i); }
} // namespace

// ------------------------------------------------------------- interface

void *tnNewChan(void)
{
    tnNotify(TN_DEBUG, 0, "TN: New channel.");
    tnImgGuard lock;
    auto *c = static_cast<s_tnChan *>(_tnCalloc(sizeof(s_tnChan)));
    if (!c)
        return nullptr;
    // The sos is made before the channel and freed again if the channel cannot be made.
    c->sos = static_cast<s_tnSos *>(tnNewSos());
    if (!c->sos) {
        _tnFree(c);
        return nullptr;
    }
    // The channel is set up as an updatable of the application buffer before the defaults are
    // written.
    _tnInitUpdCommonData(c, TN_CLASS_CHAN, "", _tnAppBuffer());
    setDefaults(c);
    return _tnJoinClass(chans, c, [](s_tnChan *d) { tnDelete(d->sos); });
}

void *tnFindChan(const char *name) { return _tnFindCommon(chans, name); }
void *tnGetChan(int i) { return _tnGet(chans, i); }
int tnGetNumChan(void) { return _tnGetNum(chans); }

int tnChanEng(void *chan, void *eng)
{
    s_tnChan *c = ch(chan);
    // Only a channel whose state is not configured takes an engine, and a non-null eng must be an
    // engine. Null clears both engine and name.
    if (!c || confState(c) != TN_CS_NOTCONF || (eng && tnGetType(eng) != TN_CLASS_ENG))
        return -1;
    tnImgGuard lock;
    c->eng = eng;
    _tnCopyName(c->engName, eng ? static_cast<s_tnCommon *>(eng)->name : "");
    _tnAppendUpd(c, kUpdEngine);
    return 0;
}

void *tnGetChanEng(void *chan)
{
    const s_tnChan *c = ch(chan);
    return c ? c->eng : nullptr;
}

int tnConfigChan(void *chan)
{
    s_tnChan *c = ch(chan);
    if (!c)
        return -1;
    // A configured channel needs nothing; any other state is cleared and configuration starts
    // again.
    if (confState(c) == TN_CS_CONF)
        return 0;
    if (_tnPktRefused("tnConfigChan"))
        return -1;
    tnImgGuard lock;
    c->state &= ~3;
    // An engine set by tnChanEng is used; otherwise the scanned name is looked up, and an empty
    // name fails.
    if (!c->eng) {
        c->eng = c->engName[0] ? tnFindEng(c->engName) : nullptr;
        if (!c->eng)
            return fail(c, "Channel %s does not have a valid Sound Engine defined");
    }
    void *eng = c->eng;
    if (tnNumFreeEngImgf(eng) <= 0)
        return fail(c, "Channel %s is unable to allocate a image field from Sound Engine");
    // The engine must be current for the property queries that follow.
    tnMakeEngCur(eng);
    if (tnIsEngCur(eng) != 0)
        return fail(c, "Channel %s is unable to make the Sound Engine current");
    int outputs = 0, models = 0;
    tnGetEPPropiv(TNP_EP_NOUTPUTS, &outputs);
    tnGetEPPropiv(TNP_EP_MODELS, &models);
    const int free = tnNumFreeEngVoice(eng);
    // The voice count is cut to what the engine has free: 16 asked with 10 free gives 10.
    if (free < c->voices) {
        tnNotify(TN_WARN, 0, "Channel %s is defined to use %d voices, but only %d voices are available",
                 c->common.name, c->voices, free);
        c->voices = free;
        tnNotify(TN_WARN, 0, "Channel %s has been redefined to use %d voices", c->common.name, c->voices);
    }
    // A model the engine lacks falls back to stereo, then quad. A model the engine offers but this
    // code does not image, such as 4, fails below.
    if (!(models & c->model)) {
        tnNotify(TN_WARN, 0,
                 "Channel %s is defined to use a %s Imaging Model, but this Imaging Model is not available on "
                 "Sound Engine",
                 c->common.name, modelName(c->model));
        if (models & 1) {
            c->model = 1;
            tnNotify(TN_WARN, 0, "Channel %s has been redefined to a Stereo Imaging Model", c->common.name);
        } else if (models & 2) {
            c->model = 2;
            tnNotify(TN_WARN, 0, "Channel %s has been redefined to a Quad Imaging Model", c->common.name);
        } else {
            return fail(c, "Unable to redefine Imaging Model of channel %s to a valid model for Sound Engine");
        }
    }
    if (c->model != 1 && c->model != 2)
        return fail(c, "Channel %s is trying to use an unsupported Imaging Model");
    // Stereo checks two outputs, quad four; each must not exceed the engine's output count, so
    // quad on {1,2,3,4} with 2 engine outputs fails at output 3.
    const int speakers = c->model == 1 ? 2 : 4;
    for (int i = 0; i < speakers; i++)
        if (c->outputs[i] > outputs)
            return fail(c, "Channel %s has invalid speaker assignments defined for Sound Engine");
    s_tnSList *list = _tnNewSList(c->voices);
    if (!list)
        return fail(c, "Channel %s failed to create required internal lists");
    const int imgf = tnGetEngImgf(eng);
    if (imgf < 0) {
        _tnDelSList(list);
        return fail(c, "Channel %s is unable to allocate a image field from Sound Engine");
    }
    c->outList = list;
    c->imgf = imgf;
    tnIFDefi(imgf, TNP_IF_MODEL, c->model);
    for (int i = 0; i < speakers; i++)
        tnIFDefi(imgf, TNP_IF_FL + i, c->outputs[i]);
    // Each voice is taken from the engine and bound to the image field; slots start with no
    // emitter.
    for (int i = 0; i < c->voices; i++) {
        c->voiceIds[i] = tnGetEngVoice(eng);
        tnVAssignIF(c->voiceIds[i], imgf);
    }
    for (int i = 0; i < c->voices; i++)
        c->slots[i] = {nullptr, c->voiceIds[i], 0};
    // confVoices records how many voices are held, so tnUnConfigChan frees exactly these even if
    // voices changes later.
    c->confVoices = c->voices;
    freeOutputs(c);
    c->state = (c->state & ~3) | TN_CS_CONF;
    return 0;
}

void tnUnConfigChan(void *chan)
{
    s_tnChan *c = ch(chan);
    if (!c || confState(c) != TN_CS_CONF)
        return;
    // The second half of a pass gives voices from the outputs freed here.
    if (!_tnProcess())
        _tnWaitImagingPass();
    tnImgGuard lock;
    c->state &= ~3;
    _tnDelSList(c->outList);
    c->outList = nullptr;
    tnFreeEngImgf(c->eng, c->imgf);
    // The loop runs to confVoices, the count taken at configuration.
    for (int i = 0; i < c->confVoices; i++) {
        tnFreeEngVoice(c->eng, c->voiceIds[i]);
        c->voiceIds[i] = -1;
        c->slots[i] = {nullptr, -1, 0};
    }
    c->confVoices = 0;
    // The state ends as not configured, with the imaging flag kept.
    c->state |= TN_CS_NOTCONF;
}

void tnChanView(void *chan, const float xyz[3], const float hpr[3], const float vel[3])
{
    s_tnChan *c = ch(chan);
    if (!c || !xyz || !hpr || !vel)
        return;
    tnImgGuard lock;
    // The ear takes effect at the next tnBeginChanImg.
    memcpy(c->earXyz, xyz, sizeof c->earXyz);
    memcpy(c->earHpr, hpr, sizeof c->earHpr);
    memcpy(c->earVel, vel, sizeof c->earVel);
}

void tnGetChanView(void *chan, float xyz[3], float hpr[3], float vel[3])
{
    const s_tnChan *c = ch(chan);
    if (!c)
        return;
    if (xyz)
        memcpy(xyz, c->earXyz, sizeof c->earXyz);
    if (hpr)
        memcpy(hpr, c->earHpr, sizeof c->earHpr);
    if (vel)
        memcpy(vel, c->earVel, sizeof c->earVel);
}

void tnChanSPLRange(void *chan, float mn, float mx)
{
    if (s_tnChan *c = ch(chan)) {
        tnImgGuard lock;
        // The range is stored as given and handed to imaging at the next begin.
        c->splMin = mn;
        c->splMax = mx;
    }
}

void tnGetChanSPLRange(void *chan, float *mn, float *mx)
{
    const s_tnChan *c = ch(chan);
    if (!c)
        return;
    if (mn)
        *mn = c->splMin;
    if (mx)
        *mx = c->splMax;
}

void tnChanTravMask(void *chan, int which, int mask)
{
    s_tnChan *c = ch(chan);
    // which picks the cull or image mask; any other value is ignored here, and the getter returns
    // 0 for it.
    if (!c || (which != TN_TRAV_CULL && which != TN_TRAV_IMAGE))
        return;
    tnImgGuard lock;
    (which == TN_TRAV_CULL ? c->cullMask : c->imageMask) = mask;
    _tnAppendUpd(c, kUpdMasks);
}

int tnGetChanTravMask(void *chan, int which)
{
    const s_tnChan *c = ch(chan);
    if (!c)
        return 0;
    return which == TN_TRAV_CULL ? c->cullMask : (which == TN_TRAV_IMAGE ? c->imageMask : 0);
}

void _tnChanSnode(void *chan, void *node)
{
    if (s_tnChan *c = ch(chan)) {
        tnImgGuard lock;
        c->root = static_cast<s_tnNode *>(node);
    }
}

void tnBeginChanImg(void *chan)
{
    s_tnChan *c = ch(chan);
    // Only a configured channel not already imaging begins; a second begin without an end does
    // nothing.
    if (!c || confState(c) != TN_CS_CONF || (c->state & TN_CS_IMAGING))
        return;
    freeOutputs(c);
    _tnEarChan(c);
    _tnEarXYZHPR(c->earXyz, c->earHpr);
    _tnEarVel(c->earVel);
    _tnSplMinMax(c->splMin, c->splMax);
    tnPushState();
    // models[k-1] equal to 1 enables feature k; any other value disables it.
    for (int k = 1; k <= 6; k++) {
        if (c->models[k - 1] == 1)
            tnEnable(k);
        else
            tnDisable(k);
    }
    tnApplySos(c->sos);
    // The flag stays set until tnEndChanImg or imageVoices writes the voices.
    c->state |= TN_CS_IMAGING;
}

void tnEndChanImg(void *chan)
{
    // Ends both halves in one call: voices first, then the ear and state restored, the same order
    // as the split pass.
    s_tnChan *c = ch(chan);
    if (!c || !(c->state & TN_CS_IMAGING))
        return;
    imageChannelVoices(c);
    leaveChanRead();
    c->state &= ~TN_CS_IMAGING;
}

void _tnAddChanEmitOut(void *chan, void *emit, int key, int wave, float level, float pbend, float cutoff,
                       const float pos[3], int trigger)
{
    s_tnChan *c = ch(chan);
    if (!c || !c->outList)
        return;
    // Once the list holds more than voices entries, an output whose key is not above the key at
    // position voices is dropped before it takes a pool entry.
    const int threshold = _tnGetNumSListEl(c->outList) > c->voices ? _tnGetSListKey(c->outList, c->voices) : -1;
    if (key <= threshold)
        return;
    s_tnChanEmitOut *o = nullptr;
    // The output takes the first free pool entry; with every entry in use it is dropped.
    for (s_tnChanEmitOut &r : c->outs)
        if (!r.emit) {
            o = &r;
            break;
        }
    if (!o)
        return;
    *o = {emit, wave, level, pbend, cutoff, {pos[0], pos[1], pos[2]}, trigger, 0};
    // A non-null return is an entry the list no longer holds, and its pool entry is freed.
    if (auto *out = static_cast<s_tnChanEmitOut *>(_tnAddSListEl(c->outList, o, key)))
        out->emit = nullptr;
}

void _tnRegisterChan(void)
{
    // Copies are built by newBCMember and updated by applyMember, and the class takes part in
    // init, configuration and imaging.
    tnClassDef def =
        _tnObjectRow(TN_CLASS_CHAN, "Chan", propMember, getPropMember, copyMember, printMember, delMember);
    def.newBC = newBCMember;
    def.applyKind = TN_APPLY_OWN;
    def.applyUpd = applyMember;
    def.init = initChan;
    def.config = configAll;
    def.getNum = numChan;
    def.get = getChan;
    def.image = imageAll;
    _tnRegisterClass(def);
}
