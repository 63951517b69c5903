#include "vocab.h"

#include "object.h"
#include "part.h"

bool zarvoIsectHit(ksIsector *isect, ksObject **obj, ksPart **part, unsigned *cls)
{
    *obj = nullptr;
    *cls = 0;
    *part = static_cast<ksPart *>(ksGetIsectHitObj(isect, KSIS_HIT_PART));
    if (*part) {
        *obj = ksGetPartObj(*part);
        *cls = ksGetPartClass(*part);
        return true;
    }
    *obj = static_cast<ksObject *>(ksGetIsectHitObj(isect, KSIS_HIT_OBJ));
    if (!*obj)
        return false;
    *cls = ksGetObjClass(*obj);
    return true;
}
