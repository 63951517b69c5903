#include "reply_fuzz.h"

#include "arena.h"
#include "tnlocal.h"

#include <cstdint>
#include <cstdio>
#include <sanitizer/lsan_interface.h>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

namespace {
int realStderr = -1;
int devNull = -1;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The client reports lost connections with perror, thousands of lines a
    // second here: they go nowhere while it runs, sanitizer reports still
    // reach the real standard error.
    realStderr = dup(2);
    devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(realStderr)));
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
    fflush(stderr);
    dup2(devNull, 2);
    tnFuzzReplies(data, size);
    fflush(stderr);
    dup2(realStderr, 2);
    return 0;
}
