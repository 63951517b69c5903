// The framework's audio module: binds framework entities and effects to
// sound-client sounds and runs the sound client once per frame. The game
// reaches it through these flat calls; everything else is driven by
// framework callbacks (the system's pre-sync and exit lists, the module's
// class-definition hooks, the OpenFlight reader's callbacks). It stands on
// the effects, entities, the OpenFlight reader, the loaders and the sound
// client (tnclient); its classes are in audclasses.h.
//
// - The module object and every binding are C++ objects with virtual
//   tables in the framework's shared arena: they are valid in every process
//   of a program only because every process is forked from the one image,
//   never exec'd. Game code that ends the program calls ksExit(-1), never
//   exit, so the stages and the sound imaging process stop with it.
// - OpenFlight sound records are file data: read field by field, and a
//   record too short for its kind is refused with a warning naming the file.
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

// After ksInitSys and before the ADF is read; it starts the sound client,
// so a program with the module never calls tnInitSys. The module configures
// only when enabled, and judges once then which environments are in use;
// the minimal system runs no configure hooks, so programs on it call
// ksClassDef::callConfigs(). -1 when called again.
int ksInitAudio(void);
// The module handle for ksProp, ksGetProp and ksName.
void *ksGetAudio(void);
ksClassDef *ksGetAudioClassDef(void);

void ksObservAudioState(ksObserver *obs, int state);
int ksGetObservAudioState(ksObserver *obs);
// Bit 0: enable the object's OpenFlight sounds; bit 1: trigger them. Not
// settled: the objects a bead reference names are not watched for deletion.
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
// Kept as first defined: a one-shot time rule that fired stays spent, and
// time and random triggers fire only while the sound is not playing.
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
