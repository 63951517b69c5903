// Every class of the library takes its row in the class table here.
#include "tnimage.h"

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
    _tnRegisterNodes();
    _tnRegisterStates();
    _tnRegisterEnv();
    _tnRegisterSndVol();
    _tnRegisterEmit();
    _tnRegisterChan();
    _tnRegisterEng();
    _tnRegisterWav();
    _tnRegisterObs();
    _tnRegisterPlyr();
}
