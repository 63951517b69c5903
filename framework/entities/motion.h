// Motions: positions produced frame by frame by a motion model, one of
// eleven functions chosen by index (100 to 104 the framework's own, in
// motmodels.cpp; 105 to 110 the application's), called with the reason and
// the mouse of the I/O map.
//
// Kept as the system has it (callers rely on it): a model index without a
// function is reported every frame and event; spin stores its position
// directly (no posChanged, no callbacks, no derived quantities); UFO steps
// a fixed 0.033 an update, so its speed follows the frame rate; fly's
// heading formula "h -= s - pitch rate * s"; the sign of spin's zoom rule 1.
#ifndef KS_MOTION_H
#define KS_MOTION_H

#include "cpos.h"

class ksIsector;
class ksMotion;
class ksStrList;

enum {
    KSMOT_SPIN = 100,
    KSMOT_DRIVE = 101,
    KSMOT_UFO = 102,
    KSMOT_WARP = 103,
    KSMOT_FLY = 104,
    KSMOT_USER1 = 105,
    KSMOT_USER6 = 110
};
enum { KSMOT_INIT = 1, KSMOT_RESET = 2, KSMOT_UPDATE = 3, KSMOT_CLEANUP = 4 };
enum { KSMOT_EV_INIT = 1, KSMOT_EV_RESET = 2, KSMOT_EV_SWITCH = 4 };
enum {
    KSMOT_STATE = 2000,
    KSMOT_MODEL = 2001,
    KSMOT_XSCALE = 2002,
    KSMOT_YSCALE = 2003,
    KSMOT_RADIUS = 2004,
    KSMOT_GAS = 2005,
    KSMOT_BRAKE = 2006,
    KSMOT_WHEEL = 2007,
    KSMOT_UFOVEL = 2008,
    KSMOT_XMIN = 2009,
    KSMOT_YMIN = 2010,
    KSMOT_XMAX = 2011,
    KSMOT_YMAX = 2012,
    KSMOT_FLYVEL = 2013
};

// What a model function is called with.
struct s_ksMotionCallbackStruct {
    int32_t reason;
    float mx;
    float my;
    int32_t lbut;
    int32_t mbut;
    int32_t rbut;
    double time;
    ksMotion *motion;
    void *userData;
};
typedef int (*ksMotionFunc)(s_ksMotionCallbackStruct *);

// The models' own state, copied as one block, never as a byte range of
// the object.
struct s_ksMotionModelState {
    float spinRadius;
    float spinDist;
    float pivot[2];
    float leftAnchor[2];
    int32_t leftHeld;
    float spinHeading;
    float spinPitch;
    float zoomRate;
    float zoomDir;
    int32_t middleHeld;
    float middleAnchor[2];
    float lastMiddle[2];
    float ufoVelocity;
    float driveSpeed;
    float gas;
    float wheel;
    float brake;
    float regionXMin, regionXMax;
    float regionYMin, regionYMax;
    float warpHeight;
    float flyVelocity;
    float flySpeed;
};

class ksMotion : public ksCPos {
public:
    static int motstate;
    static int flat_db;
    static ksMotionFunc motion_funcs[11];
    // The I/O map's mouse; missing devices read as 0, and tests point these
    // at their own values.
    static float *mx, *my;
    static int *lbut, *rbut, *mbut;

    static int initClass();
    static int configureAll();
    static void updateAll();
    static ksMotion *find(const char *name);
    static ksMotion *get(int i);
    static int getNum();
    // Indices 100 to 104 can be replaced only between initClass and
    // configureAll.
    static int Register(int index, ksMotionFunc fn);
    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);
    // The framework's own models (spin, drive, UFO, warp, fly).
    static int spinCallback(s_ksMotionCallbackStruct *cb);
    static int spinInit(s_ksMotionCallbackStruct *cb);
    static int spinReset(s_ksMotionCallbackStruct *cb);
    static int spinUpdate(s_ksMotionCallbackStruct *cb);
    static int spinCleanup(s_ksMotionCallbackStruct *cb);
    static int driveCallback(s_ksMotionCallbackStruct *cb);
    static int driveInit(s_ksMotionCallbackStruct *cb);
    static int driveReset(s_ksMotionCallbackStruct *cb);
    static int driveUpdate(s_ksMotionCallbackStruct *cb);
    static int driveCleanup(s_ksMotionCallbackStruct *cb);
    static int UFOCallback(s_ksMotionCallbackStruct *cb);
    static int UFOInit(s_ksMotionCallbackStruct *cb);
    static int UFOReset(s_ksMotionCallbackStruct *cb);
    static int UFOUpdate(s_ksMotionCallbackStruct *cb);
    static int UFOCleanup(s_ksMotionCallbackStruct *cb);
    static int warpCallback(s_ksMotionCallbackStruct *cb);
    static int warpInit(s_ksMotionCallbackStruct *cb);
    static int warpReset(s_ksMotionCallbackStruct *cb);
    static int warpUpdate(s_ksMotionCallbackStruct *cb);
    static int warpCleanup(s_ksMotionCallbackStruct *cb);
    static int flyCallback(s_ksMotionCallbackStruct *cb);
    static int flyInit(s_ksMotionCallbackStruct *cb);
    static int flyReset(s_ksMotionCallbackStruct *cb);
    static int flyUpdate(s_ksMotionCallbackStruct *cb);
    static int flyCleanup(s_ksMotionCallbackStruct *cb);
    // The model's name in messages ("UNKNOWN" outside 100 to 110).
    static const char *modelName(int index);

    explicit ksMotion(const ksMotion *src);
    ~ksMotion() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    int setProp(int token, float value) override;
    float getProp(int token) override;
    int update() override;
    virtual ksMotion &operator=(const ksMotion &src);
    void localCopy(const ksMotion &src);

    int reset();
    int setInitPos(const ksPosition *pos);
    void getInitPos(double *x, double *y, double *z, double *h, double *p, double *r) const;
    void getInitPos(double *x, double *y, double *z) const;
    int getENUHPR(float *h, float *p, float *r);
    int addIsect(ksIsector *isect);
    int remIsect(ksIsector *isect);
    int getNumIsect() const;
    ksIsector *getIsect(int i) const;
    ksIsector *findIsect(int method) const;

    // Whether the motion was made after the class started (usable).
    bool usable() const { return isects != nullptr; }
    int getModel() const { return model; }
    void requestReset() { events |= KSMOT_EV_RESET; }
    int getPendingModel() const { return pending; }
    uint32_t getEvents() const { return events; }
    float getXScale() const { return xScale; }
    float getYScale() const { return yScale; }

    // The models' fields, public to the model functions.
    double lastTime;
    s_ksMotionModelState st;
    double enuH, enuP, enuR;

private:
    void call(s_ksMotionCallbackStruct *cb);
    void modelProp(int owner, float *field, float value);

    int32_t model;
    int32_t pending;
    uint32_t events;
    float xScale;
    float yScale;
    ksPosition *initPos;
    ksStrList *isectNames;
    ksList *isects;
};

ksMotion *ksNewMot(void);
ksMotion *ksNewMotCopy(ksMotion *src);
ksMotion *ksFindMot(const char *name);
ksMotion *ksGetMot(int i);
int ksGetNumMot(void);
int ksMotInitPos(ksMotion *mot, ksPosition *pos);
int ksMotRegister(int index, ksMotionFunc fn);
int ksMotResetPos(ksMotion *mot);
int ksGetMotENUHPR(ksMotion *mot, float *h, float *p, float *r);
int ksAddMotIsect(ksMotion *mot, ksIsector *isect);
int ksRemMotIsect(ksMotion *mot, ksIsector *isect);
int ksGetMotNumIsect(ksMotion *mot);
ksIsector *ksGetMotIsect(ksMotion *mot, int i);
// How the players let go of a motion being deleted (set by the players).
void _ksSetMotionPlayerUntie(void (*fn)(ksMotion *));
// Fills the motions' slot of the kernel's class table.
void _ksRegisterMotions(void);

#endif
