// libFuzzer harness: the AL engine's configuration-file reader.
#include "alconfig_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tndFuzzALConfig(data, size);
    return 0;
}
