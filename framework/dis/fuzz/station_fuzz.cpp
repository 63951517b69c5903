// libFuzzer harness of a receiving DIS station.
#include "station_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return stationfuzz::stationFuzzOne(data, size);
}
