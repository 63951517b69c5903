// libFuzzer harness of the kernel's ADF paragraphs.
#include "kernadf_fuzz.h"

#include "arenas.h"
#include "pr.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The toolkit's arenas, as a framework program has them (windows take
    // their queue locks from the semaphore arena).
    pfInitArenas();
    prInit();
    ksArenas(pfGetSharedArena(), pfGetSemaArena());
    ksInitUtil();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return kernelAdfFuzzOne(data, size);
}
