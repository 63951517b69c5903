// libFuzzer harness: OpenFlight files and texture attribute files.
#include "flt_fuzz.h"
#include "fuzzarena.h"

#include "ksbase.h"
#include "pfpipeline.h"

#include <fcntl.h>
#include <unistd.h>

// Configuring the toolkit opens a temporary window to learn the graphics
// type; what the GL driver and X keep from that is none of the reader's
// business (as in the tests' own suppressions).
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libX11.so\nleak:libLLVM\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The reader's messages go to standard output; thousands a second
    // would only slow the search.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
    // The toolkit configured in one process so that nodes can be made;
    // the framework's base on heap blocks (no system: the reader needs
    // none, and the system's start-up records live where the leak
    // checker does not look).
    pfInit();
    pfMultiprocess(PFMP_APPCULLDRAW);
    pfConfig();
    ksArenas(nullptr, nullptr);
    ksInitUtil();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pfFuzzCheckArena([&] { ksFuzzFlt(data, size); });
    return 0;
}
