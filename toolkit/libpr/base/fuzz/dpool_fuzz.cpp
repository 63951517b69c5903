// libFuzzer harness: data-pool files as a program finds them on disk.
#include "dpool_fuzz.h"

#include "arenas.h"
#include "notify.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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
    // A program's start-up, with messages (fatal ones included) returning
    // rather than ending the run.
    char tmpl[] = "/tmp/pfdpoolfuzz.XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    dir = tmpl;
    setenv("PFTMPDIR", dir.c_str(), 1);
    atexit(removeDir);
    pfNotifyHandler(quiet);
    pfInitArenas();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pfFuzzDataPool(data, size);
    return 0;
}
