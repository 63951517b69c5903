// libFuzzer harness of the effects' ADF paragraphs.
#include "fxadf_fuzz.h"
#include "fuzzarena.h"

#include <sanitizer/lsan_interface.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Effects make toolkit objects: the program starts as the entities'
    // programs start (one process, configured), with the module started.
    // Those records are reachable only through lists in the shared arena,
    // which the leak checker does not search.
    __lsan::ScopedDisabler quiet;
    _ksInitMinSys();
    ksNotifyLevel(KS_NFY_FATAL);
    ksInitFx();
    _ksConfigMinSys();
    // The scanner's classes too: its lists live in the shared arena.
    adfFuzzRegister();
    entitiesAdfRegister();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pfFuzzCheckArena([&] { fxAdfFuzzOne(data, size); });
    return 0;
}
