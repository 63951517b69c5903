// libFuzzer harness: what a Flybox sends, and its calibration file.
#include "flybox_fuzz.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The calibration file is written in a folder of the harness's own.
    const char *tmp = getenv("TMPDIR");
    static std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/flyboxfuzz.XXXXXX";
    if (mkdtemp(&dir[0]))
        setenv("PFTMPDIR", dir.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fbFuzzFlybox(data, size);
    return 0;
}
