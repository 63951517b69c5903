// libFuzzer target over the messages a packet server sends its clients.
#include "pktclient_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    disfuzz::pktClientFuzzOne(data, size);
    return 0;
}
