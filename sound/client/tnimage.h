// The imaging side's records: matrices, the sound scene graph and its
// traverser, states, emitters and their sound volumes, channels, engines,
// waves, environments, observers and players. Only this folder (and its
// tests) includes it. The imaging process is forked by tnConfigSys and dies
// with its parent; one that cannot be forked, or dies, leaves imaging inline
// with a warning, and tnExit reaps it (2 s, then SIGKILL).
#ifndef TN_IMAGE_H
#define TN_IMAGE_H

#include "tnlocal.h"

// ---------------------------------------------------------------- matrices
// Row vectors, translation in the last row, angles in degrees (heading
// about z, pitch about x, roll about y).
typedef float tnMat[4][4];

void _tnIdentMat(tnMat m);
void _tnCopyMat(tnMat dst, const tnMat src);
void _tnVec2Mat(tnMat m, const float xyz[3], const float hpr[3], float s);
void _tnMultMat(tnMat out, const tnMat a, const tnMat b);
void _tnTransMat(tnMat out, float x, float y, float z, const tnMat m);
void _tnScaleMat(tnMat out, float sx, float sy, float sz, const tnMat m);
void _tnXformVec4(float out[4], const float v[4], const tnMat m);
void _tnMat2Vec(const tnMat m, float xyz[3], float hpr[3]);
void _tnRot2InvMat(tnMat m, const float hpr[3]);
// Single-precision square root for imaging. _tnTableSqrt is the same from
// a 32-entry table and two Newton steps, within a few units in the last
// place; negative numbers and denormals give a NaN. Imaging takes sqrtf,
// which the benchmark finds faster. A level, bend, cut-off or position that
// is not finite drops that emitter's output for the frame, warned once.
float _tnGetSqrt(float x);
float _tnTableSqrt(float x);

// ----------------------------------------------------------- scene graph
struct s_tnNode;
struct s_tnTrav;

typedef void (*tnCleanFunc)(s_tnNode *node, const tnMat m);
typedef int (*tnImageFunc)(s_tnTrav *trav, s_tnNode *node, int mode);

enum { TN_NODE_ROOT = 1, TN_NODE_INTERIOR = 2, TN_NODE_LEAF = 3 };

// Update codes of nodes.
enum {
    TN_UPD_PARENTS = 80,
    TN_UPD_TRAVDATA = 81,
    TN_UPD_TRAVMASK = 82,
    TN_UPD_FUNCS = 83,
    TN_UPD_EMITON = 84,
    TN_UPD_CHILDREN = 90,
    TN_UPD_SWITCH = 91,
    TN_UPD_DCSMAT = 92,
    TN_UPD_TRANS = 93,
    TN_UPD_EMITS = 94
};

struct s_tnNode {
    s_tnCommon common;
    int32_t nodeType;
    s_tnList *parents;
    int32_t flags;
    int32_t emitOnCnt;
    int32_t cullMask;
    int32_t imageMask;
    tnTravFuncType preCull, postCull, preImage, postImage;
    intptr_t cullData, imageData;
    tnCleanFunc clean;
    tnImageFunc image;
    // Group-like nodes: the children. Emitter nodes: the emitters.
    s_tnList *children;
};

struct s_tnDCS {
    s_tnNode node;
    int32_t dirty; // 1 translation, 2 rotation, 4 scale, 8 matrix set
    float xyz[3];
    float hpr[3];
    float scale;
    tnMat mat;
};

struct s_tnTrans {
    s_tnNode node;
    float xyz[3];
};

struct s_tnSwitch {
    s_tnNode node;
    int32_t value;
};

struct s_tnTrav {
    s_tnNode *node;
    void *chan;
    int32_t cullMask;
    int32_t imageMask;
    int32_t resultSet;
    int32_t result;
};

s_tnTrav *_tnNewTrav(void);
void _tnFreeTrav(s_tnTrav *trav);
s_tnTrav *_tnSysTrav(void);
void _tnDoImage(s_tnTrav *trav, void *chan);
void _tnChgEmitOnCnt(void *node, int delta);
void _tnRemoveTrigNode(void *node);
int _tnIsNode(const void *object);

// ----------------------------------------------------------------- states
enum { TN_STATE_DEPTH = 32, TN_ELEMENTS = 7, TN_SOS_BIT = 0x40 };

struct s_tnSos {
    s_tnCommon common;
    float speed;
};

// An istate, and the layout of one state level.
struct s_tnIStateData {
    s_tnSos *sos;
    int32_t setMask;
    int32_t pendingMask;
    int32_t overrideMask;
    uint8_t modes[6];
};

struct s_tnIState {
    s_tnCommon common;
    s_tnIStateData d;
};

struct s_tnState {
    s_tnCommon common;
    s_tnIStateData levels[TN_STATE_DEPTH];
    s_tnIStateData saved[TN_STATE_DEPTH];
    s_tnIState *lastApplied;
    s_tnIStateData *curSaved;
    int32_t depth;
};

// The imaging switches the state elements drive (tests record the calls).
typedef void (*tnSwitchHookFunc)(int element, float value);
void _tnSetSwitchHook(tnSwitchHookFunc fn);
s_tnIStateData *_tnGetCurIState(void);

// ------------------------------------------------------------ sound volume
struct s_tnSVPos {
    double time;
    float xyz[3];
    float seg[3];
    float segLen;
    float segDur;
    float segSpeed;
    s_tnSVPos *older;
    s_tnSVPos *newer;
};

struct s_tnSndVol {
    int32_t count;
    s_tnSVPos *oldest;
    s_tnSVPos *lastFixed;
    s_tnSVPos *head;
};

int _tnInitSndVol(void);
s_tnSndVol *_tnNewSndVol(void);
int _tnDelSndVol(s_tnSndVol *vol);
void _tnResetSndVol(s_tnSndVol *vol);
s_tnSVPos *_tnAllocSVPos(void);
int _tnUpdSndVol(s_tnSndVol *vol, const float p[3], double t);
int _tnISectSndVol(s_tnSndVol *vol, const float ear[3], double t, float c, float *d, float v[3]);

// ---------------------------------------------------------------- emitters
enum {
    TN_EF_TRIGGER = 0x1,
    TN_EF_RELEASE = 0x2,
    TN_EF_ACTIVE = 0x4,
    TN_EF_ON = 0x8,
    TN_EF_ENABLED = 0x10,
    TN_EF_TRIGGERED = 0x1000
};

struct s_tnEmit {
    s_tnCommon common;
    int32_t flags;
    int32_t velMode;
    float spl;
    float pbend;
    float lopass;
    void *wave;
    s_tnIState *istate;
    s_tnSndVol *vol;
    void *playWave;
    int32_t waveIdx;
    double endTime;
    double relTime;
    double lastTime;
    float xyz[3];
    float vel[3];
    float lastXyz[3];
    s_tnNode *trigNode;
    int32_t attenModel;
    // A non-finite result was reported once for this emitter.
    int32_t warnedBad;
};

// What imaging computed for one emitter (tests read the pure steps).
struct tnEmitImage {
    int32_t key;
    float level;
    float pbend;
    float cutoff;
    float pos[3];
    float spl; // L before the level step
};
// The imaging steps 6-13 for an emitter and the current ear state; 0 when
// the emitter gives no output.
int _tnImageEmitSteps(s_tnEmit *emit, tnEmitImage *out);

void _tnAbsorption(int on);
void _tnAttenuation(int on);
void _tnDelay(int on);
void _tnDoppler(int on);
void _tnPriority(int on);
void _tnWcMap(int on);
void _tnSpeedOfSound(float c);
void _tnEarXYZHPR(const float xyz[3], const float hpr[3]);
void _tnEarVel(const float v[3]);
void _tnSplMinMax(float mn, float mx);
void _tnEarChan(void *chan);

// ---------------------------------------------------------------- channels
enum { TN_CHAN_OUTS = 34, TN_MAX_VOICES = 32 };
enum { TN_CS_NOTCONF = 1, TN_CS_CONF = 2, TN_CS_FAILED = 3, TN_CS_IMAGING = 16 };

struct s_tnChanEmitOut {
    void *emit;
    int32_t wave;
    float level;
    float pbend;
    float cutoff;
    float pos[3];
    int32_t trigger;
    // Taken by a voice in this frame's voice writer.
    int32_t used;
};

struct s_tnChanVoice {
    void *emit;
    int32_t voice;
    int32_t wave;
};

struct s_tnChan {
    s_tnCommon common;
    int32_t model;
    int32_t outputs[8];
    int32_t voices;
    char engName[256];
    void *eng;
    int32_t imaging;
    int32_t state;
    int32_t imgf;
    int32_t voiceIds[TN_MAX_VOICES];
    // Voices taken at configuration (raising `voices` later stays within).
    int32_t confVoices;
    int32_t poolSize;
    s_tnChanEmitOut outs[TN_CHAN_OUTS];
    s_tnSList *outList;
    s_tnChanVoice slots[TN_MAX_VOICES];
    float earXyz[3];
    float earHpr[3];
    float earVel[3];
    float splMin, splMax;
    int32_t cullMask, imageMask;
    s_tnNode *root;
    int32_t models[6];
    s_tnSos *sos;
};

void _tnAddChanEmitOut(void *chan, void *emit, int key, int wave, float level, float pbend, float cutoff,
                       const float pos[3], int trigger);

// ----------------------------------------------------------------- engines
enum { TN_ENG_IMGFS = 8, TN_ENG_VOICES = 32, TN_ENG_WAVES = 128 };

struct s_tnEngWav {
    char name[17];
    int32_t frames;
    int32_t format;
    int32_t channels;
    int32_t rate;
    int32_t loopType;
    int32_t loopBegin;
    int32_t loopEnd;
    void *wave;
};

struct s_tnEng {
    s_tnCommon common;
    char host[256];
    int32_t connId;
    int32_t index;
    char path[256];
    int32_t engType;
    int32_t access;
    int32_t indexGiven;
    int32_t attached;
    int32_t changes;
    float volume;
    float headroom;
    int32_t loadBank;
    int32_t bank;
    int32_t disk;
    int32_t numImgf, freeImgf;
    int32_t imgfUsed[TN_ENG_IMGFS];
    int32_t numVoice, freeVoice;
    int32_t voiceUsed[TN_ENG_VOICES];
    int32_t numWav, freeWav;
    s_tnEngWav slots[TN_ENG_WAVES];
};

// ------------------------------------------------------------------- waves
struct s_tnWavBuf {
    int32_t frames;
    int32_t format;
    int32_t channels;
    int32_t bytes;
    int32_t fd;
};

struct s_tnWav {
    s_tnCommon common;
    int32_t frames;
    int32_t format;
    int32_t channels;
    int32_t rate;
    int32_t loopType;
    int32_t loopBegin;
    int32_t loopEnd;
    s_tnWavBuf *buf;
    char fspec[256];
    void *eng;
    int32_t slot;
    int32_t modified;
    int32_t flush;
};

s_tnWavBuf *_tnNewWavBuf(void);
void _tnDelWavBuf(s_tnWavBuf *buf);
void _tnSetWavBuf(s_tnWavBuf *buf, int frames, int format, int channels);
int _tnPutWavBuf(s_tnWavBuf *buf, int chan, int first, int n, const int16_t *samples);
int _tnGetWavBuf(s_tnWavBuf *buf, int chan, int first, int *n, int16_t *samples);
int _tnLoadAFWav(void *wave, const char *path);
int _tnLoadOldHdrWav(void *wave, const char *path);
void _tnGetOldHdrName(char *buffer);

// ------------------------------------------------------------ environments
struct s_tnEnv {
    s_tnCommon common;
    float speed;
};

// --------------------------------------------------------------- observers
struct s_tnObs {
    s_tnCommon common;
    int32_t state;
    int32_t changes;
    int32_t coordSys;
    int32_t tether;
    float offset[6];
    float splMin, splMax;
    int32_t models[6];
    s_tnList *chanNames;
    s_tnList *chans;
    char envName[256];
    void *env;
    char plyrName[256];
    void *plyr;
    char sceneName[256];
    void *scene;
    float pos[6];
    float lastPos[6];
    float vel[3];
    double lastTime;
    int32_t velMode;
    // The next update starts the velocity afresh (made, or switched on).
    int32_t fresh;
};

// ----------------------------------------------------------------- players
struct s_tnPlyr {
    s_tnCommon common;
    int32_t state;
    int32_t changes;
    int32_t coordSys;
    char obsName[256];
    void *obs;
    char plyrName[256];
    void *plyr;
    float fixed[6];
    float own[6];
    float world[6];
    s_tnList *sndNames;
    s_tnList *snds;
};

// Observers and players drop their references to an object that goes.
void _tnForgetObject(void *object);
void _tnPlyrForget(void *object);
// The root node a channel images from (observers hand it over).
void _tnChanSnode(void *chan, void *node);

// A copy of at most 255 characters into a 256-byte field.
void _tnCopyName(char *field, const char *text);
// A heap string in the library's memory (names kept before configuration).
char *_tnStrDup(const char *text);
// Lists of such heap names: add a copy (dropped when the list cannot take
// it), free them all, or make `dst` hold copies of `src`'s names.
void _tnAddName(s_tnList *names, const char *name);
void _tnClearNames(s_tnList *names);
void _tnCopyNames(s_tnList *dst, const s_tnList *src);
// Makes `dst` hold the same items as `src` (the items are shared, not copied).
void _tnCopyItems(s_tnList *dst, const s_tnList *src);
// A position and orientation kept as six floats (x, y, z, h, p, r).
void _tnPutXYZHPR(float pose[6], const float xyz[3], const float hpr[3]);
void _tnTakeXYZHPR(const float pose[6], float xyz[3], float hpr[3]);

// Registered by the classes of this header.
void _tnRegisterNodes(void);
void _tnRegisterStates(void);
void _tnRegisterEnv(void);
void _tnRegisterSndVol(void);
void _tnRegisterEmit(void);
void _tnRegisterChan(void);
void _tnRegisterEng(void);
void _tnRegisterWav(void);
void _tnRegisterObs(void);
void _tnRegisterPlyr(void);

#endif
