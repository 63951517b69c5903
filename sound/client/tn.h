// The sound client library, Tonewright: a sound scene of sounds grouped in
// scenes, imaged once per frame into voice commands for the sound server
// tnd, inline or in a forked imaging process.
//
// Objects are untyped pointers to records that begin with a common header;
// the generic calls (tnProp, tnGetProp, tnCopy, tnPrint, tnName, tnDelete
// ...) dispatch on the class code in that header. Properties are integer
// tokens with float values. Calls return -1 or null on failure and report
// through tnNotify (levels 1 fatal to 5 debug on standard output; a fatal
// message does not end the program).
//
// Every object, list and buffer lives in the library's shared arena (the
// framework's when it lends one), so the imaging process sees them.
#ifndef TN_H
#define TN_H

#include <climits>
#include <cstddef>
#include <cstdint>

class ksPosition;
struct s_tnSound;
struct s_tnScene;
struct s_tnSystem;

// ------------------------------------------------------------ class codes
enum {
    TN_CLASS_CHAN = 2001,
    TN_CLASS_DCS = 2002,
    TN_CLASS_EMIT = 2003,
    TN_CLASS_ENG = 2004,
    TN_CLASS_ENODE = 2005,
    TN_CLASS_ENV = 2006,
    TN_CLASS_GROUP = 2007,
    TN_CLASS_ISTATE = 2008,
    TN_CLASS_NODE = 2009,
    TN_CLASS_OBS = 2010,
    TN_CLASS_PLYR = 2011,
    TN_CLASS_SCENE = 2012,
    TN_CLASS_SNODE = 2013,
    TN_CLASS_SND = 2014,
    TN_CLASS_SOS = 2015,
    TN_CLASS_STATE = 2016,
    TN_CLASS_SWITCH = 2017,
    TN_CLASS_SYS = 2018,
    TN_CLASS_TRANS = 2019,
    TN_CLASS_WAV = 2021
};

// ----------------------------------------------------------- notification
enum { TN_FATAL = 1, TN_WARN = 2, TN_NOTICE = 3, TN_INFO = 4, TN_DEBUG = 5 };

// "=> <word> <message>" on standard output when `level` is at or below the
// notify level; with errnoFlag 1 the system error text follows as
// " ( text )". Flushed per line.
void tnNotify(int level, int errnoFlag, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Held within 1 to 5.
void tnNotifyLevel(int level);
int tnGetNotifyLevel(void);

// ------------------------------------------------------------ generic calls
// Callback data and user data are one pointer-sized word.
typedef void (*tnDelFuncType)(void *object, intptr_t data);
typedef void (*tnClassFuncType)(void *object, intptr_t data);

int tnGetType(void *object);
// Keeps at most 255 characters.
void tnName(void *object, const char *name);
// Copies the name into `buffer`, which must hold 256 bytes: at most 256 are
// written, the terminator included.
void tnGetName(void *object, char *buffer);
void tnUserData(void *object, intptr_t data);
intptr_t tnGetUserData(void *object);
void tnProp(void *object, int token, float value);
float tnGetProp(void *object, int token);
// Objects of the same class only; a copy between two classes is refused.
void tnCopy(void *dst, void *src);
void tnPrint(void *object);
// Position and heading, pitch, roll of an observer, player or sound; other
// classes are left alone. Returns the class code.
int tnXYZHPR(void *object, const float xyz[3], const float hpr[3]);
int tnGetXYZHPR(void *object, float xyz[3], float hpr[3]);
int tnPos(void *object, const ksPosition *pos);
int tnGetPos(void *object, ksPosition *pos);
void tnDelete(void *object);
// Kind 2: delete callbacks, run as fn(object, data) when a sound is deleted.
int tnAddFunc(void *object, int kind, tnDelFuncType fn, intptr_t data);
// Kind 1 searches the copy callbacks, kind 2 the delete callbacks.
int tnDelFunc(void *object, int kind, tnDelFuncType fn);
// Library-wide callbacks per class, run when an object of that class is
// made (sounds). The flag must be 0.
int tnAddClassFunc(int classCode, int flag, tnClassFuncType fn, intptr_t data);
int tnDelClassFunc(int classCode, int flag, tnClassFuncType fn);

// ---------------------------------------------------------------- system
// Properties of the system object.
enum {
    TN_SYS_MPMODE = 1,
    TN_SYS_IMGCPU = 2,
    TN_SYS_IMGPRI = 3,
    TN_SYS_SYNCIMG = 4,
    TN_SYS_LAST_FRAME = 1000,
    TN_SYS_LAST_IMAGE = 1001,
    TN_SYS_TOTAL_FRAME = 1002,
    TN_SYS_TOTAL_IMAGE = 1003,
    TN_SYS_FRAMES = 1004,
    TN_SYS_IMAGES = 1005,
    TN_SYS_RESET_TIMES = 1006,
    TN_SYS_TIMING = 1007
};

int tnInitSys(void);
int tnDefineSys(const char *path);
int tnConfigSys(void);
void tnSyncFrame(void);
void tnFrame(double time);
void tnExit(void);
s_tnSystem *tnGetSys(void);
// The short timing line on standard output.
void _tnPrintTimerStats(void);

// ------------------------------------------------------------ the clock
// Seconds since the library started.
double tnGetClockSecs(void);

// ------------------------------------------------------------------ sounds
// Sound properties (tnProp, tnGetProp).
enum {
    TN_SND_ACTIVE = 0,
    TN_SND_ENABLED = 1,
    TN_SND_STATE = 2,
    TN_SND_UPDATE = 3,
    TN_SND_ABSORPTION = 4,
    TN_SND_ATTENUATION = 5,
    TN_SND_DELAY = 6,
    TN_SND_DOPPLER = 7,
    TN_SND_PRIORITY = 8,
    TN_SND_WCMAP = 9,
    TN_SND_EXPUNGE = 10,
    TN_SND_SPL = 11,
    TN_SND_PBEND = 12,
    TN_SND_LOPASS = 13,
    TN_SND_SPL_LOW = 14,
    TN_SND_SPL_HIGH = 15,
    TN_SND_SPL_FADE = 16,
    TN_SND_PBEND_LOW = 17,
    TN_SND_PBEND_HIGH = 18,
    TN_SND_PBEND_FADE = 19,
    TN_SND_LOPASS_LOW = 20,
    TN_SND_LOPASS_HIGH = 21,
    TN_SND_LOPASS_FADE = 22,
    TN_SND_RETRIGGER = 23,
    TN_SND_VELMODE = 24,
    TN_SND_ATTEN_MODEL = 100
};

// A sound with expunge on deletes itself once it has stopped sounding. A
// program or module that keeps a pointer to such a sound registers a
// delete callback (tnAddFunc kind 2), or never sets expunge on it.
s_tnSound *tnNewSnd(void);
s_tnSound *tnFindSnd(const char *name);
s_tnSound *tnGetSnd(int index);
int tnGetNumSnd(void);
void tnSndWave(s_tnSound *sound, void *wave);
void *tnGetSndWave(s_tnSound *sound);
void tnMakeSnd(s_tnSound *sound);
void tnSndVel(s_tnSound *sound, const float velocity[3]);
void tnGetSndVel(s_tnSound *sound, float velocity[3]);

// ------------------------------------------------------------------ scenes
s_tnScene *tnNewScene(void);
s_tnScene *tnFindScene(const char *name);
s_tnScene *tnGetScene(int index);
int tnGetNumScene(void);
void tnAddSceneSnd(s_tnScene *scene, s_tnSound *sound);
int tnRemSceneSnd(s_tnScene *scene, s_tnSound *sound);
int tnGetSceneNumSnd(s_tnScene *scene);
s_tnSound *tnGetSceneSnd(s_tnScene *scene, int index);
void *tnGetSceneSnode(s_tnScene *scene);

// ------------------------------------------------------- file search path
void tnAddFilePath(const char *directory);
void tnResetFilePath(void);
int tnFilePathsOnly(int flag);
// `result` must hold PATH_MAX bytes. 0 with the path found, else -1.
int tnFindFile(const char *name, char *result, int accessMode);

// ---------------------------------------------------------- packet client
// Server addresses are "host[:port]"; a null or empty host is 127.0.0.1,
// the port 8000 when none is given. Ids are socket descriptors, so a
// connection opened after another was closed may get the closed one's id.
int tnOpenTND(const char *address);
void tnCloseTND(void);
void tnCurTND(int id);
int tnGetCurTND(void);

// Engine port (these connect to the default server first when there is no
// connection).
int tnEPFindIdx(const char *path, int type);
int tnOpenEP(int index, int access);
void tnCloseEP(void);
void tnCurEP(int index);
int tnGetCurEP(void);
void tnEPPropi(int token, int value);
void tnEPPropf(int token, float value);
void tnEPProps(int token, const char *text);
int tnGetEPPropiv(int token, int *out);
int tnGetEPPropfv(int token, float *out);
// Tokens 1 and 2 from the server; 50 the server's version text. The text
// stays valid until the next call.
const char *tnGetEPProps(int token);
void tnEPFlush(void);
int tnEPFinish(void);
int tnEPReset(void);
int tnEPLoadBank(int bank, int disk);
int tnEPSaveBank(int bank, int disk);

// Voices and the attributes a voice takes when triggered or updated.
void tnVTrigger(int voice);
void tnVRelease(int voice);
void tnVUpdate(int voice);
void tnVAssignIF(int voice, int iface);
int tnGetVDefiv(int voice, int attr, int *out);
int tnGetVDeffv(int voice, int attr, float *out);
void tnSPL(float spl);
void tnPBend(float bend);
void tnLopass(float hz);
void tnPos2(float x, float y);
void tnPos2v(const float v[2]);
void tnPos3(float x, float y, float z);
void tnPos3v(const float v[3]);
void tnWaveIdx(int index);
void tnPushAttr(int word);
void tnPopAttr(void);

// Wave slots of the current engine.
void tnWvHdri(int wave, int attr, int value);
void tnWvHdriv(int wave, int attr, const int *v);
void tnWvHdrs(int wave, int attr, const char *text);
int tnGetWvHdriv(int wave, int attr, int *out);
// The name without its padding; valid until the next call.
const char *tnGetWvHdrs(int wave, int attr);
void tnWvSam(int wave, int chan, int first, int n, const int16_t *samples);
// `n` in: samples wanted; out: samples received.
int tnGetWvSam(int wave, int chan, int first, int *n, int16_t *samples);

// Imaging interfaces of the current engine.
void tnIFDefi(int iface, int attr, int value);
void tnIFDeff(int iface, int attr, float value);
void tnIFDefiv(int iface, int attr, const int *v);
void tnIFDeffv(int iface, int attr, const float *v);
int tnGetIFDefiv(int iface, int attr, int *out);
int tnGetIFDeffv(int iface, int attr, float *out);

// ----------------------------------------- nodes, emitters, states, waves
// The sound scene graph under each sound, its emitter and the state that
// shapes it.
void *tnNewDCS(void);
void *tnNewTrans(void);
void *tnNewEnode(void);
void *tnNewSnode(void);
void *tnNewEmit(void);
void *tnNewIState(void);
void *tnNewState(void);
void tnSelectState(void *state);
void tnBasicState(void);
int tnAddChild(void *group, void *child);
int tnRemoveChild(void *group, void *child);
int tnReplaceChild(void *group, void *oldChild, void *newChild);
void *tnGetChild(void *group, int index);
int tnGetNumChildren(void *group);
void tnTransXYZ(void *trans, float x, float y, float z);
void tnGetTransXYZ(void *trans, float *x, float *y, float *z);
void tnDCSTrans(void *dcs, float x, float y, float z);
void tnDCSRot(void *dcs, float h, float p, float r);
void tnAddEnodeEmit(void *enode, void *emit);
void *tnGetEnodeEmit(void *enode, int index);
int tnGetEnodeNumEmit(void *enode);
void tnEmitIState(void *emit, void *istate);
void *tnGetEmitIState(void *emit);
void tnEmitVel(void *emit, const float velocity[3]);
void tnGetEmitVel(void *emit, float velocity[3]);
void tnEmitWav(void *emit, void *wave);
void *tnGetEmitWav(void *emit);
void tnEnableEmit(void *emit);
void tnDisableEmit(void *emit);
void tnTrigEmit(void *emit);
void tnRelEmit(void *emit);
void tnIStateMode(void *istate, int token, int value);
void tnIStateInherit(void *istate, int mask);
int tnGetIStateMode(void *istate, int token);
int tnGetIStateInherit(void *istate);
void *tnNewWav(void);
void *tnFindWav(const char *name);
int tnRemPlyrSnd(void *player, s_tnSound *sound);

#endif
