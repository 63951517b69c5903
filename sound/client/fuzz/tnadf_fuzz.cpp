#include "tnadf_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The objects' printouts would drown the fuzzer's own output.
    (void)!freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tnFuzzAdf(data, size);
    return 0;
}
