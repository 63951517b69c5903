// The entities' registration with the kernel's class table.
#include "ksentities.h"

#include "ksenv.h"
#include "kspfmisc.h"

void ksRegisterEntities(void)
{
    _ksRegisterCTab();
    _ksRegisterPfMisc();
    _ksRegisterVolumes();
}
