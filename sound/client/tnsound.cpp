// Sounds: the application's handle on one sound source. Property changes
// only collect in the update vector; once a frame they become calls on the
// sound's emitter, istate and transform node.
#include "tnsound.h"

#include "ksbase.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

// One bit for each imaging mode. The index order matches modes[] and the six mode tokens starting
// at TN_SND_ABSORPTION. _tnUpdateSnd passes these bits to the istate calls.
const int tnModeBits[TN_MODES] = {1, 2, 4, 8, 16, 32};

namespace {
// Every sound made by _tnNewSnd; imaging copies from newBCMember are never added.
s_tnList *sounds;
// The sound made by the latest "tnSound" line. The keyword scanners that follow all write to it
// and ignore their input while it is null.
s_tnSound *scanSound;

s_tnSound *snd(void *object)
{
    return static_cast<s_tnSound *>(object);
}

// True only when all five nodes exist. tnMakeSnd builds them as a chain, so a failure leaves every
// later pointer null.
bool branchMade(const s_tnSound *s)
{
    return s->dcs && s->trans && s->enode && s->emit && s->istate;
}

// A mode value of 2 means inherit. Each low limit equals its high limit, so any fade factor gives
// the same value, for example 80 + 0.5 * (80 - 80) = 80. TN_SU_DEFAULT makes the first update send
// the starting values.
void setDefaults(s_tnSound *s)
{
    s->enabled = 1;
    s->active = 0;
    s->stateVec = 0;
    s->updateVec = TN_SU_DEFAULT;
    for (int &m : s->modes)
        m = 2;
    s->spl = 80.0f;
    s->pbend = 1.0f;
    s->lopass = 22050.0f;
    s->splLow = s->splHigh = 80.0f;
    s->splFade = 1.0f;
    s->pbendLow = s->pbendHigh = 1.0f;
    s->pbendFade = 1.0f;
    s->lopassLow = s->lopassHigh = 22050.0f;
    s->lopassFade = 1.0f;
    s->velMode = 1;
}

// Every field after the header except the branch.
void copyFields(s_tnSound *dst, const s_tnSound *src)
{
    if (dst == src)
        return;
    // The branch pointers and the direct flag are saved because _tnCopyPastCommon overwrites
    // everything after the header. Restoring them keeps dst on its own nodes, so two sounds never
    // share one branch.
    void *dcs = dst->dcs, *trans = dst->trans, *enode = dst->enode, *emit = dst->emit, *istate = dst->istate;
    const int32_t direct = dst->direct;
    _tnCopyPastCommon(dst, src, sizeof(s_tnSound));
    dst->dcs = dcs;
    dst->trans = trans;
    dst->enode = enode;
    dst->emit = emit;
    dst->istate = istate;
    dst->direct = direct;
}

const char *nameOf(void *object)
{
    return object ? static_cast<s_tnCommon *>(object)->name : "";
}

// Linear interpolation. With low 60, high 100 and f 0.25, the result is 60 + 0.25 * 40 = 70.
// Factors outside 0 to 1 go beyond the limits.
float fade(float low, float high, float f)
{
    return low + f * (high - low);
}

const char *onOff(int v)
{
    return v ? "ON" : "OFF";
}

// 0 prints OFF, 1 prints ON, and any other value prints INHERIT.
const char *modeWord(int m)
{
    return m == 0 ? "OFF" : (m == 1 ? "ON" : "INHERIT");
}

// ------------------------------------------------------------ members

void propMember(void *o, int token, float value) { _tnSndProp(snd(o), token, value); }
float getPropMember(void *o, int token) { return _tnGetSndProp(snd(o), token); }

// The update vector is reset to the default, so the next update sends every value again. tnMakeSnd
// runs only when the source already has a branch; it builds dst's branch or reuses the one dst
// has.
void copyMember(void *dst, void *src)
{
    s_tnSound *d = snd(dst);
    const s_tnSound *s = snd(src);
    _tnCopyCommonData(d, s);
    copyFields(d, s);
    d->updateVec = TN_SU_DEFAULT;
    if (s->dcs)
        tnMakeSnd(d);
    _tnCommonAppendUpds(d);
}

void printMember(const char *in, void *o)
{
    const s_tnSound *s = snd(o);
    printf("\n%sSound : %s\n", in, s->common.name);
    printf("%sEnabled : %s\n", in, onOff(s->enabled));
    printf("%sState   : %s\n", in, onOff(s->active));
    printf("%sState Vector :\n", in);
    printf("%s    Enabled     : %s\n", in, onOff(s->stateVec & TN_SS_ENABLED));
    printf("%s    Emitting    : %s\n", in, onOff(s->stateVec & TN_SS_EMITTING));
    printf("%s    Propagating : %s\n", in, onOff(s->stateVec & TN_SS_PROPAGATING));
    printf("%s    Activated   : %s\n", in, onOff(s->stateVec & TN_SS_ACTIVATED));
    printf("%sUpdate Vector :\n", in);
    // Pairs each update bit with the label printed for it.
    static const struct {
        int bit;
        const char *label;
    } bits[] = {{TN_SU_ENABLED, "Enabled"},
                {TN_SU_ACTIVE, "Actived"},
                {TN_SU_POSITION, "Position"},
                {TN_SU_DELETED, "Deleted"},
                {TN_SU_SPL, "SPL"},
                {TN_SU_PBEND, "Pitch Bend"},
                {TN_SU_LOPASS, "Lopass"},
                {TN_SU_SPL_LIMITS, "SPL Limits"},
                {TN_SU_SPL_FADE, "SPL Fade"},
                {TN_SU_PBEND_LIMITS, "Pitch Bend Limits"},
                {TN_SU_PBEND_FADE, "Pitch Bend Fade"},
                {TN_SU_LOPASS_LIMITS, "Lopass Limits"},
                {TN_SU_LOPASS_FADE, "Lopass Fade"},
                {TN_SU_MODELING, "Image Modeling"},
                {TN_SU_RETRIGGER, "Retrigger"},
                {TN_SU_EXPUNGE, "Expunge"}};
    for (const auto &b : bits)
        printf("%s    %-17s : %s\n", in, b.label, onOff(s->updateVec & b.bit));
    printf("%sWave     : %s\n", in, nameOf(s->wave));
    printf("%sPosition : (%g, %g, %g) (%g, %g, %g)\n", in, s->xyz[0], s->xyz[1], s->xyz[2], s->hpr[0], s->hpr[1],
           s->hpr[2]);
    printf("%sImage Modeling State :\n", in);
    static const char *const modes[TN_MODES] = {"Absorption", "Attenuation", "Propagation Delay",
                                                "Doppler",    "Priority",    "World Coord Map"};
    for (int i = 0; i < TN_MODES; i++)
        printf("%s    %-17s : %s\n", in, modes[i], modeWord(s->modes[i]));
    printf("%sImage Modeling Realtime Values :\n", in);
    printf("%s    SPL           : %.2f\n", in, s->spl);
    printf("%s    Pitch Bend    : %.2f\n", in, s->pbend);
    printf("%s    Lopass Cutoff : %.2f\n", in, s->lopass);
    printf("%sEffect Options :\n", in);
    printf("%s    Expunge   : %s\n", in, onOff(s->expunge));
    printf("%s    Retrigger : %s\n", in, onOff(s->retrigger));
    const struct {
        const char *title;
        float low, high, fade;
    } fades[] = {{"SPL Interpolation Fade", s->splLow, s->splHigh, s->splFade},
                 {"Pitch Bend Interpolation Fade", s->pbendLow, s->pbendHigh, s->pbendFade},
                 {"Lopass Cutoff Interpolation Fade", s->lopassLow, s->lopassHigh, s->lopassFade}};
    for (const auto &f : fades) {
        printf("%s%s :\n", in, f.title);
        printf("%s    Low Value  : %.2f\n", in, f.low);
        printf("%s    High Value : %.2f\n", in, f.high);
        printf("%s    Fade Value : %.2f\n", in, f.fade);
    }
    fflush(stdout);
}

void delMember(void *o)
{
    s_tnSound *s = snd(o);
    // Entity callbacks run first, with code 2, while the sound is still whole. Then every player
    // and every scene that holds it lets it go, so none keeps a pointer to freed memory.
    _tnCallEntityCallbacks(2, s);
    for (int i = 0; i < _tnClassNum(TN_CLASS_PLYR); i++)
        if (void *p = _tnClassGet(TN_CLASS_PLYR, i))
            tnRemPlyrSnd(p, s);
    for (int i = 0; i < tnGetNumScene(); i++) {
        s_tnScene *scene = tnGetScene(i);
        if (_tnSearch(scene->sounds, s) < 0)
            continue;
        tnNotify(TN_DEBUG, 0, "TN:  Delete sound <%s> from scene <%s>.", s->common.name, scene->common.name);
        tnRemSceneSnd(scene, s);
    }
    // Only an imaging copy is outside the list: it holds no branch and
    // goes with its record.
    if (!_tnLeaveList(sounds, s))
        return;
    // The emitter is deleted first, then the transform nodes, the enode and the istate; null parts
    // are skipped.
    for (void *part : {s->emit, s->dcs, s->trans, s->enode, s->istate})
        if (part)
            tnDelete(part);
    _tnFreeObject(s);
}

// The copy starts zeroed, and copyFields puts those zero branch pointers back, so the copy has no
// nodes of its own. It is not added to the sound list.
void *newBCMember(void *app, s_tnBuffer *attach)
{
    auto *copy = static_cast<s_tnSound *>(_tnCalloc(sizeof(s_tnSound)));
    if (!copy)
        return nullptr;
    copyFields(copy, snd(app));
    copy->updateVec = TN_SU_DEFAULT;
    _tnInitBCCommonData(copy, app, attach);
    return copy;
}

// Only stores the values and flags them; the dcs moves at the next _tnUpdateSnd.
void setXYZHPRMember(void *o, const float xyz[3], const float hpr[3])
{
    s_tnSound *s = snd(o);
    memcpy(s->xyz, xyz, sizeof s->xyz);
    memcpy(s->hpr, hpr, sizeof s->hpr);
    s->updateVec |= TN_SU_POSITION;
}

void getXYZHPRMember(void *o, float xyz[3], float hpr[3])
{
    const s_tnSound *s = snd(o);
    memcpy(xyz, s->xyz, sizeof s->xyz);
    memcpy(hpr, s->hpr, sizeof s->hpr);
}

// ----------------------------------------------------------- class steps

int scanSoundClass(int, int count, u_ksArgval *args, void *)
{
    scanSound = static_cast<s_tnSound *>(_tnScanNamed(tnNewSnd(), count, args));
    return 0;
}

// The name is cut to fit waveName. When no wave of that name exists yet, one is made and given the
// name so configuration can find it. If tnNewWav fails, nothing is reported.
int scanWave(int, int count, u_ksArgval *args, void *)
{
    if (!scanSound || count < 1 || !args[0].s)
        return 0;
    const size_t n = strnlen(args[0].s, sizeof scanSound->waveName - 1);
    memcpy(scanSound->waveName, args[0].s, n);
    scanSound->waveName[n] = '\0';
    if (!tnFindWav(scanSound->waveName)) {
        void *wave = tnNewWav();
        if (wave)
            tnName(wave, scanSound->waveName);
    }
    return 0;
}

// Missing arguments become 0. With count 3, for example, the position is set and heading, pitch
// and roll are all 0.
int scanPosition(int, int count, u_ksArgval *args, void *)
{
    if (!scanSound)
        return 0;
    float xyz[3], hpr[3];
    for (int i = 0; i < 6; i++)
        (i < 3 ? xyz[i] : hpr[i - 3]) = i < count ? args[i].f : 0.0f;
    tnXYZHPR(scanSound, xyz, hpr);
    return 0;
}

// A float keyword: the value, then (when the second token is not -1) the
// low limit with the same value.
int scanFloat(int token, int count, u_ksArgval *args, void *)
{
    if (!scanSound || count < 1)
        return 0;
    // The token carries two property codes: the low byte is the first and the rest is the second,
    // packed in initSnd as first | second << 8. A second code of 0 means there is none. "spl" sets
    // both TN_SND_SPL and TN_SND_SPL_LOW, while "splhi" sets only TN_SND_SPL_HIGH.
    const int first = token & 0xff, second = token >> 8;
    _tnSndProp(scanSound, first, args[0].f);
    if (second)
        _tnSndProp(scanSound, second, args[0].f);
    return 0;
}

int scanInt(int token, int count, u_ksArgval *args, void *)
{
    // The integer is passed as a float, and _tnSndProp truncates it back to an integer.
    if (scanSound && count >= 1)
        _tnSndProp(scanSound, token, static_cast<float>(args[0].i));
    return 0;
}

int initSnd()
{
    if (!sounds && !(sounds = _tnNewList(4)))
        return -1;
    if (ksAddScanClass("tnSound", 0, scanSoundClass, 1, KS_ARG_STRING) != 0)
        return -1;
    // The keyword results are OR'd together, so every registration is still attempted and any
    // single failure makes the function return -1.
    int r = 0;
    r |= ksAddScanKeyword("tnSound", 0, "wave", scanWave, 1, KS_ARG_STRING);
    r |= ksAddScanKeyword("tnSound", 0, "position", scanPosition, 6, KS_ARG_FLOAT, KS_ARG_FLOAT, KS_ARG_FLOAT,
                          KS_ARG_FLOAT, KS_ARG_FLOAT, KS_ARG_FLOAT);
    const struct {
        const char *word;
        int first, second;
    } floats[] = {{"spl", TN_SND_SPL, TN_SND_SPL_LOW},
                  {"pitchbend", TN_SND_PBEND, TN_SND_PBEND_LOW},
                  {"lopass", TN_SND_LOPASS, TN_SND_LOPASS_LOW},
                  {"splhi", TN_SND_SPL_HIGH, 0},
                  {"pitchbendhi", TN_SND_PBEND_HIGH, 0},
                  {"lopasshi", TN_SND_LOPASS_HIGH, 0}};
    for (const auto &f : floats)
        r |= ksAddScanKeyword("tnSound", f.first | f.second << 8, f.word, scanFloat, 1, KS_ARG_FLOAT);
    const struct {
        const char *word;
        int token;
    } ints[] = {{"expunge", TN_SND_EXPUNGE},      {"priority", TN_SND_PRIORITY},
                {"doppler", TN_SND_DOPPLER},      {"propagation", TN_SND_DELAY},
                {"absorption", TN_SND_ABSORPTION}, {"attenuation", TN_SND_ATTENUATION},
                {"wcmap", TN_SND_WCMAP}};
    for (const auto &k : ints)
        r |= ksAddScanKeyword("tnSound", k.token, k.word, scanInt, 1, KS_ARG_INT);
    return r ? -1 : 0;
}

// A wave is looked up by waveName only when none was set through tnSndWave. A missing wave gives
// warnings, but tnMakeSnd still runs and the emitter gets a null wave.
int configAllSnd()
{
    for (int i = 0; i < _tnGetNum(sounds); i++) {
        s_tnSound *s = snd(sounds->items[i]);
        tnNotify(TN_NOTICE, 0, "Configuring Sound Object \"%s\" ", s->common.name);
        if (!s->wave) {
            s->wave = tnFindWav(s->waveName);
            if (!s->wave)
                tnNotify(TN_WARN, 0, "_tnConfigSnd: Can't find wave \"%s\" for Sound %s", s->waveName,
                         s->common.name);
        }
        if (s->wave)
            tnNotify(TN_NOTICE, 0, "Adding \"%s\" wave to Sound", s->waveName);
        else
            tnNotify(TN_NOTICE, 0, "No wave specified for Sound");
        tnMakeSnd(s);
    }
    return 0;
}

// Sounds that expunge themselves go after the walk, so every other sound
// is still updated in that frame.
void updateAllSnd(double)
{
    // Deleting a sound inside the loop would shrink the list being indexed and skip the next
    // sound.
    std::vector<s_tnSound *> expunged;
    for (int i = 0; i < _tnGetNum(sounds); i++) {
        s_tnSound *s = snd(sounds->items[i]);
        const int before = s->stateVec;
        _tnUpdateSnd(s);
        // The candidates are sounds with expunge set to 1 whose propagating bit was set before
        // this update and is clear after it.
        if (s->emit && s->expunge == 1 && (before & TN_SS_PROPAGATING) && !(s->stateVec & TN_SS_PROPAGATING))
            expunged.push_back(s);
    }
    for (s_tnSound *s : expunged) {
        tnNotify(TN_DEBUG, 0, "TN:  Expungo....");
        tnDelete(s);
    }
}

int numSnd() { return tnGetNumSnd(); }
void *getSnd(int i) { return tnGetSnd(i); }
} // namespace

// ------------------------------------------------------------- interface

s_tnSound *_tnNewSnd(s_tnBuffer *buffer)
{
    // On failure, the zeroed record is freed before it is published. Class callbacks run with code
    // 0 only once the sound is in the list.
    auto *s = static_cast<s_tnSound *>(_tnCalloc(sizeof(s_tnSound)));
    if (!s)
        return nullptr;
    _tnInitUpdCommonData(s, TN_CLASS_SND, "", buffer);
    setDefaults(s);
    if (_tnAdd(sounds, s) < 0) {
        _tnFree(s);
        return nullptr;
    }
    _tnCallClassCallbacks(TN_CLASS_SND, 0, s);
    return s;
}

// New sounds are tied to the application buffer.
s_tnSound *tnNewSnd(void)
{
    tnNotify(TN_DEBUG, 0, "TN: New sound.");
    return _tnNewSnd(_tnAppBuffer());
}

s_tnSound *tnFindSnd(const char *name)
{
    return static_cast<s_tnSound *>(_tnFindCommon(sounds, name));
}

s_tnSound *tnGetSnd(int index)
{
    return static_cast<s_tnSound *>(_tnGet(sounds, index));
}

int tnGetNumSnd(void)
{
    return _tnGetNum(sounds);
}

void tnSndWave(s_tnSound *sound, void *wave)
{
    if (sound)
        sound->wave = wave;
}

void *tnGetSndWave(s_tnSound *sound)
{
    return sound ? sound->wave : nullptr;
}

// velMode 0 marks the velocity as explicit. The value reaches the emitter now if one exists;
// otherwise tnMakeSnd passes it on later.
void tnSndVel(s_tnSound *sound, const float velocity[3])
{
    if (!sound || !velocity)
        return;
    sound->velMode = 0;
    memcpy(sound->vel, velocity, sizeof sound->vel);
    if (sound->emit)
        tnEmitVel(sound->emit, sound->vel);
}

void tnGetSndVel(s_tnSound *sound, float velocity[3])
{
    if (sound && velocity)
        memcpy(velocity, sound->vel, sizeof sound->vel);
}

void *_tnGetSndNode(s_tnSound *sound)
{
    return sound ? sound->dcs : nullptr;
}

void _tnSndProp(s_tnSound *s, int token, float value)
{
    if (!s)
        return;
    // The value is truncated to an integer. The on/off tokens accept only 0 or 1 and ignore
    // anything else. Flags are raised only when the value changes.
    const int v = _tnTruncInt(value);
    const bool flag = v == 0 || v == 1;
    switch (token) {
    case TN_SND_ACTIVE:
        // A 1 while triggered is a new trigger only with retrigger on.
        if (flag && (v != s->active || (v == 1 && s->retrigger == 1))) {
            s->active = v;
            s->updateVec |= TN_SU_ACTIVE;
        }
        break;
    case TN_SND_ENABLED:
        if (flag && v != s->enabled) {
            s->enabled = v;
            s->updateVec |= TN_SU_ENABLED;
        }
        break;
    case TN_SND_ABSORPTION:
    case TN_SND_ATTENUATION:
    case TN_SND_DELAY:
    case TN_SND_DOPPLER:
    case TN_SND_PRIORITY:
    case TN_SND_WCMAP:
        // The six mode tokens index modes[] by their offset from TN_SND_ABSORPTION. Only 0, 1 and
        // 2 are accepted.
        if (v >= 0 && v <= 2 && v != s->modes[token - TN_SND_ABSORPTION]) {
            s->modes[token - TN_SND_ABSORPTION] = v;
            s->updateVec |= TN_SU_MODELING;
        }
        break;
    case TN_SND_EXPUNGE:
        if (flag && v != s->expunge) {
            s->expunge = v;
            s->updateVec |= TN_SU_EXPUNGE;
        }
        break;
    case TN_SND_SPL:
        s->spl = value;
        // A direct value clears the pending fade, so the update sends this value instead of an
        // interpolated one. Setting a fade raises both bits, so the interpolated value is computed
        // and then sent.
        s->updateVec = (s->updateVec & ~TN_SU_SPL_FADE) | TN_SU_SPL;
        break;
    case TN_SND_PBEND:
        s->pbend = value;
        s->updateVec = (s->updateVec & ~TN_SU_PBEND_FADE) | TN_SU_PBEND;
        break;
    case TN_SND_LOPASS:
        s->lopass = value;
        s->updateVec = (s->updateVec & ~TN_SU_LOPASS_FADE) | TN_SU_LOPASS;
        break;
    // New limits only raise their own bit. They change the sent value when a fade factor is next
    // applied.
    case TN_SND_SPL_LOW:
        s->splLow = value;
        s->updateVec |= TN_SU_SPL_LIMITS;
        break;
    case TN_SND_SPL_HIGH:
        s->splHigh = value;
        s->updateVec |= TN_SU_SPL_LIMITS;
        break;
    case TN_SND_SPL_FADE:
        s->splFade = value;
        s->updateVec |= TN_SU_SPL_FADE | TN_SU_SPL;
        break;
    case TN_SND_PBEND_LOW:
        s->pbendLow = value;
        s->updateVec |= TN_SU_PBEND_LIMITS;
        break;
    case TN_SND_PBEND_HIGH:
        s->pbendHigh = value;
        s->updateVec |= TN_SU_PBEND_LIMITS;
        break;
    case TN_SND_PBEND_FADE:
        s->pbendFade = value;
        s->updateVec |= TN_SU_PBEND_FADE | TN_SU_PBEND;
        break;
    case TN_SND_LOPASS_LOW:
        s->lopassLow = value;
        s->updateVec |= TN_SU_LOPASS_LIMITS;
        break;
    case TN_SND_LOPASS_HIGH:
        s->lopassHigh = value;
        s->updateVec |= TN_SU_LOPASS_LIMITS;
        break;
    case TN_SND_LOPASS_FADE:
        s->lopassFade = value;
        s->updateVec |= TN_SU_LOPASS_FADE | TN_SU_LOPASS;
        break;
    case TN_SND_RETRIGGER:
        if (flag && v != s->retrigger) {
            s->retrigger = v;
            s->updateVec |= TN_SU_RETRIGGER;
        }
        break;
    // The velocity mode and attenuation model go straight to the emitter as properties 5 and 100,
    // bypassing the update vector. They are stored so tnMakeSnd can give them to an emitter made
    // later.
    case TN_SND_VELMODE:
        if (flag && v != s->velMode) {
            s->velMode = v;
            if (s->emit)
                tnProp(s->emit, 5, static_cast<float>(v));
        }
        break;
    case TN_SND_ATTEN_MODEL:
        if (flag) {
            s->attenModel = v;
            if (s->emit)
                tnProp(s->emit, 100, static_cast<float>(v));
        }
        break;
    default:
        break;
    }
}

// A null sound or an unknown token yields -1.
float _tnGetSndProp(s_tnSound *s, int token)
{
    if (!s)
        return -1.0f;
    switch (token) {
    case TN_SND_ACTIVE: return static_cast<float>(s->active);
    case TN_SND_ENABLED: return static_cast<float>(s->enabled);
    case TN_SND_STATE: return static_cast<float>(s->stateVec);
    case TN_SND_UPDATE: return static_cast<float>(s->updateVec);
    case TN_SND_ABSORPTION:
    case TN_SND_ATTENUATION:
    case TN_SND_DELAY:
    case TN_SND_DOPPLER:
    case TN_SND_PRIORITY:
    case TN_SND_WCMAP: return static_cast<float>(s->modes[token - TN_SND_ABSORPTION]);
    case TN_SND_EXPUNGE: return static_cast<float>(s->expunge);
    case TN_SND_SPL: return s->spl;
    case TN_SND_PBEND: return s->pbend;
    case TN_SND_LOPASS: return s->lopass;
    case TN_SND_SPL_LOW: return s->splLow;
    case TN_SND_SPL_HIGH: return s->splHigh;
    case TN_SND_SPL_FADE: return s->splFade;
    case TN_SND_PBEND_LOW: return s->pbendLow;
    case TN_SND_PBEND_HIGH: return s->pbendHigh;
    case TN_SND_PBEND_FADE: return s->pbendFade;
    case TN_SND_LOPASS_LOW: return s->lopassLow;
    case TN_SND_LOPASS_HIGH: return s->lopassHigh;
    case TN_SND_LOPASS_FADE: return s->lopassFade;
    case TN_SND_RETRIGGER: return static_cast<float>(s->retrigger);
    case TN_SND_VELMODE: return static_cast<float>(s->velMode);
    case TN_SND_ATTEN_MODEL: return static_cast<float>(s->attenModel);
    default: return -1.0f;
    }
}

// The chain dcs, trans, enode, emit, istate is built with each step depending on the one before,
// and the enode first hangs directly on the dcs. A branch that already exists is reused, so a
// repeat call only re-applies the position and the wave.
void tnMakeSnd(s_tnSound *s)
{
    if (!s)
        return;
    tnNotify(TN_DEBUG, 0, "TN  Making sound object.");
    // The branch is what the imaging pass walks.
    _tnImgLock();
    if (!s->dcs) {
        tnNotify(TN_DEBUG, 0, "TN  Making nodes for sound object.");
        s->dcs = tnNewDCS();
        if (s->dcs)
            s->trans = tnNewTrans();
        if (s->trans)
            s->enode = tnNewEnode();
        if (s->enode)
            s->emit = tnNewEmit();
        if (s->emit)
            s->istate = tnNewIState();
        if (branchMade(s)) {
            s->direct = 1;
            tnAddChild(s->dcs, s->enode);
            tnAddEnodeEmit(s->enode, s->emit);
            tnEmitIState(s->emit, s->istate);
            tnProp(s->emit, 100, static_cast<float>(s->attenModel));
            tnEmitVel(s->emit, s->vel);
            tnProp(s->emit, 5, static_cast<float>(s->velMode));
        }
    }
    if (!branchMade(s)) {
        tnNotify(TN_WARN, 0, "tnMakeSnd: Failed to create sound node elements for Sound \"%s\"\n", s->common.name);
        _tnImgUnlock();
        return;
    }
    // zero is 1 when the stored position is the origin. The trans node is put between dcs and
    // enode when the position is not zero and the enode hangs directly. It is taken out when the
    // position is zero and the enode does not hang directly.
    const int zero = s->xyz[0] == 0.0f && s->xyz[1] == 0.0f && s->xyz[2] == 0.0f;
    if (zero != s->direct) {
        if (zero) {
            tnReplaceChild(s->dcs, s->trans, s->enode);
            tnRemoveChild(s->trans, s->enode);
        } else {
            tnReplaceChild(s->dcs, s->enode, s->trans);
            tnAddChild(s->trans, s->enode);
        }
        s->direct = zero;
    }
    // A position given before making is a fixed offset below the
    // transform; later positions move the transform.
    if (!zero) {
        tnTransXYZ(s->trans, s->xyz[0], s->xyz[1], s->xyz[2]);
        // For example, xyz (1, 0, 0) becomes the trans offset, the stored position returns to
        // zero, and the position set below is (0, 0, 0).
        memset(s->xyz, 0, sizeof s->xyz);
        memset(s->hpr, 0, sizeof s->hpr);
    }
    float xyz[3], hpr[3];
    memcpy(xyz, s->xyz, sizeof xyz);
    memcpy(hpr, s->hpr, sizeof hpr);
    tnXYZHPR(s, xyz, hpr);
    // The wave may be null when configuration found none.
    tnEmitWav(s->emit, s->wave);
    _tnImgUnlock();
}

void _tnUpdateSnd(s_tnSound *s)
{
    // Until the branch exists this returns at once, leaving every flag pending for a later update.
    if (!s || !s->dcs || !branchMade(s))
        return;
    int state = s->stateVec;
    const int u = s->updateVec;
    if (u) {
        // Fades are computed before the sends, so a fade and its send take effect in the same
        // update.
        if (u & TN_SU_SPL_FADE)
            s->spl = fade(s->splLow, s->splHigh, s->splFade);
        if (u & TN_SU_PBEND_FADE)
            s->pbend = fade(s->pbendLow, s->pbendHigh, s->pbendFade);
        if (u & TN_SU_LOPASS_FADE)
            s->lopass = fade(s->lopassLow, s->lopassHigh, s->lopassFade);
        if (u & TN_SU_SPL)
            tnProp(s->emit, 1, s->spl);
        if (u & TN_SU_PBEND)
            tnProp(s->emit, 2, s->pbend);
        if (u & TN_SU_LOPASS)
            tnProp(s->emit, 3, s->lopass);
        if (u & TN_SU_MODELING) {
            for (int i = 0; i < TN_MODES; i++) {
                // A mode of 2 makes the istate inherit that mode; 0 or 1 is set explicitly.
                if (s->modes[i] == 2)
                    tnIStateInherit(s->istate, tnModeBits[i]);
                else
                    tnIStateMode(s->istate, tnModeBits[i], s->modes[i]);
            }
        }
        if (u & TN_SU_POSITION) {
            tnDCSTrans(s->dcs, s->xyz[0], s->xyz[1], s->xyz[2]);
            tnDCSRot(s->dcs, s->hpr[0], s->hpr[1], s->hpr[2]);
        }
        if (u & TN_SU_ENABLED) {
            if (s->enabled) {
                tnNotify(TN_DEBUG, 0, "TN:  Enabling sound <%s>.", s->common.name);
                tnEnableEmit(s->emit);
                state |= TN_SS_ENABLED;
            } else {
                tnNotify(TN_DEBUG, 0, "TN:  Disabling sound <%s>.", s->common.name);
                tnDisableEmit(s->emit);
                state &= ~TN_SS_ENABLED;
            }
        }
        if (u & TN_SU_ACTIVE) {
            if (s->active) {
                tnNotify(TN_DEBUG, 0, "TN:  Triggering sound <%s>  emitter wave <%s>.", s->common.name,
                         nameOf(tnGetEmitWav(s->emit)));
                tnTrigEmit(s->emit);
                _tnSetTrigNode(s->emit, s->enode);
                state |= TN_SS_ACTIVATED;
            } else {
                tnNotify(TN_DEBUG, 0, "TN:  Releasing sound <%s>.", s->common.name);
                tnRelEmit(s->emit);
                state &= ~TN_SS_ACTIVATED;
            }
        }
    }
    // Emitter property 4 is read on every call, even with nothing pending. Its bit 4 sets the
    // emitting state and its bit 8 the propagating state, which updateAllSnd watches for
    // expunging.
    const int flags = _tnTruncInt(tnGetProp(s->emit, 4));
    state = (flags & 4) ? (state | TN_SS_EMITTING) : (state & ~TN_SS_EMITTING);
    state = (flags & 8) ? (state | TN_SS_PROPAGATING) : (state & ~TN_SS_PROPAGATING);
    s->updateVec = 0;
    s->stateVec = state;
}

// Sounds use TN_APPLY_NONE, define position hooks and newBC for imaging copies, and leave clean
// unset.
void _tnRegisterSnd(void)
{
    tnClassDef def = {};
    def.code = TN_CLASS_SND;
    def.stem = "Snd";
    def.prop = propMember;
    def.getProp = getPropMember;
    def.copy = copyMember;
    def.print = printMember;
    def.del = delMember;
    def.newBC = newBCMember;
    def.applyKind = TN_APPLY_NONE;
    def.setXYZHPR = setXYZHPRMember;
    def.getXYZHPR = getXYZHPRMember;
    def.init = initSnd;
    def.config = configAllSnd;
    def.update = updateAllSnd;
    def.getNum = numSnd;
    def.get = getSnd;
    _tnRegisterClass(def);
}
