// libFuzzer harness of the OpenFlight sound palettes and sound records.
#include "fltsound_fuzz.h"
#include "fuzzarena.h"

#include <sanitizer/lsan_interface.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The module's records are reachable only through lists in the shared
    // arena, which the leak checker does not search.
    __lsan::ScopedDisabler quiet;
    fltSoundFuzzStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pfFuzzCheckArena([&] { fltSoundFuzzOne(data, size); });
    return 0;
}
