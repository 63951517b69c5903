// libFuzzer harness of the fast file reader.
#include "fast_fuzz.h"

#include "ksbase.h"
#include "process.h"
#include "prtex.h"
#include "arenas.h"
#include "pfpipeline.h"

#include <sanitizer/lsan_interface.h>
#include "kskernel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The start-up's records are reachable only through lists in the
    // shared arena, which the leak checker does not search.
    __lsan::ScopedDisabler quiet;
    ksInitSys();
    ksNotifyLevel(KS_NFY_FATAL);
    pfMultiprocess(PFMP_APPCULLDRAW);
    pfMultipipe(1);
    pfConfig();
    // What the toolkit sets up at first use (the graphics description
    // among it) is set up here, once, in the same shelter.
    pfTexture *tex = pfNewTex(pfGetSharedArena());
    pfTexFormat(tex, 1, pfGetTexFormat(tex, 1));
    pfDelete(tex);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fastFuzzOne(data, size);
    return 0;
}
