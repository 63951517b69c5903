// A stand-in for the positioned base of channels, observers and the
// entities: a ksCommon with a position value that ksPos and ksGetPos set
// and read. The full class (position callbacks, change flags, the set and
// get forms, the world position) replaces it.
#ifndef KS_CPOS_H
#define KS_CPOS_H

#include "common.h"
#include "kspos.h"

class ksCPos : public ksCommon {
public:
    ksCPos(ksClassId id, const ksCommon *src) : ksCommon(id, src) {}

    virtual void setPos(const ksPosition *p);
    virtual void getPos(ksPosition *p) const;

protected:
    ksPosition pos;
};

#endif
