// libFuzzer harness of the DIS module's ADF paragraph.
#include "disadf_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Heap blocks only, as the kernel's harness has them.
    ksArenas(nullptr, nullptr);
    ksInitUtil();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return disAdfFuzzOne(data, size);
}
