// The airship that hovers at 250 over the train's engine and follows it.
#ifndef ZARVO_BLIMP_H
#define ZARVO_BLIMP_H

#include "vehicle.h"
#include "vocab.h"

class ksMotion;
class ksObject;
class ksPlayer;
class ksPosition;
class ksTrain;
struct s_tnSound;

class ksBlimp : public ksVehicle {
public:
    int userKind() const override { return ZARVO_KIND_BLIMP; }
    explicit ksBlimp(ksTrain *train);
    ~ksBlimp() override;

    void explode(float *position);
    void reset() override;
    void updateMotionModel(s_ksMotionCallbackStruct *cb);
    static int motionModelCb(s_ksMotionCallbackStruct *cb);

    // Set to 0 by reset.
    int hits = 0;
    ksTrain *train = nullptr;
    ksPlayer *player = nullptr;
    ksObject *object = nullptr;
    ksMotion *motion = nullptr;
    // x, y and the height, then the angle from the train; curPos[4] and curPos[5] are kept at
    // zero.
    float curPos[6] = {};
    // Given to the object as its intersection class at construction.
    int isectClass = ZARVO_CLS_BLIMP;
    s_tnSound *sound = nullptr;
    // Nonzero after explode, so a second explode does nothing.
    int exploded = 0;

    // Shared by all blimps and made by the first one.
    static ksPosition *scratch;
};

#endif
