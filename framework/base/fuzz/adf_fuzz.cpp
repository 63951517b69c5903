// libFuzzer harness of the ADF tokenizer and scanner.
#include "adf_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Heap blocks only: the harness needs no shared memory.
    ksArenas(nullptr, nullptr);
    ksInitUtil();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return adfFuzzOne(data, size);
}
