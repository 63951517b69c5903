// The sound client library, Tonewright: a sound scene of sounds grouped in
// scenes, imaged once per frame into voice commands for the sound server
// tnd, inline or in a forked imaging process. It stands on tnproto, ksbase,
// platform and libaudiofile; internals are in tnlocal.h, tnsound.h,
// tnimage.h and tnpkt.h.
//
// Objects are untyped pointers to records that begin with a common header;
// the generic calls (tnProp, tnGetProp, tnCopy, tnPrint, tnName, tnDelete
// ...) dispatch on the class code in that header. Properties are integer
// tokens with float values. Calls return -1 or null on failure and report
// through tnNotify (levels 1 fatal to 5 debug on standard output; a fatal
// message does not end the program). Every object lives in the library's
// shared arena (the framework's when it lends one), so the imaging process
// sees them; after the fork only the imaging process talks to the server.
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
// A node keeps its own parents and takes the source's children through the
// ordinary attach; a channel keeps its own output list and voice slots.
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
// Refused on a configured scene without a scene node.
void tnAddSceneSnd(s_tnScene *scene, s_tnSound *sound);
// Also takes the sound off the scene's list: a deleted sound never stays.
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

// ------------------------------------------------------------------ nodes
// The sound scene graph: a scene node (snode) at the root, group, DCS,
// translation and switch nodes inside, emitter nodes (enodes) holding
// emitters as leaves. Traversal callbacks receive the traverser and their
// user data; a pre-cull return of 1 prunes the node, 2 stops the pass.
typedef int (*tnTravFuncType)(void *trav, intptr_t data);
enum { TN_TRAV_CULL = 1, TN_TRAV_IMAGE = 2 };

void *tnNewGroup(void);
void *tnNewDCS(void);
void *tnNewTrans(void);
void *tnNewSwitch(void);
void *tnNewEnode(void);
void *tnNewSnode(void);
void *tnFindGroup(const char *name);
void *tnGetGroup(int index);
int tnGetNumGroup(void);
void *tnFindDCS(const char *name);
void *tnGetDCS(int index);
int tnGetNumDCS(void);
void *tnFindTrans(const char *name);
void *tnGetTrans(int index);
int tnGetNumTrans(void);
void *tnFindSwitch(const char *name);
void *tnGetSwitch(int index);
int tnGetNumSwitch(void);
void *tnFindEnode(const char *name);
void *tnGetEnode(int index);
int tnGetNumEnode(void);
void *tnFindSnode(const char *name);
void *tnGetSnode(int index);
int tnGetNumSnode(void);

// flags: bit 0 this node, bit 1 every node below; mode 1 set, 2 or, 3 and.
int tnNodeTravMask(void *node, int which, int mask, int flags, int mode);
int tnGetNodeTravMask(void *node, int which);
int tnNodeTravFuncs(void *node, int which, tnTravFuncType pre, tnTravFuncType post);
int tnGetNodeTravFuncs(void *node, int which, tnTravFuncType *pre, tnTravFuncType *post);
int tnNodeTravData(void *node, int which, intptr_t data);
intptr_t tnGetNodeTravData(void *node, int which);
void *tnGetParent(void *node, int index);
int tnGetNumParents(void *node);
// Emit-on counts follow the graph: attaching adds the child's count along
// every path above, detaching or deleting takes it away, so a moved sounding
// subtree is imaged next frame. The walks stop 256 levels down (cycles).
int tnAddChild(void *group, void *child);
int tnInsertChild(void *group, int index, void *child);
int tnReplaceChild(void *group, void *oldChild, void *newChild);
int tnRemoveChild(void *group, void *child);
void *tnGetChild(void *group, int index);
int tnGetNumChildren(void *group);
// The number of sounding emitters at or below the node.
int tnGetEmitOnCnt(void *node);

void tnDCSTrans(void *dcs, float x, float y, float z);
void tnDCSRot(void *dcs, float h, float p, float r);
void tnDCSScale(void *dcs, float s);
void tnDCSMat(void *dcs, const float m[4][4]);
void tnGetDCSMat(void *dcs, float m[4][4]);
void tnTransXYZ(void *trans, float x, float y, float z);
void tnGetTransXYZ(void *trans, float *x, float *y, float *z);
// -1 all children, -2 none, else the child with that index.
int tnSwitchVal(void *sw, int value);
int tnGetSwitchVal(void *sw);
void tnAddEnodeEmit(void *enode, void *emit);
void tnInsertEnodeEmit(void *enode, int index, void *emit);
void tnReplaceEnodeEmit(void *enode, void *oldEmit, void *newEmit);
void tnRemoveEnodeEmit(void *enode, void *emit);
void *tnGetEnodeEmit(void *enode, int index);
int tnGetEnodeNumEmit(void *enode);

// Cull result bits: 1 partly in, 2 in, 4 everything below in; 0 culled.
// Outside an image pass tnCullResult returns null and tnGetCullResult 0.
void *tnCullResult(int bits);
int tnGetCullResult(void);
void *tnGetTravChan(void *trav);
void *tnGetTravNode(void *trav);

// ------------------------------------------------------------------ states
// Elements: 1 absorption, 2 attenuation, 3 delay, 4 doppler, 5 priority,
// 6 wcmap; masks use bits 0x01 ... 0x20 for them and 0x40 for the speed of
// sound (sos).
void *tnNewState(void);
void *tnFindState(const char *name);
void *tnGetState(int index);
int tnGetNumState(void);
void tnSelectState(void *state);
void *tnGetCurState(void);
void tnPushState(void);
void tnPopState(void);
void tnFlushState(void);
void tnBasicState(void);
void tnEnable(int element);
void tnDisable(int element);
int tnGetEnable(int element);
void tnOverride(int mask, int on);
int tnGetOverride(void);
void *tnGetCurSos(void);
void tnSetStateIn(void *istate);

void *tnNewIState(void);
void *tnFindIState(const char *name);
void *tnGetIState(int index);
int tnGetNumIState(void);
void tnIStateMode(void *istate, int token, int value);
int tnGetIStateMode(void *istate, int token);
void tnIStateInherit(void *istate, int mask);
int tnGetIStateInherit(void *istate);
void tnIStateAttr(void *istate, int token, void *sos);
void *tnGetIStateAttr(void *istate, int token);
void tnApplyIState(void *istate);
void tnLoadIState(void *istate);
void *tnGetCurIState(void);

// Speed of sound: property 1, at least 1 (default 330).
void *tnNewSos(void);
void *tnFindSos(const char *name);
void *tnGetSos(int index);
int tnGetNumSos(void);
void tnApplySos(void *sos);

// ------------------------------------------------------------ environments
// Property 1: the speed of sound, at least 1 (default 330).
void *tnNewEnv(void);
void *tnFindEnv(const char *name);
void *tnGetEnv(int index);
int tnGetNumEnv(void);

// ---------------------------------------------------------------- emitters
// Properties: 1 SPL, 2 pitch bend, 3 low-pass cut-off, 4 flags (read),
// 5 velocity mode, 100 attenuation model.
void *tnNewEmit(void);
void *tnFindEmit(const char *name);
void *tnGetEmit(int index);
int tnGetNumEmit(void);
void tnEmitWav(void *emit, void *wave);
void *tnGetEmitWav(void *emit);
void tnEmitIState(void *emit, void *istate);
void *tnGetEmitIState(void *emit);
void tnEmitXYZ(void *emit, const float xyz[3]);
void tnGetEmitXYZ(void *emit, float xyz[3]);
void tnEmitVel(void *emit, const float velocity[3]);
void tnGetEmitVel(void *emit, float velocity[3]);
void tnTrigEmit(void *emit);
void tnRelEmit(void *emit);
void tnEnableEmit(void *emit);
void tnDisableEmit(void *emit);
void tnUpdateEmits(double time);
void tnImgEmit(void *emit);

// ---------------------------------------------------------------- channels
// Properties: 1 imaging model (1 stereo, 2 quad, 4 independent), 2-5 the
// front left, front right, rear left and rear right outputs, 10 voices,
// 11 state (read), 12 imaging enabled, 100-105 the model switches, 106 the
// speed of sound.
void *tnNewChan(void);
void *tnFindChan(const char *name);
void *tnGetChan(int index);
int tnGetNumChan(void);
int tnChanEng(void *chan, void *eng);
void *tnGetChanEng(void *chan);
int tnConfigChan(void *chan);
void tnUnConfigChan(void *chan);
void tnChanView(void *chan, const float xyz[3], const float hpr[3], const float vel[3]);
void tnGetChanView(void *chan, float xyz[3], float hpr[3], float vel[3]);
void tnChanSPLRange(void *chan, float mn, float mx);
void tnGetChanSPLRange(void *chan, float *mn, float *mx);
void tnChanTravMask(void *chan, int which, int mask);
int tnGetChanTravMask(void *chan, int which);
void tnBeginChanImg(void *chan);
void tnEndChanImg(void *chan);

// ----------------------------------------------------------------- engines
// Properties: 1 attached (read), 2 access mode, 3 connection id (read),
// 4 engine index, 5 load bank, 6 bank, 7 disk, 8 master volume,
// 9 headroom.
void *tnNewEng(void);
void *tnFindEng(const char *name);
void *tnGetEng(int index);
int tnGetNumEng(void);
// In the ADF a "tndhost" with a port is quoted: ':' delimits the scanner.
void tnEngTND(void *eng, const char *address);
void tnGetEngTND(void *eng, char *buffer);
void tnEngDevice(void *eng, const char *path, int type);
void tnGetEngDevice(void *eng, char *buffer, int *type);
// Reads the wave table 32 slots at a time, requests back to back and then
// the replies (4 round trips for 128 slots, within the sockets' buffers).
// What the server reports is checked before it enters a slot; more than 32
// voices or 128 wave slots is held there.
int tnAttachEng(void *eng);
void tnDetachEng(void *eng);
void tnMakeEngCur(void *eng);
int tnIsEngCur(void *eng);
int tnLoadEng(void *eng);
int tnSaveEng(void *eng);
int tnRefreshEng(void *eng);
int tnGetNumEngImgf(void *eng);
int tnNumFreeEngImgf(void *eng);
int tnGetEngImgf(void *eng);
void tnFreeEngImgf(void *eng, int i);
int tnEngImgfInUse(void *eng, int i);
int tnGetNumEngVoice(void *eng);
int tnNumFreeEngVoice(void *eng);
int tnGetEngVoice(void *eng);
void tnFreeEngVoice(void *eng, int v);
int tnEngVoiceInUse(void *eng, int v);
int tnGetNumEngWav(void *eng);
int tnNumFreeEngWav(void *eng);
int tnGetEngWav(void *eng, int slot, void *wave);
void tnFreeEngWav(void *eng, int slot);
void *tnEngWavInUse(void *eng, int slot);
int tnFindEmptyEngWav(void *eng);
int tnFindEngWavMatch(void *eng, void *wave);
void tnEngWavReset(void *eng, int slot);

// ------------------------------------------------------------------- waves
// Mono signed 16-bit. Properties: 1 frames, 2 format, 3 channels (read),
// 4 loop type, 5 rate, 8 engine slot, 9 modified flags, 10 flush flags
// (read).
void *tnNewWav(void);
void *tnFindWav(const char *name);
void *tnGetWav(int index);
int tnGetNumWav(void);
void tnWavLoopPts(void *wave, int loop, int begin, int end);
void tnGetWavLoopPts(void *wave, int loop, int *begin, int *end);
int tnPutWavSam(void *wave, int chan, int first, int n, const int16_t *samples);
int tnGetWavSam(void *wave, int chan, int first, int *n, int16_t *samples);
// Finds the wave's name on the file search path and reads it. libaudiofile
// gets only a file whose container sizes fit in it (it reads for ever past a
// size that claims more): 16-bit, 1 or 2 channels, rate 1-48000. Loop points
// outside the frames drop the loop. The backing file is unlinked at once.
int tnLoadWav(void *wave);
// Writes an AIFF-C file named after the wave into `directory`.
int tnSaveWav(void *wave, const char *directory);
// `buffer` must hold 256 bytes.
void tnGetWavFspec(void *wave, char *buffer);
void tnMapWavToSE(void *wave, void *eng);
void tnUnMapWavToSE(void *wave);
void *tnGetMapWavToSE(void *wave);
void tnFlushWavToSE(void *wave);
void tnUploadWavFromSE(void *wave);

// --------------------------------------------------------------- observers
// The first update, and the first after being switched on again, give
// velocity 0. Observers and players forget a deleted object they refer to.
// Properties: 0 state, 1 change flags (read), 2 coordinate system (1
// absolute, 4 relative to the player), 3 tether type (0 translate, 1 full),
// 10 and 11 the SPL range, 12-17 the model switches, 18 velocity mode.
void *tnNewObs(void);
void *tnFindObs(const char *name);
void *tnGetObs(int index);
int tnGetNumObs(void);
void tnAddObsChan(void *obs, void *chan);
int tnRemObsChan(void *obs, void *chan);
int tnGetObsNumChan(void *obs);
void *tnGetObsChan(void *obs, int index);
void tnObsEnv(void *obs, void *env);
void *tnGetObsEnv(void *obs);
void tnObsScene(void *obs, s_tnScene *scene);
s_tnScene *tnGetObsScene(void *obs);
void tnObsPlyr(void *obs, void *plyr);
void *tnGetObsPlyr(void *obs);
void tnObsVel(void *obs, const float vel[3]);
void tnGetObsVel(void *obs, float vel[3]);
int tnObsFixedPos(void *obs, const ksPosition *pos);
int tnGetObsFixedPos(void *obs, ksPosition *pos);

// ----------------------------------------------------------------- players
// Properties: 1 state, 2 change flags (read), 3 coordinate system (0
// absolute, 1 observer-, 2 player-, 3 fixed-position relative).
void *tnNewPlyr(void);
void *tnFindPlyr(const char *name);
void *tnGetPlyr(int index);
int tnGetNumPlyr(void);
void tnAddPlyrSnd(void *plyr, s_tnSound *sound);
int tnRemPlyrSnd(void *plyr, s_tnSound *sound);
int tnGetPlyrNumSnd(void *plyr);
s_tnSound *tnGetPlyrSnd(void *plyr, int index);
void tnPlyrObsRef(void *plyr, void *obs);
void *tnGetPlyrObsRef(void *plyr);
void tnPlyrPlyrRef(void *plyr, void *ref);
void *tnGetPlyrPlyrRef(void *plyr);
void tnPlyrCSRef(void *plyr, const float xyz[3], const float hpr[3]);
void tnGetPlyrCSRef(void *plyr, float xyz[3], float hpr[3]);

#endif
