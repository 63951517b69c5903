// libFuzzer target over the receive path: connection, remote-entity table,
// smoothing and dead reckoning.
#include "rva_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    disfuzz::rvaFuzzOne(data, size);
    return 0;
}
