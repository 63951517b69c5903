// libFuzzer harness of a receiving DIS station.
#include "station_fuzz.h"

#include "arena.h"
#include "arenas.h"

#include <sanitizer/lsan_interface.h>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Nothing is drawn: the toolkit's frame clock and graphics detection
    // find no display, rather than open a window on whatever server the
    // default display names.
    setenv("DISPLAY", ":65000", 1);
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
