// libFuzzer harness of the object-font reader.
#include "objfnt_fuzz.h"

#include "pr.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Geometry sets need the toolkit's types.
    pfInitArenas();
    prInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return objfntFuzzOne(data, size);
}
