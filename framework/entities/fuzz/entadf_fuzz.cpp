// libFuzzer harness of the entities' ADF paragraphs.
#include "entadf_fuzz.h"
#include "fuzzarena.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ksArenas(nullptr, nullptr);
    ksInitUtil();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pfFuzzCheckArena([&] { entitiesAdfFuzzOne(data, size); });
    return 0;
}
