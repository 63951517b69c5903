// What a piece may ask of the game: the scene it lives in, the clock,
// whether sounds are on, the choice of aircraft and level, copies of the
// data set's sounds and objects, the explosions, and the hit and collision
// rules. The controller (`zarvo`) implements it beside the application
// shell; pieces reach it through `gGame` and include neither. The game
// object lives in the framework's shared arena and every process is forked
// from the one image, never exec'd, so its virtual table is valid in each.
#ifndef ZARVO_SERVICES_H
#define ZARVO_SERVICES_H

#include "vocab.h"

#include <atomic>

class ksIsector;
class ksPart;
class pfHit;
class pfNode;
struct s_tnScene;
struct s_tnSound;

class zarvoServices {
public:
    // The shell's sound flag and frame times, which it keeps up to date.
    zarvoServices(const int &soundFlag, const float &frameTime, const float &timeScale);
    virtual ~zarvoServices();

    // The hit rules of the isectors: the player's rounds and bombs, and
    // the enemies' rounds.
    static int isectorDiscCb(ksIsector *isect, unsigned cls, pfHit *hit, void *data);
    static int enemyIsectorDiscCb(ksIsector *isect, unsigned cls, pfHit *hit, void *data);

    // The first sequence in a node tree, depth first.
    static pfNode *getSequence(pfNode *node);

    // Copies of the data set's sounds and objects (the shell's).
    virtual s_tnSound *copySnd(const char *name) = 0;
    virtual s_tnSound *copySnd(s_tnSound *sound) = 0;
    virtual ksObject *copyObj(const char *name, ksScene *scene, int makeMode, float value) = 0;
    virtual ksObject *copyObj(ksObject *obj, ksScene *scene, int makeMode, float value) = 0;
    virtual ksObject *copyStaticObj(ksObject *obj, float value) = 0;

    // What a round (ZARVO_HIT_*) or a collision did to what it hit.
    virtual void detonate(int kind, float *position, ksObject *obj, ksPart *part, unsigned cls) = 0;
    virtual void collision(ksObject *obj, unsigned cls) = 0;
    // Explosions from the pools, with their sounds.
    virtual void createFlakExplosion(float *position) = 0;
    virtual void createAirExplosion(float *position) = 0;
    virtual void createSmallGroundExplosion(float *position) = 0;
    virtual void createBigGroundExplosion(float *position) = 0;
    // The game back at its start, after the player's crash.
    virtual void reset() = 0;
    // Views a piece switches to.
    virtual void changeWindowLayout(int layout) = 0;
    virtual void tetherTrainBack() = 0;
    // Whether mouse button `button` (ZARVO_MOUSE_*) acts in play this
    // frame, given that it is `down`: a button still held from the
    // selection screen acts only once it has been let go.
    virtual bool playButton(int button, int down) = 0;

    ksUserSelections selection;
    ksPlaneTypeRecord planes[6];
    ksScene *mainScene = nullptr;
    s_tnScene *soundScene = nullptr;
    ksInputStruct input = {};
    const int &soundFlag;
    const float &frameTime;
    const float &timeScale;

    double now = 0.0;
    // Read by the draw side as well.
    std::atomic<double> randomValue{0.0};
};

// The game, as its pieces see it: set when the game object is built.
extern zarvoServices *gGame;

#endif
