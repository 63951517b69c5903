// libFuzzer harness of the file-access readers.
#include "ksfile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return ksfileFuzzOne(data, size);
}
