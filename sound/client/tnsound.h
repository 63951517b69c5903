// Sounds and sound scenes: the records behind the handles of tn.h.
#ifndef TN_SOUND_H
#define TN_SOUND_H

#include "tnlocal.h"

// Update vector bits (pending changes).
enum {
    TN_SU_ENABLED = 0x1,
    TN_SU_POSITION = 0x2,
    TN_SU_DELETED = 0x4,
    TN_SU_SPL = 0x100,
    TN_SU_PBEND = 0x200,
    TN_SU_LOPASS = 0x400,
    TN_SU_SPL_LIMITS = 0x800,
    TN_SU_SPL_FADE = 0x1000,
    TN_SU_PBEND_LIMITS = 0x2000,
    TN_SU_PBEND_FADE = 0x4000,
    TN_SU_LOPASS_LIMITS = 0x8000,
    TN_SU_LOPASS_FADE = 0x10000,
    TN_SU_MODELING = 0x20000,
    TN_SU_RETRIGGER = 0x40000,
    TN_SU_EXPUNGE = 0x80000,
    TN_SU_ACTIVE = 0x100000,
    TN_SU_DEFAULT = 0x1EAF03
};

// State vector bits (what the sound last did).
enum { TN_SS_ENABLED = 0x1, TN_SS_EMITTING = 0x2, TN_SS_PROPAGATING = 0x4, TN_SS_ACTIVATED = 0x8 };

// Imaging-model elements of an istate, in the order of the sound's modes.
enum { TN_MODES = 6 };
extern const int tnModeBits[TN_MODES];

struct s_tnSound {
    s_tnCommon common;
    int32_t enabled;
    int32_t active;
    int32_t stateVec;
    int32_t updateVec;
    char waveName[256];
    void *wave;
    // absorption, attenuation, propagation delay, doppler, priority, world
    // coordinate map: 0 off, 1 on, 2 inherit
    int32_t modes[TN_MODES];
    float spl;
    float pbend;
    float lopass;
    int32_t expunge;
    float splLow, splHigh, splFade;
    float pbendLow, pbendHigh, pbendFade;
    float lopassLow, lopassHigh, lopassFade;
    int32_t retrigger;
    float xyz[3];
    float hpr[3];
    void *dcs;
    void *trans;
    void *enode;
    void *emit;
    void *istate;
    int32_t direct;
    int32_t velMode;
    float vel[3];
    int32_t attenModel;
};

struct s_tnScene {
    s_tnCommon common;
    s_tnList *names;
    s_tnList *sounds;
    void *snode;
};

s_tnSound *_tnNewSnd(s_tnBuffer *buffer);
void _tnSndProp(s_tnSound *sound, int token, float value);
float _tnGetSndProp(s_tnSound *sound, int token);
void _tnUpdateSnd(s_tnSound *sound);
void *_tnGetSndNode(s_tnSound *sound);
int _tnSceneState(void);

#endif
