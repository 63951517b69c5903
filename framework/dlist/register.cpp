// What the kernel calls of this layer, handed to its hook table.
#include "ksdlist.h"

#include "kshooks.h"

void _ksRegisterDlist(void)
{
    // All kinds, underflows included: the system's flag asks for every
    // exception to be reported.
    const ksHelperHooks helpers = {_ksEnableAllFPEs, _ksDisableFPEs};
    _ksHelperHooks(&helpers);
    _ksRegisterDLists();
}
