// libFuzzer harness of the kernel's ADF paragraphs.
#include "kernadf_fuzz.h"
#include "fuzzarena.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Heap blocks only, as the base library's harness has them: windows
    // then work without a queue lock, and the leak checker sees every
    // record the scanner keeps.
    ksArenas(nullptr, nullptr);
    ksInitUtil();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pfFuzzCheckArena([&] { kernelAdfFuzzOne(data, size); });
    return 0;
}
