// libFuzzer harness: OpenFlight files and texture attribute files.
#include "flt_fuzz.h"

#include "kskernel.h"
#include "pfpipeline.h"

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The reader's messages go to standard output; thousands a second
    // would only slow the search.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
    // A framework program's start, the toolkit configured in one process
    // so that nodes can be made.
    ksInitSys();
    pfMultiprocess(PFMP_APPCULLDRAW);
    pfConfig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ksFuzzFlt(data, size);
    return 0;
}
