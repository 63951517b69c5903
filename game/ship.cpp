#include "ship.h"
ksPosition *ksShip::scratch = nullptr;
ksShip::ksShip(const char *, const char *, const float *, unsigned cls, int) : isectClass(cls) {}
ksShip::~ksShip() {}
void ksShip::explode() {}
void ksShip::reset() {}
void ksShip::updateMotionModel(s_ksMotionCallbackStruct *) {}
int ksShip::motionModelCb(s_ksMotionCallbackStruct *) { return 0; }
