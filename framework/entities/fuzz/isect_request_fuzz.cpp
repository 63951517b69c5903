// libFuzzer harness of isector result requests.
#include "isect_request_fuzz.h"
#include "fuzzarena.h"

#include <sanitizer/lsan_interface.h>

namespace {
IsectRequestFixture *fixture;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The start-up's records are reachable only through lists in the
    // shared arena, which the leak checker does not search.
    __lsan::ScopedDisabler quiet;
    _ksInitMinSys();
    ksNotifyLevel(KS_NFY_FATAL);
    _ksConfigMinSys();
    fixture = new IsectRequestFixture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pfFuzzCheckArena([&] { fixture->run(data, size); });
    return 0;
}
