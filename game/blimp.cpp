#include "blimp.h"
ksPosition *ksBlimp::scratch = nullptr;
ksBlimp::ksBlimp(ksTrain *t) : train(t) {}
ksBlimp::~ksBlimp() {}
void ksBlimp::explode(float *) {}
void ksBlimp::reset() {}
void ksBlimp::updateMotionModel(s_ksMotionCallbackStruct *) {}
int ksBlimp::motionModelCb(s_ksMotionCallbackStruct *) { return 0; }
