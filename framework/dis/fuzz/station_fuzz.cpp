// libFuzzer harness of a receiving DIS station.
#include "station_fuzz.h"

#include "arena.h"
#include "arenas.h"

#include <sanitizer/lsan_interface.h>

// The X library keeps allocations of its own for the process's life (the
// toolkit's graphics detection opens a window at configuration); they are
// not the module's.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libX11.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    stationfuzz::setUp();
    // The toolkit's records live in its mapped arenas, which the leak
    // checker does not look through unless told: what they point to is
    // still in use.
    for (plArena *a : {_pfSharedArena, _pfSemaArena})
        if (a)
            __lsan_register_root_region(plArenaBase(a), plArenaSize(a));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return stationfuzz::stationFuzzOne(data, size);
}
