// Stand-ins until the train is built: no cars, and the engine stands at
// the origin.
#include "train.h"

ksTrainCar::ksTrainCar(ksTrain *t, const char *, unsigned cls, float offset, int n)
    : train(t), timeOffset(offset), number(n), isectClass(static_cast<int>(cls))
{
}
ksTrainCar::~ksTrainCar() {}
void ksTrainCar::reset() {}
void ksTrainCar::explode() {}
void ksTrainCar::updateMotionModel(s_ksMotionCallbackStruct *) {}
int ksTrainCar::motionModelCb(s_ksMotionCallbackStruct *)
{
    return 0;
}

ksTrain::ksTrain() {}
ksTrain::~ksTrain() {}
void ksTrain::reset() {}
void ksTrain::start() {}
void ksTrain::stop() {}
void ksTrain::getLocation(float *x, float *y, float *heading)
{
    *x = 0.0f;
    *y = 0.0f;
    *heading = 0.0f;
}
ksTrainCar *ksTrain::getTrainCar(int)
{
    return nullptr;
}
void ksTrain::turnOffSound() {}
