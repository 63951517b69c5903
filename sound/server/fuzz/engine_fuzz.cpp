// libFuzzer harness: the AL engine's packet reader and dispatcher.
#include "engine_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tndFuzzEngine(data, size);
    return 0;
}
