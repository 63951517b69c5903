// libFuzzer target over the sized packet factory.
#include "pdu_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return disfuzz::pduFuzzOne(data, size);
}
