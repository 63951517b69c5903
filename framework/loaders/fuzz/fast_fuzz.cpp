// libFuzzer harness of the fast file reader.
#include "fast_fuzz.h"
#include "fuzzarena.h"

#include <sanitizer/lsan_interface.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The start-up's records are reachable only through lists in the
    // shared arena, which the leak checker does not search.
    __lsan::ScopedDisabler quiet;
    fastFuzzStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pfFuzzCheckArena([&] { fastFuzzOne(data, size); });
    return 0;
}
