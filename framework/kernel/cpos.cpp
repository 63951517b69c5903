// The stand-in positioned base and the flat position functions.
#include "cpos.h"

#include "classdef.h"

void ksCPos::setPos(const ksPosition *p)
{
    if (p)
        pos = *p;
}

void ksCPos::getPos(ksPosition *p) const
{
    if (p)
        *p = pos;
}

namespace {
// The object as a positioned one, null when it is not.
ksCPos *positioned(void *obj)
{
    if (_ksIsRecord(obj) || _ksIsBaseNode(ksGetType(obj)))
        return nullptr;
    return dynamic_cast<ksCPos *>(static_cast<ksCommon *>(obj));
}
} // namespace

int ksPos(void *obj, ksPosition *p)
{
    if (!obj || !p)
        return -3;
    if (ksGetType(obj) == KS_POSITION_CLASS) {
        *static_cast<ksPosition *>(obj) = *p;
        return 0;
    }
    if (!ksClassDef::isCPPClass(obj)) {
        ksClassDef::setUserPos(obj, p);
        return 0;
    }
    ksCPos *c = positioned(obj);
    if (!c)
        return -4;
    c->setPos(p);
    return 0;
}

int ksGetPos(void *obj, ksPosition *p)
{
    if (!obj || !p)
        return -3;
    if (ksGetType(obj) == KS_POSITION_CLASS) {
        *p = *static_cast<const ksPosition *>(obj);
        return 0;
    }
    if (!ksClassDef::isCPPClass(obj)) {
        ksClassDef::getUserPos(obj, p);
        return 0;
    }
    ksCPos *c = positioned(obj);
    if (!c)
        return -4;
    c->getPos(p);
    return 0;
}
