// Sound bindings: when a sound-client sound is triggered and released (the
// clock, isector hits and misses, effect starts and stops, the end of a
// non-looping wave, the game's calls) and the "tnSound" keywords that set
// those rules.
#include "audclasses.h"

#include "fx.h"
#include "ksentities.h"
#include "ksfx.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

audClassInfo audSound::info;
ksList *audSound::activeSounds;

namespace {

// The binding that the most recent "tnSound" declaration made; the keywords that follow it apply
// to it, and keywords before any declaration are dropped.
audSound *adfSound;

enum {
    T_SOUND = 1000,
    T_TRIGGER_INFO = 1001,
    T_TRIGGER_ISECTOR = 1002,
    T_TRIGGER_FX = 1003,
    T_RELEASE_INFO = 1004,
    T_RELEASE_ISECTOR = 1005,
    T_RELEASE_FX = 1006,
    T_SPL_VAR = 1007,
    T_PBEND_VAR = 1008,
    T_LOPASS_VAR = 1009
};

// Frees the old string before storing a fresh copy, and a null source leaves the slot null. Each
// rule therefore owns its name.
void setName(char *&slot, const char *s)
{
    if (slot)
        ksFree(slot);
    slot = s ? audCopyString(s) : nullptr;
}

// The keyword's mode index: 1-5 name the modes 4, 8, 16, 32 and 64.
int modeOfIndex(int index)
{
    // Example: index 3 gives 16; 0 or 6 gives 0.
    static const int modes[] = {4, 8, 16, 32, 64};
    return index >= 1 && index <= 5 ? modes[index - 1] : 0;
}

int defineSound(int token, int argc, u_ksArgval *args, void *)
{
    if (token == T_SOUND) {
        adfSound = new audSound;
        // The name is cut to KS_NAME_SIZE - 1 characters and terminated by hand.
        if (adfSound && argc >= 1 && args[0].s) {
            strncpy(adfSound->name, args[0].s, KS_NAME_SIZE - 1);
            adfSound->name[KS_NAME_SIZE - 1] = '\0';
        }
        return 0;
    }
    audSound *s = adfSound;
    if (!s)
        return 0;
    switch (token) {
    case T_TRIGGER_INFO:
        // triggerInfo arguments are mode, start time, class-filter switch, hit class and period.
        // releaseInfo has the same first four without the period.
        s->trig.mode = args[0].i;
        s->trig.time = args[1].f;
        s->trig.classFilter = args[2].i;
        s->trig.cls = static_cast<int>(args[3].u);
        s->trig.period = args[4].f;
        break;
    case T_TRIGGER_ISECTOR:
    case T_TRIGGER_FX: setName(s->trig.name, args[0].s); break;
    case T_RELEASE_INFO:
        s->rel.mode = args[0].i;
        s->rel.time = args[1].f;
        s->rel.classFilter = args[2].i;
        s->rel.cls = static_cast<int>(args[3].u);
        break;
    case T_RELEASE_ISECTOR:
    case T_RELEASE_FX: setName(s->rel.name, args[0].s); break;
    case T_SPL_VAR:
    case T_PBEND_VAR:
    case T_LOPASS_VAR: {
        const float mn[3] = {args[3].f, args[4].f, args[5].f};
        const float mx[3] = {args[6].f, args[7].f, args[8].f};
        // Variation arguments are the mode index, local switch, absolute switch, three minimum
        // values, three maximum values, period and amplitude, in that order.
        const int mode = modeOfIndex(args[0].i), local = args[1].i ? 512 : 0, absolute = args[2].i ? 256 : 0;
        if (token == T_SPL_VAR)
            s->setSPLVar(mode, local, absolute, mn, mx, args[9].f, args[10].f);
        else if (token == T_PBEND_VAR)
            s->setPBENDVar(mode, local, absolute, mn, mx, args[9].f, args[10].f);
        else
            s->setLOPASSVar(mode, local, absolute, mn, mx, args[9].f, args[10].f);
        break;
    }
    default: break;
    }
    return 0;
}

void clearRule(audSound::Rule &r)
{
    r.mode = 0;
    // A time of -1 and a class of -1 mean unset; mode 0 takes part in none of the trigger or
    // release checks.
    r.time = -1.0;
    r.period = 0.0;
    r.name = nullptr;
    r.classFilter = 0;
    r.cls = -1;
    r.isect = nullptr;
    r.fx = nullptr;
    r.hitLatch = r.missLatch = 0;
}

// Runs inside the isector's callback, so it only records what was seen and queues it; the sound is
// acted on later in updateSoundsIfNeeded.
void post(void *isect, void *binding, int event)
{
    auto *b = static_cast<audSound *>(binding);
    audEventRing::Event e{};
    e.binding = b;
    e.seen.isect = static_cast<ksIsector *>(isect);
    e.seen.event = event;
    // For a hit the point is kept only when all three coordinates were read. The hit class is
    // fetched only when a rule filters by class, with the part's class taking precedence over the
    // object's.
    if (event == 3) {
        float pt[3] = {0, 0, 0};
        if (ksGetIsectResult(e.seen.isect, "%X %Y %Z", pt) == 3)
            memcpy(e.seen.point, pt, sizeof pt);
        if (b->trig.classFilter || b->rel.classFilter) {
            void *obj = ksGetIsectHitObj(e.seen.isect, KSIS_HIT_OBJ);
            if (obj) {
                e.seen.hasObject = 1;
                void *part = ksGetIsectHitObj(e.seen.isect, KSIS_HIT_PART);
                e.seen.hitClass = part ? ksGetPartClass(static_cast<ksPart *>(part))
                                       : ksGetObjClass(static_cast<ksObject *>(obj));
            }
        }
    }
    // When the ring is full the event is lost; the drop is counted, and the warning is issued only
    // the first time because exchange returns the old flag.
    if (!gAudio || gAudio->ring.post(e))
        return;
    gAudio->ring.dropped.fetch_add(1);
    if (gAudio->ring.warned.exchange(1) == 0)
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Isector events come faster than the frames take them; events are dropped.");
}
} // namespace

// ----------------------------------------------------------- the ring

void audEventRing::init()
{
    // Slot i starts with sequence i, meaning it is free for the producer at position i. With Size
    // slots, slot i later serves positions i + Size, i + 2 * Size, and so on.
    for (uint32_t i = 0; i < Size; i++)
        slots[i].seq.store(i);
    enq.store(0);
    deq = 0;
    dropped.store(0);
    warned.store(0);
}

bool audEventRing::post(const Event &e)
{
    // Several producers may post at once. Each claims a position with a compare-exchange on enq
    // and succeeds only when the slot's sequence equals that position.
    uint32_t pos = enq.load(std::memory_order_relaxed);
    for (;;) {
        Slot &s = slots[pos % Size];
        const uint32_t seq = s.seq.load(std::memory_order_acquire);
        // The signed difference copes with the counters wrapping. A negative value means the slot
        // still holds an event from one lap back that has not been taken, so the ring is full.
        const int32_t diff = static_cast<int32_t>(seq - pos);
        if (diff == 0) {
            if (enq.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                break;
        } else if (diff < 0) {
            return false;
        } else {
            pos = enq.load(std::memory_order_relaxed);
        }
    }
    Slot &s = slots[pos % Size];
    s.e = e;
    // The release store publishes the event. The sequence becomes pos + 1, which is what take
    // waits for.
    s.seq.store(pos + 1, std::memory_order_release);
    return true;
}

// Only one consumer may call this, since deq is a plain counter.
bool audEventRing::take(Event *e)
{
    Slot &s = slots[deq % Size];
    // A slot is ready only when its sequence is deq + 1. For example, after a post at position 0
    // the sequence is 1, and the take at deq 0 accepts it.
    if (s.seq.load(std::memory_order_acquire) != deq + 1)
        return false;
    *e = s.e;
    // Setting the sequence to deq + Size frees the slot for the producer one lap ahead; for
    // position 0 that is the producer at position Size.
    s.seq.store(deq + Size, std::memory_order_release);
    deq++;
    return true;
}

// ------------------------------------------------------------ the class

void audSound::initClass()
{
    // Safe to call more than once: the definition, the list and the keywords are each made only
    // once, and the keywords are skipped when triggerInfo is already known.
    if (!info.def) {
        info.def = ksNewClassDef();
        info.id = static_cast<ksClassId>(ksGetProp(info.def, KS_CLASSDEF_USER_ID));
        ksName(info.def, "KestraAudioSound");
    }
    if (!activeSounds) {
        activeSounds = new ksList(4);
        activeSounds->setKeepOrder(1);
    }
    if (_ksGetScanKeywordClass("tnSound", "triggerInfo"))
        return;
    const int S = KS_ARG_STRING, I = KS_ARG_INT, U = KS_ARG_UINT, F = KS_ARG_FLOAT;
    int r = ksAddScanClass("tnSound", T_SOUND, defineSound, 1, S);
    if (r != 0)
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'sound' class callback", r);
    struct {
        int token;
        const char *word;
    } const kw[] = {{T_TRIGGER_INFO, "triggerInfo"},     {T_TRIGGER_ISECTOR, "triggerIsector"},
                    {T_TRIGGER_FX, "triggerFx"},         {T_RELEASE_INFO, "releaseInfo"},
                    {T_RELEASE_ISECTOR, "releaseIsector"}, {T_RELEASE_FX, "releaseFx"},
                    {T_SPL_VAR, "splVariation"},         {T_PBEND_VAR, "pbendVariation"},
                    {T_LOPASS_VAR, "lopassVariation"}};
    for (const auto &k : kw) {
        switch (k.token) {
        // The type lists here must match the argument indexes that defineSound reads for each
        // token.
        case T_TRIGGER_INFO: r = ksAddScanKeyword("tnSound", k.token, k.word, defineSound, 5, I, F, I, U, F); break;
        case T_RELEASE_INFO: r = ksAddScanKeyword("tnSound", k.token, k.word, defineSound, 4, I, F, I, U); break;
        case T_SPL_VAR:
        case T_PBEND_VAR:
        case T_LOPASS_VAR:
            r = ksAddScanKeyword("tnSound", k.token, k.word, defineSound, 11, I, I, I, F, F, F, F, F, F, F, F);
            break;
        default: r = ksAddScanKeyword("tnSound", k.token, k.word, defineSound, 1, S); break;
        }
        if (r != 0)
            ksNotify(KS_NFY_FATAL, 0, "ERROR %d installing 'kestra audio' keyword callback", r);
    }
}

// Every sound binding joins activeSounds as soon as it is made. The list is created here too, in
// case a binding is made before initClass has run.
audSound::audSound()
    : audBase(KindSound, &info), wave(nullptr), startTime(-1.0), duration(0.0f), looping(0), triggerSpent(0)
{
    ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Creating a new audio sound.");
    clearRule(trig);
    clearRule(rel);
    memset(var, 0, sizeof var);
    if (!activeSounds) {
        activeSounds = new ksList(4);
        activeSounds->setKeepOrder(1);
    }
    activeSounds->add(this);
}

audSound::~audSound()
{
    // Only unhooks the deletion callback when newTnSound installed it and the sound is still
    // there.
    if (watching && entity)
        tnDelFunc(entity, 2, &audSound::tnSoundGone);
    watching = 0;
    if (activeSounds)
        activeSounds->remove(this);
    removeRuleCallbacks(trig);
    removeRuleCallbacks(rel);
    setName(trig.name, nullptr);
    setName(rel.name, nullptr);
    // A sound binding carries no sounds of its own.
    sounds->reset();
}

// Matches by client sound pointer; null or no list gives null.
audSound *audSound::findSound(s_tnSound *sound)
{
    if (!sound || !activeSounds)
        return nullptr;
    for (int i = 0; i < activeSounds->getNum(); i++) {
        auto *b = static_cast<audSound *>((*activeSounds)[i]);
        if (b->entity == sound)
            return b;
    }
    return nullptr;
}

// Matches by name; with duplicate names, the earliest binding in the ordered list wins.
audSound *audSound::findSound(const char *soundName)
{
    if (!soundName || !activeSounds)
        return nullptr;
    for (int i = 0; i < activeSounds->getNum(); i++) {
        auto *b = static_cast<audSound *>((*activeSounds)[i]);
        if (strcmp(b->name, soundName) == 0)
            return b;
    }
    return nullptr;
}

// ----------------------------------------------------------- resolution

void audSound::resolve()
{
    // An entity set by newTnSound is kept; otherwise the sound is looked up by name, and if it
    // cannot be found the binding stays unresolved.
    classId = info.id;
    if (!entity)
        entity = tnFindSnd(name);
    if (!entity) {
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Cannot find sound <%s>.", name);
        return;
    }
    s_tnSound *s = snd();
    // The sound's current SPL, pitch bend and low-pass values are copied into their _LOW
    // counterparts.
    tnProp(s, TN_SND_SPL_LOW, tnGetProp(s, TN_SND_SPL));
    tnProp(s, TN_SND_PBEND_LOW, tnGetProp(s, TN_SND_PBEND));
    tnProp(s, TN_SND_LOPASS_LOW, tnGetProp(s, TN_SND_LOPASS));
    wave = tnGetSndWave(s);
    // Only a wave whose property 4 is zero counts as non-looping, and its duration comes from two
    // of its properties. A wave without one, or no wave at all, counts as looping with duration
    // -1.
    if (wave && tnGetProp(wave, 4) == 0.0f) {
        looping = 0;
        const float rate = tnGetProp(wave, 5);
        duration = rate > 0.0f ? tnGetProp(wave, 1) / rate : 0.0f;
    } else {
        looping = 1;
        duration = -1.0f;
    }
    startTime = -1.0;
    for (Rule *r : {&trig, &rel}) {
        // Modes 3 and 4 use an isector and modes 5 and 6 an effect, found by name. A name that
        // cannot be resolved turns the rule off by setting its mode to 0.
        if (r->mode == 3 || r->mode == 4) {
            r->isect = r->name ? ksFindIsect(r->name) : nullptr;
            if (!r->isect) {
                ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Could not find isector <%s>.", r->name ? r->name : "");
                r->mode = 0;
            }
        } else if (r->mode == 5 || r->mode == 6) {
            r->fx = r->name ? ksFindFx(r->name) : nullptr;
            if (!r->fx) {
                ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Could not find fx <%s>.", r->name ? r->name : "");
                r->mode = 0;
            }
        }
    }
    updateSoundParams();
    addRuleCallbacks(trig);
    addRuleCallbacks(rel);
}

void audSound::addRuleCallbacks(Rule &r)
{
    switch (r.mode) {
    case 3:
    case 4:
        if (!r.isect) {
            ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Could not find isector");
            r.mode = 0;
            return;
        }
        ksAddFunc(r.isect, KSIS_HIT_FUNC, &audSound::isectHitCb, this);
        ksAddFunc(r.isect, KSIS_MISS_FUNC, &audSound::isectMissCb, this);
        // The results property is kept as a float, so it is read, cast to an integer, ORed with
        // extra result flags and written back.
        if (r.classFilter)
            ksProp(r.isect, KSIS_RESULTS,
                   static_cast<float>(static_cast<uint32_t>(ksGetProp(r.isect, KSIS_RESULTS)) | 0x1001u));
        return;
    case 5:
    case 6:
        if (!r.fx) {
            ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Could not find fx");
            r.mode = 0;
            return;
        }
        if (r.mode == 5)
            ksAddFunc(r.fx, KSFX_START_FUNC, &audSound::fxStartCb, this);
        else
            ksAddFunc(r.fx, KSFX_STOP_FUNC, &audSound::fxStopCb, this);
        return;
    default: return;
    }
}

void audSound::removeRuleCallbacks(Rule &r)
{
    // The isector takes precedence: a rule with both pointers set loses only its isector
    // callbacks. Effect rules remove the stop callback for mode 6 and the start callback
    // otherwise.
    if (r.isect) {
        ksDelFunc(r.isect, KSIS_HIT_FUNC, &audSound::isectHitCb, this);
        ksDelFunc(r.isect, KSIS_MISS_FUNC, &audSound::isectMissCb, this);
    } else if (r.fx) {
        if (r.mode == 6)
            ksDelFunc(r.fx, KSFX_STOP_FUNC, &audSound::fxStopCb, this);
        else
            ksDelFunc(r.fx, KSFX_START_FUNC, &audSound::fxStartCb, this);
    }
}

void audSound::deleteInstance(void *sound)
{
    // Deletes the binding of the given sound unless that binding is this object.
    audSound *b = findSound(static_cast<s_tnSound *>(sound));
    if (b && b != this)
        delete b;
}

void audSound::copyInstance(void *dst, void *src)
{
    audSound *s = findSound(static_cast<s_tnSound *>(src));
    if (!s) {
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: No Kestra Audio sound attached to source sound.");
        return;
    }
    audSound *d = findSound(static_cast<s_tnSound *>(dst));
    if (!d) {
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: No Kestra Audio sound attached to destination sound.");
        return;
    }
    if (d == s)
        return;
    // The destination's old callbacks come off before its rules are overwritten, and resolve
    // installs the new ones afterwards.
    d->removeRuleCallbacks(d->trig);
    d->removeRuleCallbacks(d->rel);
    // Whole-rule assignment would copy the source's name pointers, so the destination's own
    // buffers are put back and then refilled with copies. Each binding therefore frees only its
    // own strings.
    char *tn = d->trig.name, *rn = d->rel.name;
    d->trig = s->trig;
    d->rel = s->rel;
    d->trig.name = tn;
    d->rel.name = rn;
    setName(d->trig.name, s->trig.name);
    setName(d->rel.name, s->rel.name);
    d->trig.hitLatch = d->trig.missLatch = d->rel.hitLatch = d->rel.missLatch = 0;
    memcpy(d->var, s->var, sizeof d->var);
    d->resolve();
}

void audSound::newTnSound(void *sound, intptr_t)
{
    // Runs for every sound the client creates after configuration, binding it by pointer and
    // taking the client's name for it.
    auto *b = new audSound;
    if (!b)
        return;
    b->entity = sound;
    tnGetName(sound, b->name);
    // Copies of sounds come and go with what carries them (a game's
    // aircraft, a pool): without this each deleted sound would leave its
    // binding behind, and a later sound at the same address would find it.
    if (tnAddFunc(sound, 2, &audSound::tnSoundGone, reinterpret_cast<intptr_t>(b)) >= 0)
        b->watching = 1;
    b->resolve();
    b->updateSoundParams();
    b->installAllCalculations();
}

void audSound::tnSoundGone(void *sound, intptr_t binding)
{
    auto *b = reinterpret_cast<audSound *>(binding);
    // Ignores calls for bindings that are already deleted or no longer bound to this sound.
    if (!b || b->entity != sound || !activeSounds || activeSounds->getIndex(b) < 0)
        return;
    // The sound's callbacks go with it: nothing to take off.
    b->watching = 0;
    // The entity bindings that play it let it go first.
    if (gAudio && gAudio->bindings)
        for (int i = 0; i < gAudio->bindings->getNum(); i++) {
            auto *o = static_cast<audBase *>((*gAudio->bindings)[i]);
            if (o == b || !o->sounds)
                continue;
            // Repeats until the binding is gone, so duplicate attachments are removed as well.
            for (int k = o->sounds->getIndex(b); k >= 0; k = o->sounds->getIndex(b))
                o->sounds->remove(k);
        }
    // With the entity cleared and watching off, the destructor touches nothing of the deleted
    // sound.
    b->entity = nullptr;
    delete b;
}

// ------------------------------------------------------ play and stop

void audSound::trigger()
{
    if (!snd())
        return;
    ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Triggering sound <%s>  <splfade= %f>.", name,
             static_cast<double>(tnGetProp(snd(), TN_SND_SPL_FADE)));
    // The start time feeds hasFinished and the time-based release, and makes a time trigger wait
    // until the sound is released again.
    startTime = audRunTime();
    tnProp(snd(), TN_SND_ACTIVE, 1.0f);
}

void audSound::release()
{
    if (!snd())
        return;
    ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Releasing sound <%s>.", name);
    startTime = -1.0;
    tnProp(snd(), TN_SND_ACTIVE, 0.0f);
}

int audSound::hasFinished()
{
    if (looping)
        return 0;
    // A sound that was never started counts as finished. Example: a start at 5.0 with duration 2.5
    // finishes once the run time reaches 7.5.
    if (startTime < 0.0)
        return 1;
    if (audRunTime() >= startTime + duration) {
        ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Sound completed.");
        return 1;
    }
    return 0;
}

void audSound::soundPos(ksPosition *pos)
{
    if (snd())
        tnPos(snd(), pos);
}

// --------------------------------------------------------- rule setters

void audSound::setRuleTime(Rule &r, int mode, double time, double period)
{
    // Every setter removes the old callbacks, changes the rule, then reinstalls them, so callbacks
    // never point at a stale isector or effect.
    removeRuleCallbacks(r);
    r.mode = mode;
    r.time = time;
    r.period = period;
    updateSoundParams();
    addRuleCallbacks(r);
}

void audSound::setRuleIsector(Rule &r, int mode, ksIsector *isect, unsigned isectClass)
{
    removeRuleCallbacks(r);
    r.mode = mode;
    r.isect = isect;
    r.cls = static_cast<int>(isectClass);
    // No filtering is needed when the requested class is the isector's own. A null isector sets
    // the filter, and addRuleCallbacks then turns an isector mode off.
    r.classFilter = isect && isectClass == ksGetIsectClass(isect) ? 0 : 1;
    updateSoundParams();
    addRuleCallbacks(r);
}

void audSound::setRuleFx(Rule &r, int mode, ksFx *fx)
{
    removeRuleCallbacks(r);
    r.mode = mode;
    r.fx = fx;
    updateSoundParams();
    addRuleCallbacks(r);
}

void audSound::setUserTriggerTime(int mode, double time, double period)
{
    setRuleTime(trig, mode, time, period);
}

void audSound::setUserTriggerIsector(int mode, ksIsector *isect, unsigned isectClass)
{
    setRuleIsector(trig, mode, isect, isectClass);
}

void audSound::setUserTriggerFx(int mode, ksFx *fx)
{
    setRuleFx(trig, mode, fx);
}

// A release rule has no period: the one it had stays.
void audSound::setUserReleaseTime(int mode, double time)
{
    setRuleTime(rel, mode, time, rel.period);
}

void audSound::setUserReleaseIsector(int mode, ksIsector *isect, unsigned isectClass)
{
    setRuleIsector(rel, mode, isect, isectClass);
}

void audSound::setUserReleaseFx(int mode, ksFx *fx)
{
    setRuleFx(rel, mode, fx);
}

// ------------------------------------------------------------- the sweep

void audSound::updateSoundsIfNeeded()
{
    if (gAudio) {
        audEventRing::Event e;
        while (gAudio->ring.take(&e)) {
            // A binding deleted after its event was queued is no longer in the list, so its event
            // is skipped; the pointer is only compared, never used.
            if (activeSounds && activeSounds->getIndex(e.binding) < 0)
                continue;
            e.binding->isectTrigger(e.seen);
            e.binding->isectRelease(e.seen);
        }
    }
    if (!activeSounds)
        return;
    for (int i = 0; i < activeSounds->getNum(); i++) {
        auto *b = static_cast<audSound *>((*activeSounds)[i]);
        // The time is read for each sound; a negative time skips the time checks for that sound.
        const double t = audRunTime();
        if (t >= 0.0) {
            b->triggerIfNeeded(2, t);
            b->releaseIfNeeded(2, t);
            b->updateStationaryParameters(t);
        }
    }
}

void audSound::triggerIfNeeded(int event, double t)
{
    switch (trig.mode) {
    case 2:
    case 7:
        // Fires only while the sound is not playing. A negative period makes the trigger one-shot.
        // Mode 2 rearms at a fixed interval: at t = 10 with period 3 the next time is 13. Mode 7
        // rearms at a random point between 10 and 16. A period of 0 retriggers as soon as the
        // sound is released.
        if (event == 2 && !triggerSpent && trig.time <= t && startTime < 0.0) {
            trigger();
            if (trig.period >= 0.0) {
                trig.time = trig.mode == 2 ? t + trig.period : t + drand48() * trig.period * 2.0;
                triggerSpent = 0;
            } else {
                triggerSpent = 1;
            }
        }
        break;
    case 5:
    case 6:
        if (event == trig.mode)
            trigger();
        break;
    default: break;
    }
}

void audSound::releaseIfNeeded(int event, double t)
{
    switch (rel.mode) {
    case 1:
        // Mode 1 releases a playing non-looping sound once its wave has run out; looping sounds
        // are never released this way.
        if (startTime >= 0.0 && hasFinished())
            release();
        break;
    case 2:
        if (event == 2 && rel.time <= t && startTime >= 0.0)
            release();
        break;
    case 5:
    case 6:
        if (event == rel.mode)
            release();
        break;
    default: break;
    }
}

int audSound::isectEventFor(const Rule &r, const IsectSeen &seen) const
{
    int event = seen.event;
    // A hit that fails the class filter, because there is no object or its class differs, is
    // handled as a miss.
    if (event == 3 && r.classFilter && (!seen.hasObject || seen.hitClass != static_cast<uint32_t>(r.cls)))
        event = 4;
    return event;
}

void audSound::isectTrigger(const IsectSeen &seen)
{
    const int event = isectEventFor(trig, seen);
    // Latches are updated before the mode check. A miss rearms the hit trigger and a hit rearms
    // the miss trigger, so a hit-triggered sound fires once per run of hits. For example, hit,
    // hit, miss, hit triggers on the first and fourth events.
    if (event == 4 && trig.hitLatch)
        trig.hitLatch = 0;
    else if (event == 3 && trig.missLatch)
        trig.missLatch = 0;
    if (event != trig.mode)
        return;
    if (event == 3) {
        if (trig.hitLatch)
            return;
        trig.hitLatch = 1;
        // A hit places the sound at the hit point; a miss places it at the isector's own position.
        // Both go through the shared scratch position.
        ksPosVec(gAudio->scratch, seen.point[0], seen.point[1], seen.point[2], 0.0f, 0.0f, 0.0f);
        soundPos(gAudio->scratch);
        trigger();
    } else {
        if (trig.missLatch)
            return;
        ksNotify(KS_NFY_DEBUG, 0, "Triggering miss sound.");
        trig.missLatch = 1;
        ksGetPos(seen.isect, gAudio->scratch);
        soundPos(gAudio->scratch);
        trigger();
    }
}

void audSound::isectRelease(const IsectSeen &seen)
{
    const int event = isectEventFor(rel, seen);
    if (event == 4 && rel.hitLatch)
        rel.hitLatch = 0;
    else if (event == 3 && rel.missLatch)
        rel.missLatch = 0;
    if (event != rel.mode)
        return;
    // The same latch rule applies to release: hits latch on hits and misses latch on misses, each
    // cleared by the opposite event.
    int &latch = event == 3 ? rel.hitLatch : rel.missLatch;
    if (latch)
        return;
    ksNotify(KS_NFY_DEBUG, 0, event == 3 ? "Releasing sound on isect hit." : "Releasing sound on isect miss.");
    latch = 1;
    release();
}

void audSound::isectHitCb(void *isect, void *binding)
{
    post(isect, binding, 3);
}

void audSound::isectMissCb(void *isect, void *binding)
{
    post(isect, binding, 4);
}

void audSound::fxStartCb(void *, void *binding)
{
    auto *b = static_cast<audSound *>(binding);
    // Effect events are checked right away rather than queued, with no run time; only effect-mode
    // rules respond to event 5.
    b->triggerIfNeeded(5, -1.0);
    b->releaseIfNeeded(5, -1.0);
}

void audSound::fxStopCb(void *, void *binding)
{
    auto *b = static_cast<audSound *>(binding);
    b->triggerIfNeeded(6, -1.0);
    b->releaseIfNeeded(6, -1.0);
}
