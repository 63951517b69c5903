// libFuzzer harness of the model-loading layer's ADF paragraphs.
#include "loadadf_fuzz.h"
#include "fuzzarena.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Heap blocks only, as the kernel's harness has them.
    ksArenas(nullptr, nullptr);
    ksInitUtil();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pfFuzzCheckArena([&] { loadersAdfFuzzOne(data, size); });
    return 0;
}
