// The train: an engine and seven cars that run along one path, with the
// bunkers beside the track and the bridge's gaps in their way.
//
// - A falling car moves along its own heading and pitch (curHpr), never the
//   class scratch position's (which holds whichever car was placed last). A
//   crashed car (out of the scene) does nothing until its reset, so an update
//   that still reaches it neither scores nor explodes again.
// - Paths live in the application process's heap: a car frees its share at
//   reset and deletion, and the train frees its segments after its cars. The
//   "Train" sound is the data set's own (tnFindSnd) and stays.
#ifndef ZARVO_TRAIN_H
#define ZARVO_TRAIN_H

#include "vehicle.h"

struct ksPath;
struct s_tnSound;
class ksBridge;
class ksBunker;
class ksMotion;
class ksObject;
class ksPlayer;
class ksTrain;

class ksTrainCar : public ksVehicle {
public:
    ksTrainCar(ksTrain *train, const char *name, unsigned cls, float timeOffset, int number);
    ~ksTrainCar() override;

    void reset() override;
    int userKind() const override { return ZARVO_KIND_CAR; }
    void explode();
    void start() {}
    void stop() {}
    void updateMotionModel(s_ksMotionCallbackStruct *cb);
    static int motionModelCb(s_ksMotionCallbackStruct *cb);

    int hits = 0;
    int inScene = 1;
    ksTrain *train = nullptr;
    ksPlayer *player = nullptr;
    ksObject *object = nullptr;
    ksMotion *motion = nullptr;
    float curPos[3] = {};
    float curHpr[3] = {};
    ksPath *path = nullptr;
    double timeOffset = 0.0;
    int exploded = 0;
    int state = 0;
    int number = 0;
    int isectClass = 0;
    float crashHeight = -1.0f;
};

class ksTrain : public ksVehicle {
public:
    // The slots where the game keeps the bridge and the four bunkers in the
    // train's way (read at each step: either may be deleted first).
    explicit ksTrain(ksBridge *const *bridge = nullptr, ksBunker *const *bunkers = nullptr);
    ~ksTrain() override;

    void reset() override;
    void start();
    void stop();
    // The engine's x, y and heading.
    void getLocation(float *x, float *y, float *heading);
    // 10 engine, 11 coal car, 12 to 15 cars 1 to 4, 16 artillery car,
    // 17 caboose; none for any other number.
    ksTrainCar *getTrainCar(int number);
    void turnOffSound();

    ksPath *path = nullptr;
    ksTrainCar *engine = nullptr;
    ksTrainCar *coalCar = nullptr;
    ksTrainCar *cars[4] = {};
    ksTrainCar *caboose = nullptr;
    ksTrainCar *artilCar = nullptr;
    s_tnSound *sound = nullptr;
    ksBridge *const *bridge = nullptr;
    ksBunker *const *bunkers = nullptr;
};

#endif
