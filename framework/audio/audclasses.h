// The audio module's classes: the binding base, sound bindings with their
// rules and variations, the entity bindings, the module object and the
// OpenFlight sound reader. Everything here lives in the framework's shared
// arena and is reached from every process of the program through the one
// forked image.
#ifndef KS_AUDIO_INTERNAL_H
#define KS_AUDIO_INTERNAL_H

#include "ksaudio.h"

#include "kslist.h"
#include "kspos.h"
#include "tn.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class ksObject;
class ksPart;
class ksDataSet;
class pfNode;
class audSound;
class audFltLdr;

// What each binding class keeps class-wide: its definition, the id it
// writes into its bindings, and the serial counter of its instances.
struct audClassInfo {
    ksClassDef *def;
    ksClassId id;
    int counter;
};

// -------------------------------------------------------------- the base

class audBase {
public:
    enum { KindEntity = 1, KindSound = 2 };

    static void *operator new(size_t size) noexcept;
    static void operator delete(void *block);
    static void *operator new(size_t, void *where) noexcept { return where; }
    static void operator delete(void *, void *) {}

    audBase(int kind, audClassInfo *info);
    virtual ~audBase();
    virtual void setEnabled(int v) { enabled = v; }
    virtual void resolve();
    virtual void updateInstance(void *entity);
    virtual void deleteInstance(void *entity);
    virtual void copyInstance(void *, void *) {}
    // The entity is being destroyed: forget it without reaching back.
    virtual void entityGone(void *ent);

    void addSoundName(const char *soundName);
    void addResolvedSound(audSound *sound);
    int numSounds() const { return sounds ? sounds->getNum() : 0; }
    audSound *soundAt(int i) const;
    int holds(const audSound *sound) const;

    static void updateCb(void *entity, void *binding);
    static void deleteCb(void *entity, void *binding);
    static void copyCb(void *dst, void *src, void *binding);

    // Kept first so that the id is the word at offset 8, after the table:
    // ksGetClass and ksGetType find bindings attached to entities by it.
    int32_t classId;
    char name[KS_NAME_SIZE];
    void *entity;
    int serial;
    int enabled;
    ksList *soundNames;
    ksList *sounds;
    int kind;

protected:
    // Attaches the binding to its entity and adds the entity callbacks of
    // the given types (1 position, 2 delete, 3 copy), each once.
    void hookEntity(bool position);
    void unhookEntity();
    void resolveNames(bool keepNames);
    // The common resolution: sound names to sound bindings, their
    // calculations, the entity's callbacks (the position callback only
    // when `position`), then the first update.
    void resolveBase(bool position);
    int hooked;
    int hookedPosition;
};

// ------------------------------------------------------ sound variation

struct audVariation {
    int mode;
    int local;
    int absolute;
    float scale[3];
    float minimum[3];
    float maximum[3];
    float period;
    float nextChange;
    float amplitude;
};

// The motion of the entity carrying a sound, as its position calculations
// give it.
struct audCalcs {
    float speedSq, accelSq;
    float vel[3], localVel[3], accel[3], localAccel[3];
};
// The fade value a motion-driven block gives, held within [0, 1]; false
// for blocks that motion does not drive (off, random drift).
bool audVariationFade(const audVariation &v, const audCalcs &c, float *fade);

// --------------------------------------------------------- sound binding

class audSound : public audBase {
public:
    static audClassInfo info;
    static ksList *activeSounds;
    static void initClass();

    audSound();
    ~audSound() override;
    void resolve() override;
    void deleteInstance(void *sound) override;
    void copyInstance(void *dst, void *src) override;

    static audSound *findSound(s_tnSound *sound);
    static audSound *findSound(const char *soundName);
    static void updateSoundsIfNeeded();
    static void newTnSound(void *sound, intptr_t data);
    // The sound server library's delete callback of a sound that
    // newTnSound bound: the binding goes with its sound.
    static void tnSoundGone(void *sound, intptr_t binding);

    s_tnSound *snd() const { return static_cast<s_tnSound *>(entity); }
    void trigger();
    void release();
    int hasFinished();
    void soundPos(ksPosition *pos);

    void setUserTriggerTime(int mode, double time, double period);
    void setUserTriggerIsector(int mode, ksIsector *isect, unsigned isectClass);
    void setUserTriggerFx(int mode, ksFx *fx);
    void setUserReleaseTime(int mode, double time);
    void setUserReleaseIsector(int mode, ksIsector *isect, unsigned isectClass);
    void setUserReleaseFx(int mode, ksFx *fx);

    // Variations.
    void setSPLVar(int mode, int local, int absolute, const float mn[3], const float mx[3], float period, float amp);
    void setPBENDVar(int mode, int local, int absolute, const float mn[3], const float mx[3], float period, float amp);
    void setLOPASSVar(int mode, int local, int absolute, const float mn[3], const float mx[3], float period,
                      float amp);
    void updateSoundParams();
    void installCalculations(void *ent);
    void removeCalculations(void *ent);
    void installAllCalculations();
    void removeAllCalculations();
    void updatePositionParameters(ksPosition *pos, void *ent, double t);
    void updateStationaryParameters(double t);

    // The rules' checks; event 2 is the clock, 3 and 4 an isector's hit and
    // miss, 5 and 6 an effect's start and stop.
    void triggerIfNeeded(int event, double t);
    void releaseIfNeeded(int event, double t);
    // An isector event as the intersection process saw it: whether the
    // isector had a hit object and the class of what it hit.
    struct IsectSeen {
        ksIsector *isect;
        int event;
        float point[3];
        int hasObject;
        uint32_t hitClass;
    };
    void isectTrigger(const IsectSeen &seen);
    void isectRelease(const IsectSeen &seen);

    static void isectHitCb(void *isect, void *binding);
    static void isectMissCb(void *isect, void *binding);
    static void fxStartCb(void *fx, void *binding);
    static void fxStopCb(void *fx, void *binding);

    struct Rule {
        int mode;
        double time;
        double period;
        char *name;
        int classFilter;
        int cls;
        ksIsector *isect;
        ksFx *fx;
        int hitLatch;
        int missLatch;
    };

    void *wave;
    double startTime;
    float duration;
    int looping;
    Rule trig;
    Rule rel;
    int triggerSpent;
    audVariation var[3]; // SPL, pitch bend, low-pass
    int watching = 0;    // tnSoundGone is registered on the sound

private:
    void addRuleCallbacks(Rule &r);
    void removeRuleCallbacks(Rule &r);
    void setRuleTime(Rule &r, int mode, double time, double period);
    void setRuleIsector(Rule &r, int mode, ksIsector *isect, unsigned isectClass);
    void setRuleFx(Rule &r, int mode, ksFx *fx);
    void setVar(int which, int mode, int local, int absolute, const float mn[3], const float mx[3], float period,
                float amp);
    int isectEventFor(const Rule &r, const IsectSeen &seen) const;
};

// ------------------------------------------------------- entity bindings

class audObserv : public audBase {
public:
    static audClassInfo info;
    static void initClass();
    audObserv();
    void setEnabled(int v) override;
    void resolve() override;
    void updateInstance(void *obs) override;
    static audObserv *findObserv(void *obs);
    void *soundObserver;
};

class audPart;

class audObject : public audBase {
public:
    static audClassInfo info;
    static void initClass();
    audObject();
    ~audObject() override;
    void resolve() override;
    void addPartSoundMap(const char *partName, int occurrence, const char *soundName);
    static audObject *findObject(void *obj);
    ksList *partMaps;
    int enableFltSounds;
    int triggerFltSounds;
};

class audPart : public audBase {
public:
    static audClassInfo info;
    static ksList *parts;
    static void initClass();
    explicit audPart(audObject *owner);
    audPart(audObject *owner, const char *partName, int occurrence, const char *soundName);
    ~audPart() override;
    void resolve() override;
    void updateInstance(void *part) override;
    void updateInstance();
    void entityGone(void *ent) override;
    static void updateCb(void *entity, void *binding);
    static void watchedGoneCb(void *entity, void *binding);
    static void updateDirtyPartPositions();
    static audPart *findPart(void *part);
    void installParentCallbacks(void *part);
    void removeParentCallbacks();
    audObject *owner;
    int occurrence;
    int dirty;
    // Every entity (the part, the parts above it, their objects) that
    // carries this binding's position callback.
    ksList *watched;
};

class audPlayer : public audBase {
public:
    static audClassInfo info;
    static void initClass();
    audPlayer();
    void resolve() override;
    static audPlayer *findPlayer(void *plyr);
    void *soundPlayer;
};

class audEnv : public audBase {
public:
    static audClassInfo info;
    static ksList *activeEnvs;
    static void initClass();
    audEnv();
    ~audEnv() override;
    void resolve() override;
    void updateInstance(void *) override {}
    static audEnv *findEnv(void *env);
    static void runTimeSetup();
    void runTimeSoundSetup();
};

class audSpFx : public audBase {
public:
    static audClassInfo info;
    static void initClass();
    audSpFx();
    void resolve() override;
    static audSpFx *findSpFx(void *fx);
};

// ------------------------------------------------------ the isector ring

// Isector callbacks run where the isector is tested, the intersection
// process when there is one. They only post what they saw here; the
// application drains it at its next sweep and runs the rules there.
class audEventRing {
public:
    enum { Size = 256 };
    struct Event {
        audSound *binding;
        audSound::IsectSeen seen;
    };
    void init();
    bool post(const Event &e);
    bool take(Event *e);
    std::atomic<uint32_t> dropped;
    std::atomic<int> warned;

private:
    struct Slot {
        std::atomic<uint32_t> seq;
        Event e;
    };
    std::atomic<uint32_t> enq;
    uint32_t deq;
    Slot slots[Size];
};

// ------------------------------------------------------ the module object

struct audModuleRecord {
    const void *table; // null: a plain record of a user class
    ksClassId classId;
    char name[KS_NAME_SIZE];
};

class audMain : public audBase {
public:
    static audClassInfo info;
    audMain();
    ~audMain() override;
    void resolve() override;
    void updateInstance(void *) override {}
    int configureAudio();
    void updateAudio();
    void initSystem();

    void addSoundToEntity(void *ent, s_tnSound *sound);
    void removeSoundFromEntity(void *ent, s_tnSound *sound);
    audBase *bindingOf(void *ent) const;

    int configured;
    audFltLdr *fltLdr;
    ksList *bindings;
    ksClassDef *fxClassDef;
    ksPosition *scratch;
    audEventRing ring;
};

extern audMain *gAudio;

// The effect class id once the module knows it (after configuration), else
// -1.
ksClassId audFxClassId();
// A private copy of a string in the shared arena.
char *audCopyString(const char *s);
// The run time every rule reads (_ksGetRunTime).
inline double audRunTime()
{
    return _ksGetRunTime();
}

// --------------------------------------------------- OpenFlight sounds

struct audFltFile;

struct s_mgKsSoundBead {
    uint8_t bytes[88];
    pfNode *node;
    audFltFile *file;
};

struct audFltPalEntry {
    int32_t index;
    int32_t second;
    int32_t offset;
};

struct audFltFile {
    ksDataSet *dataSet;
    int32_t header[8];
    int32_t dataHead[3];
    char *names;
    int32_t namesLength;
    ksList *entries;
    ksList *records;
    char path[KS_NAME_SIZE];
};

struct audFltBeadRef {
    s_mgKsSoundBead *bead;
    ksObject *object;
    pfNode *objNode;
    ksPart *part;
};

struct audFltSound {
    ksObject *object;
    void *entity;
    s_tnSound *sound;
};

// What a sound record says once its palette entry is found.
struct audFltSoundData {
    char soundName[9];
    char fileName[KS_NAME_SIZE];
    float xyz[3];
    int doppler, absorption, delay;
    float spl, pbend;
    int priority;
    int found;
};

class audFltLdr {
public:
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *block);

    explicit audFltLdr(int makeSoundsForObjects);
    ~audFltLdr();
    void installCallbacks();
    void removeCallbacks();

    static int newObjCb(void *obj, void *ldr);
    static void loadFlightInitCb(void *ds, void *ldr);
    static void loadFlightExitCb(void *ds, void *ldr);
    static int audioPaletteCb(int opcode, char *record, pfNode *node, void *ldr);
    static int audioBeadCb(int opcode, char *record, pfNode *node, void *ldr);
    static void postMakeDSCb(void *obj, void *ldr);
    static void preFlattenCb(void *obj, void *ldr);
    static void makeObjCb(void *obj, void *ldr);

    int audioPalette(const uint8_t *record, pfNode *node);
    int audioBead(const uint8_t *record, pfNode *node);
    void postMakeDS(ksObject *obj);
    void preFlatten(ksObject *obj);
    void resolveSoundBeads(ksObject *obj);
    void resolveFlightSounds(ksObject *obj);
    void getSoundData(const s_mgKsSoundBead *bead, audFltSoundData *out);
    s_tnSound *makeSound(const audFltSoundData &d);
    static pfNode *findObjNodeFromDsNode(pfNode *dsNode, pfNode *objNode, pfNode *want);

    ksList *files;
    audFltFile *current;
    ksList *beadRefs;
    int makeSoundsForObjects;
    ksList *flightSounds;
    ksPosition *position;
};

#endif
