// libFuzzer harness: RGB image files.
#include "rgbimage_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    plFuzzRGBImage(data, size);
    return 0;
}
