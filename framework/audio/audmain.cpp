// The audio module object ("KestraAudio"): start-up of the sound client,
// the "audioEnabled" keyword, configuration, the per-frame update and the
// flat calls the game uses.
#include "audclasses.h"

#include "ksentities.h"
#include "ksenv.h"
#include "ksfx.h"
#include "monoclock.h"

#include <cstdio>
#include <cstring>
#include <new>

// Null until ksInitAudio succeeds; every flat call below checks it first and does nothing, or
// returns a failure value, while it is null.
audMain *gAudio;
audClassInfo audMain::info;

namespace {

// Returned by ksGetAudio as the module's handle. initSystem fills in its class id, and the name
// buffer is rewritten by setNameCb.
audModuleRecord moduleRecord = {nullptr, 0, "KestraAudio"};

enum { T_SYSTEM = 1001, T_AUDIO_ENABLED = 1002 };

// Scan callback for the "system" class. Only the audioEnabled keyword with at least one argument
// changes anything, and only once gAudio exists. The class token itself is accepted and ignored.
// Always returns 0.
int defineSystem(int token, int argc, u_ksArgval *args, void *)
{
    if (token == T_AUDIO_ENABLED && argc >= 1 && gAudio)
        gAudio->enabled = args[0].i;
    return 0;
}

// Only KSAUDIO_ENABLED is settable, and only before configureAudio runs, because configuration
// acts on enabled once. The float is truncated, so 0.9 disables and 1.5 enables.
void setAudioPropCb(void *, int token, float value)
{
    if (!gAudio)
        return;
    if (token != KSAUDIO_ENABLED) {
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Unknown KestraAudio property: %d", token);
        return;
    }
    if (gAudio->configured) {
        ksNotify(KS_NFY_WARN, 0, "Cannot change audio state after system configuration.");
        return;
    }
    gAudio->enabled = static_cast<int>(value);
}

// An unknown token gives -1; a known token before the module exists gives 0, the same as disabled.
float getAudioPropCb(void *, int token)
{
    if (token != KSAUDIO_ENABLED) {
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Unknown KestraAudio property: %d", token);
        return -1.0f;
    }
    return gAudio ? static_cast<float>(gAudio->enabled) : 0.0f;
}

void configAudioCb(void)
{
    if (gAudio)
        gAudio->configureAudio();
}

// Names longer than KS_NAME_SIZE - 1 characters are cut, and the terminator is written by hand
// because strncpy leaves none when it truncates.
void setNameCb(void *, const char *n)
{
    if (!n)
        return;
    strncpy(moduleRecord.name, n, KS_NAME_SIZE - 1);
    moduleRecord.name[KS_NAME_SIZE - 1] = '\0';
}

// The caller's buffer must hold the whole stored name, which setNameCb keeps within KS_NAME_SIZE
// bytes including the terminator.
void getNameCb(void *, char *buf)
{
    if (buf)
        strcpy(buf, moduleRecord.name);
}

// data is the audMain that initSystem registered with the system's pre-sync hook.
void updateAudioCb(void *, void *data)
{
    static_cast<audMain *>(data)->updateAudio();
}

void exitAudioCb(void *, void *)
{
    tnExit();
}

// Funnels any callback signature through a plain function pointer into ksFunc. The class
// definition calls it back with whatever arguments that hook type uses, so the signature passed
// must match the hook.
template <class F> void addHook(ksClassDef *def, int type, F fn)
{
    ksAddFunc(def, type, reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(fn)), nullptr);
}

void banner()
{
    // Printed only from configureAudio when the notify level is above KS_NFY_NOTE; the build date
    // is padded to fill the box.
    printf("\n"
           "    +--------------------------------------------+\n"
           "    |  KestraAudio: framework audio module 1.00  |\n"
           "    |  built %-36s|\n"
           "    +--------------------------------------------+\n\n",
           __DATE__);
    fflush(stdout);
}
} // namespace

// Gives -1 until configureAudio has fetched the effect class definition, so effect entities are
// not recognised before configuration.
ksClassId audFxClassId()
{
    if (!gAudio || !gAudio->fxClassDef)
        return -1;
    return static_cast<ksClassId>(ksGetProp(gAudio->fxClassDef, KS_CLASSDEF_USER_ID));
}

// ---------------------------------------------------------------- start-up

audMain::audMain()
    : audBase(KindEntity, nullptr), configured(0), fltLdr(nullptr), bindings(new ksList(4)), fxClassDef(nullptr),
      scratch(nullptr)
{
    // Keeping order means resolve and bindingOf see bindings in the order they were made, and
    // bindingOf returns the earliest match.
    bindings->setKeepOrder(1);
    // The event ring must be ready before any isector callback can post into it.
    ring.init();
    ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Initializing the KestraAudio module");
    tnInitSys();
    scratch = ksNewPos();
    configured = 0;
}

// Safe to call more than once: the class definition is made once, and the keywords are registered
// only if audioEnabled is not already known to the scanner.
void audMain::initSystem()
{
    if (!info.def) {
        info.def = ksNewClassDef();
        info.id = static_cast<ksClassId>(ksGetProp(info.def, KS_CLASSDEF_USER_ID));
    }
    moduleRecord.classId = info.id;
    classId = info.id;
    if (!_ksGetScanKeywordClass("system", "audioEnabled")) {
        int r = ksAddScanClass("system", T_SYSTEM, defineSystem, 1, KS_ARG_STRING);
        if (r != 0)
            ksNotify(KS_NFY_FATAL, 0, "error %d installing 'system' class callback", r);
        r = ksAddScanKeyword("system", T_AUDIO_ENABLED, "audioEnabled", defineSystem, 1, KS_ARG_INT);
        if (r != 0)
            ksNotify(KS_NFY_FATAL, 0, "ERROR %d installing 'audioEnabled' keyword callback", r);
    }
    if (ksSystem *sys = ksGetSys()) {
        // The per-frame update runs before each sync with this object as data. At exit the sound
        // client is shut down.
        ksAddFunc(sys, KS_PRESYNC_FUNC, updateAudioCb, this);
        ksAddFunc(sys, KS_EXIT_FUNC, exitAudioCb, this);
    }
    addHook(info.def, KS_CLASSDEF_SET_PROP, &setAudioPropCb);
    addHook(info.def, KS_CLASSDEF_GET_PROP, &getAudioPropCb);
    addHook(info.def, KS_CLASSDEF_CONFIG, &configAudioCb);
    addHook(info.def, KS_CLASSDEF_SET_NAME, &setNameCb);
    addHook(info.def, KS_CLASSDEF_GET_NAME, &getNameCb);
    ksName(info.def, "KestraAudio");
}

audMain::~audMain()
{
    // The scratch position is freed first, then the sound client is shut down, and only then is
    // the binding list deleted.
    ksDelPos(scratch);
    tnExit();
    delete bindings;
    bindings = nullptr;
}

int ksInitAudio(void)
{
    // A second initialisation is refused, so the module exists at most once.
    if (gAudio) {
        ksNotify(KS_NFY_WARN, 0, "Kestra Audio module already initialized.");
        return -1;
    }
    // The object lives in the shared arena and is zeroed before placement-new, so any member the
    // constructor leaves alone starts at zero.
    void *block = ksMalloc(sizeof(audMain), ksGetSharedArena());
    if (!block) {
        ksNotify(KS_NFY_WARN, 0, "Cannot initialize AUDIO module.");
        return -1;
    }
    memset(block, 0, sizeof(audMain));
    // The bindings made while the module starts join its list.
    gAudio = new (block) audMain;
    gAudio->initSystem();
    audSound::initClass();
    audEnv::initClass();
    audObject::initClass();
    audPart::initClass();
    audObserv::initClass();
    audPlayer::initClass();
    audSpFx::initClass();
    // Audio starts disabled and must be turned on by the audioEnabled keyword or the property
    // before configuration, or configureAudio does nothing.
    gAudio->enabled = 0;
    gAudio->fxClassDef = nullptr;
    gAudio->fltLdr = new audFltLdr(1);
    zuVevEzaDudov("KestraAudio");
    return 0;
}

void *ksGetAudio(void)
{
    // The module record is handed out only while the module exists.
    return gAudio ? &moduleRecord : nullptr;
}

ksClassDef *ksGetAudioClassDef(void)
{
    return audMain::info.def;
}

// ----------------------------------------------------------- configuration

int audMain::configureAudio()
{
    // When disabled nothing is configured and configured stays 0, so the enabled property can
    // still be changed later.
    if (!enabled)
        return 0;
    ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Configuring the KestraAudio module.");
    plStartMark("sound");
    fxClassDef = ksGetFxClassDef();
    if (ksGetNotifyLevel() > KS_NFY_NOTE)
        banner();
    // Set before resolving, so any property change made from here on is refused.
    configured = 1;
    tnConfigSys();
    resolve();
    if (fltLdr)
        fltLdr->resolveFlightSounds(nullptr);
    // From here on, every sound the client creates gets a binding through audSound::newTnSound.
    tnAddClassFunc(2014, 0, &audSound::newTnSound, 0);
    plStartMark("waves");
    return 0;
}

void audMain::resolve()
{
    // Bindings are visited kind by kind, from KindSound down to KindEntity, so sound bindings have
    // found their client sounds before the other kinds resolve. Environment setup runs once, after
    // every binding.
    for (int pass = KindSound; pass >= KindEntity; pass--)
        for (int i = 0; i < bindings->getNum(); i++) {
            auto *b = static_cast<audBase *>((*bindings)[i]);
            if (b->kind == pass)
                b->resolve();
        }
    audEnv::runTimeSetup();
}

// Does nothing while disabled. Queued isector events and rule checks run first. A negative run
// time stops the frame before part positions, the sync and the frame step, though the sound sweep
// has already run.
void audMain::updateAudio()
{
    if (!enabled)
        return;
    audSound::updateSoundsIfNeeded();
    const double t = audRunTime();
    if (t < 0.0)
        return;
    audPart::updateDirtyPartPositions();
    tnSyncFrame();
    tnFrame(t);
}

// ---------------------------------------------------------------- the C API

namespace {
// Looks up the binding of a client sound and warns when there is none; every per-sound flat call
// goes through it.
audSound *soundBinding(s_tnSound *sound)
{
    audSound *b = audSound::findSound(sound);
    if (!b)
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Cannot find Kestra sound.");
    return b;
}

// The binding of an entity by its kind, found or made.
audBase *entityBinding(void *ent, ksClassId type)
{
    // Each known entity class maps to its own binding lookup. Effect entities are matched only
    // when the effect class id is known; any other type gives null.
    switch (type) {
    case KS_ENV_CLASS: return audEnv::findEnv(ent);
    case KS_OBJECT_CLASS: return audObject::findObject(ent);
    case KS_OBSERVER_CLASS: return audObserv::findObserv(ent);
    case KS_PART_CLASS: return audPart::findPart(ent);
    case KS_PLAYER_CLASS: return audPlayer::findPlayer(ent);
    default: break;
    }
    const ksClassId fx = audFxClassId();
    return fx >= 0 && type == fx ? audSpFx::findSpFx(ent) : nullptr;
}

// 1 when the entity is an effect the module knows of.
bool isEntityKind(ksClassId type)
{
    switch (type) {
    case KS_ENV_CLASS:
    case KS_OBJECT_CLASS:
    case KS_OBSERVER_CLASS:
    case KS_PART_CLASS:
    case KS_PLAYER_CLASS: return true;
    default: return audFxClassId() >= 0 && type == audFxClassId();
    }
}
} // namespace

// Rejects null entities and unknown types with a warning. An unbound sound is ignored silently.
// Environments take the sound without an instance update, parts update without the entity, and
// every other kind passes the entity.
void audMain::addSoundToEntity(void *ent, s_tnSound *sound)
{
    const ksClassId type = ent ? ksGetType(ent) : -1;
    if (!ent || !isEntityKind(type)) {
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Tried to attach sound to invalid entity.");
        return;
    }
    audBase *b = entityBinding(ent, type);
    if (!b)
        return;
    audSound *s = audSound::findSound(sound);
    if (!s)
        return;
    b->addResolvedSound(s);
    if (type == KS_ENV_CLASS)
        return;
    if (type == KS_PART_CLASS)
        static_cast<audPart *>(b)->updateInstance();
    else
        b->updateInstance(ent);
}

// Warns on null or unknown entities like addSoundToEntity; a missing binding or sound is ignored
// silently.
void audMain::removeSoundFromEntity(void *ent, s_tnSound *sound)
{
    const ksClassId type = ent ? ksGetType(ent) : -1;
    if (!ent || !isEntityKind(type)) {
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Tried to remove sound to invalid entity.");
        return;
    }
    audBase *b = entityBinding(ent, type);
    audSound *s = audSound::findSound(sound);
    if (b && s)
        b->sounds->remove(s);
}

// Linear scan of every binding; the first one whose entity matches wins, and a null entity always
// gives null.
audBase *audMain::bindingOf(void *ent) const
{
    if (!ent)
        return nullptr;
    for (int i = 0; i < bindings->getNum(); i++) {
        auto *b = static_cast<audBase *>((*bindings)[i]);
        if (b->entity == ent)
            return b;
    }
    return nullptr;
}

void ksObservAudioState(ksObserver *obs, int state)
{
    audObserv *b = gAudio ? audObserv::findObserv(obs) : nullptr;
    if (!b) {
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Cannot find Kestra Audio observer.");
        return;
    }
    // The state is passed through unchanged; -1 from the getter means no observer binding was
    // found.
    b->setEnabled(state);
}

int ksGetObservAudioState(ksObserver *obs)
{
    audObserv *b = gAudio ? audObserv::findObserv(obs) : nullptr;
    if (!b) {
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Cannot find Kestra Audio observer.");
        return -1;
    }
    return b->enabled;
}

int ksObjSndBeadMode(void *obj, int flags)
{
    audObject *b = gAudio ? audObject::findObject(obj) : nullptr;
    if (!b) {
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Cannot find Kestra Audio object.");
        return -1;
    }
    // Bit 0 enables flight sounds and bit 1 triggers them. For example, flags 3 sets both, 2 sets
    // only triggering, and higher bits are ignored.
    b->enableFltSounds = flags & 1;
    b->triggerFltSounds = (flags >> 1) & 1;
    return 0;
}

int ksGetObjSndBeadMode(void *obj)
{
    audObject *b = gAudio ? audObject::findObject(obj) : nullptr;
    if (!b) {
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Cannot find Kestra Audio object.");
        return -1;
    }
    // Packs the two switches back into the same bits, so a value read here can be passed straight
    // to ksObjSndBeadMode.
    return (b->enableFltSounds ? 1 : 0) | (b->triggerFltSounds ? 2 : 0);
}

int ksGetNumSnds(void *ent)
{
    audBase *b = gAudio ? gAudio->bindingOf(ent) : nullptr;
    // Gives 0 both for an unbound entity and for one with no sounds.
    return b ? b->numSounds() : 0;
}

s_tnSound *ksGetSnd(void *ent, int index)
{
    audBase *b = gAudio ? gAudio->bindingOf(ent) : nullptr;
    audSound *s = b ? b->soundAt(index) : nullptr;
    return s ? s->snd() : nullptr;
}

void ksAddSnd(void *ent, s_tnSound *sound)
{
    if (gAudio)
        gAudio->addSoundToEntity(ent, sound);
}

void ksRemSnd(void *ent, s_tnSound *sound)
{
    if (gAudio)
        gAudio->removeSoundFromEntity(ent, sound);
}

void ksTriggerSnd(s_tnSound *sound)
{
    if (audSound *b = soundBinding(sound))
        b->trigger();
}

void ksRelSnd(s_tnSound *sound)
{
    if (audSound *b = soundBinding(sound))
        b->release();
}

void ksSndTriggerIsector(s_tnSound *sound, int mode, ksIsector *isect, unsigned isectClass)
{
    if (audSound *b = soundBinding(sound))
        b->setUserTriggerIsector(mode, isect, isectClass);
}

void ksSndTriggerFx(s_tnSound *sound, int mode, ksFx *fx)
{
    if (audSound *b = soundBinding(sound))
        b->setUserTriggerFx(mode, fx);
}

void ksSndTriggerTime(s_tnSound *sound, int mode, double time, double period)
{
    if (audSound *b = soundBinding(sound))
        b->setUserTriggerTime(mode, time, period);
}

void ksSndRelIsector(s_tnSound *sound, int mode, ksIsector *isect, unsigned isectClass)
{
    if (audSound *b = soundBinding(sound))
        b->setUserReleaseIsector(mode, isect, isectClass);
}

void ksSndRelFx(s_tnSound *sound, int mode, ksFx *fx)
{
    if (audSound *b = soundBinding(sound))
        b->setUserReleaseFx(mode, fx);
}

void ksSndRelTime(s_tnSound *sound, int mode, double time)
{
    if (audSound *b = soundBinding(sound))
        b->setUserReleaseTime(mode, time);
}

namespace {
// Bits 0-7 of flags pass the variation mode directly, unlike the keyword, which maps an index. The
// two flag bits become 512 and 256. which is 0 for SPL, 1 for pitch bend, and any other value
// selects low-pass.
void setVariation(s_tnSound *sound, int which, unsigned flags, float mn[3], float mx[3], float period, float amp)
{
    audSound *b = soundBinding(sound);
    if (!b || !mn || !mx)
        return;
    const int mode = static_cast<int>(flags & 0xff), local = flags & KSAUDIO_VAR_LOCAL ? 512 : 0,
              absolute = flags & KSAUDIO_VAR_ABSOLUTE ? 256 : 0;
    if (which == 0)
        b->setSPLVar(mode, local, absolute, mn, mx, period, amp);
    else if (which == 1)
        b->setPBENDVar(mode, local, absolute, mn, mx, period, amp);
    else
        b->setLOPASSVar(mode, local, absolute, mn, mx, period, amp);
}
} // namespace

void ksSndSPLVar(s_tnSound *sound, unsigned flags, float mn[3], float mx[3], float period, float amp)
{
    setVariation(sound, 0, flags, mn, mx, period, amp);
}

void ksSndPBendVar(s_tnSound *sound, unsigned flags, float mn[3], float mx[3], float period, float amp)
{
    setVariation(sound, 1, flags, mn, mx, period, amp);
}

void ksSndLoPassVar(s_tnSound *sound, unsigned flags, float mn[3], float mx[3], float period, float amp)
{
    setVariation(sound, 2, flags, mn, mx, period, amp);
}
