#include "balloon.h"
ksPosition *ksBalloon::scratch = nullptr;
ksBalloon::ksBalloon(int k, float x, float y, float z) : kind(k) { curPos[0] = x; curPos[1] = y; curPos[2] = z; }
ksBalloon::~ksBalloon() {}
void ksBalloon::explode() {}
void ksBalloon::enable() {}
void ksBalloon::disable() {}
void ksBalloon::reset() {}
void ksBalloon::updateMotionModel(s_ksMotionCallbackStruct *) {}
int ksBalloon::motionModelCb(s_ksMotionCallbackStruct *) { return 0; }
