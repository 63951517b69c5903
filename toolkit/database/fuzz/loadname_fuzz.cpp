// libFuzzer harness: scene file names handed to the loader registry.
#include "loadname_fuzz.h"
#include "fuzzarena.h"

#include "arenas.h"
#include "notify.h"
#include "pr.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
std::string dir;

void quiet(pfNotifyData *) {}

void removeDir(void)
{
    rmdir(dir.c_str());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // No loader anywhere: an empty working folder and no library paths.
    char tmpl[] = "/tmp/pfloadnamefuzz.XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0)
        abort();
    dir = tmpl;
    atexit(removeDir);
    unsetenv("PFLD_LIBRARY_PATH");
    unsetenv("LD_LIBRARY_PATH");
    unsetenv("PFHOME");
    pfNotifyHandler(quiet);
    pfInitArenas();
    prInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pfFuzzCheckArena([&] {
        if (!pfFuzzLoadFileName(data, size))
            abort();
    });
    return 0;
}
