// Every class of the library takes its row in the class table here.
#include "tnlocal.h"

void _tnRegisterClasses(void)
{
    static bool done;
    if (done)
        return;
    done = true;
    _tnRegisterSys();
    _tnRegisterFilePathClass();
    _tnRegisterScene();
    _tnRegisterSnd();
    _tnRegisterStandins();
}
