// libFuzzer harness of segment files.
#include "path_file_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Printing is driven for what it reads, not for what it says.
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pathFileFuzzOne(data, size);
    return 0;
}
