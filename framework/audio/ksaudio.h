// The framework's audio module: binds framework entities and effects to
// sound-client sounds and runs the sound client once per frame. The game
// reaches it through these flat calls; everything else is driven by
// framework callbacks (the system's pre-sync and exit lists, the module's
// class-definition hooks, the OpenFlight reader's callbacks).
//
// The module object and every binding are C++ objects with virtual
// tables in the framework's shared arena: they are valid in every process
// of a program only because every process is forked from the one image,
// never exec'd.
//
// - Files: ksaudio.h is the public face (the flat calls, the module property
//   2000, the variation flags and rule modes); audclasses.h the classes
//   (audBase, audSound, the entity bindings, audMain, the isector event ring,
//   audFltLdr); audbase.cpp the binding base, audsound.cpp sound bindings and
//   the "tnSound" keywords, audvar.cpp the variations, audentity.cpp the
//   entity bindings and their paragraphs, audmain.cpp the module and the C
//   API, audflt.cpp the OpenFlight sound records. It links the effects,
//   entities, the OpenFlight reader, the loaders and the sound client
//   (tnclient); nothing below it includes it.
// - One image, forked. The module object, every binding and the reader are
//   C++ objects with virtual tables in the framework's shared arena
//   (ksMalloc/ksCalloc of ksGetSharedArena(), constructed in place). They are
//   valid in every process only because every process of a program is forked
//   from the one image, never exec'd. Game code that ends the program calls
//   ksExit(-1), never exit, so the stages and the sound imaging process stop
//   with it (the exit callback calls tnExit, which reaps the imaging
//   process).
// - Start-up: ksInitAudio() after ksInitSys and before the ADF is read; it
//   starts the sound client (tnInitSys), so a program with the module never
//   calls tnInitSys itself. It registers "audioEnabled" in "system" (and the
//   keywords below), the pre-sync callback (the frame) and the exit callback
//   on the system, and the module class definition "KestraAudio" with hooks
//   8, 9, 11, 16 and 17 (the name is kept in the module record ksGetAudio()
//   returns). A second call returns -1.
// - Configuration runs with the user classes (ksClassDef::callConfigs), only
//   when enabled ("audioEnabled 1", or property 2000 set before): it
//   configures the sound client (tnConfigSys), resolves sound bindings then
//   entity bindings, disables the sounds of environments no enabled observer
//   with an enabled channel uses (token 1 = 0), attaches the OpenFlight
//   sounds and registers the sound client's class callback, so every sound
//   made later has a binding. A disabled module never calls tnConfigSys: a
//   program that wants the sound client without the module configures it
//   itself (the data checker does when the ADF leaves audio off). The minimal
//   system does not run configure hooks; programs on it (and the tests) call
//   ksClassDef::callConfigs().
// - The frame (updateAudio, pre-sync, application process): drain the isector
//   events, the sweep of time rules and random drift, then, once the run
//   clock runs, the dirty parts and tnSyncFrame + tnFrame(run time). The run
//   clock is _ksGetRunTime, which reads the clock ksGetTime reads:
//   _ksTimeHook drives the rules in tests.
// - Isector events cross a process. The hit and miss callbacks run where the
//   isector is tested (the intersection process when there is one), while the
//   sound client's update lists take no lock. So the callbacks only post
//   {binding, hit or miss, hit point, whether there was a hit object and its
//   part's or object's class} to a 256-slot ring in the module object (a
//   bounded multi-producer queue: per-slot sequence numbers, atomics in the
//   shared arena); the frame drains it in the application in order and runs
//   the class filter, the latches, the placement, trigger and release there.
//   A full ring drops the event, counts it (ring.dropped) and warns once.
// - Rules kept as they were first defined: ksSndTriggerTime leaves the spent
//   flag alone, so a one-shot time rule that fired stays spent; time and
//   random triggers fire only while the sound is not playing; a variation
//   setter releases the old position-calculation requests only on the first
//   entity binding that holds the sound (the requests are counted per entity,
//   so the worst case keeps a calculation running); detaching a sound leaves
//   its requests. The clock rules act on the clock's sweep only, never on an
//   effect's start or stop.
// - Entity bindings attach themselves to their entity (ksAddClass; the
//   binding's class id is the word at offset 8, after its table) and take its
//   position (type 1), delete (2) and copy (3) callbacks. A delete callback
//   runs while the entity is being destroyed: the binding releases its sounds
//   and forgets the entity without calling back into it. Part bindings take
//   no immediate position callback: the part, the parts above it and their
//   object mark them dirty, and the frame moves their sounds once (world
//   position). They also watch those entities' deletion, so no callback
//   outlives its binding. Environment bindings have no position.
// - The paragraph words "observer", "object", "player", "env", "speffx" and
//   "tnSound" are shared with the framework, the effects and the sound
//   client; this module's keywords are "sound" (string) in each of them,
//   "audioEnabled" (int) in "observer", "partSoundMap" (string, int, string),
//   "enableFltSounds" and "triggerFltSounds" (int) in "object", and the nine
//   rule and variation keywords in "tnSound". A paragraph of an object that
//   the framework deletes at configuration (no data set) leaves its binding
//   idle.
// - OpenFlight sound records are file data. The reader's bead callbacks
//   (opcodes 93 and 91, at group level) get the raw big-endian record; every
//   field is read with platform/endian.h. A record shorter than its kind
//   needs (8 bytes for any palette record, 32 for a palette header, 12 for
//   palette data, 88 for a sound record) is refused with a warning naming the
//   file (the data set's name); a header's entry count is held to what its
//   bytes hold, (length - 32) / 12; a name block whose length runs past its
//   record is refused; a name offset outside the block, or a name without its
//   end inside the block, gives an empty file name. A record whose palette
//   index has no entry warns and still makes a (nameless) sound, on purpose.
//   Two objects of one data set each get their sounds. A flight sound made
//   before the sound client is configured (every object of the ADF) keeps the
//   record's position as the fixed offset the sound client gives a position
//   set before making; once attached, the part or object moves the sound's
//   transform, so the sound stays at the record's place relative to its part
//   or object. Flight sounds are attached from the last made to the first.
//   Debug messages print nodes and objects as 0x%lx of uintptr_t.
// - Not settled by the module: the objects a bead reference names are not
//   watched for deletion (an object deleted between its making and the
//   module's configuration would leave a stale reference), and the "in use"
//   test of environments runs once, at configuration.
// - Benchmark (bench/audio_bench.cpp): 1,000 looping sounds mapped onto the
//   parts of 250 objects, every object moved every frame. First figures
//   (Release, shared machine at load 9): the module's share 0.35 ms per frame
//   beside the sound client's tnSyncFrame + tnFrame 0.28 ms, ratio 1.27
//   against a goal of 0.5. The share is the sweep of 1,000 sound bindings
//   and, for 1,000 dirty parts, a world position (ksGetWCSPos) and a tnPos
//   each. Timed alone in the same program, the 1,000 ksGetWCSPos calls take
//   0.26 ms and the 1,000 tnPos 0.04 ms: the framework's world positions of
//   parts are most of the share, so the goal needs a cheaper world position
//   of a part (the kernel's), not a change of the module. A part's world
//   position now climbs its line of single parents and walks down only to the
//   shared node where the line starts (entities, "Parts");
//   BM_PartWorldPositions times the 1,000 calls alone. At a load of 25-28
//   (interleaved runs of the old and the new program, medians of 3): 1,000
//   world positions 0.27-0.46 ms before, 0.15-0.28 ms after (about 40% less);
//   the module's frame 0.39-0.65 ms before, 0.29-0.53 ms after, beside a
//   sound-client frame of 0.33-0.60 ms that moved as much between runs. The
//   goal of 0.5 is not reached: what is left of a world position is some
//   fifteen flat calls of the scene graph a part (parents, children, types,
//   matrices, each mapped to the process's copy), and tnPos of a matrix
//   position converts it to angles (_ksGetMatVec, three arc tangents), about
//   30% of the module's frame. A cache of each object's top matrix would need
//   a change count of the scene graph's transforms and links, which the
//   toolkit does not keep.
// - Tests (tests/, ksaudio_tests): every case runs in a fresh copy of the
//   program (one module and one sound client per process) on the minimal
//   system, with the fake clock, against tndtest::FakeTnd; a frame's packets
//   are read once its flush has arrived. Fuzzing: fuzz/fltsound_fuzz.cpp
//   (body fltSoundFuzzOne: a run of records through the bead callbacks of one
//   file of a fixture data set, then the fixture object's bead references,
//   sounds and flight sounds, all taken away again), corpus
//   fuzz/corpus/fltsound, replayed by tests/test_fuzzcorpus.cpp. Against the
//   real server (tests/daemon, ksaudio_daemon_tests, run alone): a time
//   rule's 2-s tone, read back from the engine's WAV with sox, is heard twice
//   5 s apart with silence between; the run clock follows the real clock
//   there. The test model also converts with osgconv, which passes over sound
//   records (opcode 91) with a note and reads the rest.
#ifndef KS_AUDIO_H
#define KS_AUDIO_H

#include "kskernel.h"

struct s_tnSound;
class ksIsector;
class ksFx;

// The module property: the enabled state, settable before configuration.
enum { KSAUDIO_ENABLED = 2000 };
// Flags of the variation calls: bits 0-7 the mode value, then the frame
// and absolute selectors.
enum {
    KSAUDIO_VAR_SPEED = 4,
    KSAUDIO_VAR_VELOCITY = 8,
    KSAUDIO_VAR_ACCEL_SIZE = 16,
    KSAUDIO_VAR_ACCEL = 32,
    KSAUDIO_VAR_RANDOM = 64,
    KSAUDIO_VAR_ABSOLUTE = 0x100,
    KSAUDIO_VAR_LOCAL = 0x200
};
// Trigger modes (0-7) and release modes (0-6).
enum {
    KSAUDIO_RULE_NONE = 0,
    KSAUDIO_RULE_FINISHED = 1, // release only: a non-looping wave has played once
    KSAUDIO_RULE_TIME = 2,
    KSAUDIO_RULE_ISECT_HIT = 3,
    KSAUDIO_RULE_ISECT_MISS = 4,
    KSAUDIO_RULE_FX_START = 5,
    KSAUDIO_RULE_FX_STOP = 6,
    KSAUDIO_RULE_RANDOM = 7 // trigger only
};

int ksInitAudio(void);
// The module handle for ksProp, ksGetProp and ksName.
void *ksGetAudio(void);
ksClassDef *ksGetAudioClassDef(void);

void ksObservAudioState(ksObserver *obs, int state);
int ksGetObservAudioState(ksObserver *obs);
// Bit 0: enable the object's OpenFlight sounds; bit 1: trigger them.
int ksObjSndBeadMode(void *obj, int flags);
int ksGetObjSndBeadMode(void *obj);

int ksGetNumSnds(void *entity);
s_tnSound *ksGetSnd(void *entity, int index);
void ksAddSnd(void *entity, s_tnSound *sound);
void ksRemSnd(void *entity, s_tnSound *sound);
void ksTriggerSnd(s_tnSound *sound);
void ksRelSnd(s_tnSound *sound);

void ksSndTriggerIsector(s_tnSound *sound, int mode, ksIsector *isect, unsigned isectClass);
void ksSndTriggerFx(s_tnSound *sound, int mode, ksFx *fx);
void ksSndTriggerTime(s_tnSound *sound, int mode, double time, double period);
void ksSndRelIsector(s_tnSound *sound, int mode, ksIsector *isect, unsigned isectClass);
void ksSndRelFx(s_tnSound *sound, int mode, ksFx *fx);
void ksSndRelTime(s_tnSound *sound, int mode, double time);

void ksSndSPLVar(s_tnSound *sound, unsigned flags, float minimum[3], float maximum[3], float period, float amplitude);
void ksSndPBendVar(s_tnSound *sound, unsigned flags, float minimum[3], float maximum[3], float period,
                   float amplitude);
void ksSndLoPassVar(s_tnSound *sound, unsigned flags, float minimum[3], float maximum[3], float period,
                    float amplitude);

#endif
