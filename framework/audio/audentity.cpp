// Entity bindings: observers, objects with their part sound maps, parts,
// players, environments and effects, each carrying the sounds that follow
// that entity, and the paragraph keywords that name them.
#include "audclasses.h"

#include "ksentities.h"
#include "ksenv.h"
#include "ksfx.h"

#include <cstring>

// Each binding class keeps its class definition and id here; makeDef fills them once, and
// findOrMake and the resolve methods read info.id.
audClassInfo audObserv::info;
audClassInfo audObject::info;
audClassInfo audPart::info;
audClassInfo audPlayer::info;
audClassInfo audEnv::info;
audClassInfo audSpFx::info;
// Every audPart adds itself here in its constructor and removes itself in its destructor;
// updateDirtyPartPositions walks this list.
ksList *audPart::parts;
// Every audEnv is listed here from construction to destruction, and runTimeSetup walks this list.
ksList *audEnv::activeEnvs;

namespace {

// Tokens handed to the scan callbacks. T_PARAGRAPH opens a paragraph of a class word, and the
// others tag that class's keywords. The same values serve every class, so each callback tells its
// lines apart by token alone.
enum { T_PARAGRAPH = 1000, T_SOUND = 1001, T_SECOND = 1002, T_ENABLE_FLT = 1003, T_TRIGGER_FLT = 1004 };

// The binding made by the latest paragraph of each class. Keyword lines that follow go to it, and
// the null checks drop keyword lines that come before any paragraph.
audBase *adfObserv, *adfObject, *adfPlayer, *adfEnv, *adfSpFx;

// Creates the class definition only on the first call for ci, so repeated initClass calls keep the
// first id. The id is read from the definition's user id property.
void makeDef(audClassInfo &ci, const char *defName)
{
    if (ci.def)
        return;
    ci.def = ksNewClassDef();
    ci.id = static_cast<ksClassId>(ksGetProp(ci.def, KS_CLASSDEF_USER_ID));
    ksName(ci.def, defName);
}

// Copies the paragraph's first string argument into the fixed name buffer, cutting it to
// KS_NAME_SIZE - 1 characters and always terminating it. With no argument or a null string, the
// name is left as it was.
void nameFrom(audBase *b, const u_ksArgval *args, int argc)
{
    if (b && argc >= 1 && args[0].s) {
        strncpy(b->name, args[0].s, KS_NAME_SIZE - 1);
        b->name[KS_NAME_SIZE - 1] = '\0';
    }
}

// Scan callback for observer paragraphs. The paragraph token makes a fresh binding, sound lines
// add sound names, and audioEnabled lines go through setEnabled. It returns 0 for every token.
int defineObserv(int token, int argc, u_ksArgval *args, void *)
{
    if (token == T_PARAGRAPH) {
        adfObserv = new audObserv;
        nameFrom(adfObserv, args, argc);
    } else if (adfObserv && token == T_SOUND) {
        adfObserv->addSoundName(args[0].s);
    } else if (adfObserv && token == T_SECOND) {
        adfObserv->setEnabled(args[0].i);
    }
    return 0;
}

int defineObject(int token, int argc, u_ksArgval *args, void *)
{
    // o is read before the branch, so on a paragraph token it still holds the previous object;
    // only the keyword branches use it.
    auto *o = static_cast<audObject *>(adfObject);
    if (token == T_PARAGRAPH) {
        adfObject = new audObject;
        nameFrom(adfObject, args, argc);
    } else if (o && token == T_SOUND) {
        o->addSoundName(args[0].s);
    } else if (o && token == T_SECOND) {
        // The arguments are part name, occurrence and sound name, in the order initClass registers
        // them for partSoundMap.
        o->addPartSoundMap(args[0].s, args[1].i, args[2].s);
    } else if (o && token == T_ENABLE_FLT) {
        o->enableFltSounds = args[0].i;
    } else if (o && token == T_TRIGGER_FLT) {
        o->triggerFltSounds = args[0].i;
    }
    return 0;
}

// Shared callback body for classes whose paragraphs take only sound lines. current is the class's
// latest binding, passed by reference so that a paragraph can replace it.
template <class T> int defineSimple(audBase *&current, int token, int argc, u_ksArgval *args)
{
    if (token == T_PARAGRAPH) {
        current = new T;
        nameFrom(current, args, argc);
    } else if (current && token == T_SOUND) {
        current->addSoundName(args[0].s);
    }
    return 0;
}

int definePlayer(int token, int argc, u_ksArgval *args, void *)
{
    return defineSimple<audPlayer>(adfPlayer, token, argc, args);
}

int defineEnv(int token, int argc, u_ksArgval *args, void *)
{
    return defineSimple<audEnv>(adfEnv, token, argc, args);
}

int defineSpFx(int token, int argc, u_ksArgval *args, void *)
{
    return defineSimple<audSpFx>(adfSpFx, token, argc, args);
}

// Registers the paragraph word under T_PARAGRAPH with one string argument, the name. Any nonzero
// result is reported as fatal.
void addClass(const char *word, ksScanFunc fn)
{
    const int r = ksAddScanClass(word, T_PARAGRAPH, fn, 1, KS_ARG_STRING);
    if (r != 0)
        ksNotify(KS_NFY_FATAL, 0, "error %d installing '%s' class callback", r, word);
}

// Registers one keyword of a class, with a, b and c giving argument types. A count of 1 uses the
// one-argument form; any other count registers three arguments.
void addKeyword(const char *word, int token, const char *keyword, ksScanFunc fn, int count, int a = 0, int b = 0,
                int c = 0)
{
    int r;
    if (count == 1)
        r = ksAddScanKeyword(word, token, keyword, fn, 1, a);
    else
        r = ksAddScanKeyword(word, token, keyword, fn, 3, a, b, c);
    if (r != 0)
        ksNotify(KS_NFY_FATAL, 0, "ERROR %d installing '%s' keyword callback", r, keyword);
}

// The common find-or-make: the binding attached to the entity, else a new
// one when the entity is of the class's kind.
template <class T> T *findOrMake(void *ent, ksClassId entityClass, bool update, const char *made = nullptr)
{
    if (!ent)
        return nullptr;
    // An entity that already carries a binding of this class gets that binding back, so repeated
    // lookups share one binding.
    if (void *b = ksGetClass(ent, T::info.id, 0))
        return static_cast<T *>(static_cast<audBase *>(b));
    // Entities of another kind get no binding; for example, an observer passed through findObject
    // yields null.
    if (ksGetType(ent) != entityClass)
        return nullptr;
    T *b = new T;
    if (!b)
        return nullptr;
    // The binding takes the entity's name. entity is set before resolve, so resolve skips its
    // find-by-name step for this binding.
    ksGetName(ent, b->name);
    if (made)
        ksNotify(KS_NFY_DEBUG, 0, made, b->name);
    b->setEnabled(1);
    b->entity = ent;
    b->resolve();
    // update pushes the entity's current state into the new binding at once; findEnv passes false
    // and skips this.
    if (update)
        b->updateInstance(ent);
    return b;
}
} // namespace

// --------------------------------------------------------------- observers

void audObserv::initClass()
{
    makeDef(info, "KestraAudioObserver");
    // An existing audioEnabled keyword means the observer scan class is already installed. The
    // registration below therefore runs once, while makeDef runs on every call.
    if (_ksGetScanKeywordClass("observer", "audioEnabled"))
        return;
    addClass("observer", defineObserv);
    addKeyword("observer", T_SOUND, "sound", defineObserv, 1, KS_ARG_STRING);
    addKeyword("observer", T_SECOND, "audioEnabled", defineObserv, 1, KS_ARG_INT);
}

audObserv::audObserv() : audBase(KindEntity, &info), soundObserver(nullptr)
{
    ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Creating a new audio observer.");
}

// Stores the flag and, once an audio observer has been resolved, mirrors it onto that observer's
// property 0 as 1.0 or 0.0.
void audObserv::setEnabled(int v)
{
    enabled = v;
    if (soundObserver)
        tnProp(soundObserver, 0, v ? 1.0f : 0.0f);
}

// Takes the scene observer by name unless one is already attached, then the audio observer of the
// same name. A missing one only warns, and the remaining steps still run. Property 0 is set again
// after the base resolve, so the audio observer ends up matching enabled.
void audObserv::resolve()
{
    classId = info.id;
    if (!entity)
        entity = ksFindObserv(name);
    if (!entity)
        ksNotify(KS_NFY_WARN, 0, "KAUDIO: Cannot find visual observer <%s>.", name);
    soundObserver = tnFindObs(name);
    if (soundObserver) {
        // A found audio observer has property 3 cleared and gets a null player.
        tnProp(soundObserver, 3, 0.0f);
        tnObsPlyr(soundObserver, nullptr);
    } else {
        ksNotify(KS_NFY_WARN, 0, "KAUDIO: Cannot find audio observer <%s>.", name);
    }
    audBase::resolve();
    ksNotify(KS_NFY_DEBUG, 0, enabled ? "KSAUDIO: Audio enabled for observer <%s>."
                                      : "KSAUDIO: Audio disabled for observer <%s>.",
             name);
    if (soundObserver)
        tnProp(soundObserver, 0, enabled ? 1.0f : 0.0f);
}

// A disabled observer skips both the position copy and the base update. Otherwise the observer's
// position goes through the shared scratch position to the audio observer before the base class
// updates the sounds.
void audObserv::updateInstance(void *obs)
{
    if (!enabled)
        return;
    if (soundObserver && obs) {
        ksGetPos(obs, gAudio->scratch);
        tnPos(soundObserver, gAudio->scratch);
    }
    audBase::updateInstance(obs);
}

audObserv *audObserv::findObserv(void *obs)
{
    return findOrMake<audObserv>(obs, KS_OBSERVER_CLASS, true);
}

// ----------------------------------------------------------------- objects

void audObject::initClass()
{
    makeDef(info, "KestraAudioObject");
    if (_ksGetScanKeywordClass("object", "partSoundMap"))
        return;
    addClass("object", defineObject);
    addKeyword("object", T_SOUND, "sound", defineObject, 1, KS_ARG_STRING);
    addKeyword("object", T_SECOND, "partSoundMap", defineObject, 3, KS_ARG_STRING, KS_ARG_INT, KS_ARG_STRING);
    addKeyword("object", T_ENABLE_FLT, "enableFltSounds", defineObject, 1, KS_ARG_INT);
    addKeyword("object", T_TRIGGER_FLT, "triggerFltSounds", defineObject, 1, KS_ARG_INT);
}

// Part maps are kept in insertion order, and both flight flags start at 0 until keyword lines set
// them.
audObject::audObject() : audBase(KindEntity, &info), partMaps(new ksList(4)), enableFltSounds(0), triggerFltSounds(0)
{
    ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Creating a new audio object.");
    partMaps->setKeepOrder(1);
}

audObject::~audObject()
{
    // The part bindings live on their own: each goes with its part.
    for (int i = 0; i < partMaps->getNum(); i++)
        static_cast<audPart *>((*partMaps)[i])->owner = nullptr;
    delete partMaps;
    partMaps = nullptr;
}

// Looks up the scene object by name only when no entity is attached yet.
void audObject::resolve()
{
    classId = info.id;
    if (!entity)
        entity = ksFindObj(name);
    audBase::resolve();
}

// Null names become empty strings. The new part adds itself to the global part list in its
// constructor, and is added to this object's map list here.
void audObject::addPartSoundMap(const char *partName, int occ, const char *soundName)
{
    if (auto *p = new audPart(this, partName ? partName : "", occ, soundName ? soundName : ""))
        partMaps->add(p);
}

audObject *audObject::findObject(void *obj)
{
    return findOrMake<audObject>(obj, KS_OBJECT_CLASS, true, "KSAUDIO: New audio object name is <%s>.");
}

// ------------------------------------------------------------------- parts

void audPart::initClass()
{
    makeDef(info, "KestraAudioPart");
    if (!parts) {
        parts = new ksList(4);
        parts->setKeepOrder(1);
    }
}

// The part adds itself to the global list, making that list first if initClass has not run. dirty
// starts at 1, so the first updateDirtyPartPositions pass positions its sounds.
audPart::audPart(audObject *o) : audBase(KindEntity, &info), owner(o), occurrence(0), dirty(1), watched(new ksList(4))
{
    ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Creating a new audio part.");
    if (!parts) {
        parts = new ksList(4);
        parts->setKeepOrder(1);
    }
    parts->add(this);
}

// Delegates to the one-argument constructor, then takes the part name (cut to KS_NAME_SIZE - 1
// characters), the occurrence and one sound name.
audPart::audPart(audObject *o, const char *partName, int occ, const char *soundName) : audPart(o)
{
    strncpy(name, partName, KS_NAME_SIZE - 1);
    name[KS_NAME_SIZE - 1] = '\0';
    occurrence = occ;
    addSoundName(soundName);
}

audPart::~audPart()
{
    // Callbacks are removed before watched is deleted, because removal walks that list. The part
    // then leaves the global list and its owner's map list.
    removeParentCallbacks();
    delete watched;
    watched = nullptr;
    if (parts)
        parts->remove(this);
    if (owner && owner->partMaps)
        owner->partMaps->remove(this);
}

void audPart::resolve()
{
    classId = info.id;
    // A part made from a partSoundMap has no entity until its owner does. It is then found by name
    // and occurrence inside the owner's object.
    if (!entity && owner && owner->entity)
        entity = ksFindPartOccurance(static_cast<ksObject *>(owner->entity), name, occurrence);
    if (entity)
        installParentCallbacks(entity);
    // Moves are noted by the dirty flag and taken once a frame, so the
    // part carries no immediate position callback of the base.
    resolveBase(false);
}

// Watches the part and, recursively, every parent part, plus the owning object of a part with no
// parents. Each watched entity marks the binding dirty when it moves. Every watched entity except
// the bound part itself also gets a delete callback, so a vanished ancestor drops out of watched.
void audPart::installParentCallbacks(void *part)
{
    auto watch = [this](void *ent, bool isPart) {
        // Skipping entities already in watched keeps a shared ancestor from getting a second pair
        // of callbacks.
        if (watched->getIndex(ent) >= 0)
            return;
        watched->add(ent);
        ksAddFunc(ent, KS_POS_FUNC, &audPart::updateCb, this);
        if (ent != entity || !isPart)
            ksAddFunc(ent, KS_DELETE_FUNC, &audPart::watchedGoneCb, this);
    };
    auto *p = static_cast<ksPart *>(part);
    watch(p, true);
    const int n = ksGetPartNumParents(p);
    for (int i = 0; i < n; i++)
        if (ksPart *parent = ksGetPartParent(p, i))
            installParentCallbacks(parent);
    if (n == 0)
        if (ksObject *obj = ksGetPartObj(p))
            watch(obj, false);
}

// Undoes installParentCallbacks, skipping the delete callback for the bound part just as
// installation did. It then empties watched so that callbacks can be installed again.
void audPart::removeParentCallbacks()
{
    if (!watched)
        return;
    for (int i = 0; i < watched->getNum(); i++) {
        void *w = (*watched)[i];
        ksDelFunc(w, KS_POS_FUNC, &audPart::updateCb, this);
        if (w != entity)
            ksDelFunc(w, KS_DELETE_FUNC, &audPart::watchedGoneCb, this);
    }
    watched->reset();
}

void audPart::entityGone(void *ent)
{
    // Drops the vanished entity from watched before the base class handles it.
    if (watched)
        watched->remove(ent);
    audBase::entityGone(ent);
}

// Position callback: it only marks the part, and the sound positions follow in
// updateDirtyPartPositions.
void audPart::updateCb(void *, void *binding)
{
    static_cast<audPart *>(binding)->dirty = 1;
}

// Delete callback for a watched entity; removing the entity from watched keeps
// removeParentCallbacks from calling ksDelFunc on it later.
void audPart::watchedGoneCb(void *ent, void *binding)
{
    auto *b = static_cast<audPart *>(binding);
    if (b->watched)
        b->watched->remove(ent);
}

// Updates each part marked dirty and clears its flag, so a part that moved several times between
// passes is updated once.
void audPart::updateDirtyPartPositions()
{
    if (!parts)
        return;
    for (int i = 0; i < parts->getNum(); i++) {
        auto *p = static_cast<audPart *>((*parts)[i]);
        if (p->dirty) {
            p->updateInstance();
            p->dirty = 0;
        }
    }
}

void audPart::updateInstance(void *)
{
    updateInstance();
}

// Reads the part's world position into the shared scratch and passes it, with the run time, to
// each sound. A negative run time skips the whole update.
void audPart::updateInstance()
{
    if (!enabled || !entity)
        return;
    ksGetWCSPos(entity, gAudio->scratch);
    const double t = audRunTime();
    if (t < 0.0)
        return;
    for (int i = 0; i < numSounds(); i++)
        soundAt(i)->updatePositionParameters(gAudio->scratch, entity, t);
}

// Follows the same steps as findOrMake, except that the new part's owner is the object binding
// that findObject returns for the part's object. updateInstance takes no entity because the part
// reads its own.
audPart *audPart::findPart(void *part)
{
    if (!part)
        return nullptr;
    if (void *b = ksGetClass(part, info.id, 0))
        return static_cast<audPart *>(static_cast<audBase *>(b));
    if (ksGetType(part) != KS_PART_CLASS)
        return nullptr;
    audObject *o = audObject::findObject(ksGetPartObj(static_cast<ksPart *>(part)));
    auto *b = new audPart(o);
    if (!b)
        return nullptr;
    ksGetName(part, b->name);
    ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: New audio part name is <%s>.", b->name);
    b->setEnabled(1);
    b->entity = part;
    b->resolve();
    b->updateInstance();
    return b;
}

// ----------------------------------------------------------------- players

void audPlayer::initClass()
{
    makeDef(info, "KestraAudioPlayer");
    // makeDef runs on every call, while this static flag keeps the scan class from being
    // registered twice.
    static int done;
    if (done)
        return;
    done = 1;
    addClass("player", definePlayer);
    addKeyword("player", T_SOUND, "sound", definePlayer, 1, KS_ARG_STRING);
}

audPlayer::audPlayer() : audBase(KindEntity, &info), soundPlayer(nullptr)
{
    ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Creating a new audio player.");
}

// Takes the scene player by name, then the audio player of the same name. A found audio player has
// all its sounds removed and is deleted, so soundPlayer is null at the end of both branches.
void audPlayer::resolve()
{
    classId = info.id;
    if (!entity)
        entity = ksFindPlyr(name);
    if (!entity)
        ksNotify(KS_NFY_WARN, 0, "KAUDIO: Cannot find visual player <%s>.", name);
    soundPlayer = tnFindPlyr(name);
    if (soundPlayer) {
        // Removing from the highest index down keeps the lower indices valid while the count
        // shrinks.
        for (int i = tnGetPlyrNumSnd(soundPlayer) - 1; i >= 0; i--)
            tnRemPlyrSnd(soundPlayer, tnGetPlyrSnd(soundPlayer, i));
        tnDelete(soundPlayer);
        soundPlayer = nullptr;
    } else {
        ksNotify(KS_NFY_WARN, 0, "KAUDIO: Cannot find audio player <%s>.", name);
    }
    audBase::resolve();
}

audPlayer *audPlayer::findPlayer(void *plyr)
{
    return findOrMake<audPlayer>(plyr, KS_PLAYER_CLASS, true);
}

// ------------------------------------------------------------ environments

void audEnv::initClass()
{
    makeDef(info, "KestraAudioEnv");
    if (!activeEnvs) {
        activeEnvs = new ksList(2);
        activeEnvs->setKeepOrder(1);
    }
    static int done;
    if (done)
        return;
    done = 1;
    addClass("env", defineEnv);
    addKeyword("env", T_SOUND, "sound", defineEnv, 1, KS_ARG_STRING);
}

audEnv::audEnv() : audBase(KindEntity, &info)
{
    ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Creating a new audio env.");
    if (!activeEnvs) {
        activeEnvs = new ksList(2);
        activeEnvs->setKeepOrder(1);
    }
    activeEnvs->add(this);
}

audEnv::~audEnv()
{
    if (activeEnvs)
        activeEnvs->remove(this);
}

// Unlike the other bindings, this resolve does not call audBase::resolve. It resolves the sound
// names with true and hooks the entity with false instead.
void audEnv::resolve()
{
    classId = info.id;
    if (!entity)
        entity = ksFindEnv(name);
    resolveNames(true);
    hookEntity(false);
}

audEnv *audEnv::findEnv(void *env)
{
    // update is false, so a new environment binding is not updated when it is made.
    return findOrMake<audEnv>(env, KS_ENV_CLASS, false);
}

void audEnv::runTimeSetup()
{
    if (!activeEnvs)
        return;
    for (int i = 0; i < activeEnvs->getNum(); i++)
        static_cast<audEnv *>((*activeEnvs)[i])->runTimeSoundSetup();
}

void audEnv::runTimeSoundSetup()
{
    bool inUse = false;
    // The environment counts as in use only if its entity has a nonzero property 2000 and some
    // observer with state 1 lists it and has at least one enabled channel. The loops stop at the
    // first such channel.
    if (entity && ksGetProp(entity, 2000) != 0.0f) {
        for (int i = 0; i < ksGetNumObserv() && !inUse; i++) {
            ksObserver *obs = ksGetObserv(i);
            if (ksGetProp(obs, KS_OBS_STATE) != 1.0f)
                continue;
            bool listed = false;
            for (int e = 0; e < ksGetObservNumEnv(obs) && !listed; e++)
                listed = ksGetObservEnv(obs, e) == entity;
            if (!listed)
                continue;
            for (int c = 0; c < ksGetObservNumChan(obs) && !inUse; c++)
                inUse = ksGetProp(ksGetObservChan(obs, c), KS_CHAN_ENABLE) == 1.0f;
        }
    }
    if (!inUse)
        ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Disabling sounds for environment <%s>.", name);
    // When in use, each sound gets absorption, attenuation, delay and Doppler turned off;
    // otherwise each sound is disabled. Entries without an audio sound are skipped.
    for (int i = 0; i < numSounds(); i++) {
        s_tnSound *s = soundAt(i)->snd();
        if (!s)
            continue;
        if (inUse) {
            tnProp(s, TN_SND_ABSORPTION, 0.0f);
            tnProp(s, TN_SND_ATTENUATION, 0.0f);
            tnProp(s, TN_SND_DELAY, 0.0f);
            tnProp(s, TN_SND_DOPPLER, 0.0f);
        } else {
            tnProp(s, TN_SND_ENABLED, 0.0f);
        }
    }
}

// ----------------------------------------------------------------- effects

void audSpFx::initClass()
{
    makeDef(info, "KestraAudioFx");
    static int done;
    if (done)
        return;
    done = 1;
    addClass("speffx", defineSpFx);
    addKeyword("speffx", T_SOUND, "sound", defineSpFx, 1, KS_ARG_STRING);
}

audSpFx::audSpFx() : audBase(KindEntity, &info)
{
    ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Creating a new audio speffx.");
}

void audSpFx::resolve()
{
    classId = info.id;
    if (!entity)
        entity = ksFindFx(name);
    audBase::resolve();
}

audSpFx *audSpFx::findSpFx(void *fx)
{
    if (!fx)
        return nullptr;
    if (void *b = ksGetClass(fx, info.id, 0))
        return static_cast<audSpFx *>(static_cast<audBase *>(b));
    // The effect class id is fetched at call time. A negative id means there is no effect class,
    // and no binding is made.
    const ksClassId id = audFxClassId();
    if (id < 0 || ksGetType(fx) != id)
        return nullptr;
    auto *b = new audSpFx;
    if (!b)
        return nullptr;
    ksGetName(fx, b->name);
    ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: New audio fx name is <%s>.", b->name);
    b->setEnabled(1);
    b->entity = fx;
    b->resolve();
    b->updateInstance(fx);
    return b;
}
