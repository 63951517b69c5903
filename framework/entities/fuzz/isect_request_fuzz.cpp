// libFuzzer harness of isector result requests.
#include "isect_request_fuzz.h"

namespace {
IsectRequestFixture *fixture;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ksRegisterEntities();
    _ksInitMinSys();
    ksNotifyLevel(KS_NFY_FATAL);
    _ksConfigMinSys();
    fixture = new IsectRequestFixture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fixture->run(data, size);
}
