// The eye point of the simulation: a positioned object whose position
// becomes the view of every channel attached to it. It binds its channels
// to one scene, one active environment and one default graphics-state set;
// it can be driven by a motion, tethered to a player (follow, spin, fixed),
// carry a volume and isectors (one of them keeps it above the terrain),
// degrade its channels under load and hide its player's own models from
// them. Defined from the ADF, resolved by name at configuration, updated
// once per frame by a post-frame system callback.
#ifndef KS_OBSERV_H
#define KS_OBSERV_H

#include "cpos.h"

class ksChannel;
class ksGfx;
class ksScene;
class ksStrList;

class ksObserver : public ksCPos {
public:
    enum { NameSize = 256, MaxFollow = 1000 };

    // Class-wide, made by initClass in the shared arena.
    static ksList *instances;
    static ksPosition *postmp; // the "tfixed" keyword's scratch
    static ksPosition *respos; // the resolved eye of the observer being updated
    static ksPosition *gcspos; // a scene's geocentric origin
    // Read by the application process only.
    static int flat_db;
    static int resolve_to_gcs;

    static int initClass();
    ksObserver();
    ~ksObserver() override;

    static ksObserver *find(const char *name);
    static ksObserver *get(int i);
    static int getNum();

    void printBody() override;
    int setProp(int token, float value) override;
    float getProp(int token) override;
    int update() override;
    int addFunc(int type, ksFunc fn, void *data) override;
    int remFunc(int type, ksFunc fn, void *data) override;

    void setTetherPos(const ksPosition *p);
    void getTetherPos(ksPosition *p) const;
    void setTetherOffset(float x, float y, float z);
    void getTetherOffset(float *x, float *y, float *z) const;
    void setChanShareMask(int mask);
    int getChanShareMask() const { return shareMask & 3; }
    void setStressLevel(float low, float high, float ramp);
    void getStressLevel(float *low, float *high, float *scale) const;
    int setGfx(ksGfx *g);
    ksGfx *getGfx() const { return gfx; }
    void setMot(ksCPos *m) { motion = m; }
    ksCPos *getMot() const { return motion; }
    int setVol(ksCPos *v);
    ksCPos *getVol() const { return volume; }
    void setPlyr(ksCPos *p) { player = p; }
    ksCPos *getPlyr() const { return player; }
    void setScene(ksScene *s);
    ksScene *getScene() const { return scene; }
    int add(ksCommon *env);
    int remove(ksCommon *env);
    int getNumEnv() const;
    ksCommon *getEnv(int i) const;
    ksCommon *getActiveEnv() const { return activeEnv; }
    int add(ksChannel *chan);
    int remove(ksChannel *chan);
    int getNumChan() const;
    ksChannel *getChan(int i) const;
    int addIsect(ksCommon *isect);
    int remIsect(ksCommon *isect);
    int getNumIsect() const;
    ksCommon *getIsect(int i) const;
    ksCommon *findIsect(int method) const;
    float getHAT() const { return hat; }
    float getSpinAngle() const { return spinAngle; }
    int isConfigured() const { return configured; }

    static int configureAll();
    static void updateAll(void *system, void *data);
    void updateTetherPos();
    static void preNodeMask(void *channel, void *observer);
    static void postNodeMask(void *channel, void *observer);
    static void handleDelete(ksChannel *chan);
    static void handleDeletePlayer(ksCommon *player);
    static void handleDeleteEnv(ksCommon *env);
    // A graphics-state set is being deleted: no observer keeps it.
    void forgetGfx(const ksGfx *g);

    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);

private:
    void configure(int numObservers);
    void passEnv(ksChannel *chan, ksCommon *env);
    void applyHAT();
    void applyStereo();
    void passRecords();

    int32_t state;
    int32_t configured;
    ksStrList *chanNames;
    ksList *chans;
    ksList *records;
    char sceneName[NameSize];
    ksScene *scene;
    char motionName[NameSize];
    ksCPos *motion;
    ksList *envs;
    char envName[NameSize];
    ksCommon *activeEnv;
    char gfxName[NameSize];
    ksGfx *gfx;
    char volName[NameSize];
    ksCPos *volume;
    ksStrList *isectNames;
    ksList *isects;
    float hat;
    float stereoSep;
    float stereoRange;
    float stereoAngle;
    int32_t cloak;
    char playerName[NameSize];
    ksCPos *player;
    float stressLow;
    float stressHigh;
    float stressScale;
    float stressFrac;
    int32_t stressState;
    int32_t appliedStress;
    int32_t tetherMode;
    int32_t tetherCoord;
    int32_t followWrapped;
    int32_t followIndex;
    int32_t followEntries;
    float followLag;
    float tetherOffset[3];
    ksList *followPositions;
    float spinAngle;
    float spinDelta;
    float spinRadius;
    float spinElev;
    ksPosition *tetherPos;
    int32_t shareMask;
    ksCallbackList *envAdded;
    ksCallbackList *envRemoved;
};

// A new definition run: the place and angles that the "position" and
// "euler" keywords carry from one observer paragraph to the next start
// from zero again.
void _ksObservResetDefinition(void);

#endif
