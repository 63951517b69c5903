// Statistics and optimisation of an object's tree.
#include "kspfmisc.h"
#include "object.h"

void _ksObjStats(ksObject *obj)
{
    _ksTreeStats(obj->getName() ? obj->getName() : "", obj->getPf());
}

int _ksCombineGeodes(ksObject *obj)
{
    return _ksCombineTreeGeodes(obj->getPf());
}

int _ksRemeshObj(ksObject *obj)
{
    return _ksRemeshTree(obj->getPf());
}
