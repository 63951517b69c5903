// libFuzzer harness of the fast file reader.
#include "fast_fuzz.h"

#include "ksbase.h"
#include "process.h"
#include "kskernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ksInitSys();
    ksNotifyLevel(KS_NFY_FATAL);
    pfMultiprocess(PFMP_APPCULLDRAW);
    pfMultipipe(1);
    pfConfig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fastFuzzOne(data, size);
    return 0;
}
