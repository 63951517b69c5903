// The framework's environment layer: what colours and lights each
// channel's view. Colour tables are named framework objects around a
// toolkit colour table, filled by explicit or automatic insertion and
// applied in the drawing process. Lights are positioned framework objects
// around a toolkit light and light model, applied per channel in the
// drawing process by the environment shown there, with fog and effects,
// under one time of day.
//
// - A fog reaches the drawing processes as the one element of its own
//   display list, and the display lists convert geometry through colour
//   tables: ksenv and ksdlist link each other (static libraries, so the
//   cycle links).
// - _ksRegisterEnv() fills every slot of the layer and the kernel's
//   environment hooks; ksInitSys calls it.
#ifndef KS_ENV_H
#define KS_ENV_H

#include "common.h"
#include "cpos.h"

class pfColortable;
class pfNode;
class pfLight;
class pfLightModel;
class ksChannel;
class ksObserver;
class ksDispList;
class ksStrList;
class pfFog;

// An rgba colour.
struct ksColor {
    float r, g, b, a;
    // "(r,g,b,a)=(%g, %g, %g, %g)", no newline.
    void print() const;
};

enum { KSCTAB_TYPE = 2000, KSCTAB_SIZE = 2001, KSCTAB_NUM_ELEMENTS = 2002 };
enum {
    KSCTAB_DIRECT = 0,
    KSCTAB_DIRECT_NO_COPIES = 1,
    KSCTAB_LINEAR_RGB = 2,
    KSCTAB_LINEAR_RGBA = 3,
    KSCTAB_LINEAR_INTENSITY = 4,
    KSCTAB_LINEAR_INTENSITY_ALPHA = 5
};

class ksColorTable : public ksCommon {
public:
    static int initClass();
    static int configureAll();
    static ksColorTable *find(const char *name);
    static ksColorTable *get(int i);
    static int getNum();
    static void deSelectAll();

    explicit ksColorTable(const ksColorTable *src);
    ~ksColorTable() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    ksColorTable &operator=(const ksColorTable &src);
    void localCopy(const ksColorTable &src);
    int setProp(int token, float value) override;
    float getProp(int token) override;
    int update() override;

    // Index 0 or more stores there (1, or 0 beyond the table); a negative
    // index inserts automatically: the entry's index, -1 when the table is
    // full or keeps no colours.
    int addColor(int index, float r, float g, float b, float a);
    int addColor(int index, const float rgba[4]);
    int getColor(int index, float *r, float *g, float *b, float *a) const;
    int findColor(const float rgba[4]) const;
    void setBase(float r, float g, float b, float a);
    void setExtent(float r, float g, float b, float a);
    void setScale(float r, float g, float b, float a);
    void getBase(float *r, float *g, float *b, float *a) const;
    void getExtent(float *r, float *g, float *b, float *a) const;
    void getScale(float *r, float *g, float *b, float *a) const;
    void select();
    void deSelect();
    pfColortable *getPf() const { return pfctab; }

    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);

private:
    // Entries automatic insertion may use: the toolkit table's real size.
    int capacity() const;

    uint32_t flags;
    int32_t type;
    int32_t size;
    int32_t numElements;
    ksColor base;
    ksColor extent;
    ksColor scale;
    pfColortable *pfctab;
    float *colors;
};

ksColorTable *ksNewCTab(void);
ksColorTable *ksNewCTabCopy(ksColorTable *src);
ksColorTable *ksFindCTab(const char *name);
ksColorTable *ksGetCTab(int i);
int ksGetNumCTab(void);
int ksCTabColor(ksColorTable *table, int index, float r, float g, float b, float a);
int ksGetCTabColor(ksColorTable *table, int index, float *r, float *g, float *b, float *a);
pfColortable *ksGetPfCTab(ksColorTable *table);

// Colour indices under the node become indices of the table; an entry the
// table cannot take keeps its old index (with a warning), and an index
// array several sets share is converted once.
void _ksUseCTab(pfNode *node, ksColorTable *table);
// ------------------------------------------------------------------ lights

enum {
    KSLIGHT_STATE = 2000,
    KSLIGHT_TYPE = 2001,
    KSLIGHT_TWOSIDE = 2002,
    KSLIGHT_SPOT_INTENSITY = 2003,
    KSLIGHT_SPOT_SPREAD = 2004,
    KSLIGHT_ATTEN_CONSTANT = 2005,
    KSLIGHT_ATTEN_LINEAR = 2006,
    KSLIGHT_ATTEN_QUADRATIC = 2007
};
enum { KSLIGHT_INFINITE = 0, KSLIGHT_LOCAL = 1, KSLIGHT_SPOT = 2, KSLIGHT_SUN = 3, KSLIGHT_MOON = 4 };
enum { KSLIGHT_AMBIENT = 0, KSLIGHT_DIFFUSE = 1 };

// OpenGL and the toolkit light at most this many lights in one context.
constexpr int KS_MAX_CHAN_LIGHTS = 8;

class ksLight : public ksCPos {
public:
    static int initClass();
    static ksLight *find(const char *name);
    static ksLight *get(int i);
    static int getNum();

    explicit ksLight(const ksLight *src);
    // Leaves every environment that lists it, switches its toolkit light
    // off in this process and deletes the toolkit objects.
    ~ksLight() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    ksLight &operator=(const ksLight &src);
    // Everything but the channels it was applied in.
    void localCopy(const ksLight &src);
    int setProp(int token, float value) override;
    float getProp(int token) override;
    // Hands the settings to the toolkit light and light model and switches
    // the light on or off in the current context (drawing process).
    int update() override;

    // Applies the light in the channel's context (drawing process): the
    // lights that do not belong there go off first.
    void chanUpdate(ksChannel *chan);
    // Switches off, in the current context, every light that is not one
    // of the lights the channel's environment applies there now; with no
    // environment applying, every light never applied in the channel.
    static void disable(ksChannel *chan);
    void scale(float ambient, float diffuse);

    // Azimuth (0 along +y, 90 along -x), elevation and range, in degrees
    // and database units; sets the position.
    void setPosVec(float azimuth, float elevation, float range);
    void getPosVec(float *azimuth, float *elevation, float *range) const;
    void setOrientVec(float x, float y, float z);
    void getOrientVec(float *x, float *y, float *z) const;
    // Heading and pitch of a spot light: pitch 0 down, 90 level, 180 up.
    void setOrient(float heading, float pitch);
    void getOrient(float *heading, float *pitch) const;
    void setColor(int kind, float r, float g, float b);
    void getColor(int kind, float *r, float *g, float *b) const;
    int getType() const { return type; }
    pfLight *getPf() const { return pflight; }
    pfLightModel *getPfModel() const { return pfmodel; }
    // Whether the light was applied in the channel.
    bool appliedIn(const ksChannel *chan) const;

    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);

private:
    int32_t type;
    int32_t twoSide;
    float azimuth;
    float elevation;
    float range;
    float ambient[3];
    float baseAmbient[3];
    float diffuse[3];
    float baseDiffuse[3];
    float spotDir[3];
    float spotHeading;
    float spotPitch;
    float spotIntensity;
    float spotSpread;
    float atten[3];
    pfLight *pflight;
    pfLightModel *pfmodel;
    ksList *chans;
};

ksLight *ksNewLight(void);
ksLight *ksNewLightCopy(ksLight *src);
ksLight *ksFindLight(const char *name);
ksLight *ksGetLight(int i);
int ksGetNumLight(void);
void ksLightVec(ksLight *light, float azimuth, float elevation, float range);
void ksGetLightVec(ksLight *light, float *azimuth, float *elevation, float *range);
void ksSpotLightDirVec(ksLight *light, float x, float y, float z);
void ksGetSpotLightDirVec(ksLight *light, float *x, float *y, float *z);
void ksSpotLightOrient(ksLight *light, float heading, float pitch);
void ksGetSpotLightOrient(ksLight *light, float *heading, float *pitch);
void ksLightColor(ksLight *light, int kind, float r, float g, float b);
void ksGetLightColor(ksLight *light, int kind, float *r, float *g, float *b);
pfLight *ksGetPfLight(ksLight *light);
pfLightModel *pfGetPfLightModel(ksLight *light);

// The lights the drawing process applies in a channel now: set by the
// environment around its lights' channel updates, read by
// ksLight::disable. Process-local (each drawing process its own).
void _ksLightsApplying(ksChannel *chan, ksLight *const *lights, int n);

// --------------------------------------------------------------------- fog

enum { KSFOG_STATE = 2000, KSFOG_TYPE = 2001, KSFOG_FUNCTION = 2002, KSFOG_NEAR = 2003, KSFOG_FAR = 2004 };
enum { KSFOG_VERTEX = 0, KSFOG_PIXEL = 1 };
enum { KSFOG_LINEAR = 0, KSFOG_EXP = 1, KSFOG_EXP2 = 2, KSFOG_SPLINE = 3 };
constexpr int KS_MAX_FOG_RAMP = 14;

// One visibility description turned into a toolkit fog, which reaches the
// drawing processes as the one element of the fog's own display list.
class ksFog : public ksCommon {
public:
    static int initClass();
    static int configureAll();
    static ksFog *find(const char *name);
    static ksFog *get(int i);
    static int getNum();

    explicit ksFog(const ksFog *src);
    ~ksFog() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    ksFog &operator=(const ksFog &src);
    void localCopy(const ksFog &src);
    int setProp(int token, float value) override;
    float getProp(int token) override;
    // Hands what changed to the toolkit fog and, for an enabled fog, to
    // every buffer copy of the display list, which it switches on.
    int update() override;

    void setColor(float r, float g, float b);
    void setColor(const float rgb[3]);
    void getColor(float *r, float *g, float *b) const;
    void getColor(float rgb[3]) const;
    void setResetColor(float r, float g, float b);
    void getResetColor(float *r, float *g, float *b) const;
    // Index 0 to 13; others are refused with a warning. The toolkit takes
    // at most 12 points (the last one kept).
    void setRampVal(int index, float range, float density);
    void getRampVal(int index, float *range, float *density) const;
    int getNumRampVal() const { return numRamp; }
    // Puts the display list on one channel with a draw mode, or (null) on
    // none.
    void setChan(ksChannel *chan, int mode);
    pfFog *getPf() const { return pffog; }
    ksDispList *getDList() const { return dlist; }

private:
    uint32_t changes;
    int32_t type;
    int32_t function;
    float color[3];
    float resetColor[3];
    float nearRange;
    float farRange;
    int32_t numRamp;
    float rampRange[KS_MAX_FOG_RAMP];
    float rampDensity[KS_MAX_FOG_RAMP];
    pfFog *pffog;
    ksDispList *dlist;
    int32_t fogElem;
    // The channel the display list is on, and its draw mode.
    ksChannel *onChan;
    int32_t onMode;
};

ksFog *ksNewFog(void);
ksFog *ksNewFogCopy(ksFog *src);
ksFog *ksFindFog(const char *name);
ksFog *ksGetFog(int i);
int ksGetNumFog(void);
void ksFogColor(ksFog *fog, float r, float g, float b);
void ksGetFogColor(ksFog *fog, float *r, float *g, float *b);
void ksFogRamp(ksFog *fog, int index, float range, float density);
void ksGetFogRamp(ksFog *fog, int index, float *range, float *density);
int ksGetFogNumRamp(ksFog *fog);
pfFog *ksGetPfFog(ksFog *fog);

// ------------------------------------------------------------ environments

enum {
    KSENV_STATE = 2000,
    KSENV_TOD = 2001,
    KSENV_NEAR = 2002,
    KSENV_FAR = 2003,
    KSENV_FOG_TYPE = 2004,
    KSENV_FOG_FUNCTION = 2005
};
enum { KSENV_SKY = 0, KSENV_VIS = 1 };
// Effect kinds the environment keeps apart.
enum { KSENVFX_CLOUD = 1, KSENVFX_GROUNDFOG = 2, KSENVFX_STORM = 3 };

// What surrounds an observer's eye: sky and visibility colours, the
// visibility range, lights, a fog per channel and the effects, all dimmed
// by one time of day.
class ksEnv : public ksCommon {
public:
    static int initClass();
    static int configureAll();
    static ksEnv *find(const char *name);
    static ksEnv *get(int i);
    static int getNum();

    explicit ksEnv(const ksEnv *src);
    // Unties channels and observers and deletes the channel fogs it made;
    // lights, effects and the environment fog stay.
    ~ksEnv() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    ksEnv &operator=(const ksEnv &src);
    void localCopy(const ksEnv &src);
    int setProp(int token, float value) override;
    float getProp(int token) override;

    // Takes out the lights and effects its last run resolved by name (those
    // added by hand stay) and resolves the names again. Kept as the system
    // has it: a channel fog keeps the type, function and ramp copied at its
    // channel's first attach; range and colour follow every frame.
    int configure();
    int add(ksChannel *chan);
    int remove(ksChannel *chan);
    // Application process, once per frame and channel.
    int appUpdate(ksChannel *chan, ksObserver *obs);
    // Drawing process, before the channel's scene: lights and channel fog.
    void drawUpdate(ksChannel *chan);
    // Clamps to 0.001 .. 1 and derives every colour and the sun and moon
    // from it; the same value gives the same result however often.
    void setTOD(float t);
    float getTOD() const { return tod; }

    void setColor(int kind, float r, float g, float b);
    void setColor(int kind, const float rgb[3]);
    void getColor(int kind, float *r, float *g, float *b) const;
    void getColor(int kind, float rgb[3]) const;
    // The colour of this frame only (effects blending); the base stays.
    void setCurColor(int kind, const float rgb[3]);
    void getResetColor(float rgba[4]) const;
    void getResetColor(float *r, float *g, float *b, float *a) const;

    int addLight(ksLight *light);
    int remLight(ksLight *light);
    int getNumLight() const;
    ksLight *getLight(int i) const;
    int addEnvfx(ksCommon *fx);
    int remEnvfx(ksCommon *fx);
    int getNumEnvfx() const;
    ksCommon *getEnvfx(int i) const;
    int getNumCloud() const;
    ksCommon *getCloud(int i) const;
    int getNumStorm() const;
    ksCommon *getStorm(int i) const;
    ksCommon *getGroundFog() const { return groundFog; }
    void setFog(ksFog *fog);
    ksFog *getFog() const { return fog; }
    // The channel fog of a channel the environment knows, else null.
    ksFog *getChanFog(const ksChannel *chan) const;
    int getNumAttached(const ksChannel *chan) const;
    void makeDefaultLight();

    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);

    // The channels the environment keeps a fog for.
    ksList *getSeenChans() const { return chans; }

    // Blends the effects into a channel's fog by where the eye is: ground
    // fog, then storms, then cloud layers, each from what the last left.
    void updateEnvfxs(ksChannel *chan, ksObserver *obs, ksFog *chanFog);
    void updateGFog(ksPosition *eye, ksFog *chanFog);
    void updateStorms(ksChannel *chan, ksPosition *eye, ksFog *chanFog);
    // The last cloud layer update's result, 0 when none ran.
    int updateClouds(ksChannel *chan, ksObserver *obs, ksFog *chanFog);

private:

    ksList *chans;
    ksList *attached;
    ksList *chanFogs;
    ksFog *fog;
    float tod;
    ksStrList *lightNames;
    ksList *lights;
    float nearVis;
    float farVis;
    float visColor[4];
    float baseVisColor[4];
    ksStrList *fxNames;
    ksList *effects;
    ksList *clouds;
    ksList *storms;
    ksCommon *groundFog;
    float skyColor[4];
    float baseSkyColor[4];
    ksLight *defaultLight;
    // What the last configuration resolved by name, taken out again by the
    // next one before it resolves the names anew.
    ksList *resolvedLights;
    ksList *resolvedFx;
};

ksEnv *ksNewEnv(void);
ksEnv *ksNewEnvCopy(ksEnv *src);
ksEnv *ksFindEnv(const char *name);
ksEnv *ksGetEnv(int i);
int ksGetNumEnv(void);
void ksEnvColor(ksEnv *env, int kind, float r, float g, float b);
void ksGetEnvColor(ksEnv *env, int kind, float *r, float *g, float *b);
int ksAddEnvLight(ksEnv *env, ksLight *light);
int ksRemEnvLight(ksEnv *env, ksLight *light);
int ksGetEnvNumLight(ksEnv *env);
ksLight *ksGetEnvLight(ksEnv *env, int i);
int ksAddEnvEnvfx(ksEnv *env, ksCommon *fx);
int ksRemEnvEnvfx(ksEnv *env, ksCommon *fx);
int ksGetEnvNumEnvfx(ksEnv *env);
ksCommon *ksGetEnvEnvfx(ksEnv *env, int i);
void ksEnvFog(ksEnv *env, ksFog *fog);
ksFog *ksGetEnvFog(ksEnv *env);

// What environments need of environment effects and cloud layers by way
// of the plain framework object; filled by _ksRegisterEnv. Emptied, no
// effect is found by name and effects added by hand have no type.
struct ksEnvfxHooks {
    ksCommon *(*find)(const char *name);
    // 1 cloud layer, 2 ground fog, 3 storm.
    int (*type)(ksCommon *fx);
    void (*getColor)(ksCommon *fx, float rgba[4]);
    void (*getResetColor)(ksCommon *fx, float rgba[4]);
    void (*setColor)(ksCommon *fx, const float rgba[4]);
    // A cloud layer's display lists on the channels, by the state.
    void (*setDListState)(ksCommon *fx, ksList *chans, int state);
    void (*setChanDListState)(ksCommon *fx, ksChannel *chan, int state);
    void (*setTopColor)(ksCommon *fx, const float rgba[4]);
    void (*setSkirtColor)(ksCommon *fx, const float rgba[4]);
};
void _ksEnvfxHooks(const ksEnvfxHooks *hooks);
const ksEnvfxHooks &_ksGetEnvfxHooks(void);

// ----------------------------------------------------- environment effects

class ksEnvfx;
ksEnvfx *ksNewEnvfx(void);
ksEnvfx *ksNewEnvfxCopy(ksEnvfx *src);
ksEnvfx *ksFindEnvfx(const char *name);
ksEnvfx *ksGetEnvfx(int i);
int ksGetNumEnvfx(void);
void ksEnvfxColor(ksEnvfx *fx, float r, float g, float b);
void ksGetEnvfxColor(ksEnvfx *fx, float *r, float *g, float *b);
// A storm's player (any positioned object; players are).
void ksEnvfxPlyr(ksEnvfx *fx, ksCPos *player);
ksCPos *ksGetEnvfxPlyr(ksEnvfx *fx);
void ksCloudTexFile(ksEnvfx *fx, const char *file);

// Fills the colour tables' slots of the kernel's tables (class and the
// environment hooks it reads of colour tables).
void _ksRegisterCTab(void);
// Fills every slot of this layer: colour tables, lights, fog,
// environments and their effects, the kernel's environment hooks and the
// effect hooks of the environments.
void _ksRegisterEnv(void);

#endif
