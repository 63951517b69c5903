#include "tnadf_fuzz.h"

#include "arena.h"

#include <sanitizer/lsan_interface.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The objects' printouts would drown the fuzzer's own output.
    (void)!freopen("/dev/null", "w", stdout);
    // Every object, list and scanner record the library keeps is reached
    // through the shared arena, which the leak checker does not scan by
    // itself.
    if (tnInitSys() == 0) {
        auto *arena = static_cast<plArena *>(_tnGetSharedArena());
        __lsan_register_root_region(plArenaBase(arena), plArenaSize(arena));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tnFuzzAdf(data, size);
    return 0;
}
