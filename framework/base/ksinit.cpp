// The one start of the base library, once per process.
#include "ksbase.h"

namespace {
bool started;
}

int ksInitUtil(void)
{
    if (started)
        return -4;
    _ksInitMem();
    _ksInitMat();
    _ksInitMath();
    _ksInitNotify();
    _ksInitScan();
    _ksInitLList();
    _ksInitShMemQ();
    _ksInitSocket();
    started = true;
    return 0;
}
