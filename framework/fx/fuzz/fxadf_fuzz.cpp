// libFuzzer harness of the effects' ADF paragraphs.
#include "fxadf_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ksArenas(nullptr, nullptr);
    ksInitUtil();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fxAdfFuzzOne(data, size);
}
