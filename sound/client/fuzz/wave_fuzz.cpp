#include "wave_fuzz.h"

#include "arena.h"
#include "tnlocal.h"

#include <cstdio>
#include <sanitizer/lsan_interface.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    (void)!freopen("/dev/null", "w", stdout);
    // The library's objects live in the shared arena, which the leak
    // checker does not scan by itself.
    if (tnInitSys() == 0) {
        auto *arena = static_cast<plArena *>(_tnGetSharedArena());
        __lsan_register_root_region(plArenaBase(arena), plArenaSize(arena));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A file that loads must come back the same through AIFF-C.
    if (tnFuzzWave(data, size) < 0)
        abort();
    return 0;
}
