// Stand-ins until the explosion pools are built: they hand out nothing.
#include "banks.h"

ksObjBank::ksObjBank(int n, const char *, float, int, int, int, double life) : count(n), lifetime(life) {}
ksObjBank::~ksObjBank() {}
pfSequence *ksObjBank::getObjectSeq(double, float *)
{
    return nullptr;
}
void ksObjBank::updateObjects(double) {}
ksObject *ksObjBank::getObject()
{
    return nullptr;
}
void ksObjBank::freeObject(ksObject *) {}

ksSndBank::ksSndBank(int n, const char *, int) : count(n) {}
ksSndBank::~ksSndBank() {}
void ksSndBank::getSound(float *) {}
